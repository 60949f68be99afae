// The gun machine's per-frame update and four of its five stages: the turret
// aim, the behaviour (part health and the state choice), the player range
// and the timed events with the healing phase. The shells are in
// gun_machine_shells.cpp.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/gun_machine/gun_machine.h"
#include "game/overlays/gun_machine/gun_machine_internal.h"
#include "game/records/actor_record.h"
#include "game/records/beam_particle_params.h"
#include "game/records/class_descriptor.h"
#include "game/records/colour_keys.h"
#include "game/records/entity_record.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace gun_machine_detail;
namespace gm = gun_machine;
namespace bits = gun_machine_bits;

namespace {

// Turret limits.
constexpr s16 yaw_limit = 512, pitch_floor = -32, wide_pitch_floor = -400, pitch_up = 256;
constexpr s16 turn_step = 32;
// Angles run 4096 to a turn, which is why the aim masks with 0xfff before it takes off this half
// turn.
constexpr s32 half_turn = 2048;
// The range stage.
constexpr s16 obstacle_frames_limit = 31;
constexpr u32 flag_e_obstacle = 0x2, flag_e_mover = 0x100, flag_e_track = 0x10000, flag_e_steer = 0x20000,
              flag_e_halted = 0x200000, flag_e_path = 0x10000000;
// Two bits of the actor's mover_state byte. The range stage reads them as last frame's choice and
// clears both with the mask 0xf3 before it sets one, so it never leaves both set.
constexpr u8 mode_approach = 0x4, mode_hold = 0x8;
constexpr u32 motion_walk = 0x8, motion_face = 0x10, motion_steer = 0x200;
constexpr u16 near_animation = 10, near_animation_wide = 6, far_animation = 9, far_animation_wide = 3;
// The behaviour stage.
constexpr u32 flag_e_all_lost = 0x80000;
constexpr u16 launched_type = 72;
constexpr u32 launched_limit = 4;
// Compared directly with player_distance, which is kept squared, so no root is taken.
constexpr u32 near_choice = 640000, range_choice = 12960000;  // 800 and 3600 squared
// The timed events.
constexpr u32 extension_kind = 4;
constexpr s16 flare_colour[3] = {0x110, 0, 0x440};
constexpr u8 flare_blending = 3;
constexpr u16 beam_clip_frames = 10;
constexpr s16 heal_step = 7;
constexpr s32 heal_states = 6;  // from this state on a lost part stops the counters

// A frame with the kind word object_lookup answers (1: a live object came back).
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};

// A short point for a service.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, point, 16);
    using guest_record::guest_record;
};

struct centre_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, centre, 16);
    using guest_record::guest_record;
};

// A current turret angle one frame on.
s16 turret_step(s16 current, s16 target, bool tracking) {
    // Within one step the target itself is returned, so the turret can't swing past it and
    // oscillate: from 100, a target of 120 gives 120 and a target of 200 gives 132.
    if (tracking) {
        const s32 d = (s32)target - current;
        if (d >= -turn_step && d <= turn_step) return target;
        return (s16)(current + (d > 0 ? turn_step : -turn_step));
    }
    // Without tracking the target is ignored and the angle runs back to 0, with the last partial
    // step cut short: 40 becomes 8, then 0.
    if (current < -turn_step) return (s16)(current + turn_step);
    if (current > turn_step) return (s16)(current - turn_step);
    return 0;
}

// Walks the linked object list from the head's next link until it comes back to the head, which
// serves as the sentinel. A list holding no objects gives 0.
u32 live_objects_of_type(guest_context& ctx, u16 type) {
    u32 n = 0;
    const u32 sentinel = object_list.address;
    for (u32 at = object_list(ctx).next(); at != sentinel; at = game_object(ctx, at).next()) {
        charge(ctx, 6);
        if (entity_record(ctx, game_object(ctx, at).entity()).type() == type) ++n;
    }
    return n;
}

