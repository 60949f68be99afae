#include "tests/support/guest_stub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "runtime/core/function_table.h"
#include "runtime/core/guest_function.h"
#include "runtime/core/memory.h"

namespace {
constexpr int pool_size = 96;
// Native recorders live at test-only addresses beyond the game's code.
constexpr u32 recorder_base = 0x800ef000;

struct slot {
    guest_stub stub;
    bool used = false;
};
// Never resized, so the references stub_at hands out stay valid; stubs_clear resets the slots in
// place.
std::deque<slot> slots(pool_size);

void record(guest_context& ctx, int i) {
    guest_stub& s = slots[i].stub;
    stub_call c{};
    for (int k = 0; k < 4; ++k) {
        c.a[k] = ctx.r[reg_a0 + k];
        c.stack[k] = guest_read32(ctx, ctx.sp() + 16 + 4 * k);
    }
    // Stored before the action runs, so an action already finds the current call in `calls`.
    s.calls.push_back(c);
    if (s.action)
        s.action(ctx);
    else
        ctx.v0() = s.result;
}

// A hook is not told its slot number, so each slot needs a function of its own.
template <int I>
void hook_of(guest_context& ctx, guest_body) { record(ctx, I); }

int free_slot() {
    for (int i = 0; i < pool_size; ++i)
        if (!slots[i].used) return i;
    std::fprintf(stderr, "guest_stub: more than %d stand-ins\n", pool_size);
    std::abort();
}

guest_hook hook_for(int i);
}  // namespace

