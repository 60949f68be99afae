/*
 * Answers the guest's calls through the three firmware vectors with native code and plays the
 * firmware's interrupt entry. A call goes through firmware_call, which takes the function number
 * from t1, finds the row in function_table and runs its handler; handlers read their arguments
 * from the guest's registers and put results in v0. An interrupt goes through
 * firmware_interrupt_entry, which saves the CPU, runs the pad, counter, chain and hook services
 * and puts the CPU back. Both sides share the firmware record: a call stores an event, buffer,
 * chain or hook there, and a later interrupt acts on it. firmware_reset sets the record's start
 * values, and firmware_init_ram writes the tables and return stubs into guest RAM.
 */
#include "runtime/firmware/firmware.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/log.h"
#include "runtime/core/guest_string.h"
#include "runtime/core/memory.h"
#include "runtime/devices/io_devices.h"
#include "runtime/devices/pad.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/io.h"

// firmware_reset clears this with memset, so it must stay plain data: no constructors, strings or
// owned memory.
firmware_state firmware;
// Calls are logged only while frame_counter is above this value, so even at 0 the calls made
// during frame 0 are left out.
int firmware_log_frame = 0;

namespace {
// Counted in firmware.call_log_count, which only a reset returns to 0.
constexpr u32 call_log_limit = 400000;
// The entry counts interrupts at every log level, so the 20 are the first ones after a reset, not
// the first ones after logging is raised.
constexpr u32 irq_log_limit = 20;
// The guest's console line is logged when it reaches this length even
// without a line feed, so a guest that never ends its line cannot grow it.
constexpr size_t tty_line_limit = 1024;
// No guest string is longer than guest RAM.
constexpr u32 string_limit = guest_ram_size;
// Stack top for guest code run by the interrupt entry. The interrupted code's own sp comes back
// with the saved context.
constexpr u32 exception_stack = 0x80007ff0;
// Rounds of 256 cycles each, so a wait gives up after about 1,024,000,000 added cycles.
constexpr u32 wait_event_limit = 4000000;

// Console text waiting for its line feed. It is not part of the save state; a reset drops it.
std::string tty_line;

// Thrown by B(17h) inside the interrupt entry: abandons the running handler
// and its native call chain; caught by the entry, which then takes its exit.
struct return_from_exception {};

u32& reg(guest_context& ctx, int r) { return ctx.r[r]; }

// Ids are 0xf1000000 plus the block's index, so 0xf1000003 gives 3. The mask brings whatever the
// guest passes into 0-31, which relies on firmware.events having at least 32 blocks.
u32 event_index(u32 id) { return id & 31; }

void tty_puts(const std::string& s) {
    for (char c : s) tty_putc((u8)c);
}

// A decimal number as the firmware's atoi reads it: blanks, sign, digits.
u32 guest_atoi(guest_context& ctx, u32 address) {
    std::string s = guest_string(ctx, address, 1024);
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' ||
                            s[i] == '\v'))
        ++i;
    bool negative = false;
    // Takes at most one sign and steps over it; a second one is no digit and ends the number, so
    // "--5" gives 0.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Unsigned, so too long a number wraps modulo 2^32 instead of overflowing: "4294967297" gives
    // 1.
    u32 v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (u32)(s[i++] - '0');
    return negative ? 0u - v : v;
}

// Formatted print of A(3Fh). The format and its conversions come from the
// guest: only known conversions reach the host formatter, each with its own
// argument type and a bounded output.
std::string guest_printf(guest_context& ctx) {
    std::string format = guest_string(ctx, reg(ctx, reg_a0), 4096);
    int slot = 1;
    // Hands out the arguments in order, each 32 bits wide. Slot 0 was the format itself, so slots
    // 1-3 are a1-a3. From slot 4 on they lie on the guest's stack at sp + 4 * slot, the first at
    // sp + 16, because the calling convention reserves the 16 bytes below for a0-a3. Each call
    // uses up a slot, so it must run exactly once per argument.
    auto next_slot = [&]() -> u32 {
        int k = slot++;
        if (k < 4) return reg(ctx, reg_a0 + k);
        return guest_read32(ctx, reg(ctx, reg_sp) + 4 * (u32)k);
    };
    std::string out;
    // Holds one converted argument; snprintf cuts longer output to 511 characters.
    char piece[512];
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        std::string spec = "%";
        size_t j = i + 1;
        for (; j < format.size() && std::strchr("-+ #0123456789.lh*", format[j]); ++j) {
            char f = format[j];
            // The size letters are dropped because the argument goes to the host as a 32-bit int
            // or unsigned: "%ld" must become "%d", or a host with a 64-bit long would read the
            // wrong size.
            if (f == 'l' || f == 'h') continue;
            // A '*' is replaced by the digits of its argument, which is taken before the value to
            // convert: "%*d" with 5 and 42 becomes "%5d" and prints 42 in five columns.
            if (f == '*')
                spec += std::to_string((s32)next_slot());
            else
                spec.push_back(f);
        }
        if (j >= format.size()) break;  // a '%' with nothing after it ends the text
        char conversion = format[j];
        // Moves to the conversion letter; the loop's own step then goes on with the character
        // after it.
        i = j;
        switch (conversion) {
        case '%':
            out.push_back('%');
            break;
        case 'd':
        case 'i':
        case 'c': {
            std::string f = spec + conversion;
            std::snprintf(piece, sizeof piece, f.c_str(), (int)(s32)next_slot());
            out += piece;
            break;
        }
        case 'X':
        case 'o':
        case 'u':
        case 'x': {
            std::string f = spec + conversion;
            std::snprintf(piece, sizeof piece, f.c_str(), (unsigned)next_slot());
            out += piece;
            break;
        }
        // Flags and width are ignored here: a pointer is always eight hex digits.
        case 'p':
            std::snprintf(piece, sizeof piece, "%08x", (unsigned)next_slot());
            out += piece;
            break;
        case 'e':
        case 'f':
        case 'g':
            out += "<f>";
            next_slot();
            next_slot();
            break;
        case 's': {
            std::string text = guest_string(ctx, next_slot(), 400);
            std::string f = spec + 's';
            std::snprintf(piece, sizeof piece, f.c_str(), text.c_str());
            out += piece;
            break;
        }
        default:  // an unknown conversion is shown as written, within the same bound
            spec.push_back(conversion);
            // No argument is used up for the unknown letter itself, so the next conversion still
            // gets the next slot.
            out.append(spec, 0, sizeof piece - 1);
            break;
        }
    }
    return out;
}