// The order of the four values is fixed: near, near while holding, far while approaching, far.
// They are compared with a squared distance, so the tables must hold squares too.
void set_ranges(const gun_machine_block& b, const u32 (&r)[4]) {
    b.set_near_range(r[0]);
    b.set_near_range_held(r[1]);
    b.set_far_range_moving(r[2]);
    b.set_far_range(r[3]);
}

// The state's set-up through the image's table of 19 code addresses; a word
// naming none of the known actions does nothing.
void state_setup(guest_context& ctx, const gun_machine_layout& l, const gun_machine_block& b) {
    // The state indexes a table in guest memory, so a value outside 0 to state_count - 1 is turned
    // away before the read.
    const s32 state = b.state();
    if (state < 0 || state >= gm::state_count) return;
    if (l.state_table == 0) {
        log_printf("gun machine: the image's state table is not known; state %d set up with nothing\n", state);
        return;
    }
    // Each entry is a 4-byte code address, so state 3 is read 12 bytes into the table. The word is
    // never jumped to; it is matched against the known actions and the equivalent flag changes are
    // made here.
    const u32 word = guest_read32(ctx, l.image.address(l.state_table + 4 * (u32)state));
    for (const gun_machine_state_action& a : gm::state_actions) {
        if (word != l.image.address(a.offset)) continue;
        // Clearing comes before setting, so a bit named in both masks ends up set.
        u32 f = (b.flags() & ~a.clear) | a.set;
        // The extra bit depends on a part that is still present; a negative part number means the
        // action has no such condition.
        if (a.part >= 0 && b.part((u32)a.part).object() != 0) f |= a.part_bit;
        b.set_flags(f);
        // With any other value of ranges the limits of the earlier state stay in force.
        if (a.ranges == 1) set_ranges(b, gm::close_ranges);
        if (a.ranges == 2) set_ranges(b, gm::wide_ranges);
        return;
    }
    log_printf("gun machine: state %d has an unknown set-up %08x\n", state, word);
}

// The new state by weight: the machine's weapons, the player's place and the
// parts' health.
s32 choose_state(guest_context& ctx, const gun_machine_block& b, u16 health, u16 full) {
    const game_object o = machine(ctx);
    const game_object p(ctx, player_object(ctx));
    // The offset to the player on the ground plane, projected on the axis held in rotation entries
    // 2 and 8. The sign is all that is used, so the scale of the matrix doesn't matter.
    const s32 ahead = (p.position_x() - o.position_x()) * o.rotation(2) + (p.position_z() - o.position_z()) * o.rotation(8);
    const bool front = ahead > 0;
    // The range stage runs after the behaviour stage, so this is the distance measured in the
    // previous frame.
    const u32 d = b.player_distance();
    // At exactly 3600 units the player is neither within nor far, and both w[5] and w[6] then take
    // their lower values.
    const bool near = d < near_choice, within = d < range_choice, far = d > range_choice;
    const bool yaw_free = !b.has(bits::yaw_limited);

    // One weight for each of the states 0 to 8. A weight left at 0 makes that state impossible to
    // draw.
    u16 w[9] = {};
    w[0] = 10;
    if (b.has(bits::cannon_a) && yaw_free) w[0] += 5;
    if (b.has(bits::cannon_b) && yaw_free) w[0] += 5;
    w[1] = 10;
    if (b.has(bits::beam_a) && front && near) w[1] += 5;
    if (b.has(bits::beam_b) && front && near) w[1] += 5;
    // The weight shrinks as launched objects pile up: with one alive it is 30, with three it is
    // 10, and with four or more it stays 0. The list is walked only when the launching bit is set.
    if (b.has(bits::launching)) {
        const u32 n = live_objects_of_type(ctx, launched_type);
        if (n < launched_limit) w[2] = (u16)(10 * (launched_limit - n));
    }
    if (b.has(bits::third_weapon)) w[3] = (u16)(20 + (front ? 10 : 0) + (yaw_free ? 10 : 0));
    w[4] = (u16)(near ? 12 : 7);
    w[5] = (u16)(within ? 12 : 7);
    // State 6 can't be drawn while the parts are at full health.
    if (health != full) w[6] = (u16)(far ? 17 : 7);
    w[7] = 5;
    w[8] = 5;
    u16 sum = 0;
    for (u16 x : w) sum = (u16)(sum + x);
    // The sum can't be 0, since w[0] is at least 10. With the weights 10, 10, 0, 0, 7, 7, 0, 5, 5
    // the sum is 44; a remainder of 25 falls to 15, then 5, passes the two zeros unchanged and
    // goes to -2 at w[4], so state 4 is chosen.
    s32 rest = (s32)guest_udiv(game_random_next(ctx), sum).rem;
    for (s32 k = 0; k < 9; ++k) {
        rest -= w[k];
        if (rest < 0) return k;
    }
    return 8;  // the sum of the weights is always above the remainder
}

}  // namespace

