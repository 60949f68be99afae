// Level 4b's button panel and hold button on a synthetic tovak4b image, with
// their meshes, points and the texture table built from their records.
#include <gtest/gtest.h>

#include "game/kernel/texture_sets.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/records/button_panel_block.h"
#include "game/records/mesh_instance.h"
#include "game/records/world_material.h"
#include "tests/game/overlays/area4/tovak4b_fixture.h"

using namespace area4_test;

namespace {

// The regions must not overlap. The texture table's 3000 words run from 0x801b0000 to 0x801b2ee0,
// below the materials at 0x801b4000.
constexpr u32 object_at = 0x80150000, entity_at = 0x80150100, block_at = 0x80150200;
constexpr u32 mesh_at = 0x801a0200, prims_at = 0x801a1000, slots_at = 0x801b0000, materials_at = 0x801b4000;
// Valid primitive indices are 0 to 7; index 8 is the first one past the mesh.
constexpr u16 prim_capacity = 8;
// The four tables share no values, so an argument taken from the wrong table or the wrong button
// shows up in the comparison.
constexpr s32 button_faces[4] = {5, 6, 7, 8}, light_prims[4] = {1, 2, 3, 4}, button_targets[4] = {301, 302, 303, 304},
              button_scenes[4] = {0x12340, 0x12350, 0x12360, 0x12370};
constexpr u32 click = 0x800d34c0;
constexpr u32 play = sound_play::address, point_attach = interact_point_attach::address,
              scene_request = cutscene_request_start::address;

struct panel_machine : tovak4b_machine {
    panel_machine() {
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        sign = mesh_at;
        watch<interact_point_attach, cutscene_request_start, interact_point_unregister, mesh_instance_release_chain>();
        const mesh_instance mesh(ctx, mesh_at);
        mesh.set_primitives(prims_at);
        mesh.set_primitive_capacity(prim_capacity);
        // Creation and update read these tables from the image. Each has four words, and they lie
        // in pairs: the faces end at 0x189ac where the lights begin, the scenes end at 0x188c4
        // where the targets begin.
        for (u32 k = 0; k < 4; ++k) {
            guest_write32(ctx, at(0x1899c + 4 * k), (u32)button_faces[k]);
            guest_write32(ctx, at(0x189ac + 4 * k), (u32)light_prims[k]);
            guest_write32(ctx, at(0x188c4 + 4 * k), (u32)button_targets[k]);
            guest_write32(ctx, at(0x188b4 + 4 * k), (u32)button_scenes[k]);
        }
        // Each material's palette id is its entry; page 0x9f (its 0x60 bits dropped).
        texture_slot_table.set(ctx, slots_at);
        texture_slot_count.set(ctx, 3000);
        for (u32 e : {2074u, 2076u, 2077u, 2084u}) {
            // Entry 2070 would be the first 16-byte material, so 2084 lies 14 * 16 = 0xe0 bytes
            // in, at 0x801b40e0.
            const world_material m(ctx, materials_at + 16 * (e - 2070));
            guest_write32(ctx, slots_at + 4 * e, m.at);
            m.set_clut((u16)e);
            m.set_page(0x9f);
            // One more than the palette id, so the two fields cannot be mixed up: a light painted
            // with entry 2077 must show 2078 in its third texture pair.
            m.set_corner2_uv((u16)(e + 1));
        }
        // With this mark at 1 a press sends messages. Tests of the first press set it to 0
        // themselves.
        level_state_table.set(ctx, 126, 1);
    }
    button_panel_block panel() { return button_panel_block(ctx, block_at); }
    hold_button_block hold() { return hold_button_block(ctx, block_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    // Does no bounds check, which lets a test look at the primitive just past the mesh.
    mesh_primitive prim(u32 n) { return table_entry<mesh_primitive>(ctx, prims_at, n); }
    // The material entry each light shows (0: unpainted).
    std::vector<u16> lights() {
        std::vector<u16> out;
        for (s32 p : light_prims) out.push_back(prim((u32)p).colour_lookup());
        return out;
    }
    // Bit 0x4 marks a pressed point. It is added to the existing flags, so a point that is
    // switched off goes from 0x800 to 0x804 and stays off.
    void press(std::initializer_list<u32> buttons) {
        for (u32 k : buttons) panel().point(k).set_flags(panel().point(k).flags() | 0x4);
    }
};

}  // namespace

// Bit 0x10 in the entity flags means the panel starts switched off, which gives each of its points
// flag 0x800. The lights are painted with 2077 in both cases and nothing is selected.
TEST(button_panel, creation_attaches_four_points_and_paints_every_light_off) {
    for (u32 off : {0u, 0x10u}) {
        panel_machine m;
        m.entity().set_flags(off);
        // Gives this light its own 0x60 bits before painting. The material's page 0x9f lacks them,
        // so the expected 0xff shows that painting keeps them.
        m.prim(2).set_page_byte(0x60);
        call<button_panel_create>(m.ctx);
        // Index 1 because the mesh must first be made from its asset and only then attached to the
        // view.
        EXPECT_EQ(m.to({mesh_instance_from_asset::address, mesh_instance_attach::address})[1],
                  (timed_call{mesh_instance_attach::address, mesh_at, view_at, 0, 0}));
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), -20);
        std::vector<timed_call> points;
        for (u32 k = 0; k < 4; ++k) {
            // Points are 48 bytes each and start 4 bytes into the private block, so point 3 lies
            // at offset 148.
            points.push_back({point_attach, block_at + 4 + 48 * k, mesh_at, (u32)button_faces[k], 0});
            EXPECT_EQ(m.panel().point(k).flags(), off ? 0x800u : 0u);
        }
        EXPECT_EQ(m.to({point_attach}), points);
        EXPECT_EQ(m.panel().selected(), -1);
        EXPECT_EQ(m.lights(), (std::vector<u16>{2077, 2077, 2077, 2077}));
        EXPECT_EQ(m.prim(2).page_byte(), 0x9f | 0x60);
        EXPECT_EQ(m.prim(2).texture_pair(2), 2078);
    }
}

