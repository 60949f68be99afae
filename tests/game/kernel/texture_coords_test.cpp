/*
 * Binds arrays of records to a texture slot and checks that a record still naming an unbound slot
 * gets the slot's origin added to its coordinates and takes over its palette and page, while a
 * bound one stays as it is. The layouts table says where each kind of record keeps these fields
 * and drives both the seeding and the checks. Each kind goes through the dispatcher and then
 * through its own entry, and the inputs that must change nothing come last.
 */
#include <gtest/gtest.h>

#include "game/kernel/texture_sets.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
constexpr u32 slot_table = 0x80110000, slot_record = 0x80112000, records = 0x80120000;

// All fields from pair0 on are byte offsets. The coordinate pairs stand 4 bytes apart, and
// palette, page and slot fill the two bytes after the first three: for tri24 pairs at 8, 12 and
// 16, the others at 10, 14 and 18.
struct layout {
    void (*entry)(guest_context&);
    u32 address, size, pairs, pair0, palette, page, slot;
};
// The order counts: entry k is installed as table entry k and reached as kind 3 + k.
const layout layouts[] = {
    {texture_coords_bind_tri24::entry, texture_coords_bind_tri24::address, 24, 3, 8, 10, 14, 18},
    {texture_coords_bind_quad24::entry, texture_coords_bind_quad24::address, 24, 4, 8, 10, 14, 18},
    {texture_coords_bind_tri28::entry, texture_coords_bind_tri28::address, 28, 3, 8, 10, 14, 18},
    {texture_coords_bind_quad32::entry, texture_coords_bind_quad32::address, 32, 4, 8, 10, 14, 18},
    {texture_coords_bind_tri36::entry, texture_coords_bind_tri36::address, 36, 3, 16, 18, 22, 26},
    {texture_coords_bind_quad44::entry, texture_coords_bind_quad44::address, 44, 4, 20, 22, 26, 30},
    {texture_coords_bind_tri32::entry, texture_coords_bind_tri32::address, 32, 3, 8, 10, 14, 18},
    {texture_coords_bind_quad40::entry, texture_coords_bind_quad40::address, 40, 4, 8, 10, 14, 18},
};

// Two records: the first refers to slot 0x123 unbound, the second is bound.
void seed_records(const layout& l) {
    // The 0xee fill makes a stray write to any field not seeded below visible.
    for (u32 i = 0; i < 2 * l.size; ++i) guest_write8(guest_cpu, records + i, 0xee);
    for (u32 r = 0; r < 2; ++r)
        for (u32 p = 0; p < l.pairs; ++p) {
            guest_write8(guest_cpu, records + r * l.size + l.pair0 + 4 * p, (u8)(250 - p));
            guest_write8(guest_cpu, records + r * l.size + l.pair0 + 4 * p + 1, (u8)(10 + p));
        }
    // The top bit is the bound mark and the rest the slot number, so binding turns 0x0123 into
    // 0x8123.
    guest_write16(guest_cpu, records + l.slot, 0x0123);
    guest_write16(guest_cpu, records + l.size + l.slot, 0x8123);
}
}  // namespace

TEST(texture_coords, every_layout_binds_once) {
    fresh_machine m;
    auto& c = m.ctx;
    texture_slot_table.set(c, slot_table);
    poke32(slot_table + 4 * 0x123, slot_record);
    const texture_slot_record s(c, slot_record);
    s.set_u0(10);
    s.set_v0(20);
    s.set_palette(0x7788);
    s.set_texture_page(0x99aa);
    for (u32 k = 0; k < 8; ++k) texture_coords_bind_table.set(c, k, layouts[k].address);
    texture_coords_bind_table.set(c, 8, texture_coords_bind_none);
    texture_coords_bind_table.set(c, 9, 0x800b6000);  // code the table names outside the layouts
    for (u32 k = 0; k < 8; ++k) {
        const layout& l = layouts[k];
        seed_records(l);
        const u32 kind = 3 + k;
        call<texture_coords_bind>(c, 2, records, kind);
        // a1 ends behind the last record, so bound records are stepped over, not left out of the
        // count.
        EXPECT_EQ(c.a1(), records + 2 * l.size) << kind;
        for (u32 p = 0; p < l.pairs; ++p) {
            EXPECT_EQ(guest_read8(c, records + l.pair0 + 4 * p), (u8)(250 - p + 10)) << kind;  // (250, 10) -> (4, 30)
            EXPECT_EQ(guest_read8(c, records + l.pair0 + 4 * p + 1), 30 + p) << kind;
            EXPECT_EQ(guest_read8(c, records + l.size + l.pair0 + 4 * p), 250 - p);  // the bound record is left alone
        }
        EXPECT_EQ(guest_read16(c, records + l.palette), 0x7788) << kind;
        EXPECT_EQ(guest_read16(c, records + l.page), 0x99aa) << kind;
        EXPECT_EQ(guest_read16(c, records + l.slot), 0x8123) << kind;
        EXPECT_EQ(guest_read16(c, records + l.size + l.palette), 0xeeee);
        EXPECT_EQ(peek32(records + l.pair0 - 4), 0xeeeeeeeeu);  // the rest of the record untouched
        // A second pass changes nothing.
        call<texture_coords_bind>(c, 2, records, kind);
        // Adding the origin a second time would give 14 instead of 4.
        EXPECT_EQ(guest_read8(c, records + l.pair0), 4);
        // The layout's own entry: a1 records, a3 count.
        seed_records(l);
        c.a1() = records;
        c.a3() = 1;
        l.entry(c);
        EXPECT_EQ(guest_read8(c, records + l.pair0), 4);
        EXPECT_EQ(c.a1(), records + l.size);
    }
    // Kinds outside 3..16, the "bind nothing" entry, a count of 0 and an
    // unloaded slot touch nothing; other code named by the table is run.
    seed_records(layouts[0]);
    for (u32 kind : {2u, 17u, 11u}) call<texture_coords_bind>(c, 2, records, kind);
    call<texture_coords_bind>(c, 0, records, 3);
    EXPECT_EQ(guest_read16(c, records + layouts[0].slot), 0x0123);
    // A zero cell means no texture is loaded; the record must stay unmarked so that a later pass
    // can still bind it.
    poke32(slot_table + 4 * 0x123, 0);
    call<texture_coords_bind>(c, 1, records, 3);
    EXPECT_EQ(guest_read16(c, records + layouts[0].slot), 0x0123);
    auto& other = stub_at(0x800b6000);
    // Kind 12 is table entry 9. The count, first argument of the dispatcher, reaches the routine
    // in a3.
    call<texture_coords_bind>(c, 5, records, 12);
    ASSERT_EQ(other.calls.size(), 1u);
    EXPECT_EQ(other.calls[0].a[1], records);
    EXPECT_EQ(other.calls[0].a[3], 5u);
}
