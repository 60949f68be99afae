// Wall decals: the marks shots leave on the world mesh, 20 x 20 squares laid
// on the hit polygon, kept in one ring of 64 slots for the whole level. The
// 32 newest stay at full strength; older ones fade out over 32 frames and
// leave the ring from its oldest end. Drawn as semi-transparent textured quads
// into the world render view (the runtime may draw the ring natively instead).
#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/gpu_packet.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {

namespace bits = wall_decal_bits;

// Works as a wrap-around mask only while the slot count is a power of two.
constexpr u32 ring_mask = decal_ring::slot_count - 1;
constexpr u32 full_strength = 32;         // decals that never fade
constexpr s16 fade_frames = 32;
constexpr u32 not_drawn_polygon = 0xc10;  // polygon flags
constexpr s32 slot_lift = 16;             // ordering-table slots nearer than the depth
constexpr s32 half_side = 10;
constexpr u32 packet_bytes = gpu_flat_textured_quad_packet::record_size;


// Corners are stored in 16 bits; clamping keeps one near the limit of the range from wrapping to
// the opposite side of the world.
s32 saturate16(s64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : (s32)v; }

struct add_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * long_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(long_vector, edge, 16);
    GUEST_SUBRECORD(long_vector, normal, 28);
    GUEST_SUBRECORD(long_vector, side, 40);
    GUEST_SUBRECORD(gte_matrix, placement, 52);
    using guest_record::guest_record;
};

struct draw_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, eye, 16);
    GUEST_SUBRECORD(long_vector, translation, 28);
    using guest_record::guest_record;
};

world_mesh level_mesh(guest_context& ctx) { return world_mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh()); }

// The polygon's index in the world mesh, or -1 when the address lies outside
// its polygon array (a hit on a temporary copy of a polygon names no index).
s16 polygon_index(const world_mesh& mesh, u32 polygon) {
    // The test against `base` comes first because the unsigned subtraction would wrap for a lower
    // address. An index above 0x7fff does not fit the decal's signed field and also becomes -1,
    // which decals_draw skips.
    const u32 base = mesh.polygons(), count = mesh.polygon_count();
    if (polygon < base || polygon - base >= count * map_polygon::record_size) return -1;
    const u32 index = (polygon - base) / map_polygon::record_size;
    return index > 0x7fff ? (s16)-1 : (s16)index;
}

}  // namespace

GUEST_FUNCTION(0x8007eb84, decals_init, () -> void) {
    charge(ctx, 4);
    const decal_ring ring = wall_decals(ctx);
    // Equal indices mean an empty ring. The slots need no clearing, since decal_add fills in a
    // slot before the ring's range includes it for update or draw.
    ring.set_oldest(0);
    ring.set_next(0);
}

GUEST_FUNCTION(0x8007efac, decals_shutdown, () -> void) { charge(ctx, 2); }

