// The tests of the player's action entries: button presses and holds shared
// through claim words, the small condition programs of the entries, and the
// weapon's readiness test.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/action_entry.h"
#include "game/records/action_term.h"
#include "game/records/character_record.h"
#include "game/records/input_action.h"
#include "game/records/interact_point.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 button_action = 0, button_press = 3, button_aim_lock = 5;
// Claim words: a test writes its code into a button's latch, and tests with another code then fail
// on that button. Tests that share a code can pass the claim on. code_grab serves both grab tests,
// code_use joins the use-point press to the later hold, and code_term covers the held term and
// action_test_param_press.
constexpr u32 code_ready = 3, code_term = 16, code_press = 19, code_ledge = 20, code_grab = 21, code_use = 22,
              code_zone = 23, code_outside = 24;
constexpr u16 scope_view_blocking = 2;
constexpr u32 state_grab_bits = 0x1e000, state_in_use = 0x1000000, state_use_request = 0x200000;
constexpr u32 point_immediate_use = 0x1000;
constexpr u32 effect_item = 2;
constexpr s32 effect_refill = 1000;
constexpr u32 ready_blockers = 0x14dc0780, ready_blocker_previous = 0x8000000;
constexpr u8 op_or = 13, op_and = 14, op_xor = 15;
constexpr u8 prefix_weapon_charged = 0, prefix_point_aim = 10;


// Takes the button for `code` when it is free or already ours and its state bit is set.
bool button_step(guest_context& ctx, u32 n, u16 state_bit, u32 code) {
    const input_action b = bound_action(ctx, n);
    // Our own code passes again, so a test can keep succeeding on a button it claimed in an
    // earlier call.
    if (b.latch() != 0 && b.latch() != code) return false;
    if (!(b.state() & state_bit)) return false;
    b.set_latch(code);
    return true;
}

// Clears the latch only while it still carries `code`, so a failing test cannot free a button that
// another code holds, and a call without a claim changes nothing.
void release(guest_context& ctx, u32 n, u32 code) {
    const input_action b = bound_action(ctx, n);
    if (b.latch() == code) b.set_latch(0);
}

bool hero_in_action_zone(guest_context& ctx) {
    return (game_object(ctx, player_object(ctx)).flags_d() & flags_d_bits::in_action_zone) != 0;
}

u32 result_of(const action_entry& entry, bool ok) { return ok ? entry.mask() : 0; }

// Frame difference terms: min <= value < max, a max of 0 meaning no bound.
bool in_range(u32 value, u8 min, u8 max) { return value >= min && value < (max == 0 ? 0xffffffffu : (u32)max); }

// Labels for the words read from action_term_table. An opcode picks a table slot and the word
// found there picks the case in run_term, so the meaning of an opcode rests on the table.
enum : u32 {
    term_held = 0x800548ac, term_press_0 = 0x80054990, term_press_1 = 0x800549b0, term_press_2 = 0x800549d0,
    term_press_3 = 0x800549f0, term_release = 0x80054a10, term_speed = 0x80054a6c, term_state_bit = 0x80054a98,
    term_never = 0x80054ab4,
};

// One term from p: the opcode byte, the argument byte and the operands it reads.
// A program is a byte string walked by position, so its bytes are read one by one.
bool run_term(guest_context& ctx, const character_record& r, u32& p) {
    const u8 opcode = action_term(ctx, p).opcode(), arg = action_term(ctx, p).argument();
    p += action_term::record_size;
    // Opcodes count from 1, so 0 is invalid. A rejected opcode yields false with p moved past the
    // opcode and argument but not past any operands.
    if (opcode < 1 || opcode > action_term_table.count) return false;
    const u32 term = action_term_table(ctx, opcode - 1);
    const u32 now = input_frame_counter(ctx);
    switch (term) {
    case term_held: {
        const u8 min = action_term_range(ctx, p).min(), max = action_term_range(ctx, p).max();
        p += action_term_range::record_size;
        // The age of the hold, counted only while the button can be claimed. Otherwise the value
        // is 0, which meets the range only when min is 0.
        const u32 value = button_step(ctx, arg, input_action_held, code_term)
                              ? now - (u32)bound_action(ctx, arg).press_frames(3) : 0;
        const bool t = in_range(value, min, max);
        // A hold that is still too short, or already too long, gives the button back. With min 10,
        // an age of 9 releases it and an age of 10 keeps the claim.
        if (!t) release(ctx, arg, code_term);
        return t;
    }
    // These terms only read the recorded frames and claim nothing. The numbering runs backwards:
    // press term 0 reads slot 3, the one the held term measures from, and press term 3 reads slot
    // 0.
    case term_press_0: case term_press_1: case term_press_2: case term_press_3: case term_release: {
        const u8 min = action_term_range(ctx, p).min(), max = action_term_range(ctx, p).max();
        p += action_term_range::record_size;
        const input_action b = bound_action(ctx, arg);
        const u32 frame = term == term_release ? (u32)b.release_frame()
                          : term == term_press_0 ? (u32)b.press_frames(3)
                          : term == term_press_1 ? (u32)b.press_frames(2)
                          : term == term_press_2 ? (u32)b.press_frames(1) : (u32)b.press_frames(0);
        // The max is exclusive: with now 100, frame 97 and max 3, the age 3 fails, while max 4
        // passes. The unsigned subtraction stays right when the frame counter wraps.
        return in_range(now - frame, min, max);
    }
    case term_speed: {
        const u8 max = guest_read8(ctx, p);
        p += 1;
        // Here the argument is the lower bound and a single byte the exclusive upper one. Unlike
        // in in_range, a max of 0 does not mean unbounded; it can never pass.
        return arg <= r.desired_speed() && r.desired_speed() < max;
    }
    // The mask keeps the shift below 32, so an argument of 33 tests bit 1.
    case term_state_bit: return (player_state_now(ctx) >> (arg & 31)) & 1;
    default: return false;  // term_never and anything else
    }
}
}  // namespace

