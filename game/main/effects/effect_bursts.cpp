// Effect bursts: self-propelled visual projectiles. A main mesh flies along
// its forward axis (column 2 of its local rotation) at a fixed speed, turns
// toward its target by at most its turn rate per frame, drags a tail mesh and
// either a ribbon trail or a particle stream, predicts its impact on the level
// geometry, hits objects, leaves rings behind fast flights and ends in the
// explosion of its spec. All its state lives in the main mesh's extra bytes.
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = burst_bits;

constexpr u32 forward_column = 2;
// These two vertices of the main mesh become the two edges of the ribbon trail, so a changed main
// mesh must keep suitable points at these indices.
constexpr u32 anchor_vertex_a = 6, anchor_vertex_b = 8;
constexpr s16 trail_depth_bias = -5;
constexpr s32 particle_offset = 20;          // the particle source sits this far behind the tail
constexpr s32 ring_speed = 31;               // slower bursts leave no rings
// A ring appears when the phase wraps to 0, so a fast burst leaves one every six updates.
constexpr s16 ring_phases = 6;
constexpr s32 no_turn = 3;                   // errors within +-3 are not turned
constexpr u32 world_exclude = 0x4000400;
constexpr u32 body_part_kinds = 0x148;
constexpr u32 sphere_target = 0x20000000;    // flags D: hit as a sphere of its squared radius
constexpr u8 trail_type = 12, trail_prim_flags = 1, trail_page_byte = 0x20;

// The vertex count is twice the number of pairs, and one quad joins each two neighbouring pairs.
// The values array needs an entry for every pair. The pair counts also fix the last pair index, 8
// or 4, that effect_burst_update uses when it shifts the ribbon.
struct trail_shape {
    u16 vertices;
    u32 pairs;
    u16 values[9];  // per vertex pair, head first
};
constexpr trail_shape long_shape = {18, 9, {0, 1, 2, 3, 4, 5, 6, 7, 22}};
constexpr trail_shape short_shape = {10, 5, {0, 1, 2, 7, 22}};

s32 saturate16(s64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : (s32)v; }

// R x column c of B for every column, each element saturated to 16 bits.
void multiply_into(const gte_matrix& r, const gte_matrix& b) {
    // The result is collected here first because r is both a factor and the destination; writing
    // into it directly would spoil elements that later columns still need.
    s16 out[9];
    for (u32 c = 0; c < 3; ++c)
        for (u32 row = 0; row < 3; ++row) {
            const s64 sum = (s64)r.at_rc(row, 0) * b.at_rc(0, c) + (s64)r.at_rc(row, 1) * b.at_rc(1, c) +
                            (s64)r.at_rc(row, 2) * b.at_rc(2, c);
            out[3 * row + c] = (s16)saturate16(sum >> 12);
        }
    for (u32 i = 0; i < 9; ++i) r.set_m(i, out[i]);
}

// M x v, saturated; with `transposed` the transpose of M.
void apply(const gte_matrix& m, const s32 v[3], s32 out[3], bool transposed) {
    // The arrays v and out must be distinct, since out is written while v is still being read. A
    // caller that wants to replace a vector has to copy it first.
    for (u32 r = 0; r < 3; ++r) {
        s64 sum = 0;
        for (u32 c = 0; c < 3; ++c) sum += (s64)(transposed ? m.at_rc(c, r) : m.at_rc(r, c)) * v[c];
        out[r] = saturate16(sum >> 12);
    }
}

struct spawn_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, offset, 16);     // the particle source behind the burst
    GUEST_SUBRECORD(short_vector, placed_a, 24);
    GUEST_SUBRECORD(short_vector, placed_b, 32);
    using guest_record::guest_record;
};

