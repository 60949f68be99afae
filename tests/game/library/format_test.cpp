#include <gtest/gtest.h>

#include "game/library/format.h"
#include "game/library/clib.h"
#include "game/library/pad_lib.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
constexpr u32 out = 0x80140000;
constexpr u32 text_area = 0x80141000;

// The executable's tables as a build of the game would have them: every
// conversion character selects its handler, other characters the default one.
// Handlers are told apart by their addresses only.
void seed_format_string_tables() {
    auto handler = [](char c) -> u32 {
        switch (c) {
        case 'd': case 'i': return 0x800a6b00;
        case 'u': return 0x800a6b10;
        case 'o': return 0x800a6b20;
        case 'x': return 0x800a6b30;
        case 'X': return 0x800a6b34;
        case 'p': return 0x800a6b40;
        case 'c': return 0x800a6b50;
        case 's': return 0x800a6b60;
        case 'n': return 0x800a6b70;
        case 'h': return 0x800a6b80;
        case 'l': return 0x800a6b90;
        case 'L': return 0x800a6ba0;
        default: return 0x800a6bf0;
        }
    };
    for (u32 c = 'L'; c <= 'x'; ++c) format_string_table.set(guest_cpu, c - 'L', handler((char)c));
    poke_string(format_string_digits_a.address, "0123456789ABCDEF");
    poke_string(format_string_digits_b.address, "0123456789abcdef");
    format_spec spec = format_string_default_spec(guest_cpu);
    spec.set_flags(0);
    spec.set_sign(0);
    spec.set_width(0);
    spec.set_precision(-1);
}

void seed_format_output_tables() {
    auto handler = [](u32 c) -> u32 {
        if (c >= '1' && c <= '9') return 0x800b0510;
        const char* known = "-+ #0*.hlLdiDoOuUxXcs";
        for (const char* k = known; *k; ++k)
            if ((u32)(u8)*k == c) return c == 'i' ? 0x800b0500 + 4 * 'd' : 0x800b0500 + 4 * c;
        return 0x800b0600;
    };
    for (u32 c = 0; c <= 'x'; ++c) format_output_table.set(guest_cpu, c, handler(c));
    poke_string(format_output_digits_a.address, "0123456789ABCDEF");
    poke_string(format_output_digits_b.address, "0123456789abcdef");
    poke_string(format_output_null_text, "(null)");
}

// Printing characters advance the console column.
void seed_class_table() {
    for (u32 c = 0x20; c < 0x7f; ++c) char_class_table.set(guest_cpu, c, 0x80);
}

std::string format(guest_context& ctx, const char* fmt, std::vector<u32> values) {
    poke_string(text_area, fmt);
    // Values beyond a2/a3 sit in the caller's argument area.
    u32 sp = ctx.sp();
    for (size_t i = 2; i < values.size(); ++i) poke32(sp + 16 + 4 * (u32)(i - 2), values[i]);
    values.resize(8, 0);
    ctx.a0() = out;
    ctx.a1() = text_area;
    ctx.a2() = values[0];
    ctx.a3() = values[1];
    format_string::entry(ctx);
    std::string s = peek_string(out);
    EXPECT_EQ(ctx.v0(), s.size()) << fmt;
    EXPECT_EQ(ctx.sp(), sp);
    return s;
}

}  // namespace

