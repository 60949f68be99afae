// The blade: a held weapon (the player's first child, entity type 3). The
// primary request swings it: its edge leaves a trail and sparks and is tested
// against the world and the objects (blade_dart.cpp). The secondary request
// charges it up to 48 with a hum, a converging glow and an orb; a throw from
// the game data then sends the dart that ends in a lightning discharge. Every
// effect part is made once with the blade and afterwards only shown, hidden,
// moved and refilled. A part whose creation failed stays 0 in its slot (and
// is logged); every use and the release pass it by.
#include "game/kernel/draw_lists.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/character_record.h"
#include "game/records/colour_keys.h"
#include "game/records/handle_slot.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/spin_particle.h"
#include "game/records/puff_particle.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 light_radius = 768;
constexpr s32 light_priority = 1;
constexpr s16 disc_depth_bias = -256;
constexpr u16 discharge_nodes = 17, discharge_links = 16;
constexpr s16 hero_charging = 3072, hero_idle = -1;
// Thresholds on the charge count: the hum may start below 5, its volume is set below 24, and the
// crackle plays above 24, in seven frames out of eight.
constexpr u16 hum_start_below = 5, hum_volume_below = 24, crackle_above = 24;
constexpr s16 hum_volume_floor = 10, hum_volume_top = 40;
// Envelope per unit of charge: a count of 10 gives 850, and the full 48 gives 4080.
constexpr u16 hum_envelope_step = 85;
constexpr u16 fade_in_frames = 5;
// Added to the trail's fade in each fading frame, so a trail at 0 reaches the full 4096 in eight
// frames.
constexpr s16 fade_step = 512, fade_full = 4096;
constexpr u16 burst_spent = 4096;  // reaction C's progress once its burst is spent
// Requests of the status flag word that write presets into the hero's
// character record every frame.
constexpr u32 preset_slow = 0x40, preset_stop = 0x80, preset_target = 0x100;
constexpr u32 preset_target_limits = 0xdf, preset_slow_limits = 0x42, preset_stop_limits = 0x103;
// A distance of 100 units, kept squared so that the test needs no square root.
constexpr u32 near_target_squared = 10000;
constexpr u32 status_reset_keeps = 0xfffe1fff;  // character state bits 0x2000..0x10000 cleared

blade_block block_of(guest_context& ctx, u32 object) { return blade_block(ctx, game_object(ctx, object).private_block()); }

void mesh_hidden(guest_context& ctx, u32 mesh, bool hidden) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags(hidden ? (m.flags() | mesh_instance_bits::hidden) : (m.flags() & ~mesh_instance_bits::hidden));
}

// False also for a part that was not created, so callers need no test for 0 of their own.
bool mesh_shown(guest_context& ctx, u32 mesh) {
    return mesh != 0 && !(mesh_instance(ctx, mesh).flags() & mesh_instance_bits::hidden);
}

void group_flags_set(guest_context& ctx, u32 group, u32 bits) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    // Setting blade_no_spawn leaves the group's live count as it is. Particles already out
    // therefore remain until they end by themselves or group_empty drops them.
    g.set_flags(g.flags() | bits);
}

void group_flags_clear(guest_context& ctx, u32 group, u32 bits) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(g.flags() & ~bits);
}

void group_empty(guest_context& ctx, u32 group) {
    if (group == 0) return;
    // Reads the group's state as a spin_state, so it may be used just on groups with that kind of
    // state, here sparks, glow and orb. Reaction C keeps a puff_state instead.
    spin_state(ctx, particle_group(ctx, group).state()).set_live(0);
}

// Lets a group emit again from an empty start.
void group_restart(guest_context& ctx, u32 group) {
    group_flags_clear(ctx, group, blade_no_spawn);
    group_empty(ctx, group);
}

void light_off(guest_context& ctx, const blade_block& b, bool off) {
    if (b.light() == 0) return;
    const draw_node n = point_light(ctx, b.light()).node();
    n.set_flags(off ? (n.flags() | point_light_disabled) : (n.flags() & ~point_light_disabled));
}

