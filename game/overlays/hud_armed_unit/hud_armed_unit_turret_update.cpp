// The armed turret's update: it turns toward the carrier's target point (or
// where the player was a moment ago) within its limits, then runs the weapon
// cycle of its variant: the traced beam, the burst gun or the projectile
// launcher with its blast ring.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_parts.h"
#include "game/records/collision_result.h"
#include "game/records/effect_burst.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/long_vector.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_arith.h"

using namespace hud_armed_unit;
using namespace hud_armed_unit_parts;
namespace bits = hud_armed_unit_actor_bits;

namespace {

// The update's locals: the turn that measures the pitch, the trace result,
// the explosion point and the two ends of a trace.
struct update_frame : guest_record {
    static constexpr u32 record_size = 128;
    GUEST_SUBRECORD(gte_matrix, turn, 16);
    // Both traces write their result here, the object cast first and the world query after it.
    // Whatever is needed from the object hit has to be read out before the world query runs.
    GUEST_SUBRECORD(collision_result, hit, 48);
    GUEST_SUBRECORD(long_vector, point, 96);
    GUEST_SUBRECORD(short_vector, start, 112);
    GUEST_SUBRECORD(short_vector, end, 120);
    using guest_record::guest_record;
};

// What one update works with.
struct turret_state {
    const hud_armed_unit_layout& l;
    game_object o;
    hud_armed_unit_turret_block p;
    hud_armed_unit_actor actor;
    gte_matrix muzzle;  // F: bone 1's world matrix
    s16 q[3];           // the muzzle offset point in F's frame
    s16 launch[3];      // where the projectile starts in F's frame
    const update_frame& frame;
};

// The low bound is tested first and both bounds must fit 16 bits; with bounds -40 and 40, -90
// gives -40 and 25 stays 25.
s16 clamp16(s32 v, s32 low, s32 high) { return (s16)(v < low ? low : v > high ? high : v); }

void play(guest_context& ctx, const game_object& o, u32 sound) {
    call<sound_play>(ctx, sound, 0u, o.position_address(0), 0u, 0);
}

// Raises or drops the tracing flag on the carrier for the length of a trace. Callers pair the two
// calls, so a path that leaves between them would keep the flag raised.
void carrier_trace_mark(guest_context& ctx, const turret_state& t, bool on) {
    if (t.p.carrier() == 0) return;
    const game_object c(ctx, t.p.carrier());
    c.set_flags_c(on ? c.flags_c() | carrier_tracing : c.flags_c() & ~carrier_tracing);
}

// ---- Aiming ----------------------------------------------------------------------

// The point aimed at: the carrier's target point, or where the player was.
u32 target_point(guest_context& ctx, const game_object& carrier) {
    // A target point named by the carrier's actor wins over the player; 0 there falls through to
    // the player's past position.
    if (carrier.actor() != 0) {
        const u32 named = hud_armed_unit_actor(ctx, carrier.actor()).target_point();
        if (named != 0) return named;
    }
    const u32 player = player_object(ctx);
    if (player == 0) return 0;
    return call<object_past_position>(ctx, game_object(ctx, player), target_lag);
}

// Turns yaw and pitch by at most one step each toward the target. The offset from the gun's aim
// point is brought into the carrier's frame, where its x and z give the yaw. Turning it back by
// that yaw leaves the whole horizontal distance in z, and y against z then gives the pitch. An
// offset of (300, -200, 400) levels to about (0, -200, 500), so the pitch is measured against 500
// and not 400.
void aim(guest_context& ctx, const turret_state& t, const skeleton_record& s) {
    if (t.o.parent() == 0) {
        log_printf("armed turret: no carrier; not aimed\n");
        return;
    }
    const game_object carrier(ctx, t.o.parent());
    const u32 target = target_point(ctx, carrier);
    if (target == 0) return;  // no player to follow
    // The aim point is fixed in the gun's model and is carried into the world by the muzzle matrix
    // of the last pose.
    const short_vector point(ctx, s.model_header() + aim_point);
    const gte_point_result a = gte_rotate_translate(ctx, t.muzzle, point.x(), point.y(), point.z(), true);
    const short_vector tp(ctx, target);
    s16 d[3];
    for (u32 i = 0; i < 3; ++i) d[i] = (s16)(tp.v(i) - a.v[i]);
    // The transpose of a rotation is its inverse, so this takes the world offset into the
    // carrier's frame, the frame in which `yaw` and its limits are kept.
    call<gte_load_rotation_transposed>(ctx, carrier.placement());
    const gte_point_result local = gte_rotate_loaded(ctx, d[0], d[1], d[2]);
    const s32 yaw_wanted = call<fixed_atan2>(ctx, local.v[0], local.v[2]);
    const gte_matrix turn = t.frame.turn();
    call<rotation_about_y>(ctx, (u32)-yaw_wanted, turn);
    call<gte_load_rotation>(ctx, turn);
    const gte_point_result level = gte_rotate_loaded(ctx, (s16)local.v[0], (s16)local.v[1], (s16)local.v[2]);
    const s32 pitch_wanted = call<fixed_atan2>(ctx, level.v[1], level.v[2]);

    const hud_armed_unit_turret_block& p = t.p;
    // The difference goes the short way round the 4096-unit circle: from 4000 to 100 it is 196,
    // not -3900. The step limit then caps how far one update turns.
    const s16 e = clamp16((s16)call<angle_difference>(ctx, (u32)yaw_wanted, (u32)(s32)p.yaw()), -yaw_step, yaw_step);
    p.set_yaw((s16)(p.yaw() + e));
    // Only the limit lying in the direction of the turn is tested, again as a difference on the
    // circle, so a range that spans the wrap point still works. A yaw that passes its limit is set
    // exactly on it.
    if (e > 0 && (s16)call<angle_difference>(ctx, (u32)(s32)p.yaw(), (u32)(s32)p.yaw_high()) > 0)
        p.set_yaw(p.yaw_high());
    else if (e < 0 && (s16)call<angle_difference>(ctx, (u32)(s32)p.yaw(), (u32)(s32)p.yaw_low()) < 0)
        p.set_yaw(p.yaw_low());
    const s16 f =
        clamp16((s16)call<angle_difference>(ctx, (u32)pitch_wanted, (u32)(s32)p.pitch()), -pitch_step, pitch_step);
    // The pitch limits are compared as plain numbers, without any wrap, so the pitch is kept as a
    // signed angle between them.
    p.set_pitch(clamp16((s16)(p.pitch() + f), pitch_low, pitch_high));
}

// ---- The three cycles ---------------------------------------------------------------

// Shrinks a flare or flash by `step`: its own rotation is pre-multiplied by
// the scale on the shared scratch matrix's diagonal.
void shrink(guest_context& ctx, u32 instance, s16 step) {
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    // There is no floor here: the number of frames the caller runs, times the step, decides how
    // small the mesh gets.
    m.set_scale((s16)(m.scale() - step));
    const gte_matrix scratch = identity_matrix_a(ctx);
    // Only the diagonal is written, so the shared matrix must already hold zeros elsewhere; it
    // keeps this scale afterwards.
    for (u32 i = 0; i < 3; ++i) scratch.set_rc(i, i, m.scale());
    // The scale multiplies whatever the matrix holds, so callers rewrite the plain rotation before
    // each call. Without that, a mesh at 0.9 and then 0.8 of its size would come out at 0.72.
    call<matrix_premultiply>(ctx, scratch, gte_matrix(ctx, m.instance_matrix()));
}

// A flare or flash at the muzzle: offset Q in its own matrix, placed by F,
// shown at full size.
void muzzle_mesh_show(guest_context& ctx, const turret_state& t, u32 instance) {
    const mesh_instance m(ctx, instance);
    const gte_matrix own(ctx, m.instance_matrix());
    for (u32 i = 0; i < 3; ++i) own.set_t(i, t.q[i]);
    // The placement is the address of the bone's matrix and not a set of values, so the mesh moves
    // with the gun while it shows.
    m.set_placement(t.muzzle.at);
    mesh_set_hidden(ctx, instance, false);
    // Resets only the stored scale, from which `shrink` counts down; the matrix itself gets its
    // plain rotation from the caller.
    m.set_scale(full_scale);
}

// A point of F's frame in the world: S as the coprocessor saturates it.
void muzzle_point(guest_context& ctx, const turret_state& t, const s16 (&q)[3], const short_vector& out) {
    const gte_point_result r = gte_rotate_translate(ctx, t.muzzle, q[0], q[1], q[2], true);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)r.v[i]);
}

