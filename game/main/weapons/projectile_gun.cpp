// The projectile gun: a held weapon (the player's first child) whose shots
// are the seven projectiles of its block. A held primary request fires one
// every seventh frame; a held secondary request charges a burst, loading a
// projectile at the muzzle every ninth frame under a hum whose pitch rises,
// and its end lets the loaded ones go and plays the release sound. The light
// is switched off at the start of every frame and on by a shot, a held load
// or a strike. A light or glow animator whose creation failed stays 0 in its
// slot and every use passes it by.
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
#include "game/main/weapons/projectile_gun.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/handle_slot.h"
#include "game/records/model_instance.h"
#include "game/records/point_light.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace {


// Drives the gun from one update per frame, with its state in the private block of the current
// object. projectile_gun_update turns the light off, sets the pose, serves the primary and
// secondary requests, and then moves the projectiles. burst_step loads projectiles while the
// charging bit is set; clearing that bit is the signal on which projectiles_hold_and_release,
// called later in the same update, fires them. projectile_gun_init must have filled in the handles
// and the muzzle offset first, and projectile_gun_release gives the handles back.
constexpr u32 shot_action_frames = 90;
constexpr u32 light_radius = 0x300;
constexpr s32 light_priority = 1;
constexpr u16 burst_load_frames = 9;
constexpr s32 hum_first_step = 10;
constexpr s32 hum_base_pitch = 0x2000;

// Valid only while the gun is the current object; projectile_gun_refire_is, which cannot count on
// that, goes through the player's child instead.
projectile_gun_block block_of(guest_context& ctx) {
    return projectile_gun_block(ctx, game_object(ctx, current_object(ctx)).private_block());
}

s16 ammunition(guest_context& ctx) { return weapon_inventory(ctx).ammo_34(); }

void set_light_off(guest_context& ctx, u32 light, bool off) {
    if (light == 0) return;
    const draw_node n = point_light(ctx, light).node();
    // The bit means disabled, so it is set to darken the light and cleared to light it; the node's
    // other flags are kept.
    n.set_flags(off ? (n.flags() | point_light_disabled) : (n.flags() & ~point_light_disabled));
}

// Switches the light on at `point` in the gun's light colour.
void light_at(guest_context& ctx, const projectile_gun_block& b, const short_vector& point) {
    // The position is stored even without a light; only the switch and the colour need one.
    for (u32 i = 0; i < 3; ++i) b.light_matrix().set_t(i, point.v(i));
    if (b.light() == 0) return;
    set_light_off(ctx, b.light(), false);
    const point_light l(ctx, b.light());
    // The colour is written at each use because a burst leaves the light green.
    l.set_colour_rg(projectile_gun_light_colour(ctx).red_green());
    l.set_colour(2, projectile_gun_light_colour(ctx).blue());
}

// The muzzle in the world: the object's matrix and translation applied to the
// block's offset in the coprocessor, the saturated 16-bit results kept.
void muzzle_point(guest_context& ctx, const game_object& o, const projectile_gun_block& b, const short_vector& out) {
    const gte_matrix m = o.placement();
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
    // x and y go in as one packed word. The command works on what the registers hold, so matrix,
    // translation and vector are all loaded before it, and this replaces whatever rotation and
    // translation the coprocessor held.
    gte_write_data(ctx, gte_vxy0, b.muzzle_xy());
    gte_write_data(ctx, gte_vz0, (u32)(u16)b.muzzle_z());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
}

struct fire_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, muzzle, 16);
    using guest_record::guest_record;
};

// One charging frame: the action timer, a load every ninth frame while
// ammunition lasts, the hum and its pitch, and the release when the request
// has ended.
void burst_step(guest_context& ctx, const projectile_gun_block& b) {
    call<player_action_timer_set>(ctx, shot_action_frames);
    // Step 0 is the loading frame, so a charge loads its first projectile at once and the next
    // nine frames later. Running out of ammunition stops the loading but not the charge.
    if (b.burst_step() == 0 && ammunition(ctx) > 0) call<projectile_load_held>(ctx, b.at);
    b.set_burst_step((u16)(b.burst_step() + 1));
    if (b.burst_step() == burst_load_frames) {
        b.set_burst_step(0);
        // The rise slows by one with each loading interval but never falls below 1, so the pitch
        // keeps climbing to its top.
        if (b.hum_step() >= 2) b.set_hum_step(b.hum_step() - 1);
    }
    // -1 means no hum. The frame that starts it leaves the pitch offset at 0; the following frames
    // add 10 each until the ninth frame of the charge, which adds 9 and brings the offset to 79.
    if (b.hum() == -1) {
        held_sound_start(ctx, b.hum(), projectile_gun_hum_sound);
        b.set_hum_pitch(0);
        b.set_hum_step(hum_first_step);
    } else {
        const s32 pitch = b.hum_pitch() + b.hum_step();
        b.set_hum_pitch(pitch > projectile_gun_hum_top ? projectile_gun_hum_top : pitch);
        call<sound_pitch_set>(ctx, (u32)b.hum(), 1u, hum_base_pitch + b.hum_pitch());
    }
    // Tested after the load, so a request that ends on a loading frame still adds that projectile
    // to the fan.
    if (status_flag_word(ctx) & status_bits::secondary) return;
    b.set_burst_step(0);
    // With this bit gone, projectiles_hold_and_release lets the held projectiles fly in this same
    // frame.
    b.set_burst_flags((u16)(b.burst_flags() & ~projectile_gun_bits::charging));
    // The release sound falls as far as the hum has risen: after a full charge it plays at 0x2000
    // - 0x300 = 0x1d00.
    call<sound_play>(ctx, projectile_gun_release_sound, 0u, 0u, 0u, hum_base_pitch - b.hum_pitch());
    held_sound_stop(ctx, b.hum());
}

}  // namespace

