#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/inset_map_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "game/records/render_view.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/general_turn.h"

namespace {
constexpr u32 block_at = 0x80120000, view_at = 0x80110000, ot_at = 0x80110400, packets = 0x80118000;
constexpr u32 player_at = 0x80100000, point_at = 0x80101000, out_at = 0x80101010;
// File layout of the block: offsets of the five arrays.
constexpr u32 parts_off = 0x40, vertices_off = 0x100, indices_off = 0x200, regions_off = 0x300, areas_off = 0x500;

void identity(inset_map_region r, bool to_map) {
    for (u32 i = 0; i < 9; ++i) {
        const s16 v = (i % 4 == 0) ? 4096 : 0;
        to_map ? r.set_to_map(i, v) : r.set_to_box(i, v);
    }
}

struct inset_machine {
    game_machine m;
    guest_context& ctx = m.ctx;
    inset_map map{ctx, block_at};
    u32 vertex_count = 0, index_count = 0;
    inset_machine() {
        seed_maths_tables(ctx);
        map.set_parts(parts_off), map.set_vertices(vertices_off), map.set_indices(indices_off);
        map.set_regions(regions_off), map.set_area_table(areas_off);
        // An archive handler's 0 lets the loader go on to the next record of a container.
        EXPECT_EQ(call<hud_model_load>(ctx, 12u, block_at), 0u);
        // Area 1: boxes 1 and 2 (box 0 belongs to area 0).
        table_entry<inset_map_area>(ctx, map.area_table(), 1).set_count(2);
        table_entry<inset_map_area>(ctx, map.area_table(), 1).set_first(1);
        game_progress(ctx).set_area(1);
        for (u32 b = 0; b < 3; ++b) {
            inset_map_region r = region(b);
            identity(r, false), identity(r, true);
            r.set_region((u16)(10 + b));
            for (u32 k = 0; k < 3; ++k) r.set_half_extent(k, 1000), r.set_scale(k, 4096);
        }
        render_view v(ctx, view_at);
        v.rect().set_w(200), v.rect().set_h(100);
        for (u32 i = 0; i < 9; ++i) v.set_scale(i, i % 4 == 0 ? 4096 : 0);
        v.set_scale(0, 3686), v.set_scale(4, 2304);
        v.set_ot_entry(ot_at);
        guest_write32(ctx, ot_at, 0x00ffffff);
        hud_inset_view.set(ctx, view_at);
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets + 0x1000);
        game_object p(ctx, player_at);
        for (u32 i = 0; i < 9; ++i) p.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        player_object.set(ctx, player_at);
    }
    inset_map_region region(u32 b) { return table_entry<inset_map_region>(ctx, map.regions(), b); }
    void place(s32 x, s32 y, s32 z) {
        game_object p(ctx, player_at);
        p.set_position_x(x), p.set_position_y(y), p.set_position_z(z);
    }
    // A polyline of the given (x, z) points in `region`.
    void part(u32 i, u16 region, u16 mode, std::vector<std::pair<s16, s16>> points) {
        inset_map_part p = table_entry<inset_map_part>(ctx, map.parts(), i);
        p.set_count((u16)points.size()), p.set_first((u16)index_count), p.set_region(region), p.set_mode(mode);
        for (auto [x, z] : points) {
            const inset_map_vertex v = table_entry<inset_map_vertex>(ctx, map.vertices(), vertex_count);
            v.set_x(x), v.set_z(z);
            guest_write16(ctx, map.indices() + 2 * index_count++, (u16)vertex_count++);
        }
        map.set_part_count((u16)(i + 1));
    }
    // The packets from entry 0, head first.
    std::vector<u32> chain() {
        std::vector<u32> out;
        for (u32 l = guest_read32(ctx, ot_at) & 0xffffff; l != 0xffffff; l = guest_read32(ctx, 0x80000000 | l) & 0xffffff)
            out.push_back(0x80000000 | l);
        return out;
    }
    u32 word(u32 a) { return guest_read32(ctx, a); }
};

// Where map point (px, py) lands with the view's scale (3686, 2304) in a 200 x 100 rectangle.
u32 screen(s32 px, s32 py) {
    const s32 x = 100 + ((3686 * px) >> 12), y = 50 + ((2304 * py) >> 12);
    return (u32)(u16)x | (u32)(u16)y << 16;
}
}  // namespace

TEST(inset_map, load_makes_the_block_addresses_absolute) {
    inset_machine t;
    EXPECT_EQ(inset_map_current(t.ctx), block_at);
    EXPECT_EQ(t.map.parts(), block_at + parts_off);
    EXPECT_EQ(t.map.area_table(), block_at + areas_off);
    EXPECT_EQ(t.map.regions(), block_at + regions_off);
}