GUEST_FUNCTION(0x8007efb4, decal_add, (u32 hit_at) -> void) {
    charge(ctx, 80);
    const collision_result hit(ctx, hit_at);
    const world_mesh mesh = level_mesh(ctx);
    guest_frame_of<add_frame> frame(ctx);
    const long_vector e = frame->edge(), n = frame->normal(), s = frame->side();
    const map_vertex a = table_entry<map_vertex>(ctx, mesh.vertices(), hit.vertex(0));
    const map_vertex b = table_entry<map_vertex>(ctx, mesh.vertices(), hit.vertex(1));
    for (u32 k = 0; k < 3; ++k) {
        // The edge from vertex 1 to vertex 0 gives the square its direction, so a decal lies
        // parallel to a side of the polygon it hit.
        e.set_v(k, (s32)a.v(k) - (s32)b.v(k));
        n.set_v(k, hit.normal(k));
    }
    // Both edge vertices equal: the normalisation leaves the zero vector.
    call<vector_normalize>(ctx, e, e);
    // A zero edge makes the side zero too, so all three corners fall on the hit point. Such a
    // decal still takes a slot, but its area is 0 and decals_draw drops it.
    call<vector_cross_product>(ctx, n, e, s);

    // Columns: edge, side, normal; the hit point as translation.
    s16 m[9];
    for (u32 r = 0; r < 3; ++r) {
        m[3 * r] = (s16)e.v(r);
        m[3 * r + 1] = (s16)s.v(r);
        m[3 * r + 2] = (s16)n.v(r);
    }
    const gte_matrix g = frame->placement();
    for (u32 i = 0; i < 9; ++i) g.set_m(i, m[i]);
    for (u32 k = 0; k < 3; ++k) g.set_t(k, hit.point(k));
    gte_set_rotation(ctx, g);
    gte_set_translation(ctx, g);

    const decal_ring ring = wall_decals(ctx);
    const u32 k = ring.next() & ring_mask;
    ring.set_next((u16)((k + 1) & ring_mask));
    // When `next` catches up with `oldest`, the oldest decal is given up, because equal indices
    // would read as empty. With next 63 and oldest 0, slot 63 is written, next becomes 0 and
    // oldest 1. The ring thus holds at most 63 decals.
    if (ring.next() == ring.oldest()) ring.set_oldest((u16)((ring.oldest() + 1) & ring_mask));
    const wall_decal d = ring.slot(k);
    const s32 offsets[3][2] = {{half_side, half_side}, {-half_side, half_side}, {half_side, -half_side}};
    for (u32 c = 0; c < 3; ++c) {
        for (u32 r = 0; r < 3; ++r) {
            // The axes have 12 fraction bits, so the point is shifted up to match: a point at 100
            // with an axis component of 4096 and offset 10 gives 110. The sum is 64-bit because a
            // shifted coordinate can exceed 32 bits.
            const s64 v = ((s64)hit.point(r) << 12) + (s64)m[3 * r] * offsets[c][0] + (s64)m[3 * r + 1] * offsets[c][1];
            const s16 out = (s16)saturate16(v >> 12);
            if (c == 0) d.set_corner_a(r, out);
            if (c == 1) d.set_corner_b(r, out);
            if (c == 2) d.set_corner_c(r, out);
        }
    }
    d.set_fade(fade_frames);
    d.set_flags(0);
    d.set_polygon(polygon_index(mesh, hit.polygon()));
}

GUEST_FUNCTION(0x8007eb98, decals_update, () -> void) {
    charge(ctx, 20);
    const decal_ring ring = wall_decals(ctx);
    const u32 head = ring.next(), tail = ring.oldest();
    // The count across the wrap: head 5 and tail 60 give 65481 in 16 bits, and adding 64 leaves 9.
    u32 n = (u16)(head - tail);
    if (head < tail) n = (u16)(n + decal_ring::slot_count);
    if (n > full_strength) {
        u32 i = tail;
        // Marks the oldest n - 32 decals, for example 8 of 40. The mark stays until the decal
        // leaves the ring or its slot is reused, so a fade once begun runs on.
        for (u32 left = n - full_strength; left != 0; --left, i = (i + 1) & ring_mask) {
            charge(ctx, 8);
            const wall_decal d = ring.slot(i);
            if (!(d.flags() & bits::fading)) d.set_flags((u16)(d.flags() | bits::fading));
        }
    }
    for (u32 i = ring.oldest() & ring_mask; i != (ring.next() & ring_mask); i = (i + 1) & ring_mask) {
        charge(ctx, 10);
        const wall_decal d = ring.slot(i);
        if (!(d.flags() & bits::fading)) continue;
        d.set_fade((s16)(d.fade() - 1));
        if (d.fade() == 0) {
            // Stepping `oldest` by one removes just this decal: marking starts at the oldest end
            // and every fade starts from 32, so an older decal reaches 0 no later than a newer
            // one. Different fade lengths would break this.
            ring.set_oldest((u16)((ring.oldest() + 1) & ring_mask));
            d.set_flags(0);
        }
    }
}

