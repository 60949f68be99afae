/* The eye view: whether it applies now, the scope's aim kept in step with it,
 * the eye's place, and what the host and the movement hooks are told. */
#include <math.h>

#include "eyeline.h"

/* This frame's pad as forward and right amounts in pad units (-128..127 on
 * the stick), the four direction buttons adding a full deflection each. */
static void pad_read(float* forward, float* right) {
    const qel_mod_api* api = eyeline.api;
    int x = 0, y = 0;
    uint32_t buttons = 0;
    if (api->get_pad) buttons = api->get_pad(&x, &y);
    /* Stick y counts downward, so it is negated to make forward positive. Buttons add to the
       stick: full forward on both gives 128 + 127 = 255. */
    float f = (float)-y, s = (float)x;
    if (buttons & 0x10) f += 127.0f;
    if (buttons & 0x40) f -= 127.0f;
    if (buttons & 0x20) s += 127.0f;
    if (buttons & 0x80) s -= 127.0f;
    *forward = f;
    *right = s;
}

/* The dead zone is a circle of 40 pad units (40 squared is 1600); exactly 40 still counts as
   centred. */
static int pad_deflected(float f, float s) { return f * f + s * s > 1600.0f; }

static void view_scale_set(float scale) {
    if (eyeline.api->set_view_scale) eyeline.api->set_view_scale(scale);
}

static void aim_origin_set(int on, int x, int y, int z) {
    if (eyeline.api->set_aim_origin) eyeline.api->set_aim_origin(on, x, y, z);
}

/* While the scope is up: its first three frames aim where the eye view
 * looked; its aim is read back; the pad walks relative to its aim. */
static void scope_follow(void) {
    eyeline_state* e = &eyeline;
    int write_aim = 1;
    /* On the first scope frame the direction last worked out by eye_view_on is kept as the
       starting aim. A negative yaw12 is not taken, and without a saved yaw nothing is written
       below. */
    if (!e->in_scope) {
        e->in_scope = 1;
        e->scope_frames = 0;
        e->scope_pitch_saved = e->pitch12;
        if (e->yaw12 >= 0) e->scope_yaw_saved = e->yaw12;
    } else if (e->scope_frames >= 3) {
        write_aim = 0;
    }
    if (write_aim && e->scope_yaw_saved >= 0) {
        int pitch = e->scope_pitch_saved < -780 ? -780 : e->scope_pitch_saved > 780 ? 780 : e->scope_pitch_saved;
        ram_write16(guest_address(EU_SCOPE_YAW), (uint16_t)e->scope_yaw_saved);
        ram_write16(guest_address(EU_SCOPE_PITCH), (uint16_t)pitch);
        e->scope_frames += 1;
    }
    /* Read back after the write, so these hold the aim the game really has. scope_leave compares
       them with the saved start. */
    e->scope_yaw_last = ram_read16(guest_address(EU_SCOPE_YAW)) & 0xfff;
    e->scope_pitch_last = (int16_t)ram_read16(guest_address(EU_SCOPE_PITCH));

    if (setting_scope_walk() > 0.0f) {
        option_set("pad_forward", 2);
        float f, s;
        pad_read(&f, &s);
        f /= 127.0f;
        s /= 127.0f;
        e->walk_valid = 0;
        /* The squared length 0.1 is a deflection of about 0.32, or 40 pad units, close to the dead
           zone of pad_deflected. It also keeps the division by l away from zero. */
        if (f * f + s * s > 0.1f) {
            /* 360 / 4096 degrees per step. At yaw 1024 (90 degrees) sn is 1 and cs 0, so pure
               forward walks along +x. Dividing by l leaves a unit direction whatever the
               deflection. */
            float a = (float)e->scope_yaw_last * 0.087890625f;
            float sn = sin_degrees(a), cs = sin_degrees(a + 90.0f);
            float l = fast_sqrt(f * f + s * s);
            e->walk_x = (cs * s + sn * f) / l;
            e->walk_z = (cs * f - sn * s) / l;
            e->walk_valid = 1;
        }
    }
}

/* The scope went down: the eye view takes over its turn (the shorter way
 * round) and its pitch. */
static void scope_leave(void) {
    eyeline_state* e = &eyeline;
    option_set("pad_forward", 0);
    e->in_scope = 0;
    e->walk_valid = 0;
    if (e->scope_yaw_saved >= 0 && e->scope_yaw_last >= 0) {
        /* The difference is wrapped to -2048..2047. From 4000 to 100: 100 - 4000 - 2048 masks to
           2244, less 2048 is a turn of 196. camera_control_hook adds it to its yaw. */
        e->yaw_carry += (float)(((e->scope_yaw_last - e->scope_yaw_saved - 2048) & 0xfff) - 2048);
        e->pending_pitch = e->scope_pitch_last;
    }
    e->scope_yaw_last = e->scope_yaw_saved = -1;
}

