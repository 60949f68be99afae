// The path vehicle: a model run forward or backward by messages, shaking the
// screen, rumbling and switching the level's script record at the start and
// end of each run; it carries a second object along, turns bone 3 of its
// model and plays an idle hum and an engine sound. Linked into four area-3
// images, with the point model (a model with interaction points) right after
// it; tovak4c carries the point model alone, with a third point. One body per
// routine over an image's layout record, thin rows per image.
#pragma once
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/world/drive_state.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/object_event.h"
#include "game/records/interact_point.h"
#include "game/records/skeleton_record.h"

namespace path_vehicle {
// Distances of the routines from the set-up.
constexpr u32 update_at = 0x140, release_at = 0x820, message_at = 0x88c, event_at = 0x9ac;

// Main-executable code without a native body (run in the interpreter).
// Switches the level's script record: switch 0, 1 or 2 to value 0 or 1.
GUEST_IMPORT(0x800910a4, script_record_switch, (u32 record, u32 number, u32 value) -> void, disc_code);

constexpr s32 run_per_unit = 16;  // message 0's argument per frame of run
constexpr u32 shake_sound = 238, engine_sound = 239, idle_sound = 240;
constexpr u32 rumble_number = 21;
constexpr u32 shake_on = 1;
constexpr s32 shake_amplitude = 16;
constexpr u32 forward_event = 0x8, backward_event = 0x10;  // motion record word +0
constexpr u32 driving = 8;  // the drive state that keeps the engine climbing
constexpr s32 pitch_low = 5888, pitch_high = 7936, pitch_fall = 32, rise_step = 3;
constexpr s32 volume_full = 127, volume_cut = 6;
constexpr u32 turned_bone = 3;
constexpr u32 bone_posed = 0x40;      // the class sets the bone's matrix
constexpr u32 skeleton_bound = 0x4;   // skeleton flags once the data block is bound
constexpr u32 skeleton_data_entry = 437;
constexpr u32 prim_kind_a = 0, prim_kind_b = 3;  // collision part kinds the set-up marks
constexpr u16 body_marked = 0x8000, prim_marked = 0x100;
constexpr u32 prim_surface = 0x4000c000;
constexpr u32 follow_mode = 0x400;
constexpr u32 actor_follows = 0x8000;  // actor record word +36
constexpr u16 ahead_event = 5;
constexpr u32 track_ahead = 0x100;     // track flags: the point is ahead along the event's direction
constexpr u32 angle_byte_shift = 4;    // entity angle bytes to 12-bit angles
// Scratchpad records of the carry (not-live objects).
constexpr u32 carry_angles = 0x1f800054, carry_rotation = 0x1f800034;
}  // namespace path_vehicle