// Finds a part's object from its id and returns 0 unless the lookup reports a live one. The kind
// word is cleared first, so a leftover value on the frame can't pass for a successful answer.
u32 gun_machine_part_lookup(guest_context& ctx, s32 id) {
    guest_frame_of<lookup_frame> frame(ctx);
    frame->set_kind(0);
    const u32 found = call<object_lookup>(ctx, (u32)id, 0u, frame->kind_address());
    return frame->kind() == 1 ? found : 0;
}

// ---- The update ---------------------------------------------------------------------

// ---- Turret aim ---------------------------------------------------------------------

// Target angles toward the player within the limits, and the current angles
// one step toward them (or back to rest).
void gun_machine_turret_aim(guest_context& ctx) {
    charge(ctx, 40);
    const game_object o = machine(ctx);
    const gun_machine_block b = machine_block(ctx);
    const game_object p(ctx, player_object(ctx));
    const long_vector bone(ctx, machine_bone(ctx, gm::model_bone).world().t_address(0));
    // The result goes to the block's target angles, which are read back just below and then
    // overwritten with the limited values.
    call<angles_toward_point>(ctx, long_vector(ctx, p.position_address(0)), bone, b.turret_target(), 1u);
    const s16 machine_yaw = motion_record(ctx, o.motion()).yaw();
    // The yaw relative to the machine's own heading. The mask wraps the difference to 0 to 4095
    // and the half turn shifts it to -2048 to 2047, so a raw difference of 2048 means straight
    // ahead. A target of 2148 with the machine at 0 gives 100.
    s16 yaw = (s16)((((s32)b.target_yaw() - machine_yaw) & 0xfff) - half_turn);
    s16 pitch = (s16)(pitch_up - b.target_pitch());
    // Pitch is bounded on the low side only; the wide_pitch bit moves that bound from -32 to -400.
    const s16 floor = b.has(bits::wide_pitch) ? wide_pitch_floor : pitch_floor;
    const bool pitch_limited = pitch < floor;
    if (pitch_limited) pitch = floor;
    // Taken before the clamp, so it tells whether the player is outside the turret's arc. A yaw of
    // exactly 512 is still within it.
    const bool yaw_limited = yaw > yaw_limit || yaw < -yaw_limit;
    if (yaw > yaw_limit) yaw = yaw_limit;
    if (yaw < -yaw_limit) yaw = -yaw_limit;
    b.set_target_yaw(yaw);
    b.set_target_pitch(pitch);
    // Both limit bits are rebuilt every frame. choose_state and the range stage read the yaw bit
    // later in the same update, so they see this frame's aim.
    u32 f = b.flags() & ~(bits::yaw_limited | bits::pitch_limited);
    if (yaw_limited) f |= bits::yaw_limited;
    if (pitch_limited) f |= bits::pitch_limited;
    b.set_flags(f);
    const bool tracking = b.has(bits::tracking);
    b.set_current_pitch(turret_step(b.current_pitch(), pitch, tracking));
    b.set_current_yaw(turret_step(b.current_yaw(), yaw, tracking));
}

// ---- Player range -------------------------------------------------------------------

