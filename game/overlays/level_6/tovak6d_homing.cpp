// Level 6d's homing projectiles: four objects the hovering machine brings in
// once and launches again and again. Parked, a projectile is hidden far below
// the level; launched, it flies from one of the machine's two launch points,
// steers toward where the player is going, trails five tumbling strands and
// ends on the first object or wall it meets, when it is shot down, or when
// the machine dies.
#include <algorithm>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_6/tovak6d_machine.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/motion_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

constexpr s8 parked = -2, flying = 0;  // life states
// flight_end puts a projectile at this y with x and z at 0, so the next launch has to write all
// three coordinates again.
constexpr s16 parked_y = -15000;
constexpr s16 head_fade = 2048;
constexpr u16 body_flags = 64;
constexpr u32 shape_kind = 1, shape_radius_squared = 10000;
constexpr s16 shape_type = 2;
constexpr u32 drawn_pending = 0x400;  // object flags A: created and not drawn yet
constexpr u32 motion_moving = 0x1;
constexpr s32 player_lag = 128;
// Steering.
constexpr u32 slow_speed = 17, near_miss = 20;
// Velocities carry 12 fraction bits and a normalised component is 4096 at full length. Shifted
// down by 6 it becomes 64, so one update adds 64 * 284 = 18176, about 4.4 units, sideways or 64 *
// 184 = 11776, about 2.9 units, in height.
constexpr s32 steer_side = 284, steer_up = 184;
constexpr s32 climb = 11832;
constexpr s32 top_speed = 546133, speed_decay = 9102;
// Hits.
constexpr u32 ray_flags = 328, wall_exclude = 0x4000400;
constexpr u16 hit_info = 6, hit_damage = 0x6078;
// Tumble.
constexpr s16 rate_limit = 455;
// The trail mesh is handled as five strands of three vertices. Strand 0 starts at the projectile
// itself and the other four start at the fin points around it.
constexpr u32 trail_points = 5, fin_count = 4, fin_shift = 5;
constexpr u32 tumble_matrix = 0x1f800034;  // scratchpad
// Impacts.
constexpr s16 wall_scale = 512, object_scale = 96;
constexpr s32 wall_life = 7, object_life = 10;
constexpr s16 impact_depth = (s16)0xff00;
// A random number modulo 65, less 32, gives an offset from -32 to 32.
constexpr s32 impact_spread = 65, impact_half = 32;

u32 at(u32 offset) { return tovak6d_image.address(offset); }

game_object projectile_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
homing_projectile_block block_of(guest_context& ctx, const game_object& o) {
    return homing_projectile_block(ctx, o.private_block());
}

void hide(guest_context& ctx, u32 instance, bool hidden) {
    // Zero stands for a mesh that could not be made, so callers may pass the stored handle without
    // testing it.
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}

// The sum arrives as 32 bits and is limited before it is cut to 16, so a large step cannot wrap to
// the opposite sign.
s16 clamp_rate(s32 r) { return (s16)(r < -rate_limit ? -rate_limit : (r > rate_limit ? rate_limit : r)); }

// Squares summed as words, as the game does; the root takes the word.
u32 length(guest_context& ctx, s32 x, s32 y, s32 z) {
    // The products are unsigned because a difference of two 16-bit coordinates can reach 65535,
    // and squaring that as a signed word would be undefined in C++.
    const u32 sum = (u32)x * (u32)x + (u32)y * (u32)y + (u32)z * (u32)z;
    return call<fixed_sqrt>(ctx, (s32)sum);
}

// These vectors live in guest memory because the called functions take guest addresses. Values
// that only this code reads, such as the arrays in the update, stay ordinary locals.
struct flight_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size + 3 * long_vector::record_size;
    GUEST_SUBRECORD(short_vector, from, 16);    // O
    GUEST_SUBRECORD(short_vector, normal, 24);  // the wall's
    GUEST_SUBRECORD(long_vector, work, 32);     // normalised vectors
    GUEST_SUBRECORD(long_vector, turned, 44);
    GUEST_SUBRECORD(short_vector, fin, 56);
    using guest_record::guest_record;
};
static_assert(flight_frame::record_size >= 64);

