/*
 * Checks small HUD handlers: allocating and freeing a fade record, opening with a countdown,
 * drawing the mode badge, and reading a number from text. The element handlers find their element
 * through current_hud_element, so a test that calls one directly sets it first, while
 * hud_element_open is given the index. Results are read back from guest memory, the packet chain
 * and the recorded calls to the text library.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "game/records/font_record.h"
#include "tests/game/main/hud/hud_fixture.h"

TEST(element_handlers, fade_record_from_the_heap_and_back) {
    hud_machine h;
    const hud_element e = hud_elements(h.ctx, 4);
    current_hud_element.set(h.ctx, e.at);
    call<element_fade_alloc>(h.ctx);
    ASSERT_NE(e.data(), 0u);
    // The heap's header lies directly before the data, so the block is found by stepping back one
    // header.
    const heap_block block(h.ctx, e.data() - heap_block::record_size);
    EXPECT_EQ(block.tag(), element_fade_tag);
    for (u32 i = 0; i < hud_fade::record_size; i += 4) EXPECT_EQ(guest_read32(h.ctx, e.data() + i), 0u);
    // The heap walk expects this many live blocks, so the count has to follow each allocation and
    // free by hand.
    h.live_blocks = 1;
    h.heap_walk();
    call<element_fade_free>(h.ctx);
    EXPECT_EQ(e.data(), 0u);
    h.live_blocks = 0;
}

TEST(element_handlers, timed_open_fades_to_the_preset_over_15_frames) {
    hud_machine h;
    const hud_element e = hud_elements(h.ctx, 4);
    e.set_data(element_setup::fades);
    e.set_countdown_preset(90);
    e.set_level_preset(300);
    e.set_open(element_open_timed::address);
    e.fade().set_level(300);  // already at the open level
    call<hud_element_open>(h.ctx, 4);
    EXPECT_EQ(e.fade().countdown(), 90);
    EXPECT_EQ(e.fade().target(), 300);
    // A fade to the level the element already has still takes its 15 steps, and the countdown
    // waits for them.
    EXPECT_EQ(e.fade().steps(), 15);
    for (int i = 0; i < 15; ++i) call<hud_draw>(h.ctx);
    EXPECT_EQ(e.fade().level(), 300);
    EXPECT_EQ(e.fade().steps(), 0);
    EXPECT_EQ(e.fade().countdown(), 90);  // not counted while the fade ran
}

TEST(element_handlers, mode_badge_text_follows_the_level_and_the_sprite_does_not) {
    struct badge_case {
        u32 mode;
        s16 level;
        u32 room;
        // The font colour expected at the text call: 17 in mode 2, 43 in modes 0 and 1.
        u16 value;
        bool sprite;
    } cases[] = {
        {2, 0, 100, 17, true},
        {1, 4096, 100, 43, true},
        {0, 1000, 24, 43, false},  // exactly 24 bytes left: no sprite
    };
    for (const auto& c : cases) {
        hud_machine h;
        const texture_slot_record image = h.image(badge_slot);
        image.set_width(40);
        image.set_height(12);
        image.set_u0(1);
        image.set_v0(2);
        image.set_palette(3);
        image.set_texture_page(0xffff);
        const hud_element e = hud_elements(h.ctx, 14);
        e.set_data(element_setup::fades);
        e.fade().set_level(c.level);
        current_hud_element.set(h.ctx, e.at);
        game_mode_word.set(h.ctx, c.mode);
        h.room(c.room);
        const u32 p = packet_write_ptr(h.ctx);
        std::vector<u16> values;
        // Sampled during the call, since the colour is a field of the font record and not an
        // argument.
        h.log.watch(font_text_draw_id::address, 0,
                    [&](guest_context& x) { values.push_back(font_record(x, badge_font).colour()); });
        call<mode_badge_draw>(h.ctx);
        const auto text = h.log.to(font_text_draw_id::address);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(values, std::vector<u16>{c.value});
        EXPECT_EQ(text[0].a0, badge_font);
        EXPECT_EQ(text[0].a1, badge_text);
        // The text library takes a fade, the reverse of a level: level 1000 gives 3096.
        EXPECT_EQ(text[0].a2, (u32)(4096 - c.level));
        EXPECT_EQ(text[0].a3, hud_machine::world_layer);
        const auto sprites = h.walk(h.ot_entry(hud_machine::world_layer));
        if (!c.sprite) {
            EXPECT_TRUE(sprites.empty());
            EXPECT_EQ(packet_write_ptr(h.ctx), p);
            continue;
        }
        ASSERT_EQ(sprites, std::vector<u32>{p});
        EXPECT_EQ(packet_write_ptr(h.ctx), p + 24);
        // The page 0xffff is masked to 0x9ff beside the dithering bit 0x200. The colour stays
        // 0x808080, the neutral value for a textured sprite, even at level 0.
        EXPECT_EQ(h.words(p), (std::vector<u32>{0xe1000200 | 0x9ff, 0x66808080, 360u | 16u << 16,
                                               1u | 2u << 8 | 3u << 16, 40u | 12u << 16}));
    }
}

TEST(element_handlers, mode_badge_passes_its_stack_arguments) {
    hud_machine h;
    const hud_element e = hud_elements(h.ctx, 14);
    e.set_data(element_setup::fades);
    current_hud_element.set(h.ctx, e.at);
    auto& draw = stub_at<font_text_draw_id>(0);
    call<mode_badge_draw>(h.ctx);
    ASSERT_EQ(draw.calls.size(), 1u);
    EXPECT_EQ(draw.calls[0].stack[0], hud_ot_index);
    EXPECT_EQ(draw.calls[0].stack[1], 0u);
    EXPECT_EQ(draw.calls[0].stack[2], 0u);
}

TEST(element_handlers, number_reader) {
    struct number_case {
        const char* text;
        u32 value, digits;
    } cases[] = {
        {"120x", 120, 3},
        {"007", 7, 3},
        {"5#C", 5, 1},
        {"4294967297.", 1, 10},  // 32-bit arithmetic
    };
    for (const auto& c : cases) {
        hud_machine h;
        const u32 text = 0x80166000, word = 0x80166100;
        // The inclusive bound copies the closing zero as well.
        for (u32 i = 0; i <= std::strlen(c.text); ++i) guest_write8(h.ctx, text + i, (u8)c.text[i]);
        guest_write32(h.ctx, word, text);
        EXPECT_EQ(call<text_number_read>(h.ctx, word), c.value) << c.text;
        // The pointer ends on the first character that is not a digit, not past it. The ten-digit
        // case is 2 to the power 32 plus 1, which wraps to 1.
        EXPECT_EQ(guest_read32(h.ctx, word), text + c.digits) << c.text;
    }
}
