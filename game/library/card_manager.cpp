/*
 * Runs memory card work in the background, one step per vertical blank. A start routine fills the
 * shared state and pushes a step function on a small stack; card_vblank_step then calls the top
 * function until the stack is empty, publishes the operation and its result, and calls the game's
 * callback. Steps push other steps, such as the card check, and read the outcome from the shared
 * result. card_op_sync waits for the end or polls for it. Listing, creating, formatting and
 * deleting run directly in the caller instead, and are refused while a background operation is
 * under way.
 */
#include "game/library/card_manager.h"

#include "game/library/format.h"
#include "game/library/vblank.h"
#include "game/library/card_lib.h"
#include "game/library/clib.h"
#include "game/library/pad_lib.h"
#include "game/records/card_device_prefix.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_wait.h"
#include "runtime/core/log.h"

namespace {
constexpr int sync_pass_cost = 6;
constexpr u32 vblank_slot_card = 7;
// A seek or a transfer request the firmware does not accept is tried this
// often within one step before the step counts it as a failed transfer.
constexpr int request_attempts = 4;

card_manager_state state(guest_context& ctx) { return card_manager(ctx); }

// Characters of a guest string (plain bytes), counted up to `limit`.
u32 string_length(guest_context& ctx, u32 s, u32 limit) {
    // Stops at the limit, so a string without a terminator counts as exactly that long and cannot
    // send the loop further through memory.
    u32 n = 0;
    while (n < limit && guest_read8(ctx, s + n) != 0) ++n;
    return n;
}

// True when the prefix already in `path` and `name` fit a path buffer with
// the closing NUL.
bool path_fits(guest_context& ctx, u32 path, u32 name) {
    u32 room = card_manager_state::path_size;
    // Strictly less, which leaves one byte for the NUL. Each length is capped at the room, so
    // either string alone can make the test fail.
    return string_length(ctx, path, room) + string_length(ctx, name, room) < room;
}

void prefix_from(guest_context& ctx, u32 template_address, s32 port, u32 buffer) {
    // Character strings: the template's six bytes with the port's two digits.
    const card_device_prefix from(ctx, template_address), to(ctx, buffer);
    for (u32 i = 0; i < card_prefix_size; ++i) to.set_text(i, from.text(i));
    // The digits are those of the port in base 16: port 1 gives 01 and port 16 gives 10. Both have
    // to be 0 to 9 to come out as digits.
    to.set_port_high_digit((u8)('0' + port / 16));
    to.set_port_low_digit((u8)('0' + port % 16));
}

// A firmware call made after clearing the card events.
template <class F>
void request(guest_context& ctx, u32 port) {
    // The order matters: a flag raised before the request would otherwise pass for its answer, and
    // clearing after it could lose the real one.
    call<card_events_clear>(ctx);
    call<F>(ctx, port);
}

// Group waits of a step: false (call again next vertical blank) while no
// flag is set, else the event index in `index`.
bool wait_a(guest_context& ctx, u32& index) {
    // The steps run inside the vertical-blank callback and must not block there. Once a flag is
    // seen, card_event_wait_a finds it set and only collects and clears it.
    if (call<card_event_pending_a>(ctx) == 0) return false;
    index = call<card_event_wait_a>(ctx);
    return true;
}
bool wait_b(guest_context& ctx, u32& index) {
    if (call<card_event_pending_b>(ctx) == 0) return false;
    index = call<card_event_wait_b>(ctx);
    return true;
}

// Only fills in the state. Callers push the step function after this, because the next vertical
// blank may start running it as soon as it is on the stack.
void begin_operation(guest_context& ctx, s32 operation, s32 port) {
    card_manager_state s = state(ctx);
    s.set_operation(operation);
    s.set_result(0);
    s.set_done(0);
    s.set_port(port);
}

// The directory's status word, in the frame of card_file_delete.
struct delete_frame : guest_record {
    static constexpr u32 record_size = 16 + card_manager_state::path_size + 8;
    GUEST_ARRAY(u8, path, 16, card_manager_state::path_size);
    GUEST_FIELD(s32, status, 16 + card_manager_state::path_size);
    using guest_record::guest_record;
};

// card_file_list's frame: the path, the entry the firmware fills in and the
// result of a directory reload.
struct list_frame : guest_record {
    static constexpr u32 record_size = 16 + card_manager_state::path_size + card_dir_entry::record_size + 8;
    GUEST_ARRAY(u8, path, 16, card_manager_state::path_size);
    GUEST_SUBRECORD(card_dir_entry, entry, 16 + card_manager_state::path_size);
    GUEST_FIELD(s32, status, 16 + card_manager_state::path_size + card_dir_entry::record_size);
    using guest_record::guest_record;
};

// A directory load run to completion with the game's callback parked; its
// result code lands in the status word of the caller's frame.
s32 reload_directory(guest_context& ctx, s32 port, const delete_frame& frame) {
    // Parked so that the game is not told of an operation it did not start. The resume comes after
    // the sync, when the outcome has already been published.
    call<card_callback_suspend>(ctx);
    call<card_load_dir_start>(ctx, port);
    call<card_op_sync>(ctx, 0, 0, frame.status_address());
    call<card_callback_resume>(ctx);
    return frame.status();
}

// The open step of a read or a write.
u32 open_step(guest_context& ctx, const card_step_record& rec, u32 data_step) {
    // Step 0 puts the card check on top of the stack, and this function is not called again until
    // the check has been popped. Step 10 then reads the check's result, opens the file and pushes
    // the data step in the same way; step 20 closes the file afterwards.
    card_manager_state s = state(ctx);
    charge(ctx, 14);
    switch (rec.step()) {
    case 0:
        call<card_step_push>(ctx, card_check_step::address);
        rec.set_step(10);
        break;
    case 10: {
        // Any nonzero result ends the operation here, a new card included, and becomes the result
        // of the read or write.
        if (s.result() != 0) return 1;  // the check failed
        s32 handle = (s32)call<fw_file_open>(ctx, s.path_address(), card_file_mode_async);
        s.set_file_handle(handle);
        if (handle < 0) {
            s.set_result(card_result::no_file);
            return 1;
        }
        rec.set_step(20);
        call<card_step_push>(ctx, data_step);
        break;
    }
    case 11:
        rec.set_step(20);
        call<card_step_push>(ctx, data_step);
        break;
    case 20:
        call<fw_file_close>(ctx, s.file_handle());
        // The handle goes back to -1, which file_start needs to see before it accepts another
        // file. The result set by the data step is left alone and becomes the operation's result.
        s.set_file_handle(-1);
        return 1;
    default:
        break;
    }
    return 0;
}

// A failed transfer: tried again from the seek up to four transfers in all.
// Returns the step function's answer.
u32 transfer_failed(guest_context& ctx, card_step_record rec, const guest_variable<s32>& counter, u32 index) {
    card_manager_state s = state(ctx);
    counter.set(ctx, counter(ctx) + 1);
    // The first three failures go back to the seek in step 10. The fourth ends the transfer,
    // unless the event is a new card: then the card is acknowledged, and step 32 leads back to
    // step 0, which sets the count to 0 again.
    if (counter(ctx) < 4) {
        rec.set_step(10);
        return 0;
    }
    if (index == card_event::new_card) {
        request<card_new_card_ack>(ctx, (u32)s.port());
        rec.set_step(32);
        return 0;
    }
    s.set_result((s32)call<card_event_result>(ctx, index));
    return 1;
}

// The data step of a read or a write.
template <class Transfer>
u32 data_step(guest_context& ctx, const card_step_record& rec, const guest_variable<s32>& counter) {
    // Step 0 has the card checked again, step 10 seeks and sends the request, step 30 collects the
    // answer, and step 32 waits for a new card's acknowledgement before starting over.
    card_manager_state s = state(ctx);
    charge(ctx, 16);
    u32 index = 0;
    switch (rec.step()) {
    case 0:
        counter.set(ctx, 0);
        call<card_step_push>(ctx, card_check_step::address);
        rec.set_step(10);
        break;
    case 10: {
        if (s.result() != 0) return 1;
        // Seek and transfer requests are tried a few times; a closed file's
        // -1 is an error at once, never a reason to keep trying.
        bool placed = false;
        for (int i = 0; i < request_attempts && !placed; ++i) {
            s32 at = call<fw_file_seek>(ctx, s.file_handle(), s.file_offset(), 0);
            if (at == -1) break;
            // The seek counts only when the position it returns is the wanted one; any other
            // answer is tried again.
            placed = at == s.file_offset();
        }
        bool accepted = false;
        if (placed) {
            // Cleared once before the request loop, so that the flag step 30 finds belongs to this
            // transfer.
            call<card_events_clear>(ctx);
            for (int i = 0; i < request_attempts && !accepted; ++i) {
                s32 r = (s32)call<Transfer>(ctx, s.file_handle(), s.file_buffer(), s.file_length());
                if (r == -1) break;
                accepted = r == 0;
            }
        }
        if (!accepted) {
            // A request that was never accepted raises no event, so it is counted here as if the
            // card had answered with an error.
            return transfer_failed(ctx, rec, counter, card_event::error);
        }
        rec.set_step(30);
        break;
    }
    case 30: {
        if (!wait_a(ctx, index)) return 0;
        if (index != card_event::io_end) {
            return transfer_failed(ctx, rec, counter, index);
        }
        // Done only when the whole length moved: the position must have
        // reached the end of the range.
        s32 at = call<fw_file_seek>(ctx, s.file_handle(), 0, 1);
        if (at != s.file_offset() + s.file_length()) {
            log_printf("memcard: short transfer (%d bytes of %d)\n", at - s.file_offset(), s.file_length());
            s.set_result(card_result::error);
        } else {
            s.set_result(card_result::ok);
        }
        return 1;
    }
    case 32:
        if (!wait_b(ctx, index)) return 0;
        rec.set_step(0);  // a fresh check, then the transfer again
        break;
    default:
        break;
    }
    return 0;
}

// Start of a read or write: refusals print a message of the executable.
u32 file_start(guest_context& ctx, s32 operation, u32 open_step_function, s32 port, u32 name, u32 buffer, s32 offset,
               s32 length) {
    card_manager_state s = state(ctx);
    charge(ctx, 24);
    // The first refusal that applies is the one printed. Offsets and lengths must be multiples of
    // 128, the sector size: a length of 256 passes, while 200 leaves 0x48 in the low seven bits
    // and is refused.
    u32 refusal = 0;
    if (s.operation() > 0)
        refusal = msg_card_file_busy;
    else if (s.file_handle() >= 0)
        refusal = msg_card_file_open;
    else if (length & 0x7f)
        refusal = msg_card_length;
    else if (offset & 0x7f)
        refusal = msg_card_offset;
    if (refusal) {
        call<print_formatted>(ctx, refusal, name, buffer, (u32)offset);
        return 0;
    }
    call<card_path_prefix>(ctx, port, s.path_address());
    // Tested before begin_operation, so a name that is too long leaves no operation marked as
    // running.
    if (!path_fits(ctx, s.path_address(), name)) {
        log_printf("memcard: file name too long for a card path\n");
        return 0;
    }
    call<str_append>(ctx, s.path_address(), name);
    begin_operation(ctx, operation, port);
    s.set_file_offset(offset);
    s.set_file_buffer(buffer);
    s.set_file_length(length);
    // Pushed last, when path, offset, buffer and length are all in place. The return of 1 only
    // means that the operation has started.
    call<card_step_push>(ctx, open_step_function);
    return 1;
}

// Shared start for the check and the directory load, which need only a port. Returns 0 with a
// message while another operation is running, 1 once the step function is on the stack.
u32 dir_start(guest_context& ctx, s32 operation, u32 step_function, s32 port) {
    card_manager_state s = state(ctx);
    charge(ctx, 12);
    if (s.operation() > 0) {
        call<print_formatted>(ctx, msg_card_busy, (u32)port);
        return 0;
    }
    begin_operation(ctx, operation, port);
    call<card_step_push>(ctx, step_function);
    return 1;
}
}  // namespace

