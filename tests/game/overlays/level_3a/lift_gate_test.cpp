// The lift gate (states, height, the player blocking it, messages) and the
// switchable fixture (on, off, re-created, messages).
#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/records/draw_list.h"
#include "game/records/lift_gate_block.h"
#include "game/records/model_data.h"
#include "tests/game/overlays/level_3a/level_3a_object_fixture.h"

using namespace level_3a_test;

namespace {

constexpr u32 archive_data = 0x80177000, shape_at = 0x80178000, test_record_at = 0x80178100;
constexpr u32 test_routine = 0x80178200;  // a stand-in for the shape kind's test
constexpr u32 play = sound_play::address, stop = sound_stop::address;
using seven = std::array<u32, 7>;

struct gate_machine : object_machine {
    lift_gate_block p{ctx, object_at + game_object::record_size};
    u32 hit = 0;
    std::vector<seven> tests;
    gate_machine(u32 prims = 3) : object_machine(prims) {
        stub_at<archive_entry_address>([](guest_context& c) { c.v0() = c.a0() == 386 ? archive_data : 0; });
        guest_write32(ctx, archive_data + 12, 0xdef0);
        stub_at<sound_play>([this](guest_context& c) {
            record(play, c);
            c.v0() = 9;
        });
        // Primitive 0's shape of kind 1, whose class record names the test routine.
        prim(0).set_face(shape_at);
        prim(0).set_transform(0x80178300);
        model_face(ctx, shape_at).set_face_class(1);
        draw_class_table.set(ctx, 1, test_record_at);
        draw_class(ctx, test_record_at).set_segment_test(test_routine);
        stub_at(test_routine, [this](guest_context& c) {
            // The first four arguments come in registers and the rest on the guest stack from sp +
            // 16, as the MIPS calling convention lays them out.
            tests.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20),
                             guest_read32(c, c.sp() + 24)});
            c.v0() = hit;
        });
        p.set_rest_y(-300);
    }
};

}  // namespace

TEST(lift_gate, create_down_or_up) {
    for (bool activated : {false, true}) {
        gate_machine m;
        m.e.set_home(1, -300);
        m.o.set_flags_a(activated ? 0x10 : 0);
        // Stale values that creation must replace: the handle by -1 and the rest height by the
        // home height of -300.
        m.p.set_sound(4);
        m.p.set_rest_y(0);
        guest_write16(m.ctx, colour_at + 66, 0x1234);
        call<lift_gate_create>(m.ctx);
        EXPECT_EQ(m.prim(2).surface_flags(), 0x14400u);
        EXPECT_EQ(m.p.rest_y(), -300);
        EXPECT_EQ(m.to({model_resource_apply::address}),
                  (calls_t{{model_resource_apply::address, skeleton_at, 0xdef0, 0, 0}}));
        EXPECT_EQ(m.colour.flags() & 0x80, 0x80u);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.colour.intensity(i), 3584);
        EXPECT_EQ(guest_read16(m.ctx, colour_at + 66), 0x1234);  // the halfword after them stays
        EXPECT_EQ(m.p.sound(), -1);
        EXPECT_EQ(m.p.timer(), activated ? 60 : 0);
        EXPECT_EQ(m.p.state(), activated ? 2 : 0);
        call<lift_gate_update>(m.ctx);
        // A gate activated earlier starts at the top at once, 680 above its rest height (y falls
        // as it rises: -300 - 680 = -980), and without a sound.
        EXPECT_EQ(m.o.position_y(), activated ? -980 : -300);
        EXPECT_EQ(m.to({play, stop}), calls_t{});
    }
}

TEST(lift_gate, create_without_primitive_2_writes_none) {
    gate_machine m(2);
    // With two primitives, index 2 is still readable memory but lies outside the body, so this
    // marker must survive.
    m.prim(2).set_surface_flags(0x77);
    call<lift_gate_create>(m.ctx);
    EXPECT_EQ(m.prim(2).surface_flags(), 0x77u);
}

