// The ranged attacker: an animated model whose turning part (bone 0) and two
// gun parts (bones 10 and 13) follow its actor target, and which fires a
// continuous beam or bursts that leave a tracer and a trail of squares. Each
// frame it hides or shows itself by its map cell, tests the range and turns
// toward the target, traces the shot of its fire mode against objects and
// the level, posts a hit to what it strikes and places its four effect
// meshes and a light along the shot. Its behaviour data (disc data) set the
// fire mode and read what the aim and shot steps report.
//
// Eight level images carry the module at their own offsets; every routine is
// written once over an image's layout record and each image gets thin rows.
// The same images (and a few more) also carry the visibility step of a
// level-2a class with two meshes (`paired_mesh_cell_visibility`).
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/declarations/overlays/tovak1_run_decl.h"
#include "game/records/gte_matrix.h"
#include "game/records/point_light.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_instance.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"

namespace ranged_attacker {
// Distances of the routines from the set-up.
constexpr u32 cleanup_at = 0x360, cell_visibility_at = 0x404, aim_at = 0x588, fire_at = 0xb38,
              tracer_build_at = 0x186c, trail_build_at = 0x19a0, target_visible_at = 0x1b70, event_at = 0x1c84;
// Distances of the data from the tracer mesh asset.
constexpr u32 trail_words_at = 0x30, trail_asset_at = 0x48, beam_asset_at = 0x380, impact_asset_at = 0x3fc,
              light_vector_at = 0x854, far_point_at = 0x85c;

// The model: the bones the class reads and drives, and the points of its
// model data header (short vectors; the eye in bone 10's frame, the others
// in bone 12's).
constexpr u32 turning_bone = 0, zone_bone = 9, gun_bone = 10, muzzle_bone = 12, second_gun_bone = 13;
constexpr u32 eye_point = 0xe0, burst_muzzle_a = 0x3168, burst_muzzle_b = 0x3158, beam_muzzle_a = 0x31b8,
              beam_muzzle_b = 0x31c0;
constexpr u32 bone_driven = 0x40;           // bone flags: the class supplies the bone's matrix
constexpr u32 hidden_skeleton = 0x21;       // skeleton flags while the cell is not visible
constexpr u32 hidden_object = 0x10001;      // flags D while the cell is not visible
constexpr u32 light_off = 0x2;              // light node flags
constexpr s16 volume_extent = 100;          // the first collision volume's sizes +6 and +10

// Set-up.
constexpr u8 beam_draw_mode = 2, tracer_draw_mode = 2;
constexpr u32 light_radius = 128;
constexpr s32 light_priority = 1;

// Hits taken: near the zone point (bone 9, 40 lower) a hit gets the mark.
constexpr s32 zone_drop = 40;
constexpr u32 zone_radius = 70;
constexpr u32 event_read_bit = 0x8, event_zone_mark = 0x10;  // object_event hit_flags

// Aiming.
constexpr s32 range_squared_max = 33639999;  // one less than 5800 squared
constexpr s32 yaw_window = 489;              // tracking while |target yaw| is below it
constexpr s32 turn_step = 204;
constexpr s32 pitch_limit = 512;
constexpr s32 past_delay = 48;               // object_past_position's delay
constexpr s16 eye_lift = 122;
constexpr u32 world_exclude = 0x4000400;     // world_query's exclude mask

// The shot.
constexpr u32 object_ray_flags = 0x148;
constexpr u32 hit_weapon = 6;
constexpr u16 hit_damage = 0x20fa;           // class 2, 250 points
constexpr s32 object_edge_y = 200;           // edge direction of an object struck: (0, 200, 0)

// The effects.
constexpr s32 tracer_segment_length = 512, tracer_segments_max = 11;
constexpr s32 tracer_scale = 45056, shot_range = 5800;
constexpr s32 trail_square_spacing = 36, trail_squares = 161, trail_block = 24;
constexpr s16 burst_frames = 24;

// The geometry the tracer and trail meshes draw.
constexpr u32 tracer_rings = 12, tracer_ring_vertices = 3, tracer_segments = 11;
constexpr s16 tracer_ring_spacing = 512, tracer_half_width = 14;
constexpr u32 tracer_face_kind = 4, tracer_edge_kind = 5;
constexpr s16 trail_half_size = 32;
constexpr u32 trail_range_head = 0x302, trail_square_kind = 2, trail_square_frame = 0x2f5;
constexpr u16 trail_range_span = 96;
constexpr u32 trail_vertex_bytes = trail_squares * 4 * 8, trail_primitive_count = 168;
}  // namespace ranged_attacker

