// Level 6d's hovering machine, frame by frame: the per-frame driver (guards,
// distances, damage ring, preferred range, action choice, death burst), the
// weapons step (alarm, salvo slots, item loops, timed attack, shock wave,
// launch points, homing salvo) and the action step (arc-field link, shielded
// phase and repair, shimmer and the lightning beam).
#pragma once
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/level_6/tovak6d_machine.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"  // hover_machine_motion, run after the action step

GUEST_OVERLAY_DECLARE(tovak6d, 0x4750, hover_machine_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x5614, hover_machine_weapons_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x7848, hover_machine_action_update, () -> void);

#define QEL_TOVAK6D_FIGHT_ROWS \
    hover_machine_update::offset, hover_machine_weapons_update::offset, hover_machine_action_update::offset

namespace tovak6d_data {
// The action step.
constexpr u32 shimmer_steps = 0x152b8;  // 92 s8
constexpr u32 beam_target = 0x163c8;    // shape matrix 0's translation
constexpr u32 repair_loop = 0xe6c8, repair_blip = 0xe7c4;
constexpr u32 bolt_matrix = 0x1f800034;  // scratchpad work matrix
// The weapons step.
constexpr u32 shock_sound = 0xe6ac, alarm_loop = 0xe6e4, attack_loop_a = 0xe700, item_2_loop_sound = 0xe71c,
              item_2_end_sound = 0xe738, attack_loop_b = 0xe770, salvo_launch_sound = 0xe7a8;
constexpr u32 salvo_explosion = 0x12510;
constexpr u32 shock_params = 0x124d0;  // nearby_cells_params
constexpr u32 bone_11_point = 0x16548;  // three s32
constexpr u32 salvo_text = 0xdc;
// The driver.
constexpr u32 machine_actions = 0x1234c;  // 7 rows of 12 bytes
constexpr u32 action_count = 7;
constexpr u32 burst_first = 0x12500, burst_each = 0x12568;  // explosion descriptors
}  // namespace tovak6d_data
static_assert(image_fits<s8>(tovak6d_image, tovak6d_data::shimmer_steps + 91) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::beam_target, 3) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::salvo_launch_sound) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::salvo_explosion) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::shock_params) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::bone_11_point, 3) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::machine_actions, 3 * tovak6d_data::action_count) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::burst_each, 3));

// A row of the action table: request bits and the range of the action's time.
struct hover_action_row : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, flags_b_bits, 0);
    GUEST_FIELD(u32, flags_a_bits, 4);
    GUEST_FIELD(s16, shortest, 8);
    GUEST_FIELD(s16, longest, 10);
    using guest_record::guest_record;
};

// One step of the game's generator; the new seed's upper half.
inline u32 hover_seed_step(guest_context& ctx) {
    game_random_next(ctx);
    return game_random_seed(ctx) >> 16;
}
