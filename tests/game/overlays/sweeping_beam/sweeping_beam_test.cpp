// The sweeping beam on a level 3a object with a point group laid out in the
// level data: creation, the point routine, the sweep with its sound, the
// states of contact, the sector and turn limits, the beam's width and fade,
// the messages, the release and the cone builder.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/overlays/sweeping_beam/sweeping_beam.h"
#include "game/records/attack_record.h"
#include "game/records/curve_item.h"
#include "game/records/gte_matrix.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/mesh_instance.h"
#include "game/records/short_vector.h"
#include "game/records/sweeping_beam_block.h"
#include "tests/game/overlays/level_3a/level_3a_object_fixture.h"

using namespace level_3a_test;

namespace {

// Fixed guest addresses, 0x100 apart within this group, so that a check can also look at the bytes
// behind a record. The creation test relies on it when it puts a marker word directly after the
// matrix.
constexpr u32 beam_at = 0x80179000, beam_matrix = 0x80179100, hits_at = 0x80179200, attack_at = 0x80179300;
// Each piece of level data gets its own block, and the constructor links the blocks by pointers.
// points_at holds 8-byte vectors, so point 10 lies at points_at + 80, and list_at holds 16-bit
// point indices.
constexpr u32 level_at = 0x8017a000, groups_table = 0x8017a100, area_groups = 0x8017a200, map_at = 0x8017b000,
              header_at = 0x8017b100, entries_at = 0x8017c000, points_at = 0x8017d000, list_at = 0x8017e000,
              ref_at = 0x8017f000, ref_links = 0x8017f100, view_at = 0x8017f800;
constexpr u32 play = sound_play::address, stop = sound_stop::address, alert = level_script_entry::address;

// The stubs capture `this` and read contact, ref, heading and aims when they are called. A test
// can therefore change the answers between frames, but the machine must stay where it was built.
// The table tests build a new one for each row; states_of_contact keeps one on purpose.
struct beam_machine : object_machine {
    // The beam's block lies directly behind the game object's record, so both are reached from
    // object_at.
    sweeping_beam_block p{ctx, object_at + game_object::record_size};
    mesh_instance beam{ctx, beam_at};
    gte_matrix width{ctx, beam_matrix};
    // A contact other than 0 makes attack_hit_object answer the player. ref is what level_ref_find
    // answers, and 0 stands for nothing found; it has to be set before creation, which does the
    // lookup.
    u32 contact = 0, ref = ref_at;
    // The answer of matrix_heading_angle, whatever the matrix holds. Creation keeps it as the home
    // heading, so set it before sweeping_beam_create.
    u16 heading = 0;
    std::deque<std::array<s16, 2>> aims;        // pitch and yaw angles_toward_point answers in turn
    std::vector<std::array<s32, 3>> aimed_at;   // the point of each angles_toward_point
    std::vector<u32> pitches;                   // sound_play's fifth argument
    beam_machine() {
        main_view.set(ctx, view_at);
        // The update needs this hit list for its attack record. The last test sets the entry table
        // to 0 and expects the beam to stay still.
        o.set_entry_table(hits_at);
        hit_list(ctx, hits_at).set_attack(attack_at);
        beam.set_local_matrix(beam_matrix);
        width.set_identity();
        // An odd height shows how it is halved: 301 / 2 gives 150, the amount the following test
        // takes off the aim point's y.
        class_descriptor(ctx, player_class_at).set_height(301);
        // The level data: area 1's point groups; group 2 lists its points.
        level_data_pointer.set(ctx, level_at);
        map_data(ctx, level_at).set_link_groups(groups_table);
        level_group_table(ctx, groups_table).set_groups(area_groups);
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, map_at).set_header(header_at);
        map_header(ctx, header_at).set_area(1);
        const link_group g(ctx, area_groups + link_group::record_size);
        g.set_entries(entries_at), g.set_vertices(points_at);
        area_link(ctx, entries_at + 16).set_vertices(list_at);
        curve_item(ctx, ref_at).set_links(ref_links);
        // The reference links to number 2, the group described above. Its entry at entries_at + 16
        // is the one that group() fills in.
        guest_write16(ctx, ref_links, 2);
        stub_at<level_ref_find>([this](guest_context& c) {
            record(level_ref_find::address, c);
            c.v0() = ref;
        });
        // Two arguments are recorded here, so the third one in an expected call reads 0.
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            record(mesh_instance_from_asset::address, c, 2);
            c.v0() = beam_at;
        });
        stub_at<matrix_heading_angle>([this](guest_context& c) { c.v0() = heading; });
        // Works in units of 4096 to a full turn, with x first and z second. For (-500, 866) the
        // angle is -30 degrees, -341.3 units, rounded to -341.
        stub_at<fixed_atan2>([](guest_context& c) {
            c.v0() = (u32)(s32)std::lround(std::atan2((double)(s32)c.a0(), (double)(s32)c.a1()) * 2048 / M_PI);
        });
        stub_at<attack_hit_object>([this](guest_context& c) {
            record(attack_hit_object::address, c, 3);
            c.v0() = contact ? player_at : 0;
        });
        // Answers the second value it is given instead of a place on the curve. The recorded
        // arguments are then plain point coordinates, and the tests tell from them which points
        // the spline runs through.
        stub_at<catmull_rom>([this](guest_context& c) {
            record(catmull_rom::address, c, 3);
            c.v0() = c.a1();  // P1's value
        });
        stub_at<angles_toward_point>([this](guest_context& c) {
            const long_vector to(c, c.a1());
            aimed_at.push_back({to.x(), to.y(), to.z()});
            const short_vector out(c, c.a2());
            // With no answers queued the output vector is left as it was, so tests that don't care
            // about angles need not fill aims.
            if (!aims.empty()) {
                out.set_x(aims.front()[0]), out.set_y(aims.front()[1]);
                aims.pop_front();
            }
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(play, c);
            // The first four arguments travel in registers; the fifth lies on the stack at sp +
            // 16.
            pitches.push_back(guest_read32(c, c.sp() + 16));
            // The handle 9 is what the block must keep as its sound and later hand to sound_stop.
            c.v0() = 9;
        });
        // The cone test puts stubs of its own over the last two of these to look at their
        // arguments.
        watch<rotation_from_angles_xyz, mesh_instance_attach, mesh_instance_release_chain, level_script_entry,
              ring_points_make, mesh_faces_build_centred>();
    }
    // n points of group 2 with indices 10, 11, ...; point 10 + k at (x, 0, z).
    void group(u8 n, u32 word_52, std::initializer_list<std::array<s16, 2>> xz = {}) {
        area_link(ctx, entries_at + 16).set_point_count(n);
        // Indices start at 10 so that a position in the list can't pass for a point index:
        // position 3 must come out as 13.
        for (u32 k = 0; k < n; ++k) guest_write16(ctx, list_at + 2 * k, (u16)(10 + k));
        u32 k = 0;
        // May list fewer coordinates than n. The points left out keep whatever memory holds, which
        // is enough for tests that look at indices or periods alone.
        for (const auto& v : xz) {
            const short_vector pt(ctx, points_at + 8 * (10 + k++));
            pt.set_x(v[0]), pt.set_y(0), pt.set_z(v[1]);
        }
        // Chooses the order in which the points are visited: 0 goes round in a circle, 1 goes back
        // and forth.
        e.set_state_a(word_52);
    }
    void frame() { call<sweeping_beam_update>(ctx); }
};

}  // namespace

