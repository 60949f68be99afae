// Death and deletion: marking an object dying (its delete event follows in
// its next update), releasing it with its children onto the dying list, and
// deleting every object at the end of a session.
#include "game/kernel/heap.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/main/objects/objects_internal.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/behaviour_node.h"
#include "game/records/entity_table.h"
#include "game/records/map_header.h"
#include "game/records/zone_grid.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 class_no_delete_event = 0x8000;  // class +16: stays dying until deleted
constexpr u32 class_actor_task = 0x80000;      // class +12: the actor record embeds a task

// Empty when the lookup finds no entry for the entity's group, so callers test the result before
// using it.
std::optional<entity_group> group_of(guest_context& ctx, const game_object& o) {
    return entity_group_entry(ctx, entity_record(ctx, o.entity()).group());
}
}  // namespace

// A root marks its living children first; the object itself is marked
// whatever its state.
GUEST_FUNCTION(0x800316ac, object_tree_mark_dying, (game_object o, u8 reason) -> void) {
    charge(ctx, 10);
    if (o.parent() == 0) {
        // The root's child link heads the chain and each child's own child link leads to the next
        // child; zero ends it.
        for (u32 c = o.child_link(); c != 0;) {
            charge(ctx, 8);
            game_object child(ctx, c);
            const u32 next = child.child_link();
            if (child.life_state() >= life_state::held) call<object_mark_dying>(ctx, c, reason);
            c = next;
        }
    }
    call<object_mark_dying>(ctx, o.at, reason);
}

// The object stays in the live list with its entity and model; only object_release takes those
// apart.
GUEST_FUNCTION(0x8003172c, object_mark_dying, (game_object o, u8 reason) -> void) {
    charge(ctx, 24);
    o.set_life_state((s8)life_state::dying);
    o.set_death_reason(reason);
    o.set_flags_e(o.flags_e() | flags_e_bits::dying);
    entity_record e(ctx, o.entity());
    const auto g = group_of(ctx, o);
    // object_release bumps this counter too, so an object that is marked and later released counts
    // twice. It is 16 bits wide and wraps from 0xffff to 0.
    if (g) g->set_change_counter((u16)(g->change_counter() + 1));
    if (e.group() != 0 && !o.has_flags_a(flags_a_bits::no_group_death_position)) {
        o.set_flags_b(o.flags_b() | flags_b_bits::group_death_recorded);
        e.set_flags_b(e.flags_b() | flags_b_bits::group_death_recorded);
        if (g)
            for (u32 i = 0; i < 3; ++i) g->set_death_position(i, (s16)o.position(i));
    }
    o.set_flags_d(o.flags_d() & ~flags_d_bits::cleared_when_dying);
    call<object_loot_drop>(ctx, o.at);
    // The bit is read from the class, not from the entity's merged flags, so an entity cannot
    // override it.
    if ((class_descriptor(ctx, o.class_desc()).entity_flags_b() & class_no_delete_event) == 0)
        call<object_post_delete>(ctx, o.at, 0);
}

// A root goes with its whole chain of children; a child goes alone.
GUEST_FUNCTION(0x80031840, object_delete, (game_object o) -> void) {
    charge(ctx, 8);
    if (o.parent() == 0) {
        for (u32 c = o.child_link(); c != 0;) {
            charge(ctx, 6);
            // Read before the release, which detaches the child from its parent.
            const u32 next = game_object(ctx, c).child_link();
            call<object_release>(ctx, c);
            c = next;
        }
    }
    call<object_release>(ctx, o.at);
}

