// Level 4c (`tovak4c`): the image's own forms of routines that other images
// link with other behaviour (the level music, the level end, the Bezier path
// mover's release), its copies of two routines first linked by level 2b
// (the stream stop hook and the one-mesh, three-point release) and the trap
// rows after its code.
#pragma once
#include "game/overlays/image_layout.h"

GUEST_OVERLAY_DECLARE(tovak4c, 0x9f4, tovak4c_level_music, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xaa4, stream_stop_hook_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xac4, tovak4c_level_end, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xbc68, bezier_mover_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xf208, model_release_b_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a500, data_word_trap_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a610, data_word_trap_tovak4c_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a618, data_word_trap_tovak4c_c, () -> void);

#define QEL_TOVAK4C_TABLE_ROWS                                                                              \
    tovak4c_level_music::offset, stream_stop_hook_tovak4c::offset, tovak4c_level_end::offset,              \
        bezier_mover_release::offset, model_release_b_tovak4c::offset, data_word_trap_tovak4c::offset,    \
        data_word_trap_tovak4c_b::offset, data_word_trap_tovak4c_c::offset

namespace tovak4c_data {
constexpr s16 level_music = 33;
}