// Creation runs against a block and a matrix with leftovers in them, so each reset and each limit
// on what is written shows up as a changed or an unchanged value.
TEST(sweeping_beam, create_sets_up_the_beam_the_group_and_the_sector) {
    beam_machine m;
    m.group(3, 0, {{0, 1000}, {1000, 1000}, {-500, 866}});  // yaws about 0, 512, -341 from home (0, 0)
    m.e.set_home(0, 0), m.e.set_home(2, 0);
    m.e.set_angle(0, 1), m.e.set_angle(1, 2), m.e.set_angle(2, 3);
    // Leftovers of an earlier use: creation must bring sound to -1 and state and hold to 0, not
    // rely on a cleared block.
    m.p.set_sound(4), m.p.set_state(7), m.p.set_hold(3);
    // Two mesh vertices whose midpoint becomes the beam's origin. The x sum 40000 wraps to -25536
    // and halves to -12768; y gives -30 / 2 = -15 and z gives 15 / 2 = 7.
    const short_vector a(m.ctx, vertices_at + 0x5c4), b(m.ctx, vertices_at + 0x664);
    a.set_x(30000), a.set_y(-10), a.set_z(7);
    b.set_x(10000), b.set_y(-20), b.set_z(8);
    // A marker right behind the matrix that must survive creation's writes to it.
    guest_write32(m.ctx, beam_matrix + gte_matrix::record_size, 0x5a5a5a5a);
    call<sweeping_beam_create>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, beam_matrix + gte_matrix::record_size), 0x5a5a5a5au) << "nothing past the matrix";
    EXPECT_EQ(m.p.held_value(), -1);
    EXPECT_EQ(m.p.sound(), -1);
    EXPECT_EQ(m.p.state(), 0u);
    EXPECT_EQ(m.p.hold(), 0);
    EXPECT_EQ(m.p.beam(), beam_at);
    EXPECT_EQ(m.to({mesh_instance_from_asset::address}),
              (calls_t{{mesh_instance_from_asset::address, at(0x11ec8), object_at + 20, 0}}));
    EXPECT_EQ(m.to({mesh_instance_attach::address}), (calls_t{{mesh_instance_attach::address, beam_at, view_at, 0}}));
    EXPECT_EQ(m.beam.colour_frame(), 15);
    EXPECT_EQ(m.beam.fog_amount(), 0xc00);
    // The sums wrap to s16 before the halving.
    EXPECT_EQ((std::array<s32, 3>{m.width.t(0), m.width.t(1), m.width.t(2)}), (std::array<s32, 3>{-12768, -15, 7}));
    EXPECT_EQ(m.to({level_ref_find::address}), (calls_t{{level_ref_find::address, 4, (u32)-1, entity_at}}));
    EXPECT_EQ(m.p.point_count(), 3);
    EXPECT_EQ(m.p.period(), 3);
    EXPECT_EQ(m.p.point_list(), list_at);
    EXPECT_EQ(m.p.spline_p1(), points_at + 8 * 10);
    EXPECT_EQ(m.p.spline_p2(), points_at + 8 * 11);
    // The sector is kept as offsets from the home heading, which is 0 here, so the limits equal
    // the smallest and largest yaw of the three points.
    EXPECT_EQ(m.p.sector_min(), -341);
    EXPECT_EQ(m.p.sector_max(), 512);
}

