#include "runtime/devices/timers.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/events.h"

root_counter root_counters[3];
u32 dot_clock_divider;

namespace {
// Hardware cycles per tick as num / den.
struct tick_rate {
    s64 num, den;
};

tick_rate rate_of(int i) {
    u32 mode = root_counters[i].mode;
    if (i == 0 && (mode & 0x100)) return {(s64)dot_clock_divider * 7, 11};
    if (i == 1 && (mode & 0x100)) return {2168, 1};
    if (i == 2 && (mode & 0x200)) return {8, 1};
    return {1, 1};
}

u32 wrap_of(const root_counter& c) { return (c.mode & 8) && c.target != 0 ? c.target + 1 : 0x10000; }

void restart_from_now(root_counter& c) {
    c.last_update = hw_now();
    c.fraction = 0;
}

// Whether counter 0 counts only outside (sync mode 0) or only inside (mode 2)
// its horizontal blank. The blank has a length, so these two are worked out
// from the blank's end time whenever the counter is brought up to date.
bool blank_gated(int i, const root_counter& c) {
    const u32 sync_mode = (c.mode >> 1) & 3;
    return i == 0 && (c.mode & 1) && (sync_mode == 0 || sync_mode == 2);
}

// Hardware cycles from `t` to the end of counter 0's horizontal blank; 0 when
// `t` is outside it (a blank is far shorter than 0x10000 cycles).
s64 blank_left(const root_counter& c, s64 t) {
    s32 left = (s32)(c.blank_end - (u32)t);
    return left > 0 && left <= 0x10000 ? left : 0;
}

// Cycles of [from, now] in which a blank-gated counter 0 counts. `from` never
// lies before the current blank's start: every blank start brings the counter
// up to date.
s64 gated_cycles(const root_counter& c, s64 from, s64 now) {
    s64 span = now - from;
    s64 in_blank = std::min(span, blank_left(c, from));
    if (in_blank < 0) in_blank = 0;
    return ((c.mode >> 1) & 3) == 2 ? in_blank : span - in_blank;
}

// Whether the synchronisation mode holds the counter right now.
// Counter 2: modes 0 and 3 stop it, 1 and 2 run free. Counters 0 and 1
// against their blank: 0 pauses during it, 1 resets at its start, 2 resets at
// its start and pauses outside it, 3 pauses until the first one, then runs free.
bool held(int i, const root_counter& c) {
    if (!(c.mode & 1)) return false;
    const u32 sync_mode = (c.mode >> 1) & 3;
    if (i == 2) return sync_mode == 0 || sync_mode == 3;
    if (blank_gated(i, c)) return false;
    switch (sync_mode) {
    case 0: return c.in_blank != 0;
    case 2: return !c.in_blank;
    case 3: return !c.sync_done;
    default: return false;
    }
}

// A blank edge for counter i (0 horizontal, 1 vertical); `begins` false is
// its end.
void blank_edge(int i, bool begins) {
    root_counter& c = root_counters[i];
    if (!(c.mode & 1)) return;
    counter_sync(i);
    const u32 sync_mode = (c.mode >> 1) & 3;
    if (begins && (sync_mode == 1 || sync_mode == 2)) {
        c.count = 0;
        restart_from_now(c);
    }
    if (begins && sync_mode == 3) c.sync_done = 1;
    c.stopped = held(i, c);
    counter_schedule(i);
}
}  // namespace

void counter_sync(int i) {
    root_counter& c = root_counters[i];
    s64 now = hw_now();
    if (c.stopped) {
        restart_from_now(c);
        return;
    }
    tick_rate r = rate_of(i);
    s64 ticks;
    if (blank_gated(i, c)) {
        // Only the counting part of the time is elapsed; the part of a tick
        // left over is kept whole in the fraction, and the counter is current
        // up to now (the blank's start must never fall after its last update).
        s64 elapsed = gated_cycles(c, c.last_update, now) * r.den + c.fraction;
        ticks = elapsed / r.num;
        c.fraction = (u32)(elapsed - ticks * r.num);
        c.last_update = now;
        if (ticks <= 0) return;
    } else {
        // Elapsed time in 1/den cycles, with the part of a tick left over last time.
        s64 elapsed = (now - c.last_update) * r.den + c.fraction;
        ticks = elapsed / r.num;
        if (ticks <= 0) return;
        s64 left = elapsed - ticks * r.num;
        c.last_update = now - left / r.den;
        c.fraction = (u32)(left % r.den);
    }
    s64 wrap = wrap_of(c);
    s64 v = (s64)c.count + ticks;
    // Each flag is raised once per visit of its value: a counter that sits at
    // its target and then wraps has not reached the target again, and one that
    // wraps at its target never reaches 0xffff.
    s64 next_target = (s64)c.count < (s64)c.target ? (s64)c.target : (s64)c.target + wrap;
    if (next_target <= v) c.mode |= 0x800;
    if (wrap == 0x10000 && v >= 0x10000) c.mode |= 0x1000;
    if (v >= wrap) v %= wrap;
    c.count = (u32)v;
}

