// The armed unit (`hud_armed_unit`): a large carrier that moves along a path
// and carries three turrets, one of each weapon kind (a traced beam, a burst
// gun and a projectile launcher), whose hit points HUD element 5 shows. The
// turrets are objects of entity type 30 that the carrier spawns and mounts on
// its body; each turns toward the carrier's target point (or the player) and
// fires at random with a chance the carrier's script sets. Four images carry
// the module; every routine is written once over an image's layout record.
// Only tovak1's data offsets are known, so the routines that read module data
// (the set-ups and the turret's update) have rows there only; the others run
// the image's own code elsewhere. The module also builds a ground disc: two
// arrays of its data filled with a flat round mesh (radius 3000 in the x-z
// plane: a centre vertex and seven rings of twelve, closed by twelve
// triangles around the centre and 84 quads in seven bands outward from ring
// 1), each vertex carrying a shade step that falls from 7 at the centre to 0
// at the rim; a mesh description of the module reads the arrays, and the
// builder can run any number of times.
#pragma once
#include "game/main/world/model_resource.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_actor.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_carrier_block.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_turret_block.h"
#include "game/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/strip_mesh.h"

namespace hud_armed_unit {
// Turrets.
constexpr u16 turret_type = 30;                       // entity type the carrier spawns
constexpr u8 beam_variant = 0, burst_variant = 1, projectile_variant = 2;
constexpr u32 burst_model_entry = 127, gun_model_entry = 124;  // archive entries
constexpr u32 model_entry_header = 12;                // word of the entry's data handed to the model routine
constexpr u32 gun_bone = 1;
constexpr u32 bone_posed = 0x8;                       // bone flags: posed by its owner
constexpr s16 mesh_depth_bias = -6;
constexpr u16 flare_phase = 16, flash_phase[3] = {8, 16, 24};
// Beam geometry: 20 rings of five vertices 256 apart along z, three
// primitives per segment between rings.
constexpr u32 beam_rings = 20, ring_vertices = 5, beam_segments = beam_rings - 1, segment_primitives = 3;
constexpr u32 beam_vertex_count = beam_rings * ring_vertices;                // 100
constexpr u32 beam_primitive_count = beam_segments * segment_primitives;     // 57
constexpr s16 ring_spacing = 256;
constexpr s16 ring_y[ring_vertices] = {-14, 0, 14, -1, 1};
constexpr u8 beam_primitive_kind = 12, beam_primitive_flags = 1, beam_page_byte = 32;
// Aiming and pose.
constexpr u32 aim_point = 64;                         // model point data: short_vector
constexpr u32 burst_muzzle_point = 1640, gun_muzzle_point = 816;
constexpr s32 target_lag = 64;                        // frames back of the player's position
constexpr s32 yaw_step = 14, pitch_step = 8;
constexpr s16 pitch_low = -900, pitch_high = 300;
constexpr u32 skeleton_posed_by_owner = 0x20;         // hierarchy_update_matrices leaves the skeleton
// Weapon cycles.
constexpr s16 muzzle_offset = 32;                     // Q = P - (32, 32, 0)
constexpr s16 launch_ahead = 100;
constexpr s16 beam_reach = 4864;
constexpr u32 carrier_tracing = 0x20;                 // carrier flags C while a turret traces
constexpr u32 trace_mask = 0x148;                     // collision flag mask of the traces
constexpr u32 world_exclude = 0x4000400;
constexpr s32 flare_frames = 15, beam_last = 121, burst_first = 5, burst_second = 20, burst_last = 21;
constexpr s32 flash_frames = 30, flight_last = 105;
constexpr s16 flare_shrink = 238, flash_shrink = 119, blast_growth = 113, full_scale = 4096;
constexpr u32 quarter_turn = 1024;
constexpr s32 light_radius = 600, light_priority = 1;
constexpr s32 flight_step = 200;
constexpr s16 floor_normal_y = -2560;                 // a hit normal below this is a floor
constexpr u32 object_blast = 8, floor_blast = 11;     // the blast's hit flags
constexpr u32 blast_rumble = 9;
constexpr s32 blast_shake = 50, blast_shake_frames = 36;
constexpr s32 blast_height = 200, blast_radius_scale = 375;  // radius = scale x 375 >> 9
constexpr s16 burst_pitch_limit = 200;
constexpr u32 beam_sound = 127, beam_start_sound = 128, flash_sound = 129, burst_sound = 130, launch_sound = 131;
constexpr u16 beam_info = 6, beam_damage = 0x5008, blast_info = 6, blast_damage = 0x1003;
constexpr u8 blast_knock_back = 1;
constexpr u16 blast_knock_back_strength = 256;
// The carrier.
constexpr u32 carrier_model_entry = 121;
constexpr u8 unarmed_variant = 1;                     // a carrier of this variant has no turrets
constexpr u32 keep_heap_copy = 0x200;                 // spawn template flags: spawn from a heap copy
constexpr u16 body_flag = 0x8000, row_flag = 0x100;   // collision body +74, row 4 +58
constexpr u32 flagged_row = 4;
constexpr s32 top_speed = 48;
constexpr u32 start_extra = 1;                        // extra value of the four path points
constexpr s16 gauge_element = 5;                      // HUD element of the turrets' hit points
constexpr s32 top_yaw_scale = 7;                      // yaw = 7 (4096 - cos(step x 2048 / 36)) >> 6
// Mount data from the carrier model's point data: the first turret's point,
// the others halfway between two points each; yaw limits.
struct mount_row {
    u8 variant;
    u32 slot;
    u32 point_a, point_b;  // equal: one point
    s16 yaw_low, yaw_high;
};
inline constexpr mount_row mounts[hud_armed_unit_turret_slot::count] = {
    {beam_variant, hud_armed_unit_turret_slot::beam, 0x29e8, 0x29e8, -1024, 1024},
    {projectile_variant, hud_armed_unit_turret_slot::projectile, 0x2be8, 0x2c00, -1536, 256},
    {burst_variant, hud_armed_unit_turret_slot::burst, 0x2d20, 0x2c80, -256, 1536},
};
// The ground disc.
constexpr u32 disc_rings = 7, disc_segments = 12;
constexpr u32 disc_vertex_count = 1 + disc_rings * disc_segments;          // 85
constexpr u32 disc_face_count = disc_segments + disc_rings * disc_segments;  // 96
constexpr s32 disc_inner_radius = 800, disc_radius_span = 2200;  // ring 1 at 1114, ring 7 at 3000
constexpr u16 disc_centre_shade = 7;
constexpr u32 face_triangle = 3, face_quad = 4;
constexpr s32 face_marker = -1;
}  // namespace hud_armed_unit

