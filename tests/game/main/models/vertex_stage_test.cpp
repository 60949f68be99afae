// The vertex stage of block type 0: projection in threes or one by one, the
// source kinds, the normal table, morphs, and slots past the table.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
constexpr u32 work = 0x80160000, first = 0x80161000, second = 0x80162000, target = 0x80163000;
constexpr u32 groups = 0x80164000;

struct stage_bench : game_machine {
    vertex_source_state sources = vertex_sources(ctx);
    u32 group_count = 0;
    stage_bench() {
        gte_view(ctx, 0, 0, 1000);
        gte_translation(ctx, 0, 0, 1000);
        gte_write_control(ctx, gte_dqa, (u32)-100);
        gte_write_control(ctx, gte_dqb, 0x01000000);
        // Vector i of each array: x tells the array, y the index, z varies the depth.
        const u32 arrays[4] = {work, first, second, target};
        for (u32 a = 0; a < 4; ++a)
            for (u32 i = 0; i < 40; ++i) {
                short_vector v(ctx, arrays[a] + 8 * i);
                v.set_x((s16)(100 * a + i));
                v.set_y((s16)i);
                v.set_z((s16)(20 * i));
            }
        sources.set_work(work);
        sources.set_first(first);
        sources.set_second(second);
        sources.set_morph_target(target);
        sources.set_work_offset(10);
    }
    void group(u16 kind, u16 index, u16 slot, u16 count) {
        vertex_group g(ctx, groups + vertex_group::record_size * group_count++);
        g.set_kind(kind);
        g.set_first(index);
        g.set_slot(slot);
        g.set_count(count);
    }
    u32 run(u32 flags) { return call<model_vertex_stage>(ctx, group_count, groups, 0x80170000, flags); }

    // What RTPS gives for the vector at `at` (position word, depth, factor).
    struct projected {
        u32 xy;
        u16 depth;
        s16 cue;
    };
    projected project(u32 at) {
        gte_write_data(ctx, 0, guest_read32(ctx, at));
        gte_write_data(ctx, 1, guest_read32(ctx, at + 4));
        gte_command(ctx, 0x00180001);
        return {gte_read_data(ctx, 14), (u16)gte_read_data(ctx, 19), (s16)gte_read_data(ctx, 8)};
    }
    // Slots from `slot` hold the projections of `count` vectors from `from`.
    void expect_projected(u32 slot, u32 from, u32 count, bool cued, const char* what) {
        for (u32 k = 0; k < count; ++k) {
            const projected want = project(from + 8 * k);
            const screen_vertex got = vertex_entry(ctx, slot + k);
            EXPECT_EQ(got.xy(), want.xy) << what << " slot " << slot + k;
            EXPECT_EQ(got.depth(), want.depth) << what << " slot " << slot + k;
            EXPECT_EQ(got.depth_cue(), cued ? want.cue : 0) << what << " slot " << slot + k;
        }
    }
};
}  // namespace

// Four vertices with flag 0x40: three through RTPT and one through RTPS, none
// with a factor; without the flag every vertex has its own factor.
TEST(model_vertex_stage, projects_in_threes_or_one_by_one) {
    for (u32 flags : {0x40u, 0u}) {
        stage_bench b;
        for (u32 s = 0; s < 8; ++s) put_vertex(b.ctx, s, 1, 1, 1, 1);
        b.group(vertex_group::work, 2, 3, 4);
        EXPECT_EQ(b.run(flags), 0x80170000u);
        b.expect_projected(3, work + 16, 4, flags == 0, flags ? "threes" : "singles");
        EXPECT_EQ(vertex_entry(b.ctx, 2).xy(), 0x10001u);  // slots around the run untouched
        EXPECT_EQ(vertex_entry(b.ctx, 7).xy(), 0x10001u);
        if (flags == 0) {
            EXPECT_NE(vertex_entry(b.ctx, 3).depth_cue(), vertex_entry(b.ctx, 6).depth_cue());
            EXPECT_NE(vertex_entry(b.ctx, 3).depth_cue(), 0);
        }
    }
}

TEST(model_vertex_stage, sources_of_the_projecting_kinds) {
    struct kind_case {
        u16 kind;
        u32 from;
    };
    const kind_case cases[] = {{vertex_group::mesh, first + 40}, {vertex_group::work, work + 40},
                               {vertex_group::work_past, work + 80 + 40}, {vertex_group::second, second + 40},
                               {9, first + 40}};
    for (const kind_case& c : cases) {
        stage_bench b;
        b.group(c.kind, 5, 0, 2);
        b.run(0);
        b.expect_projected(0, c.from, 2, true, "kind");
    }
}

// Kinds 4, 5 and 7 only point the normal table; kind 4 at the mesh's vertices
// while no morph factor is set, else at the work buffer.
TEST(model_vertex_stage, normal_table_kinds) {
    struct normal_case {
        u16 kind, factor;
        u32 table;
    };
    const normal_case cases[] = {{4, 0, first}, {4, 100, work}, {5, 0, work}, {7, 0, second}, {6, 0, work + 80}};
    for (const normal_case& c : cases) {
        stage_bench b;
        b.sources.set_morph_factor(c.factor);
        put_vertex(b.ctx, 0, 1, 1, 1, 1);
        b.group(c.kind, 0, 0, c.kind == 6 ? 0 : 3);
        b.run(0);
        EXPECT_EQ(render_context(b.ctx).normal_table(), c.table) << c.kind;
        EXPECT_EQ(vertex_entry(b.ctx, 0).xy(), 0x10001u) << c.kind;  // nothing projected
    }
}

// Kind 6 goes on from where the previous projecting record stopped; as the
// first projecting record it starts in the work buffer at its own index.
TEST(model_vertex_stage, kind_6_continues_the_previous_source) {
    {
        stage_bench b;
        b.group(vertex_group::work, 0, 0, 5);
        b.group(vertex_group::normals_work_past, 30, 10, 2);
        b.run(0);
        b.expect_projected(10, work + 40, 2, true, "after kind 1");
        EXPECT_EQ(render_context(b.ctx).normal_table(), work + 80);
    }
    stage_bench c;
    c.group(vertex_group::normals_work_past, 3, 10, 2);
    c.run(0);
    c.expect_projected(10, work + 24, 2, true, "first");
}

// With flag 0x1000 and factor 4096 kind 0 projects the target's vertices;
// without the flag the factor is ignored.
TEST(model_vertex_stage, morph_blends_towards_the_target) {
    for (u32 flags : {0x1000u, 0u, 0x1040u}) {
        stage_bench b;
        b.sources.set_morph_factor(4096);
        b.group(vertex_group::mesh, 4, 0, 4);
        b.run(flags);
        b.expect_projected(0, (flags & 0x1000) ? target + 32 : first + 32, 4, !(flags & 0x40), "morph");
    }
}

// Slots past the table's 100 entries are not written; the source still moves
// on by the whole count.
TEST(model_vertex_stage, slots_past_the_table_are_not_written) {
    stage_bench b;
    b.group(vertex_group::work, 0, 98, 4);
    b.group(vertex_group::normals_work_past, 0, 0, 1);
    b.group(vertex_group::work, 0, 200, 3);
    b.run(0x40);
    b.expect_projected(98, work, 2, false, "end of the table");
    b.expect_projected(0, work + 32, 1, false, "continued");
}
