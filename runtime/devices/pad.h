// The controller port (serial port 0, 0x1f801040-0x1f80104f) and the
// emulated controller on port 0: digital, analog and configuration modes,
// the rumble motors, and the byte-by-byte command protocol.
#pragma once
#include "runtime/core/types.h"

constexpr int pad_reply_capacity = 40;

// Per port, stored raw in the HWIO section (11 bytes).
struct pad_port_mode {
    u8 analog;         // start 1
    u8 config;         // configuration mode, start 0
    u8 lock;           // mode lock, start 0
    u8 motor_map[6];   // which command byte drives which motor (0 small, 1 large); start 0xff
    u8 motor[2];       // small, large
};
static_assert(sizeof(pad_port_mode) == 11);

struct serial_port {
    u8 rx;             // 0xff when empty
    u8 rx_ready;
    u32 stat;          // start 5; bit 9 interrupt request (acknowledge seen)
    u16 mode, ctrl, baud;
    s32 position;      // byte of the current exchange; -1 = no device selected
    u8 command;
    u8 reply[pad_reply_capacity];
    s32 reply_size;    // 0..pad_reply_capacity
    u8 spare[pad_reply_capacity];
};
extern serial_port sio;
extern pad_port_mode pad_modes[2];
// Motor values for the host's controller vibration, per port: small, large.
extern u8 pad_rumble[2][2];

// Acknowledge delay after a byte a device answers (hardware cycles).
constexpr s64 pad_ack_delay = 500;

u32 sio_register_read(u32 address, int width);
void sio_register_write(u32 address, u32 value);
// Event handler of slot 8.
void sio_acknowledge(int slot, s64 lateness);
void pad_command(int port, u8 command);
void pad_parameter(int port, int position, u8 value);
// The firmware's controller service: fills `size` bytes of a receive buffer
// for port 0 (status 00, id 41, buttons); false for port 1 (no controller).
bool pad_fill_firmware_buffer(int port, u8* buffer, int size);
// Start values and the owner of slot 8.
void sio_reset();
