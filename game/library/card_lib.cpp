/*
 * Talks to the memory card through firmware calls whose answers arrive as events. Eight handlers,
 * four to a group, each raise one flag word; the waits poll those words, turn them into an event
 * index and clear them. The sector routines build on this: clear the events, send the request,
 * wait on group B, try again. Formatting and file creation prepare directory entries in a copy in
 * memory, move them through the one shared sector frame, and end by having the firmware load the
 * directory again. The events must be open before anything here waits.
 */
#include "game/library/card_lib.h"

#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/clib.h"
#include "game/library/pad_lib.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_wait.h"
#include "runtime/core/log.h"

namespace {
constexpr int wait_pass_cost = 20;
// A card answers every request while the firmware call runs; a wait that sees
// no event for this many passes (about a second of guest time) takes it as a
// time-out instead of spinning for ever.
constexpr s64 event_wait_limit = 1000000;
constexpr s32 sector_attempts = 8;

// Weights the group's four flags 1, 2, 4 and 8, in the order I/O end, error, time-out, new card.
// Group 0 uses flags 0 to 3, group 1 flags 4 to 7.
u32 group_bits(guest_context& ctx, u32 group) {
    u32 base = 4 * group;
    return (u32)(card_event_flags(ctx, base) + 2 * card_event_flags(ctx, base + 1) +
                 4 * card_event_flags(ctx, base + 2) + 8 * card_event_flags(ctx, base + 3));
}

// Waits for a flag of `group`, acknowledges the other group's events, clears
// this group's flags and returns the event index.
u32 event_wait(guest_context& ctx, u32 group) {
    charge(ctx, 10);
    s64 used = spin_wait(ctx, wait_pass_cost, event_wait_limit,
                         [group](guest_context& c) { return group_bits(c, group) != 0; });
    u32 bits = group_bits(ctx, group);
    // The flags are read once more after the wait, so an event that came in at the very end still
    // counts. Bit value 4 is the time-out flag, which the shift below turns into event index 2.
    if (used >= event_wait_limit && bits == 0) {
        log_printf("memcard: no answer from the card, taken as a time-out\n");
        bits = 4;
    }
    u32 other = (group ^ 1) * 4;
    for (u32 k = 0; k < 4; ++k) call<fw_event_test>(ctx, (u32)card_event_handles(ctx, other + k));
    // Cleared so that the next wait on this group does not take the same answer twice. The other
    // group's flag words stay as they are.
    for (u32 k = 0; k < 4; ++k) card_event_flags.set(ctx, 4 * group + k, 0);
    // The shift maps the single bits 1, 2, 4 and 8 to 0, 1, 2 and 4, the card_event values. Two
    // flags at once can give an index outside them: error and time-out, 2 + 4, give 3.
    return bits >> 1;
}

s32 handler_body(guest_context& ctx, u32 row) {
    charge(ctx, 4);
    card_event_flags.set(ctx, row, 1);
    return 0;
}

// One 128-byte sector between the frame buffer and the card, tried up to
// eight times; 0 or the last event index.
u32 sector_transfer(guest_context& ctx, u32 port, u32 sector, bool write) {
    for (s32 attempt = 0;; ++attempt) {
        charge(ctx, 12);
        // Flags left from an earlier request would otherwise be taken for the answer to this one.
        call<card_events_clear>(ctx);
        if (write)
            call<fw_card_sector_write>(ctx, port, sector, card_frame.address);
        else
            call<fw_card_sector_read>(ctx, port, sector, card_frame.address);
        u32 r = call<card_event_wait_b>(ctx);
        if (r == 0) return 0;
        // A new card refuses work until it is acknowledged. The acknowledgement has its own
        // group-B answer, which is waited for here so that it does not mix with the next
        // attempt's. The round still uses up one attempt.
        if (r == card_event::new_card) {
            call<card_events_clear>(ctx);
            call<card_new_card_ack>(ctx, port);
            call<card_event_wait_b>(ctx);
        }
        if (attempt == sector_attempts - 1) return r;
    }
}

// The card's directory loaded again by the firmware, up to eight times.
u32 directory_reload(guest_context& ctx, u32 port) {
    call<card_events_clear>(ctx);
    call<fw_card_load>(ctx, port);
    u32 r = call<card_event_wait_a>(ctx);
    for (s32 count = 1; r != 0; ++count) {
        charge(ctx, 12);
        call<card_events_clear>(ctx);
        call<card_new_card_ack>(ctx, port);
        call<card_event_wait_b>(ctx);
        // Tested after the acknowledgement: the first load and seven repeats make eight, and after
        // the eighth failure the card is acknowledged once more before giving up.
        if (count > 7) return r;
        call<card_events_clear>(ctx);
        call<fw_card_load>(ctx, port);
        r = call<card_event_wait_a>(ctx);
    }
    return 0;
}

void frame_clear(guest_context& ctx) { call<mem_zero>(ctx, card_frame.address, card_sector_size); }

// The last byte of a sector is the XOR of the 127 before it. A header with only M (0x4d) and C
// (0x43) set gets 0x0e. It must run after the last change to the frame.
void frame_seal(guest_context& ctx) {
    u8 x = 0;
    for (u32 i = 0; i < card_sector_size - 1; ++i) x ^= card_frame(ctx, i);
    card_frame.set(ctx, card_sector_size - 1, x);
    charge(ctx, 2 * card_sector_size);
}

void frame_take_entry(guest_context& ctx, const card_block_entry& e) {
    // The entry goes into the frame byte for byte, as it stands.
    for (u32 i = 0; i < card_block_entry::record_size; ++i) card_frame.set(ctx, i, guest_read8(ctx, e.at + i));
}

// The first entry of the firmware's device table named like the saved device
// (its address, 0 for none).
u32 device_entry(guest_context& ctx) {
    u32 table = firmware_device_table(ctx);
    u32 count = firmware_device_table_size(ctx) / firmware_device_entry::record_size;
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 10);
        const firmware_device_entry entry = table_entry<firmware_device_entry>(ctx, table, i);
        u32 name = entry.name();
        // Entries with a zero name pointer are passed over, so str_compare gets no null string
        // from the table.
        if (name != 0 && call<str_compare>(ctx, name, card_device_name.address) == 0) return entry.at;
    }
    return 0;
}
}  // namespace

