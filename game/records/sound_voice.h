// `sound_voice`: one of the 32 sound instances (124 bytes), free or on the
// list of playing instances; the per-frame update gives it a hardware voice.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/sound_definition.h"

// Instance flags (+52).
namespace sound_flags {
constexpr u32 top_priority = 0x2;
constexpr u32 no_reverb = 0x4;            // definition word only
constexpr u32 fixed_levels = 0x8;
constexpr u32 volume_from_argument = 0x10;  // request only
constexpr u32 cutscene_unpositioned = 0x20;
constexpr u32 never_positioned = 0x40;
constexpr u32 attenuated = 0x80;
constexpr u32 panned = 0x100;
constexpr u32 pitch_jitter = 0x200;
constexpr u32 plays_on_frozen = 0x800;
constexpr u32 plays_on_held = 0x1000;
constexpr u32 one_instance = 0x2000;
constexpr u32 limited = 0x4000;
constexpr u32 stop_when_quiet = 0x8000;
constexpr u32 stop_when_loud = 0x10000;
constexpr u32 volume_envelope_holds = 0x20000;
constexpr u32 stop_at_pitch_end = 0x40000;
constexpr u32 pitch_envelope_holds = 0x80000;
constexpr u32 echo_pending = 0x100000;
constexpr u32 ended_echo_pending = 0x200000;
constexpr u32 paused = 0x400000;
constexpr u32 stays_paused = 0x800000;
constexpr u32 volume_changed = 0x1000000;
constexpr u32 stop_requested = 0x2000000;
constexpr u32 ended = 0x4000000;
constexpr u32 keyed_on = 0x8000000;
constexpr u32 child = 0x10000000;
constexpr u32 parent = 0x20000000;
constexpr u32 positioned = attenuated | panned;
}  // namespace sound_flags

struct sound_voice : guest_record {
    static constexpr u32 record_size = 124;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, handle, 8);          // index << 24 | serial; -1 free
    GUEST_FIELD(u32, owner_word, 12);     // its hw_voice_owners word, 0 none
    GUEST_FIELD(u32, definition, 16);
    GUEST_FIELD(u32, handle_slot, 20);    // written -1 when freed; 0 none
    GUEST_FIELD(u32, parent_word, 24);    // children: the word holding the parent's handle
    GUEST_FIELD(u16, children, 28);       // parents: live children
    GUEST_FIELD(u16, pending, 30);        // parents: steps still to come
    GUEST_FIELD(u32, counts, 28);         // both counts as one word
    GUEST_FIELD(u32, position, 32);       // three s32, or 0
    GUEST_ARRAY(s32, own_position, 36, 3);
    GUEST_FIELD(u32, flags, 52);
    GUEST_FIELD(u16, priority, 58);       // 0xffff top
    GUEST_FIELD(u16, sample, 60);
    GUEST_FIELD(s16, note, 62);
    GUEST_FIELD(s16, fine, 64);
    GUEST_FIELD(s16, out_left, 66);       // as written to the chip
    GUEST_FIELD(s16, out_right, 68);
    GUEST_FIELD(s16, level_left, 70);     // 0..127
    GUEST_FIELD(s16, level_right, 72);
    GUEST_FIELD(s16, volume, 74);         // 0..127
    GUEST_FIELD(s16, echo_delay, 76);
    GUEST_FIELD(s16, echoes_left, 78);
    GUEST_SUBRECORD(sound_envelope_state, pitch_envelope, 80);
    GUEST_SUBRECORD(sound_envelope_state, volume_envelope, 102);
    using guest_record::guest_record;
    static constexpr u16 top = 0xffff;
};
