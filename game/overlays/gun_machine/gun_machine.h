// The gun machine of level 4e: a large machine of six destructible part
// objects with a turret on bone 3 of its model, two cannons, two beam
// emitters, a launcher and two tracked shells. Its set-up builds the private
// block (gun_machine_block) with its particle groups, lights, shell meshes
// and two HUD gauges; its event handler relays every hit to a random live
// part at half strength; its update runs five stages in a fixed order (shells,
// turret aim, behaviour, player range, timed events), each a routine of the
// image called through its entry wrapper. The effects and weapon routines
// and the flag routines work on the same block and sit beside these.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/collision_result.h"
#include "game/records/gun_machine_block.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"

namespace gun_machine {
constexpr u32 track_owner = 32;           // the object that answers message 1 with a part's track
constexpr u32 track_message = 1, first_track_argument = 5;
constexpr u32 gauge_elements[2] = {3, 4};  // HUD elements showing the gauges of parts 0 and 3
constexpr u32 gauged_parts[2] = {0, 3};
constexpr s32 state_choose = 18, state_all_lost = 7, state_count = 19;
constexpr s32 first_cooldown = 1;           // the relay plays no sound in the first frame
// Squared ranges: the set-up's (1000, 1600, 2400, 3600 squared) and the close ones (200, 400, 800, 2000).
constexpr u32 wide_ranges[4] = {1000000, 2560000, 5760000, 12960000};
constexpr u32 close_ranges[4] = {40000, 160000, 640000, 4000000};
constexpr u32 hidden_group = 0x200000;     // particle group flags: not drawn, no new particles
constexpr u32 light_off = 0x2;             // light node flags
constexpr u32 model_bone = 3;              // the turret's bone
// The emitters: three vertices of the model each (A, B, C).
constexpr u32 emitter_vertices[2][3] = {{2490, 2487, 2489}, {2490, 2488, 2489}};
constexpr s16 emitter_colour[3] = {0x1100, 0x660, 0x220};
constexpr u32 emitter_light_radius = 1200, shell_light_radius = 900;
constexpr s32 light_priority = 2;
constexpr s16 shell_colour[3] = {0, 0x1ea0, 0xb80};
constexpr s32 emission_scale = 325, emission_shift = 11;
constexpr s16 mesh_depth_bias = -5;
// The hit relay.
constexpr u32 relayed_class_from = 3, relayed_class_to = 2;
}  // namespace gun_machine

// The image's data and the offset of its state table. The table of 19 words
// (one code address per behaviour state) has no offset known for tovak4e:
// `state_table` 0 means unknown, and the behaviour stage keeps no row there.
struct gun_machine_layout {
    image_ref image;
    u32 part_ids;                       // six s32 object ids
    u32 flash_template, emitter_template, beam_end_template;  // particle_template
    u32 emission;                       // s16 x, y, z at +16: the flashes' emission vector
    u32 shell_asset, trail_asset, blast_asset;  // mesh assets of a shell
    u32 gauge_scale;                    // a record whose s16 +32 is the gauges' full scale
    u32 hit_sounds;                     // two 28-byte sound definitions
    u32 explosion, emitter_colours;     // explosion descriptor, colour_keys
    u32 healing_fade, healing_start_sound, healing_sound, healing_end_sound;
    u32 blast_fade, blast_sounds[2];
    u32 state_table;                    // 0: unknown
    // The effects and weapons.
    u32 wave_params;                    // nearby_cells_params of the ground wave
    u32 beam_end_sound, launcher_offset; // sound definition; s16 x, y, z added to the launcher vertex
    u32 track_bones, track_vertex_a, track_vertex_b;  // six u16 bones, six u32 byte offsets each
    u32 muzzle_asset, impact_template, flash_descriptor;
    u32 impact_sound, cannon_sound, beam_sound, shell_sound;
    // The routines the effects update calls, by offset, so a copy's layout
    // (and a test's) can name its own.
    u32 cannon_shot, beam_trace, launch_object, fire_shell, ground_flash;
    u32 wave_collect, wave_step;
};

