// The mounted gun's set-up, turret update with its fire decision, effect
// refresh and release, one body each over an image's layout.
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"

#include <array>

#include "game/kernel/archive.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/records/actor_record.h"
#include "game/records/anim_record.h"
#include "game/records/collision_body.h"
#include "game/records/colour_keys.h"
#include "game/records/entity_record.h"
#include "game/records/entry_table.h"
#include "game/records/fade_block.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_data.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/projectile.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"

namespace {

namespace turret = mounted_gun_turret;
namespace control = mounted_gun_control;


// Set-up constants: the archive entries of the two models' part groups and
// the group's offset in each; the effect instance's orientation; the scale
// the set-up leaves in the shared matrix.
constexpr u32 model_entry_0 = 61, model_entry_1 = 87;
constexpr u32 part_group_0 = 144, part_group_1 = 216;
constexpr u32 handle_kind = 9;
constexpr u32 piece_colour_ramp = 0x800dbb50;  // the pieces' colour ramp record in the main executable
constexpr s16 effect_pitch = 400, effect_roll = 320, effect_height = 100;
constexpr s16 scale_x = 700, scale_y = 500, scale_z = 500;
// A draw modulo 30 plus 1 gives a first fire countdown of 1 to 30; the sense countdown gets 1 to
// 10 in the same way.
constexpr s16 body_depth_bias = -5;
constexpr s16 collision_source_size = 100;
constexpr s16 fire_countdown_spread = 30, sense_countdown_spread = 10;
// Together these give a reload of 15 to 29 updates.
constexpr s16 fire_reload_spread = 15, fire_reload_base = 15;
// Passed both to the past-position lookup and to the sight test, so aiming and the fire decision
// use the same lag. Change them together.
constexpr u32 target_lag = 128;
constexpr u32 effect_level_full = 4096;
constexpr u32 flag_c_effect_on = 0x40000000;
constexpr u32 entity_handed_back = 0x8000, entity_hand_back = 0x1;

// Steps the seed in the game's shared state and answers bits 16 to 30 of it, 0 to 32767. A seed of
// 0 becomes 12345, whose upper half is 0, so the draw is 0. Adding, dropping or moving a call
// shifts the later draws of whatever else uses that seed.
u16 random_draw(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (u16)((seed >> 16) & 0x7fff);
}

// Neither helper checks n against the skeleton. This one answers the start of the part's record,
// the next one the address of the world matrix inside it.
u32 part_record(const skeleton_record& s, u32 n) { return s.bones() + bone_record::record_size * n; }
u32 part_matrix(const skeleton_record& s, u32 n) { return bone_record(*s.ctx, part_record(s, n)).world().at; }

}  // namespace

// Transforms a point of the model by the muzzle part's world matrix, on the geometry coprocessor.
// The point is a byte offset from the model header. The result reflects whatever the matrix holds
// at the call, so the fire decision asks for it after the turret has been posed.
std::array<s16, 3> mounted_gun_muzzle_point(guest_context& ctx, const skeleton_record& s, u32 point) {
    const gte_matrix m(ctx, part_matrix(s, turret::muzzle_part));
    // Rotation, translation and vector must all be loaded before the command runs. Whatever the
    // coprocessor held in those registers is lost.
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
    const short_vector p(ctx, s.model_header() + point);
    gte_write_data(ctx, gte_vxy0, p.xy_word());
    gte_write_data(ctx, gte_vz0, p.z_word());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    std::array<s16, 3> out{};
    // The three results sit in consecutive registers from IR1 on, which the hardware limits to the
    // signed 16-bit range.
    for (u32 i = 0; i < 3; ++i) out[i] = (s16)gte_read_data(ctx, gte_ir1 + (int)i);
    return out;
}

