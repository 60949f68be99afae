// A small level for the group object classes: entity records in the level's
// table, live objects in the object list with private blocks, the linked
// records that level_ref_collect and level_ref_find answer with, recording
// stand-ins for the services the classes call, and a task stepper that runs a
// behaviour on its own fibre one frame at a time.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/kernel/heap.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "game/records/map_data.h"
#include "game/records/spawn_private.h"
#include "game/records/task_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fibre.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_program.h"

struct group_world : game_machine {
    static constexpr u32 records = 0x80150000;
    static constexpr u32 objects_base = 0x80160000;
    static constexpr u32 object_stride = 0x200;
    static constexpr u32 tasks_base = 0x80120000;
    call_recorder rec;
    entity_table table{ctx, 0x80140100};
    u32 count = 0, objects = 0, tasks = 0;
    std::vector<u32> linked;        // what level_ref_collect hands back, in order
    std::map<s32, u32> live;        // id -> live object
    u32 created_object = 0;         // what object_create answers

    group_world() {
        EXPECT_TRUE(coroutine_stacks_init());
        EXPECT_TRUE(guest_program_load(ctx, "task_stand_ins", game_bodies::native));
        call_guest_native(ctx, ctx.pc);
        stub_at<heap_free>([](guest_context&) {});
        ctx.sp() = stack_top;
        const map_data level(ctx, 0x80140000);
        level.set_object_defs(table.at);
        table.set_records(records);
        level_data_pointer.set(ctx, level.at);
        // The controller's message cases, as the executable's jump table holds them.
        const u32 controller_cases[] = {0x8009751c, 0x80097550, 0x8009756c, 0x8009758c,
                                        0x800975a8, 0x800975d4, 0x800975f8};
        for (u32 i = 0; i < 7; ++i) spawn_controller_cases.set(ctx, i, controller_cases[i]);
        object_list(ctx).set_next(object_list.address);
        object_list(ctx).set_prev(object_list.address);
        rec.watch(level_ref_collect::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < linked.size(); ++i) guest_write32(c, level_ref_default_array.address_of(i), linked[i]);
            c.v0() = (u32)linked.size();
        });
        rec.watch(level_ref_find::address, 0, [this](guest_context& c) {
            c.v0() = 0;
            for (u32 r : linked)
                if (entity_record(c, r).type() == (u16)c.a1()) {
                    c.v0() = r;
                    break;
                }
        });
        rec.watch(object_lookup::address, 0, [this](guest_context& c) {
            auto it = live.find((s32)c.a0());
            c.v0() = it == live.end() ? 0 : it->second;
            if (c.a2() != 0) guest_write32(c, c.a2(), it == live.end() ? 0 : 1);
        });
        // object_create marks the record as the object manager does.
        rec.watch(object_create::address, 0, [this](guest_context& c) {
            const entity_record e(c, c.a0());
            e.set_flags(e.flags() | entity_bits::spawned | entity_bits::created);
            c.v0() = created_object;
        });
        rec.watch(actor_request_anim::address, 0, [](guest_context& c) {
            const game_object o(c, current_object(c));
            o.set_flags_e(o.flags_e() & ~anim_done);
        });
        rec.watch_all({entity_cell_unlink::address, entity_cell_link::address, object_post_delete::address,
                       event_broadcast::address, actor_play_sound::address, sound_play::address,
                       object_send_message::address});
    }
    static constexpr u32 anim_done = 0x80000;

    // A record of the level's table.
    entity_record add(u16 type, u8 group, u32 flags = 0) {
        const entity_record e = table_entry<entity_record>(ctx, records, count++);
        e.set_type(type);
        e.set_group(group);
        e.set_flags(flags);
        e.set_id((s32)count);
        table.set_count((u16)count);
        return e;
    }
    // A live object of `e`, last in the object list, its private block right after it.
    game_object object_for(const entity_record& e) {
        const game_object o(ctx, objects_base + object_stride * objects++);
        o.set_entity(e.at);
        o.set_private_block(o.at + game_object::record_size);
        const game_object last(ctx, object_list(ctx).prev());
        last.set_next(o.at);
        o.set_prev(last.at);
        o.set_next(object_list.address);
        object_list(ctx).set_prev(o.at);
        live[e.id()] = o.at;
        return o;
    }
    // A spare object (not listed), as object_create would make one.
    game_object spare() { return game_object(ctx, objects_base + object_stride * objects++); }

    // Tasks: start runs the behaviour to its first yield, step one frame more.
    task_record start(const game_object& o, u32 entry) {
        const task_record t(ctx, tasks_base + 64 * tasks++);
        current_object.set(ctx, o.at);
        call<task_create>(ctx, t.at, entry, 0u);
        return t;
    }
    void step(const task_record& t, const game_object& o, u32 frames = 1) {
        for (u32 i = 0; i < frames; ++i) {
            current_object.set(ctx, o.at);
            call<task_resume>(ctx, t.at);
        }
    }
    static bool ended(const task_record& t) { return (t.flags() & task_ended) != 0; }

    entity_group group(u32 g) { return table_entry<entity_group>(ctx, entity_groups.address, g); }
    std::vector<recorded_call> to(u32 address) const { return rec.to(address); }
};
