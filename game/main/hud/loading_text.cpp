// The loading screen's text: a heading, a separator bar and a box of text
// typed out step by step (a character, a word or a run of text per step),
// scrolling when it fills the box, its newest characters fading from the
// highlight colour to the text colour. Inline codes between "<" and ">" carry
// the text's own timing and modes. The text is wrapped once when it starts.
#include "game/kernel/debug_text.h"
#include "game/kernel/display.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/render_view.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
namespace bits = loading_text_bits;
namespace label = loading_code_label;

constexpr u32 semi_transparent = 0x02000000;  // top byte of the glyphs' colour words
// A step that finds no end within this many characters has run off its text.
constexpr u32 step_limit = 0x200000;

// parse_number reads and advances a text pointer held in guest memory.
struct number_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(u32, cursor, 16);
    using guest_record::guest_record;
};

u8 char_at(guest_context& ctx, u32 at) { return guest_read8(ctx, at); }

debug_font cursor_font(guest_context& ctx) { return debug_font(ctx, loading_text_cursor(ctx).font()); }

u32 advance_of(guest_context& ctx, u32 glyphs, u8 c) {
    return glyph(ctx, glyphs + glyph::record_size * ((u32)c - 32)).advance();
}

u32 colour_rgb(guest_context& ctx, u32 entry) { return reticle_colours(ctx, entry) & 0xffffff; }

// The lowest line's top that still fits in the box.
s32 last_line_y(const text_cursor& cur, s32 line_height) { return cur.top() + cur.box_height() - 2 - line_height; }

u16 milliseconds_to_frames(s32 ms) { return (u16)guest_sdiv(ms * 30, 1000).quot; }

// Reads the number after a code letter at p: p moves past it.
s32 read_number(guest_context& ctx, const number_frame& frame, u32& p) {
    frame.set_cursor(p + 1);
    const s32 n = call<parse_number>(ctx, frame.cursor_address());
    p = frame.cursor();
    return n;
}

void separator_bar(guest_context& ctx, const text_cursor& cur, s32 line_height, u32 text) {
    const u32 p = packet_write_ptr(ctx);
    if (!(p + loading_bar_packet::record_size < packet_limit(ctx))) return;
    packet_write_ptr.set(ctx, p + loading_bar_packet::record_size);
    const loading_bar_packet bar(ctx, p);
    bar.mode().set_tag(1u << 24);
    bar.mode().set_mode(0xe1000200);
    bar.set_rect_tag(3u << 24);
    bar.set_colour(text | 0x60000000);
    bar.set_x(cur.margin());
    bar.set_y((s16)(cur.top() + line_height - 14));
    bar.set_width((s16)(cur.box_width() >> 1));
    bar.set_height(2);
    call<prim_merge_adjacent>(ctx, bar.at, bar.rect());
    bar.set_command(0x62);
    bar.mode().set_mode(0xe1000200);
    ot_link_chain(ctx, render_view(ctx, main_view(ctx)).ot_entry(), p, p);
}

void click(guest_context& ctx) { call<sound_play>(ctx, loading_click_sound, 0, 0, 0, 0); }

void set_flag(const loading_text_state& st, u16 flag, bool on) {
    st.set_text_flags(on ? (u16)(st.text_flags() | flag) : (u16)(st.text_flags() & ~flag));
}

