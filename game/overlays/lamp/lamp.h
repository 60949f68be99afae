// The lamp: a level object that lights its surroundings with a coloured light
// placed in front of it, shows a glow sprite at its position, keeps the lit
// flag (0x400) of up to ten polygons of its fixture in step with the light,
// flickers with one of three sounds each time it relights, can be shot out
// and is switched and coloured by messages. Its behaviour over time is an
// actor script of the image (one for a lamp placed lit, one for a lamp placed
// dark) that calls the routines below. Seven level images carry the same code
// at their own offsets.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/overlays/lamp/lamp_block.h"
#include "game/records/entity_record.h"

namespace lamp {
// Distances of the routines from the create handler.
constexpr u32 release_at = 0x200, glow_draw_at = 0x270, overlap_step_at = 0x740, light_on_at = 0x784,
              is_broken_at = 0x8e4, light_on_flicker_at = 0x90c, flicker_step_at = 0xa58,
              polygons_flag_clear_at = 0xc20, polygons_flag_set_at = 0xc5c, message_at = 0xc94,
              colour_set_at = 0xda0;
constexpr u32 flags_c_without_body = 0x21;
constexpr u32 message_flags_e = 0x4000000;   // flags E when a message changes the lit state
// The collision body as the set-up builds it.
constexpr s16 body_summary = 64, prim_flags = 64, shape_kind_value = 2;
constexpr u32 shape_kind = 1, shape_size = 40000;
// Fixture polygons: all corners inside the zone named by a2 whose flags carry the mask.
constexpr u32 gather_options = 0x122, gather_mask = 0x2000000, gather_capacity = 10;
constexpr u32 fixture_zone_type = 4;
constexpr u32 ref_type_mask = 0x1f;
// The light.
constexpr u16 light_vertex_limit = 48;
constexpr u32 relight_sound = 289, relight_sound_count = 3;
// The glow.
constexpr u32 glow_material = 57;            // world_material table entry
constexpr u32 glow_packet_bytes = 40;
constexpr u32 glow_command = 0x2e;           // textured, semi-transparent, colour-modulated four-point
constexpr u32 glow_tag_length = 0x09000000;  // nine words follow the tag
constexpr u32 glow_flags_a = 0x30;           // activated and lit
}  // namespace lamp

// One image's copy.
struct lamp_layout {
    image_ref image;
    u32 create;
    u32 lit_script, dark_script;  // actor scripts
    u32 heap_tag;                 // name handed to heap_alloc
    constexpr u32 at(u32 distance) const { return create + distance; }
};

constexpr bool lamp_layout_fits(const lamp_layout& l) {
    return l.create % 4 == 0 && l.create + lamp::colour_set_at < l.image.size && image_fits<u32>(l.image, l.lit_script) &&
           image_fits<u32>(l.image, l.dark_script) && image_fits<u32>(l.image, l.heap_tag);
}

// The copy in tovak1: the base row the other images' rows derive from.
inline constexpr lamp_layout lamp_base{
    .image = tovak1_image, .create = 0x11aec, .lit_script = 0x2e2c8, .dark_script = 0x2e298, .heap_tag = 0xa18};

// An image's row: the base row moved. The heap tag lies ahead of the code.
constexpr lamp_layout lamp_moved(const image_ref& image, const image_shift& s) {
    const lamp_layout& b = lamp_base;
    return {.image = image,
            .create = s.code_at(b.create),
            .lit_script = s.data_at(b.lit_script),
            .dark_script = s.data_at(b.dark_script),
            .heap_tag = s.early_data_at(b.heap_tag)};
}

// Per image: its shifts from tovak1.
#define QEL_LAMP_IMAGES(X)                                              \
    X(tovak1)                                                           \
    X(tovak2a, .code = -0xa58c, .data = -0x14b04, .early_data = -0x480) \
    X(tovak2b, .code = -0xcbd0, .data = -0x1220c, .early_data = -0x538) \
    X(tovak2c, .code = -0x9c4c, .data = -0x15b88, .early_data = -0x4c4) \
    X(tovak3d, .code = -0x4e14, .data = -0x13640, .early_data = -0x4b8) \
    X(tovak4b, .code = -0x7db8, .data = -0x1577c, .early_data = -0x5c8) \
    X(ti, .code = 0x9014, .data = 0xcb50, .early_data = -0x74)

#define QEL_LAMP_DECLARE(ov, ...)                                                                                 \
    inline constexpr lamp_layout lamp_in_##ov = lamp_moved(ov##_image, {__VA_ARGS__});                            \
    static_assert(lamp_layout_fits(lamp_in_##ov));                                                                \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.create, lamp_create_##ov, () -> void);                                 \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::release_at), lamp_release_##ov, () -> void);                  \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::glow_draw_at), lamp_glow_draw_##ov, () -> void);              \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::overlap_step_at), lamp_overlap_step_##ov, () -> void);        \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::light_on_at), lamp_light_on_##ov, () -> u32);                 \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::is_broken_at), lamp_is_broken_##ov, () -> u32);               \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::light_on_flicker_at), lamp_light_on_flicker_##ov, () -> u32); \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::flicker_step_at), lamp_flicker_step_##ov, () -> u32);         \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::polygons_flag_clear_at), lamp_polygons_flag_clear_##ov,       \
                          (u32 count, u32 polygons) -> void);                                                     \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::polygons_flag_set_at), lamp_polygons_flag_set_##ov,           \
                          (u32 count, u32 polygons) -> void);                                                     \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::message_at), lamp_message_##ov,                               \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                  \
    GUEST_OVERLAY_DECLARE(ov, lamp_in_##ov.at(lamp::colour_set_at), lamp_colour_set_##ov,                         \
                          (u32 object, entity_record entity, u32 colour) -> void);
QEL_LAMP_IMAGES(QEL_LAMP_DECLARE)
#undef QEL_LAMP_DECLARE

// An image's rows.
#define QEL_LAMP_ROWS(ov)                                                                                            \
    lamp_create_##ov::offset, lamp_release_##ov::offset, lamp_glow_draw_##ov::offset, lamp_overlap_step_##ov::offset, \
        lamp_light_on_##ov::offset, lamp_is_broken_##ov::offset, lamp_light_on_flicker_##ov::offset,                 \
        lamp_flicker_step_##ov::offset, lamp_polygons_flag_clear_##ov::offset,                                       \
        lamp_polygons_flag_set_##ov::offset, lamp_message_##ov::offset, lamp_colour_set_##ov::offset

// The one body of each routine, over an image's layout.
void lamp_create(guest_context& ctx, const lamp_layout& l);
void lamp_release(guest_context& ctx, const lamp_layout& l);
void lamp_glow_draw(guest_context& ctx, const lamp_layout& l);
void lamp_overlap_step(guest_context& ctx, const lamp_layout& l);
u32 lamp_light_on(guest_context& ctx, const lamp_layout& l);
u32 lamp_is_broken(guest_context& ctx, const lamp_layout& l);
u32 lamp_light_on_flicker(guest_context& ctx, const lamp_layout& l);
u32 lamp_flicker_step(guest_context& ctx, const lamp_layout& l);
void lamp_polygons_flag_clear(guest_context& ctx, const lamp_layout& l, u32 count, u32 polygons);
void lamp_polygons_flag_set(guest_context& ctx, const lamp_layout& l, u32 count, u32 polygons);
u32 lamp_message(guest_context& ctx, const lamp_layout& l, const entity_record& entity, u32 object, s32 message,
                 u32 argument);
void lamp_colour_set(guest_context& ctx, const lamp_layout& l, u32 object, const entity_record& entity, u32 colour);
