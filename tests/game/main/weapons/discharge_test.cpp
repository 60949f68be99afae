/*
 * Runs the discharge routines on a simulated machine and checks the guest memory they leave
 * behind. A fixture puts one set, its node and link block and its bolt mesh at fixed addresses,
 * and the tests read results back through record views of that same memory. Heap, colour ramp and
 * mesh system calls are watched by a recorder, which keeps their arguments and order and supplies
 * return values where a test needs them. The set needs its capacities and pointers first, then
 * nodes, then the links that name those nodes by index, and only then updates.
 */
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/records/mesh_primitive.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Guest addresses with room between them: the block, for example, takes 20 x 17 + 4 x 16 = 404
// bytes of the 0x1000 before the mesh.
constexpr u32 set_at = 0x80150000, block_at = 0x80151000, mesh_at = 0x80152000, vertices_at = 0x80153000,
              primitives_at = 0x80156000, keys_at = 0x80158000, view_at = 0x80158100;

// A discharge set of the blade's size (17 nodes, 16 links) on its block and
// bolt mesh, with the game's maths tables.
struct discharge_fixture {
    // The machine has to be declared first, because members are built in declaration order and the
    // views below bind to its context.
    game_machine m;
    guest_context& ctx = m.ctx;
    discharge_set s{ctx, set_at};
    mesh_instance mesh{ctx, mesh_at};
    call_recorder log;

    explicit discharge_fixture(u16 nodes = 17, u16 links = 16) {
        s.set_node_capacity(nodes);
        s.set_link_capacity(links);
        s.set_nodes(block_at);
        // Nodes and links share one block, links directly behind the last node, so the offset
        // depends on the node capacity.
        s.set_links(block_at + discharge_node::record_size * nodes);
        s.set_bolt_mesh(mesh_at);
        // A link's ribbon owns 18 vertices, six rows of three: the centre, then one edge on either
        // side.
        mesh.set_vertex_capacity((u16)(18 * links));
        mesh.set_vertices(vertices_at);
        mesh.set_primitives(primitives_at);
        // Far above the last eight frames, so fading stays out of the tests that do not ask for
        // it.
        mesh.set_countdown(100);
        seed_maths_tables(ctx);  // the sine table and the native normalising
        main_view.set(ctx, view_at);
        bolt_mesh_descriptor(ctx).set_colour_keys(keys_at);
    }
    discharge_node node(u32 i) const { return table_entry<discharge_node>(ctx, s.nodes(), i); }
    // A link owns ten primitives: two for each of the five stretches between its six rows.
    mesh_primitive prim(u32 link, u32 p) const {
        return table_entry<mesh_primitive>(ctx, primitives_at, 10 * link + p);
    }
    mesh_vertex vertex(u32 i) const { return table_entry<mesh_vertex>(ctx, vertices_at, i); }
    u32 add(s16 x, s16 y, s16 heading = 0, s16 speed = 0) {
        // x goes in the low half and y in the high half. The step through u16 stops a negative x
        // from spreading its sign bits over y: (-5, 7) becomes 0x0007fffb.
        return call<discharge_node_add>(ctx, s, (u32)(u16)x | ((u32)(u16)y << 16), heading, speed);
    }
    // A root at the centre with three children on the x axis and the y axis.
    void start() {
        // Afterwards node 0 is the root and link k - 1 leads to node k, for k from 1 to 3; later
        // tests count on these indices.
        s.set_node_count(0);
        s.set_link_count(0);
        add(0, 0);
        // A full turn is 4096, so these headings point along +x, +y and -x.
        for (s16 h : {0, 1024, 2048}) {
            const u32 k = add(0, 0, h, 40);
            call<discharge_link_add>(ctx, s, (u16)0, (u16)k);
        }
    }
};

