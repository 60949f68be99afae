/*
 * Checks object tracks, the lists of points or link curves that guide an object frame by frame.
 * Most tests fill a source list in guest memory, copy it into the track with object_track_start,
 * then call object_track_move once per frame and read the commands, target and angles it leaves in
 * the motion record. A move returns 0 while the track goes on and 1 when it has ended or cannot
 * run. Nothing here carries out the motion, so tests place the object by hand between frames,
 * while the track's flags, segment and progress carry state from call to call.
 */
#include <gtest/gtest.h>

#include "game/records/short_vector.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/level_group.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/track_record.h"
#include "tests/game/main/motion_fixture.h"
#include "tests/game/main/vector_stand_ins.h"

namespace {

constexpr u32 track_at = 0x80182000;
constexpr u32 list_at = 0x80183000;

struct track_fixture : motion_fixture {
    track_record t{m.ctx, track_at};
    // The entries lie straight after the track record, and the class descriptor's track count is
    // the capacity that append must respect. The forward speed of 10 also decides how near a point
    // counts as reached when steering.
    explicit track_fixture(u8 type = 2, u16 capacity = 8) : motion_fixture(type) {
        o.set_track(track_at);
        t.set_entries(track_at + track_record::record_size);
        t.set_flags(track_record_active);
        class_descriptor(m.ctx, class_at).set_track_count(capacity);
        current_object.set(m.ctx, obj_at);
        prm.set_forward_speed(10);
    }
    // A source list of points; the last gets a negative value.
    void list(std::initializer_list<std::array<s16, 4>> pts) {
        u32 i = 0;
        for (auto& p : pts) {
            // Points are 8 bytes: three coordinates and a value. The value is written as given, so
            // the caller has to supply the negative one that ends the list.
            track_point tp(m.ctx, list_at + 8 * i++);
            for (u32 a = 0; a < 3; ++a) tp.set_pos(a, p[a]);
            tp.set_value(p[3]);
        }
    }
    u32 move(u32 arg = 0) { return call<object_track_move>(m.ctx, arg); }
};

}  // namespace

TEST(object_tracks, append_counts_marked_lists_and_stops_at_the_capacity) {
    track_fixture f(2, 6);
    f.place(5, 6, 7);
    f.o.set_flags_e(0x200000);
    f.list({{{1, 2, 3, -1}}, {{4, 5, 6, 0}}});
    // A count of -1 means up to and including the first point with a negative value. Here that is
    // the first point, so the count becomes 1 and the second point is left out.
    call<object_track_start>(f.m.ctx, track_bits::loop, list_at, 0xffff);  // count -1
    EXPECT_EQ(f.t.count(), 1u);
    EXPECT_EQ(f.t.flags(), track_bits::loop | track_bits::reset_marks);
    EXPECT_EQ(f.t.point(0).pos(2), 3);
    EXPECT_EQ(f.t.start(0), 5);
    EXPECT_EQ(f.t.start(2), 7);
    EXPECT_EQ(f.o.flags_e(), 0x10000u);

    f.t.set_count(3);
    // A value already in slot 3, to show that append writes positions and leaves values alone.
    f.t.point(3).set_value(77);
    f.list({{{10, 0, 0, 1}}, {{20, 0, 0, 2}}, {{30, 0, 0, 3}}, {{40, 0, 0, 4}}, {{50, 0, 0, -5}}});
    // Three of the 6 slots are taken, so 3 of the 5 points go in.
    call<object_track_append>(f.m.ctx, list_at, 5);
    EXPECT_EQ(f.t.count(), 6u);
    EXPECT_EQ(f.t.point(3).pos(0), 10);
    EXPECT_EQ(f.t.point(5).pos(0), 30);
    EXPECT_EQ(f.t.point(3).value(), 77) << "the value is not copied";
    EXPECT_EQ(f.t.point(6).pos(0), 0) << "nothing past the capacity";
}

