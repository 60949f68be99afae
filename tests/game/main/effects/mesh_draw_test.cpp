// The mesh-instance renderer: packets, colours, depths, culling, slots,
// budgets, the pre-draw hook, frame-buffer textures, darkening, billboards,
// the view-item draw and the fog pulse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/kernel/render_start.h"
#include "game/main/hooks/game_hooks.h"
#include "game/records/draw_list.h"
#include "game/library/maths.h"
#include "tests/game/main/effects/mesh_fixture.h"
#include "tests/game/main/vector_stand_ins.h"
#include "tests/support/ordering_table.h"

namespace {

namespace bits = mesh_instance_bits;

// Runs the mesh-instance renderer on guest memory and reads back the GPU packets it links into an
// ordering table. The usual path is to make an instance, write its vertices and primitives, attach
// it to the view and then draw; attaching comes first because it completes the primitives. Packets
// are looked up by slot, which is depth >> 4 in most tests, so a mesh 1000 ahead lands in slot 62.
// Several tests also check the packet write pointer, since a dropped primitive must use no packet
// memory. The last tests follow the view item, an instance's life over five frames, and the fog
// pulse.
constexpr u64 colour_only = 1ull << 32;  // compare the low 24 bits of this word only

// Gives the colour expected for table index i as red i, green 2i and blue 3i, cut to a byte each:
// index 5 is 0x0f0a05. It has to agree with the table the bench keeps at colours_at.
u32 rgb_of(u32 i) { return (i & 0xff) | (2 * i & 0xff) << 8 | (3 * i & 0xff) << 16; }

// Compares only as many words as the caller lists, so the packet's length needs its own check. A
// word marked with colour_only is compared without its top byte.
void expect_words(const mesh_bench::packet& p, const std::vector<u64>& expected) {
    for (size_t k = 0; k < expected.size(); ++k) {
        const u32 mask = (expected[k] & colour_only) ? 0xffffff : 0xffffffff;
        EXPECT_EQ(p.words[k] & mask, (u32)expected[k] & mask) << "word " << k;
    }
}

// Four corners 1000 in front of the camera: screen (10, 20), (30, 40), (50, 60), (70, 80).
void corners(const mesh_instance& m) {
    // With the origin 1000 ahead and a projection distance of 1000, one unit is one pixel, so a
    // corner's x and y are also its screen position.
    for (u32 k = 0; k < 4; ++k) mesh_bench::vertex(m, k, (s16)(10 + 20 * k), (s16)(20 + 20 * k), 0);
}

TEST(mesh_instance_draw, writes_each_family_of_packet) {
    struct row {
        const char* what;
        u8 type;
        u8 page;
        u32 words_after_tag;
        std::vector<u64> words;
    };
    const u32 c5 = rgb_of(5), c1 = rgb_of(1), c2 = rgb_of(2), c3 = rgb_of(3), c4 = rgb_of(4);
    // Untextured packets begin with a draw-mode word, 0xe1000200 plus the page byte, so page 0x40
    // gives 0xe1000240. Textured packets have no such word: the page byte sits in the upper half
    // of their second texture word, as 0x25 does in 0x00250403, and the first carries the colour
    // table word 7. The top byte of the first colour is the GPU command, such as 0x28 for a flat
    // quad. Lines and polylines end in the terminator 0x55555555.
    const row rows[] = {
        {"flat quad", 4, 0x40, 6, {0xe1000240, c5 | 0x28u << 24, xy(10, 20), xy(30, 40), xy(50, 60), xy(70, 80)}},
        {"shaded triangle", 11, 0, 7,
         {0xe1000200, c5 | 0x30u << 24, xy(10, 20), colour_only | c2, xy(30, 40), colour_only | c3, xy(50, 60)}},
        {"polyline of 3", 19, 0, 6, {0xe1000200, c5 | 0x48u << 24, xy(10, 20), xy(30, 40), xy(50, 60), 0x55555555}},
        {"line", 18, 0, 4, {0xe1000200, c5 | 0x40u << 24, xy(10, 20), xy(30, 40), 0x55555555}},
        {"shaded polyline of 4", 28, 0x20, 10,
         {0xe1000220, c5 | 0x5cu << 24, xy(10, 20), colour_only | c2, xy(30, 40), colour_only | c3, xy(50, 60),
          colour_only | c4, xy(70, 80), 0x55555555}},
        {"textured triangle", 35, 0x25, 7,
         {c5 | 0x24u << 24, xy(10, 20), 0x00070201, xy(30, 40), 0x00250403, xy(50, 60), 0x0605}},
        {"shaded textured quad", 44, 0x45, 12,
         {c5 | 0x3cu << 24, xy(10, 20), 0x00070201, colour_only | c2, xy(30, 40), 0x00450403, colour_only | c3,
          xy(50, 60), 0x0605, colour_only | c4, xy(70, 80), 0x0807}},
    };
    (void)c1;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mesh_bench b;
        const mesh_instance m = b.make(4, 1);
        corners(m);
        const mesh_primitive p = mesh_bench::primitive(m, 0, r.type, 0, {0, 1, 2, 3}, {5, 2, 3, 4});
        p.set_page_byte(r.page);
        p.set_colour_lookup(7);  // frame 7 is empty: the number stays as the colour table word
        // Coordinates 1 to 8 run in order over the corners: corner 0 has 1 and 2, which read as
        // 0x0201 in the packet.
        for (u32 k = 0; k < 8; ++k) p.set_uv(k, (u8)(k + 1));
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        b.draw(m);
        const auto got = b.packets(62);  // depth 1000 >> 4
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].words_after_tag, r.words_after_tag);
        expect_words(got[0], r.words);
        // The pointer must move by the size the primitive reports, so that the next packet starts
        // right behind this one.
        EXPECT_EQ(packet_write_ptr(b.ctx), got[0].at + p.packet_size());
    }
}

