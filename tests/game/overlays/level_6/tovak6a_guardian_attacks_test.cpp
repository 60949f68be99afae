// Level 6a's satellite guardian: its sweep, triangle and throw attacks on the
// real coprocessor against stand-ins for the world and object ray tests.
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/render_start.h"
#include "game/library/vblank.h"
#include "game/records/level_group.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "tests/game/overlays/level_6/tovak6a_guardian_fixture.h"

using namespace level_6_test;

namespace {

// The constructor links these blocks the way the sweep looks up its curve: the level data leads to
// the link groups and the map header to the area number; the area picks a group, whose entries
// name corner lists and whose vertices hold the points.
constexpr u32 level_at = 0x80139000, links_at = 0x80139100, groups_at = 0x80139200, map_at = 0x80139400,
              header_at = 0x80139500, entries_at = 0x8013a000, vertices_at = 0x8013a400, list_at = 0x8013a800,
              corners_at = 0x8013ac00;
// Written over the image's own value by the constructor. Its z is not 0, so the mirrored
// satellite's -300 can be told from 300.
constexpr s16 sweep_home[3] = {-2000, 100, 300};
// The centre expected after the triangle's and the throw's entry. Unlike sweep_home it is not
// written into the guest here, so it must agree with what the handlers themselves set.
constexpr s16 home[3] = {-2889, -1039, 29};
// 1111 units from home in x. At 166 a frame a thrown satellite has gone 996 after six frames and
// 1162 after seven, so the seventh step is the first to cross the wall.
constexpr s32 wall_x = -4000;

// A guardian made by its creation handler, with a curve path of `segments`
// cubic segments in area 1: segment s runs in a straight line from
// (3000 s, 200, 500 + 3000 s) by (1000, 0, 1000) a control point.
struct attack_machine : guardian_machine {
    explicit attack_machine(u32 segments = 1) {
        call<guardian_create>(ctx);
        identity_matrix_a(ctx).set_rotation_identity();  // as the render start leaves it (the image lies over it here)
        for (u32 k = 0; k < 3; ++k) guest_write16(ctx, at(tovak6a_data::sweep_home) + 2 * k, (u16)sweep_home[k]);
        level_data_pointer.set(ctx, level_at);
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, level_at).set_link_groups(links_at);
        level_group_table(ctx, links_at).set_groups(groups_at);
        map_data(ctx, map_at).set_header(header_at);
        map_header(ctx, header_at).set_area(1);
        // Groups are indexed by area, and the header says area 1, so the second record is the one
        // to fill.
        const link_group g(ctx, groups_at + link_group::record_size);
        g.set_entries(entries_at), g.set_vertices(vertices_at);
        const link_item path(ctx, path_at);
        path.set_count((u16)segments), path.set_data(list_at);
        for (u32 s = 0; s < segments; ++s) {
            // The entry number differs from the position in the list, so code that used the
            // position itself would read the wrong entry.
            const u32 entry = 2 + s;  // the list names entries 2, 3, ...
            guest_write16(ctx, list_at + 2 * s, (u16)entry);
            const area_link e(ctx, entries_at + area_link_size * entry);
            e.set_vertices(corners_at + 8 * s);
            for (u32 k = 0; k < 4; ++k) {
                // Segment 0 takes vertices 10 to 13 and segment 1 takes 14 to 17. Neighbours share
                // no vertex but meet at one point: 13 and 14 both have x 3000 and z 3500.
                const u32 vertex = 10 + 4 * s + k;
                guest_write16(ctx, corners_at + 8 * s + 2 * k, (u16)vertex);
                const short_vector v(ctx, vertices_at + short_vector::record_size * vertex);
                // Evenly spaced control points make the cubic linear in its parameter, so the
                // position at u is 3000 u in x and 500 + 3000 u in z, which the mirror test relies
                // on.
                v.set_x((s16)(3000 * s + 1000 * k)), v.set_y(200), v.set_z((s16)(500 + 3000 * s + 1000 * k));
            }
        }
    }
    satellite_record sat(u32 i) { return p().satellite(i); }
    // Runs a step until the exit bit is set; the frames it took.
    template <class F>
    int run_to_exit(int limit = 2000) {
        // n also counts the call that raises the bit, so the result is the attack's full length
        // with its last frame included.
        for (int n = 1; n <= limit; ++n) {
            call<F>(ctx, private_at);
            if (p().flags() & guardian_bits::exit) return n;
        }
        // No row expects this value, so an attack that does not end within the limit fails the
        // comparison instead of looping on.
        return -1;
    }
    // Stops after the call that changed the phase, so the next call is the new phase's first or
    // second frame at no time but its first. After 2000 calls it gives up silently, so callers
    // have to check the phase or its effects afterwards.
    template <class F>
    void run_while_phase(u16 phase) {
        for (int n = 0; n < 2000 && p().phase() == phase; ++n) call<F>(ctx, private_at);
    }
    size_t sounds_of(u32 offset) {
        size_t n = 0;
        for (const timed_call& c : to({sound_play::address})) n += c.a0 == at(offset);
        return n;
    }
};

