// Level 3e (`tovak3e`): the five short routines at the start of its code
// (two cutscene casts, the cutscene blasts, the cutscene end and the enlist
// callback) and its event scripts: the main script with its seventeen states
// (and the entry of its state 0, which continues the main script's frame)
// and eleven smaller scripts, all run as guest tasks. The first cast
// routine, which reads no image data, is linked into tovak6a too. Nothing in
// the images calls them by name.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"

GUEST_OVERLAY_DECLARE(tovak3e, 0x698, tovak3e_cast_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x55c, tovak3e_cast_a_tovak6a, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x6dc, tovak3e_cast_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x730, tovak3e_cutscene_blasts, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x7c0, tovak3e_cutscene_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x8c4, tovak3e_cutscene_enlist, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x924, tovak3e_main_script, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak3e, 0x968, tovak3e_main_script_state0, () -> void);  // slot in s0, in +0x924's frame
GUEST_OVERLAY_DECLARE(tovak3e, 0xe78, tovak3e_trigger25_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0xee4, tovak3e_rearm_script_a, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0xfb4, tovak3e_rearm_script_b, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x1084, tovak3e_rearm_script_c, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x1154, tovak3e_rearm_script_d, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x1224, tovak3e_companion_spawn_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x1354, tovak3e_gate_a_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x14f4, tovak3e_gate_b_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x1680, tovak3e_cycle_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x18bc, tovak3e_item_use_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x1968, tovak3e_finale_script, (level_event_slot slot) -> void);

#define QEL_TOVAK3E_LEVEL_ROWS                                                                                 \
    tovak3e_cast_a::offset, tovak3e_cast_b::offset, tovak3e_cutscene_blasts::offset,                           \
        tovak3e_cutscene_end::offset, tovak3e_cutscene_enlist::offset, tovak3e_main_script::offset,            \
        tovak3e_main_script_state0::offset, tovak3e_trigger25_script::offset, tovak3e_rearm_script_a::offset,  \
        tovak3e_rearm_script_b::offset, tovak3e_rearm_script_c::offset, tovak3e_rearm_script_d::offset,        \
        tovak3e_companion_spawn_script::offset, tovak3e_gate_a_script::offset, tovak3e_gate_b_script::offset,  \
        tovak3e_cycle_script::offset, tovak3e_item_use_script::offset, tovak3e_finale_script::offset
#define QEL_TOVAK6A_CAST_ROW tovak3e_cast_a_tovak6a::offset

namespace tovak3e_data {
constexpr u32 player_place = 0x11804, face_block = 0x11814, blast_descriptor = 0x11b04;
constexpr u32 main_scene = 0x117d0, item_scene = 0x11ad0, finale_scene = 0x11bb4;
constexpr u32 cycle_block = 0x124d0, companion_block = 0x12518, cycle_point = 0x12a6c;
constexpr u32 gate_particles[2] = {0x12a14, 0x12a5c};
constexpr u32 gate_sounds[2] = {0x12390, 0x123e4};
constexpr u32 use_point = 0x18260;
}  // namespace tovak3e_data
static_assert(image_fits<u32>(tovak3e_image, tovak3e_data::use_point, 12));
// The spawned companion's id; and a word the level's actor code sets to end
// the cycle script.
IMAGE_VARIABLE(s32, tovak3e_cycle_done, tovak3e_image, 0x116dc);
IMAGE_VARIABLE(s32, tovak3e_companion_id, tovak3e_image, 0x116e0);

namespace tovak3e_main {
constexpr u16 last_state = 16;
// The main script's 32-byte frame as +0x924 lays it out: s0, s1, ra.
struct main_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, saved_s0, 16);
    GUEST_FIELD(u32, saved_s1, 20);
    GUEST_FIELD(u32, saved_ra, 24);
    using guest_record::guest_record;
};
}  // namespace tovak3e_main
