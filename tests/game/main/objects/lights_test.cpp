#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/camera_state.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "tests/game/main/call_recorder.h"

namespace {
using light_source = struct light_node;  // the name is also the session light's global

// The world view with its camera transform, two scene lights with their
// items (light indices 1 and 2), a camera at `eye` and point lights placed
// at given offsets from it.
struct light_fixture {
    game_machine m;
    static constexpr u32 view = 0x80180000, view_transform = 0x80180400, camera = 0x80181000;
    static constexpr u32 nodes = 0x80182000, items = 0x80183000, lights = 0x80184000, anchors = 0x80185000;
    static constexpr s32 eye[3] = {1000, -200, 3000};
    u32 light_n = 0;
    call_recorder log;

    light_fixture() {
        main_view.set(m.ctx, view);
        render_view(m.ctx, view).set_camera_matrix(view_transform);
        for (u32 k = 0; k < 3; ++k) camera_state(m.ctx, camera).set_look_source(k, (s16)eye[k]);
        log.watch(camera_find::address, camera);
        log.watch(attenuation_cone_init::address);
        for (u32 slot = 0; slot < 2; ++slot) {
            scene_lights.set(m.ctx, slot, nodes + 0x100 * slot);
            scene_light_items.set(m.ctx, slot, items + 0x100 * slot);
            view_item(m.ctx, items + 0x100 * slot).set_light_index(slot + 1);
        }
    }
    // A point light at eye + offset.
    point_light light(s32 dx, s32 dy, s32 dz, s32 priority = 0, s16 red = 0) {
        const u32 n = light_n++;
        point_light l(m.ctx, lights + 0x40 * n);
        gte_matrix a(m.ctx, anchors + 0x40 * n);
        a.set_t(0, eye[0] + dx);
        a.set_t(1, eye[1] + dy);
        a.set_t(2, eye[2] + dz);
        l.node().set_user(a.at);
        l.set_priority(priority);
        l.set_colour(0, red);
        l.set_colour(1, (s16)(red + 1));
        l.set_colour(2, (s16)(red + 2));
        l.set_radius(0x1234fff0);  // far distance: the low half, signed
        return l;
    }
    void frame(std::initializer_list<point_light> ls) {
        call<lights_frame_begin>(m.ctx, 0u);
        for (const auto& l : ls) call<light_point_consider>(m.ctx, l.at);
        call<lights_frame_apply>(m.ctx, 0u);
    }
    u32 slot(u32 i) { return nearest_lights(m.ctx, i); }
};
}  // namespace

// Lights at squared distances 100, 50 and 70 in that order: slot 0 ends with
// 70, slot 1 with 50, the replace index at 0. The chosen lights' colours go
// into both scene lights and the view's light colour matrix; their items are
// shown and their range set from the light's radius.
TEST(scene_lights, the_two_nearest_lights_take_the_slots) {
    light_fixture f;
    const point_light a = f.light(10, 0, 0, 0, 10), b = f.light(-7, 1, 0, 0, 20), c = f.light(6, -5, 3, 0, 30);
    view_item(f.m.ctx, f.items).set_flags(0x10);
    f.frame({a, b, c});
    EXPECT_EQ(f.slot(0), c.at);
    EXPECT_EQ(f.slot(1), b.at);
    EXPECT_EQ(nearest_light_dist2(f.m.ctx, 0), 70u);
    EXPECT_EQ(nearest_light_dist2(f.m.ctx, 1), 50u);
    EXPECT_EQ(nearest_light_slot(f.m.ctx), 0u);
    const render_view v(f.m.ctx, f.view);
    EXPECT_EQ(v.light_red(1), 30);
    EXPECT_EQ(v.light_green(1), 31);
    EXPECT_EQ(v.light_blue(1), 32);
    EXPECT_EQ(v.light_red(2), 20);
    EXPECT_EQ(v.light_blue(2), 22);
    EXPECT_EQ(light_source(f.m.ctx, f.nodes).colour(2), 32);
    EXPECT_EQ(light_source(f.m.ctx, f.nodes + 0x100).colour(0), 20);
    EXPECT_EQ(view_item(f.m.ctx, f.items).flags(), 0x10u);
    const auto cones = f.log.to(attenuation_cone_init::address);
    ASSERT_EQ(cones.size(), 2u);
    EXPECT_EQ(cones[0].a0, f.nodes);
    EXPECT_EQ(cones[0].a1, c.node().user());
    EXPECT_EQ(cones[0].a2, 0u);
    EXPECT_EQ(cones[0].a3, 0xfffffff0u);  // -16
}

