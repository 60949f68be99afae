// The rifle: a held weapon (the player's first child) with a hit-scan shot
// every second frame of a held primary request and a grenade launch every
// 30 frames of a held secondary one. Its tracer, muzzle flash, light, glow and
// case emission live for one frame: the update switches them off, a shot on.
// Parts whose creation failed stay 0 in their slots and every use passes
// them by.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/case_particle.h"
#include "game/records/handle_slot.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/rifle_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {


// The update counts down in the same frame that starts a cooldown, so 2 becomes 1 at once, 0 a
// frame later, and the third frame can fire. rifle_late_update recognises the shot by the value 1,
// so changing primary_cooldown would shift the flash to another frame.
constexpr u8 primary_cooldown = 2, launcher_cooldown = 30;
constexpr u32 shot_action_frames = 90;
constexpr u32 rifle_weapon_word = 1;  // weapon row 1, damage column 0
constexpr u32 rifle_shot_flags = shot_flags::wall_effects | shot_flags::shorten;
constexpr u32 light_radius = 0x300;
constexpr s32 light_priority = 1;
constexpr s16 tracer_scale = 8;
constexpr s16 flash_size = 4096;
constexpr u32 launch_blocked_kinds = shot_kinds;  // bodies that block the launcher's muzzle
constexpr s32 past_position_age = 128;
constexpr s32 lead_frames = 8;
constexpr s32 arc_nearest_squared = 0x40000;  // 512 horizontally
// With 4096 to a full turn this is 33.75 degrees.
constexpr u32 launch_tilt = 384;              // 12-bit angle of the straight launch
constexpr s32 launch_gravity = 0xd000;
constexpr u32 light_off = point_light_disabled;

rifle_block block_of(guest_context& ctx, const game_object& o) { return rifle_block(ctx, o.private_block()); }

// The model's first bone matrix (skeleton record = word 0 of the model instance).
gte_matrix first_bone(guest_context& ctx, const game_object& o) {
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    return bone_record(ctx, s.bones()).world();
}

void load_matrix(guest_context& ctx, const gte_matrix& m) {
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
}

// The muzzle offset through m with its translation (MVMVA, 12-bit shift); the
// results are left in IR (saturated) and MAC (32 bits).
void transform_muzzle(guest_context& ctx, const gte_matrix& m, const rifle_block& b) {
    load_matrix(ctx, m);
    // Vertex 0 of the GTE takes x and y packed in one word and z in the low half of the next,
    // hence the cut to 16 bits.
    gte_write_data(ctx, gte_vxy0, b.muzzle_xy());
    gte_write_data(ctx, gte_vz0, (u32)(u16)b.muzzle_z());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
}
void store_ir(guest_context& ctx, const short_vector& out) {
    // Must follow the transform directly, since another GTE operation would replace the registers.
    // IR is already saturated to 16 bits, so the cast loses nothing.
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
}

void set_group_flags(guest_context& ctx, u32 group, u32 bits, bool on) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(on ? (g.flags() | bits) : (g.flags() & ~bits));
}
void set_light_off(guest_context& ctx, u32 light, bool off) {
    if (light == 0) return;
    // The node bit means disabled, so switching the light off sets it and switching it on clears
    // it.
    const draw_node n = point_light(ctx, light).node();
    n.set_flags(off ? (n.flags() | light_off) : (n.flags() & ~light_off));
}

// Shots are free with the play modifier; a counter never goes below 0.
void pay(guest_context& ctx, s16 (weapon_inventory_record::*get)() const,
         void (weapon_inventory_record::*set)(s16) const) {
    // The two counters, ammo_24 and loaded_rounds, share this code through member pointers.
    // Whether a shot is allowed is decided in rifle_update, which wants a count above 0 even when
    // the modifier makes the shot free.
    if (play_modifier_flags(ctx) & no_ammunition_use) return;
    const weapon_inventory_record inv = weapon_inventory(ctx);
    const s16 n = (inv.*get)();
    if (n > 0) (inv.*set)((s16)(n - 1));
}

// Separate from the fire_frame of the projectiles: both sit in unnamed namespaces, so their
// layouts may differ.
struct fire_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, axis, 16);
    GUEST_SUBRECORD(short_vector, direction, 24);
    using guest_record::guest_record;
};