// The from and to vectors serve twice in one update: first for the long ray that predicts the
// impact, then for the short segment tested against objects.
struct flight_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * short_vector::record_size + collision_result::record_size +
                                       gte_matrix::record_size;
    GUEST_SUBRECORD(short_vector, from, 16);
    GUEST_SUBRECORD(short_vector, to, 24);
    GUEST_SUBRECORD(short_vector, placed_a, 32);
    GUEST_SUBRECORD(short_vector, placed_b, 40);
    GUEST_SUBRECORD(collision_result, hit, 48);
    GUEST_SUBRECORD(gte_matrix, turn, 96);
    using guest_record::guest_record;
};

// The head pair of the trail: both anchors turned by the burst's rotation and
// placed at its position (16-bit sums).
void place_pair(guest_context& ctx, const gte_matrix& local, const trail_anchors& anchors, const short_vector& a,
                const short_vector& b, u32 vertices, u32 pair) {
    call<matrix_apply_short>(ctx, local, anchors.anchor_a(), a);
    call<matrix_apply_short>(ctx, local, anchors.anchor_b(), b);
    // Pair n occupies vertices 2n and 2n + 1. The ribbon shift in effect_burst_update relies on
    // this layout when it moves a pair as one block of 16 bytes.
    const mesh_vertex va = table_entry<mesh_vertex>(ctx, vertices, 2 * pair);
    const mesh_vertex vb = table_entry<mesh_vertex>(ctx, vertices, 2 * pair + 1);
    for (u32 k = 0; k < 3; ++k) {
        va.set_v(k, (s16)(a.v(k) + (s16)local.t(k)));
        vb.set_v(k, (s16)(b.v(k) + (s16)local.t(k)));
    }
}

// Makes the ribbon's quads, stores the anchors in the trail's extra bytes and collapses the ribbon
// onto the burst's starting position. The trail field is written before the null check, so 0 there
// means that no ribbon exists.
void build_trail(guest_context& ctx, const burst_spec& spec, const mesh_instance& main, const burst_state& s,
                 const spawn_frame& frame) {
    const bool is_long = (spec.explosion_flags() & bits::long_trail) != 0;
    const trail_shape& shape = is_long ? long_shape : short_shape;
    const u32 made = call<mesh_instance_create>(ctx, is_long ? long_trail_descriptor(ctx) : short_trail_descriptor(ctx), 0u);
    s.set_trail(made);
    if (made == 0) {
        log_printf("effect burst: no trail mesh\n");
        return;
    }
    const mesh_instance trail(ctx, made);
    trail.set_depth_bias(trail_depth_bias);
    // Nine pairs give eight quads. Quad k uses vertices 2k to 2k + 3 and so shares an edge with
    // the next one. In the long shape quad 7 takes vertices 14 to 17 with colour indices 7, 7, 22
    // and 22.
    for (u32 k = 0; k + 1 < shape.pairs; ++k) {
        charge(ctx, 20);
        // The descriptor is trusted to hold the quads; a smaller one is not overrun.
        if (trail.primitive_count() >= trail.primitive_capacity()) {
            log_printf("effect burst: trail %08x holds %u of its quads\n", made, k);
            break;
        }
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, trail.primitives(), trail.primitive_count());
        p.set_kind(trail_type);
        p.set_prim_flags(trail_prim_flags);
        p.set_colour_lookup(0);
        p.set_page_byte(trail_page_byte);
        for (u32 j = 0; j < 4; ++j) {
            p.set_vertex_index(j, (u16)(2 * k + j));
            p.set_colour_index(j, (s16)shape.values[k + j / 2]);
        }
        p.set_texture_word_a(default_texture_word_a(ctx));
        p.set_texture_word_b(default_texture_word_b(ctx));
        trail.set_primitive_count((u16)(trail.primitive_count() + 1));
    }
    trail.set_vertex_count(shape.vertices);
    call<mesh_instance_attach>(ctx, trail, render_view(ctx, main_view(ctx)), 0);
    if (trail.extra_area() == 0) {
        log_printf("effect burst: trail %08x has no room for its anchors\n", made);
        return;
    }
    const trail_anchors anchors(ctx, trail.extra_area());
    // The instance matrix is applied once, here, to bring the anchor vertices into the burst's
    // local axes. From then on place_pair needs only the placement matrix, which changes as the
    // burst flies and turns.
    const gte_matrix own(ctx, main.instance_matrix()), local(ctx, main.placement());
    call<matrix_apply_short>(ctx, own, short_vector(ctx, main.vertices() + mesh_vertex::record_size * anchor_vertex_a),
                             anchors.anchor_a());
    call<matrix_apply_short>(ctx, own, short_vector(ctx, main.vertices() + mesh_vertex::record_size * anchor_vertex_b),
                             anchors.anchor_b());
    // All pairs start at the same spot, so the ribbon has no length at first and stretches as the
    // update moves older positions down the pairs.
    for (u32 j = 0; j < shape.pairs; ++j)
        place_pair(ctx, local, anchors, frame.placed_a(), frame.placed_b(), trail.vertices(), j);
}

}  // namespace

