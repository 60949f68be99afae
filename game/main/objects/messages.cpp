// Numbered messages through the class table, the broadcast list, parent and
// child links, lookups over them, suspending all objects, one flag setter.
#include "game/main/animation/animation.h"
#include "game/main/objects/objects.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 lookup_dying_is_live = 4;
constexpr u32 broadcast_message = 1;
}  // namespace

// The handler of the entity's class in the class table (not the object's own
// descriptor) gets (entity, live object or 0, message, argument).
GUEST_FUNCTION(0x80034284, object_send_message) {
    charge(ctx, 14);
    const u32 id = ctx.a0(), message = ctx.a1(), argument = ctx.a2();
    guest_frame f(ctx, 16 + 8);
    const u32 live_word = f.base() + 16;
    guest_write32(ctx, live_word, 0);
    const u32 found = call<object_lookup>(ctx, id, lookup_dying_is_live, live_word);
    if (found == 0) {
        ctx.v0() = 0;
        return;
    }
    const bool live = guest_read32(ctx, live_word) == 1;
    const u32 entity = live ? game_object(ctx, found).entity() : found;
    const u32 sender = live ? found : 0;
    const u32 handler = class_descriptor(ctx, class_table(ctx, entity_record(ctx, entity).type())).message_handler();
    ctx.v0() = handler != 0 && entity != 0 ? call_address(ctx, handler, entity, sender, message, argument) : 0;
}

// Message 1 to each object of the list until one answers non-zero.
GUEST_FUNCTION(0x8003437c, object_list_broadcast) {
    charge(ctx, 8);
    const u32 head = ctx.a0(), argument = ctx.a1();
    for (u32 node = guest_read32(ctx, head); node != head; node = guest_read32(ctx, node)) {
        charge(ctx, 12);
        game_object o(ctx, guest_read32(ctx, node + 8));
        const u32 handler = class_descriptor(ctx, o.class_desc()).message_handler();
        if (handler != 0 && call_address(ctx, handler, o.entity(), o.at, broadcast_message, argument) != 0) break;
    }
}

GUEST_FUNCTION(0x8003382c, object_find_child) {
    charge(ctx, 6);
    const u32 type = ctx.a1() & 0xffff, variant = ctx.a2() & 0xff;
    for (u32 c = game_object(ctx, ctx.a0()).child_link(); c != 0; c = game_object(ctx, c).child_link()) {
        charge(ctx, 10);
        entity_record e(ctx, game_object(ctx, c).entity());
        if (e.type() == type && (variant == 255 || e.variant() == variant)) {
            ctx.v0() = c;
            return;
        }
    }
    ctx.v0() = 0;
}

GUEST_FUNCTION(0x80034334, object_find_by_entity) {
    charge(ctx, 4);
    for (u32 o = object_list(ctx).next(); o != object_list.address; o = game_object(ctx, o).next()) {
        charge(ctx, 6);
        if (game_object(ctx, o).entity() == ctx.a0()) {
            ctx.v0() = o;
            return;
        }
    }
    ctx.v0() = 0;
}

// At the end of the parent's chain; both entities get the parent's id as
// their group leader.
GUEST_FUNCTION(0x80033728, object_attach) {
    charge(ctx, 10);
    game_object c(ctx, ctx.a0()), p(ctx, ctx.a1());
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
GUEST_FUNCTION(0x80033778, object_detach) {
    charge(ctx, 12);
    game_object c(ctx, ctx.a0());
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
    const bool clear = ctx.a1() == 0 || e.id() < 0 ||
                       ((object_manager_flags(ctx) & manager_bits::shutting_down) && e.id() >= 0x10000);
    if (clear) {
        e.set_group_id(0);
        if (p.child_link() == 0) entity_record(ctx, p.entity()).set_group_id(0);
    }
    c.set_parent(0);
}

GUEST_FUNCTION(0x80033890, objects_suspend_all) {
    charge(ctx, 4);
    for (u32 o = object_list(ctx).next(); o != object_list.address; o = game_object(ctx, o).next()) {
        charge(ctx, 8);
        game_object obj(ctx, o);
        obj.set_flags_c(obj.flags_c() | flags_c_bits::suspended);
        call<object_events_discard>(ctx, o, 1);
    }
}

GUEST_FUNCTION(0x80033900, objects_resume_all) {
    charge(ctx, 4);
    for (u32 o = object_list(ctx).next(); o != object_list.address; o = game_object(ctx, o).next()) {
        charge(ctx, 6);
        game_object obj(ctx, o);
        obj.set_flags_c(obj.flags_c() & ~flags_c_bits::suspended);
    }
}

GUEST_FUNCTION(0x80034acc, object_set_aux_flags) {
    charge(ctx, 3);
    game_object(ctx, ctx.a0()).set_anim_request_flags(3);
}
