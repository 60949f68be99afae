// The sweeping light band: an object class that draws a bright green line
// across a four-cornered patch of its own model, black at the patch's two
// side edges, sweeping back and forth and pulsing in brightness. It is drawn
// additively as two gouraud quads straight into the ordering table of the
// view being drawn, only in states 1 and 2 of its actor record and only while
// the patch faces the camera. Level code sends it four messages, which set
// the actor's command word; its actor script runs the two step routines.
// Three level images carry the same code.
#pragma once
#include "game/overlays/gte_shape_drawer/gte_shape_drawer_block.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

namespace gte_shape_drawer {
// Distances of the routines from the set-up.
constexpr u32 message_at = 0x28, sweep_step_at = 0xfc, pulse_step_at = 0x12c, draw_at = 0x15c;
// Actor registers: the state the script keeps (+108; the band shows in
// states 1 and 2) and the command word the messages set (+152).
constexpr u32 state_register = 7, command_register = 18;
constexpr s32 state_shown_a = 1, state_shown_b = 2;
constexpr u32 message_count = 4;  // messages 0..3 set commands 1, 2, 4, 8
// Bit 0 of the entity's flags (+40) and flags B (+44): a message without an
// object sets it (3) or clears it (0-2).
constexpr u32 entity_flag_bit = 0x1;
// The two steps: 16 and 4 per full cycle.
constexpr u16 sweep_step = 0x100, pulse_step = 0x400, angle_mask = 0xfff;
// The patch: byte offsets of its corners in the model's point data. A-B
// and C-D are opposite edges, A-C and B-D the side edges.
constexpr u32 corner_a = 0x7b4, corner_b = 0x7ac, corner_c = 0x7bc, corner_d = 0x7a4;
// The quads: command 0x38 (gouraud four-point), semi-transparent, eight
// words after the tag; the band's colour is green only.
constexpr u32 quad_command = 0x38000000, semi_transparent = 0x02000000, quad_tag_length = 0x08000000;
constexpr u32 low_24 = 0xffffff, top_byte = 0xff000000;
// The drawing mode: both flags set, texture page 0x20 (semi-transparency mode 1: additive).
constexpr u32 mode_flag = 1, mode_page = 0x20;
}  // namespace gte_shape_drawer

// One image's copy: the routines lie at fixed distances from the set-up.
struct gte_shape_drawer_layout {
    image_ref image;
    u32 create;
    constexpr u32 at(u32 distance) const { return create + distance; }
};

constexpr bool gte_shape_drawer_layout_fits(const gte_shape_drawer_layout& l) {
    return l.create % 4 == 0 && l.create + gte_shape_drawer::draw_at < l.image.size;
}

// image, set-up.
#define QEL_GTE_SHAPE_DRAWER_IMAGES(X) \
    X(tovak1, 0xf444)                  \
    X(tovak3e, 0x80d8)                 \
    X(ti, 0x158b0)

#define QEL_GTE_SHAPE_DRAWER_DECLARE(ov, first)                                                                  \
    inline constexpr gte_shape_drawer_layout gte_shape_drawer_in_##ov{ov##_image, first};                        \
    static_assert(gte_shape_drawer_layout_fits(gte_shape_drawer_in_##ov));                                       \
    GUEST_OVERLAY_DECLARE(ov, first, gte_shape_drawer_create_##ov, () -> void);                                  \
    GUEST_OVERLAY_DECLARE(ov, first + gte_shape_drawer::message_at, gte_shape_drawer_message_##ov,               \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                 \
    GUEST_OVERLAY_DECLARE(ov, first + gte_shape_drawer::sweep_step_at, gte_shape_drawer_sweep_step_##ov, () -> u32); \
    GUEST_OVERLAY_DECLARE(ov, first + gte_shape_drawer::pulse_step_at, gte_shape_drawer_pulse_step_##ov, () -> u32); \
    GUEST_OVERLAY_DECLARE(ov, first + gte_shape_drawer::draw_at, gte_shape_drawer_draw_##ov, () -> void);
QEL_GTE_SHAPE_DRAWER_IMAGES(QEL_GTE_SHAPE_DRAWER_DECLARE)
#undef QEL_GTE_SHAPE_DRAWER_DECLARE

// An image's rows.
#define QEL_GTE_SHAPE_DRAWER_ROWS(ov)                                                                      \
    gte_shape_drawer_create_##ov::offset, gte_shape_drawer_message_##ov::offset,                           \
        gte_shape_drawer_sweep_step_##ov::offset, gte_shape_drawer_pulse_step_##ov::offset,                \
        gte_shape_drawer_draw_##ov::offset

// The one body of each routine, over an image's layout.
void gte_shape_drawer_create(guest_context& ctx, const gte_shape_drawer_layout& l);
u32 gte_shape_drawer_message(guest_context& ctx, const gte_shape_drawer_layout& l, const entity_record& entity,
                             u32 object, s32 message);
u32 gte_shape_drawer_sweep_step(guest_context& ctx, const gte_shape_drawer_layout& l);
u32 gte_shape_drawer_pulse_step(guest_context& ctx, const gte_shape_drawer_layout& l);
void gte_shape_drawer_draw(guest_context& ctx, const gte_shape_drawer_layout& l);
