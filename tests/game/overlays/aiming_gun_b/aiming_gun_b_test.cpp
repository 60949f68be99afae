// The second aiming gun on a listed-size tovak2a image, with recording
// stand-ins for every service it calls.
#include <gtest/gtest.h>

#include <array>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/aiming_gun_b/aiming_gun_b.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/records/actor_record.h"
#include "game/records/aiming_gun_b_block.h"
#include "game/records/entry_table.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 image = 0x80100000, spare_word = 0x1e578;
// Fixed guest addresses for the records, spaced so that none overlap: 14 bones of 112 bytes end at
// 0x80160b20, below component_at, and the highest model point, at 0x2ba4, stays below target_at. A
// longer record or a further point needs this spacing checked again.
constexpr u32 gun_at = 0x80160000, block_at = gun_at + 196, actor_at = 0x80160300, model_at = 0x80160400,
              skeleton_at = 0x80160420, bones_at = 0x80160500, component_at = 0x80160f00, motion_at = 0x80161000,
              points_at = 0x80162000, target_at = 0x80166000, past_at = 0x80166200, barrel_a = 0x80167000,
              barrel_b = 0x80167100, barrel_a_matrix = 0x80167200, barrel_b_matrix = 0x80167240,
              shot_at = 0x80167400, shot_matrix = 0x80167500, prims_at = 0x80168000, archive_at = 0x80169000,
              group_base = 0x8016a000, view_at = 0x8016b000;
constexpr u32 control_offset = 152;  // actor record: the control word
constexpr u32 track = 0x10000, in_sight = 0x20000, fire = 0x2, shots_out = 0x40000;
// This is a flag in a bone record, not in the control word: the update sets it on bones 4 and 5
// while it aims them and clears it when it lets them go.
constexpr u32 driven = 0x40;

// The calls with a0-a2 only (for callees of three arguments, a3 is a left-over).
std::vector<recorded_call> three(std::vector<recorded_call> calls) {
    // The list is taken by value, so blanking a3 does not alter the recorder's own calls.
    for (recorded_call& c : calls) c.a3 = 0;
    return calls;
}

// Records are 112 bytes apart, and the world matrix lies 48 bytes into each, which is where the
// expected matrix addresses below come from.
bone_record bone(guest_context& ctx, u32 i) { return bone_record(ctx, bones_at + 112 * i); }

struct gun_machine : game_machine {
    call_recorder rec;
    s16 pitch = 0, yaw = 0;  // the direction angles_toward_point_short reports
    u32 seen = 1;            // the sight test's answer
    std::vector<std::array<s16, 3>> rotations;
    // The first mesh request gets barrel_a and later ones barrel_b. The count is not reset, so the
    // create handler should run once per machine.
    u32 next_barrel = 0;