double horizontal_distance(const satellite_record& s, const guardian_private& p) {
    return std::hypot((double)(s.position(0) - p.centre(0)), (double)(s.position(2) - p.centre(2)));
}

}  // namespace

// The lengths are sums of whole phases: 221 for one segment and 349 for two, since only the curve
// phase grows with the path. An empty path and a null item both leave after the growth phase,
// before the launch sound.
TEST(tovak6a_guardian_attacks, sweep_phases_last_61_16_128_a_segment_and_16_and_end_early_without_a_path) {
    struct row { u32 segments; bool item; int frames; size_t launches; };
    for (const row& r : {row{1, true, 61 + 16 + 128 + 16, 1}, row{2, true, 61 + 16 + 256 + 16, 1},
                         row{0, true, 61, 0}, row{1, false, 61, 0}}) {
        attack_machine m(r.segments);
        if (!r.item) m.p().set_path(0);
        call<sweep_attack_enter>(m.ctx, private_at);
        EXPECT_EQ(m.run_to_exit<sweep_attack_run>(), r.frames) << r.segments << " " << r.item;
        EXPECT_EQ(m.sounds_of(tovak6a_data::launch_sound), r.launches);
        if (r.launches == 0) {  // nothing was read from the path: both still sit at home
            for (u32 i = 0; i < 2; ++i) EXPECT_EQ(m.sat(i).position(2), sweep_home[2]);
        }
    }
}

// The curve phase spends 128 frames on a parameter range of 4096, a step of 32. It starts at 0, so
// its last frame is at 127 * 32 = 4064 and the end point itself is not reached.
TEST(tovak6a_guardian_attacks, sweep_mirrors_satellite_1_in_z_and_ends_its_curve_at_4064) {
    attack_machine m(1);
    call<sweep_attack_enter>(m.ctx, private_at);
    EXPECT_EQ(guest_read32(m.ctx, m.sat(0).animator() + 36), 0xff0000u);
    EXPECT_EQ(m.sat(0).item(1).parameter(3), 13u);
    EXPECT_EQ(guest_read32(m.ctx, m.sat(2).mesh() + 12) & 1, 1u);  // satellite 2 stays hidden
    m.run_while_phase<sweep_attack_run>(0);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(m.sat(i).position(2), sweep_home[2]) << "both grow at home";
        EXPECT_EQ(m.sat(i).matrix().m(0), 4096);
    }
    call<sweep_attack_run>(m.ctx, private_at);  // first flight frame: t = 0
    EXPECT_EQ(m.sat(0).position(2), sweep_home[2]);
    // The mirroring starts with the flight: satellite 1 jumps from z 300 to -300 in this one
    // frame.
    EXPECT_EQ(m.sat(1).position(2), -sweep_home[2]);
    m.run_while_phase<sweep_attack_run>(1);
    EXPECT_EQ(m.sat(0).item_0().length(), 1600);
    EXPECT_EQ(m.sat(1).item_1().flags() & registered_item::shown, registered_item::shown);
    m.run_while_phase<sweep_attack_run>(2);
    // The items stay where the last sweep frame put them: the curve at u = 4064.
    const double u = 4064.0 / 4096;
    for (u32 i = 0; i < 2; ++i) {
        const gte_matrix item = m.sat(i).item_matrix(0);
        const double z = (500 + 3000 * u) * (i == 0 ? 1 : -1);
        EXPECT_NEAR(item.t(0), 3000 * u, 2) << i;
        EXPECT_NEAR(item.t(2), z, 2) << i;
        EXPECT_NEAR(m.sat(i).item_matrix(1).t(2), z, 2) << i;
        // Tangent d = (2896, 0, +-2896), side = (-2896, 0, +-2896): z parts negated for satellite 1
        // (to the normalisation's precision).
        const s32 sign = i == 0 ? 1 : -1;
        // m(n) counts the 3x3 part row by row, so 0, 3, 6 are the first column and 2, 5, 8 the
        // third. The satellite's first column is -side and its third d; item 0 has side as its
        // third column and item 1 has -d as its first. A unit direction at 45 degrees has 4096 /
        // sqrt(2) = 2896 in x and z.
        EXPECT_NEAR(m.sat(i).matrix().m(8), sign * 2896, 16) << "satellite d.z";
        EXPECT_NEAR(m.sat(i).matrix().m(6), -sign * 2896, 16) << "satellite -side.z";
        EXPECT_NEAR(m.sat(i).matrix().m(0), 2896, 16) << "satellite -side.x";
        EXPECT_EQ(m.sat(i).matrix().m(4), 4096);
        EXPECT_NEAR(item.m(2), -2896, 16) << "item side.x";
        EXPECT_NEAR(item.m(8), sign * 2896, 16) << "item side.z";
        EXPECT_NEAR(m.sat(i).item_matrix(1).m(0), -2896, 16) << "item 1 -d.x";
        // Item 0 is already switched off when the curve is done, before the satellites shrink.
        EXPECT_EQ(m.sat(i).item(0).flags() & registered_item::shown, 0u);
    }
    m.run_to_exit<sweep_attack_run>();  // back home, shrunk
    // The return does not undo the mirroring: satellite 1 ends at -300, although it grew at 300.
    EXPECT_EQ(m.sat(1).position(2), -sweep_home[2]);
    EXPECT_EQ(m.sat(0).matrix().m(0), 0);
}