// One image's copy of the vehicle.
struct path_vehicle_layout {
    image_ref image;
    u32 setup;  // the other routines follow at path_vehicle::*_at
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

// One image's copy of the point model's set-up.
struct point_model_layout {
    image_ref image;
    u32 setup;
    u32 asset;        // the model's mesh asset
    u32 descriptors;  // one word per point
    u32 points;       // 2, or 3 in tovak4c
};

template <const path_vehicle_layout& L>
constexpr bool path_vehicle_layout_fits() {
    return L.setup % 4 == 0 && L.at(path_vehicle::event_at) < L.image.size;
}
template <const point_model_layout& L>
constexpr bool point_model_layout_fits() {
    return L.setup % 4 == 0 && L.setup < L.image.size && L.points >= 1 && L.points <= 3 &&
           image_fits<u32>(L.image, L.asset) && image_fits<u32>(L.image, L.descriptors, L.points);
}

// image, set-up
#define QEL_PATH_VEHICLE_IMAGES(X) X(tovak3c, 0x95a4) X(tovak3d, 0xaf40) X(tovak3f, 0x79f8) X(tovak3g, 0x8c80)
// The point model's copy in tovak3c: the base row the other images' rows
// derive from.
inline constexpr point_model_layout point_model_base{
    .image = tovak3c_image, .setup = 0xa038, .asset = 0x17710, .descriptors = 0x17740, .points = 2};

// An image's row: the base row moved, with the image's count of points.
constexpr point_model_layout point_model_moved(const image_ref& image, u32 points, const image_shift& s) {
    const point_model_layout& b = point_model_base;
    return {.image = image,
            .setup = s.code_at(b.setup),
            .asset = s.data_at(b.asset),
            .descriptors = s.data_at(b.descriptors),
            .points = points};
}

// Per image: its count of points and its shifts from tovak3c.
#define QEL_POINT_MODEL_IMAGES(X)                   \
    X(tovak3c, 2)                                   \
    X(tovak3d, 2, .code = 0x199c, .data = 0x316c)   \
    X(tovak3f, 2, .code = -0x1bac, .data = -0x866c) \
    X(tovak3g, 2, .code = -0x924, .data = -0x8c1c)  \
    X(tovak4c, 3, .code = 0x5054, .data = 0x9b74)

#define QEL_PATH_VEHICLE_LAYOUT(ov, first)                                      \
    inline constexpr path_vehicle_layout path_vehicle_in_##ov{ov##_image, first}; \
    static_assert(path_vehicle_layout_fits<path_vehicle_in_##ov>());
QEL_PATH_VEHICLE_IMAGES(QEL_PATH_VEHICLE_LAYOUT)
#undef QEL_PATH_VEHICLE_LAYOUT
#define QEL_POINT_MODEL_LAYOUT(ov, points, ...)                                                                     \
    inline constexpr point_model_layout point_model_in_##ov = point_model_moved(ov##_image, points, {__VA_ARGS__}); \
    static_assert(point_model_layout_fits<point_model_in_##ov>());
QEL_POINT_MODEL_IMAGES(QEL_POINT_MODEL_LAYOUT)
#undef QEL_POINT_MODEL_LAYOUT

#define QEL_PATH_VEHICLE_DECLARE(ov, first)                                                                   \
    GUEST_OVERLAY_DECLARE(ov, first, path_vehicle_setup_##ov, () -> void);                                    \
    GUEST_OVERLAY_DECLARE(ov, first + path_vehicle::update_at, path_vehicle_update_##ov, () -> void);         \
    GUEST_OVERLAY_DECLARE(ov, first + path_vehicle::release_at, path_vehicle_release_##ov, () -> void);       \
    GUEST_OVERLAY_DECLARE(ov, first + path_vehicle::message_at, path_vehicle_message_##ov,                    \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);              \
    GUEST_OVERLAY_DECLARE(ov, first + path_vehicle::event_at, path_vehicle_event_##ov, (object_event e) -> void);
QEL_PATH_VEHICLE_IMAGES(QEL_PATH_VEHICLE_DECLARE)
#undef QEL_PATH_VEHICLE_DECLARE
#define QEL_POINT_MODEL_DECLARE(ov, ...) \
    GUEST_OVERLAY_DECLARE(ov, point_model_in_##ov.setup, point_model_setup_##ov, () -> void);
QEL_POINT_MODEL_IMAGES(QEL_POINT_MODEL_DECLARE)
#undef QEL_POINT_MODEL_DECLARE

// An image's rows of the vehicle and its point model, ascending.
#define QEL_PATH_VEHICLE_ROWS(ov)                                                                            \
    path_vehicle_setup_##ov::offset, path_vehicle_update_##ov::offset, path_vehicle_release_##ov::offset,    \
        path_vehicle_message_##ov::offset, path_vehicle_event_##ov::offset, point_model_setup_##ov::offset

// The one body of each routine.
void path_vehicle_setup(guest_context& ctx);
void path_vehicle_update(guest_context& ctx);
void path_vehicle_release(guest_context& ctx);
u32 path_vehicle_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message, u32 argument);
void path_vehicle_event(guest_context& ctx, const object_event& e);
void point_model_setup(guest_context& ctx, const point_model_layout& l);
