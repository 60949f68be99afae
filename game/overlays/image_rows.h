// The function rows of the images that have no module of their own yet: for
// each, one list of every row any module places in it, sorted at build time
// (images with their own module keep theirs there: gt_rows, tovak1_rows,
// tovak3g_rows).
#pragma once
#include <array>

#include "game/overlays/aiming_gun/aiming_gun.h"
#include "game/overlays/aligned_gte_actor/aligned_gte_actor.h"
#include "game/overlays/area3_classes/linked_group.h"
#include "game/overlays/area3_classes/mounted_gun.h"
#include "game/overlays/area3_classes/sentry_gun.h"
#include "game/overlays/blast_object/blast_object.h"
#include "game/overlays/geometry_machine/geometry_machine.h"
#include "game/overlays/gun_turret/hud_linked_actor.h"
#include "game/overlays/gte_shape_drawer/gte_shape_drawer.h"
#include "game/overlays/gun_turret/scope_station.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit.h"
#include "game/overlays/image_layout.h"
#include "game/overlays/keyframe_track/keyframe_track.h"
#include "game/overlays/lamp/lamp.h"
#include "game/overlays/level1/level1_copies.h"
#include "game/overlays/level_4d_5a/level_4d_5a.h"
#include "game/overlays/level_buffers.h"
#include "game/overlays/multi_buffer_machine/multi_buffer_machine.h"
#include "game/overlays/path_vehicle/path_vehicle.h"
#include "game/overlays/pickup_grant/pickup_grant.h"
#include "game/overlays/ranged_attacker/ranged_attacker.h"
#include "game/overlays/rotating_gte_object/rotating_gte_object.h"
#include "game/overlays/shot_darkened_surface/shot_darkened_surface.h"
#include "game/overlays/track_ride/track_ride.h"
#include "game/overlays/twin_joint_pose/twin_joint_pose.h"
#include "game/overlays/vehicle_body/vehicle_body.h"
#include "game/overlays/zone_barrier/zone_barrier.h"
#include "game/overlays/effect_launcher/effect_launcher.h"
#include "game/overlays/registered_object/registered_object.h"
#include "game/overlays/segmented_body/segmented_body.h"
#include "game/overlays/task_driven_machine/task_driven_machine.h"
#include "game/overlays/area4_projectile/area4_projectile.h"
#include "game/overlays/jointed_machine/jointed_machine.h"
#include "game/overlays/nearby_cells/nearby_cells.h"
#include "game/overlays/level_4d_5a/ti_objects.h"
#include "game/overlays/level_4d_5a/tovak5a_objects.h"
#include "game/overlays/gun_machine/gun_machine.h"
#include "game/overlays/character_variant/character_variant.h"
#include "game/overlays/grid_character/grid_character.h"
#include "game/overlays/lever_switch/lever_switch.h"
#include "game/overlays/scripted_character/scripted_character.h"
#include "game/overlays/track_ride/track_ride_control.h"
#include "game/overlays/aiming_gun_b/aiming_gun_b.h"
#include "game/overlays/level_2a/level_2a.h"
#include "game/overlays/level_3a/level_3a.h"
#include "game/overlays/group_spawner/group_spawner.h"
#include "game/overlays/armoured_vehicle/armoured_vehicle.h"
#include "game/overlays/sweeping_beam/sweeping_beam.h"
#include "game/overlays/small_handlers/small_handlers.h"
#include "game/overlays/area3_classes/controller_hooks.h"
#include "game/overlays/area3_classes/effect_trigger.h"
#include "game/overlays/area3_classes/grid_effect.h"
#include "game/overlays/area3_classes/message_machine.h"
#include "game/overlays/level_3b_3g/panel_actor.h"
#include "game/overlays/gun_machine/level4e_objects.h"
#include "game/overlays/area5_character/area5_character.h"
#include "game/overlays/level_2a/dial_lock.h"
#include "game/overlays/level_2b/level_2b.h"
#include "game/overlays/meter_panel/meter_panel.h"
#include "game/overlays/switch_panel/switch_panel.h"
#include "game/overlays/level_3b_3g/tovak3b.h"
#include "game/overlays/level_3b_3g/tovak3c.h"
#include "game/overlays/level_3b_3g/tovak3d.h"
#include "game/overlays/level_3b_3g/tovak3d_vehicle.h"
#include "game/overlays/level_3b_3g/tovak3e.h"
#include "game/overlays/level_3b_3g/relay_beam.h"
#include "game/overlays/area3_classes/point_tables.h"
#include "game/overlays/level_2c/level_2c.h"
#include "game/overlays/level_2c/beacon_lamp.h"
#include "game/overlays/level_2c/beam_barrier.h"
#include "game/overlays/level_2c/link_panel.h"
#include "game/overlays/level_2d/tovak2d.h"
#include "game/overlays/level_3b_3g/beam_barrier.h"
#include "game/overlays/level_3b_3g/ring_maker_c.h"
#include "game/overlays/level_3b_3g/shatter_object.h"
#include "game/overlays/level_3b_3g/zone_current.h"
#include "game/overlays/companion_spawner/companion_spawner.h"
#include "game/overlays/homing_beam/homing_beam.h"
#include "game/overlays/level_2b/code_lock.h"
#include "game/overlays/rotating_gun/rotating_gun.h"
#include "game/overlays/level_2b/small_objects.h"
#include "game/overlays/armed_char/armed_char.h"
#include "game/overlays/clinger/clinger.h"
#include "game/overlays/texture_scroll/texture_scroll.h"
#include "game/overlays/item_holder/item_holder.h"
#include "game/overlays/item_socket/item_socket.h"
#include "game/overlays/path_mover/path_mover.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/overlays/level_6/level_6.h"
#include "game/overlays/level_6/level_6_copies.h"
#include "game/overlays/level_6/tovak6a_blast.h"
#include "game/overlays/level_6/tovak6a_guardian.h"
#include "game/overlays/level_6/tovak6a_objects.h"
#include "game/overlays/level_6/tovak6b_console.h"
#include "game/overlays/level_6/tovak6b_head.h"
#include "game/overlays/level_6/tovak6c_head.h"
#include "game/overlays/level_6/tovak6d_machine.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/overlays/level_6/tovak6d_fight.h"
#include "game/overlays/level_6/tovak6d_parts.h"
#include "game/overlays/area6_actor_group/area6_actor_group.h"