void launch(guest_context& ctx, const game_object& o, const homing_projectile_block& b,
            const hover_machine_record& r) {
    // The ended bit has to go together with the request. If it were left from the last flight, the
    // update would end the new one in the same call.
    b.set_state((b.state() & ~(homing_bits::launch_request | homing_bits::ended)) | homing_bits::flying);
    o.set_life_state(flying);
    const motion_record motion(ctx, o.motion());
    const bool use_b = (r.flags_a() & hover_a::launch_point_b) != 0;
    for (u32 i = 0; i < 3; ++i) {
        // The motion record's spin target serves as the projectile's position throughout this
        // code: the update adds the velocity to it and casts its rays to it.
        motion.set_spin_target(i, use_b ? r.launch_point_b(i) : r.launch_point_a(i));
        b.set_velocity(i, use_b ? r.launch_velocity_b(i) : r.launch_velocity_a(i));
    }
    // The flag lives in the machine's record, so successive launches alternate between the two
    // points whichever projectile makes them.
    r.set_flags_a(use_b ? r.flags_a() & ~hover_a::launch_point_b : r.flags_a() | hover_a::launch_point_b);
    // The first rates run from -455 to 454, within the limit that clamp_rate keeps later.
    for (u32 i = 0; i < 3; ++i) b.set_tumble_rate(i, (s16)((s32)(game_random_next(ctx) % 910) - rate_limit));
    for (u32 i = 0; i < 3; ++i) b.set_tumble_angle(i, (s16)((s32)(game_random_next(ctx) & 0xfff) - 2048));
    if (b.trail() != 0) call<mesh_instance_copy_vertices>(ctx, b.trail(), motion.spin_target_address());
    hide(ctx, b.head(), false);
    // The sound is placed at the machine's position, not at the projectile's.
    call<sound_play>(ctx, at(launch_sound), 0u, game_object(ctx, r.object()).position_address(), 0u, 0);
}

// Where to steer: the player's sampled position T from the present one O.
void aim(guest_context& ctx, const homing_projectile_block& b, const s32 (&o)[3], const s32 (&t)[3],
         const long_vector& a) {
    s32 d[3], v[3];
    // Dropping the 12 fraction bits gives whole units per update, the same step the update adds to
    // the position.
    for (u32 i = 0; i < 3; ++i) d[i] = t[i] - o[i], v[i] = b.velocity(i) >> 12;
    const u32 dist = length(ctx, d[0], d[1], d[2]);
    const u32 speed = length(ctx, v[0], v[1], v[2]);
    // A projectile that is almost still, or within four updates of the target at its present
    // speed, heads straight for it. The test also guarantees a divisor above 17 for the division
    // below.
    if (speed <= slow_speed || 4 * speed >= dist) {
        // Only the direction of the result matters, since the update normalises it before use.
        for (u32 i = 0; i < 3; ++i) a.set_v(i, d[i]);
        return;
    }
    // The updates needed to cover the distance, at least 4 after the test above: 1000 units at
    // speed 100 gives 10.
    const s32 frames = guest_sdiv((s32)dist, (s32)speed).quot;
    s32 miss[3], u[3];
    // The miss is the gap between the target and the point reached by coasting for that many
    // updates; u points from the target back to the projectile.
    for (u32 i = 0; i < 3; ++i) miss[i] = o[i] + v[i] * frames - t[i], u[i] = o[i] - t[i];
    const u32 dm = length(ctx, miss[0], miss[1], miss[2]);
    // Coasting would end no nearer than now, so the course is badly wrong. On one axis with o = 0,
    // t = 1000 and v = -100, frames is 10, the miss is 2000 and the result is 1000 - 500 + 1000 =
    // 1500, a strong pull back toward the target.
    if (dm >= dist) {
        // Half way between the player and the projectile, less its own drift.
        for (u32 i = 0; i < 3; ++i) a.set_v(i, t[i] + (u[i] >> 1) - (o[i] + v[i] * frames));
    } else if (dm > near_miss) {
        // For a moderate miss the aim point lies dm short of the target on the line back to the
        // projectile, less six eighths of the coasting drift. With t = (1000, 0, 0), o at the
        // origin and v = (80, 0, 60), dm is about 632 and the result about (-192, 0, -420), which
        // works against the sideways drift.
        for (u32 i = 0; i < 3; ++i) a.set_v(i, u[i]);
        call<vector_normalize_scaled>(ctx, a, a);
        const s32 ahead = (6 * frames) >> 3;
        for (u32 i = 0; i < 3; ++i) a.set_v(i, t[i] + ((a.v(i) * (s32)dm) >> 12) - (o[i] + v[i] * ahead));
    } else {
        // The present course already passes within 20 units of the target, so no correction for
        // drift is made.
        for (u32 i = 0; i < 3; ++i) a.set_v(i, d[i]);
    }
}