    gun_machine() {
        EXPECT_TRUE(listed_overlay_load("tovak2a", image, spare_word));
        main_view.set(ctx, view_at);
        // The handlers take no gun argument, so the gun is made the current object before a test
        // calls them.
        current_object.set(ctx, gun_at);
        const game_object o(ctx, gun_at);
        o.set_actor(actor_at), o.set_private_block(block_at), o.set_model_instance(model_at);
        o.set_entry_table(component_at), o.set_motion(motion_at);
        for (u32 k = 0; k < 3; ++k) o.set_aim_point(k, (s16)(10 * (k + 1)));
        actor_record(ctx, actor_at).set_target(target_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        skeleton_record(ctx, skeleton_at).set_model_header(points_at);
        motion_record(ctx, motion_at).set_yaw(0);
        // Each bone gets the identity rotation, with entries 0, 4 and 8 at 4096, which is 1 in
        // 12-bit fixed point, and the translation (100, 200, 300). 14 bones cover the highest
        // index the tests expect, 12.
        for (u32 i = 0; i < 14; ++i) {
            bone(ctx, i).set_flags(0x1);
            const gte_matrix m = bone(ctx, i).world();
            for (u32 k = 0; k < 3; ++k) m.set_m(4 * k, 4096), m.set_t(k, (s32)(100 * (k + 1)));
        }
        const auto point = [&](u32 offset, s16 x, s16 y, s16 z) {
            const short_vector p(ctx, points_at + offset);
            p.set_x(x), p.set_y(y), p.set_z(z);
        };
        // In order these are the places of barrel a, barrel b, the shot model and the muzzle, as
        // offsets from the model header. Each has its own values, so a mix-up between them shows
        // in the results.
        point(0x2b8c, 1, 2, 3), point(0x2ba4, -4, -5, -6), point(0x26dc, 7, 8, 9), point(0x2764, 123, -45, 678);
        mesh_instance(ctx, barrel_a).set_local_matrix(barrel_a_matrix);
        mesh_instance(ctx, barrel_b).set_local_matrix(barrel_b_matrix);
        mesh_instance(ctx, shot_at).set_local_matrix(shot_matrix);
        // Two steps lead to the part group: the archive's word at 12 points to a table, and that
        // table's word at 20 holds group_base. The create test then expects the bind at group_base
        // + 120.
        guest_write32(ctx, archive_at + 12, archive_at + 0x40);
        guest_write32(ctx, archive_at + 0x40 + 20, group_base);
        guest_write32(ctx, image + 0x3b4, 0x11223344), guest_write32(ctx, image + 0x3b8, 0x55667788);

        rec.watch(archive_entry_address::address, archive_at);
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            c.v0() = next_barrel++ == 0 ? barrel_a : barrel_b;
        });
        rec.watch(collision_extra_create::address, 0x4321, [](guest_context& c) {
            EXPECT_EQ(guest_read32(c, c.a0()), 0x11223344u);
            EXPECT_EQ(guest_read32(c, c.a0() + 4), 0x55667788u);
        });
        rec.watch(bytes_clear::address, 0, [](guest_context& c) {
            for (u32 k = 0; k < c.a2(); ++k) guest_write8(c, c.a0() + k, 0);
        });
        rec.watch(object_past_position::address, past_at);
        rec.watch(angles_toward_point_short::address, 0, [this](guest_context& c) {
            const short_vector out(c, c.a2());
            out.set_x(pitch), out.set_y(yaw), out.set_z(0);
        });
        // The angles are copied during the call because the guest memory behind a0 can be reused
        // for the next rotation. Like the call it replaces, it answers with the address of the
        // output matrix.
        rec.watch(rotation_from_angles::address, 0, [this](guest_context& c) {
            const short_vector a(c, c.a0());
            rotations.push_back({a.x(), a.y(), a.z()});
            c.v0() = c.a1();
        });
        // The fifth argument is a stack word holding an address, and the answer goes there, not to
        // v0; hence the read inside the write.
        rec.watch(object_sight_test::address, 0,
                  [this](guest_context& c) { guest_write32(c, guest_read32(c, c.sp() + 16), seen); });
        rec.watch(mesh_instance_create::address, shot_at);
        rec.watch_all({model_parts_bind::address, model_animate_parts::address, mesh_instance_attach::address,
                       mesh_instance_release_chain::address, collision_extra_release::address, object_animate::address,
                       matrix_multiply::address, anim_part_matrix::address, sound_play::address,
                       effect_burst_spawn::address, mesh_instance_add_ring::address, mesh_instance_add_quad::address});
    }
    aiming_gun_b_block block() { return aiming_gun_b_block(ctx, block_at); }
    u32 control() { return guest_read32(ctx, actor_at + control_offset); }
    void set_control(u32 w) { guest_write32(ctx, actor_at + control_offset, w); }
    // A gun as its create handler leaves it, without the handler's calls.
    void created() {
        // Runs the real create handler and then forgets its calls, so a test sees only what its
        // own step did. The state stays: 6 shots, a fire timer of 1 and both barrels.
        call<aiming_gun_b_create_tovak2a>(ctx);
        rec.calls.clear();
        rotations.clear();
    }
};

}  // namespace

