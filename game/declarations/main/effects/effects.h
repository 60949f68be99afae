// Mesh instances and visual effects.
#pragma once
#include "game/records/colour_keys.h"
#include "game/records/draw_list.h"
#include "game/records/short_vector.h"
#include "game/records/guest_global.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_primitive.h"
#include "game/records/gte_matrix.h"
#include "game/records/particle_group.h"
#include "game/records/spin_particle.h"
#include "game/records/mesh_view_item.h"
#include "game/records/render_view.h"
#include "game/records/effect_burst.h"
#include "game/records/effect_record.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/puff_particle.h"
#include "game/records/spark_particle.h"
#include "game/records/ring_strip_spec.h"
#include "game/records/screen_fade.h"
#include "game/records/value_animator.h"
#include "runtime/core/guest_function.h"
#include "game/declarations/main/effects/view_modes_decl.h"

// Wall decals (wall_decals.cpp): the ring wall_decals of native3d_decl.h.
GUEST_DECLARE(0x8007eb84, decals_init, () -> void);
GUEST_DECLARE(0x8007eb98, decals_update, () -> void);
GUEST_DECLARE(0x8007eccc, decals_draw, () -> void);
GUEST_DECLARE(0x8007efac, decals_shutdown, () -> void);
GUEST_DECLARE(0x8007efb4, decal_add, (u32 hit) -> void);  // collision_result of a world hit
GUEST_DECLARE(0x8007f24c, object_extensions_module_init, () -> void);
GUEST_DECLARE(0x8007f34c, object_extensions_module_update, () -> void);
GUEST_DECLARE(0x8007f3f8, object_extensions_module_shutdown, () -> void);
GUEST_DECLARE(0x8007f478, object_extensions_size, (u32 mask) -> u32);  // bytes of the extensions in the mask
GUEST_DECLARE(0x8007f4c4, object_extensions_setup, (u32 object, u32 mask) -> void);
GUEST_DECLARE(0x8007f5f4, object_extensions_draw, () -> void);  // current_object
GUEST_DECLARE(0x8007f780, object_extensions_enable, (u32 extension, u32 kinds) -> void);  // extension record
GUEST_DECLARE(0x8007f8a0, object_extensions_disable, (u32 extension, u32 kinds) -> void);  // extension record
GUEST_DECLARE(0x8007f6d4, object_extensions_update, () -> void);  // current_object
GUEST_DECLARE(0x8008103c, screen_fade_start_kind, (u32 kind, u32 argument, u32 flags) -> void);
GUEST_DECLARE(0x800810bc, screen_fade_start, (u32 fade) -> void);  // fade descriptor
// Landing effects by request record (u16 +0, bytes +2, +4, +5, s16 +6 height,
// +8, +12 owner object): start answers a handle, poll answers 0 once the
// effect has ended, end ends it. The game's own code, run in the interpreter.
GUEST_IMPORT(0x80084f60, effect_request_start, (u32 request) -> u32, disc_code);
GUEST_IMPORT(0x800852c0, effect_request_poll, (u32 handle) -> u32, disc_code);
GUEST_IMPORT(0x800854e0, effect_request_end, (u32 handle) -> void, disc_code);
GUEST_IMPORT(0x800832a0, effect_record_start, (effect_record record) -> void, disc_code);  // one naming its owner ends that entity
GUEST_DECLARE(0x80081248, screen_fade_update, () -> u32);        // 1 when a fade finished and was freed
GUEST_DECLARE(0x80081590, screen_fade_free, () -> void);
GUEST_DECLARE(0x80086284, mesh_instances_shutdown, () -> void);
GUEST_DECLARE(0x800863ec, mesh_instance_create, (mesh_descriptor descriptor, u32 local_matrix) -> u32);  // local gte_matrix or 0 -> mesh_instance or 0
GUEST_DECLARE(0x80086a3c, mesh_instance_attach, (mesh_instance instance, render_view view, s32 delay) -> void);  // start delay in frames, 0 or less none
GUEST_DECLARE(0x80086e7c, mesh_instance_release_chain, (u32 instance) -> void);  // and all along +88; 0 does nothing
GUEST_DECLARE(0x8008aafc, particle_groups_shutdown, () -> void);
GUEST_DECLARE(0x800860bc, colour_ramp_build, (colour_keys list) -> void);  // built once

// The screen fade in progress (the letterbox is view_modes_decl.h's `letterbox`).
GUEST_GP_GLOBAL(u32, screen_fade_record, 3132, 0x800f084c);  // 0 when no fade runs

