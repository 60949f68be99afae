// The zone effect object (`multi_buffer_machine`): an object class that
// turns the level trigger zones linked to its entity into an effect on the
// flagged map polygons inside them. The entity's variant picks the effect:
// 0 a lit particle zone (rising particles, a flickering point light, vertex
// light animators, two looping sounds per zone, a hit every frame on the
// movers inside), 1 an arc surface (glowing vertices under wandering
// particle emitters and a ribbon of trailing triangles), 2 a plain particle
// zone. The module is linked into twelve level images; every routine is
// written once over an image's layout record and each image gets thin rows.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/multi_buffer_machine/multi_buffer_machine_records.h"
#include "game/records/entity_record.h"

namespace multi_buffer_machine {
// Distances of the routines from the first one (the creation set-up).
constexpr u32 lit_zone_init_at = 0x2dc, arc_init_at = 0x818, zone_init_at = 0xcb8, release_at = 0xffc,
              message_at = 0x1350, update_at = 0x1720, zone_update_at = 0x17cc, arc_update_at = 0x2480,
              draw_at = 0x316c, particles_draw_at = 0x31cc;
// The arc parameter record follows the animator template; the emitters'
// particle template and the ribbon's mesh descriptor follow the record.
constexpr u32 arc_params_after_template = 0x14, particle_template_after_params = 0x2c,
              ribbon_descriptor_after_params = 0x60;
constexpr u32 animator_template_bytes = 20, ribbon_descriptor_bytes = 32;
}  // namespace multi_buffer_machine

// One image's copy: its first routine and the data the module reads there.
struct multi_buffer_machine_layout {
    image_ref image;
    u32 init;               // the first routine; the others follow at multi_buffer_machine::*_at
    u32 animator_template;  // value_animator_template of the lit zones
    u32 tag;                // heap tag of the module's allocations
    constexpr u32 at(u32 distance) const { return init + distance; }
    constexpr u32 arc_params() const { return animator_template + multi_buffer_machine::arc_params_after_template; }
    constexpr u32 particle_template() const {
        return arc_params() + multi_buffer_machine::particle_template_after_params;
    }
    constexpr u32 ribbon_descriptor() const {
        return arc_params() + multi_buffer_machine::ribbon_descriptor_after_params;
    }
};

constexpr bool multi_buffer_machine_layout_fits(const multi_buffer_machine_layout& l) {
    const image_ref& i = l.image;
    return l.init % 4 == 0 && l.init + multi_buffer_machine::particles_draw_at < i.size &&
           image_fits<u16>(i, l.animator_template, multi_buffer_machine::animator_template_bytes / 2) &&
           image_fits<u32>(i, l.ribbon_descriptor(), multi_buffer_machine::ribbon_descriptor_bytes / 4) &&
           l.tag < i.size;
}

// image, first routine, animator template, heap tag. tovak1's tag is the
// first name of its tag texts; the other images name no tag of their own
// here and pass the address of their animator template, inside the module's
// data (the heap keeps the tag in the block's header and nothing reads it).
// clang-format off
#define QEL_MULTI_BUFFER_MACHINE_IMAGES(X)      \
    X(tovak1, 0x12900, 0x2e418, 0xa34)          \
    X(tovak2a, 0x8374, 0x19914, 0x19914)        \
    X(tovak2b, 0x5d30, 0x1c20c, 0x1c20c)        \
    X(tovak2c, 0x8cb4, 0x18890, 0x18890)        \
    X(tovak3c, 0xa270, 0x17804, 0x17804)        \
    X(tovak3d, 0xdaec, 0x1add8, 0x1add8)        \
    X(tovak4a, 0x3738, 0x100fc, 0x100fc)        \
    X(tovak4b, 0xab48, 0x18c9c, 0x18c9c)        \
    X(tovak4e, 0x8c94, 0x15d84, 0x15d84)        \
    X(tovak5a, 0x11a08, 0x2a304, 0x2a304)       \
    X(tovak6b, 0x10b60, 0x21324, 0x21324)       \
    X(ti, 0x1b914, 0x3af68, 0x3af68)
// clang-format on