// ------------------------------------------------------------- card events

GUEST_FUNCTION(0x800b6170, card_events_open, () -> void) {
    charge(ctx, 20);
    u32 were_enabled = call<interrupts_disable>(ctx);
    for (u32 k = 0; k < 8; ++k) {
        u32 event_class = k < 4 ? card_event_class_a : card_event_class_b;
        // The handlers are found by arithmetic, so they must stay 20 bytes apart and in flag
        // order. For k = 5 the address is 0x800b60d0 + 100 = 0x800b6134, the group-B error
        // handler, paired with class B and spec 1.
        u32 handler = card_event_io_end_a::address + card_event_handler_stride * k;  // handler k at + 20 * k
        card_event_handles.set(ctx, k, (s32)call<OpenEvent>(ctx, event_class, card_event_specs[k & 3],
                                                            card_event_mode_call, handler));
    }
    for (u32 k = 0; k < 8; ++k) call<fw_event_enable>(ctx, (u32)card_event_handles(ctx, k));
    call<card_events_clear>(ctx);
    // Interrupts come back on only if they were on at entry, so the routine can be called with
    // them already off.
    if (were_enabled == 1) call<interrupts_enable>(ctx);
}

GUEST_FUNCTION(0x800b634c, card_events_close, () -> void) {
    charge(ctx, 12);
    u32 were_enabled = call<interrupts_disable>(ctx);
    for (u32 k = 0; k < 8; ++k) call<fw_event_close>(ctx, (u32)card_event_handles(ctx, k));
    if (were_enabled == 1) call<interrupts_enable>(ctx);
}

