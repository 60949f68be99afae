// Level 1's callbacks and class handlers whose code later level images carry
// as well: the scene set-ups of `tovak2a`, the flag callback of `tovak2c` and `tovak2d`,
// and the colour-block mark, activation message and impact shake of `ti`
// (one body each with the `tovak1` rows), and the particle emitter class,
// whose code `tovak1` and `ti` carry over their own layouts.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak2a, 0x818, scene_place_three_actors, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0xac4, scene_spawn_three_actors, () -> void);
GUEST_OVERLAY_DECLARE(tovak2c, 0x1a6c, game_flag_127_set, () -> u32);
GUEST_OVERLAY_DECLARE(tovak2d, 0x760, game_flag_127_set_tovak2d, () -> u32);
GUEST_OVERLAY_DECLARE(ti, 0x7938, colour_block_mark_init_ti, () -> void);
GUEST_OVERLAY_DECLARE(ti, 0x7968, activation_message_handler_ti,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(ti, 0x79d0, impact_shake_ti, () -> void);

// tovak2a's scene blocks: the slot-0 placement, two binding placements and
// three facings alternating at a 32-byte stride, and the three-actor scene's
// placement and facing.
inline constexpr u32 tovak2a_place_three = 0x13764, tovak2a_face_three = 0x13774;
inline constexpr u32 tovak2a_three_stride = 0x20;
inline constexpr u32 tovak2a_place_spawn = 0x13950, tovak2a_face_spawn = 0x13960;
static_assert(image_fits<u32>(tovak2a_image, tovak2a_face_three + 2 * tovak2a_three_stride, 4) &&
              image_fits<u32>(tovak2a_image, tovak2a_face_spawn, 4));

// The particle emitter: a particle group on the object, a one-primitive
// collision body in its private block and a looping sound restarted whenever
// its owner word reads -1.
struct emitter_layout {
    image_ref image;
    u32 init, destroy, update;  // function offsets
    u32 particle_template;      // data
};
// The copy in tovak1: the base row the other image's row derives from.
inline constexpr emitter_layout emitter_base{
    .image = tovak1_image, .init = 0x111a8, .destroy = 0x11288, .update = 0x112fc, .particle_template = 0x2df44};

// An image's row: the base row moved.
constexpr emitter_layout emitter_moved(const image_ref& image, const image_shift& s) {
    const emitter_layout& b = emitter_base;
    return {.image = image,
            .init = s.code_at(b.init),
            .destroy = s.code_at(b.destroy),
            .update = s.code_at(b.update),
            .particle_template = s.data_at(b.particle_template)};
}

// Per image: its shifts from tovak1.
#define QEL_EMITTER_IMAGES(X) X(tovak1) X(ti, .code = 0x7324, .data = 0xc5f4)
#define QEL_EMITTER_DECLARE(ov, ...)                                                            \
    inline constexpr emitter_layout emitter_in_##ov = emitter_moved(ov##_image, {__VA_ARGS__}); \
    static_assert(image_fits<u32>(ov##_image, emitter_in_##ov.particle_template));              \
    GUEST_OVERLAY_DECLARE(ov, emitter_in_##ov.init, emitter_init_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, emitter_in_##ov.destroy, emitter_destroy_##ov, () -> void);       \
    GUEST_OVERLAY_DECLARE(ov, emitter_in_##ov.update, emitter_update_##ov, () -> void);
QEL_EMITTER_IMAGES(QEL_EMITTER_DECLARE)
#undef QEL_EMITTER_DECLARE
inline constexpr u32 emitter_sound = 187;
