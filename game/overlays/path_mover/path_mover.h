// The Bezier path mover and its group controller (tovak4c). A mover finds
// its path (a type-2 item) through its level links, starts at the node
// nearest to it and runs the path's cubic segments for ever at its speed,
// facing along the curve with a travel sound; messages halt, release and
// reverse it and a contact event halts it for a frame. The controller
// gathers up to sixteen zones and sixteen movers, splits the movers into
// groups of consecutive movers on one path and halts or releases each group
// at its zones: timed stops (mode 1), sections one group holds at a time
// (mode 0) and message zones (mode 2).
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/bezier_mover_block.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/mover_controller_record.h"
#include "game/records/object_event.h"

namespace bezier_mover {
constexpr u32 message_count = 5;
constexpr u32 halt_a = 0x10, halt_b = 0x20;  // flags A, or the entity's flags
constexpr u16 contact_event = 5;
constexpr u32 path_mask = 4;  // level_ref_find: type-2 items
constexpr s32 no_filter = -1;
constexpr s32 speed_divisor = 30, default_speed = 16;
constexpr u32 travel_sound = 266;
constexpr u16 no_node = 0xffff;
constexpr s32 low_height = -1500, variant_radius = 600;
constexpr s32 variant_lift[2] = {20, 100};
constexpr u16 body_flag = 0x8000, prim_set = 0x100, prim_clear = 0x8;
constexpr u32 prim_surface = 0x8000000;
constexpr u32 turned = 0x4;  // motion commands
}  // namespace bezier_mover

namespace mover_controller {
constexpr u32 zone_mask = 16, mover_mask = 2, path_mask = 4;  // level_ref_find: types 4, 1, 2
constexpr s32 zone_filter = 0x4000, mover_type = 136;
constexpr u32 lookup_create = 8;
constexpr u32 managed = 0x2;  // flags B and the entity's +44
constexpr u32 halts = 0x30, halt_on_release = 0x10;
constexpr u32 halt_message = 2, release_message = 3, trigger_message = 4;
constexpr u16 section = 0, stop = 1, trigger = 2;
}  // namespace mover_controller

struct path_mover_layout {
    image_ref image;
    u32 create, release, update, message, nearest, event;
    u32 message_table, cases[bezier_mover::message_count];  // the cases lie inside the message handler
    u32 height;                                             // s16 the create sets from the variant
    u32 controller_create, controller_release, controller_update, group_update, group_in_zone, group_take_events,
        group_send;
};

constexpr bool path_mover_layout_fits(const path_mover_layout& l) {
    const u32 rows[] = {l.create,           l.release,           l.update,        l.message,
                        l.nearest,          l.event,             l.controller_create, l.controller_release,
                        l.controller_update, l.group_update,     l.group_in_zone, l.group_take_events,
                        l.group_send};
    return image_rows_ordered(l.image, rows) && l.message < l.cases[0] && l.cases[4] < l.nearest &&
           image_fits<u32>(l.image, l.message_table, bezier_mover::message_count) && image_fits<s16>(l.image, l.height);
}

inline constexpr path_mover_layout path_mover_in_tovak4c{
    tovak4c_image, 0xbaa8, 0xbc68, 0xbcb8, 0xc128, 0xc1cc, 0xc2e8,
    0x544, {0xc164, 0xc178, 0xc184, 0xc198, 0xc1ac}, 0x20908,
    0xc33c, 0xc4f0, 0xc600, 0xc724, 0xc9b0, 0xca40, 0xcab0};
static_assert(path_mover_layout_fits(path_mover_in_tovak4c));

// The release row is the image's own (tovak4c.h).
#define QEL_PATH_MOVER_DECLARE(ov)                                                                             \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.create, bezier_mover_create_##ov, () -> void);               \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.update, bezier_mover_update_##ov, () -> void);               \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.message, bezier_mover_message_##ov,                         \
                          (entity_record entity, u32 object, u32 message) -> u32);                            \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.nearest, bezier_path_nearest_node_##ov,                     \
                          (long_vector point, u32 path) -> u32);                                              \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.event, bezier_mover_event_##ov, (object_event event) -> void); \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.controller_create, mover_controller_create_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.controller_release, mover_controller_release_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.controller_update, mover_controller_update_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.group_update, mover_group_update_##ov,                      \
                          (u32 claims, mover_controller_record p, mover_group group) -> u32);                \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.group_in_zone, mover_group_in_zone_##ov,                    \
                          (mover_controller_record p, mover_group group, u32 zone) -> u32);                  \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.group_take_events, mover_group_take_events_##ov,            \
                          (mover_controller_record p, mover_group group) -> u32);                            \
    GUEST_OVERLAY_DECLARE(ov, path_mover_in_##ov.group_send, mover_group_send_##ov,                          \
                          (mover_controller_record p, mover_group group, u32 message) -> void);
QEL_PATH_MOVER_DECLARE(tovak4c)
#undef QEL_PATH_MOVER_DECLARE

#define QEL_BEZIER_MOVER_ROWS(ov)                                                                             \
    bezier_mover_create_##ov::offset, bezier_mover_update_##ov::offset, bezier_mover_message_##ov::offset,    \
        bezier_path_nearest_node_##ov::offset, bezier_mover_event_##ov::offset
#define QEL_MOVER_CONTROLLER_ROWS(ov)                                                                         \
    mover_controller_create_##ov::offset, mover_controller_release_##ov::offset,                              \
        mover_controller_update_##ov::offset, mover_group_update_##ov::offset, mover_group_in_zone_##ov::offset, \
        mover_group_take_events_##ov::offset, mover_group_send_##ov::offset

// The one body of each routine over an image's layout.
void bezier_mover_create(guest_context& ctx, const path_mover_layout& l);
void bezier_mover_update(guest_context& ctx);
u32 bezier_mover_message(guest_context& ctx, const path_mover_layout& l, const entity_record& entity, u32 object,
                         u32 message);
u32 bezier_path_nearest_node(guest_context& ctx, const long_vector& point, u32 path);
void bezier_mover_event(guest_context& ctx, const object_event& event);
void mover_controller_create(guest_context& ctx);
void mover_controller_release(guest_context& ctx);
void mover_controller_update(guest_context& ctx, const path_mover_layout& l);
u32 mover_group_update(guest_context& ctx, const path_mover_layout& l, u32 claims, const mover_controller_record& p,
                       const mover_group& g);
u32 mover_group_in_zone(guest_context& ctx, const mover_controller_record& p, const mover_group& g, u32 zone);
u32 mover_group_take_events(guest_context& ctx, const mover_controller_record& p, const mover_group& g);
void mover_group_send(guest_context& ctx, const mover_controller_record& p, const mover_group& g, u32 message);
