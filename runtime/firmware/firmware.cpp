#include "runtime/firmware/firmware.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/devices/io_devices.h"
#include "runtime/devices/pad.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/io.h"

firmware_state firmware;
int firmware_log_frame = 0;

namespace {
constexpr u32 call_log_limit = 400000;
constexpr u32 irq_log_limit = 20;
// The guest's console line is logged when it reaches this length even
// without a line feed, so a guest that never ends its line cannot grow it.
constexpr size_t tty_line_limit = 1024;
// No guest string is longer than guest RAM.
constexpr u32 string_limit = guest_ram_size;
constexpr u32 exception_stack = 0x80007ff0;
constexpr u32 wait_event_limit = 4000000;

std::string tty_line;

// Thrown by B(17h) inside the interrupt entry: abandons the running handler
// and its native call chain; caught by the entry, which then takes its exit.
struct return_from_exception {};

u32& reg(guest_context& ctx, int r) { return ctx.r[r]; }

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
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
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
    auto next_slot = [&]() -> u32 {
        int k = slot++;
        if (k < 4) return reg(ctx, reg_a0 + k);
        return guest_read32(ctx, reg(ctx, reg_sp) + 4 * (u32)k);
    };
    std::string out;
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
            if (f == 'l' || f == 'h') continue;
            if (f == '*')
                spec += std::to_string((s32)next_slot());
            else
                spec.push_back(f);
        }
        if (j >= format.size()) break;  // a '%' with nothing after it ends the text
        char conversion = format[j];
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
            out.append(spec, 0, sizeof piece - 1);
            break;
        }
    }
    return out;
}

// Copies a zero-terminated guest string, terminator included (bounded).
void copy_string(guest_context& ctx, u32 to, u32 from) {
    for (u32 i = 0; i < string_limit; ++i) {
        u32 c = guest_read8(ctx, from + i);
        guest_write8(ctx, to + i, c);
        if (!c) break;
    }
}

[[noreturn]] void libc_missing(u32 n) { fatal_error("BIOS A0:%02x (libc) not implemented", n); }

