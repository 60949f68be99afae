/*
 * Checks how a floor is picked from a list of ground contacts, and how a moving object is then
 * snapped, held or slid against it. The fixture replaces the contact collection with a stub that
 * hands out seeded contacts and notes each point it was asked about, so no map geometry is needed.
 * A test seeds contacts, calls follow or the routine itself, and then reads the returned flag
 * bits, the position words, the ground record or the scratch work area. Heights grow downwards, so
 * a smaller y is higher.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/ground_record.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
// A seeded contact under the probe: height, polygon flags, normal y (4096 =
// 1; a floor facing up is negative) and normal x.
struct seed {
    s16 y;
    u32 flags = 0;
    s16 ny = -4096;
    s16 nx = 0;
};
// Contact i carries this address plus 16 * i, so a floor reference equal to it means that contact
// 0 was chosen.
constexpr u32 some_polygon = 0x80150000;
constexpr u32 ceiling = 0x20, surface = 0x40000, unheld = 0x20000000;

// A ceiling tilted by `angle` (12-bit units): the normal y that gives it.
s16 ceiling_normal(double angle) { return (s16)std::lround(4096 * std::cos(angle * 3.14159265358979 / 2048)); }

// Links a guest object to its class descriptor, probe point and ground record. Each table row
// builds a fresh instance, so flags and ground data from one row cannot leak into the next.
struct floors : world_fixture {
    std::vector<seed> contacts;
    std::vector<std::array<s16, 3>> probes;  // the points the collection was asked about
    game_object o{ctx, 0};
    ground_record g{ctx, 0};
    class_descriptor cd{ctx, 0};
    u32 position = 0, reference = 0, velocity = 0;

    floors() {
        // Contacts go out in the order they were seeded, without sorting, so a test has to list
        // them highest first, as the collection itself returns them.
        stub_at<ground_contacts_collect>([this](guest_context& c) {
            const short_vector q(c, c.a0());
            probes.push_back({q.x(), q.y(), q.z()});
            for (u32 i = 0; i < contacts.size(); ++i) {
                const collision_result r = ground_contacts(c, i);
                r.set_point(0, q.x()), r.set_point(1, contacts[i].y), r.set_point(2, q.z());
                r.set_normal(0, contacts[i].nx), r.set_normal(1, contacts[i].ny), r.set_normal(2, 0);
                r.set_polygon(some_polygon + 16 * i);
                r.set_flags(contacts[i].flags);
                // The order list holds the address of each record, not its slot number.
                ground_contact_order.set(c, i, r.at);
            }
            c.v0() = (u32)contacts.size();
        });
        stub_at<object_group_enabled>(0u);
        cd = class_descriptor(ctx, alloc(class_descriptor::record_size));
        cd.set_height(100);
        const probe_point first(ctx, alloc(probe_point::record_size));
        first.set_offset(1, 20);  // the step allowance of characters
        cd.set_probe(first.at);
        o = game_object(ctx, alloc(game_object::record_size));
        o.set_class_desc(cd.at);
        g = ground_record(ctx, alloc(ground_record::record_size));
        o.set_ground(g.at);
        // Position is three 32-bit words. The reference is three 16-bit values, and the velocity
        // needs eight bytes because its y sits at offset 4.
        position = alloc(12), reference = alloc(8), velocity = alloc(8);
    }
    // The object moved from `from` to `to`, falling (vy > 0) or rising.
    u32 follow(std::array<s16, 3> from, std::array<s16, 3> to, s32 vy) {
        for (u32 i = 0; i < 3; ++i) {
            // Position words are sign-extended to 32 bits while the reference keeps 16-bit values,
            // so a negative coordinate has to be written differently to each.
            guest_write32(ctx, position + 4 * i, (u32)(s32)to[i]);
            guest_write16(ctx, reference + 2 * i, (u16)from[i]);
        }
        guest_write32(ctx, velocity + 4, (u32)vy);
        return call<object_ground_follow>(ctx, o.at, position, reference, velocity);
    }
    s32 at(u32 i) { return (s32)guest_read32(ctx, position + 4 * i); }
    void character() { o.set_object_flags(1); }
};
}  // namespace

TEST(floor_under_point, nearest_floor_in_height_and_never_a_ceiling_or_level_surface) {
    struct case_ {
        const char* name;
        std::vector<seed> contacts;
        s16 query_y;
        s32 want;  // index of the contact returned, -1 none
    };
    // Distance counts without its sign: from y 0, a contact at -80 is 80 away and one at 30 is 30
    // away, so the second wins. Contacts at -50 and 50 tie, and the higher is kept.
    const case_ cases[] = {
        {"equal distances: the higher", {{-50}, {50}}, 0, 0},
        {"the nearer below", {{-80}, {30}}, 0, 1},
        {"only a level surface", {{10, surface}}, 0, -1},
        {"only a ceiling", {{-10, ceiling, 4096}}, 0, -1},
        {"surface and ceiling passed over", {{-1, ceiling, 4096}, {2, surface}, {300}}, 0, 2},
        {"no contacts", {}, 0, -1},
    };
    for (const auto& c : cases) {
        floors w;
        w.contacts = c.contacts;
        const u32 point = w.alloc(12);
        // The high halves are filler. 0x12340064 has to reach the probe as 100 and 0xffff00c8 as
        // 200.
        guest_write32(w.ctx, point, 0x12340064), guest_write32(w.ctx, point + 4, (u32)(s32)c.query_y);
        guest_write32(w.ctx, point + 8, 0xffff00c8);
        // With no object, the second argument supplies the point; the next test passes an object
        // and a null point instead.
        const u32 got = call<floor_under_point_find>(w.ctx, 0u, point);
        EXPECT_EQ(got, c.want < 0 ? 0u : ground_contacts.address_of((u32)c.want)) << c.name;
        ASSERT_EQ(w.probes.size(), 1u);
        EXPECT_EQ(w.probes[0], (std::array<s16, 3>{100, c.query_y, 200})) << c.name;  // low halves
    }
}

// With a null point the object's own position is probed, and the height and flags of the chosen
// contact are copied to its ground record.
TEST(floor_under_point, an_object_query_fills_its_ground_record) {
    floors w;
    w.contacts = {{-20, 0x100}};
    w.o.set_position(0, 7), w.o.set_position(1, -10), w.o.set_position(2, 9);
    const u32 got = call<floor_under_point_find>(w.ctx, w.o.at, 0u);
    ASSERT_EQ(got, ground_contacts.address_of(0));
    EXPECT_EQ(w.probes[0], (std::array<s16, 3>{7, -10, 9}));
    EXPECT_EQ(w.g.point_y(), -20);
    EXPECT_EQ(w.g.floor_flags(), 0x100u);
    // Without a floor the ground record stays as it was.
    w.contacts = {{-20, ceiling, 4096}};
    // Differs from the ceiling's -20, so a record wrongly filled from the rejected contact would
    // show.
    w.g.set_point_y(5);
    EXPECT_EQ(call<floor_under_point_find>(w.ctx, w.o.at, 0u), 0u);
    EXPECT_EQ(w.g.point_y(), 5);
}

TEST(ground_follow, snaps_a_falling_object_from_up_to_forty_units_and_places_a_rising_one_without_setting) {
    struct case_ {
        const char* name;
        s16 probe_y;
        s32 vy;
        u32 want;
        s32 want_y;
    };
    // The floor is at 100. A probe at 60 leaves a gap of 40 and snaps; at 59 the gap is 41, so y
    // stays 59 and 0x2 is missing. The rising row starts 10 below the floor and is lifted to 100,
    // also without 0x2.
    const case_ cases[] = {
        {"falling, 30 above", 70, 1, 0x3, 100},
        {"falling, 40 above", 60, 1, 0x3, 100},
        {"falling, 41 above", 59, 1, 0x1, 59},
        {"rising into the floor", 110, -1, 0x1, 100},
        {"standing at rest on it", 100, 0, 0x3, 100},
    };
    for (const auto& c : cases) {
        floors w;
        w.contacts = {{100}};
        // The start lies one unit above the end in each row, so the sign of vy is what tells
        // rising from falling.
        const u32 f = w.follow({0, (s16)(c.probe_y - 1), 0}, {5, c.probe_y, 6}, c.vy);
        EXPECT_EQ(f, c.want) << c.name;
        EXPECT_EQ(w.at(1), c.want_y) << c.name;
        // The ground record takes the floor in every row, even where the gap is too wide to snap.
        EXPECT_EQ(w.g.point_y(), 100) << c.name;
        EXPECT_EQ(w.g.floor_ref(), some_polygon) << c.name;
        EXPECT_EQ(w.at(0), 5) << c.name;
    }
}

TEST(ground_follow, a_character_is_pushed_below_a_level_ceiling_by_the_overlap) {
    floors w;
    w.character();
    // Span: top = 200 - 100 = 100; the ceiling at 130 reaches 30 into it.
    w.contacts = {{130, ceiling, 4096}, {260}};
    const u32 f = w.follow({0, 200, 0}, {0, 200, 0}, 1);
    const ground_follow_work work = ground_follow_scratch(w.ctx);
    // The overlap moves the whole span: top 100 + 30 = 130 and bottom 200 + 30 = 230, which keeps
    // its length of 100.
    EXPECT_EQ(work.top(), 130);
    EXPECT_EQ(work.bottom(), 230);
    // The probe (200 + 30) lies 30 above the floor at 260: a falling object snaps.
    EXPECT_EQ(f, 0x3u);
    // Measured from the original 200 the gap would be 60, past the limit of 40, so the snap shows
    // that the pushed-down probe is the one compared.
    EXPECT_EQ(w.at(1), 260);
}

TEST(ground_follow, a_steep_ceiling_slides_the_probe_and_reports_it) {
    floors w;
    w.character();
    // 600 units are about 52.7 degrees, which gives a normal y near 2480. The positive normal x
    // sets the direction of the slide.
    w.contacts = {{130, ceiling, ceiling_normal(600), 4096}};
    const u32 f = w.follow({0, 200, 0}, {0, 200, 0}, 1);
    // Every probe meets the same ceiling: five probes, four slides along +x,
    // and the object is held where it was.
    EXPECT_EQ(f, 0x200u | 0x4);
    ASSERT_EQ(w.probes.size(), 5u);
    // The slope is worked back from a rounded normal, so one unit of error is allowed.
    EXPECT_NEAR((double)ground_follow_scratch(w.ctx).slope(), 600, 1);
    for (u32 i = 1; i < w.probes.size(); ++i) {
        EXPECT_GE(w.probes[i][0] - w.probes[i - 1][0], 2) << i;
        EXPECT_EQ(w.probes[i][2], 0) << i;
    }
}

// Calls the slide by itself. The contact and the slope are not arguments: they have to be in the
// scratch work area beforehand.
TEST(ground_probe, slides_at_least_two_units_and_survives_a_vertical_slope) {
    struct case_ {
        const char* name;
        u32 slope;
        s16 contact_y;
        u32 flags;
        s32 target;
        s16 want_dx;
    };
    // The gap is the target minus the contact height. In the first row 110 - 100 = 10 gives about
    // 7.6, cut to 7; the other rows end at the minimum of 2.
    const case_ cases[] = {
        // cot(600) * 10 is about 7.6; a gap of 0 still moves 2 units.
        {"floor slope 600, gap 10", 600, 100, 0, 110, 7},
        {"gap 0", 600, 100, 0, 100, 2},
        {"slope 1024: cotangent 0 still moves 2", 1024, 100, 0, 150, 2},
        {"slope 2048: cosine 0, quotient 1", 2048, 100, 0, 140, 2},
    };
    for (const auto& c : cases) {
        floors w;
        const collision_result r = ground_contacts(w.ctx, 0);
        r.set_point(1, c.contact_y), r.set_flags(c.flags), r.set_normal(0, 4096);
        const ground_follow_work work = ground_follow_scratch(w.ctx);
        work.set_chosen(r.at), work.set_slope(c.slope);
        const short_vector p(w.ctx, w.short_vec(10, 50, 20));
        call<ground_probe_slide>(w.ctx, p, c.target);
        EXPECT_EQ(p.x() - 10, c.want_dx) << c.name;
        EXPECT_EQ(p.y(), 50) << c.name;
        EXPECT_EQ(p.z(), 20) << c.name;
        // The guest's break is written to the log and the call still returns, so the test looks
        // for its address there. The row with slope 2048 is the one expected to trap.
        const bool trapped = w.m.read_file("qel.log").find("break at 8006aed8") != std::string::npos;
        EXPECT_EQ(trapped, c.slope == 2048) << c.name;
    }
}

TEST(ground_follow, without_a_floor_the_object_keeps_its_place) {
  {
    floors w;
    // A reference is set beforehand so that the flag on the next line, not an empty reference, is
    // what skips the polygon test.
    w.g.set_floor_ref(some_polygon);
    w.o.set_flags_c(0x800);  // the ground polygon is not tested first
    w.contacts = {};
    const u32 f = w.follow({10, 50, 20}, {30, 80, 40}, 1);
    // 0x2 is set here although no floor was found, so that bit alone does not mean a snap.
    EXPECT_EQ(f, 0x20u | 0x4 | 0x2);
    EXPECT_EQ((std::array<s32, 3>{w.at(0), w.at(1), w.at(2)}), (std::array<s32, 3>{10, 50, 20}));
    EXPECT_TRUE(w.o.has_flags_c(0x80000));
  }
    // A floor that does not hold is found but neither kept nor snapped to.
    floors v;
    v.o.set_flags_c(0x800);
    // This floor is 20 below the probe, within snapping reach, so the flag is what prevents the
    // snap.
    v.contacts = {{90, unheld}};
    EXPECT_EQ(v.follow({0, 60, 0}, {0, 70, 0}, 1), 0x1u);
    EXPECT_EQ(v.g.floor_ref(), 0u);
    EXPECT_EQ(v.at(1), 70);
}

TEST(ground_follow, level_surfaces_are_passed_unless_the_object_stands_on_them) {
    u32 f = 0;
    {
        floors w;
        w.contacts = {{80, surface}, {150}};
        // The surface is 5 below the probe yet is passed; the floor at 150 is 75 away, beyond the
        // 40 that can snap.
        f = w.follow({0, 75, 0}, {0, 75, 0}, 0);
        EXPECT_EQ(f, 0x10u | 0x1);  // passed through, its height kept; the floor below is out of reach
        // The height of the passed surface is still recorded.
        EXPECT_EQ(w.g.contact_value(), 80);
    }
    floors v;
    // With this flag the surface holds: the move from 75 to 85 crosses 80, and y is brought back
    // to 80.
    v.o.set_flags_d(0x400);
    v.contacts = {{80, surface}, {150}};
    f = v.follow({0, 75, 0}, {0, 85, 0}, 1);
    EXPECT_EQ(f, 0x10u | 0x40 | 0x1 | 0x2);
    EXPECT_EQ(v.at(1), 80);
}

TEST(ground_follow, an_object_tests_its_own_ground_polygon_first) {
    struct case_ {
        const char* name;
        // The ground value goes into the floor reference and polygon_hit is the stub's answer;
        // tested and collected say which of the two lookups should run.
        u32 ground, flags_c, flags_d;
        bool character, polygon_hit, tested, collected;
    };
    const case_ cases[] = {
        {"on its polygon", some_polygon, 0, 0, false, true, true, false},
        {"off its polygon: the cell's contacts", some_polygon, 0, 0, false, false, true, true},
        {"no ground polygon", 0, 0, 0, false, true, false, true},
        {"an object's part", 0xffffffff, 0, 0, false, true, false, true},
        {"flags C 0x800", some_polygon, 0x800, 0, false, true, false, true},
        {"flags D 0x800000", some_polygon, 0, 0x800000, false, true, false, true},
        {"a character", some_polygon, 0, 0, true, true, false, true},
    };
    for (const auto& c : cases) {
        floors w;
        w.g.set_floor_ref(c.ground);
        w.o.set_flags_c(c.flags_c), w.o.set_flags_d(c.flags_d);
        if (c.character) w.character();
        w.contacts = {{100}};
        u32 tests = 0;
        // Reports a polygon address unlike the collection's, so the final floor reference shows
        // which lookup supplied the floor. In the row that answers 0 this stub still fills slot 0,
        // and the collection then overwrites it.
        stub_at<polygon_vertical_test>([&](guest_context& g) {
            ++tests;
            EXPECT_EQ(g.a0(), c.ground);
            EXPECT_EQ(g.a2(), ground_contacts.address_of(0));
            collision_result(g, g.a2()).set_point(1, 100);
            collision_result(g, g.a2()).set_polygon(0x80160000);
            collision_result(g, g.a2()).set_normal(1, -4096);
            g.v0() = c.polygon_hit ? 1 : 0;
        });
        const u32 f = w.follow({0, 100, 0}, {0, 100, 0}, 1);
        EXPECT_EQ(tests, c.tested ? 1u : 0u) << c.name;
        EXPECT_EQ(!w.probes.empty(), c.collected) << c.name;
        EXPECT_EQ(f & 0x3, 0x3u) << c.name;
        EXPECT_EQ(w.g.floor_ref(), c.collected ? some_polygon : 0x80160000u) << c.name;
    }
}