TEST(mesh_instance_draw, colours_come_from_the_table_by_index_and_frame) {
    struct row {
        s16 index;
        s16 frame;
        bool vertex_colours;
        s16 fog;
        u32 colour;
    };
    // A positive index adds the instance's colour offset: 3 + 10 = 13. A negative one gives its
    // absolute value without the offset, so -3 is entry 3, and 0 stays 0. With vertex colours the
    // corner's vertex supplies the index instead: 6 + 10 = 16.
    const row rows[] = {
        {3, 10, false, 0, rgb_of(13)}, {-3, 10, false, 0, rgb_of(3)}, {0, 10, false, 0, rgb_of(0)},
        {3, 10, true, 0, rgb_of(16)},  // the vertex's fourth value 6, plus the frame
        {3, 0, false, 4096, 0x143264},  // all the way to the far colour (1600, 800, 320) / 16
    };
    for (const row& r : rows) {
        mesh_bench b;
        b.view().set_far_colour(0, 1600);
        b.view().set_far_colour(1, 800);
        b.view().set_far_colour(2, 320);
        // Comes after the far colour is set, so that the fogged row draws with the new values.
        call<view_gte_setup>(b.ctx, b.view());
        const mesh_instance m = b.make(4, 1, r.vertex_colours ? bits::vertex_colours : 0);
        corners(m);
        mesh_bench::vertex(m, 0, 10, 20, 0, 6);
        mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2}, {r.index});
        m.set_colour_offset(r.frame);
        m.set_fade(r.fog);
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        b.draw(m);
        const auto got = b.packets(62);
        ASSERT_EQ(got.size(), 1u);
        // The mask drops the command byte that shares this word with the colour.
        EXPECT_EQ(got[0].words[1] & 0xffffff, r.colour) << r.index << " " << r.frame;
    }
}

