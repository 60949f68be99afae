// The zone effect object's per-frame work: particle zones (sounds, hits,
// light, particles, lifetime), the arc surface (emitters, painting, ribbons)
// and the drawing of zone particles into a fake ordering table.
#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_progress.h"
#include "game/records/render_view.h"
#include "game/records/scope_state.h"
#include "game/records/world_material.h"
#include "runtime/core/gte.h"
#include "tests/game/overlays/multi_buffer_machine/multi_buffer_machine_fixture.h"

using namespace multi_buffer_machine_test;

namespace {

multi_buffer_machine_particle particle(zone_machine& h, u32 zone_index, u32 k) {
    const u32 buffer = h.block().lit() | h.block().zone();
    const u32 arrays = guest_read32(h.ctx, buffer + 4);
    return multi_buffer_machine_particle(h.ctx, guest_read32(h.ctx, arrays + 4 * zone_index) + 24 * k);
}

// One variant-2 zone over one triangle (0, 0, 0), (1000, 0, 0), (0, 0, 1000), m = 1.
void one_triangle(zone_machine& h, u8 variant, s16 lifetime = -1) {
    h.set_entity(variant, 1, lifetime);
    h.link_zone(0x801, 0, 0, 0);
    h.set_vertex(0, 0, 0, 0);
    h.set_vertex(1, 1000, 0, 0);
    h.set_vertex(2, 0, 0, 1000);
    h.add_polygon(0x801, 0, 0, 1, 2);
    h.init();
}

// The respawn position a record gets from three draws over that triangle.
void expect_on_triangle(zone_machine& h, const multi_buffer_machine_particle& p, u32& s) {
    const s16 v[3][3] = {{0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}};
    const u32 a = draw(s) % 3;
    u32 b = draw(s) % 3;
    if (a == b) b = (b + 1) % 3;
    const s32 f = (s32)(draw(s) & 0xfff);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(p.previous(i), (s16)(v[b][i] + ((f * (v[a][i] - v[b][i])) >> 12)));
    (void)h;
}

}  // namespace

TEST(multi_buffer_machine_zone_update, an_alive_particle_ages_and_moves_and_freezes_while_hits_are_off) {
    for (u32 variant : {2u, 0u}) {
        zone_machine h;
        one_triangle(h, (u8)variant);
        const multi_buffer_machine_particle p = particle(h, 0, 0);
        p.set_life(4), p.set_growth(2), p.set_size(10), p.set_brightness(100), p.set_frame(3), p.set_kind(1);
        p.set_rise(20);
        p.set_position(0, 10), p.set_position(1, 20), p.set_position(2, 30);
        random_drift(h.ctx).set_x(8), random_drift(h.ctx).set_y(-12), random_drift(h.ctx).set_z(-3);
        h.object().set_flags_a(0x400);
        game_flow(h.ctx).set_world_mode(1);
        h.update();
        EXPECT_EQ(p.life(), 4);
        EXPECT_EQ(p.position(0), 10);
        game_flow(h.ctx).set_world_mode(0);
        h.update();
        if (variant == 2) {
            EXPECT_EQ(p.frame(), 4);
            EXPECT_EQ(p.size(), 21);  // += (32 - 10) / 2
        } else {
            EXPECT_EQ(p.frame(), 0);  // 4 & 3
            EXPECT_EQ(p.size(), 41);  // += (72 - 10) / 2
        }
        EXPECT_EQ(p.growth(), 1);
        EXPECT_EQ(p.brightness(), 100);
        EXPECT_EQ(p.previous(0), 10);
        EXPECT_EQ(p.position(0), 12);    // 8 / 4
        EXPECT_EQ(p.position(1), -3);    // -12 / 4 - 20
        EXPECT_EQ(p.position(2), 30);    // -3 / 4 truncates to 0
        EXPECT_EQ(p.life(), 3);
    }
}

TEST(multi_buffer_machine_zone_update, free_records_respawn_by_each_mode_rule) {
    {   // Variant 2: a draw with its low four bits set brings one back.
        zone_machine h;
        one_triangle(h, 2);
        const u32 start = seed_drawing_low_bits(15);
        game_random_seed.set(h.ctx, start);
        h.update();
        u32 s = start;
        draw(s);
        const u32 life = draw(s) % 12 + 12;
        const multi_buffer_machine_particle p = particle(h, 0, 0);
        EXPECT_EQ(p.life(), life - 1);
        EXPECT_EQ(p.growth(), (life >> 1) & 0x7f);
        EXPECT_EQ(p.brightness(), 128);
        EXPECT_EQ(p.size(), draw(s) % 18);
        EXPECT_EQ(p.kind(), 0);
        EXPECT_EQ(p.rise(), draw(s) % 20 + 20);
        expect_on_triangle(h, p, s);
        EXPECT_EQ(p.position(1), (s16)(p.previous(1) - p.rise()));
        EXPECT_EQ(game_random_seed(h.ctx), s);
    }
    {   // Variant 0: the counter's low six bits all set bring it back without a test draw.
        zone_machine h;
        one_triangle(h, 0);
        h.object().set_flags_a(0x400);  // no flicker draw
        game_progress(h.ctx).set_session_frames(0x13f);
        const u32 start = game_random_seed(h.ctx);
        h.update();
        u32 s = start;
        const multi_buffer_machine_particle p = particle(h, 0, 0);
        if ((draw(s) & 0x1f) == 0x1f) {
            EXPECT_EQ(p.kind(), 0);
            EXPECT_EQ(p.life(), 13);
            EXPECT_EQ(p.size(), 48);
        } else {
            const u32 life = draw(s) % 12 + 12;
            EXPECT_EQ(p.life(), life - 1);
            EXPECT_EQ(p.size(), (draw(s) & 0x30) + 24);
            EXPECT_EQ(p.frame(), draw(s) & 3);
            EXPECT_EQ(p.kind(), 1);
        }
        EXPECT_EQ(p.brightness(), 255);
        EXPECT_EQ(p.rise(), draw(s) % 45 + 30);
        expect_on_triangle(h, p, s);
        EXPECT_EQ(game_random_seed(h.ctx), s);
    }
}

