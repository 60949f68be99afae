/*
 * Expands printf-style formats from guest memory, either into a guest buffer or onto a buffered
 * console. Both formatters find the handler for a conversion character by comparing entries of the
 * game's own tables in kind_of, and both read their values as consecutive words. format_string
 * writes numbers backwards into its frame, then pads and moves the finished field to the
 * destination. format_output passes single characters to console_putc, which gathers them in a
 * buffer shared with debug_puts; console_flush has to follow, or the last characters stay there.
 */
#include "game/library/format.h"

#include "game/library/clib.h"
#include "game/library/pad_lib.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

// Format texts, output buffers and the value words are plain byte and word
// buffers walked by index, so they are read and written directly.
namespace {

// The handlers of both formatters are jump-table targets inside them. They are
// told apart by the standard characters that select them: a character whose
// table entry equals the entry of "d" runs the signed decimal handler, and so
// on; an entry equal to none of them is the default handler.
enum handler_kind {
    k_default = -1,
    k_signed, k_unsigned, k_octal, k_hex, k_pointer, k_char, k_string, k_count,
    k_short, k_long, k_long_other,
    k_flag_left, k_flag_plus, k_flag_space, k_flag_alt, k_flag_zero, k_digit, k_star, k_dot,
    k_long_signed, k_long_octal, k_long_unsigned,
};

struct canonical {
    char c;
    handler_kind kind;
};

// Compares the entry of c with those of the listed characters in turn; the first equal one wins.
// Callers must keep c inside the table, because the index is c - first: with first = 'L' (76), 'd'
// (100) reads entry 24.
template <size_t N>
handler_kind kind_of(guest_context& ctx, const guest_array<u32>& table, u32 first, u32 c, const canonical (&list)[N]) {
    u32 entry = table(ctx, c - first);
    for (const canonical& k : list)
        if (table(ctx, (u32)(u8)k.c - first) == entry) return k.kind;
    return k_default;
}

// Of a handler's two digit strings, the one whose letters match the case of
// the conversion character.
const guest_array<u8>& digits_for(guest_context& ctx, const guest_array<u8>& a, const guest_array<u8>& b, u32 conversion) {
    // Entry 10 is the first letter of a hex digit string, so it tells the case of string a. For
    // 'X' string a is returned if that letter is upper case, otherwise b; for other conversions
    // the choice is reversed.
    bool upper_a = a(ctx, 10) >= 'A' && a(ctx, 10) <= 'F';
    bool want_upper = conversion == 'X';
    return upper_a == want_upper ? a : b;
}

// ---- format_string ----

const canonical string_handlers[] = {
    {'d', k_signed}, {'u', k_unsigned}, {'o', k_octal}, {'x', k_hex}, {'X', k_hex}, {'p', k_pointer},
    {'c', k_char},   {'s', k_string},   {'n', k_count}, {'h', k_short}, {'l', k_long}, {'L', k_long_other},
};

// f_precision records that a precision was given, since a given 0 differs from none: with the bit
// set the value 0 yields no digits, without it one '0'.
constexpr u32 f_left = 0x01, f_plus = 0x02, f_alt = 0x04, f_zero = 0x08, f_precision = 0x10, f_short = 0x20,
              f_long = 0x40, f_long_other = 0x80;

// Conversions consume value words strictly left to right: a '*' width, then a '*' precision, then
// the value itself.
struct string_state {
    guest_context& ctx;
    u32 out;
    u32 values;  // address of the next value word
    u32 next() {
        u32 v = guest_read32(ctx, values);
        values += 4;
        return v;
    }
};

// Digits written backwards into the work area: `p` moves down from its end.
struct backwards {
    guest_context& ctx;
    u32 p;
    // Moves down before storing, so p starts one past the area and ends as the address of the
    // text's first character. Pieces must be put in reverse: last digit first, sign or prefix
    // last.
    void put(u32 c) { guest_write8(ctx, --p, c); }
};

// format_string's frame: the work area the digits are written into backwards.
struct format_string_frame : guest_record {
    static constexpr u32 record_size = 16 + 512 + 8;
    GUEST_ARRAY(u8, work, 16, 512);
    using guest_record::guest_record;
    u32 work_end() const { return work_address(work_count); }
};

}  // namespace

