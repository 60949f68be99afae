// Level 6d's small classes: the attached part, a hittable sphere that rides
// at a point of a matrix its parent moves and passes its hits on to the
// parent, and the closing text roll, which scrolls its lines up the screen.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/object_event.h"

GUEST_OVERLAY_DECLARE(tovak6d, 0xab70, text_roll_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0xab90, text_roll_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0xcb68, attached_part_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0xcb98, attached_part_follow, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0xcc28, attached_part_event, (object_event e) -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0xcd38, attached_part_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak6d, 0xcdc4, attached_part_collision_init, (game_object object) -> void);

#define QEL_TOVAK6D_PARTS_ROWS                                                                                  \
    text_roll_create::offset, text_roll_update::offset, attached_part_create::offset,                          \
        attached_part_follow::offset, attached_part_event::offset, attached_part_message::offset,              \
        attached_part_collision_init::offset

namespace tovak6d_data {
constexpr u32 roll_lines = 0x12748, roll_line_count = 214;  // u16: 0 empty, else text id | 0x8000 heading
constexpr u32 roll_styles[2] = {0x128f4, 0x12914};          // font_descriptor, drawn in turn
}  // namespace tovak6d_data
static_assert(image_fits<u16>(tovak6d_image, tovak6d_data::roll_lines, tovak6d_data::roll_line_count) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::roll_styles[1], 8));
