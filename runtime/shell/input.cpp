/*
 * Merges the input script, keyboard, mouse and game controller into one button word and four stick
 * bytes, once per poll. The word is active-high while it is built and inverted only when stored
 * for port 0. The order matters: aim mode is judged after all button sources are merged, the mod
 * override follows the mouse, and the raw copies are taken before the forced directions. Mouse
 * movement gathers in shared accumulators between polls and is drained here, going either to the
 * sticks or straight to the game's camera or aim.
 */
#include "runtime/shell/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/pad_input.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/keys.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/window.h"
#include "runtime/shell/settings.h"

mouse_accumulators mouse_input;
bool mouse_look = false;
s32 pad_forward = 0;
s32 pad_dir = -1;

namespace {

constexpr int r2_bit = 9;

// Active-high, unlike the word stored for the port.
u16 raw_buttons = 0;
u8 raw_sticks[4] = {128, 128, 128, 128};

// Nearest integer, halves away from zero.
int round_away(double v) { return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

}  // namespace

// The push of 30 carries small movements past a stick's dead zone: 0.5 gives 0, 10 gives 40, -1
// gives -31, and 100 gives 130, clamped to 127.
int stick_from_mouse(float v) {
    if (std::fabs(v) < 1) return 0;
    float d = v > 0 ? v + 30 : v - 30;
    return int(std::clamp(d, -127.0f, 127.0f));
}

void poll_pad() {
    guest_context& ctx = guest_cpu;
    // 1-2. The script.
    const input_script_frame script = input_script_at((s64)frame_counter);
    const s32 script_bits = script.buttons, script_mx = script.mouse_x, script_my = script.mouse_y;
    u16 word = u16(script_bits & 0xffff);
    u8 sticks[4] = {128, 128, 128, 128};
    // Script bits 16 to 19 push the right stick fully left, right, up and down; with both bits of
    // an axis set, the higher one wins.
    sticks[0] = (script_bits & (1 << 17)) ? 255 : (script_bits & (1 << 16)) ? 0 : 128;
    sticks[1] = (script_bits & (1 << 19)) ? 255 : (script_bits & (1 << 18)) ? 0 : 128;

    // 3. Keyboard and mouse buttons.
    const bool keys = !settings.headless && input_allowed();
    if (keys) {
        for (int b = 0; b < button_count; ++b)
            for (int vk : {settings.key_bindings[b].first, settings.key_bindings[b].second})
                if (vk && (!vk_is_mouse_button(vk) || mouse_look) && vk_down(vk)) word |= 1 << b;
        // A wheel step holds button bit 10 down for this many polls, so the game has time to see
        // it.
        if (mouse_input.wheel_countdown > 0) {
            --mouse_input.wheel_countdown;
            word |= 1 << 10;
        }
    }

    // 4. Game controller.
    if (!settings.headless && !menu_is_open()) {
        u8 small_motor = 0, large_motor = 0;
        if (settings.rumble) {
            small_motor = pad_rumble[0][0];
            large_motor = pad_rumble[0][1];
        }
        input_controller_poll(word, sticks, small_motor, large_motor);
    }

    // 5. Aim mode: R2 held, or the game's gun-turret view.
    const bool turret = game_links.turret_view && game_links.turret_view(ctx);
    // The word already holds script, keyboard and controller, so R2 counts from whichever source
    // pressed it.
    const bool aim = (word & (1 << r2_bit)) || turret;

    // 6. Mouse look.
    if (keys && settings.mouse && mouse_look) {
        s32 dx = mouse_input.raw_dx, dy = mouse_input.raw_dy;
        mouse_input.raw_dx = mouse_input.raw_dy = 0;
        // Smoothing: each poll keeps 0.4 of the old velocity. A steady movement of -10 gives 10,
        // 14, 15.6 and settles near 16.7.
        mouse_input.velocity_x = mouse_input.velocity_x * 0.4f - dx * (settings.mouse_invert_x ? -1 : 1);
        mouse_input.velocity_y = mouse_input.velocity_y * 0.4f - dy * (settings.mouse_invert_y ? -1 : 1);
        int d = stick_from_mouse(mouse_input.velocity_x * settings.mouse_sens * 5);
        int c = stick_from_mouse(mouse_input.velocity_y * settings.mouse_sens * 5);
        if (aim && settings.mouse_direct_aim) {
            mouse_input.aim_dx += dx;
            mouse_input.aim_dy += settings.mouse_aim_invert ? -dy : dy;
            mouse_input.velocity_x = mouse_input.velocity_y = 0;
        } else if (aim) {
            // The deflection lies within -127 to 127, so the byte stays within 1 to 255 and cannot
            // wrap.
            if (d) sticks[2] = u8(128 - d);
            if (c) sticks[3] = u8(settings.mouse_aim_invert ? 128 + c : 128 - c);
        } else if (settings.mouse_direct_cam) {
            mouse_input.velocity_x = mouse_input.velocity_y = 0;
            mouse_look_input.dx += settings.mouse_invert_x ? -dx : dx;
            mouse_look_input.dy += settings.mouse_invert_y ? -dy : dy;
        } else {
            if (d) sticks[0] = u8(128 + d);
            if (c) sticks[1] = u8(128 + c);
        }
    } else {
        // Movement made while mouse look is off is dropped, or the view would jump when it comes
        // back.
        mouse_input.raw_dx = mouse_input.raw_dy = 0;
    }

    // 7. Scripted camera movement.
    if (settings.mouse_direct_cam && !aim) {
        mouse_look_input.dx += script_mx;
        mouse_look_input.dy += script_my;
    }

    // 8. Direct aim: the deltas go to the game's aim, which turns them into
    // angle steps (the mouse sensitivity, on a turret the turret's too).
    if (!aim) {
        mouse_input.aim_dx = mouse_input.aim_dy = 0;
    } else if (settings.mouse_direct_aim) {
        mouse_input.aim_dx += script_mx;
        mouse_input.aim_dy += script_my;
        if (mouse_input.aim_dx || mouse_input.aim_dy) {
            const direct_aim_input in{mouse_input.aim_dx, mouse_input.aim_dy, settings.mouse_sens, turret_sens};
            // Cleared even when the game has no direct aim link, so the deltas cannot pile up.
            mouse_input.aim_dx = mouse_input.aim_dy = 0;
            if (game_links.direct_aim) game_links.direct_aim(ctx, in);
        }
    }

    // 9. A mod's controller override, then the raw copies.
    pad_override_apply(word, sticks);
    raw_buttons = word;
    std::memcpy(raw_sticks, sticks, 4);

    // 10. Mod direction options.
    if (pad_forward == 1) {
        // Bits 4 to 7 are the direction buttons; they are cleared with the stick so that the
        // player's own direction does not mix in.
        sticks[2] = sticks[3] = 128;
        word = u16((word & ~0xf0) | (1 << 4));
    } else if (pad_forward == 2) {
        sticks[2] = sticks[3] = 128;
        word &= u16(~0xf0);
    } else if (pad_dir >= 0) {
        // 4096 steps make a full turn, with 0 straight ahead. 1024 gives sine 1 and cosine 0: bit
        // 5 and stick bytes 255 and 128. The 0.38 limit is about the sine of 22.5 degrees, so 512
        // sets bits 4 and 5 together as a diagonal.
        double angle = (pad_dir & 0xfff) * (2 * M_PI / 4096);
        double s = std::sin(angle), c = std::cos(angle);
        word &= u16(~0xf0);
        if (c > 0.38) word |= 1 << 4;
        if (c < -0.38) word |= 1 << 6;
        if (s > 0.38) word |= 1 << 5;
        if (s < -0.38) word |= 1 << 7;
        sticks[2] = u8(round_away(s * 127 + 128));
        sticks[3] = u8(round_away(128 - c * 127));
    }

    // 11. Port 0, active-low.
    host_pad_set(0, u16(~word), sticks);
}

u16 pad_raw_buttons_get() { return raw_buttons; }
void pad_raw_sticks_get(u8 out[4]) { std::memcpy(out, raw_sticks, 4); }

void input_reset() {
    input_script_reset();
    mouse_input = {};
    mouse_look = false;
    pad_forward = 0;
    pad_dir = -1;
    raw_buttons = 0;
    std::memset(raw_sticks, 128, 4);
    input_controller_reset();
}
