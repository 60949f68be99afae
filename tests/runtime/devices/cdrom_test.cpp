/*
 * Drives the CD drive emulation through its registers on a simulated clock, with a disc held in
 * memory behind the device_links callbacks. A typical test creates a disc_link, fills its sectors
 * and tracks, sends a command, advances the clock until the answer is due, reads the interrupt
 * type and response, and acknowledges so that the next interrupt can be presented. The drive, the
 * sound chip, guest RAM and the loading speed are globals that the tests also read or set
 * directly, so a test that changes cd_fast puts it back to 1. Later tests decode XA sound straight
 * from sector bytes and pass the drive's state through a file, including damaged copies of it.
 */
#include "runtime/devices/cdrom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/spu.h"
#include "tests/support/adpcm_tools.h"
#include "tests/support/device_test_clock.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fresh_machine.h"

namespace {

// An in-memory disc: raw sectors and the tracks of its cue sheet.
struct test_disc {
    // Each entry must hold cd_sector_bytes bytes, because the read link copies that many whatever
    // the vector's size.
    std::vector<std::vector<u8>> sectors;
    struct track {
        // Both count sectors from the start of the disc, without the 150 sectors that the drive's
        // minute:second:frame times add.
        u32 file_start, index1;
    };
    std::vector<track> tracks;
};
// The link lambdas capture nothing and find the disc through this pointer, so it is valid only
// while a disc_link lives.
test_disc* disc = nullptr;

// Connects its own disc to the drive for as long as it lives. The links and the pointer are
// global, so two of these must not overlap: the first one destroyed would disconnect the other.
struct disc_link {
    test_disc d;
    disc_link() {
        disc = &d;
        device_links.disc_read_sector = [](u32 sector, u8* buffer) {
            if (sector >= disc->sectors.size()) {
                // A read past the end still fills the buffer, so the drive gets zeros and not the
                // bytes of an earlier sector.
                std::memset(buffer, 0, cd_sector_bytes);
                return false;
            }
            std::memcpy(buffer, disc->sectors[sector].data(), cd_sector_bytes);
            return true;
        };
        device_links.disc_sector_count = [] { return (u32)disc->sectors.size(); };
        device_links.disc_track_count = [] { return (int)disc->tracks.size(); };
        device_links.disc_track_info = [](int t, u32* file_start, u32* index1) {
            // Tracks are numbered from 1, so track t sits at t - 1; for 0 or a number past the
            // last, the outputs stay untouched.
            if (t < 1 || t > (int)disc->tracks.size()) return false;
            *file_start = disc->tracks[t - 1].file_start;
            *index1 = disc->tracks[t - 1].index1;
            return true;
        };
    }
    ~disc_link() {
        device_links.disc_read_sector = nullptr;
        device_links.disc_sector_count = nullptr;
        device_links.disc_track_count = nullptr;
        device_links.disc_track_info = nullptr;
        disc = nullptr;
    }
};

// Index 0 makes register 2 the parameter FIFO and register 1 the command register. The parameters
// go in first, since writing the command byte starts it with what the FIFO holds. Index 0 stays
// selected afterwards.
void command(u8 cmd, std::initializer_list<u8> params = {}) {
    cd_reg_write(0, 0);
    for (u8 p : params) cd_reg_write(2, p);
    cd_reg_write(1, cmd);
}

// Returns the type of the interrupt being presented, 0 for none: 1 data ready, 2 completed, 3
// command accepted, 4 end of disc, 5 error. It leaves index 1 selected, so callers select index 0
// again before they request data through register 3.
u8 irq_flag() {
    cd_reg_write(0, 1);
    return cd_reg_read(3) & 0x1f;
}

// Writing ones to the flag bits clears them, which lets a response waiting in the queue come
// forward.
void acknowledge() {
    cd_reg_write(0, 1);
    cd_reg_write(3, 0x1f);
}

// Bit 5 of the status register stays set while response bytes remain, so this takes exactly the
// bytes of the current answer.
std::vector<u8> response() {
    std::vector<u8> r;
    while (cd_reg_read(0) & 0x20) r.push_back(cd_reg_read(1));
    return r;
}

// Runs a command through its first response and acknowledges it.
std::vector<u8> run(device_test_clock& clock, u8 cmd, std::initializer_list<u8> params = {}) {
    command(cmd, params);
    // Long enough for the command delay at either speed: 25000 cycles normally, 6000 with fast
    // loading.
    clock.advance(60000);
    // Commands 0x01 to 0x1e are expected to be accepted with type 3. Command 0x1d lies in that
    // range but answers with an error, so its test uses command() and checks the type itself.
    EXPECT_EQ(irq_flag(), cmd <= 0x1e && cmd != 0 ? 3 : 5) << std::hex << (int)cmd;
    std::vector<u8> r = response();
    acknowledge();
    return r;
}

// Sector i is filled with 0x40 + i, so one byte of data tells which sector arrived: 0x40 is sector
// 0, 0x41 is sector 1.
void fill_data_disc(test_disc& d, int count) {
    for (int i = 0; i < count; ++i) d.sectors.push_back(data_sector((u32)i, (u8)(0x40 + i)));
    d.tracks.push_back({0, 0});
}

}  // namespace