// Pastes the image name onto level_buffers_in_, so tovak2a gives level_buffers_in_tovak2a.alloc,
// level_buffers_in_tovak2a.free. These are members of a layout object, not ::offset constants, and
// the object must be usable at compile time for the lists to be constexpr. No comma ends the
// macro; the list that uses it writes its own.
#define QEL_BUFFER_ROWS(ov) level_buffers_in_##ov.alloc, level_buffers_in_##ov.free
// Twenty rows for one image, each the offset of a declaration whose name ends in the image's name.
// An image that takes this macro must declare all twenty, or its list does not compile; an image
// with only some of them has to write those out singly. The mesh and trail rows at the front
// travel with the mounted gun's, so don't list them again beside the macro.
#define QEL_GUN_ROWS(ov)                                                                                   \
    mesh_drift_update_##ov::offset, mesh_fade_update_##ov::offset, trail_strip_build_##ov::offset,           \
        mounted_gun_setup_##ov::offset, mounted_gun_effect_refresh_##ov::offset, mounted_gun_release_##ov::offset, \
        mounted_gun_update_##ov::offset, mounted_gun_weapons_update_##ov::offset,                           \
        mounted_gun_senses_update_##ov::offset, mounted_gun_motion_mark_##ov::offset, mounted_gun_halt_##ov::offset, \
        mounted_gun_resume_##ov::offset, mounted_gun_projectile_launch_##ov::offset,                         \
        mounted_gun_beam_fire_##ov::offset, mounted_gun_release_parts_##ov::offset,                          \
        mounted_gun_point_beyond_target_##ov::offset, mounted_gun_point_around_target_##ov::offset,          \
        mounted_gun_is_weakened_##ov::offset,                                                              \
        mounted_gun_event_##ov::offset, mounted_gun_message_##ov::offset

// The pattern for all the lists below: each macro expands to comma-separated offsets,
// std::to_array<u32> counts them, and image_rows_sorted puts them in order. A new row can
// therefore go anywhere between the braces, and no size needs changing. A macro must give at least
// one entry, since an empty one would leave two commas side by side. The event row of the gun
// turret is a macro of its own, because other images take the turret's rows without it.
inline constexpr auto tovak2a_rows = image_rows_sorted(std::to_array<u32>({QEL_GUN_TURRET_ROWS(tovak2a), QEL_GUN_TURRET_EVENT_ROW(tovak2a), QEL_SCOPE_STATION_ROWS(tovak2a), scene_place_three_actors::offset, scene_spawn_three_actors::offset, QEL_BUFFER_ROWS(tovak2a),
                                                                            QEL_AIMING_GUN_ROWS(tovak2a),
    QEL_ALIGNED_GTE_ACTOR_ROWS(tovak2a),
    QEL_LAMP_ROWS(tovak2a), QEL_MULTI_BUFFER_MACHINE_ROWS(tovak2a), QEL_HUD_ARMED_UNIT_ROWS(tovak2a), QEL_RANGED_ATTACKER_ROWS(tovak2a), QEL_PAIRED_MESH_ROW(tovak2a),
    QEL_REGISTERED_OBJECT_ROWS(tovak2a),
    QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak2a),
    QEL_SMALL_HANDLER_ROWS_TOVAK2A, QEL_AIMING_GUN_B_ROWS(tovak2a), QEL_TOVAK2A_LEVEL_ROWS,
    QEL_DIAL_LOCK_ROWS}));
