// Numbered messages through the class table, the broadcast list, parent and
// child links, lookups over them, suspending all objects, one flag setter.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 lookup_dying_is_live = 4;
constexpr u32 broadcast_message = 1;

// object_send_message's frame: what the lookup found (1 a live object, 0 an
// entity record).
struct message_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};
}  // namespace

// The handler of the entity's class in the class table (not the object's own
// descriptor) gets (entity, live object or 0, message, argument).
GUEST_FUNCTION(0x80034284, object_send_message, (s32 id, u32 message, u32 argument) -> u32) {
    charge(ctx, 14);
    guest_frame_of<message_frame> frame(ctx);
    frame->set_kind(0);
    const u32 found = call<object_lookup>(ctx, id, lookup_dying_is_live, frame->kind_address());
    if (found == 0) return 0;
    const bool live = frame->kind() == 1;
    const u32 entity = live ? game_object(ctx, found).entity() : found;
    const u32 sender = live ? found : 0;
    const u32 handler = class_descriptor(ctx, class_table(ctx, entity_record(ctx, entity).type())).message_handler();
    return handler != 0 && entity != 0 ? call_address(ctx, handler, entity, sender, message, argument) : 0;
}

// Message 1 to each object of the list until one answers non-zero.
GUEST_FUNCTION(0x8003437c, object_list_broadcast, (object_list_node head, u32 argument) -> void) {
    charge(ctx, 8);
    for (u32 node = head.next(); node != head.at; node = object_list_node(ctx, node).next()) {
        charge(ctx, 12);
        game_object o(ctx, object_list_node(ctx, node).object());
        const u32 handler = class_descriptor(ctx, o.class_desc()).message_handler();
        if (handler != 0 && call_address(ctx, handler, o.entity(), o.at, broadcast_message, argument) != 0) break;
    }
}

GUEST_FUNCTION(0x8003382c, object_find_child, (game_object o, u16 type, u8 variant) -> u32) {
    charge(ctx, 6);
    for (u32 c = o.child_link(); c != 0; c = game_object(ctx, c).child_link()) {
        charge(ctx, 10);
        entity_record e(ctx, game_object(ctx, c).entity());
        if (e.type() == type && (variant == 255 || e.variant() == variant)) return c;
    }
    return 0;
}

GUEST_FUNCTION(0x80034334, object_find_by_entity, (u32 entity) -> u32) {
    charge(ctx, 4);
    for (u32 o = object_list(ctx).next(); o != object_list.address; o = game_object(ctx, o).next()) {
        charge(ctx, 6);
        if (game_object(ctx, o).entity() == entity) return o;
    }
    return 0;
}

// At the end of the parent's chain; both entities get the parent's id as
// their group leader.
GUEST_FUNCTION(0x80033728, object_attach, (game_object c, game_object p) -> void) {
    charge(ctx, 10);
    u32 last = p.at;
    while (game_object(ctx, last).child_link() != 0) {
        charge(ctx, 4);
        last = game_object(ctx, last).child_link();
    }
    game_object(ctx, last).set_child_link(c.at);
    c.set_child_link(0);
    c.set_parent(p.at);
    const s32 leader = entity_record(ctx, p.entity()).id();
    entity_record(ctx, p.entity()).set_group_id(leader);
    entity_record(ctx, c.entity()).set_group_id(leader);
}

// Mode 0 also drops the group links; a released group member (mode 1) keeps
// them, except template spawns and, while everything is deleted, heap copies.
GUEST_FUNCTION(0x80033778, object_detach, (game_object c, u32 mode) -> void) {
    charge(ctx, 12);
    game_object p(ctx, c.parent());
    for (u32 link = p.at; link != 0; link = game_object(ctx, link).child_link()) {
        charge(ctx, 5);
        if (game_object(ctx, link).child_link() == c.at) {
            game_object(ctx, link).set_child_link(c.child_link());
            break;
        }
    }
    c.set_child_link(0);
    entity_record e(ctx, c.entity());
    const bool clear = mode == 0 || e.id() < 0 ||
                       ((object_manager_flags(ctx) & manager_bits::shutting_down) && e.id() >= 0x10000);
    if (clear) {
        e.set_group_id(0);
        if (p.child_link() == 0) entity_record(ctx, p.entity()).set_group_id(0);
    }
    c.set_parent(0);
}

GUEST_FUNCTION(0x80033890, objects_suspend_all, () -> void) {
    charge(ctx, 4);
    for (u32 o = object_list(ctx).next(); o != object_list.address; o = game_object(ctx, o).next()) {
        charge(ctx, 8);
        game_object obj(ctx, o);
        obj.set_flags_c(obj.flags_c() | flags_c_bits::suspended);
        call<object_events_discard>(ctx, o, 1);
    }
}

GUEST_FUNCTION(0x80033900, objects_resume_all, () -> void) {
    charge(ctx, 4);
    for (u32 o = object_list(ctx).next(); o != object_list.address; o = game_object(ctx, o).next()) {
        charge(ctx, 6);
        game_object obj(ctx, o);
        obj.set_flags_c(obj.flags_c() & ~flags_c_bits::suspended);
    }
}

GUEST_FUNCTION(0x80034acc, object_set_aux_flags, (game_object o) -> void) {
    charge(ctx, 3);
    o.set_anim_request_flags(3);
}