/* Runs on every call where the eye view does not apply. The active flag makes the host options go
   back only once, on the change from on to off. */
static void eye_view_off(uint32_t player, int scope, int blocked) {
    eyeline_state* e = &eyeline;
    if (e->pad_dir_sent != -1) {
        option_set("pad_dir", -1);
        e->pad_dir_sent = -1;
    }
    e->pad_dir_offset = -1;
    if (e->active) {
        if (guest_pointer_valid(player) && !scope) body_hidden_set(player, 0);
        view_scale_set(1.0f);
        option_set("aim_to_view", 0);
        aim_origin_set(0, 0, 0, 0);
        option_set("laser_beam", 1);
        option_set("pad_forward", 0);
        e->move_heading = e->face_heading = -1;
        if (e->saved_autocenter_strafe >= 0) {
            option_set("cam_autocenter", e->saved_autocenter_strafe);
            e->saved_autocenter_strafe = -1;
        }
        e->active = 0;
        e->frame_done = 0;
    }
    /* Stands after the reset to 1.0 above so that the scope's scale wins, and outside the active
       test so that a changed setting is followed while the scope stays up. */
    if (setting_on(&eyeline_config.enabled) && scope && setting_on(&eyeline_config.scope_fov) && !blocked)
        view_scale_set(setting_fov());
}

/* The heading on the ground of the pad's forward and right mapped onto the
 * view's forward and right, -1 inside the dead zone. */
static int pad_world_heading(float f, float s) {
    /* Columns 0 and 2 of the rotation are the view's right and forward; rows 0 and 2 are world x
       and z. The vertical row is left out, so looking up or down does not tilt the heading. */
    const float (*r)[3] = (const float (*)[3])eyeline.view_rotation;
    if (!pad_deflected(f, s)) return -1;
    return truncate_int(atan2_angle12(s * r[0][0] + f * r[0][2], s * r[2][0] + f * r[2][2])) & 0xfff;
}

