#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/records/short_vector.h"
#include "game/records/world_material.h"
#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/render_view.h"
#include "game/records/sky_block.h"
#include "game/records/sky_descriptor.h"
#include "game/records/sky_layer.h"
#include "runtime/core/gte.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 view_at = 0x80150000, camera_at = 0x80150400, ot_at = 0x80150500, buffer_at = 0x80160000,
              descriptor_at = 0x80140000, block_at = 0x80141000, layers_at = 0x80142000, slots_at = 0x80143000,
              material_at = 0x80143100;
constexpr u32 block_entry = 17, rows = 4, ot_entries = 4;
constexpr s16 centre_offset = -64;
constexpr u16 world_projection = 256;
const s16 row_pitch[rows] = {0, 200, 600, 1024};

// A vertex of the test dome: every vertex lies at the projection distance
// straight ahead, so the view projects it 1:1 (x, y + centre offset).
s32 vertex_x(u32 c) { return 8 * (s32)c - 128; }
s32 vertex_y(u32 r) { return -16 * (s32)r; }
u16 vertex_colour(u32 r, u32 c) { return (u16)(c | (r + 4) << 5 | (31 - c) << 10); }

// A packet of the deepest ordering-table entry's chain.
struct packet {
    u32 at, words;
};

struct sky_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;

    sky_fixture() {
        seed_maths_tables(ctx);
        // the view being drawn is the world view, identity rotation
        const render_view v(ctx, view_at);
        for (u32 i = 0; i < 9; ++i) v.rotation().set_m(i, i % 4 == 0 ? 4096 : 0);
        v.set_camera_matrix(camera_at);
        v.set_projection(world_projection);
        main_view.set(ctx, view_at);
        scratch_current_view.set(ctx, view_at);
        scratch_ot_current.set(ctx, ot_at);
        scratch_ot_count.set(ctx, ot_entries);
        guest_write32(ctx, ot_at + 4 * (ot_entries - 1), 0x00abcdef);
        look(0, 0, 4096);
        packet_write_ptr.set(ctx, buffer_at);
        packet_limit.set(ctx, buffer_at + 0x10000);

        // the block as the archive delivers it, offsets relative
        const sky_block b(ctx, block_at);
        b.set_tag(sky_block_tag);
        b.set_rows(rows);
        b.set_columns(32);
        b.set_row_pitch(0x10);
        b.set_grid(0x20);
        for (u32 r = 0; r < rows; ++r) guest_write16(ctx, block_at + 0x10 + 2 * r, (u16)row_pitch[r]);
        EXPECT_EQ(call<sky_block_relocate>(ctx, 11, block_at), 0u);
        for (u32 r = 0; r < rows; ++r)
            for (u32 c = 0; c < 32; ++c) {
                const sky_vertex vx = b.vertex(r, c);
                vx.set_x((s16)vertex_x(c));
                vx.set_y((s16)vertex_y(r));
                vx.set_z(320);
                vx.set_colour(vertex_colour(r, c));
            }

        // three layers: rows 0-1, 1-3 and 2-3; column 7 of the first has no texture
        const s16 bands[3][2] = {{0, 1}, {1, 3}, {2, 3}};
        for (u32 i = 0; i < 3; ++i) {
            const sky_layer l = table_entry<sky_layer>(ctx, layers_at, i);
            l.set_first_row(bands[i][0]);
            l.set_second_row(bands[i][1]);
            for (u32 c = 0; c < 32; ++c) l.set_texture_slot(c, (s16)(c == 7 && i == 0 ? -1 : (c & 1)));
        }
        texture_slot_table.set(ctx, slots_at);
        for (u32 s = 0; s < 2; ++s) {
            const world_material mat = table_entry<world_material>(ctx, material_at, s);
            guest_write32(ctx, slots_at + 4 * s, mat.at);
            mat.set_flags((u16)s);  // slot 1 semi-transparent
            mat.set_corner0_clut(0x11110000 + s);
            mat.set_corner1_page(0x22220000 + s);
            mat.set_corner2_uv((u16)(0x3333 + s));
            mat.set_corner3_uv((u16)(0x4444 + s));
        }

        const sky_descriptor d(ctx, descriptor_at);
        d.set_flags(0x2 | 0x40);
        d.set_block_entry(block_entry);
        d.set_layer_count(3);
        d.set_centre_offset(centre_offset);
        d.set_layers(layers_at);
        stub_at<archive_entry_address>([](guest_context& c) { c.v0() = c.a0() == block_entry ? block_at : 0; });
        call<sky_reset>(ctx);
        call<sky_setup>(ctx, descriptor_at);
    }

    // The world camera's facing (third column of its rotation).
    void look(s16 x, s16 y, s16 z) {
        const gte_matrix cam(ctx, camera_at);
        cam.set_m(2, x);
        cam.set_m(5, y);
        cam.set_m(8, z);
    }

    // The chain of the deepest entry, head first, up to the entry's old value.
    std::vector<packet> chain() {
        std::vector<packet> out;
        u32 tag = guest_read32(ctx, ot_at + 4 * (ot_entries - 1));
        while ((tag & 0xffffff) != 0xabcdef && out.size() < 2000) {
            const u32 at = 0x80000000 | (tag & 0xffffff);
            tag = guest_read32(ctx, at);
            out.push_back({at, tag >> 24});
        }
        return out;
    }
    u32 word(const packet& p, u32 i) { return guest_read32(ctx, p.at + 4 * i); }
    static u32 screen(u32 r, u32 c) { return (u32)(u16)vertex_x(c) | (u32)(u16)(vertex_y(r) + centre_offset) << 16; }
    // Column of a packet: from the x of its first corner.
    static u32 column_of(u32 xy) { return (u32)(((s16)xy + 128) / 8); }
    // Draws with the view's angles (pitch, yaw) as angles_toward_point gives
    // them; the columns of the dome's body packets drawn.
    std::set<u32> columns_drawn_at(s16 pitch, s16 yaw) {
        stub_at<angles_toward_point>([pitch, yaw](guest_context& c) {
            const short_vector angles(c, c.a2());
            angles.set_x(pitch), angles.set_y(yaw);
        });
        call<sky_draw>(ctx);
        std::set<u32> columns;
        for (const packet& p : chain())
            if (p.words == 8) columns.insert(column_of(word(p, 2)));
        return columns;
    }
};

}  // namespace

