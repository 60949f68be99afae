/*
 * Collects the game's state into one save record, wraps that in a memory-card file image, and on
 * loading checks the image and puts the state back. Saving runs through save_image_build, which
 * fills current_save, copies it behind the image's header and then writes the header. Loading goes
 * through save_image_check, which copies the record back into current_save and verifies it;
 * save_data_load_records, save_data_apply and save_data_finish each restore a part from there.
 * They do no checks of their own, so the check must have succeeded first. A negative level marks a
 * record made at the level prompt, without player or level state.
 */
#include "game/declarations/main/save/save_decl.h"

#include "game/library/clib.h"
#include "game/library/format.h"
#include "game/library/vblank.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/entity_states_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "runtime/core/events.h"

namespace {
// The record's sum word sits in its first four bytes and is left out of the sum, so storing it
// does not change the result.
constexpr u32 sum_first_byte = 4;

// save_header_build's frame: the title's name, the 8-bit title and its
// two-byte codes.
struct title_frame : guest_record {
    static constexpr u32 name_size = save_limits::name_source_bytes + 1;
    // The 3 pads the name's end from 81 to 84, where work begins. At two bytes per character plus
    // two closing zeros, the 72 bytes of codes hold 35 characters, so a title must not be longer.
    static constexpr u32 record_size = 16 + name_size + 3 + 256 + 72;
    GUEST_ARRAY(u8, name, 16, name_size);
    GUEST_ARRAY(u8, work, 84, 256);
    GUEST_ARRAY(u8, codes, 340, 72);
    using guest_record::guest_record;
};
static_assert((16 + title_frame::name_size + 3) / 4 * 4 == 84);

// save_file_name_build's frame: the file number as text.
struct number_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_ARRAY(u8, digits, 16, 16);
    using guest_record::guest_record;
};

// Sum of the unsigned bytes [from, to) at `base`.
u32 byte_sum(guest_context& ctx, u32 base, u32 from, u32 to) {
    u32 sum = 0;
    for (u32 i = from; i < to; ++i) sum += guest_read8(ctx, base + i);  // any record, byte by byte
    charge(ctx, 5 * (to - from));
    return sum;
}

u32 text_string(guest_context& ctx, u32 id) { return text_table(ctx, id); }

// Card data is outside input: a record naming a level, area or asset bank the
// game does not have is refused like a damaged one.
bool record_in_range(guest_context& ctx, const save_record& r) {
    u32 level = (u32)r.level() & ~save_record::prompt_bit;
    // Has to come before the level table is indexed with a number read from the card.
    if (level >= save_limits::level_count) return false;
    level_entry entry = level_table(ctx, level);
    // With an area count of 5, areas 0 to 4 pass. A record from the level prompt has a negative
    // level, and for it only a negative area is refused.
    if (r.area() < 0 || (r.level() >= 0 && r.area() >= (s32)entry.area_count())) return false;
    // Weapon numbers index the weapon tables; 6 is none.
    const weapon_inventory_record saved(ctx, r.inventory_address());
    // The cast turns a negative weapon number into a huge one, so a single comparison refuses both
    // ends. The no-weapon value itself is accepted.
    if ((u32)saved.current_weapon() > save_limits::no_weapon || saved.pending_weapon() > save_limits::no_weapon)
        return false;
    // A bank is one the game itself uses: the player's present one or a level's.
    const u32 bank = saved.asset_bank();
    if (bank == weapon_inventory(ctx).asset_bank()) return true;
    for (u32 i = 0; i < save_limits::level_count; ++i)
        if (bank == level_table(ctx, i).asset_bank()) return true;
    return false;
}
}  // namespace

