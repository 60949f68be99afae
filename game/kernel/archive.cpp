/*
 * Brings entries of one disc file into the heap, checks and unpacks them, and passes them to a
 * handler chosen by type. archive_open comes first, since it finds the sector that entry positions
 * count from and empties the handler table. archive_load then does the whole read and blocks,
 * while archive_load_start only gets a read going and leaves the polling to its caller;
 * archive_entry_process and archive_entry_release follow. Failed reads are signalled through
 * read_state and counted by archive_read_failed, which halts with a picture once the retries are
 * used up.
 */
#include "game/kernel/archive.h"

#include "game/kernel/heap.h"
#include "game/kernel/pp20.h"
#include "game/library/vblank.h"
#include "game/library/cd_lib.h"
#include "game/library/clib.h"
#include "game/library/gpu_lib.h"
#include "game/records/cd_file_record.h"
#include "game/records/cd_position.h"
#include "game/records/display_env.h"
#include "game/records/draw_env.h"
#include "game/records/error_picture.h"
#include "game/records/vram_rect.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
archive_entry entry_of(guest_context& ctx, u32 index) { return table_entry<archive_entry>(ctx, archive_table(ctx), index); }

// Sectors hold 2048 bytes: 1 and 2048 both give 2048, 2049 gives 4096, and 0 stays 0.
u32 round_to_sector(u32 n) { return (n + 2047) & ~2047u; }

u32 handler_of(guest_context& ctx, u32 type) { return archive_handlers(ctx, type).handler(); }

// Space the error screen reserves for the graphics library's environments.
constexpr u32 draw_env_space = 128;
constexpr u32 display_env_space = 64;

// Walks the records of a container's data (ended by a word -1), calling
// `visit(record)` until it returns non-zero; returns that value or 0.
template <class F>
u32 container_walk(guest_context& ctx, u32 data, F visit) {
    // An empty container begins with the end marker, which must not be visited as a record; the
    // loop itself tests for the marker only after a visit.
    if (archive_record(ctx, data).entry_index() == archive_record::end_marker) return 0;
    for (archive_record r(ctx, data);; r = archive_record(ctx, r.following())) {
        charge(ctx, 16);
        if (u32 result = visit(r)) return result;
        if (archive_record(ctx, r.following()).entry_index() == archive_record::end_marker) return 0;
    }
}

// archive_open's frame: the directory record the disc library fills in.
struct open_frame : guest_record {
    static constexpr u32 record_size = 16 + cd_file_record::record_size;
    GUEST_SUBRECORD(cd_file_record, found, 16);
    using guest_record::guest_record;
};

// archive_read_start's frame: the read position the disc library fills in.
struct read_start_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(cd_position, position, 16);
    using guest_record::guest_record;
};

// archive_read_failed's frame: the screen rectangle and the graphics
// library's drawing and display environments.
struct failed_frame : guest_record {
    static constexpr u32 record_size = 24 + vram_rect::record_size + draw_env_space + display_env_space;
    GUEST_SUBRECORD(vram_rect, rect, 24);
    GUEST_SUBRECORD(draw_env, draw, 24 + vram_rect::record_size);
    GUEST_SUBRECORD(display_env, display, 24 + vram_rect::record_size + draw_env_space);
    using guest_record::guest_record;
};
}  // namespace

