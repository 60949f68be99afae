// The linked group controller's set-up, poll, dispatch and target test, one
// body each over an image's layout.
#include "game/overlays/area3_classes/linked_group.h"

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/linked_group_block.h"
#include "game/records/player_private_fields.h"
#include "runtime/core/log.h"

namespace {

namespace lg = linked_group;

// Drives a small set of objects of one entity type as a group, by sending messages to their class
// handlers. Set-up stores entity ids in the private block; each update finds the live objects
// again from those ids, asks each for its state and counts those that respond. Dispatch then runs
// on these fresh results and tells each object how to behave, depending on whether it is the
// player's target and whether enough of the group is left. Driven and settled flags go out through
// a status record in the image.
linked_group_block block_of(guest_context& ctx) {
    return linked_group_block(ctx, game_object(ctx, current_object(ctx)).private_block());
}

u16 type_of(guest_context& ctx, const game_object& o) { return entity_record(ctx, o.entity()).type(); }

log_note no_handler_note;  // logged once for each type, while the type changes

// The message handler of an entity type's class, 0 when the type lies
// outside the class table or its class has none (logged once per type).
u32 handler_of(guest_context& ctx, u16 type) {
    // The type is checked against the table's size before the lookup, so an out-of-range type
    // gives 0 instead of reading past the table.
    const u32 descriptor = type < class_table.count ? class_table(ctx, type) : 0;
    const u32 handler = descriptor != 0 ? class_descriptor(ctx, descriptor).message_handler() : 0;
    if (handler == 0) {
        if (no_handler_note.changed(type)) {
            log_printf("linked group: entity type %u has no message handler; its messages answer 0\n", type);
        }
    }
    return handler;
}

// With no handler the answer is 0, which update takes as no response, so such an object is left
// out of the count. The handler receives the entity, the object, the message and its argument, in
// that order.
u32 send(guest_context& ctx, u32 handler, const game_object& o, u32 message, u32 argument) {
    if (handler == 0) return 0;
    return call_address(ctx, handler, o.entity(), o.at, message, argument);
}

// The live object of an entity id, 0 when none is in the object list.
u32 object_of_id(guest_context& ctx, s32 id) {
    // The list is a ring whose head serves as the end mark: an empty list has next equal to the
    // head and the loop ends at once.
    const u32 sentinel = object_list(ctx).at;
    for (u32 at = object_list(ctx).next(); at != sentinel; at = game_object(ctx, at).next()) {
        const game_object o(ctx, at);
        // The first match in list order wins.
        if (entity_record(ctx, o.entity()).id() == id) return at;
    }
    return 0;
}

}  // namespace

// Links the live objects of entity type 70, in list order, at most six.
void linked_group_setup(guest_context& ctx) {
    const linked_group_block b = block_of(ctx);
    const u32 sentinel = object_list(ctx).at;
    s32 count = 0;
    for (u32 at = object_list(ctx).next(); at != sentinel; at = game_object(ctx, at).next()) {
        const entity_record e(ctx, game_object(ctx, at).entity());
        if (e.type() != lg::linked_type) continue;
        // Matches are packed from entry 0 with no gaps, as count moves on only when an entry is
        // filled.
        const link_entry l = b.link((u32)count);
        l.set_active(1);
        l.set_entity_id(e.id());
        l.set_entity_type(lg::linked_type);
        l.set_word_20(0);
        l.set_word_24(1);
        // Testing after the increment keeps the index below the capacity: the sixth match makes
        // count 6 and ends the walk, so a seventh is not linked.
        if (++count == (s32)linked_group_block::link_capacity) break;
    }
    // Starting from the number linked means the first update reports a change only if a different
    // number respond.
    b.set_answered(count);
    b.set_changed(0);
    b.set_word_16(0);
    b.set_word_0(lg::set_up_word_0);
    b.set_word_4(lg::set_up_word_4);
}

