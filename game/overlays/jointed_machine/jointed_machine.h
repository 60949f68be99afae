// The jointed machine: a level object built as a chain of five joints (a
// base turning about y, three hinged links bending in the base's vertical
// plane, a tool head swivelling about the last link's y axis). Each frame it
// swings toward the object its actor record tracks and reaches for it with a
// two-link arm solution, switching a tool effect on with a held sound;
// without a target it folds back to a rest pose; a message freezes it for a
// number of frames; dying, it changes colour, sets off explosions at its
// joints and deletes itself. A linked part object shares its hit points.
// Three images carry the code, each at one code shift and one data shift
// from tovak4d's copy (ti has no explosion routine); every routine is one
// body over the image's layout record, with a thin row per image.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/jointed_machine_state.h"
#include "game/records/joint_limit_entry.h"
#include "game/records/long_vector.h"
#include "game/records/machine_reach_row.h"
#include "game/records/object_event.h"

namespace jointed_machine {
// Routine offsets in tovak4d (the other images add their code shift).
constexpr u32 init_at = 0x9fb4, cleanup_at = 0x9ff4, joint_transform_at = 0xa0a0, aim_at = 0xa7b4,
              update_at = 0xb04c, message_at = 0xbf48, event_at = 0xbff0, explode_at = 0xc05c,
              part_event_at = 0xc08c;
// The six death actions the death table names: an explosion at joint 0..4, nothing.
constexpr u32 death_actions[6] = {0xb7d8, 0xb7e4, 0xb7f0, 0xb7fc, 0xb808, 0xbe64};
constexpr u32 no_death_action = 5;
constexpr u32 death_table_words = 9;  // death timer 2..10
// Data offsets in tovak4d (the other images add their data shift). The reach
// table's four rows lie just before the limits table: four variants.
constexpr u32 reach_rows = 0x135a4, limit_rows = 0x135c4;
constexpr u32 variants = 4;
constexpr u32 item_descriptors[variants] = {0x13778, 0x1378c, 0x137a0, 0x137dc};
constexpr u32 joint_explosion = 0x137f0, machine_explosion = 0x13898;
constexpr u32 scratch_angles_after_matrix = 0x20;  // the short angle vector follows the scratch matrix

constexpr u32 tool_point = 0x1c58;         // model data: three s16
constexpr u32 bone_driven = 0xc0;          // bone flags: the machine writes the world matrix
constexpr u32 item_shown_setup = 0x80;     // model view item flags at set-up
constexpr u32 item_dying = 0x10;           // ... once dying
constexpr u32 colour_target = 0x800efcf8;  // the colour record the dying machine fades to
constexpr u32 colour_mode = 2, colour_frames = 60;
constexpr s16 delete_frame = 60, first_action_frame = 2, last_action_frame = 10;
// Sounds: a start sound (one of three), the held sound of each variant pair.
constexpr u32 start_sound = 267, start_sounds = 3;
constexpr u32 held_sound_01 = 270, held_sound_2 = 271, held_sound_3 = 272;
constexpr s16 start_cooldown = 30;
// Tool-effect holds of variants 2 and 3: on, refreshed while aligned.
constexpr s16 hold_on_2 = 60, hold_refresh_2 = 3, hold_on_3 = 30, hold_refresh_3 = 6;
constexpr s16 out_of_reach_error = 0x7f4;
// The rest pose and the velocities preset for it.
constexpr s16 rest_velocity[4] = {11, 22, -45, 45};
constexpr s32 rest_angle_1 = 0x200, rest_angle_2 = -0x38e;
// The aim.
constexpr s32 standoff_margin = 400, short_standoff = 20;
}  // namespace jointed_machine

struct jointed_machine_layout {
    image_ref image;
    u32 code_shift, data_shift;  // from tovak4d's copy
    u32 scratch_matrix;          // gte_matrix shared by every machine of the image
    u32 death_table;             // nine words naming death actions
    constexpr u32 code(u32 at) const { return at + code_shift; }
    constexpr u32 data(u32 at) const { return at + data_shift; }
    u32 address(u32 data_at) const { return image.address(data(data_at)); }
    u32 scratch_angles() const { return image.address(scratch_matrix + jointed_machine::scratch_angles_after_matrix); }
};

constexpr bool jointed_machine_layout_fits(const jointed_machine_layout& l) {
    using namespace jointed_machine;
    return l.code(part_event_at) < l.image.size && image_fits<u16>(l.image, l.data(reach_rows), 4 * variants) &&
           image_fits<u16>(l.image, l.data(limit_rows), joint_limit_entry::row_size / 2 * variants) &&
           image_fits<u32>(l.image, l.data(item_descriptors[3])) && image_fits<u32>(l.image, l.data(joint_explosion)) &&
           image_fits<u32>(l.image, l.data(machine_explosion)) && image_fits<u32>(l.image, l.scratch_matrix, 8 + 2) &&
           image_fits<u32>(l.image, l.death_table, death_table_words);
}