// Takes the gun turret's rows without the separate event row that tovak2a adds. Two ring mesh
// builders are listed, the second under the suffix _b: they are separate declarations with their
// own offsets, so dropping one loses a row. The lever switch gives only its release row here, not
// the whole QEL_LEVER_SWITCH_ROWS set.
inline constexpr auto tovak2b_rows = image_rows_sorted(std::to_array<u32>({QEL_GUN_TURRET_ROWS(tovak2b), QEL_SCOPE_STATION_ROWS(tovak2b), model_point_setup_2b::offset, model_setup_2b::offset, QEL_BUFFER_ROWS(tovak2b), QEL_AIMING_GUN_ROWS(tovak2b),
    message_mark_object_tovak2b::offset,
    QEL_LAMP_ROWS(tovak2b), QEL_MULTI_BUFFER_MACHINE_ROWS(tovak2b), QEL_HUD_ARMED_UNIT_ROWS(tovak2b), QEL_RANGED_ATTACKER_ROWS(tovak2b),
    twin_joint_pose_update::offset, pickup_21_grant_tovak2b::offset,
    QEL_ROTATOR_ROWS(tovak2b), ring_mesh_build_tovak2b::offset, ring_mesh_build_tovak2b_b::offset,
    QEL_REGISTERED_OBJECT_ROWS(tovak2b), QEL_EFFECT_LAUNCHER_MESSAGE_ROW(tovak2b),
    QEL_CHARACTER_VARIANT_ROWS(tovak2b), lever_switch_release_tovak2b::offset,
    QEL_SMALL_HANDLER_ROWS_TOVAK2B,
    QEL_TOVAK2B_LEVEL_ROWS, QEL_METER_PANEL_ROWS, QEL_SWITCH_PANEL_ROWS,
    QEL_CODE_LOCK_ROWS, QEL_SMALL_OBJECT_ROWS_TOVAK2B, QEL_COMPANION_SPAWNER_ROWS(tovak2b), QEL_CAST_HOOK_ROWS, QEL_ROTATING_GUN_ROWS, QEL_HOMING_BEAM_ROWS}));
// This list stands before tovak2c's, which does no harm, as no list reads another. The code lock
// and the small objects have macros with TOVAK2D in their names; the plain QEL_CODE_LOCK_ROWS
// belongs to tovak2b's list, and swapping them would put one image's offsets into the other.
inline constexpr auto tovak2d_rows = image_rows_sorted(std::to_array<u32>({pickup_21_grant_tovak2d::offset, QEL_ROTATOR_ROWS(tovak2d),
    ring_mesh_build_tovak2d::offset, ring_mesh_build_tovak2d_b::offset,
    QEL_CHARACTER_VARIANT_ROWS(tovak2d),
    game_flag_127_set_tovak2d::offset,
    QEL_CODE_LOCK_ROWS_TOVAK2D, QEL_SMALL_OBJECT_ROWS_TOVAK2D, QEL_TOVAK2D_LEVEL_ROWS}));
// The flag setter here, game_flag_127_set, carries no image suffix, while tovak2d's row is
// game_flag_127_set_tovak2d; take care not to swap them. QEL_BEAM_BARRIER_ROWS is likewise this
// image's, and tovak3e uses QEL_BEAM_BARRIER_3E_ROWS. The scripted character comes in three parts
// (main, effect and event B rows), and this image takes all three.
inline constexpr auto tovak2c_rows = image_rows_sorted(std::to_array<u32>({QEL_GUN_TURRET_ROWS(tovak2c), QEL_SCOPE_STATION_ROWS(tovak2c), game_flag_127_set::offset, QEL_AIMING_GUN_ROWS(tovak2c),
    QEL_LAMP_ROWS(tovak2c), QEL_MULTI_BUFFER_MACHINE_ROWS(tovak2c), QEL_PAIRED_MESH_ROW(tovak2c),
    QEL_REGISTERED_OBJECT_ROWS(tovak2c), QEL_EFFECT_LAUNCHER_MESSAGE_ROW(tovak2c),
    QEL_SCRIPTED_CHARACTER_ROWS(tovak2c), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak2c), QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak2c),
    QEL_TOVAK2C_LEVEL_ROWS, QEL_LINK_PANEL_ROWS, QEL_BEACON_LAMP_ROWS, QEL_BEAM_BARRIER_ROWS}));
// The vehicle body's alternative setup is written out beside QEL_VEHICLE_BODY_ROWS, because the
// other images that take that macro do not list it. The effect launcher is also split by image:
// here only its data rows, in tovak2b and tovak2c only its message row, in tovak3e only its spawn
// row.
inline constexpr auto tovak3a_rows = image_rows_sorted(std::to_array<u32>({QEL_GUN_TURRET_ROWS(tovak3a), QEL_SCOPE_STATION_ROWS(tovak3a), QEL_AIMING_GUN_ROWS(tovak3a),
    vehicle_body_setup_alt::offset, QEL_VEHICLE_BODY_ROWS(tovak3a), QEL_PAIRED_MESH_ROW(tovak3a),
    ring_mesh_build_tovak3a::offset,
    QEL_EFFECT_LAUNCHER_DATA_ROWS(tovak3a),
    QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak3a), QEL_LEVER_SWITCH_ROWS(tovak3a), QEL_TOVAK3A_LEVEL_ROWS,
    QEL_GROUP_SPAWNER_ROWS, QEL_ARMOURED_VEHICLE_ROWS, QEL_SWEEPING_BEAM_ROWS}));
