// The native model renderer: records one of the game's skinned models (a0 its
// skeleton record, a1 its model type record, a2 the render view) into the
// native batch of that view in place of the game's model_draw, with the game's
// vertex lighting and depth cue. Each model part becomes a batch part moving
// with its bone, the model's root matrix as parent. Anything unexpected makes
// it decline with a reason code; what it had recorded is rolled back and the
// game draws the model through the emulated GPU.
#pragma once
#include "runtime/core/context.h"

// True: recorded natively, the game's body does not run.
bool model_draw_native(guest_context& ctx);
// model_draw_native, counted (while native drawing is on) in the model
// statistics, with a log line per 250-frame window when `dbg_frame` >= 0.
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

// Machine reset: slots empty, statistics and the last reason cleared.
void native_model_reset();
