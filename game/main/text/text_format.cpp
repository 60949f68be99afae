// Formatting codes of the font text library: texts walked byte by byte,
// code groups in angle brackets run through the code table of the game's
// data (pictures, numbers, nested texts, line ends, counts, colours, blend,
// scale and alignment), the plain variants without codes, and the number
// reader of the codes.
#include "game/main/text/text_internal.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/guest_entry.h"
#include "runtime/core/log.h"

using namespace text_detail;

namespace {
constexpr u8 code_open = '<', code_close = '>', tab = 9, newline = 10;
// Argument numbers a code may name; the list carries no length of its own.
constexpr s32 argument_limit = 256;

struct cursor_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(u32, cursor, 16);
    using guest_record::guest_record;
};

bool is_digit(u8 c) { return c >= '0' && c <= '9'; }
s32 hex_digit(u8 c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The argument a code names; false when there is no list or the number is
// out of range (the item is then ignored).
bool argument(guest_context& ctx, u32 arguments, s32 n, u32& value) {
    if (arguments == 0 || n < 0 || n >= argument_limit) return false;
    value = guest_read32(ctx, arguments + 4 * (u32)n);
    return true;
}

// How many layouts of texts are running now, nested in one another (read
// from the guest call stack): a text that names itself must end somewhere.
u32 text_nesting(guest_context&) {
    u32 n = 0;
    const u32 depth = std::min(shadow_depth, shadow_ring_size);
    for (u32 i = 0; i < depth; ++i)
        if (shadow_ring[(shadow_depth - 1 - i) & (shadow_ring_size - 1)] == text_layout_string::address) ++n;
    return n;
}

struct code_walk {
    guest_context& ctx;
    const text_layout& state;
    u32 arguments;
    const cursor_frame& frame;

    u32 cursor() const { return frame.cursor(); }
    u8 byte() const { return guest_read8(ctx, cursor()); }
    void step() const { frame.set_cursor(cursor() + 1); }
    s32 number() const { return call<parse_number>(ctx, frame.cursor_address()); }

    // One code item at the cursor: 1 done, 0 the layout ends (the cursor
    // stays where the item stopped).
    u32 item() const {
        const u8 c = byte();
        if (c == 0) return 0;  // the text ends inside the group: stop at its end
        const u32 action = c >= text_action_first && c <= text_action_last
                               ? text_code_actions(ctx, c - text_action_first) : text_code::no_action;
        // A code character without an action ends the layout at the
        // character, with flag 0x100 or without.
        if (action == text_code::no_action) return 0;
        step();
        u32 value = 0;
        switch (action) {
        case text_code::less_than: return call<text_layout_char>(ctx, state, (u32)code_open);
        case text_code::skip: return 1;
        case text_code::picture: {
            const s32 n = number();
            if (n < 0 || n >= (s32)text_picture_columns) return 1;
            const u32 row = text_picture_set(ctx);
            const u32 texture = guest_read32(ctx, text_picture_table + 4 * text_picture_columns * row + 4 * (u32)n);
            return call<text_layout_picture>(ctx, state, texture);
        }
        case text_code::number:
            if (!argument(ctx, arguments, number(), value)) return 1;
            return call<text_layout_number>(ctx, state, (s32)value);
        case text_code::nested: {
            if (!argument(ctx, arguments, number(), value)) return 1;
            if (text_nesting(ctx) >= text_nesting_limit) return 0;
            const u32 stop = call<text_layout_string>(ctx, state, value, arguments);
            return guest_read8(ctx, stop) == 0 ? 1 : 0;
        }
        case text_code::nested_id:
            if (!argument(ctx, arguments, number(), value)) return 1;
            if (text_nesting(ctx) >= text_nesting_limit) return 0;
            return call<text_layout_string_id>(ctx, state, value, arguments);
        case text_code::newline: return call<text_layout_newline>(ctx, state, 1u);
        case text_code::count: {
            const s32 n = number();
            if (!measuring(state)) return 1;
            if (const u32 at = measured_block(state)) {
                const text_glyph_block b(ctx, at);
                b.set_count_sum(b.count_sum() + (u32)n);
            }
            return 1;
        }
        case text_code::nbsp: return call<text_layout_char>(ctx, state, 160u);
        case text_code::scale: state.set_scale((u8)number()); return 1;
        case text_code::colour: return colour();
        case text_code::alignment: alignment(number()); return 1;
        default:
            log_printf("text: code %u names unknown action %08x; the layout ends\n", (unsigned)c, action);
            return 0;
        }
    }

    u32 colour() const {
        switch (byte()) {
        case '+': step(); state.set_gradient(1); return 1;
        case '-': step(); state.set_gradient(0); return 1;
        case 'o': step(); state.set_blend(-1); return 1;
        case 't': step(); state.set_blend((s8)number()); return 1;
        default: break;
        }
        const s32 n = number();
        if (byte() != '=') {
            state.set_corner_colour(0, (s16)n);
            return 1;
        }
        step();
        const s32 m = number();
        if (n >= 0 && n <= 3) state.set_corner_colour((u32)n, (s16)m);  // other corners: ignored
        return 1;
    }

    void alignment(s32 n) const {
        if (!(state.flags() & font_flag::vertical_place)) {
            const u32 v = (u32)n & 0xf;
            switch (v) {
            case 1: state.set_base_y(state.line_bottom()); break;
            case 2: state.set_base_y((s16)(state.line_bottom() - (state.line_height() >> 1))); break;
            case 3: state.set_base_y((s16)(state.line_bottom() - state.line_height())); break;
            default: break;
            }
            if (v >= 1 && v <= 3) state.set_alignment((u8)((state.alignment() & 0xf0) | v));
        }
        const u32 h = (u32)n >> 4;
        if (h >= 1 && h <= 3) state.set_alignment((u8)((state.alignment() & 0x0f) | h << 4));
    }
};
}  // namespace