// Offsets are taken the short way round the 4096-unit turn, so yaw 0 lies 96 past 4000, not 4000
// before it. Both points are on the same side of home, yet the lower limit is 0 and not 96,
// because the range starts out at the home heading and is only widened.
TEST(sweeping_beam, sector_always_holds_the_home_heading) {
    beam_machine m;
    m.heading = 4000;
    m.group(2, 0, {{0, 1000}, {100, 1000}});  // yaws 0 and 65: 96 and 161 past a home of 4000
    call<sweeping_beam_create>(m.ctx);
    EXPECT_EQ(m.p.home_heading(), 4000);
    EXPECT_EQ(m.p.sector_min(), 0);
    EXPECT_EQ(m.p.sector_max(), 161);
}

// Back and forth over n points repeats after 2 * (n - 1) positions: four points give 6, but a
// single point would give 0. The period has to stay at least 1, since positions are reduced by it.
TEST(sweeping_beam, groups_that_would_give_period_0_keep_1_and_look_nothing_up) {
    struct row {
        const char* name;
        bool ref;
        u8 n;
        u32 word_52;
        s32 count, period, fifth;
    } rows[] = {
        {"no reference", false, 0, 0, 0, 1, 0},
        {"a group of no points", true, 0, 0, 0, 1, 0},
        {"back and forth over one point", true, 1, 1, 1, 1, 10},
        {"back and forth over four", true, 4, 1, 4, 6, 11},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        beam_machine m;
        m.ref = r.ref ? ref_at : 0;
        m.group(r.n, r.word_52);
        call<sweeping_beam_create>(m.ctx);
        EXPECT_EQ(m.p.point_count(), r.count);
        EXPECT_EQ(m.p.period(), r.period);
        EXPECT_EQ(m.p.spline_p1(), r.count > 0 ? points_at + 80 : 0u);
        // Asked only when the group has points, as there is no list to read otherwise. Position 5
        // in a period of 6 is one step before the start again, hence point 11.
        if (r.count > 0) { EXPECT_EQ(call<sweeping_beam_point>(m.ctx, 5), r.fifth); }
    }
}

