/* The frame is drawn from the hero's eyes while the game's camera keeps its
 * third-person place: the eye goes into the view record only while the frame
 * is drawn, the world's visible cells are built from just behind the eye, and
 * the host's scope overlay is switched on every world draw. */
#include "eyeline.h"

/* view_camera position words; the camera's view record at camera +64. */
enum { view_x = 32, view_y = 36, view_z = 40, camera_view = 64 };
enum { object_x = 40, object_z = 48 };

/* How far behind the hero the game's camera is put back, and how far behind
 * the eye the visible cells are built from. */
#define CAMERA_BACK_MIN 300.0f
#define CAMERA_BACK_MAX 1500.0f
#define CELL_POINT_BACK 120.0f

/* After the frame's drawing: the view record gets the game's position back,
 * moved to stay behind the hero along the view direction. */
static void view_position_restore(void) {
    eyeline_state* e = &eyeline;
    const float (*r)[3] = (const float (*)[3])e->view_rotation;
    uint32_t view = e->saved_view;
    uint32_t player = ram_read32(guest_address(EU_PLAYER_OBJECT));
    if (guest_pointer_valid(player) && e->frame_done) {
        float px = (float)(int32_t)ram_read32(player + object_x), pz = (float)(int32_t)ram_read32(player + object_z);
        float dx = px - (float)e->saved_view_x, dz = pz - (float)e->saved_view_z;
        float d = fast_sqrt(dx * dx + dz * dz);
        float l = fast_sqrt(r[0][2] * r[0][2] + r[2][2] * r[2][2]);
        if (l > 0.1f) {
            d = d < CAMERA_BACK_MIN ? CAMERA_BACK_MIN : d > CAMERA_BACK_MAX ? CAMERA_BACK_MAX : d;
            e->saved_view_x = truncate_int(px - r[0][2] / l * d);
            e->saved_view_z = truncate_int(pz - r[2][2] / l * d);
        }
    }
    e->saved_view = 0;
    ram_write32(view + view_x, (uint32_t)e->saved_view_x);
    ram_write32(view + view_y, (uint32_t)e->saved_view_y);
    ram_write32(view + view_z, (uint32_t)e->saved_view_z);
}

void game_frame_draw_hook(qel_guest_context* ctx, qel_guest_body body) {
    eyeline_state* e = &eyeline;
    e->saved_view = 0;
    e->in_frame_draw = 1;
    e->in_draw_pass = 1;
    eye_view_frame();
    e->in_draw_pass = 0;
    body(ctx);
    e->in_frame_draw = 0;
    if (e->saved_view == 0) return;
    view_position_restore();
}

void world_render_update_hook(qel_guest_context* ctx, qel_guest_body body) {
    const eyeline_state* e = &eyeline;
    const float (*r)[3] = (const float (*)[3])e->view_rotation;
    uint32_t view = guest_pointer_valid(e->camera) ? ram_read32(e->camera + camera_view) : 0;
    if (!e->active || !e->frame_done || !guest_pointer_valid(view) || e->in_frame_draw) {
        body(ctx);
        return;
    }
    uint32_t kept[3] = {ram_read32(view + view_x), ram_read32(view + view_y), ram_read32(view + view_z)};
    ram_write32(view + view_x, (uint32_t)truncate_int(e->eye_x - r[0][2] * CELL_POINT_BACK));
    ram_write32(view + view_y, (uint32_t)truncate_int(e->eye_y - r[1][2] * CELL_POINT_BACK));
    ram_write32(view + view_z, (uint32_t)truncate_int(e->eye_z - r[2][2] * CELL_POINT_BACK));
    body(ctx);
    ram_write32(view + view_x, kept[0]);
    ram_write32(view + view_y, kept[1]);
    ram_write32(view + view_z, kept[2]);
}

void world_render_draw_hook(qel_guest_context* ctx, qel_guest_body body) {
    int clean = setting_on(&eyeline_config.enabled) && setting_on(&eyeline_config.clean_scope) && !hud_mask_bit9_set();
    option_set("scope_overlay", clean ? 0 : 1);
    eye_view_frame();
    body(ctx);
}
