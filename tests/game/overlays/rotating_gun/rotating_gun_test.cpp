// The rotating gun of level 2b on a fake gun, skeleton and model data, with
// stand-ins for the world, the ray cast and the effects.
#include <gtest/gtest.h>

#include <vector>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/kernel/archive.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/overlays/rotating_gun/rotating_gun.h"
#include "game/records/actor_record.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/rotating_gun_block.h"
#include "game/records/skeleton.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

constexpr u32 model_at = 0x80151f00, skeleton_at = 0x80152000, bones_at = 0x80153000, data_at = 0x80164000;
constexpr u32 motion_at = 0x80151c00, actor_at = 0x80151d00, target_at = 0x80157000;
// Both hit tests answer in the record at result_at: the point in its first three halfwords and,
// for the ray cast, the object met at +40. The message sent to that object is read back from
// hit_at.
constexpr u32 result_at = 0x800f91b4, hit_at = 0x800f1284;
constexpr u32 ray = ray_cast_objects::address, query = world_query::address, posted = object_post_hit::address,
              particles = particle_group_create::address, placed = tracer_place::address;

struct gun_machine : panel_machine {
    rotating_gun_block b{ctx, block_at};
    motion_record motion{ctx, motion_at};
    u32 ray_answer = 0, query_answer = 0;
    s16 ray_point[3] = {}, query_point[3] = {};
    std::vector<std::vector<s16>> placed_segments;
    gun_machine() : panel_machine("tovak2b", 0x233d4) {
        // The chain runs from the object to its model instance, from there to the skeleton, and
        // from the skeleton to the bones and the model data; a gap anywhere would leave the gun
        // reading bones from address 0.
        o.set_model_instance(model_at), o.set_motion(motion_at), o.set_actor(actor_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        skeleton_record(ctx, skeleton_at).set_model_header(data_at);
        // Bones lie 112 bytes apart with the world matrix at +48. Identity gives them a known
        // direction until a test changes bone 3 through barrel_axis.
        for (u32 k = 0; k < 6; ++k) bone_record(ctx, bones_at + 112 * k).world().set_identity();
        b.set_barrel_frame(0, bones_at + 112 * 3 + 48), b.set_barrel_frame(1, bones_at + 112 * 5 + 48);
        // Block offsets of the bone pointers: 52 for bone 0, 44 for bone 2, 36 for bone 3, 48 for
        // bone 4 and 40 for bone 5. Bone 1 is left out here, as it is in the list the create test
        // expects.
        for (u32 k : {0u, 2u, 3u, 4u, 5u}) guest_write32(ctx, block_at + (k == 0 ? 52 : k == 2 ? 44 : k == 3 ? 36 : k == 4 ? 48 : 40), bones_at + 112 * k);
        b.set_tracer(0, 0x80180000), b.set_tracer(1, 0x80181000);
        // -1 marks that no motor sound is held, which is what makes the first idle call start one.
        b.set_motor(-1);
        stub_at<ray_cast_objects>([this](guest_context& c) {
            record(ray, c, 3);
            if (ray_answer) {
                for (u32 i = 0; i < 3; ++i) guest_write16(c, result_at + 2 * i, (u16)ray_point[i]);
                guest_write32(c, result_at + 40, target_at);
            }
            c.v0() = ray_answer;
        });
        // The point goes to the same halfwords the ray cast uses, so the later of two answers
        // replaces the earlier, while the object at +40 stays.
        stub_at<world_query>([this](guest_context& c) {
            record(query, c);
            if (query_answer)
                for (u32 i = 0; i < 3; ++i) guest_write16(c, result_at + 2 * i, (u16)query_point[i]);
            c.v0() = query_answer;
        });
        // Only the tracer is logged as an argument, since the other arguments are pointers. The
        // end point behind a2 is copied at once, while the memory still holds what the gun passed.
        stub_at<tracer_place>([this](guest_context& c) {
            record(placed, c, 1);
            placed_segments.push_back({(s16)guest_read16(c, c.a2()), (s16)guest_read16(c, c.a2() + 2),
                                       (s16)guest_read16(c, c.a2() + 4)});
        });
        // Does the fill for real, a2 bytes from a0 with the low byte of a1, so that memory the gun
        // clears through it reads back as cleared.
        stub_at<bytes_clear>([](guest_context& c) {
            for (u32 i = 0; i < c.a2(); ++i) guest_write8(c, c.a0() + i, (u8)c.a1());
        });
        watch<object_post_hit, particle_group_create, muzzle_flash_show, mesh_instance_hide, mesh_instance_pair_hide,
              rotation_from_angles, rotation_about_y>();
    }
    // Bone 3's frame: barrel axis (m[0][2], m[1][2], m[2][2]).
    void barrel_axis(s16 x, s16 y, s16 z) {
        // Elements 2, 5 and 8 are the third column of the row-ordered matrix; the first two
        // columns keep the identity values.
        const gte_matrix m(ctx, bones_at + 112 * 3 + 48);
        m.set_m(2, x), m.set_m(5, y), m.set_m(8, z);
    }
    // Fires one shot from barrel 1 and returns the end point the routine wrote. Start and end sit
    // at fixed addresses because the shot test expects exactly these two pointers in the world
    // query.
    std::vector<s16> end_of_shot(s16 px, s16 py, s16 pz) {
        constexpr u32 start_at = 0x80159000, end_at = 0x80159010;
        const short_vector p(ctx, start_at);
        p.set_x(px), p.set_y(py), p.set_z(pz);
        call<rotating_gun_shot>(ctx, gte_matrix(ctx, bones_at + 112 * 3 + 48), p, short_vector(ctx, end_at), 1u);
        const short_vector e(ctx, end_at);
        return {e.x(), e.y(), e.z()};
    }
};

}  // namespace

