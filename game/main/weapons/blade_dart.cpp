// The blade's reach into the world: the per-frame hit test of the swinging
// edge and of the flying dart, the throw, the dart's flight (176 units a frame
// for at most 46 frames, fading out toward the wall its path meets) and the
// start of the lightning discharge where the dart ends. Parts that could not
// be made are 0 in their slots and passed by.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_primitive.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/object_list_node.h"
#include "game/records/puff_particle.h"
#include "game/records/scope_state.h"
#include "game/records/spin_particle.h"
#include "game/records/value_animator.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// Carries the blade's contact with walls and objects, both in the hand and in flight. A throw
// fills the dart record with a start, a heading and a path end; the flight routine then moves the
// dart's mesh along that line, and the hit test casts between the mesh's previous and present
// places. Striking an object and reaching the wall distance both lead to the discharge routine,
// which clears the flying flag and hides the dart. The wall query and the object cast are given
// the same hit record in the blade_block, so one result must be used before the next search.
constexpr u32 wall_include = 0x4000400;
constexpr u32 blade_body_kinds = 1352;
constexpr u32 broadcast_polygon = 0x2000000;  // polygon flag: a struck wall tells the objects
constexpr u32 blade_weapon = 0, dart_column = 3;
constexpr u16 burst_spent = 4096;
// Longer than a whole flight: 46 steps of 176 units come to 8096, short even of half this value. A
// dart with no wall ahead therefore neither fades nor reaches its limit.
constexpr u16 limit_none = 32767;
constexpr s16 branch_speed = 40;
constexpr u32 reaction_count = 7;
constexpr u32 shake_on = 1;
constexpr s32 shake_amplitude = 16, shake_frames = 16;
constexpr u32 throw_rumble = 4;
constexpr s32 life_trim = 4;
constexpr u32 spin_shift = 9;  // an eighth of a turn a frame

// Idle means made and hidden. A missing group counts as not idle, so callers skip the effect
// without a null test of their own; for the wall sparks that skips the wall test as well.
bool group_idle(guest_context& ctx, u32 group) {
    return group != 0 && (particle_group(ctx, group).flags() & particle_group_bits::hidden);
}

bool mesh_shown(guest_context& ctx, u32 mesh) {
    return mesh != 0 && !(mesh_instance(ctx, mesh).flags() & mesh_instance_bits::hidden);
}

void mesh_hidden(guest_context& ctx, u32 mesh, bool hidden) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags(hidden ? (m.flags() | mesh_instance_bits::hidden) : (m.flags() & ~mesh_instance_bits::hidden));
}

void group_hidden(guest_context& ctx, u32 group, bool hidden) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(hidden ? (g.flags() | particle_group_bits::hidden) : (g.flags() & ~particle_group_bits::hidden));
}

// A zero count alone drops the particles, and the flags stay as they are. If the group also has
// the no-spawn flag, the next visibility pass hides it.
void group_empty(guest_context& ctx, u32 group) {
    if (group == 0) return;
    spin_state(ctx, particle_group(ctx, group).state()).set_live(0);
}

// The group's placement translation on the blade's last hit point.
void group_to_hit(guest_context& ctx, u32 group, const blade_block& b) {
    // The placement word is an address, so this writes into the matrix it points at, and anything
    // else that uses that matrix moves with it.
    const gte_matrix m(ctx, particle_group(ctx, group).placement());
    for (u32 i = 0; i < 3; ++i) m.set_t(i, b.hit().point(i));
}

void matrix_copy(const gte_matrix& to, const gte_matrix& from) {
    for (u32 i = 0; i < 9; ++i) to.set_m(i, from.m(i));
    for (u32 i = 0; i < 3; ++i) to.set_t(i, from.t(i));
}

// Advances the game's shared seed, so each draw also changes what later users of the seed get. The
// result is bits 16 to 30, a value from 0 to 32767, because the low bits of such a congruential
// generator repeat in short cycles.
u32 seed_value(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}

