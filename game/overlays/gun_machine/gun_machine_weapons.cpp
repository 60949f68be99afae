// The gun machine's weapons, which its effects update calls while serving
// the request bits: a cannon shot landing with scatter, one frame of a beam,
// a tracked shell from the launcher, an object launched from the turret and
// a ground flash. They hurt only the player, through damage_message.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/gun_machine/gun_machine.h"
#include "game/overlays/gun_machine/gun_machine_internal.h"
#include "game/records/beam_particle_params.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace gun_machine_detail;
namespace bits = gun_machine_bits;

namespace {

constexpr s32 scatter_radius = 400, scatter_base = 20;
constexpr u16 cannon_damage = 0x2004, beam_end_damage = 0x4005, beam_segment_damage = 0x4014;
// Used with "at most", so the player is hurt at less than 1000 units from the beam's end.
constexpr s32 beam_end_reach = 999999;  // squared
constexpr s16 beam_end_drop = 100;
constexpr u32 beam_exclude = 0x4000400;
constexpr s16 muzzle_depth_bias = -5, flash_depth_bias = -1000;
constexpr s32 shell_reach = 8000, shell_speed = 200, shell_frames_unclipped = 30;
constexpr s32 past_frames_shell = 255;
constexpr u32 launch_vertices[3] = {2377, 2380, 2379};  // A, B, C of the turret's muzzle plane
constexpr s32 launch_reach = 600;
constexpr u16 launched_type = 72;
constexpr u32 launched_mode = 0x400, launched_flag_e = 0x10000;
constexpr s32 state_launch_explodes = 2;
constexpr u32 floor_height_scale = 16;
constexpr s32 flash_shake = 16;

struct short_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_SUBRECORD(short_vector, point, 16);
    using guest_record::guest_record;
};

struct long_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// Scratch space for the launch: three long vectors of 16 bytes, then two short ones of 8, packed
// after the first 16 bytes. The offsets and record_size must change together.
struct launch_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * 16 + 2 * 8;
    GUEST_SUBRECORD(long_vector, edge_b, 16);
    GUEST_SUBRECORD(long_vector, edge_c, 32);
    GUEST_SUBRECORD(long_vector, normal, 48);
    GUEST_SUBRECORD(short_vector, mid, 64);
    GUEST_SUBRECORD(short_vector, ahead, 72);
    using guest_record::guest_record;
};

u32 machine_position(guest_context& ctx) { return machine(ctx).position_address(0); }

// The squared distance from the player's position to a short point, in 32 bits.
s32 player_distance_squared(guest_context& ctx, const short_vector& p) {
    const game_object pl(ctx, player_object(ctx));
    s32 sum = 0;
    // All three axes count here, unlike the range stage's distance, so a player high above the
    // point is farther from it.
    for (u32 k = 0; k < 3; ++k) {
        const s32 d = pl.position(k) - p.v(k);
        sum += d * d;
    }
    return sum;
}

// The world transform (+32) of a mesh instance, set to a point; a mesh made
// without one (0) is not written through.
void mesh_place(guest_context& ctx, u32 instance, const short_vector& p) {
    if (instance == 0) return;
    const u32 m = mesh_instance(ctx, instance).placement();
    if (m == 0) return;
    const gte_matrix g(ctx, m);
    // Only the translation is written; the rotation is left as it was, so a caller that wants one
    // has to set it separately.
    for (u32 k = 0; k < 3; ++k) g.set_t(k, p.v(k));
}

}  // namespace

// ---- Cannon shot ---------------------------------------------------------------------

