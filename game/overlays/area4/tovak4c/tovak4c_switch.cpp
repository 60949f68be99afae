// Level 4c's linked switch: a used point toggles it, and it passes the change
// on to the records its own entity links to (kind 128 in the first list,
// kinds 127 and 131 in the second) as messages, with the game event 3 or 2.
// Each frame it asks the first record for the latch and every first-list
// record for a trigger.
//
// A list node the heap cannot give leaves that record out of its list
// (logged); nothing is written through a zero node.
#include <algorithm>

#include "game/kernel/heap.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/level_ref.h"
#include "game/records/linked_switch_block.h"
#include "game/records/mesh_instance.h"
#include "game/records/render_view.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4c_data;
using namespace linked_switch_bits;

constexpr u16 kind_trigger = 128, kind_follower_a = 127, kind_follower_b = 131;
constexpr u32 record_linked = 0x1;  // entity flags bit the switch clears on the records it lists
// The value 3 means two things depending on who receives it: records of the second list get it as
// msg_unlatch, while the first record of the first list gets it as msg_latch_query and its answer
// is read.
constexpr u32 msg_off = 0, msg_on = 1, msg_latch = 2, msg_unlatch = 3, msg_latch_query = 3, msg_trigger = 4, msg_triggered = 5;
constexpr u32 event_on = 3, event_off = 2;

u32 at(u32 offset) { return tovak4c_image.address(offset); }

game_object this_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

// Every id of a list from its head, in link order.
template <class F>
void each_id(guest_context& ctx, id_list_node head, F&& f) {
    // Starts at the head itself, then follows the links until one is zero. The callback ends the
    // walk early by returning true.
    for (u32 node = head.at; node != 0;) {
        charge(ctx, 4);
        const id_list_node n(ctx, node);
        const s32 id = n.id();
        // The link is read before f runs, so the walk does not depend on the node after the
        // callback.
        node = n.next();
        if (f(id)) return;
    }
}

// The callback returns false each time, so the message reaches the whole list, and the answers are
// dropped.
void send_all(guest_context& ctx, id_list_node head, u32 message) {
    each_id(ctx, head, [&](s32 id) {
        call<object_send_message>(ctx, id, message, 0u);
        return false;
    });
}

// One list being filled: its head, its last node and whether the head holds an id yet.
struct list_fill {
    // Begins as the list's head and moves to each node that append links, so adding an id needs no
    // walk.
    id_list_node last;
    bool started = false;
};

// The first id goes into the head, which needs no allocation; each later id gets a heap node. Ids
// 10, 11 and 12 therefore take the head and two nodes.
void append(guest_context& ctx, const game_object& o, list_fill& l, s32 id) {
    if (!l.started) {
        l.last.set_id(id);
        l.started = true;
        return;
    }
    // The node comes zeroed, so its link is already the zero that ends each_id and free_nodes.
    const u32 node = call<heap_alloc_zeroed>(ctx, id_list_node::record_size, at(heap_tag));
    // On failure the last node stays as it was, so a later id can still be linked behind it.
    if (node == 0) {
        log_printf("linked switch %08x: no memory for the node of %d\n", o.at, id);
        return;
    }
    l.last.set_next(node);
    l.last = id_list_node(ctx, node);
    l.last.set_id(id);
}

// Starts behind the head, because append never allocates the head. The link is read before its
// node is freed.
void free_nodes(guest_context& ctx, id_list_node head) {
    for (u32 node = head.next(); node != 0;) {
        const u32 next = id_list_node(ctx, node).next();
        call<heap_free>(ctx, node);
        node = next;
    }
}

}  // namespace

