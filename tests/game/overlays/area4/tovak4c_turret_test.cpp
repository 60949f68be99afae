// Level 4c's beam turret against stand-in services: turning, the beam's
// trace, hit and sounds, its messages and its release.
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/actor_record.h"
#include "game/records/damage_message.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton_record.h"
#include "tests/game/overlays/area4/area4_fixture.h"
#include "tests/support/general_turn.h"

using namespace area4_test;

namespace {

constexpr u32 turret_at = 0x801d0000, struck_at = 0x801d2000, effects_at = 0x801c0000;
constexpr u32 instance_at = 0x801d1000, skeleton_at = 0x801d1100, vertices_at = 0x801d1200, actor_at = 0x801d1800;
// The ray stub writes its result at result_at, and the tests read the posted damage message back
// from hit_at, so both must be the addresses that the turret code itself uses.
constexpr u32 result_at = 0x800f91b4, hit_at = 0x800f1284;

// Each mesh and group gets a 0x200-byte slot with its placement at + 0x100, and a group also has
// its parameters at + 0x180. The groups start 0x1000 in, so up to eight meshes fit below them.
u32 mesh_at(u32 i) { return effects_at + 0x200 * i; }
u32 group_at(u32 i) { return effects_at + 0x1000 + 0x200 * i; }

struct turret : area4_machine {
    call_recorder rec;
    bool hits = false;
    s16 hit_point[3] = {0, 0, 0};
    s16 ray_end[3] = {0, 0, 0};  // the end of the last beam probe
    u32 meshes = 0, groups = 0;
    // The handles count up from 40, so the two sounds of a first hit are 40 and 41.
    s32 next_sound = 40;

    turret() : area4_machine("tovak4c", spare_4c) {
        const game_object o(ctx, turret_at);
        o.set_private_block(turret_at + 196);
        o.set_entity(turret_at + 0x300);
        o.set_model_instance(instance_at);
        o.set_actor(actor_at);
        // Elements 0, 4 and 8 are the diagonal, and 4096 stands for 1.0.
        for (u32 i = 0; i < 3; ++i) o.set_rotation(4 * i, 4096);  // identity
        o.set_position_x(1000), o.set_position_y(-200), o.set_position_z(3000);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_model_header(vertices_at);
        // The low half of the word is x = 10 and the high half 0x0014 is y = 20; z = 30 follows in
        // the next halfword. With the identity rotation and the position (1000, -200, 3000) the
        // muzzle is at (1010, -180, 3030).
        guest_write32(ctx, vertices_at + 584, 0x00140000 | 10);  // the muzzle (10, 20, 30)
        guest_write16(ctx, vertices_at + 588, 30);
        game_object(ctx, struck_at).set_entity(struck_at + 0x300);
        entity_record(ctx, struck_at + 0x300).set_id(77);
        current_object.set(ctx, turret_at);
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            const u32 m = mesh_at(meshes++);
            mesh_instance(c, m).set_placement(m + 0x100);
            // Mode 3 is a known starting value: after creation mesh 0 has 2 and mesh 2 has 1,
            // while mesh 1 still shows the 3 set here.
            mesh_instance(c, m).set_draw_mode(3);
            c.v0() = m;
        });
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            const u32 g = group_at(groups++);
            particle_group(c, g).set_placement(g + 0x100);
            particle_group(c, g).set_params(g + 0x180);
            c.v0() = g;
        });
        // The difference is cut to a signed 16-bit value, so its sign gives the direction of the
        // turn. The stepping stub below adds the whole step without stopping at the target.
        rec.watch(angle_difference::address, 0, [](guest_context& c) { c.v0() = (u32)(s32)(s16)(c.a0() - c.a1()); });
        rec.watch(angle_step_toward::address, 0, [](guest_context& c) { c.v0() = c.a0() + c.a2(); });
        // The aim is always pitch 100 and yaw 200, wherever the turret stands.
        rec.watch(angles_toward_point::address, 0, [](guest_context& c) {
            guest_write16(c, c.a2(), 100), guest_write16(c, c.a2() + 2, 200), guest_write16(c, c.a2() + 4, 0);
        });
        // The ray's end is copied during the call so that a test can compare it afterwards. The
        // point and the struck object are written on a miss as well; only the return value says
        // whether something was hit, and the turret must go by that.
        rec.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) ray_end[i] = (s16)guest_read16(c, c.a1() + 2 * i);
            for (u32 i = 0; i < 3; ++i) guest_write16(c, result_at + 2 * i, (u16)hit_point[i]);
            guest_write32(c, result_at + 40, struck_at);
            c.v0() = hits ? 1 : 0;
        });
        rec.watch(fixed_sqrt::address, 0, [](guest_context& c) { c.v0() = (u32)std::sqrt((double)(s32)c.a0()); });
        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = (u32)next_sound++; });
        rec.watch_typed<mesh_instance_attach, rotation_from_angles_yxz, object_post_hit, object_send_message, sound_stop,
                        mesh_instance_release_chain, particle_group_destroy>();
        // Creation comes last because it already calls the mesh and group stubs, and it needs the
        // object's fields in place.
        call<beam_turret_create>(ctx);
    }
    beam_turret_block block() { return beam_turret_block(ctx, turret_at + 196); }
    gte_matrix matrix(u32 mesh) { return gte_matrix(ctx, mesh_at(mesh) + 0x100); }
    void update() {
        // Old calls are dropped first, so to() shows what this one frame did.
        rec.calls.clear();
        call<beam_turret_update>(ctx);
    }
    std::vector<recorded_call> to(u32 a) const { return rec.to(a); }
};

}  // namespace

