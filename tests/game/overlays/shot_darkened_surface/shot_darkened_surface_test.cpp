// The shot-darkened surface over a stand-in world mesh: its creation (hit
// listener link, gathering, the distinct-vertex list, the heap arrays and
// their failures), its release, the hit message with its corner helper, and
// the per-frame fade, activation and finish, through the rows of tovak1,
// tovak3c and tovak5a.
#include "tests/game/overlays/shot_darkened_surface/shot_darkened_surface_fixture.h"

using namespace shot_darkened_surface_test;

namespace {

// Follows a surface from creation to its finish, for the most part in tovak1. Creation turns the
// zone's polygons into a list of distinct vertices, each with a saved colour, a target and a
// level; a hit lowers targets, and the update moves the levels towards them and writes the scaled
// colours. Once enough vertices are dark the object is activated and all targets drop to 0, and
// when everything is black the polygons swap the alive bits for the dead ones. In the state word
// bit 0 means fading, bit 1 activated and bit 2 finished.
constexpr u32 alive_bits = 0x4000c000, dead_bits = 0x04001400;

std::vector<u16> entry_vertices(surface_machine& h) {
    std::vector<u16> out;
    for (u32 i = 0; i < h.block().vertex_count(); ++i) out.push_back(h.entry(i).vertex());
    return out;
}

u32 frees(surface_machine& h) { return (u32)h.rec.to(heap_free::address).size(); }

// The seed a step of which sets bit 16.
u32 seed_with_bit_16() {
    // Tries seeds from 1 upwards and ends at 3, whose step gives 0xc5531b80. Seeds 1 and 2 give
    // 0x41c67ea6 and 0x838ccd13, both with bit 16 clear.
    for (u32 s = 1;; ++s)
        if ((s * 0x41c64e6du + 12345u) & 0x10000) return s;
}

}  // namespace