namespace {

// Moves an angle toward its goal by at most one step.
s16 step_toward(s16 current, s16 goal) {
    // Widened to 32 bits so that the difference of two s16 values cannot overflow. Once the gap is
    // one step or less the goal itself is returned, so the angle settles there and does not swing
    // around it. The gap is a plain difference: it takes no shorter way round a full turn.
    const s32 error = (s32)current - goal;
    if ((error < 0 ? -error : error) <= turret::step) return goal;
    return (s16)(current >= goal ? current - turret::step : current + turret::step);
}

// The update sets the bit just before it rewrites a part's world matrix, and clears it while the
// gun rests.
void set_posed(guest_context& ctx, u32 part, bool posed) {
    if (part == 0) return;  // a gun without model parts (variants 2 and up)
    const bone_record b(ctx, part);
    b.set_flags(posed ? b.flags() | turret::posed_bit : b.flags() & ~turret::posed_bit);
}

// The update's locals on the guest stack: angles, the direction to the
// target, two rotations, the shoot word and the muzzle point.
struct turret_frame : guest_record {
    // The locals live in guest memory because the called routines take guest addresses. Vectors
    // take 8 bytes and matrices 32, so the offsets must move together if a field is added.
    static constexpr u32 record_size = 112;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(short_vector, toward, 24);
    GUEST_SUBRECORD(gte_matrix, yaw_rotation, 32);
    GUEST_SUBRECORD(gte_matrix, pitch_rotation, 64);
    GUEST_FIELD(u32, shoot, 96);
    GUEST_SUBRECORD(short_vector, muzzle, 100);
    using guest_record::guest_record;
};

// The two-word handle block fills bytes 16 to 23 and the angles 24 to 31.
struct setup_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_ARRAY(u32, handle_block, 16, 2);
    GUEST_SUBRECORD(short_vector, angles, 24);
    using guest_record::guest_record;
};

}  // namespace