// Start of a beam cycle: the flare appears at the muzzle and the sound plays, with or without a
// flare mesh. The beam itself waits until `beam_step` has counted off the flare's frames.
void beam_start(guest_context& ctx, const turret_state& t) {
    const u32 flare = t.p.flare();
    if (flare != 0) {
        const gte_matrix own(ctx, mesh_instance(ctx, flare).instance_matrix());
        call<rotation_about_x>(ctx, quarter_turn, own);
        muzzle_mesh_show(ctx, t, flare);
    }
    play(ctx, t.o, beam_start_sound);
}

// One frame of the beam: traced from the muzzle 4864 units along F's z axis,
// stopped by the first object or wall; an object the world does not hide
// takes a hit. The mesh shows as many 256-unit segments as the beam needs.
void beam_trace(guest_context& ctx, const turret_state& t) {
    const short_vector start = t.frame.start(), end = t.frame.end();
    const collision_result hit = t.frame.hit();
    muzzle_point(ctx, t, t.q, start);
    // Only the rotation is loaded, because the reach is a direction; it is added to the start
    // point afterwards.
    call<gte_load_rotation>(ctx, t.muzzle);
    const gte_point_result reach = gte_rotate_loaded(ctx, 0, 0, beam_reach);
    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(start.v(i) + reach.v[i]));
    // Stays raised over both the object cast and the world query, and is dropped after the last of
    // them on every path.
    carrier_trace_mark(ctx, t, true);
    // The object is read out now because the world query below reuses the same result record.
    const u32 struck = call<ray_cast_objects>(ctx, start.at, end.at, trace_mask, 0u, 0u, t.o.at, hit.at) != 0
                           ? hit.object()
                           : 0;
    if (struck != 0) {
        // Pulls the end back to the object first, so the world query covers just the stretch
        // between muzzle and object. A result of 0 means no wall stands in between and the hit is
        // posted.
        for (u32 i = 0; i < 3; ++i) end.set_v(i, hit.point(i));
        if (call<world_query>(ctx, start, end, 0u, world_exclude, 0u, 0u, hit) == 0) {
            const damage_message d = hit_damage_message(ctx);
            d.set_flags(0);
            for (u32 i = 0; i < 3; ++i) d.set_impact(i, end.v(i));
            d.set_info(beam_info);
            d.set_damage(beam_damage);
            d.set_damage_class(0);
            call<object_post_hit>(ctx, t.o.at, game_object(ctx, struck), d);
        } else {
            // A wall lies nearer than the object: the beam ends there and the object takes no
            // damage.
            for (u32 i = 0; i < 3; ++i) end.set_v(i, hit.point(i));
        }
    } else if (call<world_query>(ctx, start, end, 0u, world_exclude, 0u, 0u, hit) != 0) {
        // With no object on the line the first wall ends the beam; if there is none either, the
        // end stays at full reach.
        for (u32 i = 0; i < 3; ++i) end.set_v(i, hit.point(i));
    }
    carrier_trace_mark(ctx, t, false);
    if (t.p.impact_glow() != 0) {
        const gte_matrix glow(ctx, particle_group(ctx, t.p.impact_glow()).local_matrix());
        // The light was created on this same matrix, so moving the glow to the beam's end moves
        // the light too.
        for (u32 i = 0; i < 3; ++i) glow.set_t(i, end.v(i));
    }
    u32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = end.v(i) - start.v(i);
        sum += (u32)d * (u32)d;  // wraps as the guest's sum
    }
    const s32 length = (s32)call<fixed_sqrt>(ctx, (s32)sum);
    // Rounds the length plus 64 up to whole 256-unit segments: a length of 1000 gives 1319 >> 8 =
    // 5, and a length of 0 still gives 1.
    s32 n = guest_sra(length + 319, 8);
    // Keeps the division below from meeting 0, and the next line keeps the count within the
    // segments that were built.
    if (n <= 0) n = 1;
    if (n >= (s32)beam_rings) n = (s32)beam_segments;
    if (t.p.beam() != 0) {
        const mesh_instance m(ctx, t.p.beam());
        // A run of `n` segments needs one ring more than that: 5 segments take 6 rings, so 30
        // vertices and 15 primitives.
        const u16 vertices = (u16)(ring_vertices * (u32)(n + 1)), primitives = (u16)(segment_primitives * (u32)n);
        m.set_vertex_capacity(vertices), m.set_vertex_count(vertices);
        m.set_primitive_capacity(primitives), m.set_primitive_count(primitives);
        // A matrix shared with other meshes must not be written, so only a placement of the beam's
        // own is filled in. It takes the gun's rotation, but starts at the traced muzzle point
        // instead of the bone's origin.
        if (const u32 placing = own_placement(ctx, m.at, "beam")) {
            const gte_matrix pm(ctx, placing);
            for (u32 i = 0; i < 9; ++i) pm.set_m(i, t.muzzle.m(i));
            for (u32 i = 0; i < 3; ++i) pm.set_t(i, start.v(i));
        }
        // Stretches z so that `n` segments span the length plus 64, with 4096 as 1.0: (length +
        // 64) * 4096 / (256 * n) reduces to the factor 16. For 1000 and 5 segments it gives 3404,
        // which brings 1280 units down to about 1064.
        gte_matrix(ctx, m.instance_matrix()).set_rc(2, 2, guest_sdiv((length + 64) * 16, n).quot);
        m.set_draw_mode(2);
        mesh_set_hidden(ctx, m.at, false);
    }
    play(ctx, t.o, beam_sound);
}

