// The gun machine's shells in flight and blast, and the segment test against
// the player's collision primitive.
#include "tests/game/overlays/gun_machine/gun_machine_fixture.h"

#include <algorithm>

#include "game/kernel/render_start.h"
#include "game/records/collision_result.h"
#include "game/records/model_data.h"

using namespace gun_machine_test;

namespace {

// Sets up shell records in guest memory, runs the machine's shell update one frame per call, and
// compares the records, meshes and recorded calls with worked values. A shell starts in phase 0,
// where each update moves it and tests the segment it crossed; a hit or the end of its countdown
// puts it in phase 1, the blast, which lasts 32 updates and then frees the record. The rig answers
// the shape test itself and keeps what its two watchers saw in vectors that grow until a test
// clears them. The last test calls the segment test directly.
struct shell_rig : gun_machine_rig {
    u32 segment_answer = 0;  // the shape test's result bits
    std::vector<s16> starts, ends;  // x of the segments tested
    std::vector<s16> radii;  // the scale matrix's diagonal at each premultiply
    shell_rig() {
        created();
        draw_class_table.set(ctx, 0, shape_record);
        draw_class(ctx, shape_record).set_segment_test(shape_test);
        // Plays the shape test's part: the fifth and sixth arguments lie on the stack at sp + 16
        // and sp + 20 and point to output vectors, filled here with (1, 2, 3) and (4, 5, 6) so
        // that a copy can be traced to its source. The segment's end comes in a2 and its start in
        // a3.
        rec.watch(shape_test, 0, [this](guest_context& c) {
            const u32 sp = c.sp();
            const short_vector a(c, guest_read32(c, sp + 16)), b(c, guest_read32(c, sp + 20));
            for (u32 k = 0; k < 3; ++k) a.set_v(k, (s16)(1 + k)), b.set_v(k, (s16)(4 + k));
            ends.push_back(short_vector(c, c.a2()).x());
            starts.push_back(short_vector(c, c.a3()).x());
            c.v0() = segment_answer;
        });
        // Reads the scale matrix at the moment it is used, since both blast meshes go through this
        // call. Entries 0, 4 and 8 are the diagonal and must be equal, which makes the scale
        // uniform.
        rec.watch(matrix_premultiply::address, 0, [this](guest_context& c) {
            const gte_matrix m(c, c.a0());
            radii.push_back(m.m(0));
            EXPECT_EQ(m.m(4), m.m(0));
            EXPECT_EQ(m.m(8), m.m(0));
            EXPECT_EQ(m.m(1), 77);  // the other entries are not the blast's
            EXPECT_EQ(m.m(5), 77);
        });
        player().set_position_x(0x40000), player().set_position_y(0), player().set_position_z(0);
        // Marks two entries off the diagonal, so the watcher above can tell a write of the
        // diagonal alone from a rewrite of the whole matrix.
        identity_matrix_a(ctx).set_m(1, 77), identity_matrix_a(ctx).set_m(5, 77);
    }
    gun_shell_record shell(u32 r) { return block().shell(r); }
    gte_matrix placement(u32 mesh) { return gte_matrix(ctx, mesh_instance(ctx, mesh).placement()); }
    // Puts a record in flight with its flight meshes shown, its blast meshes hidden and its
    // light's flags clear. Only flight mesh 0 gets a position; the update has to carry the other
    // two along with it. The phase is reset to 0, so a test that wants the blast must set the
    // phase after this call.
    void fly(u32 r, s32 frames, s16 x, s16 y, s16 z, s32 vx, s32 vy, s32 vz) {
        const gun_shell_record s = shell(r);
        s.set_active(1);
        s.set_phase(0);
        s.set_frames_left(frames);
        s.set_velocity(0, vx), s.set_velocity(1, vy), s.set_velocity(2, vz);
        const gte_matrix lead = placement(s.flight_mesh(0));
        lead.set_t(0, x), lead.set_t(1, y), lead.set_t(2, z);
        for (u32 i = 0; i < 3; ++i) mesh_instance(ctx, s.flight_mesh(i)).set_flags(0);
        for (u32 i = 0; i < 2; ++i) mesh_instance(ctx, s.blast_mesh(i)).set_flags(mesh_instance_bits::hidden);
        point_light(ctx, s.light()).node().set_flags(0);
    }
    void run() { call<gun_machine_shells_update_tovak4e>(ctx); }
};

}  // namespace

