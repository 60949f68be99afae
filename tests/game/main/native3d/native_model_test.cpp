// The native model recorder over a hand-built "ST03" model: parts, bones,
// vertex commands, primitive blocks, the standard renderer table, declines
// with their reasons and the roll-back.
#include <gtest/gtest.h>

#include "game/records/model_file.h"
#include "game/records/model_skeleton.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/native3d/native_fixture.h"
#include "tests/support/hw_machine.h"

namespace {

using namespace native_fixture;

constexpr u32 skel = 0x80120000, parts = 0x80120100, bones = 0x80120200, data = 0x80120400;
constexpr u32 descriptors = 0x80120500, frames = 0x80120600, type_record = 0x80121000;
constexpr u32 renderer_table = 0x80121100, renderer_slots = 0x80121200, vertex_data = 0x80122000;
constexpr u32 blocks = 0x80123000;

// The standard primitive renderers of this build by block type.
constexpr u32 standard_renderers[13] = {0x800b9ad4, 0x800aa914, 0x800aad30, 0x800a9528, 0x800a9974,
                                        0x800aab04, 0x800aaf58, 0x800a9730, 0x800a9bbc, 0,
                                        0,          0x800a8eec, 0x800a91c0};

// Entries of a primitive block (after its 8-byte header).
struct block_writer {
    u32 at;
    void header(s16 type) {
        const prim_block b(guest_cpu, at);
        b.set_type((u16)type);
        b.set_count(1);
        b.set_flags(0);
        b.set_length(0);
    }
    void vertices(u32 command, u32 count_and_start) {
        header(0);
        guest_write32(guest_cpu, at + 8, command);
        guest_write32(guest_cpu, at + 12, count_and_start);
        at += 16;
    }
    // One flat triangle (type 1) on three slots.
    void triangle(u8 a, u8 b, u8 c, u32 colour, s16 type = 1) {
        header(type);
        guest_write32(guest_cpu, at + 8, (u32)a | (u32)b << 8 | (u32)c << 16);
        guest_write32(guest_cpu, at + 12, colour);
        guest_write32(guest_cpu, at + 16, 0);
        at += 20;
    }
};

skeleton_record skeleton() { return skeleton_record(guest_cpu, skel); }
model_part_state part_state(u32 z) { return table_entry<model_part_state>(guest_cpu, parts, z); }
model_mesh frame_of(u32 z) { return model_mesh(guest_cpu, frames + 0x100 * z); }
model_item type() { return model_item(guest_cpu, type_record); }
prim_renderer_record renderer_slot(u32 t) { return prim_renderer_record(guest_cpu, renderer_slots + 16 * t); }

// A model of `count` parts, part z on bone z (bone z at x = 500 z, depth 1000);
// every part has one frame whose blocks start at blocks + 0x400 z.
void model_make(u16 count) {
    guest_context& ctx = guest_cpu;
    render_view_make();
    clear(skel, skeleton_record::record_size);
    const skeleton_record s = skeleton();
    s.set_part_count(count);
    s.set_bone_count(2);
    s.set_parts(parts);
    s.set_bones(bones);
    s.set_model_header(data);
    for (u32 b = 0; b < 2; ++b)
        gte_matrix_make(table_entry<bone_record>(ctx, bones, b).world().at, identity_matrix, 500 * (s32)b, 0, 1000);
    const model_header header(ctx, data);
    header.set_tag(model_header::tag_st03);
    header.set_flags(0);
    header.set_parts(descriptors);
    for (u32 z = 0; z < 2; ++z) {
        clear(part_state(z).at, model_part_state::record_size);
        const model_part d = table_entry<model_part>(ctx, descriptors, z);
        clear(d.at, model_part::record_size);
        d.set_mesh_count(1);
        d.set_bone((u8)z);
        d.set_meshes(frame_of(z).at);
        const model_mesh f = frame_of(z);
        clear(f.at, model_mesh::record_size);
        f.set_vertices(vertex_data);
        f.set_prim_blocks(blocks + 0x400 * z);
    }
    // The type record: unlit (factors from the scratchpad), the standard renderers.
    clear(type_record, model_item::record_size);
    type().head().set_flags(0x20);
    type().set_renderers(renderer_table);
    for (u32 t = 0; t < 13; ++t) {
        guest_write32(ctx, renderer_table + 4 * t, renderer_slot(t).at);
        renderer_slot(t).set_renderer(standard_renderers[t]);
    }
    // Unlit factors 1.0: colours as given.
    for (u32 i = 0; i < 3; ++i) model_unlit_factors.set(ctx, i, 0x1000);
    // Vertices: (0,0,0), (100,0,0), (0,100,0), (100,100,0).
    const s16 xy[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    for (u32 i = 0; i < 4; ++i) {
        guest_write16(ctx, vertex_data + 8 * i, (u16)xy[i][0]);
        guest_write16(ctx, vertex_data + 8 * i + 2, (u16)xy[i][1]);
        guest_write16(ctx, vertex_data + 8 * i + 4, 0);
    }
}

void frame_blocks(u32 z, u16 count) { frame_of(z).set_prim_block_count(count); }

void args(guest_context& ctx) {
    ctx.a0() = skel;
    ctx.a1() = type_record;
    ctx.a2() = view;
}

TEST(native_model, the_standard_renderers_are_this_builds) {
    const u32 declared[13] = {model_vertex_stage::address,
                              prim_render_f3::address,
                              prim_render_f4::address,
                              prim_render_ft3::address,
                              prim_render_ft4::address,
                              prim_render_g3::address,
                              prim_render_g4::address,
                              prim_render_gt3::address,
                              prim_render_gt4::address,
                              0,
                              0,
                              prim_render_gt3c::address,
                              prim_render_gt4c::address};
    for (int t = 0; t < 13; ++t) EXPECT_EQ(declared[t], standard_renderers[t]) << "type " << t;
}

TEST(native_model, a_part_becomes_a_batch_part_on_its_bone_with_the_root_as_parent) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(1);
    block_writer w{blocks};
    w.vertices(0, 3u << 16 | 0);
    w.triangle(0, 1, 2, 0x123456);
    frame_blocks(0, 2);
    gte_matrix_make(0x80124000, identity_matrix, 7, 8, 9);
    skeleton().set_draw_matrix(0x80124000);
    args(m.ctx);
    ASSERT_TRUE(model_draw_native(m.ctx)) << model_decline_reason();
    native_batch& b = level_batch();
    ASSERT_EQ(b.parts.size(), 1u);
    EXPECT_EQ(b.parts[0].key, 1ull << 63 | (u64)skel << 8);
    EXPECT_FLOAT_EQ(b.parts[0].xform.t[2], 1000);
    EXPECT_TRUE(b.parts[0].has_parent);
    EXPECT_FLOAT_EQ(b.parts[0].parent.t[0], 7);
    ASSERT_EQ(b.triangles.size(), 1u);
    EXPECT_FLOAT_EQ(b.triangles[0].v[1].x, 100);  // part space
    EXPECT_EQ(b.triangles[0].v[0].part, 0);
    EXPECT_EQ(b.triangles[0].v[0].colour, 0x123456u);
    EXPECT_EQ(type().head().flags() & 4, 4u);
}

TEST(native_model, a_primitive_over_two_bones_follows_each_vertex_bone_and_empty_slots_are_skipped) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(2);
    block_writer w0{blocks};
    w0.vertices(0, 3u << 16 | 0);                 // part 0 loads slots 0..2
    frame_blocks(0, 1);
    block_writer w1{blocks + 0x400};
    w1.vertices(0, 1u << 16 | 2);                 // part 1 takes slot 2 over
    w1.triangle(0, 1, 2, 0x808080);
    w1.triangle(0, 1, 9, 0x808080);               // slot 9 never loaded: skipped
    frame_blocks(1, 3);
    args(m.ctx);
    ASSERT_TRUE(model_draw_native(m.ctx)) << model_decline_reason();
    native_batch& b = level_batch();
    ASSERT_EQ(b.triangles.size(), 1u);
    EXPECT_EQ(b.triangles[0].v[0].part, 0);
    EXPECT_EQ(b.triangles[0].v[2].part, 1);
    EXPECT_FLOAT_EQ(b.parts[1].xform.t[0], 500);
}

