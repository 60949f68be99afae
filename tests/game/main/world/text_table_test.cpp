#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/kernel/archive.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 text_at = 0x80130000, name_at = 0x80100000;

// The escape jump table: most characters share the label that keeps the
// backslash; the octal digits share one; "_" is this build's space escape.
struct text_machine {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder rec;
    text_machine(const std::string& text) {
        // The table is indexed by character minus 34, so it runs from the double quote (34) to 'x'
        // (120). Each special character gets a label of its own, 16 bytes apart in string order:
        // 'x' at 0x800b0100, 'a' at 0x800b0110, '_' at 0x800b01c0.
        for (u32 c = 34; c <= 120; ++c) {
            u32 label = 0x800b0000;
            if (c >= '0' && c <= '7') label = 0x800b0010;
            const std::string special = "xabfnrtv'\"\\?_";
            if (auto k = special.find((char)c); k != std::string::npos) label = 0x800b0100 + 16 * (u32)k;
            text_escape_cases.set(ctx, c - 34, label);
        }
        put(name_at, "USA");
        text_section_name.set(ctx, name_at);
        put(text_at, text);
        // Slots start out at the shared empty string, which lets slot() tell an entry nobody
        // filled from a loaded one.
        for (u32 i = 0; i < text_table_size; ++i) text_table.set(ctx, i, text_empty_string);
        rec.watch(archive_load::address);
        rec.watch(archive_entry_address::address, text_at);
        rec.watch(archive_entry_size::address, (u32)text.size());
        rec.watch(heap_shrink::address);
        rec.watch(archive_entry_release::address);
    }
    void put(u32 at, const std::string& s) {
        for (u32 i = 0; i < s.size(); ++i) guest_write8(ctx, at + i, (u8)s[i]);
        guest_write8(ctx, at + (u32)s.size(), 0);
    }
    std::string str(u32 at) {
        std::string s;
        // The string's own length doubles as the read offset; the 400 limit ends the loop if no
        // terminator turns up.
        for (u32 c; (c = guest_read8(ctx, at + (u32)s.size())) != 0 && s.size() < 400;) s += (char)c;
        return s;
    }
    std::string slot(u32 id) { return text_table(ctx, id) == text_empty_string ? "<empty>" : str(text_table(ctx, id)); }
};

const std::string sample =
    "0 9 before any header\r\n"
    "[USA]\r\n"
    "0 10 Hello  \t\r\n"
    "5 11 Five\n"
    "3 12 Three\n"
    "  0 13 First line\n"
    "   second;\n"
    "; a comment\n"
    "\n"
    "\t third\n"
    "5\t10 Override\n"
    "[USAX]\n"
    "0 15 other section\n"
    "[usa]\n"
    "0 14 E\\x41B\\101\\_z\\q\n"
    "0 1300 out of range\n"
    "x junk line\n"
    "0 16 Last";
}  // namespace

TEST(text_table, load_keeps_the_level_and_section_entries) {
    struct case_ { u32 level; const char* s10; const char* s11; };
    // Lines for level 0 and for the requested level are kept, so level 3's entry 12 stays empty in
    // both cases. At level 5 the later "5 10" line replaces "Hello".
    const case_ cases[] = {{0, "Hello", "<empty>"}, {5, "Override", "Five"}};
    for (const auto& c : cases) {
        text_machine t(sample);
        call<text_table_load>(t.ctx, 7u, c.level);
        EXPECT_EQ(t.rec.order(), (std::vector<u32>{archive_load::address, archive_entry_address::address,
                                                   archive_entry_size::address, heap_shrink::address}));
        EXPECT_EQ(t.rec.calls[0].a0, 7u);
        EXPECT_EQ(t.slot(9), "<empty>");  // before the first header the pointer held 0
        EXPECT_EQ(t.slot(10), c.s10);
        EXPECT_EQ(t.slot(11), c.s11);
        EXPECT_EQ(t.slot(12), "<empty>");
        // Continuation lines lose their indent and line break and are joined with nothing between.
        // The comment and the blank line do not end the entry, and the semicolon after "second" is
        // plain text.
        EXPECT_EQ(t.slot(13), "First linesecond;third");
        // \x takes all the hex digits that follow and keeps the low byte: 0x41B becomes 0x1b. An
        // octal escape takes one digit, so \101 gives byte 1 and then "01". \q leaves only the
        // backslash.
        EXPECT_EQ(t.slot(14), std::string("E\x1b\x01" "01 z\\"));
        EXPECT_EQ(t.slot(15), "<empty>");
        // Reaching this entry shows that the out-of-range id and the junk line do not stop the
        // load, and that the last line needs no line break.
        EXPECT_EQ(t.slot(16), "Last");
        EXPECT_EQ(text_table_current(t.ctx), text_table.address);
        // The block was shrunk to the unescaped records, which the strings lie in.
        const auto shrink = t.rec.to(heap_shrink::address);
        ASSERT_EQ(shrink.size(), 1u);
        EXPECT_EQ(shrink[0].a0, text_at);
        EXPECT_LT(text_table(t.ctx, 13), text_at + shrink[0].a1);
        EXPECT_LT(shrink[0].a1, (u32)sample.size());
    }
}