bool a_function(guest_context& ctx, u32 n) {
    u32& v0 = reg(ctx, reg_v0);
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2);
    switch (n) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04:
        card_file_call(ctx, n);
        return true;
    case 0x0e: case 0x0f:
        v0 = (s32)a0 < 0 ? 0u - a0 : a0;
        return true;
    case 0x10: case 0x11:
        v0 = guest_atoi(ctx, a0);
        return true;
    case 0x13: {  // setjmp: the register buffer
        const int regs[12] = {reg_ra, reg_sp, reg_fp, 16, 17, 18, 19, 20, 21, 22, 23, reg_gp};
        for (int i = 0; i < 12; ++i) guest_write32(ctx, a0 + 4 * i, reg(ctx, regs[i]));
        v0 = 0;
        return true;
    }
    case 0x14:
        fatal_error("BIOS longjmp(%08x) not supported", a0);
    case 0x15: {
        u32 end = a0;
        for (u32 i = 0; i < string_limit && guest_read8(ctx, end); ++i) ++end;
        copy_string(ctx, end, a1);
        v0 = a0;
        return true;
    }
    case 0x17: case 0x18: {
        u32 limit = n == 0x18 ? a2 : string_limit;
        v0 = 0;
        for (u32 i = 0; i < limit && i < string_limit; ++i) {
            u32 x = guest_read8(ctx, a0 + i), y = guest_read8(ctx, a1 + i);
            if (x != y) {
                v0 = x - y;
                break;
            }
            if (!x) break;
        }
        return true;
    }
    case 0x19:
        copy_string(ctx, a0, a1);
        v0 = a0;
        return true;
    case 0x1a: {
        bool ended = false;
        for (u32 i = 0; i < a2; ++i) {
            u32 c = ended ? 0 : guest_read8(ctx, a1 + i);
            guest_write8(ctx, a0 + i, c);
            if (!c) ended = true;
        }
        v0 = a0;
        return true;
    }
    case 0x1b: {
        u32 length = 0;
        if (a0)
            while (length < string_limit && guest_read8(ctx, a0 + length)) ++length;
        v0 = length;
        return true;
    }
    case 0x1c: case 0x1e: case 0x1d: case 0x1f: {
        bool last = n == 0x1d || n == 0x1f;
        u32 want = a1 & 0xff, found = 0;
        for (u32 i = 0; i < string_limit; ++i) {
            u32 c = guest_read8(ctx, a0 + i);
            if (c == want) {
                found = a0 + i;
                if (!last) break;
            }
            if (!c) break;
        }
        v0 = found;
        return true;
    }
    case 0x25:
        v0 = (a0 >= 'a' && a0 <= 'z') ? a0 - 32 : a0;
        return true;
    case 0x26:
        v0 = (a0 >= 'A' && a0 <= 'Z') ? a0 + 32 : a0;
        return true;
    case 0x27:  // bcopy(source, destination, count)
        for (u32 i = 0; i < a2; ++i) guest_write8(ctx, a1 + i, guest_read8(ctx, a0 + i));
        return true;
    case 0x28:
        for (u32 i = 0; i < a1; ++i) guest_write8(ctx, a0 + i, 0);
        return true;
    case 0x29: case 0x2d:
        v0 = 0;
        for (u32 i = 0; i < a2; ++i) {
            u32 x = guest_read8(ctx, a0 + i), y = guest_read8(ctx, a1 + i);
            if (x != y) {
                v0 = x - y;
                break;
            }
        }
        return true;
    case 0x2a:
        for (u32 i = 0; i < a2; ++i) guest_write8(ctx, a0 + i, guest_read8(ctx, a1 + i));
        v0 = a0;
        return true;
    case 0x2b:
        for (u32 i = 0; i < a2; ++i) guest_write8(ctx, a0 + i, a1 & 0xff);
        v0 = a0;
        return true;
    case 0x2c:
        if (a1 < a0)
            for (u32 i = a2; i-- > 0;) guest_write8(ctx, a0 + i, guest_read8(ctx, a1 + i));
        else
            for (u32 i = 0; i < a2; ++i) guest_write8(ctx, a0 + i, guest_read8(ctx, a1 + i));
        v0 = a0;
        return true;
    case 0x2e:
        v0 = 0;
        for (u32 i = 0; i < a2; ++i)
            if (guest_read8(ctx, a0 + i) == (a1 & 0xff)) {
                v0 = a0 + i;
                break;
            }
        return true;
    case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x12: case 0x16:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24:
    case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: case 0x37: case 0x38:
        libc_missing(n);
    case 0x2f:
        firmware.random_seed = firmware.random_seed * 1103515245u + 12345u;
        v0 = (firmware.random_seed >> 16) & 0x7fff;
        return true;
    case 0x30:
        firmware.random_seed = a0;
        return true;
    case 0x39:
        firmware.heap_start = a0;
        firmware.heap_size = a1;
        return true;
    case 0x3b:
        v0 = 0xffffffffu;
        return true;
    case 0x3c:
        tty_putc((u8)a0);
        return true;
    case 0x3e:
        tty_puts(guest_string(ctx, a0, 1024));
        tty_putc('\n');
        return true;
    case 0x3f:
        tty_puts(guest_printf(ctx));
        return true;
    case 0x44: case 0x54: case 0x55: case 0x56: case 0x70: case 0x71: case 0x72:
    case 0x96: case 0x97: case 0x98: case 0x99: case 0x9f: case 0xa2: case 0xa3: case 0xad:
        return true;
    case 0x49:
        gpu_gp0_write(a0);
        return true;
    case 0xa1:
        fatal_error("SystemError(%x,%x)", a0, a1);
    case 0xab: case 0xac:
        card_info_events(a0);
        v0 = 1;
        return true;
    case 0xb4:
        v0 = 0;
        return true;
    default:
        return false;
    }
}