// Takes the height difference in whole units and the vertical velocity with 12 fraction bits, and
// returns the new velocity. By default it accelerates toward the target height.
s32 height_control(s32 dy, s32 vy) {
    s32 a = dy > 0 ? climb : (dy < 0 ? -climb : 0);
    // Braking is considered only when already moving toward the target height. Equal signs also
    // make vy nonzero and t zero or more, so neither division below has a zero divisor.
    if ((vy > 0 && dy > 0) || (vy < 0 && dy < 0)) {
        // t is the number of updates until arrival and q the slowing per update that would stop
        // there. At vy = 204800, dy = 1000 gives t = 20 and q = 9752, so it still accelerates; dy
        // = 800 gives t = 16 and q = 12047, above climb, so it brakes. Arrival within two updates
        // at a low speed cancels the velocity outright.
        const s32 t = guest_sdiv(dy * 4096, vy).quot;
        const s32 q = guest_sdiv(vy, t + 1).quot;
        if (vy > 0 && q >= climb)
            a = -climb;
        else if (vy < 0 && q <= -climb)
            a = climb;
        else if (t < 2)
            a = -vy;
    }
    return vy + a;
}

// Height and horizontal speed are limited separately. Excess is bled off a step per update, and
// std::max and std::min stop that step from going below the limit.
void speed_limits(guest_context& ctx, const homing_projectile_block& b) {
    const s32 vy = b.velocity(1);
    if (vy > top_speed) b.set_velocity(1, std::max(vy - speed_decay, top_speed));
    if (vy < -top_speed) b.set_velocity(1, std::min(vy + speed_decay, -top_speed));
    // The shift by 6 keeps the squares small enough for a word at normal speeds; the root is
    // scaled back by 64.
    const s32 hx = b.velocity(0) >> 6, hz = b.velocity(2) >> 6;
    const u32 sum = (u32)hx * (u32)hx + (u32)hz * (u32)hz;
    if (sum == 0) return;
    const s32 h = (s32)call<fixed_sqrt>(ctx, (s32)sum) * 64;
    if (h <= top_speed) return;
    const s32 l = std::max(h - speed_decay, top_speed);
    // k is a factor in 64ths. For x = 600000 and z = 0, l is 590898 and h / 64 is 9375, so k is 63
    // and x becomes 590625. Since h is above top_speed here, the divisor is not zero.
    const s32 k = guest_sdiv(l, h / 64).quot;
    b.set_velocity(0, (b.velocity(0) * k) >> 6);
    b.set_velocity(2, (b.velocity(2) * k) >> 6);
}

u32 impact_mesh(guest_context& ctx, const homing_projectile_block& b, const impact_mesh_params& q) {
    // The impact borrows the trail's colour table, or passes 0 when the projectile has no trail
    // mesh.
    const u32 colours = b.trail() != 0 ? mesh_instance(ctx, b.trail()).colour_table() : 0;
    return projectile_impact_mesh(ctx, q, colours);
}

