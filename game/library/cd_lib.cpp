/*
 * Runs the CD drive from register level up to file lookup. The interrupt service turns each drive
 * response into state words and eight result bytes, which the waits poll and the installed
 * callbacks receive. Commands go through one writer that first waits for the previous command to
 * finish, with retrying routines on top. A sector read starts at the position last sent to the
 * drive, so the position is set first; its ready handler then takes the sectors and restarts the
 * read on failure. File search works from cached path-table and directory records, reread after
 * the lid has been opened.
 */
#include "game/library/cd_lib.h"

#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/interrupts.h"
#include "game/library/vblank.h"
#include "game/library/clib.h"
#include "game/records/iso_records.h"
#include "game/records/spu_voice_registers.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/guest_wait.h"

namespace {
// Guest instructions of one pass of a polling wait.
constexpr int wait_pass_cost = 40;

// The drive's registers, each reached through its word of the executable.
u32 index_status(guest_context& ctx) { return guest_read8(ctx, cd_index_register_word(ctx)); }
// Registers 1 to 3 change meaning with the index written here, so code selects the index before it
// uses them and must not rely on one left by an earlier call.
void index_select(guest_context& ctx, u32 index) { guest_write8(ctx, cd_index_register_word(ctx), (u8)index); }
u32 reg1_read(guest_context& ctx) { return guest_read8(ctx, cd_register1_word(ctx)); }
u32 reg3_read(guest_context& ctx) { return guest_read8(ctx, cd_register3_word(ctx)); }
void reg1_write(guest_context& ctx, u32 v) { guest_write8(ctx, cd_register1_word(ctx), (u8)v); }
void reg2_write(guest_context& ctx, u32 v) { guest_write8(ctx, cd_register2_word(ctx), (u8)v); }
void reg3_write(guest_context& ctx, u32 v) { guest_write8(ctx, cd_register3_word(ctx), (u8)v); }

// Serves as the clock of this library: deadlines, start times and stall times are all counts of
// vertical blanks.
s32 vblank_now(guest_context& ctx) { return (s32)call<wait_vblank>(ctx, (u32)-1); }

void copy_bytes(guest_context& ctx, u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; ++i) guest_write8(ctx, dst + i, (u8)guest_read8(ctx, src + i));
}
// Stores all eight bytes even after a shorter response; the interrupt service starts from a zeroed
// array, so the bytes not received read as 0.
void store_result(guest_context& ctx, u32 dst, const u8* bytes) {
    for (u32 i = 0; i < 8; ++i) guest_write8(ctx, dst + i, bytes[i]);
}

// Acknowledges every pending cause and leaves the engine idle.
void drive_pending_drop(guest_context& ctx) {
    // With index 1, the low three bits of register 3 are the pending cause and writing 7
    // acknowledges it. The loop goes on until no cause is left, and the responses are dropped
    // without running a callback.
    index_select(ctx, 1);
    while ((reg3_read(ctx) & 7) != 0) {
        charge(ctx, 8);
        index_select(ctx, 1);
        reg3_write(ctx, 7);
        reg2_write(ctx, 7);
    }
    // The sync state becomes complete rather than none because cd_command_write first waits for
    // complete or error. With none here, the next command would sit out the whole deadline for a
    // command that was dropped.
    cd_data_end_state.set(ctx, 0);
    cd_ready_state.set(ctx, 0);
    cd_sync_state.set(ctx, cd_state_complete);
    index_select(ctx, 0);
    reg3_write(ctx, 0);
    guest_write32(ctx, cd_memory_control_word(ctx), 0x1325);
}

// The handler's loop: service every pending interrupt and run the callbacks.
void service_and_call_back(guest_context& ctx) {
    // The service returns bits: 2 for a sync result, 4 for a ready result, 6 for both, and 1 for
    // an acknowledge whose completion is still to come, which runs no callback. An error interrupt
    // gives 6, so the ready callback runs first and then the complete callback. Each callback word
    // is read just before its call, so a ready callback can replace the complete callback in the
    // same round.
    for (u32 r; (r = call<cd_irq_service>(ctx)) != 0;) {
        charge(ctx, 10);
        u32 ready = cd_ready_callback(ctx);
        if ((r & 4) && ready) call_address(ctx, ready, cd_ready_state(ctx), cd_ready_result.address);
        u32 complete = cd_complete_callback(ctx);
        if ((r & 2) && complete) call_address(ctx, complete, cd_sync_state(ctx), cd_sync_result.address);
    }
}

// The interrupted code may stand between selecting an index and using a register. Putting the
// index back keeps its next access on the register it meant.
void service_keeping_index(guest_context& ctx) {
    u32 index = index_status(ctx) & 3;
    service_and_call_back(ctx);
    index_select(ctx, index);
}

// Clearing the pending state at the end also sets the sync state to complete, so a command that
// timed out does not hold up the next one.
void timeout_report(guest_context& ctx) {
    call<debug_puts>(ctx, msg_cd_timeout);
    call<print_formatted>(ctx, fmt_cd_timeout, cd_wait_name(ctx), cd_command_names(ctx, cd_last_command(ctx)),
                          cd_state_names(ctx, cd_sync_state(ctx) & 7), cd_state_names(ctx, cd_ready_state(ctx) & 7));
    call<cd_pending_clear>(ctx);
}

// The waits of the library: a deadline of 960 vertical blanks and a bound on
// the polling passes, with the interrupt serviced by the wait itself when it
// runs inside the dispatcher. `over` looks at the state once a pass and gives
// true with the result when the wait is over; `once` polls a single pass.
// Between event check points nothing the wait looks at can change, so the
// passes up to the next one are charged in one step.
template <class F>
s32 cd_wait(guest_context& ctx, u32 name, bool once, F&& over, s32 not_yet = 0) {
    cd_wait_deadline.set(ctx, vblank_now(ctx) + cd_wait_vblanks);
    cd_wait_passes.set(ctx, 0);
    cd_wait_name.set(ctx, name);
    for (;;) {
        // The deadline and pass limit are tested before the state, so a wait that is already past
        // them returns -1 even if the awaited state has just arrived.
        s32 now = vblank_now(ctx);
        s32 passes = cd_wait_passes(ctx);
        cd_wait_passes.set(ctx, passes + 1);
        if (cd_wait_deadline(ctx) < now || passes > cd_wait_pass_limit) {
            timeout_report(ctx);
            return -1;
        }
        // Servicing comes before the check below, so a cause pending now can end the wait in this
        // same pass.
        if (call<in_interrupt>(ctx)) service_keeping_index(ctx);
        s32 result = 0;
        if (over(result)) return result;
        if (once) return not_yet;
        // The cycles up to the next event are rounded up to whole passes: 100 cycles ahead at 40 a
        // pass give (100 + 39) / 40 = 3 passes, or 120 cycles. An event that is already due still
        // costs one pass.
        s64 ahead = ctx.next_event - ctx.cycles;
        s64 step = ahead <= 0 ? 1 : (ahead + wait_pass_cost - 1) / wait_pass_cost;
        // Keeps the skipped passes from running far beyond the limit. When the step is cut, the
        // stored count lands on the limit plus 1, which the next pass sees as a timeout.
        s64 room = (s64)cd_wait_pass_limit + 1 - (passes + 1);
        if (step - 1 > room) step = room + 1;
        if (step < 1) step = 1;
        cd_wait_passes.set(ctx, (s32)(passes + 1 + step - 1));
        ctx.cycles += step * wait_pass_cost;
        // Events run here can deliver the drive's interrupt, which is how the state changes for a
        // wait outside the dispatcher.
        if (ctx.cycles >= ctx.next_event) run_events(ctx);
    }
}

