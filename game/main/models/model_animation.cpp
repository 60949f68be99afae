// Bone animation: each bound bone of a model node turns its time into a key
// position, interpolates its two quaternion keys (and its translation or
// scale keys), blends in from the pose it held when it was bound, and writes
// its current pose and local matrix. The world matrices are left to the
// hierarchy pass.
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/declarations/main/models/models.h"
#include "game/records/anim_key_pool.h"
#include "game/records/bone_animation.h"
#include "game/records/model_file.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_source.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/memory.h"


namespace {
// Scratchpad: the animated rotation before it is premultiplied (flag 0x800).
GUEST_GLOBAL_VIEW(gte_matrix, animation_scratch_matrix, 0x1f800034, scratchpad_area);

void copy_words(guest_context& ctx, u32 to, u32 from, u32 words) {
    for (u32 i = 0; i < words; ++i) guest_write32(ctx, to + 4 * i, guest_read32(ctx, from + 4 * i));
}

// Position between two frame-table entries by the time's fraction f at the
// animation's precision s.
s32 frame_lerp(s32 e0, s32 e1, s32 f, u32 s) {
    const s32 fs = guest_sra(f, s);
    return guest_sra((guest_sra(4096, s) - fs) * e0 + fs * e1, 12 - s);
}
}  // namespace

