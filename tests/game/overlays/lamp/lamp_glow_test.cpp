// The lamp's glow: projection, size and bearing, the packet and its link
// into the ordering table, and the pass after a dark phase left out.
#include "tests/game/overlays/lamp/lamp_fixture.h"

using namespace lamp_test;

namespace {

struct glow_scene : lamp_machine {
    explicit glow_scene(const lamp_image& i = tovak1_lamp) : lamp_machine(i) {
        created();
        draw_state();
        for (u32 k = 0; k < 12; ++k) guest_write32(ctx, packets_at + 4 * k, 0xeeeeeeee);
        guest_write8(ctx, entity_at + 63, 0x99);
    }
    void place(s32 x, s32 y, s32 z) {
        object().set_position_x(x), object().set_position_y(y), object().set_position_z(z);
    }
    u32 word(u32 k) { return guest_read32(ctx, packets_at + 4 * k); }
    s16 screen(u32 k, u32 half) { return (s16)(word(2 + 2 * k) >> (16 * half)); }
    u32 ot(u32 d) { return guest_read32(ctx, ot_at + 4 * d); }
    bool drawn() { return packet_write_ptr(ctx) != packets_at; }
};

}  // namespace

TEST(lamp_glow, the_diamond_turns_with_the_bearing_from_the_camera) {
    struct row {
        const char* what;
        s32 x, z;
        s16 local_z;  // the projected local point's z
        s32 a, b;     // half extents before the 1.5 stretch
    } rows[] = {
        {"straight ahead", 0, 2000, 0, 0, 64},       // d = 125, size = 8000 / 125
        {"on the camera's axis", 0, 0, 1000, 129, 0},  // x = z = 0: d = 62, size = 129
        {"ahead and right", 1000, 1000, 0, 91, 91},  // d = 62, size = 129, bearing (2896, 2896)
        {"ahead and left", -1000, 1000, 0, -92, 91},  // the shift rounds down
    };
    for (const lamp_image* image : {&tovak1_lamp, &ti_lamp}) {
        for (const row& r : rows) {
            glow_scene h(*image);
            h.place(r.x, 0, r.z);
            model_reference_point(h.ctx).set_z(r.local_z);
            image->glow_draw(h.ctx);
            ASSERT_TRUE(h.drawn()) << r.what;
            const u32 sxy = gte_read_data(h.ctx, 14);
            const s16 sx = (s16)(sxy & 0xffff), sy = (s16)(sxy >> 16);
            const s32 wide_a = r.a + (r.a >> 1), wide_b = r.b + (r.b >> 1);
            EXPECT_EQ(h.screen(0, 0), sx - wide_b) << r.what;
            EXPECT_EQ(h.screen(0, 1), sy + r.a) << r.what;
            EXPECT_EQ(h.screen(1, 0), sx + wide_a) << r.what;
            EXPECT_EQ(h.screen(1, 1), sy + r.b) << r.what;
            EXPECT_EQ(h.screen(2, 0), sx - wide_a) << r.what;
            EXPECT_EQ(h.screen(2, 1), sy - r.b) << r.what;
            EXPECT_EQ(h.screen(3, 0), sx + wide_b) << r.what;
            EXPECT_EQ(h.screen(3, 1), sy - r.a) << r.what;
            if (r.x == 0) {
                EXPECT_EQ(sx, 160) << r.what;
            }
            // The scaled bearing is left in the work vector when there is one.
            if (r.x != 0) {
                EXPECT_EQ((s16)guest_read16(h.ctx, 0x1f800054), r.a) << r.what;
                EXPECT_EQ((s16)guest_read16(h.ctx, 0x1f800058), r.b) << r.what;
            }
        }
    }
}

