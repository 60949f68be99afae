// The sentry gun's routines: set-up, release, the magazine cycle and
// messages, the tracer mover, and the frame update with its aim, turn and
// fire steps. One body each over an image's layout; thin rows per image.
#include "game/declarations/overlays/area3_classes/sentry_gun_decl.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"

namespace {

namespace sg = sentry_gun;


// Runs a gun that tracks the player and fires tracers, with its state kept in the object's private
// block between calls. Set-up saves two bones' rest matrices and makes the lamp, flash, tracer and
// impact meshes; release gives them back. In a frame update, the aim step writes wanted angles and
// sight bits, the turn step moves toward them and marks on-target, a pending request fires one
// shot, and the bones are then posed from the rest matrices. The fire and reload cycles run as
// separate calls and talk to the update through target_state, shots_left and fire_request.
game_object gun_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
sentry_gun_block block_of(guest_context& ctx, const game_object& o) { return sentry_gun_block(ctx, o.private_block()); }
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

// A zero handle is accepted, so callers can pass a block's mesh handle untested, as the update
// does with the lamp.
void set_hidden(guest_context& ctx, u32 instance, bool hidden) {
    if (instance == 0) return;  // a mesh that could not be made
    const mesh_instance m(ctx, instance);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}

// The model's two muzzle points, as s16 triples of its data.
s16 muzzle_coordinate(guest_context& ctx, const skeleton_record& s, u32 point, u32 axis) {
    // A point is three packed 16-bit values at byte offset `point` from the model header, so axis
    // 2 lies 4 bytes in. The sign must be kept, since callers average two of these.
    return (s16)guest_read16(ctx, s.model_header() + point + 2 * axis);
}

// bone = rest x m (the 3 x 3 parts), column by column through the coprocessor.
void pose_bone(guest_context& ctx, const sentry_gun_block& b, bool first, const gte_matrix& m, u32 bone) {
    // The saved rest matrix is the left factor, never the bone's current local matrix. Multiplying
    // the current one would add this frame's turn on top of the last, and the bone would spin
    // away. The rotation is loaded once and stays in the coprocessor for the three columns; the
    // bone's translation is not touched.
    gte_load_rotation_words(ctx, first ? b.rest_1_address() : b.rest_2_address());
    const gte_matrix out = bone_record(ctx, bone).local();
    for (u32 j = 0; j < 3; ++j) {
        const gte_point_result c = gte_rotate_loaded(ctx, m.at_rc(0, j), m.at_rc(1, j), m.at_rc(2, j));
        for (u32 r = 0; r < 3; ++r) out.set_rc(r, j, c.v[r]);
    }
}

// A full turn is 4096 units, so 3000 becomes -1096. One correction is made, which is enough for
// inputs from -6144 to 6144; exactly 2048 and -2048 are both left as they are.
s16 wrap_half_turn(s32 a) {
    if (a > 2048) a -= 4096;
    if (a < -2048) a += 4096;
    return (s16)a;
}

u32 squared_length(s32 x, s32 y, s32 z) {
    return (u32)x * (u32)x + (u32)y * (u32)y + (u32)z * (u32)z;  // 32-bit wrap, as the guest sums
}

// Working space in guest memory for one aim call, because angles_toward_point takes its vectors as
// guest records. The offsets and the size are part of the guest layout and must stay as they are.
struct aim_frame : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_SUBRECORD(long_vector, origin, 16);
    GUEST_SUBRECORD(long_vector, local, 28);
    GUEST_SUBRECORD(short_vector, angles, 40);
    using guest_record::guest_record;
};

// Holds the one rotation matrix that the update fills twice, first for pitch and then for yaw.
struct pose_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(gte_matrix, turn, 16);
    using guest_record::guest_record;
};

