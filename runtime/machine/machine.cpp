#include "runtime/machine/machine.h"

#include "runtime/core/context.h"
#include "runtime/core/core_state.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc.h"
#include "runtime/devices/io.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/pad_input.h"
#include "runtime/devices/spu.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/machine/self_check.h"

void machine_reset() {
    context_reset();         // registers, COP0 at its power-on values
    log_reset();             // repeat counts, level and file limit (the file stays open)
    memory_reset();          // RAM, scratchpad, memory-control registers
    function_tables_init();  // main table and its direct lookup, overlays, hooks
    self_check_reset();      // off: its links in the call path and the events taken away
    events_reset();          // slots idle and without owners, rate from cpu_bias
    machine_links_connect(); // every link, before the modules that reach through one
    dispatch_reset();        // deletes "interp_entries.txt"
    store_watch_reset();     // the word watch off
    gte_reset();
    if (game_links.address_map_reset) game_links.address_map_reset();  // the game's translations so far
    game_hooks_host_reset(); // the game hooks' options, aim and look state
    io_reset();              // DMA, root counters, controller port: register their slot owners
    spu_reset();             // the devices claim their slots through device_links
    cd_reset();
    card_reset();
    pad_input_reset();       // nothing pressed
    coroutines_reset();
    fibres_reset();          // after the function tables: fibre 0's shadow stack becomes the current one
    firmware_reset();
    disc_reset();
    gpu_reset();             // owns event slot 0
    hw_reset();              // the hardware renderer's options and targets (kept when it runs)
    hd_reset();              // the HD texture packs
    enhance_reset();         // after the GPU: the filter's options and guest words
    native3d_reset();        // after the GPU: the native batches
    if (game_links.native_recorders_reset) game_links.native_recorders_reset();  // the game's native recorders
}

const save_state_section save_state_sections[] = {
    {"CORE", core_save_state},
    {"BIOS", firmware_save_state},
    {"CDRM", cd_save_state},
    {"HWIO", hwio_save_state},
    {"SPU_", spu_state_section},
    {"MCRD", card_state_section},
    {"GPU_", gpu_state_section},
    {"HDTX", hd_state_section},
    {"FIBR", fibre_save_state},
};
const int save_state_section_count = (int)(sizeof save_state_sections / sizeof save_state_sections[0]);
