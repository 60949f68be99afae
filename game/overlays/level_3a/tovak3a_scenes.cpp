// Level 3a's cutscene set-up and tear-down routines: the begin routines bind
// a scene's actors to the running cutscene's slots, place them, start their
// scene scripts and name the focus; the end routines undo what the scene must
// not keep. None of them waits.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/level_3a/level_3a.h"
#include "game/declarations/overlays/level_3a/level_3a_objects.h"
#include "game/records/actor_requests_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "runtime/core/log.h"

#include <utility>

using namespace tovak3a_data;
using level_3a::place_frame;

namespace {

// Sets the stage for the level's cutscenes and puts things back afterwards. State passes from a
// begin routine to its end routine through the running cutscene's actor slots, the game flow's
// music request and a flag in an explosion descriptor of the level image. The end of scene C reads
// the slots, so it must run while that cutscene is still the current one. Other end routines look
// their actors up again by id, and a missing one is logged and skipped.
constexpr s32 guard_a = 1714, guard_b = 1715, guard_c = 1716;
constexpr s32 goal_a = 1665, goal_b = 1666, watcher = 1847;
constexpr s32 target = 1755, target_partner = 1756;
constexpr s16 level_music = 17, scene_d_music = 18;
constexpr u32 flash_bit = 0x40;   // explosion_descriptor flags: with screen flash
constexpr u32 hidden_bit = 0x20;  // flags C of the slot-9 object
constexpr u32 shown_slot = 9;

u32 at(u32 offset) { return tovak3a_image.address(offset); }
cutscene_record running(guest_context& ctx) { return cutscene_record(ctx, cutscene_current(ctx)); }

// A position block copied from the image into a local block before use.
long_vector copied(guest_context& ctx, const place_frame* frame, u32 block) {
    const level_3a::place_block from(ctx, at(block));
    for (u32 i = 0; i < 3; ++i) frame->place().set_v(i, from.place().v(i));
    frame->set_fourth(from.fourth());
    // The returned vector lies inside the caller's frame, so it must be used before that frame
    // closes.
    return frame->place();
}

void place_copied(guest_context& ctx, u32 object, u32 block) {
    guest_frame_of<place_frame> frame(ctx);
    call<object_set_position>(ctx, game_object(ctx, object), copied(ctx, &frame.slots, block), 1u);
}

// The object with this id, or 0 (logged: the call it was for is skipped).
u32 found(guest_context& ctx, s32 id, const char* what) {
    const u32 o = call<object_lookup>(ctx, (u32)id, 0u, 0u);
    if (o == 0) log_printf("tovak3a %s: no object %d; skipped\n", what, id);
    return o;
}

void script_return(guest_context& ctx, s32 id) {
    const u32 o = found(ctx, id, "scene end");
    if (o != 0) call<actor_script_return>(ctx, o);
}

void scripts_call(guest_context& ctx, const u32* blocks, u32 n) {
    for (u32 i = 0; i < n; ++i) call<object_script_call>(ctx, script_call_request(ctx, at(blocks[i])));
}

void flash_set(guest_context& ctx, bool on) {
    // The descriptor lives in the level image, so the change outlasts this call; scene D clears
    // the bit at its start and must reach its end routine for the flash to come back.
    const explosion_descriptor e(ctx, at(flash_explosion));
    e.set_flags(on ? e.flags() | flash_bit : e.flags() & ~flash_bit);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3a, 0x60c, tovak3a_setup_pair_begin, () -> void) {
    charge(ctx, 30);
    call<actor_slot_bind_zero>(ctx, 0u, at(pair_player_place));
    call<actor_slot_bind>(ctx, 1u, guard_b, 0u);
    call<actor_slot_bind>(ctx, 2u, guard_a, 0u);
    scripts_call(ctx, pair_calls, 2);
    running(ctx).set_focus(player_object(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x67c, tovak3a_setup_pair_end, () -> void) {
    charge(ctx, 30);
    // A missing guard_b is skipped inside the helper, so its absence does not stop guard_a from
    // being released and moved.
    script_return(ctx, guard_b);
    const u32 a = found(ctx, guard_a, "scene A end");
    if (a == 0) return;
    call<actor_script_return>(ctx, a);
    place_copied(ctx, a, pair_end_place);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x70c, tovak3a_setup_d_begin, () -> void) {
    charge(ctx, 30);
    call<object_send_message>(ctx, target, 0u, 0u);
    call<object_send_message>(ctx, target_partner, 0u, 0u);
    call<actor_slot_bind>(ctx, 0u, target, 0u);
    // Selecting slot 0 makes the target just bound the current object. The placing and the focus
    // below both act on the current object, so the bind and this call must come first.
    call<current_object_select_actor>(ctx, 0u);
    place_copied(ctx, current_object(ctx), d_begin_place);
    running(ctx).set_focus(current_object(ctx));
    game_flow(ctx).set_music_request(scene_d_music);
    flash_set(ctx, false);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x7d0, tovak3a_setup_d_end, () -> void) {
    charge(ctx, 10);
    flash_set(ctx, true);
    game_flow(ctx).set_music_request(level_music);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x7f4, tovak3a_goal_objects_place, () -> void) {
    charge(ctx, 20);
    for (const auto& [id, block] : {std::pair{goal_a, goal_a_place}, std::pair{goal_b, goal_b_place}}) {
        // Each object is looked up on its own, so if one is missing the other is still placed.
        const u32 o = found(ctx, id, "goal place");
        if (o != 0) call<object_set_position>(ctx, game_object(ctx, o), long_vector(ctx, at(block)), 1u);
    }
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x864, tovak3a_setup_b_begin, () -> void) {
    charge(ctx, 30);
    {
        // The inner scope closes the frame straight after the bind, so the address of the copy is
        // good only during that call.
        guest_frame_of<place_frame> frame(ctx);
        call<actor_slot_bind_zero>(ctx, 0u, copied(ctx, &frame.slots, b_begin_place).at);
    }
    call<object_face_point>(ctx, face_point_request(ctx, at(b_facing)));
    running(ctx).set_focus(player_object(ctx));
    call<actor_slot_bind>(ctx, 1u, guard_b, 0u);
    // Just the first of the two call blocks runs here, while the pair scene runs both.
    scripts_call(ctx, pair_calls, 1);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x8ec, tovak3a_setup_b_end, () -> void) {
    charge(ctx, 10);
    script_return(ctx, guard_b);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x920, tovak3a_setup_c_begin, () -> void) {
    charge(ctx, 60);
    struct binding {
        u32 slot;
        s32 id;
        u32 place;  // image offset, 0 none
    };
    const binding bindings[] = {{0, 1663, c_places[3]}, {1, guard_a, c_places[0]}, {2, guard_b, c_places[1]},
                                {3, guard_c, c_places[2]}, {4, 1616, 0},           {6, goal_a, c_places[4]},
                                {7, goal_b, c_places[5]}, {8, 1664, 0},            {5, 1559, 0},
                                {9, watcher, 0}};
    // A place of 0 is passed on as a null address; sending it through at() would turn it into the
    // image's base address instead.
    for (const binding& b : bindings) call<actor_slot_bind>(ctx, b.slot, b.id, b.place != 0 ? at(b.place) : 0u);
    scripts_call(ctx, c_calls, 4);
    // Slot 1 holds guard_a, so the focus falls on that guard; the binding loop has to run before
    // this.
    call<current_object_select_actor>(ctx, 1u);
    running(ctx).set_focus(current_object(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0xa38, tovak3a_setup_c_end, () -> void) {
    charge(ctx, 30);
    // Slots 0 to 3, object 1663 and the three guards, are handed over for deletion, while the loop
    // leaves the objects in slots 4 to 9 alone. An empty slot is skipped.
    for (u32 slot = 0; slot < 4; ++slot) {
        const u32 o = running(ctx).actors(slot);
        if (o != 0) call<object_post_delete>(ctx, game_object(ctx, o), 1u);
    }
    call<object_send_message>(ctx, watcher, 2u, 0u);
    // Slot 9 was bound to the watcher when the scene began, so this clears the hidden bit of the
    // object that has just been sent message 2.
    call<tovak3a_slot9_shown_set>(ctx, 1u);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0xaec, tovak3a_slot9_shown_set, (u32 shown) -> void) {
    charge(ctx, 10);
    const u32 o = running(ctx).actors(shown_slot);
    // The slot may be empty: nothing to show or hide then.
    if (o == 0) {
        log_printf("tovak3a slot 9 shown: no object in slot 9\n");
        return;
    }
    const game_object g(ctx, o);
    g.set_flags_c(shown != 0 ? g.flags_c() & ~hidden_bit : g.flags_c() | hidden_bit);
}
