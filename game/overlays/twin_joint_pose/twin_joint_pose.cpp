// The two-joint pose step: Rz(tilt) x Ry(0) x Rx(angle) for each part.
#include "game/declarations/overlays/twin_joint_pose/twin_joint_pose_decl.h"

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/game_object.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"

using namespace twin_joint_pose;

namespace {

// The angles start at byte 16; this step never touches the bytes ahead of them.
struct pose_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    using guest_record::guest_record;
};

// Both parts share one angle vector, so every component is written again for each part. The result
// replaces the part's local rotation outright, so turns do not add up from step to step.
void part_turn(guest_context& ctx, const short_vector& angles, u16 x_angle, u32 part) {
    angles.set_x((s16)x_angle);
    angles.set_y(0);
    angles.set_z(z_tilt);
    call<rotation_from_angles>(ctx, angles, bone_record(ctx, part).local());
}

}  // namespace

// The animation request runs first, so the two turns have the last word on these parts' local
// matrices.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xee2c, twin_joint_pose_update, () -> void) {
    charge(ctx, 30);
    guest_frame_of<pose_frame> frame(ctx);
    call<object_anim_apply_request>(ctx);
    const twin_joint_block p(ctx, game_object(ctx, current_object(ctx)).private_block());
    part_turn(ctx, frame->angles(), p.first_angle(), p.first_part());
    part_turn(ctx, frame->angles(), p.second_angle(), p.second_part());
}