// Scratch of one shot: the 16-bit ends of the ray, the full-width muzzle and impact points, the
// collision result and the tracer's scale matrix.
struct fire_frame : guest_record {
    static constexpr u32 record_size = 192;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(long_vector, muzzle, 32);
    GUEST_SUBRECORD(long_vector, impact, 44);
    GUEST_SUBRECORD(long_vector, direction, 56);
    GUEST_SUBRECORD(collision_result, result, 68);
    GUEST_SUBRECORD(gte_matrix, stretch, 116);
    using guest_record::guest_record;
};

}  // namespace

// ---- Set-up, release, status and messages -----------------------------------------

void sentry_gun_setup(guest_context& ctx, const sentry_gun_layout& l) {
    // The state starts with a full magazine, no target and no request, so nothing can fire until
    // sentry_gun_fire_cycle has counted down a whole interval.
    const game_object o = gun_object(ctx);
    const sentry_gun_block b = block_of(ctx, o);
    b.set_yaw_low(sg::yaw_low);
    b.set_yaw_high(sg::yaw_high);
    b.set_pitch_high(sg::pitch_high);
    b.set_pitch_low(sg::pitch_low);
    b.set_sound_armed(1);
    b.set_sound(-1);
    b.set_shots_left(sg::magazine);
    b.set_last_pitch(0);
    b.set_last_yaw(0);
    b.set_sub_counter(sg::fire_interval);
    b.set_target_state(0);
    b.set_yaw(0);
    b.set_pitch(sg::start_pitch);
    b.set_fire_request(0);

    const u32 entry = call<archive_entry_address>(ctx, sg::skeleton_entry);
    const skeleton_record s = skeleton_of(ctx, o);
    call<model_resource_apply>(ctx, s.at, resource_table(ctx, entry).records(), 0u);

    const bone_record bone_1 = skeleton_bone(s, sg::bone_1);
    const bone_record bone_2 = skeleton_bone(s, sg::bone_2);
    b.set_bone_1(bone_1.at);
    b.set_bone_2(bone_2.at);
    bone_1.set_flags(bone_1.flags() | sg::bone_driven);
    bone_2.set_flags(bone_2.flags() | sg::bone_driven);
    // Just the nine rotation entries are saved, since the update rebuilds only that part of the
    // bones' local matrices. This has to happen before the first update poses them.
    for (u32 i = 0; i < 9; ++i) {
        b.set_rest_1(i, bone_1.local().m(i));
        b.set_rest_2(i, bone_2.local().m(i));
    }

    // The lamp hangs on bone 2's world matrix, so it follows the barrel in both yaw and pitch. The
    // handle can be 0, which is why later uses test it.
    b.set_lamp(call<mesh_instance_from_asset>(ctx, l.address(sg::lamp_asset), bone_2.world().at));
    call<muzzle_flash_create>(ctx, b.flash_a_address(), b.flash_b_address());
    const render_view view(ctx, main_view(ctx));
    if (b.lamp() != 0) {
        // The lamp sits midway between the two muzzle points, the same spot a shot leaves from.
        // The sum is taken in 32 bits and the shift rounds down: 10 and 21 give 15, -1 and -2 give
        // -2.
        const gte_matrix place(ctx, mesh_instance(ctx, b.lamp()).local_matrix());
        for (u32 k = 0; k < 3; ++k)
            place.set_t(k, ((s32)muzzle_coordinate(ctx, s, sg::muzzle_point_a, k) +
                            muzzle_coordinate(ctx, s, sg::muzzle_point_b, k)) >> 1);
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, b.lamp()), view, 0);
    }

    // Tracers and impact marks are made once here and reused by slot when shots are fired. A mesh
    // that could not be made is stored as 0, and sentry_gun_fire then leaves out that part of the
    // shot's display.
    for (u32 i = 0; i < sentry_gun_block::shot_slots; ++i) {
        const u32 t = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, l.address(sg::tracer_descriptor)), 0u);
        if (t != 0) {
            const mesh_instance m(ctx, t);
            m.set_primitives(l.address(sg::tracer_primitives));
            m.set_vertices(l.address(sg::tracer_vertices));
            m.set_vertex_count(sg::tracer_vertex_count);
            m.set_primitive_count(sg::tracer_primitive_count);
            // Hidden before it is attached, so the mesh does not show until a shot uncovers it.
            set_hidden(ctx, t, true);
            call<mesh_instance_attach>(ctx, m, view, 0);
        }
        b.set_tracer(i, t);
        const u32 h = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, l.address(sg::impact_descriptor)), 0u);
        if (h != 0) {
            const mesh_instance m(ctx, h);
            m.set_primitives(l.address(sg::impact_primitives));
            // This is passed as a plain address, while the primitives and the descriptor are
            // offsets resolved through the image's layout.
            m.set_vertices(sg::impact_vertices);
            m.set_vertex_count(sg::impact_vertex_count);
            m.set_primitive_count(sg::impact_primitive_count);
            set_hidden(ctx, h, true);
            call<mesh_instance_attach>(ctx, m, view, 0);
        }
        b.set_impact(i, h);
    }
}

