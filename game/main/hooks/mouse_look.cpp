// Mouse look on the game camera, aimed shots along the view, and the auto-aim
// cone around the view direction.
#include <cmath>

#include "game/declarations/main/camera/camera.h"
#include "game/main/hooks/game_hooks.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/camera_state.h"
#include "game/records/game_object.h"
#include "game/records/view_camera.h"
#include "game/records/weapon_shot_block.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 hud_suppression_bit = hud_scope_view;  // bit 10: no redirected shot
// A gap of more than 8 frames between two passes through the holding branch of camera_update_hook
// drops the held direction.
constexpr int hold_gap_frames = 8;

bool ram_pointer(u32 p) { return p >= 0x80000000u && p <= 0x80ffffffu; }

// Nearest integer, halves away from zero, saturated to 32 bits.
s32 nearest(double v) {
    // Only NaN differs from itself; it must be caught before the cast, whose result would be
    // undefined.
    if (!(v == v)) return 0;
    double r = std::round(v);
    if (r > 2147483647.0) return 2147483647;
    if (r < -2147483648.0) return (-2147483647 - 1);
    return (s32)r;
}

s32 wrap12(s32 v) { return v & 0xfff; }
s32 clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// One conversion of a raw delta with its carried fraction.
s32 look_step(s32 delta, float factor, float& carry) {
    // With factor 0.55 a delta of 1 gives step 0 and carry 0.55; the next 1 makes 1.10, so step 1
    // and carry 0.10.
    float total = (float)delta * factor + carry;
    s32 step = (s32)std::trunc(total);
    carry = total - (float)step;
    return step;
}

struct view_frame {
    double rotation[9];  // 1.0 = 1
    double position[3];
};

view_frame view_from_camera(guest_context& ctx) {
    view_camera_record v = view_camera_state(ctx);
    view_frame f;
    for (int i = 0; i < 9; ++i) f.rotation[i] = v.rotation(i) / 4096.0;
    for (int i = 0; i < 3; ++i) f.position[i] = v.position(i);
    return f;
}

// Third column of the row-major matrix, the view's own z axis in world space; the identity gives
// (0, 0, 1).
void forward_of(const double rotation[9], double out[3]) {
    out[0] = rotation[2];
    out[1] = rotation[5];
    out[2] = rotation[8];
}

