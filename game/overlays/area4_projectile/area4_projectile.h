// The area-4 beam emitter (`area4_projectile`): a fixed object that projects
// a beam, a particle group, along its own forward axis. The beam's length
// follows a programme of timed steps chosen by the entity's variant; while
// the beam is out the emitter plays a sound, and in every frame it is
// switched on it hits each object the beam touches. Messages 0 and 1 switch
// it on and off; the beam's reach is measured once against the walls.
// tovak4d and ti carry the code; every routine is one body over the image's
// layout record, with a thin row per image.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/beam_step.h"
#include "game/records/entity_record.h"

namespace area4_projectile {
// Routine distances from the set-up routine.
constexpr u32 cleanup_at = 0x140, update_at = 0x1a8, message_at = 0x658;
// The programmes lie back to back: any other variant (1 step), then
// variants 1 (5 steps), 2 (6) and 3 (2).
constexpr u32 programme_steps[4] = {1, 5, 6, 2};
constexpr u32 programme_bytes = (1 + 5 + 6 + 2) * beam_step::record_size;
constexpr u32 group_hidden = 0x200000;  // particle group flags: not drawn, no new particles
constexpr u32 switched_on = 0x10;       // object flags A, entity flags +40
constexpr u32 not_drawn_yet = 0x400;    // object flags A
constexpr s32 probe_scale = 125, probe_shift = 7;  // 125/128 of the forward axis
constexpr u32 world_exclude = 0x3000;
constexpr s32 spare_value = 7680;
constexpr s32 group_length_scale = 16, group_length_divisor = 20;
constexpr u32 sound_first = 241;  // 241 or 242 by a bit of the random seed
constexpr s32 sound_pitch = 0x2100;
constexpr u32 hit_kinds = 0x48;   // collision bodies the beam hits
constexpr u16 hit_info = 6;
constexpr u8 knock_back_value = 1;
constexpr u16 knock_back_strength = 384;
}  // namespace area4_projectile

struct area4_projectile_layout {
    image_ref image;
    u32 init;
    u32 programmes;                        // the first of the four tables
    u32 beam_template, knock_template;     // particle templates: variants other than 3, variant 3
    constexpr u32 at(u32 distance) const { return init + distance; }
    constexpr u32 programme(u32 which) const {
        u32 at = programmes;
        for (u32 k = 0; k < which; ++k) at += area4_projectile::programme_steps[k] * beam_step::record_size;
        return at;
    }
};

constexpr bool area4_projectile_layout_fits(const area4_projectile_layout& l) {
    return l.init % 4 == 0 && l.at(area4_projectile::message_at) < l.image.size &&
           image_fits<u32>(l.image, l.programmes, area4_projectile::programme_bytes / 4) &&
           image_fits<u32>(l.image, l.beam_template, 4) && image_fits<u32>(l.image, l.knock_template, 4);
}

// The copy in tovak4d: the base row the other images' rows derive from.
inline constexpr area4_projectile_layout area4_projectile_base{
    .image = tovak4d_image, .init = 0x840c, .programmes = 0x12fac, .beam_template = 0x1319c,
    .knock_template = 0x13120};

// An image's row: the base row moved.
constexpr area4_projectile_layout area4_projectile_moved(const image_ref& image, const image_shift& s) {
    const area4_projectile_layout& b = area4_projectile_base;
    return {.image = image,
            .init = s.code_at(b.init),
            .programmes = s.data_at(b.programmes),
            .beam_template = s.data_at(b.beam_template),
            .knock_template = s.data_at(b.knock_template)};
}

// Per image: its shifts from tovak4d.
#define QEL_AREA4_PROJECTILE_IMAGES(X) \
    X(tovak4d)                         \
    X(ti, .code = 0x11490, .data = 0x27a7c)

#define QEL_AREA4_PROJECTILE_DECLARE(ov, ...)                                                         \
    inline constexpr area4_projectile_layout area4_projectile_in_##ov =                               \
        area4_projectile_moved(ov##_image, {__VA_ARGS__});                                            \
    static_assert(area4_projectile_layout_fits(area4_projectile_in_##ov));                            \
    GUEST_OVERLAY_DECLARE(ov, area4_projectile_in_##ov.init, area4_projectile_init_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, area4_projectile_in_##ov.at(area4_projectile::cleanup_at),              \
                          area4_projectile_cleanup_##ov, () -> void);                                 \
    GUEST_OVERLAY_DECLARE(ov, area4_projectile_in_##ov.at(area4_projectile::update_at),               \
                          area4_projectile_update_##ov, () -> void);                                  \
    GUEST_OVERLAY_DECLARE(ov, area4_projectile_in_##ov.at(area4_projectile::message_at),              \
                          area4_projectile_message_##ov, (entity_record entity, u32 object, s32 message) -> u32);
QEL_AREA4_PROJECTILE_IMAGES(QEL_AREA4_PROJECTILE_DECLARE)
#undef QEL_AREA4_PROJECTILE_DECLARE

#define QEL_AREA4_PROJECTILE_ROWS(ov)                                                                        \
    area4_projectile_init_##ov::offset, area4_projectile_cleanup_##ov::offset, area4_projectile_update_##ov::offset, \
        area4_projectile_message_##ov::offset

// The one body of each routine, over an image's layout.
void area4_projectile_init(guest_context& ctx, const area4_projectile_layout& l);
void area4_projectile_cleanup(guest_context& ctx);
void area4_projectile_update(guest_context& ctx);
u32 area4_projectile_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message);
