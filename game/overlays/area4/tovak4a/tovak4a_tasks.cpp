// Level 4a's three event tasks. Each runs as the task of one level event
// slot and keeps its progress in the slot's state halfword (saved with the
// game); a poll calls at once and then once a frame after task_yield until
// the answer is non-zero. No wait has a time-out. Each step's increment
// reads the state again and stores it plus one.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"

namespace {

constexpr s32 first_object = 2260;
constexpr s32 four_objects[4] = {2125, 2126, 2127, 2128};
constexpr s32 machine_object = 2084, near_object = 2064;
constexpr u32 near_distance_squared = 4000000;
constexpr u32 scene_condition = 1;

// The records the restore task makes spawnable again while the player lacks
// their items.
struct restore_pair {
    s32 id;
    u32 item;
};
constexpr restore_pair restored[3] = {{2076, 44}, {2092, 45}, {2395, 46}};

u32 at(u32 offset) { return tovak4a_image.address(offset); }

template <class Holds>
void poll(guest_context& ctx, Holds holds) {
    while (!holds()) call<task_yield>(ctx);
}
bool answers(guest_context& ctx, s32 id, u32 message) {
    return call<object_send_message>(ctx, id, message, 0u) != 0;
}
void next_state(const level_event_slot& slot) { slot.set_state((u16)(slot.state() + 1)); }
void scene(guest_context& ctx, u32 definition) { call<cutscene_start>(ctx, at(definition), 0u); }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4a, 0xa3c, tovak4a_wait_scene_task, (level_event_slot slot) -> void) {
    charge(ctx, 10);
    poll(ctx, [&] { return call<event_condition_test>(ctx, scene_condition) != 0; });
    scene(ctx, tovak4a_data::wait_scene);
    next_state(slot);
}

// States 0 to 3 run in order from the saved one; 4 or more ends at once.
GUEST_OVERLAY_FUNCTION(tovak4a, 0xa98, tovak4a_key_sequence_task, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    switch (slot.state()) {
        case 0:
            poll(ctx, [&] { return answers(ctx, first_object, 0); });
            call<item_acquire>(ctx, 182u);
            next_state(slot);
            [[fallthrough]];
        case 1:
            for (s32 id : four_objects) poll(ctx, [&] { return answers(ctx, id, 0); });
            call<object_send_message>(ctx, machine_object, 0u, 0u);
            next_state(slot);
            [[fallthrough]];
        case 2:
            poll(ctx, [&] { return answers(ctx, machine_object, 1); });
            scene(ctx, tovak4a_data::key_scene);
            call<item_remove>(ctx, 182u);
            call<item_remove>(ctx, 181u);
            call<item_acquire>(ctx, 183u);
            next_state(slot);
            [[fallthrough]];
        case 3:
            poll(ctx, [&] { return call<object_near_player_test>(ctx, near_object, near_distance_squared) != 0; });
            scene(ctx, tovak4a_data::final_scene);
            call<item_remove>(ctx, 183u);
            call<item_remove>(ctx, 180u);
            next_state(slot);
            return;
        default: return;
    }
}

// Runs while the state is 0: each frame, a record whose object is gone and
// that the object manager marked (flags B bit 0x40) is made spawnable again
// while the player does not own its item.
GUEST_OVERLAY_FUNCTION(tovak4a, 0xc9c, tovak4a_pickup_restore_task, (level_event_slot slot) -> void) {
    charge(ctx, 10);
    if (slot.state() != 0) return;
    do {
        for (const restore_pair& p : restored) {
            charge(ctx, 20);
            const u32 found = call<object_lookup>(ctx, (u32)p.id, 0u, tovak4a_restore_kind.address());
            if (tovak4a_restore_kind(ctx) != 0 || found == 0) continue;
            const entity_record e(ctx, found);
            if ((e.flags_b() & flags_b_bits::killed_b) == 0) continue;
            if (call<item_query>(ctx, p.item) != -1 || tovak4a_restore_kind(ctx) != 0) continue;
            e.set_flags(e.flags() & ~entity_bits::spawned);
            e.set_flags_b(e.flags_b() & ~(flags_b_bits::killed_b | flags_b_bits::killed));
            object_manager_flags.set(ctx, object_manager_flags(ctx) | manager_bits::spawn_refresh);
        }
        call<task_yield>(ctx);
    } while (slot.state() == 0);
}