// On, in the blade's colour.
void light_up(guest_context& ctx, const blade_block& b) {
    // The colour is written again at each start because the trail fade in blade_late_update scales
    // the light's own components down. Without this, the next swing would begin with the dimmed
    // light.
    light_off(ctx, b, false);
    if (b.light() == 0) return;
    const point_light l(ctx, b.light());
    l.set_colour_rg(blade_light_colour(ctx).red_green());
    l.set_colour(2, blade_light_colour(ctx).blue());
}

// The hero's shot-effect word; nothing while there is no hero.
void hero_effect_state(guest_context& ctx, s16 value) {
    if (hero_object(ctx) == 0) return;
    player_private(ctx, game_object(ctx, hero_object(ctx)).private_block()).set_shot_effect_state(value);
}

u32 made_or_logged(u32 part, const char* what) {
    if (part == 0) log_printf("blade_init: no %s, the blade goes without it\n", what);
    return part;
}

// A particle group owned by the block, draining (or not) from the start.
u32 group_create(guest_context& ctx, const blade_block& b, u32 templ, u32 placement, bool draining, const char* what) {
    // The owner is the address of the blade's block, so a group must not outlast it; blade_release
    // destroys them. On failure the 0 is returned for the caller to store in its slot.
    const u32 g = made_or_logged(call<particle_group_create>(ctx, particle_template(ctx, templ), placement, 0u), what);
    if (g == 0) return 0;
    if (draining) group_flags_set(ctx, g, blade_no_spawn);
    particle_group(ctx, g).set_owner(b.at);
    return g;
}

void group_destroy(guest_context& ctx, const blade_block& b, u32 offset) {
    // The slot is named by its byte offset in the block, which lets blade_release walk several
    // slots in one loop. Writing 0 back makes a second call do nothing.
    const u32 g = guest_read32(ctx, b.at + offset);
    if (g == 0) return;
    call<particle_group_destroy>(ctx, particle_group(ctx, g));
    guest_write32(ctx, b.at + offset, 0);
}

void mesh_release(guest_context& ctx, const blade_block& b, u32 offset) {
    const u32 m = guest_read32(ctx, b.at + offset);
    if (m == 0) return;
    call<mesh_instance_release_chain>(ctx, m);
    guest_write32(ctx, b.at + offset, 0);
}

// Leaves the blade without a mode: trail hidden, sparks, glow and orb
// emptied and hidden, light off.
void charge_parts_stop(guest_context& ctx, const blade_block& b) {
    // Harder than the end of a mode in modes_idle, which lets sparks already out remain: here the
    // three groups are hidden and emptied at once. The mode bits are left to the caller.
    mesh_hidden(ctx, b.trail_mesh(), true);
    for (u32 g : {b.sparks(), b.glow(), b.orb()}) group_flags_set(ctx, g, blade_no_spawn | particle_group_bits::hidden);
    light_off(ctx, b, true);
    for (u32 g : {b.sparks(), b.glow(), b.orb()}) group_empty(ctx, g);
}

void swing_request(guest_context& ctx, const blade_block& b) {
    // A request that is still held finds the bit set and changes nothing, so the swing is set up
    // once. A charge bit already present is not cleared here.
    if (b.modes() & blade_mode_bits::swing) return;
    b.set_modes((u16)(b.modes() | blade_mode_bits::swing));
    // blade_late_update counts up from this 0 to time the trail's fade-in.
    b.set_mode_frames(0);
    if (b.trail_mesh() != 0) call<blade_trail_reset>(ctx, mesh_instance(ctx, b.trail_mesh()));
    group_restart(ctx, b.sparks());
    light_up(ctx, b);
}

