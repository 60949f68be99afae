// The push cart: creation on a body and skeleton, wheel roll, rolling sound,
// the line it is pushed along and its messages.
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/item_definition.h"
#include "game/records/pickup_entry.h"
#include "game/records/push_cart_block.h"
#include "tests/support/general_turn.h"
#include "tests/game/overlays/level_3a/level_3a_object_fixture.h"

using namespace level_3a_test;

namespace {

constexpr u32 archive_data = 0x80177000;
using five = std::array<u32, 5>;
five all_five(guest_context& c) { return {c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)}; }

struct cart_machine : object_machine {
    push_cart_block p{ctx, object_at + game_object::record_size};
    std::vector<five> plays, spawns;
    cart_machine() {
        stub_at<archive_entry_address>([](guest_context& c) { c.v0() = c.a0() == 380 ? archive_data : 0; });
        guest_write32(ctx, archive_data + 12, 0xabc0);
        stub_at<sound_play>([this](guest_context& c) {
            plays.push_back(all_five(c));
            c.v0() = 9;
        });
        // Replaces the plain recorder of the base class, so these calls land in `spawns` with all
        // five arguments and no longer in `calls`.
        stub_at<face_effect_spawn>([this](guest_context& c) { spawns.push_back(all_five(c)); });
    }
    // The cart moved by d this frame (motion position against its whole position).
    void moved(s32 dx, s32 dy, s32 dz) {
        const s32 d[3] = {dx, dy, dz};
        for (u32 i = 0; i < 3; ++i) {
            // The fixed position carries 12 fraction bits, so d = 1 is 4096, and the 100 cancels
            // against the whole position.
            motion.set_whole_position(i, 100);
            motion.set_fixed_position(i, (100 + d[i]) * 4096);
        }
    }
};

}  // namespace

TEST(push_cart, create_sets_up_body_skeleton_point_and_prompt) {
    for (bool activated : {false, true}) {
        cart_machine m;
        // These old flags must go: the expected 0x140 has none of 0x3. Bone flags are treated
        // differently: bone 2 goes from 1 to 9 and so keeps its bit.
        m.prim(0).set_flags(0x3);
        for (u32 i = 0; i < 9; ++i) {
            // Different numbers in all nine elements and in the two wheels, so a swapped index or
            // wheel shows in the rest matrices. The block keeps those as unsigned halfwords, hence
            // the casts back to s16.
            m.bone(2).local().set_m(i, (s16)(10 + i));
            m.bone(4).local().set_m(i, (s16)(-20 - (s32)i));
        }
        m.bone(2).set_flags(1);
        item_definitions(m.ctx, 47).set_pickup(5);
        // A pickup whose own name text is 0 gets its prompt from pickup_name_texts, here 77. The
        // second machine below has a nonzero text, 12, and that is used as it is.
        pickup_table(m.ctx, 5).set_name_text(0);
        pickup_name_texts.set(m.ctx, 5, 77);
        m.o.set_flags_a(activated ? 0x10 : 0);
        m.p.set_roll(55);
        call<push_cart_create>(m.ctx);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(m.prim(i).flags(), 0x140);
            EXPECT_EQ(m.prim(i).surface_flags(), 0xc000c000u);
        }
        EXPECT_EQ(m.body.summary() & 0x8000, 0x8000);
        EXPECT_EQ(m.colour.flags() & 0x80, 0x80u);
        EXPECT_EQ(m.skeleton.flags() & 4, 4u);
        EXPECT_EQ(m.to({model_resource_apply::address}),
                  (calls_t{{model_resource_apply::address, skeleton_at, 0xabc0, 0, 0}}));
        EXPECT_EQ(m.p.wheel_a(), m.bone(2).at);
        EXPECT_EQ(m.p.wheel_b(), m.bone(4).at);
        for (u32 i = 0; i < 9; ++i) {
            EXPECT_EQ((s16)m.p.rest_a(i), (s16)(10 + i));
            EXPECT_EQ((s16)m.p.rest_b(i), (s16)(-20 - (s32)i));
        }
        EXPECT_EQ(m.bone(2).flags(), 9u);
        EXPECT_EQ(m.bone(4).flags(), 8u);
        EXPECT_EQ(m.p.roll(), 0);
        EXPECT_EQ(m.p.sound(), -1);
        EXPECT_EQ(m.to({attachment_create::address}),
                  (calls_t{{attachment_create::address, m.p.at + 92, object_at + 20, at(0xdfc0), 0}}));
        EXPECT_EQ(m.to({interact_point_register::address}),
                  (calls_t{{interact_point_register::address, m.p.at + 100, 10, m.bone(0).at + 48, 0}}));
        EXPECT_EQ(m.spawns, (std::vector<five>{{m.p.at + 100, vertices_at + 7664, vertices_at + 7656,
                                                 vertices_at + 7640, vertices_at + 7648}}));
        EXPECT_EQ(m.p.point().prompt(), 77);
        EXPECT_EQ(m.p.point().item(), 47);
        // A cart already activated, by bit 0x10, starts with its point flagged 0x800, the same bit
        // that push_cart_update adds on first use.
        EXPECT_EQ(m.p.point().flags() & 0x800, activated ? 0x800u : 0u);
    }
    cart_machine m;
    item_definitions(m.ctx, 47).set_pickup(6);
    pickup_table(m.ctx, 6).set_name_text(12);
    call<push_cart_create>(m.ctx);
    EXPECT_EQ(m.p.point().prompt(), 12);
}

