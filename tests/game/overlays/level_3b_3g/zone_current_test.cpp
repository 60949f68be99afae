// Level 3e's zone current on a synthetic tovak3e image.
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_3b_3g/zone_current.h"
#include "game/records/zone.h"
#include "game/records/zone_current_block.h"
#include "tests/support/general_turn.h"
#include "tests/game/overlays/level_3b_3g/level3e_fixture.h"

using namespace level3e;

namespace {

// Drives the zone current through create, update, message and release, and checks what it pushes
// and when its sound starts and stops. Create stores the zone in the block and leaves the current
// off, messages only change or report the on state, and update acts on that state by walking the
// object list, testing movers against the zone, pushing those inside and keeping the sound in
// step. The fixture supplies the zone, a list with one mover of each motion type from 1 to 5, and
// recorded services. Create has to run before update, because update takes the zone and the sound
// handle from the block.
constexpr u32 zone_at = 0x80161000;
constexpr u32 movers = 0x80170000, mover_stride = 0x200;  // objects of motion types 1..5
constexpr u32 mover_classes = 0x80172000;

// By default the zone is found, every point counts as inside it, and sound_play answers handle 12.
// Tests replace single answers after construction.
struct current_machine : level3e_machine {
    current_machine() {
        rec.watch(level_ref_find::address, zone_at);
        rec.watch(zone_contains_point::address, 1);
        rec.watch_all({object_push::address, sound_stop::address});
        rec.watch(sound_play::address, 12);
        const zone z(ctx, zone_at);
        // Sets the third row of the rotation. The 77 in the middle is there to be ignored: if it
        // were used, the push would show 77 * 133 = 10241 along y.
        z.set_rotation(6, 0), z.set_rotation(7, 77), z.set_rotation(8, 4096);
        // The list: the current itself (motion type 0), then types 1..5.
        object_list(ctx).set_next(object_at);
        u32 previous = object_at;
        for (u32 t = 1; t <= 5; ++t) {
            game_object(ctx, previous).set_next(mover(t).at);
            // Each mover has its own class descriptor, since the motion type is read from the
            // class and not from the object.
            mover(t).set_class_desc(mover_classes + 0x100 * t);
            class_descriptor(ctx, mover_classes + 0x100 * t).set_motion_type((u8)t);
            previous = mover(t).at;
        }
        // The list is a ring: the last object points back to the list head, and that is where a
        // walk ends.
        mover(5).set_next(object_list.address);
    }
    game_object mover(u32 type) { return game_object(ctx, movers + mover_stride * (type - 1)); }
    zone_current_block block() { return zone_current_block(ctx, block_at); }
    // Sends message n about the given object (0 for none) and returns the answer.
    u32 message(u32 object, u32 n) {
        return call<zone_current_message_tovak3e>(ctx, entity_record(ctx, entity_at), object, n);
    }
};

}  // namespace

// Types 1 and 4 are dropped before the zone is tested, so only movers 2, 3 and 5 reach
// zone_contains_point, in list order. Before message 0 the update pushes nothing.
TEST(zone_current, while_on_it_pushes_types_2_3_and_5_inside_its_zone) {
    current_machine m;
    call<zone_current_create_tovak3e>(m.ctx);
    EXPECT_EQ(m.rec.to(level_ref_find::address)[0], (recorded_call{level_ref_find::address, 16, 256, 0, 0}));
    EXPECT_EQ(m.block().zone(), zone_at);
    EXPECT_EQ(m.block().on(), 0u);
    EXPECT_EQ(m.block().sound(), -1);
    call<zone_current_update_tovak3e>(m.ctx);
    EXPECT_TRUE(m.rec.to(object_push::address).empty());
    EXPECT_EQ(m.message(object_at, 0), 0u);
    // Mover 3 stands outside the zone.
    stub_at(zone_contains_point::address, [&](guest_context& c) {
        m.rec.calls.push_back({zone_contains_point::address, c.a0(), c.a1(), 0, 0});
        // Points are told apart by the address of their position, so mover 3 is tested but gets no
        // push.
        c.v0() = c.a0() == m.mover(3).position_address(0) ? 0 : 1;
    });
    for (u32 frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        // Cleared on each pass, so the second update has to repeat every test and push; the effect
        // is not a single kick at switch-on.
        m.rec.calls.clear();
        call<zone_current_update_tovak3e>(m.ctx);
        const std::vector<recorded_call> tests = {
            {zone_contains_point::address, m.mover(2).position_address(0), zone_at, 0, 0},
            {zone_contains_point::address, m.mover(3).position_address(0), zone_at, 0, 0},
            {zone_contains_point::address, m.mover(5).position_address(0), zone_at, 0, 0}};
        EXPECT_EQ(m.rec.to(zone_contains_point::address), tests);
        // (0, x, 4096) x 133: 544768 along +z.
        const std::vector<recorded_call> pushes = {{object_push::address, m.mover(2).at, 0, 0, 544768},
                                                   {object_push::address, m.mover(5).at, 0, 0, 544768}};
        EXPECT_EQ(m.rec.to(object_push::address), pushes);
    }
}