// A press on an unselected button sends 0 to the old target, if there is one, then 1 to the new
// one. A press on the selected button sends only the 0 and leaves -1. While mark 126 is 0 a press
// requests the button's cutscene instead, sends no message, still moves the selection and sets the
// mark.
TEST(button_panel, presses_move_the_selection_and_message_the_targets) {
    constexpr u32 send_call = object_send_message::address;
    struct press_case {
        const char* what;
        s8 before;
        u8 mark;
        std::initializer_list<u32> pressed;
        std::vector<timed_call> calls;
        s8 after;
    };
    const press_case cases[] = {
        {"the first press of a save plays its cutscene", -1, 0, {2}, {{scene_request, (u32)button_scenes[2], 0, 0, 0}}, 2},
        {"select", -1, 1, {1}, {{send_call, 302, 1, 0, 0}}, 1},
        {"move", 0, 1, {3}, {{send_call, 301, 0, 0, 0}, {send_call, 304, 1, 0, 0}}, 3},
        {"deselect", 2, 1, {2}, {{send_call, 303, 0, 0, 0}}, -1},
        {"two in one frame", -1, 1, {0, 1},
         {{send_call, 301, 1, 0, 0}, {send_call, 301, 0, 0, 0}, {send_call, 302, 1, 0, 0}}, 1},
        {"none", 3, 1, {}, {}, 3},
    };
    for (const press_case& c : cases) {
        SCOPED_TRACE(c.what);
        panel_machine m;
        call<button_panel_create>(m.ctx);
        m.calls.clear();
        // Has to come after creation, which sets the selection to -1. The calls made by creation
        // were dropped just before for the same reason.
        m.panel().set_selected(c.before);
        level_state_table.set(m.ctx, 126, c.mark);
        m.press(c.pressed);
        call<button_panel_update>(m.ctx);
        EXPECT_EQ(m.to({send_call, scene_request}), c.calls);
        EXPECT_EQ(m.panel().selected(), c.after);
        EXPECT_EQ(level_state_table(m.ctx, 126), 1u * (c.mark || c.pressed.size() > 0));
        // One click per press, even when two presses fall in the same frame.
        EXPECT_EQ(m.to({play}).size(), c.pressed.size());
        // Without a press the lights are not compared: selection 3 was written straight into the
        // block after creation had painted all four off.
        if (!c.pressed.size()) continue;
        EXPECT_EQ(m.to({play})[0], (timed_call{play, click, 0, 0, 0}));
        std::vector<u16> lit(4, 2077);
        if (c.after >= 0) lit[(u32)c.after] = 2084;
        EXPECT_EQ(m.lights(), lit);
    }
}

