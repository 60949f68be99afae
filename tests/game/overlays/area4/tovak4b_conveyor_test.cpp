// Level 4b's conveyor on a synthetic tovak4b image, with its zone, listener
// and the objects it pushes built from their records.
#include <gtest/gtest.h>

#include <array>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/records/class_descriptor.h"
#include "game/records/conveyor_block.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/zone.h"
#include "tests/game/overlays/area4/tovak4b_fixture.h"

using namespace area4_test;

namespace {

constexpr u32 object_at = 0x80150000, entity_at = 0x80150100, block_at = 0x80150200;
constexpr u32 zone_at = 0x80161000, listener_at = 0x80162000;
// Mover n lies at movers + 0x200 x n and has a class descriptor of its own at classes + 0x40 x n,
// so each can have a different component mask.
constexpr u32 movers = 0x80171000, mover_stride = 0x200, classes = 0x80176000;
constexpr u32 belt_sound = 0x134e4, stop_sound = 0x13500;
constexpr s32 centre[3] = {1000, -2000, 3000};

// One object_set_position call with its vector copied out, as the memory behind the pointer may be
// reused. A push passes 0 as the last argument, while the cable lift passes 1 there.
struct placed {
    u32 object;
    s32 x, y, z;
    u32 reset;
    bool operator==(const placed&) const = default;
};

// A conveyor linked to its entity and block, with a zone, a listener and an empty object list.
// Tests add movers or shift the listener, then create and update it and read the pushes and the
// sound calls.
struct conveyor_machine : tovak4b_machine {
    u32 root = 0;                  // fixed_sqrt's answer
    // The squared distances that the conveyor asked the root of, one for each call.
    std::vector<u32> root_args;
    std::vector<placed> pushes;