// Going round, the position is taken modulo the count: 4 gives point 10 again. Back and forth over
// four points it is taken modulo 6, and the second half counts down: position 4 becomes 6 - 4 = 2,
// point 12, and position 7 becomes 1, point 11.
TEST(sweeping_beam, point_routine_cycles_or_goes_back_and_forth) {
    struct row {
        u8 n;
        u32 word_52;
        std::vector<s32> answers;  // positions 0 .. 7
    } rows[] = {
        {4, 0, {10, 11, 12, 13, 10, 11, 12, 13}},
        {4, 1, {10, 11, 12, 13, 12, 11, 10, 11}},
        {1, 1, {10, 10, 10, 10, 10, 10, 10, 10}},
    };
    for (const row& r : rows) {
        beam_machine m;
        m.group(r.n, r.word_52);
        call<sweeping_beam_create>(m.ctx);
        std::vector<s32> got;
        for (s32 k = 0; k < 8; ++k) got.push_back(call<sweeping_beam_point>(m.ctx, k));
        EXPECT_EQ(got, r.answers);
    }
}

TEST(sweeping_beam, sweeps_one_segment_in_64_frames_with_alternating_pitches) {
    beam_machine m;
    m.group(4, 0, {{0, 100}, {10, 100}, {20, 100}, {30, 100}});
    call<sweeping_beam_create>(m.ctx);
    // Drops the calls made by creation, so that index 0 and the counts below refer to the frames
    // alone.
    m.calls.clear();
    m.frame();
    EXPECT_EQ(m.p.timer(), 64);
    // P1 .. P4 are points 10, 11, 12, 13 at t = 0: the x axis first.
    EXPECT_EQ(m.to({catmull_rom::address})[0], (timed_call{catmull_rom::address, 0, 10, 20, 0}));
    EXPECT_EQ(m.motion.commands() & 4, 4u);
    EXPECT_EQ(m.pitches, std::vector<u32>{0x1e80});
    EXPECT_EQ(m.to({play})[0], (timed_call{play, 205, 0, object_at + 40, 0}));
    EXPECT_EQ(m.p.sound(), 9);
    // With the frame above these make 64, the length of one segment. The frame after the loop is
    // the first of the next segment and starts its sound with the other pitch.
    for (int k = 1; k < 64; ++k) m.frame();
    EXPECT_EQ(m.p.timer(), 0);
    EXPECT_EQ(m.p.sequence(), 1);
    // The spline's points move on by one place, so the second segment begins where the first one
    // ended.
    EXPECT_EQ(m.p.spline_p1(), points_at + 8 * 11);
    EXPECT_EQ(m.p.spline_p2(), points_at + 8 * 12);
    EXPECT_EQ(m.to({stop}), (calls_t{{stop, 9, 1, 0}}));
    EXPECT_EQ(m.p.sound(), -1);
    m.frame();
    EXPECT_EQ(m.pitches, (std::vector<u32>{0x1e80, 0x1d80}));
    const calls_t curve = m.to({catmull_rom::address});
    // Each frame evaluates the curve once per axis, x first, so the third call from the end is the
    // x axis of the latest frame.
    EXPECT_EQ(curve[curve.size() - 3], (timed_call{catmull_rom::address, 10, 20, 30, 0}))
        << "the next segment runs from point 11";
}