// Long vectors take 12 bytes and short ones 8, which gives the offsets 16, 28, 40 and 48 and a
// size of 56. A new member must move the later offsets and the size.
struct launch_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size + 2 * short_vector::record_size;
    GUEST_SUBRECORD(long_vector, spawn, 16);
    GUEST_SUBRECORD(long_vector, tilt, 28);
    GUEST_SUBRECORD(short_vector, muzzle_end, 40);
    GUEST_SUBRECORD(short_vector, muzzle_start, 48);
    using guest_record::guest_record;
};

struct flash_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 4;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// The current weapon word comes from the memory card: a value past the
// weapon table is taken as the nearest entry.
u32 weapon_entry_index(guest_context& ctx) {
    const s32 k = weapon_inventory(ctx).current_weapon();
    // weapon_index_none itself is accepted, so the weapon table needs a row for it. An index of -3
    // would become 0.
    if (k >= 0 && k <= (s32)weapon_index_none) return (u32)k;
    log_printf("rifle_init: current weapon %d outside 0..%u, taken as %u\n", k, weapon_index_none,
               k < 0 ? 0u : weapon_index_none);
    return k < 0 ? 0u : weapon_index_none;
}

}  // namespace

// Switches off last frame's effects first and fires afterwards. The order matters, because the
// shot turns the same parts on and they must stay on until the next update.
GUEST_FUNCTION(0x8007367c, rifle_update, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const rifle_block b = block_of(ctx, o);
    set_group_flags(ctx, b.cases(), case_particle_bits::emit, false);
    set_light_off(ctx, b.light(), true);
    call<mesh_instance_hide>(ctx, b.tracer());
    call<mesh_instance_pair_hide>(ctx, b.flash_first(), b.flash_second());
    if (b.glow() != 0) {
        const value_animator glow(ctx, b.glow());
        glow.set_flags((u16)(glow.flags() & ~value_animator_bits::active));
    }
    if ((status_flag_word(ctx) & status_bits::primary) && b.cooldown() == 0) {
        b.set_cooldown(primary_cooldown);  // restarts even without ammunition
        if (weapon_inventory(ctx).ammo_24() > 0) call<weapon_fire>(ctx);
    }
    // Independent of the primary test, so both can fire in one frame. The launcher's cooldown is
    // started inside weapon_fire_launcher, so with no rounds loaded it does not restart.
    if ((status_flag_word(ctx) & status_bits::secondary) && b.launcher_cooldown() == 0 &&
        weapon_inventory(ctx).loaded_rounds() > 0)
        call<weapon_fire_launcher>(ctx);
    if (b.cooldown() != 0) b.set_cooldown((u8)(b.cooldown() - 1));
    if (b.launcher_cooldown() != 0) b.set_launcher_cooldown((u8)(b.launcher_cooldown() - 1));
    // The requests are cleared after both tests, so a held button has to be reported again for the
    // next frame.
    call<status_flags_clear_all>(ctx, 0u);
}

