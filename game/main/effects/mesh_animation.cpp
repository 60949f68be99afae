// Mesh instance animation: the default update function that drives an
// instance's fog amount, colour frame, scale, texture-frame sequence and
// spin from its lifetime; shards cut from one face of an instance; and the
// colour-cycling update function.
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/texture_frame.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"
#include "game/kernel/render_start.h"

namespace {


// The mode bits of the default update function.
constexpr u32 fog_by_remaining = 0x100, fog_by_progress = 0x200, fog_bounce = 0x400, fog_random_step = 0x800;
// Within one group the bits are tested as an else-if chain, so when 0x1 and 0x2 are both set only
// colour_by_progress acts. Bits from different groups combine freely.
constexpr u32 colour_by_progress = 0x1, colour_by_remaining = 0x2, colour_cycle = 0x4;
constexpr u32 scale_by_progress = 0x10, scale_by_remaining = 0x20, scale_bounce = 0x40;
constexpr u32 spin = 0x80, frames_loop = 0x1000;

// Blends in 4096ths: weight 0 gives `first` and 4096 gives `second`. From 100 to 300 at weight
// 1024 the step is 200 * 1024 >> 12 = 50, so the result is 150.
s16 interpolate(s16 first, s16 second, s32 weight) { return (s16)(first + (((second - first) * weight) >> 12)); }

// One bouncing step: clamped at either bound, where the stored step turns.
s16 bounce(s16 value, s32 step, s16 low, s16 high, const auto& flip) {
    s16 v = (s16)(value + step);
    if (v < low) {
        v = low;
        flip();
    }
    // With value 90, step 20 and high 100 the sum 110 is cut to 100 and the stored step is
    // negated, so the next call moves back to 80.
    if (high < v) {
        v = high;
        flip();
    }
    return v;
}

u32 next_random(guest_context& ctx) {
    // A linear congruential step. The seed is global and written back, so each draw here also
    // advances the sequence for its other users; the result is bits 16 to 30, from 0 to 32767.
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}

// The texture frame of sequence entry `position` onto every own primitive.
void show_frame(guest_context& ctx, const mesh_instance& m, const mesh_anim_block& b, s32 position) {
    const s16 number = (s16)guest_read16(ctx, b.frame_sequence() + 2 * (u32)position);
    if (number < 0 || (u32)number >= texture_frame_count) {
        log_printf("mesh animation %08x: texture frame %d beyond the table\n", m.at, number);
        return;
    }
    const u32 at = texture_frame_table(ctx, (u32)number);
    if (at == 0) return;  // no frame loaded there: the primitives keep theirs
    const texture_frame f(ctx, at);
    // Runs over the capacity rather than the count, so primitive slots that are not in use yet
    // receive the frame as well.
    for (u32 i = 0; i < m.primitive_capacity(); ++i) {
        charge(ctx, 14);
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), i);
        p.set_colour_lookup(f.clut());
        // The frame supplies the page while the blending bits already in the primitive are carried
        // over, so changing the picture does not change how the primitive blends.
        p.set_page_byte((u8)((f.page() & 0xff) | (p.page_byte() & mesh_primitive_bits::blending_mask)));
        p.set_texture_pair(0, f.corner0_uv());
        p.set_texture_pair(1, f.corner1_uv());
        p.set_texture_pair(2, f.corner2());
        p.set_texture_pair(3, f.corner3());
    }
}

// Writes at index vertex_count and then raises the count. The capacity is not consulted, so the
// caller must have created the instance with room for all it appends.
void append_vertex(guest_context& ctx, const mesh_instance& m, const s16 p[3], u16 fourth) {
    const mesh_vertex v = table_entry<mesh_vertex>(ctx, m.vertices(), m.vertex_count());
    for (u32 k = 0; k < 3; ++k) v.set_v(k, p[k]);
    v.set_colour_index(fourth);
    m.set_vertex_count((u16)(m.vertex_count() + 1));
}

}  // namespace