// Copies a zero-terminated guest string, terminator included (bounded).
void copy_string(guest_context& ctx, u32 to, u32 from) {
    // Goes forward one byte at a time. If the target starts inside the source, the terminator can
    // be overwritten before it is read, and then only the limit ends the loop.
    for (u32 i = 0; i < string_limit; ++i) {
        u32 c = guest_read8(ctx, from + i);
        guest_write8(ctx, to + i, c);
        if (!c) break;
    }
}

// The functions of the three vectors. Each handler receives the function
// number, so one body can serve a family (the card's file calls, strcmp and
// strncmp); a handler that leaves v0 alone returns the caller's v0.

void set_v0(guest_context& ctx, u32 v) { reg(ctx, reg_v0) = v; }

void nothing(guest_context&, u32) {}
void return_zero(guest_context& ctx, u32) { set_v0(ctx, 0); }
void return_one(guest_context& ctx, u32) { set_v0(ctx, 1); }
void return_minus_one(guest_context& ctx, u32) { set_v0(ctx, 0xffffffffu); }

// These rows give the function a name, but a call ends in fatal_error. That differs from a number
// with no row, which is logged once and returns 0.
[[noreturn]] void libc_missing(guest_context&, u32 n) { fatal_error("BIOS A0:%02x (libc) not implemented", n); }

// A(00h)-A(04h), B(32h)-B(36h), B(41h)-B(45h): the memory card's file system
// (file 1 is the console).
void card_file(guest_context& ctx, u32 n) { card_file_call(ctx, n); }

// The negation is unsigned, so 0x80000000, which has no positive counterpart, comes back unchanged
// without signed overflow.
void a_abs(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0);
    set_v0(ctx, (s32)a0 < 0 ? 0u - a0 : a0);
}

void a_atoi(guest_context& ctx, u32) { set_v0(ctx, guest_atoi(ctx, reg(ctx, reg_a0))); }

// The register buffer of setjmp and of the interrupt hook: ra, sp, fp, s0-s7, gp.
constexpr int jump_buffer_regs[12] = {reg_ra, reg_sp, reg_fp, 16, 17, 18, 19, 20, 21, 22, 23, reg_gp};

// Stores the twelve registers as consecutive words: ra at a0, sp at a0 + 4, fp at a0 + 8, s0 at a0
// + 12, up to gp at a0 + 44. run_interrupt_services reads the hook's buffer in the same order, so
// both must keep to jump_buffer_regs.
void a_setjmp(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0);
    for (int i = 0; i < 12; ++i) guest_write32(ctx, a0 + 4 * i, reg(ctx, jump_buffer_regs[i]));
    set_v0(ctx, 0);
}

[[noreturn]] void a_longjmp(guest_context& ctx, u32) { fatal_error("BIOS longjmp(%08x) not supported", reg(ctx, reg_a0)); }

void a_strcat(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), end = a0;
    // Finds the terminator of the first string; the copy then starts on top of it.
    for (u32 i = 0; i < string_limit && guest_read8(ctx, end); ++i) ++end;
    copy_string(ctx, end, reg(ctx, reg_a1));
    set_v0(ctx, a0);
}

// strcmp, and strncmp (A(18h)) with its count.
void a_strcmp(guest_context& ctx, u32 n) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1);
    // A count of 0 compares nothing and returns 0, as for equal strings.
    u32 limit = n == 0x18 ? reg(ctx, reg_a2) : string_limit;
    u32 v0 = 0;
    for (u32 i = 0; i < limit && i < string_limit; ++i) {
        u32 x = guest_read8(ctx, a0 + i), y = guest_read8(ctx, a1 + i);
        if (x != y) {
            // Bytes compare as unsigned values and the difference is the result: 'a' against 'c'
            // gives 0xfffffffe, which the guest reads as -2.
            v0 = x - y;
            break;
        }
        if (!x) break;
    }
    set_v0(ctx, v0);
}

void a_strcpy(guest_context& ctx, u32) {
    copy_string(ctx, reg(ctx, reg_a0), reg(ctx, reg_a1));
    set_v0(ctx, reg(ctx, reg_a0));
}

void a_strncpy(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2);
    // Once the terminator has been copied the source is no longer read and the rest is filled with
    // zeros: "ab" with a count of 5 writes a, b, 0, 0, 0. A source of a2 characters or more leaves
    // no terminator.
    bool ended = false;
    for (u32 i = 0; i < a2; ++i) {
        u32 c = ended ? 0 : guest_read8(ctx, a1 + i);
        guest_write8(ctx, a0 + i, c);
        if (!c) ended = true;
    }
    set_v0(ctx, a0);
}

void a_strlen(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), length = 0;
    // A null pointer counts as an empty string and gives 0 without reading guest memory.
    if (a0)
        while (length < string_limit && guest_read8(ctx, a0 + length)) ++length;
    set_v0(ctx, length);
}

// index / strchr find the first, rindex / strrchr (A(1Dh), A(1Fh)) the last.
void a_strchr(guest_context& ctx, u32 n) {
    u32 a0 = reg(ctx, reg_a0);
    bool last = n == 0x1d || n == 0x1f;
    u32 want = reg(ctx, reg_a1) & 0xff, found = 0;
    for (u32 i = 0; i < string_limit; ++i) {
        u32 c = guest_read8(ctx, a0 + i);
        // The match is tested before the end of the string, so a search for 0 returns the
        // terminator's address. In "abca", a search for 'a' gives offset 0 for the first and 3 for
        // the last; no match gives 0.
        if (c == want) {
            found = a0 + i;
            if (!last) break;
        }
        if (!c) break;
    }
    set_v0(ctx, found);
}

void a_toupper(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0);
    set_v0(ctx, (a0 >= 'a' && a0 <= 'z') ? a0 - 32 : a0);
}

void a_tolower(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0);
    set_v0(ctx, (a0 >= 'A' && a0 <= 'Z') ? a0 + 32 : a0);
}

void a_bcopy(guest_context& ctx, u32) {  // bcopy(source, destination, count)
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2);
    for (u32 i = 0; i < a2; ++i) guest_write8(ctx, a1 + i, guest_read8(ctx, a0 + i));
}

void a_bzero(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1);
    for (u32 i = 0; i < a1; ++i) guest_write8(ctx, a0 + i, 0);
}

