// A tovak3a image of the listed size and word sum, so the game's own
// descriptor binds every native row of it, with recording stand-ins for the
// services level 3a's routines call. Each frame is a stand-in task_yield; a
// script still waiting at the frame limit is left (the stand-in throws).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "game/kernel/archive.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_3a/level_3a.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/main/call_recorder.h"

namespace level_3a_test {

constexpr u32 image = 0x80100000;  // tovak3a, 0x12ce0 bytes
// Offset of the image's last word, 0x12ce0 - 4, which the loader gets along with the image
// address.
constexpr u32 spare_word = 0x12cdc;
constexpr u32 slot_at = 0x80140000;
inline u32 at(u32 offset) { return image + offset; }

struct timed_call {
    u32 address, a0, a1, a2;
    int frame = 0;  // an expectation that names none is of frame 0
    // Compares the frame too, so an expected call also pins how many yields came before it.
    bool operator==(const timed_call&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const timed_call& c) {
    return o << std::hex << "{" << c.address << ", " << c.a0 << ", " << c.a1 << ", " << c.a2 << std::dec << ", frame "
             << c.frame << "}";
}
using calls_t = std::vector<timed_call>;

struct frames_over {};

struct tovak3a_machine : game_machine {
    // Counts yields, so whatever runs before the first yield is frame 0. With a limit of 30 the
    // 30th yield throws, and a routine gets to act in frames 0 to 29.
    int frames = 0, frame_limit = 30;
    // These maps give the first frame from which the answer is yes; it then stays yes, and an id
    // that is not listed never gets one.
    std::map<u32, int> trigger_from;
    std::map<s32, int> killed_from, delivered_from;  // delivered: object trigger 8
    std::function<u32(s32 id, u32 message, int frame)> reply = [](s32, u32, int) { return 0u; };
    std::function<u32(s32 id, u32 distance)> near = [](s32, u32) { return 0u; };
    // Called inside the yield with the new frame number, so a test can change the machine before
    // the routine resumes; the yield that reaches the limit skips it.
    std::function<void(int frame)> each_frame = [](int) {};
    std::map<s32, u32> objects;  // object_lookup answers (kind word 1 for the objects of `live`)
    std::map<s32, bool> live;
    std::vector<timed_call> calls;

    tovak3a_machine() {
        EXPECT_TRUE(listed_overlay_load("tovak3a", image, spare_word));
        auto holds = [this](const auto& map, auto key) {
            auto it = map.find(key);
            return it != map.end() && frames >= it->second;
        };
        stub_at<task_yield>([this](guest_context&) {
            if (++frames >= frame_limit) throw frames_over{};
            each_frame(frames);
        });
        stub_at<event_condition_test>([=, this](guest_context& c) { c.v0() = holds(trigger_from, c.a0()); });
        stub_at<event_object_test>([=, this](guest_context& c) {
            record(event_object_test::address, c, 1);
            c.v0() = holds(killed_from, (s32)c.a0());
        });
        stub_at<event_object_state_test>([=, this](guest_context& c) {
            record(event_object_state_test::address, c, 2);
            c.v0() = c.a1() == 8 && holds(delivered_from, (s32)c.a0());
        });
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c);
            c.v0() = reply((s32)c.a0(), c.a1(), frames);
        });
        stub_at<object_near_player_test>([this](guest_context& c) {
            record(object_near_player_test::address, c, 2);
            c.v0() = near((s32)c.a0(), c.a1());
        });
        stub_at<object_lookup>([this](guest_context& c) {
            record(object_lookup::address, c, 2);
            auto it = objects.find((s32)c.a0());
            const u32 found = it == objects.end() ? 0 : it->second;
            // The kind word goes out only through a non-null pointer, and is written for an
            // unknown object too; an id missing from `live` gives 0.
            if (c.a2() != 0) guest_write32(c, c.a2(), live[(s32)c.a0()] ? 1 : 0);
            c.v0() = found;
        });
        watch<message_cue_push, cutscene_start, item_remove, item_acquire, item_state_routine, event_state_set,
              interact_point_place, interact_point_unregister, actor_slot_bind, actor_slot_bind_zero,
              object_script_call, object_face_point, actor_script_return, object_set_position,
              object_post_delete, sound_stop, sound_param_set, sound_pitch_set, variant_profile_apply,
              variant_point_poll, variant_point_close, attachment_create, interact_point_register,
              face_effect_spawn, model_resource_apply, object_resolve_overlap>();
    }

    // Registers beyond the service's arguments are stored as 0, since their leftover contents
    // would spoil the comparison. At most three arguments are kept; a test that needs more
    // collects them itself.
    void record(u32 address, guest_context& c, u32 count = 3) {
        calls.push_back({address, count > 0 ? c.a0() : 0, count > 1 ? c.a1() : 0, count > 2 ? c.a2() : 0, frames});
    }
    template <class... F>
    void watch() {
        (stub_at(F::address,
                 [this](guest_context& c) {
                     record(F::address, c, (u32)guest_signature<typename F::signature>::count);
                 }),
         ...);
    }
    // One pass over `calls`, so the result keeps the order in which different services were called
    // and a test can check that order.
    calls_t to(std::initializer_list<u32> services) const {
        calls_t out;
        for (const timed_call& c : calls)
            for (u32 s : services)
                if (c.address == s) out.push_back(c);
        return out;
    }
    level_event_slot slot() { return level_event_slot(ctx, slot_at); }
    // Runs the routine; false when it still waited at the frame limit.
    template <class F, class... A>
    bool run(A... args) {
        // The exception skips the guest code's own return path, so shadow depth and stack pointer
        // are put back by hand; otherwise a later call in the same test would start from the
        // abandoned frame.
        const u32 depth = shadow_depth, sp = ctx.sp();
        try {
            call<F>(ctx, args...);
        } catch (const frames_over&) {
            shadow_depth = depth;
            ctx.sp() = sp;
            return false;
        }
        return true;
    }
};

constexpr u32 send = object_send_message::address, cue = message_cue_push::address, scene = cutscene_start::address,
              give = item_acquire::address, take = item_remove::address, lookup = object_lookup::address;

}  // namespace level_3a_test