TEST(tovak6a_guardian_attacks, sweep_sounds_start_once_and_restart_only_after_a_reset) {
    attack_machine m(1);
    call<sweep_attack_enter>(m.ctx, private_at);
    m.run_while_phase<sweep_attack_run>(0);
    m.run_while_phase<sweep_attack_run>(1);
    call<sweep_attack_run>(m.ctx, private_at);
    call<sweep_attack_run>(m.ctx, private_at);
    std::vector<timed_call> loops;
    for (const timed_call& c : m.to({sound_play::address}))
        if (c.a0 != at(tovak6a_data::launch_sound)) loops.push_back(c);
    // Three sounds for each of the two flying satellites; the second of the two calls adds none.
    ASSERT_EQ(loops.size(), 6u);
    for (u32 k = 0; k < 6; ++k) {
        // Plays come satellite by satellite: k = 4 is sound 1 of satellite 1.
        EXPECT_EQ(loops[k].a0, at(tovak6a_data::sweep_sounds[k % 3]));
        EXPECT_EQ(loops[k].a2, m.sat(k / 3).position_address(0));
    }
    // Clearing a single handle must bring back that one sound and leave the other five alone.
    m.sat(1).set_sound(1, -1);
    call<sweep_attack_run>(m.ctx, private_at);
    const std::vector<timed_call> all = m.to({sound_play::address});
    EXPECT_EQ(all.size(), 1 + 6 + 1u);
    EXPECT_EQ(all.back().a0, at(tovak6a_data::sweep_sounds[1]));
    EXPECT_EQ(all.back().a2, m.sat(1).position_address(0));
    m.run_to_exit<sweep_attack_run>();
    // One stop for each running handle; with -1 put back, a later sweep can start its sounds
    // again.
    EXPECT_EQ(m.to({sound_stop::address}).size(), 6u);
    EXPECT_EQ(m.sat(0).sound(0), -1);
}

