// The twelve primitive renderers: packets, links, facing, the ordering-table
// window, colours lit, unlit and depth-cued; and the renderer table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
constexpr u32 ot = 0x80100000;        // 16 entries
constexpr u32 records = 0x80101000;
constexpr u32 packets = 0x80110000;
constexpr u32 normals = 0x80102000;
constexpr u32 depth_shift = 3;

// The GPU packet words of each type after the tag, as the console's polygon
// commands lay them out: c = colour k, p = position k, t = texture word k,
// u = the halfword uv of vertex k.
const char* const packet_words[13] = {
    "",
    "c0 p0 p1 p2",
    "c0 p0 p1 p2 p3",
    "c0 p0 t0 p1 t1 p2 u2",
    "c0 p0 t0 p1 t1 p2 u2 p3 u3",
    "c0 p0 c1 p1 c2 p2",
    "c0 p0 c1 p1 c2 p2 c3 p3",
    "c0 p0 t0 c1 p1 t1 c2 p2 u2",
    "c0 p0 t0 c1 p1 t1 c2 p2 u2 c3 p3 u3",
    "c0 p0 c1 p1 c2 p2",
    "c0 p0 c1 p1 c2 p2 c3 p3",
    "c0 p0 t0 c1 p1 t1 c2 p2 u2",
    "c0 p0 t0 c1 p1 t1 c2 p2 u2 c3 p3 u3",
};
constexpr u8 gpu_codes[13] = {0, 0x20, 0x28, 0x24, 0x2c, 0x30, 0x38, 0x34, 0x3c, 0x30, 0x38, 0x34, 0x3c};
bool per_vertex_colours(u32 t) { return t >= 9; }
u32 corners(u32 t) { return t & 1 ? 3 : 4; }

struct renderer_bench : game_machine {
    prim_render_context p = render_context(ctx);
    renderer_bench() {
        gte_view(ctx, 0, 0, 1000);
        // Far colour 200, 100, 50; light slot 0 shines along +z with colour 1.0.
        gte_write_control(ctx, gte_rfc, 200 << 4);
        gte_write_control(ctx, gte_rfc + 1, 100 << 4);
        gte_write_control(ctx, gte_rfc + 2, 50 << 4);
        gte_write_control(ctx, gte_l11l12 + 1, 4096);  // L13 = 1.0: slot 0 shines along z
        gte_write_control(ctx, gte_lr1lr2, 4096);      // LR1
        gte_write_control(ctx, gte_lr1lr2 + 1, 4096u << 16);  // LG1
        gte_write_control(ctx, gte_lr1lr2 + 3, 4096);  // LB1
        for (u32 i = 0; i < 16; ++i) guest_write32(ctx, ot + 4 * i, i == 0 ? 0xffffff : (ot + 4 * (i - 1)) & 0xffffff);
        p.set_ot_base(ot);
        p.set_ot_low(ot + 8);
        p.set_ot_high(ot + 64);
        p.set_depth_shift(depth_shift);
        p.set_normal_table(normals);
        for (u32 i = 0; i < 3; ++i) p.set_gain(i, 4096);
        short_vector(ctx, normals).set_z(4096);  // normal 0 faces the light
        // A front-facing polygon at depth 100 (entry 12).
        put_vertex(ctx, 0, 0, 0, 100);
        put_vertex(ctx, 1, 10, 0, 100);
        put_vertex(ctx, 2, 0, 10, 100);
        put_vertex(ctx, 3, 10, 10, 100);
    }
    // Record n of type t on vertices 0..3 with colours 10 + k (code in colour 0).
    prim_record record(u32 t, u32 n = 0) {
        prim_record r(ctx, records + prim_layouts[t].record_bytes * n);
        r.set_vertices(0, 1, 2, 3);
        for (u32 k = 0; k < prim_layouts[t].colours; ++k)
            r.set_colour(t, k, rgb(10 + k, 20 + k, 30 + k) | (k == 0 ? (u32)gpu_codes[t] << 24 : 0x77000000));
        if (prim_layouts[t].textured) r.set_texture(t, 0x11112222, 0x33334444, 0x5555, 0x6666);
        for (u32 k = 0; k < prim_layouts[t].normals; ++k) r.set_normal(t, k, 0);
        return r;
    }
    u32 draw(u32 t, u32 count, u32 flags) { return call_address(ctx, block_routines[t], count, records, packets, flags); }
    u32 entry(u32 i) const { return guest_read32(ctx, ot + 4 * i); }
};

