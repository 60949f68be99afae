#include "game/kernel/disc_file.h"

#include "game/kernel/archive.h"
#include "game/library/clib.h"
#include "game/library/library_calls.h"
#include "game/records/disc_file.h"
#include "runtime/core/events.h"

GUEST_FUNCTION(0x800ac1d8, disc_file_find) {
    u32 name = ctx.a0();
    disc_file file(ctx, ctx.a1());
    guest_frame frame(ctx, 16 + cd_file_record::record_size);
    cd_file_record found(ctx, frame.base() + 16);
    charge(ctx, 20);
    guest_write8(ctx, disc_file_path, guest_read8(ctx, disc_file_path_prefix));
    guest_write8(ctx, disc_file_path + 1, guest_read8(ctx, disc_file_path_prefix + 1));
    call<str_append>(ctx, disc_file_path, name);
    call<str_append>(ctx, disc_file_path, disc_file_path_suffix);
    call<archive_failures_reset>(ctx);
    while (call_address(ctx, cd_lib::cd_file_search, found.at, disc_file_path) == 0) call<archive_read_failed>(ctx);
    for (u32 i = 0; i < 4; ++i) file.write8(disc_file::position_offset + i, found.read8(cd_file_record::position_offset + i));
    file.write32(disc_file::size_offset, (found.size() + 3) & ~3u);
    file.write32(disc_file::name_offset, name);
}

GUEST_FUNCTION(0x800ac358, disc_file_read_start) {
    disc_file file(ctx, ctx.a0());
    u32 dst = ctx.a1();
    charge(ctx, 16);
    guest_write32(ctx, read_state, 0);
    guest_write32(ctx, dst, read_guard_word);
    // The record's first four bytes are the position.
    if (call_address(ctx, cd_lib::cd_command_wait, cd_lib::command_set_position, file.at, 0) == 0) {
        guest_write32(ctx, read_state, 1);
        return;
    }
    if (call_address(ctx, cd_lib::cd_read_start, (file.size() + 2047) >> 11, dst, cd_lib::read_mode_data) == 0)
        guest_write32(ctx, read_state, 1);
}

GUEST_FUNCTION(0x800ac3d0, disc_file_poll) {
    u32 dst = ctx.a1();
    charge(ctx, 14);
    s32 r = (s32)call_address(ctx, cd_lib::cd_read_sync, 1, drive_status_byte);
    if ((guest_read8(ctx, drive_status_byte) & 0x05) || r == -1) {
        guest_write32(ctx, read_state, 1);
        ctx.v0() = (u32)-1;
        return;
    }
    if (r > 0) {
        ctx.v0() = (u32)r;
        return;
    }
    if (guest_read32(ctx, dst) == read_guard_word) {
        guest_write32(ctx, read_state, 1);
        ctx.v0() = (u32)-1;
        return;
    }
    guest_write32(ctx, drive_busy, 0);
    ctx.v0() = 0;
}

GUEST_FUNCTION(0x800ac2b8, disc_file_load) {
    u32 record = ctx.a0(), dst = ctx.a1();
    charge(ctx, 14);
    guest_write32(ctx, drive_busy, drive_busy_reading);
    call<archive_failures_reset>(ctx);
    do {
        call<disc_file_read_start>(ctx, record, dst);
        if (guest_read32(ctx, read_state) == 0)
            while ((s32)call<disc_file_poll>(ctx, record, dst) > 0) charge(ctx, 6);
        if (guest_read32(ctx, read_state) != 1) return;
        call<archive_read_failed>(ctx);
    } while (guest_read32(ctx, read_state) == 1);
}