TEST(discharge_set_create, counts_the_descriptor_prepares_primitives_and_windows_large_meshes) {
    struct row {
        u16 links;
        bool windowed;
    };
    // 16 links need 288 vertices and get the windowed form; 5 links need 90 and do without it.
    for (row r : {row{16, true}, row{5, false}}) {
        discharge_fixture f(17, r.links);
        // The value given to the recorder is what the watched call returns, so creation receives
        // the block and mesh addresses the fixture already uses.
        f.log.watch(heap_alloc::address, block_at);
        f.log.watch(mesh_instance_create::address, mesh_at);
        f.log.watch_all({colour_ramp_build::address, mesh_instance_attach::address});
        // A marker in the very last vertex, to show below that clearing reaches the end of the
        // table.
        f.vertex(18 * r.links - 1).set_v(2, 77);
        call<discharge_set_create>(f.ctx, f.s, (u16)17, r.links);
        EXPECT_EQ(f.log.to(heap_alloc::address)[0].a0, 20u * 17 + 4u * r.links);
        EXPECT_EQ(f.log.to(heap_alloc::address)[0].a1, discharge_heap_tag);
        EXPECT_EQ(f.s.links(), block_at + 20u * 17);
        EXPECT_EQ(f.log.to(colour_ramp_build::address)[0].a0, keys_at);
        EXPECT_EQ(bolt_mesh_descriptor(f.ctx).vertex_capacity(), 18u * r.links);
        EXPECT_EQ(bolt_mesh_descriptor(f.ctx).primitive_capacity(), 10u * r.links);
        EXPECT_EQ(f.log.to(mesh_instance_attach::address)[0].a1, view_at);
        EXPECT_EQ(f.mesh.flags(), mesh_instance_bits::hidden | (r.windowed ? mesh_instance_bits::block_projection : 0));
        EXPECT_EQ(f.mesh.vertex_count(), 18u * r.links);
        EXPECT_EQ(f.mesh.depth_bias(), -96);
        EXPECT_EQ(f.vertex(18 * r.links - 1).v(2), 0);
        // The last primitive of the last link shows that preparation covers the whole table. Its
        // stretch is the fifth, with colours 5 and 6, where the first stretch has 1 and 2.
        const mesh_primitive last = f.prim(r.links - 1, 9);
        EXPECT_EQ(last.kind(), 12u);
        EXPECT_EQ(last.page_byte(), 32u);
        EXPECT_EQ(last.colour_index(0), 5);
        EXPECT_EQ(last.colour_index(1), 6);
        EXPECT_EQ(f.prim(0, 0).colour_index(0), 1);
        EXPECT_EQ(f.prim(0, 0).colour_index(1), 2);
    }
}

// Creations that fail leave 0 in the set, and nothing writes through or frees a 0.
TEST(discharge_set_create, failed_block_or_mesh_stays_zero_and_is_passed_by) {
    for (bool block_made : {false, true}) {
        discharge_fixture f;
        f.log.watch(heap_alloc::address, block_made ? block_at : 0);
        f.log.watch(mesh_instance_create::address, 0);
        f.log.watch_all({colour_ramp_build::address, mesh_instance_attach::address, heap_free::address,
                         mesh_instance_release_chain::address});
        // The fixture stored non-zero pointers beforehand, so the zeros read below must have been
        // written by this call.
        call<discharge_set_create>(f.ctx, f.s, (u16)17, (u16)16);
        EXPECT_EQ(f.s.bolt_mesh(), 0u);
        EXPECT_EQ(f.s.nodes(), block_made ? block_at : 0u);
        // Without a block the link pointer has to be 0 too; a bare 0 + 340 would slip past a test
        // for zero.
        EXPECT_EQ(f.s.links(), block_made ? block_at + 340 : 0u);
        EXPECT_TRUE(f.log.to(mesh_instance_attach::address).empty());
        f.start();
        EXPECT_EQ(f.s.link_count(), block_made ? 3u : 0u);
        // Twenty frames outlast the countdown of 4 to 7 given to new nodes, so branching falls due
        // within the run even though the mesh is absent.
        for (int frame = 0; frame < 20; ++frame) call<discharge_set_update>(f.ctx, f.s);
        call<discharge_set_release>(f.ctx, f.s);
        EXPECT_EQ(f.log.to(heap_free::address).size(), block_made ? 1u : 0u);
        EXPECT_TRUE(f.log.to(mesh_instance_release_chain::address).empty());
    }
}

TEST(discharge_set_release, frees_the_block_and_the_mesh_chain) {
    discharge_fixture f;
    f.log.watch_all({heap_free::address, mesh_instance_release_chain::address});
    call<discharge_set_release>(f.ctx, f.s);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{heap_free::address, mesh_instance_release_chain::address}));
    EXPECT_EQ(f.log.calls[0].a0, block_at);
    EXPECT_EQ(f.log.calls[1].a0, mesh_at);
}

TEST(discharge_node_add, heading_and_speed_give_the_velocity_and_a_short_countdown) {
    discharge_fixture f;
    // The new node takes the old count as its index, so it lands in slot 2 and that index is
    // returned.
    f.s.set_node_count(2);
    game_random_seed.set(f.ctx, 0);  // the next value is 0: countdown 4
    // 1024 + 4096 wraps to 1024, a quarter turn, which puts the whole speed on y: (0, 40).
    EXPECT_EQ(f.add(-5, 7, 1024 + 4096, 40), 2u);  // the heading is taken modulo 4096
    const discharge_node n = f.node(2);
    EXPECT_EQ(f.s.node_count(), 3u);
    EXPECT_EQ(n.p(0), -5);
    EXPECT_EQ(n.p(1), 7);
    EXPECT_EQ(n.velocity(0), 0);
    EXPECT_EQ(n.velocity(1), 40);
    EXPECT_EQ(n.countdown(), 4u);
    EXPECT_EQ(n.flags(), 0u);
    for (int i = 0; i < 50; ++i) {
        // A negative speed runs against the heading: half a turn with -40 gives +40 along x.
        f.add(0, 0, 2048, -40);
        const discharge_node m = f.node(f.s.node_count() - 1u);
        EXPECT_GE(m.countdown(), 4u);
        EXPECT_LE(m.countdown(), 7u);
        EXPECT_EQ(m.velocity(0), 40);
        // Going back to three nodes makes each pass reuse slot 3; fifty added nodes would not fit
        // a block of 17.
        f.s.set_node_count(3);
    }
}

