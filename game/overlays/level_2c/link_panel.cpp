// Level 2c's link panel, rotor and linked fixture, and the cone mesh tables.
#include "game/overlays/level_2c/link_panel.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level_2c/level_2c_links.h"
#include "game/declarations/overlays/level_3b_3g/ring_maker_c_decl.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/model_points_block.h"
#include "game/records/rotor_block.h"
#include "game/records/single_mesh_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace link_panel;

namespace {

// Runs a usable panel, a spinning rotor and a fixture that carries a mesh, and fills the tables of
// a cone mesh. On creation the panel and rotor turn entity words into link ids in their actor
// registers, while the fixture finds its links by type and keeps them in the script answers. The
// rotor must be created before it is updated, since the update starts from the home height, spin,
// speed and sound handle set there. The message routines just set flag bits and report whether
// they took the message.
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
actor_record actor_of(const game_object& o) { return actor_record(*o.ctx, o.actor()); }
skeleton_record skeleton_of(const game_object& o) {
    return skeleton_record(*o.ctx, model_instance(*o.ctx, o.model_instance()).skeleton());
}
bone_record spin_bone(const game_object& o) { return skeleton_bone(skeleton_of(o), spin_part); }

// Returns the next speed and leaves storing it to the caller. Mode 0 stops at once, 1 accelerates,
// 2 brakes down to 0, 3 closes in on the cruise speed from either side, and another value keeps
// the speed.
s32 rotor_speed_step(s32 speed, s32 mode, u32 brake_units) {
    switch (mode) {
        case 0: return 0;
        case 1: return (s32)((u32)speed + (u32)speed_step);  // no limit: wraps as the guest's add
        case 2: {
            // More units brake more gently. With 0 units the bias leaves a divisor of 16 and the
            // speed drops by 49152, the same as one acceleration step; with 2 units the divisor is
            // 76 and the drop is 10347.
            const u32 divisor = brake_units * brake_per_unit + brake_bias;
            const s32 left = (s32)((u32)speed - guest_udiv(brake_numerator, divisor).quot);
            return left < 0 ? 0 : left;
        }
        case 3:
            // Both directions clamp at the cruise speed, or the rotor would swing around it. From
            // 0x3c000 a step would reach 0x48000 and from 0x44000 it would reach 0x38000; both
            // return 0x40000.
            if (speed < cruise_speed) return speed + speed_step < cruise_speed ? speed + speed_step : cruise_speed;
            return speed - speed_step > cruise_speed ? speed - speed_step : cruise_speed;
        default: return speed;
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2c, 0x10490, link_panel_create, () -> void) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    const entity_record e(ctx, o.entity());
    actor_of(o).set_reg(panel_link_reg, (s32)area_link_id(ctx, e.state_a()));
    tovak2c_usable_mesh_make(ctx, o, panel_mesh, "tovak2c link panel");
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x10510, link_panel_cleanup, () -> void) {
    charge(ctx, 8);
    tovak2c_usable_mesh_release(ctx, current(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x10550, link_panel_used, () -> u32) {
    charge(ctx, 5);
    return tovak2c_usable_point_used(ctx, current(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x10570, link_panel_message,
                       (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {
    charge(ctx, 8);
    (void)entity, (void)argument;
    // Unlike the rotor's message 1, this has no fallback to the entity: without an object the
    // message is refused.
    if (message != 0 || object == 0) return 0;
    const game_object o(ctx, object);
    o.set_flags_e(o.flags_e() | panel_flags_e);
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1059c, rotor_create, () -> void) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const entity_record e(ctx, o.entity());
    const actor_record a = actor_of(o);
    a.set_reg(rotor_link_a_reg, (s32)area_link_id(ctx, e.state_b()));
    a.set_reg(rotor_link_b_reg, (s32)area_link_id(ctx, e.state_c()));
    const u32 entry = call<archive_entry_address>(ctx, rotor_archive_entry);
    if (entry != 0)
        call<model_resource_apply>(ctx, skeleton_of(o).at, resource_table(ctx, entry).records(), 0u);
    else
        log_printf("tovak2c rotor: archive entry %u is not loaded; the model keeps its skeleton\n", rotor_archive_entry);
    // Looked up after the archive resource has been applied, so the flag goes on the bone of the
    // skeleton the rotor ends up with.
    const bone_record part = spin_bone(o);
    part.set_flags(part.flags() | part_spin_bit);
    const rotor_block r(ctx, o.private_block());
    r.set_spin(0);
    r.set_speed(0);
    // While this stays -1, rotor_update returns before it touches the sound rate.
    r.set_sound(-1);
    // The update computes the height from this saved value, so the bob does not add up from one
    // call to the next.
    r.set_home_y(o.position_y());
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x106c4, rotor_message,
                       (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {
    charge(ctx, 10);
    (void)argument;
    if (message == 0) {
        if (object == 0) return 0;
        const game_object o(ctx, object);
        o.set_flags_e(o.flags_e() | panel_flags_e);
        return 1;
    }
    // Message 1 can be taken without a live object, by marking the entity, whereas message 0 needs
    // one.
    if (message != 1) return 0;
    if (object == 0) {
        entity.set_flags(entity.flags() | off_flags_a);
        return 1;
    }
    const game_object o(ctx, object);
    o.set_flags_a(o.flags_a() | off_flags_a);
    o.set_flags_e(o.flags_e() | off_flags_e);
    return 1;
}

namespace {
log_note no_divisor_note;  // logged once a run
}  // namespace

// Poses the bone from the stored spin first and advances the spin afterwards, so a new speed shows
// in the pose of the next call. The mode is read from the actor register on each call, so a change
// there takes effect at the next update.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x10740, rotor_update, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const entity_record e(ctx, o.entity());
    const actor_record a = actor_of(o);
    const rotor_block r(ctx, o.private_block());
    const bone_record part = spin_bone(o);
    part.set_flags(part.flags() | part_spin_bit);
    // The low 12 bits of the spin are a fraction. At the cruise speed of 0x40000 the angle moves
    // 64 units per update, and one acceleration step of 0xc000 is worth 12.
    call<rotation_about_y>(ctx, (u32)(r.spin() >> 12), part.local());
    const s32 speed = rotor_speed_step(r.speed(), a.reg(rotor_mode_reg), e.state_a());
    r.set_speed(speed);
    // Added as unsigned, so a rotor that keeps turning wraps around instead of overflowing a
    // signed value.
    r.set_spin((s32)((u32)r.spin() + (u32)speed));
    // The phase is cut to 0 to 31 and scaled by 128, so the table index runs from 0 to 3968 and
    // phase 32 is the same as phase 0.
    const u32 k = (u32)a.script_answer_b() & phase_mask;
    const s32 c = (s16)(sine_cosine_table(ctx, k * phase_step) >> 16);
    // At c = 4096 the rotor sits at its home height; c = 0 adds 380 to y and c = -4096 adds 760,
    // so the bob stays on one side of home.
    o.set_position_y(r.home_y() - (((c - 4096) * bob_scale) >> 10));
    if (r.sound() == -1) return;
    const u32 divisor = e.state_a() * brake_per_unit;
    // There is no bias here as there is in the brake divisor, so an entity word of 0 would divide
    // by zero. A word of 2 gives 60 and a rate of 68.
    if (divisor == 0) {
        if (no_divisor_note.first())
            log_printf("tovak2c rotor: entity word +52 gives no sound-rate divisor; the rate is left\n");
        return;
    }
    call<sound_envelope_rate_set>(ctx, r.sound().handle(), rate_numerator / divisor, 1u);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x109b0, linked_fixture_create, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    if (o.collision_body() != 0) {
        const collision_body body(ctx, o.collision_body());
        body.set_summary((u16)(body.summary() | fixture_body_bit));
        // Just the first prim of the body is marked, and a body without prims is left with its
        // summary bit alone.
        if (body.prims() != 0) {
            const collision_prim p(ctx, body.prims());
            p.set_flags((u16)(p.flags() | fixture_prim_bits));
        }
    } else {
        log_printf("tovak2c linked fixture: no collision body to mark\n");
    }
    const actor_record a = actor_of(o);
    // Both links start at 0, so a type that is not found below reads as no link instead of a
    // leftover value.
    a.set_script_answer_a(0);
    a.set_script_answer_b(0);
    for (u32 k = 0; k < 2; ++k) {
        const u32 found = call<level_ref_find>(ctx, fixture_ref_mask, (s32)fixture_types[k], 0u);
        if (found == 0) continue;
        // The entity's id is kept, not its address. Type 99 goes to the first script answer and
        // type 64 to the second.
        const u32 id = (u32)entity_record(ctx, found).id();
        k == 0 ? a.set_script_answer_a(id) : a.set_script_answer_b(id);
    }
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak2c_image.address(fixture_mesh), o.placement().at);
    // Stored before the check, so the block holds 0 when no mesh could be made.
    single_mesh_block(ctx, o.private_block()).set_mesh(mesh);
    if (mesh == 0) {
        log_printf("tovak2c linked fixture: no mesh instance\n");
        return;
    }
    const mesh_instance m(ctx, mesh);
    const u32 point = skeleton_of(o).model_header() + fixture_point;
    const gte_matrix local(ctx, m.instance_matrix());
    // The three 16-bit coordinates are sign-extended, so 0xfff0 becomes -16. They go into the
    // instance's own matrix, which makes them an offset from the object's placement passed at
    // creation.
    for (u32 c = 0; c < 3; ++c) local.set_t(c, (s16)guest_read16(ctx, point + 2 * c));
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
}

// The 14 vertices are the apex at 0, the large ring at 1 to 7 and two small rings at 8 to 10 and
// 11 to 13. Faces 0 to 6 belong to the large cone and faces 7 to 9 join the small rings to the
// apex.
GUEST_OVERLAY_FUNCTION(tovak2c, 0x11780, cone_mesh_tables_build, () -> void) {
    using namespace ring_maker_a;
    charge(ctx, 40);
    const u32 vertices_at = tovak2c_image.address(vertices), faces_at = tovak2c_image.address(faces);
    // Vertex 0 and the large ring with its seven faces are ring maker C's cone.
    cone_fan_build(ctx, vertices_at, faces_at, 1, large_radius, large_centre_z);
    ring_about_z_make(ctx, vertices_at + mesh_vertex::record_size * first_ring_a, small_ring_points, small_radius,
                      small_centre_z, 0);
    // Has the same size and centre as the ring before it and differs just by the turn, which opens
    // a gap between matching points for the joining faces to span.
    ring_about_z_make(ctx, vertices_at + mesh_vertex::record_size * first_ring_b, small_ring_points, small_radius,
                      small_centre_z, turn);
    for (u32 j = joint_faces; j-- > 0;) {
        charge(ctx, 10);
        // Faces are filled upwards while j counts down: j = 2 writes face 7 from vertices 0, 10
        // and 13, and j = 0 writes face 9 from 0, 8 and 11.
        const mesh_source_face f(ctx, faces_at + mesh_source_face::record_size * (first_joint + (joint_faces - 1 - j)));
        f.set_head(joint_kind);
        f.set_vertex_index(0, 0);
        f.set_vertex_index(1, (u16)(first_ring_a + j));
        f.set_vertex_index(2, (u16)(first_ring_b + j));
        f.set_vertex_index(3, 0);
        f.set_frame(-1);
        f.set_uv_a(default_texture_word_a(ctx));
        f.set_uv_b(default_texture_word_b(ctx));
    }
}
