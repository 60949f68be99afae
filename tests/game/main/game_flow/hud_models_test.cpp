/*
 * Runs the HUD model's create and destroy routines on a simulated machine where the kernel calls
 * they make are replaced by recorders. The test fills a descriptor in guest memory, creates the
 * view and compares the recorded calls, in order and by argument, with a fixed list, then checks
 * the view, the camera matrix and the handles. Destroy runs last on the same machine, because it
 * works on the view and handles that create left behind.
 */
#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/gte_matrix.h"
#include "game/records/render_view.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 descriptor_at = 0x80180000, handles_at = 0x80180100, camera_at = 0x80180200, view_at = 0x80181000;
constexpr u32 node_at = 0x80182000, item_at = 0x80183000;
}  // namespace

// The view gets the descriptor's projection, depth shift, background and a
// light of its own; its camera is reset to the identity every time.
TEST(hud_models, create_builds_a_lit_view_and_destroy_takes_it_down_in_order) {
    game_machine m;
    call_recorder rec;
    rec.watch(view_create::address, view_at);
    rec.watch(view_set_depth_shift::address);
    rec.watch(direction_node_create::address, node_at);
    rec.watch(view_item_create::address, item_at, [](guest_context& c) {
        EXPECT_EQ(render_view(c, view_at).camera_matrix(), camera_at);  // set before the light
    });
    hud_model_descriptor d(m.ctx, descriptor_at);
    d.set_view_argument(0x80190000);
    d.set_ot_order(6);
    d.set_projection(350);
    d.set_depth_shift(-2);
    d.set_back_colour_rg(0x00400020);
    d.set_back_colour_b(0x60);
    d.set_camera_matrix(camera_at);
    // Eight words cover nine matrix halfwords, a spare halfword and three translation words, so a
    // field that create does not reset still shows the old pattern.
    for (u32 k = 0; k < 8; ++k) guest_write32(m.ctx, camera_at + 4 * k, 0x11111111);  // an old turn
    const u32 view = call<hud_model_create>(m.ctx, descriptor_at, handles_at);
    EXPECT_EQ(view, view_at);
    const std::vector<recorded_call> want = {{view_create::address, 0x80190000, 6, 1, 0},
                                             {view_set_depth_shift::address, view_at, (u32)-2, 0, 0},
                                             {direction_node_create::address, 0, descriptor_at + 28, descriptor_at + 20, 0},
                                             {view_item_create::address, node_at, view_at, 0, 0}};
    ASSERT_EQ(rec.calls.size(), want.size());
    for (u32 i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rec.calls[i].address, want[i].address) << i;
        EXPECT_EQ(rec.calls[i].a0, want[i].a0) << i;
        EXPECT_EQ(rec.calls[i].a1, want[i].a1) << i;
        if (i != 1) {  // the depth shift takes two arguments
            EXPECT_EQ(rec.calls[i].a2, want[i].a2) << i;
        }
    }
    render_view v(m.ctx, view_at);
    EXPECT_EQ(v.projection(), 350);
    EXPECT_EQ(v.camera_matrix(), camera_at);
    // One word carries two colours: 0x00400020 has 0x20 in its low half and 0x40 in its high half,
    // while the third colour has its own word.
    EXPECT_EQ(v.back_colour(0), 0x20);
    EXPECT_EQ(v.back_colour(1), 0x40);
    EXPECT_EQ(v.back_colour(2), 0x60);
    gte_matrix camera(m.ctx, camera_at);
    // 4096 is 1.0 in this fixed-point format, and k % 4 == 0 picks the diagonal elements 0, 4 and
    // 8.
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(camera.m(k), k % 4 == 0 ? 4096 : 0) << k;
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(camera.t(k), 0) << k;
    EXPECT_EQ(camera.spare(), 0x1111);  // not part of the matrix
    hud_model_handles h(m.ctx, handles_at);
    EXPECT_EQ(h.light_node(), node_at);
    EXPECT_EQ(h.light_item(), item_at);

    rec.calls.clear();
    rec.watch(view_item_destroy::address);
    rec.watch(draw_node_free::address);
    u32 destroyed = 0;
    // The argument is the address of a word holding the view, so it is read during the call, while
    // that stack slot is still in use.
    rec.watch(view_destroy::address, 0, [&](guest_context& c) { destroyed = guest_read32(c, c.a0()); });
    call<hud_model_destroy>(m.ctx, view_at, handles_at);
    EXPECT_EQ(rec.order(), (std::vector<u32>{view_item_destroy::address, draw_node_free::address, view_destroy::address}));
    EXPECT_EQ(rec.calls[0].a0, handles_at + 4);
    EXPECT_EQ(rec.calls[0].a1, view_at);
    EXPECT_EQ(rec.calls[1].a0, handles_at);
    EXPECT_EQ(rec.calls[1].a1, 1u);
    EXPECT_EQ(rec.calls[2].a0, game_machine::stack_top);  // the view argument's home slot
    EXPECT_EQ(destroyed, view_at);
}