// One typing step from type_pos: up to the next code that ends a step, the
// end of the text, or one character or word in those modes.
void type_step(guest_context& ctx, const loading_text_state& st) {
    guest_frame_of<number_frame> frame(ctx);
    u32 p = st.type_pos();
    u16 wait = st.step_wait();
    bool stop = false, page_break = false, in_code = false, boundary = false;
    // An ordinary character (word_start: where its word would begin).
    auto ordinary = [&](u8 c, u32 word_start) {
        const u16 flags = st.text_flags();
        if ((flags & bits::character_mode) != 0) {
            stop = true;  // after b has consumed it
        } else if ((flags & bits::word_mode) != 0) {
            if (c == ' ' || c == '\n') {
                boundary = true;
            } else if (boundary) {
                // A new word: b passes the space before it once more and the step ends in front of it.
                boundary = false;
                stop = true;
                p = word_start - 1;
            }
        }
    };
    for (u32 n = 0; !stop; ++n) {
        charge(ctx, 14);
        if (n == step_limit) {
            log_printf("loading text: no end within %u characters from %08x\n", step_limit, st.type_pos());
            break;
        }
        const u8 c = char_at(ctx, p);
        if (!in_code) {
            if (c == 0)
                stop = true;
            else if (c == '<')
                in_code = true;
            else
                ordinary(c, p);
        } else {
            in_code = false;
            switch (c) {
            case 'd': wait = milliseconds_to_frames(read_number(ctx, frame.slots, p)); st.set_step_wait(wait); break;
            case 'p':
                wait = milliseconds_to_frames(read_number(ctx, frame.slots, p));
                stop = true;
                break;
            case 'a': set_flag(st, bits::character_mode, read_number(ctx, frame.slots, p) != 0); break;
            case 'b': set_flag(st, bits::confirm, read_number(ctx, frame.slots, p) != 0); break;
            case 'f': set_flag(st, bits::fade, read_number(ctx, frame.slots, p) != 0); break;
            case 'w': set_flag(st, bits::word_mode, read_number(ctx, frame.slots, p) != 0); break;
            case '<': ordinary(c, p - 1); break;  // "<<": a literal "<", its word starting at the first
            case 'c':
                page_break = true;
                stop = true;
                ++p;
                break;
            case 0: stop = true; break;
            default:  // not a code: the letter is taken and the step ends
                stop = true;
                ++p;
                break;
            }
        }
        const u8 at = char_at(ctx, p);
        if (at != 0) {
            const u16 flags = st.text_flags();
            if ((flags & bits::character_mode) != 0 || ((flags & bits::word_mode) != 0 && at == ' ')) click(ctx);
            ++p;
        }
    }
    st.set_wait_left(wait);
    st.set_wait_length(wait);
    st.set_type_pos(p);
    if (page_break) {
        st.set_page_start(p);
        st.set_top_line(p);
        st.set_fresh_start(p);
        st.set_text_flags((u16)(st.text_flags() & ~bits::scrolled));
    }
}
}  // namespace

u32 loading_colour_blend(u32 from, u32 to, s32 k) {
    u32 out = 0;
    for (u32 i = 0; i < 24; i += 8) {
        const s32 a = (s32)((from >> i) & 0xff), b = (s32)((to >> i) & 0xff);
        out |= (u32)((a + (((b - a) * k) >> 12)) & 0xff) << i;
    }
    return out | semi_transparent;
}

GUEST_FUNCTION(0x8001170c, text_wrap, (u32 text) -> void) {
    charge(ctx, 16);
    const text_cursor cur = loading_text_cursor(ctx);
    const s32 limit = cur.box_width();
    const u32 glyphs = cursor_font(ctx).glyphs();
    s16 width = 0;
    bool in_code = false;
    u32 p = text;
    for (u8 c; (c = char_at(ctx, p)) != 0;) {
        charge(ctx, 10);
        if (in_code) {
            if (c == '<') width = (s16)(width + advance_of(ctx, glyphs, c));
            if (c == '>') in_code = false;
        } else if (c == '<') {
            in_code = true;
        } else if (c == '\n') {
            width = 0;
        } else {
            width = (s16)(width + advance_of(ctx, glyphs, c));
            if (c != ' ' && width > limit && p != text) {
                u32 q = p - 1;
                while (char_at(ctx, q) != ' ' && q != text) {
                    charge(ctx, 6);
                    --q;
                }
                if (char_at(ctx, q) == ' ') {
                    guest_write8(ctx, q, '\n');
                    width = 0;
                    p = q + 2;  // the new line's first character is not measured
                    continue;
                }
            }
        }
        ++p;
    }
}

GUEST_FUNCTION(0x80011694, text_line_next, (u32 line) -> u32) {
    charge(ctx, 6);
    u32 q = line;
    while (char_at(ctx, q) != 0 && char_at(ctx, q) != '\n') {
        charge(ctx, 5);
        ++q;
    }
    if (char_at(ctx, q) == '\n' && char_at(ctx, q + 1) != 0) return q + 1;
    return line;
}

GUEST_FUNCTION(0x800116d0, text_line_prev, (u32 line, u32 text) -> u32) {
    charge(ctx, 8);
    if (line == text) return line;
    if (line - 1 == text) return text;
    for (u32 q = line - 2; q != text && q + 2 > text; --q) {
        charge(ctx, 5);
        if (char_at(ctx, q) == '\n') return q + 1;
    }
    return text;
}

