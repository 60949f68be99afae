// Level 2c's beam barrier: from each of ten points of the object's model a
// beam mesh hangs straight down to the floor, each also a box of the object's
// collision body. While on, a looping hum follows the object; every frame
// each beam may blink and a crackle may sound. Message 0 switches it off (the
// hum stops; the beams stay). The class descriptor reaches the routines.
// (Level 3e's beam barrier is another class: its symbols end in _tovak3e.)
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak2c, 0xc6f0, beam_barrier_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xca34, beam_barrier_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xca88, beam_barrier_release_beams, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xcb00, beam_barrier_flicker, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xcc1c, beam_barrier_message,
                      (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0xcc6c, beam_barrier_hum, () -> void);

#define QEL_BEAM_BARRIER_ROWS                                                                      \
    beam_barrier_create::offset, beam_barrier_cleanup::offset, beam_barrier_release_beams::offset, \
        beam_barrier_flicker::offset, beam_barrier_message::offset, beam_barrier_hum::offset

namespace beam_barrier {
constexpr u32 beam_mesh = 0x18a68;     // mesh asset
constexpr u32 anchor_table = 0x18a98;  // ten u32 byte offsets into the model's point array
constexpr u32 crackles[2] = {0x13700, 0x1371c}, hum_sound = 0x13738;  // sound definitions
constexpr u32 off_bit = 0x10;          // flags A; the entity's flags while no object lives
constexpr u32 message_flags_e = 0x4000000;
constexpr s16 shape_type = 2, beam_width = 32;
constexpr u16 prim_flags = 336, body_bit = 0x8000;
constexpr u8 stretched_draw_mode = 1;
}  // namespace beam_barrier
static_assert(image_fits<u32>(tovak2c_image, beam_barrier::anchor_table, 10) &&
              image_fits<u32>(tovak2c_image, beam_barrier::hum_sound + 24));