TEST(cd_drive, seek_then_read_delivers_sector_0_by_dma) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    fill_data_disc(link.d, 8);
    // The time is BCD: 00:02:00 is 2 * 75 = 150 frames, and less the 150 that precede the data it
    // is sector 0.
    EXPECT_EQ(run(clock, 0x02, {0x00, 0x02, 0x00}), std::vector<u8>{0x02});
    // 0x22 is the motor bit 0x02 with the reading bit 0x20.
    EXPECT_EQ(run(clock, 0x06), std::vector<u8>{0x22});
    // Forgets the interrupts of the two commands, so the list checked below holds just the one
    // raised for the sector.
    clock.irqs.clear();
    clock.advance(cd_sector_period(true) + 300000);
    ASSERT_EQ(irq_flag(), 1);
    EXPECT_EQ(clock.irqs, std::vector<int>{2});
    EXPECT_EQ(response(), std::vector<u8>{0x22});
    cd_reg_write(0, 0);
    // Bit 7 of register 3 at index 0 requests the data: the current sector is copied into the data
    // FIFO, from which the DMA takes it.
    cd_reg_write(3, 0x80);
    cd_dma3(0x30000, 0x00010200, 0x01000201);  // 512 words: the whole 2048 bytes
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(guest_ram[0x30000 + i], 0x40) << i;
    EXPECT_EQ(cd_reg_read(0) & 0x40, 0) << "FIFO empty";
    // The next sector follows once acknowledged.
    acknowledge();
    clock.advance(cd_sector_period(true));
    EXPECT_EQ(irq_flag(), 1);
    cd_reg_write(0, 0);
    cd_reg_write(3, 0x80);
    // The first sector was drained, so this new request loads the second one, filled with 0x40 +
    // 1.
    EXPECT_EQ(cd_reg_read(2), 0x41);
}

TEST(cd_drive, the_largest_block_count_delivers_the_sector_then_zeros_without_hanging) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    fill_data_disc(link.d, 8);
    run(clock, 0x02, {0x00, 0x02, 0x00});
    run(clock, 0x06);
    clock.advance(cd_sector_period(true) + 300000);
    ASSERT_EQ(irq_flag(), 1);
    cd_reg_write(0, 0);
    cd_reg_write(3, 0x80);
    // Paints RAM with a value that neither the sector nor the zeros contain, so a byte the DMA
    // missed stands out.
    std::memset(guest_ram, 0x5a, guest_ram_size);
    // 65535 x 65535 words: the sector, then zeros round and round guest RAM; every byte ends 0.
    cd_dma3(0x30000, 0xffffffff, 0x01000201);
    // The step of 997 is odd, so the samples fall on all four byte positions of a word. The
    // sector's own bytes are zero by now too, as later passes wrote over them.
    for (u32 i = 0; i < guest_ram_size; i += 997) ASSERT_EQ(guest_ram[i], 0) << i;
    EXPECT_EQ(cd_reg_read(0) & 0x40, 0) << "FIFO empty";
    // A count that ends inside the first pass keeps the sector bytes.
    std::memset(guest_ram, 0x5a, guest_ram_size);
    acknowledge();
    clock.advance(cd_sector_period(true));
    cd_reg_write(0, 0);
    cd_reg_write(3, 0x80);
    cd_dma3(0x30000, 0x00040200, 0x01000201);  // four blocks of 512 words: one sector, then zeros
    EXPECT_EQ(guest_ram[0x30000], 0x41);
    EXPECT_EQ(guest_ram[0x30000 + 2047], 0x41);
    EXPECT_EQ(guest_ram[0x30000 + 2048], 0);
    // Four blocks of 512 words are 8192 bytes: 2048 from the sector, 6144 zeros, and the byte
    // after them keeps its paint.
    EXPECT_EQ(guest_ram[0x30000 + 8191], 0);
    EXPECT_EQ(guest_ram[0x30000 + 8192], 0x5a);
}