TEST(format_string, conversions) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    seed_format_string_tables();
    poke_string(0x80142000, "dusk");
    poke_bytes(0x80142100, {5, 'h', 'e', 'l', 'l', 'o', 'X'});
    struct conversion_case {
        const char* fmt;
        std::vector<u32> values;
        const char* want;
    };
    const conversion_case cases[] = {
        {"plain", {}, "plain"},
        {"%d|%i|%u", {(u32)-42, 7, 0xffffffff}, "-42|7|4294967295"},
        {"%5d|%-5d|%05d", {42, 42, (u32)-42}, "   42|42   |-0042"},
        {"%+d|% d|%d", {5, 5, 0}, "+5| 5|0"},
        {"%.0d|%.3d", {0, 7}, "|007"},
        {"%hd|%hu", {0x18000, 0x12345}, "-32768|9029"},
        {"%x|%X|%#x|%#x|%08x", {0xbeef, 0xbeef, 0, 255, 0xab}, "beef|BEEF|0x0|0xff|000000ab"},
        {"%#08x", {0xab}, "0x0000ab"},
        {"%o|%#o|%#o", {8, 8, 0}, "10|010|0"},
        {"%p", {0x1234}, "00001234"},
        {"%c%c|%3c", {'o', 'k', 'z'}, "ok|  z"},
        {"%s|%6s|%-6s|%.2s|%.9s", {0x80142000, 0x80142000, 0x80142000, 0x80142000, 0x80142000},
         "dusk|  dusk|dusk  |du|dusk"},
        {"%#s|%#.3s", {0x80142100, 0x80142100}, "hello|hel"},
        {"%*d|%-*d|%.*d", {4, 1, (u32)-4, 2, 3, 5}, "   1|2   |005"},
        // A negative "*" width left-justifies by itself; a precision of 0 is given (the value 0
        // then has no digits), one of -1 is none.
        {"%*d|%.*d|%.*d", {(u32)-4, 2, 0, 0, (u32)-1, 0}, "2   ||0"},
        {"100%%", {}, "100%"},
        {"ab%Mcd", {}, "ab"},      // default handler inside the table: the text ends
        {"ab%!cd", {}, "ab"},      // outside the table, not "%": the text ends
        {"%ld|%Ld", {3, 4}, "3|4"},  // the other length modifiers change nothing
    };
    for (const auto& c : cases) EXPECT_EQ(format(m.ctx, c.fmt, c.values), c.want) << c.fmt;
    // The count conversion stores the characters so far, 16 bits with "h".
    poke32(0x80143000, 0xffffffff);
    poke32(0x80143004, 0xffffffff);
    EXPECT_EQ(format(m.ctx, "abc%nde%hn!", {0x80143000, 0x80143004}), "abcde!");
    EXPECT_EQ(peek32(0x80143000), 3u);
    EXPECT_EQ(peek32(0x80143004), 0xffff0005u);
}

TEST(format_output, conversions_reach_the_console_buffer) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    seed_format_output_tables();
    seed_class_table();
    std::string written;
    stub_at<fw_file_write>([&](guest_context& ctx) {
        EXPECT_EQ(ctx.a0(), 1u);
        auto bytes = peek_bytes(ctx.a1(), ctx.a2());
        written.append(bytes.begin(), bytes.end());
        ctx.v0() = ctx.a2();
    });
    poke_string(0x80142000, "dusk");
    struct output_case {
        const char* fmt;
        std::vector<u32> values;
        const char* want;
    };
    const output_case cases[] = {
        {"%d %i %u", {(u32)-42, 7, 9}, "-42 7 9"},
        {"%5d|%-5d|%05d", {42, 42, (u32)-42}, "   42|42   |-0042"},
        {"%#x|%#x|%X|%#o", {0, 255, 0xbeef, 8}, "0|0xff|BEEF|010"},
        {"%hd|%hu", {0x18000, 0x18000}, "-32768|4294934528"},
        {"%s|%.2s|%s", {0x80142000, 0x80142000, 0}, "dusk|du|(null)"},
        {"%+d|% d|%+ d", {3, 3, 3}, "+3| 3|+3"},
        {"%.3d|%08.3d", {5, 5}, "005|     005"},
        // The same rules for "*": a negative width left-justifies, a precision of 0 is given and
        // clears the zero fill, one of -1 counts as none.
        {"%*d|%05.*d|%05.*d", {(u32)-4, 2, 0, 42, (u32)-1, 42}, "2   |   42|00042"},
        {"[%.*d|%.*d]", {0, 0, (u32)-1, 0}, "[|0]"},  // precision 0: the value 0 has no digits
        {"%D|%U|%O", {(u32)-1, 1, 8}, "-1|1|10"},
        {"a%qb|100%%", {}, "aqb|100%"},  // a default-handled character is printed
    };
    for (const auto& c : cases) {
        written.clear();
        poke_string(text_area, c.fmt);
        for (size_t i = 0; i < c.values.size(); ++i) poke32(0x80150000 + 4 * (u32)i, c.values[i]);
        u32 count = call<format_output>(m.ctx, 1, text_area, 0x80150000);
        EXPECT_EQ(written, c.want) << c.fmt;
        EXPECT_EQ(count, written.size()) << c.fmt;
    }
    EXPECT_EQ(call<format_output>(m.ctx, 1, 0, 0x80150000), 0u);

    // print_formatted takes its values from a1 on, the rest from the stack.
    written.clear();
    poke_string(text_area, "%d-%d-%d-%d");
    m.ctx.sp() = 0x801ff000;
    poke32(0x801ff000 + 16, 4);
    EXPECT_EQ(call<print_formatted>(m.ctx, text_area, 1, 2, 3), 7u);
    EXPECT_EQ(written, "1-2-3-4");
}

