// Lightning bolts: mesh instances of ten vertices (tail tip 0, tail row 1-4,
// head row 5-8, head tip 9) and twelve primitives, rebuilt in place every
// frame so that each bolt crawls toward a point and flickers; the random
// offset that makes their jags; the spark mesh a ball leaves on a wall.
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

constexpr s16 bolt_depth_bias = -5, spark_depth_bias = -48;
constexpr u16 bolt_vertex_count = 10;
constexpr u8 three_corners = 11, four_corners = 12;

struct bolt_face {
    u8 kind;
    u16 v[4];
};
// The middle strip comes twice, so the bolt's core is drawn brighter.
constexpr bolt_face bolt_faces[12] = {
    {three_corners, {0, 1, 2, 0}}, {three_corners, {0, 2, 3, 0}}, {three_corners, {0, 3, 4, 0}},
    {four_corners, {1, 2, 5, 6}},  {four_corners, {2, 3, 6, 7}},  {four_corners, {3, 4, 7, 8}},
    {three_corners, {5, 6, 9, 0}}, {three_corners, {6, 7, 9, 0}}, {three_corners, {7, 8, 9, 0}},
    {three_corners, {0, 2, 3, 0}}, {four_corners, {2, 3, 6, 7}},  {three_corners, {6, 7, 9, 0}},
};
// The fourth halfword of each vertex: the colour step across the bolt.
constexpr u16 bolt_vertex_colour[10] = {0, 0, 1, 1, 0, 0, 2, 2, 0, 0};

u32 step_seed(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

mesh_vertex vertex(guest_context& ctx, const mesh_instance& m, u32 i) {
    return table_entry<mesh_vertex>(ctx, m.vertices(), i);
}
void set_xyz(const mesh_vertex& v, const s16 p[3]) {
    for (u32 i = 0; i < 3; ++i) v.set_v(i, p[i]);
}

}  // namespace

GUEST_FUNCTION(0x8007620c, arc_bolt_build, (mesh_instance m) -> void) {
    charge(ctx, 40);
    m.set_depth_bias(bolt_depth_bias);
    m.set_flags(m.flags() | mesh_instance_bits::hidden);
    const u32 first = m.primitive_count();
    for (u32 k = 0; k < 12; ++k) {
        charge(ctx, 20);
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), first + k);
        p.set_kind(bolt_faces[k].kind);
        p.set_prim_flags(1);
        p.set_colour_lookup(0);
        p.set_page_byte(0x20);
        for (u32 i = 0; i < 4; ++i) p.set_vertex_index(i, bolt_faces[k].v[i]);
        for (u32 i = 0; i < 4; ++i) p.set_colour_key(i, 0);
        p.set_texture_word_a(default_texture_word_a(ctx));
        p.set_texture_word_b(default_texture_word_b(ctx));
    }
    m.set_primitive_count((u16)(first + 12));
    m.set_vertex_count(bolt_vertex_count);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    for (u32 i = 0; i < bolt_vertex_count; ++i) vertex(ctx, m, i).set_colour_index(bolt_vertex_colour[i]);
}

GUEST_FUNCTION(0x80076780, arc_bolt_reset, (mesh_instance m, short_vector p, s32 elapsed) -> void) {
    charge(ctx, 30);
    m.set_flags(m.flags() & ~mesh_instance_bits::hidden);
    if (elapsed != 0) m.set_countdown(elapsed);
    const u32 xy = p.xy_word();
    const s16 z = p.z();
    for (u32 i = 0; i < bolt_vertex_count; ++i) {
        const mesh_vertex v = vertex(ctx, m, i);
        guest_write32(ctx, v.at, xy);
        v.set_v(2, z);
    }
}