GUEST_FUNCTION(0x800bbe78, model_animate_parts, (u32 skeleton) -> void) {
    charge(ctx, 20);
    const skeleton_record node(ctx, skeleton);
    const u32 count = node.bone_count();
    // Read even for a node without a skeleton source (from guest address 8);
    // dereferenced only for bones with scale keys.
    const u32 joints = skeleton_file(ctx, node.source()).bones();
    u32 previous = 0;  // animation of the previous bone; 0 after a skipped bone
    s32 k = 0, g = 0;
    u32 row = 0;
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 30);
        const model_bone b(ctx, node.bones() + model_bone::record_size * i);
        const u32 joint = joints + bone_offset_entry::record_size * i;
        u32 flags = b.flags();
        if ((flags & bone_anim_flags::skipped) == bone_anim_flags::skipped || b.animation() == 0) {
            previous = 0;
            continue;
        }
        const bone_animation a(ctx, b.animation());
        const u32 n = a.keys_per_bone();
        if (previous == a.at) {
            row += 2 * n;  // adjacent bones of one animation share the first one's time
        } else {
            const u32 time = guest_read32(ctx, b.time());
            const u32 frame = time >> 12;
            const s32 f = (s32)(time & 0xfff);
            const u32 frames = a.frames();
            const auto entry = [&](u32 index) { return (s32)guest_read32(ctx, frames + 4 * index); };
            s32 position;
            if (f == 0) {
                position = entry(frame);
            } else if (frame == (u32)a.frame_count() - 1) {
                position = frame_lerp(entry(frame), entry(0) + 4096 * (s32)n, f, a.shift());
            } else {
                position = frame_lerp(entry(frame), entry(frame + 1), f, a.shift());
            }
            k = position >> 12;
            g = position & 0xfff;
            row = a.key_rows() + 2 * n * (i - a.first_bone());
        }
        previous = a.at;

        // The row is cyclic: key -1 and key n - 1 both pair the last key with key 0.
        const u32 current_entry = k < 0 ? row + 2 * (n - 1) : row + 2 * (u32)k;
        const u32 next_entry = (u32)(k + 1) == n ? row : row + 2 * (u32)(k + 1);
        const anim_key_pool pool(ctx, a.key_pool());
        const bool transform = (flags & bone_anim_flags::transform_keys) != 0;
        const u32 keys = transform ? pool.transform_keys() : pool.rotation_keys();
        const u32 size = transform ? anim_key16::record_size : quaternion::record_size;
        u32 start = keys + size * (guest_read16(ctx, current_entry) & 0x7fff);
        u32 end = keys + size * (guest_read16(ctx, next_entry) & 0x7fff);

        // Blend-in from the held pose (laid out like a 16-byte key).
        const u32 held = b.held_pose().at;
        if (flags & (bone_anim_flags::blend_from_start | bone_anim_flags::blend_from_end)) {
            bool done = false;
            if (flags & bone_anim_flags::blend_take_pose) {
                copy_words(ctx, held, b.pose().at, 2);
                if (transform)
                    for (u32 axis = 0; axis < 3; ++axis) b.set_held_translation(axis, b.pose_translation(axis));
                flags &= ~bone_anim_flags::blend_take_pose;
                b.set_flags(flags);
                if (g == 0 && (flags & bone_anim_flags::blend_from_end)) {
                    b.set_blend_marker(current_entry);
                    start = held;
                    done = true;
                } else {
                    b.set_blend_marker(next_entry);
                }
            }
            if (!done) {
                if (b.blend_marker() == next_entry) {
                    if (flags & bone_anim_flags::blend_from_start) start = held;
                    else end = held;
                } else {
                    flags &= ~(bone_anim_flags::blend_from_start | bone_anim_flags::blend_from_end);
                    b.set_flags(flags);
                }
            }
        }

        if (!(flags & bone_anim_flags::no_rotation)) {
            if (g == 0) copy_words(ctx, b.pose().at, start, 2);
            else call<quaternion_slerp>(ctx, start, end, b.pose().at, (u32)g);
            if (flags & bone_anim_flags::accumulate) {
                call<quaternion_to_matrix>(ctx, b.pose().at, animation_scratch_matrix.address);
                call<matrix_premultiply>(ctx, animation_scratch_matrix(ctx), b.local());
            } else {
                call<quaternion_to_matrix>(ctx, b.pose().at, b.local().at);
            }
        }

        if ((flags & (bone_anim_flags::no_translation | bone_anim_flags::transform_keys)) ==
            bone_anim_flags::transform_keys) {
            charge(ctx, 30);
            const anim_key16 from(ctx, start), to(ctx, end);
            const gte_matrix local = b.local();
            if (g == 0) {
                for (u32 axis = 0; axis < 3; ++axis) local.set_t(axis, from.translation(axis));
            } else {
                gte_write_data(ctx, gte_ir0, (u32)g);
                for (u32 axis = 0; axis < 3; ++axis) {
                    gte_write_data(ctx, gte_ir1 + (int)axis, (u32)(s32)from.translation(axis));
                    gte_write_control(ctx, gte_rfc + (int)axis, (u32)(s32)to.translation(axis));
                }
                gte_command(ctx, gte_intpl);
                for (u32 axis = 0; axis < 3; ++axis) local.set_t(axis, (s16)gte_read_data(ctx, gte_ir1 + (int)axis));
            }
            if (flags & bone_anim_flags::scale_keys) {
                const gte_matrix scale = identity_matrix_a(ctx);
                for (u32 axis = 0; axis < 3; ++axis) scale.set_m(4 * axis, (s16)local.t(axis));
                gte_set_rotation(ctx, scale);
                gte_write_data(ctx, gte_vxy0, bone_offset_entry(ctx, joint).xy_word());
                gte_write_data(ctx, gte_vz0, bone_offset_entry(ctx, joint).z_word());
                gte_command(ctx, gte_mvmva_rt_v0);
                for (u32 axis = 0; axis < 3; ++axis) local.set_t(axis, (s16)gte_read_data(ctx, gte_ir1 + (int)axis));
            }
            for (u32 axis = 0; axis < 3; ++axis) b.set_pose_translation(axis, (s16)local.t(axis));
        }
    }
}

GUEST_FUNCTION(0x800bbdfc, model_list_animate, (draw_list list) -> void) {
    charge(ctx, 10);
    const u32 sentinel = list.first_node_address();
    for (u32 at = list.first_node(); at != sentinel; at = guest_read32(ctx, at)) {
        charge(ctx, 12);
        const skeleton_record node(ctx, at);
        if ((node.flags() & (skeleton_record::list_animated | skeleton_record::frozen)) == skeleton_record::list_animated &&
            node.source() != 0) call<model_animate_parts>(ctx, at);
    }
}