// Returns the main mesh, or 0 when it cannot be made or has no extra bytes. A failed tail or trail
// is only logged, and the burst flies without it. A given target point takes precedence over a
// target object, and with neither the burst aims at the player.
GUEST_FUNCTION(0x8008360c, effect_burst_spawn,
               (burst_spec spec, u32 matrix, u32 target, u32 source, u32 target_point, s16 delay) -> u32) {
    charge(ctx, 80);
    const mesh_asset main_asset = burst_main_asset(ctx);
    // Lifetime and scale are written into the asset before the instance is made from it. The asset
    // keeps them afterwards, so every spawn must set its own values.
    main_asset.set_duration(spec.lifetime());
    main_asset.set_scale(spec.scale());
    const u32 made = call<mesh_instance_from_asset>(ctx, main_asset.at, matrix);
    if (made == 0) {
        log_printf("effect burst: no main mesh\n");
        return 0;
    }
    const mesh_instance m(ctx, made);
    // The state lives in the extra bytes the asset asks for.
    if (m.extra_area() == 0) {
        log_printf("effect burst: main mesh %08x has no room for its state\n", made);
        call<mesh_instance_release_chain>(ctx, made);
        return 0;
    }
    // The spec's flags are merged into the mesh's flags, where the update tests them. The
    // long-trail bit is the exception, as it is read from the spec's explosion flags.
    m.set_flags(m.flags() | spec.flags());
    const burst_state s(ctx, m.extra_area());
    s.set_speed(spec.speed());
    s.set_velocity_speed(spec.speed());
    s.set_turn_rate(spec.turn_rate());
    // Only the address is kept, and the update reads the spec every frame and again for the
    // explosion, so the spec must outlive the burst.
    s.set_spec(spec.at);
    // A negative count means that no impact is predicted; exactly 0 is what ends the flight.
    s.set_impact_frames(-1);
    s.set_start_sound(spec.start_sound());
    s.set_trail(0);
    s.set_tail(0);
    if (target_point != 0) {
        const short_vector point(ctx, target_point);
        // The point is copied into the state and the target address refers to that copy, so the
        // caller's vector need not last beyond this call.
        for (u32 k = 0; k < 3; ++k) s.set_target_point(k, point.v(k));
        s.set_target(s.target_point_address(0));
        m.set_flags(m.flags() | bits::fixed_target);
    } else {
        const u32 object = target != 0 ? target : player_object(ctx);
        // The address of the object's aim point is stored rather than its value, so the burst
        // follows the target as that point moves.
        s.set_target(game_object(ctx, object).aim_point_address(0));
    }
    // The update compares this id with each object's to keep the burst from hitting its own
    // source.
    s.set_source_id(source == 0 ? burst_no_source : entity_record(ctx, game_object(ctx, source).entity()).id());
    m.set_flags(m.flags() | bits::first_update);
    const render_view world(ctx, main_view(ctx));
    call<mesh_instance_attach>(ctx, m, world, (s32)delay);

    const s16 scale = spec.scale();
    burst_tail_scale_second.set(ctx, scale);
    const mesh_asset tail_asset = burst_tail_asset(ctx);
    tail_asset.set_scale(scale);
    if (const u32 tail = call<mesh_instance_from_asset>(ctx, tail_asset.at, m.placement())) {
        // The tail sits one scale length behind the main mesh along the local z axis. The update
        // does not move it; it is created on the main mesh's placement.
        gte_matrix(ctx, mesh_instance(ctx, tail).instance_matrix()).set_t(2, -(s32)scale);
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, tail), world, (s32)delay);
        s.set_tail(tail);
    } else {
        log_printf("effect burst: no tail mesh\n");
    }

    guest_frame_of<spawn_frame> frame(ctx);
    if (!(spec.flags() & bits::ribbon_trail)) {
        // The size is 3/32 of the scale: 256 gives 24. The result fits its byte for scales up to
        // 2730.
        burst_particle_size.set(ctx, (u8)((3 * (s32)scale) >> 5));
        const short_vector offset = frame->offset();
        offset.set_x(0);
        offset.set_y(0);
        offset.set_z((s16)(-particle_offset - scale));
        // The trail field holds a particle group here but a mesh in the ribbon case. Code that
        // uses or frees it must check the ribbon flag first.
        s.set_trail(call<particle_group_create>(ctx, burst_particle_template(ctx), m.placement(), offset.at));
    } else {
        build_trail(ctx, spec, m, s, frame.slots);
    }

    // This advances the seed shared with the rest of the game, so adding or dropping a draw
    // changes later random results. Fifteen bits of it, divided by six, leave a starting phase of
    // 0 to 5.
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    s.set_ring_z((s16)-scale);
    s.set_ring_phase((s16)guest_sdiv((s32)((seed >> 16) & 0x7fff), ring_phases).rem);
    s.set_end_receiver(0);
    s.set_end_message(0);
    s.set_end_argument(0);
    return made;
}