TEST(tovak4c_turret, create_makes_three_meshes_and_two_idle_groups) {
    turret m;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.block().mesh(i), mesh_at(i));
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at(0)).draw_mode(), 2);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at(1)).draw_mode(), 3);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at(2)).draw_mode(), 1);
    EXPECT_EQ(m.block().glow_group(), group_at(0));
    EXPECT_EQ(m.block().impact_group(), group_at(1));
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(particle_group(m.ctx, group_at(i)).flags(), 0x200000u);
    // The point ahead is the position plus the third column of the rotation, with 400 taken off y:
    // x = 1000 + 0, y = -200 + 0 - 400 = -600, z = 3000 + 4096 = 7096.
    EXPECT_EQ(m.block().ahead(0), 1000);  // x + the rotation's row 0, column 2 (0)
    EXPECT_EQ(m.block().ahead(1), -600);
    EXPECT_EQ(m.block().ahead(2), 3000 + 4096);
    // A value of -1 means that no sound is playing; creation must not leave 0 here.
    EXPECT_EQ(m.block().fire_sound(), -1);
    EXPECT_EQ(m.block().impact_sound(), -1);
}

TEST(tovak4c_turret, steps_towards_the_target_angles) {
    struct turn_case {
        u32 control;
        s16 pitch, yaw;      // now; the aim gives (100, 200)
        s32 pitch_step, yaw_step;  // 0: no step
        u32 control_after;
        bool rebuilt;
    };
    // Control 3 steps each angle by 11 towards (100, 200), and bit 1 is cleared once neither needs
    // a step. Control 1 does not turn at all. With bit 0 clear only the pitch moves: from 0 it
    // steps by -11, while at -227 it stays and bit 1 is cleared.
    for (const turn_case& c : std::vector<turn_case>{{3, 100, 200, 0, 0, 1, false},
                                                     {3, 100 - 2048, 200 + 2048, 11, -11, 3, true},
                                                     {3, 100 + 2048, 190, -11, 11, 3, true},
                                                     {1, 37, 45, 0, 0, 1, false},
                                                     {0, 0, 45, -11, 0, 0, true},
                                                     {2, -227, 45, 0, 0, 0, false}}) {
        turret m;
        m.block().set_control(c.control);
        m.block().set_angle(0, c.pitch), m.block().set_angle(1, c.yaw);
        m.update();
        std::vector<s32> steps;
        // The step size is the third argument, and pitch is stepped before yaw, so one list of
        // steps checks size, sign and order together.
        for (const recorded_call& r : m.to(angle_step_toward::address)) steps.push_back((s32)r.a2);
        std::vector<s32> expected;
        if (c.pitch_step) expected.push_back(c.pitch_step);
        if (c.yaw_step) expected.push_back(c.yaw_step);
        EXPECT_EQ(steps, expected) << c.control << " " << c.pitch;
        EXPECT_EQ(m.block().control(), c.control_after) << c.control << " " << c.pitch;
        // The rotation is rebuilt from the angles only in a frame that took a step.
        EXPECT_EQ(m.to(rotation_from_angles_yxz::address).size(), c.rebuilt ? 1u : 0u);
        EXPECT_EQ(m.to(angles_toward_point::address).size(), (c.control & 3) == 3 ? 1u : 0u);
    }
}

