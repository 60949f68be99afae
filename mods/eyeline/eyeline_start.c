/* Start-up, settings, guest memory access, the state kept between hooks and
 * the small maths the other parts share. */
#include <math.h>
#include <stddef.h>
#include <string.h>

#include "eyeline.h"

eyeline_state eyeline;
eyeline_settings eyeline_config;

enum { ram_bytes = 0x200000, ram_mask = 0x1fffff };

static const eyeline_settings default_settings = {
    .enabled = 1,
    .fov = 1.25f,
    .eye_up = 300.0f,
    .crouch_drop = 95.0f,
    .eye_fwd = 0.0f,
    .direct_look = 1,
    .strafe = 1,
    .cs_move = 1,
    .scope_walk = 12.0f,
    .scope_fov = 1,
    .laser_beam = 0,
    .face_view = 1,
    .hide_body = 1,
    .clean_scope = 1,
};

void eyeline_reset(void) {
    /* The clear also drops eyeline.api, so guest reads give 0 and guest writes do nothing until
       qel_mod_init stores it again. */
    memset(&eyeline, 0, sizeof eyeline);
    /* Minus one stands for "no value" in these fields, because 0 is a usable heading and a usable
       saved option. Code that reads a heading or a saved option tests for 0 or more first. */
    eyeline.saved_autocenter_look = -1;
    eyeline.saved_autocenter_strafe = -1;
    eyeline.yaw12 = -1;
    eyeline.face_heading = -1;
    eyeline.move_heading = -1;
    eyeline.scope_yaw_saved = -1;
    eyeline.scope_yaw_last = -1;
    eyeline.pending_pitch = EYELINE_NO_PITCH;
    eyeline.pad_dir_sent = -1;
    eyeline.pad_dir_offset = -1;
    eyeline.stick_angle = -1;
    eyeline_config = default_settings;
}

/* The state starts as eyeline_reset leaves it, before any code runs. */
__attribute__((constructor)) static void eyeline_load(void) { eyeline_reset(); }

/* --- settings --- */

/* A value edited by hand beyond the menu's range is used as it stands; only
 * a value that is not a finite number reads as the default. */
static float finite_or(float value, float otherwise) { return isfinite(value) ? value : otherwise; }

/* The fallback repeats the figure in default_settings, here and in the other float getters, so a
   new default has to be entered in both places. */
float setting_fov(void) { return finite_or(eyeline_config.fov, 1.25f); }
float setting_eye_up(void) { return finite_or(eyeline_config.eye_up, 300.0f); }
float setting_crouch_drop(void) { return finite_or(eyeline_config.crouch_drop, 95.0f); }
float setting_eye_fwd(void) { return finite_or(eyeline_config.eye_fwd, 0.0f); }
float setting_scope_walk(void) { return finite_or(eyeline_config.scope_walk, 12.0f); }
int setting_on(const int* flag) { return *flag != 0; }

static void register_settings(const qel_mod_api* api) {
    eyeline_settings* s = &eyeline_config;
    if (api->register_mod)
        api->register_mod("Eyeline", "Play from the hero's eyes with the normal controls. No scope overlay, no scope sound.",
                          &s->enabled);
    /* Each registration call is optional: a host that lacks one still gets the others, and the
       settings keep their defaults. */
    if (api->add_float) {
        api->add_float("fov", "Field of view (1 = original)", &s->fov, 0.7f, 2.0f);
        api->add_float("eye_up", "Eye height", &s->eye_up, 150.0f, 450.0f);
        api->add_float("crouch_drop", "Eye drop when crouching", &s->crouch_drop, 0.0f, 200.0f);
        api->add_float("eye_fwd", "Eye forward / back", &s->eye_fwd, -150.0f, 150.0f);
    }
    if (api->add_bool) {
        api->add_bool("direct_look", "Direct mouse look (no camera easing)", &s->direct_look);
        api->add_bool("strafe", "Keep looking where you aim while moving (strafe)", &s->strafe);
        api->add_bool("cs_move", "CS-style movement (backpedal and strafe relative to the view)", &s->cs_move);
    }
    if (api->add_float)
        api->add_float("scope_walk", "Walking speed while aiming (0 = keys turn the aim; running is 41)", &s->scope_walk,
                       0.0f, 41.0f);
    if (api->add_bool) {
        api->add_bool("scope_fov", "Same field of view in the scope (R2)", &s->scope_fov);
        api->add_bool("laser_beam", "Laser sight beam (the dot stays)", &s->laser_beam);
        api->add_bool("face_view", "Hero faces where you look (shots go to the crosshair)", &s->face_view);
        api->add_bool("hide_body", "Hide the hero's body", &s->hide_body);
        api->add_bool("clean_scope", "Scope view (R2) without scan lines, tint and hum", &s->clean_scope);
    }
}

