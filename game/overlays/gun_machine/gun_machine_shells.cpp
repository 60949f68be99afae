// The gun machine's two tracked shells: flight with its segment test against
// the player, then a 32-frame blast whose growing sphere hits the player;
// and the segment-versus-player test the shells and beams use.
#include "game/kernel/draw_lists.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/gun_machine/gun_machine.h"
#include "game/overlays/gun_machine/gun_machine_internal.h"
#include "game/records/damage_message.h"
#include "game/records/draw_list.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_data.h"
#include "game/records/point_light.h"
#include "runtime/core/log.h"

using namespace gun_machine_detail;

namespace {

// This count and blast_growth belong together: 32 * 128 is 4096, so the blast's scale reaches
// exactly 4096 on its last frame. Changing one alone makes the blast end short of full size or
// start from a negative scale.
constexpr s32 blast_frames = 32;
// Angles wrap at 4096 units to a turn, so 136 is about 12 degrees a frame, a little over one turn
// in 32 frames.
constexpr s16 blast_spin = 136;
constexpr s32 blast_growth = 128, radius_factor = 315, radius_shift = 10, radius_base = 140;
constexpr u32 blast_rumble = 9;
constexpr s32 shake_amplitude = 50, shake_frames = 7;
constexpr u32 blast_kind = 0, shell_kind = 11;
// Split the way the hit relay splits its value, 0x5005 is class 5 with amount 5 and 0x5014 is
// class 5 with amount 20.
constexpr u16 blast_damage = 0x5005, shell_damage = 0x5014, hit_info = 1;
constexpr u8 shell_knock_back = 5;
constexpr u16 shell_knock_back_strength = 2048;
constexpr u32 segment_test_mode = 25;

// The world transform of a mesh instance (its +32), 0 when it has none.
u32 placement_of(guest_context& ctx, u32 instance) {
    return instance != 0 ? mesh_instance(ctx, instance).placement() : 0;
}

void place(guest_context& ctx, u32 instance, s16 x, s16 y, s16 z) {
    const u32 m = placement_of(ctx, instance);
    if (m == 0) return;  // a mesh made without a transform: nothing to move
    const gte_matrix g(ctx, m);
    g.set_t(0, x);
    g.set_t(1, y);
    g.set_t(2, z);
}

void set_hidden(guest_context& ctx, u32 instance, bool hidden) {
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}

// The instance's own rotation (+20), 0 when it has none.
u32 rotation_of(guest_context& ctx, u32 instance) {
    return instance != 0 ? mesh_instance(ctx, instance).local_matrix() : 0;
}

// All nine elements are written, so any earlier rotation in the matrix is lost.
void set_diagonal(guest_context& ctx, u32 matrix, s16 d) {
    const gte_matrix m(ctx, matrix);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) m.set_rc(r, c, r == c ? d : 0);
}

// The flight step keeps its start and end points here; the segment test uses the same layout for
// the hit point and normal that the shape's routine writes back.
struct segment_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, from, 16);
    GUEST_SUBRECORD(short_vector, to, 24);
    using guest_record::guest_record;
};

// One blast frame: the meshes spin and grow; the player inside the radius is hit.
void blast_step(guest_context& ctx, const gun_shell_record& shell) {
    const short_vector angles = shell.blast_angles();
    angles.set_y((s16)((angles.y() + blast_spin) & 0xfff));
    // The update counts down before calling this, so t runs from 31 to 0. The scale goes from 128
    // to 4096 and the radius from 39 + 140 = 179 to 1260 + 140 = 1400; halfway, at t = 16, they
    // are 2048 and 770.
    const s32 t = shell.frames_left();
    const s16 scale = (s16)(4096 - blast_growth * t);
    const s16 radius = (s16)(((scale * radius_factor) >> radius_shift) + radius_base);
    for (u32 i = 0; i < gun_shell_record::blast_meshes; ++i) {
        const u32 m = shell.blast_mesh(i);
        if (m == 0) continue;
        mesh_instance(ctx, m).set_fade(scale);
        const u32 rotation = rotation_of(ctx, m);
        if (rotation == 0) continue;
        // The rotation is rebuilt from the angles on every frame before it is scaled. Scaling last
        // frame's matrix again would compound the growth.
        call<rotation_from_angles>(ctx, angles, gte_matrix(ctx, rotation));
        // The radius that decides the hit below also serves as the mesh's scale, so the visible
        // size and the reach grow together.
        const gte_matrix scale = identity_matrix_a(ctx);  // only its diagonal is the blast's
        for (u32 k = 0; k < 3; ++k) scale.set_rc(k, k, radius);
        call<matrix_premultiply>(ctx, identity_matrix_a(ctx), gte_matrix(ctx, rotation));
    }
    const u32 centre = placement_of(ctx, shell.blast_mesh(0));
    if (centre == 0) return;  // no place for the blast to hit from
    const gte_matrix c(ctx, centre);
    const game_object p(ctx, player_object(ctx));
    const s32 dx = c.t(0) - p.position_x(), dy = c.t(1) - p.position_y(), dz = c.t(2) - p.position_z();
    // The comparison uses squares to avoid a root, and a player exactly at the radius is not hit.
    // No earlier hit is remembered here, so a hit is posted on each blast frame that finds the
    // player inside.
    if (dx * dx + dy * dy + dz * dz >= radius * radius) return;
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(blast_kind);
    m.set_damage(blast_damage);
    m.set_damage_class(0);
    m.set_info(hit_info);
    // The first word packs x in its low half and y in its high half. The cast on x keeps a
    // negative value from spilling its sign bits over y.
    m.set_impact_xy((u16)c.t(0) | (u32)c.t(1) << 16);
    m.set_impact_z((u16)c.t(2));
    call<object_post_hit>(ctx, machine(ctx).at, p, m);
}