// A press made while the panel is off is not lost. Its 0x4 bit stays on the point through message
// 0, and the first update after that acts on it, moving the selection from button 1 to button 3.
TEST(button_panel, switched_off_it_ignores_presses_and_keeps_its_selection) {
    panel_machine m;
    call<button_panel_create>(m.ctx);
    m.press({1});
    call<button_panel_update>(m.ctx);
    // Clears the old press, so that the exact comparison with 0x800 below sees only the bit set by
    // message 1.
    m.panel().point(1).set_flags(0);
    EXPECT_EQ(call<button_panel_message>(m.ctx, m.entity(), object_at, 1), 0u);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(m.panel().point(k).flags(), 0x800u);
    m.calls.clear();
    m.press({3});
    call<button_panel_update>(m.ctx);
    EXPECT_TRUE(m.to({object_send_message::address, play}).empty());
    EXPECT_EQ(call<button_panel_message>(m.ctx, m.entity(), object_at, 0), 0u);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(m.panel().point(k).flags() & 0x800, 0u);
    EXPECT_EQ(m.panel().selected(), 1);
    EXPECT_EQ(m.lights(), (std::vector<u16>{2077, 2084, 2077, 2077}));
    call<button_panel_update>(m.ctx);
    EXPECT_EQ(m.to({object_send_message::address}),
              (std::vector<timed_call>{{object_send_message::address, 302, 0, 0, 0},
                                       {object_send_message::address, 304, 1, 0, 0}}));
}

// Message 1 sets entity bit 0x10 and message 0 clears it, both answering 0. Message 2 returns the
// bit without changing it, and message 3 does nothing. The points follow only if an object is
// passed; without one the entity bit alone changes.
TEST(button_panel, messages_switch_the_entity_bit_and_message_2_answers_it) {
    struct message_case {
        u32 flags, message;
        bool object;
        u32 answer, flags_after, point_flags_after;
    };
    const message_case cases[] = {
        {0, 1, true, 0, 0x10, 0x804}, {0x10, 0, true, 0, 0, 0x4}, {0, 1, false, 0, 0x10, 0x4},
        {0x10, 2, true, 0x10, 0x10, 0x4}, {0, 2, true, 0, 0, 0x4}, {0x10, 3, true, 0, 0x10, 0x4},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.message << " " << c.object);
        panel_machine m;
        // For message 0 the points start with 0x800 set, so that clearing it can be seen. Bit 0x4
        // is set throughout and must survive each message.
        for (u32 k = 0; k < 4; ++k) m.panel().point(k).set_flags(c.message == 0 ? 0x804 : 0x4);
        m.entity().set_flags(c.flags);
        EXPECT_EQ(call<button_panel_message>(m.ctx, m.entity(), c.object ? object_at : 0, c.message), c.answer);
        EXPECT_EQ(m.entity().flags(), c.flags_after);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(m.panel().point(k).flags(), c.message == 0 && !c.object ? 0x804 : c.point_flags_after);
    }
}