TEST(aiming_gun_b_create, binds_its_parts_places_the_barrels_and_makes_the_shape) {
    gun_machine m;
    guest_write32(m.ctx, game_machine::stack_top, 0x5a5a5a5a);  // the caller's stack stays as it was
    call<aiming_gun_b_create_tovak2a>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, game_machine::stack_top), 0x5a5a5a5au);
    const aiming_gun_b_block b = m.block();
    EXPECT_EQ(b.command_word(), actor_at + control_offset);
    EXPECT_EQ(b.shots_left(), 6);
    // A timer of 1 makes the first update after creation reach 0 and decide at once.
    EXPECT_EQ(b.fire_timer(), 1);
    EXPECT_EQ(b.yaw_part(), bones_at + 112 * 4);
    EXPECT_EQ(b.pitch_part(), bones_at + 112 * 5);
    EXPECT_EQ(b.barrel_a(), barrel_a);
    EXPECT_EQ(b.barrel_b(), barrel_b);
    EXPECT_EQ(b.shape_handle(), 0x4321u);
    // The world matrix of bone 12 is shared: both barrels are made on it, and the entry table aims
    // by it.
    const u32 barrel_matrix = bones_at + 112 * 12 + 48;
    EXPECT_EQ(entry_table(m.ctx, component_at).aim_matrix(), barrel_matrix);
    EXPECT_EQ(m.rec.to(archive_entry_address::address)[0].a0, 102u);
    EXPECT_EQ(m.rec.to(model_parts_bind::address),
              (std::vector<recorded_call>{{model_parts_bind::address, skeleton_at, group_base + 120, 0, zero_vector}}));
    EXPECT_EQ(three(m.rec.to(mesh_instance_from_asset::address)),
              (std::vector<recorded_call>{{mesh_instance_from_asset::address, image + 0x190d4, barrel_matrix, 0, 0},
                                          {mesh_instance_from_asset::address, image + 0x19150, barrel_matrix, 0, 0}}));
    const s32 a[3] = {1, 2, 3}, bb[3] = {-4, -5, -6};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(gte_matrix(m.ctx, barrel_a_matrix).t(k), a[k]);
        EXPECT_EQ(gte_matrix(m.ctx, barrel_b_matrix).t(k), bb[k]);
    }
    EXPECT_EQ(mesh_instance(m.ctx, barrel_a).colour_offset(), 4);
    EXPECT_EQ(mesh_instance(m.ctx, barrel_b).colour_offset(), 4);
    EXPECT_EQ(three(m.rec.to(mesh_instance_attach::address)),
              (std::vector<recorded_call>{{mesh_instance_attach::address, barrel_a, view_at, 0, 0},
                                          {mesh_instance_attach::address, barrel_b, view_at, 0, 0}}));
    EXPECT_EQ(m.rec.to(collision_extra_create::address)[0].a1, 0u);
}

TEST(aiming_gun_b_create, a_barrel_that_was_not_made_is_left_out) {
    gun_machine m;
    // This second watch replaces the one from the constructor, so both barrel requests now answer
    // 0.
    m.rec.watch(mesh_instance_from_asset::address, 0);
    call<aiming_gun_b_create_tovak2a>(m.ctx);
    EXPECT_EQ(m.block().barrel_a(), 0u);
    EXPECT_EQ(m.block().barrel_b(), 0u);
    EXPECT_TRUE(m.rec.to(mesh_instance_attach::address).empty());
    // A missing barrel must not end the create handler early: the shape is still made.
    EXPECT_EQ(m.block().shape_handle(), 0x4321u);
}

TEST(aiming_gun_b_release, releases_the_barrels_it_holds_and_the_shape) {
    for (bool held : {true, false}) {
        gun_machine m;
        // The block is filled by hand, without the create handler, so each release recorded below
        // belongs to a handle set here.
        m.block().set_barrel_a(held ? barrel_a : 0), m.block().set_barrel_b(held ? barrel_b : 0);
        m.block().set_shape_handle(0x99);
        call<aiming_gun_b_release_tovak2a>(m.ctx);
        std::vector<u32> released;
        for (const recorded_call& c : m.rec.to(mesh_instance_release_chain::address)) released.push_back(c.a0);
        EXPECT_EQ(released, (held ? std::vector<u32>{barrel_a, barrel_b} : std::vector<u32>{})) << held;
        // The shape is released exactly once whether or not there were barrels, while a barrel
        // word of 0 is skipped.
        ASSERT_EQ(m.rec.to(collision_extra_release::address).size(), 1u) << held;
        EXPECT_EQ(m.rec.to(collision_extra_release::address)[0].a0, 0x99u) << held;
        EXPECT_EQ(m.block().barrel_a(), 0u);
        EXPECT_EQ(m.block().barrel_b(), 0u);
    }
}