void gun_machine_cannon_shot(guest_context& ctx, const gun_machine_layout& l, const short_vector& muzzle,
                             const short_vector& target) {
    charge(ctx, 40);
    // The muzzle model is for show: when it can't be made the failure is logged and the shot still
    // lands.
    if (const u32 inst = call<mesh_instance_from_asset>(ctx, l.image.address(l.muzzle_asset), 0u)) {
        const mesh_instance m(ctx, inst);
        m.set_depth_bias(muzzle_depth_bias);
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
        if (m.placement() == 0) log_printf("gun machine: the muzzle model has no transform\n");
        mesh_place(ctx, inst, muzzle);
    } else {
        log_printf("gun machine: no muzzle model\n");
    }
    // The target is passed as both centre and landing, so the call replaces it with the scattered
    // point. The damage, the floor search and the effects below all use that point, not the one
    // the caller aimed at.
    if (call<shot_scatter_test_tovak4e>(ctx, target, target, scatter_radius) != 0)
        player_hit(ctx, cannon_damage, target.x(), target.y(), target.z());

    guest_frame_of<long_frame> frame(ctx);
    const long_vector landing = frame->point();
    // The floor search takes a long vector, so the short point is widened first.
    for (u32 k = 0; k < 3; ++k) landing.set_v(k, target.v(k));
    const u32 floor = call<floor_under_point_find>(ctx, 0u, landing.at);
    // The search answers with the address of a floor point, or 0 for none, in which case the
    // impact stays at the scattered point in the air.
    const short_vector chosen(ctx, floor != 0 ? floor : target.at);
    const u32 g = call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.impact_template)), 0u,
                                              chosen.at);
    const s32 y = chosen.y();
    // The group's floor height is kept at 16 times the world scale: a y of 50 is stored as 800.
    if (g != 0 && particle_group(ctx, g).params() != 0)
        beam_particle_params(ctx, particle_group(ctx, g).params()).set_floor_height(y * (s32)floor_height_scale);
    else
        log_printf("gun machine: no impact group\n");
    // The same frame point is reused as the sound's position, now moved to the floor.
    for (u32 k = 0; k < 3; ++k) landing.set_v(k, chosen.v(k));
    call<sound_play>(ctx, l.image.address(l.impact_sound), 0u, landing.at, 0u, 0);
    call<sound_play>(ctx, l.image.address(l.cannon_sound), 0u, machine_position(ctx), 0u, 0);
}

// The landing point 20 to r + 19 units from the centre in a random direction
// on the ground plane; 1 when the player is within r of it.
u32 shot_scatter_test(guest_context& ctx, const short_vector& centre, const short_vector& landing, s32 radius) {
    charge(ctx, 40);
    const s32 m1 = (s32)game_random_next(ctx);
    const s32 m2 = (s32)game_random_next(ctx);
    // With a radius of 400 and a non-negative draw, the distance is 20 to 419.
    const s32 d = scatter_base + guest_sdiv(m2, radius).rem;
    const s32 s = m1 + scatter_base;
    // One leg is the remainder by the distance, so it is shorter than it, and the other follows
    // from Pythagoras. Draws of 10 and 30 give d = 50 and s = 30, so x is 30 and z is the root of
    // 2500 - 900, which is 40.
    s32 x = guest_sdiv(s, (s32)call<fixed_sqrt>(ctx, d * d)).rem;
    s32 z = (s32)call<fixed_sqrt>(ctx, d * d - x * x);
    // Two bits of the same sum pick the quadrant; with s = 30 both are clear, so x and z stay
    // positive.
    if (s & 0x80) x = -x;
    if (s & 0x40) z = -z;
    // The centre is read in full before the landing is written, because the cannon passes the same
    // vector for both.
    const s32 cx = centre.x(), cy = centre.y(), cz = centre.z();
    landing.set_x((s16)(cx + x));
    landing.set_y((s16)cy);
    landing.set_z((s16)(cz + z));
    // The comparison is strict: a player exactly at the radius is missed.
    return player_distance_squared(ctx, landing) < radius * radius ? 1 : 0;
}

// ---- Beam ----------------------------------------------------------------------------

