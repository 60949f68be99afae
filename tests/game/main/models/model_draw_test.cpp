// The part walk of model_draw: matrices, visibility and screen tests, the
// renderer flags, packet room, morphs and the records it skips; with the
// block routines and the screen test replaced by recording stand-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/records/model_header.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"
#include "game/records/skeleton.h"
#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
constexpr u32 node_at = 0x80120000, header_at = 0x80130000, meshes_at = 0x80130100, blocks_at = 0x80131000;
constexpr u32 item_at = 0x80140000, table_at = 0x80141000, slots_at = 0x80141100, class_at = 0x80142000;
constexpr u32 view_at = 0x80150000, buffers_at = 0x80160000, vertices_at = 0x80161000;
constexpr u32 routines = 0x80060000;  // stand-in of block type t at routines + 16 t
constexpr u32 screen_test = 0x80061000;
constexpr u32 cursor = 0x80170000;
constexpr u32 packet_sizes[13] = {0, 20, 24, 32, 40, 28, 36, 40, 52, 28, 36, 40, 52};

struct draw_bench : game_machine {
    call_recorder rec;
    u32 screen_answer = 1;
    skeleton_record node{ctx, node_at};
    model_item item{ctx, item_at};
    render_view view{ctx, view_at};
    prim_render_context p = render_context(ctx);

    // A node of `parts` parts, part z on bone z with mesh z (meshes 0x100 apart,
    // blocks 0x400 apart), the renderer table filled, the view unrotated.
    explicit draw_bench(u32 parts = 1) {
        gte_view(ctx, 160, 120, 1000);
        model_header h(ctx, header_at);
        h.set_tag(model_header::tag_st03);
        h.set_part_count((u16)parts);
        h.set_parts(header_at + 16);
        node.set_part_count((u16)parts);
        node.set_bone_count((u16)parts);
        node.set_parts(node_at + skeleton_record::record_size);
        node.set_bones(node.parts() + model_part_state::record_size * parts);
        node.set_model_header(h.at);
        for (u32 z = 0; z < parts; ++z) {
            part(z).set_mesh_count(1);
            part(z).set_bone((u8)z);
            part(z).set_meshes(meshes_at + 0x100 * z);
            node.part(z).set_buffer(buffers_at + 0x100 * z);
            mesh(z).set_prim_blocks(blocks_at + 0x400 * z);
            mesh(z).set_vertices(vertices_at + 0x100 * z);
            mesh(z).set_normals(vertices_at + 0x80 + 0x100 * z);
            const gte_matrix w = bone(z);
            for (u32 i = 0; i < 9; ++i) w.set_m(i, identity[i]);
        }
        for (u32 i = 0; i < 9; ++i) view.rotation().set_m(i, identity[i]);
        item.set_renderers(table_at);
        for (u32 t = 0; t < 13; ++t) {
            prim_renderer_record slot(ctx, slots_at + 16 * t);
            slot.set_id(t);
            slot.set_renderer(routines + 16 * t);
            slot.set_packet_bytes((s16)packet_sizes[t]);
            call<table_register_by_id>(ctx, table_at, slot.at);
            rec.watch(routines + 16 * t);  // answers 0 ...
            rec.calls.clear();
        }
        // ... and keeps the write pointer where it was handed over.
        for (u32 t = 0; t < 13; ++t) rec.watch(routines + 16 * t, 0, [](guest_context& c) { c.v0() = c.a2(); });
        draw_class cls(ctx, class_at);
        cls.set_id(0);
        cls.set_function(screen_test);
        draw_class_table.set(ctx, 0, cls.at);
        rec.watch(screen_test, 0, [this](guest_context& c) { c.v0() = screen_answer; });
        p.set_packet_cursor(cursor);
        p.set_packet_end(cursor + 0x10000);
    }
    model_part part(u32 z) { return table_entry<model_part>(ctx, header_at + 16, z); }
    model_mesh mesh(u32 z, u32 m = 0) { return model_mesh(ctx, meshes_at + 0x100 * z + model_mesh::record_size * m); }
    gte_matrix bone(u32 z) { return table_entry<bone_record>(ctx, node.bones(), z).world(); }
    // Appends block n of mesh z's run (blocks 0x40 apart).
    prim_block block(u32 z, u32 n, u32 type, u32 count, u32 flags = 0) {
        prim_block b(ctx, blocks_at + 0x400 * z + 0x40 * n);
        b.set_type((u16)type);
        b.set_count((u16)count);
        b.set_flags((u16)flags);
        b.set_length(0x40);
        mesh(z).set_prim_block_count((u16)(n + 1));
        return b;
    }
    // A screen bounds record for mesh z (class 0 unless told).
    model_face bounds(u32 z, u16 flags, u32 cls = 0) {
        model_face f(ctx, meshes_at + 0x100 * z + 0xc0);
        f.set_face_class(cls);
        f.set_flags(flags);
        mesh(z).set_bounds(f.at);
        return f;
    }
    void draw(u32 visibility) { call<model_draw>(ctx, node.at, item.at, view.at, visibility); }
    std::vector<recorded_call> blocks_run() const {
        std::vector<recorded_call> out;
        for (const auto& c : rec.calls)
            if (c.address != screen_test) out.push_back(c);
        return out;
    }
    u32 routine(u32 t) const { return routines + 16 * t; }
};
}  // namespace

