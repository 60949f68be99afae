#include "game/kernel/step_commands.h"

#include "game/kernel/draw_lists.h"
#include "game/library/sound_lib.h"
#include "runtime/core/events.h"

namespace {
step_script script_of(guest_context& ctx) { return step_script(ctx, ctx.a0()); }
void advance(const step_script& s, u32 words) { s.set_current((s16)(s.current() + (s32)words)); }

// The three write commands: the operand, masked, to one target; then the next command.
void write_command(guest_context& ctx, u32 cost, u32 (step_script::*target)() const, u32 mask) {
    const step_script s = script_of(ctx);
    charge(ctx, cost);
    guest_write32(ctx, (s.*target)(), s.operand() & mask);
    advance(s, 2);
    ctx.v0() = 1;
}
}  // namespace

GUEST_FUNCTION(0x800b3b00, step_cmd_skip) {
    charge(ctx, 5);
    advance(script_of(ctx), 1);
    ctx.v0() = 0;
}

GUEST_FUNCTION(0x800b3b18, step_cmd_write_a) { write_command(ctx, 12, &step_script::target_a, 0xffffffffu); }

GUEST_FUNCTION(0x800b3b50, step_cmd_delay) {
    step_script s = script_of(ctx);
    charge(ctx, 10);
    s.set_reload((u16)s.operand());
    advance(s, 2);
    ctx.v0() = 1;
}

GUEST_FUNCTION(0x800b3b7c, step_cmd_write_b) { write_command(ctx, 12, &step_script::target_b, 0xffffffffu); }

GUEST_FUNCTION(0x800b3bb4, step_cmd_write_c) { write_command(ctx, 14, &step_script::target_c, 0xffffffu); }

// The body up to the matching loop end runs (operand) times in all; an
// operand of 0 makes the count negative, and the body repeats for ever.
GUEST_FUNCTION(0x800b3bf4, step_cmd_loop_start) {
    step_script s = script_of(ctx);
    charge(ctx, 12);
    u32 operand = s.operand();
    advance(s, 2);
    s.set_loop_start((u16)s.current());
    s.set_loop_count((s16)((operand & 0xffff) - 1));
    ctx.v0() = 1;
}

GUEST_FUNCTION(0x800b3c28, step_cmd_loop_end) {
    step_script s = script_of(ctx);
    charge(ctx, 14);
    s16 count = s.loop_count();
    if (count < 0) {
        s.set_current((s16)s.loop_start());
    } else if (count > 0) {
        s.set_loop_count((s16)(count - 1));
        s.set_current((s16)s.loop_start());
    } else {
        advance(s, 1);
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(0x800b3c78, step_cmd_restart) {
    charge(ctx, 3);
    script_of(ctx).set_current(0);
    ctx.v0() = 1;
}

GUEST_FUNCTION(0x800b3c84, step_cmd_halt) {
    charge(ctx, 4);
    script_of(ctx).set_reload(step_halt_delay);
    ctx.v0() = 0;
}

// Runs the node's script once per frame and frees the node when the script ends.
GUEST_FUNCTION(0x800a7dd8, step_script_node_run) {
    u32 node = ctx.a0();
    charge(ctx, 10);
    guest_frame frame(ctx, 24);
    u32 handle = frame.base() + 16;
    guest_write32(ctx, handle, node);
    if (call<step_script_run>(ctx, node + step_script_node_offset) == 0) call<draw_node_free>(ctx, handle, 0);
}
