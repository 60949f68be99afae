// Level 4c's beam turret: a barrel that turns towards its target point 11
// units a frame on pitch and yaw and, while told to fire, traces a 2048-unit
// beam from the muzzle to the first object it meets, stretches the beam mesh
// to it, hits it and keeps a firing and an impact loop sounding.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/actor_record.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace {


constexpr u32 hidden = 1;             // mesh flags
constexpr u32 group_off = 0x200000;   // particle group flags
constexpr u32 glow_paused = 0x4;      // particle group flags, cleared on resume
constexpr u16 actor_paused = 0x10;    // actor record task flags
// The pitch a turret that is not active sinks or rises to; its yaw stays where it is.
constexpr s16 rest_pitch = -227;
constexpr s32 turn_step = 11;
constexpr u32 muzzle_vertex = 584;    // byte offset of the muzzle in the model's vertices
constexpr u32 probe_options = 328;
constexpr u16 beam_info = 1, beam_damage = 0x503c;  // class 5, 60 points
constexpr u16 told_type = 168;        // entities told where the beam met them
constexpr u32 hit_point_message = 3;
// Indexes of the block's three meshes. The order must match turret_meshes and the draw modes in
// beam_turret_create.
enum : u32 { beam, muzzle, impact };

// Scratch record in guest memory, so that angles_toward_point can write its result through a guest
// address. The three angles start at byte 16 and use 6 of the last 8 bytes.
struct angles_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_ARRAY(s16, angle, 16, 3);
    using guest_record::guest_record;
};

// Holds the two ends of the beam's probe in guest memory for ray_cast_objects, each as three
// halfwords in an 8-byte slot.
struct probe_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_ARRAY(s16, start, 16, 3);
    GUEST_ARRAY(s16, end, 24, 3);
    using guest_record::guest_record;
};

beam_turret_block block_of(const game_object& o) { return beam_turret_block(*o.ctx, o.private_block()); }

// The flag bit means hidden, so showing clears it. A zero mesh is passed over, which lets callers
// ignore a mesh that could not be made.
void show(guest_context& ctx, u32 mesh, bool on) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags(on ? m.flags() & ~hidden : m.flags() | hidden);
}

// Sets first and clears second, so a bit given in both masks ends up clear. A zero group is passed
// over.
void group_flags(guest_context& ctx, u32 group, u32 set, u32 clear) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags((g.flags() | set) & ~clear);
}

gte_matrix placement_of(guest_context& ctx, u32 placement) { return gte_matrix(ctx, placement); }

// Returns zero if the instance cannot be made. The block then holds zero, and the users of that
// mesh test for it.
u32 mesh_made(guest_context& ctx, const game_object& o, u32 asset) {
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak4c_image.address(asset), o.placement().at);
    if (mesh == 0) {
        log_printf("beam turret %08x: no mesh from %05x\n", o.at, asset);
        return 0;
    }
    mesh_instance(ctx, mesh).set_fade(0);
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    return mesh;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4c, 0xf278, beam_turret_create, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const beam_turret_block b = block_of(o);
    const entity_record e(ctx, o.entity());
    // The entity's angles are scaled by 16 into the units the turret turns in: 64 becomes 1024.
    // The result is cut to 16 bits.
    for (u32 i = 0; i < 3; ++i) b.set_angle(i, (s16)(e.angle(i) << 4));
    const u8 modes[3] = {2, 3, 1};
    for (u32 i = 0; i < 3; ++i) {
        b.set_mesh(i, mesh_made(ctx, o, tovak4c_data::turret_meshes[i]));
        // The muzzle mesh keeps the draw mode it was made with; only the beam and the impact get
        // one here.
        if (b.mesh(i) != 0 && i != muzzle) mesh_instance(ctx, b.mesh(i)).set_draw_mode(modes[i]);
    }
    b.set_control(0);
    const u32 templates[2] = {tovak4c_data::turret_glow, tovak4c_data::turret_impact};
    for (u32 i = 0; i < 2; ++i) {
        const u32 g = call<particle_group_create>(ctx, particle_template(ctx, tovak4c_image.address(templates[i])),
                                                  o.placement().at, 0u);
        i == 0 ? b.set_glow_group(g) : b.set_impact_group(g);
        // Both groups start switched off; beam_turret_fire switches them on at its first hit.
        group_flags(ctx, g, group_off, 0);
    }
    // Elements 2 and 8 are the x and z parts of the rotation's third column, the axis the beam
    // also follows. Y does not use the column: it is the object's own y less 400. The sums wrap
    // and are cut to 16 bits.
    b.set_ahead(0, (s16)((u32)o.position_x() + (u32)(s32)o.rotation(2)));
    b.set_ahead(1, (s16)((u32)o.position_y() - 400u));
    b.set_ahead(2, (s16)((u32)o.position_z() + (u32)(s32)o.rotation(8)));
    // The value -1 means that no sound is held; beam_turret_fire tests for it before it starts the
    // impact loop.
    b.set_fire_sound(-1);
    b.set_impact_sound(-1);
}