TEST(multi_buffer_machine_zone_update, lifetime_posts_one_delete_at_its_end) {
    const struct {
        s16 seconds;
        u32 updates, posts;
    } cases[] = {{-1, 40, 0}, {0, 40, 0}, {1, 29, 0}, {1, 30, 1}, {1, 40, 1}};
    for (const auto& c : cases) {
        zone_machine h;
        h.set_entity(2, 0, c.seconds);
        h.link_zone(0x801, 0, 0, 0);
        h.init();
        for (u32 i = 0; i < c.updates; ++i) h.update();
        const auto posts = h.rec.to(object_event_post::address);
        EXPECT_EQ(posts.size(), c.posts) << c.seconds << " " << c.updates;
        if (!posts.empty()) {
            EXPECT_EQ(posts[0].a1, object_at);
            EXPECT_EQ(object_event(h.ctx, posts[0].a0).type(), 3);
            EXPECT_EQ(object_event(h.ctx, posts[0].a0).source(), object_at);
        }
    }
}

// Variant 0: movers standing in two zones are hit twice a frame, objects
// without motion are not; the light stands at the zone nearest the player
// and flickers; both sounds of each zone are kept playing.
TEST(multi_buffer_machine_zone_update, lit_zone_hits_movers_places_the_light_and_keeps_its_sounds) {
    zone_machine h;
    h.set_entity(0, 0);
    h.link_zone(0x801, 0, 0, 0);
    h.link_zone(0x802, 1000, 50, 1000);
    h.init();
    const u32 mover_class = class_at + 0x100, still_class = class_at + 0x200;
    class_descriptor(h.ctx, mover_class).set_component_mask(0x21);
    class_descriptor(h.ctx, still_class).set_component_mask(0x01);
    const u32 a = movers_at, b = movers_at + mover_stride;
    object_list(h.ctx).set_next(a);
    game_object(h.ctx, a).set_next(b);
    game_object(h.ctx, b).set_next(object_list.address);
    game_object(h.ctx, a).set_class_desc(mover_class);
    game_object(h.ctx, b).set_class_desc(still_class);
    game_object(h.ctx, a).set_position_x(70000), game_object(h.ctx, a).set_position_y(-2),
        game_object(h.ctx, a).set_position_z(9);
    h.inside = [](u32, u32) { return true; };
    const u32 player = movers_at + 4 * mover_stride;
    player_object.set(h.ctx, player);
    game_object(h.ctx, player).set_position_x(900), game_object(h.ctx, player).set_position_z(800);
    h.object().set_flags_a(0);
    const u32 before = game_random_seed(h.ctx);
    h.update();

    const auto hits = h.rec.to(object_post_hit::address);
    ASSERT_EQ(hits.size(), 2u);
    for (const auto& c : hits) {
        EXPECT_EQ(c.a0, object_at);
        EXPECT_EQ(c.a1, a);
        const damage_message m(h.ctx, c.a2);
        EXPECT_EQ(m.flags(), 0u);
        EXPECT_EQ(m.damage(), 0x1005);
        EXPECT_EQ(m.info(), 6);
        EXPECT_EQ(m.damage_class(), 0);
        EXPECT_EQ(m.impact_xy(), (u32)(u16)70000 | 0xfffeu << 16);
        EXPECT_EQ(m.impact_z(), 9);
    }
    const multi_buffer_machine_lit_buffer lit(h.ctx, h.block().lit());
    EXPECT_EQ(lit.light_position(0), 1000);
    EXPECT_EQ(lit.light_position(1), 50);
    EXPECT_EQ(lit.light_position(2), 1000);
    u32 s = before;
    const s32 k = (s32)(draw(s) & 0x7ff) + 0x800;
    EXPECT_EQ(point_light(h.ctx, lit.light()).colour(0), (221 * k) >> 6);
    EXPECT_EQ(point_light(h.ctx, lit.light()).colour(1), (85 * k) >> 6);
    const auto sounds = h.rec.to(sound_play::address);
    ASSERT_EQ(sounds.size(), 4u);
    EXPECT_EQ(sounds[0].a0, 183u);
    EXPECT_EQ(sounds[1].a0, 184u);
    EXPECT_EQ(sounds[2].a2, h.linked[1] + 24);
    EXPECT_EQ(sounds[3].a3, lit.sound_pairs() + 12);
    EXPECT_EQ(guest_read32(h.ctx, lit.sound_pairs() + 12), 103u);
    h.update();
    EXPECT_EQ(h.rec.to(sound_play::address).size(), 4u);  // all still playing
    EXPECT_EQ(h.rec.to(object_post_hit::address).size(), 4u);
}

