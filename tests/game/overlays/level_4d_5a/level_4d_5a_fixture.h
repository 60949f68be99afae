// Synthetic tovak4d, tovak4e and tovak5a images with recording stand-ins for
// the services their script heads and event scripts call; task_yield counts
// the frames, so a script runs to its end in one call.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_4d_5a/level_4d_5a.h"
#include "game/records/game_flow_record.h"
#include "game/records/level_event_slot.h"
#include "tests/game/main/call_recorder.h"

namespace level_4d_5a_test {

constexpr u32 image_4d = 0x80100000, image_4e = 0x80120000, image_5a = 0x80140000;
constexpr u32 slot_at = 0x80180000;

// A call a script made, with the frame it was made in.
struct timed_call {
    u32 address, a0, a1, a2;
    int frame;
    bool operator==(const timed_call&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const timed_call& c) {
    return o << std::hex << "{" << c.address << ", " << c.a0 << ", " << c.a1 << ", " << c.a2 << std::dec << ", frame "
             << c.frame << "}";
}

struct script_machine : game_machine {
    int frame = 0;
    std::vector<timed_call> calls;
    // The answer of a test or message stand-in: (service, a0, a1, frame) -> v0.
    // By default the event tests hold, the state tests and messages answer 0.
    std::function<u32(u32, u32, u32, int)> answer;
    int frame_limit = 100000;  // a script that never finishes fails the test instead of hanging

    script_machine() {
        synthetic_overlay_load("tovak4d", &overlay_base_tovak4d, image_4d, 0x16700);
        synthetic_overlay_load("tovak4e", &overlay_base_tovak4e, image_4e, 0x17d00);
        synthetic_overlay_load("tovak5a", &overlay_base_tovak5a, image_5a, 0x2cb00);
        answer = [](u32 service, u32, u32, int) {
            return service == event_condition_test::address || service == event_object_test::address ? 1u : 0u;
        };
        stub_at<task_yield>([this](guest_context& c) {
            ++frame;
            if (frame > frame_limit) {
                ADD_FAILURE() << "the script still waits after " << frame_limit << " frames";
                std::abort();
            }
            (void)c;
        });
        for (u32 a : {event_condition_test::address, event_object_test::address, event_object_state_test::address})
            stub_at(a, [this, a](guest_context& c) { c.v0() = answer(a, c.a0(), c.a1(), frame); });
        stub_at<object_send_message>([this](guest_context& c) {
            calls.push_back({object_send_message::address, c.a0(), c.a1(), c.a2(), frame});
            c.v0() = answer(object_send_message::address, c.a0(), c.a1(), frame);
        });
        watch<message_cue_push, cutscene_start, item_acquire, item_remove, stream_request, event_state_set,
              entity_cond_prepare, entity_cond_start, actor_script_start, interact_point_place,
              interact_point_unregister, actor_slot_bind, actor_slot_bind_zero, object_spawn_to_slot,
              object_face_point, scene_point_apply, state_flags_command_ext, letterbox_aux, resource_set_load,
              resource_set_release, stream_stop, pickup_apply, item_use, item_state_routine, actor_script_return,
              character_kill, sound_stop, sound_pitch_set>();
    }

    // Records each call with the arguments its callee takes (up to a2; the
    // registers it does not take are left-overs and read as 0).
    template <class... F>
    void watch() {
        (stub_at(F::address,
                 [this](guest_context& c) {
                     constexpr u32 n = (u32)guest_signature<typename F::signature>::count;
                     calls.push_back({F::address, n > 0 ? c.a0() : 0, n > 1 ? c.a1() : 0, n > 2 ? c.a2() : 0, frame});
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

    level_event_slot slot(u16 counter) {
        const level_event_slot s(ctx, slot_at);
        s.set_flags(0);
        s.set_state(counter);
        return s;
    }

    // Fills a case table of `image` with the entries of its stages, in order.
    template <std::size_t N>
    void case_table(u32 image, u32 table, const u32 (&entries)[N]) {
        for (std::size_t k = 0; k < N; ++k) guest_write32(ctx, image + table + 4 * (u32)k, image + entries[k]);
    }
};

constexpr u32 message = object_send_message::address;

}  // namespace level_4d_5a_test