GUEST_FUNCTION(0x80089140, mesh_instance_animate, (mesh_instance m) -> void) {
    charge(ctx, 60);
    const mesh_anim_block b(ctx, m.anim_block());
    const u32 mode = b.flags();
    // Both weights stay 0 for an instance without a positive duration, and every interpolation
    // below then yields its first value.
    s32 remaining = 0, progress = 0;
    if (m.duration() > 0) {
        // A duration of 60 with 15 left gives remaining 15 * 4096 / 60 = 1024 and progress 3072;
        // the two always add up to 4096 here.
        remaining = guest_sdiv(m.countdown() * 4096, m.duration()).quot;
        progress = 4096 - remaining;
    }
    b.set_progress((s16)progress);

    if (mode & fog_by_remaining) {
        m.set_fade(interpolate(b.fog_first(), b.fog_second(), remaining));
    } else if (mode & fog_by_progress) {
        m.set_fade(interpolate(b.fog_first(), b.fog_second(), progress));
    } else if (mode & fog_bounce) {
        s32 step = b.fog_step();
        if (mode & fog_random_step) {
            const s32 r = (s32)next_random(ctx);
            // The stored step only limits the random one and gives its direction: 5 yields 0 to 4,
            // and -5 yields 0 to -4. At a bound it is the stored step that changes sign, so the
            // following random steps lead away from it.
            step = step < 0 ? -guest_sdiv(r, -step).rem : guest_sdiv(r, step).rem;
        }
        m.set_fade(bounce(m.fade(), step, b.fog_first(), b.fog_second(), [&] { b.set_fog_step((s16)-b.fog_step()); }));
    }

    if (mode & colour_by_progress) {
        m.set_colour_offset(interpolate(b.colour_first(), b.colour_second(), progress));
    } else if (mode & colour_by_remaining) {
        m.set_colour_offset(interpolate(b.colour_first(), b.colour_second(), remaining));
    } else if (mode & colour_cycle) {
        // Wraps by one span at either end instead of turning back: between 10 and 20 with step 3,
        // 19 becomes 22 and then 12. Only one span is added or taken away, so the step has to be
        // smaller than the span.
        const s16 span = (s16)(b.colour_second() - b.colour_first());
        s16 v = (s16)(m.colour_offset() + b.colour_step());
        if (v < b.colour_first()) v = (s16)(v + span);
        if (b.colour_second() < v) v = (s16)(v - span);
        m.set_colour_offset(v);
    }

    if (b.sequence_length() > 0) {
        s32 position;
        if (mode & frames_loop) {
            // Looping advances one entry per call and ignores the lifetime.
            position = b.sequence_position() + 1;
            if (position == b.sequence_length()) position = 0;
        } else {
            // Spreads the sequence over the lifetime. With 5 entries and progress 3072 the
            // position is 4 * 3072 >> 12 = 3; the last entry is reached only at progress 4096,
            // when the countdown is 0.
            position = ((b.sequence_length() - 1) * progress) >> 12;
        }
        b.set_sequence_position((s16)position);
        // A position the sequence does not hold (a block changed behind the
        // animation's back) shows nothing rather than reading past the list.
        if (position < 0 || position >= b.sequence_length())
            log_printf("mesh animation %08x: sequence position %d of %d\n", m.at, position, b.sequence_length());
        else if (!(m.flags() & mesh_instance_bits::shared_primitives))
            show_frame(ctx, m, b, position);
    }

    // The scale is settled before the matrix is built, because both matrix branches below read it
    // back from the block. With no scale bit set the block's last scale stays in force.
    if (mode & scale_by_progress) {
        b.set_scale(interpolate(b.scale_first(), b.scale_second(), progress));
    } else if (mode & scale_by_remaining) {
        b.set_scale(interpolate(b.scale_first(), b.scale_second(), remaining));
    } else if (mode & scale_bounce) {
        b.set_scale(bounce(b.scale(), b.scale_step(), b.scale_first(), b.scale_second(),
                           [&] { b.set_scale_step((s16)-b.scale_step()); }));
    }

    const gte_matrix own(ctx, m.instance_matrix());
    if (mode & spin) {
        // A full turn is 4096, so the mask wraps the angle: 4090 plus a speed of 10 becomes 4, and
        // a negative sum comes round from the top.
        for (u32 i = 0; i < 3; ++i) b.set_spin_angle(i, (s16)((b.spin_angle(i) + b.spin_speed(i)) & 0xfff));
        call<rotation_from_angles>(ctx, b.spin_angles(), own);
        // This identity matrix is shared with the renderer's perspective scaling. Only its
        // diagonal is written, so the other elements must remain zero, and each user has to set
        // the diagonal again before use.
        const gte_matrix scale = identity_matrix_a(ctx);
        for (u32 i = 0; i < 3; ++i) scale.set_rc(i, i, b.scale());
        call<matrix_premultiply>(ctx, scale, own);
    } else {
        // Without spin the rotation part is rebuilt on every call as a plain scale, so a rotation
        // stored there by other code does not last. The translation is left alone.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) own.set_rc(r, c, r == c ? b.scale() : 0);
    }
}

