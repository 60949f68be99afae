// One frame of a chain's movement: the gust choice, the spring, gravity,
// weight, gust and drift forces on every free point, the damped velocity and
// the new positions in a work array, then the commit with the optional test
// against the level geometry (a hit bounces the point back and may put it at
// rest).
#include "game/kernel/heap.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/segmented_body/segmented_body.h"
#include "game/records/collision_result.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace segmented_body;
namespace bits = segment_chain_bits;

namespace {

// Moves one chain by a frame in two passes over points 0 to n. The first reads the old positions
// and writes the new ones to a heap work array, so that no point's forces see a neighbour already
// moved; velocities change in place. The second takes each new position through the optional
// collision test and stores it in the chain. A gust acts only in the frame that chooses it, and
// the chain's gust timer counts down to the next.
struct step_frame : guest_record {
    static constexpr u32 record_size = 16 + collision_result::record_size;
    GUEST_SUBRECORD(collision_result, hit, 16);
    using guest_record::guest_record;
};

struct gust {
    s32 point = -1;  // none
    s16 v[3] = {0, 0, 0};
};

// The draws are part of the behaviour: their number and order fix what every
// later user of the seed gets.
gust gust_choose(guest_context& ctx, const segment_chain& c, s32 n) {
    gust g;
    const u16 flags = c.flags();
    if (flags & bits::gusts)
        g.point = guest_sdiv((s32)game_random_next(ctx), n + 2).rem;
    else if ((flags & (bits::first_held | bits::last_held)) == bits::last_held)
        g.point = -1;
    else if (flags & bits::first_held)
        g.point = n + 1;
    else
        g.point = (game_random_next(ctx) & 1) ? 0 : n + 1;
    const s32 ranges[3] = {gust_x_range, gust_y_range, gust_z_range};
    for (u32 k = 0; k < 3; ++k) g.v[k] = (s16)((s32)game_random_next(ctx) % ranges[k]);
    // A second loop, so that all three sizes are drawn before the first sign; joining the loops
    // would change the order of the draws.
    for (u32 k = 0; k < 3; ++k)
        if (game_random_next(ctx) & 1) g.v[k] = (s16)-g.v[k];
    // Gives 7 to 13 frames. Strong gusts halve that to 3 to 6 and push eight times as hard.
    const u16 t = (u16)(gust_timer_base + (s32)game_random_next(ctx) % gust_timer_range);
    if (flags & bits::strong_gusts) {
        c.set_gust_timer((u16)(t >> 1));
        for (u32 k = 0; k < 3; ++k) g.v[k] = (s16)(g.v[k] * 8);
    } else {
        c.set_gust_timer(t);
    }
    return g;
}

// The pull for each unit of the link's vector: k 64, stretch 8 and length 40 give 12, which the
// caller multiplies by the link's components. The length must not be 0.
s32 spring(u32 k, s32 stretch, s32 length) { return guest_sdiv((s32)(k * (u32)stretch), length).quot; }

}  // namespace

