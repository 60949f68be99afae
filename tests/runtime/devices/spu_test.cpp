#include "runtime/devices/spu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/device_links.h"
#include "tests/support/adpcm_tools.h"
#include "tests/support/device_test_clock.h"
#include "tests/support/fresh_machine.h"

namespace {

constexpr u32 spu_base = 0x1f801c00;
void voice_write(int v, u32 reg, u16 value) { spu_register_write(spu_base + 16 * v + reg, value); }
void main_write(u32 offset, u16 value) { spu_register_write(spu_base + offset, value); }

// Places raw bytes in sound RAM through the transfer register, as the game's
// sound library does without DMA.
void ram_upload(u32 address, const std::vector<u8>& bytes) {
    main_write(0x1a6, (u16)(address / 8));
    for (size_t i = 0; i < bytes.size(); i += 2)
        main_write(0x1a8, (u16)(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8));
}

std::vector<u8> block(u8 header, u8 flags, u8 fill) {
    std::vector<u8> b(16, fill);
    b[0] = header;
    b[1] = flags;
    return b;
}

// One output sample per call.
void step(device_test_clock& clock, int samples = 1) {
    clock.advance(768 * samples);
    spu_sync();
}

// A voice at full, flat envelope so that its output follows the samples.
void key_on_flat(int v, u32 address, u16 pitch) {
    voice_write(v, 0x4, pitch);
    voice_write(v, 0x6, (u16)(address / 8));
    voice_write(v, 0x8, 0x000f);  // fastest linear attack, sustain level 15
    voice_write(v, 0xa, 0x0000);  // sustain rises, release fastest
    main_write(0x188 + (v >= 16 ? 2 : 0), (u16)(1u << (v & 15)));
}

s32 flat_output(s32 level, s32 sample) { return (s32)((float)level * (float)sample / 32768.0f); }

}  // namespace

TEST(spu_adpcm, sound_ram_blocks_match_ffmpeg_adpcm_psx) {
    fresh_machine m;
    std::vector<u8> blocks = encode_spu_blocks(400, 12345);
    std::string path = (m.folder / "blocks.vag").string();
    write_bytes(path, vag_file(blocks));
    std::vector<s16> reference;
    std::string error;
    ASSERT_TRUE(ffmpeg_decode(path, "vag", reference, error)) << error;
    ASSERT_EQ(reference.size(), 400u * 28);

    std::vector<s16> ours(400 * 28);
    s32 h1 = 0, h2 = 0;
    for (int b = 0; b < 400; ++b) spu_adpcm_decode_block(&blocks[16 * b], &ours[28 * b], h1, h2);
    int filters_seen = 0;
    for (int b = 0; b < 400; ++b) filters_seen |= 1 << (blocks[16 * b] >> 4);
    EXPECT_EQ(filters_seen, 0x1f);
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], reference[i]) << "sample " << i;
}

// A decoded sample is held to 16 bits on both sides: with shift 0 and filter 1 (60/64 of the
// previous sample) the nibble's 4096 and the history give exactly 32767 and 32768, and -32768
// and -32769.
TEST(spu_adpcm, decoded_samples_are_held_to_16_bits) {
    struct clamp_case {
        s32 history;
        u8 nibble;
        s16 want;
    };
    const clamp_case cases[] = {
        {30582, 0x1, 32767}, {30583, 0x1, 32767}, {-30584, 0xf, -32768}, {-30585, 0xf, -32768},
    };
    for (auto c : cases) {
        std::vector<u8> b = block(0x10, 0x00, 0x00);
        b[2] = c.nibble;
        s32 h1 = c.history, h2 = 0;
        s16 out[28];
        spu_adpcm_decode_block(b.data(), out, h1, h2);
        EXPECT_EQ(out[0], c.want) << c.history;
    }
}

