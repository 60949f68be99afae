// Level 3d (`tovak3d`): the nine short routines at the start of its code:
// scene routines over the running cutscene's record (the cast, the focus and
// look point, the world view's depth and fog), the level start, the ambient
// sound that follows the player's height, and two event scripts. The scene
// routine that puts the focus on the player is linked into tovak6a too.
// Nothing in the images calls them by name.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"

GUEST_OVERLAY_DECLARE(tovak3d, 0x820, tovak3d_scene_bind_1722, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0x860, tovak3d_scene_start_view, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0x8c0, tovak3d_scene_frame, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0x970, tovak3d_scene_end_view, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0x9d4, cutscene_focus_player, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x670, cutscene_focus_player_tovak6a, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xa0c, tovak3d_level_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xa68, tovak3d_altitude_ambience, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xb44, tovak3d_flag_scene, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak3d, 0xbbc, tovak3d_event_object_1579, (level_event_slot slot) -> void);

#define QEL_TOVAK3D_LEVEL_ROWS                                                                            \
    tovak3d_scene_bind_1722::offset, tovak3d_scene_start_view::offset, tovak3d_scene_frame::offset,       \
        tovak3d_scene_end_view::offset, cutscene_focus_player::offset, tovak3d_level_start::offset,       \
        tovak3d_altitude_ambience::offset, tovak3d_flag_scene::offset, tovak3d_event_object_1579::offset
#define QEL_TOVAK6A_FOCUS_ROW cutscene_focus_player_tovak6a::offset

namespace tovak3d_data {
constexpr u32 opening_scene = 0x14e00, flag_scene = 0x14f68, object_1579_scene = 0x15140;
}
static_assert(image_fits<u32>(tovak3d_image, tovak3d_data::object_1579_scene));

namespace tovak3d_ids {
constexpr s32 first_actor = 1722, second_actor = 1630, answering = 1579;
constexpr u32 opening_item = 172, flag_item = 171, third_item = 173, fourth_item = 174;
constexpr u32 object_flag = 10, scene_flag = 11, opening_shown = 127;  // level_state_table bytes
// The world view's depth shift and fog range during a scene and in the level.
constexpr u32 scene_shift = 1, level_shift = 2;
constexpr s32 scene_fog[2] = {0x3000, 16380}, level_fog[2] = {6144, 8190};
constexpr s32 look_counter = -15, bind_counter = -1;
constexpr s32 look_rise = 200;
constexpr u32 look_set = 0x100000;     // record flags: the look point is set
constexpr u32 player_flag = 0x200000;  // player flags D, cleared by object 1579's answer
}  // namespace tovak3d_ids
