/*
 * Checks menu text drawing, number formatting and text measuring on a small guest machine whose
 * font, texture slot, view and packet buffer sit at fixed addresses. Drawing takes a text state,
 * writes a glyph packet at packet_write_ptr and puts it at the front of the view's chain; the
 * tests read those words back. Measuring expands placeholders into scratch memory and adds up
 * glyph advances, so an expected width follows from the characters alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/world/world.h"
#include "game/records/menu_text_record.h"
#include "game/records/text_cursor.h"
#include "game/records/render_view.h"
#include "game/records/texture_set.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 font_at = 0x80100000, glyphs_at = 0x80100100, slots_at = 0x80100800, slot_record = 0x80100840;
constexpr u32 view_at = 0x80101000, ot_at = 0x80101400, packets = 0x80110000, state_at = 0x80102000;
constexpr u32 text_at = 0x80103000, args_at = 0x80103400, out_at = 0x80103800;

// A font whose glyph for code c advances c - 30 pixels (so sums tell which
// characters were measured), on texture slot 3.
struct menu_text_machine {
    game_machine m;
    guest_context& ctx = m.ctx;
    // packet_room is the distance from the buffer's start to packet_limit; small values force the
    // out-of-room paths.
    menu_text_machine(u32 packet_room = 0x1000) {
        debug_font f(ctx, font_at);
        f.set_texture_id(3);
        f.set_glyphs(glyphs_at);
        f.set_baseline(100);
        for (u32 c = 32; c < 128; ++c) {
            // Glyph records are 5 bytes and start at code 32, so the record of 'A' (65) is at
            // index 33.
            glyph g(ctx, glyphs_at + (c - 32) * 5);
            g.set_u((u8)c);
            g.set_v(8);
            g.set_width(7);
            g.set_advance((u8)(c - 30));
            g.set_height(0x0c);
        }
        texture_slot_table.set(ctx, slots_at);
        guest_write32(ctx, slots_at + 4 * f.texture_id(), slot_record);  // the table's cells: slot record addresses by id
        texture_slot_record t(ctx, slot_record);
        t.set_u0(0x40);
        t.set_v0(0x20);
        t.set_palette(0x7abc);
        t.set_texture_page(0xfe5f);
        render_view(ctx, view_at).set_ot_entry(ot_at);
        // 0xffffff in the low 24 bits marks the end of the chain, and the first packet drawn has
        // to carry it on as its own link.
        guest_write32(ctx, ot_at, 0x00ffffff);
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets + packet_room);
        // Fills place_values with ten powers of ten, 1 to 1000000000; the largest still fits in 32
        // bits.
        for (u32 i = 0; i < 10; ++i) {
            u32 p = 1;
            for (u32 k = 0; k < i; ++k) p *= 10;
            guest_write32(ctx, place_values.address + 4 * i, p);
        }
        menu_text_state st = state();
        st.set_font(font_at);
        st.set_colour(0x00402010);
        st.set_x(50);
        st.set_y(20);
        st.set_view(view_at);
    }
    menu_text_state state() { return menu_text_state(ctx, state_at); }
    void put_string(u32 at, const std::string& s) {
        // The loop includes i == size so that the terminating zero is written too; read_string
        // needs it to stop.
        for (u32 i = 0; i <= s.size(); ++i) guest_write8(ctx, at + i, i < s.size() ? (u8)s[i] : 0);
    }
    std::string read_string(u32 at) {
        std::string s;
        for (u32 c; (c = guest_read8(ctx, at + (u32)s.size())) != 0;) s += (char)c;
        return s;
    }
    u32 word(u32 at) { return guest_read32(ctx, at); }
};
}  // namespace

TEST(menu_text, glyph_packet_heights_and_linking) {
    struct case_ { u8 code; u8 height_code; s16 transparency; u32 want_y, want_h, want_command; };
    // 0xf4 is -12 as a signed byte: the packet still gets a height of 12, but its top sits 9 rows
    // above the baseline instead of 12. Semi-transparency shows as bit 0x2 of the command, 0x64
    // against 0x66.
    const case_ cases[] = {
        {'A', 0x0c, 0, 20 + 100 - 12, 12, 0x64},  // ends on the row above the baseline
        {'g', 0xf4, 0, 20 + 100 - 9, 12, 0x64},   // a descender: 3 rows below
        {'B', 0x0c, 1, 20 + 100 - 12, 12, 0x66},  // semi-transparent
    };
    for (const auto& c : cases) {
        menu_text_machine t;
        glyph(t.ctx, glyphs_at + (c.code - 32u) * 5).set_height(c.height_code);
        t.state().set_transparency(c.transparency);
        EXPECT_EQ(call<text_glyph_draw>(t.ctx, state_at, (u32)c.code), c.code - 30u);
        EXPECT_EQ(t.word(packets), 0x06ffffffu);  // count 6, took the entry's old link
        // 0xfe5f & 0x19f is 0x1f, so the word is 0xe100023f; the slot's other page bits must not
        // reach the packet.
        EXPECT_EQ(t.word(packets + 4), 0xe1000220u | (0xfe5fu & 0x19f));
        EXPECT_EQ(t.word(packets + 8), 0u);
        EXPECT_EQ(t.word(packets + 12), 0x00402010u | c.want_command << 24);
        EXPECT_EQ(t.word(packets + 16), 50u | c.want_y << 16);
        // The glyph's texture position is added to the slot's: for 'A', u is 0x41 + 0x40 = 0x81
        // and v is 8 + 0x20 = 0x28. The palette fills the upper half.
        EXPECT_EQ(t.word(packets + 20), ((c.code + 0x40u) & 0xff) | (8u + 0x20) << 8 | 0x7abcu << 16);
        EXPECT_EQ(t.word(packets + 24), 7u | c.want_h << 16);
        EXPECT_EQ(t.word(ot_at), packets & 0xffffff);
        EXPECT_EQ(packet_write_ptr(t.ctx), packets + 28);
        EXPECT_EQ(t.state().x(), 50);  // the cursor stays
    }
}

TEST(menu_text, glyph_needs_room_in_the_packet_buffer) {
    menu_text_machine t(32);  // next + 32 is not below the end
    // A packet takes 28 bytes and would fit in 32, but the room check is stricter. On failure the
    // advance is 0 and nothing is linked or reserved.
    EXPECT_EQ(call<text_glyph_draw>(t.ctx, state_at, (u32)'A'), 0u);
    EXPECT_EQ(t.word(ot_at), 0x00ffffffu);
    EXPECT_EQ(packet_write_ptr(t.ctx), packets);
}

TEST(menu_text, shadowed_text_draws_each_shadow_under_its_glyph) {
    menu_text_machine t;
    t.state().set_transparency(1);
    t.put_string(text_at, "Hi\x07");  // a code without a glyph record is left out
    call<text_draw_shadowed>(t.ctx, state_at, text_at);
    // Cursor: the advances of H and i; state restored.
    EXPECT_EQ(t.state().x(), 50 + ('H' - 30) + ('i' - 30));
    EXPECT_EQ(t.state().y(), 20);
    EXPECT_EQ(t.state().colour(), 0x00402010u);
    EXPECT_EQ(t.state().transparency(), 1);
    EXPECT_EQ(packet_write_ptr(t.ctx), packets + 4 * 28);
    // Chain from the entry: shadow of i, i, shadow of H, H.
    const u32 shadow = ((0x20 + 0x40) >> 2) | ((0x40 + 0x10) >> 2) << 8 | ((0x10 + 0x20) >> 2) << 16;
    struct want { u32 packet; u32 colour; u32 x, y; };
    const u32 ix = 50 + 'H' - 30;
    // New packets go to the front, so the one written last is drawn first. A glyph is therefore
    // written before its shadow and ends up on top of it. The shadow is opaque although the text
    // is semi-transparent, and sits one pixel right and down.
    const want chain[] = {{packets + 84, shadow | 0x64u << 24, ix + 1, 21},
                          {packets + 56, 0x00402010u | 0x66u << 24, ix, 20},
                          {packets + 28, shadow | 0x64u << 24, 51, 21},
                          {packets + 0, 0x00402010u | 0x66u << 24, 50, 20}};
    u32 link = t.word(ot_at) & 0xffffff;
    for (const auto& w : chain) {
        ASSERT_EQ(link, w.packet & 0xffffff);
        EXPECT_EQ(t.word(w.packet + 12), w.colour);
        EXPECT_EQ(t.word(w.packet + 16), w.x | (w.y + 100 - 12) << 16);
        link = t.word(w.packet) & 0xffffff;
    }
    EXPECT_EQ(link, 0xffffffu);
}

TEST(menu_text, format_decimal_cases) {
    struct case_ { u32 value, digits; const char* want; };
    // A value with too many digits becomes that many nines: 10 with one digit gives 9. 0x80000000
    // is taken as unsigned, and 0 still prints one digit.
    const case_ cases[] = {{0, 8, "0"}, {1205, 8, "1205"}, {123456789, 8, "99999999"},
                           {100000000, 8, "99999999"}, {99999999, 8, "99999999"}, {7, 1, "7"},
                           {10, 1, "9"}, {0x80000000u, 9, "999999999"}, {1000, 4, "1000"}};
    for (const auto& c : cases) {
        menu_text_machine t;
        // args_at holds the output position, which the call moves past the digits it wrote. The
        // test adds the terminator itself before reading the string.
        guest_write32(t.ctx, args_at, out_at);
        const u32 n = call<format_decimal>(t.ctx, args_at, c.value, c.digits);
        EXPECT_EQ(n, strlen(c.want)) << c.value;
        EXPECT_EQ(t.word(args_at), out_at + n) << c.value;
        guest_write8(t.ctx, out_at + n, 0);
        EXPECT_EQ(t.read_string(out_at), c.want) << c.value;
    }
}

TEST(menu_text, measure_expands_placeholders_in_the_packet_buffer) {
    auto adv = [](const std::string& s) {
        u32 w = 0;
        for (char c : s) w += (u32)c - 30;
        return w;
    };
    struct case_ { const char* text; std::vector<u32> args; std::string want; };
    menu_text_machine t;
    t.put_string(0x80104000, "ab");
    t.put_string(0x80104010, "");
    // '#' takes a number and '^' the address of a string, in order from args_at. For x42y the
    // width is 90 + 22 + 20 + 91 = 223.
    const case_ cases[] = {
        {"x#y", {42}, "x42y"},
        {"<^>", {0x80104000}, "<ab>"},
        {"#", {0}, "0"},
        {"", {}, ""},
        {"^#", {0x80104010, 7}, "7"},  // an empty string still takes its argument
        {"a\tb", {}, "ab"},            // codes below the space are left out
    };
    for (const auto& c : cases) {
        t.put_string(text_at, c.text);
        for (u32 i = 0; i < c.args.size(); ++i) guest_write32(t.ctx, args_at + 4 * i, c.args[i]);
        EXPECT_EQ(call<text_format_measure>(t.ctx, text_at, glyphs_at, args_at), adv(c.want)) << c.text;
        EXPECT_EQ(t.read_string(packets), c.want) << c.text;
        EXPECT_EQ(packet_write_ptr(t.ctx), packets);  // not reserved
    }
}

TEST(menu_text, measure_falls_back_to_the_heap_and_cuts_long_expansions) {
    {
        menu_text_machine t(255);  // next + 255 is not below the end
        auto& alloc = stub_at<heap_alloc>(0x80120000);
        auto& free_ = stub_at<heap_free>(0);
        t.put_string(text_at, "^^");
        std::string long_text(200, 'k');
        t.put_string(0x80105000, long_text);
        for (u32 i = 0; i < 2; ++i) guest_write32(t.ctx, args_at + 4 * i, 0x80105000);  // the string twice
        // Of the 255 bytes requested one goes to the terminator, which leaves 254 characters. The
        // heap is stubbed, so the text can still be read at 0x80120000 after the free.
        const u32 w = call<text_format_measure>(t.ctx, text_at, glyphs_at, args_at);
        EXPECT_EQ(w, 254u * ('k' - 30));  // 400 characters cut to 254
        EXPECT_EQ(t.read_string(0x80120000), std::string(254, 'k'));
        ASSERT_EQ(alloc.calls.size(), 1u);
        EXPECT_EQ(alloc.calls[0].a[0], 255u);
        EXPECT_EQ(alloc.calls[0].a[1], menu_text_heap_tag);
        ASSERT_EQ(free_.calls.size(), 1u);
        EXPECT_EQ(free_.calls[0].a[0], 0x80120000u);
    }
    {
        menu_text_machine t(100);
        // With the packet buffer too small and the heap answering 0, measuring gives up with width
        // 0.
        stub_at<heap_alloc>(0);
        t.put_string(text_at, "abc");
        EXPECT_EQ(call<text_format_measure>(t.ctx, text_at, glyphs_at, args_at), 0u);
        EXPECT_EQ(guest_read8(t.ctx, packets), 0u);  // nothing written
    }
}