// Shifts above 12 work as 9, filters above 4 as 4 (122/64 and -60/64 of the two samples before).
TEST(spu_adpcm, shifts_above_12_and_filters_above_4) {
    struct header_case {
        u8 header;
        s32 h1, h2;
        u8 nibble;
        s16 want;
    };
    const header_case cases[] = {
        {0x0c, 0, 0, 0x1, 1},     {0x0d, 0, 0, 0x1, 8},     {0x0f, 0, 0, 0x1, 8},
        {0x4c, 64, 64, 0x0, 62},  {0x5c, 64, 64, 0x0, 62},  {0x7c, 64, 64, 0x0, 62},
    };
    for (auto c : cases) {
        std::vector<u8> b = block(c.header, 0x00, 0x00);
        b[2] = c.nibble;
        s32 h1 = c.h1, h2 = c.h2;
        s16 out[28];
        spu_adpcm_decode_block(b.data(), out, h1, h2);
        EXPECT_EQ(out[0], c.want) << std::hex << (int)c.header;
    }
}

// The registers end with 0x1f801dfe: writes from 0x1f801e00 on are ignored and read 0.
TEST(spu_voice, registers_end_below_0x1f801e00) {
    fresh_machine m;
    main_write(0x1fe, 0x1234);
    main_write(0x200, 0x5678);
    main_write(0x3fe, 0x9abc);
    EXPECT_EQ(spu_register_read(spu_base + 0x1fe), 0x1234u);
    EXPECT_EQ(spu_register_read(spu_base + 0x200), 0u);
    EXPECT_EQ(spu_register_read(spu_base + 0x3fe), 0u);
}

TEST(spu_voice, nearest_pitch_1000_plays_one_zero_then_the_samples_in_order) {
    fresh_machine m;
    device_test_clock clock;
    spu_options.audio_interp = 0;
    std::vector<u8> data = encode_spu_blocks(3, 77);
    data[16 * 2 + 1] = 0x03;  // loop back to the start at the end of block 2
    ram_upload(0x1000, data);
    std::vector<s16> decoded(84);
    s32 h1 = 0, h2 = 0;
    for (int b = 0; b < 3; ++b) spu_adpcm_decode_block(&data[16 * b], &decoded[28 * b], h1, h2);

    key_on_flat(0, 0x1000, 0x1000);
    std::vector<s32> outputs, levels;
    for (int i = 0; i < 90; ++i) {
        step(clock);
        outputs.push_back(spu.voices[0].last_output);
        levels.push_back(spu.voices[0].level);
    }
    EXPECT_EQ(outputs[0], 0);
    for (int i = 1; i < 85; ++i) ASSERT_EQ(outputs[i], flat_output(levels[i], decoded[i - 1])) << i;
    EXPECT_EQ(spu_register_read(spu_base + 0x19c) & 1, 1) << "loop end passed";
    EXPECT_TRUE(spu.voices[0].active);
}

TEST(spu_voice, loop_end_flags_release_or_repeat) {
    fresh_machine m;
    device_test_clock clock;
    ram_upload(0x2000, block(0x00, 0x01, 0x77));  // loop end without repeat
    ram_upload(0x3000, block(0x00, 0x04, 0x11));  // repeat start
    ram_upload(0x3010, block(0x00, 0x03, 0x22));  // loop end, keep playing
    key_on_flat(1, 0x2000, 0x1000);
    key_on_flat(2, 0x3000, 0x1000);
    EXPECT_EQ(spu.loop_reached & 2, 2u) << "first block already ends the sample";
    step(clock);
    EXPECT_FALSE(spu.voices[1].active);
    EXPECT_EQ(spu.voices[1].last_output, 0);

    step(clock, 60);
    EXPECT_TRUE(spu.voices[2].active);
    EXPECT_EQ(spu.loop_reached & 4, 4u);
    EXPECT_EQ(spu_register_read(spu_base + 16 * 2 + 0xe), 0x3000 / 8);
    EXPECT_EQ(spu.voices[2].current_address, 0x3010u) << "jumped back to the repeat block, then on";
}

TEST(spu_voice, key_off_of_an_inactive_voice_changes_nothing) {
    fresh_machine m;
    device_test_clock clock;
    spu_voice before = spu.voices[3];
    main_write(0x18c, 1 << 3);
    EXPECT_EQ(std::memcmp(&before, &spu.voices[3], sizeof before), 0);
    ram_upload(0x1000, block(0x00, 0x00, 0x33));
    key_on_flat(3, 0x1000, 0x1000);
    step(clock, 4);
    main_write(0x18c, 1 << 3);
    EXPECT_EQ(spu.voices[3].phase, env_release);
}