void swing_hits(guest_context& ctx, const game_object& o, const blade_block& b) {
    if (b.trail_mesh() == 0) return;
    const u32 e = mesh_instance(ctx, b.trail_mesh()).vertices();
    // Trail rows hold three points each, so vertices 0 and 2 are the two outer points of the first
    // row. The line between them is what gets tested as the edge.
    const short_vector base(ctx, e), tip(ctx, e + 2 * mesh_vertex::record_size);
    // One spark burst at a time: the wall is tested only while the last one
    // is over.
    if (group_idle(ctx, b.wall_sparks()) &&
        call<world_query>(ctx, base, tip, 0u, wall_include, 0u, 0u, b.hit()) != 0) {
        // A list head that links to its own address is an empty list, so the broadcast is skipped
        // when nobody listens.
        if (broadcast_list(ctx, 0) != broadcast_list.address && (common_collision_result(ctx).flags() & broadcast_polygon))
            call<object_list_broadcast>(ctx, object_list_node(ctx, broadcast_list.address), common_collision_result.address);
        const particle_group s(ctx, b.wall_sparks());
        // Clearing the no-spawn flag starts the burst. The visibility pass at the end of the same
        // hit test then unhides the group, which keeps it busy until spawning is off again and its
        // last particle is gone.
        s.set_flags(s.flags() & ~blade_no_spawn);
        group_to_hit(ctx, s.at, b);
        call<surface_sound_play>(ctx, 0, b.hit());
    }
    // Reuses the hit record of the wall query, so the sparks and the surface sound must be placed
    // before this point.
    if (call<ray_cast_objects>(ctx, base.at, tip.at, blade_body_kinds, 0u, 0u, o.at, b.hit().at) == 0) return;
    // The second combo flag is tested first and wins if both are set. Columns 0 to 2 belong to the
    // swing; the dart uses column 3.
    const u32 column = call<status_flags_test>(ctx, status_bits::combo_2) != 0   ? 2u
                       : call<status_flags_test>(ctx, status_bits::combo_1) != 0 ? 1u
                                                                                 : 0u;
    const game_object struck(ctx, b.hit().object());
    call<weapon_hit_apply>(ctx, struck, short_vector(ctx, b.hit().at), blade_weapon, column);
    const u32 c = class_descriptor(ctx, struck.class_desc()).damage_column();
    // Bounds the index into the seven-entry reaction table. The damage has already been applied,
    // so a class outside the range only goes without a visible reaction.
    if (c >= reaction_count) return;
    const u32 reaction = blade_reaction_table(ctx, c);
    switch (reaction) {
    case blade_reaction_a:
        if (group_idle(ctx, b.reaction_a())) {
            const particle_group a(ctx, b.reaction_a());
            a.set_flags(a.flags() & ~blade_no_spawn);
            group_to_hit(ctx, a.at, b);
        }
        break;
    case blade_reaction_b:
        if (group_idle(ctx, b.streak()))
            call<blade_hit_streak>(ctx, particle_group(ctx, b.streak()), base.at, tip.at, b.hit().at);
        break;
    case blade_reaction_c:
        // Unlike the other reactions this one does not wait to be idle: a new hit moves the group
        // and scatters it again even while the last burst is showing.
        if (b.reaction_c() != 0) {
            group_to_hit(ctx, b.reaction_c(), b);
            call<particle_group_scatter>(ctx, particle_group(ctx, b.reaction_c()));
        }
        break;
    case blade_reaction_none: break;
    default:
        // Any other value would continue inside this routine's own code.
        log_printf("blade_hit_test: reaction table entry %u is %08x, no reaction\n", c, reaction);
        break;
    }
}

struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, point, 16);
    using guest_record::guest_record;
};

struct spin_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, turn, 16);
    using guest_record::guest_record;
};

// The low halfwords of a matrix's translation words.
void translation_point(const gte_matrix& m, const short_vector& out) {
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)m.t(i));
}

