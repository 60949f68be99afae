// The hero's animation choice for a frame: the pending action request, one
// full-body override, a locomotion layer, then the current weapon's rule list
// for the posture class those layers left.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/aim_targets.h"
#include "game/records/anim_record.h"
#include "game/records/anim_request.h"
#include "game/records/anim_rule.h"
#include "game/records/character_record.h"
#include "game/records/ground_record.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/player_private_fields.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// Stands for no class chosen yet. It lies outside the classes 0 to 8 assigned below and differs
// from 0, so the locomotion layer still runs.
constexpr u32 undecided = 9;
constexpr s32 fall_clearance = 201;
// A rule list from the disc that lacks its end mark stops here.
constexpr u32 max_rules = 256;

// Frame events and state bits the choice reads (character_record +8, +16).
namespace ev_bit {
constexpr u32 fall = 0x2, backing = 0x8, running = 0x10, walking = 0x20,
              hit_a = 0x80, hit_b = 0x100, hit_c = 0x200, hit_d = 0x400, stop = 0x40000,
              event_a = 0x80000, event_b = 0x100000, crouching = 0x40000000;
}

// Appends requests to the caller's buffer. list stays at the start and out marks the next free
// record, so the count comes from their distance and back() drops a record by moving out, leaving
// its contents until the next put overwrites them.
struct request_writer {
    guest_context& ctx;
    u32 list, out;
    u32 count() const { return (out - list) / anim_request::record_size; }
    void put(u16 id, s32 speed) {
        // Rule lists come from the disc: a list that passes more rules than the
        // buffer holds must not run over the globals behind it.
        if (count() >= anim_request_capacity) {
            log_printf("character_select_animation: request list full, id %u dropped\n", id);
            return;
        }
        anim_request e(ctx, out);
        e.set_anim_id(id);
        e.set_rate(speed);
        e.set_restart(0);
        out += anim_request::record_size;
    }
    void back() {
        if (out > list) out -= anim_request::record_size;
    }
};

// The rule tests of anim_rule_tests, by the handler address the table names.
bool rule_test(guest_context& ctx, u32 handler, const game_object& o, const character_record& rec,
               u32 consumed) {
    const u32 ev = rec.events();
    // The aim data is read from the weapon state inside the private block, so the object passed in
    // needs a private block.
    const aim_targets aim = player_private(ctx, o.private_block()).weapon_state();
    switch (handler) {
    case anim_rule_test_handler::event_2000: return (ev & 0x2000) != 0;
    case anim_rule_test_handler::event_4000: return (ev & 0x4000) != 0;
    case anim_rule_test_handler::event_8000: return (ev & 0x8000) != 0;
    case anim_rule_test_handler::event_10000: return (ev & 0x10000) != 0;
    case anim_rule_test_handler::aiming_event_2000: return aim.aiming() != 0 && (ev & 0x2000) != 0;
    case anim_rule_test_handler::aiming_event_4000: return aim.aiming() != 0 && (ev & 0x4000) != 0;
    case anim_rule_test_handler::aiming_event_8000: return aim.aiming() != 0 && (ev & 0x8000) != 0;
    case anim_rule_test_handler::aiming_event_10000: return aim.aiming() != 0 && (ev & 0x10000) != 0;
    case anim_rule_test_handler::event_1000000: return (ev & 0x1000000) != 0;
    case anim_rule_test_handler::event_400000: return (ev & 0x400000) != 0;
    case anim_rule_test_handler::event_800: return (ev & 0x800) != 0;
    case anim_rule_test_handler::guard_holds: return (ev & 0x1) != 0;
    // The request field in the character record is already cleared when the rules run, so this
    // test looks at the id saved in step 1.
    case anim_rule_test_handler::request_was_32: return consumed == 32;
    case anim_rule_test_handler::aiming: return aim.aiming() != 0;
    case anim_rule_test_handler::locked_or_acting: return aim.target_locked() != 0 || rec.action_countdown() != 0;
    case anim_rule_test_handler::always: return true;
    default:
        // A table word naming other code runs that code (object in a0).
        return call_address(ctx, handler, o.at, rec.at) != 0;
    }
}
}  // namespace

