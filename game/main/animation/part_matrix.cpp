// The rotation of one part of an animated model at the model's current time:
// the key position of the part's track, the slerped keys of the part and of
// each parent part it is composed with, then the extra and the root matrix.
#include "game/library/geometry.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/anim_key_pool.h"
#include "game/records/bone_animation.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_file.h"
#include "game/records/quaternion.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 part_rotation_scratch = 0x1f800034;  // each part's rotation, built in the scratchpad
constexpr u32 parent_walk_cap = 256;                // parent numbers are bytes: a longer walk is a cycle

struct part_matrix_frame : guest_record {
    static constexpr u32 record_size = 16 + quaternion::record_size;
    GUEST_SUBRECORD(quaternion, blend, 16);
    using guest_record::guest_record;
};

}  // namespace

// The time picks a frame, the frame a key position, and that position two keys and a blend
// fraction shared by all parts walked. Products gather in destination from the part upwards, each
// new matrix on the left, so their order matters.
GUEST_FUNCTION(0x80069874, anim_part_matrix, (u32 skeleton, u32 part, u32 extra, u32 destination) -> void) {
    charge(ctx, 60);
    const skeleton_record skel(ctx, skeleton);
    const bone_record bone = table_entry<bone_record>(ctx, skel.bones(), part);
    const s32 t = (s32)guest_read32(ctx, bone.time());
    const bone_animation track(ctx, bone.animation());
    const s32 frames = track.frame_count(), keys = track.keys_per_bone();
    // Time has 12 fraction bits: 0x2800 is frame 2, halfway to frame 3.
    s32 frame = t >> 12;
    const s32 ft = t & 0xfff;
    if (frame < 0 || frame >= frames) {
        // Track data would be read outside the frame table.
        log_printf("anim_part_matrix: frame %d outside 0..%d, clamped\n", frame, frames - 1);
        frame = frame < 0 || frames == 0 ? 0 : frames - 1;
    }
    const auto position = [&](s32 i) { return (s32)guest_read32(ctx, track.frames() + 4u * (u32)i); };
    s32 g = position(frame);
    if (ft != 0) {
        // The last frame blends into the first one lap later, so the position keeps rising. With 4
        // keys, 14336 in the last frame and 0 in the first, halfway gives 15360, which is key 3;
        // without the added lap it would fall back to key 1.
        const s32 next = frame + 1 == frames ? position(0) + keys * 4096 : position(frame + 1);
        g = (g * (4096 - ft) + ft * next) >> 12;
    }
    s32 key = g >> 12;
    const u32 kf = (u32)(g & 0xfff);
    const gte_matrix out(ctx, destination);
    // Identity is the start value for the products below and stays as the part's rotation when the
    // track has no keys.
    out.set_rotation_identity();
    if (keys == 0) {
        log_printf("anim_part_matrix: track without keys, part %u keeps the identity\n", part);
    } else {
        if (key < -1 || key >= keys) {
            log_printf("anim_part_matrix: key %d outside -1..%d, clamped\n", key, keys - 1);
            key = key < -1 ? -1 : keys - 1;
        }
        // Key -1 means the stretch from the last key to key 0: position -1024 shifts down to key
        // -1 with fraction 3072, three quarters of the way to key 0.
        const u32 current = key < 0 ? (u32)(keys - 1) : (u32)key, next = key + 1 == keys ? 0u : (u32)(key + 1);
        const anim_key_pool pool(ctx, track.key_pool());
        const u32 hierarchy = skeleton_file(ctx, skel.source()).bones();
        // A chain without repeats cannot hold more parts than the skeleton has, so a longer one
        // must loop.
        const u32 cap = skel.bone_count() != 0 ? skel.bone_count() : parent_walk_cap;
        guest_frame_of<part_matrix_frame> frame_area(ctx);
        const gte_matrix scratch(ctx, part_rotation_scratch);
        u32 p = part;
        for (u32 step = 0;; ++step) {
            charge(ctx, 40);
            const bone_record b = table_entry<bone_record>(ctx, skel.bones(), p);
            // Rows hold one 16-bit entry per key and start at first_bone: with 4 keys and
            // first_bone 2, part 5 begins 24 bytes in. Parents walked must not lie below
            // first_bone, as the subtraction is unsigned.
            const u32 row = track.key_rows() + 2u * (u32)keys * (p - track.first_bone());
            const u32 from = guest_read16(ctx, row + 2 * current) & 0x7fffu;
            const u32 to = guest_read16(ctx, row + 2 * next) & 0x7fffu;
            const bool long_keys = (b.flags() & 2) != 0;
            // Both key sizes go to the same slerp, so a 16-byte key must begin with a quaternion
            // laid out like the 8-byte one.
            const u32 base = long_keys ? pool.transform_keys() : pool.rotation_keys(), size = long_keys ? 16u : 8u;
            call<quaternion_slerp>(ctx, base + size * from, base + size * to, frame_area->blend().at, kf);
            call<quaternion_to_matrix>(ctx, frame_area->blend().at, scratch.at);
            call<matrix_premultiply>(ctx, scratch, out);
            // The flag is tested after the product, so the part that ends the walk is itself
            // included.
            if ((b.flags() & 1) == 0) break;
            if (step + 1 >= cap) {
                log_printf("anim_part_matrix: parent chain of part %u longer than %u parts, cut\n", part, cap);
                // The rotations gathered so far are kept, and the extra and root matrices still
                // follow.
                break;
            }
            p = bone_offset_entry(ctx, hierarchy + bone_offset_entry::record_size * p).parent();
        }
    }
    // A zero extra is skipped; otherwise it goes between the topmost part walked and the draw
    // matrix.
    if (extra != 0) call<matrix_premultiply>(ctx, extra, out);
    call<matrix_premultiply>(ctx, skel.draw_matrix(), out);
}