// Fills the private block the other routines work from. Variants 0 and 1 get projectiles, bound
// turret parts and an aim matrix. Other variants get just the countdowns, the control link and the
// effect instance, which is why later code tests the part addresses for 0.
void mounted_gun_setup(guest_context& ctx, const mounted_gun_layout& l) {
    guest_frame_of<setup_frame> frame(ctx);
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    const actor_record a(ctx, o.actor());
    // The block keeps the address of the actor's register, not its value. The update reads armed
    // and writes shot_cleared through it.
    p.set_control(a.reg_address(control::register_index));
    a.set_reg(control::point_register, (s32)p.move_point_address(0));
    // The two draws are taken in this order from the shared generator; swapping them would change
    // both countdowns.
    p.set_fire_countdown((s16)(random_draw(ctx) % fire_countdown_spread + 1));
    p.set_sense_countdown((u16)(random_draw(ctx) % sense_countdown_spread + 1));
    // The largest positive s16. The effect refresh treats a negative guard as the signal to switch
    // off.
    o.set_guard(0x7fff);

    const u8 variant = entity_record(ctx, o.entity()).variant();
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const u32 muzzle_matrix = part_matrix(s, turret::muzzle_part);
    if (variant <= 1) {
        call<projectiles_create>(ctx, projectile(ctx, p.projectile_address(0)), (s16)mounted_gun_projectiles,
                                 l.image.address(variant == 1 ? l.ramp_1 : l.ramp_0));
        p.set_pitch_part(part_record(s, turret::pitch_part));
        p.set_yaw_part(part_record(s, turret::yaw_part));
        const u32 d = call<archive_entry_address>(ctx, variant == 1 ? model_entry_1 : model_entry_0);
        // The model entry is an animation resource; its first track set's tracks are the part groups.
        const u32 tracks = track_set_record(ctx, resource_table(ctx, d).records()).tracks();
        // The group is found by a byte offset from the first track set's tracks, so the offset and
        // the archive entry must be chosen by the same variant.
        const u32 group = tracks + (variant == 1 ? part_group_1 : part_group_0);
        // The parts keep the binding word's address: the block's never-written word stays 0 as long as they live.
        call<model_parts_bind>(ctx, s, group, 0u, p.bind_zero_address(), 0u, 0);
        call<model_animate_parts>(ctx, s.at);
        if (variant == 1) {
            call_address(ctx, l.image.address(l.trail_strip_build));
            const mesh_instance body(ctx,
                                     call<mesh_instance_from_asset>(ctx, l.image.address(l.body_asset_1), muzzle_matrix));
            p.set_part_instance_a(body.at);
            call<mesh_instance_attach>(ctx, body, main_view(ctx), 0);
            body.set_depth_bias(body_depth_bias);
            // Resizes the face that the first collision primitive points to, in place. Only
            // variant 1 does this.
            const collision_body cb(ctx, o.collision_body());
            const model_face source(ctx, collision_prim(ctx, cb.prims()).face());
            source.set_size(1, collision_source_size);
            source.set_size(2, collision_source_size);
        } else {
            // Variant 0 shows two pieces, both hung on the pitch part's matrix, so they turn with
            // the barrel.
            const mesh_instance first(ctx, call<mesh_instance_from_asset>(ctx, l.image.address(l.piece_asset_0),
                                                                          part_matrix(s, turret::pitch_part)));
            p.set_part_instance_a(first.at);
            first.set_colour_offset((s16)(random_draw(ctx) & 0x7f));
            call<mesh_instance_attach>(ctx, first, main_view(ctx), 0);
            first.set_pre_draw(s.bound());
            const mesh_instance second(ctx, call<mesh_instance_from_asset>(ctx, l.image.address(l.piece_asset_1),
                                                                           part_matrix(s, turret::pitch_part)));
            p.set_part_instance_b(second.at);
            // Copied instead of drawn again, so the two pieces share one random offset between 0
            // and 127.
            second.set_colour_offset(first.colour_offset());
            call<mesh_instance_attach>(ctx, second, main_view(ctx), 0);
            second.set_pre_draw(s.bound());
            call<colour_ramp_build>(ctx, colour_keys(ctx, piece_colour_ramp));
            for (u32 i = 0; i < 2; ++i)
                frame->set_handle_block(i, guest_read32(ctx, l.image.address(l.handle_block) + 4 * i));
            ctx.r[reg_a2] = frame->handle_block(1);  // the block's second word is in a2 at the call
            // Made for variant 0 alone. The handle is kept so that release can give it back.
            p.set_handle(call<collision_extra_create>(ctx, frame->handle_block_address(0), handle_kind));
        }
        // Stores the matrix's address, so a reader sees the muzzle part's pose as it changes.
        entry_table(ctx, o.entry_table()).set_aim_matrix(muzzle_matrix);
    }

    const mesh_instance effect(ctx,
                               call<mesh_instance_from_asset>(ctx, l.image.address(l.effect_asset), muzzle_matrix));
    p.set_effect_instance(effect.at);
    effect.set_pre_draw(s.bound());
    // The fade block is given the addresses of the object's flags and guard words, not their
    // values, so the object must outlive the effect instance. The sound starts at -1 because
    // release hands this field to held_sound_stop even if no sound was ever started.
    const fade_block u(ctx, effect.extra_area());
    u.set_flag_word(o.flags_c_address());
    u.set_owner_word(o.guard_address());
    u.set_sound(-1);
    call<mesh_instance_attach>(ctx, effect, main_view(ctx), 0);

    const gte_matrix local(ctx, effect.local_matrix());
    // The two variants mirror each other: pitch -400 and height 100 for variant 0, 400 and -100
    // for variant 1. At 4096 to the turn, 400 is about 35 degrees. Other variants keep the local
    // matrix the new instance came with.
    if (variant <= 1) {
        const short_vector angles = frame->angles();
        angles.set_x(variant == 0 ? (s16)-effect_pitch : effect_pitch);
        angles.set_y(0);
        angles.set_z(effect_roll);
        call<rotation_from_angles>(ctx, angles, local);
        local.set_t(0, 0);
        local.set_t(1, variant == 0 ? effect_height : -effect_height);
        local.set_t(2, 0);
    }
    // Only the diagonal is written. With 4096 as 1.0, 700 and 500 are scales of about 0.17 and
    // 0.12.
    const gte_matrix scale = identity_matrix_a(ctx);
    scale.set_m(0, scale_x);
    scale.set_m(4, scale_y);
    scale.set_m(8, scale_z);
    // Comes after the rotation is built, because building it fills the same local matrix.
    call<matrix_premultiply>(ctx, scale, local);
    // Starts hidden; the effect refresh clears this bit when it shows the effect.
    effect.set_flags(effect.flags() | mesh_instance_bits::hidden);
}

