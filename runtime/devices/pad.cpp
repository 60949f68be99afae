/*
 * Answers the guest's accesses to the controller serial port and plays the controller's side of
 * the exchange. A write to the data register goes to transmit, which steps sio.position through
 * the exchange: byte 0 addresses the pad, byte 1 goes to pad_command, which lays out the whole
 * reply, and later bytes go to pad_parameter, which may alter reply bytes still to be sent or the
 * modes in pad_modes. The answer waits in sio.rx until it is read, and a scheduled sio_acknowledge
 * tells the guest to go on. sio_reset must run first to give the start values.
 */
#include "runtime/devices/pad.h"

#include <cstring>
#include <initializer_list>

#include "runtime/core/events.h"
#include "runtime/devices/pad_input.h"

serial_port sio;
pad_port_mode pad_modes[2];
u8 pad_rumble[2][2];

namespace {
constexpr u32 sio_base = 0x1f801040;
constexpr u32 sio1_base = 0x1f801050;  // the second serial port: not modelled

void set_reply(int from, std::initializer_list<u8> bytes) {
    for (u8 b : bytes) sio.reply[from++] = b;
}

// One byte from the guest; the reply lands in RX and, when the device wants
// the next byte, the acknowledge follows after a delay.
void transmit(u8 b) {
    u8 reply = 0xff;
    bool acknowledge = false;
    // Position -1 means no device is listening: bytes then get 0xff and no acknowledge until a
    // deselect or a reset puts the position back to 0.
    if ((sio.ctrl & 2) && sio.position >= 0) {
        int port = (sio.ctrl >> 13) & 1;
        if (sio.position == 0) {
            // Only the controller on port 0 answers; memory cards are served by
            // the firmware emulation and the second port is empty.
            if (b == 0x01 && port == 0) {
                sio.position = 1;
                acknowledge = true;
            } else {
                sio.position = -1;
            }
        } else {
            if (sio.position == 1) {
                sio.command = b;
                pad_command(port, b);
            } else {
                // The parameter is handled before its reply byte is fetched, so a handler at
                // position 3 can still choose reply[3].
                pad_parameter(port, sio.position, b);
            }
            reply = sio.position < sio.reply_size ? sio.reply[sio.position] : 0xff;
            sio.position += 1;
            // With a reply of 5 bytes, positions 1 to 4 are answered, and the byte at 4 gets no
            // acknowledge, which tells the guest that the exchange is over.
            acknowledge = sio.position < sio.reply_size;
            if (!acknowledge) sio.position = -1;
        }
    }
    sio.rx = reply;
    sio.rx_ready = 1;
    if (acknowledge) event_schedule(slot_pad_ack, pad_ack_delay, sio_acknowledge);
}
}  // namespace

u32 sio_register_read(u32 a, int width) {
    switch (a & 0x1e) {
    case 0: {
        u32 v = sio.rx;
        sio.rx = 0xff;
        sio.rx_ready = 0;
        return width == 4 ? v | 0xffffff00u : v;
    }
    case 4:
        return 5 | (sio.rx_ready ? 2 : 0) | (sio.stat & 0x200);
    case 8:
        return sio.mode;
    case 0xa:
        return sio.ctrl;
    case 0xe:
        return sio.baud;
    default:
        // The mask keeps bit 4, so the second port's registers (0x10 to 0x1e after masking) match
        // no case above and read as 5.
        return a < sio1_base ? 0 : 5;
    }
}

void sio_register_write(u32 a, u32 v) {
    if (a >= sio1_base || a < sio_base) return;
    switch (a & 0x1e) {
    case 0:
        transmit((u8)v);
        break;
    case 8:
        sio.mode = (u16)v;
        break;
    case 0xe:
        sio.baud = (u16)v;
        break;
    case 0xa:
        sio.ctrl = (u16)v;
        if (v & 0x10) sio.stat &= ~0x200u;  // acknowledge the interrupt
        if (v & 0x40) {                     // reset
            sio.ctrl = 0;
            sio.stat = 5;
            sio.position = 0;
            sio.rx_ready = 0;
        }
        if (!(v & 2)) sio.position = 0;  // deselected: the next exchange starts over
        break;
    default:
        break;
    }
}

void sio_acknowledge(int, s64) {
    // Bit 9 is set even when ctrl bit 12 keeps the interrupt off, so a polling guest sees the
    // acknowledge too.
    sio.stat |= 0x200;
    if (sio.ctrl & 0x1000) raise_irq(irq_pad);
}