constexpr bool gun_machine_layout_fits(const gun_machine_layout& l) {
    const image_ref& i = l.image;
    return image_fits<s32>(i, l.part_ids, 6) && image_fits<u32>(i, l.flash_template, 4) &&
           image_fits<u32>(i, l.emitter_template, 4) && image_fits<u32>(i, l.beam_end_template, 4) &&
           image_fits<s16>(i, l.emission + 16, 3) && image_fits<u32>(i, l.shell_asset) &&
           image_fits<u32>(i, l.trail_asset) && image_fits<u32>(i, l.blast_asset) &&
           image_fits<s16>(i, l.gauge_scale + 32) && image_fits<u32>(i, l.hit_sounds, 14) &&
           image_fits<u32>(i, l.explosion) && image_fits<u32>(i, l.emitter_colours, 4) &&
           image_fits<u32>(i, l.healing_fade) && image_fits<u32>(i, l.healing_start_sound, 7) &&
           image_fits<u32>(i, l.healing_sound, 7) && image_fits<u32>(i, l.healing_end_sound, 7) &&
           image_fits<u32>(i, l.blast_fade) && image_fits<u32>(i, l.blast_sounds[0], 7) &&
           image_fits<u32>(i, l.blast_sounds[1], 7) &&
           (l.state_table == 0 || image_fits<u32>(i, l.state_table, (u32)gun_machine::state_count)) &&
           image_fits<u32>(i, l.wave_params) && image_fits<u32>(i, l.beam_end_sound, 7) &&
           image_fits<s16>(i, l.launcher_offset, 3) && image_fits<u16>(i, l.track_bones, 6) &&
           image_fits<u32>(i, l.track_vertex_a, 6) && image_fits<u32>(i, l.track_vertex_b, 6) &&
           image_fits<u32>(i, l.muzzle_asset, 3) && image_fits<u32>(i, l.impact_template, 4) &&
           image_fits<u32>(i, l.flash_descriptor) && image_fits<u32>(i, l.impact_sound, 7) &&
           image_fits<u32>(i, l.cannon_sound, 7) && image_fits<u32>(i, l.beam_sound, 7) &&
           image_fits<u32>(i, l.shell_sound, 7) && image_fits<u32>(i, l.cannon_shot) &&
           image_fits<u32>(i, l.beam_trace) && image_fits<u32>(i, l.launch_object) &&
           image_fits<u32>(i, l.fire_shell) && image_fits<u32>(i, l.ground_flash) &&
           image_fits<u32>(i, l.wave_collect) && image_fits<u32>(i, l.wave_step);
}

inline constexpr gun_machine_layout gun_machine_in_tovak4e{
    tovak4e_image, 0x13bfc, 0x14d70, 0x14db8, 0x14e00, 0x14d80, 0x14e5c, 0x14eb0, 0x14ee0, 0x15ac0, 0x11f18,
    0x14c4c,       0x14bd4, 0x14f24, 0x12110, 0x120f4, 0x1212c, 0x14f10, {0x12014, 0x12030}, 0,
    0x14f7c,       0x11ee0, 0xc4,    0x13c14, 0x13c20, 0x13c38, 0x14d08, 0x14c88, 0x14f5c, 0x121d4, 0x11efc,
    0x11ea8,       0x11ff8, 0x55f0,  0x57dc,  0x6268,  0x66e8,  0x7894,  0x116a0, 0x116a0 + 0x1cc};
static_assert(gun_machine_layout_fits(gun_machine_in_tovak4e));

// What a state's set-up does to the block: the code it runs, named by its
// offset in the image (the words of the state table are these addresses).
struct gun_machine_state_action {
    u32 offset;
    u32 clear, set;          // flags word bits
    s32 part;                // -1, or the part whose object word also sets part_bit
    u32 part_bit;
    u32 ranges;              // 0 unchanged, 1 the close ranges, 2 the set-up's
};
namespace gun_machine {
namespace b = gun_machine_bits;
inline constexpr gun_machine_state_action state_actions[18] = {
    {0x1cec, b::beam_a, b::state_started, 2, b::launching, 0},
    {0x1d1c, b::beam_b, b::state_started, 3, b::third_weapon, 0},
    {0x1d50, 0, b::state_started, -1, 0, 0},
    {0x1d5c, 0, b::state_started, -1, 0, 0},
    {0x1d68, 0, b::state_ranges, -1, 0, 1},
    {0x1da0, 0, b::state_started, -1, 0, 0},
    {0x1dac, 0, 0, -1, 0, 1},
    {0x1ddc, 0, b::state_started, -1, 0, 0},
    {0x1de8, b::launching, b::state_started, -1, 0, 0},
    {0x1dfc, b::third_weapon, b::state_started, -1, 0, 0},
    {0x1e14, b::cannon_a, b::state_started, 2, b::launching, 0},
    {0x1e40, b::cannon_b, b::state_started, 3, b::third_weapon, 0},
    {0x1e70, 0, b::state_started, -1, 0, 0},
    {0x1e7c, 0, b::state_started, -1, 0, 0},
    {0x1e88, 0, b::state_started, -1, 0, 0},
    {0x1e94, 0, b::state_started, -1, 0, 0},
    {0x1ea0, 0, b::state_ranges, -1, 0, 2},
    {0x1ee0, 0, 0, -1, 0, 0},
};
}  // namespace gun_machine

GUEST_OVERLAY_DECLARE(tovak4e, 0xf98, gun_machine_setup_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x11b0, gun_machine_cleanup_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x1328, gun_machine_update_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x1368, gun_machine_turret_aim_tovak4e, () -> void);
// The behaviour stage needs the state table: without its offset the image's
// own code runs.
GUEST_OVERLAY_IMPORT(tovak4e, 0x1620, gun_machine_behaviour_tovak4e, () -> void,
                     image_data, "the offset of its state table in the image is not known");
