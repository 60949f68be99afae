#include <gtest/gtest.h>

#include "game/kernel/disc_file.h"
#include "game/library/firmware_stubs.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/disc_file_record.h"
#include "game/records/heap_block.h"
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
    const u32 target = image + 0x10;  // the image word every entry (0x10) names; images are plain words
    guest_write32(m.ctx, target, 5);
    call<module_relocate>(m.ctx, image, list);
    EXPECT_EQ(guest_read32(m.ctx, target), 5u + 2 * image);
}

// ---------------------------------------------------------------------------
// Level code files

namespace {
struct module_image {
    std::vector<u32> words;        // linked for address 0
    std::vector<u32> relocations;  // without the end word
};

// A code-module file built in host memory, "read from the disc" by the
// stand-ins of the disc routines.
struct level_file_machine {
    game_machine m;
    std::vector<u32> file;
    static constexpr u32 name = 0x80150000;

    explicit level_file_machine(const std::vector<module_image>& images) {
        call<heap_init>(m.ctx, 0x80120000, 0x20000);
        file.push_back((u32)images.size());
        u32 image_offset = 0, relocation_offset = 0;
        for (const auto& i : images) {
            file.insert(file.end(), {image_offset, 4 * (u32)i.words.size(), relocation_offset});
            image_offset += 4 * (u32)i.words.size();
            relocation_offset += 4 * ((u32)i.relocations.size() + 1);
        }
        for (const auto& i : images) file.insert(file.end(), i.words.begin(), i.words.end());
        for (const auto& i : images) {
            file.insert(file.end(), i.relocations.begin(), i.relocations.end());
            file.push_back(relocation_end);
        }
        stub_at<disc_file_find>([this](guest_context& c) { disc_file(c, c.a1()).set_size(4 * (u32)file.size()); });
        stub_at<disc_file_load>([this](guest_context& c) {
            for (u32 k = 0; k < file.size(); ++k) guest_write32(c, c.a1() + 4 * k, file[k]);
        });
        stub_at<fw_cache_flush>(0);
    }
    u32 image_address(u32 buffer, u32 count, u32 offset) const { return buffer + 4 + 12 * count + offset; }
};
}  // namespace

// Two images: the first places level 3 with two areas and classes 5 and 7,
// the second takes class 5 over and fills help records 2 and 3.
TEST(level_code, load_relocates_every_image_and_enters_it_and_unload_clears_it) {
    // Image 0: header, level definition (+12), two area definitions (+56),
    // class list (+128), pairs (+136), descriptors at +152 and +156.
    module_image level;
    level.words.assign(40, 0);
    level.words[0] = 12, level.words[1] = 128;
    const u32 def = 3;
    for (u32 k = 0; k < 11; ++k) level.words[def + k] = 0x1000 + k;
    level.words[def + 0] = 3;      // level index
    level.words[def + 7] = 2;      // area count
    level.words[def + 8] = 56;     // areas
    for (u32 k = 0; k < 18; ++k) level.words[14 + k] = 0x2000 + k;
    level.words[32] = 2, level.words[33] = 136;
    level.words[34] = 5, level.words[35] = 152, level.words[36] = 7, level.words[37] = 156;
    level.relocations = {0, 4, 4 * (def + 8), 4 * 33, 4 * 35, 4 * 37};
    // Image 1: header, class list (+12), pair (+20), help list (+28), lists (+36).
    module_image extra;
    extra.words = {0, 12, 28, 1, 20, 5, 44, 0x00020001, 36, 0x3000, 0x3001, 0};
    extra.relocations = {4, 8, 4 * 4, 4 * 6, 4 * 8};

    level_file_machine f({level, extra});
    guest_context& ctx = f.m.ctx;
    const u32 areas = 0x80170000;
    level_entry entry = level_table(ctx, 3);
    entry.set_areas(areas);
    for (u32 r = 0; r < help_hint_count; ++r) help_hint_table(ctx, r).set_key((u8)(r == 2 ? 1 : 9));
    // Words a handler kept from an earlier load of the level.
    for (u32 r = 2; r <= 4; ++r) help_hint_table(ctx, r).set_handler_word(0x80123450 + r);

    const u32 buffer = call<level_code_load>(ctx, f.name);
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(heap_block(ctx, buffer - heap_block::record_size).size(), -(s32)((4 + 24 + 4 * 52 + 7) & ~7));  // lists dropped
    const u32 image0 = f.image_address(buffer, 2, 0), image1 = f.image_address(buffer, 2, 160);
    EXPECT_EQ(guest_read32(ctx, image0), image0 + 12);
    EXPECT_EQ(guest_read32(ctx, image0 + 8), 0u);  // no entry: stays 0
    EXPECT_EQ(entry.load_hook(), 0x1004u);
    EXPECT_EQ(entry.frame_hook(), 0x1005u);
    EXPECT_EQ(entry.unload_hook(), 0x1006u);
    EXPECT_EQ(entry.resource_sets(), 0x1001u);
    EXPECT_EQ(entry.pointer_table(), 0x1002u);
    EXPECT_EQ(entry.word_64(), 0x1003u);
    EXPECT_EQ(entry.area_load_hook(), 0x1009u);
    EXPECT_EQ(entry.area_unload_hook(), 0x100au);
    area_entry a1 = table_entry<area_entry>(ctx, areas, 1);
    const std::vector<u32> want_area = {0x2009, 0x200a, 0x200b, 0x200d, 0x200c, 0x200e, 0x200f, 0x2010, 0x2011};
    const std::vector<u32> got_area = {a1.init_hook(), a1.frame_hook(), a1.shutdown_hook(), a1.word_60(), a1.word_64(),
                                       a1.sky_descriptor(), a1.event_slots(), a1.ambient_sounds(), a1.reverb_preset()};
    EXPECT_EQ(got_area, want_area);
    EXPECT_EQ(class_table(ctx, 5), image1 + 44);  // the later image wins
    EXPECT_EQ(class_table(ctx, 7), image0 + 156);
    EXPECT_EQ(help_hint_table(ctx, 2).handler(), 0x3000u);
    EXPECT_EQ(help_hint_table(ctx, 3).handler(), 0x3001u);
    EXPECT_EQ(help_hint_table(ctx, 2).handler_word(), 0u);  // cleared with the list's records
    EXPECT_EQ(help_hint_table(ctx, 3).handler_word(), 0u);
    EXPECT_EQ(help_hint_table(ctx, 4).handler_word(), 0x80123454u);  // not the list's
    help_hint_table(ctx, 3).set_handler_word(0x80123460);

    call<level_code_unload>(ctx, buffer);
    EXPECT_EQ(help_hint_table(ctx, 3).handler_word(), 0u);
    EXPECT_EQ(entry.frame_hook(), 0u);
    EXPECT_EQ(entry.pointer_table(), 0u);
    EXPECT_EQ(entry.area_unload_hook(), 0u);
    EXPECT_EQ(a1.init_hook(), 0u);
    EXPECT_EQ(a1.sky_descriptor(), 0u);
    EXPECT_EQ(a1.event_slots(), 0x200fu);  // kept: they point into the freed image
    EXPECT_EQ(a1.reverb_preset(), 0x2011u);
    EXPECT_EQ(class_table(ctx, 5), 0u);
    EXPECT_EQ(class_table(ctx, 7), 0u);
    EXPECT_EQ(help_hint_table(ctx, 3).handler(), 0u);
    EXPECT_GT(heap_block(ctx, buffer - heap_block::record_size).size(), 0);  // freed
}

