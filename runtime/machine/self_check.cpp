#include "runtime/machine/self_check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "runtime/core/core_state.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"
#include "runtime/core/function_table.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_wait.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_file.h"
#include "runtime/core/state_stream.h"
#include "runtime/graphics/gpu.h"
#include "runtime/machine/machine.h"

int self_check_calls = 0;

namespace {

constexpr double report_interval_seconds = 60;
// Guest cycles between two looks of the held dispatcher at a run's length.
constexpr s64 hold_step = 1 << 16;
constexpr u32 argument_home_bytes = 16;

enum class run_kind : u8 { none, disc, native };

struct device_write {
    u32 address;
    u32 value;
    u8 width;
};

// What a caller can see after the guest's code ran.
struct disc_outcome {
    u32 r[32];
    u32 gte_data[32];
    u32 gte_control[32];
    std::unique_ptr<u8[]> ram;  // made when the check starts
    u8 scratch[scratchpad_size];
    std::vector<device_write> writes;
};

// The machine as the call found it: the save-state sections (the fibres'
// stacks stay as they are: no run may switch or change guest threads), and
// whole, the records of what the sections leave out: the GPU's fields (its
// load resets its markers and its time), the geometry coprocessor's
// additions (the projected-vertex table among them) and the event state
// (the wake a drawing GPU asks for among it).
struct kept_machine {
    std::vector<u8> data;
    std::vector<size_t> begin, end;  // each section's bytes in `data`
    std::vector<u8> scratch;                 // a section as the run left it
    gpu_state gpu_fields;
    gte_host_state gte;
    event_state events;
};

// One memory's part of the stack the runs of a check used: offsets from the
// lowest sp any run had in it to the highest (none while low > high).
struct stack_extent {
    u32 low = 0xffffffff;
    u32 high = 0;
};
struct used_stack {
    stack_extent ram, scratchpad;
};

// A call whose function has a hook: the hook runs as usual, and the check
// takes the place of the body when the hook runs it (once; a second run of
// the body is a plain one). One such call at a time on each native stack.
struct hooked_call {
    bool active = false;
    bool used = false;
    uintptr_t native_sp = 0;  // where its entry stands on its native stack
    int row = -1;
    u32 address = 0;
    guest_body body = nullptr;
};

struct check_state {
    run_kind run = run_kind::none;
    u32 generation = 0;
    int row = -1;
    u32 address = 0;
    u32 entry_sp = 0, entry_ra = 0;
    used_stack stack;
    s64 start_cycles = 0, limit = 0;
    u8 saved_guard = 0;
    // The guest's code's run.
    bool disc_returned = false;
    bool disc_stopped = false;
    self_check_reason disc_reason = self_check_reason::faults;
    std::string disc_fault;
    coroutine home, side;
    std::vector<device_write>* writes = nullptr;  // the running run's log
    void (*window_write)(u32, u32, int) = nullptr;
    void (*firmware)(guest_context&, u32) = nullptr;
};

struct module_state {
    bool running = false;
    bool finished = false;
    std::vector<self_check_row> rows;            // one per registration record
    std::vector<int> order;                      // rows checked, in the order of their first check
    std::unordered_map<guest_body, int> row_of;  // a body is its function's identity
    check_state check;
    hooked_call hooked[fibre_count + 1];  // by guest thread, the last for the host's own stack
    disc_outcome disc;
    std::vector<device_write> native_writes;
    kept_machine kept;
    std::chrono::steady_clock::time_point last_report;
};

module_state state;
module_state& st() { return state; }

// ---- Keeping and restoring the machine --------------------------------------

bool is_fibre_section(const save_state_section& s) { return s.routine == fibre_save_state; }

// Writes one section at the end of `bytes` (grown until it fits).
bool section_write(const save_state_section& section, std::vector<u8>& bytes, size_t at, size_t& end) {
    if (bytes.size() < at + (1u << 20)) bytes.resize(at + (1u << 20));
    for (;;) {
        FILE* f = fmemopen(bytes.data() + at, bytes.size() - at, "wb");
        if (!f) return false;
        setvbuf(f, nullptr, _IONBF, 0);
        state_stream s{f, 0, 1};
        section.routine(s);
        const long written = std::ftell(f);
        std::fclose(f);
        if (s.ok && written >= 0) {
            end = at + (size_t)written;
            return true;
        }
        // Out of room (or a section that refused): only the first is tried again.
        if (written < 0 || at + (size_t)written + 64 < bytes.size() || bytes.size() >= (512u << 20)) return false;
        bytes.resize(bytes.size() * 2);
    }
}

bool machine_keep(kept_machine& k) {
    k.begin.assign(save_state_section_count, 0);
    k.end.assign(save_state_section_count, 0);
    size_t at = 0;
    for (int i = 0; i < save_state_section_count; ++i) {
        k.begin[i] = k.end[i] = at;
        if (is_fibre_section(save_state_sections[i])) continue;
        if (!section_write(save_state_sections[i], k.data, at, k.end[i])) return false;
        at = k.end[i];
    }
    k.gpu_fields = gpu;
    k.gte = gte_host;
    k.events = events;
    return true;
}

// A section the guest's run left as it was is not loaded again: the GPU's
// load puts the whole of VRAM back into the renderer (at its own resolution,
// with the HD textures' bookkeeping), which most calls never touch.
void machine_put_back(kept_machine& k) {
    bool good = true;
    for (int i = 0; i < save_state_section_count && good; ++i) {
        const save_state_section& section = save_state_sections[i];
        if (is_fibre_section(section)) continue;
        const size_t size = k.end[i] - k.begin[i];
        size_t now = 0;
        if (section.routine != core_save_state && section_write(section, k.scratch, 0, now) && now == size &&
            std::memcmp(k.scratch.data(), k.data.data() + k.begin[i], size) == 0)
            continue;
        FILE* f = fmemopen(k.data.data() + k.begin[i], size, "rb");
        state_stream s{f, 1, 1};
        if (!f) s.ok = 0;
        section.routine(s);
        if (f) std::fclose(f);
        good = s.ok;
    }
    // The sections were written a moment ago by this very machine.
    if (!good) fatal_error("self check: the machine could not be put back as the call found it");
    FILE* dump = gpu.prims_dump;
    gpu = k.gpu_fields;
    gpu.prims_dump = dump;
    gte_host = k.gte;
    events = k.events;
    interpreter_code_changed();  // RAM changed behind the decoded blocks
}

// ---- Holding events ------------------------------------------------------------

void hold_events(guest_context& ctx, s64 allowance) {
    check_state& c = st().check;
    c.saved_guard = event_guard;
    event_guard = 1;  // run_events now only asks the hold
    c.start_cycles = ctx.cycles;
    c.limit = allowance;
    ctx.next_event = ctx.cycles + hold_step;
}

void release_events() {
    event_guard = st().check.saved_guard;
    if (!event_guard) {
        event_recompute();
        event_force_check();  // what came due meanwhile runs at the next check point
    }
}

// ---- The end of a run before its return --------------------------------------

void count_not_compared(self_check_row& row, self_check_reason reason) {
    ++row.not_compared;
    ++row.reasons[(int)reason];
}

// The native run is the game's own: on anything a check cannot follow it
// goes on unchecked, with events released. A guest's code that stopped
// first gives the reason.
void end_native_run(self_check_reason reason) {
    module_state& m = st();
    check_state& c = m.check;
    register_window_write = c.window_write;
    firmware_entry = c.firmware;
    c.writes = nullptr;
    release_events();
    c.run = run_kind::none;
    count_not_compared(m.rows[c.row], c.disc_returned ? reason : c.disc_reason);
}

// The guest's code's run is dropped where it stands: its stack is never
// resumed, and the machine is put back.
[[noreturn]] void stop_disc_run(self_check_reason reason) {
    check_state& c = st().check;
    c.disc_stopped = true;
    c.disc_reason = reason;
    coroutine_switch(c.side, c.home);
    fatal_error("self check: a dropped run was resumed");
}

void stop(self_check_reason reason) {
    const run_kind run = st().check.run;
    if (run == run_kind::disc) stop_disc_run(reason);
    if (run == run_kind::native) end_native_run(reason);
}

// ---- The stack the runs used ----------------------------------------------------

void note_sp(used_stack& stack, u32 sp) {
    const u32 p = sp & physical_mask;
    stack_extent* e = nullptr;
    u32 at = 0;
    // A stack's top may be a memory's very end (nothing pushed yet).
    if (p <= guest_ram_size) {
        e = &stack.ram;
        at = p;
    } else if (p - scratchpad_base <= scratchpad_size) {
        e = &stack.scratchpad;
        at = p - scratchpad_base;
    }
    if (!e) return;
    e->low = std::min(e->low, at);
    e->high = std::max(e->high, at);
}

// guest_sp_watch while the check is on: only the runs' stacks count.
void sp_seen(u32 sp) {
    check_state& c = st().check;
    if (c.run != run_kind::none) note_sp(c.stack, sp);
}

// ---- Links while the check is on ---------------------------------------------

void record_write(u32 physical, u32 value, int width) {
    check_state& c = st().check;
    if (c.writes) c.writes->push_back({physical, value, (u8)width});
    c.window_write(physical, value, width);
}

// ReturnFromException unwinds the native frames of the whole interrupt
// (it does not return): past any check.
bool returns_from_exception(guest_context& ctx, u32 vector) {
    return vector == 0xb0 && (ctx.r[reg_t1] & 0xff) == 0x17;
}

// Firmware calls that store the memory card's file: not to be done twice.
bool stores_memory_card(guest_context& ctx, u32 vector) {
    const u32 n = ctx.r[reg_t1] & 0xff;
    const bool open = (vector == 0xa0 && n == 0x00) || (vector == 0xb0 && n == 0x32);
    const bool write = (vector == 0xa0 && n == 0x03) || (vector == 0xb0 && n == 0x35);
    if (open) return (ctx.r[reg_a1] & 0x200) != 0;  // creates the file
    if (write) return ctx.r[reg_a0] != 1;            // 1 is the console
    return vector == 0xb0 && (n == 0x41 || n == 0x44 || n == 0x45 || n == 0x4e);  // format, rename, erase, sector
}

void disc_firmware(guest_context& ctx, u32 vector) {
    if (returns_from_exception(ctx, vector)) stop_disc_run(self_check_reason::no_return);
    if (stores_memory_card(ctx, vector)) stop_disc_run(self_check_reason::memory_card);
    st().check.firmware(ctx, vector);
}

void native_firmware(guest_context& ctx, u32 vector) {
    void (*firmware)(guest_context&, u32) = st().check.firmware;
    if (returns_from_exception(ctx, vector)) end_native_run(self_check_reason::no_return);
    firmware(ctx, vector);
}

void held_dispatch(guest_context& ctx) {
    check_state& c = st().check;
    if (c.run == run_kind::none) return;  // the real dispatcher's own nesting
    if (ctx.cycles - c.start_cycles > c.limit) {
        stop(self_check_reason::waits);
        return;
    }
    ctx.next_event = ctx.cycles + hold_step;
}

void held_wait(guest_context&) {
    if (st().check.run != run_kind::none) stop(self_check_reason::waits);
}

void fibre_changing(fibre_change change) {
    if (st().check.run == run_kind::none) return;
    stop(change == fibre_change_switch ? self_check_reason::yields : self_check_reason::threads);
}

void fatal_seen(const char* message) {
    module_state& m = st();
    check_state& c = m.check;
    if (c.run == run_kind::disc) {
        c.disc_fault = message;
        stop_disc_run(self_check_reason::faults);
    }
    if (c.run == run_kind::native) {
        self_check_row& row = m.rows[c.row];
        if (row.first_fault.empty()) row.first_fault = message;
        end_native_run(self_check_reason::faults);
    }
    // The process ends: the report is written first.
    self_check_finish();
}

// ---- Comparing ---------------------------------------------------------------

std::string hex(u32 v, int digits = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, v);
    return text;
}