// bcmp and memcmp.
void a_memcmp(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2), v0 = 0;
    for (u32 i = 0; i < a2; ++i) {
        u32 x = guest_read8(ctx, a0 + i), y = guest_read8(ctx, a1 + i);
        if (x != y) {
            v0 = x - y;
            break;
        }
    }
    set_v0(ctx, v0);
}

// Copies upwards only. A target that overlaps the source from above gets repeated bytes; a_memmove
// is the one that handles this.
void a_memcpy(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2);
    for (u32 i = 0; i < a2; ++i) guest_write8(ctx, a0 + i, guest_read8(ctx, a1 + i));
    set_v0(ctx, a0);
}

void a_memset(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2);
    for (u32 i = 0; i < a2; ++i) guest_write8(ctx, a0 + i, a1 & 0xff);
    set_v0(ctx, a0);
}

void a_memmove(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2);
    // With the source below the target the copy runs from the last byte down, so each byte is read
    // before it is overwritten: 4 bytes from 100 to 102 write 105, 104, 103, 102. The test comes
    // before the decrement, so a count of 0 writes nothing.
    if (a1 < a0)
        for (u32 i = a2; i-- > 0;) guest_write8(ctx, a0 + i, guest_read8(ctx, a1 + i));
    else
        for (u32 i = 0; i < a2; ++i) guest_write8(ctx, a0 + i, guest_read8(ctx, a1 + i));
    set_v0(ctx, a0);
}

void a_memchr(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2), v0 = 0;
    for (u32 i = 0; i < a2; ++i)
        if (guest_read8(ctx, a0 + i) == (a1 & 0xff)) {
            v0 = a0 + i;
            break;
        }
    set_v0(ctx, v0);
}

void a_rand(guest_context& ctx, u32) {
    // The wrap modulo 2^32 is part of the sequence. A seed of 1 becomes 1103527590, and its bits
    // 16-30 give 16838. After a reset the seed is 0, which becomes 12345 and gives 0 as the first
    // number.
    firmware.random_seed = firmware.random_seed * 1103515245u + 12345u;
    set_v0(ctx, (firmware.random_seed >> 16) & 0x7fff);
}

void a_srand(guest_context& ctx, u32) { firmware.random_seed = reg(ctx, reg_a0); }

// The range is only recorded and kept in the save state; malloc and its relatives in the table do
// not use it.
void a_init_heap(guest_context& ctx, u32) {
    firmware.heap_start = reg(ctx, reg_a0);
    firmware.heap_size = reg(ctx, reg_a1);
}

void a_putchar(guest_context& ctx, u32) { tty_putc((u8)reg(ctx, reg_a0)); }

void a_puts(guest_context& ctx, u32) {
    // Unlike B(3Fh), which prints the bare string, this one ends the line.
    tty_puts(guest_string(ctx, reg(ctx, reg_a0), 1024));
    tty_putc('\n');
}

void a_printf(guest_context& ctx, u32) { tty_puts(guest_printf(ctx)); }

void a_gpu_cw(guest_context& ctx, u32) {
    // The GPU's port is a function pointer that may be unset; the word is then dropped.
    if (gpu_ports.gp0_write) gpu_ports.gp0_write(reg(ctx, reg_a0));
}

[[noreturn]] void a_system_error(guest_context& ctx, u32) {
    fatal_error("SystemError(%x,%x)", reg(ctx, reg_a0), reg(ctx, reg_a1));
}

// _card_info and _card_load: answered at once through the card's events.
void a_card_info(guest_context& ctx, u32) {
    card_info_events(reg(ctx, reg_a0));
    set_v0(ctx, 1);
}

// Turns SetRCnt's flags into a counter mode word. The base 0x48 makes the counter wrap at its
// target (bit 3) and interrupt repeatedly (bit 6). Bit 4 asks for the interrupt at the target, bit
// 7 picks toggle mode, and bit 0 turns synchronisation on. Flag 1 picks the other clock, which is
// bit 9 for counter 2 and bit 8 for counters 0 and 1. Counter 2 with flags 0x1001 gives 0x48 +
// 0x10 + 0x80 + 0x200 = 0x2d8.
u32 timer_mode_word(u32 t, u32 flags) {
    u32 mode = 0x48;
    if (flags & 0x1000) mode |= 0x10;
    if (!(flags & 0x100)) mode |= 0x80;
    if (flags & 0x10) mode |= 1;
    if (flags & 1) mode |= t == 2 ? 0x200 : 0x100;
    return mode;
}

// Counters 0-2 interrupt on bits 4-6; number 3 stands for the vertical blank on bit 0.
// counter_bits in run_interrupt_services must agree with this.
u32 timer_irq_bit(u32 t) { return t == 3 ? 1u : 1u << (4 + t); }

void b_set_rcnt(guest_context& ctx, u32) {
    u32 t = reg(ctx, reg_a0) & 3;
    // The vertical blank has no counter registers to set.
    if (t == 3) {
        set_v0(ctx, 0);
        return;
    }
    // The target goes in before the mode, because the mode write restarts the count at 0 and
    // should already find the new target.
    io_write(0x1f801108 + 16 * t, reg(ctx, reg_a1) & 0xffff, 4);
    io_write(0x1f801104 + 16 * t, timer_mode_word(t, reg(ctx, reg_a2)), 4);
    set_v0(ctx, 1);
}

void b_get_rcnt(guest_context& ctx, u32) {
    u32 t = reg(ctx, reg_a0) & 3;
    set_v0(ctx, t == 3 ? 0 : io_read(0x1f801100 + 16 * t, 4) & 0xffff);
}

void b_start_rcnt(guest_context& ctx, u32) {
    // Only the interrupt mask changes; the counter itself runs either way. A request may already
    // be waiting in irq_stat, so the event check is forced once the mask lets it through.
    irq_mask |= timer_irq_bit(reg(ctx, reg_a0) & 3);
    set_v0(ctx, 1);
    event_force_check();
}

void b_stop_rcnt(guest_context& ctx, u32) {
    irq_mask &= ~timer_irq_bit(reg(ctx, reg_a0) & 3);
    set_v0(ctx, 1);
}

void b_reset_rcnt(guest_context& ctx, u32) {
    u32 t = reg(ctx, reg_a0) & 3;
    if (t < 3) io_write(0x1f801100 + 16 * t, 0, 4);
    set_v0(ctx, 1);
}

void b_deliver_event(guest_context& ctx, u32) { deliver_event(reg(ctx, reg_a0), reg(ctx, reg_a1)); }

