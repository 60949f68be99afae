// Level 4c (`tovak4c`): the level's head routines and cutscene callbacks and
// its four event tasks at the start of its code, the image's own forms of routines that other images
// link with other behaviour (the level music, the level end, the Bezier path
// mover's release), its copies of two routines first linked by level 2b
// (the stream stop hook and the one-mesh, three-point release) and the trap
// rows after its code; the flicker beam, the three-stop mover with its
// control panel, the activation handlers and script starters, the linked
// switch, the jet emitter, the scaling barrier and the scrolling mesh texture.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/beam_turret_block.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/level_event_slot.h"
#include "game/records/linked_switch_block.h"
#include "game/records/mesh_instance.h"
#include "game/records/short_vector.h"
#include "game/records/stop_mover_block.h"

// Head routines, begin and end callbacks.
GUEST_OVERLAY_DECLARE(tovak4c, 0x854, tovak4c_opening, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x8b4, tovak4c_resources_load, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x954, tovak4c_resources_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xa0c, tovak4c_reverb_select, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xa7c, tovak4c_level_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xaec, tovak4c_scene_cast_105, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xb44, tovak4c_scene_end_player, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xba8, tovak4c_scene_end_pair, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xcc8, tovak4c_scene_cast_4412, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xd34, tovak4c_scene_end_4412, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xd94, tovak4c_scene_cast_4410, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xdf0, tovak4c_scene_end_4410, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xe40, tovak4c_scene_cast_4414, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xeac, tovak4c_scene_end_4414, () -> void);
// Event tasks (guest tasks over their level event slot).
GUEST_OVERLAY_DECLARE(tovak4c, 0xf0c, tovak4c_switch_chain_task, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xfac, tovak4c_gate_scenes_task, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1390, tovak4c_approach_task, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1534, tovak4c_cue_129_task, (level_event_slot slot) -> void);