void charge_request(guest_context& ctx, const game_object& o, const blade_block& b) {
    // The first frame of a charge sets up the parts and returns with the count at 0. Later frames
    // add one each, so the count is 1 on the second frame and stays at blade_charge_full once it
    // gets there.
    if (!(b.modes() & blade_mode_bits::charge)) {
        b.set_modes((u16)(b.modes() | blade_mode_bits::charge));
        b.set_mode_frames(0);
        b.set_charge_count(0);
        if (b.trail_mesh() != 0) call<blade_trail_reset>(ctx, mesh_instance(ctx, b.trail_mesh()));
        light_up(ctx, b);
        group_restart(ctx, b.glow());
        group_restart(ctx, b.orb());
        // Puts the orb back on the blade, since it is left with the dart when a charge ends in a
        // throw.
        if (b.orb() != 0) particle_group(ctx, b.orb()).set_placement(o.placement().at);
        hero_effect_state(ctx, hero_charging);
        return;
    }
    const u16 c = b.charge_count() + 1 > blade_charge_full ? blade_charge_full : (u16)(b.charge_count() + 1);
    b.set_charge_count(c);
    // Repeated in each frame after the first, so the trail, sparks and light come back if
    // something else turned them off during the charge.
    mesh_hidden(ctx, b.trail_mesh(), false);
    group_flags_clear(ctx, b.sparks(), blade_no_spawn);
    light_off(ctx, b, false);
    if (b.hum_sound() == -1) {
        // The hum starts only in the first frames of a charge; one that could
        // not start then leaves the charge without it.
        if (c < hum_start_below)
            held_sound_start(ctx, b.hum_sound(), blade_hum_sound);
    } else {
        if (c < hum_volume_below) {
            // The volume sinks as the charge grows: a count of 2 gives 38 and a count of 23 gives
            // 17. From 24 on, the volume is left as it was and only the envelope goes on changing.
            const s16 v = (s16)(hum_volume_top - c);
            call<sound_volume_set>(ctx, (u32)b.hum_sound(), 1u, v < hum_volume_floor ? hum_volume_floor : v);
        }
        call<sound_envelope_set>(ctx, b.hum_sound().handle(), (u16)(c * hum_envelope_step), 1u);
    }
    // The crackle of a full charge needs no hum.
    if (c > crackle_above && (game_frame_counter(ctx) & 7) != 0)
        call<sound_play>(ctx, blade_crackle_sound, 0u, 0u, 0u, 0);
}

void modes_idle(guest_context& ctx, const blade_block& b) {
    // Ends one mode per call, the swing first. If both bits are set, the charge is ended by the
    // next frame without a request; with no bit set nothing happens, so it can run in each idle
    // frame.
    if (b.modes() & blade_mode_bits::swing) {
        b.set_modes((u16)(b.modes() & ~blade_mode_bits::swing));
        mesh_hidden(ctx, b.trail_mesh(), true);
        // The group is kept visible and unemptied, so sparks already out can finish after the
        // swing.
        group_flags_set(ctx, b.sparks(), blade_no_spawn);
        light_off(ctx, b, true);
        hero_effect_state(ctx, hero_idle);
    } else if (b.modes() & blade_mode_bits::charge) {
        b.set_modes((u16)(b.modes() & ~blade_mode_bits::charge));
        mesh_hidden(ctx, b.trail_mesh(), true);
        for (u32 g : {b.sparks(), b.glow(), b.orb()}) group_flags_set(ctx, g, blade_no_spawn);
        // The orb stays with a flying dart.
        if (!(b.dart().flags() & blade_dart_bits::flying)) {
            // With no dart in flight the orb would be left hanging at the blade, so it is hidden
            // and emptied at once.
            group_flags_set(ctx, b.orb(), blade_no_spawn | particle_group_bits::hidden);
            group_empty(ctx, b.orb());
        }
        light_off(ctx, b, true);
        hero_effect_state(ctx, hero_idle);
        held_sound_stop(ctx, b.hum_sound());
    }
}

// The presets the status flag word asks of the hero's character record.
void character_presets(guest_context& ctx) {
    // The three presets are applied in turn and may overlap. Limit bits add up, while a later
    // speed overwrites an earlier one: with 0x40 and 0x80 both set, the maximum ends at 31, not 0.
    // Nothing is restored here when a request goes away.
    const u32 hero = hero_object(ctx);
    if (hero == 0) return;
    const game_object h(ctx, hero);
    const character_record cr(ctx, h.character());
    if (status_flag_word(ctx) & preset_target) {
        bool near = false;
        const aim_targets w = player_private(ctx, h.private_block()).weapon_state();
        // Without a locked target the hero does not count as near, and the preset keeps him
        // moving.
        if (w.target_locked() != 0) {
            const s32 dx = w.aim_point(0) - h.position_x(), dz = w.aim_point(2) - h.position_z();
            // Measured on the ground, without height, and strictly below the limit: offsets of 60
            // and 79 give 9841 and are near, 60 and 80 give exactly 10000 and are not.
            near = (u32)(dx * dx + dz * dz) < near_target_squared;
        }
        cr.set_limits(cr.limits() | preset_target_limits);
        // Equal minimum and maximum hold the hero at one speed: 125 on the way, 0 once near, where
        // the deceleration is doubled to stop him sooner.
        cr.set_min_speed(near ? 0 : 125);
        cr.set_max_speed(near ? 0 : 125);
        cr.set_acceleration(near ? 0 : 125);
        cr.set_deceleration(near ? 125 : 62);
        cr.set_turn_cap(0);
    }
    if (status_flag_word(ctx) & preset_slow) {
        cr.set_max_speed(0);
        cr.set_limits(cr.limits() | preset_slow_limits);
    }
    if (status_flag_word(ctx) & preset_stop) {
        cr.set_max_speed(31);
        cr.set_min_speed(0);
        cr.set_limits(cr.limits() | preset_stop_limits);
    }
}

}  // namespace

