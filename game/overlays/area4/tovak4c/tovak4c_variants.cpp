// The tovak4c forms of linked routines, its copies of level 2b's stream stop
// hook and release, and its trap rows.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/area4.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/declarations/overlays/level_2b/small_objects_decl.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/bezier_mover_block.h"
#include "game/records/game_object.h"

GUEST_OVERLAY_FUNCTION(tovak4c, 0x9f4, tovak4c_level_music, () -> u32) {
    charge(ctx, 3);
    game_flow(ctx).set_music_request(tovak4c_data::level_music);
    return (u32)tovak4c_data::level_music;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xaa4, stream_stop_hook_tovak4c, () -> void) {
    charge(ctx, 4);
    call<stream_stop>(ctx, 0u);
}

// The level buffers freed, then the stream stopped; the stop's result
// register is passed on.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xac4, tovak4c_level_end, () -> u32) {
    charge(ctx, 6);
    call<level_buffers_free_tovak4c>(ctx);
    call<stream_stop>(ctx, 0u);
    return ctx.r[reg_v0];
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xbc68, bezier_mover_release, () -> void) {
    charge(ctx, 8);
    const bezier_mover_block p(ctx, game_object(ctx, current_object(ctx)).private_block());
    held_sound_stop(ctx, p.sound());
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xf208, model_release_b_tovak4c, () -> void) {
    model_release_b_in(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x1a500, data_word_trap_tovak4c, () -> void) {
    image_data_word_trap(ctx, tovak4c_image, 0x1a500);
}
GUEST_OVERLAY_FUNCTION(tovak4c, 0x1a610, data_word_trap_tovak4c_b, () -> void) {
    image_data_word_trap(ctx, tovak4c_image, 0x1a610);
}
GUEST_OVERLAY_FUNCTION(tovak4c, 0x1a618, data_word_trap_tovak4c_c, () -> void) {
    image_data_word_trap(ctx, tovak4c_image, 0x1a618);
}
