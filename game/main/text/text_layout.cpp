// Line layout of the font text library: a layout state set up from a font,
// characters, numbers and pictures laid out into lines (measured first when
// the font wraps, places its block of lines or aligns lines horizontally),
// line ends with their alignment and vertical placement.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/captions_decl.h"
#include "game/main/text/text_internal.h"

using namespace text_detail;
namespace flag = font_flag;

namespace {
constexpr u32 space_code = 32, nbsp_code = 160;

// The quad lies in guest memory because the emitter is called by address and takes the quad as a
// guest address. The 16 + 4 in the size must match the quad's offset of 20.
struct glyph_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 + glyph_quad::record_size;
    GUEST_SUBRECORD(glyph_quad, quad, 20);
    using guest_record::guest_record;
};

// The caller's line window (font flag 0x200), else the library's own.
s16 first_line(guest_context& ctx) { return (s16)text_reveal_first(ctx); }
// Exclusive end: text_layout_newline stops the text once the line number reaches it.
s16 line_limit(guest_context& ctx) { return (s16)text_reveal_end(ctx); }

// A glyph may be handed to the emitter: an output mode that prepared room
// and the room not used up (an unmeasured text may lay out more glyphs than
// its font's capacity; the extra ones are dropped).
bool may_emit(const text_layout& state) {
    guest_context& ctx = *state.ctx;
    const u32 n = glyph_room(state);
    switch (font_of(state).output_mode()) {
    case font_output_packets: {
        const u32 start = state.first_packet();
        // Asks for a full 52 bytes even if the next packet turns out smaller. With n = 2 the room
        // is 156 bytes: a cursor at start + 104 passes, one at start + 108 does not.
        return start != 0 && state.write_cursor() + 52 <= start + (n + 1) * 52;
    }
    case font_output_mesh: {
        if (state.mesh() == 0) return false;
        // The game's mesh emitter counts the quads and vertices it fills in
        // +38 and +36; one glyph takes one quad and four vertices.
        const mesh_instance m(ctx, state.mesh());
        return m.primitive_capacity() < n && m.vertex_capacity() < 4 * n;
    }
    default:
        return false;  // nothing prepared: the emitter word is stale
    }
}
}  // namespace

// Copies the font's settings into the state, decides whether the text must be measured first, then
// either opens a line for measuring or prepares the output at once. The block field is cleared
// without freeing anything, so a block from an earlier text is the caller's to release.
GUEST_FUNCTION(0x800921a8, text_layout_begin, (text_layout state, font_descriptor font, u32 output) -> void) {
    charge(ctx, 60);
    state.set_font(font.at);
    u32 flags = font.flags();
    state.set_scale(font.scale());
    state.set_alignment(font.alignment());
    state.set_blend(font.blend());
    state.set_gradient(0);
    // While measuring, the pen starts at 0, so the limit is a plain width: a box of 200 with
    // margins of 8 gives 184. In the drawing pass text_layout_newline replaces it with a screen
    // position.
    state.set_right_limit((s16)(font.box_width() - 2 * font.margin_x()));
    state.set_line(0);
    state.set_box_bottom((u16)(font.box_y() + font.box_height()));
    state.set_line_bottom((s16)(font.box_y() + font.margin_y()));
    for (u32 k = 0; k < 4; ++k) state.set_corner_colour(k, (s16)font.colour());
    state.set_block(0);
    // The order matters, since each flag brings in the next: wrapping needs placed lines, and
    // placed lines need measured heights.
    if (flags & flag::wrap) flags |= flag::vertical_place;
    if (flags & flag::vertical_place) flags |= flag::measuring;
    // A high nibble of 2 or 3 centres a line or sets it to the right, which needs its width
    // beforehand.
    if (font.alignment() >= 0x20 && font.alignment() <= 0x3f) flags |= flag::measuring;
    state.set_flags(flags);
    // The default is written into the font descriptor itself, so font_text_mesh_build and later
    // texts in this font find it there.
    if (font.colour_keys() == 0) font.set_colour_keys(default_colour_keys);
    call<colour_ramp_build>(ctx, font.colour_keys());
    // The output argument depends on the mode: the depth cue for packets, the matrix for a mesh.
    if (font.output_mode() == font_output_packets) state.set_depth_cue(output);
    else if (font.output_mode() == font_output_mesh) state.set_mesh_matrix(output);
    if (flags & flag::measuring) {
        // A negative line tells text_layout_newline that there is no earlier line to record.
        state.set_line(-1);
        call<text_layout_newline>(ctx, state, 1u);
    } else {
        // The build reads the depth cue or matrix, so this has to come after they are stored.
        call<font_text_mesh_build>(ctx, state);
    }
}

