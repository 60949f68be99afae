/*
 * Tests for the calls by which an actor starts and stops sounds and asks for animations. The sound
 * functions are stubbed, so the tests see the arguments passed on and the order of starts and
 * stops. Animation requests are read back from the object, the actor record and the animation
 * parts. The actor has one slot for a held sound, with -1 for none, and each of the two animation
 * channels has its own request, done bit and part.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/actor_record.h"
#include "game/records/part_set.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 obj_at = 0x80180000, actor_at = 0x80180400, parts_at = 0x80180800;

// The current object with an actor record and a two-part part set; sound_play
// hands out instances 40, 41, ... and both sound calls are recorded in order.
struct request_fixture {
    game_machine m;
    game_object o{m.ctx, obj_at};
    actor_record a{m.ctx, actor_at};
    guest_stub* play = nullptr;
    guest_stub* stop = nullptr;
    std::vector<u32> order;  // sound_play: the instance handed out; sound_stop: 1000 + instance
    u32 next_instance = 40;
    request_fixture() {
        o.set_actor(actor_at);
        o.set_part_set(parts_at);
        part_set(m.ctx, parts_at).set_first_part(parts_at + part_set::record_size);
        a.set_held_sound(-1);
        // The calls under test take no object argument and work on the current object, so it has
        // to be set before the first of them.
        current_object.set(m.ctx, obj_at);
        for (u32 k = 0; k < 3; ++k) o.set_position(k, (s32)(100 * (k + 1)));
        play = &stub_at<sound_play>([this](guest_context& c) {
            order.push_back(next_instance);
            c.v0() = next_instance++;
        });
        stop = &stub_at<sound_stop>([this](guest_context& c) { order.push_back(1000 + c.a0()); });
    }
    // The parts lie behind the set's own record, anim_part_size apart, so k = 1 is the second
    // part.
    anim_part part(u32 k) const { return anim_part(m.ctx, parts_at + part_set::record_size + anim_part_size * k); }
};

TEST(actor_requests, held_sounds_replace_each_other_and_follow_the_object) {
    request_fixture f;
    // The second argument asks for a positional sound and the third for a held one. The second
    // call must stop instance 40 before it starts 41, which the shared list shows as 40, 1040, 41.
    call<actor_play_sound>(f.m.ctx, 7, 1, 1);
    call<actor_play_sound>(f.m.ctx, 8, 1, 1);
    EXPECT_EQ(f.order, (std::vector<u32>{40, 1040, 41}));
    EXPECT_EQ(f.a.held_sound(), 41);
    ASSERT_EQ(f.play->calls.size(), 2u);
    const stub_call& second = f.play->calls[1];
    EXPECT_EQ(second.a[0], 8u);
    EXPECT_EQ(second.a[1], 0u);
    EXPECT_EQ(second.a[2], f.o.position_address(0));
    EXPECT_EQ(second.a[3], f.a.held_sound_address());  // the owner word
    EXPECT_EQ(second.stack[0], 0u);
    EXPECT_EQ(f.stop->calls[0].a[0], 40u);
    EXPECT_EQ(f.stop->calls[0].a[1], 1u);
    call<actor_stop_sound>(f.m.ctx);
    EXPECT_EQ(f.a.held_sound(), -1);
    EXPECT_EQ(f.order.back(), 1041u);
}

// An unheld sound is started without an owner word and its instance is not stored, so a later stop
// finds -1 and has nothing to act on.
TEST(actor_requests, unheld_sounds_are_not_kept_and_stop_without_a_held_sound_does_nothing) {
    request_fixture f;
    f.a.set_held_sound(-1);
    call<actor_play_sound>(f.m.ctx, 9, 0, 0);
    call<actor_stop_sound>(f.m.ctx);
    EXPECT_TRUE(f.stop->calls.empty());
    EXPECT_EQ(f.a.held_sound(), -1);
    ASSERT_EQ(f.play->calls.size(), 1u);
    EXPECT_EQ(f.play->calls[0].a[2], 0u);  // no position
    EXPECT_EQ(f.play->calls[0].a[3], 0u);  // no owner word
    // An unheld positional sound starts where the object is and keeps a held one.
    f.a.set_held_sound(12);
    // Only a held request replaces the held sound, so instance 12 must be neither stopped nor
    // overwritten here.
    call<actor_play_sound>(f.m.ctx, 9, 1, 0);
    EXPECT_EQ(f.play->calls[1].a[2], f.o.position_address(0));
    EXPECT_EQ(f.play->calls[1].a[3], 0u);
    EXPECT_EQ(f.a.held_sound(), 12);
    EXPECT_TRUE(f.stop->calls.empty());
}

TEST(actor_requests, animation_requests_reset_their_channel_only) {
    struct case_ { u32 primary; u32 k; u32 done_bit; u32 other_bit; u8 channel; };
    // The first row asks for the primary channel (part 0, request flag 0x1) and the second for the
    // secondary channel (part 1, request flag 0x2).
    for (case_ c : {case_{1, 0, actor_flag_e::primary_done, actor_flag_e::secondary_done, 0x1},
                    case_{0, 1, actor_flag_e::secondary_done, actor_flag_e::primary_done, 0x2}}) {
        request_fixture f;
        f.a.set_primary_request(-1);
        f.a.set_secondary_request(-1);
        f.o.set_anim_request(0, 0xff);
        f.o.set_anim_request(1, 0xff);
        // Both done bits are set, and 0x4 is an unrelated bit. Only the done bit of the requested
        // channel may go, or a finish on the other channel would be lost.
        f.o.set_flags_e(c.done_bit | c.other_bit | 0x4);
        f.o.set_anim_request_flags(0x80);
        // Asking again for the id that has just finished must put the play state back to 0, since
        // a part left at 16 would still look finished.
        for (u32 k = 0; k < 2; ++k) f.part(k).set_play_state(16);  // both last finished id 5
        call<actor_request_anim>(f.m.ctx, 5, c.primary);
        EXPECT_EQ(c.k == 0 ? f.a.primary_request() : f.a.secondary_request(), 5) << c.k;
        EXPECT_EQ(c.k == 0 ? f.a.secondary_request() : f.a.primary_request(), -1) << c.k;
        EXPECT_EQ(f.o.flags_e(), c.other_bit | 0x4) << c.k;
        EXPECT_EQ(f.part(c.k).play_state(), 0) << c.k;
        EXPECT_EQ(f.part(1 - c.k).play_state(), 16) << c.k;
        EXPECT_EQ(f.o.anim_request(c.k), 5) << c.k;
        EXPECT_EQ(f.o.anim_request(1 - c.k), 0xff) << c.k;
        // The channel bit is added to the flags already there, so 0x80 becomes 0x81 or 0x82.
        EXPECT_EQ(f.o.anim_request_flags(), 0x80 | c.channel) << c.k;
    }
}

}  // namespace