// Undoes the set-up's allocations. Handles are zeroed once released, so the block keeps no
// reference to a mesh that is gone; the held turn sound is stopped last.
void sentry_gun_release(guest_context& ctx) {
    const sentry_gun_block b = block_of(ctx, gun_object(ctx));
    call<mesh_slot_pair_release>(ctx, b.flash_a_address(), b.flash_b_address());
    if (b.lamp() != 0) {
        call<mesh_instance_release_chain>(ctx, b.lamp());
        b.set_lamp(0);
    }
    for (u32 i = 0; i < sentry_gun_block::shot_slots; ++i) {
        call<mesh_instance_release_chain>(ctx, b.tracer(i));
        b.set_tracer(i, 0);
        call<mesh_instance_release_chain>(ctx, b.impact(i));
        b.set_impact(i, 0);
    }
    held_sound_stop(ctx, b.sound());
}

u32 sentry_gun_has_target(guest_context& ctx) {
    // Returns bit 1 of target_state as 0 or 1, as the last aim and turn steps left it.
    return (block_of(ctx, gun_object(ctx)).target_state() >> 1) & 1;
}

// One call of the firing phase: on target and in range, a shot every 7 calls.
u32 sentry_gun_fire_cycle(guest_context& ctx) {
    const game_object o = gun_object(ctx);
    const sentry_gun_block b = block_of(ctx, o);
    if ((b.target_state() & sentry_target::in_sight) == 0) o.set_flags_e(o.flags_e() | sg::flag_e_unseen);
    // An empty magazine ends the phase before the counter is touched, so no request is raised
    // without a shot to spend.
    if (b.shots_left() == 0) return 1;
    constexpr u32 ready = sentry_target::on_target | sentry_target::in_range;
    // Time off target or out of range does not count, but it does not reset the count either: a
    // gun that loses its aim after 5 calls needs 2 more once it is back.
    if ((b.target_state() & ready) == ready) b.set_sub_counter((u8)(b.sub_counter() - 1));  // 0 wraps to 255
    if (b.sub_counter() == 0) {
        b.set_sub_counter(sg::fire_interval);
        // This only asks for the shot. The next update that finds the gun switched on performs it
        // and clears the request.
        b.set_fire_request(1);
    }
    return 0;
}

// One call of the reload: a shot every 4 calls; 1 once the magazine is full.
u32 sentry_gun_reload_step(guest_context& ctx) {
    const sentry_gun_block b = block_of(ctx, gun_object(ctx));
    if (b.shots_left() == sg::magazine) return 1;
    // The counter is the one the firing phase uses, so the first shot may wait on what that phase
    // left in it. The call that finds 0 adds a shot instead of counting, so a shot takes
    // reload_interval plus one calls.
    if (b.sub_counter() != 0) {
        b.set_sub_counter((u8)(b.sub_counter() - 1));
    } else {
        b.set_sub_counter(sg::reload_interval);
        b.set_shots_left((u8)(b.shots_left() + 1));
    }
    return 0;
}

