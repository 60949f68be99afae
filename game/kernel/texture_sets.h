// Texture sets: images of an archive entry uploaded to VRAM with a slot
// record each, published through the texture slot table; sets are listed by
// key so they can be moved to a tight block after loading and released.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/texture_set.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a3f08, texture_slot_table_set, (u32 table, u32 cell_count) -> void);
// An archive handler (key, file, size): one of the texture_set_load results below.
GUEST_DECLARE(0x800a3f18, texture_set_load, (u32 key, texture_set_file file, u32 size) -> u32);
GUEST_DECLARE(0x800a4270, texture_set_release, (u32 key) -> u32);  // 0, or 1 when not listed
GUEST_DECLARE(0x800a4328, texture_set_trim, (u32 key) -> u32);     // 0, or 1 when not listed

GUEST_GP_GLOBAL(u32, texture_slot_table, 3280, 0x800f08e0);     // cells: slot record addresses
GUEST_GP_GLOBAL(u32, texture_slot_count, 3276, 0x800f08dc);
GUEST_GP_GLOBAL(texture_set_list_head, texture_set_list, 3268, 0x800f08d4);
GUEST_GP_GLOBAL(u32, texture_set_list_ready, 2304, 0x800f0510);
// The archive handler of entries of type 1.
constexpr u32 texture_set_entry_handler = texture_set_load::address;
constexpr u32 texture_set_heap_tag = 0x800bf340;

// Results of texture_set_load.
constexpr u32 texture_set_loaded = 0, texture_set_not_a_set = 1, texture_set_no_memory = 2,
              texture_set_already_listed = 4;

// Texture-coordinate binding: records of textured primitives carry
// coordinates relative to their image and a slot word (bits 0-14 the slot,
// bit 15 bound); binding adds the slot's top-left corner to every pair and
// copies its palette and texture page, once. texture_coords_bind picks the
// layout of a record kind (3-16) from a table of the executable; each
// layout routine takes the first record in a1 and the count in a3, and leaves
// a1 past the last record.
GUEST_DECLARE(0x800b5740, texture_coords_bind, (u32 count, u32 records, u32 kind) -> void);
GUEST_DECLARE(0x800b5770, texture_coords_bind_tri24, (u32, u32 records, u32, s32 count) -> void);
GUEST_DECLARE(0x800b5838, texture_coords_bind_quad24, (u32, u32 records, u32, s32 count) -> void);
GUEST_DECLARE(0x800b5928, texture_coords_bind_tri28, (u32, u32 records, u32, s32 count) -> void);
GUEST_DECLARE(0x800b59f0, texture_coords_bind_quad32, (u32, u32 records, u32, s32 count) -> void);
GUEST_DECLARE(0x800b5ae0, texture_coords_bind_tri36, (u32, u32 records, u32, s32 count) -> void);
GUEST_DECLARE(0x800b5ba8, texture_coords_bind_quad44, (u32, u32 records, u32, s32 count) -> void);
GUEST_DECLARE(0x800b5c98, texture_coords_bind_tri32, (u32, u32 records, u32, s32 count) -> void);
GUEST_DECLARE(0x800b5d60, texture_coords_bind_quad40, (u32, u32 records, u32, s32 count) -> void);
GUEST_GLOBAL_ARRAY(u32, texture_coords_bind_table, 0x800bff1c, 14);  // routine of kind k at entry k - 3
constexpr u32 texture_coords_bind_none = 0x800b5e48;  // the table's "bind nothing": the routine's own return
constexpr u32 texture_coords_bound = 0x8000;
