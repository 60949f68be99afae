#include "game/kernel/debug_text.h"

#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/library/clib.h"
#include "game/library/gpu_lib.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "game/records/texture_set.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 draw_mode_dithered = 0xe1000200;
constexpr u32 texture_page_bits = 0x9ff;
constexpr u32 gpu_sprite_textured = 0x64000000;
constexpr u32 gpu_quad_textured = 0x2c000000;

// The slot table is a plain table of record addresses.
texture_slot_record texture_of(guest_context& ctx, u32 id) {
    return texture_slot_record(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * id));
}

glyph glyph_of(guest_context& ctx, const debug_font& font, u8 c) {
    return table_entry<glyph>(ctx, font.glyphs(), (u32)c - 32);
}

u32 ot_entry(guest_context& ctx, u32 view, u32 depth) { return render_view(ctx, view).ot_entry() + 4 * depth; }

// A little-endian word that follows an inline code, at any alignment: read
// byte by byte from the string.
u32 read_unaligned(guest_context& ctx, u32 address) {
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i) v |= guest_read8(ctx, address + i) << (8 * i);
    return v;
}

// Top of an inline image of height `h` on the line at y, by its code.
s32 image_top(u8 code, s32 y, s32 line_height, s32 h) {
    if (code == text_code_image_centre) return y + (line_height - h) / 2;
    if (code == text_code_image_bottom) return y + line_height - h;
    return y;
}

// ---- text_vprintf ----

struct layout_flags {
    bool end = false;
    bool new_line = false;
    bool flush = false;
    bool in_conversion = false;
    bool indirect = false;
    bool inserted = false;  // reading a string a conversion inserted
};

struct break_point {
    bool valid = false;
    u32 source = 0;
    u32 write = 0;
    s32 width = 0;
    layout_flags flags;
};

// One text_vprintf call: reads the format (and the strings its conversions
// insert) into the line buffer one line at a time.
struct text_layout {
    guest_context& ctx;
    text_cursor cursor;
    debug_font font;
    u32 source;       // next character to read
    u32 args;         // next value word
    u32 resume = 0;   // the format position after the conversion that inserted a string
    u32 pending = 0;  // the inserted string, until it has been read to its end
    u32 write = text_line_buffer;
    s32 width = 0;
    u32 align = 0;  // of the current line: 0 none, 1 left, 2 centre, 3 right
    u32 align_next = 0;
    layout_flags f;
    break_point mark;
    u16 field_width = 0;
    u32 number_flags = 0;

    text_layout(guest_context& c, u32 cursor_address, u32 format, u32 values)
        : ctx(c), cursor(c, cursor_address), font(c, cursor.font()), source(format), args(values) {}

    // The format is plain characters and the values an array of words.
    u8 peek() const { return (u8)guest_read8(ctx, source); }
    u8 take() { return (u8)guest_read8(ctx, source++); }
    u32 next_value() {
        u32 v = guest_read32(ctx, args);
        args += 4;
        return f.indirect ? guest_read32(ctx, v) : v;
    }
    void take_break_point() { mark = {true, source, write, width, f}; }
    void insert(u32 string) {
        resume = source;
        source = string;
        pending = string;
        f.inserted = true;
        end_conversion();
    }
    void end_conversion() {
        f.in_conversion = false;
        f.indirect = false;
    }
    void end_line_here() {
        f.flush = true;
        f.new_line = true;
    }

    void start_line() {
        write = text_line_buffer;
        width = 0;
        mark.valid = false;
        f.flush = false;
        f.new_line = false;
        align = align_next;
    }

    // An ordinary character: appended when it fits, else the line wraps at
    // the last break point (or the word is cut) and the spaces there are dropped.
    void put(u8 c) {
        s32 advance = glyph_of(ctx, font, c).advance();
        if (width + advance > cursor.box_width() || write - text_line_buffer >= text_line_capacity) {
            if (mark.valid) {
                source = mark.source;
                write = mark.write;
                width = mark.width;
                f = mark.flags;
            } else {
                source -= 1;
            }
            while (peek() == ' ') ++source;
            end_line_here();
            return;
        }
        guest_write8(ctx, write++, c);
        width += advance;
        if (c != ' ' && peek() == ' ') take_break_point();
    }

