// Small object code of levels 2b and 2d: a class whose update starts one
// sound that follows the object once its movement is on (its message handler
// marks or kills the object lightly), a mesh-asset conversion that sets one
// face's corners, the release handler of level 2b's code display (one mesh
// and three interaction points), and level 2d's create handler of a class
// with one mesh on the object.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_asset.h"

GUEST_OVERLAY_DECLARE(tovak2b, 0xe590, model_release_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xf2f4, event_post_with_sound_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0xf388, event_post_with_sound_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xf45c, event_post_with_sound_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xf4ac, event_post_with_sound_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xf510, asset_quad_patch, (mesh_asset asset) -> void);
GUEST_OVERLAY_DECLARE(tovak2d, 0x2888, object_mesh_create, () -> void);

#define QEL_SMALL_OBJECT_ROWS_TOVAK2B                                                                  \
    model_release_b::offset, event_post_with_sound_message::offset, event_post_with_sound_create::offset, \
        event_post_with_sound_cleanup::offset, event_post_with_sound_update::offset, asset_quad_patch::offset
#define QEL_SMALL_OBJECT_ROWS_TOVAK2D object_mesh_create::offset

// The one body of model_release_b (tovak2b, and its copy in tovak4c): the
// mesh chain at private +0 released and cleared when there is one, then the
// three points from private +100 down to +4 unregistered.
void model_release_b_in(guest_context& ctx);

namespace small_objects {
constexpr u32 follow_sound = 219;
constexpr u32 body_surface = 0x4000c000;   // collision primitive word +108
constexpr u16 prim_set = 0x140, prim_cleared = 0x8;
constexpr u16 quad_corners[4] = {1, 2, 0, 3};
constexpr u32 quad_frame = 1282;
constexpr u32 display_points = 3;
constexpr u32 object_mesh_asset = 0x597c;  // tovak2d
}  // namespace small_objects
static_assert(image_fits<u32>(tovak2d_image, small_objects::object_mesh_asset));