// Measures a character, or builds its quad and places it. Returning 0 stops the text, which the
// measuring branch does not do.
GUEST_FUNCTION(0x80092440, text_layout_char, (text_layout state, u32 code) -> u32) {
    charge(ctx, 40);
    const font_descriptor font = font_of(state);
    u32 c = code & 0xff;
    if ((state.flags() & flag::upper_case) && c >= 'a' && c <= 'z') c -= 32;
    // Tested before code 160 is mapped to the space glyph, so a non-breaking space looks like a
    // space but offers no line break and is kept at a line's start.
    const bool space = c == space_code;
    if (c == nbsp_code) c = space_code;
    const font_glyph_set set = glyph_set_of(state);
    // The glyph table starts at character 32, so 'A' (65) is entry 33.
    const glyph_record g(ctx, set.glyphs() + glyph_record::record_size * (c - 32));
    if (measuring(state)) {
        const u32 at = measured_block(state);
        if (at != 0) {
            const text_glyph_block b(ctx, at);
            // A word is counted at its first character: "ab cd" counts at a and at c, giving 2.
            if (b.word_break() && !space) b.set_word_count((u16)(b.word_count() + 1));
            b.set_word_break(space ? 1 : 0);
        }
        if (state.flags() & flag::line_start) {
            // Leading spaces take no width and no glyph room; text_layout_place_glyph drops them
            // in the same way, so both passes agree.
            if (space) return 1;
            set_flags(state, 0, flag::line_start);
        }
        if (at != 0) {
            const text_glyph_block b(ctx, at);
            // Spaces inside a line count too, because the drawing pass hands them to the emitter
            // like other glyphs.
            b.set_glyph_count((u16)(b.glyph_count() + 1));
        }
        const s32 h = glyph_line_height(state);
        state.set_pen_x((s16)(state.pen_x() + scaled(state, g.advance()) + font.letter_spacing()));
        if (space) {
            // Remembers the latest place where the line may break: its width without this space,
            // its height so far, and where the next word starts.
            state.set_word_start((u16)state.pen_x());
            state.set_break_width(state.word_end());
            state.set_break_height((u16)state.line_height());
        }
        // Has to run before the height and word end are updated, because after a break the glyph
        // belongs to the new line.
        if ((state.flags() & flag::wrap) && state.right_limit() < state.pen_x()) call<text_layout_newline>(ctx, state, 0u);
        if (state.line_height() < h) state.set_line_height((s16)h);
        if (!space) state.set_word_end((u16)state.pen_x());
        return 1;
    }
    const texture_slot_record tex(ctx, texture_entry(ctx, set.texture()));
    guest_frame_of<glyph_frame> frame(ctx);
    const glyph_quad q = frame->quad();
    const u8 u = (u8)(tex.u0() + g.u()), v = (u8)(tex.v0() + g.v());
    q.set_width(g.width());
    q.set_height(g.height());
    q.set_u0(u);
    q.set_v0(v);
    q.set_clut(tex.palette());
    q.set_u1((u8)(u + g.width()));
    q.set_v1(v);
    q.set_page(tex.texture_page());
    q.set_u2(u);
    q.set_v2((u8)(v + g.height()));
    q.set_u3((u8)(u + g.width()));
    q.set_v3((u8)(v + g.height()));
    // Passes the height of the glyph set, not of this glyph, so that tall and short glyphs get the
    // same vertical offset and line up.
    return call<text_layout_place_glyph>(ctx, state, q, (u32)g.advance(), (u32)set.height(), space ? 1u : 0u);
}

