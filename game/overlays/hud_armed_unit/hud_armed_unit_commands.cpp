// The armed carrier's commands, called by its actor script: the four-point
// path queue the path move follows, the three turret links, the steps of the
// turning top part, and the cargo the carrier carries and can drop.
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_parts.h"

using namespace hud_armed_unit;
using namespace hud_armed_unit_parts;

namespace {

// Each command finds the current object anew and edits the private block behind it, so nothing is
// kept here between calls and the right object must be current. The path commands only fill the
// queue, progress and top speed that the path move consumes frame by frame. The turning steps are
// polled, one step a call, until they return 1. Cargo goes by two links: the entity record, which
// the drop places and creates from, and the carried object, which the release lets go. A drop must
// therefore come before the release, which clears both. The layout matters only to the drop, which
// reads module data through it.
hud_armed_unit_carrier_block carrier(guest_context& ctx) { return carrier_block_of(ctx, current(ctx)); }

// The oldest point leaves; the newest entry is the caller's to write.
hud_armed_unit_path_point path_shift(const hud_armed_unit_carrier_block& p) {
    // Each point is two words, moved down in ascending order so that an entry is read before it is
    // overwritten. With four points, words 2-3 go to 0-1, 4-5 to 2-3 and 6-7 to 4-5.
    for (u32 k = 0; k + 1 < hud_armed_unit_carrier_block::path_points; ++k) {
        p.set_path_word(2 * k, p.path_word(2 * k + 2));
        p.set_path_word(2 * k + 1, p.path_word(2 * k + 3));
    }
    // This entry still holds the old newest point, now also in the entry before it, so the caller
    // must fill in every field.
    return p.path_point(hud_armed_unit_carrier_block::path_points - 1);
}

// The turret link a script's selector names: 0 the beam turret's, 1 the
// burst gun's, 2 the launcher's; 0 for any other selector.
u32 selected_turret(const hud_armed_unit_carrier_block& p, u32 selector) {
    // The selector is unsigned, so a negative script value turns into a large one and also gives
    // 0. A valid selector gives 0 too when its slot holds no turret.
    return selector < 3 ? p.turret(selector_slot[selector]) : 0;
}

// A halfword of module data that need not be aligned.
s16 unaligned_s16(guest_context& ctx, u32 at) {
    // Built from single bytes, low byte first, and sign-extended by the cast: bytes fe ff give
    // 0xfffe, which is -2.
    u32 half = 0;
    for (u32 k = 0; k < 2; ++k) half |= guest_read8(ctx, at + k) << (8 * k);
    return (s16)half;
}

// An offset of module data (short_vector) through the carrier's matrix, as
// the coprocessor saturates it.
gte_point_result through_carrier(guest_context& ctx, const game_object& o, u32 offset) {
    // Three consecutive halfwords, x, y and z, are turned and then moved by the carrier's
    // placement, so the result is a world position.
    return gte_rotate_translate(ctx, o.placement(), unaligned_s16(ctx, offset), unaligned_s16(ctx, offset + 2),
                                unaligned_s16(ctx, offset + 4), true);
}

}  // namespace

// The path move ramps up to this speed and starts braking once progress passes 4096 - limit *
// limit / 4; a limit of 32 brakes beyond 3840. Lowering it in mid-leg does not slow the carrier
// before that point. From rest, a limit of 0 or less leaves progress where it is, and the leg
// never ends.
void hud_armed_unit_path_speed_limit_set(guest_context& ctx, const hud_armed_unit_layout&, s32 limit) {
    charge(ctx, 4);
    carrier(ctx).set_path_top_speed(limit);
}

// The path move travels between the last two entries, so the former newest point becomes the start
// of the leg and this one its end. Progress is not touched: a push in mid-leg carries the old
// fraction over to the new leg.
void hud_armed_unit_path_point_push(guest_context& ctx, const hud_armed_unit_layout&, u32 point) {
    charge(ctx, 24);
    const hud_armed_unit_path_point newest = path_shift(carrier(ctx));
    // Read after the shift, so the source must lie outside the queue, or it may already have been
    // overwritten by its neighbour.
    const hud_armed_unit_path_point from(ctx, point);
    newest.set_xy(from.xy());
    newest.set_z(from.z());
    newest.set_extra(from.extra());
}

