// The scripted character: a level object that watches a target, chooses one
// of two or three attacks, plays idle animations, walks home and obeys holds
// sent by level scripts. Its behaviour is one guest task; its attack effect is
// three mesh instances and two or four particle groups on its model.
//
// The module is linked into several level images at different places; every
// routine is written once over an image's layout record and each image gets
// thin rows: tovak1 and the later images tovak2c, tovak3c, tovak3d, tovak3e
// and ti, one layout each.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/tovak1_run_decl.h"
#include "game/declarations/overlays/scripted_character/scripted_character_block.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/object_event.h"

namespace scripted_character {
constexpr u32 entity_type = 12;           // the class index of a scripted character
constexpr u32 player_reference = 0x7fffffff, no_reference = 0x7ffffffd;
constexpr s16 alert_memory = 150;         // frames the target is remembered
// Messages.
constexpr s32 alert = 0, wake = 1, push_on = 2, push_off = 3, entity_release = 4, hold = 200, hold_query = 201;
// Flags E of the object.
constexpr u32 hit_mark_a = 0x1, push_mark = 0x2, hit_mark_b = 0x40, hit_mark_c = 0x80;
constexpr u32 mover_active = 0x100, dying = 0x40000, anim_finished = 0x80000, mark_a = 0x200000,
              mark_b = 0x400000, reaction_request = 0x800000, pushed = 0x2000000, woken = 0x4000000;
// The actor record's track flag set before a walk (and for an attack from far).
constexpr u32 actor_walk = 0x40000;
constexpr u32 actor_far = 999;            // actor +4 above it: the attack starts from far
// Animations.
constexpr s16 anim_walk_home = 3, anim_entry_walk = 6, anim_turn = 7, anim_idle_b = 8, anim_entry_turn = 9,
              anim_dead = 10, anim_reaction = 12, anim_attack_1 = 13, anim_attack_0_2 = 14, anim_idle_effect = 15,
              anim_idle_a = 16;
// Hit sounds and their rate.
constexpr u32 sound_hit_a = 41, sound_hit_b = 42, sound_hit_rated = 43, hit_sound_interval = 5;
// The hit-kind switch: kinds 3..18, one code word each.
constexpr u32 first_hit_kind = 3, hit_kind_count = 16;
// The bone a near hit is measured from, raised by 40, and the radius.
constexpr u32 near_bone = 2;
constexpr s32 near_raise = 40, near_radius = 70;
constexpr u32 near_hit_flag = 0x10, hit_flag_ignored = 0x8;
// Model data offsets of the vertex triples the effect is built from.
constexpr u32 centroid_points[3] = {9500, 9548, 9596};
constexpr u32 ribbon_start_points[2] = {9836, 9916}, ribbon_end_points[2] = {9804, 9932};
constexpr u32 ribbon_end_vertex = 17;
// Bone matrices the meshes hang from (bone record + 48): bones 8 and 9.
constexpr u32 effect_bone = 8, ribbon_bone = 9;
constexpr u32 particle_hidden = 0x200000;
constexpr u16 collision_touch_clear = 0x10, collision_touch_set = 0x8, collision_summary_set = 8;
constexpr u16 collision_shape_size = 100;
// The known targets of the hit-kind switch.
enum class hit_reaction { rated_sound, random_sound, silent, other };
}  // namespace scripted_character

// One image's copy of the module: its routines and its data.
struct scripted_character_layout {
    image_ref image;
    u32 task, create, update, release, hit_pass, contact_hit, ray_hit, spray_hit, effect_on, effect_off, event,
        message, effect_place, ribbon_shape, colour_cycle, absent_reset;
    u32 data;         // the module's static records (particle template A first)
    u32 engaged_id;   // u32: entity id of the attacking character, 0 none
    u32 hit_kinds;    // 16 code words, by hit kind - 3
    u32 hit_cases[3];  // code offsets of the known targets (hit_reaction order), 0 not known

    // The static records, at the same distances from `data` in every image.
    constexpr u32 template_a() const { return data; }
    constexpr u32 template_c() const { return data + 0x48; }
    constexpr u32 template_d() const { return data + 0x90; }
    constexpr u32 template_b() const { return data + 0xd8; }
    constexpr u32 mesh_asset_a() const { return data + 0x28c; }
    constexpr u32 mesh_asset_b() const { return data + 0x32c; }
    constexpr u32 mesh_asset_c() const { return data + 0x4f8; }
    constexpr u32 mover_attack_1() const { return data + 0x998; }
    constexpr u32 mover_attack_0() const { return data + 0x9b4; }
    constexpr u32 mover_attack_2() const { return data + 0x9d0; }
    constexpr u32 mover_waiting() const { return data + 0x9ec; }
};