// Places a character or picture at the pen during the drawing pass, with advance and height still
// unscaled. Returns 0 when the text has to stop: clipped at the right edge, or no further line to
// draw.
GUEST_FUNCTION(0x80091fe4, text_layout_place_glyph,
               (text_layout state, glyph_quad quad, u32 advance, u32 height, u32 space) -> u32) {
    charge(ctx, 50);
    const font_descriptor font = font_of(state);
    if (state.flags() & flag::line_start) {
        if (space) return 1;
        set_flags(state, 0, flag::line_start);
    }
    s32 end = state.pen_x() + scaled(state, (s32)advance);
    // Letter spacing after the glyph is left out here, just as it is taken off the recorded line
    // widths, so the last glyph of a measured line still fits.
    if (state.right_limit() < (s16)end) {
        if (state.flags() & flag::wrap) {
            // On a measured line the limit is the recorded width, so the overflow comes where the
            // measuring pass broke the line. A space that overflows is used up by the break;
            // another glyph has its end worked out again from the new pen.
            if (call<text_layout_newline>(ctx, state, 0u) == 0) return 0;
            if (space) return 1;
            end = state.pen_x() + scaled(state, (s32)advance);
            set_flags(state, 0, flag::line_start);
        } else if (state.flags() & flag::clip) {
            return 0;
        }
    }
    const u8 v = state.vertical();
    s32 y = state.base_y();
    // base_y is the line's middle or top here, while the emitter wants the glyph's bottom edge. A
    // height of 12 at scale 16 adds 192 >> 5 = 6 below the middle, or the full 12 below the top.
    if ((state.flags() & flag::vertical_place) || v == 2) y += ((s32)height * state.scale()) >> 5;
    else if (v == 3) y += scaled(state, (s32)height);
    // A hidden line, or a glyph without room, emits nothing but still moves the pen, so line
    // breaks stay where they were.
    if (!(state.flags() & flag::line_hidden)) {
        if (quad.height() & glyph_record::descender) {
            // A marked height is stored negated in its byte, so 246 becomes 10, and the glyph sits
            // three scaled pixels lower. This changes the caller's quad, which therefore must be a
            // private copy.
            quad.set_height((u8)(256 - quad.height()));
            y += scaled(state, 3);
        }
        if (may_emit(state)) call_address(ctx, state.emitter(), state.at, quad.at, (u32)(s32)state.pen_x(), (u32)(s32)(s16)y);
    }
    state.set_pen_x((s16)(end + font.letter_spacing()));
    return 1;
}

