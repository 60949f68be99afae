// Level 4b's cable lift on a synthetic tovak4b image, with its tracks, the
// cable element and the carried model built from their records.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/declarations/overlays/segmented_body/segment_chain.h"
#include "game/records/cable_lift_block.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "tests/game/overlays/area4/tovak4b_fixture.h"

using namespace area4_test;

namespace {

constexpr u32 object_at = 0x80150000, entity_at = 0x80150100, block_at = 0x80150200;
constexpr u32 cable_at = 0x80160000, cable_points = 0x80160100;
// Offsets into the tovak4b image; the expected calls turn them into guest addresses with at().
constexpr u32 middle_sound = 0x13554, end_sound = 0x13570, stop_sound = 0x1358c;
constexpr u32 play = sound_play::address, stop = sound_stop::address;
// Keys: x climbs 4096 a segment, y falls and rises (negative steps), z varies.
constexpr s16 lift_keys[4][3] = {{0, 0, 0}, {4096, -100, 300}, {8192, 200, 300}, {12288, -300, -4096}};
constexpr s16 carried_drop = 1000;  // the carried track runs 1000 below

// A lift that is linked up but not yet created. Its stubs answer the cable lookup and note where
// the lift is put, so a test can run create, message, update and release in turn and then read the
// block, the cable and the call log.
struct lift_machine : tovak4b_machine {
    // What the cable lookup answers; set to 0 before creation, it gives a lift without a cable.
    u32 cable = cable_at;
    // Coordinates copied out during the object_set_position call, because the log keeps registers
    // and the vector behind a1 may change later.
    std::vector<std::array<s32, 3>> placed;

    lift_machine() {
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        // Nine different values, so a term copied to the wrong place shows.
        for (u32 i = 0; i < 9; ++i) o.placement().set_m(i, (s16)(10 + i));
        skeleton = 0x801a0000, item = 0x801a0100;
        // Answers the one request for the cable (71, 1, 0); with other arguments the lift gets 0,
        // as if it had no cable.
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c);
            c.v0() = c.a0() == 71 && c.a1() == 1 && c.a2() == 0 ? cable : 0;
        });
        stub_at<object_set_position>([this](guest_context& c) {
            record(object_set_position::address, c);
            const long_vector p(c, c.a1());
            placed.push_back({p.x(), p.y(), p.z()});
        });
        // A real root, cut to a whole number, because the cable's rest length is checked against
        // it.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        watch<floor_under_point_find>();
        // The two tracks lie back to back: four keys of 8 bytes take 0x20, which leads from
        // 0x187d0 to 0x187f0.
        for (u32 k = 0; k < 4; ++k) {
            const short_vector a(ctx, at(0x187d0 + 8 * k)), b(ctx, at(0x187f0 + 8 * k));
            a.set_x(lift_keys[k][0]), a.set_y(lift_keys[k][1]), a.set_z(lift_keys[k][2]);
            b.set_x(lift_keys[k][0]), b.set_y((s16)(lift_keys[k][1] - carried_drop)), b.set_z(lift_keys[k][2]);
        }
        segment_chain(ctx, cable_at).set_points(cable_points);
        // Creation must clear 0x1000 and release must set it again; the low 1 shows that the other
        // bit survives both.
        segment_chain(ctx, cable_at).set_flags(0x1001);
    }
    cable_lift_block block() { return cable_lift_block(ctx, block_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    segment_point cable_point(u32 n) { return segment_point(ctx, cable_points + 8 * n); }
    // An object of 0 stands for a message that comes without one.
    u32 message(u32 n, u32 object = object_at) {
        return call<cable_lift_message>(ctx, entity(), object, n);
    }
    std::vector<timed_call> sounds() { return to({play, stop}); }
    void update() { call<cable_lift_update>(ctx); }
};

}  // namespace