// image, code shift, data shift, scratch matrix, death table
#define QEL_JOINTED_MACHINE_IMAGES(X)               \
    X(tovak4d, 0, 0, 0x16384, 0x22c)                \
    X(tovak4e, 0x271c, 0x2874, 0x17930, 0x380)      \
    X(ti, 0x16848, 0x27e50, 0x402a0, 0xb4c)

#define QEL_JOINTED_MACHINE_DECLARE(ov, code_shift, data_shift, scratch, death)                                    \
    inline constexpr jointed_machine_layout jointed_machine_in_##ov{ov##_image, code_shift, data_shift, scratch,   \
                                                                    death};                                         \
    static_assert(jointed_machine_layout_fits(jointed_machine_in_##ov));                                           \
    GUEST_OVERLAY_DECLARE(ov, jointed_machine::init_at + code_shift, jointed_machine_init_##ov, () -> void);       \
    GUEST_OVERLAY_DECLARE(ov, jointed_machine::cleanup_at + code_shift, jointed_machine_cleanup_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, jointed_machine::joint_transform_at + code_shift, joint_transform_##ov,              \
                          (u32 joint, u32 target, jointed_machine_state state) -> void);                          \
    GUEST_OVERLAY_DECLARE(ov, jointed_machine::aim_at + code_shift, jointed_machine_aim_##ov,                      \
                          (long_vector target) -> void);                                                           \
    GUEST_OVERLAY_DECLARE(ov, jointed_machine::update_at + code_shift, jointed_machine_update_##ov, () -> void);   \
    GUEST_OVERLAY_DECLARE(ov, jointed_machine::message_at + code_shift, jointed_machine_message_##ov,              \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> s32);                  \
    GUEST_OVERLAY_DECLARE(ov, jointed_machine::event_at + code_shift, jointed_machine_event_##ov,                  \
                          (object_event event) -> void);                                                           \
    GUEST_OVERLAY_DECLARE(ov, jointed_machine::part_event_at + code_shift, jointed_part_event_##ov,                \
                          (object_event event) -> void);
QEL_JOINTED_MACHINE_IMAGES(QEL_JOINTED_MACHINE_DECLARE)
#undef QEL_JOINTED_MACHINE_DECLARE

// The explosion routine, in the two level images only.
GUEST_OVERLAY_DECLARE(tovak4d, jointed_machine_in_tovak4d.code(jointed_machine::explode_at), jointed_machine_explode_tovak4d,
                      () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, jointed_machine_in_tovak4e.code(jointed_machine::explode_at), jointed_machine_explode_tovak4e,
                      () -> void);

// Every row of an image, for its row list.
#define QEL_JOINTED_MACHINE_ROWS(ov)                                                                           \
    jointed_machine_init_##ov::offset, jointed_machine_cleanup_##ov::offset, joint_transform_##ov::offset,      \
        jointed_machine_aim_##ov::offset, jointed_machine_update_##ov::offset, jointed_machine_message_##ov::offset, \
        jointed_machine_event_##ov::offset, jointed_part_event_##ov::offset
#define QEL_JOINTED_MACHINE_EXPLODE_ROW(ov) jointed_machine_explode_##ov::offset

// The one body of each routine, over an image's layout.
void joint_transform(guest_context& ctx, const jointed_machine_layout& l, u32 joint, u32 target,
                     const jointed_machine_state& s);
void jointed_machine_aim(guest_context& ctx, const jointed_machine_layout& l, const long_vector& target);
void jointed_machine_init(guest_context& ctx);
void jointed_machine_cleanup(guest_context& ctx);
void jointed_machine_update(guest_context& ctx, const jointed_machine_layout& l);
s32 jointed_machine_message(guest_context& ctx, u32 object, s32 message, u32 argument);
void jointed_machine_event(guest_context& ctx, const object_event& event);
void jointed_part_event(guest_context& ctx, const object_event& event);
void jointed_machine_explode(guest_context& ctx, const jointed_machine_layout& l);

// The variant of the current object's entity, when it has joint tables (0..3).
bool jointed_machine_variant(guest_context& ctx, u32& variant);
// The table entries of a variant.
joint_limit_entry jointed_machine_limits(guest_context& ctx, const jointed_machine_layout& l, u32 variant, u32 joint);
machine_reach_row jointed_machine_reach(guest_context& ctx, const jointed_machine_layout& l, u32 variant);
