// The tovak4b forms of linked routines and its trap rows.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/overlays/area4/area4.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/declarations/overlays/grid_character/grid_character_decl.h"

// The arguments pass through unchanged; the controller's result comes back.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x874, tovak4b_sequence_forward, () -> u32) {
    charge(ctx, 3);
    return call<tovak4b_sequence_controller>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x8bc, tovak4b_level_music, () -> u32) {
    charge(ctx, 3);
    game_flow(ctx).set_music_request(tovak4b_data::level_music);
    return (u32)tovak4b_data::level_music;
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x757c, held_mesh_release_tovak4b, () -> void) {
    held_mesh_chain_release(ctx);
}
GUEST_OVERLAY_FUNCTION(tovak4b, 0x7d3c, held_mesh_release_tovak4b_b, () -> void) {
    held_mesh_chain_release(ctx);
}

// The image's copy of the HUD load, which does nothing.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x82e8, hud_load_tovak4b, () -> void) { charge(ctx, 2); }

GUEST_OVERLAY_FUNCTION(tovak4b, 0xe564, object_event_forward_tovak4b, (object_event event) -> void) {
    grid_character_event(ctx, event);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x13758, data_word_trap_tovak4b, () -> void) {
    image_data_word_trap(ctx, tovak4b_image, 0x13758);
}
GUEST_OVERLAY_FUNCTION(tovak4b, 0x13828, data_word_trap_tovak4b_c, () -> void) {
    image_data_word_trap(ctx, tovak4b_image, 0x13828);
}
