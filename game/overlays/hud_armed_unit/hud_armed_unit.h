// The armed unit (`hud_armed_unit`): a large carrier that moves along a path
// and carries three turrets, one of each weapon kind (a traced beam, a burst
// gun and a projectile launcher), whose hit points HUD element 5 shows. The
// turrets are objects of entity type 30 that the carrier spawns and mounts on
// its body; each turns toward the carrier's target point (or the player) and
// fires at random with a chance the carrier's script sets. The carrier takes
// no damage of its own: it hands every hit to its turrets at a sixth, and
// once their hit points are spent its script blows it up into a wreck that
// falls, bounces twice and sets off a blast as it comes to rest. Its script
// drives it through small commands (the path queue, the turret links, the
// turning top part, the cargo it can drop); its draw routine adds eight glow
// sprites on its body. Four images carry the module; every routine is
// written once over an image's layout record. The turrets' data offsets are
// known in tovak1 only, so the routines that read them (the set-ups and the
// turret's update) have rows there only; the others run the image's own code
// elsewhere. Not every image links every command: ti carries none of them
// but the path point at the carrier, tovak2b no turn toward the player while
// standing. The module also builds a ground disc: two
// arrays of its data filled with a flat round mesh (radius 3000 in the x-z
// plane: a centre vertex and seven rings of twelve, closed by twelve
// triangles around the centre and 84 quads in seven bands outward from ring
// 1), each vertex carrying a shade step that falls from 7 at the centre to 0
// at the rim; a mesh description of the module reads the arrays, and the
// builder can run any number of times.
#pragma once
#include <initializer_list>

#include "game/declarations/main/world/model_resource.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_actor.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_carrier_block.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_turret_block.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/object_event.h"
#include "game/records/strip_mesh.h"