// Sorts the linked records into the two lists, then makes the mesh and the interact point. The
// replay of an activated switch comes last because linked_switch_turn_on needs both the lists and
// the state.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x11520, linked_switch_create, () -> void) {
    charge(ctx, 60);
    const game_object o = this_object(ctx);
    const entity_record own(ctx, o.entity());
    const linked_switch_block b(ctx, o.private_block());
    // The count is capped at the array's size so that the loop below stays within it.
    const u32 n = std::min(call<level_ref_collect>(ctx, 1u << level_ref_type::entity, 0u, 0u, 0u),
                           level_ref_default_array.count);
    // Takes up the state that linked_switch_release stored. It has to precede the loop, which adds
    // a bit to it.
    b.set_state(own.state_a());
    list_fill lists[2] = {{b.first_list()}, {b.second_list()}};
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 12);
        const entity_record r(ctx, level_ref_default_array(ctx, i));
        const u16 kind = r.type();
        u32 list = 0;
        if (kind == kind_trigger) {
            // One trigger record of variant 0 is enough to bring the second list in; without this
            // bit that list gets neither on and off nor latch messages.
            if (r.variant() == 0) b.set_state(b.state() | second_list_follows);
        } else if (kind == kind_follower_a || kind == kind_follower_b) {
            list = 1;
        } else {
            continue;
        }
        append(ctx, o, lists[list], r.id());
        // The flag is cleared even if append had no memory for the id.
        r.set_flags(r.flags() & ~record_linked);
    }
    const bool plain = own.variant() == 0;
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(plain ? switch_asset : switch_asset_other), o.placement().at);
    b.set_mesh(mesh);
    if (mesh != 0)
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    else
        log_printf("linked switch %08x: no mesh instance\n", o.at);
    // Only the other variant has a shard, and only if its mesh was made. Zero stands for none, and
    // the release skips it.
    b.set_shard(!plain && mesh != 0
                    ? call<mesh_instance_spawn_shard>(ctx, mesh_instance(ctx, mesh), 1u, at(switch_shard_keys), 0u)
                    : 0);
    call<interact_point_attach>(ctx, b.point(), mesh, 0u);
    if ((o.flags_a() & flags_a_bits::activated) != 0) call<linked_switch_turn_on>(ctx, b);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x11790, linked_switch_update, () -> void) {
    charge(ctx, 30);
    const game_object o = this_object(ctx);
    const linked_switch_block b(ctx, o.private_block());
    if ((b.state() & second_list_follows) != 0) {
        // Only the head's record decides the latch. The latched bit limits messages to changes:
        // answers 1, 1, 0 on three frames send msg_latch once, nothing, then msg_unlatch. Any
        // other answer changes nothing.
        const u32 r = call<object_send_message>(ctx, b.first_list().id(), msg_latch_query, 0u);
        if ((b.state() & latched) == 0 && r == 1) {
            send_all(ctx, b.second_list(), msg_latch);
            b.set_state(b.state() | latched);
        } else if ((b.state() & latched) != 0 && r == 0) {
            send_all(ctx, b.second_list(), msg_unlatch);
            b.set_state(b.state() & ~latched);
        }
    }
    bool triggered = false;
    each_id(ctx, b.first_list(), [&](s32 id) {
        // The message is sent before the activated flag is tested, so records are asked even while
        // the switch is on. The first one to answer non-zero while it is off turns it on and ends
        // the walk.
        if (call<object_send_message>(ctx, id, msg_trigger, 0u) == 0 || (o.flags_a() & flags_a_bits::activated) != 0)
            return false;
        call<object_send_message>(ctx, id, msg_triggered, 0u);
        call<linked_switch_turn_on>(ctx, b);
        o.set_flags_a(o.flags_a() | flags_a_bits::activated);
        return triggered = true;
    });
    // A trigger takes precedence over a used point in the same frame; without this return the
    // toggle below could turn the switch straight off again.
    if (triggered || (b.point().flags() & interact_bits::used) == 0) return;
    call<sound_play>(ctx, at(switch_toggle_sound), 0u, 0u, 0u, 0);
    if ((o.flags_a() & flags_a_bits::activated) != 0) {
        call<linked_switch_turn_off>(ctx, b);
        o.set_flags_a(o.flags_a() & ~flags_a_bits::activated);
    } else {
        call<linked_switch_turn_on>(ctx, b);
        o.set_flags_a(o.flags_a() | flags_a_bits::activated);
    }
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x11974, linked_switch_release, () -> void) {
    charge(ctx, 30);
    const game_object o = this_object(ctx);
    const linked_switch_block b(ctx, o.private_block());
    free_nodes(ctx, b.first_list());
    free_nodes(ctx, b.second_list());
    // Loops over the addresses of the two words, not their values, so that each can be cleared
    // once its mesh is released.
    for (u32 word : {b.mesh_address(), b.shard_address()}) {
        const u32 mesh = guest_read32(ctx, word);
        if (mesh == 0) continue;
        call<mesh_instance_release_chain>(ctx, mesh);
        guest_write32(ctx, word, 0);
    }
    call<interact_point_unregister>(ctx, b.point());
    // Stores the whole state, the latched bit included, for linked_switch_create to read back.
    entity_record(ctx, o.entity()).set_state_a(b.state());
}

// Leaves the activated flag alone: linked_switch_update sets it after the call, and
// linked_switch_create calls this because it is already set.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x11a5c, linked_switch_turn_on, (linked_switch_block b) -> void) {
    charge(ctx, 12);
    send_all(ctx, b.first_list(), msg_on);
    if ((b.state() & second_list_follows) != 0) send_all(ctx, b.second_list(), msg_on);
    call<event_broadcast>(ctx, event_on, this_object(ctx).entity());
}

// Mirrors linked_switch_turn_on, with the same condition on the second list; the caller clears the
// activated flag.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x11b08, linked_switch_turn_off, (linked_switch_block b) -> void) {
    charge(ctx, 12);
    send_all(ctx, b.first_list(), msg_off);
    if ((b.state() & second_list_follows) != 0) send_all(ctx, b.second_list(), msg_off);
    call<event_broadcast>(ctx, event_off, this_object(ctx).entity());
}
