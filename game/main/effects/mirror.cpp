// The mirror-reflection extension kind: the object's model drawn a second
// time, reflected in the nearest mirror (an object of entity type 53) whose
// rotation and position give the reflecting plane. The reflection is applied
// to each part's node matrix for the time its blocks are drawn, with no
// facing test, as a reflection turns every polygon's winding.
#include "game/kernel/display.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/main/effects/object_extensions.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

constexpr u64 farthest = 0x7fffffff;  // a mirror this far (squared) or farther is never chosen
constexpr u32 walk_limit = 0x10000;   // objects visited before the walk gives up
constexpr s64 nearest_axis = 0xffff;  // a wider axis difference alone is past `farthest`

struct reflection_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, flip, 16);
    using guest_record::guest_record;
};

// Squared distance between two positions, or more than `farthest`.
u64 distance_squared(const game_object& a, const game_object& b) {
    u64 d = 0;
    for (u32 k = 0; k < 3; ++k) {
        const s64 x = (s64)a.position(k) - (s64)b.position(k);
        if (x > nearest_axis || x < -nearest_axis) return farthest;
        d += (u64)(x * x);
    }
    return d;
}

// A reflection is never all zero: the update leaves it so when no mirror is found.
bool reflection_set(const gte_matrix& m) {
    for (u32 i = 0; i < gte_matrix::m_count; ++i)
        if (m.m(i) != 0) return true;
    return false;
}

}  // namespace

GUEST_FUNCTION(0x80080970, mirror_reflection_update, (extension_block block, gte_matrix reflection) -> void) {
    charge(ctx, 30);
    const game_object self(ctx, block.owner());
    u32 best = 0;
    u64 best_distance = farthest;
    u32 visited = 0;
    for (u32 c = object_list(ctx).next(); c != object_list.address; c = game_object(ctx, c).next()) {
        charge(ctx, 20);
        if (++visited > walk_limit) {
            log_printf("mirror reflection: object list without its end after %u objects\n", walk_limit);
            break;
        }
        const game_object o(ctx, c);
        if (o.entity() == 0 || entity_record(ctx, o.entity()).type() != mirror_entity_type) continue;
        const u64 d = distance_squared(self, o);
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    // No mirror in reach: the reflection is cleared and the draw leaves it out.
    if (best == 0) {
        for (u32 i = 0; i < gte_matrix::m_count; ++i) reflection.set_m(i, 0);
        for (u32 k = 0; k < 3; ++k) reflection.set_t(k, 0);
        return;
    }
    const game_object mirror(ctx, best);
    call<matrix_transpose>(ctx, mirror.placement(), reflection);
    guest_frame_of<reflection_frame> frame(ctx);
    const gte_matrix flip = frame->flip();
    for (u32 w = 0; w < 8; ++w) guest_write32(ctx, flip.at + 4 * w, guest_read32(ctx, identity_matrix_b.address + 4 * w));
    flip.set_rc(2, 2, -flip.at_rc(2, 2));
    call<matrix_multiply>(ctx, reflection, flip);
    call<matrix_multiply>(ctx, reflection, mirror.placement());
    for (u32 k = 0; k < 3; ++k) reflection.set_t(k, mirror.position(k));
}

GUEST_FUNCTION(0x80080b00, mirror_reflection_draw, (extension_block block, gte_matrix reflection) -> void) {
    charge(ctx, 30);
    s32 t[3];
    for (u32 k = 0; k < 3; ++k) t[k] = reflection.t(k);
    const game_object o(ctx, block.owner());
    const u32 model = object_model(ctx, block.owner());
    if (model == 0) return;
    const u32 item = model_instance(ctx, o.model_instance()).view_item();
    if (item != 0 && (view_item(ctx, item).flags() & view_item_hidden)) return;  // the model flag
    if (!reflection_set(reflection)) return;
    const skeleton_record m(ctx, model);
    const render_view view(ctx, scratch_current_view(ctx));
    const u32 n = m.part_count();
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 80);
        if (m.part(i).draw_flags() & model_part_draw_bits::hidden) continue;
        const gte_matrix node = model_part_node(ctx, m, i);
        u32 saved[gte_matrix::record_size / 4];
        for (u32 w = 0; w < gte_matrix::record_size / 4; ++w) saved[w] = guest_read32(ctx, node.at + 4 * w);
        // Reflected about the plane through the mirror's position.
        call<matrix_premultiply>(ctx, reflection, node);
        for (u32 k = 0; k < 3; ++k) node.set_t(k, node.t(k) - t[k]);
        const long_vector translation(ctx, node.t_address(0));
        call<matrix_apply_long>(ctx, reflection, translation, translation);
        for (u32 k = 0; k < 3; ++k) node.set_t(k, node.t(k) + t[k]);
        const model_mesh set = model_part_prepare(ctx, m, i, view);
        call<model_part_draw_blocks>(ctx, set, node.at, view.at, reflection.at);
        for (u32 w = 0; w < gte_matrix::record_size / 4; ++w) guest_write32(ctx, node.at + 4 * w, saved[w]);
    }
}

GUEST_FUNCTION(0x80080f64, model_part_draw_blocks, (model_mesh set, u32 node_matrix, u32 view, u32 reflection) -> void) {
    (void)node_matrix;
    (void)view;
    (void)reflection;
    charge(ctx, 16);
    const u32 n = set.prim_block_count();
    u32 at = set.prim_blocks();
    for (u32 b = 0; b < n; ++b) {
        charge(ctx, 24);
        const prim_block block(ctx, at);
        at += block.length();
        const u32 type = block.type(), count = block.count();
        // The game indexes the renderer table with any type; past its entries
        // the slot is not a renderer.
        if (type >= prim_renderer_table.count) {
            log_printf("model part blocks: type %u past the renderer table\n", type);
            continue;
        }
        const u32 slot = prim_renderer_table(ctx, type);
        // An empty slot names no renderer; an empty block's renderer would
        // loop 2^32 times.
        if (slot == 0 || count == 0) continue;
        const prim_renderer_record renderer(ctx, slot);
        const s32 bytes = renderer.packet_bytes();
        const u32 write = packet_write_ptr(ctx);
        const bool fits = write + (u32)((s32)count * bytes) < packet_limit(ctx);
        if (bytes != 0 && !fits) continue;
        const u32 after = call_address(ctx, renderer.renderer(), count, block.data(), fits ? write : 0u,
                                       (u32)block.flags() | block_flags::both_sides);
        // A renderer that writes no packets, called with the buffer full, is
        // handed no pointer; the write pointer stays where it was.
        if (fits) packet_write_ptr.set(ctx, after);
    }
}