// State 0 is the sweep, 6 is contact and 4 is contact just lost. Contact holds the timer at 60;
// after the loss it counts down, and a contact in that time starts state 6 again with another
// alert. The alerts column is a running total, not a count per step.
TEST(sweeping_beam, states_of_contact) {
    struct step {
        bool contact;
        int repeat;
        u32 state;
        s32 timer;
        size_t alerts;
    } steps[] = {
        {false, 1, 0, 64, 0},   // sweeping
        {true, 1, 6, 60, 1},    // first contact: alert
        {true, 1, 6, 60, 1},    // still in contact: no second alert
        {false, 1, 4, 59, 1},   // lost
        {true, 1, 6, 60, 2},    // contact again after losing it: a new alert
        {false, 60, 4, 0, 2},   // lost: the timer runs down to 0
        {false, 1, 0, 0, 2},    // and below: sweeping resumes next frame
        {false, 1, 0, 64, 2},
    };
    // One machine goes through the whole table, so each step begins in the state the step before
    // it left.
    beam_machine m;
    m.group(4, 0, {{0, 100}, {10, 100}, {20, 100}, {30, 100}});
    call<sweeping_beam_create>(m.ctx);
    int n = 0;
    for (const step& s : steps) {
        for (int k = 0; k < s.repeat; ++k) {
            m.contact = s.contact;
            m.frame();
        }
        SCOPED_TRACE(testing::Message() << "step " << n++);
        EXPECT_EQ(m.p.state(), s.state);
        EXPECT_EQ(m.p.timer(), s.timer);
        EXPECT_EQ(m.to({alert}).size(), s.alerts);
    }
    // The sweep sound starts in the first step and again in the last, when the countdown has run
    // out and a new segment begins.
    EXPECT_EQ(m.to({play}).size(), 2u + 2u) << "two contact sounds and the sweep sound twice";
    EXPECT_EQ(m.to({attack_hit_object::address})[0], (timed_call{attack_hit_object::address, attack_at, hits_at, object_at + 20}));
}

TEST(sweeping_beam, losing_contact_resumes_from_where_it_looks) {
    beam_machine m;
    m.group(4, 0, {{0, 100}, {10, 100}, {20, 100}, {30, 100}});
    call<sweeping_beam_create>(m.ctx);
    // The resume point is the position plus the forward axis of length 4096: x is 1000 + 4096 =
    // 5096. The z of 70000 does not fit 16 bits and is stored as 70000 - 65536 = 4464.
    m.o.set_position(0, 1000), m.o.set_position(1, -50), m.o.set_position(2, 70000);
    m.rotation(quarter_turn_y);  // forward axis (4096, 0, 0)
    m.contact = 1;
    m.frame();
    // Set between the two frames, so that the stop call expected below can be traced to the frame
    // that loses contact.
    m.p.set_sound(5);
    m.contact = 0;
    m.frame();
    EXPECT_EQ(m.p.resume().x(), 5096);
    EXPECT_EQ(m.p.resume().y(), -50);
    EXPECT_EQ(m.p.resume().z(), (s16)70000);
    // Both spline pointers now lead to the vector inside the block instead of points of the
    // level's group, so the next segment sets out from the direction the beam had at the loss.
    EXPECT_EQ(m.p.spline_p1(), m.p.resume().at);
    EXPECT_EQ(m.p.spline_p2(), m.p.resume().at);
    EXPECT_EQ(m.to({stop}), (calls_t{{stop, 5, 1, 0, 0}}));
    EXPECT_EQ(m.p.sound(), -1);
}