TEST(rotating_gun_fire, bursts_of_50_then_a_reload) {
    gun_machine m;
    // One round left: this call still fires and takes the count to 0, and the next finds it empty.
    // A round covers both barrels, so the count drops by 1 although two tracers are placed.
    m.b.set_burst(1);
    EXPECT_EQ(call<rotating_gun_fire>(m.ctx), 1u);
    EXPECT_EQ(m.b.burst(), 0);
    // Barrel 1 places tracer +16, barrel 2 tracer +20.
    EXPECT_EQ(m.to({placed}), (std::vector<call5>{{placed, 0x80180000, 0, 0, 0}, {placed, 0x80181000, 0, 0, 0}}));
    EXPECT_EQ(m.to({muzzle_flash_show::address}).size(), 2u);
    m.calls.clear();
    // The empty call returns 0, refills the count to 50 and shows no tracer or flash, so a reload
    // costs one call without a shot.
    EXPECT_EQ(call<rotating_gun_fire>(m.ctx), 0u);
    EXPECT_EQ(m.b.burst(), 50);
    EXPECT_TRUE(m.to({placed, muzzle_flash_show::address}).empty());
}

TEST(rotating_gun_shot, object_wall_or_nothing) {
    struct shot_case {
        const char* name;
        u32 ray, query;
        std::vector<s16> end;
        bool hit, particles;
    };
    // The end is the wall's point whenever the query finds one, even if the ray met an object too,
    // and only an object without a wall in front is hit. With neither, the end lies at full reach:
    // (4096 x 525) >> 9 = 4200 along z from 30.
    const shot_case cases[] = {
        {"nothing: 4200 out along z", 0, 0, {10, 20, 30 + 4200}, false, false},
        {"an object", 1, 0, {11, 12, 13}, true, false},
        {"a wall before the object", 1, 1, {-5, -6, -7}, false, true},
        {"a wall alone", 0, 1, {-5, -6, -7}, false, true},
    };
    for (const shot_case& k : cases) {
        gun_machine m;
        m.barrel_axis(0, 0, 4096);
        m.ray_answer = k.ray, m.query_answer = k.query;
        m.ray_point[0] = 11, m.ray_point[1] = 12, m.ray_point[2] = 13;
        m.query_point[0] = -5, m.query_point[1] = -6, m.query_point[2] = -7;
        EXPECT_EQ(m.end_of_shot(10, 20, 30), k.end) << k.name;
        EXPECT_EQ(m.to({ray})[0].a2, 328u) << k.name;
        // The query runs in all four cases, also after the ray has met an object, because a wall
        // in front of that object has to cancel the hit.
        EXPECT_EQ(m.to({query}), (std::vector<call5>{{query, 0x80159000, 0x80159010, 0, 0}}))
            << k.name;
        EXPECT_EQ(m.to({posted}).size(), k.hit ? 1u : 0u) << k.name;
        // The message names the gun's object as sender and carries the impact point as halfwords
        // at +12, +14 and +16. It must be complete when object_post_hit is called, as that call
        // gets only its address.
        if (k.hit) {
            EXPECT_EQ(m.to({posted})[0], (call5{posted, object_at, target_at, hit_at, 0})) << k.name;
            EXPECT_EQ(guest_read32(m.ctx, hit_at), 0u);
            EXPECT_EQ(guest_read16(m.ctx, hit_at + 12), 11);
            EXPECT_EQ(guest_read16(m.ctx, hit_at + 14), 12);
            EXPECT_EQ(guest_read16(m.ctx, hit_at + 16), 13);
            EXPECT_EQ(guest_read16(m.ctx, hit_at + 20), 1);
            EXPECT_EQ(guest_read16(m.ctx, hit_at + 22), 0x2004);
            EXPECT_EQ(guest_read8(m.ctx, hit_at + 24), 0);
        }
        // Particles belong to walls alone and are created at the end point, which by then must
        // hold the wall's position.
        std::vector<call5> effects;
        if (k.particles) effects.push_back({particles, 0x800d8f44, 0, 0x80159010, 0});
        EXPECT_EQ(m.to({particles}), effects) << k.name;
        // The tracer is placed whatever the shot met, and barrel number 1 selects the first of the
        // two tracers.
        EXPECT_EQ(m.to({placed}), (std::vector<call5>{{placed, 0x80180000, 0, 0, 0}})) << k.name;
        EXPECT_EQ(m.placed_segments.back(), k.end) << k.name;
    }
}