TEST(object_tracks, finished_or_motionless_tracks_answer_one_without_change) {
    {
        // Type 4 is the motionless case: the answer is 1 and the flags stay as they were.
        track_fixture f(4);
        f.t.set_flags(track_bits::reset_marks);
        EXPECT_EQ(f.move(), 1u);
        EXPECT_EQ(f.t.flags(), (u32)track_bits::reset_marks);
    }
    track_fixture g(2);  // created finished
    EXPECT_EQ(g.move(), 1u);
}

TEST(object_tracks, steering_passes_points_and_ends_or_levels_out) {
    track_fixture f(2);
    f.place(0, 0, 0);
    f.list({{{1000, 0, 0, 11}}, {{1000, 0, 1000, -12}}});
    call<object_track_start>(f.m.ctx, 0, list_at, 0xffff);
    f.t.point(1).set_value(-12);  // values are the track's own, not the list's
    EXPECT_EQ(f.move(), 0u);
    EXPECT_EQ(f.mr.commands(), 0x208u);  // turn to the aim point, forward
    EXPECT_EQ(f.mr.aim(0), 1000);
    EXPECT_EQ(f.t.segment(), 0u);

    // About 5.8 away, inside the forward speed of 10. The point itself becomes the target so that
    // the object lands on it exactly, and the old commands are masked with 0x30298 before bit 0x2
    // is added.
    f.place(995, 0, 3);  // within the speed of the point
    f.mr.set_commands(0xffffffff);
    EXPECT_EQ(f.move(), 0u);
    EXPECT_EQ(f.mr.commands(), (0xffffffffu & 0x30298u) | 2u);
    EXPECT_EQ(f.mr.target(0), 1000);
    EXPECT_EQ(f.mr.target(1), 0);
    EXPECT_EQ(f.t.segment(), 1u);
    EXPECT_EQ(f.t.current(), -12);
    EXPECT_EQ(f.o.flags_e() & 0x200u, 0x200u);

    f.place(1000, 0, 995);
    EXPECT_EQ(f.move(), 1u);
    EXPECT_EQ(f.t.flags() & track_bits::finished, track_bits::finished);

    // with the level-out argument the end eases pitch and roll back first
    f.t.set_flags(track_bits::reset_marks & ~track_bits::finished);
    f.t.set_segment(1);
    f.mr.set_previous_angle(0, 100);
    // The argument turns the end into levelling instead of finishing. The flag stays in the track,
    // so later calls go on levelling without the argument.
    EXPECT_EQ(f.move(0x1000000), 0u);
    EXPECT_EQ(f.t.flags() & (track_bits::levelling | track_bits::finished), track_bits::levelling);
    f.mr.set_angle(0, 100);
    EXPECT_EQ(f.move(), 0u);
    EXPECT_EQ(f.mr.angle(0), 90);
    // A frame takes off about a tenth: 100, 90, 81. The test copies the new angle into the
    // previous one before the next frame, since no motion step runs here to do it.
    for (s16 pitch : {81, 73, 66, 59, 53, 48, 43, 38, 34, 30, 27, 24, 21, 19, 17, 15, 13, 11}) {
        f.mr.set_previous_angle(0, f.mr.angle(0));
        ASSERT_EQ(f.move(), 0u);
        ASSERT_EQ(f.mr.angle(0), pitch);
    }
    f.mr.set_previous_angle(0, f.mr.angle(0));
    // With both angles within 10 of level the track sets them to exactly 0 and finishes, rather
    // than easing on in ever smaller steps.
    f.mr.set_angle(2, -10);
    f.mr.set_angle(0, 10);
    EXPECT_EQ(f.move(), 1u);
    EXPECT_EQ(f.mr.angle(0), 0);
    EXPECT_EQ(f.mr.angle(2), 0);
    EXPECT_EQ(f.t.flags() & (track_bits::levelling | track_bits::finished), track_bits::finished);
}