// The wanted yaw is first held to home + sector_min .. home + sector_max, and then the step toward
// it is cut to 30. In the third row 1500 becomes 1300, and a turn from 1000 stops at 1030.
// Differences go the short way round: from pitch 10 toward 4000 the step is -30, giving 4076.
TEST(sweeping_beam, following_turns_within_the_sector_by_at_most_30) {
    struct row {
        u16 home;
        s16 lo, hi;
        s16 wanted_pitch, wanted_yaw, cp, cy;
        s16 pitch, yaw;
    } rows[] = {
        {1000, -200, 300, 0, 1100, 0, 1090, 0, 1100},     // inside the sector, close
        {1000, -200, 300, 0, 1500, 0, 1290, 0, 1300},     // beyond the sector: its edge
        {1000, -200, 300, 0, 1500, 0, 1000, 0, 1030},     // a big turn: 30 a frame
        {1000, -200, 300, 0, 500, 0, 1000, 0, 970},       // the other edge, the other way
        {10, -100, 100, 0, 4090, 0, 20, 0, 4090},         // across 0
        {0, -100, 100, 0, 2048, 0, 0, 0, 30},             // behind: the edge on the player's side
        {0, -100, 100, 100, 0, 0, 0, 30, 0},              // pitch: 30 a frame up
        {0, -100, 100, 4000, 0, 10, 0, 4076, 0},          // and down across 0
    };
    for (const row& r : rows) {
        beam_machine m;
        // Must precede creation, which stores it as home; the sector is set after creation, which
        // computes its own.
        m.heading = r.home;
        call<sweeping_beam_create>(m.ctx);
        m.p.set_sector_min(r.lo), m.p.set_sector_max(r.hi);
        m.player.set_aim_point(0, 10), m.player.set_aim_point(1, 500), m.player.set_aim_point(2, 30);
        // The order matters: the first answer is the direction to the player, the second the
        // direction the beam has now, from which the step is taken.
        m.aims = {{r.wanted_pitch, r.wanted_yaw}, {r.cp, r.cy}};
        m.contact = 1;
        m.frame();
        EXPECT_EQ(m.motion.angle(0), r.pitch);
        EXPECT_EQ(m.motion.angle(1), r.yaw);
        ASSERT_EQ(m.aimed_at.size(), 2u);
        EXPECT_EQ(m.aimed_at[0], (std::array<s32, 3>{10, 500 - 150, 30})) << "the player's middle";
        EXPECT_EQ(m.o.flags_e() & 8, 8u);
        EXPECT_EQ(m.player.flags_c() & 0x10000, 0x10000u);
    }
}

// Contact narrows the beam by 256 and lowers the fog amount by 0x100 a frame; without contact both
// go back up. The limit is tested before the step, so 769 still loses the full 256 and ends at
// 513, while 768 stays. Upward, 3584 reaches 3840 and stays there.
TEST(sweeping_beam, width_and_fade_limits) {
    struct row {
        bool contact;
        s16 width, fade;
        s16 width_after, fade_after;
    } rows[] = {
        {true, 4096, 0xc00, 3840, 0xb00}, {true, 769, 0x301, 513, 0x201}, {true, 768, 0x300, 768, 0x300},
        {false, 3584, 0xa00, 3840, 0xb00}, {false, 3840, 0xb00, 3840, 0xb00}, {false, 768, 0x300, 1024, 0x400},
    };
    for (const row& r : rows) {
        beam_machine m;
        call<sweeping_beam_create>(m.ctx);
        // The rows without contact run in state 4, and the timer of 30 keeps the countdown from
        // ending in the tested frame.
        m.p.set_state(r.contact ? 0 : 4);
        m.p.set_timer(30);
        // Elements 0 and 4 are the first two on the diagonal of the 3x3 matrix, so the beam
        // changes across its x and y axes and the third diagonal element is not checked.
        m.width.set_m(0, r.width), m.width.set_m(4, r.width);
        m.beam.set_fog_amount(r.fade);
        m.contact = r.contact;
        m.frame();
        EXPECT_EQ(m.width.m(0), r.width_after);
        EXPECT_EQ(m.width.m(4), r.width_after);
        EXPECT_EQ(m.beam.fog_amount(), r.fade_after);
    }
}