std::string write_text(const device_write& w) {
    return hex(w.address) + " = " + hex(w.value, w.width * 2) + (w.width == 4 ? "" : w.width == 2 ? " (16-bit)" : " (8-bit)");
}

// The first byte in [from, to) where the two differ, -1 for none, and how many do.
s64 first_byte_difference(const u8* a, const u8* b, u32 from, u32 to, u32& count) {
    s64 first = -1;
    count = 0;
    for (u32 at = from; at < to;) {
        const u32 chunk = std::min<u32>(4096, to - at);
        if (std::memcmp(a + at, b + at, chunk) != 0)
            for (u32 i = at; i < at + chunk; ++i)
                if (a[i] != b[i]) {
                    if (first < 0) first = i;
                    ++count;
                }
        at += chunk;
    }
    return first;
}

// The part of a memory [0, size) left out as the stack the runs used: from
// the lowest sp either run had in it up to the highest (the caller's, where
// the call came in) and the four argument home words above that, which the
// callee may use. What lies below the lowest sp is no frame of either run.
void stack_hole(const stack_extent& e, u32 size, u32& low, u32& high) {
    low = high = 0;
    if (e.low > e.high) return;
    low = e.low;
    high = std::min(size, e.high + argument_home_bytes);
}

bool memory_difference(const char* name, u32 base, const u8* disc, const u8* native, u32 size,
                       const stack_extent& stack, self_check_difference& d) {
    u32 low, high;
    stack_hole(stack, size, low, high);
    u32 before = 0, after = 0;
    s64 first = first_byte_difference(disc, native, 0, low, before);
    const s64 second = first_byte_difference(disc, native, high, size, after);
    if (first < 0) first = second;
    if (first < 0) return false;
    const u32 count = before + after;
    d.what = std::string(name) + " " + hex(base + (u32)first) +
             (count > 1 ? " (" + std::to_string(count) + " bytes differ)" : std::string());
    d.disc = hex(disc[first], 2);
    d.native = hex(native[first], 2);
    return true;
}

