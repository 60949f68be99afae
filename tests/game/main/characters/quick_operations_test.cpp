/*
 * Checks the short routines that act on the current object or answer a yes-or-no question about
 * the player. The operations pass their work on to the character controller, so they are tested by
 * the log of calls and its order. The queries read flags from the character, its private block,
 * the weapon inventory or the current interaction point, and are tested by setting those fields
 * and comparing the answer with 0 or 1.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/aim_targets.h"
#include "game/records/interact_point.h"
#include "game/records/player_private_fields.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// The object is set as both current object and player, because the routines take no object
// argument and find it through these globals. The controller routines are answered by the log, so
// an operation leaves a list of calls and not a changed state.
struct quick_fixture : motion_fixture {
    static constexpr u32 private_at = 0x80184000, point_at = 0x80185000;
    player_private p{m.ctx, private_at};
    aim_targets aim = player_private(m.ctx, private_at).weapon_state();
    quick_fixture() {
        o.set_private_block(private_at);
        current_object.set(m.ctx, obj_at);
        player_object.set(m.ctx, obj_at);
        log.watch_all({character_hold::address, character_request_action::address, character_state_bit_set::address,
                       character_state_bit_clear::address, character_mode_bit_clear::address});
    }
};

TEST(quick_operations, operations_call_the_controller_in_order) {
    struct want { u32 address, a0, a1 = 0; };
    // The lambdas capture nothing, which lets them be stored as plain function pointers.
    struct row { const char* name; void (*run)(guest_context&); std::vector<want> calls; };
    constexpr u32 o = motion_fixture::obj_at;
    const row rows[] = {
        {"freeze on", [](guest_context& c) { call<character_freeze_set>(c, 1u); },
         {{character_hold::address, o, 1}, {character_state_bit_set::address, 29}}},
        {"freeze 2 releases", [](guest_context& c) { call<character_freeze_set>(c, 2u); },
         {{character_hold::address, o, 0}, {character_state_bit_clear::address, 29}}},
        {"request", [](guest_context& c) { call<current_request_action>(c, 0x1234u); },
         {{character_request_action::address, o, 0x1234}}},
        {"hold", [](guest_context& c) { call<current_hold>(c, 1u); }, {{character_hold::address, o, 1}}},
        {"use end", [](guest_context& c) { call<character_use_end>(c); },
         {{character_state_bit_clear::address, 24}, {character_state_bit_clear::address, 21}}},
        {"release", [](guest_context& c) { call<character_release>(c); },
         {{character_hold::address, o, 0}, {character_mode_bit_clear::address, 2}}},
    };
    for (const row& r : rows) {
        quick_fixture f;
        r.run(f.m.ctx);
        // The sizes must match before the loop, since it reads both lists with one index.
        ASSERT_EQ(f.log.calls.size(), r.calls.size()) << r.name;
        for (u32 i = 0; i < r.calls.size(); ++i) {
            EXPECT_EQ(f.log.calls[i].address, r.calls[i].address) << r.name;
            EXPECT_EQ(f.log.calls[i].a0, r.calls[i].a0) << r.name;
            const u32 a = r.calls[i].address;
            // The second argument is compared only for the two routines that take one; for the bit
            // routines its register has no meaning.
            if (a == character_hold::address || a == character_request_action::address) {
                EXPECT_EQ(f.log.calls[i].a1, r.calls[i].a1) << r.name;
            }
        }
    }
}

TEST(quick_operations, the_position_mark_keeps_the_low_halves) {
    quick_fixture f;
    // Positions are 32-bit but the mark has 16 bits for each axis: 0x12345 loses its upper half
    // and becomes 0x2345, while -2 and 0x7fff fit and come back unchanged.
    f.place(0x12345, -2, 0x7fff);
    // A leftover value in the result register shows that the routine itself returns 0.
    f.m.ctx.v0() = 9;
    call<character_position_mark>(f.m.ctx);
    EXPECT_EQ(f.m.ctx.v0(), 0u);
    EXPECT_EQ(f.p.position_mark(0), 0x2345);
    EXPECT_EQ(f.p.position_mark(1), -2);
    EXPECT_EQ(f.p.position_mark(2), 0x7fff);
}

TEST(quick_operations, weapon_and_player_queries_answer_zero_or_one) {
    quick_fixture f;
    auto q = [&](auto fn) { return fn(f.m.ctx); };
    auto ready = [](guest_context& c) { return call<weapon_ready_query>(c); };
    auto crouch = [](guest_context& c) { return call<player_crouching_query>(c); };
    auto stopping = [](guest_context& c) { return call<player_stopping_query>(c); };
    auto moving = [](guest_context& c) { return call<weapon_ready_moving_query>(c); };
    EXPECT_EQ(q(ready), 0u);
    // The answer must be 1 and not the stored word with its top bit set.
    f.aim.set_aiming(0x80000000u);
    EXPECT_EQ(q(ready), 1u);
    // Aiming is not enough for this query; it also needs the moving flag, which is set next.
    EXPECT_EQ(q(moving), 0u);
    f.o.set_flags_d(flags_d_bits::moving);
    EXPECT_EQ(q(moving), 1u);

    // The two weapon numbers differ, so a query that read the wrong field would answer the other
    // way round.
    weapon_inventory(f.m.ctx).set_pending_weapon(6);
    weapon_inventory(f.m.ctx).set_current_weapon(2);
    EXPECT_EQ(call<weapon_choice_is>(f.m.ctx, 6u), 1u);
    EXPECT_EQ(call<weapon_choice_is>(f.m.ctx, 2u), 0u);
    EXPECT_EQ(call<weapon_current_is>(f.m.ctx, 2u), 1u);
    EXPECT_EQ(call<weapon_current_is>(f.m.ctx, 6u), 0u);

    EXPECT_EQ(q(crouch), 0u);
    f.ch.set_events(0x40000000);  // a crouch starting this frame
    EXPECT_EQ(q(crouch), 1u);
    // Events are cleared first so that the lasting state bit has to give the answer alone.
    f.ch.set_events(0);
    f.ch.set_state(0x40000000);   // a lasting crouch
    EXPECT_EQ(q(crouch), 1u);
    EXPECT_EQ(q(stopping), 0u);
    f.ch.set_events(0x40000);
    EXPECT_EQ(q(stopping), 1u);
}

TEST(quick_operations, aim_is_free_only_without_a_locked_target) {
    struct row { u32 target_flag; u16 countdown; u32 locked; u32 free; };
    // Either the target flag or a running countdown makes the aim free, but a locked target
    // overrules both; the fourth row has all three set and still gives 0.
    const row rows[] = {
        {0, 0, 0, 0}, {1, 0, 0, 1}, {0, 3, 0, 1}, {1, 3, 0x80190000, 0}, {0, 0, 0x80190000, 0},
    };
    for (const row& r : rows) {
        quick_fixture f;
        f.aim.set_target_locked(r.target_flag);
        f.ch.set_action_countdown(r.countdown);
        f.aim.set_locked_target(r.locked);
        EXPECT_EQ(call<aim_free_query>(f.m.ctx), r.free) << r.target_flag << " " << r.countdown << " " << r.locked;
    }
}

TEST(quick_operations, the_point_flag_needs_a_point_the_event_and_the_flag) {
    quick_fixture f;
    const interact_point p(f.m.ctx, quick_fixture::point_at);
    // The flag and the event are in place from the start, so the first 0 comes from the missing
    // point alone. Later steps take away one condition at a time, and 0x1000 shows that the
    // point's other flags do not count.
    p.set_flags(1);
    f.ch.set_events(0x20000);
    EXPECT_EQ(call<interaction_point_flag_query>(f.m.ctx), 0u);  // no current point
    current_interact_point.set(f.m.ctx, p.at);
    EXPECT_EQ(call<interaction_point_flag_query>(f.m.ctx), 1u);
    p.set_flags(0x1000);
    EXPECT_EQ(call<interaction_point_flag_query>(f.m.ctx), 0u);
    p.set_flags(1);
    f.ch.set_events(0);
    EXPECT_EQ(call<interaction_point_flag_query>(f.m.ctx), 0u);
}

}  // namespace
