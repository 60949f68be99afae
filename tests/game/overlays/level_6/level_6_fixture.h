// A level-6 image of the listed size and word sum (so the game's own
// descriptor binds every native row), with recording stand-ins for the
// services the script heads and event scripts call (the frames and the
// script runner of script_machine.h).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_6/level_6.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/overlays/script_machine.h"

namespace level_6_test {

constexpr u32 image = 0x80100000;  // every level-6 image ends below 0x80124000
constexpr u32 slot_at = 0x80140000;
constexpr u32 record_at = 0x80160000;  // the running cutscene's record

using script_test::frames_over;
using script_test::timed_call;

// The game's generator, for the draws the routines make.
struct reference_lcg {
    u32 seed;
    u32 next() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    }
};

// What object_lookup finds for an id: the object or entity and its kind word.
struct found {
    u32 address;
    u32 kind;
};

struct level_6_machine : script_test::script_machine_base {
    std::map<u32, int> condition_from;  // event_condition_test
    std::map<s32, int> object_from;     // event_object_test
    std::function<u32(s32 id, u32 message, int frame)> reply = [](s32, u32, int) { return 0u; };
    std::map<u32, s32> item_answers;    // item_query; -1 when not listed
    std::map<s32, found> objects;

    level_6_machine(const char* name, u32 spare, u32 base = image) : script_machine_base(slot_at) {
        frame_limit = 40;
        EXPECT_TRUE(listed_overlay_load(name, base, spare));
        auto holds = [this](const auto& map, auto key) {
            auto it = map.find(key);
            return it != map.end() && frames >= it->second;
        };
        stub_at<event_condition_test>([=, this](guest_context& c) {
            record(event_condition_test::address, c, 1);
            c.v0() = holds(condition_from, c.a0());
        });
        stub_at<event_object_test>([=, this](guest_context& c) {
            record(event_object_test::address, c, 1);
            c.v0() = holds(object_from, (s32)c.a0());
        });
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c);
            c.v0() = reply((s32)c.a0(), c.a1(), frames);
        });
        stub_at<item_query>([this](guest_context& c) {
            record(item_query::address, c, 1);
            auto it = item_answers.find(c.a0());
            c.v0() = (u32)(it == item_answers.end() ? -1 : it->second);
        });
        stub_at<object_lookup>([this](guest_context& c) {
            record(object_lookup::address, c);
            auto it = objects.find((s32)c.a0());
            const found f = it == objects.end() ? found{0, 0} : it->second;
            if (c.a2() != 0) guest_write32(c, c.a2(), f.kind);
            c.v0() = f.address;
        });
        watch<message_cue_push, cutscene_start, item_remove, item_remove_failed, item_acquire, item_state_routine,
              stream_request, actor_slot_bind, actor_slot_bind_zero, entity_cond_prepare, resource_set_load,
              resource_set_release, weapon_owned_mask_update, actor_script_start, checkpoint_store,
              spawn_template_set, scene_point_apply, object_post_delete, task_exit>();
    }

    // A recording stand-in at an address of image code or data.
    void watch_foreign(u32 address) {
        stub_at(address, [this, address](guest_context& c) { record(address, c, 0); });
    }
};

constexpr u32 send = object_send_message::address, cue = message_cue_push::address, scene = cutscene_start::address,
              take = item_remove::address, failed = item_remove_failed::address, give = item_acquire::address,
              condition = event_condition_test::address, killed = event_object_test::address,
              query = item_query::address, stream = stream_request::address, bind = actor_slot_bind::address,
              bind_player = actor_slot_bind_zero::address, lookup = object_lookup::address,
              script_start = actor_script_start::address;

}  // namespace level_6_test