// While the object manager still marks the object as freshly created the
// light only follows the nearest zone (ties keep the first) and does not
// flicker: no draw is taken.
TEST(multi_buffer_machine_zone_update, a_freshly_created_object_moves_its_light_without_flicker) {
    zone_machine h;
    h.set_entity(0, 0);
    h.link_zone(0x801, -100, 5, 0);
    h.link_zone(0x802, 100, 6, 0);
    h.init();
    const u32 player = movers_at + 4 * mover_stride;
    player_object.set(h.ctx, player);
    game_object(h.ctx, player).set_position_x(0), game_object(h.ctx, player).set_position_z(0);
    const multi_buffer_machine_lit_buffer lit(h.ctx, h.block().lit());
    const point_light light(h.ctx, lit.light());
    light.set_colour(0, 1), light.set_colour(1, 2), light.set_colour(2, 3);
    h.object().set_flags_a(0x400);
    const u32 seed_before = game_random_seed(h.ctx);
    h.update();
    EXPECT_EQ(lit.light_position(0), -100);
    EXPECT_EQ(lit.light_position(1), 5);
    EXPECT_EQ(light.colour(0), 1);
    EXPECT_EQ(light.colour(1), 2);
    EXPECT_EQ(light.colour(2), 3);
    EXPECT_EQ(game_random_seed(h.ctx), seed_before);
}

// ---- The arc surface -----------------------------------------------------------

TEST(multi_buffer_machine_arc, setup_marks_every_polygon_keeps_the_first_hundred_and_builds_the_ribbon) {
    zone_machine h;
    h.set_entity(1, 2, -1, 0);
    h.params().set_colour(0x00f8ff20);  // red 0x20, green 0xff, blue 0xf8
    h.link_zone(0x801, 0, 0, 0);
    h.link_zone(0x802, 0, 0, 0);
    for (u32 k = 0; k < 60; ++k) h.add_polygon(0x801, k, 0, 1, 2);
    for (u32 k = 60; k < 120; ++k) h.add_polygon(0x802, k, 0, 1, 2);
    h.init();
    const multi_buffer_machine_arc_buffer b(h.ctx, h.block().arc());
    EXPECT_EQ(b.polygon_count(), 100);
    EXPECT_EQ(b.emitter_count(), 2);
    EXPECT_EQ(h.live.at(b.polygons()), 400u);
    EXPECT_EQ(guest_read32(h.ctx, b.polygons() + 4 * 99), polygons_at + 16 * 99);
    for (u32 k = 0; k < 120; ++k) EXPECT_EQ(map_polygon(h.ctx, polygons_at + 16 * k).flags(), 0x2080000u) << k;
    EXPECT_EQ(b.glow(0), 4);
    EXPECT_EQ(b.glow(1), 31);
    EXPECT_EQ(b.glow(2), 31);
    EXPECT_EQ(b.hum(), -1);
    const multi_buffer_machine_arc_params record(h.ctx, image_1 + arc_params_1);
    EXPECT_EQ(record.setting(0), 1);
    EXPECT_EQ(record.setting(1), 8);
    EXPECT_EQ(record.setting(2), 4);
    EXPECT_EQ(record.setting(3), 20);
    EXPECT_EQ(record.word_32(), 0x50000u);
    EXPECT_EQ(record.floor_height(), 0);  // no floor found
    const auto groups = h.rec.to(particle_group_create::address);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].a0, image_1 + arc_params_1 + 0x2c);
    EXPECT_EQ(groups[0].a1, object_at + 20);
    EXPECT_EQ(multi_buffer_machine_emitter_params(h.ctx, groups_at + 0xe0).colour(), 0x00f8ff20u);

    const mesh_instance m(h.ctx, b.mesh());
    const mesh_descriptor d(h.ctx, image_1 + arc_params_1 + 0x60);
    EXPECT_EQ(h.rec.to(mesh_instance_create::address).at(0).a0, d.at);
    EXPECT_EQ(d.primitive_capacity(), 17);  // 100 / 8 + 5
    EXPECT_EQ(d.vertex_capacity(), 51);
    EXPECT_EQ(d.extra_bytes(), 136);
    EXPECT_EQ(m.primitive_count(), 17);
    EXPECT_EQ(m.vertex_count(), 51);
    for (u32 t = 0; t < 17; ++t) {
        const mesh_primitive p(h.ctx, m.primitives() + 32 * t);
        EXPECT_EQ(p.kind(), 27);
        EXPECT_EQ(p.prim_flags(), 0x41);
        EXPECT_EQ(p.page_byte(), 32);
        EXPECT_EQ(p.vertex_index(0), 3 * t);
        EXPECT_EQ(p.vertex_index(2), 3 * t + 2);
    }
    EXPECT_EQ(m.flags() & 0x101, 0x1u);
    EXPECT_EQ(m.depth_bias(), -10);
    EXPECT_EQ(m.fade(), 0x800);
    EXPECT_EQ(h.rec.to(mesh_instance_attach::address).at(0).a0, ribbon_at);
}

