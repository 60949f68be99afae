// Recording stand-ins for guest functions in tests. stub_at puts one at a
// guest function named by its declaration (stub_at<heap_alloc>(...)) or at any
// guest address: a function with a native body of the main executable gets a
// hook; any other address (imports, code that exists only on the user's disc,
// overlay code) gets a four-word trampoline in guest RAM that the interpreter
// runs into a native recorder. Every call is recorded with its arguments; the
// stand-in sets v0 to `result` or runs its action instead.
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "runtime/core/context.h"

struct stub_call {
    u32 a[4];
    u32 stack[4];  // the words at sp + 16 .. sp + 28: arguments five to eight
};

struct guest_stub {
    u32 address = 0;
    u32 result = 0;
    std::function<void(guest_context&)> action;  // when set, runs instead of setting v0
    std::vector<stub_call> calls;
};

guest_stub& stub_at(u32 address, u32 result = 0);
guest_stub& stub_at(u32 address, std::function<void(guest_context&)> action);
template <class F>
guest_stub& stub_at(u32 result = 0) {
    return stub_at(F::address, result);
}
template <class F>
guest_stub& stub_at(std::function<void(guest_context&)> action) {
    return stub_at(F::address, std::move(action));
}
// Forgets every stand-in (fresh_machine does this).
void stubs_clear();

// Writes instruction words into guest memory from `address`.
void place_words(u32 address, const std::vector<u32>& words);
// The game's three-instruction firmware stub at `address`: t2 = vector, jump, t1 = number.
void place_firmware_stub(u32 address, u32 vector, u32 number);

// A synthetic overlay image of `size` bytes at `start`, registered under a
// descriptor of its own so functions of `name` become callable at its base.
void synthetic_overlay_load(const char* name, u32* base, u32 start, u32 size);

// An image of the listed overlay `name` at `start`: its exact size, with the
// word at `spare` (an offset) chosen so that the image's word sum is the
// listed one, registered under the game's own descriptor, so every native
// row of that image is bound. Returns false when no overlay has that name.
bool listed_overlay_load(const char* name, u32 start, u32 spare);
