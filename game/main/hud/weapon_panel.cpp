// The weapon panel: the weapon in hand at the bottom left with its icon and
// ammunition, a warning colour that blinks when ammunition runs low and stays
// when it is out, and the weapon-cycle button.
#include "game/kernel/display.h"
#include "game/library/format.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/character_record.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Both values are the bottom edge of the icon, not its top: icon_rect subtracts the frame height,
// so a 32-line icon starts at y 184 normally and at 168 in the scope.
constexpr s16 base_line = 216, scope_base_line = 200;
constexpr s16 icon_x = 24, text_x_offset = 24;
constexpr u16 text_colour_normal = 43, text_colour_warning = 54;
// Tested against a frame counter, bit 2 flips after four counts, so a full blink lasts eight: four
// counts in the warning colour, then four in the normal one.
constexpr u32 blink_bit = 0x4;
constexpr u8 rect_command = 0x66;  // textured rectangle of free size, semi-transparent
// The mask drops bits 5 and 6 of a frame's page word. Bit 5 is the additive bit, so the blend is
// chosen by the drawing code here and not by the texture frame.
constexpr u32 draw_mode_base = 0xe1000200, draw_mode_additive = 0x20, page_mask = 0x19f;

// The font descriptor fields the panel writes.
struct panel_font : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(s16, text_x, 12);
    GUEST_FIELD(s16, text_y, 14);
    GUEST_FIELD(u16, colour, 28);
    using guest_record::guest_record;
};

struct colour_triplet : guest_record {
    static constexpr u32 record_size = 3;
    GUEST_FIELD(u8, r, 0);
    GUEST_FIELD(u8, g, 1);
    GUEST_FIELD(u8, b, 2);
    using guest_record::guest_record;
};

// Level is a factor with 12 fraction bits: 4096 keeps a channel, 2048 turns 200 into 100. The mask
// wraps instead of clamping, so levels belong in 0 to 4096. The top byte stays clear, which lets
// icon_rect put the command there.
u32 scaled_colour(guest_context& ctx, u32 triplet, s32 level) {
    const colour_triplet c(ctx, triplet);
    auto ch = [level](u8 v) { return (u32)(((s32)v * level) >> 12) & 0xff; };
    return ch(c.r()) | ch(c.g()) << 8 | ch(c.b()) << 16;
}

// A weapon number from guest data: anything above "none" is none.
u32 weapon_or_none(u32 w) { return w > weapon_none ? weapon_none : w; }

texture_frame frame_of(guest_context& ctx, u32 number) { return texture_frame(ctx, texture_frame_table(ctx, number)); }

// The draw mode travels in the same packet, ahead of the rectangle, so the right texture page is
// set when the rectangle is drawn. The tag holds only the length of five words; the caller has to
// link the packet afterwards.
void icon_rect(const gpu_mode_sprite_packet& prim, const texture_frame& f, s16 base, u32 colour, u32 mode) {
    prim.set_tag(5u << 24);
    prim.set_draw_mode(mode);
    prim.set_command(colour | (u32)rect_command << 24);
    prim.set_position(screen_xy(icon_x, base - f.height()));
    prim.set_texcoord(f.corner0());
    prim.set_size((u32)f.width() | (u32)f.height() << 16);
}

// Room for `bytes` in the packet buffer: its position, else 0.
u32 packet_take(guest_context& ctx, u32 bytes) {
    // This only tests for room and reserves nothing. The caller must move packet_write_ptr itself
    // once its packets are written. A request that would end exactly at the limit is refused too.
    const u32 p = packet_write_ptr(ctx);
    return p + bytes < packet_limit(ctx) ? p : 0;
}
}  // namespace