static void eye_view_on(uint32_t player, uint32_t view) {
    eyeline_state* e = &eyeline;
    const eyeline_settings* c = &eyeline_config;
    /* Forgets any older value on entry, so the first option_set below supplies the one to restore.
       Later calls get back the 0 written here, which is why only the first result is kept. */
    if (!e->active) e->saved_autocenter_strafe = -1;
    e->active = 1;

    /* With direct look on, camera_control_hook handles the autocentre option instead. */
    if (!setting_on(&c->direct_look)) {
        if (setting_on(&c->strafe)) {
            int old = option_set("cam_autocenter", 0);
            if (e->saved_autocenter_strafe < 0) e->saved_autocenter_strafe = old;
        } else if (e->saved_autocenter_strafe >= 0) {
            option_set("cam_autocenter", e->saved_autocenter_strafe);
            e->saved_autocenter_strafe = -1;
        }
    }

    /* Nine signed 16-bit values row by row, 4096 standing for 1.0; row 2, column 1 lies at view +
       26. */
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            e->view_rotation[row][col] = (float)(int16_t)ram_read16(view + 12 + 2 * (3 * row + col)) / 4096.0f;
    const float (*r)[3] = (const float (*)[3])e->view_rotation;

    uint32_t character = ram_read32(player + 176);
    /* This function can run several times a frame, but in_draw_pass is set for just one call in
       game_frame_draw_hook, so the easing advances once per drawn frame. A drop of 100 goes 0, 30,
       51 and so on, and snaps to the target when within 0.5. */
    if (e->in_draw_pass) {
        float target = 0.0f;
        if (guest_pointer_valid(character) && (ram_read32(character + 16) & 0x40000000u)) target = setting_crouch_drop();
        e->crouch = (target - e->crouch) * 0.3f + e->crouch;
        if (fabsf(e->crouch - target) < 0.5f) e->crouch = target;
    }

    float fwd = setting_eye_fwd();
    /* Column 2 is the view direction. World y grows downward, so the eye height is subtracted, and
       a crouch takes away from that height. */
    e->eye_x = (float)(int32_t)ram_read32(player + 40) + r[0][2] * fwd;
    e->eye_y = (float)(int32_t)ram_read32(player + 44) + r[1][2] * fwd - (setting_eye_up() - e->crouch);
    e->eye_z = (float)(int32_t)ram_read32(player + 48) + r[2][2] * fwd;
    int eye_x = truncate_int(e->eye_x), eye_y = truncate_int(e->eye_y), eye_z = truncate_int(e->eye_z);
    aim_origin_set(1, eye_x, eye_y, eye_z);

    if (e->in_frame_draw) {
        /* The game's position is saved only on the first call of a frame's drawing; a later call
           would save the eye itself. game_frame_draw_hook clears saved_view beforehand and
           restores the position afterwards. */
        if (e->saved_view != view) {
            e->saved_view = view;
            e->saved_view_x = (int32_t)ram_read32(view + 32);
            e->saved_view_y = (int32_t)ram_read32(view + 36);
            e->saved_view_z = (int32_t)ram_read32(view + 40);
        }
        ram_write32(view + 32, (uint32_t)eye_x);
        ram_write32(view + 36, (uint32_t)eye_y);
        ram_write32(view + 40, (uint32_t)eye_z);
    }

    body_hidden_set(player, setting_on(&c->hide_body));

    /* yaw12 is 0..4095, while pitch12 is signed. scope_follow starts the scope's aim from this
       pair. */
    e->yaw12 = truncate_int(atan2_angle12(r[0][2], r[2][2])) & 0xfff;
    float h = fast_sqrt(r[0][2] * r[0][2] + r[2][2] * r[2][2]);
    e->pitch12 = -truncate_int(atan2_angle12(r[1][2], h));

    float f = 0.0f, s = 0.0f;
    int pad_read_done = 0;
    if (setting_on(&c->cs_move)) {
        pad_read(&f, &s);
        pad_read_done = 1;
        e->move_heading = pad_world_heading(f, s);
    } else {
        e->move_heading = -1;
    }

    /* Once per drawn frame, works out the pad direction to hand the host so that the character
       moves where the view's pad heading points. */
    if (e->in_draw_pass) {
        if (!pad_read_done) pad_read(&f, &s);
        int raw = -1, world = -1;
        if (!pad_deflected(f, s)) {
            e->stick_angle = -1;
        } else {
            raw = truncate_int(atan2_angle12(s, f)) & 0xfff;
            e->stick_angle = raw;
            world = pad_world_heading(f, s);
        }
        int dir = -1;
        if (guest_pointer_valid(character) && (ram_read32(character + 16) & 0x4000000u)) {
            /* The offset is how far the character's angle at +116 stands from the pad direction
               that led to it, the one sent last or else the raw stick. With 500 sent and 1500 read
               it is 1000; a wanted heading of 1200 then needs direction 200. */
            int k = e->pad_dir_sent >= 0 ? e->pad_dir_sent : raw;
            if (k >= 0) e->pad_dir_offset = ((int16_t)ram_read16(character + 116) - k) & 0xfff;
            if (world >= 0 && e->pad_dir_offset >= 0) dir = (world - e->pad_dir_offset) & 0xfff;
        } else {
            e->pad_dir_offset = -1;
        }
        /* The host is told only of changes; -1 withdraws the override. */
        if (dir != e->pad_dir_sent) {
            option_set("pad_dir", dir);
            e->pad_dir_sent = dir;
        }
    }

    e->face_heading = setting_on(&c->face_view) ? e->yaw12 : -1;
    view_scale_set(setting_fov());
    option_set("aim_to_view", 1);
    option_set("laser_beam", setting_on(&c->laser_beam));
    /* Tells the draw hooks that the eye position and view_rotation are filled in and may be used. */
    e->frame_done = 1;
}

/* Called by the camera hook and by the frame and world draw hooks, so one frame can pass through
   here more than once. Each call decides afresh between eye_view_on and eye_view_off. */
void eye_view_frame(void) {
    eyeline_state* e = &eyeline;
    if (!e->api || !guest_pointer_valid(e->camera)) return;
    uint32_t player = ram_read32(guest_address(EU_PLAYER_OBJECT));
    uint32_t view = ram_read32(e->camera + 64);
    int player_valid = guest_pointer_valid(player), view_valid = guest_pointer_valid(view);
    int scope = scope_view_active();
    uint32_t mask = ram_read32(guest_address(EU_HUD_SUPPRESS_MASK));

    int blocked = 0;
    /* The view's word at +4 names the camera it belongs to; if that is another camera, the eye
       view keeps out of it. */
    if (view_valid && ram_read32(view + 4) != e->camera) {
        blocked = 1;
    } else if (player_valid) {
        uint32_t private_block = ram_read32(player + 188);
        /* The control lock counts only outside the scope, so a locked player with the scope up
           still gets scope_follow. */
        blocked = (mask & 0x80) != 0 || (guest_pointer_valid(private_block) && (ram_read8(private_block + 264) & 0x40)) ||
                  (!scope && ram_read32(guest_address(EU_PLAYER_CONTROL_LOCK)) == 1) || (mask & 0x200) != 0;
    }

    int enabled = setting_on(&eyeline_config.enabled);
    /* The scope is handled before the on or off choice: scope_follow needs the last eye direction,
       and scope_leave clears pad_forward and the walk state even when the plug-in has just been
       switched off. */
    if (enabled && scope && !blocked) scope_follow();
    if (!scope && e->in_scope) scope_leave();

    if (!enabled || !player_valid || !view_valid || scope || blocked) {
        eye_view_off(player, scope, blocked);
        return;
    }
    eye_view_on(player, view);
}
