// Main-executable routines the area-3 classes reach by address: they have no
// native body and run in the interpreter (script records, registered items,
// the fan builder, the drive state). Also the names these classes use for
// services that other modules declare.
#pragma once
#include "game/main/camera/camera.h"
#include "game/main/objects/objects.h"
#include "game/main/world/world.h"
#include "game/records/interact_point.h"
#include "runtime/core/guest_function.h"

// Switch `number` (0, 1 or 2) of a 24-byte level script record to `value` (0 or 1).
GUEST_IMPORT(0x800910a4, script_record_switch, (u32 record, u32 number, u32 value) -> void);

// The registered item of an object: made from an item descriptor into the
// block the caller keeps, moved once a frame, released with its owner.
GUEST_IMPORT(0x80093a00, registered_item_create, (u32 descriptor, u32 block, u32 owner_matrix, u32 offset) -> void);
GUEST_IMPORT(0x80093b08, registered_item_update, (u32 block, u32 zero) -> void);
GUEST_IMPORT(0x80093bbc, registered_item_release, (u32 block) -> void);

// Fills `count` 32-byte primitive records from `primitives` on, a fan from
// vertex `apex` over the ring from vertex `first`.
GUEST_IMPORT(0x80089df8, ring_fan_build,
             (u32 primitives, u32 one, u32 apex, u32 first, u32 count, u32 sixth) -> void);

// The vehicle state the engine sound follows (8 while driven).
GUEST_IMPORT(0x8004c5fc, drive_state_query, () -> s32);
// Binds a loaded data block to a skeleton (the path vehicle's set-up).
GUEST_IMPORT(0x8004e078, skeleton_block_bind, (u32 skeleton, u32 block, u32 zero) -> u32);
// Adds an interaction point over a mesh instance.
GUEST_IMPORT(0x80056d28, interact_point_attach, (interact_point point, u32 mesh, u32 descriptor) -> void);

// The same services under the names the area-3 classes give them.
using player_track_start = object_track_start;
using player_track_move = object_track_move;
using player_detach_linked_object = object_group_link_release;
using target_aim_point = object_sight_test;  // -> address of the aim point (three s16)
