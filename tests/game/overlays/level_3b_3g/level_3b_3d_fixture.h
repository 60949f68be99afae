// A level image of the listed size and word sum (so the game's own
// descriptor binds its rows) with recording stand-ins for the services the
// level 3b-3d routines call. Each frame is a stand-in task_yield; a script
// still waiting at the frame limit is left (the stand-in throws).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "game/kernel/render_views.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/overlays/script_machine.h"

namespace level_3b_3d_test {

constexpr u32 image = 0x80100000;
constexpr u32 slot_at = 0x801e0000;

using script_test::frames_over;
using script_test::timed_call;

struct level_machine : script_test::script_machine_base {
    // The key is the routine's first argument. A key that is not in the map stays false for the
    // whole run; a key mapped to 10 is false through frame 9 and true from frame 10 on.
    std::map<u32, int> trigger_from, item_test_from;  // first frame each test holds
    // Looked up at each call, so a test may assign it after construction. The frame argument lets
    // one message get different answers as the script goes on.
    std::function<u32(s32 id, u32 message, int frame)> reply = [](s32, u32, int) { return 0u; };

    level_machine(const char* name, u32 spare) : script_machine_base(slot_at) {
        frame_limit = 50;
        EXPECT_TRUE(listed_overlay_load(name, image, spare)) << name;
        // Takes the map by reference but reads frames through this, so the stubs below answer for
        // the current frame of this machine.
        auto holds = [this](const std::map<u32, int>& map, u32 key) {
            auto it = map.find(key);
            return it != map.end() && frames >= it->second;
        };
        // The stub outlives the constructor, so it copies the local holds and keeps this; the
        // machine must stay where it is while a script can run.
        stub_at<event_condition_test>([=, this](guest_context& c) {
            record(event_condition_test::address, c, 1);
            c.v0() = holds(trigger_from, c.a0());
        });
        stub_at<item_trigger_test>([=, this](guest_context& c) {
            record(item_trigger_test::address, c, 1);
            c.v0() = holds(item_test_from, c.a0());
        });
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c);
            c.v0() = reply((s32)c.a0(), c.a1(), frames);
        });
        // Nothing found unless a test says otherwise.
        stub_at<object_lookup>([](guest_context& c) {
            // The caller may pass no result address. When it passes one, the word is cleared so
            // that it cannot read an old object from it.
            if (c.a2() != 0) guest_write32(c, c.a2(), 0);
            c.v0() = 0;
        });
        watch<message_cue_push, cutscene_start, item_remove, item_acquire, item_state_routine, pickup_apply,
              actor_slot_bind, actor_slot_bind_zero, object_face_point, object_set_position, object_post_delete,
              help_hint_show, help_hint_dismiss, reverb_depth_set, sound_handle_value_set, sound_volume_set,
              view_set_depth_shift, view_set_fog_range, mesh_instance_release_chain, interact_point_unregister,
              interact_point_attach, sound_stop, mesh_instance_attach>();
    }
};

// Short names for the addresses under which calls are recorded, so that expected call lists stay
// readable.
constexpr u32 send = object_send_message::address, scene = cutscene_start::address, give = item_acquire::address,
              take = item_remove::address, prepare = item_state_routine::address, cue = message_cue_push::address;

}  // namespace level_3b_3d_test
