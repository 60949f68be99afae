#include "runtime/shell/devices_start.h"

#include "runtime/firmware/firmware.h"
#include "runtime/core/context.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/log.h"
#include "runtime/devices/device_links.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/spu.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/graphics/software_renderer.h"
#include "runtime/shell/audio_out.h"
#include "runtime/shell/frame_end.h"
#include "runtime/shell/hw_start.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/window.h"

void devices_start(const command_line& options) {
    firmware_init_ram(guest_cpu);
    // Finished frames come to the shell; the software picture goes to the window.
    gpu_links.frame_end = shell_frame_end;
    // The native 3-D renderer follows the classic view and the host clock.
    native3d_links.classic_view_active = classic_view_active;
    native3d_links.seconds_now = seconds_now;
    native3d_links.paced_time = [] { return frame_time; };
    software_present_output = present_software;
    frame_peek = {options.peek, options.peek_address, options.peek_offset};
    gpu_init();
    // The sound chip: the --pcm dump and the audio output (never on a headless
    // run); its mixer settings came with settings_apply_to_machine.
    if (!options.pcm.empty()) spu_pcm_open(options.pcm.c_str());
    if (!settings.headless) device_links.audio_push_frames = audio_push_frames;
    // The card's troubles reach the user as notices; an unreadable card is
    // said at start-up (the game then runs without one).
    device_links.user_notice = show_toast;
    card_probe();
    // The game's replacements first: a mod that hooks the same function wins.
    if (game_hooks_installer) game_hooks_installer();
    load_mods();
    // The hardware renderer unless --sw was given (and, when headless, only
    // with --hw).
    if (!options.software_renderer && (!settings.headless || options.hardware_renderer) && !hw_renderer_start())
        log_printf("hardware renderer unavailable, using software\n");
}