// A flat textured quad (type 4, 24 bytes) laid out as the game's records are:
// +8 uv0 and CLUT, +12 uv1 and page, +16 uv2, +18 the bound texture slot index,
// +20 uv3, +22 the face normal. Both renderers take the same four corners; the
// slot index at +18 is no texel corner.
TEST(native_model, a_flat_textured_quad_takes_its_uv3_from_where_the_game_renderer_does) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(1);
    block_writer w{blocks};
    w.vertices(0, 4u << 16 | 0);
    w.header(4);
    prim_block(m.ctx, w.at).set_flags(8);  // double-sided: facing plays no part
    const u32 rec = w.at + 8;
    guest_write32(m.ctx, rec + 0, 0x03020100);    // slots 0, 1, 2, 3
    guest_write32(m.ctx, rec + 4, 0x2c808080);
    guest_write32(m.ctx, rec + 8, 0x7c001020);    // corner 0: u 0x20, v 0x10
    guest_write32(m.ctx, rec + 12, 0x00081060);   // corner 1: u 0x60, v 0x10
    guest_write16(m.ctx, rec + 16, 0x5020);       // corner 2: u 0x20, v 0x50
    guest_write16(m.ctx, rec + 18, 0x8005);       // slot 5, bound
    guest_write16(m.ctx, rec + 20, 0x5060);       // corner 3: u 0x60, v 0x50
    guest_write16(m.ctx, rec + 22, 0);
    frame_blocks(0, 2);
    args(m.ctx);
    ASSERT_TRUE(model_draw_native(m.ctx)) << model_decline_reason();
    const native_batch& b = level_batch();
    ASSERT_EQ(b.triangles.size(), 2u);  // (p0, p1, p2) and (p1, p3, p2)
    const float want[4][2] = {{0x20, 0x10}, {0x60, 0x10}, {0x20, 0x50}, {0x60, 0x50}};
    const int corner_of[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_FLOAT_EQ(b.triangles[i].v[j].u, want[corner_of[i][j]][0]) << i << "," << j;
            EXPECT_FLOAT_EQ(b.triangles[i].v[j].v, want[corner_of[i][j]][1]) << i << "," << j;
        }

    // The game's renderer of type 4 over the same record: its packet's four
    // texture coordinates (+12, +20, +28 low halves, +36) are the same corners.
    constexpr u32 table = 0x80125000, packet = 0x80126000;
    prim_render_context p = render_context(m.ctx);
    p.set_ot_base(table);
    p.set_ot_low(table);
    p.set_ot_high(table + 0x1000);
    p.set_depth_shift(2);
    for (u32 i = 0; i < 3; ++i) p.set_gain(i, 4096);
    for (u32 k = 0; k < 4; ++k) {
        const screen_vertex v(m.ctx, screen_vertex_table + screen_vertex::record_size * k);
        v.set_xy(((k & 1) * 10) | ((k >> 1) * 10) << 16);
        v.set_depth(100);
        v.set_depth_cue(0);
    }
    ASSERT_EQ(call_address(m.ctx, prim_render_ft4::address, 1u, rec, packet, 0x28u), packet + 40);
    const u32 packet_uv[4] = {guest_read32(m.ctx, packet + 12) & 0xffff, guest_read32(m.ctx, packet + 20) & 0xffff,
                              guest_read32(m.ctx, packet + 28) & 0xffff, guest_read32(m.ctx, packet + 36) & 0xffff};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ((float)(packet_uv[k] & 0xff), want[k][0]) << k;
        EXPECT_EQ((float)(packet_uv[k] >> 8), want[k][1]) << k;
    }
}

