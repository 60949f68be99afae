// Level 3c's level routines and the two-button control's update.
#include "game/overlays/level_3b_3g/tovak3c.h"

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/model_points_block.h"

using namespace tovak3c_ids;

namespace {
u32 at(u32 offset) { return tovak3c_image.address(offset); }
u32 ask(guest_context& ctx, s32 id) { return call<object_send_message>(ctx, id, 0u, 0u); }

// The two buttons' destinations (two words each) copied to the frame.
struct destinations_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_ARRAY(u32, word, 16, 4);
    using guest_record::guest_record;
    // Button 0's pair starts at word 0 and button 1's at word 2, which is 8 bytes further on. The
    // result is a guest address inside the frame, so it is good only while the frame is in scope.
    u32 destination(u32 button) const { return word_address(2 * button); }
};
}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3c, 0x7e0, tovak3c_pickup_notify, () -> void) {
    charge(ctx, 8);
    call<pickup_apply>(ctx, notify_pickup);
    call<object_send_message>(ctx, notified, 0u, 0u);
}

// The buffers, the prepared item and the music are handled on each call. The scene and its item
// wait on a state byte that is set to 1 afterwards, so a later call that finds it at 1 skips both.
GUEST_OVERLAY_FUNCTION(tovak3c, 0x810, tovak3c_level_start, () -> void) {
    charge(ctx, 24);
    call<level_buffers_alloc_tovak3c>(ctx);
    call<item_state_routine>(ctx, prepared_item);
    if (level_state_table(ctx, opening_shown) != 1) {
        call<item_acquire>(ctx, first_visit_item);
        call<cutscene_start>(ctx, at(tovak3c_data::opening_scene), 0u);
        level_state_table.set(ctx, opening_shown, 1);
    }
    game_flow(ctx).set_music_request(level_music);
}

// Yields until the refused byte reads 1, which two_button_update writes when a button is pressed
// while switch_a answers 0. If the byte is already 1, the scene starts without a yield.
GUEST_OVERLAY_FUNCTION(tovak3c, 0x920, tovak3c_flag_scene, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    (void)slot;
    while (level_state_table(ctx, refused) != 1) call<task_yield>(ctx);
    call<cutscene_start>(ctx, at(tovak3c_data::flag_scene), 0u);
}

// One nonzero answer from either switch ends the wait, and then both get message 2, including the
// one that still answered 0.
GUEST_OVERLAY_FUNCTION(tovak3c, 0x988, tovak3c_switch_pair_watch, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    (void)slot;
    while (ask(ctx, switch_a) == 0 && ask(ctx, switch_b) == 0) call<task_yield>(ctx);
    call<object_send_message>(ctx, switch_a, 2u, 0u);
    call<object_send_message>(ctx, switch_b, 2u, 0u);
}

// The layout supplies only the image and its destinations. The object, sound and state ids come
// from tovak3c_ids for all four levels, so changing one there changes every level's control.
void two_button_update(guest_context& ctx, const two_button_layout& l) {
    charge(ctx, 30);
    // The destinations copied to the frame, above the callees' 16 home bytes.
    guest_frame_of<destinations_frame> frame(ctx);
    for (u32 i = 0; i < 4; ++i) frame->set_word(i, guest_read32(ctx, l.image.address(l.destinations) + 4 * i));
    const model_points_block block(ctx, game_object(ctx, current_object(ctx)).private_block());
    for (u32 button = 0; button < 2; ++button) {
        if ((block.point(button).flags() & interact_bits::used) == 0) continue;
        call<sound_play>(ctx, button_sound, 0u, 0u, 0u, 0);
        // switch_a alone decides for both buttons; switch_b is not asked here.
        if (ask(ctx, switch_a) != 0) {
            // The argument points into this call's frame, not into the image, so the pair is there
            // only until the update returns.
            call<object_send_message>(ctx, driven, go_message, frame->destination(button));
        } else {
            call<object_send_message>(ctx, driven, refuse_message, refuse_argument);
            level_state_table.set(ctx, refused, 1);
        }
        return;  // one button a frame, A first
    }
}

// The variadic part swallows the offsets in each row, since the layout already holds them. The
// tovak3d row, for example, becomes tovak3d_two_button_update at 0xbac8, reading its destinations
// at 0x4e0.
#define QEL_TWO_BUTTON_BODY(ov, ...) \
    GUEST_OVERLAY_FUNCTION(ov, two_button_in_##ov.update, ov##_two_button_update, () -> void) { two_button_update(ctx, two_button_in_##ov); }
QEL_TWO_BUTTON_IMAGES(QEL_TWO_BUTTON_BODY)
#undef QEL_TWO_BUTTON_BODY
