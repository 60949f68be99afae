// `menu_record`: the open memory-card menu (1332 bytes from the game heap;
// its address is in `menu_active`). Two machines share it: the card state
// (+1320, with the scan sub-state +1316) and the page shown (+1328).
#pragma once
#include "game/records/card_dir_entry.h"
#include "game/records/guest_record.h"

// Menu flags (+0).
namespace menu_bits {
constexpr u32 slot_chosen = 0x1;
constexpr u32 image_ready = 0x2;     // the save image was built and copied for writing
constexpr u32 read_back = 0x4;       // the file just written is being read back and checked
constexpr u32 load_mode = 0x8;       // opened by the front end
constexpr u32 load_wanted = 0x10;    // the chosen save is to be loaded
constexpr u32 load_refused = 0x20;   // the slot chosen for loading was not usable
constexpr u32 reading_titles = 0x40;
constexpr u32 rescanning = 0x80;     // back in the scan through menu_return_to_scan
constexpr u32 slot_page_shown = 0x100;
constexpr u32 loaded = 0x200;        // a saved game is in the save_record
constexpr u32 answer_yes = 0x400;    // the yes/no choice
}  // namespace menu_bits

// Slot flags (+1300 + 4 slot).
namespace slot_bits {
constexpr u32 no_card = 0x1;
constexpr u32 dir_read = 0x2;
constexpr u32 unformatted_once = 0x4;
constexpr u32 unformatted = 0x8;
constexpr u32 has_saves = 0x10;
constexpr u32 free_block = 0x20;
constexpr u32 loaded_from = 0x40;
constexpr u32 reevaluate = 0x80;
constexpr u32 no_saves = 0x100;  // no (more) readable saves of this game
}  // namespace slot_bits

// Card states (+1320).
namespace menu_state {
constexpr u16 idle = 0, scan = 1, restart = 2, slot_page = 3, title_read = 4, image_check = 5, load_check = 6,
              write = 7, read_back = 8, create = 9, format = 10, close = 11;
constexpr u32 count = 12;
}  // namespace menu_state

struct menu_record : guest_record {
    static constexpr u32 record_size = 1332;
    static constexpr u32 dir_entries = 15;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, image_buffer, 4);    // save_image being built, listed or checked; 0 none
    GUEST_FIELD(u32, write_copy, 8);      // image_buffer + 8192
    GUEST_ARRAY(u32, read_buffer, 12, 2); // per slot, for loading; 0 none
    GUEST_ARRAY(s16, entry, 20, 2);       // per slot: first save, then the title read, then the chosen entry
    GUEST_ARRAY(s16, file_numbers, 1224, 30);  // slot p entry i at 15 p + i; -1 none
    GUEST_ARRAY(u16, blocks_used, 1284, 2);
    GUEST_ARRAY(u16, save_count, 1288, 2);     // saves of this game on the slot's card
    GUEST_ARRAY(u32, dir_count, 1292, 2);      // entries card_file_list returned
    GUEST_ARRAY(u32, slot_flags, 1300, 2);     // slot_bits::
    GUEST_ARRAY(s16, next_number, 1308, 2);    // highest file number found + 1
    GUEST_FIELD(u32, presence, 1312);          // bit p: a usable card in slot p
    GUEST_FIELD(s32, scan_step, 1316);
    GUEST_FIELD(u16, state, 1320);             // menu_state::
    GUEST_FIELD(u16, port_code, 1322);         // 16 x slot being worked on
    GUEST_FIELD(u16, retries, 1324);
    GUEST_FIELD(u32, page, 1328);
    using guest_record::guest_record;
    card_dir_entry dir_entry(u32 slot, u32 i) const {
        return card_dir_entry(*ctx, at + 24 + 600 * slot + card_dir_entry::record_size * i);
    }
    u32 dir_entries_address(u32 slot) const { return at + 24 + 600 * slot; }
    s16 file_number(u32 slot, u32 i) const { return file_numbers(15 * slot + i); }
    void set_file_number(u32 slot, u32 i, s16 v) const { set_file_numbers(15 * slot + i, v); }
    bool has(u32 bits) const { return (flags() & bits) != 0; }
    void set_bits(u32 bits) const { set_flags(flags() | bits); }
    void clear_bits(u32 bits) const { set_flags(flags() & ~bits); }
};
