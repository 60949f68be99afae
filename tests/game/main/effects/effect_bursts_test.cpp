// Effect bursts: what the spawn builds (state, fixed records, tail, trail or
// particles), and the flight: steering, impact prediction, world range,
// object hits, rings, the trail's drag and the end sequence.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/effects/particle_fixture.h"

namespace {

namespace bits = burst_bits;
using vec3 = std::array<s32, 3>;

// The records lie in guest memory at fixed places. Sixteen objects of 256 bytes run from
// 0x80177000 to 0x80178000, and sixteen entity records of 128 bytes end exactly at body_at, so an
// object index must stay below 16 or it overwrites the next table.
constexpr u32 spec_at = 0x80176000, matrix_at = 0x80176040, point_at = 0x80176080;
constexpr u32 objects_at = 0x80177000;   // 256 bytes per object
constexpr u32 entities_at = 0x80178000;  // 128 bytes per entity record
constexpr u32 body_at = 0x80178800;
constexpr u32 group_at = 0x80179000;     // what the particle stand-in hands out

struct burst_bench : particle_bench {
    u32 main = 0, tail = 0, ring = 0;
    bool main_missing = false, tail_missing = false, ring_missing = false;
    struct seen_asset {
        u32 asset;
        s16 scale;
        s32 duration;
        s16 tail_second;
        u32 parent;
    };
    // Filled while the call runs, because the spawn writes scale and duration into fixed asset
    // records that a later spawn may overwrite.
    std::vector<seen_asset> assets;
    // The world query: its segments, and a hit at `wall` along +z from the start.
    std::vector<std::array<s16, 6>> queries;
    // Distance from the segment's start to the hit. Any negative value means no hit, while 0 would
    // count as a hit at the start itself.
    s32 wall = -1;
    std::vector<std::array<s16, 6>> body_tests;
    // What the body test hands back as its result; nonzero is a hit.
    u32 body_result = 0;
    std::vector<vec3> explosions;
    guest_stub *sound, *particles, *destroy, *rings, *message, *explosion;

