// The scripted character's behaviour task: one decision per pass (hold,
// reaction, attack, wait for the attacker, walk home, idle) until the object
// dies. Every wait yields a frame at a time and ends early on the abort bit.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/actor_record.h"
#include "game/records/entity_record.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/track_record.h"

using namespace scripted_character;
namespace bits = scripted_character_bits;

namespace {

constexpr u16 frozen = 1;               // part-set flags while a hold runs
constexpr u32 part_anim_held = 0x400;   // part 0 flags while an attack re-requests
constexpr u32 track_pass_mark = 0x100;  // the track record's flags, each pass
constexpr u32 motion_turn = 0x100;      // motion commands while waiting for a turn
constexpr s32 attack_patience = 7;      // frames without a mover before re-requesting

struct attack_row {
    // A pointer to a layout member, because the mover's address differs by image and is resolved
    // only when the attack starts.
    u32 (scripted_character_layout::*mover)() const;
    s16 anim;
    u32 flag;
};
// Indexed by the number given to attack(), 0 to 2. Rows 0 and 2 share an animation and differ in
// mover and flag.
constexpr attack_row attack_rows[3] = {
    {&scripted_character_layout::mover_attack_0, anim_attack_0_2, bits::effect_attack},
    {&scripted_character_layout::mover_attack_1, anim_attack_1, bits::contact_attack},
    {&scripted_character_layout::mover_attack_2, anim_attack_0_2, bits::spray_attack},
};

struct behaviour {
    guest_context& ctx;
    const scripted_character_layout& l;
    scripted_character_block b;  // taken once, as the motion record
    motion_record motion;
    image_variable<u32> engaged;

    // The object, actor and parts are looked up on each use, so code that resumes after a yield
    // works from the present pointers.
    game_object obj() const { return game_object(ctx, current_object(ctx)); }
    actor_record actor() const { return actor_record(ctx, obj().actor()); }
    anim_part part(u32 i) const {
        return anim_part(ctx, part_set(ctx, obj().part_set()).first_part() + anim_part::record_size * i);
    }
    bool aborted() const { return (b.flags() & bits::abort) != 0; }
    bool flag_e(u32 bit) const { return (obj().flags_e() & bit) != 0; }
    void clear_e(u32 bit) const {
        const game_object o = obj();
        o.set_flags_e(o.flags_e() & ~bit);
    }
    s32 own_id() const { return entity_record(ctx, obj().entity()).id(); }
    void request(s16 anim) const { scripted_character_request(ctx, obj(), anim); }
    void yield() const { call<task_yield>(ctx); }

    template <class Condition>
    void wait(Condition done) const {
        if (aborted()) return;
        // Yields before the first test, so at least one frame passes. It returns on success and on
        // abort alike; callers with more to do check aborted() afterwards.
        do {
            yield();
        } while (!done() && !aborted());
    }
    // Turns toward motion +72 until the turn mark appears.
    void turn() const {
        if (aborted()) return;
        do {
            motion.set_commands(motion.commands() | motion_turn);
            yield();
        } while (!flag_e(mark_b) && !aborted());
    }

    void attack(u32 v) const {
        const attack_row& row = attack_rows[v];
        // An attack has two stages: approach under the row's mover until mark_a appears, then play
        // the animation with the row's flag raised until it finishes.
        call<actor_set_mover>(ctx, l.image.address((l.*row.mover)()));
        const actor_record a = actor();
        a.set_track_flags((a.track_flags() & ~actor_walk) | ((u32)a.distance() > actor_far ? actor_walk : 0));
        // Cleared first, or a mark left from earlier would end the approach after a single frame.
        clear_e(mark_a);
        wait([&] { return flag_e(mark_a); });
        if (aborted()) return;
        request(row.anim);
        actor().set_track_flags(actor().track_flags() & ~actor_walk);
        b.set_flags(b.flags() | row.flag);
        clear_e(mark_a);
        if (!flag_e(anim_finished) && !aborted()) {
            s32 patience = attack_patience;
            do {
                if (!flag_e(mover_active)) {
                    // Seven frames without a mover bring patience from 7 to 0; the eighth makes it
                    // -1 and allows the re-request, if part 0 is still on another animation. An
                    // active mover restores the full count.
                    if (--patience < 0 && (s16)part(0).anim_id() != row.anim) {
                        part(0).set_flags(part(0).flags() | part_anim_held);
                        obj().set_anim_request(0, (u16)row.anim);
                    }
                } else {
                    patience = attack_patience;
                }
                yield();
            } while (!flag_e(anim_finished) && !aborted());
        }
        // Reached on a normal finish and on an abort during the animation, so the hold flag and
        // the attack bits are dropped in both cases.
        part(0).set_flags(part(0).flags() & ~part_anim_held);
        b.set_flags(b.flags() & ~bits::attacks);
    }

    bool away_from_home() const {
        const entity_record e(ctx, obj().entity());
        // The fixed position has 12 fraction bits: 413695 >> 12 is 100. Home is reached only when
        // all three whole coordinates match exactly.
        for (u32 i = 0; i < 3; ++i)
            if (e.home(i) != (s16)(motion.fixed_position(i) >> 12)) return true;
        return false;
    }

