// Object extensions (the module, its kinds and the per-object steps are
// declared with the other effects in effects.h), the kinds whose functions the
// kind table names: part particles, the model pass and the mirror
// reflection; and the colour-ramp sprite emitter without spin, a particle
// type.
#pragma once
#include "game/declarations/main/effects/effects.h"
#include "game/records/extension_block.h"
#include "game/records/extension_kind.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/model_mesh.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_function.h"

// ---- The module (object_extensions.cpp) ----

GUEST_GLOBAL_ARRAY(object_extension_kind, object_extension_kinds, 0x800db054, extension_kind_count);  // game data
GUEST_GP_GLOBAL(u32, object_extensions_module, 1948, 0x800f03ac);  // object_extensions_state, 0 while absent
// Kinds that keep the model flag (the hidden bit of the model's view item) set
// while one of them is enabled on an object (executable data, never written).
GUEST_GP_GLOBAL(u32, extension_model_flag_kinds, 1944, 0x800f03a8);
constexpr u32 object_extensions_heap_tag = 0x800be788;

// ---- Part particles and the model pass (part_particles.cpp, model_pass.cpp) ----

constexpr u32 part_particles_kind = 1;  // the kind the emit switch and the player's set-up address
GUEST_DECLARE(0x8007fcd0, part_particles_enable, (extension_block block, extension_anchor data) -> void);
GUEST_DECLARE(0x8007fd58, part_particles_disable, (extension_block block, extension_anchor data) -> void);
GUEST_DECLARE(0x8007fd94, part_particles_emit, (u32 on) -> void);  // current_object; 0 holds the bursts
GUEST_GLOBAL(particle_template, part_particle_template, 0x800db12c);  // game data

GUEST_DECLARE(0x8007fe1c, model_pass_enable, (u32 block, model_pass_data data) -> void);
GUEST_DECLARE(0x8007fe60, model_pass_draw, (extension_block block, model_pass_data data) -> void);
// Calls `routine` for every part of the block's object's model with a0 = the
// part's primitive-group set, a1 = its node matrix, a2 = view, a3 = user, the
// part's view transform loaded in the coprocessor.
GUEST_DECLARE(0x8007f9e8, model_parts_for_each, (extension_block block, render_view view, u32 user, u32 routine) -> void);
constexpr u32 model_pass_part_routine = 0x8007fe90;  // no native body: runs in the interpreter
GUEST_INTERPRETED(model_pass_part_routine, model_pass_part_routine, disc_code,
                  "the model pass's part drawing, with the code after it up to 0x80080970");
GUEST_GLOBAL(colour_keys, model_pass_colour_keys, 0x800dbac8);  // game data

// One part as the part walks take it: the vertex sources of the part are
// published (vertex_sources) and its view transform composed on the
// scratchpad and loaded into the coprocessor. Returns the part's set.
model_mesh model_part_prepare(guest_context& ctx, const skeleton_record& model, u32 part, const render_view& view);
// The world matrix of a part's node.
gte_matrix model_part_node(guest_context& ctx, const skeleton_record& model, u32 part);
// The object's model (its skeleton record), or 0 when it has none.
u32 object_model(guest_context& ctx, u32 object);

// ---- The mirror reflection kind (mirror.cpp) ----

constexpr u16 mirror_entity_type = 53;
GUEST_DECLARE(0x80080970, mirror_reflection_update, (extension_block block, gte_matrix reflection) -> void);
GUEST_DECLARE(0x80080b00, mirror_reflection_draw, (extension_block block, gte_matrix reflection) -> void);
// Draws the set's primitive blocks through the renderer table with no facing
// test; the other arguments are passed on by the walks and not read.
GUEST_DECLARE(0x80080f64, model_part_draw_blocks, (model_mesh set, u32 node_matrix, u32 view, u32 reflection) -> void);

// ---- The colour-ramp sprite emitter without spin (ramp_particles.cpp) ----

GUEST_DECLARE(0x8008dab8, ramp_particles_init, (particle_group group) -> void);
GUEST_DECLARE(0x8008db74, ramp_particles_update, (particle_group group) -> void);
GUEST_DECLARE(0x8008e5c0, ramp_particles_draw, (particle_group group, render_view view) -> void);
// Texture frame numbers: entry 0 for a group's first frame, then 1 to 14 round
// (game data); the draw takes them by particle age.
constexpr u32 ramp_animation_steps = 15;
GUEST_GLOBAL_ARRAY(u16, ramp_animation_table, 0x800df230, ramp_animation_steps);