TEST(mesh_instance_draw, a_primitive_lies_at_its_depth) {
    struct row {
        const char* what;
        u8 type, flags;
        std::vector<s16> depth;
        u32 shift;
        s16 bias;
        s32 slot;  // -1: dropped
    };
    // For depths 100, 200, 300 and 4000 the mean is 4600 / 4 = 1150, and 1150 >> 4 = 71; the
    // nearest gives slot 6 and the farthest 250. A depth of 20 falls in slot 1 and is dropped, and
    // 5001 exceeds the far distance of 5000. A bias does not drop the primitive: 62 - 100 is held
    // at slot 2 and 62 + 300 at 255.
    const row rows[] = {
        {"farthest of four", 4, 0x4, {100, 200, 300, 4000}, 4, 0, 250},
        {"nearest of four", 4, 0x2, {100, 200, 300, 4000}, 4, 0, 6},
        {"nearest wins", 4, 0x6, {100, 200, 300, 4000}, 4, 0, 6},
        {"mean of four", 4, 0, {100, 200, 300, 4000}, 4, 0, 71},
        {"mean of three", 3, 0, {10, 11, 11}, 0, 0, 10},
        {"mean of two", 18, 0, {100, 301}, 0, 0, 200},
        {"too near", 3, 0, {20, 20, 20}, 4, 0, -1},
        {"beyond the far distance", 3, 0, {5001, 5001, 5001}, 0, 0, -1},
        {"bias below the table", 3, 0, {1000, 1000, 1000}, 4, -100, 2},
        {"bias past the table", 3, 0, {1000, 1000, 1000}, 4, 300, 255},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mesh_bench b(256, r.shift);
        const mesh_instance m = b.make(4, 1);
        // The instance's origin moves to depth 0, so the vertices' z values are the depths
        // themselves.
        gte_matrix(b.ctx, m.instance_matrix()).set_t(2, 0);
        for (u32 k = 0; k < r.depth.size(); ++k) mesh_bench::vertex(m, k, (s16)k, (s16)(2 * k), r.depth[k]);
        mesh_bench::primitive(m, 0, r.type, r.flags, {0, 1, 2, 3});
        m.set_depth_bias(r.bias);
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        b.draw(m);
        if (r.slot < 0) {
            EXPECT_TRUE(b.used_slots().empty());
            EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at);
        } else {
            EXPECT_EQ(b.used_slots(), std::vector<u32>{(u32)r.slot});
        }
    }
}

TEST(mesh_instance_draw, back_faces_are_culled_when_asked) {
    struct row {
        const char* what;
        u8 type;
        u32 flags;
        std::vector<std::pair<s16, s16>> at;
        bool drawn;
    };
    // The sign of the screen-space cross product decides. The front row gives 10 x 10 - 0 x 0 =
    // 100 and is kept; with two corners swapped it is -100 and dropped. The edge-on row gives 5 x
    // 10 - 5 x 10 = 0, and zero area counts as a back face.
    const row rows[] = {
        {"front", 3, bits::back_face_culling, {{0, 0}, {10, 0}, {0, 10}}, true},
        {"back", 3, bits::back_face_culling, {{0, 0}, {0, 10}, {10, 0}}, false},
        {"edge on", 3, bits::back_face_culling, {{0, 0}, {5, 5}, {10, 10}}, false},
        {"back without culling", 3, 0, {{0, 0}, {0, 10}, {10, 0}}, true},
        {"a polyline is never culled", 19, bits::back_face_culling, {{0, 0}, {0, 10}, {10, 0}}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mesh_bench b;
        const mesh_instance m = b.make(3, 1, r.flags);
        for (u32 k = 0; k < 3; ++k) mesh_bench::vertex(m, k, r.at[k].first, r.at[k].second, 0);
        mesh_bench::primitive(m, 0, r.type, 0, {0, 1, 2});
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        b.draw(m);
        EXPECT_EQ(b.used_slots().size(), r.drawn ? 1u : 0u);
    }
}

TEST(mesh_instance_draw, whole_instances_take_one_slot_as_one_chain) {
    struct row {
        const char* what;
        u32 flags;
        s32 z;
        s16 plus_68;
        s32 slot;  // -1: not drawn
    };
    // With origin_slot the origin's depth decides: 1000 >> 4 = 62, plus bias 5 is 67, and 4900 >>
    // 4 = 306 is held at 255. Depth 20 gives 1 and is raised to 2, where a separately placed
    // primitive would be dropped. With fixed_slot the bias field is itself the slot number, and
    // slot 1 needs low_slot_allowed. With both flags the origin is used: 62 + 1 = 63.
    const row rows[] = {
        {"origin beyond the far distance", bits::origin_slot, 6000, 0, -1},
        {"origin very near", bits::origin_slot, 20, 0, 2},
        {"origin with a bias", bits::origin_slot, 1000, 5, 67},
        {"origin past the table", bits::origin_slot, 4900, 0, 255},
        {"fixed slot 1", bits::fixed_slot, 1000, 1, -1},
        {"fixed slot 1 allowed", bits::fixed_slot | bits::low_slot_allowed, 1000, 1, 1},
        {"fixed slot 40", bits::fixed_slot, 1000, 40, 40},
        {"origin wins over the fixed slot", bits::fixed_slot | bits::origin_slot, 1000, 1, 63},
        {"fixed slot past the table", bits::fixed_slot, 1000, 300, 255},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mesh_bench b;
        const mesh_instance m = b.make(4, 2, r.flags);
        gte_matrix(b.ctx, m.instance_matrix()).set_t(2, r.z);
        corners(m);
        mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2});
        mesh_bench::primitive(m, 1, 4, 0, {0, 1, 2, 3});
        m.set_depth_bias(r.plus_68);
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        // A packet the entry already holds is drawn after the chain.
        const u32 earlier = 0x80174000;
        // Finding this packet last shows that the chain went in ahead of it and kept the old link.
        if (r.slot >= 0) prim_tag_link(b.ctx, mesh_bench::ot_at + 4 * (u32)r.slot, earlier, 0);
        b.draw(m);
        if (r.slot < 0) {
            EXPECT_TRUE(b.used_slots().empty());
            EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at);
            continue;
        }
        const auto got = b.packets((u32)r.slot);
        ASSERT_EQ(got.size(), 3u);
        // Inside one chain the packets keep primitive order, unlike primitives linked one by one,
        // where a later one comes out first.
        EXPECT_EQ(got[0].at, mesh_bench::packets_at);  // primitive order
        EXPECT_EQ(got[0].words_after_tag, 5u);
        // The flat triangle takes 5 words and a tag, 24 bytes; the quad behind it takes 28.
        EXPECT_EQ(got[1].at, mesh_bench::packets_at + 24);
        EXPECT_EQ(got[1].words_after_tag, 6u);
        EXPECT_EQ(got[2].at, earlier);
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 24 + 28);
    }
}

