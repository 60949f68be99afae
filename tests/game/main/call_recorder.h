// One log of calls across many stand-ins, so a test can check the order in
// which a routine calls its neighbours and what it hands them.
#pragma once
#include <functional>
#include <vector>

#include "runtime/core/guest_function.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

struct recorded_call {
    u32 address;
    u32 a0 = 0, a1 = 0, a2 = 0, a3 = 0;  // arguments an expectation leaves out are 0
    bool operator==(const recorded_call&) const = default;
};

struct call_recorder {
    std::vector<recorded_call> calls;

    // A stand-in at `address` that logs the call, runs `also` (when given) and
    // otherwise answers `result`.
    void watch(u32 address, u32 result = 0, std::function<void(guest_context&)> also = {}) {
        stub_at(address, [this, address, result, also](guest_context& c) {
            calls.push_back({address, c.a0(), c.a1(), c.a2(), c.a3()});
            c.v0() = result;
            if (also) also(c);
        });
    }
    // Stand-ins at declared functions that log only the arguments each takes.
    template <class... F>
    void watch_typed() {
        (stub_at(F::address,
                 [this](guest_context& c) {
                     constexpr u32 n = (u32)guest_signature<typename F::signature>::count;
                     calls.push_back({F::address, n > 0 ? c.a0() : 0, n > 1 ? c.a1() : 0, n > 2 ? c.a2() : 0,
                                      n > 3 ? c.a3() : 0});
                     c.v0() = 0;
                 }),
         ...);
    }
    void watch_all(std::initializer_list<u32> addresses) {
        for (u32 a : addresses) watch(a);
    }
    std::vector<u32> order() const {
        std::vector<u32> out;
        for (const auto& c : calls) out.push_back(c.address);
        return out;
    }
    // The calls made to one address, in order.
    std::vector<recorded_call> to(u32 address) const {
        std::vector<recorded_call> out;
        for (const auto& c : calls)
            if (c.address == address) out.push_back(c);
        return out;
    }
};

// A fresh machine with the guest stack in RAM, for routines that keep locals
// on the guest stack.
struct game_machine : fresh_machine {
    static constexpr u32 stack_top = 0x801ff000;
    game_machine() { ctx.sp() = stack_top; }
};