    void width_character(u8 c) {
        if (c == '0' && field_width == 0)
            number_flags |= number_zero_pad;
        else
            field_width = (u16)(field_width * 10 + (c - 48));
    }

    void number_conversion() {
        if (pending != 0) {
            insert(pending);
            return;
        }
        u32 value = next_value();
        insert(call<text_format_number>(ctx, value, text_number_buffer, field_width, number_flags));
    }

    void string_conversion(u8 c) {
        if (pending != 0) {
            insert(pending);
        } else if (c == 's') {
            u32 string = guest_read32(ctx, args);
            args += 4;
            insert(string);
        } else {
            end_conversion();  // no string to insert
        }
    }

    // A colour or an inline image: code and word go into the line as they are.
    void code_conversion(u8 c) {
        if (text_line_capacity - (write - text_line_buffer) < 5) {
            source -= 1;  // the conversion is read again on the next line
            end_line_here();
            return;
        }
        u32 value = next_value();
        u8 code = 0;
        if (c == 'c') {
            code = text_code_colour;
        } else if (c == 't') {
            u8 kind = take();
            code = kind == 't' ? text_code_image_top : kind == 'c' ? text_code_image_centre
                                                      : kind == 'b' ? text_code_image_bottom : 0;
            if (code != 0) width += texture_of(ctx, value).width();
        }
        // Any other letter appends nothing (its word would read as characters).
        if (code != 0) {
            guest_write8(ctx, write++, code);
            for (u32 i = 0; i < 4; ++i) guest_write8(ctx, write++, value >> (8 * i) & 0xff);
        }
        end_conversion();
        take_break_point();
    }

    // A character inside a conversion; false when control went to a handler
    // outside this routine.
    bool conversion(u8 c) {
        if (c < 'c' || c > 'x') {
            width_character(c);
            return true;
        }
        u32 handler = text_conversion_table(ctx, c - 'c');
        switch (handler) {
        case text_conv_alignment: {
            u8 a = take();
            if (a == 'l') align_next = 1;
            if (a == 'c') align_next = 2;
            if (a == 'n') align_next = 0;
            if (a == 'r') align_next = 3;
            f.flush = true;  // the line ends without a new line
            end_conversion();
            return true;
        }
        case text_conv_indirect:
            f.indirect = true;
            return true;
        case text_conv_hex:
            number_flags |= number_hex | number_unsigned;
            number_conversion();
            return true;
        case text_conv_unsigned:
            number_flags |= number_unsigned;
            number_conversion();
            return true;
        case text_conv_decimal:
            number_conversion();
            return true;
        case text_conv_string:
            string_conversion(c);
            return true;
        case text_conv_code:
            code_conversion(c);
            return true;
        case text_conv_width:
            width_character(c);
            return true;
        default:
            ctx.pc = handler;
            call_guest_at_pc(ctx);
            return false;
        }
    }

    // Reads until the line is complete; false when a handler took over.
    bool read_line() {
        while (!f.flush) {
            charge(ctx, 8);
            u8 c = take();
            if (c == 0) {
                if (f.inserted) {
                    source = resume;
                    f.inserted = false;
                    pending = 0;
                    take_break_point();
                } else {
                    f.flush = true;
                    f.end = true;
                }
            } else if (c == '\n') {
                end_line_here();
            } else if (c == '%' && !f.in_conversion && !f.inserted) {
                if (peek() == '%') {
                    ++source;
                    put('%');
                } else {
                    f.in_conversion = true;
                    f.indirect = false;
                    field_width = 0;
                    number_flags = 0;
                }
            } else if (f.in_conversion) {
                if (!conversion(c)) return false;
            } else {
                put(c);
            }
        }
        return true;
    }
};
}  // namespace