// 0 switches the gun on, 1 off; on the entity's flags when it has no object.
u32 sentry_gun_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message) {
    // Any other message returns 0 with no flag changed.
    if (message != 0 && message != 1) return 0;
    const u32 flags = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    const u32 w = guest_read32(ctx, flags);
    guest_write32(ctx, flags, message == 1 ? w | sg::flags_a_off : w & ~sg::flags_a_off);
    return 1;
}

void sentry_gun_shot_move(guest_context& ctx, const mesh_instance& tracer) {
    // In this world mode the tracer stays where it is.
    if ((u32)game_flow(ctx).world_mode() == sg::hits_off_frozen) return;
    const gte_matrix m(ctx, tracer.local_matrix());
    const long_vector v(ctx, tracer.extra_area());
    // The step per call is the vector that sentry_gun_fire stored in the mesh's extra area. The
    // sum is done unsigned so that it wraps as 32-bit guest arithmetic does.
    for (u32 i = 0; i < 3; ++i) m.set_t(i, (s32)((u32)m.t(i) + (u32)v.v(i)));
}

// ---- Frame update, aim, turn and fire ----------------------------------------------

void sentry_gun_update(guest_context& ctx, const sentry_gun_layout& l) {
    const game_object o = gun_object(ctx);
    const sentry_gun_block b = block_of(ctx, o);
    // The flash that a shot turns on is put out here by the next update, and the lamp is hidden
    // before the off test, so a switched-off gun shows neither. A running gun gets its lamp back
    // at the end.
    call<mesh_instance_pair_hide>(ctx, b.flash_a(), b.flash_b());
    set_hidden(ctx, b.lamp(), true);
    if (o.flags_a() & sg::flags_a_off) return;

    // Aim has to come first: the turn step reads the wanted angles and the in-sight bit tested
    // below is fresh only after it. When the turn is skipped, the on-target bit keeps its last
    // value.
    sentry_gun_aim(ctx, b, b.target_state_address());
    if ((b.target_state() & sentry_target::in_sight) && actor_record(ctx, o.actor()).script() != sg::idle_script) {
        sentry_gun_turn(ctx, b, b.target_state_address());
        const game_object player(ctx, player_object(ctx));
        player.set_flags_c(player.flags_c() | sg::player_flag_c_aimed_at);
        o.set_flags_e(o.flags_e() | sg::flag_e_turning);
    }
    // The shot is taken before the bones are posed below, so the barrel matrix it reads does not
    // yet hold this frame's turn step.
    if (b.fire_request() != 0) {
        call<stack_switch_alt>(ctx);  // the shot needs the deep stack
        sentry_gun_fire(ctx, l, b);
        call<stack_restore>(ctx);
    }

    // The sound starts once per movement. Starting it disarms it, and it is armed again when a
    // frame's yaw change falls to the threshold or below. last_yaw must be updated after this
    // comparison, or the difference would be 0.
    const s32 turned = (s32)b.yaw() - (s32)b.last_yaw();
    if (turned > sg::turn_sound_threshold || turned < -sg::turn_sound_threshold) {
        if (b.sound_armed() == 1) {
            held_sound_start(ctx, b.sound(), sg::turn_sound, o.position_address(0));
            b.set_sound_armed(0);
        }
    } else {
        b.set_sound_armed(1);
    }
    b.set_last_yaw(b.yaw());
    b.set_last_pitch(b.pitch());

    {
        guest_frame_of<pose_frame> frame(ctx);
        const gte_matrix turn = frame->turn();
        // Pitch goes to bone 2 and yaw to bone 1, both negated. One matrix serves both, so bone 2
        // must be posed before the yaw rotation overwrites it.
        call<rotation_about_x>(ctx, (u32)(-(s32)b.pitch()), turn);
        pose_bone(ctx, b, false, turn, b.bone_2());
        call<rotation_about_y>(ctx, (u32)(-(s32)b.yaw()), turn);
        pose_bone(ctx, b, true, turn, b.bone_1());
    }

    if (b.lamp() != 0) {
        set_hidden(ctx, b.lamp(), false);
        // The fade rises as the magazine empties, with the counter smoothing the steps between
        // shots. 8 shots and a counter of 0 give 56 * 4096 / 112 = 2048, so the fade is 2048; a
        // sum of 112 gives 0, and a larger one goes negative.
        const s32 q = guest_sdiv((7 * (s32)b.shots_left() + b.sub_counter()) * 4096, 112).quot;
        mesh_instance(ctx, b.lamp()).set_fade((s16)(4096 - q));
    }
}