// Bit 0x400 of flags_a stops the frame without touching the hold. A hold above 1 counts down and
// skips the frame too, but it rests at 1: from there frames run again, and 1 is also the value at
// which message 201 gives out the held value. Whether the hit test was called shows whether the
// frame ran.
TEST(sweeping_beam, pause_and_hold) {
    struct row {
        u32 flags_a;
        s16 hold, hold_after;
        bool runs;
    } rows[] = {{0x400, 0, 0, false}, {0, 5, 4, false}, {0, 2, 1, false}, {0, 1, 1, true}, {0, 0, 0, true}};
    for (const row& r : rows) {
        beam_machine m;
        call<sweeping_beam_create>(m.ctx);
        m.o.set_flags_a(r.flags_a);
        m.p.set_hold(r.hold);
        m.calls.clear();
        m.frame();
        EXPECT_EQ(m.p.hold(), r.hold_after);
        EXPECT_EQ(m.to({attack_hit_object::address}).size(), r.runs ? 1u : 0u);
    }
}

// Message 200 packs two values in its argument: the low half 5 goes to the hold, the high half 7
// to the held value. It answers 1 even without an object, but then stores nothing. Message 201
// needs an object and a hold of 1, and message 0 answers 2 in state 6 alone among the states
// tried.
TEST(sweeping_beam, messages) {
    struct row {
        u32 message;
        bool live;
        u32 argument;
        s16 hold;
        u32 state;
        u32 answer;
    } rows[] = {
        {200, true, 0x00070005, 0, 0, 1},  {200, false, 0x00070005, 0, 0, 1}, {201, true, 0, 1, 0, 0x1234},
        {201, true, 0, 0, 0, (u32)-1},     {201, false, 0, 1, 0, (u32)-1},    {0, true, 0, 0, 6, 2},
        {0, true, 0, 0, 4, 0},             {0, false, 0, 0, 6, 0},            {7, true, 0, 0, 6, 0},
    };
    for (const row& r : rows) {
        beam_machine m;
        m.p.set_hold(r.hold), m.p.set_held_value(0x1234), m.p.set_state(r.state);
        // Guest address 0 is ordinary writable memory here, so a write through a missing object
        // would pass unnoticed. The pattern over the first 68 bytes makes it visible.
        for (u32 a = 0; a < 68; a += 4) guest_write32(m.ctx, a, 0x5a5a5a5a);
        EXPECT_EQ(call<sweeping_beam_message>(m.ctx, m.e, r.live ? object_at : 0u, r.message, r.argument), r.answer);
        for (u32 a = 0; a < 68; a += 4) EXPECT_EQ(guest_read32(m.ctx, a), 0x5a5a5a5au) << "no block at address 0";
        if (r.message == 200) {
            EXPECT_EQ(m.p.hold(), r.live ? 5 : 0);
            EXPECT_EQ(m.p.held_value(), r.live ? 7 : 0x1234);
        }
    }
}

