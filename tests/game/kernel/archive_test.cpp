#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "game/kernel/archive.h"
#include "game/kernel/disc_file.h"
#include "game/kernel/heap.h"
#include "game/kernel/pp20.h"
#include "game/kernel/vblank.h"
#include "game/library/library_calls.h"
#include "game/records/archive_entry.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"
#include "tests/support/pp20_encoder.h"

namespace {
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
        stub_at(cd_lib::cd_sector_to_position, [](guest_context& ctx) { poke32(ctx.a1(), ctx.a0()); });
        stub_at(cd_lib::cd_position_to_sector, [](guest_context& ctx) { ctx.v0() = peek32(ctx.a0()); });
        stub_at(cd_lib::cd_command_wait, [this](guest_context& ctx) {
            EXPECT_EQ(ctx.a0(), cd_lib::command_set_position);
            position = peek32(ctx.a1());
            ctx.v0() = fail_positions > 0 ? (--fail_positions, 0) : 1;
        });
        stub_at(cd_lib::cd_read_start, [this](guest_context& ctx) {
            EXPECT_EQ(ctx.a2(), cd_lib::read_mode_data);
            pending_sectors = ctx.a0();
            pending_dst = ctx.a1();
            read_counts.push_back(ctx.a0());
            ctx.v0() = 1;
        });
        stub_at(cd_lib::cd_read_sync, [this](guest_context& ctx) {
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

void entry(u32 index, u32 flags, u32 type, u32 sector, u32 size, u32 unpacked = 0, u32 checksum = 0) {
    u32 e = table + 36 * index;
    for (u32 i = 0; i < 9; ++i) poke32(e + 4 * i, 0);
    poke32(e + 4, flags);
    poke32(e + 8, type);
    poke32(e + 12, sector);
    poke32(e + 24, size);
    poke32(e + 28, unpacked);
    poke32(e + 32, checksum);
}

u32 word_sum(const std::vector<u8>& bytes) {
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
        poke_string(archive_path_prefix, "\\");
        poke_string(archive_path_suffix, ";1");
        poke_string(0x80170000, "DATA.ARC");
        drive.install();
        stub_at(cd_lib::cd_file_search, [](guest_context& ctx) {
            EXPECT_EQ(peek_string(ctx.a1()), "\\DATA.ARC;1");
            poke32(ctx.a0(), archive_sector);
            poke32(ctx.a0() + 4, 0x10000);
            ctx.v0() = 1;
        });
        call<archive_open>(m.ctx, 0x80170000, table, 0, 896);
    }
};
}  // namespace

TEST(archive, open_builds_reversal_table_and_finds_the_file) {
    archive_machine a;
    EXPECT_EQ(peek32(archive_first_sector), archive_sector);
    EXPECT_EQ(peek32(archive_table_word), table);
    EXPECT_EQ(peek32(archive_open_extra), 896u);
    EXPECT_EQ(guest_read8(a.m.ctx, bit_reversal_table + 0x01), 0x80u);
    EXPECT_EQ(guest_read8(a.m.ctx, bit_reversal_table + 0x35), 0xacu);
}

TEST(archive, load_checks_and_hands_entries_to_their_handlers) {
    archive_machine a;
    std::vector<u8> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (u8)(i * 7 + 1);
    a.drive.sectors[archive_sector + 10] = data;
    entry(0, 0, 5, 10, 3000, 0, word_sum(data));
    auto& handler = stub_at(0x800a514c, 0);
    call<archive_type_handler_set>(a.m.ctx, 5, 0x800a514c);
    call<archive_load>(a.m.ctx, 0);
    archive_entry e(a.m.ctx, table, 0);
    EXPECT_EQ(peek_bytes(e.load_address(), data.size()), data);
    EXPECT_EQ(a.drive.read_counts, std::vector<u32>{2});
    EXPECT_EQ(peek32(drive_busy), 0u);
    EXPECT_EQ(call<archive_entry_process>(a.m.ctx, 0), 0u);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].a[0], 0u);
    EXPECT_EQ(handler.calls[0].a[1], e.load_address());
    EXPECT_EQ(handler.calls[0].a[2], 3000u);
    call<archive_entry_release>(a.m.ctx, 0);
    EXPECT_EQ(e.load_address(), 0u);
}