TEST(mesh_instance_draw, the_packet_budget_is_tested_once_per_instance) {
    struct row {
        u32 left;
        u32 flags;
        bool drawn;
    };
    // The renderer asks for 52 bytes for each of the 10 primitives, the size of a shaded textured
    // quad (12 words and a tag), and the space must exceed that: 520 is refused and 521 accepted.
    // Darkening doubles the demand to 1040.
    for (const row& r : {row{520, 0, false}, row{521, 0, true}, row{1040, bits::darkening, false},
                         row{1041, bits::darkening, true}}) {
        mesh_bench b;
        const mesh_instance m = b.make(3, 10, r.flags);
        corners(m);
        mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2});
        // Nine primitives are skipped and get no packet but still count towards the budget,
        // although the one drawn triangle needs just 24 bytes.
        for (u32 k = 1; k < 10; ++k) mesh_bench::primitive(m, k, 3, mesh_primitive_flag::skip, {0, 1, 2});
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        packet_limit.set(b.ctx, mesh_bench::packets_at + r.left);
        b.draw(m);
        EXPECT_EQ(b.used_slots().size(), r.drawn ? 1u : 0u) << r.left;
    }
}

TEST(mesh_instance_draw, the_pre_draw_hook_can_veto_a_frame) {
    struct row {
        const char* what;
        u32 id;
        bool class_record;
        u32 answer;
        bool called, drawn;
    };
    // An id that leads to no function acts as a veto: with an index past the class table or an
    // empty entry nothing is called and nothing is drawn.
    const row rows[] = {
        {"yes", 1, true, 1, true, true},
        {"no", 1, true, 0, true, false},
        {"id beyond the class table", 3, true, 1, false, false},
        {"no class record", 2, false, 1, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mesh_bench b;
        const u32 hook = 0x80174100, record = 0x80174200, function = 0x80070200;
        auto& ask = stub_at(function, r.answer);
        // The hook is a record whose first word is the id. The id picks a class record, and that
        // record's function is called with the hook's address.
        poke32(hook, r.id);
        draw_class(b.ctx, record).set_function(function);
        for (u32 i = 0; i < 3; ++i) draw_class_table.set(b.ctx, i, r.class_record ? record : 0);
        const mesh_instance m = b.make(3, 1);
        corners(m);
        mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2});
        m.set_pre_draw(hook);
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        b.draw(m);
        EXPECT_EQ(ask.calls.size(), r.called ? 1u : 0u);
        if (r.called) {
            EXPECT_EQ(ask.calls[0].a[0], hook);
        }
        EXPECT_EQ(b.used_slots().size(), r.drawn ? 1u : 0u);
    }
}

