// Level 3e's beam barrier: creation, release, the beams' measure, a strike
// on one target and the frame update.
#include "game/overlays/level_3b_3g/beam_barrier.h"

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/beam_barrier_block.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/particle_group.h"
#include "runtime/core/guest_arith.h"

using namespace beam_barrier_3e;

namespace {

// The update's locals: the two beam ends as the object test shortens them,
// and the end of the outer ray.
struct update_frame : guest_record {
    // 40 bytes: three vectors of 8 bytes each, from offset 16 on.
    static constexpr u32 record_size = 16 + 3 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, end_1, 16);
    GUEST_SUBRECORD(short_vector, end_2, 24);
    GUEST_SUBRECORD(short_vector, side_end, 32);
    using guest_record::guest_record;
};

game_object barrier(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

beam_barrier_block block_of(guest_context& ctx, const game_object& o) {
    return beam_barrier_block(ctx, o.private_block());
}

// The barrier's side axis X (first column) and forward axis Z (third column).
s32 side_axis(const game_object& o, u32 i) { return o.rotation(3 * i); }
s32 forward_axis(const game_object& o, u32 i) { return o.rotation(3 * i + 2); }

// out = from + offset(i) per axis, each sum a halfword.
template <class F>
void offset_point(const short_vector& out, const short_vector& from, F offset) {
    // The cast wraps a sum that leaves the halfword range: 32000 + 4000 gives -29536.
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)(from.v(i) + offset(i)));
}

void copy_point(const short_vector& out, const short_vector& from) {
    for (u32 i = 0; i < 3; ++i) out.set_v(i, from.v(i));
}

// The root takes a signed word (a negative one has no root): a sum from 2^31
// on is rooted as a quarter and doubled.
s32 distance(guest_context& ctx, const short_vector& a, const short_vector& b) {
    const u32 sum = halfword_squared_distance(a, b);
    // The root of s / 4 is half the root of s, hence the doubling. A sum of 0x80000000 is rooted
    // as 0x20000000, about 23170, and gives about 46340.
    if (sum > 0x7fffffffu) return 2 * (s32)call<fixed_sqrt>(ctx, (s32)(sum >> 2));
    return (s32)call<fixed_sqrt>(ctx, (s32)sum);
}

// The object a segment meets first, 0 none; `end` becomes the hit point.
u32 first_object_on(guest_context& ctx, const game_object& o, const short_vector& start, const short_vector& end) {
    // The other helpers fetch this same result record, so a hit must be read out before the next
    // query is made.
    const collision_result r = common_collision_result(ctx);
    // Without a hit `end` keeps the wall end it came in with, and the caller sees object 0.
    if (call<ray_cast_objects>(ctx, start.at, end.at, ray_options, 0u, ray_exclude, o.at, r.at) != 1) return 0;
    for (u32 i = 0; i < 3; ++i) end.set_v(i, r.point(i));
    return r.object();
}

// A beam to its first wall: the end 4000 units out, or the wall's hit point.
void beam_measure(guest_context& ctx, const game_object& o, const short_vector& start, const short_vector& end) {
    // Rotation entries are fixed point with 4096 as one: 4096 * 125 >> 7 = 4000, and -4096 gives
    // -4000.
    offset_point(end, start, [&](u32 i) { return (forward_axis(o, i) * 125) >> 7; });
    const collision_result r = common_collision_result(ctx);
    if (call<world_query>(ctx, start, end, 0u, exclude_mask, 0u, 0u, r) != 0)
        for (u32 i = 0; i < 3; ++i) end.set_v(i, r.point(i));
}

// Casts one outer ray from its start along the forward axis and strikes what it meets with
// strength 0, which the strike takes as a hit without a push.
void side_ray(guest_context& ctx, const game_object& o, const short_vector& start, const short_vector& end, s32 reach) {
    // The shift by 12 removes the 4096 scale, so an axis entry of 4096 with a reach of 4200 moves
    // the end by 4200.
    offset_point(end, start, [&](u32 i) { return (forward_axis(o, i) * reach) >> 12; });
    const collision_result r = common_collision_result(ctx);
    if (call<ray_cast_objects>(ctx, start.at, end.at, ray_options, 0u, ray_exclude, o.at, r.at) == 1)
        call<beam_barrier_strike_tovak3e>(ctx, r.object(), 0, r.point_address(0));
}

}  // namespace

// Clearing the measured mark makes the update run the measure before it uses any beam end; until
// then the block's points are not filled.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x7418, beam_barrier_create_tovak3e, () -> void) {
    charge(ctx, 16);
    const game_object o = barrier(ctx);
    const beam_barrier_block b = block_of(ctx, o);
    b.set_effect(call<particle_group_create>(ctx, particle_template(ctx, tovak3e_image.address(effect_template)),
                                             o.placement().at, 0u));
    b.set_measured(0);
    b.set_sound(-1);
}

// An effect of 0 means that creation gave none, so there is nothing to destroy.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x7464, beam_barrier_release_tovak3e, () -> void) {
    charge(ctx, 16);
    const beam_barrier_block b = block_of(ctx, barrier(ctx));
    if (b.effect() != 0) call<particle_group_destroy>(ctx, particle_group(ctx, b.effect()));
    held_sound_stop(ctx, b.sound());
}