// Two parts: a visible one whose blocks all run with the item's and the part's
// flags, and a hidden one whose mesh keeps drawing blocks marked for it.
TEST(model_draw, runs_every_block_with_the_part_flags_and_skips_a_hidden_part) {
    draw_bench b(2);
    b.item.head().set_flags(0x20 | 0x100);
    b.node.part(0).set_draw_flags(0x40);
    const prim_block b0 = b.block(0, 0, 0, 2), b1 = b.block(0, 1, 1, 3, 0x8);
    b.node.part(1).set_draw_flags(model_part_draw_bits::hidden);
    b.mesh(1).set_mesh_flags(model_mesh::flag_hidden_blocks);
    b.bounds(1, model_face::flag_screen_test);  // a hidden part gets no screen test
    b.block(1, 0, 1, 1);
    const prim_block b3 = b.block(1, 1, 2, 1, 0x1);
    b.part(1).set_entries_a(3);
    b.part(1).set_entries_b(4);
    b.node.part(1).set_morph_factor(9);
    b.draw(1);
    const std::vector<recorded_call> want = {
        {b.routine(0), 2, b0.data(), cursor, 0x160},
        {b.routine(1), 3, b1.data(), cursor, 0x168},
        {b.routine(2), 1, b3.data(), cursor, 0x127},  // the item has bit 4 from part 0
    };
    EXPECT_EQ(b.rec.calls, want);
    EXPECT_EQ(b.item.head().flags(), 0x124u);
    EXPECT_EQ(b.p.bone_matrix(), b.bone(1).at);
    const vertex_source_state s = vertex_sources(b.ctx);
    EXPECT_EQ(s.work(), buffers_at + 0x100);
    EXPECT_EQ(s.first(), vertices_at + 0x100);
    EXPECT_EQ(s.second(), vertices_at + 0x180);
    EXPECT_EQ(s.work_offset(), 7u);
    EXPECT_EQ(s.morph_factor(), 9u);
}

TEST(model_draw, part_count_0_draws_nothing) {
    draw_bench b(1);
    b.block(0, 0, 1, 1);
    b.node.set_part_count(0);
    b.draw(2);
    EXPECT_TRUE(b.rec.calls.empty());
    EXPECT_EQ(b.item.head().flags(), 0u);
}

