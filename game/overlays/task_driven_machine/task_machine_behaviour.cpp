// The task-driven machine's behaviour task: pass after pass it decides which
// animation the machine plays next, picks the weapon mode and blasts a close
// target while deployed; it ends through the death exit. Also tovak4d's small
// second task entry.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/overlays/task_driven_machine/task_machine_internal.h"
#include "game/declarations/overlays/track_ride/registered_item_block.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_flow_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace task_machine;
namespace bits = task_machine_bits;

namespace {

// Runs the machine as a cooperative task: each pass picks one sequence of animations and yields
// frame by frame until it is done. The pass staggers, idles or acts on the target, in that order
// of precedence, and a dying machine leaves through the death exit. The sequences share the
// machine's block with the weapon step, which raises the request bit to cut them short and writes
// the distance and aim lock they choose by. In return they set the mode and the finishing and aim
// bits that the weapon step or the animations work with.
struct behaviour {
    guest_context& ctx;
    const task_machine_layout& l;
    machine m;

    void yield() const { call<task_yield>(ctx); }
    void request(s16 anim) const { scripted_character_request(ctx, m.o, anim); }
    bool interrupted() const { return m.has(bits::request); }
    bool dying() const { return m.flag_e(flag_e_dying); }
    // Yields while the current primary animation has not played through.
    void wait() const {
        while (!m.flag_e(flag_e_anim_ended)) yield();
    }
    // The wait does not look at the request bit, so an interruption or a death is acted on only
    // after the running animation has ended.
    void finish() const {
        m.set(bits::finishing);
        wait();
    }
    // Counts `frames` down to 1, one frame each, with the debug print when
    // `print`; false when an interruption cut it short (also before the first).
    bool hold(s32 frames, bool print = true) const {
        if (interrupted()) return false;
        // Yields once per count: hold(3) spends three frames, and hold(0) returns true without
        // yielding unless a request is already up.
        for (s32 c = frames; c >= 1; --c) {
            charge(ctx, 6);
            if (print) call<debug_print_value>(ctx, debug_word, l.image.address(l.pause_data), c, 0);
            yield();
            if (interrupted()) return false;
        }
        return true;
    }
    bool pause() const { return hold(pause_frames); }
    u32 draw() const { return game_random_next(ctx); }
    // Reads back what the weapon step's items() writes: player_held while the mode-1 item holds
    // the player, 0 once the mode-2 item does. Without a player it counts as not held.
    s16 player_lock() const {
        const u32 p = player_object(ctx);
        if (p == 0) return 0;
        return character_record(ctx, game_object(ctx, p).character()).escape_count();
    }

    // Does not wait for the death animation: the task ends right after requesting it.
    void death_exit() const {
        task_machine_release(ctx);
        request(anim_death);
    }

    void stagger() const {
        finish();
        if (!m.has(bits::weapon_shown)) {
            request(anim_stagger);
        } else {
            m.clear(bits::stagger_clears);
            request(anim_stagger_shown);
        }
        // Leaves the stagger flag up, which does no harm to the order: pass() tests for dying next
        // and does not start another stagger.
        if (dying()) return;  // the pass ends; the death exit follows
        wait();
        // Until this flag drops, the weapon step raises request and finishing again each frame and
        // the next pass would stagger once more, so it is lowered only after the animation.
        m.o.set_flags_e(m.o.flags_e() & ~flag_e_stagger);
    }

    void idle() const {
        // Forgetting target_seen lets target_pass() set it afresh for the next target.
        m.b.set_flags((m.machine_flags() & ~bits::target_seen) | bits::finishing);
        wait();
        if (m.has(bits::deployed)) {
            request(anim_undeploy);
            wait();
        }
        request(anim_idle);
        // A new target breaks the idle animation off early, so the next pass can turn to it at
        // once; the music request below is made either way.
        while (!m.flag_e(flag_e_anim_ended)) {
            yield();
            if (m.a.target() != 0) break;
        }
        game_flow(ctx).set_music_request(idle_music);
    }