TEST(archive, allocation_sizes) {
    struct size_case {
        u32 flags, size, unpacked;
        u32 want;
    };
    const size_case cases[] = {
        {0, 1, 0, 2048}, {0, 2049, 0, 4096}, {0x10, 500, 2048 | 1u << 24, 2052}, {0x10, 500, 2000 | 1u << 24, 2048}};
    for (auto c : cases) {
        archive_machine a;
        entry(3, c.flags, 0, 0, c.size, c.unpacked);
        call<archive_entry_alloc>(a.m.ctx, 3);
        u32 p = archive_entry(a.m.ctx, table, 3).load_address();
        ASSERT_NE(p, 0u);
        EXPECT_EQ(-peek32(p - 24 + 16), c.want + 4) << c.size;  // the heap adds its guard word
    }
}

TEST(archive, five_failures_then_success_loads_normally) {
    archive_machine a;
    std::vector<u8> data(100, 0x42);
    a.drive.sectors[archive_sector + 3] = data;
    entry(1, 0, 0, 3, 100);
    a.drive.fail_reads = 3;       // reads that leave the guard word
    a.drive.fail_positions = 2;   // and positioning commands that fail
    call<archive_load>(a.m.ctx, 1);
    EXPECT_EQ(peek32(read_failures), 5u);
    EXPECT_EQ(peek_bytes(archive_entry(a.m.ctx, table, 1).load_address(), 100), data);
    EXPECT_EQ(peek32(read_state), 0u);
}

namespace {
[[noreturn]] void halt_scenario() {
    dup2(2, 1);
    archive_machine a;
    entry(1, 0, 0, 3, 100);
    a.drive.fail_reads = 6;
    // The error picture: 8 x 4 pixels after a 20-byte head.
    std::vector<u8> picture(20 + 8 * 4 * 2, 0x11);
    picture[16] = 8, picture[17] = 0, picture[18] = 4, picture[19] = 0;
    std::vector<u8> stream = pp20_pack(picture);
    stream = pp20_pack(picture, error_picture_packed_length - stream.size());
    poke_bytes(error_picture_stream, stream);
    static u32 upload[4];
    static int waits;
    for (u32 f : {gpu_lib::gpu_sync, gpu_lib::gpu_reset, gpu_lib::draw_env_set_defaults,
                  gpu_lib::display_env_set_defaults, gpu_lib::vram_fill_rect, gpu_lib::draw_env_apply,
                  gpu_lib::display_env_apply, gpu_lib::gpu_set_display_enable})
        stub_at(f, 0);
    stub_at(gpu_lib::vram_upload, [](guest_context& ctx) {
        for (u32 i = 0; i < 4; ++i) upload[i] = guest_read16(ctx, ctx.a0() + 2 * i);
        if (guest_read8(ctx, ctx.a1()) != 0x11) std::exit(5);
    });
    stub_at(wait_vblank::address, [](guest_context&) {
        // Two waits while the picture goes up, then the halt loop.
        if (++waits == 4) std::exit(upload[0] == 124 && upload[1] == 118 && upload[2] == 8 && upload[3] == 4 ? 42 : 6);
    });
    call<archive_load>(a.m.ctx, 1);
    std::exit(7);  // a load that returns did not halt
}
}  // namespace

// The sixth failure of a load shows the error picture and halts in a
// vertical-blank loop; the halt is seen through the waits it keeps making.
TEST(archive_death, sixth_failure_shows_the_error_picture_and_halts) {
    EXPECT_EXIT(halt_scenario(), ::testing::ExitedWithCode(42), "");
}

TEST(archive, guard_word_and_checksum_rules) {
    archive_machine a;
    // A read that "completes" without touching the destination fails.
    entry(2, 0, 0, 5, 16);
    call<archive_entry_alloc>(a.m.ctx, 2);
    call<archive_read_start>(a.m.ctx, 2);
    a.drive.fail_reads = 1;
    EXPECT_EQ((s32)call<archive_load_poll>(a.m.ctx, 2), -1);
    EXPECT_EQ(peek32(read_state), 1u);
    // Checksum 0 skips the test; 0xffffffff matches words that sum to 0.
    u32 p = archive_entry(a.m.ctx, table, 2).load_address();
    for (u32 i = 0; i < 4; ++i) poke32(p + 4 * i, 0);
    EXPECT_EQ(call<archive_entry_verify>(a.m.ctx, 2), 0u);
    poke32(table + 36 * 2 + 32, 0xffffffff);
    EXPECT_EQ(call<archive_entry_verify>(a.m.ctx, 2), 0u);
    poke32(p, 5);
    EXPECT_EQ(call<archive_entry_verify>(a.m.ctx, 2), 6u);
}

