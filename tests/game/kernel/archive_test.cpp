/*
 * Runs the archive loader and the disc file loader over the fixture's scripted drive, then checks
 * the guest memory, handler calls and failure counts they leave. A test puts bytes in the drive's
 * sector map and a matching record in the table, calls the load, and may go on to process and
 * release the entry. Two counters in the drive decide how many positioning commands and reads
 * fail, so they are set before the calls that consume them. The halting case ends its process, so
 * it runs in a death test and answers by exit code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "game/kernel/archive.h"
#include "game/kernel/disc_file.h"
#include "game/kernel/heap.h"
#include "game/kernel/pp20.h"
#include "game/library/vblank.h"
#include "game/library/cd_lib.h"
#include "game/library/gpu_lib.h"
#include "game/records/archive_entry.h"
#include "game/records/cd_file_record.h"
#include "game/records/disc_file_record.h"
#include "game/records/error_picture.h"
#include "game/records/vram_rect.h"
#include "tests/game/kernel/archive_fixture.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"
#include "tests/support/pp20_encoder.h"

using namespace archive_test;

TEST(archive, open_builds_reversal_table_and_finds_the_file) {
    archive_machine a;
    EXPECT_EQ(archive_first_sector(a.m.ctx), archive_sector);
    EXPECT_EQ(archive_table(a.m.ctx), table);
    EXPECT_EQ(archive_open_extra(a.m.ctx), 896u);
    EXPECT_EQ(bit_reversal_table(a.m.ctx, 0x01), 0x80u);
    // 0x35 is 00110101 in binary; read backwards it is 10101100, which is 0xac.
    EXPECT_EQ(bit_reversal_table(a.m.ctx, 0x35), 0xacu);
}

TEST(archive, load_checks_and_hands_entries_to_their_handlers) {
    archive_machine a;
    std::vector<u8> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (u8)(i * 7 + 1);
    // Record sectors count from the start of the archive, so sector 10 of the record is sector
    // 1010 of the drive.
    a.drive.sectors[archive_sector + 10] = data;
    entry(0, 0, 5, 10, 3000, 0, word_sum(data));
    auto& handler = stub_at(0x800a514c, 0);
    call<archive_type_handler_set>(a.m.ctx, 5, 0x800a514c);
    EXPECT_EQ(archive_handlers(a.m.ctx, 5).set(), 1u);
    call<archive_load>(a.m.ctx, 0);
    archive_entry e = entry_at(0);
    EXPECT_EQ(peek_bytes(e.load_address(), data.size()), data);
    // 3000 bytes span two 2048-byte sectors, fetched by a single read.
    EXPECT_EQ(a.drive.read_counts, std::vector<u32>{2});
    EXPECT_EQ(drive_busy(a.m.ctx), 0);
    EXPECT_EQ(call<archive_entry_process>(a.m.ctx, 0), 0u);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].a[0], 0u);
    EXPECT_EQ(handler.calls[0].a[1], e.load_address());
    // The handler receives the record's byte size, not the 4096 bytes that were read.
    EXPECT_EQ(handler.calls[0].a[2], 3000u);
    call<archive_entry_release>(a.m.ctx, 0);
    EXPECT_EQ(e.load_address(), 0u);
}

TEST(archive, allocation_sizes) {
    struct size_case {
        u8 flags;
        u32 size, unpacked;
        u32 want;
    };
    // A plain entry rounds its size up to whole sectors. With flag 0x10 the block must also hold
    // the unpacked data plus one word per unit of the top byte: 2048 + 4 = 2052 exceeds the packed
    // sector, while 2000 + 4 = 2004 fits in its 2048 bytes.
    const size_case cases[] = {
        {0, 1, 0, 2048}, {0, 2049, 0, 4096}, {0x10, 500, 2048 | 1u << 24, 2052}, {0x10, 500, 2000 | 1u << 24, 2048}};
    for (auto c : cases) {
        archive_machine a;
        entry(3, c.flags, 0, 0, c.size, c.unpacked);
        call<archive_entry_alloc>(a.m.ctx, 3);
        u32 p = entry_at(3).load_address();
        ASSERT_NE(p, 0u);
        // The block record lies directly before the address handed out, and its size is negative
        // here, hence the minus sign.
        EXPECT_EQ((u32)-heap_block(a.m.ctx, p - heap_block::record_size).size(), c.want + 4) << c.size;  // the heap adds its guard word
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
    // Both kinds of failure share one count, 3 + 2 = 5, and the successful read does not clear it.
    EXPECT_EQ(read_failures(a.m.ctx), 5);
    EXPECT_EQ(peek_bytes(entry_at(1).load_address(), 100), data);
    EXPECT_EQ(read_state(a.m.ctx), 0);
}

namespace {
[[noreturn]] void halt_scenario() {
    dup2(2, 1);
    archive_machine a;
    entry(1, 0, 0, 3, 100);
    // One more failure than the test above survives.
    a.drive.fail_reads = 6;
    // The error picture: 8 x 4 pixels after a 20-byte head (width at +16, height at +18).
    std::vector<u8> picture(error_picture::record_size + 8 * 4 * 2, 0x11);
    picture[16] = 8, picture[17] = 0, picture[18] = 4, picture[19] = 0;
    std::vector<u8> stream = pp20_pack(picture);
    // The first packing measures the stream; the second is given the shortfall, so that the result
    // matches the fixed packed length.
    stream = pp20_pack(picture, error_picture_packed_length - stream.size());
    poke_bytes(error_picture_stream, stream);
    // Static, because the stubs below capture nothing and still have to share these values.
    static u32 upload[4];
    static int waits;
    for (u32 f : {gpu_sync::address, gpu_reset::address, draw_env_set_defaults::address,
                  display_env_set_defaults::address, vram_fill_rect::address, draw_env_apply::address,
                  display_env_apply::address, gpu_set_display_enable::address})
        stub_at(f, 0);
    stub_at<vram_upload>([](guest_context& ctx) {
        vram_rect r(ctx, ctx.a0());
        upload[0] = (u32)r.x(), upload[1] = (u32)r.y(), upload[2] = (u32)r.w(), upload[3] = (u32)r.h();
        // 0x11 is the picture's filler, so finding it at the upload source shows that the pixels
        // were unpacked first.
        if (guest_read8(ctx, ctx.a1()) != 0x11) std::exit(5);
    });
    // The 8 by 4 picture is expected centred on (128, 120): 128 - 4 = 124 and 120 - 2 = 118.
    stub_at<wait_vblank>([](guest_context&) {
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
    // Code 42 means the right rectangle and a continuing wait loop; 5, 6 and 7 tell apart wrong
    // pixels, a wrong rectangle and a load that returned.
    EXPECT_EXIT(halt_scenario(), ::testing::ExitedWithCode(42), "");
}

TEST(archive, guard_word_and_checksum_rules) {
    archive_machine a;
    // A read that "completes" without touching the destination fails.
    entry(2, 0, 0, 5, 16);
    // The steps of a load are called one by one, so that a single failed attempt can be seen
    // before any retry.
    call<archive_entry_alloc>(a.m.ctx, 2);
    call<archive_read_start>(a.m.ctx, 2);
    a.drive.fail_reads = 1;
    EXPECT_EQ((s32)call<archive_load_poll>(a.m.ctx, 2), -1);
    EXPECT_EQ(read_state(a.m.ctx), 1);
    // Checksum 0 skips the test; 0xffffffff matches words that sum to 0.
    u32 p = entry_at(2).load_address();
    for (u32 i = 0; i < 4; ++i) poke32(p + 4 * i, 0);
    EXPECT_EQ(call<archive_entry_verify>(a.m.ctx, 2), 0u);
    // A sum of 0 is stored as 0xffffffff, which keeps 0 free to mean that there is no checksum.
    entry_at(2).set_checksum(0xffffffff);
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
    // A record is a 16-byte head of entry index, type, size and a zero word, followed by its data
    // padded to whole words: 6 bytes take up 8.
    put32(5), put32(7), put32(6), put32(0);
    c.insert(c.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    put32(6), put32(7), put32(4), put32(0);
    c.insert(c.end(), {9, 9, 9, 9});
    put32(0xffffffff);
    std::vector<u8> packed = pp20_pack(c);
    a.drive.sectors[archive_sector + 20] = packed;
    // The top byte 2 places the unpacked data two words, or 8 bytes, into the block.
    entry(4, 0x14, 0, 20, (u32)packed.size(), (u32)c.size() | 2u << 24);
    entry(5, 0, 7, 0, 6);
    entry(6, 0x20, 7, 0, 4);
    auto& handler = stub_at(0x8005f2d4, 0);
    call<archive_type_handler_set>(a.m.ctx, 7, 0x8005f2d4);
    call<archive_load>(a.m.ctx, 4);
    EXPECT_EQ(call<archive_entry_process>(a.m.ctx, 4), 0u);
    archive_entry e = entry_at(4);
    EXPECT_EQ(e.unpacked_address(), e.load_address() + 8);
    EXPECT_EQ(call<archive_entry_address>(a.m.ctx, 4), e.unpacked_address());
    EXPECT_EQ(call<archive_entry_size>(a.m.ctx, 4), (u32)c.size());
    u32 first = e.unpacked_address() + 16;
    EXPECT_EQ(entry_at(5).load_address(), first);
    // Skips the 8 padded bytes of the first record and the 16-byte head of the second.
    EXPECT_EQ(entry_at(6).load_address(), first + 8 + 16);
    // Entry 6 gets an address but no handler call, because of its flag 0x20.
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].a[0], 5u);
    EXPECT_EQ(handler.calls[0].a[1], first);
    EXPECT_EQ(handler.calls[0].a[2], 6u);
    // Releasing the container also clears the addresses of the entries inside it, which point into
    // its block.
    call<archive_entry_release>(a.m.ctx, 4);
    EXPECT_EQ(entry_at(5).load_address(), 0u);
    EXPECT_EQ(entry_at(6).load_address(), 0u);
    EXPECT_EQ(e.unpacked_address(), 0u);
}

TEST(disc_file, find_and_load_with_a_retried_read) {
    archive_machine a;
    poke_string(disc_file_path_prefix.address, "\\");
    poke_string(disc_file_path_suffix, ".BIN;1");
    poke_string(0x80170100, "TOVAK1");
    const u8 position[4] = {0x00, 0x02, 0x16, 0x01};
    stub_at<cd_file_search>([&](guest_context& ctx) {
        EXPECT_EQ(peek_string(ctx.a1()), "\\TOVAK1.BIN;1");
        cd_file_record found(ctx, ctx.a0());
        for (u32 i = 0; i < 4; ++i) found.set_position(i, position[i]);
        found.set_size(5);
        ctx.v0() = 1;
    });
    const disc_file record(a.m.ctx, 0x80170200);
    const u32 dst = 0x80128000;
    call<disc_file_find>(a.m.ctx, 0x80170100, record.at);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(record.position(i), position[i]) << i;
    // The searched size of 5 is rounded up to a whole word.
    EXPECT_EQ(record.size(), 8u);
    EXPECT_EQ(record.name(), 0x80170100u);
    // The test drive uses the position word itself as the sector number, so the data is filed
    // under the record's four position bytes read as one word.
    a.drive.sectors[peek32(record.position_address())] = {1, 2, 3, 4, 5, 0, 0, 0};
    a.drive.fail_reads = 1;
    call<disc_file_load>(a.m.ctx, record.at, dst);
    EXPECT_EQ(peek_bytes(dst, 5), (std::vector<u8>{1, 2, 3, 4, 5}));
    // Two starts of one sector: the failed read and its retry.
    EXPECT_EQ(a.drive.read_counts, (std::vector<u32>{1, 1}));
    EXPECT_EQ(read_failures(a.m.ctx), 1);
    EXPECT_EQ(drive_busy(a.m.ctx), 0);
}