// Aims with the object's own matrix but draws from the model's first bone, so the muzzle is
// transformed twice. It expects rifle_update to have checked the ammunition and cooldown.
GUEST_FUNCTION(0x80073888, weapon_fire, () -> void) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    const rifle_block b = block_of(ctx, o);
    // Part of the rifle's block and kept between shots; rifle_init has set its range and owner.
    const shot_record shot = b.shot();
    call<player_action_timer_set>(ctx, shot_action_frames);
    call<sound_play>(ctx, rifle_shot_sound, 0u, 0u, 0u, 0);
    pay(ctx, &weapon_inventory_record::ammo_24, &weapon_inventory_record::set_ammo_24);

    // The shot starts at the muzzle of the object's own matrix, pulled back by
    // the eye vector.
    transform_muzzle(ctx, o.placement(), b);
    store_ir(ctx, shot.start());
    // A fixed guest record used as working space, so its values are consumed right below, before
    // any query is made.
    const short_vector back(ctx, query_hit_point);
    call<matrix_apply_short>(ctx, o.placement(), rifle_eye_vector(ctx), back);
    for (u32 i = 0; i < 3; ++i) shot.start().set_v(i, (s16)(shot.start().v(i) - back.v(i)));

    guest_frame_of<fire_frame> frame(ctx);
    const short_vector d = frame->direction();
    frame->axis().set_x(0);
    frame->axis().set_y(0);
    // The range lies along the local z axis and is then turned by the object's matrix, so d spans
    // the full reach of the shot. The 16-bit cast needs a range below 32768.
    frame->axis().set_z((s16)call<fixed_sqrt>(ctx, (s32)shot.range_squared()));
    call<matrix_apply_short>(ctx, o.placement(), frame->axis(), d);

    if (b.glow() != 0) {
        const value_animator glow(ctx, b.glow());
        if (!(glow.flags() & value_animator_bits::active)) {
            glow.set_flags((u16)(glow.flags() | value_animator_bits::active));
            // An eighth of the way along the range: with d = 4000 on an axis, the point is 500
            // from the start. The animator was created with the address of this point.
            for (u32 i = 0; i < 3; ++i) b.set_glow_point(i, shot.start().v(i) + (d.v(i) >> 3));
        }
    }

    const u32 target = call<aim_target_pick>(ctx);
    // The target goes in before the trace as the presumed hit, 0 for none. Without a target the
    // shot runs straight ahead to full range.
    shot.set_struck(target);
    if (target == 0) {
        for (u32 i = 0; i < 3; ++i) shot.end().set_v(i, (s16)(shot.start().v(i) + d.v(i)));
    } else {
        const game_object t(ctx, target);
        for (u32 i = 0; i < 3; ++i) shot.end().set_v(i, t.aim_point(i));
    }
    // The hit point starts out as the end point, so the tracer has a valid end even if the trace
    // leaves it alone.
    shot.hit().set_xy_word(shot.end().xy_word());
    shot.hit().set_z(shot.end().z());
    call<shot_trace>(ctx, o, shot, rifle_weapon_word, rifle_shot_flags);

    // The tracer starts at the muzzle as the model is drawn.
    transform_muzzle(ctx, first_bone(ctx, o), b);
    // Overwrites the start used for the trace, so it must stay behind shot_trace. From here on
    // start serves the tracer and the light.
    store_ir(ctx, shot.start());
    call<tracer_place>(ctx, b.tracer(), shot.start(), shot.hit());

    set_light_off(ctx, b.light(), false);
    // The light was created on this matrix, so moving its translation moves the light; the
    // rotation stays the identity set in rifle_init.
    for (u32 i = 0; i < 3; ++i) b.light_matrix().set_t(i, shot.start().v(i));
    set_group_flags(ctx, b.cases(), case_particle_bits::emit, true);
}

