// A machine with the game heap, empty object lists and helpers that enter
// classes and entity records where object code finds them.
#pragma once
#include "game/kernel/heap.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "tests/game/main/call_recorder.h"

struct object_fixture {
    game_machine m;
    static constexpr u32 classes = 0x801b0000, entities = 0x801c0000, raw_objects = 0x801d0000;
    u32 entity_count = 0, raw_count = 0;

    object_fixture() {
        call<heap_init>(m.ctx, 0x80120000, 0x40000);
        for (game_object list : {object_list(m.ctx), dying_list(m.ctx)}) {
            list.set_prev(list.at);
            list.set_next(list.at);
            list.set_update_order(0);
        }
    }
    // A class entered in the class table for `type`.
    class_descriptor make_class(u32 type, u8 order) {
        class_descriptor c(m.ctx, classes + 0x100 * type);
        c.set_owner_tag(0x800bd700 + type);
        c.set_update_order(order);
        class_table.set(m.ctx, type, c.at);
        return c;
    }
    entity_record make_entity(u32 type, s32 id) {
        entity_record e(m.ctx, entities + 0x50 * entity_count++);
        e.set_type((u16)type);
        e.set_id(id);
        return e;
    }
    // An object of class `type` with an entity record of `id`, appended to
    // the live list and counted.
    game_object add_object(u32 type, s32 id) {
        game_object o(m.ctx, make_raw_object(0));
        if (class_table(m.ctx, type) == 0) make_class(type, 0);
        o.set_class_desc(class_table(m.ctx, type));
        o.set_entity(make_entity(type, id).at);
        o.set_sound_handle(-1);
        u32 last = object_list(m.ctx).prev();
        o.set_prev(last);
        o.set_next(object_list.address);
        game_object(m.ctx, last).set_next(o.at);
        object_list(m.ctx).set_prev(o.at);
        object_count.set(m.ctx, object_count(m.ctx) + 1);
        return o;
    }
    // The event pool as the session start fills it.
    void event_pool_init() {
        u32 pool = call<heap_alloc>(m.ctx, event_pool_size, 0);
        event_pool.set(m.ctx, pool);
        event_free_base.set(m.ctx, pool + event_pool_stack);
        for (u32 i = 0; i < event_record_count; ++i) guest_write32(m.ctx, pool + event_pool_stack + 4 * i, pool + event_record_size * i);
        event_free_top.set(m.ctx, pool + event_pool_stack + 4 * event_record_count);
    }
    // A zeroed object record outside the lists.
    u32 make_raw_object(u8 order) {
        game_object o(m.ctx, raw_objects + 0x100 * raw_count++);
        o.set_magic(object_magic_live);
        o.set_update_order(order);
        return o.at;
    }
};
