// The character's behaviour task: cycle after cycle it looks at its target
// and runs one stage (look around and wander, rush, reposition, approach,
// ram, close attack, or a ground wave, a charge fetch or the jet from far
// away) until its object is dying. Every wait yields a frame at a time and
// gives up on the upkeep's interrupt bit.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area5_character/area5_internal.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/collision_body.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "runtime/core/guest_arith.h"

using namespace area5;
namespace bits = area5_char_bits;

namespace {

// Drives the character by running one stage to its end, then choosing again. Each cycle clears the
// interrupt bit and releases the action lock if this character holds it, deals with staggering or
// weakness, and then idles or engages depending on the target. Stages work by writing animation
// requests, motion commands and mover records, then yielding until a flag on the object reports
// the result. Since other code runs during a yield, the object, target and flags are read again
// afterwards, and a stage that sees the interrupt returns early.
constexpr u32 e_obstacle = 0x2, e_mover = 0x100, e_dying = 0x40000, e_primary_ended = 0x80000,
              e_secondary_ended = 0x100000, e_moved = 0x200000, e_reached = 0x400000, e_stagger = 0x800000;
constexpr u32 actor_charging = 0x40000;  // actor +36 while it runs at something
constexpr u32 part_reasserted = 0x400;    // animation state +0 while an attack is re-asserted
// Bits of the motion record's command word; `command` adds them and `uncommand` takes them away.
constexpr u32 cmd_forward = 0x8, cmd_back = 0x10, cmd_left = 0x20, cmd_right = 0x40, cmd_fast = 0x80,
              cmd_aim = 0x200, cmd_approach = cmd_aim | cmd_fast | cmd_forward;
// Frames without e_mover that close_attack lets pass before it may request its animation again.
constexpr s32 attack_patience = 5;

// Two points handed to the sight query in engage: the character's eyes and the target's.
struct eye_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, own, 16);
    GUEST_SUBRECORD(short_vector, target, 24);
    using guest_record::guest_record;
};

// Holds no copy of the character's state, only the context, the image layout and whether this
// cycle has yielded. The accessors follow the records from the current object each time, so
// nothing read before a yield is kept by them.
struct task {
    guest_context& ctx;
    const area5_char_layout& l;
    bool yielded = false;  // in the current cycle

    // The object is current_object, read again at every use.
    game_object obj() const { return game_object(ctx, current_object(ctx)); }
    area5_char_block blk() const { return area5_char_block(ctx, obj().private_block()); }
    actor_record actor() const { return actor_record(ctx, obj().actor()); }
    motion_record motion() const { return motion_record(ctx, obj().motion()); }
    anim_part part(u32 i) const {
        return anim_part(ctx, part_set(ctx, obj().part_set()).first_part() + anim_part::record_size * i);
    }
    s32 own_id() const { return entity_record(ctx, obj().entity()).id(); }
    u32 target() const { return actor().target(); }
    u32 distance() const { return (u32)actor().distance(); }
    u32 draw() const { return game_random_next(ctx); }

    // Stages must give up the frame through this and not through task_yield directly, because
    // area5_task_character_run uses `yielded` to decide whether it has to yield itself.
    void yield() {
        call<task_yield>(ctx);
        yielded = true;
    }
    bool interrupted() const { return blk().has(bits::interrupt); }
    bool flag_e(u32 bit) const { return (obj().flags_e() & bit) != 0; }
    void clear_e(u32 bit) const {
        const game_object o = obj();
        o.set_flags_e(o.flags_e() & ~bit);
    }
    void command(u32 bits_) const {
        const motion_record m = motion();
        m.set_commands(m.commands() | bits_);
    }
    void uncommand(u32 bits_) const {
        const motion_record m = motion();
        m.set_commands(m.commands() & ~bits_);
    }
    void actor_flags(u32 bit, bool on) const {
        const actor_record a = actor();
        a.set_track_flags(on ? a.track_flags() | bit : a.track_flags() & ~bit);
    }
    void mover(u32 record) const { call<actor_set_mover>(ctx, record); }
    u32 mover_record(u32 n) const { return l.image.address(l.movers + mover_params::record_size * n); }
    void aim_at(const s32 (&p)[3]) const {
        const motion_record m = motion();
        for (u32 i = 0; i < 3; ++i) m.set_aim(i, p[i]);
    }
    void aim_at_object(u32 object) const {
        const game_object t(ctx, object);
        aim_at({t.position_x(), t.position_y(), t.position_z()});
    }
    // The point the facing column shifted right by `shift` ahead of the object.
    void aim_ahead(u32 shift) const {
        const game_object o = obj();
        aim_at({o.position_x() + (o.rotation(2) >> shift), o.position_y() + (o.rotation(5) >> shift),
                o.position_z() + (o.rotation(8) >> shift)});
    }

