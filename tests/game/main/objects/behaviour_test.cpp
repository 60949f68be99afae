#include <gtest/gtest.h>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/records/behaviour_node.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
constexpr u32 base_update = 0x80176300, top_update = 0x80176310, exit_handler = 0x80176320, draw = 0x80176330;

struct behaviour_fixture : object_fixture {
    call_recorder log;
    static constexpr u32 templ = 0x801e7000;
    behaviour_fixture() { log.watch_all({base_update, top_update, exit_handler, draw}); }
    behaviour_node make_template(u32 update, u32 draw_handler, s32 timer, u32 data_size = 0) {
        behaviour_node t(m.ctx, templ);
        t.set_update_handler(update);
        t.set_draw_handler(draw_handler);
        t.set_exit_handler(exit_handler);
        t.set_timer(timer);
        t.set_data_size(data_size);
        t.set_tag(4);
        return t;
    }
    u32 depth(const game_object& o) {
        u32 n = 0;
        for (u32 node = o.behaviour_top(); node != 0 && node != 0xffffffff; node = behaviour_node(m.ctx, node).next()) ++n;
        return n;
    }
};
}  // namespace

// A push whose handlers match a node anywhere in the stack only resets that
// node's timer; a new node gets the template's fields and zeroed data.
TEST(behaviour_stack, push_refreshes_or_pushes) {
    behaviour_fixture f;
    game_object o = f.add_object(5, 1);
    EXPECT_EQ(call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(base_update, 0, -1).at), 0u);
    behaviour_node bottom(f.m.ctx, o.behaviour_top());
    EXPECT_EQ(bottom.next(), 0xffffffffu);
    EXPECT_EQ(bottom.data(), 0u);
    EXPECT_EQ(bottom.tag(), 4u);

    guest_write32(f.m.ctx, 0x80120000 + 0x100, 0xdeadbeef);  // dirty heap the node may land on
    EXPECT_EQ(call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(top_update, draw, 5, 8).at), 0u);
    behaviour_node top(f.m.ctx, o.behaviour_top());
    EXPECT_EQ(top.next(), bottom.at);
    EXPECT_EQ(top.data(), top.at + 32);
    EXPECT_EQ(guest_read32(f.m.ctx, top.at + 32) | guest_read32(f.m.ctx, top.at + 36), 0u);
    EXPECT_EQ(top.exit_handler(), exit_handler);

    EXPECT_EQ(call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(base_update, 0, 7).at), 1u);
    EXPECT_EQ(f.depth(o), 2u);
    EXPECT_EQ(bottom.timer(), 7);
    EXPECT_EQ(o.behaviour_top(), top.at);
}

// The last node popped leaves an empty stack and its exit handler gets a1 = 0.
TEST(behaviour_stack, pop_runs_the_exit_handler_with_the_new_top) {
    behaviour_fixture f;
    game_object o = f.add_object(5, 1);
    call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(base_update, 0, -1).at);
    const u32 bottom = o.behaviour_top();
    call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(top_update, 0, -1).at);
    const u32 top = o.behaviour_top();
    std::vector<u32> current_at_exit;
    f.log.watch(exit_handler, 0, [&](guest_context& c) { current_at_exit.push_back(current_behaviour_node(c)); });
    call<object_behaviour_pop>(f.m.ctx, o.at);
    call<object_behaviour_pop>(f.m.ctx, o.at);
    EXPECT_EQ(o.behaviour_top(), 0u);
    EXPECT_EQ(f.log.calls, (std::vector<recorded_call>{{exit_handler, o.at, bottom, 0, 0}, {exit_handler, o.at, 0, 0, 0}}));
    EXPECT_EQ(current_at_exit, (std::vector<u32>{top, bottom}));
}

// A node pushed with timer 3 runs on two frames and is popped on the third,
// whose update runs the node below.
TEST(behaviour_stack, a_timed_node_runs_n_minus_1_frames) {
    behaviour_fixture f;
    stub_at<camera_find>(0);
    stub_at<spawn_update>(0);
    stub_at<interact_points_update>(0);
    game_object o = f.add_object(5, 1);
    call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(base_update, 0, -1).at);
    call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(top_update, 0, 3).at);
    for (int frame = 0; frame < 4; ++frame) call<objects_update>(f.m.ctx);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{top_update, top_update, exit_handler, base_update, base_update}));
}

// Continuing into a node below whose timer runs out drops that node without
// its exit handler and runs the one below it.
TEST(behaviour_stack, continue_runs_below_and_expires_timed_nodes) {
    behaviour_fixture f;
    game_object o = f.add_object(5, 1);
    call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(base_update, draw, -1).at);
    const u32 bottom = o.behaviour_top();
    call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(0x80176340, 0, 1).at);
    call<object_behaviour_push>(f.m.ctx, o.at, f.make_template(top_update, 0, -1).at);
    const u32 top = o.behaviour_top();
    current_behaviour_node.set(f.m.ctx, top);
    call<object_behaviour_continue>(f.m.ctx);
    ASSERT_EQ(f.log.calls.size(), 1u);
    EXPECT_EQ(f.log.calls[0].address, base_update);
    EXPECT_EQ(f.log.calls[0].a0, bottom);
    EXPECT_EQ(behaviour_node(f.m.ctx, top).next(), bottom);
    EXPECT_EQ(current_behaviour_node(f.m.ctx), bottom);

    f.log.calls.clear();
    current_behaviour_node.set(f.m.ctx, top);
    call<object_behaviour_draw_continue>(f.m.ctx);
    ASSERT_EQ(f.log.calls.size(), 1u);
    EXPECT_EQ(f.log.calls[0].address, draw);
    EXPECT_EQ(f.log.calls[0].a0, bottom);
    // From the bottom node there is nothing below: nothing runs.
    f.log.calls.clear();
    call<object_behaviour_continue>(f.m.ctx);
    call<object_behaviour_draw_continue>(f.m.ctx);
    EXPECT_TRUE(f.log.calls.empty());
}
