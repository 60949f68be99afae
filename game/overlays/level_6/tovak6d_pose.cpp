// Level 6d's hovering machine: the pose step, its second per-frame handler.
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

constexpr u32 point_bone = 11, bone_7 = 7, bone_4 = 4;
constexpr u32 code_written = 0x40;
constexpr s32 player_lag = 128, turn_raise = 60, aim_raise = 40;
constexpr u32 aim_shape = 1;

u32 at(u32 offset) { return tovak6d_image.address(offset); }
gte_matrix shape_matrix(guest_context& ctx, u32 i) {
    return gte_matrix(ctx, at(shape_matrices + gte_matrix::record_size * i));
}

// A pose entry (8 bytes, image data): the shape's angles and the bone it rides on.
struct shape_pose : guest_record {
    // The three angles fill the first six bytes and the bone index the last two; there is no
    // offset, so a shape can only sit at its bone's origin.
    static constexpr u32 record_size = 8;
    GUEST_SUBRECORD(short_vector, angles, 0);
    GUEST_FIELD(s16, bone, 6);
    using guest_record::guest_record;
};

struct pose_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, target, 16);
    using guest_record::guest_record;
};

// Turns a bone toward the target when flags A, masked, equal `wanted`; the
// bone's matrix is then the code's, else the animation's.
void bone_aim(guest_context& ctx, u32 bones, u32 bone, u32 flags, u32 mask, u32 wanted, const long_vector& target) {
    // `wanted` holds the aim flag without the lock, while `mask` covers both, so the bone is aimed
    // only when its aim flag is set and aim_lock is clear. Clearing code_written otherwise hands
    // the bone back to the animation.
    const bone_record b(ctx, bones + bone_record::record_size * bone);
    if ((flags & mask) == wanted) {
        call<matrix_turn_toward_point>(ctx, b.world(), target);
        b.set_flags(b.flags() | code_written);
    } else {
        b.set_flags(b.flags() & ~code_written);
    }
}

}  // namespace

// The order carries the data: animate the skeleton, place and turn matrix 12, aim bones 7 and 4,
// then build the shape matrices from the bones. Moving the shapes earlier would leave those on an
// aimed bone with its matrix from before the turn.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x52c0, hover_machine_pose_update, () -> void) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    call<object_animate>(ctx);
    const skeleton_record sk(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const u32 bones = sk.bones();
    const auto bone = [&](u32 n) { return bone_record(ctx, bones + bone_record::record_size * n).world(); };

    const gte_matrix carrier = bone(point_bone);
    // The coprocessor computes rotation * point + translation with bone 11's matrix, and the
    // result is read from MAC1 to MAC3.
    gte_set_rotation(ctx, carrier);
    gte_set_translation(ctx, carrier);
    const short_vector point(ctx, sk.model_header() + pose_point);
    gte_write_data(ctx, gte_vxy0, point.xy_word());
    gte_write_data(ctx, gte_vz0, point.z_word());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    const gte_matrix turned = shape_matrix(ctx, turned_matrix);
    // Only the translation is replaced, so the turn below starts from the rotation already held in
    // the matrix.
    for (u32 i = 0; i < 3; ++i) turned.set_t(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));

    guest_frame_of<pose_frame> frame(ctx);
    const long_vector target = frame->target();
    for (u32 i = 0; i < 3; ++i) target.set_v(i, short_vector(ctx, call<object_past_position>(ctx, player_object(ctx), player_lag)).v(i));

    // The turn is computed as if from 60 units higher, since smaller y is up. Adding the same
    // amount back afterwards leaves the matrix at the true point.
    turned.set_t(1, turned.t(1) - turn_raise);
    call<matrix_turn_toward_point>(ctx, turned, target);
    turned.set_t(1, turned.t(1) + turn_raise);

    const u32 flags = hover_machine(ctx).flags_a();
    bone_aim(ctx, bones, bone_7, flags, hover_a::aim_bone_7 | hover_a::aim_lock, hover_a::aim_bone_7, target);
    bone_aim(ctx, bones, bone_4, flags, hover_a::aim_bone_4 | hover_a::aim_lock, hover_a::aim_bone_4, target);

    for (u32 i = 0; i < shape_count; ++i) {
        charge(ctx, 10);
        const gte_matrix m = shape_matrix(ctx, i);
        const shape_pose e(ctx, at(shape_poses + shape_pose::record_size * i));
        // Going through u16 makes a negative bone index 32768 or more, so one comparison rejects
        // both ends. A rejected shape keeps the matrix it already had.
        const u32 n = (u32)(u16)e.bone();
        if (n >= sk.bone_count()) {
            log_printf("hover machine: shape %u rides on bone %u, outside the skeleton\n", i, n);
            continue;
        }
        const gte_matrix b = bone(n);
        // The shape's own rotation is built first and the bone's is then applied on its left, so
        // the angles are relative to the bone. The translation is copied from the bone separately.
        call<rotation_from_angles>(ctx, e.angles(), m);
        call<matrix_premultiply>(ctx, b, m);
        for (u32 k = 0; k < 3; ++k) m.set_t(k, b.t(k));
    }
    // Read after the loop so that the aim point uses this frame's matrix for shape 1; it lies 40
    // units above that shape's origin.
    const gte_matrix aim = shape_matrix(ctx, aim_shape);
    o.set_aim_point(0, (s16)aim.t(0));
    o.set_aim_point(1, (s16)(aim.t(1) - aim_raise));
    o.set_aim_point(2, (s16)aim.t(2));
}