TEST(cd_drive, sector_period_follows_speed_cd_fast_and_xa_mode) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    fill_data_disc(link.d, 8);
    cd_fast = 4;
    command(0x06);
    clock.advance(6000);
    acknowledge();
    // At loading speed 4 the period is 451584 / 4 = 112896. The first sector falls due on the last
    // cycle of this advance, which is why a whole period is left on the tick just below.
    clock.advance(112896 + 20000);
    ASSERT_EQ(irq_flag(), 1);
    EXPECT_EQ(clock.deadline[cd_slot_tick] - clock.now, 112896);
    acknowledge();
    run(clock, 0x09);
    // Pausing answers twice: run() took the type 3, and the type 2 follows once the pause is done.
    clock.advance(40000);
    EXPECT_EQ(irq_flag(), 2) << "pause completes";
    acknowledge();
    run(clock, 0x0e, {0x40});
    // With mode bit 0x40, XA sound, the loading speed of 4 has no effect and the period is the
    // full single-speed one.
    EXPECT_EQ(cd_sector_period(true), 451584);
    run(clock, 0x0e, {0x80});
    // Mode bit 0x80 doubles the speed, 451584 / 2 = 225792. The loading speed divides that further
    // for data sectors (true), but not for the others (false).
    EXPECT_EQ(cd_sector_period(true), 225792 / 4);
    EXPECT_EQ(cd_sector_period(false), 225792);
    // The loading speed is a global, and the other tests count on normal timing.
    cd_fast = 1;
}

// Init stops a read: its answers say the drive no longer reads, and no
// sector follows.
TEST(cd_drive, init_stops_a_read) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    fill_data_disc(link.d, 8);
    command(0x06);
    clock.advance(25000);
    acknowledge();
    clock.advance(cd_sector_period(true) + 300000);
    ASSERT_EQ(irq_flag(), 1);
    acknowledge();
    const std::vector<u8> first = run(clock, 0x0a);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], 0x02) << "motor on, not reading";
    clock.advance(200000);
    ASSERT_EQ(irq_flag(), 2);
    EXPECT_EQ(response(), (std::vector<u8>{0x02}));
    acknowledge();
    // Three periods would be ample for a read that was still running to deliver a sector.
    clock.advance(3 * cd_sector_period(true));
    EXPECT_EQ(irq_flag(), 0);
}

// Loading speed 2 is the first fast one: commands run after 6000 cycles instead of 25000, and
// a single-speed data sector comes every 451584 / 2 cycles.
TEST(cd_drive, loading_speed_is_fast_from_2_up) {
    struct speed_case {
        int fast;
        s64 command_delay, period;
    };
    const speed_case cases[] = {{1, 25000, 451584}, {2, 6000, 451584 / 2}, {3, 6000, 451584 / 3}};
    for (auto c : cases) {
        fresh_machine m;
        device_test_clock clock;
        disc_link link;
        fill_data_disc(link.d, 8);
        cd_fast = c.fast;
        command(0x01);
        // Measured before the clock moves, so the difference is the whole delay the command was
        // given.
        EXPECT_EQ(clock.deadline[cd_slot_command] - clock.now, c.command_delay) << c.fast;
        EXPECT_EQ(cd_sector_period(true), c.period) << c.fast;
        EXPECT_EQ(cd_sector_period(false), 451584) << c.fast;
        cd_fast = 1;
    }
}

// A late tick shortens the wait for the next sector by its lateness, up to 100000 cycles; a
// tick later than that (a paused host) counts as on time.
TEST(cd_drive, a_late_tick_catches_up_by_at_most_100000_cycles) {
    struct late_case {
        s64 late, next;
    };
    // Lateness 100000 is still made up, 451584 - 100000 = 351584; one cycle more is past the limit
    // and the full period applies again.
    for (late_case c : {late_case{0, 451584}, late_case{100000, 351584}, late_case{100001, 451584}}) {
        fresh_machine m;
        device_test_clock clock;
        disc_link link;
        fill_data_disc(link.d, 8);
        command(0x06);
        clock.advance(25000);
        // Calls the tick handler by hand with a chosen lateness. The clock does not move, so the
        // new deadline less now is exactly the wait the handler picked.
        cd_read_tick(cd_slot_tick, c.late);
        EXPECT_EQ(clock.deadline[cd_slot_tick] - clock.now, c.next) << c.late;
    }
}

TEST(cd_drive, queued_data_response_waits_for_the_acknowledge) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    fill_data_disc(link.d, 8);
    command(0x06);
    clock.advance(25000);
    ASSERT_EQ(irq_flag(), 3);
    clock.advance(cd_sector_period(true) + 300000);
    EXPECT_EQ(irq_flag(), 3) << "the type 1 waits behind the unacknowledged type 3";
    EXPECT_EQ(cd.queue_count, 1u);
    // User data starts at byte 24 of a raw sector, after 12 bytes of sync, 4 of header and 8 of
    // subheader.
    EXPECT_NE(cd.data_sector[24], 0x40) << "its sector is not yet the data sector";
    acknowledge();
    // The queued response is presented 3000 cycles after the acknowledge: not at 2999, but one
    // cycle later.
    clock.advance(2999);
    EXPECT_EQ(irq_flag(), 0);
    clock.advance(1);
    EXPECT_EQ(irq_flag(), 1);
    // The sector becomes the data sector at the moment its interrupt is presented, so the guest
    // reads the data that belongs to the interrupt it sees.
    EXPECT_EQ(cd.data_sector[24], 0x40);
    // Two pending sectors at most: the tick polls until one is taken.
    clock.advance(3 * cd_sector_period(true));
    EXPECT_LE(cd.pending_count, 2u);
    // A full pending list must not stop the tick, or reading would not go on once the guest
    // catches up.
    EXPECT_TRUE(clock.armed(cd_slot_tick));
}

