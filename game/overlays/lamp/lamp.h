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

// image, create handler, lit script, dark script, heap tag.
#define QEL_LAMP_IMAGES(X)                             \
    X(tovak1, 0x11aec, 0x2e2c8, 0x2e298, 0xa18)        \
    X(tovak2a, 0x7560, 0x197c4, 0x19794, 0x598)        \
    X(tovak2b, 0x4f1c, 0x1c0bc, 0x1c08c, 0x4e0)        \
    X(tovak2c, 0x7ea0, 0x18740, 0x18710, 0x554)        \
    X(tovak3d, 0xccd8, 0x1ac88, 0x1ac58, 0x560)        \
    X(tovak4b, 0x9d34, 0x18b4c, 0x18b1c, 0x450)        \
    X(ti, 0x1ab00, 0x3ae18, 0x3ade8, 0x9a4)

#define QEL_LAMP_DECLARE(ov, first, lit, dark, tag)                                                                   \
    inline constexpr lamp_layout lamp_in_##ov{ov##_image, first, lit, dark, tag};                                     \
    static_assert(lamp_layout_fits(lamp_in_##ov));                                                                    \
    GUEST_OVERLAY_DECLARE(ov, first, lamp_create_##ov, () -> void);                                                   \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::release_at, lamp_release_##ov, () -> void);                               \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::glow_draw_at, lamp_glow_draw_##ov, () -> void);                           \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::overlap_step_at, lamp_overlap_step_##ov, () -> void);                     \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::light_on_at, lamp_light_on_##ov, () -> u32);                              \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::is_broken_at, lamp_is_broken_##ov, () -> u32);                            \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::light_on_flicker_at, lamp_light_on_flicker_##ov, () -> u32);              \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::flicker_step_at, lamp_flicker_step_##ov, () -> u32);                      \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::polygons_flag_clear_at, lamp_polygons_flag_clear_##ov,                    \
                          (u32 count, u32 polygons) -> void);                                                         \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::polygons_flag_set_at, lamp_polygons_flag_set_##ov,                        \
                          (u32 count, u32 polygons) -> void);                                                         \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::message_at, lamp_message_##ov,                                            \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                      \
    GUEST_OVERLAY_DECLARE(ov, first + lamp::colour_set_at, lamp_colour_set_##ov,                                      \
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