GUEST_FUNCTION(0x80059684, save_data_build, () -> void) {
    charge(ctx, 40);
    save_record r = current_save(ctx);
    // Clearing first leaves zeros in the parts a prompt save skips, and also sets the sum word to
    // 0, which the last line adds to.
    call<mem_fill>(ctx, r.at, 0, save_record::record_size);
    game_progress_record progress = game_progress(ctx);
    r.set_session_frames(progress.session_frames());
    r.set_game_frames(progress.game_frames());
    r.set_drawn_frames(progress.drawn_frames());
    r.set_vblanks((u32)frame_tick_count(ctx));
    r.set_level(progress.level());
    r.set_area(progress.area());
    // At the level prompt the level number is kept but marked, and no player fields are written.
    // The marked level reads as negative, which the restoring functions test before they touch
    // player or level state.
    if (level_prompt_active(ctx) != 0) {
        r.set_level((s32)((u32)r.level() | save_record::prompt_bit));
    } else {
        game_object p(ctx, player_object(ctx));
        r.set_player_id(entity_record(ctx, p.entity()).id());
        r.set_player_position(0, (u16)p.position_x());
        r.set_player_position(1, (u16)p.position_y());
        r.set_player_position(2, (u16)p.position_z());
        r.set_player_yaw((u16)motion_record(ctx, p.motion()).yaw());
    }
    // Inventory and options are saved in both cases, since save_data_load_records restores them
    // whatever the level.
    call<mem_copy>(ctx, r.inventory_address(), weapon_inventory.address, weapon_inventory_record::record_size);
    if (level_prompt_active(ctx) == 0) {
        call<level_events_save>(ctx, r.level_events_address());
        call<entity_states_save>(ctx, r.entity_states_address());
        call<help_state_save>(ctx, r.help_state_address());
        call<world_flags_save>(ctx, r.world_flags_address());
    }
    call<mem_copy>(ctx, r.options_address(), game_options.address, game_options_record::record_size);
    // Must stay last: a record byte changed after this makes save_record_check fail.
    r.set_sum(r.sum() + byte_sum(ctx, r.at, sum_first_byte, save_record::record_size));
}

GUEST_FUNCTION(0x8005ad10, save_record_transfer, (u32 direction) -> void) {
    charge(ctx, 20);
    menu_record menu(ctx, menu_active(ctx));
    // Direction 0 copies the record into the image and 1 copies it back out; other values do
    // nothing. The record starts right behind the image's header.
    if (direction == 0) {
        call<mem_copy>(ctx, menu.image_buffer() + save_image::header_size, current_save.address, save_record::record_size);
    } else if (direction == 1) {
        u32 image = menu.image_buffer();
        // Without an image buffer the record is taken from the read buffer of the chosen port.
        if (image == 0) image = menu.read_buffer(menu_port(ctx) & 1);
        call<mem_copy>(ctx, current_save.address, image + save_image::header_size, save_record::record_size);
    }
}

GUEST_FUNCTION(0x8005b134, save_image_build, () -> void) {
    charge(ctx, 10);
    // The buffer must exist before the transfer writes into it. The header comes last because its
    // title uses the level and play time of the finished record, and it clears only its own bytes,
    // so the copied record survives.
    call<save_image_buffer_alloc>(ctx);
    call<save_data_build>(ctx);
    call<save_record_transfer>(ctx, 0);
    call<save_header_build>(ctx);
}

GUEST_FUNCTION(0x8005b16c, save_header_build, () -> void) {
    charge(ctx, 60);
    save_image image(ctx, menu_record(ctx, menu_active(ctx)).image_buffer());
    call<mem_fill>(ctx, image.at, 0, save_image::header_size);
    image.set_magic(0, 'S');
    image.set_magic(1, 'C');
    image.set_icon_flags(0x11);
    image.set_blocks(1);

    // Title: the name, then the play time as "hhh-mm-ss".
    u32 id = save_title_id(ctx);
    // A title id of 0 falls back to the level's name. The prompt bit is stripped first, as it
    // would index far outside the level table.
    u32 text = id != 0 ? (u32)(s32)save_title_texts(ctx, id)
                       : level_table(ctx, (u32)current_save(ctx).level() & ~save_record::prompt_bit).name_text();
    guest_frame_of<title_frame> frame(ctx);
    // The name is game text: at most 64 bytes of it are used.
    const u32 source = text_string(ctx, text);
    u32 n = 0;
    for (; n < save_limits::name_source_bytes; ++n) {
        u32 c = guest_read8(ctx, source + n);  // a string of the text table
        if (c == 0) break;
        frame->set_name(n, (u8)c);
    }
    // n is at most 64 here, and the name has 65 bytes, so the closing zero fits even when the
    // source was cut short.
    frame->set_name(n, 0);
    charge(ctx, 4 * n);
    call<format_string>(ctx, frame->work_address(), save_title_format, frame->name_address());
    u32 length = call<str_length>(ctx, frame->work_address());
    constexpr u32 time_characters = 9;
    // Cuts the text, not the time, so that the nine characters of play time fit in the title.
    if (length > save_limits::title_characters - time_characters) length = save_limits::title_characters - time_characters;

    const u32 frames = current_save(ctx).game_frames();
    // The counter runs at 30 frames a second, 1800 a minute. 200000 frames are 111 full minutes,
    // so 1 hour and 51 minutes, and 6666 seconds leave 6, which gives " 01-51-06".
    const u32 hours = frames / 1800 / 60, minutes = frames / 1800 - 60 * hours, seconds = (frames / 30) % 60;
    // Only three digits are available, so 1000 hours show as 0 again.
    const u32 h = hours % 1000;
    const char time[time_characters] = {
        h < 100 ? ' ' : (char)('0' + h / 100), (char)('0' + (h % 100) / 10), (char)('0' + h % 10), '-',
        (char)('0' + minutes / 10 % 10), (char)('0' + minutes % 10), '-', (char)('0' + seconds / 10), (char)('0' + seconds % 10)};
    for (u32 i = 0; i < time_characters; ++i) frame->set_work(length + i, (u8)time[i]);
    frame->set_work(length + time_characters, 0);

    call<text_to_double_byte>(ctx, frame->work_address(), frame->codes_address());
    call<str_copy>(ctx, image.title_address(0), frame->codes_address());
    call<mem_fill>(ctx, image.title_tail_address(), 0, save_image::title_tail_count);
    call<mem_copy>(ctx, image.palette_address(0), save_icon_palette, 32);
    call<mem_copy>(ctx, image.picture_address(0), save_icon_picture, 128);
    image.set_signature(save_image::signature_word);
    image.set_header_sum(0);
    // Everything summed must be in place by now. The sum word has to lie outside the summed bytes,
    // because save_image_check adds up the same range with the word already filled in.
    image.set_header_sum(byte_sum(ctx, image.at, 0, save_image::summed_bytes));
}

