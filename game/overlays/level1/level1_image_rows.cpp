// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/declarations/overlays/level1/level1_hints_decl.h"
#include "game/declarations/overlays/level1/level1_panel_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

// Names, for each of five level images, the offsets of the functions this module supplies to it.
// An entry is the `offset` constant of a function declared elsewhere, so a function that moves
// within its image changes at its own declaration and not in these lists. The first image has by
// far the longest list, and its last two entries are macros that stand for further rows. No comma
// is written between them here, so the separator has to come from the macros themselves.
IMAGE_ROWS(tovak1, emitter_init_tovak1::offset, emitter_destroy_tovak1::offset, emitter_update_tovak1::offset,
           scene_actor_setup::offset, scene_eye_timetable::offset, scene_end_restore_player::offset,
           scene_end_object_states::offset, scene_focus_player_place_a::offset,
           scene_slot_steps_pickup_a::offset, scene_focus_player_place_b::offset,
           scene_slot_steps_pickup_b::offset, scene_slot0_place_face::offset,
           scene_end_world_settings::offset, scene_spawn_five_actors::offset, scene_letterbox_call::offset,
           area_resource_set_load::offset, area_resource_set_release::offset, level_first_visit::offset,
           music_silence_watch::offset, player_zone_kind_find::offset, player_zone_kind_get::offset,
           actor_zone_choice_update::offset, level_buffers_alloc_hook::offset,
           level_buffers_free_hook::offset, scene_music_word_3::offset, scene_pickup_16::offset,
           scene_focus_player_place::offset, scene_triple_explosion::offset, scene_end_render_skip::offset,
           scene_end_pickup_10::offset, scene_camera_push::offset, scene_camera_follow::offset,
           scene_camera_pop::offset, point_behind_current_object::offset, colour_block_mark_init::offset,
           activation_message_handler::offset, impact_shake::offset, collision_marker_init::offset,
           activation_message_handler_2::offset, scripted_toggle_init::offset,
           scripted_toggle_message::offset, breakable_init::offset, breakable_destroy::offset,
           breakable_message::offset, breakable_event::offset, breakable_destroyed_step::offset,
           toggle_switch_init::offset, toggle_switch_update::offset, toggle_switch_destroy::offset,
           toggle_switch_message::offset, heading_change_pick::offset, script_hint_wake_scene::offset,
           script_combine_item_point::offset, script_wave_sequence::offset, script_switch_sequence::offset,
           script_item_swap_scene::offset, script_release_scene::offset, script_track_sequence::offset,
           script_cond_scene::offset, script_cond_cue::offset, script_scene_point::offset,
           script_pair_wake::offset, character_entry_walk::offset, character_entry_walk_b::offset,
           character_entry_alert::offset, character_entry_alert_delayed::offset,
           character_entry_linked::offset, character_entry_turn::offset, character_entry_chase::offset,
           QEL_TOVAK1_HINT_ROWS QEL_TOVAK1_PANEL_ROWS);
// An offset counts within one image, so a function is listed under the image its definition names:
// scene_place_three_actors is defined for tovak2a at 0x818, a number that has no such meaning in
// another image.
IMAGE_ROWS(tovak2a, scene_place_three_actors::offset, scene_spawn_three_actors::offset);
// This function and its tovak2d twin share one body but sit at 0x1a6c and 0x760, which is why they
// are two functions with a row apiece.
IMAGE_ROWS(tovak2c, game_flag_127_set::offset);
IMAGE_ROWS(tovak2d, game_flag_127_set_tovak2d::offset);
// These six have namesakes without the suffix in the tovak1 list. The two sets must not be
// swapped, since the offsets belong to different images.
IMAGE_ROWS(ti, colour_block_mark_init_ti::offset, activation_message_handler_ti::offset,
           impact_shake_ti::offset, emitter_init_ti::offset, emitter_destroy_ti::offset,
           emitter_update_ti::offset);
