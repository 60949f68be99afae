// The armed character of area 5 (entity type 149) with its jet and the
// throwable charges it fetches (entity type 151): its behaviour task, set-up
// and clean-up, per-frame upkeep, event handler, actions (wander, collision
// parts, charge seeking, pick-up, drop, throw, ground wave, ground push,
// guard), the jet sheet mesh and the charge's three handlers. tovak5a carries
// the module and tovak6b, 6c and ti carry copies; every routine lies at the
// same distance from the task in each image, so one layout per image names
// the task's offset, the image's data and the ground-wave routines it calls,
// and every routine is one body over it with a thin row per image.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/nearby_cells/nearby_cells_decl.h"
#include "game/records/area5_char_block.h"
#include "game/records/area5_charge_block.h"
#include "game/records/area5_jet_block.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/mover_params.h"
#include "game/records/object_event.h"

namespace area5 {
// Distances of the routines from the behaviour task.
constexpr u32 init_at = 0x23d8, cleanup_at = 0x2474, update_at = 0x2598, carry_update_at = 0x27d0,
              event_at = 0x28dc, wander_at = 0x2a1c, parts_set_at = 0x2c5c, seek_charge_at = 0x2d94,
              pick_up_at = 0x3014, drop_at = 0x3100, throw_at = 0x3150, wave_start_at = 0x32e8,
              jet_create_at = 0x3330, jet_on_at = 0x35a0, jet_off_at = 0x35e4, jet_update_at = 0x364c,
              ground_push_at = 0x3ab0, absent_reset_at = 0x3d10, guard_start_at = 0x3d6c, guard_tick_at = 0x3df4,
              charge_init_at = 0x3e44, charge_message_at = 0x3f64, charge_update_at = 0x3fac;
constexpr u32 movers = 3;
// Entity types.
constexpr u16 character_type = 149, charge_type = 151;
// Animations.
constexpr s16 anim_attack_both = 39, anim_weak = 40, anim_death = 41, anim_throw = 42, anim_ram_hit = 43,
              anim_throw_end = 44, anim_pick_up = 45, anim_jet = 47, anim_run = 48, anim_ram_end = 49,
              anim_rush_b = 50, anim_rush_a = 51, anim_wave = 52, anim_attack_a = 53, anim_attack_b = 54,
              anim_look = 56, anim_walk = 57, anim_stagger = 58, anim_none = 255;
// Sounds.
constexpr u32 sound_ram = 319, sound_jet = 320, sound_hit = 302;
// Squared distances of the engagement choices, and distances.
constexpr u32 near_sq = 359999, ram_sq = 2559999, far_sq = 5759999;
constexpr s32 rush_gain = 400, approach_short = 450, approach_reached = 51, ram_beyond = 400, close_in_sq = 1000,
              walk_fast_beyond = 1000;
constexpr s32 look_frames = 89, random_frames = 150;
// Eye points lie this far above the position (16-bit wrap).
constexpr s32 eye_height = 0x5800;
constexpr u32 sight_exclude = 0x4003c00;
// Seeking a charge.
constexpr u32 seek_farthest_sq = 9000000;
constexpr s32 seek_level = 100, seek_short = 600, seek_shift = 10;
// Wandering.
constexpr u32 wander_tries = 16;
// The ground push.
constexpr u32 push_capacity = 50, push_entry_size = 8;
constexpr s32 push_radius = 400, push_band = 150, push_rise = 151;
constexpr u32 push_bone = 3;
// Grip bones, the jet's bone.
constexpr u32 grip_bone_a = 6, grip_bone_b = 9, jet_bone = 3;
// Collision primitive kinds.
constexpr u16 part_on = 24, part_off_1 = 0, part_off = 8;
// The upkeep.
constexpr u16 alert_frames = 150, flinch_frames = 30;
constexpr u32 alert_flags = 0xe9, flinch_flags = 0x41, interrupt_flags = 0x840000, obstacle_flag = 0x2;
constexpr s32 guard_base = 30, guard_spread = 120;
constexpr s32 behind_from = 1024, behind_to = 3072;
// The charge.
constexpr u32 charge_crowd = 11;
constexpr u32 flight_flags = 0x60800, airborne = 0x800;
constexpr u16 thrown_prim = 0x10;
constexpr u32 carried_c = 0x4;       // flags C of a carried charge
constexpr u32 carried_motion = 0x4;  // the carried charge's motion request: turned with the carrier
constexpr s32 throw_speed_scale = 128;
// The jet.
constexpr u32 jet_rings = 11, jet_spokes = 7, jet_bands = 10, jet_quads = 6;
constexpr s16 jet_step = 273, jet_full = 4096;
constexpr s32 jet_phase_step = 180, jet_rise = 40, jet_level = 200, jet_inside_below = 170, jet_inside_above = 3926;
constexpr u16 jet_hit_info = 6, jet_damage = 0x1003;
}  // namespace area5

