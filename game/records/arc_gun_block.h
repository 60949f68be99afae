// `arc_gun_block`: the arc gun's private block (object +188): muzzle offset,
// hand matrix, the beam's step and points, the ball, and the effect parts it
// makes once (each slot a word holding the part or 0; sounds -1 for none).
#pragma once
#include "game/records/arc_ball_state.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/short_vector.h"

// The flags word (+8): independent bits.
namespace arc_gun_bits {
constexpr u32 beam_idle = 0x01;     // the beam did not fire this frame
constexpr u32 beam_running = 0x04;
constexpr u32 charging = 0x08;
constexpr u32 ball_flying = 0x10;
constexpr u32 ball_target = 0x20;   // the ball's look-ahead found a surface or object
constexpr u32 charge_full = 0x40;   // charge 50 or no ammunition left; ends the glow's rebirths
}  // namespace arc_gun_bits

constexpr u32 arc_beam_bolt_count = 5, arc_ball_bolt_count = 3, arc_beam_point_count = 10;

struct arc_gun_block : guest_record {
    static constexpr u32 record_size = 344;
    GUEST_SUBRECORD(short_vector, muzzle, 0);  // model frame; word +0 x and y, halfword +4 z
    GUEST_FIELD(u32, muzzle_xy, 0);
    GUEST_FIELD(s16, muzzle_z, 4);
    GUEST_FIELD(u32, flags, 8);                 // arc_gun_bits::
    GUEST_SUBRECORD(gte_matrix, hand, 12);      // read by held_weapon_pose_update
    GUEST_FIELD(s32, beam_step, 44);            // 0..9
    GUEST_SUBRECORD(arc_ball_state, ball, 128);
    GUEST_ARRAY(u32, beam_bolt, 236, arc_beam_bolt_count);  // mesh instances
    GUEST_ARRAY(u32, ball_bolt, 256, arc_ball_bolt_count);
    GUEST_FIELD(u32, sparks, 268);              // particle group
    GUEST_FIELD(u32, charge_mesh, 272);         // mesh instance
    GUEST_HELD_SOUND(loop_sound, 276);          // beam or charge loop
    GUEST_FIELD(s32, charge_pitch, 280);        // 6912 up to 10240
    GUEST_FIELD(s32, pitch_step, 284);          // 16 down to 2
    GUEST_HELD_SOUND(crackle_sound, 288);
    GUEST_FIELD(u32, light, 292);               // point light
    GUEST_SUBRECORD(gte_matrix, light_matrix, 296);  // identity; translation = the light's place
    GUEST_FIELD(u32, animator, 328);            // value animator
    GUEST_ARRAY(s32, animator_point, 332, 3);   // the animator's centre
    using guest_record::guest_record;
    short_vector beam_point(u32 i) const { return short_vector(*ctx, at + 48 + short_vector::record_size * i); }
};

// The arc gun model's own data behind its model header (skeleton record +40).
struct arc_gun_model_data : guest_record {
    static constexpr u32 record_size = 1728;
    GUEST_FIELD(u32, muzzle_xy, 1720);
    GUEST_FIELD(s16, muzzle_z, 1724);
    using guest_record::guest_record;
};