// One flight frame: the shell moves one step and may hit the player.
void flight_step(guest_context& ctx, const gun_shell_record& shell) {
    // The first flight mesh's transform is the shell's position; the shell record is read only for
    // the velocity. Without that transform the shell stays put, but the update still counts its
    // frames down to the blast.
    const u32 lead = placement_of(ctx, shell.flight_mesh(0));
    if (lead == 0) {
        log_printf("gun machine: a shell without a transform stays where it is\n");
        return;
    }
    guest_frame_of<segment_frame> frame(ctx);
    const short_vector from = frame->from(), to = frame->to();
    const gte_matrix g(ctx, lead);
    for (u32 k = 0; k < 3; ++k) {
        from.set_v(k, (s16)g.t(k));
        to.set_v(k, (s16)(from.v(k) + (s16)shell.velocity(k)));
    }
    // All flight meshes move to the end of the step before the test, so the shell stands at the
    // end point even when it hits along the way.
    for (u32 i = 0; i < gun_shell_record::flight_meshes; ++i) place(ctx, shell.flight_mesh(i), to.x(), to.y(), to.z());
    if (call<player_segment_test_tovak4e>(ctx, from, to, common_collision_result(ctx)) != 1) return;
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(shell_kind);
    m.set_knock_back(shell_knock_back);
    m.set_knock_back_strength(shell_knock_back_strength);
    m.set_damage(shell_damage);
    m.set_damage_class(0);
    m.set_info(hit_info);
    m.set_impact_xy(to.xy_word());
    m.set_impact_z((u16)to.z());
    m.set_origin_xy(from.xy_word());
    m.set_origin_z((u16)from.z());
    call<object_post_hit>(ctx, machine(ctx).at, game_object(ctx, player_object(ctx)), m);
    // A count of zero makes the update start the blast in this same frame, whatever flight time
    // was left.
    shell.set_frames_left(0);
    // The blast meshes are moved only on a hit. A shell whose time runs out bursts wherever those
    // meshes already stand.
    for (u32 i = 0; i < gun_shell_record::blast_meshes; ++i) place(ctx, shell.blast_mesh(i), to.x(), to.y(), to.z());
}

void blast_start(guest_context& ctx, const gun_machine_layout& l, const gun_shell_record& shell) {
    // The update has read the phase before this changes it, so the first blast step comes on the
    // next frame.
    shell.set_phase(gun_shell_phase::blast);
    shell.set_frames_left(blast_frames);
    for (u32 i = 0; i < gun_shell_record::flight_meshes; ++i) set_hidden(ctx, shell.flight_mesh(i), true);
    for (u32 i = 0; i < gun_shell_record::blast_meshes; ++i) {
        set_hidden(ctx, shell.blast_mesh(i), false);
        // The blast meshes start at the base radius without rotation, so the frame that reveals
        // them does not show the size and angle of an earlier blast.
        if (const u32 rotation = rotation_of(ctx, shell.blast_mesh(i))) set_diagonal(ctx, rotation, radius_base);
    }
    call<screen_fade_start>(ctx, l.image.address(l.blast_fade));
    call<rumble_start>(ctx, blast_rumble, 0u);
    call<camera_shake_start>(ctx, 1u, shake_amplitude, shake_frames);
    // The sounds get the address of the blast's translation as their place, or 0 when the first
    // blast mesh has no transform.
    const u32 centre = placement_of(ctx, shell.blast_mesh(0));
    const u32 at = centre != 0 ? gte_matrix(ctx, centre).t_address(0) : 0;
    for (u32 sound : l.blast_sounds) call<sound_play>(ctx, l.image.address(sound), 0u, at, 0u, 0);
}

