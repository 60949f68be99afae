// Level 4a's rail car on a small node path (tovak4a_rail_fixture.h).
#include <gtest/gtest.h>

#include "tests/game/overlays/area4/tovak4a_rail_fixture.h"

using namespace area4_test;

// Runs the rail car routines against the fixture's small node path and checks the fields they
// leave and the calls they make. The entity's state_a holds the node the car is on and state_b its
// place t on the segment to the next node, from 0 to 4095. Loading a segment turns the node's
// table word and the switch bits into four nodes and their points, and placing and updating the
// car work from those. Tests that skip rail_car_create therefore call stand() first, which sets
// node and t and loads the segment.
TEST(rail_car, segment_load_follows_the_switch_bits) {
    struct load_case {
        u32 node;
        u8 switches;
        s32 previous, next, after;
    };
    // Only node 2 has a junction. With bit 0 set, node 1 still leads to 2, but its after node
    // changes from 3 to 5, because the after node comes from node 2's own word. 0xe sets bits 1 to
    // 3 and leaves bit 0 clear, so node 2 keeps its normal links. Nodes 4 and 6 name themselves as
    // next, which is how a forward end looks here.
    const load_case cases[] = {
        {1, 0, 0, 2, 3},  {1, 1, 0, 2, 5},   // the node after next is a junction
        {2, 0, 1, 3, 4},  {2, 1, 1, 5, 6},   {2, 0xe, 1, 3, 4},  // other switches: normal links
        {0, 0, 0, 1, 2},  {4, 0, 3, 4, 4},   {6, 1, 5, 6, 6},
    };
    for (const load_case& c : cases) {
        rail_machine m;
        m.enable(c.switches);
        call<rail_car_segment_load>(m.ctx, c.node);
        EXPECT_EQ(m.p.previous_node(), c.previous) << c.node << " " << (int)c.switches;
        EXPECT_EQ(m.p.next_node(), c.next) << c.node;
        EXPECT_EQ(m.p.after_node(), c.after) << c.node;
        EXPECT_EQ(m.p.current_point(), point_at(c.node));
        EXPECT_EQ(m.p.previous_point(), point_at((u32)c.previous));
        EXPECT_EQ(m.p.next_point(), point_at((u32)c.next));
        EXPECT_EQ(m.p.after_point(), point_at((u32)c.after));
    }
    // A node past the table, or one whose link is, is refused and changes nothing.
    for (u32 bad : {7u, 28u, 63u, 200u}) {
        rail_machine m;
        // A good load of node 1 first gives the record known contents, so next node 2 and node 1's
        // point still being there shows that the refused load wrote neither.
        m.stand(1, 0);
        call<rail_car_segment_load>(m.ctx, bad);
        EXPECT_EQ(m.p.next_node(), 2) << bad;
        EXPECT_EQ(m.p.current_point(), point_at(1)) << bad;
        EXPECT_NE(m.read_file("qel.log").find("the car stands"), std::string::npos) << bad;
    }
}