// The issue routines: up to four attempts with the complete callback held at 0.
enum class issue_kind { issue, send, wait };
// Gives true once the drive has taken the command, or for a send once it has been written. Each
// failed attempt, including a failed set-position, uses up one of the four, and the saved complete
// callback is back in place on both ways out.
bool command_with_retries(guest_context& ctx, u32 command, u32 params, u32 result, issue_kind kind) {
    const u32 c = command & 0xff;
    const u32 saved = cd_complete_callback(ctx);
    for (int attempt = 0; attempt < 4; ++attempt) {
        charge(ctx, 20);
        // Held at 0 so that the extra status and set-position commands below do not report to the
        // caller's complete callback as if they were its own command.
        cd_complete_callback.set(ctx, 0);
        if (c != cd_cmd_status && (cd_drive_status(ctx) & cd_status_lid_open))
            call<cd_command_write>(ctx, cd_cmd_status, 0, 0, 0);
        // For commands marked in the table, params is a disc position that must reach the drive
        // before the command does. If it is refused, the command is not written and the next
        // attempt begins.
        if (params != 0 && cd_command_takes_position(ctx, c) != 0) {
            u32 position_result = kind == issue_kind::send ? 0 : result;
            if (call<cd_command_write>(ctx, cd_command_set_position, params, position_result, 0) != 0) continue;
        }
        // Restored before the command is written, since its completion may be serviced before the
        // write returns.
        cd_complete_callback.set(ctx, saved);
        // A send does not wait for the acknowledge, so here it fails only when the command needs
        // parameters and params is 0.
        u32 r = kind == issue_kind::send ? call<cd_command_write>(ctx, c, params, 0, 1)
                                         : call<cd_command_write>(ctx, c, params, result, 0);
        if (r == 0) return true;
    }
    cd_complete_callback.set(ctx, saved);
    return false;
}
}  // namespace

// ---- Command engine ----

GUEST_FUNCTION(0x800b41fc, cd_irq_service, () -> u32) {
    // Handles one pending cause and returns which callbacks are due, or 0 when nothing is pending.
    // It only updates the state words and result bytes; calling the callbacks is left to
    // service_and_call_back.
    charge(ctx, 24);
    index_select(ctx, 1);
    u32 cause = reg3_read(ctx) & 7;
    if (cause == 0) return 0;
    // The cause bits can change while they are being read, so they are read until two reads in a
    // row agree.
    for (u32 again; (again = reg3_read(ctx) & 7) != cause;) {
        charge(ctx, 4);
        cause = again;
    }
    u8 bytes[8] = {};
    u32 n = 0;
    // Bit 0x20 of the status register says that response bytes are waiting. At most eight are
    // taken, and n keeps the number received for the data-ready case below.
    while (n < 8 && (index_status(ctx) & 0x20)) {
        charge(ctx, 6);
        bytes[n++] = (u8)reg1_read(ctx);
    }
    // Acknowledged only after the response has been read, because the drive may then present its
    // next cause and response.
    index_select(ctx, 1);
    reg3_write(ctx, 7);
    reg2_write(ctx, 7);

    const u32 last = cd_last_command(ctx);
    u32 err = 0;
    // For some commands the acknowledge does not begin with a status byte, as the table tells.
    // Their bytes must not be stored as drive status or tested for error bits, so err stays 0 and
    // the old status is kept.
    if (!(cause == 3 && cd_command_status_ack(ctx, last) == 0)) {
        // Counts changes from closed to open, not responses that show the lid open. cd_file_search
        // compares this count to learn that its cached directory data may belong to another disc.
        if (!(cd_drive_status(ctx) & cd_status_lid_open) && (bytes[0] & cd_status_lid_open))
            cd_lid_open_count.set(ctx, cd_lid_open_count(ctx) + 1);
        err = bytes[0] & cd_status_error_mask;
        cd_drive_status.set(ctx, bytes[0]);
        cd_drive_second_byte.set(ctx, bytes[1]);
    }
    if (cause == 5 && cd_debug_level(ctx) > 2) {
        call<print_formatted>(ctx, msg_cd_error_irq);
        call<print_formatted>(ctx, fmt_cd_error_irq, cd_command_names(ctx, last), cd_drive_status(ctx),
                              cd_drive_second_byte(ctx));
    }
    u32 result = 0;
    switch (cause) {
    case 3:  // acknowledge
        if (err) {
            cd_sync_state.set(ctx, cd_state_error);
            result = 2;
        } else if (cd_command_has_completion(ctx, last) != 0) {
            cd_sync_state.set(ctx, cd_state_acknowledged);
            result = 1;
        } else {
            cd_sync_state.set(ctx, cd_state_complete);
            result = 2;
        }
        store_result(ctx, cd_sync_result.address, bytes);
        break;
    case 2:  // completion
        cd_sync_state.set(ctx, err ? cd_state_error : cd_state_complete);
        store_result(ctx, cd_sync_result.address, bytes);
        result = 2;
        break;
    case 1:  // data ready: an error status as the only byte still counts as data
        cd_ready_state.set(ctx, (err && n != 1) ? cd_state_error : cd_state_ready);
        store_result(ctx, cd_ready_result.address, bytes);
        // Drops the data request left from the previous sector; sector_dma raises it again when it
        // fetches this one.
        index_select(ctx, 0);
        reg3_write(ctx, 0);
        result = 4;
        break;
    case 4:  // data end
        // Both words are set, and cd_ready_state_wait looks at the data-end word first and clears
        // one word per call.
        cd_data_end_state.set(ctx, cd_state_data_end);
        cd_ready_state.set(ctx, cd_state_data_end);
        store_result(ctx, cd_data_end_result.address, bytes);
        store_result(ctx, cd_ready_result.address, bytes);
        result = 4;
        break;
    case 5:  // error
        // An error ends both kinds of wait and runs both callbacks. For a running read, this is
        // how its ready handler learns that the read has to be restarted.
        cd_ready_state.set(ctx, cd_state_error);
        cd_sync_state.set(ctx, cd_state_error);
        store_result(ctx, cd_sync_result.address, bytes);
        store_result(ctx, cd_ready_result.address, bytes);
        result = 6;
        break;
    default:
        // The cause has already been acknowledged above. The result stays 0, which ends the
        // service loop without a callback.
        call<debug_puts>(ctx, msg_cd_unknown_cause);
        call<print_formatted>(ctx, fmt_cd_unknown_cause, cause);
        break;
    }
    return result;
}

// Installed for interrupt 2 by cd_drive_reset.
GUEST_FUNCTION(0x800b5654, cd_irq_handler, () -> void) {
    charge(ctx, 8);
    service_keeping_index(ctx);
}