TEST(cd_drive, register_reads_and_data_requests) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    fill_data_disc(link.d, 4);
    command(0x19, {0x20});
    clock.advance(25000);
    EXPECT_EQ(cd_reg_read(0) & 0x08, 0x08) << "parameters taken";
    std::vector<u8> r = response();
    EXPECT_EQ(r, (std::vector<u8>{0x97, 0x01, 0x10, 0xc2}));
    EXPECT_EQ(cd_reg_read(1), 0);
    EXPECT_EQ(cd_reg_read(0) & 0x20, 0);
    // 0x18 is bit 3, parameter FIFO empty, and bit 4, parameter FIFO not full.
    EXPECT_EQ(cd_reg_read(0), 0x18) << "index 0, parameters empty, nothing else";
    acknowledge();
    // Data requested while data remains is not reloaded.
    std::memset(cd.data_sector, 0x11, sizeof cd.data_sector);
    cd_reg_write(0, 0);
    cd_reg_write(3, 0x80);
    EXPECT_EQ(cd_reg_read(2), 0x11);
    std::memset(cd.data_sector, 0x22, sizeof cd.data_sector);
    cd_reg_write(3, 0x80);
    // The FIFO is a copy made at the first request: it ignores both the new bytes in data_sector
    // and the second request, and gives its second byte.
    EXPECT_EQ(cd_reg_read(2), 0x11);
    // Clearing bit 7 drops what is left in the FIFO, so the next request loads afresh.
    cd_reg_write(3, 0x00);
    cd_reg_write(3, 0x80);
    EXPECT_EQ(cd_reg_read(2), 0x22);
    // The FIFO ends with its 2048th byte, even where a 2340-byte fill left more behind it.
    run(clock, 0x0e, {0x20});
    // Mode bit 0x20 makes the drive hand over 2340 bytes per sector. This request fills the FIFO
    // with that many bytes of 0x22, and the later 2048-byte fill covers just the front of them.
    cd_reg_write(0, 0);
    cd_reg_write(3, 0x00);
    cd_reg_write(3, 0x80);
    run(clock, 0x0e, {0x00});
    std::memset(cd.data_sector, 0x33, sizeof cd.data_sector);
    cd_reg_write(0, 0);
    cd_reg_write(3, 0x00);
    cd_reg_write(3, 0x80);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(cd_reg_read(2), 0x33) << i;
    EXPECT_EQ(cd_reg_read(0) & 0x40, 0);
    // Past the end a read gives 0; a 0x22 here would be a leftover of the longer fill.
    EXPECT_EQ(cd_reg_read(2), 0);
    EXPECT_EQ(cd_reg_read(2), 0);
    // The parameter FIFO holds 16 bytes; later ones are dropped.
    cd_reg_write(0, 0);
    cd_reg_write(2, 0x11);
    cd_reg_write(2, 0x22);
    for (int i = 2; i < 16; ++i) cd_reg_write(2, 0x33);
    // The 17th and 18th bytes. If the FIFO wrapped round, they would replace the leading 0x11 and
    // 0x22, which the filter command below takes as file and channel.
    cd_reg_write(2, 0x00);
    cd_reg_write(2, 0x44);
    cd_reg_write(1, 0x0d);
    clock.advance(25000);
    acknowledge();
    // Command 0x0f reports status, mode, a zero, then the file and channel of the filter, which
    // shows what parameters the drive really took.
    EXPECT_EQ(run(clock, 0x0f), (std::vector<u8>{0x02, 0x00, 0x00, 0x11, 0x22}));
    // Bit 6 written to the interrupt flag register empties the parameter FIFO.
    cd_reg_write(0, 0);
    // Without the clearing, these two bytes would come before 0x12 and 0x34 and be taken as the
    // filter.
    cd_reg_write(2, 0x55);
    cd_reg_write(2, 0x66);
    cd_reg_write(0, 1);
    cd_reg_write(3, 0x40);
    command(0x0d, {0x12, 0x34});
    clock.advance(25000);
    acknowledge();
    EXPECT_EQ(run(clock, 0x0f), (std::vector<u8>{0x02, 0x00, 0x00, 0x12, 0x34}));
    // Unknown commands answer with an error.
    command(0x1d);
    clock.advance(25000);
    EXPECT_EQ(irq_flag(), 5);
    // 0x03 is the motor bit with the error bit 0x01; the second byte is the error code for an
    // invalid command.
    EXPECT_EQ(response(), (std::vector<u8>{0x03, 0x40}));
    EXPECT_NE(m.read_file("qel.log").find("CD: unknown command 1d\n"), std::string::npos);
}

