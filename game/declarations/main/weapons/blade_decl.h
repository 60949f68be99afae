// The hero's blade: its object class (swing and charge from the status flag
// word), its hits, the thrown dart and the lightning discharge the dart ends
// in, the trail and dart mesh shapes and its particle emitters.
#pragma once
#include "game/records/blade_block.h"
#include "game/records/discharge_set.h"
#include "game/records/game_object.h"
#include "game/records/guest_global.h"
#include "game/records/point_light.h"
#include "game/records/quaternion.h"
#include "game/records/short_vector.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "runtime/core/guest_function.h"

// The object class (blade.cpp): the class handlers, and three routines the
// game reaches through function addresses in its data.
GUEST_DECLARE(0x80070278, blade_init, () -> void);
GUEST_DECLARE(0x800710f4, blade_release, () -> void);
GUEST_DECLARE(0x8007057c, blade_update, () -> void);
GUEST_DECLARE(0x80070b08, blade_late_update, () -> void);         // after the update pass
GUEST_DECLARE(0x80071208, blade_combo_request, (blade_combo_ask ask) -> u32);  // -> its value, or 0 refused
GUEST_DECLARE(0x80072348, blade_status_reset, () -> void);
GUEST_DECLARE(0x80072de0, blade_modes_cancel, (game_object blade) -> void);

// Hits, the dart and the discharge's start (blade_dart.cpp).
GUEST_DECLARE(0x80070cb0, blade_hit_test, () -> void);            // every frame after blade_late_update
GUEST_DECLARE(0x80072370, blade_dart_throw, () -> void);          // the player's first child, when a blade
GUEST_DECLARE(0x800727d8, blade_dart_fly, () -> void);
GUEST_DECLARE(0x80072b3c, blade_discharge_start, (blade_block block, blade_dart dart, u32 struck) -> void);  // struck: object or 0

// Tuning values and data of the blade (executable data).
GUEST_GP_GLOBAL(short_vector, blade_hand_translation, 1740, 0x800f02dc);
GUEST_GP_GLOBAL(quaternion, blade_hand_quaternion, 1748, 0x800f02e4);
GUEST_GP_GLOBAL(light_colour, blade_light_colour, 1756, 0x800f02ec);
constexpr u32 blade_disc_descriptor = 0x800d929c;
GUEST_GLOBAL(u32, blade_sparks_colour_keys, 0x800d92e8);  // colour_keys of the spark groups
GUEST_GLOBAL(u32, blade_glow_colour_keys, 0x800d9330);
constexpr u32 blade_sparks_template = 0x800d92f4, blade_glow_template = 0x800d933c, blade_orb_template = 0x800d9384;
constexpr u32 blade_wall_sparks_template = 0x800d93c0;  // also reaction A's
constexpr u32 blade_reaction_c_template = 0x800d93f8, blade_streak_template = 0x800d9440;
constexpr u32 blade_hum_sound = 0x800d2f64, blade_crackle_sound = 0x800d2f80;
constexpr u32 blade_dart_sound = 0x800d2f9c, blade_discharge_sound = 0x800d2fb8;
constexpr u32 blade_discharge_glow = 0x800d9450;   // value-animator template; its lifetime is set per discharge
constexpr u32 blade_dart_up = 0x800cbe28;          // long_vector
GUEST_GLOBAL(u16, blade_throw_patch, 0x800d9166);  // a template halfword: its low 12 bits follow the charge
GUEST_GLOBAL(s16, blade_disc_fade, 0x800d9292);
GUEST_GLOBAL(s16, blade_disc_scale, 0x800d9296);
// The particle reaction to a struck object, by its class byte (0..6): the
// table holds code addresses inside blade_hit_test, one per reaction.
GUEST_GLOBAL_ARRAY(u32, blade_reaction_table, 0x800be588, 7);
constexpr u32 blade_reaction_a = 0x80070e88, blade_reaction_b = 0x80070eec, blade_reaction_c = 0x80070f1c,
              blade_reaction_none = 0x80071028;
constexpr u16 blade_charge_full = 48;
constexpr s32 blade_dart_step = 176, blade_dart_range = 8448;
constexpr u16 blade_dart_frames = 46;
constexpr u32 blade_input_claim = 9;               // the blade's mark on the action input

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
GUEST_GP_GLOBAL_VIEW(u32, game_frame_counter, 6444, 0x800f153c, game_progress);  // game_progress +32
