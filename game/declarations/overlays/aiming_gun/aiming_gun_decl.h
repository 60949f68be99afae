// The aiming gun: a gun emplacement whose two-part head turns toward its
// actor target, tests its line of sight now and then and fires traced shots
// when its actor script asks. The module is linked into fourteen level
// images; every routine is written once over an image's layout record and
// each image gets thin rows.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"


namespace aiming_gun {
// Distances of the routines from the first one (the create handler).
constexpr u32 release_at = 0x39c, update_at = 0x414, event_at = 0x910, frame_start_at = 0xb94,
              shot_at = 0xdb8, toggle_at = 0x1248, test_at = 0x129c, reload_at = 0x12cc, range_at = 0x12e8,
              message_at = 0x13ac, variant_at = 0x1494;
constexpr s16 shots_per_reload = 48;
constexpr s16 sight_interval = 30;
constexpr s32 history_depth = 96;   // handed to object_past_position and the sight test
constexpr u32 yaw_base = 0x807;
constexpr s32 yaw_limit = 911;
constexpr s32 pitch_up_limit = 0x200, pitch_down_limit = 0xe00;
constexpr s32 range_squared = 1440000;  // 1200 units
constexpr s32 range_squared_b = 2560000;  // 1600 units: the copy linked with tovak2a's gun module
constexpr s32 weak_point_radius = 70, weak_point_raise = 40;
constexpr u32 shot_sound_interval = 3;
constexpr u32 barrel_scale = 525;   // / 512: a unit axis gives 4200
constexpr u32 object_prim_mask = 0x148, world_exclude_mask = 0x4000400;
constexpr u32 impact_particles = 0x800d8f44;
// Per variant (index 0: variant 0; 1: every other variant).
constexpr u32 muzzle_bone[2] = {11, 12};
constexpr u32 muzzle_point[2] = {0x2690, 0x293c};  // model point data offsets
constexpr u32 shot_sound[2] = {56, 171};
constexpr u16 shot_damage[2] = {0x2006, 0x2014};
// Per variant 0 and 1: the head parts, the part whose matrix heads the model, the part group.
constexpr u32 yaw_bone[2] = {4, 0}, pitch_bone[2] = {5, 8}, head_bone[2] = {13, 8};
constexpr u32 group_entry[2] = {99, 108}, group_offset[2] = {0x90, 0x1b0};
// Variant 0's extra meshes: their offsets in bone 13's frame (model point data).
constexpr u32 extra_point[2] = {0x2918, 0x2930};
constexpr u32 weak_point_bone = 13;
// The hit-class table's three reactions.
enum class hit_reaction { sound_54, sound_52_or_53, silent, unknown };

// The head's arc, which both aiming guns share. The yaw offset from the gun's
// heading (a 12-bit difference, taken as -2048..2048) may not come nearer
// than yaw_limit to 0 (that side is behind the gun); the pitch (12-bit) may
// not pass pitch_up_limit upwards or pitch_down_limit downwards. A clamped
// value clears `aligned`.
constexpr s32 yaw_offset_clamp(u32 difference, bool& aligned) {
    s32 d = (s32)(difference & 0xfff);
    if (d > 0x800) d -= 4096;
    if (d > -yaw_limit && d < yaw_limit) {
        aligned = false;
        return d < 0 ? -yaw_limit : yaw_limit;
    }
    return d;
}
constexpr s32 pitch_clamp(s32 p, bool& aligned) {
    if (p > pitch_up_limit && p < 0x800) return aligned = false, pitch_up_limit;
    if (p >= 0x800 && p < pitch_down_limit) return aligned = false, pitch_down_limit;
    return p;
}
}  // namespace aiming_gun

// The range test: 1 when the actor's target lies farther than the range, and
// when the actor has no target. The gun module first linked into tovak2a
// carries a copy of it that measures 1600 units; one body serves both.
struct gun_range_layout {
    image_ref image;
    u32 test;           // function offset
    s32 range_squared;  // signed: a sum above it is far
};
constexpr bool gun_range_layout_fits(const gun_range_layout& l) { return l.test % 4 == 0 && l.test < l.image.size; }
u32 gun_target_far(guest_context& ctx, const gun_range_layout& l);

// One image's copy. Offsets 0 are data the image is not known to have.
struct aiming_gun_layout {
    image_ref image;
    u32 create;                 // the first routine; the others follow at aiming_gun::*_at
    u32 asset_a, asset_b;       // variant 0's extra mesh assets
    u32 scratch;                // the aiming matrices and angle vectors (40 bytes)
    u32 hit_classes;            // 16 code words, by damage class - 3
    u32 hit_cases[3];           // the code offsets of the three reactions (hit_reaction order)
    constexpr u32 at(u32 distance) const { return create + distance; }
    constexpr u32 yaw_matrix() const { return scratch; }
    constexpr u32 pitch_matrix() const { return scratch + 0x20; }
    constexpr u32 yaw_angles() const { return scratch + 0x40; }
    constexpr u32 pitch_angles() const { return scratch + 0x48; }
    constexpr u32 direction() const { return scratch + 0x50; }
    constexpr gun_range_layout range() const { return {image, create + aiming_gun::range_at, aiming_gun::range_squared}; }
};

template <const aiming_gun_layout& L>
constexpr bool aiming_gun_layout_fits() {
    return L.create % 4 == 0 && L.create + aiming_gun::variant_at < L.image.size &&
           (L.asset_a == 0 || image_fits<u32>(L.image, L.asset_a)) &&
           (L.asset_b == 0 || image_fits<u32>(L.image, L.asset_b)) &&
           (L.scratch == 0 || image_fits<u32>(L.image, L.scratch, 22)) &&
           (L.hit_classes == 0 || image_fits<u32>(L.image, L.hit_classes, 16));
}