// Steps the turret toward the target's lagged position within its arcs, poses the yaw and pitch
// parts, and, when the countdown has run out, decides whether a shot is clear. It does not fire:
// the outcome is the shot_cleared bit in the control word.
void mounted_gun_update(guest_context& ctx) {
    guest_frame_of<turret_frame> frame(ctx);
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    const short_vector angles = frame->angles();
    // Leaves x and z at 0, so that the first rotation built from these angles is yaw alone.
    call<bytes_clear>(ctx, angles.at, 0u, (u32)short_vector::record_size);
    const motion_record m(ctx, o.motion());
    // Read before the animation runs, so a target changed during that call is seen on the next
    // update.
    const u32 target = actor_record(ctx, o.actor()).target();
    call<object_animate>(ctx);
    // Counts down even while the gun rests, so a gun that has just been armed may take its fire
    // decision at once.
    p.set_fire_countdown((s16)(p.fire_countdown() - 1));
    const u32 w = p.control();

    if ((guest_read32(ctx, w) & control::armed) == 0 || target == 0) {
        // The rest angles are set outright, not stepped to, so the next engagement starts turning
        // from them.
        p.set_turret_yaw(turret::rest_yaw);
        p.set_barrel_pitch(turret::rest_pitch);
        set_posed(ctx, p.pitch_part(), false);
        set_posed(ctx, p.yaw_part(), false);
        return;
    }

    // Cleared by either axis when its goal has to be clamped. The turret then still turns to the
    // edge of its arc, but no shot is considered.
    bool in_arc = true;
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const u32 lagged = call<object_past_position>(ctx, game_object(ctx, target), (s32)target_lag);
    const short_vector toward = frame->toward();
    call<angles_toward_point_short>(ctx, short_vector(ctx, lagged), short_vector(ctx, o.aim_point_address(0)), toward,
                                    1u);

    // Yaw relative to the body, 0 when the body faces the target.
    const s16 rel = (s16)((((s32)toward.y() - m.yaw()) & 0xfff) - 2048);
    // rel runs from -2048 to 2047, and the mask handles the wrap: a direction of 100 with a body
    // yaw of 2300 gives -2200, masked to 1896, so rel is -152. The limits are tested on rel,
    // before the offset is added.
    s16 yaw_goal = (s16)(rel + turret::yaw_offset);
    if (rel < -turret::yaw_arc) {
        yaw_goal = (s16)(-turret::yaw_arc + turret::yaw_offset);
        in_arc = false;
    } else if (rel > turret::yaw_arc) {
        yaw_goal = (s16)(turret::yaw_arc + turret::yaw_offset);
        in_arc = false;
    }
    // The stored yaw already contains the offset, like the goal it is compared with.
    p.set_turret_yaw(step_toward(p.turret_yaw(), yaw_goal));
    angles.set_y(p.turret_yaw());
    const gte_matrix yaw_rotation = frame->yaw_rotation();
    call<rotation_from_angles>(ctx, angles, yaw_rotation);
    // The yaw part has to be posed here, because yaw_rotation is later overwritten with the
    // combined yaw and pitch.
    if (p.yaw_part() != 0) {
        set_posed(ctx, p.yaw_part(), true);
        call<anim_part_matrix>(ctx, s.at, turret::yaw_part, yaw_rotation.at, bone_record(ctx, p.yaw_part()).world().at);
    }

    s16 pitch = (s16)(4096 - toward.x());
    // Folds the angle into a signed half turn: a direction of 100 gives 3996 and then -100, while
    // 4000 gives 96 and stays.
    if (pitch >= 2049) pitch = (s16)(pitch - 4096);
    s16 pitch_goal = (s16)(pitch + turret::pitch_offset);
    // The same as testing for more than the arc, so both edges count as inside, as they do for
    // yaw.
    if (pitch >= turret::pitch_arc + 1) {
        pitch_goal = (s16)(turret::pitch_arc + turret::pitch_offset);
        in_arc = false;
    } else if (pitch < -turret::pitch_arc) {
        pitch_goal = (s16)(-turret::pitch_arc + turret::pitch_offset);
        in_arc = false;
    }
    // Clears x and y with one write. A yaw left in y would be applied a second time by the product
    // below.
    angles.set_xy_word(0);
    angles.set_z(0);
    p.set_barrel_pitch(step_toward(p.barrel_pitch(), pitch_goal));
    angles.set_x(p.barrel_pitch());
    const gte_matrix pitch_rotation = frame->pitch_rotation();
    call<rotation_from_angles>(ctx, angles, pitch_rotation);
    // The product replaces yaw_rotation, which is what the pitch part is posed with.
    call<matrix_multiply>(ctx, yaw_rotation, pitch_rotation);
    if (p.pitch_part() != 0) {
        set_posed(ctx, p.pitch_part(), true);
        call<anim_part_matrix>(ctx, s.at, turret::pitch_part, yaw_rotation.at,
                               bone_record(ctx, p.pitch_part()).world().at);
    }

    // While the countdown runs, the last decision's shot_cleared bit stays as it was.
    if (p.fire_countdown() > 0) return;
    guest_write32(ctx, w, guest_read32(ctx, w) & ~control::shot_cleared);
    // The countdown is not restarted here, so the decision is tried again on each update until the
    // target comes within the arcs.
    if (!in_arc) return;
    // The sight test reports through this word's address, so it is cleared first.
    frame->set_shoot(0);
    const short_vector muzzle = frame->muzzle();
    if (entity_record(ctx, o.entity()).variant() == 0) {
        const auto a = mounted_gun_muzzle_point(ctx, s, turret::muzzle_point_0);
        for (u32 i = 0; i < 3; ++i) muzzle.set_v(i, a[i]);
    } else {
        const auto a = mounted_gun_muzzle_point(ctx, s, turret::muzzle_point_a);
        const auto b = mounted_gun_muzzle_point(ctx, s, turret::muzzle_point_b);
        // Takes the midpoint of the two muzzles. The shifts keep the low 16 bits of the sum,
        // extend the sign and halve it, rounding down: -5 and 2 give -3 and then -2. The sum must
        // therefore fit in a signed 16-bit value.
        for (u32 i = 0; i < 3; ++i) muzzle.set_v(i, (s16)(((s32)((u32)(a[i] + b[i]) << 16)) >> 17));
    }
    call<object_sight_test>(ctx, target, o.at, muzzle.at, target_lag, frame->shoot_address(), 0u);
    // A new reload is drawn whether or not the shot is clear. With 15, the next decision comes on
    // the fifteenth update from now.
    const u16 reload = (u16)(random_draw(ctx) % fire_reload_spread + fire_reload_base);
    p.set_fire_reload(reload);
    p.set_fire_countdown((s16)reload);
    if (frame->shoot() != 0) guest_write32(ctx, w, guest_read32(ctx, w) | control::shot_cleared);
}