    burst_bench() {
        seed_maths_tables(ctx);
        // Main mesh: 9 vertices, 64 extra bytes, its own copy of the local matrix.
        const mesh_descriptor md = descriptor(9, 1, mesh_instance_bits::own_local_matrix, -1);
        // The burst's state has no record of its own: it lives in the extra bytes behind the main
        // mesh, which is where state() reads it.
        md.set_extra_bytes(burst_state::record_size);
        // The tick reaches the burst's code through this address, so without it the mesh would
        // count down but never fly.
        md.set_update(effect_burst_update::address);
        main = call<mesh_instance_create>(ctx, md, 0u);
        // Vertices 6 and 8 are the two points a ribbon trail hangs from. Placing them at x -10 and
        // 10 gives the trail a known width, and 10 becomes 5 at scale 2048.
        vertex(mesh_instance(ctx, main), 6, -10, 0, 0);
        vertex(mesh_instance(ctx, main), 8, 10, 0, 0);
        tail = call<mesh_instance_create>(ctx, descriptor(4, 1), 0u);
        ring = call<mesh_instance_create>(ctx, descriptor(4, 1), 0u);
        // A strip of n quads needs n + 1 vertex pairs: 4 quads take 10 vertices and 8 quads take
        // 18. The spawn builds its trail from these descriptors, so the sizes here decide how many
        // pairs are dragged.
        for (const auto& [d, vertices, quads] :
             {std::tuple{short_trail_descriptor(ctx), 10, 4}, std::tuple{long_trail_descriptor(ctx), 18, 8}}) {
            d.set_vertex_capacity((u16)vertices);
            d.set_primitive_capacity((u16)quads);
            // Room behind the trail mesh for its two anchors, which the spawn fills and the ribbon
            // test reads back.
            d.set_extra_bytes(trail_anchors::record_size);
            d.set_colour_keys(keys_at);
            d.set_pre_draw(0);
            d.set_duration(-1);
            d.set_flags(0);
            d.set_update(0);
            d.set_anim_descriptor(0);
        }
        // Two different words, so a primitive that received them swapped or from elsewhere fails
        // the comparison.
        default_texture_word_a.set(ctx, 0x11112222);
        default_texture_word_b.set(ctx, 0x33334444);
        // Stands in for the asset loader. It notes the arguments, then hands out the prepared main
        // mesh for the main asset and the prepared tail for any other address, or 0 when the test
        // asks for that piece to fail.
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            const mesh_asset a(c, c.a0());
            assets.push_back({c.a0(), a.scale(), a.duration(), burst_tail_scale_second(c), c.a1()});
            const bool is_main = c.a0() == burst_main_asset.address;
            if (is_main ? main_missing : tail_missing) {
                c.v0() = 0;
                return;
            }
            const mesh_instance m(c, is_main ? main : tail);
            if (is_main) {
                // The main mesh gets a copy of the placing matrix, so flying moves the burst and
                // leaves matrix_at as it was.
                const gte_matrix from(c, c.a1()), own(c, m.placement());
                for (u32 i = 0; i < 9; ++i) own.set_m(i, from.m(i));
                for (u32 k = 0; k < 3; ++k) own.set_t(k, from.t(k));
                // The countdown starts one above the duration, so a lifetime of 3 gives 4 and the
                // burst ends on the fourth tick after three moves. A negative duration is kept
                // negative, with no end by time.
                m.set_countdown(a.duration() < 0 ? -1 : a.duration() + 1);
                m.set_duration(a.duration() < 0 ? -2 : a.duration());
            } else {
                // The tail points at its parent's matrix instead of copying it, and so follows the
                // burst without an update of its own.
                m.set_placement(c.a1());
            }
            const gte_matrix scaled(c, m.instance_matrix());
            // Writes the diagonal alone; the translation stays free for the spawn, which moves the
            // tail back along z.
            for (u32 r = 0; r < 3; ++r) scaled.set_rc(r, r, a.scale());
            c.v0() = m.at;
        });
        // Stands in for the world query. It records the segment first, so that a query without a
        // hit is counted too, and checks the two constant arguments.
        stub_at<world_query>([this](guest_context& c) {
            const short_vector from(c, c.a0()), to(c, c.a1());
            queries.push_back({from.x(), from.y(), from.z(), to.x(), to.y(), to.z()});
            EXPECT_EQ(c.a2(), 0u);
            EXPECT_EQ(c.r[reg_a3], 0x4000400u);
            c.v0() = 0;
            if (wall < 0) return;
            // Under the guest's calling convention arguments after the fourth lie on the stack
            // from sp + 16, so sp + 24 is the seventh: the address of the record that receives the
            // hit.
            const collision_result hit(c, guest_read32(c, c.sp() + 24));
            hit.set_point(0, from.x());
            hit.set_point(1, from.y());
            // The hit keeps the start's x and y, so its distance from the start is exactly `wall`.
            // This suits bursts that fly along +z.
            hit.set_point(2, (s16)(from.z() + wall));
            c.v0() = 1;
        });
        // Stands in for the segment test against an object's body: it records the segment and
        // returns body_result whatever the geometry.
        stub_at<collision_body_segment_test>([this](guest_context& c) {
            const short_vector from(c, c.a0()), to(c, c.a1());
            body_tests.push_back({from.x(), from.y(), from.z(), to.x(), to.y(), to.z()});
            EXPECT_EQ(c.a2(), body_at);
            EXPECT_EQ(c.r[reg_a3], 0x148u);
            c.v0() = body_result;
        });
        // The position is copied during the call because the argument points into the burst's own
        // matrix, which may change afterwards.
        explosion = &stub_at<explosion_spawn>([this](guest_context& c) {
            const long_vector at(c, c.a1());
            explosions.push_back({at.x(), at.y(), at.z()});
        });
        sound = &stub_at<sound_play>(0u);
        particles = &stub_at<particle_group_create>(group_at);
        destroy = &stub_at<particle_group_destroy>(0u);
        rings = &stub_at<ring_strip_mesh_create>([this](guest_context& c) { c.v0() = ring_missing ? 0 : ring; });
        message = &stub_at<object_send_message>(0u);
        // The list is circular and its head is a node, so a head that points to itself is an empty
        // list.
        object_list(ctx).set_next(object_list.address);
        // The player takes the last slot and is not linked into the live list: it can be aimed at
        // by default but cannot be hit. Tests must therefore not use index 15 for other objects.
        player_object.set(ctx, objects_at + 256 * 15);
        place(0, 0, 0);
    }

    burst_spec spec(u32 flags, u16 speed, u16 turn = 0, s32 lifetime = 100, s16 scale = 4096, u32 explosion_flags = 0,
                    u32 start_sound = 0) const {
        // Fills the one spec record that spawn() passes on. The burst keeps its address, so
        // calling this again changes what a burst already in flight would read.
        const burst_spec s(ctx, spec_at);
        s.explosion().set_duration(20);
        s.explosion().set_size(500);
        s.set_explosion_flags(explosion_flags);
        s.set_flags(flags);
        s.set_lifetime(lifetime);
        s.set_speed(speed);
        s.set_turn_rate(turn);
        s.set_scale(scale);
        s.set_start_sound(start_sound);
        return s;
    }
    // The placing matrix: identity (or a quarter turn about z) at (x, y, z).
    void place(s32 x, s32 y, s32 z, bool quarter = false) const {
        const gte_matrix m(ctx, matrix_at);
        identity(m);
        // The turn sends +x to +y and +y to -x. Column 2 stays as the identity left it, so a
        // turned burst still flies along +z.
        if (quarter) {
            m.set_rc(0, 0, 0);
            m.set_rc(1, 1, 0);
            m.set_rc(0, 1, -4096);
            m.set_rc(1, 0, 4096);
        }
        m.set_t(0, x);
        m.set_t(1, y);
        m.set_t(2, z);
    }
    // A zero target aims at the player, a zero source means none, and a nonzero point is used as a
    // fixed target in place of an object. Returns the main mesh, or 0 if it could not be made.
    // spec() must have run before.
    u32 spawn(u32 target = 0, u32 source = 0, u32 point = 0, s16 delay = 0) const {
        return call<effect_burst_spawn>(ctx, burst_spec(ctx, spec_at), matrix_at, target, source, point, delay);
    }
    mesh_instance burst() const { return mesh_instance(ctx, main); }
    burst_state state() const { return burst_state(ctx, burst().extra_area()); }
    gte_matrix local() const { return gte_matrix(ctx, burst().placement()); }
    vec3 position() const { return {local().t(0), local().t(1), local().t(2)}; }
    void tick() const { call<mesh_instance_tick>(ctx, burst()); }
    // Ticks until the burst ends (the explosion), at most `limit`; the count.
    u32 ticks_to_end(u32 limit = 200) const {
        // Counts from this call, so ticks already made are not included. A result of 0 means the
        // limit ran out with no explosion.
        for (u32 n = 1; n <= limit; ++n) {
            tick();
            if (!explosions.empty()) return n;
        }
        return 0;
    }
    // Object i in the live list (in index order) with entity id `id`.
    game_object object(u32 i, s32 id, vec3 centre, s32 radius_squared, u32 flags_d, u32 body = 0, u32 parent = 0) const {
        const game_object o(ctx, objects_at + 256 * i);
        const entity_record e(ctx, entities_at + 128 * i);
        e.set_id(id);
        o.set_entity(e.at);
        for (u32 k = 0; k < 3; ++k) o.set_centre(k, (s16)centre[k]);
        o.set_radius_squared(radius_squared);
        o.set_flags_d(flags_d);
        o.set_collision_body(body);
        o.set_parent(parent);
        // Finds the last node by following the links until one leads back to the head, then puts
        // the object behind it. On an empty list the head itself is the last node.
        u32 last = object_list.address;
        while (game_object(ctx, last).next() != object_list.address) last = game_object(ctx, last).next();
        game_object(ctx, last).set_next(o.at);
        o.set_next(object_list.address);
        return o;
    }
};

