// Level 4c's four event tasks. Each runs as the task of one level event
// slot and keeps its progress in the slot's state halfword (saved with the
// game); a wait asks at once and then once a frame after task_yield until
// the answer is non-zero. No wait has a time-out.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"

namespace {

using namespace tovak4c_data;

constexpr s32 chain[3] = {4480, 4481, 4505};
constexpr s32 chain_target = 4532;
constexpr u32 chain_message = 4;
struct gate {
    u16 bit;
    s32 id;
};
constexpr gate gates[3] = {{1, 4409}, {2, 4408}, {4, 4403}};
constexpr u16 gates_done = 7;
constexpr s32 approach_object = 6647;
constexpr u32 approach_distance_squared = 16000000;  // 4000 squared
constexpr u32 approach_condition = 1, cue_condition = 2;
constexpr u32 approach_cue = 130, late_cue = 129;

u32 at(u32 offset) { return tovak4c_image.address(offset); }

template <class Holds>
void wait_for(guest_context& ctx, Holds holds) {
    while (!holds()) call<task_yield>(ctx);
}
bool answers(guest_context& ctx, s32 id) { return call<object_send_message>(ctx, id, 0u, 0u) != 0; }

}  // namespace

// Each frame the three objects are asked in order while each answers; when
// the last answers the chain's target gets its message.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xf0c, tovak4c_switch_chain_task, (level_event_slot slot) -> void) {
    charge(ctx, 10);
    while (slot.state() == 0) {
        charge(ctx, 20);
        if (answers(ctx, chain[0]) && answers(ctx, chain[1]) && answers(ctx, chain[2])) {
            slot.set_state(1);
            call<object_send_message>(ctx, chain_target, chain_message, 0u);
        }
        call<task_yield>(ctx);
    }
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xfac, tovak4c_gate_scenes_task, (level_event_slot slot) -> void) {
    charge(ctx, 10);
    while (slot.state() != gates_done) {
        for (u32 k = 0; k < 3; ++k) {
            charge(ctx, 12);
            if ((slot.state() & gates[k].bit) != 0 || !answers(ctx, gates[k].id)) continue;
            slot.set_state((u16)(slot.state() | gates[k].bit));
            call<cutscene_start>(ctx, at(gate_scenes[k]), 0u);
        }
        call<task_yield>(ctx);
    }
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x1390, tovak4c_approach_task, (level_event_slot slot) -> void) {
    charge(ctx, 10);
    switch (slot.state()) {
        case 0:
            wait_for(ctx, [&] {
                return call<object_near_player_test>(ctx, approach_object, approach_distance_squared) != 0;
            });
            call<message_cue_push>(ctx, 0u, approach_cue);
            slot.set_state((u16)(slot.state() + 1));
            [[fallthrough]];
        case 1:
            wait_for(ctx, [&] { return call<event_condition_test>(ctx, approach_condition) != 0; });
            slot.set_state((u16)(slot.state() + 1));
            call<cutscene_start>(ctx, at(approach_scene), 0u);
            return;
        default: return;
    }
}

// The state is never changed: a new start waits again.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x1534, tovak4c_cue_129_task, (level_event_slot slot) -> void) {
    charge(ctx, 10);
    if (slot.state() != 0) return;
    wait_for(ctx, [&] { return call<event_condition_test>(ctx, cue_condition) != 0; });
    call<message_cue_push>(ctx, 0u, late_cue);
}