bool compare_runs(const disc_outcome& disc, guest_context& ctx, u32 result_registers, self_check_difference& d) {
    static const char* const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
    const check_state& c = st().check;
    // The native body returns to its caller.
    u32 native_r[32];
    std::memcpy(native_r, ctx.r, sizeof native_r);
    native_r[reg_ra] = c.entry_ra;
    std::vector<int> compared;
    if (result_registers >= 1) compared.push_back(reg_v0);
    if (result_registers >= 2) compared.push_back(reg_v1);
    compared.push_back(reg_sp);
    for (int r = reg_s0; r < reg_s0 + 8; ++r) compared.push_back(r);
    compared.push_back(reg_fp);
    compared.push_back(reg_ra);
    for (int r : compared)
        if (disc.r[r] != native_r[r]) {
            d.what = names[r];
            d.disc = hex(disc.r[r]);
            d.native = hex(native_r[r]);
            return true;
        }
    for (int i = 0; i < 32; ++i) {
        const u32 native_data = gte_read_data(ctx, i);
        if (disc.gte_data[i] != native_data) {
            d.what = "GTE data " + std::to_string(i);
            d.disc = hex(disc.gte_data[i]);
            d.native = hex(native_data);
            return true;
        }
    }
    for (int i = 0; i < 32; ++i) {
        const u32 native_control = gte_read_control(ctx, i);
        if (disc.gte_control[i] != native_control) {
            d.what = "GTE control " + std::to_string(i);
            d.disc = hex(disc.gte_control[i]);
            d.native = hex(native_control);
            return true;
        }
    }
    if (memory_difference("RAM", 0x80000000u, disc.ram.get(), guest_ram, guest_ram_size, c.stack.ram, d)) return true;
    if (memory_difference("scratchpad", scratchpad_base, disc.scratch, scratchpad, scratchpad_size, c.stack.scratchpad,
                          d))
        return true;
    const std::vector<device_write>& a = disc.writes;
    const std::vector<device_write>& b = st().native_writes;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const bool same = i < a.size() && i < b.size() && a[i].address == b[i].address && a[i].value == b[i].value &&
                          a[i].width == b[i].width;
        if (same) continue;
        d.what = "device write " + std::to_string(i + 1);
        d.disc = i < a.size() ? write_text(a[i]) : "none";
        d.native = i < b.size() ? write_text(b[i]) : "none";
        return true;
    }
    return false;
}