// The horizontal distance to the player; while active, approach along the
// path when far, steer to the player and hold when near, else halt.
void gun_machine_player_range(guest_context& ctx) {
    charge(ctx, 50);
    const game_object o = machine(ctx);
    const gun_machine_block b = machine_block(ctx);
    const game_object p(ctx, player_object(ctx));
    const motion_record motion(ctx, o.motion());
    const actor_record actor(ctx, o.actor());
    // Stops the walk and drops the active bit as well, so later frames leave after the distance is
    // stored until the bit is set again.
    const auto halt = [&] {
        b.clear_bits(bits::active | bits::state_started);
        o.set_flags_e(o.flags_e() | flag_e_halted);
        actor.set_mover_state((u8)(actor.mover_state() & ~(mode_approach | mode_hold)));
        motion.set_commands(motion.commands() & ~(motion_walk | motion_face));
    };

    // Counts consecutive frames with the obstacle flag up. The reset value is -1, so the first
    // such frame gives 0 and the limit of 31 is reached on the 32nd.
    if (o.flags_e() & flag_e_obstacle)
        b.set_obstacle_frames((s16)(b.obstacle_frames() + 1));
    else
        b.set_obstacle_frames(-1);
    // There is no return here: the distance below is still wanted, and the cleared active bit then
    // ends the stage.
    if (b.obstacle_frames() >= obstacle_frames_limit || b.has(bits::state_started)) halt();

    // Each difference is cut to 16 bits, so a square is at most 2^30 and the unsigned sum of two
    // can't overflow. Height is left out.
    const s32 dx = (s16)((s16)o.position_x() - (s16)p.position_x());
    const s32 dz = (s16)((s16)o.position_z() - (s16)p.position_z());
    const u32 d = (u32)(dx * dx) + (u32)(dz * dz);
    // Stored before the active test, because choose_state needs the distance while the machine
    // stands still too.
    b.set_player_distance(d);
    if (!b.has(bits::active)) return;

    // Last frame's commands are dropped first; the branches below ask again for what this frame
    // needs.
    motion.set_commands(motion.commands() & ~(motion_walk | motion_face));
    o.set_flags_e(o.flags_e() & ~flag_e_mover);
    // Last frame's mode, kept in a local because the branches below rewrite the byte while the
    // tests depend on the old value.
    const u8 mode = actor.mover_state();
    // With the player outside the turret's yaw arc, distance alone doesn't settle the matter: a
    // machine already approaching keeps approaching, and otherwise it holds and turns its body to
    // the player.
    const bool holding_at_limit = b.has(bits::state_ranges) && b.has(bits::yaw_limited);
    // A second limit applies once the machine is holding, and likewise for far once it is
    // approaching. Since the tests are joined by "or", the second limit can only extend the
    // current mode, which keeps the machine from flickering between modes at a boundary.
    const bool near = d < b.near_range() || ((mode & mode_hold) && d < b.near_range_held()) ||
                      (holding_at_limit && !(mode & mode_approach));
    bool far = !near && (d > b.far_range() || ((mode & mode_approach) && d > b.far_range_moving()) ||
                         (holding_at_limit && !(mode & mode_hold)));
    const bool wide = b.has(bits::wide_pitch);
    u16 animation = 0;
    if (near) {
        motion.set_commands(motion.commands() | motion_face);
        animation = wide ? near_animation_wide : near_animation;
        actor.set_mover_state((u8)((mode & 0xf3) | mode_hold));
        // The aim point is refreshed on each frame spent holding, so the steering follows a moving
        // player.
        motion.set_commands(motion.commands() | motion_steer);
        for (u32 k = 0; k < 3; ++k) motion.set_aim(k, (s16)p.position(k));
    } else if (far) {
        guest_frame_of<point_frame> frame(ctx);
        for (u32 k = 0; k < 3; ++k) frame->point().set_v(k, (s16)p.position(k));
        call<actor_follow_path>(ctx, 0u, frame->point());
        o.set_flags_e(o.flags_e() & ~(flag_e_track | flag_e_steer | flag_e_path));
        // A nonzero answer ends the approach: the commands are wiped and far is dropped, which
        // sends control to the halt below instead of the animation request.
        if (call<object_track_move>(ctx, actor.track_flags()) != 0) {
            motion.set_commands(0);
            far = false;
        } else {
            // The byte is read again here rather than taken from mode, so changes the two movement
            // calls may have made to its other bits survive.
            actor.set_mover_state((u8)((actor.mover_state() & 0xf3) | mode_approach));
            animation = wide ? far_animation_wide : far_animation;
        }
    }
    // Reached between the near and far limits, or when the approach has just ended. The halt
    // clears the active bit, so the machine stays put even if the player then moves away.
    if (!near && !far) {
        halt();
        return;
    }
    // Reached only with near or far chosen, so animation has been given a real value by then.
    o.set_anim_request(0, animation);
    o.set_flags_e((o.flags_e() | flag_e_mover) & ~flag_e_halted);
}

