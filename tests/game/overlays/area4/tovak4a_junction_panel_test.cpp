// Level 4a's junction panel with the rail car of tovak4a_rail_fixture.h and
// a chain of linked records behind a level_ref_find stand-in.
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_table.h"
#include "game/records/junction_panel_record.h"
#include "game/records/texture_frame.h"
#include "tests/game/overlays/area4/tovak4a_rail_fixture.h"

using namespace area4_test;

namespace {

// Each structure has its own stretch of guest memory. The eight faces take 32 bytes each, 0x100 in
// all.
constexpr u32 panel_at = 0x80190000, panel_entity_at = 0x80190400, panel_mesh_at = 0x80191000,
              faces_at = 0x80191100, linked_at = 0x80194000, frames_at = 0x80193000;
// The refusal sound is a full address, while the panel's other sounds are offsets in the level's
// image. 88 is the handle the sound_play stub returns, and the panel keeps it to stop the sound
// later.
constexpr u32 refusal = 0x800d2d34, buzz = 88;
// The first entry is the lit lamp, the second the dark one, and the last three are the flicker
// textures of a disabled panel. The index here is the k of the corner functions.
constexpr u32 textures[5] = {1971, 1973, 1982, 2017, 2018};

// Corner n (1..4) of texture k: u 0x20 + 4k + n, v 0x80 + 4k + n.
constexpr u8 corner_u(u32 k, u32 n) { return (u8)(0x20 + 4 * k + n); }
// Over all five textures u runs from 0x21 to 0x34 and v from 0x81 to 0x94, without repeats. Any
// coordinate byte found in a face therefore tells its texture, its corner and its axis.
constexpr u8 corner_v(u32 k, u32 n) { return (u8)(0x80 + 4 * k + n); }
// u is the low byte and v the high one, so corner 1 of texture 0 is 0x8121.
constexpr u16 corner(u32 k, u32 n) { return (u16)(corner_u(k, n) | corner_v(k, n) << 8); }

// What link() writes into one record: its type, the switch bit it belongs to, and a mode that for
// lamps decides about mirroring.
struct linked {
    u16 type;
    u32 bit, mode;
};

struct panel_machine : rail_machine {
    // Members are built after the rail_machine base, so ctx already exists here. The private block
    // follows directly after the object.
    game_object o{ctx, panel_at};
    junction_panel_record p{ctx, panel_at + game_object::record_size};
    std::vector<u32> chain;  // linked records after the panel's entity
    int loop_to = -1;        // where the chain goes on after its last record

    panel_machine() {
        o.set_private_block(p.at);
        o.set_entity(panel_entity_at);
        o.set_position_x(123);
        // junction_panel_update, junction_panel_create and junction_panel_release take no object
        // argument and work on the current object, so it has to be set before they run.
        current_object.set(ctx, o.at);
        p.set_mesh(panel_mesh_at);
        p.set_buzz(-1);
        const mesh_instance m(ctx, panel_mesh_at);
        // Faces 0 to 3 belong to the buttons and faces 4 to 7 are the lamps of switches 0 to 3.
        m.set_primitives(faces_at), m.set_primitive_count(8);
        level_data_pointer.set(ctx, 0x80192000);
        level_data(ctx, 0x80192000).set_object_defs(0x80192100);
        entity_table(ctx, 0x80192100).set_count(40);
        for (u32 k = 0; k < 5; ++k) {
            const texture_frame f(ctx, frames_at + 16 * k);
            // The colour table id is set to the texture's own number, which is what lets
            // texture_of() tell which texture a face was given.
            f.set_clut((u16)textures[k]);
            f.set_page((u16)(0x10 + k));
            f.set_corner0_uv(corner(k, 1)), f.set_corner1_uv(corner(k, 2));
            f.set_corner2(corner(k, 3)), f.set_corner3(corner(k, 4));
            texture_frame_table.set(ctx, textures[k], f.at);
        }
        // Replaces the search for linked records with a walk over chain: a1 is the type filter, -1
        // for any type, and a2 is the record to go on from.
        stub_at<level_ref_find>([this](guest_context& c) {
            record(level_ref_find::address, c);
            c.v0() = next_linked(c, (s32)c.a1(), c.a2());
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            c.v0() = buzz;
        });
        watch<interact_point_attach, interact_point_unregister, mesh_instance_release_chain>();
    }
    // The panel's own entity as the start means the head of the chain; any other start goes on
    // behind that record. A start that is not in the chain ends with 0, unless loop_to is set.
    u32 next_linked(guest_context& c, s32 filter, u32 start) {
        size_t i = 0;
        if (start != panel_entity_at) {
            while (i < chain.size() && chain[i] != start) ++i;
            ++i;
        }
        // With loop_to set and no record of the wanted type the search would go round for ever, so
        // the stub gives up after 1000 steps.
        for (int guard = 0; guard < 1000; ++guard, ++i) {
            if (i >= chain.size()) {
                if (loop_to < 0) return 0;
                i = (size_t)loop_to;
            }
            if (filter == -1 || entity_record(c, chain[i]).type() == (u16)filter) return chain[i];
        }
        return 0;
    }
    // Ids count up from 500 in list order, so the third record is 502. A call starts writing at
    // linked_at again, so a machine should be given its records in a single call.
    void link(std::initializer_list<linked> records) {
        u32 at = linked_at;
        for (const linked& l : records) {
            const entity_record r(ctx, at);
            r.set_type(l.type), r.set_state_a(l.bit), r.set_state_b(l.mode), r.set_id((s32)(500 + chain.size()));
            chain.push_back(at);
            at += entity_record::record_size;
        }
    }
    mesh_primitive face(u32 k) { return mesh_primitive(ctx, faces_at + 32 * k); }
    // The texture number a face was given (its colour table id here), 0 none.
    u32 texture_of(u32 k) { return face(k).colour_lookup(); }
    // Bit 0x4 marks a pressed button. All four flags are cleared first, so the list given is the
    // complete set of pressed buttons.
    void press(std::initializer_list<u32> buttons) {
        for (u32 i = 0; i < 4; ++i) p.button(i).set_flags(0);
        for (u32 b : buttons) p.button(b).set_flags(0x4);
    }
    u8 state() { return guest_read8(ctx, state_byte_at); }
};

}  // namespace