// Meshes and light are hidden or switched off, not released, and the phase returns to flight, so
// the record is ready for another shot. Releasing them is left to gun_machine_shells_release.
void blast_end(guest_context& ctx, const gun_shell_record& shell) {
    for (u32 i = 0; i < gun_shell_record::blast_meshes; ++i) set_hidden(ctx, shell.blast_mesh(i), true);
    if (const u32 light = shell.light()) {
        const draw_node node = point_light(ctx, light).node();
        node.set_flags(node.flags() | gun_machine::light_off);
    }
    shell.set_active(0);
    shell.set_phase(gun_shell_phase::flight);
}

// The transform the player's primitive is tested with: its rotation and position.
u32 player_transform(guest_context& ctx) { return game_object(ctx, player_object(ctx)).placement().at; }

}  // namespace

void gun_machine_shells_update(guest_context& ctx, const gun_machine_layout& l) {
    charge(ctx, 30);
    const gun_machine_block b = machine_block(ctx);
    for (u32 r = 0; r < gun_machine_block::shell_count; ++r) {
        const gun_shell_record shell = b.shell(r);
        if (shell.active() == 0) continue;
        charge(ctx, 40);
        // Counting down before the step gives a count of n exactly n steps, the last one at zero.
        // The guard stops a count of zero, or one a hit has cleared, from going negative and
        // missing the zero test below.
        if (shell.frames_left() > 0) shell.set_frames_left(shell.frames_left() - 1);
        // The phase is read once, before the step, so the step and the ending that follows it
        // belong to the same phase.
        const bool blast = shell.phase() != gun_shell_phase::flight;
        if (blast)
            blast_step(ctx, shell);
        else
            flight_step(ctx, shell);
        if (shell.frames_left() != 0) continue;
        if (blast)
            blast_end(ctx, shell);
        else
            blast_start(ctx, l, shell);
    }
}

// The segment against the player's collision primitive, through the test
// routine of the primitive's shape class; 1 with the hit in `result`.
u32 player_segment_test(guest_context& ctx, const short_vector& start, const short_vector& end,
                        const collision_result& result) {
    charge(ctx, 30);
    const game_object p(ctx, player_object(ctx));
    // The primitive is a shared template filled in for this one test, so its radius and centre are
    // valid only until the function ends.
    const model_face prim(ctx, sphere_face_template);
    prim.set_radius_squared((u32)p.radius_squared());
    for (u32 k = 0; k < 3; ++k) prim.set_centre(k, p.centre(k));
    // The centre is made relative to the player's position because the test also receives the
    // player's transform, which holds that position. A centre of 1200 with the player at 1000
    // becomes 200.
    for (u32 k = 0; k < 3; ++k) prim.set_centre(k, (s16)(prim.centre(k) - (s16)p.position(k)));

    const u32 shape = prim.face_class();
    // The shape indexes the class table only when in range. An unknown shape or a class without a
    // test routine is logged and answered as a miss.
    const u32 record = shape < draw_class_table.count ? draw_class_table(ctx, shape) : 0;
    const u32 test = record != 0 ? draw_class(ctx, record).segment_test() : 0;
    u32 answer = 0;
    if (test == 0) {
        log_printf("gun machine: the player's primitive of shape %u has no segment test\n", shape);
    } else {
        guest_frame_of<segment_frame> frame(ctx);
        // The routine takes the end point before the start point, the reverse of this function's
        // own order. It writes the hit point to the frame's first vector and the normal to its
        // second.
        answer = call_address(ctx, test, prim.at, player_transform(ctx), end.at, start.at, frame->from().at,
                              frame->to().at, segment_test_mode);
        if ((answer & segment_hit_bits) != 0) {
            // The result is filled only on a hit; after a miss it still holds what the caller had
            // in it.
            for (u32 k = 0; k < 3; ++k) {
                result.set_point(k, frame->from().v(k));
                result.set_slide(k, frame->from().v(k));
                result.set_normal(k, frame->to().v(k));
            }
            // The hit is on an object and not on a polygon, so the polygon word is set to all ones
            // and the object word names the player.
            result.set_polygon(0xffffffffu);
            result.set_object(p.at);
        }
    }
    // The template's centre is put back to zero on every path, including the one without a test
    // routine; the radius keeps the player's value.
    for (u32 k = 0; k < 3; ++k) prim.set_centre(k, 0);
    // The hit bits are reduced to exactly 1 or 0 because the flight step compares the answer with
    // 1.
    return (answer & segment_hit_bits) != 0 ? 1 : 0;
}

GUEST_OVERLAY_FUNCTION(tovak4e, 0x70d0, gun_machine_shells_update_tovak4e, () -> void) {
    gun_machine_shells_update(ctx, gun_machine_in_tovak4e);
}
// The flight step reaches the test through this entry, passing the addresses of guest records and
// not host values.
GUEST_OVERLAY_FUNCTION(tovak4e, 0x835c, player_segment_test_tovak4e,
                       (short_vector start, short_vector end, collision_result result) -> u32) {
    return player_segment_test(ctx, start, end, result);
}
