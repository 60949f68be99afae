// Area-4 images of their listed sizes and word sums, so the game's own
// descriptors bind every native row, with recording stand-ins for the
// services level 4a's routines call. Each frame is a stand-in task_yield; a
// task still waiting at the frame limit is left (the stand-in throws).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/overlays/script_machine.h"

namespace area4_test {

constexpr u32 image = 0x80100000;  // every test loads one image here
// The last word of each image makes up its listed word sum.
constexpr u32 spare_4a = 0x12780, spare_4b = 0x1a3e4, spare_4c = 0x262d0;
constexpr u32 slot_at = 0x80170000;
inline u32 at(u32 offset) { return image + offset; }

using script_test::frames_over;
using script_test::timed_call;

// What object_lookup finds for an id: the object or record (0 none) and the
// kind word it writes (1 live object, 0 record).
struct found {
    u32 address;
    u32 kind;
};

struct area4_machine : script_test::script_machine_base {
    // The first frame from which an (id, message) answers 1; others answer 0.
    std::map<std::pair<s32, u32>, int> answers_from;
    std::map<u32, int> condition_from;  // event_condition_test(n)
    int near_from = 1 << 30;            // object_near_player_test
    std::map<s32, found> objects;
    std::map<u32, s32> owned;  // item_query answers; -1 when not listed

    explicit area4_machine(const char* name = "tovak4a", u32 spare = spare_4a) : script_machine_base(slot_at) {
        frame_limit = 40;
        EXPECT_TRUE(listed_overlay_load(name, image, spare));
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c);
            auto it = answers_from.find({(s32)c.a0(), c.a1()});
            c.v0() = it != answers_from.end() && frames >= it->second;
        });
        stub_at<event_condition_test>([this](guest_context& c) {
            record(event_condition_test::address, c, 1);
            auto it = condition_from.find(c.a0());
            c.v0() = it != condition_from.end() && frames >= it->second;
        });
        stub_at<object_near_player_test>([this](guest_context& c) {
            record(object_near_player_test::address, c, 2);
            c.v0() = frames >= near_from;
        });
        stub_at<object_lookup>([this](guest_context& c) {
            record(object_lookup::address, c);
            auto it = objects.find((s32)c.a0());
            const found f = it == objects.end() ? found{0, 0} : it->second;
            if (c.a2() != 0) guest_write32(c, c.a2(), f.kind);
            c.v0() = f.address;
        });
        stub_at<item_query>([this](guest_context& c) {
            auto it = owned.find(c.a0());
            c.v0() = (u32)(it == owned.end() ? -1 : it->second);
        });
        watch<item_acquire, item_state_routine, item_remove, cutscene_start, actor_slot_bind, actor_slot_bind_zero>();
    }
};

// The game's square root and normaliser read tables of the executable: exact
// integer ones stand in.
inline u32 exact_root(u64 x) {
    u64 r = 0;
    while ((r + 1) * (r + 1) <= x) ++r;
    return (u32)r;
}
inline void exact_roots_stand_in() {
    stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (s32)c.a0() <= 0 ? 0 : exact_root((u64)(s32)c.a0()); });
    stub_at<vector_normalize>([](guest_context& c) {
        const long_vector in(c, c.a0()), out(c, c.a1());
        const s64 v[3] = {in.x(), in.y(), in.z()};
        const u32 r = exact_root((u64)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        for (u32 i = 0; i < 3; ++i) out.set_v(i, r == 0 ? 0 : (s32)(v[i] * 4096 / (s64)r));
    });
}

constexpr u32 send = object_send_message::address, scene = cutscene_start::address, give = item_acquire::address,
              take = item_remove::address, bind = actor_slot_bind::address, lookup = object_lookup::address;

}  // namespace area4_test