// One image's copy: the set-up's offset (the other routines follow at the
// ranged_attacker::*_at distances), the tracer mesh asset (the other data at
// its distances) and the two fixed tracer tables.
struct ranged_attacker_layout {
    image_ref image;
    u32 init;
    u32 tracer_asset;
    u32 tracer_vertices;    // 36 mesh_vertex records
    u32 tracer_primitives;  // 33 mesh_source_face records
    constexpr u32 at(u32 distance) const { return init + distance; }
    constexpr u32 data(u32 distance) const { return tracer_asset + distance; }
    constexpr u32 trail_vertex_word() const { return data(ranged_attacker::trail_words_at); }
    constexpr u32 trail_primitive_word() const { return data(ranged_attacker::trail_words_at) + 4; }
};

template <const ranged_attacker_layout& L>
constexpr bool ranged_attacker_layout_fits() {
    using namespace ranged_attacker;
    return L.init % 4 == 0 && L.at(event_at) < L.image.size && image_fits<mesh_asset>(L.image, L.tracer_asset) &&
           image_fits<u32>(L.image, L.trail_vertex_word(), 2) &&
           image_fits<mesh_asset>(L.image, L.data(trail_asset_at)) &&
           image_fits<mesh_asset>(L.image, L.data(beam_asset_at)) &&
           image_fits<mesh_asset>(L.image, L.data(impact_asset_at)) &&
           image_fits<light_colour>(L.image, L.data(light_vector_at)) &&
           image_fits<short_vector>(L.image, L.data(far_point_at)) &&
           image_fits<mesh_vertex>(L.image, L.tracer_vertices, tracer_rings * tracer_ring_vertices) &&
           image_fits<mesh_source_face>(L.image, L.tracer_primitives, tracer_segments * 3) &&
           L.tracer_vertices + tracer_rings * tracer_ring_vertices * mesh_vertex::record_size <= L.tracer_primitives;
}

// The copy in tovak1: the base row the other images' rows derive from.
inline constexpr ranged_attacker_layout ranged_attacker_base{
    .image = tovak1_image, .init = 0x6694, .tracer_asset = 0x2a42c, .tracer_vertices = 0x30668,
    .tracer_primitives = 0x30788};

// An image's row: the base row moved. The tracer's vertex and primitive tables lie past the module's other data.
constexpr ranged_attacker_layout ranged_attacker_moved(const image_ref& image, const image_shift& s) {
    const ranged_attacker_layout& b = ranged_attacker_base;
    return {.image = image,
            .init = s.code_at(b.init),
            .tracer_asset = s.data_at(b.tracer_asset),
            .tracer_vertices = s.late_data_at(b.tracer_vertices),
            .tracer_primitives = s.late_data_at(b.tracer_primitives)};
}

// Every image that carries the module; its row is moved by the run's shift.
#define QEL_RANGED_ATTACKER_IMAGES(X) X(tovak1) X(tovak2a) X(tovak2b) X(tovak3c) X(tovak3d) X(tovak3f) X(tovak4c) X(ti)

#define QEL_RANGED_ATTACKER_DECLARE(ov, ...)                                                                         \
    inline constexpr ranged_attacker_layout ranged_attacker_in_##ov =                                                \
        ranged_attacker_moved(ov##_image, tovak1_run_in_##ov);                                                       \
    static_assert(ranged_attacker_layout_fits<ranged_attacker_in_##ov>());                                           \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.init, ranged_attacker_init_##ov, () -> void);                  \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.at(ranged_attacker::cleanup_at), ranged_attacker_cleanup_##ov, \
                          () -> void);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.at(ranged_attacker::cell_visibility_at),                       \
                          ranged_attacker_cell_visibility_##ov, () -> void);                                         \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.at(ranged_attacker::aim_at), ranged_attacker_aim_##ov,         \
                          () -> void);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.at(ranged_attacker::fire_at), ranged_attacker_fire_##ov,       \
                          () -> void);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.at(ranged_attacker::tracer_build_at),                          \
                          tracer_geometry_build_##ov, () -> void);                                                   \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.at(ranged_attacker::trail_build_at),                           \
                          trail_geometry_build_##ov, () -> void);                                                    \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.at(ranged_attacker::target_visible_at),                        \
                          ranged_attacker_target_visible_##ov, () -> u32);                                           \
    GUEST_OVERLAY_DECLARE(ov, ranged_attacker_in_##ov.at(ranged_attacker::event_at), ranged_attacker_event_##ov,     \
                          (object_event event) -> void);
QEL_RANGED_ATTACKER_IMAGES(QEL_RANGED_ATTACKER_DECLARE)
#undef QEL_RANGED_ATTACKER_DECLARE

