#include <gtest/gtest.h>

#include <cmath>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/interact_point.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/texture_frame.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/vector_stand_ins.h"

namespace {

// Angles count 4096 to the turn, and directions use 4096 for 1.0. For example unit_cos(1024) is 0
// and unit_sin(1024) is 4096, a quarter turn that points along +z.
constexpr double turn = 4096.0;
s16 unit_cos(s32 a) { return (s16)std::lround(4096 * std::cos(a * 2 * M_PI / turn)); }
s16 unit_sin(s32 a) { return (s16)std::lround(4096 * std::sin(a * 2 * M_PI / turn)); }

// A hero at the origin facing +z, an empty point list and the table-driven
// square root and arctangent replaced by host references.
struct points_fixture {
    // The machine is declared first because the members below are built from its context, and
    // members are initialised in order of declaration.
    game_machine m;
    call_recorder log;
    static constexpr u32 hero_at = 0x80180000, char_at = 0x80180400, private_at = 0x80180800,
                         view_at = 0x80181000, camera_at = 0x80181400, owner_at = 0x80182000,
                         points_at = 0x80184000, markers_at = 0x80186000, callback_at = 0x80188000;
    game_object hero{m.ctx, hero_at};
    character_record ch{m.ctx, char_at};
    aim_targets aim = player_private(m.ctx, private_at).weapon_state();
    gte_matrix camera{m.ctx, camera_at};

