// The armed unit's ground disc in synthetic tovak1, tovak2a, tovak2b and ti
// images: the vertex and face arrays at each image's own offsets, read back
// through the layout the arrays have (an 8-byte vertex: s16 x, y, z, shade;
// a 32-byte face: u32 corners, four u16 indices, -1, the two texture words).
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit.h"
#include "tests/game/main/call_recorder.h"

namespace {

struct disc_image {
    const char* name;
    u32* base;
    u32 size;
    u32 vertices, faces;  // offsets in the image
    void (*build)(guest_context&);
};
const disc_image images[] = {
    {"tovak1", &overlay_base_tovak1, 0x34384, 0x3218c, 0x3243c,
     [](guest_context& c) { call<hud_armed_unit_disc_mesh_build_tovak1>(c); }},
    {"tovak2a", &overlay_base_tovak2a, 0x1e57c, 0x1c284, 0x1c534,
     [](guest_context& c) { call<hud_armed_unit_disc_mesh_build_tovak2a>(c); }},
    {"tovak2b", &overlay_base_tovak2b, 0x233d8, 0x21060, 0x21310,
     [](guest_context& c) { call<hud_armed_unit_disc_mesh_build_tovak2b>(c); }},
    {"ti", &overlay_base_ti, 0x446d0, 0x424d8, 0x42788,
     [](guest_context& c) { call<hud_armed_unit_disc_mesh_build_ti>(c); }},
};
constexpr u32 image_at = 0x80100000, texture_a = 0x12345678, texture_b = 0x9abcdef0;

struct disc_machine : game_machine {
    const disc_image& image;
    explicit disc_machine(const disc_image& i) : image(i) {
        synthetic_overlay_load(i.name, i.base, image_at, i.size + 4);
        for (u32 a = 0; a < 4096; ++a) {
            const double t = a * 2 * M_PI / 4096;
            const s32 sine = (s32)std::lround(4096 * std::sin(t)), cosine = (s32)std::lround(4096 * std::cos(t));
            sine_cosine_table.set(ctx, a, (u32)(u16)sine | (u32)(u16)cosine << 16);
        }
        default_texture_word_a.set(ctx, texture_a);
        default_texture_word_b.set(ctx, texture_b);
        for (u32 k = 0; k < 96 * 8; ++k) guest_write32(ctx, face(0) + 4 * k, 0xdd000000 + k);
        for (u32 k = 0; k < 85 * 2; ++k) guest_write32(ctx, vertex(0) + 4 * k, 0xcccccccc);
        // The words just past each array.
        guest_write32(ctx, vertex(85), 0x51515151), guest_write32(ctx, vertex(85) + 4, 0x52525252);
        guest_write32(ctx, face(96), 0x53535353);
    }
    u32 vertex(u32 n) const { return image_at + image.vertices + 8 * n; }
    u32 face(u32 n) const { return image_at + image.faces + 32 * n; }
    std::array<s16, 4> vertex_values(u32 n) {
        return {(s16)guest_read16(ctx, vertex(n)), (s16)guest_read16(ctx, vertex(n) + 2),
                (s16)guest_read16(ctx, vertex(n) + 4), (s16)guest_read16(ctx, vertex(n) + 6)};
    }
    std::array<u32, 5> face_values(u32 n) {
        return {guest_read32(ctx, face(n)), guest_read16(ctx, face(n) + 4), guest_read16(ctx, face(n) + 6),
                guest_read16(ctx, face(n) + 8), guest_read16(ctx, face(n) + 10)};
    }
    s16 sine(u32 a) { return (s16)(sine_cosine_table(ctx, a) & 0xffff); }
    s16 cosine(u32 a) { return (s16)(sine_cosine_table(ctx, a) >> 16); }
};

}  // namespace