TEST(inset_map, locate_takes_the_first_box_holding_the_point) {
    inset_machine t;
    // Box 2 is moved so that it overlaps box 1 on x 0..1000; box 0 is not in area 1's run.
    t.region(2).set_to_box_move(0, -1000);
    t.region(2).set_to_map_move(0, 7000);
    t.region(1).set_scale(2, 2048);
    t.region(1).set_to_map_move(1, 5);
    struct case_ { s32 x, y, z; u32 box; s16 mx, my, mz; };
    const case_ cases[] = {
        {500, 0, -250, 1, 2048, 5, -512},      // both hold it: the first wins
        {1000, -1000, 1000, 1, 4096, -4091, 2048},  // on the faces is inside
        {1500, 0, 0, 2, 7000 + 2048, 0, 0},    // only the second
        {2001, 0, 0, 0, 0, 0, 0},              // neither
    };
    for (const auto& c : cases) {
        const long_vector point(t.ctx, point_at);
        const short_vector out(t.ctx, out_at);
        point.set_x(c.x), point.set_y(c.y), point.set_z(c.z);
        for (u32 k = 0; k < 3; ++k) out.set_v(k, 0x7777);
        const u32 got = call<inset_map_locate>(t.ctx, point_at, t.map.area_table() + 4, out_at).at;
        EXPECT_EQ(got, c.box ? t.region(c.box).at : 0u) << c.x;
        const s16 want[3] = {c.box ? c.mx : (s16)0x7777, c.box ? c.my : (s16)0x7777, c.box ? c.mz : (s16)0x7777};
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(out.v(k), want[k]) << c.x << " " << k;
    }
}

TEST(inset_map, draw_lines_of_the_region_and_the_arrow) {
    inset_machine t;
    t.place(500, 0, -250);  // box 1 (region 11), map point (2048, 0, -1024)
    const s16 mx = 2048, mz = -1024;
    t.part(0, 11, 1, {{(s16)(mx + 640), mz}, {mx, (s16)(mz + 320)}, {(s16)(mx - 64), (s16)(mz - 128)}});
    t.part(1, 12, 1, {{mx, mz}, {(s16)(mx + 64), mz}});    // another region
    t.part(2, 11, 2, {{mx, mz}});                           // one point: no line
    t.part(3, 11, 0, {{mx, mz}, {(s16)(mx + 64), mz}});
    call<hud_model_view_draw>(t.ctx);
    const auto c = t.chain();
    ASSERT_EQ(c.size(), 4u);
    // Arrow (last linked, first in the chain): facing +z on the map, drawn red.
    EXPECT_EQ(t.word(c[0]) >> 24, 6u);
    EXPECT_EQ(t.word(c[0] + 4), 0x4c0000ffu);
    EXPECT_EQ(t.word(c[0] + 8), screen(0, 10));
    EXPECT_EQ(t.word(c[0] + 12), screen(-6, -10));
    EXPECT_EQ(t.word(c[0] + 16), screen(6, -10));
    EXPECT_EQ(t.word(c[0] + 20), screen(0, 10));
    EXPECT_EQ(t.word(c[0] + 24), 0x55555555u);
    // Part 3 (mode 0), then part 0's two lines in reverse order of drawing.
    EXPECT_EQ(t.word(c[1]) >> 24, 3u);
    EXPECT_EQ(t.word(c[1] + 4), 0x405c8008u);
    EXPECT_EQ(t.word(c[1] + 8), screen(0, 0));
    EXPECT_EQ(t.word(c[1] + 12), screen(-1, 0));
    EXPECT_EQ(t.word(c[2] + 4), 0x40805c08u);
    EXPECT_EQ(t.word(c[2] + 8), screen(0, 5));
    EXPECT_EQ(t.word(c[2] + 12), screen(1, -2));
    EXPECT_EQ(t.word(c[3] + 8), screen(-10, 0));
    EXPECT_EQ(t.word(c[3] + 12), screen(0, 5));
    EXPECT_EQ(packet_write_ptr(t.ctx), packets + 3 * 16 + 28);
}

// The arrow points along the player's facing, the third column of its
// rotation, carried into the box and onto the map by the box's two rotations
// and normalised. The player and both rotations are turned about more than one
// axis, so that every element of the facing shows on the map; the arrow's
// corners are worked in doubles and land within a pixel and a half.
TEST(inset_map, the_arrow_follows_the_facing_column_through_turned_box_rotations) {
    inset_machine t;
    t.place(500, 0, -250);
    const general_turn player = turned(0x155, 0xe3), to_box = turned(0x80, 0x2aa, 0x100), to_map = turned(-0x200, 0x80);
    player.store(game_object(t.ctx, player_at), &game_object::set_rotation);
    to_box.store(t.region(1), &inset_map_region::set_to_box);
    to_map.store(t.region(1), &inset_map_region::set_to_map);
    call<hud_model_view_draw>(t.ctx);
    const auto c = t.chain();
    ASSERT_EQ(c.size(), 1u);
    double facing[3] = {(double)player.rc(0, 2), (double)player.rc(1, 2), (double)player.rc(2, 2)}, in_box[3], on_map[3];
    for (u32 i = 0; i < 3; ++i) in_box[i] = to_box.row_times(i, facing);
    for (u32 i = 0; i < 3; ++i) on_map[i] = to_map.row_times(i, in_box);
    const double length = std::sqrt(on_map[0] * on_map[0] + on_map[1] * on_map[1] + on_map[2] * on_map[2]);
    const double dx = 10 * on_map[0] / length, dz = 10 * on_map[2] / length;  // the arrow is 10 long
    const double corners[3][2] = {{-dx, dz}, {dx - 0.6 * dz, -0.6 * dx - dz}, {dx + 0.6 * dz, 0.6 * dx - dz}};
    for (u32 k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const u32 w = t.word(c[0] + 8 + 4 * k);
        EXPECT_NEAR((s16)(w & 0xffff), 100 + 3686 * corners[k][0] / 4096, 1.5);
        EXPECT_NEAR((s16)(w >> 16), 50 + 2304 * corners[k][1] / 4096, 1.5);
    }
}

