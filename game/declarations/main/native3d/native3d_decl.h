// The game's native 3-D drawing: six recorders that read what one of the
// game's drawing functions would read (the world mesh, the mesh instances of
// a render view, the wall decals, the sky, an object's drop shadow, a skinned
// model) and hand the native renderer plain parts and triangles through
// native_draw_ops (runtime/core/native_draw.h). Each is called from the
// function's replacement (game/main/hooks) and answers whether it took over;
// when it declines (a record not where it should be, a count out of range,
// native drawing off) the game's own function draws through the emulated GPU.
#pragma once
#include "game/records/decal_ring.h"
#include "game/records/depth_cue_tables.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/render_view.h"
#include "runtime/core/function_table.h"
#include "runtime/core/guest_function.h"
#include "runtime/core/memory.h"
#include "runtime/core/native_draw.h"

// --- Game data the recorders read besides the records of other modules ---
GUEST_GLOBAL(depth_cue_tables, world_depth_cue, 0x800f9e00);
GUEST_GLOBAL(decal_ring, wall_decals, 0x800fc89c);
GUEST_GP_GLOBAL(s16, decal_material, 1940, 0x800f03a4);         // material of a decal without the second-material flag
GUEST_GP_GLOBAL(s16, decal_second_material, 1942, 0x800f03a6);  // and with it
// Scratchpad values the model renderer leaves for its primitive renderers:
// the light matrix before the bone rotation, and the colour factors of unlit
// primitives (red, green in one word, blue in the low half of the next).
GUEST_GLOBAL_ARRAY_VIEW(s16, model_light_matrix, 0x1f800020, 9, scratchpad_area);
GUEST_GLOBAL_ARRAY_VIEW(s16, model_unlit_factors, 0x1f800088, 3, scratchpad_area);

// The model renderer's standard primitive renderers by block type are the
// model module's block routines (game/main/models/models.h); types 9 and 10
// are not drawn natively, and a model whose table names another routine is
// left to the game.

// --- Shared by the recorders ---
// A cached-segment RAM address with `bytes` bytes after it inside the 2 MB.
// A word whose top byte is 0x80 but which points past the RAM is no record.
inline bool native_ram(u32 p, u32 bytes = 4) {
    const u32 offset = p & 0xffffff;
    return (p >> 24) == 0x80 && offset < guest_ram_size && bytes <= guest_ram_size - offset;
}
// Native drawing on (the renderer connected and active).
bool native_drawing_on();
// On, with bit `bit` of the "n3_parts" option.
bool native_parts_on(int bit);
// A render view as the renderer takes it: its camera, ordering table and kind
// (0 when it is the current level view).
native_view_source native_view_read(guest_context& ctx, u32 view);
// The batch of a render view (0: the current level view); null when the view
// is not a record in RAM or the renderer has none.
native_batch* native_view_batch(guest_context& ctx, u32 view);
const native_camera& native_batch_camera(const native_batch& batch);
native_xform native_xform_of(gte_matrix m);
// World to view with a batch camera.
void native_to_view(const native_camera& c, const float* w, float* out);

// --- Recorders ---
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
// given semi-transparency, and its four corner coordinate pairs (u, v).
native_draw_state material_draw_state(guest_context& ctx, u32 material, bool semi_transparent, float uv[4][2]);
// The console's texture-page and palette words as a native state.
native_draw_state native_state_decode(u32 page, u32 clut, bool textured, bool semi_transparent);
// A 15-bit world colour (red in the low bits) as 0x00BBGGRR.
u32 colour_555(u16 c);
// The mesh depth cue: each channel moved k / 4096 of the way towards far / 16.
u32 mesh_colour_fog(u32 colour, s32 k, const s16 far[3]);

// --- Models ---
// A skinned model (a0 its skeleton record, a1 its model type record, a2 the
// render view): each model part becomes a batch part moving with its bone,
// the model's root matrix as parent, with the game's vertex lighting and
// depth cue. Anything unexpected makes it decline with a reason code; what it
// had recorded is rolled back. True: recorded natively, the body does not run.
bool model_draw_native(guest_context& ctx);
// model_draw_native, counted (while native drawing is on) in the model
// statistics, with a log line per 250-frame window while a debug frame is set.
bool model_draw_stats(guest_context& ctx);
// Reason of the last decline: 1 off, 2 an argument not in RAM, 3 never native,
// 4 model data, parts or bones missing or not "ST03", 5 part table or count,
// 6 no batch, 978 an unsupported part, 1000 + t a block of type t without the
// standard renderer, 1030 a vertex source not in RAM.
int model_decline_reason();

// One vertex's colour as the game lights it: base 0x00BBGGRR, normal n
// (already / 4096), view depth z; `light` the 3 x 3 light matrix in use.
struct model_lighting {
    float light[9];
    float colour[9];
    float background[3];
    float far[3];
    float unlit[3];
    float projection;
    float dqa, dqb;
};
u32 model_vertex_colour(const model_lighting& l, u32 base, const float n[3], bool unlit, float z);

// The recorders' own state (polygons and instances recorded this frame, the
// model's vertex slots, statistics, the last reason) back to the start: the
// module's reset, run from the machine reset through game_links.native_recorders_reset
// (the game's link record, game_hooks.cpp, holds it over both parts, so that
// the shared helpers of native3d.cpp call no part above them).
void native3d_recorders_reset();
void native_mesh_reset();   // its parts: native_mesh.cpp
void native_model_reset();  // and native_model.cpp
