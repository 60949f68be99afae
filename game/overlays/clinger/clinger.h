// The clinging creature of area 4: a small creature that walks and hops
// along a level path, bites a player who stands against it, and when it
// spots the player ahead turns toward him, leaps onto his body, rides it
// biting and swelling, then drops off and walks on. One clinger of a level
// at a time holds the engagement slot (the image's engaged count). A
// seven-state machine run once per frame by the dispatcher through the
// image's state table; the set-up builds the creature's own one-primitive
// collision body inside its record. tovak4a carries the class; tovak5a and
// tovak6b link copies, so every routine is one body over an image's layout.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/clinger_record.h"
#include "game/records/entity_record.h"

namespace clinger {
constexpr u32 state_count = 7;
// States.
constexpr s32 drop = 0, patrol = 1, face = 2, leap = 3, cling = 4, release = 5, dying = 6;
// Animations.
constexpr s16 anim_stand = 0, anim_walk = 3, anim_fall = 16, anim_hop = 20, anim_cling = 26, anim_die = 34;
constexpr u32 first_frame = 0x400;  // flags A
constexpr u32 skeleton_hidden = 0x21, flags_d_hidden = 0x10001, culled = 0x10000, cell_shown = 0x1;
// Flags C.
constexpr u32 c_no_floor = 0x2, c_floor_bits = 0xe, c_moving = 0x1e, c_scaled = 0x10, c_hidden = 0x20,
              c_above_floor = 0x800, c_falling = 0x80e;
constexpr u32 d_level = 0x40;  // flags D: a nearly level segment
// Motion commands.
constexpr u32 place = 0x1, rebuild = 0x4, turn = 0x8, face_point = 0x200;
// Set-up.
constexpr u32 model_entry = 534, part_group = 48;
constexpr u32 path_items = 8;  // level_ref_find mask: type-3 items
// Patrol.
constexpr s32 speed = 26, steps_per_length = 157, gravity = 0x3000, hop_lift = 6144;
constexpr s32 walk_low = -100, walk_high = 300, level_band = 20;
constexpr s32 score_base = 2304, score_start = -1;
constexpr u32 prefer_height = 1;
constexpr s32 bite_range_sq = 10000, bite_height = 200, sight_range_sq = 360000, sight_height = 200, sight_spacing = 8;
constexpr u32 sight_exclude = 0x4000400;
constexpr u32 contact_skipped = 0x40020;  // polygon flags of contacts the floor search leaves out
// Engagement.
constexpr s32 turn_limit = 227, close_sq = 160000, give_up_sq = 1000000, face_time = 30, cling_time = 60,
              engage_delay = 60, probe_lift = 100, land_low = 104, land_high = 309;
constexpr u32 bite_sound = 262;
constexpr u32 fit_bits = 0x3;
// Bites.
constexpr u16 bite_info = 6, bite_damage = 0x400f;
constexpr u16 patrol_knock_back = 768;
constexpr u32 patrol_bite_kind = 3, cling_bite_kind = 0;
}  // namespace clinger

// One image's copy: its routines and its data.
struct clinger_layout {
    image_ref image;
    u32 dispatch, state[clinger::state_count], late, release, message, floor_check;
    u32 table;  // seven words, one per state
    u32 count;  // s32 engaged count
};

constexpr bool clinger_layout_fits(const clinger_layout& l) {
    const u32 rows[] = {l.dispatch, l.state[0], l.state[1], l.state[2], l.state[3], l.state[4], l.state[5],
                        l.state[6], l.late,     l.release,  l.message,  l.floor_check};
    return image_rows_ordered(l.image, rows) && image_fits<u32>(l.image, l.table, clinger::state_count) &&
           image_fits<s32>(l.image, l.count);
}

// The copy in tovak4a: the base row the other images' rows derive from.
inline constexpr clinger_layout clinger_in_tovak4a{
    .image = tovak4a_image,
    .dispatch = 0xb990,
    .state = {0xbba0, 0xbc88, 0xc660, 0xc818, 0xcc08, 0xd010, 0xd110},
    .late = 0xd1bc, .release = 0xd270, .message = 0xd2ec, .floor_check = 0xd328,
    .table = 0x38c, .count = 0x115ec};