GUEST_FUNCTION(0x800b6400, card_events_clear, () -> void) {
    charge(ctx, 12);
    // The events are tested first, which takes back any that are pending, and the flag words are
    // wiped after that.
    for (u32 k = 0; k < 8; ++k) call<fw_event_test>(ctx, (u32)card_event_handles(ctx, k));
    for (u32 k = 0; k < 8; ++k) card_event_flags.set(ctx, k, 0);
}

// Only looks: the flags stay set, so a caller can poll with this and fetch the index with the
// matching wait once it is nonzero.
GUEST_FUNCTION(0x800b66b8, card_event_pending_a, () -> u32) {
    charge(ctx, 12);
    return group_bits(ctx, 0);
}

GUEST_FUNCTION(0x800b66f4, card_event_pending_b, () -> u32) {
    charge(ctx, 12);
    return group_bits(ctx, 1);
}

GUEST_FUNCTION(0x800b6508, card_event_wait_a, () -> u32) { return event_wait(ctx, 0); }
GUEST_FUNCTION(0x800b65e0, card_event_wait_b, () -> u32) { return event_wait(ctx, 1); }

GUEST_FUNCTION(0x800b60d0, card_event_io_end_a, () -> s32) { return handler_body(ctx, 0); }
GUEST_FUNCTION(0x800b60e4, card_event_error_a, () -> s32) { return handler_body(ctx, 1); }
GUEST_FUNCTION(0x800b60f8, card_event_timeout_a, () -> s32) { return handler_body(ctx, 2); }
GUEST_FUNCTION(0x800b610c, card_event_new_card_a, () -> s32) { return handler_body(ctx, 3); }
GUEST_FUNCTION(0x800b6120, card_event_io_end_b, () -> s32) { return handler_body(ctx, 4); }
GUEST_FUNCTION(0x800b6134, card_event_error_b, () -> s32) { return handler_body(ctx, 5); }
GUEST_FUNCTION(0x800b6148, card_event_timeout_b, () -> s32) { return handler_body(ctx, 6); }
GUEST_FUNCTION(0x800b615c, card_event_new_card_b, () -> s32) { return handler_body(ctx, 7); }

GUEST_FUNCTION(0x800b6740, card_new_card_ack, (u32 port) -> void) {
    charge(ctx, 8);
    call<fw_card_accept_new>(ctx, port);
    // The write to sector 63 carries no buffer. Its end is reported in group B, and the caller has
    // to wait for that before the next request.
    call<fw_card_sector_write>(ctx, port, 63, 0);
}

// ------------------------------------------------------ directory routines

GUEST_FUNCTION(0x800b6a90, card_directory_format, (u32 port) -> u32) {
    charge(ctx, 20);
    for (u32 i = 0; i < card_directory_entries; ++i) {
        card_block_entry e = card_directory_copy(ctx, i);
        frame_clear(ctx);
        call<mem_zero>(ctx, e.at, card_block_entry::record_size);
        e.set_state(card_block_state::free_block);
        e.set_size(0);
        e.set_next(card_block_state::no_next);
        frame_take_entry(ctx, e);
        frame_seal(ctx);
        // Sector 0 is the header, so entry i lives in sector i + 1. A failure returns here with
        // the header not yet written.
        if (u32 r = sector_transfer(ctx, port, i + 1, true)) return r;
    }
    // The 20 broken-sector entries go to sectors 16 to 35. All ones in the first word means that
    // no sector is listed.
    for (u32 i = 0; i < card_broken_sectors.count; ++i) {
        card_broken_sectors.set(ctx, i, 0xffffffff);
        frame_clear(ctx);
        for (u32 b = 0; b < 4; ++b) card_frame.set(ctx, b, 0xff);
        frame_seal(ctx);
        if (u32 r = sector_transfer(ctx, port, 16 + i, true)) return r;
    }
    // The header goes last: a card is formatted only once it is written.
    frame_clear(ctx);
    card_frame.set(ctx, 0, 'M');
    card_frame.set(ctx, 1, 'C');
    frame_seal(ctx);
    if (u32 r = sector_transfer(ctx, port, 0, true)) return r;
    // The firmware keeps its own view of the directory, which the raw writes did not touch.
    return directory_reload(ctx, port);
}