TEST(effect_bursts, spawn_fills_the_state_and_writes_the_fixed_records) {
    struct row {
        const char* what;
        bool point, target, source;
        s16 delay;
    };
    const row rows[] = {
        {"object target, source, no delay", false, true, true, 0},
        {"the player, no source, delay 5", false, false, false, 5},
        {"fixed point", true, true, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        burst_bench b;
        b.spec(bits::release_at_end | bits::placed_sound, 40, 16, 50, 300, 0, 0x1234);
        // The ids 11 and 77 differ so that a source id taken from the target would show.
        const game_object target = b.object(1, 11, {0, 0, 0}, 0, 0);
        const game_object source = b.object(2, 77, {0, 0, 0}, 0, 0);
        const short_vector point(b.ctx, point_at);
        point.set_x(5);
        point.set_y(-6);
        point.set_z(7);
        // The test steps its own copy of the generator beside the game's, starting from the same
        // seed.
        u32 seed = 31337;
        game_random_seed.set(b.ctx, seed);
        const u32 made = b.spawn(r.target ? target.at : 0, r.source ? source.at : 0, r.point ? point_at : 0, r.delay);
        ASSERT_EQ(made, b.main);
        ASSERT_EQ(b.assets.size(), 2u);
        EXPECT_EQ(b.assets[0].asset, burst_main_asset.address);
        EXPECT_EQ(b.assets[0].scale, 300);
        EXPECT_EQ(b.assets[0].duration, 50);
        EXPECT_EQ(b.assets[0].parent, matrix_at);
        EXPECT_EQ(b.assets[1].asset, burst_tail_asset.address);
        EXPECT_EQ(b.assets[1].scale, 300);
        EXPECT_EQ(b.assets[1].tail_second, 300);
        // The tail hangs on the burst's own matrix, not on the caller's as the main mesh does.
        EXPECT_EQ(b.assets[1].parent, b.burst().placement());

        const u32 f = b.burst().flags();
        EXPECT_TRUE(f & bits::release_at_end);
        EXPECT_TRUE(f & bits::placed_sound);
        EXPECT_TRUE(f & bits::first_update);
        EXPECT_TRUE(f & mesh_instance_bits::attached);
        EXPECT_EQ((f & bits::fixed_target) != 0, r.point);
        const burst_state s = b.state();
        EXPECT_EQ(s.speed(), 40);
        EXPECT_EQ(s.velocity_speed(), 40);
        EXPECT_EQ(s.turn_rate(), 16);
        EXPECT_EQ(s.spec(), spec_at);
        EXPECT_EQ(s.impact_frames(), -1);
        EXPECT_EQ(s.start_sound(), 0x1234u);
        EXPECT_EQ(s.ring_z(), -300);
        // random_after also advances the local seed. Comparing the seeds on the next line
        // therefore proves that the spawn drew exactly one number, and the two checks must keep
        // this order.
        EXPECT_EQ(s.ring_phase(), (s16)(random_after(seed) % 6));
        EXPECT_EQ(game_random_seed(b.ctx), seed);
        EXPECT_EQ(s.end_receiver(), 0);
        EXPECT_EQ(s.end_message(), 0u);
        EXPECT_EQ(s.end_argument(), 0u);
        EXPECT_EQ(s.tail(), b.tail);
        EXPECT_EQ(s.trail(), group_at);
        EXPECT_EQ(s.source_id(), r.source ? 77 : burst_no_source);
        if (r.point) {
            // The target is an address inside the state, where the point was copied, so the
            // caller's point record may be reused after the spawn.
            EXPECT_EQ(s.target(), s.target_point_address(0));
            EXPECT_EQ(s.target_point(0), 5);
            EXPECT_EQ(s.target_point(1), -6);
            EXPECT_EQ(s.target_point(2), 7);
        } else {
            const u32 aimed = r.target ? target.at : player_object(b.ctx);
            // For an object the state holds the address of its aim point, not the values, so the
            // burst steers at wherever the object is now.
            EXPECT_EQ(s.target(), game_object(b.ctx, aimed).aim_point_address(0));
        }
        const mesh_instance t(b.ctx, b.tail);
        // The tail sits one scale behind the burst: scale 300 gives z -300, the same value as
        // ring_z.
        EXPECT_EQ(gte_matrix(b.ctx, t.instance_matrix()).t(2), -300);
        // The delay has to reach both meshes; otherwise the tail would show before the burst does.
        for (const mesh_instance& m : {b.burst(), t}) {
            EXPECT_EQ((m.flags() & mesh_instance_bits::start_delay) != 0, r.delay > 0);
            if (r.delay > 0) {
                EXPECT_EQ(m.countdown(), r.delay);
            }
        }
    }
}

TEST(effect_bursts, a_particle_burst_sets_the_particle_byte_and_its_source_behind_the_tail) {
    struct row {
        s16 scale;
        u8 byte;
    };
    // The rows fit 3/32 of the scale, cut to its low byte: 256 gives 24, 4096 gives 384 and so
    // 128, and -256 gives -24 and so 232.
    for (const row& r : {row{256, 24}, row{4096, 128}, row{-256, 232}}) {
        SCOPED_TRACE(r.scale);
        burst_bench b;
        b.spec(0, 10, 0, 50, r.scale);
        b.spawn();
        EXPECT_EQ(burst_particle_size(b.ctx), r.byte);
        ASSERT_EQ(b.particles->calls.size(), 1u);
        const stub_call& c = b.particles->calls[0];
        EXPECT_EQ(c.a[0], burst_particle_template.address);
        EXPECT_EQ(c.a[1], b.burst().placement());
        EXPECT_EQ(b.state().trail(), group_at);
    }
}

TEST(effect_bursts, a_particle_source_sits_20_behind_the_tail) {
    burst_bench b;
    b.spec(0, 10, 0, 50, 300);
    // Starts at 1 so that the zeros expected in x and y must have come from the spawn.
    s16 offset[3] = {1, 1, 1};
    stub_at<particle_group_create>([&](guest_context& c) {
        const short_vector v(c, c.a2());
        for (u32 k = 0; k < 3; ++k) offset[k] = v.v(k);
        c.v0() = group_at;
    });
    b.spawn();
    EXPECT_EQ(offset[0], 0);
    EXPECT_EQ(offset[1], 0);
    // The offset is the scale plus 20, taken backwards: -(300 + 20) = -320.
    EXPECT_EQ(offset[2], -320);
}

TEST(effect_bursts, a_ribbon_trail_starts_collapsed_on_the_anchors) {
    struct row {
        const char* what;
        u32 explosion_flags;
        u16 vertices;
        std::vector<std::array<s16, 4>> values;
    };
    // Both vertices of a pair share a colour, and a quad begins with the colours the one before it
    // ended with, so the strip fades without a seam.
    const row rows[] = {
        {"short", 0, 10, {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 7, 7}, {7, 7, 22, 22}}},
        {"long",
         bits::long_trail,
         18,
         {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}, {3, 3, 4, 4}, {4, 4, 5, 5}, {5, 5, 6, 6}, {6, 6, 7, 7}, {7, 7, 22, 22}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        burst_bench b;
        b.place(100, 200, 300, true);
        b.spec(bits::ribbon_trail, 10, 0, 50, 2048, r.explosion_flags);
        b.spawn();
        EXPECT_TRUE(b.particles->calls.empty());
        const mesh_instance t(b.ctx, b.state().trail());
        ASSERT_NE(t.at, 0u);
        EXPECT_EQ(t.depth_bias(), -5);
        EXPECT_TRUE(t.flags() & mesh_instance_bits::attached);
        EXPECT_FALSE(t.flags() & mesh_instance_bits::start_delay);
        EXPECT_EQ(t.vertex_count(), r.vertices);
        ASSERT_EQ(t.primitive_count(), r.values.size());
        for (u32 k = 0; k < r.values.size(); ++k) {
            const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, t.primitives(), k);
            EXPECT_EQ(p.kind(), 12);
            EXPECT_EQ(p.prim_flags() & 0x1, 1);
            EXPECT_EQ(p.page_byte(), 0x20);
            for (u32 j = 0; j < 4; ++j) {
                // Quad k takes vertices 2k to 2k + 3, so neighbours share a pair: quad 0 uses 0 to
                // 3 and quad 1 uses 2 to 5.
                EXPECT_EQ(p.vertex_index(j), 2 * k + j) << k;
                EXPECT_EQ(p.colour_index(j), r.values[k][j]) << k;
            }
            EXPECT_EQ(p.texture_word_a(), 0x11112222u);
            EXPECT_EQ(p.texture_word_b(), 0x33334444u);
        }
        // Anchors: vertices 6 and 8 at half scale, in the burst's frame.
        const trail_anchors a(b.ctx, t.extra_area());
        EXPECT_EQ(a.anchor_a().x(), -5);
        EXPECT_EQ(a.anchor_b().x(), 5);
        // Turned a quarter about z and placed at (100, 200, 300).
        for (u32 j = 0; j < r.vertices / 2u; ++j) {
            // All pairs start on the same spot. Anchor a at (-5, 0, 0) turns to (0, -5, 0), and
            // adding the placement gives (100, 195, 300); anchor b lands at y 205 in the same way.
            const mesh_vertex va = table_entry<mesh_vertex>(b.ctx, t.vertices(), 2 * j);
            const mesh_vertex vb = table_entry<mesh_vertex>(b.ctx, t.vertices(), 2 * j + 1);
            EXPECT_EQ((std::array<s16, 3>{va.v(0), va.v(1), va.v(2)}), (std::array<s16, 3>{100, 195, 300})) << j;
            EXPECT_EQ((std::array<s16, 3>{vb.v(0), vb.v(1), vb.v(2)}), (std::array<s16, 3>{100, 205, 300})) << j;
        }
    }
}