namespace hud_armed_unit {
// Turrets.
constexpr u16 turret_type = 30;                       // entity type the carrier spawns
constexpr u8 beam_variant = 0, burst_variant = 1, projectile_variant = 2;
constexpr u32 burst_model_entry = 127, gun_model_entry = 124;  // archive entries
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
constexpr s16 top_steps = 36;                         // half a turn of the top part
// HUD, engine sounds and movement.
constexpr s32 near_distance_squared = 1440000;        // 1200 units: the player is near
constexpr u32 player_near = 0x1;                      // carrier flags C: hits are not handed on
constexpr s32 hud_shown_state_a = 0, hud_shown_state_b = 2;
constexpr u32 engine_sound_a = 123, engine_sound_b = 124;
constexpr s32 engine_pitch_a = 7680, engine_pitch_b = 8448, engine_pitch_per_speed = 16;
constexpr s32 path_speed_step = 2;
constexpr s32 turn_step = 17;                         // most yaw per frame
constexpr s32 bank_limit = 455;                       // pitch and roll while travelling
constexpr s32 standing_pitch = 227;                   // the pitch a standing carrier settles to, negated
constexpr u32 move_place = 0x1, move_rotate = 0x4;    // motion record requests
// Commands: the turret selectors name the links in this order.
inline constexpr u32 selector_slot[3] = {hud_armed_unit_turret_slot::beam, hud_armed_unit_turret_slot::burst,
                                         hud_armed_unit_turret_slot::projectile};
constexpr u32 cargo_unspawned_guard = 0x4000;          // cargo entity flags +40, cleared on destruction
// Damage and wreck.
constexpr u32 damage_divisor = 6;                     // the turrets get a sixth of each hit
constexpr u32 first_action_class = 3, action_count = 16;
constexpr u32 hit_sound = 132;
constexpr u32 wreck_sound = 352;
constexpr u32 killed_b = 0x1;                         // flags B and entity flags +44 on destruction
constexpr u16 wreck_row_flags = 0x108;
constexpr s32 wreck_bounces = 2, fall_gravity = 5;
constexpr u32 wreck_sphere_class = 1;
constexpr u16 wreck_sphere_flags = 2;
constexpr u32 wreck_sphere_radius_squared = 1440000;  // 1200 units
constexpr s32 tilt_decay = 13;                        // 13/16 a frame
constexpr s32 blast_reach_squared = 3999999;          // within 2000 units
constexpr u8 blast_killable = 0x08;                   // class byte +5
constexpr u32 object_walk_limit = 4096;               // a longer live list is broken
// The glow sprites.
constexpr u32 glow_rows = 8, glow_row_bytes = 12;
constexpr u32 glow_material = 57;                     // world_material table entry
constexpr u32 glow_packet_bytes = 40;
constexpr u32 glow_command = 0x2e;                    // textured, semi-transparent, colour-modulated
constexpr u32 glow_tag_length = 0x09000000;           // nine words follow the tag
constexpr s16 glow_ahead = 24;                        // along the model's x from the vertices' midpoint
constexpr s32 glow_size_scale = 24;
constexpr s32 glow_nearest = 2;                       // a nearer glow has no entry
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

// The carrier's routines of one image in code order (0 where the image does
// not link one) and the event handler's two action entries.
struct hud_armed_unit_carrier_routines {
    u32 frame, path_move, face_player;
    u32 speed_limit_set, path_point_push, progress_reset, fire_chance_set, turret_present, top_turn_step,
        top_return_step;
    u32 destroy, wreck_fall_step, wreck_settle, glow_draw;
    u32 cargo_release, cargo_drop, cargo_present;
    u32 event, sound_action, end_action;
};

// The module data the carrier's routines read (0 where the image has none).
struct hud_armed_unit_carrier_data {
    u32 drop_offset;      // short_vector, not aligned
    u32 launch_offset;    // short_vector, not aligned
    u32 launch_result;    // three s16, written
    u32 action_table;     // 16 code addresses by hit class - 3
    u32 wreck_explosion;  // explosion_descriptor
    u32 wreck_template;   // particle_template
    u32 wreck_offset;     // short_vector
    u32 rest_params;      // motion_params of the wreck at rest
    u32 blast_explosion;  // explosion_descriptor
    u32 glow_table;       // 8 rows: vertex A's and B's byte offsets, colour word
};

// One image's copy: the routines (function offsets) and the module data the
// set-ups and the turret's update read (0 where the image's data is not known).
struct hud_armed_unit_layout {
    image_ref image;
    u32 turret_setup, turret_release, beam_mesh_build, turret_update, turret_pose;
    u32 carrier_setup, carrier_release, top_part_pose, carrier_message, path_point_push_here;
    u32 disc_mesh_build;
    u32 disc_vertices;     // strip_vertex x 85
    u32 disc_faces;        // strip_face x 96
    hud_armed_unit_carrier_routines carrier;
    hud_armed_unit_carrier_data carrier_data;
    // The turrets' module data, 0 (by default) where the image's data is not known.
    u32 beam_built = 0;       // u32 flag, 0 at load
    u32 beam_descriptor = 0;  // mesh_descriptor
    u32 light_colour = 0;     // three s16 of the beam's light
    u32 glow_template = 0;    // particle_template: the beam's impact glow
    u32 projectile_template = 0;
    u32 effect_asset = 0;     // mesh_asset of the flare, flash and blast meshes
    u32 explosion = 0;        // explosion_descriptor of the projectile
    u32 burst = 0;            // burst_spec of the burst gun
    u32 hud_scale = 0;        // s16 handed to HUD element 5
    u32 beam_vertices = 0;    // 100 x 8 bytes, shared by every beam mesh
    u32 beam_primitives = 0;  // 57 x 32 bytes
};

// Every function offset of a row: the eleven module routines in code order,
// then the carrier's (0 where the image does not link one).
constexpr std::array<u32, 31> hud_armed_unit_code(const hud_armed_unit_layout& l) {
    const hud_armed_unit_carrier_routines& c = l.carrier;
    return {l.turret_setup,     l.turret_release,  l.beam_mesh_build,   l.turret_update,
            l.turret_pose,      l.carrier_setup,   l.carrier_release,   l.top_part_pose,
            l.carrier_message,  l.path_point_push_here, l.disc_mesh_build, c.frame,
            c.path_move,        c.face_player,     c.speed_limit_set,   c.path_point_push,
            c.progress_reset,   c.fire_chance_set, c.turret_present,    c.top_turn_step,
            c.top_return_step,  c.destroy,         c.wreck_fall_step,   c.wreck_settle,
            c.glow_draw,        c.cargo_release,   c.cargo_drop,        c.cargo_present,
            c.event,            c.sound_action,    c.end_action};
}

constexpr bool hud_armed_unit_layout_fits(const hud_armed_unit_layout& l) {
    const image_ref& i = l.image;
    const hud_armed_unit_carrier_routines& c = l.carrier;
    // Every routine linked (non-zero), aligned, inside the image and at an
    // offset of its own.
    std::array<u32, 31> code = hud_armed_unit_code(l);
    for (u32 k = 0; k < 11; ++k)
        if (code[k] % 4 != 0 || code[k] >= i.size || (k > 0 && code[k] <= code[k - 1])) return false;
    std::sort(code.begin(), code.end());
    for (u32 k = 0; k < code.size(); ++k) {
        if (code[k] == 0) continue;
        if (code[k] % 4 != 0 || code[k] >= i.size || (k > 0 && code[k] == code[k - 1])) return false;
    }
    // The routines every image links, and the action entries inside the event handler.
    if (c.frame == 0 || c.destroy == 0 || c.wreck_fall_step == 0 || c.wreck_settle == 0 || c.glow_draw == 0 ||
        c.event == 0 || !(c.event < c.sound_action && c.sound_action < c.end_action))
        return false;
    if (!image_fits<strip_vertex>(i, l.disc_vertices, hud_armed_unit::disc_vertex_count) ||
        !image_fits<strip_face>(i, l.disc_faces, hud_armed_unit::disc_face_count))
        return false;
    const hud_armed_unit_carrier_data& d = l.carrier_data;
    // Explosion descriptors and particle templates are four words, the
    // resting motion parameters nine.
    if (!image_fits<u32>(i, d.action_table, hud_armed_unit::action_count) || !image_fits<u32>(i, d.wreck_explosion, 4) ||
        !image_fits<u32>(i, d.wreck_template, 4) || !image_fits<u32>(i, d.wreck_offset, 2) ||
        !image_fits<u32>(i, d.rest_params, 9) || !image_fits<u32>(i, d.blast_explosion, 4) ||
        !image_fits<u32>(i, d.glow_table, hud_armed_unit::glow_rows * hud_armed_unit::glow_row_bytes / 4))
        return false;
    // The cargo drop's data where it is linked.
    if (c.cargo_drop != 0 && (!image_fits<u8>(i, d.drop_offset, 8) || !image_fits<u8>(i, d.launch_offset, 8) ||
                              !image_fits<s16>(i, d.launch_result, 3)))
        return false;
    if (l.beam_built == 0) return true;  // no data known
    return image_fits<u32>(i, l.beam_built) && image_fits<u32>(i, l.beam_descriptor, 8) &&
           image_fits<s16>(i, l.light_colour, 3) && image_fits<u32>(i, l.glow_template, 4) &&
           image_fits<u32>(i, l.projectile_template, 4) && image_fits<u32>(i, l.effect_asset) &&
           image_fits<u32>(i, l.explosion) && image_fits<u32>(i, l.burst) && image_fits<s16>(i, l.hud_scale) &&
           image_fits<u32>(i, l.beam_vertices, 2 * hud_armed_unit::beam_vertex_count) &&
           image_fits<u32>(i, l.beam_primitives, 8 * hud_armed_unit::beam_primitive_count);
}

// The copy in tovak1: the base row the other images' rows derive from, and
// the only image whose turret data is known.
inline constexpr hud_armed_unit_layout hud_armed_unit_in_tovak1{
    .image = tovak1_image,
    .turret_setup = 0x1db98, .turret_release = 0x1de10, .beam_mesh_build = 0x1df20, .turret_update = 0x1e3b8,
    .turret_pose = 0x1fc70,
    .carrier_setup = 0x1ffb4, .carrier_release = 0x20368, .top_part_pose = 0x206d8, .carrier_message = 0x20818,
    .path_point_push_here = 0x20de8,
    .disc_mesh_build = 0x21d64, .disc_vertices = 0x3218c, .disc_faces = 0x3243c,
    .carrier = {.frame = 0x20460, .path_move = 0x208cc, .face_player = 0x20c7c,
                .speed_limit_set = 0x20d48, .path_point_push = 0x20d60, .progress_reset = 0x20e78,
                .fire_chance_set = 0x20e90, .turret_present = 0x20f14, .top_turn_step = 0x20f84,
                .top_return_step = 0x21010,
                .destroy = 0x2109c, .wreck_fall_step = 0x212a0, .wreck_settle = 0x2167c, .glow_draw = 0x216cc,
                .cargo_release = 0x21b30, .cargo_drop = 0x21b78, .cargo_present = 0x21d44,
                .event = 0x22028, .sound_action = 0x22148, .end_action = 0x22174},
    .carrier_data = {.drop_offset = 0xe88, .launch_offset = 0xe90, .launch_result = 0x3437c, .action_table = 0xe9c,
                     .wreck_explosion = 0x30588, .wreck_template = 0x303bc, .wreck_offset = 0x30598,
                     .rest_params = 0x30080, .blast_explosion = 0x30498, .glow_table = 0x305a0},
    .beam_built = 0x30234, .beam_descriptor = 0x3025c, .light_colour = 0x3027c, .glow_template = 0x302bc,
    .projectile_template = 0x30340, .effect_asset = 0x30468, .explosion = 0x304a8, .burst = 0x304b8,
    .hud_scale = 0x301bc, .beam_vertices = 0x3393c, .beam_primitives = 0x33c5c};

// A carrier routine an image's copy may leave out.
using hud_armed_unit_routine = u32 hud_armed_unit_carrier_routines::*;

// Where a function of the base row lies in a copy that moves the code by
// `s.code` and leaves out the routines `left_out`: each left-out routine
// ahead of it takes its length (up to the next function of the base row) off
// the distance; a left-out routine is 0.
constexpr u32 hud_armed_unit_code_at(u32 base, const image_shift& s,
                                     std::initializer_list<hud_armed_unit_routine> left_out) {
    const std::array<u32, 31> code = hud_armed_unit_code(hud_armed_unit_in_tovak1);
    u32 offset = s.code_at(base);
    for (hud_armed_unit_routine r : left_out) {
        const u32 start = hud_armed_unit_in_tovak1.carrier.*r;
        if (start == base) return 0;
        if (start > base) continue;
        u32 end = 0xffffffff;
        for (u32 c : code)
            if (c > start && c < end) end = c;
        offset -= end - start;
    }
    return offset;
}

// An image's row: the base row moved, less the routines it leaves out. The
// cargo drop's data is there only where the drop is linked; the turrets'
// data is not known outside tovak1.
constexpr hud_armed_unit_layout hud_armed_unit_moved(const image_ref& image, const image_shift& s,
                                                     std::initializer_list<hud_armed_unit_routine> left_out) {
    const hud_armed_unit_layout& b = hud_armed_unit_in_tovak1;
    const hud_armed_unit_carrier_routines& c = b.carrier;
    const hud_armed_unit_carrier_data& d = b.carrier_data;
    const auto code = [&](u32 base) { return hud_armed_unit_code_at(base, s, left_out); };
    const bool cargo = code(c.cargo_drop) != 0;
    return {.image = image,
            .turret_setup = code(b.turret_setup),
            .turret_release = code(b.turret_release),
            .beam_mesh_build = code(b.beam_mesh_build),
            .turret_update = code(b.turret_update),
            .turret_pose = code(b.turret_pose),
            .carrier_setup = code(b.carrier_setup),
            .carrier_release = code(b.carrier_release),
            .top_part_pose = code(b.top_part_pose),
            .carrier_message = code(b.carrier_message),
            .path_point_push_here = code(b.path_point_push_here),
            .disc_mesh_build = code(b.disc_mesh_build),
            .disc_vertices = s.late_data_at(b.disc_vertices),
            .disc_faces = s.late_data_at(b.disc_faces),
            .carrier = {.frame = code(c.frame),
                        .path_move = code(c.path_move),
                        .face_player = code(c.face_player),
                        .speed_limit_set = code(c.speed_limit_set),
                        .path_point_push = code(c.path_point_push),
                        .progress_reset = code(c.progress_reset),
                        .fire_chance_set = code(c.fire_chance_set),
                        .turret_present = code(c.turret_present),
                        .top_turn_step = code(c.top_turn_step),
                        .top_return_step = code(c.top_return_step),
                        .destroy = code(c.destroy),
                        .wreck_fall_step = code(c.wreck_fall_step),
                        .wreck_settle = code(c.wreck_settle),
                        .glow_draw = code(c.glow_draw),
                        .cargo_release = code(c.cargo_release),
                        .cargo_drop = code(c.cargo_drop),
                        .cargo_present = code(c.cargo_present),
                        .event = code(c.event),
                        .sound_action = code(c.sound_action),
                        .end_action = code(c.end_action)},
            .carrier_data = {.drop_offset = cargo ? s.early_data_at(d.drop_offset) : 0,
                             .launch_offset = cargo ? s.early_data_at(d.launch_offset) : 0,
                             .launch_result = cargo ? s.late_data_at(d.launch_result) : 0,
                             .action_table = s.early_data_at(d.action_table),
                             .wreck_explosion = s.data_at(d.wreck_explosion),
                             .wreck_template = s.data_at(d.wreck_template),
                             .wreck_offset = s.data_at(d.wreck_offset),
                             .rest_params = s.data_at(d.rest_params),
                             .blast_explosion = s.data_at(d.blast_explosion),
                             .glow_table = s.data_at(d.glow_table)},
            .beam_built = 0,
            .beam_descriptor = 0,
            .light_colour = 0,
            .glow_template = 0,
            .projectile_template = 0,
            .effect_asset = 0,
            .explosion = 0,
            .burst = 0,
            .hud_scale = 0,
            .beam_vertices = 0,
            .beam_primitives = 0};
}

// The other images: their shifts from tovak1 and the carrier routines they
// leave out.
inline constexpr hud_armed_unit_layout hud_armed_unit_in_tovak2a = hud_armed_unit_moved(
    tovak2a_image, {.code = -0xef78, .data = -0x15734, .early_data = -0x6dc, .late_data = -0x15f08},
    {&hud_armed_unit_carrier_routines::speed_limit_set, &hud_armed_unit_carrier_routines::turret_present});
inline constexpr hud_armed_unit_layout hud_armed_unit_in_tovak2b = hud_armed_unit_moved(
    tovak2b_image, {.code = -0xe000, .data = -0x11b14, .early_data = -0x55c, .late_data = -0x1112c},
    {&hud_armed_unit_carrier_routines::face_player, &hud_armed_unit_carrier_routines::speed_limit_set,
     &hud_armed_unit_carrier_routines::turret_present});
inline constexpr hud_armed_unit_layout hud_armed_unit_in_ti = hud_armed_unit_moved(
    ti_image, {.code = 0xde0c, .data = 0xe56c, .early_data = 0xf4, .late_data = 0x1034c},
    {&hud_armed_unit_carrier_routines::path_move, &hud_armed_unit_carrier_routines::face_player,
     &hud_armed_unit_carrier_routines::speed_limit_set, &hud_armed_unit_carrier_routines::path_point_push,
     &hud_armed_unit_carrier_routines::progress_reset, &hud_armed_unit_carrier_routines::fire_chance_set,
     &hud_armed_unit_carrier_routines::turret_present, &hud_armed_unit_carrier_routines::top_turn_step,
     &hud_armed_unit_carrier_routines::top_return_step, &hud_armed_unit_carrier_routines::cargo_release,
     &hud_armed_unit_carrier_routines::cargo_drop, &hud_armed_unit_carrier_routines::cargo_present});
#define QEL_HUD_ARMED_UNIT_IMAGES(X) X(tovak1) X(tovak2a) X(tovak2b) X(ti)
// The images that link the carrier's path, turret, top-part and cargo
// commands, and those that also link the turn while standing.
#define QEL_HUD_ARMED_UNIT_COMMAND_IMAGES(X) X(tovak1) X(tovak2a) X(tovak2b)
#define QEL_HUD_ARMED_UNIT_FACE_IMAGES(X) X(tovak1) X(tovak2a)

// The rows every image carries.
#define QEL_HUD_ARMED_UNIT_DECLARE(ov)                                                                              \
    static_assert(hud_armed_unit_layout_fits(hud_armed_unit_in_##ov));                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.turret_release, hud_armed_unit_turret_release_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.turret_pose, hud_armed_unit_turret_pose_##ov, () -> void);     \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier_release, hud_armed_unit_carrier_release_##ov,          \
                          () -> void);                                                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.top_part_pose, hud_armed_unit_top_part_pose_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier_message, hud_armed_unit_carrier_message_##ov,          \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                    \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.path_point_push_here, hud_armed_unit_path_point_push_here_##ov, \
                          (u32 extra) -> void);                                                                     \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.disc_mesh_build, hud_armed_unit_disc_mesh_build_##ov,          \
                          () -> void);                                                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.frame, hud_armed_unit_carrier_frame_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.destroy, hud_armed_unit_carrier_destroy_##ov,          \
                          () -> void);                                                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.wreck_fall_step, hud_armed_unit_wreck_fall_step_##ov,  \
                          () -> u32);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.wreck_settle, hud_armed_unit_wreck_settle_##ov,        \
                          () -> u32);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.glow_draw, hud_armed_unit_glow_draw_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.event, hud_armed_unit_carrier_event_##ov,              \
                          (object_event event) -> void);
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_DECLARE)
#undef QEL_HUD_ARMED_UNIT_DECLARE

