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
constexpr u8 page_byte = 32;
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

// image, set-up, the three heap tags, the descriptor word.
#define QEL_ZONE_BARRIER_IMAGES(X)                             \
    X(tovak1, 0xe85c, 0x85c, 0x870, 0x884, 0x2d6ec)            \
    X(tovak4b, 0x698c, 0x30c, 0x320, 0x334, 0x18230)           \
    X(tovak4c, 0xad38, 0x494, 0x4a8, 0x4bc, 0x2051c)           \
    X(tovak4d, 0x7774, 0x16c, 0x180, 0x194, 0x12c1c)           \
    X(tovak5a, 0xcc64, 0x670, 0x684, 0x698, 0x28f18)           \
    X(tovak6a, 0xab54, 0x350, 0x364, 0x378, 0x1b620)

#define QEL_ZONE_BARRIER_DECLARE(ov, first, tag_a, tag_b, tag_c, keys)                                   \
    inline constexpr zone_barrier_layout zone_barrier_in_##ov{ov##_image, first, tag_a, tag_b, tag_c, keys}; \
    static_assert(zone_barrier_layout_fits(zone_barrier_in_##ov));                                       \
    GUEST_OVERLAY_DECLARE(ov, first, zone_barrier_setup_##ov, () -> void);                               \
    GUEST_OVERLAY_DECLARE(ov, first + zone_barrier::update_at, zone_barrier_update_##ov, () -> void);    \
    GUEST_OVERLAY_DECLARE(ov, first + zone_barrier::release_at, zone_barrier_release_##ov, () -> void);  \
    GUEST_OVERLAY_DECLARE(ov, first + zone_barrier::message_at, zone_barrier_message_##ov,               \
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