u32 timer_mode_word(u32 t, u32 flags) {
    u32 mode = 0x48;
    if (flags & 0x1000) mode |= 0x10;
    if (!(flags & 0x100)) mode |= 0x80;
    if (flags & 0x10) mode |= 1;
    if (flags & 1) mode |= t == 2 ? 0x200 : 0x100;
    return mode;
}

u32 timer_irq_bit(u32 t) { return t == 3 ? 1u : 1u << (4 + t); }

bool b_function(guest_context& ctx, u32 n) {
    u32& v0 = reg(ctx, reg_v0);
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1), a2 = reg(ctx, reg_a2), a3 = reg(ctx, reg_a3);
    switch (n) {
    case 0x00: case 0x50: case 0x54: case 0x58:
        v0 = 0;
        return true;
    case 0x02: {
        u32 t = a0 & 3;
        if (t == 3) {
            v0 = 0;
            return true;
        }
        io_write(0x1f801108 + 16 * t, a1 & 0xffff, 4);
        io_write(0x1f801104 + 16 * t, timer_mode_word(t, a2), 4);
        v0 = 1;
        return true;
    }
    case 0x03: {
        u32 t = a0 & 3;
        v0 = t == 3 ? 0 : io_read(0x1f801100 + 16 * t, 4) & 0xffff;
        return true;
    }
    case 0x04:
        irq_mask |= timer_irq_bit(a0 & 3);
        v0 = 1;
        event_force_check();
        return true;
    case 0x05:
        irq_mask &= ~timer_irq_bit(a0 & 3);
        v0 = 1;
        return true;
    case 0x06: {
        u32 t = a0 & 3;
        if (t < 3) io_write(0x1f801100 + 16 * t, 0, 4);
        v0 = 1;
        return true;
    }
    case 0x07:
        deliver_event(a0, a1);
        return true;
    case 0x08:
        for (int i = 0; i < event_block_count; ++i) {
            event_control_block& e = firmware.events[i];
            if (e.status != event_free) continue;
            e = {a0, a1, a2, a3, event_disabled};
            v0 = 0xf1000000u + (u32)i;
            if (log_level >= 2) log_printf("OpenEvent(%08x,%x,%x,%08x) = %d\n", a0, a1, a2, a3, i);
            return true;
        }
        v0 = 0xffffffffu;
        return true;
    case 0x09:
        firmware.events[event_index(a0)].status = event_free;
        v0 = 1;
        return true;
    case 0x0a: {
        event_control_block& e = firmware.events[event_index(a0)];
        if (e.status == event_free || e.status == event_disabled) {
            v0 = 0;
            return true;
        }
        u32 i = 0;
        for (; e.status != event_delivered && e.mode == event_mode_mark && i < wait_event_limit; ++i) {
            ctx.cycles += 256;
            run_events(ctx);
        }
        if (i == wait_event_limit) log_printf("WaitEvent(%x) timeout\n", a0);
        if (e.status == event_delivered) e.status = event_enabled;
        v0 = 1;
        return true;
    }
    case 0x0b: {
        event_control_block& e = firmware.events[event_index(a0)];
        if (e.status == event_delivered) {
            e.status = event_enabled;
            v0 = 1;
        } else {
            v0 = 0;
        }
        return true;
    }
    case 0x0c: case 0x0d: {
        event_control_block& e = firmware.events[event_index(a0)];
        if (e.status != event_free) e.status = n == 0x0c ? event_enabled : event_disabled;
        v0 = 1;
        return true;
    }
    case 0x0e:
        fatal_error("OpenTh not supported");
    case 0x0f: case 0x4a: case 0x4b: case 0x4c: case 0x5c: case 0x5d:
        v0 = 1;
        return true;
    case 0x10:
        fatal_error("ChangeTh not supported");
    case 0x12:
        firmware.pad_buffers[0] = a0;
        firmware.pad_sizes[0] = a1;
        firmware.pad_buffers[1] = a2;
        firmware.pad_sizes[1] = a3;
        v0 = 2;
        return true;
    case 0x13:
        firmware.pad_started = 1;
        irq_mask |= 1;
        v0 = 2;
        event_force_check();
        return true;
    case 0x14:
        firmware.pad_started = 0;
        return true;
    case 0x15:
        firmware.button_destination = a1;
        firmware.pad_started = 1;
        irq_mask |= 1;
        v0 = 2;
        return true;
    case 0x16: {
        u8 area[34];
        pad_fill_firmware_buffer(0, area, sizeof area);
        v0 = area[2] | (u32)area[3] << 8;
        return true;
    }
    case 0x17:
        if (!firmware.in_exception) fatal_error("ReturnFromException outside exception");
        throw return_from_exception{};
    case 0x18:
        firmware.interrupt_hook = 0;
        return true;
    case 0x19:
        firmware.interrupt_hook = a0;
        if (log_level >= 2) log_printf("HookEntryInt(%08x) ra=%08x\n", a0, guest_read32(ctx, a0));
        return true;
    case 0x20:
        for (event_control_block& e : firmware.events)
            if (e.status == event_delivered && e.event_class == a0 && e.spec == a1 && e.mode == event_mode_mark)
                e.status = event_enabled;
        return true;
    case 0x32: case 0x33: case 0x34: case 0x35: case 0x36:
    case 0x41: case 0x42: case 0x43: case 0x44: case 0x45:
        card_file_call(ctx, n);
        return true;
    case 0x3d:
        tty_putc((u8)a0);
        return true;
    case 0x3f:
        tty_puts(guest_string(ctx, a0, 1024));
        return true;
    case 0x4e: case 0x4f:
        v0 = (u32)card_sector_access(ctx, a0, a1, a2, n == 0x4e);
        return true;
    case 0x51:
        v0 = 0xffffffffu;
        return true;
    case 0x56:
        v0 = 0x80001400;
        return true;
    case 0x57:
        v0 = 0x80001000;
        return true;
    case 0x5b:
        firmware.pad_auto_ack = a0;
        return true;
    default:
        return false;
    }
}

