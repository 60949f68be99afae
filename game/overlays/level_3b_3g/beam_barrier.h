// Level 3e's beam barrier: two parallel beams 80 units apart run ahead of the
// object to the first wall (measured once, on its first frame after the first
// draw pass, with a start sound 241 or 242). Every frame the object nearest
// the emitter on either beam is hit with the class's amount and pushed away
// from the middle; two outer rays 240 units apart hit without pushing, and
// the beam effect's length follows the rays. (tovak2c's beam class is
// another class: its symbols stay apart.)
#pragma once
#include "game/declarations/overlays/image_layout.h"

namespace beam_barrier_3e {
constexpr u32 effect_template = 0x164b4;  // image data
constexpr s32 beam_reach = 4000, side_reach = 200;
constexpr u32 sound_first = 241;  // + one seed bit: 241 or 242
constexpr u32 exclude_mask = 0x3000, ray_options = 328, ray_exclude = 0x3000;
constexpr s32 push_strength = 533;  // beam 1 pushes toward +X, beam 2 toward -X
constexpr u16 hit_weapon = 6;
constexpr u32 target_immune = 0x1;  // flags C of a target
constexpr s32 effect_scale = 16, effect_divisor = 20;
}  // namespace beam_barrier_3e

GUEST_OVERLAY_DECLARE(tovak3e, 0x7418, beam_barrier_create_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x7464, beam_barrier_release_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x74cc, beam_barrier_measure_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x7924, beam_barrier_strike_tovak3e, (u32 target, s32 strength, u32 point) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x7a3c, beam_barrier_update_tovak3e, () -> void);

#define QEL_BEAM_BARRIER_3E_ROWS                                                                  \
    beam_barrier_create_tovak3e::offset, beam_barrier_release_tovak3e::offset,                    \
        beam_barrier_measure_tovak3e::offset, beam_barrier_strike_tovak3e::offset,                \
        beam_barrier_update_tovak3e::offset
