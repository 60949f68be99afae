// The effect trigger: set up with special collision flags; on message 0 it
// removes item 172, marks itself, explodes at its position, switches itself
// off and opens trigger zone 63 of the current area. Carried by tovak3d and
// 3f at the same distances.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

namespace effect_trigger {
constexpr u32 message_at = 0xec, zone_open_at = 0x16c;  // distances from the set-up
constexpr u16 prim_flags = 0x108, body_summary = 0x8000;
constexpr u32 prim_surface = 0x8008c000;
constexpr u32 colour_mark = 0x80;
constexpr u32 message_trigger = 0;
constexpr u32 item = 172;
constexpr u32 flags_e_mark = 0x4000000, switched_off = 0x10;
constexpr u32 zone_id = 63, zone_group = 1;
constexpr u16 zone_skipped = 0x200;
}  // namespace effect_trigger

struct effect_trigger_layout {
    image_ref image;
    u32 setup;      // function: the others at effect_trigger:: distances
    u32 explosion;  // data: explosion_descriptor
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

constexpr bool effect_trigger_layout_fits(const effect_trigger_layout& l) {
    return l.setup % 4 == 0 && l.setup + effect_trigger::zone_open_at < l.image.size &&
           image_fits<u32>(l.image, l.explosion);
}

// image, set-up, explosion descriptor.
#define QEL_EFFECT_TRIGGER_IMAGES(X) \
    X(tovak3d, 0xada4, 0x1a530)     \
    X(tovak3f, 0x785c, 0xed58)

#define QEL_EFFECT_TRIGGER_DECLARE(ov, ...)                                                                         \
    inline constexpr effect_trigger_layout effect_trigger_in_##ov{ov##_image, __VA_ARGS__};                         \
    static_assert(effect_trigger_layout_fits(effect_trigger_in_##ov));                                              \
    GUEST_OVERLAY_DECLARE(ov, effect_trigger_in_##ov.setup, effect_trigger_setup_##ov, () -> void);                 \
    GUEST_OVERLAY_DECLARE(ov, effect_trigger_in_##ov.at(effect_trigger::message_at), effect_trigger_message_##ov,   \
                          (entity_record entity, u32 object, u32 message) -> u32);                                  \
    GUEST_OVERLAY_DECLARE(ov, effect_trigger_in_##ov.at(effect_trigger::zone_open_at), effect_trigger_zone_open_##ov, \
                          () -> void);
QEL_EFFECT_TRIGGER_IMAGES(QEL_EFFECT_TRIGGER_DECLARE)
#undef QEL_EFFECT_TRIGGER_DECLARE

#define QEL_EFFECT_TRIGGER_ROWS(ov) \
    effect_trigger_setup_##ov::offset, effect_trigger_message_##ov::offset, effect_trigger_zone_open_##ov::offset

void effect_trigger_setup(guest_context& ctx);
u32 effect_trigger_message(guest_context& ctx, const effect_trigger_layout& l, const entity_record& entity,
                           u32 object, u32 message);
void effect_trigger_zone_open(guest_context& ctx);
