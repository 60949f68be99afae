// Level 3g: the event script that drives the level's objectives and the
// routines that set up and end its scenes.
#include "game/overlays/level_3b_3g/tovak3g.h"

#include <iterator>

#include "game/library/format.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/records/actor_requests_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/long_vector.h"
#include "game/records/object_lookup_frame.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace {

// Calls the test until it holds, one frame (a task_yield) per failed try.
template <class Test, class Arg>
void wait_until(guest_context& ctx, Arg argument) {
    while (call<Test>(ctx, argument) == 0) call<task_yield>(ctx);
}

void state_step(const level_event_slot& slot) { slot.set_state((u16)(slot.state() + 1)); }

// The placement cases of the finish switch: out of the scene's script, at a
// fixed point (its motion too), its track stopped.
void place(guest_context& ctx, const game_object& v, u32 point) {
    call<actor_script_return>(ctx, v.at);
    call<object_set_position>(ctx, v, long_vector(ctx, tovak3g_image.address(point)), 1u);
    v.set_flags_e(v.flags_e() & ~flags_e_bits::track_active);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3g, 0x7bc, tovak3g_event_script, (level_event_slot slot) -> void) {
    using namespace tovak3g_ids;
    const u16 start = slot.state();
    if (start != 1 && start != 2) {  // 0, and 3 or more, begin at the first step
        wait_until<event_condition_test>(ctx, start_condition);
        call<cutscene_start>(ctx, tovak3g_image.address(tovak3g_scene_a), 0u);
        call<item_acquire>(ctx, objective_item);
        state_step(slot);
    }
    if (start != 2) {
        for (s32 id : first_wave) wait_until<event_object_test>(ctx, id);
        call<object_send_message>(ctx, message_target, 0u, 0u);
        state_step(slot);
    }
    wait_until<event_object_test>(ctx, second_wave_first);
    call<print_formatted>(ctx, tovak3g_image.address(tovak3g_debug_text));
    for (s32 id : second_wave) wait_until<event_object_test>(ctx, id);
    call<item_remove>(ctx, objective_item);
    call<cutscene_start>(ctx, tovak3g_image.address(tovak3g_closing_scene), 0u);
}

GUEST_OVERLAY_FUNCTION(tovak3g, 0x368, tovak3g_scene_a_setup, () -> void) {
    using namespace tovak3g_ids;
    for (u32 slot = 0; slot < std::size(scene_a_actors); ++slot)
        call<actor_slot_bind>(ctx, slot, scene_a_actors[slot], 0u);
    call<object_spawn_to_slot>(ctx, spawned_slot, spawned_type, (u8)0, spawned_at[0], spawned_at[1], spawned_at[2],
                               spawned_yaw);
    for (u32 i = 0; i < scene_a_scripts; ++i)
        call<object_script_call>(ctx, script_call_request(ctx, tovak3g_image.address(tovak3g_scene_a_scripts) +
                                                                  script_call_request::record_size * i));
    // The lookup's out word, below the routine's own frame (no frame is reserved).
    const object_lookup_frame lookup(ctx, ctx.sp() - object_lookup_frame::record_size);
    lookup.set_kind(0);
    const u32 o = call<object_lookup>(ctx, (u32)marked_actor, 0u, lookup.kind_address());
    if (lookup.kind() != 0) {
        const game_object marked(ctx, o);
        marked.set_flags_c(marked.flags_c() | marked_actor_flags);
    }
}

GUEST_OVERLAY_FUNCTION(tovak3g, 0x700, tovak3g_scene_b_setup, () -> void) {
    using namespace tovak3g_ids;
    call<actor_slot_bind_zero>(ctx, 0u, tovak3g_image.address(tovak3g_scene_b_slot_0_place));
    for (u32 i = 0; i < std::size(scene_b_actors); ++i)
        call<actor_slot_bind>(ctx, i + 1, scene_b_actors[i], i + 1 == 3 ? tovak3g_image.address(tovak3g_scene_b_slot_3_place) : 0u);
    for (u32 row : tovak3g_scene_b_scripts)
        call<object_script_call>(ctx, script_call_request(ctx, tovak3g_image.address(row)));
    // The cutscene player calls this with its record made; without one there
    // is nothing to write to.
    if (cutscene_current(ctx) == 0) {
        log_printf("tovak3g scene B set-up: no cutscene record\n");
        return;
    }
    cutscene_record(ctx, cutscene_current(ctx)).set_focus(player_object(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak3g, 0x504, tovak3g_scene_a_finish, () -> void) {
    using namespace tovak3g_ids;
    call<actor_slot_clear>(ctx, 11u);
    const u32 ids = tovak3g_image.address(tovak3g_finish_ids);
    // The lookup's out word, below the routine's own frame (no frame is
    // reserved: the game's code may take over below).
    const object_lookup_frame lookup(ctx, ctx.sp() - object_lookup_frame::record_size);
    for (u32 k = 0;; ++k) {
        const s32 id = (s32)guest_read32(ctx, ids + 4 * k);
        if (id == -1) break;
        lookup.set_kind(0);
        const u32 v = call<object_lookup>(ctx, (u32)id, 0u, lookup.kind_address());
        const bool found = lookup.kind() != 0;
        if (found && k < tovak3g_scene_case_count) {
            const u32 target = guest_read32(ctx, tovak3g_image.address(tovak3g_scene_case_table) + 4 * k);
            const game_object o(ctx, v);
            if (target == tovak3g_image.address(tovak3g_case_place_a)) {
                place(ctx, o, tovak3g_finish_places[0]);
            } else if (target == tovak3g_image.address(tovak3g_case_place_b)) {
                place(ctx, o, tovak3g_finish_places[1]);
            } else if (target == tovak3g_image.address(tovak3g_case_place_c)) {
                place(ctx, o, tovak3g_finish_places[2]);
            } else if (target == tovak3g_image.address(tovak3g_case_delete)) {
                call<object_post_delete>(ctx, o, 1u);
            } else if (target == tovak3g_image.address(tovak3g_case_place_animate)) {
                call<object_set_position>(ctx, o, long_vector(ctx, tovak3g_image.address(tovak3g_finish_places[3])), 0u);
                call<object_anim_start>(ctx, o, 0u, 0u, 0u, 0);
            } else {
                // Not one of the five labels: the game's code from there on
                // runs the rest of the routine.
                log_printf("tovak3g scene finish: case word %08x of index %u is no label of the switch\n", target, k);
                ctx.pc = target;
                call_guest_at_pc(ctx);
                return;
            }
        } else if (!found && k == list_index_marked_when_dead && v != 0) {
            const entity_record e(ctx, v);
            // The marks object_post_delete(o, 1) gives a live object's flags A and B.
            e.set_flags(e.flags() | 0x1);
            e.set_flags_b(e.flags_b() | 0x41);
        }
    }
    call<object_send_message>(ctx, signalled, 0u, 0u);
    lookup.set_kind(0);
    const u32 o = call<object_lookup>(ctx, (u32)removed, 0u, lookup.kind_address());
    if (lookup.kind() != 0) call<object_post_delete>(ctx, game_object(ctx, o), 1u);
    game_flow(ctx).set_music_request(finish_music);
}