GUEST_FUNCTION(0x8006e184, projectile_gun_init, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const projectile_gun_block b(ctx, o.private_block());
    const gte_matrix hand = b.hand();
    held_weapon_hand_set(ctx, hand, projectile_gun_hand_quaternion.address, projectile_gun_hand_translation(ctx));

    held_weapon_tint_apply(ctx, o);

    // The projectiles lie one after another in the block, so the first one and the count describe
    // them all.
    call<projectiles_create>(ctx, b.shot(0), (s16)projectile_gun_block::projectile_count, projectile_gun_colour_keys);

    const u32 light = call<light_point_create>(ctx, b.light_matrix().at, projectile_gun_light_colour(ctx),
                                               light_radius, light_priority);
    b.set_light(light);
    // Kept dark from creation until a shot, a held load or a strike lights it.
    if (light != 0)
        set_light_off(ctx, light, true);
    else
        log_printf("projectile_gun_init: no muzzle light, the shots go unlit\n");
    const gte_matrix lm = b.light_matrix();
    // Set once here; later code changes only the translation of this matrix.
    lm.set_rotation_identity();

    const u32 glow = call<value_animator_create>(ctx, value_animator_template(ctx, projectile_gun_glow_template),
                                                 b.glow_point_address());
    b.set_glow(glow);
    if (glow != 0) {
        const value_animator g(ctx, glow);
        // The animator stays idle until projectile_gun_impact_glow finds a strike and fills in the
        // glow point it was created with.
        g.set_flags((u16)(g.flags() & ~value_animator_bits::active));
    } else {
        log_printf("projectile_gun_init: no glow animator, the strikes go without glow\n");
    }
    // Must be set before the first update, since burst_step takes any other value for a hum
    // already playing.
    b.set_hum(-1);
    b.set_hum_pitch(0);
    b.set_hum_step(0);

    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    // The muzzle offset comes from the model's header and is in the gun's own space; it is turned
    // into a world position at each use.
    const projectile_gun_model model(ctx, skeleton.model_header());
    b.set_muzzle_xy(model.muzzle_xy());
    b.set_muzzle_z(model.muzzle_z());
    // Runs last because the update relies on the hand matrix, handles and muzzle offset set above.
    call<projectile_gun_update>(ctx);
}

GUEST_FUNCTION(0x8006e454, projectile_gun_update, () -> void) {
    charge(ctx, 60);
    const projectile_gun_block b = block_of(ctx);
    // Must precede everything that can light the muzzle, or this frame's shot or load would be
    // darkened again.
    set_light_off(ctx, b.light(), true);
    call<held_weapon_pose_update>(ctx, b.hand().at);

    const u32 request = status_flag_word(ctx);
    // Letting go clears the wait, so a fresh press fires at once. While the request is held, a
    // shot on frame 1 sets 6, frames 2 to 7 count down to 0, and frame 8 fires again.
    if (!(request & status_bits::primary)) {
        b.set_refire(0);
    } else if (ammunition(ctx) > 0) {
        if (b.refire() == 0)
            call<projectile_gun_fire>(ctx, b);
        else
            b.set_refire((u16)(b.refire() - 1));
    }

    // Starting a charge takes ammunition, but one under way goes on without it. The flag word is
    // read again here, so a change made during the shot above counts.
    if ((status_flag_word(ctx) & status_bits::secondary) && !(b.burst_flags() & projectile_gun_bits::charging) &&
        ammunition(ctx) > 0) {
        // Reset at the start and not at the end, because projectiles_hold_and_release needs the
        // count for the fan's first angle after charging has stopped.
        b.set_burst_count(0);
        b.set_burst_flags((u16)(b.burst_flags() | projectile_gun_bits::charging));
    }
    if (b.burst_flags() & projectile_gun_bits::charging) burst_step(ctx, b);

    // Follows burst_step so that a charge ended this frame is released now, and precedes the
    // flight update so that the freed projectiles are included in it.
    call<projectiles_hold_and_release>(ctx, b.at);
    call<projectile_gun_projectiles_update>(ctx, b);
}

