// The arc gun (weapon 4): a held weapon (the player's first child) whose
// primary fire is a lightning beam and whose secondary fire charges a ball of
// lightning that chains from target to target; drawn with bolt meshes, a
// spark group of converging glow particles, a charge mesh, a light and a
// light animator.
#pragma once
#include "game/records/arc_ball_state.h"
#include "game/records/arc_gun_block.h"
#include "game/records/game_object.h"
#include "game/records/glow_particle.h"
#include "game/records/guest_global.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/quaternion.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// The class handlers; they work on current_object.
GUEST_DECLARE(0x80074c70, arc_gun_init, () -> void);
GUEST_DECLARE(0x80074eb8, arc_gun_light_stop, () -> void);
GUEST_DECLARE(0x80074ee4, arc_gun_release, () -> void);
GUEST_DECLARE(0x80075034, arc_gun_update, () -> void);

// One frame of the beam from the muzzle point (world).
GUEST_DECLARE(0x80075988, arc_beam_fire, (arc_gun_block block, short_vector muzzle) -> void);

// Bolts: mesh instances of ten vertices moved by code every frame.
GUEST_DECLARE(0x8007620c, arc_bolt_build, (mesh_instance bolt) -> void);
GUEST_DECLARE(0x80076780, arc_bolt_reset, (mesh_instance bolt, short_vector point, s32 elapsed) -> void);  // elapsed 0 keeps it
GUEST_DECLARE(0x800767dc, arc_bolt_advance, (mesh_instance bolt, short_vector target) -> void);
// out = base moved minimum .. minimum + range - 1 units in a random direction; out may be base.
GUEST_DECLARE(0x80076b1c, point_random_offset, (short_vector base, short_vector out, s32 range, s32 minimum) -> void);
GUEST_DECLARE(0x80076960, arc_spark_spawn, (short_vector point) -> void);

// The ball.
GUEST_DECLARE(0x80076cdc, arc_ball_launch,
              (arc_gun_block block, arc_ball_state ball, short_vector start, short_vector direction) -> void);
GUEST_DECLARE(0x80077344, arc_ball_fly, (arc_gun_block block, arc_ball_state ball) -> void);
GUEST_DECLARE(0x800777ec, arc_ball_chain, (arc_gun_block block, arc_ball_state ball, short_vector from) -> void);
// out = direction mirrored in the surface of `normal`; reference (normalised in
// place) is a vector in the surface. The frame is left in arc_scratch_matrix.
GUEST_DECLARE(0x80077bb0, direction_reflect,
              (short_vector point, short_vector direction, short_vector out, short_vector normal,
               long_vector reference) -> void);

// Converging glow particles: a particle type (and its two set-up routines).
GUEST_DECLARE(0x80077d14, particle_init_random, (glow_particle particle, glow_particle_params params) -> void);
GUEST_DECLARE(0x80077f58, particle_burst_init, (particle_group group) -> void);  // leaves it hidden
GUEST_DECLARE(0x80077fcc, glow_particles_update, (particle_group group) -> void);
GUEST_DECLARE(0x80078158, glow_particles_draw, (particle_group group, render_view view) -> void);
GUEST_DECLARE(0x800786e0, glow_particles_update_wide, (particle_group group) -> void);

// Data of the arc gun (executable data).
GUEST_GP_GLOBAL(short_vector, arc_hand_translation, 1832, 0x800f0338);
GUEST_GP_GLOBAL(quaternion, arc_hand_quaternion, 1840, 0x800f0340);
GUEST_GP_GLOBAL(light_colour, arc_light_colour, 1848, 0x800f0348);
constexpr u32 arc_beam_bolt_descriptor = 0x800d97f4, arc_ball_bolt_descriptor = 0x800d9774;
constexpr u32 arc_spark_template = 0x800d982c;     // particle template (glow particles)
constexpr u32 arc_impact_template = 0x800d97c0;    // particle template of a hit
constexpr u32 arc_charge_asset = 0x800d98ac;       // mesh asset
constexpr u32 arc_light_template = 0x800d98dc;     // value animator
constexpr u32 arc_colour_keys = 0x800d9740;        // colour_keys; its built table holds the light colours from entry 8
GUEST_GLOBAL(u16, arc_spark_speed_scale, 0x800d981c);  // in the sparks' parameter block, 1/256
constexpr u32 arc_beam_loop_sound = 0x800d346c, arc_beam_start_sound = 0x800d3194, arc_crackle_sound = 0x800d31b0,
              arc_charge_loop_sound = 0x800d3220, arc_release_sound = 0x800d3178, arc_strike_sound = 0x800d3204;
constexpr u32 arc_crackle_stride = 28;             // three crackle definitions in a row
// The spark mesh's descriptor, rewritten around each creation.
constexpr u32 arc_spark_descriptor = 0x800d9b00, arc_spark_colour_keys = 0x800d99c4;
constexpr u32 arc_spark_anim_scale = 0x800d9af4, arc_spark_anim_range = 0x800d9afc;  // u16 each
constexpr u16 arc_weapon = 4;
// Scratchpad areas other routines leave filled: the weapons read them as left.
GUEST_GLOBAL_VIEW(gte_matrix, arc_scratch_matrix, 0x1f800034, scratchpad_area);
GUEST_GLOBAL_VIEW(short_vector, arc_scratch_vector, 0x1f800054, scratchpad_area);

// Shared by the gun's routines: the light's colour from entry `index` of the
// charge colour table (light components byte x 16, the animator's the bytes),
// and the light at `muzzle` with the animator 200 units ahead of it.
void arc_light_colour_set(guest_context& ctx, const arc_gun_block& b, u32 index);
void arc_light_place(const arc_gun_block& b, const short_vector& muzzle, const game_object& o);