TEST(spu_voice, pitch_above_4000_plays_as_4000) {
    fresh_machine m;
    device_test_clock clock;
    ram_upload(0x1000, block(0x00, 0x00, 0x12));
    key_on_flat(4, 0x1000, 0x4000);
    key_on_flat(5, 0x1000, 0x7fff);
    step(clock, 37);
    EXPECT_EQ(spu.voices[4].current_address, spu.voices[5].current_address);
    EXPECT_EQ(spu.voices[4].sample_index, spu.voices[5].sample_index);
    EXPECT_EQ(spu.voices[4].pitch_counter, spu.voices[5].pitch_counter);
}

TEST(spu_envelope, phases_follow_the_rates) {
    fresh_machine m;
    device_test_clock clock;
    struct row {
        u16 a, b;
        std::vector<s32> levels;  // after each sample, until key off
        std::vector<s32> release;  // after key off
    };
    const row rows[] = {
        // Linear attack rate 0 (+14336 a sample), decay rate 0 (half the
        // level a step) to sustain level 7 (0x4000), sustain rising fast,
        // release linear rate 0 (-16384 a sample).
        {0x0007, 0x0000, {14336, 28672, 0x7fff, 16383, 30719, 0x7fff}, {16383, 0}},
        // Rate 12 attack: one step every 2 samples, step 7.
        {0x3000 | 0xf, 0x0000 | 13, {0, 7, 7, 14, 14, 21}, {21, 21, 21, 13}},
        // Exponential attack, rate 0: step 4 (+8192) reaches 0x6000 and still steps every
        // sample; step 5 (+10240) passes it at 30720 and then steps every fourth sample.
        {0x830f, 0x0000, {8192, 16384, 24576, 0x7fff}, {16383, 0}},
        {0x820f, 0x0000, {10240, 20480, 30720, 30720, 30720, 30720, 0x7fff}, {16383, 0}},
        // Decay rate 12 (above 11): a step every second sample, -8 x level / 32768.
        {0x00ce, 0x0000, {14336, 28672, 0x7fff, 0x7fff, 32759, 32759, 32751}, {16367, 0}},
    };
    for (const row& r : rows) {
        spu_reset();
        ram_upload(0x1000, block(0x00, 0x00, 0x40));
        voice_write(0, 0x4, 0x1000);
        voice_write(0, 0x6, 0x1000 / 8);
        voice_write(0, 0x8, r.a);
        voice_write(0, 0xa, r.b);
        main_write(0x188, 1);
        for (size_t i = 0; i < r.levels.size(); ++i) {
            step(clock);
            EXPECT_EQ(spu.voices[0].level, r.levels[i]) << std::hex << r.a << " sample " << i;
            EXPECT_EQ(spu_register_read(spu_base + 0xc), (u16)r.levels[i]);
        }
        main_write(0x18c, 1);
        for (size_t i = 0; i < r.release.size(); ++i) {
            step(clock);
            EXPECT_EQ(spu.voices[0].level, r.release[i]) << std::hex << r.a << " release " << i;
        }
    }
    // Decay rate 9 from 0x7fff lands on 30720, sustain level 14's (14 + 1) x 2048, after 65
    // steps: that is sustain already, which here rises to 0x7fff with the next sample.
    spu_reset();
    ram_upload(0x1000, block(0x00, 0x00, 0x40));
    voice_write(0, 0x4, 0x1000);
    voice_write(0, 0x6, 0x1000 / 8);
    voice_write(0, 0x8, 0x009e);
    voice_write(0, 0xa, 0x0000);
    main_write(0x188, 1);
    step(clock, 3 + 64);
    EXPECT_GT(spu.voices[0].level, 30720);
    step(clock);
    EXPECT_EQ(spu.voices[0].level, 30720);
    EXPECT_EQ(spu.voices[0].phase, env_sustain);
    step(clock);
    EXPECT_EQ(spu.voices[0].level, 0x7fff);
    // The first row ends its release at 0: the voice is off.
    spu_reset();
    ram_upload(0x1000, block(0x00, 0x00, 0x40));
    key_on_flat(0, 0x1000, 0x1000);
    step(clock, 4);
    main_write(0x18c, 1);
    step(clock, 3);
    EXPECT_EQ(spu.voices[0].phase, env_off);
    EXPECT_FALSE(spu.voices[0].active);
}

