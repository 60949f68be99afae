// The grid effect: keeps sound 248 playing at itself, hides its model while
// its map cell is not on the world renderer's visible list, answers five
// messages that set or clear marks or destroy it with an explosion, and has
// a toggle of one model flag and the second collision primitive's flags.
// Carried by tovak3e, 4c and ti at the same distances.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

namespace grid_effect {
// Distances from the set-up.
constexpr u32 release_at = 0x1c, update_at = 0x6c, message_at = 0x164, toggle_at = 0x238;
// The message handler's five cases, as distances from the handler.
constexpr u32 case_mark = 0x38, case_mark_b = 0x4c, case_clear_c = 0x60, case_set_c = 0x7c, case_destroy = 0x98;
constexpr u32 message_count = 5;
constexpr u32 sound = 248;
constexpr u32 skeleton_hidden = 0x21, object_hidden = 0x10001;
constexpr u32 flags_e_mark = 0x4000000, flags_e_mark_b = 0x2000000, flags_e_c = 0x10000;
constexpr u16 kind_toggle = 0x2, prim_toggle = 0x108;
}  // namespace grid_effect

struct grid_effect_layout {
    image_ref image;
    u32 setup;       // function: the others at grid_effect:: distances
    u32 jump_table;  // data: five code addresses
    u32 explosion;   // data: explosion_descriptor of the destroy case
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

constexpr bool grid_effect_layout_fits(const grid_effect_layout& l) {
    return l.setup % 4 == 0 && l.setup + grid_effect::toggle_at < l.image.size &&
           image_fits<u32>(l.image, l.jump_table, grid_effect::message_count) && image_fits<u32>(l.image, l.explosion);
}

// image, set-up, jump table, explosion descriptor.
#define QEL_GRID_EFFECT_IMAGES(X)          \
    X(tovak3e, 0x25ec, 0x101f0, 0x13f20)   \
    X(tovak4c, 0x5ba0, 0x1f0, 0x1d75c)     \
    X(ti, 0xc714, 0x368, 0x35454)

#define QEL_GRID_EFFECT_DECLARE(ov, ...)                                                                          \
    inline constexpr grid_effect_layout grid_effect_in_##ov{ov##_image, __VA_ARGS__};                             \
    static_assert(grid_effect_layout_fits(grid_effect_in_##ov));                                                  \
    GUEST_OVERLAY_DECLARE(ov, grid_effect_in_##ov.setup, grid_effect_setup_##ov, () -> void);                     \
    GUEST_OVERLAY_DECLARE(ov, grid_effect_in_##ov.at(grid_effect::release_at), grid_effect_release_##ov,          \
                          () -> void);                                                                            \
    GUEST_OVERLAY_DECLARE(ov, grid_effect_in_##ov.at(grid_effect::update_at), grid_effect_update_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, grid_effect_in_##ov.at(grid_effect::message_at), grid_effect_message_##ov,          \
                          (entity_record entity, u32 object, u32 message) -> u32);                                \
    GUEST_OVERLAY_DECLARE(ov, grid_effect_in_##ov.at(grid_effect::toggle_at), grid_effect_toggle_##ov, () -> void);
QEL_GRID_EFFECT_IMAGES(QEL_GRID_EFFECT_DECLARE)
#undef QEL_GRID_EFFECT_DECLARE

#define QEL_GRID_EFFECT_ROWS(ov)                                                                         \
    grid_effect_setup_##ov::offset, grid_effect_release_##ov::offset, grid_effect_update_##ov::offset, \
        grid_effect_message_##ov::offset, grid_effect_toggle_##ov::offset

void grid_effect_setup(guest_context& ctx);
void grid_effect_release(guest_context& ctx);
void grid_effect_update(guest_context& ctx);
u32 grid_effect_message(guest_context& ctx, const grid_effect_layout& l, const entity_record& entity, u32 object,
                        u32 message);
void grid_effect_toggle(guest_context& ctx);
