// Level 2a (`tovak2a`): the short routines at the start of its code that the
// level definition, area entries, cutscene definitions and help list name
// (level start, the mission start that releases the escorts, the ending
// set-up and end hooks, an item hook and a hint handler) and its four level
// event scripts (two escorts, the alarm and the finale), which run as guest
// tasks. Nothing in the image calls them by name.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/help_hint.h"
#include "game/records/help_state.h"
#include "game/records/level_event_slot.h"

GUEST_OVERLAY_DECLARE(tovak2a, 0x88c, tovak2a_mission_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x948, tovak2a_ending_one_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x9f4, tovak2a_ending_one_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0xb9c, tovak2a_ending_two_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0xc74, tovak2a_level_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0xd78, tovak2a_item30_consume, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0xdb4, tovak2a_hint_handler, (help_state_record state, help_hint entry, u32 mode) -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0xe14, tovak2a_escort_a_script, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak2a, 0x14e4, tovak2a_escort_b_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x193c, tovak2a_alarm_script, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x19d4, tovak2a_finale_script, (level_event_slot slot) -> void);

#define QEL_TOVAK2A_LEVEL_ROWS                                                                          \
    tovak2a_mission_start::offset, tovak2a_ending_one_setup::offset, tovak2a_ending_one_end::offset,    \
        tovak2a_ending_two_end::offset, tovak2a_level_start::offset, tovak2a_item30_consume::offset,     \
        tovak2a_hint_handler::offset, tovak2a_escort_a_script::offset, tovak2a_escort_b_script::offset,  \
        tovak2a_alarm_script::offset, tovak2a_finale_script::offset

namespace tovak2a_data {
constexpr u32 opening_scene = 0x1391c;
constexpr u32 ending_one_scene = 0x13ad8, ending_both_scene = 0x13c80, finale_scene = 0x13d8c;
// The escorts' sub-scripts (left at the mission start; restarted on a route
// change) and their route tables.
constexpr u32 escort_a_held_script = 0x15c44, escort_b_held_script = 0x15cac;
constexpr u32 escort_a_route_script = 0x14d94, escort_b_route_script = 0x14e20;
constexpr u32 escort_a_route = 0x14b40, escort_b_route = 0x14be8;
constexpr u32 route_entries = 21;          // the tables follow each other, 168 bytes apart
constexpr u32 keeper_script = 0x15e94;     // called on the object the end hooks spawn
}  // namespace tovak2a_data
static_assert(image_fits<u32>(tovak2a_image, tovak2a_data::escort_a_route, 2 * tovak2a_data::route_entries) &&
              tovak2a_data::escort_b_route == tovak2a_data::escort_a_route + 8 * tovak2a_data::route_entries &&
              image_fits<u32>(tovak2a_image, tovak2a_data::keeper_script));
// Hints are offered while it is non-zero; the mission start sets it.
IMAGE_VARIABLE(u32, tovak2a_hint_enabled, tovak2a_image, 0x13710);

// Opens an escort's route table (`entries` entries of escort_route_entry at
// `table`) up to entry n: the marks of n down to 1 become 0, the mark of n + 1
// becomes -1, and entry n + 2's target is copied into entry 0. A route that
// would reach past the table changes nothing.
void escort_route_open(guest_context& ctx, u32 table, u32 entries, u32 n);
