// The blade's trail ribbon and the dart shape. The ribbon keeps the edge
// points of the last nine frames, newest in row 0; the dart is a cone on a
// short cylinder built once into buffers every dart mesh shares.
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/records/blade_model_data.h"
#include "game/records/game_object.h"
#include "game/records/mesh_primitive.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {

// Builds two meshes in guest memory through one shared writer that adds faces at the mesh's
// current count. The ribbon is a grid of rows with three points each: its faces and colour indices
// are laid once, and after that reset and advance rewrite only vertex positions. Both read the new
// edge from the current object, so that object must be the one whose model carries the blade data.
// The dart's geometry is generated by the call that finds its built flag clear.
constexpr u8 three_corners = 11, four_corners = 12;
constexpr u32 ring_points = 10;
constexpr s16 dart_radius = 64, dart_length = 128;
constexpr u32 x_y_plane = 2;

// Writes at the index equal to the present count and raises the count last, so the array needs
// room for one more entry. Four corners are stored whatever the kind; a triangle passes 0 as
// filler for the fourth.
void append_primitive(guest_context& ctx, const mesh_instance& m, u8 kind, const u16 (&corners)[4]) {
    const u16 index = m.primitive_count();
    const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), index);
    p.set_kind(kind);
    p.set_prim_flags(1);
    p.set_colour_lookup(0);
    p.set_page_byte(32);
    for (u32 c = 0; c < 4; ++c) p.set_vertex_index(c, corners[c]);
    for (u32 c = 0; c < 4; ++c) p.set_colour_index(c, 0);
    p.set_texture_word_a(default_texture_word_a(ctx));
    p.set_texture_word_b(default_texture_word_b(ctx));
    m.set_primitive_count((u16)(index + 1));
}

// Edge points A, B and C of the current object's model into vertices 0..2.
void transform_edge(guest_context& ctx, const mesh_instance& trail) {
    const game_object o(ctx, current_object(ctx));
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const blade_model_data d(ctx, s.model_header());
    const gte_matrix m = o.placement();
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
    const u32 xy[3] = {d.base_xy(), d.middle_xy(), d.tip_xy()};
    const s16 z[3] = {d.base(2), d.middle(2), d.tip(2)};
    for (u32 c = 0; c < 3; ++c) {
        gte_write_data(ctx, gte_vxy0, xy[c]);
        gte_write_data(ctx, gte_vz0, (u32)(u16)z[c]);
        gte_command(ctx, gte_mvmva_rt_v0_tr);
        const mesh_vertex v = table_entry<mesh_vertex>(ctx, trail.vertices(), c);
        for (u32 a = 0; a < 3; ++a) v.set_v(a, (s16)gte_read_data(ctx, gte_ir1 + (int)a));
    }
}

void copy_point(guest_context& ctx, const mesh_instance& m, u32 to, u32 from) {
    const mesh_vertex t = table_entry<mesh_vertex>(ctx, m.vertices(), to);
    const mesh_vertex f = table_entry<mesh_vertex>(ctx, m.vertices(), from);
    for (u32 a = 0; a < 3; ++a) t.set_v(a, f.v(a));
}

}  // namespace

GUEST_FUNCTION(0x80072f94, blade_trail_build, (mesh_instance t) -> void) {
    charge(ctx, 60);
    t.set_depth_bias(-5);
    t.set_flags(t.flags() | mesh_instance_bits::hidden);
    for (u16 r = 0; r < trail_rows - 1; ++r) {
        const u16 i = (u16)(3 * r);
        // Corners go in the GPU's zigzag order, two from row r and then two from row r + 1;
        // walking round the outline would fold the quad. For r = 2, i is 6 and the quads are 6, 7,
        // 9, 10 and 7, 8, 10, 11.
        append_primitive(ctx, t, four_corners, {i, (u16)(i + 1), (u16)(i + 3), (u16)(i + 4)});
        append_primitive(ctx, t, four_corners, {(u16)(i + 1), (u16)(i + 2), (u16)(i + 4), (u16)(i + 5)});
    }
    t.set_vertex_count((u16)(trail_rows * trail_columns));
    call<mesh_instance_attach>(ctx, t, render_view(ctx, main_view(ctx)), 0);
    // The colour index of a vertex is its row, so a point takes on the colour of its age simply by
    // being copied down the rows.
    for (u32 r = 0; r < trail_rows; ++r)
        for (u32 c = 0; c < trail_columns; ++c)
            table_entry<mesh_vertex>(ctx, t.vertices(), 3 * r + c).set_colour_index((u16)r);
}