// A levelling track finishes once pitch and roll both lie within -10..10; 11 on either side
// of either angle eases on.
TEST(object_tracks, levelling_finishes_within_ten_either_way) {
    struct level_case {
        s16 pitch, roll;
        bool finished;
    };
    const level_case cases[] = {{10, -10, true}, {-10, 10, true}, {11, 0, false},
                                {-11, 0, false}, {0, 11, false},  {0, -11, false}};
    for (auto c : cases) {
        track_fixture f;
        f.t.set_flags(track_bits::levelling);
        f.mr.set_angle(0, c.pitch);
        f.mr.set_angle(2, c.roll);
        // Current and previous angles agree, so the result does not depend on which of them the
        // move reads.
        f.mr.set_previous_angle(0, c.pitch);
        f.mr.set_previous_angle(2, c.roll);
        EXPECT_EQ(f.move(), c.finished ? 1u : 0u) << c.pitch << " " << c.roll;
        EXPECT_EQ((f.t.flags() & track_bits::finished) != 0, c.finished) << c.pitch << " " << c.roll;
    }
}

TEST(object_tracks, a_first_point_at_the_start_position_is_passed_at_once) {
    {
        track_fixture f(2);
        f.place(40, 0, 40);
        f.list({{{40, 0, 40, 1}}, {{500, 0, 40, -1}}});
        call<object_track_start>(f.m.ctx, 0, list_at, 0xffff);
        EXPECT_EQ(f.move(), 0u);
        EXPECT_EQ(f.t.segment(), 1u);
        EXPECT_EQ(f.mr.commands(), 0u) << "the frame ends at the passed point";
        EXPECT_EQ(f.t.flags() & (track_bits::not_started | track_bits::segment_begun), track_bits::segment_begun);
    }
    // an empty track ends at its first frame
    track_fixture g(2);
    g.place(0, 0, 0);
    call<object_track_start>(g.m.ctx, track_bits::snap, list_at, 0);
    EXPECT_EQ(g.move(), 1u) << "a snapped point of an empty track ends it";
}

// Starting at the nearest point: the squared distance over x, y and z picks
// it (point 1 lies level with the object in x and z at 300 off in x; point 2
// is nearer); of two points equally far the later wins. The snap then
// places the object on it and moves on to the next.
TEST(object_tracks, the_nearest_point_starts_the_track) {
    struct case_ {
        std::array<s32, 3> at;
        std::vector<std::array<s16, 4>> points;
        u16 nearest;
    };
    // In the first case the squared distances are 248600, 90100, 2200 and 296100, so point 2 wins.
    // In the second, points 0 and 1 are both at 2500 and the later one is taken.
    const case_ cases[] = {
        {{100, 90, 300}, {{-200, 400, 50, 1}, {400, 100, 300, 1}, {130, 60, 320, 1}, {-100, 400, 700, -1}}, 2},
        {{0, 0, 0}, {{30, 40, 0, 1}, {0, 0, 50, 1}, {100, 90, 80, -1}}, 1},
    };
    for (const case_& c : cases) {
        track_fixture f(2);
        f.place(c.at[0], c.at[1], c.at[2]);
        for (u32 i = 0; i < c.points.size(); ++i) {
            track_point tp(f.m.ctx, list_at + 8 * i);
            for (u32 a = 0; a < 3; ++a) tp.set_pos(a, c.points[i][a]);
            tp.set_value(c.points[i][3]);
        }
        call<object_track_start>(f.m.ctx, track_bits::nearest_start | track_bits::snap, list_at, 0xffff);
        EXPECT_EQ(f.move(), 0u);
        // The chosen point counts as reached in the same frame, so the segment is one further. The
        // start bit must be cleared, or the next frame would search again.
        EXPECT_EQ(f.t.segment(), c.nearest + 1u);
        EXPECT_EQ(f.t.flags() & track_bits::nearest_start, 0u);
        const auto& p = c.points[c.nearest];
        EXPECT_EQ((std::array<s16, 3>{f.mr.target(0), f.mr.target(1), f.mr.target(2)}),
                  (std::array<s16, 3>{p[0], p[1], p[2]}));
    }
}

