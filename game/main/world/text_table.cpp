// The text table: the language's text entry reduced in place to the entries
// of the current level and the chosen section, unescaped, shrunk, and indexed
// by id. The scanning routines work on a cursor word and a remaining-count
// word that they advance together.
#include "game/kernel/archive.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/events.h"

namespace {
bool is_blank(u32 c) { return c == ' ' || c == '\t'; }
bool is_line_end(u32 c) { return c == '\r' || c == '\n'; }
bool is_digit(u32 c) { return c >= '0' && c <= '9'; }

// The cursor and count words of a scanning routine, loaded on entry and
// written back when it returns.
struct scan {
    guest_context& ctx;
    u32 cursor_word, count_word;
    u32 p;
    s32 n;
    scan(guest_context& c, u32 cw, u32 nw)
        : ctx(c), cursor_word(cw), count_word(nw), p(guest_read32(c, cw)), n((s32)guest_read32(c, nw)) {}
    ~scan() {
        guest_write32(ctx, cursor_word, p);
        guest_write32(ctx, count_word, (u32)n);
    }
    bool more() const { return n > 0; }
    u32 peek() const { return guest_read8(ctx, p); }
    void step() { ++p, --n; }
    void skip_blanks() {
        while (more() && is_blank(peek())) charge(ctx, 5), step();
    }
    void skip_line_ends() {
        while (more() && is_line_end(peek())) charge(ctx, 5), step();
    }
    void to_line_end() {
        while (more() && !is_line_end(peek())) charge(ctx, 5), step();
    }
};

// Copies the rest of the line to the output; trailing blanks are dropped.
u32 copy_to_line_end(scan& s, u32 out) {
    const u32 start = out;
    while (s.more() && !is_line_end(s.peek())) {
        charge(s.ctx, 6);
        guest_write8(s.ctx, out++, s.peek());
        s.step();
    }
    while (out > start && is_blank(guest_read8(s.ctx, out - 1))) --out;  // raw: the last character written
    return out;
}

// Cases of the escape characters, told apart by their jump-table entries: an
// entry equal to that of a standard escape works as that escape; the entry
// that most characters share keeps the backslash; any other gives a space.
constexpr u32 escape_first = 34, escape_last = 120;
enum escape_kind { e_keep, e_octal, e_hex, e_value, e_space };
struct escape_case {
    escape_kind kind;
    u32 value;
};
escape_case escape_of(guest_context& ctx, u32 c) {
    if (c < escape_first || c > escape_last) return {e_keep, 0};
    auto entry = [&](u32 ch) { return text_escape_cases(ctx, ch - escape_first); };
    const u32 e = entry(c);
    for (u32 d = '0'; d <= '7'; ++d)
        if (e == entry(d)) return {e_octal, c - '0'};
    if (e == entry('x')) return {e_hex, 0};
    static constexpr struct { char c; u8 v; } values[] = {{'a', 7}, {'b', 8}, {'f', 12}, {'n', 10}, {'r', 13},
        {'t', 9}, {'v', 11}, {'\'', 39}, {'"', 34}, {'\\', 92}, {'?', 63}};
    for (const auto& v : values)
        if (e == entry((u8)v.c)) return {e_value, v.v};
    u32 best = 0, best_count = 0;
    for (u32 i = escape_first; i <= escape_last; ++i) {
        u32 count = 0;
        for (u32 k = escape_first; k <= escape_last; ++k) count += entry(k) == entry(i);
        if (count > best_count) best = entry(i), best_count = count;
    }
    return {e == best ? e_keep : e_space, 32};
}

// text_table_index's frame: the cursor and count words of the scan.
struct index_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, cursor, 16);
    GUEST_FIELD(s32, count, 20);
    using guest_record::guest_record;
};

// text_compact's frame: the output cursor, the cursor and the count words.
struct compact_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, output, 16);
    GUEST_FIELD(u32, cursor, 20);
    GUEST_FIELD(s32, count, 24);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x80038f48, text_table_load, (u32 entry, u32 level) -> void) {
    charge(ctx, 20);
    call<archive_load>(ctx, entry);
    const u32 text = call<archive_entry_address>(ctx, entry);
    const u32 size = call<archive_entry_size>(ctx, entry);
    if (text == 0) return;
    const u32 end = call<text_compact>(ctx, text, size, level);
    const u32 length = call<text_unescape>(ctx, text, end - text);
    call<heap_shrink>(ctx, text, length);
    call<text_table_index>(ctx, text, length);
}