GUEST_FUNCTION(0x80054b88, action_test_press, (action_entry entry, character_record) -> u32) {
    charge(ctx, 16);
    return result_of(entry, button_step(ctx, button_press, input_action_pressed, code_press));
}

GUEST_FUNCTION(0x80054c78, action_test_ledge, (action_entry entry, character_record) -> u32) {
    charge(ctx, 20);
    if (!button_step(ctx, button_press, input_action_pressed, code_ledge)) {
        return 0;
    }
    // The climb test runs only once the press is claimed. If it fails, the claim is given back so
    // that another test can use the same press.
    const bool ok = call<ledge_climb_test>(ctx) != 0;
    if (!ok) release(ctx, button_press, code_ledge);
    return ok ? entry.mask() : 0;
}

GUEST_FUNCTION(0x80054d10, action_test_grab_hold, (action_entry entry, character_record r) -> u32) {
    charge(ctx, 20);
    if (!button_step(ctx, button_action, input_action_held, code_grab)) {
        return 0;
    }
    // Needs something to grab and all four grab bits of the state clear.
    const bool ok = r.grab_ahead() != 0 && (r.state() & state_grab_bits) == 0;
    if (!ok) release(ctx, button_action, code_grab);
    return result_of(entry, ok);
}

// Checks grab_ahead before the button, so the claim is made only when the test succeeds and no
// release is needed. Unlike action_test_grab_hold it ignores the grab bits of the state.
GUEST_FUNCTION(0x80054dac, action_test_grab_ahead, (action_entry entry, character_record r) -> u32) {
    charge(ctx, 16);
    return result_of(entry, r.grab_ahead() != 0 && button_step(ctx, button_action, input_action_held, code_grab));
}

GUEST_FUNCTION(0x80054e10, action_test_use_point, (action_entry entry, character_record) -> u32) {
    charge(ctx, 20);
    const u32 point = current_interact_point(ctx);
    // button_step stands last, so without a point, or in the blocking scope view, the press stays
    // free for other tests.
    if (point == 0 || scope_state(ctx).mode() == scope_view_blocking ||
        !button_step(ctx, button_action, input_action_pressed, code_use)) {
        return 0;
    }
    // For a point of immediate use the request goes straight into the state of the player's
    // character, and the test returns 0, so the entry itself does not fire. The press stays
    // claimed under code_use.
    if (interact_point(ctx, point).flags() & point_immediate_use) {
        const game_object hero(ctx, player_object(ctx));
        if (hero.character() != 0) {
            const character_record hr(ctx, hero.character());
            hr.set_state(hr.state() | state_use_request);
        }
        return 0;
    }
    return result_of(entry, true);
}

GUEST_FUNCTION(0x80054ec4, action_test_zone_or_press, (action_entry entry, character_record r) -> u32) {
    charge(ctx, 20);
    // Either a claimed press or standing in the zone is enough. The press is tried first, so it is
    // claimed inside the zone too.
    if (!button_step(ctx, button_press, input_action_pressed, code_zone) && !hero_in_action_zone(ctx)) {
        return 0;
    }
    const bool ok = (r.state() & state_in_use) == 0;
    if (!ok) release(ctx, button_press, code_zone);
    return result_of(entry, ok);
}

GUEST_FUNCTION(0x80054f70, action_test_press_outside_zone, (action_entry entry, character_record r) -> u32) {
    charge(ctx, 20);
    if (!button_step(ctx, button_press, input_action_pressed, code_outside)) {
        return 0;
    }
    // The press is already claimed here, so being in the zone or already in use has to hand it
    // back.
    const bool ok = !hero_in_action_zone(ctx) && (r.state() & state_in_use) == 0;
    if (!ok) release(ctx, button_press, code_outside);
    return result_of(entry, ok);
}