// The steps run in a fixed order: steer, predict the impact, work out the next position, test
// objects, then either move or end. Every reason to end sets the countdown to 0, and the last part
// acts on that alone.
GUEST_FUNCTION(0x80084050, effect_burst_update, (mesh_instance m) -> void) {
    charge(ctx, 60);
    const burst_state s(ctx, m.extra_area());
    const burst_spec spec(ctx, s.spec());
    const gte_matrix local(ctx, m.placement());
    guest_frame_of<flight_frame> frame(ctx);
    const short_vector from = frame->from(), to = frame->to();
    s32 p[3];
    for (u32 k = 0; k < 3; ++k) p[k] = (s16)local.t(k);
    const u32 position = local.t_address(0);
    const bool first = (m.flags() & bits::first_update) != 0;
    // The spawn sets no velocity, so the first update has to count as a change of course for one
    // to be computed.
    bool changed = first;

    if (first) {
        m.set_flags(m.flags() & ~bits::first_update);
        if (const u32 sound = s.start_sound()) {
            call<sound_play>(ctx, sound, 0u, (m.flags() & bits::placed_sound) ? position : 0u, 0u, 0);
            s.set_start_sound(0);
        }
    }

    const s32 speed = s.speed();
    if (m.countdown() != 0) {
        if (const s32 turn = s.turn_rate()) {
            const short_vector target(ctx, s.target());
            s32 d[3];
            for (u32 k = 0; k < 3; ++k) d[k] = (s16)(target.v(k) - p[k]);
            // A fixed point counts as reached when it is nearer than one frame's travel; at speed
            // 40 a distance of 39 ends the flight. Bursts aimed at an object skip this test.
            const bool arrived = (m.flags() & bits::fixed_target) && d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < speed * speed;
            if (arrived) {
                m.set_countdown(0);
            } else {
                charge(ctx, 80);
                s32 dl[3];
                // The transposed rotation turns the world offset into the burst's own axes, so its
                // third element is the distance ahead and the others are the sideways and vertical
                // errors.
                apply(local, d, dl, true);
                const gte_matrix turn_matrix = frame->turn();
                s32 a = call<fixed_atan2>(ctx, dl[0], dl[2]);
                if (a < -no_turn || a > no_turn) {
                    // The error is limited to the turn rate. With a rate of 32, an error of 100
                    // turns by 32, an error of 10 by 10 and an error of 2 not at all.
                    a = a < -turn ? -turn : a > turn ? turn : a;
                    call<rotation_about_y>(ctx, (u32)a, turn_matrix);
                    multiply_into(local, turn_matrix);
                    const s32 was[3] = {dl[0], dl[1], dl[2]};
                    apply(turn_matrix, was, dl, false);
                    changed = true;
                }
                s32 b = -call<fixed_atan2>(ctx, dl[1], dl[2]);
                if (b < -no_turn || b > no_turn) {
                    b = b < -turn ? -turn : b > turn ? turn : b;
                    call<rotation_about_x>(ctx, (u32)b, turn_matrix);
                    multiply_into(local, turn_matrix);
                    changed = true;
                }
            }
        }
        if (s.velocity_speed() != s.speed()) {
            s.set_velocity_speed(s.speed());
            changed = true;
        }
        // A prediction made in an earlier frame is counted down here, before any new one replaces
        // it. A prediction of 5 reaches 0 five updates later if the course stays the same.
        s.set_impact_frames(s.impact_frames() - 1);
        if (changed) {
            // Speed times the forward column, where 4096 stands for 1: speed 64 and an element of
            // 2048 give 32.
            for (u32 k = 0; k < 3; ++k) s.set_velocity(k, (s16)((speed * local.at_rc(k, forward_column)) >> 12));
            s.set_impact_frames(-1);
            if (!(m.flags() & bits::no_collisions)) {
                charge(ctx, 60);
                const s32 n = m.countdown();
                s32 step[3];
                // The ray covers the whole remaining flight, so the level geometry is queried only
                // when the course changes and not every frame.
                for (u32 k = 0; k < 3; ++k) step[k] = (s16)(s.velocity(k) * n);
                // Cut the step where it would leave the world range.
                for (u32 axis = 0; axis < 3; ++axis) {
                    const s32 end = local.t(axis) + step[axis];
                    s32 limit;
                    if (end > 32767)
                        limit = 32767;
                    else if (end < -32768)
                        limit = -32768;
                    else
                        continue;
                    // All three components are scaled by the same factor to keep the direction.
                    // From 30000 with a step of 5000, the factor is 2767 * 4096 / 5000 = 2266,
                    // which cuts the step to 2766 and ends the ray at 32766.
                    const s32 k = guest_sdiv((limit - p[axis]) * 4096, step[axis]).quot;
                    for (u32 c = 0; c < 3; ++c) step[c] = (s16)((k * step[c]) >> 12);
                }
                for (u32 k = 0; k < 3; ++k) {
                    from.set_v(k, (s16)p[k]);
                    to.set_v(k, (s16)(p[k] + step[k]));
                }
                const collision_result hit = frame->hit();
                if (call<world_query>(ctx, from, to, 0u, world_exclude, 0u, 0u, hit) != 0) {
                    s32 sum = 0;
                    for (u32 k = 0; k < 3; ++k) {
                        const s32 dk = (s16)(hit.point(k) - p[k]);
                        sum += dk * dk;
                    }
                    // The distance becomes whole frames, rounded down: 1000 units at speed 64 give
                    // 15.
                    s.set_impact_frames(guest_sdiv((s32)call<fixed_sqrt>(ctx, sum), speed).quot);
                }
            }
        }
    }

    s32 q[3];
    for (u32 k = 0; k < 3; ++k) {
        const s32 next = p[k] + s.velocity(k);
        // A position outside the 16-bit range would wrap to the far side of the world, so the
        // burst ends instead.
        if (next < -32768 || next > 32767) s.set_impact_frames(0);
        q[k] = (s16)next;
    }
    // This has to precede the object test, which is skipped once the countdown is 0.
    if (s.impact_frames() == 0) m.set_countdown(0);

    if (!(m.flags() & bits::no_collisions) && m.countdown() != 0 && !first) {
        for (u32 k = 0; k < 3; ++k) {
            // Testing the path between the old and new positions catches bodies that a fast burst
            // would otherwise step over.
            from.set_v(k, (s16)p[k]);
            to.set_v(k, (s16)q[k]);
        }
        const u32 sentinel = object_list.address;
        // The list is circular, with its head as the end mark.
        for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next()) {
            charge(ctx, 24);
            const game_object o(ctx, at);
            // Objects attached to a parent are not tested.
            if (o.parent() != 0) continue;
            if (s.source_id() != burst_no_source && entity_record(ctx, o.entity()).id() == s.source_id()) continue;
            bool hit = false;
            if (o.flags_d() & sphere_target) {
                // Only the position before the move is compared, not the segment. Both sides are
                // squared, so no root is needed.
                u32 sum = 0;
                for (u32 k = 0; k < 3; ++k) {
                    const s32 dk = p[k] - o.centre(k);
                    sum += (u32)(dk * dk);
                }
                hit = sum < (u32)o.radius_squared();
            } else if (const u32 body = o.collision_body()) {
                hit = call<collision_body_segment_test>(ctx, from, to, collision_body(ctx, body), body_part_kinds) != 0;
            }
            if (hit) {
                m.set_countdown(0);
                break;
            }
        }
    }

    const bool ribbon = (m.flags() & bits::ribbon_trail) != 0;
    if (m.countdown() != 0) {
        // A negative phase turns the rings off. A starting phase of 3 goes through 4 and 5 to 0,
        // so the first ring comes on the third update.
        if (speed >= ring_speed && s.ring_phase() >= 0) {
            s.set_ring_phase((s16)((s.ring_phase() + 1) % ring_phases));
            if (s.ring_phase() == 0) {
                if (const u32 ring = call<ring_strip_mesh_create>(ctx, burst_ring(ctx), local.at, 0u))
                    gte_matrix(ctx, mesh_instance(ctx, ring).instance_matrix()).set_t(2, s.ring_z());
            }
        }
        for (u32 k = 0; k < 3; ++k) local.set_t(k, q[k]);
        if (ribbon && s.trail() != 0) {
            const mesh_instance trail(ctx, s.trail());
            const u32 vertices = trail.vertices();
            const u32 last = (spec.explosion_flags() & bits::long_trail) ? 8 : 4;
            // Copying starts at the oldest pair so that each one is read before it is overwritten.
            // The head pair is then free to take the new position.
            for (u32 j = last; j >= 1; --j)
                call<mem_copy>(ctx, vertices + 16 * j, vertices + 16 * (j - 1), 16u);
            if (trail.extra_area() != 0)
                place_pair(ctx, local, trail_anchors(ctx, trail.extra_area()), frame->placed_a(), frame->placed_b(),
                           vertices, 0);
        }
        return;
    }

    // The placement has not been advanced in this update, so the sound and the explosion both use
    // the last position the burst reached.
    call<sound_play>(ctx, burst_end_sound, 0u, position, 0u, 0);
    // The main mesh is not released here as its trail and tail are; without the release flag it is
    // marked to be hidden.
    if (!(m.flags() & bits::release_at_end)) m.set_flags(m.flags() | mesh_instance_bits::hide_at_end);
    if (const u32 trail = s.trail()) {
        if (ribbon)
            call<mesh_instance_release_chain>(ctx, trail);
        else
            call<particle_group_destroy>(ctx, particle_group(ctx, trail));
    }
    if (const u32 tail = s.tail()) call<mesh_instance_release_chain>(ctx, tail);
    call<explosion_spawn>(ctx, spec.explosion(), position);
    // The spawn sets the receiver to 0, so no message is sent unless a positive id has been stored
    // since.
    if (s.end_receiver() > 0) call<object_send_message>(ctx, (s32)s.end_receiver(), s.end_message(), s.end_argument());
}