TEST(cable_lift, creation_shows_the_cable_copies_the_rotation_and_makes_the_carried_model) {
    // Bit 0x10 chooses the end at which the lift is created: set gives the start, 0, and clear
    // gives the far end, 0x2fff.
    for (u32 bit : {0u, 0x10u}) {
        lift_machine m;
        m.entity().set_flags(bit);
        call<cable_lift_create>(m.ctx);
        EXPECT_EQ(m.block().position(), bit ? 0 : 0x2fff);
        EXPECT_EQ(m.block().cable(), cable_at);
        EXPECT_EQ(segment_chain(m.ctx, cable_at).flags(), 0x1u);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(m.block().carried().m(i), (s16)(10 + i));
        EXPECT_EQ(m.to({model_instance_create::address, view_item_create::address}),
                  (std::vector<timed_call>{{model_instance_create::address, 0x80194200, 0, block_at + 8, 0},
                                           {view_item_create::address, 0x801a0000, view_at, 0, 0}}));
        EXPECT_EQ(m.block().skeleton(), 0x801a0000u);
        EXPECT_EQ(m.block().view_item(), 0x801a0100u);
        EXPECT_EQ(m.to({object_set_position::address}).size(), 1u);
        EXPECT_TRUE(m.sounds().empty());  // created at rest: no stop sound
        call<cable_lift_release>(m.ctx);
        // Release hands over the addresses of two words in the block, first the view item's at +4
        // and then the skeleton's at +0.
        EXPECT_EQ(m.to({view_item_destroy::address, draw_node_free::address}),
                  (std::vector<timed_call>{{view_item_destroy::address, block_at + 4, view_at, 0, 0},
                                           {draw_node_free::address, block_at, 1, 0, 0}}));
        EXPECT_EQ(segment_chain(m.ctx, cable_at).flags(), 0x1001u);
    }
}

TEST(cable_lift, a_failed_model_or_a_missing_cable_leaves_their_words_alone) {
    lift_machine m;
    m.skeleton = 0;
    m.cable = 0;
    // A write through a zero cable would land in low memory, so this pattern must still be there
    // after create, update and release.
    guest_write32(m.ctx, 18, 0x5a5a5a5a);
    call<cable_lift_create>(m.ctx);
    EXPECT_TRUE(m.to({view_item_create::address}).empty());
    EXPECT_EQ(m.block().skeleton(), 0u);
    EXPECT_EQ(m.block().view_item(), 0u);
    m.update();
    call<cable_lift_release>(m.ctx);
    EXPECT_TRUE(m.to({view_item_destroy::address, draw_node_free::address}).empty());
    EXPECT_EQ(guest_read32(m.ctx, 18), 0x5a5a5a5au);
    // One placement comes from creation and one from the update: the lift itself is still placed
    // without a cable or a model.
    EXPECT_EQ(m.to({object_set_position::address}).size(), 2u);
}

// Segment n runs from key n to key n + 1; products shift arithmetically, so
// at 0xfff a rising axis stops short of its key, a short fall reaches it.
TEST(cable_lift, placing_interpolates_both_tracks_and_stretches_the_cable) {
    // The bits of position above the low 12 pick the segment, and the low 12 are the fraction of
    // it. 0x1800 is segment 1 at 2048 / 4096, so x = 4096 + 2048 = 6144 and y = -100 + 150 = 50.
    // At 0x2fff the z step is -4396 x 4095 >> 12 = -4395, and 300 - 4395 = -4095 is one short of
    // the key.
    struct place_case {
        s32 position;
        s32 p[3];
    };
    const place_case cases[] = {
        {0, {0, 0, 0}},
        {0x800, {2048, -50, 150}},
        {0x1800, {6144, 50, 300}},
        {0x2fff, {12287, -300, -4095}},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.position);
        lift_machine m;
        // Placing takes the cable and the position from the block, so the test sets both by hand
        // and skips creation.
        m.block().set_cable(cable_at);
        m.block().set_position(c.position);
        call<cable_lift_place>(m.ctx, game_object(m.ctx, object_at), 0u);
        ASSERT_EQ(m.placed.size(), 1u);
        EXPECT_EQ(m.placed[0], (std::array<s32, 3>{c.p[0], c.p[1], c.p[2]}));
        EXPECT_EQ(m.to({object_set_position::address})[0].a2, 1u);
        EXPECT_EQ(m.to({floor_under_point_find::address}),
                  (std::vector<timed_call>{{floor_under_point_find::address, object_at, 0, 0, 0}}));
        EXPECT_EQ(m.block().carried().t(0), c.p[0]);
        EXPECT_EQ(m.block().carried().t(1), c.p[1] - carried_drop);
        EXPECT_EQ(m.block().carried().t(2), c.p[2]);
        const segment_chain cable(m.ctx, cable_at);
        EXPECT_EQ(cable.rest_length(), 333);  // 1000 / 3
        // The cable's last point follows the lift and its first point the carried model, so the
        // two differ by the drop in y alone.
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(m.cable_point(3).v(i), (s16)c.p[i]);
            EXPECT_EQ(m.cable_point(0).v(i), (s16)(c.p[i] - (i == 1 ? carried_drop : 0)));
        }
    }
}