GUEST_FUNCTION(0x8009d604, text_format_number, (u32 value, u32 buffer, u32 width, u32 flags) -> u32) {
    charge(ctx, 30);
    // The buffer is plain characters written by index.
    call<mem_fill>(ctx, buffer, (flags & number_zero_pad) ? '0' : ' ', 11);
    guest_write8(ctx, buffer + 11, 0);  // raw: a character buffer, its terminator after 11 digits
    if (flags & number_hex) flags |= number_unsigned;
    bool negative = (s32)value < 0 && !(flags & number_unsigned);
    if (negative) value = 0u - value;
    u32 base = (flags & number_hex) ? 16 : 10;
    u32 first = buffer + 11;
    do {
        charge(ctx, 12);
        guest_write8(ctx, --first, text_digits(ctx, value % base));
        value /= base;
    } while (value != 0);
    u32 start = first;
    if (width != 0 && buffer + 11 - width < start) start = buffer + 11 - width;
    if (negative) {
        if (flags & number_zero_pad) {
            guest_write8(ctx, --start, '-');
        } else {
            guest_write8(ctx, first - 1, '-');  // raw: the character before the first digit
            if (first - 1 < start) start = first - 1;
        }
    }
    return start;
}

GUEST_FUNCTION(0x8009d760, text_draw_char, (text_cursor cursor, u32 character) -> u32) {
    const u8 c = (u8)character;
    charge(ctx, 20);
    debug_font font(ctx, cursor.font());
    if (c == '\n') {
        cursor.set_x(cursor.margin());
        cursor.set_y((s16)(cursor.y() + font.line_height()));
        return 0;
    }
    glyph g = glyph_of(ctx, font, c);
    s32 height = g.height(), top;
    s32 base = cursor.y() + font.line_height();
    if (height & 0x80) {
        height = 256 - height;
        top = base - height + 3;  // a descender below the base line
    } else {
        top = base - height;
    }
    u32 position = screen_xy(cursor.x(), top);
    cursor.set_x((s16)(cursor.x() + g.advance()));
    const gpu_mode_sprite_packet packet(ctx, packet_write_ptr(ctx));
    if (!(packet.at + gpu_mode_sprite_packet::record_size < packet_limit(ctx))) return 3;
    texture_slot_record tex = texture_of(ctx, font.texture_id());
    packet.set_draw_mode(draw_mode_dithered | (tex.texture_page() & texture_page_bits));
    packet.set_command(gpu_sprite_textured | cursor.colour());
    packet.set_position(position);
    packet.set_texcoord((g.u() + tex.u0()) | (g.v() + tex.v0()) << 8 | (u32)tex.palette() << 16);
    packet.set_size(g.width() | (u32)height << 16);
    prim_tag_link(ctx, ot_entry(ctx, cursor.view(), cursor.depth()), packet.at, 5);
    packet_write_ptr.set(ctx, packet.at + gpu_mode_sprite_packet::record_size);
    return 0;
}

GUEST_FUNCTION(0x800b01b4, texture_sprite_draw, (u32 id, u32 view, s16 x, s32 y_word, u32 depth, u32 colour) -> u32) {
    const s16 y = (s16)y_word;
    charge(ctx, 30);
    texture_slot_record tex = texture_of(ctx, id);
    s32 w = tex.width(), h = tex.height();
    const u32 packet_at = packet_write_ptr(ctx);
    u32 entry = ot_entry(ctx, view, depth);
    if ((tex.u0() & 1) || (w & 1)) {
        // An odd start or width cannot be a sprite: a textured four-point polygon instead.
        const gpu_flat_textured_quad_packet packet(ctx, packet_at);
        if (!(packet.at + gpu_flat_textured_quad_packet::record_size < packet_limit(ctx))) return 3;
        packet.set_command(gpu_quad_textured | colour);
        packet.set_image_rectangle(x, y, w, h, tex);
        prim_tag_link(ctx, entry, packet.at, 9);
        packet_write_ptr.set(ctx, packet.at + gpu_flat_textured_quad_packet::record_size);
        return 0;
    }
    const gpu_mode_sprite_packet packet(ctx, packet_at);
    if (!(packet.at + gpu_mode_sprite_packet::record_size < packet_limit(ctx))) return 3;
    packet.set_draw_mode(draw_mode_dithered | (tex.texture_page() & texture_page_bits));
    packet.set_command(gpu_sprite_textured | colour);
    packet.set_position(screen_xy(x, y));
    packet.set_texcoord(tex.corner0_word());
    packet.set_size((u32)w | (u32)h << 16);
    prim_tag_link(ctx, entry, packet.at, 5);
    packet_write_ptr.set(ctx, packet.at + gpu_mode_sprite_packet::record_size);
    return 0;
}