// Handlers registered before this call are lost, so archive_type_handler_set belongs after it. The
// search for the file repeats until it succeeds, and each miss goes through archive_read_failed
// like a bad read.
GUEST_FUNCTION(0x8009cc84, archive_open, (u32 name, u32 table, u32, u32 extra) -> void) {
    guest_frame_of<open_frame> frame(ctx);
    const cd_file_record record = frame->found();
    charge(ctx, 20);
    drive_busy.set(ctx, 0);
    // Entry i holds the bits of i in reverse order: 1 gives 0x80, and 6 (00000110) gives 0x60
    // (01100000).
    for (u32 i = 0; i < bit_reversal_table.count; ++i) {
        u8 r = 0;
        for (u32 b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        bit_reversal_table.set(ctx, i, r);
        charge(ctx, 30);
    }
    archive_table.set(ctx, table);
    archive_open_extra.set(ctx, extra);
    for (u32 t = 0; t < archive_handlers.count; ++t) {
        archive_handlers(ctx, t).set_set(0);
        archive_handlers(ctx, t).set_handler(0);
    }
    // The path is a plain character buffer.
    for (u32 i = 0; i < archive_path_prefix.count; ++i) guest_write8(ctx, archive_path + i, archive_path_prefix(ctx, i));
    call<str_append>(ctx, archive_path, name);
    call<str_append>(ctx, archive_path, archive_path_suffix);
    call<archive_failures_reset>(ctx);
    while (call<cd_file_search>(ctx, record.at, archive_path) == 0) call<archive_read_failed>(ctx);
    archive_first_sector.set(ctx, call<cd_position_to_sector>(ctx, record.position_address()));
    // The counter is shared with the reads, so misses from the search are wiped here.
    call<archive_failures_reset>(ctx);
}

// A second call for the same type replaces the handler, and a handler of 0 counts as none when
// entries are processed.
GUEST_FUNCTION(0x8009cdb0, archive_type_handler_set, (u32 type, u32 handler) -> void) {
    charge(ctx, 6);
    archive_type_handler slot = archive_handlers(ctx, type);
    slot.set_set(1);
    slot.set_handler(handler);
}

// One block serves both forms of a compressed entry: the packed data is read to its start, and
// archive_entry_process unpacks to 4 * margin_words bytes further on.
GUEST_FUNCTION(0x8009cf14, archive_entry_alloc, (u32 index) -> void) {
    archive_entry e = entry_of(ctx, index);
    charge(ctx, 20);
    u32 size;
    if (e.compressed()) {
        u32 u = e.unpacked_size(), k = 4 * e.margin_words();
        u32 a = round_to_sector(u) + k, b = round_to_sector(u + k);
        // Both sizes hold the unpacked data plus the margin, so the smaller will do. With u = 5000
        // and k = 8, a is 6152 and b is 6144; with u = 6144 and k = 8, a is 6152 and b is 8192.
        size = a < b ? a : b;
    } else {
        size = round_to_sector(e.size());
    }
    e.set_load_address(call<heap_alloc>(ctx, size, archive_heap_tag));
}

// Needs the block from archive_entry_alloc. It returns nothing: read_state is 0 when the read has
// started and 1 when the drive refused either command.
GUEST_FUNCTION(0x8009cfd0, archive_read_start, (u32 index) -> void) {
    archive_entry e = entry_of(ctx, index);
    guest_frame_of<read_start_frame> frame(ctx);
    const cd_position position = frame->position();
    charge(ctx, 20);
    read_state.set(ctx, 0);
    // Must be planted before the read starts, so that arriving data replaces it; archive_load_poll
    // looks for it afterwards.
    guest_write32(ctx, e.load_address(), read_guard_word);  // the first word of the raw data block
    call<cd_sector_to_position>(ctx, archive_first_sector(ctx) + e.sector(), position);
    if (call<cd_command_wait>(ctx, cd_command_set_position, position, 0) == 0) {
        read_state.set(ctx, 1);
        return;
    }
    // The count is in whole sectors, 2049 bytes making 2, so the read can run past the entry's
    // size; the allocation is rounded up for the same reason.
    if (call<cd_read_start>(ctx, (e.size() + 2047) >> 11, e.load_address(), cd_read_mode_data) == 0)
        read_state.set(ctx, 1);
}

// Returns a positive value while the read is running, 0 when the data is in, and -1 on failure. A
// failure also sets read_state to 1, which is what archive_load tests once its polling loop ends.
// drive_busy is cleared only on success, so it stays set across retries.
GUEST_FUNCTION(0x8009d06c, archive_load_poll, (u32 index) -> s32) {
    archive_entry e = entry_of(ctx, index);
    charge(ctx, 14);
    s32 r = (s32)call<cd_read_sync>(ctx, 1, drive_status_byte.address);
    // Either status bit means failure, even if the call itself reported progress, so this test
    // comes before r is returned.
    if ((drive_status_byte(ctx) & 0x05) || r == -1) {
        read_state.set(ctx, 1);
        return -1;
    }
    if (r > 0) return r;
    // A read that left the guard word in place never arrived.
    if (guest_read32(ctx, e.load_address()) == read_guard_word) {
        read_state.set(ctx, 1);
        return -1;
    }
    drive_busy.set(ctx, 0);
    return 0;
}

// The block is allocated once, ahead of the loop, and every retry reads into it again. The failure
// count also starts afresh here and then covers both the reads and the checksum.
GUEST_FUNCTION(0x8009cdd4, archive_load, (u32 index) -> void) {
    charge(ctx, 16);
    drive_busy.set(ctx, drive_busy_reading);
    call<archive_entry_alloc>(ctx, index);
    call<archive_failures_reset>(ctx);
    // The 6th failure halts inside archive_read_failed; should a replaced
    // handler come back from it anyway, the load gives up instead of
    // retrying for ever.
    s32 returned = 0;
    auto out_of_retries = [&](const char* what) {
        if (++returned <= read_failures_allowed) return false;
        log_printf("archive: entry %u %s after %d failures; giving up\n", index, what, returned);
        return true;
    };
    do {
        call<archive_read_start>(ctx, index);
        // A refused start leaves nothing to poll and goes straight to the failure count.
        if (read_state(ctx) == 0)
            while (call<archive_load_poll>(ctx, index) > 0) charge(ctx, 6);
        if (read_state(ctx) != 1) break;
        call<archive_read_failed>(ctx);  // the 6th failure does not return
        if (out_of_retries("still fails to read")) return;
    } while (read_state(ctx) == 1);
    // Runs before the checksum is taken, so whatever the hook changes in the loaded data is
    // included in the sum.
    if (u32 hook = post_read_hook(ctx)) call_address(ctx, hook, index);
    // Nothing is read again on a mismatch: the loop only drives the failure count up until
    // archive_read_failed halts.
    if (call<archive_entry_verify>(ctx, index) != 0)
        for (;;) {
            call<archive_read_failed>(ctx);  // a bad checksum halts like a 6th failure
            if (out_of_retries("does not match its checksum")) return;
        }
}

// Retries only until a read has started, then returns with the data still on its way. The caller
// polls with archive_load_poll; the post-read hook and the checksum are not run here.
GUEST_FUNCTION(0x8009cea0, archive_load_start, (u32 index) -> void) {
    charge(ctx, 12);
    drive_busy.set(ctx, drive_busy_reading);
    call<archive_entry_alloc>(ctx, index);
    call<archive_failures_reset>(ctx);
    for (;;) {
        call<archive_read_start>(ctx, index);
        if (read_state(ctx) != 1) break;
        call<archive_read_failed>(ctx);
    }
}

// Returns 0 for a match and the difference otherwise. A stored checksum of 0 means the entry has
// none and passes unchecked.
GUEST_FUNCTION(0x8009d580, archive_entry_verify, (u32 index) -> u32) {
    archive_entry e = entry_of(ctx, index);
    charge(ctx, 10);
    u32 want = e.checksum();
    if (want == 0) return 0;
    u32 sum = 0, at = e.load_address();
    // The sum runs over the loaded data as plain words.
    for (u32 n = (e.size() + 3) / 4; n != 0; --n, at += 4) {
        u32 w = guest_read32(ctx, at);
        u32 s = sum + w;
        // The sum is below w only if it wrapped: 0xffffffff + 2 leaves 1, and the carry makes it
        // 2.
        sum = s < w ? s + 1 : s;  // end-around carry
        charge(ctx, 7);
    }
    // Zero is reserved for "no checksum", so a zero sum is compared as 0xffffffff.
    if (sum == 0) sum = 0xffffffffu;
    return sum - want;
}

// Expects a loaded entry and returns the handler's result, or 0 if no handler ran. In a container,
// the first handler to return non-zero ends the walk, and the records after it are not given
// addresses.
GUEST_FUNCTION(0x8009d110, archive_entry_process, (u32 index) -> u32) {
    archive_entry e = entry_of(ctx, index);
    charge(ctx, 16);
    u32 data = e.load_address();
    if (e.compressed()) {
        // The unpacked data lies inside the loaded block and is no allocation of its own, which is
        // why archive_entry_release frees the load address alone.
        e.set_unpacked_address(e.load_address() + 4 * e.margin_words());
        call<pp20_unpack>(ctx, e.load_address(), e.unpacked_address(), e.size());
        data = e.unpacked_address();
    }
    if (e.no_handler()) return 0;
    if (e.container()) {
        return container_walk(ctx, data, [&](const archive_record& r) -> u32 {
            archive_entry inner = entry_of(ctx, r.entry_index());
            // Set even when no handler will run, so the inner entry can still be found by its
            // index. It points into the container's data and is valid only as long as the
            // container is.
            inner.set_load_address(r.data());
            u32 handler = handler_of(ctx, r.type());
            if (inner.no_handler() || handler == 0) return 0;
            return call_address(ctx, handler, r.entry_index(), r.data(), inner.size());
        });
    }
    if (u32 handler = handler_of(ctx, e.type())) return call_address(ctx, handler, index, data, e.size());
    return 0;
}

GUEST_FUNCTION(0x8009d2d0, archive_entry_release, (u32 index) -> void) {
    archive_entry e = entry_of(ctx, index);
    charge(ctx, 14);
    u32 data = e.load_address();
    if (e.compressed()) {
        // Container records are found in the unpacked data, so the walk below has to start there.
        data = e.unpacked_address();
        e.set_unpacked_address(0);
    }
    // A container flagged as having no handler was never walked by archive_entry_process, so its
    // records have no addresses to clear.
    if ((e.flags() & (archive_entry::flag_container | archive_entry::flag_no_handler)) == archive_entry::flag_container)
        container_walk(ctx, data, [&](const archive_record& r) -> u32 {
            entry_of(ctx, r.entry_index()).set_load_address(0);
            return 0;
        });
    // Freed only after the walk, which reads the records from this very block.
    call<heap_free>(ctx, e.load_address());
    e.set_load_address(0);
}

GUEST_FUNCTION(0x8009d3a8, cd_busy_streaming, () -> void) {
    charge(ctx, 3);
    drive_busy.set(ctx, drive_busy_streaming);
}

GUEST_FUNCTION(0x8009d3b8, cd_busy_clear, () -> void) {
    charge(ctx, 3);
    drive_busy.set(ctx, 0);
}

GUEST_FUNCTION(0x8009d3c4, archive_failures_reset, () -> void) {
    charge(ctx, 3);
    read_failures.set(ctx, 0);
}

// Counts the failure and returns while retries remain, so the callers can loop on it. Beyond
// read_failures_allowed it takes over the screen and never returns.
GUEST_FUNCTION(0x8009d3d0, archive_read_failed, () -> void) {
    charge(ctx, 10);
    s32 failures = read_failures(ctx) + 1;
    read_failures.set(ctx, failures);
    if (failures <= read_failures_allowed) return;

    // Out of retries: replace the screen with the error picture and halt.
    guest_frame_of<failed_frame> frame(ctx);
    const vram_rect rect = frame->rect();
    const u32 draw_env = frame->draw().at, display_env = frame->display().at;
    auto set_rect = [&](s32 x, s32 y, s32 w, s32 h) {
        rect.set_x((s16)x);
        rect.set_y((s16)y);
        rect.set_w((s16)w);
        rect.set_h((s16)h);
    };
    call<gpu_sync>(ctx, 0);
    call<wait_vblank>(ctx, 0);
    call<gpu_reset>(ctx, 0);
    call<draw_env_set_defaults>(ctx, draw_env, 0, 0, 256, 240);
    call<display_env_set_defaults>(ctx, display_env, 0, 0, 256, 240);
    set_rect(0, 0, 256, 240);
    call<vram_fill_rect>(ctx, rect.at, 0, 0, 0);
    call<draw_env_apply>(ctx, draw_env);
    call<display_env_apply>(ctx, display_env);
    // The size is stored high byte first: 0x01, 0x2c, 0x00 make 0x012c00, or 76800 bytes.
    u32 size = (u32)error_picture_size_bytes(ctx, 0) << 16 | (u32)error_picture_size_bytes(ctx, 1) << 8 |
               error_picture_size_bytes(ctx, 2);
    u32 block = call<heap_alloc>(ctx, size, error_picture_heap_tag);
    call<pp20_unpack>(ctx, error_picture_stream, block, error_picture_packed_length);
    error_picture picture(ctx, block);
    s32 width = picture.width(), height = picture.height();
    // Centres the picture on the 256 x 240 screen: one of 200 x 100 lands at x 28, y 70.
    set_rect(guest_sdiv(256 - width, 2).quot, guest_sdiv(240 - height, 2).quot, width, height);
    call<vram_upload>(ctx, rect.at, picture.pixels());
    // The upload has to finish before the display is switched on and before the block holding the
    // pixels is freed.
    call<gpu_sync>(ctx, 0);
    call<wait_vblank>(ctx, 0);
    call<gpu_set_display_enable>(ctx, 1);
    call<heap_free>(ctx, block);
    for (;;) call<wait_vblank>(ctx, 0);
}

// The unpacked address is filled in by archive_entry_process, so entries with either of these flag
// bits need that call first.
GUEST_FUNCTION(0x800a3e7c, archive_entry_address, (u32 index) -> u32) {
    archive_entry e = entry_of(ctx, index);
    charge(ctx, 10);
    return (e.flags() & 0x30) ? e.unpacked_address() : e.load_address();
}

GUEST_FUNCTION(0x800a3ec0, archive_entry_size, (u32 index) -> u32) {
    archive_entry e = entry_of(ctx, index);
    charge(ctx, 10);
    // The same flag test as in archive_entry_address, so that address and size describe the same
    // copy of the data.
    return (e.flags() & 0x30) ? e.unpacked_size() : e.size();
}