// Makes the blade's parts and brings them to rest: modes and dart flags cleared, sound slots at
// -1, light off, dart and disc hidden. The current object must be the blade. Failed parts leave 0
// in their slots and the set-up carries on.
GUEST_FUNCTION(0x80070278, blade_init, () -> void) {
    charge(ctx, 300);
    const game_object o(ctx, current_object(ctx));
    const blade_block b(ctx, o.private_block());
    b.set_modes(0);
    b.set_hum_sound(-1);
    b.set_dart_sound(-1);
    held_weapon_hand_set(ctx, b.hand(), blade_hand_quaternion.address, blade_hand_translation(ctx));

    held_weapon_tint_apply(ctx, o);

    const mesh_descriptor trail_d(ctx, blade_trail_descriptor);
    // The ramp is built from the descriptor's own colour keys before a mesh is created from that
    // descriptor; the dart below follows the same order.
    call<colour_ramp_build>(ctx, colour_keys(ctx, trail_d.colour_keys()));
    const u32 trail = made_or_logged(call<mesh_instance_create>(ctx, trail_d, 0u), "trail mesh");
    b.set_trail_mesh(trail);
    if (trail != 0) {
        call<blade_trail_build>(ctx, mesh_instance(ctx, trail));
        mesh_instance(ctx, trail).set_extra_area(o.at);  // the trail's owner
    }

    call<discharge_set_create>(ctx, b.discharge(), discharge_nodes, discharge_links);

    call<colour_ramp_build>(ctx, colour_keys(ctx, blade_sparks_colour_keys(ctx)));
    // The sparks get no placement, while glow and orb are given the address of the blade's own, so
    // those two are tied to where the blade is.
    b.set_sparks(group_create(ctx, b, blade_sparks_template, 0, true, "spark group"));
    call<colour_ramp_build>(ctx, colour_keys(ctx, blade_glow_colour_keys(ctx)));
    b.set_glow(group_create(ctx, b, blade_glow_template, o.placement().at, true, "glow group"));
    b.set_orb(group_create(ctx, b, blade_orb_template, o.placement().at, true, "orb group"));
    b.set_wall_sparks(group_create(ctx, b, blade_wall_sparks_template, 0, true, "wall spark group"));
    // Shares its template with the wall sparks but is a group of its own, so the two can run at
    // the same time.
    b.set_reaction_a(group_create(ctx, b, blade_wall_sparks_template, 0, true, "hit spark group"));
    const u32 c = group_create(ctx, b, blade_reaction_c_template, 0, false, "hit burst group");
    b.set_reaction_c(c);
    // This group is not created draining like the others. Its progress is set to the spent value
    // instead, so that no burst plays before the first hit.
    if (c != 0) puff_state(ctx, particle_group(ctx, c).state()).set_progress(burst_spent);
    b.set_streak(group_create(ctx, b, blade_streak_template, 0, true, "hit streak group"));

    const u32 light = made_or_logged(
        call<light_point_create>(ctx, b.light_matrix().at, blade_light_colour(ctx), light_radius, light_priority),
        "light");
    b.set_light(light);
    light_off(ctx, b, true);
    const gte_matrix lm = b.light_matrix();
    // Set once, as blade_late_update moves the light by writing the translation alone.
    lm.set_rotation_identity();
    b.dart().set_flags(0);
    b.set_self(o.at);

    const mesh_descriptor dart_d(ctx, blade_dart_descriptor);
    call<colour_ramp_build>(ctx, colour_keys(ctx, dart_d.colour_keys()));
    const u32 dart = made_or_logged(call<mesh_instance_create>(ctx, dart_d, 0u), "dart mesh");
    b.set_dart_mesh(dart);
    if (dart != 0) {
        mesh_hidden(ctx, dart, true);
        call<mesh_instance_use_dart_shape>(ctx, mesh_instance(ctx, dart));
    }
    const u32 disc = made_or_logged(call<mesh_instance_create>(ctx, mesh_descriptor(ctx, blade_disc_descriptor), 0u),
                                    "disc mesh");
    b.set_disc_mesh(disc);
    if (disc != 0) {
        const mesh_instance k(ctx, disc);
        mesh_hidden(ctx, disc, true);
        call<mesh_instance_use_hex_shape>(ctx, k);
        call<mesh_instance_attach>(ctx, k, render_view(ctx, main_view(ctx)), 0);
        // Given to the disc alone; the dart mesh above keeps the bias it was created with.
        k.set_depth_bias(disc_depth_bias);
    }
    call<status_flags_clear_all>(ctx, 0u);
    b.set_word_0(0);
    b.set_half_4(0);
}