// Ends the current line and opens the next; hard is 0 for a wrap at the last break point. While
// measuring it records the ended line and returns 1. While drawing it sets up the new line, from
// the block if there is one, and returns 0 when no line is left.
GUEST_FUNCTION(0x80091b7c, text_layout_newline, (text_layout state, u32 hard) -> u32) {
    charge(ctx, 60);
    const font_descriptor font = font_of(state);
    if (measuring(state)) {
        if (state.line() < 0) {
            state.set_pen_x(0);
            state.set_break_width(0);
            state.set_word_end(0);
        } else {
            s16 width, height;
            if (hard) {
                height = state.line_height();
                // The pen has moved past the spacing behind the last glyph, which is no part of
                // the width: three advances of 8 with spacing 1 reach 27, recorded as 26.
                if ((s16)state.word_end() > 0) state.set_word_end((u16)(state.word_end() - font.letter_spacing()));
                width = (s16)state.word_end();
                state.set_pen_x(0);
            } else {
                height = (s16)state.break_height();
                if ((s16)state.break_width() > 0)
                    state.set_break_width((u16)(state.break_width() - font.letter_spacing()));
                width = (s16)state.break_width();
                // Carries the unfinished word over. If a space ended at 35 and the next word
                // pushed the pen to 60, the new line starts with the pen at 25.
                state.set_pen_x((s16)(state.pen_x() - state.word_start()));
            }
            // No block (nothing measured yet, or the heap is full): nothing
            // to record. A block holds 20 lines; later ones are not recorded.
            if (state.block() != 0 && state.line() < (s16)text_glyph_block::line_capacity) {
                const text_glyph_block b(ctx, state.block());
                b.set_word_break(1);
                const text_line_entry e = b.line((u32)state.line());
                e.set_height((u8)height);
                e.set_width(width);
                e.set_alignment((u8)(state.alignment() >> 4));
                b.set_line_count((u8)(state.line() + 1));
            } else if (state.block() != 0) {
                text_glyph_block(ctx, state.block()).set_word_break(1);
            }
        }
        state.set_word_start(0);
        state.set_line((s16)(state.line() + 1));
        // The font's own height is the starting value, so a line without taller content still
        // takes up room.
        const s32 h = glyph_line_height(state);
        state.set_line_height((s16)h);
        state.set_break_height((u16)h);
        // After a wrap the flag is left alone, since the carried-over word usually stands on the
        // new line already.
        if (hard) set_flags(state, flag::line_start, 0);
        return 1;
    }

    const s16 line = (s16)(state.line() + 1);
    state.set_line(line);
    const u32 block_at = state.block();
    if (state.flags() & flag::line_window) {
        // Lines before the window are still laid out, only hidden, so their formatting codes and
        // breaks take effect for the visible lines.
        if (line >= first_line(ctx)) set_flags(state, 0, flag::line_hidden);
        else set_flags(state, flag::line_hidden, 0);
    } else {
        // Without a caller's window these shared values are overwritten for each text: all
        // recorded lines, or 20 when nothing was measured.
        text_reveal_first.set(ctx, 0);
        text_reveal_end.set(ctx, block_at != 0 ? text_glyph_block(ctx, block_at).line_count() : 20);
    }
    const s16 first = first_line(ctx), limit = line_limit(ctx);
    if (line >= limit) return 0;
    const s32 box_x = font.box_x(), box_y = font.box_y(), box_w = font.box_width(), box_h = font.box_height();
    const s32 mx = font.margin_x(), my = font.margin_y(), spacing = font.line_spacing();
    if (block_at != 0) {
        // A caller's window may reach past the 20 recorded lines: no entry there.
        if (line >= (s16)text_glyph_block::line_capacity) return 0;
        const text_glyph_block b(ctx, block_at);
        const text_line_entry e = b.line((u32)line);
        // Sets the line bottom afresh, so whatever hidden lines before it added up does not
        // matter. Later lines step down from here by their height and the spacing.
        if (line == first) {
            if (state.flags() & flag::vertical_place) {
                const s32 last = std::min<s32>(limit, (s32)text_glyph_block::line_capacity);
                s32 total = 0;
                for (s32 l = first; l < last; ++l) {
                    charge(ctx, 6);
                    total += b.line((u32)l).height();
                }
                // Spacing is counted once per line of the window, the last one included: two lines
                // of 12 with spacing 2 make 28.
                total += (limit - first) * spacing;
                const s32 h = e.height();
                state.set_line_height((s16)h);
                switch (state.vertical()) {
                // With box_y 10, box height 100, total 28 and a first line of 12, centring puts
                // the first bottom at 10 + 12 + 36 = 58. The default case with a margin of 4 gives
                // 90, which sets the block against the lower margin.
                case 2: state.set_line_bottom((s16)(box_y + h + ((box_h - total) >> 1))); break;
                case 3: state.set_line_bottom((s16)(box_y + h + my)); break;
                default: state.set_line_bottom((s16)(box_y + box_h + h - total - my)); break;
                }
            } else {
                // Without vertical placement the line counts as tall as the box inside its
                // margins, so the alignment below positions the text within the box.
                state.set_line_height((s16)(box_h - 2 * my));
                state.set_line_bottom((s16)(box_y + box_h - my + spacing));
            }
        } else {
            state.set_line_height((s16)e.height());
            state.set_line_bottom((s16)(state.line_bottom() + spacing + e.height()));
        }
        const s32 width = e.width();
        s32 offset;
        switch (e.alignment()) {
        // In a box 200 wide a line of 60 starts at 70 when centred, where margins play no part,
        // and at 132 when set right with a margin of 8.
        case 2: offset = (box_w - width) >> 1; break;
        case 3: offset = box_w - mx - width; break;
        default: offset = mx; break;
        }
        state.set_pen_x((s16)(box_x + offset));
        state.set_right_limit((s16)(state.pen_x() + width));
    } else {
        state.set_line_height((s16)(box_h - 2 * my));
        state.set_line_bottom((s16)(box_y + box_h - my));
        state.set_pen_x((s16)(box_x + mx));
        // No width was recorded, so the limit is the box's inner right edge.
        state.set_right_limit((s16)(box_x + box_w - mx));
    }
    const u8 v = state.vertical();
    // base_y becomes the line's middle, top or bottom; text_layout_place_glyph tests the same
    // conditions to turn it into a bottom edge, so the two must stay in step.
    if ((state.flags() & flag::vertical_place) || v == 2) state.set_base_y((s16)(state.line_bottom() - (state.line_height() >> 1)));
    else if (v == 3) state.set_base_y((s16)(state.line_bottom() - state.line_height()));
    else state.set_base_y(state.line_bottom());
    set_flags(state, flag::line_start, 0);
    return 1;
}

