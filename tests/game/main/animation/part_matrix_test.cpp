#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/anim_key_pool.h"
#include "game/records/bone_animation.h"
#include "game/records/gte_matrix.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 skeleton_at = 0x80150000, bones_at = 0x80150100, source_at = 0x80151000, hierarchy_at = 0x80151100,
              clock_at = 0x80152000, track_at = 0x80152100, pool_at = 0x80152200, frames_at = 0x80152300,
              rows_at = 0x80152400, short_keys_at = 0x80153000, long_keys_at = 0x80154000, root_at = 0x80155000,
              extra_at = 0x80155100, out_at = 0x80155200;
constexpr u32 scratch_matrix = 0x1f800034;
constexpr u16 first_part = 1, keys = 4;

// A skeleton of four parts; the track animates parts 1 to 3 with four keys a
// part, part p's row holding entry numbers 100 p + k (bit 15 set on key 2,
// which the routine ignores). Slerp, quaternion_to_matrix and the matrix
// product are recording stand-ins.
struct part_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    skeleton_record skel{ctx, skeleton_at};
    bone_animation track{ctx, track_at};

    part_fixture() {
        skel.set_bones(bones_at);
        skel.set_source(source_at);
        skel.set_draw_matrix(root_at);
        skel.set_bone_count(4);
        guest_write32(ctx, source_at + 8, hierarchy_at);
        track.set_key_pool(pool_at);
        track.set_first_bone(first_part);
        track.set_keys_per_bone(keys);
        track.set_frames(frames_at);
        track.set_key_rows(rows_at);
        anim_key_pool pool(ctx, pool_at);
        pool.set_rotation_keys(short_keys_at);
        pool.set_transform_keys(long_keys_at);
        for (u32 p = 0; p < 4; ++p) {
            const bone_record b = table_entry<bone_record>(ctx, bones_at, p);
            b.set_time(clock_at);
            b.set_animation(track_at);
        }
        for (u32 p = first_part; p < 4; ++p)
            for (u32 k = 0; k < keys; ++k)
                guest_write16(ctx, rows_at + 2 * (keys * (p - first_part) + k), (100 * p + k) | (k == 2 ? 0x8000u : 0u));
        log.watch_all({quaternion_slerp::address, quaternion_to_matrix::address, matrix_premultiply::address});
    }
    void frames(std::initializer_list<s32> positions) {
        track.set_frame_count((u16)positions.size());
        u32 i = 0;
        for (s32 v : positions) guest_write32(ctx, frames_at + 4 * i++, (u32)v);
    }
    void part(u32 p, u32 flags, u8 parent = 0) {
        table_entry<bone_record>(ctx, bones_at, p).set_flags(flags);
        bone_offset_entry(ctx, hierarchy_at + bone_offset_entry::record_size * p).set_parent(parent);
    }
    void run(s32 time, u32 p, u32 extra = 0) {
        guest_write32(ctx, clock_at, (u32)time);
        call<anim_part_matrix>(ctx, skeleton_at, p, extra, out_at);
    }
    static u32 short_key(u32 entry) { return short_keys_at + 8 * entry; }
};

}  // namespace

// The key position from the clock and the frame table, and the two key
// entries it selects from part 2's row.
TEST(anim_part_matrix, key_position_selects_entries_and_blend) {
    struct row_case {
        const char* name;
        std::initializer_list<s32> table;
        s32 time;
        u32 from, to, blend;
    };
    const row_case cases[] = {
        // No fraction: the frame's position is taken as it is.
        {"whole frame", {0, 0x1800, 0x2000}, 1 << 12, 201, 202, 0x800},
        // Fraction: halfway between frame 0 (key 1) and frame 1 (key 2).
        {"between frames", {0x1000, 0x2000, 0x3000}, 0x800, 201, 202, 0x800},
        // The last frame blends toward frame 0 one cycle on: key 3.5 -> entries 3 and 0.
        {"last frame wraps", {0, 0x1000, 0x3000}, (2 << 12) | 0x800, 203, 200, 0x800},
        // A position of -0.75 keys: key -1 reads the last key and then key 0.
        {"key -1", {-0xc00, 0}, 0, 203, 200, 0x400},
    };
    for (const auto& c : cases) {
        part_fixture f;
        f.frames(c.table);
        f.part(2, 0);
        f.run(c.time, 2);
        const auto slerp = f.log.to(quaternion_slerp::address);
        ASSERT_EQ(slerp.size(), 1u) << c.name;
        EXPECT_EQ(slerp[0].a0, part_fixture::short_key(c.from)) << c.name;
        EXPECT_EQ(slerp[0].a1, part_fixture::short_key(c.to)) << c.name;
        EXPECT_EQ(slerp[0].a3, c.blend) << c.name;
    }
}

