// The scope station: a level object the player uses once through its
// interaction point to look through the scope view anchored at a target
// object (a gun turret hands its aiming over this way), leaving it by input,
// by walking away or by dying. Seven level images carry it; tovak2b also has
// two set-up routines of other classes that follow the station's model set-up.
#pragma once
#include "game/overlays/gun_turret/gun_turret_records.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

namespace scope_station {
// Distances of the routines from the create handler.
constexpr u32 release_at = 0x44, update_at = 0x94, step_at = 0x25c, use_check_at = 0x2a0, model_setup_at = 0x41c,
              message_at = 0x488;
constexpr u16 target_type = 17;
constexpr u32 leave_binding = 11;   // the binding-table slot of the leave input
constexpr u16 leave_event = 0x1;
constexpr u32 leave_owner = 17;
constexpr s32 leave_distance_squared = 1601;  // more than 40 units
constexpr s32 cool_down_frames = 2;
constexpr u16 scope_anchored = 2;   // scope view mode anchored at an object
}  // namespace scope_station

// One image's copy.
struct scope_station_layout {
    image_ref image;
    u32 create;
    u32 model_asset;  // mesh_asset
    constexpr u32 at(u32 distance) const { return create + distance; }
};

template <const scope_station_layout& L>
constexpr bool scope_station_layout_fits() {
    return L.create % 4 == 0 && L.create + scope_station::message_at < L.image.size &&
           image_fits<u32>(L.image, L.model_asset, 10);
}

// image, create handler, model asset.
#define QEL_SCOPE_STATION_IMAGES(X) \
    X(tovak1, 0x1d618, 0x3002c)     \
    X(tovak2a, 0xe6a0, 0x1a8f8)     \
    X(tovak2b, 0xf618, 0x1e518)     \
    X(tovak2c, 0x11f38, 0x1ae40)    \
    X(tovak3a, 0xb640, 0x12018)     \
    X(tovak5a, 0x1c1b8, 0x2b3a0)    \
    X(ti, 0x2b424, 0x3e598)

#define QEL_SCOPE_STATION_LAYOUT(ov, first, asset)                                                    \
    inline constexpr scope_station_layout scope_station_in_##ov{ov##_image, first, asset};              \
    static_assert(scope_station_layout_fits<scope_station_in_##ov>());
QEL_SCOPE_STATION_IMAGES(QEL_SCOPE_STATION_LAYOUT)
#undef QEL_SCOPE_STATION_LAYOUT

#define QEL_SCOPE_STATION_DECLARE(ov, first, asset)                                                                 \
    GUEST_OVERLAY_DECLARE(ov, first, scope_station_create_##ov, () -> void);                                        \
    GUEST_OVERLAY_DECLARE(ov, first + scope_station::release_at, scope_station_release_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, first + scope_station::update_at, scope_station_update_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, first + scope_station::step_at, scope_station_step_##ov,                              \
                          (scope_station_block block) -> void);                                                     \
    GUEST_OVERLAY_DECLARE(ov, first + scope_station::use_check_at, scope_station_use_check_##ov, () -> void);       \
    GUEST_OVERLAY_DECLARE(ov, first + scope_station::model_setup_at, scope_station_model_setup_##ov, () -> void);   \
    GUEST_OVERLAY_DECLARE(ov, first + scope_station::message_at, scope_station_message_##ov,                        \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
QEL_SCOPE_STATION_IMAGES(QEL_SCOPE_STATION_DECLARE)
#undef QEL_SCOPE_STATION_DECLARE

// tovak2b's two set-ups over their own slots: the mesh at private +0 and, for
// the first, an interaction point at private +4.
inline constexpr u32 model_point_asset_2b = 0x1d604, model_asset_2b = 0x1e3c8;
static_assert(image_fits<u32>(tovak2b_image, model_point_asset_2b, 10) && image_fits<u32>(tovak2b_image, model_asset_2b, 10));
GUEST_OVERLAY_DECLARE(tovak2b, 0xe7cc, model_point_setup_2b, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xf578, model_setup_2b, () -> void);

// An image's rows.
#define QEL_SCOPE_STATION_ROWS(ov)                                                                            \
    scope_station_create_##ov::offset, scope_station_release_##ov::offset, scope_station_update_##ov::offset, \
        scope_station_step_##ov::offset, scope_station_use_check_##ov::offset,                                \
        scope_station_model_setup_##ov::offset, scope_station_message_##ov::offset

// The one body of each routine, over an image's layout.
void scope_station_create(guest_context& ctx, const scope_station_layout& l);
void scope_station_release(guest_context& ctx, const scope_station_layout& l);
void scope_station_update(guest_context& ctx, const scope_station_layout& l);
void scope_station_step(guest_context& ctx, const scope_station_layout& l, const scope_station_block& p);
void scope_station_use_check(guest_context& ctx, const scope_station_layout& l);
void scope_station_model_setup(guest_context& ctx, const scope_station_layout& l);
u32 scope_station_message(guest_context& ctx, const scope_station_layout& l, u32 object, s32 message);