TEST(rail_car, creation_builds_points_and_places_from_the_entity) {
    {
        // A car kept on a node past the table stands: nothing is placed and it does not move.
        rail_machine bad;
        bad.e.set_state_a(40);
        call<rail_car_create>(bad.ctx);
        EXPECT_TRUE(bad.to({catmull_rom::address}).empty());
        // 0x4 is the flag that asks for forward drive. Without it the car would stand anyway and
        // the speed check would prove nothing.
        bad.p.forward_point().set_flags(0x4);
        call<rail_car_update>(bad.ctx);
        EXPECT_EQ(bad.p.speed(), 0);
        EXPECT_EQ(bad.e.state_b(), 0u);
    }
    rail_machine m;
    const collision_body body(m.ctx, car_body_at);
    m.e.set_state_a(2), m.e.set_state_b(1024);
    call<rail_car_create>(m.ctx);
    for (u32 i = 0; i < 2; ++i) {
        const collision_prim s(m.ctx, body.prims() + collision_prim::record_size * i);
        EXPECT_EQ(s.flags(), 320);
        EXPECT_EQ(s.surface_flags(), 0xc000c000u);
    }
    EXPECT_EQ(body.summary(), 0x8000);
    EXPECT_EQ(view_item(m.ctx, car_item_at).flags(), 0x80u);
    EXPECT_EQ(m.p.mesh(), car_mesh_at);
    EXPECT_EQ(mesh_instance(m.ctx, car_mesh_at).depth_bias(), -1);
    // The order matters: the forward point is registered and given its mesh effect before the back
    // point. The last argument of the effect call, 0 or 1, tells the two apart.
    EXPECT_EQ(m.to({interact_point_register::address, mesh_face_effect_spawn::address}),
              (std::vector<timed_call>{{interact_point_register::address, m.p.forward_point().at, 9, car_at + 20, 0},
                                       {mesh_face_effect_spawn::address, m.p.forward_point().at, car_mesh_at, 0, 0},
                                       {interact_point_register::address, m.p.back_point().at, 9, car_at + 20, 0},
                                       {mesh_face_effect_spawn::address, m.p.back_point().at, car_mesh_at, 1, 0}}));
    // Nothing in this test loads a segment by hand, so next node 3 shows that creation does it.
    EXPECT_EQ(m.p.next_node(), 3);
    EXPECT_EQ(m.mr.spin_target(0), (s16)(point_x(2) + (point_x(3) - point_x(2)) / 4));
    EXPECT_EQ(m.mr.spin_target(1), point_y(2));
    EXPECT_EQ(m.mr.yaw(), 2148);
    EXPECT_EQ(m.mr.commands() & 5, 5u);
    EXPECT_EQ(m.p.sound(), -1);
    EXPECT_EQ(m.p.pitch(), 7680);
    EXPECT_EQ(m.p.pitch_step(), 256);

}

TEST(rail_car, drive_roll_out_and_pitch_frame_by_frame) {
    struct frame_case {
        bool forward, back;
        s32 speed, t, pitch, step;
        s32 sound;
    };
    // The car moves 50 units a frame (3-4-5 against the motion record), so a
    // driven frame asks for 7680 + 400.
    const frame_case frames[] = {
        {true, false, 4, 4, 7680, 256, (s32)running},      // starts the running sound
        {true, false, 8, 12, 8080, 1, (s32)running},
        {true, true, 12, 24, 8080, 1, (s32)running},        // forward wins
        {false, false, 10, 34, 8077, 3, (s32)running},      // rolling out: step grows by 2
        {false, false, 8, 42, 8072, 5, (s32)running},
        {false, true, 4, 46, 8080, 1, (s32)running},
        {false, false, 2, 48, 8077, 3, (s32)running},
        {false, false, 0, 48, 7680, 256, -1},               // at rest: sound stopped
        {false, true, -4, 44, 7680, 256, (s32)running},
    };
    rail_machine m;
    m.stand(1, 0);
    // stand() does not run creation, so the idle values that creation would leave (no sound, pitch
    // 7680, step 256) are written here by hand.
    m.p.set_sound(-1), m.p.set_pitch(7680), m.p.set_pitch_step(256);
    m.car.set_position_x(30), m.car.set_position_y(40);
    int i = 0;
    // A driven frame changes speed by 4 toward the pressed side, and an undriven one brings it 2
    // nearer to zero. The new speed is added to t in the same frame: 4, then 4 + 8 = 12, then 12 +
    // 12 = 24. While rolling out, the step grows first and is then taken off the pitch: 1 + 2 = 3
    // gives 8077, then 3 + 2 = 5 gives 8072.
    for (const frame_case& f : frames) {
        m.p.forward_point().set_flags(f.forward ? 0x4 : 0);
        m.p.back_point().set_flags(f.back ? 0x4 : 0);
        call<rail_car_update>(m.ctx);
        EXPECT_EQ(m.p.speed(), f.speed) << i;
        EXPECT_EQ((s32)m.e.state_b(), f.t) << i;
        EXPECT_EQ(m.p.pitch(), f.pitch) << i;
        EXPECT_EQ(m.p.pitch_step(), f.step) << i;
        EXPECT_EQ(m.p.sound(), f.sound) << i;
        // With the enable bit set, the update must leave the forward point selectable, so 0x800
        // has to be clear in each frame.
        EXPECT_EQ(m.p.forward_point().flags() & 0x800, 0u) << i;
        ++i;
    }
    // The sound starts in the first frame, stops once at rest and starts again in the last frame,
    // which makes one stop and two plays. A play call per driven frame would break the count.
    EXPECT_EQ(m.to({sound_stop::address}).size(), 1u);
    EXPECT_EQ(m.to({sound_play::address}).size(), 2u);
    const std::vector<timed_call> pitch = m.to({sound_pitch_set::address});
    ASSERT_FALSE(pitch.empty());
    EXPECT_EQ(pitch[0], (timed_call{sound_pitch_set::address, running, 1, 8080, 0}));
}