// ----------------------------------------------------------------- manager

GUEST_FUNCTION(0x800ac4c8, card_manager_init, () -> void) {
    card_manager_state s = state(ctx);
    charge(ctx, 24);
    s.set_port_seen(0);
    s.set_callback(0);
    call<card_step_reset>(ctx);
    s.set_operation(0);
    s.set_result(0);
    s.set_done(0);
    s.set_frames_since_check(1, 0);
    // -1 stands for no open file; file_start refuses any handle of 0 or more.
    s.set_file_handle(-1);
    // Set for both slots, so the first new-card event after the start is reported to the game and
    // not acknowledged silently.
    s.set_report_new(1, 1);
    s.set_report_new(0, 1);
    s.set_frames_since_check(0, 0);
    call<card_events_open>(ctx);
    // Comes last, because from then on card_vblank_step runs and relies on the reset stack and the
    // open events.
    call<vblank_callback_set>(ctx, vblank_slot_card, card_vblank_step::address);
}

GUEST_FUNCTION(0x800ac538, card_manager_shutdown, () -> void) {
    charge(ctx, 10);
    // The wait must come while the callback is still installed, since the callback is what brings
    // the operation to its end. It has no time limit.
    spin_wait(ctx, sync_pass_cost, INT64_MAX, [](guest_context& c) { return state(c).operation() == 0; });
    call<vblank_callback_set>(ctx, vblank_slot_card, 0);
    call<card_events_close>(ctx);
}