// Spawns a grenade at the muzzle and then takes one of three ways: fuse to 0 if the muzzle is
// blocked, an arc to a target that is far enough, or a straight tilted launch. It expects
// rifle_update to have checked rounds and cooldown.
GUEST_FUNCTION(0x80073c18, weapon_fire_launcher, () -> void) {
    charge(ctx, 160);
    const game_object o(ctx, current_object(ctx));
    const rifle_block b = block_of(ctx, o);
    call<player_action_timer_set>(ctx, shot_action_frames);
    pay(ctx, &weapon_inventory_record::loaded_rounds, &weapon_inventory_record::set_loaded_rounds);
    call<sound_play>(ctx, rifle_launch_sound, 0u, 0u, 0u, 0);

    guest_frame_of<launch_frame> frame(ctx);
    const long_vector s = frame->spawn();
    call<matrix_apply_short_to_long>(ctx, o.placement(), b.muzzle(), s);
    // The matrix call leaves a rotated offset, so the object's position is added by hand. In
    // transform_muzzle the GTE adds the translation itself.
    for (u32 i = 0; i < 3; ++i) s.set_v(i, s.v(i) + o.position(i));
    call<spawn_template_set>(ctx, rifle_grenade_type, (u8)0, (s16)s.x(), (s16)s.y(), (s16)s.z(), (u16)0);
    const u32 grenade = call<object_spawn_from_template>(ctx, 0u);
    // Set before the spawn result is looked at, so a failed spawn also waits out the 30 frames
    // instead of trying again in the next one.
    b.set_launcher_cooldown(launcher_cooldown);
    if (grenade == 0) {
        log_printf("weapon_fire_launcher: no grenade object, the launch is dropped\n");
        return;
    }
    const game_object g(ctx, grenade);

    // A muzzle inside a wall or an object: the grenade goes off at once.
    const short_vector e = frame->muzzle_end(), a = frame->muzzle_start();
    for (u32 i = 0; i < 3; ++i) e.set_v(i, (s16)s.v(i));
    const short_vector back(ctx, query_hit_point);
    call<matrix_apply_short>(ctx, o.placement(), rifle_eye_vector(ctx), back);
    // The checked line runs from the muzzle less the turned eye vector up to the muzzle, so it
    // also covers the stretch behind the spawn point.
    for (u32 i = 0; i < 3; ++i) a.set_v(i, (s16)(e.v(i) - back.v(i)));
    const collision_result hit = common_collision_result(ctx);
    const rifle_grenade_block gb(ctx, g.private_block());
    // Objects are tested first, and the world query runs only if that ray found nothing. Either
    // hit is enough.
    if (call<ray_cast_objects>(ctx, a.at, e.at, launch_blocked_kinds, 0u, 0u, o.at, hit.at) != 0 ||
        call<world_query>(ctx, a, e, 0u, shot_world_exclude, 0u, o.at, hit) != 0) {
        gb.set_fuse(0);
        return;
    }

    const motion_record m(ctx, g.motion());
    const u32 target = call<aim_target_pick>(ctx);
    if (target != 0) {
        const game_object t(ctx, target);
        const short_vector p(ctx, call<object_past_position>(ctx, t, past_position_age));
        for (u32 i = 0; i < 3; ++i) m.set_launch_target(i, p.v(i));
        // A target without a motion record is aimed at by its past position alone.
        if (t.motion() != 0) {
            const motion_record tm(ctx, t.motion());
            // The gap between the fixed-point position and the whole one is taken as one frame's
            // movement and projected eight frames on. With p = 1000, a fixed position of 1012 and
            // a whole one of 1000, the aim is 1000 + 8 * 12 = 1096.
            for (u32 i = 0; i < 3; ++i)
                m.set_launch_target(i, p.v(i) + lead_frames * ((tm.fixed_position(i) >> 12) - tm.whole_position(i)));
        }
        const s32 dx = m.launch_target(0) - s.x(), dz = m.launch_target(2) - s.z();
        // Height is left out of the distance. Offsets of 300 and 400 give 250000, below 262144,
        // and fall through to the straight launch; 400 and 400 give 320000 and take the arc.
        if (dx * dx + dz * dz >= arc_nearest_squared) {
            m.set_commands(m.commands() | projectile_cmd::launch);
            // The speed grows with the target's height, y being smaller higher up. A target 200
            // above the muzzle gives 200 / 10 + 50 = 70, times 4096 for the 12 fraction bits.
            m.set_launch_speed((guest_sdiv(s.y() - m.launch_target(1), 10).quot + 50) * 4096);
            m.set_projectile_gravity(launch_gravity);
            return;
        }
    }
    // Reached without a target or with one too near. The velocity is set directly here and the
    // launch command stays unset, even if a launch target was written above.
    const long_vector tilt = frame->tilt();
    tilt.set_x(0);
    // Negative y is up. With sine and cosine scaled to 4096, the tilt comes to about 71 units up
    // and 213 forward a frame, in 12-bit fixed point.
    tilt.set_y(-128 * table_sine(ctx, launch_tilt));
    tilt.set_z(256 * table_cosine(ctx, launch_tilt));
    // The turned vector is written straight over the motion record's velocity, which must
    // therefore be three consecutive words starting at component 0.
    call<matrix_apply_long>(ctx, o.placement(), tilt, long_vector(ctx, m.projectile_velocity_address(0)));
    m.set_projectile_gravity(launch_gravity);
}

