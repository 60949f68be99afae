// Level 4b (`tovak4b`): the image's own forms of routines that other images
// link with other behaviour (the frame forwarder to the carriage traffic
// controller, the level music, two mesh-chain releases, an event forwarder)
// and the trap rows after its code.
#pragma once
#include "game/overlays/image_layout.h"
#include "game/records/object_event.h"

// The carriage traffic controller, run once a frame through the forwarder.
GUEST_OVERLAY_IMPORT(tovak4b, 0x82f0, tovak4b_sequence_controller, () -> u32);

GUEST_OVERLAY_DECLARE(tovak4b, 0x874, tovak4b_sequence_forward, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x8bc, tovak4b_level_music, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x757c, held_mesh_release_tovak4b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x7d3c, held_mesh_release_tovak4b_b, () -> void);  // the carriage's route sign
GUEST_OVERLAY_DECLARE(tovak4b, 0xe564, object_event_forward_tovak4b, (object_event event) -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x13758, data_word_trap_tovak4b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x13828, data_word_trap_tovak4b_c, () -> void);

#define QEL_TOVAK4B_TABLE_ROWS                                                                               \
    tovak4b_sequence_forward::offset, tovak4b_level_music::offset, held_mesh_release_tovak4b::offset,         \
        held_mesh_release_tovak4b_b::offset, object_event_forward_tovak4b::offset, data_word_trap_tovak4b::offset, \
        data_word_trap_tovak4b_c::offset

namespace tovak4b_data {
constexpr s16 level_music = 30;
}