void sentry_gun_aim(guest_context& ctx, const sentry_gun_block& b, u32 state) {
    const game_object o = gun_object(ctx);
    const game_object player(ctx, player_object(ctx));
    const short_vector d = sentry_work_vector(ctx);
    // Positions are cut to 16 bits before subtracting, which still gives the right offset as long
    // as the offset itself fits: 40000 and 39000 are held as -25536 and -26536, and differ by
    // 1000.
    for (u32 i = 0; i < 3; ++i) {
        // The lagged position is asked for once per axis.
        const short_vector p(ctx, call<object_past_position>(ctx, player, sg::player_lag));
        d.set_v(i, (s16)(p.v(i) - (s16)o.position(i)));
    }
    // The transpose of a rotation is its inverse, so this turns the world offset into the gun's
    // own frame. The angles found from it are then relative to how the gun is mounted.
    call<gte_load_rotation_transposed>(ctx, o.placement());
    for (u32 i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + (int)i, (u32)(s32)d.v(i));
    gte_command(ctx, gte_mvmva_rt_ir);

    guest_frame_of<aim_frame> frame(ctx);
    const long_vector origin = frame->origin(), local = frame->local();
    const short_vector angles = frame->angles();
    for (u32 i = 0; i < 3; ++i) {
        origin.set_v(i, 0);
        local.set_v(i, (s32)gte_read_data(ctx, gte_ir1 + (int)i));
    }
    // Done before both the distance and the angles, so the two are measured to the same point.
    local.set_y((s32)((u32)local.y() + sg::aim_raise));
    // Squares are compared with squared ranges, which saves a root. Three components within 16
    // bits sum to at most 3 * 2^30, which still fits in 32 unsigned bits.
    const u32 distance_squared = squared_length(local.x(), local.y(), local.z());
    call<angles_toward_point>(ctx, origin, local, angles, 1u);
    const s16 yaw = wrap_half_turn(angles.y()), pitch = wrap_half_turn(angles.x());
    b.set_wanted_yaw(yaw);
    b.set_wanted_pitch(pitch);

    constexpr u32 seen = sentry_target::in_sight | sentry_target::in_range;
    // Both sight bits are decided afresh on each call; the on-target bit belongs to the turn step
    // and passes through.
    u32 s = guest_read32(ctx, state) & ~seen;
    guest_write32(ctx, state, s);
    // A target at negative pitch is not seen, however near. The fire range is tested inside the
    // sight range, so distance alone cannot set in_range without in_sight.
    if (distance_squared <= sg::sight_range_squared && pitch >= 0) {
        s |= sentry_target::in_sight;
        if (distance_squared <= sg::fire_range_squared) s |= seen;
    }
    // While the alert runs, the gun counts as seeing the player and being in range at any distance
    // or pitch. The turn step then clamps a pitch it cannot reach.
    if (b.alert() != 0) {
        b.set_alert((u16)(b.alert() - 1));
        s |= seen;
    }
    // Tested after the countdown, so a call that finds the damage flag leaves the alert at its
    // full length.
    if (o.flags_e() & sg::flag_e_damaged) {
        b.set_alert(sg::alert_frames);
        s |= seen;
    }
    guest_write32(ctx, state, s);
}