// Returns 0 when the command is accepted, -1 on a drive error or timeout, and -2 when the command
// needs parameters but params is 0. With no_wait set, 0 means only that the command was written.
// Without it, the call returns at the first response, so a command with a separate completion may
// still be running.
GUEST_FUNCTION(0x800b4ca8, cd_command_write, (u32 command, u32 params, u32 result, u32 no_wait) -> s32) {
    const u32 c = command & 0xff;
    charge(ctx, 30);
    if (cd_debug_level(ctx) > 1) call<print_formatted>(ctx, fmt_cd_command_trace, cd_command_names(ctx, c));
    const u32 param_count = cd_command_parameter_count(ctx, c);
    if (param_count != 0 && params == 0) {
        if (cd_debug_level(ctx) > 0) call<print_formatted>(ctx, fmt_cd_no_parameters, cd_command_names(ctx, c));
        return -2;
    }
    // Waits for the previous command to finish. The result is not needed: after a timeout the
    // pending state has been cleared, and the new command can go out.
    call<cd_sync_state_wait>(ctx, 0, 0);
    // The last position and mode are remembered because cd_read_restart starts from that position
    // and compares that mode with the one it needs.
    if (c == cd_command_set_position) copy_bytes(ctx, cd_last_position.address, params, 4);
    if (c == cd_cmd_set_mode) cd_drive_mode.set(ctx, (u8)guest_read8(ctx, params));
    // Must come before the command byte is written. The wait below ends as soon as the state is no
    // longer none, so an old complete state would be taken for this command's answer.
    cd_sync_state.set(ctx, cd_state_none);
    if (cd_command_clears_ready(ctx, c) != 0) cd_ready_state.set(ctx, cd_state_none);
    index_select(ctx, 0);
    for (u32 i = 0; i < param_count; ++i) {
        charge(ctx, 4);
        reg2_write(ctx, guest_read8(ctx, params + i));  // the command's parameter bytes, as many as it takes
    }
    // Writing the command byte starts the command, so the parameters are queued before it. The
    // command number is stored first as well, since the interrupt service looks up its tables by
    // it.
    cd_last_command.set(ctx, (u8)c);
    reg1_write(ctx, c);
    if (no_wait) return 0;
    s32 r = cd_wait(ctx, cd_name_ack_wait, false, [&](s32&) { return cd_sync_state(ctx) != cd_state_none; });
    if (r < 0) return -1;
    if (result) copy_bytes(ctx, result, cd_sync_result.address, 8);
    return cd_sync_state(ctx) == cd_state_error ? -1 : 0;
}

// Returns the complete or error state, -1 on timeout, or 0 when once is set and the command is
// still running. An error is given out one time: the state is turned to complete as it is read, so
// asking again reports complete.
GUEST_FUNCTION(0x800b4760, cd_sync_state_wait, (u32 once, u32 result) -> s32) {
    charge(ctx, 12);
    return cd_wait(ctx, cd_name_sync_wait, once != 0, [&](s32& r) {
        u32 s = cd_sync_state(ctx);
        if (s != cd_state_complete && s != cd_state_error) return false;
        cd_sync_state.set(ctx, cd_state_complete);
        if (result) copy_bytes(ctx, result, cd_sync_result.address, 8);
        r = (s32)s;
        return true;
    });
}

// Returns the data-end or ready state and clears the word it came from, so a later call waits for
// new data. The result is 0 when once is set and nothing has arrived, and -1 on timeout.
GUEST_FUNCTION(0x800b49e0, cd_ready_state_wait, (u32 once, u32 result) -> s32) {
    charge(ctx, 12);
    return cd_wait(ctx, cd_name_ready_wait, once != 0, [&](s32& r) {
        if (u32 end = cd_data_end_state(ctx)) {
            cd_data_end_state.set(ctx, 0);
            if (result) copy_bytes(ctx, result, cd_data_end_result.address, 8);
            r = (s32)end;
            return true;
        }
        if (u32 ready = cd_ready_state(ctx)) {
            cd_ready_state.set(ctx, 0);
            if (result) copy_bytes(ctx, result, cd_ready_result.address, 8);
            r = (s32)ready;
            return true;
        }
        return false;
    });
}

GUEST_FUNCTION(0x800ab3a8, cd_sync, (u32 poll, u32 result) -> s32) {
    charge(ctx, 4);
    return call<cd_sync_state_wait>(ctx, poll, result);
}

GUEST_FUNCTION(0x800b8360, cd_ready_sync, (u32 poll, u32 result) -> s32) {
    charge(ctx, 4);
    return call<cd_ready_state_wait>(ctx, poll, result);
}

GUEST_FUNCTION(0x800b513c, cd_pending_clear, () -> void) {
    charge(ctx, 12);
    drive_pending_drop(ctx);
}

GUEST_FUNCTION(0x800b8400, cd_state_reset, () -> void) {
    charge(ctx, 4);
    call<cd_pending_clear>(ctx);
}

// Returns after the acknowledge, so 1 means the drive accepted the command and not that it has
// finished.
GUEST_FUNCTION(0x800abd98, cd_command_issue, (u32 command, u32 params, u32 result) -> u32) {
    return command_with_retries(ctx, command, params, result, issue_kind::issue) ? 1 : 0;
}

// Returns without waiting for the drive's answer to this command, which makes it fit for interrupt
// handlers. A later error shows only in the sync state and through the complete callback.
GUEST_FUNCTION(0x800abed4, cd_command_send, (u32 command, u32 params) -> u32) {
    return command_with_retries(ctx, command, params, 0, issue_kind::send) ? 1 : 0;
}

// Waits for the completion as well. The result buffer first receives the acknowledge bytes and is
// then overwritten with those of the final response.
GUEST_FUNCTION(0x800ac008, cd_command_wait, (u32 command, u32 params, u32 result) -> u32) {
    if (!command_with_retries(ctx, command, params, result, issue_kind::wait)) return 0;
    return call<cd_sync_state_wait>(ctx, 0, result) == cd_state_complete ? 1 : 0;
}

// The new callback counts from the next serviced interrupt on. The previous one is returned so
// that a caller can put it back.
GUEST_FUNCTION(0x800ab3c8, cd_complete_callback_set, (u32 callback) -> u32) {
    charge(ctx, 4);
    u32 previous = cd_complete_callback(ctx);
    cd_complete_callback.set(ctx, callback);
    return previous;
}

GUEST_FUNCTION(0x800ac158, cd_ready_callback_set, (u32 callback) -> u32) {
    charge(ctx, 4);
    u32 previous = cd_ready_callback(ctx);
    cd_ready_callback.set(ctx, callback);
    return previous;
}

// Channel 3 is the DMA channel of the CD drive.
GUEST_FUNCTION(0x800ab358, cd_dma_callback_set, (u32 callback) -> u32) {
    charge(ctx, 4);
    return call<dma_callback_set>(ctx, 3, callback);
}

GUEST_FUNCTION(0x800b83e0, cd_status_get, () -> u32) {
    charge(ctx, 3);
    return cd_drive_status(ctx) & 0xff;
}

GUEST_FUNCTION(0x800b83f0, cd_last_position_get, () -> cd_position) {
    charge(ctx, 2);
    return cd_last_position(ctx);
}

// This is the mode byte last passed to cd_command_write, not a value read back from the drive.
GUEST_FUNCTION(0x800b8420, cd_mode_get, () -> u32) {
    charge(ctx, 3);
    return cd_drive_mode(ctx);
}

// ---- Drive start-up, readiness and mixing ----

