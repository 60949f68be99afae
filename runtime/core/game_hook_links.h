// What the native replacements of game functions (game/main/hooks) read of
// the host: the settings they follow, the aim and view values mods set, the
// mouse-look input, and links to the host's safe point, the classic view and
// the eye views' fields of view; and the other way, what the runtime reaches of the game (the
// game's answers to the host's input and the primitive filter among them).
// The options and states start neutral and `game_hooks_host_reset` (from the
// machine reset) brings them back; the links belong to the machine's wiring
// (machine_links_connect), which sets every one of them at every reset.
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
    // Fractions the direct aim carries between polls (first-person and turret).
    float aim_carry_x = 0, aim_carry_y = 0;
    float turret_carry_x = 0, turret_carry_y = 0;
};
extern mouse_look_state mouse_look_input;

// One poll's direct aim: the mouse counts since the last poll and the
// sensitivities the host's settings hold at that moment (`mouse_sens`,
// `turret_sens`).
struct direct_aim_input {
    s32 dx, dy;
    float mouse_sens;
    float turret_sens;
};

// What the primitive filter needs of the game's screen, as plain answers.
struct game_screen_state {
    bool frozen = false;      // the game is frozen: no primitive gets depth
    bool flat_hud = false;    // the HUD asks for every primitive at depth 0
    bool menu_hud = false;    // a menu-type HUD state is up
    bool scope_view = false;  // the hero's scope view is on
};


struct game_hook_links {
    // The host's safe point (save and load requests), from the guest's main thread only.
    void (*safe_point)() = nullptr;
    // The classic view is on (the model hook then records nothing).
    bool (*classic_view)() = nullptr;
    // Eye-view fields of view: false when no eye view presents, else the widest
    // horizontal and vertical tangents seen.
    bool (*eye_view_tangents)(float* horizontal, float* vertical) = nullptr;
};
extern game_hook_links hook_links;

// The options, aim and look states to their defaults (not the links).
void game_hooks_host_reset();

// What the runtime reaches of the game. The game registers its one record as
// the program starts (`game_links_registered`, set by a static initializer of
// game/main/hooks); the machine's wiring copies it into `game_links` at every
// reset, so a test that replaced an entry gets the game's back.
struct exe_header;

struct game_link_table {
    // The loaded boot executable (its header, its image in guest RAM) is the
    // game's own: the one the native bodies were written from.
    bool (*executable_recognised)(guest_context& ctx, const exe_header& header) = nullptr;
    // Binds the game's native replacements (start-up: after the devices,
    // before the mods, so a mod that hooks the same function wins).
    void (*install_hooks)() = nullptr;
    // A European-build address of the game translated to this build (the
    // mods and the runtime's reads of game data name them that way).
    u32 (*european_address)(u32 address) = nullptr;
    // Forgets the translations asked for so far (from the machine reset).
    void (*address_map_reset)() = nullptr;
    // The native recorders' own state (statistics, the last decline) cleared
    // (from the machine reset).
    void (*native_recorders_reset)() = nullptr;
    // The game's view takes aim without R2 (a gun turret).
    bool (*turret_view)(guest_context& ctx) = nullptr;
    // Turns one poll's direct-aim movement into the game's aim angles.
    void (*direct_aim)(guest_context& ctx, const direct_aim_input& input) = nullptr;
    // What the primitive filter needs of the game's screen, for every
    // primitive it passes.
    game_screen_state (*screen_state)(guest_context& ctx) = nullptr;
};
extern const game_link_table* game_links_registered;
extern game_link_table game_links;