TEST(archive, containers_and_compressed_entries) {
    archive_machine a;
    // Container entry 4 holds records for entries 5 (handled) and 6 (flag 0x20).
    std::vector<u8> c;
    auto put32 = [&](u32 v) {
        for (int i = 0; i < 4; ++i) c.push_back((u8)(v >> (8 * i)));
    };
    put32(5), put32(7), put32(6), put32(0);
    c.insert(c.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    put32(6), put32(7), put32(4), put32(0);
    c.insert(c.end(), {9, 9, 9, 9});
    put32(0xffffffff);
    std::vector<u8> packed = pp20_pack(c);
    a.drive.sectors[archive_sector + 20] = packed;
    entry(4, 0x14, 0, 20, (u32)packed.size(), (u32)c.size() | 2u << 24);
    entry(5, 0, 7, 0, 6);
    entry(6, 0x20, 7, 0, 4);
    auto& handler = stub_at(0x8005f2d4, 0);
    call<archive_type_handler_set>(a.m.ctx, 7, 0x8005f2d4);
    call<archive_load>(a.m.ctx, 4);
    EXPECT_EQ(call<archive_entry_process>(a.m.ctx, 4), 0u);
    archive_entry e(a.m.ctx, table, 4);
    EXPECT_EQ(e.unpacked_address(), e.load_address() + 8);
    EXPECT_EQ(call<archive_entry_address>(a.m.ctx, 4), e.unpacked_address());
    EXPECT_EQ(call<archive_entry_size>(a.m.ctx, 4), (u32)c.size());
    u32 first = e.unpacked_address() + 16;
    EXPECT_EQ(archive_entry(a.m.ctx, table, 5).load_address(), first);
    EXPECT_EQ(archive_entry(a.m.ctx, table, 6).load_address(), first + 8 + 16);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].a[0], 5u);
    EXPECT_EQ(handler.calls[0].a[1], first);
    EXPECT_EQ(handler.calls[0].a[2], 6u);
    call<archive_entry_release>(a.m.ctx, 4);
    EXPECT_EQ(archive_entry(a.m.ctx, table, 5).load_address(), 0u);
    EXPECT_EQ(archive_entry(a.m.ctx, table, 6).load_address(), 0u);
    EXPECT_EQ(e.unpacked_address(), 0u);
}

TEST(disc_file, find_and_load_with_a_retried_read) {
    archive_machine a;
    poke_string(disc_file_path_prefix, "\\");
    poke_string(disc_file_path_suffix, ".BIN;1");
    poke_string(0x80170100, "TOVAK1");
    stub_at(cd_lib::cd_file_search, [](guest_context& ctx) {
        EXPECT_EQ(peek_string(ctx.a1()), "\\TOVAK1.BIN;1");
        poke_bytes(ctx.a0(), {0x00, 0x02, 0x16, 0x01});
        poke32(ctx.a0() + 4, 5);
        ctx.v0() = 1;
    });
    const u32 record = 0x80170200, dst = 0x80128000;
    call<disc_file_find>(a.m.ctx, 0x80170100, record);
    EXPECT_EQ(peek_bytes(record, 4), (std::vector<u8>{0x00, 0x02, 0x16, 0x01}));
    EXPECT_EQ(peek32(record + 4), 8u);
    EXPECT_EQ(peek32(record + 8), 0x80170100u);
    a.drive.sectors[peek32(record)] = {1, 2, 3, 4, 5, 0, 0, 0};
    a.drive.fail_reads = 1;
    call<disc_file_load>(a.m.ctx, record, dst);
    EXPECT_EQ(peek_bytes(dst, 5), (std::vector<u8>{1, 2, 3, 4, 5}));
    EXPECT_EQ(a.drive.read_counts, (std::vector<u32>{1, 1}));
    EXPECT_EQ(peek32(read_failures), 1u);
    EXPECT_EQ(peek32(drive_busy), 0u);
}