GUEST_FUNCTION(0x80038fd4, text_table_unload, (u32 entry) -> void) {
    charge(ctx, 10);
    if (call<archive_entry_address>(ctx, entry) != 0) call<archive_entry_release>(ctx, entry);
    for (s32 i = text_table_size - 1; i >= 0; --i) {
        charge(ctx, 3);
        text_table.set(ctx, (u32)i, text_empty_string);
    }
}

// Enters each entry record's string under its id while inside the chosen
// section; each record's end mark becomes the string's terminator.
GUEST_FUNCTION(0x8003902c, text_table_index, (u32 text, s32 length) -> void) {
    charge(ctx, 12);
    guest_frame_of<index_frame> f(ctx);
    const u32 cw = f->cursor_address(), nw = f->count_address();
    f->set_cursor(text);
    f->set_count(length);
    for (;;) {
        charge(ctx, 10);
        call<text_skip_blanks>(ctx, cw, nw);
        if (f->count() <= 0) break;
        const u32 c = guest_read8(ctx, f->cursor());
        if (is_digit(c)) {
            const s32 id = (s32)call<text_parse_number>(ctx, cw, nw);
            call<text_skip_blanks>(ctx, cw, nw);
            if (text_table_current(ctx) != 0 && id >= 0 && id < (s32)text_table_size)
                text_table.set(ctx, (u32)id, f->cursor());
            call<text_skip_record>(ctx, cw, nw);
            const u32 last = f->cursor() - 1;
            if (guest_read8(ctx, last) == text_record_end) guest_write8(ctx, last, 0);
        } else if (c == '[') {
            call<text_section_select>(ctx, f->cursor(), f->count());
            call<text_skip_record>(ctx, cw, nw);
        } else {
            call<text_skip_record>(ctx, cw, nw);
        }
    }
}

GUEST_FUNCTION(0x80039148, text_skip_blanks, (u32 cursor_word, u32 count_word) -> void) {
    charge(ctx, 4);
    scan(ctx, cursor_word, count_word).skip_blanks();
}

GUEST_FUNCTION(0x800391c8, text_skip_record, (u32 cursor_word, u32 count_word) -> void) {
    charge(ctx, 4);
    scan s(ctx, cursor_word, count_word);
    while (s.more()) {
        charge(ctx, 5);
        const u32 c = s.peek();
        s.step();
        if (c == text_record_end) break;
    }
}

GUEST_FUNCTION(0x80039290, text_skip_line, (u32 cursor_word, u32 count_word) -> void) {
    charge(ctx, 4);
    scan s(ctx, cursor_word, count_word);
    s.to_line_end();
    s.skip_line_ends();
}

GUEST_FUNCTION(0x80039384, text_section_select, (u32 record, s32 count) -> void) {
    charge(ctx, 6);
    const u32 match = call<text_section_match>(ctx, record, count);
    text_table_current.set(ctx, match ? text_table.address : 0);
}

// "[name]" against the section name, the header's letters taken as upper case;
// a header name that goes on past the section name does not match.
GUEST_FUNCTION(0x80039404, text_section_match, (u32 record, s32 count) -> u32) {
    charge(ctx, 6);
    u32 p = record + 1;
    s32 n = count - 1;
    u32 name = text_section_name(ctx);
    u32 result = 0;
    for (;; ++p, --n, ++name) {
        charge(ctx, 8);
        const u32 want = guest_read8(ctx, name);
        if (n <= 0) break;
        u32 c = guest_read8(ctx, p);
        if (want == 0) {
            result = c == ']';
            break;
        }
        if (c >= 'a' && c <= 'z') c -= 32;
        if (c != want) break;
    }
    return result;
}

GUEST_FUNCTION(0x8003946c, text_parse_number, (u32 cursor_word, u32 count_word) -> s32) {
    charge(ctx, 6);
    scan s(ctx, cursor_word, count_word);
    bool negative = false;
    if (s.more() && s.peek() == '-') negative = true, s.step();
    s32 value = 0;
    while (s.more() && is_digit(s.peek())) {
        charge(ctx, 6);
        value = value * 10 + (s32)(s.peek() - '0');
        s.step();
    }
    if (s.more()) s.step();  // the separator after the digits
    return negative ? -value : value;
}