void gun_machine_beam_trace(guest_context& ctx, const gun_machine_layout& l, const short_vector& start,
                            const short_vector& end, u32 beam_a) {
    charge(ctx, 40);
    const gun_machine_block b = machine_block(ctx);
    // The timed events load this counter when a beam starts; until it is back at 0 the beam keeps
    // the end it was given and its end group isn't placed.
    if (b.beam_clip_counter() == 0) {
        const collision_result r = common_collision_result(ctx);
        if (call<world_query>(ctx, start, end, 0u, beam_exclude, 0u, machine(ctx).at, r) != 0) {
            // The end is a view of the caller's vector, so the caller gets the clipped point back
            // as well.
            end.set_x(r.point(0));
            end.set_y((s16)(r.point(1) - beam_end_drop));
            end.set_z(r.point(2));
            // Each of the two beams has its own end group: 0 when beam_a is 1, otherwise 1.
            const u32 g = b.beam_end_group(beam_a == 1 ? 0 : 1);
            group_show(ctx, g);
            group_place(ctx, g, end.x(), end.y(), end.z());
            if (player_distance_squared(ctx, end) <= beam_end_reach)
                player_hit(ctx, beam_end_damage, end.x(), end.y(), end.z());
        }
    }
    held_sound_start(ctx, b.beam_sound(), l.image.address(l.beam_sound), machine_position(ctx));
    // Tested after the clipping, so a wall shortens the segment that can hurt the player. The call
    // is handed the same shared collision record as the world query, whose point has by now been
    // copied out.
    if (call<player_segment_test_tovak4e>(ctx, start, end, common_collision_result(ctx)) != 0)
        player_hit(ctx, beam_segment_damage, end.x(), end.y(), end.z());
}

// ---- Launch --------------------------------------------------------------------------

void gun_machine_launch_object(guest_context& ctx, const gun_machine_layout& l) {
    charge(ctx, 60);
    const gun_machine_block b = machine_block(ctx);
    guest_frame_of<launch_frame> frame(ctx);
    const short_vector a = machine_vertex(ctx, launch_vertices[0]), bv = machine_vertex(ctx, launch_vertices[1]),
                       c = machine_vertex(ctx, launch_vertices[2]);
    // Both edges start at A, so their cross product is the normal of the muzzle plane. Swapping B
    // and C would turn it round and launch the object backwards.
    for (u32 k = 0; k < 3; ++k) {
        frame->edge_b().set_v(k, bv.v(k) - a.v(k));
        frame->edge_c().set_v(k, c.v(k) - a.v(k));
    }
    call<vector_cross_product_raw>(ctx, frame->edge_b(), frame->edge_c(), frame->normal());
    call<vector_normalize_scaled>(ctx, frame->normal(), frame->normal());
    s16 mid[3], ahead[3];
    for (u32 k = 0; k < 3; ++k) {
        // The muzzle is taken as the middle of the edge from A to B; C serves only to fix the
        // plane.
        mid[k] = midpoint(a.v(k), bv.v(k));
        // The normal has a length of 4096, so the shift by 12 scales it to 600 units: a component
        // of 2048 moves the point by 300.
        ahead[k] = (s16)(mid[k] + ((frame->normal().v(k) * launch_reach) >> 12));
    }
    // The points are worked out in the model's own space and are carried to the world by the bone
    // together, so the direction turns with the turret.
    const gte_point_result m = through_bone(ctx, gun_machine::model_bone, mid[0], mid[1], mid[2], true);
    const gte_point_result q = through_bone(ctx, gun_machine::model_bone, ahead[0], ahead[1], ahead[2], true);
    // In this state the launch fails at the muzzle: an explosion is made there and no object is
    // spawned.
    if (b.state() == state_launch_explodes) {
        guest_frame_of<long_frame> at(ctx);
        for (u32 k = 0; k < 3; ++k) at->point().set_v(k, m.v[k]);
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), at->point().at);
        return;
    }
    const game_object o = machine(ctx);
    const s16 yaw = motion_record(ctx, o.motion()).yaw();
    call<spawn_template_set>(ctx, launched_type, (u8)0, (s16)m.v[0], (s16)m.v[1], (s16)m.v[2], (u16)(-yaw & 0xffff));
    const u32 spawned = call<object_spawn_from_template>(ctx, 0u);
    if (spawned == 0) {
        log_printf("gun machine: the launched object could not be made\n");
        return;
    }
    for (u32 k = 0; k < 3; ++k) frame->ahead().set_v(k, (s16)q.v[k]);
    // actor_follow_path takes no object argument and works on the current one, so the new object
    // is made current for the call. The machine must be put back before returning, or the rest of
    // its update would run on the launched object.
    current_object.set(ctx, spawned);
    call<actor_follow_path>(ctx, launched_mode, frame->ahead());
    const game_object s(ctx, spawned);
    s.set_flags_e(s.flags_e() | launched_flag_e);
    current_object.set(ctx, o.at);
}

