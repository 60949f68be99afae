// The zone barrier: a barrier made of the level's own polygons. At set-up it
// takes up to 20 flagged polygons lying wholly inside the zone its level data
// names into a mesh instance of its own (the world renderer no longer draws
// them); every frame it fades that mesh in while the object is activated and
// out while it is not, scrolls its texture while closed, switches the
// polygons between colliding and passable and keeps a looping sound going.
// Level code switches it through messages. Six level images carry it.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/overlays/zone_barrier/zone_barrier_block.h"
#include "game/records/entity_record.h"

namespace zone_barrier {
// Distances of the routines from the set-up.
constexpr u32 update_at = 0x6bc, release_at = 0xa00, message_at = 0xa88;
constexpr u32 zone_type_mask = 0x10;     // type-4 items
constexpr s32 zone_filter = 0x100;       // the item's flags must hold it
constexpr u32 gather_options = 0x122, gather_mask = 0x2000000, gather_capacity = 20;
constexpr u32 max_corners = 4;
// Polygon flags.
constexpr u32 taken_clear = 0x4000000, taken_set = 0x4000c800;  // closed, and no longer drawn by the world
constexpr u32 open_set = 0x4002000, open_clear = 0x4000c000;
// The mesh.
constexpr u32 descriptor_flags = 64;
constexpr s32 descriptor_duration = -1;
constexpr u8 kind_quad = 44, kind_triangle = 43;
constexpr u8 prim_flags = 1, scrolls = 0x08;
constexpr u8 barrier_page_byte = 32;
constexpr u16 still_material = 2183;     // drawn but never scrolled
constexpr u16 corner_table = 0x8000;     // selector: an entry of the world mesh's corner table
constexpr s16 depth_bias = -5;
// Fade and sounds.
constexpr s16 fade_open = 4096, fade_step = 68;
constexpr u32 loop_sound = 116, on_sound = 117, off_sound = 118;
constexpr u32 reversed = 0x1;             // entity word +52
}  // namespace zone_barrier

// One image's copy.
struct zone_barrier_layout {
    image_ref image;
    u32 setup;
    u32 tag_gather, tag_list, tag_vertices;  // heap tags of the three allocations
    u32 colour_keys;                         // the word handed to the mesh descriptor
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

constexpr bool zone_barrier_layout_fits(const zone_barrier_layout& l) {
    return l.setup % 4 == 0 && l.setup + zone_barrier::message_at < l.image.size &&
           image_fits<u32>(l.image, l.tag_gather) && image_fits<u32>(l.image, l.tag_list) &&
           image_fits<u32>(l.image, l.tag_vertices) && image_fits<u32>(l.image, l.colour_keys);
}

// The copy in tovak1: the base row the other images' rows derive from.
inline constexpr zone_barrier_layout zone_barrier_base{
    .image = tovak1_image, .setup = 0xe85c, .tag_gather = 0x85c, .tag_list = 0x870, .tag_vertices = 0x884,
    .colour_keys = 0x2d6ec};

// An image's row: the base row moved. The heap tags lie ahead of the code.
constexpr zone_barrier_layout zone_barrier_moved(const image_ref& image, const image_shift& s) {
    const zone_barrier_layout& b = zone_barrier_base;
    return {.image = image,
            .setup = s.code_at(b.setup),
            .tag_gather = s.early_data_at(b.tag_gather),
            .tag_list = s.early_data_at(b.tag_list),
            .tag_vertices = s.early_data_at(b.tag_vertices),
            .colour_keys = s.data_at(b.colour_keys)};
}

// Per image: its shifts from tovak1.
#define QEL_ZONE_BARRIER_IMAGES(X)                                      \
    X(tovak1)                                                           \
    X(tovak4b, .code = -0x7ed0, .data = -0x154bc, .early_data = -0x550) \
    X(tovak4c, .code = -0x3b24, .data = -0xd1d0, .early_data = -0x3c8)  \
    X(tovak4d, .code = -0x70e8, .data = -0x1aad0, .early_data = -0x6f0) \
    X(tovak5a, .code = -0x1bf8, .data = -0x47d4, .early_data = -0x1ec)  \
    X(tovak6a, .code = -0x3d08, .data = -0x120cc, .early_data = -0x50c)

#define QEL_ZONE_BARRIER_DECLARE(ov, ...)                                                                              \
    inline constexpr zone_barrier_layout zone_barrier_in_##ov = zone_barrier_moved(ov##_image, {__VA_ARGS__});         \
    static_assert(zone_barrier_layout_fits(zone_barrier_in_##ov));                                                     \
    GUEST_OVERLAY_DECLARE(ov, zone_barrier_in_##ov.setup, zone_barrier_setup_##ov, () -> void);                        \
    GUEST_OVERLAY_DECLARE(ov, zone_barrier_in_##ov.at(zone_barrier::update_at), zone_barrier_update_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, zone_barrier_in_##ov.at(zone_barrier::release_at), zone_barrier_release_##ov,            \
                          () -> void);                                                                                 \
    GUEST_OVERLAY_DECLARE(ov, zone_barrier_in_##ov.at(zone_barrier::message_at), zone_barrier_message_##ov,            \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
QEL_ZONE_BARRIER_IMAGES(QEL_ZONE_BARRIER_DECLARE)
#undef QEL_ZONE_BARRIER_DECLARE

// An image's rows.
#define QEL_ZONE_BARRIER_ROWS(ov)                                                                      \
    zone_barrier_setup_##ov::offset, zone_barrier_update_##ov::offset, zone_barrier_release_##ov::offset, \
        zone_barrier_message_##ov::offset

// The one body of each routine, over an image's layout.
void zone_barrier_setup(guest_context& ctx, const zone_barrier_layout& l);
void zone_barrier_update(guest_context& ctx, const zone_barrier_layout& l);
void zone_barrier_release(guest_context& ctx, const zone_barrier_layout& l);
u32 zone_barrier_message(guest_context& ctx, const zone_barrier_layout& l, const entity_record& entity, u32 object,
                         s32 message);
