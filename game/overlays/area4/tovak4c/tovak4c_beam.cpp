// Level 4c's flicker beam: a jagged mesh stretched between two fixed points
// that switches on and off at random, hums while on and blocks the way with
// its own collision primitive only then. While activated it is held off.
//
// The creation hook bends the image's vertex table in place: every creation
// adds new offsets to the y values, so they drift while the image stays
// loaded (the game does the same).
#include <algorithm>

#include "game/library/maths.h"
#include "game/library/outer_product.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/class_descriptor.h"
#include "game/records/flicker_beam_block.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "runtime/core/guest_arith.h"

using namespace tovak4c_data;

namespace {

// 255029 is the squared distance of the two ends with both wander values 0.
constexpr s32 nominal_length_squared = 255029;
constexpr u16 body_flags = 28, prim_flags = 28;
constexpr s16 shape_kind = 2, shape_height = 600, shape_depth = 200;
constexpr s32 wander_limit = 4095, offset_limit = 100;

flicker_beam_block block_of(guest_context& ctx, const game_object& o) { return flicker_beam_block(ctx, o.private_block()); }
s32 nominal_length(guest_context& ctx) { return (s32)call<fixed_sqrt>(ctx, nominal_length_squared); }

// The generator's 12-bit value.
s16 random_12(guest_context& ctx) { return (s16)(game_random_next(ctx) & 0xfff); }
// `magnitude` negated when a further step sets bit 16 of the seed.
s32 random_signed(guest_context& ctx, s32 magnitude) {
    game_random_next(ctx);
    return (game_random_seed(ctx) & 0x10000) != 0 ? -magnitude : magnitude;
}
u16 off_time(guest_context& ctx) { return (u16)(game_random_next(ctx) % 30 + 1); }
u16 on_time(guest_context& ctx) { return (u16)(game_random_next(ctx) % 60 + 1); }

// The primitive on or off; the body told that a primitive changed.
void prim_switch(const flicker_beam_block& p, bool on) {
    const collision_body body = p.body();
    body.set_summary((u16)(body.summary() | summary_stale));
    const collision_prim prim = p.prim();
    prim.set_flags((u16)(on ? prim.flags() & ~prim_bits::disabled : prim.flags() | prim_bits::disabled));
}

void mesh_show(guest_context& ctx, const flicker_beam_block& p, bool shown) {
    const mesh_instance m(ctx, p.mesh());
    m.set_flags(shown ? m.flags() & ~mesh_instance_bits::hidden : m.flags() | mesh_instance_bits::hidden);
}

struct placement_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, span, 16);
    GUEST_SUBRECORD(long_vector, along, 28);
    GUEST_SUBRECORD(long_vector, side, 40);
    GUEST_SUBRECORD(long_vector, up, 52);
    using guest_record::guest_record;
};

// The mesh's matrix from the wander values: translation at the start point,
// x axis along the beam stretched by its length over the nominal one, and
// the other two axes square to it about the world's vertical.
void beam_place(guest_context& ctx, const flicker_beam_block& p) {
    const s32 a = p.wander(0), b = p.wander(1);
    const s32 start[3] = {5452 + ((-2 * a) >> 12), -666 + ((-355 * a) >> 12), -18002 + ((-2 * a) >> 12)};
    const s32 end[3] = {4947, -666 + ((-353 * b) >> 12), -18000 + ((-b) >> 12)};
    const gte_matrix m(ctx, mesh_instance(ctx, p.mesh()).placement());
    guest_frame_of<placement_frame> frame(ctx);
    const long_vector d = frame->span(), n = frame->along(), u = frame->side(), w = frame->up();
    u32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        m.set_t(i, start[i]);
        d.set_v(i, end[i] - start[i]);
        sum += (u32)d.v(i) * (u32)d.v(i);
    }
    const s32 length = (s32)call<fixed_sqrt>(ctx, (s32)sum);
    const s16 k = (s16)guest_sdiv((s32)guest_sll((u32)length, 14), nominal_length(ctx)).quot;
    call<vector_normalize>(ctx, d, n);
    for (u32 i = 0; i < 3; ++i) m.set_m(3 * i, (s16)((n.v(i) * k) >> 14));
    w.set_x(0), w.set_y(4096), w.set_z(0);
    gte_outer_product(ctx, w, n, u);
    call<vector_normalize>(ctx, u, u);
    for (u32 i = 0; i < 3; ++i) m.set_m(3 * i + 2, (s16)u.v(i));
    gte_outer_product(ctx, u, n, w);
    call<vector_normalize>(ctx, w, w);
    for (u32 i = 0; i < 3; ++i) m.set_m(3 * i + 1, (s16)w.v(i));
}