GUEST_OVERLAY_DECLARE(tovak4e, 0x1f10, gun_machine_player_range_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x22e8, gun_machine_timed_events_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x29cc, gun_machine_effects_update_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x5390, gun_machine_hit_relay_tovak4e, (object_event event) -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x55f0, gun_machine_cannon_shot_tovak4e,
                      (short_vector muzzle, short_vector target) -> void);  // target becomes the landing point
GUEST_OVERLAY_DECLARE(tovak4e, 0x57dc, gun_machine_beam_trace_tovak4e,
                      (short_vector start, short_vector end, u32 beam_a) -> void);  // end may be shortened
GUEST_OVERLAY_DECLARE(tovak4e, 0x5a8c, gun_machine_emitters_setup_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x6268, gun_machine_launch_object_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x66e8, gun_machine_fire_shell_tovak4e, (short_vector muzzle, gte_matrix launcher) -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x6d4c, gun_machine_shells_setup_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x6f8c, gun_machine_shells_release_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x70d0, gun_machine_shells_update_tovak4e, () -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x7894, gun_machine_ground_flash_tovak4e, (short_vector point) -> void);
GUEST_OVERLAY_DECLARE(tovak4e, 0x816c, shot_scatter_test_tovak4e,
                      (short_vector centre, short_vector landing, s32 radius) -> u32);  // 1: the player within radius
GUEST_OVERLAY_DECLARE(tovak4e, 0x835c, player_segment_test_tovak4e,
                      (short_vector start, short_vector end, collision_result result) -> u32);  // 1 hit

#define QEL_GUN_MACHINE_ROWS                                                                                   \
    gun_machine_setup_tovak4e::offset, gun_machine_cleanup_tovak4e::offset, gun_machine_update_tovak4e::offset, \
        gun_machine_turret_aim_tovak4e::offset, gun_machine_player_range_tovak4e::offset,                      \
        gun_machine_timed_events_tovak4e::offset, gun_machine_hit_relay_tovak4e::offset,                       \
        gun_machine_emitters_setup_tovak4e::offset, gun_machine_shells_setup_tovak4e::offset,                  \
        gun_machine_shells_release_tovak4e::offset, gun_machine_shells_update_tovak4e::offset,                 \
        player_segment_test_tovak4e::offset, gun_machine_effects_update_tovak4e::offset,                       \
        gun_machine_cannon_shot_tovak4e::offset, gun_machine_beam_trace_tovak4e::offset,                       \
        gun_machine_launch_object_tovak4e::offset, gun_machine_fire_shell_tovak4e::offset,                     \
        gun_machine_ground_flash_tovak4e::offset, shot_scatter_test_tovak4e::offset

// The one body of each routine, over the image's layout; all work on
// current_object, the machine.
void gun_machine_setup(guest_context& ctx, const gun_machine_layout& l);
void gun_machine_emitters_setup(guest_context& ctx, const gun_machine_layout& l);
void gun_machine_shells_setup(guest_context& ctx, const gun_machine_layout& l);
void gun_machine_cleanup(guest_context& ctx);
void gun_machine_shells_release(guest_context& ctx);
void gun_machine_hit_relay(guest_context& ctx, const gun_machine_layout& l, const object_event& event);
void gun_machine_turret_aim(guest_context& ctx);
void gun_machine_player_range(guest_context& ctx);
void gun_machine_behaviour(guest_context& ctx, const gun_machine_layout& l);
void gun_machine_timed_events(guest_context& ctx, const gun_machine_layout& l);
void gun_machine_shells_update(guest_context& ctx, const gun_machine_layout& l);
u32 player_segment_test(guest_context& ctx, const short_vector& start, const short_vector& end,
                        const collision_result& result);
void gun_machine_effects_update(guest_context& ctx, const gun_machine_layout& l);
void gun_machine_cannon_shot(guest_context& ctx, const gun_machine_layout& l, const short_vector& muzzle,
                             const short_vector& target);
u32 shot_scatter_test(guest_context& ctx, const short_vector& centre, const short_vector& landing, s32 radius);
void gun_machine_beam_trace(guest_context& ctx, const gun_machine_layout& l, const short_vector& start,
                            const short_vector& end, u32 beam_a);
void gun_machine_launch_object(guest_context& ctx, const gun_machine_layout& l);
void gun_machine_fire_shell(guest_context& ctx, const gun_machine_layout& l, const short_vector& muzzle,
                            const gte_matrix& launcher);
void gun_machine_ground_flash(guest_context& ctx, const gun_machine_layout& l, const short_vector& point);
// The object word a part lookup leaves: the object when a live one came back, else 0.
u32 gun_machine_part_lookup(guest_context& ctx, s32 id);
