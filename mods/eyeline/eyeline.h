/* eyeline: plays the game from the hero's eyes. A plug-in built against
 * mod_api.h alone; its one export is qel_mod_init. This header is shared by
 * the plug-in's sources and its tests. */
#ifndef EYELINE_H
#define EYELINE_H

#include <stdint.h>

/* The plug-in is built with the host's header folder on its include path;
 * the tests, which link its code too, reach the header from the tree's root. */
#if __has_include("mod_api.h")
#include "mod_api.h"
#else
#include "runtime/shell/mod_api.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Guest addresses of the European build; the plug-in maps them before it
 * reads or writes guest RAM. hook and call take them as they are. */
#define EU_PLAYER_OBJECT 0x800efdb8u
#define EU_CURRENT_OBJECT 0x800efdc8u
#define EU_HUD_SUPPRESS_MASK 0x800efdfcu
#define EU_SCOPE_MODE 0x800f0ca4u
#define EU_SCOPE_PITCH 0x800f0ca6u
#define EU_SCOPE_YAW 0x800f0ca8u
#define EU_PLAYER_CONTROL_LOCK 0x800f1338u
#define EU_PLAYER_CONTROL_WORD 0x800eff04u
#define EU_SCOPE_SOUND_A 0x800d24ccu
#define EU_SCOPE_SOUND_B 0x800d24e8u
#define EU_ROTATION_FROM_ANGLES 0x800a1db8u

#define EU_SOUND_PLAY 0x8005f380u
#define EU_SCOPE_VIEW_SET 0x80035d90u
#define EU_PLAYER_MOVE_INPUT 0x80053da0u
#define EU_CAMERA_CONTROL 0x80018320u
#define EU_WORLD_RENDER_DRAW 0x80065494u
#define EU_HELD_WEAPON_UPDATE 0x80073394u
#define EU_PLAYER_AIM_POSE_UPDATE 0x8001dea0u
#define EU_CHARACTER_MOTION_GROUND 0x8002c048u
#define EU_GAME_FRAME_DRAW 0x8003836cu
#define EU_CHARACTER_MOTION_MOVE 0x8002bb90u
#define EU_PLAYER_MOVE_STEP 0x80022154u
#define EU_WORLD_RENDER_UPDATE 0x8006540cu

/* "No pitch waiting to be taken over" for pending_pitch. */
#define EYELINE_NO_PITCH 100000

/* The settings as the host keeps them: it may write any value into them at
 * any time, so every use goes through the readers below. */
typedef struct eyeline_settings {
    int enabled;
    float fov, eye_up, crouch_drop, eye_fwd;
    int direct_look, strafe, cs_move;
    float scope_walk;
    int scope_fov, laser_beam, face_view, hide_body, clean_scope;
} eyeline_settings;

typedef struct eyeline_state {
    const qel_mod_api* api;
    uint32_t camera;
    int active, frame_done, look_active;
    float view_yaw, view_pitch;
    int saved_autocenter_look, saved_autocenter_strafe;
    int yaw12, pitch12;
    int face_heading, move_heading;
    int scope_yaw_saved, scope_pitch_saved;
    int scope_yaw_last, scope_pitch_last;
    float yaw_carry;
    int pending_pitch;
    int in_scope, scope_frames;
    int walk_valid;
    float walk_x, walk_z;
    int pad_dir_sent, pad_dir_offset, stick_angle;
    float crouch;
    float eye_x, eye_y, eye_z;
    float view_rotation[3][3];
    int in_draw_pass, in_frame_draw;
    uint32_t saved_view;
    int32_t saved_view_x, saved_view_y, saved_view_z;
} eyeline_state;

extern eyeline_state eyeline;
extern eyeline_settings eyeline_config;

/* Start-up, reset and the shared routines. */
int qel_mod_init(const qel_mod_api* api);
/* Puts the state and the settings back to their values at load (api null). */
void eyeline_reset(void);
void state_loaded_reset(void);

/* Settings as read: floats as the host holds them (a value that is not a
 * finite number reads as the default), switches as 0 or 1. */
float setting_fov(void);
float setting_eye_up(void);
float setting_crouch_drop(void);
float setting_eye_fwd(void);
float setting_scope_walk(void);
int setting_on(const int* flag);

float atan2_angle12(float y, float x);
float sin_degrees(float degrees);
float fast_sqrt(float x);
void yaw_pitch_quaternion(float yaw, float pitch, float out[4]);
int scope_view_active(void);
int hud_mask_bit9_set(void);
void body_hidden_set(uint32_t object, int hide);
/* Truncation toward zero of a finite value inside the int range; anything
 * else gives the nearest int (0 for NaN). */
int truncate_int(float value);

/* Guest memory, by European address (mapped) or by a pointer read from RAM. */
int guest_pointer_valid(uint32_t value);
uint32_t guest_address(uint32_t european);
uint32_t ram_read32(uint32_t address);
uint16_t ram_read16(uint32_t address);
uint8_t ram_read8(uint32_t address);
void ram_write32(uint32_t address, uint32_t value);
void ram_write16(uint32_t address, uint16_t value);
/* A host option; -1 (as for an unknown name) when the host offers none. */
int option_set(const char* name, int value);

/* Guest registers of a hook's context. */
uint32_t context_register(qel_guest_context* ctx, int n);
void context_register_set(qel_guest_context* ctx, int n, uint32_t value);

void eye_view_frame(void);
void camera_control_hook(qel_guest_context* ctx, qel_guest_body body);

/* Facing and movement: the heading the hooks write (-1 none), whether the
 * hero is free to turn, and the writes that turn an object to a heading. */
int eyeline_heading(void);
int hero_free(uint32_t player);
void face_heading_apply(uint32_t object, int heading);
void player_move_input_hook(qel_guest_context* ctx, qel_guest_body body);
void player_move_step_hook(qel_guest_context* ctx, qel_guest_body body);
void character_motion_move_hook(qel_guest_context* ctx, qel_guest_body body);
void player_aim_pose_update_hook(qel_guest_context* ctx, qel_guest_body body);

/* The scope. */
void scope_view_set_hook(qel_guest_context* ctx, qel_guest_body body);
void sound_play_hook(qel_guest_context* ctx, qel_guest_body body);
void character_motion_ground_hook(qel_guest_context* ctx, qel_guest_body body);

/* The frame's drawing from the eye. */
void game_frame_draw_hook(qel_guest_context* ctx, qel_guest_body body);
void world_render_update_hook(qel_guest_context* ctx, qel_guest_body body);
void world_render_draw_hook(qel_guest_context* ctx, qel_guest_body body);

/* The held object at the host's hand pose (rotation row by row). */
void object_place_at_pose(uint32_t object, const float position[3], const float rotation[9]);
void held_weapon_update_hook(qel_guest_context* ctx, qel_guest_body body);

#ifdef __cplusplus
}
#endif

#endif