void pad_command(int port, u8 command) {
    pad_port_mode& pm = pad_modes[port & 1];
    std::memset(sio.reply, 0xff, sizeof sio.reply);
    sio.reply[2] = 0x5a;
    if (pm.config) {
        sio.reply[1] = 0xf3;
        sio.reply_size = 9;
    } else {
        // The size counts the address byte: 3 bytes plus two per unit in the id's low digit, so
        // 0x41 gives 5 and 0x73 gives 9.
        sio.reply[1] = pm.analog ? 0x73 : 0x41;
        sio.reply_size = pm.analog ? 9 : 5;
    }
    if (command == 0x42 || (command == 0x43 && !pm.config)) {
        if (pad_poll_source) pad_poll_source();
        u16 buttons = pad_buttons_get(port);
        sio.reply[3] = (u8)buttons;
        sio.reply[4] = (u8)(buttons >> 8);
        if (pm.analog || pm.config) pad_sticks_get(port, sio.reply + 5);
        if (pm.config) sio.reply_size = 9;
        return;
    }
    if (!pm.config) {  // nothing else is answered outside configuration mode
        sio.reply_size = 2;
        sio.reply[1] = 0xff;
        return;
    }
    std::memset(sio.reply + 3, 0, 6);
    switch (command) {
    case 0x45:  // controller type
        set_reply(3, {0x01, 0x02, (u8)(pm.analog ? 0x01 : 0x00), 0x02, 0x01, 0x00});
        break;
    case 0x47:
        set_reply(3, {0x00, 0x00, 0x02, 0x00, 0x01, 0x00});
        break;
    case 0x4d:  // motor map
        // Copied before pad_parameter stores the new map, so the guest gets the previous one back.
        std::memcpy(sio.reply + 3, pm.motor_map, 6);
        break;
    default:
        break;
    }
}

void pad_parameter(int port, int position, u8 b) {
    pad_port_mode& pm = pad_modes[port & 1];
    const u8 command = sio.command;
    if (command == 0x42 && !pm.config) {
        if (position >= 3 && position <= 8) {
            // A map entry above 1, such as the start value 0xff, drives no motor. In digital mode
            // the exchange stops at position 4, so only the first two entries count.
            u8 motor = pm.motor_map[position - 3];
            if (motor <= 1) {
                pm.motor[motor] = b;
                pad_rumble[port & 1][motor] = b;
            }
        }
        return;
    }
    if (command == 0x43) {
        if (position == 3) pm.config = b == 1;
        return;
    }
    if (!pm.config) return;
    switch (command) {
    case 0x44:  // analog on or off, and the mode lock
        if (position == 3) pm.analog = b == 1;
        if (position == 4) pm.lock = b == 3;
        break;
    case 0x46:
        if (position == 3) {
            if (b == 0)
                set_reply(3, {0x00, 0x00, 0x01, 0x02, 0x00, 0x0a});
            else
                set_reply(3, {0x00, 0x00, 0x01, 0x01, 0x01, 0x14});
        }
        break;
    case 0x4c:
        if (position == 3) sio.reply[6] = b != 0 ? 7 : 4;
        break;
    case 0x4d:
        if (position >= 3 && position <= 8) pm.motor_map[position - 3] = b;
        break;
    default:
        break;
    }
}

bool pad_fill_firmware_buffer(int port, u8* buffer, int size) {
    // The whole buffer is filled first, so port 1 reads as 0xff and bytes beyond the four answered
    // stay 0xff.
    if (size > 0) std::memset(buffer, 0xff, size);
    if (port != 0) return false;
    if (pad_poll_source) pad_poll_source();
    u16 buttons = pad_buttons_get(0);
    const u8 answer[4] = {0x00, 0x41, (u8)buttons, (u8)(buttons >> 8)};
    for (int i = 0; i < 4 && i < size; ++i) buffer[i] = answer[i];
    return true;
}

void sio_reset() {
    std::memset(&sio, 0, sizeof sio);
    sio.rx = 0xff;
    sio.stat = 5;
    std::memset(sio.reply, 0xff, sizeof sio.reply);
    for (auto& pm : pad_modes) {
        pm = {};
        pm.analog = 1;
        std::memset(pm.motor_map, 0xff, sizeof pm.motor_map);
    }
    std::memset(pad_rumble, 0, sizeof pad_rumble);
    event_set_owner(slot_pad_ack, sio_acknowledge);
}
