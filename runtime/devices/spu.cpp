/*
 * Emulates the sound chip by mixing in arrears: spu_catch_up turns the hardware cycles since the
 * last call into 44100 Hz samples. The periodic event, register writes, DMA and CD pushes call it
 * before they touch the state, so a change takes effect at its own moment. Voice data runs from
 * sound RAM through voice_decode_block, voice_sample and the envelope into mix_sample, which adds
 * CD input and reverb; emit_block then hands the block to the audio output and the PCM file. The
 * chip's state lives in the global spu, and spu_reset must run first to set the clock and start
 * the event.
 */
#include "runtime/devices/spu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/device_links.h"
#include "runtime/devices/io_devices.h"

spu_state spu;
spu_options_record spu_options;
// When false, silent stretches are mixed sample by sample as well. Both ways must leave the same
// chip state and output, so the flag changes only the speed.
bool spu_idle_skip = true;

namespace {

FILE* pcm_file = nullptr;
int nan_reports = 0;
// Mixed blocks on their way to the audio output and the PCM file.
float mix_block[spu_block_frames * 2];
s16 pcm_block[spu_block_frames * 2];

// Weights of the previous and the one before previous sample, in 64ths: filter 1 adds 60/64 of the
// previous one.
constexpr s32 adpcm_filters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// Register file index of a byte offset from 0x1f801c00.
constexpr u32 reg_main_volume_left = 0x180, reg_main_volume_right = 0x182;
constexpr u32 reg_reverb_volume_left = 0x184, reg_reverb_volume_right = 0x186;
constexpr u32 reg_cd_volume_left = 0x1b0, reg_cd_volume_right = 0x1b2;

inline u16 reg(u32 offset) { return spu.regs[(offset >> 1) & 511]; }

inline s16 ram_read16(u32 byte_address) {
    u32 a = byte_address & 0x7fffe;
    return (s16)(spu.ram[a] | spu.ram[(a + 1) & 0x7ffff] << 8);
}
inline void ram_write16(u32 byte_address, u16 value) {
    u32 a = byte_address & 0x7fffe;
    spu.ram[a] = (u8)value;
    spu.ram[(a + 1) & 0x7ffff] = (u8)(value >> 8);
}

inline s32 clamp16(s32 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// One step of the 16-bit noise shift register.
inline void noise_shift() {
    u32 n = spu.noise_level;
    // The final xor with 1 keeps a zero register moving: from 0 the new bit is 1, so the level
    // becomes 1.
    u32 bit = ((n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10) ^ 1) & 1;
    spu.noise_level = ((n & 0x7fff) << 1) | bit;
}

// Compares in units of 8 bytes, so an interrupt address of 0x1000 matches 0x1000 to 0x1007. The
// flag latches: once raised, no further interrupt comes until a control write with bit 6 clear
// resets it.
void irq_check(u32 address) {
    if (!(spu.control & 0x40)) return;
    if (((address & 0x7ffff) >> 3) != ((spu.irq_address & 0x7ffff) >> 3)) return;
    if (spu.irq_flag & 0x40) return;
    spu.irq_flag |= 0x40;
    link_raise_irq(spu_irq_line);
}

// A value with bit 15 set counts as full volume. Otherwise the low 15 bits are a signed number at
// half scale, hence the doubling: 0x2000 becomes 0x4000 and gives 0.5, while 0x4000 becomes 0x8000
// and gives -1.0.
float volume_of(u16 value) {
    if (value & 0x8000) return 1.0f;
    return (float)(s16)(u16)(value << 1) / 32768.0f;
}

// Full 16-bit scale, unlike volume_of: here 0x4000 is 0.5 and 0x8000 is -1.0.
float signed_volume(u16 value) { return (float)(s16)value / 32768.0f; }

// Decodes the block at the voice's current address into samples[4..31] and moves the address on to
// the next block or back to the repeat address. Both 8-byte halves are checked for the interrupt,
// since a block spans two of the units irq_check compares.
void voice_decode_block(int v) {
    spu_voice& voice = spu.voices[v];
    u32 address = voice.current_address & 0x7fff8;
    irq_check(address);
    irq_check(address + 8);
    u8 block[16];
    // Every byte wraps on its own: a block at 0x7fff8 ends at the start of RAM.
    for (u32 i = 0; i < 16; ++i) block[i] = spu.ram[(address + i) & 0x7ffff];
    // The last four samples of the old block move to the front, so that interpolation can reach
    // across the block boundary.
    std::memmove(voice.samples, voice.samples + 28, 4 * sizeof(s16));
    spu_adpcm_decode_block(block, voice.samples + 4, voice.history1, voice.history2);
    u8 flags = block[1];
    // The repeat address is taken before the end flag is looked at, so a block carrying both flags
    // loops on itself.
    if (flags & 4) voice.repeat_address = address;
    if (flags & 1) {
        spu.loop_reached |= 1u << v;
        voice.current_address = voice.repeat_address & 0x7fff8;
        // An end without the repeat flag silences the voice at once through level 0. The voice
        // stays active until envelope_step, now in release, completes a period and switches it
        // off.
        if (!(flags & 2)) {
            voice.phase = env_release;
            voice.level = 0;
        }
    } else {
        voice.current_address = (address + 16) & 0x7fff8;
    }
}

// Starts a voice, or restarts one that is still sounding, from its start register, which counts in
// 8 bytes: 0x1000 means address 0x8000.
void key_on_voice(int v) {
    spu_voice& voice = spu.voices[v];
    u32 start = (u32)reg(v * 16 + 6) * 8;
    voice.current_address = start & 0x7fff8;
    voice.repeat_address = start & 0x7fff8;
    voice.pitch_counter = 0;
    std::memset(voice.samples, 0, sizeof voice.samples);
    voice.history1 = voice.history2 = 0;
    voice.level = 0;
    voice.counter = 0;
    voice.phase = env_attack;
    spu.loop_reached &= ~(1u << v);
    // The first sample then takes the volume registers directly instead of gliding from the
    // previous note's volume.
    spu.smooth_valid[v] = 0;
    voice.active = 1;
    // Decoding comes after the fields above are set, because the first block's flags may already
    // change the loop bit, the repeat address, the phase and the level. Setting those afterwards
    // would lose what the block asked for.
    voice_decode_block(v);
    voice.sample_index = 0;
    if (log_level >= 4) {
        log_printf("spu: key on voice %d sample %05x pitch %04x frame %d stack:", v, start,
                   reg(v * 16 + 4), (int)frame_counter);
        u32 newest[8];
        int n = shadow_newest(newest, 8);
        for (int k = 0; k < n; ++k) log_printf(" %08x", newest[k]);
        log_printf("\n");
    }
}

// Advances one voice's envelope by one sample. Each phase yields a period in samples and a step,
// and the level moves by the step once per period. Rates above 11 lengthen the period and rates
// below 11 enlarge the step: an attack rate of 13 with step 7 adds 7 every 4 samples, and a rate
// of 5 adds 7 x 64 = 448 every sample.
void envelope_step(int v) {
    spu_voice& voice = spu.voices[v];
    u16 a = reg(v * 16 + 8), b = reg(v * 16 + 10);
    s32 period, step;
    switch (voice.phase) {
        case env_attack:
        case env_sustain:
        case env_release: {
            s32 rate;
            bool exponential, falling;
            if (voice.phase == env_attack) {
                rate = a >> 10 & 31;
                step = 7 - (a >> 8 & 3);
                exponential = a & 0x8000;
                falling = false;
            } else if (voice.phase == env_sustain) {
                rate = b >> 8 & 31;
                exponential = b & 0x8000;
                falling = b & 0x4000;
                step = falling ? -8 + (b >> 6 & 3) : 7 - (b >> 6 & 3);
            } else {
                rate = b & 31;
                exponential = b & 0x20;
                falling = true;
                step = -8;
            }
            period = 1 << std::max(rate - 11, 0);
            step = step * (1 << std::max(11 - rate, 0));
            // An exponential fall shrinks with the level: a step of -16384 at level 0x4000 becomes
            // -8192. The right shift rounds downwards, so even at level 1 a step of -8 still gives
            // -1 and the fall reaches 0.
            if (exponential && falling) step = step * voice.level >> 15;
            // An exponential rise is a linear one that runs four times slower above 0x6000.
            if (exponential && !falling && voice.level > 0x6000) period *= 4;
            break;
        }
        case env_decay: {
            // Decay has no direction or curve bits: it falls exponentially with a base step of -8,
            // and its rate has only 4 bits.
            s32 d = a >> 4 & 15;
            period = 1 << std::max(d - 11, 0);
            step = (-8 * (1 << std::max(11 - d, 0))) * voice.level >> 15;
            break;
        }
        default:
            return;
    }
    if (++voice.counter < period) return;
    voice.counter = 0;
    voice.level = std::clamp(voice.level + step, 0, 0x7fff);
    if (voice.phase == env_attack && voice.level == 0x7fff) {
        voice.phase = env_decay;
    } else if (voice.phase == env_decay && voice.level <= ((a & 15) + 1) << 11) {
        voice.phase = env_sustain;
    } else if (voice.phase == env_release && voice.level == 0) {
        // Here the voice becomes free: mix_sample passes over it until the next key on.
        voice.phase = env_off;
        voice.active = 0;
    }
}

// The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slopes.
inline float catmull_rom(float p0, float p1, float p2, float p3, float t) {
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

// Returns the voice's sample before envelope and volume. The sample index runs from 0 to 27 and
// s[i + 2] is the current sample, two behind the newest one read, so that the cubic modes can look
// ahead; the furthest read is s[31], the last one held.
float voice_sample(const spu_voice& voice, int v) {
    // Noise replaces only the value: the caller goes on stepping and decoding, so block flags and
    // loops work as before.
    if (spu.noise_on >> v & 1) return (float)(s16)spu.noise_level;
    const s16* s = voice.samples;
    int i = voice.sample_index;
    float t = (float)(voice.pitch_counter & 0xfff) / 4096.0f;
    switch (spu_options.audio_interp) {
        case 0:
            return s[i + 2];
        case 1:
            return s[i + 2] + (float)(s[i + 3] - s[i + 2]) * t;
        // A cubic B-spline, which smooths instead of passing through the samples: at t = 0 it
        // gives (s[i + 1] + 4 s[i + 2] + s[i + 3]) / 6.
        case 2: {
            float t2 = t * t, t3 = t2 * t, u = 1.0f - t;
            return (u * u * u * s[i + 1] + (4.0f - 6.0f * t2 + 3.0f * t3) * s[i + 2] +
                    (1.0f + 3.0f * t + 3.0f * t2 - 3.0f * t3) * s[i + 3] + t3 * s[i + 4]) /
                   6.0f;
        }
        default:
            return catmull_rom(s[i + 1], s[i + 2], s[i + 3], s[i + 4], t);
    }
}

// A ring sample named by an address register (value x 8 bytes from the
// reverb position), moved by `back` bytes.
u32 reverb_address(u32 offset_bytes, s32 back) {
    s64 start = spu.reverb_start;
    s64 size = 0x80000 - start;
    // The remainder keeps the sign of the dividend, so a negative one counts back from the end of
    // RAM. With the ring starting at 0x70000, the position there too and back = 2, it is -2 and
    // the address is 0x7fffe.
    s64 r = ((s64)spu.reverb_position + offset_bytes - back - start) % size;
    return (u32)(r < 0 ? r + 0x80000 : r + start);
}
inline float reverb_read(u32 reg_offset, s32 back = 0) {
    return ram_read16(reverb_address((u32)reg(reg_offset) * 8, back));
}
inline float reverb_read_minus(u32 reg_offset, u32 offset_reg) {
    // The difference may be negative, so it is taken in signed numbers and passed as a backward
    // move.
    s32 bytes = ((s32)reg(reg_offset) - (s32)reg(offset_reg)) * 8;
    return ram_read16(reverb_address(0, -bytes));
}
inline void reverb_write(u32 reg_offset, float value) {
    // With bit 7 clear only the writes stop; the reads go on, so the reverb still plays what the
    // ring holds.
    if (!(spu.control & 0x80)) return;
    s32 v = clamp16((s32)std::lrint(value));
    ram_write16(reverb_address((u32)reg(reg_offset) * 8, 0), (u16)v);
}

// One reverb step, run for every second output sample. The input goes through two pairs of wall
// reflections into the ring, four taps per side are summed, and two all-pass stages follow before
// the output volume. A ring start of 0x7fff8 or above turns the unit off.
void reverb_step(float in_left, float in_right) {
    if (spu.reverb_start >= 0x7fff8) {
        spu.reverb_out[0] = spu.reverb_out[1] = 0.0f;
        return;
    }
    const float v_iir = signed_volume(reg(0x1c4)), v_wall = signed_volume(reg(0x1ce));
    const float v_in_l = signed_volume(reg(0x1fc)), v_in_r = signed_volume(reg(0x1fe));
    const float l = in_left * v_in_l, r = in_right * v_in_r;

    // The position advances 2 bytes a step, so the value 2 bytes back is what the previous step
    // wrote at this register's address. Each write moves from that value towards the new
    // reflection by the share v_iir, which makes a low-pass filter.
    float same_l_prev = reverb_read(0x1d4, 2), same_r_prev = reverb_read(0x1d6, 2);
    reverb_write(0x1d4, (reverb_read(0x1e0) * v_wall + l - same_l_prev) * v_iir + same_l_prev);
    reverb_write(0x1d6, (reverb_read(0x1e2) * v_wall + r - same_r_prev) * v_iir + same_r_prev);
    float diff_l_prev = reverb_read(0x1e4, 2), diff_r_prev = reverb_read(0x1e6, 2);
    // The far reflections cross over: the left write reads through 0x1f2 and the right one through
    // 0x1f0. Sorting these into the usual order would remove the exchange between the sides.
    reverb_write(0x1e4, (reverb_read(0x1f2) * v_wall + l - diff_l_prev) * v_iir + diff_l_prev);
    reverb_write(0x1e6, (reverb_read(0x1f0) * v_wall + r - diff_r_prev) * v_iir + diff_r_prev);

    const float c1 = signed_volume(reg(0x1c6)), c2 = signed_volume(reg(0x1c8));
    const float c3 = signed_volume(reg(0x1ca)), c4 = signed_volume(reg(0x1cc));
    float left = reverb_read(0x1d8) * c1 + reverb_read(0x1dc) * c2 + reverb_read(0x1e8) * c3 +
                 reverb_read(0x1ec) * c4;
    float right = reverb_read(0x1da) * c1 + reverb_read(0x1de) * c2 + reverb_read(0x1ea) * c3 +
                  reverb_read(0x1ee) * c4;

    // Each row is one stage: the left address, the right address and the displacement between the
    // write and its delayed read.
    const u32 all_pass[2][3] = {{0x1f4, 0x1f6, 0x1c0}, {0x1f8, 0x1fa, 0x1c2}};
    const float all_pass_volume[2] = {signed_volume(reg(0x1d0)), signed_volume(reg(0x1d2))};
    for (int k = 0; k < 2; ++k) {
        float delayed_l = reverb_read_minus(all_pass[k][0], all_pass[k][2]);
        // The ring must receive the value after the delayed part is subtracted and before it is
        // added back; another order would no longer be an all-pass filter.
        left -= delayed_l * all_pass_volume[k];
        reverb_write(all_pass[k][0], left);
        left = delayed_l + left * all_pass_volume[k];
        float delayed_r = reverb_read_minus(all_pass[k][1], all_pass[k][2]);
        right -= delayed_r * all_pass_volume[k];
        reverb_write(all_pass[k][1], right);
        right = delayed_r + right * all_pass_volume[k];
    }
    spu.reverb_out[0] = left * signed_volume(reg(reg_reverb_volume_left));
    spu.reverb_out[1] = right * signed_volume(reg(reg_reverb_volume_right));
    spu.reverb_position += 2;
    if (spu.reverb_position > 0x7ffff) spu.reverb_position = spu.reverb_start;
}

// Leaves values up to 0.8 alone and bends larger ones towards 1.0 without a kink, as the slope at
// 0.8 is 1 on both sides. An input of 1.0 gives about 0.952.
inline float soft_limit(float x) {
    float m = std::fabs(x);
    if (m <= 0.8f) return x;
    float y = 0.8f + 0.2f * std::tanh(5.0f * (m - 0.8f));
    return x < 0 ? -y : y;
}

// Produces one stereo frame: noise, voices, CD input, reverb, then the main volume. Voices run in
// ascending order because each may be modulated by the one before it.
void mix_sample(float* out) {
    spu.sample_counter += 0x10000;
    // A noise shift is due per 0x40000 accumulated. With both fields at their extremes, 0 and 15,
    // the step is 4 << 15 = 0x20000, so the register shifts every second sample.
    spu.noise_accumulator += ((spu.control >> 8 & 3) + 4) << (spu.control >> 10 & 15);
    while (spu.noise_accumulator >= 0x40000) {
        spu.noise_accumulator -= 0x40000;
        noise_shift();
    }

    float sum[2] = {0, 0}, reverb_in[2] = {0, 0};
    for (int v = 0; v < spu_voice_count; ++v) {
        spu_voice& voice = spu.voices[v];
        if (!voice.active) {
            // A silent voice must read as 0 to the next one, whose pitch modulation then leaves
            // its step unchanged.
            voice.last_output = 0;
            continue;
        }
        u32 step = reg(v * 16 + 4);
        if (v > 0 && (spu.pitch_mod >> v & 1)) {
            // The previous voice was mixed just before, so this is its output for the same sample.
            // Output 0 gives a factor of 0x8000 and leaves the pitch alone; -0x4000 halves a step
            // of 0x1000 to 0x800.
            s32 factor = spu.voices[v - 1].last_output + 0x8000;
            step = (u32)((factor * (s32)(s16)step) >> 15) & 0xffff;
        }
        // A step of 0x1000 advances one source sample per output sample, so this limits a voice to
        // four.
        step = std::min(step, 0x4000u);
        voice.pitch_counter += step;
        while (voice.pitch_counter >= 4096) {
            voice.pitch_counter -= 4096;
            if (++voice.sample_index >= 28) {
                voice_decode_block(v);
                voice.sample_index = 0;
            }
        }
        float sample = voice_sample(voice, v);
        envelope_step(v);
        // Puts the level where the guest reads the voice's current envelope.
        spu.regs[(v * 16 + 12) >> 1] = (u16)voice.level;
        float x = (float)voice.level * sample / 32768.0f;
        // Taken after the envelope but before the volume, so a modulating voice works even when
        // its own volume is 0.
        voice.last_output = (s32)x;

        float target_l = volume_of(reg(v * 16)), target_r = volume_of(reg(v * 16 + 2));
        float* smooth = spu.smooth_volume[v];
        if (!spu.smooth_valid[v]) {
            smooth[0] = target_l;
            smooth[1] = target_r;
            spu.smooth_valid[v] = 1;
        } else {
            // Covers 1/44 of the remaining distance per sample, a time constant of about a
            // millisecond, so that volume changes do not click.
            smooth[0] += (target_l - smooth[0]) * 0.022727273f;
            smooth[1] += (target_r - smooth[1]) * 0.022727273f;
        }
        float l = smooth[0] * x, r = smooth[1] * x;
        sum[0] += l;
        sum[1] += r;
        if (spu.reverb_on >> v & 1) {
            reverb_in[0] += l;
            reverb_in[1] += r;
        }
    }

    if (spu.cd_active) {
        // An empty ring stops the CD input until spu_cd_input_push has built up its reserve again.
        if (spu.cd_read == spu.cd_write) {
            spu.cd_active = 0;
        } else {
            const float* frame = spu.cd_ring[spu.cd_read & 0xffff];
            // The frame is used up even when control bit 0 mutes the input, so muted CD sound
            // keeps running in time.
            spu.cd_read = (spu.cd_read + 1) & 0xffff;
            if (spu.control & 1) {
                float l = frame[0] * signed_volume(reg(reg_cd_volume_left));
                float r = frame[1] * signed_volume(reg(reg_cd_volume_right));
                sum[0] += l;
                sum[1] += r;
                if (spu.control & 4) {
                    reverb_in[0] += l;
                    reverb_in[1] += r;
                }
            }
        }
    }

    // The reverb works at half rate: the inputs of two samples are summed and halved for one step,
    // and its output is held for both samples.
    if (spu_options.reverb) {
        spu.reverb_sum[0] += reverb_in[0];
        spu.reverb_sum[1] += reverb_in[1];
        u8 was = spu.reverb_phase;
        spu.reverb_phase ^= 1;
        if (was == 0) {
            reverb_step(spu.reverb_sum[0] * 0.5f, spu.reverb_sum[1] * 0.5f);
            spu.reverb_sum[0] = spu.reverb_sum[1] = 0.0f;
        }
        sum[0] += spu.reverb_out[0];
        sum[1] += spu.reverb_out[1];
    }

    float main_l = 0, main_r = 0;
    // Clearing bit 14 mutes only the result; voices, CD input and reverb have already moved on.
    if (spu.control & 0x4000) {
        main_l = volume_of(reg(reg_main_volume_left));
        main_r = volume_of(reg(reg_main_volume_right));
    }
    if (log_level >= 3 && nan_reports < 30 &&
        (std::isnan(sum[0]) || std::isnan(sum[1]) || (main_l == 0 && sum[0] != 0))) {
        ++nan_reports;
        log_printf("SPU zero/NaN: l=%f r=%f rv=%f,%f mainvol=%04x,%04x frame %d\n", sum[0], sum[1],
                   spu.reverb_out[0], spu.reverb_out[1], reg(reg_main_volume_left),
                   reg(reg_main_volume_right), (int)frame_counter);
    }
    out[0] = soft_limit(main_l * sum[0] / 32768.0f * 0.8f);
    out[1] = soft_limit(main_r * sum[1] / 32768.0f * 0.8f);
}

// Whether mixing would add nothing to the output and change nothing but the
// noise, the counters and the reverb's phase and position: no voice on, no
// CD input sounding, and a reverb unit that neither writes its ring nor has
// (or will have) any output.
bool mixer_idle() {
    for (const spu_voice& voice : spu.voices)
        if (voice.active) return false;
    if (spu.cd_active) return false;
    if (spu_options.reverb) {
        if (spu.reverb_out[0] != 0.0f || spu.reverb_out[1] != 0.0f) return false;
        // From 0x7fff8 up reverb_step only clears its output, so the registers do not matter
        // there.
        if (spu.reverb_start < 0x7fff8 &&
            ((spu.control & 0x80) || reg(reg_reverb_volume_left) || reg(reg_reverb_volume_right)))
            return false;
    }
    return true;
}

// Leaves the chip exactly as `count` idle samples of mix_sample would, and
// returns the output sample (the same for all of them).
void skip_idle_samples(s64 count, float* out) {
    spu.sample_counter += (u32)(0x10000u * (u64)count);
    const u32 noise_step = ((spu.control >> 8 & 3) + 4) << (spu.control >> 10 & 15);
    // The total gives the shifts by division: 100 samples at 0x20000 from an empty accumulator add
    // up to 0xc80000, which is 50 shifts with no remainder. State that mix_sample changes on
    // silent samples must be moved on here too.
    if (spu.noise_accumulator < 0x40000) {
        u64 total = spu.noise_accumulator + (u64)noise_step * (u64)count;
        spu.noise_accumulator = (u32)(total % 0x40000);
        for (u64 shifts = total / 0x40000; shifts > 0; --shifts) noise_shift();
    } else {
        for (s64 i = 0; i < count; ++i) {
            spu.noise_accumulator += noise_step;
            while (spu.noise_accumulator >= 0x40000) {
                spu.noise_accumulator -= 0x40000;
                noise_shift();
            }
        }
    }
    for (spu_voice& voice : spu.voices) voice.last_output = 0;

    float sum = 0.0f;
    if (spu_options.reverb) {
        // Steps run on the samples whose phase was 0; only the last one's
        // output stays, and with the ring's writes off none leaves a trace.
        const u8 phase = spu.reverb_phase;
        // Steps fall on every other sample: for a count of 5, phase 0 gives steps on samples 1, 3
        // and 5, and phase 1 on samples 2 and 4.
        const s64 steps = phase == 0 ? (count + 1) / 2 : count / 2;
        spu.reverb_phase = (u8)(phase ^ (count & 1));
        if (steps == 0) {
            // Adding +0 looks idle but turns a -0 into +0, just as mix_sample does.
            spu.reverb_sum[0] += 0.0f;
            spu.reverb_sum[1] += 0.0f;
        } else {
            if (spu.reverb_start < 0x7fff8) {
                // The earlier steps only move the position; the full step below moves it once more
                // and sets the output. Its input affects nothing but ring writes, which are off
                // here, so zeros will do.
                for (s64 i = 1; i < steps; ++i) {
                    spu.reverb_position += 2;
                    if (spu.reverb_position > 0x7ffff) spu.reverb_position = spu.reverb_start;
                }
                reverb_step(0.0f, 0.0f);
            } else {
                spu.reverb_out[0] = spu.reverb_out[1] = 0.0f;
            }
            spu.reverb_sum[0] = spu.reverb_sum[1] = 0.0f;
        }
        sum += spu.reverb_out[0];  // +0 or -0: the sum stays +0
    }
    float main_l = 0, main_r = 0;
    if (spu.control & 0x4000) {
        main_l = volume_of(reg(reg_main_volume_left));
        main_r = volume_of(reg(reg_main_volume_right));
    }
    out[0] = soft_limit(main_l * sum / 32768.0f * 0.8f);
    out[1] = soft_limit(main_r * sum / 32768.0f * 0.8f);
}

void emit_block(int frames) {
    if (device_links.audio_push_frames) device_links.audio_push_frames(mix_block, frames);
    if (!pcm_file) return;
    for (int i = 0; i < frames * 2; ++i) {
        float v = mix_block[i] * 32767.0f;
        s32 s = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : (s32)v;
        // The bytes are laid down low first, so the file is little-endian on any host.
        u16 u = (u16)s;
        u8* b = reinterpret_cast<u8*>(&pcm_block[i]);
        b[0] = (u8)u;
        b[1] = (u8)(u >> 8);
    }
    std::fwrite(pcm_block, sizeof(s16) * 2, (size_t)frames, pcm_file);
}

}  // namespace

// Unpacks a 16-byte block, with filter and shift in byte 0, flags in byte 1 and 28 nibbles from
// byte 2 on, low nibble first. The histories go in and out by reference, and the caller must pass
// the same pair for a voice's next block, because each sample is predicted from the two before it.
void spu_adpcm_decode_block(const u8* block, s16* out, s32& history1, s32& history2) {
    int shift = block[0] & 15;
    // Shift values 13 to 15 act as 9.
    if (shift > 12) shift = 9;
    int filter = block[0] >> 4 & 7;
    if (filter > 4) filter = 4;
    const s32 c1 = adpcm_filters[filter][0], c2 = adpcm_filters[filter][1];
    for (int n = 0; n < 28; ++n) {
        u32 nibble = block[2 + n / 2] >> ((n & 1) * 4) & 15;
        // The nibble sits in the top four bits before the shift, which gives it its sign: 0xf
        // becomes -4096, and with shift 12 it ends as -1. Adding 32 rounds the prediction to the
        // nearest whole number.
        s32 sample = ((s32)(s16)(u16)(nibble << 12) >> shift) + ((c1 * history1 + c2 * history2 + 32) >> 6);
        // Clamped before it enters the history, so later predictions build on the sample that was
        // really output.
        sample = clamp16(sample);
        history2 = history1;
        history1 = sample;
        out[n] = (s16)sample;
    }
}

// Besides the chip this resets the options and the idle skip and closes the PCM file, so a caller
// that wants its own settings must apply them afterwards. Taking the present time as last_time
// keeps the first catch-up from mixing the whole past.
void spu_reset() {
    std::memset(&spu, 0, sizeof spu);
    for (spu_voice& voice : spu.voices) {
        voice.phase = env_off;
        voice.active = 0;
        voice.sample_index = 28;
    }
    spu.noise_level = 1;
    spu.last_time = link_hw_now();
    spu_idle_skip = true;
    spu_options = spu_options_record{};
    nan_reports = 0;
    spu_pcm_close();
    link_event_set_owner(spu_event_slot, spu_event);
    link_event_schedule(spu_event_slot, spu_event_period, spu_event);
}

void spu_catch_up(s64 time) {
    // The remainder of the last call is added in, so no fraction of a sample is lost: cycles for
    // two and a half samples mix two and leave half a sample for the next call.
    s64 due = time - spu.last_time + spu.left_over;
    spu.last_time = time;
    // The clock went backwards: nothing is mixed, and counting restarts from the new time.
    if (due < 0) {
        spu.left_over = 0;
        return;
    }
    s64 samples = due / spu_cycles_per_sample;
    spu.left_over = due % spu_cycles_per_sample;
    while (samples > 0) {
        int n = (int)std::min<s64>(samples, spu_block_frames);
        // One test covers the block, because voices and CD input are started only by calls that
        // catch up first. A voice that ends during a block is noticed at the next one.
        if (spu_idle_skip && mixer_idle()) {
            // Silence: nothing to mix, only the state to move on; the block
            // is written out only when someone takes it.
            float out[2];
            skip_idle_samples(n, out);
            if (device_links.audio_push_frames || pcm_file)
                for (int i = 0; i < n; ++i) {
                    mix_block[2 * i] = out[0];
                    mix_block[2 * i + 1] = out[1];
                }
        } else {
            for (int i = 0; i < n; ++i) mix_sample(mix_block + 2 * i);
        }
        emit_block(n);
        samples -= n;
    }
}

void spu_sync() { spu_catch_up(link_hw_now()); }

// Reschedules itself, so sound keeps coming while the guest leaves the chip alone.
void spu_event(int, s64) {
    spu_catch_up(link_hw_now());
    link_event_schedule(spu_event_slot, spu_event_period, spu_event);
}

// Reading does not mix first: envelope levels and loop bits are those of the last catch-up.
u32 spu_register_read(u32 address) {
    u32 offset = (address - 0x1f801c00) & 0x3fe;
    if (offset >= 0x200) return 0;
    if (offset < 0x180) {
        // Taken from the voice and not the register, since a block's flag may have moved the
        // repeat address.
        if ((offset & 15) == 0xe) return (u16)(spu.voices[offset >> 4].repeat_address / 8);
        return reg(offset);
    }
    switch (offset) {
        case 0x188: return (u16)spu.key_on;
        case 0x18a: return (u16)(spu.key_on >> 16);
        case 0x18c: return (u16)spu.key_off;
        case 0x18e: return (u16)(spu.key_off >> 16);
        case 0x19c: return (u16)spu.loop_reached;
        case 0x19e: return (u16)(spu.loop_reached >> 16);
        case 0x1a6: return (u16)(spu.transfer_address / 8);
        case 0x1aa: return spu.control;
        case 0x1ae: return (u16)((spu.irq_flag & 0x40) | (spu.control & 0x3f));
        default: return reg(offset);
    }
}

// Replaces one half of a 24-voice mask. The high half holds voices 16 to 23, so only its low 8
// bits count: writing 0x0156 there turns 0x00120034 into 0x00560034.
static void set_half(u32& mask, bool high, u16 value) {
    mask = high ? (mask & 0xffff) | (u32)(value & 0xff) << 16 : (mask & ~0xffffu) | value;
}

void spu_register_write(u32 address, u32 value32) {
    const u16 value = (u16)value32;
    u32 offset = (address - 0x1f801c00) & 0x3fe;
    if (offset >= 0x200) return;
    // Samples up to this moment must be mixed with the old value, so this comes before the store.
    spu_catch_up(link_hw_now());
    spu.regs[offset >> 1] = value;
    if (offset < 0x180) {
        if ((offset & 15) == 0xe) spu.voices[offset >> 4].repeat_address = ((u32)value * 8) & 0x7fff8;
        return;
    }
    switch (offset) {
        case 0x188:
        case 0x18a: {
            bool high = offset == 0x18a;
            set_half(spu.key_on, high, value);
            // Only the half just written starts voices; using the whole mask would restart those
            // keyed on through the other half.
            u32 bits = high ? (u32)(value & 0xff) << 16 : value;
            for (int v = 0; v < spu_voice_count; ++v)
                if (bits >> v & 1) key_on_voice(v);
            break;
        }
        case 0x18c:
        case 0x18e: {
            bool high = offset == 0x18e;
            set_half(spu.key_off, high, value);
            u32 bits = high ? (u32)(value & 0xff) << 16 : value;
            // A voice that is off keeps its phase, because mix_sample steps the envelope of active
            // voices only.
            for (int v = 0; v < spu_voice_count; ++v)
                if ((bits >> v & 1) && spu.voices[v].active) spu.voices[v].phase = env_release;
            break;
        }
        case 0x190: set_half(spu.pitch_mod, false, value); break;
        case 0x192: set_half(spu.pitch_mod, true, value); break;
        case 0x194: set_half(spu.noise_on, false, value); break;
        case 0x196: set_half(spu.noise_on, true, value); break;
        case 0x198: set_half(spu.reverb_on, false, value); break;
        case 0x19a: set_half(spu.reverb_on, true, value); break;
        // Writing the ring start also puts the running position back to it.
        case 0x1a2: spu.reverb_start = spu.reverb_position = (u32)value * 8; break;
        case 0x1a4: spu.irq_address = (u32)value * 8; break;
        case 0x1a6: spu.transfer_address = (u32)value * 8; break;
        case 0x1a8: {
            u32 a = spu.transfer_address & 0x7fffe;
            ram_write16(a, value);
            irq_check(a);
            spu.transfer_address = (a + 2) & 0x7fffe;
            break;
        }
        case 0x1aa: {
            if (log_level >= 3 && ((spu.control ^ value) & 0xc000))
                log_printf("SPUCNT %04x -> %04x frame %d\n", spu.control, value, (int)frame_counter);
            spu.control = value;
            // Clearing bit 6 acknowledges the interrupt and lets irq_check raise the next one.
            if (!(value & 0x40)) spu.irq_flag = 0;
            break;
        }
        default:
            break;
    }
}

void spu_dma4(u32 address, u32 block_control, u32 channel_control) {
    u32 words = block_control & 0xffff;
    // In this mode the low half is the block size and the high half the number of blocks:
    // 0x00200010 is 16 x 32 = 512 words. The largest product, 65535 x 65535, still fits in 32
    // bits.
    if ((channel_control >> 9 & 3) == 1) words *= block_control >> 16;
    u64 bytes = 4ull * words;
    if (bytes == 0) return;
    spu_catch_up(link_hw_now());
    u32 guest = address & 0x1ffffc;
    bool to_sound_ram = channel_control & 1;
    // A block count up to 65535 x 65535 words runs round both memories many times over. Only the
    // last pass over the destination stays, and a full pass touches every interrupt address, so
    // the transfer starts where that last pass begins.
    const u64 window = to_sound_ram ? 0x80000 : guest_ram_size;
    if (bytes > window) {
        const u64 skip = bytes - window;
        guest = (u32)((guest + skip) & guest_ram_mask);
        spu.transfer_address = (u32)((spu.transfer_address + skip) & 0x7ffff);
        bytes = window;
    }
    for (u32 i = 0; i < (u32)bytes; ++i) {
        u32 g = (guest + i) & guest_ram_mask;
        u32 t = spu.transfer_address & 0x7ffff;
        if (to_sound_ram) {
            // One check at the start of each 8-byte unit is enough, since irq_check does not look
            // at the low three bits.
            if ((t & 7) == 0) irq_check(t);
            spu.ram[t] = (u8)guest_read8(guest_cpu, g);
        } else {
            guest_write8(guest_cpu, g, spu.ram[t]);
        }
        spu.transfer_address = (t + 1) & 0x7ffff;
    }
}

// Resamples CD frames to 44100 Hz into the ring. cd_position is the place between the two middle
// history frames: at 18900 Hz the step is about 0.43, so from 0 an input frame yields output at 0,
// 0.43 and 0.86 and leaves 0.29 for the next. The rate must be above 0, or the inner loop would
// not end.
void spu_cd_input_push(const s16* frames, int count, int rate) {
    spu_catch_up(link_hw_now());
    const double step = (double)rate / 44100.0;
    for (int f = 0; f < count; ++f) {
        std::memmove(spu.cd_history[0], spu.cd_history[1], 3 * sizeof spu.cd_history[0]);
        spu.cd_history[3][0] = frames[2 * f];
        spu.cd_history[3][1] = frames[2 * f + 1];
        while (spu.cd_position < 1.0) {
            float t = (float)spu.cd_position;
            float* slot = spu.cd_ring[spu.cd_write & 0xffff];
            for (int c = 0; c < 2; ++c)
                slot[c] = catmull_rom(spu.cd_history[0][c], spu.cd_history[1][c], spu.cd_history[2][c],
                                      spu.cd_history[3][c], t);
            u32 next = (spu.cd_write + 1) & 0xffff;
            // Equal indices mean an empty ring, so one slot stays free; when the ring is full the
            // new frame is dropped and the unread ones stay.
            if (next != spu.cd_read) spu.cd_write = next;
            spu.cd_position += step;
        }
        spu.cd_position -= 1.0;
    }
    // Playback waits for a reserve of frames, so that unevenly timed pushes do not leave gaps.
    if (((spu.cd_write - spu.cd_read) & 0xffff) > spu_cd_start_frames) spu.cd_active = 1;
}

bool spu_pcm_open(const char* path) {
    spu_pcm_close();
    pcm_file = std::fopen(path, "wb");
    if (!pcm_file) log_printf("spu: cannot open %s\n", path);
    return pcm_file != nullptr;
}

void spu_pcm_close() {
    if (pcm_file) std::fclose(pcm_file);
    pcm_file = nullptr;
}

// Reads or writes the chip's part of a save state, depending on s.reading. The order of the calls
// is the format, so both directions share it.
void spu_state_section(state_stream& s) {
    stream_section(s, "SPU_");
    stream_bytes(s, spu.ram, sizeof spu.ram);
    stream_bytes(s, spu.regs, sizeof spu.regs);
    stream_checked<u32>(s, spu.transfer_address, 0, spu_ram_size - 1);
    stream_value(s, spu.control);
    stream_value(s, spu.irq_flag);
    stream_value(s, spu.key_on);
    stream_value(s, spu.key_off);
    stream_value(s, spu.pitch_mod);
    stream_value(s, spu.noise_on);
    stream_value(s, spu.reverb_on);
    stream_value(s, spu.loop_reached);
    stream_value(s, spu.irq_address);
    for (spu_voice& voice : spu.voices) {
        stream_value(s, voice);
        // The sample index selects four of the 32 held samples; the envelope
        // phase selects the step rule.
        if (s.reading && s.ok &&
            (voice.sample_index < 0 || voice.sample_index > 28 || voice.phase < env_attack ||
             voice.phase > env_off || voice.level < 0 || voice.level > 0x7fff))
            s.ok = 0;
    }
    stream_value(s, spu.noise_level);
    stream_value(s, spu.sample_counter);
    // The chip catches up from its last time to now: it is never ahead of the
    // clock and never more than a frame behind it.
    const s64 now = link_hw_now();
    // Streamed through a local copy, so a time out of range does not reach the chip's clock.
    s64 last_time = spu.last_time;
    stream_value(s, last_time);
    if (stream_require(s, last_time <= now && last_time >= now - hw_cycles_per_frame)) spu.last_time = last_time;
    stream_checked<s64>(s, spu.left_over, 0, spu_cycles_per_sample - 1);
    stream_checked<u32>(s, spu.reverb_start, 0, spu_ram_size - 1);
    stream_checked<u32>(s, spu.reverb_position, 0, spu_ram_size - 1);
    stream_checked<u8>(s, spu.reverb_phase, 0, 1);
    stream_bytes(s, spu.reverb_out, sizeof spu.reverb_out);
    stream_bytes(s, spu.reverb_sum, sizeof spu.reverb_sum);
    stream_bytes(s, spu.cd_ring, sizeof spu.cd_ring);
    stream_checked<u32>(s, spu.cd_read, 0, spu_cd_ring_frames - 1);
    stream_checked<u32>(s, spu.cd_write, 0, spu_cd_ring_frames - 1);
    stream_value(s, spu.cd_active);
    stream_bytes(s, spu.cd_history, sizeof spu.cd_history);
    stream_value(s, spu.cd_position);
    // The resampler loops until its position reaches 1: a wild value would hang it.
    if (s.reading && s.ok && !(spu.cd_position >= -1.0 && spu.cd_position < 8.0)) s.ok = 0;
    if (s.reading) {
        // The accumulator and the smoothed volumes are not in the section. After loading, the
        // noise timing starts from 0 and each voice takes its volume at once instead of gliding
        // from what played before.
        spu.noise_accumulator = 0;
        std::memset(spu.smooth_valid, 0, sizeof spu.smooth_valid);
    }
}