TEST(rotating_gun_shot, reach_is_525_over_512_of_each_axis_element) {
    {
        gun_machine m;
        m.barrel_axis(-4096, 2048, 1);
        // (-4096 x 525) >> 9 = -4200; (2048 x 525) >> 9 = 2100; (1 x 525) >> 9 = 1.
        EXPECT_EQ(m.end_of_shot(0, 0, 0), (std::vector<s16>{-4200, 2100, 1}));
    }
    gun_machine n;
    n.barrel_axis(-1, 0, 0);
    // (-1 x 525) >> 9 rounds down to -2, where a division by 512 would give -1.
    EXPECT_EQ(n.end_of_shot(0, 0, 0)[0], -2);  // arithmetic shift
}

TEST(rotating_gun_idle, motor_starts_then_pitch_moves_within_limits) {
    struct pitch_case {
        const char* name;
        s32 pitch;
        bool moving;
        s32 after;
    };
    // Moving adds 32 with a ceiling of 8960, so 8950 becomes 8982 and is cut. Still takes off 64
    // with a floor of 8192, so 8200 becomes 8136 and is raised.
    const pitch_case cases[] = {
        {"moving rises 32", 8448, true, 8480},
        {"moving at 8960 stays", 8960, true, 8960},
        {"moving cut to 8960", 8950, true, 8960},
        {"still falls 64", 8448, false, 8384},
        {"still at 8192 stays", 8192, false, 8192},
        {"still raised to 8192", 8200, false, 8192},
    };
    for (const pitch_case& k : cases) {
        gun_machine m;
        // With the motor at -1 the first call starts sound 88 and keeps its handle. The log is
        // cleared after it, so the empty play list further down shows that a held handle is not
        // started again.
        call<rotating_gun_idle>(m.ctx);
        EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, 88, 0, object_at + 40, 0}})) << k.name;
        EXPECT_EQ(m.b.motor(), first_handle);
        EXPECT_EQ(m.to({mesh_instance_hide::address}).size(), 2u);
        EXPECT_EQ(m.to({mesh_instance_pair_hide::address}).size(), 2u);
        m.calls.clear();
        m.b.set_pitch(k.pitch);
        // Against a motion position of 100, x = 106 is 6 away and counts as moving, while 105 is 5
        // away and still. The y of -5 lies just inside the limit and decides nothing.
        m.o.set_position_x(k.moving ? 106 : 105), m.o.set_position_y(-5), m.o.set_position_z(0);
        m.motion.set_whole_position(0, 100);
        call<rotating_gun_idle>(m.ctx);
        EXPECT_EQ(m.b.pitch(), k.after) << k.name;
        EXPECT_EQ(m.to({pitch}), (std::vector<call5>{{pitch, (u32)first_handle, 1, (u32)k.after, 0}})) << k.name;
        EXPECT_TRUE(m.to({play}).empty()) << k.name;
    }
}