/* --- guest memory --- */

int guest_pointer_valid(uint32_t value) { return value >= 0x80010000u && value <= 0x801fffffu && (value & 3) == 0; }

/* Hosts below version 7, or without a map, get the European address back unchanged. map_address is
   read only once the version test has passed. */
uint32_t guest_address(uint32_t european) {
    const qel_mod_api* api = eyeline.api;
    if (api && api->version >= 7 && api->map_address) return api->map_address(european);
    return european;
}

/* The bytes of an access, or null when there is no RAM or they would run past
 * its end. Every address is taken modulo the RAM's size, so a field of a
 * record near the top of RAM never reaches outside it. */
static uint8_t* ram_at(uint32_t address, uint32_t size) {
    const qel_mod_api* api = eyeline.api;
    if (!api || !api->ram) return NULL;
    /* The mask drops the segment bits, so 0x80010000 becomes offset 0x10000. */
    uint32_t offset = address & ram_mask;
    /* For a four-byte access the last offset that fits is 0x1ffffc; 0x1ffffd gives null. */
    if (offset > ram_bytes - size) return NULL;
    return api->ram + offset;
}

/* An access that cannot be made reads as 0, which the caller cannot tell from a stored 0. The copy
   allows unaligned addresses and takes the bytes in the host's order. */
uint32_t ram_read32(uint32_t address) {
    uint32_t v = 0;
    const uint8_t* p = ram_at(address, 4);
    if (p) memcpy(&v, p, 4);
    return v;
}

uint16_t ram_read16(uint32_t address) {
    uint16_t v = 0;
    const uint8_t* p = ram_at(address, 2);
    if (p) memcpy(&v, p, 2);
    return v;
}

uint8_t ram_read8(uint32_t address) {
    const uint8_t* p = ram_at(address, 1);
    return p ? *p : 0;
}

/* A write that ram_at refuses is dropped without any report. */
void ram_write32(uint32_t address, uint32_t value) {
    uint8_t* p = ram_at(address, 4);
    if (p) memcpy(p, &value, 4);
}

void ram_write16(uint32_t address, uint16_t value) {
    uint8_t* p = ram_at(address, 2);
    if (p) memcpy(p, &value, 2);
}

/* Gives -1 when the host has no option call, otherwise whatever the host returns. */
int option_set(const char* name, int value) {
    const qel_mod_api* api = eyeline.api;
    return api && api->set_option ? api->set_option(name, value) : -1;
}

/* The general registers come first in the guest context, one word each, so n = 4 reads a0 at bytes
   16 to 19. n is not checked and has to be 0 to 31. */
uint32_t context_register(qel_guest_context* ctx, int n) {
    uint32_t v;
    memcpy(&v, (const uint8_t*)ctx + 4 * n, 4);
    return v;
}

void context_register_set(qel_guest_context* ctx, int n, uint32_t value) { memcpy((uint8_t*)ctx + 4 * n, &value, 4); }

