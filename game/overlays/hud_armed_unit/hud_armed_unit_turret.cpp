// The armed turret's set-up with its effect meshes and the shared beam
// geometry, its release, and the pose that mounts it on the carrier.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/mesh_append.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_parts.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"

using namespace hud_armed_unit;
using namespace hud_armed_unit_parts;

namespace {

hud_armed_unit_turret_block block_of(guest_context& ctx, const game_object& o) {
    return hud_armed_unit_turret_block(ctx, o.private_block());
}

// One of the flare, flash and blast meshes: made from the module's asset on
// the shared identity (each instance copies it), nearer by 6, attached and
// hidden. 0 when none could be made.
u32 effect_mesh(guest_context& ctx, const hud_armed_unit_layout& l, u16 phase) {
    const u32 m = call<mesh_instance_from_asset>(ctx, l.image.address(l.effect_asset), identity_matrix_b.address);
    if (m == 0) {
        log_printf("armed turret: no effect mesh; the turret fires without it\n");
        return 0;
    }
    const mesh_instance mi(ctx, m);
    mi.set_depth_bias(mesh_depth_bias);
    call<mesh_instance_attach>(ctx, mi, render_view(ctx, main_view(ctx)), 0);
    // Each effect mesh stays hidden until the update reveals it: `muzzle_mesh_show` for a flare or
    // flash, `blast_place` for the blast.
    mesh_set_hidden(ctx, m, true);
    // Phase 0, which the blast passes, leaves the instance's colour offset untouched.
    if (phase != 0) mi.set_colour_offset((s16)phase);
    return m;
}

// The ribbon: 28 units wide with a 2-unit core, 256 units a segment.
void beam_geometry_build(guest_context& ctx, const mesh_instance& m) {
    // The primitives below name vertices by index from 0, so the first ring has to land at the
    // start of the array.
    m.set_vertex_count(0);
    m.set_primitive_count(0);
    const mesh_appender b{ctx, m};
    for (u32 r = 0; r < beam_rings; ++r) {
        charge(ctx, 30);
        // All vertices have x 0, so the ribbon lies flat in the yz plane; ring 3 sits at z 768.
        for (s16 y : ring_y) b.vertex(0, y, (s16)(ring_spacing * (s32)r), 0);
    }
    for (u32 s = 0; s < beam_segments; ++s) {
        charge(ctx, 60);
        // First vertex of ring `s`; the offsets +5 to +9 below reach the next ring, which holds
        // only with five vertices to a ring. For `s` = 2, `v` is 10 and the first quad joins 10,
        // 11, 15 and 16. Vertices +0 to +2 carry the ribbon in two quads that share the middle
        // line, +3 and +4 the core.
        const u16 v = (u16)(ring_vertices * s);
        b.primitive(beam_primitive_kind, {v, (u16)(v + 1), (u16)(v + 5), (u16)(v + 6)}, {0, 1, 0, 1});
        b.primitive(beam_primitive_kind, {(u16)(v + 1), (u16)(v + 2), (u16)(v + 6), (u16)(v + 7)}, {1, 0, 1, 0});
        b.primitive(beam_primitive_kind, {(u16)(v + 3), (u16)(v + 4), (u16)(v + 8), (u16)(v + 9)}, {2, 2, 2, 2});
    }
}

}  // namespace

// Prepares the current object as a turret with no cycle running. The variant decides what it gets:
// the burst gun another model entry and no meshes, the projectile launcher a blast and three
// flashes, any other variant the beam and its flare. A mesh that can't be made leaves 0 in its
// slot, which the update and the release test for.
void hud_armed_unit_turret_setup(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 80);
    const game_object o = current(ctx);
    const hud_armed_unit_turret_block p = block_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    p.set_carrier(o.parent());
    const hud_armed_unit_actor a = actor_of(ctx, o);
    // No cycle bit is set, and the chance is the bound that the update's random draw must fall
    // below before a shot starts.
    a.set_bits(0);
    a.set_firing_chance(0);
    const u8 variant = entity_record(ctx, o.entity()).variant();
    u32 entry = gun_model_entry;
    if (variant == burst_variant) {
        entry = burst_model_entry;
    } else if (variant == projectile_variant) {
        p.set_blast(effect_mesh(ctx, l, 0));
        for (u32 k = 0; k < 3; ++k) p.set_flash(k, effect_mesh(ctx, l, flash_phase[k]));
    } else {
        hud_armed_unit_beam_mesh_build(ctx, l);
        p.set_flare(effect_mesh(ctx, l, flare_phase));
    }
    // The rest rotation lands in the block because `hud_armed_unit_turret_pose` rebuilds the
    // bone's local rotation from it each time.
    p.set_gun_bone(model_take_bone_1(ctx, s, entry, p.rest_word_address(0)).at);
    p.set_yaw(0);
    p.set_pitch(0);
    // The pose lifts this flag only around its own matrix update.
    s.set_flags(s.flags() | skeleton_posed_by_owner);
}