// Rebuilds mask and count from nothing, so a lost weapon disappears as well. Holding the items of
// weapons 0 and 3 gives mask 0x9 and count 2.
GUEST_FUNCTION(0x80040ed8, weapon_owned_mask_update, () -> void) {
    charge(ctx, 20);
    const weapon_panel_record p = weapon_panel(ctx);
    p.set_owned_mask(0);
    p.set_owned_count(0);
    for (u32 i = 0; i < weapon_count; ++i) {
        charge(ctx, 8);
        if (call<item_query>(ctx, (u32)(s32)weapon_table(ctx, i).item()) == -1) continue;
        p.set_owned_mask((u16)(p.owned_mask() | 1u << i));
        p.set_owned_count((u16)(p.owned_count() + 1));
    }
}

// Stores the addresses of the ammunition counters, not their values, so weapon_panel_draw reads
// current amounts without another select. An address of 0 means that the weapon has no such
// counter.
GUEST_FUNCTION(0x80040f98, weapon_hud_select, (u32 weapon) -> void) {
    charge(ctx, 30);
    const weapon_panel_record p = weapon_panel(ctx);
    u32 w = weapon_or_none(weapon);
    // With no weapon given, the pending weapon stands in. Only when that is none as well does the
    // panel get the "none" icon, with both counters cleared so that no ammunition text is drawn.
    if (w == weapon_none) {
        w = weapon_or_none(weapon_inventory(ctx).pending_weapon());
        if (w == weapon_none) {
            p.set_icon(weapon_none_icon);
            p.set_ammo_counter(0);
            p.set_second_counter(0);
            p.set_text_position(weapon_text_positions(ctx, weapon_none).at);
            return;
        }
    }
    const s16 item = weapon_table(ctx, w).item();
    const item_definition d = item_definitions(ctx, (u32)(s32)item);
    p.set_icon(d.name());  // +4: the item's icon frame
    // Either bit gives the first counter, but only 0x8000 adds the second. Flags of 0x4000 alone
    // therefore lead to the one-number text, and neither bit to no text.
    if (d.flags() & 0xc000) {
        p.set_second_counter((d.flags() & 0x8000) ? call<ammo_counter_ptr>(ctx, (u32)(s32)item, 1) : 0);
        p.set_ammo_counter(call<ammo_counter_ptr>(ctx, (u32)(s32)item, 0));
    } else {
        p.set_ammo_counter(0);
        p.set_second_counter(0);
    }
    p.set_text_position(weapon_text_positions(ctx, w).at);
}

GUEST_FUNCTION(0x800410dc, weapon_cycle_next, () -> void) {
    charge(ctx, 30);
    // A card-restored weapon number above 6 is taken as none.
    const u32 current = weapon_or_none((u32)weapon_inventory(ctx).current_weapon());
    // With nothing in hand there is no starting point for the search, so the choice is passed on
    // and the owned mask is not looked at.
    if (current == weapon_none) {
        call<player_apply_weapon_choice>(ctx, 1);
        return;
    }
    // The mask is used as last built by weapon_owned_mask_update; it is not refreshed here, so an
    // inventory change needs that call before cycling can see it.
    const u32 mask = weapon_panel(ctx).owned_mask();
    // The search starts one past the current weapon and wraps: with 1 and 4 owned and 4 in hand,
    // it ends at 1. The current weapon itself is not tried, so owning just that one changes
    // nothing and plays no sound.
    for (u32 step = 1; step < weapon_count; ++step) {
        charge(ctx, 6);
        const u32 w = (current + step) % weapon_count;
        if (!(mask & 1u << w)) continue;
        call<player_equip_weapon>(ctx, w);
        call<sound_play>(ctx, weapon_change_sound, 0, 0, 0, 0);
        return;
    }
}

GUEST_FUNCTION(0x80040e90, weapon_panel_open, () -> void) {
    charge(ctx, 20);
    const weapon_panel_record p = weapon_panel(ctx);
    p.set_target(hud_element(ctx, current_hud_element(ctx)).level_preset());
    // One step makes the fade at the end of the next completed draw jump straight to the target.
    // The level is not touched here, so that draw still uses the old one.
    p.set_steps(1);
    call<weapon_owned_mask_update>(ctx);
    call<weapon_hud_select>(ctx, (u32)weapon_inventory(ctx).current_weapon());
}