// The frame's movement is projected on the cart's local z, the third column of its rotation, and
// 1320 units make one turn of 4096. So -330 gives -1024, and a single unit, 4096 / 1320 = 3.1,
// gives 3 forwards and -3 backwards, cut towards zero.
TEST(push_cart, wheels_roll_with_the_distance_along_local_z) {
    struct roll_case {
        const char* name;
        std::array<s16, 9> rotation;
        s32 d[3];
        s16 roll;
    };
    const std::array<s16, 9> identity = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    const roll_case cases[] = {
        {"sideways", identity, {300, 0, 0}, 0},
        {"vertical", identity, {0, 200, 0}, 0},
        {"one turn along z", identity, {0, 0, 1320}, 4096},
        {"a quarter back", identity, {0, 0, -330}, -1024},
        {"truncated forwards", identity, {0, 0, 1}, 3},
        {"truncated backwards", identity, {0, 0, -1}, -3},
        {"turned: world x is local z", quarter_turn_y, {1320, 0, 0}, 4096},
        {"turned: world z is sideways", quarter_turn_y, {0, 0, 1320}, 0},
    };
    for (const roll_case& c : cases) {
        cart_machine m;
        m.p.set_wheel_a(m.bone(2).at);
        m.p.set_wheel_b(m.bone(4).at);
        m.rotation(c.rotation);
        m.moved(c.d[0], c.d[1], c.d[2]);
        call<push_cart_update>(m.ctx);
        EXPECT_EQ(m.p.roll(), c.roll) << c.name;
    }
}

TEST(push_cart, wheel_rotation_is_the_rest_rotation_times_the_roll) {
    cart_machine m;
    m.p.set_wheel_a(m.bone(2).at);
    m.p.set_wheel_b(m.bone(4).at);
    // Not symmetric, so the order of the product shows: rest times roll has 4096 at element 2,
    // where roll times rest would have -4096 at element 1.
    const s16 rest[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};  // a quarter turn about z
    for (u32 i = 0; i < 9; ++i) {
        m.p.set_rest_a(i, (u16)rest[i]);
        m.p.set_rest_b(i, (u16)(i % 4 == 0 ? 4096 : 0));
    }
    m.p.set_roll(0);
    // 330 of the 1320 units of a turn give a roll of 1024, one of the three angles for which
    // object_machine filled the sine table.
    m.moved(0, 0, 330);  // a quarter turn
    call<push_cart_update>(m.ctx);
    ASSERT_EQ(m.p.roll(), 1024);
    const s16 a[9] = {0, 0, 4096, 4096, 0, 0, 0, 4096, 0};
    // With the identity as rest rotation, b is the bare roll about local x.
    const s16 b[9] = {4096, 0, 0, 0, 0, -4096, 0, 4096, 0};
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_EQ(m.bone(2).local().m(i), a[i]) << i;
        EXPECT_EQ(m.bone(4).local().m(i), b[i]) << i;
    }
}