// One frame of the beam cycle, run by the counter `c`. Below `flare_frames` the flare shrinks; at
// `flare_frames` it gives way to the beam, the glow and the light; from then on every frame
// traces, up to and including `beam_last`, which also closes the cycle.
void beam_step(guest_context& ctx, const turret_state& t) {
    const hud_armed_unit_turret_block& p = t.p;
    const s32 c = p.beam_frame();
    if (c < flare_frames && p.flare() != 0) {
        // Restores the unscaled quarter turn, so that `shrink` applies the current scale once and
        // not on top of the last one.
        call<rotation_about_x>(ctx, quarter_turn, gte_matrix(ctx, mesh_instance(ctx, p.flare()).instance_matrix()));
        shrink(ctx, p.flare(), flare_shrink);
    }
    if (c == flare_frames) {
        mesh_set_hidden(ctx, p.flare(), true);
        mesh_set_hidden(ctx, p.beam(), false);
        // Made before this frame's trace, which then puts the glow at the beam's end on its very
        // first frame.
        const u32 glow = call<particle_group_create>(ctx, particle_template(ctx, t.l.image.address(t.l.glow_template)), 0u, 0u);
        p.set_impact_glow(glow);
        if (glow == 0) {
            log_printf("armed turret: no impact glow; the beam shows no glow or light\n");
        } else {
            // The light hangs on the glow's local matrix, so without a glow there is none.
            const u32 light = call<light_point_create>(ctx, particle_group(ctx, glow).local_matrix(),
                                                       light_colour(ctx, t.l.image.address(t.l.light_colour)),
                                                       (u32)light_radius, light_priority);
            if (light == 0) log_printf("armed turret: no light node; the beam gives no light\n");
            p.set_light(light);
        }
    }
    if (c >= flare_frames) beam_trace(ctx, t);
    p.set_beam_frame(c + 1);
    if (c >= beam_last) {
        // With the bit clear, the next update may draw for a new shot.
        t.actor.set_bits(t.actor.bits() & ~bits::beam_cycle);
        mesh_set_hidden(ctx, p.beam(), true);
        if (p.impact_glow() != 0) call<particle_group_stop>(ctx, particle_group(ctx, p.impact_glow()));
        if (p.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, p.light_address()), 0u);
        // Both slots are cleared so that a later release does not stop or free them a second time.
        p.set_impact_glow(0);
        p.set_light(0);
    }
}