// Undoes blade_init for the current object and returns the hero's shot effect to idle, so that a
// blade taken away during a charge does not leave him in the charging state.
GUEST_FUNCTION(0x800710f4, blade_release, () -> void) {
    charge(ctx, 80);
    const blade_block b = block_of(ctx, current_object(ctx));
    hero_effect_state(ctx, hero_idle);
    held_sound_stop(ctx, b.hum_sound());
    held_sound_stop(ctx, b.dart_sound());
    // Byte offsets of the three mesh slots; the loop below lists the seven group slots in the same
    // way. A change to the layout of blade_block must be carried over to these numbers.
    mesh_release(ctx, b, 192);
    mesh_release(ctx, b, 124);
    mesh_release(ctx, b, 128);
    call<discharge_set_release>(ctx, b.discharge());
    for (u32 offset : {288u, 292u, 296u, 300u, 304u, 312u, 308u}) group_destroy(ctx, b, offset);
    // The light is given by the address of its slot, unlike the meshes and groups, which are given
    // by their own addresses.
    if (b.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, b.light_address()), 0u);
}

// Turns the status flag word into modes for this frame, then moves the dart and the discharge
// while they are active. Trail, light and particles are left to blade_late_update.
GUEST_FUNCTION(0x8007057c, blade_update, () -> void) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    const blade_block b(ctx, o.private_block());
    const u32 w = status_flag_word(ctx);
    // The primary request wins when both are set. modes_idle runs just when neither is, so going
    // straight from a charge to a swing does not pass through the end of the charge.
    if (w & status_bits::primary)
        swing_request(ctx, b);
    else if (w & status_bits::secondary)
        charge_request(ctx, o, b);
    else
        modes_idle(ctx, b);
    character_presets(ctx);
    // Independent of the modes, because the dart flies on after the charge that threw it has
    // ended.
    if (b.dart().flags() & blade_dart_bits::flying) call<blade_dart_fly>(ctx);
    if (mesh_shown(ctx, b.discharge().bolt_mesh())) call<discharge_set_update>(ctx, b.discharge());
}