GUEST_FUNCTION(0x800b6e60, card_directory_create, (u32 port, u32 name, s32 blocks) -> s32) {
    charge(ctx, 30);
    // A file needs at least one block; fewer would leave an entry without an end.
    if (blocks < 1) return -1;
    frame_clear(ctx);
    if (u32 r = sector_transfer(ctx, port, 0, false)) return (s32)r;
    if (card_frame(ctx, 0) != 'M' || card_frame(ctx, 1) != 'C') return -2;
    for (u32 s = 1; s <= card_directory_entries; ++s) {
        card_usage_marks.set(ctx, s - 1, 0);
        frame_clear(ctx);
        if (u32 r = sector_transfer(ctx, port, s, false)) return (s32)r;
        card_block_entry e = card_directory_copy(ctx, s - 1);
        // The sector read is the entry, byte for byte.
        for (u32 b = 0; b < card_block_entry::record_size; ++b) guest_write8(ctx, e.at + b, card_frame(ctx, b));
    }
    // Blocks that no file reaches become free; a chain is followed at most
    // fifteen steps, so a looping chain of a damaged card ends too.
    for (u32 i = 0; i < card_directory_entries; ++i) {
        if (card_directory_copy(ctx, i).state() != card_block_state::first) continue;
        card_usage_marks.set(ctx, i, 1);
        u32 cur = i;
        for (u32 step = 0; step < card_directory_entries; ++step) {
            charge(ctx, 10);
            u32 n = card_directory_copy(ctx, cur).next();
            // An index above 14 names no entry and ends the chain. For a file in entries 2 and 5,
            // entry 2 is marked first, then 5, whose missing successor ends the walk.
            if (n > 14) break;
            card_usage_marks.set(ctx, n, 1);
            if (card_directory_copy(ctx, n).next() == card_block_state::no_next) break;
            cur = n;
        }
    }
    // Changes only the copy in memory; such an entry reaches the card only if the new file takes
    // it.
    for (u32 i = 0; i < card_directory_entries; ++i)
        if (card_usage_marks(ctx, i) == 0) card_directory_copy(ctx, i).set_state(card_block_state::free_block);
    for (u32 i = 0; i < card_directory_entries; ++i) {
        card_block_entry e = card_directory_copy(ctx, i);
        if (e.state() != card_block_state::first) continue;
        if (call<str_compare>(ctx, e.name_address(), name) == 0) {
            call<print_formatted>(ctx, msg_card_file_exists, e.name_address(), name);
            return -3;
        }
    }
    s32 free_count = 0;
    for (u32 i = 0; i < card_directory_entries; ++i) {
        // From here on the marks mean something else: 1 is an entry that the new file takes and
        // that has to be written.
        card_usage_marks.set(ctx, i, 0);
        if (card_directory_copy(ctx, i).is_free()) ++free_count;
    }
    // Tested before the first write, so a refusal leaves the card as it was.
    if (free_count < blocks) return -1;
    s32 taken = 0;
    u32 prev = 0;
    // Links free entries in index order. Three blocks with 1, 4 and 6 free give 1 as first with
    // size 24576 and next 4, 4 as middle with next 6, and 6 as last with no next.
    for (u32 i = 0; i < card_directory_entries; ++i) {
        charge(ctx, 16);
        card_block_entry e = card_directory_copy(ctx, i);
        if (!e.is_free()) continue;
        ++taken;
        if (taken == 1) {
            e.set_state(card_block_state::first);
            e.set_size((u32)blocks << 13);
            call<str_copy_n>(ctx, e.name_address(), name, card_block_entry::name_size);
        } else {
            card_directory_copy(ctx, prev).set_next((u16)i);
            e.set_state(card_block_state::middle);
        }
        card_usage_marks.set(ctx, i, 1);
        if (taken >= blocks) {
            e.set_next(card_block_state::no_next);
            // A file of one block keeps the state first, which also marks it as the start of a
            // chain.
            if (taken > 1) e.set_state(card_block_state::last);
            break;
        }
        prev = i;
    }
    // Written from the highest index down, so the first entry, which makes the file visible, goes
    // last. If an earlier write fails, the blocks already written belong to no file, and the next
    // create frees them again.
    for (u32 i = card_directory_entries; i-- > 0;) {
        if (card_usage_marks(ctx, i) == 0) continue;
        frame_clear(ctx);
        frame_take_entry(ctx, card_directory_copy(ctx, i));
        frame_seal(ctx);
        if (u32 r = sector_transfer(ctx, port, i + 1, true)) return (s32)r;
    }
    return (s32)directory_reload(ctx, port);
}

