// The path vehicle: a model driven by messages (runs forward or backward for
// a number of frames, timed shakes, a path to a point), with camera shake,
// rumble, the level's script record switched at each start and end, a carried
// second object, bone 3 turned with the body, and idle and engine sounds.
// Four images carry it; right after it they link the set-up of the point
// model (a mesh with two interaction points, three in tovak4c).
#pragma once
#include "game/overlays/image_layout.h"
#include "game/overlays/track_ride/path_vehicle_block.h"
#include "game/overlays/track_ride/point_model_block.h"
#include "game/records/entity_record.h"
#include "game/records/object_event.h"

namespace path_vehicle {
// Distances of the routines from the set-up routine.
constexpr u32 update_at = 0x140, release_at = 0x820, message_at = 0x88c, event_at = 0x9ac;
constexpr s32 pitch_low = 5888, pitch_high = 7936, pitch_fall = 32, pitch_rise_step = 3;
constexpr s32 volume_full = 127, volume_stop = 6;
constexpr s32 driven_state = 8;  // drive_state_query's answer while the engine pulls
constexpr u32 sound_shake = 238, sound_engine = 239, sound_idle = 240;
constexpr u32 rumble_effect = 21;
constexpr s32 shake_amplitude = 16;
constexpr u32 archive_entry = 437;
constexpr u32 turned_bone = 3, bone_driven = 0x40;
constexpr u32 track_leg = 0x400;
}  // namespace path_vehicle

struct path_vehicle_layout {
    image_ref image;
    u32 setup;  // the first routine; the others follow at path_vehicle::*_at
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

// The point model: its set-up, its mesh asset, its descriptor table (one word a point) and point count.
struct point_model_layout {
    image_ref image;
    u32 setup, asset, descriptors, points;
};

constexpr bool point_model_layout_fits(const point_model_layout& l) {
    return l.setup % 4 == 0 && l.setup < l.image.size && image_fits<u32>(l.image, l.asset) &&
           image_fits<u32>(l.image, l.descriptors, l.points) && l.points <= point_model_block::max_points;
}

// image, path vehicle set-up, point model set-up, point model asset, descriptor table.
#define QEL_PATH_VEHICLE_IMAGES(X)                 \
    X(tovak3c, 0x95a4, 0xa038, 0x17710, 0x17740)   \
    X(tovak3d, 0xaf40, 0xb9d4, 0x1a87c, 0x1a8ac)   \
    X(tovak3f, 0x79f8, 0x848c, 0xf0a4, 0xf0d4)     \
    X(tovak3g, 0x8c80, 0x9714, 0xeaf4, 0xeb24)

#define QEL_PATH_VEHICLE_DECLARE(ov, first, point_setup, asset, table)                                        \
    inline constexpr path_vehicle_layout path_vehicle_in_##ov{ov##_image, first};                              \
    static_assert(first + path_vehicle::event_at < ov##_image.size);                                           \
    inline constexpr point_model_layout point_model_in_##ov{ov##_image, point_setup, asset, table, 2};         \
    static_assert(point_model_layout_fits(point_model_in_##ov));                                               \
    GUEST_OVERLAY_DECLARE(ov, first, path_vehicle_setup_##ov, () -> void);                                     \
    GUEST_OVERLAY_DECLARE(ov, first + path_vehicle::update_at, path_vehicle_update_##ov, () -> void);          \
    GUEST_OVERLAY_DECLARE(ov, first + path_vehicle::release_at, path_vehicle_release_##ov, () -> void);        \
    GUEST_OVERLAY_DECLARE(ov, first + path_vehicle::message_at, path_vehicle_message_##ov,                     \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);               \
    GUEST_OVERLAY_DECLARE(ov, first + path_vehicle::event_at, path_vehicle_event_##ov, (object_event e) -> void); \
    GUEST_OVERLAY_DECLARE(ov, point_setup, point_model_setup_##ov, () -> void);
QEL_PATH_VEHICLE_IMAGES(QEL_PATH_VEHICLE_DECLARE)
#undef QEL_PATH_VEHICLE_DECLARE

// tovak4c carries the point model alone, with three points.
inline constexpr point_model_layout point_model_in_tovak4c{tovak4c_image, 0xf08c, 0x21284, 0x212b4, 3};
static_assert(point_model_layout_fits(point_model_in_tovak4c));
GUEST_OVERLAY_DECLARE(tovak4c, 0xf08c, point_model_setup_tovak4c, () -> void);

// An image's rows, ascending.
#define QEL_PATH_VEHICLE_ROWS(ov)                                                                          \
    path_vehicle_setup_##ov::offset, path_vehicle_update_##ov::offset, path_vehicle_release_##ov::offset,  \
        path_vehicle_message_##ov::offset, path_vehicle_event_##ov::offset, point_model_setup_##ov::offset

// The one body of each routine, over an image's layout.
void path_vehicle_setup(guest_context& ctx, const path_vehicle_layout& l);
void path_vehicle_update(guest_context& ctx, const path_vehicle_layout& l);
void path_vehicle_release(guest_context& ctx, const path_vehicle_layout& l);
u32 path_vehicle_message(guest_context& ctx, const path_vehicle_layout& l, const entity_record& entity, u32 object,
                         s32 message, u32 argument);
void path_vehicle_event(guest_context& ctx, const path_vehicle_layout& l, const object_event& e);
void point_model_setup(guest_context& ctx, const point_model_layout& l);