// The default texture words (executable data) that primitives built at run time
// take as their +24 and +28 (mesh_primitive texture_word_a, texture_word_b).
GUEST_GP_GLOBAL(u32, default_texture_word_a, 1972, 0x800f03c4);
GUEST_GP_GLOBAL(u32, default_texture_word_b, 1976, 0x800f03c8);

// Mesh instances and extensions of the player.
GUEST_DECLARE(0x80089ee4, mesh_instance_from_asset, (u32 asset, u32 parent) -> u32);  // mesh_asset, local matrix or 0 -> mesh_instance or 0
GUEST_DECLARE(0x8007fcb0, object_extension_data, (u32 block, u32 kind) -> u32);  // extension block -> data

// Mesh instances: life cycle and renderer (meshes.cpp, mesh_draw.cpp).
GUEST_DECLARE(0x80086308, mesh_instance_tick, (mesh_instance instance) -> void);  // node handler of draw list 3
GUEST_DECLARE(0x80086e48, mesh_view_item_create, (u32 instance, render_view view, u32 argument) -> u32);  // item or 0
GUEST_DECLARE(0x80084f18, mesh_instance_poll, (u32 instance, u32 release) -> u32);  // 1 while running
GUEST_DECLARE(0x80086dec, mesh_view_item_draw, (mesh_view_item item, render_view view) -> void);
GUEST_DECLARE(0x80086eec, mesh_instance_draw, (mesh_instance instance, render_view view, u32 item) -> void);
GUEST_DECLARE(0x80088c54, mesh_instance_fog_pulse, (mesh_instance instance) -> void);  // an update function
GUEST_DECLARE(0x80089140, mesh_instance_animate, (mesh_instance instance) -> void);  // the default update function

// Draw list 3 (game data): the list of every attached mesh instance.
constexpr u32 mesh_list_id = 3;
GUEST_GLOBAL(draw_list, mesh_draw_list, 0x800db874);
GUEST_GP_GLOBAL(u32, colour_ramp_list, 1980, 0x800f03cc);  // first built colour_keys head, 0 none
constexpr u32 default_colour_keys = 0x800db8d0;  // game data
// Heap tags: the guest addresses the game names its blocks by.
constexpr u32 mesh_instance_heap_tag = 0x800f03d0;
constexpr u32 mesh_view_item_heap_tag = 0x800be7f8;
constexpr u32 colour_table_heap_tag = 0x800be7e8;
// The completion cases of mesh primitives by type - 3 (types 3 to 76; game data).
GUEST_GLOBAL_ARRAY(u32, mesh_primitive_cases, 0x800be808, 74);
// Mesh instances from assets (mesh_assets.cpp).
GUEST_DECLARE(0x8008a184, mesh_asset_convert, (mesh_asset asset) -> void);  // source faces into asset +4
// Filled anew by each user before mesh_instance_create (assets, text meshes).
GUEST_GLOBAL(mesh_descriptor, shared_mesh_descriptor, 0x800dbe74);
GUEST_GLOBAL_ARRAY(u32, mesh_conversion_cases, 0x800be930, 14);  // case of source kinds 1 to 14 (game data)

// Geometry builders (mesh_builders.cpp), with the plane a ring lies in.
constexpr u32 ring_plane_yz = 0, ring_plane_xz = 1, ring_plane_xy = 2;
GUEST_DECLARE(0x80089ad4, ring_points_make,
              (u32 out, s16 count, s16 radius, u32 centre, u32 plane, u32 start_angle) -> void);  // 8-byte vectors; centre or 0
GUEST_DECLARE(0x80088cb4, mesh_instance_add_ring,
              (mesh_instance instance, s16 count, s16 radius, u32 centre, u32 plane, u32 start_angle) -> void);
GUEST_DECLARE(0x80088f44, mesh_instance_add_quad,
              (mesh_instance instance, u32 shaded, u16 ring_a, u16 ring_b, u16 count, s16 frame, s16 blending, u32 closed,
               u8 prim_flags) -> void);
GUEST_DECLARE(0x8008a480, primitive_fields_copy, (u32 first, mesh_primitive pattern, s32 count) -> void);

// Instance animation (mesh_animation.cpp).
GUEST_DECLARE(0x800896ec, mesh_instance_spawn_shard,
              (mesh_instance source, u32 primitive, u32 keys, u32 edge) -> u32);  // colour_keys list -> attached instance or 0