// Takes the object out of the live list, saves its state into the entity, frees what it holds and
// queues it on the dying list. The object's own memory is not freed here, so its fields stay
// readable throughout.
GUEST_FUNCTION(0x800318a4, object_release, (game_object o) -> void) {
    charge(ctx, 30);
    const u32 object = o.at;
    entity_record e(ctx, o.entity());
    if (const auto g = group_of(ctx, o)) g->set_change_counter((u16)(g->change_counter() + 1));
    e.set_flags_b(e.flags_b() | flags_b_bits::entity_deleted);
    if (o.parent() != 0) call<object_detach>(ctx, object, 1);
    // Keeps a running pass on the live list, since the object's next link is about to point into
    // the dying list. With root A, its child B and then C, a pass at A has saved B; releasing B
    // moves the saved object on to C.
    if (pass_next_object(ctx) == object) pass_next_object.set(ctx, o.next());

    object_count.set(ctx, object_count(ctx) - 1);
    game_object(ctx, o.prev()).set_next(o.next());
    game_object(ctx, o.next()).set_prev(o.prev());
    if ((o.object_flags() & object_flags::character) && player_object(ctx) == object) player_object.set(ctx, 0);
    held_sound_stop(ctx, o.sound_handle());
    call<object_events_discard>(ctx, object, 0);
    // True only for a killed heap copy, which is freed further down because the delete hook and
    // exit handlers still run before that. Other entities with a non-negative id get their
    // position saved and go back into a map cell.
    const bool free_entity = object_entity_write_back(ctx, object);

    class_descriptor cls(ctx, o.class_desc());
    if (o.actor() != 0) {
        actor_record a(ctx, o.actor());
        held_sound_stop(ctx, a.held_sound());
        if (cls.entity_flags() & class_actor_task) call<task_reset>(ctx, a.task(), 0);
    }
    if (cls.delete_hook() != 0) {
        // The hook takes no arguments and finds its object through the current object, which the
        // pop then restores.
        call<current_object_push>(ctx, object);
        call_address(ctx, cls.delete_hook());
        call<current_object_pop>(ctx);
    }
    // The bottom node stays: the embedded base node, or the first node pushed.
    while (o.behaviour_top() != 0 && behaviour_node(ctx, o.behaviour_top()).next() != 0xffffffff) {
        charge(ctx, 6);
        // Each pop runs the node's exit handler while the model and entity still exist. Three
        // stacked nodes give two pops.
        call<object_behaviour_pop>(ctx, object);
    }
    if (o.model_instance() != 0) call<object_model_release>(ctx, object);
    if (free_entity) call<heap_free>(ctx, o.entity());
    // Cleared later than player_object, so the hook and the exit handlers can still find the
    // player through this copy.
    if (player_object_copy(ctx) == object) player_object_copy.set(ctx, 0);

    // Inserts at the head of a circular list. The old head is reached through the list's next
    // link, so that link changes last; in an empty list the old head is the list record itself.
    game_object dying = dying_list(ctx);
    o.set_prev(dying.at);
    o.set_next(dying.next());
    game_object(ctx, dying.next()).set_prev(object);
    dying.set_next(object);
    o.set_life_state((s8)life_state::released);
}

// Until nothing is left: every root deleted, the GPU idle, the reaper run.
// Then the heap copies of template spawns still linked in the map cells go.
GUEST_FUNCTION(0x80031c20, objects_delete_all, () -> void) {
    charge(ctx, 10);
    do {
        const u32 first = object_list(ctx).next();
        pass_next_object.set(ctx, first);
        current_object.set(ctx, first);
        while (current_object(ctx) != object_list.address) {
            charge(ctx, 10);
            game_object o(ctx, current_object(ctx));
            pass_next_object.set(ctx, o.next());
            // Children are skipped because their root's deletion releases them.
            if (o.parent() == 0) call<object_delete>(ctx, o.at);
            // Read back from the global, which object_release advances if the saved object went
            // too.
            current_object.set(ctx, pass_next_object(ctx));
        }
        call<gpu_sync>(ctx, 0);
        call<objects_reap_dead>(ctx);
    } while (object_count(ctx) != 0 || dying_list(ctx).next() != dying_list.address);

    zone_grid grid(ctx, map_data(ctx, map_data_pointer(ctx)).zone_grid());
    const u32 cells = (u32)grid.width() * grid.width();
    for (u32 i = 0; i < cells; ++i) {
        charge(ctx, 6);
        for (u32 r = table_entry<zone_grid_cell>(ctx, grid.cells(), i).entities(); r != 0;) {
            charge(ctx, 6);
            entity_record e(ctx, r);
            const u32 next = e.cell_next();
            // Such ids come from object_spawn_from_template: a template id of -1 gives 0xffff + 1
            // = 0x10000. Records of the level table are not heap blocks and must not be freed
            // here.
            if (e.id() > 0xffff) call<heap_free>(ctx, r);
            r = next;
        }
    }
}
