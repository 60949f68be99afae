// Level 6a's satellite guardian (class `satellite_guardian`): the four class
// handlers, the satellite set-up, item and show switches, the collision body,
// and the per-frame companions: the scope marker placement and its fade, the
// repulsion field with its push, and the signals to objects 8370 and 8372;
// the three attacks (tovak6a_guardian_attacks.cpp): the sweep along a curve
// path, the turning triangle and the throws at the player.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/guest_global.h"
#include "game/records/guardian_private.h"
#include "game/records/mesh_instance.h"

GUEST_OVERLAY_DECLARE(tovak6a, 0xb9d0, guardian_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xbbb4, guardian_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xbf84, guardian_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc060, guardian_message, (u32 entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc0b0, satellite_init, (satellite_record r) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc220, satellite_effects_update, (satellite_record r) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc274, satellite_release, (satellite_record r) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc34c, satellite_show, (satellite_record r, u32 on) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc404, satellite_item_switch, (satellite_record r, u16 item, u32 on) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc450, sweep_attack_enter, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc514, sweep_attack_run, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xcfb4, sweep_attack_exit, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xcff8, triangle_attack_enter, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xd0d0, triangle_attack_run, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xd868, triangle_attack_exit, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xd8ac, throw_attack_enter, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xd954, throw_attack_run, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xde3c, throw_attack_exit, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xde80, guardian_marker_aim, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xdf44, guardian_body_init, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xdff4, guardian_body_detach, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xe004, guardian_field_update, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xe22c, guardian_signal_update, (guardian_private p) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xe3bc, marker_fade_animate, (mesh_instance m) -> void);

#define QEL_TOVAK6A_GUARDIAN_ROWS                                                                               \
    guardian_create::offset, guardian_update::offset, guardian_release::offset, guardian_message::offset,      \
        satellite_init::offset, satellite_effects_update::offset, satellite_release::offset,                   \
        satellite_show::offset, satellite_item_switch::offset, sweep_attack_enter::offset,                     \
        sweep_attack_run::offset, sweep_attack_exit::offset, triangle_attack_enter::offset,                    \
        triangle_attack_run::offset, triangle_attack_exit::offset, throw_attack_enter::offset,                 \
        throw_attack_run::offset, throw_attack_exit::offset, guardian_marker_aim::offset,                      \
        guardian_body_init::offset, guardian_body_detach::offset, guardian_field_update::offset,               \
        guardian_signal_update::offset, marker_fade_animate::offset

namespace tovak6a_data {
constexpr u32 satellite_asset = 0x1bd44, marker_asset = 0x1bd74, gauge_asset = 0x1be64;
constexpr u32 field_item = 0x1bea8, satellite_item = 0x1be94, animator_template = 0x1bebc;
constexpr u32 field_sound = 0x16678;
constexpr u32 sweep_home = 0x1b918;  // three s16: where the sweep's satellites grow
constexpr u32 launch_sound = 0x1665c;
constexpr u32 sweep_sounds[3] = {0x158ec, 0x16608, 0x16624};
constexpr u32 triangle_sounds[2] = {0x16640, 0x166e8};
constexpr u32 throw_explosion = 0x1bed0;
}  // namespace tovak6a_data
static_assert(image_fits<u32>(tovak6a_image, tovak6a_data::animator_template) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::field_sound) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::throw_explosion));

// The word the scope view keeps for what it points at (an object, or a small value).
GUEST_GLOBAL_VIEW(u32, scope_pointed_object, 0x800f34b8, target_lock);
