// The armed carrier's set-up (its model, top part, three turrets, collision
// bits, path queue and HUD words), its release, the top part's pose and its
// message handler.
#include "game/library/geometry.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_parts.h"
#include "game/records/collision_body.h"
#include "runtime/core/guest_arith.h"

using namespace hud_armed_unit;
using namespace hud_armed_unit_parts;

namespace {

// A turret of one weapon kind, mounted where the carrier model's point data
// says; 0 when the object manager made none.
u32 turret_spawn(guest_context& ctx, const game_object& carrier, const hud_armed_unit_carrier_block& p,
                 const skeleton_record& s, const mount_row& row) {
    // The spawn call further down is passed only the carrier's address, so variant and flags must
    // be in the shared template before it runs.
    call<spawn_template_set>(ctx, turret_type, row.variant, (s16)0, (s16)0, (s16)0, (u16)0);
    const entity_record t = spawn_template(ctx);
    t.set_flags(t.flags() | keep_heap_copy);
    const u32 turret = call<object_spawn_from_template>(ctx, carrier.at);
    // The link is stored before the result is checked, so a failed spawn leaves 0 in the slot, the
    // value that means the turret is gone.
    p.set_turret(row.slot, turret);
    // Both tests must come before the writes below, which go straight into the turret's private
    // block. A turret object without a block is still linked and returned, but gets no mount,
    // bones or yaw limits.
    if (turret == 0 || game_object(ctx, turret).private_block() == 0) {
        log_printf("armed carrier: turret %u not made; the carrier goes without it\n", row.slot);
        return turret;
    }
    const hud_armed_unit_turret_block b(ctx, game_object(ctx, turret).private_block());
    const short_vector a(ctx, s.model_header() + row.point_a), c(ctx, s.model_header() + row.point_b);
    // The mount is the midpoint of the two model points, taken per axis. The sum is formed in 32
    // bits, so it cannot overflow, and the arithmetic shift rounds down: 100 and 105 give 102, -3
    // and 0 give -2.
    for (u32 i = 0; i < 3; ++i) b.set_mount(i, (s16)guest_sra(a.v(i) + c.v(i), 1));
    // The turret receives the address of the carrier's link word, not its value, so both sides
    // work on the same word.
    b.set_carrier_slot(p.turret_address(row.slot));
    b.set_carrier_bones(s.bones());
    b.set_yaw_low(row.yaw_low);
    b.set_yaw_high(row.yaw_high);
    return turret;
}

// Marks the body's summary and one of its primitive rows. Both are ORed in, so bits that are
// already set survive.
void collision_bits_set(guest_context& ctx, const game_object& o) {
    if (o.collision_body() == 0) {
        log_printf("armed carrier: no collision body to mark\n");
        return;
    }
    const collision_body body(ctx, o.collision_body());
    body.set_summary((u16)(body.summary() | body_flag));
    // A body without primitives keeps the summary mark alone; the row address below would
    // otherwise be computed from 0.
    if (body.prims() == 0) return;
    const collision_prim row(ctx, body.prims() + collision_prim::record_size * flagged_row);
    row.set_flags((u16)(row.flags() | row_flag));
}

}  // namespace

// Prepares the current object, which must already have its private block, actor record and
// skeleton. The actor words are reset first, and the skeleton is fetched before the turrets
// because their mounts and bone links come from it.
void hud_armed_unit_carrier_setup(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 120);
    const game_object o = current(ctx);
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, o);
    const hud_armed_unit_actor a = actor_of(ctx, o);
    a.set_bits(0);
    a.set_state(hud_armed_unit_carrier_state::running);
    a.set_target_point(0);
    const skeleton_record s = skeleton_of(ctx, o);
    // The top part.
    p.set_top_bone(model_take_bone_1(ctx, s, carrier_model_entry, p.top_rest_word_address(0)).at);
    p.set_top_step(0);
    // The yaw is derived from step 0, so that it agrees with the step stored just above.
    p.set_top_yaw(top_yaw(ctx, 0));
    p.set_word_98(0);
    // The turrets.
    if (entity_record(ctx, o.entity()).variant() == unarmed_variant) {
        // No spawn writes the links for this variant, so they are cleared here to read as gone.
        for (u32 k = 0; k < hud_armed_unit_turret_slot::count; ++k) p.set_turret(k, 0);
    } else {
        // The returned object is ignored because turret_spawn has already stored the link; one
        // failed turret does not stop the next.
        for (const mount_row& row : mounts) turret_spawn(ctx, o, p, s, row);
    }
    collision_bits_set(ctx, o);
    // The release hands all four voices to held_sound_stop, so each needs the "none" value even if
    // it never starts.
    p.set_engine_voice_a(-1), p.set_engine_voice_b(-1);
    p.set_wreck_voice_a(-1), p.set_wreck_voice_b(-1);
    p.set_cargo_entity(0);
    p.set_path_progress(0), p.set_path_speed(0), p.set_path_top_speed(top_speed);
    // The queue: four copies of where the carrier stands, through the image's
    // own command.
    for (u32 k = 0; k < hud_armed_unit_carrier_block::path_points; ++k)
        call_address(ctx, l.image.address(l.path_point_push_here), start_extra);
    // The gauge gets the address of the three health halfwords inside this carrier's block, not
    // copies of them.
    armed_unit_gauge_values.set(ctx, p.turret_health_address(0));
    armed_unit_gauge_scale.set(ctx, (s32)image_variable<s16>{l.image, l.hud_scale}(ctx));
    a.set_bits(a.bits() & ~hud_armed_unit_actor_bits::hud_open);
    call<objects_activate_class9>(ctx);
}