TEST(multi_buffer_machine_arc, floor_height_comes_from_the_floor_found) {
    zone_machine h;
    h.set_entity(1, 0);
    h.link_zone(0x801, 0, 0, 0);
    h.floor = floor_at;
    guest_write16(h.ctx, floor_at + 2, (u16)-321);
    h.init();
    EXPECT_EQ((s16)multi_buffer_machine_arc_params(h.ctx, image_1 + arc_params_1).floor_height(), -321);
    EXPECT_EQ(multi_buffer_machine_arc_buffer(h.ctx, h.block().arc()).polygon_count(), 0);
    h.update();  // no polygon: no placement and no respawn
    h.release();
    EXPECT_TRUE(h.live.empty());
}

// No floor under the object: the record's height is 0, not whatever lies
// where a floor at address 0 would keep it.
TEST(multi_buffer_machine_arc, no_floor_gives_height_0) {
    zone_machine h;
    h.set_entity(1, 0);
    h.link_zone(0x801, 0, 0, 0);
    guest_write16(h.ctx, 0x80000002, 0x5a5a);
    const multi_buffer_machine_arc_params record(h.ctx, image_1 + arc_params_1);
    record.set_floor_height(0x1111);
    h.init();
    EXPECT_EQ(record.floor_height(), 0);
}

// An arc surface that gathered no polygon has nothing to stand on: its
// emitters are never placed and its ribbons never respawn (no draw is taken
// for either).
TEST(multi_buffer_machine_arc, without_polygons_nothing_is_placed_or_respawned) {
    zone_machine h;
    h.set_entity(1, 2, -1, 0);
    h.link_zone(0x801, 0, 0, 0);
    h.init();
    const multi_buffer_machine_arc_buffer b(h.ctx, h.block().arc());
    ASSERT_EQ(b.polygon_count(), 0);
    const u32 seed_before = game_random_seed(h.ctx);
    for (u32 f = 0; f < 3; ++f) h.update();
    EXPECT_EQ(game_random_seed(h.ctx), seed_before);
    for (u32 i = 0; i < 2; ++i) {
        const multi_buffer_machine_emitter e(h.ctx, b.emitters() + 16 * i);
        EXPECT_EQ(e.painted(), 0u);
        EXPECT_EQ(e.active(), 0);
    }
    const mesh_instance m(h.ctx, b.mesh());
    for (u32 t = 0; t < m.primitive_capacity(); ++t) {
        EXPECT_EQ(multi_buffer_machine_ribbon(h.ctx, m.extra_area() + 8 * t).steps(), 0) << t;
        for (u32 v = 0; v < 3; ++v) EXPECT_EQ(mesh_vertex(h.ctx, m.vertices() + 8 * (3 * t + v)).v(0), 0) << t;
    }
}

// A placed emitter points its particles along the polygon's normal (an
// eighth of the unit vector of (v2 - v0) x (v1 - v0)), raises its group's
// height word to the corner's y x 16 when that is higher, and is set to emit.
TEST(multi_buffer_machine_arc, a_placed_emitter_points_along_the_normal_and_raises_the_height) {
    for (const s32 height : {-100000, 70000}) {
        zone_machine h;
        h.set_entity(1, 1, -1, 0);
        h.link_zone(0x801, 0, 0, 0);
        // A slope away from the origin: (v2 - v0) x (v1 - v0) = (0, 1000000, -1000000).
        h.set_vertex(0, 100, 0, 200), h.set_vertex(1, 1100, 0, 200), h.set_vertex(2, 100, 1000, 1200);
        h.add_polygon(0x801, 0, 0, 1, 2);
        h.init();
        const multi_buffer_machine_emitter e(h.ctx, multi_buffer_machine_arc_buffer(h.ctx, h.block().arc()).emitters());
        const particle_group g(h.ctx, e.group());
        multi_buffer_machine_emitter_data(h.ctx, g.state()).set_height(height);
        u32 s = game_random_seed(h.ctx);
        draw(s);  // the polygon (only one)
        const u32 k = draw(s) % 3;
        const s32 corner_y = k == 2 ? 1000 : 0;
        h.update();
        ASSERT_EQ(e.painted(), vertices_at + 8 * k + 6);
        const multi_buffer_machine_emitter_params p(h.ctx, g.params());
        EXPECT_EQ(p.state(), 6);
        EXPECT_EQ(p.direction(0), 0);
        EXPECT_EQ(p.direction(1), 362);   // 2896 / 8
        EXPECT_EQ(p.direction(2), -362);
        const s32 raised = height > corner_y * 16 ? height : corner_y * 16;
        EXPECT_EQ(multi_buffer_machine_emitter_data(h.ctx, g.state()).height(), raised) << k;
    }
}