void b_open_event(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2), a3 = reg(ctx, reg_a3);
    // Takes the first free block. The new event starts disabled, and deliver_event passes it over
    // until EnableEvent is called. With no block free the result is 0xffffffff.
    for (int i = 0; i < event_block_count; ++i) {
        event_control_block& e = firmware.events[i];
        if (e.status != event_free) continue;
        e = {a0, a1, a2, a3, event_disabled};
        set_v0(ctx, 0xf1000000u + (u32)i);
        if (log_level >= 2) log_printf("OpenEvent(%08x,%x,%x,%08x) = %d\n", a0, a1, a2, a3, i);
        return;
    }
    set_v0(ctx, 0xffffffffu);
}

void b_close_event(guest_context& ctx, u32) {
    firmware.events[event_index(reg(ctx, reg_a0))].status = event_free;
    set_v0(ctx, 1);
}

void b_wait_event(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0);
    event_control_block& e = firmware.events[event_index(a0)];
    // A free or disabled event cannot be delivered, so waiting for it would only run into the
    // limit.
    if (e.status == event_free || e.status == event_disabled) {
        set_v0(ctx, 0);
        return;
    }
    u32 i = 0;
    // Nothing else moves guest time while this call runs, so each round adds 256 cycles and runs
    // the events that fall due; an interrupt among them can deliver this one. The status is read
    // again through the reference every round. Events of another mode are never marked as
    // delivered, so the loop skips them and the call returns 1 at once.
    for (; e.status != event_delivered && e.mode == event_mode_mark && i < wait_event_limit; ++i) {
        ctx.cycles += 256;
        run_events(ctx);
    }
    if (i == wait_event_limit) log_printf("WaitEvent(%x) timeout\n", a0);
    // Taking the delivery re-arms the event. After a timeout the status is left alone, yet the
    // result is still 1.
    if (e.status == event_delivered) e.status = event_enabled;
    set_v0(ctx, 1);
}

void b_test_event(guest_context& ctx, u32) {
    event_control_block& e = firmware.events[event_index(reg(ctx, reg_a0))];
    if (e.status == event_delivered) {
        // A delivery is reported once. Deliveries that arrive before this test do not add up,
        // because deliver_event only accepts an enabled event.
        e.status = event_enabled;
        set_v0(ctx, 1);
    } else {
        set_v0(ctx, 0);
    }
}

// EnableEvent, and DisableEvent (B(0Dh)).
void b_enable_event(guest_context& ctx, u32 n) {
    event_control_block& e = firmware.events[event_index(reg(ctx, reg_a0))];
    // Enabling an event that is already delivered also discards that delivery. A free block stays
    // free.
    if (e.status != event_free) e.status = n == 0x0c ? event_enabled : event_disabled;
    set_v0(ctx, 1);
}

[[noreturn]] void b_open_thread(guest_context&, u32) { fatal_error("OpenTh not supported"); }
[[noreturn]] void b_change_thread(guest_context&, u32) { fatal_error("ChangeTh not supported"); }

void b_init_pad(guest_context& ctx, u32) {
    // Only stores the two buffers; pad_service fills them once pad_started is set.
    firmware.pad_buffers[0] = reg(ctx, reg_a0);
    firmware.pad_sizes[0] = reg(ctx, reg_a1);
    firmware.pad_buffers[1] = reg(ctx, reg_a2);
    firmware.pad_sizes[1] = reg(ctx, reg_a3);
    set_v0(ctx, 2);
}

void b_start_pad(guest_context& ctx, u32) {
    firmware.pad_started = 1;
    // The pads are read during the vertical blank interrupt, so bit 0 has to be unmasked.
    irq_mask |= 1;
    set_v0(ctx, 2);
    event_force_check();
}

void b_stop_pad(guest_context&, u32) { firmware.pad_started = 0; }

void b_outdated_pad_init(guest_context& ctx, u32) {
    // From here on pad_service writes both ports' buttons as one word to this address at each
    // vertical blank it serves.
    firmware.button_destination = reg(ctx, reg_a1);
    firmware.pad_started = 1;
    irq_mask |= 1;
    set_v0(ctx, 2);
}

void b_outdated_pad_buttons(guest_context& ctx, u32) {
    u8 area[34];
    pad_fill_firmware_buffer(0, area, sizeof area);
    // Byte 2 becomes the low half and byte 3 the high half, uninverted: 0xff and 0xbf give 0xbfff.
    set_v0(ctx, area[2] | (u32)area[3] << 8);
}

[[noreturn]] void b_return_from_exception(guest_context&, u32) {
    // The exception is caught only in firmware_interrupt_entry. Without an entry on the native
    // stack nothing would catch the throw, so the call stops here with a message instead.
    if (!firmware.in_exception) fatal_error("ReturnFromException outside exception");
    throw return_from_exception{};
}

void b_reset_entry_int(guest_context&, u32) { firmware.interrupt_hook = 0; }

void b_hook_entry_int(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0);
    // The address of a buffer laid out as setjmp fills it. The buffer is read at each interrupt,
    // not here, so the guest must keep it valid until ResetEntryInt.
    firmware.interrupt_hook = a0;
    if (log_level >= 2) log_printf("HookEntryInt(%08x) ra=%08x\n", a0, guest_read32(ctx, a0));
}

void b_undeliver_event(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1);
    // Withdraws deliveries not yet taken, so that a later TestEvent or WaitEvent does not see an
    // old one. Disabled events and call-mode events are untouched.
    for (event_control_block& e : firmware.events)
        if (e.status == event_delivered && e.event_class == a0 && e.spec == a1 && e.mode == event_mode_mark)
            e.status = event_enabled;
}

void b_puts(guest_context& ctx, u32) { tty_puts(guest_string(ctx, reg(ctx, reg_a0), 1024)); }

// write_card_sector, and read_card_sector (B(4Fh)).
void b_card_sector(guest_context& ctx, u32 n) {
    set_v0(ctx, (u32)card_sector_access(ctx, reg(ctx, reg_a0), reg(ctx, reg_a1), reg(ctx, reg_a2), n == 0x4e));
}

// This address and the one below must match the tables that firmware_init_ram fills.
void b_get_c0_table(guest_context& ctx, u32) { set_v0(ctx, 0x80001400); }
void b_get_b0_table(guest_context& ctx, u32) { set_v0(ctx, 0x80001000); }
void b_change_clear_pad(guest_context& ctx, u32) { firmware.pad_auto_ack = reg(ctx, reg_a0); }