/* --- shared routines --- */

int truncate_int(float value) {
    /* Casting NaN or an out-of-range float to int is undefined in C, so those cases are settled
       before the cast. */
    if (isnan(value)) return 0;
    /* The bound is 2^31 because INT32_MAX itself has no exact float. */
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return (int)value;
}

/* Works on the smaller side over the larger, a ratio of 0 to 1, and then mirrors the angle into
   the right octant. The result is signed, with 4096 to a full turn: y = 1, x = 1 gives 512, and y
   = -1, x = 0 gives -1024. Callers that need 0 to 4095 must wrap it. */
float atan2_angle12(float y, float x) {
    float ax = fabsf(x), ay = fabsf(y);
    /* Without this, two zeros would divide 0 by 0 and return NaN. */
    if (ax < 0.000001f && ay < 0.000001f) return 0.0f;
    float r = ax > ay ? ay / ax : ax / ay;
    float a = r * 0.7853982f - (r - 1.0f) * r * (0.2447f + 0.0663f * r);
    if (ay > ax) a = 1.5707964f - a;
    if (x < 0) a = 3.1415927f - a;
    if (y < 0) a = -a;
    return a * 651.8986f;
}

float sin_degrees(float degrees) {
    float x = degrees * 0.017453292f;
    /* A whole number of turns first, so that a huge or endless angle ends. */
    if (!isfinite(x)) return 0.0f;
    /* After fmodf the angle lies within one turn either way, so the loops below need only a step
       or so. */
    if (x > 3.1415927f || x < -3.1415927f) x = fmodf(x, 6.2831855f);
    while (x > 3.1415927f) x -= 6.2831855f;
    while (x < -3.1415927f) x += 6.2831855f;
    /* The sine is the same on both sides of a quarter turn, so 150 degrees folds to 30. The series
       below then only sees angles up to 90 degrees, where its terms up to the eleventh power are
       enough. */
    if (x > 1.5707964f) x = 3.1415927f - x;
    if (x < -1.5707964f) x = -3.1415927f - x;
    float s = x * x;
    return x * (1 - s / 6 * (1 - s / 20 * (1 - s / 42 * (1 - s / 72 * (1 - s / 110)))));
}

float fast_sqrt(float x) {
    /* Written as a negation so that NaN takes this exit too, along with zero and negatives. */
    if (!(x > 0.0f)) return 0.0f;
    if (isinf(x)) return x;
    uint32_t bits;
    memcpy(&bits, &x, 4);
    /* Halving the bits halves the exponent, and the constant, half the bit pattern of 1.0,
       restores its bias. For 4.0, 0x40800000 becomes 0x40000000, which is 2.0. */
    bits = bits / 2 + 0x1fc00000u;
    float g;
    memcpy(&g, &bits, 4);
    /* Each Newton step roughly doubles the number of correct digits of the guess. */
    for (int i = 0; i < 4; ++i) g = (x / g + g) * 0.5f;
    return g;
}

/* Angles are in 4096ths of a turn, and out is x, y, z, w. It is the yaw rotation times the pitch
   rotation, so pitch applies first. Yaw 1024 with pitch 0 has a half angle of 45 degrees and gives
   about (0, 0.707, 0, 0.707). */
void yaw_pitch_quaternion(float yaw, float pitch, float out[4]) {
    float hy = yaw * 0.087890625f * 0.5f, hp = pitch * 0.087890625f * 0.5f;
    float sy = sin_degrees(hy), cy = sin_degrees(hy + 90.0f);
    float sp = sin_degrees(hp), cp = sin_degrees(hp + 90.0f);
    out[0] = sp * cy;
    out[1] = cp * sy;
    out[2] = -sy * sp;
    out[3] = cp * cy;
}

/* Either sign is enough: bit 10 of the suppress mask, or a mode of exactly 1. Without RAM both
   read as 0 and the answer is no. */