// Fires twice in a cycle, at `burst_first` and `burst_second`; the other frames only count. The
// sound plays for each shot even when its effect could not be made.
void burst_step(guest_context& ctx, const turret_state& t) {
    const hud_armed_unit_turret_block& p = t.p;
    const s32 c = p.burst_frame();
    if (c == burst_first || c == burst_second) {
        const u32 effect = call<effect_burst_spawn>(ctx, burst_spec(ctx, t.l.image.address(t.l.burst)), t.muzzle.at,
                                                    player_object(ctx), p.carrier(), 0u, (s16)0);
        if (effect == 0) {
            log_printf("armed turret: no burst effect\n");
        } else if (const u32 placing = own_placement(ctx, effect, "burst")) {
            // The effect is spawned on the bone's matrix, so its origin is then moved out to the
            // muzzle point while its rotation is left alone.
            const gte_point_result at = gte_rotate_translate(ctx, t.muzzle, t.q[0], t.q[1], t.q[2], false);
            for (u32 i = 0; i < 3; ++i) gte_matrix(ctx, placing).set_t(i, at.v[i]);
        }
        play(ctx, t.o, burst_sound);
    }
    p.set_burst_frame(c + 1);
    if (c >= burst_last) t.actor.set_bits(t.actor.bits() & ~bits::burst_cycle);
}

