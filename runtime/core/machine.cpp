/*
 * Holds no state of its own: start-up is one straight run of the modules' resets, registers and
 * memory first, the GPU last.
 */
#include "runtime/core/machine.h"

#include "runtime/core/address_map.h"
#include "runtime/core/context.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/memory.h"
#include "runtime/devices/gte.h"
#include "runtime/graphics/gpu.h"

void core_init() {
    context_reset();
    memory_reset();
    function_tables_init();
    dispatch_reset();
    events_reset();
    gte_reset();
    address_map_reset();
    gpu_reset();
}