// The satellites are the corners of an equilateral triangle whose side is the item length. The
// distance from centre to corner is side / sqrt(3): 1600 gives 923.8 and 800 gives 461.9, both cut
// to whole units, and size 0 folds the triangle into its centre.
TEST(tovak6a_guardian_attacks, triangle_items_and_corners_follow_the_size) {
    struct row { s16 size; u16 length; s32 distance; };
    for (const row& r : {row{4096, 1600, 923}, row{2048, 800, 461}, row{0, 0, 0}}) {
        attack_machine m;
        const guardian_private p = m.p();
        p.set_phase(7);  // a phase without logic only places the satellites
        p.set_flags(0), p.set_size(r.size), p.set_scale(4096);
        p.set_centre(0, 100), p.set_centre(1, 50), p.set_centre(2, -30);
        frame_tick_count.set(m.ctx, 0x300);  // its low byte, 0, turns satellite 0 by nothing
        call<triangle_attack_run>(m.ctx, private_at);
        // Unturned, satellite 0 lies straight along +z from the centre, so its offset can be
        // compared exactly.
        EXPECT_EQ(m.sat(0).position(2), -30 + r.distance) << r.size;
        EXPECT_EQ(m.sat(0).position(0), 100);
        for (u32 i = 0; i < 3; ++i) {
            const satellite_record s = m.sat(i);
            EXPECT_EQ(s.item_0().length(), r.length) << r.size;
            // The other two corners go through a rotation, hence the margin. The distance leaves y
            // out, as all three share the centre's height.
            EXPECT_NEAR(horizontal_distance(s, p), r.distance, 2) << r.size << " " << i;
            EXPECT_EQ(s.position(1), 50);
            EXPECT_EQ(s.item_matrix(0).t(0), s.position(0));
        }
    }
}

TEST(tovak6a_guardian_attacks, triangle_travel_aims_bounces_and_wraps) {
    {  // The player straight above the centre: no velocity; only a hit moves the centre.
        attack_machine m;
        const guardian_private p = m.p();
        call<triangle_attack_enter>(m.ctx, private_at);
        // Timer 0 makes the next run the last frame of phase 1, the one that aims and moves on to
        // phase 2.
        p.set_phase(1), p.set_timer(0), p.set_phase_length(15);
        game_object player(m.ctx, player_at);
        // Only y differs from the centre. The aim is horizontal, so its direction has length 0 and
        // must come out as no velocity.
        player.set_position_x(home[0]), player.set_position_y(5000), player.set_position_z(home[2]);
        call<triangle_attack_run>(m.ctx, private_at);
        ASSERT_EQ(p.phase(), 2);
        EXPECT_EQ(p.centre(0), home[0]);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(p.velocity(k), 0);
        call<triangle_attack_run>(m.ctx, private_at);
        EXPECT_EQ(p.centre(0), home[0]);
        EXPECT_EQ(p.centre(2), home[2]);
        // A hit moves the centre to the hit point plus 4 along the normal, even at rest: x is 5 +
        // 4 = 9 and z is 7 + 0 = 7.
        m.wall = [](const short_vector&, const short_vector&, u32) { return segment_hit{true, {5, 6, 7}, {4096, 0, 0}}; };
        call<triangle_attack_run>(m.ctx, private_at);
        EXPECT_EQ(p.centre(0), 5 + 4);
        EXPECT_EQ(p.centre(2), 7);
        EXPECT_EQ(m.to({world_query::address}).back().a2, 0x8000u);
    }
    {  // A wall hit every frame: pushed out 4 along the normal, the velocity turned each time.
        attack_machine m;
        const guardian_private p = m.p();
        p.set_phase(2), p.set_timer(300), p.set_phase_length(300), p.set_flags(0);
        p.set_velocity(0, 40), p.set_velocity(1, 0), p.set_velocity(2, 0);
        m.wall = [](const short_vector&, const short_vector&, u32) {
            // With its y part dropped the normal is a plain -x, so the centre goes to 100 - 4 = 96
            // and the x velocity changes sign.
            return segment_hit{true, {100, 0, 0}, {-4096, 1000, 0}};
        };
        // The reflection does not ask whether the motion already leads away from the wall, so a
        // second hit in a row turns -40 back to 40.
        for (s16 want : {-40, 40, -40}) {
            call<triangle_attack_run>(m.ctx, private_at);
            EXPECT_EQ(p.centre(0), 96);
            EXPECT_EQ(p.velocity(0), want);
        }
        EXPECT_EQ(common_collision_result(m.ctx).normal(1), 0) << "the normal is flattened";
    }
    {  // The centre is an s16: the sum wraps.
        attack_machine m;
        const guardian_private p = m.p();
        p.set_phase(2), p.set_timer(300), p.set_phase_length(300), p.set_flags(0);
        // 32700 + 100 = 32800, which in 16 signed bits is 32800 - 65536 = -32736.
        p.set_centre(0, 32700), p.set_velocity(0, 100), p.set_velocity(2, 0);
        call<triangle_attack_run>(m.ctx, private_at);
        EXPECT_EQ(p.centre(0), -32736);
        EXPECT_EQ(m.sounds_of(tovak6a_data::triangle_sounds[0]), 3u);
        EXPECT_EQ(m.sounds_of(tovak6a_data::triangle_sounds[1]), 3u);
    }
}

