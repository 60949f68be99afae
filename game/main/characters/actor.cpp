// The per-frame step of actors: model unhide, event and damage counters,
// attacks, distances, the target from a reference or a list, animation
// completion, the mover or track, motion requests and the behaviour (script,
// task or nothing).
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/actor_script_record.h"
#include "game/records/attack_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 skeleton_hidden = 0x101, skeleton_unhide_mark = 0x100;
constexpr u32 part_playing = 0x80000;
constexpr u8 part_finished = 16;
constexpr u32 task_active = 0x1, task_ended = 0x2, task_recreate = 0x8;
constexpr u32 flags_c_hit = 0x10000, flags_c_actor_mark = 0x80000000;
// The largest positive s32, so it loses every "nearer than" comparison yet stays positive when
// stored as a signed distance.
constexpr u32 far_away = 0x7fffffff;

// actor_update's frame: the widened aim point an attack is placed from.
struct update_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, aim_origin, 16);
    using guest_record::guest_record;
};

// The frame of a target search: the object a reference resolves to.
struct resolve_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, found, 16);
    using guest_record::guest_record;
};

// The frame of an attack over a target list: the resolved object and the
// attack's matrix turned round when the attack asks for it.
struct list_attack_frame : guest_record {
    static constexpr u32 record_size = 24 + gte_matrix::record_size;
    GUEST_FIELD(u32, found, 20);
    GUEST_SUBRECORD(gte_matrix, transposed, 24);
    using guest_record::guest_record;
};

// A target list is a plain run of reference words ended by actor_no_target.
u32 target_list_entry(guest_context& ctx, u32 list, u32 i) { return guest_read32(ctx, list + 4 * i); }

// Distances here are squared and no root is taken, so a limit compared with them must be squared
// too: 300 units give 90000. The product fits a signed 32-bit value up to a difference of 46340.
u32 squared(s32 d) { return (u32)(d * d); }


u32 distance3(const game_object& a, const game_object& b) {
    return squared(a.centre(0) - b.centre(0)) + squared(a.centre(1) - b.centre(1)) + squared(a.centre(2) - b.centre(2));
}
// Leaves out axis 1. For differences of 3, 100 and 4 this gives 25, where distance3 gives 10025.
u32 distance_flat(const game_object& a, const game_object& b) {
    return squared(a.centre(0) - b.centre(0)) + squared(a.centre(2) - b.centre(2));
}

// The matrix and origin an attack is placed with; the origin of the object's
// own placement is its whole-unit position, widened into `scratch`.
void attack_frame(guest_context& ctx, const game_object& o, const hit_list& h, u32 scratch, u32& m, u32& p) {
    // A hit list with its own matrix brings its origin along: p points at the translation inside
    // that matrix, and scratch is not touched.
    if (h.matrix() != 0) {
        m = h.matrix();
        p = gte_matrix(ctx, h.matrix()).t_address(0);
        return;
    }
    const long_vector v(ctx, scratch);
    for (u32 k = 0; k < 3; ++k) v.set_v(k, o.aim_point(k));
    m = o.rotation_address(0);
    // p points into the caller's scratch vector, which must stay alive for as long as p is used.
    p = scratch;
}

// Works out the placement first, then has attack_hit_object test it; the callers take any nonzero
// result as a hit. actor_update passes target 0 for its attack on the player.
u32 attack(guest_context& ctx, const game_object& o, const hit_list& h, u32 target, u32 scratch) {
    u32 m = 0, p = 0;
    attack_frame(ctx, o, h, scratch, m, p);
    return call<attack_hit_object>(ctx, h.attack(), h.at, m, p, (u32)(s32)(s16)o.radius(), target);
}

// Part k of the set finished playing `id`.
bool part_finished_with(guest_context& ctx, const part_set& set, u32 k, s16 id) {
    // The id is compared as well as the play state, so the end of some other animation does not
    // count. Callers rule out negative ids beforehand, since the cast would turn -1 into 0xffff.
    const anim_part part = table_entry<anim_part>(ctx, set.first_part(), k);
    return (part.flags() & part_playing) && part.anim_id() == (u16)id && part.play_state() == part_finished;
}

