// One road through level 1: an event script wakes a scripted character, whose
// entry task walks it in and hands over to its behaviour task, which attacks
// the player. The level's update, animations and movers are stood in for by
// the frame stand-in.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/overlays/level1/level1.h"
#include "tests/game/overlays/scripted_character/scripted_character_fixture.h"

using namespace scripted_character_test;

TEST(level1_character_road, a_woken_character_walks_in_and_attacks_the_player) {
    constexpr s32 character_id = 12938;  // woken by the pair script
    character_machine h;
    h.entity().set_id(character_id);
    game_random_seed.set(h.ctx, 7);
    stub_at<event_condition_test>(1);
    stub_at<event_object_test>(1);
    std::vector<std::pair<s32, u32>> sent;
    stub_at<object_send_message>([&](guest_context& c) {
        sent.push_back({(s32)c.a0(), c.a1()});
        c.v0() = (s32)c.a0() == character_id
                     ? call<scripted_character_message_tovak1>(c, h.entity(), object_at, (s32)c.a1(), c.a2())
                     : 1u;
    });
    bool handed_over = false;
    stub_at<task_exit>([&](guest_context& c) {
        EXPECT_EQ(c.a0(), at(0x844c));
        handed_over = true;
        call<scripted_character_task_tovak1>(c, c.a1());
    });
    // Per frame: the update turns the player reference into the target and
    // aborts an idle armed for it, animations and movers set their marks,
    // and the attack ends the road.
    u32 attack_flags = 0, engaged_in_attack = 0;
    s16 attack_anim = 0;
    h.each_frame = [&](int f) {
        ASSERT_LT(f, 500);
        if (h.actor().target_ref() == 0x7fffffff) {
            h.actor().set_target(player_at);
            if (h.block().flags() & 0x40) h.block().set_flags(h.block().flags() | 0x8);
        }
        h.flags_e_set(0x200000);
        if (h.block().flags() & 0x380) {
            attack_flags = h.block().flags() & 0x380;
            attack_anim = h.actor().primary_request();
            engaged_in_attack = h.engaged();
            h.flags_e_set(0x80000 | 0x40000);
        }
    };

    const level_event_slot slot(h.ctx, 0x80150000);
    slot.set_state(0);
    call<script_pair_wake>(h.ctx, slot);
    EXPECT_EQ(slot.state(), 2);
    EXPECT_EQ(h.object().flags_e() & 0x4000000, 0x4000000u);  // woken by message 1
    EXPECT_EQ(h.frames, 0);

    h.ctx.a0() = actor_at;
    character_entry_alert::entry(h.ctx);
    EXPECT_TRUE(handed_over);
    ASSERT_EQ(h.rec.to(object_track_start::address).size(), 1u);
    EXPECT_EQ(h.rec.to(object_track_start::address)[0].a1, at(0x2691c));
    EXPECT_EQ(h.object().flags_a() & 0x10, 0x10u);
    EXPECT_NE(attack_flags, 0u);
    EXPECT_EQ(attack_anim, attack_flags == 0x80 ? 13 : 14);
    EXPECT_EQ(engaged_in_attack, (u32)character_id);
    const auto movers = h.movers();
    ASSERT_GE(movers.size(), 2u);  // the attack's mover, then off at the end
    const u32 attack_mover = movers[movers.size() - 2];
    EXPECT_TRUE(attack_mover == at(0x2b764) || attack_mover == at(0x2b748)) << std::hex << attack_mover;
    EXPECT_EQ(h.actor().primary_request(), 10);  // the attack's end killed it: animation 10
    EXPECT_EQ(h.engaged(), 0u);
    EXPECT_EQ(sent.front(), (std::pair<s32, u32>{character_id, 1}));
}
