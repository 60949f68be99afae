// Level 6d's arc fields: the crackling objects that shield the hovering
// machine while any of them lives (creation, per-frame shimmer, spin and
// arcs, hits, release), and the ribbon primitive tables their arc meshes draw
// with.
#include <algorithm>

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/records/arc_field_block.h"
#include "game/records/game_object.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_instance.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

// Runs one arc field from creation to release. Creation makes two meshes and a collision body and
// raises the machine's count of arc fields; release frees the meshes and lowers that count, which
// the part-damage code reads to spare some parts. In between, the update lets the body mesh's
// colours wander, spins the arcs mesh and fades or redraws its arcs. An arc is five rings of three
// vertices, and the 3x4 ribbon table steps through its vertices with the same stride of 15.
constexpr u32 scratch_matrix = 0x1f800034;
constexpr u32 drawn_pending = 0x400;  // object flags A: not drawn yet
constexpr u16 hit_event = 1;
constexpr u32 homing_damage_class = 6;
constexpr s32 arms_raise = 60;
constexpr u16 body_flags = 64;
// The extent is a squared radius, so 40000 stands for a sphere of radius 200.
constexpr u32 shape_kind = 1, shape_extent = 40000;
constexpr s16 shape_type = 2;
constexpr u32 spin_step = 32;
constexpr u16 arc_bright = 96;
constexpr u32 ring_vertices = 3, arc_vertices = 15;
constexpr s32 arc_life = 90;

u32 at(u32 offset) { return tovak6d_image.address(offset); }

arc_field_block block_of(guest_context& ctx, const game_object& o) { return arc_field_block(ctx, o.private_block()); }

mesh_vertex vertex(guest_context& ctx, u32 mesh, u32 i) {
    return table_entry<mesh_vertex>(ctx, mesh_instance(ctx, mesh).vertices(), i);
}

// (x, 0, z) turned about z by `angle`, through the scratchpad matrix.
gte_point_result turned(guest_context& ctx, u32 angle, s16 x, s16 z) {
    // Both the scratchpad matrix and the loaded rotation are overwritten, so a caller cannot keep
    // values in them across this call. As the turn is about z, an x of 50 becomes a reach of 50
    // from the axis and z stays as given.
    call<rotation_about_z>(ctx, angle & 0xfff, gte_matrix(ctx, scratch_matrix));
    gte_load_rotation_words(ctx, scratch_matrix);
    return gte_rotate_loaded(ctx, x, 0, z);
}

// Vertex 0 sits on the centre and the other two lie on opposite sides of it. With side = 5 they
// are offset by (5, 15) and (-5, -15); with side = 0 by (0, 20) and (0, -20).
void set_ring(guest_context& ctx, u32 mesh, u32 first, const gte_point_result& centre, s32 side) {
    const s32 sx[3] = {0, side, -side}, sy[3] = {0, 20 - side, -(20 - side)};
    for (u32 n = 0; n < ring_vertices; ++n) {
        const mesh_vertex v = vertex(ctx, mesh, first + n);
        v.set_v(0, (s16)(centre.v[0] + sx[n]));
        v.set_v(1, (s16)(centre.v[1] + sy[n]));
        v.set_v(2, (s16)centre.v[2]);
        v.set_colour_index(n == 0 ? arc_bright : 0);
    }
}

// A new arc: its end rings at fixed reach, three rings between at random
// reach and width, each turned about z by its own random angle.
void arc_draw(guest_context& ctx, u32 mesh, u32 first) {
    set_ring(ctx, mesh, first, turned(ctx, game_random_next(ctx), 50, 100), 0);
    for (s32 k = 0; k < 3; ++k) {
        // Separate statements fix the order in which the generator is stepped; as arguments of one
        // call the order would be left to the compiler.
        const s32 r1 = (s32)game_random_next(ctx), r2 = (s32)game_random_next(ctx);
        const u32 r3 = game_random_next(ctx);
        const s32 r4 = (s32)game_random_next(ctx);
        // For nonnegative draws the reach is 50 to 99, and z is 175-241, 283-349 and 391-457 for k
        // = 0, 1 and 2. These ranges do not overlap, so the rings stay in order between the fixed
        // ends at 100 and 640.
        const gte_point_result p =
            turned(ctx, r3, (s16)(50 + r2 % 50), (s16)(175 + 108 * k + r1 % 67));
        set_ring(ctx, mesh, first + ring_vertices * (u32)(k + 1), p, r4 % 20);
    }
    set_ring(ctx, mesh, first + 4 * ring_vertices, turned(ctx, game_random_next(ctx), 50, 640), 0);
}

