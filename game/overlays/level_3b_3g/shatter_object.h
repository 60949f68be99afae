// Level 3e's shatter object: its set-up marks the model and fills the shared
// tumble table; its break hides the model and makes one loose mesh instance
// of every triangle of the piece mesh in the image's data, each placed at its
// triangle's centroid around the object and sent off with a velocity from
// that centroid, then plays the break sound. The pieces' update function
// turns them through the tumble table, lets them fall and fade.
#pragma once
#include "game/declarations/overlays/image_layout.h"

namespace shatter_object {
// Image data (disc data, except the tumble table the set-up writes).
constexpr u32 piece_header = 0x111fc, piece_vertices = 0x11224, piece_entries = 0x112dc;
constexpr u32 break_sound = 0x12320, piece_descriptor = 0x1706c, tumble_table = 0x188dc;
constexpr u32 tumble_entries = 32, tumble_entry_size = 32;
constexpr u32 triangle = 3;
constexpr u32 skeleton_marked = 0x200, skeleton_hidden = 0x1;
constexpr u8 textured_kind = 43, piece_prim_flags = 3, piece_page = 32;
constexpr s16 fall_step = 3, fade_step = 27;
}  // namespace shatter_object

// The piece mesh header: its u16 +2 is the number of primitive entries.
IMAGE_VARIABLE(u16, shatter_piece_count, tovak3e_image, shatter_object::piece_header + 2);
static_assert(image_fits<u32>(tovak3e_image, shatter_object::tumble_table,
                              shatter_object::tumble_entries * shatter_object::tumble_entry_size / 4));

GUEST_OVERLAY_DECLARE(tovak3e, 0xb640, shatter_create_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0xb684, shatter_burst_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0xbb08, tumble_table_build_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0xbc1c, shatter_piece_update_tovak3e, (u32 piece) -> void);

#define QEL_SHATTER_OBJECT_ROWS                                                                  \
    shatter_create_tovak3e::offset, shatter_burst_tovak3e::offset, tumble_table_build_tovak3e::offset, \
        shatter_piece_update_tovak3e::offset