// Messages 0 and 1 each add a bit of their own to flags_e and answer 1. The 1 already there must
// survive, and an unknown message or a missing object changes nothing and answers 0.
TEST(sweeping_beam, mark_messages_of_the_companion) {
    struct row {
        u32 message;
        bool live;
        u32 answer, flags_e;
    } rows[] = {{0, true, 1, 0x4000001}, {1, true, 1, 0x2000001}, {2, true, 0, 1}, {0, false, 0, 1}};
    for (const row& r : rows) {
        beam_machine m;
        m.o.set_flags_e(1);
        EXPECT_EQ(call<beam_mark_message>(m.ctx, m.e, r.live ? object_at : 0u, r.message, 0u), r.answer);
        EXPECT_EQ(m.o.flags_e(), r.flags_e);
    }
}

// A sound of -1 means none is playing, so no stop call may be made for it. Clearing the beam
// pointer afterwards keeps the released instance from being used again through the block.
TEST(sweeping_beam, release_frees_the_beam_and_stops_the_sound) {
    for (s32 sound : {-1, 6}) {
        beam_machine m;
        m.p.set_beam(beam_at), m.p.set_sound(sound);
        call<sweeping_beam_release>(m.ctx);
        EXPECT_EQ(m.to({mesh_instance_release_chain::address}),
                  (calls_t{{mesh_instance_release_chain::address, beam_at, 0, 0}}));
        EXPECT_EQ(m.p.beam(), 0u);
        EXPECT_EQ(m.to({stop}), (sound == -1 ? calls_t{} : calls_t{{stop, 6, 1, 0}}));
        EXPECT_EQ(m.p.sound(), -1);
    }
}

TEST(sweeping_beam, cone_build) {
    beam_machine m;
    std::vector<s32> ring_args, face_args;
    stub_at<ring_points_make>([&](guest_context& c) {
        // Read while the call is running, since the argument is a pointer and what it points at
        // need not outlast the call.
        const short_vector centre(c, c.a3());
        ring_args = {(s32)c.a0(), (s16)c.a1(), (s16)c.a2(), centre.x(), centre.y(), centre.z(),
                     (s32)guest_read32(c, c.sp() + 16), (s32)guest_read32(c, c.sp() + 20)};
    });
    stub_at<mesh_faces_build_centred>([&](guest_context& c) {
        face_args = {(s32)c.a0(), (s32)c.a1(), (s32)c.a2(), (s32)c.a3(), (s32)guest_read32(c, c.sp() + 16),
                     (s32)guest_read32(c, c.sp() + 20)};
    });
    // Filled with a value that is neither 0 nor 1, so that the three zeros and the final 1 below
    // prove that all four halfwords were written.
    for (u32 k = 0; k < 4; ++k) guest_write16(m.ctx, at(0x12ba0) + 2 * k, 0x5555);
    call<beam_cone_build>(m.ctx);
    EXPECT_EQ(ring_args, (std::vector<s32>{(s32)at(0x12ba8), 7, 342, 0, 0, 1280, 2, 0}));
    EXPECT_EQ(face_args, (std::vector<s32>{(s32)at(0x12be0), 1, 0, 1, 7, 1}));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(guest_read16(m.ctx, at(0x12ba0) + 2 * k), 0);
    EXPECT_EQ(guest_read16(m.ctx, at(0x12ba6)), 1);
}

TEST(sweeping_beam, without_a_beam_a_player_or_an_attack_record_it_stays_still) {
    for (int missing = 0; missing < 3; ++missing) {
        beam_machine m;
        m.group(4, 0, {{0, 100}, {10, 100}, {20, 100}, {30, 100}});
        call<sweeping_beam_create>(m.ctx);
        // Each piece is taken away after creation, which would otherwise set the beam again. A
        // normal first frame would leave the timer at 64; here it must still be 0.
        if (missing == 0) m.p.set_beam(0);
        if (missing == 1) player_object.set(m.ctx, 0);
        if (missing == 2) m.o.set_entry_table(0);
        m.calls.clear();
        m.frame();
        EXPECT_TRUE(m.to({attack_hit_object::address, catmull_rom::address}).empty()) << missing;
        EXPECT_EQ(m.p.timer(), 0);
    }
}
