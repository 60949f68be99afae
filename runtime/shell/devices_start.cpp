#include "runtime/shell/devices_start.h"

#include "runtime/core/context.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/log.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/spu.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/gpu.h"
#include "runtime/shell/audio_out.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/eye_view_seam.h"
#include "runtime/shell/frame_end.h"
#include "runtime/shell/hw_start.h"
#include "runtime/shell/input.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/state_requests.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/window.h"

host_link_table shell_host_links() {
    host_link_table host {};
    // Finished frames come to the shell; the software picture goes to the window.
    host.frame_end = shell_frame_end;
    host.software_present = present_software;
    host.run_frame_callbacks = run_frame_callbacks;
    // The frame capture runs while the eye-view services ask for it.
    host.capture_enabled = eye_view_capture_enabled;
    // The native 3-D renderer follows the classic view and the host clock.
    host.seconds_now = seconds_now;
    host.paced_time = [] { return frame_time; };
    host.display_time = render_time;
    host.classic_view = classic_view_active;
    // The game hooks' way back to the host.
    host.safe_point = state_safe_point;
    host.eye_view_tangents = eye_view_tangents;
    host.pad_poll = poll_pad;
    // The sound chip's output (never on a headless run); the card's troubles
    // reach the user as notices.
    host.audio_push_frames = settings.headless ? nullptr : audio_push_frames;
    host.user_notice = show_toast;
    // The hardware renderer: the window's own links come when it starts in one.
    host.display_aspect = display_aspect;
    host.present_callback_active = present_callback_installed;
    return host;
}

void devices_start(const command_line& options) {
    firmware_init_ram(guest_cpu);
    frame_peek = {options.peek, options.peek_address, options.peek_offset};
    gpu_init();
    // The sound chip: the --pcm dump; its mixer settings came with
    // settings_apply_to_machine.
    if (!options.pcm.empty()) spu_pcm_open(options.pcm.c_str());
    // An unreadable card is said at start-up (the game then runs without one).
    card_probe();
    // The game's replacements first: a mod that hooks the same function wins.
    game_links.install_hooks();
    load_mods();
    // The hardware renderer unless --sw was given (and, when headless, only
    // with --hw).
    if (!options.software_renderer && (!settings.headless || options.hardware_renderer) && !hw_renderer_start())
        log_error("hardware renderer unavailable, using software\n");
}
