// The geometry coprocessor (COP2): register access and commands.
#pragma once
#include "runtime/core/context.h"

u32 gte_read_data(guest_context& ctx, int reg);
void gte_write_data(guest_context& ctx, int reg, u32 value);
u32 gte_read_control(guest_context& ctx, int reg);
void gte_write_control(guest_context& ctx, int reg, u32 value);
// Runs one command (25-bit command word); returns FLAG.
u32 gte_command(guest_context& ctx, u32 command);
