#include <gtest/gtest.h>

#include "game/library/gpu_lib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/behaviour_node.h"
#include "game/records/entity_table.h"
#include "game/records/map_header.h"
#include "game/records/motion_record.h"
#include "game/records/zone_grid.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
// Objects with a 4 x 4 map grid to return their entities to.
struct death_fixture : object_fixture {
    static constexpr u32 map = 0x80190000, grid = 0x80190200, cells = 0x80190300;
    call_recorder log;
    death_fixture() {
        event_pool_init();
        map_data_pointer.set(m.ctx, map);
        map_data(m.ctx, map).set_zone_grid(grid);
        zone_grid g(m.ctx, grid);
        g.set_width(4);
        g.set_shift(14);
        g.set_cells(cells);
        log.watch(object_loot_drop::address);
        log.watch(sound_stop::address);
        log.watch(object_model_release::address);
    }
    game_object child_of(const game_object& parent, u32 type, s32 id) {
        game_object c = add_object(type, id);
        call<object_attach>(m.ctx, c.at, parent.at);
        return c;
    }
    std::vector<u32> cell_list(u32 index) {
        std::vector<u32> out;
        for (u32 e = table_entry<zone_grid_cell>(m.ctx, cells, index).entities(); e != 0; e = entity_record(m.ctx, e).cell_next())
            out.push_back(e);
        return out;
    }
    std::vector<u32> dying() {
        std::vector<u32> out;
        for (u32 o = dying_list(m.ctx).next(); o != dying_list.address; o = game_object(m.ctx, o).next()) out.push_back(o);
        return out;
    }
};
}  // namespace

// A root marks its living children and itself; a child is marked alone. Each
// marking bumps its group, records the group's death position and posts a
// delete event, unless the class keeps the object dying.
TEST(object_death, marking_a_tree_marks_its_living_children_and_itself) {
    death_fixture f;
    game_object root = f.add_object(5, 1);
    game_object a = f.child_of(root, 6, 2), b = f.child_of(root, 6, 3), c = f.child_of(root, 7, 4);
    b.set_life_state((s8)life_state::dying);
    entity_record(f.m.ctx, root.entity()).set_group(3);
    root.set_position(0, 0x12345);
    root.set_flags_d(0x20000001);
    class_descriptor(f.m.ctx, c.class_desc()).set_entity_flags_b(0x8000);

    call<object_tree_mark_dying>(f.m.ctx, root.at, 9);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{object_loot_drop::address, object_loot_drop::address, object_loot_drop::address}));
    EXPECT_EQ(f.log.calls[0].a0, a.at);
    EXPECT_EQ(f.log.calls[1].a0, c.at);
    EXPECT_EQ(f.log.calls[2].a0, root.at);
    for (auto o : {a, c, root}) {
        EXPECT_EQ(o.life_state(), life_state::dying);
        EXPECT_EQ(o.death_reason(), 9u);
        EXPECT_TRUE(o.flags_e() & flags_e_bits::dying);
    }
    EXPECT_EQ(b.death_reason(), 0u);
    EXPECT_EQ(root.flags_d(), 1u);
    EXPECT_TRUE(root.flags_b() & flags_b_bits::group_death_recorded);
    EXPECT_EQ(entity_groups(f.m.ctx, 3).death_position(0), 0x2345);
    EXPECT_EQ(entity_groups(f.m.ctx, 3).change_counter(), 1u);
    EXPECT_EQ(object_event(f.m.ctx, root.pending_events()).type(), event_type::remove);
    EXPECT_EQ(object_event(f.m.ctx, a.pending_events()).source(), a.at);
    EXPECT_EQ(c.pending_events(), 0u);  // no delete event: it stays dying

    f.log.calls.clear();
    game_object lone = f.add_object(5, 10), kid = f.child_of(lone, 6, 11);
    call<object_tree_mark_dying>(f.m.ctx, kid.at, 1);
    EXPECT_EQ(f.log.calls.size(), 1u);
    EXPECT_EQ(lone.life_state(), 0);
}