TEST(text_table, compacted_records_and_number_parsing) {
    const std::string text = "0 1 a\n7 2 b\n[S]\n;c\n0 3 c";
    text_machine t(text);
    const u32 end = call<text_compact>(t.ctx, text_at, (u32)text.size(), 7u);
    std::string got;
    for (u32 a = text_at; a < end; ++a) got += (char)guest_read8(t.ctx, a);
    // The level number, the comment line and the line breaks are gone, and each record ends in
    // 0x7f, even the last one. The literals are split so that a hex escape does not swallow the
    // digit after it.
    EXPECT_EQ(got, "1 a\x7f" "2 b\x7f" "[S]\x7f" "3 c\x7f");
    // Numbers: optional minus, digits, and the separator after them.
    struct case_ { const char* text; s32 value; u32 used; };
    const case_ cases[] = {{"123 x", 123, 4}, {"-45,", -45, 4}, {"7", 7, 1}, {"0\t9", 0, 2}};
    for (const auto& c : cases) {
        t.put(0x80140000, c.text);
        // The parser is given the addresses of a text pointer and a remaining length and moves
        // both forward. "-45," uses 4 characters, separator included; "7" ends without one and
        // uses 1.
        guest_write32(t.ctx, 0x80141000, 0x80140000);
        guest_write32(t.ctx, 0x80141004, (u32)strlen(c.text));
        EXPECT_EQ((s32)call<text_parse_number>(t.ctx, 0x80141000u, 0x80141004u), c.value) << c.text;
        EXPECT_EQ(guest_read32(t.ctx, 0x80141000), 0x80140000 + c.used) << c.text;
        EXPECT_EQ(guest_read32(t.ctx, 0x80141004), (u32)strlen(c.text) - c.used) << c.text;
    }
}

TEST(text_table, section_headers) {
    text_machine t("");
    struct case_ { const char* header; u32 match; };
    const case_ cases[] = {{"[USA]", 1}, {"[usa]", 1}, {"[UsA]", 1}, {"[USAB]", 0}, {"[US]", 0}, {"[USA", 0}};
    for (const auto& c : cases) {
        t.put(0x80140000, c.header);
        EXPECT_EQ(call<text_section_match>(t.ctx, 0x80140000u, (u32)strlen(c.header)), c.match) << c.header;
        call<text_section_select>(t.ctx, 0x80140000u, (u32)strlen(c.header));
        // Selecting a header that does not match clears the pointer the earlier matches had set,
        // so lines under it are dropped.
        EXPECT_EQ(text_table_current(t.ctx), c.match ? text_table.address : 0u) << c.header;
    }
}

TEST(text_table, unescape_cases) {
    struct case_ { std::string in, out; };
    const case_ cases[] = {
        {"\\x41B", "\x1b"}, {"\\101", std::string("\x01" "01")}, {"\\n\\t\\\\\\?\\'\\\"", "\n\t\\?'\""},
        {"a\\_b", "a b"}, {"\\q!", "\\!"}, {"\\x", std::string(1, '\0')}, {"end\\", "end\\"},
        {"\\a\\b\\f\\r\\v", "\a\b\f\r\v"}, {"\\7\\8", std::string("\x07") + "\\"}};
    for (const auto& c : cases) {
        text_machine t(c.in);
        const u32 n = call<text_unescape>(t.ctx, text_at, (u32)c.in.size());
        // Read by the returned length, not up to a terminator, since \x without digits yields a
        // zero byte.
        std::string got;
        for (u32 i = 0; i < n; ++i) got += (char)guest_read8(t.ctx, text_at + i);
        EXPECT_EQ(got, c.out) << c.in;
    }
}

TEST(text_table, unload_and_an_entry_not_loaded) {
    {
        text_machine t("0 3 x\n");
        text_table_current.set(t.ctx, text_table.address);  // inside the chosen section
        call<text_table_load>(t.ctx, 2u, 0u);
        EXPECT_EQ(t.slot(3), "x");
        call<text_table_unload>(t.ctx, 2u);
        ASSERT_EQ(t.rec.to(archive_entry_release::address).size(), 1u);
        for (u32 i = 0; i < text_table_size; ++i) ASSERT_EQ(text_table(t.ctx, i), text_empty_string) << i;
    }
    {
        text_machine t("0 3 x\n");
        t.rec.watch(archive_entry_address::address, 0);
        // A slot is filled by hand so that its reset can be seen even though there is no entry to
        // shrink or release.
        text_table.set(t.ctx, 3, 0x80100040);
        call<text_table_load>(t.ctx, 2u, 0u);
        call<text_table_unload>(t.ctx, 2u);
        EXPECT_TRUE(t.rec.to(heap_shrink::address).empty());
        EXPECT_TRUE(t.rec.to(archive_entry_release::address).empty());
        EXPECT_EQ(text_table(t.ctx, 3), text_empty_string);
    }
}