TEST(native_model, declines_with_their_reasons_leave_the_batch_as_it_was) {
    struct case_ {
        const char* name;
        void (*change)();
        int reason;
    };
    const case_ cases[] = {
        {"65 parts", [] { skeleton().set_part_count(65); }, 5},
        {"not ST03", [] { model_header(guest_cpu, data).set_tag(0x33305454); }, 4},
        {"bones past the RAM", [] { skeleton().set_bones(0x80200010); }, 4},
        {"never native", [] { type().set_sub_table_order(1); }, 3},
        {"other renderer for type 1", [] { renderer_slot(1).set_renderer(0x800a0000); }, 1001},
        {"type 13", [] { prim_block(guest_cpu, blocks + 16).set_type(13); }, 1013},
        {"vertex source not in RAM", [] { frame_of(0).set_vertices(0x00123456); }, 1030},
        {"unsupported part", [] {
             skeleton().set_flags(0x80);
             part_state(0).set_draw_flags(1);
             part_state(0).set_draw_word(5);
         }, 978},
    };
    for (const case_& c : cases) {
        hw_machine m;
        ASSERT_TRUE(m.ready);
        model_make(1);
        block_writer w{blocks};
        w.vertices(0, 3u << 16 | 0);
        w.triangle(0, 1, 2, 0x808080);
        frame_blocks(0, 2);
        // Something else already recorded for the view.
        native_batch* b = native_view_batch(m.ctx, view);
        ASSERT_NE(b, nullptr);
        native_part_begin(*b, 5, native_identity_xform, 0, 0);
        b->triangles.push_back(native_triangle{});
        native_part_end(*b);
        c.change();
        args(m.ctx);
        EXPECT_FALSE(model_draw_native(m.ctx)) << c.name;
        EXPECT_EQ(model_decline_reason(), c.reason) << c.name;
        EXPECT_EQ(b->parts.size(), 1u) << c.name;
        EXPECT_EQ(b->triangles.size(), 1u) << c.name;
        EXPECT_EQ(type().head().flags() & 4, 0u) << c.name;
    }
}