// Each case runs one update from a preset state: 0 down, 1 rising, 2 up, 3 lowering. The timer is
// the height in frames, 0 to 60. A request is taken up only at rest, in states 0 and 2; during a
// move the bit stays set and waits.
TEST(lift_gate, each_state_with_and_without_a_request) {
    struct state_case {
        const char* name;
        s32 state, timer;
        bool request, blocked;
        s32 state_after, timer_after;
        u32 flags_a_after;  // from 0x10 set for rising, up and lowering, clear for down
        bool request_after;
        calls_t sounds;
        s32 handle_after;
    };
    const u32 pos = object_at + 40;
    // Arrival is checked before the timer moves: from 1 the timer drops to 0 with the state still
    // 3, and only an update that starts at 0 ends in state 0. On arrival sound 221 is played first
    // and the loop stopped after it; on departure the old handle is stopped before sound 220
    // starts.
    const state_case cases[] = {
        {"down", 0, 5, false, false, 0, 0, 0, false, {}, 4},
        {"down asked", 0, 0, true, false, 1, 0, 0x10, false, {{stop, 4, 1, 0, 0}, {play, 220, 0, pos, 0}}, 9},
        {"rising", 1, 10, false, false, 1, 11, 0x10, false, {}, 4},
        {"rising asked: pending", 1, 10, true, false, 1, 11, 0x10, true, {}, 4},
        {"rising at the top", 1, 60, false, false, 2, 60, 0x10, false, {{play, 221, 0, pos, 0}, {stop, 4, 1, 0, 0}}, -1},
        {"up", 2, 12, false, false, 2, 60, 0x10, false, {}, 4},
        {"up asked", 2, 60, true, false, 3, 60, 0, false, {{stop, 4, 1, 0, 0}, {play, 220, 0, pos, 0}}, 9},
        {"lowering", 3, 30, false, false, 3, 29, 0x10, false, {}, 4},
        {"lowering asked: pending", 3, 30, true, false, 3, 29, 0x10, true, {}, 4},
        {"lowering, one frame left", 3, 1, false, false, 3, 0, 0x10, false, {}, 4},
        {"lowering at the bottom", 3, 0, false, false, 0, 0, 0x10, false, {{play, 221, 0, pos, 0}, {stop, 4, 1, 0, 0}}, -1},
        {"lowering blocked", 3, 30, false, true, 1, 30, 0x10, false, {}, 4},
    };
    for (const state_case& c : cases) {
        gate_machine m;
        // Matters in state 3 alone, the one state that makes the test. A hit there turns the gate
        // to state 1 with its timer kept at 30, so it rises again from the height it had reached.
        m.hit = c.blocked ? 2 : 0;
        m.p.set_state(c.state), m.p.set_timer(c.timer), m.p.set_sound(4);
        // Bit 0x10 changes when a move starts, not when it ends: "down asked" sets it and "up
        // asked" clears it, while the arrivals keep the value preset here.
        m.o.set_flags_a(c.state == 0 ? 0 : 0x10);
        // Bit 0 is an unrelated flag that has to survive when the request bit is taken.
        m.o.set_flags_e(c.request ? 0x4000001 : 1);
        call<lift_gate_update>(m.ctx);
        EXPECT_EQ(m.p.state(), c.state_after) << c.name;
        EXPECT_EQ(m.p.timer(), c.timer_after) << c.name;
        EXPECT_EQ(m.o.flags_a(), c.flags_a_after) << c.name;
        EXPECT_EQ(m.o.flags_e(), c.request_after ? 0x4000001u : 1u) << c.name;
        EXPECT_EQ(m.to({play, stop}), c.sounds) << c.name;
        EXPECT_EQ(m.p.sound(), c.handle_after) << c.name;
        // The lowering gate asks about the player even in the update in which it reaches the
        // bottom.
        EXPECT_EQ(m.tests.size(), c.state == 3 ? 1u : 0u) << c.name;
    }
}

TEST(lift_gate, the_player_test_goes_through_the_shape_kind) {
    gate_machine m;
    m.hit = 1;
    m.p.set_state(3), m.p.set_timer(40), m.p.set_sound(4);
    // z does not fit a halfword: 70000 - 65536 = 4464 is what the 16-bit field of the segment must
    // hold.
    m.player.set_position(0, 1000), m.player.set_position(1, -200), m.player.set_position(2, 70000);
    class_descriptor(m.ctx, player_class_at).set_height(900);
    call<lift_gate_update>(m.ctx);
    ASSERT_EQ(m.tests.size(), 1u);
    const seven& t = m.tests[0];
    // The routine is found from the shape's kind by way of the draw class table, and gets the
    // primitive's own face and transform.
    EXPECT_EQ(t[0], shape_at);
    EXPECT_EQ(t[1], 0x80178300u);
    EXPECT_EQ((s16)guest_read16(m.ctx, t[2]), 1000);
    // The segment spans the player's height: y is -200 - 900 = -1100 at one end and -200 at the
    // other, with the 900 taken from the class descriptor.
    EXPECT_EQ((s16)guest_read16(m.ctx, t[2] + 2), -1100);
    EXPECT_EQ((s16)guest_read16(m.ctx, t[2] + 4), (s16)70000);
    EXPECT_EQ((s16)guest_read16(m.ctx, t[3] + 2), -200);
    EXPECT_EQ(t[5], 0u);
    EXPECT_EQ(t[6], 1u);
    EXPECT_EQ(m.p.state(), 1);
    EXPECT_EQ(m.p.sound(), 4);  // the loop goes on
}

