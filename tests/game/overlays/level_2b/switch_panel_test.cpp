// The switch panel of level 2b on fake panel and bar meshes.
#include <gtest/gtest.h>

#include "game/overlays/switch_panel/switch_panel.h"
#include "game/records/switch_panel_block.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

constexpr u32 switch_faces[3] = {1, 2, 3};
constexpr s32 receivers[3] = {501, 502, 503};
constexpr u16 corner_vertex[6] = {0, 1, 2, 3, 4, 5};

// Puts the two tables the panel code reads into the image: the face of each switch and the panel
// vertex under each bar corner. The hum starts at -1, meaning none is playing. The meshes need 14
// and 12 vertices because the create test uses panel vertices 0 to 13 and bar vertices 0 to 11.
struct switch_machine : panel_machine {
    switch_panel_block block{ctx, block_at};
    switch_panel_entity panel{ctx, entity_at};
    switch_machine() : panel_machine("tovak2b", 0x233d4) {
        mesh_make(ctx, mesh_at, 4, 14);
        mesh_make(ctx, second_mesh_at, 1, 12);
        for (u32 i = 0; i < 3; ++i) {
            guest_write32(ctx, image + 0x1f02c + 4 * i, switch_faces[i]);
            panel.set_receiver(i, receivers[i]);
        }
        for (u32 k = 0; k < 6; ++k) guest_write16(ctx, image + 0x1f038 + 2 * k, corner_vertex[k]);
        block.set_panel_mesh(mesh_at), block.set_bar_mesh(second_mesh_at);
        block.set_hum(-1);
    }
};

}  // namespace

// With n switches on, a lit switch's target lies 1, 50 or 66 above the base in the sense of base
// minus rise, and its receiver gets 4 - n. An unlit one gets target base - span and power 0. For
// bits 5, n is 2: targets 0 and 2 are 950, target 1 is 900, and the receivers get 2, 0, 2.
TEST(switch_panel_notify, colours_targets_and_power_for_all_eight_patterns) {
    constexpr s32 base = 1000, span = 100;  // (2 * 100) / 3 = 66
    for (u32 bits = 0; bits < 8; ++bits) {
        switch_machine m;
        m.block.set_base(base), m.block.set_span(span);
        // Bit 7 is set along with the switch bits to show that it does not count as a switch.
        level_state_table.set(m.ctx, 121, (u8)(0x80 | bits));
        call<switch_panel_notify>(m.ctx);
        const u32 n = (bits & 1) + ((bits >> 1) & 1) + (bits >> 2);
        const s32 rise = n == 1 ? 1 : n == 2 ? 50 : 66;
        std::vector<call5> sent;
        // Receivers are told from switch 2 down to 0, and the recorded order is compared too.
        for (u32 i = 3; i-- > 0;) {
            const bool on = (bits >> i) & 1;
            sent.push_back({send, (u32)receivers[i], 0, on ? 4 - n : 0, 0});
            EXPECT_EQ(face_colour(m.ctx, mesh_at, switch_faces[i]), on ? 6 : 5) << bits;
            EXPECT_EQ(m.block.target(i), on ? base - rise : base - span) << bits << " " << i;
        }
        EXPECT_EQ(m.to({send}), sent) << bits;
    }
    // A negative span: the third truncates toward 0, the half rounds down.
    for (auto [bits, target] : {std::pair{7u, 1000 + 66}, std::pair{3u, 1000 + 50}}) {
        // With all three on, 2 x -100 / 3 is -66, so the target is 1000 + 66. With two on, half of
        // -100 gives 1000 + 50.
        switch_machine m;
        m.block.set_base(1000), m.block.set_span(-100);
        level_state_table.set(m.ctx, 121, (u8)bits);
        call<switch_panel_notify>(m.ctx);
        EXPECT_EQ(m.block.target(0), target) << bits;
    }
}

