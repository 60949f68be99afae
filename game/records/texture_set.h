// Texture-set files ("2GRV") and what loading one leaves behind: a 16-byte
// slot record per image, reached through the texture slot table, and one
// node per loaded set that lists the cells it filled and holds its records.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/vram_rect.h"

struct texture_set_file : guest_record {
    static constexpr u32 record_size = 20;
    static constexpr u32 magic_value = 0x56524732;  // "2GRV"
    GUEST_FIELD(u32, magic, 0);
    GUEST_FIELD(u32, image_count, 4);
    GUEST_FIELD(u32, image_table, 8);     // offsets from the start of the file
    GUEST_FIELD(u32, block_count, 12);
    GUEST_FIELD(u32, block_table, 16);
    using guest_record::guest_record;
};

struct texture_image_entry : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(vram_rect, rect, 0);
    GUEST_FIELD(u32, data, 8);            // offset of the pixels
    GUEST_FIELD(u16, slot, 12);
    GUEST_FIELD(u16, texture_page, 14);
    GUEST_FIELD(u16, palette, 16);
    GUEST_FIELD(u16, flags, 18);
    GUEST_FIELD(u8, u, 20);
    GUEST_FIELD(u8, v, 21);
    GUEST_FIELD(u8, width, 22);           // 0 = 256
    GUEST_FIELD(u8, height, 23);
    using guest_record::guest_record;
    static constexpr u16 right_inclusive = 0x04;   // right coordinate one less than u + width
    static constexpr u16 bottom_inclusive = 0x08;
    static constexpr u16 no_own_record = 0x10;     // writes the record its slot already points at
};

struct texture_block_entry : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_SUBRECORD(vram_rect, rect, 0);
    GUEST_FIELD(u32, data, 8);
    using guest_record::guest_record;
};

// The texture words in the order of a four-corner textured polygon packet.
struct texture_slot_record : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u8, width, 2);
    GUEST_FIELD(u8, height, 3);
    GUEST_FIELD(u8, u0, 4);
    GUEST_FIELD(u8, v0, 5);
    GUEST_FIELD(u16, palette, 6);
    GUEST_FIELD(u8, u1, 8);
    GUEST_FIELD(u8, v1, 9);
    GUEST_FIELD(u16, texture_page, 10);
    GUEST_FIELD(u8, u2, 12);
    GUEST_FIELD(u8, v2, 13);
    GUEST_FIELD(u8, u3, 14);
    GUEST_FIELD(u8, v3, 15);
    // The same bytes as a builder copies them into a packet.
    GUEST_FIELD(u32, corner0_word, 4);  // u0, v0, palette
    GUEST_FIELD(u32, corner1_word, 8);  // u1, v1, texture page
    GUEST_FIELD(u16, corner2, 12);      // u2, v2
    GUEST_FIELD(u16, corner3, 14);      // u3, v3
    using guest_record::guest_record;
};

// A loaded set: list links, its key (the archive entry), its cell list
// (ended by 0) and its slot records after it.
struct texture_set_node : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, key, 8);
    GUEST_FIELD(u32, cells, 12);
    GUEST_FIELD(u32, records, 16);
    using guest_record::guest_record;
    static constexpr u32 size_for(u32 n) { return 24 + 20 * n; }
    // In its own block the node is followed by its cell list (n cells and a
    // 0 from +20 on) and then its n slot records.
    u32 own_cells() const { return at + 20; }
    u32 own_records(u32 n) const { return at + 24 + 4 * n; }
    u32 cell(u32 i) const { return guest_load<u32>(*ctx, cells() + 4 * i); }
    void set_cell(u32 i, u32 cell_address) const { guest_store<u32>(*ctx, cells() + 4 * i, cell_address); }
};

struct texture_set_list_head : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, next, 0);            // first node
    GUEST_FIELD(u32, prev, 4);            // last node
    using guest_record::guest_record;
};
