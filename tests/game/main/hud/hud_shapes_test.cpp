/*
 * Calls the HUD's sprite, rectangle and stretched-sprite drawers on a fresh machine and checks
 * what they leave behind. The packet window starts at a known address, so the returned packet, the
 * moved write pointer and the header word are compared as plain offsets from it. The packets are
 * then read back through the HUD layer's ordering table, which gives drawing order instead of call
 * order. The last tests cover a window too small for the shape and several shapes in one layer.
 */
#include <gtest/gtest.h>

#include "tests/game/main/hud/hud_fixture.h"

namespace {
// Image 5: 24 x 16 at (10, 20) .. (34, 36) with its palette and page.
void sample_image(hud_machine& h) {
    // image() also stores the record's address in entry 5 of the slot table, so the drawers can be
    // given just the number 5.
    const texture_slot_record r = h.image(5);
    r.set_width(24);
    r.set_height(16);
    r.set_u0(10);
    r.set_v0(20);
    r.set_palette(0x7fc0);
    r.set_u1(34);
    r.set_v1(20);
    r.set_texture_page(0x0a35);
    r.set_u2(10);
    r.set_v2(36);
    r.set_u3(34);
    r.set_v3(36);
}
}  // namespace

TEST(hud_shapes, sprite_packet_and_translucency) {
    // The colour's top byte selects the mode: 0x7f102030 is below 0x80 and gives command byte
    // 0x66, while 0x80102030 gives 0x64. The same byte moves to bits 16 to 23 of the header, so
    // 0x7f becomes 0x7f0000.
    struct sprite_case {
        u32 colour, command_word, header;
    } cases[] = {
        {0x80102030, 0x64102030, 0x800000},
        {0x7f102030, 0x66102030, 0x7f0000},
        {0xff000001, 0x64000001, 0xff0000},
    };
    for (const auto& c : cases) {
        hud_machine h;
        sample_image(h);
        const u32 prim = call<hud_sprite_draw>(h.ctx, -3, 200, 5, c.colour);
        // The header word comes first, so the packet starts 4 bytes in. Header, tag and six
        // command words make the 32 bytes.
        EXPECT_EQ(prim, hud_machine::packets + 4);
        EXPECT_EQ(guest_read32(h.ctx, hud_machine::packets), c.header);  // kind 0
        EXPECT_EQ(packet_write_ptr(h.ctx), hud_machine::packets + 32);
        ASSERT_EQ(h.hud_packets(), std::vector<u32>{prim});
        // One merged packet: draw mode, the emptied second tag, the sprite.
        EXPECT_EQ(h.words(prim), (std::vector<u32>{0xe1000200 | (0x0a35 & 0x9ff), 0, c.command_word,
                                                  (u32)(u16)-3 | 200u << 16, 10u | 20u << 8 | 0x7fc0u << 16,
                                                  24u | 16u << 16}));
    }
}

TEST(hud_shapes, rectangle_is_one_colour_and_half_transparent_below_0x80) {
    for (u32 colour : {0x40a0b0c0u, 0x80a0b0c0u}) {
        hud_machine h;
        const u32 prim = call<hud_shade_rect_draw>(h.ctx, 10, 20, 30, 40, colour);
        const bool half = colour < 0x80000000;
        EXPECT_EQ(guest_read32(h.ctx, hud_machine::packets), (colour >> 24) << 16 | 3);
        EXPECT_EQ(packet_write_ptr(h.ctx), hud_machine::packets + 48);
        // Corners come from position plus size: x runs from 10 to 10 + 30 = 40, y from 20 to 20 +
        // 40 = 60. The first colour word gives its top byte to the command, the other three keep
        // the whole colour.
        EXPECT_EQ(h.words(prim), (std::vector<u32>{half ? 0xe1000220u : 0xe1000200u, 0,
                                                  (half ? 0x3a000000u : 0x38000000u) | 0xa0b0c0, 10u | 20u << 16,
                                                  colour, 40u | 20u << 16, colour, 10u | 60u << 16, colour,
                                                  40u | 60u << 16}));
    }
}

TEST(hud_shapes, stretched_sprite_maps_the_corners) {
    hud_machine h;
    sample_image(h);
    const u32 prim = call<hud_sprite_stretch_draw>(h.ctx, 5, 6, 100, 50, 5, 0x20010203);
    EXPECT_EQ(guest_read32(h.ctx, hud_machine::packets), 0x200001u);
    EXPECT_EQ(packet_write_ptr(h.ctx), hud_machine::packets + 44);
    const texture_slot_record r = h.image(5);
    // There is no draw mode word here, just nine words in the order top left, top right, bottom
    // left, bottom right.
    EXPECT_EQ(h.words(prim), (std::vector<u32>{0x2e010203, 5u | 6u << 16, r.corner0_word(), 105u | 6u << 16,
                                              r.corner1_word(), 5u | 56u << 16, r.corner2(), 105u | 56u << 16,
                                              r.corner3()}));
}

TEST(hud_shapes, exact_room_draws_nothing) {
    struct room_case {
        u32 bytes;  // left before the end of the half
        u32 (*draw)(hud_machine&);
    } cases[] = {
        {32, [](hud_machine& h) { return call<hud_sprite_draw>(h.ctx, 0, 0, 5, 0x80ffffff); }},
        {48, [](hud_machine& h) { return call<hud_shade_rect_draw>(h.ctx, 0, 0, 4, 4, 0x80ffffff); }},
        {44, [](hud_machine& h) { return call<hud_sprite_stretch_draw>(h.ctx, 0, 0, 4, 4, 5, 0x80ffffff); }},
    };
    for (const auto& c : cases) {
        // A shape that would end exactly at the limit is refused; a single spare byte lets it
        // through. The value of extra is therefore also the expected packet count.
        for (u32 extra : {0u, 1u}) {
            hud_machine h;
            sample_image(h);
            h.room(c.bytes + extra);
            const u32 before = packet_write_ptr(h.ctx);
            const u32 prim = c.draw(h);
            EXPECT_EQ(prim != 0, extra == 1) << c.bytes;
            EXPECT_EQ(h.hud_packets().size(), extra);
            // A refused draw must not move the write pointer, or the next shape would start behind
            // a gap.
            if (!extra) { EXPECT_EQ(packet_write_ptr(h.ctx), before); }
        }
    }
}

TEST(hud_shapes, later_shapes_are_drawn_first) {
    hud_machine h;
    sample_image(h);
    const u32 a = call<hud_sprite_draw>(h.ctx, 0, 0, 5, 0x80ffffff);
    const u32 b = call<hud_shade_rect_draw>(h.ctx, 0, 0, 4, 4, 0x80ffffff);
    const u32 c = call<hud_sprite_stretch_draw>(h.ctx, 0, 0, 4, 4, 5, 0x80ffffff);
    // Each shape is linked in front of those already in the entry, so the walk meets the last call
    // first.
    EXPECT_EQ(h.hud_packets(), (std::vector<u32>{c, b, a}));  // A ends on top
    // Nothing else of the layer's table moved.
    EXPECT_EQ(guest_read32(h.ctx, h.ot_entry(hud_machine::hud_layer, 0)), 0x00ffffffu);
}