GUEST_DECLARE(0x80089aa4, mesh_instance_colour_cycle, (mesh_instance instance) -> void);  // an update function
GUEST_GLOBAL(mesh_descriptor, mesh_shard_descriptor, 0x800dbf50);  // game data: 22 vertices, 10 primitives

// Particle groups (particle_groups.cpp): nodes of draw list 4.
constexpr u32 particle_list_id = 4;
GUEST_GLOBAL(draw_list, particle_draw_list, 0x800df05c);
constexpr u32 particle_group_heap_tag = 0x800f0448;
constexpr u32 particle_view_item_heap_tag = 0x800be968;
GUEST_DECLARE(0x8008a7b8, particle_group_create, (particle_template t, u32 placement, u32 translation) -> u32);  // group or 0
GUEST_DECLARE(0x8008aab8, particle_group_stop, (particle_group group) -> void);
GUEST_DECLARE(0x8008aa68, particle_group_destroy, (particle_group group) -> void);
GUEST_DECLARE(0x8008a4e4, particle_group_tick, (particle_group group) -> void);  // per-frame handler of draw list 4
GUEST_DECLARE(0x8008a710, particle_group_draw, (particle_view_item item, render_view view) -> void);
GUEST_DECLARE(0x8008a790, particle_view_item_create, () -> u32);  // item or 0
GUEST_GLOBAL_ARRAY(s16, effect_far_colour, 0x800efcf8, 3);  // gp+232: the far colour particles are drawn with

// The colour-ramp sprite emitter with spin (spin_particles.cpp): a particle type.
GUEST_DECLARE(0x8008ab44, spin_particles_init, (particle_group group) -> void);
GUEST_DECLARE(0x8008abfc, spin_particles_update, (particle_group group) -> void);
GUEST_DECLARE(0x8008b8a0, spin_particles_draw, (particle_group group, render_view view) -> void);

// Screen fades (screen_fades.cpp). Kind 0 is the descriptor fade, kind 1 the
// closing noise fade (noise_fade_create, noise_fade_step); the kind tables are
// game data.
GUEST_DECLARE(0x800812c0, screen_fade_begin, (u32 kind, u32 argument, u32 flags) -> void);
GUEST_DECLARE(0x800813a0, screen_fade_step, (screen_fade fade) -> void);
GUEST_DECLARE(0x800815bc, screen_fade_alloc, () -> u32);  // a kind-0 fade or 0
GUEST_DECLARE(0x8008118c, fade_phase_setup, (screen_fade fade) -> void);  // works on the current fade
GUEST_DECLARE(0x800815e8, fade_colour_step, (screen_fade fade) -> void);  // the step routine of kind 0
constexpr u32 fade_kind_count = 2;  // the create table has room for kinds 0 and 1
GUEST_GLOBAL_ARRAY(u32, fade_create_table, 0x800db13c, fade_kind_count);  // a0 = argument -> new fade
GUEST_GLOBAL_ARRAY(u32, fade_step_table, 0x800db144, fade_kind_count);    // a0 = fade
GUEST_GLOBAL_ARRAY(s8, fade_level_mode_table, 0x800db16c, 2);             // by the phase of a kind-0 fade
constexpr u32 screen_fade_heap_tag = 0x800be798;

// Value animators (value_animators.cpp): lights on the world mesh's vertices.
GUEST_DECLARE(0x8007e2b8, value_animator_create, (value_animator_template settings, u32 centre) -> u32);  // block or 0
GUEST_DECLARE(0x8007e41c, value_animator_destroy, (value_animator block) -> void);
GUEST_DECLARE(0x8007e4c4, value_animator_collect, (value_animator block, u32 items) -> void);  // items or 0: gather
GUEST_DECLARE(0x8007e720, value_animators_update, () -> void);  // a level draw handler
GUEST_DECLARE(0x8007e260, value_animators_level_end, () -> void);  // the level shutdown handler beside it
GUEST_GLOBAL_VIEW(u32, value_animator_list, 0x800fc878, level_effects);  // newest first
GUEST_GLOBAL_ARRAY(value_animator_count_row, value_animator_count_table, 0x800db038, 7);  // game data
GUEST_GLOBAL_ARRAY(s32, value_animator_wobble_table, 0x800d0958, 64);  // game data
constexpr u32 value_animator_heap_tag = 0x800be77c;
constexpr u32 value_animator_claimed = 0x8000;  // bit 15 of a vertex colour halfword