GUEST_FUNCTION(0x8005b678, save_image_check, (save_image image) -> u32) {
    charge(ctx, 10);
    // A bad header returns before anything is copied, so current_save keeps its contents. Past
    // this point it is overwritten, even if the later checks fail.
    if (image.header_sum() - byte_sum(ctx, image.at, 0, save_image::summed_bytes) != 0) return 0;
    // The source comes from the menu record and not from the argument, so the caller must pass the
    // same buffer the transfer will pick.
    call<save_record_transfer>(ctx, 1);
    u32 good = call<save_record_check>(ctx);
    // The range check runs only after the sum matched; both must pass for a result of 1.
    return good != 0 && record_in_range(ctx, current_save(ctx)) ? 1 : 0;
}

// The sum is always verified, also when its word is 0: a record whose sum
// word was cleared is not taken on trust.
GUEST_FUNCTION(0x8005b6dc, save_record_check, () -> u32) {
    charge(ctx, 10);
    save_record r = current_save(ctx);
    u32 rest = r.sum() - byte_sum(ctx, r.at, sum_first_byte, save_record::record_size);
    // The sum word is replaced by the remainder, 0 for a good record. The check therefore uses up
    // the sum, and running it again on the same record would normally fail.
    r.set_sum(rest);
    return rest == 0 ? 1 : 0;
}

GUEST_FUNCTION(0x8005cdd0, save_file_name_build, (u32 out, s16 number) -> void) {
    charge(ctx, 30);
    // A side effect besides the name: the menu's port code becomes 16 times the port, so port 1
    // gives 16.
    menu_record(ctx, menu_active(ctx)).set_port_code((u16)(menu_port(ctx) * 16));
    // The 13 bytes have to include the closing zero, since str_append looks for the end of the
    // string.
    call<mem_copy>(ctx, out, save_name_prefix, 13);
    // The format follows the number of digits: 42 takes the second one. Negative numbers fall
    // under the first.
    const u32 format = number < 10    ? save_number_formats[0]
                       : number < 100  ? save_number_formats[1]
                       : number < 1000 ? save_number_formats[2]
                                       : save_number_formats[3];
    guest_frame_of<number_frame> frame(ctx);
    call<format_string>(ctx, frame->digits_address(), format, (u32)(s32)number);
    call<str_append>(ctx, out, frame->digits_address());
}