bool c_function(guest_context& ctx, u32 n) {
    u32& v0 = reg(ctx, reg_v0);
    u32 a0 = reg(ctx, reg_a0), a1 = reg(ctx, reg_a1);
    switch (n) {
    case 0x00: case 0x01: case 0x07: case 0x08: case 0x09: case 0x0c: case 0x0d: case 0x12: case 0x1c:
        return true;
    case 0x02: {
        u32& head = firmware.chain_heads[a0 & 3];
        guest_write32(ctx, a1, head);
        head = a1;
        v0 = 0;
        if (log_level >= 2)
            log_printf("SysEnqIntRP(%d, %08x) verifier=%08x handler=%08x\n", (int)a0, a1, guest_read32(ctx, a1 + 8),
                       guest_read32(ctx, a1 + 4));
        return true;
    }
    case 0x03: {
        u32& head = firmware.chain_heads[a0 & 3];
        v0 = 0;
        if (!a1) return true;
        if (head == a1) {
            head = guest_read32(ctx, a1);
            v0 = a1;
            return true;
        }
        u32 element = head;
        for (int i = 0; i < 64 && element; ++i) {
            u32 next = guest_read32(ctx, element);
            if (next == a1) {
                guest_write32(ctx, element, guest_read32(ctx, a1));
                v0 = a1;
                return true;
            }
            element = next;
        }
        return true;
    }
    case 0x0a: {
        u32& flag = firmware.counter_auto_ack[a0 & 3];
        v0 = flag;
        flag = a1;
        return true;
    }
    default:
        return false;
    }
}

