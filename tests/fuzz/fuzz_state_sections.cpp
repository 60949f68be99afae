// Save-state sections: the first byte picks the section, the rest is what
// its reader gets. Seeds are sections of a fresh machine (fuzz_seeds).
#include <cstdio>

#include "runtime/firmware/firmware.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"
#include "runtime/core/core_state.h"
#include "runtime/machine/machine.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/io.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/spu.h"
#include "runtime/graphics/gpu.h"
#include "tests/fuzz/fuzz_support.h"

using section_routine = void (*)(state_stream&);
const section_routine state_section_routines[] = {core_save_state, firmware_save_state, cd_save_state,
                                                  hwio_save_state, spu_state_section, card_state_section,
                                                  gpu_state_section, fibre_save_state};

#ifndef QEL_FUZZ_SEEDS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    if (size < 1) return 0;
    const size_t count = sizeof state_section_routines / sizeof state_section_routines[0];
    section_routine routine = state_section_routines[data[0] % count];
    machine_reset();
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    if (size == 1) f = std::tmpfile();
    state_stream s{f, 1, 1};
    routine(s);
    std::fclose(f);
    // A state that loaded must not make the devices catch up for ever.
    if (s.ok) spu_catch_up(hw_now() + hw_cycles_per_frame);
    return 0;
}
#endif