TEST(switch_panel_update, toggles_from_switch_2_down_glides_the_bars_and_sets_the_hum) {
    switch_machine m;
    m.block.set_base(200), m.block.set_span(80);
    level_state_table.set(m.ctx, 121, 0x81);
    m.block.point(0).set_flags(interact_bits::used);
    m.block.point(2).set_flags(interact_bits::used);
    const s16 start[3] = {150, -3, 120};
    // Vertices 2j and 2j + 1 are the two top corners of bar j and must move together to keep its
    // edge level.
    for (u32 j = 0; j < 3; ++j) vertex(m.ctx, second_mesh_at, 2 * j).set_v(1, start[j]), vertex(m.ctx, second_mesh_at, 2 * j + 1).set_v(1, start[j]);
    call<switch_panel_update>(m.ctx);
    // Switch 2 flips first, 0x81 to 0x85, then switch 0, 0x85 to 0x84. Bit 7 stays set throughout.
    EXPECT_EQ(level_state_table(m.ctx, 121), 0x84);
    // Two notifies (after switch 2, then after switch 0), each with its sound.
    EXPECT_EQ(m.to({send}).size(), 6u);
    EXPECT_EQ(m.to({play})[0].a0, 201u);
    EXPECT_EQ(m.to({play})[1].a0, 201u);
    // Final targets: switch 2 alone on: 199; the others 120.
    const s16 after[3] = {149, -2, 121};
    // Each bar moves one unit toward its final target: 150 down toward 120, -3 up toward 120, and
    // 120 up toward 199.
    for (u32 j = 0; j < 3; ++j) {
        EXPECT_EQ(vertex(m.ctx, second_mesh_at, 2 * j).v(1), after[j]) << j;
        EXPECT_EQ(vertex(m.ctx, second_mesh_at, 2 * j + 1).v(1), after[j]) << j;
    }
    // Lowest bar -2: pitch (200 + 2 - 80) x 8 + 7424.
    EXPECT_EQ(m.to({play})[2], (call5{play, 200, 0, object_at + 40, (u32)((200 + 2 - 80) * 8 + 7424)}));
    EXPECT_EQ(m.block.hum(), first_handle + 2);
    // A bar at its target stays; the lowest never counts above 0.
    m.block.point(0).set_flags(0), m.block.point(2).set_flags(0);
    for (u32 j = 0; j < 3; ++j) m.block.set_target(j, 30), vertex(m.ctx, second_mesh_at, 2 * j).set_v(1, 30);
    call<switch_panel_update>(m.ctx);
    EXPECT_EQ(vertex(m.ctx, second_mesh_at, 0).v(1), 30);
    // With all bars at 30 the lowest counts as 0, giving 120 x 8 + 7424 = 8384 and not the 8144
    // that 30 would give. The running hum is repitched by its handle and not played again.
    EXPECT_EQ(m.to({pitch}), (std::vector<call5>{{pitch, (u32)(first_handle + 2), 1, (u32)((200 - 80) * 8 + 7424), 0}}));
}

TEST(switch_panel_update, a_bar_k_units_away_arrives_after_k_updates) {
    switch_machine m;
    // No point is marked used, so no notify replaces this target. Bar 1 goes from 5 to 10 in five
    // updates, and the sixth must not overshoot.
    m.block.set_target(1, 10);
    vertex(m.ctx, second_mesh_at, 2).set_v(1, 5);
    for (int k = 0; k < 5; ++k) call<switch_panel_update>(m.ctx);
    EXPECT_EQ(vertex(m.ctx, second_mesh_at, 2).v(1), 10);
    call<switch_panel_update>(m.ctx);
    EXPECT_EQ(vertex(m.ctx, second_mesh_at, 2).v(1), 10);
}

TEST(switch_panel_create, lays_the_bars_on_the_panel_vertices) {
    switch_machine m;
    level_state_table.set(m.ctx, 121, 0x82);  // switch 1 on
    for (u32 k = 0; k < 14; ++k) {
        const mesh_vertex v = vertex(m.ctx, mesh_at, k);
        // Vertex 13 supplies the base, 400. Vertex 12 supplies the upper level, 250, which makes
        // the span 150, and also the depth -33 given to the bars. The other heights are 7, so
        // reading the wrong vertex shows up.
        v.set_v(0, (s16)(10 * k)), v.set_v(1, (s16)(k == 13 ? 400 : k == 12 ? 250 : 7)), v.set_v(2, (s16)(k == 12 ? -33 : 1));
    }
    guest_write16(m.ctx, image + 0x1f038 + 2 * 4, 9);
    guest_write16(m.ctx, image + 0x1f038 + 2 * 5, 14);  // past the panel's vertices: left alone
    vertex(m.ctx, second_mesh_at, 5).set_v(0, 77);
    call<switch_panel_create>(m.ctx);
    EXPECT_EQ(m.block.base(), 400);
    EXPECT_EQ(m.block.span(), 150);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), -5);
    EXPECT_EQ(mesh_instance(m.ctx, second_mesh_at).depth_bias(), -10);
    // Corner 4 takes its x from panel vertex 9, hence 90. Corner 5 names vertex 14, which is out
    // of range, so its bottom x stays 0 while y and z are still written.
    const s16 xs[6] = {0, 10, 20, 30, 90, 0};
    for (u32 k = 0; k < 6; ++k) {
        const mesh_vertex bottom = vertex(m.ctx, second_mesh_at, 6 + k);
        EXPECT_EQ(bottom.v(0), xs[k]) << k;
        EXPECT_EQ(bottom.v(1), 400) << k;
        EXPECT_EQ(bottom.v(2), -33) << k;
        EXPECT_EQ(vertex(m.ctx, second_mesh_at, k).v(2), -33) << k;
    }
    // Tops start at their targets: bar 1 on alone at 399, the others at 250.
    const s16 tops[6] = {250, 250, 399, 399, 250, 250};
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(vertex(m.ctx, second_mesh_at, k).v(1), tops[k]) << k;
    // Create also notifies the receivers: switch 1 is on alone, so 502 gets 4 - 1 = 3 and the
    // others get 0.
    EXPECT_EQ(m.to({send}), (std::vector<call5>{{send, 503, 0, 0, 0}, {send, 502, 0, 3, 0}, {send, 501, 0, 0, 0}}));
    std::vector<call5> points;
    for (u32 i = 3; i-- > 0;) points.push_back({interact_point_attach::address, block_at + 8 + 48 * i, mesh_at, switch_faces[i], 0});
    EXPECT_EQ(m.to({interact_point_attach::address}), points);
    // Create leaves the hum alone; starting it is left to the update.
    EXPECT_EQ(m.block.hum(), -1);
}