// A stepping triangle shifts its trail by one vertex and moves its head an
// eighth of the way to its target with jitter; a fading one trades the pads
// of its tail and middle. With sounds on, a draw whose low four bits are 1
// crackles at the object.
TEST(multi_buffer_machine_arc, ribbon_triangles_step_towards_their_target_and_fade) {
    zone_machine h;
    h.set_entity(1, 0, -1, 0x8);
    h.link_zone(0x801, 0, 0, 0);
    h.add_polygon(0x801, 0, 0, 1, 2);
    h.init();
    const mesh_instance m(h.ctx, ribbon_at);
    ASSERT_EQ(m.primitive_capacity(), 5);  // triangles 0 and 1 are the lower quarter
    for (u32 t = 0; t < 5; ++t) mesh_primitive(h.ctx, m.primitives() + 32 * t).set_prim_flags(1);
    auto vertex = [&](u32 t, u32 k) { return mesh_vertex(h.ctx, m.vertices() + 8 * (3 * t + k)); };
    auto place = [](const mesh_vertex& v, s16 x, s16 y, s16 z, u16 pad) {
        v.set_v(0, x), v.set_v(1, y), v.set_v(2, z), v.set_colour_index(pad);
    };
    const multi_buffer_machine_ribbon fading(h.ctx, m.extra_area() + 8), stepping(h.ctx, m.extra_area());
    fading.set_fade(2), fading.set_steps(0);
    place(vertex(1, 0), 5, 5, 5, 3), place(vertex(1, 1), 6, 6, 6, 0);
    stepping.set_fade(0), stepping.set_steps(4);
    stepping.set_target(0, 1000), stepping.set_target(1, -400), stepping.set_target(2, 80);
    place(vertex(0, 0), 1, 2, 3, 2), place(vertex(0, 1), 10, 20, 30, 1), place(vertex(0, 2), 100, 200, 300, 1);
    const u32 start = seed_drawing_low_bits(1);
    game_random_seed.set(h.ctx, start);
    h.update();

    const auto sounds = h.rec.to(sound_play::address);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].a0, 323u);
    EXPECT_EQ(sounds[0].a2, object_at + 40);
    EXPECT_EQ(sounds[0].a3, 0u);
    EXPECT_EQ(sounds[1].a0, 362u);
    EXPECT_EQ(fading.fade(), 1);
    EXPECT_EQ(vertex(1, 0).colour_index(), 2);
    EXPECT_EQ(vertex(1, 1).colour_index(), 1);
    EXPECT_EQ(stepping.steps(), 3);
    EXPECT_EQ(stepping.fade(), 3);
    EXPECT_EQ(vertex(0, 0).v(0), 10);
    EXPECT_EQ(vertex(0, 0).v(2), 30);
    EXPECT_EQ(vertex(0, 1).v(0), 100);
    EXPECT_EQ(vertex(0, 1).v(2), 300);
    EXPECT_EQ(vertex(0, 0).colour_index(), 3);
    EXPECT_EQ(vertex(0, 1).colour_index(), 0);
    // d = target - the new tail = (990, -420, 50); spreads 327, 92, 92.
    u32 s = start;
    draw(s);  // the crackle's
    const s32 jx = (990 >> 3) + (s32)(draw(s) % 327) - 163;
    const s32 jy = (-420 >> 3) + (s32)(draw(s) % 92) - 46;
    const s32 jz = (50 >> 3) + (s32)(draw(s) % 92) - 46;
    EXPECT_EQ(vertex(0, 2).v(0), 100 + jx);
    EXPECT_EQ(vertex(0, 2).v(1), 200 + jy);
    EXPECT_EQ(vertex(0, 2).v(2), 300 + jz);
    EXPECT_EQ(game_random_seed(h.ctx), s);
    for (u32 t = 2; t < 5; ++t) EXPECT_EQ(mesh_primitive(h.ctx, m.primitives() + 32 * t).prim_flags() & 0x40, 0x40);
}

// Two emitters on one corner: the first leaves and restores the old colour;
// the second then saves that colour, paints again and restores it on leaving.
TEST(multi_buffer_machine_arc, two_emitters_share_a_corner) {
    zone_machine h;
    h.set_entity(1, 2, -1, 0);
    h.params().set_colour(0x00080808);  // glow 1, 1, 1
    h.link_zone(0x801, 0, 0, 0);
    h.add_polygon(0x801, 0, 0, 1, 2);
    h.init();
    const multi_buffer_machine_arc_buffer b(h.ctx, h.block().arc());
    const u32 corner = vertices_at + 6;
    const u16 glow = 1 | 1 << 5 | (1 | 0x20) << 10;
    guest_write16(h.ctx, corner, glow);
    const multi_buffer_machine_emitter first(h.ctx, b.emitters()), second(h.ctx, b.emitters() + 16);
    first.set_painted(corner), first.set_saved(0x1111), first.set_active(0), first.set_wait(5);
    second.set_painted(corner), second.set_saved(0), second.set_active(2), second.set_wait(3);
    h.update();
    EXPECT_EQ(first.painted(), 0u);
    EXPECT_EQ(second.saved(), 0x1111);
    EXPECT_EQ(guest_read16(h.ctx, corner), glow);
    EXPECT_EQ(multi_buffer_machine_emitter_params(h.ctx, particle_group(h.ctx, first.group()).params()).state(), 0);
    h.update();
    EXPECT_EQ(guest_read16(h.ctx, corner), glow);
    EXPECT_EQ(second.active(), 0);
    h.update();
    EXPECT_EQ(guest_read16(h.ctx, corner), 0x1111);
    EXPECT_EQ(second.painted(), 0u);
    EXPECT_EQ(h.calls_to(sound_play::address), 0u);  // no sound bit
}

