// The arc gun's beam: one frame of a 2000-unit hit-scan segment along the
// weapon's forward axis (with two side rays when the centre finds nothing),
// the hit, the flickering light, the ammunition and the five bolts that
// travel outwards along ten points of the beam.
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/value_animator.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

constexpr u32 beam_kinds = 1352;             // body kinds the beam's object tests take
constexpr u32 no_hit_anim = 0x200;           // animation block flag while the beam hits nothing
constexpr s32 bolt_start_elapsed = 10;

struct beam_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(short_vector, side_start, 32);
    GUEST_SUBRECORD(short_vector, side_end, 40);
    using guest_record::guest_record;
};

// Saves the point out of the shared result, which the next query overwrites.
void copy_point(const short_vector& to, const collision_result& r) {
    for (u32 i = 0; i < 3; ++i) to.set_v(i, r.point(i));
}

}  // namespace

// Fires the beam for one frame from muzzle point m. The order matters: the object and world tests
// settle where the beam ends, that end gives the spacing of the points, and the bolts are then
// moved along those points.
GUEST_FUNCTION(0x80075988, arc_beam_fire, (arc_gun_block b, short_vector m) -> void) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    // The third column of the holder's rotation is the forward axis, with 4096 as 1.0.
    const s32 axis[3] = {o.rotation(2), o.rotation(5), o.rotation(8)};
    // Read once on entry, so the unhiding of the bolts and their first reset further down act on
    // the same idle state.
    const u32 flags = b.flags();
    call<player_action_timer_set>(ctx, 90u);
    if (b.light() != 0) {
        const draw_node n = point_light(ctx, b.light()).node();
        n.set_flags(n.flags() & ~point_light_disabled);
    }
    if (b.animator() != 0) {
        const value_animator v(ctx, b.animator());
        v.set_flags((u16)(v.flags() | value_animator_bits::active));
    }
    arc_light_place(b, m, o);
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    // Three random bits choose one of eight values, 0 to 7, anew each frame, which makes the light
    // flicker.
    arc_light_colour_set(ctx, b, (seed >> 16) & 7);
    bool wall = false;

    const weapon_inventory_record inv = weapon_inventory(ctx);
    // Uses the step before it advances. Steps 0, 4 and 8 of the ten-step cycle take a round each,
    // so ten frames of fire cost three, and the count never drops below zero here.
    if ((b.beam_step() & 3) == 0 && !(play_modifier_flags(ctx) & no_ammunition_use) && inv.ammo_32() > 0)
        inv.set_ammo_32((s16)(inv.ammo_32() - 1));

    if (flags & arc_gun_bits::beam_idle) {
        for (u32 k = 0; k < arc_beam_bolt_count; ++k) {
            if (b.beam_bolt(k) == 0) continue;
            const mesh_instance bolt(ctx, b.beam_bolt(k));
            bolt.set_flags(bolt.flags() & ~mesh_instance_bits::hidden);
        }
        call<sound_play>(ctx, arc_beam_start_sound, 0u, 0u, 0u, 0);
    }

    guest_frame_of<beam_frame> frame(ctx);
    const short_vector s = frame->start(), t = frame->end();
    // For an axis of 4096 the end lies 2000 units ahead and the start 200 units behind the muzzle,
    // so that things touching the muzzle are tested too.
    for (u32 i = 0; i < 3; ++i) {
        t.set_v(i, (s16)(m.v(i) + (axis[i] * 125 >> 8)));
        s.set_v(i, (s16)(m.v(i) - (axis[i] * 25 >> 9)));
    }
    u32 target = 0;
    const collision_result hit = common_collision_result(ctx);
    if (call<ray_cast_objects>(ctx, s.at, t.at, beam_kinds, 0u, 0u, o.at, hit.at) != 0) {
        target = hit.object();
        copy_point(t, hit);
    }
    // The segment already ends at any object found, so a hit here means that the wall is nearer
    // and shields the object.
    if (call<world_query>(ctx, s, t, 0u, shot_world_exclude, 0u, o.at, hit) != 0) {
        target = 0;
        wall = true;
        copy_point(t, hit);
    }
    // The pull-back served only the tests; the side rays and the drawn points start at the muzzle
    // itself.
    for (u32 i = 0; i < 3; ++i) s.set_v(i, m.v(i));

    // Side rays beside the centre line, along the first column of the
    // scratch matrix as earlier routines left it.
    if (target == 0) {
        const short_vector o_side = arc_scratch_vector(ctx);
        const gte_matrix x = arc_scratch_matrix(ctx);
        for (u32 i = 0; i < 3; ++i) o_side.set_v(i, (s16)(x.m(3 * i) * 25 >> 10));
        const short_vector ss = frame->side_start(), se = frame->side_end();
        for (s32 side : {-1, 1}) {
            for (u32 i = 0; i < 3; ++i) {
                ss.set_v(i, (s16)(s.v(i) + side * o_side.v(i)));
                se.set_v(i, (s16)(t.v(i) + side * o_side.v(i)));
            }
            if (call<ray_cast_objects>(ctx, ss.at, se.at, beam_kinds, 0u, 0u, o.at, hit.at) != 0) {
                target = hit.object();
                break;
            }
        }
    }

    // Switches the bolts' animation blocks between hitting and missing. A hit also sets every
    // bolt's fade to zero, even for a bolt without an animation block.
    const auto anim_flag = [&](bool on) {
        for (u32 k = 0; k < arc_beam_bolt_count; ++k) {
            if (b.beam_bolt(k) == 0) continue;
            const mesh_instance bolt(ctx, b.beam_bolt(k));
            if (bolt.anim_block() != 0) {
                const mesh_anim_block a(ctx, bolt.anim_block());
                a.set_flags(on ? (a.flags() | no_hit_anim) : (a.flags() & ~no_hit_anim));
            }
            if (!on) bolt.set_fade(0);
        }
    };
    if (target != 0) {
        call<particle_group_create>(ctx, particle_template(ctx, arc_impact_template), 0u, hit.at);
        call<weapon_hit_apply>(ctx, game_object(ctx, target), short_vector(ctx, hit.at), (u32)arc_weapon, 0u);
        anim_flag(false);
    } else if (wall) {
        // Uses t rather than the shared result, because the side rays have used that result since
        // the wall was found.
        call<particle_group_create>(ctx, particle_template(ctx, arc_impact_template), 0u, t.at);
        anim_flag(false);
    } else {
        anim_flag(true);
    }

    s32 step = b.beam_step() + 1;
    if (step == (s32)arc_beam_point_count) step = 0;
    b.set_beam_step(step);
    // On even steps one bolt returns to the muzzle. At step 4 it is bolt 2, whose point index
    // below is 4 - 2 * 2 = 0, so the reset falls exactly where its path wraps round.
    if ((step & 1) == 0) {
        const u32 bolt = b.beam_bolt((u32)(step / 2) % arc_beam_bolt_count);
        if (bolt != 0) call<arc_bolt_reset>(ctx, mesh_instance(ctx, bolt), s, bolt_start_elapsed);
    }

    // Ten points from the muzzle, a tenth of the beam's length apart along the axis.
    const short_vector d = arc_scratch_vector(ctx);
    for (u32 i = 0; i < 3; ++i) d.set_v(i, (s16)(s.v(i) - t.v(i)));
    const s32 sum = d.x() * d.x() + d.y() * d.y() + d.z() * d.z();
    // A full beam of 2000 units gives steps of 200. The sign of d does not matter, as only its
    // length is used and the direction comes from the axis.
    const s16 len_step = (s16)guest_sdiv((s32)call<fixed_sqrt>(ctx, sum), 10).quot;
    for (u32 i = 0; i < 3; ++i) d.set_v(i, (s16)(axis[i] * len_step >> 12));
    for (u32 i = 0; i < 3; ++i) b.beam_point(0).set_v(i, s.v(i));
    // Point 0 is the muzzle and the last of the ten lies nine tenths along, so the far end itself
    // is not a point.
    for (u32 k = 1; k < arc_beam_point_count; ++k)
        for (u32 i = 0; i < 3; ++i) b.beam_point(k).set_v(i, (s16)(b.beam_point(k - 1).v(i) + d.v(i)));

    for (u32 i = 0; i < arc_beam_bolt_count; ++i) {
        charge(ctx, 20);
        // Bolts follow each other two points apart: at step 4, bolt 0 is at point 4, bolt 1 at 2
        // and bolt 4 at -4, which wraps to 6. The raw value runs from -8 to 9, so adding ten once
        // is enough.
        s32 p = step - 2 * (s32)i;
        if (p < 0) p += 10;
        if (p >= 10) p -= 10;
        if (b.beam_bolt(i) == 0) continue;
        const mesh_instance bolt(ctx, b.beam_bolt(i));
        // On the first frame every bolt starts at its own point instead of wherever the last burst
        // left it. The elapsed value falls with the point index, so a bolt at point 4 gets 6 and
        // one at the muzzle gets 10, the same as bolt_start_elapsed.
        if (flags & arc_gun_bits::beam_idle) call<arc_bolt_reset>(ctx, bolt, b.beam_point((u32)p), 10 - p);
        call<arc_bolt_advance>(ctx, bolt, b.beam_point((u32)p));
    }
}
