// Emulation of the console firmware: the A/B/C function vectors the game
// calls, the 32 event control blocks and event delivery, the interrupt entry
// that runs the game's interrupt handlers, the guest's console output and the
// tables start-up writes into low guest RAM. No firmware image exists; every
// call is answered natively on the guest context.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/context.h"

struct state_stream;

// Status values of an event control block.
constexpr u32 event_free = 0;
constexpr u32 event_disabled = 0x1000;
constexpr u32 event_enabled = 0x2000;
constexpr u32 event_delivered = 0x4000;
// Mode values: mark delivered, or call the handler.
constexpr u32 event_mode_mark = 0x2000;
constexpr u32 event_mode_call = 0x1000;
constexpr int event_block_count = 32;

struct event_control_block {
    u32 event_class;
    u32 spec;
    u32 mode;
    u32 handler;  // guest address
    u32 status;
};
static_assert(sizeof(event_control_block) == 20);

struct firmware_state {
    event_control_block events[event_block_count];
    u32 interrupt_hook;          // register buffer of B(19h); 0 = none
    u32 chain_heads[4];          // interrupt handler chains of C(02h), priority 0..3
    u32 counter_auto_ack[4];     // root counters 0-2, vertical blank
    u32 pad_auto_ack;
    u32 pad_buffers[2];
    u32 pad_sizes[2];
    u32 button_destination;      // B(15h); 0 = none
    u8 pad_started;
    u32 heap_start;
    u32 heap_size;
    u32 random_seed;
    u8 in_exception;
    guest_context saved;         // the guest state at interrupt entry
    u8 reported[3][256];         // "unimplemented" already logged, per vector and number
    u32 call_log_count;
    u32 irq_log_count;
};
extern firmware_state firmware;

// From `--bioslog`: at log level 2 or more, firmware calls are logged once the
// frame counter has passed this frame.
extern int firmware_log_frame;

// The three call vectors; the function number is the low byte of t1.
constexpr u32 firmware_vector_a = 0xa0;
constexpr u32 firmware_vector_b = 0xb0;
constexpr u32 firmware_vector_c = 0xc0;

// One firmware function: answered natively on the guest context (arguments in
// a0-a3 and the stack, result in v0). The handler gets the function number,
// so one body serves a family of numbers.
using firmware_handler = void (*)(guest_context& ctx, u32 number);
struct firmware_function {
    u32 vector;
    u32 number;
    const char* name;
    firmware_handler handler;
};

// The table of every function the firmware answers, in vector and number order.
std::span<const firmware_function> firmware_functions();
// The row of a vector and number; null for one the firmware does not answer.
const firmware_function* firmware_function_at(u32 vector, u32 number);
// The first row of a vector with this name; null when there is none.
const firmware_function* firmware_function_named(u32 vector, std::string_view name);

// The call entry (the machine layer's link for calls to 0xa0, 0xb0 and 0xc0):
// runs the function of t1's low byte, logs it by name with `--bioslog`, and
// reports a number with no row once. The caller continues at ra.
void firmware_call(guest_context& ctx, u32 vector);

// Firmware event delivery (root counters, vertical blank, memory card, B(07h)).
void deliver_event(u32 event_class, u32 spec);

// The firmware's interrupt entry: run_events calls it when an interrupt is
// pending, unmasked and enabled in SR; it runs the game's interrupt handlers
// as guest code and returns.
void firmware_interrupt_entry(guest_context& ctx);

// Writes the firmware tables into low guest RAM; once at start-up, after the
// boot executable is loaded and before the guest runs.
void firmware_init_ram(guest_context& ctx);

// Appends to the guest's console line; a line feed logs it as "[tty] ...".
void tty_putc(u8 c);

// The "BIOS" section of a save state.
void firmware_save_state(state_stream& s);

// Back to the state of program start (auto-acknowledge flags on, the rest zero).
void firmware_reset();