// Corner search: the corners k .. k + nv - 2 are tried; when all are painted
// and the tries run out, the one after the last tried is taken anyway.
TEST(multi_buffer_machine_arc, an_emitter_takes_the_first_free_corner_it_tries) {
    const struct {
        bool quad;
        u32 free_after;  // the free corner, counted from k; 9 none
        u32 taken_after;
    } cases[] = {{false, 0, 0}, {false, 1, 1}, {true, 2, 2}, {true, 9, 3}, {false, 9, 2}};
    for (const auto& c : cases) {
        zone_machine h;
        h.set_entity(1, 1, -1, 0);
        h.link_zone(0x801, 0, 0, 0);
        for (u16 v = 0; v < 4; ++v) h.set_vertex(v, (s16)(100 * v), (s16)(-10 * v), (s16)(7 * v));
        h.add_polygon(0x801, 0, 0, 1, 2, c.quad ? 3 : 0xffff);
        h.init();
        const u32 nv = c.quad ? 4 : 3;
        u32 s = game_random_seed(h.ctx);
        draw(s);  // the polygon (only one)
        const u32 k = draw(s) % nv;
        for (u32 v = 0; v < nv; ++v)
            guest_write16(h.ctx, vertices_at + 8 * v + 6, (c.free_after != 9 && v == (k + c.free_after) % nv) ? 0x0123 : 0x8000);
        h.update();
        const u32 corner = (k + c.taken_after) % nv;
        const multi_buffer_machine_emitter e(h.ctx, multi_buffer_machine_arc_buffer(h.ctx, h.block().arc()).emitters());
        EXPECT_EQ(e.painted(), vertices_at + 8 * corner + 6) << c.quad << " " << c.free_after;
        const gte_matrix g(h.ctx, particle_group(h.ctx, e.group()).placement());
        EXPECT_EQ(g.t(0), (s32)(100 * corner));
        EXPECT_EQ(g.t(1), -10 * (s32)corner);
        EXPECT_EQ(e.saved(), c.free_after != 9 ? 0x0123 : 0);
        EXPECT_EQ(e.active(), (s16)(draw(s) % 30));
        EXPECT_EQ(e.wait(), (s16)(draw(s) % 30));
    }
}

// No emitter placed: the first idle triangle of the lower quarter picks a
// random corner as the source and the later ones start there too; the upper
// triangles stay idle and ask for a reset.
TEST(multi_buffer_machine_arc, ribbons_without_an_emitter_share_one_random_source) {
    zone_machine h;
    h.set_entity(1, 0, -1, 0x8);
    h.link_zone(0x801, 0, 0, 0);
    h.set_vertex(0, 10, 20, 30), h.set_vertex(1, 40, 50, 60), h.set_vertex(2, 70, 80, 90);
    h.add_polygon(0x801, 0, 0, 1, 2);
    h.init();
    h.update();
    const mesh_instance m(h.ctx, ribbon_at);
    ASSERT_EQ(m.primitive_capacity(), 5);
    const mesh_vertex first(h.ctx, m.vertices() + 8 * 3);
    const s16 sx = first.v(0);
    EXPECT_TRUE(sx == 10 || sx == 40 || sx == 70);
    for (u32 t = 0; t < 2; ++t)
        for (u32 v = 0; v < 3; ++v) {
            const mesh_vertex mv(h.ctx, m.vertices() + 8 * (3 * t + v));
            EXPECT_EQ(mv.v(0), sx);
            EXPECT_EQ(mv.v(1), first.v(1));
            EXPECT_EQ(mv.colour_index(), 0);
        }
    for (u32 t = 2; t < 5; ++t) EXPECT_EQ(mesh_primitive(h.ctx, m.primitives() + 32 * t).prim_flags() & 0x40, 0x40);
    const multi_buffer_machine_ribbon r(h.ctx, m.extra_area());
    EXPECT_GE(r.steps(), 5);
    EXPECT_LE(r.steps(), 19);
    EXPECT_EQ(r.target(0), 10);  // the first corner of the only polygon
    // Sounds on: the hum starts into its slot.
    const auto hums = h.rec.to(sound_play::address);
    ASSERT_FALSE(hums.empty());
    EXPECT_EQ(hums.back().a0, 362u);
    EXPECT_EQ(hums.back().a3, h.block().arc() + 20);
}

// ---- Drawing -------------------------------------------------------------------

namespace {

constexpr u32 view_at = 0x80149000, ot_at = 0x8014a000, materials_at = 0x8014d000, material_at = 0x8014d400,
              packets_at = 0x8014e000;

// A variant-2 object with one zone of m records per polygon, one polygon,
// an identity view at the origin projecting x/z and y/z by 200 around (160, 120).
void draw_scene(zone_machine& h, u16 m, u32 zones = 1, u8 variant = 2) {
    h.set_entity(variant, m);
    for (u32 i = 0; i < zones; ++i) {
        h.link_zone((u16)(0x801 + i), 0, 0, 0);
        h.add_polygon((u16)(0x801 + i), i, 0, 1, 2);
    }
    h.init();
    main_view.set(h.ctx, view_at);
    const render_view v(h.ctx, view_at);
    v.rotation().set_identity();
    v.set_ot_count(2048), v.set_depth_shift(32), v.set_ot_entry(ot_at);
    for (u32 i = 0; i < 2048; ++i) guest_write32(h.ctx, ot_at + 4 * i, 0x12000000u | ((ot_at + 4 * i + 4) & 0xffffff));
    texture_slot_table.set(h.ctx, materials_at);
    for (u32 i = 0; i < 64; ++i) guest_write32(h.ctx, materials_at + 4 * i, material_at);
    const world_material mat(h.ctx, material_at);
    mat.set_width(4), mat.set_height(4);
    mat.set_corner0_clut(0x11223344), mat.set_corner1_page(0x55667788);
    mat.set_corner2_uv(0x99aa), mat.set_corner3_uv(0xbbcc);
    packet_write_ptr.set(h.ctx, packets_at);
    packet_limit.set(h.ctx, packets_at + 0x1000);
    gte_write_control(h.ctx, 24, 160u << 16);
    gte_write_control(h.ctx, 25, 120u << 16);
    gte_write_control(h.ctx, 26, 200);
}

void set_particle(const multi_buffer_machine_particle& p, s16 x, s16 z, s16 px, s16 pz, u8 size = 100) {
    p.set_life(5), p.set_size(size), p.set_brightness(90);
    p.set_position(0, x), p.set_position(1, 0), p.set_position(2, z);
    p.set_previous(0, px), p.set_previous(1, 0), p.set_previous(2, pz);
}

u32 packets(zone_machine& h) { return (packet_write_ptr(h.ctx) - packets_at) / 40; }

// Where the coprocessor puts a point (x, 0, z) of the scene's view on screen.
s16 screen_x(zone_machine& h, s16 x, s16 z) {
    for (int i = 0; i < 8; ++i) gte_write_control(h.ctx, i, i == 0 || i == 2 ? 4096u : i == 4 ? 4096u : 0u);
    gte_write_data(h.ctx, 0, (u32)(u16)x);
    gte_write_data(h.ctx, 1, (u32)(u16)z);
    gte_command(h.ctx, 0x0180001);
    return (s16)gte_read_data(h.ctx, 14);
}

}  // namespace

