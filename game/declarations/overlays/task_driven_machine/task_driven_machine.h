// The task-driven machine: an animated actor carrying a tilting weapon mount
// between two points of its model, with four weapon modes (each a registered
// item of the main executable), three muzzle meshes, a pulse mesh and an
// expanding blast sphere. A behaviour task sequences its animations and picks
// the weapon mode; a per-frame weapon step aims, runs the active weapon and
// applies the blast; a pose step places the mount. tovak4d carries the module
// and tovak6a, 6b and 6c carry copies at their own offsets; every routine is
// one body over the image's layout record with a thin row per image.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_asset.h"
#include "game/records/object_event.h"
#include "game/records/task_machine_block.h"

namespace task_machine {
// Animations.
constexpr s16 anim_idle = 39, anim_death = 40, anim_idle_task = 42, anim_idle_task_end = 41, anim_stagger = 43,
              anim_stagger_shown = 54, anim_close = 45, anim_turn = 46, anim_retreat = 47, anim_undeploy = 48,
              anim_blast = 49, anim_arm = 50, anim_aim = 51, anim_mode_2_end = 52, anim_fire = 53;
// Flags E of the object.
constexpr u32 flag_e_dying = 0x40000, flag_e_anim_ended = 0x80000, flag_e_stagger = 0x800000;
constexpr u32 flag_e_retreat_ends = 0x200006;   // movement ended or an obstacle report
constexpr u32 flag_e_retreat_clears = 0x10006;
constexpr u32 actor_retreating = 0x40000;       // actor flags (+36)
constexpr u16 actor_options = 0x18;             // actor +42 at creation
// Distances.
constexpr s32 close_range = 600, blast_range = 1200, lock_range = 4000, mode_3_spread = 4000;
constexpr s16 no_distance = 0x7fff;
constexpr u32 retreat_frames = 299;
constexpr s32 retreat_step_scale = 125;         // x 4096 >> 8: 2000 units away
// Tilt.
constexpr s32 tilt_step = 11, tilt_limit = 568;
constexpr u32 mount_bone_a = 5, mount_bone_b = 8, hit_bone = 3;
constexpr u32 mount_point_a = 0x2844, mount_point_b = 0x29e4;  // model data offsets of two s16 triples
constexpr s32 near_hit_radius = 70;
constexpr u32 hit_unmarked = 0x8, hit_near = 0x10;              // event hit flags
// Pauses and holds.
constexpr s32 pause_frames = 29, hold_base = 59, hold_spread = 60, hold_cut = 15;
constexpr u32 debug_word = 0xff00;
// Music track requested on an idle pass.
constexpr s16 idle_music = 35;
// The blast.
constexpr s32 sphere_frames = 30;
constexpr u32 pulse_frames = 12;
constexpr s32 pulse_big = 0x1800;
constexpr s16 pulse_big_offset = 0x20;
constexpr s32 sphere_radius = 2000;
constexpr s32 sphere_low_y = -200;
constexpr s32 push_strength = 400;
constexpr u16 blast_damage = 0x100a, blast_hit_kind = 6;
// Player's control lock while the mode-1 item holds the player.
constexpr s16 player_held = 5;
// Sounds.
constexpr u32 sound_mode_3 = 273, sound_loop_1 = 274, sound_burst_2 = 275, sound_loop_0 = 276, sound_hum = 277,
              sound_blast = 278, sound_muzzle_3 = 279, sound_muzzle_1 = 280, sound_muzzle_0 = 281;
// The ring conversion of the blast sphere's mesh.
constexpr s32 vertex_top_mark = 32;
}  // namespace task_machine

// One image's copy: the module's routines and data.
struct task_machine_layout {
    image_ref image;
    u32 create, release, pose_step, weapon_step, behaviour, message, flags_test, flags_set, flags_clear,
        rings_convert, retreat_step, event;
    u32 item_descriptors[4];  // per weapon mode
    u32 muzzle_assets[3];     // modes 0, 1, 3
    u32 pulse_asset, sphere_asset;
    u32 mode_words;           // four words for the aim routine, by mode
    u32 pulse_table;          // twelve words: the pulse mesh's scale per blast frame
    u32 pause_data;           // handed to the debug print during pauses
    u32 ring_template, ring_vertices, ring_primitives;
};

