// The lightning discharge: nodes in the bolt mesh's local plane drift
// outwards with damped velocities and each branches once into two children;
// every link is drawn as a ribbon of five segments with a jittered centre
// line. A set whose heap block or mesh could not be made stays inert.
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_primitive.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// Grows a forking bolt and turns it into mesh vertices. Nodes and links share one heap block and
// are known by their table index, and a link is a pair of node indices. A set is created first,
// then given its starting nodes and links through the two adders, which the update also calls for
// its own forks. Each update moves the nodes, then rewrites the vertices of every link from where
// its two nodes now stand. Without the mesh the nodes still move and fork, but no vertices are
// written.
constexpr s16 branch_speed = 40;
constexpr s32 half_width = 32;
constexpr u8 four_corners_kind = 12;
constexpr u8 window_flag = 0x20;

// Returns the whole new seed; the value is bits 16..30.
u32 seed_step(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

// Keeps 121/128 of a speed, working on the magnitude so that both signs lose the same amount: 40
// becomes 37 and -40 becomes -37. Shifting the negative product directly would round down to -38,
// and a speed of -1 would never reach 0.
s16 damp(s16 u) {
    return u > 0 ? (s16)((u * 121) >> 7) : (s16)-((-u * 121) >> 7);
}

discharge_node node_at(const discharge_set& s, u32 i) { return table_entry<discharge_node>(*s.ctx, s.nodes(), i); }

// Temporaries in guest memory, because vector_normalize is handed both vectors as guest records.
struct ribbon_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, across, 16);
    GUEST_SUBRECORD(long_vector, normal, 28);
    using guest_record::guest_record;
};

// Primitives 8 and 9 are the two halves of a link's fifth segment. Their colour index 1 goes with
// corner 1, the far end of the centre line, so this sets how the link ends: 0 as on the outer
// edges, or 6 to run on.
void set_tip_step(guest_context& ctx, const mesh_instance& m, u32 link, s16 step) {
    const u32 first = m.primitives() + mesh_primitive::record_size * bolt_primitives_per_link * link;
    for (u32 p : {8u, 9u}) mesh_primitive(ctx, first + mesh_primitive::record_size * p).set_colour_index(1, step);
}

}  // namespace

GUEST_FUNCTION(0x8006d6b4, discharge_set_create, (discharge_set s, u16 n, u16 m) -> void) {
    charge(ctx, 40);
    s.set_node_capacity(n);
    s.set_link_capacity(m);
    const u32 block = call<heap_alloc>(ctx, (u32)(discharge_node::record_size * n + discharge_link::record_size * m),
                                       discharge_heap_tag);
    if (block == 0) log_printf("discharge_set_create: no block for %u nodes and %u links\n", n, m);
    s.set_nodes(block);
    // Links start straight after the last node. A failed allocation must give 0 here too, not a
    // small offset that looks like an address.
    s.set_links(block == 0 ? 0 : block + discharge_node::record_size * n);
    call<colour_ramp_build>(ctx, colour_keys(ctx, bolt_mesh_descriptor(ctx).colour_keys()));
    const u16 vertices = (u16)(bolt_vertices_per_link * m), primitives = (u16)(bolt_primitives_per_link * m);
    bolt_mesh_descriptor(ctx).set_vertex_capacity(vertices);
    bolt_mesh_descriptor(ctx).set_primitive_capacity(primitives);
    const u32 at = call<mesh_instance_create>(ctx, bolt_mesh_descriptor(ctx), 0u);
    s.set_bolt_mesh(at);
    if (at == 0) {
        log_printf("discharge_set_create: no bolt mesh\n");
        return;
    }
    const mesh_instance mesh(ctx, at);
    u32 flags = mesh.flags() | mesh_instance_bits::hidden;
    // discharge_link_add compares the mesh's vertex capacity with this same limit before it writes
    // windowed indices, so the two tests must stay in step.
    if (vertices > bolt_window_above) flags |= mesh_instance_bits::block_projection;
    mesh.set_flags(flags);
    mesh.set_vertex_count(vertices);
    mesh.set_primitive_count(primitives);
    mesh.set_depth_bias(-96);
    for (u32 k = 0; k < m; ++k) {
        for (u32 j = 0; j < 5; ++j) {
            for (u32 half = 0; half < 2; ++half) {
                const mesh_primitive p = table_entry<mesh_primitive>(ctx, mesh.primitives(),
                                                                     bolt_primitives_per_link * k + 2 * j + half);
                p.set_kind(four_corners_kind);
                p.set_prim_flags(1);
                p.set_page_byte(32);
                // The centre line climbs the ramp from 1 to 6, and each segment ends on the step
                // where the next begins (1 and 2, then 2 and 3), so no seam shows. Corners 2 and 3
                // lie on the outer edge and stay at 0.
                p.set_colour_index(0, (s16)(j + 1));
                p.set_colour_index(1, (s16)(j + 2));
                p.set_colour_index(2, 0);
                p.set_colour_index(3, 0);
            }
        }
    }
    call<mesh_instance_attach>(ctx, mesh, render_view(ctx, main_view(ctx)), 0);
    // The update writes only coordinates 0 and 1, so the third is cleared once here and the bolt
    // stays flat.
    for (u32 v = 0; v < vertices; ++v) table_entry<mesh_vertex>(ctx, mesh.vertices(), v).set_v(2, 0);
}