void linked_group_update(guest_context& ctx, const linked_group_layout& image) {
    const linked_group_block b = block_of(ctx);
    s32 answered = 0;
    for (u32 i = 0; i < linked_group_block::link_capacity; ++i) {
        const link_entry l = b.link(i);
        // Cleared before any of the skips below, so a link that drops out cannot leave an old
        // object address or answer for dispatch, which looks at the answer alone.
        l.set_object(0);
        l.set_answer(0);
        if (l.active() == 0) continue;
        // Only the id is kept between updates, because the object may have gone since the last
        // one; the link then stays active and is looked up again next time.
        const u32 found = object_of_id(ctx, l.entity_id());
        if (found == 0) continue;
        const game_object o(ctx, found);
        const u32 handler = handler_of(ctx, type_of(ctx, o));
        if (send(ctx, handler, o, lg::poll, 0) == 0) continue;
        l.set_object(found);
        // The state answer may be 0 even though the poll was answered. Such an object counts as
        // responding, but dispatch passes over it.
        l.set_answer(send(ctx, handler, o, lg::state_query, 0));
        ++answered;
    }
    // The flag is raised when the count differs from the stored one, in either direction; nothing
    // in these functions lowers it again after set-up.
    if (b.answered() != answered) {
        b.set_answered(answered);
        b.set_changed(1);
    }
    linked_group_dispatch(ctx, image);
}

void linked_group_dispatch(guest_context& ctx, const linked_group_layout& image) {
    const linked_group_block b = block_of(ctx);
    const linked_group_status status(ctx, image.image.address(image.status));
    // One responding object is no longer a group. It is told to stop and halt and its link is
    // switched off, so the next update skips it, counts 0 and raises the changed flag once more.
    const bool alone = b.answered() < 2;
    for (u32 i = 0; i < linked_group_block::link_capacity; ++i) {
        const link_entry l = b.link(i);
        // A nonzero answer also means update stored an object address, so the object can be used
        // without a test of its own.
        if (l.answer() == 0) continue;
        const game_object o(ctx, l.object());
        const u32 handler = handler_of(ctx, type_of(ctx, o));
        if (alone) {
            send(ctx, handler, o, lg::stop, 0);
            send(ctx, handler, o, lg::halt, 0);
            l.set_active(0);
            continue;
        }
        // All links share this one record, so it is reset for each and set before the message goes
        // out, letting the handler see the values for its own object. After the loop it holds
        // those of the last link driven.
        status.set_driven(0);
        status.set_settled(0);
        if (object_is_player_target(ctx, o) == 1) {
            // The same constant is both the mode asked about and the message that requests it; an
            // object already in that mode is sent nothing more.
            if (send(ctx, handler, o, lg::mode_query, 0) != lg::target_mode) {
                status.set_driven(1);
                send(ctx, handler, o, lg::target_mode, 0);
            }
        } else if (send(ctx, handler, o, lg::mode_query, 0) == lg::idle_mode) {
            status.set_driven(0);
            status.set_settled(1);
            send(ctx, handler, o, lg::idle_mode, 0);
        } else {
            status.set_driven(1);
            // An object that is neither targeted nor idle gets the player reference first and the
            // idle request second.
            send(ctx, handler, o, lg::follow, lg::player_reference);
            send(ctx, handler, o, lg::idle_mode, 0);
        }
    }
}

// While aiming is forbidden the HUD's target counts; otherwise the weapon's
// auto-aim candidate or locked target.
u32 object_is_player_target(guest_context& ctx, const game_object& o) {
    const game_object player(ctx, player_object(ctx));
    // The scope state selects one source of targets and returns at once, so the weapon's own
    // targets are not consulted in that state.
    if (character_record(ctx, player.character()).state() & character_state::scope)
        return o.at == target_lock(ctx).target() ? 1 : 0;
    const aim_targets weapon = player_private(ctx, player.private_block()).weapon_state();
    // Either match is enough, so an object that is merely the candidate counts before it is
    // locked.
    return o.at == weapon.candidate() || o.at == weapon.locked_target() ? 1 : 0;
}

// The thin rows of each image.
#define QEL_LINKED_GROUP_ROW_BODIES(ov, ...)                                                                    \
    GUEST_OVERLAY_FUNCTION(ov, linked_group_in_##ov.setup, linked_group_setup_##ov, () -> void) {               \
        linked_group_setup(ctx);                                                                               \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, linked_group_in_##ov.update, linked_group_update_##ov, () -> void) {             \
        linked_group_update(ctx, linked_group_in_##ov);                                                        \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, linked_group_in_##ov.dispatch, linked_group_dispatch_##ov, () -> void) {         \
        linked_group_dispatch(ctx, linked_group_in_##ov);                                                      \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, linked_group_in_##ov.is_player_target, object_is_player_target_##ov,             \
                           (game_object object) -> u32) {                                                      \
        return object_is_player_target(ctx, object);                                                           \
    }
// Unlike classes whose functions sit at fixed distances from the set-up, each function here takes
// its own offset from the image's layout.
QEL_LINKED_GROUP_IMAGES(QEL_LINKED_GROUP_ROW_BODIES)
#undef QEL_LINKED_GROUP_ROW_BODIES