TEST(cd_drive, track_queries_on_a_one_file_multi_track_sheet) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    // One file holding three tracks: every track has file start 0.
    link.d.sectors.assign(30000, std::vector<u8>(cd_sector_bytes, 0));
    link.d.tracks = {{0, 0}, {0, 10000}, {0, 20150}};
    EXPECT_EQ(run(clock, 0x13), (std::vector<u8>{0x02, 0x01, 0x03}));
    // GetTD of track 0: the end of the disc, 30150 = 6:42.
    EXPECT_EQ(run(clock, 0x14, {0x00}), (std::vector<u8>{0x02, 0x06, 0x42}));
    // INDEX 01 at 10000 plus 150 is 10150 = 2 * 4500 + 15 * 75 + 25, so 02:15; the answer leaves
    // out the 25 frames.
    EXPECT_EQ(run(clock, 0x14, {0x02}), (std::vector<u8>{0x02, 0x02, 0x15}));
    // The first and the last track are tracks; one past the last is the end of the disc.
    EXPECT_EQ(run(clock, 0x14, {0x01}), (std::vector<u8>{0x02, 0x00, 0x02}));
    EXPECT_EQ(run(clock, 0x14, {0x03}), (std::vector<u8>{0x02, 0x04, 0x30}));
    EXPECT_EQ(run(clock, 0x14, {0x04}), (std::vector<u8>{0x02, 0x06, 0x42}));
    // Seek into the middle of track 2 and apply it.
    run(clock, 0x02, {0x03, 0x00, 0x00});  // position 13350
    // Command 0x02 just stores the target; the seek moves the drive there, and 0x11 then reports
    // the position.
    run(clock, 0x15);
    std::vector<u8> loc = run(clock, 0x11);
    // Track 2, 3350 sectors (0:44:50) into it, absolute 13500 = 3:00:00.
    EXPECT_EQ(loc, (std::vector<u8>{0x02, 0x01, 0x00, 0x44, 0x50, 0x03, 0x00, 0x00}));
    // Inside track 1, and right on track 2's INDEX 01 (10000), which is already track 2.
    run(clock, 0x02, {0x01, 0x08, 0x50});  // position 5000
    run(clock, 0x15);
    // 5000 sectors into track 1 is 1:06:50, and with the 150 added the absolute 5150 is 1:08:50.
    EXPECT_EQ(run(clock, 0x11), (std::vector<u8>{0x01, 0x01, 0x01, 0x06, 0x50, 0x01, 0x08, 0x50}));
    run(clock, 0x02, {0x02, 0x15, 0x25});  // position 10000
    run(clock, 0x15);
    EXPECT_EQ(run(clock, 0x11), (std::vector<u8>{0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 0x15, 0x25}));
}

// A track with a file of its own begins at its file start, not at INDEX 01. Up to INDEX 01 the
// relative time is the distance still to go: sector 10050 lies 10150 - 10050 = 100 sectors before
// it, which is 0:01:25. The index stays 1 throughout.
TEST(cd_drive, getlocp_counts_a_pregap_of_its_own_file_to_the_next_track) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    // Two files: track 2's file opens with a 150-sector pregap before INDEX 01.
    link.d.sectors.assign(20000, std::vector<u8>(cd_sector_bytes, 0));
    link.d.tracks = {{0, 0}, {10000, 10150}};
    // (position to seek to in BCD, the whole answer: track, index, relative and absolute time)
    const struct {
        u8 m, s, f;
        std::vector<u8> loc;
    } cases[] = {
        {0x02, 0x15, 0x24, {0x01, 0x01, 0x02, 0x13, 0x24, 0x02, 0x15, 0x24}},  // 9999: end of track 1
        {0x02, 0x15, 0x25, {0x02, 0x01, 0x00, 0x02, 0x00, 0x02, 0x15, 0x25}},  // 10000: its file starts
        {0x02, 0x16, 0x00, {0x02, 0x01, 0x00, 0x01, 0x25, 0x02, 0x16, 0x00}},  // 10050: 100 before INDEX 01
        {0x02, 0x17, 0x25, {0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 0x17, 0x25}},  // 10150: INDEX 01
    };
    for (const auto& c : cases) {
        run(clock, 0x02, {c.m, c.s, c.f});
        run(clock, 0x15);
        EXPECT_EQ(run(clock, 0x11), c.loc) << std::hex << (int)c.m << ":" << (int)c.s << ":" << (int)c.f;
    }
}

