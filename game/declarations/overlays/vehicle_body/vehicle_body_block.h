// `vehicle_body_block`: the first 288 bytes of the private block (object +188)
// of every hovering vehicle class: the body's set-up, drive and release keep
// their state here, and the classes that build on them lay their own fields
// after it (or in the two words reserved for them).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace vehicle_body_parts {
constexpr u32 jet_count = 5;     // 0 to 3 lift jets under the hull, 4 the rear jet
constexpr u32 lift_jets = 4;
constexpr u32 beacon_count = 3;
constexpr u32 rotation_elements = 9;
}  // namespace vehicle_body_parts

struct vehicle_body_block : guest_record {
    static constexpr u32 record_size = 288;
    GUEST_ARRAY(u32, owner_word, 0, 2);         // reserved for the owning class
    GUEST_FIELD(u32, turn_bone, 8);             // bone 1's record
    GUEST_ARRAY(s16, rest_rotation, 12, 9);     // bone 1's local rotation at set-up
    GUEST_FIELD(s16, reserved_44, 44);
    GUEST_FIELD(s16, turn_angle, 46);           // bone 1's turn about z, 12-bit
    GUEST_ARRAY(s16, velocity, 48, 3);          // x, 0, z of the last frame
    GUEST_ARRAY(s16, previous_position, 56, 3); // low halves at the end of the last drive
    GUEST_ARRAY(u32, jet, 64, 5);               // mesh_instance
    static constexpr u32 jet_base_offset = 84, jet_base_stride = 32;
    GUEST_ARRAY(u32, reserved_tail, 244, 2);
    GUEST_FIELD(s16, pitch_target, 252);
    GUEST_FIELD(s16, roll_target, 254);
    GUEST_FIELD(s16, pitch_applied, 256);
    GUEST_FIELD(s16, roll_applied, 258);
    GUEST_ARRAY(u32, beacon, 260, 3);           // mesh_instance
    GUEST_HELD_SOUND(engine_voice, 272);        // -1 none
    GUEST_ARRAY(s32, engine_position, 276, 3);  // x, the listener's y, z
    using guest_record::guest_record;

    // Jet i's base rotation (3 x 3 s16, row by row) in its 32-byte slot.
    u32 jet_base_address(u32 jet) const { return at + jet_base_offset + jet_base_stride * jet; }
    s16 jet_base(u32 jet, u32 element) const { return load<s16>(jet_base_offset + jet_base_stride * jet + 2 * element); }
    void set_jet_base(u32 jet, u32 element, s16 v) const {
        store<s16>(jet_base_offset + jet_base_stride * jet + 2 * element, v);
    }
};

// The animation blocks (mesh_instance +76) of the body's meshes.
struct vehicle_jet_anim : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, skip, 0);  // non-zero: the next flicker is skipped
    using guest_record::guest_record;
};

struct vehicle_beacon_anim : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, countdown, 0);
    GUEST_FIELD(s16, reload, 2);
    using guest_record::guest_record;
};
