// What the native replacements of game functions (game/main/hooks) read of
// the host: the settings they follow, the aim and view values mods set, the
// mouse-look input, and links to the host's safe point and to the native
// renderer. Everything starts neutral (no link: the game's own body runs) and
// `game_hooks_host_reset` (from the machine reset) brings it back.
#pragma once
#include "runtime/core/guest_entry.h"

struct game_hook_options {
    s32 ws_frustum = 1;              // widen the world frustum for wide screen
    float frustum_margin = 1.3f;     // extra horizontal widening of the world frustum
    float vr_frustum = 10.0f;        // degrees added around an eye view's field (negative: off)
    float widescreen_factor = 1.0f;  // (4/3) / aspect while wide screen is on, else 1
    float view_scale = 1.0f;         // set by mods, 0.3..3.0
    s32 aim_fix = 1;                 // 0: shots are never redirected
    s32 cam_log = 0;
    float mouse_sens = 1.0f;
    s32 mouse_direct_cam = 1;
    s32 cam_autocenter = 1;
    u32 trace_fn = 0;                // guest address of the traced function (this build), 0 = none
};
extern game_hook_options hook_options;

// The aim and view values mods set (aim to view, the aim origin, the view override).
struct aim_view_state {
    s32 aim_to_view = 0;
    s32 origin_on = 0;
    s32 origin[3] = {0, 0, 0};
    s32 view_on = 0;
    double view_position[3] = {0, 0, 0};
    double view_rotation[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // row by row, 1.0 = 1
};
extern aim_view_state aim_view;

// Raw mouse camera deltas (accumulated by the host input and the mods' look
// input) and what the camera's mouse look carries between updates.
struct mouse_look_state {
    s32 dx = 0, dy = 0;
    float carry_x = 0, carry_y = 0;
    bool held = false;
    s32 held_pitch = 0, held_yaw = 0;
    s32 last_frame = -1000;
    bool near = false;
};
extern mouse_look_state mouse_look_input;

// Answers of the native renderer: true when it has drawn the thing itself.
enum class mesh_draw_path { console, native, mixed };
struct game_hook_links {
    // The host's safe point (save and load requests), from the guest's main thread only.
    void (*safe_point)() = nullptr;
    // Native drawing; null (or false) lets the game's own body draw.
    bool (*world_mesh)(guest_context& ctx, u32 mesh) = nullptr;
    mesh_draw_path (*mesh_instances)(guest_context& ctx, guest_body body) = nullptr;
    bool (*model)(guest_context& ctx) = nullptr;
    bool (*sky)(guest_context& ctx) = nullptr;
    bool (*shadow)(guest_context& ctx, guest_body body) = nullptr;
    bool (*decals)(guest_context& ctx) = nullptr;
    // The classic view is on (the model hook then records nothing).
    bool (*classic_view)() = nullptr;
    // Eye-view fields of view: false when no eye view presents, else the widest
    // horizontal and vertical tangents seen.
    bool (*eye_view_tangents)(float* horizontal, float* vertical) = nullptr;
};
extern game_hook_links hook_links;

void game_hooks_host_reset();

// Binds the game's replacements (set once by the game code as the program
// starts; start-up calls it after the devices and before the mods).
extern void (*game_hooks_installer)();
