#include "runtime/machine/machine.h"

#include "runtime/core/address_map.h"
#include "runtime/core/context.h"
#include "runtime/core/core_state.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_links.h"
#include "runtime/devices/disc.h"
#include "runtime/devices/io.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/pad_input.h"
#include "runtime/devices/spu.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/native_batch.h"

namespace {
int track_count() { return (int)disc_tracks().size(); }

bool track_info(int track, u32* file_start, u32* index1) {
    const auto& tracks = disc_tracks();
    if (track < 1 || track > (int)tracks.size()) return false;
    *file_start = tracks[track - 1].file_start;
    *index1 = tracks[track - 1].index1;
    return true;
}

// What core reaches above itself: the register window, the firmware's call
// entry and its interrupt entry.
void core_links_connect() {
    register_window_read = io_read;
    register_window_write = io_write;
    firmware_entry = firmware_call;
    interrupt_entry = firmware_interrupt_entry;
}

// What the sound chip, CD-ROM drive and memory card reach: everything but the
// audio output, which the shell connects when it opens a sound device.
void device_links_connect() {
    device_links = {};
    device_links.hw_now = hw_now;
    device_links.event_schedule = event_schedule;
    device_links.event_cancel = event_cancel;
    device_links.event_set_owner = event_set_owner;
    device_links.raise_irq = raise_irq;
    device_links.deliver_event = deliver_event;
    device_links.tty_putc = tty_putc;
    device_links.disc_read_sector = disc_read_sector;
    device_links.disc_sector_count = disc_sector_count;
    device_links.disc_track_count = track_count;
    device_links.disc_track_info = track_info;
}
}  // namespace

void machine_reset() {
    context_reset();         // registers
    memory_reset();          // RAM, scratchpad, memory-control registers
    function_tables_init();  // main table and its direct lookup, overlays, hooks
    events_reset();          // slots idle and without owners, rate from cpu_bias
    guest_cpu.cop0[cop0_sr] = 0x10900000;
    guest_cpu.cop0[cop0_prid] = 2;
    core_links_connect();    // register window, firmware calls, interrupt entry
    dispatch_reset();        // deletes "interp_entries.txt"
    gte_reset();
    address_map_reset();
    game_hooks_host_reset(); // the game hooks' options, aim and look state, no links
    io_reset();              // DMA, root counters, controller port: register their slot owners
    device_links_connect();  // before the devices below claim their slots through it
    spu_reset();
    cd_reset();
    card_reset();
    pad_input_reset();       // nothing pressed; the shell connects its input again
    coroutines_reset();
    fibres_reset();          // after the function tables: fibre 0's shadow stack becomes the current one
    firmware_reset();
    disc_reset();
    gpu_reset();             // owns event slot 0
    enhance_reset();         // after the GPU: connects the primitive filter
    native3d_reset();        // after the GPU: connects the native batches' links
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