// Priority takes the replace slot whatever the distance; equal priorities and
// equal distances displace nothing; a disabled light is never chosen; with
// no light both scene lights stay hidden and the matrix untouched.
TEST(scene_lights, priority_equal_values_and_disabled_lights) {
    light_fixture f;
    const point_light near_low = f.light(3, 0, 0, 1), nearer = f.light(2, 0, 0, 1);
    const point_light far_high = f.light(100, 0, 0, 2), far_same = f.light(200, 0, 0, 1);
    const point_light tie = f.light(0, 3, 0, 1), off = f.light(0, 0, 1, 9);
    off.node().set_flags(point_light_disabled);
    f.frame({near_low, nearer, far_same, tie, off});
    EXPECT_EQ(f.slot(0), near_low.at);  // 9, the farther: the replace slot
    EXPECT_EQ(f.slot(1), nearer.at);
    EXPECT_EQ(nearest_light_slot(f.m.ctx), 0u);

    f.frame({near_low, nearer, far_high});
    EXPECT_EQ(f.slot(0), far_high.at);
    EXPECT_EQ(nearest_light_dist2(f.m.ctx, 0), 10000u);  // its own, larger distance
    EXPECT_EQ(nearest_light_slot(f.m.ctx), 0u);

    render_view(f.m.ctx, f.view).set_light_red(1, 77);
    f.frame({off});
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(f.slot(i), 0u);
        EXPECT_EQ(view_item(f.m.ctx, f.items + 0x100 * i).flags(), view_item_hidden);
    }
    EXPECT_EQ(render_view(f.m.ctx, f.view).light_red(1), 77);
}

// Without a camera controller the world view's camera transform is the
// reference point.
TEST(scene_lights, view_transform_stands_in_for_a_missing_camera) {
    light_fixture f;
    stub_at<camera_find>(0);
    gte_matrix t(f.m.ctx, f.view_transform);
    t.set_t(0, 5000);
    const point_light l = f.light(4000, 200, -3000);  // 0 from the view's point
    call<lights_frame_begin>(f.m.ctx, 0u);
    call<light_point_consider>(f.m.ctx, l.at);
    EXPECT_EQ(nearest_light_dist2(f.m.ctx, 0), 0u);
}

// Set-up makes a light node and a view item per slot (a slot whose node
// fails gets no item); shutdown frees the nodes through their handles.
// A point light joins list 5 with its anchor as user word.
TEST(scene_lights, init_shutdown_and_create) {
    light_fixture f;
    for (u32 s = 0; s < 2; ++s) scene_light_items.set(f.m.ctx, s, 0);
    u32 made = 0;
    stub_at<direction_node_create>([&](guest_context& c) {
        EXPECT_EQ(c.a0(), 1u);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(guest_read16(c, c.a2() + 2 * k), 0u);
        c.v0() = made++ == 0 ? 0 : 0x80186000;
    });
    f.log.watch(view_item_create::address, 0x80187000);
    call<lights_init>(f.m.ctx);
    EXPECT_EQ(scene_lights(f.m.ctx, 0), 0u);
    EXPECT_EQ(scene_light_items(f.m.ctx, 0), 0u);
    EXPECT_EQ(scene_lights(f.m.ctx, 1), 0x80186000u);
    EXPECT_EQ(scene_light_items(f.m.ctx, 1), 0x80187000u);
    EXPECT_EQ(f.log.to(view_item_create::address), (std::vector<recorded_call>{{view_item_create::address, 0x80186000, f.view, 2, 0}}));
    EXPECT_EQ(f.m.ctx.sp(), game_machine::stack_top);

    // A chosen light for the slot without a node changes nothing there.
    const point_light l = f.light(1, 0, 0, 0, 5);
    call<lights_frame_begin>(f.m.ctx, 0u);
    call<light_point_consider>(f.m.ctx, l.at);
    call<lights_frame_apply>(f.m.ctx, 0u);
    EXPECT_TRUE(f.log.to(attenuation_cone_init::address).empty());

    f.log.watch(draw_node_free::address);
    call<lights_shutdown>(f.m.ctx);
    const auto frees = f.log.to(draw_node_free::address);
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].a0, scene_lights.address_of(0));
    EXPECT_EQ(frees[1].a0, scene_lights.address_of(1));
    EXPECT_EQ(scene_light_items(f.m.ctx, 1), 0u);

    call<heap_init>(f.m.ctx, 0x80120000, 0x10000);
    f.log.watch(draw_list_add::address);
    const u32 anchor = 0x80188000, colour = 0x80188100;
    light_colour(f.m.ctx, colour).set_red_green(0x101u << 16 | 0x100u);
    light_colour(f.m.ctx, colour).set_blue(0x102);
    const u32 node = call<light_point_create>(f.m.ctx, anchor, colour, 0x20005u, (u32)-3);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(f.log.to(draw_list_add::address), (std::vector<recorded_call>{{draw_list_add::address, 5, node, anchor, 0}}));
    const point_light p(f.m.ctx, node);
    EXPECT_EQ(p.colour(0), 0x100);
    EXPECT_EQ(p.colour(2), 0x102);
    EXPECT_EQ(p.radius(), 0x20005u);
    EXPECT_EQ(p.priority(), -3);
}