GUEST_FUNCTION(0x800767dc, arc_bolt_advance, (mesh_instance m, short_vector q) -> void) {
    charge(ctx, 60);
    s16 old[10][3];
    for (u32 i : {2u, 5u, 6u, 7u, 8u, 9u})
        for (u32 j = 0; j < 3; ++j) old[i][j] = vertex(ctx, m, i).v(j);
    set_xyz(vertex(ctx, m, 0), old[2]);
    set_xyz(vertex(ctx, m, 1), old[5]);
    set_xyz(vertex(ctx, m, 2), old[6]);
    set_xyz(vertex(ctx, m, 3), old[7]);
    set_xyz(vertex(ctx, m, 4), old[8]);
    set_xyz(vertex(ctx, m, 6), old[9]);
    const mesh_vertex v5 = vertex(ctx, m, 5), v6 = vertex(ctx, m, 6), v7 = vertex(ctx, m, 7),
                      v8 = vertex(ctx, m, 8), v9 = vertex(ctx, m, 9);
    call<point_random_offset>(ctx, short_vector(ctx, v9.at), short_vector(ctx, v7.at), 10, 5);
    // The old head tip becomes a short cross bar: 5, 6, 7, 8 in a line.
    const short_vector e = arc_scratch_vector(ctx);
    for (u32 j = 0; j < 3; ++j) e.set_v(j, (s16)(2 * (v7.v(j) - v6.v(j))));
    for (u32 j = 0; j < 3; ++j) {
        v8.set_v(j, (s16)(v7.v(j) + e.v(j)));
        v5.set_v(j, (s16)(v6.v(j) - e.v(j)));
    }
    call<point_random_offset>(ctx, q, short_vector(ctx, v9.at), 100, 0);
}

// The offset's squared length n + 3 is split into three random parts, each
// square-rooted, so the length is about m and the direction random. A range
// of 0 takes the console's division by zero (remainder = dividend) after the
// trap is logged.
GUEST_FUNCTION(0x80076b1c, point_random_offset, (short_vector p, short_vector r, s32 range, s32 minimum) -> void) {
    charge(ctx, 80);
    const s32 s = (s16)(step_seed(ctx) >> 16);
    const s32 t = s & 0x7fff;
    if (range == 0) guest_break(ctx, point_random_offset::address);
    const s32 m = guest_sdiv(t >> 2, range).rem + minimum;
    const s32 n = m * m;
    const s32 x = guest_sdiv(t, n + 1).rem;
    const s32 a = (s16)(n - x);
    const s32 c = n - a;
    const s32 y = guest_sdiv(t >> 1, c + 1).rem;
    const short_vector base = arc_scratch_vector(ctx);
    for (u32 i = 0; i < 3; ++i) base.set_v(i, p.v(i));
    r.set_x((s16)(a + 1));
    r.set_y((s16)(c - y + 1));
    r.set_z((s16)(y + 1));
    for (u32 i = 0; i < 3; ++i) r.set_v(i, (s16)call<fixed_sqrt>(ctx, (s32)r.v(i)));
    if (s & 0x20) r.set_x((s16)-r.x());
    if (s & 0x40) r.set_y((s16)-r.y());
    if (s & 0x80) r.set_z((s16)-r.z());
    for (u32 i = 0; i < 3; ++i) r.set_v(i, (s16)(r.v(i) + base.v(i)));
}

GUEST_FUNCTION(0x80076960, arc_spark_spawn, (short_vector p) -> void) {
    charge(ctx, 80);
    const mesh_descriptor d(ctx, arc_spark_descriptor);
    guest_write16(ctx, arc_spark_anim_scale, 2048);
    guest_write16(ctx, arc_spark_anim_range, 96);
    d.set_duration(10);
    d.set_colour_keys(arc_colour_keys);
    const u32 made = call<mesh_instance_create>(ctx, d, 0u);
    d.set_colour_keys(arc_spark_colour_keys);
    if (made == 0) {
        log_printf("arc_spark_spawn: no spark mesh\n");
        return;
    }
    const mesh_instance m(ctx, made);
    call<mesh_instance_use_hex_shape>(ctx, m);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    m.set_depth_bias(spark_depth_bias);
    const gte_matrix local(ctx, m.local_matrix());
    for (u32 i = 0; i < 3; ++i) {
        const s32 r = (s32)((step_seed(ctx) >> 16) & 0x7fff);
        local.set_t(i, p.v(i) + guest_sdiv(r, 65).rem - 32);
    }
}
