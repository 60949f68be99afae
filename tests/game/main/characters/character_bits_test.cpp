/*
 * Checks the routines that set, clear and test single bits in the character record, the animation
 * slot bytes, and the turn of the player toward a cutscene. The bit routines take no object
 * argument: they reach the record through current_object, which the fixture points at its own
 * object before a test starts. The scene turn instead uses player_object and cutscene_current, so
 * those tests set both.
 */
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/cutscene_record.h"
#include "game/records/short_vector.h"
#include "tests/game/main/motion_fixture.h"
#include "tests/support/general_turn.h"

namespace {

struct bits_fixture : motion_fixture {
    guest_stub& status_clear = stub_at<status_flags2_clear>();
    bits_fixture() { current_object.set(m.ctx, obj_at); }
};

TEST(character_bits, set_clear_and_test_one_bit_modulo_32) {
    bits_fixture f;
    call<character_state_bit_set>(f.m.ctx, 29u);
    call<character_state_bit_set>(f.m.ctx, 33u);  // bit 1
    EXPECT_EQ(f.ch.state(), 0x20000002u);
    EXPECT_EQ(call<character_state_bit_test>(f.m.ctx, 29u), 1u);
    EXPECT_EQ(call<character_state_bit_test>(f.m.ctx, 28u), 0u);
    call<character_mode_bit_set>(f.m.ctx, 2u);
    call<character_mode_bit_set>(f.m.ctx, 31u);
    call<character_mode_bit_clear>(f.m.ctx, 2u);
    EXPECT_EQ(f.ch.mode(), 0x80000000u);
    f.ch.set_events(0x80000000u);
    EXPECT_EQ(call<character_event_bit_test>(f.m.ctx, 31u), 1u);
    EXPECT_EQ(call<character_event_bit_test>(f.m.ctx, 0u), 0u);

    // A clear does more than drop the bit: it also calls status_flags2_clear once. The countdown
    // stays 0 because bit 29 is not the one that restarts it.
    call<character_state_bit_clear>(f.m.ctx, 29u);
    EXPECT_EQ(f.ch.state(), 0x2u);
    EXPECT_EQ(f.status_clear.calls.size(), 1u);
    EXPECT_EQ(f.ch.countdown(), 0);
}

TEST(character_bits, clearing_bit_12_restarts_the_countdown_and_1024_touches_only_the_object) {
    bits_fixture f;
    f.ch.set_state(0x1000 | 0x4);
    call<character_state_bit_clear>(f.m.ctx, 12u);
    EXPECT_EQ(f.ch.state(), 0x4u);
    EXPECT_EQ(f.ch.countdown(), 10);
    EXPECT_EQ(f.status_clear.calls.size(), 1u);

    // With all state bits set, a stray clear would show. Taken modulo 32, 1024 would be bit 0 of
    // the state. Instead it removes 0x1000 from flags_c, turning 0x1001 into 1, and skips the
    // countdown and the status call.
    f.ch.set_state(0xffffffff);
    f.ch.set_countdown(3);
    f.o.set_flags_c(0x1001);
    call<character_state_bit_clear>(f.m.ctx, 1024u);
    EXPECT_EQ(f.o.flags_c(), 0x1u);
    EXPECT_EQ(f.ch.state(), 0xffffffffu);
    EXPECT_EQ(f.ch.countdown(), 3);
    EXPECT_EQ(f.status_clear.calls.size(), 1u);
}

TEST(character_bits, slot_bytes_follow_the_animation_slot_table) {
    bits_fixture f;
    anim_slot_table.set(f.m.ctx, 0x42, 4);
    call<character_slot_set>(f.m.ctx, f.o.at, 0x10042u, 0x1f0u);  // the id's low half, the value's low byte
    EXPECT_EQ(f.ch.slot(4), 0xf0);
    // The byte comes back sign extended: 0xf0 is 240, and 240 - 256 = -16, while 0x7f stays 127.
    EXPECT_EQ((s32)call<character_slot_get>(f.m.ctx, f.o.at, 0x42u), -16);
    call<character_slot_set>(f.m.ctx, f.o.at, 0x42u, 0x7fu);
    EXPECT_EQ((s32)call<character_slot_get>(f.m.ctx, f.o.at, 0x42u), 127);
}

TEST(character_bits, the_scene_turn_adds_the_whole_angle_to_the_yaw) {
    struct row { u32 flags_c; u32 angle; s16 yaw_after; bool signalled; };
    // Yaw has 4096 steps to a turn, so 3840 + 1000 = 4840 comes out as 744. An angle of 512 is
    // exactly an eighth and still counts as close enough. Either 0x8 or 0x800 in flags_c refuses
    // the whole request.
    const row rows[] = {
        {0, 1000, 0xf00 + 1000 - 0x1000, true},  // wraps to 12 bits
        {0, 512, 0xf00, true},                   // within an eighth: only the flags
        {0x8, 1000, 0xf00, false},
        {0x800, 1000, 0xf00, false},
    };
    constexpr u32 scene_at = 0x80190000;
    for (const row& r : rows) {
        bits_fixture f;
        player_object.set(f.m.ctx, f.o.at);
        cutscene_current.set(f.m.ctx, scene_at);
        const cutscene_record scene(f.m.ctx, scene_at);
        // Indices 2, 5 and 8 are the third column of a matrix stored row by row.
        for (u32 i = 0; i < 3; ++i) scene.set_frame_rotation(3 * i + 2, (s16)(100 + i));
        f.o.set_flags_c(r.flags_c);
        f.mr.set_yaw(0xf00);
        std::vector<s16> mine, theirs;
        auto& angle = stub_at<vector_angle_between>([&](guest_context& c) {
            const short_vector a(c, c.a0()), b(c, c.a1());
            mine = {a.x(), a.y(), a.z()};
            theirs = {b.x(), b.y(), b.z()};
            c.v0() = r.angle;
        });
        call<player_turn_to_scene>(f.m.ctx);
        EXPECT_EQ(f.mr.yaw(), r.yaw_after) << r.angle;
        EXPECT_EQ(cutscene_signal(f.m.ctx), r.signalled ? 1 : 0);
        EXPECT_EQ(f.o.flags_c(), r.signalled ? (r.flags_c | 0x3c) : r.flags_c);
        // A refused turn returns before measuring the angle, so there are no vectors to compare.
        if (!r.signalled) {
            EXPECT_TRUE(angle.calls.empty());
            continue;
        }
        EXPECT_EQ(mine, (std::vector<s16>{0, 0, 4096}));  // the identity's third column
        EXPECT_EQ(theirs, (std::vector<s16>{100, 101, 102}));
    }
    // A hero turned about two axes: its facing is the third column of its
    // rotation, not the third row.
    bits_fixture f;
    player_object.set(f.m.ctx, f.o.at);
    cutscene_current.set(f.m.ctx, scene_at);
    // With the identity, row and column three are both (0, 0, 4096), so the table above cannot
    // tell them apart. A turn about two axes can.
    const general_turn turn = turned(0x155, 0xe3);
    turn.store(f.o.placement(), &gte_matrix::set_m);
    std::vector<s16> mine;
    stub_at<vector_angle_between>([&](guest_context& c) {
        const short_vector a(c, c.a0());
        mine = {a.x(), a.y(), a.z()};
        c.v0() = 0;
    });
    call<player_turn_to_scene>(f.m.ctx);
    EXPECT_EQ(mine, (std::vector<s16>{turn.rc(0, 2), turn.rc(1, 2), turn.rc(2, 2)}));
}

}  // namespace

// The record can be missing in two ways: no current object, or an object whose character address
// is 0. Sets must then be dropped and tests must answer 0.
TEST(character_bits, without_a_current_character_record_nothing_is_written) {
    for (bool no_object : {true, false}) {
        SCOPED_TRACE(no_object);
        bits_fixture f;
        if (no_object) current_object.set(f.m.ctx, 0);
        else f.o.set_character(0);
        call<character_state_bit_set>(f.m.ctx, 3u);
        call<character_mode_bit_set>(f.m.ctx, 3u);
        EXPECT_EQ(call<character_state_bit_test>(f.m.ctx, 3u), 0u);
        // A write through a zero record address would land at a small offset from address 0, hence
        // the scan of the first 64 bytes.
        for (u32 a = 0; a < 64; a += 4) EXPECT_EQ(guest_read32(f.m.ctx, a), 0u) << a;  // low memory untouched
    }
}
