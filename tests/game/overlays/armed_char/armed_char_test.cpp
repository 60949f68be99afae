// The armed character of level 4a against stand-in services: the driver,
// its states, the patrol's faults, the launch and the projectile's impact.
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/main/animation/animation.h"
#include "game/main/characters/characters.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/objects/objects.h"
#include "game/main/scripts/scripts.h"
#include "game/main/sound/sound.h"
#include "game/main/world/world.h"
#include "game/overlays/armed_char/armed_char.h"
#include "game/library/geometry.h"
#include "game/records/actor_record.h"
#include "game/records/collision_grid.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/part_set.h"
#include "game/records/path_record.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using area4_test::at;

namespace {

constexpr u32 obj = 0x80160000, actor_at = 0x80161000, motion_at = 0x80162000, model_at = 0x80163000,
              skeleton_at = 0x80163100, parts_at = 0x80164000, first_part_at = 0x80164100, cell_at = 0x80165000,
              point_at = 0x80165100, path_at = 0x80166000, nodes_at = 0x80166100, links_at = 0x80166800;

struct armed_machine : area4_test::area4_machine {
    call_recorder rec;
    u32 cell = 0;
    u16 nearest = 0;
    armed_machine() {
        for (u32 n = 0; n < 13; ++n) guest_write32(ctx, at(0x350 + 4 * n), at(0x90bc + 16 * n));
        const game_object o(ctx, obj);
        o.set_private_block(obj + 196);
        o.set_actor(actor_at);
        o.set_motion(motion_at);
        o.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        o.set_part_set(parts_at);
        part_set(ctx, parts_at).set_first_part(first_part_at);
        current_object.set(ctx, obj);
        rec.watch(map_cell_lookup::address, 0, [this](guest_context& c) { c.v0() = cell; });
        rec.watch(path_nearest_node::address, 0, [this](guest_context& c) { c.v0() = nearest; });
        rec.watch_all({actor_set_mover::address, sound_stop::address, object_event_default::address,
                   object_anim_apply_request::address, path_node_walk_point::address});
        rec.watch(sound_play::address, 77);
    }
    game_object o() { return game_object(ctx, obj); }
    armed_char_record r() { return armed_char_record(ctx, obj + 196); }
    void in_state(s32 s, bool entered = true) {
        r().set_state(s);
        r().set_flags(entered ? armed_char_flags::entered : 0);
    }
};

TEST(armed_char, driver_first_frame_culling_counter_and_table) {
    struct cell_case {
        u32 cell;
        u8 flags;
        bool hidden;
    };
    for (const cell_case& k : {cell_case{0, 0, false}, cell_case{cell_at, 1, false}, cell_case{cell_at, 0, true}}) {
        armed_machine m;
        m.cell = k.cell;
        grid_cell(m.ctx, cell_at).set_flags(k.flags);
        m.in_state(1, false);
        m.r().set_counter(3);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.o().map_cell(), k.cell);
        EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags() == 0x21, k.hidden);
        EXPECT_EQ(m.o().flags_d() == 0x10001, k.hidden);
        EXPECT_EQ(m.r().counter(), 2);
    }
    {
        armed_machine m;
        m.o().set_flags_a(0x400);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_TRUE(m.rec.calls.empty());
    }
    // States outside 0..12 run nothing; a table word that leads elsewhere runs as the image's code.
    for (s32 s : {13, -1}) {
        armed_machine n;
        n.in_state(s);
        call<armed_char_dispatch_tovak4a>(n.ctx);
        EXPECT_EQ(n.r().state(), s);
        EXPECT_EQ(n.r().flags(), 1u);
    }
    armed_machine w;
    guest_write32(w.ctx, at(0x350), 0x80170400);
    w.rec.watch(0x80170400);
    w.in_state(0);
    call<armed_char_dispatch_tovak4a>(w.ctx);
    EXPECT_EQ(w.rec.to(0x80170400).size(), 1u);
    EXPECT_EQ(w.r().flags(), 1u);  // state 0's entry did not run
}

