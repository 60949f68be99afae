// A stand-in hardware clock for device tests: the devices' event slots and
// interrupt lines through device_links, with time advanced by the test.
#pragma once
#include <vector>

#include "runtime/devices/device_links.h"

struct device_test_clock {
    s64 now = 0;
    s64 deadline[15];
    device_event_handler handler[15] = {};
    std::vector<int> irqs;  // lines in the order raised

    // Installs itself into device_links (after the machine's start-up) and
    // starts the sound chip and the CD-ROM drive again on it.
    device_test_clock();
    ~device_test_clock();  // puts the machine's links back
    device_links_record saved;
    // Moves time forward to `now + cycles`, running every slot that falls due
    // in deadline order (the higher slot first on equal deadlines) at its own time.
    void advance(s64 cycles);
    bool armed(int slot) const;
};
