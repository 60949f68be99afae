// Services of devices the firmware emulation and the settings call that are
// built in their own subsystems. Each has a weak stand-in in
// pending_devices.cpp (the interrupt controller words, a controller port with
// nothing plugged in, no GPU, no memory card) that the subsystem's own
// definition replaces at link time.
#pragma once
#include "runtime/core/context.h"

// Interrupt controller: I_STAT (0x1f801070) and I_MASK (0x1f801074).
extern u32 irq_stat;
extern u32 irq_mask;

// Fills a controller receive buffer of port 0 or 1; false when nothing answers.
bool pad_fill_firmware_buffer(int port, u8* buffer, int size);
void gpu_gp0_write(u32 value);
// Firmware file functions A(00h)-A(04h), B(32h)-B(36h), B(41h)-B(45h).
void card_file_call(guest_context& ctx, u32 vector, u32 function);
void card_sector_access(u32 port, u32 frame, u32 guest_buffer, bool write);
void card_info_events(u32 port);
// The clock's ratio from the `cpu_bias` setting.
void set_cpu_bias(double ratio);