TEST(armed_char, keep_away_distance_and_dying) {
    struct case_ {
        s32 dx;
        u32 flags_e;
        s32 state;
    };
    for (const case_& k : {case_{1599, 0, 5}, case_{1600, 0, 2}, case_{1599, 0x40000, 5}, case_{65536, 0, 5},
                           case_{46341, 0, 2}}) {
        armed_machine m;
        m.in_state(3, false);
        m.o().set_flags_e(k.flags_e);
        m.o().set_position_x(100);
        guest_write32(m.ctx, point_at, (u32)(100 + k.dx));
        m.r().set_flags(armed_char_flags::keep_away);
        m.r().set_keep_away_point(point_at);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), k.state) << k.dx;
    }
}

TEST(armed_char, start_react_and_engage_transitions) {
    {
        armed_machine m;
        m.in_state(0);
        m.o().set_flags_e(0x9);
        call<armed_char_state_start_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 2);
        EXPECT_EQ(m.r().return_state(), 9);
        EXPECT_EQ(m.r().counter(), 30);
        EXPECT_EQ(m.r().requested(), 11);
        EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), 1);
        EXPECT_EQ(m.o().anim_request(0), 1);
    }
    {
        armed_machine m;
        m.in_state(4, false);
        m.r().set_requested(11);
        m.o().set_flags_e(0x800000 | 0x10000);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 11);
        EXPECT_EQ(m.r().requested(), -1);
        EXPECT_EQ(m.o().flags_e(), 0u);
        m.o().set_flags_e(0x80000);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 4);
        EXPECT_EQ(m.r().return_state(), -1);
        call<armed_char_dispatch_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), 4);  // once
    }
    struct health_case {
        s16 health;
        s32 state;
        u32 mover;
    };
    for (const health_case& k : {health_case{76, 7, at(0x115b4)}, health_case{75, 8, at(0x115d0)},
                                  health_case{26, 8, at(0x115d0)}, health_case{25, 7, at(0x115b4)}}) {
        armed_machine m;
        guest_write16(m.ctx, at(0x1148c), 100);
        m.o().set_health(k.health);
        m.o().set_flags_e(0x8);
        game_random_seed.set(m.ctx, 0);  // the next draw is 0: fire
        m.in_state(6);
        call<armed_char_state_engage_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().state(), k.state) << k.health;
        EXPECT_EQ(m.rec.to(actor_set_mover::address).front().a0, k.mover);
    }
}

TEST(armed_char, message_event_and_hit_sounds) {
    armed_machine m;
    EXPECT_EQ(call<armed_char_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), obj, 0u, point_at), 1u);
    EXPECT_EQ(m.r().flags(), 4u);
    EXPECT_EQ(m.r().keep_away_point(), point_at);
    EXPECT_EQ(call<armed_char_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), 0u, 1u, 0u), 0u);
    EXPECT_EQ(call<armed_char_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), obj, 2u, 0u), 0u);
    EXPECT_EQ(call<armed_char_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), obj, 1u, 0u), 1u);
    EXPECT_EQ(m.r().flags(), 0u);
    EXPECT_EQ(m.r().keep_away_point(), 0u);
    const object_event e(m.ctx, 0x80167000);
    e.set_type(1);
    e.set_hit_flags(0);
    game_random_seed.set(m.ctx, 0);
    const u32 r = ((0u * 0x41c64e6du + 12345u) >> 16) & 1;
    call<armed_char_event_tovak4a>(m.ctx, e);
    e.set_hit_flags(8);
    call<armed_char_event_tovak4a>(m.ctx, e);
    ASSERT_EQ(m.rec.to(sound_play::address).size(), 1u);
    EXPECT_EQ(m.rec.to(sound_play::address)[0].a0, 257 + r);
    EXPECT_EQ(m.rec.to(object_event_default::address).size(), 2u);
}

TEST(armed_char, patrol_without_a_start_node_stands) {
    for (u16 nearest : {(u16)0xffff, (u16)2}) {
        armed_machine m;
        m.nearest = nearest;
        path_record(m.ctx, path_at).set_node_count(2);
        path_record(m.ctx, path_at).set_nodes(nodes_at);
        m.r().set_path(path_at);
        m.in_state(2);
        call<armed_char_state_patrol_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().node(), 0u);
        EXPECT_TRUE(m.rec.to(path_node_walk_point::address).empty());
        EXPECT_EQ(m.r().state(), 2);
    }
}