// Picks the actor's target by the first source that applies: the forced object, then the target
// list, then the single reference. It runs after actor_update has stored the player's distance and
// replaces that distance only when the behaviour flags ask for it.
void target_step(guest_context& ctx, const game_object& cur, const actor_record& a, u32 b, u32 scratch) {
    u32 e = cur.flags_e();
    if (forced_target_object(ctx) != 0) {
        // A forced target reaches only actors that have a target reference. They get both hit
        // flags at once, without an attack test.
        if (a.target_ref() == actor_no_target) {
            a.set_target(0);
        } else {
            cur.set_flags_e(e | actor_flag_e::hit_player | actor_flag_e::hit_target);
            a.set_target(forced_target_object(ctx));
        }
        return;
    }
    const u32 player = player_object(ctx);
    if (e & actor_flag_e::target_list) {
        u32 best = far_away;
        // Cleared up front so that the end of the attack search can tell whether there was a hit.
        a.set_target(0);
        const u32 list = a.target_ref();
        if ((b & actor_behaviour::attack_target) && cur.entry_table() != 0) {
            const hit_list h(ctx, cur.entry_table());
            const attack_record ar(ctx, h.attack());
            u32 m = 0, p = 0;
            attack_frame(ctx, cur, h, scratch, m, p);
            guest_frame_of<list_attack_frame> f(ctx);
            // The turned matrix is written to the frame, which leaves the object's or hit list's
            // own matrix unchanged. The origin p stays as it was.
            if (ar.flags() & 0x10) {
                call<matrix_transpose>(ctx, m, f->transposed());
                m = f->transposed().at;
            }
            h.set_count(0);
            // The loop overwrites the range in the attack record with each hit, so the original is
            // kept here and put back after the loop.
            const u32 saved = ar.range();
            u32 candidate = 0;
            for (u32 i = 0;; ++i) {
                const u32 ref = target_list_entry(ctx, list, i);
                charge(ctx, 20);
                if (ref == actor_no_target) break;
                // Zeroed for each entry, so a reference that resolves to nothing cannot pass off
                // the previous object as its own.
                f->set_found(0);
                call<object_ref_resolve>(ctx, f->found_address(), 0, ref);
                const u32 obj = f->found();
                if (obj == 0) continue;
                const s32 r = (s32)call<attack_hit_test>(ctx, obj, h.attack(), h.at, m, p,
                                                         (u32)(s32)(s16)cur.radius());
                // A negative result is a miss whose size still ranks the object; zero or more is a
                // hit. Results of -50 and then 80 leave the missed object as candidate, but the
                // target is the one that was hit.
                if (r < 0) {
                    if ((u32)-r < best) {
                        best = (u32)-r;
                        candidate = obj;
                    }
                } else {
                    // Later entries are tested with the range of this hit, and a later hit
                    // replaces the target.
                    ar.set_range((u32)r);
                    a.set_target(obj);
                    cur.set_flags_e(cur.flags_e() | actor_flag_e::hit_target |
                                    (obj == player ? actor_flag_e::hit_player : 0));
                    const game_object t(ctx, obj);
                    t.set_flags_c(t.flags_c() | flags_c_hit);
                    if ((u32)r < best) {
                        best = (u32)r;
                        candidate = obj;
                    }
                }
            }
            // Without a hit, the miss with the smallest size becomes the target: of -200 and -50,
            // the second. If no entry resolved, the target stays 0.
            if (a.target() == 0) a.set_target(candidate);
            ar.set_range(saved);
        } else {
            guest_frame_of<resolve_frame> f(ctx);
            for (u32 i = 0;; ++i) {
                const u32 ref = target_list_entry(ctx, list, i);
                charge(ctx, 14);
                if (ref == actor_no_target) break;
                f->set_found(0);
                call<object_ref_resolve>(ctx, f->found_address(), 0, ref);
                const u32 obj = f->found();
                if (obj == 0) continue;
                const u32 d = distance3(cur, game_object(ctx, obj));
                // The strict comparison keeps the earlier entry when two are equally near.
                if (d < best) {
                    best = d;
                    a.set_target(obj);
                }
            }
        }
        // What is stored depends on the search: the size of the best attack_hit_test result, or
        // the squared distance over three axes. It is far_away if nothing resolved.
        if (b & actor_behaviour::target_flat_distance) a.set_distance((s32)best);
        return;
    }
    // The distance is left alone here, so it still holds what actor_update stored for the player.
    if (a.target_ref() == actor_no_target) {
        a.set_target(0);
        return;
    }
    {
        guest_frame_of<resolve_frame> f(ctx);
        f->set_found(0);
        call<object_ref_resolve>(ctx, f->found_address(), 0, a.target_ref());
        a.set_target(f->found());
    }
    if (a.target() == 0) return;
    const game_object t(ctx, a.target());
    // target_distance wins when both distance flags are set.
    if (b & actor_behaviour::target_distance)
        a.set_distance((s32)distance3(cur, t));
    else if (b & actor_behaviour::target_flat_distance)
        a.set_distance((s32)distance_flat(cur, t));
    if ((b & actor_behaviour::attack_target) && cur.entry_table() != 0) {
        const hit_list h(ctx, cur.entry_table());
        if (attack(ctx, cur, h, t.at, scratch) != 0) {
            // A hit is recorded on both sides: in flags E of the attacker and in flags C of the
            // target.
            cur.set_flags_e(cur.flags_e() | actor_flag_e::hit_target | (t.at == player ? actor_flag_e::hit_player : 0));
            t.set_flags_c(t.flags_c() | flags_c_hit);
        }
    }
}
}  // namespace

