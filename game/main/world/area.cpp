// Areas and the level start: the current area's texture set, map entry, sky
// and packet buffers are loaded at area start and released at its end; the
// level start prompt waits for the player before a level; a checkpoint makes
// a zone the player's restart place; the world flags go into the save data;
// single characters convert between the game's text and two-byte codes.
#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/library/clib.h"
#include "game/library/gpu_lib.h"
#include "game/library/maths.h"
#include "game/library/vblank.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/area_entry.h"
#include "game/records/character_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/level_entry.h"
#include "game/records/zone.h"
#include "runtime/core/events.h"

namespace {
level_entry current_level(guest_context& ctx) { return level_table(ctx, (u32)game_progress(ctx).level()); }

area_entry current_area(guest_context& ctx, const level_entry& level) {
    return table_entry<area_entry>(ctx, level.areas(), (u32)game_progress(ctx).area());
}

// The character code of the table's first entry for `c`, or 0 when it has none.
u16 table_code_of(guest_context& ctx, u8 c) {
    for (u32 i = 0;; ++i) {
        const char_code_entry e = char_code_table(ctx, i);
        charge(ctx, 6);
        if (e.code() == 0) return 0;
        if (e.character() == c) return e.code();
    }
}

// Accented Latin-1 letters become their base letter; every other value stays.
u8 fold_accent(u8 c) {
    struct range { u8 first, last, base; };
    static constexpr range ranges[] = {
        {192, 197, 'A'}, {199, 199, 'C'}, {200, 203, 'E'}, {204, 207, 'I'}, {209, 209, 'N'},
        {210, 214, 'O'}, {217, 220, 'U'}, {223, 223, 's'}, {224, 229, 'a'}, {231, 231, 'c'},
        {232, 235, 'e'}, {236, 239, 'i'}, {241, 241, 'n'}, {242, 246, 'o'}, {249, 252, 'u'},
    };
    for (const range& r : ranges)
        if (c >= r.first && c <= r.last) return r.base;
    return c;
}

constexpr u16 digits_code = 0x824f, upper_code = 0x8260, lower_code = 0x8281;
}  // namespace

GUEST_FUNCTION(0x8005d97c, area_load, () -> void) {
    charge(ctx, 40);
    call<group_mask_clear>(ctx);
    const level_entry level = current_level(ctx);
    const area_entry area = current_area(ctx, level);
    if (const u32 hook = level.area_load_hook()) call_address(ctx, hook);
    call<loading_screen_begin>(ctx, 0);
    // The texture set goes to VRAM; only its slot records stay, in a block of their own.
    const u32 textures = (u32)(s32)area.texture_entry();
    call<loading_screen_load>(ctx, textures);
    call<archive_entry_process>(ctx, textures);
    call<archive_entry_release>(ctx, textures);
    call<texture_set_trim>(ctx, textures);
    // The map and area data stay loaded until the area is left.
    const u32 data = (u32)(s32)area.archive_entry();
    call<loading_screen_load>(ctx, data);
    call<archive_entry_process>(ctx, data);
    call<loading_screen_finish>(ctx, 1);
    if (const u32 sky = area.sky_descriptor()) call<sky_setup>(ctx, sky);
    call<mem_fill>(ctx, entity_groups.address, 0, entity_groups.count * entity_group::record_size);
    call<packet_buffers_alloc>(ctx, area.packet_buffer_size());  // a failure shows as no drawing
}

GUEST_FUNCTION(0x8005dac0, area_unload, () -> void) {
    charge(ctx, 30);
    call<packet_buffers_free>(ctx);
    const level_entry level = current_level(ctx);
    const area_entry area = current_area(ctx, level);
    if (area.sky_descriptor() != 0) call<sky_clear>(ctx);
    call<archive_entry_release>(ctx, (u32)(s32)area.archive_entry());
    call<texture_set_release>(ctx, (u32)(s32)area.texture_entry());
    if (const u32 hook = level.area_unload_hook()) call_address(ctx, hook);
    call<rumble_stop_all>(ctx, 1);
}

