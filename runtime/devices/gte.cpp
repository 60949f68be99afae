#include "runtime/devices/gte.h"

// Stand-in: registers are plain storage and commands only clear FLAG.
u32 gte_read_data(guest_context& ctx, int reg) { return ctx.gte_data[reg & 31]; }
void gte_write_data(guest_context& ctx, int reg, u32 value) { ctx.gte_data[reg & 31] = value; }
u32 gte_read_control(guest_context& ctx, int reg) { return ctx.gte_control[reg & 31]; }
void gte_write_control(guest_context& ctx, int reg, u32 value) { ctx.gte_control[reg & 31] = value; }
u32 gte_command(guest_context& ctx, u32) { return ctx.gte_control[31] = 0; }