// Fills the starts, wall ends and wall length that every later frame reuses. They belong to the
// object's placement at this moment, because the update calls this just while the measured mark is
// 0.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x74cc, beam_barrier_measure_tovak3e, () -> void) {
    charge(ctx, 120);
    const game_object o = barrier(ctx);
    const beam_barrier_block b = block_of(ctx, o);
    const short_vector p(ctx, o.centre_address(0));
    // 4096 * 5 >> 9 = 40 units to one side of the centre.
    offset_point(b.start_1(), p, [&](u32 i) { return (side_axis(o, i) * 5) >> 9; });
    // The minus stands outside the shift so that both starts mirror each other exactly: an axis
    // entry of 100 gives 0 on both sides, while shifting -500 would give -1.
    offset_point(b.start_2(), p, [&](u32 i) { return -((side_axis(o, i) * 5) >> 9); });
    beam_measure(ctx, o, b.start_1(), b.end_1());
    b.set_wall_length(distance(ctx, b.start_1(), b.end_1()));
    beam_measure(ctx, o, b.start_2(), b.end_2());
    const s32 l2 = distance(ctx, b.start_2(), b.end_2());
    // Both beams share the shorter length: walls at 4000 and 2500 give 2500.
    if (l2 < b.wall_length()) b.set_wall_length(l2);
    // 4096 * 15 >> 9 = 120 units, three times the inner offset.
    offset_point(b.side_a(), p, [&](u32 i) { return (side_axis(o, i) * 15) >> 9; });
    offset_point(b.side_b(), p, [&](u32 i) { return -((side_axis(o, i) * 15) >> 9); });
    // One step of the shared random sequence, written back so that the next draw differs. A seed
    // of 0 becomes 12345, whose bit 16 is 0, and that picks sound 241.
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    b.set_measured(1);
    held_sound_start(ctx, b.sound(), sound_first + ((seed >> 16) & 1), o.position_address(0));
}

// Ignores a zero target, an immune one and one whose class has no damage column. Otherwise it
// fills the shared hit message and posts it in the barrier's name; the sign of `strength` picks
// the side of the push.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x7924, beam_barrier_strike_tovak3e, (u32 target, s32 strength, u32 point) -> void) {
    charge(ctx, 40);
    if (target == 0) return;
    const game_object t(ctx, target);
    if (t.flags_c() & target_immune) return;
    const class_descriptor tc(ctx, t.class_desc());
    if (tc.damage_column() == 0) return;
    const game_object o = barrier(ctx);
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(0);
    m.set_damage_class(0);
    m.set_info(hit_weapon);
    // The amount comes from the barrier's own class, not from the target's.
    m.set_damage(class_descriptor(ctx, o.class_desc()).contact_damage());
    const short_vector q(ctx, point);
    for (u32 i = 0; i < 3; ++i) m.set_impact(i, q.v(i));
    call<object_post_hit>(ctx, o.at, t, m);
    // The axis keeps its 4096 scale in the push: 533 * 4096 = 2183168 for a fully aligned axis.
    // Targets without the motion component take the hit but are not pushed.
    if (strength != 0 && (tc.component_mask() & component::motion))
        call<object_push>(ctx, t, strength * side_axis(o, 0), strength * side_axis(o, 1), strength * side_axis(o, 2), 1u, 1);
}

// Shortens the two inner beams to the objects they meet, strikes at most one of those objects,
// then lets the result set the outer rays and the effect length.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x7a3c, beam_barrier_update_tovak3e, () -> void) {
    charge(ctx, 80);
    const game_object o = barrier(ctx);
    if (o.has_flags_a(flags_a_bits::is_new)) return;
    const beam_barrier_block b = block_of(ctx, o);
    if (b.measured() == 0) call<beam_barrier_measure_tovak3e>(ctx);
    guest_frame_of<update_frame> frame(ctx);
    const short_vector e1 = frame->end_1(), e2 = frame->end_2();
    // The cast overwrites the end it is given, so it works on a copy; the block's wall end must
    // survive for the next frame.
    copy_point(e1, b.end_1());
    const u32 o1 = first_object_on(ctx, o, b.start_1(), e1);
    copy_point(e2, b.end_2());
    const u32 o2 = first_object_on(ctx, o, b.start_2(), e2);
    s32 d1 = b.wall_length(), d2 = d1;
    // With an object on each beam just the nearer one is struck, and equal distances go to beam 2.
    // Both lengths are still shortened.
    if (o1 != 0 && o2 != 0) {
        d1 = distance(ctx, b.start_1(), e1);
        d2 = distance(ctx, b.start_2(), e2);
        if (d1 < d2)
            call<beam_barrier_strike_tovak3e>(ctx, o1, push_strength, e1.at);
        else
            call<beam_barrier_strike_tovak3e>(ctx, o2, -push_strength, e2.at);
    } else if (o1 != 0) {
        call<beam_barrier_strike_tovak3e>(ctx, o1, push_strength, e1.at);
        // The other beam met nothing, so d2 keeps the wall length and its outer ray runs the full
        // way.
        d1 = distance(ctx, b.start_1(), e1);
    } else if (o2 != 0) {
        call<beam_barrier_strike_tovak3e>(ctx, o2, -push_strength, e2.at);
        d2 = distance(ctx, b.start_2(), e2);
    }
    // The outer rays reach 200 units past the inner ones: a hit at 900 gives 1100, a free beam of
    // 4000 gives 4200.
    d1 += side_reach;
    d2 += side_reach;
    side_ray(ctx, o, b.side_a(), frame->side_end(), d1);
    // The same scratch end serves both rays, since the first is done with it before the second
    // writes it.
    side_ray(ctx, o, b.side_b(), frame->side_end(), d2);
    // Without an effect (its creation gave none) there is no length to write.
    if (b.effect() == 0) return;
    // The effect follows the longer side, the extra 200 units included: 4200 * 16 / 20 = 3360.
    const s32 m = d1 >= d2 ? d1 : d2;
    beam_effect_params(ctx, particle_group(ctx, b.effect()).params()).set_length((s16)guest_sdiv(m * effect_scale, effect_divisor).quot);
}