// Cuts a strip of ten quads from the triangle of the face's first three corners. Two points start
// at the ends of one side and both move by a tenth of another side per quad. That takes 22
// vertices and 10 primitives, which the shard descriptor must provide for. Returns the new
// instance, or 0 when none could be created.
GUEST_FUNCTION(0x800896ec, mesh_instance_spawn_shard, (mesh_instance source, u32 primitive, u32 keys, u32 edge) -> u32) {
    charge(ctx, 60);
    const mesh_descriptor d = mesh_shard_descriptor(ctx);
    d.set_colour_keys(keys);
    const u32 block = call<mesh_instance_create>(ctx, d, source.placement());
    if (block == 0) {
        log_printf("mesh shard: no instance\n");
        return 0;
    }
    const mesh_instance m(ctx, block);
    const mesh_primitive face = table_entry<mesh_primitive>(ctx, source.primitives(), primitive);
    s16 v[3][3];
    for (u32 j = 0; j < 3; ++j) {
        const mesh_vertex sv = table_entry<mesh_vertex>(ctx, source.vertices(), face.vertex_index(j));
        for (u32 k = 0; k < 3; ++k) v[j][k] = sv.v(k);
    }
    // For edge 0 the strip starts on corners 0 and 2 and moves along the side from 0 to 1; for any
    // other value it starts on corners 1 and 0 and moves along the side from 0 to 2.
    const u32 far = edge == 0 ? 1 : 2;
    s16 step[3], p[3], q[3];
    for (u32 k = 0; k < 3; ++k) {
        // The division drops the remainder, so a side of 105 gives steps of 10 and the strip ends
        // at 100.
        step[k] = (s16)guest_sdiv(v[far][k] - v[0][k], 10).quot;
        p[k] = edge == 0 ? v[0][k] : v[1][k];
        q[k] = edge == 0 ? v[2][k] : v[0][k];
    }
    // Both points of a pair share one colour index, which rises by 2 per pair from 2 to 22.
    u16 fourth = 2;
    append_vertex(ctx, m, p, fourth);
    append_vertex(ctx, m, q, fourth);
    for (u32 i = 0; i < 10; ++i) {
        charge(ctx, 40);
        for (u32 k = 0; k < 3; ++k) {
            p[k] = (s16)(p[k] + step[k]);
            q[k] = (s16)(q[k] + step[k]);
        }
        fourth = (u16)(fourth + 2);
        append_vertex(ctx, m, p, fourth);
        append_vertex(ctx, m, q, fourth);
        const mesh_primitive s = table_entry<mesh_primitive>(ctx, m.primitives(), m.primitive_count());
        m.set_primitive_count((u16)(m.primitive_count() + 1));
        s.set_kind(12);
        s.set_prim_flags(mesh_primitive_flag::semi_transparent);
        s.set_colour_lookup(0);
        s.set_page_byte(32);
        // Each quad reuses the previous pair of points: quad 0 takes vertices 1, 0, 3, 2 and quad
        // 9 takes 19, 18, 21, 20. The indices are absolute, so the new instance must start without
        // vertices.
        const u16 k2 = (u16)(2 * i);
        s.set_vertex_index(0, (u16)(k2 + 1));
        s.set_vertex_index(1, k2);
        s.set_vertex_index(2, (u16)(k2 + 3));
        s.set_vertex_index(3, (u16)(k2 + 2));
        for (u32 c = 0; c < 4; ++c) s.set_colour_key(c, 0);
        s.set_texture_word_a(default_texture_word_a(ctx));
        s.set_texture_word_b(default_texture_word_b(ctx));
    }
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    // The renderer adds this to the ordering table slot, so the shard is sorted ten slots nearer
    // than its depth alone would place it.
    m.set_depth_bias(-10);
    return block;
}

GUEST_FUNCTION(0x80089aa4, mesh_instance_colour_cycle, (mesh_instance m) -> void) {
    charge(ctx, 8);
    s16 v = (s16)(m.colour_offset() + 1);
    // The offset runs from 3 to 42 and starts over, a cycle of 40 calls. Values below 3 are passed
    // through only once, on the way up.
    if (v >= 43) v = 3;
    m.set_colour_offset(v);
}