// Expected word `what` of a packet for record colours as given.
u32 expected_word(const std::string& what, const u32* colour, const u32* xy) {
    const u32 k = (u32)(what[1] - '0');
    switch (what[0]) {
    case 'c': return colour[k];
    case 'p': return xy[k];
    case 't': return k == 0 ? 0x11112222 : 0x33334444;
    default: return k == 2 ? 0x5555 : 0x6666;
    }
}
}  // namespace

// Every type, unlit with gains of 1.0 and no depth cue: the record colours,
// positions and texture words in the type's packet layout, two packets
// chained newest first into one entry, and the semi-transparency bit on the
// first colour word only.
TEST(prim_renderers, each_type_writes_its_packet_and_links_it_newest_first) {
    for (u32 t = 1; t <= 12; ++t) {
        for (u32 flags : {0x20u, 0x30u}) {
            renderer_bench b;
            b.record(t, 0);
            b.record(t, 1);
            const u32 old = b.entry(12);
            const u32 end = b.draw(t, 2, flags);
            std::vector<std::string> words;
            for (size_t at = 0; at < std::string(packet_words[t]).size(); at += 3)
                words.push_back(std::string(packet_words[t]).substr(at, 2));
            const u32 bytes = 4 * (1 + (u32)words.size());
            SCOPED_TRACE("type " + std::to_string(t) + " flags " + std::to_string(flags));
            ASSERT_EQ(end, packets + 2 * bytes);
            const u32 second = packets + bytes;
            EXPECT_EQ(b.entry(12), second & 0xffffff);
            EXPECT_EQ(peek32(second), (packets & 0xffffff) | (u32)(words.size()) << 24);
            EXPECT_EQ(peek32(packets), old | (u32)(words.size()) << 24);
            u32 colour[4], xy[4];
            for (u32 k = 0; k < 4; ++k) {
                const u32 c = per_vertex_colours(t) ? k : 0;
                colour[k] = rgb(10 + c, 20 + c, 30 + c) | (c == 0 ? (u32)gpu_codes[t] << 24 : 0x77000000);
                xy[k] = vertex_entry(b.ctx, k).xy();
            }
            if (flags & 0x10) colour[0] |= 0x02000000;
            if (!per_vertex_colours(t))
                for (u32 k = 1; k < 4; ++k) colour[k] = colour[0];
            for (u32 i = 0; i < words.size(); ++i) {
                const u32 word = peek32(second + 4 + 4 * i);
                const u32 want = expected_word(words[i], colour, xy);
                EXPECT_EQ(words[i][0] == 'u' ? word & 0xffff : word, want) << words[i];
            }
        }
    }
}

TEST(prim_renderers, facing_tests) {
    struct facing_case {
        const char* what;
        u32 type;
        s16 xy[4][2];
        u32 flags;
        bool drawn;
    };
    const facing_case cases[] = {
        {"triangle, NCLIP 0", 1, {{0, 0}, {10, 10}, {20, 20}, {0, 0}}, 0x20, true},
        {"triangle, negative", 1, {{0, 0}, {0, 10}, {10, 0}, {0, 0}}, 0x20, false},
        {"triangle, negative, both sides", 1, {{0, 0}, {0, 10}, {10, 0}, {0, 0}}, 0x28, true},
        // Quads: first NCLIP on vertices 1, 2, 0, the second on 1, 2, 3.
        {"quad, first positive", 2, {{0, 0}, {10, 0}, {0, 10}, {20, 20}}, 0x20, true},
        {"quad, both negative", 2, {{0, 0}, {0, 10}, {10, 0}, {-10, -10}}, 0x20, true},
        {"quad, first negative, second 0", 2, {{0, 0}, {0, 10}, {10, 0}, {20, -10}}, 0x20, false},
        {"quad, first negative, second positive", 2, {{0, 0}, {0, 10}, {10, 0}, {20, 20}}, 0x20, false},
        {"quad, first 0", 12, {{5, 5}, {0, 0}, {10, 10}, {100, -7}}, 0x20, true},
    };
    for (const facing_case& c : cases) {
        renderer_bench b;
        for (u32 k = 0; k < 4; ++k) put_vertex(b.ctx, k, c.xy[k][0], c.xy[k][1], 100);
        b.record(c.type);
        const u32 old = b.entry(12);
        const u32 end = b.draw(c.type, 1, c.flags);
        EXPECT_EQ(end != packets, c.drawn) << c.what;
        if (!c.drawn) {
            EXPECT_EQ(b.entry(12), old) << c.what;
        }
    }
}