TEST(rotating_gun_aim, lean_and_status_without_a_target) {
    for (s32 speed : {0, 3, -2}) {
        gun_machine m;
        constexpr u32 status_at = 0x80182000;
        m.b.set_status_mesh(status_at);
        // Two different words, so the colour table found in the status mesh tells which source was
        // read: 0x800dbb58 without a target, 0x800dbb8c with one.
        guest_write32(m.ctx, 0x800dbb58, 0x1111);
        guest_write32(m.ctx, 0x800dbb8c, 0x2222);
        std::vector<std::vector<s16>> angles;
        stub_at<rotation_from_angles>([&angles](guest_context& c) {
            angles.push_back({(s16)guest_read16(c, c.a0()), (s16)guest_read16(c, c.a0() + 2), (s16)guest_read16(c, c.a0() + 4)});
        });
        m.motion.set_speed(speed);
        call<rotating_gun_aim>(m.ctx);
        EXPECT_EQ(m.b.lean(), (s16)(-5 * speed)) << speed;
        EXPECT_EQ(angles, (std::vector<std::vector<s16>>{{0, (s16)(-5 * speed), 3072}})) << speed;
        // Bit 8 goes up on bone 0, whose rotation was rebuilt for the lean. Without a target bone
        // 2 keeps it clear and no barrel is turned.
        EXPECT_EQ(guest_read32(m.ctx, bones_at) & 8, 8u);
        EXPECT_EQ(mesh_instance(m.ctx, status_at).colour_table(), 0x1111u);
        EXPECT_TRUE(m.to({rotation_about_y::address}).empty());
        EXPECT_EQ(guest_read32(m.ctx, bones_at + 112 * 2) & 8, 0u);
    }
}

