// Level 6a's three event scripts, each the task of one level event slot (one
// task_yield per failed try; no wait has a time-out), and task_exit_stub,
// which 6a, 6b and 6c each carry.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/level_4d_5a/level_4d_5a_internal.h"
#include "game/overlays/level_6/level_6.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "runtime/core/log.h"

using namespace tovak6a_data;
using level_4d_5a::advance;
using level_4d_5a::wait_for;

namespace {

// One of these items with a query result of exactly 1 is enough; the search stops at the first.
constexpr u32 checked_items[6] = {0, 1, 18, 17, 16, 15};
constexpr u32 wait_item = 203, triple_item = 204, three_steps_item = 205;
constexpr u32 item_wait_condition = 1;
constexpr s32 triple[3] = {4270, 4271, 4272};
constexpr s32 phase_a_object = 8318, phase_b_object = 8370, phase_c_object = 8383;
constexpr u32 cue_flags = 9, phase_a_cue = 143, phase_b_cue = 144;
constexpr u32 no_target = 0x7fffffff;

u32 at(u32 offset) { return tovak6a_image.address(offset); }
// True when the object gives a nonzero answer to message 0.
bool answers(guest_context& ctx, s32 id) { return call<object_send_message>(ctx, id, 0u, 0u) != 0; }

// Ends the running task: the current object's actor gets no target, then the
// task hands `argument` over to the image's task-driven machine behaviour.
void task_exit_stub(guest_context& ctx, const task_machine_layout& l, u32 argument) {
    // A missing object is treated like a missing actor: it is logged, and the task is still handed
    // over below.
    const u32 o = current_object(ctx);
    const u32 actor = o != 0 ? game_object(ctx, o).actor() : 0;
    if (actor != 0)
        actor_record(ctx, actor).set_target_ref(no_target);
    else
        log_printf("task exit stub: current object %08x has no actor record\n", o);
    call<task_exit>(ctx, l.image.address(l.behaviour), argument);
}

}  // namespace

// The item check is made once, before the wait, and only chooses which of the two removal calls
// item 203 gets. The cutscene starts on either branch once the condition holds.
GUEST_OVERLAY_FUNCTION(tovak6a, 0x105c, level6a_script_item_wait, (level_event_slot slot) -> void) {
    (void)slot;
    bool available = false;
    for (u32 item : checked_items)
        if (call<item_query>(ctx, item) == 1) {
            available = true;
            break;
        }
    if (available)
        call<item_remove>(ctx, wait_item);
    else
        call<item_remove_failed>(ctx, wait_item);
    level_4d_5a::wait_condition(ctx, item_wait_condition);
    call<cutscene_start>(ctx, at(item_wait_scene), 0u);
}

// Item 204 is held for exactly as long as the wait lasts. The three objects must answer within the
// same try, so an earlier answer that has lapsed does not count.
GUEST_OVERLAY_FUNCTION(tovak6a, 0x137c, level6a_script_triple_wait, (level_event_slot slot) -> void) {
    (void)slot;
    call<item_acquire>(ctx, triple_item);
    // Every try asks from the first object again; the && stops at a zero answer.
    wait_for(ctx, [&] { return answers(ctx, triple[0]) && answers(ctx, triple[1]) && answers(ctx, triple[2]); });
    call<item_remove>(ctx, triple_item);
}

// Can resume partway: the slot's state tells which phases are behind it. State 1 starts at phase
// B, state 2 at phase C, and other values start from the beginning.
GUEST_OVERLAY_FUNCTION(tovak6a, 0x16f0, level6a_script_three_steps, (level_event_slot slot) -> void) {
    // Read once on entry, so the advance calls below do not alter the tests. A fresh run therefore
    // passes through both blocks in turn.
    const u16 step = slot.state();
    if (step != 1 && step != 2) {
        wait_for(ctx, [&] { return answers(ctx, phase_a_object); });
        call<message_cue_push>(ctx, cue_flags, phase_a_cue);
        // Advanced only after the cue is pushed, so a resumed script does not push it again.
        advance(slot);
    }
    if (step != 2) {
        wait_for(ctx, [&] { return answers(ctx, phase_b_object); });
        call<message_cue_push>(ctx, cue_flags, phase_b_cue);
        advance(slot);
    }
    // This wait has no state test, so a resumed script also has to pass it before the scene
    // starts.
    level_4d_5a::wait_object(ctx, phase_c_object);
    call<stream_request>(ctx, 1u, 1u, 0u);
    call<cutscene_start>(ctx, at(three_steps_scene), 0u);
    call<item_remove>(ctx, three_steps_item);
    advance(slot);
}

// Defines one guest function per listed image. Each passes its own layout, because the shared stub
// needs that image's behaviour address.
#define QEL_TASK_EXIT_STUB_DEFINE(ov, off)                                           \
    GUEST_OVERLAY_FUNCTION(ov, off, task_exit_stub_##ov, (u32 argument) -> void) {  \
        task_exit_stub(ctx, task_machine_in_##ov, argument);                         \
    }
QEL_TASK_EXIT_STUB_IMAGES(QEL_TASK_EXIT_STUB_DEFINE)
#undef QEL_TASK_EXIT_STUB_DEFINE
