// The character variant's set-up, per-frame handler, release and message
// handler.
#include "game/overlays/character_variant/character_variant.h"

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "game/records/shadow_record.h"
#include "runtime/core/log.h"

using namespace character_variant;

namespace {

character_variant_block block_of(guest_context& ctx, const game_object& o) {
    return character_variant_block(ctx, o.private_block());
}

// The first five enumerators keep the order of case_entries, because case_of casts the matching
// index straight to this type. A new case goes into both, at the same position and ahead of
// unknown.
enum class variant_case { marked, marked_kept, active, still, alternative, unknown };
constexpr u32 case_entries[] = {case_marked, case_marked_kept, case_active, case_still, case_alternative};

// Compares an absolute guest address with each known entry of this image's set-up. In tovak1, for
// example, the active case sits at 0x4ba8 + 0xc4 = 0x4c6c from the image base.
variant_case case_of(const character_variant_layout& l, u32 target) {
    for (u32 i = 0; i < std::size(case_entries); ++i)
        if (target == l.image.address(l.at(case_entries[i]))) return (variant_case)i;
    return variant_case::unknown;
}

// The motion record's low command bits, where the object has one.
void motion_hold(guest_context& ctx, const game_object& o, bool still) {
    if (o.motion() == 0) return;
    const motion_record m(ctx, o.motion());
    // Both low bits change together and the rest stay: 0x105 becomes 0x107 when held and 0x104
    // when let go, so an earlier mix of the two bits is not restored.
    m.set_hold_bits(still ? (u16)(m.hold_bits() | motion_still) : (u16)(m.hold_bits() & ~motion_still));
}

void mark_flags_d(const game_object& o) { o.set_flags_d((o.flags_d() | flags_d_set) & ~flags_d_cleared); }

}  // namespace

// Works in two stages: the variant's case sets flags and usually the mode word, then the mode's
// bits decide how the body, motion record and interaction record are prepared. Shadow and level
// flags come last.
void character_variant_setup(guest_context& ctx, const character_variant_layout& l) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const entity_record entity(ctx, o.entity());
    const character_variant_block b = block_of(ctx, o);
    const collision_body body(ctx, o.collision_body());
    const collision_prim first(ctx, body.prims());
    first.set_surface_flags(prim_surface);
    const u32 variant = entity.variant();
    // The jump table has 19 words, so a variant of 19 or more must not index it; mode 0 then skips
    // both mode branches below.
    if (variant >= variant_count) {
        b.set_mode(0);
    } else {
        const u32 target = guest_read32(ctx, l.image.address(l.jump_table) + 4 * variant);
        switch (case_of(l, target)) {
            case variant_case::marked: mark_flags_d(o), b.set_mode(mode_with_point); break;
            // Leaves the mode word as the block already holds it.
            case variant_case::marked_kept: mark_flags_d(o); break;
            // The activated bit has to be set before the mode stage below, which reads it and then
            // lets the motion record go instead of holding it.
            case variant_case::active:
                mark_flags_d(o), b.set_mode(mode_with_point);
                first.set_flags(prim_still);
                body.set_summary((u16)(body.summary() | body_summary));
                o.set_flags_a(o.flags_a() | flags_a_bits::activated);
                break;
            case variant_case::still:
                mark_flags_d(o), b.set_mode(mode_with_point);
                first.set_flags(prim_still);
                body.set_summary((u16)(body.summary() | body_summary));
                break;
            // Mode 6 contains bit 0x2 but not 0x1, so this character gets the alternative body and
            // no interaction record is opened.
            case variant_case::alternative: b.set_mode(mode_alternative_body); break;
            case variant_case::unknown:
                if (target >= l.image.address(l.setup) && target < l.image.address(l.at(refresh_at))) {
                    // A case of this set-up that this copy does not know: the
                    // image's own set-up runs instead.
                    image_function_interpret(ctx, l.image.address(l.setup));
                    // Returning keeps the steps below from being applied on top of the complete
                    // set-up that was just interpreted.
                    return;
                }
                // An address outside the set-up's own range is called as a function, after which
                // the common steps below still run.
                call_address(ctx, target);
                break;
        }
    }
    // Read back from the block, since one case leaves the word alone and a called address may have
    // changed it.
    const u32 mode = b.mode();
    if (mode & mode_point) {
        if (!o.has_flags_a(flags_a_bits::activated)) {
            motion_hold(ctx, o, true);
            first.set_flags(prim_still);
            body.set_summary((u16)(body.summary() | body_summary));
        } else {
            motion_hold(ctx, o, false);
        }
        if (variant != 2 && variant != 3) {
            // Adds the mark to every primitive without losing its other bits; the first, given
            // 0x4000c000 above, ends as 0xc000c000.
            for (u32 i = 0; i < body.prim_count(); ++i) {
                charge(ctx, 4);
                const collision_prim p(ctx, body.prims() + collision_prim::record_size * i);
                p.set_surface_flags(p.surface_flags() | prim_surface_mark);
            }
        }
        call<variant_point_open>(ctx, b.point());
    }
    if (mode & mode_alternative) {
        body.set_summary((u16)(body.summary() | body_summary));
        first.set_flags((u16)(first.flags() | prim_alternative));
        o.set_object_flags((u8)(o.object_flags() | alternative_object_flags));
    } else {
        o.set_flags_c(o.flags_c() | 1);
    }
    // Only variant 3 sizes its shadow and keeps the shadow bit of flags D as it stands; every
    // other variant has that bit cleared.
    if (variant == 3) {
        const shadow_record s(ctx, o.shadow());
        s.set_half_width(shadow_width);
        s.set_half_length(shadow_length);
    } else {
        o.set_flags_d(o.flags_d() & ~flags_d_shadow);
    }
    const game_progress_record progress = game_progress(ctx);
    if (progress.level() == level_marked && progress.area() == area_marked)
        o.set_flags_a(o.flags_a() | flags_a_level_mark);
}