// A flight of one frame moves once and starts the blast in the same update.
TEST(gun_machine_shells, a_one_frame_flight_moves_and_starts_the_blast) {
    shell_rig h;
    h.fly(0, 1, 100, 200, -300, 10, 0x10014, -30);  // only the low halves of the velocity count
    h.run();
    const gun_shell_record s = h.shell(0);
    for (u32 i = 0; i < 3; ++i) {
        const gte_matrix m = h.placement(s.flight_mesh(i));
        EXPECT_EQ(m.t(0), 110) << i;
        // The low half of 0x10014 is 20, so y goes from 200 to 220; adding the full value would
        // give 65756.
        EXPECT_EQ(m.t(1), 220) << i;
        EXPECT_EQ(m.t(2), -330) << i;
        EXPECT_EQ(mesh_instance(h.ctx, s.flight_mesh(i)).flags(), mesh_instance_bits::hidden) << i;
    }
    EXPECT_EQ(s.active(), 1u);
    EXPECT_EQ(s.phase(), 1u);
    // The blast's countdown is loaded with 32 and not yet stepped in this update; the first blast
    // frame belongs to the next one.
    EXPECT_EQ(s.frames_left(), 32);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(mesh_instance(h.ctx, s.blast_mesh(i)).flags(), 0u);
        const gte_matrix r(h.ctx, mesh_instance(h.ctx, s.blast_mesh(i)).local_matrix());
        // k % 4 == 0 picks entries 0, 4 and 8, the diagonal. 140 is the blast radius before any
        // growth, the value the radius formula gives for t = 32.
        for (u32 k = 0; k < 9; ++k) EXPECT_EQ(r.m(k), k % 4 == 0 ? 140 : 0) << k;
    }
    // The rig's shape test answers 0 here, and starting the blast does not itself post a hit.
    EXPECT_TRUE(h.to(object_post_hit::address).empty());
    const auto fades = h.to(screen_fade_start::address);
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].a0, image(0x14f10));
    const auto rumble = h.to(rumble_start::address);
    ASSERT_EQ(rumble.size(), 1u);
    EXPECT_EQ(rumble[0].a0, 9u);
    EXPECT_EQ(rumble[0].a1, 0u);
    const auto shake = h.to(camera_shake_start::address);
    ASSERT_EQ(shake.size(), 1u);
    EXPECT_EQ(shake[0].a0, 1u);
    EXPECT_EQ(shake[0].a1, 50u);
    EXPECT_EQ(shake[0].a2, 7u);
    const auto sounds = h.to(sound_play::address);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].a0, image(0x12014));
    EXPECT_EQ(sounds[1].a0, image(0x12030));
    for (const auto& c : sounds) {
        EXPECT_EQ(c.a2, h.placement(s.blast_mesh(0)).t_address(0));
        EXPECT_EQ(c.a3, 0u);
    }
}