void c_enqueue_int(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1);
    u32& head = firmware.chain_heads[a0 & 3];
    // An element is three guest words: next at +0, the second function at +4, the first at +8. The
    // old head is linked in before it is replaced, so the newest element of a priority runs first.
    guest_write32(ctx, a1, head);
    head = a1;
    set_v0(ctx, 0);
    if (log_level >= 2)
        log_printf("SysEnqIntRP(%d, %08x) verifier=%08x handler=%08x\n", (int)a0, a1, guest_read32(ctx, a1 + 8),
                   guest_read32(ctx, a1 + 4));
}

void c_dequeue_int(guest_context& ctx, u32) {
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1);
    u32& head = firmware.chain_heads[a0 & 3];
    set_v0(ctx, 0);
    // Zero marks the end of a chain and must not be taken for an element: with an empty chain it
    // would equal the head.
    if (!a1) return;
    if (head == a1) {
        head = guest_read32(ctx, a1);
        set_v0(ctx, a1);
        return;
    }
    u32 element = head;
    // The links lie in guest memory and could form a ring, so the search stops after 64 elements,
    // as run_chains does. An element that is not found leaves the result at 0.
    for (int i = 0; i < 64 && element; ++i) {
        u32 next = guest_read32(ctx, element);
        if (next == a1) {
            // Unlinks the element by giving its successor to the one before it.
            guest_write32(ctx, element, guest_read32(ctx, a1));
            set_v0(ctx, a1);
            return;
        }
        element = next;
    }
}

void c_change_clear_rcnt(guest_context& ctx, u32) {
    u32& flag = firmware.counter_auto_ack[reg(ctx, reg_a0) & 3];
    // The old flag is returned, so it must be read before the new one replaces it. Index 3 is the
    // vertical blank.
    set_v0(ctx, flag);
    flag = reg(ctx, reg_a1);
}

constexpr u32 A = firmware_vector_a, B = firmware_vector_b, C = firmware_vector_c;

// Every function the firmware answers, by vector and number. Numbers missing
// here are logged once as unimplemented and return 0.
const firmware_function function_table[] = {
    {A, 0x00, "open", card_file},
    {A, 0x01, "lseek", card_file},
    {A, 0x02, "read", card_file},
    {A, 0x03, "write", card_file},
    {A, 0x04, "close", card_file},
    {A, 0x0a, "todigit", libc_missing},
    {A, 0x0b, "atof", libc_missing},
    {A, 0x0c, "strtoul", libc_missing},
    {A, 0x0d, "strtol", libc_missing},
    {A, 0x0e, "abs", a_abs},
    {A, 0x0f, "labs", a_abs},
    {A, 0x10, "atoi", a_atoi},
    {A, 0x11, "atol", a_atoi},
    {A, 0x12, "atob", libc_missing},
    {A, 0x13, "setjmp", a_setjmp},
    {A, 0x14, "longjmp", a_longjmp},
    {A, 0x15, "strcat", a_strcat},
    {A, 0x16, "strncat", libc_missing},
    {A, 0x17, "strcmp", a_strcmp},
    {A, 0x18, "strncmp", a_strcmp},
    {A, 0x19, "strcpy", a_strcpy},
    {A, 0x1a, "strncpy", a_strncpy},
    {A, 0x1b, "strlen", a_strlen},
    {A, 0x1c, "index", a_strchr},
    {A, 0x1d, "rindex", a_strchr},
    {A, 0x1e, "strchr", a_strchr},
    {A, 0x1f, "strrchr", a_strchr},
    {A, 0x20, "strpbrk", libc_missing},
    {A, 0x21, "strspn", libc_missing},
    {A, 0x22, "strcspn", libc_missing},
    {A, 0x23, "strtok", libc_missing},
    {A, 0x24, "strstr", libc_missing},
    {A, 0x25, "toupper", a_toupper},
    {A, 0x26, "tolower", a_tolower},
    {A, 0x27, "bcopy", a_bcopy},
    {A, 0x28, "bzero", a_bzero},
    {A, 0x29, "bcmp", a_memcmp},
    {A, 0x2a, "memcpy", a_memcpy},
    {A, 0x2b, "memset", a_memset},
    {A, 0x2c, "memmove", a_memmove},
    {A, 0x2d, "memcmp", a_memcmp},
    {A, 0x2e, "memchr", a_memchr},
    {A, 0x2f, "rand", a_rand},
    {A, 0x30, "srand", a_srand},
    {A, 0x31, "qsort", libc_missing},
    {A, 0x32, "strtod", libc_missing},
    {A, 0x33, "malloc", libc_missing},
    {A, 0x34, "free", libc_missing},
    {A, 0x35, "lsearch", libc_missing},
    {A, 0x36, "bsearch", libc_missing},
    {A, 0x37, "calloc", libc_missing},
    {A, 0x38, "realloc", libc_missing},
    {A, 0x39, "InitHeap", a_init_heap},
    {A, 0x3b, "getchar", return_minus_one},
    {A, 0x3c, "putchar", a_putchar},
    {A, 0x3e, "puts", a_puts},
    {A, 0x3f, "printf", a_printf},
    {A, 0x44, "FlushCache", nothing},
    {A, 0x49, "GPU_cw", a_gpu_cw},
    {A, 0x54, "CdInit", nothing},
    {A, 0x55, "_bu_init", nothing},
    {A, 0x56, "CdRemove", nothing},
    {A, 0x70, "_bu_init_again", nothing},
    {A, 0x71, "CdInit_again", nothing},
    {A, 0x72, "CdRemove_again", nothing},
    {A, 0x96, "AddCDROMDevice", nothing},
    {A, 0x97, "AddMemCardDevice", nothing},
    {A, 0x98, "AddDuartTtyDevice", nothing},
    {A, 0x99, "AddDummyTtyDevice", nothing},
    {A, 0x9f, "SetMemSize", nothing},
    {A, 0xa1, "SystemError", a_system_error},
    {A, 0xa2, "EnqueueCdIntr", nothing},
    {A, 0xa3, "DequeueCdIntr", nothing},
    {A, 0xab, "_card_info", a_card_info},
    {A, 0xac, "_card_load", a_card_info},
    {A, 0xad, "set_card_auto_format", nothing},
    {A, 0xb4, "GetSystemInfo", return_zero},

    {B, 0x00, "alloc_kernel_memory", return_zero},
    {B, 0x02, "SetRCnt", b_set_rcnt},
    {B, 0x03, "GetRCnt", b_get_rcnt},
    {B, 0x04, "StartRCnt", b_start_rcnt},
    {B, 0x05, "StopRCnt", b_stop_rcnt},
    {B, 0x06, "ResetRCnt", b_reset_rcnt},
    {B, 0x07, "DeliverEvent", b_deliver_event},
    {B, 0x08, "OpenEvent", b_open_event},
    {B, 0x09, "CloseEvent", b_close_event},
    {B, 0x0a, "WaitEvent", b_wait_event},
    {B, 0x0b, "TestEvent", b_test_event},
    {B, 0x0c, "EnableEvent", b_enable_event},
    {B, 0x0d, "DisableEvent", b_enable_event},
    {B, 0x0e, "OpenThread", b_open_thread},
    {B, 0x0f, "CloseThread", return_one},
    {B, 0x10, "ChangeThread", b_change_thread},
    {B, 0x12, "InitPad", b_init_pad},
    {B, 0x13, "StartPad", b_start_pad},
    {B, 0x14, "StopPad", b_stop_pad},
    {B, 0x15, "OutdatedPadInitAndStart", b_outdated_pad_init},
    {B, 0x16, "OutdatedPadGetButtons", b_outdated_pad_buttons},
    {B, 0x17, "ReturnFromException", b_return_from_exception},
    {B, 0x18, "ResetEntryInt", b_reset_entry_int},
    {B, 0x19, "HookEntryInt", b_hook_entry_int},
    {B, 0x20, "UnDeliverEvent", b_undeliver_event},
    {B, 0x32, "open", card_file},
    {B, 0x33, "lseek", card_file},
    {B, 0x34, "read", card_file},
    {B, 0x35, "write", card_file},
    {B, 0x36, "close", card_file},
    {B, 0x3d, "putchar", a_putchar},
    {B, 0x3f, "puts", b_puts},
    {B, 0x41, "format", card_file},
    {B, 0x42, "firstfile", card_file},
    {B, 0x43, "nextfile", card_file},
    {B, 0x44, "rename", card_file},
    {B, 0x45, "erase", card_file},
    {B, 0x4a, "InitCard", return_one},
    {B, 0x4b, "StartCard", return_one},
    {B, 0x4c, "StopCard", return_one},
    {B, 0x4e, "write_card_sector", b_card_sector},
    {B, 0x4f, "read_card_sector", b_card_sector},
    {B, 0x50, "allow_new_card", return_zero},
    {B, 0x51, "Krom2RawAdd", return_minus_one},
    {B, 0x54, "_get_errno", return_zero},
    {B, 0x56, "GetC0Table", b_get_c0_table},
    {B, 0x57, "GetB0Table", b_get_b0_table},
    {B, 0x58, "get_bu_callback_port", return_zero},
    {B, 0x5b, "ChangeClearPad", b_change_clear_pad},
    {B, 0x5c, "get_card_status", return_one},
    {B, 0x5d, "wait_card_status", return_one},

    {C, 0x00, "EnqueueTimerAndVblankIrqs", nothing},
    {C, 0x01, "EnqueueSyscallHandler", nothing},
    {C, 0x02, "SysEnqIntRP", c_enqueue_int},
    {C, 0x03, "SysDeqIntRP", c_dequeue_int},
    {C, 0x07, "InstallExceptionHandlers", nothing},
    {C, 0x08, "SysInitMemory", nothing},
    {C, 0x09, "SysInitKernelVariables", nothing},
    {C, 0x0a, "ChangeClearRCnt", c_change_clear_rcnt},
    {C, 0x0c, "InitDefInt", nothing},
    {C, 0x0d, "SetIrqAutoAck", nothing},
    {C, 0x12, "InstallDevices", nothing},
    {C, 0x1c, "AdjustA0Table", nothing},
};
constexpr int function_count = (int)(sizeof function_table / sizeof function_table[0]);

