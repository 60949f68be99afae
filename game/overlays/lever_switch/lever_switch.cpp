// The lever switch's set-up, release, pose step and message handler, one
// body each over an image's layout.
#include "game/overlays/lever_switch/lever_switch.h"

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/game_object.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_instance.h"
#include "game/records/render_view.h"
#include "runtime/core/log.h"

using namespace lever_switch;

namespace {

// Keeps a lever's mesh and interaction point in step with two bits of its flags word. The set-up
// builds both, turns the entity's initial state into flags and calls the pose step, which derives
// the look from those flags. The message handler answers queries on the word or changes it, and a
// change shows only once the pose step has run again. With no object, the handler works on the
// entity's flags and the pose step does nothing.
lever_switch_block block_of(guest_context& ctx, const game_object& o) {
    return lever_switch_block(ctx, o.private_block());
}

// The message handler's cases, in the order of their entries.
enum class lever_case {
    both_set, enabled_off, disabled, activate, deactivate, toggle, disable, enable, clear_word, unknown
};
// case_of casts an index in this list straight to lever_case, so both must keep the same order;
// unknown stays last and has no entry here.
constexpr u32 case_entries[] = {case_both_set, case_enabled_off, case_disabled,   case_activate, case_deactivate,
                                case_toggle,   case_disable,     case_enable,     case_clear_word};

// Identifies a message by where the image's jump table sends it, not by its number. For tovak1 a
// target at offset 0x51bc + 0x4f8 = 0x56b4 matches index 3, activate.
lever_case case_of(const lever_switch_layout& l, u32 target) {
    for (u32 i = 0; i < std::size(case_entries); ++i)
        if (target == l.image.address(l.at(case_entries[i]))) return (lever_case)i;
    return lever_case::unknown;
}

}  // namespace

void switch_pose_update(guest_context& ctx, u32 object) {
    charge(ctx, 20);
    if (object == 0) return;
    const game_object o(ctx, object);
    const lever_switch_block b = block_of(ctx, o);
    const u32 flags = o.flags_a();
    const interact_point point = b.point();
    pose p = pose_disabled;
    // The enable bit is tested first: a disabled lever shows pose_disabled even with its
    // activation bit set, so 0x10 gives colour shift 2 while 0x30 gives 5.
    if ((flags & enabled) == 0) {
        point.set_flags(point.flags() | point_disabled);
    } else {
        point.set_flags(point.flags() & ~point_disabled);
        p = (flags & activated) ? pose_on : pose_off;
    }
    // The game writes through a missing mesh into low memory; without one
    // only the point changes.
    if (b.mesh() == 0) return;
    const mesh_instance m(ctx, b.mesh());
    m.set_colour_offset(p.colour_shift);
    m.set_fade(p.fade);
}

void lever_switch_setup(guest_context& ctx, const lever_switch_layout& l) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const entity_record entity(ctx, o.entity());
    const lever_switch_block b = block_of(ctx, o);
    const mesh_asset asset(ctx, l.image.address(l.mesh_asset));
    // The asset is shared, so its geometry is switched to this entity's variant before the
    // instance is made from it. Variant 2 reads the address at geometry_table + 8.
    asset.set_geometry(guest_read32(ctx, l.image.address(l.geometry_table) + 4 * entity.variant()));
    const u32 instance = call<mesh_instance_from_asset>(ctx, asset.at, o.placement().at);
    b.set_mesh(instance);
    if (instance != 0)
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, instance), render_view(ctx, main_view(ctx)), 0);
    else
        log_printf("lever switch: no mesh instance for asset %08x\n", asset.at);
    call<interact_point_attach>(ctx, b.point(), instance, 0u);
    if (entity.option() != 0) b.point().set_flags(b.point().flags() | point_owner);
    // The disabled start leaves the activation bit as it was, while the enabled start clears it.
    // Values outside the three, initial_done among them, leave the flags alone.
    switch (entity.state_a()) {
        case initial_enabled: o.set_flags_a((o.flags_a() | enabled) & ~activated); break;
        case initial_disabled: o.set_flags_a(o.flags_a() & ~enabled); break;
        case initial_activated: o.set_flags_a(o.flags_a() | enabled | activated); break;
        default: break;
    }
    switch_pose_update(ctx, o.at);
    // Marks the initial state as used up, so a later set-up for the same entity takes the default
    // case and does not overwrite the flags.
    entity.set_state_a(initial_done);
}