TEST(inset_map, draw_drops_saturated_lines_and_what_does_not_fit) {
    {
        inset_machine t;
        t.place(0, 0, 0);  // map point (0, 0, 0)
        render_view v(t.ctx, view_at);
        v.set_scale(0, 4096), v.set_scale(4, 4096);
        inset_map_centre.set(t.ctx, 0, 32600);  // x lands at 100 + 32600 + px
        t.part(0, 11, 1, {{6400, 0}, {-6400, 0}, {3200, 0}});  // px -100, +100, -50
        call<hud_model_view_draw>(t.ctx);
        const auto c = t.chain();
        ASSERT_EQ(c.size(), 1u);  // both lines touch the saturated end; only the arrow
        EXPECT_EQ(t.word(c[0]) >> 24, 6u);
        t.part(0, 11, 1, {{6400, 0}, {3200, 0}});
        guest_write32(t.ctx, ot_at, 0x00ffffff);
        call<hud_model_view_draw>(t.ctx);
        EXPECT_EQ(t.chain().size(), 2u);
    }
    {
        inset_machine t;
        t.place(0, 0, 0);
        t.part(0, 11, 1, {{0, 0}, {64, 0}});
        packet_limit.set(t.ctx, packets + 28);  // the line fits, the arrow does not
        call<hud_model_view_draw>(t.ctx);
        EXPECT_EQ(t.chain().size(), 1u);
        EXPECT_EQ(packet_write_ptr(t.ctx), packets + 16);
    }
    for (int why = 0; why < 4; ++why) {  // no map, hidden, outside every box, no player
        inset_machine t;
        t.place(0, 0, 0);
        t.part(0, 11, 1, {{0, 0}, {64, 0}});
        if (why == 0) inset_map_current.set(t.ctx, 0);
        if (why == 1) render_view(t.ctx, view_at).set_flags(1);
        if (why == 2) t.place(5000, 0, 0);
        if (why == 3) player_object.set(t.ctx, 0);
        call<hud_model_view_draw>(t.ctx);
        EXPECT_TRUE(t.chain().empty()) << why;
    }
}

TEST(inset_map, view_create_show_hide_rect_destroy) {
    inset_machine t;
    call_recorder rec;
    rec.watch(view_create::address, view_at);
    rec.watch(view_destroy::address);
    rec.watch(view_set_rect::address, 0, [&](guest_context& c) {
        // The kernel resets the scale to the rectangle's size.
        vram_rect r(c, c.a1());
        EXPECT_EQ(r.x(), 10);
        EXPECT_EQ(r.y(), 20);
        EXPECT_EQ(r.w(), 160);
        EXPECT_EQ(r.h(), 90);
        render_view v(c, c.a0());
        v.set_scale(0, 77), v.set_scale(4, 88), v.set_scale(8, 4096);
    });
    render_view v(t.ctx, view_at);
    v.set_flags(0x10);
    call<hud_model_view_create>(t.ctx);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].a1, 0u);
    EXPECT_EQ(rec.calls[0].a2, 1u);
    EXPECT_EQ(hud_inset_view(t.ctx), view_at);
    EXPECT_EQ(v.flags(), 0x11u);
    call<hud_model_view_show>(t.ctx);
    EXPECT_EQ(v.flags(), 0x10u);
    call<hud_model_view_hide>(t.ctx);
    EXPECT_EQ(v.flags(), 0x11u);
    call<hud_model_view_set_rect>(t.ctx, 10u, 20u, 160u, 90u);
    ASSERT_EQ(rec.to(view_set_rect::address).size(), 1u);
    EXPECT_EQ(rec.calls[1].a0, view_at);
    EXPECT_EQ(rec.calls[1].a2, 0u);
    EXPECT_EQ(rec.calls[1].a3, 1u);
    EXPECT_EQ(v.scale(0), 3686);
    EXPECT_EQ(v.scale(4), 2304);
    EXPECT_EQ(v.scale(8), 4096);
    call<hud_model_view_destroy>(t.ctx);
    EXPECT_EQ(rec.calls[2].a0, hud_inset_view.address);
    EXPECT_EQ(inset_map_current(t.ctx), 0u);
}