// 120 frames of delay, then 308 frames to the far end with a travel loop per
// segment; silence at the far end; straight back (no delay) and a stop
// sound on arriving at the start.
TEST(cable_lift, a_full_run_there_and_back) {
    lift_machine m;
    m.entity().set_flags(0x10);
    call<cable_lift_create>(m.ctx);
    EXPECT_EQ(m.message(1), 0u);
    EXPECT_EQ(m.block().delay(), 120);
    // The count runs on through both loops, and the limit of 1000 makes a stuck lift fail the test
    // instead of hanging it. Frames 1 to 120 use up the delay and frame 121 already moves, so that
    // frame is also the first of the 308.
    int frames = 0;
    while (m.block().position() == 0 && frames < 1000) m.update(), ++frames;
    EXPECT_EQ(frames, 121);
    while (m.block().position() != 0x2fff && frames < 1000) m.update(), ++frames;
    // 308 frames fit a step of 40: 307 x 40 = 12280, and the last frame covers the 7 left to
    // 12287.
    EXPECT_EQ(frames, 120 + 308);
    m.update();
    // 77 is the handle that the stubbed play returns. Each loop is stopped before the next
    // segment's loop starts, so two travel loops do not overlap.
    const std::vector<timed_call> forward = {
        {play, at(end_sound), 0, 0, 0}, {stop, 77, 1, 0, 0}, {play, at(middle_sound), 0, 0, 0},
        {stop, 77, 1, 0, 0},            {play, at(end_sound), 0, 0, 0}, {stop, 77, 1, 0, 0}};
    EXPECT_EQ(m.sounds(), forward);
    EXPECT_EQ(m.block().end_sound(), -1);
    m.calls.clear();
    m.message(0);
    EXPECT_EQ(m.block().delay(), 0);
    frames = 0;
    while (m.block().position() != 0 && frames < 1000) m.update(), ++frames;
    EXPECT_EQ(frames, 308);
    // Two frames at rest, to show that the arrival sound is not played again.
    m.update();
    m.update();
    const std::vector<timed_call> back = {
        {play, at(end_sound), 0, 0, 0}, {stop, 77, 1, 0, 0}, {play, at(middle_sound), 0, 0, 0},
        {stop, 77, 1, 0, 0},            {play, at(end_sound), 0, 0, 0}, {play, at(stop_sound), 0, 0, 0},
        {stop, 77, 1, 0, 0}};
    EXPECT_EQ(m.sounds(), back);
    // The lift is at rest and has no loop left, so a made-up handle gives release something to
    // stop.
    m.block().set_middle_sound(9);
    call<cable_lift_release>(m.ctx);
    EXPECT_EQ(m.to({stop}).back(), (timed_call{stop, 9, 1, 0, 0}));
    EXPECT_EQ(m.block().middle_sound(), -1);
}

TEST(cable_lift, messages_set_the_end_and_arm_the_delay_only_at_the_start) {
    struct message_case {
        const char* what;
        u32 bit;
        s32 position;
        bool object;
        u32 message, bit_after;
        s32 delay;
    };
    // Message 0 sets bit 0x10, 1 clears it and 2 leaves it. The delay needs message 0 or 1, an
    // object and a position of exactly 0; whether the bit really changes does not matter. Without
    // an object the bit still changes.
    const message_case cases[] = {
        {"0 at the far end", 0, 0x2fff, true, 0, 0x10, 0},
        {"1 at the start", 0x10, 0, true, 1, 0, 120},
        {"0 at the start re-arms", 0x10, 0, true, 0, 0x10, 120},
        {"1 midway", 0x10, 40, true, 1, 0, 0},
        {"1 without an object", 0x10, 0, false, 1, 0, 0},
        {"2 at the start", 0x10, 0, true, 2, 0x10, 0},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.what);
        lift_machine m;
        // The extra 0x1 shows that a message changes no bit but 0x10 here.
        m.entity().set_flags(c.bit | 0x1);
        m.block().set_position(c.position);
        EXPECT_EQ(m.message(c.message, c.object ? object_at : 0), 0u);
        EXPECT_EQ(m.entity().flags(), c.bit_after | 0x1);
        EXPECT_EQ(m.block().delay(), c.delay);
    }
}
