// Level 6a's small object classes: the switch lamp mesh (`mesh_object`) with
// its hum, the cycling span (`area6_actor`) whose members collapse and grow
// back, and the staged effect object whose behaviour is one guest task. The
// class descriptors in the image's data name these handlers.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak6a, 0xe44c, mesh_object_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xe4b4, mesh_object_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xe520, switch_lamps_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xe6b8, area6_actor_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xebfc, area6_actor_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xf07c, area6_actor_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xf184, area6_actor_message,
                      (entity_record entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak6a, 0xf220, staged_effect_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xf240, staged_effect_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xf2c8, staged_effect_task, () -> void);  // the object's behaviour task

#define QEL_TOVAK6A_OBJECT_ROWS                                                                               \
    mesh_object_create::offset, mesh_object_release::offset, switch_lamps_update::offset,                    \
        area6_actor_create::offset, area6_actor_update::offset, area6_actor_release::offset,                 \
        area6_actor_message::offset, staged_effect_init::offset, staged_effect_release::offset,              \
        staged_effect_task::offset

namespace tovak6a_data {
constexpr u32 lamp_mesh_asset = 0x1bf78;
constexpr u32 span_item = 0x1c060;        // member item template; its s16 +4 is the member length
constexpr u32 span_mesh_asset = 0x1c0c0;  // its s16 +12 is the members' full cross-section scale
constexpr u32 staged_sounds[2] = {0x15dac, 0x15dc8};
constexpr u32 staged_mesh_asset = 0x1c188;
}  // namespace tovak6a_data
static_assert(image_fits<u32>(tovak6a_image, tovak6a_data::lamp_mesh_asset) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::span_item, 2) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::span_mesh_asset, 4) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::staged_sounds[1], 7) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::staged_mesh_asset));