template <const scripted_character_layout& L>
constexpr bool scripted_character_layout_fits() {
    const u32 rows[] = {L.task,     L.create,       L.update,       L.release,     L.hit_pass,     L.contact_hit,
                        L.ray_hit,  L.spray_hit,    L.effect_on,    L.effect_off,  L.event,        L.message,
                        L.effect_place, L.ribbon_shape, L.colour_cycle, L.absent_reset};
    return image_rows_ordered(L.image, rows) && image_fits<u32>(L.image, L.mover_waiting()) &&
           image_fits<u32>(L.image, L.engaged_id) &&
           image_fits<u32>(L.image, L.hit_kinds, scripted_character::hit_kind_count);
}

// The copy in tovak1: the base row the other images' rows derive from.
inline constexpr scripted_character_layout scripted_character_in_tovak1{
    .image = tovak1_image,
    .task = 0x844c, .create = 0x91d0, .update = 0x98f8, .release = 0x9ea8, .hit_pass = 0x9f90,
    .contact_hit = 0xa020, .ray_hit = 0xa11c, .spray_hit = 0xa550, .effect_on = 0xa7f0, .effect_off = 0xa830,
    .event = 0xa860, .message = 0xaa78, .effect_place = 0xabd0, .ribbon_shape = 0xb7f8, .colour_cycle = 0xba08,
    .absent_reset = 0xbae4,
    .data = 0x2adb0, .engaged_id = 0x31418, .hit_kinds = 0x6b4,
    .hit_cases = {}};
static_assert(scripted_character_layout_fits<scripted_character_in_tovak1>());
// The addresses the level's own code and data name.
static_assert(scripted_character_in_tovak1.template_c() == 0x2adf8 &&
              scripted_character_in_tovak1.template_d() == 0x2ae40 &&
              scripted_character_in_tovak1.template_b() == 0x2ae88 &&
              scripted_character_in_tovak1.mesh_asset_a() == 0x2b03c &&
              scripted_character_in_tovak1.mesh_asset_b() == 0x2b0dc &&
              scripted_character_in_tovak1.mesh_asset_c() == 0x2b2a8 &&
              scripted_character_in_tovak1.mover_attack_1() == 0x2b748 &&
              scripted_character_in_tovak1.mover_attack_0() == 0x2b764 &&
              scripted_character_in_tovak1.mover_attack_2() == 0x2b780 &&
              scripted_character_in_tovak1.mover_waiting() == 0x2b79c);

// The later images' copies: the base row moved, the routines as a block,
// their own data block, engaged id (past the module's other data) and
// hit-kind table (ahead of the code); their hit cases are not known.
constexpr scripted_character_layout scripted_character_moved(const image_ref& image, const image_shift& s) {
    const scripted_character_layout& b = scripted_character_in_tovak1;
    return {.image = image,
            .task = s.code_at(b.task),
            .create = s.code_at(b.create),
            .update = s.code_at(b.update),
            .release = s.code_at(b.release),
            .hit_pass = s.code_at(b.hit_pass),
            .contact_hit = s.code_at(b.contact_hit),
            .ray_hit = s.code_at(b.ray_hit),
            .spray_hit = s.code_at(b.spray_hit),
            .effect_on = s.code_at(b.effect_on),
            .effect_off = s.code_at(b.effect_off),
            .event = s.code_at(b.event),
            .message = s.code_at(b.message),
            .effect_place = s.code_at(b.effect_place),
            .ribbon_shape = s.code_at(b.ribbon_shape),
            .colour_cycle = s.code_at(b.colour_cycle),
            .absent_reset = s.code_at(b.absent_reset),
            .data = s.data_at(b.data),
            .engaged_id = s.late_data_at(b.engaged_id),
            .hit_kinds = s.early_data_at(b.hit_kinds),
            .hit_cases = {}};
}
inline constexpr scripted_character_layout scripted_character_in_tovak2c =
    scripted_character_moved(tovak2c_image, tovak1_run_in_tovak2c);
inline constexpr scripted_character_layout scripted_character_in_tovak3c =
    scripted_character_moved(tovak3c_image, tovak1_run_in_tovak3c);
inline constexpr scripted_character_layout scripted_character_in_tovak3d =
    scripted_character_moved(tovak3d_image, tovak1_run_in_tovak3d);
inline constexpr scripted_character_layout scripted_character_in_tovak3e =
    scripted_character_moved(tovak3e_image, tovak1_run_in_tovak3e);
inline constexpr scripted_character_layout scripted_character_in_ti =
    scripted_character_moved(ti_image, tovak1_run_in_ti);
