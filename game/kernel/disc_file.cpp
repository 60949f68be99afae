/*
 * Finds a file on the disc by name and reads it whole into memory. A lookup fills the caller's
 * record with position, size and name; a load then starts a read from that record, polls until no
 * sectors remain and begins again after a failure. The steps pass a failure on in read_state,
 * which is reset at the start of each attempt.
 */
#include "game/kernel/disc_file.h"

#include "game/kernel/archive.h"
#include "game/library/cd_lib.h"
#include "game/library/clib.h"
#include "game/records/cd_file_record.h"
#include "game/records/disc_file_record.h"
#include "runtime/core/events.h"

namespace {
// disc_file_find's frame: the directory record the disc library fills in.
struct find_frame : guest_record {
    static constexpr u32 record_size = 16 + cd_file_record::record_size;
    GUEST_SUBRECORD(cd_file_record, found, 16);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x800ac1d8, disc_file_find, (u32 name, disc_file file) -> void) {
    guest_frame_of<find_frame> frame(ctx);
    const cd_file_record found = frame->found();
    charge(ctx, 20);
    // The prefix brings its terminator along, so the appends below extend a fresh one-character
    // string and not the previous path.
    for (u32 i = 0; i < disc_file_path_prefix.count; ++i) guest_write8(ctx, disc_file_path + i, disc_file_path_prefix(ctx, i));
    call<str_append>(ctx, disc_file_path, name);
    call<str_append>(ctx, disc_file_path, disc_file_path_suffix);
    call<archive_failures_reset>(ctx);
    while (call<cd_file_search>(ctx, found, disc_file_path) == 0) call<archive_read_failed>(ctx);
    for (u32 i = 0; i < disc_file::position_count; ++i) file.set_position(i, found.position(i));
    file.set_size((found.size() + 3) & ~3u);
    file.set_name(name);
}

GUEST_FUNCTION(0x800ac358, disc_file_read_start, (disc_file file, u32 dst) -> void) {
    charge(ctx, 16);
    read_state.set(ctx, 0);
    // Marks the first word before the read. If disc_file_poll still finds the mark at the end, it
    // reports a failed read, so a file must not begin with this value.
    guest_write32(ctx, dst, read_guard_word);
    if (call<cd_command_wait>(ctx, cd_command_set_position, file.position_address(), 0) == 0) {
        read_state.set(ctx, 1);
        return;
    }
    // Sectors of 2048 bytes, rounded up: a size of 2052 gives 4099 >> 11 = 2, so dst needs room
    // for whole sectors.
    if (call<cd_read_start>(ctx, (file.size() + 2047) >> 11, dst, cd_read_mode_data) == 0) read_state.set(ctx, 1);
}

GUEST_FUNCTION(0x800ac3d0, disc_file_poll, (disc_file, u32 dst) -> s32) {
    charge(ctx, 14);
    s32 r = (s32)call<cd_read_sync>(ctx, 1, drive_status_byte.address);
    if ((drive_status_byte(ctx) & 0x05) || r == -1) {
        read_state.set(ctx, 1);
        return -1;
    }
    if (r > 0) return r;
    if (guest_read32(ctx, dst) == read_guard_word) {
        read_state.set(ctx, 1);
        return -1;
    }
    drive_busy.set(ctx, 0);
    return 0;
}

GUEST_FUNCTION(0x800ac2b8, disc_file_load, (disc_file record, u32 dst) -> void) {
    charge(ctx, 14);
    drive_busy.set(ctx, drive_busy_reading);
    call<archive_failures_reset>(ctx);
    do {
        call<disc_file_read_start>(ctx, record, dst);
        if (read_state(ctx) == 0)
            while (call<disc_file_poll>(ctx, record, dst) > 0) charge(ctx, 6);
        if (read_state(ctx) != 1) return;
        call<archive_read_failed>(ctx);
    } while (read_state(ctx) == 1);
}