// Copies plain characters and parses a conversion in fixed order: flags, width, precision, length
// letters, conversion character. The handlers set `text` and `length`, and a common tail pads and
// copies the field. No size is passed in, so the caller's buffer must be large enough for the
// whole text and its 0.
GUEST_FUNCTION(0x800a69ac, format_string, (u32 dst, u32 fmt, guest_varargs values) -> s32) {
    // Values follow in a2, a3 and the caller's argument area; a2 and a3 go to
    // their home words so all of them are consecutive.
    guest_write32(ctx, values.slot_address(2), values.value(0));
    guest_write32(ctx, values.slot_address(3), values.value(1));
    string_state st{ctx, dst, values.slot_address(2)};
    guest_frame_of<format_string_frame> frame(ctx);
    const u32 work_end = frame->work_end();
    charge(ctx, 20);
    for (;;) {
        charge(ctx, 6);
        u32 c = guest_read8(ctx, fmt++);
        if (c == 0) break;
        if (c != '%') {
            guest_write8(ctx, st.out++, c);
            continue;
        }
        // The starting values come from a record in the game's data and are read again for each
        // conversion, so nothing carries over from the one before.
        const format_spec spec = format_string_default_spec(ctx);
        u32 flags = spec.flags();
        u32 sign = spec.sign();
        s32 width = spec.width();
        s32 precision = spec.precision();
        for (;; ++fmt) {
            c = guest_read8(ctx, fmt);
            charge(ctx, 5);
            if (c == '-') flags |= f_left;
            else if (c == '+') flags |= f_plus;
            else if (c == ' ') sign = ' ';
            else if (c == '#') flags |= f_alt;
            else if (c == '0') flags |= f_zero;
            else break;
        }
        if (c == '*') {
            width = (s32)st.next();
            if (width < 0) {
                width = -width;
                flags |= f_left;
            }
            c = guest_read8(ctx, ++fmt);
        } else {
            while (c >= '0' && c <= '9') {
                width = width * 10 + (s32)(c - '0');
                c = guest_read8(ctx, ++fmt);
                charge(ctx, 6);
            }
        }
        if (c == '.') {
            c = guest_read8(ctx, ++fmt);
            if (c == '*') {
                precision = (s32)st.next();
                c = guest_read8(ctx, ++fmt);
            } else {
                precision = 0;
                while (c >= '0' && c <= '9') {
                    precision = precision * 10 + (s32)(c - '0');
                    c = guest_read8(ctx, ++fmt);
                    charge(ctx, 6);
                }
            }
            // A negative precision from '*' does not count as given; without f_precision the
            // number handlers choose their own minimum.
            if (precision >= 0) flags |= f_precision;
        }
        // Left alignment pads with spaces after the text, so zero fill is dropped.
        if (flags & f_left) flags &= ~f_zero;

        handler_kind kind;
        for (;;) {
            // Keeps the table index in range. '%' lies below 'L' and goes to the character
            // handler; the 0 that ends a format also lands here, becomes k_default and so ends the
            // outer loop.
            if (c < 'L' || c > 'x') {
                kind = c == '%' ? k_char : k_default;
                break;
            }
            kind = kind_of(ctx, format_string_table, 'L', c, string_handlers);
            if (kind == k_short) flags |= f_short;
            else if (kind == k_long) flags |= f_long;
            else if (kind == k_long_other) flags |= f_long_other;
            else break;
            c = guest_read8(ctx, ++fmt);
        }
        ++fmt;
        if (kind == k_default) break;  // ends the text here

        backwards w{ctx, work_end};
        u32 text = 0;  // start of the field's text
        s32 length = 0;
        switch (kind) {
        case k_signed:
        case k_unsigned: {
            u32 v = st.next();
            if (kind == k_signed) {
                // With 'h' the low halfword counts as signed, so 0xffff becomes -1. Magnitude and
                // sign are then kept apart, because the digit loop divides an unsigned value.
                s32 s = (flags & f_short) ? (s32)(s16)v : (s32)v;
                if (s < 0) {
                    v = (u32)-s;
                    sign = '-';
                } else {
                    v = (u32)s;
                    if (flags & f_plus) sign = '+';
                }
            } else {
                if (flags & f_short) v &= 0xffff;
                sign = 0;
            }
            if (!(flags & f_precision)) {
                // Zero fill becomes a minimum digit count, less one place for a sign: with width
                // 5, -42 gets the 4 digits 0042 and then prints as -0042. The lower limit of 1
                // makes the value 0 print one digit.
                precision = (flags & f_zero) ? width - (sign ? 1 : 0) : 0;
                if (precision < 1) precision = 1;
            }
            s32 n = 0;
            for (; v != 0; ++n) {
                guest_quotient_u q = guest_udiv(v, 10);
                w.put('0' + q.rem);
                v = q.quot;
                charge(ctx, 10);
            }
            for (; n < precision; ++n) w.put('0');
            if (sign) w.put(sign);
            text = w.p;
            length = (s32)(work_end - w.p);
            break;
        }
        case k_octal: {
            u32 v = st.next();
            if (flags & f_short) v &= 0xffff;
            if (!(flags & f_precision)) {
                precision = (flags & f_zero) ? width : 0;
                if (precision < 1) precision = 1;
            }
            s32 n = 0;
            for (; v != 0; ++n, v >>= 3) {
                w.put('0' + (v & 7));
                charge(ctx, 8);
            }
            // '#' adds a leading 0 when the digits do not already start with one: 8 gives 10, then
            // 010. It counts as a digit towards the precision.
            if ((flags & f_alt) && (n == 0 || guest_read8(ctx, w.p) != '0')) {
                w.put('0');
                ++n;
            }
            for (; n < precision; ++n) w.put('0');
            text = w.p;
            length = (s32)(work_end - w.p);
            break;
        }
        case k_pointer:
        case k_hex: {
            const guest_array<u8>& digits = kind == k_pointer
                                                ? format_string_digits_a
                                                : digits_for(ctx, format_string_digits_a, format_string_digits_b, c);
            if (kind == k_pointer) {
                // 0x50 is f_precision with f_long. The eight digits thus count as a given
                // precision, and neither the width nor the '0' flag alters them.
                precision = 8;
                flags |= 0x50;
            }
            u32 v = st.next();
            if (flags & f_short) v &= 0xffff;
            if (!(flags & f_precision)) {
                // The prefix takes two places of the zero-filled width: with '#', '0' and width 8,
                // 255 gets 6 digits and prints as 0x0000ff.
                precision = (flags & f_zero) ? width - ((flags & f_alt) ? 2 : 0) : 0;
                if (precision < 1) precision = 1;
            }
            s32 n = 0;
            for (; v != 0; ++n, v >>= 4) {
                w.put(digits(ctx, v & 15));
                charge(ctx, 8);
            }
            for (; n < precision; ++n) w.put('0');
            if (flags & f_alt) {
                w.put(c);
                w.put('0');
            }
            text = w.p;
            length = (s32)(work_end - w.p);
            break;
        }
        case k_char:
            // A '%' consumes no value word, so later conversions still get their own values.
            w.put(c == '%' ? '%' : st.next() & 0xff);
            text = w.p;
            length = 1;
            break;
        case k_string: {
            u32 s = st.next();
            if (flags & f_alt) {  // counted string: length byte first
                length = (s32)guest_read8(ctx, s);
                text = s + 1;
                if ((flags & f_precision) && precision < length) length = precision;
            } else if (!(flags & f_precision)) {
                text = s;
                length = (s32)call<str_length>(ctx, s);
            } else {
                text = s;
                // The search covers `precision` bytes, so a string without an ending 0 can be
                // printed when a precision bounds it. A result of 0 means no end was found, and
                // the full precision is used.
                u32 zero = call<mem_find_byte>(ctx, s, 0, precision);
                length = zero ? (s32)(zero - s) : precision;
            }
            break;
        }
        case k_count: {
            u32 where = st.next();
            u32 written = st.out - dst;
            if (flags & f_short)
                guest_write16(ctx, where, written);
            else
                guest_write32(ctx, where, written);
            // A count produces no text, so the padding and copying below are skipped.
            continue;
        }
        default:
            break;
        }
        // Text longer than the width is copied whole, since a pad of 0 or less adds nothing. Width
        // 5 with the text +42 gives two spaces, placed before or after it according to f_left.
        s32 pad = width - length;
        if (pad > 0 && !(flags & f_left)) {
            for (s32 i = 0; i < pad; ++i) guest_write8(ctx, st.out++, ' ');
            charge(ctx, pad * 4);
        }
        call<mem_move>(ctx, st.out, text, length);
        if (length > 0) st.out += (u32)length;
        if (pad > 0 && (flags & f_left)) {
            for (s32 i = 0; i < pad; ++i) guest_write8(ctx, st.out++, ' ');
            charge(ctx, pad * 4);
        }
    }
    guest_write8(ctx, st.out, 0);
    return (s32)(st.out - dst);
}