// Made of macros alone, so a row is added or dropped in a module's header and not here. Of the
// scripted character it takes only the event B row, as tovak2a, tovak3a and tovak3f do; adding the
// main macro would ask for declarations named for this image.
inline constexpr auto tovak3b_rows = image_rows_sorted(std::to_array<u32>({QEL_SENTRY_GUN_ROWS(tovak3b), QEL_AIMING_GUN_ROWS(tovak3b),
    QEL_VEHICLE_BODY_ROWS(tovak3b), QEL_GEOMETRY_MACHINE_ROWS(tovak3b), QEL_PAIRED_MESH_ROW(tovak3b),
    QEL_EFFECT_LAUNCHER_ROWS(tovak3b),
    QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak3b), QEL_LEVER_SWITCH_ROWS(tovak3b), QEL_CHARACTER_VARIANT_ROWS(tovak3b),
    QEL_TOVAK3B_LEVEL_ROWS}));
// Also macros alone. QEL_BUFFER_ROWS and QEL_MULTI_BUFFER_MACHINE_ROWS sound alike but are
// separate sets: the first is the level buffers' alloc and free pair, defined above, the second
// comes from a module header, and an image may take either without the other.
inline constexpr auto tovak3c_rows = image_rows_sorted(std::to_array<u32>({QEL_TRACK_RIDE_ROWS(tovak3c), QEL_PATH_VEHICLE_ROWS(tovak3c), QEL_BUFFER_ROWS(tovak3c), QEL_AIMING_GUN_ROWS(tovak3c), QEL_MULTI_BUFFER_MACHINE_ROWS(tovak3c), QEL_RANGED_ATTACKER_ROWS(tovak3c), QEL_PAIRED_MESH_ROW(tovak3c),
    QEL_SHOT_DARKENED_SURFACE_ROWS(tovak3c),
    QEL_SEGMENTED_BODY_ROWS(tovak3c), QEL_REGISTERED_OBJECT_ROWS(tovak3c),
    QEL_SCRIPTED_CHARACTER_ROWS(tovak3c), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak3c), QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak3c), QEL_LEVER_SWITCH_ROWS(tovak3c), QEL_CHARACTER_VARIANT_ROWS(tovak3c),
    QEL_SMALL_HANDLER_ROWS_TOVAK3C,
    QEL_MESSAGE_MACHINE_ROWS(tovak3c),
    QEL_TOVAK3C_LEVEL_ROWS}));
// Two vehicle macros stand here: QEL_VEHICLE_BODY_ROWS, which takes the image's name and is shared
// with other lists, and QEL_TOVAK3D_VEHICLE_ROWS, which takes no argument and is used in this list
// only. Neither replaces the other. The scripted character's event B row is left out, unlike in
// tovak3c.
inline constexpr auto tovak3d_rows = image_rows_sorted(std::to_array<u32>({QEL_TRACK_RIDE_ROWS(tovak3d), QEL_PATH_VEHICLE_ROWS(tovak3d), QEL_BUFFER_ROWS(tovak3d), QEL_AIMING_GUN_ROWS(tovak3d),
    QEL_VEHICLE_BODY_ROWS(tovak3d),
    QEL_LAMP_ROWS(tovak3d), QEL_MULTI_BUFFER_MACHINE_ROWS(tovak3d), QEL_RANGED_ATTACKER_ROWS(tovak3d),
    QEL_SEGMENTED_BODY_ROWS(tovak3d), QEL_EFFECT_LAUNCHER_ROWS(tovak3d), QEL_REGISTERED_OBJECT_ROWS(tovak3d),
    QEL_SCRIPTED_CHARACTER_ROWS(tovak3d), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak3d), QEL_LEVER_SWITCH_ROWS(tovak3d), QEL_CHARACTER_VARIANT_ROWS(tovak3d),
    QEL_MESSAGE_MACHINE_ROWS(tovak3d), QEL_EFFECT_TRIGGER_ROWS(tovak3d),
    QEL_TOVAK3D_LEVEL_ROWS, QEL_TWO_BUTTON_ROW(tovak3d), QEL_TOVAK3D_VEHICLE_ROWS}));
// Takes the track ride rows but not the path vehicle or level buffer rows that go with them in
// tovak3c, tovak3d and tovak3f. Several macros here have no argument, which means their offsets
// are fixed to one image: they cannot be copied into another list as they stand.
inline constexpr auto tovak3e_rows = image_rows_sorted(std::to_array<u32>({QEL_TRACK_RIDE_ROWS(tovak3e), QEL_SENTRY_GUN_ROWS(tovak3e), QEL_AIMING_GUN_ROWS(tovak3e),
    message_mark_object_tovak3e::offset, QEL_BLAST_OBJECT_ROWS(tovak3e), QEL_GTE_SHAPE_DRAWER_ROWS(tovak3e),
    QEL_EFFECT_LAUNCHER_SPAWN_ROW(tovak3e),
    QEL_SCRIPTED_CHARACTER_ROWS(tovak3e), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(tovak3e), QEL_LEVER_SWITCH_ROWS(tovak3e), QEL_CHARACTER_VARIANT_ROWS(tovak3e),
    QEL_CONTROLLER_HOOKS_ROWS(tovak3e), QEL_PANEL_ACTOR_ROWS, QEL_GRID_EFFECT_ROWS(tovak3e),
    QEL_RELAY_BEAM_ROWS,
    QEL_BEAM_BARRIER_3E_ROWS, QEL_SHATTER_OBJECT_ROWS, QEL_ZONE_CURRENT_ROWS, ring_maker_c_tovak3e::offset,
    QEL_TOVAK3E_LEVEL_ROWS}));