TEST(spu_mix, noise_voices_ignore_their_samples_and_unmute_gates_the_output) {
    fresh_machine m;
    device_test_clock clock;
    std::string pcm = (m.folder / "out.pcm").string();
    ASSERT_TRUE(spu_pcm_open(pcm.c_str()));
    // Silent sample data: only the noise voice can make sound.
    ram_upload(0x1000, block(0x00, 0x00, 0x00));
    main_write(0x194, 1 << 6);
    voice_write(6, 0x0, 0x3fff);
    voice_write(6, 0x2, 0x3fff);
    key_on_flat(6, 0x1000, 0x1000);
    main_write(0x1aa, 0x3f00);  // fastest noise clock, muted
    main_write(0x180, 0x3fff);
    main_write(0x182, 0x3fff);
    step(clock, 100);
    main_write(0x1aa, 0x7f00);  // unmuted
    step(clock, 100);
    spu_pcm_close();
    std::string bytes = m.read_file("out.pcm");
    ASSERT_EQ(bytes.size(), 200u * 4);
    std::vector<s16> s(400);
    std::memcpy(s.data(), bytes.data(), bytes.size());
    for (int i = 0; i < 200; ++i) EXPECT_EQ(s[i], 0) << "muted output " << i;
    int distinct = 0;
    for (int i = 101; i < 200; ++i) distinct += s[2 * i] != s[2 * i - 2];
    EXPECT_GT(distinct, 70);
}

// The noise clock steps the noise register each time its accumulator reaches 0x40000: at
// 4 << 15 a sample that is every second sample, exactly.
TEST(spu_mix, noise_steps_when_its_clock_reaches_0x40000) {
    fresh_machine m;
    device_test_clock clock;
    ram_upload(0x1000, block(0x00, 0x00, 0x00));
    key_on_flat(0, 0x1000, 0x1000);
    main_write(0x1aa, 0xbc00);  // on, noise shift 15, step 4
    const u32 want[] = {1, 3, 3, 7, 7, 15};  // bit 0 = NOT (bits 15, 12, 11, 10 XORed)
    for (u32 w : want) {
        step(clock);
        EXPECT_EQ(spu.noise_level, w);
    }
}

// Four loud voices drive the output to its limit: the soft limiter ends at 1.0, which the PCM
// dump writes as 32767.
TEST(spu_mix, a_full_output_is_32767_in_the_pcm_file) {
    fresh_machine m;
    device_test_clock clock;
    std::string pcm = (m.folder / "loud.pcm").string();
    ASSERT_TRUE(spu_pcm_open(pcm.c_str()));
    ram_upload(0x1000, block(0x00, 0x03, 0x77));  // 28672 again and again
    for (int v = 0; v < 4; ++v) {
        voice_write(v, 0x0, 0x3fff);
        voice_write(v, 0x2, 0x3fff);
        key_on_flat(v, 0x1000, 0x1000);
    }
    main_write(0x1aa, 0xc000);  // on, unmuted
    main_write(0x180, 0x3fff);
    main_write(0x182, 0x3fff);
    step(clock, 40);
    spu_pcm_close();
    std::string bytes = m.read_file("loud.pcm");
    ASSERT_EQ(bytes.size(), 40u * 4);
    std::vector<s16> s(80);
    std::memcpy(s.data(), bytes.data(), bytes.size());
    for (int i = 60; i < 80; ++i) EXPECT_EQ(s[i], 32767) << i;
}