TEST(sky, reset_setup_shown_flag_clear_and_relocation) {
    sky_fixture f;
    const sky_record sky = area_sky(f.ctx);
    EXPECT_EQ(sky.centre_offset(), centre_offset);
    EXPECT_EQ(sky.cone_angle(), 376) << "kept from the reset";
    EXPECT_EQ(sky.projection(), 320u);
    EXPECT_EQ(sky.flags(), 0x43u) << "the descriptor's flags and data present";
    EXPECT_EQ(sky.block_entry(), block_entry);
    EXPECT_EQ(sky.layer_count(), 3u);
    EXPECT_EQ(sky.block(), block_at);
    EXPECT_EQ(sky.layers(), layers_at);
    const sky_block b(f.ctx, block_at);
    EXPECT_EQ(b.row_pitch(), block_at + 0x10);
    EXPECT_EQ(b.grid(), block_at + 0x20);

    EXPECT_EQ(call<sky_shown_get>(f.ctx), 1u);
    call<sky_shown_set>(f.ctx, 0);
    EXPECT_EQ(sky.flags(), 0x41u);
    EXPECT_EQ(call<sky_shown_get>(f.ctx), 0u);
    call<sky_shown_set>(f.ctx, 0x100);
    EXPECT_EQ(sky.flags(), 0x43u);

    call<sky_clear>(f.ctx);
    EXPECT_EQ(sky.flags(), 0u);
    EXPECT_EQ(sky.block_entry(), 0u);
    EXPECT_EQ(sky.layer_count(), 0u);
    EXPECT_EQ(sky.block(), 0u);
    EXPECT_EQ(sky.layers(), 0u);
    call<sky_shown_set>(f.ctx, 1);
    EXPECT_EQ(sky.flags(), 0u) << "without sky data the sky stays hidden";

    call<sky_reset>(f.ctx);
    EXPECT_EQ(sky.centre_offset(), -2048);
    EXPECT_EQ(sky.cone_angle(), 376);
    EXPECT_EQ(sky.projection(), 320u);

    // zero offsets stay zero
    b.set_row_pitch(0);
    b.set_grid(0);
    call<sky_block_relocate>(f.ctx, 11, block_at);
    EXPECT_EQ(b.row_pitch(), 0u);
    EXPECT_EQ(b.grid(), 0u);
}