TEST(cd_drive, cd_audio_track_made_with_sox_reaches_the_sound_chip) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    std::string raw = (m.folder / "track.raw").string();
    std::string cmd = "sox -n -r 44100 -c 2 -b 16 -e signed-integer -L '" + raw +
                      "' synth 0.1 sine 440 sine 660 vol 0.5 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "sox is needed (scripts/deps.sh installs it)";
    std::vector<u8> audio = file_bytes(raw);
    // 0.1 seconds at 44100 Hz is 4410 stereo frames of 4 bytes.
    ASSERT_EQ(audio.size(), 4410u * 4);
    fill_data_disc(link.d, 4);
    // Rounds up to whole sectors with silence: 17640 bytes are 7.5 sectors of 2352, so the track
    // gets 8.
    audio.resize((audio.size() + cd_sector_bytes - 1) / cd_sector_bytes * cd_sector_bytes, 0);
    const u32 first = 4;
    for (size_t at = 0; at < audio.size(); at += cd_sector_bytes)
        link.d.sectors.emplace_back(audio.begin() + (long)at, audio.begin() + (long)at + cd_sector_bytes);
    link.d.tracks.push_back({first, first});

    run(clock, 0x03, {0x02});
    EXPECT_EQ(cd.position, first);
    // One sector of 2352 bytes holds 588 frames of two 16-bit samples.
    s16 expected[588 * 2];
    std::memcpy(expected, audio.data(), sizeof expected);
    clock.advance(451584);
    EXPECT_EQ(spu.cd_write, 588u);
    // At 44100 Hz the resampler hands the frames on two frames late.
    for (int f = 2; f < 588; ++f) {
        ASSERT_EQ(spu.cd_ring[f][0], expected[2 * (f - 2)]) << f;
        ASSERT_EQ(spu.cd_ring[f][1], expected[2 * (f - 2) + 1]) << f;
    }
    // Play to the end of the disc: type 4 with the tick of the last sector.
    u32 sectors = (u32)link.d.sectors.size();
    // The disc has 4 + 8 = 12 sectors, so this is 6 periods. With the one already played, 7 of the
    // track's 8 sectors are done.
    clock.advance(451584 * (sectors - first - 2));
    EXPECT_TRUE(cd.playing) << "one sector left";
    clock.advance(451584);
    EXPECT_FALSE(cd.playing);
    EXPECT_EQ(irq_flag(), 4);
    acknowledge();

    // Swapped volumes, applied by register 3 index 3 bit 5; muted gives zeros.
    spu_reset();
    // The four volumes sit in registers 2 and 3 at index 2 and registers 1 and 2 at index 3. 0x80
    // passes a sample unchanged, so zero on the straight paths and 0x80 on the crossed ones swaps
    // the channels exactly.
    cd_reg_write(0, 2);
    cd_reg_write(2, 0x00);  // L->L
    cd_reg_write(3, 0x80);  // L->R
    cd_reg_write(0, 3);
    cd_reg_write(1, 0x00);  // R->R
    cd_reg_write(2, 0x80);  // R->L
    cd_reg_write(3, 0x20);
    run(clock, 0x03, {0x02});
    clock.advance(451584);
    for (int f = 2; f < 588; ++f) {
        ASSERT_EQ(spu.cd_ring[f][0], expected[2 * (f - 2) + 1]) << f;
        ASSERT_EQ(spu.cd_ring[f][1], expected[2 * (f - 2)]) << f;
    }
    run(clock, 0x0b);
    u32 w = spu.cd_write;
    clock.advance(451584);
    // The first two frames after the mute still come from the resampler's delay and are let
    // through; from the third on the left channel must be 0.
    for (u32 f = w; f < spu.cd_write; ++f) ASSERT_EQ(spu.cd_ring[f][0], f < w + 2 ? spu.cd_ring[f][0] : 0.0f);
}

// Both channels at full volume into each output add up past 16 bits: the sum is held at
// 32767 and, for the negative half wave, at -32768.
TEST(cd_drive, cd_audio_mixing_is_held_to_16_bits_on_both_signs) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    fill_data_disc(link.d, 4);
    // Added to itself, 30000 gives 60000 and -30000 gives -60000, both beyond 16 bits. Each value
    // fills one sector, the positive one first.
    for (s16 value : {(s16)30000, (s16)-30000}) {
        std::vector<u8> sector(cd_sector_bytes);
        for (size_t i = 0; i < sector.size(); i += 2) {
            sector[i] = (u8)value;
            sector[i + 1] = (u8)((u16)value >> 8);
        }
        link.d.sectors.push_back(sector);
    }
    link.d.tracks.push_back({4, 4});
    cd_reg_write(0, 2);
    // The straight paths keep their volumes from the reset, so opening the crossed ones as well
    // makes each output the sum of both channels.
    cd_reg_write(3, 0x80);  // L->R
    cd_reg_write(0, 3);
    cd_reg_write(2, 0x80);  // R->L
    cd_reg_write(3, 0x20);
    run(clock, 0x03, {0x02});
    clock.advance(451584);
    for (int f = 2; f < 588; ++f) {
        ASSERT_EQ(spu.cd_ring[f][0], 32767.0f) << f;
        ASSERT_EQ(spu.cd_ring[f][1], 32767.0f) << f;
    }
    clock.advance(451584);
    // Frames 588 and 589 are the last two of the positive sector, handed on late, so the check
    // starts after them.
    for (int f = 588 + 2; f < 2 * 588; ++f) {
        ASSERT_EQ(spu.cd_ring[f][0], -32768.0f) << f;
        ASSERT_EQ(spu.cd_ring[f][1], -32768.0f) << f;
    }
}

