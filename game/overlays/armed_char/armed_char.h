// The armed character of area 4: a path patroller that turns on the player
// once it has a target, fires tumbling projectiles that stick where they
// hit, reacts when hits pile up and dies. One per-frame driver keeps its
// visibility in step with its grid cell, applies the requested and forced
// state changes and runs one of thirteen state handlers; the set-up binds
// its model parts and finds its path; the patrol walks the path; the two
// firing states aim and launch; the projectile flies, sticks and follows
// what it hit. tovak4a carries the class; later images carry copies, so
// every routine is one body over an image's layout.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/armed_char_record.h"
#include "game/records/armed_char_shot_block.h"
#include "game/records/armed_char_shot_query.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/object_event.h"

namespace armed_char {
constexpr u32 state_count = 13;
// The case entries the state table's words lead to: entry n calls state n.
constexpr u32 case_stride = 16;
// States.
constexpr s32 start = 0, patrol = 2, pause = 5, engage = 6, fire_a = 7, fire_b = 8, alert = 9, resume = 10,
              react = 11, die = 12, none = -1;
// Animations.
constexpr s16 anim_start = 1, anim_walk = 3, anim_alert = 6, anim_pause_b = 15, anim_react = 16, anim_pause_c = 17,
              anim_pause_a = 18, anim_fire_a = 26, anim_fire_b = 27, anim_die = 34;
// Flags E.
constexpr u32 e_hit = 0x1, e_target = 0x8, e_mover = 0x100, e_mover_b = 0x10000, e_dying = 0x40000,
              e_anim_done = 0x80000, e_reaction = 0x800000;
constexpr u32 first_frame = 0x400;  // flags A
constexpr u32 skeleton_hidden = 0x21, flags_d_hidden = 0x10001, cell_shown = 0x1;
constexpr u32 engage_track = 0x40000;  // actor record +36
constexpr u32 keep_away_sq = 2560000;
constexpr s32 start_frames = 30, fire_a_frames = 12, fire_b_frames = 24;
// Sounds.
constexpr u32 sound_hit = 257, sound_shot = 251, sound_held = 255, sound_impact = 260;
constexpr u32 event_hit = 1, event_silent = 0x8;
// The patrol.
constexpr s32 walk_speed = 20, frames_per_length = 204, height_band = 1;
constexpr s32 score_base = 2304, score_floor = -65536;
// The set-up.
constexpr u32 model_entry = 531, gun_part = 13, part_size = 112, part_matrix = 48;
constexpr u32 muzzle_point_a = 11216, muzzle_point_b = 11248;
constexpr u32 colour_mark = 0x80;
constexpr u32 path_items = 8;  // level_ref_find mask: type-3 items
// The shot.
constexpr s16 shot_size = 768, shot_size_floor = 512, shot_gravity = 2;
constexpr u16 shot_slot = 0xffff;
constexpr u8 shot_darkening = 80;
constexpr s32 impact_time = 36, spin_time = 32, fade_time = 18, fade_step = 227;
constexpr s32 slide_below = 1536, stretch = 4192;
}  // namespace armed_char

// One image's copy: its routines and its data.
struct armed_char_layout {
    image_ref image;
    u32 setup, dispatch, state[armed_char::state_count], launch, shot_update, anim_apply, message, event;
    u32 cases;            // the first case entry the state table leads to
    u32 table;            // 13 words
    u32 health;           // s16 D
    u32 mover_a, mover_b; // mover_params
    u32 shot_asset;       // mesh asset of the projectile
    u32 burst_a, burst_b; // particle templates of the impact
    u32 query;            // armed_char_shot_query
};

constexpr bool armed_char_layout_fits(const armed_char_layout& l) {
    const u32 rows[] = {l.setup,     l.dispatch,  l.state[0],  l.state[1],  l.state[2],  l.state[3],
                        l.state[4],  l.state[5],  l.state[6],  l.state[7],  l.state[8],  l.state[9],
                        l.state[10], l.state[11], l.state[12], l.launch,    l.shot_update, l.anim_apply,
                        l.message,   l.event};
    return image_rows_ordered(l.image, rows) && image_fits<u32>(l.image, l.table, armed_char::state_count) &&
           image_fits<u16>(l.image, l.health) && image_fits<u32>(l.image, l.mover_a, 7) &&
           image_fits<u32>(l.image, l.mover_b, 7) && image_fits<u32>(l.image, l.shot_asset) &&
           image_fits<u32>(l.image, l.burst_a) && image_fits<u32>(l.image, l.burst_b) &&
           image_fits<u32>(l.image, l.query, armed_char_shot_query::record_size / 4) &&
           l.cases + armed_char::case_stride * armed_char::state_count < l.image.size;
}