TEST(button_panel, a_light_outside_the_mesh_is_skipped_and_release_frees_all) {
    panel_machine m;
    guest_write32(m.ctx, at(0x189ac + 12), prim_capacity);  // button 3's light lies past the mesh
    // Far beyond the mesh, where button 3's value is only one past its end. The bound has to hold
    // for both, and buttons 0 and 1 must still be painted.
    guest_write32(m.ctx, at(0x189ac + 8), 0x7fffffff);
    // A sentinel just past the last primitive; a bound that let index 8 through would overwrite
    // it.
    m.prim(prim_capacity).set_colour_lookup(0x5a5a);
    call<button_panel_create>(m.ctx);
    EXPECT_EQ(m.prim(1).colour_lookup(), 2077);
    EXPECT_EQ(m.prim(2).colour_lookup(), 2077);
    EXPECT_EQ(m.prim(prim_capacity).colour_lookup(), 0x5a5a);
    call<button_panel_release>(m.ctx);
    // Releasing twice is allowed. The first call sets the mesh pointer to 0, so the chain is
    // released only once, while the four points are unregistered each time, which makes eight
    // calls.
    call<button_panel_release>(m.ctx);
    EXPECT_EQ(m.to({mesh_instance_release_chain::address}).size(), 1u);
    EXPECT_EQ(m.panel().mesh(), 0u);
    EXPECT_EQ(m.to({interact_point_unregister::address}).size(), 8u);
    EXPECT_EQ(m.to({interact_point_unregister::address})[3].a0, block_at + 4 + 48 * 3);
}

// The button repaints only when the hold word differs from the value it last showed. A press
// raises the word to 1 with a click; when the traffic clears the word, the light goes off without
// one.
TEST(hold_button, it_raises_the_hold_word_and_follows_it) {
    {
        panel_machine m;
        traffic_hold_flag.set(m.ctx, 0);
        call<hold_button_create>(m.ctx);
        EXPECT_EQ(m.to({point_attach}), (std::vector<timed_call>{{point_attach, block_at + 4, mesh_at, 1, 0}}));
        // Creation records 1 as shown even though the word is 0, so the first update finds a
        // difference and paints the light off.
        EXPECT_EQ(m.hold().shown(), 1);
        const mesh_primitive first = m.prim(0);
        struct frame_step {
            const char* what;
            bool pressed;
            s32 hold_before;
            u16 light;
            size_t clicks;
        };
        // The steps build on each other, since the shown value carries over from one to the next.
        // The clicks are a running total because the call list is not cleared in between.
        const frame_step steps[] = {
            {"first paint: off, no click", false, 0, 2076, 0},
            {"steady", false, 0, 0, 0},
            {"pressed: lit with a click", true, 0, 2074, 1},
            {"held", false, 1, 0, 1},
            {"cleared by the traffic", false, 0, 2076, 1},
        };
        for (const frame_step& s : steps) {
            SCOPED_TRACE(s.what);
            // Wiped before each update, so 0 afterwards means that nothing was painted in this
            // step.
            first.set_colour_lookup(0);
            // Plays the part of the traffic, which can change the word between two updates.
            traffic_hold_flag.set(m.ctx, s.hold_before);
            m.hold().point().set_flags(s.pressed ? 0x4 : 0);
            call<hold_button_update>(m.ctx);
            EXPECT_EQ(first.colour_lookup(), s.light);
            EXPECT_EQ(m.to({play}).size(), s.clicks);
            EXPECT_EQ(m.hold().shown(), traffic_hold_flag(m.ctx));
        }
    }
    panel_machine lit;
    traffic_hold_flag.set(lit.ctx, 1);
    call<hold_button_create>(lit.ctx);
    call<hold_button_update>(lit.ctx);
    EXPECT_EQ(lit.prim(0).colour_lookup(), 0);  // already shown as 1: nothing painted
    EXPECT_TRUE(lit.to({play}).empty());
}