TEST(effect_bursts, a_missing_piece_is_skipped_and_a_missing_main_mesh_makes_no_burst) {
    {
        burst_bench b;
        b.main_missing = true;
        b.spec(0, 10);
        u32 seed = 1;
        game_random_seed.set(b.ctx, seed);
        EXPECT_EQ(b.spawn(), 0u);
        // The main mesh is asked for first, and when that fails nothing else is tried: no tail, no
        // particles and no random draw.
        EXPECT_EQ(b.assets.size(), 1u);
        EXPECT_TRUE(b.particles->calls.empty());
        EXPECT_EQ(game_random_seed(b.ctx), seed);
    }
    {
        SCOPED_TRACE("no tail, no trail");
        burst_bench b;
        b.tail_missing = true;
        // This has to come after the bench has set the normal sizes and before the spawn reads
        // them.
        short_trail_descriptor(b.ctx).set_vertex_capacity(0xffff);  // more than the heap holds
        short_trail_descriptor(b.ctx).set_primitive_capacity(0xffff);
        b.spec(bits::ribbon_trail | bits::no_collisions, 10, 0, 3);
        ASSERT_EQ(b.spawn(), b.main);
        EXPECT_EQ(b.state().tail(), 0u);
        EXPECT_EQ(b.state().trail(), 0u);
        // Without tail and trail the burst still flies and ends by its lifetime of 3, on the
        // fourth tick, so the update and the end sequence must accept 0 for both.
        EXPECT_EQ(b.ticks_to_end(), 4u);
        EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 1u);  // the hidden main mesh
    }
}