// Handles are stopped by their value, not by what this attack started. All but 7 and 9 still hold
// -1 from creation, so exactly two stops are expected, in satellite order.
TEST(tovak6a_guardian_attacks, triangle_end_stops_every_handle_and_a_zero_length_goes_on) {
    attack_machine m;
    const guardian_private p = m.p();
    p.set_phase(3), p.set_timer(0), p.set_phase_length(15), p.set_flags(guardian_bits::motion_mode);
    m.sat(0).set_sound(0, 7);
    m.sat(2).set_sound(2, 9);  // never started by this attack, stopped all the same
    call<triangle_attack_run>(m.ctx, private_at);
    EXPECT_NE(p.flags() & guardian_bits::exit, 0);
    const std::vector<timed_call> stops = m.to({sound_stop::address});
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].a0, 7u);
    EXPECT_EQ(stops[1].a0, 9u);
    EXPECT_EQ(m.sat(2).sound(2), -1);
    // Writing the whole flag word also clears the exit bit left by the run above. The division by
    // this length must not trap on the host; the frame goes through and the timer drops from 5 to
    // 4.
    p.set_phase(3), p.set_timer(5), p.set_phase_length(0), p.set_flags(guardian_bits::motion_mode);
    call<triangle_attack_run>(m.ctx, private_at);  // the processor's quotient of a division by zero
    EXPECT_EQ(p.timer(), 4);
}

// One flight frame per row, with k the satellite that flies. The wall alone stops it at -2950, an
// object in front of the wall wins at -2900, and with neither it makes the full step. The last row
// throws the third satellite, after which the attack ends.
TEST(tovak6a_guardian_attacks, throw_flight_by_its_world_and_object_tests) {
    struct row { bool wall, thing; s16 want_x; bool hit; u16 k; };
    constexpr s16 step = 0;  // want_x 0: the full step from home
    for (const row& r : {row{true, false, -2950, true, 0}, row{true, true, -2900, true, 0},
                         row{false, false, step, false, 0}, row{false, true, -2900, true, 2}}) {
        attack_machine m;
        const guardian_private p = m.p();
        call<throw_attack_enter>(m.ctx, private_at);
        EXPECT_EQ(guest_read32(m.ctx, m.sat(1).animator() + 36), 0xffu);
        game_object(m.ctx, player_at).set_position_x(-5000);
        game_object(m.ctx, player_at).set_position_y(home[1]);
        game_object(m.ctx, player_at).set_position_z(home[2]);
        m.run_while_phase<throw_attack_run>(0);
        ASSERT_EQ(p.phase(), 2);
        EXPECT_NEAR(p.velocity(0), -166, 3);  // 166 along the normalised direction
        // About -2889 - 166 = -3055, beyond both hit points, so either of them cuts the step
        // short.
        const s16 full = (s16)(home[0] + p.velocity(0));
        // In phase 2 the timer does not count time: it holds the index of the satellite in flight,
        // 0 to 2.
        p.set_timer(r.k);
        m.sat(r.k).set_sound(1, 12);
        s16 thing_end = 0;
        m.wall = [r](const short_vector&, const short_vector&, u32) {
            return segment_hit{r.wall, {-2950, home[1], home[2]}, {4096, 0, 0}};
        };
        m.thing = [r, &thing_end](const short_vector&, const short_vector& e, u32) {
            thing_end = e.x();
            return segment_hit{r.thing, {-2900, home[1], home[2]}, {}};
        };
        // Counted before the flight, because the end of the growth phase has already aimed once.
        const size_t aims = m.to({object_past_position::address}).size();
        call<throw_attack_run>(m.ctx, private_at);
        const satellite_record s = m.sat(r.k);
        EXPECT_EQ(s.position(0), r.want_x == step ? full : r.want_x) << r.wall << r.thing;
        EXPECT_EQ(thing_end, r.wall ? -2950 : full) << "the object test runs to the wall";
        EXPECT_EQ(m.to({explosion_spawn::address}).size(), r.hit ? 1u : 0u);
        EXPECT_EQ(m.sounds_of(tovak6a_data::launch_sound), 1u) << "on the first flying frame only";
        // The pending mark is cleared once the sound has played, so later frames of the flight
        // stay silent.
        EXPECT_EQ(s.launch_sound(), 0u);
        EXPECT_EQ(m.world_exclude, 0x4000400u);
        if (!r.hit) {
            EXPECT_EQ(p.centre(0), full);
            continue;
        }
        EXPECT_EQ(m.to({explosion_spawn::address})[0].a0, at(tovak6a_data::throw_explosion));
        EXPECT_EQ(m.to({explosion_spawn::address})[0].a1, s.position_address(0));
        EXPECT_EQ(guest_read32(m.ctx, s.mesh() + 12) & 1, 1u);
        EXPECT_EQ(s.sound(1), -1);
        // The index moves on at the hit. After satellites 0 and 1 a new aim is taken for the next
        // one; after satellite 2 the exit bit ends the attack.
        EXPECT_EQ(p.timer(), r.k + 1);
        const bool last = r.k == 2;
        EXPECT_EQ(m.to({object_past_position::address}).size(), aims + (last ? 0 : 1)) << "no aim after the third";
        EXPECT_EQ((p.flags() & guardian_bits::exit) != 0, last);
        if (!last) {
            // The centre goes back to home, since the next satellite starts its flight from there.
            EXPECT_EQ(p.centre(0), home[0]);
        }
    }
}