// A longer flight keeps flying; a hit on the last flight frame deals the
// shell's hit and then starts the blast at the hit point.
TEST(gun_machine_shells, a_hit_on_the_last_flight_frame_hits_then_blasts) {
    struct flight {
        s32 frames;
        u32 answer;
    };
    // Both flight lengths meet each of the answers 0, 1, 2 and 4, so a blast caused by a hit is
    // told apart from one caused by the countdown.
    for (const flight f : {flight{3, 0}, flight{3, 1}, flight{3, 2}, flight{3, 4}, flight{1, 0}, flight{1, 1},
                           flight{1, 2}, flight{1, 4}}) {
        const s32 frames = f.frames;
        const u32 answer = f.answer;
        shell_rig h;
        h.segment_answer = answer;
        h.fly(0, frames, 100, 200, 300, 10, 20, 30);
        h.run();
        // Only the bits 0x3 make a hit: answer 4 gives 4 & 3 = 0, and a flight of 3 frames then
        // goes on with 2 left. A hit ends the flight at once, however many frames remain.
        const bool hit = (answer & 3) != 0, blast = hit || frames == 1;
        const gun_shell_record s = h.shell(0);
        EXPECT_EQ(s.phase(), blast ? 1u : 0u) << answer;
        EXPECT_EQ(s.frames_left(), blast ? 32 : 2) << answer;
        EXPECT_EQ(h.to(screen_fade_start::address).size(), blast ? 1u : 0u);
        const auto tests = h.to(shape_test);
        ASSERT_EQ(tests.size(), 1u);
        EXPECT_EQ(tests[0].a0, sphere_face_template);
        EXPECT_EQ(tests[0].a1, player_at + 20);
        // The segment tested runs from the position before the move to the one after it, here x
        // from 100 to 110.
        EXPECT_EQ(h.starts, std::vector<s16>{100});
        EXPECT_EQ(h.ends, std::vector<s16>{110});
        const auto posts = h.to(object_post_hit::address);
        if (!hit) {
            EXPECT_TRUE(posts.empty());
            continue;
        }
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].a0, machine_at);
        EXPECT_EQ(posts[0].a1, player_at);
        const damage_message m = hit_damage_message(h.ctx);
        EXPECT_EQ(m.flags(), 11u);
        EXPECT_EQ(m.knock_back(), 5u);
        EXPECT_EQ(m.knock_back_strength(), 2048u);
        EXPECT_EQ(m.damage(), 0x5014u);
        EXPECT_EQ(m.damage_class(), 0u);
        EXPECT_EQ(m.info(), 1u);
        // x sits in the low half and y in the high half. The impact is the segment's end, not the
        // point (1, 2, 3) which the shape test wrote; the origin is the segment's start.
        EXPECT_EQ(m.impact_xy(), 110u | 220u << 16);
        EXPECT_EQ(m.impact_z(), 330u);
        EXPECT_EQ(m.origin_xy(), 100u | 200u << 16);
        EXPECT_EQ(m.origin_z(), 300u);
        for (u32 i = 0; i < 2; ++i) {
            const gte_matrix b = h.placement(s.blast_mesh(i));
            EXPECT_EQ(b.t(0), 110);
            EXPECT_EQ(b.t(1), 220);
            EXPECT_EQ(b.t(2), 330);
        }
        // The hit comes before the blast's start.
        const auto order = h.order();
        EXPECT_LT(std::find(order.begin(), order.end(), object_post_hit::address),
                  std::find(order.begin(), order.end(), screen_fade_start::address));
    }
}

// Each of the 32 blast frames spins and scales the blast meshes with the
// radius ((4096 - 128 t) x 315 >> 10) + 140; the player inside it is hit
// once a frame; the last frame (t = 0) has the radius 1400 and frees the shell.
TEST(gun_machine_shells, the_blast_grows_from_140_to_1400_and_hits_the_player_inside) {
    shell_rig h;
    const gun_shell_record s = h.shell(0);
    h.fly(0, 0, 0, 0, 0, 0, 0, 0);
    // These two lines must follow fly, which has just set phase 0 and a countdown of 0.
    s.set_phase(1);
    s.set_frames_left(32);
    // Starts close to the wrap at 4096: the first frame gives 4000 + 136 = 4136, and & 0xfff
    // leaves 40.
    s.blast_angles().set_y(4000);
    for (u32 i = 0; i < 2; ++i) {
        mesh_instance(h.ctx, s.blast_mesh(i)).set_flags(0);
        // 600 across and 800 in y make a distance of 1000, as 600 x 600 + 800 x 800 = 1000 x 1000.
        // The blast meshes were hidden by fly and are shown again here.
        h.placement(s.blast_mesh(i)).set_t(0, 0x40000 + 600), h.placement(s.blast_mesh(i)).set_t(1, 800);
    }
    // The player 1000 from the blast's centre.
    h.player().set_position_x(0x40000), h.player().set_position_y(0);
    // The countdown is stepped before it is used, so the first run works with t = 31: scale 128,
    // 128 x 315 >> 10 = 39, radius 179. At t = 0 the scale is 4096 and the radius 1260 + 140 =
    // 1400.
    for (s32 t = 31; t >= 0; --t) {
        // Calls and radii pile up across runs; without clearing both, the counts below would cover
        // all the frames so far.
        h.rec.calls.clear();
        h.radii.clear();
        h.run();
        const s16 scale = (s16)(4096 - 128 * t);
        const s16 radius = (s16)(((scale * 315) >> 10) + 140);
        ASSERT_EQ(h.radii.size(), 2u) << t;
        EXPECT_EQ(h.radii[0], radius) << t;
        EXPECT_EQ(mesh_instance(h.ctx, s.blast_mesh(0)).fade(), scale) << t;
        EXPECT_EQ(mesh_instance(h.ctx, s.blast_mesh(1)).fade(), scale) << t;
        EXPECT_EQ(s.blast_angles().y(), (s16)((4000 + 136 * (32 - t)) & 0xfff)) << t;
        const auto angles = h.to(rotation_from_angles::address);
        ASSERT_EQ(angles.size(), 2u);
        EXPECT_EQ(angles[0].a0, s.blast_angles().at);
        EXPECT_EQ(angles[0].a1, mesh_instance(h.ctx, s.blast_mesh(0)).local_matrix());
        // The radius must exceed the distance. At t = 11 it is 826 + 140 = 966 and misses; at t =
        // 10 it is 866 + 140 = 1006, the first frame that hits.
        EXPECT_EQ(h.to(object_post_hit::address).size(), radius > 1000 ? 1u : 0u) << t;
    }
    EXPECT_EQ(h.radii[0], 1400);
    const damage_message m = hit_damage_message(h.ctx);
    EXPECT_EQ(m.flags(), 0u);
    EXPECT_EQ(m.damage(), 0x5005u);
    EXPECT_EQ(m.info(), 1u);
    // Each coordinate has 16 bits: 0x40000 + 600 keeps 600 in its low half, and the upper bits
    // must not spill into y.
    EXPECT_EQ(m.impact_xy(), 600u | 800u << 16);
    EXPECT_EQ(s.active(), 0u);
    EXPECT_EQ(s.phase(), 0u);
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(mesh_instance(h.ctx, s.blast_mesh(i)).flags(), mesh_instance_bits::hidden);
    EXPECT_EQ(point_light(h.ctx, s.light()).node().flags(), 0x2u);
    h.rec.calls.clear();
    h.run();  // a free record is passed over
    EXPECT_TRUE(h.rec.calls.empty());
}

