#include "runtime/core/machine.h"

#include "runtime/core/address_map.h"
#include "runtime/core/context.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"
#include "runtime/core/function_table.h"
#include "runtime/core/memory.h"
#include "runtime/devices/gte.h"

void core_init() {
    context_reset();
    memory_reset();
    function_tables_init();
    dispatch_reset();
    events_reset();
    gte_reset();
    address_map_reset();
    coroutines_reset();
    fibres_reset();  // after the function tables: fibre 0's shadow stack becomes the current one
}