GUEST_FUNCTION(0x800ac578, card_check_start, (s32 port) -> u32) {
    return dir_start(ctx, card_operation::check, card_check_step::address, port);
}
GUEST_FUNCTION(0x800ac8fc, card_load_dir_start, (s32 port) -> u32) {
    return dir_start(ctx, card_operation::load_dir, card_load_dir_step::address, port);
}
GUEST_FUNCTION(0x800ad0d8, card_file_read_start, (s32 port, u32 name, u32 buffer, s32 offset, s32 length) -> u32) {
    return file_start(ctx, card_operation::read, card_read_open_step::address, port, name, buffer, offset, length);
}
GUEST_FUNCTION(0x800ad2f8, card_file_write_start, (s32 port, u32 name, u32 buffer, s32 offset, s32 length) -> u32) {
    return file_start(ctx, card_operation::write, card_write_open_step::address, port, name, buffer, offset, length);
}

GUEST_FUNCTION(0x800ada68, card_vblank_step, () -> void) {
    card_manager_state s = state(ctx);
    charge(ctx, 12);
    // At most one step function runs per vertical blank. The second test tells whether that call
    // emptied the stack, so the outcome is published once, at the blank in which the operation
    // ends.
    if (call<card_step_idle>(ctx) == 0) {
        call<card_step_run>(ctx);
        if (call<card_step_idle>(ctx) == 1) {
            // The operation's last step function was popped: publish its outcome.
            s.set_done(1);
            card_last_operation.set(ctx, s.operation());
            card_last_result.set(ctx, s.result());
            u32 callback = s.callback();
            // Cleared before the callback is called, so that the callback may start the next
            // operation itself. Its arguments come from the copies made above. An operation
            // started there sets done back to 0.
            s.set_operation(0);
            s.set_result(0);
            if (callback) call_address(ctx, callback, (u32)card_last_operation(ctx), (u32)card_last_result(ctx));
        }
    }
    // Counted at every vertical blank, idle or not. The check uses the count to tell how long ago
    // the slot was last looked at.
    s.set_frames_since_check(0, s.frames_since_check(0) + 1);
    s.set_frames_since_check(1, s.frames_since_check(1) + 1);
}