    void pass() const {
        b.set_flags(b.flags() & ~bits::pass_clears);
        motion.set_commands(0);
        const track_record track(ctx, obj().track());
        track.set_flags(track.flags() | track_pass_mark);
        call<actor_set_mover>(ctx, 0u);

        if (b.hold_frames() != 0) {
            const part_set parts(ctx, obj().part_set());
            parts.set_flags((u16)(parts.flags() | frozen));
            // The count drops once before the loop, so a hold of 3 yields twice and a hold of 1
            // not at all. A dying object runs the count down without yielding.
            b.set_hold_frames((s16)(b.hold_frames() - 1));
            while (b.hold_frames() != 0) {
                if (!flag_e(dying)) yield();
                b.set_hold_frames((s16)(b.hold_frames() - 1));
            }
            const part_set after(ctx, obj().part_set());
            after.set_flags((u16)(after.flags() & ~frozen));
        }
        // engaged holds the id of the one attacker, 0 when free. Releasing it at the start of the
        // next pass covers every exit from attack(), aborts included.
        if ((u32)own_id() == engaged(ctx)) engaged.set(ctx, 0);

        if (flag_e(reaction_request)) {
            clear_e(reaction_request);
            request(anim_reaction);
            part(2).set_previous_id(0xffff);
            clear_e(anim_finished);
            // A reaction that plays to its end does not finish the pass; the choices below still
            // follow.
            wait([&] { return flag_e(anim_finished); });
            if (aborted()) return;
        }

        if (actor().target() != 0) {
            if (engaged(ctx) == 0) {
                // Claimed before attack() can yield, so another character's task cannot find the
                // place free in between.
                engaged.set(ctx, (u32)own_id());
                const u32 r = game_random_next(ctx);
                attack((b.flags() & bits::three_attacks) ? r % 3 : r & 1);
                return;
            }
            // Someone else is attacking. One draw in 16 still allows attack 2 without claiming
            // engaged; otherwise the character waits until the attacker is done.
            const u32 r4 = game_random_next(ctx) & 0xf;
            if ((b.flags() & bits::three_attacks) && r4 == 0) {
                attack(2);
                return;
            }
            request(r4 == 1 ? anim_idle_a : anim_idle_b);
            call<actor_set_mover>(ctx, l.image.address(l.mover_waiting()));
            if (engaged(ctx) != 0) wait([&] { return engaged(ctx) == 0; });
            return;
        }

        const bool homing = (b.flags() & bits::walks_home) != 0;
        if (homing && away_from_home()) {
            call<object_track_start>(ctx, 0u, track_point(ctx, entity_record(ctx, obj().entity()).home_address(0)), 1u);
            request(anim_walk_home);
            b.set_flags(b.flags() | bits::abort_on_hit | bits::abort_on_target);
            clear_e(mark_a);
            wait([&] { return flag_e(mark_a); });
            if (aborted()) return;
            // The shift brings the stored angle to the scale of the random heading below, 0 to
            // 4095: 128 becomes 2048.
            motion.set_aim_heading((s32)(entity_record(ctx, obj().entity()).angle(1) << 4));
            request(anim_turn);
            clear_e(mark_b);
            turn();
            return;
        }
        const u32 r = game_random_next(ctx);
        // A homing character draws 0 to 7: 0 is idle a, 1 and 2 are idle b, 3 to 7 the effect
        // idle. Others draw 0 to 2 and never get the effect.
        const u32 p = homing ? (r & 7) : r % 3;
        if (p == 0) {
            request(anim_idle_a);
        } else if (p <= 2) {
            request(anim_idle_b);
        } else {
            b.set_flags(b.flags() | bits::effect_attack);
            request(anim_idle_effect);
        }
        clear_e(anim_finished);
        b.set_flags(b.flags() | bits::abort_on_target);
        wait([&] { return flag_e(anim_finished); });
        if (!aborted() && (b.flags() & bits::random_turn)) {
            // One draw in four turns to a random heading.
            if ((game_random_next(ctx) & 3) == 3) {
                motion.set_aim_heading((s32)(game_random_next(ctx) & 0xfff));
                request(anim_turn);
                clear_e(mark_b);
                turn();
                if (aborted()) return;
            }
        }
        b.set_flags(b.flags() & ~(bits::effect_attack | bits::abort_on_target));
    }
};

}  // namespace

void scripted_character_task(guest_context& ctx, const scripted_character_layout& l) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const behaviour t{ctx, l, scripted_character_block(ctx, o.private_block()), motion_record(ctx, o.motion()),
                      image_variable<u32>{l.image, l.engaged_id}};
    t.part(1).set_previous_id(0xffff);
    t.part(2).set_previous_id(0xffff);
    // Death is tested only between passes, so a pass has to end before the closing steps run.
    while (!t.flag_e(dying)) {
        charge(ctx, 40);
        t.pass();
    }
    // The last pass may have been an attack. If the id stayed, the other characters would go on
    // treating the place as taken.
    if ((u32)t.own_id() == t.engaged(ctx)) t.engaged.set(ctx, 0);
    call<actor_set_mover>(ctx, 0u);
    t.request(anim_dead);
    t.part(2).set_previous_id(0xffff);
}