TEST(spu_mix, pcm_file_gets_one_frame_per_768_cycles) {
    fresh_machine m;
    device_test_clock clock;
    std::string pcm = (m.folder / "len.pcm").string();
    ASSERT_TRUE(spu_pcm_open(pcm.c_str()));
    clock.advance(768 * 10000 + 500);
    spu_sync();
    clock.advance(300);  // the 500 left over and these 300 make one more sample
    spu_sync();
    std::fflush(nullptr);
    spu_pcm_close();
    EXPECT_EQ(std::filesystem::file_size(pcm), 4u * 10001);
    // Without any sync, slot 9 keeps the stream going.
    ASSERT_TRUE(spu_pcm_open(pcm.c_str()));
    clock.advance(33868 * 4);
    spu_pcm_close();
    EXPECT_GE(std::filesystem::file_size(pcm), 4u * (33868 * 3 / 768));
}

TEST(spu_reverb, setting_off_leaves_the_ring_alone_and_on_writes_it) {
    fresh_machine m;
    device_test_clock clock;
    for (int on = 0; on < 2; ++on) {
        spu_reset();
        spu_options.reverb = on;
        ram_upload(0x1000, encode_spu_blocks(4, 9));
        main_write(0x198, 1);  // voice 0 into the reverb
        main_write(0x1a2, 0x60000 / 8);
        // All-pass offsets, then volumes, then ring addresses, then input volumes.
        main_write(0x1c0, 0x0010);
        main_write(0x1c2, 0x0008);
        for (u32 r = 0x1c4; r < 0x1d4; r += 2) main_write(r, 0x5000);
        for (u32 r = 0x1d4; r < 0x1fc; r += 2) main_write(r, (u16)(0x0100 + r - 0x1d4));
        main_write(0x1fc, 0x7000);
        main_write(0x1fe, 0x7000);
        main_write(0x184, 0x4000);
        main_write(0x186, 0x4000);
        main_write(0x1aa, 0xc080);  // unmuted, reverb writes on
        main_write(0x180, 0x3fff);
        main_write(0x182, 0x3fff);
        voice_write(0, 0x0, 0x3fff);
        voice_write(0, 0x2, 0x3fff);
        std::vector<u8> ring_before(spu.ram + 0x60000, spu.ram + 0x80000);
        key_on_flat(0, 0x1000, 0x800);
        step(clock, 200);
        bool ring_changed = std::memcmp(ring_before.data(), spu.ram + 0x60000, ring_before.size()) != 0;
        EXPECT_EQ(ring_changed, on == 1);
        EXPECT_EQ(spu.reverb_position, on ? 0x60000u + 2 * 100 : 0x60000u) << "half rate";
    }
    spu_options.reverb = 1;
}

TEST(spu_cd_input, pushes_fill_the_ring_and_sound_after_5200_frames) {
    fresh_machine m;
    device_test_clock clock;
    std::vector<s16> frames(588 * 2, 1000);
    for (int push = 1; push <= 9; ++push) {
        spu_cd_input_push(frames.data(), 588, 44100);
        EXPECT_EQ(spu.cd_write, 588u * push);
        EXPECT_EQ(spu.cd_active, push == 9) << push;
    }
    step(clock, 10);
    EXPECT_EQ(spu.cd_read, 10u);
    // 5200 buffered frames are not yet enough; the 5201st starts the input.
    spu_reset();
    for (int push = 0; push < 8; ++push) spu_cd_input_push(frames.data(), 588, 44100);
    spu_cd_input_push(frames.data(), 5200 - 8 * 588, 44100);
    EXPECT_EQ(spu.cd_write, 5200u);
    EXPECT_FALSE(spu.cd_active);
    spu_cd_input_push(frames.data(), 1, 44100);
    EXPECT_TRUE(spu.cd_active);
    // 37800 Hz input is stretched to 44100 Hz.
    spu_reset();
    spu_cd_input_push(frames.data(), 588, 37800);
    EXPECT_NEAR((double)spu.cd_write, 588.0 * 44100 / 37800, 1.0);
}

