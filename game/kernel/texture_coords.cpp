#include "game/kernel/texture_sets.h"
#include "game/records/uv_pair.h"
#include "runtime/core/events.h"

namespace {
// Where a record kind keeps its coordinate pairs and words.
struct record_layout {
    u32 size;
    u32 pairs;
    u32 pair[4];
    u32 palette, page, slot;
};

// Binds `count` records from `at` on; a1 is left past the last one. The
// offsets come from the kind's layout, so the record is read through them.
void bind_records(guest_context& ctx, const record_layout& l, u32 at, s32 count) {
    charge(ctx, 6);
    // At least one record is expected; none is bound for a count of 0.
    for (s32 n = 0; n < count; ++n, at += l.size) {
        charge(ctx, 12);
        const u16 word = guest_read16(ctx, at + l.slot);
        if (word & texture_coords_bound) continue;
        // The slot table is a plain table of record addresses.
        const u32 record = guest_read32(ctx, texture_slot_table(ctx) + 4 * (word & 0x7fffu));
        if (record == 0) continue;  // slot not loaded: left for a later pass
        const texture_slot_record slot(ctx, record);
        guest_write16(ctx, at + l.page, slot.texture_page());
        guest_write16(ctx, at + l.palette, slot.palette());
        // The records come in several layouts, so their u, v bytes are found
        // through the layout's offsets rather than through one record type.
        for (u32 i = 0; i < l.pairs; ++i) {
            const uv_pair pair(ctx, at + l.pair[i]);
            pair.set_u((u8)(pair.u() + slot.u0()));
            pair.set_v((u8)(pair.v() + slot.v0()));
        }
        guest_write16(ctx, at + l.slot, (u16)(word | texture_coords_bound));
        charge(ctx, 20);
    }
    ctx.r[reg_a1] = at;  // what the routine leaves in a1 for its guest callers
}

constexpr record_layout tri24 = {24, 3, {8, 12, 16}, 10, 14, 18};
constexpr record_layout quad24 = {24, 4, {8, 12, 16, 20}, 10, 14, 18};
constexpr record_layout tri28 = {28, 3, {8, 12, 16}, 10, 14, 18};
constexpr record_layout quad32 = {32, 4, {8, 12, 16, 20}, 10, 14, 18};
constexpr record_layout tri36 = {36, 3, {16, 20, 24}, 18, 22, 26};
constexpr record_layout quad44 = {44, 4, {20, 24, 28, 32}, 22, 26, 30};
constexpr record_layout tri32 = {32, 3, {8, 12, 16}, 10, 14, 18};
constexpr record_layout quad40 = {40, 4, {8, 12, 16, 20}, 10, 14, 18};
}  // namespace

GUEST_FUNCTION(0x800b5740, texture_coords_bind, (u32 count, u32 records, u32 kind) -> void) {
    charge(ctx, 8);
    ctx.r[reg_a3] = count;  // the layout routines take the count in a3
    if (kind - 3 >= texture_coords_bind_table.count) return;
    const u32 routine = texture_coords_bind_table(ctx, kind - 3);
    if (routine == texture_coords_bind_none) return;
    // A layout routine, or whatever else the table names, entered with the
    // registers as they are.
    call_address(ctx, routine, count, records, kind, count);
}

#define BIND_ROUTINE(addr, name, layout)                                                   \
    GUEST_FUNCTION(addr, name, (u32, u32 records, u32, s32 count) -> void) {                \
        bind_records(ctx, layout, records, count);                                         \
    }
BIND_ROUTINE(0x800b5770, texture_coords_bind_tri24, tri24)
BIND_ROUTINE(0x800b5838, texture_coords_bind_quad24, quad24)
BIND_ROUTINE(0x800b5928, texture_coords_bind_tri28, tri28)
BIND_ROUTINE(0x800b59f0, texture_coords_bind_quad32, quad32)
BIND_ROUTINE(0x800b5ae0, texture_coords_bind_tri36, tri36)
BIND_ROUTINE(0x800b5ba8, texture_coords_bind_quad44, quad44)
BIND_ROUTINE(0x800b5c98, texture_coords_bind_tri32, tri32)
BIND_ROUTINE(0x800b5d60, texture_coords_bind_quad40, quad40)