constexpr bool task_machine_layout_fits(const task_machine_layout& l) {
    const u32 code[] = {l.create,      l.release,   l.pose_step,     l.weapon_step,   l.behaviour,    l.message,
                        l.flags_test,  l.flags_set, l.flags_clear,   l.rings_convert, l.retreat_step, l.event};
    for (u32 c : code)
        if (c % 4 != 0 || c >= l.image.size) return false;
    for (u32 d : l.item_descriptors)
        if (!image_fits<u32>(l.image, d)) return false;
    for (u32 d : l.muzzle_assets)
        if (!image_fits<u32>(l.image, d, 3)) return false;
    return image_fits<u32>(l.image, l.pulse_asset, 3) && image_fits<u32>(l.image, l.sphere_asset, 3) &&
           image_fits<u32>(l.image, l.mode_words, 4) && image_fits<u32>(l.image, l.pulse_table, 12) &&
           image_fits<u32>(l.image, l.ring_template, 8) && image_fits<u32>(l.image, l.ring_vertices, 2 * 45) &&
           image_fits<u32>(l.image, l.ring_primitives, 8 * 44) && l.pause_data < l.image.size;
}

// The copy in tovak4d: the base row the other images' rows derive from.
inline constexpr task_machine_layout task_machine_in_tovak4d{
    .image = tovak4d_image,
    .create = 0x44f0, .release = 0x46f4, .pose_step = 0x4818, .weapon_step = 0x4acc, .behaviour = 0x5468,
    .message = 0x6b8c, .flags_test = 0x6c6c, .flags_set = 0x6c94, .flags_clear = 0x6cbc, .rings_convert = 0x6ce4,
    .retreat_step = 0x6f44, .event = 0x702c,
    .item_descriptors = {0x11c38, 0x11cc4, 0x11d14, 0x11dc8},
    .muzzle_assets = {0x11c08, 0x11c94, 0x11d98},
    .pulse_asset = 0x11af8, .sphere_asset = 0x11b8c, .mode_words = 0x11aac, .pulse_table = 0x11b28,
    .pause_data = 0x100,
    .ring_template = 0x123f4, .ring_vertices = 0x15014, .ring_primitives = 0x15184};

// An image's row: the base row moved. The behaviour is shorter in the later
// images, so the code from the message handler on moves by a distance of its
// own (image_shift::code_after_split); the pause data lies ahead of the code,
// the ring's vertices and primitives past the module's other data.
constexpr task_machine_layout task_machine_moved(const image_ref& image, image_shift s) {
    const task_machine_layout& b = task_machine_in_tovak4d;
    s.code_split = b.message;
    return {.image = image,
            .create = s.code_at(b.create),
            .release = s.code_at(b.release),
            .pose_step = s.code_at(b.pose_step),
            .weapon_step = s.code_at(b.weapon_step),
            .behaviour = s.code_at(b.behaviour),
            .message = s.code_at(b.message),
            .flags_test = s.code_at(b.flags_test),
            .flags_set = s.code_at(b.flags_set),
            .flags_clear = s.code_at(b.flags_clear),
            .rings_convert = s.code_at(b.rings_convert),
            .retreat_step = s.code_at(b.retreat_step),
            .event = s.code_at(b.event),
            .item_descriptors = {s.data_at(b.item_descriptors[0]), s.data_at(b.item_descriptors[1]),
                                 s.data_at(b.item_descriptors[2]), s.data_at(b.item_descriptors[3])},
            .muzzle_assets = {s.data_at(b.muzzle_assets[0]), s.data_at(b.muzzle_assets[1]),
                              s.data_at(b.muzzle_assets[2])},
            .pulse_asset = s.data_at(b.pulse_asset),
            .sphere_asset = s.data_at(b.sphere_asset),
            .mode_words = s.data_at(b.mode_words),
            .pulse_table = s.data_at(b.pulse_table),
            .pause_data = s.early_data_at(b.pause_data),
            .ring_template = s.data_at(b.ring_template),
            .ring_vertices = s.late_data_at(b.ring_vertices),
            .ring_primitives = s.late_data_at(b.ring_primitives)};
}
inline constexpr task_machine_layout task_machine_in_tovak6a = task_machine_moved(
    tovak6a_image,
    {.code = 0x34a8, .data = 0x9010, .early_data = 0x20c, .late_data = 0x8ec8, .code_after_split = 0x33e8});