// ---- console output ----

GUEST_FUNCTION(0x800b8430, console_putc, (u32 c) -> void) {
    charge(ctx, 12);
    if (c == '\t') {
        // A tab becomes spaces up to the next multiple of 8, at least one: three from column 5,
        // eight from column 8. The loop ends because a space advances the column, so the class of
        // ' ' must have a bit of char_class_printing.
        do {
            call<console_putc>(ctx, ' ');
        } while (console_column(ctx) & 7);
        return;
    }
    // The class byte is looked up with the character as passed: debug_puts
    // hands over signed characters, which index below the table.
    if (c == '\n') {
        // The '\r' enters the buffer first through this same function; the '\n' itself is stored
        // below, with the column already at 0.
        call<console_putc>(ctx, '\r');
        console_column.set(ctx, 0);
    } else if (char_class_table(ctx, c) & char_class_printing) {
        console_column.set(ctx, console_column(ctx) + 1);
    }
    s32 fill = console_fill(ctx);
    // The buffer is written when a character finds it full, not when its last place is filled, so
    // up to 32 characters can wait for the next one or for a flush.
    if (fill >= (s32)console_buffer.count) {
        call<fw_file_write>(ctx, 1, console_buffer.address, fill);
        fill = 0;
    }
    // The fill count is the game's own word; the store goes where it points.
    console_buffer.set(ctx, (u32)fill, (u8)c);
    console_fill.set(ctx, fill + 1);
}

