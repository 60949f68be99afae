// The interrupt environment of the game's interrupt system (4200 bytes at one
// fixed address, cleared by interrupts_start): flags, a handler per interrupt
// line, the saved masks, the dispatcher's jump buffer and its stack.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/jump_buffer.h"

struct irq_environment : guest_record {
    static constexpr u32 record_size = 4200;
    static constexpr u32 line_count = 11;
    GUEST_FIELD(u16, initialised, 0);         // 1 while the interrupt system runs
    GUEST_FIELD(u16, in_interrupt, 2);        // 1 while interrupt_dispatch runs
    GUEST_ARRAY(u32, handlers, 4, line_count);  // per interrupt line, 0 = none
    GUEST_FIELD(u16, enabled, 48);            // bit n while line n has a handler
    GUEST_FIELD(u16, saved_mask, 50);         // interrupt mask saved by interrupts_stop
    GUEST_FIELD(u32, saved_dma, 52);          // DMA control word saved by interrupts_stop
    GUEST_SUBRECORD(jump_buffer, dispatch_buffer, 56);
    // +104: the dispatcher's stack, 4096 bytes.
    using guest_record::guest_record;
};
