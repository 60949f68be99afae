// View modes: a game-wide drawing state with enter, per-frame and exit
// functions (game code reached through the mode table), an optional render
// view of its own, and one GPU command a frame that sets the mask-bit drawing
// mode from the mode's flags. The weapon scope switches them.
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "runtime/core/log.h"
#include "runtime/core/events.h"

namespace {

view_mode_state state(guest_context& ctx) { return view_modes(ctx); }

// The table holds modes 0 to 2 only; a number past it names no entry.
bool mode_known(u32 mode) { return mode < view_mode_count; }

}  // namespace

GUEST_FUNCTION(0x8008f804, view_mode_reset, () -> void) {
    charge(ctx, 12);
    const view_mode_state s = state(ctx);
    s.set_requested(0);
    s.set_current(0);
    s.set_text_depth(view_mode_text_depth);
    s.set_parameter(0);
    s.set_colour(view_mode_neutral_colour);
    s.set_view(0);
    s.set_spare_a(0);
    s.set_spare_b(0);
}

GUEST_FUNCTION(0x8008faa4, view_mode_request, (u32 mode) -> void) {
    charge(ctx, 3);
    // The game stores any number; one past the table would index beyond it
    // at the next update, so it is refused and the current mode stays.
    if (!mode_known(mode)) {
        log_printf("view mode: request for mode %u refused, no such mode\n", mode);
        return;
    }
    state(ctx).set_requested(mode);
}

GUEST_FUNCTION(0x8008f9ec, view_mode_set, (u32 mode) -> void) {
    charge(ctx, 24);
    if (!mode_known(mode)) {
        log_printf("view mode: mode %u refused, no such mode\n", mode);
        return;
    }
    const view_mode_state s = state(ctx);
    const u32 old = s.requested();
    if (mode_known(old)) {
        // The exit function is called with the new mode still in a0.
        if (const u32 exit = view_mode_table(ctx, old).exit()) call_address(ctx, exit, mode);
    } else {
        log_printf("view mode: leaving unknown mode %u without its exit function\n", old);
    }
    const view_mode_entry e = view_mode_table(ctx, mode);
    s.set_requested(mode);
    s.set_current(mode);
    s.set_parameter(e.parameter());
    s.set_colour(e.colour());
    if (const u32 enter = e.enter()) call_address(ctx, enter);
}

GUEST_FUNCTION(0x8008f83c, view_mode_update, () -> void) {
    charge(ctx, 30);
    const view_mode_state s = state(ctx);
    if (s.requested() != s.current()) {
        const u32 wanted = s.requested();
        s.set_requested(s.current());  // so that the mode really active is the one left
        call<view_mode_set>(ctx, wanted);
    }
    const u32 p = packet_write_ptr(ctx);
    if (!(p + 12 < packet_limit(ctx))) return;
    const u32 mode = s.requested();
    const u32 flags = mode_known(mode) ? view_mode_table(ctx, mode).flags() : 0;
    call<prim_set_mask_mode>(ctx, p, flags & view_mode_bits::set_mask);
    // At the head of the last entry, which the GPU meets first.
    const u32 entry = scratch_ot_current(ctx) + 4 * ((u32)scratch_ot_count(ctx) - 1);
    const u32 link = guest_read32(ctx, entry);
    guest_write32(ctx, p, (guest_read32(ctx, p) & 0xff000000u) | (link & 0xffffffu));
    guest_write32(ctx, entry, (link & 0xff000000u) | (p & 0xffffffu));
    packet_write_ptr.set(ctx, p + 12);
}

GUEST_FUNCTION(0x8008f940, view_mode_frame, () -> void) {
    charge(ctx, 12);
    const view_mode_state s = state(ctx);
    const u32 mode = s.requested();
    if (mode_known(mode)) {
        if (const u32 frame = view_mode_table(ctx, mode).frame()) call_address(ctx, frame);
    }
    if (const u32 view = s.view()) call<view_draw>(ctx, view);
}

GUEST_FUNCTION(0x8008f9ac, view_mode_release, () -> void) {
    charge(ctx, 8);
    const view_mode_state s = state(ctx);
    if (s.view() == 0) return;
    call<view_destroy>(ctx, s.view_address());
    s.set_view(0);
}
