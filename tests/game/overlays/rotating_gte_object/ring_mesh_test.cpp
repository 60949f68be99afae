// The ring mesh builder in synthetic tovak1 and tovak2d images: the points it
// writes and asks for, the fan the main executable's builder adds (a MIPS
// stand-in run by the interpreter at 0x80089df8) and its own three faces.
#include <gtest/gtest.h>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/overlays/rotating_gte_object/rotating_gte_object_decl.h"
#include "game/records/short_vector.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 image_1 = 0x80100000, image_1_size = 0x34380;  // tovak1, other than its real size
constexpr u32 image_2d = 0x80140000, image_2d_size = 0x6a90;  // tovak2d
constexpr u32 block_bytes = 112 + 320;
constexpr u8 untouched = 0xee;

struct ring_copy {
    const char* name;
    const ring_mesh_layout* layout;
    void (*build)(guest_context&);
};
const ring_copy copies[] = {
    {"tovak1", &ring_mesh_build_tovak1_layout, [](guest_context& c) { call<ring_mesh_build_tovak1>(c); }},
    {"tovak2d second", &ring_mesh_build_tovak2d_b_layout, [](guest_context& c) { call<ring_mesh_build_tovak2d_b>(c); }},
};

struct ring_machine : game_machine {
    struct ring_call {
        u32 out;
        s16 count, radius;
        s16 centre[3];
        u32 plane, start;
        bool operator==(const ring_call&) const = default;
    };
    std::vector<ring_call> rings;

    ring_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        synthetic_overlay_load("tovak2d", &overlay_base_tovak2d, image_2d, image_2d_size);
        default_texture_word_a.set(ctx, 0x11223344);
        default_texture_word_b.set(ctx, 0x55667788);
        stub_at(ring_points_make::address, [this](guest_context& c) {
            const short_vector centre(c, c.a3());
            rings.push_back({c.a0(), (s16)c.a1(), (s16)c.a2(), {centre.x(), centre.y(), centre.z()},
                             guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)});
        });
        // The fan builder's stand-in, run as MIPS code: it stores a2, a3 and the
        // two stack arguments at the block's start and a1 in its 28th word.
        place_words(mesh_faces_build_centred::address, {
                                                           0xac860000,  // sw a2, 0(a0)
                                                           0xac870004,  // sw a3, 4(a0)
                                                           0x8fa80010,  // lw t0, 16(sp)
                                                           0xac880008,  // sw t0, 8(a0)
                                                           0x8fa90014,  // lw t1, 20(sp)
                                                           0xac89000c,  // sw t1, 12(a0)
                                                           0x03e00008,  // jr ra
                                                           0xac8500d8,  // sw a1, 216(a0)
                                                       });
    }
    std::vector<u8> bytes(u32 from, u32 count) {
        std::vector<u8> out;
        for (u32 i = 0; i < count; ++i) out.push_back(guest_read8(ctx, from + i));
        return out;
    }
};

}  // namespace

TEST(ring_mesh_build, writes_the_apex_asks_for_three_rings_and_adds_three_faces) {
    for (const ring_copy& copy : copies) {
        SCOPED_TRACE(copy.name);
        ring_machine h;
        const u32 points = copy.layout->image.address(copy.layout->points);
        const u32 faces = points + 112;
        for (u32 i = 0; i < block_bytes + 16; ++i) guest_write8(h.ctx, points + i, untouched);
        copy.build(h.ctx);

        EXPECT_EQ(h.bytes(points, 8), (std::vector<u8>{0, 0, 0, 0, 0, 0, 1, 0}));
        const std::vector<ring_machine::ring_call> rings{
            {points + 8, 7, 2048, {0, 0, 4096}, 2, 0},
            {points + 64, 3, 1536, {0, 0, 2048}, 2, 0},
            {points + 88, 3, 1536, {0, 0, 2048}, 2, 455},
        };
        EXPECT_EQ(h.rings, rings);
        // The fan builder ran on the face block with (1, 0, 1, 7, 1).
        EXPECT_EQ(guest_read32(h.ctx, faces + 0), 0u);
        EXPECT_EQ(guest_read32(h.ctx, faces + 4), 1u);
        EXPECT_EQ(guest_read32(h.ctx, faces + 8), 7u);
        EXPECT_EQ(guest_read32(h.ctx, faces + 12), 1u);
        EXPECT_EQ(guest_read32(h.ctx, faces + 216), 1u);
        EXPECT_EQ(guest_read8(h.ctx, faces + 16), untouched);
        // Its own three faces, byte for byte; their last 8 bytes are not written.
        const u8 corners[3][2] = {{10, 13}, {9, 12}, {8, 11}};
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const std::vector<u8> want{3,    0,    0,    0,    0,    0,    corners[i][0], 0,    corners[i][1], 0,
                                       0,    0,    0xff, 0xff, 0xff, 0xff, 0x44,          0x33, 0x22,          0x11,
                                       0x88, 0x77, 0x66, 0x55, untouched, untouched, untouched, untouched,
                                       untouched, untouched, untouched, untouched};
            EXPECT_EQ(h.bytes(faces + 224 + 32 * i, 32), want);
        }
        EXPECT_EQ(h.bytes(faces + 320, 16), std::vector<u8>(16, untouched));
    }
}

TEST(ring_mesh_build, a_second_run_writes_the_same_bytes) {
    ring_machine h;
    const ring_copy& copy = copies[1];
    const u32 points = copy.layout->image.address(copy.layout->points);
    for (u32 i = 0; i < block_bytes; ++i) guest_write8(h.ctx, points + i, (u8)(i * 7));
    copy.build(h.ctx);
    const std::vector<u8> first = h.bytes(points, block_bytes);
    copy.build(h.ctx);
    EXPECT_EQ(h.bytes(points, block_bytes), first);
    ASSERT_EQ(h.rings.size(), 6u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(h.rings[i], h.rings[i + 3]) << i;
}