// One segment: the centres joined by a line, the ring to the next by two quads.
void ribbon_segment(guest_context& ctx, u32 table, u32 record, u16 b, u32 word_a, u32 word_b) {
    static constexpr u32 line = 8, quad = 4;
    // For b = 0 the line runs from centre 0 to centre 3, and the quads are 1, 0, 4, 3 and 0, 2, 3,
    // 5, one on either side of it. The zeros in the first row are padding, since a line writes two
    // indices.
    const u16 corners[3][4] = {{b, (u16)(b + 3), 0, 0},
                               {(u16)(b + 1), b, (u16)(b + 4), (u16)(b + 3)},
                               {b, (u16)(b + 2), (u16)(b + 3), (u16)(b + 5)}};
    for (u32 j = 0; j < 3; ++j) {
        const mesh_source_face f = table_entry<mesh_source_face>(ctx, table, record + j);
        f.set_head(j == 0 ? line : quad);
        for (u32 n = 0; n < (j == 0 ? 2u : 4u); ++n) f.set_vertex_index(n, corners[j][n]);
        f.set_frame(-1);
        f.set_uv_a(word_a);
        f.set_uv_b(word_b);
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8d24, arc_field_create, () -> void) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    const arc_field_block p = block_of(ctx, o);
    // A mesh that could not be made is left out (its record would lie at 0).
    const u32 a = call<mesh_instance_from_asset>(ctx, at(arc_body_asset), o.placement().at);
    p.set_body_mesh(a);
    if (a != 0) {
        call<mesh_instance_attach>(ctx, a, main_view(ctx), 0);
        for (u32 i = arc_field_block::body_vertices; i-- > 0;)
            vertex(ctx, a, i).set_colour_index((u16)(game_random_next(ctx) & 0x3f));
    }
    const u32 b = call<mesh_instance_from_asset>(ctx, at(arc_strands_asset), o.placement().at);
    p.set_arcs_mesh(b);
    if (b != 0) {
        call<mesh_instance_attach>(ctx, b, main_view(ctx), 0);
        const gte_matrix m(ctx, mesh_instance(ctx, b).placement());
        m.set_t(1, m.t(1) + arms_raise);
        call<matrix_turn_toward_point>(ctx, m, tovak6d_arena_point(ctx, arena_centre));
    }
    if (a == 0 || b == 0) log_printf("arc field: a mesh instance could not be made\n");
    // Starting at -1 makes the first full update count below zero and draw the arc before a shade
    // is computed from arc_start.
    for (u32 i = 0; i < arc_field_block::arcs; ++i) p.set_arc_frames(i, -1);
    const hover_machine_record r = hover_machine(ctx);
    // Counted even when a mesh could not be made, because release lowers the count in either case.
    r.set_arc_fields((u8)(r.arc_fields() + 1));

    one_prim_body_build(p.body(), p.prim(), p.shape().at, o.placement().at, body_flags);
    p.prim().set_body(p.body().at);
    p.shape().set_plain(shape_kind, shape_type, shape_extent);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8ef4, arc_field_update, () -> void) {
    charge(ctx, 400);
    const game_object o(ctx, current_object(ctx));
    if (o.has_flags_a(drawn_pending)) return;
    const arc_field_block p = block_of(ctx, o);
    if (p.body_mesh() == 0 || p.arcs_mesh() == 0) return;  // a field whose meshes were never made
    for (u32 i = arc_field_block::body_vertices; i-- > 0;) {
        // A draw of 0 to 3 changes the rate by -1 to +2 before the clamp, so a rate of 2 with a
        // draw of 3 gives 4 and is held at 3.
        const s32 rate = std::clamp((s32)p.shimmer_rate(i) + (s32)(game_random_next(ctx) & 3) - 1, -3, 3);
        p.set_shimmer_rate(i, (s8)rate);
        const mesh_vertex v = vertex(ctx, p.body_mesh(), i);
        // The mask wraps the index within 0 to 127 in both directions: 126 + 3 becomes 1, and 1 -
        // 3 becomes 126.
        v.set_colour_index((u16)((s16)v.colour_index() + rate) & 0x7f);
    }
    // At 32 a step the 12-bit angle comes round after 128 updates. The matrix is made from the
    // whole angle, so rounding errors do not build up.
    p.set_spin((p.spin() + (s32)spin_step) & 0xfff);
    call<rotation_about_z>(ctx, (u32)p.spin(), gte_matrix(ctx, mesh_instance(ctx, p.arcs_mesh()).local_matrix()));
    for (u32 i = 0; i < arc_field_block::arcs; ++i) {
        charge(ctx, 60);
        const u32 first = arc_vertices * i;
        const s8 frames = (s8)(p.arc_frames(i) - 1);
        p.set_arc_frames(i, frames);
        // The counter has run out, so the arc gets a new shape and a new life below 90, which fits
        // the signed byte. A start of 0 lasts until the next update, which counts to -1 and draws
        // again.
        if (frames < 0) {
            const s8 start = (s8)((s32)game_random_next(ctx) % arc_life);
            p.set_arc_frames(i, start);
            p.set_arc_start(i, start);
            arc_draw(ctx, p.arcs_mesh(), first);
            continue;
        }
        // Reached with frames at 0 or more, which needs a start of at least 1, so the divisor is
        // not zero. An arc started at 60 has 45 frames left after 15 updates and gets 96 * 45 / 60
        // = 72; it falls to 0 just before it is redrawn.
        const u16 shade = (u16)guest_sdiv((s32)arc_bright * frames, p.arc_start(i)).quot;
        // One shade for all 15 vertices replaces the 96 at the centres and 0 at the edges that
        // set_ring gave them.
        for (u32 n = 0; n < arc_vertices; ++n) vertex(ctx, p.arcs_mesh(), first + n).set_colour_index(shade);
    }
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x9588, arc_field_release, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const arc_field_block p = block_of(ctx, o);
    // The handle is cleared along with the mesh, so the update's test for zero keeps it away from
    // a released mesh.
    if (const u32 m = p.body_mesh()) call<mesh_instance_release_chain>(ctx, m), p.set_body_mesh(0);
    if (const u32 m = p.arcs_mesh()) call<mesh_instance_release_chain>(ctx, m), p.set_arcs_mesh(0);
    const hover_machine_record r = hover_machine(ctx);
    r.set_arc_fields((u8)(r.arc_fields() - 1));
    o.set_collision_body(0);
}

