/*
 * Runs an object's animation choice from request to part and checks which part ends up playing
 * what. Requests come from the object's two slots, or in one test from a stub, and are matched
 * against part 0 and the secondary parts by priority, bone list, kind and restart mark.
 * choice_fixture writes parts straight into a playing state, so a test fills in its animation
 * records, calls play, sets a request and then runs the object once.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "tests/game/main/animation/anim_fixture.h"

// The slot collector and its pairing rules.
TEST(anim_choice, requests_from_slots) {
    struct case_ { u16 slot0, slot1; u8 flags; std::vector<u32> want_ids; u32 want_restart0; };
    const case_ cases[] = {
        {0, 2, 0x2, {2}, 1},
        {9, 10, 0, {9}, 0},
        {10, 9, 0, {10}, 0},
        {0xff, 5, 0x2, {5}, 1},
        {4, 4, 0x1, {4}, 1},
        {2, 0, 0, {2}, 0},
        {3, 0, 0x1, {3, 0}, 1},
        {0xff, 0xff, 0, {}, 0},
    };
    // 0xff is an empty slot. Animation 0 is dropped beside 2 in either order but kept beside 3; of
    // 9 and 10 the one in slot 0 wins; equal ids give one request. Flag 0x1 restarts slot 0 and
    // 0x2 slot 1, so in the first case request 0 carries the restart of slot 1.
    for (const case_& c : cases) {
        anim_fixture f;
        f.o.set_anim_request(0, c.slot0);
        f.o.set_anim_request(1, c.slot1);
        f.o.set_anim_request_flags(c.flags);
        const u32 n = call<anim_requests_from_slots>(f.ctx, f.o.at, anim_requests.address);
        ASSERT_EQ(n, c.want_ids.size()) << c.slot0 << "," << c.slot1;
        for (u32 i = 0; i < n; ++i) EXPECT_EQ(anim_requests(f.ctx, i).anim_id(), c.want_ids[i]);
        if (n) {
            EXPECT_EQ(anim_requests(f.ctx, 0).restart(), c.want_restart0) << c.slot0 << "," << c.slot1;
        }
    }
}

namespace {
// A class whose requests come from its slots; part 0 playing `id0`.
struct choice_fixture : anim_fixture {
    choice_fixture() {
        cls.set_anim_collector(anim_requests_from_slots::address);
        // Tracks 0 and 2 span bones 0 to 7 and track 1 only bones 4 and 5, so an overlay on track
        // 1 shares bones with either of the others.
        track(0, 0, 8, 10);
        track(1, 4, 2, 10);
        track(2, 0, 8, 10);
    }
    // Writes the state of a part in mid-play without the code that starts one, so position,
    // callback and bone bindings are left to the test. The previous id is 1 because 0xffff there
    // is the restart mark. Length and end count 1/4096 frames: 10 frames, with the end at frame 9.
    void play(u32 index, u32 id, u32 track_index, u32 priority, u32 flags = 0) {
        anim_part p = part(index);
        p.set_flags(part_bits::playing | flags);
        p.set_anim_id((u16)id);
        p.set_previous_id(1);
        p.set_track(track_at(track_index));
        p.set_priority((u8)priority);
        p.set_record(records_at + 0x40 * id);
        p.set_length(10 << 12);
        p.set_end(9 << 12);
    }
    void animate() {
        // object_animate takes no object argument and works on the current object.
        current_object.set(ctx, o.at);
        call<object_animate>(ctx);
    }
};
}  // namespace

// Base requests against part 0 by the priority rules.
TEST(anim_choice, base_request_rules) {
    struct case_ {
        const char* what;
        u32 id0, pri0, id, pri, flags; u32 bone_list0; bool restart_mark; u32 want_id0; u32 want_id1;
    };
    const case_ cases[] = {
        {"lower priority, no list: nothing", 20, 5, 21, 2, anim_bits::base, 0, false, 20, 0xffff},
        {"lower priority, restart mark", 20, 5, 21, 2, anim_bits::base, 0, true, 21, 0xffff},
        {"higher priority, no list", 20, 5, 21, 6, anim_bits::base, 0, false, 21, 0xffff},
        {"group S: 7 then 3", 7, 9, 3, 1, anim_bits::base, 0x80104900, false, 3, 0xffff},
        {"list, takes base", 20, 5, 21, 5, anim_bits::base | anim_bits::takes_base, 0x80104900, false, 21, 0xffff},
        {"list, moved aside", 20, 5, 21, 1, anim_bits::base, 0x80104900, false, 21, 20},
        {"list, id 1 moved aside", 20, 5, 1, 1, anim_bits::base, 0x80104900, false, 1, 20},
        {"list, id 0 is not moved aside: nothing", 20, 5, 0, 1, anim_bits::base, 0x80104900, false, 20, 0xffff},
    };
    // Without a bone list on the playing animation, priority 2 loses to 5 and 6 wins. With a list
    // even priority 1 gets part 0, and 20 carries on in part 1 unless the request takes the base.
    // A wanted 0xffff means that part 1 stays idle.
    for (const case_& c : cases) {
        choice_fixture f;
        auto r0 = f.anim(c.id0, 0, anim_bits::base, c.pri0);
        r0.set_bone_list(c.bone_list0);
        f.anim(c.id, 2, c.flags, c.pri);
        guest_write16(f.ctx, 0x80104900, 0xffff);
        f.play(0, c.id0, 0, c.pri0);
        if (c.restart_mark) f.part(0).set_previous_id(0xffff);
        f.o.set_anim_request(0, (u16)c.id);
        f.animate();
        EXPECT_EQ(f.part(0).anim_id(), c.want_id0) << c.what;
        EXPECT_EQ(f.part(1).anim_id(), c.want_id1) << c.what;
        EXPECT_EQ(f.o.anim_request_flags(), 0u);
    }
}

// Overlay requests: the part on the same bones keeps its animation and only
// takes the rate; idle parts receive a new overlay; a full set refuses a move.
TEST(anim_choice, overlay_requests_and_full_sets) {
    {
        choice_fixture f;
        f.anim(20, 0, anim_bits::base, 1);
        f.anim(30, 1, anim_bits::overlay, 4);
        f.play(0, 20, 0, 1);
        f.play(1, 30, 1, 4);
        // The part is three frames in. Without a restart the rate of 8192, two frames, is added to
        // 12288 and gives 20480; starting again would lose the three frames.
        f.part(1).set_position(3 << 12);
        // A request with a rate, written as the player's collector would.
        entity_record(f.ctx, anim_fixture::entity_at).set_type(0);
        f.o.set_private_block(0x8010b000);
        stub_at<character_slots_prune>(0);
        stub_at<character_select_animation>([](guest_context& c) {
            anim_request r = anim_requests(c, 0);
            r.set_anim_id(30);
            r.set_rate(8192);
            r.set_restart(0);
            c.v0() = 1;
        });
        auto& aim = stub_at<player_aim_pose_update>(0);
        f.part(1).set_flags(f.part(1).flags() | part_bits::reported);
        f.animate();
        EXPECT_EQ(f.part(1).anim_id(), 30u);
        EXPECT_EQ(f.part(1).position(), (3 << 12) + 8192);
        EXPECT_EQ(guest_read16(f.ctx, 0x8010b000 + 148), 1u);
        EXPECT_EQ(aim.calls.size(), 1u);
    }

    // Every secondary part busy above part 0's priority: a move-aside
    // request starts nothing.
    choice_fixture g;
    auto r0 = g.anim(20, 0, anim_bits::base, 1);
    r0.set_bone_list(0x80104900);
    guest_write16(g.ctx, 0x80104900, 0xffff);
    // Priority 0 is below part 0's 1, so 21 could come in only by moving 20 to a secondary part,
    // and both of those hold priority 4.
    g.anim(21, 2, anim_bits::base, 0);
    g.anim(30, 1, anim_bits::overlay, 4);
    g.play(0, 20, 0, 1);
    g.play(1, 30, 1, 4);
    g.play(2, 30, 1, 4);
    g.o.set_anim_request(0, 21);
    g.animate();
    EXPECT_EQ(g.part(0).anim_id(), 20u);
    EXPECT_EQ(g.part(1).anim_id(), 30u);
    EXPECT_EQ(g.part(2).anim_id(), 30u);
}

// Applying slot 0 at once: a second call with the same request while part 0
// plays starts nothing.
TEST(anim_choice, apply_request_once) {
    choice_fixture f;
    f.anim(20, 0, anim_bits::base, 1);
    f.anim(21, 2, anim_bits::base, 1);
    f.play(0, 20, 0, 1);
    f.o.set_anim_request(0, 21);
    current_object.set(f.ctx, f.o.at);
    call<object_anim_apply_request>(f.ctx);
    EXPECT_EQ(f.part(0).anim_id(), 21u);
    EXPECT_EQ(f.part(0).request_id(), 21u);
    // A position that a restart would wipe. The repeated request leaves it alone and the call
    // steps one frame, from 5 to 6; with the restart flag the count begins at 0 and one step gives
    // 4096.
    f.part(0).set_position(5 << 12);
    call<object_anim_apply_request>(f.ctx);
    EXPECT_EQ(f.part(0).position(), 6 << 12);  // only stepped
    f.o.set_anim_request_flags(1);
    call<object_anim_apply_request>(f.ctx);
    EXPECT_EQ(f.part(0).position(), 4096);  // started again, then stepped
    // The call uses up the restart flag, so the next one does not start the animation over.
    EXPECT_EQ(f.o.anim_request_flags(), 0u);
}

// A secondary part's base animation is promoted to part 0 when part 0 plays
// animation 0; the restart mark makes every secondary part hand back first.
TEST(anim_choice, promotion_and_restart_mark) {
    {
        choice_fixture f;
        f.anim(0, 0, anim_bits::base, 1);
        f.anim(22, 2, anim_bits::base, 1);
        f.play(0, 0, 0, 1);
        f.play(1, 22, 2, 1);
        auto& cb = stub_at(0x80170300, 0);
        // Set on part 0 while it plays animation 0; it is still called once although 22 takes the
        // part over.
        f.part(0).set_callback(0x80170300);
        f.animate();
        EXPECT_EQ(cb.calls.size(), 1u);
        EXPECT_EQ(f.part(0).anim_id(), 22u);
        EXPECT_EQ(f.part(0).track(), f.track_at(2));
        // The part that gave up its animation has to end stopped, or both parts would go on
        // playing 22.
        EXPECT_EQ(f.part(1).flags() & (part_bits::playing | part_bits::stopped), part_bits::stopped);
        for (u32 b = 0; b < 8; ++b) EXPECT_EQ(f.bone(b).binding(), f.part(0).position_address()) << b;
    }

    choice_fixture g;
    g.anim(20, 0, anim_bits::base, 1);
    g.anim(30, 1, anim_bits::overlay, 4);
    g.play(0, 20, 0, 1);
    g.play(1, 30, 1, 4);
    g.part(0).set_previous_id(0xffff);
    // play binds no bones, so bones 4 and 5 are given to part 1 by hand, which leaves the
    // hand-back to part 0 something to undo.
    for (u32 b : {4u, 5u}) {
        g.bone(b).set_group(g.track_at(1));
        g.bone(b).set_binding(g.part(1).position_address());
    }
    g.animate();
    EXPECT_TRUE(g.part(1).is_stopped());
    EXPECT_EQ(g.bone(4).group(), g.track_at(0));
    EXPECT_EQ(g.bone(5).binding(), g.part(0).position_address());
}