TEST(junction_panel, throws_refusals_and_the_cars_links) {
    struct throw_case {
        const char* name;
        bool car;
        u32 car_node, car_next;
        u8 switches;
        s32 previous_after, after_after;  // the car's +28 and +36
        u8 state_after;
        bool refused;
    };
    // Node 2 is on switch 0 (button 3); 5 also is in these cases when `both`.
    const throw_case cases[] = {
        {"current node on the switch, not thrown", true, 2, 3, 0, 9, 44, 0x11, false},
        {"current node on the switch, thrown", true, 2, 3, 1, 1, 44, 0x10, false},
        {"next node on the switch", true, 1, 2, 0, 33, 5, 0x11, false},
        {"next node on the switch, thrown", true, 1, 2, 1, 33, 3, 0x10, false},
        {"both nodes on the switch", true, 2, 5, 0, 33, 44, 0x10, true},
        {"no car", false, 2, 3, 0, 33, 44, 0x11, false},
    };
    for (const throw_case& c : cases) {
        panel_machine m;
        // As the cases show, node 2 leads to 1 and 3 while its switch is not thrown and to 9 and 5
        // once it is. The third argument is the switch number plus 1, with 0 for none, as node 5
        // uses below.
        guest_write32(m.ctx, at(0xf464) + 4 * 2, node(1, 3, 1, 9, 5));
        guest_write32(m.ctx, at(0xf464) + 4 * 5, node(2, 6, std::string(c.name) == "both nodes on the switch" ? 1 : 0));
        m.enable(c.switches);
        // Without this entry the car is not found, but its record stays in memory. The 33 and 44
        // are thus checked in the "no car" case as well and must not change.
        if (c.car) m.objects[2065] = {car_at, 1};
        // The car's current node is read from its entity, and the next node from the car's own
        // record. When both lie on the pressed switch the throw is refused: the state stays 0x10,
        // the links stay as they were, and the refusal sound plays.
        m.e.set_state_a(c.car_node);
        m.p.set_mesh(panel_mesh_at);
        rail_car_record(m.ctx, car_at + game_object::record_size).set_next_node((s32)c.car_next);
        // 33 and 44 are not used by any node here, so a link that was rewritten can be told from
        // one left alone.
        rail_car_record(m.ctx, car_at + game_object::record_size).set_previous_node(33);
        rail_car_record(m.ctx, car_at + game_object::record_size).set_after_node(44);
        // Buttons and switches count in opposite directions: button 3 throws switch 0, and button
        // 0 throws switch 3.
        m.press({3});
        call<junction_panel_update>(m.ctx);
        const rail_car_record q(m.ctx, car_at + game_object::record_size);
        EXPECT_EQ(q.previous_node(), c.previous_after) << c.name;
        EXPECT_EQ(q.after_node(), c.after_after) << c.name;
        EXPECT_EQ(m.state(), c.state_after) << c.name;
        const std::vector<timed_call> sounds = m.to({sound_play::address});
        ASSERT_EQ(sounds.size(), 1u) << c.name;
        EXPECT_EQ(sounds[0].a0, c.refused ? refusal : at(0xe9a4)) << c.name;
    }
}

