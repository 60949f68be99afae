// The archive over a scripted drive: the disc library's routines replaced by
// a test drive that serves the sectors of a small test disc, with scripted
// failures, and an archive opened on it. Shared by the tests of the archive
// loader and of its users.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/kernel/archive.h"
#include "game/kernel/heap.h"
#include "game/library/cd_lib.h"
#include "game/records/archive_entry.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace archive_test {
constexpr u32 table = 0x80160000;
constexpr u32 archive_sector = 1000;

// A scripted drive behind the disc library's routines: sectors of a small
// test disc, and a script of failures per read.
struct test_drive {
    std::map<u32, std::vector<u8>> sectors;  // first sector -> bytes
    u32 position = 0;
    u32 pending_dst = 0, pending_sectors = 0;
    int fail_reads = 0;        // reads that complete without data (guard stays)
    int fail_positions = 0;    // positioning commands that fail
    int reads = 0;
    std::vector<u32> read_counts;  // sectors per read start

    void install() {
        stub_at<cd_sector_to_position>([](guest_context& ctx) { poke32(ctx.a1(), ctx.a0()); });
        stub_at<cd_position_to_sector>([](guest_context& ctx) { ctx.v0() = peek32(ctx.a0()); });
        stub_at<cd_command_wait>([this](guest_context& ctx) {
            EXPECT_EQ(ctx.a0(), cd_command_set_position);
            position = peek32(ctx.a1());
            ctx.v0() = fail_positions > 0 ? (--fail_positions, 0) : 1;
        });
        stub_at<cd_read_start>([this](guest_context& ctx) {
            EXPECT_EQ(ctx.a2(), cd_read_mode_data);
            pending_sectors = ctx.a0();
            pending_dst = ctx.a1();
            read_counts.push_back(ctx.a0());
            ctx.v0() = 1;
        });
        stub_at<cd_read_sync>([this](guest_context& ctx) {
            EXPECT_EQ(ctx.a0(), 1u);  // polled, never waited
            guest_write8(ctx, ctx.a1(), 0);
            ++reads;
            if (fail_reads > 0) {
                --fail_reads;
            } else {
                for (auto& [first, bytes] : sectors)
                    if (position >= first && position < first + (bytes.size() + 2047) / 2048)
                        for (u32 i = 0; i < pending_sectors * 2048 && (position - first) * 2048 + i < bytes.size(); ++i)
                            guest_write8(ctx, pending_dst + i, bytes[(position - first) * 2048 + i]);
            }
            ctx.v0() = 0;
        });
    }
};

inline archive_entry entry_at(u32 index) { return table_entry<archive_entry>(guest_cpu, table, index); }

inline void entry(u32 index, u8 flags, u32 type, u32 sector, u32 size, u32 unpacked = 0, u32 checksum = 0) {
    archive_entry e = entry_at(index);
    poke_bytes(e.at, std::vector<u8>(archive_entry::record_size, 0));
    e.set_flags(flags);
    e.set_type(type);
    e.set_sector(sector);
    e.set_size(size);
    e.set_unpacked_word(unpacked);
    e.set_checksum(checksum);
}

inline u32 word_sum(const std::vector<u8>& bytes) {
    u32 sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        u32 w = 0;
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k) w |= (u32)bytes[i + k] << (8 * k);
        u32 s = sum + w;
        sum = s < w ? s + 1 : s;
    }
    return sum == 0 ? 0xffffffffu : sum;
}

struct archive_machine {
    fresh_machine m;
    test_drive drive;
    archive_machine() {
        m.ctx.sp() = 0x801ff000;
        call<heap_init>(m.ctx, 0x80120000, 0x30000);
        poke_string(archive_path_prefix.address, "\\");
        poke_string(archive_path_suffix, ";1");
        poke_string(0x80170000, "DATA.ARC");
        drive.install();
        stub_at<cd_file_search>([](guest_context& ctx) {
            EXPECT_EQ(peek_string(ctx.a1()), "\\DATA.ARC;1");
            cd_file_record found(ctx, ctx.a0());
            poke32(found.position_address(), archive_sector);  // the test drive's positions are sectors
            found.set_size(0x10000);
            ctx.v0() = 1;
        });
        call<archive_open>(m.ctx, 0x80170000, table, 0, 896);
    }
};
}  // namespace archive_test