// Clears the mask alone; count, icon and counter addresses stay. Until the mask is rebuilt,
// weapon_cycle_next finds no weapon to move to.
GUEST_FUNCTION(0x800406a8, weapon_panel_reset, () -> void) {
    charge(ctx, 4);
    weapon_panel(ctx).set_owned_mask(0);
}

namespace {
// Stack space for the ammunition text, placed after the first 16 bytes of the frame. The formatted
// numbers and their terminator must fit in 16 bytes.
struct text_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_ARRAY(u8, text, 16, 16);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x800406bc, weapon_panel_draw, () -> void) {
    charge(ctx, 120);
    const weapon_panel_record p(ctx, hud_element(ctx, current_hud_element(ctx)).data());
    const weapon_inventory_record inv = weapon_inventory(ctx);
    // Fixed before the button is handled, so the ammunition thresholds below belong to the weapon
    // held on entry even if this draw cycles to another.
    u32 shown = weapon_or_none((u32)inv.current_weapon());
    // 1. Hand check.
    if (shown == weapon_none) {
        shown = weapon_or_none(inv.pending_weapon());
        if (shown == weapon_none) return;
        const u32 player = player_object(ctx);
        if (player != 0) {
            // The hiding bits count only while a pending weapon is shown; a weapon in hand is
            // drawn whatever they say.
            const character_record ch(ctx, game_object(ctx, player).character());
            if ((ch.events() | ch.state()) & weapon_panel_hidden_bits) return;
        }
    }
    // 2. No icon: no panel.
    if (p.icon() == 0) return;
    // 3. The cycle button; claimed even while the game is frozen.
    const input_action button = bound_action(ctx, weapon_cycle_action);
    // A latch of 0 is unclaimed. Any other value than the panel's own claim means the press is
    // taken, and the panel leaves it alone.
    if ((button.latch() == 0 || button.latch() == weapon_panel_claim) && (button.state() & input_action_pressed)) {
        button.set_latch(weapon_panel_claim);
        if (game_flow(ctx).world_mode() != 1) call<weapon_cycle_next>(ctx);
    }
    // 4. Layout.
    const bool scope = scope_state(ctx).mode() == 1;
    const s16 base = scope ? scope_base_line : base_line;
    const panel_font font(ctx, weapon_panel_font);
    const weapon_text_position pos(ctx, p.text_position());
    font.set_text_x((s16)(pos.x() + text_x_offset));
    font.set_text_y((s16)(base + pos.y()));
    // The first icon pass uses this colour as it is; a warning can replace it only later, so it
    // shows in the second pass and the text.
    u32 colour = weapon_panel_colour;
    const s32 level = p.level();
    // 5. Icon, first pass: an additive copy over an averaged black one.
    const texture_frame f = frame_of(ctx, p.icon());
    constexpr u32 prim_size = gpu_mode_sprite_packet::record_size;
    // Both packets are written or neither. Without room the pass is skipped, and the text,
    // warnings and fade still run.
    if (const u32 at = packet_take(ctx, 2 * prim_size)) {
        const gpu_mode_sprite_packet first(ctx, at), second(ctx, at + prim_size);
        const u32 mode = draw_mode_base | (f.page() & page_mask);
        icon_rect(first, f, base, scaled_colour(ctx, colour, level), mode | draw_mode_additive);
        icon_rect(second, f, base, 0, mode);
        // Replaces the tag from icon_rect, so it must follow that call. The top byte keeps the
        // length and the low 24 bits lead to the second packet.
        first.set_tag((5u << 24) | (second.at & 0xffffff));
        ot_link_chain(ctx, hud_ot_entry(ctx), first.at, second.at);
        packet_write_ptr.set(ctx, at + 2 * prim_size);
    }
    // 6, 7. Ammunition text and warnings.
    font.set_colour(text_colour_normal);
    // Cleared ahead of the counter test, so a weapon without ammunition does not keep the warnings
    // of the one before. Other warning bits survive.
    p.set_warnings(p.warnings() & ~(weapon_panel_warning::low | weapon_panel_warning::out));
    guest_frame_of<text_frame> frame(ctx);
    const u32 text = frame->text_address(0);
    bool has_text = false;
    if (p.ammo_counter() != 0 || p.second_counter() != 0) {
        const weapon_definition def = weapon_table(ctx, shown);
        const s32 ammo = p.ammo_counter() ? (s16)guest_read16(ctx, p.ammo_counter()) : 0;
        // The low mark is a fifth of the full amount, rounded down: 30 warns from 6, while 4 gives
        // 0 and warns only when empty.
        const s32 fifth1 = guest_sdiv((s16)def.full_ammunition(), 5).quot;
        u16 warn = 0;
        if (p.second_counter() != 0) {
            const s32 second = (s16)guest_read16(ctx, p.second_counter());
            call<format_string>(ctx, text, weapon_two_counters_format, (u32)ammo, (u32)second);
            const s32 fifth2 = guest_sdiv((s16)def.full_loaded(), 5).quot;
            // Both counts must be low. With full amounts of 60 and 15 the marks are 12 and 3, so
            // 10 and 5 give no warning.
            if (ammo <= fifth1 && second <= fifth2) warn |= weapon_panel_warning::low;
            if (ammo == 0 && second == 0) warn |= weapon_panel_warning::out;
        } else {
            call<format_string>(ctx, text, weapon_one_counter_format, (u32)ammo);
            if (ammo <= fifth1) warn |= weapon_panel_warning::low;
            if (ammo == 0) warn |= weapon_panel_warning::out;
        }
        p.set_warnings(p.warnings() | warn);
        has_text = true;
        // 8. Colour: low ammunition blinks, out stays in the warning colour.
        const u16 w = p.warnings();
        // An empty weapon usually has the low bit set too, so the out bit has to be excluded here
        // or the colour would blink instead of staying.
        const bool blink_normal = (w & weapon_panel_warning::low) && (game_progress(ctx).session_frames() & blink_bit) &&
                                  !(w & weapon_panel_warning::out);
        if (!blink_normal && (w & (weapon_panel_warning::low | weapon_panel_warning::out))) {
            colour = weapon_panel_warning_colour;
            font.set_colour(text_colour_warning);
        }
    }
    // 9. Text.
    if (has_text) call<font_text_draw_plain>(ctx, weapon_panel_font, text, (u32)(4096 - 2 * level), hud_view(ctx), 1, 0);
    // 10. Icon, second pass: the next frame, in the chosen colour.
    const texture_frame g = frame_of(ctx, p.icon() + 1u);
    if (const u32 at = packet_take(ctx, prim_size)) {
        const gpu_mode_sprite_packet prim(ctx, at);
        icon_rect(prim, g, base, scaled_colour(ctx, colour, level),
                  draw_mode_base | (g.page() & page_mask) | draw_mode_additive);
        // A single packet is both the first and the last of its chain.
        ot_link_chain(ctx, hud_ot_entry(ctx), prim.at, prim.at);
        packet_write_ptr.set(ctx, at + prim_size);
    }
    // 11. The panel's own one-step fade.
    if (p.steps() != 0) {
        // Dividing the remaining distance by the remaining steps lands exactly on the target at
        // the last step: from 0 to 4096 with one step left adds 4096. The division must come
        // before the count is lowered, and the test above keeps it from dividing by zero.
        p.set_level((s16)(p.level() + guest_sdiv(p.target() - p.level(), p.steps()).quot));
        p.set_steps((s16)(p.steps() - 1));
    }
}