// Pitch and yaw step towards the target angles. A turret that is on but has
// no aim request keeps the angles it has, and so holds still.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xf420, beam_turret_update, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const beam_turret_block b = block_of(o);
    // This copy only chooses the target angles. The firing test further down reads the control
    // word again.
    const u32 f = b.control();
    guest_frame_of<angles_frame> frame(ctx);
    const short_vector target(ctx, frame->angle_address(0));
    if ((f & beam_turret_bits::active) == 0) {
        target.set_v(0, rest_pitch), target.set_v(1, b.angle(1)), target.set_v(2, b.angle(2));
    } else if ((f & beam_turret_bits::aim) != 0) {
        call<angles_toward_point>(ctx, long_vector(ctx, o.position_address(0)), long_vector(ctx, b.target_address(0)),
                                  target, 1u);
    } else {
        for (u32 i = 0; i < 3; ++i) target.set_v(i, b.angle(i));
    }
    // The sign of each difference chooses the direction of the step. Both are taken before the
    // step, so they show where the turret stood when the frame began.
    const s32 dp = call<angle_difference>(ctx, (u32)(s32)target.v(0), (u32)(s32)b.angle(0));
    const s32 dy = call<angle_difference>(ctx, (u32)(s32)target.v(1), (u32)(s32)b.angle(1));
    bool changed = false;
    if (dp != 0) {
        b.set_angle(0, (s16)call<angle_step_toward>(ctx, (u32)(s32)b.angle(0), (u32)(s32)target.v(0),
                                                    dp > 0 ? turn_step : -turn_step));
        changed = true;
    }
    if (dy != 0) {
        b.set_angle(1, (s16)call<angle_step_toward>(ctx, (u32)(s32)b.angle(1), (u32)(s32)target.v(1),
                                                    dy > 0 ? turn_step : -turn_step));
        changed = true;
    }
    // The aim request ends on a frame that starts with both angles on target, which is the frame
    // after the last step at the earliest. Until aim is set again, an active turret then ignores
    // changes to its target point.
    if (dp == 0 && dy == 0) b.set_control(b.control() & ~beam_turret_bits::aim);
    // The object's matrix is rebuilt only after a step. Roll goes in with the other two angles but
    // is never stepped.
    if (changed) call<rotation_from_angles_yxz>(ctx, short_vector(ctx, b.angle_address(0)), o.placement());

    // The muzzle's offset: the model's muzzle vertex turned by the object's rotation.
    const u32 vertices = skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).model_header();
    // Must come after the rebuild above, or the muzzle would lag one frame behind the barrel.
    gte_load_rotation_words(ctx, o.rotation_address(0));
    const short_vector muzzle_point(ctx, vertices + muzzle_vertex);
    gte_write_data(ctx, gte_vxy0, muzzle_point.xy_word());
    gte_write_data(ctx, gte_vz0, (u16)muzzle_point.z());
    gte_command(ctx, gte_mvmva_rt_v0);
    s32 d[3];
    // The three results are in consecutive registers from gte_ir1. They are an offset from the
    // object, to which place_at_muzzle adds the object's position.
    for (u32 i = 0; i < 3; ++i) d[i] = (s16)gte_read_data(ctx, gte_ir1 + (int)i);
    auto place_at_muzzle = [&](u32 matrix) {
        const gte_matrix m = placement_of(ctx, matrix);
        for (u32 i = 0; i < 3; ++i) m.set_t(i, (s32)((u32)o.position(i) + (u32)d[i]));
    };

    // Both bits are needed: a turret told to fire but not active takes the idle path below.
    if ((b.control() & (beam_turret_bits::active | beam_turret_bits::fire)) ==
        (beam_turret_bits::active | beam_turret_bits::fire)) {
        for (u32 i : {beam, muzzle}) {
            if (b.mesh(i) == 0 || mesh_instance(ctx, b.mesh(i)).placement() == 0) continue;
            const mesh_instance mesh(ctx, b.mesh(i));
            show(ctx, mesh.at, true);
            const gte_matrix m = placement_of(ctx, mesh.placement());
            // Copying the rotation every frame also restores the beam's third column to full
            // length. beam_turret_fire shortens that column in place, so without this copy the
            // scaling would build up from frame to frame.
            for (u32 k = 0; k < 9; ++k) m.set_m(k, o.rotation(k));
            place_at_muzzle(mesh.placement());
        }
        // Has to follow the loop above, since it reads the beam's start and direction from the
        // beam mesh's matrix.
        call<beam_turret_fire>(ctx, b, o);
        held_sound_start(ctx, b.fire_sound(), tovak4c_image.address(tovak4c_data::turret_fire_sound), o.position_address(0));
        return;
    }
    for (u32 i : {beam, muzzle, impact}) show(ctx, b.mesh(i), false);
    group_flags(ctx, b.impact_group(), group_off, 0);
    // While firing, a hit moves the glow group to the point struck; here it goes back to the
    // muzzle. Unlike the impact group it is not switched off.
    if (b.glow_group() != 0 && particle_group(ctx, b.glow_group()).placement() != 0)
        place_at_muzzle(particle_group(ctx, b.glow_group()).placement());
    held_sound_stop(ctx, b.fire_sound());
    held_sound_stop(ctx, b.impact_sound());
}