    points_fixture() {
        // These links let the update reach the character and the private block from the global
        // player pointer.
        hero.set_character(char_at);
        hero.set_private_block(private_at);
        player_object.set(m.ctx, hero_at);
        face(1024);
        main_view.set(m.ctx, view_at);
        render_view(m.ctx, view_at).set_camera_matrix(camera_at);
        // The cast drops the fraction, so a true distance of 100.5 counts as 100.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        // Both arguments are read as signed and half a turn is 2048, so (100, 0) gives 1024 and
        // (-100, 0) gives -1024. Results run from -2048 to 2048, which is why differences between
        // them may need wrapping.
        stub_at<fixed_atan2>([](guest_context& c) {
            c.v0() = (u32)(s32)std::lround(std::atan2((double)(s32)c.a0(), (double)(s32)c.a1()) * 2048 / M_PI);
        });
        log.watch_all({message_prompt_set::address, sound_play::address, inventory_screen_open::address,
                       mesh_instance_release_chain::address});
        // The list head has to be set up before add() can link the first point to it.
        call<interact_points_init>(m.ctx);
    }
    // The hero's position (whole and proximity) and its forward direction.
    void hero_at_point(s32 x, s32 y, s32 z) {
        const s32 p[3] = {x, y, z};
        for (u32 i = 0; i < 3; ++i) {
            hero.set_position(i, p[i]);
            // The proximity copy is narrowed to 16 bits, so test coordinates have to fit that
            // range for both copies to agree.
            hero.set_centre(i, (s16)p[i]);
        }
    }
    // Rotation elements 2 and 8 are the x and z of the forward direction, so growing angles turn
    // from +x toward +z.
    void face(s32 angle) {
        hero.set_rotation(2, unit_cos(angle));
        hero.set_rotation(8, unit_sin(angle));
    }
    // Point i registered as a fixed point at (x, y, z) facing `facing` (12-bit angle).
    interact_point add(u32 i, s16 x, s16 y, s16 z, u32 flags = 0, s32 range = 200, s32 facing = -1024) {
        // Points lie 64 bytes apart and their transforms 32 bytes apart, starting 0x1000 further
        // on.
        const interact_point p(m.ctx, points_at + 64 * i);
        const gte_matrix t(m.ctx, points_at + 0x1000 + 32 * i);
        t.set_t(0, x);
        t.set_t(1, y);
        t.set_t(2, z);
        // Registration takes the owner from the current object, so it is set for the call and
        // cleared again afterwards.
        current_object.set(m.ctx, owner_at + 0x100 * i);
        // The range is the fifth argument and travels on the guest stack; the frame makes room for
        // it.
        guest_frame f(m.ctx, 24);
        call<interact_point_register>(m.ctx, p.at, flags, t.at, 0u, range);
        current_object.set(m.ctx, 0);
        // Registration leaves the facing at +z, so the wanted direction must be written after the
        // call or it would be lost.
        p.set_facing_x(unit_cos(facing));
        p.set_facing_z(unit_sin(facing));
        return p;
    }
    // Gives the point a marker without building a mesh, at its own address per index, so that
    // tests can read its fade and flags.
    mesh_instance give_marker(const interact_point& p, u32 i) {
        const mesh_instance mi(m.ctx, markers_at + 0x100 * i);
        p.set_marker(mi.at);
        return mi;
    }
    // One call stands for one frame. The returned address is the point chosen in that frame, or 0
    // for none.
    u32 update() {
        call<interact_points_update>(m.ctx);
        return current_interact_point(m.ctx);
    }
};

TEST(interact_points, registration_links_in_order_and_unregistration_unlinks) {
    points_fixture f;
    const interact_point a = f.add(0, 10, 20, 30, interact_bits::prompt_a, 77);
    // The head is read through the same record type as the points, so its own next and previous
    // links close the ring.
    const u32 head = interact_point_list.address;
    EXPECT_EQ(a.flags(), interact_bits::prompt_a);
    EXPECT_EQ(a.range(), 77);
    EXPECT_EQ(a.owner(), points_fixture::owner_at);
    EXPECT_EQ(a.prompt(), -1);
    EXPECT_EQ(a.item(), -1);
    EXPECT_EQ(a.position(0), 10);
    EXPECT_EQ(a.position(2), 30);

    // A local point keeps the offset its owner wrote; the facing starts at +z.
    const interact_point b(f.m.ctx, points_fixture::points_at + 64);
    // The offset is written before registering, to show that the local flag stops registration
    // from replacing it with the transform's position.
    b.set_position(0, -5);
    {
        guest_frame fr(f.m.ctx, 24);
        call<interact_point_register>(f.m.ctx, b.at, interact_bits::local, points_fixture::points_at + 0x1000, 0u, 50);
    }
    EXPECT_EQ(b.position(0), -5);
    EXPECT_EQ(b.facing_x(), 0);
    EXPECT_EQ(b.facing_z(), 4096);
    const interact_point c = f.add(2, 0, 0, 0);

    // Forward from the head the ring reads a, b, c and then the head again, so a new point joins
    // at the tail.
    EXPECT_EQ(interact_point(f.m.ctx, head).next(), a.at);
    EXPECT_EQ(a.next(), b.at);
    EXPECT_EQ(b.next(), c.at);
    EXPECT_EQ(c.next(), head);
    EXPECT_EQ(interact_point(f.m.ctx, head).previous(), c.at);
    EXPECT_EQ(c.previous(), b.at);

    const mesh_instance mk = f.give_marker(b, 0);
    // With a marker attached and b current, unregistering has to release the marker and clear the
    // current point as well as join a to c.
    current_interact_point.set(f.m.ctx, b.at);
    call<interact_point_unregister>(f.m.ctx, b.at);
    EXPECT_EQ(a.next(), c.at);
    EXPECT_EQ(c.previous(), a.at);
    // Zeroed links mean that b is out of the ring, and the second call below must then leave a and
    // c alone.
    EXPECT_EQ(b.next(), 0u);
    EXPECT_EQ(b.previous(), 0u);
    EXPECT_EQ(b.marker(), 0u);
    EXPECT_EQ(current_interact_point(f.m.ctx), 0u);
    ASSERT_EQ(f.log.calls.size(), 1u);
    EXPECT_EQ(f.log.calls[0].address, mesh_instance_release_chain::address);
    EXPECT_EQ(f.log.calls[0].a0, mk.at);

    // Again: nothing left to unlink or release, the list stays whole.
    call<interact_point_unregister>(f.m.ctx, b.at);
    EXPECT_EQ(a.next(), c.at);
    EXPECT_EQ(f.log.calls.size(), 1u);
    call<interact_point_unregister>(f.m.ctx, a.at);
    call<interact_point_unregister>(f.m.ctx, c.at);
    // An empty ring is a head linked to itself in both directions, not a pair of zeros.
    EXPECT_EQ(interact_point(f.m.ctx, head).next(), head);
    EXPECT_EQ(interact_point(f.m.ctx, head).previous(), head);
}

TEST(interact_points, the_best_point_is_chosen_by_distance_and_angles) {
    struct row {
        const char* name;
        s16 z, y;           // point straight ahead of the hero
        s32 range, facing;  // the point's facing, -1024 = toward the hero
        u32 flags;
        bool chosen, in_range;
    };
    // The hero stands at the origin, so z is the distance and y the height. The range is
    // inclusive: 100 passes for a range of 100 and 101 fails. The facing may be up to 1024 off: 0
    // is 1024 away from -1024 and passes, 1 is 1025 away and fails. Being in range is separate
    // from being chosen, so a disabled point or one facing away still gets that mark.
    const row rows[] = {
        {"ahead", 100, 0, 200, -1024, 0, true, true},
        {"at the range", 100, 0, 100, -1024, 0, true, true},
        {"one past the range", 101, 0, 100, -1024, 0, false, false},
        {"height at the range", 10, 100, 100, -1024, 0, true, true},
        {"height past the range", 10, 101, 100, -1024, 0, false, false},
        {"facing 1024 off", 100, 0, 200, 0, 0, true, true},
        {"facing 1025 off", 100, 0, 200, 1, 0, false, true},
        {"facing away", 100, 0, 200, 1024, 0, false, true},
        {"facing away, any side", 100, 0, 200, 1024, interact_bits::any_side, true, true},
        {"disabled", 100, 0, 200, -1024, interact_bits::disabled, false, true},
    };
    for (const row& r : rows) {
        // A fresh machine for each row keeps the flags and links of one case out of the next.
        points_fixture f;
        const interact_point p = f.add(0, 0, r.y, r.z, r.flags, r.range, r.facing);
        EXPECT_EQ(f.update(), r.chosen ? p.at : 0u) << r.name;
        EXPECT_EQ((p.flags() & interact_bits::in_range) != 0, r.in_range) << r.name;
        EXPECT_EQ((p.flags() & interact_bits::chosen_once) != 0, r.chosen) << r.name;
        EXPECT_EQ((p.flags() & interact_bits::current) != 0, r.chosen) << r.name;
    }
}

TEST(interact_points, the_hero_must_look_toward_the_point) {
    // Forward direction of the hero relative to the point straight ahead (1024).
    struct row { s32 off; bool chosen; };
    // The limit is 796 to either side, just under 70 degrees, and inclusive: 796 passes and 797
    // fails. 341 is where scoring begins to charge for the angle, which makes no difference with a
    // single point.
    const row rows[] = {{0, true}, {341, true}, {-796, true}, {796, true}, {797, false}, {-797, false}, {2048, false}};
    for (const row& r : rows) {
        points_fixture f;
        f.face(1024 + r.off);
        const interact_point p = f.add(0, 0, 0, 100);
        EXPECT_EQ(f.update(), r.chosen ? p.at : 0u) << r.off;
    }
    points_fixture f;
    f.face(-1024);  // facing away, but the point does not ask
    const interact_point p = f.add(0, 0, 0, 100, interact_bits::any_heading);
    EXPECT_EQ(f.update(), p.at);
}

TEST(interact_points, scores_prefer_near_and_straight_and_ties_keep_the_first) {
    {
        points_fixture f;
        f.add(0, 0, 0, 150);
        // The nearer point is registered second, so it has to win by score and not by its place in
        // the list. Distance counts by half and the lower score wins: 50 against 75.
        const interact_point near = f.add(1, 0, 0, 100);
        EXPECT_EQ(f.update(), near.at);
    }
    {
        // 40 nearer (score 20 less) but 100 off its facing (400 more).
        points_fixture f;
        // This point scores 140 / 2 = 70. The next has 100 / 2 = 50 for distance plus 4 * 100 =
        // 400 for its facing, 450 in all.
        const interact_point straight = f.add(0, 0, 0, 140);
        f.add(1, 0, 0, 100, 0, 200, -1024 + 100);
        EXPECT_EQ(f.update(), straight.at);
    }
    {
        // A hero turned by 400 (beyond 341) pays 400; within 341 it pays nothing.
        points_fixture f;
        // Both points share one place and pay 50 for distance. The first adds 400 for the hero's
        // heading and ends at 450; the second ignores the heading and stays at 50.
        f.face(1024 + 400);
        const interact_point turned = f.add(0, 0, 0, 100, 0, 500);
        const interact_point free_heading = f.add(1, 0, 0, 100, interact_bits::any_heading, 500);
        EXPECT_EQ(f.update(), free_heading.at);
        // The first point was the best one so far when it was examined, so it keeps chosen_once
        // although the later point took over.
        EXPECT_NE(turned.flags() & interact_bits::chosen_once, 0u);
    }
    {
        points_fixture f;
        const interact_point first = f.add(0, 0, 0, 100);
        f.add(1, 0, 0, 100);
        // A later point must score strictly lower to take over, so registration order settles a
        // tie.
        EXPECT_EQ(f.update(), first.at);
    }
}

TEST(interact_points, angle_differences_beyond_half_a_turn_wrap_around) {
    // From the point the hero lies at 2000; the point faces -2000: 96 apart.
    points_fixture f;
    // Unit directions are 4096 long, hence the range of 5000. The raw difference 2000 - (-2000) is
    // 4000, which wraps to 4096 - 4000 = 96 and lies well within 1024.
    f.hero_at_point(unit_cos(2000), 0, unit_sin(2000));
    const interact_point p = f.add(0, 0, 0, 0, interact_bits::any_heading, 5000, -2000);
    EXPECT_EQ(f.update(), p.at);
    // The facing becomes -970. The raw difference 2000 + 970 = 2970 wraps to 4096 - 2970 = 1126,
    // past the limit of 1024.
    p.set_facing_x(unit_cos(-2000 + 1030));  // 1030 the other way round: too far
    p.set_facing_z(unit_sin(-2000 + 1030));
    EXPECT_EQ(f.update(), 0u);
}

TEST(interact_points, an_aim_candidate_or_a_grabbable_object_blocks_every_point) {
    for (int which = 0; which < 2; ++which) {
        points_fixture f;
        const interact_point p = f.add(0, 0, 0, 100);
        bool called = false;
        stub_at(points_fixture::callback_at, [&](guest_context& c) { called = true; c.v0() = 1; });
        p.set_callback(points_fixture::callback_at);
        p.set_prompt(7);
        // The two blocking conditions live in different records: the aim candidate in the weapon
        // state, the grab mark in the character.
        if (which == 0) f.aim.set_candidate(0x80190000);
        else f.ch.set_grab_ahead(1);
        // With a use request pending, a point that was still active would reveal itself through
        // the callback. The request must also survive, since no point takes it.
        f.ch.set_state(0x200000);
        EXPECT_EQ(f.update(), 0u) << which;
        // Range marking goes on while the points are blocked; choosing, prompting and using do
        // not.
        EXPECT_NE(p.flags() & interact_bits::in_range, 0u);
        EXPECT_EQ(p.flags() & (interact_bits::used | interact_bits::chosen_once), 0u);
        EXPECT_TRUE(f.log.calls.empty());
        EXPECT_FALSE(called);
        EXPECT_EQ(f.ch.state(), 0x200000u);
    }
}

TEST(interact_points, the_prompt_takes_its_form_from_the_flags) {
    struct row { u32 flags; s16 prompt; bool shown; u32 text, parameter, argument; };
    // With no flag or with prompt_a the text is fixed, 844 or 840, and the prompt number goes
    // along as the argument. With prompt_b alone the prompt number is itself the text and the
    // argument is 0. When both are set prompt_a wins, as the text is 840 and not 0. A prompt of 0
    // is shown, while -1 shows nothing.
    const row rows[] = {
        {0, 12, true, 844, (u32)-5, 12},
        {interact_bits::prompt_a, 12, true, 840, 45, 12},
        {interact_bits::prompt_b, 12, true, 12, (u32)-5, 0},
        {interact_bits::prompt_a | interact_bits::prompt_b, 0, true, 840, 45, 0},
        {interact_bits::prompt_a, -1, false, 0, 0, 0},
    };
    for (const row& r : rows) {
        points_fixture f;
        const interact_point p = f.add(0, 0, 0, 100, r.flags);
        p.set_prompt(r.prompt);
        f.update();
        const auto calls = f.log.to(message_prompt_set::address);
        ASSERT_EQ(calls.size(), r.shown ? 1u : 0u) << r.flags;
        if (r.shown) {
            EXPECT_EQ(calls[0].a0, r.text) << r.flags;
            EXPECT_EQ(calls[0].a1, r.parameter) << r.flags;
            EXPECT_EQ(calls[0].a2, r.argument) << r.flags;
        }
    }
}

TEST(interact_points, the_marker_pulses_every_33_frames_and_restarts_on_a_new_point) {
    points_fixture f;
    const interact_point a = f.add(0, 0, 0, 100);
    const interact_point b = f.add(1, 0, 0, 150);
    const mesh_instance ma = f.give_marker(a, 0), mb = f.give_marker(b, 1);
    a.set_flags(a.flags() | interact_bits::highlight | interact_bits::any_side);
    b.set_flags(b.flags() | interact_bits::highlight | interact_bits::any_side);
    std::vector<s16> seen;
    // Seventy frames cover two full periods of 33, enough for the repeat check below.
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(f.update(), a.at);
        seen.push_back(ma.fade());
    }
    // Offset 11 marks the highlighted current point; it goes back to 0 once another point takes
    // over.
    EXPECT_EQ(ma.colour_offset(), 11);
    // Each frame adds 176, so frame 16 reaches 16 * 176 = 2816. Frame 17 holds the peak, frame 18
    // is down to 2640, and frame 33 is back at 0, where the next period starts.
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 176);
    EXPECT_EQ(seen[16], 2816);
    EXPECT_EQ(seen[17], 2816);
    EXPECT_EQ(seen[18], 2640);
    EXPECT_EQ(seen[33], 0);
    for (int i = 0; i + 33 < 70; ++i) EXPECT_EQ(seen[i], seen[i + 33]) << i;
    // The point that is not current shows its distance instead.
    EXPECT_EQ(mb.fade(), 150 / 2 + 2816);

    // A switches off: its highlight ends, B's starts with the pulse at 0.
    a.set_flags(a.flags() | interact_bits::disabled);
    // The nearer point is disabled, so the choice falls to b in spite of its higher score.
    EXPECT_EQ(f.update(), b.at);
    EXPECT_EQ(ma.colour_offset(), 0);
    EXPECT_EQ(mb.colour_offset(), 11);
    // Without a restart this frame, the 71st, would be 4 steps into the third period and show 4 *
    // 176 = 704.
    EXPECT_EQ(mb.fade(), 0);
    // No longer current, a shows its distance above the pulse's peak: 50 + 2816 = 2866.
    EXPECT_EQ(ma.fade(), 100 / 2 + 2816);
    EXPECT_EQ(f.update(), b.at);
    EXPECT_EQ(mb.fade(), 176);
}

