// The CD-ROM drive driven by a guest program (tests/guest/cd_script.c) on the
// test disc "cdtest", with the machine's own event slots, interrupt controller
// and DMA running: the program writes commands and reads responses through
// the registers, takes the interrupts by polling I_STAT or through the
// firmware's interrupt chain, and moves sectors by DMA channel 3. The test
// writes the program's script, runs it and checks what it logged, what landed
// in guest RAM and what reached the sound chip's CD input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc.h"
#include "runtime/devices/spu.h"
#include "tests/support/adpcm_tools.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

namespace {

constexpr u32 script_address = 0x80170000;
constexpr u32 read_buffer = 0x80100000;
enum : u32 { op_end, op_command, op_read, op_play_until, op_wait, op_volume, op_interrupts };

// Joined with append, not `+`: g++ 12 takes the move of a `+` result for a write out of bounds (false).
std::string disc_file(const char* name) { return std::string(QEL_TEST_DISC_DIR).append("/").append(name); }

u8 bcd(u32 v) { return (u8)((v / 10 % 10) << 4 | v % 10); }
// The drive's minute:second:frame of a position (disc sector + 150 for absolute ones).
std::vector<u8> msf(u32 position) { return {bcd(position / 4500), bcd(position / 75 % 60), bcd(position % 75)}; }

struct expected_irq {
    u8 type;
    std::vector<u8> bytes;
};

struct cd_script {
    std::vector<u32> words;
    std::vector<expected_irq> expected;  // in the order the program must see them

    cd_script& command(u8 cmd, std::vector<u8> params, std::vector<expected_irq> responses) {
        u32 packed = 0;
        for (size_t i = 0; i < params.size(); ++i) packed |= (u32)params[i] << (8 * i);
        words.insert(words.end(), {op_command, cmd | (u32)params.size() << 8 | (u32)responses.size() << 16, packed});
        expected.insert(expected.end(), responses.begin(), responses.end());
        return *this;
    }
    cd_script& read(u32 sectors, u8 read_command) {
        words.insert(words.end(), {op_read, sectors, read_buffer, read_command});
        expected.push_back({3, {0x22}});
        for (u32 i = 0; i < sectors; ++i) expected.push_back({1, {0x22}});
        return *this;
    }
    cd_script& play_until(u32 sectors, expected_irq last_getlocp) {
        words.insert(words.end(), {op_play_until, sectors});
        expected.push_back(last_getlocp);
        return *this;
    }
    cd_script& wait(expected_irq irq) {
        words.insert(words.end(), {op_wait, irq.type});
        expected.push_back(irq);
        return *this;
    }
    cd_script& volume(u8 ll, u8 lr, u8 rr, u8 rl) {
        words.insert(words.end(), {op_volume, ll | (u32)lr << 8 | (u32)rr << 16 | (u32)rl << 24});
        return *this;
    }
    cd_script& through_firmware() {
        words.push_back(op_interrupts);
        return *this;
    }
};

struct logged_irq {
    u8 type, command;
    bool stray;  // a data-ready interrupt taken while something else was awaited
    std::vector<u8> bytes;
};

struct script_run {
    std::vector<logged_irq> irqs;
    u32 handler_calls = 0;
};

script_run run_script(fresh_machine& m, cd_script script) {
    script.words.push_back(op_end);
    for (size_t i = 0; i < script.words.size(); ++i) guest_write32(m.ctx, script_address + 4 * (u32)i, script.words[i]);
    std::vector<u32> out = guest_program_run(m.ctx, "cd_script");
    script_run run;
    EXPECT_EQ(out.size() % 3, 1u) << "the program did not finish its log";
    if (out.empty()) return run;
    for (size_t at = 0; at + 3 <= out.size(); at += 3) {
        logged_irq irq;
        irq.type = (u8)out[at];
        irq.command = (u8)(out[at] >> 16);
        irq.stray = out[at] >> 31;
        u32 length = std::min<u32>(out[at] >> 8 & 0xff, 8);
        for (u32 i = 0; i < length; ++i) irq.bytes.push_back((u8)(out[at + 1 + i / 4] >> (8 * (i % 4))));
        run.irqs.push_back(irq);
    }
    run.handler_calls = out.back();
    return run;
}

// The program's interrupts against the expected ones, strays aside; strays
// may only be data-ready interrupts of a read that is still running.
void expect_irqs(const script_run& run, const cd_script& script) {
    std::vector<logged_irq> seen;
    for (const logged_irq& irq : run.irqs) {
        if (irq.stray)
            EXPECT_EQ(irq.type, 1) << "stray interrupt after command " << std::hex << (int)irq.command;
        else
            seen.push_back(irq);
    }
    ASSERT_EQ(seen.size(), script.expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].type, script.expected[i].type) << "interrupt " << i << ", command " << std::hex
                                                         << (int)seen[i].command;
        EXPECT_EQ(seen[i].bytes, script.expected[i].bytes) << "interrupt " << i << ", command " << std::hex
                                                           << (int)seen[i].command;
    }
}