// One image's copy: the task's offset (the other routines follow at fixed
// distances), the four routines the task calls (kept apart so the task's
// callees can be replaced), the ground-wave routines and the image's data.
struct area5_char_layout {
    image_ref image;
    u32 task;
    u32 wander, parts_set, seek_charge, ground_push;
    nearby_cells_layout wave;
    u32 action_lock, wave_lock;  // u32 entity ids, 0 free
    u32 movers;                  // three mover_params
    u32 wave_params, push_tag, jet_mesh, charge_explosion;
    constexpr u32 at(u32 distance) const { return task + distance; }
};

constexpr bool area5_char_layout_fits(const area5_char_layout& l) {
    return l.task % 4 == 0 && l.at(area5::charge_update_at) < l.image.size && l.wave.image.base == l.image.base &&
           image_fits<u32>(l.image, l.action_lock, 2) &&
           image_fits<u32>(l.image, l.movers, area5::movers * mover_params::record_size / 4) &&
           image_fits<u32>(l.image, l.wave_params) && l.push_tag < l.image.size && image_fits<u32>(l.image, l.jet_mesh) &&
           image_fits<u32>(l.image, l.charge_explosion);
}

// The copy in tovak5a: the base row the other images' rows derive from.
inline constexpr area5_char_layout area5_char_base{
    .image = tovak5a_image,
    .task = 0x6a98,
    .wander = 0x6a98 + area5::wander_at, .parts_set = 0x6a98 + area5::parts_set_at,
    .seek_charge = 0x6a98 + area5::seek_charge_at, .ground_push = 0x6a98 + area5::ground_push_at,
    .wave = nearby_cells_in_tovak5a,
    .action_lock = 0x2b9b4, .wave_lock = 0x2b9b4 + 4,
    .movers = 0x26ad8, .wave_params = 0x26434,
    .push_tag = 0x4a0,
    .jet_mesh = 0x26b60, .charge_explosion = 0x26c7c};

// An image's row: the base row moved, over the image's ground-wave routines.
// The push tag lies ahead of the code, the two locks past the module's
// other data.
constexpr area5_char_layout area5_char_moved(const image_ref& image, const nearby_cells_layout& wave,
                                             const image_shift& s) {
    const area5_char_layout& b = area5_char_base;
    return {.image = image,
            .task = s.code_at(b.task),
            .wander = s.code_at(b.wander),
            .parts_set = s.code_at(b.parts_set),
            .seek_charge = s.code_at(b.seek_charge),
            .ground_push = s.code_at(b.ground_push),
            .wave = wave,
            .action_lock = s.late_data_at(b.action_lock),
            .wave_lock = s.late_data_at(b.wave_lock),
            .movers = s.data_at(b.movers),
            .wave_params = s.data_at(b.wave_params),
            .push_tag = s.early_data_at(b.push_tag),
            .jet_mesh = s.data_at(b.jet_mesh),
            .charge_explosion = s.data_at(b.charge_explosion)};
}

// Per image: its shifts from tovak5a.
#define QEL_AREA5_CHAR_IMAGES(X)                                                             \
    X(tovak5a)                                                                               \
    X(tovak6b, .code = 0x2c44, .data = -0x6928, .early_data = -0x324, .late_data = -0x85c4)  \
    X(tovak6c, .code = 0x9b0, .data = -0x14c24, .early_data = -0x3fc, .late_data = -0x1744c) \
    X(ti, .code = 0xf6c, .data = 0xdd3c, .early_data = -0x1f4, .late_data = 0x13710)

