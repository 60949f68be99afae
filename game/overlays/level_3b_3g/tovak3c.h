// Level 3c (`tovak3c`): the four short level routines at the start of its
// code and the per-frame update of the two-button control, whose one body
// levels 3d, 3f and 3g link too (each with its own 16-byte block of the two
// destinations). Nothing in the images calls them by name.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"

GUEST_OVERLAY_DECLARE(tovak3c, 0x7e0, tovak3c_pickup_notify, () -> void);
GUEST_OVERLAY_DECLARE(tovak3c, 0x810, tovak3c_level_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak3c, 0x920, tovak3c_flag_scene, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak3c, 0x988, tovak3c_switch_pair_watch, (level_event_slot slot) -> void);

namespace tovak3c_data {
constexpr u32 opening_scene = 0x11a74, flag_scene = 0x11cbc;
}
static_assert(image_fits<u32>(tovak3c_image, tovak3c_data::flag_scene));

// The two-button control's update in each image, and its block of the two
// 8-byte destinations handed to the driven object (button A's first).
struct two_button_layout {
    image_ref image;
    u32 update;
    u32 destinations;
};
template <const two_button_layout& L>
constexpr bool two_button_layout_fits() {
    return L.update < L.image.size && image_fits<u32>(L.image, L.destinations, 4);
}
#define QEL_TWO_BUTTON_IMAGES(X) \
    X(tovak3c, 0xa12c, 0x578)    \
    X(tovak3d, 0xbac8, 0x4e0)    \
    X(tovak3f, 0x8580, 0x47c)    \
    X(tovak3g, 0x9808, 0x308)
#define QEL_TWO_BUTTON_LAYOUT(ov, update, block)                                    \
    inline constexpr two_button_layout two_button_in_##ov{ov##_image, update, block}; \
    static_assert(two_button_layout_fits<two_button_in_##ov>());                    \
    GUEST_OVERLAY_DECLARE(ov, update, ov##_two_button_update, () -> void);
QEL_TWO_BUTTON_IMAGES(QEL_TWO_BUTTON_LAYOUT)
#undef QEL_TWO_BUTTON_LAYOUT
#define QEL_TWO_BUTTON_ROW(ov) ov##_two_button_update::offset

#define QEL_TOVAK3C_LEVEL_ROWS                                                                 \
    tovak3c_pickup_notify::offset, tovak3c_level_start::offset, tovak3c_flag_scene::offset,    \
        tovak3c_switch_pair_watch::offset, QEL_TWO_BUTTON_ROW(tovak3c)

// Level 3c's ids, and the two-button control's.
namespace tovak3c_ids {
constexpr u32 notify_pickup = 30;
constexpr s32 notified = 1738;
constexpr u32 prepared_item = 169, first_visit_item = 170;
constexpr u32 opening_shown = 127, refused = 2;  // level_state_table bytes
constexpr s16 level_music = 21;
constexpr s32 switch_a = 1740, switch_b = 1743;
constexpr s32 driven = 1625;
constexpr u32 button_sound = 237;
constexpr u32 go_message = 3, refuse_message = 1, refuse_argument = 30;
}  // namespace tovak3c_ids

// The one body of the two-button update, over an image's layout.
void two_button_update(guest_context& ctx, const two_button_layout& l);