    conveyor_machine() {
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        stub_at<level_ref_find>([this](guest_context& c) {
            record(level_ref_find::address, c);
            c.v0() = zone_at;
        });
        // The answer does not depend on the argument, so a test can set the root and the axis
        // distances separately and try each limit alone.
        stub_at<fixed_sqrt>([this](guest_context& c) {
            root_args.push_back(c.a0());
            c.v0() = root;
        });
        // Notes the new position without moving the object, so a mover's record keeps the place
        // movers_are gave it.
        stub_at<object_set_position>([this](guest_context& c) {
            const long_vector p(c, c.a1());
            pushes.push_back({c.a0(), p.x(), p.y(), p.z(), c.a2()});
        });
        // Does the real sum, since callers use the result: row times vector in 64 bits, then an
        // arithmetic shift by 12 that rounds down.
        stub_at<matrix_apply_long>([](guest_context& c) {
            const gte_matrix m(c, c.a0());
            const long_vector v(c, c.a1()), out(c, c.a2());
            for (u32 i = 0; i < 3; ++i) {
                s64 s = 0;
                for (u32 j = 0; j < 3; ++j) s += (s64)m.m(3 * i + j) * v.v(j);
                out.set_v(i, (s32)(s >> 12));
            }
            c.v0() = c.a2();
        });
        const zone z(ctx, zone_at);
        for (u32 i = 0; i < 9; ++i) z.set_rotation(i, 0);
        // The third row is the belt's direction, with 4096 as one: a slight negative x, a y that
        // pushes must ignore, and a full z.
        z.set_rotation(6, -1000), z.set_rotation(7, 555), z.set_rotation(8, 4096);
        for (u32 i = 0; i < 3; ++i) z.set_centre(i, centre[i]);
        // Half of this is 200, the part of the end point's distance that comes on top of the fixed
        // 100.
        z.set_extent(2, 400);
        sound_listener_position.set(ctx, listener_at);
        listener(0, 0, 0);
        // The list is a ring: a head that points to itself is an empty one.
        object_list(ctx).set_next(object_list.address);
    }
    // Takes the offset from the listener to the zone's centre, not a position, so a case can state
    // its axis distances directly.
    void listener(s32 x, s32 y, s32 z) {
        const long_vector l(ctx, listener_at);
        l.set_x(centre[0] - x), l.set_y(centre[1] - y), l.set_z(centre[2] - z);
    }
    // Objects in list order: component mask, mount, motion record, inside.
    game_object mover(u32 n) { return game_object(ctx, movers + mover_stride * n); }
    // Links the movers in the order given and closes the ring at the head again, which is where a
    // walk over the list ends. Mover n stands at (100 x n, 7, -50), so the pushed ones can be told
    // apart by x.
    void movers_are(std::initializer_list<std::array<u32, 4>> list) {
        u32 previous = object_list.address, n = 0;
        for (const auto& m : list) {
            const game_object x = mover(n);
            game_object(ctx, previous).set_next(x.at);
            x.set_class_desc(classes + 0x40 * n);
            class_descriptor(ctx, x.class_desc()).set_component_mask((u16)m[0]);
            x.set_mount(m[1]), x.set_motion(m[2]);
            x.set_position_x(100 * (s32)n), x.set_position_y(7), x.set_position_z(-50);
            // Being inside is decided by this set in the fixture, not by the mover's position.
            if (m[3]) in[zone_at].insert(x.at);
            previous = x.at;
            ++n;
        }
        game_object(ctx, previous).set_next(object_list.address);
    }
    conveyor_block block() { return conveyor_block(ctx, block_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    std::vector<timed_call> sounds() { return to({sound_play::address, sound_stop::address}); }
};

}  // namespace

TEST(conveyor, creation_finds_its_zone_and_scrolls_the_belt_by_its_sub_index) {
    conveyor_machine m;
    m.entity().set_option(3);
    // The option indexes a table of words, so option 3 reads the word at +12 and its value becomes
    // the scroll's destination.
    guest_write32(m.ctx, at(0x18718 + 12), 555);
    // Set to a value other than -1 first, so that the reset done by creation can be seen.
    m.block().set_centre_sound(5), m.block().set_end_sound(5), m.block().set_third_sound(5);
    call<conveyor_create>(m.ctx);
    EXPECT_EQ(m.to({level_ref_find::address}), (std::vector<timed_call>{{level_ref_find::address, 16, 256, 0, 0}}));
    const texture_scroll belt = m.block().scroll();
    EXPECT_EQ(belt.source(), 2026u);
    EXPECT_EQ(belt.destination(), 555u);
    EXPECT_EQ(belt.speed(), 6772);
    EXPECT_EQ(belt.offset(), 0);
    EXPECT_EQ(m.block().zone(), zone_at);
    EXPECT_EQ(m.block().centre_sound(), -1);
    EXPECT_EQ(m.block().end_sound(), -1);
    EXPECT_EQ(m.block().third_sound(), -1);
}

// Movable: a motion component (class mask 0x20) or a mount; pushed when
// inside and with a motion record, 13 units along the zone's third row,
// shifted arithmetically (-1000 x 13 >> 12 = -4).
TEST(conveyor, it_pushes_movable_objects_inside_its_zone_while_running) {
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        conveyor_machine m;
        m.movers_are({{0x20, 0, 1, 1},     // pushed
                      {0x20, 0, 0, 1},     // no motion record
                      {0x4, 0x9000, 1, 1}, // mounted: pushed
                      {0x4, 0, 1, 1},      // neither
                      {0x21, 0, 1, 0}});   // outside
        call<conveyor_create>(m.ctx);
        // Bit 0x10 in the entity's flags stops the belt; it is set after creation so that the
        // update alone has to obey it.
        if (stopped) m.entity().set_flags(0x10);
        call<conveyor_update>(m.ctx);
        // The step in x is -4, so 0 becomes -4 and 200 becomes 196; in z it is 13, so -50 becomes
        // -37. The row's 555 would add 7215 >> 12 = 1 to y, but y stays 7 because a push leaves it
        // alone.
        const std::vector<placed> expected = {{m.mover(0).at, -4, 7, -37, 0}, {m.mover(2).at, 196, 7, -37, 0}};
        EXPECT_EQ(m.pushes, stopped ? std::vector<placed>{} : expected);
        EXPECT_EQ(m.block().scroll().offset(), stopped ? 0 : 6772);  // the belt advances while running
    }
}

TEST(conveyor, its_sounds_start_while_the_listener_is_near) {
    // Two limits must both hold, and both include their end value: the root at most 4096 and every
    // axis at most 10000 either way. The wrapped sum shows why the axis limit matters: 65536
    // squared is 0 in 32 bits, so the root alone would call the listener near.
    struct near_case {
        const char* what;
        s32 d[3];
        u32 root, sum;
        bool near;
    };
    const near_case cases[] = {
        {"exactly 4096 away", {4096, 0, 0}, 4096, 16777216, true},
        {"one further by the root", {4097, 0, 0}, 4097, 16785409, false},
        {"an axis at 10000", {0, -10000, 0}, 4000, 100000000, true},
        {"an axis at 10001", {0, 0, 10001}, 100, 100020001, false},
        {"a sum that wraps to 0", {65536, 0, 0}, 0, 0, false},
    };
    for (const near_case& c : cases) {
        SCOPED_TRACE(c.what);
        conveyor_machine m;
        m.listener(c.d[0], c.d[1], c.d[2]);
        m.root = c.root;
        call<conveyor_create>(m.ctx);
        call<conveyor_update>(m.ctx);
        // The root is asked for once in the update, even when an axis is already too far.
        EXPECT_EQ(m.root_args, (std::vector<u32>{c.sum}));
        if (!c.near) {
            EXPECT_TRUE(m.sounds().empty());
            continue;
        }
        // The end point: the zone's third row times -(100 + 200), from the centre.
        EXPECT_EQ(m.sounds(), (std::vector<timed_call>{{sound_play::address, at(belt_sound), 0, zone_at + 24, 0},
                                                       {sound_play::address, at(belt_sound), 0, block_at + 32, 0}}));
        // The other two axes go the same way: y is 555 x -300 >> 12 = -41, rounded down from
        // -40.6, and z is 4096 x -300 >> 12 = -300. Unlike a push, the end point does use the
        // row's y.
        EXPECT_EQ(m.block().end_point().x(), 1000 + 73);  // -1000 x -300 >> 12
        EXPECT_EQ(m.block().end_point().y(), -2000 - 41);
        EXPECT_EQ(m.block().end_point().z(), 3000 - 300);
        EXPECT_EQ(m.block().centre_sound(), 77);
        EXPECT_EQ(m.block().end_sound(), 77);
        // Next frame: nothing new starts, but the end point follows the zone.
        zone(m.ctx, zone_at).set_centre(0, 0);
        // The centre's x went from 1000 to 0; the extra 1000 moves the listener along with it, so
        // the distance is the same as before.
        m.listener(c.d[0] + 1000, c.d[1], c.d[2]);
        call<conveyor_update>(m.ctx);
        EXPECT_EQ(m.sounds().size(), 2u);
        EXPECT_EQ(m.block().end_point().x(), 73);
    }
}

TEST(conveyor, stopping_plays_the_stop_sound_only_while_the_centre_sound_plays) {
    // The handles stand for the centre, end and third sounds, where -1 means not playing. The stop
    // sound comes before the stops and hangs on the first handle alone.
    struct stop_case {
        s32 handles[3];
        std::vector<timed_call> sounds;
    };
    constexpr u32 play = sound_play::address, stop = sound_stop::address;
    const stop_case cases[] = {
        {{4, 5, 6}, {{play, at(stop_sound), 0, 0, 0}, {stop, 4, 1, 0, 0}, {stop, 5, 1, 0, 0}, {stop, 6, 1, 0, 0}}},
        {{-1, 5, -1}, {{stop, 5, 1, 0, 0}}},
        {{4, -1, -1}, {{play, at(stop_sound), 0, 0, 0}, {stop, 4, 1, 0, 0}}},
        {{-1, -1, -1}, {}},
    };
    for (const stop_case& c : cases) {
        // Release stops the same sounds as a stopped update but plays no stop sound, so that call
        // is taken off the expected list below.
        for (bool release : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.handles[0] << " " << c.handles[1] << " " << c.handles[2] << " "
                                            << release);
            conveyor_machine m;
            // The zone is set by hand because creation would reset the three handles to -1.
            m.block().set_zone(zone_at);
            m.block().set_centre_sound(c.handles[0]), m.block().set_end_sound(c.handles[1]);
            m.block().set_third_sound(c.handles[2]);
            m.entity().set_flags(0x10);
            if (release) call<conveyor_release>(m.ctx);
            else call<conveyor_update>(m.ctx);
            std::vector<timed_call> expected = c.sounds;
            if (release && !expected.empty() && expected[0].address == play) expected.erase(expected.begin());
            EXPECT_EQ(m.sounds(), expected);
            EXPECT_EQ(m.block().centre_sound(), -1);
            EXPECT_EQ(m.block().end_sound(), -1);
            EXPECT_EQ(m.block().third_sound(), -1);
            call<conveyor_update>(m.ctx);
            EXPECT_EQ(m.sounds().size(), expected.size());  // nothing twice
        }
    }
}