TEST(object_tracks, straight_mode_moves_at_the_motion_speed) {
    track_fixture f(2);
    f.place(0, 0, 0);
    f.mr.set_speed(30);
    f.log.watch(vector_normalize_short_scaled::address, 0, normalize_short_stand_in);
    f.list({{{0, 300, 400, 5}}, {{0, 0, 0, -9}}});
    call<object_track_start>(f.m.ctx, track_bits::straight, list_at, 0xffff);
    f.t.point(1).set_value(-9);
    EXPECT_EQ(f.move(0x40000), 0u);
    // The point is 500 away, so a speed of 30 gives 30 * 300 / 500 = 18 in y and 30 * 400 / 500 =
    // 24 in z.
    EXPECT_EQ(f.mr.target(1), 18);
    EXPECT_EQ(f.mr.target(2), 24);
    EXPECT_EQ(f.mr.commands(), 0x81u);
    // About 14.1 from the point: within the motion speed of 30, though outside the forward speed
    // of 10. The target is the point itself, since a full step of 30 would overshoot.
    f.place(0, 290, 390);
    EXPECT_EQ(f.move(), 0u);
    EXPECT_EQ(f.mr.target(2), 400);
    EXPECT_EQ(f.t.segment(), 1u);
    EXPECT_EQ(f.t.current(), -9);
    EXPECT_EQ(f.mr.commands() & 0x1000000u, 0x1000000u);
}

TEST(object_tracks, a_spline_segment_of_length_zero_ends_in_one_frame) {
    // Points 0 and 1 coincide, so the segment between them has length 0, and a step taken from
    // speed over length would divide by zero.
    track_fixture f(3);
    f.place(0, 0, 0);
    f.log.watch(catmull_rom_tangent::address, 0);
    f.log.watch(angle_from_xy::address, 0x123);
    f.list({{{0, 0, 0, 3}}, {{0, 0, 0, 4}}, {{100, 0, 0, -1}}});
    call<object_track_start>(f.m.ctx, track_bits::spline | track_bits::snap, list_at, 0xffff);
    // Values are not copied from the list, so the end mark on point 2 is set by hand.
    f.t.point(2).set_value(-1);
    EXPECT_EQ(f.move(), 0u);  // snapped onto point 0, which counts as reached
    EXPECT_EQ(f.t.segment(), 1u);
    EXPECT_EQ(f.move(), 0u);  // point 0 to point 1 has no length
    EXPECT_EQ(f.t.segment(), 2u);
    EXPECT_EQ(f.t.progress(), 0);
    EXPECT_EQ(f.t.step(), 0);
    EXPECT_EQ(f.t.current(), -1);
    EXPECT_EQ(f.mr.angle(1), 0x123);
    EXPECT_EQ(f.o.flags_e() & 0x200u, 0x200u);
    // the next segment takes its step from the speed over its length
    EXPECT_EQ(f.move(), 0u);
    EXPECT_EQ(f.t.step(), 0);  // prm flyer speed 0
    f.prm.set_flyer_speed(25);
    EXPECT_EQ(f.move(), 0u);
    // The length is 100, so the step is 25 * 4096 / 100 = 1024, and four such frames cover the
    // segment.
    EXPECT_EQ(f.t.step(), (25 << 12) / 100);
    EXPECT_EQ(f.t.progress(), (25 << 12) / 100);
}

