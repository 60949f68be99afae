// The blade's particle emitters: trail sparks, the charge glow and orb, and
// the hit streak. Every division by template data goes through the guest's
// own division; a life of 0 counts as one frame and a streak of one particle
// sits at the line's end.
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/records/blade_block.h"
#include "game/records/blade_model_data.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "game/records/spin_particle.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// Runs the blade's spin-particle groups, each reading its limits from an emitter template and its
// live count from the group's state. Sparks and glow first age what is alive, then add a burst if
// there is room, and store the new count last. The orb instead sets its particles' ages directly
// as a pulse, and the streak is laid down once per hit. Live particles fill the front of the
// element table without gaps, so new ones go in at the live count. Ages run up to 4096, and
// positions are kept in sixteenths of a unit.
constexpr u16 dead_age = 4096;

u32 seed_step(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

// Gives a whole number from -h to h. With h = 3 and a draw of 10, 10 mod 7 is 3, and 3 - 3 = 0.
// The divisor is odd, so it cannot be zero.
s32 jitter(guest_context& ctx, s16 h) {
    const s32 r = (s32)((seed_step(ctx) >> 16) & 0x7fff);
    return guest_sdiv(r, 2 * h + 1).rem - h;
}

spin_particle element(const particle_group& g, u32 i) { return table_entry<spin_particle>(*g.ctx, g.elements(), i); }

// Ages every live particle; the dead are replaced by the last live one, which
// is aged in its new place. Returns the live count left.
u32 age_particles(guest_context& ctx, const particle_group& g, u32 live) {
    u32 i = 0;
    // With three live and slot 0 dying, slot 2 is copied into slot 0, the count falls to 2 and
    // slot 0 is visited again. The moved particle had not been reached yet, so it is aged just
    // once. The order of particles is not kept.
    while (i < live) {
        const spin_particle p = element(g, i);
        p.set_age((u16)(p.age() + p.age_step()));
        if (p.age() < dead_age) {
            for (u32 a = 0; a < 3; ++a) p.set_position(a, p.position(a) + p.velocity(a));
            p.set_colour((u16)(p.colour() + p.colour_step()));
            ++i;
            continue;
        }
        // A dying last particle needs no copy; stepping past it ends the loop as the count drops.
        if (i != live - 1) call<mem_copy>(ctx, p.at, element(g, live - 1).at, (u32)spin_particle::record_size);
        else ++i;
        --live;
    }
    return live;
}

// The template's life in frames; a life of 0 is taken as one frame so that
// its particles die at the next aging instead of wrapping their ages.
s32 life_of(const blade_emitter_params& q) { return q.life() == 0 ? 1 : q.life(); }

// The smaller of the template's burst and the free slots, so a full group yields 0. Callers may
// write that many elements from the live count on.
s32 room_for_burst(const particle_group& g, u32 live, const blade_emitter_params& q) {
    const s32 room = (s32)g.capacity() - (s32)live;
    return room < (s32)q.burst() ? room : (s32)q.burst();
}

struct sparks_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, direction, 16);
    using guest_record::guest_record;
};

s32 sine_of(guest_context& ctx, s32 angle) { return (s16)(sine_cosine_table(ctx, (u32)angle & 0xfff) & 0xffff); }

// The blade object when it is the player's first child, else 0.
u32 held_blade(guest_context& ctx) {
    if (player_object(ctx) == 0) return 0;
    const u32 x = game_object(ctx, player_object(ctx)).child_link();
    if (x == 0 || entity_record(ctx, game_object(ctx, x).entity()).type() != blade_entity_type) return 0;
    return x;
}

}  // namespace