// Casts from the place the dart held before its latest step to where its mesh is now, so
// consecutive casts join up and a thin object cannot fall between two steps. This relies on the
// flight routine saving the previous point before it moves the mesh.
void dart_hits(guest_context& ctx, const game_object& o, const blade_block& b) {
    const blade_dart d = b.dart();
    guest_frame_of<point_frame> frame(ctx);
    const short_vector q = frame->point();
    translation_point(gte_matrix(ctx, mesh_instance(ctx, d.mesh()).instance_matrix()), q);
    if (call<ray_cast_objects>(ctx, d.previous().at, q.at, blade_body_kinds, 0u, 0u, o.at, b.hit().at) == 0) return;
    call<weapon_hit_apply>(ctx, game_object(ctx, b.hit().object()), short_vector(ctx, b.hit().at), blade_weapon,
                           dart_column);
    // Passing the struck object makes the bolt take its place and direction. The call also clears
    // the flying flag and hides the mesh, so the same dart does not strike again on the next
    // frame.
    call<blade_discharge_start>(ctx, b, d, b.hit().object());
    call<discharge_set_update>(ctx, b.discharge());
}

// Shown while it emits or still has live particles.
void group_visibility(guest_context& ctx, u32 group) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    group_hidden(ctx, group, (g.flags() & blade_no_spawn) && spin_state(ctx, g.state()).live() == 0);
}

}  // namespace

// Runs for the blade as current object. The swing takes precedence: while its mode bit is set, a
// dart in flight is not tested. Visibility is settled last, so bursts started or particles emptied
// above are taken into account in the same call.
GUEST_FUNCTION(0x80070cb0, blade_hit_test, () -> void) {
    charge(ctx, 150);
    const game_object o(ctx, current_object(ctx));
    const blade_block b(ctx, o.private_block());
    if (b.modes() & blade_mode_bits::swing)
        swing_hits(ctx, o, b);
    else if ((b.dart().flags() & blade_dart_bits::flying) && mesh_shown(ctx, b.dart_mesh()))
        dart_hits(ctx, o, b);
    for (u32 g : {b.sparks(), b.glow(), b.orb(), b.wall_sparks(), b.reaction_a(), b.streak()}) group_visibility(ctx, g);
    if (b.reaction_c() != 0) {
        const particle_group c(ctx, b.reaction_c());
        // This group keeps puff state, not spin state, so it has no use for the live count test
        // above; its burst is over when progress reaches 4096.
        group_hidden(ctx, c.at, puff_state(ctx, c.state()).progress() >= burst_spent);
    }
}