// The output starts as the identity; a part without a parent is composed with
// the root only; the translation words are left alone; 16-byte keys are read
// from the long table.
TEST(anim_part_matrix, single_part_composes_with_root_only) {
    part_fixture f;
    f.frames({0x1000});
    f.part(3, 2);
    const gte_matrix out(f.ctx, out_at);
    for (u32 i = 0; i < 9; ++i) out.set_m(i, 7);
    for (u32 i = 0; i < 3; ++i) out.set_t(i, 1000 + (s32)i);
    f.run(0, 3);
    EXPECT_EQ(f.log.to(quaternion_slerp::address)[0].a0, long_keys_at + 16 * 301);
    EXPECT_EQ(f.log.to(quaternion_slerp::address)[0].a1, long_keys_at + 16 * 302);
    const auto products = f.log.to(matrix_premultiply::address);
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[0].a0, scratch_matrix);
    EXPECT_EQ(products[1].a0, root_at);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(out.m(i), i % 4 == 0 ? 4096 : 0) << i;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(out.t(i), 1000 + (s32)i);
}

// A part with a parent: its rotation, then the parent's (same key, its own
// row), then the extra matrix, then the root.
TEST(anim_part_matrix, parent_chain_then_extra_then_root) {
    part_fixture f;
    f.frames({0x1000});
    f.part(3, 1, 1);
    f.part(1, 0);
    f.run(0, 3, extra_at);
    const auto slerp = f.log.to(quaternion_slerp::address);
    ASSERT_EQ(slerp.size(), 2u);
    EXPECT_EQ(slerp[0].a0, part_fixture::short_key(301));
    EXPECT_EQ(slerp[1].a0, part_fixture::short_key(101));
    EXPECT_EQ(slerp[1].a1, part_fixture::short_key(102));
    std::vector<u32> firsts;
    for (const auto& c : f.log.to(matrix_premultiply::address)) firsts.push_back(c.a0);
    EXPECT_EQ(firsts, (std::vector<u32>{scratch_matrix, scratch_matrix, extra_at, root_at}));
}

// Faulty data: a cycle in the hierarchy stops after the part count; a clock
// past the last frame and a key past the row are clamped; all are logged.
TEST(anim_part_matrix, faulty_tracks_are_bounded_and_logged) {
    {
        part_fixture f;
        f.frames({0x1000});
        f.part(2, 1, 3);
        f.part(3, 1, 2);
        f.run(0, 2);
        EXPECT_EQ(f.log.to(quaternion_slerp::address).size(), 4u);
        EXPECT_NE(f.m.read_file("qel.log").find("parent chain"), std::string::npos);
    }
    {
        part_fixture f;
        f.frames({0x1000, 0x2000});
        f.part(2, 0);
        f.run(9 << 12, 2);  // frame 9 of 2: the last frame
        EXPECT_EQ(f.log.to(quaternion_slerp::address)[0].a0, part_fixture::short_key(202));
        EXPECT_NE(f.m.read_file("qel.log").find("frame 9"), std::string::npos);
    }
    {
        part_fixture f;
        f.frames({0x1000, 0x2000});
        f.part(2, 0);
        f.run(2 << 12, 2);  // frame 2 of 2, just past the table: the last frame too
        EXPECT_EQ(f.log.to(quaternion_slerp::address)[0].a0, part_fixture::short_key(202));
        EXPECT_NE(f.m.read_file("qel.log").find("frame 2"), std::string::npos);
    }
    {
        part_fixture f;
        f.frames({0x7000});
        f.part(2, 0);
        f.run(0, 2);  // key 7 of 4: the last key, blending into key 0
        const auto slerp = f.log.to(quaternion_slerp::address);
        EXPECT_EQ(slerp[0].a0, part_fixture::short_key(203));
        EXPECT_EQ(slerp[0].a1, part_fixture::short_key(200));
        EXPECT_NE(f.m.read_file("qel.log").find("key 7"), std::string::npos);
    }
}