// Throws sparks off the trail in batches of five. Each batch picks a random point between two
// neighbouring trail rows and strings its particles along the line joining them.
GUEST_FUNCTION(0x80071378, blade_sparks_update, (particle_group g) -> void) {
    charge(ctx, 300);
    const blade_block b(ctx, g.owner());
    const blade_emitter_params q(ctx, g.params());
    const spin_state data(ctx, g.state());
    const u32 flags = g.flags();
    u32 live = age_particles(ctx, g, data.live());
    const s32 n = room_for_burst(g, live, q);
    if (n == 0 || (flags & blade_no_spawn) || b.mode_frames() < 2 || b.trail_mesh() == 0) {
        // The count must be stored even when nothing is added, or particles removed by the aging
        // would come back.
        data.set_live((u16)live);
        return;
    }
    const u32 v = mesh_instance(ctx, b.trail_mesh()).vertices();
    guest_frame_of<sparks_frame> frame(ctx);
    const long_vector d = frame->direction();
    const s32 life = life_of(q);
    // Only whole batches are made: room for 13 gives two batches, ten particles, which keeps the
    // writes inside the capacity.
    for (s32 batch = 0; batch < n / 5; ++batch) {
        // With three points to a row, the first batch spans points A and B of rows 2 and 1, and
        // later ones span B and C of rows 1 and 0. Both rows are sampled at the same fraction t.
        const u32 s1[2] = {batch == 0 ? 6u : 4u, batch == 0 ? 7u : 5u};
        const u32 s2[2] = {batch == 0 ? 3u : 1u, batch == 0 ? 4u : 2u};
        const s32 t = (s32)((seed_step(ctx) >> 16) & 0xfff);
        s16 p1[3], p2[3];
        for (u32 a = 0; a < 3; ++a) {
            const s32 a1 = table_entry<mesh_vertex>(ctx, v, s1[0]).v(a), e1 = table_entry<mesh_vertex>(ctx, v, s1[1]).v(a);
            const s32 a2 = table_entry<mesh_vertex>(ctx, v, s2[0]).v(a), e2 = table_entry<mesh_vertex>(ctx, v, s2[1]).v(a);
            p1[a] = (s16)(a1 + (((e1 - a1) * t) >> 12));
            p2[a] = (s16)(a2 + (((e2 - a2) * t) >> 12));
        }
        // At most 511 of 4096, so the batch starts within the first eighth of the way from p1 to
        // p2.
        const s32 s = (s32)((seed_step(ctx) >> 16) & 0x1ff);
        s32 base[3];
        for (u32 a = 0; a < 3; ++a) {
            const s32 delta = p2[a] - p1[a];
            d.set_v(a, delta);
            base[a] = p1[a] + ((delta * s) >> 12);
        }
        call<vector_normalize>(ctx, d, d);
        s32 velocity[3], step[3];
        for (u32 a = 0; a < 3; ++a) {
            // Taking the normalized vector as 4096 long, this is a speed of 128 sixteenths, or 8
            // units a frame, against the direction in which the batch is laid out.
            velocity[a] = (d.v(a) * -128) >> 12;
            step[a] = (d.v(a) * (s32)q.speed()) >> 12;
        }
        for (s32 i = 4; i >= 0; --i) {
            const spin_particle p = element(g, live);
            for (u32 a = 0; a < 3; ++a) {
                p.set_position(a, base[a] * 16 + jitter(ctx, q.jitter(a)));
                p.set_velocity(a, velocity[a]);
            }
            // Ages start at 0, 256, 512, 768 and 1024, and each step covers what is left to 4096.
            // With a life of 16 the first steps by 256 and the last by 192, so the batch dies
            // together.
            const u16 age = (u16)(1024 - 256 * i);
            p.set_age(age);
            p.set_age_step((u16)guest_udiv((u32)(4096 - age), (u32)life).quot);
            p.set_colour((u16)(128 * i));
            p.set_colour_step((s16)guest_sdiv(data.last_colour() - data.first_colour(), life).quot);
            ++live;
            for (u32 a = 0; a < 3; ++a) base[a] += step[a];
        }
    }
    data.set_live((u16)live);
}