// Both records every frame, +308 first.
TEST(gun_machine_shells, both_records_fly_the_first_one_first) {
    shell_rig h;
    h.fly(0, 2, 10, 0, 0, 1, 0, 0);
    h.fly(1, 2, 50, 0, 0, 1, 0, 0);
    h.run();
    // The watcher appends in call order, so the distinct starting points 10 and 50 show which
    // record was handled first.
    EXPECT_EQ(h.ends, (std::vector<s16>{11, 51}));
    EXPECT_EQ(h.shell(0).frames_left(), 1);
    EXPECT_EQ(h.shell(1).frames_left(), 1);
}

// Meshes made without a transform (+32 = 0) are neither moved nor followed;
// the flight still runs out into the blast, whose sounds then have no place.
TEST(gun_machine_shells, meshes_without_a_transform_are_not_written) {
    // The plain rig is used because shell_rig's constructor already runs created(), which would be
    // too late for meshes_unplaced to have an effect.
    gun_machine_rig h;
    h.meshes_unplaced = true;
    h.created();
    h.player().set_position_z(0);  // where a blast without a place would seem to be
    const gun_shell_record s = h.block().shell(0);
    s.set_active(1);
    s.set_frames_left(2);
    // A velocity other than 0 makes a move through a null transform leave a visible trace in low
    // memory.
    s.set_velocity(0, 5);
    call<gun_machine_shells_update_tovak4e>(h.ctx);
    EXPECT_EQ(s.frames_left(), 1);
    EXPECT_TRUE(h.to(object_post_hit::address).empty());
    call<gun_machine_shells_update_tovak4e>(h.ctx);
    EXPECT_EQ(s.phase(), 1u);
    const auto sounds = h.to(sound_play::address);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].a2, 0u);
    // The 32 blast frames still count down and free the record, but with no centre to measure from
    // they post no hit.
    for (u32 t = 0; t < 32; ++t) call<gun_machine_shells_update_tovak4e>(h.ctx);
    EXPECT_EQ(s.active(), 0u);
    EXPECT_TRUE(h.to(object_post_hit::address).empty());
    // A write through a null transform would land near guest address 0, so the first 0x100 bytes
    // must still be zero.
    for (u32 a = 0; a < 0x100; a += 4) EXPECT_EQ(guest_read32(h.ctx, a), 0u) << a;
}