void lever_switch_release(guest_context& ctx) {
    charge(ctx, 16);
    const lever_switch_block b = block_of(ctx, game_object(ctx, current_object(ctx)));
    if (b.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.mesh());
        // A cleared mesh keeps a second release from freeing the chain again, and makes the pose
        // step stop after the point.
        b.set_mesh(0);
    }
    call<interact_point_unregister>(ctx, b.point());
}

u32 lever_switch_message(guest_context& ctx, const lever_switch_layout& l, const entity_record& entity, u32 object,
                         u32 message, u32 argument) {
    charge(ctx, 16);
    // Holds the address of the flags being worked on, so the cases below can serve an object and a
    // bare entity alike.
    const u32 word = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    if (message >= message_count) return 0;
    const u32 target = guest_read32(ctx, l.image.address(l.message_table) + 4 * message);
    const u32 w = guest_read32(ctx, word);
    const auto pose = [&](u32 value) {
        guest_write32(ctx, word, value);
        switch_pose_update(ctx, object);
    };
    switch (case_of(l, target)) {
        // The queries test the bits without changing them: 0x30 satisfies both_set, 0x20
        // enabled_off, and 0x00 or 0x10 disabled.
        case lever_case::both_set: return (w & (enabled | activated)) == (enabled | activated) ? 1 : 0;
        case lever_case::enabled_off: return (w & (enabled | activated)) == enabled ? 1 : 0;
        case lever_case::disabled: return (w & enabled) == 0 ? 1 : 0;
        case lever_case::activate:
            // A repeated activate changes nothing and broadcasts nothing. The bit is written
            // before the broadcast, so whatever the event reaches can already read the new state.
            if ((w & activated) == 0) {
                guest_write32(ctx, word, w | activated);
                call<event_broadcast>(ctx, event_activated, entity.at);
                switch_pose_update(ctx, object);
            }
            return 1;
        case lever_case::deactivate:
            if ((w & activated) != 0) {
                guest_write32(ctx, word, w & ~activated);
                call<event_broadcast>(ctx, event_deactivated, entity.at);
                switch_pose_update(ctx, object);
            }
            return 1;
        case lever_case::toggle: pose(w ^ activated); return 1;
        case lever_case::disable: pose(w & ~enabled); return 1;
        case lever_case::enable: {
            u32 v = w | enabled;
            // Other arguments keep the activation bit: w = 0x10 with argument 4 becomes 0x20, with
            // argument 0 it becomes 0x30. No event is broadcast here.
            if (argument == enable_activated) v |= activated;
            else if (argument == enable_deactivated) v &= ~activated;
            pose(v);
            return 1;
        }
        case lever_case::clear_word: entity.set_state_c(0); return 1;
        case lever_case::unknown: break;
    }
    // The interpreter call below is given only the handler's address, so the four arguments must
    // already be in a0 to a3.
    ctx.a0() = entity.at, ctx.a1() = object, ctx.a2() = message, ctx.a3() = argument;
    const u32 handler = l.image.address(l.at(message_at));
    if (target >= handler && target < l.image.address(l.at(message_end))) {
        // A case of this handler that this copy does not know: the image's
        // own handler takes the message.
        return image_function_interpret(ctx, handler);
    }
    return call_address(ctx, target, entity.at, object, message, argument);
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_LEVER_SWITCH_ROW_BODIES(ov, first)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, lever_switch_release_##ov, () -> void) {                    \
        lever_switch_release(ctx);                                                                             \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first + pose_at, switch_pose_update_##ov, (u32 object) -> void) {               \
        switch_pose_update(ctx, object);                                                                       \
    }
// Places a release and a pose row in each listed image, counted from its set-up: for tovak3a at
// 0x1d30 + 0x144 = 0x1e74 and 0x1d30 + 0x194 = 0x1ec4.
QEL_LEVER_SWITCH_IMAGES(QEL_LEVER_SWITCH_ROW_BODIES)
#undef QEL_LEVER_SWITCH_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, 0x51bc, lever_switch_setup_tovak1, () -> void) {
    lever_switch_setup(ctx, lever_switch_in_tovak1);
}
GUEST_OVERLAY_FUNCTION(tovak1, 0x51bc + message_at, lever_switch_message_tovak1,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    return lever_switch_message(ctx, lever_switch_in_tovak1, entity, object, message, argument);
}
GUEST_OVERLAY_FUNCTION(tovak2b, 0xe82c, lever_switch_release_tovak2b, () -> void) { lever_switch_release(ctx); }
GUEST_OVERLAY_FUNCTION(tovak4b, 0x9b34, lever_switch_release_tovak4b_b, () -> void) { lever_switch_release(ctx); }