// Prepares a flight but does not move the dart. It needs the player's first child to be the blade
// and a dart mesh to exist, and returns before changing anything otherwise. Disc and orb are
// optional.
GUEST_FUNCTION(0x80072370, blade_dart_throw, () -> void) {
    charge(ctx, 200);
    if (player_object(ctx) == 0) return;
    const u32 x_at = game_object(ctx, player_object(ctx)).child_link();
    if (x_at == 0 || entity_record(ctx, game_object(ctx, x_at).entity()).type() != blade_entity_type) return;
    const game_object x(ctx, x_at);
    const blade_block p(ctx, x.private_block());
    const blade_dart r = p.dart();
    if (r.mesh() == 0) {
        log_printf("blade_dart_throw: the blade has no dart mesh\n");
        return;
    }
    const u32 disc = r.disc_mesh();
    if (disc != 0) {
        const mesh_instance k(ctx, disc);
        mesh_hidden(ctx, disc, false);
        const s32 life = mesh_descriptor(ctx, blade_disc_descriptor).duration() + 1;
        k.set_countdown(life);
        k.set_duration(life);
        k.set_fade(blade_disc_fade(ctx));
        if (k.anim_block() != 0) mesh_anim_block(ctx, k.anim_block()).set_scale(blade_disc_scale(ctx));
    }
    const u32 orb = p.orb();
    if (orb != 0) {
        group_hidden(ctx, orb, false);
        // The orb's existing particles travel with the dart, but none are added on the way. With
        // this flag set, the visibility pass can hide the group as soon as its count is zero.
        particle_group(ctx, orb).set_flags(particle_group(ctx, orb).flags() | blade_no_spawn);
    }
    // Replaces the low 12 bits with the charge scaled to 0 to 500 and keeps the top four. Half of
    // a full charge gives 250, for example.
    blade_throw_patch.set(ctx, (u16)((blade_throw_patch(ctx) & 0xf000) |
                                     (((s32)p.charge_count() * 500 / blade_charge_full) & 0xfff)));
    // Assigns the flags as a whole, which also clears the at-limit bit left by an earlier throw. A
    // distance flown of 0 is what makes the first flight call look for a wall.
    r.set_flags(blade_dart_bits::flying);
    r.set_frames(0);
    r.set_limit(limit_none);
    r.set_flown(0);
    const gte_matrix dm = r.matrix();
    // The position has to be in the matrix before the look-at below, which is given only this
    // matrix, the aim point and an up vector.
    for (u32 i = 0; i < 3; ++i) dm.set_t(i, x.position(i));
    const u32 target = call<aim_target_pick>(ctx);
    if (target == 0) {
        // Along the hero's facing, or the blade's own in the scope view.
        const game_object facing(ctx, scope_state(ctx).mode() == 0 ? hero_object(ctx) : x.at);
        for (u32 i = 0; i < 9; ++i) dm.set_m(i, facing.rotation(i));
    } else {
        const game_object a(ctx, target);
        for (u32 i = 0; i < 3; ++i) r.aim().set_v(i, a.aim_point(i));
        call<matrix_look_at>(ctx, dm, r.aim(), long_vector(ctx, blade_dart_up));
    }
    const mesh_instance d(ctx, r.mesh());
    const gte_matrix local(ctx, d.instance_matrix());
    matrix_copy(local, dm);
    // Previous and present places start out equal, so a hit test made before the first step casts
    // no stale line from the last throw.
    translation_point(dm, r.previous());
    mesh_hidden(ctx, d.at, false);
    d.set_fade(0);
    if (disc != 0 && mesh_instance(ctx, disc).placement() != 0)
        matrix_copy(gte_matrix(ctx, mesh_instance(ctx, disc).placement()), dm);
    translation_point(dm, r.start());
    // Turns a vector of the dart's range along z by the throw matrix and adds the start position.
    // The aim vector serves as scratch space for the turned result, which is possible because the
    // look-at has already used it.
    const short_vector ahead = r.path_end();
    ahead.set_x(0), ahead.set_y(0), ahead.set_z((s16)blade_dart_range);
    call<matrix_apply_short_to_long>(ctx, dm, ahead, r.aim());
    for (u32 i = 0; i < 3; ++i) ahead.set_v(i, (s16)(r.aim().v(i) + dm.t(i)));
    // Stores the address of the mesh's matrix, not a copy, so the orb follows the dart as the
    // flight rewrites that matrix in place.
    if (orb != 0) particle_group(ctx, orb).set_placement(local.at);
    held_sound_stop(ctx, p.dart_sound());
    held_sound_start(ctx, p.dart_sound(), blade_dart_sound);
    call<camera_shake_start>(ctx, shake_on, shake_amplitude, shake_frames);
    call<rumble_start>(ctx, throw_rumble, 0u);
}