// The form supplies the field offsets, the sound and the rule for a guard of 0, so one body serves
// objects with differently laid out blocks.
void mounted_gun_effect_refresh(guest_context& ctx, const effect_refresh_form& form) {
    const game_object o(ctx, current_object(ctx));
    const u32 instance = guest_read32(ctx, o.private_block() + form.instance_field);
    const s16 guard = o.guard();
    // A guard of 0 switches the effect off only if the form asks for it. This path clears the flag
    // and touches neither the instance nor its sound.
    if (guard < 0 || (form.clear_at_zero && guard == 0)) {
        o.set_flags_c(o.flags_c() & ~flag_c_effect_on);
        return;
    }
    if (instance == 0) return;  // no effect instance was made
    const mesh_instance f(ctx, instance);
    // Each refresh restores the full level and undoes the hidden bit from set-up.
    f.set_fade((s16)effect_level_full);
    f.set_flags(f.flags() & ~mesh_instance_bits::hidden);
    const held_sound held(ctx, f.extra_area() + form.handle_field);
    // A sound that is already held has its envelope set again; a new one is started only when none
    // is playing, so repeated refreshes do not pile up sounds.
    if (held.playing())
        call<sound_envelope_set>(ctx, held.handle(), (u16)0, 0u);
    else
        held_sound_start(ctx, held, form.sound, o.position_address(0));
}

