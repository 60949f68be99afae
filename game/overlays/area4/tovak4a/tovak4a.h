// Level 4a (`tovak4a`): the short routines at the start of its code that the
// level definition and the cutscene definitions name (item gifts, actor
// casting, the track refresh, the state reset and the opening), its two
// per-frame hooks (music choice and side triggers), its three level event
// tasks, the twin lock, the charge gauge and the junction signal and lamp
// classes, and the image's own forms of routines other images link (a message
// pair, the rail car's and twin lock's release handlers, an event forwarder,
// the trap rows after the code). Nothing in the image calls them by name.
//
// The level keeps its persistent state in two bytes of the saved group
// table (`level_state_table`): the state byte (junction switches 0-3 and the
// enable bit of the track machinery) and the opening-played byte.
#pragma once
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/game_object.h"
#include "game/records/interact_point.h"
#include "game/records/level_event_slot.h"
#include "game/records/game_object.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"

GUEST_OVERLAY_DECLARE(tovak4a, 0x3a8, tovak4a_give_180, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x3c8, tovak4a_scene_cast_6, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x40c, tovak4a_give_181, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x42c, tovak4a_scene_cast_2269, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x514, tovak4a_track_refresh, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x5f0, tovak4a_scene_cast_pair, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x628, tovak4a_message_pair, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4a, 0x660, tovak4a_state_reset, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x684, tovak4a_music_select, () -> void);    // per frame
GUEST_OVERLAY_DECLARE(tovak4a, 0x814, tovak4a_opening, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x874, tovak4a_side_triggers, () -> void);   // per frame
GUEST_OVERLAY_DECLARE(tovak4a, 0xa3c, tovak4a_wait_scene_task, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak4a, 0xa98, tovak4a_key_sequence_task, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0xc9c, tovak4a_pickup_restore_task, (level_event_slot slot) -> void);
// The rail car (current_object; its place and segment load are called by
// its create and update only).
GUEST_OVERLAY_DECLARE(tovak4a, 0x1498, rail_car_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x1654, rail_car_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x19f4, rail_car_place, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x1cd8, rail_car_segment_load, (u32 node) -> void);
// The junction panel.
GUEST_OVERLAY_DECLARE(tovak4a, 0x2a20, junction_panel_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x2abc, junction_panel_lamps, (game_object panel) -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x2d2c, junction_panel_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x32dc, junction_panel_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x3368, junction_panel_message, (u32 entity, u32 object, u32 message) -> u32);
// The image's forms of linked routines.
GUEST_OVERLAY_DECLARE(tovak4a, 0x1df8, rail_car_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x206c, twin_lock_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x7154, object_event_forward_tovak4a, (object_event event) -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0xf0b4, data_word_trap_tovak4a, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0xf154, data_word_trap_tovak4a_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0xf15c, data_word_trap_tovak4a_c, () -> void);