TEST(aiming_gun_b_update, arc_and_pitch_clamps) {
    struct clamp_case {
        s16 d;             // yaw to the target minus the gun's yaw
        s16 e;             // pitch + 128
        s16 yaw_angle, pitch_angle;
        bool aligned;
    };
    // A full turn is 4096. Yaw within 911 of straight ahead of the motion's yaw is pushed out to
    // 911 on its own side: 910 becomes 911, giving 2941, and -910 becomes -911, giving 1119. Pitch
    // may lie 512 to either side of 0, so 513 is cut to 512 and 3583 raised to 3584. A clamped
    // angle still turns the parts but counts as not aligned, while a value exactly on a limit is
    // aligned.
    const clamp_case cases[] = {
        {0, 0, 2030 + 911, 0, false},           // straight behind: clamped, no fire decision
        {910, 0, 2030 + 911, 0, false},         {-910, 0, 2030 - 911, 0, false},
        {911, 0, 2030 + 911, 0, true},          {-911, 0, 2030 - 911, 0, true},
        {2048, 512, 2030 + 2048, -512, true},   {-1500, 513, 2030 - 1500, -512, false},
        {1500, 3583, 2030 + 1500, -3584, false}, {1500, 3584, 2030 + 1500, -3584, true},
        {1500, -300, 2030 + 1500, 300, true},
    };
    for (const clamp_case& c : cases) {
        gun_machine m;
        m.created();
        // in_sight starts set, so an unaligned frame has to clear it, while an aligned one sets it
        // again from the sight test.
        m.set_control(track | in_sight);
        m.yaw = c.d;
        // The gun adds 128 to the reported pitch, so the row's e is given with that taken off. The
        // gun's own yaw is 0 here, which makes d the reported yaw itself.
        m.pitch = (s16)(c.e - 128);
        call<aiming_gun_b_update_tovak2a>(m.ctx);
        // The yaw rotation is built first and the pitch rotation second, each about a single axis;
        // the pitch angle is e with its sign turned, as in -300 giving 300.
        ASSERT_EQ(m.rotations.size(), 2u) << c.d << " " << c.e;
        EXPECT_EQ(m.rotations[0], (std::array<s16, 3>{0, c.yaw_angle, 0})) << c.d << " " << c.e;
        EXPECT_EQ(m.rotations[1], (std::array<s16, 3>{c.pitch_angle, 0, 0})) << c.d << " " << c.e;
        EXPECT_EQ(m.rec.to(object_sight_test::address).size(), c.aligned ? 1u : 0u) << c.d << " " << c.e;
        // The timer starts at 1 and counts to 0 in this frame. An aligned gun then decides and
        // reloads it to 30; an unaligned one leaves it at 0.
        EXPECT_EQ(m.block().fire_timer(), c.aligned ? 30 : 0) << c.d << " " << c.e;
        EXPECT_EQ(m.control() & in_sight, c.aligned ? in_sight : 0u) << c.d << " " << c.e;
        EXPECT_EQ(bone(m.ctx, 4).flags() & driven, driven);
        EXPECT_EQ(bone(m.ctx, 5).flags() & driven, driven);
    }
}

