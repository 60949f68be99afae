/* The mod API of qel_usa: the one record a mod library receives. A mod is a
 * shared library ("*.so" in the mods folder) exporting
 *
 *     int qel_mod_init(const qel_mod_api* api);
 *
 * called once at start-up; the result is only logged. This header is plain C
 * and stands alone: mods build against it and link nothing of the program.
 *
 * Every member is 8 bytes wide and at a fixed offset (checked below); no
 * member is ever null. Test `version` before using a member added later
 * (on_state_loaded from 3, the head pose from 4, the eye pose from 5,
 * map_address from 7). Guest addresses given to hook, call and map_address
 * are addresses of the European build; the program translates them.
 *
 * Graphics: the program renders with OpenGL 4.5 core, so `renderer` hands out
 * the OpenGL context (an EGLContext or SDL_GLContext value, null with the
 * software renderer), and every texture in qel_eye_views_result is an OpenGL
 * texture name widened to 8 bytes (0 when absent).
 */
#ifndef QEL_MOD_API_H
#define QEL_MOD_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_MOD_API_VERSION 7

/* The guest CPU state; mods read it by offset: register n at 4n, HI 128,
 * LO 132, pc 136, cycles (int64) 144, next event (int64) 152, COP0 160,
 * GTE data 288, GTE control 416. */
typedef struct qel_guest_context qel_guest_context;
/* The game's own body of a hooked function. */
typedef void (*qel_guest_body)(qel_guest_context* ctx);
/* A replacement: runs instead of the body and may call it. */
typedef void (*qel_hook_fn)(qel_guest_context* ctx, qel_guest_body body);
typedef void (*qel_callback_fn)(void);
/* Installed by a mod that presents the pictures itself; called by the frame
 * pacing with the frame's deadline (seconds on the `now` clock). */
typedef void (*qel_present_fn)(double deadline);

/* Orientation quaternion x, y, z, w and position in metres; tracking space:
 * y up, looking along -z. */
typedef struct qel_tracked_pose {
    float orientation[4];
    float position[3];
} qel_tracked_pose;

/* An eye: its pose and the tangents of its field of view (left, right, up,
 * down; left and down negative for a centred view). */
typedef struct qel_eye_record {
    qel_tracked_pose pose;
    float tangents[4];
} qel_eye_record;

/* Filled by render_eye_views: OpenGL texture names (0 when absent). */
typedef struct qel_eye_views_result {
    uint64_t left_eye, right_eye, hud_on_black, hud_on_white, flat_picture;
    int32_t eyes_valid;
    int32_t eye_width, eye_height;
    int32_t hud_width, hud_height;
    int32_t flat_width, flat_height;
    int32_t reserved;
} qel_eye_views_result;

typedef struct qel_mod_api {
    int64_t version; /* QEL_MOD_API_VERSION */
    uint8_t* ram;    /* the 2 MB of guest RAM */
    qel_guest_context* cpu;
    void (*log)(const char* text);
    int (*hook)(uint32_t pal_address, qel_hook_fn fn); /* 1 when bound */
    void (*call)(uint32_t pal_address);                /* results in the guest registers */
    uint32_t (*read32)(uint32_t address);
    void (*write32)(uint32_t address, uint32_t value);
    void (*on_frame)(qel_callback_fn fn);
    int (*patch_disc_file)(const char* disc_path, uint32_t offset, const void* data, uint32_t size);
    void (*register_mod)(const char* name, const char* description, int* enabled);
    void (*add_bool)(const char* name, const char* description, int* value);
    void (*add_float)(const char* name, const char* description, float* value, float minimum, float maximum);
    void (*set_view_scale)(float scale);
    int (*set_option)(const char* name, int value); /* the old value, -1 for an unknown name */
    void (*take_mouse)(float* x, float* y);
    uint32_t (*get_pad)(int* left_x, int* left_y); /* the button word, active-high */
    void (*set_aim_origin)(int on, int x, int y, int z);
    void (*on_state_loaded)(qel_callback_fn fn);
    void* (*renderer)(void); /* the OpenGL context, null with the software renderer */
    void (*set_present_callback)(qel_present_fn fn);
    double (*now)(void);
    int (*render_eye_views)(const qel_eye_record eyes[2], float units_per_metre, int width, int height,
                            qel_eye_views_result* out);
    void (*set_head_pose)(const qel_tracked_pose* pose);
    int (*get_head_pose)(qel_tracked_pose* out);
    void (*set_model_rotation)(float x, float y, float z, float w);
    void (*set_pad_override)(uint32_t buttons, int left_x, int left_y, int right_x, int right_y);
    float (*add_look)(float dx, float dy);
    int (*pose_to_view)(const qel_tracked_pose* pose, float position[3], float rotation[9]);
    void (*set_view)(int on, const float position[3], const float rotation[9]);
    void (*set_laser)(int on, const qel_tracked_pose* pose, float length, uint32_t colour);
    void (*set_eye_pose)(int eye, const qel_tracked_pose* pose);
    int (*get_eye_pose)(int eye, qel_tracked_pose* out);
    void (*set_render_time)(double seconds);
    uint32_t (*map_address)(uint32_t pal_address);
    const char* region; /* "USA" */
} qel_mod_api;

typedef int (*qel_mod_init_fn)(const qel_mod_api* api);

#ifdef __cplusplus
#define QEL_MOD_API_CHECK(cond, what) static_assert(cond, what)
#else
#define QEL_MOD_API_CHECK(cond, what) _Static_assert(cond, what)
#endif
QEL_MOD_API_CHECK(sizeof(qel_tracked_pose) == 28, "tracked pose is 28 bytes");
QEL_MOD_API_CHECK(sizeof(qel_eye_record) == 44, "eye record is 44 bytes");
QEL_MOD_API_CHECK(sizeof(qel_eye_views_result) == 72, "eye views result is 72 bytes");
QEL_MOD_API_CHECK(sizeof(qel_mod_api) == 0x120, "the mod API record is 36 members of 8 bytes");
QEL_MOD_API_CHECK(offsetof(qel_mod_api, on_state_loaded) == 0x90, "on_state_loaded at 0x90");
QEL_MOD_API_CHECK(offsetof(qel_mod_api, renderer) == 0x98, "renderer at 0x98");
QEL_MOD_API_CHECK(offsetof(qel_mod_api, set_render_time) == 0x108, "set_render_time at 0x108");
QEL_MOD_API_CHECK(offsetof(qel_mod_api, map_address) == 0x110, "map_address at 0x110");
QEL_MOD_API_CHECK(offsetof(qel_mod_api, region) == 0x118, "region at 0x118");
#undef QEL_MOD_API_CHECK

#ifdef __cplusplus
}
#endif

#endif
