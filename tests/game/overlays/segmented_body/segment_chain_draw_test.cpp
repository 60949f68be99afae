// A chain drawn as a band: the packet and its ordering-table link, the room
// test, coincident screen points, the one-pixel minimum, the cut gap, the
// screen and depth tests, and the draw pass over near chains only.
#include "tests/game/overlays/segmented_body/segmented_body_fixture.h"

using namespace segmented_body_test;
namespace bits = segment_chain_bits;

namespace {

// With a shift of 2 the table entry is z / 4, so z 1000 falls in entry 250 and z 4095 in 1023, the
// last of the 1024.
constexpr u32 ot_count = 1024, depth_shift = 2;
// Written over the packet memory before a draw, so a word that still holds it was not touched.
constexpr u32 fill = 0xeeeeeeee;

// Sets up what a draw reads: an unrotated view at the origin, an ordering table, packet memory,
// one material and the projection registers. A test places a chain with band(), runs draw() and
// reads the packets back through corner() and word(), with screen() giving the expected positions.
// room is the number of bytes from the write pointer to the limit.
struct draw_scene : body_machine {
    explicit draw_scene(u32 room = 0x1000) {
        main_view.set(ctx, view_at);
        const render_view v(ctx, view_at);
        v.rotation().set_identity();
        for (u32 k = 0; k < 3; ++k) v.rotation().set_t(k, 0);
        v.set_depth_shift(depth_shift);
        v.set_ot_count(ot_count);
        v.set_ot_entry(ot_at);
        v.set_projection(256);
        // Each entry has its own low 24 bits, so the link copied into a packet tells which entry
        // it came from. The top byte 0x7f shows whether an insertion keeps the bits above the
        // address.
        for (u32 k = 0; k < ot_count; ++k) guest_write32(ctx, ot_at + 4 * k, 0x7f000000u | (0xab000 + k));
        // 0x400 words are the 0x1000 bytes of the default room, enough for 102 packets of 40
        // bytes.
        for (u32 k = 0; k < 0x400; ++k) guest_write32(ctx, packets_at + 4 * k, fill);
        packet_write_ptr.set(ctx, packets_at);
        packet_limit.set(ctx, packets_at + room);
        texture_slot_table.set(ctx, slots_at);
        // Slot 3 is the default material of band(); no other slot is filled, which lets a test ask
        // for a chain without a material.
        guest_write32(ctx, slots_at + 4 * 3, material_at);
        const world_material m(ctx, material_at);
        m.set_corner0_clut(0x7a401020), m.set_corner1_page(0x002f1030), m.set_corner2_uv(0x3010), m.set_corner3_uv(0x3030);
        // Registers 24 and 25 hold the screen centre in 16.16 fixed point, here (160, 120); 26 is
        // the projection distance as a plain integer. A point at x 125, z 1000 therefore lands at
        // 160 + 125 x 256 / 1000 = 192.
        gte_write_control(ctx, 24, 160u << 16);
        gte_write_control(ctx, 25, 120u << 16);
        gte_write_control(ctx, 26, 256);
    }
    // A chain through the given points (the creation spaces them; they are
    // then placed).
    segment_chain band(const std::vector<std::array<s16, 3>>& points, s16 half_width, u32 material = 3, u16 flags = 0,
                       u32 at = list_at) {
        // There is one segment fewer than points. The two ends in the entry are placeholders for
        // the creation, and the loop below replaces every point. Chains that live together need a
        // different entry address in at.
        const s16 n = (s16)(points.size() - 1);
        const segment_chain c = chain_of(*this, {{0, 0, 1000}, {10, 0, 1000}, n, flags, 1, 0, 4096, half_width, material}, at);
        for (u32 i = 0; i < points.size(); ++i)
            for (u32 k = 0; k < 3; ++k) c.point(i).set_v(k, points[i][k]);
        return c;
    }
    // The console's projection of a point with the view at the origin.
    std::pair<s16, s16> screen(s16 x, s16 y, s16 z) {
        // Loads the point as vector 0 with an identity rotation (0x1000 is 1.0) and no
        // translation, then runs the single-point perspective transform and takes the newest
        // screen pair from register 14. Registers 24 to 26 are not touched, so a centre moved by a
        // test counts here too. The view's own position does not.
        gte_write_data(ctx, 0, (u32)(u16)x | (u32)(u16)y << 16);
        gte_write_data(ctx, 1, (u32)(s32)z);
        for (u32 i = 0; i < 5; ++i) gte_write_control(ctx, (int)i, i == 0 || i == 2 || i == 4 ? 0x1000 : 0);
        for (u32 i = 5; i < 8; ++i) gte_write_control(ctx, (int)i, 0);
        gte_command(ctx, 0x180001);
        const u32 sxy = gte_read_data(ctx, 14);
        return {(s16)(sxy & 0xffff), (s16)(sxy >> 16)};
    }
    void draw(const segment_chain& c) { call<segment_chain_draw_tovak1>(ctx, c); }
    // A packet is ten words, 40 bytes, so the advance of the write pointer gives the count.
    u32 packets() { return (packet_write_ptr(ctx) - packets_at) / 40; }
    u32 word(u32 packet, u32 k) { return guest_read32(ctx, packets_at + 40 * packet + 4 * k); }
    // The corners are in words 2, 4, 6 and 8, x in the low half and y in the high half. Corners 0
    // and 2 are the two sides at the segment's start, 1 and 3 the same sides at its end.
    std::pair<s16, s16> corner(u32 packet, u32 k) {
        const u32 w = word(packet, 2 + 2 * k);
        return {(s16)(w & 0xffff), (s16)(w >> 16)};
    }
};

}  // namespace