TEST(aiming_gun_b_update, drives_parts_4_and_5_with_the_combined_rotation) {
    gun_machine m;
    m.created();
    m.set_control(track);
    // 1200 is beyond the 911 limit and the pitch of 0 gives 128, so the gun is aligned and the
    // sight test is reached in the same frame.
    m.yaw = 1200;
    call<aiming_gun_b_update_tovak2a>(m.ctx);
    const std::vector<recorded_call> parts = m.rec.to(anim_part_matrix::address);
    ASSERT_EQ(parts.size(), 2u);
    const std::vector<recorded_call> multiply = m.rec.to(matrix_multiply::address);
    ASSERT_EQ(multiply.size(), 1u);
    EXPECT_EQ(parts[0].a0, skeleton_at);
    EXPECT_EQ(parts[0].a1, 4u);
    EXPECT_EQ(parts[0].a3, bones_at + 112 * 4 + 48);
    EXPECT_EQ(parts[1].a1, 5u);
    EXPECT_EQ(parts[1].a3, bones_at + 112 * 5 + 48);
    // Ry x Rp is handed to part 5 in Ry's place.
    EXPECT_EQ(parts[0].a2, multiply[0].a0);
    // Both parts are given the same buffer, so part 4 has to be driven before the multiply
    // replaces the yaw rotation with the product. Swapping those steps would put the pitch into
    // part 4 as well.
    EXPECT_EQ(parts[1].a2, multiply[0].a0);
    EXPECT_NE(multiply[0].a1, multiply[0].a0);
    const std::vector<recorded_call> past = m.rec.to(object_past_position::address);
    ASSERT_EQ(past.size(), 1u);
    EXPECT_EQ(past[0].a0, target_at);
    // The same 64 goes to the past position and, further down, to the sight test.
    EXPECT_EQ(past[0].a1, 64u);
    const std::vector<recorded_call> sight = m.rec.to(object_sight_test::address);
    ASSERT_EQ(sight.size(), 1u);
    EXPECT_EQ(sight[0].a0, target_at);
    EXPECT_EQ(sight[0].a1, gun_at);
    EXPECT_EQ(sight[0].a2, gun_at + 68);
    EXPECT_EQ(sight[0].a3, 64u);
}

TEST(aiming_gun_b_update, fire_timer_counts_down_and_waits_below_zero_for_an_aligned_frame) {
    gun_machine m;
    m.created();
    m.set_control(track);
    m.seen = 0;
    // Timer 1: the first frame decides. Then 29 frames without a decision.
    m.yaw = 1500;
    call<aiming_gun_b_update_tovak2a>(m.ctx);
    EXPECT_EQ(m.block().fire_timer(), 30);
    // The timer goes from 30 to 1 in these frames, one short of the next decision, so the count of
    // sight tests stays at 1 although the gun is aligned throughout.
    for (int f = 0; f < 29; ++f) call<aiming_gun_b_update_tovak2a>(m.ctx);
    EXPECT_EQ(m.block().fire_timer(), 1);
    EXPECT_EQ(m.rec.to(object_sight_test::address).size(), 1u);
    // Not aligned: the timer runs on below 0 and the bit is cleared.
    m.set_control(track | in_sight);
    m.yaw = 0;
    call<aiming_gun_b_update_tovak2a>(m.ctx);
    call<aiming_gun_b_update_tovak2a>(m.ctx);
    // The two unaligned frames take the timer from 1 to 0 and on to -1. It is not reloaded without
    // a decision, so the wait is not started afresh.
    EXPECT_EQ(m.block().fire_timer(), -1);
    EXPECT_EQ(m.control() & in_sight, 0u);
    // The next aligned frame decides at once; a target in sight sets the bit.
    m.yaw = 1500;
    m.seen = 1;
    call<aiming_gun_b_update_tovak2a>(m.ctx);
    // Any timer at or below 0 lets an aligned frame decide, so this frame acts from -1 and the
    // 30-frame wait begins here.
    EXPECT_EQ(m.block().fire_timer(), 30);
    EXPECT_EQ(m.control() & in_sight, in_sight);
    EXPECT_EQ(m.rec.to(object_sight_test::address).size(), 2u);
}