// ---- Behaviour ----------------------------------------------------------------------

// Part health into the gauges and the machine's own health; a part below
// half makes its weapon available; in state 18 the first lost part, or a
// weighted draw, gives the next state, which is then set up.
void gun_machine_behaviour(guest_context& ctx, const gun_machine_layout& l) {
    charge(ctx, 60);
    const game_object o = machine(ctx);
    const gun_machine_block b = machine_block(ctx);
    // Runs down on every frame, whatever the state, and isn't stopped at 0 here.
    b.set_cooldown(b.cooldown() - 1);
    u16 health = 0, full = 0;
    bool lost = false;
    for (u32 k = 0; k < gun_machine_block::part_count; ++k) {
        const gun_machine_part part = b.part(k);
        if (part.object() != 0) {
            // The stored object is renewed from the part's id each frame, since an object may have
            // gone since the last one. Once the lookup fails the field stays 0 and this block is
            // skipped, so the loss is noticed once.
            part.set_object(0);
            part.set_object(gun_machine_part_lookup(ctx, part.id()));
            if (part.object() == 0) {
                part.set_destroyed(1);
            } else {
                const game_object v(ctx, part.object());
                const s16 h = v.health();
                const u16 class_full = class_descriptor(ctx, v.class_desc()).health();
                health = (u16)(health + h);
                full = (u16)(full + class_full);
                b.set_gauge(k, h);
                // Half is rounded down: with a full health of 300, 149 is below half and 150 is
                // not.
                const bool below_half = h < (s16)((s16)class_full >> 1);
                // Part 3 opens the third weapon and part 2 the launcher. This stage never clears
                // the bits, so a part healed above half again doesn't take its weapon away here.
                if (k == 3 && !b.has(bits::third_weapon) && below_half) b.set_bits(bits::third_weapon);
                if (k == 2 && !b.has(bits::launching) && below_half) b.set_bits(bits::launching);
            }
        }
        // The mark outlives the frame of the loss: it stays until the choice below takes it, and
        // until then it raises part_destroyed for the timed events again on each frame.
        if (part.destroyed() != 0) {
            lost = true;
            b.set_bits(bits::part_destroyed);
            b.set_gauge(k, 0);
        }
    }
    // The machine has no health of its own to lose; it is the sum over the parts still found.
    o.set_health((s16)health);
    if (health == 0) {
        // The flag is raised only on entering the state. The state itself and its set-up at the
        // end are repeated on each frame while the health is 0.
        if (b.state() != gm::state_all_lost) o.set_flags_e(o.flags_e() | flag_e_all_lost);
        b.set_state(gm::state_all_lost);
    } else {
        // While any part has health, only state_choose leads to a new state; in the others the
        // stage ends here and no set-up runs.
        if (b.state() != gm::state_choose) return;
        if (lost) {
            // A lost part overrides the draw. The lowest-numbered one is taken and its mark
            // cleared; a second lost part keeps its mark and gets its turn at the next choice.
            for (u32 k = 0; k < gun_machine_block::part_count; ++k) {
                const gun_machine_part part = b.part(k);
                if (part.destroyed() == 0) continue;
                part.set_destroyed(0);
                b.set_state((s32)part.state());
                break;
            }
        } else {
            b.set_state(choose_state(ctx, b, health, full));
        }
    }
    state_setup(ctx, l, b);
}

