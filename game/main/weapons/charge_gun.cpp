// The charge gun: a held weapon (the player's first child). The primary
// request fires bolts, one every fifth frame; the secondary one charges a
// shot that is released when the request ends. Every effect part is made once
// with the gun and afterwards only shown, hidden and moved. A part whose
// creation failed stays 0 in its slot and every use passes it by.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/charge_gun.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/charge_gun_model.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/handle_slot.h"
#include "game/records/model_instance.h"
#include "game/records/point_light.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace {


// Owns the charge gun's parts and timing, and calls out for bolt flight, the charged shot and the
// rings. Init stores the address of each part it makes in the gun's private block, and release
// gives them back. Update turns the player's requests into shots, while late update poses the gun
// and runs the effects. The refire count links the two: it spaces the bolts, and its top value
// tells late update to show the muzzle flash. Apart from the refire query, which starts from the
// player, the entry points work on the current object.
constexpr s32 bolt_range_squared = 62500;  // 250 units
constexpr u8 billboard_mode = 2;
constexpr s16 flash_depth_bias = -5;
constexpr u32 light_radius = 768;
constexpr s32 light_priority = 1;
constexpr u32 trail_no_spawn = 0x200000;
// Must equal the value charge_gun_bolt_fire stores in refire; a different one would show the
// muzzle flash late or not at all.
constexpr u16 refire_frames = 4;
constexpr s16 hum_delay_frames = 5;

void hide_mesh(guest_context& ctx, u32 mesh, bool hidden) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags(hidden ? (m.flags() | mesh_instance_bits::hidden) : (m.flags() & ~mesh_instance_bits::hidden));
}

// The mesh chain held in the word at `slot`, released; the word is cleared.
void release_mesh(guest_context& ctx, u32 slot) {
    // Takes the address of the slot rather than the mesh so that it can zero the word. A second
    // release of the same slot then finds 0 and does nothing.
    const u32 m = guest_read32(ctx, slot);
    if (m == 0) return;
    call<mesh_instance_release_chain>(ctx, m);
    guest_write32(ctx, slot, 0);
}

void made_or_logged(u32 part, const char* what) {
    if (part == 0) log_printf("charge_gun_init: no %s, the gun goes without it\n", what);
}

}  // namespace

// The meshes made here start hidden, the light disabled and the glow inactive, so they stay unseen
// until later code turns them on. Each result is stored even when it is 0, since that is how later
// code learns that the part is missing.
GUEST_FUNCTION(0x80078980, charge_gun_init, () -> void) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    const charge_gun_state s(ctx, o.private_block());
    const render_view view(ctx, main_view(ctx));
    s.set_refire(0);
    held_weapon_hand_set(ctx, s.hand(), charge_hand_quaternion, charge_hand_translation(ctx));

    held_weapon_tint_apply(ctx, o);

    for (u32 k = 0; k < charge_gun_state::bolt_count; ++k) {
        const gun_bolt b = s.bolt(k);
        const u32 made = call<mesh_instance_from_asset>(ctx, charge_bolt_asset, 0u);
        b.set_mesh(made);
        made_or_logged(made, "bolt mesh");
        if (made != 0) {
            const mesh_instance m(ctx, made);
            call<mesh_instance_attach>(ctx, m, view, 0);
            m.set_draw_mode(billboard_mode);
            m.set_flags(m.flags() | mesh_instance_bits::hidden);
        }
        // Set outside the mesh check, because a bolt whose mesh could not be made still flies and
        // is traced.
        b.set_range_squared(bolt_range_squared);
        b.set_owner(o.at);
    }

    const u32 flash = call<mesh_instance_from_asset>(ctx, charge_flash_asset, 0u);
    s.set_flash(flash);
    made_or_logged(flash, "muzzle flash");
    if (flash != 0) {
        const mesh_instance m(ctx, flash);
        m.set_depth_bias(flash_depth_bias);
        m.set_flags(m.flags() | mesh_instance_bits::hidden);
        call<mesh_instance_attach>(ctx, m, view, 0);
    }

    // The light is given the address of light_matrix, which lets light_at move it by writing that
    // matrix's translation. The identity rotation is filled in below.
    const u32 light = call<light_point_create>(ctx, s.light_matrix().at, light_colour(ctx, charge_light_colour),
                                               light_radius, light_priority);
    s.set_light(light);
    made_or_logged(light, "muzzle light");
    if (light != 0) {
        const draw_node n = point_light(ctx, light).node();
        n.set_flags(n.flags() | point_light_disabled);
    }
    const gte_matrix lm = s.light_matrix();
    lm.set_rotation_identity();

    const u32 glow = call<value_animator_create>(ctx, value_animator_template(ctx, charge_glow_template),
                                                 s.glow_point_address());
    s.set_glow(glow);
    made_or_logged(glow, "glow animator");
    if (glow != 0) {
        const value_animator a(ctx, glow);
        a.set_flags((u16)(a.flags() & ~value_animator_bits::active));
    }

    const charge_shot shot = s.shot();
    const u32 shot_mesh = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, charge_shot_mesh), 0u);
    shot.set_mesh(shot_mesh);
    made_or_logged(shot_mesh, "charged-shot mesh");
    if (shot_mesh != 0) {
        const mesh_instance m(ctx, shot_mesh);
        call<mesh_instance_use_polar_shape>(ctx, m);
        call<mesh_instance_attach>(ctx, m, view, 0);
        m.set_draw_mode(billboard_mode);
        m.set_flags(m.flags() | mesh_instance_bits::hidden);
    }
    shot.set_range_squared(bolt_range_squared);
    shot.set_owner(o.at);

    const u32 trail = call<particle_group_create>(ctx, particle_template(ctx, charge_trail_template), 0u, 0u);
    shot.set_trail(trail);
    made_or_logged(trail, "trail particle group");
    if (trail != 0) {
        const particle_group g(ctx, trail);
        g.set_flags(g.flags() | trail_no_spawn);
        g.set_owner(shot.at);  // the shot's position is the emitter
    }

    call<charge_rings_build>(ctx, s);
    s.set_hum_delay(hum_delay_frames);
    s.set_hum_a(-1);
    s.set_hum_b(-1);

    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const charge_gun_model model(ctx, skeleton.model_header());
    s.set_muzzle_xy(model.muzzle_xy());
    s.set_muzzle_z(model.muzzle_z());
}