TEST(segment_chain_draw, packet_words_and_ordering_table_link) {
    {
    draw_scene h;
    const segment_chain c = h.band({{{-125, 0, 1000}, {125, 0, 1000}}}, 40);
    h.draw(c);
    ASSERT_EQ(h.packets(), 1u);
    const auto [ax, ay] = h.screen(-125, 0, 1000);
    const auto [bx, by] = h.screen(125, 0, 1000);
    ASSERT_EQ(ay, by);
    // The band's normal on the screen is (0, 1) x 40, scaled by 256 / 250.
    const s32 off = ((256 * (40 << 12)) / 250) >> 12;
    // The divisor 250 is the depth after the shift, not z itself. The offset is 41943040 / 250 =
    // 167772, and >> 12 makes that 40 pixels.
    EXPECT_EQ(h.corner(0, 0), std::make_pair(ax, (s16)(ay + off)));
    EXPECT_EQ(h.corner(0, 1), std::make_pair(bx, (s16)(by + off)));
    EXPECT_EQ(h.corner(0, 2), std::make_pair(ax, (s16)(ay - off)));
    EXPECT_EQ(h.corner(0, 3), std::make_pair(bx, (s16)(by - off)));
    // GPU command 0x2c, an opaque textured quad, with 0x60 in each colour channel.
    EXPECT_EQ(h.word(0, 1), 0x2c606060u);
    EXPECT_EQ(h.word(0, 3), 0x7a401020u);
    EXPECT_EQ(h.word(0, 5), 0x002f1030u);
    // Only the low half of these two words is written; the upper half keeps the fill.
    EXPECT_EQ(h.word(0, 7), (fill & 0xffff0000u) | 0x3010u);
    EXPECT_EQ(h.word(0, 9), (fill & 0xffff0000u) | 0x3030u);
    // Inserted at depth (250 + 250) / 2; the slot keeps its top byte.
    const u32 z = 1000 >> depth_shift;
    // The tag holds the nine words that follow it and the link the table entry had before, so the
    // packet goes in front of whatever was queued at that depth.
    EXPECT_EQ(h.word(0, 0), 0x09000000u | (0xab000 + z));
    EXPECT_EQ(guest_read32(h.ctx, ot_at + 4 * z), 0x7f000000u | (packets_at & 0xffffff));
    EXPECT_EQ(guest_read32(h.ctx, ot_at + 4 * (z + 1)), 0x7f000000u | (0xab000 + z + 1));
    EXPECT_EQ(h.word(1, 0), fill);
    }
    // Without a material the texture words are left alone.
    draw_scene bare;
    // Slot 5 has no material. The segment is still drawn, so a missing material must not drop the
    // packet.
    bare.draw(bare.band({{{-125, 0, 1000}, {125, 0, 1000}}}, 40, 5));
    ASSERT_EQ(bare.packets(), 1u);
    for (u32 k : {3u, 5u, 7u, 9u}) EXPECT_EQ(bare.word(0, k), fill) << k;
}