GUEST_FUNCTION(0x80039508, text_unescape, (u32 text, s32 length) -> u32) {
    charge(ctx, 8);
    // The text is a plain byte buffer, rewritten in place behind the reading index.
    u32 out = text;
    for (s32 i = 0; i < length;) {
        charge(ctx, 8);
        const u32 c = guest_read8(ctx, text + (u32)i++);
        if (c != '\\' || i >= length) {
            guest_write8(ctx, out++, c);
            continue;
        }
        const u32 e = guest_read8(ctx, text + (u32)i++);
        const escape_case k = escape_of(ctx, e);
        switch (k.kind) {
        case e_octal: case e_value: case e_space:
            guest_write8(ctx, out++, k.value);
            break;
        case e_hex: {
            u32 v = 0;
            for (; i < length; ++i) {
                charge(ctx, 6);
                const u32 h = guest_read8(ctx, text + (u32)i);
                if (is_digit(h)) v = v * 16 + (h - '0');
                else if (h >= 'a' && h <= 'f') v = v * 16 + (h - 'a' + 10);
                else if (h >= 'A' && h <= 'F') v = v * 16 + (h - 'A' + 10);
                else break;
            }
            guest_write8(ctx, out++, v & 0xff);
            break;
        }
        case e_keep:
            guest_write8(ctx, out++, '\\');
            break;
        }
    }
    return out - text;
}

// Keeps the entries of level 0 and of `level` (without their level number)
// and the section headers, each record ended by a 127 byte.
GUEST_FUNCTION(0x80039684, text_compact, (u32 text, s32 size, u32 level) -> u32) {
    charge(ctx, 12);
    guest_frame_of<compact_frame> f(ctx);
    const u32 ow = f->output_address(), cw = f->cursor_address(), nw = f->count_address();
    f->set_output(text);
    f->set_cursor(text);
    f->set_count(size);
    auto end_record = [&] {
        const u32 o = f->output();
        guest_write8(ctx, o, text_record_end);
        f->set_output(o + 1);
    };
    for (;;) {
        charge(ctx, 10);
        call<text_skip_blanks>(ctx, cw, nw);
        if (f->count() <= 0) break;
        const u32 c = guest_read8(ctx, f->cursor());
        if (is_digit(c)) {
            const u32 n = (u32)call<text_parse_number>(ctx, cw, nw);
            if (n != 0 && n != level) {
                call<text_skip_line>(ctx, cw, nw);
            } else {
                call<text_copy_entry>(ctx, ow, cw, nw);
                end_record();
            }
        } else if (c == '[') {
            call<text_copy_line>(ctx, ow, cw, nw);
            end_record();
        } else {
            call<text_skip_line>(ctx, cw, nw);
        }
    }
    return f->output();
}

// An entry's text: its line and the continuation lines after it, joined
// without their line ends and indentation; comment and empty lines are passed
// over; the cursor stops on the next line that starts with a digit or "[".
GUEST_FUNCTION(0x80039794, text_copy_entry, (u32 ow, u32 cursor_word, u32 count_word) -> void) {
    charge(ctx, 10);
    u32 out = guest_read32(ctx, ow);
    {
        scan s(ctx, cursor_word, count_word);
        out = copy_to_line_end(s, out);
        for (;;) {
            charge(ctx, 8);
            s.skip_line_ends();
            s.skip_blanks();
            if (!s.more()) break;
            const u32 c = s.peek();
            if (is_digit(c) || c == '[') break;
            if (c == ';') {
                s.to_line_end();
                continue;
            }
            out = copy_to_line_end(s, out);
        }
    }
    guest_write32(ctx, ow, out);
}

GUEST_FUNCTION(0x80039950, text_copy_line, (u32 ow, u32 cursor_word, u32 count_word) -> void) {
    charge(ctx, 8);
    u32 out = guest_read32(ctx, ow);
    {
        scan s(ctx, cursor_word, count_word);
        while (s.more() && !is_line_end(s.peek())) {
            charge(ctx, 6);
            guest_write8(ctx, out++, s.peek());
            s.step();
        }
        s.skip_line_ends();
    }
    guest_write32(ctx, ow, out);
}