// HUD element 5's gauge words (its hud_gauge at 0x800ccb3c): the three s16
// values it shows and their scale.
GUEST_GLOBAL(u32, armed_unit_gauge_values, 0x800ccb4c);
GUEST_GLOBAL(s32, armed_unit_gauge_scale, 0x800ccb54);

// One image's copy: the routines (function offsets) and the module data the
// set-ups and the turret's update read (0 where the image's data is not known).
struct hud_armed_unit_layout {
    image_ref image;
    u32 turret_setup, turret_release, beam_mesh_build, turret_update, turret_pose;
    u32 carrier_setup, carrier_release, top_part_pose, carrier_message, path_point_push_here;
    u32 disc_mesh_build;
    u32 disc_vertices;     // strip_vertex x 85
    u32 disc_faces;        // strip_face x 96
    u32 beam_built;        // u32 flag, 0 at load
    u32 beam_descriptor;   // mesh_descriptor
    u32 light_colour;      // three s16 of the beam's light
    u32 glow_template;     // particle_template: the beam's impact glow
    u32 projectile_template;
    u32 effect_asset;      // mesh_asset of the flare, flash and blast meshes
    u32 explosion;         // explosion_descriptor of the projectile
    u32 burst;             // burst_spec of the burst gun
    u32 hud_scale;         // s16 handed to HUD element 5
    u32 beam_vertices;     // 100 x 8 bytes, shared by every beam mesh
    u32 beam_primitives;   // 57 x 32 bytes
};

constexpr bool hud_armed_unit_layout_fits(const hud_armed_unit_layout& l) {
    const image_ref& i = l.image;
    const u32 code[] = {l.turret_setup,  l.turret_release,  l.beam_mesh_build, l.turret_update,   l.turret_pose,
                        l.carrier_setup, l.carrier_release, l.top_part_pose,   l.carrier_message, l.path_point_push_here,
                        l.disc_mesh_build};
    for (u32 k = 0; k < 11; ++k)
        if (code[k] % 4 != 0 || code[k] >= i.size || (k > 0 && code[k] <= code[k - 1])) return false;
    if (!image_fits<strip_vertex>(i, l.disc_vertices, hud_armed_unit::disc_vertex_count) ||
        !image_fits<strip_face>(i, l.disc_faces, hud_armed_unit::disc_face_count))
        return false;
    if (l.beam_built == 0) return true;  // no data known
    return image_fits<u32>(i, l.beam_built) && image_fits<u32>(i, l.beam_descriptor, 8) &&
           image_fits<s16>(i, l.light_colour, 3) && image_fits<u32>(i, l.glow_template, 4) &&
           image_fits<u32>(i, l.projectile_template, 4) && image_fits<u32>(i, l.effect_asset) &&
           image_fits<u32>(i, l.explosion) && image_fits<u32>(i, l.burst) && image_fits<s16>(i, l.hud_scale) &&
           image_fits<u32>(i, l.beam_vertices, 2 * hud_armed_unit::beam_vertex_count) &&
           image_fits<u32>(i, l.beam_primitives, 8 * hud_armed_unit::beam_primitive_count);
}

