// Level 4b (`tovak4b`): the level's hooks, scene callbacks, activators and
// event task at the start of its code, its carriage routines and carriage
// traffic controller, the bobbing machine and zone watcher classes, and the
// image's own forms of routines that other images link with other behaviour
// (the frame forwarder to the traffic controller, the level music, two
// mesh-chain releases, an event forwarder) with the trap rows after its code.
//
// The traffic keeps all its state in the image's data: two delays, the next
// route, the places, the signal ids, the halt and hold words, the alarm
// handle, the zones of the routes and the ten carriage slots.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/carriage_slot.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"

// Hooks, scene callbacks, activators, the event task and two object callbacks.
GUEST_OVERLAY_DECLARE(tovak4b, 0x6bc, tovak4b_scene_cast_286, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x710, tovak4b_opening_done, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x76c, tovak4b_activate_65, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x794, tovak4b_activate_79, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x7bc, tovak4b_activate_58, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x7e4, tovak4b_activate_47, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x80c, tovak4b_level_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x894, tovak4b_level_end, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x99c, tovak4b_flag_14_task, () -> void);  // a guest task
GUEST_OVERLAY_DECLARE(tovak4b, 0xa10, motion_events_clear, () -> void);   // current_object
GUEST_OVERLAY_DECLARE(tovak4b, 0x3410, tovak4b_private_bit_set, () -> void);
// The carriages.
GUEST_OVERLAY_DECLARE(tovak4b, 0x7c28, carriage_init, () -> void);  // creation hook, current_object
GUEST_OVERLAY_DECLARE(tovak4b, 0x7d84, carriage_show, (game_object object, u32 show) -> void);  // 1 show, 0 hide
GUEST_OVERLAY_DECLARE(tovak4b, 0x7e48, carriage_model_load, (game_object object, u32 entry, u32 second_entry) -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x7f58, carriage_model_replace, (game_object object, u32 entry, u32 second_entry) -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x801c, carriage_activate, (game_object object) -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x804c, carriage_deactivate, (game_object object) -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x8080, carriage_collision_mark, (game_object object) -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x80cc, carriage_reskin, (game_object object, s32 route) -> void);
// The traffic.
GUEST_OVERLAY_DECLARE(tovak4b, 0x814c, carriage_traffic_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x82f0, tovak4b_sequence_controller, () -> u32);  // once a frame
// The bobbing machine and the zone watcher: objects that call the level's
// script entry while the player stands in their zone.
GUEST_OVERLAY_DECLARE(tovak4b, 0x75c4, bobbing_machine_create, () -> void);  // current_object
GUEST_OVERLAY_DECLARE(tovak4b, 0x7680, bobbing_machine_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x7708, bobbing_machine_message, (u32 entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x77b0, bobbing_machine_update, () -> void);  // per frame
GUEST_OVERLAY_DECLARE(tovak4b, 0x7a80, zone_watcher_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x7afc, zone_watcher_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x7b44, zone_watcher_update, () -> void);  // per frame
// The conveyor.
GUEST_OVERLAY_DECLARE(tovak4b, 0x8978, conveyor_create, () -> void);  // creation hook, current_object
GUEST_OVERLAY_DECLARE(tovak4b, 0x89fc, conveyor_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x8a84, conveyor_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x8ef0, conveyor_message, (entity_record entity, u32 object, u32 message) -> u32);
// The cable lift.
GUEST_OVERLAY_DECLARE(tovak4b, 0x8f6c, cable_lift_create, () -> void);  // creation hook, current_object
GUEST_OVERLAY_DECLARE(tovak4b, 0x9070, cable_lift_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x9124, cable_lift_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x91c0, cable_lift_message, (entity_record entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x9228, cable_lift_place, (game_object object, u32 moved) -> void);
// The image's forms of linked routines.
GUEST_OVERLAY_DECLARE(tovak4b, 0x874, tovak4b_sequence_forward, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x8bc, tovak4b_level_music, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x757c, held_mesh_release_tovak4b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x7d3c, held_mesh_release_tovak4b_b, () -> void);  // the carriage's route sign
GUEST_OVERLAY_DECLARE(tovak4b, 0x82e8, hud_load_tovak4b, () -> void);            // the image's copy: no effect
GUEST_OVERLAY_DECLARE(tovak4b, 0xe564, object_event_forward_tovak4b, (object_event event) -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x13758, data_word_trap_tovak4b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x13828, data_word_trap_tovak4b_c, () -> void);

// The panel and hold button.
GUEST_OVERLAY_DECLARE(tovak4b, 0x963c, button_panel_create, () -> void);  // creation hook, current_object
GUEST_OVERLAY_DECLARE(tovak4b, 0x973c, button_panel_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x9898, button_panel_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x9904, button_panel_message, (entity_record entity, u32 object, u32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak4b, 0x99d8, button_panel_paint, () -> void);  // current_object
GUEST_OVERLAY_DECLARE(tovak4b, 0x9acc, hold_button_create, () -> void);  // released by the lever switch's +0x9b34
GUEST_OVERLAY_DECLARE(tovak4b, 0x9b84, hold_button_update, () -> void);

// Paints a mesh primitive with texture-table entry `entry` (its palette, page
// byte with the primitive's blending bits kept, and four UV words); false,
// painting nothing, when the entry lies outside the table.
bool tovak4b_primitive_paint(guest_context& ctx, const mesh_primitive& p, s32 entry);

// The level's own routines.
#define QEL_TOVAK4B_HEAD_ROWS                                                                                 \
    tovak4b_scene_cast_286::offset, tovak4b_opening_done::offset, tovak4b_activate_65::offset,                \
        tovak4b_activate_79::offset, tovak4b_activate_58::offset, tovak4b_activate_47::offset,                \
        tovak4b_level_begin::offset, tovak4b_level_end::offset, tovak4b_flag_14_task::offset,                 \
        motion_events_clear::offset, tovak4b_private_bit_set::offset, carriage_init::offset,                  \
        carriage_show::offset, carriage_model_load::offset, carriage_model_replace::offset,                   \
        carriage_activate::offset, carriage_deactivate::offset, carriage_collision_mark::offset,              \
        carriage_reskin::offset, carriage_traffic_setup::offset, tovak4b_sequence_controller::offset
#define QEL_TOVAK4B_ZONE_OBJECT_ROWS                                                                       \
    bobbing_machine_create::offset, bobbing_machine_release::offset, bobbing_machine_message::offset,      \
        bobbing_machine_update::offset, zone_watcher_create::offset, zone_watcher_release::offset,         \
        zone_watcher_update::offset
// The level's object classes.
#define QEL_TOVAK4B_CLASS_ROWS                                                                                \
    conveyor_create::offset, conveyor_release::offset, conveyor_update::offset, conveyor_message::offset,      \
        cable_lift_create::offset, cable_lift_update::offset, cable_lift_release::offset,                    \
        cable_lift_message::offset, cable_lift_place::offset, button_panel_create::offset,                    \
        button_panel_update::offset, button_panel_release::offset, button_panel_message::offset,             \
        button_panel_paint::offset, hold_button_create::offset, hold_button_update::offset
// The image's forms of linked routines and its trap rows.
#define QEL_TOVAK4B_TABLE_ROWS                                                                               \
    tovak4b_sequence_forward::offset, tovak4b_level_music::offset, held_mesh_release_tovak4b::offset,         \
        held_mesh_release_tovak4b_b::offset, hud_load_tovak4b::offset, object_event_forward_tovak4b::offset,  \
        data_word_trap_tovak4b::offset, data_word_trap_tovak4b_c::offset

namespace tovak4b_data {
constexpr s16 level_music = 30;
// Scene data: the face-point record, the slot block and the opening cutscene.
constexpr u32 face_point = 0x12bb0, slot_block = 0x12ba0, opening_scene = 0x12dac;
constexpr u32 alarm_sound = 0x1351c;
constexpr u32 sign_asset = 0x18630;  // the route sign's mesh asset
// The traffic's jump tables: five shuttle steps, six route steps, all case
// entries inside the controller (which ends where the next row begins).
constexpr u32 shuttle_steps = 0x3a8, route_steps = 0x3c0;
constexpr u32 shuttle_step_count = 5, route_step_count = 6;
constexpr u32 controller_end = 0x8978;
// Places: s32 x, y, z and a spare word each.
constexpr u32 place_size = 16;
constexpr u32 route_starts = 0x1867c, route_entry_place = 0x186bc, shuttle_entry_place = 0x186cc,
              parking_place = 0x186dc;
constexpr u32 route_count = 4;
constexpr u32 signal_ids = 0x186ec;  // s32[8]
constexpr u32 skin_table = 0x18660;  // s32[4], texture table entries by route
constexpr u32 traffic_zones = 0x19bf0;  // the four route ends, station, exit, meeting
constexpr u32 zone_count = 7, station_zone = 4, exit_zone = 5, meeting_zone = 6;
constexpr u32 shuttle_slots = 0x19c0c, route_slots = 0x19c30;
constexpr u32 shuttle_count = 2, route_carriage_count = 8;
// The bobbing machine's two mesh assets, the zone watcher's, and the data the
// watcher hands the main executable while the player rides a carriage.
constexpr u32 bobbing_base_mesh = 0x18378, bobbing_part_mesh = 0x18424, watcher_mesh = 0x184f8;
constexpr u32 watcher_ride_data = 0x37c;
// The conveyor: its sub-index table (s32, by entity option byte) and sounds.
constexpr u32 conveyor_sub_index = 0x18718, conveyor_sub_index_count = 256;
constexpr u32 conveyor_sound = 0x134e4, conveyor_stop_sound = 0x13500;
// The cable lift: its two tracks (four keys of s16 x, y, z and a spare each)
// and sounds.
constexpr u32 lift_track = 0x187d0, carried_track = 0x187f0, track_keys = 4;
constexpr u32 lift_middle_sound = 0x13554, lift_end_sound = 0x13570, lift_stop_sound = 0x1358c;
// The button panel: its mesh asset and four s32 tables by button (mesh face
// of each point, primitive of each light, target object id, cutscene).
constexpr u32 panel_asset = 0x1896c, panel_faces = 0x1899c, panel_prims = 0x189ac, panel_targets = 0x188c4,
              panel_scenes = 0x188b4, panel_buttons = 4;
constexpr u32 hold_button_asset = 0x18a54;
}  // namespace tovak4b_data
static_assert(image_fits<u32>(tovak4b_image, tovak4b_data::shuttle_steps, tovak4b_data::shuttle_step_count) &&
              image_fits<u32>(tovak4b_image, tovak4b_data::route_steps, tovak4b_data::route_step_count) &&
              image_fits<long_vector>(tovak4b_image, tovak4b_data::route_starts) &&
              image_fits<long_vector>(tovak4b_image, tovak4b_data::parking_place) &&
              image_fits<u32>(tovak4b_image, tovak4b_data::watcher_mesh) &&
              image_fits<s32>(tovak4b_image, tovak4b_data::signal_ids, 8) &&
              image_fits<s32>(tovak4b_image, tovak4b_data::conveyor_sub_index, tovak4b_data::conveyor_sub_index_count) &&
              image_fits<short_vector>(tovak4b_image, tovak4b_data::lift_track, tovak4b_data::track_keys) &&
              image_fits<s32>(tovak4b_image, tovak4b_data::panel_faces, tovak4b_data::panel_buttons) &&
              image_fits<s32>(tovak4b_image, tovak4b_data::panel_prims, tovak4b_data::panel_buttons) &&
              image_fits<s32>(tovak4b_image, tovak4b_data::panel_targets, tovak4b_data::panel_buttons) &&
              image_fits<s32>(tovak4b_image, tovak4b_data::panel_scenes, tovak4b_data::panel_buttons) &&
              image_fits<short_vector>(tovak4b_image, tovak4b_data::carried_track, tovak4b_data::track_keys) &&
              image_fits<s32>(tovak4b_image, tovak4b_data::skin_table, tovak4b_data::route_count) &&
              image_fits<u32>(tovak4b_image, tovak4b_data::traffic_zones, tovak4b_data::zone_count) &&
              image_fits<carriage_slot>(tovak4b_image, tovak4b_data::shuttle_slots, tovak4b_data::shuttle_count) &&
              image_fits<carriage_slot>(tovak4b_image, tovak4b_data::route_slots,
                                        tovak4b_data::route_carriage_count) &&
              tovak4b_data::route_starts + tovak4b_data::place_size * tovak4b_data::route_count ==
                  tovak4b_data::route_entry_place);
IMAGE_VARIABLE(s32, traffic_route_delay, tovak4b_image, 0x18670);
IMAGE_VARIABLE(s32, traffic_next_route, tovak4b_image, 0x18674);
IMAGE_VARIABLE(s32, traffic_shuttle_delay, tovak4b_image, 0x18678);
IMAGE_VARIABLE(s32, traffic_halt_signalled, tovak4b_image, 0x1870c);
IMAGE_VARIABLE(s32, traffic_hold_flag, tovak4b_image, 0x18710);  // non-zero: shuttles may not pair
IMAGE_VARIABLE(s32, traffic_alarm_sound, tovak4b_image, 0x18714);  // -1 none
IMAGE_VARIABLE(u32, traffic_control_object, tovak4b_image, 0x19c2c);
