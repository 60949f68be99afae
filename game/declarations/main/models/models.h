// Collision sweeps, animation math and model renderers.
//
// Model drawing: view_draw calls model_item_draw for every model item; it
// sets up the item's matrices, lighting, ordering-table window and colour
// gain in the scratchpad (`render_context`) and calls model_draw, which walks
// the parts and hands each primitive block to the routine that the renderer
// table names for its type: the vertex stage for type 0, one of the twelve
// primitive renderers for types 1 to 12.
#pragma once
#include "game/records/draw_list.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/item_lighting.h"
#include "game/records/model_data.h"
#include "game/records/model_skeleton.h"
#include "game/records/prim_render_context.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "game/records/vertex_source_state.h"
#include "runtime/core/guest_function.h"

// 1 on a hit, with the collision_result at `result` filled in.
GUEST_DECLARE(0x800bb37c, ray_cast_objects,
             (u32 start, u32 end, u32 options, u32 include, u32 exclude, u32 left_out, u32 result) -> u32);
GUEST_DECLARE(0x800b9ff4, object_collide_with_objects, (u32 object, u32 push_out) -> u32);  // push-out: three s16 out; 1: move by it
// table[record +0] = record: the entry's address.
GUEST_DECLARE(0x800aa2ec, table_register_by_id, (u32 table, u32 record) -> u32);

GUEST_DECLARE(0x800bbe78, model_animate_parts, (u32 skeleton) -> void);  // skeleton record

// Quaternions: four s16, the scalar part first, 4096 = 1.0.
GUEST_DECLARE(0x800a3288, quaternion_from_angles, (u32 angles, u32 out) -> void);  // three s16 angles
GUEST_DECLARE(0x800bbb9c, quaternion_slerp, (u32 from, u32 to, u32 out, u32 factor) -> void);  // factor 0..4096
GUEST_DECLARE(0x800bba8c, quaternion_to_matrix, (u32 quaternion, u32 out) -> void);  // out: the 3 x 3 of a gte_matrix
// out = left (x) right; out may be either input.
GUEST_DECLARE(0x800bc5ec, quaternion_multiply, (u32 left, u32 right, u32 out) -> void);
// The inverse of quaternion_to_matrix (either sign).
GUEST_DECLARE(0x800bc398, matrix_to_quaternion, (u32 matrix, u32 out) -> void);

// ---- Sprites, bone animation and the deform pass ----

// The view-draw function of the sprite nodes of draw list 1 (model_node).
GUEST_DECLARE(0x800a75f4, sprite_item_draw, (view_item item, render_view view) -> void);
// Draw-list pre/post functions, reached by address: animate, then deform, the
// model nodes of `list`.
GUEST_DECLARE(0x800bbdfc, model_list_animate, (draw_list list) -> void);
GUEST_DECLARE(0x800bc748, model_list_deform, (draw_list list) -> void);

// ---- Model drawing ----

// The view-draw function of model items (draw list 2).
GUEST_DECLARE(0x800a39c8, model_item_draw, (model_item item, render_view view) -> void);
// Light matrix, background and tinted light colours of one item placed by
// `place` (its translation). Result bits: 1 background colour changed, 2 light
// colours changed (the caller reloads the view's afterwards).
GUEST_DECLARE(0x800a63dc, item_lighting_setup, (gte_matrix place, item_lighting lighting) -> u32);
// Visibility 2: wholly on screen, no per-mesh test; 1: test each mesh's bounds.
GUEST_DECLARE(0x800b9468, model_draw, (skeleton_record node, model_item item, render_view view, u32 visibility) -> void);
// 0 off screen, 1 partly, 2 wholly; through the bounds class table.
GUEST_DECLARE(0x800a9e78, bounds_box_screen_test, (model_face bounds) -> u32);
GUEST_DECLARE(0x800aa130, bounds_sphere_screen_test, (model_face bounds) -> u32);

// Block routines (the renderer table's +4): count records from `records`,
// packets written from `packets`; the result is the write pointer after them.
// Type 0 projects vertices and writes no packets.
#define QEL_BLOCK_ROUTINE(addr, name) \
    GUEST_DECLARE(addr, name, (u32 count, u32 records, u32 packets, u32 flags) -> u32)
QEL_BLOCK_ROUTINE(0x800b9ad4, model_vertex_stage);
QEL_BLOCK_ROUTINE(0x800aa914, prim_render_f3);
QEL_BLOCK_ROUTINE(0x800aad30, prim_render_f4);
QEL_BLOCK_ROUTINE(0x800a9528, prim_render_ft3);
QEL_BLOCK_ROUTINE(0x800a9974, prim_render_ft4);
QEL_BLOCK_ROUTINE(0x800aab04, prim_render_g3);
QEL_BLOCK_ROUTINE(0x800aaf58, prim_render_g4);
QEL_BLOCK_ROUTINE(0x800a9730, prim_render_gt3);
QEL_BLOCK_ROUTINE(0x800a9bbc, prim_render_gt4);
QEL_BLOCK_ROUTINE(0x800aa304, prim_render_g3c);
QEL_BLOCK_ROUTINE(0x800aa5c0, prim_render_g4c);
QEL_BLOCK_ROUTINE(0x800a8eec, prim_render_gt3c);
QEL_BLOCK_ROUTINE(0x800a91c0, prim_render_gt4c);
#undef QEL_BLOCK_ROUTINE

// The block routines by type, as the game's renderer slots name them.
inline constexpr u32 block_routines[13] = {
    model_vertex_stage::address, prim_render_f3::address,  prim_render_f4::address,   prim_render_ft3::address,
    prim_render_ft4::address,    prim_render_g3::address,  prim_render_g4::address,   prim_render_gt3::address,
    prim_render_gt4::address,    prim_render_g3c::address, prim_render_g4c::address,  prim_render_gt3c::address,
    prim_render_gt4c::address};

GUEST_GLOBAL_VIEW(prim_render_context, render_context, 0x1f800000, scratchpad_area);  // scratchpad
constexpr u32 screen_vertex_table = 0x1f8000e0;                  // scratchpad, 8 bytes per vertex
constexpr u32 screen_vertex_count = 100;                         // up to the scratchpad's end
GUEST_GLOBAL(vertex_source_state, vertex_sources, 0x80103114);
GUEST_GP_GLOBAL(u32, current_draw_item, 3264, 0x800f08d0);  // the model item being drawn
// A point of the game's data (never written) whose view depth places a
// model's private ordering sub-table.

// Flags of a block's renderer call (block flags | item flags | part flags).
namespace block_flags {
constexpr u32 when_hidden = 0x1;     // drawn while its part is hidden
constexpr u32 both_sides = 0x8;      // no facing test
constexpr u32 semi_transparent = 0x10;
constexpr u32 unlit = 0x20;          // record colours times the gain
constexpr u32 no_depth_cue = 0x40;   // vertex stage: project in threes, factor 0
constexpr u32 morph = 0x1000;        // vertex stage: blend towards the target
}  // namespace block_flags