// The player's primitive is placed relative to the player for the test and
// put back at 0 afterwards; result bits 0x3 fill the collision result.
TEST(gun_machine_segment_test, tests_against_the_player_and_restores_the_primitive) {
    struct row {
        u32 shape;
        u32 answer;
        u32 want;
    };
    // Answers 1, 2 and 3 all come back as 1, and 4 as 0. The last two rows would be hits by their
    // answer, but their class must keep the shape test from being called.
    for (const row r : {row{0, 1, 1}, row{0, 2, 1}, row{0, 3, 1}, row{0, 4, 0}, row{0, 0, 0}, row{3, 1, 0},
                        row{1, 1, 0}}) {
        shell_rig h;
        h.segment_answer = r.answer;
        const game_object p = h.player();
        p.set_radius_squared(2500);
        p.set_centre(0, 10), p.set_centre(1, 20), p.set_centre(2, 30);
        p.set_position_x(0x10005), p.set_position_y(7), p.set_position_z(-3);
        const model_face prim(h.ctx, sphere_face_template);
        prim.set_face_class(r.shape);  // class 1 has no record in the table
        s16 seen[3] = {};
        u32 seen_radius = 0;
        // Reads the primitive during the call, as its centre is back at 0 once the segment test
        // returns. It gives the same vectors and answer as the rig's own watcher.
        h.rec.watch(shape_test, 0, [&](guest_context& c) {
            const model_face f(c, c.a0());
            for (u32 k = 0; k < 3; ++k) seen[k] = f.centre(k);
            seen_radius = f.radius_squared();
            const u32 sp = c.sp();
            EXPECT_EQ(guest_read32(c, sp + 24), 25u);
            const short_vector a(c, guest_read32(c, sp + 16)), b(c, guest_read32(c, sp + 20));
            for (u32 k = 0; k < 3; ++k) a.set_v(k, (s16)(1 + k)), b.set_v(k, (s16)(4 + k));
            c.v0() = r.answer;
        });
        const collision_result result(h.ctx, 0x8016e000);
        // Fills the result with values no hit would leave, so a miss can be seen to write nothing.
        for (u32 k = 0; k < 3; ++k) result.set_point(k, -1), result.set_slide(k, -1), result.set_normal(k, -1);
        result.set_polygon(0x55), result.set_object(0x66);
        const short_vector start(h.ctx, 0x8016e100), end(h.ctx, 0x8016e108);
        EXPECT_EQ(call<player_segment_test_tovak4e>(h.ctx, start, end, result), r.want);
        const auto calls = h.to(shape_test);
        ASSERT_EQ(calls.size(), r.shape == 0 ? 1u : 0u);
        if (r.shape == 0) {
            EXPECT_EQ(calls[0].a1, player_at + 20);
            // The order is swapped on the way: the caller passes start before end, while the shape
            // test gets end in a2 and start in a3.
            EXPECT_EQ(calls[0].a2, end.at);
            EXPECT_EQ(calls[0].a3, start.at);
            // The primitive's centre is the player's centre minus its position in 16 bits: 10 - 5
            // = 5 (0x10005 counts as 5), 20 - 7 = 13 and 30 + 3 = 33.
            EXPECT_EQ(seen[0], 5);
            EXPECT_EQ(seen[1], 13);
            EXPECT_EQ(seen[2], 33);
            EXPECT_EQ(seen_radius, 2500u);
        }
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(prim.centre(k), 0) << k;
        // On a hit the first output vector, (1, 2, 3), goes to both point and slide, and the
        // second, (4, 5, 6), to the normal; on a miss the -1 fill stays.
        const s16 point = r.want ? 1 : -1, normal = r.want ? 4 : -1;
        EXPECT_EQ(result.point(0), point);
        EXPECT_EQ(result.point(2), r.want ? 3 : -1);
        EXPECT_EQ(result.slide(1), r.want ? 2 : -1);
        EXPECT_EQ(result.normal(0), normal);
        EXPECT_EQ(result.normal(2), r.want ? 6 : -1);
        EXPECT_EQ(result.polygon(), r.want ? 0xffffffffu : 0x55u);
        EXPECT_EQ(result.object(), r.want ? player_at : 0x66u);
    }
}