GUEST_FUNCTION(0x800b852c, console_flush, () -> void) {
    charge(ctx, 8);
    // The column is left alone: a flush does not move the cursor, and later tabs still count from
    // it.
    s32 fill = console_fill(ctx);
    if (fill <= 0) return;
    call<fw_file_write>(ctx, 1, console_buffer.address, fill);
    console_fill.set(ctx, 0);
}

GUEST_FUNCTION(0x800b0f18, debug_puts, (u32 string) -> void) {
    u32 s = string ? string : debug_puts_default_text;
    charge(ctx, 6);
    for (;; ++s) {
        u32 c = guest_read8(ctx, s);
        if (c == 0) break;
        call<console_putc>(ctx, (u32)(s32)(s8)c);
        charge(ctx, 5);
    }
    call<console_flush>(ctx);
}

GUEST_FUNCTION(0x800a1000, print_formatted, (u32 format, guest_varargs values) -> s32) {
    charge(ctx, 10);
    // The register arguments go to their home slots so all values follow one another.
    for (u32 i = 0; i < 4; ++i) guest_write32(ctx, values.slot_address(i), values.argument(i));
    return call<format_output>(ctx, 1, format, values.slot_address(1));
}

namespace {
const canonical output_handlers[] = {
    {'-', k_flag_left},  {'+', k_flag_plus}, {' ', k_flag_space}, {'#', k_flag_alt}, {'0', k_flag_zero},
    {'1', k_digit},      {'*', k_star},      {'.', k_dot},        {'h', k_short},    {'l', k_long},
    {'L', k_long_other}, {'d', k_signed},    {'D', k_long_signed}, {'o', k_octal},   {'O', k_long_octal},
    {'u', k_unsigned},   {'U', k_long_unsigned}, {'x', k_hex},    {'X', k_hex},      {'c', k_char},
    {'s', k_string},
};

// o_prefix comes from the hex handler, not from a format character: '#' was given and the value is
// not 0.
constexpr u32 o_long = 0x01, o_other = 0x02, o_short = 0x04, o_alt = 0x08, o_left = 0x10, o_zero = 0x20,
              o_prefix = 0x40;
}  // namespace

