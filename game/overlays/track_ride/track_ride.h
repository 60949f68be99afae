// The track ride: a flying attacker of two meshes (a body and a cone-shaped
// flash shown during 30-frame bursts) that lays short tracks for itself and
// rides them, around a home point or near its target, and crashes along a
// four-point track when killed. Nine images carry it; each routine is one body
// over an image's layout record, with a thin row per image.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/overlays/track_ride/track_ride_block.h"
#include "game/records/entity_record.h"

namespace track_ride {
// Distances of the routines from the set-up routine.
constexpr u32 release_at = 0x260, update_at = 0x2f0, message_at = 0x1144, tables_at = 0x11bc;
// Data at distances from the body mesh asset (A).
constexpr u32 cone_asset_at = 0x3c, item_descriptor_at = 0x88, crash_explosion_at = 0xa0, final_explosion_at = 0xb0;
// Data at distances from the crash point list (P).
constexpr u32 ease_at = 0x28, ramp_at = 0x64, cos_at = 0x1a0, sin_at = 0x1dc, fan_at = 0x218;
constexpr u32 fan_primitives_at = fan_at + 64;
constexpr u32 crash_points = 5, crash_track_points = 4, table_entries = 30;
constexpr u32 fan_ring_points = 7, fan_primitive_size = 32;
constexpr u16 fan_apex_mark = 11;
constexpr s16 fan_radius = 600, fan_centre_z = 200;
constexpr s16 burst_frames = 30, cooldown_frames = 40;
constexpr s32 mesh_height = 85;  // the meshes' local z, and the crash's clearance above the floor
constexpr s16 mesh_depth_bias = -5;
constexpr u32 player_ref = 0x7fffffff;
constexpr u32 message_pause = 200, message_pause_value = 201;
// Sounds.
constexpr u32 sound_loop = 92, sound_leg = 93, sound_blast = 94, sound_killed = 95, sound_burst_end = 96;
constexpr s32 engaged_leg_fifth = 7424;
}  // namespace track_ride

// One image's copy: the set-up routine and the two data anchors.
struct track_ride_layout {
    image_ref image;
    u32 setup;   // the first routine; the others follow at track_ride::*_at
    u32 asset;   // A: the body mesh asset
    u32 points;  // P: the crash point list
    constexpr u32 at(u32 distance) const { return setup + distance; }
    u32 asset_address(u32 distance = 0) const { return image.address(asset + distance); }
    u32 points_address(u32 distance = 0) const { return image.address(points + distance); }
};

constexpr bool track_ride_layout_fits(const track_ride_layout& l) {
    using namespace track_ride;
    return l.setup % 4 == 0 && l.setup + tables_at < l.image.size &&
           image_fits<u32>(l.image, l.asset, final_explosion_at / 4 + 1) &&
           image_fits<u32>(l.image, l.points + fan_primitives_at, fan_ring_points * fan_primitive_size / 4) &&
           image_fits<s16>(l.image, l.points + sin_at, table_entries);
}

// image, set-up, A, P.
#define QEL_TRACK_RIDE_IMAGES(X)                   \
    X(tovak3c, 0xe75c, 0x17a6c, 0x193b8)           \
    X(tovak3d, 0x11528, 0x1afa8, 0x1cce0)          \
    X(tovak3e, 0xde6c, 0x17950, 0x19e04)           \
    X(tovak3f, 0x877c, 0xf378, 0x10de4)            \
    X(tovak4b, 0xe584, 0x18e6c, 0x19e70)           \
    X(tovak4c, 0x150d0, 0x22724, 0x25c6c)          \
    X(tovak4e, 0xe82c, 0x16258, 0x17958)           \
    X(tovak6a, 0x10b68, 0x1cad8, 0x1f8cc)          \
    X(ti, 0x268dc, 0x3c860, 0x41c40)

#define QEL_TRACK_RIDE_DECLARE(ov, first, a, p)                                                                 \
    inline constexpr track_ride_layout track_ride_in_##ov{ov##_image, first, a, p};                           \
    static_assert(track_ride_layout_fits(track_ride_in_##ov));                                                \
    GUEST_OVERLAY_DECLARE(ov, first, track_ride_setup_##ov, () -> void);                                      \
    GUEST_OVERLAY_DECLARE(ov, first + track_ride::release_at, track_ride_release_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, first + track_ride::update_at, track_ride_update_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, first + track_ride::message_at, track_ride_message_##ov,                        \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);              \
    GUEST_OVERLAY_DECLARE(ov, first + track_ride::tables_at, track_ride_tables_init_##ov, () -> void);
QEL_TRACK_RIDE_IMAGES(QEL_TRACK_RIDE_DECLARE)
#undef QEL_TRACK_RIDE_DECLARE

// An image's rows, ascending.
#define QEL_TRACK_RIDE_ROWS(ov)                                                                           \
    track_ride_setup_##ov::offset, track_ride_release_##ov::offset, track_ride_update_##ov::offset,       \
        track_ride_message_##ov::offset, track_ride_tables_init_##ov::offset

// The one body of each routine, over an image's layout.
void track_ride_setup(guest_context& ctx, const track_ride_layout& l);
void track_ride_release(guest_context& ctx, const track_ride_layout& l);
void track_ride_update(guest_context& ctx, const track_ride_layout& l);
u32 track_ride_message(guest_context& ctx, const track_ride_layout& l, const entity_record& entity, u32 object,
                       s32 message, u32 argument);
void track_ride_tables_init(guest_context& ctx, const track_ride_layout& l);
