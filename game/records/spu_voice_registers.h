// The sound chip's register block as the sound library writes it: 24 voices
// of 16 bytes, then the main, reverb, voice-set, transfer and input registers
// and the 32 reverb configuration registers. All registers are 16 bits.
#pragma once
#include "game/records/guest_record.h"

struct spu_voice_register_set : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, volume_left, 0);     // bit 15: sweep mode
    GUEST_FIELD(u16, volume_right, 2);
    GUEST_FIELD(u16, pitch, 4);
    GUEST_FIELD(u16, start_address, 6);   // sound-RAM byte address / 8
    GUEST_FIELD(u16, envelope1, 8);       // attack mode and rate, decay rate, sustain level
    GUEST_FIELD(u16, envelope2, 10);      // sustain mode and rate, release mode and rate
    GUEST_FIELD(u16, envelope_level, 12);
    GUEST_FIELD(u16, repeat_address, 14);
    using guest_record::guest_record;
};

struct spu_voice_registers : guest_record {
    static constexpr u32 record_size = 0x200;
    GUEST_ARRAY(u16, reg, 0, 256);  // by halfword index (offset / 2)
    GUEST_FIELD(u16, main_volume_left, 0x180);
    GUEST_FIELD(u16, main_volume_right, 0x182);
    GUEST_FIELD(u16, reverb_volume_left, 0x184);
    GUEST_FIELD(u16, reverb_volume_right, 0x186);
    GUEST_FIELD(u16, key_on_low, 0x188);
    GUEST_FIELD(u16, key_on_high, 0x18a);
    GUEST_FIELD(u16, key_off_low, 0x18c);
    GUEST_FIELD(u16, key_off_high, 0x18e);
    GUEST_FIELD(u16, pitch_mod_low, 0x190);
    GUEST_FIELD(u16, pitch_mod_high, 0x192);
    GUEST_FIELD(u16, noise_low, 0x194);
    GUEST_FIELD(u16, noise_high, 0x196);
    GUEST_FIELD(u16, reverb_voices_low, 0x198);
    GUEST_FIELD(u16, reverb_voices_high, 0x19a);
    GUEST_FIELD(u16, reverb_start, 0x1a2);     // sound-RAM address / 8
    GUEST_FIELD(u16, transfer_address, 0x1a6);  // sound-RAM address / 8
    GUEST_FIELD(u16, data_port, 0x1a8);
    GUEST_FIELD(u16, control, 0x1aa);
    GUEST_FIELD(u16, transfer_control, 0x1ac);
    GUEST_FIELD(u16, status, 0x1ae);
    GUEST_FIELD(u16, cd_volume_left, 0x1b0);
    GUEST_FIELD(u16, cd_volume_right, 0x1b2);
    GUEST_FIELD(u16, external_volume_left, 0x1b4);
    GUEST_FIELD(u16, external_volume_right, 0x1b6);
    GUEST_FIELD(u16, current_main_left, 0x1b8);
    GUEST_FIELD(u16, current_main_right, 0x1ba);
    GUEST_ARRAY(u16, reverb_config, 0x1c0, 32);
    using guest_record::guest_record;
    spu_voice_register_set voice(u32 v) const { return spu_voice_register_set(*ctx, at + 16 * v); }
};

// Halfword indices of the voice-set registers (low half; the high half follows).
constexpr u32 spu_index_key_on = 0xc4;
constexpr u32 spu_index_key_off = 0xc6;
constexpr u32 spu_index_pitch_mod = 0xc8;
constexpr u32 spu_index_noise = 0xca;
constexpr u32 spu_index_reverb_voices = 0xcc;
constexpr u32 spu_index_reverb_start = 0xd1;
// Control register bits.
constexpr u32 spu_control_transfer_mask = 0x30;
constexpr u32 spu_control_reverb = 0x80;