// Advances the dart by one step and is meant to be called once a frame after a throw. It does not
// test the flying flag itself, so the caller has to.
GUEST_FUNCTION(0x800727d8, blade_dart_fly, () -> void) {
    charge(ctx, 200);
    const blade_block p(ctx, game_object(ctx, current_object(ctx)).private_block());
    const blade_dart r = p.dart();
    if (r.mesh() == 0) {  // nothing to fly
        r.set_flags((u16)(r.flags() & ~blade_dart_bits::flying));
        return;
    }
    const mesh_instance d(ctx, r.mesh());
    const gte_matrix dm = r.matrix();
    // The path is straight, so one query over its full length on the first flight call is enough;
    // later calls only compare distances.
    if (r.flown() == 0 && call<world_query>(ctx, r.start(), r.path_end(), 0u, wall_include, 0u, 0u, p.hit()) != 0) {
        const u32 bolt = r.discharge().bolt_mesh();
        if (bolt != 0) {
            // The bolt is placed on the wall now because the discharge at the limit is given no
            // object and leaves this matrix untouched. A dart that strikes an object first has it
            // overwritten.
            const gte_matrix bm(ctx, mesh_instance(ctx, bolt).instance_matrix());
            call<matrix_from_direction>(ctx, bm, short_vector(ctx, p.hit().normal_address()));
            for (u32 i = 0; i < 3; ++i) bm.set_t(i, p.hit().point(i));
        }
        s32 squares = 0;
        for (u32 i = 0; i < 3; ++i) {
            const s16 v = (s16)(p.hit().point(i) - (s16)dm.t(i));
            // From here on the start vector holds the offset from the throw point to the wall, no
            // longer a position. Its length becomes the flight limit.
            r.start().set_v(i, v);
            squares += v * v;
        }
        r.set_limit((u16)call<fixed_sqrt>(ctx, squares));
    }
    const u16 n = (u16)(r.frames() + 1);
    r.set_frames(n);
    // Running out of frames ends the flight quietly: the dart and its orb vanish and no discharge
    // is started.
    if (n > blade_dart_frames) {
        r.set_flags((u16)(r.flags() & ~blade_dart_bits::flying));
        mesh_hidden(ctx, d.at, true);
        group_empty(ctx, p.orb());
        return;
    }
    const u16 dist = (u16)(r.flown() + blade_dart_step);
    r.set_flown(dist);
    const s32 h = r.limit() >> 1;
    // Fading covers the second half of the way to the wall. With a limit of 1000 the half is 500;
    // the third step reaches 528 and gives 28 * 4096 / 500 = 229.
    if (dist >= h) {
        // A wall under two units away leaves no half distance to fade over.
        d.set_fade(h == 0 ? (s16)4096 : (s16)guest_sdiv((dist - h) * 4096, h).quot);
    }
    // Holding the distance at the limit keeps the mesh from passing through the wall. The flag
    // only marks the end here, so the mesh is still placed before the discharge starts.
    if (dist >= r.limit()) {
        r.set_flown(r.limit());
        r.set_flags((u16)(r.flags() | blade_dart_bits::at_limit));
    }
    const gte_matrix local(ctx, d.instance_matrix());
    // Must come before the translation is overwritten, since the hit test casts from this point.
    translation_point(local, r.previous());
    // Entries 2, 5 and 8 are the matrix's z column, with 4096 as one. Each place is computed from
    // the throw point and the total distance, so rounding does not build up from step to step.
    for (u32 i = 0; i < 3; ++i) local.set_t(i, dm.t(i) + ((dm.m(3 * i + 2) * (s32)r.flown()) >> 12));
    u32 f = game_frame_counter(ctx);
    // Primitives are coloured in fours, and each pair shares one value from 1 to 32 at
    // neighbouring places. With f at 30 the first pair gets 31, then f becomes 33 and the second
    // pair gets 2. Following the frame counter makes the colours run along the dart.
    for (u32 g = 0; g < (u32)(d.primitive_capacity() / 4); ++g) {
        const u32 first = d.primitives() + 4 * g * mesh_primitive::record_size;
        const s16 a = (s16)((f & 31) + 1);
        mesh_primitive(ctx, first).set_colour_index(1, a);
        mesh_primitive(ctx, first + mesh_primitive::record_size).set_colour_index(0, a);
        f = (f + 3) & 0xffff;
        const s16 c = (s16)((f & 31) + 1);
        mesh_primitive(ctx, first + 2 * mesh_primitive::record_size).set_colour_index(2, c);
        mesh_primitive(ctx, first + 3 * mesh_primitive::record_size).set_colour_index(1, c);
        f = (f + 3) & 0xffff;
    }
    {
        guest_frame_of<spin_frame> frame(ctx);
        call<rotation_about_z>(ctx, game_frame_counter(ctx) << spin_shift, frame->turn());
        // Starts from the unspun throw matrix each time, so the spin depends on the frame counter
        // alone and leaves the heading intact.
        call<matrix_multiply_to>(ctx, dm, frame->turn(), local);
    }
    if (r.flags() & blade_dart_bits::at_limit) call<blade_discharge_start>(ctx, p, r, 0u);
}