// The three flashes are three perpendicular planes: as made, turned a
// quarter about x, turned a quarter about z.
void flash_turn(guest_context& ctx, const turret_state& t) {
    // Also wipes the scale that the last `shrink` left in each matrix, which is why
    // `projectile_step` calls it before shrinking.
    for (u32 k = 0; k < 3; ++k) {
        if (t.p.flash(k) == 0) continue;
        const gte_matrix own(ctx, mesh_instance(ctx, t.p.flash(k)).instance_matrix());
        if (k == 0) own.set_rotation_identity();
        if (k == 1) call<rotation_about_x>(ctx, quarter_turn, own);
        if (k == 2) call<rotation_about_z>(ctx, quarter_turn, own);
    }
}

// Start of a launch: the flashes show at full size and the sound plays, while the projectile
// itself is made only after `flash_frames`.
void projectile_start(guest_context& ctx, const turret_state& t) {
    for (u32 k = 0; k < 3; ++k) {
        const u32 flash = t.p.flash(k);
        if (flash == 0) continue;
        muzzle_mesh_show(ctx, t, flash);
        // Drops the shrunken matrix left from the previous launch; `flash_turn` then gives each
        // flash its own plane.
        gte_matrix(ctx, mesh_instance(ctx, flash).instance_matrix()).set_rotation_identity();
    }
    flash_turn(ctx, t);
    play(ctx, t.o, flash_sound);
}