// What a released object leaves in its entity record.
TEST(object_death, release_writes_the_state_back_into_the_entity) {
    struct case_ {
        u32 flags_b;
        s32 id;
        bool spawned, killed, linked, freed;
    };
    const case_ cases[] = {
        {0, 5, false, false, true, false},
        {flags_b_bits::killed, 5, true, true, true, false},
        {flags_b_bits::killed_b, 5, true, true, true, false},
        {flags_b_bits::killed | flags_b_bits::respawnable, 5, false, false, true, false},
        {flags_b_bits::killed, 0x10001, true, true, false, true},
        {0, 0x10001, false, false, true, false},
        {flags_b_bits::killed, -3, true, false, false, false},
        {flags_b_bits::killed, 0, true, true, true, false},  // id 0 is a level entity too
        {flags_b_bits::killed, -1, true, false, false, false},
    };
    for (const auto& c : cases) {
        death_fixture f;
        auto& freed = stub_at<heap_free>(0);
        game_object o = f.add_object(5, c.id);
        entity_record e(f.m.ctx, o.entity());
        e.set_flags(entity_bits::spawned | 0xc000);
        o.set_flags_a(entity_bits::spawned | 0x10000);
        o.set_flags_b(c.flags_b);
        o.set_position(0, 0x4000);
        o.set_position(2, 0x4000);
        o.set_motion(0x801e0000);
        motion_record(f.m.ctx, o.motion()).set_angle(1, 0x200);
        call<object_release>(f.m.ctx, o.at);
        const std::string what = std::to_string(c.flags_b) + " " + std::to_string(c.id);
        EXPECT_EQ((e.flags() & entity_bits::spawned) != 0, c.spawned) << what;
        EXPECT_EQ(e.flags() & 0xffff0000, 0x10000u) << what;  // flags A's share
        EXPECT_EQ((e.flags_b() & flags_b_bits::killed_b) != 0, c.killed) << what;
        EXPECT_EQ(f.cell_list(15) == std::vector<u32>{e.at}, c.linked) << what;
        EXPECT_EQ(!freed.calls.empty(), c.freed) << what;
        if (c.linked) {
            EXPECT_EQ(e.position(0), 0x4000) << what;
            EXPECT_EQ(e.heading(), 0x200u) << what;
            EXPECT_TRUE(e.flags_b() & flags_b_bits::heading_valid) << what;
        }
        EXPECT_EQ(f.dying(), std::vector<u32>{o.at}) << what;
        EXPECT_EQ(o.life_state(), life_state::released) << what;
    }
}

// A root is deleted with its children: each leaves the live list (a running
// pass skips it), gives back its sound, events, actor task, behaviour nodes
// above the bottom one and model, runs its delete hook as the current object
// and goes onto the dying list.
TEST(object_death, delete_releases_a_root_with_its_children) {
    death_fixture f;
    constexpr u32 delete_hook = 0x80176200, exit_handler = 0x80176210;
    game_object root = f.add_object(5, 1);
    game_object kid = f.child_of(root, 6, 2);
    game_object after = f.add_object(7, 3);
    root.set_sound_handle(4);
    root.set_model_instance(0x801e5000);
    root.set_object_flags(object_flags::character);
    player_object.set(f.m.ctx, root.at);
    player_object_copy.set(f.m.ctx, root.at);
    pass_next_object.set(f.m.ctx, kid.at);
    class_descriptor cls(f.m.ctx, root.class_desc());
    cls.set_delete_hook(delete_hook);
    cls.set_entity_flags(0x80000);
    root.set_actor(0x801e6000);
    actor_record(f.m.ctx, root.actor()).set_held_sound(8);
    auto& reset = stub_at<task_reset>(0);
    std::vector<u32> hook_current;
    f.log.watch(delete_hook, 0, [&](guest_context& c) { hook_current.push_back(current_object(c)); });
    f.log.watch(exit_handler);
    // Two pushed nodes over no base node: the first one pushed stays.
    behaviour_node t(f.m.ctx, 0x801e7000);
    t.set_exit_handler(exit_handler);
    t.set_timer(-1);
    call<object_behaviour_push>(f.m.ctx, root.at, t.at);
    const u32 bottom = root.behaviour_top();
    t.set_update_handler(1);
    call<object_behaviour_push>(f.m.ctx, root.at, t.at);
    f.event_pool_init();
    object_event ev(f.m.ctx, 0x801e2000);
    ev.set_type(event_type::hit);
    call<object_event_post>(f.m.ctx, ev.at, root.at);
    const u32 free_top = event_free_top(f.m.ctx);
    f.log.calls.clear();

    call<object_delete>(f.m.ctx, root.at);
    EXPECT_EQ(object_list(f.m.ctx).next(), after.at);
    EXPECT_EQ(pass_next_object(f.m.ctx), after.at);  // the child was next: the pass moves on
    EXPECT_EQ(object_count(f.m.ctx), 1u);
    EXPECT_EQ(f.dying(), (std::vector<u32>{root.at, kid.at}));
    EXPECT_EQ(kid.parent(), 0u);
    EXPECT_EQ(player_object(f.m.ctx), 0u);
    EXPECT_EQ(player_object_copy(f.m.ctx), 0u);
    EXPECT_EQ(root.sound_handle(), -1);
    EXPECT_EQ(root.pending_events(), 0u);
    EXPECT_EQ(event_free_top(f.m.ctx), free_top + 4);
    EXPECT_EQ(hook_current, (std::vector<u32>{root.at}));
    EXPECT_EQ(current_object_depth(f.m.ctx), 0u);
    ASSERT_EQ(reset.calls.size(), 1u);
    EXPECT_EQ(reset.calls[0].a[0], root.actor() + 44);
    EXPECT_EQ(root.behaviour_top(), bottom);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{sound_stop::address, sound_stop::address, delete_hook, exit_handler,
                                               object_model_release::address}));
    EXPECT_EQ(f.log.calls[0].a0, 4u);
    EXPECT_EQ(f.log.calls[1].a0, 8u);
    // Mode 1 detach: an ordinary member keeps its group.
    EXPECT_EQ(entity_record(f.m.ctx, kid.entity()).group_id(), 1);
}