TEST(object_tracks, link_curves_run_entries_forwards_and_backwards) {
    track_fixture f(2);
    f.place(0, 0, 0);
    // the current area's link group: entry 3 forwards, entry 5 backwards
    constexpr u32 level_at = 0x80184000, map_at = 0x80184100, header_at = 0x80184200, table_at = 0x80184300,
                  group_at = 0x80184400, entries_at = 0x80184500, verts_at = 0x80184600, idx_at = 0x80184700;
    // These records lead from the current map's area to its link group; area 0 picks the first
    // group in the table.
    level_data_pointer.set(f.m.ctx, level_at);
    map_data_pointer.set(f.m.ctx, map_at);
    map_data(f.m.ctx, map_at).set_header(header_at);
    map_header(f.m.ctx, header_at).set_area(0);
    map_data(f.m.ctx, level_at).set_link_groups(table_at);
    level_group_table(f.m.ctx, table_at).set_groups(group_at);
    link_group(f.m.ctx, group_at).set_entries(entries_at);
    link_group(f.m.ctx, group_at).set_vertices(verts_at);
    for (u32 e : {3u, 5u}) area_link(f.m.ctx, entries_at + 8 * e).set_vertices(idx_at);
    for (u32 k = 0; k < 4; ++k) {
        guest_write16(f.m.ctx, idx_at + 2 * k, (u16)k);
        table_entry<short_vector>(f.m.ctx, verts_at, k).set_x((s16)(300 * k));  // x 0, 300, 600, 900
    }
    // Bit 0x8000 marks an entry to be run backwards; the remaining 5 is its index.
    const u16 list[] = {3, 0x8005};  // the track's entry indices: plain halfwords
    for (u32 i = 0; i < 2; ++i) guest_write16(f.m.ctx, list_at + 2 * i, list[i]);
    f.t.set_entries(list_at);
    f.t.set_count(2);
    f.t.set_flags(track_bits::link_curves);
    f.t.set_step(200);
    // A curve runs from 0 to 256, and with evenly spaced vertices from 0 to 900 the half-way point
    // is 450. The target is taken at 128, before the step of 200 is added.
    f.t.set_progress(128);
    EXPECT_EQ(f.move(8), 0u);
    EXPECT_EQ(f.mr.target(0), 450);  // the middle of the curve
    EXPECT_EQ(f.mr.commands(), 1u);
    EXPECT_EQ(f.t.segment(), 1u);    // 328 is past the end: the backwards entry begins at 256 - step
    EXPECT_EQ(f.t.progress(), 56);
    EXPECT_EQ(f.o.flags_e() & 0x200u, 0x200u);
    EXPECT_EQ(f.move(8), 0u);
    // A backwards entry counts down: 56 - 200 = -144. The end is noticed on the next frame, not on
    // this one.
    EXPECT_EQ(f.t.progress(), -144);
    EXPECT_EQ(f.move(8), 1u);  // below 0: the last entry ends the track
    EXPECT_EQ(f.t.flags() & track_bits::finished, track_bits::finished);

    // a chain without entries ends at once
    f.t.set_flags(track_bits::link_curves);
    f.t.set_count(0);
    f.t.set_segment(0);
    // Progress is already past the end of a curve, and there is no entry to go on to.
    f.t.set_progress(300);
    EXPECT_EQ(f.move(8), 1u);
}

TEST(object_tracks, a_flyer_climbs_or_sinks_only_outside_its_vertical_dead_zone) {
    // Dead zone 50: 0 <= dy < 50 and -50 < dy < 0 steer level; else 0x20000 (dy >= 0) or 0x10000.
    struct row {
        s16 dy;
        u32 vertical;
    };
    // The rows sit on both edges: a height difference of 49 stays level and 50 does not, in either
    // direction. At -600 the command is the same 0x10000 as at -50, so the distance does not
    // change it.
    for (const row& r : {row{49, 0}, row{50, 0x20000}, row{-49, 0}, row{-50, 0x10000}, row{-600, 0x10000}}) {
        track_fixture f(3);
        f.prm.set_flyer_dead_zone(50);
        f.place(0, 0, 0);
        f.list({{{1000, r.dy, 0, 11}}, {{2000, 0, 0, -12}}});
        call<object_track_start>(f.m.ctx, 0, list_at, 0xffff);
        EXPECT_EQ(f.move(), 0u) << r.dy;
        EXPECT_EQ(f.mr.commands() & 0x30000u, r.vertical) << r.dy;
    }
}