// Distance along F from O to P, and off that line.
void along_and_off(const double p[3], const double o[3], const double f[3], double& along, double& off) {
    // F must have length 1. With P - O = (3, 0, 100) and F = (0, 0, 1), along is 100 and off is 3;
    // a point behind O gives a negative along.
    double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    along = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
    double r[3] = {d[0] - along * f[0], d[1] - along * f[1], d[2] - along * f[2]};
    off = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

void shot_log(guest_context& ctx, const char* tag, u32 object) {
    if (log_level < 3 || !ram_pointer(object)) return;
    u32 p = game_object(ctx, object).private_block();
    if (!ram_pointer(p)) return;
    view_frame view = view_from_camera(ctx);
    double origin[3] = {view.position[0], view.position[1], view.position[2]};
    if (aim_view.aim_to_view && aim_view.origin_on)
        for (int i = 0; i < 3; ++i) origin[i] = aim_view.origin[i];
    double f[3];
    forward_of(view.rotation, f);
    weapon_shot_block shot(ctx, p);
    double end[3] = {(double)shot.shot_end(0), (double)shot.shot_end(1), (double)shot.shot_end(2)};
    double along, off;
    along_and_off(end, origin, f, along, off);
    log_printf("shot %s frame %d: end %.0f,%.0f,%.0f  %.0f along the view, %.1f off the centre line\n", tag,
               frame_counter, end[0], end[1], end[2], along, off);
}

void store_camera_flags(camera_state& cam, u32 flags) { cam.set_flags(flags); }

// Turns the object to the view and shifts it so that its muzzle lies on the view line, `forward`
// units from the origin, runs the game's shot, then puts object and camera back. The body runs
// exactly once on either path.
void aimed_fire(guest_context& ctx, guest_body body, double forward) {
    u32 object = current_object(ctx);
    bool blocked = (hud_flags(ctx) & hud_suppression_bit) || scope_state(ctx).mode() == scope_mode::hero;
    u32 p = ram_pointer(object) ? game_object(ctx, object).private_block() : 0;
    if (!aim_view.aim_to_view || blocked || !hook_options.aim_fix || !ram_pointer(p)) {
        body(ctx);
        if (ram_pointer(object) && p) shot_log(ctx, "(game)", object);
        return;
    }
    game_object o(ctx, object);
    s16 saved_rotation[9];
    s32 saved_position[3];
    for (u32 i = 0; i < 9; ++i) saved_rotation[i] = o.rotation(i);
    for (u32 i = 0; i < 3; ++i) saved_position[i] = o.position(i);

    view_frame camera = view_from_camera(ctx);
    const double* r = aim_view.view_on ? aim_view.view_rotation : camera.rotation;
    for (u32 i = 0; i < 9; ++i) o.set_rotation(i, (s16)nearest(r[i] * 4096));
    double origin[3];
    for (int i = 0; i < 3; ++i)
        origin[i] = aim_view.view_on ? aim_view.view_position[i]
                    : aim_view.origin_on ? (double)aim_view.origin[i]
                                         : camera.position[i];
    weapon_shot_block shot(ctx, p);
    double m[3] = {(double)shot.muzzle(0), (double)shot.muzzle(1), (double)shot.muzzle(2)};
    double f[3];
    forward_of(r, f);
    double eye[3];
    for (int i = 0; i < 3; ++i) {
        eye[i] = origin[i] + forward * f[i];
        // The muzzle is an offset in the object's own axes, so the position is the eye minus the
        // rotated muzzle. Unrotated, eye (1000, 500, 0) and muzzle (10, -50, 200) give position
        // (990, 550, -200).
        double rm = r[3 * i] * m[0] + r[3 * i + 1] * m[1] + r[3 * i + 2] * m[2];
        o.set_position(i, nearest(eye[i] - rm));
    }

    // Saved before the writes below. The rotation is replaced only with view_on, since otherwise r
    // is already the camera's own.
    view_camera_record view = view_camera_state(ctx);
    s32 saved_view_position[3];
    s16 saved_view_rotation[9];
    for (u32 i = 0; i < 3; ++i) saved_view_position[i] = view.position(i);
    for (u32 i = 0; i < 9; ++i) saved_view_rotation[i] = view.rotation(i);
    if (aim_view.origin_on || aim_view.view_on)
        for (u32 i = 0; i < 3; ++i) view.set_position(i, nearest(eye[i]));
    if (aim_view.view_on)
        for (u32 i = 0; i < 9; ++i) view.set_rotation(i, (s16)nearest(r[i] * 4096));

    body(ctx);
    shot_log(ctx, "(aimed)", object);

    for (u32 i = 0; i < 3; ++i) view.set_position(i, saved_view_position[i]);
    if (aim_view.view_on)
        for (u32 i = 0; i < 9; ++i) view.set_rotation(i, saved_view_rotation[i]);
    // If the body has made another object current, the saved pose is not written back to the old
    // address.
    if (current_object(ctx) == object) {
        for (u32 i = 0; i < 9; ++i) o.set_rotation(i, saved_rotation[i]);
        for (u32 i = 0; i < 3; ++i) o.set_position(i, saved_position[i]);
    }
}

}  // namespace

