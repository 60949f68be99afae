// Level 3e's relay beam: an emitter that, while switched on, sends a beam
// along its own z axis as up to three straight segments. A segment ends on a
// wall, on an object or at a redirector (entity class 86) that sends it on
// from one of its faces; a target (class 105) sets off the level event.
// Each segment is drawn as a texture-scrolling beam mesh with effects at its
// ends, impact particles and an impact sound. The emitter's on/off state is
// kept in its entity record across release.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/guest_global.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/relay_beam_segment.h"
#include "game/records/short_vector.h"

namespace relay_beam {
constexpr u32 entity_on = 0x10;            // entity flags: switched on
constexpr u32 emitter_sound = 38, impact_sound = 39;
constexpr u32 prim_surface = 0x4000c000;   // collision primitive 0's surface word
constexpr u32 actor_word_at = 152;
constexpr u32 model_point_a = 2824, model_point_b = 2808;  // byte offsets in the model data
constexpr s32 reach = 6000;
constexpr u32 wall_exclude = 0x4000400, cast_categories = 0x148;
constexpr u32 retrace_events = 0x80000 | 0x100000;  // player character events that re-query the walls
constexpr u16 class_redirector = 86, class_target = 105, class_stopper = 13;
constexpr u8 stopper_variant = 7;
constexpr u16 hit_damage = 0x503c;  // damage class 5, amount 60
constexpr u16 hit_info = 1;
// The target's fixed actions.
constexpr s32 target_object_a = 2049, target_object_b = 2058, target_object_c = 4047;
constexpr u32 target_event = 4;
// Effect placement.
constexpr s32 setup_drop = 200, setup_start_ahead = 1000, setup_end_ahead = 3000;
constexpr s16 effect_depth_bias = -5;
constexpr u32 beam_primitives = 15, scroll_primitives = 25, scroll_rows_step = 8;
constexpr s16 colour_frames = 31;
constexpr u16 pulse_fade_step = 128, pulse_scale_step = 256;
constexpr s16 pulse_scale_end = 8192;
constexpr u32 impact_held = 0x200000;  // particle group flags: held while the segment shows no impact
constexpr s16 reverse_scale = -4096;
// Image data.
constexpr u32 reference_vector_at = 0x4ac, exit_face_table_at = 0x4c0, exit_face_entries = 5;
constexpr u32 target_word_at = 0x116dc, script_record_at = 0x124d0;
constexpr u32 beam_asset_at = 0x16c5c, start_asset_at = 0x16cfc, redirector_asset_at = 0x16d8c,
              end_asset_at = 0x16e08, animator_template_at = 0x16d2c, impact_a_template_at = 0x16e70,
              impact_b_template_at = 0x16eac;
// The exit-face cases of the trace (faces 3, 2, 1, 0) and the code after them (no face).
constexpr u32 exit_face_cases[] = {0xae00, 0xae08, 0xae10, 0xae18};
constexpr u32 exit_face_none = 0xae1c;
}  // namespace relay_beam

// The word at 0x800d6378: the beam's beam_texture_record.
GUEST_GLOBAL_VIEW(u32, beam_texture_pointer, 0x800d6378, texture_frame_table);  // slot cell 1895

IMAGE_VARIABLE(u32, relay_beam_target_hit, tovak3e_image, relay_beam::target_word_at);

GUEST_OVERLAY_DECLARE(tovak3e, 0x9378, relay_beam_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x9454, relay_beam_segment_setup, (relay_beam_segment segment) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x9abc, relay_beam_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x9d24, relay_beam_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0xa1a4, relay_beam_segment_show, (relay_beam_segment segment) -> void);
// 1 when the beam goes on from a redirector, with point, direction and the
// skip slot's object replaced by the next segment's.
GUEST_OVERLAY_DECLARE(tovak3e, 0xa88c, relay_beam_trace,
                      (short_vector point, long_vector direction, u32 skip_slot, s16 k) -> u32);
GUEST_OVERLAY_DECLARE(tovak3e, 0xb2f0, relay_beam_message, (entity_record entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak3e, 0xb378, relay_beam_scroll, (mesh_instance mesh) -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0xb448, relay_beam_pulse, (mesh_instance mesh) -> void);

#define QEL_RELAY_BEAM_ROWS                                                                                \
    relay_beam_create::offset, relay_beam_segment_setup::offset, relay_beam_release::offset,              \
        relay_beam_update::offset, relay_beam_segment_show::offset, relay_beam_trace::offset,             \
        relay_beam_message::offset, relay_beam_scroll::offset, relay_beam_pulse::offset