// The commands of the images that link them.
#define QEL_HUD_ARMED_UNIT_COMMANDS_DECLARE(ov)                                                                     \
    static_assert(hud_armed_unit_in_##ov.carrier.path_move != 0 && hud_armed_unit_in_##ov.carrier.cargo_drop != 0); \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.path_move, hud_armed_unit_path_move_##ov, () -> u32);  \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.path_point_push, hud_armed_unit_path_point_push_##ov,  \
                          (u32 point) -> void);                                                                     \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.progress_reset, hud_armed_unit_path_progress_reset_##ov, \
                          () -> void);                                                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.fire_chance_set,                                       \
                          hud_armed_unit_turret_fire_chance_set_##ov, (u32 selector, s32 chance) -> void);          \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.top_turn_step, hud_armed_unit_top_turn_step_##ov,      \
                          () -> u32);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.top_return_step, hud_armed_unit_top_return_step_##ov,  \
                          () -> u32);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.cargo_release, hud_armed_unit_cargo_release_##ov,      \
                          () -> void);                                                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.cargo_drop, hud_armed_unit_cargo_drop_##ov, () -> u32); \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.cargo_present, hud_armed_unit_cargo_present_##ov,      \
                          () -> u32);
QEL_HUD_ARMED_UNIT_COMMAND_IMAGES(QEL_HUD_ARMED_UNIT_COMMANDS_DECLARE)
#undef QEL_HUD_ARMED_UNIT_COMMANDS_DECLARE
#define QEL_HUD_ARMED_UNIT_FACE_DECLARE(ov)                                                                         \
    static_assert(hud_armed_unit_in_##ov.carrier.face_player != 0);                                                 \
    GUEST_OVERLAY_DECLARE(ov, hud_armed_unit_in_##ov.carrier.face_player, hud_armed_unit_face_player_##ov, () -> void);
QEL_HUD_ARMED_UNIT_FACE_IMAGES(QEL_HUD_ARMED_UNIT_FACE_DECLARE)
#undef QEL_HUD_ARMED_UNIT_FACE_DECLARE

// The routines that read the turrets' module data, where it is known, and
// the two commands only tovak1 links.
static_assert(hud_armed_unit_in_tovak1.beam_built != 0);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.turret_setup, hud_armed_unit_turret_setup_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.beam_mesh_build, hud_armed_unit_beam_mesh_build_tovak1,
                      () -> void);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.turret_update, hud_armed_unit_turret_update_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.carrier_setup, hud_armed_unit_carrier_setup_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.carrier.speed_limit_set, hud_armed_unit_path_speed_limit_set_tovak1,
                      (s32 limit) -> void);