TEST(interact_points, markers_hide_when_the_point_faces_away_from_the_camera) {
    struct row { s16 camera_z; u32 flags; u32 start, hidden; };
    // The point faces -z. A camera element of -4096 agrees with that direction and hides the
    // marker; 4096 opposes it and shows the marker, even if it started hidden. With any_side the
    // hidden bit is left as it was, whether 0 or 1.
    const row rows[] = {
        {-4096, 0, 0, 1},  // the point faces -z, the camera's axis looks along -z too
        {4096, 0, 1, 0},
        {-4096, interact_bits::any_side, 0, 0},
        {4096, interact_bits::any_side, 1, 1},
    };
    for (const row& r : rows) {
        points_fixture f;
        f.camera.set_m(8, r.camera_z);
        // The point is disabled, which shows that marker visibility is worked out independently of
        // the choice.
        const interact_point p = f.add(0, 0, 0, 100, r.flags | interact_bits::disabled);
        const mesh_instance mk = f.give_marker(p, 0);
        // Flag 0x200 has to come through unchanged while bit 0 is rewritten.
        mk.set_flags(0x200 | r.start);
        f.update();
        EXPECT_EQ(mk.flags(), 0x200 | r.hidden) << r.camera_z << " " << r.flags;
    }
}

TEST(interact_points, a_local_point_follows_its_transform) {
    points_fixture f;
    // A quarter turn about y: local +x goes to world -z, local +z to world +x.
    const gte_matrix t(f.m.ctx, points_fixture::points_at + 0x1000);
    // The matrix is stored by rows: element 2 carries local z into world x, and element 6 carries
    // local x into world -z.
    t.set_m(2, 4096);
    t.set_m(4, 4096);
    t.set_m(6, -4096);
    t.set_t(0, 0x10000 + 300);  // only the low halves count
    t.set_t(1, 0);
    t.set_t(2, 500);
    const interact_point p(f.m.ctx, points_fixture::points_at);
    // The offset (100, 0, 0) turns into (0, 0, -100); adding the translation (300, 0, 500) gives
    // (300, 0, 400).
    p.set_position(0, 100);
    {
        guest_frame fr(f.m.ctx, 24);
        call<interact_point_register>(f.m.ctx, p.at, interact_bits::local | interact_bits::disabled, t.at, 0u, 1000);
    }
    const mesh_instance mk = f.give_marker(p, 0);
    // World position (300, 0, 400), world facing +x; the hero stands 60 to its -x side.
    f.hero_at_point(240, 0, 400);
    // The camera axis now runs along +x, the same as the point's world facing, so the marker must
    // hide. The untransformed facing +z would be at a right angle to it.
    f.camera.set_m(2, 4096);
    f.update();
    // From x 240 to x 300 is 60, so the fade is 30 + 2816 = 2846. The point is disabled, hence
    // distance and not the pulse.
    EXPECT_EQ(mk.fade(), 60 / 2 + 2816);
    EXPECT_EQ(mk.flags() & mesh_instance_bits::hidden, 1u);
    EXPECT_EQ(p.position(0), 100);  // the local offset stays
}

