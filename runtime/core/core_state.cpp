#include "runtime/core/core_state.h"

#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"

void core_save_state(state_stream& s) {
    stream_section(s, "CORE");
    stream_bytes(s, guest_ram, guest_ram_size);
    stream_value(s, scratchpad);
    // Time is checked against itself before anything runs on it: a count or
    // anchor far off would make the devices catch up for hours.
    guest_context cpu = guest_cpu;
    stream_value(s, cpu);
    if (stream_require(s, cpu.cycles >= 0 && cpu.cycles <= state_time_max && cpu.next_event >= 0 &&
                              cpu.next_event <= cpu.cycles + event_max_wait * 256))
        guest_cpu = cpu;
    stream_value(s, irq_stat);
    stream_value(s, irq_mask);
    stream_value(s, memory_control);
    stream_value(s, ram_size_register);

    hardware_clock clock = hw_clock;
    stream_value(s, clock.hw_anchor);
    stream_value(s, clock.cpu_anchor);
    // The anchor is never ahead of now; hardware time then stays in range.
    if (stream_checked(s, clock.rate, (s64)1, event_rate_max) &&
        stream_require(s, clock.cpu_anchor >= 0 && clock.cpu_anchor <= guest_cpu.cycles && clock.hw_anchor >= 0 &&
                              clock.hw_anchor <= state_time_max))
        hw_clock = clock;
    const s64 now = hw_now();

    // Deadlines, then whether each slot is armed. Handlers are not stored: each
    // slot has one owner, whose handler is bound again on load.
    s64 deadlines[event_slot_count];
    u8 armed[event_slot_count];
    for (int i = 0; i < event_slot_count; ++i) {
        deadlines[i] = event_deadline[i];
        armed[i] = event_is_scheduled(i);
    }
    stream_value(s, deadlines);
    for (int i = 0; i < event_slot_count; ++i) {
        stream_checked(s, armed[i], (u8)0, (u8)1);
        // An armed slot needs a real deadline and an owner to run it.
        if (s.reading && s.ok && armed[i] && (deadlines[i] == event_idle || !event_has_owner(i))) s.ok = 0;
        // Due within the horizon, and not long overdue.
        if (armed[i])
            stream_require(s, deadlines[i] >= now - hw_cycles_per_frame && deadlines[i] <= now + state_event_horizon);
    }
    if (s.reading && s.ok)
        for (int i = 0; i < event_slot_count; ++i) event_deadline[i] = armed[i] ? deadlines[i] : event_idle;

    stream_checked(s, event_guard, (u8)0, (u8)1);
    stream_checked(s, interrupt_depth, 0, 1);

    stream_value(s, shadow_main_ring);
    stream_value(s, shadow_depth);

    const auto& descriptors = overlay_descriptors();
    const int descriptor_count = (int)descriptors.size();
    std::vector<overlay_binding> bindings;
    for (const auto& entry : loaded_overlays()) bindings.push_back({entry.descriptor, entry.base});
    u32 count = (u32)bindings.size();
    stream_checked(s, count, 0u, (u32)descriptor_count);
    if (s.reading) bindings.assign(s.ok ? count : 0, {});
    for (auto& b : bindings) {
        stream_checked(s, b.descriptor, 0, descriptor_count - 1);
        stream_value(s, b.base);
    }
    for (int i = 0; i < registered_overlay_count() && i < descriptor_count; ++i) stream_value(s, *descriptors[i].base);
    if (s.reading && s.ok) loaded_overlays_restore(bindings);
}
