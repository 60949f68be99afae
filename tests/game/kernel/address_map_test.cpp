#include <gtest/gtest.h>

#include <string>

#include "game/kernel/address_map.h"
#include "tests/support/fresh_machine.h"

namespace {
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
}  // namespace

TEST(address_map, every_known_pair_translates_exactly) {
    fresh_machine m;
    ASSERT_GT(known_address_pair_count, 50u);
    for (size_t i = 0; i < known_address_pair_count; ++i) {
        const region_anchor& pair = known_address_pairs[i];
        bool exact = false;
        EXPECT_EQ(lookup_region_tables(pair.european, exact), pair.us) << std::hex << pair.european;
        EXPECT_TRUE(exact) << std::hex << pair.european;
        EXPECT_EQ(pal_to_us_address(pair.european), pair.us);
        // The same thing named by its physical RAM offset.
        EXPECT_EQ(pal_to_us_address(pair.european & 0x1fffff), pair.us & 0x1fffff);
    }
    EXPECT_EQ(m.read_file("qel.log").find("region:"), std::string::npos);
}

TEST(address_map, translations) {
    struct row { u32 european; u32 us; bool exact; } rows[] = {
        {0x80035970, 0x80035a74, true},   // task_create
        {0x800cb670, 0x800cbe04, true},   // scheduler frame pointer
        {0x8001012c, 0x80010128, true},   // start of an exact range row
        {0x80010130, 0x8001012c, true},   // inside it
        {0x800101c8, 0x800101c4, true},   // start of an inexact range row
        {0x800101cc, 0x800101c8, false},  // inside it: the row's offset, reported
        {0x80010004, 0x80010004, false},
        {0x800f0ca5, 0x800f14b9, true},   // between two anchors of one displacement
        {0x800cb674, 0x800cbe08, false},  // near an anchor: its displacement
        {0x800cbb00, 0x800cc330, false},  // 1024 or more past it: the next anchor's
        {0x801055f8, 0x80105e40, false},  // just past the last anchor
        {0x801fff00, 0x801fff00, false},  // far past it: unchanged
        {0x8000f4c4, 0x8000f4c4, true},   // below the translated window
        {0x80200000, 0x80200000, true},   // above it
        {0x1f800000, 0x1f800000, true},   // scratchpad
        {0x00000000, 0x00000000, true},
    };
    for (const row& r : rows) {
        bool exact = !r.exact;
        EXPECT_EQ(lookup_region_tables(r.european, exact), r.us) << std::hex << r.european;
        EXPECT_EQ(exact, r.exact) << std::hex << r.european;
    }
}

TEST(address_map, inexact_translations_are_reported_once_per_address) {
    fresh_machine m;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pal_to_us_address(0x800101cc), 0x800101c8u);
        EXPECT_EQ(pal_to_us_address(0x000101d0), 0x000101ccu);  // physical: looked up as 0x800101d0
        EXPECT_EQ(pal_to_us_address(0x0000f4c4), 0x0000f4c4u);
        EXPECT_EQ(pal_to_us_address(0x80035970), 0x80035a74u);
    }
    std::string log = m.read_file("qel.log");
    EXPECT_EQ(count_of(log, "region: no exact US address for PAL 800101cc, using 800101c8\n"), 1);
    EXPECT_EQ(count_of(log, "region: no exact US address for PAL 800101d0, using 800101cc\n"), 1);
    EXPECT_EQ(count_of(log, "region:"), 2);

    // A fresh machine forgets what was reported.
    address_map_reset();
    pal_to_us_address(0x800101cc);
    EXPECT_EQ(count_of(m.read_file("qel.log"), "PAL 800101cc"), 2);
}