// Ends the flight and starts the lightning. A nonzero x_at is the struck object; 0 means the dart
// reached its wall, where the first flight call has already placed the bolt. Without a bolt mesh
// the nodes, links and sound are still set up.
GUEST_FUNCTION(0x80072b3c, blade_discharge_start, (blade_block p, blade_dart r, u32 x_at) -> void) {
    charge(ctx, 150);
    const discharge_set n = p.discharge();
    const u32 bolt = n.bolt_mesh();
    if (bolt != 0) {
        const mesh_instance b(ctx, bolt);
        mesh_hidden(ctx, bolt, false);
        // Scales the bolt's life by the charge, multiplying first to keep precision. A duration of
        // 40 at half charge gives 20 - 4 = 16; a weak charge could fall to zero or below, so at
        // least one frame is kept.
        s32 life = bolt_mesh_descriptor(ctx).duration() * (s32)p.charge_count() / blade_charge_full - life_trim;
        if (life < 1) life = 1;
        b.set_countdown(life);
        b.set_duration(life);
        b.set_primitive_capacity(0);
        b.set_fade(0);
        const gte_matrix bm(ctx, b.instance_matrix());
        if (x_at != 0) {
            const game_object x(ctx, x_at);
            if (x.ground() == 0) {
                // Oriented by the struck object's facing.
                guest_frame_of<point_frame> frame(ctx);
                const short_vector facing = frame->point();
                for (u32 i = 0; i < 3; ++i) facing.set_v(i, x.rotation(3 * i + 2));
                call<matrix_from_direction>(ctx, bm, facing);
            } else {
                // An object with a ground result gets the bolt aligned to that surface's normal
                // instead.
                call<matrix_from_direction>(ctx, bm, short_vector(ctx, collision_result(ctx, x.ground()).normal_address(0)));
            }
            for (u32 i = 0; i < 3; ++i) bm.set_t(i, x.position(i));
        }
        // The template is shared, so its lifetime must be written before each creation for the
        // glow to last as long as this bolt.
        value_animator_template(ctx, blade_discharge_glow).set_lifetime((u16)b.countdown());
        call<value_animator_create>(ctx, value_animator_template(ctx, blade_discharge_glow), bm.t_address());
    }
    n.set_node_count(0);
    n.set_link_count(0);
    // The centre node must be added first after the counts are cleared, because the countdown
    // write and the links below take it to be entry 0.
    call<discharge_node_add>(ctx, n, 0u, (s16)0, (s16)0);
    if (n.nodes() != 0) discharge_node(ctx, n.nodes()).set_countdown(0);
    const s32 start = (s32)(seed_value(ctx) % 4095);
    for (s32 i = 0; i < 3; ++i) {
        // Three branches leave the centre a third of a turn apart, at 0, 1365 and 2730 past a
        // random start, with 4096 as a full turn.
        const u32 k = call<discharge_node_add>(ctx, n, 0u, (s16)(start + 4096 * i / 3), branch_speed);
        call<discharge_link_add>(ctx, n, (u16)0, (u16)k);
    }
    r.set_flags((u16)(r.flags() & ~blade_dart_bits::flying));
    mesh_hidden(ctx, r.mesh(), true);
    group_empty(ctx, p.orb());
    held_sound_stop(ctx, p.dart_sound());
    call<sound_play>(ctx, blade_discharge_sound, 0u,
                     bolt == 0 ? 0u : gte_matrix(ctx, mesh_instance(ctx, bolt).instance_matrix()).t_address(), 0u, 0);
}