TEST(spu_transfer, the_largest_block_count_ends_with_the_last_pass_over_each_memory) {
    // 65535 blocks of 65535 words: 16 GB moved, round sound RAM and guest RAM thousands of times.
    const u64 bytes = 4ull * 0xffffull * 0xffffull;
    for (bool to_sound_ram : {true, false}) {
        SCOPED_TRACE(to_sound_ram ? "to sound RAM" : "to guest RAM");
        fresh_machine m;
        device_test_clock clock;
        for (u32 i = 0; i < guest_ram_size; ++i) guest_ram[i] = (u8)(i * 7 + (i >> 11));
        for (u32 i = 0; i < 0x80000; ++i) spu.ram[i] = (u8)(i * 13 + (i >> 9));
        std::vector<u8> guest_before(guest_ram, guest_ram + guest_ram_size);
        std::vector<u8> sound_before(spu.ram, spu.ram + 0x80000);
        main_write(0x1a6, 0x100 / 8);
        main_write(0x1a4, 0x4000 / 8);
        main_write(0x1aa, 0x0040);
        const u32 base = 0x10000;
        spu_dma4(base, 0xffffffff, to_sound_ram ? 0x01000201 : 0x01000200);
        EXPECT_EQ(spu.transfer_address, (u32)((0x100 + bytes) & 0x7ffff));
        // The byte left at each destination address is the one its last visit carried.
        const u64 size = to_sound_ram ? 0x80000 : guest_ram_size;
        const u32 start = to_sound_ram ? 0x100 : base;
        for (u32 d = 0; d < size; d += 0x1fff) {
            u64 first = (d - start) & (size - 1);
            u64 last = first + (bytes - 1 - first) / size * size;
            if (to_sound_ram) {
                ASSERT_EQ(spu.ram[d], guest_before[(base + last) & guest_ram_mask]) << d;
            } else {
                ASSERT_EQ(guest_ram[d], sound_before[(0x100 + last) & 0x7ffff]) << d;
            }
        }
        EXPECT_EQ(clock.irqs.size(), to_sound_ram ? 1u : 0u) << "one interrupt, as every address was written";
    }
}

TEST(spu_transfer, dma_and_register_transfers_wrap_and_raise_the_interrupt) {
    fresh_machine m;
    device_test_clock clock;
    for (u32 i = 0; i < 64; ++i) guest_ram[0x10000 + i] = (u8)(i + 1);
    main_write(0x1a6, 0x100 / 8);
    spu_dma4(0x10000, 0x00000000, 0x01000201);  // block size 0: nothing
    EXPECT_EQ(spu.ram[0x100], 0);
    main_write(0x1a4, 0x118 / 8);
    main_write(0x1aa, 0x0040);  // interrupt enable
    spu_dma4(0x10000, 0x00010010, 0x01000201);
    for (u32 i = 0; i < 64; ++i) ASSERT_EQ(spu.ram[0x100 + i], i + 1);
    ASSERT_EQ(clock.irqs.size(), 1u);
    EXPECT_EQ(clock.irqs[0], 9);
    EXPECT_EQ(spu_register_read(spu_base + 0x1ae) & 0x40, 0x40);
    main_write(0x1aa, 0x0000);
    EXPECT_EQ(spu_register_read(spu_base + 0x1ae) & 0x40, 0);

    // Back to guest RAM.
    main_write(0x1a6, 0x100 / 8);
    spu_dma4(0x20000, 0x00000010, 0x01000000);
    EXPECT_EQ(std::memcmp(guest_ram + 0x20000, guest_ram + 0x10000, 64), 0);

    // The transfer register wraps at the end of sound RAM.
    main_write(0x1a6, 0xffff);
    for (int i = 0; i < 5; ++i) main_write(0x1a8, (u16)(0xb000 + i));
    EXPECT_EQ(spu.ram[0x7fff8], 0x00);
    EXPECT_EQ(spu.ram[0x7fffe], 0x03);
    EXPECT_EQ(spu.ram[0x7ffff], 0xb0);
    EXPECT_EQ(spu.ram[0x00000], 0x04);
    EXPECT_EQ(spu.transfer_address, 2u);
}