// The tovak1 copy at the offsets its level code names, the tovak2a trail
// builder and table words, and the trail tables of every image that keeps
// level work buffers: they are the buffers' pointer words, and the trail
// asset is the buffers' mesh asset. ti keeps no work buffers.
static_assert(ranged_attacker_in_tovak1.at(ranged_attacker::fire_at) == 0x71cc &&
              ranged_attacker_in_tovak1.at(ranged_attacker::event_at) == 0x8318 &&
              ranged_attacker_in_tovak1.data(ranged_attacker::beam_asset_at) == 0x2a7ac &&
              ranged_attacker_in_tovak1.data(ranged_attacker::impact_asset_at) == 0x2a828 &&
              ranged_attacker_in_tovak1.data(ranged_attacker::light_vector_at) == 0x2ac80 &&
              ranged_attacker_in_tovak1.data(ranged_attacker::far_point_at) == 0x2ac88);
static_assert(ranged_attacker_in_tovak2a.at(ranged_attacker::trail_build_at) == 0x36d4 &&
              ranged_attacker_in_tovak2a.trail_vertex_word() == 0x16384);
#define QEL_RANGED_ATTACKER_BUFFERS_MATCH(ov)                                                          \
    static_assert(ranged_attacker_in_##ov.trail_vertex_word() == level_buffers_in_##ov.pointer(0) &&   \
                  ranged_attacker_in_##ov.trail_primitive_word() == level_buffers_in_##ov.pointer(1) && \
                  ranged_attacker_in_##ov.data(ranged_attacker::trail_asset_at) == level_buffers_in_##ov.asset());
QEL_RANGED_ATTACKER_BUFFERS_MATCH(tovak1)
QEL_RANGED_ATTACKER_BUFFERS_MATCH(tovak2a)
QEL_RANGED_ATTACKER_BUFFERS_MATCH(tovak2b)
QEL_RANGED_ATTACKER_BUFFERS_MATCH(tovak3c)
QEL_RANGED_ATTACKER_BUFFERS_MATCH(tovak3d)
QEL_RANGED_ATTACKER_BUFFERS_MATCH(tovak3f)
QEL_RANGED_ATTACKER_BUFFERS_MATCH(tovak4c)
#undef QEL_RANGED_ATTACKER_BUFFERS_MATCH

// Every copy, for code and tests that treat them alike.
inline constexpr const ranged_attacker_layout* ranged_attacker_layouts[] = {
    &ranged_attacker_in_tovak1,  &ranged_attacker_in_tovak2a, &ranged_attacker_in_tovak2b, &ranged_attacker_in_tovak3c,
    &ranged_attacker_in_tovak3d, &ranged_attacker_in_tovak3f, &ranged_attacker_in_tovak4c, &ranged_attacker_in_ti,
};

// An image's rows, in the routines' order.
#define QEL_RANGED_ATTACKER_ROWS(ov)                                                                           \
    ranged_attacker_init_##ov::offset, ranged_attacker_cleanup_##ov::offset,                                  \
        ranged_attacker_cell_visibility_##ov::offset, ranged_attacker_aim_##ov::offset,                       \
        ranged_attacker_fire_##ov::offset, tracer_geometry_build_##ov::offset,                                \
        trail_geometry_build_##ov::offset, ranged_attacker_target_visible_##ov::offset,                       \
        ranged_attacker_event_##ov::offset

// The one body of each routine, over an image's layout.
void ranged_attacker_init(guest_context& ctx, const ranged_attacker_layout& l);
void ranged_attacker_cleanup(guest_context& ctx, const ranged_attacker_layout& l);
void ranged_attacker_cell_visibility(guest_context& ctx, const ranged_attacker_layout& l);
void ranged_attacker_aim(guest_context& ctx, const ranged_attacker_layout& l);
void ranged_attacker_fire(guest_context& ctx, const ranged_attacker_layout& l);
void tracer_geometry_build(guest_context& ctx, const ranged_attacker_layout& l);
void trail_geometry_build(guest_context& ctx, const ranged_attacker_layout& l);
u32 ranged_attacker_target_visible(guest_context& ctx, const ranged_attacker_layout& l);
void ranged_attacker_event(guest_context& ctx, const ranged_attacker_layout& l, const object_event& e);

// ---- The two-mesh class's visibility step -------------------------------------------
// One body without image data; image, offset.
#define QEL_PAIRED_MESH_IMAGES(X) \
    X(tovak2a, 0x40f0)            \
    X(tovak2c, 0x615c)            \
    X(tovak3a, 0x2940)            \
    X(tovak3b, 0x366c)            \
    X(tovak3c, 0x71c4)            \
    X(tovak3f, 0x3698)            \
    X(ti, 0x12440)
#define QEL_PAIRED_MESH_DECLARE(ov, offset) \
    GUEST_OVERLAY_DECLARE(ov, offset, paired_mesh_cell_visibility_##ov, () -> void);
QEL_PAIRED_MESH_IMAGES(QEL_PAIRED_MESH_DECLARE)
#undef QEL_PAIRED_MESH_DECLARE
#define QEL_PAIRED_MESH_ROW(ov) paired_mesh_cell_visibility_##ov::offset

void paired_mesh_cell_visibility(guest_context& ctx);
