// The HUD element framework: the table of 16 elements, their life cycle, the
// per-frame pass with fades, countdowns and suppression, and the calls that
// open and close an element by number.
#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/records/render_view.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
namespace bits = hud_element_bits;

hud_element element(guest_context& ctx, u32 n) { return hud_elements(ctx, n); }
// Looked up afresh at each call, so after a handler has run it gives the element that handler left
// current, which may not be the one the caller started with.
hud_element current(guest_context& ctx) { return hud_element(ctx, current_hud_element(ctx)); }

// Runs a handler of the element table on element e.
void run_handler(guest_context& ctx, const hud_element& e, u32 handler) {
    // The handler is called without arguments, so this global must be set first to tell it which
    // element it serves.
    current_hud_element.set(ctx, e.at);
    call_address(ctx, handler);
}

// The fade level packed into a colour word: every byte holds the level.
u32 grey_of(s16 level) {
    // Level 128 (0x80) gives 0x80808080. The level must lie in 0 to 255, as a larger one spills
    // bits into the neighbouring bytes.
    const u32 c = (u32)(s32)level;
    return (c << 24) | ((c & 0xffff) << 16) | (c << 8) | c;
}

struct text_window_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s16, x, 16);
    GUEST_FIELD(s16, y, 18);
    GUEST_FIELD(s16, width, 20);
    GUEST_FIELD(s16, height, 22);
    using guest_record::guest_record;
};

// Holds a node pointer in guest memory, because draw_node_free takes the address of the pointer
// rather than its value.
struct kept_node_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, node, 16);
    using guest_record::guest_record;
};

// What the pass does with an element this frame.
enum class draw_step { skip, fade, finish, age };

// Steps 3 and 4 of the pass on an active element: the fade, then the countdown.
draw_step fade_and_count(guest_context& ctx, const hud_element& e) {
    const u32 flags = e.flags();
    // Either condition freezes both the fade and the countdown, but the result is still age, so
    // the element's timer goes on counting in hud_draw.
    if ((flags & bits::no_fade) || game_flow(ctx).world_mode() != 0) return draw_step::age;
    const hud_fade f = e.fade();
    if (f.steps() != 0) {
        // Dividing the remaining distance by the remaining steps lands exactly on the target,
        // since the last step divides by 1. From 0 to 10 in 3 steps the level goes 3, 6, 10.
        const s16 level = (s16)(f.level() + guest_sdiv(f.target() - f.level(), f.steps()).quot);
        f.set_level(level);
        f.set_grey(grey_of(level));
        f.set_steps((s16)(f.steps() - 1));
        // Unless the flag is set, the countdown waits until the fade has used up its steps. A
        // self-ending element finishes here as soon as its level is 0.
        if (!(flags & bits::count_while_fading)) {
            return level == 0 && (flags & bits::self_ending) ? draw_step::finish : draw_step::age;
        }
    }
    if (f.countdown() == -1) return draw_step::age;
    // A countdown of 3 expires on the third counted frame. One already at 0 becomes -1, which the
    // test above treats as no countdown, so it cannot expire twice.
    f.set_countdown((s16)(f.countdown() - 1));
    if (f.countdown() != 0) return draw_step::age;
    if (flags & bits::self_ending) {
        // Expiry only starts the fade to 0; the finish comes from a later frame's level test.
        // hud_fade_start works on current_hud_element, so that must still be e.
        call<hud_fade_start>(ctx, 0, (s16)hud_fade_steps);
        return draw_step::age;
    }
    return draw_step::finish;
}
}  // namespace

GUEST_FUNCTION(0x8003bbac, hud_load, () -> void) { charge(ctx, 2); }

GUEST_FUNCTION(0x8003bbb4, hud_init, () -> void) {
    charge(ctx, 40);
    hud_flags.set(ctx, 0);
    hud_view.set(ctx, call<hud_model_create>(ctx, hud_layer_descriptor, hud_layer_light.address));
    {
        guest_frame_of<text_window_frame> frame(ctx);
        frame->set_x(0);
        frame->set_y(0);
        frame->set_width((s16)hud_text_window_width);
        frame->set_height((s16)hud_text_window_height);
        text_window.set(ctx, call<view_create>(ctx, frame->x_address(), 1, 0));
    }
    const render_view window(ctx, text_window(ctx));
    window.set_flags(window.flags() | render_view::off_screen);
    for (u32 n = 0; n < hud_element_count; ++n) {
        charge(ctx, 6);
        const hud_element e = element(ctx, n);
        if (e.init()) run_handler(ctx, e, e.init());
    }
    // Opened only after every init handler has run, so the open handlers find the whole table
    // initialised.
    call<hud_element_open>(ctx, (s16)hud_element_always);
    if (game_mode_word(ctx) != 0) call<hud_element_open>(ctx, (s16)hud_element_mode);
    const hud_element standing = element(ctx, hud_element_standing);
    // Marked active directly, so its open handler does not run and its timer is not reset.
    standing.set_flags(standing.flags() | bits::active);
    for (u32 i = 0; i < 2; ++i) {
        const u32 node = call<direction_node_create>(ctx, 0, hud_light_directions + 8 * i, hud_light_vectors + 8 * i, 0);
        // Only the item is stored; hud_shutdown gets the node back through the item's owner.
        hud_direction_items.set(ctx, i, call<view_item_create>(ctx, node, hud_view(ctx), 0));
    }
    call<colour_ramp_build>(ctx, hud_colour_ramp);
}

