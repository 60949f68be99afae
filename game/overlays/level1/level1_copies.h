// Level 1's callbacks and class handlers whose code later level images carry
// as well: the scene set-ups of `tovak2a`, the flag callback of `tovak2c`,
// and the colour-block mark, activation message and impact shake of `ti`
// (one body each with the `tovak1` rows).
#pragma once
#include "game/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak2a, 0x818, scene_place_three_actors, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0xac4, scene_spawn_three_actors, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1a6c, game_flag_127_set, () -> u32);
GUEST_OVERLAY_DECLARE(ti, 0x7938, colour_block_mark_init_ti, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x7968, activation_message_handler_ti,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(ti, 0x79d0, impact_shake_ti, () -> void);

// tovak2a's scene blocks: the slot-0 placement, two binding placements and
// three facings alternating at a 32-byte stride, and the three-actor scene's
// placement and facing.
inline constexpr u32 tovak2a_place_three = 0x13764, tovak2a_face_three = 0x13774;
inline constexpr u32 tovak2a_three_stride = 0x20;
inline constexpr u32 tovak2a_place_spawn = 0x13950, tovak2a_face_spawn = 0x13960;
static_assert(image_fits<u32>(tovak2a_image, tovak2a_face_three + 2 * tovak2a_three_stride, 4) &&
              image_fits<u32>(tovak2a_image, tovak2a_face_spawn, 4));