// Visibility 2 runs no screen test; with 1 only meshes whose first bounds
// record asks for one are tested, and an answer of 0 hides the part. A class
// that is not there tests nothing and draws.
TEST(model_draw, screen_tests_by_visibility) {
    struct screen_case {
        const char* what;
        u32 visibility;
        u16 bounds_flags;
        u32 cls;
        bool empty_slot;
        u32 answer;
        bool tested, drawn;
    };
    const screen_case cases[] = {
        {"wholly on screen", 2, 1, 0, false, 0, false, true},
        {"partly, tested on", 1, 1, 0, false, 2, true, true},
        {"partly, tested off", 1, 1, 0, false, 0, true, false},
        {"partly, no test asked", 1, 0, 0, false, 0, false, true},
        {"class past the table", 1, 1, 5, false, 0, false, true},
        {"empty class slot", 1, 1, 0, true, 0, false, true},
    };
    for (const screen_case& c : cases) {
        draw_bench b(1);
        b.block(0, 0, 1, 1);
        const model_face f = b.bounds(0, c.bounds_flags, c.cls);
        if (c.empty_slot) draw_class_table.set(b.ctx, 0, 0);
        b.screen_answer = c.answer;
        b.draw(c.visibility);
        const auto tests = b.rec.to(screen_test);
        EXPECT_EQ(tests.size(), c.tested ? 1u : 0u) << c.what;
        if (c.tested) {
            EXPECT_EQ(tests[0].a0, f.at) << c.what;
        }
        EXPECT_EQ(b.blocks_run().size(), c.drawn ? 1u : 0u) << c.what;
        EXPECT_EQ((b.item.head().flags() & view_item_drawn) != 0, c.drawn) << c.what;
    }
}

// Blocks that write packets run only when count x size fits strictly below
// the end; the vertex stage (size 0) always runs, with 0 when there is no room.
TEST(model_draw, packet_room_is_checked_block_by_block) {
    struct room_case {
        const char* what;
        u32 cursor, end;
        u32 vertex_stage_pointer;
        bool big, small;
    };
    const room_case cases[] = {
        {"plenty", cursor, cursor + 81, cursor, true, true},
        {"big block exactly fills", cursor, cursor + 80, cursor, false, true},
        {"full", cursor, cursor, 0, false, false},
        {"cursor 0", 0, cursor, 0, false, false},
    };
    for (const room_case& c : cases) {
        draw_bench b(1);
        b.block(0, 0, 0, 1);
        b.block(0, 1, 1, 4);  // 80 bytes
        b.block(0, 2, 2, 1);  // 24 bytes
        b.p.set_packet_cursor(c.cursor);
        b.p.set_packet_end(c.end);
        b.draw(2);
        const auto run = b.blocks_run();
        ASSERT_FALSE(run.empty()) << c.what;
        EXPECT_EQ(run[0].address, b.routine(0)) << c.what;
        EXPECT_EQ(run[0].a2, c.vertex_stage_pointer) << c.what;
        EXPECT_EQ(b.rec.to(b.routine(1)).size(), c.big ? 1u : 0u) << c.what;
        EXPECT_EQ(b.rec.to(b.routine(2)).size(), c.small ? 1u : 0u) << c.what;
    }
}

// A morph at draw time needs the node's flag, the part's flag and a factor.
TEST(model_draw, morph_flag_and_target) {
    struct morph_case {
        u32 node_flags, part_flags;
        u16 factor;
        bool morph;
    };
    const morph_case cases[] = {{0x80, 1, 0x1000, true}, {0x80, 1, 0, false}, {0, 1, 0x1000, false}, {0x80, 0, 1, false}};
    for (const morph_case& c : cases) {
        draw_bench b(1);
        b.part(0).set_mesh_count(3);
        b.mesh(0, 2).set_vertices(0x80165000);
        b.node.set_flags(c.node_flags);
        b.part(0).set_flags(c.part_flags);
        b.node.part(0).set_morph_target(2);
        b.node.part(0).set_morph_factor(c.factor);
        vertex_sources(b.ctx).set_morph_target(0x1234);
        b.block(0, 0, 0, 1);
        b.draw(2);
        ASSERT_EQ(b.rec.calls.size(), 1u);
        EXPECT_EQ((b.rec.calls[0].a3 & block_flags::morph) != 0, c.morph) << c.node_flags << " " << c.part_flags;
        EXPECT_EQ(vertex_sources(b.ctx).morph_target(), c.morph ? 0x80165000u : 0x1234u);
    }
}