int scope_view_active(void) {
    return (ram_read32(guest_address(EU_HUD_SUPPRESS_MASK)) & 0x400) != 0 ||
           (int16_t)ram_read16(guest_address(EU_SCOPE_MODE)) == 1;
}

int hud_mask_bit9_set(void) { return (ram_read32(guest_address(EU_HUD_SUPPRESS_MASK)) >> 9) & 1; }

/* Follows object, model and skeleton in turn, and gives up quietly at the first pointer that is
   not valid. */
void body_hidden_set(uint32_t object, int hide) {
    if (!guest_pointer_valid(object)) return;
    uint32_t model = ram_read32(object + 136);
    if (!guest_pointer_valid(model)) return;
    uint32_t skeleton = ram_read32(model);
    if (skeleton == 0 || !guest_pointer_valid(skeleton)) return;
    uint32_t flags = ram_read32(skeleton + 12);
    /* Only bit 0 changes; the other flags belong to the game. */
    ram_write32(skeleton + 12, hide ? flags | 1u : flags & ~1u);
}

/* --- state after a save state is loaded --- */

void state_loaded_reset(void) {
    /* This has to come before look_active is cleared below, since that flag tells whether the
       option still needs to be given back. */
    if (eyeline.look_active && eyeline.saved_autocenter_look >= 0)
        option_set("cam_autocenter", eyeline.saved_autocenter_look);
    eyeline.pending_pitch = EYELINE_NO_PITCH;
    eyeline.look_active = 0;
    eyeline.yaw_carry = 0.0f;
    eyeline.in_scope = 0;
    eyeline.walk_valid = 0;
    eyeline.frame_done = 0;
    eyeline.saved_view = 0;
    eyeline.scope_yaw_last = -1;
    eyeline.scope_yaw_saved = -1;
    /* With no yaw known, scope_view_set_hook leaves the scope's aim as the game set it. */
    eyeline.yaw12 = -1;
    eyeline.pad_dir_offset = -1;
}

/* --- start-up --- */

struct hook_binding {
    uint32_t address;
    qel_hook_fn fn;
};

/* Bound in this order; start-up fails at the first that cannot be bound. */
static const struct hook_binding required_hooks[] = {
    {EU_CAMERA_CONTROL, camera_control_hook},
    {EU_WORLD_RENDER_DRAW, world_render_draw_hook},
    {EU_HELD_WEAPON_UPDATE, held_weapon_update_hook},
    {EU_PLAYER_AIM_POSE_UPDATE, player_aim_pose_update_hook},
    {EU_CHARACTER_MOTION_GROUND, character_motion_ground_hook},
    {EU_GAME_FRAME_DRAW, game_frame_draw_hook},
    {EU_CHARACTER_MOTION_MOVE, character_motion_move_hook},
    {EU_PLAYER_MOVE_STEP, player_move_step_hook},
    {EU_WORLD_RENDER_UPDATE, world_render_update_hook},
};

__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* api) {
    if (!api || api->version < 2) return 0;
    /* Stored before anything else, because the guest memory helpers and option_set reach the host
       through it. */
    eyeline.api = api;
    register_settings(api);
    if (!api->hook) return 0;
    /* The hook's own address is given as it is: the host maps it. */
    api->hook(EU_SOUND_PLAY, sound_play_hook);
    /* The results of these first hooks are not looked at, so start-up goes on when one cannot be
       bound. */
    api->hook(EU_SCOPE_VIEW_SET, scope_view_set_hook);
    api->hook(EU_PLAYER_MOVE_INPUT, player_move_input_hook);
    if (api->version >= 3 && api->on_state_loaded) api->on_state_loaded(state_loaded_reset);
    for (size_t i = 0; i < sizeof required_hooks / sizeof required_hooks[0]; ++i)
        if (!api->hook(required_hooks[i].address, required_hooks[i].fn)) return 0;
    return 1;
}