TEST(shot_darkened_surface_create, takes_the_zone_polygons_and_lists_each_vertex_once) {
    for (const surface_image* image : {&tovak1_surface, &tovak3c_surface, &tovak5a_surface}) {
        SCOPED_TRACE(image->name);
        surface_machine h(*image);
        h.strip(4);  // a strip of quads: ten vertices, not sixteen
        // The polygons start with the dead bits set, so the flags expected below prove that
        // creation clears those as well as setting the alive ones.
        for (u32 n = 0; n < 4; ++n) map_polygon(h.ctx, polygon(n)).set_flags(shootable | 1 | 0x4001400);
        h.create();
        const shot_darkened_surface_layout& l = *image->layout;
        const shot_darkened_surface_block b = h.block();

        // Appended at the end of the hit listener list.
        const object_list_node head(h.ctx, broadcast_list.address), other(h.ctx, other_node);
        // The block itself is the list node. Going in at the end means its next is the head and
        // its prev the node that was last, while the head's next stays as it was.
        EXPECT_EQ(b.next(), head.at);
        EXPECT_EQ(b.prev(), other_node);
        EXPECT_EQ(b.owner(), object_at);
        EXPECT_EQ(other.next(), private_at);
        EXPECT_EQ(head.prev(), private_at);
        EXPECT_EQ(head.next(), other_node);

        ASSERT_EQ(h.rec.to(level_ref_find::address).size(), 1u);
        const recorded_call find = h.rec.to(level_ref_find::address)[0];
        EXPECT_EQ(find.a0, 0x10u);
        EXPECT_EQ(find.a1, 0x100u);
        EXPECT_EQ(find.a2, 0u);
        ASSERT_EQ(h.gathered.size(), 1u);
        EXPECT_EQ(h.gathered[0], (std::array<u32, 6>{0x22, zone_id, shootable, 256, heap_slot(0), 0}));
        // The work buffer holds 256 words, the polygon list 4 bytes for each of 4 polygons and the
        // vertex list 6 bytes for each of 10 vertices.
        const std::vector<std::array<u32, 2>> allocs{{1024, h.image_address(l.tag_work)},
                                                     {16, h.image_address(l.tag_polygons)},
                                                     {60, h.image_address(l.tag_vertices)}};
        EXPECT_EQ(h.allocated, allocs);

        EXPECT_EQ(b.zone_item(), zone_at);
        EXPECT_EQ(b.polygons(), heap_slot(1));
        EXPECT_EQ(b.polygon_count(), 4);
        for (u32 n = 0; n < 4; ++n) {
            EXPECT_EQ(guest_read32(h.ctx, heap_slot(1) + 4 * n), polygon(n)) << n;
            EXPECT_EQ(h.flags(n), shootable | 1 | alive_bits) << n;
        }
        EXPECT_EQ(b.vertices(), heap_slot(2));
        EXPECT_EQ(entry_vertices(h), (std::vector<u16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        for (u32 i = 0; i < 10; ++i) {
            EXPECT_EQ(h.entry(i).saved_colour(), 0x1000 + i) << i;
            EXPECT_EQ(h.entry(i).target(), 255) << i;
            EXPECT_EQ(h.entry(i).level(), 255) << i;
            // Creation sets bit 15 in the mesh colour, 0x1000 becoming 0x9000, while the saved
            // colour keeps the value from before.
            EXPECT_EQ(h.vertex(i).colour(), 0x9000 + i) << i;
        }
        EXPECT_EQ(h.vertex(10).colour(), 0x1000 + 10);
        EXPECT_EQ(b.threshold(), 1);
        EXPECT_EQ(b.state(), 1u);
        ASSERT_EQ(frees(h), 1u);
        // The work buffer is needed until both lists are filled, so giving it back is the last
        // call creation makes.
        EXPECT_EQ(h.rec.calls.back().address, heap_free::address);
        EXPECT_EQ(h.rec.calls.back().a0, heap_slot(0));
    }
}

TEST(shot_darkened_surface_create, the_vertex_list_ascends_whatever_order_the_corners_come_in) {
    surface_machine h;
    h.set_polygon(0, {5, 1, 9, 3});
    h.set_polygon(1, {3, 8, 1});
    h.set_polygon(2, {0, 9, 4, 6});
    // Here a vertex repeats within one polygon, while 1, 3 and 9 repeat across polygons; either
    // way it may be listed only once. A listed 0xffff would make eleven entries and 66 bytes
    // instead of 60.
    h.set_polygon(3, {7, 7, 2});
    h.in_zone = {polygon(0), polygon(1), polygon(2), polygon(3)};
    h.create();
    EXPECT_EQ(entry_vertices(h), (std::vector<u16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A triangle's fourth index (0xffff) is no corner.
    EXPECT_EQ(h.allocated[2][0], 60u);
}

TEST(shot_darkened_surface_create, the_threshold_is_fifteen_128ths_of_the_vertices) {
    struct threshold_case {
        u32 quads, vertices, threshold;
    };
    // A strip of q quads has 2q + 2 vertices, and the threshold is rounded down: 8 vertices give
    // 120 >> 7 = 0, 10 give 150 >> 7 = 1 and 18 give 270 >> 7 = 2.
    const threshold_case cases[] = {{3, 8, 0}, {4, 10, 1}, {8, 18, 2}, {1, 4, 0}};
    for (const threshold_case& c : cases) {
        SCOPED_TRACE(c.quads);
        surface_machine h;
        h.strip(c.quads);
        h.create();
        EXPECT_EQ(h.block().vertex_count(), c.vertices);
        EXPECT_EQ(h.block().threshold(), c.threshold);
    }
}

TEST(shot_darkened_surface_create, takes_at_most_256_polygons_and_the_low_half_of_the_count) {
    surface_machine h;
    for (u32 n = 0; n < 300; ++n) {
        h.set_polygon(n, {0, 1, 2, 3});
        h.in_zone.push_back(polygon(n));
    }
    // With the high half set, the answer is 0x40100. Taken whole it would be 262400 polygons, so
    // creation has to mask it before it sizes and fills the list.
    h.gather_high = 4;  // the vertex count the gathering also answers
    h.create();
    EXPECT_EQ(h.gathered[0][3], 256u);
    EXPECT_EQ(h.block().polygon_count(), 256);
    EXPECT_EQ(h.allocated[1][0], 1024u);
    EXPECT_EQ(h.block().vertex_count(), 4);
    EXPECT_EQ(h.flags(255), shootable | 1 | alive_bits);
    // Polygon 256 is the first one past the capacity and keeps its flags, although it shares all
    // its corners with polygons that were taken.
    EXPECT_EQ(h.flags(256), shootable | 1);
}

TEST(shot_darkened_surface_create, stops_adding_vertices_at_255_inside_its_work_buffer) {
    surface_machine h;
    for (u32 n = 0; n < 70; ++n) {  // 280 distinct vertices
        h.set_polygon(n, {(u16)(4 * n), (u16)(4 * n + 1), (u16)(4 * n + 2), (u16)(4 * n + 3)});
        h.in_zone.push_back(polygon(n));
    }
    const u32 guard = heap_slot(0) + 1024;
    // The guard is the first word behind the 1024-byte buffer, so an entry written one place too
    // far would change it.
    guest_write32(h.ctx, guard, 0x5a5a5a5a);
    h.create();
    EXPECT_EQ(guest_read32(h.ctx, guard), 0x5a5a5a5au);
    // The last polygons come first: vertices 279 down to 25 are taken.
    ASSERT_EQ(h.block().vertex_count(), 255);
    const std::vector<u16> v = entry_vertices(h);
    // Polygons 69 down to 7 give 63 x 4 = 252 vertices, which leaves room for three of polygon 6.
    // Its corners are also taken from the last, so 27, 26 and 25 go in and 24 stays out.
    for (u32 i = 0; i < 255; ++i) EXPECT_EQ(v[i], 25 + i) << i;
    // 255 entries of 6 bytes make 1530, and the request is for the next multiple of 4.
    EXPECT_EQ(h.allocated[2][0], 1532u);
    EXPECT_EQ(h.vertex(24).colour(), 0x1000 + 24);
    EXPECT_EQ(h.vertex(25).colour(), 0x8000 | (0x1000 + 25));
    EXPECT_EQ(h.block().threshold(), (15 * 255) >> 7);
}

TEST(shot_darkened_surface_create, without_a_zone_it_gathers_nothing) {
    surface_machine h;
    h.strip(2);
    h.zone_found = 0;
    h.create();
    EXPECT_TRUE(h.gathered.empty());
    EXPECT_EQ(h.block().zone_item(), 0u);
    EXPECT_EQ(h.block().polygon_count(), 0);
    EXPECT_EQ(h.block().vertex_count(), 0);
    // Both lists are still asked for, with a size of 0, so an empty surface goes through the same
    // steps as a full one.
    EXPECT_EQ(h.allocated[1][0], 0u);
    EXPECT_EQ(h.allocated[2][0], 0u);
    EXPECT_EQ(h.flags(0), shootable | 1);
    EXPECT_EQ(h.vertex(0).colour(), 0x1000);
    // Shots find no zone; the update has nothing to fade.
    EXPECT_EQ(h.hit(0), 0u);
    EXPECT_TRUE(h.tested.empty());
    h.vertex(0).set_colour(0x1234);
    h.update(3);
    EXPECT_EQ(h.vertex(0).colour(), 0x1234);
}

TEST(shot_darkened_surface_create, a_failed_allocation_takes_nothing_over_and_frees_what_was_taken) {
    struct fail_case {
        s32 failing;             // 0 work buffer, 1 polygon list, 2 vertex list
        bool gathered;
        std::vector<u32> freed;  // at creation
    };
    const fail_case cases[] = {
        {0, false, {}},
        {1, true, {heap_slot(0)}},
        {2, true, {heap_slot(1), heap_slot(0)}},
    };
    for (const fail_case& c : cases) {
        SCOPED_TRACE(c.failing);
        surface_machine h;
        h.strip(2);
        h.fail_alloc = c.failing;
        h.create();
        // The work buffer comes first and receives the gathered polygons, so without it the
        // gathering is not called. When a later allocation fails, the polygons have been gathered
        // but must not have been changed.
        EXPECT_EQ(h.gathered.size(), c.gathered ? 1u : 0u);
        std::vector<u32> freed;
        for (const recorded_call& f : h.rec.to(heap_free::address)) freed.push_back(f.a0);
        EXPECT_EQ(freed, c.freed);
        const shot_darkened_surface_block b = h.block();
        EXPECT_EQ(b.polygon_count(), 0);
        EXPECT_EQ(b.vertex_count(), 0);
        if (c.failing != 0) { EXPECT_EQ(b.polygons(), 0u); }
        if (c.failing == 2) { EXPECT_EQ(b.vertices(), 0u); }
        // Flags and colours may be written only once all three allocations have succeeded;
        // otherwise the mesh would be altered by a surface that holds no lists.
        for (u32 n = 0; n < 2; ++n) EXPECT_EQ(h.flags(n), shootable | 1) << n;
        for (u32 v = 0; v < 6; ++v) EXPECT_EQ(h.vertex(v).colour(), 0x1000 + v) << v;
        // The release frees only the arrays that exist.
        h.rec.calls.clear();
        h.image.release(h.ctx);
        for (const recorded_call& f : h.rec.to(heap_free::address)) EXPECT_NE(f.a0, 0u);
    }
}

TEST(shot_darkened_surface_release, unlinks_and_frees_but_leaves_flags_and_colours) {
    surface_machine h;
    h.created(2);
    h.hit(0);
    h.update(3);
    const u32 colour = h.vertex(0).colour();
    h.image.release(h.ctx);
    const object_list_node head(h.ctx, broadcast_list.address), other(h.ctx, other_node);
    EXPECT_EQ(head.next(), other_node);
    EXPECT_EQ(head.prev(), other_node);
    EXPECT_EQ(other.next(), head.at);
    EXPECT_EQ(other.prev(), head.at);
    std::vector<u32> freed;
    for (const recorded_call& f : h.rec.to(heap_free::address)) freed.push_back(f.a0);
    // The polygon list goes before the vertex list. Slot 0, the work buffer, was freed during
    // creation and that call has been cleared from the record.
    EXPECT_EQ(freed, (std::vector<u32>{heap_slot(1), heap_slot(2)}));
    EXPECT_EQ(h.block().polygons(), 0u);
    EXPECT_EQ(h.block().vertices(), 0u);
    EXPECT_EQ(h.flags(0), shootable | 1 | alive_bits);
    EXPECT_EQ(h.vertex(0).colour(), colour);
}

TEST(shot_darkened_surface_vertex_dim, lowers_a_target_above_20_to_20) {
    struct dim_case {
        u16 vertex;
        u8 target_before, target_after;
    };
    const dim_case cases[] = {{3, 255, 20}, {3, 21, 20}, {3, 20, 20}, {3, 5, 5}, {0, 255, 20}, {9, 100, 20}};
    for (const dim_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertex << " " << (u32)c.target_before);
        surface_machine h;
        h.created(4);
        // In this strip entry i holds vertex i, so one number serves as both index and vertex. The
        // cases include 0 and 9, the first and last entries of the list.
        h.entry(c.vertex).set_target(c.target_before);
        h.image.vertex_dim(h.ctx, h.block().vertices(), h.block().vertex_count(), c.vertex);
        for (u32 i = 0; i < 10; ++i) EXPECT_EQ(h.entry(i).target(), i == c.vertex ? c.target_after : 255) << i;
    }
    surface_machine h;
    h.created(4);
    h.image.vertex_dim(h.ctx, h.block().vertices(), h.block().vertex_count(), 99);  // not in the list
    // Vertex 7 sits in entry 7, but with a count of 5 only entries 0 to 4 are searched.
    h.image.vertex_dim(h.ctx, h.block().vertices(), 5, 7);                          // beyond the count given
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(h.entry(i).target(), 255) << i;
}

TEST(shot_darkened_surface_message, a_hit_in_the_zone_darkens_the_polygon_corners) {
    struct hit_case {
        u32 seed;
        u32 sound;
    };
    // The sound depends on bit 16 of the stepped seed: 0 steps to 12345, which has the bit clear
    // and picks 114, while a seed that sets it picks 115.
    for (const hit_case& c : {hit_case{0, 114}, hit_case{seed_with_bit_16(), 115}}) {
        for (const surface_image* image : {&tovak1_surface, &tovak5a_surface}) {
            SCOPED_TRACE(image->name);
            surface_machine h(*image);
            h.created(4);
            // Creation leaves the fading bit set, so it is cleared here to show that the hit
            // itself sets it again.
            h.block().set_state(0);
            game_random_seed.set(h.ctx, c.seed);
            EXPECT_EQ(h.hit(1, -300, 12, -7), 1u);
            ASSERT_EQ(h.tested.size(), 1u);
            EXPECT_EQ(h.tested[0], (std::array<s32, 4>{-300, 12, -7, (s32)zone_at}));
            for (u32 i = 0; i < 10; ++i) EXPECT_EQ(h.entry(i).target(), i >= 2 && i <= 5 ? 20 : 255) << i;
            EXPECT_EQ(h.block().state(), 1u);
            // The generator must advance by exactly one step for a hit, or other users of the
            // shared seed would see a different sequence.
            EXPECT_EQ(game_random_seed(h.ctx), c.seed * 0x41c64e6du + 12345u);
            ASSERT_EQ(h.played.size(), 1u);
            EXPECT_EQ(h.played[0], (std::array<u32, 5>{c.sound, 0, object_at + 40, 0, 0}));
        }
    }
}

TEST(shot_darkened_surface_message, a_triangle_darkens_three_corners_and_dark_corners_still_take_the_hit) {
    surface_machine h;
    h.set_polygon(0, {0, 1, 2, 3});
    h.set_polygon(1, {4, 5, 6});
    h.in_zone = {polygon(0), polygon(1)};
    h.create();
    h.block().set_state(0);
    EXPECT_EQ(h.hit(1), 1u);
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(h.entry(i).target(), i >= 4 ? 20 : 255) << i;
    // Again on corners already at 20: nothing changes, but the hit is taken.
    h.block().set_state(0);
    h.played.clear();
    EXPECT_EQ(h.hit(1), 1u);
    for (u32 i = 4; i < 7; ++i) EXPECT_EQ(h.entry(i).target(), 20) << i;
    EXPECT_EQ(h.block().state(), 1u);
    EXPECT_EQ(h.played.size(), 1u);
}

TEST(shot_darkened_surface_message, a_hit_not_taken_answers_0_so_the_broadcast_goes_on) {
    struct miss_case {
        const char* what;
        bool live;
        bool has_zone;
        u32 inside;
        bool tested;
    };
    const miss_case cases[] = {{"outside the zone", true, true, 0, true},
                               {"without an object", false, true, 1, false},
                               {"without a zone", true, false, 1, false}};
    for (const miss_case& c : cases) {
        SCOPED_TRACE(c.what);
        surface_machine h;
        h.created(4);
        h.block().set_state(0);
        if (!c.has_zone) h.block().set_zone_item(0);
        h.inside = c.inside;
        const short_vector p(h.ctx, hit_at);
        p.set_x(1), p.set_y(2), p.set_z(3);
        common_collision_result(h.ctx).set_polygon(polygon(0));
        // A missing object or zone ends the message before the point is tested, and a point
        // outside ends it afterwards. In all three cases nothing is darkened and no sound is
        // played.
        EXPECT_EQ(h.message(1, hit_at, c.live), 0u);
        EXPECT_EQ(h.tested.size(), c.tested ? 1u : 0u);
        for (u32 i = 0; i < 10; ++i) EXPECT_EQ(h.entry(i).target(), 255) << i;
        EXPECT_EQ(h.block().state(), 0u);
        EXPECT_TRUE(h.played.empty());
    }
}

TEST(shot_darkened_surface_message, messages_0_and_2_read_and_set_the_activation_bit) {
    struct message_case {
        bool live;
        s32 message;
        u32 answer;
        u32 flags_a, entity_flags, state;  // afterwards
    };
    const message_case cases[] = {
        {true, 0, 0, 0x1, 0x10, 0x1},          {false, 0, 0x10, 0x1, 0x10, 0x1},
        {true, 2, 0, 0x11, 0x10, 0x3},         {false, 2, 0, 0x1, 0x10, 0x1},
        {true, 3, 0, 0x1, 0x10, 0x1},          {true, -1, 0, 0x1, 0x10, 0x1},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.live << " " << c.message);
        surface_machine h;
        h.created(4);
        // The object lacks bit 0x10 and the entity has it, so message 0 gives different answers
        // depending on which it reads: the object while it is live, the entity otherwise.
        h.object().set_flags_a(0x1);
        h.entity().set_flags(0x10);
        EXPECT_EQ(h.message(c.message, 0, c.live), c.answer);
        EXPECT_EQ(h.object().flags_a(), c.flags_a);
        EXPECT_EQ(h.entity().flags(), c.entity_flags);
        EXPECT_EQ(h.block().state(), c.state);
        for (u32 i = 0; i < 10; ++i) EXPECT_EQ(h.entry(i).target(), 255) << i;
    }
    // An entity without the bit answers 0; message 2 without an object sets it.
    surface_machine h;
    h.created(4);
    // Here the entity starts without the bit. What message 2 stores in the entity is what message
    // 0 reads back later, still without an object.
    EXPECT_EQ(h.message(0, 0, false), 0u);
    h.message(2, 0, false);
    EXPECT_EQ(h.entity().flags(), 0x10u);
    EXPECT_EQ(h.message(0, 0, false), 0x10u);
}

TEST(shot_darkened_surface_update, a_dimmed_corner_fades_to_20_in_24_frames_then_stops) {
    surface_machine h;
    h.created(4);
    h.hit(0);
    for (u32 f = 1; f <= 23; ++f) {
        h.update();
        // A level drops by 10 a pass: after 23 passes it is 255 - 230 = 25. The 24th would reach
        // 15, so it has to stop at the target instead.
        EXPECT_EQ(h.entry(0).level(), 255 - 10 * f) << f;
    }
    h.update();
    EXPECT_EQ(h.entry(0).level(), 20);
    EXPECT_EQ(h.entry(4).level(), 255);
    EXPECT_EQ(h.block().state() & 1, 1u);  // a level moved in this pass
}

TEST(shot_darkened_surface_update, a_pass_in_which_no_level_moves_stops_the_fade_until_the_next_hit) {
    surface_machine h;
    h.created(4);
    h.update();  // nothing moves: the fading bit goes
    EXPECT_EQ(h.block().state(), 0u);
    h.entry(0).set_target(0);
    // Changing a target by itself does not restart the fade, because the levels are only moved
    // while the fading bit is set.
    h.update(2);  // and the levels stay
    EXPECT_EQ(h.entry(0).level(), 255);
    h.hit(3);
    h.update();
    // The hit darkened polygon 3, whose corners are 6 to 9, but the fading bit is for the whole
    // surface. Entry 0 therefore starts towards the target it was given earlier.
    EXPECT_EQ(h.entry(0).level(), 245);
    EXPECT_EQ(h.entry(6).level(), 245);
}

TEST(shot_darkened_surface_update, writes_the_colours_scaled_by_the_levels) {
    struct colour_case {
        u16 saved;
        u8 level;
        u16 written;
    };
    // Each 5-bit channel becomes channel x level >> 8, and bit 15 is set in the result. So 31 x
    // 255 >> 8 = 30, 31 x 20 >> 8 = 2 and 16 x 128 >> 8 = 8, while a channel of 1 falls to 0 even
    // at 255.
    const colour_case cases[] = {
        {0x7fff, 255, 0x8000 | 30 | 30 << 5 | 30 << 10},  // a full channel of 31 becomes 30
        {0x7fff, 20, 0x8000 | 2 | 2 << 5 | 2 << 10},
        {0x001f | 0x0200 | 0x4000, 128, 0x8000 | 15 | 8 << 5 | 8 << 10},
        {0x7fff, 0, 0x8000},
        {0x8000 | 0x0421, 255, 0x8000},  // a saved bit 15 is no channel
    };
    for (const colour_case& c : cases) {
        SCOPED_TRACE(c.saved);
        surface_machine h;
        h.created(4);
        h.entry(6).set_saved_colour(c.saved);
        h.entry(6).set_level(c.level);
        // With the target equal to the level nothing moves before the colour is written, so the
        // result belongs to exactly the level given. The first pass writes colours even if no
        // level moves.
        h.entry(6).set_target(c.level);
        h.update();
        EXPECT_EQ(h.vertex(6).colour(), c.written);
    }
}

TEST(shot_darkened_surface_update, counts_only_vertices_that_finished_fading_then_fades_to_black) {
    surface_machine h;
    h.created(4);  // ten vertices, threshold 1
    h.hit(0);
    h.update(23);  // the four corners at 25: not dark yet
    EXPECT_FALSE(h.object().has_flags_a(flags_a_bits::activated));
    EXPECT_EQ(h.block().state(), 1u);
    h.update();  // at 20
    // The four corners go from 25 to 20 and are counted in the same pass. Four dark vertices reach
    // the threshold of 1, so the object is activated at once and even the vertices that were not
    // hit now head for black.
    EXPECT_TRUE(h.object().has_flags_a(flags_a_bits::activated));
    EXPECT_EQ(h.block().state(), 3u);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(h.entry(i).target(), 0) << i;
    // From 255 to black takes 26 passes.
    h.update(25);
    // Vertex 9 was not hit and starts from 255, so after 25 passes it is at 5. The surface can't
    // finish until this slowest vertex is at 0.
    EXPECT_EQ(h.entry(9).level(), 5);
    EXPECT_EQ(h.block().state() & 4, 0u);
    EXPECT_EQ(h.flags(0), shootable | 1 | alive_bits);
    h.update();
    EXPECT_EQ(h.block().state(), 5u);  // finished in a pass in which levels moved
    for (u32 n = 0; n < 4; ++n) EXPECT_EQ(h.flags(n), shootable | 1 | dead_bits) << n;
    EXPECT_EQ(h.vertex(9).colour(), 0x8000);
    // Finished: the colours are no longer written.
    h.vertex(9).set_colour(0x1234);
    h.update(2);
    EXPECT_EQ(h.vertex(9).colour(), 0x1234);
}

TEST(shot_darkened_surface_update, activated_from_outside_it_finishes_only_once_every_vertex_is_black) {
    surface_machine h;
    h.created(4);
    h.message(2);
    h.update(2);
    // The message made the state 3. The first pass moves no level and drops the fading bit, and
    // the second leaves it at 2, since activation from outside does not lower the targets.
    EXPECT_EQ(h.block().state(), 2u);  // still, and waiting for black
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(h.entry(i).target(), 255) << i;
    for (u32 n = 0; n < 4; ++n) h.hit(n);
    h.update(30);  // every vertex at 20: not black
    // All ten vertices are dark by now, far more than the threshold, but the object was already
    // activated. The targets are therefore not lowered to 0, and the levels rest at 20.
    EXPECT_EQ(h.block().state() & 4, 0u);
    EXPECT_EQ(h.flags(0), shootable | 1 | alive_bits);
    // With every level at 0 after a pass in which one still moved, it finishes.
    for (u32 i = 0; i < 10; ++i) h.entry(i).set_target(0), h.entry(i).set_level(i == 3 ? 5 : 0);
    // The fade ended during the 30 passes, once the levels had stopped at 20. Without the fading
    // bit entry 3 would stay at 5 and the surface would go on waiting.
    h.block().set_state(h.block().state() | 1);
    h.update();
    EXPECT_EQ(h.block().state(), 5u);
    EXPECT_EQ(h.flags(3), shootable | 1 | dead_bits);
}

TEST(shot_darkened_surface_update, created_already_activated_it_finishes_in_its_first_pass) {
    surface_machine h;
    h.strip(4);
    h.object().set_flags_a(flags_a_bits::activated);
    h.create();
    h.update();
    // The activation bit is already there at creation, so a single pass marks the polygons dead,
    // without the 26 passes a fade from 255 to black takes.
    EXPECT_EQ(h.block().state(), 4u);
    for (u32 n = 0; n < 4; ++n) EXPECT_EQ(h.flags(n), shootable | 1 | dead_bits) << n;
}

TEST(shot_darkened_surface_update, a_vertex_counts_as_dark_only_below_21) {
    // One dark vertex is enough for the threshold of 1, so this single level decides the
    // activation: 20 counts and 21 does not.
    for (const u8 level : {21, 20}) {
        SCOPED_TRACE((u32)level);
        surface_machine h;
        h.created(4);  // threshold 1
        h.entry(5).set_target(level);
        h.entry(5).set_level(level);
        h.entry(0).set_target(20);  // keeps the pass fading
        h.update();
        EXPECT_EQ(h.object().has_flags_a(flags_a_bits::activated), level == 20);
    }
}