TEST(segment_chain_draw, the_view_position_moves_the_band) {
    // A band 1000 in front of a view at (300, -200, -500) looks like one at
    // (-300, 200, 1000) seen from the origin.
    std::vector<u32> seen[2];
    for (int moved = 0; moved < 2; ++moved) {
        draw_scene h;
        if (moved) {
            const gte_matrix v = render_view(h.ctx, view_at).rotation();
            // The low half of 0x7fff0000 - 500 is 0xfe0c, which is -500 as a signed halfword; the
            // upper half is there to be ignored.
            v.set_t(0, 300), v.set_t(1, -200), v.set_t(2, 0x7fff0000 - 500);  // only the low halves count
            h.draw(h.band({{{200, 0, 500}, {500, 0, 500}}}, 30));
        } else {
            h.draw(h.band({{{-100, 200, 1000}, {200, 200, 1000}}}, 30));
        }
        ASSERT_EQ(h.packets(), 1u) << moved;
        // All ten words are compared, so the table link and the texture words must match as well
        // as the corners.
        for (u32 k = 0; k < 10; ++k) seen[moved].push_back(h.word(0, k));
    }
    EXPECT_EQ(seen[0], seen[1]);
}

// Three segments need 120 bytes, and the end of the last packet must lie strictly below the limit:
// 120 bytes of room draw nothing, 121 draw all three. The band is never drawn in part.
TEST(segment_chain_draw, the_whole_band_needs_room_below_the_limit) {
    struct row {
        const char* what;
        u32 room;
        bool zero_pointer;
        u32 drawn;
    } rows[] = {{"exactly 40 n left", 120, false, 0}, {"one byte more", 121, false, 3},
                {"no write pointer", 0x1000, true, 0}};
    for (const row& r : rows) {
        draw_scene h(r.room);
        // The limit leaves ample room above address 0, so only the zero pointer itself can stop
        // the draw.
        if (r.zero_pointer) packet_write_ptr.set(h.ctx, 0), packet_limit.set(h.ctx, 0x1000);
        h.draw(h.band({{{-150, 0, 1000}, {-50, 0, 1000}, {50, 0, 1000}, {150, 0, 1000}}}, 20));
        // packets() counts from packets_at and would give nonsense for a pointer of 0, so that row
        // divides the pointer directly.
        EXPECT_EQ(r.zero_pointer ? packet_write_ptr(h.ctx) / 40 : h.packets(), r.drawn) << r.what;
    }
}

TEST(segment_chain_draw, coincident_screen_points_skip_the_segment_after_them) {
    struct row {
        const char* what;
        std::vector<std::array<s16, 3>> points;
        std::vector<u32> drawn;  // start points of the drawn segments
    } rows[] = {
        {"points 1 and 2 meet", {{-150, 0, 1000}, {-50, 0, 1000}, {-50, 0, 1000}, {150, 0, 1000}}, {0, 1}},
        {"points 0 and 1 meet", {{-50, 0, 1000}, {-50, 0, 1000}, {50, 0, 1000}, {150, 0, 1000}}, {2}},
    };
    for (const row& r : rows) {
        draw_scene h;
        h.draw(h.band(r.points, 20));
        ASSERT_EQ(h.packets(), r.drawn.size()) << r.what;
        for (u32 k = 0; k < r.drawn.size(); ++k) {
            const auto& p = r.points[r.drawn[k]];
            // These bands run level, so the half width moves the corners in y only and the x of
            // corner 0 is that of the start point.
            EXPECT_EQ(h.corner(k, 0).first, h.screen(p[0], p[1], p[2]).first) << r.what << k;
        }
    }
}