// Collects the frame's events as bits in flags E, moves the actor, and lets the class handler and
// then the task or script act, so these can see what was collected. Flags E are trimmed at the
// very end; doing that earlier would take the events away before the behaviour ran.
GUEST_FUNCTION(0x80011a68, actor_update, () -> void) {
    const game_object cur(ctx, current_object(ctx));
    charge(ctx, 60);
    if (cur.actor() == 0) return;
    const actor_record a(ctx, cur.actor());
    const class_descriptor c(ctx, cur.class_desc());
    const u32 skeleton = cur.model_instance() != 0 ? model_instance(ctx, cur.model_instance()).skeleton() : 0;
    if (skeleton != 0) {
        const skeleton_record s(ctx, skeleton);
        // Hiding sets 0x101, the hidden bit together with the mark, and this clears both on the
        // next step. A skeleton with only bit 0x1 set has no mark and stays hidden.
        if (s.flags() & skeleton_unhide_mark) s.set_flags(s.flags() & ~skeleton_hidden);
    }
    // A new actor does nothing more in this step. Its model is hidden only if its entity has a
    // group and that group is hidden.
    if (cur.has_flags_a(flags_a_bits::is_new)) {
        if (skeleton != 0 && entity_record(ctx, cur.entity()).group() != 0 && cur.has_flags_a(flags_a_bits::group_hidden)) {
            const skeleton_record s(ctx, skeleton);
            s.set_flags(s.flags() | skeleton_hidden);
        }
        return;
    }
    const bool native = (c.entity_flags() & class_entity_bits::scripted_actor) != 0;
    const bool plain = (c.entity_flags() & class_entity_bits::short_actor) != 0;
    // Classes without a script keep their behaviour flags in the wait counter field. An actor with
    // neither gets 0, which turns off the optional attacks and distances below.
    u32 b = 0;
    if (native || plain)
        b = (u32)(s32)a.wait_counter();
    else if (a.script() != 0)
        b = actor_script(ctx, a.script()).behaviour();

    // The recent damage must exceed the threshold: with 20, a count of 20 does nothing and 21
    // raises the flag. The counter then restarts from 0, so the next flag needs fresh damage.
    if ((cur.flags_e() & actor_flag_e::count_events) && (s32)c.stagger_threshold() < (s32)(s16)cur.damage_recent()) {
        cur.set_damage_recent(0);
        cur.set_flags_e(cur.flags_e() | actor_flag_e::events_passed);
    }
    // The total is kept apart from the recent damage and has its own limit; either counting flag
    // enables this check.
    if ((cur.flags_e() & (actor_flag_e::count_events | actor_flag_e::count_damage)) &&
        (s32)c.damage_limit() < (s32)(s16)cur.damage_total()) {
        cur.set_damage_total(0);
        cur.set_flags_e(cur.flags_e() | actor_flag_e::damage_passed);
    }

    guest_frame_of<update_frame> scratch(ctx);
    const u32 scratch_vector = scratch->aim_origin().at;
    const game_object player(ctx, player_object(ctx));
    if ((b & actor_behaviour::attack_player) && cur.entry_table() != 0) {
        if (attack(ctx, cur, hit_list(ctx, cur.entry_table()), 0, scratch_vector) != 0) {
            cur.set_flags_e(cur.flags_e() | actor_flag_e::hit_player);
            if (player.at != 0) player.set_flags_c(player.flags_c() | flags_c_hit);
        }
    }
    // Set before the player and target distances, so an actor that measures neither reads as far
    // away. When both are measured, the target's value remains because target_step comes later.
    a.set_distance((s32)far_away);
    if (player.at != 0) {
        if (b & actor_behaviour::player_flat_distance)
            a.set_distance((s32)distance_flat(cur, player));
        else if (b & actor_behaviour::player_distance)
            a.set_distance((s32)distance3(cur, player));
    }
    target_step(ctx, cur, a, b, scratch_vector);

    if (cur.part_set() != 0) {
        const part_set set(ctx, cur.part_set());
        // A negative request means nothing is outstanding, which counts as done on every step. A
        // real request is done when part 0 or part 1 finishes it, and is then set to -1.
        if (a.primary_request() < 0) {
            cur.set_flags_e(cur.flags_e() | actor_flag_e::primary_done);
        } else if (part_finished_with(ctx, set, 0, a.primary_request()) ||
                   part_finished_with(ctx, set, 1, a.primary_request())) {
            a.set_primary_request(-1);
            cur.set_flags_e(cur.flags_e() | actor_flag_e::primary_done);
        }
        if (a.secondary_request() < 0) {
            cur.set_flags_e(cur.flags_e() | actor_flag_e::secondary_done);
        } else if (part_finished_with(ctx, set, 0, a.secondary_request()) ||
                   part_finished_with(ctx, set, 1, a.secondary_request())) {
            a.set_secondary_request(-1);
            cur.set_flags_e(cur.flags_e() | actor_flag_e::secondary_done);
        }
    }
    if (cur.flags_e() & actor_flag_e::track_active) {
        // A mover takes the place of plain track movement. Without one, a nonzero result from
        // object_track_move ends the track: track_active goes off and mover_holds comes on.
        if (a.mover() != 0) {
            call<actor_mover_update>(ctx, b);
        } else if (call<object_track_move>(ctx, a.track_flags()) != 0) {
            cur.set_flags_e((cur.flags_e() | actor_flag_e::mover_holds) & ~actor_flag_e::track_active);
        }
        call<actor_path_track_node>(ctx);
    }
    if (cur.motion() != 0) {
        const motion_record m(ctx, cur.motion());
        if (cur.flags_e() & actor_flag_e::turn_to_aim) {
            // turn_cancel drops the request itself, so no turn command goes out; the heading
            // request below works the same way.
            if (cur.flags_e() & actor_flag_e::turn_cancel)
                cur.set_flags_e(cur.flags_e() & ~actor_flag_e::turn_to_aim);
            else
                m.set_commands(m.commands() | motion_cmd::turn_to_aim);
        }
        if (cur.flags_e() & actor_flag_e::turn_to_heading) {
            if (cur.flags_e() & actor_flag_e::turn_cancel)
                cur.set_flags_e(cur.flags_e() & ~actor_flag_e::turn_to_heading);
            else
                m.set_commands(m.commands() | motion_cmd::turn_to_heading);
        }
    }
    call<actor_path_check_reached>(ctx);
    if (c.update_handler() != 0) call_address(ctx, c.update_handler());
    if (native) {
        const u16 t = a.task_flags();
        // Flags of 0 or 9 create the task, the latter because of the recreate bit; flags of 1 or 2
        // resume it. Without an entry nothing is created.
        if (!(t & (task_active | task_ended)) || (t & task_recreate)) {
            if (a.task_entry() != 0) call<task_create>(ctx, a.task(), a.task_entry(), 0);
        } else {
            call<task_resume>(ctx, a.task());
        }
    } else if (!plain) {
        call<actor_script_step>(ctx);
    }
    // Read again after the behaviour has run, so its changes count. The upper half survives into
    // the next step, while the lower half is emptied except for carry_mark, which is set afresh
    // for a carried actor.
    const u32 e = cur.flags_e();
    cur.set_flags_e((e & 0xffff0000) | ((e & actor_flag_e::carried) ? actor_flag_e::carry_mark : 0));
}

// Clears the actor's per-script state; the motion commands and flags E of
// the current object (not the one passed in) lose their walking bits.
GUEST_FUNCTION(0x800119fc, actor_reset, (game_object o) -> void) {
    charge(ctx, 20);
    if (o.actor() != 0) {
        const actor_record a(ctx, o.actor());
        a.set_distance((s32)far_away);
        // For classes without a script this field holds the behaviour flags that actor_update
        // reads.
        a.set_wait_counter(-1);
        a.set_mover(0);
        a.set_mover_state(0);
        o.set_flags_c(o.flags_c() & ~flags_c_actor_mark);
    }
    // From here on the work is on the current object, even if `o` has no actor record.
    const game_object cur(ctx, current_object(ctx));
    if (cur.at == 0) return;
    if (cur.motion() != 0) {
        const motion_record m(ctx, cur.motion());
        m.set_commands(m.commands() & ~0x78u);
    }
    // These three bits lie in the upper half of flags E, which actor_update carries over from step
    // to step, so they have to be cleared explicitly.
    cur.set_flags_e(cur.flags_e() & ~0x10030000u);
}
