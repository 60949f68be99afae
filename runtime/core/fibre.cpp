#include "runtime/core/fibre.h"

#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

#if QEL_SANITIZE
#include <sanitizer/asan_interface.h>

#include <vector>
#endif

namespace {

constexpr int restarts_logged = 5;

fibre fibres[fibre_count];
// Fibre 0, the guest's main thread, keeps the main ring.
u32 shadow_rings[fibre_count][shadow_ring_size];
int current = 0;
int restarts = 0;

// Key map: task record address -> fibre, open addressing with linear probing.
// Twice as many cells as fibres, so a probe always meets an empty cell.
constexpr u32 key_cells = 2 * fibre_count;
struct key_cell {
    u32 key;
    s32 fibre;  // -1: empty
};
key_cell key_map[key_cells];

u32 key_home(u32 key) { return (key * 0x9e3779b1u) >> 22; }
static_assert(key_cells == 1u << 10);

int key_find(u32 key) {
    for (u32 i = key_home(key);; i = (i + 1) % key_cells) {
        if (key_map[i].fibre < 0) return -1;
        if (key_map[i].key == key) return key_map[i].fibre;
    }
}

void key_set(u32 key, int index) {
    u32 i = key_home(key);
    while (key_map[i].fibre >= 0 && key_map[i].key != key) i = (i + 1) % key_cells;
    key_map[i] = {key, index};
}

// Removes the entry and shifts later members of its probe run back, so every
// remaining key stays reachable from its home cell.
void key_remove(u32 key) {
    u32 i = key_home(key);
    while (key_map[i].fibre >= 0 && key_map[i].key != key) i = (i + 1) % key_cells;
    if (key_map[i].fibre < 0) return;
    key_map[i].fibre = -1;
    for (u32 j = (i + 1) % key_cells; key_map[j].fibre >= 0; j = (j + 1) % key_cells) {
        u32 home = key_home(key_map[j].key);
        // the entry at j may fill the hole at i unless its home lies cyclically in (i, j]
        bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        key_map[i] = key_map[j];
        key_map[j].fibre = -1;
        i = j;
    }
}

void key_map_clear() {
    for (auto& cell : key_map) cell = {0, -1};
}

}  // namespace

void (*fibre_change_check)(fibre_change change);

bool fibre_on_active_chain(int index) {
    int f = current;
    for (int steps = 0; f >= 0 && f < fibre_count && steps <= fibre_count; ++steps) {
        if (f == index) return true;
        if (f == 0) break;
        f = fibres[f].parent;
    }
    return false;
}

fibre& fibre_parent(fibre& f) {
    if (f.parent < 0 || f.parent >= fibre_count || !fibres[f.parent].alive)
        fatal_error("fibre %08x has no fibre to return to", f.key);
    return fibres[f.parent];
}

namespace {
// A fibre's stack starts here: its entry runs with the registers the starter
// left in the guest context, and when it returns the fibre is finished.
void fibre_entry(void* argument) {
    fibre& f = *static_cast<fibre*>(argument);
    call_guest(guest_cpu, f.entry);
    f.state = fibre_finished;
    fibre_switch_to(fibre_parent(f));
    fatal_error("finished fibre %08x resumed", f.key);
}
}  // namespace

void fibres_reset() {
    for (int i = 0; i < fibre_count; ++i) {
        fibre& f = fibres[i];
        f.co = coroutine{};
        f.alive = 0;
        f.parent = -1;
        f.key = f.entry = f.exit_function = f.exit_argument = 0;
        f.state = fibre_running;
        f.shadow_depth = 0;
        f.shadow = i == 0 ? shadow_main_ring : shadow_rings[i];
    }
    key_map_clear();
    restarts = 0;
    current = 0;
    fibres[0].alive = 1;
    shadow_ring = fibres[0].shadow;
}

fibre& fibre_at(int index) { return fibres[index]; }
int fibre_index(const fibre& f) { return (int)(&f - fibres); }
int fibre_current() { return current; }
int fibre_for_key(u32 key) { return key_find(key); }
coroutine& guest_main_coroutine() { return fibres[0].co; }

int fibres_alive() {
    int n = 0;
    for (const fibre& f : fibres) n += f.alive;
    return n;
}

void fibre_switch_to(fibre& target) {
    if (fibre_change_check) fibre_change_check(fibre_change_switch);
    fibre& from = fibres[current];
    from.shadow_depth = shadow_depth;
    current = fibre_index(target);
    shadow_ring = target.shadow;
    shadow_depth = target.shadow_depth;
    coroutine_switch(from.co, target.co);
}