TEST(mesh_instance_draw, frame_buffer_textures_read_the_picture_under_the_primitive) {
    mesh_bench b;
    // With offset 0 a screen position is also the frame-buffer position, so the expected texture
    // coordinates follow directly from x and y.
    b.view().set_offset(0, 0, 0);
    const mesh_instance m = b.make(8, 2);
    // The texture column starts at 64, the multiple of 64 at or below 70, so u is x - 64: 6, 26
    // and 136. For x 400 that would be 336, more than a byte holds, so u is held at 255 and the
    // vertex moves to 64 + 255 = 319. Moving both keeps texel and pixel in step.
    const s16 x[4] = {70, 90, 200, 400};
    for (u32 k = 0; k < 4; ++k) mesh_bench::vertex(m, k, x[k], 10, 0);
    // The triangle tries the other limits: y -5 and 300 lie outside 0 to 255, and x 256 is one
    // past what column 0 can reach.
    mesh_bench::vertex(m, 4, 10, -5, 0);
    mesh_bench::vertex(m, 5, 20, 300, 0);
    mesh_bench::vertex(m, 6, 256, 40, 0);
    mesh_bench::primitive(m, 0, 68, 0, {0, 1, 2, 3});
    mesh_bench::primitive(m, 1, 67, 0, {4, 5, 6}).set_page_byte(0x20);
    call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
    b.draw(m);
    const auto quad = b.packets(62);
    ASSERT_EQ(quad.size(), 2u);
    // Drawn last, linked first: the triangle heads the entry.
    const auto& q = quad[1];
    EXPECT_EQ(q.words[2], 6u | 10u << 8);          // u 70 - 64, v 10, CLUT 0
    EXPECT_EQ(q.words[4], 26u | 10u << 8 | 0x101u << 16);  // texture page: column 1 of the 15-bit frame buffer
    EXPECT_EQ(q.words[6], 136u | 10u << 8);
    EXPECT_EQ(q.words[7], xy(319, 10));           // moved onto the column's last texel
    EXPECT_EQ(q.words[8], 255u | 10u << 8);
    const auto& t = quad[0];
    EXPECT_EQ(t.words[1], xy(10, 0));             // y -5: v 0 and the vertex moved to y 0
    EXPECT_EQ(t.words[2] & 0xffff, 10u);
    EXPECT_EQ(t.words[3], xy(20, 255));           // y 300: v 255 and y 255
    // 0x120 joins the 15-bit page at column 0, which is 0x100, with the primitive's own page byte
    // 0x20.
    EXPECT_EQ(t.words[4], (255u << 8 | 20u) | 0x120u << 16);
    EXPECT_EQ(t.words[5], xy(255, 40));           // one past column 0's last texel
    EXPECT_EQ(t.words[6], 255u | 40u << 8);
}

TEST(mesh_instance_draw, darkening_draws_a_grey_copy_first) {
    struct row {
        const char* what;
        u32 flags;
        s16 fog;
        u32 grey;
    };
    // Fog weakens the copy in proportion: 2048 of 4096 leaves half of 200, which is 100. The
    // darkening_unfogged flag keeps the full 200.
    const row rows[] = {
        {"per primitive", bits::darkening, 0, 200},
        {"fogged", bits::darkening, 2048, 100},
        {"fog ignored", bits::darkening | bits::darkening_unfogged, 2048, 200},
        {"whole instance", bits::darkening | bits::fixed_slot, 0, 200},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mesh_bench b;
        const mesh_instance m = b.make(4, 2, r.flags);
        corners(m);
        mesh_bench::primitive(m, 0, 44, 0, {0, 1, 2, 3});
        mesh_bench::primitive(m, 1, 18, 0, {0, 1});  // lines get no copy
        m.set_darkening_level(200);
        m.set_fade(r.fog);
        // With fixed_slot this field is the slot, so 62 puts the chain where depth 1000 puts the
        // other rows.
        m.set_depth_bias(r.flags & bits::fixed_slot ? 62 : 0);
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        b.draw(m);
        const auto got = b.packets(62);
        ASSERT_EQ(got.size(), 3u);
        const bool whole = r.flags & bits::fixed_slot;
        // Separately linked primitives come out newest first: the line, then the dark copy, then
        // its quad. One chain gives copy, quad, line. Either way the copy is drawn just before its
        // quad.
        const auto& dark = got[whole ? 0 : 1];
        const u32 g = r.grey * 0x010101;
        EXPECT_EQ(dark.words_after_tag, 9u);
        // Page 0x40 selects the GPU's subtractive blending and 0x3a is a semi-transparent shaded
        // quad, so the grey level is taken off the picture beneath.
        expect_words(dark, {0xe1000240, g | 0x3au << 24, xy(10, 20), g, xy(30, 40), g, xy(50, 60), g, xy(70, 80)});
        EXPECT_EQ(got[whole ? 1 : 2].words_after_tag, 12u);
        EXPECT_EQ(got[whole ? 2 : 0].words_after_tag, 4u);
        // Copy, quad and line have 9, 12 and 4 words plus a tag, which makes 40, 52 and 20 bytes.
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 40 + 52 + 20);
    }
}