TEST(effect_bursts, a_straight_burst_ends_at_the_predicted_wall) {
    burst_bench b;
    b.spec(0, 10, 0, 100);
    b.wall = 100;
    b.spawn();
    b.tick();
    // 100 away at 10 a frame: the game's square root of 100 x 100, over 10.
    const s32 frames = (s32)call<fixed_sqrt>(b.ctx, 100 * 100) / 10;
    // The game's square root may come out slightly under 100, which would make the quotient 9
    // instead of 10. The test takes the number from the same routine and merely guards against a
    // far smaller one.
    ASSERT_GE(frames, 9);
    EXPECT_EQ(b.state().impact_frames(), frames);
    EXPECT_EQ(b.state().velocity(2), 10);
    ASSERT_EQ(b.queries.size(), 1u);
    EXPECT_EQ(b.queries[0], (std::array<s16, 6>{0, 0, 0, 0, 0, 1000}));  // one velocity x the 100 frames left
    // The first tick predicted and moved, so `frames` more ticks follow. The last of them explodes
    // without moving, which leaves the burst at 10 * frames.
    EXPECT_EQ(b.ticks_to_end(), (u32)frames);
    EXPECT_EQ(b.queries.size(), 1u);  // nothing changed: no new query
    ASSERT_EQ(b.explosions.size(), 1u);
    EXPECT_EQ(b.explosions[0], (vec3{0, 0, 10 * frames}));  // the position of the frame before
    EXPECT_EQ(b.explosion->calls[0].a[0], spec_at);
    EXPECT_EQ(b.explosion->calls[0].a[1], b.local().t_address(0));
}