// A one-image file has its list straight after the image, so the runtime
// recognises the image by its size and word sum as the guest relocates it.
TEST(level_code, a_single_image_file_is_registered_as_an_overlay) {
    module_image only;
    only.words = {0, 0, 0, 0x0c000010, 0x3c040000, 0x24840010};
    only.relocations = {12 | 3, 16 | 1, 0x10, 20 | 2};
    u32 sum = 0;
    for (u32 w : only.words) sum += w;
    level_file_machine f({only});
    overlay_descriptor_add("level_code_test", 24, sum, &test_overlay_base);
    const u32 buffer = call<level_code_load>(f.m.ctx, f.name);
    const u32 image = f.image_address(buffer, 1, 0);
    EXPECT_EQ(test_overlay_base, image);
    EXPECT_EQ(guest_read32(f.m.ctx, image + 12), 0x0c000000u | (((0x40 + image) >> 2) & 0x03ffffff));
    EXPECT_EQ(guest_read32(f.m.ctx, image + 16), 0x3c040000u | ((image + 0x10 + 0x8000) >> 16));
    EXPECT_EQ(guest_read32(f.m.ctx, image + 20), 0x24840000u | ((0x10 + image) & 0xffff));
    EXPECT_EQ(guest_read32(f.m.ctx, image), 0u);
}

// Header words of 0 leave the level and class tables alone. The help list's
// handlers go from the first record with its key and are cut after record
// 15; a key that no record has enters nothing.
TEST(level_code, the_help_list_is_cut_at_the_last_record_and_an_unknown_key_enters_nothing) {
    struct row {
        u32 key_at;  // the record that has the list's key, 16: none
        std::vector<u32> want;  // handlers of records 13, 14, 15
    };
    const row rows[] = {{13, {0x3000, 0x3001, 0x3002}}, {14, {0, 0x3000, 0x3001}}, {16, {0, 0, 0}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.key_at);
        // Header (no level, no classes), help list (+12): key 4, three handlers (+20).
        module_image only;
        only.words = {0, 0, 12, 0x00030004, 20, 0x3000, 0x3001, 0x3002};
        only.relocations = {8, 16};
        level_file_machine f({only});
        guest_context& ctx = f.m.ctx;
        for (u32 k = 0; k < help_hint_count; ++k) help_hint_table(ctx, k).set_key((u8)(k == r.key_at ? 4 : 9));
        level_table(ctx, 0).set_frame_hook(0x77);
        class_table.set(ctx, 0, 0x88);
        call<level_code_load>(ctx, f.name);
        EXPECT_EQ(help_hint_table(ctx, 13).handler(), r.want[0]);
        EXPECT_EQ(help_hint_table(ctx, 14).handler(), r.want[1]);
        EXPECT_EQ(help_hint_table(ctx, 15).handler(), r.want[2]);
        EXPECT_EQ(help_hint_table(ctx, 12).handler(), 0u);
        EXPECT_EQ(level_table(ctx, 0).frame_hook(), 0x77u);
        EXPECT_EQ(class_table(ctx, 0), 0x88u);
    }
}