TEST(lamp_glow, packet_words_and_ordering_table_link) {
    glow_scene h;
    h.place(0, 0, 2000);
    h.image.glow_draw(h.ctx);
    EXPECT_EQ(packet_write_ptr(h.ctx), packets_at + 40);
    const u32 d = 2000 >> depth_shift;
    EXPECT_EQ(h.word(0), 0x09abc000u + d);
    EXPECT_EQ(h.ot(d), packets_at & 0xffffff);
    EXPECT_EQ(h.word(1), 0x2eff4281u);  // the entity's colour under the command byte
    EXPECT_EQ(h.word(3), 0x7a401020u);
    EXPECT_EQ(h.word(5), 0x002f1030u);
    EXPECT_EQ(h.word(7), 0xeeee3010u);  // high halves not written
    EXPECT_EQ(h.word(9), 0xeeee3030u);
    EXPECT_EQ(h.word(10), 0xeeeeeeeeu);
    // Nothing else of the table changes.
    EXPECT_EQ(h.ot(d - 1), 0x00abc000u + d - 1);
    EXPECT_EQ(h.ot(d + 1), 0x00abc000u + d + 1);
}

TEST(lamp_glow, depths_outside_the_table_and_a_full_packet_area_draw_nothing) {
    struct row {
        const char* what;
        s32 z;
        u32 room;  // bytes from the write pointer to the limit
        bool drawn;
    } rows[] = {
        {"last entry", 4095, 0x400, true},        // d = 255
        {"one past the table", 4096, 0x400, false}, // d = 256 = the count
        {"far beyond", 30000, 0x400, false},
        {"behind the camera", -500, 0x400, false},
        {"too near for an entry", 15, 0x400, false},  // d = 0
        {"packet just fits", 2000, 41, true},
        {"packet area full", 2000, 40, false},
    };
    for (const row& r : rows) {
        glow_scene h;
        h.draw_state(packets_at, packets_at + r.room);
        h.place(0, 0, r.z);
        h.block().set_flicker_flags(lamp_bits::dark_phase);
        h.image.glow_draw(h.ctx);
        EXPECT_EQ(h.drawn(), r.drawn) << r.what;
        EXPECT_EQ(packet_write_ptr(h.ctx), packets_at + (r.drawn ? 40 : 0)) << r.what;
        EXPECT_EQ(h.ot(ot_count), 0x00abc000u + ot_count) << r.what;  // the word after the table
        if (r.drawn) {
            EXPECT_EQ(h.ot((u32)r.z >> depth_shift), packets_at & 0xffffff) << r.what;
        }
        // The skip bit follows the phase whether or not anything was drawn.
        EXPECT_EQ(h.block().flicker_flags(), lamp_bits::dark_phase | lamp_bits::skip_glow) << r.what;
    }
}

TEST(lamp_glow, a_dark_phase_hides_the_glow_from_the_next_pass_until_one_pass_after_relighting) {
    glow_scene h;
    h.place(0, 0, 2000);
    // Phase per frame (set by the frame's flicker step before its draw pass),
    // and whether that pass draws.
    const struct {
        bool dark;
        bool drawn;
    } frames[] = {{false, true}, {true, true}, {true, false}, {true, false}, {false, false}, {false, true}, {false, true}};
    u32 n = 0;
    for (const auto& f : frames) {
        const u16 skip = h.block().flicker_flags() & lamp_bits::skip_glow;
        h.block().set_flicker_flags((u16)(skip | (f.dark ? lamp_bits::dark_phase : 0)));
        packet_write_ptr.set(h.ctx, packets_at);
        h.image.glow_draw(h.ctx);
        EXPECT_EQ(h.drawn(), f.drawn) << n++;
    }
}

TEST(lamp_glow, an_inactive_or_dark_lamp_draws_nothing_and_keeps_its_flicker_flags) {
    for (const u32 flags_a : {0x20u, 0x10u, 0u}) {
        glow_scene h;
        h.place(0, 0, 2000);
        h.object().set_flags_a(flags_a);
        h.block().set_flicker_flags(lamp_bits::dark_phase);
        h.image.glow_draw(h.ctx);
        EXPECT_FALSE(h.drawn()) << flags_a;
        EXPECT_EQ(h.block().flicker_flags(), lamp_bits::dark_phase) << flags_a;
    }
}