TEST(rotating_gun_aim, with_a_target_turns_turret_and_barrels) {
    gun_machine m;
    actor_record(m.ctx, actor_at).set_target(target_at);
    // Speed 2 gives a lean of -5 x 2 = -10, and the yaw of 100 enters the barrel angle together
    // with the yaw toward the target.
    m.motion.set_speed(2), m.motion.set_yaw(100);
    constexpr u32 status_at = 0x80182000;
    m.b.set_status_mesh(status_at);
    guest_write32(m.ctx, 0x800dbb8c, 0x2222);
    stub_at<object_past_position>([](guest_context& c) { c.v0() = 0x80159100; });
    stub_at<angles_toward_point_short>([](guest_context& c) {
        guest_write16(c, c.a2(), 40);       // pitch
        guest_write16(c, c.a2() + 2, 700);  // yaw
    });
    std::vector<std::vector<s16>> angles;
    stub_at<rotation_from_angles>([&angles](guest_context& c) {
        angles.push_back({(s16)guest_read16(c, c.a0()), (s16)guest_read16(c, c.a0() + 2), (s16)guest_read16(c, c.a0() + 4)});
    });
    call<rotating_gun_aim>(m.ctx);
    EXPECT_EQ(mesh_instance(m.ctx, status_at).colour_table(), 0x2222u);
    // Lean -10; yaw 100 - 700 + 2048 = 1448 on both barrels.
    EXPECT_EQ(m.to({rotation_about_y::address}),
              (std::vector<call5>{{rotation_about_y::address, 1448, bones_at + 112 * 3 + 16, 0, 0},
                                  {rotation_about_y::address, 1448, bones_at + 112 * 5 + 16, 0, 0}}));
    // The pitch of 40 and the lean of -10 make 30; the second barrel gets the opposite signs of
    // the first, -30 and 1028 against 30 and -1028. The lean rotation comes first.
    EXPECT_EQ(angles, (std::vector<std::vector<s16>>{{0, -10, 3072}, {30, 0, -1028}, {-30, 0, 1028}}));
    for (u32 k : {2u, 3u, 4u, 5u}) EXPECT_EQ(guest_read32(m.ctx, bones_at + 112 * k) & 8, 8u) << k;
}

TEST(rotating_gun_message, message_1_clears_spawned_and_requests_a_rescan) {
    gun_machine m;
    // Message 0 returns 0 and changes nothing. Message 1 clears bit 0 of the entity flags, 0x13 to
    // 0x12, and sets bit 0 of the word at 0x800f05e0, 0x40 to 0x41; the other bits stay.
    m.entity.set_flags(0x13);
    guest_write32(m.ctx, 0x800f05e0, 0x40);
    EXPECT_EQ(call<rotating_gun_message>(m.ctx, m.entity, object_at, 0u, 0u), 0u);
    EXPECT_EQ(m.entity.flags(), 0x13u);
    EXPECT_EQ(call<rotating_gun_message>(m.ctx, m.entity, object_at, 1u, 0u), 1u);
    EXPECT_EQ(m.entity.flags(), 0x12u);
    EXPECT_EQ(guest_read32(m.ctx, 0x800f05e0), 0x41u);
}

TEST(rotating_gun_cleanup, releases_meshes_and_stops_the_motor) {
    gun_machine m;
    m.b.set_status_mesh(0x80182000), m.b.set_motor(0x55);
    call<rotating_gun_cleanup>(m.ctx);
    // The tracers through their slots, then the status mesh.
    EXPECT_EQ(m.to({mesh_instance_release_chain::address}),
              (std::vector<call5>{{mesh_instance_release_chain::address, 0x80180000, 0, 0, 0},
                                  {mesh_instance_release_chain::address, 0x80181000, 0, 0, 0},
                                  {mesh_instance_release_chain::address, 0x80182000, 0, 0, 0}}));
    EXPECT_EQ(m.to({stop}), (std::vector<call5>{{stop, 0x55, 1, 0, 0}}));
    // Cleanup leaves the empty values, 0 for the mesh and -1 for the motor, so the block keeps no
    // name for what was released or stopped.
    EXPECT_EQ(m.b.status_mesh(), 0u);
    EXPECT_EQ(m.b.motor(), -1);
}