TEST(spu_transfer, block_at_the_end_of_sound_ram_wraps_byte_by_byte) {
    fresh_machine m;
    device_test_clock clock;
    spu_options.audio_interp = 0;
    std::vector<u8> b = encode_spu_blocks(1, 31);
    b[1] = 0;
    std::memcpy(spu.ram + 0x7fff8, b.data(), 8);
    std::memcpy(spu.ram, b.data() + 8, 8);
    std::vector<s16> decoded(28);
    s32 h1 = 0, h2 = 0;
    spu_adpcm_decode_block(b.data(), decoded.data(), h1, h2);
    key_on_flat(7, 0x7fff8, 0x1000);
    EXPECT_EQ(spu.voices[7].current_address, 0x8u) << "next block follows at the start of RAM";
    for (int i = 0; i < 28; ++i) ASSERT_EQ(spu.voices[7].samples[4 + i], decoded[i]) << i;
}

TEST(spu_state, section_round_trips_and_rejects_bad_indices) {
    fresh_machine m;
    device_test_clock clock;
    ram_upload(0x1000, encode_spu_blocks(8, 5));
    key_on_flat(0, 0x1000, 0x0c00);
    std::vector<s16> frames(588 * 2, 300);
    spu_cd_input_push(frames.data(), 588, 44100);
    step(clock, 50);
    std::string path = (m.folder / "spu.state").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    state_stream out{f, 0, 1};
    spu_state_section(out);
    std::fclose(f);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(std::filesystem::file_size(path),
              4 + 524288 + 1024 + 4 + 2 + 2 + 4 * 7 + 2592 + 4 + 4 + 16 + 4 + 4 + 1 + 8 + 8 +
                  524288 + 4 + 4 + 1 + 32 + 8);
    spu_voice saved = spu.voices[0];

    spu_reset();
    f = std::fopen(path.c_str(), "rb");
    state_stream in{f, 1, 1};
    spu_state_section(in);
    std::fclose(f);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(std::memcmp(&saved, &spu.voices[0], sizeof saved), 0);

    // Offsets of a voice's sample index and of the CD write index in the file.
    const long voice0 = 4 + 524288 + 1024 + 4 + 2 + 2 + 4 * 7;
    const long cd_write = voice0 + 2592 + 4 + 4 + 16 + 4 + 4 + 1 + 8 + 8 + 524288 + 4;
    struct patch {
        long at;
        u32 value;
    };
    for (patch p : {patch{voice0 + 76, 29}, patch{cd_write, 65536}}) {
        std::vector<u8> bytes(std::filesystem::file_size(path));
        f = std::fopen(path.c_str(), "rb");
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        std::memcpy(&bytes[p.at], &p.value, 4);
        std::string bad = (m.folder / "bad.state").string();
        write_bytes(bad, bytes);
        f = std::fopen(bad.c_str(), "rb");
        state_stream s{f, 1, 1};
        spu_state_section(s);
        std::fclose(f);
        EXPECT_FALSE(s.ok) << "offset " << p.at;
    }

    // The chip's last time: never ahead of the clock nor a frame behind it
    // (the chip would mix every sample in between).
    const long last_time = voice0 + 2592 + 8;
    const s64 now = link_hw_now();
    for (s64 t : {now + 1, now - hw_cycles_per_frame - 1, now + ((s64)1 << 53)}) {
        std::vector<u8> bytes(std::filesystem::file_size(path));
        f = std::fopen(path.c_str(), "rb");
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        std::memcpy(&bytes[last_time], &t, 8);
        std::string bad = (m.folder / "bad.state").string();
        write_bytes(bad, bytes);
        f = std::fopen(bad.c_str(), "rb");
        state_stream s{f, 1, 1};
        spu_state_section(s);
        std::fclose(f);
        EXPECT_FALSE(s.ok) << t - now;
        EXPECT_LE(spu.last_time, now);
    }
}

// The cycles carried over to the next sample are fewer than a sample's:
// one short of it loads, a whole sample does not.
TEST(spu_state, cycles_carried_over_load_up_to_one_short_of_a_sample) {
    for (s64 carried : {spu_cycles_per_sample - 1, spu_cycles_per_sample}) {
        fresh_machine m;
        spu.left_over = carried;
        std::string path = (m.folder / "spu.state").string();
        FILE* f = std::fopen(path.c_str(), "wb");
        state_stream out{f, 0, 1};
        spu_state_section(out);
        std::fclose(f);
        spu_reset();
        f = std::fopen(path.c_str(), "rb");
        state_stream in{f, 1, 1};
        spu_state_section(in);
        std::fclose(f);
        EXPECT_EQ(in.ok, carried < spu_cycles_per_sample) << carried;
        if (in.ok) { EXPECT_EQ(spu.left_over, carried); }
    }
}

