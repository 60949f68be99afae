// The armed carrier's glow sprites: the facing test and base size, the depth
// range and its ordering-table entry, the bearing turn, the packet and the
// cases that draw nothing.
#include "runtime/core/gte.h"
#include "tests/game/overlays/hud_armed_unit/hud_armed_unit_fixture.h"

using namespace armed_unit_test;

namespace {

constexpr u32 glow_table = 0x305a0;

struct glow_scene : carrier_scene {
    explicit glow_scene(u32 table_at = image(glow_table)) {
        carrier_actor().set_state(1);
        carrier_actor().set_bits(0);
        glow_draw_state(ctx);
        // Every row on the midpoint of two vertices.
        for (u32 k = 0; k < 8; ++k) {
            guest_write32(ctx, table_at + 12 * k, 0x100 + 16 * k);
            guest_write32(ctx, table_at + 12 * k + 4, 0x108 + 16 * k);
            guest_write32(ctx, table_at + 12 * k + 8, 0xffa1b2c3);
        }
        at_depth(50);
    }
    // Both vertices of every row where the glow point lies at depth d.
    void at_depth(s32 d, s16 z = 0) {
        for (u32 k = 0; k < 16; ++k) set_point(carrier_at, 0x100 + 8 * k, (s16)(d - 24 - (k % 2) * 2 + 1), 0, z);
    }
    void draw() { call<hud_armed_unit_glow_draw_tovak1>(ctx); }
    u32 drawn() const { return (packet_write_ptr(ctx) - packets_at) / 40; }
    u32 word(u32 packet, u32 k) const { return guest_read32(ctx, packets_at + 40 * packet + 4 * k); }
    s16 corner(u32 packet, u32 k, u32 half) const { return (s16)(word(packet, 2 + 2 * k) >> (16 * half)); }
    u32 ot(u32 d) const { return guest_read32(ctx, ot_at + 4 * d); }
};

}  // namespace

TEST(hud_armed_unit_glow, depth_range_and_the_ordering_table_entry) {
    struct depth_case {
        s32 d;
        bool drawn;
    };
    for (const depth_case& c : {depth_case{64, true}, depth_case{65, false}, depth_case{2, true}, depth_case{1, false},
                                depth_case{0, false}, depth_case{-30, false}}) {
        glow_scene h;
        h.at_depth(c.d);
        h.draw();
        EXPECT_EQ(h.drawn(), c.drawn ? 8u : 0u) << c.d;
        if (!c.drawn) {
            for (u32 k = 0; k <= ot_count; ++k) EXPECT_EQ(h.ot(k), 0x12abc000 + k) << c.d;
            continue;
        }
        // Depth d links into entry d - 1: the first packet takes the old
        // word, top byte and all, the others chain behind it.
        EXPECT_EQ(h.word(0, 0), 0x1babc000u + (u32)c.d - 1) << c.d;
        for (u32 p = 1; p < 8; ++p) EXPECT_EQ(h.word(p, 0), 0x09000000u | ((packets_at + 40 * (p - 1)) & 0xffffff));
        EXPECT_EQ(h.ot((u32)c.d - 1), (packets_at + 40 * 7) & 0xffffff);
        EXPECT_EQ(h.ot((u32)c.d), 0x12abc000u + (u32)c.d);
    }
}

// On the camera's axis the square is an upright diamond: A = size, B = 0.
TEST(hud_armed_unit_glow, packet_of_a_carrier_on_the_cameras_axis) {
    glow_scene h;
    h.at_depth(64);
    h.draw();
    ASSERT_EQ(h.drawn(), 8u);
    const s16 size = 24000 / 64;  // 24 P at r = -4096
    const s16 wide = (s16)(size + (size >> 1));
    EXPECT_EQ(h.word(0, 1), 0x2ea1b2c3u) << "the row's colour under the command byte";
    EXPECT_EQ(std::vector<s16>({h.corner(0, 0, 0), h.corner(0, 0, 1), h.corner(0, 1, 0), h.corner(0, 1, 1),
                                h.corner(0, 2, 0), h.corner(0, 2, 1), h.corner(0, 3, 0), h.corner(0, 3, 1)}),
              std::vector<s16>({160, (s16)(120 + size), (s16)(160 + wide), 120, (s16)(160 - wide), 120, 160,
                                (s16)(120 - size)}));
    EXPECT_EQ(h.word(0, 3), 0x7a401020u);
    EXPECT_EQ(h.word(0, 5), 0x002f1030u);
    EXPECT_EQ(h.word(0, 7), 0xeeee3010u) << "high halves not written";
    EXPECT_EQ(h.word(0, 9), 0xeeee3030u);
}

// The point is the midpoint of its two vertices, 24 along the model's x.
TEST(hud_armed_unit_glow, on_the_midpoint_of_two_vertices) {
    glow_scene h;
    scratch_depth_shift.set(h.ctx, 2);
    h.set_point(carrier_at, 0x100, 256 - 24 - 3, 40, 10);
    h.set_point(carrier_at, 0x108, 256 - 24 + 3, 0, 31);  // midpoint (232, 20, 20)
    h.draw();
    ASSERT_GE(h.drawn(), 1u);
    // Camera space (-20, 20, 256), where the projection is 1: the screen
    // point (140, 140); depth 256 >> 2 = 64.
    EXPECT_EQ(h.corner(0, 0, 0), 140);
    EXPECT_EQ(h.corner(0, 0, 1), 140 + 24000 / 64);
    EXPECT_EQ(h.word(0, 0), 0x1babc000u + 63);
}

