// The HUD's typed text box: a text typed character by character with its
// newest character highlighted, laid out with word wrap, tab stops and line
// breaks, inline codes for colour, blinking, capitals and inserted texts,
// scrolling up smoothly as lines are added, on an optional darkened box.
#include <algorithm>
#include <iterator>

#include "game/kernel/display.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
namespace bits = hud_text_bits;
namespace label = text_code_label;

// Types, lays out and draws one text box per call of hud_text_draw, keeping what must last between
// frames in the hud_text record. hud_text_set starts a text; each draw then advances the typing
// through type_step, eases the scroll and has lay_out walk the typed part again, acting on its
// codes and building one chain of packets. Typing and layout read the codes through separate
// tables, so a code such as an insert has an action in each pass. The packets join the frame only
// at the end, when the write pointer moves and the chain is linked.
enum class typing_action { skip, skip_number, end, insert, capitals_on, capitals_off };
enum class drawing_action { skip, colour, newline, paragraph, tab, capitals_on, capitals_off, blink, insert };

// The entry of a code letter in one of the two tables, or 0 for a letter
// outside 'C'..'w'.
u32 code_label(guest_context& ctx, const guest_array<u32>& table, u8 letter) {
    // Other letters get 0, which both action functions treat as a code to step over.
    if (letter < text_code_first || letter > text_code_last) return 0;
    return table(ctx, (u32)(letter - text_code_first));
}

typing_action typing_action_of(guest_context& ctx, u8 letter) {
    switch (code_label(ctx, text_typing_codes, letter)) {
    case label::typing_skip_number: return typing_action::skip_number;
    case label::typing_end: return typing_action::end;
    case label::typing_insert: return typing_action::insert;
    case label::typing_capitals_on: return typing_action::capitals_on;
    case label::typing_capitals_off: return typing_action::capitals_off;
    default: return typing_action::skip;
    }
}

drawing_action drawing_action_of(guest_context& ctx, u8 letter) {
    const u32 entry = code_label(ctx, text_drawing_codes, letter);
    // Compared first, so C means colour whatever known word its entry holds, and any letter
    // sharing that entry means colour too.
    if (entry != 0 && entry == code_label(ctx, text_drawing_codes, 'C')) return drawing_action::colour;
    switch (entry) {
    case label::drawing_colour: return drawing_action::colour;
    case label::drawing_newline: return drawing_action::newline;
    case label::drawing_paragraph: return drawing_action::paragraph;
    case label::drawing_tab: return drawing_action::tab;
    case label::drawing_capitals_on: return drawing_action::capitals_on;
    case label::drawing_capitals_off: return drawing_action::capitals_off;
    case label::drawing_blink: return drawing_action::blink;
    case label::drawing_insert: return drawing_action::insert;
    default: return drawing_action::skip;
    }
}

// Whether every entry of the two code tables is one of the switches' cases
// this body knows. Any other word is a place in the game's own code, which
// only the game's code can run.
bool code_tables_known(guest_context& ctx) {
    // Both lists must name every label the action switches handle; one missing here would hand the
    // whole box to the interpreter.
    static constexpr u32 typing[] = {label::typing_skip,         label::typing_skip_number, label::typing_end,
                                     label::typing_insert,       label::typing_capitals_on,
                                     label::typing_capitals_off, label::typing_none};
    static constexpr u32 drawing[] = {label::drawing_colour,      label::drawing_newline,      label::drawing_paragraph,
                                      label::drawing_tab,         label::drawing_capitals_on,  label::drawing_capitals_off,
                                      label::drawing_blink,       label::drawing_insert,       label::drawing_skip,
                                      label::drawing_none};
    for (u32 i = 0; i < text_typing_codes.count; ++i)
        if (std::find(std::begin(typing), std::end(typing), text_typing_codes(ctx, i)) == std::end(typing)) return false;
    for (u32 i = 0; i < text_drawing_codes.count; ++i)
        if (std::find(std::begin(drawing), std::end(drawing), text_drawing_codes(ctx, i)) == std::end(drawing))
            return false;
    return true;
}

u8 text_byte(guest_context& ctx, u32 at) { return guest_read8(ctx, at); }
bool is_digit(u8 c) { return c >= '0' && c <= '9'; }