// Gives the current turret its own beam instance, while the vertex and primitive arrays lie in the
// module's image and serve every beam turret. `beam_trace` later sets how much of them an instance
// draws and stretches it to the traced length.
void hud_armed_unit_beam_mesh_build(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const hud_armed_unit_turret_block p = block_of(ctx, o);
    const u32 world = skeleton_bone(skeleton_of(ctx, o), gun_bone).world().at;
    const u32 beam = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, l.image.address(l.beam_descriptor)), world);
    // Stored before the test, so a failed creation leaves 0 and both `beam_trace` and the release
    // pass over the mesh.
    p.set_beam(beam);
    if (beam == 0) {
        // The shared geometry waits for the next beam turret.
        log_printf("armed turret: no beam mesh; the turret fires no beam\n");
        return;
    }
    const mesh_instance m(ctx, beam);
    m.set_vertices(l.image.address(l.beam_vertices));
    m.set_primitives(l.image.address(l.beam_primitives));
    // The flag lives in the image beside the arrays: the first turret to get an instance fills
    // them, later ones only point at them. Their vertex and primitive counts come from
    // `beam_trace`, which runs in the same step that first shows the beam.
    const image_variable<u32> built{l.image, l.beam_built};
    if (built(ctx) == 0) {
        built.set(ctx, 1);
        beam_geometry_build(ctx, m);
    }
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    mesh_set_hidden(ctx, beam, true);
}

// Serves all variants alike: a slot that the variant did not fill holds 0 and is skipped.
void hud_armed_unit_turret_release(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 60);
    const hud_armed_unit_turret_block p = block_of(ctx, current(ctx));
    // Takes the slot's address rather than the handle, so that it can clear the word and a second
    // release finds nothing to do.
    const auto release_mesh = [&](u32 slot) {
        if (guest_read32(ctx, slot) == 0) return;
        call<mesh_instance_release_chain>(ctx, guest_read32(ctx, slot));
        guest_write32(ctx, slot, 0);
    };
    release_mesh(p.beam_address());
    if (p.projectile() != 0) {
        // A projectile still in flight is destroyed outright, while the impact glow below is only
        // stopped.
        call<particle_group_destroy>(ctx, particle_group(ctx, p.projectile()));
        p.set_projectile(0);
    }
    for (u32 k = 0; k < 3; ++k) release_mesh(p.flash_address(k));
    release_mesh(p.flare_address());
    release_mesh(p.blast_address());
    if (p.impact_glow() != 0) call<particle_group_stop>(ctx, particle_group(ctx, p.impact_glow()));
    if (p.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, p.light_address()), 0u);
    // Clears the carrier's own word for this turret, so the carrier does not keep pointing at a
    // released object.
    if (p.carrier_slot() != 0) guest_write32(ctx, p.carrier_slot(), 0);
}

// Turns the yaw and pitch chosen by `aim` into matrices. The position comes from the mount point,
// the placement from the carrier's rotation and the yaw, and the gun bone's local rotation from
// its rest pose and the pitch.
void hud_armed_unit_turret_pose(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 120);
    const game_object o = current(ctx);
    const hud_armed_unit_turret_block p = block_of(ctx, o);
    if (o.parent() == 0 || p.carrier_bones() == 0 || p.gun_bone() == 0) {
        log_printf("armed turret: no carrier to stand on; not posed\n");
        return;
    }
    const game_object carrier(ctx, o.parent());
    const gte_matrix mount = bone_record(ctx, p.carrier_bones()).world();
    const gte_point_result at = gte_rotate_translate(ctx, mount, p.mount(0), p.mount(1), p.mount(2), false);
    for (u32 i = 0; i < 3; ++i) o.set_position(i, at.v[i]);
    // The yaw rotation is written first and its columns are then turned by the carrier's rotation,
    // giving carrier times yaw. That order is what makes the yaw relative to the carrier.
    call<rotation_about_y>(ctx, (u32)(s32)p.yaw(), o.placement());
    call<gte_load_rotation>(ctx, carrier.placement());
    gte_rotate_columns(ctx, o.placement());
    // The part matrices take the pitch of the previous pose.
    const skeleton_record s = skeleton_of(ctx, o);
    // Lifted for this one update and put back at once, so the skeleton counts as posed by its
    // owner at all other times.
    s.set_flags(s.flags() & ~skeleton_posed_by_owner);
    call<hierarchy_update_matrices>(ctx, s);
    s.set_flags(s.flags() | skeleton_posed_by_owner);
    const gte_matrix local = bone_record(ctx, p.gun_bone()).local();
    // Starts afresh from the pitch and then applies the rest rotation, giving rest times pitch.
    // Nothing builds up from pose to pose, so `pitch` is an absolute angle and not a step.
    call<rotation_about_x>(ctx, (u32)(s32)p.pitch(), local);
    gte_load_rotation_words(ctx, p.rest_word_address(0));
    gte_rotate_columns(ctx, local);
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_HUD_ARMED_UNIT_TURRET_ROWS(ov)                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.turret_release, hud_armed_unit_turret_release_##ov, () -> void) { \
        hud_armed_unit_turret_release(ctx, hud_armed_unit_in_##ov);                                              \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.turret_pose, hud_armed_unit_turret_pose_##ov, () -> void) {  \
        hud_armed_unit_turret_pose(ctx, hud_armed_unit_in_##ov);                                                 \
    }
// Every image in the list gets a release and a pose row; the set-up and beam rows below are
// written for tovak1 alone.
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_TURRET_ROWS)
#undef QEL_HUD_ARMED_UNIT_TURRET_ROWS

GUEST_OVERLAY_FUNCTION(tovak1, hud_armed_unit_in_tovak1.turret_setup, hud_armed_unit_turret_setup_tovak1, () -> void) {
    hud_armed_unit_turret_setup(ctx, hud_armed_unit_in_tovak1);
}
GUEST_OVERLAY_FUNCTION(tovak1, hud_armed_unit_in_tovak1.beam_mesh_build, hud_armed_unit_beam_mesh_build_tovak1,
                       () -> void) {
    hud_armed_unit_beam_mesh_build(ctx, hud_armed_unit_in_tovak1);
}
