// Level 4e's small routines beside the gun machine: two hazard animation
// routines of mesh instances (one hits the player inside the instance's
// current scale, one kills marked objects there), a mesh asset's conversion
// routine (also in tovak6a), the test and toggle of one bit of the current
// object's private flag word, and the machine part follower: the objects
// with ids 20 to 31 that ride on a vertex of object 21's model and publish a
// point of their own into a keyframe track, with the small message handler
// that four more images carry.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/object_event.h"

namespace level4e_hazards {
constexpr u16 spared_type = 67;                 // never killed by the hazard
constexpr u32 killable = 0x8;                   // class flags (+54)
constexpr u32 touch_kind = 11;                  // knock-back fields present
constexpr u16 touch_damage = 0x1003, touch_info = 1, touch_push = 0x200;
constexpr u8 touch_knock_back = 1;
constexpr u32 list_limit = 4096;                // a live-object walk longer than this is broken
}  // namespace level4e_hazards

namespace part_follower {
constexpr s32 first_id = 20, followed = 21;
constexpr u32 case_count = 12;
constexpr u32 track_owner = 32, track_message = 1;
constexpr u32 own_vertex = 64, own_bone = 0, followed_bone = 1;
constexpr s32 turn = -1028;
constexpr u16 mark_flag = 0x400;
constexpr u32 ignored_class = 3;
constexpr u32 message_flag_e = 0x4000000;       // set by message 0
// Case entries of the set-up table (message arguments 5 to 10, then none)
// and of the update table (the followed vertex's byte offset, then none).
constexpr u32 setup_cases[6] = {0x855c, 0x856c, 0x857c, 0x858c, 0x859c, 0x85ac};
constexpr u32 setup_none = 0x85c4;
constexpr u32 update_cases[6] = {0x86e4, 0x8788, 0x882c, 0x88d0, 0x8974, 0x8a18};
constexpr u32 update_vertex_offsets[6] = {0x1d90, 0x1d88, 0x1d98, 0x1da0, 0x1d80, 0x1d78};
constexpr u32 update_none = 0x8b90;
}  // namespace part_follower

// An image's copy of the asset conversion: its template primitives.
struct asset_convert_layout {
    image_ref image;
    u32 template_primitives;
};
inline constexpr asset_convert_layout asset_convert_in_tovak4e{tovak4e_image, 0x15078};
inline constexpr asset_convert_layout asset_convert_in_tovak6a{tovak6a_image, 0x1bfa8};
static_assert(image_fits<u32>(tovak4e_image, 0x15078, 8) && image_fits<u32>(tovak6a_image, 0x1bfa8, 8));

// The follower's two tables of 12 case words.
struct part_follower_layout {
    image_ref image;
    u32 setup_table, update_table;
};
inline constexpr part_follower_layout part_follower_in_tovak4e{tovak4e_image, 0x198, 0x1c8};
static_assert(image_fits<u32>(tovak4e_image, 0x198, part_follower::case_count) &&
              image_fits<u32>(tovak4e_image, 0x1c8, part_follower::case_count));

GUEST_OVERLAY_DECLARE(tovak4e, 0x7950, hazard_touch_player_tovak4e, (mesh_instance instance) -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x7dac, hazard_kill_nearby_tovak4e, (mesh_instance instance) -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x7fe8, asset_primitives_convert_tovak4e, (u32 asset) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xe688, asset_primitives_convert_tovak6a, (u32 asset) -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x8498, private_flag_test_tovak4e, (u32 bit) -> u32);    // 1 set
GUEST_OVERLAY_DECLARE(tovak4e, 0x84c0, private_flag_toggle_tovak4e, (u32 bit) -> u32);  // 1 now set
GUEST_OVERLAY_DECLARE(tovak4e, 0x850c, part_follower_setup_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x85d4, part_follower_update_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x8bb8, part_follower_track_mark_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x8bf8, part_follower_event_tovak4e, (object_event event) -> void);

// image, offset of the small message handler (1 for message 0).
#define QEL_AREA4_SMALL_HANDLER_IMAGES(X) \
    X(tovak4e, 0x8c64)                    \
    X(tovak5a, 0x9000)                    \
    X(tovak6b, 0xbc44)                    \
    X(tovak6c, 0x99b0)                    \
    X(ti, 0x9f6c)
#define QEL_AREA4_SMALL_HANDLER_DECLARE(ov, at)        \
    GUEST_OVERLAY_DECLARE(ov, at, area4_small_handler_##ov, \
                          (entity_record entity, u32 object, u32 message) -> u32);
QEL_AREA4_SMALL_HANDLER_IMAGES(QEL_AREA4_SMALL_HANDLER_DECLARE)
#undef QEL_AREA4_SMALL_HANDLER_DECLARE

#define QEL_AREA4_SMALL_HANDLER_ROW(ov) area4_small_handler_##ov::offset
#define QEL_LEVEL4E_OBJECT_ROWS                                                                          \
    hazard_touch_player_tovak4e::offset, hazard_kill_nearby_tovak4e::offset,                             \
        asset_primitives_convert_tovak4e::offset, private_flag_test_tovak4e::offset,                     \
        private_flag_toggle_tovak4e::offset, part_follower_setup_tovak4e::offset,                        \
        part_follower_update_tovak4e::offset, part_follower_track_mark_tovak4e::offset,                  \
        part_follower_event_tovak4e::offset, QEL_AREA4_SMALL_HANDLER_ROW(tovak4e)

// The one body of each routine; all but the handlers work on current_object.
void hazard_touch_player(guest_context& ctx, const mesh_instance& instance);
void hazard_kill_nearby(guest_context& ctx, const mesh_instance& instance);
void asset_primitives_convert(guest_context& ctx, const asset_convert_layout& l, u32 asset);
u32 private_flag_test(guest_context& ctx, u32 bit);
u32 private_flag_toggle(guest_context& ctx, u32 bit);
void part_follower_setup(guest_context& ctx, const part_follower_layout& l);
void part_follower_update(guest_context& ctx, const part_follower_layout& l);
void part_follower_track_mark(guest_context& ctx);
void part_follower_event(guest_context& ctx, const object_event& event);
u32 area4_small_handler(guest_context& ctx, u32 object, u32 message);
