/* The look of the camera that follows the hero: mouse or head pose drive its
 * pitch and yaw around the game's own camera update. */
#include <math.h>

#include "eyeline.h"

/* Register numbers of the MIPS calling convention: 2 and 3 carry return values, 4 and 5 the first
   two arguments. */
enum { reg_v0 = 2, reg_v1 = 3, reg_a0 = 4, reg_a1 = 5 };

/* 900 of 4096 steps is about 79 degrees, short of straight up or down at 1024. NaN fails both
   comparisons and passes through, so callers have to sort it out themselves. */
static float clamp_pitch(float p) { return p < -900.0f ? -900.0f : p > 900.0f ? 900.0f : p; }

/* A 12-bit angle as a signed one, -2048..2047. */
static int signed_angle(int a) {
    a &= 0xfff;
    return a >= 2048 ? a - 4096 : a;
}

/* Into 0..4096 by whole turns; an angle that is no number starts again at 0. */
static float yaw_wrapped(float yaw) {
    if (!isfinite(yaw)) return 0.0f;
    yaw = fmodf(yaw, 4096.0f);
    if (yaw < 0.0f) yaw += 4096.0f;
    /* A tiny negative yaw can round up to exactly 4096 in the addition above: -0.0001 + 4096 gives
       4096.0f. That is the same heading as 0. */
    return yaw >= 4096.0f ? 0.0f : yaw;
}

static int camera_follows_hero(uint32_t cam) {
    if (!guest_pointer_valid(cam)) return 0;
    uint32_t player = ram_read32(guest_address(EU_PLAYER_OBJECT));
    uint32_t view = ram_read32(cam + 64);
    return guest_pointer_valid(player) && guest_pointer_valid(view) && ram_read32(cam + 68) == player + 20;
}

/* The head pose's yaw and pitch (12-bit units) when the host has one. */
static int head_angles(float* yaw, float* pitch) {
    const qel_mod_api* api = eyeline.api;
    if (api->version < 4 || !api->get_head_pose) return 0;
    qel_tracked_pose pose;
    if (api->get_head_pose(&pose) != 1) return 0;
    float x = pose.orientation[0], y = pose.orientation[1], z = pose.orientation[2], w = pose.orientation[3];
    /* a and b are the x and z parts of the pose's turned z axis, and the pitch below comes from
       its y part. Roll about that axis drops out. */
    float a = 2.0f * (x * z + y * w), b = 1.0f - 2.0f * (x * x + y * y);
    float yaw_h = atan2_angle12(a, b);
    float pitch_h = atan2_angle12(2.0f * (x * w - y * z), fast_sqrt(a * a + b * b));
    *pitch = clamp_pitch(pitch_h);
    *yaw = -yaw_h;
    return 1;
}

void camera_control_hook(qel_guest_context* ctx, qel_guest_body body) {
    eyeline_state* e = &eyeline;
    const eyeline_settings* c = &eyeline_config;
    const qel_mod_api* api = e->api;
    uint32_t cam = context_register(ctx, reg_a0);
    if (!api || !camera_follows_hero(cam)) {
        body(ctx);
        return;
    }
    e->camera = cam;
    uint32_t view = ram_read32(cam + 64);

    int look = 0;
    if (setting_on(&c->enabled) && setting_on(&c->direct_look) && !scope_view_active() && !hud_mask_bit9_set() &&
        ram_read32(view + 4) == cam) {
        look = 1;
        /* On the first look frame the angles start from the game's own, so the view does not jump.
           The old autocentre value is kept for the frame the look ends. */
        if (!e->look_active) {
            e->view_yaw = (float)(ram_read16(cam + 34) & 0xfff);
            e->view_pitch = (float)signed_angle(ram_read16(cam + 32));
            e->saved_autocenter_look = option_set("cam_autocenter", 1);
            e->look_active = 1;
        }
    }

    float head_yaw = 0.0f, head_pitch = 0.0f;
    int head = look && head_angles(&head_yaw, &head_pitch);

    if (!look) {
        body(ctx);
        if (e->look_active) {
            e->look_active = 0;
            if (e->saved_autocenter_look >= 0) option_set("cam_autocenter", e->saved_autocenter_look);
        }
        eye_view_frame();
        return;
    }

    float dx = 0.0f, dy = 0.0f;
    if (api->take_mouse) api->take_mouse(&dx, &dy);
    /* yaw_carry is the turn made in the scope, left by scope_leave; it is added once and then
       cleared. Mouse yaw counts with a head pose too, while dy is used only without one. */
    e->view_yaw = e->yaw_carry + dx + e->view_yaw;
    e->yaw_carry = 0.0f;
    if (e->pending_pitch != EYELINE_NO_PITCH) {
        e->view_pitch = (float)e->pending_pitch;
        e->pending_pitch = EYELINE_NO_PITCH;
    }
    float pitch = head_pitch;
    if (!head) {
        pitch = e->view_pitch - dy;
        e->view_pitch = pitch;
    }
    /* Written before the body so that the game's update works from these angles. The mask stores
       negatives as 12-bit angles: -100 becomes 3996. */
    ram_write16(cam + 32, (uint16_t)(truncate_int(pitch) & 0xfff));
    ram_write16(cam + 34, (uint16_t)(truncate_int(e->view_yaw + head_yaw) & 0xfff));

    body(ctx);

    /* Without strafe, turns the body made are adopted into the view; head_yaw comes off because it
       was added before the call. With strafe they are dropped, as the angles are written again
       below. */
    if (!setting_on(&c->strafe)) {
        e->view_yaw = (float)(ram_read16(cam + 34) & 0xfff) - head_yaw;
        if (!head) e->view_pitch = (float)signed_angle(ram_read16(cam + 32));
    }
    /* Has to come before the range test, which NaN would pass. */
    if (!isfinite(e->view_pitch)) e->view_pitch = 0.0f;
    if (e->view_pitch < -900.0f || e->view_pitch > 900.0f) e->view_pitch = clamp_pitch(e->view_pitch);
    e->view_yaw = yaw_wrapped(e->view_yaw);

    ram_write16(cam + 32, (uint16_t)(truncate_int(head ? head_pitch : e->view_pitch) & 0xfff));
    int yaw = truncate_int(e->view_yaw + head_yaw);
    ram_write16(cam + 34, (uint16_t)(yaw & 0xfff));

    if (head && api->set_model_rotation) {
        /* The head's turn the short way round: view 4000 and head 200 give yaw 104, so d is -3896
           and becomes 200. */
        float d = (float)(yaw & 0xfff) - e->view_yaw;
        if (d > 2048.0f) d -= 4096.0f;
        if (d < -2048.0f) d += 4096.0f;
        float q[4];
        yaw_pitch_quaternion(-d, (float)signed_angle(truncate_int(head_pitch)), q);
        api->set_model_rotation(q[0], q[1], q[2], q[3]);
    }

    /* The angles changed after the body ran, so the view's matrix at +12 is built again from them.
       v0 and v1 are put back so the hook's caller still gets the body's return values. */
    if (api->call) {
        uint32_t v0 = context_register(ctx, reg_v0), v1 = context_register(ctx, reg_v1);
        context_register_set(ctx, reg_a0, cam + 32);
        context_register_set(ctx, reg_a1, view + 12);
        api->call(EU_ROTATION_FROM_ANGLES);
        context_register_set(ctx, reg_v0, v0);
        context_register_set(ctx, reg_v1, v1);
    }

    /* Comes after the rebuild, because the eye view reads its directions from that matrix. */
    eye_view_frame();
}