TEST(discharge_link_add, corners_run_along_the_ribbon_and_tips_continue) {
    for (u16 links : {16, 5}) {
        discharge_fixture f(17, links);
        f.start();
        const bool windowed = links == 16;
        // Link 1 (vertices 18..35): window or absolute corners.
        const mesh_primitive p0 = f.prim(1, 0), p1 = f.prim(1, 1), p8 = f.prim(1, 8);
        // Windowed corners count from the link's own first vertex, which is kept in the vertex
        // base. Otherwise they are absolute, so link 1 starts at 18.
        const u16 base = windowed ? 0 : 18;
        EXPECT_EQ(p0.vertex_index(0), base);
        EXPECT_EQ(p0.vertex_index(1), base + 3);
        EXPECT_EQ(p0.vertex_index(2), base + 1);
        EXPECT_EQ(p0.vertex_index(3), base + 4);
        EXPECT_EQ(p1.vertex_index(2), base + 2);
        EXPECT_EQ(p1.vertex_index(3), base + 5);
        EXPECT_EQ(p8.vertex_index(0), base + 12);
        EXPECT_EQ(p8.vertex_index(3), base + 16);
        EXPECT_EQ((p0.prim_flags() & 0x20) != 0, windowed);
        if (windowed) {
            EXPECT_EQ(p0.vertex_base(), 18u);
            EXPECT_EQ(p0.vertex_end(), 36u);
        }
        // The capacity follows the links in use, 3 x 10, and not the 160 the table could hold.
        EXPECT_EQ(f.mesh.primitive_capacity(), 30u);
        // Linking marks the node it starts from, and a marked node does not branch in the update.
        EXPECT_EQ(f.node(0).flags(), 1u);
        EXPECT_EQ(f.node(1).flags(), 0u);
        // A branch from node 2 continues link 1 only.
        for (u32 k = 0; k < 3; ++k) f.prim(k, 8).set_colour_index(1, 5), f.prim(k, 9).set_colour_index(1, 5);
        const u32 c = f.add(0, 0);
        // Node 2 is the far end of link 1, so that tip changes to colour 6 and runs on. The new
        // link 3 ends in colour 0, and the marker 5 must survive on links 0 and 2.
        call<discharge_link_add>(f.ctx, f.s, (u16)2, (u16)c);
        EXPECT_EQ(f.prim(1, 8).colour_index(1), 6);
        EXPECT_EQ(f.prim(1, 9).colour_index(1), 6);
        EXPECT_EQ(f.prim(0, 8).colour_index(1), 5);
        EXPECT_EQ(f.prim(2, 9).colour_index(1), 5);
        EXPECT_EQ(f.prim(3, 8).colour_index(1), 0);
        EXPECT_EQ(f.prim(3, 9).colour_index(1), 0);
        EXPECT_EQ(f.s.link_count(), 4u);
    }
}

TEST(discharge_set_update, damping_truncates_toward_zero) {
    struct row {
        s16 in, out;
    };
    // The rows fit a factor of 121 / 128: 200 gives 189.06, cut to 189. Rounding down instead
    // would turn -200 into -190 and leave -1 at -1 for good.
    for (row r : {row{1, 0}, row{-1, 0}, row{128, 121}, row{-128, -121}, row{200, 189}, row{-200, -189}}) {
        discharge_fixture f;
        f.start();
        const discharge_node n = f.node(1);
        n.set_flags(1);  // no branch
        n.set_velocity(0, r.in);
        n.set_velocity(1, (s16)-r.in);
        // Starting from (0, 0), the new position equals the step taken, which shows that damping
        // comes before the move.
        n.set_position_word(0);
        call<discharge_set_update>(f.ctx, f.s);
        EXPECT_EQ(n.velocity(0), r.out) << r.in;
        EXPECT_EQ(n.velocity(1), (s16)-r.out) << r.in;
        EXPECT_EQ(n.p(0), r.out);
        EXPECT_EQ(n.p(1), (s16)-r.out);
    }
}