// Second half of the blade's frame: sets the pose, advances the trail with its light and fades,
// then updates the particle groups. The mode frame count grows here, and just while a mode is set
// and the trail is visible.
GUEST_FUNCTION(0x80070b08, blade_late_update, () -> void) {
    charge(ctx, 100);
    const game_object o(ctx, current_object(ctx));
    const blade_block b(ctx, o.private_block());
    call<held_weapon_pose_update>(ctx, b.hand().at);
    call<object_copy_link_offsets>(ctx, o, game_object(ctx, o.parent()));
    if ((b.modes() & (blade_mode_bits::swing | blade_mode_bits::charge)) && mesh_shown(ctx, b.trail_mesh())) {
        const mesh_instance t(ctx, b.trail_mesh());
        call<blade_trail_advance>(ctx, t);
        // Read after the advance, so that the light sits at this frame's first trail vertex and
        // not at the last frame's.
        const mesh_vertex edge(ctx, t.vertices());
        for (u32 i = 0; i < 3; ++i) b.light_matrix().set_t(i, edge.v(i));
        const u16 n = (u16)(b.mode_frames() + 1);
        b.set_mode_frames(n);
        if (n < fade_in_frames) {
            // Fades the new trail in: frames 1 to 4 set 3072, 2048, 1024 and 0, where a higher
            // value is fainter.
            t.set_fade((s16)((fade_in_frames - 1 - n) * 1024));
        } else if (status_flag_word(ctx) & status_bits::trail_fade) {
            // Tested after the fade-in, so a fade request has no effect in the first four frames
            // of a mode.
            const s32 f = t.fade() + fade_step;
            t.set_fade((s16)(f > fade_full ? fade_full : f));
            if (b.light() != 0) {
                const point_light l(ctx, b.light());
                // Keeps three quarters of the light per frame, so 4080 becomes 3060 and then 2295.
                // light_up restores the colour at the start of the next mode.
                for (u32 i = 0; i < 3; ++i) l.set_colour(i, (s16)((l.colour(i) * 3) >> 2));
            }
        }
    }
    // Outside the mode test above, so particles that are still out when a mode ends go on being
    // updated. The orb is skipped while hidden.
    if (b.sparks() != 0) call<blade_sparks_update>(ctx, particle_group(ctx, b.sparks()));
    if (b.glow() != 0) call<blade_glow_update>(ctx, particle_group(ctx, b.glow()));
    if (b.orb() != 0 && !(particle_group(ctx, b.orb()).flags() & particle_group_bits::hidden))
        call<blade_orb_update>(ctx, particle_group(ctx, b.orb()));
}

// Grants the next step of a combo, or returns 0. Step 0 needs a status word without combo bits,
// step 1 needs the bit of step 0, and step 2 the bit of step 1, so steps cannot be skipped. The
// input is tested after that, and nothing is changed before all the tests have passed.
GUEST_FUNCTION(0x80071208, blade_combo_request, (blade_combo_ask ask) -> u32) {
    charge(ctx, 30);
    const u32 w = status_flag_word(ctx);
    u32 grant;
    switch (ask.step()) {
    case 0:
        if (w & status_bits::combo_any) return 0;
        grant = status_bits::combo_0;
        break;
    case 1:
        if (!(w & status_bits::combo_0)) return 0;
        grant = status_bits::combo_1;
        break;
    case 2:
        if (!(w & status_bits::combo_1)) return 0;
        grant = status_bits::combo_2;
        break;
    default: return 0;
    }
    const input_action a = bound_action(ctx, 0);
    // A latch of 0 is free and one with the blade's own claim may be used again, which lets later
    // steps of the same combo pass.
    if (a.latch() != 0 && a.latch() != blade_input_claim) return 0;  // another user holds the input
    if (!(a.state() & input_action_pressed)) return 0;
    a.set_latch(blade_input_claim);
    // Records the granted step; the request for the following step looks for this bit.
    call<status_flags_set>(ctx, grant);
    return ask.granted_value();
}

GUEST_FUNCTION(0x80072348, blade_status_reset, () -> void) {
    charge(ctx, 12);
    // Cleared before the hero is looked for, so the word is reset even when there is no hero.
    status_flag_word.set(ctx, 0);
    if (hero_object(ctx) == 0) return;
    const character_record cr(ctx, game_object(ctx, hero_object(ctx)).character());
    cr.set_state(cr.state() & status_reset_keeps);
}

// Breaks off a swing or charge. The blade comes in as an argument and not from the current object,
// so another object's code can call this during its own turn.
GUEST_FUNCTION(0x80072de0, blade_modes_cancel, (game_object blade) -> void) {
    charge(ctx, 40);
    const blade_block b(ctx, blade.private_block());
    // Clears the two lowest mode bits and keeps the rest.
    b.set_modes((u16)(b.modes() & 0xfffc));
    charge_parts_stop(ctx, b);
    hero_effect_state(ctx, hero_idle);
    // The requests must go as well, or the next blade_update would find them still set and start
    // the mode again.
    status_flag_word.set(ctx, status_flag_word(ctx) & ~(status_bits::primary | status_bits::secondary));
}
