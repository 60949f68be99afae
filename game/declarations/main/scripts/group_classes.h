// Object classes of the executable that bring entity groups into play and
// serve them: the spawn controller and its sources, the spawn door, the
// activation area, the group watch, the item point and the save point. Class
// handlers take no arguments and work on current_object and its private
// block (game/records/spawn_private.h, game/records/group_objects.h); the
// controller's and the door's behaviours run as guest tasks.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/mesh_instance.h"
#include "runtime/core/guest_function.h"

// Spawn controller (spawn_controller.cpp): entity type 9.
GUEST_DECLARE(0x80097470, spawn_controller_setup, () -> u32);  // 1
GUEST_DECLARE(0x800978f4, spawn_controller_task, () -> void);
// Every controller looks at its group again (message 1 to each).
GUEST_DECLARE(0x80097878, objects_activate_class9, () -> void);
// A controller reserves a source for one member: 1 taken, 0 the slot is busy.
GUEST_DECLARE(0x800984ec, spawn_door_claim, (u32 controller, u32 source, u32 member) -> u32);
GUEST_DECLARE(0x80097490, spawn_source_claim_a, (u32 controller, u32 source, u32 member) -> u32);  // type 29
GUEST_DECLARE(0x800974bc, spawn_source_claim_b, (u32 controller, u32 source, u32 member) -> u32);  // types 69, 110
namespace spawn_types {
constexpr u16 controller = 9, door = 38, source_a = 29, source_b = 69, source_c = 110, door_link = 99, pickup = 2;
}
// The source sets this bit of the controller's flags E when it is done with
// the member; the door sets it on the member it let out.
constexpr u32 source_done_bit = 0x4000000;

// Spawn door (spawn_door.cpp): entity type 38.
GUEST_DECLARE(0x80097f70, spawn_door_setup, () -> void);
GUEST_DECLARE(0x800983b0, spawn_door_cleanup, () -> void);
GUEST_DECLARE(0x80098538, spawn_door_task, () -> void);
GUEST_IMPORT(0x80098a78, spawn_door_task_alt, () -> void, disc_code);  // entity +66 bit 0 without a key item
// The key point's callback: 1 when the door took the item.
GUEST_DECLARE(0x80098e8c, spawn_door_use_item, (u32 point, u32 item) -> u32);
GUEST_DECLARE(0x80098f2c, spawn_door_notify_link, (u32 on) -> void);
GUEST_DECLARE(0x80098e0c, spawn_door_sound_a, (u32 variant) -> void);
GUEST_DECLARE(0x80098e4c, spawn_door_sound_b, (u32 variant) -> void);
GUEST_GLOBAL_ARRAY(u32, spawn_door_sounds_a, 0x800e0030, 256);  // by variant
GUEST_GLOBAL_ARRAY(u32, spawn_door_sounds_b, 0x800dff0c, 73);  // up to spawn_door_sounds_a
GUEST_GLOBAL_ARRAY(u32, spawn_door_radius_cases, 0x800bec44, 66);  // variants 3..68
constexpr u32 spawn_door_key_sound = 0x800d2e68;  // sound definition
namespace spawn_door_bits_more {
constexpr u16 alternative = 0x1;
constexpr u16 notify_link = 0x10;
}

// Activation area (activation_area.cpp).
GUEST_DECLARE(0x80096e3c, activation_area_setup, () -> void);
GUEST_DECLARE(0x80096eb4, activation_area_update, () -> void);
constexpr u32 area_covered_bit = 0x20;  // flags E of a covered object

// Group watch (group_watch.cpp).
GUEST_DECLARE(0x80098f90, group_watch_setup, () -> void);
GUEST_DECLARE(0x80098fa8, group_watch_update, () -> void);
constexpr u32 last_member_bit = 0x200;  // entity +44 and the object's flags B

// Item point (item_point.cpp).
GUEST_DECLARE(0x8009b734, item_point_create, () -> void);
GUEST_DECLARE(0x8009b5b8, item_point_message, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_DECLARE(0x8009b968, item_point_release, () -> void);
GUEST_IMPORT(0x8009b6c4, item_point_callback, (u32 point, u32 item) -> u32, disc_code);
constexpr u32 item_point_mesh_asset = 0x800e3ca4;
constexpr u32 item_point_shard_keys = 0x800e3c58;
constexpr u32 item_point_quad_vertices = 0x800def64;  // 8-byte vertices
GUEST_GLOBAL_ARRAY(u16, item_point_quad_corners, 0x800def88, 4);  // the face record's vertex indices
constexpr s32 item_point_default_radius = 400;

// Save point (save_point.cpp).
GUEST_DECLARE(0x8009a378, save_point_create, () -> void);
GUEST_DECLARE(0x8009a684, save_point_update, () -> void);
GUEST_DECLARE(0x8009a934, save_point_release, () -> void);
// Eight quads between two rings, every other segment.
GUEST_DECLARE(0x8009a9d8, mesh_ring_bands_add,
              (mesh_instance mesh, u16 ring_a, u16 ring_b, u32 quads, s16 colour, u32 face_flags) -> void);
constexpr u32 save_point_mesh = 0x800e37dc;     // mesh descriptor of both cylinders
constexpr u32 save_point_sound = 0x800d3488;    // looping sound definition
constexpr u32 save_point_light_colour = 0x1f800054;  // scratchpad vector
constexpr u16 save_point_text = 841;  // the scale scratch is identity_matrix_a (game/kernel/render_start.h)
constexpr s32 save_point_open_level = 16;