// Dispatches on one character after another until a handler sets `done`, so flags, width and
// precision may come in varying order. `count` grows by one for a character given to `put`; the
// extra characters console_putc makes from a tab or newline are not in the result.
GUEST_FUNCTION(0x800b042c, format_output, (u32, u32 fmt, u32 values) -> s32) {
    charge(ctx, 16);
    if (fmt == 0) return 0;
    s32 count = 0;
    auto put = [&](u32 c) {
        call<console_putc>(ctx, c);
        ++count;
    };
    auto next = [&]() {
        u32 v = guest_read32(ctx, values);
        values += 4;
        return v;
    };
    for (;;) {
        charge(ctx, 6);
        u32 c = guest_read8(ctx, fmt++);
        if (c == 0) break;
        if (c != '%') {
            put(c);
            continue;
        }
        u32 flags = 0, sign = 0;
        s32 width = 0, precision = -1;
        bool in_precision = false;
        bool done = false;
        while (!done) {
            c = guest_read8(ctx, fmt++);
            charge(ctx, 6);
            handler_kind kind = c <= 'x' ? kind_of(ctx, format_output_table, 0, c, output_handlers) : k_default;
            if (c == 0) {  // the format ends inside a conversion
                // Stepping back lets the outer loop read the 0 again and stop, instead of running
                // past the end of the format.
                --fmt;
                break;
            }
            switch (kind) {
            case k_flag_left: flags |= o_left; break;
            case k_flag_plus: sign = '+'; break;
            case k_flag_space:
                // '+' wins over ' ' in either order.
                if (sign == 0) sign = ' ';
                break;
            case k_flag_alt: flags |= o_alt; break;
            case k_flag_zero:
            case k_digit:
                // '0' is a flag while no width has been read and an ordinary digit afterwards: 05
                // sets o_zero and width 5, 10 gives width 10. After a dot it belongs to the
                // precision.
                if (in_precision)
                    precision = (precision < 0 ? 0 : precision) * 10 + (s32)(c - '0');
                else if (c == '0' && width == 0)
                    flags |= o_zero;
                else
                    width = width * 10 + (s32)(c - '0');
                break;
            case k_star:
                if (in_precision) {
                    precision = (s32)next();
                } else {
                    width = (s32)next();
                    if (width < 0) {
                        width = -width;
                        flags |= o_left;
                    }
                }
                break;
            case k_dot:
                in_precision = true;
                precision = 0;
                break;
            case k_short: flags |= o_short; break;
            case k_long: flags |= o_long; break;
            case k_long_other: flags |= o_other; break;
            case k_char:
                put(next() & 0xff);
                done = true;
                break;
            case k_string: {
                u32 s = next();
                if (s == 0) s = format_output_null_text;
                s32 length;
                if (precision < 0) {
                    length = (s32)call<str_length>(ctx, s);
                } else {
                    length = 0;
                    while (length < precision && guest_read8(ctx, s + (u32)length) != 0) ++length;
                }
                s32 pad = width - length;
                if (!(flags & o_left))
                    for (s32 i = 0; i < pad; ++i) put(' ');
                for (s32 i = 0; i < length; ++i) put(guest_read8(ctx, s + (u32)i));
                if (flags & o_left)
                    for (s32 i = 0; i < pad; ++i) put(' ');
                done = true;
                break;
            }
            case k_signed:
            case k_long_signed:
            case k_octal:
            case k_long_octal:
            case k_unsigned:
            case k_long_unsigned:
            case k_hex: {
                if (kind == k_long_signed || kind == k_long_octal || kind == k_long_unsigned) flags |= o_long;
                u32 base = (kind == k_octal || kind == k_long_octal) ? 8 : kind == k_hex ? 16 : 10;
                u32 v = next();
                if (flags & o_short) v = (u32)(s32)(s16)v;
                if (kind == k_signed || kind == k_long_signed) {
                    if ((s32)v < 0) {
                        v = (u32)-(s32)v;
                        sign = '-';
                    }
                } else {
                    sign = 0;
                }
                // A given precision cancels the '0' flag: zeros then come from the precision, and
                // the rest of the width is filled with spaces.
                if (precision >= 0) flags &= ~o_zero;
                if (kind == k_hex && (flags & o_alt) && v != 0) flags |= o_prefix;
                const guest_array<u8>& digits = digits_for(ctx, format_output_digits_a, format_output_digits_b, c);
                char text[40];
                s32 n = 0;
                // Digits fill the array from its end, so the text starts at index 40 - n. The
                // longest case, 32 bits in octal, takes 11 digits.
                for (u32 x = v; x != 0 && n < 40; ++n) {
                    guest_quotient_u q = guest_udiv(x, base);
                    text[39 - n] = (char)digits(ctx, q.rem);
                    x = q.quot;
                    charge(ctx, 12);
                }
                if (base == 8 && (flags & o_alt) && (n == 0 || text[40 - n] != '0') && n < 40) {
                    ++n;
                    text[40 - n] = '0';
                }
                s32 least = precision < 0 ? 1 : precision;  // no precision: at least one digit
                s32 zeros = least > n ? least - n : 0;
                // Example: "%6.3d" of -5 has one digit, two zeros and a sign, so `used` is 4 and
                // `pad` is 2, printing two spaces and -005.
                s32 used = (sign ? 1 : 0) + ((flags & o_prefix) ? 2 : 0) + zeros + n;
                s32 pad = width > used ? width - used : 0;
                if (!(flags & (o_left | o_zero)))
                    for (s32 i = 0; i < pad; ++i) put(' ');
                // The sign and prefix follow space padding but precede zero padding: "%06d" of -42
                // gives -00042.
                if (sign) put(sign);
                if (flags & o_prefix) {
                    put('0');
                    put(c);
                }
                if (flags & o_zero)
                    for (s32 i = 0; i < pad; ++i) put('0');
                for (s32 i = 0; i < zeros; ++i) put('0');
                for (s32 i = 0; i < n; ++i) put((u8)text[40 - n + i]);
                if (flags & o_left)
                    for (s32 i = 0; i < pad; ++i) put(' ');
                done = true;
                break;
            }
            default:  // printed unchanged
                // The '%' and whatever was parsed after it are not shown, and this case takes no
                // value word.
                put(c);
                done = true;
                break;
            }
        }
    }
    call<console_flush>(ctx);
    return count;
}