// Queues the carrier's own position, so that the next push makes a leg starting from where it
// stood at this call.
void hud_armed_unit_path_point_push_here(guest_context& ctx, const hud_armed_unit_layout&, u32 extra) {
    charge(ctx, 24);
    const game_object o = current(ctx);
    const hud_armed_unit_path_point newest = path_shift(carrier_block_of(ctx, o));
    for (u32 i = 0; i < 3; ++i) newest.set_v(i, (s16)o.position(i));  // the low halves
    newest.set_extra((u16)extra);
}

// Puts the carrier back at the start of the current leg. The speed is kept, so the ramp goes on
// from its present value, whereas a leg that runs to its end clears both.
void hud_armed_unit_path_progress_reset(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 4);
    carrier(ctx).set_path_progress(0);
}

void hud_armed_unit_turret_fire_chance_set(guest_context& ctx, const hud_armed_unit_layout&, u32 selector,
                                           s32 chance) {
    charge(ctx, 12);
    const u32 turret = selected_turret(carrier(ctx), selector);
    // A missing turret and an unknown selector both end here, with nothing changed.
    if (turret == 0) return;
    const u32 actor = game_object(ctx, turret).actor();
    if (actor == 0) {
        log_printf("armed carrier: turret %08x has no actor record; its firing chance is left\n", turret);
        return;
    }
    // The chance is kept in the turret's own actor record, not in the carrier's block.
    hud_armed_unit_actor(ctx, actor).set_firing_chance(chance);
}

// Tests the link only; the turret's hit points play no part.
u32 hud_armed_unit_turret_present(guest_context& ctx, const hud_armed_unit_layout&, u32 selector) {
    charge(ctx, 8);
    return selected_turret(carrier(ctx), selector) != 0 ? 1 : 0;
}

// Returns 1 only when called with the last step already reached, and then changes nothing. From
// step 0, 36 calls return 0 and the 37th returns 1.
u32 hud_armed_unit_top_turn_step(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 30);
    const hud_armed_unit_carrier_block p = carrier(ctx);
    if (p.top_step() == top_steps) return 1;
    p.set_top_step((s16)(p.top_step() + 1));
    // The yaw comes from the step just stored, not from the old one. Going from 17 to 18 gives the
    // angle 1024, whose cosine is 0, and so a yaw of 7 * 4096 >> 6 = 448.
    p.set_top_yaw(top_yaw(ctx, p.top_step()));
    return 0;
}

// The same walk backwards, through the same yaws, so a turn may be reversed at any step. It
// returns 1 once step 0 has been reached by an earlier call.
u32 hud_armed_unit_top_return_step(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 30);
    const hud_armed_unit_carrier_block p = carrier(ctx);
    if (p.top_step() == 0) return 1;
    p.set_top_step((s16)(p.top_step() - 1));
    p.set_top_yaw(top_yaw(ctx, p.top_step()));
    return 0;
}

void hud_armed_unit_cargo_release(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 16);
    const hud_armed_unit_carrier_block p = carrier(ctx);
    // From here on the presence test answers 0 and a drop does nothing.
    p.set_cargo_entity(0);
    // The object is marked and unlinked before the activation call below runs.
    cargo_object_let_go(ctx, p);
    call<objects_activate_class9>(ctx);
}

// The cargo object is made at the drop point of the carrier's frame; the
// launch point is left in module data for whatever reads it. Without a cargo
// record there is nothing to drop.
u32 hud_armed_unit_cargo_drop(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, o);
    // The result is 0 on this path as well as after a drop, so it does not tell whether anything
    // was dropped.
    if (p.cargo_entity() == 0) return 0;
    const entity_record cargo(ctx, p.cargo_entity());
    // The record is taken out of its cell before its position is changed below.
    call<entity_cell_unlink>(ctx, cargo, 0u);
    const gte_point_result drop = through_carrier(ctx, o, l.image.address(l.carrier_data.drop_offset));
    // The record keeps halfword coordinates, so only the low 16 bits of each are stored.
    for (u32 i = 0; i < 3; ++i) cargo.set_position(i, (s16)drop.v[i]);
    const gte_point_result launch = through_carrier(ctx, o, l.image.address(l.carrier_data.launch_offset));
    // Three halfwords in a row, x, y and z, at offsets 0, 2 and 4.
    for (u32 i = 0; i < 3; ++i) guest_store<s16>(ctx, l.image.address(l.carrier_data.launch_result) + 2 * i, (s16)launch.v[i]);
    // Cleared before the create call, which thus gets a record no longer marked as spawned. The
    // carrier's link to the record stays set, so the cargo still counts as present until it is
    // released.
    cargo.set_flags(cargo.flags() & ~entity_bits::spawned);
    call<object_create>(ctx, cargo, 0u);
    return 0;
}

