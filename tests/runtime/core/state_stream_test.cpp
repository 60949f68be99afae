/*
 * Writes values, vectors and section tags to a temporary file and reads them back with the same
 * stream functions, whose direction depends on the state_stream passed in. The tests pin the byte
 * layout and the rule that ok, once false, stays false and stops further reads.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/core/state_stream.h"
#include "tests/support/fresh_machine.h"

namespace {
// Owns the file that its streams only borrow, so a stream must not be used after this object is
// gone.
struct temp_stream {
    FILE* f = std::tmpfile();
    ~temp_stream() { std::fclose(f); }
    state_stream writer() { return {f, 0, 1}; }
    state_stream reader() {
        // Starts from the first byte; C also requires a reposition between writing and reading the
        // same FILE.
        std::rewind(f);
        return {f, 1, 1};
    }
    std::vector<u8> contents() {
        std::rewind(f);
        std::vector<u8> all;
        // An int, so that a 0xff byte stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) all.push_back((u8)c);
        return all;
    }
};
}  // namespace

TEST(state_stream, one_routine_round_trips_and_tags_are_four_bytes) {
    fresh_machine m;
    temp_stream t;
    u32 a = 0x11223344;
    u64 b = 0x5566778899aabbccull;
    std::vector<u8> v = {1, 2, 3};
    auto section = [&](state_stream& s) {
        stream_section(s, "SPU_");
        stream_value(s, a);
        stream_vector(s, v);
        stream_section(s, "AB");
        stream_value(s, b);
    };
    state_stream w = t.writer();
    section(w);
    ASSERT_TRUE(w.ok);
    std::vector<u8> bytes = t.contents();
    // Tag, a, element count, three elements, tag, b: 27 bytes in all. The second tag therefore
    // starts at 15, and its two missing characters are stored as zeros.
    ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 3 + 4 + 8);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 4), (std::vector<u8>{0x53, 0x50, 0x55, 0x5f}));
    EXPECT_EQ(std::vector<u8>(bytes.begin() + 15, bytes.begin() + 19), (std::vector<u8>{'A', 'B', 0, 0}));

    // Cleared so that the values checked below can only come from the file.
    a = 0, b = 0, v.clear();
    state_stream r = t.reader();
    section(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(a, 0x11223344u);
    EXPECT_EQ(b, 0x5566778899aabbccull);
    EXPECT_EQ(v, (std::vector<u8>{1, 2, 3}));
}

TEST(state_stream, failures_are_sticky) {
    fresh_machine m;
    {  // a file that ends inside a value
        temp_stream t;
        u16 half = 7;
        state_stream w = t.writer();
        stream_value(w, half);
        u32 word = 0xdead;
        u8 after = 9;
        state_stream r = t.reader();
        stream_value(r, word);
        EXPECT_FALSE(r.ok);
        stream_value(r, after);
        EXPECT_EQ(after, 9) << "no read after the failure";
    }
    {  // a tag out of step is logged once; later sections say nothing
        temp_stream t;
        state_stream w = t.writer();
        stream_section(w, "CORE");
        stream_section(w, "GPU_");
        state_stream r = t.reader();
        stream_section(r, "HWIO");
        // This tag matches the next one in the file, but ok must stay false.
        stream_section(r, "GPU_");
        EXPECT_FALSE(r.ok);
        std::string log = m.read_file("qel.log");
        EXPECT_EQ(log, "save state: section HWIO out of step\n");
    }
    {  // an oversized vector count fails before any allocation
        temp_stream t;
        u32 count = stream_vector_limit + 1;
        state_stream w = t.writer();
        stream_value(w, count);
        std::vector<u8> v;
        state_stream r = t.reader();
        stream_vector(r, v);
        EXPECT_FALSE(r.ok);
        // No elements follow the count, so a short read would clear ok too; the empty vector shows
        // that it was not left grown.
        EXPECT_TRUE(v.empty());
    }
    {  // checked values outside their range fail the load
        temp_stream t;
        s32 index = -1;
        state_stream w = t.writer();
        stream_value(w, index);
        state_stream r = t.reader();
        s32 back = 7;
        EXPECT_FALSE(stream_checked(r, back, 0, 511));
        EXPECT_EQ(back, 7) << "the value in use is not replaced";
    }
}