// ---- The check of one call -----------------------------------------------------

void disc_run_entry(void*) {
    check_state& c = st().check;
    interpret(guest_cpu, c.address);
    c.disc_returned = true;
    coroutine_switch(c.side, c.home);
    fatal_error("self check: a finished run was resumed");
}

// The bounds of the stack the check runs on, so that switching back to it
// sets the same native stack floor.
void home_bounds(coroutine& home) {
    home = coroutine{};
    const uintptr_t sp = native_stack_pointer();
    for (const coroutine* co : {&fibre_at(fibre_current()).co, &host_coroutine()})
        if (co->stack_low && sp >= (uintptr_t)co->stack_low && sp < (uintptr_t)co->stack_high) {
            home.stack_low = co->stack_low;
            home.stack_high = co->stack_high;
            home.slot = co->slot;
            return;
        }
}

void capture_disc(guest_context& ctx) {
    module_state& m = st();
    std::memcpy(m.disc.r, ctx.r, sizeof m.disc.r);
    // A stale return address of native code that ran inside: the guest's code
    // itself returned through the call's own.
    if (m.disc.r[reg_ra] == native_return_address) m.disc.r[reg_ra] = m.check.entry_ra;
    for (int i = 0; i < 32; ++i) {
        m.disc.gte_data[i] = gte_read_data(ctx, i);
        m.disc.gte_control[i] = gte_read_control(ctx, i);
    }
    std::memcpy(m.disc.ram.get(), guest_ram, guest_ram_size);
    std::memcpy(m.disc.scratch, scratchpad, scratchpad_size);
}

