// The player's items: counts kept as signed bytes (-1 not owned), reset for
// a new game, thinned at each level end, added, used, queried and given once
// with a pick-up message; the ammunition counters; the status line.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "runtime/core/events.h"

namespace {
// Ids past the table are refused: the game would read and write beyond both
// tables.
bool item_known(u32 item) { return item < item_count; }

item_definition definition(guest_context& ctx, u32 item) { return item_definitions(ctx, item); }
item_state state(guest_context& ctx, u32 item) { return item_states(ctx, item); }

// The counter a case of ammo_counter_table's switch loads: the case's code
// puts one counter's address in v0 before it leaves. The immediate of the
// address's low half (or of its gp offset) names the counter; a case that
// loads none of them (the "none" case) answers 0.
u32 ammo_case_counter(guest_context& ctx, u32 label) {
    const weapon_inventory_record inv = weapon_inventory(ctx);
    const u32 counters[] = {inv.ammo_24_address(), inv.ammo_28_address(), inv.ammo_30_address(),
                            inv.ammo_32_address(), inv.ammo_34_address(), ammo_scratch_counter.address};
    bool in_delay_slot = false;
    for (u32 i = 0; i < 8; ++i) {
        charge(ctx, 4);
        const u32 word = guest_read32(ctx, label + 4 * i);
        const u32 immediate = word & 0xffff;
        for (u32 c : counters) {
            if (immediate == (c & 0xffff) || immediate == ((c - game_gp) & 0xffff)) return c;
        }
        if (in_delay_slot) break;
        const u32 op = word >> 26, funct = word & 0x3f;
        in_delay_slot = op == 2 || op == 4 || (op == 0 && (funct == 8 || funct == 9));
    }
    return 0;
}
}  // namespace

GUEST_FUNCTION(0x800475c8, items_reset, () -> void) {
    charge(ctx, 10);
    inventory_list_count.set(ctx, 0);
    for (u32 id = 0; id < item_count; ++id) {
        charge(ctx, 8);
        const item_state s = state(ctx, id);
        s.set_count((s8)definition(ctx, id).initial_count());
        s.set_flags(0);
        s.set_stamp(0);
    }
}

// The carry-over mark protects an item for one level end.
GUEST_FUNCTION(0x80047694, items_level_end, () -> void) {
    charge(ctx, 10);
    for (u32 id = 0; id < item_count; ++id) {
        charge(ctx, 8);
        if (definition(ctx, id).flags() & (item_bits::weapon | item_bits::survives_level)) continue;
        const item_state s = state(ctx, id);
        if (s.flags() & item_state::carry_over) s.set_flags((u8)(s.flags() & ~item_state::carry_over));
        else s.set_count(-1);
    }
}

// Counts past 127 wrap negative, as the byte holds them.
GUEST_FUNCTION(0x80047728, item_add, (u32 item, s32 count) -> void) {
    charge(ctx, 24);
    if (!item_known(item)) return;
    const item_definition d = definition(ctx, item);
    const item_state s = state(ctx, item);
    const s32 held = s.count();
    s.set_count((s8)(held <= 0 ? count : held + count));
    const s32 maximum = (d.flags() & item_bits::no_maximum) ? 4096 : d.maximum();
    if (maximum < s.count()) s.set_count((s8)maximum);
    if (d.flags() & item_bits::weapon) return;
    const u32 frames = game_progress(ctx).game_frames();
    s.set_stamp((u16)(frames >> 7));
    s.set_flags((u8)((s.flags() & 0x0f) | ((frames << 1) & 0xf0)));
}

// The use handler runs once per unit after the count is lowered, once for no
// units; a negative number of units also runs it once.
GUEST_FUNCTION(0x800477f4, item_use, (u32 item, s32 units, u32 mode, u32 argument) -> void) {
    charge(ctx, 24);
    if (!item_known(item)) return;
    const item_definition d = definition(ctx, item);
    const item_state s = state(ctx, item);
    s.set_count((s8)(s.count() - units));
    if (s.count() <= 0) s.set_count((d.flags() & item_bits::keeps_empty) ? 0 : -1);
    if (mode != 1) return;
    const s32 calls = units > 0 ? units : 1;
    for (s32 i = 0; i < calls; ++i) {
        charge(ctx, 8);
        const u32 handler = d.use_handler();
        if (!handler) break;
        call_address(ctx, handler, d.use_argument(), argument);
    }
}

// -1 not owned, 0 owned and empty, 1 available. A paired item counts with
// the next id; a partner past the table is not owned.
GUEST_FUNCTION(0x800478dc, item_query, (u32 item) -> s32) {
    charge(ctx, 16);
    if (!item_known(item)) return -1;
    const u32 flags = definition(ctx, item).flags();
    if (flags & item_bits::never_owned) return -1;
    const s32 a = state(ctx, item).count();
    if (flags & item_bits::paired) {
        const s32 b = item_known(item + 1) ? state(ctx, item + 1).count() : -1;
        if (a < 0 && b < 0) return -1;
        if (a != 0) return 1;
        return b != 0 ? 1 : 0;
    }
    return a < 0 ? -1 : a == 0 ? 0 : 1;
}

GUEST_FUNCTION(0x80047bbc, ammo_counter_ptr, (u32 item, u32 which) -> u32) {
    charge(ctx, 12);
    ammo_scratch_counter.set(ctx, 0);
    if (which != 0) return item == 1 ? weapon_inventory(ctx).loaded_rounds_address() : ammo_scratch_counter.address;
    if (item >= ammo_counter_table.count) return 0;
    return ammo_case_counter(ctx, ammo_counter_table(ctx, item));
}

// An item already owned, even an empty one, is neither given nor announced.
GUEST_FUNCTION(0x8004b04c, item_acquire, (u32 item) -> void) {
    charge(ctx, 20);
    if (!item_known(item) || call<item_query>(ctx, item) != -1) return;
    call<item_add>(ctx, item, 1);
    call<message_queue_push>(ctx, pick_up_message, pick_up_parameter, (u32)definition(ctx, item).name());
    const item_state s = state(ctx, item);
    s.set_flags((u8)(s.flags() & ~item_state::status_marks));
}

GUEST_FUNCTION(0x80047588, status_text_draw, () -> void) {
    charge(ctx, 12);
    call<font_text_draw_id>(ctx, status_font, status_text, 0, hud_view(ctx), 2, 0, 0);
}