// Returns -1 when nothing runs and no result is waiting, 1 when an operation has ended and 0 while
// one is still running. Mode 0 waits for the end; other modes only look. Either output address may
// be 0.
GUEST_FUNCTION(0x800ad788, card_op_sync, (u32 mode, u32 operation_out, u32 result_out) -> s32) {
    card_manager_state s = state(ctx);
    charge(ctx, 12);
    if (s.operation() == 0 && s.done() == 0) return -1;
    // The outputs are the caller's plain words.
    if (mode == 0) spin_wait(ctx, sync_pass_cost, INT64_MAX, [](guest_context& c) { return state(c).done() != 0; });
    if (s.done() != 0) {
        if (result_out) guest_write32(ctx, result_out, (u32)card_last_result(ctx));
        if (operation_out) guest_write32(ctx, operation_out, (u32)card_last_operation(ctx));
        // The result is handed out once: a second call without a new operation returns -1.
        s.set_done(0);
        return 1;
    }
    if (result_out) guest_write32(ctx, result_out, (u32)s.result());
    if (operation_out) guest_write32(ctx, operation_out, (u32)s.operation());
    return 0;
}

GUEST_FUNCTION(0x800ad774, card_callback_set, (u32 callback) -> u32) {
    charge(ctx, 4);
    const u32 previous = state(ctx).callback();
    state(ctx).set_callback(callback);
    return previous;
}

// There is one place for the saved callback. A second suspend before the resume would save the 0
// set by the first, and the game's callback would be lost.
GUEST_FUNCTION(0x800ac46c, card_callback_suspend, () -> u32) {
    charge(ctx, 6);
    u32 old = call<card_callback_set>(ctx, 0);
    state(ctx).set_saved_callback(old);
    return old;
}

GUEST_FUNCTION(0x800ac494, card_callback_resume, () -> u32) {
    charge(ctx, 6);
    return call<card_callback_set>(ctx, state(ctx).saved_callback());
}

GUEST_FUNCTION(0x800ac4bc, card_state_address, () -> card_manager_state) {
    charge(ctx, 2);
    return card_manager(ctx);
}

GUEST_FUNCTION(0x800ada14, card_event_result, (u32 index) -> s32) {
    charge(ctx, 10);
    switch (index) {
    case card_event::io_end: return card_result::ok;
    case card_event::error: return card_result::error;
    case card_event::timeout: return card_result::no_card;
    case card_event::new_card: return card_result::new_card;
    // Indexes with no result of their own stay recognisable: 3, from an error and a time-out
    // together, becomes 0x8003.
    default: return (s32)(index | 0x8000);
    }
}