// Runs whole frames through guardian_update, so entry, steps and exit of each attack follow the
// state machine's own order, with no phase set by hand.
TEST(tovak6a_guardian_attacks, the_guardian_runs_its_three_attacks_in_turn) {
    attack_machine m(1);
    game_object(m.ctx, player_at).set_position_x(-5000);
    game_object(m.ctx, player_at).set_position_y(home[1]);
    game_object(m.ctx, player_at).set_position_z(home[2]);
    m.wall = [](const short_vector&, const short_vector& e, u32) {  // a wall at x = -4000 facing +x
        return e.x() < wall_x ? segment_hit{true, {(s16)wall_x, e.y(), e.z()}, {4096, 0, 0}} : segment_hit{};
    };
    call<guardian_message>(m.ctx, entity_at, guardian_at, 1u);
    std::vector<std::pair<u16, int>> runs;  // the state after each frame, run-length counted
    // 701 frames, exactly the sum of the runs listed below, so the last one is the frame in which
    // the throw exits.
    for (int f = 0; f <= 700; ++f) {
        m.frame();
        const u16 s = m.p().state();
        if (runs.empty() || runs.back().first != s) runs.push_back({s, 0});
        ++runs.back().second;
    }
    // Picks 0 and 1; the sweep of one segment; the triangle; the throw's growth
    // and three flights of seven frames to the wall, its exit in the last one.
    const std::vector<std::pair<u16, int>> want = {
        {0, 1}, {1, 1 + 220}, {0, 1}, {2, 1 + 393}, {0, 1}, {3, 1 + 61 + 20}, {0, 1}};
    // Each attack's leading 1 is the frame that picks it, and its exiting frame already counts as
    // state 0. So the sweep's 221 frames show as 1 + 220, and the triangle's 61 + 16 + 301 + 16 =
    // 394 as 1 + 393.
    EXPECT_EQ(runs, want);
    const std::vector<timed_call> blasts = m.to({explosion_spawn::address});
    ASSERT_EQ(blasts.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(blasts[i].a1, m.sat(i).position_address(0));
        // A thrown satellite stays on the wall itself, without the push of 4 that the triangle's
        // centre gets.
        EXPECT_EQ(m.sat(i).position(0), wall_x);
    }
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(guest_read32(m.ctx, m.sat(i).mesh() + 12) & 1, 1u) << "all hidden again";
}