TEST(junction_panel, two_buttons_in_a_frame_throw_both_and_tell_the_linked_records) {
    panel_machine m;
    m.enable(0x2);
    // Records 500, 501 and 504 match a thrown switch by bit and have type 116 or 133. Record 502
    // has the bit of switch 1, which is not pressed, and 503 has another type. The mode plays no
    // part, as 504 shows.
    m.link({{116, 8, 0}, {133, 1, 0}, {133, 2, 0}, {50, 1, 0}, {116, 1, 1}});
    m.press({0, 3});
    call<junction_panel_update>(m.ctx);
    // The start value 0x12 gains bit 8 from button 0 and bit 1 from button 3, while switch 1 keeps
    // its bit.
    EXPECT_EQ(m.state(), 0x1b);
    // Button 0 throws switch 3, then button 3 switch 0; each tells its own records.
    EXPECT_EQ(m.to({send}), (std::vector<timed_call>{{send, 500, 0, 0, 0}, {send, 501, 0, 0, 0}, {send, 504, 0, 0, 0}}));
    EXPECT_EQ(m.to({sound_play::address}).size(), 2u);
}

TEST(junction_panel, lamps_light_their_switches_and_b_3_lights_none) {
    {
        // Disabled machinery: the lamps are left as they are.
        panel_machine off;
        // Switches 0 and 2 are thrown but the enable bit is clear, and that alone must keep the
        // lamp from being drawn.
        guest_write8(off.ctx, state_byte_at, 0x5);
        off.link({{116, 1, 0}});
        call<junction_panel_lamps>(off.ctx, off.o);
        EXPECT_EQ(off.texture_of(4), 0u);
    }
    panel_machine m;
    m.enable(0x5);
    // Bits 1, 2, 4 and 8 lead to faces 4 to 7. The value 3 is not a single switch bit and is
    // passed over, as is the type 133 record. The first and last records have mode 1, but just the
    // first has its switch thrown, so it alone is mirrored.
    m.link({{116, 1, 1}, {116, 2, 0}, {116, 4, 0}, {116, 3, 0}, {133, 8, 0}, {116, 8, 1}});
    call<junction_panel_lamps>(m.ctx, m.o);
    EXPECT_EQ(m.texture_of(4), 1971u);  // switch 0 thrown
    EXPECT_EQ(m.texture_of(5), 1973u);
    EXPECT_EQ(m.texture_of(6), 1971u);
    EXPECT_EQ(m.texture_of(7), 1973u);  // off: no mirror for the +56 mode
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(m.texture_of(k), 0u);  // b = 3 and the buttons' faces: untouched
    // Face 4 is lit and mirrored (bytes 25/29 and 27/31 swapped), face 6 lit in order.
    EXPECT_EQ(m.face(4).texture_pair(0), corner_u(0, 1) | corner_v(0, 3) << 8);
    // uv(n) is byte 24 + n of the face. The mirror exchanges the v values of corners 0 and 2 and
    // of corners 1 and 3, and leaves each u in place.
    EXPECT_EQ(m.face(4).uv(5), corner_v(0, 1));
    EXPECT_EQ(m.face(4).uv(7), corner_v(0, 2));
    EXPECT_EQ(m.face(4).uv(3), corner_v(0, 4));
    for (u32 n = 0; n < 4; ++n) EXPECT_EQ(m.face(6).texture_pair(n), corner(0, n + 1));
    EXPECT_EQ(m.face(4).page_byte(), 0x10);
}