TEST(lift_gate, a_shape_kind_beyond_the_table_or_a_missing_primitive_is_no_hit) {
    // Kind 3 is the first past the table. 0x80000000 would slip past a signed bounds check, and
    // scaled by four it wraps to offset 0 and so to a real entry.
    for (u32 kind : {3u, 4u, 0x80000000u}) {
        gate_machine m;
        m.hit = 3;
        model_face(m.ctx, shape_at).set_face_class(kind);
        // The words after the table point at the test record too.
        for (u32 k = 0; k < 4; ++k) guest_write32(m.ctx, draw_class_table.address + 4 * k, test_record_at);
        m.p.set_state(3), m.p.set_timer(30);
        call<lift_gate_update>(m.ctx);
        EXPECT_TRUE(m.tests.empty()) << kind;
        EXPECT_EQ(m.p.state(), 3) << kind;
        EXPECT_EQ(m.p.timer(), 29) << kind;
    }
    // An empty body: primitive 0's shape is still filled in, but with a count of 0 it must not be
    // tested.
    gate_machine m(0);
    m.hit = 3;
    m.p.set_state(3), m.p.set_timer(30);
    call<lift_gate_update>(m.ctx);
    EXPECT_TRUE(m.tests.empty());
    EXPECT_EQ(m.p.timer(), 29);
}

TEST(lift_gate, height_follows_the_timer) {
    struct height_case {
        s32 state, timer;
        s32 y;
    };
    // The height is the rest height minus 680 * timer / 60, taken after the timer has moved: a
    // rising gate at 29 goes to 30, half way, so -300 - 340 = -640.
    for (const height_case& c : {height_case{0, 0, -300}, height_case{1, 29, -640}, height_case{2, 60, -980}}) {
        gate_machine m;
        m.p.set_state(c.state), m.p.set_timer(c.timer);
        call<lift_gate_update>(m.ctx);
        EXPECT_EQ(m.o.position_y(), c.y) << c.timer;
    }
}

TEST(lift_gate, messages) {
    struct message_case {
        u32 message;
        bool object;
        s32 state;
        u32 answer;
        bool marked;
    };
    // Message 0 marks a request whether the gate is down or lowering. Message 1 marks one only
    // when it is up, yet answers 1 in the other states too, so its answer does not tell whether a
    // move will follow. Without an object both answer 0.
    const message_case cases[] = {
        {0, true, 0, 1, true},  {0, true, 3, 1, true},  {0, false, 0, 0, false}, {1, true, 2, 1, true},
        {1, true, 0, 1, false}, {1, true, 1, 1, false}, {1, true, 3, 1, false},  {1, false, 2, 0, false},
        {2, true, 2, 0, false},
    };
    for (const message_case& c : cases) {
        gate_machine m;
        m.p.set_state(c.state);
        EXPECT_EQ(call<lift_gate_message>(m.ctx, entity_at, c.object ? object_at : 0u, c.message), c.answer)
            << c.message << " " << c.state;
        EXPECT_EQ(m.o.flags_e(), c.marked ? 0x4000000u : 0u) << c.message << " " << c.state;
    }
}

namespace {

struct fixture_machine : object_machine {
    using object_machine::object_machine;
    u32 block() const { return object_at + game_object::record_size; }
};
constexpr u32 make = attachment_create::address, poll = variant_point_poll::address,
              closing = variant_point_close::address, sounds = variant_profile_apply::address;

}  // namespace

TEST(fixture, create_on_or_off) {
    // Bits 0x10 and 0x20 both keep the attachment from being created; the two differ only in later
    // updates.
    for (u32 flags_a : {0u, 0x10u, 0x20u}) {
        fixture_machine m;
        m.o.set_flags_a(flags_a);
        m.motion.set_hold_bits(0xf);
        m.prim(1).set_flags(0x1);
        call<fixture_create>(m.ctx);
        const bool on = flags_a == 0;
        EXPECT_EQ(m.to({make}), (on ? calls_t{{make, m.block(), object_at + 20, at(0x11284), 0}} : calls_t{})) << flags_a;
        // Off clears the low two hold bits and keeps the others: 0xf becomes 0xc.
        EXPECT_EQ(m.motion.hold_bits(), on ? 0xf : 0xc) << flags_a;
        EXPECT_EQ(m.o.flags_d(), on ? 0u : 0x2000u) << flags_a;
        EXPECT_EQ(m.o.flags_c(), on ? 0u : 0x10u) << flags_a;
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.prim(i).surface_flags(), 0x4000c000u) << flags_a;
        EXPECT_EQ(m.body.summary(), 0x8000) << flags_a;
        EXPECT_EQ(m.prim(1).flags(), 0x5) << flags_a;
    }
}