TEST(mesh_instance_draw, only_the_vertex_table_is_projected) {
    mesh_bench b;
    const mesh_instance m = b.make(150, 3);
    // x equals the vertex number, so the first corner in a packet tells which vertex was used.
    for (u32 k = 0; k < 150; ++k) mesh_bench::vertex(m, k, (s16)k, 1, 0);
    mesh_bench::primitive(m, 0, 3, 0, {5, 6, 7});
    mesh_bench::primitive(m, 1, 3, 0, {5, 6, 120});  // past the 100 projected
    // A block from vertex 110: its indices count from there.
    const mesh_primitive block = mesh_bench::primitive(m, 2, 3, mesh_primitive_flag::block_header, {0, 1, 2});
    call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
    block.set_vertex_base(110);
    // The end is one past the last vertex: indices 0 to 2 stand for vertices 110 to 112.
    block.set_vertex_end(113);
    b.draw(m);
    const auto got = b.packets(62);
    // The primitive that names vertex 120 is missing, as it has no block base to bring that vertex
    // into reach. The block's packet was linked last and so comes first.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].words[2], xy(5, 1));
    EXPECT_EQ(got[0].words[2], xy(110, 1));
    // 100 screen words, then the depths: vertex 0's depth follows vertex 99's position.
    EXPECT_EQ(peek32(0x1f8000e0 + 4 * 100), 1000u);
}

TEST(mesh_instance_draw, screen_space_vertices_are_drawn_as_they_are) {
    for (const u32 extra : {0u, bits::block_projection}) {
        mesh_bench b;
        const mesh_instance m = b.make(3, 1, bits::screen_vertices | extra);
        for (u32 k = 0; k < 3; ++k) mesh_bench::vertex(m, k, (s16)(5 + 2 * k), (s16)(6 + 2 * k), 0);
        mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2});
        // These vertices have no projected depth, so this field names the slot directly.
        m.set_depth_bias(30);
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        // A marker in the first word of the projection area, which projecting vertex 0 would
        // overwrite.
        poke32(0x1f8000e0, 0x12345678);
        b.draw(m);
        const auto got = b.packets(30);
        ASSERT_EQ(got.size(), 1u);
        expect_words(got[0], {0xe1000200, colour_only, xy(5, 6), xy(7, 8), xy(9, 10)});
        EXPECT_EQ(peek32(0x1f8000e0), 0x12345678u);  // nothing projected
    }
}

TEST(mesh_instance_draw, nothing_to_draw_leaves_the_buffer_alone) {
    mesh_bench b;
    const mesh_instance none = b.make(3, 0);
    call<mesh_instance_attach>(b.ctx, none, b.view(), 0);
    b.draw(none);
    const mesh_instance skipped = b.make(3, 1);
    corners(skipped);
    mesh_bench::primitive(skipped, 0, 3, mesh_primitive_flag::skip, {0, 1, 2});
    call<mesh_instance_attach>(b.ctx, skipped, b.view(), 0);
    b.draw(skipped);
    EXPECT_TRUE(b.used_slots().empty());
    EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at);
}

// The object rotation as the scratchpad matrix holds it (the camera is the identity).
std::vector<s32> placed_rotation(guest_context& ctx) {
    const gte_matrix g = composed_view_matrix(ctx);
    std::vector<s32> out;
    for (u32 i = 0; i < 9; ++i) out.push_back(g.m(i));
    return out;
}
// A difference of 3 in 4096 is allowed, because normalizing and multiplying fixed-point values
// rounds them.
void expect_near(const std::vector<s32>& got, const std::vector<s32>& want) {
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 3) << "element " << i;
}