// Picks the step from the size of the error so that the gun slows as it closes in. From 100 it
// takes 32, 32, 32 and then four steps of 1. A step is never larger than a nonzero error, so it
// does not overshoot; at 0 it steps -1 and the next call brings it back.
s16 sentry_gun_turn_step(s32 e) {
    if (e > 32) return 32;
    if (e > 16) return 16;
    if (e > 8) return 8;
    if (e > 0) return 1;
    if (e >= -8) return -1;  // an aligned gun still moves a unit
    if (e >= -16) return -8;
    if (e >= -32) return -16;
    return -32;
}

void sentry_gun_turn(guest_context& ctx, const sentry_gun_block& b, u32 state) {
    // The clamp comes before the error is taken, so a gun resting at its pitch limit can count as
    // on target even when the player is beyond that limit.
    if (b.wanted_pitch() > b.pitch_high()) b.set_wanted_pitch(b.pitch_high());
    if (b.wanted_pitch() < b.pitch_low()) b.set_wanted_pitch(b.pitch_low());
    if (b.pitch() < -2048) b.set_pitch((s16)(b.pitch() + 4096));
    if (b.pitch() > 2048) b.set_pitch((s16)(b.pitch() - 4096));
    // Takes the shorter way round: from yaw 2000 to a wanted -2000 the difference -4000 becomes
    // 96, and the gun steps +32. Pitch needs no such wrap, as its goal is held between two limits.
    s32 dy = (s16)(b.wanted_yaw() - b.yaw());
    if (dy < -2048) dy += 4096;
    if (dy > 2048) dy -= 4096;
    const s32 dp = (s16)(b.wanted_pitch() - b.pitch());
    b.set_yaw((s16)(b.yaw() + sentry_gun_turn_step(dy)));
    b.set_pitch((s16)(b.pitch() + sentry_gun_turn_step(dp)));
    // Judged on the errors from before this call's step, and both axes must be strictly inside the
    // limit.
    const bool on = dp < sg::on_target_error && dp > -sg::on_target_error && dy < sg::on_target_error &&
                    dy > -sg::on_target_error;
    const u32 s = guest_read32(ctx, state);
    guest_write32(ctx, state, on ? s | sentry_target::on_target : s & ~sentry_target::on_target);
}