// Undoes charge_gun_init. Light, glow and trail are tested for 0 here, and release_mesh does the
// same for the mesh slots, so a gun with missing parts can be released too.
GUEST_FUNCTION(0x80078838, charge_gun_release, () -> void) {
    charge(ctx, 60);
    const charge_gun_state s(ctx, game_object(ctx, current_object(ctx)).private_block());
    for (u32 k = 0; k < charge_gun_state::bolt_count; ++k) release_mesh(ctx, s.bolt(k).mesh_address());
    release_mesh(ctx, s.flash_address());
    if (s.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, s.light_address()), 0u);
    if (s.glow() != 0) call<value_animator_destroy>(ctx, value_animator(ctx, s.glow()));
    release_mesh(ctx, s.shot().mesh_address());
    if (s.shot().trail() != 0) {
        call<particle_group_destroy>(ctx, particle_group(ctx, s.shot().trail()));
        s.shot().set_trail(0);
    }
    release_mesh(ctx, s.ring_mesh_address());
    held_sound_stop(ctx, s.hum_a());
    held_sound_stop(ctx, s.hum_b());
}

GUEST_FUNCTION(0x80078c00, charge_gun_update, () -> void) {
    charge(ctx, 40);
    const charge_gun_state s(ctx, game_object(ctx, current_object(ctx)).private_block());
    const u32 f = status_flag_word(ctx);
    if (s.glow() != 0) {
        const value_animator a(ctx, s.glow());
        // Frees the glow for a new taker. glow_at refuses while this flag is set, so without the
        // clearing the glow would stay at the first impact it was lent to.
        a.set_flags((u16)(a.flags() & ~value_animator_bits::active));
    }
    const s16 ammunition = weapon_inventory(ctx).ammo_30();
    if (f & status_bits::primary) {
        if (ammunition > 0) {
            // Firing sets the count to 4. The next four updates bring it to 3, 2, 1 and 0, and the
            // one after that fires, which puts the bolts of a held request five updates apart.
            if (s.refire() != 0)
                s.set_refire((u16)(s.refire() - 1));
            else
                call<charge_gun_bolt_fire>(ctx);
        }
    } else {
        // Letting go drops the rest of the wait, so separate presses can fire faster than a held
        // request.
        s.set_refire(0);
    }
    // Ammunition is read again because the bolt above may have used the last unit. With one left
    // and both requests present, the bolt takes it and no charge starts, unless the modifier that
    // spares ammunition is on.
    if ((f & status_bits::secondary) && weapon_inventory(ctx).ammo_30() > 0 &&
        !(s.shot().flags() & charge_shot_bits::active))
        call<charge_gun_charge_start>(ctx);
    if (s.ring_mesh() != 0 && !(mesh_instance(ctx, s.ring_mesh()).flags() & mesh_instance_bits::hidden))
        call<charge_rings_update>(ctx, s);
    if (s.hum_delay() > 0) s.set_hum_delay((s16)(s.hum_delay() - 1));
}

