// The extra overlay `ti`'s own routines among its copies of other levels'
// classes: a fixed spawn, the falling debris (created hidden, activated,
// falling until it lands on the floor below with dust, a shake and a landing
// effect, then deleted when the effect ends), a floor particle emitter, an
// activation message handler (2 activates, 3 deactivates), the health station
// that heals or drains the player standing at it, the attached hit target that
// tells its parent when it goes, and the release of private word 0 its
// classes share. (Its 1600-unit range test is the aiming gun's body.)
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/effect_request.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_asset.h"
#include "game/records/particle_group.h"

GUEST_OVERLAY_DECLARE(ti, 0xfdc, ti_fixed_spawn, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x17d6c, attached_target_setup, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x17e48, attached_target_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x17ecc, health_station_setup, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x17fcc, instance_word_release_ti, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x18014, health_station_update, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x2966c, ti_debris_init, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x2983c, ti_debris_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x298ac, ti_debris_activate, () -> u32);     // 0
GUEST_OVERLAY_DECLARE(ti, 0x29914, ti_debris_fall, () -> u32);         // 1 on landing
GUEST_OVERLAY_DECLARE(ti, 0x29b10, ti_debris_wait_effect, () -> u32);  // 0
GUEST_OVERLAY_DECLARE(ti, 0x2b308, ti_floor_emitter_init, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x2f628, ti_activation_message, (entity_record entity, u32 object, u32 message) -> u32);

#define QEL_TI_OBJECT_ROWS                                                                                      \
    ti_fixed_spawn::offset, attached_target_setup::offset, attached_target_cleanup::offset,                    \
        health_station_setup::offset, instance_word_release_ti::offset, health_station_update::offset,         \
        ti_debris_init::offset, ti_debris_cleanup::offset, ti_debris_activate::offset, ti_debris_fall::offset, \
        ti_debris_wait_effect::offset, ti_floor_emitter_init::offset, ti_activation_message::offset

// Image data.
namespace ti_objects {
constexpr u32 station_asset = 0x3a06c;
constexpr u32 target_particles = 0x39ee4;   // particle template
constexpr u32 emitter_params = 0x3e43c;     // the emitter template's parameter block
constexpr u32 emitter_particles = 0x3e468;  // particle template
constexpr u32 landing_request = 0x42268;    // effect_request
}  // namespace ti_objects
static_assert(image_fits<mesh_asset>(ti_image, ti_objects::station_asset) &&
              image_fits<particle_template>(ti_image, ti_objects::target_particles) &&
              image_fits<particle_template>(ti_image, ti_objects::emitter_particles) &&
              image_fits<u32>(ti_image, ti_objects::emitter_params, 9) &&
              image_fits<effect_request>(ti_image, ti_objects::landing_request));
