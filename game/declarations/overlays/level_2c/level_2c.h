// Level 2c (`tovak2c`): the small modules it links first (a cutscene step
// that sets the level's restore word, a pair of first-visit item callbacks,
// a two-message trigger script, the activation mark, an animation request by
// variant, two chain releases, a respawner and a sound starter), its four
// event scripts and the task of its patrolling character. The level data
// reaches each through a pointer; nothing calls them by name.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/level_event_slot.h"

// One image's copy of `level_flag_word_set`: the word it writes and whether
// it stores its argument (tovak2c) or always 0 (tovak4a).
struct level_flag_word_layout {
    image_ref image;
    u32 word;
    bool stores_argument;
};
inline constexpr level_flag_word_layout level_flag_word_in_tovak2c{
    .image = tovak2c_image, .word = 0x12c24, .stores_argument = true};
inline constexpr level_flag_word_layout level_flag_word_in_tovak4a{
    .image = tovak4a_image, .word = 0x115ec, .stores_argument = false};
static_assert(image_fits<u32>(tovak2c_image, level_flag_word_in_tovak2c.word) &&
              image_fits<u32>(tovak4a_image, level_flag_word_in_tovak4a.word));

GUEST_OVERLAY_DECLARE(tovak2c, 0xfc8, level_flag_word_set, (u32 value) -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x868, level_flag_word_set_tovak4a, (u32 value) -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x17dc, item_gift_first_visit, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1840, item_take_first_visit, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1a7c, tovak2c_trio_script, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak2c, 0x1b10, tovak2c_exit_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1df4, trigger_message_pair_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1e44, tovak2c_objective_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x20a4, tovak2c_killed_notify_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x2104, tovak2c_patrol_task, (u32 argument) -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x7d64, message_mark_object_tovak2c,
                      (entity_record entity, u32 object, s32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0x7d90, variant_anim_request, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x7e64, model_chain_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x103f4, template_respawn, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x10464, message_mark_object_tovak2c_b,
                      (entity_record entity, u32 object, s32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak2c, 0x10968, object_sound_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x10af0, model_chain_release_clear, () -> void);
// Level 4a's copies of the chain release (the level-6 copies are in level_6_copies.h).
GUEST_OVERLAY_DECLARE(tovak4a, 0x3528, model_chain_release_tovak4a, () -> void);
GUEST_OVERLAY_DECLARE(tovak4a, 0x36c8, model_chain_release_tovak4a_b, () -> void);

// The cutscene routines (a definition names each as its start, per-frame or
// end routine, or a step calls it): none takes an argument.
GUEST_OVERLAY_DECLARE(tovak2c, 0x9cc, tovak2c_pair_place_hook, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xb64, tovak2c_alarm_start_hook, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xc50, tovak2c_dim_sequence_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xd6c, tovak2c_dim_sequence_frame, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xecc, tovak2c_dim_sequence_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0xfd4, tovak2c_lamp_sequence_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1084, tovak2c_hum_sequence_frame, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x114c, tovak2c_lamp_sequence_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1230, tovak2c_lights_off_step, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1288, tovak2c_lights_on_step, () -> void);
// The alarm countdown's level hooks.
GUEST_OVERLAY_DECLARE(tovak2c, 0x138c, tovak2c_countdown_frame, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1770, tovak2c_countdown_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x178c, tovak2c_countdown_shutdown, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1898, tovak2c_exit_stream_stop, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x18e0, tovak2c_jets_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1920, tovak2c_jets_frame, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1a14, tovak2c_jets_release, () -> void);

#define QEL_TOVAK2C_LEVEL_ROWS                                                                               \
    level_flag_word_set::offset, item_gift_first_visit::offset, item_take_first_visit::offset,               \
        tovak2c_trio_script::offset, tovak2c_exit_script::offset, trigger_message_pair_script::offset,       \
        tovak2c_objective_script::offset, tovak2c_killed_notify_script::offset, tovak2c_patrol_task::offset, \
        message_mark_object_tovak2c::offset, variant_anim_request::offset, model_chain_release::offset,      \
        template_respawn::offset, message_mark_object_tovak2c_b::offset, object_sound_start::offset,         \
        model_chain_release_clear::offset, tovak2c_pair_place_hook::offset, tovak2c_alarm_start_hook::offset,  \
        tovak2c_dim_sequence_begin::offset, tovak2c_dim_sequence_frame::offset, tovak2c_dim_sequence_end::offset, \
        tovak2c_lamp_sequence_begin::offset, tovak2c_hum_sequence_frame::offset,                              \
        tovak2c_lamp_sequence_end::offset, tovak2c_lights_off_step::offset, tovak2c_lights_on_step::offset,     \
        tovak2c_countdown_frame::offset, tovak2c_countdown_init::offset, tovak2c_countdown_shutdown::offset,   \
        tovak2c_exit_stream_stop::offset, tovak2c_jets_init::offset, tovak2c_jets_frame::offset,              \
        tovak2c_jets_release::offset
#define QEL_TOVAK4A_LEVEL_ROWS \
    level_flag_word_set_tovak4a::offset, model_chain_release_tovak4a::offset, model_chain_release_tovak4a_b::offset

namespace tovak2c_data {
constexpr u32 gift_scene = 0x13178, take_scene = 0x12f44;  // cutscene definitions
constexpr u32 object_sound = 0x137a8;                      // 28-byte sound definition
constexpr u32 objective_scenes[2] = {0x12830, 0x12b20};
constexpr u32 use_point = 0x1b284;                         // 48-byte interaction point
constexpr u32 patrol_points = 0x140ec;                     // two 8-byte points
constexpr u32 gift_byte = 118, take_byte = 117, exit_byte = 119;
// The cutscene routines.
constexpr u32 animator_template = 0x12b54;  // value_animator_template
constexpr u32 lamp_targets[3] = {0x12b68, 0x12b78, 0x12b88};
constexpr u32 dim_targets[4] = {0x12b98, 0x12ba8, 0x12bb8, 0x12bc8};
constexpr u32 lamp_light_anchor = 0x12bd8, dim_light_anchor = 0x12bf8, light_vector = 0x12c18;
constexpr u32 saved_light_level = 0x12c20;  // s16
constexpr u32 restore_word = 0x12c24;       // level_flag_word_in_tovak2c.word
constexpr u32 hum_handle = 0x13174;         // s32, -1 none
constexpr u32 sound_table = 0x13428;        // 28-byte sound definitions
constexpr u32 pair_positions[2] = {0x15028, 0x15030};  // three s16 each
constexpr u32 pair_scripts[2] = {0x15060, 0x150c4};
constexpr u32 scene_light = 0x1ae70;  // draw-node handle
constexpr u32 scene_animators[4] = {0x1b274, 0x1b278, 0x1b27c, 0x1b280};
// The jets of the alarm.
constexpr u32 jets[2] = {0x126b0, 0x126b4};  // particle groups, 0 none
constexpr u32 jet_vector = 0x131bc;          // three s16 in the jets' particle data
constexpr u32 jet_template = 0x131e4;
}  // namespace tovak2c_data
static_assert(image_fits<u32>(tovak2c_image, tovak2c_data::gift_scene) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::object_sound + 24) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::use_point + 44) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::patrol_points + 12));
static_assert(tovak2c_data::restore_word == level_flag_word_in_tovak2c.word &&
              image_fits<u32>(tovak2c_image, tovak2c_data::scene_animators[3]) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::sound_table, 7 * 45) &&
              image_fits<u16>(tovak2c_image, tovak2c_data::pair_positions[1], 3) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::scene_light) &&
              image_fits<u16>(tovak2c_image, tovak2c_data::jet_vector, 3) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::jets[1]));