TEST(segment_chain_draw, a_far_band_keeps_one_pixel_except_at_its_start) {
    draw_scene h;
    // Half width 1 at depth 1000 (after the shift): 256 x 4096 / 1000 >> 12 = 0.
    h.draw(h.band({{{-500, 0, 4000}, {0, 0, 4000}, {500, 0, 4000}}}, 1));
    ASSERT_EQ(h.packets(), 2u);
    const auto [ax, ay] = h.screen(-500, 0, 4000);
    // The band starts as a single point at y 120 and opens to 121 and 119 at the joint.
    EXPECT_EQ(h.corner(0, 0).second, ay);      // the start: no minimum
    EXPECT_EQ(h.corner(0, 2).second, ay);
    EXPECT_EQ(h.corner(0, 1).second, ay + 1);  // the joint
    EXPECT_EQ(h.corner(0, 3).second, ay - 1);
    EXPECT_EQ(h.corner(1, 0).second, ay + 1);  // carried over
    EXPECT_EQ(h.corner(1, 1).second, ay + 1);  // the last point
    EXPECT_EQ(h.corner(1, 3).second, ay - 1);
}

TEST(segment_chain_draw, the_cut_leaves_a_gap) {
    draw_scene cut;
    const segment_chain c =
        cut.band({{{-150, 0, 1000}, {-50, 0, 1000}, {50, 0, 1000}, {150, 0, 1000}}}, 20, 3, bits::cut);
    // The index names a segment by its start point, so 1 removes the one between points 1 and 2
    // and the second packet starts at point 2. The flag has to be set as well.
    c.set_cut_index(1);
    cut.draw(c);
    ASSERT_EQ(cut.packets(), 2u);
    EXPECT_EQ(cut.corner(0, 0).first, cut.screen(-150, 0, 1000).first);
    EXPECT_EQ(cut.corner(1, 0).first, cut.screen(50, 0, 1000).first);
}

// A segment goes only when both ends are beyond the same side: in the first row they land at x
// -352 and 672, both off the screen, yet the band crosses it. Depth after the shift must be from 3
// up to 1023. The ends of the depth rows project onto the screen, so depth alone decides there.
TEST(segment_chain_draw, the_screen_and_depth_tests_drop_whole_segments) {
    struct row {
        const char* what;
        std::array<s16, 3> a, b;
        bool drawn;
    } rows[] = {
        {"crosses the screen", {-2000, 0, 1000}, {2000, 0, 1000}, true},
        {"wholly left", {-3000, 0, 1000}, {-2000, 0, 1000}, false},
        {"wholly right", {2000, 0, 1000}, {3000, 0, 1000}, false},
        {"wholly above", {0, -2000, 1000}, {10, -1000, 1000}, false},
        {"wholly below", {0, 1000, 1000}, {10, 2000, 1000}, false},
        {"too near", {-10, 0, 11}, {10, 0, 11}, false},     // depth 2
        {"near enough", {-10, 0, 12}, {10, 0, 12}, true},   // depth 3
        {"last entry", {-100, 0, 4095}, {100, 0, 4095}, true},
        {"past the table", {-100, 0, 4096}, {100, 0, 4096}, false},
    };
    for (const row& r : rows) {
        draw_scene h;
        h.draw(h.band({r.a, r.b}, 20));
        EXPECT_EQ(h.packets(), r.drawn ? 1u : 0u) << r.what;
    }
}

TEST(segment_chain_draw, the_draw_pass_draws_only_near_chains) {
    draw_scene h;
    const u16 flags[] = {0, bits::far, bits::suspended, bits::gusts};
    // link is the address of a pointer field: first the list head, then the next field of the
    // chain just added. The chains are therefore visited in the order they are built.
    u32 link = h.block().first_chain_address();
    for (u32 i = 0; i < 4; ++i) {
        const segment_chain c = h.band({{{-125, (s16)(10 * i), 1000}, {125, (s16)(10 * i), 1000}}}, 20, 3, flags[i],
                                       list_at + 32 * i);
        // Written again after the creation, so that the pass sees exactly these flags.
        c.set_flags(flags[i]);
        guest_write32(h.ctx, link, c.at);
        link = c.next_address();
    }
    call<segmented_body_draw_tovak1>(h.ctx);
    ASSERT_EQ(h.packets(), 2u);
    // Chains 0 and 3 lie at y 0 and 30. Equal offsets from those two heights show that the far and
    // the suspended chain between them were the ones left out.
    EXPECT_EQ(h.corner(0, 0).second - h.screen(0, 0, 1000).second, h.corner(1, 0).second - h.screen(0, 30, 1000).second);
}