// The dispatcher's index: vector (0-2) and number to the table's row.
struct function_index {
    // A null entry means the firmware has no such function.
    const firmware_function* rows[3][256] = {};
    function_index() {
        // Vectors 0xa0, 0xb0 and 0xc0 map to rows 0, 1 and 2. If the table listed a number twice
        // for one vector, the later row would win here, while firmware_function_named would find
        // the first by name.
        for (const firmware_function& f : function_table) rows[(f.vector - 0xa0) / 16][f.number & 0xff] = &f;
    }
};
const function_index index_by_number;

// Calls that run too often to log: printf, putchar (A and B), write, ReturnFromException.
bool never_logged(u32 vector, u32 n) {
    return (vector == 0xa0 && (n == 0x3f || n == 0x3c)) || (vector == 0xb0 && (n == 0x17 || n == 0x35 || n == 0x3d));
}

// Runs the guest's interrupt chains, priority 0 first. Each element's first function decides
// whether the interrupt is its own, and the second then handles it.
void run_chains(guest_context& ctx) {
    for (int priority = 0; priority < 4; ++priority) {
        u32 element = firmware.chain_heads[priority];
        // The bound ends a chain whose links form a ring.
        for (int i = 0; i < 64 && element; ++i) {
            // All three words are read before any call, since the called code may unlink or
            // rewrite its own element.
            u32 next = guest_read32(ctx, element);
            u32 second = guest_read32(ctx, element + 4);
            u32 first = guest_read32(ctx, element + 8);
            // Zero means no function and is not reported. Anything else outside the 2 MB from
            // 0x80000000 is logged, but the call below is still made.
            auto outside = [](u32 a) { return a && (a < 0x80000000u || a > 0x801fffffu); };
            if (outside(first) || outside(second))
                log_printf("bad IntRP chain prio %d elem %08x: next=%08x handler=%08x verifier=%08x\n", priority,
                           element, next, second, first);
            if (first) {
                call_guest_native(ctx, first);
                // The first function's result is both the condition and the argument of the
                // second; 0 skips it.
                u32 result = reg(ctx, reg_v0);
                if (result && second) {
                    reg(ctx, reg_a0) = result;
                    call_guest_native(ctx, second);
                }
            }
            element = next;
        }
    }
}