TEST(rotating_gun_create, binds_bones_meshes_and_the_status_colour) {
    gun_machine m;
    for (u32 k = 0; k < 7; ++k) guest_write32(m.ctx, block_at + 4 * k, 0);
    constexpr u32 status_at = 0x80182000, entry_at = 0x80190000;
    m.meshes = {status_at};
    mesh_instance(m.ctx, status_at).set_local_matrix(status_at + 0x200);
    stub_at<archive_entry_address>([](guest_context& c) { c.v0() = entry_at; });
    // The word at +12 of the archive entry is the resource address that has to reach
    // model_resource_apply, together with the skeleton.
    guest_write32(m.ctx, entry_at + 12, 0x801a0000);
    std::vector<u32> bound;
    stub_at<model_resource_apply>([&bound](guest_context& c) { bound = {c.a0(), c.a1(), c.a2()}; });
    stub_at<muzzle_flash_create>([](guest_context&) {});
    stub_at<tracer_create>([](guest_context&) {});
    stub_at<colour_ramp_build>([](guest_context&) {});
    const short_vector offset(m.ctx, data_at + 5156);
    offset.set_x(-3), offset.set_y(40), offset.set_z(7);
    game_random_seed.set(m.ctx, 12345);
    call<rotating_gun_create>(m.ctx);
    EXPECT_EQ(bound, (std::vector<u32>{skeleton_at, 0x801a0000, 0}));
    // One generator step, wrapping in 32 bits: 12345 becomes 3554416254. Its upper half is 54236
    // and the low seven bits of that are 92, the colour offset; the range is 0 to 127.
    const u32 seed = 12345u * 0x41c64e6du + 12345u;
    EXPECT_EQ(game_random_seed(m.ctx), seed);
    const mesh_instance s(m.ctx, status_at);
    EXPECT_EQ(s.colour_offset(), (s16)((seed >> 16) & 0x7f));
    EXPECT_EQ(guest_read16(m.ctx, status_at + 70), 3328);
    const gte_matrix local(m.ctx, status_at + 0x200);
    EXPECT_EQ(local.t(0), -3);
    EXPECT_EQ(local.t(1), 40);
    EXPECT_EQ(local.t(2), 7);
    EXPECT_EQ(m.calls[0].address, mesh_instance_from_asset::address);
    EXPECT_EQ(m.calls[0].a0, image + 0x1d350);
    EXPECT_EQ(m.calls[0].a1, bones_at + 48);
    // 384 is 3 x 112 + 48 and 608 is 5 x 112 + 48, the world frames of bones 3 and 5. The other
    // entries are the starts of bones 3, 5, 2, 4 and 0.
    const u32 expected[] = {bones_at + 384, bones_at + 608, bones_at + 336, bones_at + 560, bones_at + 224, bones_at + 448, bones_at};
    const u32 fields[] = {28, 32, 36, 40, 44, 48, 52};
    for (u32 k = 0; k < 7; ++k) EXPECT_EQ(guest_read32(m.ctx, block_at + fields[k]), expected[k]) << fields[k];
    EXPECT_EQ(m.b.status_mesh(), status_at);
    EXPECT_EQ(m.b.burst(), 50);
    EXPECT_EQ(m.b.motor(), -1);
    EXPECT_EQ(m.b.pitch(), 8448);
}

// Still while every axis lies at most 5 from the motion record's position,
// on either side; 6 on any one axis is moving.
TEST(rotating_gun_moving, still_within_5_on_every_axis) {
    // The answer is a code, not a truth value: 1 for still and 8 for moving.
    struct move_case { s32 dx, dy, dz; u32 want; };
    for (const move_case& k : {move_case{5, -5, 5, 1}, move_case{6, 0, 0, 8}, move_case{0, -6, 0, 8},
                               move_case{0, 0, 6, 8}, move_case{-5, 5, -5, 1}}) {
        gun_machine m;
        // A different base for each axis, so comparing one axis with another's position would show
        // up as moving.
        m.motion.set_whole_position(0, 100), m.motion.set_whole_position(1, 200), m.motion.set_whole_position(2, 300);
        m.o.set_position_x(100 + k.dx), m.o.set_position_y(200 + k.dy), m.o.set_position_z(300 + k.dz);
        EXPECT_EQ(call<rotating_gun_moving>(m.ctx), k.want) << k.dx << " " << k.dy << " " << k.dz;
    }
}