    void primary(s16 anim) const { scripted_character_request(ctx, obj(), anim); }
    void primary_stop() const {
        primary(anim_none);
        part(1).set_previous_id(0xffff);
    }
    // Clears e_secondary_ended along with making the request, so an end reported for the previous
    // animation is not taken for the new one.
    void secondary(s16 anim) const {
        const game_object o = obj();
        actor().set_secondary_request(anim);
        clear_e(e_secondary_ended);
        part(1).set_play_state(0);
        o.set_anim_request_flags((u8)(o.anim_request_flags() | 2));
        o.set_anim_request(1, (u16)anim);
    }
    void secondary_stop() const {
        secondary(anim_none);
        part(2).set_previous_id(0xffff);
    }

    // Waits until `bit` of flags E or the interrupt is set; a flag the stage
    // has just cleared is not tested before the first yield.
    void wait_e(u32 bit, bool just_cleared = false) {
        if ((!just_cleared && flag_e(bit)) || interrupted()) return;
        do {
            yield();
        } while (!flag_e(bit) && !interrupted());
    }
    void wait_primary() { wait_e(e_primary_ended); }
    // Sets `request` each frame and yields until the look-target point is reached.
    bool steer(u32 request) {
        if (interrupted()) return false;
        do {
            command(request);
            yield();
        } while (!flag_e(e_reached) && !interrupted());
        return !interrupted();
    }

    void parts(u32 a, u32 b, u32 c) const { call_address(ctx, l.image.address(l.parts_set), a, b, c); }
    void take_action_lock() const { action_lock(l).set(ctx, (u32)own_id()); }

    // The point `beyond` past (or short of, when negative) the target on the
    // line from the object, per axis from the low halves; a target at the
    // object's own place divides by 0 with the guest's rules.
    void goal(u32 t, s32 beyond, s16 (&q)[3]) const {
        const game_object o = obj(), to(ctx, t);
        s32 d[3];
        s32 sq = 0;
        for (u32 i = 0; i < 3; ++i) {
            d[i] = (s16)(to.position(i) - o.position(i));
            sq += d[i] * d[i];
        }
        const s32 dist = (s32)call<fixed_sqrt>(ctx, sq);
        for (u32 i = 0; i < 3; ++i) q[i] = (s16)(o.position(i) + guest_sdiv(d[i] * (dist + beyond), dist).quot);
    }

    // ---- the stages ----

    void idle() {
        s32 n = (s32)(draw() % random_frames) + look_frames;
        primary(anim_look);
        if (interrupted()) return;
        for (;;) {
            if (target() != 0) return engage();
            --n;
            yield();
            // The count is lowered before the yield and the loop ends at -1, so a starting value
            // of 2 waits three frames.
            if (n == -1 || interrupted()) break;
        }
        if (interrupted()) return;
        call_address(ctx, l.image.address(l.wander));
        primary(anim_walk);
        blk().set(bits::obstacle_raises);
        if (!flag_e(e_moved) && !interrupted()) {
            for (;;) {
                if (target() != 0) return engage();  // bit 0x20 stays set
                yield();
                if (flag_e(e_moved) || interrupted()) break;
            }
        }
        blk().clear(bits::obstacle_raises);
    }