void hud_armed_unit_carrier_release(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, o);
    // Voices that never started are passed too; they still hold the -1 from the set-up.
    for (const held_sound& voice : {p.engine_voice_a(), p.engine_voice_b(), p.wreck_voice_a(), p.wreck_voice_b()})
        held_sound_stop(ctx, voice);
    const hud_armed_unit_actor a = actor_of(ctx, o);
    // The element is closed only while the bit is set, and the bit is then cleared, so a second
    // release does not close it again.
    if (a.bits() & hud_armed_unit_actor_bits::hud_open) {
        call<hud_element_close>(ctx, gauge_element);
        a.set_bits(a.bits() & ~hud_armed_unit_actor_bits::hud_open);
    }
}

// Rebuilds the top bone's local matrix as rest rotation times yaw rotation. Starting afresh from
// the stored rest pose on each call keeps rounding errors from building up.
void hud_armed_unit_top_part_pose(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 60);
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, current(ctx));
    if (p.top_bone() == 0) return;  // not set up
    const gte_matrix local = bone_record(ctx, p.top_bone()).local();
    // The yaw is sign-extended before it is passed as unsigned, so -1 becomes 0xFFFFFFFF and not
    // 0xFFFF.
    call<rotation_about_y>(ctx, (u32)(s32)p.top_yaw(), local);
    // The rest rotation goes into the GTE and is applied to the columns of the yaw matrix in
    // place. The yaw therefore turns the part about its own rest axis; swapping the two would turn
    // it about the parent's Y axis.
    gte_load_rotation_words(ctx, p.top_rest_word_address(0));
    gte_rotate_columns(ctx, local);
}

// Answers 1 or 0. The object may be 0, and each case treats that differently; unknown messages
// answer 0.
u32 hud_armed_unit_carrier_message(guest_context& ctx, const hud_armed_unit_layout&, const entity_record& entity,
                                   u32 object, s32 message) {
    charge(ctx, 16);
    switch (message) {
        case 0:
            // The message is answered with 1 even when there is no object to flag.
            if (object != 0) {
                const game_object o(ctx, object);
                o.set_flags_e(o.flags_e() | flags_e_bits::message_0);
            }
            return 1;
        case 1:  // finished?
            // A missing object counts as not finished, and the actor record is not read.
            if (object == 0) return 0;
            return hud_armed_unit_actor(ctx, game_object(ctx, object).actor()).state() ==
                           hud_armed_unit_carrier_state::finished
                       ? 1
                       : 0;
        case 2:  // not live: no longer spawned, and the zones are looked at again
            // While the object is live the request is refused and no flag changes.
            if (object != 0) return 0;
            entity.set_flags(entity.flags() & ~entity_bits::spawned);
            object_manager_flags.set(ctx, object_manager_flags(ctx) | 1u);
            return 1;
        default:
            return 0;
    }
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_HUD_ARMED_UNIT_CARRIER_ROWS(ov)                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier_release, hud_armed_unit_carrier_release_##ov,        \
                           () -> void) {                                                                          \
        hud_armed_unit_carrier_release(ctx, hud_armed_unit_in_##ov);                                             \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.top_part_pose, hud_armed_unit_top_part_pose_##ov,            \
                           () -> void) {                                                                          \
        hud_armed_unit_top_part_pose(ctx, hud_armed_unit_in_##ov);                                               \
    }                                                                                                             \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier_message, hud_armed_unit_carrier_message_##ov,        \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                \
        (void)argument;                                                                                           \
        return hud_armed_unit_carrier_message(ctx, hud_armed_unit_in_##ov, entity, object, message);             \
    }
// Expands the release, pose and message rows once per listed image, each bound to that image's own
// layout. The set-up is not part of the macro and is registered separately below.
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_CARRIER_ROWS)
#undef QEL_HUD_ARMED_UNIT_CARRIER_ROWS

GUEST_OVERLAY_FUNCTION(tovak1, hud_armed_unit_in_tovak1.carrier_setup, hud_armed_unit_carrier_setup_tovak1,
                       () -> void) {
    hud_armed_unit_carrier_setup(ctx, hud_armed_unit_in_tovak1);
}
