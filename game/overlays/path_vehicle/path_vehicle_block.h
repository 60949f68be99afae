// The private blocks of the path vehicle and of the point model (object +188,
// allocated zero-filled with the object).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

// State bits of the path vehicle (+4).
namespace path_vehicle_bits {
constexpr u32 forward_announced = 0x1;   // switch 0 sent with value 0
constexpr u32 backward_announced = 0x2;  // switch 1 sent with value 0
constexpr u32 announced = forward_announced | backward_announced;
constexpr u32 timed_shake = 0x4;         // the counter counts a shake's frames
}  // namespace path_vehicle_bits

struct path_vehicle_block : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s32, counter, 0);       // > 0 frames forward, < 0 frames backward; a shake's frames
    GUEST_FIELD(u32, state, 4);         // path_vehicle_bits::
    GUEST_HELD_SOUND(engine_sound, 8);  // handle of sound 239, -1 none; its owner word
    GUEST_FIELD(s32, engine_pitch, 12); // 5888..7936
    GUEST_FIELD(s32, pitch_rise, 16);   // added to the pitch each frame while it climbs
    GUEST_HELD_SOUND(idle_sound, 20);   // handle of sound 240, -1 none; its owner word
    using guest_record::guest_record;
};

// A model with two (or three) interaction points on its mesh instance.
struct point_model_block : guest_record {
    static constexpr u32 max_points = 3;
    static constexpr u32 record_size = 4 + interact_point::record_size * max_points;
    GUEST_FIELD(u32, instance, 0);  // mesh_instance
    using guest_record::guest_record;
    interact_point point(u32 k) const { return interact_point(*ctx, at + 4 + interact_point::record_size * k); }
};