    // A random draw may pick a rush or a reposition, but not straight after a stage that set
    // engaged_last. Otherwise the distance decides, tested from the farthest band down. A blocked
    // line of sight leads to a rush whatever engaged_last says.
    void engage() {
        const u32 d = distance();
        const u32 x = draw();
        // Distances here are squared. Close to the target the mask 2 leaves only 0 or 2, so the
        // draw alone cannot choose the rush, which needs 3.
        const u32 c = d > near_sq ? x & 3 : x & 2;
        const u32 t = target();
        u32 state_seen;
        u32 blocked;
        {
            guest_frame_of<eye_frame> eyes(ctx);
            const game_object o = obj(), to(ctx, t);
            for (u32 i = 0; i < 3; ++i) {
                // The height is subtracted because y decreases upwards.
                eyes->own().set_v(i, (s16)(o.position(i) - (i == 1 ? eye_height : 0)));
                eyes->target().set_v(i, (s16)(to.position(i) - (i == 1 ? eye_height : 0)));
            }
            if (c == 3 && !blk().has(bits::engaged_last)) return rush();
            blocked = call<world_query>(ctx, eyes->own(), eyes->target(), 0u, sight_exclude, 1u, t,
                                        common_collision_result(ctx));
            // Taken before engaged_last is cleared; long_range uses it to learn whether a wave was
            // already running at this moment.
            state_seen = blk().state();
        }
        if (blocked == 1) return rush();
        if (c == 2 && !blk().has(bits::engaged_last)) return reposition();
        blk().clear(bits::engaged_last);
        const u32 now = distance();
        if (now > far_sq) return long_range(state_seen);
        // A lock this character held was released at the start of the cycle, so a non-zero value
        // means another one is attacking. long_range is chosen before this test and does not need
        // the lock.
        if (action_lock(l)(ctx) != 0) return;
        if (now > ram_sq) return ram();
        if (now > near_sq) return approach();
        close_attack();
    }

    // A target that is gone ends the stage (there is no position to follow).
    void rush() {
        const u32 k = draw() % random_frames;
        const u32 s = draw() & 1;
        const s32 dist0 = (s32)call<fixed_sqrt>(ctx, (s32)distance());
        primary(s == 0 ? anim_rush_a : anim_rush_b);
        blk().set(bits::moving);
        for (u32 f = 0; f < k; ++f) {
            charge(ctx, 20);
            if (interrupted() || distance() <= near_sq) break;
            if (dist0 - (s32)call<fixed_sqrt>(ctx, (s32)distance()) >= rush_gain) break;
            if (target() == 0) break;
            aim_at_object(target());
            command(cmd_aim | (s == 0 ? cmd_right : cmd_left));
            yield();
        }
        // Setting engaged_last here keeps the next draw from choosing another rush or reposition.
        const area5_char_block b = blk();
        b.set_state((b.state() & ~bits::moving) | bits::engaged_last);
    }

    // Lets a mover record carry the character until e_moved. While another character holds the
    // action lock only record 0 is used; otherwise any of the records may be drawn.
    void reposition() {
        const u32 m = action_lock(l)(ctx) == 0 ? draw() % movers : 0;
        const u32 dist0 = call<fixed_sqrt>(ctx, (s32)distance());
        mover(mover_record(m));
        if (dist0 >= mover_params(ctx, mover_record(m)).back_off()) command(cmd_fast);
        blk().set(bits::moving);
        clear_e(e_moved);
        // e_moved has just been cleared, so the wait yields once before it tests the flag.
        wait_e(e_moved, true);
        blk().clear(bits::moving);
        mover(0);
        uncommand(cmd_fast);
        blk().set(bits::engaged_last);
    }

    // Closes in under mover record 2, then plays one of three attacks, each with its own set of
    // active parts, and watches it until it ends. Once the attack has begun, the clean-up at the
    // bottom runs even when the wait was interrupted.
    void close_attack() {
        take_action_lock();
        const u32 a = draw() % 3;
        mover(mover_record(2));
        clear_e(e_moved);
        blk().set(bits::obstacle_raises);
        if (!interrupted()) {
            do {
                // `command` only adds bits, so once the fast bit is added here it is taken away
                // after the loop.
                if (distance() >= (u32)close_in_sq) command(cmd_fast);
                yield();
            } while (!flag_e(e_moved) && !interrupted());
        }
        blk().clear(bits::obstacle_raises);
        uncommand(cmd_fast);
        if (interrupted()) return;
        s16 attack = anim_attack_a;
        if (a == 0) {
            parts(0, 1, 0);
        } else if (a == 1) {
            parts(0, 0, 1);
            attack = anim_attack_b;
        } else {
            parts(0, 1, 1);
            attack = anim_attack_both;
        }
        primary(attack);
        if (a == 2) secondary_stop();
        s32 c = attack_patience;
        yield();
        clear_e(e_moved);
        if (!flag_e(e_primary_ended) && !interrupted()) {
            do {
                if (flag_e(e_mover)) {
                    c = attack_patience;
                } else {
                    // The patience starts at 5 and drops by one on a frame without e_mover, so the
                    // sixth such frame in a row is the first to find it at 0. If part 0 is then
                    // playing something else, the attack is requested again on every frame until
                    // the id matches. A frame with e_mover restores the full 5.
                    if (c <= 0 && part(0).anim_id() != (u16)attack) {
                        part(0).set_flags(part(0).flags() | part_reasserted);
                        obj().set_anim_request(0, (u16)attack);
                    }
                    --c;
                }
                yield();
            } while (!flag_e(e_primary_ended) && !interrupted());
        }
        part(0).set_flags(part(0).flags() & ~part_reasserted);
        mover(0);
        primary_stop();
        secondary_stop();
        parts(0, 0, 0);
    }

