// The sound chip: 512 KB of sound RAM, 24 ADPCM voices with envelopes, noise
// and pitch modulation, the reverb unit, the CD audio input, register and DMA
// transfers and the sound interrupt. Samples (44100 a second, one per 768
// hardware cycles) are produced lazily by spu_catch_up: before every register
// write, DMA and CD push, from event slot 9 and at every frame end.
#pragma once
#include "runtime/core/types.h"

struct state_stream;

constexpr u32 spu_ram_size = 0x80000;
constexpr int spu_voice_count = 24;
constexpr s64 spu_cycles_per_sample = 768;
constexpr s64 spu_event_period = 33868;
constexpr int spu_event_slot = 9;
constexpr int spu_irq_line = 9;
constexpr u32 spu_cd_ring_frames = 65536;
constexpr u32 spu_cd_start_frames = 5200;
constexpr int spu_block_frames = 4096;

enum spu_envelope_phase : s32 { env_attack, env_decay, env_sustain, env_release, env_off };

struct spu_voice {
    u32 current_address;  // byte address of the next ADPCM block
    u32 repeat_address;
    u32 pitch_counter;    // 12-bit fraction
    s16 samples[32];      // last four of the previous block, then the 28 of the current one
    s32 sample_index;     // 0-27; 28 forces a block decode
    s32 history1;         // previous decoded sample
    s32 history2;         // the one before
    s32 phase;            // spu_envelope_phase
    s32 level;            // 0-0x7fff
    s32 counter;
    s32 last_output;
    u8 active;
    u8 padding[3];
};
static_assert(sizeof(spu_voice) == 108, "the save state keeps 108 bytes a voice");

struct spu_state {
    u8 ram[spu_ram_size];
    u16 regs[512];  // 0x1f801c00-0x1f801fff as last written
    u32 transfer_address;
    u16 control;
    u16 irq_flag;  // bit 6
    u32 key_on, key_off;
    u32 pitch_mod, noise_on, reverb_on;
    u32 loop_reached;
    u32 irq_address;
    spu_voice voices[spu_voice_count];
    u32 noise_level;
    u32 noise_accumulator;
    u32 sample_counter;
    s64 last_time;
    s64 left_over;
    u32 reverb_start;
    u32 reverb_position;
    u8 reverb_phase;
    float reverb_out[2];
    float reverb_sum[2];
    float smooth_volume[spu_voice_count][2];
    u8 smooth_valid[spu_voice_count];
    float cd_ring[spu_cd_ring_frames][2];
    u32 cd_read;
    u32 cd_write;
    u8 cd_active;
    float cd_history[4][2];
    double cd_position;
};

extern spu_state spu;

// The settings the mixer reads (`audio_interp`, `reverb`); the shell copies
// them in at start-up and whenever the user changes them.
struct spu_options_record {
    int audio_interp = 2;  // 0 nearest, 1 linear, 2 console-like, 3 cubic
    int reverb = 1;
};
extern spu_options_record spu_options;

// While no voice is on, no CD input sounds and the reverb neither writes nor
// outputs, catch-up moves the state on without mixing (the same state and
// output as mixing). Tests turn it off to compare; spu_reset turns it on.
extern bool spu_idle_skip;

// The chip at power-on, the mixer options at their defaults and the PCM dump
// closed; claims its event slot.
void spu_reset();
u32 spu_register_read(u32 address);
void spu_register_write(u32 address, u32 value);
// DMA channel 4 (MADR, BCR, CHCR): the whole transfer at the start.
void spu_dma4(u32 address, u32 block_control, u32 channel_control);
// Slot 9: catch up and re-arm.
void spu_event(int slot, s64 lateness);
// Catch up to the current hardware time (frame end).
void spu_sync();
void spu_catch_up(s64 time);
// Interleaved 16-bit stereo frames at `rate` Hz from the CD-ROM drive.
void spu_cd_input_push(const s16* frames, int count, int rate);
void spu_state_section(state_stream& s);

// `--pcm`: every produced sample is appended as 16-bit little-endian stereo.
bool spu_pcm_open(const char* path);
void spu_pcm_close();

// One ADPCM block of sound RAM layout (16 bytes) into 28 samples, with the
// two-sample history carried in and out.
void spu_adpcm_decode_block(const u8* block, s16* out, s32& history1, s32& history2);
