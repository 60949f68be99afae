/*
 * Tests how the player's action entries are tested, buffered, latched and applied, and how the
 * control frame turns state and input into movement. Each control update walks the normal action
 * table and then the current weapon's table: an entry's test decides from buttons, state or a
 * small byte program whether it fires, and applying it sets its mask bit in the events and in the
 * current state word. Tests share buttons through a latch that holds the claim of whoever took the
 * press. The later tests replace the movement steps with recorders and check which step runs and
 * what reaches the motion record.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/action_entry.h"
#include "game/records/held_weapon_private_fields.h"
#include "game/records/input_action.h"
#include "game/records/interact_point.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// A player with its bindings (buttons 0..5), the normal action table and an
// empty weapon table; tests at fixed addresses answer from `answers`.
struct actions_fixture : motion_fixture {
    // The bindings hold eight pointers to button records 32 bytes apart. test_a and test_b are
    // addresses with stubs behind them, so an entry can name them as its test.
    static constexpr u32 bindings = 0x80182000, buttons = 0x80182100, weapon_actions = 0x80183000,
                         test_a = 0x80190000, test_b = 0x80190100, program_at = 0x80183800;
    u32 answer_a = 0, answer_b = 0;
    actions_fixture() {
        player_object.set(m.ctx, obj_at);
        current_object.set(m.ctx, obj_at);
        entity_record(m.ctx, entity_at).set_type(0);
        input_bindings.set(m.ctx, bindings);
        for (u32 n = 0; n < 8; ++n) guest_write32(m.ctx, bindings + 4 * n, buttons + 32 * n);
        // Weapon 6 stands for no weapon, but it still has a slot in the weapon table, and the
        // action table set there is the one the update walks.
        weapon_inventory(m.ctx).set_current_weapon(6);
        weapon_inventory(m.ctx).set_pending_weapon(6);
        weapon_table(m.ctx, 6).set_action_table(weapon_actions);
        // The answer is read when the stub is called, so a test can change it between frames.
        stub_at(test_a, [this](guest_context& c) { c.v0() = answer_a; });
        stub_at(test_b, [this](guest_context& c) { c.v0() = answer_b; });
        // These calls are recorded instead of run, so no real movement, sound or ledge search
        // takes part and the seeded fields stay as the tests set them.
        log.watch_all({player_move_input::address, player_speed_limits::address, player_free_move_step::address,
                       player_aim_move_step::address, scope_view_request::address, scope_view_update::address,
                       player_heading_mark::address, sound_play::address, wall_climb_set::address,
                       object_push::address, item_use::address, ledge_climb_test::address});
    }
    input_action button(u32 n) { return input_action(m.ctx, buttons + 32 * n); }
    action_entry entry(u32 table, u32 i) { return action_entry(m.ctx, table + 32 * i); }
    // The state word is copied from the character and the blocked mask cleared before each update.
    // A test that needs its own blocked mask therefore has to call the update itself.
    void frame() {
        player_state_now.set(m.ctx, ch.state());
        player_blocked_mask.set(m.ctx, 0);
        call<player_control_update>(m.ctx, o.at);
    }
};

TEST(player_actions, apply_buffers_latches_and_acts) {
    struct case_ { u32 mask; u16 flags; u32 state_now; u16 want_flags; bool applied; };
    // The flag values are 1 bufferable, 2 pending, 4 latching and 8 latched. In the first row the
    // action's bit is already on in state_now, so the request is kept for later: 1 becomes 1 | 2 =
    // 3. In the third row applying the entry adds the latch: 4 becomes 4 | 8 = 12.
    const case_ cases[] = {
        {0x100, 1, 0x100, 3, false},    // running and bufferable: pending
        {0x100, 9, 0x100, 9, false},    // latched: not buffered
        {0x100, 4, 0, 12, true},        // latching: applied and latched
        {0x100, 12, 0, 12, false},      // latched: refused
        {0x40000000, 0, 0, 0, true},    // crouch
    };
    for (case_ c : cases) {
        actions_fixture f;
        const action_entry e = f.entry(player_action_table, 0);
        e.set_mask(c.mask);
        e.set_flags(c.flags);
        player_state_now.set(f.m.ctx, c.state_now);
        call<player_action_apply>(f.m.ctx, f.o.at, e.at);
        EXPECT_EQ(e.flags(), c.want_flags) << c.mask << " " << c.flags;
        EXPECT_EQ((f.ch.events() & c.mask) != 0, c.applied);
        // The bit is on either because the entry was applied now or because the row started with
        // it on.
        EXPECT_EQ((player_state_now(f.m.ctx) & c.mask) != 0, c.applied || c.state_now != 0);
    }
    actions_fixture f;
    const action_entry e = f.entry(player_action_table, 0);
    e.set_mask(0x40000000);
    player_state_now.set(f.m.ctx, 0);
    call<player_action_apply>(f.m.ctx, f.o.at, e.at);
    EXPECT_EQ(f.ch.state(), 0x40000000u);
    // The mask 0x80000000 undoes the crouch: the state bit set by the previous call is cleared
    // again.
    e.set_mask(0x80000000);
    call<player_action_apply>(f.m.ctx, f.o.at, e.at);
    EXPECT_EQ(f.ch.state(), 0u);
}

TEST(player_actions, climbing_push_off) {
    actions_fixture f;
    const action_entry e = f.entry(player_action_table, 0);
    e.set_mask(2);
    f.ch.set_state(character_state::climbing);
    f.ch.set_climb_normal(0, 4096);
    f.ch.set_climb_normal(2, -10);
    // Bit 0x20000 must be cleared by the push-off while the unrelated bit 1 survives.
    f.o.set_flags_d(0x20000 | 1);
    player_state_now.set(f.m.ctx, 0);
    call<player_action_apply>(f.m.ctx, f.o.at, e.at);
    EXPECT_EQ(f.o.anim_request_flags(), 3u);
    EXPECT_EQ(f.o.flags_d(), 1u);
    EXPECT_EQ(f.log.to(wall_climb_set::address).at(0).a0, 0u);
    const auto push = f.log.to(object_push::address);
    ASSERT_EQ(push.size(), 1u);
    // The push runs against the wall's normal, scaled by 512: a normal of 4096 gives -2097152 in
    // x, and -10 gives +5120 in z.
    EXPECT_EQ((s32)push[0].a1, -(4096 << 9));
    EXPECT_EQ((s32)push[0].a3, 10 << 9);
    EXPECT_EQ(player_state_now(f.m.ctx), 2u);
}

TEST(player_actions, weapon_checks_by_jump_table) {
    struct case_ { u32 mask; s32 weapon; u32 check; s16 ammo34; bool child; u32 events; bool accepted; };
    // The check column is the code address stored in the weapon's check table, which selects the
    // rule. With 0x800543b8 the action needs both ammo and a child object, so the rows that lack
    // one of them are refused.
    const case_ cases[] = {
        {0x2000, 6, 0, 0, false, 0, true},              // no weapon: no check
        {0x2000, 6, 0, 0, false, 1, false},             // refused by the events
        {0x2000, 2, 0x800543b8, 1, true, 0, true},      // K1
        {0x2000, 2, 0x800543b8, 0, true, 0, false},
        {0x2000, 2, 0x800543b8, 5, false, 0, false},
        {0x4000, 3, 0x8005450c, 0, false, 0, true},     // K7: not crouching
        {0x4000, 3, 0x12345678, 0, false, 0, false},    // unknown code: refused
    };
    for (case_ c : cases) {
        actions_fixture f;
        const action_entry e = f.entry(player_action_table, 0);
        e.set_mask(c.mask);
        e.set_action_id(77);
        weapon_inventory(f.m.ctx).set_current_weapon(c.weapon);
        weapon_inventory(f.m.ctx).set_ammo_34(c.ammo34);
        // The check tables are filled for real weapons; weapon 6 goes without a check.
        if (c.weapon < 6) {
            // Both tables get the same code, so a row works whichever of the two its mask
            // consults.
            weapon_check_a_table.set(f.m.ctx, (u32)c.weapon, c.check);
            weapon_check_b_table.set(f.m.ctx, (u32)c.weapon, c.check);
        }
        if (c.child) f.o.set_child_link(0x80188000);
        f.ch.set_events(c.events);
        player_state_now.set(f.m.ctx, 0);
        call<player_action_apply>(f.m.ctx, f.o.at, e.at);
        // The entry's action id reaches the character on acceptance, while a refusal leaves the
        // field at 0.
        EXPECT_EQ(f.ch.weapon_action_id(), c.accepted ? 77u : 0u) << c.check << " " << c.ammo34;
        EXPECT_EQ((player_state_now(f.m.ctx) & c.mask) != 0, c.accepted);
    }
}

TEST(player_actions, k10_falls_back_to_the_child_flag) {
    actions_fixture f;
    constexpr u32 child_at = 0x80188000, child_entity = 0x80188400, child_private = 0x80188800;
    game_object child(f.m.ctx, child_at);
    child.set_entity(child_entity);
    child.set_private_block(child_private);
    // The child is set up with entity type 12 and a private block, which is where the ready flag
    // below is kept.
    entity_record(f.m.ctx, child_entity).set_type(12);
    f.o.set_child_link(child_at);
    weapon_inventory(f.m.ctx).set_current_weapon(1);
    weapon_check_b_table.set(f.m.ctx, 1, 0x800545ac);
    const action_entry e = f.entry(player_action_table, 0);
    e.set_mask(0x4000);
    player_state_now.set(f.m.ctx, 0);
    call<player_action_apply>(f.m.ctx, f.o.at, e.at);
    // Ready flags are still 0, so the action is refused and the state word stays clean for the
    // second try.
    EXPECT_EQ(player_state_now(f.m.ctx), 0u);
    // Setting this flag is the one change between the two calls, so it alone turns the refusal
    // into an acceptance.
    held_weapon_private(f.m.ctx, child_private).set_ready_flags(1);
    call<player_action_apply>(f.m.ctx, f.o.at, e.at);
    EXPECT_EQ(player_state_now(f.m.ctx), 0x4000u);
}

TEST(player_actions, pending_entries_run_once_their_bit_is_off) {
    actions_fixture f;
    const action_entry e = f.entry(player_action_table, 0);
    e.set_mask(0x100);
    e.set_flags(action_flag::bufferable);
    e.set_test(actions_fixture::test_a);
    e.set_required(0x1);
    f.answer_a = 0x100;
    // Bit 0x1 meets the entry's requirement and 0x100 means that its action is already running.
    f.ch.set_state(0x1 | 0x100);  // the action runs: the request is buffered
    f.frame();
    EXPECT_EQ(e.flags(), action_flag::bufferable | action_flag::pending);
    f.answer_a = 0;               // test fails now, required bit gone
    f.ch.set_state(0);
    f.ch.set_events(0);
    // A pending entry is applied once 0x100 is off, even though its test now answers 0 and the
    // required bit is missing. Running it also clears the pending flag, so the request is spent.
    f.frame();
    EXPECT_EQ(f.ch.events() & 0x100, 0x100u);
    EXPECT_EQ(e.flags(), action_flag::bufferable);
}

TEST(player_actions, latching_fires_once_per_press_and_blocked_masks_skip) {
    actions_fixture f;
    const action_entry e = f.entry(player_action_table, 0);
    e.set_mask(0x100);
    e.set_flags(action_flag::latching);
    e.set_test(actions_fixture::test_a);
    f.answer_a = 1;
    int applied = 0;
    // The answer stays at 1 for three frames, like a button kept down. Events are cleared each
    // time, so the sum counts fresh applications.
    for (int i = 0; i < 3; ++i) {
        f.ch.set_events(0);
        f.frame();
        applied += (f.ch.events() & 0x100) != 0;
    }
    EXPECT_EQ(applied, 1);
    f.answer_a = 0;
    f.frame();
    // One frame with a failing test drops the latch, which makes the entry ready for a new press.
    EXPECT_EQ(e.flags(), action_flag::latching);
    f.answer_a = 1;
    player_state_now.set(f.m.ctx, 0);
    player_blocked_mask.set(f.m.ctx, 0x100);
    f.ch.set_events(0);
    f.ch.set_refused(0);
    // blocked in this frame: the pass skips it
    {
        player_state_now.set(f.m.ctx, 0);
        // Called directly because frame() would clear the blocked mask that was just set.
        call<player_control_update>(f.m.ctx, f.o.at);
    }
    EXPECT_EQ(f.ch.events() & 0x100, 0u);
}

TEST(player_actions, the_weapon_table_follows_and_the_mask_resets_flags) {
    actions_fixture f;
    const action_entry a = f.entry(player_action_table, 0);
    a.set_mask(0x1000);
    a.set_test(actions_fixture::test_a);
    // Left latched on purpose: the entry would be refused if the mask did not remove the latch
    // before the tests run.
    a.set_flags(action_flag::latched | action_flag::latching);
    const action_entry b = f.entry(actions_fixture::weapon_actions, 0);
    b.set_mask(0x200);
    b.set_test(actions_fixture::test_b);
    f.answer_a = 1;
    f.answer_b = 1;
    f.ch.set_action_flag_mask(0xfff5);  // drops the latch and the pending bit
    f.frame();
    // 0x1000 comes from the normal table and 0x200 from the weapon table, both within one update.
    EXPECT_EQ(f.ch.events() & 0x1200, 0x1200u);
    // The mask is used once and then cleared, so later frames keep their latches.
    EXPECT_EQ(f.ch.action_flag_mask(), 0u);
}

TEST(player_actions, trigger_skips_the_first_entry) {
    actions_fixture f;
    f.entry(player_action_table, 0).set_mask(0x10);
    f.entry(player_action_table, 1).set_mask(0x20);
    f.entry(player_action_table, 2).set_mask(0x10);
    player_state_now.set(f.m.ctx, 0);
    // 36 modulo 32 is 4, so the wanted mask is 1 << 4 = 0x10, which the entry at index 2 carries.
    call<player_action_trigger>(f.m.ctx, 4u + 32u);  // bit 4, taken modulo 32
    EXPECT_EQ(f.ch.events(), 0x10u);
    // Bit 0 gives mask 0x1, which none of the three entries has, so the events do not change.
    call<player_action_trigger>(f.m.ctx, 0u);
    EXPECT_EQ(f.ch.events(), 0x10u);
}

// ---- action tests ----

TEST(action_tests, press_tests_share_buttons_by_claim) {
    actions_fixture f;
    const action_entry e = f.entry(player_action_table, 0);
    // A passing test returns the entry's mask, so an unusual value here shows that it is not just
    // a plain 1.
    e.set_mask(0x99);
    f.button(3).set_state(input_action_pressed);
    // A latch other than 0 means that another action has claimed the button, so the press is
    // refused and the claim left as it was.
    f.button(3).set_latch(7);
    EXPECT_EQ(call<action_test_press>(f.m.ctx, e.at, f.ch.at), 0u);
    EXPECT_EQ(f.button(3).latch(), 7u);
    f.button(3).set_latch(0);
    EXPECT_EQ(call<action_test_press>(f.m.ctx, e.at, f.ch.at), 0x99u);
    // Success leaves the test's own claim in the latch, which keeps other tests from using the
    // same press.
    EXPECT_EQ(f.button(3).latch(), 19u);
    // The ledge test claims on the press and gives it back when no ledge is found.
    f.button(3).set_latch(0);
    EXPECT_EQ(call<action_test_ledge>(f.m.ctx, e.at, f.ch.at), 0u);
    EXPECT_EQ(f.log.to(ledge_climb_test::address).size(), 1u);
    EXPECT_EQ(f.button(3).latch(), 0u);
}

TEST(action_tests, fixed_tests_table) {
    struct case_ {
        const char* name; u32 address; u32 button; u16 bstate; u32 grab; u32 state; bool zone; u32 want_latch; bool ok;
    };
    // Each row calls a test through its guest address. Passing tests that use a button leave a
    // claim that differs by test, such as 21 or 24. The first zone row passes with no button down
    // and so claims nothing, and a failing test must leave the latch at 0.
    const case_ cases[] = {
        {"grab hold", 0x80054d10, 0, 2, 1, 0, false, 21, true},
        {"grab hold busy", 0x80054d10, 0, 2, 1, 0x2000, false, 0, false},
        {"grab ahead none", 0x80054dac, 0, 2, 0, 0, false, 0, false},
        {"zone without press", 0x80054ec4, 3, 0, 0, 0, true, 0, true},
        {"zone in use", 0x80054ec4, 3, 1, 0, 0x1000000, false, 0, false},
        {"outside zone", 0x80054f70, 3, 1, 0, 0, false, 24, true},
        {"outside zone in zone", 0x80054f70, 3, 1, 0, 0, true, 0, false},
        {"hold state", 0x80055018, 0, 2, 0, 0x1000000, false, 22, true},
        {"hold state off", 0x80055018, 0, 2, 0, 0, false, 0, false},
    };
    for (case_ c : cases) {
        actions_fixture f;
        const action_entry e = f.entry(player_action_table, 0);
        e.set_mask(0x55);
        f.button(c.button).set_state(c.bstate);
        f.ch.set_grab_ahead(c.grab);
        f.ch.set_state(c.state);
        if (c.zone) f.o.set_flags_d(flags_d_bits::in_action_zone);
        // The tests are reached by address here, with the same two arguments as in the named
        // calls: the entry and the character.
        EXPECT_EQ(call_address(f.m.ctx, c.address, e.at, f.ch.at), c.ok ? 0x55u : 0u) << c.name;
        EXPECT_EQ(f.button(c.button).latch(), c.want_latch) << c.name;
    }
}

TEST(action_tests, use_point_immediate_sets_the_use_request) {
    actions_fixture f;
    constexpr u32 point = 0x80189000;
    const action_entry e = f.entry(player_action_table, 0);
    e.set_mask(0x8);
    f.button(0).set_state(input_action_pressed);
    // Without an interaction point the test fails and leaves the button free for other actions.
    EXPECT_EQ(call<action_test_use_point>(f.m.ctx, e.at, f.ch.at), 0u);  // no point
    EXPECT_EQ(f.button(0).latch(), 0u);
    current_interact_point.set(f.m.ctx, point);
    EXPECT_EQ(call<action_test_use_point>(f.m.ctx, e.at, f.ch.at), 0x8u);
    interact_point(f.m.ctx, point).set_flags(0x1000);
    // For a point with flag 0x1000 the test itself puts the request 0x200000 into the character's
    // state and returns 0, so the entry is not applied on top of it.
    EXPECT_EQ(call<action_test_use_point>(f.m.ctx, e.at, f.ch.at), 0u);
    EXPECT_EQ(f.ch.state(), 0x200000u);
    scope_state(f.m.ctx).set_mode(2);
    // The state is cleared first, so a request found afterwards could come only from the next
    // call, and in scope mode 2 none is made.
    f.ch.set_state(0);
    EXPECT_EQ(call<action_test_use_point>(f.m.ctx, e.at, f.ch.at), 0u);
    EXPECT_EQ(f.ch.state(), 0u);
}

// Term opcodes of the test table below: 1 held, 2 latest press, 6 speed, 8 state bit, 9 never.
void terms_table(guest_context& ctx) {
    const u32 codes[] = {0x800548ac, 0x80054990, 0x800549b0, 0x800549d0, 0x800549f0, 0x80054a10,
                         0x80054a6c, 0x80054a98, 0x80054ab4, 0, 0};
    // Nine slots get a term address and the last two get 0.
    for (u32 i = 0; i < 11; ++i) action_term_table.set(ctx, i, codes[i]);
}

TEST(action_tests, condition_programs) {
    struct case_ { const char* name; std::vector<u8> program; bool ok; u32 latch; };
    // A term is an opcode followed by its operands, and a 0 opcode ends the program. For the held
    // and press terms the operands are button, minimum and exclusive maximum: {2, 4, 10, 11, 0}
    // asks whether button 4 was pressed at least 10 and fewer than 11 frames ago. Opcode 7
    // compares the speed with a minimum and maximum, and 13, 14 and 15 join two terms as OR, AND
    // and XOR.
    const case_ cases[] = {
        {"held term on a free button not held: value 0", {1, 0, 0, 5, 0}, true, 0},
        {"held term 0 below min", {1, 0, 1, 5, 0}, false, 0},
        {"latest press 10 frames ago", {2, 4, 10, 11, 0}, true, 0},
        {"latest press, max 0 unbounded", {2, 4, 3, 0, 0}, true, 0},
        {"speed 50 in [40, 60)", {7, 40, 60, 0}, true, 0},
        {"speed with max 0 never", {7, 40, 0, 0}, false, 0},
        {"state bit 3", {8, 3, 0}, true, 0},
        {"never", {9, 0, 0}, false, 0},
        {"bad opcode", {30, 0, 0}, false, 0},
        {"AND with a false first ends early", {9, 0, 14, 1, 0, 0, 5, 0}, false, 0},
        {"OR with a true first ends early", {8, 3, 13, 1, 0, 0, 5, 0}, true, 0},
        {"XOR of two true terms", {8, 3, 15, 8, 3, 0}, false, 0},
        {"prefix 10 without a point", {10, 8, 3, 0}, true, 0},
    };
    for (const case_& c : cases) {
        actions_fixture f;
        terms_table(f.m.ctx);
        input_frame_counter.set(f.m.ctx, 100);
        // With the frame counter at 100, button 4 was pressed 10 frames ago and button 0 has been
        // down for 5.
        f.button(4).set_press_frames(3, 90);
        f.button(0).set_press_frames(3, 95);
        f.button(0).set_state(input_action_held);
        f.ch.set_desired_speed(50);
        // This is bit 3 alone, the one that the {8, 3} terms ask for.
        player_state_now.set(f.m.ctx, 0x8);
        std::vector<u8> prog = c.program;
        for (u32 i = 0; i < prog.size(); ++i) guest_write8(f.m.ctx, actions_fixture::program_at + i, prog[i]);
        const action_entry e = f.entry(player_action_table, 0);
        e.set_mask(0x77);
        e.set_parameter(actions_fixture::program_at);
        // The row's name decides this: names that begin with "held term" run with button 0
        // released, so renaming a row can change what it tests.
        if (std::string(c.name).rfind("held term", 0) == 0) f.button(0).set_state(0);
        EXPECT_EQ(call<action_test_program>(f.m.ctx, e.at, f.ch.at), c.ok ? 0x77u : 0u) << c.name;
        // The latch is checked on failing rows as well, since a program that fails may not keep a
        // button claimed.
        EXPECT_EQ(f.button(0).latch(), c.latch) << c.name;
    }
}

TEST(action_tests, held_term_claims_only_when_reached) {
    actions_fixture f;
    terms_table(f.m.ctx);
    input_frame_counter.set(f.m.ctx, 100);
    f.button(0).set_state(input_action_held);
    f.button(0).set_press_frames(3, 95);
    const std::vector<u8> prog = {1, 0, 3, 10, 0};  // held 5 frames, in [3, 10)
    for (u32 i = 0; i < prog.size(); ++i) guest_write8(f.m.ctx, actions_fixture::program_at + i, prog[i]);
    const action_entry e = f.entry(player_action_table, 0);
    e.set_mask(1);
    e.set_parameter(actions_fixture::program_at);
    EXPECT_EQ(call<action_test_program>(f.m.ctx, e.at, f.ch.at), 1u);
    // The program passed, so the held term's claim on button 0 stays in place.
    EXPECT_EQ(f.button(0).latch(), 16u);
    input_frame_counter.set(f.m.ctx, 120);  // 25 frames: false, the claim is given back
    EXPECT_EQ(call<action_test_program>(f.m.ctx, e.at, f.ch.at), 0u);
    EXPECT_EQ(f.button(0).latch(), 0u);
}

TEST(action_tests, timed_effect_refills_from_item_2) {
    struct case_ { s32 counter; s8 count; s32 want_counter; bool used; bool ok; };
    // A running counter is enough by itself. At 0 one of item 2 is used and the counter set to
    // 1000; without the item the test fails and nothing changes.
    for (case_ c : {case_{5, 0, 5, false, true}, case_{0, 1, 1000, true, true}, case_{0, 0, 0, false, false}}) {
        actions_fixture f;
        terms_table(f.m.ctx);
        // The program is the single term {8, 3}, which is true for the state word set below, so
        // the result depends on the counter and the item.
        guest_write8(f.m.ctx, actions_fixture::program_at, 8);
        guest_write8(f.m.ctx, actions_fixture::program_at + 1, 3);
        player_state_now.set(f.m.ctx, 0x8);
        weapon_inventory(f.m.ctx).set_armour(c.counter);
        weapon_inventory(f.m.ctx).set_count_of(2, c.count);
        const action_entry e = f.entry(player_action_table, 0);
        e.set_mask(0x11);
        e.set_parameter(actions_fixture::program_at);
        EXPECT_EQ(call<action_test_timed_effect>(f.m.ctx, e.at, f.ch.at), c.ok ? 0x11u : 0u) << c.counter;
        EXPECT_EQ(weapon_inventory(f.m.ctx).armour(), c.want_counter);
        EXPECT_EQ(f.log.to(item_use::address).size(), c.used ? 1u : 0u);
    }
}

TEST(action_tests, weapon_ready) {
    struct case_ { u16 bstate; u32 latch; s32 weapon; u16 choice; u32 state; bool ready; };
    // A weapon counts as ready when the button is down and unclaimed and either the current or the
    // pending weapon is a real one. In the fifth row the hands are empty but weapon 2 is pending,
    // which is enough. In the last row state 0x780 does not lift the refusal caused by latch 3.
    const case_ cases[] = {{2, 0, 1, 6, 0, true},        {2, 7, 1, 6, 0, false}, {0, 0, 1, 6, 0, false},
                           {2, 0, 6, 6, 0, false},       {2, 0, 6, 2, 0, true},  {2, 3, 1, 6, 0x780, false}};
    for (case_ c : cases) {
        actions_fixture f;
        f.button(5).set_state(c.bstate);
        f.button(5).set_latch(c.latch);
        weapon_inventory(f.m.ctx).set_current_weapon(c.weapon);
        weapon_inventory(f.m.ctx).set_pending_weapon(c.choice);
        f.ch.set_state(c.state);
        EXPECT_EQ(call<player_weapon_ready>(f.m.ctx, f.o.at), c.ready ? 1u : 0u) << c.weapon << " " << c.latch;
    }
}

// ---- the control frame ----

TEST(player_control_frame, overrides_blend_and_clear) {
    actions_fixture f;
    f.ch.set_desired_speed(100);
    f.ch.set_desired_heading(1000);
    // The weight is out of 4096, so 1024 gives the override a quarter and leaves three quarters to
    // the input.
    f.ch.set_override_weight(1024);
    f.ch.set_speed_override(20);
    f.ch.set_heading_override(3000);
    f.log.watch(player_move_input::address);  // keeps the seeded heading and speed
    f.frame();
    EXPECT_EQ(f.ch.desired_speed(), 80u);            // (100 * 3072 + 20 * 1024) >> 12
    EXPECT_EQ(f.ch.desired_heading(), 1500);         // (1000 * 3072 + 3000 * 1024) >> 12
    // Both overrides go back to -1 after one frame, so one that should last has to be set again
    // each frame.
    EXPECT_EQ(f.ch.speed_override(), -1);
    EXPECT_EQ(f.ch.heading_override(), -1);
    // The blended heading, not the seeded 1000, is what reaches the motion record.
    EXPECT_EQ(f.mr.aim_heading(), 1500);
    EXPECT_EQ(f.mr.commands() & motion_cmd::turn_to_heading, motion_cmd::turn_to_heading);
}

TEST(player_control_frame, first_walking_frame_turns_in_place_at_twice_the_rate) {
    actions_fixture f;
    f.ch.set_desired_heading(2000);
    f.ch.set_desired_speed(100);
    player_yaw.set(f.m.ctx, 0);
    // The stub plays the part of the movement step: it asks for forward motion and sets the count
    // to 1, which marks the first walking frame while the update is already under way.
    f.log.watch(player_free_move_step::address, 0, [&](guest_context& c) {
        motion_record(c, motion_fixture::motion_at).set_commands(motion_cmd::forward);
        character_record(c, motion_fixture::char_at).set_walking_frames(1);
    });
    // Plain subtraction is enough here because yaw 0 and heading 2000 need no wrapping.
    f.log.watch(angle_difference::address, 0, [](guest_context& c) { c.v0() = c.a0() - c.a1(); });
    call<player_control_update>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.mr.speed_scale(), 1);
    // The forward command set by the stub is taken back, so the player turns on the spot before
    // setting off.
    EXPECT_EQ(f.mr.commands() & motion_cmd::forward, 0u);
    EXPECT_EQ(f.mr.turn_rate(), 300);
    // The count goes back to 0 as well, undoing the 1 that the stub wrote.
    EXPECT_EQ(f.ch.walking_frames(), 0u);
}

TEST(player_control_frame, modes_by_state) {
    struct case_ { u32 state; u32 held; u32 want; };
    // The grabbing state appears twice because the held object decides the outcome: with one the
    // push and pull input runs, and without one the grab is set anew.
    const case_ cases[] = {{0, 0, player_free_move_step::address},
                           {character_state::climbing, 0, player_climb_input::address},
                           {character_state::grabbing, 5, player_push_pull_input::address},
                           {character_state::grabbing, 0, player_grab_set::address},
                           {character_state::scope, 0, scope_view_update::address}};
    for (case_ c : cases) {
        actions_fixture f;
        // The fixture already records the free move and scope steps; these are the other steps
        // that the rows can reach.
        f.log.watch_all({player_climb_input::address, player_push_pull_input::address, player_grab_set::address,
                         angles_toward_point::address});
        f.ch.set_state(c.state);
        f.ch.set_held_object(c.held);
        f.frame();
        EXPECT_EQ(f.log.to(c.want).size(), 1u) << c.state;
    }
}

TEST(player_control_frame, display_turn_ends_on_its_last_frame) {
    actions_fixture f;
    f.ch.set_display_turn(400);
    f.ch.set_display_turn_frames(2);
    f.ch.set_display_yaw(1000 << 16);
    // Yaw is kept with 16 fractional bits, so each of the two frames takes 200 units off the
    // display yaw.
    f.log.watch(ease_curve_step::address, 200u << 16);
    f.frame();
    // 1000 - 200 = 800, and the turn is still in progress.
    EXPECT_EQ(f.mr.alternate_yaw(), 800);
    EXPECT_NE(f.ch.display_turn(), 0);
    f.frame();
    EXPECT_EQ(f.mr.alternate_yaw(), 600);
    EXPECT_EQ(f.ch.display_turn(), 0);
    // On the last frame the displayed yaw, 800 - 200 = 600, also becomes the real yaw, so the two
    // agree once the turn has ended.
    EXPECT_EQ(f.mr.yaw(), 600);
    EXPECT_EQ(f.mr.commands() & 0x40004, 0x40004u);
}

}  // namespace