// ---- Timed events -------------------------------------------------------------------

// Request bits into counters, the emitters' explosion and flare, and the
// healing phase.
void gun_machine_timed_events(guest_context& ctx, const gun_machine_layout& l) {
    charge(ctx, 60);
    const game_object o = machine(ctx);
    const gun_machine_block b = machine_block(ctx);
    // A random value from base to base + modulus - 1: draw(50, 50) gives 50 to 99 and draw(5, 5)
    // gives 5 to 9.
    const auto draw = [&](u32 modulus, u32 base) { return (u16)(guest_udiv(game_random_next(ctx), modulus).rem + base); };

    if (b.has(bits::cannon_request)) {
        // Each request bit is served once: it is cleared as the counter is loaded and its running
        // bit set.
        b.set_flags((b.flags() & ~bits::cannon_request) | bits::cannon_running);
        b.set_cannon_counter(draw(50, 50));
    }
    if (b.has(bits::shell_request)) {
        b.clear_bits(bits::shell_request);
        b.set_shell_counter(b.state() == 3 ? 0 : draw(5, 5));
        b.set_bits(bits::shell_running);
    }
    if (b.has(bits::beam_request)) {
        b.clear_bits(bits::beam_request);
        const s32 state = b.state();
        // States 1 and 4 fire a burst at one emitter, 0 or 1, and leave the beam counter at 0; the
        // other states load a random time of 150 to 299 instead.
        if (state == 1 || state == 4) {
            const u32 e = state == 1 ? 0 : 1;
            const short_vector point = b.point(e);
            // The emitter's point is stored relative to the model bone, so it must go through that
            // bone's world transform before the explosion can be placed.
            const gte_point_result r = gte_rotate_translate(ctx, machine_bone(ctx, gm::model_bone).world(), point.x(),
                                                            point.y(), point.z(), false);
            {
                guest_frame_of<centre_frame> frame(ctx);
                for (u32 k = 0; k < 3; ++k) frame->centre().set_v(k, r.v[k]);
                call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), frame->centre().at);
            }
            b.set_beam_counter(0);
            const colour_keys keys(ctx, l.image.address(l.emitter_colours));
            const u32 g = b.emitter_group(e);
            const particle_group group(ctx, g);
            if (g != 0 && group.params() != 0) beam_particle_params(ctx, group.params()).set_blending(flare_blending);
            // The ramp is built before the emitter is given its table, so the particles don't
            // start on old colours.
            call<colour_ramp_build>(ctx, keys);
            if (g != 0 && group.state() != 0) beam_particle_state(ctx, group.state()).set_colour_table(keys.table());
            if (g == 0) log_printf("gun machine: emitter %u has no particle group\n", e);
            if (const u32 light = b.light(e)) {
                const point_light pl(ctx, light);
                for (u32 k = 0; k < 3; ++k) pl.set_colour(k, flare_colour[k]);
            }
        } else {
            b.set_beam_counter(draw(150, 150));
        }
        // gun_machine_beam_trace looks for a wall only while this counter is 0, so a new beam
        // starts out unclipped.
        b.set_beam_clip_counter(beam_clip_frames);
        b.set_bits(bits::beam_running);
    }
    if (b.has(bits::healing_request)) {
        b.set_flags((b.flags() & ~bits::healing_request) | bits::healing_running);
        b.set_healing_counter(draw(150, 150));
        call<object_extensions_enable>(ctx, o.extension(), extension_kind);
        call<screen_fade_start>(ctx, l.image.address(l.healing_fade));
        // A handle of -1 means no healing sound is held, so a repeated request doesn't start a
        // second one.
        if (b.healing_sound() == -1) {
            call<sound_play>(ctx, l.image.address(l.healing_start_sound), 0u, 0u, 0u, 0);
            held_sound_start(ctx, b.healing_sound(), l.image.address(l.healing_sound));
        }
    }
    if (b.has(bits::healing)) {
        s32 weakest = -1;
        s16 lowest = 0;
        u32 weakest_object = 0;
        // Finds the living part with the least health in absolute terms. The comparison is strict,
        // so on a tie the lower-numbered part wins.
        for (u32 k = 0; k < gun_machine_block::part_count; ++k) {
            const gun_machine_part part = b.part(k);
            if (part.object() == 0) continue;
            const u32 v = gun_machine_part_lookup(ctx, part.id());
            if (v == 0) continue;
            const s16 h = game_object(ctx, v).health();
            if (weakest < 0 || h < lowest) {
                weakest = (s32)k;
                lowest = h;
                weakest_object = v;
            }
        }
        const game_object w(ctx, weakest_object);
        // Only the weakest part gains health in a frame, so the healing moves between parts as
        // they overtake each other. When no part is found, or the weakest is at its full health,
        // the counter is zeroed and the phase ends below in this same frame.
        if (weakest >= 0 && lowest < (s16)class_descriptor(ctx, w.class_desc()).health())
            w.set_health((s16)(lowest + heal_step));
        else
            b.set_healing_counter(0);
        // The value before the decrement decides, read as signed: a counter of 1 still gives a
        // frame of healing, and the frame that starts at 0 ends the phase.
        const s16 before = (s16)b.healing_counter();
        b.set_healing_counter((u16)(before - 1));
        if (before <= 0 || b.has(bits::hit)) {
            b.clear_bits(bits::healing_running);
            call<object_extensions_disable>(ctx, o.extension(), extension_kind);
            call<screen_fade_start>(ctx, l.image.address(l.healing_fade));
            if (b.healing_sound() != -1) {
                call<sound_play>(ctx, l.image.address(l.healing_end_sound), 0u, 0u, 0u, 0);
                call<sound_stop>(ctx, b.healing_sound().handle(), 1u);
            }
            held_sound_stop(ctx, b.sound());
        }
    }
    if (b.has(bits::part_destroyed)) {
        b.clear_bits(bits::part_destroyed);
        // This follows the healing block, so a healing phase under way sees its zeroed counter and
        // ends on the next frame.
        if (b.state() >= heal_states) {
            b.set_cannon_counter(0);
            b.set_shell_counter(0);
            b.set_beam_counter(0);
            b.set_healing_counter(0);
        }
    }
    // A hit counts for one pass of this stage, where it can break off the healing; left set, it
    // would end the next phase as well.
    b.clear_bits(bits::hit);
}