void sentry_gun_fire(guest_context& ctx, const sentry_gun_layout& l, const sentry_gun_block& b) {
    const game_object o = gun_object(ctx);
    // Taken off first because the lower count also picks the mesh slot below. The fire cycle
    // raises a request only while shots are left, which keeps this byte from wrapping when the
    // call comes through the update.
    b.set_shots_left((u8)(b.shots_left() - 1));
    const skeleton_record s = skeleton_of(ctx, o);
    const short_vector local = sentry_work_vector(ctx);
    for (u32 k = 0; k < 3; ++k)
        local.set_v(k, (s16)((s16)(muzzle_coordinate(ctx, s, sg::muzzle_point_a, k) +
                                   muzzle_coordinate(ctx, s, sg::muzzle_point_b, k)) >> 1));

    guest_frame_of<fire_frame> frame(ctx);
    const gte_matrix w = bone_record(ctx, b.bone_2()).world();
    gte_set_rotation(ctx, w);
    gte_set_translation(ctx, w);
    gte_write_data(ctx, gte_vxy0, local.xy_word());
    gte_write_data(ctx, gte_vz0, (u32)(s32)local.z());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    const long_vector muzzle = frame->muzzle();
    // Read from the MAC registers, which hold 32 bits; the IR registers would clamp a world
    // coordinate to 16.
    for (u32 i = 0; i < 3; ++i) muzzle.set_v(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));
    call<muzzle_flash_show>(ctx, b.flash_a(), b.flash_b(), w, muzzle, (s16)4096);

    // Straight along the barrel (bone 2's z column), 6000 units.
    const short_vector start = frame->start(), end = frame->end();
    const long_vector impact = frame->impact();
    // A unit axis is 4096, so the shift by 8 makes the reach 16 times shot_reach. The impact point
    // starts at the far end, which is where the tracer heads if nothing is hit.
    for (u32 i = 0; i < 3; ++i) {
        start.set_v(i, (s16)muzzle.v(i));
        end.set_v(i, (s16)(start.v(i) + (((s32)w.at_rc(i, 2) * sg::shot_reach) >> 8)));
        impact.set_v(i, end.v(i));
    }
    const collision_result r = frame->result();
    // This views the start of the result record, so it shows whichever query last wrote there.
    const short_vector hit_point(ctx, r.at);
    bool hit = false;
    if (call<ray_cast_objects>(ctx, start.at, end.at, sg::object_kinds, 0u, 0u, o.at, r.at) != 0) {
        hit = true;
        // An object was met, so the world is tested again from the muzzle to that point. A result
        // of 0 means nothing stands between, and the object and hit point in r are still those of
        // the ray cast. Otherwise the point read below is the one this query wrote.
        if (call<world_query>(ctx, start, hit_point, 0u, sg::world_exclude, 0u, o.at, r) == 0) {
            const damage_message m = hit_damage_message(ctx);
            m.set_flags(0);
            m.set_impact_xy(hit_point.xy_word());
            m.set_impact_z((u16)hit_point.z());
            m.set_info(sg::shot_weapon);
            m.set_damage(sg::shot_damage);
            m.set_damage_class(0);
            for (u32 i = 0; i < 3; ++i) impact.set_v(i, hit_point.v(i));
            call<object_post_hit>(ctx, o.at, game_object(ctx, r.object()), m);
        } else {
            for (u32 i = 0; i < 3; ++i) impact.set_v(i, hit_point.v(i));  // on the wall, no damage
        }
    } else if (call<world_query>(ctx, start, end, 0u, sg::world_exclude, 0u, o.at, r) != 0) {
        hit = true;
        for (u32 i = 0; i < 3; ++i) impact.set_v(i, hit_point.v(i));
    }

    const long_vector d = frame->direction();
    // The length must be taken before the vector is normalized in place. frames is the whole
    // number of tracer steps in it, with the remainder dropped.
    for (u32 i = 0; i < 3; ++i) d.set_v(i, (s32)((u32)impact.v(i) - (u32)muzzle.v(i)));
    const u32 length = call<fixed_sqrt>(ctx, (s32)squared_length(d.x(), d.y(), d.z()));
    const s16 frames = (s16)guest_udiv(length, sg::tracer_speed).quot;
    call<vector_normalize>(ctx, d, d);

    // Masking works as a remainder because shot_slots is a power of two. Successive shots walk
    // down through the slots, and a slot still in flight is simply taken over.
    const u32 slot = b.shots_left() & (sentry_gun_block::shot_slots - 1);
    if (b.tracer(slot) != 0) {
        const mesh_instance t(ctx, b.tracer(slot));
        // One more than the travel count, so a hit closer than a single step still gets a tracer
        // with a count of 1.
        t.set_countdown(frames + 1);
        t.set_duration(frames + 1);
        set_hidden(ctx, t.at, false);
        const long_vector v(ctx, t.extra_area());
        // The normalized direction has 4096 as one, so the shift by 12 leaves units per step.
        // sentry_gun_shot_move adds this to the position.
        for (u32 i = 0; i < 3; ++i) v.set_v(i, (d.v(i) * sg::tracer_speed) >> 12);
        const gte_matrix tm(ctx, t.local_matrix());
        for (u32 i = 0; i < 3; ++i) tm.set_t(i, muzzle.v(i));
        call<matrix_look_at>(ctx, tm, impact, long_vector(ctx, sg::up_vector));
        const gte_matrix stretch = frame->stretch();
        // Everything but the diagonal must be 0 for a pure scale. It is multiplied in after the
        // look-at, so the length runs along the axis that already faces the impact.
        for (u32 i = 0; i < 9; ++i) stretch.set_m(i, 0);
        stretch.set_rc(0, 0, sg::tracer_width);
        stretch.set_rc(1, 1, sg::tracer_width);
        stretch.set_rc(2, 2, sg::tracer_length);
        call<matrix_multiply>(ctx, tm, stretch);
    }
    if (hit && b.impact(slot) != 0) {
        const mesh_instance h(ctx, b.impact(slot));
        set_hidden(ctx, h.at, false);
        const gte_matrix hm(ctx, h.local_matrix());
        for (u32 i = 0; i < 3; ++i) hm.set_t(i, impact.v(i));
        // The start delay equals the tracer's travel count, so the mark appears about when the
        // tracer arrives.
        h.set_countdown(frames);
        h.set_flags(h.flags() | mesh_instance_bits::start_delay);
        h.set_duration((s32)(guest_read32(ctx, l.address(sg::impact_duration)) + 1));
        const sentry_gun_impact_start start(ctx, l.address(sg::impact_start));
        // Fade and scale are put back to their starting values because the slot may have been used
        // by an earlier shot.
        h.set_fade(start.fade());
        mesh_anim_block(ctx, h.anim_block()).set_scale(start.scale());
    }
    // Clearing the request here is what limits it to one shot.
    b.set_fire_request(0);
    call<sound_play>(ctx, sg::shot_sound, 0u, o.position_address(0), 0u, 0);
}