u32 counter_register_read(u32 c) {
    int i = (c >> 4) & 3;
    if (i == 3) return 0;
    counter_sync(i);
    root_counter& rc = root_counters[i];
    switch (c & 0xc) {
    case 0:
        return rc.count & 0xffff;
    case 4: {
        u32 mode = rc.mode;
        rc.mode &= ~0x1800u;  // the reached bits clear once read
        return mode;
    }
    case 8:
        return rc.target;
    default:
        return 0;
    }
}

void counter_register_write(u32 c, u32 value) {
    int i = (c >> 4) & 3;
    if (i == 3) return;
    counter_sync(i);
    root_counter& rc = root_counters[i];
    switch (c & 0xc) {
    case 0:
        rc.count = value;
        break;
    case 4: {
        rc.count = 0;
        rc.mode = (value & 0x3ff) | 0x400;
        rc.reached = 0;
        rc.sync_done = 0;
        rc.stopped = held(i, rc);
        break;
    }
    case 8:
        rc.target = value;
        break;
    default:
        break;
    }
    restart_from_now(rc);
    counter_schedule(i);
}

void counter_schedule(int i) {
    root_counter& c = root_counters[i];
    int slot = slot_counter0 + i;
    if (!(c.mode & 0x30) || c.stopped || (c.reached && !(c.mode & 0x40))) {
        event_cancel(slot);
        return;
    }
    const s64 none = 0x7fffffff;
    s64 d = none;
    s64 wrap = wrap_of(c);
    if (c.mode & 0x10) {
        s64 t = (s64)c.target - (s64)c.count;
        if (t <= 0) t += wrap;
        if ((s64)c.target < wrap || wrap == 0x10000) d = t;
    }
    if ((c.mode & 0x20) && wrap == 0x10000) {
        s64 to_overflow = 0x10000 - (s64)c.count;
        if (to_overflow < d) d = to_overflow;
    }
    if (d == none) {
        event_cancel(slot);
        return;
    }
    tick_rate r = rate_of(i);
    const s64 now = hw_now();
    s64 cycles;
    if (blank_gated(i, c)) {
        // Counting cycles still needed, placed around the current blank; the
        // next blank's start schedules again.
        s64 need = (d * r.num - (s64)c.fraction + r.den - 1) / r.den - gated_cycles(c, c.last_update, now);
        s64 blank = blank_left(c, now);
        if (((c.mode >> 1) & 3) == 0) {
            cycles = blank + need;
        } else if (need <= blank) {
            cycles = need;
        } else {
            event_cancel(slot);
            return;
        }
    } else {
        // Cycles until the tick that reaches d, counting the part already elapsed.
        cycles = (d * r.num - (s64)c.fraction + r.den - 1) / r.den - (now - c.last_update);
    }
    event_schedule(slot, cycles < 1 ? 1 : cycles, counter_event);
}

void counter_event(int slot, s64) {
    event_handler_quiet();
    int i = slot - slot_counter0;
    counter_sync(i);
    root_counter& c = root_counters[i];
    if (!c.reached || (c.mode & 0x40)) {
        // Bit 10 is the request line (0 = requested): a pulse drops it only
        // for a moment, so it reads 1 and every event interrupts. Toggle mode
        // flips it each time, and only its fall to 0 interrupts: every second
        // event.
        c.reached = 1;
        bool request = true;
        if (c.mode & 0x80) {
            c.mode ^= 0x400u;
            request = !(c.mode & 0x400u);
        }
        if (request) raise_irq(irq_counter0 + i);
    }
    counter_schedule(i);
}

void root_counter0_resync(u32 divider) {
    // The dots so far count at the old rate; from now on the counter counts,
    // and its next event comes, at the new one.
    counter_sync(0);
    dot_clock_divider = divider;
    counter_schedule(0);
}

void counters_hblank(s64 blank_cycles) {
    root_counter& c = root_counters[0];
    if (c.mode & 1) counter_sync(0);  // the line so far, against the old blank
    c.blank_end = (u32)(hw_now() + blank_cycles);
    blank_edge(0, true);
}

void counters_vblank(bool begins) {
    root_counters[1].in_blank = begins;
    blank_edge(1, begins);
}

void counters_reset() {
    std::memset(root_counters, 0, sizeof root_counters);
    for (auto& c : root_counters) c.mode = 0x400;
    dot_clock_divider = 8;
    for (int i = 0; i < 3; ++i) event_set_owner(slot_counter0 + i, counter_event);
}