// The activation handlers and script starters (message handlers: entity
// record, live object or 0, message, argument; answer 0).
GUEST_OVERLAY_DECLARE(tovak4c, 0xb920, body_script_start, () -> void);     // creation hook
GUEST_OVERLAY_DECLARE(tovak4c, 0xb9e4, pad_activation_toggle, () -> void); // per frame
GUEST_OVERLAY_DECLARE(tovak4c, 0xba58, activation_on_off_handler, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xd768, activation_off_on_handler, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xd7b8, script_by_activation, () -> void);  // creation hook
GUEST_OVERLAY_DECLARE(tovak4c, 0xd81c, activation_switch_handler, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
// The flicker beam (current_object).
GUEST_OVERLAY_DECLARE(tovak4c, 0xcb44, flicker_beam_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xcf88, flicker_beam_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xd6ec, flicker_beam_release, () -> void);

// The three-stop mover (current_object, apart from the message handler and
// the two routines it calls) and its panel's per-frame update.
GUEST_OVERLAY_DECLARE(tovak4c, 0xd8b4, stop_mover_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xdd00, stop_mover_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xe5c4, stop_mover_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xe63c, stop_mover_message, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xecf8, stop_mover_pick_pair, (stop_mover_block block) -> u32);  // 1 a pair found
GUEST_OVERLAY_DECLARE(tovak4c, 0xef9c, stop_mover_zone_mask, (u32 id) -> u32);  // bit n: stop n's zone holds it
GUEST_OVERLAY_DECLARE(tovak4c, 0xf12c, stop_panel_update, () -> void);
// The linked switch (tovak4c_switch.cpp): class handlers on current_object.
GUEST_OVERLAY_DECLARE(tovak4c, 0x11520, linked_switch_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11790, linked_switch_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11974, linked_switch_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11a5c, linked_switch_turn_on, (linked_switch_block block) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11b08, linked_switch_turn_off, (linked_switch_block block) -> void);
// The jet emitter (tovak4c_jet.cpp); the message handler answers 0.
GUEST_OVERLAY_DECLARE(tovak4c, 0x11bbc, jet_emitter_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11d64, jet_emitter_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x121bc, jet_emitter_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1225c, jet_emitter_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0x125ec, jet_emitter_burst, () -> void);
// The scaling barrier (tovak4c_barrier.cpp).
GUEST_OVERLAY_DECLARE(tovak4c, 0x127e4, scaling_barrier_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x12898, scaling_barrier_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x12bfc, scaling_barrier_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x12ca0, scaling_barrier_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
// The scrolling texture, a mesh instance's update routine (+84; tovak4c_uv_scroll.cpp).
GUEST_OVERLAY_DECLARE(tovak4c, 0x12d4c, mesh_uv_scroll_animate, (mesh_instance mesh) -> void);
// The beam turret: creation, update with its firing step, release and messages.
GUEST_OVERLAY_DECLARE(tovak4c, 0xf278, beam_turret_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xf420, beam_turret_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xf8c4, beam_turret_fire, (beam_turret_block block, game_object turret) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xfd18, beam_turret_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xfdf0, beam_turret_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);  // 0
// The item conveyor: creation, per-frame update, release and the message
// handler with the three cases that have rows of their own.
GUEST_OVERLAY_DECLARE(tovak4c, 0x1012c, item_conveyor_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10404, item_conveyor_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10af4, item_conveyor_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10c18, item_conveyor_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10c88, item_conveyor_message_paused,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);  // 1 paused
GUEST_OVERLAY_DECLARE(tovak4c, 0x10cac, item_conveyor_message_blocked,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);  // 8 blocked
GUEST_OVERLAY_DECLARE(tovak4c, 0x10cb8, item_conveyor_message_delay,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);

// The effect rig: creation, update, release, the message handler (its five
// cases inline) and the two routines it calls.
GUEST_OVERLAY_DECLARE(tovak4c, 0x10cd8, effect_rig_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10e68, effect_rig_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11004, effect_rig_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x110a8, effect_rig_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);  // 0, or the points
GUEST_OVERLAY_DECLARE(tovak4c, 0x112c4, effect_rig_flash_start, (game_object object) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11390, effect_rig_points, (game_object object, u32 row) -> void);

GUEST_OVERLAY_DECLARE(tovak4c, 0x9f4, tovak4c_level_music, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xaa4, stream_stop_hook_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xac4, tovak4c_level_end, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xbc68, bezier_mover_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xf208, model_release_b_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a500, data_word_trap_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a610, data_word_trap_tovak4c_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a618, data_word_trap_tovak4c_c, () -> void);

#define QEL_TOVAK4C_TABLE_ROWS                                                                              \
    tovak4c_level_music::offset, stream_stop_hook_tovak4c::offset, tovak4c_level_end::offset,              \
        bezier_mover_release::offset, model_release_b_tovak4c::offset, data_word_trap_tovak4c::offset,    \
        data_word_trap_tovak4c_b::offset, data_word_trap_tovak4c_c::offset

// The level's object classes.
#define QEL_TOVAK4C_CLASS_ROWS                                                                              \
    body_script_start::offset, pad_activation_toggle::offset, activation_on_off_handler::offset,          \
        flicker_beam_create::offset, flicker_beam_update::offset, flicker_beam_release::offset,           \
        activation_off_on_handler::offset, script_by_activation::offset, activation_switch_handler::offset,  \
        stop_mover_create::offset, stop_mover_update::offset, stop_mover_release::offset,                 \
        stop_mover_message::offset, stop_mover_pick_pair::offset, stop_mover_zone_mask::offset,           \
        stop_panel_update::offset

// The level's own routines.
#define QEL_TOVAK4C_HEAD_ROWS                                                                               \
    tovak4c_opening::offset, tovak4c_resources_load::offset, tovak4c_resources_release::offset,            \
        tovak4c_reverb_select::offset, tovak4c_level_begin::offset, tovak4c_scene_cast_105::offset,        \
        tovak4c_scene_end_player::offset, tovak4c_scene_end_pair::offset, tovak4c_scene_cast_4412::offset, \
        tovak4c_scene_end_4412::offset, tovak4c_scene_cast_4410::offset, tovak4c_scene_end_4410::offset,   \
        tovak4c_scene_cast_4414::offset, tovak4c_scene_end_4414::offset, tovak4c_switch_chain_task::offset, \
        tovak4c_gate_scenes_task::offset, tovak4c_approach_task::offset, tovak4c_cue_129_task::offset

#define QEL_TOVAK4C_LINKED_SWITCH_ROWS                                                                      \
    linked_switch_create::offset, linked_switch_update::offset, linked_switch_release::offset,              \
        linked_switch_turn_on::offset, linked_switch_turn_off::offset
#define QEL_TOVAK4C_JET_EMITTER_ROWS                                                                        \
    jet_emitter_create::offset, jet_emitter_update::offset, jet_emitter_release::offset,                    \
        jet_emitter_message::offset, jet_emitter_burst::offset
#define QEL_TOVAK4C_SCALING_BARRIER_ROWS                                                                    \
    scaling_barrier_create::offset, scaling_barrier_update::offset, scaling_barrier_release::offset,        \
        scaling_barrier_message::offset
#define QEL_TOVAK4C_UV_SCROLL_ROWS mesh_uv_scroll_animate::offset
#define QEL_TOVAK4C_TURRET_ROWS                                                                         \
    beam_turret_create::offset, beam_turret_update::offset, beam_turret_fire::offset,                   \
        beam_turret_release::offset, beam_turret_message::offset

#define QEL_TOVAK4C_CONVEYOR_ROWS                                                                      \
    item_conveyor_create::offset, item_conveyor_update::offset, item_conveyor_release::offset,          \
        item_conveyor_message::offset, item_conveyor_message_paused::offset,                           \
        item_conveyor_message_blocked::offset, item_conveyor_message_delay::offset

#define QEL_TOVAK4C_RIG_ROWS                                                                            \
    effect_rig_create::offset, effect_rig_update::offset, effect_rig_release::offset,                   \
        effect_rig_message::offset, effect_rig_flash_start::offset, effect_rig_points::offset

namespace tovak4c_data {
// The beam turret's meshes (beam, muzzle, impact), particle templates (glow,
// impact) and loop sounds (firing, impact).
constexpr u32 turret_meshes[3] = {0x214ac, 0x2154c, 0x21608};
constexpr u32 turret_glow = 0x21670, turret_impact = 0x216ac;
constexpr u32 turret_fire_sound = 0x18ec8, turret_impact_sound = 0x18ee4;
constexpr s16 level_music = 33;
constexpr s16 begin_music = 31;
constexpr u32 opening_played = 123;  // byte of level_state_table
// Resource sets by area 0..3, the opening cutscene and the tasks' cutscenes.
constexpr u32 resource_sets[4] = {0x186f4, 0x18a90, 0x190c0, 0x194a4};
constexpr u32 opening_scene = 0x19e8c;
constexpr u32 approach_scene = 0x1a010, gate_scenes[3] = {0x1a0e8, 0x1a190, 0x1a268};
// The flicker beam: its vertex table (27 vertices), the x of its last three
// vertices, its mesh and its hum.
constexpr u32 beam_vertices = 0x20b3c, beam_vertex_count = 27, beam_end_x[3] = {0x20bfc, 0x20c04, 0x20c0c};
constexpr u32 beam_asset = 0x20ea0, beam_hum = 0x19088;
// The behaviour scripts of the script starters.
constexpr u32 body_script_off = 0x20654, body_script_on = 0x206d4;
constexpr u32 activation_script_off = 0x20fd0, activation_script_on = 0x21050;
// The three-stop mover: its stops (x, y, z and a spare halfword each), the
// zone ids of the stops (the pair search also reads the one after the
// current stop's), its particle template and sounds; the panel's click.
constexpr u32 stop_table = 0x21134, stop_zone_ids = 0x2114c, mover_particles = 0x211b8;
constexpr u32 mover_loop_sound = 0x18ffc, mover_loop_end_sound = 0x19018, mover_swing_sound = 0x19034;
constexpr u32 panel_click_sound = 0x18fe0;
// The linked switch: mesh assets of variant 0 and the others, the shard's
// colour keys, the heap tag of its list nodes, the toggle sound.
constexpr u32 switch_asset = 0x21b30, switch_asset_other = 0x21b60, switch_shard_keys = 0x21b90;
constexpr u32 heap_tag = 0x6c4, switch_toggle_sound = 0x18f8c;
// The jet emitter: mesh asset, particle templates of the moving and the
// middle group, the flickering vertices, the two loop sounds.
constexpr u32 jet_asset = 0x21c00, jet_spot_template = 0x21cac, jet_mid_template = 0x21d20;
constexpr u32 jet_flicker_list = 0x21c30, jet_flicker_count = 20;
constexpr u32 jet_loop_sounds[2] = {0x18f38, 0x18f54};
// The scaling barrier: mesh asset, particle template, its two sounds.
constexpr u32 barrier_asset = 0x21e84, barrier_template = 0x21f18;
constexpr u32 barrier_sounds[2] = {0x19370, 0x193c4};
// The scrolling texture: the word holding its source primitives.
constexpr u32 uv_scroll_source = 0x1780c;
// The item conveyor: its message jump table (six cases, three inline), the
// spawn particle template, the texture-scroll pairs and the layout's heap tags.
constexpr u32 conveyor_cases = 0x65c, conveyor_case_count = 6;
constexpr u32 conveyor_start = 0x10c54, conveyor_stop = 0x10c68, conveyor_is_running = 0x10c7c;
constexpr u32 conveyor_spawn_template = 0x217e4, conveyor_scroll_pairs = 0x21778;
constexpr u32 conveyor_tags[3] = {0x638, 0x644, 0x650};  // head node, further nodes, distances
// The effect rig: its model resource, the message jump table (five cases
// inside the handler, which ends where the flash start begins), the flash's
// vertex list and mesh, the point rows, the emitter template and heap tag.
constexpr u32 rig_resource = 605;
constexpr u32 rig_cases = 0x67c, rig_case_count = 5;
constexpr u32 rig_case_at[5] = {0x110f4, 0x1113c, 0x1114c, 0x11164, 0x11254};
constexpr u32 rig_flash_vertices = 0x21970, rig_flash_vertex_count = 21;
constexpr u32 rig_point_rows = 0x219c4, rig_row_count = 6;  // eight words a row
constexpr u32 rig_flash_mesh = 0x21940, rig_emitter = 0x21a88, rig_tag = 0x690;
constexpr u32 rig_loop_sound = 329, rig_stop_sound = 330;
}  // namespace tovak4c_data
static_assert(image_fits<u32>(tovak4c_image, tovak4c_data::jet_flicker_list, tovak4c_data::jet_flicker_count) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::uv_scroll_source) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::barrier_template));
static_assert(image_fits<u32>(tovak4c_image, tovak4c_data::rig_cases, tovak4c_data::rig_case_count) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::rig_flash_vertices,
                              tovak4c_data::rig_flash_vertex_count) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::rig_point_rows, 8 * tovak4c_data::rig_row_count));
static_assert(image_fits<u32>(tovak4c_image, tovak4c_data::conveyor_cases, tovak4c_data::conveyor_case_count) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::conveyor_scroll_pairs) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::conveyor_spawn_template));
static_assert(image_fits<u32>(tovak4c_image, tovak4c_data::resource_sets[3]) &&
              image_fits<mesh_vertex>(tovak4c_image, tovak4c_data::beam_vertices, tovak4c_data::beam_vertex_count) &&
              tovak4c_data::beam_end_x[0] == tovak4c_data::beam_vertices + 24 * 8 &&
              image_fits<u32>(tovak4c_image, tovak4c_data::activation_script_on) &&
              image_fits<short_vector>(tovak4c_image, tovak4c_data::stop_table, 3) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::stop_zone_ids, 4) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::gate_scenes[2]));