GUEST_FUNCTION(0x800adb14, card_path_prefix, (s32 port, u32 buffer) -> void) {
    charge(ctx, 14);
    prefix_from(ctx, card_path_template, port, buffer);
}

GUEST_FUNCTION(0x800b5fc0, card_step_reset, () -> void) {
    charge(ctx, 3);
    // -1 is the empty stack; level 0 is the first function pushed.
    card_step_depth.set(ctx, -1);
}

GUEST_FUNCTION(0x800b5fd0, card_step_push, (u32 function) -> void) {
    charge(ctx, 16);
    s32 level = card_step_depth(ctx) + 1;
    // A push on a full stack prints a message and is dropped, leaving the stack as it was.
    if (level >= card_step_levels) {
        call<print_formatted>(ctx, msg_card_stack_full);
        return;
    }
    // The new level becomes visible to the vertical-blank step only once its
    // record and function are in place: the depth is written last.
    card_step_record rec = card_step_records(ctx, (u32)level);
    for (u32 i = 1; i < 4; ++i) rec.set_words(i, 0);
    rec.set_step(0);
    card_step_functions.set(ctx, (u32)level, function);
    card_step_depth.set(ctx, level);
}

GUEST_FUNCTION(0x800b604c, card_step_run, () -> void) {
    charge(ctx, 10);
    s32 depth = card_step_depth(ctx);
    if (depth < 0) return;
    // The function gets the address of its own record, where it keeps its step number from one
    // vertical blank to the next.
    u32 r = call_address(ctx, card_step_functions(ctx, (u32)depth), card_step_records(ctx, (u32)depth).at);
    // Nonzero means finished and pops one level. The depth is read again because the function may
    // have pushed another; a function that pushes must therefore return 0, or its new step would
    // be the one removed.
    if (r != 0) card_step_depth.set(ctx, card_step_depth(ctx) - 1);
}

GUEST_FUNCTION(0x800b60b8, card_step_idle, () -> u32) {
    charge(ctx, 3);
    // The sign bit of the depth: -1 gives 1 for empty, and 0 or more gives 0.
    return (u32)card_step_depth(ctx) >> 31;
}

// ------------------------------------------------------------ step functions

GUEST_FUNCTION(0x800ac5e0, card_check_step, (card_step_record rec) -> u32) {
    card_manager_state s = state(ctx);
    // Two slots keep their own frame count and report flag, and the mask holds the index to 0 or
    // 1.
    u32 slot = s.slot() & 1, port = (u32)s.port();
    charge(ctx, 16);
    u32 index = 0;
    switch (rec.step()) {
    case 0:
        card_check_retries.set(ctx, 0);
        card_check_event.set(ctx, 0);
        rec.set_step(10);
        // Saved before the count is set to 0, because the new-card case below needs the time since
        // the previous check. Retries go back to step 10, not step 0, and so keep this value and
        // the retry count.
        card_check_frames.set(ctx, (u32)s.frames_since_check(slot));
        s.set_frames_since_check(slot, 0);
        [[fallthrough]];
    case 10:
        request<fw_card_info>(ctx, port);
        rec.set_step(rec.step() + 1);
        return 0;
    case 11:
        break;
    case 21:
        if (!wait_b(ctx, index)) return 0;
        rec.set_step(0);  // the check starts over
        return 0;
    default:
        call<print_formatted>(ctx, msg_card_check_bad_step);
        return 0;
    }
    if (!wait_a(ctx, index)) return 0;
    card_check_event.set(ctx, (s32)index);
    // Copied before the cases below change the flag, so that the decision rests on its value from
    // before this answer.
    card_check_report_new.set(ctx, s.report_new(slot));
    switch (index) {
    case card_event::error:
        card_check_retries.set(ctx, card_check_retries(ctx) + 1);
        // Sixteen errors are tried again; the seventeenth is reported.
        if (card_check_retries(ctx) <= 16) {
            rec.set_step(10);
            return 0;
        }
        s.set_result((s32)call<card_event_result>(ctx, card_event::error));
        s.set_report_new(slot, 0);
        break;
    case card_event::io_end:
        // A card answering on a port not seen since start counts as new.
        if ((s.port_seen() & s.port_bit()) == 0) card_check_event.set(ctx, card_event::new_card);
        s.set_report_new(slot, 0);
        s.set_result((s32)call<card_event_result>(ctx, (u32)card_check_event(ctx)));
        break;
    case card_event::timeout:
        card_check_retries.set(ctx, card_check_retries(ctx) + 1);
        // The count is shared with the error case. Two time-outs are tried again and the third is
        // reported as no card, but after two errors the first time-out already is.
        if (card_check_retries(ctx) < 3) {
            rec.set_step(10);
            return 0;
        }
        // With no card present, the next one found has to be reported, however soon it appears.
        s.set_report_new(slot, 1);
        s.set_result((s32)call<card_event_result>(ctx, card_event::timeout));
        break;
    case card_event::new_card:
        // Reported when the slot is waiting for a new card or when 128 or more vertical blanks
        // have passed since its last check.
        if (card_check_report_new(ctx) != 0 || card_check_frames(ctx) >= 128) {
            s.set_report_new(slot, 1);
            s.set_result((s32)call<card_event_result>(ctx, card_event::new_card));
            break;
        }
        // Shortly after a good check: the same card, acknowledged silently.
        request<card_new_card_ack>(ctx, port);
        // Step 21 waits for the acknowledgement's answer in group B and then begins the check
        // again from step 0.
        rec.set_step(21);
        return 0;
    default:
        s.set_result((s32)call<card_event_result>(ctx, index));
        s.set_report_new(slot, 0);
        break;
    }
    return 1;
}

