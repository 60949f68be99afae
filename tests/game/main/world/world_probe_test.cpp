/*
 * Tests how an object's probe points are pushed out of walls and how opposing wall contacts are
 * then balanced. The probe fixture replaces world_query with plane arithmetic over a list of
 * walls, so object_world_probe runs against exact geometry; the pairs fixture skips the probe and
 * seeds the contact area that contact_pairs_process reads. Both routines work on that area, on
 * wall_contact_count and on a correction vector, so two tests run them in turn on one fixture. In
 * a probe test the walls and points have to be in place before run().
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/motion_record.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
using p3 = std::array<s16, 3>;
// A vertical wall: the plane through `at` facing along the horizontal normal.
struct wall {
    p3 at;
    // Normals are in 1/4096 units, so 4096 along one axis is a full unit and each product with a
    // normal has to be divided by 4096 again.
    s16 nx, nz;
    u32 flags = 0x4000;
};

struct probe : world_fixture {
    // Both handles start at address 0 and are rebound in the constructor once their records are
    // allocated.
    game_object o{ctx, 0};
    class_descriptor cd{ctx, 0};
    u32 correction = 0, flags_out = 0;
    std::vector<wall> walls;
    std::vector<u32> wall_polygons;  // map_polygon of each wall (its flags word is marked)
    std::vector<u32> marks_seen;     // the first wall's flags while the second segment runs

    probe() {
        cd = class_descriptor(ctx, alloc(class_descriptor::record_size));
        o = game_object(ctx, alloc(game_object::record_size));
        o.set_class_desc(cd.at);
        const entity_record e(ctx, alloc(entity_record::record_size));
        o.set_entity(e.at);
        const motion_record m(ctx, alloc(motion_record::record_size));
        o.set_motion(m.at);
        o.set_collision_body(alloc(collision_body::record_size));
        // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix with 4096 as one, which is the
        // identity as long as the other entries are zero.
        for (u32 i = 0; i < 3; ++i) o.set_rotation(4 * i, 4096);
        correction = alloc(8), flags_out = alloc(4);
        // Segments end on or behind the first wall they reach from its front.
        stub_at<world_query>([this](guest_context& c) {
            // Arguments after the fourth lie on the stack from sp + 16, so the result pointer at
            // sp + 24 is the seventh.
            const short_vector s(c, c.a0()), e(c, c.a1());
            const u32 exclude = c.a3();
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            s32 best = -1, best_t = 1 << 30;
            for (u32 i = 0; i < walls.size(); ++i) {
                const wall& w = walls[i];
                // The flags are read from guest memory on each query and not from the wall struct,
                // so a bit set on a polygon between two queries takes effect here through the
                // exclude mask.
                if (guest_read32(c, map_polygon(c, wall_polygons[i]).flags_address()) & exclude) continue;
                // Signed distances of start and end from the plane, times 4096, positive in front.
                // For the wall at x = -100 with normal 4096, an end at x = -120 gives de = -20 *
                // 4096.
                const s32 ds = w.nx * (s.x() - w.at[0]) + w.nz * (s.z() - w.at[2]);
                const s32 de = w.nx * (e.x() - w.at[0]) + w.nz * (e.z() - w.at[2]);
                // A hit needs the start strictly in front and the end on or behind the plane. This
                // also keeps ds - de positive, so the division below cannot be by zero.
                if (ds <= 0 || de > 0) continue;
                // Fraction of the segment in 1/4096, widened because ds already carries a factor
                // of 4096. On a tie the strict comparison below keeps the wall listed first.
                const s32 t = (s32)((s64)ds * 4096 / (ds - de));
                if (t < best_t) best_t = t, best = (s32)i;
            }
            if (best < 0) {
                c.v0() = 0;
                return;
            }
            const wall& w = walls[(u32)best];
            const s32 de = (w.nx * (e.x() - w.at[0]) + w.nz * (e.z() - w.at[2])) / 4096;
            // Brings the end back along the normal onto the plane: with de = -20 and nx = 4096, x
            // goes from -120 to -100. The walls are vertical, so y stays as it is.
            r.set_slide(0, (s16)(e.x() - w.nx * de / 4096)), r.set_slide(1, e.y());
            r.set_slide(2, (s16)(e.z() - w.nz * de / 4096));
            r.set_normal(0, w.nx), r.set_normal(1, 0), r.set_normal(2, w.nz);
            r.set_polygon(wall_polygons[(u32)best]);
            r.set_flags(w.flags);
            r.set_object(0);
            c.v0() = 1;
        });
    }
    void add_walls(std::vector<wall> ws) {
        for (const auto& w : ws) {
            walls.push_back(w);
            // The polygon's index in wall_polygons must match the wall's index in walls, since the
            // stub looks both up with one number.
            const map_polygon p(ctx, alloc(map_polygon::record_size));
            p.set_flags(w.flags);
            wall_polygons.push_back(p.at);
        }
    }
    // Probe points of variant 0 (the table also holds a variant 1 run).
    void points(std::vector<p3> offsets) {
        const u32 n = (u32)offsets.size(), table = alloc(probe_point::record_size * 2 * n);
        for (u32 i = 0; i < n; ++i) {
            const probe_point pp(ctx, table + probe_point::record_size * i);
            for (u32 k = 0; k < 3; ++k) pp.set_offset(k, offsets[i][k]);
        }
        cd.set_probe(table);
        cd.set_probe_points_per_variant((u8)n);
    }
    u32 run() { return call<object_world_probe>(ctx, o.at, correction, flags_out); }
    p3 moved() {
        const short_vector c(ctx, correction);
        return {c.x(), c.y(), c.z()};
    }
};

// Contacts seeded straight into the contact area for the pairing.
struct pairs : world_fixture {
    game_object o{ctx, alloc(game_object::record_size)};
    u32 correction = short_vec(0, 0, 0);
    // Sets only slide x and z, normal x and z and the pair mark. The object and normal y keep
    // their earlier contents, so a test that seeds twice has to overwrite them itself.
    void contacts(std::vector<std::array<s16, 3>> walls) {  // slide x, normal x, normal z
        for (u32 i = 0; i < walls.size(); ++i) {
            const collision_result r = ground_contacts(ctx, i);
            r.set_slide(0, walls[i][0]), r.set_slide(2, 0);
            r.set_normal(0, walls[i][1]), r.set_normal(2, walls[i][2]);
            r.set_pair_mark(0);
        }
        wall_contact_count.set(ctx, (u32)walls.size());
    }
    s16 run() {
        call<contact_pairs_process>(ctx, o.at, correction);
        return short_vector(ctx, correction).x();
    }
};
}  // namespace

TEST(object_world_probe, opposite_walls_centre_the_object) {
    probe w;
    // The separate bits 0x10 and 0x100 show that flags_out gathers both walls: 0x4010 | 0x4100 =
    // 0x4110.
    w.add_walls({{{-100, 0, 0}, 4096, 0, 0x4000 | 0x10}, {{80, 0, 0}, -4096, 0, 0x4000 | 0x100}});
    w.points({{-120, 0, 0}, {100, 0, 0}});
    ASSERT_EQ(w.run(), 1u);
    EXPECT_EQ(guest_read32(w.ctx, w.flags_out), 0x4110u);
    EXPECT_EQ(wall_contact_count(w.ctx), 2u);
    EXPECT_TRUE(w.o.has_flags_c(0x20000));
    for (u32 p : w.wall_polygons) EXPECT_EQ(map_polygon(w.ctx, p).flags() & 0x20000, 0u) << "mark cleared";
    // Out of the left wall by 20, then the right one pushes back by 40.
    EXPECT_EQ(w.moved(), (p3{-20, 0, 0}));
    EXPECT_EQ(collision_body(w.ctx, w.o.collision_body()).last_contact().polygon(), w.wall_polygons[1]);
    call<contact_pairs_process>(w.ctx, w.o.at, w.correction);
    EXPECT_EQ(w.moved(), (p3{-10, 0, 0}));  // midway between -100 and 80
}

TEST(object_world_probe, a_corner_keeps_each_point_out_of_both_walls) {
    probe w;
    // The first point needs 20 along x and the second 20 along z. The two normals are
    // perpendicular and not opposed, so the pairing pass must leave the correction as it is.
    w.add_walls({{{-100, 0, 0}, 4096, 0}, {{0, 0, -100}, 0, 4096}});
    w.points({{-120, 0, 0}, {0, 0, -120}});
    ASSERT_EQ(w.run(), 1u);
    EXPECT_EQ(w.moved(), (p3{20, 0, 20}));
    call<contact_pairs_process>(w.ctx, w.o.at, w.correction);
    EXPECT_EQ(w.moved(), (p3{20, 0, 20}));
    EXPECT_EQ(ground_contacts(w.ctx, 1).pair_mark(), 0);
}

TEST(object_world_probe, no_points_or_no_walls_move_nothing) {
    probe w;
    w.add_walls({{{-100, 0, 0}, 4096, 0}});
    // Correction, object flag and contact count start with leftover values, so the checks show
    // that the probe resets them even when there are no points.
    guest_write32(w.ctx, w.correction, 0x00050005);
    w.o.set_flags_c(0x20000);
    wall_contact_count.set(w.ctx, 9);
    w.points({});
    EXPECT_EQ(w.run(), 0u);
    EXPECT_EQ(w.moved(), (p3{0, 0, 0}));
    EXPECT_EQ(wall_contact_count(w.ctx), 0u);
    EXPECT_FALSE(w.o.has_flags_c(0x20000));
    // This point is 150 in front of the wall at x = -100, so the stub finds no hit.
    w.points({{50, 0, 0}});
    EXPECT_EQ(w.run(), 0u);
}

TEST(object_world_probe, more_than_sixteen_walls_stay_inside_the_contact_area) {
    probe w;
    std::vector<wall> ws;
    std::vector<p3> pts;
    // Two more walls and points than the sixteen contacts that are kept. Each wall lies 10 units
    // behind the one before.
    for (s16 i = 0; i < 18; ++i) {
        ws.push_back({{0, 0, (s16)(-100 - 10 * i)}, 0, 4096});
        pts.push_back({(s16)(10 * i), 0, (s16)(-2000 - 100 * i)});  // each reaches past the correction so far
    }
    w.add_walls(ws);
    w.points(pts);
    // A known pattern in the sixteen order entries, so that a contact written over them shows.
    for (u32 i = 0; i < 16; ++i) ground_contact_order.set(w.ctx, i, 0x1234);
    ASSERT_EQ(w.run(), 1u);
    EXPECT_EQ(wall_contact_count(w.ctx), 16u);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(ground_contact_order(w.ctx, i), 0x1234u) << i;
    EXPECT_NE(w.m.read_file("qel.log").find("world probe: more than 16 walls"), std::string::npos);
}

TEST(contact_pairs, facing_walls_pair_once_and_corners_never) {
    struct case_ {
        const char* name;
        std::vector<std::array<s16, 3>> walls;  // slide x, normal x, normal z
        s16 correction_x;
        std::vector<s16> marks;
    };
    // Against a normal of 4096 along x, the dot product divided by 4096 is the other normal's x,
    // and the cosine of 135 degrees is about -2896.3 / 4096; hence -2896 does not pair and -2897
    // does. Directly opposed walls give the midpoint, (-100 + 80) / 2 = -10. The later member of a
    // pair is marked -1 and the earlier one keeps 0.
    const case_ cases[] = {
        {"opposite", {{-100, 4096, 0}, {80, -4096, 0}}, -10, {0, -1}},
        {"a corner", {{-100, 4096, 0}, {0, 0, 4096}}, 0, {0, 0}},
        {"exactly 135 degrees apart", {{-100, 4096, 0}, {80, -2896, -2896}}, 0, {0, 0}},
        {"just over 135 degrees", {{-100, 4096, 0}, {80, -2897, -2896}}, -8, {0, -1}},
        {"the first partner only", {{-100, 4096, 0}, {80, -4096, 0}, {60, -4096, 0}}, -10, {0, -1, 0}},
        {"one wall", {{-100, 4096, 0}}, 0, {0}},
    };
    for (const auto& c : cases) {
        pairs w;
        w.contacts(c.walls);
        EXPECT_EQ(w.run(), c.correction_x) << c.name;
        for (u32 i = 0; i < c.marks.size(); ++i) EXPECT_EQ(ground_contacts(w.ctx, i).pair_mark(), c.marks[i]) << c.name;
    }
    // A contact already paired is passed over as either member.
    for (u32 first : {1u, 0u}) {
        pairs w;
        if (first == 1) w.contacts({{-100, 4096, 0}, {80, -4096, 0}, {60, -4096, 0}});
        else w.contacts({{80, -4096, 0}, {-100, 4096, 0}, {60, -4096, 0}});
        // With contact 1 marked, contact 0 pairs with contact 2; with contact 0 marked, contact 1
        // does. Either way the wall at 80 drops out.
        ground_contacts(w.ctx, first).set_pair_mark(-1);
        EXPECT_EQ(w.run(), -20) << first;  // midway between -100 and 60
    }
}

TEST(contact_pairs, a_squeeze_between_objects_of_a_squeezing_kind_tells_each) {
    pairs w;
    auto object_of_type = [&](u16 type) {
        const game_object t(w.ctx, w.alloc(game_object::record_size));
        const entity_record e(w.ctx, w.alloc(entity_record::record_size));
        e.set_type(type);
        t.set_entity(e.at);
        return t.at;
    };
    const u32 a = object_of_type(94), b = object_of_type(94), plain = object_of_type(95);
    w.contacts({{-100, 4096, 0}, {80, -4096, 0}});
    ground_contacts(w.ctx, 0).set_object(a);
    // A y of 7 on contact 0 alone shows that each object gets its own contact's normal, with y in
    // the upper half of the packed word.
    ground_contacts(w.ctx, 0).set_normal(1, 7);
    ground_contacts(w.ctx, 1).set_object(b);
    struct post {
        u32 target;
        u16 type;
        u32 source, normal_xy;
        u16 normal_z;
    };
    std::vector<post> posts;
    stub_at<object_event_post>([&](guest_context& c) {
        const object_event e(c, c.a0());
        posts.push_back({c.a1(), e.type(), e.source(), e.second_xy(), e.second_z()});
    });
    w.run();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].target, a);
    EXPECT_EQ(posts[1].target, b);
    for (const auto& p : posts) {
        EXPECT_EQ(p.type, 5);
        EXPECT_EQ(p.source, w.o.at);
    }
    EXPECT_EQ(posts[0].normal_xy, 4096u | 7u << 16);
    // The cast through u16 gives 0xf000 without sign extension, so the upper half stays zero like
    // this contact's y.
    EXPECT_EQ(posts[1].normal_xy, (u32)(u16)-4096);
    // Another kind is not told.
    w.contacts({{-100, 4096, 0}, {80, -4096, 0}});
    // contacts() leaves the object fields alone, so both are replaced here; otherwise a and b
    // would still be told.
    ground_contacts(w.ctx, 0).set_object(plain);
    ground_contacts(w.ctx, 1).set_object(0);
    posts.clear();
    w.run();
    EXPECT_TRUE(posts.empty());
}