GUEST_FUNCTION(0x800a8d9c, cd_init, () -> u32) {
    charge(ctx, 12);
    bool started = false;
    for (s32 i = 0; i < cd_drive_start_attempts && !started; ++i) started = call<cd_drive_start>(ctx) == 1;
    if (!started) {
        call<print_formatted>(ctx, msg_cd_init_failed);
        return 0;
    }
    // Installed only after a successful start, because cd_drive_reset sets the ready and complete
    // callbacks to 0.
    cd_complete_callback.set(ctx, cd_complete_event_forward::address);
    cd_ready_callback.set(ctx, cd_ready_event_forward::address);
    cd_read_end_callback.set(ctx, cd_read_end_event_forward::address);
    cd_read_mode_flags.set(ctx, 0);
    return 1;
}

GUEST_FUNCTION(0x800a8e2c, cd_drive_start, () -> u32) {
    charge(ctx, 6);
    if (call<cd_drive_reset>(ctx) != 0) return 0;
    call<cd_volume_init>(ctx);
    return 1;
}

// Clears the stored state, installs the interrupt handler, then talks to the drive. The handler
// must be in place before the first command, whose answer arrives by interrupt. Returns 0 when the
// drive is up and -1 otherwise.
GUEST_FUNCTION(0x800b5300, cd_drive_reset, () -> s32) {
    charge(ctx, 30);
    call<debug_puts>(ctx, msg_cd_reset);
    call<print_formatted>(ctx, fmt_cd_reset, cd_reset_text);
    cd_last_command.set(ctx, 0);
    cd_drive_mode.set(ctx, 0);
    cd_ready_callback.set(ctx, 0);
    cd_complete_callback.set(ctx, 0);
    cd_drive_second_byte.set(ctx, 0);
    cd_drive_status.set(ctx, 0);
    call<interrupt_system_init>(ctx);
    call<irq_callback_set>(ctx, 2, cd_irq_handler::address);
    drive_pending_drop(ctx);
    call<cd_command_write>(ctx, cd_cmd_status, 0, 0, 0);
    // The lid flag can be left over from an earlier opening, so the status is asked for a second
    // time to get the present state.
    if (cd_drive_status(ctx) & cd_status_lid_open) call<cd_command_write>(ctx, cd_cmd_status, 0, 0, 0);
    // cd_command_write waits for the running command first, so unmute goes out only after the init
    // command has finished. The wait at the end then covers unmute itself.
    if (call<cd_command_write>(ctx, cd_cmd_init, 0, 0, 0) != 0 ||
        call<cd_command_write>(ctx, cd_cmd_unmute, 0, 0, 0) != 0)
        return -1;
    return call<cd_sync_state_wait>(ctx, 0, 0) == cd_state_complete ? 0 : -1;
}

GUEST_FUNCTION(0x800b5210, cd_volume_init, () -> u32) {
    charge(ctx, 24);
    const spu_voice_registers spu(ctx, cd_sound_registers_word(ctx));
    // The main volume is raised only when both sides are silent, so levels already set by other
    // code are kept.
    if (spu.current_main_left() == 0 && spu.current_main_right() == 0) {
        spu.set_main_volume_left(cd_start_volume);
        spu.set_main_volume_right(cd_start_volume);
    }
    spu.set_cd_volume_left(cd_start_volume);
    spu.set_cd_volume_right(cd_start_volume);
    spu.set_control(cd_start_control);
    // Full left to left and right to right at 0x80 with no crossover gives plain stereo. The
    // registers are written in the same order as in cd_mix_volume_write.
    index_select(ctx, 2);
    reg2_write(ctx, 0x80);
    reg3_write(ctx, 0);
    index_select(ctx, 3);
    reg1_write(ctx, 0x80);
    reg2_write(ctx, 0);
    reg3_write(ctx, 0x20);
    return 0;
}

GUEST_FUNCTION(0x800ac1b8, cd_set_mix_volume, (cd_mix_levels levels) -> u32) {
    charge(ctx, 4);
    call<cd_mix_volume_write>(ctx, levels);
    return 1;
}

// The four levels are spread over index 2 and index 3, and the final 0x20 makes the drive's mixer
// take them over together. Writing it earlier would apply a half-changed set.
GUEST_FUNCTION(0x800b50b4, cd_mix_volume_write, (cd_mix_levels levels) -> u32) {
    charge(ctx, 16);
    index_select(ctx, 2);
    reg2_write(ctx, levels.left_to_left());
    reg3_write(ctx, levels.left_to_right());
    index_select(ctx, 3);
    reg1_write(ctx, levels.right_to_right());
    reg2_write(ctx, levels.right_to_left());
    reg3_write(ctx, 0x20);
    return 0;
}

namespace {
// cd_check_ready's frame: the result bytes of the status and track-count commands.
struct check_ready_frame : guest_record {
    // The result begins at 16 because the MIPS calling convention leaves the first 16 bytes of a
    // frame to the functions called from it.
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(u8, result, 16, 8);  // status byte first
    using guest_record::guest_record;
};
}  // namespace

// Returns 16 when the lid is open, 2 when the disc is ready and 5 when it is not. Mode 1 answers
// after one look; other modes wait for the disc. Ready means that the status byte is exactly 2 and
// the track-count command succeeded, so any further status flag counts as not ready.
GUEST_FUNCTION(0x800ab218, cd_check_ready, (u32 mode) -> u32) {
    charge(ctx, 12);
    guest_frame_of<check_ready_frame> frame(ctx);
    const u32 buffer = frame->result_address();
    auto status = [&] { return (u32)frame->result(0); };
    call<cd_command_wait>(ctx, cd_cmd_status, 0, buffer);
    if (status() & cd_status_lid_open) return 16;
    u32 r = call<cd_command_wait>(ctx, cd_cmd_track_count, 0, buffer);
    if (mode == 1) return (status() == 2 && r == 1) ? 2 : 5;
    // Gives the motor ten tries of 30 vertical blanks, 300 in all. The tenth try returns 5 even if
    // the motor has just come on, because the count is tested before the loop condition.
    for (s32 k = 0; !(status() & cd_status_motor);) {
        call<wait_vblank>(ctx, 30);
        r = call<cd_command_wait>(ctx, cd_cmd_track_count, 0, buffer);
        if (status() & cd_status_lid_open) return 16;
        if (++k == 10) return 5;
    }
    // Spinning: no bound until the lid opens or the status settles.
    while (!(status() == 2 && r == 1)) {
        call<wait_vblank>(ctx, 30);
        r = call<cd_command_wait>(ctx, cd_cmd_track_count, 0, buffer);
        if (status() & cd_status_lid_open) return 16;
    }
    return 2;
}

GUEST_FUNCTION(0x800a8e68, cd_complete_event_forward, (u32, u32) -> void) {
    charge(ctx, 6);
    call<fw_event_deliver>(ctx, cd_event_class, cd_event_complete);
}

GUEST_FUNCTION(0x800a8e90, cd_ready_event_forward, (u32, u32) -> void) {
    charge(ctx, 6);
    call<fw_event_deliver>(ctx, cd_event_class, cd_event_data_ready);
}

// Delivers the same event as cd_ready_event_forward and drops both arguments, so the event alone
// does not tell a finished read from a failed one.
GUEST_FUNCTION(0x800a8eb8, cd_read_end_event_forward, (u32, u32) -> void) {
    charge(ctx, 6);
    call<fw_event_deliver>(ctx, cd_event_class, cd_event_data_ready);
}

// ---- Sector reads ----