TEST(tovak4c_turret, a_hit_stretches_the_beam_and_posts_the_damage) {
    struct hit_case {
        bool hits;
        u16 struck_type;
        s16 column;    // the beam's z axis after the frame
        bool told;
    };
    // The struck object's type decides who is told: 168 gets message 3 besides the posted hit, 20
    // gets the posted hit alone. The third case keeps type 168 but misses, so neither may happen.
    for (const hit_case& c : std::vector<hit_case>{{true, 168, 2048, true}, {true, 20, 2048, false}, {false, 168, 4096, false}}) {
        turret m;
        // Control 5 is bit 0 with bit 2: the turret fires but does not turn, so its angles stay
        // out of the result.
        m.block().set_control(5);
        entity_record(m.ctx, struck_at + 0x300).set_type(c.struck_type);
        m.hits = c.hits;
        const s16 start[3] = {1010, -180, 3030};  // position + the muzzle
        // The hit lies 1024 along z from the muzzle. The beam's axis becomes 1024 * 4096 / 2048 =
        // 2048, half its full length; on a miss it stays at 4096.
        for (u32 i = 0; i < 3; ++i) m.hit_point[i] = (s16)(start[i] + (i == 2 ? 1024 : 0));
        m.update();
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.matrix(0).t(i), start[i]);
        // The first two arguments are compared with themselves, so this pins the single call and
        // its last two arguments, but not the addresses of the ray's ends.
        EXPECT_EQ(m.to(ray_cast_objects::address),
                  (std::vector<recorded_call>{{ray_cast_objects::address, m.to(ray_cast_objects::address)[0].a0,
                                               m.to(ray_cast_objects::address)[0].a1, 328, 0}}));
        EXPECT_EQ(m.matrix(0).m(8), c.column);
        EXPECT_EQ(m.matrix(0).m(2) | m.matrix(0).m(5), 0);
        // Bit 0 set hides a mesh. Mesh 2 and the impact group appear on a hit and stay hidden on a
        // miss.
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at(2)).flags() & 1, c.hits ? 0u : 1u);
        EXPECT_EQ(particle_group(m.ctx, group_at(1)).flags() & 0x200000, c.hits ? 0u : 0x200000u);
        EXPECT_EQ(m.to(object_post_hit::address).size(), c.hits ? 1u : 0u);
        const std::vector<recorded_call> told =
            c.told ? std::vector<recorded_call>{{object_send_message::address, 77, 3, result_at, 0}}
                   : std::vector<recorded_call>{};
        EXPECT_EQ(m.to(object_send_message::address), told);
        // The firing beam starts one sound in either case, and a hit starts a second one.
        EXPECT_EQ(m.to(sound_play::address).size(), c.hits ? 2u : 1u);
        // The checks below index the first posted hit, which does not exist on a miss.
        if (!c.hits) continue;
        EXPECT_EQ(m.to(object_post_hit::address)[0].a0, turret_at);
        EXPECT_EQ(m.to(object_post_hit::address)[0].a1, struck_at);
        const damage_message d(m.ctx, hit_at);
        EXPECT_EQ(d.impact_z(), 3030 + 1024);
        EXPECT_EQ(d.impact(0), 1010);
        EXPECT_EQ(d.info(), 1);
        EXPECT_EQ(d.damage(), 0x503c);
        EXPECT_EQ(gte_matrix(m.ctx, group_at(1) + 0x100).t(2), 3030 + 1024);
        // The group's parameters take the reversed beam direction divided by 16: -2048 >> 4 =
        // -128.
        EXPECT_EQ((s16)guest_read16(m.ctx, group_at(1) + 0x180 + 16), -2048 >> 4);
        EXPECT_EQ(m.block().impact(2), 3030 + 1024);
        // The impact sound stays where the run's first hit was.
        m.hit_point[2] = 3030 + 512;
        m.update();
        EXPECT_EQ(m.block().impact(2), 3030 + 1024);
        EXPECT_TRUE(m.to(sound_play::address).empty());
        EXPECT_EQ(gte_matrix(m.ctx, mesh_at(2) + 0x100).t(2), 3030 + 512);
    }
}

