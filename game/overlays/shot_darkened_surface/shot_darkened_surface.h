// The shot-darkened surface: an object that owns the level's own polygons in
// one trigger zone. It makes them solid and shootable, darkens the corners of
// each polygon a shot hits, and once enough of its vertices are dark it
// activates itself, fades the surface to black and makes the polygons
// passable. Shots reach it through the hit listener list; level code reads
// and sets its activation bit with messages 0 and 2. Three level images carry
// it; one body per routine over an image's layout record, thin rows per image.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/overlays/shot_darkened_surface/shot_darkened_surface_block.h"
#include "game/overlays/shot_darkened_surface/surface_vertex_entry.h"
#include "game/records/entity_record.h"

namespace shot_darkened_surface {
// Distances of the routines from the creation.
constexpr u32 vertex_dim_at = 0x4b8, update_at = 0x51c, release_at = 0x848, message_at = 0x8d4;
constexpr u32 zone_type_mask = 0x10;  // type-4 items
constexpr s32 zone_filter = 0x100;    // the item's flags must hold it
constexpr u32 gather_options = 0x22, gather_mask = 0x2000000, gather_capacity = 256;
constexpr u32 work_bytes = 1024;
constexpr u32 max_vertices = 255;     // node numbers are bytes; node 0 is no node
constexpr u16 no_vertex = 0xffff;
// Polygon flags: taken while alive, given back when finished.
constexpr u32 alive_set = 0x4000c000, alive_clear = 0x04001400;
constexpr u32 vertex_owned = 0x8000;  // vertex colour bit: the colour is written here
constexpr u8 full_level = 255, dimmed = 20, dark_below = 21;
constexpr u8 fade_step = 10;
constexpr u32 threshold_share = 15, threshold_shift = 7;  // (15 V) >> 7
constexpr u32 hit_sound = 114;        // 114 or 115 at random
constexpr s32 msg_query = 0, msg_hit = 1, msg_activate = 2;
}  // namespace shot_darkened_surface

// One image's copy.
struct shot_darkened_surface_layout {
    image_ref image;
    u32 create;
    u32 tag_work, tag_polygons, tag_vertices;  // heap tags (names in the image's data)
    constexpr u32 at(u32 distance) const { return create + distance; }
};

constexpr bool shot_darkened_surface_layout_fits(const shot_darkened_surface_layout& l) {
    return l.create % 4 == 0 && l.create + shot_darkened_surface::message_at < l.image.size &&
           image_fits<u32>(l.image, l.tag_work) && image_fits<u32>(l.image, l.tag_polygons) &&
           image_fits<u32>(l.image, l.tag_vertices);
}

// The copy in tovak1: the base row the other images' rows derive from.
inline constexpr shot_darkened_surface_layout shot_darkened_surface_base{
    .image = tovak1_image, .create = 0x18834, .tag_work = 0xbb4, .tag_polygons = 0xbc4, .tag_vertices = 0xbd4};

// An image's row: the base row moved. The heap tags lie ahead of the code.
constexpr shot_darkened_surface_layout shot_darkened_surface_moved(const image_ref& image, const image_shift& s) {
    const shot_darkened_surface_layout& b = shot_darkened_surface_base;
    return {.image = image,
            .create = s.code_at(b.create),
            .tag_work = s.early_data_at(b.tag_work),
            .tag_polygons = s.early_data_at(b.tag_polygons),
            .tag_vertices = s.early_data_at(b.tag_vertices)};
}

// Per image: its shifts from tovak1.
#define QEL_SHOT_DARKENED_SURFACE_IMAGES(X)           \
    X(tovak1)                                         \
    X(tovak3c, .code = -0xab88, .early_data = -0x4c4) \
    X(tovak5a, .code = -0xef8, .early_data = -0x1d0)

#define QEL_SHOT_DARKENED_SURFACE_DECLARE(ov, ...)                                                                  \
    inline constexpr shot_darkened_surface_layout shot_darkened_surface_in_##ov =                                   \
        shot_darkened_surface_moved(ov##_image, {__VA_ARGS__});                                                     \
    static_assert(shot_darkened_surface_layout_fits(shot_darkened_surface_in_##ov));                                \
    GUEST_OVERLAY_DECLARE(ov, shot_darkened_surface_in_##ov.create, shot_darkened_surface_create_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, shot_darkened_surface_in_##ov.at(shot_darkened_surface::vertex_dim_at),               \
                          shot_darkened_surface_vertex_dim_##ov, (u32 entries, u32 count, u32 vertex) -> void);     \
    GUEST_OVERLAY_DECLARE(ov, shot_darkened_surface_in_##ov.at(shot_darkened_surface::update_at),                   \
                          shot_darkened_surface_update_##ov, () -> void);                                           \
    GUEST_OVERLAY_DECLARE(ov, shot_darkened_surface_in_##ov.at(shot_darkened_surface::release_at),                  \
                          shot_darkened_surface_release_##ov, () -> void);                                          \
    GUEST_OVERLAY_DECLARE(ov, shot_darkened_surface_in_##ov.at(shot_darkened_surface::message_at),                  \
                          shot_darkened_surface_message_##ov,                                                       \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
QEL_SHOT_DARKENED_SURFACE_IMAGES(QEL_SHOT_DARKENED_SURFACE_DECLARE)
#undef QEL_SHOT_DARKENED_SURFACE_DECLARE

// An image's rows, ascending.
#define QEL_SHOT_DARKENED_SURFACE_ROWS(ov)                                                        \
    shot_darkened_surface_create_##ov::offset, shot_darkened_surface_vertex_dim_##ov::offset,     \
        shot_darkened_surface_update_##ov::offset, shot_darkened_surface_release_##ov::offset,    \
        shot_darkened_surface_message_##ov::offset

// The one body of each routine, over an image's layout.
void shot_darkened_surface_create(guest_context& ctx, const shot_darkened_surface_layout& l);
void shot_darkened_surface_vertex_dim(guest_context& ctx, u32 entries, u32 count, u32 vertex);
void shot_darkened_surface_update(guest_context& ctx, const shot_darkened_surface_layout& l);
void shot_darkened_surface_release(guest_context& ctx, const shot_darkened_surface_layout& l);
u32 shot_darkened_surface_message(guest_context& ctx, const shot_darkened_surface_layout& l,
                                  const entity_record& entity, u32 object, s32 message, u32 argument);