TEST(native_model, arguments_outside_ram_and_switched_off_models_fall_back) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(1);
    args(m.ctx);
    m.ctx.a0() = 0x80300000;  // top byte 0x80 but past the 2 MB
    EXPECT_FALSE(model_draw_native(m.ctx));
    EXPECT_EQ(model_decline_reason(), 2);
    args(m.ctx);
    native3d_options.parts = 31 & ~4;
    EXPECT_FALSE(model_draw_native(m.ctx));
    EXPECT_EQ(model_decline_reason(), 1);
}

TEST(native_model, vertex_loads_stop_at_the_last_slot) {
    hw_machine m;
    ASSERT_TRUE(m.ready);
    model_make(1);
    block_writer w{blocks};
    w.vertices(0, 4u << 16 | 0xfffe);   // a start slot far past the 256 slots: nothing loaded
    w.vertices(0, 4u << 16 | 254);      // slots 254 and 255 only
    w.triangle(254, 255, 0, 0x808080);  // slot 0 never loaded
    w.triangle(0, 254, 255, 0x808080);
    frame_blocks(0, 4);
    args(m.ctx);
    ASSERT_TRUE(model_draw_native(m.ctx)) << model_decline_reason();
    EXPECT_TRUE(level_batch().triangles.empty());
    // Slot 255 did load: a triangle on 254, 255 and a loaded slot is drawn.
    model_make(1);
    block_writer w2{blocks};
    w2.vertices(0, 3u << 16 | 253);
    w2.triangle(253, 254, 255, 0x808080);
    frame_blocks(0, 2);
    render_view(m.ctx, view).set_ot_entry(ot + 0x1000);
    ASSERT_TRUE(model_draw_native(m.ctx));
    native_batch& b = level_batch();
    ASSERT_EQ(b.triangles.size(), 1u);
    EXPECT_FLOAT_EQ(b.triangles[0].v[2].y, 100);
}

TEST(native_model, vertex_colour_lighting_and_depth_cue) {
    model_lighting l{};
    // Light 0 along z, colour matrix: light 0 white at 1.0; background 0.25.
    l.light[2] = 1;
    l.colour[0] = l.colour[3] = l.colour[6] = 1;
    l.background[0] = l.background[1] = l.background[2] = 0.25f;
    l.far[0] = 255;
    l.unlit[0] = l.unlit[1] = l.unlit[2] = 0.5f;
    l.projection = 256;
    struct case_ {
        const char* name;
        float n[3];
        bool unlit;
        float z, dqa, dqb;
        u32 want;
    };
    const case_ cases[] = {
        {"facing the light", {0, 0, 1}, false, 1000, 0, 0, 0x505050},     // 0x40 x 1.25
        {"away from it", {0, 0, -1}, false, 1000, 0, 0, 0x101010},        // background only
        {"unlit", {0, 0, 1}, true, 1000, 0, 0, 0x202020},
        {"full depth cue", {0, 0, 1}, false, 1000, 0, 16777216, 0x0000ff},
        {"behind the eye: no cue", {0, 0, 1}, false, -5, 0, 16777216, 0x505050},
    };
    for (const case_& c : cases) {
        l.dqa = c.dqa;
        l.dqb = c.dqb;
        EXPECT_EQ(model_vertex_colour(l, 0x404040, c.n, c.unlit, c.z), c.want) << c.name;
    }
}

}  // namespace
