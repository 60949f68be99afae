// A tovak2a image of the listed size and word sum, so the game's own
// descriptor binds every native row of it, with recording stand-ins for the
// services level 2a's hooks and scripts call. Each frame is a stand-in
// task_yield; a script still waiting at the frame limit is left (the
// stand-in throws), so a test can run a script step by step.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "game/kernel/heap.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_2a/level_2a.h"
#include "game/declarations/overlays/small_handlers/small_handlers_decl.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/overlays/script_machine.h"

namespace level_2a_test {

constexpr u32 image = 0x80100000;          // tovak2a, 0x1e57c bytes
constexpr u32 spare_word = 0x1e578;        // makes up the listed word sum
constexpr u32 slot_at = 0x80140000;
inline u32 at(u32 offset) { return image + offset; }

using script_test::frames_over;
using script_test::timed_call;

// What object_lookup finds for an id: the object or entity (0 none) and the
// kind word it writes (1 live object, 0 entity record).
struct found {
    u32 address;
    u32 kind;
};

struct tovak2a_machine : script_test::script_machine_base {
    // First frame from which each test holds; an id not listed never holds.
    std::map<u32, int> trigger_from;
    std::map<s32, int> killed_from, lost_from, arrived_from;  // arrived: object trigger 30
    std::function<u32(s32 id, u32 message, int frame)> reply = [](s32, u32, int) { return 0u; };
    std::map<s32, found> objects;

    tovak2a_machine() : script_machine_base(slot_at) {
        EXPECT_TRUE(listed_overlay_load("tovak2a", image, spare_word));
        auto holds = [this](const auto& map, auto key) {
            auto it = map.find(key);
            return it != map.end() && frames >= it->second;
        };
        stub_at<event_condition_test>([=, this](guest_context& c) { c.v0() = holds(trigger_from, c.a0()); });
        stub_at<event_object_test>([=, this](guest_context& c) { c.v0() = holds(killed_from, (s32)c.a0()); });
        stub_at<escort_lost_test>([=, this](guest_context& c) { c.v0() = holds(lost_from, (s32)c.a0()); });
        stub_at<event_object_state_test>([=, this](guest_context& c) {
            c.v0() = c.a1() == 30 && holds(arrived_from, (s32)c.a0());
        });
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c);
            c.v0() = reply((s32)c.a0(), c.a1(), frames);
        });
        stub_at<object_lookup>([this](guest_context& c) {
            record(object_lookup::address, c);
            auto it = objects.find((s32)(c.a0() & 0x7ff));
            const found f = it == objects.end() ? found{0, 0} : it->second;
            // With flag 2 only live objects are looked for.
            const bool skip = (c.a1() & 2) != 0 && f.kind != 1;
            if (c.a2() != 0) guest_write32(c, c.a2(), skip ? 0 : f.kind);
            c.v0() = skip ? 0 : f.address;
        });
        watch<message_cue_push, cutscene_start, item_remove, item_remove_failed, actor_script_start, event_state_set,
              entity_cond_prepare, stream_request, pickup_apply, actor_script_return, actor_slot_bind,
              actor_slot_bind_zero, actor_slot_clear, object_face_point, spawn_template_set, actor_script_call,
              item_state_routine, item_acquire, item_use, help_hint_show, help_hint_dismiss, stream_stop,
              reverb_depth_set, sound_handle_value_set, mesh_instance_release_chain, interact_point_unregister,
              sound_stop, heap_free>();
    }
};

constexpr u32 send = object_send_message::address, cue = message_cue_push::address, scene = cutscene_start::address,
              restart = actor_script_start::address, lookup = object_lookup::address;

}  // namespace level_2a_test
