/*
 * Tests how a running game becomes a save record, how that record is wrapped in a memory card
 * image, and how both are checked and turned back into a game. A test sets up its own save_game,
 * whose constructor writes a small level into emulated memory, then calls the game's routines
 * there and reads the results back. The routines share state rather than pass it: current_save
 * holds the record, and the active menu holds the image and read buffers. Loading runs in three
 * steps, save_data_load_records, save_data_apply and save_data_finish, with the level's object
 * definitions put in place before the second.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "game/library/clib.h"
#include "game/library/format.h"
#include "game/library/vblank.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/entity_states_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/save/card_title_codes.h"

namespace {
// The areas must not overlap: the image takes one card block of 8192 bytes (0x2000), and 0x3000
// bytes separate image_at from read_buffer.
constexpr u32 menu = 0x80180000, image_at = 0x80181000, read_buffer = 0x80184000;
constexpr u32 player = 0x80188000, player_entity = 0x80188200, motion = 0x80188300;
constexpr u32 strings = 0x80189000, level_file = 0x8018a000, defs = 0x8018a100;
constexpr u32 name_text = 7;

// A level with a player, a menu with its image buffer, the game's text of the
// level name, and stand-ins for the blocks' owners that fill their blocks.
struct save_game : game_machine {
    // Logs the calls to the watched block owners in order, with their first argument, so tests can
    // check both the sequence and the address each owner was given.
    call_recorder rec;
    save_game() {
        menu_active.set(ctx, menu);
        menu_record(ctx, menu).set_image_buffer(image_at);
        menu_record(ctx, menu).set_read_buffer(1, read_buffer);
        game_progress_record g = game_progress(ctx);
        g.set_level(3);
        g.set_area(2);
        g.set_session_frames(111);
        // This is 30 * 3723 = 111690 frames; at 30 frames a second the title must show it as
        // 01-02-03.
        g.set_game_frames(30 * (3600 + 2 * 60 + 3));  // 1 h 2 min 3 s
        g.set_drawn_frames(333);
        frame_tick_count.set(ctx, 444);
        level_table(ctx, 3).set_name_text(name_text);
        // Four areas make 0 to 3 the valid range for level 3; the refusal cases below depend on
        // this count.
        level_table(ctx, 3).set_area_count(4);
        text_table.set(ctx, name_text, strings);
        poke_string(strings, "Dock");
        player_object.set(ctx, player);
        game_object p(ctx, player);
        p.set_entity(player_entity);
        // Wider than 16 bits on purpose: the record keeps only the low half, so 0x12345 is saved
        // as 0x2345.
        p.set_position_x(0x12345);
        p.set_position_y(-2);
        p.set_position_z(0x777);
        p.set_motion(motion);
        entity_record(ctx, player_entity).set_id(0x1803);
        motion_record(ctx, motion).set_yaw(0x0abc);
        weapon_inventory(ctx).set_health(900);
        weapon_inventory(ctx).set_asset_bank(1);
        game_options(ctx).set_flags(0x55);
        for (u32 a : {level_events_save::address, entity_states_save::address, help_state_save::address,
                      world_flags_save::address})
            rec.watch(a, 0, [a](guest_context& c) { guest_write8(c, c.a0() + 5, a & 0xff); });
        stub_at<char_to_code>([](guest_context& c) { c.v0() = title_code(c.a0() & 0xff); });
        stub_at<char_from_code>([](guest_context& c) { c.v0() = title_char(c.a0() & 0xffff); });
        stub_at<format_string>([](guest_context& c) {  // "%s" for the title, four digits for numbers
            if (c.a1() == save_title_format) {
                call<str_copy>(c, c.a0(), c.a2());
            } else {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%04d", (int)c.a2());
                poke_string(c.a0(), digits);
            }
        });
    }
};

// Adds up the bytes from offset `from` up to but not including `to`, independently of the game's
// own sum. Callers start a record at 4 to leave out its sum word, and take a header from 0 to 516.
u32 sum_bytes(u32 at, u32 from, u32 to) {
    u32 s = 0;
    for (u8 b : peek_bytes(at + from, to - from)) s += b;
    return s;
}
}  // namespace

TEST(save_data, build_in_a_level_gathers_the_game_and_its_blocks) {
    save_game s;
    poke32(current_save.address + 5000, 0xdeadbeef);  // any word inside the record: cleared before the build
    call<save_data_build>(s.ctx);
    save_record r = current_save(s.ctx);
    EXPECT_EQ(r.session_frames(), 111u);
    EXPECT_EQ(r.drawn_frames(), 333u);
    EXPECT_EQ(r.vblanks(), 444u);
    EXPECT_EQ(r.level(), 3);
    EXPECT_EQ(r.area(), 2);
    EXPECT_EQ(r.player_id(), 0x1803);
    EXPECT_EQ(r.player_position(0), 0x2345);
    // The record's halves read back unsigned here, so -2 appears as 0xfffe; the placement written
    // by save_data_apply reads it as -2 again.
    EXPECT_EQ(r.player_position(1), 0xfffe);
    EXPECT_EQ(r.player_position(2), 0x777);
    EXPECT_EQ(r.player_yaw(), 0xabc);
    EXPECT_EQ(weapon_inventory_record(s.ctx, r.inventory_address()).health(), 900);
    EXPECT_EQ(game_options_record(s.ctx, r.options_address()).flags(), 0x55u);
    EXPECT_EQ(peek32(r.at + 5000), 0u);
    const std::vector<u32> order = {level_events_save::address, entity_states_save::address, help_state_save::address,
                                    world_flags_save::address};
    EXPECT_EQ(s.rec.order(), order);
    EXPECT_EQ(s.rec.calls[0].a0, r.level_events_address());
    EXPECT_EQ(s.rec.calls[1].a0, r.entity_states_address());
    EXPECT_EQ(s.rec.calls[2].a0, r.help_state_address());
    EXPECT_EQ(s.rec.calls[3].a0, r.world_flags_address());
    // The sum leaves out its own word in bytes 0 to 3, so storing it does not change the value it
    // has to match.
    EXPECT_EQ(r.sum(), sum_bytes(r.at, 4, save_record::record_size));
    EXPECT_EQ(call<save_record_check>(s.ctx), 1u);
}

TEST(save_data, build_at_the_level_start_prompt_keeps_only_the_game_wide_records) {
    save_game s;
    level_prompt_active.set(s.ctx, 1);
    call<save_data_build>(s.ctx);
    save_record r = current_save(s.ctx);
    // The top bit marks a save made outside a level and the low bits still name the level:
    // 0x80000000 | 3. As a signed number it is negative, hence the cast.
    EXPECT_EQ((u32)r.level(), 0x80000003u);
    // The fixture does have a player with a position, so zeros here mean the build skipped the
    // level's part and not that there was nothing to save.
    EXPECT_EQ(peek_bytes(r.at + 28, 12), std::vector<u8>(12, 0));
    EXPECT_TRUE(s.rec.calls.empty());
    EXPECT_EQ(game_options_record(s.ctx, r.options_address()).flags(), 0x55u);
}

TEST(save_data, record_sum_is_always_checked) {
    save_game s;
    call<save_data_build>(s.ctx);
    // Taken before any check runs; each case then writes its own sum word, so no case depends on
    // what the check before it left there.
    const u32 sum = current_save(s.ctx).sum();
    struct {
        u32 sum_word;
        u32 expected;
    } cases[] = {{sum, 1}, {sum + 1, 0}, {0, 0}};  // a cleared sum word is no pass
    for (auto c : cases) {
        current_save(s.ctx).set_sum(c.sum_word);
        EXPECT_EQ(call<save_record_check>(s.ctx), c.expected) << c.sum_word;
    }
}

TEST(save_data, image_round_trip_and_its_refusals) {
    save_game s;
    call<save_image_build>(s.ctx);
    save_image image(s.ctx, image_at);
    EXPECT_EQ(peek_bytes(image_at, 4), (std::vector<u8>{'S', 'C', 0x11, 1}));
    // The word is stored low byte first, so in memory it reads 4d 53 30 39, the text MS09.
    EXPECT_EQ(image.signature(), 0x3930534du);
    EXPECT_EQ(image.header_sum(), sum_bytes(image_at, 0, 516));
    // The name, then hours, minutes and seconds, in two-byte codes.
    std::string title;
    // Each character is two bytes, high byte first: D is 0x8260 + 3 = 0x8263. A zero high byte
    // ends the title, and so does the end of the 64-byte field, which need not hold a terminator.
    for (u32 i = 0; i < 64 && image.title(i) != 0; i += 2) title += (char)title_char(image.title(i) << 8 | image.title(i + 1));
    EXPECT_EQ(title, "Dock 01-02-03");

    const std::vector<u8> saved = peek_bytes(image.record(), save_record::record_size);
    // Clearing the record first means that whatever the check leaves in current_save can only have
    // come from the image.
    call<mem_fill>(s.ctx, current_save.address, 0, save_record::record_size);
    EXPECT_EQ(call<save_image_check>(s.ctx, image_at), 1u);
    std::vector<u8> back = peek_bytes(current_save.address, save_record::record_size);
    back[0] = back[1] = back[2] = back[3] = 0;  // the check leaves the sum word at 0
    std::vector<u8> expected = saved;
    expected[0] = expected[1] = expected[2] = expected[3] = 0;
    EXPECT_EQ(back, expected);

    // A damaged header, a damaged record, and records naming what the game does not have.
    auto refuse = [&](auto damage) {
        // A new image for every case keeps one case's damage out of the next, so each result
        // depends on a single change.
        call<save_image_build>(s.ctx);
        damage();
        return call<save_image_check>(s.ctx, image_at);
    };
    // Byte 6 is the high byte of the fourth character, k. Turning 0x82 into 1 lowers the byte
    // total by 129 while the stored header sum stays as it was.
    EXPECT_EQ(refuse([&] { image.set_title(6, 1); }), 0u);
    EXPECT_EQ(refuse([&] { guest_write8(s.ctx, image.record() + 3000, 9); }), 0u);  // any byte: the sum no longer fits
    // Changes the record inside the image and then makes its sum fit again. Without the new sum
    // every case would be refused for the sum alone, and the range checks would never be reached.
    auto resum = [&](auto change) {
        save_record r(s.ctx, image.record());
        change(r, weapon_inventory_record(s.ctx, r.inventory_address()));
        r.set_sum(0);
        r.set_sum(sum_bytes(r.at, 4, save_record::record_size));
    };
    using inventory = weapon_inventory_record;
    EXPECT_EQ(refuse([&] { resum([](save_record r, inventory) { r.set_level(40); }); }), 0u);
    // With four areas, 4 is the first one past the end; area 3, tried last, must pass. A negative
    // area has to be refused as well, so a bare upper limit is not enough.
    EXPECT_EQ(refuse([&] { resum([](save_record r, inventory) { r.set_area(4); }); }), 0u);
    EXPECT_EQ(refuse([&] { resum([](save_record r, inventory) { r.set_area(-1); }); }), 0u);
    // Level 0 checks its area too: of two areas, 1 is the last.
    level_table(s.ctx, 0).set_area_count(2);
    EXPECT_EQ(refuse([&] { resum([](save_record r, inventory) { r.set_level(0), r.set_area(2); }); }), 0u);
    EXPECT_EQ(refuse([&] { resum([](save_record r, inventory) { r.set_level(0), r.set_area(1); }); }), 1u);
    EXPECT_EQ(refuse([&] { resum([](save_record, inventory i) { i.set_asset_bank(9), i.set_pending_weapon(0); }); }), 0u);
    EXPECT_EQ(refuse([&] { resum([](save_record, inventory i) { i.set_current_weapon(7); }); }), 0u);
    // Weapon 6 stands for none and passes, while 7 and -1 on either side of the valid range are
    // refused.
    EXPECT_EQ(refuse([&] { resum([](save_record, inventory i) { i.set_current_weapon(-1); }); }), 0u);
    EXPECT_EQ(refuse([&] { resum([](save_record, inventory i) { i.set_current_weapon(6); }); }), 1u);  // none
    EXPECT_EQ(refuse([&] { resum([](save_record r, inventory) { r.set_area(3); }); }), 1u);
}

TEST(save_data, title_keeps_at_most_35_characters) {
    save_game s;
    poke_string(strings, std::string(100, 'N'));
    call<save_image_build>(s.ctx);
    save_image image(s.ctx, image_at);
    // The 64-byte field holds 32 two-byte codes, so byte 62 starts the last one: N is 0x826d, high
    // byte 0x82. The tail after the field must stay zero however long the level name is.
    EXPECT_EQ(image.title(62), 0x82u);  // 32 characters fill the field
    EXPECT_EQ(peek_bytes(image.title_tail_address(), save_image::title_tail_count), std::vector<u8>(28, 0));
    EXPECT_EQ(image.header_sum(), sum_bytes(image_at, 0, 516));
}

TEST(save_data, record_transfer_reads_the_chosen_slot_without_an_image_buffer) {
    save_game s;
    // With no image buffer the record has to come from the read buffer of the port in menu_port;
    // only port 1's buffer is set up, and it carries the frame count to look for.
    menu_record(s.ctx, menu).set_image_buffer(0);
    menu_port.set(s.ctx, 1);
    save_record(s.ctx, save_image(s.ctx, read_buffer).record()).set_game_frames(1234);
    call<save_record_transfer>(s.ctx, 1);
    EXPECT_EQ(current_save(s.ctx).game_frames(), 1234u);
}

TEST(save_data, file_names_take_the_prefix_and_four_digits) {
    save_game s;
    poke_string(save_name_prefix, "BASLUS-00000");
    menu_port.set(s.ctx, 1);
    call<save_file_name_build>(s.ctx, 0x80187000, 42);
    EXPECT_EQ(peek_string(0x80187000), "BASLUS-000000042");
    // Building a name also sets the menu's port code, which is 16 for port 1.
    EXPECT_EQ(menu_record(s.ctx, menu).port_code(), 16);
}

TEST(save_data, load_apply_and_finish_restore_the_game) {
    save_game s;
    call<save_data_build>(s.ctx);
    save_record r = current_save(s.ctx);
    // Changed after the build, so the record's sum no longer fits; save_data_load_records does not
    // look at the sum, which makes checking it a separate, earlier step.
    weapon_inventory_record(s.ctx, r.inventory_address()).set_asset_bank(0);
    game_progress(s.ctx).set_game_frames(0);
    weapon_inventory(s.ctx).set_health(5);
    auto& bank = stub_at<player_asset_bank_select>(0);
    for (u32 a : {help_state_load::address, level_events_restore::address, entity_states_restore::address,
                  world_flags_restore::address})
        s.rec.watch(a);
    // The build above has already logged the owners' save calls; dropping them leaves only the
    // restoring calls for the order check.
    s.rec.calls.clear();

    call<save_data_load_records>(s.ctx);
    EXPECT_EQ(game_progress(s.ctx).requested_level(), 3);
    EXPECT_EQ(weapon_inventory(s.ctx).health(), 900);
    EXPECT_EQ(weapon_inventory(s.ctx).asset_bank(), 1);  // the bank select switches it
    ASSERT_EQ(bank.calls.size(), 1u);
    EXPECT_EQ(bank.calls[0].a[0], 0u);
    EXPECT_EQ(game_progress(s.ctx).game_frames(), r.game_frames());

    // Object definitions: the second record is the player's placement.
    level_data_pointer.set(s.ctx, level_file);
    map_data(s.ctx, level_file).set_object_defs(defs);
    entity_table t(s.ctx, defs);
    t.set_count(3);
    t.set_records(defs + 16);
    // A type of its own sets entry 0 apart from the player's placement, which has to land in entry
    // 1 and not simply in the first record.
    table_entry<entity_record>(s.ctx, t.records(), 0).set_type(5);
    call<save_data_apply>(s.ctx);
    entity_record e = table_entry<entity_record>(s.ctx, t.records(), 1);
    EXPECT_EQ(e.id(), 0x1803);
    EXPECT_EQ(e.position(0), 0x2345);
    EXPECT_EQ(e.position(1), -2);
    EXPECT_EQ(e.position(2), 0x777);
    // The definition holds the yaw without its low four bits: 0xabc becomes 0xab.
    EXPECT_EQ(e.angle(1), 0xab);
    EXPECT_EQ(game_progress(s.ctx).start_area(), 2);

    // Both start out nonzero so that the clearing done by save_data_finish can be seen.
    player_input_flags.set(s.ctx, 7);
    player_brake_veto.set(s.ctx, 1);
    call<save_data_finish>(s.ctx);
    EXPECT_EQ(player_input_flags(s.ctx), 0u);
    EXPECT_EQ(player_brake_veto(s.ctx), 0);
    const std::vector<u32> order = {help_state_load::address, level_events_restore::address,
                                    entity_states_restore::address, world_flags_restore::address};
    EXPECT_EQ(s.rec.order(), order);

    // A save between levels touches no level state.
    r.set_level((s32)0x80000003u);
    s.rec.calls.clear();
    call<save_data_load_records>(s.ctx);
    call<save_data_apply>(s.ctx);
    call<save_data_finish>(s.ctx);
    EXPECT_TRUE(s.rec.calls.empty());
    EXPECT_EQ(game_progress(s.ctx).requested_level(), 3);
    // Level 0 is a level: its world flags come back.
    r.set_level(0);
    s.rec.calls.clear();
    call<save_data_finish>(s.ctx);
    EXPECT_EQ(s.rec.to(world_flags_restore::address).size(), 1u);
}

TEST(save_data, two_byte_text_both_ways) {
    save_game s;
    stub_at<char_to_upper>([](guest_context& c) { c.v0() = std::toupper((int)c.a0()); });
    poke_string(0x80187000, "Ab9-");
    call<text_to_double_byte>(s.ctx, 0x80187000, 0x80187100);
    // A is 0x8260, b is 0x8281 + 1, 9 is 0x824f + 9 and the dash is 0x817c; a two-byte zero ends
    // the text.
    EXPECT_EQ(peek_bytes(0x80187100, 10), (std::vector<u8>{0x82, 0x60, 0x82, 0x82, 0x82, 0x58, 0x81, 0x7c, 0, 0}));
    // The last argument chooses upper case: 1 turns b into B, while 0 gives the text back
    // unchanged.
    call<text_from_double_byte>(s.ctx, 0x80187100, 0x80187200, 1);
    EXPECT_EQ(peek_string(0x80187200), "AB9-");
    call<text_from_double_byte>(s.ctx, 0x80187100, 0x80187200, 0);
    EXPECT_EQ(peek_string(0x80187200), "Ab9-");
}