TEST(push_cart, rolling_sound_pitch_quiet_and_stop) {
    struct sound_case {
        const char* name;
        u32 pushing, quiet;
        s32 handle;
        s32 d;          // object position minus whole position, on each axis
        u32 root;       // what fixed_sqrt answers
        s32 handle_after, pitch_after;
        calls_t calls;  // pitch, parameter, stop and idle-sound calls
    };
    constexpr u32 pitch = sound_pitch_set::address, param = sound_param_set::address, stop = sound_stop::address,
                  idle = variant_profile_apply::address;
    // The pitch is 7680 plus 8 for each unit of speed, with the speed capped at 128: 100 gives
    // 8480, while 128 and 300 both give 8704. Pitch is set only for a sound already playing, so
    // the update that starts one leaves 4321 in place. Quiet swaps the pitch call for a parameter
    // call and also keeps a sound from starting.
    const sound_case cases[] = {
        {"at rest", 1, 0, 5, 0, 0, 5, 7680, {{pitch, 5, 1, 7680, 0}}},
        {"100 a frame", 1, 0, 5, 60, 100, 5, 8480, {{pitch, 5, 1, 8480, 0}}},
        {"saturates from 128", 1, 0, 5, 90, 128, 5, 8704, {{pitch, 5, 1, 8704, 0}}},
        {"above 128", 1, 0, 5, 90, 300, 5, 8704, {{pitch, 5, 1, 8704, 0}}},
        {"quiet keeps the pitch", 1, 1, 5, 60, 100, 5, 4321, {{param, 5, 1, 25, 0}}},
        {"starts the sound", 1, 0, -1, 0, 0, 9, 4321, {}},
        {"quiet starts none", 1, 1, -1, 0, 0, -1, 4321, {}},
        {"pushing ended", 0, 0, 5, 0, 0, -1, 4321, {{idle, 30, 31, 32, 0}, {stop, 5, 1, 0, 0}}},
        {"idle without a sound", 0, 1, -1, 0, 0, -1, 4321, {{idle, 30, 31, 32, 0}}},
    };
    for (const sound_case& c : cases) {
        cart_machine m;
        // A value no case expects, so a missing call cannot pass for the 0 of the cart at rest.
        u32 asked = 0xffffffff;
        stub_at<fixed_sqrt>([&](guest_context& g) {
            asked = g.a0();
            g.v0() = c.root;
        });
        m.p.set_pushing(c.pushing), m.p.set_quiet(c.quiet), m.p.set_sound(c.handle), m.p.set_pitch(4321);
        for (u32 i = 0; i < 3; ++i) {
            m.motion.set_whole_position(i, 1000);
            m.motion.set_fixed_position(i, 1000 * 4096);
            // Speed comes from the object's position against the whole position, while the wheels
            // use the motion's fixed position; that one is kept equal to the whole position here
            // so that nothing rolls.
            m.o.set_position(i, 1000 + c.d);
        }
        call<push_cart_update>(m.ctx);
        EXPECT_EQ(m.to({pitch, param, stop, idle}), c.calls) << c.name;
        EXPECT_EQ(m.p.sound(), c.handle_after) << c.name;
        EXPECT_EQ(m.p.pitch(), c.pitch_after) << c.name;
        if (!c.calls.empty() && c.calls[0].address == pitch) { EXPECT_EQ(asked, (u32)(3 * c.d * c.d)) << c.name; }
        if (c.handle == -1 && c.handle_after == 9) {
            EXPECT_EQ(m.plays, (std::vector<five>{{at(0xca8c), 0, 0, m.p.at + 76, 0}})) << c.name;
        }
        EXPECT_EQ(m.to({variant_point_poll::address}), (calls_t{{variant_point_poll::address, m.p.at + 92, 0, 0, 0}}))
            << c.name;
    }
}

TEST(push_cart, speed_squares_wrap_in_32_bits) {
    cart_machine m;
    u32 asked = 0;
    stub_at<fixed_sqrt>([&](guest_context& g) { asked = g.a0(); });
    m.p.set_pushing(1), m.p.set_sound(5);
    for (u32 i = 0; i < 3; ++i) m.o.set_position(i, 30000);
    call<push_cart_update>(m.ctx);
    // 3 * 30000 * 30000 = 2700000000 is above the signed maximum of 2147483647 but fits 32 bits
    // unsigned, so the sum has to reach fixed_sqrt with its bit pattern intact.
    EXPECT_EQ(asked, 2700000000u);
}

TEST(push_cart, first_use_completes_the_objective) {
    {
    cart_machine m;
    // Bit 4 of the point stands for a use. The update passes it on to the object, the entity, the
    // level state and the item, and adds its own bits to those already there: the entity's 0x1
    // becomes 0x11 and the point's 0x4 becomes 0x804.
    m.p.point().set_flags(0x4);
    m.e.set_flags(0x1);
    call<push_cart_update>(m.ctx);
    EXPECT_EQ(m.o.flags_a() & 0x10, 0x10u);
    EXPECT_EQ(m.e.flags(), 0x11u);
    EXPECT_EQ(m.p.point().flags(), 0x804u);
    EXPECT_EQ(level_state_table(m.ctx, 126), 1);
    EXPECT_EQ(m.to({take}), (calls_t{{take, 162, 0, 0, 0}}));
    }
    cart_machine unused;
    call<push_cart_update>(unused.ctx);
    EXPECT_EQ(level_state_table(unused.ctx, 126), 0);
    EXPECT_EQ(unused.to({take}), calls_t{});
}

TEST(push_cart, release_ends_attachment_point_and_sound) {
    for (s32 handle : {-1, 5}) {
        cart_machine m;
        m.p.set_sound(handle);
        call<push_cart_release>(m.ctx);
        // A handle of -1 means no sound is held, so nothing is stopped; otherwise the stop comes
        // last, after the attachment and the point. The handle ends as -1 either way.
        calls_t expected = {{variant_point_close::address, m.p.at + 92, 0, 0, 0},
                            {interact_point_unregister::address, m.p.at + 100, 0, 0, 0}};
        if (handle != -1) expected.push_back({sound_stop::address, 5, 1, 0, 0});
        EXPECT_EQ(m.to({variant_point_close::address, interact_point_unregister::address, sound_stop::address}),
                  expected);
        EXPECT_EQ(m.p.sound(), -1);
    }
}

