/*
 * Checks the shadow under an object: its set-up from the class, the drawing of its packets, the
 * ground search it relies on and the fade of its intensity. Drawing reads the current object,
 * projects the shadow's corners through the GTE, writes 40-byte packets at packet_write_ptr and
 * links them into the view's ordering table. A class with flag 0x100 gets a grid of four quads
 * that follows the ground; otherwise a single quad is drawn at one height. The fixture supplies
 * the camera, tables and packet room that the routines expect to find in guest memory.
 */
#include <gtest/gtest.h>

#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/ground_record.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/shadow_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"

namespace {

// An object standing on a flat floor at height 0 with its root bone 1000 in
// front of an identity camera at the origin (projection 256 about (160, 120)),
// a world view of 1024 slots of depth >> 2, and room for packets.
struct shadow_fixture {
    game_machine m;
    static constexpr u32 obj_at = 0x80180000, class_at = 0x80180400, shadow_at = 0x80180500,
                         inst_at = 0x80180600, skeleton_at = 0x80180700, bones_at = 0x80181000,
                         ground_at = 0x80182000, view_at = 0x80183000, ot_at = 0x80184000,
                         tex_at = 0x80186000, packets_at = 0x80190000;
    game_object o{m.ctx, obj_at};
    class_descriptor c{m.ctx, class_at};
    shadow_record s{m.ctx, shadow_at};
    ground_record g{m.ctx, ground_at};
    render_view view{m.ctx, view_at};
    // A view onto the root bone's world matrix, so changing its translation in a test moves the
    // shadow.
    gte_matrix bone0{table_entry<bone_record>(m.ctx, bones_at, 0).world()};
    shadow_fixture() {
        // The draw and fade routines take no arguments and find their object through this global.
        current_object.set(m.ctx, obj_at);
        o.set_class_desc(class_at);
        o.set_shadow(shadow_at);
        o.set_ground(ground_at);
        o.set_model_instance(inst_at);
        o.set_scale(4096);
        model_instance(m.ctx, inst_at).set_skeleton(skeleton_at);
        skeleton_record(m.ctx, skeleton_at).set_bones(bones_at);
        bone0.set_t(2, 1000);
        c.set_shadow_size(0, 100);
        c.set_shadow_size(1, 60);
        s.set_half_width(100);
        s.set_half_length(60);
        s.set_texture(tex_at);
        s.set_intensity(shadow_full_intensity);
        // Must not be zero, or nothing is drawn.
        g.set_floor_ref(1);
        main_view.set(m.ctx, view_at);
        view.set_ot_count(1024);
        view.set_depth_shift(2);
        view.set_ot_entry(ot_at);
        for (u32 i = 0; i < 3; ++i) view.rotation().set_rc(i, i, 4096);
        identity_matrix_b(m.ctx).set_rc(0, 0, 4096);
        identity_matrix_b(m.ctx).set_rc(1, 1, 4096);
        identity_matrix_b(m.ctx).set_rc(2, 2, 4096);
        packet_write_ptr.set(m.ctx, packets_at);
        packet_limit.set(m.ctx, packets_at + 0x1000);
        // Flat ground and yaw 0: the angle entries those take.
        arccos_table.set(m.ctx, 4096, 1024);
        // The entry for angle 0 holds the sine in the low half and the cosine, 4096, in the high
        // half.
        sine_cosine_table.set(m.ctx, 0, 4096u << 16);
        // The screen offsets are 16.16 fixed point, hence the shift; the projection distance in
        // register 26 is a plain integer.
        gte_write_control(m.ctx, 24, 160u << 16);  // OFX
        gte_write_control(m.ctx, 25, 120u << 16);  // OFY
        gte_write_control(m.ctx, 26, 256);         // H
        const texture_frame t(m.ctx, tex_at);
        t.set_width(64);
        t.set_height(32);
        // Corner 0 carries the colour table in its high half and corner 1 the texture page; the
        // low halves are v and u. The single quad copies these words as they stand, while the grid
        // works from u0, v0, width and height.
        t.set_corner0(0x12340000 | 0x2010);
        t.set_corner1(0x00560000 | 0x2050);
        t.set_corner2(0x6010);
        t.set_corner3(0x6050);
    }
    void draw() { call<object_shadow_draw>(m.ctx); }
    // A packet is a tag word and a colour word, then 8 bytes for each corner: screen x and y, then
    // the texture word.
    s16 sx(u32 packet, u32 k) const { return (s16)guest_read16(m.ctx, packet + 8 + 8 * k); }
};

TEST(shadow_init, size_texture_and_full_intensity_from_the_class) {
    struct case_ { u32 flags_d; u32 want_frame; bool clears_word_4; };
    // Flag 0x40 selects frame 32 in place of 33. Flag 0x100, the grid form, keeps frame 33 and
    // clears word 4.
    const case_ cases[] = {{0, 33, false}, {0x40, 32, false}, {0x100, 33, true}};
    for (case_ c : cases) {
        shadow_fixture f;
        for (u32 i = 0; i < 34; ++i) texture_frame_table.set(f.m.ctx, i, 0x80200000 + i);
        f.c.set_flags_d(c.flags_d);
        // Nonzero starting values, so that a cleared field can be told from an untouched one.
        f.s.set_word_4(7);
        f.s.set_frames(9);
        call<shadow_init>(f.m.ctx, f.o.at);
        EXPECT_EQ(f.s.texture(), 0x80200000 + c.want_frame);
        EXPECT_EQ(f.s.word_4(), c.clears_word_4 ? 0u : 7u);
        EXPECT_EQ(f.s.half_length(), 60);
        EXPECT_EQ(f.s.intensity(), 6144);
        EXPECT_EQ(f.s.target(), 6144);
        EXPECT_EQ(f.s.frames(), 0);
    }
}

TEST(object_shadow_draw, the_quad_shrinks_with_height_and_links_into_its_slot) {
    struct case_ { s32 y; s32 want_half_width; };
    // Y grows downward, so negative values are heights above the floor. The size falls by a
    // quarter for each 190 units and stays at half from 380 on.
    const case_ cases[] = {{0, 100}, {-190, 75}, {-380, 50}, {-2000, 50}};
    for (case_ c : cases) {
        shadow_fixture f;
        f.o.set_position_y(c.y);
        // Above the full intensity, so the draw must lower it to 6144 and store it back. The
        // colour byte is intensity >> 8: 24, or 0x18, where 6400 would have given 0x19.
        f.s.set_intensity(6400);
        f.draw();
        const u32 p = shadow_fixture::packets_at;
        EXPECT_EQ(packet_write_ptr(f.m.ctx), p + 40) << c.y;
        EXPECT_EQ(f.s.intensity(), 6144);
        EXPECT_EQ(guest_read32(f.m.ctx, p + 4), 0x2e181818u);
        // Corner 0 at (-W, 0, L), corner 3 at (W, 0, -L): x = 160 -+ W x 256 / depth.
        const s32 l = c.want_half_width * 60 / 100;
        EXPECT_NEAR(f.sx(p, 0), 160 - c.want_half_width * 256.0 / (1000 + l), 1) << c.y;
        EXPECT_NEAR(f.sx(p, 3), 160 + c.want_half_width * 256.0 / (1000 - l), 1) << c.y;
        EXPECT_EQ(guest_read32(f.m.ctx, p + 12), 0x12342010u);
        EXPECT_EQ(guest_read32(f.m.ctx, p + 20), 0x00562050u);
        EXPECT_EQ(guest_read16(f.m.ctx, p + 28), 0x6010u);
        EXPECT_EQ(guest_read16(f.m.ctx, p + 36), 0x6050u);
        // The nearest edge decides the slot: at full size its depth is 940, and 940 >> 2 is 235,
        // less one gives 234.
        const u32 slot = ((1000 - l) >> 2) - 1;
        EXPECT_EQ(guest_read32(f.m.ctx, shadow_fixture::ot_at + 4 * slot), p & 0xffffff) << c.y;
        // Nine words follow the tag, and the link part is 0 because the slot was empty before.
        EXPECT_EQ(guest_read32(f.m.ctx, p), 0x09000000u);
    }
}

TEST(object_shadow_draw, nothing_without_ground_or_room_and_no_link_outside_the_table) {
    {
        shadow_fixture f;
        f.g.set_floor_ref(0);
        f.draw();
        EXPECT_EQ(packet_write_ptr(f.m.ctx), shadow_fixture::packets_at);
    }
    {
        shadow_fixture f;  // the limit must stay above the packet's end
        // The packet would end exactly at the limit, which already counts as no room.
        packet_limit.set(f.m.ctx, shadow_fixture::packets_at + 40);
        f.draw();
        EXPECT_EQ(packet_write_ptr(f.m.ctx), shadow_fixture::packets_at);
    }
    {
        shadow_fixture f;  // too near the camera: slot below 3
        f.bone0.set_t(2, 10);
        f.s.set_half_width(4);
        f.s.set_half_length(4);
        f.draw();
        // The nearest edge is at depth 6, which gives slot 0. The packet is still written and its
        // room used up, but no slot may point to it.
        EXPECT_EQ(packet_write_ptr(f.m.ctx), shadow_fixture::packets_at + 40);
        for (u32 k = 0; k < 1024; ++k) ASSERT_EQ(guest_read32(f.m.ctx, shadow_fixture::ot_at + 4 * k), 0u);
    }
    shadow_fixture f;  // a collision body asks for the ground under the root bone
    f.o.set_collision_body(0x80187000);
    collision_body(f.m.ctx, 0x80187000).set_lag_state(1);
    // The stub finds no ground, so the lookup's answer replaces the object's own ground record and
    // nothing is drawn.
    auto& lookup = stub_at<ground_info_lookup>(0);
    f.draw();
    ASSERT_EQ(lookup.calls.size(), 1u);
    EXPECT_EQ(lookup.calls[0].a[0], f.bone0.t_address(0));
    EXPECT_EQ(packet_write_ptr(f.m.ctx), shadow_fixture::packets_at);
}

// The grid form: nine points, each dropped to the ground under it (the
// object's ground height where there is none), four quads each showing a
// quarter of the texture.
TEST(object_shadow_draw, the_grid_form_drops_nine_points_and_draws_four_quarters) {
    // A width of zero or below must still give all four packets and eight lookups.
    for (s16 half : {s16(100), s16(0), s16(-20)}) {
        shadow_fixture f;
        f.c.set_flags_d(0x100);
        f.s.set_half_width(half);
        // The points are numbered row by row in a 3 x 3 grid, and each line names the four corners
        // of one quad. The table has to be written here because the routine reads the corner
        // numbers from guest memory.
        const u32 quads[4][4] = {{0, 1, 3, 4}, {1, 2, 4, 5}, {3, 4, 6, 7}, {4, 5, 7, 8}};
        for (u32 q = 0; q < 4; ++q)
            for (u32 k = 0; k < 4; ++k) guest_write32(f.m.ctx, shadow_quad_table + 16 * q + 4 * k, quads[q][k]);
        const texture_frame t(f.m.ctx, shadow_fixture::tex_at);
        t.set_u0(16);
        t.set_v0(32);
        t.set_clut(0x1234);
        t.set_page(0x56);
        std::vector<std::pair<s32, s32>> asked;
        stub_at<ground_info_lookup>([&](guest_context& c) {
            const long_vector p(c, c.a0());
            asked.push_back({p.x(), p.z()});
            c.v0() = 0;
        });
        f.draw();
        EXPECT_EQ(packet_write_ptr(f.m.ctx), shadow_fixture::packets_at + 160) << half;
        // The centre uses the ground the object already has, so asked[7] is point 8, the far
        // corner.
        ASSERT_EQ(asked.size(), 8u) << half;  // every point but the centre
        const s32 w = half;
        EXPECT_EQ(asked[0], (std::pair<s32, s32>{-w, 1000 - 60}));
        EXPECT_EQ(asked[7], (std::pair<s32, s32>{w, 1000 + 60}));
        if (half != 100) continue;
        // Quarters: u from 16 by 32, v from 32 by 16; colour table and page.
        const u32 corner0[4] = {0x12342010, 0x12342030, 0x12343010, 0x12343030};
        const u32 corner1[4] = {0x00562030, 0x00562050, 0x00563030, 0x00563050};
        const u16 corner3[4] = {0x3030, 0x3050, 0x4030, 0x4050};
        for (u32 q = 0; q < 4; ++q) {
            const u32 p = shadow_fixture::packets_at + 40 * q;
            EXPECT_EQ(guest_read32(f.m.ctx, p + 12), corner0[q]) << q;
            EXPECT_EQ(guest_read32(f.m.ctx, p + 20), corner1[q]) << q;
            EXPECT_EQ(guest_read16(f.m.ctx, p + 36), corner3[q]) << q;
            EXPECT_EQ(guest_read32(f.m.ctx, p + 4), 0x2e181818u);
            EXPECT_NE(guest_read32(f.m.ctx, p), 0u);  // linked
        }
    }
}

TEST(object_shadow_draw, grid_corners_outside_the_nine_points_leave_their_quad_out) {
    shadow_fixture f;
    f.c.set_flags_d(0x100);
    // Quad 1 names point 9 and quad 2 point -1, both outside the range 0 to 8.
    const s32 quads[4][4] = {{0, 1, 3, 4}, {1, 2, 4, 9}, {3, 4, 6, -1}, {4, 5, 7, 8}};
    for (u32 q = 0; q < 4; ++q)
        for (u32 k = 0; k < 4; ++k) guest_write32(f.m.ctx, shadow_quad_table + 16 * q + 4 * k, (u32)quads[q][k]);
    stub_at<ground_info_lookup>(0);
    f.draw();
    EXPECT_NE(guest_read32(f.m.ctx, shadow_fixture::packets_at), 0u);
    // A quad that is left out keeps its 40 bytes with a zero tag, so quad 3 is still found at
    // offset 120.
    EXPECT_EQ(guest_read32(f.m.ctx, shadow_fixture::packets_at + 40), 0u);
    EXPECT_EQ(guest_read32(f.m.ctx, shadow_fixture::packets_at + 80), 0u);
    EXPECT_NE(guest_read32(f.m.ctx, shadow_fixture::packets_at + 120), 0u);
}

TEST(ground_info_lookup, the_nearest_floor_at_or_below_the_point) {
    game_machine m;
    constexpr u32 grounds = 0x80180000;
    struct contact { s16 y; u32 flags; };
    // From y = 101 the floor at 110 would be nearest, but its flag 0x20 rules it out, which leaves
    // the ones at 120.
    const contact contacts[] = {{90, 0}, {130, 0}, {110, 0x20}, {120, 0}, {120, 0x40000}, {100, 0}, {120, 0}};
    for (u32 i = 0; i < 7; ++i) {
        const ground_record g(m.ctx, grounds + 48 * i);
        g.set_point_y(contacts[i].y);
        g.set_floor_flags(contacts[i].flags);
        ground_contact_order.set(m.ctx, i, g.at);
    }
    u32 n = 7;
    // n is captured by reference, so setting it to 0 later changes what this stub reports.
    auto& collect = stub_at<ground_contacts_collect>([&](guest_context& c) { c.v0() = n; });
    const long_vector p(m.ctx, 0x80190000);
    p.set_y(0x7fff0000 | 100);  // only the low half counts
    EXPECT_EQ(call<ground_info_lookup>(m.ctx, p.at), grounds + 48 * 5);  // at the point itself
    EXPECT_EQ(collect.calls[0].a[1], 0u);  // no object contacts
    p.set_y(101);
    EXPECT_EQ(call<ground_info_lookup>(m.ctx, p.at), grounds + 48 * 3);  // the first of two at 120
    p.set_y(131);
    EXPECT_EQ(call<ground_info_lookup>(m.ctx, p.at), 0u);
    // At y = 0 all seven contacts lie below the point, so the result of 0 shows that the reported
    // count is obeyed and not the old table contents.
    n = 0;
    p.set_y(0);
    EXPECT_EQ(call<ground_info_lookup>(m.ctx, p.at), 0u);
}

TEST(shadow_fade_step, ends_exactly_on_the_target) {
    shadow_fixture f;
    f.s.set_intensity(1000);
    f.s.set_target(2000);
    // Three steps of 333 reach only 1999, so the last frame has to set the target itself. A fourth
    // call, with no frames left, must change nothing.
    f.s.set_step(333);
    f.s.set_frames(3);
    call<shadow_fade_step>(f.m.ctx);
    EXPECT_EQ(f.s.intensity(), 1333);
    call<shadow_fade_step>(f.m.ctx);
    call<shadow_fade_step>(f.m.ctx);
    EXPECT_EQ(f.s.intensity(), 2000);
    call<shadow_fade_step>(f.m.ctx);
    EXPECT_EQ(f.s.intensity(), 2000);
}

}  // namespace
