// The geometry machine: takes over up to 16 of the level's own polygons (those
// of a linked zone, or those around it), hides them from the world renderer
// and draws them as a mesh of its own, textured with a material from its
// variant's list. Message 1 sweeps the patch through the list while a sparkle
// jumps between its corners, then switches the polygons to their activated
// flags. Linked into tovak3b and tovak4c with the same code. One body per
// routine over an image's layout record, thin rows per image.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_instance.h"

namespace geometry_machine {
// Distances of the routines from the create routine.
constexpr u32 release_at = 0xd28, update_at = 0xda8, message_at = 0xfec, texture_apply_at = 0x10f4;

constexpr u32 activated = 0x10;        // object flags A and entity flags
constexpr u32 polygon_capacity = 16;   // entries of the gather list
constexpr u32 zone_ref_type = 16;      // level reference type mask of a linked zone
constexpr s32 zone_ref_filter = 256;
constexpr u32 gather_by_zone = 34, gather_around = 33;  // collect options
constexpr u16 default_radius = 600;
constexpr u32 label_text = 843;
constexpr s32 label_lift = 100;
constexpr s16 label_scale = 2560;
constexpr s16 label_depth_bias = -10;
constexpr u32 label_index = 1;
// Patch mesh descriptor.
constexpr u32 patch_mesh_flags = 0xc0;  // per-vertex colour index in the fourth halfword
// Primitive kinds.
constexpr u8 kind_triangle = 43, kind_quad = 44;
// World polygon flags.
constexpr u32 polygon_quad = 0x1, polygon_undrawn = 0x400;
constexpr u32 polygon_sight_through = 0x4000000;
constexpr u32 activated_keep = 0xbfff3fff;  // activated: these kept, sight-through set
constexpr u32 initial_keep = 0xfbffffff, initial_set = 0x4000c000;
constexpr u16 selector_table = 0x8000;   // texture selector: bits 0..14 index the world mesh's table
constexpr u32 sparkle_hidden = 0x1;
constexpr u32 semi_transparent = 0x1;    // world material flags
}  // namespace geometry_machine

// One image's copy of the geometry machine.
struct geometry_machine_layout {
    image_ref image;
    u32 create;  // the other routines follow at geometry_machine::*_at
    u32 sparkle_template;
    u32 variants;     // geometry_variant_entry table
    u32 label_font;   // font record of the label
    u32 gather_list;  // 16 polygon addresses
    constexpr u32 at(u32 distance) const { return create + distance; }
};

template <const geometry_machine_layout& L>
constexpr bool geometry_machine_layout_fits() {
    return L.create % 4 == 0 && L.at(geometry_machine::texture_apply_at) < L.image.size &&
           image_fits<u32>(L.image, L.sparkle_template) && image_fits<u32>(L.image, L.variants, 4) &&
           image_fits<u32>(L.image, L.label_font) &&
           image_fits<u32>(L.image, L.gather_list, geometry_machine::polygon_capacity);
}

// The copy in tovak3b: the base row the other images' rows derive from.
inline constexpr geometry_machine_layout geometry_machine_base{
    .image = tovak3b_image, .create = 0x1e60, .sparkle_template = 0xd478, .variants = 0xd488, .label_font = 0xd554,
    .gather_list = 0x10db8};

// An image's row: the base row moved. The gather list lies past the module's other data.
constexpr geometry_machine_layout geometry_machine_moved(const image_ref& image, const image_shift& s) {
    const geometry_machine_layout& b = geometry_machine_base;
    return {.image = image,
            .create = s.code_at(b.create),
            .sparkle_template = s.data_at(b.sparkle_template),
            .variants = s.data_at(b.variants),
            .label_font = s.data_at(b.label_font),
            .gather_list = s.late_data_at(b.gather_list)};
}

// Per image: its shifts from tovak3b.
#define QEL_GEOMETRY_MACHINE_IMAGES(X) \
    X(tovak3b)                         \
    X(tovak4c, .code = 0x4338, .data = 0x10390, .late_data = 0x12614)

#define QEL_GEOMETRY_MACHINE_LAYOUT(ov, ...)                            \
    inline constexpr geometry_machine_layout geometry_machine_in_##ov = \
        geometry_machine_moved(ov##_image, {__VA_ARGS__});              \
    static_assert(geometry_machine_layout_fits<geometry_machine_in_##ov>());
QEL_GEOMETRY_MACHINE_IMAGES(QEL_GEOMETRY_MACHINE_LAYOUT)
#undef QEL_GEOMETRY_MACHINE_LAYOUT

#define QEL_GEOMETRY_MACHINE_DECLARE(ov, ...)                                                             \
    GUEST_OVERLAY_DECLARE(ov, geometry_machine_in_##ov.create, geometry_machine_create_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, geometry_machine_in_##ov.at(geometry_machine::release_at),                  \
                          geometry_machine_release_##ov, () -> void);                                     \
    GUEST_OVERLAY_DECLARE(ov, geometry_machine_in_##ov.at(geometry_machine::update_at),                   \
                          geometry_machine_update_##ov, () -> void);                                      \
    GUEST_OVERLAY_DECLARE(ov, geometry_machine_in_##ov.at(geometry_machine::message_at),                  \
                          geometry_machine_message_##ov,                                                  \
                          (entity_record entity, u32 object, s32 message, s32 argument) -> u32);          \
    GUEST_OVERLAY_DECLARE(ov, geometry_machine_in_##ov.at(geometry_machine::texture_apply_at),            \
                          geometry_machine_texture_apply_##ov, (mesh_instance patch) -> void);
QEL_GEOMETRY_MACHINE_IMAGES(QEL_GEOMETRY_MACHINE_DECLARE)
#undef QEL_GEOMETRY_MACHINE_DECLARE

// An image's rows of the geometry machine, ascending.
#define QEL_GEOMETRY_MACHINE_ROWS(ov)                                                                        \
    geometry_machine_create_##ov::offset, geometry_machine_release_##ov::offset,                             \
        geometry_machine_update_##ov::offset, geometry_machine_message_##ov::offset,                         \
        geometry_machine_texture_apply_##ov::offset

// The one body of each routine.
void geometry_machine_create(guest_context& ctx, const geometry_machine_layout& l);
void geometry_machine_release(guest_context& ctx);
void geometry_machine_update(guest_context& ctx, const geometry_machine_layout& l);
u32 geometry_machine_message(guest_context& ctx, const geometry_machine_layout& l, const entity_record& entity,
                             u32 object, s32 message, s32 argument);
void geometry_machine_texture_apply(guest_context& ctx, const mesh_instance& patch);