// A screen of its own before the level: the level's title and two legend
// lines until the player confirms; the other button opens the card menu, and
// leaving that menu by anything but its back action also goes on.
GUEST_FUNCTION(0x8005d438, level_start_prompt, (u32 argument) -> void) {
    charge(ctx, 30);
    call<packet_buffers_alloc>(ctx, prompt_packet_bytes);
    call<display_set_clear_colour>(ctx, 0, 0, 0);
    call<display_clear_all>(ctx);
    call<display_on>(ctx);
    level_prompt_active.set(ctx, 1);
    save_title_id.set(ctx, argument & 0xffff);
    for (bool confirmed = false; !confirmed;) {
        charge(ctx, 30);
        call<gpu_sync>(ctx, 0);
        call<wait_vblank>(ctx, 2);
        call<input_update>(ctx);
        call<display_flip>(ctx);
        if (menu_active(ctx) != 0) {
            call<menu_update>(ctx);
            confirmed = menu_active(ctx) == 0 && !(menu_result_flags(ctx) & menu_result::left);
        } else {
            call<text_draw_centered>(ctx, prompt_title_colour, prompt_title_text, prompt_title_row);
            const u32 view = main_view(ctx);
            call<font_text_draw_id>(ctx, legend_layouts[0], prompt_legend_a_text, 0, view, 0, 0, 0);
            call<font_text_draw_id>(ctx, legend_layouts[1], prompt_legend_b_text, 0, view, 0, 0, 0);
            const u16 pressed = input_pressed_bits(ctx);
            if (pressed & prompt_button_confirm) {
                confirmed = true;
            } else if (pressed & prompt_button_menu) {
                call<sound_play>(ctx, select_sound, 0, 0, 0, 0);
                call<menu_open>(ctx, 0);
            }
        }
        if (confirmed) call<sound_play>(ctx, select_sound, 0, 0, 0, 0);
        call<audio_flags_update>(ctx);
    }
    level_prompt_active.set(ctx, 0);
    call<display_off>(ctx);
    call<packet_buffers_free>(ctx);
}

// The zone at +240 of the player's character record becomes the restart
// place: the player's entity record takes its area, centre and heading, and
// the session ends for an area change into the zone's area.
GUEST_FUNCTION(0x8005dbac, checkpoint_store, () -> void) {
    charge(ctx, 30);
    const game_object player(ctx, player_object(ctx));
    const character_record character(ctx, player.character());
    const zone z(ctx, character.cutscene_zone());
    const entity_record entity(ctx, player.entity());
    const u32 index = z.id();
    entity.set_id((s32)(((u32)entity.id() & 0x7ff) | (index & 0xf800)));
    for (u32 k = 0; k < 3; ++k) entity.set_home(k, (s16)z.centre(k));
    entity.set_angle(1, (u8)(call<matrix_heading_angle>(ctx, z.rotation_address(), 1) >> 4));
    game_progress(ctx).set_start_area((s32)(index >> 11));
    game_flow(ctx).set_exit_code(exit_code::restart);
}

GUEST_FUNCTION(0x8005dc40, world_flags_save, (world_flags_field field) -> void) {
    charge(ctx, 14);
    const u16 shown = call<sky_shown_get>(ctx) != 0 ? 1 : 0;
    field.set_flags((u16)((field.flags() & ~1u) | shown));
    field.set_group_mask(group_mask(ctx));
}

GUEST_FUNCTION(0x8005dc90, world_flags_restore, (world_flags_field field) -> void) {
    charge(ctx, 10);
    group_mask.set(ctx, field.group_mask());
    call<sky_shown_set>(ctx, field.flags() & 1u);
}

GUEST_FUNCTION(0x8005d5e0, char_to_code, (u8 character) -> u32) {
    const u8 c = fold_accent(character);
    charge(ctx, 20);
    if (c >= '0' && c <= '9') return digits_code + (c - '0');
    if (c >= 'A' && c <= 'Z') return upper_code + (c - 'A');
    if (c >= 'a' && c <= 'z') return lower_code + (c - 'a');
    const u16 code = table_code_of(ctx, c);
    return code != 0 ? code : code_unknown;
}

GUEST_FUNCTION(0x8005d7c0, char_from_code, (u16 code) -> u32) {
    charge(ctx, 14);
    if (code >= digits_code && code < digits_code + 10) return '0' + (code - digits_code);
    if (code >= upper_code && code < upper_code + 26) return 'A' + (code - upper_code);
    if (code >= lower_code && code < lower_code + 26) return 'a' + (code - lower_code);
    for (u32 i = 0;; ++i) {
        const char_code_entry e = char_code_table(ctx, i);
        charge(ctx, 6);
        if (e.code() == 0) return char_unknown;
        if (e.code() == code) return e.character();
    }
}