namespace {
// cd_init clears this bit. While it is set, the ready handler only starts the transfer of each
// sector's data and does not advance the buffer address, the count or the expected sector itself.
bool dma_callback_mode(guest_context& ctx) { return (cd_read_mode_flags(ctx) & 1) != 0; }

// Ends the running read: the caller's ready (and DMA) callback back, the drive
// paused, and the read-end callback told how it went.
void read_end(guest_context& ctx, u32 result) {
    cd_read_request q = cd_request(ctx);
    cd_ready_callback.set(ctx, q.saved_ready());
    if (dma_callback_mode(ctx)) call<cd_dma_callback_set>(ctx, q.saved_dma());
    // Set before the pause is sent, because the send routine puts back the complete callback it
    // finds. The caller's own complete callback returns when the pause has finished, in
    // cd_read_pause_done.
    cd_complete_callback.set(ctx, cd_read_pause_done::address);
    call<cd_command_send>(ctx, cd_cmd_pause, 0);
    q.set_pause_pending(1);
    // The callback gets 2 when no sectors remain and 5 otherwise, which includes the failure mark
    // of -1.
    if (u32 end = cd_read_end_callback(ctx)) call_address(ctx, end, q.remaining() != 0 ? 5u : 2u, result);
}

// True while a read holds the callbacks: its ready handler is installed, or a
// restart that failed left both callbacks cleared.
bool read_holds_callbacks(guest_context& ctx) {
    cd_read_request q = cd_request(ctx);
    u32 ready = cd_ready_callback(ctx);
    if (ready == cd_read_ready_handler::address) return true;
    // Both callbacks at 0 could also mean that none were ever set. A saved callback that is not 0
    // tells the failed restart apart, and without one there is nothing to give back.
    return ready == 0 && cd_complete_callback(ctx) == 0 && (q.saved_ready() | q.saved_complete()) != 0;
}

// One sector (or part of it) from the drive's data queue by DMA channel 3,
// through one of the two register sets.
void sector_dma(guest_context& ctx, const guest_array<u32>& regs, u32 dst, u32 words, bool chopped) {
    charge(ctx, 30);
    // Index 0 makes register 3 the request register, and 0x80 asks the drive to put the sector
    // into its data queue.
    guest_write8(ctx, regs(ctx, cd_xfer_index), 0);
    guest_write8(ctx, regs(ctx, cd_xfer_request), 0x80);
    guest_write32(ctx, regs(ctx, cd_xfer_delay_size), chopped ? 0x21020843 : 0x20943);
    guest_write32(ctx, regs(ctx, cd_xfer_memory_control), chopped ? 0x1325 : 0x1323);
    const u32 dma_control = regs(ctx, cd_xfer_dma_control);
    // Bit 0x8000 enables DMA channel 3; it is added to the old value so that the other channels
    // keep their settings.
    guest_write32(ctx, dma_control, guest_read32(ctx, dma_control) | 0x8000);
    guest_write32(ctx, regs(ctx, cd_xfer_base), dst);
    // One block of the given number of words: 512 words give 0x10200, which moves 2048 bytes.
    guest_write32(ctx, regs(ctx, cd_xfer_block_control), words | 0x10000);
    const u32 index = regs(ctx, cd_xfer_index);
    // Bit 0x40 says that the data queue holds bytes. This wait has no deadline, unlike cd_wait, so
    // the routine belongs after a data-ready interrupt.
    spin_wait(ctx, 6, INT64_MAX, [index](guest_context& c) { return (guest_read8(c, index) & 0x40) != 0; });
    const u32 channel = regs(ctx, cd_xfer_channel_control);
    if (chopped) {
        // The chopped transfer is only started here. Its end is seen through cd_dma_wait or the
        // DMA callback, so the destination is not complete on return.
        guest_write32(ctx, channel, 0x11400100);
        guest_read32(ctx, channel);
        return;
    }
    guest_write32(ctx, channel, 0x11000000);
    // Bit 24 stays set while the channel is running. The data is in memory once it clears, and
    // only then is the memory control value changed back.
    spin_wait(ctx, 6, INT64_MAX, [channel](guest_context& c) { return (guest_read32(c, channel) & 0x01000000) == 0; });
    guest_write32(ctx, regs(ctx, cd_xfer_memory_control), 0x1325);
}

// cd_read_ready_handler's frame: the header words of a whole sector, read
// ahead of the data to check its position.
struct sector_header_frame : guest_record {
    static constexpr u32 record_size = 32;
    // Three words cover the 4-byte sector header and the 8-byte subheader that precede the data.
    // The position shares the first bytes, where the disc stores minute, second and sector.
    GUEST_ARRAY(u32, header, 16, 3);
    GUEST_SUBRECORD(cd_position, position, 16);
    using guest_record::guest_record;
};

// Two decimal digits in one byte: 0x59 gives 5 * 10 + 9 = 59, and bcd_byte turns 59 back into
// 0x59. Values must lie between 0 and 99.
u32 bcd_value(u32 b) { return (b >> 4) * 10 + (b & 15); }
u8 bcd_byte(s32 v) { return (u8)((v / 10) * 16 + v % 10); }
}  // namespace

// Starts reading count sectors at the position last sent to the drive and returns without waiting
// for them. Gives 1 when the read is running and 0 when it could not start. cd_read_sync follows
// the progress.
GUEST_FUNCTION(0x800af9d4, cd_read_start, (s32 count, u32 buffer, u32 mode) -> s32) {
    cd_read_request q = cd_request(ctx);
    charge(ctx, 30);
    // The pause after the previous read still holds the complete callback. It has to finish first,
    // or the lines below would save cd_read_pause_done as the caller's callback. Past the limit,
    // the callback is put back by a direct call.
    if (q.pause_pending()) {
        const s32 began = vblank_now(ctx);
        while (q.pause_pending() && (u32)(vblank_now(ctx) - began) < (u32)cd_pause_wait_limit) idle_until_event(ctx);
        if (q.pause_pending()) call<cd_read_pause_done>(ctx, 0, 0);
    }
    // Bit 0x20 makes the drive deliver whole sectors, headers included, even when the caller wants
    // only the data. The ready handler uses the extra header words to check the position.
    q.set_mode(mode | 0x20);
    // Chosen from the caller's mode, before 0x20 was added: 512 words are 2048 bytes of data, 585
    // are 2340 bytes with header, and 582 are 2328 bytes.
    q.set_sector_words((mode & 0x30) == 0 ? 512 : (mode & 0x30) == 0x20 ? 585 : 582);
    q.set_buffer(buffer);
    q.set_requested(count);
    // Saved for read_end and cd_read_pause_done to put back, then cleared so that the caller's
    // callbacks do not see the commands of the read.
    q.set_saved_complete(cd_complete_callback(ctx));
    q.set_saved_ready(cd_ready_callback(ctx));
    cd_complete_callback.set(ctx, 0);
    cd_ready_callback.set(ctx, 0);
    if (dma_callback_mode(ctx)) q.set_saved_dma(call<cd_dma_callback_set>(ctx, 0));
    // The time limit of the whole read counts from here. A restart does not renew it, except while
    // the lid is open.
    q.set_start_time(vblank_now(ctx));
    if (cd_drive_status(ctx) & cd_status_busy) call<cd_command_wait>(ctx, cd_cmd_pause, 0, 0);
    return call<cd_read_restart>(ctx, 0) > 0 ? 1 : 0;
}