TEST(tovak4c_turret, the_beam_probes_and_stretches_along_a_turned_barrel) {
    // The turret turned about all three axes, its muzzle at its origin: the
    // barrel is the third column of the beam's matrix. The hit lies a
    // quarter of 4096 along it.
    turret m;
    // With turns about three axes no entry can stand in for another, so reading a row where the
    // column is needed, or swapping two axes, gives different numbers.
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 k = 0; k < 9; ++k) game_object(m.ctx, turret_at).set_rotation(k, turn[k]);
    guest_write32(m.ctx, vertices_at + 584, 0);
    guest_write16(m.ctx, vertices_at + 588, 0);
    m.block().set_control(5);
    m.hits = true;
    const s16 start[3] = {1000, -200, 3000};
    u32 squares = 0;
    for (u32 i = 0; i < 3; ++i) {
        // A quarter of each entry of the third column puts the hit about 1024 from the muzzle
        // along the barrel. The squares use the shifted values, as the turret sees the same
        // rounded points.
        const s32 q = turn[3 * i + 2] >> 2;
        m.hit_point[i] = (s16)(start[i] + q);
        squares += (u32)(q * q);
    }
    m.update();
    // The root is cut to a whole number before doubling, so the order of the two operations
    // affects the last digit. With a distance near 1024, k is near 2048 and the column shrinks to
    // about half.
    const s32 k = 2 * (s32)std::sqrt((double)squares);  // (d x 4096) / 2048
    for (u32 i = 0; i < 3; ++i) {
        const s32 axis = turn[3 * i + 2];
        EXPECT_EQ(m.ray_end[i], (s16)(start[i] + (axis >> 1))) << i;  // 2048 along the barrel
        EXPECT_EQ(m.matrix(0).m(3 * i + 2), (s16)((axis * k) >> 12)) << i;
        EXPECT_EQ(m.matrix(0).m(3 * i), turn[3 * i]) << i;  // the other columns kept
        EXPECT_EQ((s16)guest_read16(m.ctx, group_at(1) + 0x180 + 12 + 2 * i), (s16)(-(axis >> 1) >> 4)) << i;
    }
}