GUEST_FUNCTION(0x80010cd4, loading_text_start, (u32 text, u32 heading) -> void) {
    charge(ctx, 24);
    call<text_wrap>(ctx, text);
    const loading_text_state st = loading_text(ctx);
    st.set_page_start(text);
    st.set_top_line(text);
    st.set_fresh_start(text);
    st.set_type_pos(text);
    st.set_wait_left(0);
    loading_text_cursor(ctx).set_view(main_view(ctx));
    st.set_heading((u16)heading);
    st.set_frame_count(0);
    if (game_mode_word(ctx) == 0) {
        st.set_step_wait(1);
        st.set_text_flags(bits::word_mode | bits::confirm);
    } else {
        st.set_step_wait(7);
        st.set_text_flags(bits::character_mode);
    }
    st.set_wait_length(st.step_wait());
}

GUEST_FUNCTION(0x80011518, loading_text_draw_range, (u32 from, u32 to, u32 colour) -> void) {
    charge(ctx, 16);
    const text_cursor cur = loading_text_cursor(ctx);
    const s32 line_height = cursor_font(ctx).line_height();
    guest_frame_of<number_frame> frame(ctx);
    cur.set_colour(colour);
    bool in_code = false;
    for (u32 p = from; p != to; ++p) {
        charge(ctx, 10);
        const u8 c = char_at(ctx, p);
        // Only a range that runs past its text meets the terminator.
        if (c == 0) return;
        if (in_code) {
            in_code = false;
            // Characters outside '<'..'w' have no entry in the table: nothing.
            const u32 handler = c >= loading_code_first && c <= loading_code_last
                                    ? loading_text_codes(ctx, (u32)(c - loading_code_first))
                                    : label::none;
            switch (handler) {
            case label::draw: call<text_draw_char>(ctx, cur, (u32)c); break;
            case label::skip:
                if (char_at(ctx, p + 1) == 0) return;
                ++p;
                break;
            case label::skip_number:
                if (char_at(ctx, p + 1) == 0) return;
                read_number(ctx, frame.slots, p);
                if (char_at(ctx, p) == 0) return;
                break;
            case label::none: break;
            default:
                // A place in the game's own code: it finishes the call.
                ctx.pc = handler;
                call_guest_at_pc(ctx);
                return;
            }
        } else if (c == '<') {
            in_code = true;
        } else if (c == '\n') {
            cur.set_x(cur.margin());
            cur.set_y((s16)(cur.y() + line_height + 2));
            if (last_line_y(cur, line_height) < cur.y()) return;
        } else {
            call<text_draw_char>(ctx, cur, (u32)c);
        }
    }
}

GUEST_FUNCTION(0x80010d6c, loading_text_draw, () -> void) {
    charge(ctx, 60);
    const loading_text_state st = loading_text(ctx);
    const text_cursor cur = loading_text_cursor(ctx);
    const s32 line_height = cursor_font(ctx).line_height();
    const u32 text = colour_rgb(ctx, loading_text_colour), highlight = colour_rgb(ctx, loading_highlight_colour);

    if (const u16 id = loading_heading_ids(ctx, st.heading())) {
        cur.set_x(cur.margin());
        cur.set_y((s16)(cur.top() - 16));
        call<text_printf>(ctx, cur, loading_heading_format, text | semi_transparent, text_table(ctx, id));
    }
    separator_bar(ctx, cur, line_height, text);

    cur.set_x(cur.margin());
    cur.set_y(cur.top());
    // r runs from 4096 right after a step to 0 at the end of its wait; a wait
    // of no frames is over at once.
    const s32 length = st.wait_length();
    const s32 r = length == 0 ? 0 : guest_sdiv((s32)st.wait_left() * 4096, length).quot;
    const s32 f = (st.text_flags() & bits::fade) != 0 ? r : 4096;
    const u32 older = loading_colour_blend(0, text, f);
    const u32 fresh = loading_colour_blend(older, highlight, r);
    call<loading_text_draw_range>(ctx, st.top_line(), st.fresh_start(), older);
    call<loading_text_draw_range>(ctx, st.fresh_start(), st.type_pos(), fresh);

    if (st.wait_left() != 0) {
        st.set_wait_left((u16)(st.wait_left() - 1));
        return;
    }
    st.set_fresh_start(st.type_pos());
    if (last_line_y(cur, line_height) < cur.y() && char_at(ctx, st.type_pos()) != 0) {
        st.set_top_line(call<text_line_next>(ctx, st.top_line()));
        st.set_text_flags((u16)(st.text_flags() | bits::scrolled));
    }
    type_step(ctx, st);
}
