// Help hints: one hint on screen at a time, probed each frame through the
// level code's handlers while its level and area are current, marked read
// when its handler dismisses it, and kept with the save data in the "HELP"
// block.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "runtime/core/events.h"

namespace {
help_hint hint(guest_context& ctx, u32 n) { return help_hint_table(ctx, n); }
}  // namespace

GUEST_FUNCTION(0x8003b828, help_hints_reset, () -> void) {
    charge(ctx, 10);
    const help_state_record s = help_state(ctx);
    s.set_help_flags(0);
    s.set_current_hint(0);
    s.set_shown_frames(0);
    for (u32 n = 0; n < help_hint_count; ++n) {
        charge(ctx, 5);
        hint(ctx, n).set_flags(hint(ctx, n).flags() & 0xffe0);
        hint(ctx, n).set_index((u16)n);
    }
}

GUEST_FUNCTION(0x8003b870, help_hint_cancel, () -> void) {
    charge(ctx, 4);
    call<help_hint_dismiss>(ctx, help_state.address, 0);
}

// Hint 0 is never probed: current_hint 0 means none.
GUEST_FUNCTION(0x8003b898, help_hints_update, () -> void) {
    charge(ctx, 12);
    const help_state_record s = help_state(ctx);
    if (const u32 c = s.current_hint(); c != 0) {
        const help_hint h = hint(ctx, c);
        s.set_hint_record(h.at);
        if (game_flow(ctx).world_mode() == 0) s.set_shown_frames((u16)(s.shown_frames() + 1));
        if (h.handler()) call_address(ctx, h.handler(), s.at, h.at, hint_mode::showing);
        return;
    }
    const game_progress_record progress = game_progress(ctx);
    for (u32 n = 1; n < help_hint_count; ++n) {
        charge(ctx, 10);
        const help_hint h = hint(ctx, n);
        s.set_hint_record(h.at);
        if ((u32)h.key() != (u32)progress.level()) continue;
        if (h.area() >= 0 && h.area() != progress.area()) continue;
        if ((h.flags() & help_hint::read) || h.handler() == 0) continue;
        call_address(ctx, h.handler(), s.at, h.at, hint_mode::probe);
        if (s.current_hint() != 0) break;
    }
}

GUEST_FUNCTION(0x8003b9e8, help_hint_show, (u32 number) -> void) {
    charge(ctx, 10);
    const help_state_record s = help_state(ctx);
    if ((hint(ctx, number).flags() & help_hint::read) || s.current_hint() != 0) return;
    s.set_current_hint((u16)number);
    s.set_shown_frames(0);
    s.set_hint_page(0);
}

GUEST_FUNCTION(0x8003ba40, help_hint_dismiss, (help_state_record state, u32 mark) -> void) {
    charge(ctx, 8);
    state.set_current_hint(0);
    if (mark) {
        const help_hint h(ctx, state.hint_record());
        h.set_flags(h.flags() | help_hint::read);
    }
}

// Only the first 36 bytes are written: the rest of the slot stays as the
// save-data builder cleared it.
GUEST_FUNCTION(0x8003baa0, help_state_save, (help_save_block block) -> void) {
    charge(ctx, 20);
    const help_state_record s = help_state(ctx);
    block.set_tag(help_save_block::tag_value);
    block.set_version(1);
    block.set_size((u16)help_save_block::record_size);
    block.set_hint_count((u16)help_hint_count);
    block.set_spare(0);
    block.set_help_flags(s.help_flags());
    block.set_current_hint(s.current_hint());
    block.set_shown_frames(s.shown_frames());
    block.set_hint_page(s.hint_page());
    for (u32 n = 0; n < help_hint_count; ++n) {
        charge(ctx, 4);
        block.set_hint_flags(n, (u8)hint(ctx, n).flags());
    }
}

// The block is trusted but for the hint on screen: a number past the table
// would have the next update call a handler and read a text list from beyond
// it, so it loads as none.
GUEST_FUNCTION(0x8003bb34, help_state_load, (help_save_block block) -> void) {
    charge(ctx, 20);
    const help_state_record s = help_state(ctx);
    s.set_help_flags(block.help_flags());
    s.set_current_hint(block.current_hint() < help_hint_count ? block.current_hint() : 0);
    s.set_shown_frames(block.shown_frames());
    s.set_hint_page(block.hint_page());
    for (u32 n = 0; n < help_hint_count; ++n) {
        charge(ctx, 4);
        const help_hint h = hint(ctx, n);
        h.set_flags((u16)((h.flags() & 0xff00) | block.hint_flags(n)));
    }
}