// Texts with inserts that insert again could type for ever; a step stops here.
constexpr u32 typing_step_limit = 1u << 16;

// One typing step: codes are acted on, then characters are typed until the
// step's share is used up. False when a code ended the text.
bool type_step(guest_context& ctx, const hud_text& box) {
    // With a delay of 3, hud_text_draw comes here each third frame; the counter at 0 then ends the
    // step after one character.
    if (box.type_delay() >= 0) box.set_type_counter(0);
    for (u32 guard = 0; guard < typing_step_limit; ++guard) {
        charge(ctx, 10);
        while (text_byte(ctx, box.text_current() + box.typed()) == text_code_mark && box.type_state() == 0) {
            charge(ctx, 8);
            const u32 at = box.text_current() + box.typed();
            const u8 letter = text_byte(ctx, at + 1);
            switch (typing_action_of(ctx, letter)) {
            case typing_action::skip: box.set_typed((s16)(box.typed() + 2)); break;
            case typing_action::skip_number: {
                u32 after = at + 2;
                while (is_digit(text_byte(ctx, after))) ++after;
                // typed is an offset into the current text. The digits are only passed over here
                // and left for lay_out to read.
                box.set_typed((s16)(after - box.text_current()));
                break;
            }
            case typing_action::end:
                // The box goes idle; the step ends here (the text has no end to reach).
                box.set_text_start(0);
                return false;
            case typing_action::insert:
                // One slot holds the place to return to, just past the two characters of the code;
                // the inserted text is then typed from its own start.
                box.set_saved_text(box.text_current());
                box.set_saved_typed((u16)(box.typed() + 2));
                box.set_text_current(guest_read32(ctx, box.insert_list() + 4 * box.insert_next()));
                box.set_insert_next((u16)(box.insert_next() + 1));
                box.set_typed(0);
                box.set_text_flags(box.text_flags() | bits::inserted);
                break;
            case typing_action::capitals_on:
                box.set_text_flags(box.text_flags() | bits::capitals);
                box.set_typed((s16)(box.typed() + 2));
                break;
            case typing_action::capitals_off:
                box.set_text_flags(box.text_flags() & ~bits::capitals);
                box.set_typed((s16)(box.typed() + 2));
                break;
            }
        }
        if (box.type_state() != 0) return true;
        const u8 c = text_byte(ctx, box.text_current() + box.typed());
        if (c == 0) {
            // The end of an insert costs nothing: typing goes on in the saved text within the same
            // step.
            if (box.text_flags() & bits::inserted) {
                box.set_text_flags(box.text_flags() & ~bits::inserted);
                box.set_text_current(box.saved_text());
                box.set_typed((s16)box.saved_typed());
                continue;
            }
            // State 1 with the counter at 0 is a finished text, and hud_text_draw leaves it so.
            box.set_type_counter(0);
            box.set_type_state(1);
            return true;
        }
        // A line feed costs nothing: the character after it goes with it
        // (but never the text's end).
        box.set_typed((s16)(box.typed() + 1));
        while (text_byte(ctx, box.text_current() + box.typed() - 1) == '\n' &&
               text_byte(ctx, box.text_current() + box.typed()) != 0)
            box.set_typed((s16)(box.typed() + 1));
        // With a delay of -4, hud_text_draw starts the counter at -3; it climbs after each of
        // three characters and is 0 at the fourth, so four are typed a call.
        if (box.type_counter() == 0) return true;
        box.set_type_counter((s16)(box.type_counter() + 1));
        if (box.type_delay() > box.type_counter()) return true;
    }
    log_printf("hud_text_draw: typing step of text %08x stopped after %u passes\n", box.text_start(), typing_step_limit);
    return true;
}

struct number_frame : guest_record {
    static constexpr u32 record_size = 24;
    // text_number_read takes the cursor by address, so it has to lie in guest memory.
    GUEST_FIELD(u32, cursor, 16);
    using guest_record::guest_record;
};