GUEST_FUNCTION(0x80055018, action_test_hold_state, (action_entry entry, character_record r) -> u32) {
    // The reverse of the two tests above: state_in_use must be set.
    charge(ctx, 16);
    return result_of(entry, scope_state(ctx).mode() != scope_view_blocking && (r.state() & state_in_use) &&
                                  button_step(ctx, button_action, input_action_held, code_use));
}

// The entry's parameter is a button number here, not the address of a program as in
// action_test_program.
GUEST_FUNCTION(0x800550a0, action_test_param_press, (action_entry e, character_record) -> u32) {
    charge(ctx, 16);
    return result_of(e, weapon_inventory(ctx).pending_weapon() != no_weapon &&
                                  scope_state(ctx).mode() != scope_view_blocking &&
                                  button_step(ctx, e.parameter(), input_action_pressed, code_term));
}

// Refills the effect counter from item 2 once it has run out, then runs the program.
GUEST_FUNCTION(0x80054bdc, action_test_timed_effect, (action_entry entry, character_record record) -> u32) {
    charge(ctx, 20);
    const weapon_inventory_record inv = weapon_inventory(ctx);
    if (inv.armour() > 0) {
        return call<action_test_program>(ctx, entry, record);
    }
    // The item is used before the program runs, so a program that then yields 0 does not bring it
    // back.
    if (inv.count_of(effect_item) > 0) {
        call<item_use>(ctx, effect_item, 1, 0, 0);
        inv.set_armour(effect_refill);
    }
    // A refill has just set the counter to 1000, so the program runs in the same call. With the
    // counter at 0 and no item left, the entry fails.
    if (inv.armour() != 0 || inv.count_of(effect_item) > 0) return call<action_test_program>(ctx, entry, record);
    return 0;
}

GUEST_FUNCTION(0x8005476c, action_test_program, (action_entry e, character_record r) -> u32) {
    charge(ctx, 30);
    u32 p = e.parameter();
    // Once the entry's own bits are among the previous events, program_b takes over, so going on
    // with an action can have other conditions than starting it. Without a program_b the parameter
    // serves both cases.
    if (e.program_b() != 0 && (r.previous_events() & e.mask())) p = e.program_b();
    if (p == 0) {
        return 0;
    }
    // The prefix is optional and sits where the first opcode would be, so a program cannot open
    // with opcode 10: that byte is taken as a prefix. 0 is no valid opcode anyway.
    const u8 prefix = guest_read8(ctx, p);
    if (prefix == prefix_weapon_charged) {
        const weapon_inventory_record inv = weapon_inventory(ctx);
        const u32 w = (u32)inv.current_weapon();
        // Keeps w below no_weapon before it indexes weapon_table; a negative number becomes a
        // large one through the cast.
        if (w == no_weapon || w > no_weapon) {
            return 0;
        }
        const s16 item = weapon_table(ctx, w).item();
        if (item < 0 || inv.value_of((u32)item) < 4096) {
            return 0;
        }
        ++p;
    } else if (prefix == prefix_point_aim) {
        // With an interact point current, the aim-lock button must be held. Its state is only
        // read, not claimed.
        if (current_interact_point(ctx) != 0 && !(bound_action(ctx, button_aim_lock).state() & input_action_held)) {
            return 0;
        }
        ++p;
    }
    // Starting from 0 with a pending "or" makes the first term's result the initial value.
    u32 acc = 0;
    u8 pending = op_or;
    for (;;) {
        charge(ctx, 12);
        const u32 t = run_term(ctx, r, p) ? 1 : 0;
        if (pending == op_or) acc |= t;
        else if (pending == op_and) acc = t;
        else acc ^= t;
        const u8 op = guest_read8(ctx, p++);
        // Terms join strictly from left to right without precedence, and a settled result ends the
        // whole program. For "A and B or C" with A false, the loop stops at the "and" with 0:
        // neither B nor C runs, so neither can claim a button.
        if (op == op_and) {
            pending = op;
            if (acc == 0) break;
        } else if (op == op_or) {
            pending = op;
            if (acc != 0) break;
        } else if (op == op_xor) {
            pending = op;
        } else {
            break;
        }
    }
    return acc != 0 ? e.mask() : 0;
}

GUEST_FUNCTION(0x80055124, player_weapon_ready, (game_object o) -> u32) {
    charge(ctx, 20);
    if (!button_step(ctx, button_aim_lock, input_action_held, code_ready)) return 0;
    const weapon_inventory_record inv = weapon_inventory(ctx);
    // One weapon, current or pending, is enough to go on.
    if (inv.current_weapon() == (s32)no_weapon && inv.pending_weapon() == no_weapon) return 0;
    if (o.character() == 0) return 0;

    const character_record r(ctx, o.character());
    // The blockers are looked for in both the state and the current events, the one extra bit only
    // in the previous events. The answer is plain 1 or 0, not an entry mask.
    return ((r.state() | r.events()) & ready_blockers) == 0 && (r.previous_events() & ready_blocker_previous) == 0;
}