GUEST_FUNCTION(0x8003bd18, hud_shutdown, () -> void) {
    charge(ctx, 30);
    for (u32 n = 0; n < hud_element_count; ++n) {
        charge(ctx, 8);
        const hud_element e = element(ctx, n);
        // Set even when there is no shutdown handler, because the active bit is cleared through
        // current() below.
        current_hud_element.set(ctx, e.at);
        if (e.shutdown()) call_address(ctx, e.shutdown());
        const hud_element now = current(ctx);  // a handler may name another element
        now.set_flags(now.flags() & ~bits::active);
    }
    for (u32 i = 0; i < 2; ++i) {
        guest_frame_of<kept_node_frame> frame(ctx);
        // The owner has to be read before the item is destroyed, or the node could no longer be
        // found to free it.
        frame->set_node(view_item(ctx, hud_direction_items(ctx, i)).owner());
        call<view_item_destroy>(ctx, hud_direction_items.address + 4 * i, hud_view(ctx));
        call<draw_node_free>(ctx, frame->node_address(), 1);
    }
    call<view_destroy>(ctx, text_window.address);
    // Comes last because destroying the direction items above still needs hud_view.
    call<hud_model_destroy>(ctx, hud_view(ctx), hud_layer_light.address);
}

GUEST_FUNCTION(0x8003bdfc, hud_draw, () -> void) {
    charge(ctx, 10);
    for (u32 n = 0; n < hud_element_count; ++n) {
        charge(ctx, 14);
        const hud_element e = element(ctx, n);
        current_hud_element.set(ctx, e.at);
        const u32 flags = e.flags();
        // Read again for each element, so a handler that changes hud_flags affects the elements
        // after it in the same pass.
        const u32 mask = hud_flags(ctx);
        draw_step step = draw_step::skip;
        if (!(flags & bits::active)) {
            step = draw_step::skip;
        } else if ((flags & mask) == 0) {
            // A preset of -2 skips the update handler for one frame and turns into -1; the fade
            // and timer still run in that frame.
            if (e.countdown_preset() == -2) {
                e.set_countdown_preset(-1);
            } else if (e.update()) {
                call_address(ctx, e.update());
            }
            // A suppressed element keeps its fade and timer running, without its update, only if
            // the bits it shares with hud_flags are exactly its own view bits. One further shared
            // bit stops it entirely.
            step = draw_step::fade;
        } else if ((flags & bits::keeps_time_in_view) && (flags & mask) == (flags & bits::view_bits)) {
            step = draw_step::fade;
        }
        if (step == draw_step::fade) {
            if (fade_and_count(ctx, e) == draw_step::finish) {
                // A finish handler replaces the default ending, so the active bit is then left for
                // it to clear.
                if (e.finish()) call_address(ctx, e.finish());
                else e.set_flags(e.flags() & ~bits::active);
            }
            e.set_timer(e.timer() + 1);
        }
        current_hud_element.set(ctx, 0);
    }
}

GUEST_FUNCTION(0x8003c02c, hud_fade_start, (s16 target, s16 steps) -> void) {
    charge(ctx, 6);
    // Needs a current element, which hud_draw resets to 0 after each one. The level is left alone,
    // so a new fade continues from wherever the last one stood.
    const hud_fade f = current(ctx).fade();
    f.set_target(target);
    f.set_steps(steps);
}

GUEST_FUNCTION(0x8003c048, hud_element_open, (s16 number) -> void) {
    charge(ctx, 12);
    // The number must be 0 to 15, as it indexes the table directly.
    const hud_element e = element(ctx, (u32)(s32)number);
    current_hud_element.set(ctx, e.at);
    if (e.open()) call_address(ctx, e.open());
    // If the open handler made another element current, that one is activated and has its timer
    // reset instead.
    const hud_element now = current(ctx);
    now.set_timer(0);
    now.set_flags(now.flags() | bits::active);
}

// A close that fades leaves the element active: it ends through its finish
// when it is self-ending, else it stays on at level 0.
GUEST_FUNCTION(0x8003c0a8, hud_element_close, (s16 number) -> void) {
    charge(ctx, 12);
    const hud_element e = element(ctx, (u32)(s32)number);
    current_hud_element.set(ctx, e.at);
    if (e.close()) call_address(ctx, e.close());
    const hud_element now = current(ctx);
    if (now.flags() & bits::close_fades) {
        // Set after the close handler, so these values replace any fade it started.
        now.fade().set_steps((s16)hud_fade_steps);
        now.fade().set_target(0);
    } else {
        // Without a fade the element stops at once and its finish handler is not called.
        now.set_flags(now.flags() & ~bits::active);
    }
}