// An image's row: the base row moved. The state table lies ahead of the code.
constexpr clinger_layout clinger_moved(const image_ref& image, const image_shift& s) {
    const clinger_layout& b = clinger_in_tovak4a;
    clinger_layout l{.image = image,
                     .dispatch = s.code_at(b.dispatch),
                     .state = {},
                     .late = s.code_at(b.late),
                     .release = s.code_at(b.release),
                     .message = s.code_at(b.message),
                     .floor_check = s.code_at(b.floor_check),
                     .table = s.early_data_at(b.table),
                     .count = s.data_at(b.count)};
    for (u32 k = 0; k < clinger::state_count; ++k) l.state[k] = s.code_at(b.state[k]);
    return l;
}
inline constexpr clinger_layout clinger_in_tovak5a =
    clinger_moved(tovak5a_image, {.code = 0x10fdc, .data = 0x19de4, .early_data = 0x774});
inline constexpr clinger_layout clinger_in_tovak6b =
    clinger_moved(tovak6b_image, {.code = 0xc41c, .data = 0x10500, .early_data = 0x138});
static_assert(clinger_layout_fits(clinger_in_tovak4a) && clinger_layout_fits(clinger_in_tovak5a) &&
              clinger_layout_fits(clinger_in_tovak6b));
// The creation hook: tovak4a only.
inline constexpr u32 clinger_setup_offset = 0xb75c;

#define QEL_CLINGER_DECLARE(ov)                                                                                     \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.dispatch, clinger_dispatch_##ov, () -> void);                        \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.state[0], clinger_state_drop_##ov, () -> void);                      \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.state[1], clinger_state_patrol_##ov, () -> void);                    \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.state[2], clinger_state_face_##ov, () -> void);                      \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.state[3], clinger_state_leap_##ov, () -> void);                      \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.state[4], clinger_state_cling_##ov, () -> void);                     \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.state[5], clinger_state_release_##ov, () -> void);                   \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.state[6], clinger_state_dying_##ov, () -> void);                     \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.late, clinger_late_update_##ov, () -> void);                         \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.release, clinger_release_##ov, () -> void);                          \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.message, clinger_message_##ov,                                       \
                          (entity_record entity, u32 object, u32 message, u32 argument) -> u32);                   \
    GUEST_OVERLAY_DECLARE(ov, clinger_in_##ov.floor_check, clinger_floor_check_##ov, () -> u32);
QEL_CLINGER_DECLARE(tovak4a)
QEL_CLINGER_DECLARE(tovak5a)
QEL_CLINGER_DECLARE(tovak6b)
#undef QEL_CLINGER_DECLARE
GUEST_OVERLAY_DECLARE(tovak4a, clinger_setup_offset, clinger_setup_tovak4a, () -> void);

// Every row of an image, for its row list (the set-up is tovak4a's own).
#define QEL_CLINGER_ROWS(ov)                                                                                        \
    clinger_dispatch_##ov::offset, clinger_state_drop_##ov::offset, clinger_state_patrol_##ov::offset,             \
        clinger_state_face_##ov::offset, clinger_state_leap_##ov::offset, clinger_state_cling_##ov::offset,        \
        clinger_state_release_##ov::offset, clinger_state_dying_##ov::offset, clinger_late_update_##ov::offset,    \
        clinger_release_##ov::offset, clinger_message_##ov::offset, clinger_floor_check_##ov::offset
#define QEL_CLINGER_SETUP_ROW clinger_setup_tovak4a::offset

// The one body of each routine over an image's layout; all work on
// current_object.
void clinger_setup(guest_context& ctx);
void clinger_dispatch(guest_context& ctx, const clinger_layout& l);
void clinger_state_run(guest_context& ctx, const clinger_layout& l, s32 state);
void clinger_state_patrol(guest_context& ctx, const clinger_layout& l);
void clinger_state_face(guest_context& ctx, const clinger_layout& l);
void clinger_state_leap(guest_context& ctx, const clinger_layout& l);
void clinger_state_cling(guest_context& ctx, const clinger_layout& l);
void clinger_late_update(guest_context& ctx);
void clinger_release(guest_context& ctx, const clinger_layout& l);
u32 clinger_message(u32 object, u32 message);
u32 clinger_floor_check(guest_context& ctx);