TEST(segment_chain_draw, a_level_chain_hangs_swings_onto_a_stand_in_floor_and_is_drawn) {
    draw_scene h;
    // A horizontal strip 400 long in front of the view, held at both ends,
    // with gusts, settling on a floor at y = 40.
    h.level_list({{{-200, 0, 1000}, {200, 0, 1000}, 8,
                   bits::first_held | bits::last_held | bits::gusts | bits::collides | bits::settles, 1, 32, 4096,
                   10, 3}});
    call<segmented_body_setup_tovak1>(h.ctx);
    const auto chains = h.chains();
    ASSERT_EQ(chains.size(), 1u);
    const segment_chain c(h.ctx, chains[0]);
    constexpr s16 floor_y = 40;
    u32 hits = 0;
    // The floor looks only at the end of the move: an end at y 40 or more is a hit, put back at y
    // 40 under the same x and z. The result record's address is the third stack argument, at sp +
    // 24. The normal's -4096 is a unit vector pointing up, as y grows downwards.
    stub_at<world_query>([&](guest_context& g) {
        const short_vector end(g, g.a1());
        g.v0() = 0;
        if (end.y() < floor_y) return;
        const collision_result res(g, guest_read32(g, g.sp() + 24));
        res.set_point(0, end.x()), res.set_point(1, floor_y), res.set_point(2, end.z());
        res.set_normal(0, 0), res.set_normal(1, -4096), res.set_normal(2, 0);
        ++hits;
        g.v0() = 1;
    });
    // From a focus at the origin the middle of the strip would be exactly 1000 away, and the
    // square of that equals the fixture's near limit of 1000000.
    spawn_focus.set(h.ctx, 2, 1000);
    for (u32 frame = 0; frame < 200; ++frame) call<segmented_body_update_tovak1>(h.ctx);
    EXPECT_GT(hits, 0u);
    // The ends stayed; every inner point sank and none went through the floor.
    EXPECT_EQ(c.point(0).v(1), 0);
    EXPECT_EQ(c.point(8).v(1), 0);
    for (u32 i = 1; i < 8; ++i) {
        EXPECT_GT(c.point(i).v(1), 0) << i;
        EXPECT_LE(c.point(i).v(1), floor_y) << i;
    }
    EXPECT_NE(game_random_seed(h.ctx), seed);  // gusts were drawn
    call<segmented_body_draw_tovak1>(h.ctx);
    EXPECT_EQ(h.packets(), 8u);
}

TEST(segment_chain_draw, a_chain_without_segments_draws_nothing) {
    for (s16 n : {0, -1, -200}) {
        draw_scene h;
        const segment_chain c = h.band({{{-125, 0, 1000}, {125, 0, 1000}}}, 40);
        // The count is changed after a valid creation. A negative one makes 40 n negative, so the
        // room test alone would not stop it.
        c.set_segments(n);
        h.draw(c);
        EXPECT_EQ(h.packets(), 0u) << n;
        EXPECT_EQ(h.word(0, 0), fill) << n;
    }
}

