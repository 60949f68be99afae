// Levels 6a to 6d (`tovak6a` .. `tovak6d`): the script heads at the start of
// their code images, which the level definitions, cutscene definitions and
// level event slots name (nothing in the images calls them), the event
// scripts of 6a, which run as guest tasks, and `task_exit_stub`, the routine
// 6a, 6b and 6c each carry that ends a running task by handing it over to the
// image's own task-driven machine behaviour.
//
// Shapes the later level-6 modules keep: one GUEST_OVERLAY_DECLARE per row
// here with its offset, one `QEL_TOVAK6x_LEVEL_ROWS` macro per image added to
// that image's list in image_rows_decl.h, the image's data offsets in a
// `tovak6x_data` namespace checked with image_fits, and image words the head
// keeps as IMAGE_VARIABLEs.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/task_driven_machine/task_driven_machine.h"
#include "game/records/level_event_slot.h"

// ---- tovak6a ---------------------------------------------------------------------

GUEST_OVERLAY_DECLARE(tovak6a, 0x5a0, level6a_music_cycle_arm, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x5c8, level6a_cutscene_cast_bind, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x62c, level6a_cutscene_cast_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x688, level6a_cutscene_end_restore, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xcb8, level6a_inventory_strip, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xdf4, level6a_music_cycle_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xe9c, level6a_gift_item_203, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xefc, level6a_gift_item_205, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xf3c, level6a_resources_load, () -> void);
// The four cases of each resource switch (entered through the image's jump
// tables; each loads or releases one set).
GUEST_OVERLAY_DECLARE(tovak6a, 0xf74, level6a_resources_load_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xf88, level6a_resources_load_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xf9c, level6a_resources_load_c, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xfb0, level6a_resources_load_d, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0xfcc, level6a_resources_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x1004, level6a_resources_release_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x1018, level6a_resources_release_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x102c, level6a_resources_release_c, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x1040, level6a_resources_release_d, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x105c, level6a_script_item_wait, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak6a, 0x137c, level6a_script_triple_wait, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x16f0, level6a_script_three_steps, (level_event_slot slot) -> void);

#define QEL_TOVAK6A_LEVEL_ROWS                                                                                   \
    level6a_music_cycle_arm::offset, level6a_cutscene_cast_bind::offset, level6a_cutscene_cast_release::offset, \
        level6a_cutscene_end_restore::offset, level6a_inventory_strip::offset,                                  \
        level6a_music_cycle_update::offset, level6a_gift_item_203::offset, level6a_gift_item_205::offset,       \
        level6a_resources_load::offset, level6a_resources_load_a::offset, level6a_resources_load_b::offset,     \
        level6a_resources_load_c::offset, level6a_resources_load_d::offset,                                     \
        level6a_resources_release::offset, level6a_resources_release_a::offset,                                 \
        level6a_resources_release_b::offset, level6a_resources_release_c::offset,                               \
        level6a_resources_release_d::offset, level6a_script_item_wait::offset,                                  \
        level6a_script_triple_wait::offset, level6a_script_three_steps::offset

namespace tovak6a_data {
constexpr u32 load_cases = 0xc, release_cases = 0x24;  // five case words each
constexpr u32 resource_sets[4] = {0x15b00, 0x15de4, 0x16184, 0x16590};
constexpr u32 gift_203_scene = 0x151a4, gift_205_scene = 0x155bc, item_wait_scene = 0x15280,
              three_steps_scene = 0x157b8;
}  // namespace tovak6a_data
static_assert(image_fits<u32>(tovak6a_image, tovak6a_data::load_cases, 5) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::release_cases, 5) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::resource_sets[3]) &&
              image_fits<u32>(tovak6a_image, tovak6a_data::three_steps_scene));
// The music cycle: on (1), next track (0: 48, else 49), countdown of the
// calls made while the stream is busy.
IMAGE_VARIABLE(s32, tovak6a_music_cycle_on, tovak6a_image, 0x15018);
IMAGE_VARIABLE(s32, tovak6a_music_cycle_toggle, tovak6a_image, 0x1501c);
IMAGE_VARIABLE(s32, tovak6a_music_cycle_countdown, tovak6a_image, 0x15020);

// ---- task_exit_stub (6a, 6b, 6c) --------------------------------------------------

// Called inside a running task: marks the current object's actor as having no
// target and ends the task, handing `argument` to the image's task-driven
// machine behaviour (task_machine_layout::behaviour).
#define QEL_TASK_EXIT_STUB_IMAGES(X) X(tovak6a, 0x9f34) X(tovak6b, 0x90c8) X(tovak6c, 0x6e34)
#define QEL_TASK_EXIT_STUB_DECLARE(ov, off) \
    GUEST_OVERLAY_DECLARE(ov, off, task_exit_stub_##ov, (u32 argument) -> void);
QEL_TASK_EXIT_STUB_IMAGES(QEL_TASK_EXIT_STUB_DECLARE)
#undef QEL_TASK_EXIT_STUB_DECLARE
#define QEL_TASK_EXIT_STUB_ROW(ov) task_exit_stub_##ov::offset

// ---- tovak6d ---------------------------------------------------------------------

GUEST_OVERLAY_DECLARE(tovak6d, 0x200, level6d_cutscene_cast_bind_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x258, level6d_cutscene_actors_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x2ec, level6d_cutscene_cast_bind_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x340, level6d_checkpoint_zone, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x384, level6d_finale_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x47c, level6d_finale_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x4ac, level6d_cutscene_start_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x4e4, event_call_stub_tovak6d, () -> void);

#define QEL_TOVAK6D_LEVEL_ROWS                                                                                  \
    level6d_cutscene_cast_bind_a::offset, level6d_cutscene_actors_start::offset,                               \
        level6d_cutscene_cast_bind_b::offset, level6d_checkpoint_zone::offset, level6d_finale_setup::offset,    \
        level6d_finale_end::offset, level6d_cutscene_start_a::offset, event_call_stub_tovak6d::offset

namespace tovak6d_data {
constexpr u32 scene_a = 0xe8b8, cast_a_place = 0xe8ec;
constexpr u32 finale_place = 0xe9c8, finale_point = 0xe9d8;
constexpr u32 event_scene = 0xec24;
constexpr u32 actor_scripts[2] = {0xf0bc, 0xf274};  // objects 30 and 28
}  // namespace tovak6d_data
static_assert(image_fits<u32>(tovak6d_image, tovak6d_data::actor_scripts[1]) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::finale_point));
// The object level6d_finale_setup creates, 0 none.
IMAGE_VARIABLE(u32, tovak6d_finale_object, tovak6d_image, 0x12ff4);