// The average depth picks the entry: the window's low end is inside, its
// high end outside; a dropped record writes nothing.
TEST(prim_renderers, ordering_table_window) {
    struct window_case {
        u32 type;
        u16 depth;  // of every vertex
        u32 low, high;  // entry indices
        s32 entry;  // -1: dropped
    };
    const window_case cases[] = {
        {1, 100, 12, 13, 12},   // AVSZ3 of 100s is 99: entry 12 = the low end
        {1, 100, 2, 12, -1},    // entry 12 = the high end
        {2, 16, 2, 16, 2},      // AVSZ4: 16 -> entry 2
        {2, 15, 2, 16, -1},     // entry 1 is below the window
        {9, 8 * 15 + 1, 0, 16, 15},
    };
    for (const window_case& c : cases) {
        renderer_bench b;
        b.p.set_ot_low(ot + 4 * c.low);
        b.p.set_ot_high(ot + 4 * c.high);
        for (u32 k = 0; k < 4; ++k) vertex_entry(b.ctx, k).set_depth(c.depth);
        b.record(c.type);
        std::vector<u32> before;
        for (u32 i = 0; i < 16; ++i) before.push_back(b.entry(i));
        const u32 end = b.draw(c.type, 1, 0x20);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(b.entry(i) == before[i], (s32)i != c.entry) << "type " << c.type << " depth " << c.depth << " entry " << i;
        EXPECT_EQ(end == packets, c.entry < 0);
    }
}

// Depth cue: types with a colour per vertex cue each vertex by its own
// factor; the others take the last vertex's factor for every colour. Lit
// (normal along the light: the record colour) and unlit alike.
TEST(prim_renderers, depth_cue_takes_each_vertex_or_the_last) {
    const u32 far = rgb(200, 100, 50);
    for (u32 t = 1; t <= 12; ++t) {
        for (u32 flags : {0u, 0x20u}) {
            for (u32 cued : {0u, 2u, 3u}) {
                if (cued >= corners(t)) continue;
                renderer_bench b;
                vertex_entry(b.ctx, cued).set_depth_cue(4096);
                b.record(t);
                ASSERT_NE(b.draw(t, 1, flags), packets);
                std::string words(packet_words[t]);
                const bool last = cued == corners(t) - 1;
                for (size_t at = 0, i = 0; at < words.size(); at += 3, ++i) {
                    if (words[at] != 'c') continue;
                    const u32 k = (u32)(words[at + 1] - '0');
                    const u32 own = per_vertex_colours(t) ? rgb(10 + k, 20 + k, 30 + k) : rgb(10, 20, 30);
                    const bool to_far = per_vertex_colours(t) ? k == cued : last;
                    EXPECT_EQ(peek32(packets + 4 + 4 * (u32)i) & 0xffffff, to_far ? far : own)
                        << "type " << t << " flags " << flags << " cued vertex " << cued << " colour " << k;
                }
            }
        }
    }
}

// Lit colours come from each vertex's normal: a normal across the light
// leaves only the background colour (0 here).
TEST(prim_renderers, lit_colours_follow_each_normal) {
    for (u32 t : {5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) {
        renderer_bench b;
        short_vector(b.ctx, normals + 8).set_x(4096);  // normal 1: across the light
        prim_record r = b.record(t);
        const u32 dark = corners(t) - 1;
        r.set_normal(t, dark, 1);
        ASSERT_NE(b.draw(t, 1, 0), packets);
        std::string words(packet_words[t]);
        for (size_t at = 0, i = 0; at < words.size(); at += 3, ++i) {
            if (words[at] != 'c') continue;
            const u32 k = (u32)(words[at + 1] - '0');
            const u32 c = per_vertex_colours(t) ? k : 0;
            EXPECT_EQ(peek32(packets + 4 + 4 * (u32)i) & 0xffffff, k == dark ? 0 : rgb(10 + c, 20 + c, 30 + c))
                << "type " << t << " colour " << k;
        }
    }
}

// Records naming a vertex past the table's 100 entries are skipped; a block
// of no records draws nothing.
TEST(prim_renderers, vertices_past_the_table_and_empty_blocks_draw_nothing) {
    renderer_bench b;
    b.record(4).set_vertices(0, 1, 2, 100);
    b.record(4, 1);
    EXPECT_EQ(b.draw(4, 2, 0x20), packets + 40);
    EXPECT_EQ(b.entry(12), packets & 0xffffff);
    b.record(1);
    EXPECT_EQ(b.draw(1, 0, 0x20), packets);
}

TEST(prim_renderers, table_register_by_id_stores_by_the_record_id) {
    game_machine m;
    prim_renderer_record slot(m.ctx, 0x80120000);
    slot.set_id(7);
    EXPECT_EQ(call<table_register_by_id>(m.ctx, 0x80121000, slot.at), 0x80121000u + 28);
    EXPECT_EQ(peek32(0x80121000 + 28), slot.at);
}