// Each macro in this list takes the image's name; there is no level macro of its own, as the other
// lists have for their own rows. The character variant's setup row is written out because
// QEL_CHARACTER_VARIANT_ROWS is also used by images that list no such row.
inline constexpr auto tovak3f_rows = image_rows_sorted(std::to_array<u32>({QEL_TRACK_RIDE_ROWS(tovak3f), QEL_PATH_VEHICLE_ROWS(tovak3f), QEL_BUFFER_ROWS(tovak3f), QEL_AIMING_GUN_ROWS(tovak3f),
    QEL_VEHICLE_BODY_ROWS(tovak3f), QEL_RANGED_ATTACKER_ROWS(tovak3f), QEL_PAIRED_MESH_ROW(tovak3f),
    QEL_EFFECT_LAUNCHER_ROWS(tovak3f), QEL_REGISTERED_OBJECT_ROWS(tovak3f),
    QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(tovak3f), QEL_LEVER_SWITCH_ROWS(tovak3f), QEL_CHARACTER_VARIANT_ROWS(tovak3f),
    character_variant_setup_tovak3f::offset, QEL_MESSAGE_MACHINE_ROWS(tovak3f), QEL_EFFECT_TRIGGER_ROWS(tovak3f),
    QEL_TWO_BUTTON_ROW(tovak3f)}));
// The lever switch has a second release row, suffix _b, beside its macro, and the ring maker has
// two rows written out singly. If such a second copy is ever moved into a shared macro, take it
// out here, or the same offset would stand twice in the list.
inline constexpr auto tovak4b_rows = image_rows_sorted(std::to_array<u32>({QEL_TRACK_RIDE_ROWS(tovak4b), QEL_GUN_ROWS(tovak4b), QEL_AIMING_GUN_ROWS(tovak4b),
    QEL_LAMP_ROWS(tovak4b), QEL_ZONE_BARRIER_ROWS(tovak4b), QEL_MULTI_BUFFER_MACHINE_ROWS(tovak4b),
    QEL_SEGMENTED_BODY_ROWS(tovak4b),
    QEL_LEVER_SWITCH_ROWS(tovak4b), lever_switch_release_tovak4b_b::offset, QEL_TRACK_RIDE_CONTROL_CALLBACK_ROWS(tovak4b),
    QEL_POINT_TABLES_ROWS(tovak4b),
    ring_maker_c_tovak4b::offset, ring_maker_c_tovak4b_b::offset,
    QEL_TEXTURE_SCROLL_ROWS(tovak4b), QEL_ITEM_HOLDER_ROWS(tovak4b),
    QEL_TOVAK4B_TABLE_ROWS, QEL_TOVAK4B_HEAD_ROWS, QEL_TOVAK4B_ZONE_OBJECT_ROWS, QEL_TOVAK4B_CLASS_ROWS}));
// QEL_SENTRY_GUN_ROWS and QEL_GUN_ROWS are different sets, the second being the twenty rows
// defined above, and this image takes both. Ten macros with TOVAK4C in their names carry the rows
// of this image alone. One ring mesh builder is listed, without the rotator rows that stand beside
// it in tovak2b.
inline constexpr auto tovak4c_rows = image_rows_sorted(std::to_array<u32>({QEL_TRACK_RIDE_ROWS(tovak4c), point_model_setup_tovak4c::offset, QEL_SENTRY_GUN_ROWS(tovak4c), QEL_GUN_ROWS(tovak4c), QEL_BUFFER_ROWS(tovak4c), QEL_AIMING_GUN_ROWS(tovak4c),
    QEL_ZONE_BARRIER_ROWS(tovak4c), QEL_BLAST_OBJECT_ROWS(tovak4c), QEL_GEOMETRY_MACHINE_ROWS(tovak4c), QEL_RANGED_ATTACKER_ROWS(tovak4c),
    ring_mesh_build_tovak4c::offset,
    QEL_LEVER_SWITCH_ROWS(tovak4c), QEL_CHARACTER_VARIANT_ROWS(tovak4c), QEL_GRID_CHARACTER_ROWS(tovak4c),
    QEL_GRID_EFFECT_ROWS(tovak4c),
    QEL_POINT_TABLES_ROWS(tovak4c),
    QEL_TEXTURE_SCROLL_ROWS(tovak4c), QEL_BEZIER_MOVER_ROWS(tovak4c), QEL_MOVER_CONTROLLER_ROWS(tovak4c),
    QEL_TOVAK4C_TURRET_ROWS, QEL_TOVAK4C_CONVEYOR_ROWS, QEL_TOVAK4C_RIG_ROWS,
    QEL_TOVAK4C_TABLE_ROWS, QEL_TOVAK4C_HEAD_ROWS, QEL_TOVAK4C_CLASS_ROWS,
    QEL_TOVAK4C_LINKED_SWITCH_ROWS, QEL_TOVAK4C_JET_EMITTER_ROWS, QEL_TOVAK4C_SCALING_BARRIER_ROWS, QEL_TOVAK4C_UV_SCROLL_ROWS}));