// ---- Shell ---------------------------------------------------------------------------

void gun_machine_fire_shell(guest_context& ctx, const gun_machine_layout& l, const short_vector& muzzle,
                            const gte_matrix& launcher) {
    charge(ctx, 60);
    const gun_machine_block b = machine_block(ctx);
    // Looks for the first idle shell slot; with none free the shot is dropped and the shells in
    // flight are left alone.
    u32 r = 0;
    while (r < gun_machine_block::shell_count && b.shell(r).active() != 0) ++r;
    if (r == gun_machine_block::shell_count) {
        log_printf("gun machine: both shells are flying; none fired\n");
        return;
    }
    const gun_shell_record shell = b.shell(r);
    // This is a view of the shell's own record, so each write below is already stored.
    const short_vector end = shell.end_point();
    const short_vector aim(ctx, call<object_past_position>(ctx, game_object(ctx, player_object(ctx)),
                                                           past_frames_shell));
    for (u32 k = 0; k < 3; ++k) end.set_v(k, aim.v(k));
    // The velocity field doubles as workspace: first the offset to the aim point, then a direction
    // of length 4096, and at the end the step per frame.
    const long_vector n(ctx, shell.velocity_address(0));
    for (u32 k = 0; k < 3; ++k) n.set_v(k, end.v(k) - muzzle.v(k));
    call<vector_normalize_scaled>(ctx, n, n);
    // The aim point gives only the direction; the end is pushed out to 8000 units from the muzzle,
    // so a shell can fly on past the player. This needs the direction before it is scaled to a
    // speed.
    for (u32 k = 0; k < 3; ++k) end.set_v(k, (s16)(muzzle.v(k) + ((n.v(k) * shell_reach) >> 12)));

    s32 flight = shell_frames_unclipped;
    const collision_result hit = common_collision_result(ctx);
    // A hit moves the end to the wall and shortens the flight to match; otherwise the default of
    // 30 frames stands.
    if (call<world_query>(ctx, muzzle, end, 0u, beam_exclude, 0u, machine(ctx).at, hit) != 0) {
        s32 sum = 0;
        for (u32 k = 0; k < 3; ++k) {
            end.set_v(k, hit.point(k));
            const s32 d = (s16)(hit.point(k) - muzzle.v(k));
            sum += d * d;
        }
        // One frame more than the whole steps that fit: 1000 units at 200 a frame gives 6 frames.
        flight = guest_sdiv((s32)call<fixed_sqrt>(ctx, sum), shell_speed).quot + 1;
    }
    shell.set_frames_left(flight);
    // From here the field holds a true velocity: a component of 4096 becomes 200 and one of 2048
    // becomes 100.
    for (u32 k = 0; k < 3; ++k) n.set_v(k, (n.v(k) * shell_speed) >> 12);
    for (u32 k = 0; k < 3; ++k) shell.blast_angles().set_v(k, 0);

    // The flight meshes start at the muzzle, while the blast meshes are placed at the end point
    // now, ready for the impact.
    for (u32 i = 0; i < gun_shell_record::flight_meshes; ++i) mesh_place(ctx, shell.flight_mesh(i), muzzle);
    for (u32 i = 0; i < gun_shell_record::blast_meshes; ++i) mesh_place(ctx, shell.blast_mesh(i), end);
    // These four take the launcher's rotation. Flight mesh 0 isn't among them and keeps its own.
    const u32 turned[4] = {shell.flight_mesh(1), shell.flight_mesh(2), shell.blast_mesh(0), shell.blast_mesh(1)};
    for (u32 inst : turned) {
        const u32 m = inst != 0 ? mesh_instance(ctx, inst).placement() : 0;
        if (m == 0) continue;
        const gte_matrix g(ctx, m);
        // Nine entries are the rotation alone, so the translations written just above are kept.
        for (u32 w = 0; w < 9; ++w) g.set_m(w, launcher.m(w));
    }
    // Only the flight meshes are shown here; the hidden bit of the blast meshes isn't touched.
    for (u32 i = 0; i < gun_shell_record::flight_meshes; ++i) {
        if (shell.flight_mesh(i) == 0) continue;
        const mesh_instance m(ctx, shell.flight_mesh(i));
        m.set_flags(m.flags() & ~mesh_instance_bits::hidden);
    }
    if (const u32 light = shell.light()) {
        const draw_node node = point_light(ctx, light).node();
        node.set_flags(node.flags() & ~gun_machine::light_off);
    }
    // Marks the slot as taken, so the search at the top passes over it on the next shot.
    shell.set_active(1);
    shell.set_phase(gun_shell_phase::flight);
    call<sound_play>(ctx, l.image.address(l.shell_sound), 0u, machine_position(ctx), 0u, 0);
}