TEST(cd_xa, sectors_match_ffmpeg_adpcm_xa) {
    fresh_machine m;
    test_rng rng(2024);
    // Bit 0 of the coding byte means stereo and bit 2 the lower rate of 18900 Hz, so these are the
    // four 4-bit formats.
    for (u8 coding : {0x00, 0x01, 0x04, 0x05}) {
        std::vector<u8> file;
        std::vector<std::vector<u8>> sectors;
        for (u32 i = 0; i < 6; ++i) {
            sectors.push_back(xa_sound_sector(i, 1, 0, coding, rng));
            file.insert(file.end(), sectors.back().begin(), sectors.back().end());
        }
        std::string path = (m.folder / "xa.str").string();
        write_bytes(path, file);
        std::vector<s16> reference;
        std::string error;
        ASSERT_TRUE(ffmpeg_decode(path, "psxstr", reference, error)) << error;
        std::vector<s16> ours;
        // The decoder predicts from earlier samples, so the history runs on from sector to sector
        // and starts at zero for each coding.
        s32 history[2][2] = {};
        s16 buffer[4032 * 2];
        for (const auto& s : sectors) {
            int frames = xa_decode_samples(s.data(), buffer, history);
            // A sector has 18 groups of 8 units with 28 samples, 18 * 8 * 28 = 4032; stereo shares
            // them between two channels.
            EXPECT_EQ(frames, (coding & 1) ? 2016 : 4032);
            ours.insert(ours.end(), buffer, buffer + frames * ((coding & 1) ? 2 : 1));
        }
        ASSERT_EQ(ours.size(), reference.size()) << "coding " << (int)coding;
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], reference[i]) << "coding " << (int)coding << " sample " << i;
    }
}

// A sound unit's shift is its parameter's low nibble up to 12; 13 to 15 work as 9. Nibble 1
// (0x1000 before the shift) with filter 0 shows the shift taken.
TEST(cd_xa, shifts_above_12_work_as_9) {
    std::vector<u8> sector(cd_sector_bytes, 0);
    sector[19] = 0x00;  // mono, 37800 Hz, 4-bit
    u8* group = sector.data() + 24;
    group[4] = 0x0c, group[5] = 0x0d, group[6] = 0x0f;  // units 0, 1, 2
    // After 16 parameter bytes a group holds 28 words, each with one nibble per unit. The low and
    // high nibbles of the first byte belong to units 0 and 1, the low nibble of the second to unit
    // 2.
    for (int n = 0; n < 28; ++n) group[16 + 4 * n] = 0x11, group[16 + 4 * n + 1] = 0x01;
    s32 history[2][2] = {};
    s16 out[4032 * 2];
    ASSERT_EQ(xa_decode_samples(sector.data(), out, history), 4032);
    // In mono the units follow each other, 28 samples each. 0x1000 shifted right by 12 is 1, and
    // by 9 it is 8.
    for (int n = 0; n < 28; ++n) {
        EXPECT_EQ(out[n], 1) << n;            // shift 12
        EXPECT_EQ(out[28 + n], 8) << n;       // 13 as 9
        EXPECT_EQ(out[56 + n], 8) << n;       // 15 as 9
    }
}

