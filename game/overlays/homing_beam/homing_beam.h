// The homing beam: a flat ribbon mesh stretched between two end meshes. Each
// end moves toward a target point 13 units a frame (or jumps to a one-shot
// point); the segment between the ends is tested against the player's body
// every frame, and while the player touches it the beam tells up to two
// objects and changes its look for good. (Level 2c carries a copy whose
// function offsets are not known: it runs in the interpreter.)
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak2b, 0x976c, homing_beam_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x9878, homing_beam_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x98ec, homing_beam_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xa084, homing_beam_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0xa0d8, homing_beam_geometry_build, () -> void);

#define QEL_HOMING_BEAM_ROWS                                                                           \
    homing_beam_create::offset, homing_beam_cleanup::offset, homing_beam_update::offset,               \
        homing_beam_message::offset, homing_beam_geometry_build::offset

namespace homing_beam {
constexpr u32 end_asset = 0x1c3c0, beam_asset = 0x1c344;
constexpr u32 vertices = 0x1fc80, primitives = 0x1fda0;
constexpr u32 rings = 9, segments = 8;
constexpr s16 ring_step = 512, half_width = 64, centre_w = 25, line_w = 19;
constexpr s16 sort_bias = 2048, touched_bias = 1024, touched_offset = -2;
constexpr u8 beam_draw_mode = 2;
constexpr s32 step = 13;
constexpr s32 side_drop = 200;
constexpr u32 beam_sound = 189;
constexpr u32 player_bit = 0x10000;  // the player's flags C while in the beam
}  // namespace homing_beam
static_assert(image_fits<u32>(tovak2b_image, homing_beam::vertices, homing_beam::rings * 4 * 2) &&
              image_fits<u32>(tovak2b_image, homing_beam::primitives, homing_beam::segments * 3 * 8) &&
              image_fits<u32>(tovak2b_image, homing_beam::end_asset) &&
              image_fits<u32>(tovak2b_image, homing_beam::beam_asset));