#define QEL_MULTI_BUFFER_MACHINE_DECLARE(ov, first, ...)                                                             \
    inline constexpr multi_buffer_machine_layout multi_buffer_machine_in_##ov{ov##_image, first, __VA_ARGS__};       \
    static_assert(multi_buffer_machine_layout_fits(multi_buffer_machine_in_##ov));                                   \
    GUEST_OVERLAY_DECLARE(ov, first, multi_buffer_machine_init_##ov, () -> void);                                    \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::lit_zone_init_at, multi_buffer_machine_lit_zone_init_##ov, \
                          (multi_buffer_machine_lit_buffer buffer, u32 zone_count, u32 zones,                        \
                           multi_buffer_machine_params params, u32 active) -> void);                                 \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::arc_init_at, multi_buffer_machine_arc_init_##ov,         \
                          (multi_buffer_machine_arc_buffer buffer, u32 zone_count, multi_buffer_machine_params params, \
                           u32 zones, u32 active) -> void);                                                          \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::zone_init_at, multi_buffer_machine_zone_init_##ov,       \
                          (multi_buffer_machine_zone_buffer buffer, u32 zone_count,                                  \
                           multi_buffer_machine_params params, u32 zones, u32 active) -> void);                      \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::release_at, multi_buffer_machine_release_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::message_at, multi_buffer_machine_message_##ov,           \
                          (entity_record entity, u32 object, s32 message) -> u32);                                   \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::update_at, multi_buffer_machine_update_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::zone_update_at, multi_buffer_machine_zone_update_##ov,   \
                          (u32 buffer, u32 mode) -> void);                                                           \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::arc_update_at, multi_buffer_machine_arc_update_##ov,     \
                          (multi_buffer_machine_arc_buffer buffer) -> void);                                         \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::draw_at, multi_buffer_machine_draw_##ov, () -> void);    \
    GUEST_OVERLAY_DECLARE(ov, first + multi_buffer_machine::particles_draw_at,                                       \
                          multi_buffer_machine_particles_draw_##ov, (u32 buffer, u32 mode) -> void);
QEL_MULTI_BUFFER_MACHINE_IMAGES(QEL_MULTI_BUFFER_MACHINE_DECLARE)
#undef QEL_MULTI_BUFFER_MACHINE_DECLARE

// An image's rows, ascending.
#define QEL_MULTI_BUFFER_MACHINE_ROWS(ov)                                                                        \
    multi_buffer_machine_init_##ov::offset, multi_buffer_machine_lit_zone_init_##ov::offset,                     \
        multi_buffer_machine_arc_init_##ov::offset, multi_buffer_machine_zone_init_##ov::offset,                 \
        multi_buffer_machine_release_##ov::offset, multi_buffer_machine_message_##ov::offset,                    \
        multi_buffer_machine_update_##ov::offset, multi_buffer_machine_zone_update_##ov::offset,                 \
        multi_buffer_machine_arc_update_##ov::offset, multi_buffer_machine_draw_##ov::offset,                    \
        multi_buffer_machine_particles_draw_##ov::offset

// The one body of each routine, over an image's layout.
void multi_buffer_machine_init(guest_context& ctx, const multi_buffer_machine_layout& l);
void multi_buffer_machine_lit_zone_init(guest_context& ctx, const multi_buffer_machine_layout& l,
                                        const multi_buffer_machine_lit_buffer& buffer, u32 zone_count, u32 zones,
                                        const multi_buffer_machine_params& params, u32 active);
void multi_buffer_machine_arc_init(guest_context& ctx, const multi_buffer_machine_layout& l,
                                   const multi_buffer_machine_arc_buffer& buffer, u32 zone_count,
                                   const multi_buffer_machine_params& params, u32 zones, u32 active);
void multi_buffer_machine_zone_init(guest_context& ctx, const multi_buffer_machine_layout& l,
                                    const multi_buffer_machine_zone_buffer& buffer, u32 zone_count,
                                    const multi_buffer_machine_params& params, u32 zones, u32 active);
void multi_buffer_machine_release(guest_context& ctx, const multi_buffer_machine_layout& l);
u32 multi_buffer_machine_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message);
void multi_buffer_machine_update(guest_context& ctx, const multi_buffer_machine_layout& l);
void multi_buffer_machine_zone_update(guest_context& ctx, u32 buffer, u32 mode);
void multi_buffer_machine_arc_update(guest_context& ctx, const multi_buffer_machine_arc_buffer& buffer);
void multi_buffer_machine_draw(guest_context& ctx, const multi_buffer_machine_layout& l);
void multi_buffer_machine_particles_draw(guest_context& ctx, u32 buffer, u32 mode);