GUEST_FUNCTION(0x800597e8, save_data_load_records, () -> void) {
    charge(ctx, 40);
    save_record r = current_save(ctx);
    game_progress_record progress = game_progress(ctx);
    progress.set_requested_level((s32)((u32)r.level() & ~save_record::prompt_bit));
    weapon_inventory_record inventory = weapon_inventory(ctx);
    // The inventory record is a view of the live memory that the copy below overwrites, so the
    // present bank has to be read beforehand.
    const u16 bank = inventory.asset_bank();
    call<mem_copy>(ctx, weapon_inventory.address, r.inventory_address(), weapon_inventory_record::record_size);
    call<mem_copy>(ctx, game_options.address, r.options_address(), game_options_record::record_size);
    const u16 loaded = inventory.asset_bank();
    // The old bank is put back so that player_asset_bank_select starts from the bank that was in
    // use, and is told the loaded one as its argument.
    inventory.set_asset_bank(bank);
    call<player_asset_bank_select>(ctx, loaded);
    if (r.level() >= 0) call<help_state_load>(ctx, r.help_state_address());
    progress.set_session_frames(r.session_frames());
    progress.set_game_frames(r.game_frames());
    progress.set_drawn_frames(r.drawn_frames());
    frame_tick_count.set(ctx, (s32)r.vblanks());
}

GUEST_FUNCTION(0x800598b4, save_data_apply, () -> void) {
    charge(ctx, 30);
    save_record r = current_save(ctx);
    // Set before the level test, so a record from the level prompt still gives its start area.
    game_progress(ctx).set_start_area(r.area());
    if (r.level() < 0) return;
    // The object definitions belong to the level data pointed to now, so the saved level must
    // already be loaded.
    entity_table defs(ctx, map_data(ctx, level_data_pointer(ctx)).object_defs());
    const u32 count = defs.count();
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 8);
        entity_record e = table_entry<entity_record>(ctx, defs.records(), i);
        // The first definition of type 0 is the one given the saved player id, position and yaw,
        // and the search stops there. If there is none, nothing is placed.
        if (e.type() != 0) continue;
        e.set_id(r.player_id());
        e.set_position_xy(r.player_position_xy());
        e.set_position(2, (s16)r.player_position(2));
        // The saved yaw is scaled down by 16 to fit one byte: 1024 becomes 64.
        e.set_angle(1, (u8)(r.player_yaw() >> 4));
        break;
    }
    call<level_events_restore>(ctx, r.level_events_address());
    call<entity_states_restore>(ctx, r.entity_states_address());
}

GUEST_FUNCTION(0x80059988, save_data_finish, () -> void) {
    charge(ctx, 20);
    save_record r = current_save(ctx);
    if (r.level() >= 0) call<world_flags_restore>(ctx, r.world_flags_address());
    // Clears the player's events, input and motion state, so nothing from before the load acts on
    // the restored game.
    player_frame_events.set(ctx, 0);
    player_input_flags.set(ctx, 0);
    player_input_flags_last.set(ctx, 0);
    player_state_now.set(ctx, 0);
    player_motion_events.set(ctx, 0);
    player_yaw.set(ctx, 0);
    player_blocked_mask.set(ctx, 0);
    player_brake_veto.set(ctx, 0);
}

GUEST_FUNCTION(0x8005d868, text_to_double_byte, (u32 source, u32 out) -> void) {
    charge(ctx, 10);
    // The output needs 2 * n + 2 bytes: "AB" becomes four bytes and two zeros. Each code is
    // written high byte first, the order text_from_double_byte reads.
    const u32 n = call<str_length>(ctx, source);
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 10);
        // Strings, walked byte by byte.
        u32 code = call<char_to_code>(ctx, guest_read8(ctx, source + i));
        guest_write8(ctx, out++, (code >> 8) & 0xff);
        guest_write8(ctx, out++, code & 0xff);
    }
    guest_write8(ctx, out++, 0);
    guest_write8(ctx, out, 0);
}

GUEST_FUNCTION(0x8005d8e4, text_from_double_byte, (u32 source, u32 out, u32 upper) -> void) {
    charge(ctx, 10);
    // The length is in bytes and ends at the first zero byte, so the loop advances by two and
    // writes one character for each pair.
    const u32 n = call<str_length>(ctx, source);
    for (u32 i = 0; i < n; i += 2) {
        charge(ctx, 12);
        // Raw: a string of double-byte characters, walked byte by byte.
        u32 code = (guest_read8(ctx, source + i) << 8) | guest_read8(ctx, source + i + 1);
        u32 c = call<char_from_code>(ctx, code);
        if (upper != 0) c = call<char_to_upper>(ctx, c);
        guest_write8(ctx, out++, c & 0xff);
    }
    guest_write8(ctx, out, 0);
}