void pad_service(guest_context& ctx) {
    for (int port = 0; port < 2; ++port) {
        if (!firmware.pad_buffers[port]) continue;
        u8 area[34];
        pad_fill_firmware_buffer(port, area, sizeof area);
        // The guest chose the size, so it is limited to the 34 bytes that exist in area.
        u32 n = firmware.pad_sizes[port] < 34 ? firmware.pad_sizes[port] : 34;
        for (u32 i = 0; i < n; ++i) guest_write8(ctx, firmware.pad_buffers[port] + i, area[i]);
    }
    if (firmware.button_destination) {
        u8 p0[34], p1[34];
        pad_fill_firmware_buffer(0, p0, sizeof p0);
        pad_fill_firmware_buffer(1, p1, sizeof p1);
        // Port 1 fills the upper half, port 0 the lower, and the inverted word is stored. With
        // port 1 at ff ff and port 0 at ff bf the word is 0xffffffbf and the guest reads
        // 0x00000040.
        u32 word = (u32)p1[2] << 24 | (u32)p1[3] << 16 | (u32)p0[2] << 8 | p0[3];
        guest_write32(ctx, firmware.button_destination, ~word);
    }
    // Clearing the request here also hides it from what follows: the vertical blank test in
    // run_interrupt_services then finds bit 0 clear and delivers no event for it. B(5Bh) with 0
    // keeps the request standing.
    if (firmware.pad_auto_ack) irq_stat &= ~1u;
}

// The normal path of the interrupt entry (step 4).
void run_interrupt_services(guest_context& ctx) {
    reg(ctx, reg_sp) = exception_stack;
    if ((irq_stat & irq_mask & 1) && firmware.pad_started) pad_service(ctx);
    // The index is the number in the event class: 0xf2000000 to 0xf2000002 for the counters,
    // 0xf2000003 for the vertical blank.
    const u32 counter_bits[4] = {1u << 4, 1u << 5, 1u << 6, 1u};
    for (u32 n = 0; n < 4; ++n) {
        // irq_stat is read afresh each time, because pad_service or a called event handler may
        // have cleared bits.
        if (!(irq_stat & irq_mask & counter_bits[n])) continue;
        deliver_event(0xf2000000u + n, 2);
        // Acknowledged only after delivery, so handlers still see the request. With the flag off
        // the bit stays set until something else clears it.
        if (firmware.counter_auto_ack[n]) irq_stat &= ~counter_bits[n];
    }
    run_chains(ctx);
    if (u32 hook = firmware.interrupt_hook) {
        // Does what a longjmp to the hook's buffer would do: the saved registers come back, sp
        // included, and v0 = 1 makes the guest's setjmp seem to return a second time. This must
        // come last, since the hooked code may leave through B(17h), which abandons the rest of
        // this function.
        for (int i = 0; i < 12; ++i) reg(ctx, jump_buffer_regs[i]) = guest_read32(ctx, hook + 4 * i);
        reg(ctx, reg_v0) = 1;
        call_guest(ctx, reg(ctx, reg_ra));
    }
}
}  // namespace

void tty_putc(u8 c) {
    if (c == '\r') return;
    // A full line is written out first, and the character that did not fit starts the next one; a
    // line feed is never stored.
    if (c == '\n' || tty_line.size() >= tty_line_limit) {
        log_printf("[tty] %s\n", tty_line.c_str());
        tty_line.clear();
        if (c == '\n') return;
    }
    tty_line.push_back((char)c);
}

const firmware_function* firmware_function_at(u32 vector, u32 number) {
    // Checked before the subtraction below, which would turn another vector into an index outside
    // the table.
    if (vector != firmware_vector_a && vector != firmware_vector_b && vector != firmware_vector_c) return nullptr;
    return index_by_number.rows[(vector - 0xa0) / 16][number & 0xff];
}

const firmware_function* firmware_function_named(u32 vector, std::string_view name) {
    // Searches by vector as well as name, because names such as "open" and "putchar" exist in both
    // A and B.
    for (const firmware_function& f : function_table)
        if (f.vector == vector && name == f.name) return &f;
    return nullptr;
}

std::span<const firmware_function> firmware_functions() { return {function_table, (size_t)function_count}; }

void firmware_call(guest_context& ctx, u32 vector) {
    // By the firmware's calling convention t1 carries the function number; only its low byte
    // counts.
    u32 n = reg(ctx, reg_t1) & 0xff;
    char letter = (char)('A' + (vector - 0xa0) / 16);
    const firmware_function* f = firmware_function_at(vector, n);
    if (log_level >= 2 && firmware.call_log_count < call_log_limit && frame_counter > firmware_log_frame &&
        !never_logged(vector, n)) {
        log_printf("BIOS %c0:%02x %s(%08x,%08x,%08x) ra=%08x\n", letter, n, f ? f->name : "?", reg(ctx, reg_a0),
                   reg(ctx, reg_a1), reg(ctx, reg_a2), reg(ctx, reg_ra));
        ++firmware.call_log_count;
    }
    if (f) {
        f->handler(ctx, n);
        return;
    }
    // One flag per vector and number keeps a guest that repeats a missing call from filling the
    // log.
    u8& reported = firmware.reported[(vector - 0xa0) / 16 % 3][n];
    if (!reported) {
        reported = 1;
        log_printf("BIOS %c0:%02x unimplemented (a0=%08x a1=%08x a2=%08x ra=%08x)\n", letter, n, reg(ctx, reg_a0),
                   reg(ctx, reg_a1), reg(ctx, reg_a2), reg(ctx, reg_ra));
    }
    reg(ctx, reg_v0) = 0;
}

void deliver_event(u32 event_class, u32 spec) {
    guest_context& ctx = guest_cpu;
    for (event_control_block& e : firmware.events) {
        // An event already marked as delivered is skipped too. The loop does not stop at the first
        // match: every enabled event with this class and spec gets the delivery.
        if (e.status != event_enabled || e.event_class != event_class || e.spec != spec) continue;
        if (e.mode == event_mode_mark) {
            e.status = event_delivered;
        } else if (e.mode == event_mode_call && e.handler) {
            // The handler is guest code run in the middle of another call or interrupt, so all
            // registers are put back afterwards. Cycles, the next event time and the status
            // register are carried over, or the time spent and any change to the interrupt enable
            // bits would be lost.
            guest_context saved = ctx;
            call_guest_native(ctx, e.handler);
            s64 cycles = ctx.cycles, next = ctx.next_event;
            u32 sr = ctx.cop0[cop0_sr];
            ctx = saved;
            ctx.cycles = cycles;
            ctx.next_event = next;
            ctx.cop0[cop0_sr] = sr;
        }
    }
}