void run_disc(guest_context& ctx) {
    module_state& m = st();
    check_state& c = m.check;
    c.run = run_kind::disc;
    c.disc_returned = c.disc_stopped = false;
    c.disc_fault.clear();
    m.disc.writes.clear();
    c.writes = &m.disc.writes;
    c.window_write = register_window_write;
    c.firmware = firmware_entry;
    if (register_window_write) register_window_write = record_write;
    if (firmware_entry) firmware_entry = disc_firmware;
    hold_events(ctx, self_check_disc_budget);
    const uintptr_t floor = native_stack_floor;
    const u32 depth = shadow_depth;
    home_bounds(c.home);
    coroutine_create(c.side, -1, disc_run_entry, nullptr);
    coroutine_switch(c.home, c.side);
    coroutine_release(c.side);
    native_stack_floor = floor;
    shadow_depth = depth;
    register_window_write = c.window_write;
    firmware_entry = c.firmware;
    c.writes = nullptr;
    c.run = run_kind::none;
    if (c.disc_returned) {
        // A return with another stack or to another place is no return to the caller.
        if (ctx.r[reg_sp] != c.entry_sp ||
            (ctx.r[reg_ra] != c.entry_ra && ctx.r[reg_ra] != native_return_address)) {
            c.disc_returned = false;
            c.disc_stopped = true;
            c.disc_reason = self_check_reason::no_return;
        } else {
            capture_disc(ctx);
        }
    }
}

void note_difference(self_check_row& row, const self_check_difference& d) {
    ++row.differed;
    if (row.has_difference) return;
    row.has_difference = true;
    row.first = d;
}

void check_call(guest_context& ctx, int index, u32 address, guest_body body) {
    module_state& m = st();
    check_state& c = m.check;
    self_check_row& row = m.rows[index];
    if (row.checked == 0) {
        row.address = address;
        m.order.push_back(index);
    }
    ++row.checked;
    c.row = index;
    c.address = address;
    c.entry_sp = ctx.r[reg_sp];
    c.entry_ra = ctx.r[reg_ra];
    c.stack = used_stack{};
    note_sp(c.stack, c.entry_sp);
    const u32 generation = ++c.generation;
    if (!machine_keep(m.kept)) {
        count_not_compared(row, self_check_reason::not_kept);
        body(ctx);
        return;
    }
    const s64 start = ctx.cycles;
    run_disc(ctx);
    const s64 disc_cycles = ctx.cycles - start;
    const bool disc_returned = c.disc_returned;
    if (!disc_returned && c.disc_reason == self_check_reason::faults && row.first_fault.empty())
        row.first_fault = c.disc_fault;
    machine_put_back(m.kept);

    // The native run: the game goes on with it.
    c.run = run_kind::native;
    m.native_writes.clear();
    c.writes = &m.native_writes;
    c.window_write = register_window_write;
    c.firmware = firmware_entry;
    if (register_window_write) register_window_write = record_write;
    if (firmware_entry) firmware_entry = native_firmware;
    hold_events(ctx, disc_returned ? std::max(4 * disc_cycles, self_check_native_floor) : self_check_native_floor);
    body(ctx);
    // Ended on the way (a yield, a wait, a fault): counted there.
    if (c.generation != generation || c.run != run_kind::native) return;
    register_window_write = c.window_write;
    firmware_entry = c.firmware;
    c.writes = nullptr;
    c.run = run_kind::none;
    if (!disc_returned) {
        count_not_compared(row, c.disc_reason);
    } else {
        self_check_difference d;
        if (compare_runs(m.disc, ctx, row.record->result, d)) {
            d.frame = frame_counter;
            d.caller = c.entry_ra;
            note_difference(row, d);
        } else {
            ++row.matched;
        }
    }
    release_events();
}