TEST(aiming_gun_b_update, aiming_off_lets_the_parts_go_but_a_due_shot_still_fires) {
    // Aiming is off in two ways: with the track bit set but no target, and with a target but no
    // track bit. Both have to give the same result.
    for (bool no_target : {true, false}) {
        gun_machine m;
        m.created();
        // 0x41 is the driven flag plus bit 0; only the driven flag may be cleared, which leaves
        // 0x1.
        bone(m.ctx, 4).set_flags(0x41), bone(m.ctx, 5).set_flags(0x41);
        if (no_target) actor_record(m.ctx, actor_at).set_target(0);
        m.set_control(no_target ? track | fire : fire);
        call<aiming_gun_b_update_tovak2a>(m.ctx);
        EXPECT_EQ(bone(m.ctx, 4).flags(), 0x1u) << no_target;
        EXPECT_EQ(bone(m.ctx, 5).flags(), 0x1u) << no_target;
        EXPECT_TRUE(m.rec.to(anim_part_matrix::address).empty()) << no_target;
        // The object is animated in the frame even though no part is driven by hand.
        EXPECT_EQ(m.rec.to(object_animate::address).size(), 1u);
        EXPECT_EQ(m.rec.to(effect_burst_spawn::address).size(), 1u) << no_target;
        EXPECT_EQ(m.rec.to(mesh_instance_create::address).size(), 1u) << no_target;
        EXPECT_EQ(m.rec.to(sound_play::address), (std::vector<recorded_call>{{sound_play::address, 68, 0, 0, 0}}));
        EXPECT_EQ(m.control() & fire, 0u) << no_target;
        EXPECT_EQ(m.block().fire_timer(), 0) << "the timer still counts";
    }
}

TEST(gun_shot_effect_fire, counts_the_shots_and_wraps_after_the_sixth) {
    struct shot_case {
        u16 before, after;
        bool used_up;
    };
    // The count is unsigned 16-bit, so a shot at 0 wraps to 65535. The used-up bit is set only on
    // the step from 1 to 0, and later shots do not set it again.
    const shot_case cases[] = {{6, 5, false}, {1, 0, true}, {0, 65535, false}, {65535, 65534, false}};
    for (const shot_case& c : cases) {
        gun_machine m;
        m.created();
        m.block().set_shots_left(c.before);
        // 0x8 has no part in firing and must survive both the clearing of the fire bit and the
        // setting of shots_out.
        m.set_control(fire | 0x8);
        call<gun_shot_effect_fire_tovak2a>(m.ctx);
        EXPECT_EQ(m.block().shots_left(), c.after) << c.before;
        EXPECT_EQ(m.control(), c.used_up ? shots_out | 0x8 : 0x8u) << c.before;
    }
}

TEST(gun_shot_effect_fire, places_the_effect_at_the_muzzle_point_through_part_8) {
    gun_machine m;
    m.created();
    const gte_matrix muzzle = bone(m.ctx, 8).world();
    // These entries do not form a true rotation. They differ in sign and size so that a swapped
    // row and column, or a skipped entry, changes the result.
    const s16 r[9] = {2896, -2896, 100, 2896, 2896, -7, 0, 1, 4095};
    const s32 t[3] = {1000, -2000, 30000};
    for (u32 k = 0; k < 9; ++k) muzzle.set_m(k, r[k]);
    for (u32 k = 0; k < 3; ++k) muzzle.set_t(k, t[k]);
    std::array<s32, 3> placed{};
    std::array<s16, 9> rotation{};
    // The matrix is copied during the call, since the guest memory behind a1 may not hold it
    // afterwards.
    m.rec.watch(effect_burst_spawn::address, 0, [&](guest_context& c) {
        EXPECT_EQ(c.a0(), image + 0x177f8);
        const gte_matrix p(c, c.a1());
        for (u32 k = 0; k < 3; ++k) placed[k] = p.t(k);
        for (u32 k = 0; k < 9; ++k) rotation[k] = p.m(k);
        EXPECT_EQ(c.a2(), 0u);
        EXPECT_EQ(c.a3(), 0u);
    });
    call<gun_shot_effect_fire_tovak2a>(m.ctx);
    // Integer reference of MVMVA (rotation x point + translation, shifted 12).
    const s64 p[3] = {123, -45, 678};
    for (u32 i = 0; i < 3; ++i) {
        // The first row gives 4096000 + 356208 + 130320 + 67800 = 4650328, which shifts down to
        // 1135. The second gives -7970858, just below -1946 * 4096, and the shift rounds it down
        // to -1947 where a division would give -1946. The 64-bit sum keeps 30000 << 12 and the
        // products clear of overflow.
        const s64 sum = ((s64)t[i] << 12) + r[3 * i] * p[0] + r[3 * i + 1] * p[1] + r[3 * i + 2] * p[2];
        EXPECT_EQ(placed[i], (s32)(sum >> 12)) << i;
    }
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(rotation[k], r[k]) << k;
    // Effect, then the shot model, then the sound.
    const std::vector<u32> order = m.rec.order();
    // Gives the position of the first call to an address, or order.size() if it was not called.
    const auto where = [&](u32 a) { return std::find(order.begin(), order.end(), a) - order.begin(); };
    EXPECT_LT(where(effect_burst_spawn::address), where(mesh_instance_create::address));
    EXPECT_LT(where(mesh_instance_attach::address), where(sound_play::address));
}