// The glyph block: a chain of packets at the packet write position.
struct glyph_block {
    guest_context& ctx;
    u32 start, used = 0, first = 0, last = 0;
    u32 add(u32 bytes) {
        // A result of 0 tells the caller there is no room; nothing is then claimed.
        if (used + bytes > hud_glyph_block_bytes) return 0;
        const u32 at = start + used;
        used += bytes;
        if (last) {
            // Links the packet before to this one and keeps its length byte, so that packet's tag
            // must be written before the next add.
            const prim_tag tail(ctx, last);
            tail.set_word((tail.word() & 0xff000000) | (at & 0xffffff));
        } else {
            first = at;
        }
        last = at;
        return at;
    }
};

struct layout {
    guest_context& ctx;
    const hud_text& box;
    const hud_font font;
    const texture_slot_record image;
    glyph_block& block;
    bool draws;  // not measure-only
    u32 end;     // the end of the typed part
    // x already includes the box's text_x, while line_y is relative to text_y, which is added when
    // a sprite is placed.
    s32 x, line_y;
    u32 colour, blink;
    bool word_start = true;

    s32 line_height() const { return font.line_height(); }
    // The table starts at the space, so the code must be 0x20 or more.
    hud_glyph glyph(u32 code) const { return table_entry<hud_glyph>(ctx, font.glyphs(), code - 0x20); }

    void new_line(s32 step) {
        x = box.text_x();
        line_y += step;
    }

    // Sum of advances of the word from `at` to the next space, code or end.
    s32 word_width(u32 at) const {
        // Counts letters not typed yet, so a word starts on the line it will fit on and does not
        // jump down halfway through.
        s32 width = 0;
        for (u8 c = text_byte(ctx, at); c != ' ' && c != text_code_mark && c != 0; c = text_byte(ctx, ++at)) {
            charge(ctx, 4);
            if (c >= 0x20) width += glyph(c).advance();
        }
        return width;
    }

    // A blink code turns blinking on only when the word it starts is typed to its end.
    bool typed_word_end_after(u32 letter) const {
        for (u32 at = letter; at <= end; ++at) {
            charge(ctx, 3);
            const u8 c = text_byte(ctx, at);
            if (c == ' ' || c == text_code_mark || c == 0) return true;
        }
        return false;
    }

    void place(u32 at, u8 c, bool may_restart) {
        if (word_start) {
            // In a box 140 wide from 0, a word of 45 at x 100 would end at 145 and wraps; one of
            // 40 stays. A word wider than the box is not broken.
            if (x + word_width(at) > box.text_x() + (s32)box.box_width()) new_line(line_height() + 1);
            word_start = false;
        }
        if (may_restart && box.scroll() < line_y && line_y <= 0) {
            // A line that starts at or above the box's top becomes the text's start.
            box.set_scroll((s16)line_y);
            box.set_scroll_target((s16)line_y);
            // Shortening typed by what is dropped keeps the end in place, and colour and blink are
            // saved because the codes that set them are left behind. With the first line at -13
            // and the next at 0, the scroll becomes 0 and nothing moves on screen.
            box.set_typed((s16)(box.typed() - (s32)(at - box.text_current())));
            box.set_text_current(at);
            box.set_text_colour(colour);
            box.set_blink(blink);
        }
        // Bytes below the glyph table's first character take no room and draw nothing.
        if (c < 0x20) return;
        u32 code = c;
        // Lower case lies 0x20 above the capitals, and so do the accented letters from 0xe0: 0xe9
        // becomes 0xc9.
        if ((box.text_flags() & bits::capitals) && ((c >= 'a' && c <= 'z') || c >= 0xe0)) code = c - 0x20;
        const hud_glyph g = glyph(code);
        // Two frames hidden, two shown; a hidden character still advances x, so the line does not
        // shift.
        const bool hidden = blink && !(game_progress(ctx).session_frames() & 2);
        if (draws && !hidden) sprite(at, g);
        x += g.advance();
        if (c == ' ') word_start = true;
    }