#define QEL_AREA5_CHAR_DECLARE(ov, ...)                                                                               \
    inline constexpr area5_char_layout area5_char_in_##ov =                                                           \
        area5_char_moved(ov##_image, nearby_cells_in_##ov, {__VA_ARGS__});                                            \
    static_assert(area5_char_layout_fits(area5_char_in_##ov));                                                        \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.task, task_character_run_##ov,                                       \
                          (u32 argument) -> void); /* a guest task */                                                 \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::init_at), task_character_init_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::cleanup_at), task_character_cleanup_##ov, () -> void);     \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::update_at), area5_char_update_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::carry_update_at), area5_char_carry_update_##ov,            \
                          () -> void);                                                                                \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::event_at), area5_char_event_##ov,                          \
                          (object_event event) -> void);                                                              \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::wander_at), area5_char_wander_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::parts_set_at), area5_char_parts_set_##ov,                  \
                          (u32 part_1, u32 part_2, u32 part_3) -> void);                                              \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::seek_charge_at), area5_char_seek_charge_##ov, () -> s32);  \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::pick_up_at), area5_char_pick_up_##ov, () -> void);         \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::drop_at), area5_char_drop_##ov, () -> void);               \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::throw_at), area5_char_throw_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::wave_start_at), area5_char_wave_start_##ov, () -> void);   \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::jet_create_at), area5_jet_create_##ov, () -> void);        \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::jet_on_at), area5_jet_on_##ov, () -> void);                \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::jet_off_at), area5_jet_off_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::jet_update_at), area5_jet_update_##ov,                     \
                          (mesh_instance jet) -> void);                                                               \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::ground_push_at), area5_char_ground_push_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::absent_reset_at), object_class_absent_reset_##ov,          \
                          () -> void);                                                                                \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::guard_start_at), area5_char_guard_start_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::guard_tick_at), area5_char_guard_tick_##ov, () -> u32);    \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::charge_init_at), area5_charge_init_##ov, () -> void);      \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::charge_message_at), area5_charge_message_##ov,             \
                          (entity_record entity, u32 object, u32 message) -> u32);                                    \
    GUEST_OVERLAY_DECLARE(ov, area5_char_in_##ov.at(area5::charge_update_at), area5_charge_update_##ov, () -> void);
QEL_AREA5_CHAR_IMAGES(QEL_AREA5_CHAR_DECLARE)
#undef QEL_AREA5_CHAR_DECLARE

// The routines' own tables name them in every image; a few of them here.
static_assert(area5_char_ground_push_tovak6b::offset == 0xd18c && area5_char_guard_tick_tovak6c::offset == 0xb23c &&
              area5_charge_update_ti::offset == 0xb9b0 && area5_jet_update_ti::offset == 0xb050 &&
              task_character_cleanup_tovak6c::offset == 0x98bc);
static_assert(area5_char_in_tovak5a.wave.at(nearby_cells::free_at) == 0x1964c);

// Every row of an image, for its row list.
#define QEL_AREA5_CHAR_ROWS(ov)                                                                                     \
    task_character_run_##ov::offset, task_character_init_##ov::offset,                                 \
        task_character_cleanup_##ov::offset, area5_char_update_##ov::offset,                                \
        area5_char_carry_update_##ov::offset, area5_char_event_##ov::offset, area5_char_wander_##ov::offset,       \
        area5_char_parts_set_##ov::offset, area5_char_seek_charge_##ov::offset, area5_char_pick_up_##ov::offset,   \
        area5_char_drop_##ov::offset, area5_char_throw_##ov::offset, area5_char_wave_start_##ov::offset,           \
        area5_jet_create_##ov::offset, area5_jet_on_##ov::offset, area5_jet_off_##ov::offset,                      \
        area5_jet_update_##ov::offset, area5_char_ground_push_##ov::offset,                                        \
        object_class_absent_reset_##ov::offset, area5_char_guard_start_##ov::offset,                         \
        area5_char_guard_tick_##ov::offset, area5_charge_init_##ov::offset, area5_charge_message_##ov::offset,     \
        area5_charge_update_##ov::offset

// The one body of each routine, over an image's layout. All work on
// current_object (the character, or the charge for the charge's routines).
void area5_task_character_run(guest_context& ctx, const area5_char_layout& l);
void area5_task_character_init(guest_context& ctx, const area5_char_layout& l);
void area5_task_character_cleanup(guest_context& ctx, const area5_char_layout& l);
void area5_char_update(guest_context& ctx, const area5_char_layout& l);
void area5_char_carry_update(guest_context& ctx);
void area5_char_event(guest_context& ctx, const object_event& e);
void area5_char_wander(guest_context& ctx);
void area5_char_parts_set(guest_context& ctx, u32 part_1, u32 part_2, u32 part_3);
s32 area5_char_seek_charge(guest_context& ctx);
void area5_char_pick_up(guest_context& ctx);
void area5_char_drop(guest_context& ctx);
void area5_char_throw(guest_context& ctx);
void area5_char_wave_start(guest_context& ctx, const area5_char_layout& l);
void area5_char_ground_push(guest_context& ctx, const area5_char_layout& l);
void area5_object_class_absent_reset(guest_context& ctx, const area5_char_layout& l);
void area5_char_guard_start(guest_context& ctx);
u32 area5_char_guard_tick(guest_context& ctx);
void area5_jet_create(guest_context& ctx, const area5_char_layout& l);
void area5_jet_on(guest_context& ctx);
void area5_jet_off(guest_context& ctx);
void area5_jet_update(guest_context& ctx, const mesh_instance& jet);
void area5_charge_init(guest_context& ctx);
u32 area5_charge_message(guest_context& ctx, const entity_record& entity, u32 object, u32 message);
void area5_charge_update(guest_context& ctx, const area5_char_layout& l);