    // The distance is measured again every frame, so the division never
    // trusts the distance at entry.
    void approach() {
        take_action_lock();
        primary(anim_run);
        blk().set(bits::moving);
        while (!interrupted() && target() != 0) {
            charge(ctx, 30);
            s16 q[3];
            goal(target(), -approach_short, q);
            const game_object o = obj();
            s32 off = 0;
            for (u32 i = 0; i < 3; ++i) {
                const s32 d = q[i] - o.position(i);
                // Adds up the absolute offsets of the three axes instead of taking a root, so 3, 4
                // and 0 count as 7, not 5.
                off += d < 0 ? -d : d;
            }
            if (off < approach_reached) {
                // Clears the whole command word, not just the bits of cmd_approach, so the
                // character stops where it is.
                motion().set_commands(0);
                break;
            }
            aim_at({q[0], q[1], q[2]});
            command(cmd_approach);
            yield();
        }
        const area5_char_block b = blk();
        b.set_state((b.state() & ~bits::moving) | bits::engaged_last);
        actor_flags(actor_charging, false);
    }

    // Runs along a one-point track that ends ram_beyond past the target, so the path leads through
    // it. The run ends in one of three ways: touching the player, meeting an obstacle, or reaching
    // the end of the track.
    void ram() {
        take_action_lock();
        parts(1, 0, 0);
        actor_flags(actor_charging, true);
        primary(anim_run);
        call<sound_play>(ctx, sound_ram, 0u, obj().position_address(0), 0u, 0);
        {
            s16 q[3];
            goal(target(), ram_beyond, q);
            guest_frame_of<track_frame> track(ctx);
            for (u32 i = 0; i < 3; ++i) track->entry().set_pos(i, q[i]);
            call<object_track_start>(ctx, 0u, track->entry(), 1u);
        }
        const collision_body body(ctx, obj().collision_body());
        // One primitive size past the start of the list, which makes this the second primitive.
        // Its touched object is cleared so that a contact from before the ram does not count as a
        // hit.
        const collision_prim first(ctx, body.prims() + collision_prim_size);
        first.set_touched_object(0);
        if (!flag_e(e_moved)) {
            if (interrupted()) return;
            for (;;) {
                const u32 touched = first.touched_object();
                // Only the player counts as a hit; touching another object leaves the run going.
                if (touched != 0 && touched == player_object(ctx)) {
                    first.set_touched_object(0);
                    actor_flags(actor_charging, false);
                    primary(anim_ram_hit);
                    wait_primary();
                    return ram_finish();
                }
                if (flag_e(e_obstacle)) return ram_obstacle();
                yield();
                if (flag_e(e_moved) || interrupted()) break;
            }
        }
        if (interrupted()) return;
        primary(anim_ram_end);
        wait_primary();
        ram_finish();
    }
    void ram_finish() const {
        if (!interrupted()) parts(0, 0, 0);
    }
    void ram_obstacle() const {
        clear_e(e_obstacle);
        call_address(ctx, l.image.address(l.ground_push));
        actor_flags(actor_charging, false);
        parts(0, 0, 0);
        // The value is not used, but the draw still advances the random sequence that later
        // choices read.
        draw();
        command(cmd_back);
        primary_stop();
        secondary_stop();
    }

