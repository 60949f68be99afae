// Level 6a's staged blast sequence: a script-head start that casts the
// cutscene, shakes the view, removes two objects and registers four items;
// an update that, while object 8224 is there, sets off explosions at random
// points of the level geometry around it and swings the items toward random
// points (a seven-call pause between firings); a state setter; and the end,
// which finishes the objects and releases the items.
#pragma once
#include "game/declarations/overlays/image_layout.h"

GUEST_OVERLAY_DECLARE(tovak6a, 0x74c, level6a_blast_sequence_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x8a0, level6a_blast_sequence_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xbac, level6a_blast_state_set, (u32 state) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xbc0, level6a_blast_sequence_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xc38, level6a_blast_finish_objects, () -> void);

#define QEL_TOVAK6A_BLAST_ROWS                                                                             \
    level6a_blast_sequence_start::offset, level6a_blast_sequence_update::offset,                          \
        level6a_blast_state_set::offset, level6a_blast_sequence_end::offset,                              \
        level6a_blast_finish_objects::offset

namespace tovak6a_data {
constexpr u32 blast_explosion = 0x155f4, blast_item_descriptor = 0x15618;
constexpr u32 blast_player_place = 0x15798, blast_face_point = 0x157a8;
constexpr u32 blast_geometry = 0x1d828, blast_geometry_capacity = 64;  // 8-byte entries
constexpr u32 blast_items = 0x1da28, blast_item_matrices = 0x1daa8, blast_item_count = 4;
}  // namespace tovak6a_data
static_assert(image_fits<u32>(tovak6a_image, tovak6a_data::blast_geometry, 2 * tovak6a_data::blast_geometry_capacity) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::blast_items, 8 * tovak6a_data::blast_item_count) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::blast_item_matrices, 8 * tovak6a_data::blast_item_count) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::blast_face_point, 4));
// 0 idle, 1 fire, 2 pause; the pause counts down from 6.
IMAGE_VARIABLE(u16, tovak6a_blast_state, tovak6a_image, 0x155f0);
IMAGE_VARIABLE(u16, tovak6a_blast_counter, tovak6a_image, 0x155f2);