namespace {
// Blocks of the directory load, named by the addresses its jump table holds.
constexpr u32 load_start = 0x800ac9a4, load_check = 0x800ac9dc, load_checked = 0x800ac9f0,
              load_acked = 0x800aca68, load_request = 0x800aca88, load_answer = 0x800acaac,
              load_info_answer = 0x800acbac, load_idle = 0x800acbf4;
}  // namespace

GUEST_FUNCTION(0x800ac964, card_load_dir_step, (card_step_record rec) -> u32) {
    card_manager_state s = state(ctx);
    u32 port = (u32)s.port();
    charge(ctx, 16);
    u32 step = (u32)rec.step();
    // A step outside the table does nothing and returns 0, so the function stays on the stack.
    if (step >= card_load_dir_table.count) return 0;
    // The step number is turned into a block address by a table in guest memory. The steps set
    // here are 1, 10, 21, 30, 50 and the one after 30; that table decides which block each of them
    // runs.
    u32 block = card_load_dir_table(ctx, step);
    u32 index = 0;
    switch (block) {
    case load_start:
        // Cleared only at the start. A return to step 1 after a time-out keeps the error count and
        // the new-card mark.
        card_dir_errors.set(ctx, 0);
        card_dir_new_card.set(ctx, 0);
        card_dir_event.set(ctx, 0);
        rec.set_step(rec.step() + 1);
        [[fallthrough]];
    case load_check:
        call<card_step_push>(ctx, card_check_step::address);
        rec.set_step(10);
        return 0;
    case load_checked: {
        s32 r = s.result();
        if (r == card_result::ok) {
            rec.set_step(30);
            return 0;
        }
        if (r == card_result::new_card) {
            // Remembered to the end of the load: the check's result is overwritten later, and the
            // final result must still say new card instead of ok.
            card_dir_new_card.set(ctx, 1);
            s.set_port_seen(s.port_seen() | s.port_bit());
            request<card_new_card_ack>(ctx, port);
            rec.set_step(21);
            return 0;
        }
        return 1;  // no card or errors: the operation ends with the check's result
    }
    case load_acked:
        if (!wait_b(ctx, index)) return 0;
        rec.set_step(30);
        [[fallthrough]];
    case load_request:
        request<fw_card_load>(ctx, port);
        rec.set_step(rec.step() + 1);
        return 0;
    case load_answer:
        if (!wait_a(ctx, index)) return 0;
        card_dir_event.set(ctx, (s32)index);
        switch (index) {
        case card_event::error:
            card_dir_errors.set(ctx, card_dir_errors(ctx) + 1);
            // As in the check, sixteen errors ask for the load again and the seventeenth ends it.
            if (card_dir_errors(ctx) <= 16) {
                rec.set_step(30);
                return 0;
            }
            s.set_result((s32)call<card_event_result>(ctx, card_event::error));
            return 1;
        case card_event::io_end:
            s.set_result(card_dir_new_card(ctx) ? card_result::new_card : card_result::ok);
            return 1;
        case card_event::timeout:
            // Back to the check, which finds out whether a card is there at all; if not, its
            // result ends the operation.
            rec.set_step(1);
            return 0;
        case card_event::new_card:
            // A card that reports itself as new during the load is asked for its state. If that
            // ends well, the result is changed; any other answer goes back to the check.
            request<fw_card_info>(ctx, port);
            rec.set_step(50);
            return 0;
        default:
            s.set_result((s32)call<card_event_result>(ctx, index));
            return 1;
        }
    case load_info_answer:
        if (!wait_a(ctx, index)) return 0;
        card_dir_event.set(ctx, (s32)index);
        if (index == card_event::io_end) {
            s.set_result(card_result::changed);
            return 1;
        }
        rec.set_step(1);
        return 0;
    case load_idle:
        return 0;
    default:
        // A table entry outside the blocks is a jump into the executable's code.
        ctx.pc = block;
        call_guest_at_pc(ctx);
        return 0;
    }
}