// The push is the row's x and z times 133 with y left at 0: -1343 * 133 = -178619 and 3333 * 133 =
// 443289. A rotation about one axis could not tell the row from the column so clearly.
TEST(zone_current, a_turned_zone_pushes_along_the_x_and_z_of_its_third_row) {
    // Turned about all three axes: the third row's x and z are -1343 and
    // 3333 (the third column's x is 1924).
    current_machine m;
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 k = 0; k < 9; ++k) zone(m.ctx, zone_at).set_rotation(k, turn[k]);
    call<zone_current_create_tovak3e>(m.ctx);
    m.message(object_at, 0);
    call<zone_current_update_tovak3e>(m.ctx);
    const auto pushes = m.rec.to(object_push::address);
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(pushes[0], (recorded_call{object_push::address, m.mover(2).at, (u32)(-1343 * 133), 0, 3333 * 133}));
}

// The handle in the block decides: -1 while on starts the sound, and a live handle means that it
// is already playing, so two updates give one sound_play.
TEST(zone_current, its_sound_loops_while_on_and_stops_on_the_next_update_when_off) {
    current_machine m;
    call<zone_current_create_tovak3e>(m.ctx);
    m.message(object_at, 0);
    call<zone_current_update_tovak3e>(m.ctx);
    call<zone_current_update_tovak3e>(m.ctx);
    ASSERT_EQ(m.rec.to(sound_play::address).size(), 1u);
    EXPECT_EQ(m.rec.to(sound_play::address)[0], (recorded_call{sound_play::address, m.image + 0x12400, 0, zone_at + 24, block_at + 8}));
    EXPECT_EQ(m.block().sound(), 12);
    m.block().set_sound(-1);  // the voice ended
    call<zone_current_update_tovak3e>(m.ctx);
    EXPECT_EQ(m.rec.to(sound_play::address).size(), 2u);
    // Messages change only the on state. Going off and on between two updates is therefore
    // invisible to the sound, and a plain switch-off stays silent until the next update stops
    // handle 12.
    m.message(object_at, 1);
    m.message(object_at, 0);  // off and on again before the update
    call<zone_current_update_tovak3e>(m.ctx);
    EXPECT_TRUE(m.rec.to(sound_stop::address).empty());
    m.message(object_at, 1);
    EXPECT_TRUE(m.rec.to(sound_stop::address).empty());
    call<zone_current_update_tovak3e>(m.ctx);
    EXPECT_EQ(with_args(m.rec.to(sound_stop::address), {{sound_stop::address, 2}}),
              (std::vector<recorded_call>{{sound_stop::address, 12, 1, 0, 0}}));
    EXPECT_EQ(m.block().sound(), -1);
    // Gives the block a live handle again. The first release stops it and the second finds nothing
    // to stop, so the total is 2 with the stop made by the update.
    m.block().set_sound(4);
    call<zone_current_release_tovak3e>(m.ctx);
    call<zone_current_release_tovak3e>(m.ctx);
    EXPECT_EQ(m.rec.to(sound_stop::address).size(), 2u);
}

// Message 0 switches on, 1 switches off and 2 asks, with 1 as the answer while on. Other numbers
// and calls without an object answer 0 and leave the state alone, even when the current is on.
TEST(zone_current, messages_switch_and_ask_only_with_an_object) {
    struct message_case {
        const char* what;
        u32 on_before;
        bool live;
        u32 message, answer, on_after;
    };
    const message_case cases[] = {
        {"0 switches on", 0, true, 0, 0, 1},   {"1 switches off", 1, true, 1, 0, 0},
        {"2 when off", 0, true, 2, 0, 0},      {"2 when on", 1, true, 2, 1, 1},
        {"3", 1, true, 3, 0, 1},               {"0 without an object", 0, false, 0, 0, 0},
        {"2 without an object", 1, false, 2, 0, 1},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.what);
        current_machine m;
        // Sets the state directly, without create, so each case starts from exactly the value in
        // its row.
        m.block().set_on(c.on_before);
        EXPECT_EQ(m.message(c.live ? object_at : 0, c.message), c.answer);
        EXPECT_EQ(m.block().on(), c.on_after);
    }
}

TEST(zone_current, without_a_zone_or_with_a_broken_list_the_update_stays_bounded) {
    {
        SCOPED_TRACE("no zone found");
        current_machine m;
        // Replaces the fixture's answer, and must come before create, which stores the lookup's
        // result in the block.
        m.rec.watch(level_ref_find::address, 0);
        call<zone_current_create_tovak3e>(m.ctx);
        m.message(object_at, 0);
        call<zone_current_update_tovak3e>(m.ctx);
        EXPECT_TRUE(m.rec.to(zone_contains_point::address).empty());
        EXPECT_TRUE(m.rec.to(sound_play::address).empty());
    }
    {
        SCOPED_TRACE("a list that loops on itself");
        current_machine m;
        // Movers 2 to 5 now form a ring that never comes back to the list head, so the walk needs
        // a limit of its own to end.
        m.mover(5).set_next(m.mover(2).at);
        call<zone_current_create_tovak3e>(m.ctx);
        m.message(object_at, 0);
        call<zone_current_update_tovak3e>(m.ctx);
        EXPECT_LE(m.rec.to(zone_contains_point::address).size(), 4096u);
        // The sound still starts, so the update carries on after it gives up the walk.
        EXPECT_EQ(m.rec.to(sound_play::address).size(), 1u);
    }
}