// Starts a new stroke. With every row equal to the present edge the ribbon has no length, so
// points from an earlier stroke cannot stretch across to the new one.
GUEST_FUNCTION(0x80073130, blade_trail_reset, (mesh_instance t) -> void) {
    charge(ctx, 60);
    t.set_flags(t.flags() & ~mesh_instance_bits::hidden);
    transform_edge(ctx, t);
    for (u32 r = 1; r < trail_rows; ++r)
        for (u32 c = 0; c < trail_columns; ++c) copy_point(ctx, t, 3 * r + c, c);
}

GUEST_FUNCTION(0x800732f0, blade_trail_advance, (mesh_instance t) -> void) {
    charge(ctx, 60);
    // Runs from the last vertex down so that each source is read before it is overwritten;
    // upwards, row 0 would spread through the whole ribbon. With nine rows, 26 takes 23 first and
    // 3 takes 0 last, and row 0 is then free for the new edge.
    for (u32 v = trail_rows * trail_columns - 1; v >= trail_columns; --v) copy_point(ctx, t, v, v - 3);
    transform_edge(ctx, t);
}

namespace {
struct dart_frame : guest_record {
    static constexpr u32 record_size = 24 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, near_centre, 24);
    GUEST_SUBRECORD(short_vector, far_centre, 32);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x8006d364, mesh_instance_use_dart_shape, (mesh_instance m) -> void) {
    charge(ctx, 40);
    m.set_vertices(dart_vertices);
    m.set_primitives(dart_primitives);
    if (dart_shape_built(ctx) == 0) {
        dart_shape_built.set(ctx, 1);
        m.set_vertex_count(0);
        m.set_primitive_count(0);
        const mesh_vertex apex(ctx, dart_vertices);
        apex.set_v(0, 0), apex.set_v(1, 0), apex.set_v(2, dart_length);
        guest_frame_of<dart_frame> frame(ctx);
        const short_vector near = frame->near_centre(), far = frame->far_centre();
        for (u32 a = 0; a < 3; ++a) near.set_v(a, 0), far.set_v(a, 0);
        far.set_z(-dart_length);
        // The apex is vertex 0, so this ring starts one record in and fills 1 to 10 at z 0. The
        // second fills 11 to 20 at z -128.
        call<ring_points_make>(ctx, dart_vertices + mesh_vertex::record_size, (s16)ring_points, dart_radius, near.at,
                               x_y_plane, 0u);
        call<ring_points_make>(ctx, dart_vertices + mesh_vertex::record_size * 11, (s16)ring_points, dart_radius,
                               far.at, x_y_plane, 0u);
        m.set_vertex_count((u16)(m.vertex_count() + 21));
        for (u16 k = 0; k < ring_points; ++k) {
            // Adding 1 skips the apex and the remainder closes the ring: for k = 9, a is 10 and b
            // is 1, giving triangle 0, 10, 1 and quad 10, 1, 20, 11.
            const u16 a = (u16)(k % ring_points + 1), b = (u16)((k + 1) % ring_points + 1);
            append_primitive(ctx, m, three_corners, {0, a, b, 0});
            append_primitive(ctx, m, four_corners, {a, b, (u16)(a + 10), (u16)(b + 10)});
        }
    }
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
}