void mounted_gun_release_parts(guest_context& ctx) {
    const mounted_gun_block p(ctx, game_object(ctx, current_object(ctx)).private_block());
    // Holds the slots' addresses, not the instances, so that each slot can be zeroed once its
    // chain is released. An empty slot is skipped, which covers variants that did not fill it and
    // a second call.
    const u32 slots[] = {p.part_instance_a_address(), p.part_instance_b_address(), p.trail_strip_address()};
    for (u32 slot : slots) {
        const u32 instance = guest_read32(ctx, slot);
        if (instance == 0) continue;
        call<mesh_instance_release_chain>(ctx, instance);
        guest_write32(ctx, slot, 0);
    }
}

void mounted_gun_release(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    const entity_record e(ctx, o.entity());
    // Each thing is given back once: a second release finds the records'
    // instances and the handle gone and skips them.
    bool projectiles_held = false;
    // One record that still has a body or a glow is enough, because the release call is given the
    // first record and the full count.
    for (u32 i = 0; i < mounted_gun_projectiles; ++i) {
        const projectile r(ctx, p.projectile_address(i));
        projectiles_held |= r.body() != 0 || r.glow() != 0;
    }
    if (projectiles_held)
        call<projectiles_release>(ctx, projectile(ctx, p.projectile_address(0)), (s16)mounted_gun_projectiles);
    // Matches set-up, where variant 0 alone creates the handle.
    if (e.variant() == 0 && p.handle() != 0) {
        call<collision_extra_release>(ctx, p.handle());
        p.set_handle(0);
    }
    if (p.effect_instance() != 0) {
        const fade_block u(ctx, mesh_instance(ctx, p.effect_instance()).extra_area());
        // The sound handle lives in the instance's extra area, so the sound must be stopped before
        // the instance is released.
        held_sound_stop(ctx, u.sound());
        call<mesh_instance_release_chain>(ctx, p.effect_instance());
        p.set_effect_instance(0);
    }
    // Clears 0x8000 and sets 0x1 in the entity's flags, so 0x8004 becomes 0x0005. Without the
    // release flag the entity is left as it is.
    if (p.release_flags() & 1) e.set_flags((e.flags() & ~entity_handed_back) | entity_hand_back);
    mounted_gun_release_parts(ctx);
}

// The thin rows of each image.
#define QEL_MOUNTED_GUN_CLASS_ROWS(ov, ...)                                                                     \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.setup, mounted_gun_setup_##ov, () -> void) {                 \
        mounted_gun_setup(ctx, mounted_gun_in_##ov);                                                           \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.effect_refresh, mounted_gun_effect_refresh_##ov, () -> void) { \
        mounted_gun_effect_refresh(ctx, mounted_gun_refresh);                                                  \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.release, mounted_gun_release_##ov, () -> void) {             \
        mounted_gun_release(ctx);                                                                              \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.update, mounted_gun_update_##ov, () -> void) {               \
        mounted_gun_update(ctx);                                                                               \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.release_parts, mounted_gun_release_parts_##ov, () -> void) { \
        mounted_gun_release_parts(ctx);                                                                        \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.weapons_update, mounted_gun_weapons_update_##ov, () -> void) { \
        mounted_gun_weapons_update(ctx, mounted_gun_in_##ov);                                                  \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.projectile_launch, mounted_gun_projectile_launch_##ov,       \
                           () -> void) {                                                                       \
        mounted_gun_projectile_launch(ctx);                                                                    \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.beam_fire, mounted_gun_beam_fire_##ov, () -> void) {         \
        mounted_gun_beam_fire(ctx, mounted_gun_in_##ov);                                                       \
    }
// The set-up, weapons update and beam rows pass the image's layout. The effect refresh row passes
// a form instead, and the remaining rows need just the context.
QEL_MOUNTED_GUN_IMAGES(QEL_MOUNTED_GUN_CLASS_ROWS)
#undef QEL_MOUNTED_GUN_CLASS_ROWS

#define QEL_SHARED_EFFECT_REFRESH_ROWS(ov, off)                              \
    GUEST_OVERLAY_FUNCTION(ov, off, shared_effect_refresh_##ov, () -> void) { \
        mounted_gun_effect_refresh(ctx, shared_effect_refresh);              \
    }
QEL_SHARED_EFFECT_REFRESH_IMAGES(QEL_SHARED_EFFECT_REFRESH_ROWS)
#undef QEL_SHARED_EFFECT_REFRESH_ROWS