TEST(mesh_instance_draw, billboards_turn_about_their_axis_toward_the_camera) {
    struct row {
        const char* what;
        u8 mode;
        std::vector<s16> camera_forward;
        std::vector<s32> rotation;  // row by row
    };
    // 2896 is 4096 divided by the square root of 2, so the camera looks down at 45 degrees. Mode 0
    // keeps the x axis and turns the other two towards that direction. If the camera looks along
    // the x axis itself there is no perpendicular to build from, and the second and third rows
    // come out 0. Modes 3 and 7 stay at the identity, so the changed camera matrix reaches the
    // result through the billboard step alone.
    const row rows[] = {
        {"mode 0 looking down", 0, {0, -2896, 2896}, {4096, 0, 0, 0, 2896, -2896, 0, 2896, 2896}},
        {"mode 3 ignores the camera", 3, {0, -2896, 2896}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}},
        {"mode 7 as a full transform", 7, {0, -2896, 2896}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}},
        {"mode 1 looking down", 1, {0, -2896, 2896}, {-4096, 0, 0, 0, 4096, 0, 0, 0, 4096}},
        {"mode 2 looking down", 2, {0, -2896, 2896}, {0, -4096, 0, -4096, 0, 0, 0, 0, 4096}},
        {"mode 0 along its own axis", 0, {4096, 0, 0}, {4096, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mesh_bench b;
        stub_at<vector_normalize>(normalize_long_stand_in);  // its tables are game data
        const gte_matrix camera(b.ctx, mesh_bench::camera_at);
        // The camera's forward direction is column 2 of its rotation; the other two columns keep
        // the bench's values.
        for (u32 i = 0; i < 3; ++i) camera.set_rc(i, 2, r.camera_forward[i]);
        const mesh_instance m = b.make(3, 1);
        corners(m);
        mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2});
        m.set_draw_mode(r.mode);
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        b.draw(m);
        expect_near(placed_rotation(b.ctx), r.rotation);
        // The turn replaces the rotation but not the translation, so the origin stays 1000 ahead.
        EXPECT_EQ(composed_view_matrix(b.ctx).t(2), 1000);
    }
}

TEST(mesh_instance_draw, the_local_matrix_applies_after_the_instance_matrix) {
    mesh_bench b;
    // Local: a quarter turn about z, moved 100 along x. Instance: twice as wide, 1000 ahead.
    const gte_matrix local(b.ctx, 0x80174400);
    const s16 turn[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    for (u32 i = 0; i < 9; ++i) local.set_m(i, turn[i]);
    local.set_t(0, 100);
    local.set_t(1, 0);
    local.set_t(2, 0);
    // The second argument is the address of the local matrix; the lifetime test below passes 0 for
    // an instance without one.
    const mesh_instance m(b.ctx, call<mesh_instance_create>(b.ctx, b.descriptor(3, 1), local.at));
    const gte_matrix inst(b.ctx, m.instance_matrix());
    inst.set_m(0, 8192);
    inst.set_t(2, 1000);
    m.set_colour_table(mesh_bench::colours_at);
    corners(m);
    mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2});
    call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
    b.draw(m);
    // The instance widens x first, and the quarter turn then carries x to y, which puts 8192 in
    // the second row. In the opposite order -8192 would stand in the first row and the translation
    // of 100 would be doubled to 200.
    expect_near(placed_rotation(b.ctx), {0, -4096, 0, 8192, 0, 0, 0, 0, 4096});
    EXPECT_EQ(composed_view_matrix(b.ctx).t(0), 100);
    EXPECT_EQ(composed_view_matrix(b.ctx).t(2), 1000);
}

TEST(mesh_instance_draw, screen_facing_instances_scale_with_distance) {
    {
        // An origin at depth 0 has no size: not drawn, the scale left alone.
        mesh_bench b;
        const mesh_instance m = b.make(3, 1, bits::screen_facing | bits::perspective_size);
        gte_matrix(b.ctx, m.instance_matrix()).set_t(2, 0);
        corners(m);
        mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2});
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        // The size is written into a matrix outside the instance, so a known value is put there
        // after attaching to show that the draw left it alone.
        identity_matrix_a(b.ctx).set_m(0, 4096);
        b.draw(m);
        EXPECT_TRUE(b.used_slots().empty());
        EXPECT_EQ(identity_matrix_a(b.ctx).m(0), 4096);
    }
    for (const s32 z : {1000, 2000}) {
        mesh_bench b;
        const mesh_instance m = b.make(3, 1, bits::screen_facing | bits::perspective_size);
        gte_matrix(b.ctx, m.instance_matrix()).set_t(2, z);
        corners(m);
        mesh_bench::primitive(m, 0, 3, 0, {0, 1, 2});
        call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
        b.draw(m);
        // At depth 1000 this is 5120 and at 2000 it is 2560: twice the distance, half the size.
        // The depth is the divisor, which is why an origin at depth 0 has to be turned away.
        EXPECT_EQ(identity_matrix_a(b.ctx).m(0), 5000 * 1024 / z);  // far distance x 1024 / depth
        EXPECT_EQ(composed_view_matrix(b.ctx).m(0), 5000 * 1024 / z);
        // The mesh is placed at the projection distance even when its origin is 2000 away, so the
        // size on screen comes from the scale alone.
        EXPECT_EQ(composed_view_matrix(b.ctx).t(2), 1000);  // the projection distance
    }
}