TEST(cd_xa, filter_picks_the_channel_and_data_sectors_still_arrive) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    test_rng rng(7);
    link.d.sectors.push_back(xa_sound_sector(0, 1, 0, 0x01, rng));  // wanted
    link.d.sectors.push_back(xa_sound_sector(1, 1, 1, 0x01, rng));  // other channel
    link.d.sectors.push_back(data_sector(2, 0x99));
    link.d.sectors.push_back(xa_sound_sector(3, 1, 0, 0x01, rng));  // wanted
    link.d.tracks.push_back({0, 0});
    run(clock, 0x0d, {0x01, 0x00});
    // Mode 0x48 is 0x40, send XA sound to the sound chip, with 0x08, play just the file and
    // channel set by the command before.
    run(clock, 0x0e, {0x48});
    run(clock, 0x06);
    clock.advance(cd_sector_period(true) + 300000);
    // A sound sector that is played raises no data interrupt; the guest hears it but is not asked
    // to fetch it.
    EXPECT_EQ(irq_flag(), 0);
    double first = spu.cd_write;
    // 2016 frames at 37800 Hz become 2352 at 44100 Hz; the tolerance of 2 covers the resampler's
    // delay.
    EXPECT_NEAR(first, 2016.0 * 44100 / 37800, 2.0);
    clock.advance(451584);
    EXPECT_EQ(spu.cd_write, first) << "channel 1 filtered out";
    clock.advance(451584);
    EXPECT_EQ(irq_flag(), 1);
    EXPECT_EQ(cd.data_sector[24], 0x99);
    acknowledge();
    clock.advance(451584);
    EXPECT_NEAR((double)spu.cd_write, 2 * 2016.0 * 44100 / 37800, 2.0);
    EXPECT_EQ(spu.cd_active, 0) << "2352 frames are not yet 5200";
}

TEST(cd_state, section_round_trips_and_rejects_bad_counts) {
    fresh_machine m;
    device_test_clock clock;
    disc_link link;
    fill_data_disc(link.d, 8);
    command(0x06);
    clock.advance(25000);
    clock.advance(cd_sector_period(true) + 300000);  // a type 3 presented, a type 1 queued
    ASSERT_EQ(cd.queue_count, 1u);
    ASSERT_GE(cd.pending_count, 1u);
    std::string path = (m.folder / "cd.state").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    // The second member picks the direction, 0 to write and 1 to read; cd_save_state serves for
    // both.
    state_stream out{f, 0, 1};
    cd_save_state(out);
    std::fclose(f);
    ASSERT_TRUE(out.ok);
    cd_drive_state saved = cd;

    // Resets the drive so that the values compared below can come only from the file.
    cd_reset();
    f = std::fopen(path.c_str(), "rb");
    state_stream in{f, 1, 1};
    cd_save_state(in);
    std::fclose(f);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(cd.pending_count, saved.pending_count);
    EXPECT_EQ(std::memcmp(cd.pending, saved.pending, sizeof cd.pending), 0);
    EXPECT_EQ(cd.queue[0].type, 1);

    std::vector<u8> bytes(std::filesystem::file_size(path));
    f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    // Byte offsets into the saved section. The sums count a single 19-byte queue entry, so they
    // hold only with the queue_count of 1 asserted above, and a change to the layout of the saved
    // state must be carried over here.
    const long queue_count = 4, param_count = 4 + 4 + 19 + 3 + 16;
    const long pending_count = param_count + 4 + 16 + 8 + 3 + 8 + 6 + 2 * 2352;
    struct patch {
        long at;
        u32 value;
    };
    for (patch p : {patch{queue_count, 0x4000000}, patch{param_count, 17}, patch{pending_count, 3},
                    patch{pending_count + 4, 4096}}) {
        // Each case starts from the good bytes, so a load is refused for the one patched value
        // alone.
        std::vector<u8> copy = bytes;
        std::memcpy(&copy[p.at], &p.value, 4);
        std::string bad = (m.folder / "bad.state").string();
        write_bytes(bad, copy);
        f = std::fopen(bad.c_str(), "rb");
        state_stream s{f, 1, 1};
        cd_save_state(s);
        std::fclose(f);
        EXPECT_FALSE(s.ok) << "offset " << p.at;
    }
    // A queued response holds at most 16 bytes and is of type 1 to 5.
    const long entry_type = queue_count + 4, entry_length = entry_type + 1;
    struct byte_patch {
        long at;
        u8 value;
        bool ok;
    };
    // Tries both sides of each limit: type 5 and length 16 still load, type 6 and length 17 do
    // not.
    for (byte_patch p : {byte_patch{entry_type, 5, true}, byte_patch{entry_type, 6, false},
                         byte_patch{entry_length, 16, true}, byte_patch{entry_length, 17, false}}) {
        std::vector<u8> copy = bytes;
        copy[p.at] = p.value;
        std::string patched = (m.folder / "patched.state").string();
        write_bytes(patched, copy);
        f = std::fopen(patched.c_str(), "rb");
        state_stream s{f, 1, 1};
        cd_save_state(s);
        std::fclose(f);
        EXPECT_EQ(s.ok != 0, p.ok) << "offset " << p.at << " value " << (int)p.value;
    }
    // An idle drive, nothing queued, loads too.
    cd_reset();
    f = std::fopen(path.c_str(), "wb");
    state_stream idle_out{f, 0, 1};
    cd_save_state(idle_out);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    state_stream idle_in{f, 1, 1};
    cd_save_state(idle_in);
    std::fclose(f);
    EXPECT_TRUE(idle_in.ok);
}
