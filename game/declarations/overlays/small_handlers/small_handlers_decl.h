// Small handlers that several level images link as modules of their own:
// the sound environment hook and its shutdown hook, two short level event
// scripts, the release handler of classes that own one mesh instance and
// interaction points, the activation query, and the release handler of
// classes that hold one looping sound. The level data reaches each through
// a pointer; nothing calls them by name.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/level_event_slot.h"

namespace small_handlers {
// sound_environment_apply: the emitter value and reverb depth of the two
// environments (the world renderer's flags bit `quiet` selects the second).
constexpr u32 quiet = 0x8;
constexpr u32 open_value = 0x2100, quiet_value = 0x1b00;
constexpr u32 open_reverb = 64, quiet_reverb = 0;
// trigger_message_script: the two triggers and the objects they wake.
constexpr u32 first_trigger = 55, second_trigger = 56;
constexpr s32 first_object = 44, second_object = 52;
// message_retry_script: message 1 to this object until it answers.
constexpr s32 retry_object = 2088;
constexpr u32 activation_bit = 0x10;
}  // namespace small_handlers

// The release handler of a class with a mesh instance chain at private +0
// and `points` interaction points from private +4.
struct model_points_layout {
    image_ref image;
    u32 release;
    u32 points;
};
inline constexpr model_points_layout model_points_in_tovak2a{tovak2a_image, 0x132b4, 4};
inline constexpr model_points_layout model_points_in_tovak3c{tovak3c_image, 0xa0d8, 2};
static_assert(model_points_in_tovak2a.points <= 4 && model_points_in_tovak3c.points <= 4 &&
              model_points_in_tovak2a.release < tovak2a_image.size && model_points_in_tovak3c.release < tovak3c_image.size);

GUEST_OVERLAY_DECLARE(tovak2a, 0xce0, sound_environment_apply, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0xd50, sound_environment_exit, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x1890, trigger_message_script, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak2a, 0x1be8, message_retry_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x132b4, model_points_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3c, 0xa0d8, model_points_release_tovak3c, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x134c8, activation_query,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0xe9c8, held_sound_release_tovak2b, () -> void);

#define QEL_SMALL_HANDLER_ROWS_TOVAK2A                                                                 \
    sound_environment_apply::offset, sound_environment_exit::offset, trigger_message_script::offset,   \
        message_retry_script::offset, model_points_release::offset, activation_query::offset
#define QEL_SMALL_HANDLER_ROWS_TOVAK2B held_sound_release_tovak2b::offset
#define QEL_SMALL_HANDLER_ROWS_TOVAK3C model_points_release_tovak3c::offset

// The one body of the release handler, over an image's layout.
void model_points_release_in(guest_context& ctx, const model_points_layout& l);
// The one body of the activation query (message 0: the activation bit of the
// live object's flags A, else of the entity record's flags).
u32 activation_query_in(guest_context& ctx, const entity_record& entity, u32 object, u32 message, u32 argument);