TEST(fixture, without_primitive_1_marks_none) {
    fixture_machine m(1);
    m.prim(1).set_flags(0x1);
    call<fixture_create>(m.ctx);
    call<fixture_update>(m.ctx);
    EXPECT_EQ(m.prim(1).flags(), 0x1);
    EXPECT_EQ(m.prim(0).surface_flags(), 0x4000c000u);
    EXPECT_EQ(m.prim(1).surface_flags(), 0u);
}

TEST(fixture, update_and_release_on_off_and_activated) {
    struct update_case {
        u32 flags_a;
        u16 prim_flags;
        u32 flags_d, flags_c;
        bool polled;
    };
    for (const update_case& c : {update_case{0, 0x5, 0, 0, true}, update_case{0x10, 0x5, 0, 0, false},
                                 update_case{0x20, 0x1, 0x2000, 0x10, false}}) {
        fixture_machine m;
        m.o.set_flags_a(c.flags_a);
        // Primitive 1 starts with the opposite of what the case expects in bit 4, so the update
        // has to change it: 0x1 to 0x5, or 0x5 to 0x1.
        m.prim(1).set_flags(c.flags_a == 0x20 ? 0x5 : 0x1);
        call<fixture_update>(m.ctx);
        EXPECT_EQ(m.prim(1).flags(), c.prim_flags) << c.flags_a;
        EXPECT_EQ(m.body.summary(), 0x8000) << c.flags_a;
        EXPECT_EQ(m.o.flags_d(), c.flags_d) << c.flags_a;
        EXPECT_EQ(m.o.flags_c(), c.flags_c) << c.flags_a;
        // Applied in each case, on or off, unlike the poll, which needs both bits clear.
        EXPECT_EQ(m.to({sounds}), (calls_t{{sounds, 24, 25, 26, 0}})) << c.flags_a;
        EXPECT_EQ(m.to({poll}), (c.polled ? calls_t{{poll, m.block(), 0, 0, 0}} : calls_t{})) << c.flags_a;
        m.calls.clear();
        call<fixture_release>(m.ctx);
        EXPECT_EQ(m.to({closing}), (c.polled ? calls_t{{closing, m.block(), 0, 0, 0}} : calls_t{})) << c.flags_a;
    }
}

TEST(fixture, message_0_switches_off_for_good) {
    {
        fixture_machine m;
        m.motion.set_hold_bits(0x7);
        EXPECT_EQ(call<fixture_message>(m.ctx, entity_at, object_at, 0u), 1u);
        // The entity keeps bit 0x20, which is how the switch outlasts the object; it is the one
        // effect checked as present when no object is given, as in the second block.
        EXPECT_EQ(m.e.flags(), 0x20u);
        EXPECT_EQ(m.to({closing}), (calls_t{{closing, m.block(), 0, 0, 0}}));
        EXPECT_EQ(m.o.flags_e(), 0x4000000u);
        EXPECT_EQ(m.o.flags_a(), 0x20u);
        EXPECT_EQ(m.motion.hold_bits(), 0x4);
    }
    {
        fixture_machine m;
        EXPECT_EQ(call<fixture_message>(m.ctx, entity_at, 0u, 0u), 0u);
        EXPECT_EQ(m.e.flags(), 0x20u);
        EXPECT_EQ(m.to({closing}), calls_t{});
        EXPECT_EQ(call<fixture_message>(m.ctx, entity_at, object_at, 1u), 0u);
        EXPECT_EQ(m.o.flags_a(), 0u);
    }
    // Re-created from the entity that keeps the bit: off from the start.
    fixture_machine m;
    m.o.set_flags_a(0x20);
    m.prim(1).set_flags(0x1);
    call<fixture_create>(m.ctx);
    // The order matters: creation sets bit 4 whatever the flags, and the first update clears it
    // because of 0x20.
    EXPECT_EQ(m.prim(1).flags(), 0x5);
    call<fixture_update>(m.ctx);
    EXPECT_EQ(m.prim(1).flags(), 0x1);
    EXPECT_EQ(m.to({make, poll}), calls_t{});
}