// The centre, the seven rings' radii (2200 r / 7 + 800, truncated) on
// segment 0 and at a quarter turn, and the rim's last vertex at angle 3754.
TEST(hud_armed_unit_disc, vertices_lie_on_seven_rings_with_falling_shade) {
    const s16 radii[7] = {1114, 1428, 1742, 2057, 2371, 2685, 3000};
    for (const disc_image& image : images) {
        SCOPED_TRACE(image.name);
        disc_machine m(image);
        image.build(m.ctx);
        EXPECT_EQ(m.vertex_values(0), (std::array<s16, 4>{0, 0, 0, 7}));
        EXPECT_EQ(m.vertex_values(1), (std::array<s16, 4>{0, 0, 1114, 6}));
        for (u32 r = 1; r <= 7; ++r) {
            const s16 shade = (s16)(7 - r), R = radii[r - 1];
            EXPECT_EQ(m.vertex_values(12 * (r - 1) + 1), (std::array<s16, 4>{0, 0, R, shade})) << r;
            EXPECT_EQ(m.vertex_values(12 * (r - 1) + 4), (std::array<s16, 4>{R, 0, 0, shade})) << r;  // angle 1024
        }
        EXPECT_EQ(m.vertex_values(84), (std::array<s16, 4>{(s16)((m.sine(3754) * 3000) >> 12), 0,
                                                           (s16)((m.cosine(3754) * 3000) >> 12), 0}));
        EXPECT_EQ(m.vertex_values(84)[0], -1503);
        EXPECT_EQ(m.vertex_values(84)[2], 2596);
        EXPECT_EQ(m.vertex_values(13), (std::array<s16, 4>{0, 0, 1428, 5}));
        // Segment 1 of ring 1: angle 341.
        EXPECT_EQ(m.vertex_values(2)[0], (s16)((m.sine(341) * 1114) >> 12));
        EXPECT_EQ(m.vertex_values(2)[2], (s16)((m.cosine(341) * 1114) >> 12));
    }
}

// The centre fan closes with face 11 = (0, 12, 1); band 0's last quad is
// face 23 = (12, 1, 24, 13); the seventh band reaches past the rim. Every
// face carries -1 and the two texture words; bytes +24..+31 stay.
TEST(hud_armed_unit_disc, faces_fan_the_centre_and_join_the_rings) {
    struct row {
        u32 face;
        std::array<u32, 5> want;  // corners, indices
    } rows[] = {
        {0, {3, 0, 1, 2, 0}},     {11, {3, 0, 12, 1, 0}},    {12, {4, 1, 2, 13, 14}},
        {23, {4, 12, 1, 24, 13}}, {24, {4, 13, 14, 25, 26}}, {95, {4, 84, 73, 96, 85}},
    };
    for (const disc_image& image : images) {
        SCOPED_TRACE(image.name);
        disc_machine m(image);
        image.build(m.ctx);
        for (const row& r : rows) EXPECT_EQ(m.face_values(r.face), r.want) << r.face;
        for (u32 n = 0; n < 96; ++n) {
            EXPECT_EQ(guest_read32(m.ctx, m.face(n) + 12), 0xffffffffu) << n;
            EXPECT_EQ(guest_read32(m.ctx, m.face(n) + 16), texture_a) << n;
            EXPECT_EQ(guest_read32(m.ctx, m.face(n) + 20), texture_b) << n;
            EXPECT_EQ(guest_read32(m.ctx, m.face(n) + 24), 0xdd000000 + 8 * n + 6) << n;
            EXPECT_EQ(guest_read32(m.ctx, m.face(n) + 28), 0xdd000000 + 8 * n + 7) << n;
        }
        // Nothing past either array is written.
        EXPECT_EQ(guest_read32(m.ctx, m.vertex(85)), 0x51515151u);
        EXPECT_EQ(guest_read32(m.ctx, m.vertex(85) + 4), 0x52525252u);
        EXPECT_EQ(guest_read32(m.ctx, m.face(96)), 0x53535353u);
    }
}

// A second run writes the same values.
TEST(hud_armed_unit_disc, a_second_build_changes_nothing) {
    disc_machine m(images[0]);
    images[0].build(m.ctx);
    std::vector<u32> first;
    for (u32 k = 0; k < 85 * 2 + 8; ++k) first.push_back(guest_read32(m.ctx, m.vertex(0) + 4 * k));
    for (u32 k = 0; k < 96 * 8; ++k) first.push_back(guest_read32(m.ctx, m.face(0) + 4 * k));
    images[0].build(m.ctx);
    std::vector<u32> second;
    for (u32 k = 0; k < 85 * 2 + 8; ++k) second.push_back(guest_read32(m.ctx, m.vertex(0) + 4 * k));
    for (u32 k = 0; k < 96 * 8; ++k) second.push_back(guest_read32(m.ctx, m.face(0) + 4 * k));
    EXPECT_EQ(first, second);
}