TEST(interact_points, using_the_current_point_runs_its_callback_as_its_owner) {
    struct row { const char* name; bool callback; u32 result; u32 flags; bool used, keeps_request; };
    // A callback result of 0 refuses the use, and a point without a callback accepts it. With
    // immediate_use the request bit 0x200000 is also taken out of the state; in the other rows it
    // stays.
    const row rows[] = {
        {"accepted", true, 1, 0, true, true},
        {"refused", true, 0, 0, false, true},
        {"no callback", false, 0, 0, true, true},
        {"immediate", true, 1, interact_bits::immediate_use, true, false},
    };
    for (const row& r : rows) {
        points_fixture f;
        const interact_point p = f.add(0, 0, 0, 100, r.flags);
        u32 seen_owner = 0, seen_a0 = 0, seen_a1 = 0, calls = 0;
        stub_at(points_fixture::callback_at, [&](guest_context& c) {
            ++calls;
            // The owner is read inside the callback because the current object has been reset by
            // the time the update returns.
            seen_owner = current_object(c);
            seen_a0 = c.a0();
            seen_a1 = c.a1();
            c.v0() = r.result;
        });
        if (r.callback) p.set_callback(points_fixture::callback_at);
        // 0x200000 asks for a use. The extra 1 shows that taking the request clears that bit
        // alone.
        f.ch.set_state(0x200001);
        // A value that is neither 0 nor the owner lets the check below see that the current object
        // ends at 0 and is not put back.
        current_object.set(f.m.ctx, 0x80170000);
        f.update();
        EXPECT_EQ(calls, r.callback ? 1u : 0u) << r.name;
        if (r.callback) {
            EXPECT_EQ(seen_owner, points_fixture::owner_at) << r.name;
            EXPECT_EQ(seen_a0, p.at) << r.name;
            // A plain use passes -1 as the second argument, where the inventory poll passes the
            // offered item.
            EXPECT_EQ(seen_a1, 0xffffffffu) << r.name;
        }
        EXPECT_EQ(current_object(f.m.ctx), 0u) << r.name;
        EXPECT_EQ((p.flags() & interact_bits::used) != 0, r.used) << r.name;
        EXPECT_EQ(f.ch.state(), r.keeps_request ? 0x200001u : 1u) << r.name;
        // The use lasts until the point's next update.
        f.ch.set_state(0);
        // With the request gone this update cannot mark a new use, so a flag still set would be
        // left over from the first.
        f.update();
        EXPECT_EQ(p.flags() & interact_bits::used, 0u) << r.name;
    }
}