struct opened_disc {
    u32 sectors;
    u32 track2;  // INDEX 01 of the first audio track
};

opened_disc open_test_disc() {
    EXPECT_TRUE(disc_open(disc_file("cdtest.cue").c_str()));
    const auto& tracks = disc_tracks();
    EXPECT_EQ(tracks.size(), 3u);
    return {disc_sector_count(), tracks.size() > 1 ? tracks[1].index1 : 0};
}

s16 clamp16(s32 v) { return (s16)std::clamp(v, -32768, 32767); }

}  // namespace

TEST(cd_guest, commands_answer_as_the_drive_table_says) {
    fresh_machine m;
    opened_disc disc = open_test_disc();
    u32 big, size;
    ASSERT_TRUE(iso_find("DATA/BIG.DAT", big, size));
    std::vector<u8> setloc = msf(big + 150), getlocp = {0x01, 0x01};
    for (u8 b : msf(big)) getlocp.push_back(b);  // track 1 starts at sector 0
    for (u8 b : msf(big + 150)) getlocp.push_back(b);
    std::vector<u8> end = msf(disc.sectors + 150), track2 = msf(disc.track2 + 150);

    cd_script s;
    s.command(0x01, {}, {{3, {0x02}}})                                         // Getstat: motor on
        .command(0x0a, {}, {{3, {0x02}}, {2, {0x02}}})                         // Init
        .command(0x0f, {}, {{3, {0x02, 0x20, 0x00, 0x00, 0x00}}})              // Getparam: Init's mode
        .command(0x0e, {0x80}, {{3, {0x02}}})                                  // Setmode
        .command(0x0d, {0x01, 0x02}, {{3, {0x02}}})                            // Setfilter
        .command(0x0f, {}, {{3, {0x02, 0x80, 0x00, 0x01, 0x02}}})
        .command(0x13, {}, {{3, {0x02, 0x01, 0x03}}})                          // GetTN
        .command(0x14, {0x00}, {{3, {0x02, end[0], end[1]}}})                  // GetTD: end of disc
        .command(0x14, {0x01}, {{3, {0x02, 0x00, 0x02}}})
        .command(0x14, {0x02}, {{3, {0x02, track2[0], track2[1]}}})
        .command(0x14, {0x04}, {{3, {0x02, end[0], end[1]}}})                  // beyond the last track
        .command(0x19, {0x20}, {{3, {0x97, 0x01, 0x10, 0xc2}}})                // Test: version
        .command(0x1a, {}, {{3, {0x02}}, {2, {0x02, 0x00, 0x20, 0x00, 'D', 'R', 'T', 'V'}}})  // GetID
        .command(0x1d, {}, {{5, {0x03, 0x40}}})                                // no such command
        .command(0x0b, {}, {{3, {0x02}}})                                      // Mute, Demute
        .command(0x0c, {}, {{3, {0x02}}})
        .command(0x08, {}, {{3, {0x02}}, {2, {0x00}}})                         // Stop: motor off
        .command(0x01, {}, {{3, {0x00}}})
        .command(0x07, {}, {{3, {0x02}}, {2, {0x02}}})                         // MotorOn
        .command(0x02, setloc, {{3, {0x02}}})                                  // Setloc
        .command(0x11, {}, {{3, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}}})  // not applied yet
        .command(0x15, {}, {{3, {0x42}}, {2, {0x02}}})                         // SeekL: seeking, then done
        .command(0x11, {}, {{3, getlocp}});                                    // GetlocP
    script_run run = run_script(m, s);
    expect_irqs(run, s);
    EXPECT_TRUE(std::none_of(run.irqs.begin(), run.irqs.end(), [](const logged_irq& i) { return i.stray; }));
    EXPECT_EQ(run.handler_calls, 0u) << "polled: the firmware's interrupt entry never ran a handler";
    EXPECT_NE(m.read_file("qel.log").find("CD: unknown command 1d\n"), std::string::npos);
}