GUEST_FUNCTION(0x8006e2c8, projectile_gun_impact_glow, () -> void) {
    charge(ctx, 40);
    const projectile_gun_block b = block_of(ctx);
    const value_animator glow(ctx, b.glow());
    // Cleared on every call, so that below the active bit also tells whether a strike has already
    // taken the glow in this pass.
    if (b.glow() != 0) glow.set_flags((u16)(glow.flags() & ~value_animator_bits::active));
    for (u32 n = 0; n < projectile_gun_block::projectile_count; ++n) {
        charge(ctx, 12);
        const projectile p = b.shot(n);
        // Only an active projectile with no frames left that hit something counts; one whose time
        // merely ran out gives no light.
        if (!(p.flags() & projectile_bits::active) || p.frames_left() != 0 ||
            !(p.flags() & (projectile_bits::struck | projectile_bits::wall)))
            continue;
        // The glow takes the first strike of the frame, the light the last.
        if (b.glow() != 0 && !(glow.flags() & value_animator_bits::active)) {
            glow.set_flags((u16)(glow.flags() | value_animator_bits::active));
            for (u32 i = 0; i < 3; ++i) b.set_glow_point(i, p.impact().v(i));
        }
        // The light stays on until the next projectile_gun_update turns it off.
        light_at(ctx, b, p.impact());
    }
}

GUEST_FUNCTION(0x8006e3dc, projectile_gun_release, () -> void) {
    charge(ctx, 40);
    const projectile_gun_block b = block_of(ctx);
    call<projectiles_release>(ctx, b.shot(0), (s16)projectile_gun_block::projectile_count);
    // The light is passed as its slot in the block, whereas the animator is passed by itself, so
    // its slot has to be cleared here by hand.
    if (b.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, b.light_address()), 0u);
    if (b.glow() != 0) {
        call<value_animator_destroy>(ctx, value_animator(ctx, b.glow()));
        b.set_glow(0);
    }
    held_sound_stop(ctx, b.hum());
}

GUEST_FUNCTION(0x8006e690, projectile_gun_projectiles_update, (projectile_gun_block gun) -> void) {
    charge(ctx, 10);
    call<projectiles_update>(ctx, gun.shot(0), (s16)projectile_gun_block::projectile_count, 0u);
}

GUEST_FUNCTION(0x8006e6b8, projectile_gun_fire, (projectile_gun_block gun) -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    // Takes the first free projectile. With all seven in use it returns before the sound, the
    // ammunition and the refire wait, so a held request tries again on the next frame.
    u32 slot = 0;
    while (slot < projectile_gun_block::projectile_count && (gun.shot(slot).flags() & projectile_bits::active)) ++slot;
    if (slot == projectile_gun_block::projectile_count) return;

    call<sound_play>(ctx, projectile_gun_shot_sound, 0u, 0u, 0u, 0);
    call<player_action_timer_set>(ctx, shot_action_frames);
    // The modifier spares the round only; projectile_gun_update still asks for ammunition above 0
    // before it fires.
    if (!(play_modifier_flags(ctx) & no_ammunition_use)) {
        const weapon_inventory_record inv = weapon_inventory(ctx);
        if (inv.ammo_34() > 0) inv.set_ammo_34((s16)(inv.ammo_34() - 1));
    }
    gun.set_refire(projectile_gun_refire_frames);

    guest_frame_of<fire_frame> frame(ctx);
    const short_vector muzzle = frame->muzzle();
    // Worked out once, after the pose update, so that projectile and light start from the same
    // point.
    muzzle_point(ctx, o, gun, muzzle);
    call<projectile_fire>(ctx, gun.shot(slot), muzzle, o.placement(), 0u);
    light_at(ctx, gun, muzzle);
}

// Asked with 6, it answers 1 after a shot until an update changes the countdown. Without a player,
// a child or this type of gun it answers 0, even when asked for 0.
GUEST_FUNCTION(0x8006e844, projectile_gun_refire_is, (u32 value) -> u32) {
    charge(ctx, 16);
    const u32 player = player_object(ctx);
    if (player == 0) return 0;
    const u32 w = game_object(ctx, player).child_link();
    if (w == 0) return 0;
    const game_object gun(ctx, w);
    // The type is checked before the private block is read, because another weapon's block need
    // not have this layout.
    if (entity_record(ctx, gun.entity()).type() != projectile_gun_type) return 0;
    return projectile_gun_block(ctx, gun.private_block()).refire() == value ? 1u : 0u;
}
