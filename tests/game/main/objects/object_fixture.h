// A machine with the game heap, empty object lists and helpers that enter
// classes and entity records where object code finds them.
#pragma once
#include "game/kernel/heap.h"
#include "game/main/objects/objects.h"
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
    // A zeroed object record outside the lists.
    u32 make_raw_object(u8 order) {
        game_object o(m.ctx, raw_objects + 0x100 * raw_count++);
        o.set_magic(object_magic_live);
        o.set_update_order(order);
        return o.at;
    }
};