GUEST_FUNCTION(0x8009d93c, text_draw_string, (text_cursor cursor, u32 s, u32 mode) -> void) {
    charge(ctx, 16);
    // The string is plain characters with inline codes, walked byte by byte.
    debug_font font(ctx, cursor.font());
    if (mode == 2 || mode == 3) {
        s32 width = 0;
        for (u32 p = s;;) {
            charge(ctx, 8);
            u8 c = (u8)guest_read8(ctx, p);
            if (c == 0) break;
            if (c == text_code_colour) {
                p += 5;
            } else if (c >= text_code_image_top && c <= text_code_image_bottom) {
                width += texture_of(ctx, read_unaligned(ctx, p + 1)).width();
                p += 5;
            } else {
                if (c != '\n') width += glyph_of(ctx, font, c).advance();
                p += 1;
            }
        }
        cursor.set_x((s16)(cursor.x() - (mode == 2 ? width >> 1 : width)));
    }
    for (u32 p = s;;) {
        charge(ctx, 10);
        u8 c = (u8)guest_read8(ctx, p);
        if (c == 0) break;
        if (c == text_code_colour) {
            cursor.set_colour(read_unaligned(ctx, p + 1));
            p += 5;
        } else if (c >= text_code_image_top && c <= text_code_image_bottom) {
            u32 id = read_unaligned(ctx, p + 1);
            s32 h = texture_of(ctx, id).height();
            s32 top = image_top(c, cursor.y(), font.line_height(), h);
            call<texture_sprite_draw>(ctx, id, cursor.view(), cursor.x(), top, (u32)cursor.depth(), cursor.colour());
            cursor.set_x((s16)(cursor.x() + texture_of(ctx, id).width()));
            p += 5;
        } else {
            call<text_draw_char>(ctx, cursor, (u32)c);
            p += 1;
        }
    }
}

GUEST_FUNCTION(0x8009dc30, text_printf, (text_cursor cursor, u32 format, guest_varargs values) -> void) {
    charge(ctx, 8);
    // The format and the values go to their home slots, so the values in a2,
    // a3 and the caller's argument area become one array of words.
    guest_write32(ctx, values.slot_address(1), format);
    guest_write32(ctx, values.slot_address(2), values.value(0));
    guest_write32(ctx, values.slot_address(3), values.value(1));
    call<text_vprintf>(ctx, cursor, format, values.slot_address(2));
}

GUEST_FUNCTION(0x8009dc60, text_vprintf, (text_cursor cursor, u32 format, u32 values) -> void) {
    charge(ctx, 20);
    text_layout t(ctx, cursor.at, format, values);
    for (;;) {
        t.start_line();
        if (!t.read_line()) return;
        guest_write8(ctx, t.write, 0);
        if (t.write != text_line_buffer) {
            s32 margin = cursor.margin(), box = cursor.box_width();
            if (t.align == 1) cursor.set_x((s16)margin);
            if (t.align == 2) cursor.set_x((s16)(margin + (box - t.width) / 2));
            if (t.align == 3) cursor.set_x((s16)(margin + box - t.width));
            call<text_draw_string>(ctx, cursor, text_line_buffer, 1);
        }
        if (t.f.end) return;
        if (t.f.new_line) {
            cursor.set_x(cursor.margin());
            cursor.set_y((s16)(cursor.y() + t.font.line_height()));
        }
    }
}
