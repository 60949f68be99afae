// The sound engine's fixed tables: sample entries, the sound-RAM entries of
// the bank slots, sequence slots and steps, reverb presets, and the one block
// of guest RAM (0x800f75c0 .. 0x800f9020) that holds them back to back.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/sound_voice.h"

// `sound_sample_entry` (8 bytes).
struct sound_sample_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, base_note, 0);  // the note at which the sample plays at its own rate
    GUEST_FIELD(u32, address, 4);    // sound-RAM address (an offset in the bank's file)
    using guest_record::guest_record;
};

// The sound-RAM part of a bank slot (12 bytes).
struct sound_bank_ram : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, address, 0);       // -1 none
    GUEST_FIELD(u32, size, 4);          // -1 none
    GUEST_FIELD(s16, first_sample, 8);  // -1
    GUEST_FIELD(s16, sample_count, 10); // -1
    using guest_record::guest_record;
};

// `sound_sequence_step` (8 bytes, arrays in game data).
struct sound_sequence_step : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, sound, 0);   // as sound_play takes it; 0 ends the sequence
    GUEST_FIELD(u16, delay, 4);   // step 0: bit 15 random below bits 0..12; bit 14 in the slot search
    GUEST_FIELD(s16, level, 6);   // sound_play's fifth argument
    using guest_record::guest_record;
    static constexpr u16 random_delay = 0x8000, refuse_when_full = 0x4000, random_range = 0x1fff;
};

// `sound_sequence_slot` (16 bytes).
struct sound_sequence_slot : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, descriptor, 0);     // step 0; 0 free
    GUEST_FIELD(u16, delay, 4);          // -1 free
    GUEST_FIELD(s16, step, 6);
    GUEST_FIELD(s16, state, 8);          // 0 free, 1 running, 2 waiting for the sounds
    GUEST_FIELD(u32, parent_handle, 12); // -1 none
    using guest_record::guest_record;
};

// A reverb preset of game data (2 bytes).
struct sound_reverb_preset : guest_record {
    static constexpr u32 record_size = 2;
    GUEST_FIELD(u8, type, 0);   // the library's reverb mode 0..9
    GUEST_FIELD(u8, depth, 1);  // 0..127
    using guest_record::guest_record;
};

// The engine's block at 0x800f75c0. Every table accessor keeps its index
// inside its table (callers refuse indices beyond it first).
struct sound_engine_block : guest_record {
    static constexpr u32 record_size = 0x1a60;
    static constexpr u32 voice_count = 32, hw_voices = 24, bank_slots = 6, sequence_slots = 16,
                         sample_count = 128, spu_block_entries = 128;
    GUEST_SUBRECORD(sound_voice, sentinel, 0);             // the active list's head
    GUEST_ARRAY(u32, spu_block_word, 0x7c, 2 * 128);       // the sound-RAM allocator's block table
    GUEST_ARRAY(u32, bank_set, 0x484, 6);                  // resource set of each slot, 0 free
    GUEST_ARRAY(u32, free_stack, 0x59c, 32);               // free sound_voice records
    GUEST_ARRAY(u32, hw_voice_owner, 0xa64, 24);           // sound_voice of each hardware voice, 0 free
    GUEST_SUBRECORD(sound_definition, echo_definition, 0x1a44);
    using guest_record::guest_record;

    static constexpr u32 sequence_offset = 0x49c, sample_offset = 0x61c, bank_ram_offset = 0xa1c,
                         voice_offset = 0xac4;
    sound_sequence_slot sequence(u32 i) const {
        return sound_sequence_slot(*ctx, at + sequence_offset + sound_sequence_slot::record_size * bounded(i, 16));
    }
    sound_sample_entry sample(u32 i) const {
        return sound_sample_entry(*ctx, at + sample_offset + sound_sample_entry::record_size * bounded(i, 128));
    }
    sound_bank_ram bank_ram(u32 i) const {
        return sound_bank_ram(*ctx, at + bank_ram_offset + sound_bank_ram::record_size * bounded(i, 6));
    }
    sound_voice voice(u32 i) const {
        return sound_voice(*ctx, at + voice_offset + sound_voice::record_size * bounded(i, 32));
    }
    u32 free_stack_end() const { return free_stack_address(32); }
    u32 voice_pool() const { return at + voice_offset; }
    u32 hw_voice_owners() const { return hw_voice_owner_address(0); }

  private:
    static u32 bounded(u32 i, u32 n) { return i < n ? i : n - 1; }
};
static_assert(sound_engine_block::sequence_offset + 16 * 16 == 0x59c);
static_assert(0x59c + 4 * 32 == sound_engine_block::sample_offset);
static_assert(sound_engine_block::sample_offset + 8 * 128 == sound_engine_block::bank_ram_offset);
static_assert(sound_engine_block::bank_ram_offset + 12 * 6 == 0xa64);
static_assert(0xa64 + 4 * 24 == sound_engine_block::voice_offset);
static_assert(sound_engine_block::voice_offset + 124 * 32 == 0x1a44);
