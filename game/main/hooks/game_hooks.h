// The native replacements bound to game functions at start-up: the
// vertical-blank wait (the guest's only yield to the host and the save/load
// safe point), overlay identification at relocation, the world frustum
// widening, delegation to the native renderer, mouse look on the game camera,
// aim to view for shots and the auto-aim pick, and an optional call trace.
// Each has the hook signature: it receives the guest context and the game's
// own body and decides whether and when the body runs.
#pragma once
#include <span>

#include "runtime/core/function_table.h"

// One replacement: the function's European address (0: this build's address
// from the trace_fn setting), its name, the hook, and what needs it (said at
// start-up when it cannot be bound; null where the game's code does without).
struct game_hook_row {
    u32 european;
    const char* name;
    guest_hook hook;
    const char* needed_for;
};

// Binds the table of replacements (European addresses translated to this
// build). A row whose function has no native body stays unbound, so the
// game's own code runs there; one that a feature needs is named on standard
// error and in the log (while the executable keeps its native bodies).
void install_game_hooks();
// The same for any rows (tests).
void game_hook_rows_install(std::span<const game_hook_row> rows);

void wait_vblank_hook(guest_context& ctx, guest_body body);
void module_relocate_hook(guest_context& ctx, guest_body body);
void world_view_setup_hook(guest_context& ctx, guest_body body);
void world_mesh_draw_hook(guest_context& ctx, guest_body body);
void mesh_instances_draw_hook(guest_context& ctx, guest_body body);
void model_draw_hook(guest_context& ctx, guest_body body);
void sky_draw_hook(guest_context& ctx, guest_body body);
void object_shadow_draw_hook(guest_context& ctx, guest_body body);
void decals_draw_hook(guest_context& ctx, guest_body body);
void call_trace_hook(guest_context& ctx, guest_body body);

// Mouse look and aim to view.
void camera_update_hook(guest_context& ctx, guest_body body);
void weapon_fire_hook(guest_context& ctx, guest_body body);
void weapon_fire_aimed_hook(guest_context& ctx, guest_body body);
void aim_target_pick_hook(guest_context& ctx, guest_body body);

// The most event steps one vertical-blank wait takes before it gives up.
constexpr int vblank_wait_step_limit = 2000001;