// QEL_GUN_MACHINE_ROWS is not QEL_GUN_ROWS: it takes no argument, and this list does not use the
// mounted gun's set. The collecting row of nearby_cells is written out singly, as the other images
// that take QEL_NEARBY_CELLS_ROWS do not list it.
inline constexpr auto tovak4e_rows = image_rows_sorted(std::to_array<u32>({QEL_TRACK_RIDE_ROWS(tovak4e), message_mark_object_tovak4e::offset, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak4e), QEL_TOVAK4E_HEAD_ROWS,
    track_frame_seek_tovak4e::offset,
    QEL_SEGMENTED_BODY_ROWS(tovak4e),
    QEL_JOINTED_MACHINE_ROWS(tovak4e), QEL_JOINTED_MACHINE_EXPLODE_ROW(tovak4e), QEL_NEARBY_CELLS_ROWS(tovak4e), nearby_cells_collect_tovak4e::offset,
    QEL_GUN_MACHINE_ROWS,
    QEL_LEVEL4E_OBJECT_ROWS}));
// The idle task is written out beside QEL_TASK_MACHINE_ROWS, because tovak6a, tovak6b and tovak6c
// use that macro without listing such a row. The jointed machine's explosion is a separate macro
// for a like reason: tovak4e takes it too, while ti takes only the main set.
inline constexpr auto tovak4d_rows = image_rows_sorted(std::to_array<u32>({QEL_SENTRY_GUN_ROWS(tovak4d), QEL_GUN_ROWS(tovak4d),
    QEL_ZONE_BARRIER_ROWS(tovak4d), QEL_TOVAK4D_HEAD_ROWS,
    QEL_ROTATOR_ROWS(tovak4d), ring_mesh_build_tovak4d::offset,
    QEL_EFFECT_LAUNCHER_ROWS(tovak4d), QEL_REGISTERED_OBJECT_ROWS(tovak4d),
    QEL_TASK_MACHINE_ROWS(tovak4d), task_machine_idle_task_tovak4d::offset,
    QEL_JOINTED_MACHINE_ROWS(tovak4d), QEL_JOINTED_MACHINE_EXPLODE_ROW(tovak4d), QEL_AREA4_PROJECTILE_ROWS(tovak4d),
    QEL_CHARACTER_VARIANT_ROWS(tovak4d),
    QEL_POINT_TABLES_ROWS(tovak4d)}));
// With tovak2a, one of the two images that add the gun turret's event row to its main rows. Three
// gun sets meet here (turret, mounted and aiming), each from its own macro, so a changed gun
// offset has to be looked up under the right one.
inline constexpr auto tovak5a_rows = image_rows_sorted(std::to_array<u32>({QEL_GUN_TURRET_ROWS(tovak5a), QEL_GUN_TURRET_EVENT_ROW(tovak5a), QEL_SCOPE_STATION_ROWS(tovak5a), QEL_GUN_ROWS(tovak5a), QEL_AIMING_GUN_ROWS(tovak5a),
    QEL_VEHICLE_BODY_ROWS(tovak5a), message_mark_object_tovak5a::offset,
    QEL_ZONE_BARRIER_ROWS(tovak5a), QEL_MULTI_BUFFER_MACHINE_ROWS(tovak5a), QEL_TOVAK5A_HEAD_ROWS,
    QEL_SHOT_DARKENED_SURFACE_ROWS(tovak5a),
    QEL_NEARBY_CELLS_ROWS(tovak5a),
    QEL_TOVAK5A_OBJECT_ROWS,
    QEL_LEVER_SWITCH_ROWS(tovak5a), QEL_CHARACTER_VARIANT_ROWS(tovak5a),
    QEL_CONTROLLER_HOOKS_ROWS(tovak5a),
    QEL_AREA4_SMALL_HANDLER_ROW(tovak5a),
    QEL_AREA5_CHAR_ROWS(tovak5a),
    QEL_POINT_TABLES_ROWS(tovak5a), QEL_CLINGER_ROWS(tovak5a), QEL_ITEM_SOCKET_ROWS(tovak5a)}));
// The copied level 6 rows have one macro for each image, here QEL_LEVEL6_COPY_ROWS_TOVAK6A. The
// image is part of the macro's name and not an argument, so a block copied from this list to
// tovak6b's needs that name changed as well as the arguments.
inline constexpr auto tovak6a_rows = image_rows_sorted(std::to_array<u32>({QEL_TRACK_RIDE_ROWS(tovak6a), QEL_SENTRY_GUN_ROWS(tovak6a), shared_effect_refresh_tovak6a::offset, QEL_GUN_ROWS(tovak6a),
    message_mark_object_tovak6a::offset,
    QEL_ZONE_BARRIER_ROWS(tovak6a),
    QEL_SEGMENTED_BODY_ROWS(tovak6a), QEL_REGISTERED_OBJECT_ROWS(tovak6a),
    QEL_TASK_MACHINE_ROWS(tovak6a),
    QEL_LEVER_SWITCH_ROWS(tovak6a),
    asset_primitives_convert_tovak6a::offset,
    QEL_TOVAK6A_FOCUS_ROW,
    QEL_POINT_TABLES_ROWS(tovak6a),
    QEL_COMPANION_SPAWNER_ROWS(tovak6a),
    QEL_TOVAK6A_LEVEL_ROWS, QEL_TASK_EXIT_STUB_ROW(tovak6a), QEL_LEVEL6_COPY_ROWS_TOVAK6A,
    QEL_TOVAK6A_GUARDIAN_ROWS,
    QEL_TOVAK6A_BLAST_ROWS,
    QEL_TOVAK6A_OBJECT_ROWS,
    QEL_CRAWLER_ROWS(tovak6a)}));