TEST(armed_char, patrol_zero_segment_picks_the_straight_link) {
    armed_machine m;
    m.nearest = 0;
    const path_record p(m.ctx, path_at);
    p.set_node_count(4);
    p.set_nodes(nodes_at);
    // Node 0 links to 1 (turns back), 2 (straight on), 7 (outside the path).
    const path_node n0(m.ctx, nodes_at);
    n0.set_link_count(3);
    n0.set_links(links_at);
    guest_write16(m.ctx, links_at, 1), guest_write16(m.ctx, links_at + 2, 2), guest_write16(m.ctx, links_at + 4, 7);
    m.rec.watch(angles_toward_point_short::address, 0, [&](guest_context& c) {
        // The yaw: 0 toward +z, 2048 toward -z.
        const s16 fz = (s16)guest_read16(c, c.a0() + 4), tz = (s16)guest_read16(c, c.a1() + 4);
        guest_write16(c, c.a2() + 2, tz >= fz ? 0 : 2048);
    });
    m.rec.watch(angle_difference::address, 0, [](guest_context& c) { c.v0() = (u32)((s32)c.a0() - (s32)c.a1()); });
    m.rec.watch(vector_normalize_scaled::address, 0);
    m.rec.watch(fixed_sqrt::address, 0);
    path_node(m.ctx, nodes_at + 28).set_position(2, -500);
    path_node(m.ctx, nodes_at + 56).set_position(2, 500);
    m.r().set_path(path_at);
    m.in_state(2);
    game_random_seed.set(m.ctx, 1);
    call<armed_char_state_patrol_tovak4a>(m.ctx);
    EXPECT_EQ(m.r().node_index(), 2);
    EXPECT_EQ(m.r().node(), nodes_at + 56);
    EXPECT_EQ(m.r().flags() & 3, 2u);
    u32 seed = 1;
    for (int k = 0; k < 3; ++k) seed = seed * 0x41c64e6du + 12345u;  // one draw per link
    EXPECT_EQ(game_random_seed(m.ctx), seed);
}

TEST(armed_char, shot_impact_slide_and_object_without_body) {
    constexpr u32 shot_at = 0x80168000, world_at = 0x80168100, local_at = 0x80168200, block_at = 0x80168300,
                  target = 0x80169000;
    struct case_ {
        s32 kind, surface;
        u32 body;
        s32 mode, slides;
    };
    for (const case_& k : {case_{2, 1535, 0, 1, 1}, case_{2, -1536, 0, 1, 0}, case_{1, 0, 0, 1, 1},
                           case_{0, 0, 0, 0, 0}}) {
        armed_machine m;
        const mesh_instance shot(m.ctx, shot_at);
        shot.set_placement(world_at);
        shot.set_instance_matrix(local_at);
        shot.set_extra_area(block_at);
        const armed_char_shot_block b(m.ctx, block_at);
        b.set_size(516);
        b.set_velocity(1, 10);
        game_object(m.ctx, target).set_collision_body(k.body);
        m.rec.watch(shot_segment_cast::address, 0, [&](guest_context& c) {
            const armed_char_shot_query q(c, c.a0());
            q.set_hit_kind(k.kind);
            q.set_surface(k.surface);
            q.set_hit_object(target);
        });
        m.rec.watch_all({shot_surface_align::address, particle_group_create::address, object_post_hit::address,
                         rotation_from_angles::address, matrix_premultiply::address});
        call<armed_char_shot_update_tovak4a>(m.ctx, shot);
        EXPECT_EQ(b.mode(), k.mode) << k.kind;
        EXPECT_EQ(b.slides(), k.slides) << k.surface;
        EXPECT_EQ(b.size(), 512);
        EXPECT_EQ(b.velocity(1), 12);
        EXPECT_EQ(m.rec.to(object_post_hit::address).size(), 0u);
        EXPECT_EQ(m.rec.to(particle_group_create::address).size(), k.kind != 0 ? 2u : 0u);
        EXPECT_EQ(shot.countdown(), k.kind != 0 ? 36 : 0);
    }
}

}  // namespace