TEST(conveyor, without_a_zone_it_scrolls_but_neither_pushes_nor_sounds) {
    conveyor_machine m;
    m.movers_are({{0x20, 0, 1, 1}});
    // Takes the place of the constructor's stub, so creation stores a zone of 0.
    stub_at<level_ref_find>([](guest_context& c) { c.v0() = 0; });
    call<conveyor_create>(m.ctx);
    // A root of 0 would count as near, so the silence has to come from the missing zone; the
    // distance is not even worked out.
    m.root = 0;
    call<conveyor_update>(m.ctx);
    EXPECT_EQ(m.block().scroll().offset(), 6772);
    EXPECT_TRUE(m.pushes.empty());
    EXPECT_TRUE(m.sounds().empty());
    EXPECT_TRUE(m.root_args.empty());
}

TEST(conveyor, messages_switch_and_report_the_entity_bit) {
    struct message_case {
        u32 flags_before, message, answer, flags_after;
    };
    // Message 0 clears the stop bit and 1 sets it, the other way round from the cable lift.
    // Message 2 answers 1 while the belt runs and 0 while it is stopped, and 3 and 7 change
    // nothing and answer 0.
    const message_case cases[] = {
        {0x10, 0, 0, 0}, {0x11, 0, 0, 0x1}, {0, 1, 0, 0x10}, {0x10, 1, 0, 0x10},
        {0, 2, 1, 0},    {0x10, 2, 0, 0x10}, {0, 3, 0, 0},   {0x10, 7, 0, 0x10},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags_before << " " << c.message);
        conveyor_machine m;
        const game_object o(m.ctx, object_at);
        // A pattern in the object's own flags, to show that messages work on the entity's flags
        // and leave these as they are.
        o.set_flags_a(0x5a5a);
        m.entity().set_flags(c.flags_before);
        EXPECT_EQ(call<conveyor_message>(m.ctx, m.entity(), object_at, c.message), c.answer);
        EXPECT_EQ(m.entity().flags(), c.flags_after);
        EXPECT_EQ(o.flags_a(), 0x5a5au);
    }
}