TEST(sky, a_hidden_sky_draws_nothing_and_leaves_the_projection) {
    sky_fixture f;
    call<sky_shown_set>(f.ctx, 0);
    gte_write_control(f.ctx, gte_h, 999);
    call<sky_draw>(f.ctx);
    EXPECT_EQ(packet_write_ptr(f.ctx), buffer_at);
    EXPECT_TRUE(f.chain().empty());
    EXPECT_EQ(gte_read_control(f.ctx, gte_h), 999u);
}

// Looking ahead: the window holds rows 0..2 and twelve columns around yaw 0.
TEST(sky, looking_ahead_draws_the_cone_body_first_then_the_overlapping_layers) {
    sky_fixture f;
    game_options(f.ctx).set_depth_cue_offset(0);
    call<sky_draw>(f.ctx);
    EXPECT_EQ(gte_read_control(f.ctx, gte_h), world_projection) << "the world view's projection is back";
    EXPECT_EQ(guest_read32(f.ctx, 0x1f800018), (u32)(s32)centre_offset) << "the dome centre in the view";

    const std::vector<packet> c = f.chain();
    std::vector<packet> body, layers;
    for (const packet& p : c) (p.words == 8 ? body : layers).push_back(p);
    // body packets lie at the head: drawn before the layers
    ASSERT_EQ(body.size(), 24u) << "rows 0-1 and 1-2, columns 26..31 and 0..5";
    for (size_t i = 0; i < body.size(); ++i) ASSERT_EQ(c[i].words, 8u) << i;
    // layer 0 (rows 0-1) and layer 1 (rows 1-3) overlap; layer 2 (rows 2-3) does not
    ASSERT_EQ(layers.size(), 12u + 12u) << "layer 0's column 7 has no texture but lies outside the window";

    std::set<u32> columns;
    for (const packet& p : body) {
        const u32 col = f.column_of(f.word(p, 2)), next = (col + 1) & 31;
        columns.insert(col);
        // corners carried along the row band stay the quad's own: upper pair one row above the lower
        const u32 upper_y = f.word(p, 2) >> 16;
        EXPECT_EQ(f.word(p, 4), (f.screen(0, next) & 0xffff) | upper_y << 16) << col;
        EXPECT_EQ(f.word(p, 6), (f.screen(0, col) & 0xffff) | (u32)(u16)(upper_y + 16) << 16) << col;
        EXPECT_EQ(f.word(p, 8), (f.screen(0, next) & 0xffff) | (u32)(u16)(upper_y + 16) << 16) << col;
    }
    EXPECT_EQ(columns, (std::set<u32>{26, 27, 28, 29, 30, 31, 0, 1, 2, 3, 4, 5}));

    // the first body quad emitted is the last in the chain: row 0, column 26
    const packet& b = body.back();
    const u32 corners[4][2] = {{1, 26}, {1, 27}, {0, 26}, {0, 27}};
    for (u32 i = 0; i < 4; ++i) {
        const u16 colour = vertex_colour(corners[i][0], corners[i][1]);
        // each 5-bit component x 128, scaled by (0 + 4096) / 2 >> 12, then >> 4
        u32 want = 0x38000000;
        for (u32 k = 0; k < 3; ++k) want |= ((((colour >> (5 * k)) & 31) * 128 * 2048 >> 12) >> 4) << (8 * k);
        EXPECT_EQ(f.word(b, 1 + 2 * i), want) << i;
        EXPECT_EQ(f.word(b, 2 + 2 * i), f.screen(corners[i][0], corners[i][1])) << i;
    }

    // the layers: step 16384 / 3 = 5461; layer 0 from 0 up to 21, layer 1 from 21 up to 42
    const packet& l0 = layers.back();  // layer 0, column 26
    EXPECT_EQ(f.word(l0, 1), 0x3c151515u) << "slot 0: opaque";
    EXPECT_EQ(f.word(l0, 2), f.screen(1, 26));
    EXPECT_EQ(f.word(l0, 3), 0x11110000u);
    EXPECT_EQ(f.word(l0, 4), 0x151515u);
    EXPECT_EQ(f.word(l0, 5), f.screen(1, 27));
    EXPECT_EQ(f.word(l0, 6), 0x22220000u);
    EXPECT_EQ(f.word(l0, 7), 0u);
    EXPECT_EQ(f.word(l0, 8), f.screen(0, 26));
    EXPECT_EQ(f.word(l0, 9) & 0xffff, 0x3333u);
    EXPECT_EQ(f.word(l0, 10), 0u);
    EXPECT_EQ(f.word(l0, 11), f.screen(0, 27));
    EXPECT_EQ(f.word(l0, 12) & 0xffff, 0x4444u);
    const packet& l1 = layers.front();  // layer 1, column 5 (slot 1): the last emitted
    EXPECT_EQ(f.word(l1, 1), 0x3e2a2a2au) << "slot 1: semi-transparent";
    EXPECT_EQ(f.word(l1, 2), f.screen(3, 5));
    EXPECT_EQ(f.word(l1, 7), 0x151515u);
    EXPECT_EQ(f.word(l1, 8), f.screen(1, 5));
    EXPECT_EQ(f.word(l1, 9) & 0xffff, 0x3334u);
    EXPECT_EQ(packet_write_ptr(f.ctx), buffer_at + 24 * 36 + 24 * 52);
}