// The body runs first, so the angles and targets read below are those the game's own update left
// behind.
void camera_update_hook(guest_context& ctx, guest_body body) {
    body(ctx);
    mouse_look_state& look = mouse_look_input;
    const game_hook_options& o = hook_options;
    s32 dx = look.dx, dy = look.dy;
    // Taken once per update, or the same movement would turn the camera again. It is taken even
    // with mouse_direct_cam off, so no movement piles up meanwhile.
    look.dx = look.dy = 0;
    float factor = o.mouse_sens * 0.55f;
    s32 d = look_step(dx, factor, look.carry_x);
    s32 e = look_step(dy, factor, look.carry_y);
    camera_state cam(ctx, ctx.a0());
    if (o.cam_log >= 2)
        log_printf("camv e4 %d,%d,%d  104 %d,%d,%d  a4 %d,%d,%d  f4 %d,%d,%d  d38 %d d6c %d\n", cam.look_at_point(0),
                   cam.look_at_point(1), cam.look_at_point(2), cam.aim_point(0), cam.aim_point(1), cam.aim_point(2),
                   cam.eye_point(0), cam.eye_point(1), cam.eye_point(2), cam.swept_eye(0), cam.swept_eye(1),
                   cam.swept_eye(2), cam.distance(), cam.mode_distance());
    if (o.cam_log)
        log_printf("cam %08x mode %d pitch %d yaw %d  target %d %d flags %08x\n", cam.at, cam.mode_number(), cam.pitch(),
                   cam.yaw(), cam.pitch_target(), cam.yaw_target(), cam.flags());
    if (!o.mouse_direct_cam) d = e = 0;

    if (o.cam_autocenter) {
        // In this mode a camera without mouse movement is left to the game, and an axis that did
        // not move gets no target.
        if (d == 0 && e == 0) return;
        u32 flags = cam.flags();
        if (e != 0) {
            // Adding a quarter turn (1024) keeps the clamp clear of the wrap at 0. Pitch 4090 with
            // e = 10: 5114 wraps to 1018, less 10 is 1008, less 1024 is -16, stored as 4080.
            cam.set_pitch_target((u16)wrap12(clamp(wrap12(cam.pitch() + 1024) - e, 32, 2016) - 1024));
            flags |= camera_flags::pitch_input;
        }
        if (d != 0) {
            cam.set_yaw_target((u16)wrap12(cam.yaw() + d));
            flags |= camera_flags::yaw_input;
        }
        store_camera_flags(cam, flags & ~camera_flags::target_moving);
        return;
    }

    // The camera keeps the player's direction: it always gets explicit targets.
    if (frame_counter - look.last_frame > hold_gap_frames) look.held = false;
    look.last_frame = frame_counter;
    s32 r = cam.distance(), q = cam.mode_distance();
    // Two thresholds keep `near` from flickering: at a mode distance of 1000 it turns on below 450
    // and off only above 750; in between it keeps its last state.
    if (q > 0) {
        if (r * 100 < q * 45) look.near = true;
        if (r * 100 > q * 75) look.near = false;
    }
    // Close up, with neither mouse movement nor a target, the hold is let go; the next pass that
    // needs it starts from the camera's current direction.
    if (look.near && d == 0 && e == 0 && cam.pitch_target() == camera_no_target &&
        cam.yaw_target() == camera_no_target) {
        look.held = false;
        return;
    }
    if (!look.held) {
        look.held_pitch = wrap12(cam.pitch() + 1024);
        look.held_yaw = wrap12(cam.yaw());
        look.held = true;
    }
    // A target already in the camera replaces the held direction, so the mouse steps add to it.
    // Held pitch carries the quarter-turn offset, held yaw does not.
    if (cam.pitch_target() != camera_no_target) look.held_pitch = wrap12(cam.pitch_target() + 1024);
    if (cam.yaw_target() != camera_no_target) look.held_yaw = cam.yaw_target();
    look.held_pitch = clamp(look.held_pitch - e, 32, 2016);
    look.held_yaw = wrap12(look.held_yaw + d);
    cam.set_pitch_target((u16)wrap12(look.held_pitch - 1024));
    cam.set_yaw_target((u16)look.held_yaw);
    store_camera_flags(cam, (cam.flags() & ~camera_flags::target_moving) | camera_flags::pitch_input | camera_flags::yaw_input);
}

void weapon_fire_hook(guest_context& ctx, guest_body body) { aimed_fire(ctx, body, 0); }
void weapon_fire_aimed_hook(guest_context& ctx, guest_body body) { aimed_fire(ctx, body, 300); }

void aim_target_pick_hook(guest_context& ctx, guest_body body) {
    body(ctx);
    u32 target = ctx.v0();
    if (!aim_view.aim_to_view || !aim_view.origin_on || !ram_pointer(target)) return;
    view_frame camera = view_from_camera(ctx);
    double origin[3], f[3];
    for (int i = 0; i < 3; ++i) origin[i] = aim_view.view_on ? aim_view.view_position[i] : (double)aim_view.origin[i];
    forward_of(aim_view.view_on ? aim_view.view_rotation : camera.rotation, f);
    game_object o(ctx, target);
    double p[3] = {(double)o.aim_point(0), (double)o.aim_point(1), (double)o.aim_point(2)};
    double along, off;
    along_and_off(p, origin, f, along, off);
    // A target stays only in front of the origin and within the cone: at 1000 units along the view
    // it may lie up to 52.4 off the line. Otherwise the result becomes 0.
    if (!(along > 0 && off <= along * 0.0524)) ctx.v0() = 0;
}