GUEST_FUNCTION(0x8006d894, discharge_set_release, (discharge_set s) -> void) {
    charge(ctx, 10);
    // The links lie in the nodes' block and go with it. Either address may be 0 after a failed
    // create. The set keeps both old values, so it must be created again before further use.
    if (s.nodes() != 0) call<heap_free>(ctx, s.nodes());
    if (s.bolt_mesh() != 0) call<mesh_instance_release_chain>(ctx, s.bolt_mesh());
}

// Appends at index node_count and returns that index. Capacity is not tested here: the caller must
// leave room, as the update does. Without a block the current count comes back although no node
// was added, and the random seed has still advanced.
GUEST_FUNCTION(0x8006dedc, discharge_node_add, (discharge_set s, u32 position, s16 heading, s16 speed) -> u32) {
    charge(ctx, 30);
    const s32 r = (s32)((seed_step(ctx) >> 16) & 0x7fff);
    const u16 k = s.node_count();
    if (s.nodes() == 0) return k;  // no block: nothing is added
    const discharge_node d = node_at(s, k);
    d.set_heading(heading);
    d.set_position_word(position);
    // Gives 4 to 7 updates before the node forks.
    d.set_countdown((u16)((r & 3) + 4));
    d.set_flags(0);
    // A full turn is 4096, and the mask brings negative or larger headings back into the table.
    // The word holds the sine in its low half and the cosine in its high half, with 4096 as 1.0,
    // so speed 40 at heading 0 gives (40, 0).
    const u32 w = sine_cosine_table(ctx, (u32)heading & 0xfff);
    const s32 sine = (s16)(w & 0xffff), cosine = (s16)(w >> 16);
    d.set_velocity(0, (s16)((speed * cosine) >> 12));
    d.set_velocity(1, (s16)((speed * sine) >> 12));
    s.set_node_count((u16)(k + 1));
    return k;
}

GUEST_FUNCTION(0x8006dfb8, discharge_link_add, (discharge_set s, u16 a, u16 b) -> void) {
    charge(ctx, 60);
    if (s.nodes() == 0) return;
    const discharge_node from = node_at(s, a);
    // Marking the source keeps the update from forking a node that already leads somewhere.
    from.set_flags((u16)(from.flags() | discharge_node_bits::branched));
    const u16 k = s.link_count();
    const discharge_link link = table_entry<discharge_link>(ctx, s.links(), k);
    link.set_from(a);
    link.set_to(b);
    s.set_link_count((u16)(k + 1));
    if (s.bolt_mesh() == 0) return;
    const mesh_instance m(ctx, s.bolt_mesh());
    s32 v = (s32)(bolt_vertices_per_link * k);
    const u32 first = m.primitives() + mesh_primitive::record_size * bolt_primitives_per_link * k;
    if (m.vertex_capacity() > bolt_window_above) {
        const mesh_primitive f(ctx, first);
        // A windowed link names its 18 vertices in its first primitive and counts its corner
        // indices from 0 inside that range; otherwise the indices run through the whole mesh.
        f.set_vertex_base((u16)v);
        f.set_vertex_end((u16)(v + 18));
        f.set_prim_flags((u8)(f.prim_flags() | window_flag));
        v = 0;
    }
    for (u32 j = 0; j < 5; ++j) {
        const mesh_primitive p(ctx, first + mesh_primitive::record_size * 2 * j);
        const mesh_primitive q(ctx, p.at + mesh_primitive::record_size);
        // Each row is three vertices: centre, first edge, second edge. The two halves share the
        // centre line, so from v = 3 they use 3, 6, 4, 7 and 3, 6, 5, 8.
        const s32 corners_p[4] = {v, v + 3, v + 1, v + 4}, corners_q[4] = {v, v + 3, v + 2, v + 5};
        for (u32 c = 0; c < 4; ++c) {
            p.set_vertex_index(c, (u16)corners_p[c]);
            q.set_vertex_index(c, (u16)corners_q[c]);
        }
        v += 3;
    }
    set_tip_step(ctx, m, k, 0);
    // The new link ends in a loose tip, but the link that led to its source no longer does, so
    // that one gets back the step 6 it had at creation.
    for (u32 i = 0; i < k; ++i) {
        if (table_entry<discharge_link>(ctx, s.links(), i).to() == a) {
            set_tip_step(ctx, m, i, 6);
            break;
        }
    }
    m.set_primitive_capacity((u16)(m.primitive_capacity() + bolt_primitives_per_link));
}

