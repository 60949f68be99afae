// Ambient sound sources of an area: the placement list in the level data
// (28-byte entries ended by a first word of -1) and the emitter records built
// from it at level start (32 bytes each).
#pragma once
#include "game/records/guest_record.h"

// Emitter flags (placement +26, emitter +4).
namespace ambient_bits {
constexpr u32 armed = 0x01;           // the timer runs
constexpr u32 random_sound = 0x02;    // the next sound is drawn at random after each firing
constexpr u32 alternate = 0x04;       // the next sound alternates 0, 1, 0, ...
constexpr u32 positional_once = 0x08; // fires once in range, re-arms when left and silent
constexpr u32 everywhere_once = 0x10; // without 0x20: plays once per level, everywhere
constexpr u32 everywhere = 0x20;      // plays everywhere at every firing
constexpr u32 stop_on_fire = 0x40;    // each firing stops the emitter's current sound
constexpr u32 not_positional = everywhere_once | everywhere;
}  // namespace ambient_bits

struct ambient_placement : guest_record {
    static constexpr u32 record_size = 28;
    static constexpr u32 end_marker = 0xffffffffu;
    static constexpr u32 settings_offset = 12;  // what an emitter points at
    GUEST_FIELD(u32, marker, 0);  // -1 ends the list
    GUEST_FIELD(s16, x, 4);
    GUEST_FIELD(s16, y, 6);
    GUEST_FIELD(s16, z, 8);
    GUEST_ARRAY(u32, sound, 12, 2);  // id, definition address, code 1..4 or 0 none
    GUEST_FIELD(s32, radius, 20);
    GUEST_FIELD(u8, min_delay, 24);  // units of 30 frames, 0 = 1 frame
    GUEST_FIELD(u8, max_delay, 25);
    GUEST_FIELD(u16, flags, 26);
    using guest_record::guest_record;
};

struct ambient_emitter : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, settings, 0);  // its placement's +12
    GUEST_FIELD(u32, flags, 4);     // ambient_bits::
    GUEST_ARRAY(s32, position, 8, 3);
    GUEST_FIELD(u16, timer, 24);
    GUEST_FIELD(u16, sound_index, 26);  // 0 or 1
    GUEST_FIELD(u32, handle, 28);       // -1 none
    using guest_record::guest_record;
    ambient_placement placement() const {
        return ambient_placement(*ctx, settings() - ambient_placement::settings_offset);
    }
};
