// The hero's blade: the lightning discharge its dart ends in, the trail and
// dart mesh shapes and its particle emitters.
#pragma once
#include "game/records/discharge_set.h"
#include "game/records/guest_global.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "runtime/core/guest_function.h"

// The lightning discharge set (discharge.cpp).
GUEST_DECLARE(0x8006d6b4, discharge_set_create, (discharge_set set, u16 node_capacity, u16 link_capacity) -> void);
GUEST_DECLARE(0x8006d894, discharge_set_release, (discharge_set set) -> void);
GUEST_DECLARE(0x8006d8cc, discharge_set_update, (discharge_set set) -> void);  // once a frame while shown
GUEST_DECLARE(0x8006dedc, discharge_node_add, (discharge_set set, u32 position, s16 heading, s16 speed) -> u32);  // -> index
GUEST_DECLARE(0x8006dfb8, discharge_link_add, (discharge_set set, u16 from, u16 to) -> void);
GUEST_GLOBAL(mesh_descriptor, bolt_mesh_descriptor, 0x800d8d90);  // its counts are rewritten by each creation
constexpr u32 discharge_heap_tag = 0x800be540;
constexpr u32 bolt_vertices_per_link = 18, bolt_primitives_per_link = 10;
constexpr u16 bolt_window_above = 100;  // vertex capacities above this draw link by link

// The trail ribbon (nine rows of the edge points A, B, C) and the shared dart
// shape (blade_trail.cpp).
GUEST_DECLARE(0x80072f94, blade_trail_build, (mesh_instance trail) -> void);
GUEST_DECLARE(0x80073130, blade_trail_reset, (mesh_instance trail) -> void);    // current_object: the blade
GUEST_DECLARE(0x800732f0, blade_trail_advance, (mesh_instance trail) -> void);  // current_object: the blade
GUEST_DECLARE(0x8006d364, mesh_instance_use_dart_shape, (mesh_instance mesh) -> void);
constexpr u32 trail_rows = 9, trail_columns = 3;
constexpr u32 dart_vertices = 0x800fa2a0;    // 21 shared by every dart
constexpr u32 dart_primitives = 0x800fa7c8;  // 20 shared by every dart
GUEST_GP_GLOBAL(u32, dart_shape_built, 1696, 0x800f02b0);
constexpr u32 blade_trail_descriptor = 0x800d9238, blade_dart_descriptor = 0x800d9258;

// The blade's particle emitters (blade_particles.cpp). The groups are of the
// spin-particle type; their owner word is the blade_block.
GUEST_DECLARE(0x80071378, blade_sparks_update, (particle_group group) -> void);
GUEST_DECLARE(0x800719a0, blade_glow_update, (particle_group group) -> void);
GUEST_DECLARE(0x80071e0c, blade_orb_update, (particle_group group) -> void);
GUEST_DECLARE(0x800720ac, blade_hit_streak, (particle_group group, u32 base, u32 tip, u32 hit) -> void);  // short_vectors
GUEST_DECLARE(0x80072ec8, blade_glow_stop, () -> void);
GUEST_DECLARE(0x80072f3c, particle_group_expire_all, (particle_group group) -> void);
constexpr u16 blade_entity_type = 3;
constexpr u32 blade_no_spawn = 0x200000;  // group flag: spawn no new particles
constexpr u16 glow_last_charge = 38, orb_first_charge = 11;
GUEST_GP_GLOBAL(s16, glow_height, 1736, 0x800f02d8);
GUEST_GP_GLOBAL(u32, game_frame_counter, 6444, 0x800f153c);