// The twin lock: two points served in order with items 59 and 58.
GUEST_OVERLAY_DECLARE(tovak4a, 0x1e6c, twin_lock_create, () -> void);  // current_object
GUEST_OVERLAY_DECLARE(tovak4a, 0x20b4, twin_lock_message, (u32 entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak4a, 0x20d8, twin_lock_first_use, (interact_point point, s32 item) -> u32);  // 1 taken
GUEST_OVERLAY_DECLARE(tovak4a, 0x2138, twin_lock_second_use, (interact_point point, s32 item) -> u32);
// The charge gauge: a four-segment bar on its mesh and a hum that follows it.
GUEST_OVERLAY_DECLARE(tovak4a, 0x21a8, charge_gauge_create, () -> void);  // current_object
GUEST_OVERLAY_DECLARE(tovak4a, 0x2298, charge_gauge_hum, () -> void);     // per frame
GUEST_OVERLAY_DECLARE(tovak4a, 0x26ec, charge_gauge_show, (s32 value) -> void);  // 0..4096
GUEST_OVERLAY_DECLARE(tovak4a, 0x2850, charge_gauge_bar_set, (u32 first, u32 second, s32 value) -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x2958, charge_gauge_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x29d0, charge_gauge_message, (u32 entity, u32 object, u32 message) -> u32);
// The junction signal and lamp: the look of one switch of the state byte.
GUEST_OVERLAY_DECLARE(tovak4a, 0x33a4, junction_signal_create, () -> void);  // current_object
GUEST_OVERLAY_DECLARE(tovak4a, 0x33d0, junction_signal_model, (game_object signal) -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x355c, junction_signal_message, (u32 entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak4a, 0x3598, junction_lamp_create, () -> void);  // current_object
GUEST_OVERLAY_DECLARE(tovak4a, 0x3604, junction_lamp_colour, (game_object lamp) -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x36fc, junction_lamp_message, (u32 entity, u32 object, u32 message) -> u32);

// The level's own routines, and the image's forms of linked ones (with the
// trap rows).
#define QEL_TOVAK4A_HEAD_ROWS                                                                              \
    tovak4a_give_180::offset, tovak4a_scene_cast_6::offset, tovak4a_give_181::offset,                      \
        tovak4a_scene_cast_2269::offset, tovak4a_track_refresh::offset, tovak4a_scene_cast_pair::offset,   \
        tovak4a_state_reset::offset, tovak4a_music_select::offset, tovak4a_opening::offset,                \
        tovak4a_side_triggers::offset, tovak4a_wait_scene_task::offset, tovak4a_key_sequence_task::offset, \
        tovak4a_pickup_restore_task::offset
#define QEL_TOVAK4A_CLASS_ROWS                                                                              \
    rail_car_create::offset, rail_car_update::offset, rail_car_place::offset, rail_car_segment_load::offset, \
        junction_panel_create::offset, junction_panel_lamps::offset, junction_panel_update::offset,        \
        junction_panel_release::offset, junction_panel_message::offset
#define QEL_TOVAK4A_TABLE_ROWS                                                                              \
    tovak4a_message_pair::offset, rail_car_release::offset, twin_lock_release::offset,                     \
        object_event_forward_tovak4a::offset, data_word_trap_tovak4a::offset, data_word_trap_tovak4a_b::offset, \
        data_word_trap_tovak4a_c::offset

#define QEL_TOVAK4A_TWIN_LOCK_ROWS \
    twin_lock_create::offset, twin_lock_message::offset, twin_lock_first_use::offset, twin_lock_second_use::offset
#define QEL_TOVAK4A_CHARGE_GAUGE_ROWS                                                                      \
    charge_gauge_create::offset, charge_gauge_hum::offset, charge_gauge_show::offset,                      \
        charge_gauge_bar_set::offset, charge_gauge_release::offset, charge_gauge_message::offset
#define QEL_TOVAK4A_JUNCTION_ROWS                                                                          \
    junction_signal_create::offset, junction_signal_model::offset, junction_signal_message::offset,        \
        junction_lamp_create::offset, junction_lamp_colour::offset, junction_lamp_message::offset

// The state byte and the opening-played byte of `level_state_table`.
namespace tovak4a_state {
constexpr u32 state_byte = 127, opening_played = 126;
constexpr u8 switch_bits = 0xf;  // junction switches 0-3: a set bit takes the alternate links
constexpr u8 enabled = 0x10;     // the track machinery runs
constexpr u8 after_reset = 0x2;  // switch 1 thrown, everything else clear
inline u8 byte(guest_context& ctx) { return level_state_table(ctx, state_byte); }
inline void set_byte(guest_context& ctx, u8 v) { level_state_table.set(ctx, state_byte, v); }
}  // namespace tovak4a_state

namespace tovak4a_data {
constexpr u32 opening_scene = 0xeb80, wait_scene = 0xed64, key_scene = 0xef70, final_scene = 0xf038;
// The side triggers: object ids (s32, ended by 0) and one side flag per id;
// the ids end where the flags begin.
constexpr u32 trigger_ids = 0xf164, trigger_sides = 0xf178;
constexpr u32 trigger_capacity = (trigger_sides - trigger_ids) / 4;
// The twin lock: its mesh asset and the four corners of point B's marker.
constexpr u32 lock_mesh = 0xf9dc;
constexpr u32 lock_corners[4] = {0xfa0c, 0xfa14, 0xfa1c, 0xfa24};
// The charge gauge: mesh asset, hum, the bar's two base points and axes
// (three 16-bit values each) and the eight bar vertices (8 bytes each) the
// gauge writes.
constexpr u32 gauge_mesh = 0xfc10, gauge_hum = 0xe8c4;
constexpr u32 bar_base_a = 0x94, bar_base_b = 0x9c, bar_axis_a = 0xa4, bar_axis_b = 0xac;
constexpr u32 bar_vertices = 0xd458, bar_vertex_count = 8;
// The junction signal's four mesh assets, the lamp's asset and its three
// colour words.
constexpr u32 signal_disabled = 0xffbc, signal_straight = 0xff40, signal_thrown_0 = 0xfe48, signal_thrown_1 = 0xfec4;
constexpr u32 lamp_mesh = 0x10034, lamp_disabled = 0x10024, lamp_colour_a = 0xfff4, lamp_colour_b = 0x1000c;
// The rail path: one node word per node, then the nodes' points (s16 x, y, z
// and a spare halfword). The points begin where 28 node words end, so no
// node index past 27 has a point.
constexpr u32 rail_nodes = 0xf464, rail_points = 0xf4d4, rail_node_count = (rail_points - rail_nodes) / 4;
constexpr u32 car_asset = 0xf690, car_running_sound = 0xe88c, car_stop_sound = 0xe8a8;
// The car's trail ring (80 points) and its index word; the debug texts.
constexpr u32 trail_ring = 0xf6c0, trail_length = 80, trail_index = 0xf940;
constexpr u32 car_texts[3] = {0x5c, 0x68, 0x78};
// The junction panel: its mesh and sounds; the rail car's object id.
constexpr u32 panel_asset = 0xfce8, panel_click = 0xe9a4, panel_buzz = 0xe9c0;
constexpr s32 rail_car_id = 2065;
}  // namespace tovak4a_data
static_assert(image_fits<u32>(tovak4a_image, tovak4a_data::final_scene) &&
              image_fits<s32>(tovak4a_image, tovak4a_data::trigger_sides, tovak4a_data::trigger_capacity) &&
              image_fits<u32>(tovak4a_image, tovak4a_data::lock_corners[3], 2) &&
              image_fits<s16>(tovak4a_image, tovak4a_data::bar_axis_b, 3) &&
              image_fits<u32>(tovak4a_image, tovak4a_data::bar_vertices, 2 * tovak4a_data::bar_vertex_count) &&
              image_fits<u32>(tovak4a_image, tovak4a_data::gauge_mesh) &&
              image_fits<u32>(tovak4a_image, tovak4a_data::lamp_mesh) &&
              image_fits<u32>(tovak4a_image, tovak4a_data::rail_nodes, tovak4a_data::rail_node_count) &&
              image_fits<short_vector>(tovak4a_image, tovak4a_data::rail_points, tovak4a_data::rail_node_count) &&
              image_fits<short_vector>(tovak4a_image, tovak4a_data::trail_ring, tovak4a_data::trail_length) &&
              image_fits<s32>(tovak4a_image, tovak4a_data::trail_index) &&
              image_fits<u32>(tovak4a_image, tovak4a_data::panel_buzz));
// Music countdowns: the pause after the quiet gap, and the quiet gap after a track.
IMAGE_VARIABLE(s32, tovak4a_music_pause, tovak4a_image, 0xe494);
IMAGE_VARIABLE(s32, tovak4a_music_quiet, tovak4a_image, 0xe498);
// The pickup restore task's lookup kind word (1 live object, 0 not).
IMAGE_VARIABLE(s32, tovak4a_restore_kind, tovak4a_image, 0x117f0);
