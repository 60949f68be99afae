/*
 * Puts a test-driven clock behind device_links. The hooks capture nothing and find the clock
 * through `active`, so only one may be alive at a time. Time moves only in advance(), which jumps
 * from one deadline to the next.
 */
#include "tests/support/device_test_clock.h"

#include <cstdint>

#include "runtime/devices/cdrom.h"
#include "runtime/devices/spu.h"

namespace {
device_test_clock* active = nullptr;
constexpr s64 idle = INT64_MAX;
}  // namespace

device_test_clock::device_test_clock() : saved(device_links) {
    for (s64& d : deadline) d = idle;
    active = this;
    device_links.hw_now = [] { return active->now; };
    device_links.event_schedule = [](int slot, s64 delay, device_event_handler h) {
        active->deadline[slot] = active->now + delay;
        active->handler[slot] = h;
    };
    device_links.event_cancel = [](int slot) { active->deadline[slot] = idle; };
    device_links.raise_irq = [](int line) { active->irqs.push_back(line); };
    device_links.event_set_owner = nullptr;
    // The resets come after the links, so events they schedule land on this clock.
    spu_reset();
    cd_reset();
}

device_test_clock::~device_test_clock() {
    device_links = saved;
    active = nullptr;
}

void device_test_clock::advance(s64 cycles) {
    const s64 end = now + cycles;
    for (;;) {
        int best = -1;
        for (int i = 0; i < 15; ++i)
            if (deadline[i] <= end && (best < 0 || deadline[i] <= deadline[best])) best = i;
        if (best < 0) break;
        s64 due = deadline[best];
        if (due > now) now = due;
        // Freed before the call so that the handler can arm its slot again; a 100-cycle repeat
        // runs twice in advance(250).
        deadline[best] = idle;
        handler[best](best, now - due);
    }
    now = end;
}

bool device_test_clock::armed(int slot) const { return deadline[slot] != idle; }