// Explosions (explosions.cpp).
GUEST_DECLARE(0x8008239c, explosion_spawn, (explosion_descriptor descriptor, u32 centre) -> void);  // centre: three s32 or 0
// Fixed records the explosion rewrites before it makes each effect (game data).
constexpr u32 explosion_flash_fade = 0x800db174;      // fade_descriptor
constexpr u32 fireball_scale_second = 0x800db1cc;     // s16: +32 of the fireball's animation descriptor
GUEST_GLOBAL(mesh_asset, fireball_asset, 0x800db1d0);
constexpr u32 flash_scale_second = 0x800db220;        // s16: +32 of the flash's animation descriptor
GUEST_GLOBAL(mesh_asset, flash_asset, 0x800db270);
constexpr u32 puff_scale_second = 0x800db2c0;         // s16: +32 of the puffs' animation descriptor
GUEST_GLOBAL(mesh_asset, puff_asset, 0x800db330);
GUEST_GLOBAL(explosion_debris_params, debris_params, 0x800db360);
GUEST_GLOBAL(particle_template, debris_template, 0x800db388);
GUEST_GLOBAL(mesh_anim_descriptor, shock_wave_anim, 0x800db398);
GUEST_GLOBAL(mesh_descriptor, shock_wave_descriptor, 0x800db3bc);
constexpr u32 explosion_light = 0x800db3dc;  // value_animator_template
constexpr u32 fireball_geometry[2] = {0x800dd684, 0x800ddc20};
constexpr u32 fireball_primitives[2] = {0x800fcea0, 0x800fd320};
constexpr u32 shock_wave_vertices = 0x800fdfe0;    // 64 shared by every ring
constexpr u32 shock_wave_primitives = 0x800fe1e0;  // 48 shared by every ring
GUEST_GP_GLOBAL(u32, shock_wave_built, 1960, 0x800f03b8);
constexpr u32 explosion_sound_single = 0x800d2d50;  // sound_definition
constexpr u32 explosion_sound_layered = 0x800d2d6c;

// Ring-strip meshes (ring_strips.cpp).
GUEST_DECLARE(0x80081f7c, ring_strip_mesh_create, (ring_strip_spec spec, u32 matrix, u32 position) -> u32);
GUEST_GLOBAL(mesh_anim_descriptor, shared_anim_descriptor, 0x800dbe50);

// Effect bursts (effect_bursts.cpp). The spawn takes the target object (0 the
// player), the source object (0 none), a fixed target point (three s16) or 0
// and a start delay in frames.
GUEST_DECLARE(0x8008360c, effect_burst_spawn,
              (burst_spec spec, u32 matrix, u32 target, u32 source, u32 target_point, s16 delay) -> u32);
GUEST_DECLARE(0x80084050, effect_burst_update, (mesh_instance instance) -> void);  // the main mesh's update function
// Fixed records the spawn rewrites before it makes each piece (game data).
GUEST_GLOBAL(mesh_asset, burst_main_asset, 0x800db544);
GUEST_GLOBAL(s16, burst_tail_scale_second, 0x800db594);  // +32 of the tail's animation descriptor
GUEST_GLOBAL(mesh_asset, burst_tail_asset, 0x800db5e4);
GUEST_GLOBAL(ring_strip_spec, burst_ring, 0x800db61c);
GUEST_GLOBAL(u8, burst_particle_size, 0x800db693);       // a byte of the burst particles' parameters
GUEST_GLOBAL(particle_template, burst_particle_template, 0x800db6a0);
GUEST_GLOBAL(mesh_descriptor, short_trail_descriptor, 0x800db6b0);
GUEST_GLOBAL(mesh_descriptor, long_trail_descriptor, 0x800db6d0);
constexpr u32 burst_end_sound = 0x800d30b4;  // sound_definition

// Expanding puffs (puff_particles.cpp): a particle type; the init function
// also restarts a live puff at its placement's new translation.
GUEST_DECLARE(0x8008c45c, particle_group_scatter, (particle_group group) -> void);
GUEST_DECLARE(0x8008c8b8, puff_particles_update, (particle_group group) -> void);
GUEST_DECLARE(0x8008c9c0, puff_particles_draw, (particle_group group, render_view view) -> void);

// Spark showers (spark_particles.cpp): a particle type.
GUEST_DECLARE(0x8008d048, spark_particles_init, (particle_group group) -> void);
GUEST_DECLARE(0x8008d080, spark_particles_update, (particle_group group) -> void);
GUEST_DECLARE(0x8008d7e8, spark_particles_draw, (particle_group group, render_view view) -> void);
GUEST_GLOBAL_ARRAY(u16, spark_fade_factors, 0x800df178, 20);  // depth-cue factor by fade >> 8 (game data)