TEST(rail_car, both_path_ends_stop_the_car_with_the_stop_sound) {
    struct end_case {
        u32 node;
        s32 t, speed;
        bool forward;
        u32 node_after;
        s32 t_after;
    };
    // Each case steps past its segment. From node 1, 4090 + 80 = 4170 carries over as 74 on node
    // 2; from node 2, 20 - 80 = -60 becomes 4036 on node 1. At an end, t is held at 4095 or 0 and
    // the node stays. Node 3 counts as an end because node 4 leads only to itself, so the car
    // never enters 4.
    const end_case cases[] = {
        {3, 4090, 80, true, 3, 4095},   // segment 3 -> 4 leads to the end
        {0, 10, -80, false, 0, 0},      // node 0 ends the path backward
        {1, 4090, 80, true, 2, 4090 + 80 - 4096},  // across a node boundary (speed stays at 80)
        {2, 20, -80, false, 1, 20 - 80 + 4096},
        {6, 4050, 80, true, 6, 4095},   // the alternate branch ends at 6
    };
    for (const end_case& c : cases) {
        rail_machine m;
        m.stand(c.node, c.t);
        m.p.set_speed(c.speed);
        // A running sound has to be in place, or there would be nothing for the end of the path to
        // stop.
        m.p.set_sound((s32)running);
        (c.forward ? m.p.forward_point() : m.p.back_point()).set_flags(0x4);
        call<rail_car_update>(m.ctx);
        EXPECT_EQ(m.e.state_a(), c.node_after) << c.node;
        EXPECT_EQ((s32)m.e.state_b(), c.t_after) << c.node;
        // Since each case overshoots, an unchanged node can only mean that the path ended there.
        const bool ended = c.node_after == c.node;
        EXPECT_EQ(m.p.speed(), ended ? 0 : c.speed) << c.node;
        if (ended) {
            EXPECT_EQ(m.to({sound_stop::address, sound_play::address}),
                      (std::vector<timed_call>{{sound_stop::address, running, 1, 0, 0},
                                               {sound_play::address, at(0xe8a8), 0, 0, 0}}))
                << c.node;
            EXPECT_EQ(m.p.sound(), -1);
            // Pressing on against the end moves it no further.
            call<rail_car_update>(m.ctx);
            EXPECT_EQ((s32)m.e.state_b(), c.t_after);
        }
    }
}

TEST(rail_car, a_link_past_the_table_stops_the_car_as_a_path_end) {
    rail_machine m;
    // 6 now leads to 7 and 8, and 8's next link (30) lies past the table.
    const u32 words[3] = {node(5, 7), node(6, 8), node(7, 30)};
    // The words must be in the table before stand() below, which loads node 6 from them.
    for (u32 i = 0; i < 3; ++i) guest_write32(m.ctx, at(0xf464) + 4 * (6 + i), words[i]);
    m.stand(6, 4090);
    // Node 6 itself loads, with 7 next and 8 after. The refusal comes only on crossing into 7,
    // whose after node would be 30, so the car is held at 4095 on node 6.
    ASSERT_EQ(m.p.after_node(), 8);
    m.p.set_speed(80);
    m.p.forward_point().set_flags(0x4);
    call<rail_car_update>(m.ctx);
    EXPECT_EQ(m.e.state_a(), 6u);
    EXPECT_EQ(m.e.state_b(), 4095u);
    EXPECT_EQ(m.p.speed(), 0);
    EXPECT_NE(m.read_file("qel.log").find("the car stands"), std::string::npos);
}

