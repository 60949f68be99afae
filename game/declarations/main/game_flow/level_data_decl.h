// The chunked map and level files (archive entries of types 6 and 7): the
// file stays where the loader put it; its offsets become addresses in place
// and an index record (`map_data` or `level_data`, game/main/world) points at
// its chunks. Each chunk kind has a handler, found by the chunk's tag.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/guest_record.h"
#include "game/records/map_data.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8004b594, level_data_pointers_clear, () -> void);
GUEST_DECLARE(0x8004b5a4, level_data_file_load, (u32 entry, u32 file) -> u32);  // -> 0 all handled, 1 stopped
// Chunk handlers: (chunk, index record) -> 1, go on.
GUEST_DECLARE(0x8004b6f8, chunk_header_keep, (u32 chunk, map_data index) -> u32);
GUEST_DECLARE(0x8004b704, chunk_object_definitions, (u32 chunk, map_data index) -> u32);
GUEST_DECLARE(0x8004b738, chunk_zone_groups, (u32 chunk, map_data index) -> u32);
GUEST_DECLARE(0x8004b824, chunk_zone_grid, (u32 chunk, map_data index) -> u32);
GUEST_DECLARE(0x8004b8a0, chunk_collision_grid, (u32 chunk, map_data index) -> u32);
GUEST_DECLARE(0x8004b94c, chunk_world_mesh, (u32 chunk, map_data index) -> u32);
GUEST_DECLARE(0x8004bd64, chunk_type3_groups, (u32 chunk, map_data index) -> u32);
GUEST_DECLARE(0x8004bec0, chunk_type2_groups, (u32 chunk, map_data index) -> u32);

// Every chunk starts with its tag and its size (these 8 bytes included).
struct level_chunk : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, size, 4);
    using guest_record::guest_record;
};

// {tag, handler} pairs of the executable, ended by a tag of 0.
struct chunk_handler_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u32, handler, 4);  // 0: the chunk is skipped
    using guest_record::guest_record;
};
constexpr u32 chunk_handler_table = 0x800cf4b8;
constexpr u32 uv_work_tag = 0x800bdd80;  // heap owner text of the texture fix-up's work array