// Begins the read from its first sector and returns the number of sectors to go, or -1 on failure.
// With again set, the drive is first paused and sent back to the last position. Sectors already
// read are fetched once more, since buffer and count are reset.
GUEST_FUNCTION(0x800af7ec, cd_read_restart, (u32 again) -> s32) {
    cd_read_request q = cd_request(ctx);
    charge(ctx, 30);
    cd_complete_callback.set(ctx, 0);
    cd_ready_callback.set(ctx, 0);
    if (dma_callback_mode(ctx)) call<cd_dma_callback_set>(ctx, 0);
    auto fail = [&] {
        q.set_remaining(-1);
        return -1;
    };
    // The status command refreshes the stored lid flag, so a later try can see that the lid was
    // closed. Moving the start time keeps the read from running out while the lid is open.
    if (cd_drive_status(ctx) & cd_status_lid_open) {
        if ((vblank_now(ctx) & 0x3f) == 0) call<debug_puts>(ctx, msg_cd_lid_open);
        call<cd_command_send>(ctx, cd_cmd_status, 0);
        q.set_start_time(vblank_now(ctx));
        return fail();
    }
    if (again) {
        call<debug_puts>(ctx, msg_cd_read_restart);
        call<cd_command_issue>(ctx, cd_cmd_pause, 0, 0);
        if (call<cd_command_issue>(ctx, cd_command_set_position, call<cd_last_position_get>(ctx), 0) == 0)
            return fail();
    }
    // Removes interrupts left from the earlier read, so that an old data-ready is not taken for
    // the first sector.
    call<cd_state_reset>(ctx);
    // The mode is sent only when it differs from the last one. A restart sends it regardless, in
    // case the drive has lost it.
    if ((q.mode() & 0xff) != call<cd_mode_get>(ctx) || again) {
        if (call<cd_command_issue>(ctx, cd_cmd_set_mode, q.mode_address(), 0) == 0) return fail();
    }
    q.set_expected_sector(call<cd_position_to_sector>(ctx, cd_last_position(ctx)));
    // Installed before the read command goes out, because the first sector is announced by
    // interrupt.
    cd_ready_callback.set(ctx, cd_read_ready_handler::address);
    if (dma_callback_mode(ctx)) call<cd_dma_callback_set>(ctx, cd_read_dma_routine);
    q.set_current(q.buffer());
    call<cd_command_send>(ctx, cd_cmd_read, 0);
    q.set_remaining(q.requested());
    q.set_last_sector_time(vblank_now(ctx));
    return q.remaining();
}

// Runs for each data-ready, data-end or error interrupt of a read. It takes one sector, or marks
// the read as failed with a negative count, and then decides between going on, restarting and
// ending. A ready interrupt after the last sector takes no data.
GUEST_FUNCTION(0x800af4a8, cd_read_ready_handler, (u32 state, u32 result) -> void) {
    cd_read_request q = cd_request(ctx);
    charge(ctx, 30);
    q.set_last_result(result);
    if (state == cd_state_ready && q.remaining() > 0) {
        const u32 words = (u32)q.sector_words();
        if (words == 512) {
            guest_frame_of<sector_header_frame> frame(ctx);
            const u32 header = frame->header_address();
            if (dma_callback_mode(ctx)) {
                // The DMA callback is lifted while the header is fetched, so that the end of this
                // short transfer is not taken for the end of a sector.
                call<cd_dma_callback_set>(ctx, 0);
                call<cd_get_sector_chopped>(ctx, header, 3);
                call<cd_dma_sync>(ctx, 0);
                call<cd_dma_callback_set>(ctx, cd_read_dma_routine);
            } else {
                call<cd_get_sector>(ctx, header, 3);
            }
            // The header shows which sector really arrived. On a mismatch the data is still
            // transferred, and -1 may become -2 below, but the count stays negative and the
            // restart goes back to the start of the buffer.
            if (call<cd_position_to_sector>(ctx, frame->position()) != q.expected_sector()) {
                call<debug_puts>(ctx, msg_cd_wrong_sector);
                q.set_remaining(-1);
            }
        }
        if (dma_callback_mode(ctx)) {
            call<cd_get_sector_chopped>(ctx, q.current(), words);
        } else {
            call<cd_get_sector>(ctx, q.current(), words);
            // Moves on by one sector in bytes: 512 words advance the address by 2048.
            q.set_current(q.current() + 4 * words);
            q.set_remaining(q.remaining() - 1);
            q.set_expected_sector(q.expected_sector() + 1);
        }
    } else if (state != cd_state_ready) {
        q.set_remaining(-1);
    }
    q.set_last_sector_time(vblank_now(ctx));
    // If the restart fails too, the count stays at -1 and cd_read_sync tries again on its next
    // look.
    if (q.remaining() < 0) call<cd_read_restart>(ctx, 1);
    // The limit covers the whole read with its restarts, so a disc that keeps failing ends here
    // with an error instead of restarting forever.
    bool late = vblank_now(ctx) > q.start_time() + cd_read_time_limit;
    if (late) q.set_remaining(-1);
    if (q.remaining() == 0 || late) read_end(ctx, result);
}

// The callback is put back before the flag is cleared, so code that waits for the flag finds the
// caller's callback in place. Both arguments are ignored, which lets cd_read_start call it
// directly with zeros.
GUEST_FUNCTION(0x800af474, cd_read_pause_done, (u32, u32) -> void) {
    charge(ctx, 6);
    cd_read_request q = cd_request(ctx);
    cd_complete_callback.set(ctx, q.saved_complete());
    q.set_pause_pending(0);
}

// Returns 0 when the read and its closing pause are done, the number of sectors still to come, or
// -1 when the time has run out. With no sectors left but the pause still running, a poll gives 1,
// so 0 means that the drive is free again.
GUEST_FUNCTION(0x800afb70, cd_read_sync, (u32 poll, u32 result) -> s32) {
    cd_read_request q = cd_request(ctx);
    s32 n;
    for (;;) {
        charge(ctx, 24);
        const s32 now = vblank_now(ctx);
        if (now > q.start_time() + cd_read_time_limit) {
            n = -1;
            // A read that only this wait sees run out ends here, as the ready
            // handler would end it, so the caller's callbacks come back.
            if (read_holds_callbacks(ctx)) {
                // A count of -1 makes read_end report 5 to the read-end callback.
                q.set_remaining(-1);
                read_end(ctx, q.last_result());
            }
        } else if (q.remaining() >= 0 && now <= q.last_sector_time() + cd_read_stall_limit) {
            n = q.remaining();
        } else {
            // Reached after a failed restart or when no sector has arrived within the stall limit.
            // Taking the full count for n keeps the loop waiting for the repeated read.
            call<cd_read_restart>(ctx, 1);
            n = q.requested();
        }
        if (poll) break;
        if (!(n > 0 || (n == 0 && q.pause_pending()))) break;
        idle_until_event(ctx);
    }
    // Asked with poll set, so it does not wait: it picks up the last ready result if there is one
    // and clears that state.
    call<cd_ready_sync>(ctx, 1, result);
    return (q.pause_pending() && n == 0) ? 1 : n;
}