GUEST_FUNCTION(0x8007eccc, decals_draw, () -> void) {
    charge(ctx, 40);
    const render_view view(ctx, main_view(ctx));
    const gte_matrix camera = view.rotation();
    guest_frame_of<draw_frame> frame(ctx);
    const long_vector eye = frame->eye(), moved = frame->translation();
    // The GTE rotates first and adds the translation afterwards, so the translation must be the
    // rotated negative of the camera position: R * p + R * (-eye) = R * (p - eye).
    for (u32 k = 0; k < 3; ++k) eye.set_v(k, -camera.t(k));
    call<matrix_apply_long>(ctx, camera, eye, moved);
    gte_set_rotation(ctx, camera);
    for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_trx + (int)k, (u32)moved.v(k));

    const world_mesh mesh = level_mesh(ctx);
    const u32 polygons = mesh.polygons(), polygon_count = mesh.polygon_count();
    const u32 ot = view.ot_entry(), entries = view.ot_count(), shift = view.depth_shift() & 31;
    const decal_ring ring = wall_decals(ctx);
    for (u32 i = ring.oldest() & ring_mask; i != (ring.next() & ring_mask); i = (i + 1) & ring_mask) {
        charge(ctx, 40);
        const wall_decal d = ring.slot(i);
        // An index outside the polygon array (a decal whose hit named no
        // polygon of the mesh) is not drawn.
        const s32 index = d.polygon();
        if (index < 0 || (u32)index >= polygon_count) continue;
        if (table_entry<map_polygon>(ctx, polygons, (u32)index).flags() & not_drawn_polygon) continue;
        const u32 w = packet_write_ptr(ctx);
        // The packet is built at the cursor, but the cursor moves only at the end of the loop, so
        // a decal dropped by a later test leaves its space to the next one.
        if (!(w + packet_bytes < packet_limit(ctx))) continue;
        // A fade of 32 gives 128, the level at which the GPU leaves texture colours unchanged; a
        // fade of 1 gives 4.
        const u32 g = (u32)((s32)d.fade() * 4);
        for (u32 c = 0; c < 3; ++c) {
            gte_write_data(ctx, gte_vxy0 + 2 * (int)c, d.corner(c).xy_word());
            gte_write_data(ctx, gte_vz0 + 2 * (int)c, d.corner(c).z_word());
        }
        gte_command(ctx, gte_rtpt);
        const gpu_flat_textured_quad_packet p(ctx, w);
        const u32 xy[3] = {gte_read_data(ctx, gte_sxy0), gte_read_data(ctx, gte_sxy0 + 1), gte_read_data(ctx, gte_sxy0 + 2)};
        p.set_xy0(xy[0]);
        p.set_xy1(xy[1]);
        p.set_xy2(xy[2]);
        const s16 number = (s16)guest_read16(ctx, decal_material.address + 2 * (d.flags() & bits::second_material));
        const world_material material(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * (u32)(s32)number));
        gte_command(ctx, gte_nclip);
        // Zero or positive means the square faces away or has no area on screen.
        if ((s32)gte_read_data(ctx, gte_mac0) >= 0) continue;
        gte_command(ctx, gte_avsz3);
        // Moving 16 slots nearer makes the decal draw after a wall at the same depth: slot 100
        // becomes 84. Slot 10 would become -6, so a decal that close is not drawn.
        const s32 slot = (s32)(gte_read_data(ctx, gte_otz) >> shift) - slot_lift;
        if (slot < 0 || (u32)slot >= entries) continue;
        p.set_command(0x2e000000u | g << 16 | g << 8 | g);
        const s32 ax = (s16)xy[0], ay = (s16)(xy[0] >> 16), bx = (s16)xy[1], by = (s16)(xy[1] >> 16);
        const s32 cx = (s16)xy[2], cy = (s16)(xy[2] >> 16);
        // The fourth corner completes the parallelogram on screen as b - a + c, in offsets (-10,
        // -10), since one RTPT projects only three points.
        p.set_xy3(screen_xy(bx - ax + cx, by - ay + cy));
        p.set_uv0(material.corner0_clut());
        p.set_uv1(material.corner1_page());
        p.set_uv2(material.corner2_uv());
        p.set_uv3(material.corner3_uv());
        const u32 entry = ot + 4 * (u32)slot;
        // The old entry becomes this packet's link before it is overwritten. The OR gives a length
        // of 9 words only if the entry's top byte is 0, which the masked write below preserves.
        p.set_tag(guest_read32(ctx, entry) | 0x09000000);
        guest_write32(ctx, entry, w & 0xffffff);
        packet_write_ptr.set(ctx, w + packet_bytes);
    }
}