TEST(rail_car, place_hands_the_debug_calls_their_arguments) {
    rail_machine m;
    const image_variable<s32> index{tovak4a_image, 0xf940};
    // 79 is the last of the ring's 80 entries, so this one call covers both the write to the final
    // slot and the wrap of the index to 0.
    index.set(m.ctx, 79);
    m.stand(2, 2048);
    call<rail_car_place>(m.ctx);
    const u32 ring = at(0xf6c0);
    ASSERT_EQ(m.marks->calls.size(), 84u);
    for (u32 i = 0; i < 80; ++i) {
        // Marks run from the newest entry back to the oldest: i = 0 gives entry 79 and i = 79
        // gives entry 0. The second argument fades with age, from 255 * 256 down to (255 - 126) *
        // 256.
        const u32 k = (79 + 80 - i) % 80;
        EXPECT_EQ(m.marks->calls[i].a[0], ring + 8 * k) << i;
        EXPECT_EQ(m.marks->calls[i].a[1], (255 - i * 128 / 80) * 256) << i;
        EXPECT_EQ(m.marks->calls[i].a[2], 3u);
        EXPECT_EQ(m.marks->calls[i].a[3], 1u);
    }
    for (u32 i = 0; i < 4; ++i) {
        // For a car on node 2 these are the previous, current, next and after nodes, marked after
        // the 80 trail entries.
        const u32 nodes[4] = {1, 2, 3, 4};
        EXPECT_EQ(m.marks->calls[80 + i].a[0], point_at(nodes[i]));
        EXPECT_EQ(m.marks->calls[80 + i].a[1], 255u);
        EXPECT_EQ(m.marks->calls[80 + i].a[2], 5u);
    }
    EXPECT_EQ(index(m.ctx), 0);
    // The car's position goes into the slot the index named before the call. Halfway from node 2
    // to node 3, x is 2500.
    EXPECT_EQ((s16)guest_read16(m.ctx, ring + 8 * 79), (s16)(point_x(2) + (point_x(3) - point_x(2)) / 2));
    ASSERT_EQ(m.texts->calls.size(), 3u);
    const stub_call& a = m.texts->calls[0];
    const stub_call& b = m.texts->calls[1];
    const stub_call& c = m.texts->calls[2];
    EXPECT_EQ((std::vector<u32>{a.a[0], a.a[1], a.a[2], a.a[3]}), (std::vector<u32>{388, 20, 0xffff00, at(0x5c)}));
    // The first four arguments travel in registers and the rest on the guest stack, so the four
    // node numbers are read from there.
    EXPECT_EQ((std::vector<u32>{b.a[0], b.a[1], b.a[2], b.a[3], b.stack[0], b.stack[1], b.stack[2], b.stack[3]}),
              (std::vector<u32>{388, 30, 0xff4040, at(0x68), 1, 2, 3, 4}));
    EXPECT_EQ((std::vector<u32>{c.a[0], c.a[1], c.a[2], c.a[3], c.stack[0]}),
              (std::vector<u32>{388, 45, 0xff4080, at(0x78), 2048}));
    // An index outside the ring starts at its first entry.
    index.set(m.ctx, 500);
    call<rail_car_place>(m.ctx);
    EXPECT_EQ(index(m.ctx), 1);
}

TEST(rail_car, enable_bit_clear_makes_both_points_unselectable_and_the_car_stands) {
    rail_machine m;
    m.stand(1, 100);
    // The fixture's constructor enables the rail, so the whole state byte is cleared here to take
    // the enable bit away.
    guest_write8(m.ctx, state_byte_at, 0);
    m.p.forward_point().set_flags(0x4);
    m.p.set_speed(40);
    call<rail_car_update>(m.ctx);
    // 0x800 is added to the flags and the pending 0x4 is kept, which gives 0x804. The update must
    // not act on that press: t stays at 100, and the speed of 40 is neither raised nor worn down.
    EXPECT_EQ(m.p.forward_point().flags(), 0x804u);
    EXPECT_EQ(m.p.back_point().flags(), 0x800u);
    EXPECT_EQ(m.e.state_b(), 100u);
    EXPECT_EQ(m.p.speed(), 40);
    EXPECT_TRUE(m.calls.empty());
}