TEST(effect_bursts, every_way_to_end) {
    struct row {
        const char* what;
        u16 turn;
        s32 lifetime;
        s32 start_z;
        bool point;
        u32 ticks;
        s32 end_z;
    };
    // Lifetime 3 makes three moves of 10 and ends on tick 4. With the point at z 25, two moves
    // reach 20, the remaining 5 is less than a step, and tick 3 ends it there. With turn rate 0 it
    // flies past the point to 60. From 32760 a step of 10 would pass 32767, so it ends at once,
    // unmoved.
    const row rows[] = {
        {"lifetime", 0, 3, 0, false, 4, 30},
        {"arrival within one step", 8, 100, 0, true, 3, 20},
        {"no turn rate never arrives", 0, 6, 0, true, 7, 60},
        {"the next step leaves the world", 0, 100, 32760, false, 1, 32760},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        burst_bench b;
        b.place(0, 0, r.start_z);
        b.spec(bits::no_collisions, 10, r.turn, r.lifetime);
        const short_vector point(b.ctx, point_at);
        point.set_x(0);
        point.set_y(0);
        point.set_z(25);
        b.spawn(0, 0, r.point ? point_at : 0);
        EXPECT_EQ(b.ticks_to_end(), r.ticks);
        ASSERT_EQ(b.explosions.size(), 1u);
        EXPECT_EQ(b.explosions[0], (vec3{0, 0, r.end_z}));
        EXPECT_EQ(b.burst().countdown(), 0);
    }
}