    void retreat() const {
        m.a.set_track_flags(m.a.track_flags() | actor_retreating);
        request(anim_retreat);
        task_machine_retreat_step(ctx);
        // Ends after retreat_frames yields at the latest, sooner if the flag comes up. The request
        // bit is not tested here.
        for (u32 n = 0; n < retreat_frames && !m.flag_e(flag_e_retreat_ends); ++n) yield();
        m.o.set_flags_e(m.o.flags_e() & ~flag_e_retreat_clears);
        m.a.set_track_flags(m.a.track_flags() & ~actor_retreating);
        finish();
        request(anim_turn);
    }

    void close_sequence() const {
        finish();
        request(anim_close);
        wait();
        // One bit of the draw decides: 0x35 has 0x10 set and retreats, 0x2F has not and turns.
        if (draw() & 0x10) {
            retreat();
            return;
        }
        request(anim_turn);
        if (!interrupted()) pause();
    }

    // The full hit points of the class divide the draw: the guest's division,
    // so a class without hit points cannot stop the game.
    u8 weapon_mode(s16 d) const {
        // The farther the target, the likelier mode 3: a remainder of 300 picks it at distance
        // 400, but not at 300, where the test is strict.
        u8 mode = guest_sdiv((s32)draw(), mode_3_spread).rem < d ? 3 : 0;
        if (registered_item_block(ctx, m.b.item(2)).part_index() >= 0) {
            // The weaker the machine, the likelier mode 1, which overrides the choice above. With
            // 30 of 100 points, remainders 31 to 99 pick it; at full health no remainder is large
            // enough. Item 2 must have a part, since mode 1 goes on to mode 2.
            const s16 full = (s16)class_descriptor(ctx, m.o.class_desc()).health();
            if (full == 0) log_printf("task machine: class %08x has no full hit points\n", m.o.class_desc());
            if (m.o.health() < guest_sdiv((s32)draw(), full).rem) mode = 1;
        }
        return mode;
    }

    // Mode 1: the hold ends within 15 frames once the player is held, and
    // then the machine goes on with mode 2.
    void mode_1() const {
        if (!pause()) return;
        finish();
        request(anim_fire);
        const s32 n = hold_base + guest_sdiv((s32)draw(), hold_spread).rem;
        if (interrupted()) return;
        for (s32 c = n; c >= 1; --c) {
            charge(ctx, 6);
            // Only shortens the hold. With a cut of 15, a count of 40 drops to 15 when the player
            // is caught, while a count of 9 runs on unchanged.
            if (c > hold_cut && player_lock() > 0) c = hold_cut;
            yield();
            if (interrupted()) return;
        }
        if (interrupted()) return;
        finish();
        if (player_lock() <= 0) return;
        // The mode changes before the arm animation is requested because the weapon step reads it
        // every frame to choose item, muzzle and sound.
        m.b.set_mode(2);
        // While this is up, aim() skips the sight test and reports no_distance with an aim height
        // of 0.
        m.set(bits::aim_frozen);
        request(anim_arm);
        wait();
        if (interrupted()) return;  // aiming stays frozen
        request(anim_aim);
        if (!pause()) return;
        finish();
        request(anim_mode_2_end);
        wait();
        m.clear(bits::aim_frozen);
    }

    void weapon_sequence(s16 d) const {
        m.b.set_mode(weapon_mode(d));
        request(anim_arm);
        wait();
        if (interrupted()) return;
        request(anim_aim);
        // Modes 0 and 3 share the default branch; what differs between them is done by the weapon
        // step.
        switch (m.b.mode()) {
        case 1: mode_1(); return;
        case 2:
            if (!pause()) return;
            finish();
            request(anim_mode_2_end);
            wait();
            return;
        default:
            if (!pause()) return;
            finish();
            request(anim_fire);
            if (!hold(hold_base + guest_sdiv((s32)draw(), hold_spread).rem)) return;
            if (!interrupted()) finish();
            return;
        }
    }