// image, first routine. Only tovak1's data offsets are known; the other
// images' create handler and aiming update stay in the interpreter.
#define QEL_AIMING_GUN_OTHER_IMAGES(X) \
    X(tovak2a, 0x483c)                 \
    X(tovak2b, 0x37cc)                 \
    X(tovak2c, 0x68a8)                 \
    X(tovak3a, 0x308c)                 \
    X(tovak3b, 0x3db8)                 \
    X(tovak3c, 0x7910)                 \
    X(tovak3d, 0x6e7c)                 \
    X(tovak3e, 0x5f5c)                 \
    X(tovak3f, 0x3de4)                 \
    X(tovak4b, 0x54d0)                 \
    X(tovak4c, 0x987c)                 \
    X(tovak5a, 0xb7a8)                 \
    X(ti, 0x12b8c)
#define QEL_AIMING_GUN_IMAGES(X) X(tovak1, 0xbb38) QEL_AIMING_GUN_OTHER_IMAGES(X)

// tovak1: the extra mesh assets, the aiming scratch and the hit-class table
// (the table's case code offsets are not known).
inline constexpr aiming_gun_layout aiming_gun_in_tovak1{tovak1_image, 0xbb38, 0x2d02c, 0x2d0a8, 0x3141c, 0x7dc, {0, 0, 0}};
static_assert(aiming_gun_layout_fits<aiming_gun_in_tovak1>());
#define QEL_AIMING_GUN_LAYOUT(ov, first)                                                            \
    inline constexpr aiming_gun_layout aiming_gun_in_##ov{ov##_image, first, 0, 0, 0, 0, {0, 0, 0}}; \
    static_assert(aiming_gun_layout_fits<aiming_gun_in_##ov>());
QEL_AIMING_GUN_OTHER_IMAGES(QEL_AIMING_GUN_LAYOUT)
#undef QEL_AIMING_GUN_LAYOUT

// The rows every image carries.
#define QEL_AIMING_GUN_DECLARE(ov, first)                                                                       \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::release_at, aiming_gun_release_##ov, () -> void);            \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::frame_start_at, aiming_gun_frame_start_##ov, () -> void);    \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::shot_at, gun_fire_shot_##ov, () -> void);                    \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::toggle_at, aiming_gun_flag_toggle_##ov, (u32 bit) -> u32);   \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::test_at, aiming_gun_flag_test_##ov, (u32 bit) -> u32);       \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::reload_at, aiming_gun_reload_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::range_at, aiming_gun_target_far_##ov, () -> u32);            \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::message_at, aiming_gun_message_##ov,                         \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);              \
    GUEST_OVERLAY_DECLARE(ov, first + aiming_gun::variant_at, aiming_gun_is_variant_1_##ov, () -> u32);
QEL_AIMING_GUN_IMAGES(QEL_AIMING_GUN_DECLARE)
#undef QEL_AIMING_GUN_DECLARE

// tovak1 also has the create handler and the aiming update natively.
GUEST_OVERLAY_DECLARE(tovak1, 0xbb38, aiming_gun_create_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0xbb38 + aiming_gun::update_at, aiming_gun_update_tovak1, () -> void);

// The 1600-unit copy in ti (the other images that carry it keep it in the
// interpreter so far).
inline constexpr gun_range_layout aiming_gun_b_range_in_ti{ti_image, 0x12754, aiming_gun::range_squared_b};
static_assert(gun_range_layout_fits(aiming_gun_b_range_in_ti));
GUEST_OVERLAY_DECLARE(ti, 0x12754, aiming_gun_b_target_far_ti, () -> u32);
#define QEL_AIMING_GUN_B_RANGE_ROW(ov) aiming_gun_b_target_far_##ov::offset

// An image's rows, ascending.
#define QEL_AIMING_GUN_ROWS(ov)                                                                           \
    aiming_gun_release_##ov::offset, aiming_gun_frame_start_##ov::offset, gun_fire_shot_##ov::offset,      \
        aiming_gun_flag_toggle_##ov::offset, aiming_gun_flag_test_##ov::offset, aiming_gun_reload_##ov::offset, \
        aiming_gun_target_far_##ov::offset, aiming_gun_message_##ov::offset, aiming_gun_is_variant_1_##ov::offset

// The one body of each routine, over an image's layout.
void aiming_gun_create(guest_context& ctx, const aiming_gun_layout& l);
void aiming_gun_release(guest_context& ctx, const aiming_gun_layout& l);
void aiming_gun_update(guest_context& ctx, const aiming_gun_layout& l);
void aiming_gun_event(guest_context& ctx, const aiming_gun_layout& l, const object_event& e);
void aiming_gun_frame_start(guest_context& ctx, const aiming_gun_layout& l);
void gun_fire_shot(guest_context& ctx, const aiming_gun_layout& l);
u32 aiming_gun_flag_toggle(guest_context& ctx, const aiming_gun_layout& l, u32 bit);
u32 aiming_gun_flag_test(guest_context& ctx, const aiming_gun_layout& l, u32 bit);
void aiming_gun_reload(guest_context& ctx, const aiming_gun_layout& l);
u32 aiming_gun_target_far(guest_context& ctx, const aiming_gun_layout& l);
u32 aiming_gun_message(guest_context& ctx, const aiming_gun_layout& l, const entity_record& entity, u32 object,
                       s32 message, u32 argument);
u32 aiming_gun_is_variant_1(guest_context& ctx, const aiming_gun_layout& l);
// Which reaction the hit-class table's entry for `damage_class` selects.
aiming_gun::hit_reaction aiming_gun_hit_reaction(guest_context& ctx, const aiming_gun_layout& l, u32 damage_class);