GUEST_FUNCTION(0x800b67e0, card_first_file, (u32 path, u32 entry_buffer) -> u32) {
    charge(ctx, 20);
    // The device part of the path: its letters, cut so that the name and its
    // terminator fit the name buffer.
    u32 n = 0;
    for (; n < card_device_name.count - 1; ++n) {
        s8 c = (s8)guest_read8(ctx, path + n);  // a string
        // Stops at digits, the colon and the NUL, which all lie below 59, and at bytes from 0x80
        // up, which are negative as signed characters. A path starting with ab00: gives the device
        // name ab.
        if (c < 59) break;
        card_device_name.set(ctx, n, (u8)c);
    }
    card_device_name.set(ctx, n, 0);
    u32 entry = device_entry(ctx);
    if (entry == 0) return 0;
    // The routine is saved before the hook takes its place in the device entry; the hook needs it
    // to restore the entry and to pass the call on.
    card_saved_device_routine.set(ctx, firmware_device_entry(ctx, entry).first_file());
    firmware_device_entry(ctx, device_entry(ctx)).set_first_file(card_first_file_hook::address);
    return call<fw_first_file>(ctx, path, entry_buffer);
}

GUEST_FUNCTION(0x800b697c, card_first_file_hook, (u32 request, u32 second, u32 third) -> u32) {
    charge(ctx, 16);
    // The firmware's own request block: only its first word is looked at.
    if (guest_read32(ctx, request) == 0) guest_write32(ctx, request, 1);
    // The entry is restored before the call, so the hook serves one search and later ones go
    // straight to the device's routine.
    if (u32 entry = device_entry(ctx)) firmware_device_entry(ctx, entry).set_first_file(card_saved_device_routine(ctx));
    return call_address(ctx, card_saved_device_routine(ctx), request, second, third);
}

// Copies like strncpy: once the source ends, the rest is filled with zeros, and a source of n or
// more characters gets no terminator. The string abc with n = 5 gives a, b, c, 0, 0. Nothing is
// written when n is 0 or less.
GUEST_FUNCTION(0x800b9298, str_copy_n, (u32 to, u32 from, s32 n) -> u32) {
    charge(ctx, 6);
    if (to == 0 || from == 0) return 0;
    bool ended = false;
    for (s32 i = 0; i < n; ++i) {  // strings, byte by byte
        u8 c = ended ? 0 : (u8)guest_read8(ctx, from + (u32)i);
        guest_write8(ctx, to + (u32)i, c);
        if (c == 0) ended = true;
    }
    charge(ctx, 4 * (n > 0 ? n : 0));
    return to;
}
