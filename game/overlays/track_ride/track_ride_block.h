// `track_ride_block`: the private block of a track ride object (object +188),
// allocated zero-filled with the object.
#pragma once
#include "game/declarations/overlays/track_ride/registered_item_block.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace track_ride_bits {
constexpr u32 retake_home = 0x1;  // the next leg takes the current position as home
constexpr u32 engaged = 0x2;      // the target was touched on the previous engaged frame
}  // namespace track_ride_bits

struct track_ride_block : guest_record {
    static constexpr u32 record_size = 40 + registered_item_block::record_size;
    GUEST_FIELD(u32, state, 0);            // track_ride_bits::
    GUEST_FIELD(u32, home_xy, 4);          // home point x and y, copied as one word
    GUEST_ARRAY(s16, home, 4, 3);          // home point x, y, z
    GUEST_FIELD(u16, home_z, 8);
    GUEST_FIELD(u32, target_ref, 12);      // resolved each frame; 0x7fffffff the player
    GUEST_FIELD(u16, wait, 16);            // frames before the next leg
    GUEST_FIELD(s16, burst_frame, 18);     // 29 down to 0 during a burst, -1 none
    GUEST_FIELD(s16, cooldown, 20);        // frames after a burst, -1 none
    GUEST_FIELD(s16, pause, 22);           // paused while >= 0
    GUEST_FIELD(s16, pause_value, 24);     // stored with the pause, read back by message 201
    GUEST_FIELD(u32, body_mesh, 28);
    GUEST_FIELD(u32, cone_mesh, 32);       // hidden outside bursts; 0 once released
    GUEST_HELD_SOUND(loop_sound, 36);      // handle, -1 none; the sound's owner word
    GUEST_SUBRECORD(registered_item_block, item, 40);
    using guest_record::guest_record;
};
