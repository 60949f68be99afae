// Level 2b's code puzzle: a code display whose three digit wheels the player
// turns through three interaction points, a code button that hands the shown
// code to the lock, and a code lock that compares it with its combination,
// plays its success or failure cutscene, opens, and turns a two-bone dial
// toward a direction made from the three digits. Also the level's small
// particle starter (level 2d carries it with its own template).
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_asset.h"
#include "game/records/short_vector.h"

GUEST_OVERLAY_DECLARE(tovak2b, 0xe1f8, code_display_mesh_patch, (mesh_asset asset) -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xe47c, code_display_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xe5f8, code_display_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xe7b8, code_display_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0xe87c, code_button_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xe914, code_lock_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xea18, code_lock_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xeea4, code_lock_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0x149a0, panel_particles_start, (short_vector at) -> void);
GUEST_OVERLAY_DECLARE(tovak2d, 0x328c, panel_particles_start_tovak2d, (short_vector at) -> void);

#define QEL_CODE_LOCK_ROWS                                                                             \
    code_display_mesh_patch::offset, code_display_create::offset, code_display_update::offset,         \
        code_display_message::offset, code_button_update::offset, code_lock_create::offset,            \
        code_lock_update::offset, code_lock_message::offset, panel_particles_start::offset
#define QEL_CODE_LOCK_ROWS_TOVAK2D panel_particles_start_tovak2d::offset

namespace code_lock {
constexpr u32 display_asset = 0x1d524;
constexpr u32 wheel_point_words = 0x1d468;  // u32 face word of wheel point k
constexpr u32 right_scene = 0x1d890, wrong_scene = 0x1d740;
constexpr s32 display_id = 2216, lock_id = 2215;
constexpr u32 combination = 4 | 1 << 8 | 6 << 16;  // d0 | d1 << 8 | d2 << 16
constexpr u32 unset_code = 5;
constexpr u32 wheel_sound = 190, turn_sound = 191, start_sound = 192, stop_sound = 193;
constexpr u32 wheel_cue = 117, wrong_cue = 116;
constexpr s16 second_start = 4096;
constexpr s16 low_yaw = 1024, yaw_raise = 4096;
constexpr u32 patched_faces = 6, digit_faces = 3;
constexpr u32 digit_frame = 119;
constexpr s16 digit_corner = 24, frame_corner = 3;

// A particle starter's image and template.
struct particles_layout {
    image_ref image;
    u32 particle_template;
};
inline constexpr particles_layout particles_in_tovak2b{tovak2b_image, 0x1edbc};
inline constexpr particles_layout particles_in_tovak2d{tovak2d_image, 0x5c7c};

// One step of a dial angle toward its target: 16, 8 or 4 units, or the
// target itself (and `arrived`) once it lies under 5 units away.
s16 dial_step(s16 current, s16 target, bool& arrived);
}  // namespace code_lock
static_assert(image_fits<u32>(tovak2b_image, code_lock::wheel_point_words, 3) &&
              image_fits<u32>(tovak2b_image, code_lock::display_asset) &&
              image_fits<u32>(tovak2b_image, code_lock::right_scene) &&
              image_fits<u32>(tovak2b_image, code_lock::wrong_scene) &&
              image_fits<u32>(code_lock::particles_in_tovak2b.image, code_lock::particles_in_tovak2b.particle_template, 4) &&
              image_fits<u32>(code_lock::particles_in_tovak2d.image, code_lock::particles_in_tovak2d.particle_template, 4));