// The words are in memory on return. The chopped variant below returns while the transfer is still
// running and needs cd_dma_sync before the data is used.
GUEST_FUNCTION(0x800ab388, cd_get_sector, (u32 destination, u32 words) -> u32) {
    charge(ctx, 4);
    call<cd_sector_dma>(ctx, destination, words);
    return 1;
}

GUEST_FUNCTION(0x800b5e50, cd_sector_dma, (u32 destination, u32 words) -> u32) {
    sector_dma(ctx, cd_transfer_registers, destination, words, false);
    return 0;
}

GUEST_FUNCTION(0x800b83a0, cd_get_sector_chopped, (u32 destination, u32 words) -> u32) {
    charge(ctx, 4);
    call<cd_sector_dma_chopped>(ctx, destination, words);
    return 1;
}

GUEST_FUNCTION(0x800b9348, cd_sector_dma_chopped, (u32 destination, u32 words) -> u32) {
    sector_dma(ctx, cd_chopped_transfer_registers, destination, words, true);
    return 0;
}

GUEST_FUNCTION(0x800b83c0, cd_dma_sync, (u32 poll) -> s32) {
    charge(ctx, 4);
    return call<cd_dma_wait>(ctx, poll);
}

// Returns 0 when the channel has stopped, 1 when polled while it is still running, and -1 on
// timeout.
GUEST_FUNCTION(0x800b54e0, cd_dma_wait, (u32 poll) -> s32) {
    charge(ctx, 10);
    const u32 channel = cd_dma_channel_control_word(ctx);
    return cd_wait(
        ctx, cd_name_dma_wait, poll != 0,
        [&](s32& r) {
            r = 0;
            return (guest_read32(ctx, channel) & 0x01000000) == 0;
        },
        1);
}

// Position 00:02:16, with its fields in BCD, gives (0 * 60 + 2) * 75 + 16 - 150 = 16. The 150 are
// the two seconds before sector 0.
GUEST_FUNCTION(0x800aff24, cd_position_to_sector, (cd_position p) -> s32) {
    charge(ctx, 24);
    s32 minute = (s32)bcd_value(p.minute()), second = (s32)bcd_value(p.second()), sector = (s32)bcd_value(p.sector());
    return (minute * 60 + second) * 75 + sector - 150;
}

// The reverse of cd_position_to_sector: sector 4350 gives n = 4500, so minute 1, second 60 - 60 =
// 0 and sector 0. Only these three fields are written, and p itself is returned.
GUEST_FUNCTION(0x800affa4, cd_sector_to_position, (s32 sector_number, cd_position p) -> cd_position) {
    charge(ctx, 40);
    const s32 n = sector_number + 150;
    const s32 minute = n / 4500, second = n / 75 - minute * 60, sector = n % 75;
    p.set_minute(bcd_byte(minute));
    p.set_second(bcd_byte(second));
    p.set_sector(bcd_byte(sector));
    return p;
}

// ---- File search ----

namespace {
// A little-endian word of the disc's records, unaligned, read a byte at a time.
u32 le32_at(guest_context& ctx, u32 a) {
    u32 word = 0;
    // The lowest address holds the lowest byte: 78 56 34 12 becomes 0x12345678.
    for (u32 k = 0; k < 4; ++k) word |= guest_read8(ctx, a + k) << (8 * k);
    return word;
}
// Longest identifier a path-cache entry and the search's name buffer hold.
constexpr u32 path_name_limit = 31;
// Longest identifier a directory-cache entry holds.
constexpr u32 file_name_limit = 15;

// cd_sectors_read's frame: the disc position of the first sector.
struct sectors_read_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(cd_position, position, 16);
    using guest_record::guest_record;
};

// cd_file_search's frame: the path component being looked up.
struct search_frame : guest_record {
    static constexpr u32 record_size = 16 + 32;
    // One byte more than the longest name, for the closing zero.
    GUEST_ARRAY(u8, name, 16, path_name_limit + 1);
    using guest_record::guest_record;
};
}  // namespace

// Reads whole sectors and waits for them, giving 1 on success. A start that fails is not checked
// here, because it leaves a count of -1, which cd_read_sync answers with restarts until the time
// limit.
GUEST_FUNCTION(0x800abce4, cd_sectors_read, (s32 count, u32 sector, u32 buffer) -> u32) {
    charge(ctx, 12);
    guest_frame_of<sectors_read_frame> frame(ctx);
    const cd_position position = frame->position();
    call<cd_sector_to_position>(ctx, sector, position);
    call<cd_command_issue>(ctx, cd_command_set_position, position, 0);
    call<cd_read_start>(ctx, count, buffer, cd_read_mode_data);
    return call<cd_read_sync>(ctx, 0, 0) == 0 ? 1 : 0;
}

// Twelve characters cover a full 8.3 name, so FILENAME.EXT matches a cached FILENAME.EXT;1. A
// shorter name still needs its version: GAME.DAT differs from GAME.DAT;1 at the ninth character.
GUEST_FUNCTION(0x800ab6c0, cd_file_name_match, (u32 cached, u32 wanted) -> u32) {
    charge(ctx, 6);
    return call<str_compare_n>(ctx, cached, wanted, 12) == 0 ? 1 : 0;
}

// Returns the directory's number in the path table, which counts from 1 and is therefore the index
// plus 1, or -1 when no entry fits. A parent of 0 marks the end of the filled entries.
GUEST_FUNCTION(0x800ab9a4, cd_directory_find, (u32 parent, u32 name) -> s32) {
    charge(ctx, 8);
    for (u32 i = 0; i < cd_path_cache.count; ++i) {
        charge(ctx, 10);
        cd_path_record e = cd_path_cache(ctx, i);
        if (e.parent() == 0) break;
        if (e.parent() == parent && call<str_compare>(ctx, e.name_address(), name) == 0) return (s32)(i + 1);
    }
    return -1;
}

GUEST_FUNCTION(0x800ab6e0, cd_volume_read, () -> u32) {
    charge(ctx, 20);
    const s32 debug = cd_debug_level(ctx);
    const u32 buffer = cd_sector_buffer;
    // Sector 16 is where ISO 9660 places the primary volume descriptor.
    if (call<cd_sectors_read>(ctx, 1, 16, buffer) == 0) {
        if (debug > 0) call<print_formatted>(ctx, msg_cd_volume_failed);
        return 0;
    }
    const iso_volume_descriptor volume(ctx, buffer);
    if (call<str_compare_n>(ctx, volume.identifier_address(), cd_standard_identifier, 5) != 0) {
        if (cd_debug_level(ctx) > 0) call<print_formatted>(ctx, msg_cd_not_iso);
        return 0;
    }
    // Taken out of the descriptor now, because the next read goes into the same buffer.
    const u32 table_sector = le32_at(ctx, volume.path_table_sector_address());
    if (call<cd_sectors_read>(ctx, 1, table_sector, buffer) == 0) {
        if (cd_debug_level(ctx) > 0) call<print_formatted>(ctx, fmt_cd_path_table_failed, table_sector);
        return 0;
    }
    if (cd_debug_level(ctx) > 1) call<print_formatted>(ctx, msg_cd_path_table);
    u32 i = 0;
    for (u32 off = 0; i < cd_path_cache.count;) {
        charge(ctx, 30);
        const iso_path_table_entry record(ctx, buffer + off);
        const u32 length = record.name_length();
        if (length == 0) break;
        cd_path_record e = cd_path_cache(ctx, i);
        e.set_number(i + 1);
        e.set_parent(record.parent());
        e.set_extent(le32_at(ctx, record.extent_address()));
        // A longer name is cut to 31 characters, which leaves room for the closing zero.
        const u32 kept = length < path_name_limit ? length : path_name_limit;
        copy_bytes(ctx, e.name_address(), record.name_address(), kept);
        e.set_name(kept, 0);
        if (cd_debug_level(ctx) > 1)
            call<print_formatted>(ctx, fmt_cd_path_entry, e.extent(), e.number(), e.parent(), e.name_address());
        ++i;
        // An entry is 8 bytes plus its name, padded to an even length: a name of 5 gives 8 + 5 + 1
        // = 14. Only one sector of the table was read, so the walk stops at 2048.
        off += 8 + length + (length & 1);
        if (off >= 2048) break;
    }
    // Marks the end for cd_directory_find. A completely filled cache has no mark and is bounded by
    // its size.
    if (i < cd_path_cache.count) cd_path_cache(ctx, i).set_parent(0);
    // Directory numbers start at 1, so 0 matches none and the next search reloads its directory
    // from the new disc.
    cd_cached_directory.set(ctx, 0);
    if (cd_debug_level(ctx) > 1) call<print_formatted>(ctx, fmt_cd_path_count, i);
    return 1;
}