// The blast ring where the projectile struck; a mesh placed by the shared
// identity is left alone.
void blast_place(guest_context& ctx, const turret_state& t, const s32 (&at)[3], u32 kind) {
    if (const u32 blast = t.p.blast(); blast == 0) {
        log_printf("armed turret: no blast mesh; no blast ring\n");
    } else if (const u32 placing = own_placement(ctx, blast, "blast")) {
        for (u32 i = 0; i < 3; ++i) gte_matrix(ctx, placing).set_t(i, at[i]);
        const mesh_instance m(ctx, blast);
        mesh_set_hidden(ctx, blast, false);
        // The ring starts from nothing: with scale 0 and all nine elements cleared, `blast_ring`
        // needs to write only the diagonal as it grows.
        m.set_scale(0);
        const gte_matrix own(ctx, m.instance_matrix());
        for (u32 i = 0; i < 9; ++i) own.set_m(i, 0);
    }
    // Kept until the ring reaches the player, when `blast_ring` sends it as the flags of the hit.
    // Rumble and camera shake follow even without a blast mesh.
    t.p.set_blast_kind(kind);
    call<rumble_start>(ctx, blast_rumble, 0u);
    call<camera_shake_start>(ctx, 1u, blast_shake, blast_shake_frames);
}

// The projectile ends on what it struck: an explosion at the hit point.
void projectile_struck(guest_context& ctx, const turret_state& t, const collision_result& hit) {
    call<particle_group_destroy>(ctx, particle_group(ctx, t.p.projectile()));
    // The cleared slot and cycle bit end the flight at once, so a new launch can start while the
    // blast ring of this one is still growing.
    t.p.set_projectile(0);
    t.actor.set_bits(t.actor.bits() & ~bits::projectile_cycle);
    const long_vector point = t.frame.point();
    for (u32 i = 0; i < 3; ++i) point.set_v(i, hit.point(i));
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, t.l.image.address(t.l.explosion)), point.at);
}

// One frame of flight: 200 units along the group's own z, traced against
// objects, then the world.
void projectile_flight(guest_context& ctx, const turret_state& t) {
    // The caller has checked that a projectile exists. Its placement holds where and in which
    // direction it was launched, and the local matrix's z how far it has flown.
    const particle_group g(ctx, t.p.projectile());
    const gte_matrix placing(ctx, g.placement()), own(ctx, g.local_matrix());
    const short_vector start = t.frame.start(), end = t.frame.end();
    const collision_result hit = t.frame.hit();
    // Carries the local position through the placement into the world. Called before and after the
    // step, it gives both ends of this frame's path: z 400 to 600 now, 600 to 800 next frame, so
    // the traced stretches join without a gap.
    const auto ahead = [&](const short_vector& out) {
        const gte_point_result r =
            gte_rotate_translate(ctx, placing, (s16)own.t(0), (s16)own.t(1), (s16)own.t(2), true);
        for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)r.v[i]);
    };
    ahead(start);
    own.set_t(2, own.t(2) + flight_step);
    ahead(end);
    carrier_trace_mark(ctx, t, true);
    const u32 struck = call<ray_cast_objects>(ctx, start.at, end.at, trace_mask, 0u, 0u, t.o.at, hit.at) != 0
                           ? hit.object()
                           : 0;
    // An object hit settles the flight without asking the world. The explosion goes to the hit
    // point, but the ring is centred on the object's own position.
    if (struck != 0) {
        projectile_struck(ctx, t, hit);
        const game_object target(ctx, struck);
        blast_place(ctx, t, {target.position(0), target.position(1), target.position(2)}, object_blast);
    } else if (call<world_query>(ctx, start, end, 0u, world_exclude, 0u, 0u, hit) != 0) {
        projectile_struck(ctx, t, hit);
        // Only a surface whose normal y lies below `floor_normal_y` gets a ring; other surfaces
        // get the explosion alone.
        if (hit.normal(1) < floor_normal_y) blast_place(ctx, t, {hit.point(0), hit.point(1), hit.point(2)}, floor_blast);
    }
    carrier_trace_mark(ctx, t, false);
}