// image | turret: set-up, release, beam mesh, update, pose | carrier: set-up,
// release, top part pose, message, path point push here | ground disc:
// builder, vertex array, face array | data.
// clang-format off
inline constexpr hud_armed_unit_layout hud_armed_unit_in_tovak1{
    tovak1_image, 0x1db98, 0x1de10, 0x1df20, 0x1e3b8, 0x1fc70, 0x1ffb4, 0x20368, 0x206d8, 0x20818, 0x20de8,
    0x21d64, 0x3218c, 0x3243c,
    0x30234, 0x3025c, 0x3027c, 0x302bc, 0x30340, 0x30468, 0x304a8, 0x304b8, 0x301bc, 0x3393c, 0x33c5c};
inline constexpr hud_armed_unit_layout hud_armed_unit_in_tovak2a{
    tovak2a_image, 0xec20, 0xee98, 0xefa8, 0xf440, 0x10cf8, 0x1103c, 0x113f0, 0x11760, 0x118a0, 0x11e58,
    0x12d64, 0x1c284, 0x1c534};
inline constexpr hud_armed_unit_layout hud_armed_unit_in_tovak2b{
    tovak2b_image, 0xfb98, 0xfe10, 0xff20, 0x103b8, 0x11c70, 0x11fb4, 0x12368, 0x126d8, 0x12818, 0x12d04,
    0x13c10, 0x21060, 0x21310};
inline constexpr hud_armed_unit_layout hud_armed_unit_in_ti{
    ti_image, 0x2b9a4, 0x2bc1c, 0x2bd2c, 0x2c1c4, 0x2da7c, 0x2ddc0, 0x2e174, 0x2e4e4, 0x2e624, 0x2e6d8,
    0x2f1fc, 0x424d8, 0x42788};
// clang-format on
#define QEL_HUD_ARMED_UNIT_IMAGES(X) X(tovak1) X(tovak2a) X(tovak2b) X(ti)

// The rows every image carries: routines that read no module data.
#define QEL_HUD_ARMED_UNIT_DECLARE(ov)                                                                              \
    static_assert(hud_armed_unit_layout_fits(hud_armed_unit_in_##ov));                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.turret_release, hud_armed_unit_turret_release_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.turret_pose, hud_armed_unit_turret_pose_##ov, () -> void);     \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier_release, hud_armed_unit_carrier_release_##ov,          \
                          () -> void);                                                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.top_part_pose, hud_armed_unit_top_part_pose_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier_message, hud_armed_unit_carrier_message_##ov,          \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);          \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.disc_mesh_build, hud_armed_unit_disc_mesh_build_##ov,          \
                          () -> void);
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_DECLARE)
#undef QEL_HUD_ARMED_UNIT_DECLARE

// The routines that read module data, where it is known.
static_assert(hud_armed_unit_in_tovak1.beam_built != 0);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.turret_setup, hud_armed_unit_turret_setup_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.beam_mesh_build, hud_armed_unit_beam_mesh_build_tovak1,
                      () -> void);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.turret_update, hud_armed_unit_turret_update_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.carrier_setup, hud_armed_unit_carrier_setup_tovak1, () -> void);
// The carrier's path-point command (the carrier's commands are not native yet).
GUEST_OVERLAY_IMPORT(tovak1, hud_armed_unit_in_tovak1.path_point_push_here, hud_armed_unit_path_point_push_here_tovak1,
                     (u32 extra) -> void);

// An image's rows.
#define QEL_HUD_ARMED_UNIT_ROWS(ov)                                                                          \
    hud_armed_unit_turret_release_##ov::offset, hud_armed_unit_turret_pose_##ov::offset,                     \
        hud_armed_unit_carrier_release_##ov::offset, hud_armed_unit_top_part_pose_##ov::offset,              \
        hud_armed_unit_carrier_message_##ov::offset, hud_armed_unit_disc_mesh_build_##ov::offset
#define QEL_HUD_ARMED_UNIT_TOVAK1_ROWS                                                                       \
    hud_armed_unit_turret_setup_tovak1::offset, hud_armed_unit_beam_mesh_build_tovak1::offset,               \
        hud_armed_unit_turret_update_tovak1::offset, hud_armed_unit_carrier_setup_tovak1::offset

// The one body of each routine, over an image's layout.
void hud_armed_unit_turret_setup(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_beam_mesh_build(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_turret_release(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_turret_update(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_turret_pose(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_carrier_setup(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_carrier_release(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_top_part_pose(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_disc_mesh_build(guest_context& ctx, const hud_armed_unit_layout& l);
u32 hud_armed_unit_carrier_message(guest_context& ctx, const hud_armed_unit_layout& l, const entity_record& entity,
                                   u32 object, s32 message);