TEST(multi_buffer_machine_draw, a_particle_becomes_a_stretched_quad_linked_at_its_depth) {
    zone_machine h;
    draw_scene(h, 2);
    set_particle(particle(h, 0, 0), 0, 100, 50, 100);
    call<multi_buffer_machine_draw_tovak1>(h.ctx);
    ASSERT_EQ(packets(h), 1u);
    const gpu_flat_textured_quad_packet q(h.ctx, packets_at);
    EXPECT_EQ(q.tag(), 0x09000000u | ((ot_at + 404) & 0xffffff));
    EXPECT_EQ(guest_read32(h.ctx, ot_at + 400), 0x12000000u | (packets_at & 0xffffff));
    EXPECT_EQ(q.command(), 0x2e000000u | 90 | 30 << 8 | 10 << 16);
    // C = (cx, 120), R = (rx, 120): only horizontal, so e = (hw, hh) = (18, 24).
    const s32 cx = screen_x(h, 0, 100), rx = screen_x(h, 50, 100);
    EXPECT_EQ(cx, 160);
    EXPECT_GT(rx, 250);
    auto xy = [](s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; };
    EXPECT_EQ(q.xy0(), xy(rx - 18 - 24, 120 + 18 - 24));
    EXPECT_EQ(q.xy1(), xy(rx - 18 + 24, 120 - 18 - 24));
    EXPECT_EQ(q.xy2(), xy(cx + 18 - 24, 120 + 18));
    EXPECT_EQ(q.xy3(), xy(cx + 18 + 24, 120 - 18));
    EXPECT_EQ(q.uv0(), 0x11223344u);
    EXPECT_EQ(q.uv1(), 0x7788u | (0x5566u & 0x19f) << 16);
    EXPECT_EQ(q.uv2(), 0x99aa);
    EXPECT_EQ(q.uv3(), 0xbbcc);
}

TEST(multi_buffer_machine_draw, particles_off_screen_too_near_or_odd_under_the_scope_are_left_out) {
    const struct {
        s16 x, z, px, pz;
        u32 drawn;
    } cases[] = {
        {0, 100, 50, 100, 1},        // on screen
        {0, 100, 20000, 100, 1},     // one end off screen
        {20000, 100, 20000, 100, 0}, // both ends off
        {0, 2, 0, 100, 0},           // nearer than depth 3
        {0, 100, 0, 2, 0},
        {0, 3000, 0, 100, 0},        // beyond the table
    };
    for (const auto& c : cases) {
        zone_machine h;
        draw_scene(h, 1);
        set_particle(particle(h, 0, 0), c.x, c.z, c.px, c.pz);
        call<multi_buffer_machine_draw_tovak1>(h.ctx);
        EXPECT_EQ(packets(h), c.drawn) << c.x << " " << c.z << " " << c.px << " " << c.pz;
    }
    zone_machine h;
    draw_scene(h, 3);
    for (u32 k = 0; k < 3; ++k) set_particle(particle(h, 0, k), (s16)(10 * k), 100, 50, 100);
    scope_state(h.ctx).set_mode(1);
    call<multi_buffer_machine_draw_tovak1>(h.ctx);
    ASSERT_EQ(packets(h), 1u);  // j = 3, 2, 1: only the second record
    EXPECT_EQ((s16)gpu_flat_textured_quad_packet(h.ctx, packets_at).xy2(), screen_x(h, 10, 100) - 6);
}

TEST(multi_buffer_machine_draw, a_zone_without_room_ends_the_pass) {
    zone_machine h;
    draw_scene(h, 2, 2);
    for (u32 z = 0; z < 2; ++z)
        for (u32 k = 0; k < 2; ++k) set_particle(particle(h, z, k), 0, 100, 50, 100);
    packet_limit.set(h.ctx, packets_at + 80);  // the first zone needs 80 bytes: not below the limit
    call<multi_buffer_machine_draw_tovak1>(h.ctx);
    EXPECT_EQ(packets(h), 0u);
    packet_limit.set(h.ctx, packets_at + 120);  // room for the first zone, not for both
    call<multi_buffer_machine_draw_tovak1>(h.ctx);
    EXPECT_EQ(packets(h), 2u);
}