// One frame of the launch cycle. The flashes shrink while `c` is below `flash_frames`, the
// projectile is made when it equals that, and it then flies until it strikes something or `c`
// reaches `flight_last`.
void projectile_step(guest_context& ctx, const turret_state& t) {
    const hud_armed_unit_turret_block& p = t.p;
    const s32 c = p.projectile_frame();
    if (c < flash_frames) {
        flash_turn(ctx, t);
        for (u32 k = 0; k < 3; ++k) shrink(ctx, p.flash(k), flash_shrink);
    } else if (c == flash_frames) {
        const u32 g = call<particle_group_create>(
            ctx, particle_template(ctx, t.l.image.address(t.l.projectile_template)), t.muzzle.at, 0u);
        p.set_projectile(g);
        if (g == 0) {
            log_printf("armed turret: no projectile; the launcher fires nothing\n");
        } else {
            // The group is made on the gun's matrix, whose origin is the bone, so its placement is
            // moved to the launch point.
            const gte_point_result at =
                gte_rotate_translate(ctx, t.muzzle, t.launch[0], t.launch[1], t.launch[2], false);
            const gte_matrix m(ctx, particle_group(ctx, g).placement());
            for (u32 i = 0; i < 3; ++i) m.set_t(i, at.v[i]);
        }
        for (u32 k = 0; k < 3; ++k) mesh_set_hidden(ctx, p.flash(k), true);
        play(ctx, t.o, launch_sound);
    } else if (c < flight_last) {
        if (p.projectile() != 0) projectile_flight(ctx, t);
    } else {
        // Out of time: the group is stopped instead of destroyed, and there is no explosion or
        // ring.
        if (p.projectile() != 0) call<particle_group_stop>(ctx, particle_group(ctx, p.projectile()));
        p.set_projectile(0);
        t.actor.set_bits(t.actor.bits() & ~bits::projectile_cycle);
    }
    p.set_projectile_frame(c + 1);
}

// The ring grows every frame while it shows and hurts the player inside it.
void blast_ring(guest_context& ctx, const turret_state& t) {
    // Works from the mesh alone and not from the cycle bit, so the ring keeps growing after the
    // launch cycle has ended.
    const u32 blast = t.p.blast();
    if (!mesh_shown(ctx, blast)) return;
    const mesh_instance m(ctx, blast);
    m.set_scale((s16)(m.scale() + blast_growth));
    const gte_matrix own(ctx, m.instance_matrix());
    for (u32 i = 0; i < 3; ++i) own.set_rc(i, i, m.scale());
    // On the frame that reaches full scale the ring disappears and no longer hurts.
    if (m.scale() >= full_scale) {
        mesh_set_hidden(ctx, blast, true);
        return;
    }
    if (player_object(ctx) == 0) return;
    const game_object player(ctx, player_object(ctx));
    const gte_matrix placing(ctx, m.placement());
    // The player must be strictly less than `blast_height` above or below the ring's centre.
    const s32 dy = placing.t(1) - player.position_y();
    if (dy <= -blast_height || dy >= blast_height) return;
    const s32 dx = placing.t(0) - player.position_x(), dz = placing.t(2) - player.position_z();
    // The radius follows the mesh's scale: at scale 2048 it is four times `blast_radius_scale`.
    // The whole disc counts, not just its rim, and each frame spent inside posts another hit.
    const s32 radius = guest_sra(m.scale() * blast_radius_scale, 9);
    // Comparing squares saves a square root; a player exactly on the radius is not hit.
    if ((s32)((u32)dx * (u32)dx + (u32)dz * (u32)dz) >= radius * radius) return;
    const damage_message d = hit_damage_message(ctx);
    d.set_flags(t.p.blast_kind());
    for (u32 i = 0; i < 3; ++i) d.set_origin(i, (s16)placing.t(i));
    // One 32-bit read takes the x and y halfwords of the player's centre together; z follows by
    // itself.
    d.set_impact_xy(guest_read32(ctx, player.centre_address(0)));
    d.set_impact_z((u16)player.centre(2));
    d.set_info(blast_info);
    d.set_damage(blast_damage);
    d.set_damage_class(0);
    d.set_knock_back(blast_knock_back);
    d.set_knock_back_strength(blast_knock_back_strength);
    call<object_post_hit>(ctx, 0u, player, d);  // no source object
}