TEST(sky, straight_up_draws_every_column_and_straight_down_nothing) {
    {
        sky_fixture f;
        f.look(0, -4096, 0);
        call<sky_draw>(f.ctx);
        std::set<u32> columns;
        u32 body = 0;
        for (const packet& p : f.chain())
            if (p.words == 8) {
                ++body;
                columns.insert(f.column_of(f.word(p, 2)));
                EXPECT_EQ(f.word(p, 6) >> 16, (u32)(u16)(vertex_y(2) + centre_offset)) << "only rows 2-3";
            }
        EXPECT_EQ(body, 32u);
        EXPECT_EQ(columns.size(), 32u);
    }

    sky_fixture g;
    g.look(0, 4096, 0);
    call<sky_draw>(g.ctx);
    EXPECT_TRUE(g.chain().empty());
    EXPECT_EQ(packet_write_ptr(g.ctx), buffer_at);
    EXPECT_EQ(gte_read_control(g.ctx, gte_h), world_projection);
}

// The viewing direction is measured from the data point at 0x800e83d8 to
// the camera's facing scaled by 32767 >> 13 (just under 4), raised by half
// the dome's centre offset: (2048, 2048, 2896) gives (8191, 8191 + 32, 11583).
TEST(sky, the_viewing_direction_is_the_facing_scaled_by_32767_and_raised_by_half_the_centre_offset) {
    sky_fixture f;
    f.look(2048, 2048, 2896);
    u32 from = 0;
    s32 toward[3] = {0, 0, 0};
    stub_at<angles_toward_point>([&](guest_context& ctx) {
        from = ctx.a0();
        for (u32 i = 0; i < 3; ++i) toward[i] = long_vector(ctx, ctx.a1()).v(i);
        EXPECT_EQ(ctx.a3(), 1u) << "pitch included";
        short_vector(ctx, ctx.a2()).set_x(0), short_vector(ctx, ctx.a2()).set_y(0);
    });
    call<sky_draw>(f.ctx);
    EXPECT_EQ(from, 0x800e83d8u);
    EXPECT_EQ(toward[0], 8191);
    EXPECT_EQ(toward[1], 8223);
    EXPECT_EQ(toward[2], 11583);
}