void segment_chain_step(guest_context& ctx, const segmented_body_layout& l, const segment_chain& c) {
    charge(ctx, 40);
    const s32 n = c.segments();
    // Taken before anything changes, so a failed allocation leaves positions, velocities and the
    // gust timer untouched.
    const u32 work = call<heap_alloc>(ctx, (u32)(n + 1) * segment_point::record_size, l.image.address(l.tag_work));
    if (work == 0) {
        log_printf("segmented body: no memory for the step of chain %08x; it stays as it is this frame\n", c.at);
        return;
    }
    const auto next_position = [&](s32 i) { return segment_point(ctx, work + segment_point::record_size * (u32)i); };
    const u16 flags = c.flags();
    gust g;
    if ((flags & (bits::gusts | bits::strong_gusts)) != 0 && c.gust_timer() == 0) g = gust_choose(ctx, c, n);

    const u32 k = segment_chain_entry(ctx, c.entry()).stiffness();
    const short_vector drift = random_drift(ctx);
    // Point 0 has no link behind it: stretch 0 cancels that pull and length 1 keeps the division
    // valid.
    s32 stretch_prev = 0, length_prev = 1, w = 0;
    s32 behind[3] = {0, 0, 0}, ahead[3] = {0, 0, 0};
    u32 weight = c.weights();
    for (s32 i = 0; i <= n; ++i) {
        charge(ctx, 60);
        const segment_point p = c.point((u32)i);
        const segment_point to = next_position(i);
        s32 stretch_next = 0, length_next = 1;
        bool carry = true;
        if (i == n) {
            if (flags & bits::last_held) {
                for (u32 m = 0; m < 3; ++m) to.set_v(m, p.v(m));
                carry = false;
            }
        } else if ((flags & bits::cut) == 0 || i != c.cut_index()) {
            const segment_point q = c.point((u32)i + 1);
            u32 sum = 0;
            for (u32 m = 0; m < 3; ++m) {
                ahead[m] = (s32)q.v(m) - (s32)p.v(m);
                sum += (u32)(ahead[m] * ahead[m]);
            }
            length_next = (s32)call<fixed_sqrt>(ctx, (s32)sum);
            stretch_next = length_next - c.rest_length();
            // Points that coincide give the link no direction, so it pulls nothing.
            if (length_next == 0) stretch_next = 0, length_next = 1;
        }
        if (carry) {
            // A point at rest gets no new position, and the second pass skips it by the same flag,
            // so its unwritten slot is not read. Its link is still carried on to the next point.
            if ((p.flags() & segment_point::at_rest) == 0) {
                if (i == 0 && (flags & bits::first_held)) {
                    for (u32 m = 0; m < 3; ++m) to.set_v(m, p.v(m));
                } else {
                    const s32 pull_prev = spring(k, stretch_prev, length_prev);
                    const s32 pull_next = spring(k, stretch_next, length_next);
                    if (weight != 0) w = (s16)guest_read16(ctx, weight);
                    s32 f[3];
                    for (u32 m = 0; m < 3; ++m) f[m] = pull_prev * (behind[m] * 8) + pull_next * (ahead[m] * 8);
                    f[1] += w * 8 + gravity;
                    if (i == g.point)
                        for (u32 m = 0; m < 3; ++m) f[m] += g.v[m] * 8;
                    if (flags & bits::drifts) {
                        f[0] += drift.x() * 4;
                        f[2] += drift.z() * 4;
                    }
                    const segment_velocity v = c.velocity((u32)i);
                    for (u32 m = 0; m < 3; ++m) {
                        // Velocity is in eighths of a position unit. Under gravity alone a point
                        // gains 1200 >> 6 = 18 in its first frame and levels off at 273, which is
                        // 34 units a frame.
                        const s32 vm = ((v.v(m) * damping) >> 7) + (f[m] >> 6);
                        v.set_v(m, vm);
                        to.set_v(m, (s16)(p.v(m) + (vm >> 3)));
                    }
                }
            }
            stretch_prev = stretch_next;
            length_prev = length_next;
            // The next point sees the same link from its other end, so the two ends are pulled
            // equally and in opposite directions.
            for (u32 m = 0; m < 3; ++m) behind[m] = -ahead[m];
        }
        if (weight != 0) weight += 2;
    }

    const bool collides = (flags & (bits::collides | bits::collides_b)) != 0 && (flags & bits::collides) != 0;
    for (s32 i = 0; i <= n; ++i) {
        charge(ctx, 20);
        const segment_point p = c.point((u32)i);
        if (p.flags() & segment_point::at_rest) continue;
        const segment_point to = next_position(i);
        if (collides) {
            guest_frame_of<step_frame> frame(ctx);
            const collision_result hit = frame->hit();
            const short_vector from(ctx, p.at), end(ctx, to.at);
            if (call<world_query>(ctx, from, end, 0u, collision_exclude, 0u, 0u, hit) == 1) {
                // Lifts the point off the surface along the normal; a component of 4096 adds 2
                // units.
                for (u32 m = 0; m < 3; ++m) to.set_v(m, (s16)(hit.point(m) + (hit.normal(m) >> 11)));
                const segment_velocity v = c.velocity((u32)i);
                s32 speed = 0;
                for (u32 m = 0; m < 3; ++m) {
                    // Reverses and shrinks the velocity: 64 becomes -39, a move of -5, and alone
                    // gives 25, under the limit of 64, so a chain that settles rests. 128 becomes
                    // -78, a move of -10, and gives 100, so it goes on.
                    const s32 vm = -((v.v(m) * bounce) >> 6);
                    v.set_v(m, vm);
                    const s32 e = (s16)(vm >> 3);
                    speed += e * e;
                }
                if ((flags & bits::settles) && speed < settle_speed_squared)
                    p.set_flags((u16)(p.flags() | segment_point::at_rest));
            }
        }
        for (u32 m = 0; m < 3; ++m) p.set_v(m, to.v(m));
    }
    call<heap_free>(ctx, work);
    // Runs in the frame that sets the timer too, so a timer of 7 brings the next gust 7 frames
    // later.
    if (c.gust_timer() != 0) c.set_gust_timer((u16)(c.gust_timer() - 1));
}