GUEST_FUNCTION(0x800ad1f0, card_read_open_step, (card_step_record rec) -> u32) {
    // Reading and writing share open_step and data_step. They differ in the data step pushed, the
    // firmware call made and the retry counter used.
    return open_step(ctx, rec, card_read_data_step::address);
}
GUEST_FUNCTION(0x800ad410, card_write_open_step, (card_step_record rec) -> u32) {
    return open_step(ctx, rec, card_write_data_step::address);
}
GUEST_FUNCTION(0x800accc4, card_read_data_step, (card_step_record rec) -> u32) {
    return data_step<fw_file_read>(ctx, rec, card_read_retries);
}
GUEST_FUNCTION(0x800acf2c, card_write_data_step, (card_step_record rec) -> u32) {
    return data_step<fw_file_write>(ctx, rec, card_write_retries);
}

// ------------------------------------------------------------ file services

GUEST_FUNCTION(0x800ad518, card_file_list,
               (s32 port, u32 pattern, u32 entries, u32 count_out, s32 first, s32 maximum) -> s32) {
    card_manager_state s = state(ctx);
    charge(ctx, 30);
    if (s.operation() != 0) {
        call<print_formatted>(ctx, msg_card_file_busy);
        return card_result::busy;
    }
    guest_frame_of<list_frame> f(ctx);
    const u32 path = f->path_address();
    const card_dir_entry entry_buffer = f->entry();
    call<card_path_prefix>(ctx, port, path);
    // Ends the prefix, because path_fits and str_append both look for the NUL.
    f->set_path(card_prefix_size, 0);
    if (!path_fits(ctx, path, pattern)) {
        // No card file has a name that long: nothing matches.
        if (count_out) guest_write32(ctx, count_out, 0);  // the caller's plain word
        return 0;
    }
    call<str_append>(ctx, path, pattern);
    s.set_port_seen(s.port_seen() | (1u << (port & 31)));
    s32 count = 0, retries = 0;
    // Entries before first are walked but not stored. With first 2 and maximum 3 the indexes run
    // from 0 to 4, and entries 2, 3 and 4 land in places 0, 1 and 2.
    for (s32 index = 0; index < first + maximum; ++index) {
        charge(ctx, 20);
        u32 entry;
        if (index == 0) {
            call<card_events_clear>(ctx);
            entry = call<card_first_file>(ctx, path, entry_buffer);
            while (entry == 0) {
                s32 status = call<card_event_result>(ctx, call<card_event_wait_b>(ctx));
                // No entry together with a normal end means that the card answered and nothing
                // matches, so the count stays 0.
                if (status == 0) goto listed;  // no matching file
                // The first three bad answers only repeat the search. The fourth loads the
                // directory and returns that result, without writing the count.
                if (++retries == 4) {
                    // The card does not answer as it should: load its directory.
                    s.set_saved_callback(call<card_callback_set>(ctx, 0));
                    if (s.operation() > 0) {
                        call<print_formatted>(ctx, msg_card_busy, (u32)port);
                    } else {
                        begin_operation(ctx, card_operation::load_dir, port);
                        call<card_step_push>(ctx, card_load_dir_step::address);
                    }
                    call<card_op_sync>(ctx, 0, 0, f->status_address());
                    call<card_callback_set>(ctx, s.saved_callback());
                    return f->status();
                }
                call<card_events_clear>(ctx);
                entry = call<card_first_file>(ctx, path, entry_buffer);
            }
        } else {
            entry = call<fw_next_file>(ctx, entry_buffer);
            if (entry == 0) break;
        }
        // With entries 0 nothing is stored and nothing is counted either.
        if (index >= first && entries != 0) {
            const card_dir_entry out = table_entry<card_dir_entry>(ctx, entries, (u32)count);
            // The entry as the firmware wrote it, byte for byte.
            for (u32 i = 0; i < card_dir_entry::record_size; ++i)
                guest_write8(ctx, out.at + i, guest_read8(ctx, entry_buffer.at + i));
            ++count;
        }
    }
listed:
    if (count_out) guest_write32(ctx, count_out, (u32)count);
    return 0;
}