TEST(push_cart, pushed_moves_are_projected_onto_the_line_through_home) {
    struct line_case {
        const char* name;
        std::array<s16, 9> rotation;
        u32 events;
        bool pushing_this;
        s32 expected[3];  // 0, 0, 0: not moved
    };
    const std::array<s16, 9> identity = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    // Home is (100, 50, 200) and the cart stands at (130, 80, 260). Only the part of the offset
    // along local z is kept, so with no turn the 30 in x and in y disappear, and a quarter turn
    // keeps just the 30 in x. In the three-axis case -17.8 comes out as -18, where truncation
    // towards zero would leave y at 33.
    const line_case cases[] = {
        {"along z, drift removed", identity, 0x80000, true, {100, 50, 260}},
        {"turned: along x", quarter_turn_y, 0x100000, true, {130, 50, 200}},
        // Turned about all three axes, third column (1924, -1401, 3333): the
        // offset (30, 30, 60) is 52 along it, so home + (24, -18, 42).
        {"turned about three axes", turned_degrees(30, 20, 25), 0x80000, true, {124, 32, 242}},
        {"not a push event", identity, 0x40000, true, {0, 0, 0}},
        {"pushing another object", identity, 0x80000, false, {0, 0, 0}},
    };
    for (const line_case& c : cases) {
        cart_machine m;
        std::vector<std::array<s32, 3>> moves;
        stub_at<object_set_position>([&](guest_context& g) {
            EXPECT_EQ(g.a0(), object_at);
            EXPECT_EQ(g.a2(), 0u);
            moves.push_back({(s32)guest_read32(g, g.a1()), (s32)guest_read32(g, g.a1() + 4),
                             (s32)guest_read32(g, g.a1() + 8)});
        });
        m.rotation(c.rotation);
        m.e.set_home(0, 100), m.e.set_home(1, 50), m.e.set_home(2, 200);
        m.o.set_position(0, 130), m.o.set_position(1, 80), m.o.set_position(2, 260);
        // A move needs both event bit 0x80000 or 0x100000 and this very cart as the held object;
        // the last two cases break one condition each.
        m.character.set_events(c.events);
        m.character.set_held_object(c.pushing_this ? object_at : 0x80179000);
        call<push_cart_constrain>(m.ctx);
        // Overlap is resolved once in each case, also when the cart is not being pushed.
        EXPECT_EQ(m.to({object_resolve_overlap::address}).size(), 1u) << c.name;
        if (c.expected[0] == 0) {
            EXPECT_TRUE(moves.empty()) << c.name;
        } else {
            EXPECT_EQ(moves, (std::vector<std::array<s32, 3>>{{c.expected[0], c.expected[1], c.expected[2]}})) << c.name;
        }
    }
}

TEST(push_cart, messages_with_and_without_an_object) {
    struct message_case {
        u32 message;
        bool object;
        u32 answer;
        u32 flags_e, pushing, quiet;
    };
    // Message 0 reads bit 0x10 from the entity, so it answers without an object as well. Message 1
    // marks the object, 2 and 3 set pushing to 1 and 0, and 4 sets quiet. Messages 1, 2 and 4
    // still answer 1 when there is no object to change; 5 and 0xffffffff answer 0.
    const message_case cases[] = {
        {0, true, 0x10, 0, 7, 7},       {0, false, 0x10, 0, 7, 7}, {1, true, 1, 0x4000000, 7, 7},
        {1, false, 1, 0, 7, 7},         {2, true, 1, 0, 1, 7},     {2, false, 1, 0, 7, 7},
        {3, true, 1, 0, 0, 7},          {4, true, 1, 0, 7, 1},     {4, false, 1, 0, 7, 7},
        {5, true, 0, 0, 7, 7},          {0xffffffff, true, 0, 0, 7, 7},
    };
    for (const message_case& c : cases) {
        cart_machine m;
        m.e.set_flags(0x11);
        // 7 is a value none of these messages stores, so a field still at 7 was not touched.
        m.p.set_pushing(7), m.p.set_quiet(7);
        EXPECT_EQ(call<push_cart_message>(m.ctx, entity_at, c.object ? object_at : 0u, c.message), c.answer) << c.message;
        EXPECT_EQ(m.o.flags_e(), c.flags_e) << c.message;
        EXPECT_EQ(m.p.pushing(), c.pushing) << c.message;
        EXPECT_EQ(m.p.quiet(), c.quiet) << c.message;
    }
}