struct cycle_row {
    u8 variant;
    u32 bit;
    // May be null, as for the burst gun, which has nothing to show before its first shot; `step`
    // has to be set.
    void (*start)(guest_context&, const turret_state&);
    void (*step)(guest_context&, const turret_state&);
};
// Indexed directly by variant, so the rows must stand in the order of the variant numbers 0, 1 and
// 2.
constexpr cycle_row cycles[] = {
    {beam_variant, bits::beam_cycle, beam_start, beam_step},
    {burst_variant, bits::burst_cycle, nullptr, burst_step},
    {projectile_variant, bits::projectile_cycle, projectile_start, projectile_step},
};

}  // namespace

// One update of the current turret: it gathers the shared state, aims, perhaps starts a cycle, and
// runs one step of a cycle that is active. The check on the variant also keeps the index into
// `cycles` in range.
void hud_armed_unit_turret_update(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 200);
    const game_object o = current(ctx);
    const u8 variant = entity_record(ctx, o.entity()).variant();
    if (variant > projectile_variant) return;  // never spawned: no muzzle
    const skeleton_record s = skeleton_of(ctx, o);
    guest_frame_of<update_frame> frame(ctx);
    // Holds a reference to the frame's slots, so `frame` has to outlive it; the two empty points
    // are filled in just below.
    turret_state t{l, o, hud_armed_unit_turret_block(ctx, o.private_block()), actor_of(ctx, o),
                   skeleton_bone(s, gun_bone).world(), {}, {}, frame.slots};
    const short_vector muzzle(ctx, s.model_header() + (variant == burst_variant ? burst_muzzle_point : gun_muzzle_point));
    t.q[0] = (s16)(muzzle.x() - muzzle_offset), t.q[1] = (s16)(muzzle.y() - muzzle_offset), t.q[2] = muzzle.z();
    // The projectile starts farther along the gun's z axis than the flashes, by `launch_ahead`.
    t.launch[0] = t.q[0], t.launch[1] = t.q[1], t.launch[2] = (s16)(muzzle.z() + launch_ahead);
    // Runs on every update, during a cycle as well. It changes only the angles, and the matrices
    // follow at the next pose, so this update's shot still uses the direction of the last one.
    aim(ctx, t, s);

    const cycle_row& c = cycles[variant];
    // No random number is drawn while a cycle runs or while the burst gun is pitched to its limit
    // or beyond. The pitch only bars a new burst; one already running goes on.
    if ((t.actor.bits() & c.bit) == 0 && !(variant == burst_variant && t.p.pitch() >= burst_pitch_limit)) {
        if ((s32)game_random_next(ctx) < t.actor.firing_chance()) {
            t.actor.set_bits(t.actor.bits() | c.bit);
            const u32 counter = variant == beam_variant    ? t.p.beam_frame_address()
                                : variant == burst_variant ? t.p.burst_frame_address()
                                                           : t.p.projectile_frame_address();
            // Each variant counts in its own word, which starts again at 0 for every shot.
            guest_write32(ctx, counter, 0);
            if (c.start) c.start(ctx, t);
        }
    }
    // Tests the bit again because it may have been set just above, so frame 0 of a cycle runs in
    // the update that starts it.
    if (t.actor.bits() & c.bit) c.step(ctx, t);
    if (variant == projectile_variant) blast_ring(ctx, t);
}

GUEST_OVERLAY_FUNCTION(tovak1, hud_armed_unit_in_tovak1.turret_update, hud_armed_unit_turret_update_tovak1, () -> void) {
    hud_armed_unit_turret_update(ctx, hud_armed_unit_in_tovak1);
}