GUEST_FUNCTION(0x800ad8a4, card_file_create, (s32 port, u32 name, s32 blocks) -> s32) {
    card_manager_state s = state(ctx);
    charge(ctx, 16);
    if (s.operation() != 0) {
        call<print_formatted>(ctx, msg_card_file_busy);
        return card_result::busy;
    }
    // Marks the port as seen, so that a later check does not call its card new. The mask keeps the
    // shift within the 32 bits of the word.
    s.set_port_seen(s.port_seen() | (1u << (port & 31)));
    s32 code = call<card_directory_create>(ctx, (u32)port, name, blocks);
    // The negative codes come from the directory routine itself, the positive ones are event
    // indexes. Index 4, a new card, is reported as a plain error, while the others go through
    // card_event_result: 2 becomes no card.
    switch (code) {
    case 0: return card_result::ok;
    case -1: return card_result::no_room;
    case -2: return card_result::changed;
    case -3: return card_result::exists;
    case 4: return card_result::error;
    default: return call<card_event_result>(ctx, (u32)code);
    }
}

GUEST_FUNCTION(0x800ad9a0, card_format, (u32 port) -> s32) {
    charge(ctx, 12);
    if (state(ctx).operation() != 0) {
        call<print_formatted>(ctx, msg_card_file_busy);
        return card_result::busy;
    }
    u32 code = call<card_directory_format>(ctx, port);
    if (code == 0) return card_result::ok;
    // The same exception as in card_file_create: a new card that outlasts the retries counts as an
    // error.
    if (code == 4) return card_result::error;
    return call<card_event_result>(ctx, code);
}

GUEST_FUNCTION(0x800adc30, card_file_delete, (s32 port, u32 name) -> s32) {
    charge(ctx, 30);
    card_manager_state s = call<card_state_address>(ctx);
    if (s.operation() != 0) {
        call<print_formatted>(ctx, msg_card_delete_busy, name);
        return card_result::busy;
    }
    guest_frame_of<delete_frame> frame(ctx);
    const delete_frame& f = frame.slots;
    const u32 path = f.path_address();
    f.set_status(0);
    prefix_from(ctx, card_delete_path_template, port, path);
    f.set_path(card_prefix_size, 0);
    if (!path_fits(ctx, path, name)) return card_result::no_file;  // no card file has a name that long
    call<str_append>(ctx, path, name);
    s.set_port_seen(s.port_seen() | (1u << (port & 31)));
    s32 handle = -1;
    // Opened only to learn whether the file is there, with up to four tries. The handle is closed
    // again before the erase.
    for (int i = 0; i < 4 && handle < 0; ++i) handle = call<fw_file_open>(ctx, path, 1);
    if (handle < 0) {
        s32 status = reload_directory(ctx, port, f);
        // The card is fine but the file is not there.
        return (status == card_result::ok || status == card_result::new_card) ? card_result::no_file : status;
    }
    call<fw_file_close>(ctx, handle);
    s32 erase_errors = 0, reloads = 0;
    for (;;) {
        charge(ctx, 20);
        call<card_events_clear>(ctx);
        if (call<fw_file_erase>(ctx, path) == 1) return card_result::ok;
        u32 index = call<card_event_wait_b>(ctx);
        if (index == card_event::error) {
            for (int i = 0; i < 2; ++i) {
                call<card_events_clear>(ctx);
                call<fw_card_info>(ctx, (u32)port);
                f.set_status((s32)call<card_event_wait_b>(ctx));
            }
            ++reloads;
            reload_directory(ctx, port, f);
            // Only errors in a row count here: any other answer sets reloads back to 0. The fourth
            // one gives up, after its directory reload.
            if (reloads == 4) return card_result::error;
            continue;
        }
        reloads = 0;
        if (index == card_event::io_end) {
            // The erase was answered but failed: success only when a fresh
            // look at the card shows the file gone.
            s32 status = reload_directory(ctx, port, f);
            if (status == card_result::changed) return card_result::changed;
            if (status == card_result::ok || status == card_result::new_card) {
                s32 again = call<fw_file_open>(ctx, path, 1);
                // The file can no longer be opened on a card that is otherwise fine, so the erase
                // did its work.
                if (again < 0) return card_result::ok;
                call<fw_file_close>(ctx, again);
            }
            return card_result::no_file;
        }
        if (index == card_event::new_card) {
            erase_errors = 0;
            request<card_new_card_ack>(ctx, (u32)port);
            // Waits for the acknowledgement's own answer, so that it is not taken for the answer
            // to the next erase.
            call<card_event_wait_b>(ctx);
            continue;
        }
        // What is left is mainly the time-out. Three of them repeat the erase and the fourth is
        // returned, as no card. Errors in between do not reset this count; a new card does.
        if (++erase_errors < 4) continue;
        return call<card_event_result>(ctx, index);
    }
}