void firmware_interrupt_entry(guest_context& ctx) {
    // The exit restores the interrupted code from this copy. There is only one, so it must not be
    // written again before that.
    firmware.saved = ctx;
    if (log_level >= 2 && firmware.irq_log_count < irq_log_limit)
        log_printf("IRQ exception istat=%03x imask=%03x entry_int=%08x\n", irq_stat, irq_mask, firmware.interrupt_hook);
    ++firmware.irq_log_count;
    u32& sr = ctx.cop0[cop0_sr];
    ctx.cop0[cop0_cause] = 0x400;
    // Does what the CPU does on an exception: the three pairs of mode and interrupt enable bits
    // move up by one pair, leaving interrupts off. A value of 0x401 becomes 0x404.
    sr = (sr & ~0x3fu) | ((sr & 0xf) << 2);
    ctx.cop0[cop0_epc] = ctx.pc;
    firmware.in_exception = 1;
    // The marker separates the handlers' shadow entries from those of the interrupted code.
    shadow_push(0xeeeeeeee);
    u32 depth = shadow_depth;
    try {
        run_interrupt_services(ctx);
    } catch (const return_from_exception&) {
        // B(17h): the handler's native frames are gone; take the exit below.
    }
    // Drops the marker and everything above it. After B(17h) the abandoned calls never removed
    // their own entries, so the depth is set rather than popped.
    shadow_depth = depth - 1;
    firmware.in_exception = 0;
    // These are read before the saved context overwrites them: time spent in the handlers must
    // count, and their changes to the status register must last.
    u32 s = ctx.cop0[cop0_sr];
    s64 cycles = ctx.cycles, next = ctx.next_event;
    ctx = firmware.saved;
    ctx.cycles = cycles;
    ctx.next_event = next;
    // Moves the mode and enable pairs back down, as the CPU's return from exception does: 0x404
    // becomes 0x401 again. Bits 4 and 5 keep their value.
    ctx.cop0[cop0_sr] = (s & ~0xfu) | ((s >> 2) & 0xf);
}

void firmware_init_ram(guest_context& ctx) {
    // Three tables of function addresses, 16 bytes apart: 256 entries for A, 256 for B and 32 for
    // C, pointing into 0x80002000, 0x80003000 and 0x80004000. Entry 0x3f of A points to
    // 0x800023f0.
    for (u32 i = 0; i < 256; ++i) guest_write32(ctx, 0x80000200 + 4 * i, 0x80002000 + 16 * i);
    for (u32 i = 0; i < 256; ++i) guest_write32(ctx, 0x80001000 + 4 * i, 0x80003000 + 16 * i);
    for (u32 i = 0; i < 32; ++i) guest_write32(ctx, 0x80001400 + 4 * i, 0x80004000 + 16 * i);
    // Fills a range with pairs of "return" and its delay slot, so guest code that jumps through a
    // table entry comes straight back.
    auto stubs = [&](u32 from, u32 to) {
        for (u32 a = from; a < to; a += 8) {
            guest_write32(ctx, a, 0x03e00008);  // jr ra
            guest_write32(ctx, a + 4, 0);       // nop
        }
    };
    stubs(0x80002000, 0x80005000);
    stubs(0x80005000, 0x80005100);
    // Must follow the stub fill, which covers this address as well.
    guest_write32(ctx, 0x80005070, 0x3c1a8000);
    guest_write32(ctx, 0x80005074, 0x275a5100);
    // Replaces entry 6 of the C table, so it has to come after the loop that fills that table.
    guest_write32(ctx, 0x80001418, 0x80005000);
    guest_write32(ctx, 0x80000150, 0x80006000);
    guest_write32(ctx, 0x80000154, 0xa0);
    // Completes a pointer path: the word at 0x80000150 leads to 0x80006000, whose first word leads
    // to the text "bu" at 0x80006100.
    guest_write32(ctx, 0x80006000, 0x80006100);
    guest_write8(ctx, 0x80006100, 'b');
    guest_write8(ctx, 0x80006101, 'u');
    guest_write8(ctx, 0x80006102, 0);
    // These 16 words all point to the first stub, so a call through one of them returns at once.
    for (u32 i = 0; i < 16; ++i) guest_write32(ctx, 0x80006010 + 4 * i, 0x80002000);
    guest_write32(ctx, 0x80000100, 0x80000e00);
    guest_write32(ctx, 0x80000104, 0x20);
    guest_write32(ctx, 0x80000108, 0x80000ef0);
    // The word at 0x80000108 leads here, and this one leads to 0x80000f00, the same block that
    // 0x80000110 names directly.
    guest_write32(ctx, 0x80000ef0, 0x80000f00);
    guest_write32(ctx, 0x80000110, 0x80000f00);
    guest_write32(ctx, 0x80000114, 0x300);
    guest_write32(ctx, 0x80000f00, 0x4000);
    guest_write32(ctx, 0x80000060, 2);
    guest_write32(ctx, 0x80000064, 0);
    guest_write32(ctx, 0x80000068, 0xff);
}

void firmware_save_state(state_stream& s) {
    // The order and size of the fields are the format, so a change to either shifts everything
    // behind it. Log counters, the reported flags and the console line are left out, as they do
    // not affect the guest.
    stream_section(s, "BIOS");
    stream_value(s, firmware.events);
    stream_value(s, firmware.interrupt_hook);
    // The resume point is native data that only matters while a handler runs;
    // the interrupt entry keeps none (B(17h) unwinds to it), so it is zeros.
    u8 resume_point[256] = {};
    stream_value(s, resume_point);
    stream_checked(s, firmware.in_exception, (u8)0, (u8)1);
    stream_value(s, firmware.saved);
    stream_value(s, firmware.counter_auto_ack);
    stream_value(s, firmware.pad_auto_ack);
    stream_checked(s, firmware.pad_started, (u8)0, (u8)1);
    stream_value(s, firmware.pad_buffers);
    stream_value(s, firmware.pad_sizes);
    stream_value(s, firmware.button_destination);
    stream_value(s, firmware.heap_start);
    stream_value(s, firmware.heap_size);
    stream_value(s, firmware.random_seed);
    stream_value(s, firmware.chain_heads);
}

void firmware_reset() {
    std::memset(&firmware, 0, sizeof firmware);
    // Until the guest changes them with C(0Ah) and B(5Bh), the firmware itself clears counter and
    // vertical blank requests. Must follow the memset, which sets the flags to 0.
    for (u32& flag : firmware.counter_auto_ack) flag = 1;
    firmware.pad_auto_ack = 1;
    tty_line.clear();
}
