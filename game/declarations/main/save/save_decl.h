// Saved games: the save_record gathered from the running game and applied
// around a level load, the card image with its header, title, icon and byte
// sums, the save file names, and the card's two-byte character codes.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/menu_record.h"
#include "game/records/save_record.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x80059684, save_data_build, () -> void);
GUEST_DECLARE(0x8005b16c, save_header_build, () -> void);
GUEST_DECLARE(0x8005ad10, save_record_transfer, (u32 direction) -> void);  // 0 record -> image, 1 image -> record
GUEST_DECLARE(0x8005b134, save_image_build, () -> void);
GUEST_DECLARE(0x8005b678, save_image_check, (save_image image) -> u32);  // 1 good
GUEST_DECLARE(0x8005b6dc, save_record_check, () -> u32);  // 1 good
GUEST_DECLARE(0x8005cdd0, save_file_name_build, (u32 out, s16 number) -> void);  // out: 17 bytes
GUEST_DECLARE(0x8005d868, text_to_double_byte, (u32 source, u32 out) -> void);  // source: 8-bit string
GUEST_DECLARE(0x8005d8e4, text_from_double_byte, (u32 source, u32 out, u32 upper) -> void);  // source: two-byte string; upper non-zero: upper-case
// Applying a loaded record around the level load (start mode 1).
GUEST_DECLARE(0x800597e8, save_data_load_records, () -> void);
GUEST_DECLARE(0x800598b4, save_data_apply, () -> void);
GUEST_DECLARE(0x80059988, save_data_finish, () -> void);
GUEST_DECLARE(0x8005ad8c, save_image_buffer_alloc, () -> void);

GUEST_GP_GLOBAL(save_record, current_save, 25232, 0x800f5ea0);
GUEST_GP_GLOBAL(u32, save_title_id, 680, 0x800efeb8);       // 0: the saved level's name
GUEST_GP_GLOBAL(u32, level_prompt_active, 684, 0x800efebc);  // 1 while the level start prompt runs
GUEST_GP_GLOBAL(u16, menu_port, 2528, 0x800f05f0);           // the chosen card slot

// Data of the executable.
GUEST_GLOBAL_ARRAY(s16, save_title_texts, 0x800d0acc, 32);   // text id by save_title_id
constexpr u32 save_title_format = 0x800be0f8;
constexpr u32 save_icon_palette = 0x800c7e44, save_icon_picture = 0x800c7e70;
constexpr u32 save_name_prefix = 0x800be104;  // 12 characters and the ending zero
constexpr u32 save_number_formats[4] = {0x800efec8, 0x800efed0, 0x800efed8, 0x800efedc};

namespace save_limits {
constexpr u32 title_characters = 35;  // the composed title's work buffer holds 40 bytes
constexpr u32 name_source_bytes = 64;
constexpr u32 level_count = 32;        // entries of level_table
constexpr u32 no_weapon = 6;           // the highest weapon number: none
}
