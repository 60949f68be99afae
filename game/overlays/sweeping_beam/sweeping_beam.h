// Level 3a's sweeping beam: a level object with a cone-shaped beam mesh that
// sweeps along a Catmull-Rom curve through a group of level points (one
// segment every 64 frames, cycling or back and forth) with a looping sound.
// While its attack touches the player it turns toward the player within the
// sector its points span, narrows the beam and lowers its fade, raises an
// alert once per contact and marks the player and itself; when contact is
// lost it keeps looking for 60 frames, widens again and resumes sweeping from
// where it looks. Messages hold it and read a value back. A companion class
// takes the mark messages. (The copies of levels 3b, 3e, 4b and ti stay the
// images' code.)
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak3a, 0xa92c, beam_mark_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak3a, 0xa984, beam_cone_build, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0xaa10, sweeping_beam_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0xad8c, sweeping_beam_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0xadf8, sweeping_beam_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0xb4c8, sweeping_beam_point, (s32 position) -> s32);
GUEST_OVERLAY_DECLARE(tovak3a, 0xb59c, sweeping_beam_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);

#define QEL_SWEEPING_BEAM_ROWS                                                                            \
    beam_mark_message::offset, beam_cone_build::offset, sweeping_beam_create::offset,                    \
        sweeping_beam_release::offset, sweeping_beam_update::offset, sweeping_beam_point::offset,        \
        sweeping_beam_message::offset

namespace sweeping_beam {
// Image data.
constexpr u32 beam_asset = 0x11ec8;
constexpr u32 cone_apex = 0x12ba0, cone_ring = 0x12ba8, cone_faces = 0x12be0;
// The cone: an apex and seven base points 1280 out along z.
constexpr s16 cone_points = 7, cone_radius = 342, cone_length = 1280;
constexpr u32 cone_plane = 2;
constexpr u32 cone_face_arguments[5] = {1, 0, 1, 7, 1};
// The beam mesh.
constexpr s16 beam_colour_frame = 15;
constexpr s16 fade_start = 0xc00, fade_step = 256, fade_low = 513, fade_high = 0xc00;
constexpr s16 width_step = 256, width_low = 513, width_high = 4096;
constexpr u32 beam_mid_a = 0x5c4, beam_mid_b = 0x664;  // model data: two points, the beam sits half way
// The points.
constexpr u32 ref_type_mask = 4;                       // type-2 references
constexpr s32 ref_no_filter = -1;
constexpr u32 back_and_forth = 1;                      // entity word +52
constexpr u32 group_entry_size = 8, group_count_byte = 3, point_size = 8;
// The sweep.
constexpr s32 spline_step = 64, spline_end = 4096;
constexpr u32 motion_aimed = 0x4;                      // motion +0
constexpr u32 sweep_sound = 205, contact_sound = 206;
constexpr u32 pitch_a = 0x1e80, pitch_b = 0x1d80;
// Following and losing contact.
constexpr s32 turn_limit = 30;
constexpr s32 look_frames = 60;
constexpr u32 beam_marked = 0x8;                       // flags E of the beam
constexpr u32 player_marked = 0x10000;                 // flags C of the player
constexpr u32 paused = 0x400;                          // flags A
// Messages.
constexpr u32 hold_message = 200, value_message = 201;
constexpr u32 mark_0 = 0x4000000, mark_1 = 0x2000000;
}  // namespace sweeping_beam
static_assert(image_fits<u32>(tovak3a_image, sweeping_beam::beam_asset) &&
              image_fits<s16>(tovak3a_image, sweeping_beam::cone_apex, 4) &&
              image_fits<s16>(tovak3a_image, sweeping_beam::cone_ring, 4 * 7) &&
              image_fits<u32>(tovak3a_image, sweeping_beam::cone_faces, 8 * 7));