inline constexpr armed_char_layout armed_char_in_tovak4a{
    tovak4a_image, 0x8c6c, 0x8e88,
    {0x9198, 0x9294, 0x92cc, 0x9838, 0x9870, 0x98a8, 0x9ab4, 0x9c60, 0x9f58, 0xa24c, 0xa314, 0xa3f0, 0xa4f4},
    0xa604, 0xa96c, 0xb60c, 0xb648, 0xb6c8,
    0x90bc, 0x350, 0x1148c, 0x115b4, 0x115d0, 0x11504, 0x1155c, 0x115a4, 0x12744};
static_assert(armed_char_layout_fits(armed_char_in_tovak4a));

#define QEL_ARMED_CHAR_DECLARE(ov)                                                                                 \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.setup, armed_char_setup_##ov, () -> void);                        \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.dispatch, armed_char_dispatch_##ov, () -> void);                  \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[0], armed_char_state_start_##ov, () -> void);               \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[1], armed_char_state_hold_##ov, () -> void);                \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[2], armed_char_state_patrol_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[3], armed_char_state_hold_3_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[4], armed_char_state_hold_4_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[5], armed_char_state_pause_##ov, () -> void);               \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[6], armed_char_state_engage_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[7], armed_char_state_fire_a_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[8], armed_char_state_fire_b_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[9], armed_char_state_alert_##ov, () -> void);               \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[10], armed_char_state_resume_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[11], armed_char_state_react_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.state[12], armed_char_state_die_##ov, () -> void);                \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.launch, armed_char_shot_launch_##ov, (s32 speed, s32 chance) -> void); \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.shot_update, armed_char_shot_update_##ov, (mesh_instance shot) -> void); \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.anim_apply, armed_char_anim_apply_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.message, armed_char_message_##ov,                                 \
                          (entity_record entity, u32 object, u32 message, u32 argument) -> u32);                   \
    GUEST_OVERLAY_DECLARE(ov, armed_char_in_##ov.event, armed_char_event_##ov, (object_event event) -> void);
QEL_ARMED_CHAR_DECLARE(tovak4a)
#undef QEL_ARMED_CHAR_DECLARE

// Every row of an image, for its row list.
#define QEL_ARMED_CHAR_ROWS(ov)                                                                                    \
    armed_char_setup_##ov::offset, armed_char_dispatch_##ov::offset, armed_char_state_start_##ov::offset,          \
        armed_char_state_hold_##ov::offset, armed_char_state_patrol_##ov::offset,                                  \
        armed_char_state_hold_3_##ov::offset, armed_char_state_hold_4_##ov::offset,                                \
        armed_char_state_pause_##ov::offset, armed_char_state_engage_##ov::offset,                                 \
        armed_char_state_fire_a_##ov::offset, armed_char_state_fire_b_##ov::offset,                                \
        armed_char_state_alert_##ov::offset, armed_char_state_resume_##ov::offset,                                 \
        armed_char_state_react_##ov::offset, armed_char_state_die_##ov::offset,                                    \
        armed_char_shot_launch_##ov::offset, armed_char_shot_update_##ov::offset,                                  \
        armed_char_anim_apply_##ov::offset, armed_char_message_##ov::offset, armed_char_event_##ov::offset

// The one body of each routine, over an image's layout; all but the shot's
// update work on current_object.
void armed_char_setup(guest_context& ctx, const armed_char_layout& l);
void armed_char_dispatch(guest_context& ctx, const armed_char_layout& l);
void armed_char_state_run(guest_context& ctx, const armed_char_layout& l, s32 state);
void armed_char_state_patrol(guest_context& ctx, const armed_char_layout& l);
void armed_char_state_fire(guest_context& ctx, const armed_char_layout& l, s32 state);
void armed_char_shot_launch(guest_context& ctx, const armed_char_layout& l, s32 speed, s32 chance);
void armed_char_shot_update(guest_context& ctx, const armed_char_layout& l, const mesh_instance& shot);
void armed_char_anim_apply(guest_context& ctx);
u32 armed_char_message(guest_context& ctx, u32 object, u32 message, u32 argument);
void armed_char_event(guest_context& ctx, const object_event& e);