TEST(discharge_set_update, the_root_stays_and_growth_stops_below_the_capacities) {
    discharge_fixture f;
    f.start();
    // A countdown of 1 runs out in the next update, so all three children branch together; the
    // root is already marked.
    for (u32 i = 1; i < 4; ++i) f.node(i).set_countdown(1);
    call<discharge_set_update>(f.ctx, f.s);
    // Nodes 1..3 branched at once; their children were added in the same pass.
    EXPECT_EQ(f.node(0).p(0), 0);
    EXPECT_EQ(f.node(0).p(1), 0);
    EXPECT_EQ(f.node(1).p(0), 37);  // 40 damped once
    // Each of the three nodes adds two children and two links: 4 + 6 nodes and 3 + 6 links.
    EXPECT_EQ(f.s.node_count(), 10u);
    EXPECT_EQ(f.s.link_count(), 9u);
    const discharge_link l3 = table_entry<discharge_link>(f.ctx, f.s.links(), 3);
    EXPECT_EQ(l3.from(), 1u);
    EXPECT_EQ(l3.to(), 4u);
    // Its two children leave at the same angle on either side of its heading.
    const s32 turn = f.node(4).heading() - f.node(1).heading();
    // At 4096 to the turn this is between 22.5 and about 45 degrees.
    EXPECT_GE(turn, 256);
    EXPECT_LE(turn, 510);
    EXPECT_EQ(f.node(5).heading(), f.node(1).heading() - turn);
    EXPECT_EQ(table_entry<discharge_link>(f.ctx, f.s.links(), 4).to(), 5u);
    for (int frame = 0; frame < 60; ++frame) call<discharge_set_update>(f.ctx, f.s);
    // Children come in pairs, 10, 12, 14, 16, and another pair would need 18 of the 17 nodes and
    // 17 of the 16 links.
    EXPECT_EQ(f.s.node_count(), 16u);
    EXPECT_EQ(f.s.link_count(), 15u);
    EXPECT_EQ(f.mesh.primitive_capacity(), 150u);
}

TEST(discharge_set_update, ribbon_rows_and_edges) {
    discharge_fixture f;
    f.s.set_node_count(0);
    f.s.set_link_count(0);
    f.add(100, 50);
    f.add(100, 50);   // coincident: every row collapses onto the node
    f.add(600, 50);   // along +x
    call<discharge_link_add>(f.ctx, f.s, (u16)0, (u16)1);
    call<discharge_link_add>(f.ctx, f.s, (u16)0, (u16)2);
    // Marked nodes do not branch, which keeps the set at the two links measured below.
    for (u32 i = 0; i < 3; ++i) f.node(i).set_flags(1);
    f.node(1).set_velocity(0, 0), f.node(1).set_velocity(1, 0);
    f.node(2).set_velocity(0, 0), f.node(2).set_velocity(1, 0);
    call<discharge_set_update>(f.ctx, f.s);
    // A link of no length has no direction, so even the edge vertices must stay on the node
    // instead of moving 32 away.
    for (u32 v = 0; v < 18; ++v) {
        EXPECT_EQ(f.vertex(v).v(0), 100) << v;
        EXPECT_EQ(f.vertex(v).v(1), 50) << v;
    }
    // Link 1: centre rows step 100 along x with at most 9.4 % sideways, edges 32 away.
    for (u32 j = 0; j < 6; ++j) {
        const mesh_vertex c = f.vertex(18 + 3 * j), e1 = f.vertex(18 + 3 * j + 1), e2 = f.vertex(18 + 3 * j + 2);
        EXPECT_EQ(c.v(0), 100 + 100 * (s32)j) << j;
        EXPECT_LE(std::abs(c.v(1) - 50), 47) << j;
        // The end rows get no sideways shift, so ribbons that share a node meet there.
        if (j == 0 || j == 5) {
            EXPECT_EQ(c.v(1), 50);
        }
        EXPECT_EQ(e1.v(0), c.v(0));
        // Edges are measured from the shifted centre of their own row, which keeps the width
        // constant along the ribbon.
        EXPECT_EQ(e1.v(1), c.v(1) + 32);
        EXPECT_EQ(e2.v(1), c.v(1) - 32);
    }
}

TEST(discharge_set_update, fades_over_the_last_eight_frames) {
    struct row {
        s32 left;
        s16 fade;
    };
    // Below eight frames the fade is (8 - left) x 512, so 7 gives 512 and 0 gives 4096.
    for (row r : {row{8, 99}, row{7, 512}, row{1, 3584}, row{0, 4096}}) {
        discharge_fixture f;
        f.start();
        // The marker 99 tells an untouched fade from a written 0, which is what the formula would
        // give at 8.
        f.mesh.set_fade(99);
        f.mesh.set_countdown(r.left);
        call<discharge_set_update>(f.ctx, f.s);
        EXPECT_EQ(f.mesh.fade(), r.fade) << r.left;
    }
}

}  // namespace
