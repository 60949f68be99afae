// `explosion_descriptor`: the caller's description of one explosion (game
// data, read only): which effects it has and how big and long they are.
#pragma once
#include "game/records/guest_record.h"

// Flags (+8).
namespace explosion_bits {
constexpr u32 shape_mask = 0x3;       // fireball: 0 none, 1 and 2 shapes, 3 the last one
constexpr u32 flash_mesh = 0x8;
constexpr u32 puffs = 0x10;
constexpr u32 screen_flash = 0x40;    // puffs and debris start 3 frames late
constexpr u32 rumble = 0x80;
constexpr u32 shake = 0x100;
constexpr u32 debris = 0x200;
constexpr u32 knock_back = 0x400;
constexpr u32 hit_kind_12 = 0x800;
constexpr u32 sounds = 0x1000;
constexpr u32 sounds_unplaced = 0x2000;
constexpr u32 shock_wave = 0x4000;
constexpr u32 light = 0x10000;        // a value animator at the centre
constexpr u32 weapon_hits = 0x20000;  // blast hits as the player's weapon hits
constexpr u32 hit_at_centre = 0x40000;
constexpr u32 weapon_row_2 = 0x80000;
}  // namespace explosion_bits

struct explosion_descriptor : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(s32, duration, 0);
    GUEST_FIELD(u16, damage, 4);
    GUEST_FIELD(s16, size, 6);
    GUEST_FIELD(u32, flags, 8);
    GUEST_FIELD(u32, sound, 12);  // sound id or sound_definition; 0 none
    using guest_record::guest_record;
};

// The parameter block of the debris particles (game data the explosion rewrites).
struct explosion_debris_params : guest_record {
    static constexpr u32 record_size = 6;
    GUEST_FIELD(s16, smallest, 0);
    GUEST_FIELD(s16, largest, 2);
    GUEST_FIELD(s16, duration, 4);
    using guest_record::guest_record;
};
