// Level 2b (`tovak2b`): the head of small level hooks at the start of its code
// (resource sets, first-visit flags, an item mark, the level start, a stream
// stop, and three hooks of level 1's form) and its three level event scripts,
// which run as guest tasks. The level data reaches each through a pointer.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"

GUEST_OVERLAY_DECLARE(tovak2b, 0xa44, tovak2b_resources_load, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xa98, tovak2b_resources_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xaec, tovak2b_first_visit_flags, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xb24, tovak2b_item29_mark, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xb64, tovak2b_level_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xb9c, level_refresh_hook, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xbbc, level_buffers_free_hook_tovak2b, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xbdc, level_music_hook, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xbec, tovak2b_stream_stop, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xc0c, tovak2b_pair_answer_script, () -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak2b, 0xd20, tovak2b_objective_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x11b4, tovak2b_trigger_fifty_script, (level_event_slot slot) -> void);

#define QEL_TOVAK2B_LEVEL_ROWS                                                                           \
    tovak2b_resources_load::offset, tovak2b_resources_release::offset, tovak2b_first_visit_flags::offset, \
        tovak2b_item29_mark::offset, tovak2b_level_start::offset, level_refresh_hook::offset,             \
        level_buffers_free_hook_tovak2b::offset, level_music_hook::offset, tovak2b_stream_stop::offset,   \
        tovak2b_pair_answer_script::offset, tovak2b_objective_script::offset,                            \
        tovak2b_trigger_fifty_script::offset

namespace tovak2b_data {
constexpr u32 resource_sets[2] = {0x15cac, 0x16658};  // by area 0, 1
constexpr u32 objective_scene = 0x15694;              // cutscene_start
constexpr u32 trigger_scene = 0x15994, final_scene = 0x15c3c;  // requested
constexpr u32 switch_byte = 121, first_power_byte = 122, power_bytes = 3, awaited_byte = 125;
constexpr u8 first_visit_marked = 0x80, first_visit_switches = 0x87;
}  // namespace tovak2b_data
static_assert(image_fits<u32>(tovak2b_image, tovak2b_data::resource_sets[1]) &&
              image_fits<u32>(tovak2b_image, tovak2b_data::final_scene));