// Takes the ray from the beam mesh's matrix, so beam_turret_update must have placed that mesh
// first. Without a beam mesh or its matrix nothing is traced and nothing is hit.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xf8c4, beam_turret_fire, (beam_turret_block b, game_object o) -> void) {
    charge(ctx, 90);
    if (b.mesh(beam) == 0 || mesh_instance(ctx, b.mesh(beam)).placement() == 0) return;
    const gte_matrix axis = placement_of(ctx, mesh_instance(ctx, b.mesh(beam)).placement());
    guest_frame_of<probe_frame> frame(ctx);
    s16 half[3];
    for (u32 i = 0; i < 3; ++i) {
        // Elements 2, 5 and 8 form the beam's axis. A full axis of 4096 halves to 2048, the length
        // of the probe. The halves are kept because the matrix column is rescaled below, before
        // the impact direction needs them.
        half[i] = (s16)(axis.m(3 * i + 2) >> 1);
        frame->set_start(i, (s16)axis.t(i));
        frame->set_end(i, (s16)(frame->start(i) + half[i]));
    }
    const collision_result hit = common_collision_result(ctx);
    const u32 found = call<ray_cast_objects>(ctx, frame->start_address(0), frame->end_address(0), probe_options, 0u,
                                             0u, o.at, hit.at);
    // With nothing in reach the beam keeps its full length; only the impact mesh and group are
    // turned off.
    if (found == 0) {
        show(ctx, b.mesh(impact), false);
        group_flags(ctx, b.impact_group(), group_off, 0);
        return;
    }
    // The beam's axis column, scaled to the hit's distance (2048 is the
    // full probe); the squares wrap as the processor's.
    u32 square = 0;
    for (u32 i = 0; i < 3; ++i) {
        // The difference is cut to 16 bits like the coordinates, so it stays right when the
        // probe's end has wrapped.
        const s32 diff = (s16)(hit.point(i) - frame->start(i));
        square += (u32)diff * (u32)diff;
    }
    // Here 4096 stands for full length. A distance of 1024 gives 1024 * 4096 / 2048 = 2048, and an
    // axis element of 4096 becomes 4096 * 2048 >> 12 = 2048, half the beam. A distance of 2048
    // leaves the column as it is.
    const s32 k = (s32)((u32)call<fixed_sqrt>(ctx, (s32)square) * 4096u) / 2048;
    for (u32 i = 0; i < 3; ++i) axis.set_m(3 * i + 2, (s16)((s32)((u32)(s32)axis.m(3 * i + 2) * (u32)k) >> 12));

    auto place_at_hit = [&](u32 matrix) {
        if (matrix == 0) return;
        for (u32 i = 0; i < 3; ++i) placement_of(ctx, matrix).set_t(i, hit.point(i));
    };
    if (b.mesh(impact) != 0) {
        place_at_hit(mesh_instance(ctx, b.mesh(impact)).placement());
        show(ctx, b.mesh(impact), true);
    }
    // The glow group, too, moves from the muzzle to the hit point, and both groups are switched on
    // by clearing group_off.
    for (u32 g : {b.glow_group(), b.impact_group()}) {
        if (g == 0) continue;
        place_at_hit(particle_group(ctx, g).placement());
        group_flags(ctx, g, 0, group_off);
    }
    if (b.impact_group() != 0) {
        const beam_turret_impact_params p(ctx, particle_group(ctx, b.impact_group()).params());
        // The negative sign points the impact effect back along the beam. A half axis of 2048
        // gives -2048 >> 4 = -128.
        for (u32 i = 0; i < 3; ++i) p.set_direction(i, (s16)((s16)-half[i] >> 4));
    }
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(0);
    // The first word of the result holds x and y as two halfwords, so one read fills both; z
    // follows by itself.
    m.set_impact_xy(guest_read32(ctx, hit.at));
    m.set_impact_z((u16)hit.point(2));
    m.set_info(beam_info);
    m.set_damage(beam_damage);
    m.set_damage_class(0);
    const u32 struck = hit.object();
    call<object_post_hit>(ctx, o.at, game_object(ctx, struck), m);
    const entity_record e(ctx, game_object(ctx, struck).entity());
    // The message carries the guest address of the hit point, not its coordinates.
    if (e.type() == told_type) call<object_send_message>(ctx, e.id(), hit_point_message, hit.point_address(0));
    // The point is copied into the block only when no impact loop is held, so the stored point
    // does not follow the beam while the loop plays.
    if (b.impact_sound() == -1) {
        for (u32 i = 0; i < 3; ++i) b.set_impact(i, hit.point(i));
        held_sound_start(ctx, b.impact_sound(), tovak4c_image.address(tovak4c_data::turret_impact_sound), b.impact_address(0));
    }
}