// Lays a burst along the line from the group's origin through one random point, starting at that
// point and going outward, while its particles move back inward. Spawning stops once the charge
// count reaches 38, but aging goes on.
GUEST_FUNCTION(0x800719a0, blade_glow_update, (particle_group g) -> void) {
    charge(ctx, 200);
    const blade_block b(ctx, g.owner());
    const blade_emitter_params q(ctx, g.params());
    const spin_state data(ctx, g.state());
    const u32 flags = g.flags();
    u32 live = age_particles(ctx, g, data.live());
    const s32 n = room_for_burst(g, live, q);
    if (n <= 0 || (flags & blade_no_spawn) || b.charge_count() >= glow_last_charge) {
        data.set_live((u16)live);
        return;
    }
    s16 c[3];
    for (u32 a = 0; a < 3; ++a) c[a] = (s16)jitter(ctx, q.jitter(a));
    c[2] = (s16)(c[2] + 16 * glow_height(ctx));
    guest_frame_of<sparks_frame> frame(ctx);
    const long_vector u = frame->direction();
    for (u32 a = 0; a < 3; ++a) u.set_v(a, c[a]);
    call<vector_normalize>(ctx, u, u);
    s32 step[3], velocity[3];
    // Picks 16 to 23, which the shift by 8 turns into that many units a frame for a normalized
    // vector of 4096.
    const s32 k = (s32)(((seed_step(ctx) >> 16) & 0x7fff) & 7) + 16;
    for (u32 a = 0; a < 3; ++a) {
        step[a] = (u.v(a) * (s32)q.speed()) >> 8;
        velocity[a] = (-(k * u.v(a))) >> 8;
    }
    const u16 age_step = (u16)guest_udiv(4096u, (u32)life_of(q)).quot;
    const u32 first = live;
    live += (u32)n;
    for (s32 i = n - 1, slot = (s32)first; i >= 0; --i, ++slot) {
        const spin_particle p = element(g, (u32)slot);
        for (u32 a = 0; a < 3; ++a) {
            p.set_position(a, c[a]);
            p.set_velocity(a, velocity[a]);
            c[a] = (s16)(c[a] + step[a]);
        }
        p.set_age(0);
        p.set_age_step(age_step);
        // Falls by 512 a particle down to 0 at the outermost one; a burst of four gets 1536, 1024,
        // 512 and 0.
        p.set_colour((u16)(512 * i));
        p.set_colour_step(0);
    }
    data.set_live((u16)live);
}

// Keeps the orb pulsing and adds one particle at a time as the charge grows. It removes none
// itself; the dart code empties the group when the flight ends.
GUEST_FUNCTION(0x80071e0c, blade_orb_update, (particle_group g) -> void) {
    charge(ctx, 100);
    const blade_block b(ctx, g.owner());
    const u32 x = held_blade(ctx);
    if (x == 0 || b.charge_count() < orb_first_charge) return;
    // An eight-frame pulse. Taking the sine's peak as 4096, it swings between 8192 / 4 = 2048 and
    // 16384 / 4 = 4096. The upper end equals the dead age, which does no harm to the count because
    // this group is not passed through the aging routine here.
    const s32 a = guest_sdiv(sine_of(ctx, (s32)((game_frame_counter(ctx) & 7) * 512)) + 12288, 4).quot;
    const spin_state data(ctx, g.state());
    u32 live = data.live();
    for (u32 i = 0; i < live; ++i) element(g, i).set_age((u16)a);
    // Lets a particle be added at charge counts 11, 15, 19 and so on. The count in the state has
    // not changed yet, so returning here loses nothing.
    if (((b.charge_count() + 1) & 3) != 0) return;
    if (live != g.capacity() && !(g.flags() & blade_no_spawn)) {
        const blade_emitter_params q(ctx, g.params());
        const game_object o(ctx, x);
        const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
        const blade_model_data m(ctx, s.model_header());
        const spin_particle p = element(g, live);
        for (u32 i = 0; i < 3; ++i) {
            p.set_position(i, jitter(ctx, q.jitter(i)) + 16 * m.middle(i));
            p.set_velocity(i, 0);
        }
        p.set_age((u16)a);
        p.set_age_step(0);
        p.set_colour(384);
        p.set_colour_step(0);
        ++live;
    }
    data.set_live((u16)live);
}

