// `seeker_launcher_state`: the seeker launcher's private block (object +188):
// the muzzle point, the five volley shots and four primary shots it keeps
// track of, the hand matrix and the light that follows the newest shot.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

// A primary shot: its burst mesh (0 = free) and its falling hum.
struct seeker_shot : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, mesh, 0);         // mesh_instance of the burst, 0 = free
    GUEST_HELD_SOUND(hum, 4);          // sound handle, -1 none
    GUEST_FIELD(s32, pitch, 8);        // pitch offset, 8960 at launch
    GUEST_FIELD(s32, pitch_step, 12);  // grows by 1 a frame
    using guest_record::guest_record;
};

// A volley shot: its burst mesh, the frames until it starts to rise and its level.
struct seeker_volley_shot : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, mesh, 0);    // mesh_instance of the burst, 0 = free
    GUEST_FIELD(s16, timer, 4);   // 15 at launch
    GUEST_FIELD(u16, level, 6);   // from the effect record, then rising to 213
    GUEST_HELD_SOUND(hum, 8);     // sound handle, -1 none
    using guest_record::guest_record;
};

struct seeker_launcher_state : guest_record {
    static constexpr u32 record_size = 208;
    static constexpr u32 volley_count = 5, shot_count = 4;
    GUEST_ARRAY(s16, muzzle, 0, 3);  // model frame
    seeker_volley_shot volley(u32 k) const { return seeker_volley_shot(*ctx, at + 8 + k * seeker_volley_shot::record_size); }
    seeker_shot shot(u32 k) const { return seeker_shot(*ctx, at + 68 + k * seeker_shot::record_size); }
    GUEST_FIELD(u16, volley_in_flight, 132);
    GUEST_FIELD(u16, shots_in_flight, 134);
    GUEST_SUBRECORD(gte_matrix, hand, 136);         // read by held_weapon_pose_update
    GUEST_FIELD(u32, light, 168);                   // point light, 0 none
    GUEST_SUBRECORD(gte_matrix, light_matrix, 172); // identity; translation = the light position
    GUEST_FIELD(u32, light_shot, 204);              // address of the shot entry the light follows, 0 none
    using guest_record::guest_record;
};

// The effect record a seeker shot is spawned from (game data).
struct seeker_shot_spec : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u16, start_level, 24);
    GUEST_FIELD(u16, start_distance, 28);  // ahead of the muzzle
    using guest_record::guest_record;
};

// A seeker shot's parameter record (its mesh instance +76).
struct seeker_shot_parameters : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(s16, level, 0);
    GUEST_FIELD(s16, phase, 2);    // 85 once a volley shot's timer has run out
    GUEST_FIELD(s16, ready, 10);   // -1 once the launcher has taken the shot
    using guest_record::guest_record;
};

// The launcher model's own data behind its model header (skeleton record +40):
// the muzzle lies midway between these two points.
struct seeker_model_data : guest_record {
    static constexpr u32 record_size = 2032;
    GUEST_ARRAY(s16, point_a, 1944, 3);
    GUEST_ARRAY(s16, point_b, 2024, 3);
    using guest_record::guest_record;
};