// The rows follow their offsets (three vertices a row, the middle one a
// random sparkle), then every wander value and offset takes a random step.
void beam_shape(guest_context& ctx, const flicker_beam_block& p) {
    for (u32 k = 2; k <= 10; ++k) {
        const u32 row = tovak4c_image.address(beam_vertices) + 24 * (k - 2);
        const s16 v = p.wander(k);
        mesh_vertex(ctx, row).set_v(1, (s16)(v - 10));
        mesh_vertex(ctx, row + 8).set_v(1, v);
        mesh_vertex(ctx, row + 16).set_v(1, (s16)(v + 10));
        mesh_vertex(ctx, row).set_colour_index((game_random_next(ctx) & 2) != 0 ? 38 : 0);
    }
    for (u32 i = 0; i <= 10; ++i) {
        const bool ends = i < 2;
        const s32 step = random_signed(ctx, (s32)(game_random_next(ctx) % (ends ? 40 : 60)));
        const s32 v = p.wander(i) + step;
        p.set_wander(i, (s16)(ends ? std::clamp(v, 0, wander_limit) : std::clamp(v, -offset_limit, offset_limit)));
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4c, 0xcb44, flicker_beam_create, () -> void) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    const flicker_beam_block p = block_of(ctx, o);
    p.set_wander(0, random_12(ctx));
    p.set_wander(1, random_12(ctx));
    const s32 r = nominal_length(ctx);
    for (u32 row = 2; row <= 5; ++row) {
        s32 offset = 0;
        for (u32 c = 0; c < 6; ++c) {
            if (c == 0 || c == 3) {
                offset = random_signed(ctx, (s32)(game_random_next(ctx) % 100));
                p.set_wander(row + c % 2, (s16)offset);
            }
            const mesh_vertex v(ctx, tovak4c_image.address(beam_vertices) + 48 * (row - 2) + 8 * c);
            v.set_v(0, (s16)(((s32)row - 1) * r / 5));
            v.set_v(1, (s16)(v.v(1) + offset));
        }
    }
    for (u32 x : beam_end_x) guest_write16(ctx, tovak4c_image.address(x), (u16)r);
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak4c_image.address(beam_asset), 0u);
    p.set_mesh(mesh);
    const mesh_instance m(ctx, mesh);
    m.set_fade(0);
    call<mesh_instance_attach>(ctx, m, main_view(ctx), 0);
    m.set_draw_mode(0);
    m.set_flags(m.flags() | mesh_instance_bits::hidden);
    p.set_on_mark(0);
    p.set_sound(-1);
    p.set_timer(off_time(ctx));
    const s32 half = r / 2;
    class_descriptor(ctx, o.class_desc()).set_radius_squared(half * half);
    o.set_radius_squared(half * half);
    o.set_radius((u16)half);
    const collision_body body = p.body();
    body.set_prims(p.prim().at);
    body.set_prim_count(1);
    body.set_summary(body_flags);
    p.prim().set_own_shape(p.shape().at, o.placement().at, prim_flags);
    const collision_shape shape = p.shape();
    shape.set_kind(0);
    shape.set_shape(shape_kind);
    shape.set_size(0, (s16)r);
    shape.set_size(1, shape_height);
    shape.set_size(2, shape_depth);
    shape.set_extent(0);
    for (u32 i = 0; i < 3; ++i) shape.set_offset(i, 0);
    shape.set_tail(0);
    o.set_collision_body(p.body().at);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xcf88, flicker_beam_update, () -> void) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    const flicker_beam_block p = block_of(ctx, o);
    const mesh_instance m(ctx, p.mesh());
    if ((o.flags_a() & flags_a_bits::activated) != 0) {
        prim_switch(p, false);
        mesh_show(ctx, p, false);
        p.set_timer(off_time(ctx));
        held_sound_stop(ctx, p.sound());
        return;
    }
    p.set_timer((u16)(p.timer() - 1));
    if (p.timer() == 0) {
        if ((m.flags() & mesh_instance_bits::hidden) != 0) {
            prim_switch(p, true);
            mesh_show(ctx, p, true);
            p.set_on_mark((s16)(p.on_mark() | 1));
            p.set_timer(on_time(ctx));
            p.set_wander(0, random_12(ctx));
            p.set_wander(1, random_12(ctx));
        } else {
            prim_switch(p, false);
            mesh_show(ctx, p, false);
            p.set_on_mark((s16)(p.on_mark() & ~1));
            p.set_timer(off_time(ctx));
        }
    }
    if ((m.flags() & mesh_instance_bits::hidden) == 0) {
        held_sound_start(ctx, p.sound(), tovak4c_image.address(beam_hum), o.position_x_address());
        beam_place(ctx, p);
        beam_shape(ctx, p);
        return;
    }
    held_sound_stop(ctx, p.sound());
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xd6ec, flicker_beam_release, () -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const flicker_beam_block p = block_of(ctx, o);
    held_sound_stop(ctx, p.sound());
    if (p.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, p.mesh());
        p.set_mesh(0);
    }
    o.set_collision_body(0);
}