// Only the homing projectiles' hits (damage class 6) count, and only once the
// guards are dead; every other event takes the default handling.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x96e0, arc_field_event, (object_event e) -> void) {
    charge(ctx, 20);
    if (e.type() == hit_event) {
        // The class sits in bits 12 to 15, so a value of 0x6010 has class 6. A hit that fails
        // either test returns before the default handling.
        const u32 damage_class = (e.value() >> 12) & 0xf;
        if ((hover_machine(ctx).flags_a() & hover_a::guards_alive) != 0 || damage_class != homing_damage_class) return;
    }
    call<object_event_default>(ctx, e);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x9610, ribbon_prims_build_3x4, () -> void) {
    const u32 word_a = default_texture_word_a(ctx), word_b = default_texture_word_b(ctx);
    u32 record = 0;
    for (u32 s = 0; s < 3; ++s)
        for (u32 k = 0; k < 4; ++k, record += 3) {
            charge(ctx, 30);
            // Vertex numbers run through the whole mesh: strand 1, segment 2 starts at 15 + 6 = 21
            // and joins ring 21-23 to ring 24-26.
            ribbon_segment(ctx, at(ribbon_table_3x4), record, (u16)(15 * s + 3 * k), word_a, word_b);
        }
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x8920, ribbon_prims_build_4x6, () -> void) {
    static constexpr u32 strand_opening = 0x108;  // a line that heads a block of vertices
    static constexpr u16 strand_vertices = 21;
    const u32 word_a = default_texture_word_a(ctx), word_b = default_texture_word_b(ctx);
    u32 record = 0;
    for (u32 c = 0; c < 4; ++c)
        for (u32 k = 0; k < 6; ++k, record += 3) {
            charge(ctx, 30);
            // Unlike in the 3x4 table, the numbers restart at 0 for each strand; the strand's
            // opening record names the block they belong to.
            ribbon_segment(ctx, at(ribbon_table_4x6), record, (u16)(3 * k), word_a, word_b);
            if (k != 0) continue;
            const mesh_source_face f = table_entry<mesh_source_face>(ctx, at(ribbon_table_4x6), record);
            // Must come after ribbon_segment, which would otherwise overwrite the head and the
            // second texture word. Strand 2 gets 42 as its first vertex and 63 as its end, seven
            // rings of three for its six segments.
            f.set_head(strand_opening);
            f.set_block_first_vertex((u16)(strand_vertices * c));
            f.set_block_end_vertex((u16)(strand_vertices * (c + 1)));
            f.set_uv_b(0);
        }
}