TEST(hud_armed_unit_glow, turned_with_the_bearing_from_the_camera) {
    glow_scene h;
    const gte_matrix world = bone(h.ctx, carrier_at, 0).world();
    world.set_t(0, 1000), world.set_t(1, 700), world.set_t(2, 1000);
    h.at_depth(50 - 1000, 1000);  // camera-space point (0, 700, 50)
    h.draw();
    ASSERT_EQ(h.drawn(), 8u);
    // (1000, 0, 1000) at length 4096 is (2896, 2896): the y is left out.
    const s32 size = 24000 / 50;
    const s16 a = (s16)((size * 2896) >> 12);
    EXPECT_EQ((s16)guest_read16(h.ctx, 0x1f800054), a);
    EXPECT_EQ((s16)guest_read16(h.ctx, 0x1f800058), a);
    EXPECT_EQ((s32)guest_read32(h.ctx, 0x1f800018), 0);
    const s16 x = h.corner(0, 0, 0) + (s16)(a + (a >> 1)), y = (s16)(h.corner(0, 0, 1) - a);
    EXPECT_EQ(h.corner(0, 1, 0), (s16)(x + a + (a >> 1)));
    EXPECT_EQ(h.corner(0, 1, 1), (s16)(y + a));
    EXPECT_EQ(h.corner(0, 3, 1), (s16)(y - a));
}

TEST(hud_armed_unit_glow, base_size_by_how_far_the_carrier_turns_toward_the_camera) {
    struct turn_case {
        s32 angle;  // bone 0 about y
        s32 r;      // the composed row 0, column 2
        u32 drawn;
    };
    for (const turn_case& c : {turn_case{-1024, -4096, 8}, turn_case{-512, -2896, 8}, turn_case{0, 0, 0},
                               turn_case{512, 2896, 0}}) {
        glow_scene h;
        call<rotation_about_y>(h.ctx, (u32)c.angle, bone(h.ctx, carrier_at, 0).world());
        h.draw();
        EXPECT_EQ(composed_view_matrix(h.ctx).m(2), c.r);
        ASSERT_EQ(h.drawn(), c.drawn) << c.angle;
        if (c.drawn == 0) continue;
        const s32 d = (s32)gte_read_data(h.ctx, 19);
        const s32 base = (1000 * 24 * (1024 - 3 * (c.r >> 2))) >> 12;
        EXPECT_EQ(h.corner(0, 0, 1) - 120, base / d) << "A = size on the axis";
    }
}

TEST(hud_armed_unit_glow, nothing_while_off_settled_or_out_of_room) {
    {
        // State 3: nothing, before any matrix work.
        glow_scene h;
        h.carrier_actor().set_state(3);
        guest_write32(h.ctx, 0x1f800004, 0x5a5a5a5a);
        h.draw();
        EXPECT_EQ(h.drawn(), 0u);
        EXPECT_EQ(guest_read32(h.ctx, 0x1f800004), 0x5a5a5a5au);
    }
    {
        // The settled wreck stops the loop before row 0.
        glow_scene h;
        h.carrier_actor().set_bits(0x20000);
        h.draw();
        EXPECT_EQ(h.drawn(), 0u);
        EXPECT_EQ(h.ot(49), 0x12abc000u + 49) << "untouched";
    }
    for (const u32 room : {40u, 41u, 120u}) {
        glow_scene h;
        packet_limit.set(h.ctx, packets_at + room);
        h.at_depth(10);
        h.draw();
        EXPECT_EQ(h.drawn(), (room - 1) / 40) << room;
        EXPECT_EQ(h.word((room - 1) / 40, 0), 0xeeeeeeeeu) << "nothing past the limit";
    }
}

TEST(hud_armed_unit_glow, ti_reads_its_own_glow_table) {
    constexpr u32 ti_at = 0x80190000;
    glow_scene h;
    synthetic_overlay_load("ti", &overlay_base_ti, ti_at, 0x44800);
    for (u32 k = 0; k < 8; ++k) {
        guest_write32(h.ctx, ti_at + 0x3eb0c + 12 * k, 0x200);
        guest_write32(h.ctx, ti_at + 0x3eb0c + 12 * k + 4, 0x208);
        guest_write32(h.ctx, ti_at + 0x3eb0c + 12 * k + 8, 0x00010203);
    }
    h.set_point(carrier_at, 0x200, 30 - 24, 0, 0);
    h.set_point(carrier_at, 0x208, 30 - 24, 0, 0);
    call<hud_armed_unit_glow_draw_ti>(h.ctx);
    ASSERT_EQ(h.drawn(), 8u);
    EXPECT_EQ(h.word(0, 1), 0x2e010203u);
    EXPECT_EQ(h.word(0, 0), 0x1babc000u + 29);
}
