#include "runtime/shell/devices_start.h"

#include "runtime/core/bios.h"
#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/shell/frame_end_standin.h"
#include "runtime/shell/mods_seam.h"
#include "runtime/shell/settings.h"

void devices_start(const command_line& options) {
    bios_init_ram(guest_cpu);
    frame_end_standin_start();
    load_mods();
    // Only the software picture exists so far; a hardware renderer would
    // start here unless --sw was given (and, when headless, only with --hw).
    if (!options.software_renderer && (!settings.headless || options.hardware_renderer))
        log_printf("hardware renderer unavailable, using software\n");
}