// Until the lists are empty; then the template heap copies linked in the
// cells are freed.
TEST(object_death, delete_all_empties_both_lists_and_frees_heap_copies) {
    death_fixture f;
    auto& freed = stub_at<heap_free>(0);
    auto& sync = stub_at<gpu_sync>(0);
    game_object root = f.add_object(5, 1);
    f.child_of(root, 6, 2);
    f.add_object(7, 3);
    entity_record copy = f.make_entity(5, 0x10004), level = f.make_entity(5, 0x7ff);
    call<entity_cell_link>(f.m.ctx, copy.at);
    call<entity_cell_link>(f.m.ctx, level.at);
    call<objects_delete_all>(f.m.ctx);
    EXPECT_EQ(object_count(f.m.ctx), 0u);
    EXPECT_EQ(object_list(f.m.ctx).next(), object_list.address);
    EXPECT_TRUE(f.dying().empty());
    EXPECT_EQ(sync.calls.size(), 2u);  // released and aged once, then freed
    std::vector<u32> got;
    for (auto& c : freed.calls) got.push_back(c.a[0]);
    EXPECT_EQ(got.back(), copy.at);
    EXPECT_EQ(got.size(), 4u);  // three objects, one copy
}

// Group numbers past the 32-entry group table have no entry: marking and
// releasing such an object leave the level state table after the group table
// alone, while numbers inside it keep their bookkeeping.
TEST(object_death, group_numbers_past_the_table_are_ignored) {
    death_fixture f;
    for (u32 i = 0; i < level_state_table.count; ++i) level_state_table.set(f.m.ctx, i, 0);
    game_object last = f.add_object(5, 1), past = f.add_object(5, 2);
    entity_record(f.m.ctx, last.entity()).set_group(31);
    entity_record(f.m.ctx, past.entity()).set_group(40);
    past.set_position(0, 0x1234);

    call<object_mark_dying>(f.m.ctx, last.at, 1);
    call<object_mark_dying>(f.m.ctx, past.at, 1);
    call<object_release>(f.m.ctx, past.at);
    EXPECT_EQ(entity_groups(f.m.ctx, 31).change_counter(), 1u);
    EXPECT_TRUE(past.flags_b() & flags_b_bits::group_death_recorded);
    for (u32 i = 0; i < level_state_table.count; ++i) EXPECT_EQ(level_state_table(f.m.ctx, i), 0u) << i;
}
