// Level 6c's script head: the gift of item 209 (every time; it has no
// once-per-game byte), two event scripts (the switch watch, which never ends
// once it mirrors object 11, and the zone 108 toggle), and the scripted
// entrances of two characters, actor tasks that hand the character over to
// the image's general character task when they end.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"

GUEST_OVERLAY_DECLARE(tovak6c, 0x1f4, level6c_gift_item_209, () -> void);
GUEST_OVERLAY_DECLARE(tovak6c, 0x21c, level6c_script_switch_watch, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak6c, 0x3f8, level6c_script_zone_toggle, (level_event_slot slot) -> void);
// Actor tasks; `argument` goes on to the character task.
GUEST_OVERLAY_DECLARE(tovak6c, 0x474, level6c_character_entrance_long, (u32 argument) -> void);
GUEST_OVERLAY_DECLARE(tovak6c, 0xa44, level6c_character_entrance_short, (u32 argument) -> void);

#define QEL_TOVAK6C_LEVEL_ROWS                                                                                  \
    level6c_gift_item_209::offset, level6c_script_switch_watch::offset, level6c_script_zone_toggle::offset,    \
        level6c_character_entrance_long::offset, level6c_character_entrance_short::offset

namespace tovak6c_data {
constexpr u32 switch_record = 0xec24;  // the script record object 11 is mirrored into
}  // namespace tovak6c_data
static_assert(image_fits<u32>(tovak6c_image, tovak6c_data::switch_record));