// A file read sector by sector, by polling at single speed and through the
// firmware's interrupt chain with `cd_fast` 4: every data-ready interrupt
// brings the next sector, the DMA puts it in RAM, and Pause ends the read.
TEST(cd_guest, file_sectors_arrive_by_dma_polled_or_through_the_firmware) {
    struct read_case {
        bool through_firmware;
        int fast;
        u8 mode, read_command;
    };
    for (read_case c : {read_case{false, 1, 0x00, 0x06}, read_case{true, 4, 0x80, 0x1b}}) {
        SCOPED_TRACE(c.through_firmware ? "interrupts through the firmware" : "polling I_STAT");
        fresh_machine m;
        open_test_disc();
        cd_fast = c.fast;
        u32 first, size;
        ASSERT_TRUE(iso_find("DATA/BIG.DAT", first, size));
        std::vector<u8> want;
        ASSERT_TRUE(iso_read_file("DATA/BIG.DAT", want));
        const u32 sectors = (size + 2047) / 2048;
        ASSERT_GT(sectors, 3u);

        cd_script s;
        if (c.through_firmware) s.through_firmware();
        s.command(0x0e, {c.mode}, {{3, {0x02}}})
            .command(0x02, msf(first + 150), {{3, {0x02}}})
            .read(sectors, c.read_command)                    // ReadN or ReadS
            .command(0x09, {}, {{3, {0x22}}, {2, {0x02}}})  // Pause: reading until it is taken
            .command(0x10, {}, {{3, {}}});                   // GetlocL
        script_run run = run_script(m, s);
        cd_fast = 1;
        // GetlocL: header and subheader of the last sector the drive read.
        u8 last[raw_sector_size];
        ASSERT_TRUE(disc_read_sector(cd.position - 1, last));
        s.expected.back().bytes.assign(last + 12, last + 20);
        expect_irqs(run, s);
        for (u32 i = 0; i < size; ++i) ASSERT_EQ(guest_ram[(read_buffer & 0x1fffff) + i], want[i]) << "byte " << i;
        EXPECT_EQ(run.handler_calls, c.through_firmware ? run.irqs.size() : 0u);
        // At most two sectors were read ahead of the ones taken.
        EXPECT_GE(cd.position, first + sectors);
        EXPECT_LE(cd.position, first + sectors + 3);
        EXPECT_FALSE(cd.reading);
    }
}

// CD audio: Play of track 2 (440 Hz left, 660 Hz right, made with sox), the
// drive's volumes with a cross term, GetlocP while playing, Pause, then Play
// from a Setloc position to the end of the disc (type 4).
TEST(cd_guest, cd_audio_reaches_the_sound_chip_with_the_drive_volumes) {
    fresh_machine m;
    opened_disc disc = open_test_disc();
    std::string raw = (m.folder / "track2.raw").string();
    std::string sox = "sox -R -D -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw '" + raw +
                      "' synth 1 sine 440 sine 660 vol 0.5 2>/dev/null";
    ASSERT_EQ(std::system(sox.c_str()), 0) << "sox is needed (scripts/deps.sh installs it)";
    std::vector<u8> bytes = file_bytes(raw);
    ASSERT_EQ(bytes.size(), 44100u * 4);
    auto pcm = [&](u32 frame, int channel) { return (s16)(bytes[4 * frame + 2 * channel] | bytes[4 * frame + 2 * channel + 1] << 8); };

    const u32 played = 10;
    std::vector<u8> getlocp = {0x02, 0x01};
    cd_script s;
    s.volume(0x80, 0x20, 0x40, 0x00)  // L->L, L->R, R->R, R->L
        .command(0x03, {0x02}, {{3, {0x82}}})
        .play_until(played, {3, {}})
        .command(0x09, {}, {{3, {0x82}}, {2, {0x02}}})
        .command(0x02, msf(disc.sectors - 3 + 150), {{3, {0x02}}})
        .command(0x03, {}, {{3, {0x82}}})  // no track: from the Setloc position
        .wait({4, {0x02}});
    script_run run = run_script(m, s);
    // The last GetlocP: track 2, index 1, at least `played` sectors into it.
    ASSERT_GE(run.irqs.size(), 3u);
    const logged_irq& loc = run.irqs[1];
    ASSERT_EQ(loc.bytes.size(), 8u);
    EXPECT_EQ(loc.bytes[0], 0x02);
    EXPECT_EQ(loc.bytes[1], 0x01);
    const u32 relative = (loc.bytes[3] >> 4) * 750 + (loc.bytes[3] & 15) * 75 + (loc.bytes[4] >> 4) * 10 + (loc.bytes[4] & 15);
    EXPECT_GE(relative, played);
    s.expected[1].bytes = loc.bytes;
    expect_irqs(run, s);
    EXPECT_FALSE(cd.playing);

    // Every frame of the played sectors is the track's, mixed with the
    // volumes (x / 0x80); the 44100 Hz input reaches the ring two frames late.
    int left_right_differ = 0;
    for (u32 f = 2; f < played * 588; ++f) {
        const s32 l = pcm(f - 2, 0), r = pcm(f - 2, 1);
        ASSERT_EQ(spu.cd_ring[f][0], clamp16((0x80 * l + 0x00 * r) >> 7)) << "frame " << f;
        ASSERT_EQ(spu.cd_ring[f][1], clamp16((0x40 * r + 0x20 * l) >> 7)) << "frame " << f;
        left_right_differ += l != r;
    }
    EXPECT_GT(left_right_differ, 1000) << "the two channels carry different tones";
}