TEST(interact_points, an_inventory_point_opens_the_screen_instead_of_the_callback) {
    points_fixture f;
    const interact_point p = f.add(0, 0, 0, 100, interact_bits::opens_inventory);
    bool called = false;
    stub_at(points_fixture::callback_at, [&](guest_context& c) { called = true; c.v0() = 1; });
    p.set_callback(points_fixture::callback_at);
    f.ch.set_state(0x200000);
    f.update();
    EXPECT_FALSE(called);
    // The order matters as well as the calls: the sound is started before the screen opens.
    EXPECT_EQ(f.log.order(), (std::vector<u32>{sound_play::address, inventory_screen_open::address}));
    EXPECT_EQ(f.log.calls[0].a0, inventory_open_sound);
    // Opening the screen does not count as a use. The flag follows later, when an item is taken
    // through the poll.
    EXPECT_EQ(p.flags() & interact_bits::used, 0u);
}

TEST(interact_points, the_inventory_offers_items_to_the_current_point) {
    points_fixture f;
    EXPECT_EQ(call<interact_point_poll>(f.m.ctx, 5u), 0u);  // no current point
    const interact_point p = f.add(0, 0, 0, 100);
    ASSERT_EQ(f.update(), p.at);

    // Without a callback the accepted item decides, compared as signed words.
    struct row { s16 item; u32 offered; u32 result; };
    // The stored item has 16 bits and is sign-extended, so -1 matches 0xffffffff but not 0xffff,
    // which is 65535 as a word.
    const row rows[] = {{5, 5, 1}, {5, 6, 0}, {-1, 0xffffffff, 1}, {-1, 0xffff, 0}};
    for (const row& r : rows) {
        p.set_item(r.item);
        // Clears the mark left by the row before; otherwise a refusal would look like an accepted
        // item.
        p.set_flags(p.flags() & ~interact_bits::took_item);
        EXPECT_EQ(call<interact_point_poll>(f.m.ctx, r.offered), r.result) << r.offered;
        EXPECT_EQ((p.flags() & interact_bits::took_item) != 0, r.result != 0) << r.offered;
    }

    u32 seen_owner = 0, seen_item = 0;
    // Once a callback is set, its answer decides and is passed back unchanged: 3 here, although
    // the stored item is still -1 and does not match the offered 9.
    stub_at(points_fixture::callback_at, [&](guest_context& c) {
        seen_owner = current_object(c);
        seen_item = c.a1();
        c.v0() = 3;
    });
    p.set_callback(points_fixture::callback_at);
    EXPECT_EQ(call<interact_point_poll>(f.m.ctx, 9u), 3u);
    EXPECT_EQ(seen_owner, points_fixture::owner_at);
    EXPECT_EQ(seen_item, 9u);
    EXPECT_EQ(current_object(f.m.ctx), 0u);

    // The taken item shows as a use for one update.
    f.update();
    // The update exchanges took_item for used, so the two marks do not appear together.
    EXPECT_EQ(p.flags() & (interact_bits::took_item | interact_bits::used), interact_bits::used);
    f.update();
    EXPECT_EQ(p.flags() & (interact_bits::took_item | interact_bits::used), 0u);
}

}  // namespace