// Parks the projectile and then shows the impact. from is the hit point, or the start of this
// update's step if nothing was hit; normal holds a value only when wall is true.
void flight_end(guest_context& ctx, const game_object& o, const homing_projectile_block& b, bool wall,
                const short_vector& from, const short_vector& normal) {
    const motion_record motion(ctx, o.motion());
    for (u32 i = 0; i < 3; ++i) b.set_velocity(i, 0), motion.set_spin_target(i, i == 1 ? parked_y : 0);
    b.set_state(b.state() & ~homing_bits::flying);
    hide(ctx, b.trail(), true);
    hide(ctx, b.head(), true);
    o.set_life_state(parked);
    call<sound_play>(ctx, at(impact_sound), 0u, 0u, 0u, 0);
    if (wall) {
        const u32 e = impact_mesh(ctx, b, {wall_ring_descriptor, wall_life, wall_ring_animation, wall_scale, impact_depth});
        // The projectile is already parked by now, so a failed impact mesh costs only the visual
        // effect.
        if (e == 0) return;
        const gte_matrix m(ctx, mesh_instance(ctx, e).placement());
        call<matrix_from_direction>(ctx, m, normal);
        for (u32 i = 0; i < 3; ++i) m.set_t(i, from.v(i));
    } else {
        const u32 e =
            impact_mesh(ctx, b, {hit_flash_descriptor, object_life, hit_flash_animation, object_scale, impact_depth});
        if (e == 0) return;
        const gte_matrix m(ctx, mesh_instance(ctx, e).local_matrix());
        for (u32 i = 0; i < 3; ++i)
            m.set_t(i, from.v(i) + (s32)(game_random_next(ctx) % impact_spread) - impact_half);
    }
}

void trail_step(guest_context& ctx, const game_object& o, const homing_projectile_block& b,
                const flight_frame& frame) {
    const mesh_instance trail(ctx, b.trail());
    const motion_record motion(ctx, o.motion());
    const auto vertex = [&](u32 i) { return table_entry<short_vector>(ctx, trail.vertices(), i); };
    // Runs from the oldest vertex to the newest so that each one takes its neighbour's value
    // before that is overwritten. In strand k, vertex 3k is the newest and 3k + 2 the oldest.
    for (u32 j = 2; j >= 1; --j)
        for (u32 k = 0; k < trail_points; ++k)
            for (u32 i = 0; i < 3; ++i) vertex(3 * k + j).set_v(i, vertex(3 * k + j - 1).v(i));
    for (u32 i = 0; i < 3; ++i) vertex(0).set_v(i, motion.spin_target(i));
    for (u32 i = 0; i < 3; ++i)
        b.set_tumble_rate(i, clamp_rate(b.tumble_rate(i) + (s32)(game_random_next(ctx) % 91) - 45));
    for (u32 i = 0; i < 3; ++i) b.set_tumble_angle(i, (s16)(b.tumble_angle(i) + b.tumble_rate(i)));
    const gte_matrix r(ctx, tumble_matrix);
    // One rotation is built and loaded before the loop, and the four fin points below are turned
    // by it.
    call<rotation_from_angles>(ctx, b.tumble(), r);
    gte_set_rotation(ctx, r);
    for (u32 k = 0; k < fin_count; ++k) {
        charge(ctx, 12);
        const short_vector fin(ctx, projectile_fin_table + short_vector::record_size * k);
        // The vertex first holds the unturned fin offset, scaled by 32, as input to the rotation.
        // The turned result goes to the frame, and the vertex is then overwritten with position
        // plus offset.
        const short_vector v = vertex(3 * (k + 1));
        for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)(fin.v(i) << fin_shift));
        call<gte_apply_rotation_short>(ctx, v, frame.turned());
        for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)(motion.spin_target(i) + frame.turned().v(i)));
    }
    if (b.head() != 0) {
        // Only the translation is written, so the head follows the projectile without tumbling.
        const gte_matrix head(ctx, mesh_instance(ctx, b.head()).placement());
        for (u32 i = 0; i < 3; ++i) head.set_t(i, motion.spin_target(i));
    }
}

}  // namespace