fibre& fibre_new(u32 key, u32 entry) {
    if (fibre_change_check) fibre_change_check(fibre_change_start);
    int slot = -1;
    for (int i = 1; i < fibre_count && slot < 0; ++i)
        if (!fibres[i].alive && !coroutine_slot_in_use(i)) slot = i;
    if (slot < 0) fatal_error("too many fibres");
    fibre& f = fibres[slot];
    f.alive = 1;
    f.key = key;
    f.entry = entry;
    f.exit_function = f.exit_argument = 0;
    f.state = fibre_running;
    f.shadow_depth = 0;
    coroutine_create(f.co, slot, fibre_entry, &f);
    return f;
}

void fibre_release(fibre& f) {
    int index = fibre_index(f);
    if (index == 0 || !f.alive) return;
    if (fibre_change_check) fibre_change_check(fibre_change_end);
    if (key_find(f.key) == index) key_remove(f.key);
    coroutine_release(f.co);
    f.alive = 0;
}

void fibre_bind_key(u32 key, fibre& f) {
    if (fibre_change_check) fibre_change_check(fibre_change_start);
    key_set(key, fibre_index(f));
}

void fibre_restart(fibre& f) {
    if (fibre_change_check) fibre_change_check(fibre_change_start);
    if (restarts < restarts_logged) {
        ++restarts;
        log_printf("fibre %08x restarted as %08x(%08x)\n", f.key, f.exit_function, f.exit_argument);
    }
    f.entry = f.exit_function;
    f.state = fibre_running;
    f.shadow_depth = 0;
    coroutine_create(f.co, f.co.slot, fibre_entry, &f);
}

#if QEL_SANITIZE
// A suspended stack holds AddressSanitizer's poisoned gaps between locals: it
// is copied as plain bytes, and a loaded one is a new stack image as a whole.
__attribute__((no_sanitize("address"))) static void copy_plain(u8* to, const u8* from, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

static void stream_native_stack(state_stream& s, u8* stack, size_t n) {
    if (!s.ok) return;
    std::vector<u8> bytes(n);
    if (!s.reading) copy_plain(bytes.data(), stack, n);
    stream_bytes(s, bytes.data(), n);
    if (s.reading && s.ok) {
        __asan_unpoison_memory_region(stack, n);
        copy_plain(stack, bytes.data(), n);
    }
}
#else
static void stream_native_stack(state_stream& s, u8* stack, size_t n) { stream_bytes(s, stack, n); }
#endif

void fibre_save_state(state_stream& s) {
    stream_section(s, "FIBR");
    s32 current_slot = current;
    stream_checked(s, current_slot, 0, fibre_count - 1);
    if (s.reading && s.ok) {
        for (int i = 1; i < fibre_count; ++i)
            if (fibres[i].alive) {
                coroutine_release(fibres[i].co);
                fibres[i].alive = 0;
            }
        coroutine_slots_free_all();
        key_map_clear();
    }
    u32 count = (u32)fibres_alive();
    stream_checked(s, count, 0u, (u32)fibre_count);
    int stored = 0;
    s32 previous = -1;
    for (u32 n = 0; n < count && s.ok; ++n) {
        s32 index = 0;
        if (!s.reading) {
            while (!fibres[stored].alive) ++stored;
            index = stored++;
        }
        // Table order, each fibre once.
        stream_checked(s, index, previous + 1, fibre_count - 1);
        if (!s.ok) break;
        previous = index;
        fibre& f = fibres[index];
        if (s.reading) {
            coroutine_bind_slot(f.co, index);
            f.alive = 1;
        } else if (!f.co.saved_sp || (u8*)f.co.saved_sp < f.co.stack_low || (u8*)f.co.saved_sp > f.co.stack_high) {
            log_printf("save state: fibre %d is not suspended\n", index);
            s.ok = 0;
            break;
        }
        stream_value(s, f.key);
        stream_value(s, f.entry);
        stream_value(s, f.exit_function);
        stream_value(s, f.exit_argument);
        stream_value(s, f.state);
        s32 parent = f.parent;
        stream_value(s, parent);
        // Anything outside the table means none.
        f.parent = parent >= 0 && parent < fibre_count ? parent : -1;
        stream_value(s, f.shadow_depth);
        stream_bytes(s, f.shadow, shadow_ring_size * sizeof(u32));

        // The used stack: from the saved stack pointer up to the slot's top,
        // never reaching into the guard page.
        u64 sp = (u64)f.co.saved_sp;
        u64 used = (u64)(f.co.stack_high - (u8*)f.co.saved_sp);
        stream_value(s, sp);
        stream_checked(s, used, (u64)0, (u64)(f.co.stack_high - f.co.stack_low - coroutine_guard_size));
        if (s.reading && s.ok) {
            if (sp + used != (u64)f.co.stack_high) {
                s.ok = 0;
                break;
            }
            f.co.saved_sp = (void*)sp;
        }
        stream_native_stack(s, (u8*)f.co.saved_sp, used);
        if (s.reading && index != 0 && s.ok) key_set(f.key, index);
    }
    if (s.reading && s.ok) {
        current = current_slot;
        shadow_ring = fibres[current].shadow;
    }
}