// Zero meshes and groups are skipped, so a turret that was only partly made can be released too.
// Both sounds are stopped last.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xfd18, beam_turret_release, () -> void) {
    charge(ctx, 30);
    const beam_turret_block b = block_of(game_object(ctx, current_object(ctx)));
    for (u32 i = 0; i < 3; ++i) {
        if (b.mesh(i) == 0) continue;
        call<mesh_instance_release_chain>(ctx, b.mesh(i));
        b.set_mesh(i, 0);
    }
    // A group that was never made is not destroyed.
    for (u32 g : {b.glow_group(), b.impact_group()})
        if (g != 0) call<particle_group_destroy>(ctx, particle_group(ctx, g));
    held_sound_stop(ctx, b.fire_sound());
    held_sound_stop(ctx, b.impact_sound());
}

// Message 1 pauses the turret, 0 resumes it, and 2 and 3 set and clear the active bit. The answer
// is zero in each case, also for an unknown message or a zero object.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xfdf0, beam_turret_message, (entity_record, u32 object, u32 message, u32) -> u32) {
    charge(ctx, 12);
    if (object == 0) return 0;
    const game_object o(ctx, object);
    const beam_turret_block b = block_of(o);
    const actor_record a(ctx, o.actor());
    switch (message) {
        case 0:
            a.set_task_flags((u16)(a.task_flags() & ~actor_paused));
            // The saved word has no fire bit, so a resumed turret can turn again but does not
            // shoot until it is told to.
            b.set_control(b.saved_control());
            if (b.glow_group() != 0) {
                const particle_group g(ctx, b.glow_group());
                g.set_flags(g.flags() & ~glow_paused);
                g.set_delay(1);
                // Replaces the life of 3 that the pause gave the group.
                g.set_life(-1);
            }
            return 0;
        case 1:
            a.set_task_flags((u16)(a.task_flags() | actor_paused));
            // The control word has to be saved before it is cleared. A second pause without a
            // resume between them would save the cleared word, so the two messages must alternate.
            b.set_saved_control(b.control() & ~beam_turret_bits::fire);
            // With no active bit the next update takes the idle path, which hides the meshes and
            // stops both sounds.
            b.set_control(0);
            if (b.glow_group() != 0) particle_group(ctx, b.glow_group()).set_life(3);
            return 0;
        // Only the active bit changes; the aim and fire bits stay as they are.
        case 2: b.set_control(b.control() | beam_turret_bits::active); return 0;
        case 3: b.set_control(b.control() & ~beam_turret_bits::active); return 0;
        default: return 0;
    }
}
