// The native mesh and effect renderer: five recorders that turn the game's own
// drawing of the level and its effects into the native batch of the current
// level view. Each is called in place of a game drawing function and answers
// whether it took over; when it declines (any record not where it should be,
// a count out of range) the game's function draws through the emulated GPU.
#pragma once
#include "runtime/core/function_table.h"
#include "runtime/graphics/native_queue.h"

// World mesh (a0 = the world_mesh). True: the game's routine does not run.
bool world_mesh_draw_native(guest_context& ctx);

enum class mesh_path : u8 { console = 0, native = 1, mixed = 2 };
// One mesh instance (a0) of a render view (a1): native, mixed (the game's body
// has already drawn the primitives left to it) or console.
mesh_path mesh_instance_draw_native(guest_context& ctx, guest_body body);
// The same, counted in the mesh-instance statistics while native drawing is on.
mesh_path mesh_instances_draw_native(guest_context& ctx, guest_body body);

bool decals_draw_native(guest_context& ctx);
bool sky_draw_native(guest_context& ctx);
// Runs the game's shadow routine once without room for its packet, then
// records the shadow natively.
bool object_shadow_draw_native(guest_context& ctx, guest_body body);

// Texture state of a world material: page and palette from its words, the
// given semi-transparency, and its four coordinate pairs (u, v).
native_draw_state material_draw_state(u32 material, bool semi_transparent, float uv[4][2]);
// The console's texture-page and palette words as a native state.
native_draw_state native_state_decode(u32 page, u32 clut, bool textured, bool semi_transparent);
// A 15-bit world colour (red in the low bits) as 0x00BBGGRR.
u32 colour_555(u16 c);
// The mesh depth cue: each channel moved k / 4096 of the way towards far / 16.
u32 mesh_colour_fog(u32 colour, s32 k, const s16 far[3]);

// Machine reset: no polygon or instance recorded this frame.
void native_mesh_reset();