TEST(effect_bursts, steering_turns_by_at_most_the_turn_rate_yaw_first) {
    struct row {
        const char* what;
        std::array<s16, 3> target;
        u16 turn;
        std::array<s16, 3> forward;  // column 2 of the rotation after the first update
    };
    // A full turn is 4096, so a turn rate of 64 is 5.6 degrees, with sine 401 and cosine 4076 in
    // units where 4096 is 1.0. The small yaw, 10 over 1000, is about 6 units and gives a sine of
    // 38.
    const row rows[] = {
        {"within 3 units: no turn", {3, 0, 1000}, 64, {0, 0, 4096}},
        {"yaw clamped right", {1000, 0, 1000}, 64, {401, 0, 4076}},
        {"yaw clamped left", {-1000, 0, 1000}, 64, {-401, 0, 4076}},
        {"small yaw not clamped", {10, 0, 1000}, 64, {38, 0, 4096}},
        {"pitch clamped", {0, 1000, 1000}, 64, {0, 401, 4076}},
        {"turn rate 0", {1000, 1000, 1000}, 0, {0, 0, 4096}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        burst_bench b;
        b.spec(bits::no_collisions, 1000, r.turn, 100);
        const short_vector point(b.ctx, point_at);
        for (u32 k = 0; k < 3; ++k) point.set_v(k, r.target[k]);
        b.spawn(0, 0, point_at);
        b.tick();
        const gte_matrix l = b.local();
        EXPECT_EQ((std::array<s16, 3>{l.at_rc(0, 2), l.at_rc(1, 2), l.at_rc(2, 2)}), r.forward);
        // The shift rounds down, not towards zero: 1000 * 401 gives 97, while 1000 * -401 gives
        // -98.
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(b.state().velocity(k), (1000 * r.forward[k]) >> 12) << k;
    }
}

TEST(effect_bursts, the_predicted_step_is_cut_at_the_world_edge) {
    {
        burst_bench b;
        b.place(0, 0, 30000);
        b.spec(0, 100, 0, 100);
        b.spawn();
        b.tick();
        ASSERT_EQ(b.queries.size(), 1u);
        // 100 x 100 would reach 40000; k = (2767 << 12) / 10000 = 1133 cuts it to 2766.
        EXPECT_EQ(b.queries[0], (std::array<s16, 6>{0, 0, 30000, 0, 0, 32766}));
    }
    // A translation already past the range on an axis the burst does not move
    // along: the cut divides by that axis's zero step with the guest's
    // quotient (-1), which turns the step round instead of trapping.
    burst_bench z;
    z.place(40000, 0, 0);
    z.spec(0, 10, 0, 100);
    z.spawn();
    z.tick();
    ASSERT_EQ(z.queries.size(), 1u);
    // Read as 16 bits, 40000 becomes 40000 - 65536 = -25536. Along z the predicted 10 x 100 = 1000
    // is scaled by -1 and shifted down by 12, which gives -1.
    EXPECT_EQ(z.queries[0], (std::array<s16, 6>{-25536, 0, 0, -25536, 0, -1}));
    // The cut affects the predicted segment alone: the burst still moves its full 10 along z, and
    // its x is stored back in the wrapped form.
    EXPECT_EQ(z.position(), (vec3{-25536, 0, 10}));
}

TEST(effect_bursts, a_zero_speed_hit_predicts_no_impact) {
    burst_bench b;
    b.spec(0, 0, 0, 5);
    b.wall = 50;
    b.spawn();
    b.tick();
    // This is the same value the spawn stores for "no impact", so the division by zero leaves the
    // burst flying.
    EXPECT_EQ(b.state().impact_frames(), -1);  // 50 / 0: the guest's quotient
    EXPECT_EQ(b.ticks_to_end(), 5u);            // its lifetime ends it
}

TEST(effect_bursts, object_hits_spare_the_source_children_and_the_first_frame) {
    struct row {
        const char* what;
        u32 flags;      // burst flags
        u32 flags_d;    // of the object
        bool body, parent, source;
        u32 body_result;
        u32 ticks;      // to the end; the lifetime is 6
    };
    // With this flag the object is tested by its centre and squared radius; without it, by its
    // collision body if it has one.
    constexpr u32 sphere = 0x20000000;
    // 2 ticks means a hit on the first frame that tests objects, and 7 means nothing was hit and
    // the lifetime of 6 ran out.
    const row rows[] = {
        {"sphere", 0, sphere, false, false, false, 0, 2},
        {"the source", 0, sphere, false, false, true, 0, 7},
        {"a child", 0, sphere, false, true, false, 0, 7},
        {"body hit", 0, 0, true, false, false, 1, 2},
        {"body missed", 0, 0, true, false, false, 0, 7},
        {"no body", 0, 0, false, false, false, 1, 7},
        {"no collisions", bits::no_collisions, sphere, false, false, false, 0, 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        burst_bench b;
        b.spec(r.flags, 10, 0, 6);
        b.body_result = r.body_result;
        // Centre 15 ahead, squared radius 400: already around the start.
        const game_object o = b.object(0, 42, {0, 0, 15}, 400, r.flags_d, r.body ? body_at : 0,
                                       r.parent ? objects_at + 256 * 9 : 0);
        b.spawn(0, r.source ? o.at : 0);
        EXPECT_EQ(b.ticks_to_end(), r.ticks);
        if (r.ticks == 2) {
            EXPECT_EQ(b.explosions[0], (vec3{0, 0, 10}));
        }
        if (r.body) {
            ASSERT_FALSE(b.body_tests.empty());
            // The first recorded segment starts at 10, not 0, which shows that no body was tested
            // on the first frame.
            EXPECT_EQ(b.body_tests[0], (std::array<s16, 6>{0, 0, 10, 0, 0, 20}));  // from P to the next position
        } else {
            EXPECT_TRUE(b.body_tests.empty());
        }
    }
}

TEST(effect_bursts, fast_bursts_leave_a_ring_every_sixth_frame) {
    struct row {
        const char* what;
        u16 speed;
        bool off;
        size_t rings;
    };
    const row rows[] = {{"speed 30", 30, false, 0}, {"speed 31", 31, false, 2}, {"phase -1", 31, true, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        burst_bench b;
        b.spec(bits::no_collisions, r.speed, 0, 100, 300);
        b.spawn();
        if (r.off) b.state().set_ring_phase(-1);
        // Twelve ticks are two full rounds of six, so two rings appear whatever phase the spawn
        // drew at random.
        for (u32 i = 0; i < 12; ++i) b.tick();
        ASSERT_EQ(b.rings->calls.size(), r.rings);
        for (const stub_call& c : b.rings->calls) {
            EXPECT_EQ(c.a[0], burst_ring.address);
            EXPECT_EQ(c.a[1], b.burst().placement());
            EXPECT_EQ(c.a[2], 0u);
        }
        if (r.rings) {
            EXPECT_EQ(gte_matrix(b.ctx, mesh_instance(b.ctx, b.ring).instance_matrix()).t(2), -300);
        }
    }
    // A ring builder that fails leaves the flight as it is.
    burst_bench b;
    b.ring_missing = true;
    b.spec(bits::no_collisions, 31, 0, 100);
    b.spawn();
    for (u32 i = 0; i < 12; ++i) b.tick();
    // The second call shows that a failed ring does not stop later attempts.
    EXPECT_EQ(b.rings->calls.size(), 2u);
    EXPECT_EQ(b.position()[2], 12 * 31);
}

TEST(effect_bursts, the_trail_is_dragged_one_pair_per_frame) {
    for (const u32 explosion_flags : {0u, bits::long_trail}) {
        SCOPED_TRACE(explosion_flags);
        burst_bench b;
        b.spec(bits::ribbon_trail | bits::no_collisions, 10, 0, 100, 4096, explosion_flags);
        b.spawn();
        const u32 pairs = explosion_flags ? 9 : 5;
        const mesh_instance t(b.ctx, b.state().trail());
        // One frame more than there are pairs, so that even the last pair is seen leaving the
        // start and moving on.
        for (u32 f = 1; f <= pairs + 1; ++f) {
            b.tick();
            for (u32 j = 0; j < pairs; ++j) {
                // Pair j shows where the burst was j frames ago: at frame 3 pair 1 is at 20, and
                // pairs 3 and up are still at 0. The comparison keeps the unsigned f - j from
                // wrapping.
                const s32 z = f >= j ? (s32)(10 * (f - j)) : 0;
                const mesh_vertex va = table_entry<mesh_vertex>(b.ctx, t.vertices(), 2 * j);
                const mesh_vertex vb = table_entry<mesh_vertex>(b.ctx, t.vertices(), 2 * j + 1);
                ASSERT_EQ(va.v(2), z) << "frame " << f << " pair " << j;
                ASSERT_EQ(vb.v(2), z) << "frame " << f << " pair " << j;
                ASSERT_EQ(va.v(0), -10);
                ASSERT_EQ(vb.v(0), 10);
            }
        }
    }
}

TEST(effect_bursts, the_end_releases_the_pieces_sends_the_message_and_hides_or_releases) {
    struct row {
        const char* what;
        u32 flags;
        s16 receiver;
        u32 meshes_left;  // attached meshes after the end
        bool hidden;
    };
    const row rows[] = {
        {"hidden, trail", bits::ribbon_trail, 7, 1, true},
        {"released, trail", bits::ribbon_trail | bits::release_at_end, 0, 0, false},
        {"hidden, particles", 0, -1, 1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        burst_bench b;
        b.spec(r.flags | bits::no_collisions, 10, 0, 2);
        b.spawn();
        // Set after the spawn, because the spawn clears the receiver, message and argument.
        b.state().set_end_receiver(r.receiver);
        b.state().set_end_message(0x55);
        b.state().set_end_argument(0x66);
        EXPECT_EQ(b.ticks_to_end(), 3u);
        // The tail and the trail are gone in all rows; what may remain is the main mesh, hidden
        // until its owner polls it or released at once.
        EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), r.meshes_left);
        if (r.hidden) {
            EXPECT_TRUE(b.burst().flags() & mesh_instance_bits::hidden);
            // Polling the ended burst returns 0 and takes the hidden mesh out of the draw list, so
            // this must follow the count above.
            EXPECT_EQ(call<mesh_instance_poll>(b.ctx, b.main, 1u), 0u);
            EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 0u);
        }
        // Particles have their own destroy call. A ribbon is a mesh and is released as one, so the
        // call must not be made for it.
        EXPECT_EQ(b.destroy->calls.size(), (r.flags & bits::ribbon_trail) ? 0u : 1u);
        if (!(r.flags & bits::ribbon_trail)) {
            EXPECT_EQ(b.destroy->calls[0].a[0], group_at);
        }
        ASSERT_EQ(b.sound->calls.size(), 1u);
        EXPECT_EQ(b.sound->calls[0].a[0], burst_end_sound);
        EXPECT_EQ(b.explosions[0], (vec3{0, 0, 20}));
        // Receivers of 0 and -1 both mean nobody: a message is sent for positive ids alone.
        ASSERT_EQ(b.message->calls.size(), r.receiver > 0 ? 1u : 0u);
        if (r.receiver > 0) {
            EXPECT_EQ(b.message->calls[0].a[0], 7u);
            EXPECT_EQ(b.message->calls[0].a[1], 0x55u);
            EXPECT_EQ(b.message->calls[0].a[2], 0x66u);
        }
    }
}

TEST(effect_bursts, the_start_sound_plays_once_on_the_first_update) {
    struct row {
        u32 flags;
        bool placed;
    };
    for (const row& r : {row{0, false}, row{bits::placed_sound, true}}) {
        burst_bench b;
        b.spec(r.flags | bits::no_collisions, 10, 0, 100, 4096, 0, 0x99);
        b.spawn(0, 0, 0, 2);
        b.tick();
        EXPECT_TRUE(b.sound->calls.empty());  // still in its start delay
        // Three more ticks outlast the delay of 2 and run the update more than once, so a sound
        // repeated on each update would be counted.
        b.tick();
        b.tick();
        b.tick();
        ASSERT_EQ(b.sound->calls.size(), 1u);
        EXPECT_EQ(b.sound->calls[0].a[0], 0x99u);
        // A placed sound is given the address of the burst's position; a plain one gets 0.
        EXPECT_EQ(b.sound->calls[0].a[2], r.placed ? b.local().t_address(0) : 0u);
        EXPECT_EQ(b.state().start_sound(), 0u);
        EXPECT_FALSE(b.burst().flags() & bits::first_update);
    }
}

}  // namespace
