// The character variant: one class for characters of up to 19 variants (the
// entity's variant byte). The set-up branches on the variant through the
// image's jump table and prepares the collision body, the flag words, the
// motion record and the shadow, and sets a mode word that decides whether
// the character carries an interaction record (opened at set-up, polled by
// the per-frame handler, closed at release). The message handler sets flags
// C bit 0, marks the character and sets or clears its activation bit.
//
// Fourteen images carry the set-up, release and message handler at the same
// distances; the release and the message handler read no image data and have
// rows in all of them. The set-up's jump table is known for tovak1 and
// tovak3f, the per-frame handler's profile tables for tovak1 only.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/interact_point.h"

namespace character_variant {
// Distances from the set-up.
constexpr u32 refresh_at = 0x3b8, release_at = 0x4b0, message_at = 0x4dc;
// The set-up's case entries.
constexpr u32 case_marked = 0x70, case_marked_kept = 0xa4, case_active = 0xc4, case_still = 0x12c,
              case_alternative = 0x184;
constexpr u32 variant_count = 19, profile_tables = 5;
// Mode word bits.
constexpr u32 mode_point = 0x1, mode_alternative = 0x2;
constexpr u32 mode_with_point = 1, mode_alternative_body = 6;
// Flag bits.
constexpr u32 flags_d_set = 0x80000000, flags_d_cleared = 0x2000, flags_d_shadow = 0x80;
constexpr u32 flags_a_level_mark = 0x200000, flags_e_marked = 0x4000000;
constexpr u32 prim_surface = 0x4000c000, prim_surface_mark = 0x80000000;
constexpr u16 prim_still = 256, prim_alternative = 0x40, body_summary = 0x8000;
constexpr u8 alternative_object_flags = 0x0a;
constexpr u16 motion_still = 0x3;
constexpr s16 shadow_width = 200, shadow_length = 400;
constexpr s32 level_marked = 9, area_marked = 0;
// Messages.
constexpr s32 message_flag_c = 0, message_mark = 1, message_activate = 2, message_deactivate = 3;
}  // namespace character_variant

// `character_variant_block`: the private block (object +188).
struct character_variant_block : guest_record {
    static constexpr u32 record_size = 4 + interact_point::record_size;
    GUEST_FIELD(u32, mode, 0);  // character_variant::mode_*
    GUEST_SUBRECORD(interact_point, point, 4);
    using guest_record::guest_record;
};

// One image's copy: its set-up and, where known, its jump table and the five
// profile tables (19 words each, by variant).
struct character_variant_layout {
    image_ref image;
    u32 setup;
    u32 jump_table = 0;
    u32 profiles[character_variant::profile_tables] = {};
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

constexpr bool character_variant_layout_fits(const character_variant_layout& l) {
    using namespace character_variant;
    bool ok = l.setup % 4 == 0 && l.setup + message_at < l.image.size &&
              (l.jump_table == 0 || image_fits<u32>(l.image, l.jump_table, variant_count));
    for (u32 t : l.profiles) ok = ok && (t == 0 || image_fits<u32>(l.image, t, variant_count));
    return ok;
}

// image, set-up.
#define QEL_CHARACTER_VARIANT_IMAGES(X) \
    X(tovak1, 0x4ba8)                   \
    X(tovak2b, 0x12fc)                  \
    X(tovak2d, 0x770)                   \
    X(tovak3b, 0x1240)                  \
    X(tovak3c, 0x9f8)                   \
    X(tovak3d, 0xcb4)                   \
    X(tovak3e, 0x19cc)                  \
    X(tovak3f, 0x5b8)                   \
    X(tovak4c, 0x4f80)                  \
    X(tovak4d, 0x7160)                  \
    X(tovak5a, 0xab88)                  \
    X(tovak6b, 0xd7cc)                  \
    X(tovak6c, 0xb538)                  \
    X(ti, 0xbaf4)

#define QEL_CHARACTER_VARIANT_DECLARE(ov, first)                                                                  \
    GUEST_OVERLAY_DECLARE(ov, first + character_variant::release_at, character_variant_release_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, first + character_variant::message_at, character_variant_message_##ov,              \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
QEL_CHARACTER_VARIANT_IMAGES(QEL_CHARACTER_VARIANT_DECLARE)
#undef QEL_CHARACTER_VARIANT_DECLARE

inline constexpr character_variant_layout character_variant_in_tovak1{
    tovak1_image, 0x4ba8, 0x3f0, {0x28e8c, 0x28ed8, 0x28f24, 0x28f70, 0x28fbc}};
static_assert(character_variant_layout_fits(character_variant_in_tovak1));
GUEST_OVERLAY_DECLARE(tovak1, 0x4ba8, character_variant_setup_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x4ba8 + character_variant::refresh_at, character_variant_refresh_tovak1, () -> void);

// tovak3f's copy: its set-up with the jump table (its per-frame handler's
// profile tables are not known, so that handler runs as the image's code).
inline constexpr character_variant_layout character_variant_in_tovak3f{tovak3f_image, 0x5b8, 0x18};
static_assert(character_variant_layout_fits(character_variant_in_tovak3f));
GUEST_OVERLAY_DECLARE(tovak3f, 0x5b8, character_variant_setup_tovak3f, () -> void);

// An image's rows.
#define QEL_CHARACTER_VARIANT_ROWS(ov) character_variant_release_##ov::offset, character_variant_message_##ov::offset
#define QEL_CHARACTER_VARIANT_TOVAK1_ROWS                                                  \
    character_variant_setup_tovak1::offset, character_variant_refresh_tovak1::offset, \
        QEL_CHARACTER_VARIANT_ROWS(tovak1)

// The bodies.
void character_variant_setup(guest_context& ctx, const character_variant_layout& l);
void character_variant_refresh(guest_context& ctx, const character_variant_layout& l);
void character_variant_release(guest_context& ctx);
u32 character_variant_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message,
                              u32 argument);