// The shared effect refresh is the only row written out singly; the rest come from macros. The
// clinger's rows are taken without QEL_CLINGER_SETUP_ROW, which only tovak4a lists.
inline constexpr auto tovak6b_rows = image_rows_sorted(std::to_array<u32>({shared_effect_refresh_tovak6b::offset, QEL_GUN_ROWS(tovak6b), QEL_MULTI_BUFFER_MACHINE_ROWS(tovak6b),
    QEL_TASK_MACHINE_ROWS(tovak6b),
    QEL_NEARBY_CELLS_ROWS(tovak6b),
    QEL_TOVAK6B_OBJECT_ROWS, QEL_TOVAK6B_CONSOLE_ROWS,
    QEL_LEVER_SWITCH_ROWS(tovak6b), QEL_CHARACTER_VARIANT_ROWS(tovak6b),
    QEL_AREA4_SMALL_HANDLER_ROW(tovak6b),
    QEL_AREA5_CHAR_ROWS(tovak6b),
    QEL_POINT_TABLES_ROWS(tovak6b),
    QEL_TASK_EXIT_STUB_ROW(tovak6b), QEL_LEVEL6_COPY_ROWS_TOVAK6B, QEL_CLINGER_ROWS(tovak6b),
    QEL_TOVAK6B_LEVEL_ROWS,
    QEL_CRAWLER_ROWS(tovak6b)}));
// Macros alone. The area 4 small handler and the area 5 character rows appear together here, as
// they do in tovak5a, tovak6b and ti; the area in a macro's name does not limit which image may
// use it.
inline constexpr auto tovak6c_rows = image_rows_sorted(std::to_array<u32>({QEL_SENTRY_GUN_ROWS(tovak6c), QEL_GUN_ROWS(tovak6c),
    QEL_TASK_MACHINE_ROWS(tovak6c),
    QEL_NEARBY_CELLS_ROWS(tovak6c),
    QEL_CHARACTER_VARIANT_ROWS(tovak6c),
    QEL_AREA4_SMALL_HANDLER_ROW(tovak6c),
    QEL_AREA5_CHAR_ROWS(tovak6c),
    QEL_POINT_TABLES_ROWS(tovak6c),
    QEL_TASK_EXIT_STUB_ROW(tovak6c),
    QEL_TOVAK6C_LEVEL_ROWS}));
// Leaves out the task machine and task exit stub rows that the other three level 6 images take.
// Its own rows are split over six macros (level, machine, steps, parts, motion and fight), so a
// new row belongs in the macro of the module that places it.
inline constexpr auto tovak6d_rows = image_rows_sorted(std::to_array<u32>({QEL_GUN_ROWS(tovak6d),
    QEL_ALIGNED_GTE_ACTOR_ROWS(tovak6d),
    QEL_NEARBY_CELLS_ROWS(tovak6d),
    QEL_POINT_TABLES_ROWS(tovak6d),
    QEL_TOVAK6D_LEVEL_ROWS,
    QEL_TOVAK6D_MACHINE_ROWS,
    QEL_TOVAK6D_STEPS_ROWS,
    QEL_TOVAK6D_PARTS_ROWS, QEL_TOVAK6D_MOTION_ROWS, QEL_TOVAK6D_FIGHT_ROWS}));
// Several names here end in _b or _c, such as message_mark_object_ti_b and
// message_mark_object_ti_c: each is a further declaration with its own offset, not another
// spelling of one row. From aiming_gun_b only the range row is taken, where tovak2a takes the
// whole set. The three emitter rows have no macro and must be kept up to date by hand.
inline constexpr auto ti_rows = image_rows_sorted(std::to_array<u32>({QEL_GUN_TURRET_ROWS(ti), QEL_SCOPE_STATION_ROWS(ti), QEL_TRACK_RIDE_ROWS(ti), QEL_SENTRY_GUN_ROWS(ti), QEL_LINKED_GROUP_ROWS(ti), shared_effect_refresh_ti::offset, QEL_GUN_ROWS(ti), QEL_AIMING_GUN_ROWS(ti),
    QEL_VEHICLE_BODY_ROWS(ti), QEL_ALIGNED_GTE_ACTOR_ROWS(ti), message_mark_object_ti_b::offset,
    message_mark_object_ti_c::offset,
    colour_block_mark_init_ti::offset, activation_message_handler_ti::offset, impact_shake_ti::offset,
    emitter_init_ti::offset, emitter_destroy_ti::offset, emitter_update_ti::offset,
    QEL_LAMP_ROWS(ti), QEL_BLAST_OBJECT_ROWS(ti), blast_object_release_ti_b::offset, QEL_MULTI_BUFFER_MACHINE_ROWS(ti),
    QEL_GTE_SHAPE_DRAWER_ROWS(ti), QEL_HUD_ARMED_UNIT_ROWS(ti), QEL_RANGED_ATTACKER_ROWS(ti), QEL_PAIRED_MESH_ROW(ti),
    QEL_ROTATOR_ROWS(ti), ring_mesh_build_ti::offset, ring_mesh_build_ti_b::offset,
    QEL_EFFECT_LAUNCHER_ROWS(ti), QEL_REGISTERED_OBJECT_ROWS(ti),
    QEL_JOINTED_MACHINE_ROWS(ti), QEL_AREA4_PROJECTILE_ROWS(ti), QEL_NEARBY_CELLS_ROWS(ti),
    QEL_AIMING_GUN_B_RANGE_ROW(ti), QEL_TI_OBJECT_ROWS,
    QEL_SCRIPTED_CHARACTER_ROWS(ti), QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(ti), QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(ti), QEL_LEVER_SWITCH_ROWS(ti), QEL_CHARACTER_VARIANT_ROWS(ti),
    QEL_GRID_EFFECT_ROWS(ti),
    QEL_AREA4_SMALL_HANDLER_ROW(ti),
    QEL_AREA5_CHAR_ROWS(ti),
    QEL_POINT_TABLES_ROWS(ti),
    QEL_CRAWLER_ROWS(ti)}));