TEST(gun_shot_model_create, two_rings_a_band_and_colour_3_on_every_primitive) {
    gun_machine m;
    m.created();
    const mesh_instance shot(m.ctx, shot_at);
    // The capacity says 3, but four records of 32 bytes are marked below. The fourth shows whether
    // the colour loop stops at the count.
    shot.set_primitive_capacity(3);
    shot.set_primitives(prims_at);
    for (u32 k = 0; k < 4; ++k) guest_write16(m.ctx, prims_at + 32 * k + 16, 0x55);
    std::vector<std::array<s16, 3>> centres;
    std::vector<u32> ring_words;
    // The centre and the stack words are read inside the call: a3 points at a vector that can be
    // reused for the second ring, and the fifth and sixth arguments lie at sp + 16 and sp + 20.
    m.rec.watch(mesh_instance_add_ring::address, 0, [&](guest_context& c) {
        const short_vector v(c, c.a3());
        centres.push_back({v.x(), v.y(), v.z()});
        ring_words.insert(ring_words.end(), {c.a0(), c.a1(), c.a2(), guest_read32(c, c.sp() + 16),
                                             guest_read32(c, c.sp() + 20)});
    });
    std::vector<u32> quad;
    m.rec.watch(mesh_instance_add_quad::address, 0, [&](guest_context& c) {
        quad = {c.a0(), c.a1(), c.a2(), c.a3()};
        // The call takes nine arguments, four in registers and five on the stack from sp + 16,
        // gathered here into one list.
        for (u32 k = 0; k < 5; ++k) quad.push_back(guest_read32(c, c.sp() + 16 + 4 * k));
    });
    call<gun_shot_model_create_tovak2a>(m.ctx);
    EXPECT_EQ(three(m.rec.to(mesh_instance_create::address)),
              (std::vector<recorded_call>{{mesh_instance_create::address, image + 0x17840, bones_at + 112 * 8 + 48, 0, 0}}));
    // The expected (7, 8, 9) is the model point stored at 0x26dc, copied into the shot's local
    // matrix, which hangs on bone 8's world matrix.
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(gte_matrix(m.ctx, shot_matrix).t(k), (s32)(7 + k));
    // The two rings share x and y and lie 100 apart in z. The order counts, because the list keeps
    // the centres in the order of the calls.
    EXPECT_EQ(centres, (std::vector<std::array<s16, 3>>{{18, -18, -100}, {18, -18, 0}}));
    EXPECT_EQ(ring_words, (std::vector<u32>{shot_at, 6, 14, 2, 0, shot_at, 6, 14, 2, 0}));
    EXPECT_EQ(quad, (std::vector<u32>{shot_at, 0, 0, 6, 6, 58, 1, 1, 0}));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(guest_read16(m.ctx, prims_at + 32 * k + 16), 3u) << k;
    EXPECT_EQ(guest_read16(m.ctx, prims_at + 32 * 3 + 16), 0x55u) << "past the count";
    EXPECT_EQ(three(m.rec.to(mesh_instance_attach::address)),
              (std::vector<recorded_call>{{mesh_instance_attach::address, shot_at, view_at, 0, 0}}));
}

TEST(gun_shot_model_create, a_model_that_was_not_made_is_left_out) {
    gun_machine m;
    m.created();
    // The create call now answers 0. The function has to stop there, since the rings and the
    // attach would otherwise be given an instance at address 0.
    m.rec.watch(mesh_instance_create::address, 0);
    call<gun_shot_model_create_tovak2a>(m.ctx);
    EXPECT_TRUE(m.rec.to(mesh_instance_add_ring::address).empty());
    EXPECT_TRUE(m.rec.to(mesh_instance_attach::address).empty());
}
