// Main-executable routines the area-3 classes reach by address: they have no
// native body and run in the interpreter (the fan builder; the registered
// items are script_services.h's).
// Also the names these classes use for services that other modules declare.
#pragma once
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/guest_function.h"


// The fan builder: `count` 32-byte primitive records from `primitives` on, a
// fan from vertex `apex` over the ring from vertex `first`.
using ring_fan_build = mesh_faces_build_centred;

// The same services under the names the area-3 classes give them.
using player_track_start = object_track_start;
using player_track_move = object_track_move;
using player_detach_linked_object = object_group_link_release;
using target_aim_point = object_sight_test;  // -> address of the aim point (three s16)