TEST(junction_panel, dead_panel_flickers_and_buzzes_once) {
    panel_machine m;
    // The enable bit is clear here, so the panel is dead although switches 0 and 1 are thrown.
    guest_write8(m.ctx, state_byte_at, 0x3);
    game_random_seed.set(m.ctx, 4242);
    u32 seed = 4242;
    auto next = [&seed] { return ((seed = seed * 0x41c64e6du + 12345u) >> 16) & 0x7fff; };
    m.press({0, 1, 2, 3});
    call<junction_panel_update>(m.ctx);
    for (u32 k = 4; k < 8; ++k) {
        const u32 flicker[3] = {1982, 2017, 2018};
        const u32 want = flicker[next() % 3];
        // Each lamp takes two draws: the first modulo 3 picks the texture, the second decides the
        // mirrors. Dropping this one would shift the prediction for all lamps after it.
        next();
        EXPECT_EQ(m.texture_of(k), want) << k;
        // Mirror A moves corner 0's v (byte 25) to 29, mirror B corner 0's u (24) to 26.
        const u32 t = want == 1982 ? 2 : want == 2017 ? 3 : 4;
        const u8 u0 = corner_u(t, 1), v0 = corner_v(t, 1);
        // Seed bits 16 and 17 are the two lowest bits of the draw just made, one for each mirror.
        // Since one moves v values and the other u values, they can be checked apart.
        const bool a = (seed & 0x10000) != 0, b = (seed & 0x20000) != 0;
        EXPECT_EQ(m.face(k).uv(a ? 5 : 1), v0) << k;
        EXPECT_EQ(m.face(k).uv(b ? 2 : 0), u0) << k;
    }
    EXPECT_EQ(m.state(), 0x3);  // buttons are not read
    // The first update stored the handle 88, and that must stop the second from starting the sound
    // again. One sound in total is expected.
    call<junction_panel_update>(m.ctx);
    EXPECT_EQ(m.to({sound_play::address}), (std::vector<timed_call>{{sound_play::address, at(0xe9c0), 0, panel_at + 40, 0}}));
    EXPECT_EQ(m.p.buzz(), (s32)buzz);
}

TEST(junction_panel, a_looped_chain_of_linked_records_ends) {
    panel_machine m;
    m.enable(0);
    m.link({{116, 1, 0}, {116, 2, 0}});
    // The chain now runs 500, 501, 500 and so on without an end. The stub would go on answering,
    // so the panel itself has to stop the walk, tell record 500 just once and log it.
    m.loop_to = 0;
    m.press({3});
    call<junction_panel_update>(m.ctx);
    EXPECT_EQ(m.to({send}), (std::vector<timed_call>{{send, 500, 0, 0, 0}}));
    EXPECT_NE(m.read_file("qel.log").find("walk ended"), std::string::npos);
}

TEST(junction_panel, creation_message_and_release) {
    panel_machine m;
    m.enable(0x1);
    m.link({{116, 1, 0}});
    // Creation gets the mesh prepared in the constructor, whose eight faces it needs for drawing
    // the lamps.
    stub_at<mesh_instance_from_asset>([&m](guest_context& c) {
        m.record(mesh_instance_from_asset::address, c, 2);
        c.v0() = panel_mesh_at;
    });
    // The constructor already stored -1, so another value is put here to prove that creation
    // writes the field itself.
    m.p.set_buzz(0);
    call<junction_panel_create>(m.ctx);
    EXPECT_EQ(m.p.buzz(), -1);
    EXPECT_EQ(m.texture_of(4), 1971u);
    const std::vector<timed_call> attach = m.to({interact_point_attach::address});
    ASSERT_EQ(attach.size(), 4u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(attach[i], (timed_call{interact_point_attach::address, m.p.button(i).at, panel_mesh_at, i, 0}));

    struct message_case {
        u32 message;
        bool live;
        u32 answer;
    };
    for (const message_case c : {message_case{0, true, 1}, message_case{0, false, 0}, message_case{1, true, 0}}) {
        // Clearing the colour table id makes a redraw visible. The lamp must be drawn again for
        // message 0 to a live panel, and must stay at 0 in the other two cases.
        m.face(4).set_colour_lookup(0);
        EXPECT_EQ(call<junction_panel_message>(m.ctx, panel_entity_at, c.live ? panel_at : 0u, c.message), c.answer);
        EXPECT_EQ(m.texture_of(4), c.answer ? 1971u : 0u) << c.message << c.live;
    }

    m.p.set_buzz((s32)buzz);
    m.calls.clear();
    call<junction_panel_release>(m.ctx);
    // The expected order is the mesh, the four buttons from 0 to 3, and the sound last. The handle
    // must then be -1, so that a stopped sound is not taken for a running one.
    std::vector<timed_call> want = {{mesh_instance_release_chain::address, panel_mesh_at, 0, 0, 0}};
    for (u32 i = 0; i < 4; ++i) want.push_back({interact_point_unregister::address, m.p.button(i).at, 0, 0, 0});
    want.push_back({sound_stop::address, buzz, 1, 0, 0});
    EXPECT_EQ(m.to({mesh_instance_release_chain::address, interact_point_unregister::address, sound_stop::address}), want);
    EXPECT_EQ(m.p.buzz(), -1);
}
