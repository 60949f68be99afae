#include "game/kernel/step_commands.h"

#include "game/kernel/draw_lists.h"
#include "game/library/sound_lib.h"
#include "runtime/core/events.h"

namespace {
void advance(const step_script& s, u32 words) { s.set_current((s16)(s.current() + (s32)words)); }

// The three write commands: the operand, masked, to one target; then the next command.
// A target is any word the script names (a hardware register, a variable).
u32 write_command(guest_context& ctx, const step_script& s, u32 cost, u32 (step_script::*target)() const, u32 mask) {
    charge(ctx, cost);
    guest_write32(ctx, (s.*target)(), s.operand() & mask);
    advance(s, 2);
    return 1;
}

// step_script_node_run's frame: the variable holding the node draw_node_free clears.
struct node_run_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(handle_slot, node, 16);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x800b3b00, step_cmd_skip, (step_script s) -> u32) {
    charge(ctx, 5);
    advance(s, 1);
    return 0;
}

GUEST_FUNCTION(0x800b3b18, step_cmd_write_a, (step_script s) -> u32) {
    return write_command(ctx, s, 12, &step_script::target_a, 0xffffffffu);
}

GUEST_FUNCTION(0x800b3b50, step_cmd_delay, (step_script s) -> u32) {
    charge(ctx, 10);
    s.set_reload((u16)s.operand());
    advance(s, 2);
    return 1;
}

GUEST_FUNCTION(0x800b3b7c, step_cmd_write_b, (step_script s) -> u32) {
    return write_command(ctx, s, 12, &step_script::target_b, 0xffffffffu);
}

GUEST_FUNCTION(0x800b3bb4, step_cmd_write_c, (step_script s) -> u32) {
    return write_command(ctx, s, 14, &step_script::target_c, 0xffffffu);
}

// The body up to the matching loop end runs (operand) times in all; an
// operand of 0 makes the count negative, and the body repeats for ever.
GUEST_FUNCTION(0x800b3bf4, step_cmd_loop_start, (step_script s) -> u32) {
    charge(ctx, 12);
    u32 operand = s.operand();
    advance(s, 2);
    s.set_loop_start((u16)s.current());
    s.set_loop_count((s16)((operand & 0xffff) - 1));
    return 1;
}

GUEST_FUNCTION(0x800b3c28, step_cmd_loop_end, (step_script s) -> u32) {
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
    return 1;
}

GUEST_FUNCTION(0x800b3c78, step_cmd_restart, (step_script s) -> u32) {
    charge(ctx, 3);
    s.set_current(0);
    return 1;
}

GUEST_FUNCTION(0x800b3c84, step_cmd_halt, (step_script s) -> u32) {
    charge(ctx, 4);
    s.set_reload(step_halt_delay);
    return 0;
}

// Runs the node's script once per frame and frees the node when the script ends.
GUEST_FUNCTION(0x800a7dd8, step_script_node_run, (step_script_node node) -> void) {
    charge(ctx, 10);
    guest_frame_of<node_run_frame> frame(ctx);
    const handle_slot handle = frame->node();
    handle.set_target(node.at);
    if (call<step_script_run>(ctx, node.script()) == 0) call<draw_node_free>(ctx, handle, 0);
}