// ---- Ground flash --------------------------------------------------------------------

void gun_machine_ground_flash(guest_context& ctx, const gun_machine_layout& l, const short_vector& point) {
    charge(ctx, 30);
    // Comes first, so the camera shakes even if the flash model can't be made.
    call<camera_shake_start>(ctx, 1u, flash_shake, flash_shake);
    const u32 inst = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, l.image.address(l.flash_descriptor)), 0u);
    if (inst == 0) {
        log_printf("gun machine: no ground flash model\n");
        return;
    }
    const mesh_instance m(ctx, inst);
    call<mesh_instance_use_hex_shape>(ctx, m);
    m.set_depth_bias(flash_depth_bias);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    // The direction below is written straight into the transform, so unlike mesh_place it needs
    // this check beforehand.
    if (m.placement() == 0) {
        log_printf("gun machine: the ground flash has no transform\n");
        return;
    }
    mesh_place(ctx, inst, point);
    guest_frame_of<short_frame> up(ctx);
    // 4096 is one in this fixed-point scale, so this is the unit vector along the y axis, and the
    // flash is set square to level ground.
    up->point().set_x(0), up->point().set_y(4096), up->point().set_z(0);
    call<matrix_from_direction>(ctx, gte_matrix(ctx, m.placement()), up->point());
}

// ---- Rows ----------------------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak4e, 0x55f0, gun_machine_cannon_shot_tovak4e,
                       (short_vector muzzle, short_vector target) -> void) {
    gun_machine_cannon_shot(ctx, gun_machine_in_tovak4e, muzzle, target);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x57dc, gun_machine_beam_trace_tovak4e,
                       (short_vector start, short_vector end, u32 beam_a) -> void) {
    gun_machine_beam_trace(ctx, gun_machine_in_tovak4e, start, end, beam_a);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x6268, gun_machine_launch_object_tovak4e, () -> void) {
    gun_machine_launch_object(ctx, gun_machine_in_tovak4e);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x66e8, gun_machine_fire_shell_tovak4e,
                       (short_vector muzzle, gte_matrix launcher) -> void) {
    gun_machine_fire_shell(ctx, gun_machine_in_tovak4e, muzzle, launcher);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x7894, gun_machine_ground_flash_tovak4e, (short_vector point) -> void) {
    gun_machine_ground_flash(ctx, gun_machine_in_tovak4e, point);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x816c, shot_scatter_test_tovak4e,
                       (short_vector centre, short_vector landing, s32 radius) -> u32) {
    // No layout is passed, because the test reads nothing from the overlay's image.
    return shot_scatter_test(ctx, centre, landing, radius);
}