    // Has no test for interruption: once begun, the pulse table is played to its end and the mesh
    // scale restored.
    void blast() const {
        const u32 sphere = m.b.sphere();
        if (sphere != 0) {
            mesh_hidden(ctx, sphere, false);
            // A full countdown means scale 0 in the weapon step's sphere(), so the blast grows
            // from nothing.
            mesh_instance(ctx, sphere).set_countdown(sphere_frames);
        }
        one_shot(ctx, m.o, sound_blast);
        held_sound_stop(ctx, m.b.hum_sound());
        request(anim_blast);
        const u32 pulse = m.b.pulse();
        // One table word per frame scales the pulse mesh along X and Z (elements 0 and 8), leaving
        // Y alone. Without a mesh the frames still pass, so the timing stays the same.
        for (u32 k = 0; k < pulse_frames; ++k) {
            charge(ctx, 10);
            const s32 w = (s32)guest_read32(ctx, l.image.address(l.pulse_table + 4 * k));
            if (pulse != 0) {
                mesh_instance(ctx, pulse).set_colour_offset(w > pulse_big ? pulse_big_offset : 0);
                const gte_matrix s = mesh_matrix(ctx, pulse);
                s.set_m(8, (s16)w);
                s.set_m(0, (s16)w);
            }
            yield();
        }
        wait();
        if (pulse != 0) {
            mesh_instance(ctx, pulse).set_colour_offset(0);
            const gte_matrix s = mesh_matrix(ctx, pulse);
            // 4096 is 1.0 in the matrix's fixed-point format, so this undoes the last table value.
            s.set_m(8, 4096);
            s.set_m(0, 4096);
        }
    }

    void target_pass() const {
        if (!m.has(bits::target_seen)) m.set(bits::target_seen);
        // Distance and lock are sampled once, as the weapon step last wrote them; the branch
        // chosen keeps to them even if they change during its yields.
        const s16 d = m.b.distance();
        const bool locked = m.b.aim_lock() != 0;
        if (!m.has(bits::deployed)) {
            if (d < close_range) {
                close_sequence();
            } else if (!locked) {
                finish();
                request(anim_close);
                wait();
                request(anim_turn);
            } else {
                weapon_sequence(d);
            }
        } else if (d < blast_range) {
            blast();
        } else if (!locked) {
            held_sound_start(ctx, m.b.hum_sound(), sound_hum, m.o.position_address(0));
            // The only yield on this path. Without it the pass loop would spin without giving the
            // frame back.
            yield();
        } else {
            held_sound_stop(ctx, m.b.hum_sound());
            request(anim_undeploy);
            wait();
        }
    }

    // One pass; false once the death exit has run.
    bool pass() const {
        charge(ctx, 20);
        // Moves the request on to request_seen, which thus lasts for one pass, and frees the new
        // sequence from the old interruption.
        if (m.has(bits::request))
            m.b.set_flags((m.machine_flags() & ~bits::request) | bits::request_seen);
        else
            m.clear(bits::request_seen);
        if (m.flag_e(flag_e_stagger))
            stagger();
        else if (m.a.target() == 0)
            idle();
        else
            target_pass();
        // Tested after the branch, so a sequence cut short by death still leads straight to the
        // death exit.
        if (!dying()) return true;
        death_exit();
        return false;
    }
};

}  // namespace

void task_machine_behaviour(guest_context& ctx, const task_machine_layout& l) {
    charge(ctx, 20);
    const behaviour t{ctx, l, current_machine(ctx)};
    // A machine already dying when the task starts goes to its death animation without a single
    // pass.
    if (t.dying()) {
        t.death_exit();
        return;
    }
    while (t.pass()) {
    }
}

// Holds one animation until the dying flag rises, then requests the closing one and ends without
// waiting for it.
void task_machine_idle_task(guest_context& ctx) {
    charge(ctx, 10);
    const game_object o(ctx, current_object(ctx));
    scripted_character_request(ctx, o, anim_idle_task);
    while ((o.flags_e() & flag_e_dying) == 0) call<task_yield>(ctx);
    scripted_character_request(ctx, o, anim_idle_task_end);
}