TEST(sky, a_pitch_past_the_zenith_folds_and_turns_the_yaw_half_a_turn) {
    struct case_ {
        s16 pitch, yaw;
        std::set<u32> want;
    };
    const case_ cases[] = {
        // folded to pitch 48, yaw 2148: columns 11..22
        {2000, 100, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
        // not folded: yaw 100, columns -5..6 wrap to 27..31 and 0..6
        {48, 100, {27, 28, 29, 30, 31, 0, 1, 2, 3, 4, 5, 6}},
    };
    for (const case_& c : cases) {
        sky_fixture f;
        EXPECT_EQ(f.columns_drawn_at(c.pitch, c.yaw), c.want) << c.pitch;
    }
}

// The fold's lower bound is inclusive: pitch 1025 looks as pitch 1023 with the
// yaw half a turn on. With a cone of 323 and the dome's top row lowered to
// pitch 700, the cone around pitch 1023 reaches that row (1023 - 323 = 700)
// while the row stays below 1024 - 323, so only part of the columns is drawn
// and they show the yaw.
TEST(sky, the_zenith_fold_starts_at_pitch_1025) {
    const auto columns_at = [](s16 pitch, s16 yaw) {
        sky_fixture f;
        guest_write16(f.ctx, sky_block(f.ctx, block_at).row_pitch() + 2 * (rows - 1), 700);
        area_sky(f.ctx).set_cone_angle(323);
        return f.columns_drawn_at(pitch, yaw);
    };
    const std::set<u32> folded = columns_at(1025, 100);
    EXPECT_FALSE(folded.empty());
    EXPECT_LT(folded.size(), sky_columns);
    EXPECT_EQ(folded, columns_at(1023, 2148));
    EXPECT_NE(folded, columns_at(1023, 100));
}

TEST(sky, layer_grey_levels_follow_the_depth_cue_and_restart_with_the_first_overlapping_layer) {
    struct case_ {
        s16 cue;
        u16 layer_count;
        s16 looking_y;               // facing up a little to leave out the lowest layer
        std::vector<u32> want_upper; // upper grey of each drawn layer, in order
        u16 bands_0_1 = 0;           // layers all made rows 0-1 (so all overlap the view)
    };
    const case_ cases[] = {
        {-3072, 1, 0, {16}},
        {5120, 1, 0, {144}},
        {0, 2, 0, {32, 64}},
        {0, 3, -4096, {21, 42}},  // layers 1 and 2 overlap rows 2-3 only: layer 1 starts at 0
        // step 16384 / 5 = 3276 (truncated): the fifth layer reaches 5 x 3276 >> 8 = 63, not 64
        {0, 5, 0, {12, 25, 38, 51, 63}, 5},
    };
    for (const case_& c : cases) {
        sky_fixture f;
        game_options(f.ctx).set_depth_cue_offset(c.cue);
        area_sky(f.ctx).set_layer_count(c.layer_count);
        for (u32 i = 0; i < c.bands_0_1; ++i) {
            const sky_layer l = table_entry<sky_layer>(f.ctx, layers_at, i);
            l.set_first_row(0);
            l.set_second_row(1);
        }
        if (c.looking_y != 0) f.look(0, c.looking_y, 0);
        call<sky_draw>(f.ctx);
        std::vector<u32> uppers;
        std::vector<packet> chain = f.chain();
        for (auto p = chain.rbegin(); p != chain.rend(); ++p)
            if (p->words == 12) {
                const u32 grey = f.word(*p, 4);
                if (uppers.empty() || uppers.back() != grey) uppers.push_back(grey);
            }
        std::vector<u32> want;
        for (u32 g : c.want_upper) want.push_back(g | g << 8 | g << 16);
        EXPECT_EQ(uppers, want) << c.cue << " " << c.layer_count;
    }
}

TEST(sky, body_colours_spill_above_full_brightness_and_a_sky_without_layers_draws_its_body) {
    sky_fixture f;
    game_options(f.ctx).set_depth_cue_offset(5120);
    area_sky(f.ctx).set_layer_count(0);
    f.look(0, -4096, 0);
    call<sky_draw>(f.ctx);
    const std::vector<packet> c = f.chain();
    ASSERT_EQ(c.size(), 32u) << "no layers, the body still drawn";
    // column 0 of row 3: colour (0, 7, 31): blue 31 x 128 x 4608 >> 12 >> 4 = 279 spills into bit 24
    for (const packet& p : c) {
        if (f.column_of(f.word(p, 2)) != 0) continue;
        EXPECT_EQ(f.word(p, 1), 0x38000000u | 0u | (7u * 128 * 4608 >> 12 >> 4) << 8 | 279u << 16);
    }
}

TEST(sky, corners_the_coprocessor_cannot_project_and_a_full_buffer_drop_quads) {
    {
        sky_fixture f;
        sky_block(f.ctx, block_at).vertex(1, 0).set_z(-320);  // behind the eye
        call<sky_draw>(f.ctx);
        u32 body = 0, layers = 0;
        for (const packet& p : f.chain()) (p.words == 8 ? body : layers)++;
        EXPECT_EQ(body, 24u - 4u) << "the four quads around row 1, column 0";
        EXPECT_EQ(layers, 24u - 4u) << "columns 31 and 0 of both layers over row 1";
    }

    // room for exactly three body quads and nothing more: next + size must stay below the end
    sky_fixture g;
    area_sky(g.ctx).set_layer_count(0);
    packet_limit.set(g.ctx, buffer_at + 3 * 36 + 1);
    call<sky_draw>(g.ctx);
    EXPECT_EQ(g.chain().size(), 3u);
    EXPECT_EQ(packet_write_ptr(g.ctx), buffer_at + 3 * 36);
}