// ---- The rows of each image ----------------------------------------------------------

#define QEL_SENTRY_GUN_ROW_BODIES(ov, code_shift, data_shift)                                                   \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::setup_at + code_shift, sentry_gun_setup_##ov, () -> void) {          \
        sentry_gun_setup(ctx, sentry_gun_in_##ov);                                                             \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::release_at + code_shift, sentry_gun_release_##ov, () -> void) {      \
        sentry_gun_release(ctx);                                                                               \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::update_at + code_shift, sentry_gun_update_##ov, () -> void) {        \
        sentry_gun_update(ctx, sentry_gun_in_##ov);                                                            \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::has_target_at + code_shift, sentry_gun_has_target_##ov, () -> u32) { \
        return sentry_gun_has_target(ctx);                                                                     \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::fire_cycle_at + code_shift, sentry_gun_fire_cycle_##ov, () -> u32) { \
        return sentry_gun_fire_cycle(ctx);                                                                     \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::reload_step_at + code_shift, sentry_gun_reload_step_##ov,            \
                           () -> u32) {                                                                        \
        return sentry_gun_reload_step(ctx);                                                                    \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::fire_at + code_shift, sentry_gun_fire_##ov,                          \
                           (sentry_gun_block block) -> void) {                                                 \
        sentry_gun_fire(ctx, sentry_gun_in_##ov, block);                                                       \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::aim_at + code_shift, sentry_gun_aim_##ov,                            \
                           (sentry_gun_block block, u32 state) -> void) {                                      \
        sentry_gun_aim(ctx, block, state);                                                                     \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::turn_at + code_shift, sentry_gun_turn_##ov,                          \
                           (sentry_gun_block block, u32 state) -> void) {                                      \
        sentry_gun_turn(ctx, block, state);                                                                    \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::message_at + code_shift, sentry_gun_message_##ov,                    \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {             \
        (void)argument;                                                                                        \
        return sentry_gun_message(ctx, entity, object, message);                                               \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, sentry_gun::shot_move_at + code_shift, sentry_gun_shot_move_##ov,                \
                           (mesh_instance tracer) -> void) {                                                   \
        sentry_gun_shot_move(ctx, tracer);                                                                     \
    }
// Stamps out the full set of entry points per image. code_shift moves the addresses, while data
// differences travel in the layout object passed to set-up, update and fire.
QEL_SENTRY_GUN_IMAGES(QEL_SENTRY_GUN_ROW_BODIES)
#undef QEL_SENTRY_GUN_ROW_BODIES