// The hooked call of the native stack running now: its guest thread's, or
// the host's own stack's (the mods' callbacks at a frame's end, tests).
hooked_call& hooked_here() {
    const int thread = fibre_current();
    const coroutine& co = fibre_at(thread).co;
    const uintptr_t sp = native_stack_pointer();
    const bool own = co.stack_low && sp >= (uintptr_t)co.stack_low && sp < (uintptr_t)co.stack_high;
    return st().hooked[own ? thread : fibre_count];
}

// The body a hook runs for a call being checked.
void hooked_body(guest_context& ctx) {
    hooked_call& h = hooked_here();
    if (h.active && !h.used) {
        h.used = true;
        check_call(ctx, h.row, h.address, h.body);
        return;
    }
    h.body(ctx);
}

void entry_check(guest_context& ctx, u32 address, guest_hook hook, guest_body body) {
    module_state& m = st();
    // Calls inside a run take their bodies: a hook's own work (a drawing, a
    // safe point, the mouse) is done once, around the check, not in it. Where
    // sp stands before and after is part of the stack the runs used (a
    // native body may have moved it).
    if (m.check.run != run_kind::none) {
        note_sp(m.check.stack, ctx.r[reg_sp]);
        body(ctx);
        note_sp(m.check.stack, ctx.r[reg_sp]);
        return;
    }
    const auto found = m.row_of.find(body);
    // A hooked call whose guest thread ended or started afresh inside its
    // hook never comes back: its stack now runs above its entry.
    hooked_call& h = hooked_here();
    if (h.active && native_stack_pointer() > h.native_sp) h.active = false;
    const bool due = found != m.row_of.end() && m.rows[found->second].checked < (u32)self_check_calls &&
                     &ctx == &guest_cpu && coroutine_stacks_reserved() && !(hook && h.active);
    if (!due) {
        if (hook)
            hook(ctx, body);
        else
            body(ctx);
        return;
    }
    if (!hook) {
        check_call(ctx, found->second, address, body);
        return;
    }
    h = hooked_call{true, false, native_stack_pointer(), found->second, address, body};
    hook(ctx, hooked_body);
    h.active = false;
}

// ---- The report ------------------------------------------------------------------

struct totals {
    u32 functions = 0, checked = 0, matched = 0, differed = 0, not_compared = 0, differing_functions = 0;
    u32 reasons[(int)self_check_reason::count] = {};
};

totals sum_rows() {
    totals t;
    for (int i : st().order) {
        const self_check_row& r = st().rows[i];
        ++t.functions;
        t.checked += r.checked;
        t.matched += r.matched;
        t.differed += r.differed;
        t.not_compared += r.not_compared;
        t.differing_functions += r.differed > 0;
        for (int k = 0; k < (int)self_check_reason::count; ++k) t.reasons[k] += r.reasons[k];
    }
    return t;
}

std::string reasons_text(const u32* reasons) {
    std::string text;
    for (int k = 0; k < (int)self_check_reason::count; ++k) {
        if (!reasons[k]) continue;
        if (!text.empty()) text += ", ";
        text += std::string(self_check_reason_text((self_check_reason)k)) + " " + std::to_string(reasons[k]);
    }
    return text;
}

std::string row_line(const self_check_row& r) {
    std::string line = hex(r.address) + " " + r.record->name;
    if (r.record->overlay) line += " (" + std::string(r.record->overlay) + "+" + hex(r.record->address, 1) + ")";
    line += ": checked " + std::to_string(r.checked) + ", matched " + std::to_string(r.matched) + ", differ " +
            std::to_string(r.differed) + ", not compared " + std::to_string(r.not_compared);
    if (r.not_compared) line += " (" + reasons_text(r.reasons) + ")";
    if (r.has_difference)
        line += "; first difference: " + r.first.what + ": disc " + r.first.disc + ", native " + r.first.native +
                ", frame " + std::to_string(r.first.frame) + ", called from " + hex(r.first.caller);
    if (!r.first_fault.empty()) line += "; first fault: " + r.first_fault;
    return line;
}

}  // namespace