    void sprite(u32 at, const hud_glyph& g) {
        const u32 packet = block.add(gpu_mode_sprite_packet::record_size);
        if (!packet) return;  // the block is full: no more glyphs this frame
        const u8 h = g.height();
        // A height with the top bit set is negative: 250 means 6 rows whose bottom lies 3 below
        // that of other glyphs.
        const bool below = h & 0x80;
        const s32 height = below ? 256 - h : h;
        const s32 y = box.text_y() + line_y + line_height() - height + (below ? 3 : 0);
        // The last typed character is white until the text is finished.
        const bool newest = at + 1 == end && box.type_state() != 1;
        const gpu_mode_sprite_packet s(ctx, packet);
        s.set_tag(5u << 24);
        s.set_draw_mode(0xe1000220 | (image.texture_page() & 0x19f));
        s.set_command(0x66000000 | ((newest ? 0xffffff : colour) & 0xffffff));
        s.set_position(screen_xy(x, y));
        // Each is cut to a byte, the size of a coordinate in the packet's texture word.
        const u32 u = (u8)(image.u0() + g.u()), v = (u8)(image.v0() + g.v());
        s.set_texcoord(u | (v << 8) | ((u32)image.palette() << 16));
        s.set_size((u32)g.width() | ((u32)(u16)height << 16));
    }
};

void lay_out(guest_context& ctx, const hud_text& box, layout& l, u32 start) {
    // The walk starts in the outer text and enters inserts by itself, so it can reach an end that
    // lies inside a text still being inserted.
    u32 cursor = start, return_to = 0, insert_cursor = 0;
    bool in_insert = false;
    while (cursor != l.end) {
        charge(ctx, 8);
        const u8 c = text_byte(ctx, cursor);
        if (c == 0) {
            if (!in_insert) break;
            in_insert = false;
            cursor = return_to;
            continue;
        }
        if (c != text_code_mark) {
            // A position inside an insert is no offset into the current text, so no restart is
            // allowed there.
            l.place(cursor, c, !in_insert && !(box.text_flags() & bits::inserted));
            ++cursor;
            continue;
        }
        const u32 letter = cursor + 1;
        cursor += 2;
        switch (drawing_action_of(ctx, text_byte(ctx, letter))) {
        case drawing_action::colour: {
            guest_frame_of<number_frame> frame(ctx);
            frame->set_cursor(cursor);
            const u32 n = call<text_number_read>(ctx, frame->cursor_address());
            cursor = frame->cursor();
            l.colour = reticle_colours(ctx, n);
            break;
        }
        case drawing_action::newline:
            l.new_line(l.line_height() + 1);
            l.word_start = true;
            break;
        case drawing_action::paragraph:
            l.new_line(2 * l.line_height());
            l.word_start = true;
            break;
        case drawing_action::tab: {
            const s32 t = l.line_height();
            // Moves to the next multiple of the line height: with 12, x 30 goes to 36 and 36 goes
            // to 48.
            l.x = guest_sdiv(l.x + t, t).quot * t;
            break;
        }
        case drawing_action::capitals_on: box.set_text_flags(box.text_flags() | bits::capitals); break;
        case drawing_action::capitals_off: box.set_text_flags(box.text_flags() & ~bits::capitals); break;
        case drawing_action::blink: l.blink = l.blink ? 0 : (l.typed_word_end_after(letter) ? 1 : 0); break;
        case drawing_action::insert:
            if (in_insert) break;  // one level
            return_to = cursor;
            cursor = guest_read32(ctx, box.insert_list() + 4 * insert_cursor++);
            in_insert = true;
            break;
        case drawing_action::skip: break;
        }
    }
}
}  // namespace

GUEST_FUNCTION(0x8003c978, hud_text_set, (hud_text box, u32 text) -> void) {
    charge(ctx, 24);
    box.set_text_start(text);
    box.set_text_current(text);
    box.set_typed(0);
    box.set_type_counter(0);
    box.set_type_state(0);
    // The font must be set already, and for a bottom start the box height too: 160 with a line
    // height of 12 puts the first line at 148.
    const s32 line_height = hud_font(ctx, box.font()).line_height();
    box.set_scroll((box.text_flags() & bits::start_at_bottom) ? (s16)(box.box_height() - line_height) : 0);
    box.set_scroll_target(box.scroll());
    box.set_blink(0);
    box.set_insert_next(0);
    // Clears bits 0x4 and 0x8 alone; the other flags carry over to the new text.
    box.set_text_flags(box.text_flags() & 0xfff3);
    box.set_text_colour(guest_read32(ctx, hud_default_colour));
}

