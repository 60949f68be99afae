#include <gtest/gtest.h>

#include "game/main/code_modules/code_modules.h"
#include "runtime/core/function_table.h"
#include "tests/game/main/call_recorder.h"

namespace {
u32 test_overlay_base = 0;
}

// Each relocation type against a hand-computed word; the image, whose list
// follows it directly, is recognised by its size and word sum first.
TEST(module_relocate, rebases_each_entry_type_and_registers_the_image) {
    game_machine m;
    const u32 image = 0x80160000, base = image;
    const std::vector<u32> words = {0x00000100, 0x3c020000, 0x2442fff0, 0x0c000040, 0x12345678, 0xabcd8000, 0, 0};
    u32 sum = 0;
    for (u32 i = 0; i < words.size(); ++i) {
        guest_write32(m.ctx, image + 4 * i, words[i]);
        sum += words[i];
    }
    overlay_descriptor_add("reloc_test", 32, sum, &test_overlay_base);
    const u32 list = image + 32;
    const std::vector<u32> entries = {0 | 0, 4 | 1, 0xfff0, 8 | 2, 12 | 3, 20 | 1, 0x8000, relocation_end, 0x10 | 0};
    for (u32 i = 0; i < entries.size(); ++i) guest_write32(m.ctx, list + 4 * i, entries[i]);

    call<module_relocate>(m.ctx, image, list);
    EXPECT_EQ(guest_read32(m.ctx, image + 0), 0x00000100u + base);
    EXPECT_EQ(guest_read32(m.ctx, image + 4), 0x3c020000u | ((base + 0xfff0 + 0x8000) >> 16));  // carries
    EXPECT_EQ(guest_read32(m.ctx, image + 8), 0x24420000u | ((0xfff0 + base) & 0xffff));
    EXPECT_EQ(guest_read32(m.ctx, image + 12), 0x0c000000u | ((((0x40u << 2) + base) >> 2) & 0x03ffffff));
    EXPECT_EQ(guest_read32(m.ctx, image + 16), 0x12345678u);  // after the end word: untouched
    EXPECT_EQ(guest_read32(m.ctx, image + 20), 0xabcd0000u | ((base + 0x8000 + 0x8000) >> 16));
    EXPECT_EQ(test_overlay_base, base | 0x80000000u);

    // An empty list changes nothing.
    guest_write32(m.ctx, list, relocation_end);
    call<module_relocate>(m.ctx, image, list);
    EXPECT_EQ(guest_read32(m.ctx, image + 0), 0x00000100u + base);
}

// A list whose end word is missing stops at the end of RAM instead of looping.
TEST(module_relocate, a_list_without_its_end_word_stops_at_the_end_of_ram) {
    game_machine m;
    const u32 image = 0x80160000, list = 0x801ffff8;
    for (u32 a = 0x801ff000; a < 0x80200000; a += 4) guest_write32(m.ctx, a, 0x10);
    guest_write32(m.ctx, image + 0x10, 5);
    call<module_relocate>(m.ctx, image, list);
    EXPECT_EQ(guest_read32(m.ctx, image + 0x10), 5u + 2 * image);
}