static_assert(scripted_character_layout_fits<scripted_character_in_tovak2c>() &&
              scripted_character_layout_fits<scripted_character_in_tovak3c>() &&
              scripted_character_layout_fits<scripted_character_in_tovak3d>() &&
              scripted_character_layout_fits<scripted_character_in_tovak3e>() &&
              scripted_character_layout_fits<scripted_character_in_ti>());

// Every image that carries the module.
#define QEL_SCRIPTED_CHARACTER_IMAGES(X) X(tovak1) X(tovak2c) X(tovak3c) X(tovak3d) X(tovak3e) X(ti)

#define QEL_SCRIPTED_CHARACTER_DECLARE(ov)                                                                       \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.task, scripted_character_task_##ov, (u32 argument) -> void); \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.create, scripted_character_create_##ov, () -> void);     \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.release, scripted_character_release_##ov, () -> void);   \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.effect_on, scripted_character_effect_on_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.effect_off, scripted_character_effect_off_##ov,          \
                          () -> void);                                                                          \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.event, scripted_character_event_##ov,                    \
                          (object_event event) -> void);                                                        \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.message, scripted_character_message_##ov,                \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.absent_reset, scripted_character_absent_reset_##ov,      \
                          () -> void);
QEL_SCRIPTED_CHARACTER_IMAGES(QEL_SCRIPTED_CHARACTER_DECLARE)
#undef QEL_SCRIPTED_CHARACTER_DECLARE

// An image's rows, ascending.
#define QEL_SCRIPTED_CHARACTER_ROWS(ov)                                                                       \
    scripted_character_task_##ov::offset, scripted_character_create_##ov::offset,                             \
        scripted_character_release_##ov::offset, scripted_character_effect_on_##ov::offset,                   \
        scripted_character_effect_off_##ov::offset, scripted_character_event_##ov::offset,                    \
        scripted_character_message_##ov::offset, scripted_character_absent_reset_##ov::offset

