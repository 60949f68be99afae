// The interrupt service table (seven words, data of the executable): the
// routines the public interrupt entry points call through, so a routine that
// changes a slot changes them. The executable supplies the handler, start, stop
// and restart slots; interrupts_start writes the two callback setters.
#pragma once
#include "game/records/guest_record.h"

struct irq_service_table : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, dma_callback_setter, 4);
    GUEST_FIELD(u32, irq_handler_setter, 8);
    GUEST_FIELD(u32, start, 12);
    GUEST_FIELD(u32, stop, 16);
    GUEST_FIELD(u32, vblank_callback_setter, 20);
    GUEST_FIELD(u32, restart, 24);
    using guest_record::guest_record;
};