namespace {

// Marker building with mesh_instance_create standing in: the instance gets
// empty buffers and takes the point's transform as its placement.
struct marker_fixture : points_fixture {
    static constexpr u32 inst_at = 0x8018a000, corners_at = 0x8018c000, frame_at = 0x8018d000,
                         mesh_at = 0x8018e000;
    mesh_instance inst{m.ctx, inst_at};
    marker_fixture() {
        // Creation answers with a fixed instance whose buffers are already in place, because the
        // face routine writes its vertices and primitives through these pointers.
        log.watch(mesh_instance_create::address, inst_at, [](guest_context& c) {
            const mesh_instance mi(c, inst_at);
            mi.set_vertices(inst_at + 0x100);
            mi.set_primitives(inst_at + 0x200);
            mi.set_placement(c.a1());
        });
        log.watch(mesh_instance_attach::address);
        stub_at<vector_normalize>(normalize_long_stand_in);
        // Two different words let the tests see which default ends up in which texture field.
        default_texture_word_a.set(m.ctx, 0x11223344);
        default_texture_word_b.set(m.ctx, 0x55667788);
    }
    u32 corner(u32 k, s16 x, s16 y, s16 z, u16 extra = 0) {
        const mesh_vertex v(m.ctx, corners_at + 8 * k);
        v.set_v(0, x);
        v.set_v(1, y);
        v.set_v(2, z);
        v.set_colour_index(extra);
        return v.at;
    }
    // The fourth corner is the fifth argument and so needs the stack frame. Passing 0 for it means
    // a three-corner face.
    void spawn(const interact_point& p, u32 p0, u32 p1, u32 p2, u32 p3) {
        guest_frame f(m.ctx, 24);
        call<face_effect_spawn>(m.ctx, p.at, p0, p1, p2, p3);
    }
};

// A quarter turn about y (local +x to world -z, local +z to world +x) at (1000, 0, 2000).
void quarter_turn(const gte_matrix& t) {
    t.set_m(2, 4096);
    t.set_m(4, 4096);
    t.set_m(6, -4096);
    t.set_t(0, 1000);
    t.set_t(2, 2000);
}

TEST(interact_markers, a_four_corner_face_gets_five_vertices_and_six_primitives) {
    marker_fixture f;
    const interact_point p = f.add(0, 0, 0, 0);
    quarter_turn(gte_matrix(f.m.ctx, p.transform()));
    // The corners come in two rows and not round the edge: 0 and 1 at y -30, 2 and 3 at y 70. The
    // outline therefore runs 0, 1, 3, 2.
    const u32 c0 = f.corner(0, -40, -30, 30, 7), c1 = f.corner(1, 60, -30, 30), c2 = f.corner(2, -40, 70, 30),
              c3 = f.corner(3, 60, 70, 30);
    f.corner(4, 999, 999, 999);  // a stray fifth vertex must not matter
    f.spawn(p, c0, c1, c2, c3);

    ASSERT_EQ(f.log.to(mesh_instance_create::address).size(), 1u);
    // The mesh follows from the corner count; the triangle test below gets a different one for a
    // zero fourth corner.
    EXPECT_EQ(f.log.to(mesh_instance_create::address)[0].a0, marker_quad_mesh);
    EXPECT_EQ(f.log.to(mesh_instance_create::address)[0].a1, p.transform());
    const auto attach = f.log.to(mesh_instance_attach::address);
    ASSERT_EQ(attach.size(), 1u);
    EXPECT_EQ(attach[0].a0, f.inst.at);
    EXPECT_EQ(attach[0].a1, points_fixture::view_at);
    EXPECT_EQ(attach[0].a2, 0u);
    EXPECT_EQ(f.inst.depth_bias(), -5);
    EXPECT_EQ(p.marker(), f.inst.at);
    EXPECT_NE(p.flags() & interact_bits::highlight, 0u);

    ASSERT_EQ(f.inst.vertex_count(), 5);
    const mesh_vertex v0 = table_entry<mesh_vertex>(f.m.ctx, f.inst.vertices(), 0);
    EXPECT_EQ(v0.v(0), -40);
    EXPECT_EQ(v0.colour_index(), 7);
    // The centre is the middle of the first and last corner.
    const mesh_vertex mid = table_entry<mesh_vertex>(f.m.ctx, f.inst.vertices(), 4);
    // Corners 0 and 3 lie opposite each other, so (-40 + 60) / 2 = 10 and (-30 + 70) / 2 = 20 is
    // the middle of the whole face.
    EXPECT_EQ(mid.v(0), 10);
    EXPECT_EQ(mid.v(1), 20);
    EXPECT_EQ(mid.v(2), 30);
    // The centre is a vertex of its own and must not inherit the 7 given to corner 0.
    EXPECT_EQ(mid.colour_index(), 0);

    struct want { u8 kind; u16 v[3]; u16 key[4]; };
    // Four triangles fan round the centre, vertex 4, one for each side of the outline 0, 1, 3, 2,
    // with key 42 at the outer corners and 0 at the centre. The last two primitives follow the
    // outline itself: 0, 1, 3 and then 3, 2, 0 cover all four sides with key 43.
    const want prims[] = {
        {11, {0, 1, 4}, {42, 42, 0, 0}},  {11, {1, 3, 4}, {42, 42, 0, 0}},  {11, {3, 2, 4}, {42, 42, 0, 0}},
        {11, {2, 0, 4}, {42, 42, 0, 0}},  {27, {0, 1, 3}, {43, 43, 43, 0}}, {27, {3, 2, 0}, {43, 43, 43, 0}},
    };
    ASSERT_EQ(f.inst.primitive_count(), 6);
    for (u32 i = 0; i < 6; ++i) {
        const mesh_primitive pr = table_entry<mesh_primitive>(f.m.ctx, f.inst.primitives(), i);
        EXPECT_EQ(pr.kind(), prims[i].kind) << i;
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(pr.vertex_index(k), prims[i].v[k]) << i;
        EXPECT_EQ(pr.vertex_index(3), 0) << i;
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(pr.colour_key(k), prims[i].key[k]) << i;
        EXPECT_EQ(pr.prim_flags(), 1) << i;
        EXPECT_EQ(pr.colour_lookup(), 0) << i;
        EXPECT_EQ(pr.page_byte(), 0x20) << i;
        EXPECT_EQ(pr.texture_word_a(), 0x11223344u) << i;
        EXPECT_EQ(pr.texture_word_b(), 0x55667788u) << i;
    }

    // The face looks along local -z; a fixed point takes it to the world:
    // centre (10, 20, 30) to (1030, 20, 1990), facing -z to -x.
    EXPECT_EQ(p.position(0), 1030);
    EXPECT_EQ(p.position(1), 20);
    EXPECT_EQ(p.position(2), 1990);
    // P2 - P0 = (0, 100, 0) crossed with P1 - P0 = (100, 0, 0) gives (0, 0, -10000), which is
    // local -z; the quarter turn takes that to world -x.
    EXPECT_EQ(p.facing_x(), -4096);
    EXPECT_EQ(p.facing_z(), 0);
}

TEST(interact_markers, a_three_corner_face_keeps_local_coordinates_and_follows_its_winding) {
    for (bool reversed : {false, true}) {
        marker_fixture f;
        const interact_point p(f.m.ctx, points_fixture::points_at);
        {
            guest_frame fr(f.m.ctx, 24);
            call<interact_point_register>(f.m.ctx, p.at, interact_bits::local, points_fixture::points_at + 0x1000,
                                          0u, 100);
        }
        // The transform is filled in although the point is local. If it were applied, the position
        // would land near (1000, 0, 2000) and not at the small values checked below.
        quarter_turn(gte_matrix(f.m.ctx, p.transform()));
        // The corners add up to (-4, 7, 5), and a third of each, cut toward zero, gives (-1, 2,
        // 1). Swapping the last two corners keeps this mean but reverses the normal.
        const u32 c0 = f.corner(0, 0, 0, 0), c1 = f.corner(1, -2, 0, 5), c2 = f.corner(2, -2, 7, 0);
        if (reversed)
            f.spawn(p, c0, c2, c1, 0);
        else
            f.spawn(p, c0, c1, c2, 0);
        EXPECT_EQ(f.log.to(mesh_instance_create::address)[0].a0, marker_triangle_mesh);
        EXPECT_EQ(f.inst.vertex_count(), 3);
        ASSERT_EQ(f.inst.primitive_count(), 2);
        // A triangle needs no centre vertex: one primitive fills it with key 42 and a second
        // follows its edge with key 43.
        const mesh_primitive fill = table_entry<mesh_primitive>(f.m.ctx, f.inst.primitives(), 0);
        const mesh_primitive edge = table_entry<mesh_primitive>(f.m.ctx, f.inst.primitives(), 1);
        EXPECT_EQ(fill.kind(), 11);
        EXPECT_EQ(fill.colour_key(2), 42);
        EXPECT_EQ(fill.colour_key(3), 0);
        EXPECT_EQ(edge.kind(), 28);
        EXPECT_EQ(edge.vertex_index(2), 2);
        EXPECT_EQ(edge.colour_key(3), 43);
        // The mean truncates toward zero: -4 / 3 is -1.
        EXPECT_EQ(p.position(0), -1);
        EXPECT_EQ(p.position(1), 2);
        EXPECT_EQ(p.position(2), 1);
        // (P2 - P0) x (P1 - P0) = (35, 10, 14), 39 long; the other winding turns it round.
        const s16 sign = reversed ? -1 : 1;
        // 35 * 4096 / 39 is about 3676 and 14 * 4096 / 39 about 1470. The y part, 10, counts
        // toward the length although the facing holds just x and z.
        EXPECT_EQ(p.facing_x(), sign * 3676) << reversed;
        EXPECT_EQ(p.facing_z(), sign * 1470) << reversed;
    }
}

TEST(interact_markers, a_mesh_face_is_marked_and_retextured) {
    for (bool four : {true, false}) {
        marker_fixture f;
        const interact_point p = f.add(0, 0, 0, 0);
        const mesh_instance mesh(f.m.ctx, marker_fixture::mesh_at);
        mesh.set_vertices(marker_fixture::mesh_at + 0x100);
        mesh.set_primitives(marker_fixture::mesh_at + 0x400);
        for (u32 k = 0; k < 8; ++k) {
            const mesh_vertex v = table_entry<mesh_vertex>(f.m.ctx, mesh.vertices(), k);
            v.set_v(0, (s16)(100 * k));
        }
        // Face 2 is used and not face 0, so an index left out of the address would be noticed.
        const mesh_primitive face = table_entry<mesh_primitive>(f.m.ctx, mesh.primitives(), 2);
        face.set_kind(four ? 0x0c : 0x0b);
        // The indices are out of order, so the corners must be passed in the face's own order. The
        // fourth is filled in for the three-corner kind too, where it has to be ignored and 0
        // passed instead.
        const u16 idx[4] = {5, 1, 6, 2};
        for (u32 k = 0; k < 4; ++k) face.set_vertex_index(k, idx[k]);
        face.set_page_byte(0x7f);
        const texture_frame t(f.m.ctx, marker_fixture::frame_at);
        t.set_clut(0x7a40);
        t.set_page(0x0109);
        t.set_corner0_uv(0x1010);
        t.set_corner1_uv(0x1020);
        t.set_corner2(0x2010);
        t.set_corner3(0x2020);
        // The routine finds the frame through a fixed slot of the global table, so the test record
        // has to be put there.
        texture_frame_table.set(f.m.ctx, marker_texture_frame, t.at);

        std::vector<stub_call> spawned;
        // The spawn is replaced, so this test sees just the addresses handed over. The fifth
        // argument lies 16 bytes above the stack pointer, past the room kept for the four register
        // arguments.
        stub_at<face_effect_spawn>([&](guest_context& c) {
            spawned.push_back({{c.a0(), c.a1(), c.a2(), c.a3()}, {guest_read32(c, c.sp() + 16)}});
        });
        call<mesh_face_effect_spawn>(f.m.ctx, p.at, mesh.at, 2u);
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0].a[0], p.at);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(spawned[0].a[k + 1], mesh.vertices() + 8 * idx[k]) << k;
        EXPECT_EQ(spawned[0].stack[0], four ? mesh.vertices() + 8 * idx[3] : 0u);

        EXPECT_EQ(face.colour_lookup(), 0x7a40);
        // The old byte 0x7f keeps its 0x60 bits, and the low five bits come from the page 0x0109,
        // giving 0x69. The page's 0x100 bit does not reach this byte.
        EXPECT_EQ(face.page_byte(), 0x09 | 0x60);
        // All four coordinate pairs are written, even for a three-corner face.
        EXPECT_EQ(face.texture_pair(0), 0x1010);
        EXPECT_EQ(face.texture_pair(1), 0x1020);
        EXPECT_EQ(face.texture_pair(2), 0x2010);
        EXPECT_EQ(face.texture_pair(3), 0x2020);
    }
}

}  // namespace