// Takes a directory number counting from 1 and reads the first sector of that directory. When it
// is already cached, the drive is not touched. If the read fails, no entry has changed and the old
// number still fits the cache.
GUEST_FUNCTION(0x800aba48, cd_directory_load, (u32 d) -> u32) {
    charge(ctx, 12);
    if (d == cd_cached_directory(ctx)) return 1;
    const u32 buffer = cd_sector_buffer;
    if (call<cd_sectors_read>(ctx, 1, cd_path_cache(ctx, d - 1).extent(), buffer) == 0) {
        if (cd_debug_level(ctx) > 0) call<print_formatted>(ctx, msg_cd_directory_read_failed);
        return 0;
    }
    if (cd_debug_level(ctx) > 1) call<print_formatted>(ctx, msg_cd_directory);
    u32 i = 0;
    for (u32 off = 0; i < cd_directory_cache.count;) {
        charge(ctx, 30);
        const iso_directory_entry record(ctx, buffer + off);
        const u32 length = record.length();
        if (length == 0) break;
        cd_file_record e = cd_directory_cache(ctx, i);
        call<cd_sector_to_position>(ctx, le32_at(ctx, record.extent_address()), e.position_address());
        e.set_size(le32_at(ctx, record.size_address()));
        // On an ISO 9660 disc the first two records are the directory itself and its parent, named
        // by the single bytes 0 and 1. The first would look like an empty name, which ends the
        // cache in cd_file_search, so fixed texts are stored for both.
        if (i == 0) {
            copy_bytes(ctx, e.name_address(), cd_self_name, 2);
        } else if (i == 1) {
            copy_bytes(ctx, e.name_address(), cd_parent_name, 3);
        } else {
            const u32 id_length = record.name_length();
            const u32 kept = id_length < file_name_limit ? id_length : file_name_limit;
            copy_bytes(ctx, e.name_address(), record.name_address(), kept);
            e.set_name(kept, 0);
        }
        if (cd_debug_level(ctx) > 1)
            call<print_formatted>(ctx, fmt_cd_directory_entry, e.position(0), e.position(1), e.position(2), e.size(),
                                  e.name_address());
        ++i;
        off += length;
        if (off >= 2048) break;
    }
    cd_cached_directory.set(ctx, d);
    // An empty name marks the end for cd_file_search when the cache is not full.
    if (i < cd_directory_cache.count) cd_directory_cache(ctx, i).set_name(0, 0);
    if (cd_debug_level(ctx) > 1) call<print_formatted>(ctx, fmt_cd_directory_count, i);
    return 1;
}

// Returns the address of the matching cache entry and copies the entry to out, or gives 0 when the
// path is not found. The copy is the one to keep, since loading another directory overwrites the
// cache.
GUEST_FUNCTION(0x800ab3e8, cd_file_search, (cd_file_record out, u32 path) -> u32) {
    charge(ctx, 20);
    // The lid count is stored only after the volume was read, so a failed read is tried again at
    // the next search.
    if (cd_path_cache_lid_count(ctx) != cd_lid_open_count(ctx)) {
        if (call<cd_volume_read>(ctx) == 0) return 0;
        cd_path_cache_lid_count.set(ctx, cd_lid_open_count(ctx));
    }
    // The path is a text walked character by character.
    if (guest_read8(ctx, path) != '\\') return 0;
    guest_frame_of<search_frame> frame(ctx);
    const u32 name = frame->name_address();
    // The walk starts in directory 1, the root. For \DIR\FILE.DAT;1 the first backslash looks up
    // an empty name, which matches the root's own entry and gives 1. The second looks up DIR below
    // it, and FILE.DAT;1 stays in the frame as the file name.
    s32 d = 1, k = 0;
    u32 length = 0;
    bool overlong = false;
    for (u32 p = path;; ++p) {
        charge(ctx, 8);
        const u32 ch = guest_read8(ctx, p);
        if (ch == 0) {
            frame->set_name(length, 0);
            break;
        }
        if (ch != '\\') {
            if (length < path_name_limit)
                frame->set_name(length++, (u8)ch);
            else
                overlong = true;
            continue;
        }
        frame->set_name(length, 0);
        // A folder name longer than any cached identifier names no folder.
        d = overlong ? -1 : (s32)call<cd_directory_find>(ctx, (u32)d, name);
        length = 0;
        overlong = false;
        if (d == -1) {
            // Emptying the name sends a missing folder to the same exit below as a path without a
            // file name.
            frame->set_name(0, 0);
            break;
        }
        // Counts backslashes, the leading one included, so a path fails as soon as it reaches the
        // limit.
        if (++k == cd_search_depth_limit) break;
    }
    if (k == cd_search_depth_limit) {
        if (cd_debug_level(ctx) > 0) call<print_formatted>(ctx, fmt_cd_path_too_deep, path, k);
        return 0;
    }
    if (frame->name(0) == 0) {
        if (cd_debug_level(ctx) > 0) call<print_formatted>(ctx, fmt_cd_no_file_name, path);
        return 0;
    }
    if (call<cd_directory_load>(ctx, (u32)d) == 0) {
        if (cd_debug_level(ctx) > 0) call<print_formatted>(ctx, msg_cd_directory_failed);
        return 0;
    }
    if (cd_debug_level(ctx) > 1) call<print_formatted>(ctx, fmt_cd_searching, name);
    for (u32 i = 0; i < cd_directory_cache.count; ++i) {
        charge(ctx, 10);
        cd_file_record e = cd_directory_cache(ctx, i);
        // The first empty name ends the filled part of the cache; entries behind it may belong to
        // a directory loaded earlier.
        if (e.name(0) == 0) break;
        if (call<cd_file_name_match>(ctx, e.name_address(), name) == 1) {
            if (cd_debug_level(ctx) > 1) call<print_formatted>(ctx, fmt_cd_found, name);
            copy_bytes(ctx, out.at, e.at, cd_file_record::record_size);
            return e.at;
        }
    }
    if (cd_debug_level(ctx) > 0) call<print_formatted>(ctx, fmt_cd_not_found, name);
    return 0;
}