GUEST_FUNCTION(0x8003c9e8, hud_text_draw, (u32 ot_entry, hud_text box) -> void) {
    if (!code_tables_known(ctx)) {
        // Code tables that name other places: the game's own routine, whose
        // cases they are, draws the box (its arguments are still in a0, a1).
        interp_entry_record(hud_text_draw::address);
        interpret(ctx, hud_text_draw::address);
        return;
    }
    charge(ctx, 30);
    if (box.text_start() == 0) return;
    const bool measuring = box.text_flags() & bits::measure_only;
    u32 start = box.text_current();
    if (measuring) {
        // Sets the end far ahead, so the layout runs on to the text's closing 0.
        box.set_typed(0x7fff);
    } else {
        const s32 lock = game_flow(ctx).world_mode();
        if (box.type_state() == 0) {
            if (box.type_delay() < 0) box.set_type_counter(box.type_delay());
            if (lock != 1) {
                box.set_type_counter((s16)(box.type_counter() + 1));
                if (box.type_delay() <= box.type_counter() && !type_step(ctx, box)) return;
            }
        } else if (box.type_state() == 1) {
            // A count left in a finished box is a pause: when it reaches 0, typing resumes.
            if (lock != 1 && box.type_counter() != 0) {
                box.set_type_counter((s16)(box.type_counter() - 1));
                if (box.type_counter() == 0) box.set_type_state(0);
            }
        }
        if (lock == 0) {
            const s32 s = box.scroll(), t = box.scroll_target();
            // Goes half the way, rounded away from 0 so the last pixel is covered: from 0 to -13
            // the steps are 7, 3, 2 and 1.
            if (t < s) box.set_scroll((s16)(s + guest_sdiv(t - s - 1, 2).quot));
            if (t > s) box.set_scroll((s16)(s + guest_sdiv(t - s + 1, 2).quot));
        }
        // During an insert the current text is the inserted one, so the layout starts from the
        // saved outer text.
        start = (box.text_flags() & bits::inserted) ? box.saved_text() : box.text_current();
    }

    const u32 p = packet_write_ptr(ctx);
    // Room for a full glyph block is demanded up front; short of that nothing is drawn, though the
    // typing has moved on.
    if (p + hud_glyph_block_bytes >= packet_limit(ctx)) return;
    glyph_block block{ctx, p};
    const hud_font font(ctx, box.font());
    layout l{ctx, box, font, hud_image(ctx, font.image_slot()), block, !measuring,
             box.text_current() + (u32)(s32)box.typed(), box.text_x(), box.scroll(), box.text_colour(), box.blink()};
    // Added first, so the chain draws the box under the glyphs.
    if ((box.text_flags() & bits::box) && !measuring) {
        const gpu_mode_rectangle_packet r(ctx, block.add(gpu_mode_rectangle_packet::record_size));
        r.set_tag(4u << 24);
        r.set_mode(0xe1000240);
        r.set_colour((box.box_colour() & 0xffffff) | 0x62000000);
        r.set_xy(screen_xy(box.text_x(), 0));
        r.set_size(screen_xy(box.box_width(), box.box_height()));
    }
    lay_out(ctx, box, l, start);

    const s32 line_height = font.line_height();
    box.set_text_bottom((u16)(box.text_y() + l.line_y + line_height));
    const s32 last_line = box.box_height() - line_height;
    // Waits for the scroll to rest, then moves by whole line heights: with a height of 12 and a
    // last line at 148, a line at 172 gives 24 / 12 = 2 and takes 24 off the target.
    if (box.scroll() == box.scroll_target() && l.line_y > last_line)
        box.set_scroll_target((s16)(box.scroll() - guest_sdiv(l.line_y - last_line, line_height).quot * line_height));
    if (measuring) {
        box.set_typed(0);
        return;
    }
    // Only the bytes used are claimed; the rest of the block stays free for the next writer.
    packet_write_ptr.set(ctx, p + block.used);
    if (block.first) ot_link_chain(ctx, ot_entry, block.first, block.last);
}