TEST(console, tab_newline_and_buffer_flush) {
    fresh_machine m;
    seed_class_table();
    std::vector<std::string> writes;
    stub_at<fw_file_write>([&](guest_context& ctx) {
        auto bytes = peek_bytes(ctx.a1(), ctx.a2());
        writes.emplace_back(bytes.begin(), bytes.end());
    });
    for (char c : std::string("abc\t|\n")) call<console_putc>(m.ctx, (u32)c);
    EXPECT_EQ(console_column(m.ctx), 0);
    call<console_flush>(m.ctx);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "abc     |\r\n");  // tab at column 3: five spaces
    call<console_flush>(m.ctx);             // empty: nothing written
    EXPECT_EQ(writes.size(), 1u);
    // The 33rd character first writes the 32 buffered ones.
    for (int i = 0; i < 33; ++i) call<console_putc>(m.ctx, 'A' + i % 26);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].size(), 32u);
    EXPECT_EQ(console_fill(m.ctx), 1);
    // debug_puts with 0 prints the executable's default text.
    poke_string(debug_puts_default_text, "ok");
    call<debug_puts>(m.ctx, 0);
    EXPECT_EQ(writes.back(), "Gok");
    // debug_puts passes bytes as signed characters, so a byte of 0xe9 takes
    // its class from 23 bytes below the table, not from entry 0xe9.
    console_column.set(m.ctx, 0);
    char_class_table.set(m.ctx, 0xe9, 0);
    char_class_table.set(m.ctx, (u32)-23, 0x01);
    poke_bytes(0x80143000, {0xe9, 0});
    call<debug_puts>(m.ctx, 0x80143000);
    EXPECT_EQ(console_column(m.ctx), 1);
    EXPECT_EQ(writes.back(), "\xe9");
}

// With the game's own firmware stub in place of B(35h), console output goes
// through the firmware to the log: the console buffer's 32-byte writes join
// into whole "[tty]" lines, and its "\r\n" ends a line.
TEST(console, output_reaches_the_log_through_the_firmware) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    seed_format_output_tables();
    seed_class_table();
    place_firmware_stub(fw_file_write::address, 0xb0, 0x35);
    poke_string(0x80142000, "dusk");
    poke_string(text_area, "%s falls on %d iron towers, a line longer than the console buffer\n");
    call<print_formatted>(m.ctx, text_area, 0x80142000, 12);
    poke_string(0x80143000, "half");
    call<debug_puts>(m.ctx, 0x80143000);  // flushed without a line feed
    poke_string(0x80143000, " and whole\n");
    call<debug_puts>(m.ctx, 0x80143000);
    call<console_flush>(m.ctx);

    std::string log = m.read_file("qel.log");
    std::vector<std::string> lines;
    for (size_t at = 0; (at = log.find("[tty] ", at)) != std::string::npos;) {
        size_t end = log.find('\n', at);
        lines.push_back(log.substr(at + 6, end - at - 6));
        at = end;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"dusk falls on 12 iron towers, a line longer than the console buffer",
                                               "half and whole"}))
        << log;
}
