#include "runtime/shell/devices_start.h"

#include "runtime/core/bios.h"
#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/devices/device_links.h"
#include "runtime/devices/spu.h"
#include "runtime/graphics/gpu.h"
#include "runtime/shell/audio_out.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/mods_seam.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

void devices_start(const command_line& options) {
    bios_init_ram(guest_cpu);
    // The GPU's frame end reaches the shell through these.
    gpu_links.present_software = present_software;
    gpu_links.pump_and_pace = pump_and_pace;
    gpu_links.menu_holds_guest = [] { return menu_is_open() && settings.pause_in_menu != 0; };
    gpu_links.quit_requested = [] { return quit_requested; };
    gpu_links.audio_queue_ms = audio_queue_ms;
    gpu_links.toggle_classic_view = toggle_classic_view;
    gpu_links.toggle_menu = toggle_menu;
    gpu_peek = {options.peek, options.peek_address, options.peek_offset};
    gpu_init();
    // The sound chip: mixer settings, the --pcm dump, and the audio output
    // (never on a headless run).
    spu_options.audio_interp = settings.audio_interp;
    spu_options.reverb = settings.reverb;
    if (!options.pcm.empty()) spu_pcm_open(options.pcm.c_str());
    if (!settings.headless) device_links.audio_push_frames = audio_push_frames;
    load_mods();
    // Only the software picture exists so far; a hardware renderer would
    // start here unless --sw was given (and, when headless, only with --hw).
    if (!options.software_renderer && (!settings.headless || options.hardware_renderer))
        log_printf("hardware renderer unavailable, using software\n");
}
