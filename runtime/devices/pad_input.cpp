/*
 * Holds the host's button and stick state per port, stored by host_pad_set and copied out to the
 * controller emulation.
 */
#include "runtime/devices/pad_input.h"

#include <cstring>

namespace {
struct host_pad {
    u16 buttons;
    u8 sticks[4];
};
// Zero until pad_input_reset or host_pad_set runs, which the active-low buttons read as pressed.
host_pad pads[2];
}  // namespace

u16 pad_buttons_get(int port) { return pads[port & 1].buttons; }

void pad_sticks_get(int port, u8 out[4]) { std::memcpy(out, pads[port & 1].sticks, 4); }

void host_pad_set(int port, u16 buttons_active_low, const u8 sticks[4]) {
    pads[port & 1].buttons = buttons_active_low;
    std::memcpy(pads[port & 1].sticks, sticks, 4);
}

void pad_input_reset() {
    for (auto& p : pads) {
        p.buttons = 0xffff;
        std::memset(p.sticks, 0x80, 4);
    }
}

void (*pad_poll_source)() = nullptr;
