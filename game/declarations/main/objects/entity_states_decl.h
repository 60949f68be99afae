// The "ENTS" block of a saved game: the level state bytes and, per entity of
// the level, its state byte and, for movable kinds, its place and heading and
// class state words.
#pragma once
#include "game/records/entity_record.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"


constexpr u32 entity_states_tag = 0x53544e45;  // "ENTS"
constexpr u16 entity_states_version = 2;
constexpr u32 entity_states_size = 4096;
constexpr u32 entity_states_level_bytes = 128;
constexpr u32 entity_states_data = 140;        // the state bytes follow the header and the level bytes
// Where the block lies in the save record: after the 520-byte level event
// block at +964, before the help block at +5580.
constexpr u32 entity_states_offset = 1484;
static_assert(entity_states_offset == 964 + 520 && entity_states_offset + entity_states_size == 5580);

// Save kind of an entity's class (class flags B AND 0x6000).
namespace save_kind {
constexpr u32 mask = 0x6000;
constexpr u32 byte = 0x0000, short_record = 0x2000, long_record = 0x4000, none = 0x6000;
constexpr u32 word_for_position = 0x20000;  // short record: class state word a in place of y and z
}  // namespace save_kind

// The block header.
struct entity_states_block : guest_record {
    static constexpr u32 record_size = 140;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u16, version, 4);
    GUEST_FIELD(u16, size, 6);
    GUEST_FIELD(u16, level_bytes, 8);
    GUEST_FIELD(u16, entity_count, 10);
    using guest_record::guest_record;
    u32 level_state_address() const { return at + 12; }
};

// The record of a movable entity: 8 bytes, or 16 with both class state words.
struct entity_state_record : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u8, state, 0);
    GUEST_FIELD(u8, heading, 1);        // 0x80 | heading >> 5 when valid, else 0
    GUEST_ARRAY(u16, position, 2, 3);
    GUEST_FIELD(u32, state_a_short, 4); // short record of a class that keeps state word a there
    GUEST_FIELD(u32, state_a, 8);
    GUEST_FIELD(u32, state_b, 12);
    using guest_record::guest_record;
};
constexpr u32 entity_state_short_size = 8;
constexpr u32 entity_state_long_size = 16;

GUEST_DECLARE(0x800343f4, entity_states_save, (entity_states_block h) -> u32);  // -> 4096
GUEST_DECLARE(0x800346d8, entity_states_restore, (entity_states_block h) -> void);
GUEST_DECLARE(0x80034950, entity_state_byte, (entity_record e) -> u32);  // -> state byte
GUEST_DECLARE(0x800349c8, entity_state_apply, (entity_record e, u8 s) -> void);  // s: the state byte