inline constexpr task_machine_layout task_machine_in_tovak6b = task_machine_moved(
    tovak6b_image,
    {.code = 0x263c, .data = 0xd608, .early_data = 0x68, .late_data = 0xd08c, .code_after_split = 0x257c});
inline constexpr task_machine_layout task_machine_in_tovak6c = task_machine_moved(
    tovak6c_image,
    {.code = 0x3a8, .data = -0xcf4, .early_data = -0x70, .late_data = -0x1dfc, .code_after_split = 0x2e8});

#define QEL_TASK_MACHINE_IMAGES(X) X(tovak4d) X(tovak6a) X(tovak6b) X(tovak6c)

#define QEL_TASK_MACHINE_DECLARE(ov)                                                                               \
    static_assert(task_machine_layout_fits(task_machine_in_##ov));                                                  \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.create, task_machine_create_##ov, () -> void);                  \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.release, task_machine_release_##ov, () -> void);                \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.pose_step, task_machine_pose_step_##ov, () -> void);            \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.weapon_step, task_machine_weapon_step_##ov, () -> void);        \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.behaviour, task_machine_behaviour_##ov,                         \
                          (u32 argument) -> void); /* a guest task */                                               \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.message, task_machine_message_##ov,                             \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                    \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.flags_test, task_machine_flags_test_##ov, (u32 mask) -> u32);    \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.flags_set, task_machine_flags_set_##ov, (u32 mask) -> u32);      \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.flags_clear, task_machine_flags_clear_##ov, (u32 mask) -> u32);  \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.rings_convert, task_machine_rings_convert_##ov,                 \
                          (mesh_asset asset) -> void);                                                              \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.retreat_step, task_machine_retreat_step_##ov, () -> void);      \
    GUEST_OVERLAY_DECLARE(ov, task_machine_in_##ov.event, task_machine_event_##ov, (object_event event) -> void);
QEL_TASK_MACHINE_IMAGES(QEL_TASK_MACHINE_DECLARE)
#undef QEL_TASK_MACHINE_DECLARE

// tovak4d's second task entry; the other images have a routine of their own
// there (level_6's task exit stub).
GUEST_OVERLAY_DECLARE(tovak4d, 0x6a8c, task_machine_idle_task_tovak4d, (u32 argument) -> void);

// Every row of an image, for its row list.
#define QEL_TASK_MACHINE_ROWS(ov)                                                                                   \
    task_machine_create_##ov::offset, task_machine_release_##ov::offset, task_machine_pose_step_##ov::offset,     \
        task_machine_weapon_step_##ov::offset, task_machine_behaviour_##ov::offset,                               \
        task_machine_message_##ov::offset, task_machine_flags_test_##ov::offset,                                  \
        task_machine_flags_set_##ov::offset, task_machine_flags_clear_##ov::offset,                               \
        task_machine_rings_convert_##ov::offset, task_machine_retreat_step_##ov::offset,                          \
        task_machine_event_##ov::offset

// The one body of each routine, over an image's layout.
void task_machine_create(guest_context& ctx, const task_machine_layout& l);
void task_machine_release(guest_context& ctx);
void task_machine_pose_step(guest_context& ctx);
void task_machine_weapon_step(guest_context& ctx, const task_machine_layout& l);
void task_machine_behaviour(guest_context& ctx, const task_machine_layout& l);
void task_machine_idle_task(guest_context& ctx);
u32 task_machine_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message, u32 argument);
u32 task_machine_flags_test(guest_context& ctx, u32 mask);
u32 task_machine_flags_set(guest_context& ctx, u32 mask);
u32 task_machine_flags_clear(guest_context& ctx, u32 mask);
void task_machine_rings_convert(guest_context& ctx, const task_machine_layout& l, const mesh_asset& asset);
void task_machine_retreat_step(guest_context& ctx);
void task_machine_event(guest_context& ctx, const object_event& e);