TEST(segment_chain_draw, a_joint_turns_the_band_halfway_between_its_segments) {
    draw_scene h;
    // Right, then down the screen: the joint's offset is the mean of the two
    // segments' normals, (0, 40) and (-40, 0), scaled by 256 / 250.
    h.draw(h.band({{{-100, 0, 1000}, {0, 0, 1000}, {0, 100, 1000}}}, 40));
    ASSERT_EQ(h.packets(), 2u);
    const auto [x1, y1] = h.screen(0, 0, 1000);
    // The shift rounds down, not towards zero: 83886 >> 12 is 20 but -83886 >> 12 is -21. The
    // offset is rounded once, then added on one side and subtracted on the other, so with the
    // joint at (160, 120) the corners are (139, 140) and (181, 100).
    const s32 plus = ((256 * (20 << 12)) / 250) >> 12, minus = ((256 * -(20 << 12)) / 250) >> 12;  // 20, -21
    EXPECT_EQ(h.corner(0, 1), std::make_pair((s16)(x1 + minus), (s16)(y1 + plus)));
    EXPECT_EQ(h.corner(0, 3), std::make_pair((s16)(x1 - minus), (s16)(y1 - plus)));
    EXPECT_EQ(h.corner(1, 0), h.corner(0, 1));  // the next segment starts where this one ended
}

TEST(segment_chain_draw, segments_on_the_screen_edges_are_drawn) {
    // The screen centre moved so that the ends land on, or one pixel past,
    // an edge; a segment is dropped only when both ends are past the same one.
    struct row {
        const char* what;
        s32 centre_x, centre_y;
        std::array<s16, 3> a, b;
        // The projection rounds down: x -4 gives -1.024 and lands at -2, while x 4 from centre 512
        // gives 513.024 and lands at 513.
        s16 ax, ay, bx, by;  // where the ends land
        bool drawn;
    } rows[] = {
        {"on the left edge", 0, 120, {0, -50, 1000}, {0, 50, 1000}, 0, 107, 0, 132, true},
        {"one end past the left edge", 0, 120, {-4, -50, 1000}, {0, 50, 1000}, -2, 107, 0, 132, true},
        {"past the left edge", -1, 120, {0, -50, 1000}, {0, 50, 1000}, -1, 107, -1, 132, false},
        {"on the right edge", 512, 120, {0, -50, 1000}, {0, 50, 1000}, 512, 107, 512, 132, true},
        {"one end past the right edge", 512, 120, {4, -50, 1000}, {0, 50, 1000}, 513, 107, 512, 132, true},
        {"past the right edge", 513, 120, {0, -50, 1000}, {0, 50, 1000}, 513, 107, 513, 132, false},
        {"on the top edge", 160, 0, {-50, 0, 1000}, {50, 0, 1000}, 147, 0, 172, 0, true},
        {"one end past the top edge", 160, 0, {-50, -4, 1000}, {50, 0, 1000}, 147, -2, 172, 0, true},
        {"past the top edge", 160, -1, {-50, 0, 1000}, {50, 0, 1000}, 147, -1, 172, -1, false},
        {"on the bottom edge", 160, 240, {-50, 0, 1000}, {50, 0, 1000}, 147, 240, 172, 240, true},
        {"one end past the bottom edge", 160, 240, {-50, 4, 1000}, {50, 0, 1000}, 147, 241, 172, 240, true},
        {"past the bottom edge", 160, 241, {-50, 0, 1000}, {50, 0, 1000}, 147, 241, 172, 241, false},
    };
    for (const row& r : rows) {
        draw_scene h;
        // Replaces the constructor's centre and must come before both screen() and the draw, which
        // project with these registers.
        gte_write_control(h.ctx, 24, (u32)(r.centre_x << 16));
        gte_write_control(h.ctx, 25, (u32)(r.centre_y << 16));
        const auto a = h.screen(r.a[0], r.a[1], r.a[2]), b = h.screen(r.b[0], r.b[1], r.b[2]);
        // Checks the table's own figures first, so that a wrong packet count below points at the
        // edge test.
        ASSERT_EQ(a, std::make_pair(r.ax, r.ay)) << r.what;
        ASSERT_EQ(b, std::make_pair(r.bx, r.by)) << r.what;
        h.draw(h.band({r.a, r.b}, 20));
        // The ends decide, not the widened corners. Past the left edge both ends are at x -1, and
        // the segment is dropped although a half width of 20 would reach x 19.
        EXPECT_EQ(h.packets(), r.drawn ? 1u : 0u) << r.what;
    }
}