// XA: ReadS over the interleaved voice file with the filter on channel 1:
// only its mono 18900 Hz sectors are decoded, none of them is delivered as
// data, and the first sector after the file arrives as data.
TEST(cd_guest, xa_sectors_of_the_filtered_channel_reach_the_sound_chip) {
    fresh_machine m;
    open_test_disc();
    u32 first, size;
    ASSERT_TRUE(iso_find("XA/VOICE.XA", first, size));
    std::vector<u8> source = file_bytes(disc_file("cdtest_voice.xa"));
    const u32 sectors = (u32)(source.size() / cd_sector_bytes);
    ASSERT_EQ(size, sectors * 2048);

    cd_script s;
    s.volume(0x60, 0x10, 0x50, 0x08)
        .command(0x0d, {0x01, 0x01}, {{3, {0x02}}})
        .command(0x0e, {0xc8}, {{3, {0x02}}})  // double speed, XA-ADPCM, filter
        .command(0x02, msf(first + 150), {{3, {0x02}}})
        .command(0x1b, {}, {{3, {0x22}}})
        .wait({1, {0x22}})
        .command(0x09, {}, {{3, {0x22}}, {2, {0x02}}});
    script_run run = run_script(m, s);
    expect_irqs(run, s);
    // The data sector came after the whole file.
    EXPECT_GE(cd.position, first + sectors + 1);

    // Channel 1 on its own, decoded by ffmpeg, mixed as a mono source
    // ((L->L + R->L) x s / 0x80 left, (R->R + L->R) x s / 0x80 right) and
    // resampled by the sound chip's CD input, is what the drive fed it.
    std::vector<u8> channel1;
    for (u32 i = 0; i < sectors; ++i) {
        const u8* sector = source.data() + (size_t)i * cd_sector_bytes;
        if (sector[17] == 1) channel1.insert(channel1.end(), sector, sector + cd_sector_bytes);
    }
    ASSERT_EQ(channel1.size(), (size_t)sectors / 2 * cd_sector_bytes);
    std::string path = (m.folder / "channel1.str").string();
    write_bytes(path, channel1);
    std::vector<s16> decoded;
    std::string error;
    ASSERT_TRUE(ffmpeg_decode(path, "psxstr", decoded, error)) << error;
    ASSERT_EQ(decoded.size(), (size_t)sectors / 2 * 4032);

    const u32 written = spu.cd_write;
    std::vector<float> got(&spu.cd_ring[0][0], &spu.cd_ring[0][0] + 2 * written);
    std::vector<s16> mixed;
    for (s16 v : decoded) {
        mixed.push_back(clamp16(((0x60 + 0x08) * v) >> 7));
        mixed.push_back(clamp16(((0x50 + 0x10) * v) >> 7));
    }
    spu_reset();
    spu_cd_input_push(mixed.data(), (int)decoded.size(), 18900);
    ASSERT_EQ(written, spu.cd_write);
    for (u32 f = 0; f < written; ++f) {
        ASSERT_EQ(got[2 * f], spu.cd_ring[f][0]) << "frame " << f;
        ASSERT_EQ(got[2 * f + 1], spu.cd_ring[f][1]) << "frame " << f;
    }
}