    // Picks by a draw of three: 0 is the ground wave, 1 fetches a charge and 2 uses the jet. When
    // the wave lock is taken, 0 falls through to the jet as well.
    void long_range(u32 state_seen) {
        const u32 k = draw() % 3;
        if (wave_lock(l)(ctx) == 0 && k == 0) {
            // The wave lock is not released when this stage returns, unlike the action lock, which
            // the next cycle gives back.
            wave_lock(l).set(ctx, (u32)own_id());
            if (state_seen & bits::wave_running)
                while (blk().has(bits::wave_running)) yield();
            primary(anim_wave);
            wait_primary();
            return;
        }
        if (k == 1) return fetch_charge();
        const u32 jet = blk().jet();  // a character without a jet has no jet choice
        // The hidden flag comes back only when a retraction has finished, so a jet still in use is
        // not started again.
        if (jet != 0 && (mesh_instance(ctx, jet).flags() & mesh_instance_bits::hidden)) {
            primary(anim_jet);
            wait_primary();
        }
    }

    // Walks or runs to a charge, turns to it, picks it up, turns to the target and throws. Each
    // step depends on the one before, so an interrupt ends the sequence at that point.
    void fetch_charge() {
        const s32 r = call_address(ctx, l.image.address(l.seek_charge));
        if (r == 0) return;
        // A result of 0 means there is nothing to fetch. Up to and including walk_fast_beyond the
        // character walks; above that it runs.
        if (r < walk_fast_beyond + 1) {
            primary(anim_walk);
        } else {
            actor_flags(actor_charging, true);
            primary(anim_run);
        }
        blk().set(bits::obstacle_raises);
        clear_e(e_moved);
        if (interrupted()) return;
        wait_e(e_moved, true);
        if (interrupted()) return;
        blk().clear(bits::obstacle_raises);
        actor_flags(actor_charging, false);
        if (blk().charge() == 0) return;  // nothing claimed to walk up to
        aim_at_object(blk().charge());
        primary(anim_walk);
        clear_e(e_reached);
        if (!steer(cmd_aim)) return;
        primary(anim_pick_up);
        secondary_stop();
        wait_primary();
        if (interrupted()) return;
        secondary(anim_throw);
        if (target() == 0) {
            // With no target the throw goes straight ahead: a facing component of 4096 shifted
            // right by 1 puts the aim point 2048 units away.
            aim_ahead(1);
        } else {
            aim_at_object(target());
            primary(anim_walk);
            clear_e(e_reached);
            if (!steer(cmd_aim)) return;
            primary_stop();
        }
        primary(anim_throw_end);
        secondary_stop();
        wait_primary();
    }

    // Resets what the last stage may have left behind before choosing the next one.
    void cycle() {
        yielded = false;
        // Without this, an interrupt that ended the last stage would end the new one at its first
        // test.
        blk().clear(bits::interrupt);
        // This is where the stages' action lock is given back, so they may return from any point
        // without releasing it.
        if (action_lock(l)(ctx) == (u32)own_id()) action_lock(l).set(ctx, 0);
        if (flag_e(e_stagger)) {
            clear_e(e_stagger);
            primary(anim_stagger);
            secondary_stop();
            mover(0);
            clear_e(e_primary_ended);
            if (interrupted()) return;
            wait_primary();
            if (interrupted()) return;
        }
        // Both bits must be set; either one alone lets the character carry on as usual.
        if ((blk().state() & (bits::weakened | bits::flinching)) == (bits::weakened | bits::flinching)) {
            primary(anim_weak);
            wait_primary();
            return;
        }
        if (target() == 0)
            idle();
        else
            engage();
    }

    // Aims 4096 >> 4 = 256 units ahead, so the character no longer faces its target, then removes
    // the mover and starts the death animation without waiting for it.
    void end() const {
        aim_ahead(4);
        mover(0);
        primary(anim_death);
        secondary_stop();
    }
};

}  // namespace

// A cycle that ends without giving up the frame (a lock held by another, a
// rush that has nowhere to go, no charge to fetch) yields once before the
// next, so the character never holds the game inside one frame.
void area5_task_character_run(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 40);
    task t{ctx, l};
    t.primary_stop();
    t.secondary_stop();
    while (!t.flag_e(e_dying)) {
        charge(ctx, 40);
        t.cycle();
        // Tests e_dying again so that a character that died during the cycle goes on to `end`
        // without spending another frame.
        if (!t.yielded && !t.flag_e(e_dying)) t.yield();
    }
    t.end();
}