GUEST_FUNCTION(0x80092704, text_layout_number, (text_layout state, s32 value) -> u32) {
    charge(ctx, 30);
    // Zero needs its own case because the digit loop below would produce nothing for it.
    if (value == 0) return call<text_layout_char>(ctx, state, (u32)'0');
    u32 magnitude = (u32)value;
    if (value < 0) {
        if (call<text_layout_char>(ctx, state, (u32)'-') == 0) return 0;
        // Negating as unsigned also works for the lowest value: -2147483648 gives 2147483648,
        // whose ten digits just fill the array.
        magnitude = 0u - magnitude;
    }
    u8 digits[10];
    u32 n = 0;
    while (magnitude != 0 && n < 10) {
        charge(ctx, 8);
        digits[n++] = (u8)(magnitude % 10);
        magnitude /= 10;
    }
    // Digits were collected lowest first, so they are sent from the end: 305 is stored as 5, 0, 3.
    while (n > 0)
        if (call<text_layout_char>(ctx, state, (u32)('0' + digits[--n])) == 0) return 0;
    return 1;
}

// Lays out the texture of a slot as a single glyph that is a word by itself, with the texture's
// own width as its advance.
GUEST_FUNCTION(0x800927f4, text_layout_picture, (text_layout state, u32 texture) -> u32) {
    charge(ctx, 50);
    const font_descriptor font = font_of(state);
    const glyph_quad entry(ctx, texture_entry(ctx, texture));
    const u32 width = entry.width(), height = entry.height();
    if (measuring(state)) {
        if (const u32 at = measured_block(state)) {
            const text_glyph_block b(ctx, at);
            b.set_word_count((u16)(b.word_count() + 1));
            b.set_word_break(1);
            b.set_glyph_count((u16)(b.glyph_count() + 1));
        }
        set_flags(state, 0, flag::line_start);
        // The line may break right before the picture, so the content up to here is saved as the
        // break width before the pen moves.
        state.set_break_width(state.word_end());
        state.set_break_height((u16)state.line_height());
        state.set_pen_x((s16)(state.pen_x() + scaled(state, (s32)width) + font.letter_spacing()));
        if ((state.flags() & flag::wrap) && state.right_limit() < state.pen_x()) call<text_layout_newline>(ctx, state, 0u);
        const s32 h = scaled(state, (s32)height);
        // With picture_flat set, a tall picture does not push the lines apart.
        if (state.line_height() < h && !(state.flags() & flag::picture_flat)) state.set_line_height((s16)h);
        // Moves the break point behind the picture, so text that follows can wrap and leave the
        // picture on its line.
        state.set_break_height((u16)state.line_height());
        state.set_word_end((u16)state.pen_x());
        state.set_break_width((u16)state.pen_x());
        state.set_word_start((u16)state.pen_x());
        return 1;
    }
    // The slot record is shared: glyph placement may rewrite a descender's
    // height byte, so it gets a copy.
    guest_frame_of<glyph_frame> frame(ctx);
    const glyph_quad q = frame->quad();
    for (u32 b = 0; b < glyph_quad::record_size; b += 4) guest_write32(ctx, q.at + b, guest_read32(ctx, entry.at + b));
    if (!(state.flags() & flag::picture_colour_3)) return call<text_layout_place_glyph>(ctx, state, q, width, height, 0u);
    s16 saved[4];
    // The packet emitter takes its colours from the state, so all four corners are switched to
    // index 3 for this one call. They are put back even when placement returns 0.
    for (u32 k = 0; k < 4; ++k) saved[k] = state.corner_colour(k), state.set_corner_colour(k, 3);
    const u32 r = call<text_layout_place_glyph>(ctx, state, q, width, height, 0u);
    for (u32 k = 0; k < 4; ++k) state.set_corner_colour(k, saved[k]);
    return r;
}
