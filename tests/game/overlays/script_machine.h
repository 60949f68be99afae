// What the level-script fixtures share: a machine whose stand-ins log each
// call with its first three arguments and the frame it came in, and a runner
// for event scripts. Each frame is a stand-in task_yield that the fixture
// installs; past the frame limit it throws frames_over, which leaves a script
// that still waits, so a test can run a script step by step.
#pragma once
#include <initializer_list>
#include <ostream>
#include <vector>

#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/main/call_recorder.h"

namespace script_test {

struct timed_call {
    u32 address, a0, a1, a2;
    int frame;
    bool operator==(const timed_call&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const timed_call& c) {
    return o << std::hex << "{" << c.address << ", " << c.a0 << ", " << c.a1 << ", " << c.a2 << std::dec << ", frame "
             << c.frame << "}";
}

// Thrown by the frame stand-in to leave a script that still waits.
struct frames_over {};

struct script_machine_base : game_machine {
    int frames = 0, frame_limit = 400;
    std::vector<timed_call> calls;
    u32 slot_address;

    explicit script_machine_base(u32 slot_at) : slot_address(slot_at) {
        stub_at<task_yield>([this](guest_context&) {
            if (++frames >= frame_limit) throw frames_over{};
        });
    }

    void record(u32 address, guest_context& c, u32 count = 3) {
        calls.push_back({address, count > 0 ? c.a0() : 0, count > 1 ? c.a1() : 0, count > 2 ? c.a2() : 0, frames});
    }
    // Records each call with the arguments its callee takes (up to a2).
    template <class... F>
    void watch() {
        (stub_at(F::address,
                 [this](guest_context& c) {
                     record(F::address, c, (u32)guest_signature<typename F::signature>::count);
                 }),
         ...);
    }
    // The calls to the listed services, in order.
    std::vector<timed_call> to(std::initializer_list<u32> services) const {
        std::vector<timed_call> out;
        for (const timed_call& c : calls)
            for (u32 s : services)
                if (c.address == s) out.push_back(c);
        return out;
    }

    level_event_slot slot() { return level_event_slot(ctx, slot_address); }
    // Runs the script from `state`; false when it still waited at the frame limit.
    template <class Script>
    bool run(u16 state) {
        slot().set_flags(0);
        slot().set_state(state);
        const u32 depth = shadow_depth, sp = ctx.sp();
        try {
            call<Script>(ctx, slot());
        } catch (const frames_over&) {
            shadow_depth = depth;
            ctx.sp() = sp;
            return false;
        }
        return true;
    }
};

}  // namespace script_test