bool never_logged(u32 vector, u32 n) {
    return (vector == 0xa0 && (n == 0x3f || n == 0x3c)) || (vector == 0xb0 && (n == 0x17 || n == 0x35 || n == 0x3d));
}

void run_chains(guest_context& ctx) {
    for (int priority = 0; priority < 4; ++priority) {
        u32 element = firmware.chain_heads[priority];
        for (int i = 0; i < 64 && element; ++i) {
            u32 next = guest_read32(ctx, element);
            u32 second = guest_read32(ctx, element + 4);
            u32 first = guest_read32(ctx, element + 8);
            auto outside = [](u32 a) { return a && (a < 0x80000000u || a > 0x801fffffu); };
            if (outside(first) || outside(second))
                log_printf("bad IntRP chain prio %d elem %08x: next=%08x handler=%08x verifier=%08x\n", priority,
                           element, next, second, first);
            if (first) {
                call_guest_native(ctx, first);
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
        u32 n = firmware.pad_sizes[port] < 34 ? firmware.pad_sizes[port] : 34;
        for (u32 i = 0; i < n; ++i) guest_write8(ctx, firmware.pad_buffers[port] + i, area[i]);
    }
    if (firmware.button_destination) {
        u8 p0[34], p1[34];
        pad_fill_firmware_buffer(0, p0, sizeof p0);
        pad_fill_firmware_buffer(1, p1, sizeof p1);
        u32 word = (u32)p1[2] << 24 | (u32)p1[3] << 16 | (u32)p0[2] << 8 | p0[3];
        guest_write32(ctx, firmware.button_destination, ~word);
    }
    if (firmware.pad_auto_ack) irq_stat &= ~1u;
}

// The normal path of the interrupt entry (step 4).
void run_interrupt_services(guest_context& ctx) {
    reg(ctx, reg_sp) = exception_stack;
    if ((irq_stat & irq_mask & 1) && firmware.pad_started) pad_service(ctx);
    const u32 counter_bits[4] = {1u << 4, 1u << 5, 1u << 6, 1u};
    for (u32 n = 0; n < 4; ++n) {
        if (!(irq_stat & irq_mask & counter_bits[n])) continue;
        deliver_event(0xf2000000u + n, 2);
        if (firmware.counter_auto_ack[n]) irq_stat &= ~counter_bits[n];
    }
    run_chains(ctx);
    if (u32 hook = firmware.interrupt_hook) {
        const int regs[12] = {reg_ra, reg_sp, reg_fp, 16, 17, 18, 19, 20, 21, 22, 23, reg_gp};
        for (int i = 0; i < 12; ++i) reg(ctx, regs[i]) = guest_read32(ctx, hook + 4 * i);
        reg(ctx, reg_v0) = 1;
        call_guest(ctx, reg(ctx, reg_ra));
    }
}
}  // namespace

void tty_putc(u8 c) {
    if (c == '\r') return;
    if (c == '\n' || tty_line.size() >= tty_line_limit) {
        log_printf("[tty] %s\n", tty_line.c_str());
        tty_line.clear();
        if (c == '\n') return;
    }
    tty_line.push_back((char)c);
}

void firmware_call(guest_context& ctx, u32 vector) {
    u32 n = reg(ctx, reg_t1) & 0xff;
    char letter = (char)('A' + (vector - 0xa0) / 16);
    if (log_level >= 2 && firmware.call_log_count < call_log_limit && frame_counter > firmware_log_frame &&
        !never_logged(vector, n)) {
        log_printf("BIOS %c0:%02x(%08x,%08x,%08x) ra=%08x\n", letter, n, reg(ctx, reg_a0), reg(ctx, reg_a1),
                   reg(ctx, reg_a2), reg(ctx, reg_ra));
        ++firmware.call_log_count;
    }
    bool handled = vector == 0xa0 ? a_function(ctx, n) : vector == 0xb0 ? b_function(ctx, n) : c_function(ctx, n);
    if (handled) return;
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
        if (e.status != event_enabled || e.event_class != event_class || e.spec != spec) continue;
        if (e.mode == event_mode_mark) {
            e.status = event_delivered;
        } else if (e.mode == event_mode_call && e.handler) {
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
    firmware.saved = ctx;
    if (log_level >= 2 && firmware.irq_log_count < irq_log_limit)
        log_printf("IRQ exception istat=%03x imask=%03x entry_int=%08x\n", irq_stat, irq_mask, firmware.interrupt_hook);
    ++firmware.irq_log_count;
    u32& sr = ctx.cop0[cop0_sr];
    ctx.cop0[cop0_cause] = 0x400;
    sr = (sr & ~0x3fu) | ((sr & 0xf) << 2);
    ctx.cop0[cop0_epc] = ctx.pc;
    firmware.in_exception = 1;
    shadow_push(0xeeeeeeee);
    u32 depth = shadow_depth;
    try {
        run_interrupt_services(ctx);
    } catch (const return_from_exception&) {
        // B(17h): the handler's native frames are gone; take the exit below.
    }
    shadow_depth = depth - 1;
    firmware.in_exception = 0;
    u32 s = ctx.cop0[cop0_sr];
    s64 cycles = ctx.cycles, next = ctx.next_event;
    ctx = firmware.saved;
    ctx.cycles = cycles;
    ctx.next_event = next;
    ctx.cop0[cop0_sr] = (s & ~0xfu) | ((s >> 2) & 0xf);
}

void firmware_init_ram(guest_context& ctx) {
    for (u32 i = 0; i < 256; ++i) guest_write32(ctx, 0x80000200 + 4 * i, 0x80002000 + 16 * i);
    for (u32 i = 0; i < 256; ++i) guest_write32(ctx, 0x80001000 + 4 * i, 0x80003000 + 16 * i);
    for (u32 i = 0; i < 32; ++i) guest_write32(ctx, 0x80001400 + 4 * i, 0x80004000 + 16 * i);
    auto stubs = [&](u32 from, u32 to) {
        for (u32 a = from; a < to; a += 8) {
            guest_write32(ctx, a, 0x03e00008);  // jr ra
            guest_write32(ctx, a + 4, 0);       // nop
        }
    };
    stubs(0x80002000, 0x80005000);
    stubs(0x80005000, 0x80005100);
    guest_write32(ctx, 0x80005070, 0x3c1a8000);
    guest_write32(ctx, 0x80005074, 0x275a5100);
    guest_write32(ctx, 0x80001418, 0x80005000);
    guest_write32(ctx, 0x80000150, 0x80006000);
    guest_write32(ctx, 0x80000154, 0xa0);
    guest_write32(ctx, 0x80006000, 0x80006100);
    guest_write8(ctx, 0x80006100, 'b');
    guest_write8(ctx, 0x80006101, 'u');
    guest_write8(ctx, 0x80006102, 0);
    for (u32 i = 0; i < 16; ++i) guest_write32(ctx, 0x80006010 + 4 * i, 0x80002000);
    guest_write32(ctx, 0x80000100, 0x80000e00);
    guest_write32(ctx, 0x80000104, 0x20);
    guest_write32(ctx, 0x80000108, 0x80000ef0);
    guest_write32(ctx, 0x80000ef0, 0x80000f00);
    guest_write32(ctx, 0x80000110, 0x80000f00);
    guest_write32(ctx, 0x80000114, 0x300);
    guest_write32(ctx, 0x80000f00, 0x4000);
    guest_write32(ctx, 0x80000060, 2);
    guest_write32(ctx, 0x80000064, 0);
    guest_write32(ctx, 0x80000068, 0xff);
}

void firmware_save_state(state_stream& s) {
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
    for (u32& flag : firmware.counter_auto_ack) flag = 1;
    firmware.pad_auto_ack = 1;
    tty_line.clear();
}