GUEST_FUNCTION(0x80078cfc, charge_gun_late_update, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const charge_gun_state s(ctx, o.private_block());
    // Light and flash are turned off before the calls below, so they stay on only if something
    // turns them on again. The bolt update relies on this order, as it tests the disabled flag to
    // see whether the light is free.
    if (s.light() != 0) {
        const draw_node n = point_light(ctx, s.light()).node();
        n.set_flags(n.flags() | point_light_disabled);
    }
    hide_mesh(ctx, s.flash(), true);
    call<held_weapon_pose_update>(ctx, s.hand().at);
    call<charge_shot_update>(ctx, s);
    call<charge_gun_bolts_update>(ctx, s);
    // A count still at its top value means that a bolt was fired and the countdown has not begun,
    // which is when the flash is due.
    if (s.refire() != refire_frames || s.flash() == 0) return;

    const mesh_instance flash(ctx, s.flash());
    hide_mesh(ctx, flash.at, false);
    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const gte_matrix bone = bone_record(ctx, skeleton.bones()).world();
    gte_set_rotation(ctx, bone);
    gte_set_translation(ctx, bone);
    gte_write_data(ctx, gte_vxy0, s.muzzle_xy());
    gte_write_data(ctx, gte_vz0, s.muzzle_z());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    const gte_matrix world(ctx, flash.placement());
    // MAC1 to MAC3 carry the full 32-bit result for the 32-bit translation; IR1 to IR3 would be
    // limited to 16 bits.
    for (u32 i = 0; i < 3; ++i) world.set_t(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));

    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    // Gives 3072 to 5119 where 4096 is one, so the flash varies from three quarters to about one
    // and a quarter of its size.
    const u32 size = 3072 + ((seed >> 16) & 0x7fff) % 2048;
    const gte_matrix local(ctx, flash.local_matrix());
    // The nine 16-bit elements are packed two to a word, so the low halves of words 0, 2 and 4 are
    // elements 0, 4 and 8, the diagonal. The size there and 0 everywhere else make a uniform
    // scale.
    for (u32 i = 0; i < 5; ++i) local.set_rotation_word(i, i % 2 == 0 ? size : 0);
    for (u32 i = 0; i < 4; ++i) world.set_rotation_word(i, o.placement().rotation_word(i));
    world.set_m(8, o.placement().m(8));
}

GUEST_FUNCTION(0x800794f4, charge_gun_refire_is, (u32 value) -> u32) {
    charge(ctx, 16);
    const u32 player = player_object(ctx);
    if (player == 0) return 0;
    const u32 w = game_object(ctx, player).child_link();
    if (w == 0) return 0;
    const game_object gun(ctx, w);
    // The type has to be checked before the private block is read as charge_gun_state, since
    // another weapon may keep something else there. No player, no child and another weapon all
    // answer 0, even when the value asked for is 0.
    if (entity_record(ctx, gun.entity()).type() != charge_gun_type) return 0;
    return charge_gun_state(ctx, gun.private_block()).refire() == value ? 1u : 0u;
}

GUEST_FUNCTION(0x800794a8, charge_gun_charge_start, () -> void) {
    charge(ctx, 20);
    const charge_gun_state s(ctx, game_object(ctx, current_object(ctx)).private_block());
    const charge_shot shot = s.shot();
    // Assigned, so flags of the previous shot are dropped. The active flag also keeps
    // charge_gun_update from calling this again while the shot lasts.
    shot.set_flags(charge_shot_bits::active);
    shot.set_phase(charge_phase::charging);
    shot.set_level(0);
    shot.set_ticks(0);
    call<player_action_timer_set>(ctx, 90u);
    call<charge_rings_reset>(ctx, s);
}