#define QEL_RECORDER(i)                                        \
    GUEST_DECLARE(recorder_base + 4 * (i), stub_recorder_##i, (guest_varargs) -> void); \
    GUEST_FUNCTION(recorder_base + 4 * (i), stub_recorder_##i, (guest_varargs) -> void) { record(ctx, i); }
// The list must cover 0 to pool_size - 1, because slot i's trampoline jumps to recorder_base + 4 *
// i (up to 0x800ef17c for slot 95).
QEL_RECORDER(0) QEL_RECORDER(1) QEL_RECORDER(2) QEL_RECORDER(3) QEL_RECORDER(4) QEL_RECORDER(5) QEL_RECORDER(6) QEL_RECORDER(7)
QEL_RECORDER(8) QEL_RECORDER(9) QEL_RECORDER(10) QEL_RECORDER(11) QEL_RECORDER(12) QEL_RECORDER(13) QEL_RECORDER(14) QEL_RECORDER(15)
QEL_RECORDER(16) QEL_RECORDER(17) QEL_RECORDER(18) QEL_RECORDER(19) QEL_RECORDER(20) QEL_RECORDER(21) QEL_RECORDER(22) QEL_RECORDER(23)
QEL_RECORDER(24) QEL_RECORDER(25) QEL_RECORDER(26) QEL_RECORDER(27) QEL_RECORDER(28) QEL_RECORDER(29) QEL_RECORDER(30) QEL_RECORDER(31)
QEL_RECORDER(32) QEL_RECORDER(33) QEL_RECORDER(34) QEL_RECORDER(35) QEL_RECORDER(36) QEL_RECORDER(37) QEL_RECORDER(38) QEL_RECORDER(39)
QEL_RECORDER(40) QEL_RECORDER(41) QEL_RECORDER(42) QEL_RECORDER(43) QEL_RECORDER(44) QEL_RECORDER(45) QEL_RECORDER(46) QEL_RECORDER(47)
QEL_RECORDER(48) QEL_RECORDER(49) QEL_RECORDER(50) QEL_RECORDER(51) QEL_RECORDER(52) QEL_RECORDER(53) QEL_RECORDER(54) QEL_RECORDER(55)
QEL_RECORDER(56) QEL_RECORDER(57) QEL_RECORDER(58) QEL_RECORDER(59) QEL_RECORDER(60) QEL_RECORDER(61) QEL_RECORDER(62) QEL_RECORDER(63)
QEL_RECORDER(64) QEL_RECORDER(65) QEL_RECORDER(66) QEL_RECORDER(67) QEL_RECORDER(68) QEL_RECORDER(69) QEL_RECORDER(70) QEL_RECORDER(71)
QEL_RECORDER(72) QEL_RECORDER(73) QEL_RECORDER(74) QEL_RECORDER(75) QEL_RECORDER(76) QEL_RECORDER(77) QEL_RECORDER(78) QEL_RECORDER(79)
QEL_RECORDER(80) QEL_RECORDER(81) QEL_RECORDER(82) QEL_RECORDER(83) QEL_RECORDER(84) QEL_RECORDER(85) QEL_RECORDER(86) QEL_RECORDER(87)
QEL_RECORDER(88) QEL_RECORDER(89) QEL_RECORDER(90) QEL_RECORDER(91) QEL_RECORDER(92) QEL_RECORDER(93) QEL_RECORDER(94) QEL_RECORDER(95)

namespace {
template <int... I>
guest_hook hook_table_for(int i, std::integer_sequence<int, I...>) {
    static const guest_hook table[] = {&hook_of<I>...};
    return table[i];
}
guest_hook hook_for(int i) { return hook_table_for(i, std::make_integer_sequence<int, pool_size>{}); }
}  // namespace

guest_stub& stub_at(u32 address, u32 result) {
    int i = free_slot();
    slots[i].used = true;
    slots[i].stub = guest_stub{};
    slots[i].stub.address = address;
    slots[i].stub.result = result;
    if (host_function_for(address) && hook_set(address, hook_for(i))) return slots[i].stub;
    u32 target = recorder_base + 4 * (u32)i;
    // ori zero-extends, so the two halves need no carry: slot 5 has target 0x800ef014, giving
    // 0x3c19800e and 0x3739f014. jr leaves ra alone, so the recorder returns to the original
    // caller. The final zero is a nop in the delay slot.
    place_words(address, {0x3c190000u | (target >> 16),   // lui t9, target >> 16
                          0x37390000u | (target & 0xffff),  // ori t9, t9, target & 0xffff
                          0x03200008u,                      // jr t9
                          0});
    return slots[i].stub;
}

guest_stub& stub_at(u32 address, std::function<void(guest_context&)> action) {
    guest_stub& s = stub_at(address, 0);
    s.action = std::move(action);
    return s;
}

void stubs_clear() {
    for (auto& s : slots) s = slot{};
}

void place_words(u32 address, const std::vector<u32>& words) {
    for (u32 w : words) {
        guest_write32(guest_cpu, address, w);
        address += 4;
    }
}

void place_firmware_stub(u32 address, u32 vector, u32 number) {
    // The last word sits in the delay slot of jr, so t1 is set before the code at the vector runs.
    // addiu sign-extends its immediate, so both values must stay below 0x8000.
    place_words(address, {0x240a0000u | vector,  // addiu t2, zero, vector
                          0x01400008u,           // jr t2
                          0x24090000u | number});  // addiu t1, zero, number
}

void synthetic_overlay_load(const char* name, u32* base, u32 start, u32 size) {
    u32 sum = 0;
    // Whole words only, so `size` should be a multiple of 4. The sum wraps modulo 2^32.
    for (u32 i = 0; i < size / 4; ++i) {
        u32 w = 0x9e3779b1u * (i + 1);
        guest_write32(guest_cpu, start + 4 * i, w);
        sum += w;
    }
    overlay_descriptor_add(name, size, sum, base);
    overlay_register(start, start + size);
}

bool listed_overlay_load(const char* name, u32 start, u32 spare) {
    for (const overlay_descriptor& d : overlay_descriptors()) {
        if (std::strcmp(d.name, name) != 0) continue;
        u32 sum = 0;
        for (u32 i = 0; i < d.image_size / 4; ++i) {
            // The spare word counts as 0 here and is filled in after the loop; `spare` must be
            // word-aligned and inside the image.
            const u32 w = i == spare / 4 ? 0 : 0x9e3779b1u * (i + 1);
            guest_write32(guest_cpu, start + 4 * i, w);
            sum += w;
        }
        // Unsigned wraparound makes this work in either direction: with a listed sum of 5 and
        // other words adding up to 9, it writes 0xfffffffc.
        guest_write32(guest_cpu, start + spare, d.word_sum - sum);
        overlay_register(start, start + d.image_size);
        return true;
    }
    return false;
}
