// `save_record`: the saved game (5900 bytes), built from the running game and
// applied around a level load. Its blocks are written and read by their
// owners at fixed offsets.
#pragma once
#include "game/records/guest_record.h"

struct save_record : guest_record {
    static constexpr u32 record_size = 5900;
    GUEST_FIELD(u32, sum, 0);               // sum of the bytes 4..5899
    GUEST_FIELD(u32, session_frames, 4);
    GUEST_FIELD(u32, game_frames, 8);       // 30 a second, shown in the title
    GUEST_FIELD(u32, drawn_frames, 12);
    GUEST_FIELD(u32, vblanks, 16);
    GUEST_FIELD(s32, level, 20);            // bit 31: saved at the level start prompt
    GUEST_FIELD(s32, area, 24);
    GUEST_FIELD(s32, player_id, 28);        // id of the player's entity record
    GUEST_ARRAY(u16, player_position, 32, 3);
    GUEST_FIELD(u32, player_position_xy, 32);
    GUEST_FIELD(u16, player_yaw, 38);
    GUEST_FIELD(u32, inventory, 40);        // 924 bytes: weapon_inventory
    GUEST_FIELD(u32, level_events, 964);    // 520 bytes: "FEVT"
    GUEST_FIELD(u32, entity_states, 1484);  // 4096 bytes: "ENTS"
    GUEST_FIELD(u32, help_state, 5580);     // 276 bytes: "HELP"
    GUEST_FIELD(u32, world_flags, 5856);    // u16 sky bit, u16 object-group bits
    GUEST_FIELD(u32, options, 5860);        // 40 bytes: game_options
    using guest_record::guest_record;
    static constexpr u32 inventory_offset = 40, level_events_offset = 964, entity_states_offset = 1484,
                         help_state_offset = 5580, world_flags_offset = 5856, options_offset = 5860;
    static constexpr u32 prompt_bit = 0x80000000u;
};

// `save_image`: one card block (6528 bytes): the card's save header with the
// title and icon, the signature and the header sum, then the save_record.
struct save_image : guest_record {
    static constexpr u32 record_size = 6528;
    GUEST_ARRAY(u8, magic, 0, 2);        // "SC"
    GUEST_FIELD(u8, icon_flags, 2);      // 0x11: one static icon frame
    GUEST_FIELD(u8, blocks, 3);          // 1
    GUEST_ARRAY(u8, title, 4, 64);       // two-byte codes, zero-terminated when shorter
    GUEST_ARRAY(u8, title_tail, 68, 28); // cleared after the title is copied: cuts a longer one
    GUEST_ARRAY(u8, palette, 96, 32);
    GUEST_ARRAY(u8, picture, 128, 128);
    GUEST_FIELD(u32, signature, 512);    // "MS09"
    GUEST_FIELD(u32, header_sum, 516);   // sum of the bytes 0..515
    GUEST_FIELD(u32, record_word, 520);  // the save_record begins here
    using guest_record::guest_record;
    static constexpr u32 header_size = 520, summed_bytes = 516, signature_word = 0x3930534d;
    u32 record() const { return at + header_size; }
};