GUEST_OVERLAY_DECLARE(tovak1, hud_armed_unit_in_tovak1.carrier.turret_present, hud_armed_unit_turret_present_tovak1,
                      (u32 selector) -> u32);

// An image's rows: those every image carries, then the image's own.
#define QEL_HUD_ARMED_UNIT_ROWS(ov)                                                                          \
    hud_armed_unit_turret_release_##ov::offset, hud_armed_unit_turret_pose_##ov::offset,                     \
        hud_armed_unit_carrier_release_##ov::offset, hud_armed_unit_top_part_pose_##ov::offset,              \
        hud_armed_unit_carrier_message_##ov::offset, hud_armed_unit_path_point_push_here_##ov::offset,       \
        hud_armed_unit_disc_mesh_build_##ov::offset, hud_armed_unit_carrier_frame_##ov::offset,              \
        hud_armed_unit_carrier_destroy_##ov::offset, hud_armed_unit_wreck_fall_step_##ov::offset,            \
        hud_armed_unit_wreck_settle_##ov::offset, hud_armed_unit_glow_draw_##ov::offset,                     \
        hud_armed_unit_carrier_event_##ov::offset QEL_HUD_ARMED_UNIT_OWN_ROWS_##ov
#define QEL_HUD_ARMED_UNIT_COMMAND_ROWS(ov)                                                                  \
    , hud_armed_unit_path_move_##ov::offset, hud_armed_unit_path_point_push_##ov::offset,                    \
        hud_armed_unit_path_progress_reset_##ov::offset, hud_armed_unit_turret_fire_chance_set_##ov::offset, \
        hud_armed_unit_top_turn_step_##ov::offset, hud_armed_unit_top_return_step_##ov::offset,              \
        hud_armed_unit_cargo_release_##ov::offset, hud_armed_unit_cargo_drop_##ov::offset,                   \
        hud_armed_unit_cargo_present_##ov::offset