// Variant 0 picks a looping frame (entries 59 to 62) or a sequence frame
// (42 to 56) by kind and frame, grey by brightness, added to what lies below.
TEST(multi_buffer_machine_draw, lit_particles_take_their_frame_material_and_add_their_light) {
    zone_machine h;
    draw_scene(h, 2, 1, 0);
    for (u32 e = 0; e < 64; ++e) {
        const world_material mat(h.ctx, material_at + 16 * e);
        guest_write32(h.ctx, materials_at + 4 * e, mat.at);
        mat.set_width(4), mat.set_height(4);
        mat.set_corner0_clut(0xc0000000u | e);
        mat.set_corner1_page(0x01000000u);
    }
    const multi_buffer_machine_particle a = particle(h, 0, 0), b = particle(h, 0, 1);
    set_particle(a, 0, 100, 50, 100);
    set_particle(b, 0, 100, 50, 100);
    a.set_kind(1), a.set_frame(2), a.set_brightness(200);
    b.set_kind(0), b.set_frame(5), b.set_brightness(7);
    call<multi_buffer_machine_draw_tovak1>(h.ctx);
    ASSERT_EQ(packets(h), 2u);
    const gpu_flat_textured_quad_packet qa(h.ctx, packets_at), qb(h.ctx, packets_at + 40);
    EXPECT_EQ(qa.uv0(), 0xc0000000u | 61);
    EXPECT_EQ(qb.uv0(), 0xc0000000u | 47);
    EXPECT_EQ(qa.command(), 0x2ec8c8c8u);
    EXPECT_EQ(qb.command(), 0x2e070707u);
    EXPECT_EQ(qa.uv1() >> 16, 0x0100u | 0x20u);
}

// A draw whose low four bits are odd but not 15 tells the two rules apart:
// variant 2 leaves the record free after that one draw, variant 0 brings it
// back (its draw need only be odd), and an even draw leaves it free there too.
TEST(multi_buffer_machine_zone_update, an_odd_draw_below_15_respawns_only_under_the_variant_0_rule) {
    struct row { u8 variant; u32 low; bool back; };
    for (const row r : {row{2, 7, false}, row{0, 7, true}, row{0, 6, false}}) {
        SCOPED_TRACE(r.variant * 100 + r.low);
        zone_machine h;
        one_triangle(h, r.variant);
        h.object().set_flags_a(0x400);  // no flicker draw
        game_progress(h.ctx).set_session_frames(0x13e);
        const u32 start = seed_drawing_low_bits(r.low);
        game_random_seed.set(h.ctx, start);
        h.update();
        const multi_buffer_machine_particle p = particle(h, 0, 0);
        EXPECT_EQ(p.life() != 0, r.back);
        if (!r.back) {
            u32 s = start;
            draw(s);
            EXPECT_EQ(game_random_seed(h.ctx), s);  // the test draw only
        }
    }
}

// The screen test's bounds: x 0..512 and y 0..240 are on screen, one step
// past either end of either axis is off. One end of the particle sits at the
// bound, the other far off screen, so that end alone decides; each end takes
// its turn. The coprocessor's own projection says which heights land on the
// rows at and past each bound.
TEST(multi_buffer_machine_draw, the_screen_bounds_hold_at_0_512_and_240) {
    const auto screen_y = [](zone_machine& h, s16 y, s16 z) {
        for (int i = 0; i < 8; ++i) gte_write_control(h.ctx, i, i == 0 || i == 2 ? 4096u : i == 4 ? 4096u : 0u);
        gte_write_data(h.ctx, 0, (u32)(u16)y << 16);
        gte_write_data(h.ctx, 1, (u32)(u16)z);
        gte_command(h.ctx, 0x0180001);
        return (s16)(gte_read_data(h.ctx, 14) >> 16);
    };
    const auto height_at = [&](s16 row) {
        zone_machine h;
        draw_scene(h, 1);
        for (s16 y = -400; y <= 400; ++y)
            if (screen_y(h, y, 200) == row) return y;
        ADD_FAILURE() << "no height lands on row " << row;
        return (s16)0;
    };
    const struct {
        s16 x, y;
        u32 drawn;
    } cases[] = {
        {352, 0, 1},  {353, 0, 0},  // x 512 and 513
        {-160, 0, 1}, {-161, 0, 0}, // x 0 and -1
        {0, height_at(240), 1}, {0, height_at(241), 0},
        {0, height_at(0), 1},   {0, height_at(-1), 0},
    };
    for (bool current_at_bound : {true, false}) {
        for (const auto& c : cases) {
            zone_machine h;
            draw_scene(h, 1);
            const multi_buffer_machine_particle p = particle(h, 0, 0);
            if (current_at_bound) {
                set_particle(p, c.x, 200, 20000, 200);
                p.set_position(1, c.y);
            } else {
                set_particle(p, 20000, 200, c.x, 200);
                p.set_previous(1, c.y);
            }
            call<multi_buffer_machine_draw_tovak1>(h.ctx);
            EXPECT_EQ(packets(h), c.drawn) << c.x << " " << c.y << " " << current_at_bound;
        }
    }
}