GUEST_FUNCTION(0x8006d8cc, discharge_set_update, (discharge_set s) -> void) {
    charge(ctx, 200);
    if (s.nodes() == 0) return;
    // Node 0 is left out, so the root never moves or forks. The count is read again on each pass,
    // so children added below are damped, moved and counted down within this same update.
    for (u32 i = 1; i < s.node_count(); ++i) {
        const discharge_node d = node_at(s, i);
        for (u32 c = 0; c < 2; ++c) d.set_velocity(c, damp(d.velocity(c)));
        for (u32 c = 0; c < 2; ++c) d.set_p(c, (s16)(d.p(c) + d.velocity(c)));
        if (d.flags() & discharge_node_bits::branched) continue;
        // A fork needs two free nodes and two free links: with a capacity of 10 it may happen at 8
        // but not at 9. The signed compare keeps a capacity of 0 from wrapping. While there is no
        // room the countdown stands still.
        if (!((s32)s.node_count() < (s32)s.node_capacity() - 1 && (s32)s.link_count() < (s32)s.link_capacity() - 1))
            continue;
        d.set_countdown((u16)(d.countdown() - 1));
        if (d.countdown() != 0) continue;
        const s32 r = (s32)((seed_step(ctx) >> 16) & 0x7fff);
        d.set_flags((u16)(d.flags() | discharge_node_bits::branched));
        // From 256 to 510, about 22 to 45 degrees. Both children use the same value on opposite
        // sides.
        const s32 turn = 256 + r % 255;
        const u32 p = d.position_word();
        for (s32 side : {1, -1}) {
            const u32 child = call<discharge_node_add>(ctx, s, p, (s16)(d.heading() + side * turn), branch_speed);
            const discharge_node c = node_at(s, child);
            for (u32 a = 0; a < 2; ++a) c.set_velocity(a, (s16)(c.velocity(a) + d.velocity(a)));
            call<discharge_link_add>(ctx, s, (u16)i, (u16)child);
        }
    }
    if (s.bolt_mesh() == 0) return;
    const mesh_instance m(ctx, s.bolt_mesh());
    guest_frame_of<ribbon_frame> frame(ctx);
    const long_vector across = frame->across(), normal = frame->normal();
    for (u32 k = 0; k < s.link_count(); ++k) {
        const discharge_link link = table_entry<discharge_link>(ctx, s.links(), k);
        const discharge_node a = node_at(s, link.from()), b = node_at(s, link.to());
        const s16 dx = (s16)(b.p(0) - a.p(0)), dy = (s16)(b.p(1) - a.p(1));
        // (-dy, dx) is the link turned by a quarter, so the normalised result times half_width
        // gives the step from the centre line to either edge.
        across.set_x(-dy);
        across.set_y(dx);
        across.set_z(0);
        call<vector_normalize>(ctx, across, normal);
        const s32 wx = (normal.x() * half_width) >> 12, wy = (normal.y() * half_width) >> 12;
        // The division drops the remainder, so the last point is taken from the end node itself:
        // dx = 52 gives 10, 20, 30, 40 and then 52.
        const s16 tx = (s16)(dx / 5), ty = (s16)(dy / 5);
        s16 qx = a.p(0), qy = a.p(1);
        for (u32 j = 0; j < 6; ++j) {
            s16 cx, cy;
            if (j == 0) {
                cx = a.p(0), cy = a.p(1);
            } else if (j == 5) {
                cx = b.p(0), cy = b.p(1);
            } else {
                qx = (s16)(qx + tx), qy = (s16)(qy + ty);
                const s32 u = (s32)((seed_step(ctx) >> 16) & 0xfff) - 2048;
                // Shifts the point sideways by at most 3/32 of the link's length: with dx = 0, dy
                // = 100 and u = -2048, cx moves by 9. Only cx and cy take the shift; qx and qy
                // stay on the straight line, so the jitter does not add up.
                cx = (s16)(qx + ((u * (-48 * dy)) >> 20));
                cy = (s16)(qy + ((u * (48 * dx)) >> 20));
            }
            const u32 row = bolt_vertices_per_link * k + 3 * j;
            const mesh_vertex centre = table_entry<mesh_vertex>(ctx, m.vertices(), row);
            const mesh_vertex edge1 = table_entry<mesh_vertex>(ctx, m.vertices(), row + 1);
            const mesh_vertex edge2 = table_entry<mesh_vertex>(ctx, m.vertices(), row + 2);
            centre.set_v(0, cx), centre.set_v(1, cy);
            edge1.set_v(0, (s16)(cx + wx)), edge1.set_v(1, (s16)(cy + wy));
            edge2.set_v(0, (s16)(cx - wx)), edge2.set_v(1, (s16)(cy - wy));
        }
    }
    // Over the last counts the fade rises from 512 at 7 to 4096 at 0.
    if (m.countdown() < 8) m.set_fade((s16)((8 - m.countdown()) * 512));
}