// ---- Rows ---------------------------------------------------------------------------

// The five stages in their fixed order, each through its entry wrapper.
GUEST_OVERLAY_FUNCTION(tovak4e, 0x1328, gun_machine_update_tovak4e, () -> void) {
    charge(ctx, 12);
    // The order matters: the aim sets the yaw limit that the behaviour and range stages read, and
    // the timed events come last, consuming the part_destroyed bit that the behaviour has just
    // raised.
    call<gun_machine_shells_update_tovak4e>(ctx);
    call<gun_machine_turret_aim_tovak4e>(ctx);
    call<gun_machine_behaviour_tovak4e>(ctx);
    call<gun_machine_player_range_tovak4e>(ctx);
    call<gun_machine_timed_events_tovak4e>(ctx);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x1368, gun_machine_turret_aim_tovak4e, () -> void) { gun_machine_turret_aim(ctx); }
GUEST_OVERLAY_FUNCTION(tovak4e, 0x1f10, gun_machine_player_range_tovak4e, () -> void) {
    gun_machine_player_range(ctx);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x22e8, gun_machine_timed_events_tovak4e, () -> void) {
    // The layout supplies this overlay image's offsets, so the stage itself holds no addresses.
    gun_machine_timed_events(ctx, gun_machine_in_tovak4e);
}