// QEL_ARMED_CHAR_ROWS is a different set from the QEL_HUD_ARMED_UNIT_ROWS of tovak2a, tovak2b and
// ti. The clinger's setup row has a macro without an argument and is listed only here. This is the
// last list that may use the two helper macros, which are undefined right after it.
inline constexpr auto tovak4a_rows = image_rows_sorted(std::to_array<u32>({QEL_MULTI_BUFFER_MACHINE_ROWS(tovak4a),
    ring_mesh_build_tovak4a::offset,
    QEL_REGISTERED_OBJECT_ROWS(tovak4a),
    QEL_LEVER_SWITCH_ROWS(tovak4a),
    QEL_TOVAK4A_LEVEL_ROWS,
    QEL_TOVAK4A_HEAD_ROWS, QEL_TOVAK4A_TABLE_ROWS, QEL_TOVAK4A_CLASS_ROWS, QEL_ARMED_CHAR_ROWS(tovak4a),
    QEL_TOVAK4A_TWIN_LOCK_ROWS, QEL_TOVAK4A_CHARGE_GAUGE_ROWS, QEL_TOVAK4A_JUNCTION_ROWS,
    QEL_CLINGER_ROWS(tovak4a), QEL_CLINGER_SETUP_ROW, QEL_ITEM_SOCKET_ROWS(tovak4a)}));

#undef QEL_BUFFER_ROWS
#undef QEL_GUN_ROWS

// One check for each list, made while compiling, so a list that does not fit its image stops the
// build instead of failing at run time. The function of the same name in image_rows.cpp is not
// constexpr and cannot serve here; it checks the rows that modules register. A new image needs
// both its list above and a line here, as nothing else ties the two together.
static_assert(image_rows_ordered(tovak2a_image, tovak2a_rows));
static_assert(image_rows_ordered(tovak2b_image, tovak2b_rows));
// The checks run in name order, while the lists above do not: tovak2d is defined before tovak2c,
// and tovak4a comes last. Compare by name, not by position, when looking for a list without a
// check.
static_assert(image_rows_ordered(tovak2c_image, tovak2c_rows));
static_assert(image_rows_ordered(tovak2d_image, tovak2d_rows));
static_assert(image_rows_ordered(tovak3a_image, tovak3a_rows));
static_assert(image_rows_ordered(tovak3b_image, tovak3b_rows));
static_assert(image_rows_ordered(tovak3c_image, tovak3c_rows));
static_assert(image_rows_ordered(tovak3d_image, tovak3d_rows));
static_assert(image_rows_ordered(tovak3e_image, tovak3e_rows));
static_assert(image_rows_ordered(tovak3f_image, tovak3f_rows));
// Both arguments must name the same image. A mixed pair, such as tovak4a_image with tovak4b_rows,
// would still compile as a call but would measure the rows against the wrong image.
static_assert(image_rows_ordered(tovak4a_image, tovak4a_rows));
static_assert(image_rows_ordered(tovak4b_image, tovak4b_rows));
static_assert(image_rows_ordered(tovak4c_image, tovak4c_rows));
static_assert(image_rows_ordered(tovak4d_image, tovak4d_rows));
static_assert(image_rows_ordered(tovak4e_image, tovak4e_rows));
static_assert(image_rows_ordered(tovak5a_image, tovak5a_rows));
static_assert(image_rows_ordered(tovak6a_image, tovak6a_rows));
static_assert(image_rows_ordered(tovak6b_image, tovak6b_rows));
static_assert(image_rows_ordered(tovak6c_image, tovak6c_rows));
static_assert(image_rows_ordered(tovak6d_image, tovak6d_rows));
// When one of these fails, the fault may lie in a macro's header and not in the list: a shared
// macro that is changed for one image changes the rows of each image that takes it.
static_assert(image_rows_ordered(ti_image, ti_rows));