// The first frame fires and hits, which starts sounds 40 and 41 and shows the meshes. Clearing bit
// 2 must undo this in the next frame, and the sounds are stopped in the order 41, 40.
TEST(tovak4c_turret, stopping_fire_hides_the_beam_and_stops_the_sounds) {
    turret m;
    m.block().set_control(5);
    m.hits = true;
    m.update();
    m.block().set_control(1);
    m.update();
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(mesh_instance(m.ctx, mesh_at(i)).flags() & 1, 1u);
    EXPECT_EQ(m.to(sound_stop::address), (std::vector<recorded_call>{{sound_stop::address, 41, 1, 0, 0},
                                                                      {sound_stop::address, 40, 1, 0, 0}}));
    EXPECT_EQ(m.block().fire_sound(), -1);
    EXPECT_EQ(gte_matrix(m.ctx, group_at(0) + 0x100).t(1), -180);  // the glow follows the muzzle
}

// Message 1 pauses and 0 resumes; 3 clears bit 0 of the control word and 2 sets it again. Without
// an object these four change nothing, and the handler returns 0 in every case tried here.
TEST(tovak4c_turret, pause_and_resume_and_switches) {
    turret m;
    const u32 e = turret_at + 0x300;
    auto send = [&](u32 message, u32 object) { return call<beam_turret_message>(m.ctx, entity_record(m.ctx, e), object, message, 0u); };
    m.block().set_control(0x107);
    EXPECT_EQ(send(1, turret_at), 0u);
    EXPECT_EQ(m.block().control(), 0u);
    // Pausing saves 0x107 without bit 2, so a resumed turret comes back with 0x103 and does not
    // fire until it is told to again.
    EXPECT_EQ(m.block().saved_control(), 0x103u);
    EXPECT_EQ(actor_record(m.ctx, actor_at).task_flags(), 0x10);
    EXPECT_EQ(particle_group(m.ctx, group_at(0)).life(), 3);
    // A leftover flag for the resume to clear; it must bring the group back to flags 0, delay 1
    // and life -1.
    particle_group(m.ctx, group_at(0)).set_flags(0x4);
    EXPECT_EQ(send(0, turret_at), 0u);
    EXPECT_EQ(m.block().control(), 0x103u);
    EXPECT_EQ(actor_record(m.ctx, actor_at).task_flags(), 0);
    EXPECT_EQ(particle_group(m.ctx, group_at(0)).flags(), 0u);
    EXPECT_EQ(particle_group(m.ctx, group_at(0)).delay(), 1);
    EXPECT_EQ(particle_group(m.ctx, group_at(0)).life(), -1);
    send(3, turret_at);
    EXPECT_EQ(m.block().control(), 0x102u);
    send(2, turret_at);
    EXPECT_EQ(m.block().control(), 0x103u);
    for (u32 msg : {0u, 1u, 2u, 3u}) EXPECT_EQ(send(msg, 0), 0u);
    EXPECT_EQ(m.block().control(), 0x103u);
    EXPECT_EQ(send(9, turret_at), 0u);
    EXPECT_EQ(m.block().control(), 0x103u);
}

// Mesh 1 and the impact group are set to 0 to show that missing parts are skipped. The rest goes
// in a fixed order: meshes, groups, then the sound. Only handle 9 is stopped, since the impact
// sound is still -1.
TEST(tovak4c_turret, release_frees_what_exists) {
    turret m;
    m.block().set_mesh(1, 0);
    m.block().set_impact_group(0);
    m.block().set_fire_sound(9);
    m.rec.calls.clear();
    call<beam_turret_release>(m.ctx);
    EXPECT_EQ(m.rec.calls, (std::vector<recorded_call>{{mesh_instance_release_chain::address, mesh_at(0), 0, 0, 0},
                                                       {mesh_instance_release_chain::address, mesh_at(2), 0, 0, 0},
                                                       {particle_group_destroy::address, group_at(0), 0, 0, 0},
                                                       {sound_stop::address, 9, 1, 0, 0}}));
    // The fields are cleared as well, so the block keeps no address of something already released.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.block().mesh(i), 0u);
    EXPECT_EQ(m.block().fire_sound(), -1);
}