// The one body of each routine, over an image's layout.
void scripted_character_task(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_create(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_release(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_effect_on(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_effect_off(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_event(guest_context& ctx, const scripted_character_layout& l, const object_event& e);
u32 scripted_character_message(guest_context& ctx, const scripted_character_layout& l, const entity_record& entity,
                               u32 object, s32 message, u32 argument);
void scripted_character_absent_reset(guest_context& ctx, const scripted_character_layout& l);
// Which known target the hit-kind table's entry for `kind` names.
scripted_character::hit_reaction scripted_character_hit_reaction(guest_context& ctx,
                                                                 const scripted_character_layout& l, u32 kind);
// Marks a hit event near: its point lies within the near radius of the bone's
// translation raised by the near raise.
void scripted_character_near_mark(guest_context& ctx, const game_object& o, const object_event& e, u32 bone);
// The four stores of a primary animation request on the current object.
void scripted_character_request(guest_context& ctx, const game_object& o, s16 anim);

// The per-frame routines: the update with the attack effect's rise and fall,
// the damage tests and the effect placement, and the two shapes of mesh C.
#define QEL_SCRIPTED_CHARACTER_EFFECT_IMAGES(X) QEL_SCRIPTED_CHARACTER_IMAGES(X)

#define QEL_SCRIPTED_CHARACTER_EFFECT_DECLARE(ov)                                                              \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.update, scripted_character_update_##ov, () -> void);   \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.hit_pass, scripted_character_hit_pass_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.contact_hit, scripted_character_contact_hit_##ov,         \
                          () -> void);                                                                          \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.ray_hit, scripted_character_ray_hit_##ov, () -> void);    \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.spray_hit, scripted_character_spray_hit_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.effect_place, scripted_character_effect_place_##ov,       \
                          () -> void);                                                                          \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.ribbon_shape, scripted_character_ribbon_shape_##ov,       \
                          (mesh_instance mesh, s32 phase) -> void);                                             \
    GUEST_OVERLAY_DECLARE(ov, scripted_character_in_##ov.colour_cycle, scripted_character_colour_cycle_##ov,       \
                          (mesh_instance mesh) -> void);
QEL_SCRIPTED_CHARACTER_EFFECT_IMAGES(QEL_SCRIPTED_CHARACTER_EFFECT_DECLARE)
#undef QEL_SCRIPTED_CHARACTER_EFFECT_DECLARE

#define QEL_SCRIPTED_CHARACTER_EFFECT_ROWS(ov)                                                                 \
    scripted_character_update_##ov::offset, scripted_character_hit_pass_##ov::offset,                          \
        scripted_character_contact_hit_##ov::offset, scripted_character_ray_hit_##ov::offset,                  \
        scripted_character_spray_hit_##ov::offset, scripted_character_effect_place_##ov::offset,               \
        scripted_character_ribbon_shape_##ov::offset, scripted_character_colour_cycle_##ov::offset

namespace scripted_character {
constexpr u32 target_events = 0xe9;       // flags E bits that renew the target memory
constexpr u32 abort_events = dying | reaction_request;
constexpr u8 abort_hit_events = 0x41;     // low byte of flags E, with abort_on_hit
constexpr u32 cell_visible = 0x1;         // grid cell flags: on this frame's visible list
constexpr u32 hidden_skeleton = 0x21, hidden_object = 0x10001;  // skeleton flags, flags D
constexpr s16 phase_on = 11;              // fully on and held
constexpr s16 ribbon_phases = 9;          // the ribbon follows |phase| up to here
constexpr u32 effect_sound_id = 45;
constexpr s32 reach_loud = 182, volume_full = 90;
constexpr u32 level_bone = 7, ray_bone = 8, ribbon_vertices = 18;
// The damage tests.
constexpr u32 ray_exclude = 0x4003c00, ray_options = 328;
constexpr u16 spray_long_age = 3072;
constexpr u16 hit_kind = 6, contact_damage = 0x1050, effect_damage = 0x4019;
constexpr u32 contact_flags = 11, effect_flags = 4;
constexpr u8 contact_knock_back = 3;
constexpr u16 contact_knock_back_strength = 1024;
constexpr u16 touching = 0x1 | 0x2;
// The placement: model data points of the two emitter triangles.
constexpr u32 origin_triangle[3] = {9532, 9556, 9564}, spray_triangle[3] = {9548, 9596, 9500};
constexpr u32 origin_shift = 4, spray_shift = 2;
}  // namespace scripted_character

// The bodies of the per-frame routines, over an image's layout.
void scripted_character_update(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_ribbon_shape(guest_context& ctx, const mesh_instance& mesh, s32 phase);
void scripted_character_colour_cycle(guest_context& ctx, const mesh_instance& mesh);
void scripted_character_hit_pass(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_contact_hit(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_ray_hit(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_spray_hit(guest_context& ctx, const scripted_character_layout& l);
void scripted_character_effect_place(guest_context& ctx, const scripted_character_layout& l);

// The second event handler of the family: the same shape as
// scripted_character_event with sounds 64 and 63 (no rate, no random choice)
// and bone 12 for the near test, and no private block. Seven images carry it.
namespace scripted_character {
constexpr u32 sound_hit_loud = 64, sound_hit_soft = 63;
constexpr u32 near_bone_b = 12;
// The known targets of its hit-kind switch.
enum class hit_reaction_b { loud, soft, silent, other };
}  // namespace scripted_character

struct scripted_character_event_b_layout {
    image_ref image;
    u32 event;         // the handler
    u32 hit_kinds;     // 16 code words, by hit kind - 3
    u32 hit_cases[3];  // code offsets of the known targets (hit_reaction_b order), 0 not known
};

// image, handler, hit-kind table.
#define QEL_SCRIPTED_CHARACTER_EVENT_B_IMAGES(X) \
    X(tovak2a, 0x4678, 0x3c0)                   \
    X(tovak2c, 0x66e4, 0x354)                   \
    X(tovak3a, 0x2ec8, 0x268)                   \
    X(tovak3b, 0x3bf4, 0x258)                   \
    X(tovak3c, 0x774c, 0x36c)                   \
    X(tovak3f, 0x3c20, 0x23c)                   \
    X(ti, 0x129c8, 0x610)

#define QEL_SCRIPTED_CHARACTER_EVENT_B_DECLARE(ov, at, table)                                                    \
    inline constexpr scripted_character_event_b_layout scripted_character_event_b_in_##ov{ov##_image, at, table, \
                                                                                         {0, 0, 0}};            \
    static_assert(image_fits<u32>(ov##_image, table, scripted_character::hit_kind_count) && at % 4 == 0 &&       \
                  at < ov##_image.size);                                                                        \
    GUEST_OVERLAY_DECLARE(ov, at, scripted_character_event_b_##ov, (object_event event) -> void);
QEL_SCRIPTED_CHARACTER_EVENT_B_IMAGES(QEL_SCRIPTED_CHARACTER_EVENT_B_DECLARE)
#undef QEL_SCRIPTED_CHARACTER_EVENT_B_DECLARE
#define QEL_SCRIPTED_CHARACTER_EVENT_B_ROW(ov) scripted_character_event_b_##ov::offset

void scripted_character_event_b(guest_context& ctx, const scripted_character_event_b_layout& l, const object_event& e);