// Builds the projectile in its parked state and enters it in the machine's record. The machine's
// creation loop watches the count raised here to learn whether a spawn succeeded.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x9750, homing_projectile_create, () -> void) {
    charge(ctx, 120);
    const game_object o = projectile_object(ctx);
    const homing_projectile_block b = block_of(ctx, o);
    const hover_machine_record r = hover_machine(ctx);
    b.set_state(0);
    const motion_record motion(ctx, o.motion());
    for (u32 i = 0; i < 3; ++i) motion.set_spin_target(i, (s16)o.position(i)), b.set_velocity(i, 0);
    // The machine keeps four entries; a fifth projectile, or a count the
    // image data left out of range, is not entered.
    const s8 n = r.registered_projectiles();
    // The colour keys go into the shared descriptor before the instance is made from it; the glow
    // asset below is treated the same way.
    mesh_descriptor(ctx, projectile_body_descriptor).set_colour_keys(at(projectile_colour_keys));
    if (n >= 0 && n < (s8)hover_machine_record::projectiles) {
        // The old count is the slot index, so object and block are stored at the same n before the
        // count moves on.
        r.set_projectile((u32)n, o.at);
        r.set_projectile_block((u32)n, b.at);
        r.set_registered_projectiles((s8)(n + 1));
    } else {
        log_printf("homing projectile: the machine already lists %d projectiles; this one is not entered\n", n);
    }
    const u32 trail = call<mesh_instance_create>(ctx, projectile_body_descriptor, 0u);
    b.set_trail(trail);
    if (trail != 0) call<projectile_mesh_setup>(ctx, trail);
    mesh_asset(ctx, projectile_glow_asset).set_colour_keys(at(projectile_colour_keys));
    hide(ctx, trail, true);
    const u32 head = call<mesh_instance_from_asset>(ctx, projectile_glow_asset, 0u);
    b.set_head(head);
    if (head != 0) {
        hide(ctx, head, true);
        mesh_instance(ctx, head).set_fade(head_fade);
        call<mesh_instance_attach>(ctx, head, main_view(ctx), 0);
    }
    if (trail == 0 || head == 0) log_printf("homing projectile: a mesh instance could not be made\n");
    // Body, primitive and shape all lie in the private block, which is why the release detaches
    // the body from the object.
    one_prim_body_build(b.body(), b.prim(), b.shape().at, o.placement().at, body_flags);
    // The radius is given squared: 10000 means 100 units.
    b.shape().set_plain(shape_kind, shape_type, shape_radius_squared);
    o.set_collision_body(b.body().at);
    o.set_life_state(parked);
}

