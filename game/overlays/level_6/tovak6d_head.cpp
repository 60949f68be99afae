// Level 6d's script head: its two cutscene casts, the actor scripts and music
// of the first cutscene, the checkpoint zone, the finale's set-up (the object
// it creates and the final cast) and end (the level session ends with exit
// code 1), and two cutscene starts.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/level_2a/level_2a_internal.h"
#include "game/overlays/level_6/level_6.h"
#include "game/records/character_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

// Stages the level's cutscenes and its ending in parameterless steps. The casting steps bind
// objects to the running cutscene's slots and then set its focus, while others message the
// machine, start actor scripts or launch a scene. The finale's set-up keeps the object it spawns
// in a shared variable, from which the end step later deletes it. Where an actor, a character or a
// cutscene is missing, the work that depends on it is skipped.
constexpr s32 companion = 4, machine = 64;
// Paired by index with actor_scripts: object 30 takes the first script and 28 the second.
constexpr s32 scripted[2] = {30, 28};
constexpr u32 scripted_lookup = 10;  // object_lookup flags
constexpr s16 music_first_scene = 54, music_finale = 55;
constexpr u32 checkpoint_zone = 2057, checkpoint_group = 4;
constexpr u16 finale_type = 175;
constexpr s32 finale_cast[3] = {2062, 2064, 2133};  // slots 1-3
constexpr s16 finale_scale = 5120;
constexpr s32 session_over = 1;

u32 at(u32 offset) { return tovak6d_image.address(offset); }

// The running cutscene's record focus; nothing while no cutscene runs.
void set_focus(guest_context& ctx, u32 object) {
    if (const u32 r = cutscene_current(ctx)) cutscene_record(ctx, r).set_focus(object);
}
// Gives 0 when no cutscene runs, which slot_3_view_item treats like an empty slot.
u32 slot_object(guest_context& ctx, u32 slot) {
    const u32 r = cutscene_current(ctx);
    return r != 0 ? cutscene_record(ctx, r).actors(slot) : 0;
}

// The view item of the slot-3 object's model, 0 when any link is missing.
u32 slot_3_view_item(guest_context& ctx) {
    // After the finale's cast is bound, slot 3 belongs to the last entry of finale_cast, 2133.
    const u32 o = slot_object(ctx, 3);
    const u32 model = o != 0 ? game_object(ctx, o).model_instance() : 0;
    return model != 0 ? model_instance(ctx, model).view_item() : 0;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6d, 0x200, level6d_cutscene_cast_bind_a, () -> void) {
    call<actor_slot_bind_zero>(ctx, 0u, at(cast_a_place));
    call<actor_slot_bind>(ctx, 1u, companion, 0u);
    call<actor_slot_bind>(ctx, 2u, machine, 0u);
    // Has to follow the binds, because the focus becomes whatever object slot 1 holds at this
    // moment.
    set_focus(ctx, slot_object(ctx, 1));
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x258, level6d_cutscene_actors_start, () -> void) {
    call<object_send_message>(ctx, machine, 3u, 0u);
    for (u32 i = 0; i < 2; ++i) {
        const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, scripted[i], scripted_lookup);
        // An id without a live object is passed over, and the other actor's script can still
        // start.
        if (r.live) call<actor_script_start>(ctx, r.found, at(actor_scripts[i]));
    }
    game_flow(ctx).set_music_request(music_first_scene);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x2ec, level6d_cutscene_cast_bind_b, () -> void) {
    // Unlike the first cast, this one leaves the machine out and binds slot 0 with 0 in place of a
    // place record.
    call<actor_slot_bind_zero>(ctx, 0u, 0u);
    call<actor_slot_bind>(ctx, 1u, companion, 0u);
    set_focus(ctx, slot_object(ctx, 1));
    call<stream_request>(ctx, 1u, 1u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x340, level6d_checkpoint_zone, () -> void) {
    const u32 zone = call<zone_find_by_id>(ctx, checkpoint_zone, checkpoint_group, 0u);
    const u32 player = player_object(ctx);
    const u32 character = player != 0 ? game_object(ctx, player).character() : 0;
    if (character != 0)
        character_record(ctx, character).set_cutscene_zone(zone);
    else
        log_printf("tovak6d checkpoint zone: the player has no character record\n");
    // Runs last, so the character's cutscene zone is already updated when the checkpoint is
    // stored. It also runs when there was no character to update.
    call<checkpoint_store>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x384, level6d_finale_setup, () -> void) {
    // The template is filled first because the spawn on the next line builds its object from it.
    call<spawn_template_set>(ctx, finale_type, (u8)0, (s16)0, (s16)0, (s16)0, (u16)0);
    // Kept so that level6d_finale_end can find this object and delete it.
    tovak6d_finale_object.set(ctx, call<object_spawn_from_template>(ctx, 0u));
    game_flow(ctx).set_music_request(music_finale);
    call<actor_slot_bind_zero>(ctx, 0u, at(finale_place));
    // Index i fills slot i + 1, so 2062, 2064 and 2133 go to slots 1, 2 and 3.
    for (u32 i = 0; i < 3; ++i) call<actor_slot_bind>(ctx, i + 1, finale_cast[i], 0u);
    call<scene_point_apply>(ctx, at(finale_point));
    set_focus(ctx, player_object(ctx));
    // The links are followed again before each store.
    for (u32 i = 0; i < 3; ++i) {
        const u32 item = slot_3_view_item(ctx);
        // A break in the chain ends the set-up here, with the spawn, music, cast and focus steps
        // already done; what is lost is the colour stores. With no cutscene running, the first
        // pass already stops here.
        if (item == 0) {
            log_printf("tovak6d finale set-up: the slot-3 object has no model view item\n");
            return;
        }
        view_item(ctx, item).set_second_colour(i, finale_scale);
    }
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x47c, level6d_finale_end, () -> void) {
    // The exit code is set after this in either case, so the session ends even when there is
    // nothing to delete.
    if (const u32 o = tovak6d_finale_object(ctx))
        call<object_post_delete>(ctx, game_object(ctx, o), 1u);
    else
        log_printf("tovak6d finale end: no finale object to delete\n");
    game_flow(ctx).set_exit_code(session_over);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x4ac, level6d_cutscene_start_a, () -> void) {
    // The machine gets message 2 before the scene starts; level6d_cutscene_actors_start sends it
    // message 3.
    call<object_send_message>(ctx, machine, 2u, 0u);
    call<cutscene_start>(ctx, at(scene_a), 0u);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0x4e4, event_call_stub_tovak6d, () -> void) {
    // Starts its scene without a message to the machine, unlike level6d_cutscene_start_a.
    call<cutscene_start>(ctx, at(event_scene), 0u);
}
