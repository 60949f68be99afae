// Level 2c (`tovak2c`): the small modules it links first (a cutscene step
// that sets the level's restore word, a pair of first-visit item callbacks,
// a two-message trigger script, the activation mark, an animation request by
// variant, two chain releases, a respawner and a sound starter), its four
// event scripts and the task of its patrolling character. The level data
// reaches each through a pointer; nothing calls them by name.
#pragma once
#include "game/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/level_event_slot.h"

// One image's copy of `level_flag_word_set`: the word it writes and whether
// it stores its argument (tovak2c) or always 0 (tovak4a).
struct level_flag_word_layout {
    image_ref image;
    u32 word;
    bool stores_argument;
};
inline constexpr level_flag_word_layout level_flag_word_in_tovak2c{tovak2c_image, 0x12c24, true};
inline constexpr level_flag_word_layout level_flag_word_in_tovak4a{tovak4a_image, 0x115ec, false};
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

#define QEL_TOVAK2C_LEVEL_ROWS                                                                               \
    level_flag_word_set::offset, item_gift_first_visit::offset, item_take_first_visit::offset,               \
        tovak2c_trio_script::offset, tovak2c_exit_script::offset, trigger_message_pair_script::offset,       \
        tovak2c_objective_script::offset, tovak2c_killed_notify_script::offset, tovak2c_patrol_task::offset, \
        message_mark_object_tovak2c::offset, variant_anim_request::offset, model_chain_release::offset,      \
        template_respawn::offset, message_mark_object_tovak2c_b::offset, object_sound_start::offset,         \
        model_chain_release_clear::offset
#define QEL_TOVAK4A_LEVEL_ROWS level_flag_word_set_tovak4a::offset

namespace tovak2c_data {
constexpr u32 gift_scene = 0x13178, take_scene = 0x12f44;  // cutscene definitions
constexpr u32 object_sound = 0x137a8;                      // 28-byte sound definition
constexpr u32 objective_scenes[2] = {0x12830, 0x12b20};
constexpr u32 use_point = 0x1b284;                         // 48-byte interaction point
constexpr u32 patrol_points = 0x140ec;                     // two 8-byte points
constexpr u32 gift_byte = 118, take_byte = 117, exit_byte = 119;
}  // namespace tovak2c_data
static_assert(image_fits<u32>(tovak2c_image, tovak2c_data::gift_scene) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::object_sound + 24) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::use_point + 44) &&
              image_fits<u32>(tovak2c_image, tovak2c_data::patrol_points + 12));
