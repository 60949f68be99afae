// A machine for the loading screen's tests: the HUD's machine with the
// loading text's cursor, a debug font of 4-pixel glyphs and 8-pixel lines,
// the code table, the text and highlight colours, and stand-ins that record
// the characters drawn, the clicks and the formatted prints, and read numbers
// as the font library does.
#pragma once
#include <string>
#include <vector>

#include "game/kernel/debug_text.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/hud/hud_fixture.h"

struct loading_machine : hud_machine {
    static constexpr u32 font = 0x80168000, glyphs = 0x80168100, text = 0x80169000;
    static constexpr u32 text_rgb = 0x00204080, highlight_rgb = 0x00ffffff;
    // With 4-pixel glyphs a line holds ten characters, and the height of 30 holds three whole
    // lines of 8 with 6 pixels left over.
    static constexpr s16 box_x = 20, box_y = 40, box_width = 40, box_height = 30, line_height = 8;
    struct drawn {
        char c;
        s16 x, y;
        u32 colour;
    };
    std::vector<drawn> chars;
    u32 clicks = 0;
    std::vector<stub_call> prints;  // text_printf: cursor, format, then the values

    loading_machine() {
        const debug_font f(ctx, font);
        f.set_glyphs(glyphs);
        f.set_line_height(line_height);
        for (u32 c = 32; c < 128; ++c) glyph(ctx, glyphs + glyph::record_size * (c - 32)).set_advance(4);
        const text_cursor cur = loading_text_cursor(ctx);
        cur.set_font(font);
        cur.set_margin(box_x);
        cur.set_top(box_y);
        cur.set_box_width(box_width);
        cur.set_box_height(box_height);
        reticle_colours.set(ctx, loading_text_colour, text_rgb);
        reticle_colours.set(ctx, loading_highlight_colour, highlight_rgb);
        // Clears all codes first, so that only the letters set below act as codes.
        for (u32 i = 0; i < loading_text_codes.count; ++i) loading_text_codes.set(ctx, i, loading_code_label::none);
        code('<', loading_code_label::draw);
        code('c', loading_code_label::skip);
        for (char c : {'d', 'p', 'a', 'b', 'f', 'w'}) code(c, loading_code_label::skip_number);
        stub_at<text_draw_char>([this](guest_context& c) {
            const text_cursor at(c, c.a0());
            chars.push_back({(char)c.a1(), at.x(), at.y(), at.colour()});
            at.set_x((s16)(at.x() + 4));
            c.v0() = 0;
        });
        stub_at<text_printf>([this](guest_context& c) {
            // The fifth and sixth arguments lie at sp + 16 and sp + 20, because the MIPS calling
            // convention reserves the first 16 bytes for the four register arguments.
            prints.push_back({{c.a0(), c.a1(), c.a2(), c.a3()},
                              {guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20), 0, 0}});
        });
        stub_at<sound_play>([this](guest_context& c) {
            if (c.a0() == loading_click_sound) {
                ++clicks;
                EXPECT_EQ(c.a1() | c.a2() | c.a3() | guest_read32(c, c.sp() + 16), 0u);  // everywhere, untracked
            }
            c.v0() = (u32)-1;
        });
        // a0 points to a text pointer, which is moved past the number. For "-12c" the result is
        // -12 and the pointer is left at 'c'; without digits the result is 0.
        stub_at<parse_number>([](guest_context& c) {
            u32 p = guest_read32(c, c.a0());
            const bool minus = guest_read8(c, p) == '-';
            if (minus) ++p;
            s32 n = 0;
            while (guest_read8(c, p) >= '0' && guest_read8(c, p) <= '9') n = n * 10 + (guest_read8(c, p++) - '0');
            guest_write32(c, c.a0(), p);
            c.v0() = (u32)(minus ? -n : n);
        });
    }
    // The table is indexed from loading_code_first, so a character below it would wrap to a huge
    // index.
    void code(char c, u32 label) { loading_text_codes.set(ctx, (u32)(c - loading_code_first), label); }
    u32 put(const std::string& s, u32 at = text) {
        // Runs one step past the last character to write the closing zero. Nothing checks the
        // length, so texts placed at different addresses must be kept from overlapping.
        for (u32 i = 0; i <= s.size(); ++i) guest_write8(ctx, at + i, i < s.size() ? (u8)s[i] : 0);
        return at;
    }
    std::string read(u32 at = text) const {
        // The limit of 4096 characters ends the loop when no closing zero is found.
        std::string s;
        while (guest_read8(ctx, at) != 0 && s.size() < 4096) s += (char)guest_read8(ctx, at++);
        return s;
    }
    std::string drawn_text() const {
        std::string s;
        for (const auto& d : chars) s += d.c;
        return s;
    }
    loading_text_state state() { return loading_text(ctx); }
    u32 offset(u32 address) const { return address - text; }
};