// One flight step: launch if asked, steer, move, test the path, then end the flight or advance the
// trail. A launched projectile goes straight on to its first step in the same call.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x98f8, homing_projectile_update, () -> void) {
    charge(ctx, 200);
    const game_object o = projectile_object(ctx);
    if (o.flags_a() & drawn_pending) return;
    const homing_projectile_block b = block_of(ctx, o);
    const hover_machine_record r = hover_machine(ctx);
    // While the machine is dying a request is left pending and starts nothing. A projectile that
    // is already flying still goes on to the end test below.
    if ((b.state() & homing_bits::launch_request) && !(r.flags_a() & hover_a::dying))
        launch(ctx, o, b, r);
    else if (!(b.state() & homing_bits::flying))
        return;

    // Being shot down only marks the flight as ended; flight_end runs after this step's move.
    // Health is refilled at once because the same object will be launched again.
    if (o.health() < 1) {
        b.set_state(b.state() | homing_bits::ended);
        o.set_health((s16)tovak6d_projectile_refill(ctx));
    }
    const motion_record motion(ctx, o.motion());
    motion.set_commands(motion.commands() | motion_moving);
    guest_frame_of<flight_frame> frame(ctx);
    const short_vector from = frame->from();
    s32 p[3], t[3];
    // The start of the step is kept twice: as words for the steering arithmetic and in guest
    // memory as the start of the rays.
    for (u32 i = 0; i < 3; ++i) p[i] = motion.spin_target(i), from.set_v(i, (s16)p[i]);
    const short_vector sampled(ctx, call<object_past_position>(ctx, player_object(ctx), player_lag));
    for (u32 i = 0; i < 3; ++i) t[i] = sampled.v(i);

    const long_vector a = frame->work();
    aim(ctx, b, p, t, a);
    call<vector_normalize_scaled>(ctx, a, a);
    static constexpr s32 steer[3] = {steer_side, steer_up, steer_side};
    for (u32 i = 0; i < 3; ++i) b.set_velocity(i, b.velocity(i) + (a.v(i) >> 6) * steer[i]);
    // Height control works on the velocity that already holds the steering, and the limits come
    // last so that the step below uses limited values.
    b.set_velocity(1, height_control(t[1] - p[1], b.velocity(1)));
    speed_limits(ctx, b);
    for (u32 i = 0; i < 3; ++i) motion.set_spin_target(i, (s16)(motion.spin_target(i) + (b.velocity(i) >> 12)));

    // This is the address of the live position, which already holds the new point. The rays cover
    // the whole step, so a projectile moving over 100 units per update cannot skip past something
    // thin.
    const u32 to = motion.spin_target_address();
    const collision_result hit = common_collision_result(ctx);
    // A hit on the machine that launched it is ignored, so a projectile can leave its launch
    // point.
    if (call<ray_cast_objects>(ctx, from.at, to, ray_flags, 0u, 0u, o.at, hit.at) != 0 && hit.object() != r.object()) {
        b.set_state(b.state() | homing_bits::ended);
        const damage_message m = hit_damage_message(ctx);
        m.set_flags(0);
        m.set_impact_xy(guest_read32(ctx, hit.point_address()));
        m.set_impact_z((u16)hit.point(2));
        m.set_info(hit_info);
        m.set_damage(hit_damage);
        m.set_damage_class(0);
        // Target and point are copied out before going on, because the wall query below writes to
        // the same collision result.
        const u32 target = hit.object();
        for (u32 i = 0; i < 3; ++i) from.set_v(i, hit.point(i));
        // The hit is posted in the name of the machine, not of the projectile.
        call<object_post_hit>(ctx, r.object(), target, m);
    }
    bool wall = false;
    // After an object hit this line starts at the hit point, since from was moved there. A wall
    // found on the rest of the step replaces the point and selects the wall impact.
    if (call<world_query>(ctx, from, short_vector(ctx, to), 0u, wall_exclude, 0u, 0u, hit) != 0) {
        b.set_state(b.state() | homing_bits::ended);
        for (u32 i = 0; i < 3; ++i) from.set_v(i, hit.point(i)), frame->normal().set_v(i, hit.normal(i));
        wall = true;
    }
    if ((b.state() & homing_bits::ended) || (r.flags_a() & hover_a::dying))
        flight_end(ctx, o, b, wall, from, frame->normal());
    // flight_end hides the trail, so this is skipped on the update that ends a flight and the
    // parked meshes stay put.
    if (b.trail() != 0 && !(mesh_instance(ctx, b.trail()).flags() & mesh_instance_bits::hidden))
        trail_step(ctx, o, b, *frame.operator->());
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0xaafc, homing_projectile_release, () -> void) {
    charge(ctx, 30);
    const game_object o = projectile_object(ctx);
    const homing_projectile_block b = block_of(ctx, o);
    // The handles are cleared after release so that a stale one is not used or released again.
    if (b.trail() != 0) call<mesh_instance_release_chain>(ctx, b.trail()), b.set_trail(0);
    if (b.head() != 0) call<mesh_instance_release_chain>(ctx, b.head()), b.set_head(0);
    o.set_collision_body(0);
    // The machine's lists would point at the freed block; the count stays.
    const hover_machine_record r = hover_machine(ctx);
    for (u32 n = 0; n < hover_machine_record::projectiles; ++n)
        if (r.projectile(n) == o.at) r.set_projectile(n, 0), r.set_projectile_block(n, 0);
}