// Lays one line of particles through the hit point, parallel to the edge from base to tip. The
// three points are addresses of short vectors, and the hit test calls this only when the group is
// idle.
GUEST_FUNCTION(0x800720ac, blade_hit_streak, (particle_group g, u32 base, u32 tip, u32 hit) -> void) {
    charge(ctx, 200);
    const blade_emitter_params q(ctx, g.params());
    const spin_state data(ctx, g.state());
    const u32 live = data.live();
    // One burst of m, never past the group's room.
    const s32 room = (s32)g.capacity() - (s32)live;
    // A full group gives m = 0: the division by m below then has an unused result, because the
    // filling loop does not run.
    const s32 m = (s32)q.burst() < room ? (s32)q.burst() : (room > 0 ? room : 0);
    data.set_live((u16)(live + (u32)m));
    const short_vector a(ctx, base), c(ctx, tip), h(ctx, hit);
    guest_frame_of<sparks_frame> frame(ctx);
    const long_vector u = frame->direction();
    for (u32 i = 0; i < 3; ++i) u.set_v(i, c.v(i) - a.v(i));
    call<vector_normalize>(ctx, u, u);
    s32 start[3], step[3];
    for (u32 i = 0; i < 3; ++i) {
        const s32 t = u.v(i) * (s32)q.speed();
        // t >> 8 is the line's full length in sixteenths, so t >> 9 steps back half of it and
        // centres the line on the hit. With speed 64 along an axis the line is 1024 long and
        // starts 512 before the hit.
        start[i] = h.v(i) * 16 - (t >> 9);
        step[i] = guest_sdiv(t >> 8, m).quot;
    }
    for (s32 i = m - 1, slot = (s32)live; i >= 0; --i, ++slot) {
        const spin_particle p = element(g, (u32)slot);
        for (u32 k = 0; k < 3; ++k) {
            p.set_position(k, start[k]);
            start[k] += step[k];
            p.set_velocity(k, 0);
        }
        // Half a sine wave over the line: the ends start at age 2048 and the middle near 0. The
        // age steps below differ to match, so the whole streak ends at about the same time.
        const u16 age = (u16)(2048 - (sine_of(ctx, guest_sdiv(i * 2048, m > 1 ? m - 1 : 1).quot) >> 1));
        p.set_age(age);
        p.set_age_step((u16)guest_udiv((u32)(4096 - age), (u32)life_of(q)).quot);
        p.set_colour_step(0);
        p.set_colour((u16)(q.streak_value() * 128));
    }
    // The burst is complete, so spawning is turned off; once the live count is 0, the visibility
    // pass can hide the group and make it idle for the next hit.
    g.set_flags(g.flags() | blade_no_spawn);
}

// Marks the particles dead without touching the live count. They go at the next aging pass, so the
// group's update has to run once more.
GUEST_FUNCTION(0x80072f3c, particle_group_expire_all, (particle_group g) -> void) {
    charge(ctx, 20);
    const s32 live = (s16)spin_state(ctx, g.state()).live();
    for (s32 i = 0; i < live; ++i) element(g, (u32)i).set_age(dead_age);
}

// Clears the glow of the blade the player holds. The flag is needed as well as the expiry, since
// the next update would otherwise remove the old particles and spawn new ones straight away.
GUEST_FUNCTION(0x80072ec8, blade_glow_stop, () -> void) {
    charge(ctx, 20);
    const u32 x = held_blade(ctx);
    if (x == 0) return;
    const u32 glow = blade_block(ctx, game_object(ctx, x).private_block()).glow();
    if (glow == 0) {
        log_printf("blade_glow_stop: the blade has no glow group\n");
        return;
    }
    const particle_group g(ctx, glow);
    call<particle_group_expire_all>(ctx, g);
    g.set_flags(g.flags() | blade_no_spawn);
}