namespace {
std::vector<float> idle_output;
void record_output(const float* frames, int count) {
    idle_output.insert(idle_output.end(), frames, frames + 2 * count);
}
}  // namespace

// A silent chip is moved on without mixing; over random set-ups the state and
// the samples it gives are byte for byte those of mixing every sample.
TEST(spu_idle, skipped_samples_leave_the_state_mixing_would) {
    fresh_machine m;
    device_links.audio_push_frames = record_output;
    std::mt19937 rng(1234);
    auto bits = [&](u32 n) { return (u32)(rng() & ((1ull << n) - 1)); };
    static spu_state start, mixed;
    int idle_setups = 0;
    for (int setup = 0; setup < 300; ++setup) {
        spu_reset();
        for (u32 i = 0; i < spu_ram_size; i += 4) {
            u32 w = (u32)rng();
            std::memcpy(spu.ram + i, &w, 4);
        }
        for (u32 r = 0x180 / 2; r < 0x200 / 2; ++r) spu.regs[r] = (u16)bits(16);
        if (bits(1)) spu.regs[0x184 / 2] = spu.regs[0x186 / 2] = 0;  // reverb output volumes
        spu.control = (u16)bits(16);
        if (bits(1)) spu.control &= ~0x80;  // reverb writes off
        spu.reverb_start = bits(2) ? (bits(16) * 8) & 0x7fff8 : 0x7fff8;
        spu.reverb_position = spu.reverb_start + ((bits(19) % (0x80000 - spu.reverb_start)) & ~1u);
        spu.reverb_phase = (u8)bits(1);
        const float sums[] = {0.0f, -0.0f, 123.5f, -7.25f};
        spu.reverb_sum[0] = sums[bits(2)];
        spu.reverb_sum[1] = sums[bits(2)];
        // Either channel's reverb output may be the one still sounding.
        spu.reverb_out[0] = bits(3) ? (bits(1) ? 0.0f : -0.0f) : -3.0f;
        spu.reverb_out[1] = bits(3) ? 0.0f : 5.0f;
        spu.noise_level = bits(16);
        spu.noise_accumulator = bits(3) ? bits(18) : 0x40000 + bits(16);
        spu.sample_counter = (u32)rng();
        spu.left_over = bits(9);
        spu_options.reverb = (int)bits(1);
        if (!bits(3)) spu.voices[bits(4)].active = 1;  // now and then a voice is on
        const s64 until = spu.last_time + 768 * (s64)(1 + bits(13)) + bits(9);

        start = spu;
        spu_idle_skip = false;
        idle_output.clear();
        spu_catch_up(until);
        std::vector<float> want = idle_output;
        mixed = spu;

        spu = start;
        spu_idle_skip = true;
        idle_output.clear();
        spu_catch_up(until);
        ASSERT_EQ(std::memcmp(&spu, &mixed, sizeof spu), 0) << "set-up " << setup;
        ASSERT_EQ(idle_output.size(), want.size()) << "set-up " << setup;
        ASSERT_EQ(std::memcmp(idle_output.data(), want.data(), want.size() * sizeof(float)), 0)
            << "set-up " << setup;
        bool voice_on = false;
        for (const spu_voice& v : start.voices) voice_on |= v.active != 0;
        const bool reverb_silent = start.reverb_out[0] == 0.0f && start.reverb_out[1] == 0.0f &&
                                   (start.reverb_start >= 0x7fff8 ||
                                    (!(start.control & 0x80) && !start.regs[0x184 / 2] && !start.regs[0x186 / 2]));
        if (!voice_on && (!spu_options.reverb || reverb_silent)) ++idle_setups;
    }
    EXPECT_GT(idle_setups, 50);
}