#define QEL_HUD_ARMED_UNIT_OWN_ROWS_tovak1                                                                   \
    QEL_HUD_ARMED_UNIT_COMMAND_ROWS(tovak1), hud_armed_unit_face_player_tovak1::offset,                      \
        hud_armed_unit_path_speed_limit_set_tovak1::offset, hud_armed_unit_turret_present_tovak1::offset
#define QEL_HUD_ARMED_UNIT_OWN_ROWS_tovak2a \
    QEL_HUD_ARMED_UNIT_COMMAND_ROWS(tovak2a), hud_armed_unit_face_player_tovak2a::offset
#define QEL_HUD_ARMED_UNIT_OWN_ROWS_tovak2b QEL_HUD_ARMED_UNIT_COMMAND_ROWS(tovak2b)
#define QEL_HUD_ARMED_UNIT_OWN_ROWS_ti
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
// The carrier's HUD element, engine sounds and movement.
void hud_armed_unit_carrier_frame(guest_context& ctx, const hud_armed_unit_layout& l);
u32 hud_armed_unit_path_move(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_face_player(guest_context& ctx, const hud_armed_unit_layout& l);
// Its commands.
void hud_armed_unit_path_speed_limit_set(guest_context& ctx, const hud_armed_unit_layout& l, s32 limit);
void hud_armed_unit_path_point_push(guest_context& ctx, const hud_armed_unit_layout& l, u32 point);
void hud_armed_unit_path_point_push_here(guest_context& ctx, const hud_armed_unit_layout& l, u32 extra);
void hud_armed_unit_path_progress_reset(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_turret_fire_chance_set(guest_context& ctx, const hud_armed_unit_layout& l, u32 selector,
                                           s32 chance);
u32 hud_armed_unit_turret_present(guest_context& ctx, const hud_armed_unit_layout& l, u32 selector);
u32 hud_armed_unit_top_turn_step(guest_context& ctx, const hud_armed_unit_layout& l);
u32 hud_armed_unit_top_return_step(guest_context& ctx, const hud_armed_unit_layout& l);
void hud_armed_unit_cargo_release(guest_context& ctx, const hud_armed_unit_layout& l);
u32 hud_armed_unit_cargo_drop(guest_context& ctx, const hud_armed_unit_layout& l);
u32 hud_armed_unit_cargo_present(guest_context& ctx, const hud_armed_unit_layout& l);
// Its damage, destruction and wreck.
void hud_armed_unit_carrier_event(guest_context& ctx, const hud_armed_unit_layout& l, const object_event& e);
void hud_armed_unit_carrier_destroy(guest_context& ctx, const hud_armed_unit_layout& l);
u32 hud_armed_unit_wreck_fall_step(guest_context& ctx, const hud_armed_unit_layout& l);
u32 hud_armed_unit_wreck_settle(guest_context& ctx, const hud_armed_unit_layout& l);
// Its glow sprites.
void hud_armed_unit_glow_draw(guest_context& ctx, const hud_armed_unit_layout& l);