TEST(mesh_view_item_draw, hands_over_only_drawable_instances) {
    struct row {
        u32 flags, argument;
        bool drawn;
    };
    for (const row& r : {row{0, 0, true}, row{bits::hidden, 0, false}, row{bits::start_delay, 0, false},
                         row{0, mesh_view_item::argument_hidden, false}}) {
        mesh_bench b;
        const mesh_instance m = b.attached(3, 1);
        const mesh_view_item item(b.ctx, m.view_item());
        // Added to the flags the attached instance already has, so that the row's bit is the one
        // difference from a drawable instance.
        m.set_flags(m.flags() | r.flags);
        item.set_argument(r.argument);
        // A recording stub stands in for the renderer, so the instance needs no vertices or
        // primitives filled in.
        auto& draw = stub_at<mesh_instance_draw>();
        call<mesh_view_item_draw>(b.ctx, item, b.view());
        ASSERT_EQ(draw.calls.size(), r.drawn ? 1u : 0u);
        if (r.drawn) {
            EXPECT_EQ(draw.calls[0].a[0], m.at);
            EXPECT_EQ(draw.calls[0].a[1], mesh_bench::view_at);
            EXPECT_EQ(draw.calls[0].a[2], item.at);
        }
    }
}

TEST(mesh_instances, live_from_attach_to_release_and_the_native_hook_falls_back) {
    mesh_bench b;
    install_game_hooks();  // native drawing is off: the hook runs the game's routine
    // The last descriptor value is the duration of 2 frames; the 2 handed to attach below is the
    // start delay.
    const mesh_instance m(b.ctx, call<mesh_instance_create>(b.ctx, b.descriptor(4, 1, 0, 2), 0u));
    gte_matrix(b.ctx, m.instance_matrix()).set_t(2, 1000);
    m.set_colour_table(mesh_bench::colours_at);
    corners(m);
    mesh_bench::primitive(m, 0, 4, 0, {0, 1, 2, 3}, {5});
    call<mesh_instance_attach>(b.ctx, m, b.view(), 2);
    std::vector<size_t> packets_per_frame;
    for (int frame = 0; frame < 5; ++frame) {
        // The table is emptied by hand before each frame, or the previous frame's packet would be
        // counted again.
        for (u32 i = 0; i < 256; ++i) poke32(mesh_bench::ot_at + 4 * i, prim_tag_end);
        // The lists run before the view is drawn, so an instance whose time ends in this frame is
        // already gone when packets are made.
        call<draw_lists_run>(b.ctx);
        call<view_draw>(b.ctx, b.view());
        packets_per_frame.push_back(b.packets(62).size());
    }
    // Frame 1 waits out the delay; frames 2 and 3 show it; frame 4 counts to 0 and ends it.
    EXPECT_EQ(packets_per_frame, (std::vector<size_t>{0, 1, 1, 0, 0}));
    // The test makes no release call, so an empty list shows that the instance took itself off
    // when its time ran out.
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 0u);
}

TEST(mesh_instance_fog_pulse, swings_between_0_and_its_peak) {
    struct row {
        s16 fog;
        s32 step;
        s16 after;
        s32 step_after;
    };
    // 2800 + 32 = 2832 passes the peak, so the value is held at 2816 and the step turns to -32.
    // Likewise 10 - 32 = -22 is held at 0 and the step turns to 32. Between the limits the step is
    // kept, as 100 + 5 = 105 shows.
    for (const row& r : {row{2800, 32, 2816, -32}, row{2816, -32, 2784, -32}, row{10, -32, 0, 32}, row{100, 5, 105, 5}}) {
        mesh_bench b;
        const mesh_instance m = b.make(1, 1);
        m.set_fade(r.fog);
        m.set_fog_step(r.step);
        call<mesh_instance_fog_pulse>(b.ctx, m);
        EXPECT_EQ(m.fade(), r.after);
        EXPECT_EQ(m.fog_step(), r.step_after);
    }
}

}  // namespace