// Records outside their arrays are not drawn: a bone or mesh index past the
// node's bones or the part's meshes skips the part, a type past the table, an
// empty table slot or an empty block skips the block, and parts past the
// node's count are not visited.
TEST(model_draw, parts_and_blocks_outside_their_arrays_are_skipped) {
    draw_bench b(4);
    b.block(0, 0, 1, 1);
    b.part(0).set_bone(3);
    b.node.set_bone_count(3);
    b.block(1, 0, 1, 1);
    b.node.part(1).set_frame(1);
    b.block(2, 0, 13, 1);
    b.block(2, 1, 1, 0);
    b.block(2, 2, 3, 1);
    guest_write32(b.ctx, table_at + 4 * 3, 0);
    const prim_block last = b.block(2, 3, 2, 2);
    b.block(3, 0, 1, 1);
    b.part(3).set_bone(2);
    b.node.set_part_count(3);
    b.draw(2);
    const std::vector<recorded_call> want = {{b.routine(2), 2, last.data(), cursor, 0}};
    EXPECT_EQ(b.rec.calls, want);
}

// Part to view: Rview x Rpart and Rview x (Tpart - Tview) with the differences
// kept to 16 bits; the part's light matrix only for lit meshes of lit items.
TEST(model_draw, part_matrices_and_light_matrix) {
    const s16 turn[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};  // a quarter turn about z
    struct light_case {
        const char* what;
        u32 item_flags;
        u16 header_flags;
        u8 mesh_flags;
        bool built;
    };
    const light_case cases[] = {
        {"lit mesh", 0, 0, 1, true},
        {"unlit item", 0x20, 0, 1, false},
        {"unlit model", 0, model_header::flag_unlit, 1, false},
        {"mesh without light", 0, 0, 0, false},
    };
    for (const light_case& c : cases) {
        draw_bench b(1);
        for (u32 i = 0; i < 9; ++i) {
            b.view.rotation().set_m(i, turn[i]);
            b.bone(0).set_m(i, turn[i]);
        }
        b.bone(0).set_t(0, 40000 + 100);
        b.bone(0).set_t(1, 5);
        b.bone(0).set_t(2, 7);
        b.view.rotation().set_t(0, 100);
        const s16 light[9] = {4096, 0, 0, 0, 2048, 0, 0, 0, 1024};
        for (u32 i = 0; i < 9; ++i) b.p.set_light_matrix(i, light[i]);
        for (u32 w = 0; w < 5; ++w) gte_write_control(b.ctx, gte_l11l12 + (int)w, 0x1111);
        b.item.head().set_flags(c.item_flags);
        model_header(b.ctx, header_at).set_flags(c.header_flags);
        b.mesh(0).set_mesh_flags(c.mesh_flags);
        b.draw(2);
        // Rz Rz is a half turn; (40000, 5, 7) wraps to (-25536, 5, 7) before turning.
        const s16 half[9] = {-4096, 0, 0, 0, -4096, 0, 0, 0, 4096};
        const gte_matrix to_view = b.p.to_view();
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(to_view.m(i), half[i]) << c.what << " element " << i;
        EXPECT_EQ(to_view.t(0), -5) << c.what;
        EXPECT_EQ(to_view.t(1), -25536) << c.what;
        EXPECT_EQ(to_view.t(2), 7) << c.what;
        EXPECT_EQ(gte_read_control(b.ctx, gte_trx + 1), (u32)-25536) << c.what;
        EXPECT_EQ(gte_read_control(b.ctx, gte_r11r12), 0xffffu & (u32)-4096) << c.what;
        // The light matrix times the bone's rotation.
        const s16 lit[9] = {0, -4096, 0, 2048, 0, 0, 0, 0, 1024};
        if (c.built) {
            for (u32 i = 0; i < 9; ++i) EXPECT_EQ(b.p.local_light(i), lit[i]) << c.what << " element " << i;
            EXPECT_EQ(gte_read_control(b.ctx, gte_l11l12), (u32)(u16)-4096 << 16) << c.what;
            EXPECT_EQ(gte_read_control(b.ctx, gte_l11l12 + 1), 2048u << 16) << c.what;
        } else {
            EXPECT_EQ(gte_read_control(b.ctx, gte_l11l12), 0x1111u) << c.what;
        }
    }
}
