/*
 * Checks how the state of a level's entities is packed into a 4096-byte block and read back. Each
 * test builds a small level in guest memory, sets flags, headings and positions on its records,
 * saves, then reads the block at fixed offsets or restores it into records that were reset in
 * between. The block holds a 12-byte header, 128 level state bytes, one byte for each byte-kind
 * entity, padding to a multiple of 4, then the 8- and 16-byte records in entity order.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/entity_states_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
constexpr u32 index_record = 0x801a0000, table = 0x801a0100, records = 0x801a0200, block = 0x801a4000,
              live_object = 0x801a8000;

// The values serve both as class numbers and as indices into class_bits in the fixture, whose
// entry 0 is a filler, so the two must be changed together.
enum kind_class : u32 { k_byte = 1, k_short = 2, k_short_word = 3, k_long = 4, k_none = 5 };

// A level of entities whose classes give them their save kinds, in the order
// of `kinds`; entity i stands at (100 i, -i, 7 i) with state words 0x1000 + i
// and 0x2000 + i.
struct ents_level {
    object_fixture fx;
    // Must stay below fx, because members are initialised in the order they are declared and this
    // reference binds into fx.
    guest_context& ctx = fx.m.ctx;
    std::vector<entity_record> e;
    explicit ents_level(std::vector<u32> kinds) {
        const u32 class_bits[] = {0, 0, 0x2000, 0x22000, 0x4000, 0x6000};
        for (u32 k = k_byte; k <= k_none; ++k) fx.make_class(k, 1).set_entity_flags_b(class_bits[k]);
        level_data_pointer.set(ctx, index_record);
        map_data(ctx, index_record).set_object_defs(table);
        entity_table(ctx, table).set_count((u16)kinds.size());
        entity_table(ctx, table).set_records(records);
        for (u32 i = 0; i < kinds.size(); ++i) {
            entity_record r = table_entry<entity_record>(ctx, records, i);
            r.set_type((u16)kinds[i]);
            r.set_position(0, (s16)(100 * i));
            // i is unsigned, so -i wraps and the cast brings it back into range: for i = 2,
            // 0xfffffffe becomes -2.
            r.set_position(1, (s16)-i);
            r.set_position(2, (s16)(7 * i));
            r.set_state_a(0x1000 + i);
            r.set_state_b(0x2000 + i);
            e.push_back(r);
        }
        for (u32 i = 0; i < 128; ++i) level_state_table.set(ctx, i, (u8)(i ^ 0x5a));
        // With no live object found for an entity, the save works from the level record itself; a
        // test that needs a live object replaces this stub.
        stub_at<object_find_by_entity>(0);
    }
    u8 byte(u32 offset) { return guest_read8(ctx, block + offset); }
};
}  // namespace

TEST(entity_states, layout_of_bytes_padding_and_records) {
    ents_level l({k_byte, k_short, k_byte, k_byte, k_short, k_none, k_byte, k_long, k_byte});
    l.e[0].set_flags(0x400000);  // folds into bit 0x01
    l.e[2].set_flags_b(0x1 | 0x20);
    l.e[1].set_heading(0x0a47);
    l.e[1].set_flags_b(flags_b_bits::heading_valid);
    // Fills the state bytes, the padding and the first record with a marker, so that bytes the
    // save skips can be told from zeros it wrote.
    for (u32 i = 0; i < 16; ++i) guest_write8(l.ctx, block + 140 + i, 0xee);
    EXPECT_EQ(call<entity_states_save>(l.ctx, block), 4096u);

    entity_states_block h(l.ctx, block);
    EXPECT_EQ(h.tag(), 0x53544e45u);
    EXPECT_EQ(guest_read8(l.ctx, block), 'E');
    EXPECT_EQ(h.version(), 2);
    EXPECT_EQ(h.size(), 4096);
    EXPECT_EQ(h.level_bytes(), 128);
    EXPECT_EQ(h.entity_count(), 9);
    EXPECT_EQ(l.byte(12 + 77), 77 ^ 0x5a);
    // Five state bytes at +140..+144, +145..+147 untouched, records at +148, +156, +164.
    EXPECT_EQ(l.byte(140), 0x01);
    // Bits 0x01 and 0x20 of the second flag word land in the high half of the byte, as 0x10 and
    // 0x80.
    EXPECT_EQ(l.byte(141), 0x90);
    for (u32 o : {142u, 143u, 144u}) EXPECT_EQ(l.byte(o), 0) << o;
    for (u32 o : {145u, 146u, 147u}) EXPECT_EQ(l.byte(o), 0xee) << o;
    entity_state_record first(l.ctx, block + 148), second(l.ctx, block + 156), third(l.ctx, block + 164);
    // The heading keeps 7 bits and the top bit marks it valid: 0x0a47 >> 5 = 0x52, and 0x52 | 0x80
    // = 0xd2.
    EXPECT_EQ(first.heading(), 0xd2);
    EXPECT_EQ(first.position(0), 100);
    EXPECT_EQ(first.position(1), 0xffff);
    EXPECT_EQ(first.position(2), 7);
    EXPECT_EQ(second.position(0), 400);  // entity 4; entity 5 is not saved
    EXPECT_EQ(third.position(0), 700);   // the long record of entity 7
    EXPECT_EQ(third.heading(), 0);
    EXPECT_EQ(third.state_a(), 0x1007u);
    EXPECT_EQ(third.state_b(), 0x2007u);
    EXPECT_EQ(guest_read32(l.ctx, block + 180), 0u);  // the block data end at +180
}

TEST(entity_states, live_objects_save_their_snapshot_and_the_word_variant) {
    ents_level l({k_short, k_short_word, k_long});
    stub_at<object_find_by_entity>([&](guest_context& c) { c.v0() = c.a0() == l.e[0].at ? live_object : 0; });
    // Stands in for the real snapshot by copying all 68 bytes of entity 0 and then changing x and
    // the flags, so saved values show whether they came from the copy or from the record.
    stub_at<entity_record_snapshot>([&](guest_context& c) {
        entity_record copy(c, c.a1());
        for (u32 i = 0; i < 68; i += 4) guest_write32(c, copy.at + i, guest_read32(c, l.e[0].at + i));
        copy.set_position(0, 1234);
        copy.set_flags_b(flags_b_bits::killed);
    });
    call<entity_states_save>(l.ctx, block);
    // No entity here is of the byte kind, so the records start right after the level bytes, at 12
    // + 128 = 140.
    entity_state_record moved(l.ctx, block + 140), word(l.ctx, block + 148);
    EXPECT_EQ(moved.position(0), 1234);
    EXPECT_EQ(moved.state(), 0x10);
    EXPECT_EQ(l.e[0].position(0), 0);  // the record itself is untouched
    EXPECT_EQ(word.position(0), 100);
    EXPECT_EQ(word.state_a_short(), 0x1001u);
}

TEST(entity_states, restore_round_trip_with_heading_group_death_and_unsaved_kind) {
    ents_level l({k_byte, k_short, k_long, k_none, k_short_word, k_byte});
    l.e[0].set_flags(0x10 | 0x20);
    l.e[0].set_flags_b(0x40 | 0x10 | 0x20);
    l.e[1].set_heading(0x0a47);
    l.e[1].set_flags_b(flags_b_bits::heading_valid | flags_b_bits::killed);
    // The group is not reset below, so the restore can still tell that this entity's death was a
    // grouped one.
    l.e[1].set_group(3);
    l.e[5].set_flags_b(flags_b_bits::killed);
    l.e[5].set_group(2);
    l.e[5].set_flags(flags_a_bits::no_group_death_position);
    call<entity_states_save>(l.ctx, block);

    // The level starts afresh, then the block is applied.
    for (auto& e : l.e) {
        e.set_flags(e.flags() & 0x80);
        // Bit 0x100 is not among the saved bits; finding it again afterwards shows that the
        // restore leaves such bits alone.
        e.set_flags_b(0x100);
        e.set_heading(0);
        for (u32 i = 0; i < 3; ++i) e.set_position(i, 0);
        e.set_state_a(0);
        e.set_state_b(0);
    }
    l.e[3].set_flags_b(0x77);
    for (u32 i = 0; i < 128; ++i) level_state_table.set(l.ctx, i, 0);
    call<entity_states_restore>(l.ctx, block);

    EXPECT_EQ(level_state_table(l.ctx, 3), 3 ^ 0x5a);
    EXPECT_EQ(l.e[0].flags(), 0x30u);
    EXPECT_EQ(l.e[0].flags_b(), 0x100u | 0x70u);
    // The low five bits are lost in the saved byte: 0x52 << 5 = 0x0a40.
    EXPECT_EQ(l.e[1].heading(), 0x0a40);
    EXPECT_EQ(l.e[1].flags_b(), 0x100u | 0x80u | 0x401u);  // a grouped death is counted as recorded
    EXPECT_EQ(l.e[1].position(0), 100);
    EXPECT_EQ(l.e[1].position(2), 7);
    EXPECT_EQ(l.e[2].position(1), -2);
    EXPECT_EQ(l.e[2].state_b(), 0x2002u);
    EXPECT_EQ(l.e[3].flags_b(), 0x77u);  // not saved, not changed
    EXPECT_EQ(l.e[4].state_a(), 0x1004u);
    EXPECT_EQ(l.e[4].position(1), 0);    // its y and z slots held the word
    // Also killed and in a group, but with no_group_death_position set before the save it comes
    // back without the 0x400 bit that entity 1 got.
    EXPECT_EQ(l.e[5].flags_b(), 0x100u | 0x1u);
}