const char* self_check_reason_text(self_check_reason reason) {
    switch (reason) {
    case self_check_reason::yields: return "yields";
    case self_check_reason::threads: return "starts or ends a guest thread";
    case self_check_reason::waits: return "waits for an event";
    case self_check_reason::faults: return "faults";
    case self_check_reason::memory_card: return "writes the memory card";
    case self_check_reason::no_return: return "does not return to its caller";
    case self_check_reason::not_kept: return "machine not kept";
    case self_check_reason::count: break;
    }
    return "?";
}

void self_check_start() {
    if (self_check_calls <= 0) return;
    module_state& m = st();
    if (m.running) return;
    m.rows.clear();
    m.order.clear();
    m.row_of.clear();
    if (!m.disc.ram) m.disc.ram.reset(new u8[guest_ram_size]);
    for (const guest_function_record* r : guest_function_records()) {
        self_check_row row{};
        row.record = r;
        m.row_of.emplace(r->body, (int)m.rows.size());
        m.rows.push_back(row);
    }
    m.running = true;
    m.finished = false;
    m.last_report = std::chrono::steady_clock::now();
    native_entry_check = entry_check;
    guest_sp_watch = sp_seen;
    interpreter_watch_sp(true);
    event_hold_dispatch = held_dispatch;
    event_hold_wait = held_wait;
    fibre_change_check = fibre_changing;
    fatal_check = fatal_seen;
    log_printf("self check: the first %d calls of each native function also run the disc's own code (%s)\n",
               self_check_calls, self_check_report_name);
}

bool self_check_running() { return st().running; }

std::vector<const self_check_row*> self_check_rows() {
    std::vector<const self_check_row*> list;
    for (int i : st().order) list.push_back(&st().rows[i]);
    return list;
}

const self_check_row* self_check_row_of(const guest_function_record* record) {
    for (const self_check_row* r : self_check_rows())
        if (r->record == record) return r;
    return nullptr;
}

std::string self_check_summary() {
    const totals t = sum_rows();
    std::string line = "self check (first " + std::to_string(self_check_calls) + " calls of each native function): " +
                       std::to_string(t.functions) + " functions, " + std::to_string(t.checked) + " calls checked, " +
                       std::to_string(t.matched) + " matched, " + std::to_string(t.differed) + " differ (" +
                       std::to_string(t.differing_functions) + " functions), " + std::to_string(t.not_compared) +
                       " not compared";
    if (t.not_compared) line += " (" + reasons_text(t.reasons) + ")";
    if (!main_natives)
        line += "; nothing is compared: the boot executable is not the game's own (the one the native bodies were "
                "written from), so no native body runs";
    return line;
}

std::string self_check_report_text() {
    std::string text = "qel_usa self check: native bodies against the disc's own code\n";
    text += self_check_summary() + "\n";
    text += "written at frame " + std::to_string(frame_counter) + "; functions that differ first, then by address\n\n";
    std::vector<const self_check_row*> rows = self_check_rows();
    std::stable_sort(rows.begin(), rows.end(), [](const self_check_row* a, const self_check_row* b) {
        if ((a->differed > 0) != (b->differed > 0)) return a->differed > 0;
        return a->address < b->address;
    });
    for (const self_check_row* r : rows) text += row_line(*r) + "\n";
    return text;
}

bool self_check_report_write(const char* path) {
    const std::string text = self_check_report_text();
    if (file_replace(path, text.data(), text.size(), 0644)) return true;
    log_printf("self check: could not write %s\n", path);
    return false;
}

void self_check_frame() {
    if (!self_check_running() || st().finished) return;
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - st().last_report).count() < report_interval_seconds) return;
    st().last_report = now;
    self_check_report_write();
}

void self_check_finish() {
    if (!self_check_running() || st().finished) return;
    st().finished = true;
    self_check_report_write();
    log_printf("%s; report in %s\n", self_check_summary().c_str(), self_check_report_name);
}

void self_check_reset() {
    module_state& m = st();
    m.running = false;
    m.finished = false;
    m.rows.clear();
    m.order.clear();
    m.row_of.clear();
    m.check = check_state{};
    for (hooked_call& h : m.hooked) h = hooked_call{};
    m.disc.writes.clear();
    m.native_writes.clear();
    native_entry_check = nullptr;
    guest_sp_watch = nullptr;
    interpreter_watch_sp(false);
    event_hold_dispatch = nullptr;
    event_hold_wait = nullptr;
    fibre_change_check = nullptr;
    fatal_check = nullptr;
    self_check_calls = 0;
}
