// Particle groups: creation, the per-frame and draw handlers, stop, destroy
// and shutdown, with a particle type of recording stand-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/records/game_flow_record.h"
#include "tests/game/main/effects/particle_fixture.h"

namespace {

namespace bits = particle_group_bits;

// The block is laid out as the local matrix at 52, a stored placement matrix at 100 if there is
// one, the elements, the state and last an own copy of the parameters. With 3 elements of 8 bytes
// and a stored matrix, the elements start at 132, the state at 156 and the copy at 168.
TEST(particle_groups, creation_lays_out_the_block) {
    struct row {
        const char* what;
        u32 flags;
        bool placement_given, translation_given;
        u32 placement_offset;  // 0: the caller's matrix
        u32 elements_offset;
    };
    // With no matrix given, or with the copy flag, the group holds a 32-byte placement of its own
    // at 100, which pushes the elements to 132. A matrix that is merely referred to leaves them at
    // 100.
    const row rows[] = {
        {"no matrix", 0, false, true, 100, 132},
        {"caller's matrix referred to", 0, true, false, 0, 100},
        {"caller's matrix copied", bits::copy_placement, true, false, 100, 132},
        {"own parameter copy", bits::copy_params, false, false, 100, 132},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        particle_bench b;
        b.make_template(3, 0, 0xffff, r.flags);
        const gte_matrix caller(b.ctx, particle_bench::placement_at);
        mesh_bench::identity(caller);
        // These values differ from the identity's, so the checks below can tell the caller's
        // matrix from a default one.
        caller.set_rc(0, 1, 77);
        caller.set_t(0, 321);
        caller.set_t(2, -500);
        const short_vector at(b.ctx, particle_bench::translation_at);
        at.set_x(-3);
        at.set_y(4);
        at.set_z(5);
        for (u32 i = 0; i < 4; ++i) poke32(particle_bench::params_at + 4 * i, 0x1000 + i);
        u32 seen_item = 1;
        // Set before create(), because creation itself calls init; the group's address arrives in
        // a0.
        stub_at(particle_bench::init_at, [&](guest_context& c) { seen_item = particle_group(c, c.a0()).view_item(); });
        const particle_group g = b.create(r.placement_given ? particle_bench::placement_at : 0u,
                                          r.translation_given ? particle_bench::translation_at : 0u);
        // Stops here on failure, since the checks below read guest memory through this address.
        ASSERT_NE(g.at, 0u);
        EXPECT_NE(seen_item, 0u);  // init runs once the group is in the view
        EXPECT_EQ(g.list_id(), 4u);
        EXPECT_EQ(g.flags(), r.flags);
        EXPECT_EQ(b.groups(), 1u);
        EXPECT_EQ(particle_view_item(b.ctx, g.view_item()).owner(), g.at);
        EXPECT_EQ(g.placement(), r.placement_offset ? g.at + r.placement_offset : particle_bench::placement_at);
        const gte_matrix place(b.ctx, g.placement());
        EXPECT_EQ(place.at_rc(0, 1), r.placement_given ? 77 : 0);
        // Matrix entries count in 4096ths, so 4096 is 1 on the diagonal.
        EXPECT_EQ(place.at_rc(1, 1), 4096);
        EXPECT_EQ(place.t(0), r.placement_given ? 321 : 0);
        EXPECT_EQ(place.t(2), r.placement_given ? -500 : 0);
        EXPECT_EQ(g.local_matrix(), g.at + 52);
        const gte_matrix local(b.ctx, g.local_matrix());
        EXPECT_EQ(local.at_rc(2, 2), 4096);
        EXPECT_EQ(local.at_rc(0, 2), 0);
        // The translation goes into the local matrix and leaves the placement alone. The -3 also
        // shows that the 16-bit value keeps its sign.
        EXPECT_EQ(local.t(0), r.translation_given ? -3 : 0);
        EXPECT_EQ(local.t(2), r.translation_given ? 5 : 0);
        EXPECT_EQ(g.elements(), g.at + r.elements_offset);
        EXPECT_EQ(g.state(), g.elements() + 24);
        if (r.flags & bits::copy_params) {
            // The copy follows the 12 bytes of state. Its last word, 0x1003, shows that the full
            // 16 bytes were taken.
            EXPECT_EQ(g.params(), g.state() + 12);
            EXPECT_EQ(peek32(g.params() + 12), 0x1003u);
        } else {
            EXPECT_EQ(g.params(), particle_bench::params_at);
        }
        EXPECT_EQ(g.capacity(), 3);
        // The template's 0xffff reads back as a signed -1, the endless life.
        EXPECT_EQ(g.life(), -1);
        EXPECT_EQ(g.per_frame(), particle_bench::per_frame_at);
        EXPECT_EQ(g.draw(), particle_bench::draw_at);
    }
}

TEST(particle_groups, no_room_gives_0_and_registers_nothing) {
    particle_bench b;
    b.make_template(200, 0, 0, 0, 2000, 12);  // 400 000 bytes: more than the heap holds
    const guest_stub& init = stub_at(particle_bench::init_at);
    // Called directly rather than through create(), as the raw result 0 is what is tested. A
    // failed creation must leave no node in the list and must not reach init.
    EXPECT_EQ(call<particle_group_create>(b.ctx, particle_template(b.ctx, particle_bench::template_at), 0u, 0u), 0u);
    EXPECT_EQ(b.groups(), 0u);
    EXPECT_TRUE(init.calls.empty());
}

// Which ticks reach the per-frame function, and when the ending flag comes.
TEST(particle_groups, delay_life_and_skip_decide_the_per_frame_calls) {
    struct row {
        const char* what;
        u8 delay;
        u16 life;
        u32 flags;
        std::string calls, ending;  // per tick: 'x' called / ending set, '.' not
    };
    // With delay 2 and life 3, ticks 0 and 1 wait, ticks 2 to 4 count life down to 0, and tick 5
    // finds 0 and sets ending. The calls go on after that, so ending a group is left to its
    // per-frame function. The skip flag costs one tick beyond the delay. A hidden group is not
    // called and does not end, even with life 0.
    const row rows[] = {
        {"delay 2, life 3", 2, 3, 0, "..xxxxx", ".....xx"},
        {"no delay, life 0", 0, 0, 0, "xxxxxxx", "xxxxxxx"},
        {"endless", 1, 0xffff, 0, ".xxxxxx", "......."},
        {"skip once", 1, 0xffff, bits::skip_update, "..xxxxx", "......."},
        {"hidden", 0, 0, bits::hidden, ".......", "......."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        particle_bench b;
        b.make_template(1, r.delay, r.life, r.flags);
        const particle_group g = b.create();
        const guest_stub& per_frame = stub_at(particle_bench::per_frame_at);
        std::string calls, ending;
        for (u32 t = 0; t < r.calls.size(); ++t) {
            // Comparing the count around each tick gives one character per tick; the flag is read
            // after the tick, so its mark belongs to the tick that set it.
            const size_t before = per_frame.calls.size();
            b.tick(g);
            calls += per_frame.calls.size() > before ? 'x' : '.';
            ending += (g.flags() & bits::ending) ? 'x' : '.';
        }
        EXPECT_EQ(calls, r.calls);
        EXPECT_EQ(ending, r.ending);
        // The skip is used up by the ticks above, so it cannot hold back a later one.
        EXPECT_FALSE(g.flags() & bits::skip_update);
    }
}

TEST(particle_groups, the_hold_word_freezes_groups_without_0x200) {
    for (const u32 flags : {0u, bits::runs_in_hold}) {
        SCOPED_TRACE(flags);
        particle_bench b;
        b.make_template(1, 1, 5, flags);
        const particle_group g = b.create();
        const guest_stub& per_frame = stub_at(particle_bench::per_frame_at);
        // Set after creation, so the hold meets a group that still has its delay and life to
        // count.
        game_flow(b.ctx).set_world_mode(1);
        for (u32 t = 0; t < 3; ++t) b.tick(g);
        const bool runs = flags != 0;
        // With the flag, the first tick takes delay from 1 to 0 and the next two take life from 5
        // to 3, with one call each. Without it, delay, life and calls stay as they were.
        EXPECT_EQ(g.delay(), runs ? 0 : 1);
        EXPECT_EQ(g.life(), runs ? 3 : 5);
        EXPECT_EQ(per_frame.calls.size(), runs ? 2u : 0u);
    }
}

TEST(particle_groups, depth_cull_skips_one_draw_at_a_time) {
    struct row {
        s16 z;
        bool drawn;
    };
    // The limit lies between 109 and 110. The -200 row shows that depth counts with its sign: far
    // behind is still too near.
    const row rows[] = {{109, false}, {110, true}, {-200, false}, {3000, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.z);
        particle_bench b;
        b.make_template(1, 0, 0xffff, bits::depth_cull);
        const short_vector at(b.ctx, particle_bench::translation_at);
        at.set_x(40);
        at.set_y(0);
        at.set_z(r.z);
        const particle_group g = b.create(0, particle_bench::translation_at);
        const guest_stub& draw = stub_at(particle_bench::draw_at);
        // With delay 0 this one tick starts the group; the draw handler passes over a group that
        // is not started.
        b.tick(g);
        b.draw(g);
        EXPECT_EQ(draw.calls.size(), r.drawn ? 1u : 0u);
        EXPECT_FALSE(g.flags() & bits::skip_draw);
        b.draw(g);  // the skip is for one frame only
        // No tick comes between the two draws, so the second reaches the function in each row: the
        // first draw has cleared the skip.
        EXPECT_EQ(draw.calls.size(), r.drawn ? 2u : 1u);
        if (!draw.calls.empty()) {
            // The type's draw function receives the group and the view, not the view item the
            // handler was given.
            EXPECT_EQ(draw.calls[0].a[0], g.at);
            EXPECT_EQ(draw.calls[0].a[1], mesh_bench::view_at);
        }
    }
}

TEST(particle_groups, draw_handler_needs_a_started_visible_group_with_a_function) {
    struct row {
        const char* what;
        u32 flags;
        u32 argument;
        bool function, drawn;
    };
    // The first row meets the conditions, and each later row breaks one of them.
    const row rows[] = {
        {"started", bits::started, 0, true, true},
        {"not started", 0, 0, true, false},
        {"hidden", bits::started | bits::hidden, 0, true, false},
        {"item not drawn", bits::started, particle_view_item_bits::not_drawn, true, false},
        {"no draw function", bits::started, 0, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        particle_bench b;
        // Leaving the functions out also clears init and per-frame, so creation has to cope with
        // an init of 0 as well.
        b.make_template(1, 0, 0xffff, 0, 8, 12, r.function);
        const particle_group g = b.create();
        const guest_stub& draw = stub_at(particle_bench::draw_at);
        // Written directly instead of ticking, which replaces the whole flag word with the row's.
        g.set_flags(r.flags);
        particle_view_item(b.ctx, g.view_item()).set_argument(r.argument);
        b.draw(g);
        EXPECT_EQ(draw.calls.size(), r.drawn ? 1u : 0u);
    }
}

// A group still in its delay has nothing on show and goes at once. A started one gets life 0 and
// the ending flag but keeps its list node and view item, so that its per-frame function can finish
// it.
TEST(particle_groups, stop_ends_a_started_group_and_destroys_a_waiting_one) {
    particle_bench b;
    b.make_template(1, 3, 0xffff, 0);
    const particle_group waiting = b.create();
    b.make_template(1, 0, 0xffff, 0);
    const particle_group running = b.create();
    // Ticking one group and not the other is what separates the two cases.
    b.tick(running);
    EXPECT_EQ(b.groups(), 2u);
    call<particle_group_stop>(b.ctx, waiting);
    EXPECT_EQ(b.groups(), 1u);
    EXPECT_EQ(particle_draw_list(b.ctx).first_node(), running.at);
    call<particle_group_stop>(b.ctx, running);
    EXPECT_EQ(b.groups(), 1u);
    EXPECT_EQ(running.life(), 0);
    EXPECT_TRUE(running.flags() & bits::ending);
    const view_layer layer = b.view().layer(particle_list_id);
    EXPECT_EQ(layer.first_item(), running.view_item());
    // Destroying takes out both the list node and the view item; the layer goes back to its
    // sentinel.
    call<particle_group_destroy>(b.ctx, running);
    EXPECT_EQ(b.groups(), 0u);
    EXPECT_EQ(layer.first_item(), layer.item_sentinel());
}

TEST(particle_groups, shutdown_destroys_every_group) {
    particle_bench b;
    call<particle_groups_shutdown>(b.ctx);  // nothing to do
    b.make_template(2, 0, 0xffff, 0);
    for (u32 i = 0; i < 3; ++i) b.create();
    EXPECT_EQ(b.groups(), 3u);
    call<particle_groups_shutdown>(b.ctx);
    EXPECT_EQ(b.groups(), 0u);
    // The view items must go too, or the layer would still lead to destroyed groups.
    const view_layer layer = b.view().layer(particle_list_id);
    EXPECT_EQ(layer.first_item(), layer.item_sentinel());
}

}  // namespace