// Builds the frame's request list in order, so the first record is the leading animation and later
// rules may replace the last one. Returns the number of requests written, 0 without a character
// record. It also consumes the pending action request, so a second call in the same frame can give
// another result.
GUEST_FUNCTION(0x80052df0, character_select_animation, (game_object o, u32 requests) -> u32) {
    charge(ctx, 60);
    request_writer w{ctx, requests, requests};
    if (o.character() == 0) {
        log_printf("character_select_animation: object %08x has no character record\n", o.at);
        return 0;
    }
    const character_record rec(ctx, o.character());
    const game_object player(ctx, player_object(ctx));
    // The speed factor comes from the player object's motion, even if o is another object.
    const s32 factor = motion_record(ctx, player.motion()).speed_scale();
    // Speeds scale in 4096ths: a factor of 4096 gives sa 3575 and sr 2150, and 2048 gives 1787 and
    // 1075, the fraction being dropped.
    const s32 sa = guest_sdiv(factor * 3575, 4096).quot;
    const s32 sr = guest_sdiv(factor * 2150, 4096).quot;
    const u32 ev = rec.events(), st = rec.state();
    u32 cls = undecided;
    u32 req = no_action_request;

    // 1. The pending action request.
    if (rec.action_request() != no_action_request) {
        req = rec.action_request();
        w.put((u16)req, 0);
        const part_set set(ctx, o.part_set());
        const anim_record def(ctx, call<anim_lookup>(ctx, o.at, set.animations(), req & 0xffff));
        // An animation without a bone list settles on class 0, which keeps the locomotion layer
        // out. One with a bone list leaves the class open, so a locomotion request is added after
        // it.
        if (def.bone_list() == 0) cls = 0;
        // Cleared once taken, so one request starts one animation.
        rec.set_action_request(no_action_request);
    }

    // 2. Falling: airborne with no floor, or a floor far below.
    bool overrides = true;
    if ((st & (character_state::climbing | character_state::ledge_climb)) == 0 &&
        o.has_flags_c(flags_c_bits::airborne)) {
        const ground_record g(ctx, o.ground());
        // The gap must reach 201: with the floor point at 1000, an object at 800 is not yet
        // falling and one at 799 is. A fall skips both the overrides and the locomotion layer.
        if (g.floor_ref() == 0 || (s32)g.point_y() - o.position_y() >= fall_clearance) {
            w.put(20, 0);
            cls = 0;
            overrides = false;
        }
    }

    // 3. One full-body override; 4. the locomotion layer.
    if (overrides) {
        if (ev & ev_bit::fall) {
            w.put(20, 0), cls = 0;
        } else if (ev & ev_bit::stop) {
            // While grabbing, a stop event adds nothing, yet it still ends this chain, so hit
            // events of the same frame are not looked at.
            if ((st & character_state::grabbing) == 0) w.put(21, 0), cls = 0;
        } else if (ev & ev_bit::hit_a) {
            // The hit animations do not end the choice. Class 8 is not 0, so the locomotion layer
            // adds its own request and sets its own class: a hit while standing gives requests 11
            // and 0 and class 1.
            w.put(11, 3900), cls = 8;
        } else if (ev & ev_bit::hit_b) {
            w.put(12, 3900), cls = 8;
        } else if (ev & ev_bit::hit_c) {
            w.put(13, 7000), cls = 8;
        } else if (ev & ev_bit::hit_d) {
            w.put(14, 7000), cls = 8;
        } else if (ev & ev_bit::event_a) {
            w.put(23, 0), cls = 0;
        } else if (ev & ev_bit::event_b) {
            w.put(24, 0), cls = 0;
        }
        if (cls != 0) {
            if ((ev | st) & ev_bit::crouching) {
                // The comma joins the request and its class into one statement. Splitting them
                // without braces would break the else chain.
                if (ev & ev_bit::backing) w.put(38, sa), cls = 3;
                else if (ev & 0x70) w.put(37, sa), cls = 3;
                else w.put(47, 0), cls = 2;
            } else if (o.has_flags_c(flags_c_bits::brake)) {
                w.put(15, sa), cls = 7;
            } else if (ev & ev_bit::running) {
                // Bit 0 of the mode picks the running animation and also the class, so the two
                // cases read different weapon rule lists.
                if (rec.mode() & 1) w.put(10, sr), cls = 5;
                else w.put(9, sr), cls = 6;
            } else if (ev & ev_bit::walking) {
                w.put(3, sa), cls = 4;
            } else if (ev & ev_bit::backing) {
                w.put(6, sa), cls = 4;
            } else if (st & character_state::climbing) {
                w.put(2, 0), cls = 8;
            } else if (st & character_state::grabbing) {
                w.put(22, 0), cls = 0;
            } else {
                w.put(0, 0), cls = 1;
            }
        }
    }

    // 5. The current weapon's rules for the posture class.
    const s32 weapon = weapon_inventory(ctx).current_weapon();
    // The weapon number is kept signed so that a negative one is caught here before it indexes the
    // rule table. The requests already written are still returned.
    if (weapon < 0 || weapon > (s32)no_weapon || cls >= anim_posture_classes) {
        log_printf("character_select_animation: weapon %d class %u out of range\n", weapon, cls);
    } else {
        // Each posture class takes one 4-byte address, so class 3 reads its list address at offset
        // 12.
        const u32 lists = anim_rule_table(ctx, (u32)weapon);
        // A weapon's rule lists are a plain array of list addresses by posture class.
        u32 at = guest_read32(ctx, lists + 4 * cls);
        const anim_part first(ctx, part_set(ctx, o.part_set()).first_part());
        for (u32 n = 0; n < max_rules; ++n, at += anim_rule::record_size) {
            charge(ctx, 12);
            const anim_rule r(ctx, at);
            if (r.anim_id() == anim_rule_end) break;
            const u32 code = r.test();
            // A rule with an unknown test code is passed over, and the walk goes on to the next
            // one.
            if (code >= anim_rule_test_count) continue;
            if (!rule_test(ctx, anim_rule_tests(ctx, code), o, rec, req)) continue;
            // A no_entry rule adds no animation, but when its test passes it still ends the walk
            // unless go_on is set. It can thus shield the rules behind it.
            if (!r.has(anim_rule_bits::no_entry)) {
                if (r.has(anim_rule_bits::replace_last)) w.back();
                // Rules with test codes 5 to 8 are added only if the leading request is not marked
                // 1 in the slot table and the first part is not held. Their rate is always 0.
                if (code >= 5 && code <= 8) {
                    const u32 lead = anim_request(ctx, w.list).anim_id();
                    const bool slot1 = anim_slot_table(ctx, lead & 0xff) == 1;
                    // Held means that bit 1 of the slot mask is set while the first part has not
                    // stopped.
                    const bool held = (rec.slot_mask() & 2) != 0 && !first.has(part_bits::stopped);
                    if (!slot1 && !held) {
                        w.put(r.anim_id(), 0);
                        const u16 id = first.anim_id();
                        // A first part that is both playing and stopped on animation 26 to 29 has
                        // its previous id reset to 0xffff, so the old id no longer stands there
                        // when the new request is handled.
                        if (first.has(part_bits::playing) && first.has(part_bits::stopped) &&
                            id >= 26 && id <= 29)
                            first.set_previous_id(0xffff);
                    }
                } else {
                    // Only speed_run without speed_zero gives the run rate; if both bits are set,
                    // or neither, the rate is 0.
                    const s32 speed = r.has(anim_rule_bits::speed_zero) ? 0
                                      : r.has(anim_rule_bits::speed_run) ? sr : 0;
                    w.put(r.anim_id(), speed);
                }
            }
            // The first rule that passes normally ends the walk, so the order of a list is its
            // priority. A go_on rule lets later ones add to it.
            if (!r.has(anim_rule_bits::go_on)) break;
        }
    }

    // 6. Objects that ask for it start every chosen animation again.
    if (o.anim_request_flags() & 3)
        for (u32 e = w.list; e < w.out; e += anim_request::record_size)
            anim_request(ctx, e).set_restart(1);
    // Dropped and replaced records are not counted, and the restart marks are set last because
    // put() writes 0 into each new record.
    return w.count();

}