GUEST_FUNCTION(0x80091400, parse_number, (u32 cursor) -> s32) {
    charge(ctx, 10);
    u32 at = guest_read32(ctx, cursor);
    u32 value = 0;
    const u8 first = guest_read8(ctx, at);
    if (first == 'x' || first == 'X') {
        ++at;
        for (s32 d; (d = hex_digit(guest_read8(ctx, at))) >= 0; ++at) {
            charge(ctx, 6);
            value = value * 16 + (u32)d;
        }
    } else {
        const bool negative = first == '-';
        if (negative) ++at;
        for (u8 c; is_digit(c = guest_read8(ctx, at)); ++at) {
            charge(ctx, 6);
            value = value * 10 + (u32)(c - '0');
        }
        if (negative) value = 0u - value;
    }
    guest_write32(ctx, cursor, at);
    return (s32)value;
}

GUEST_FUNCTION(0x80092a48, text_layout_string, (text_layout state, u32 text, u32 arguments) -> u32) {
    charge(ctx, 20);
    guest_frame_of<cursor_frame> frame(ctx);
    frame->set_cursor(text);
    const code_walk walk{ctx, state, arguments, frame.slots};
    for (;;) {
        charge(ctx, 8);
        const u8 b = walk.byte();
        if (b == 0) return walk.cursor();
        if (b == code_open) {
            walk.step();
            if (walk.byte() == code_close) {
                walk.step();
                continue;
            }
            for (;;) {
                if (walk.item() == 0) return walk.cursor();
                if (walk.byte() == code_close) {
                    walk.step();
                    break;
                }
            }
        } else if (b == tab) {
            walk.step();
        } else if (b == newline) {
            if (state.flags() & font_flag::newline_ends) return walk.cursor();
            walk.step();
            if (call<text_layout_newline>(ctx, state, 1u) == 0) return walk.cursor();
        } else {
            if (call<text_layout_char>(ctx, state, (u32)b) == 0) return walk.cursor();
            walk.step();
        }
    }
}

namespace {
// The text of an id; ids past the table are the empty text.
u32 text_of(guest_context& ctx, u32 id) { return id < text_table_size ? text_table(ctx, id) : text_empty_string; }
}  // namespace

GUEST_FUNCTION(0x80092a10, text_layout_string_id, (text_layout state, u32 text_id, u32 arguments) -> u32) {
    charge(ctx, 12);
    const u32 stop = call<text_layout_string>(ctx, state, text_of(ctx, text_id), arguments);
    return guest_read8(ctx, stop) == 0 ? 1 : 0;
}

GUEST_FUNCTION(0x80093408, text_layout_plain, (text_layout state, u32 text) -> u32) {
    charge(ctx, 10);
    u32 at = text;
    for (u8 b; (b = guest_read8(ctx, at)) != 0; ++at) {
        charge(ctx, 8);
        if (call<text_layout_char>(ctx, state, (u32)b) == 0) break;
    }
    return at;
}

GUEST_FUNCTION(0x800933d0, text_layout_plain_id, (text_layout state, u32 text_id) -> u32) {
    charge(ctx, 12);
    const u32 stop = call<text_layout_plain>(ctx, state, text_of(ctx, text_id));
    return guest_read8(ctx, stop) == 0 ? 1 : 0;
}
