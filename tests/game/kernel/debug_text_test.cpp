/*
 * Checks number formatting, text layout and drawing by reading back guest memory: the cursor, the
 * line buffer and the GPU packets linked into an ordering table. A text_bench sets up a view,
 * three textures, a font and a cursor at fixed addresses, and the tests call the guest routines on
 * them. Glyph and image tests inspect the packets directly. Layout tests first call record_lines,
 * which replaces the drawing routine, so wrapping and alignment are judged by the text and pen
 * position of the lines. The last test ends with one pass through the real drawing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kernel/debug_text.h"
#include "game/records/gpu_packet.h"
#include "game/kernel/texture_sets.h"
#include "game/kernel/display.h"
#include "game/library/gpu_lib.h"
#include "game/records/render_view.h"
#include "game/records/texture_set.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
// The areas must not overlap. Besides the addresses named here, texture records start at
// 0x80193000, argument words at 0x80198000, and the packet area is 0x1000 bytes long.
constexpr u32 view_at = 0x80190000, table_at = 0x80190400;  // the view's current ordering table
constexpr u32 packets = 0x801a0000;
constexpr u32 slots = 0x80192000, font_at = 0x80194000, glyphs_at = 0x80195000;
constexpr u32 cursor_at = 0x80196000, text_at = 0x80197000, arg_text = 0x80197800;
constexpr u16 line_height = 12;

// The font: letters 6 wide advancing 8, spaces advancing 4, 'g' with a
// descender. Texture 0 is the font, 1 an even image, 2 an image at an odd u.
struct text_bench {
    fresh_machine m;
    // Refers into m, which is therefore declared before it.
    guest_context& ctx = m.ctx;
    text_bench() {
        ctx.sp() = 0x801ff000;
        render_view(ctx, view_at).set_ot_entry(table_at);
        // Links the ordering table backwards: entry 3 points at entry 2 (0x190408 in 24 bits), and
        // entry 0 carries the end mark. A packet added at a depth is then followed by the lower
        // entries.
        for (u32 i = 0; i < 8; ++i) poke32(table_at + 4 * i, i == 0 ? prim_tag_end : (table_at + 4 * (i - 1)) & 0xffffff);
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets + 0x1000);
        texture_slot_table.set(ctx, slots);
        texture(0, 64, 32, 128, 128, 0x7f00, 0x1234);
        texture(1, 10, 20, 16, 8, 0x1111, 0x22);
        texture(2, 11, 20, 16, 9, 0x3333, 0x44);
        debug_font f(ctx, font_at);
        f.set_texture_id(0);
        f.set_glyphs(glyphs_at);
        f.set_line_height(line_height);
        for (u32 c = 32; c < 128; ++c) {
            // The glyph table starts at the space, code 32, so 'A' (65) uses record 33.
            glyph g = table_entry<glyph>(ctx, glyphs_at, c - 32);
            // The character code doubles as the u coordinate, which lets a test recognise a glyph
            // from its packet.
            g.set_u((u8)c);
            g.set_v(1);
            g.set_width(6);
            g.set_advance(c == ' ' ? 4 : 8);
            g.set_height(c == 'g' ? 0xf4 : 10);
        }
        text_cursor t = cursor();
        t.set_view(view_at);
        t.set_font(font_at);
        t.set_margin(10);
        t.set_box_width(100);
        t.set_depth(3);
        t.set_x(10);
        t.set_y(20);
        t.set_colour(0x00112233);
        const char digits[] = "0123456789abcdef";
        // Digits are looked up in guest memory, so the formatter needs this table filled first.
        for (u32 i = 0; i < 16; ++i) text_digits.set(ctx, i, (u8)digits[i]);
    }
    void texture(u32 id, u8 u, u8 v, u8 w, u8 h, u16 clut, u16 page) {
        texture_slot_record r(ctx, 0x80193000 + 16 * id);
        r.set_u0(u);
        r.set_v0(v);
        r.set_width(w);
        r.set_height(h);
        r.set_palette(clut);
        r.set_texture_page(page);
        r.set_corner1_word(0x00010000u * page | (u + w - 1u));
        // Corners name the last texel inside the image, not the one after it: texture 2 reaches u
        // = 11 + 16 - 1 = 26 and v = 20 + 9 - 1 = 28.
        r.set_corner2((u16)(u | (v + h - 1) << 8));
        r.set_corner3((u16)((u + w - 1) | (v + h - 1) << 8));
        poke32(slots + 4 * id, r.at);
    }
    text_cursor cursor() const { return text_cursor(ctx, cursor_at); }
    // Index 3 is the depth set in the cursor. The mask removes the length byte and leaves the
    // 24-bit link.
    u32 entry_head() const { return peek32(table_at + 4 * 3) & 0xffffff; }
};

// One drawn line: its text (inline codes as "<code:word>") and where the pen was.
struct drawn_line {
    std::string text;
    s32 x, y;
    bool operator==(const drawn_line&) const = default;
};
// Lets a failed comparison print the lines readably.
std::ostream& operator<<(std::ostream& o, const drawn_line& l) { return o << "{\"" << l.text << "\", " << l.x << ", " << l.y << "}"; }

std::string decode_line(guest_context& ctx, u32 s) {
    std::string out;
    // The length limit ends the loop even when a string has no terminator.
    for (u32 p = s; out.size() < 400;) {
        u8 c = (u8)guest_read8(ctx, p);
        if (c == 0) break;
        // Codes 1 to 4 are followed by a four-byte little-endian word that may contain zero bytes,
        // so it has to be stepped over as a unit. The bytes 1, ff, 00, ff, 00 become "<1:ff00ff>".
        if (c >= 1 && c <= 4) {
            u32 w = 0;
            for (u32 i = 0; i < 4; ++i) w |= guest_read8(ctx, p + 1 + i) << (8 * i);
            char buf[32];
            std::snprintf(buf, sizeof buf, "<%u:%x>", c, w);
            out += buf;
            p += 5;
        } else {
            out.push_back((char)c);
            p += 1;
        }
    }
    return out;
}

// Replaces text_draw_string with a recorder of the lines text_vprintf lays out.
std::vector<drawn_line>& record_lines(text_bench& b) {
    // Static, so the returned reference stays valid; it is cleared here because the cases share
    // it.
    static std::vector<drawn_line> lines;
    lines.clear();
    // The stub keeps a reference to the bench, which must outlive the calls. It does not move the
    // pen, so x and y are where the layout placed the line.
    stub_at<text_draw_string>([&b](guest_context& c) {
        // Lines arrive with mode 1 even when centred or right-aligned, because the layout has
        // already moved x.
        EXPECT_EQ(c.a2(), 1u);
        lines.push_back({decode_line(c, c.a1()), b.cursor().x(), b.cursor().y()});
    });
    return lines;
}

// Writes the words as the argument array for text_vprintf and returns its address; an empty list
// writes nothing.
u32 values(guest_context& ctx, const std::vector<u32>& v) {
    const u32 at = 0x80198000;
    for (u32 i = 0; i < v.size(); ++i) guest_write32(ctx, at + 4 * i, v[i]);
    return at;
}
}  // namespace

TEST(debug_text, numbers_are_formatted_right_aligned_in_twelve_bytes) {
    struct case_ {
        s32 value;
        u32 width, flags;
        u32 start;  // offset of the result in the buffer
        const char* text;
    };
    // The terminator sits at byte 11, so a result starts at 11 minus its length: "-7" starts at 9.
    // Padding with spaces counts the sign in the width, while zero padding puts the sign in front
    // of the full width, so -42 in width 6 takes 6 or 7 characters. A width that is too small cuts
    // nothing.
    const case_ cases[] = {
        {-42, 6, 0, 5, "   -42"},
        {-42, 6, number_zero_pad, 4, "-000042"},
        {0x1f, 0, number_hex, 9, "1f"},
        {-1, 0, number_unsigned, 1, "4294967295"},
        {-1, 0, number_hex, 3, "ffffffff"},
        {0, 0, 0, 10, "0"},
        {12345, 2, 0, 6, "12345"},
        {7, 3, number_zero_pad, 8, "007"},
        {-7, 0, 0, 9, "-7"},
    };
    for (const case_& c : cases) {
        text_bench b;
        const u32 buffer = text_number_buffer;
        u32 r = call<text_format_number>(b.ctx, (u32)c.value, buffer, c.width, c.flags);
        EXPECT_EQ(r - buffer, c.start) << c.value << " " << c.flags;
        EXPECT_EQ(peek_string(r), c.text) << c.value << " " << c.flags;
        EXPECT_EQ(peek32(buffer + 8) >> 24, 0u);  // byte 11 ends the text
    }
}

TEST(debug_text, a_glyph_is_a_sprite_packet_linked_at_the_cursor_depth) {
    text_bench b;
    u32 old_head = b.entry_head();
    EXPECT_EQ(call<text_draw_char>(b.ctx, cursor_at, 'A'), 0u);
    EXPECT_EQ(b.cursor().x(), 18);
    // A glyph takes 24 bytes: the tag and the five words counted in its top byte.
    EXPECT_EQ(packet_write_ptr(b.ctx), packets + 24);
    EXPECT_EQ(b.entry_head(), packets & 0xffffff);
    // The new packet links to the previous head and becomes the head itself, so later packets at
    // the same depth come first in the list.
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).tag(), 5u << 24 | old_head);
    // Some page bits are masked away: 0x1234 & 0x9ff is 0x034, giving 0xe1000234.
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).draw_mode(), 0xe1000200u | (0x1234 & 0x9ff));
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).command(), 0x64112233u);
    // The glyph stands on the bottom of the 12-pixel line: 20 + 12 - 10 = 22.
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).position(), 10u | (20u + 12 - 10) << 16);
    // The glyph's u and v are offsets into the font image, so its origin (64, 32) is added: u is
    // 65 + 64 = 129 and v is 33.
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).texcoord(), (u32)('A' + 64) | (1 + 32) << 8 | 0x7f00u << 16);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).size(), 6u | 10u << 16);
    // A descender: 256 - 0xf4 = 12 pixels reaching 3 below the base line.
    call<text_draw_char>(b.ctx, cursor_at, 'g');
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets + 24).position(), 18u | (20u + 12 - 12 + 3) << 16);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets + 24).size(), 6u | 12u << 16);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets + 24).tag() & 0xffffff, packets & 0xffffff);  // drawn before the first
    // New line.
    EXPECT_EQ(call<text_draw_char>(b.ctx, cursor_at, '\n'), 0u);
    EXPECT_EQ(b.cursor().x(), 10);
    EXPECT_EQ(b.cursor().y(), 32);
    // A full packet area: nothing drawn, the pen moves anyway.
    packet_limit.set(b.ctx, packet_write_ptr(b.ctx) + 24);
    u32 before = packet_write_ptr(b.ctx);
    EXPECT_EQ(call<text_draw_char>(b.ctx, cursor_at, 'B'), 3u);
    EXPECT_EQ(b.cursor().x(), 18);
    EXPECT_EQ(packet_write_ptr(b.ctx), before);
}

TEST(debug_text, texture_images_are_sprites_or_quads) {
    text_bench b;
    EXPECT_EQ(call<texture_sprite_draw>(b.ctx, 1, view_at, 40, 50, 3, 0x808080), 0u);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).tag() >> 24, 5u);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).draw_mode(), 0xe1000222u);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).command(), 0x64808080u);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).position(), 40u | 50u << 16);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).texcoord(), 10u | 20u << 8 | 0x1111u << 16);
    EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).size(), 16u | 8u << 16);
    // An odd u: a four-point polygon of 40 bytes.
    u32 q = packets + 24;
    EXPECT_EQ(call<texture_sprite_draw>(b.ctx, 2, view_at, 40, 50, 3, 0x808080), 0u);
    // The polygon takes 40 bytes: the tag and nine words.
    EXPECT_EQ(packet_write_ptr(b.ctx), q + 40);
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).tag() >> 24, 9u);
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).tag() & 0xffffff, packets & 0xffffff);
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).command(), 0x2c808080u);
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).xy0(), 40u | 50u << 16);
    // Screen corners lie one past the image, 40 + 16 = 56, while the texture corners checked below
    // stop at the last texel.
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).xy1(), 56u | 50u << 16);
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).xy2(), 40u | 59u << 16);
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).xy3(), 56u | 59u << 16);
    texture_slot_record t(b.ctx, peek32(slots + 8));
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).uv0(), t.corner0_word());
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).uv1(), t.corner1_word());
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).uv2(), t.corner2());
    EXPECT_EQ(gpu_flat_textured_quad_packet(b.ctx, q).uv3(), t.corner3());
    // As with glyphs, space for exactly one packet is refused, here with 40 bytes left.
    packet_limit.set(b.ctx, packet_write_ptr(b.ctx) + 40);
    EXPECT_EQ(call<texture_sprite_draw>(b.ctx, 2, view_at, 0, 0, 3, 0), 3u);
}

TEST(debug_text, strings_are_measured_aligned_and_carry_colours_and_images) {
    {
        text_bench b;
        // "ab", colour, image 1 (16 wide) centred, "c": width 8 + 8 + 16 + 8 = 40.
        const std::vector<u8> s = {'a', 'b', 1, 0x44, 0x33, 0x22, 0x00, 3, 1, 0, 0, 0, 'c', 0};
        poke_bytes(text_at, s);
        b.cursor().set_x(100);
        call<text_draw_string>(b.ctx, cursor_at, text_at, 2);
        // Mode 2 centres on x: the 40 pixels start at 100 - 20 = 80, and the pen ends after them
        // at 120.
        EXPECT_EQ(b.cursor().x(), 100 - 20 + 40);
        // The colour code changes the cursor, so the new colour outlasts the string.
        EXPECT_EQ(b.cursor().colour(), 0x223344u);
        // Packets: a, b (colour 0x112233), image, c (0x223344), newest first.
        u32 c_packet = packets + 24 * 3;
        EXPECT_EQ(b.entry_head(), c_packet & 0xffffff);
        EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, c_packet).command(), 0x64223344u);
        EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, c_packet).position() & 0xffff, 80u + 8 + 8 + 16);
        u32 image = packets + 48;
        EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, image).texcoord(), 10u | 20u << 8 | 0x1111u << 16);
        EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, image).position(), 96u | (20u + (12 - 8) / 2) << 16);  // centred on the line
        EXPECT_EQ(gpu_mode_sprite_packet(b.ctx, packets).command(), 0x64112233u);
    }

    // Mode 3 ends at x; the other image codes align to the top and the bottom.
    text_bench c;
    // Code 2 puts image 1 at the top of the line and code 4 puts it at the bottom.
    const std::vector<u8> t = {2, 1, 0, 0, 0, 4, 1, 0, 0, 0, 0};
    poke_bytes(text_at, t);
    c.cursor().set_x(100);
    call<text_draw_string>(c.ctx, cursor_at, text_at, 3);
    EXPECT_EQ(c.cursor().x(), 100);
    // Two images of 16 make 32 pixels, so the string starts at 100 - 32 = 68.
    EXPECT_EQ(gpu_mode_sprite_packet(c.ctx, packets).position(), 68u | 20u << 16);
    EXPECT_EQ(gpu_mode_sprite_packet(c.ctx, packets + 24).position(), 84u | (20u + 12 - 8) << 16);
}

TEST(debug_text, lines_wrap_at_the_last_space_and_long_words_are_cut) {
    struct case_ {
        const char* text;
        std::vector<drawn_line> lines;
    };
    // Box 100 from x = 10: letters 8, spaces 4.
    const case_ cases[] = {
        {"hello world again", {{"hello world", 10, 20}, {"again", 10, 32}}},
        {"hello world   again", {{"hello world", 10, 20}, {"again", 10, 32}}},
        {"abcdefghijklmn", {{"abcdefghijkl", 10, 20}, {"mn", 10, 32}}},
        {"one\ntwo", {{"one", 10, 20}, {"two", 10, 32}}},
        {"", {}},
    };
    for (const case_& c : cases) {
        text_bench b;
        auto& lines = record_lines(b);
        poke_string(text_at, c.text);
        call<text_vprintf>(b.ctx, cursor_at, text_at, values(b.ctx, {}));
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(debug_text, conversions_insert_numbers_strings_codes_and_alignment) {
    // The executable's conversion table: 'd' decimal, 'u' unsigned, 'x' hex,
    // 's' string, 'c' and 't' codes, 'j' alignment, 'p' indirect; the rest widths.
    auto seed_table = [](guest_context& ctx) {
        for (u32 i = 0; i < text_conversion_table.count; ++i) text_conversion_table.set(ctx, i, text_conv_width);
        // The table starts at 'c', so 'd' has index 1 and no letter before 'c' can be set here.
        auto set = [&](char c, u32 h) { text_conversion_table.set(ctx, (u32)(c - 'c'), h); };
        set('d', text_conv_decimal);
        set('u', text_conv_unsigned);
        set('x', text_conv_hex);
        set('s', text_conv_string);
        set('c', text_conv_code);
        set('t', text_conv_code);
        set('j', text_conv_alignment);
        set('p', text_conv_indirect);
    };
    struct case_ {
        const char* format;
        std::vector<u32> values;
        std::vector<drawn_line> lines;
    };
    // Lies 0x100 bytes after the argument words, leaving room for 64 of them.
    const u32 pointed = 0x80198100;
    // In "%pd" the value is an address and the number printed is the word stored there. "%j" takes
    // its letter from the format and uses up no value. A line may fill the box exactly:
    // "yyyyyyyyyyy 7" is 88 + 4 + 8 = 100 wide and stays whole, though after "xx " the string
    // alone would reach 20 + 88 = 108.
    const case_ cases[] = {
        {"n=%5d|", {(u32)-42}, {{"n=  -42|", 10, 20}}},
        {"%04x %u", {0x1f, 7}, {{"001f 7", 10, 20}}},
        {"%pd", {pointed}, {{"99", 10, 20}}},
        {"100%%", {}, {{"100%", 10, 20}}},
        // An alignment conversion ends the line without a new line; the next
        // line is centred: "mid" is 24 wide, x = 10 + (100 - 24) / 2.
        {"ab%jcmid", {}, {{"ab", 10, 20}, {"mid", 48, 20}}},
        {"%jrend", {}, {{"end", 10 + 100 - 24, 20}}},
        {"%cab", {0x00ff00ff}, {{"<1:ff00ff>ab", 10, 20}}},
        {"x%tb", {1}, {{"x<4:1>", 10, 20}}},
        // The inserted string does not fit after "xx": the line wraps back to
        // before the conversion, which inserts the same string again; the
        // number that follows still takes the second value.
        {"xx %s %d", {arg_text, 7}, {{"xx", 10, 20}, {"yyyyyyyyyyy 7", 10, 32}}},
        // A colour code does not count towards the width; the text wraps after it.
        {"%caaaaaaaaaaaa b", {0x10}, {{"<1:10>aaaaaaaaaaaa", 10, 20}, {"b", 10, 32}}},
    };
    for (const case_& c : cases) {
        text_bench b;
        seed_table(b.ctx);
        poke32(pointed, 99);
        poke_string(arg_text, "yyyyyyyyyyy");
        auto& lines = record_lines(b);
        poke_string(text_at, c.format);
        call<text_vprintf>(b.ctx, cursor_at, text_at, values(b.ctx, c.values));
        EXPECT_EQ(lines, c.lines) << c.format;
    }

    // text_printf hands a2, a3 and the stack words on as one array, and the
    // lines reach the real drawing.
    text_bench b;
    seed_table(b.ctx);
    poke_string(text_at, "%d%d%d");
    {
        // Of the five arguments, four travel in registers and the last on the stack at sp + 16, so
        // the frame must have room for it during the call.
        guest_frame f(b.ctx, 24);
        call<text_printf>(b.ctx, cursor_at, text_at, 1, 2, 3);
    }
    EXPECT_EQ(peek_string(text_line_buffer), "123");
    // Three digits mean three 24-byte packets, and the pen advances by 3 * 8.
    EXPECT_EQ(packet_write_ptr(b.ctx), packets + 3 * 24);
    EXPECT_EQ(b.cursor().x(), 10 + 24);
}