u32 hud_armed_unit_cargo_present(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 6);
    return carrier(ctx).cargo_entity() != 0 ? 1 : 0;
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_HUD_ARMED_UNIT_PUSH_HERE_ROW(ov)                                                                      \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.path_point_push_here, hud_armed_unit_path_point_push_here_##ov, \
                           (u32 extra) -> void) {                                                                 \
        hud_armed_unit_path_point_push_here(ctx, hud_armed_unit_in_##ov, extra);                                 \
    }
// This row goes by the general image list, and its address sits directly in the layout; the rows
// below use the command image list and the layout's carrier part.
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_PUSH_HERE_ROW)
#undef QEL_HUD_ARMED_UNIT_PUSH_HERE_ROW

#define QEL_HUD_ARMED_UNIT_COMMAND_ROW_BODIES(ov)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.path_point_push, hud_armed_unit_path_point_push_##ov, \
                           (u32 point) -> void) {                                                                 \
        hud_armed_unit_path_point_push(ctx, hud_armed_unit_in_##ov, point);                                      \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.progress_reset,                                      \
                           hud_armed_unit_path_progress_reset_##ov, () -> void) {                                 \
        hud_armed_unit_path_progress_reset(ctx, hud_armed_unit_in_##ov);                                         \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.fire_chance_set,                                     \
                           hud_armed_unit_turret_fire_chance_set_##ov, (u32 selector, s32 chance) -> void) {      \
        hud_armed_unit_turret_fire_chance_set(ctx, hud_armed_unit_in_##ov, selector, chance);                    \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.top_turn_step, hud_armed_unit_top_turn_step_##ov,    \
                           () -> u32) {                                                                           \
        return hud_armed_unit_top_turn_step(ctx, hud_armed_unit_in_##ov);                                        \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.top_return_step,                                     \
                           hud_armed_unit_top_return_step_##ov, () -> u32) {                                      \
        return hud_armed_unit_top_return_step(ctx, hud_armed_unit_in_##ov);                                      \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.cargo_release, hud_armed_unit_cargo_release_##ov,    \
                           () -> void) {                                                                          \
        hud_armed_unit_cargo_release(ctx, hud_armed_unit_in_##ov);                                               \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.cargo_drop, hud_armed_unit_cargo_drop_##ov,          \
                           () -> u32) {                                                                           \
        return hud_armed_unit_cargo_drop(ctx, hud_armed_unit_in_##ov);                                           \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.cargo_present, hud_armed_unit_cargo_present_##ov,    \
                           () -> u32) {                                                                           \
        return hud_armed_unit_cargo_present(ctx, hud_armed_unit_in_##ov);                                        \
    }
QEL_HUD_ARMED_UNIT_COMMAND_IMAGES(QEL_HUD_ARMED_UNIT_COMMAND_ROW_BODIES)
#undef QEL_HUD_ARMED_UNIT_COMMAND_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, hud_armed_unit_in_tovak1.carrier.speed_limit_set,
                       hud_armed_unit_path_speed_limit_set_tovak1, (s32 limit) -> void) {
    hud_armed_unit_path_speed_limit_set(ctx, hud_armed_unit_in_tovak1, limit);
}
// Bound for tovak1 alone, like the speed limit above, and so written out without a row macro.
GUEST_OVERLAY_FUNCTION(tovak1, hud_armed_unit_in_tovak1.carrier.turret_present, hud_armed_unit_turret_present_tovak1,
                       (u32 selector) -> u32) {
    return hud_armed_unit_turret_present(ctx, hud_armed_unit_in_tovak1, selector);
}
