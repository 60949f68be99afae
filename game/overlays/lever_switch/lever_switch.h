// The lever switch: a mesh with an interaction point on it, shown in one of
// three poses that follow two bits of its flags word (0x20 enables the
// lever, 0x10 is its activation bit). Level scripts drive it by messages:
// three queries, set or clear of the activation bit (each broadcast once to
// the level records chained to the entity), toggle, enable, disable and the
// reset of an entity word. It has no per-frame handler.
//
// Fourteen level images carry its four routines at the same distances from
// the set-up; the release and the pose step read no image data and have rows
// in all of them. The set-up and the message handler read the image's
// geometry table, mesh asset and jump table, known for tovak1 only.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/interact_point.h"

namespace lever_switch {
// Distances from the set-up.
constexpr u32 release_at = 0x144, pose_at = 0x194, message_at = 0x460;
// The message handler's case entries, and where its code ends.
constexpr u32 case_both_set = 0x4b0, case_enabled_off = 0x4c8, case_disabled = 0x4e0, case_activate = 0x4f8,
              case_deactivate = 0x530, case_toggle = 0x568, case_disable = 0x584, case_enable = 0x5a4,
              case_clear_word = 0x5f4, message_end = 0x60c;
constexpr u32 message_count = 9;
// Flags bits.
constexpr u32 activated = 0x10, enabled = 0x20;
constexpr u32 point_owner = 0x1, point_disabled = 0x800;
// Entity +52: the initial state, and what the set-up leaves there.
constexpr u32 initial_disabled = 0, initial_enabled = 1, initial_activated = 2, initial_done = 3;
// Message 7's argument: also set, or also clear, the activation bit.
constexpr u32 enable_activated = 3, enable_deactivated = 4;
// Events broadcast on a change of the activation bit.
constexpr u32 event_activated = 0, event_deactivated = 1;
// The poses: colour-index shift and depth-cue factor of the mesh.
struct pose {
    s16 colour_shift, fade;
};
constexpr pose pose_disabled{2, 2816}, pose_off{9, 3072}, pose_on{5, 2560};
}  // namespace lever_switch

// `lever_switch_block`: the private block (object +188).
struct lever_switch_block : guest_record {
    static constexpr u32 record_size = 4 + interact_point::record_size;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance, 0 after release
    GUEST_SUBRECORD(interact_point, point, 4);
    using guest_record::guest_record;
};

// One image's copy: its set-up and, where known, the data the set-up and
// the message handler read (0 where not).
struct lever_switch_layout {
    image_ref image;
    u32 setup;
    u32 geometry_table = 0;  // one geometry header address per variant
    u32 mesh_asset = 0;      // the mesh asset every lever of the image shares
    u32 message_table = 0;   // nine case-entry addresses, by message
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

constexpr bool lever_switch_layout_fits(const lever_switch_layout& l) {
    return l.setup % 4 == 0 && l.setup + lever_switch::message_end <= l.image.size &&
           (l.geometry_table == 0 || image_fits<u32>(l.image, l.geometry_table)) &&
           (l.mesh_asset == 0 || image_fits<u32>(l.image, l.mesh_asset)) &&
           (l.message_table == 0 || image_fits<u32>(l.image, l.message_table, lever_switch::message_count));
}

// image, set-up.
#define QEL_LEVER_SWITCH_IMAGES(X) \
    X(tovak1, 0x51bc)              \
    X(tovak3a, 0x1d30)             \
    X(tovak3b, 0x1854)             \
    X(tovak3c, 0x100c)             \
    X(tovak3d, 0x12c8)             \
    X(tovak3e, 0x1fe0)             \
    X(tovak3f, 0xbcc)              \
    X(tovak4a, 0xe8c)              \
    X(tovak4b, 0x444c)             \
    X(tovak4c, 0x5594)             \
    X(tovak5a, 0xb19c)             \
    X(tovak6a, 0xa548)             \
    X(tovak6b, 0xdde0)             \
    X(ti, 0xc108)

#define QEL_LEVER_SWITCH_DECLARE(ov, first)                                                             \
    GUEST_OVERLAY_DECLARE(ov, first + lever_switch::release_at, lever_switch_release_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, first + lever_switch::pose_at, switch_pose_update_##ov, (u32 object) -> void);
QEL_LEVER_SWITCH_IMAGES(QEL_LEVER_SWITCH_DECLARE)
#undef QEL_LEVER_SWITCH_DECLARE

inline constexpr lever_switch_layout lever_switch_in_tovak1{tovak1_image, 0x51bc, 0x295a0, 0x2963c, 0x444};
static_assert(lever_switch_layout_fits(lever_switch_in_tovak1));
GUEST_OVERLAY_DECLARE(tovak1, 0x51bc, lever_switch_setup_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x51bc + lever_switch::message_at, lever_switch_message_tovak1,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
// The release alone, for other classes with the same private block.
GUEST_OVERLAY_DECLARE(tovak2b, 0xe82c, lever_switch_release_tovak2b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4b, 0x9b34, lever_switch_release_tovak4b_b, () -> void);

// An image's rows.
#define QEL_LEVER_SWITCH_ROWS(ov) lever_switch_release_##ov::offset, switch_pose_update_##ov::offset
#define QEL_LEVER_SWITCH_TOVAK1_ROWS \
    lever_switch_setup_tovak1::offset, QEL_LEVER_SWITCH_ROWS(tovak1), lever_switch_message_tovak1::offset

// The bodies.
void lever_switch_setup(guest_context& ctx, const lever_switch_layout& l);
void lever_switch_release(guest_context& ctx);
void switch_pose_update(guest_context& ctx, u32 object);
u32 lever_switch_message(guest_context& ctx, const lever_switch_layout& l, const entity_record& entity, u32 object,
                         u32 message, u32 argument);