// Picks one word per profile table by variant, applies the five together, then polls the
// interaction record if the mode has one. In the first table, variant 2 reads offset 0x28e8c + 8 =
// 0x28e94.
void character_variant_refresh(guest_context& ctx, const character_variant_layout& l) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const entity_record entity(ctx, o.entity());
    const u32 v = entity.variant();
    u32 w[profile_tables];
    for (u32 t = 0; t < profile_tables; ++t) w[t] = guest_read32(ctx, l.image.address(l.profiles[t]) + 4 * v);
    // The argument order differs from the table order: tables 3 and 4 go first, then 0, 1 and 2.
    call<variant_profile_apply>(ctx, w[3], w[4], w[0], w[1], w[2]);
    const character_variant_block b = block_of(ctx, o);
    if (b.mode() & mode_point) call<variant_point_poll>(ctx, b.point());
    const character_record c(ctx, game_object(ctx, player_object(ctx)).character());
    // While the player's character holds this entity's id, each refresh assigns this object to the
    // view camera again.
    if (c.held_id() == (u32)entity.id()) {
        const u32 camera = call<camera_find>(ctx, view_camera_state.address);
        call<camera_object_assign>(ctx, camera, o.at);
    }
}

// Closes the interaction record without testing the mode, unlike the refresh, which polls only
// when the point bit is set.
void character_variant_release(guest_context& ctx) {
    charge(ctx, 8);
    call<variant_point_close>(ctx, block_of(ctx, game_object(ctx, current_object(ctx))).point());
}

// An object of 0 means the entity has no object to change, so object fields are touched only
// behind a test. The result is not a success flag: activation and deactivation return 0 even after
// changing state.
u32 character_variant_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message,
                              u32 argument) {
    charge(ctx, 16);
    const game_object o(ctx, object);
    switch (message) {
        case message_flag_c:
            if (object == 0) return 0;
            o.set_flags_c(argument != 0 ? o.flags_c() | 1 : o.flags_c() & ~1u);
            return 1;
        case message_mark:
            if (object != 0) {
                o.set_flags_e(o.flags_e() | flags_e_marked);
            } else {
                // With no object to carry the mark, it is recorded in bit 0 of both entity flag
                // words instead.
                entity.set_flags(entity.flags() | 1);
                entity.set_flags_b(entity.flags_b() | 1);
            }
            return 1;
        case message_activate:
            // The entity's bit is set even without an object; the object's own bit follows only if
            // it has a motion record.
            entity.set_flags(entity.flags() | entity_bits::activated);
            if (object != 0 && o.motion() != 0) {
                motion_hold(ctx, o, false);
                o.set_flags_a(o.flags_a() | flags_a_bits::activated);
            }
            return 0;
        case message_deactivate:
            entity.set_flags(entity.flags() & ~entity_bits::activated);
            if (object != 0 && o.motion() != 0) {
                motion_hold(ctx, o, true);
                o.set_flags_a(o.flags_a() & ~flags_a_bits::activated);
            }
            return 0;
        default: return 0;
    }
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_CHARACTER_VARIANT_ROW_BODIES(ov, first)                                                             \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, character_variant_release_##ov, () -> void) {               \
        character_variant_release(ctx);                                                                        \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, character_variant_message_##ov,                             \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {             \
        return character_variant_message(ctx, entity, object, message, argument);                              \
    }
// Each image gets two functions, placed by adding the shared distances to its set-up: for tovak2d,
// release is at 0x770 + 0x4b0 = 0xc20 and the message handler at 0xc4c.
QEL_CHARACTER_VARIANT_IMAGES(QEL_CHARACTER_VARIANT_ROW_BODIES)
#undef QEL_CHARACTER_VARIANT_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, 0x4ba8, character_variant_setup_tovak1, () -> void) {
    character_variant_setup(ctx, character_variant_in_tovak1);
}
GUEST_OVERLAY_FUNCTION(tovak3f, 0x5b8, character_variant_setup_tovak3f, () -> void) {
    character_variant_setup(ctx, character_variant_in_tovak3f);
}
// The refresh needs all five profile table offsets, which only the tovak1 layout fills in.
GUEST_OVERLAY_FUNCTION(tovak1, 0x4ba8 + refresh_at, character_variant_refresh_tovak1, () -> void) {
    character_variant_refresh(ctx, character_variant_in_tovak1);
}