// Creates the parts that the other rifle functions expect in the block and leaves the glow and
// light off until the first shot. A part that fails to be created is logged and does not stop the
// rest.
GUEST_FUNCTION(0x800734cc, rifle_init, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const rifle_block b = block_of(ctx, o);
    const gte_matrix hand = b.hand();
    held_weapon_hand_set(ctx, hand, rifle_hand_quaternion.address, rifle_hand_translation(ctx));

    held_weapon_tint_apply(ctx, o);

    const u32 glow = call<value_animator_create>(ctx, value_animator_template(ctx, rifle_glow_template), b.glow_point_address(0));
    b.set_glow(glow);
    if (glow != 0) {
        const value_animator g(ctx, glow);
        // Off from the start: weapon_fire sets the glow point only when it finds the animator
        // inactive.
        g.set_flags((u16)(g.flags() & ~value_animator_bits::active));
    } else {
        log_printf("rifle_init: no glow animator, the shots go without glow\n");
    }
    b.set_cooldown(0);
    b.set_launcher_cooldown(0);

    // The range comes from the inventory's current weapon, not from the fixed row in
    // rifle_weapon_word.
    b.shot().set_range_squared(weapon_table(ctx, weapon_entry_index(ctx)).range_squared());
    b.shot().set_owner(o.at);

    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const rifle_model_data model(ctx, skeleton.model_header());
    const u32 cases = call<particle_group_create>(ctx, particle_template(ctx, rifle_case_template), o.placement().at,
                                                  model.ejection_point_address(0));
    b.set_cases(cases);
    if (cases != 0)
        particle_group(ctx, cases).set_owner(o.at);
    else
        log_printf("rifle_init: no case particle group, no cases are ejected\n");

    // These calls get the addresses of the slots, not handles, and rifle_release passes the same
    // addresses back.
    call<tracer_create>(ctx, b.tracer_address(), tracer_scale);
    call<muzzle_flash_create>(ctx, b.flash_first_address(), b.flash_second_address());

    const u32 light = call<light_point_create>(ctx, b.light_matrix().at, rifle_light_colour(ctx), light_radius,
                                               light_priority);
    b.set_light(light);
    if (light != 0)
        set_light_off(ctx, light, true);
    else
        log_printf("rifle_init: no muzzle light\n");
    const gte_matrix lm = b.light_matrix();
    // Needed once, because shots rewrite only the translation.
    lm.set_rotation_identity();

    o.set_character(game_object(ctx, o.parent()).character());
    // transform_muzzle reads this copy in the block, so it has to be there before the first shot.
    b.set_muzzle_xy(model.muzzle_xy());
    b.set_muzzle_z(model.muzzle_z());
    // Poses the weapon for its first frame. The cooldown is already 0 at this point, so no flash
    // is shown.
    call<rifle_late_update>(ctx);
}

// The hand pose is updated first, then the flash is placed from the first bone. It relies on
// running after rifle_update in a frame, as it reads the cooldown that function has just counted
// down.
GUEST_FUNCTION(0x800737a8, rifle_late_update, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const rifle_block b = block_of(ctx, o);
    call<held_weapon_pose_update>(ctx, b.hand().at);
    // The countdown has turned a fresh 2 into 1 by now, and a frame later it stands at 0, so the
    // flash gets a single frame.
    if (b.cooldown() != 1) return;
    // A primary shot in this frame: the flash at the muzzle as the model is drawn.
    transform_muzzle(ctx, first_bone(ctx, o), b);
    guest_frame_of<flash_frame> frame(ctx);
    // Reads MAC rather than IR: the flash point is a long vector, and MAC keeps 32 bits where IR
    // would saturate at 16. Nothing may use the GTE between the transform and this read.
    for (u32 i = 0; i < 3; ++i) frame->point().set_v(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));
    call<muzzle_flash_show>(ctx, b.flash_first(), b.flash_second(), o.placement(), frame->point(), flash_size);
}

// Counterpart of rifle_init. Handles are tested before use because any part may have failed to be
// created, and the case group and glow slots are zeroed after they are destroyed.
GUEST_FUNCTION(0x80073460, rifle_release, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const rifle_block b = block_of(ctx, o);
    if (b.cases() != 0) {
        call<particle_group_destroy>(ctx, particle_group(ctx, b.cases()));
        b.set_cases(0);
    }
    call<mesh_slot_release>(ctx, b.tracer_address());
    call<mesh_slot_pair_release>(ctx, b.flash_first_address(), b.flash_second_address());
    if (b.glow() != 0) {
        call<value_animator_destroy>(ctx, value_animator(ctx, b.glow()));
        b.set_glow(0);
    }
    // The free call takes the slot that holds the light, not the handle itself.
    if (b.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, b.light_address()), 0u);
}

// Takes the rifle as an argument instead of the current object, so it can be called while another
// object is being run. The hidden bit is separate from the emit bit, so shots go on switching
// emission while the cases are hidden.
GUEST_FUNCTION(0x80074c10, rifle_cases_show, (u32 rifle) -> void) {
    charge(ctx, 8);
    set_group_flags(ctx, block_of(ctx, game_object(ctx, rifle)).cases(), particle_group_bits::hidden, false);
}

GUEST_FUNCTION(0x80074c40, rifle_cases_hide, (u32 rifle) -> void) {
    charge(ctx, 8);
    set_group_flags(ctx, block_of(ctx, game_object(ctx, rifle)).cases(), particle_group_bits::hidden, true);
}
