/*
 * Drives the gun through whole frames and checks the beam, the charge, the released ball and the
 * life of the gun's parts. frame() writes the trigger bits and runs one arc_gun_update, which
 * carries its state in the private block from frame to frame. beam_world stands in for the object
 * and world queries and misses unless a test replaces an answer. Most expectations are worked out
 * from the muzzle at (1000, 2000, 3100), 20 units of ammunition and seed 12345. The last test runs
 * beam, charge and ball together.
 */
#include <gtest/gtest.h>

#include <array>

#include "tests/game/main/weapons/arc_fixture.h"
#include "tests/support/general_turn.h"

namespace {

using namespace arc_test;

// Frames of arc_gun_update with the given requests and the segment queries answered.
struct beam_world {
    std::vector<segment_call> objects, walls;
    // Both answers miss by default, so a beam runs its full length and a ball its full range until
    // a test says otherwise.
    std::function<bool(const segment_call&, collision_result)> object_answer = [](const segment_call&, collision_result) {
        return false;
    };
    std::function<bool(const segment_call&, collision_result)> wall_answer = [](const segment_call&, collision_result) {
        return false;
    };
    beam_world() {
        // The stubs look up the answer through `this` at each query, so a test may assign a new
        // one after construction. For the same reason the object must not be moved while its stubs
        // are in use.
        segment_stub(ray_cast_objects::address, objects, [this](const segment_call& s, collision_result r) { return object_answer(s, r); });
        segment_stub(world_query::address, walls, [this](const segment_call& s, collision_result r) { return wall_answer(s, r); });
    }
};

// The request word is overwritten, not added to: a trigger left out of `request` counts as let go
// in that frame, which is how the tests release a charge.
void frame(arc_fixture& f, u32 request) {
    status_flag_word.set(f.ctx, request);
    call<arc_gun_update>(f.ctx);
}

TEST(arc_gun_init, makes_its_parts_and_places_the_gun_in_the_same_frame) {
    arc_fixture f;
    for (u32 k = 0; k < 8; ++k) f.b.set_beam_bolt(k % 5, 0);
    u32 next_bolt = 0;
    // Addresses are handed out in the order of the calls, so the checks below prove that the five
    // beam bolts are made before the three ball bolts.
    stub_at<mesh_instance_create>([&](guest_context& c) { c.v0() = bolt_at(next_bolt++); });
    f.log.watch(mesh_instance_from_asset::address, charge_mesh_at);
    f.log.watch(particle_group_create::address, sparks_at);
    f.log.watch(light_point_create::address, light_at);
    f.log.watch(value_animator_create::address, animator_at);
    f.log.watch_all({quaternion_to_matrix::address, colour_apply_global_tint::address, colour_ramp_build::address});
    // The packed word must come apart as x 0x10 from the low half and y 0x20 from the high half.
    // The distinct values would show a swap.
    arc_gun_model_data(f.ctx, header_at).set_muzzle_xy(0x00200010);
    arc_gun_model_data(f.ctx, header_at).set_muzzle_z(300);
    call<arc_gun_init>(f.ctx);
    EXPECT_EQ(next_bolt, 8u);
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(f.b.beam_bolt(k), bolt_at(k));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(f.b.ball_bolt(k), bolt_at(5 + k));
    EXPECT_EQ(mesh_instance(f.ctx, bolt_at(7)).primitive_count(), 12u);  // each bolt built
    EXPECT_EQ(guest_read32(f.ctx, sparks_at + 0x180), block_at);  // the glow's owner record
    EXPECT_TRUE(particle_group(f.ctx, sparks_at).flags() & particle_group_bits::hidden);
    EXPECT_TRUE(point_light(f.ctx, light_at).disabled());
    EXPECT_FALSE(value_animator(f.ctx, animator_at).flags() & value_animator_bits::active);
    EXPECT_TRUE(mesh_instance(f.ctx, charge_mesh_at).flags() & mesh_instance_bits::hidden);
    EXPECT_EQ(f.b.loop_sound(), -1);
    EXPECT_EQ(f.b.crackle_sound(), -1);
    EXPECT_EQ(f.b.muzzle().x(), 0x10);
    EXPECT_EQ(f.b.muzzle().y(), 0x20);
    EXPECT_EQ(f.b.muzzle().z(), 300);
    // Indices 0, 4 and 8 are the diagonal, and 4096 is one in this fixed-point format, so the
    // light matrix starts as the identity.
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(f.b.light_matrix().m(i), i % 4 == 0 ? 4096 : 0) << i;
    const auto light = f.log.to(light_point_create::address);
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].a0, f.b.light_matrix().at);
    EXPECT_EQ(light[0].a1, 0x800f0348u);
    EXPECT_EQ(light[0].a2, 768u);
    // The animator gets the address of the point inside the private block, not a copy, so it can
    // follow the beam when the point is moved.
    EXPECT_EQ(f.log.to(value_animator_create::address)[0].a1, f.b.animator_point_address(0));
    EXPECT_EQ(f.log.to(colour_ramp_build::address)[0].a0, arc_colour_keys);
    // The update ran once: the gun is in the hand in its first frame.
    ASSERT_EQ(f.log.to(held_weapon_pose_update::address).size(), 1u);
    EXPECT_EQ(f.log.to(held_weapon_pose_update::address)[0].a0, f.b.hand().at);
    EXPECT_EQ(f.flags(), arc_gun_bits::beam_idle);

    // Released at once: no sound was ever started, so none is stopped.
    f.log.watch_all({mesh_instance_release_chain::address, particle_group_destroy::address, draw_node_free::address,
                     value_animator_destroy::address});
    call<arc_gun_release>(f.ctx);
    EXPECT_TRUE(f.log.to(sound_stop::address).empty());
    // Nine releases: the eight bolts and the charge mesh. The sparks, the light and the animator
    // go through routines of their own.
    EXPECT_EQ(f.log.to(mesh_instance_release_chain::address).size(), 9u);
    EXPECT_EQ(f.log.to(draw_node_free::address)[0].a0, f.b.light_address());
    EXPECT_EQ(f.log.to(value_animator_destroy::address)[0].a0, animator_at);
    // The addresses are cleared after the release, so a later look at the block finds 0 and not a
    // part that is gone.
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(f.b.beam_bolt(k), 0u);
    EXPECT_EQ(f.b.sparks(), 0u);
    EXPECT_EQ(f.b.charge_mesh(), 0u);
}

TEST(arc_gun_init, parts_that_could_not_be_made_stay_0_and_are_passed_by) {
    arc_fixture f;
    beam_world w;
    // Watched creators answer 0 here, as they do when nothing could be made. The release routines
    // are watched too, to show that they are not called for a part of 0.
    f.log.watch_all({mesh_instance_create::address, mesh_instance_from_asset::address, light_point_create::address,
                     value_animator_create::address, quaternion_to_matrix::address,
                     colour_apply_global_tint::address, colour_ramp_build::address,
                     mesh_instance_release_chain::address, particle_group_destroy::address,
                     draw_node_free::address, value_animator_destroy::address, matrix_look_at::address});
    // A write through a part address of 0 would land in the first bytes of guest memory. The
    // pattern put there must be unchanged after all the frames and the release.
    for (u32 a = 0; a < 64; a += 4) guest_write32(f.ctx, 0x80000000 + a, 0xa5a5a5a5);
    call<arc_gun_init>(f.ctx);
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(f.b.beam_bolt(k), 0u);
    EXPECT_EQ(f.b.sparks(), 0u);
    EXPECT_EQ(f.b.light(), 0u);
    EXPECT_EQ(f.b.animator(), 0u);
    // A beam, a charge with its release and a ball frame, then the release.
    frame(f, status_bits::primary | status_bits::secondary);
    frame(f, 0);
    frame(f, 0);
    call<arc_gun_light_stop>(f.ctx);
    call<arc_gun_release>(f.ctx);
    for (u32 a = 0; a < 64; a += 4) EXPECT_EQ(guest_read32(f.ctx, 0x80000000 + a), 0xa5a5a5a5u) << a;
    EXPECT_TRUE(f.log.to(mesh_instance_release_chain::address).empty());
    EXPECT_TRUE(f.log.to(particle_group_destroy::address).empty());
    EXPECT_TRUE(f.log.to(value_animator_destroy::address).empty());
    EXPECT_TRUE(f.log.to(draw_node_free::address).empty());
    // The missing bolt must leave a message in the log even though the gun carries on without it.
    EXPECT_NE(f.m.read_file("qel.log").find("arc_gun_init: no beam bolt"), std::string::npos);
}

TEST(arc_gun_update, the_light_animator_runs_on_after_firing_stops) {
    arc_fixture f;
    beam_world w;
    stub_at<particle_burst_init>(0);
    frame(f, status_bits::primary);
    EXPECT_FALSE(point_light(f.ctx, light_at).disabled());
    // The frame without the trigger ends the beam and its light, but the animator stays active
    // until arc_gun_light_stop is called.
    frame(f, 0);
    EXPECT_TRUE(point_light(f.ctx, light_at).disabled());  // the light goes off with the beam
    EXPECT_TRUE(value_animator(f.ctx, animator_at).flags() & value_animator_bits::active);
    call<arc_gun_light_stop>(f.ctx);
    EXPECT_FALSE(value_animator(f.ctx, animator_at).flags() & value_animator_bits::active);
}

TEST(arc_beam, ammunition_starts_and_stops_the_beam) {
    struct row {
        const char* name;
        s16 ammo;
        u32 modifier;
        int frames;
        s16 ammo_after;
        bool beam_fired;
    };
    // Ten frames cost three units, so 20 becomes 17. With the modifier the beam runs but nothing
    // is taken. A single unit is spent in its first frame, which is still fired in full with the
    // count at 0.
    const row rows[] = {
        {"no ammunition keeps it idle", 0, 0, 3, 0, false},
        {"3 units per 10 frames", 20, 0, 10, 17, true},
        {"free shots", 20, no_ammunition_use, 10, 20, true},
        {"the last unit runs a full frame", 1, 0, 1, 0, true},
    };
    for (const row& r : rows) {
        arc_fixture f;
        beam_world w;
        stub_at<particle_burst_init>(0);
        weapon_inventory(f.ctx).set_ammo_32(r.ammo);
        play_modifier_flags.set(f.ctx, r.modifier);
        for (int i = 0; i < r.frames; ++i) frame(f, status_bits::primary);
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_32(), r.ammo_after) << r.name;
        // A beam that fires casts at least one object ray, so an empty list proves that no beam
        // was traced at all.
        EXPECT_EQ(!w.objects.empty(), r.beam_fired) << r.name;
        EXPECT_EQ((f.flags() & arc_gun_bits::beam_running) != 0, r.beam_fired) << r.name;
        EXPECT_EQ((f.flags() & arc_gun_bits::beam_idle) != 0, !r.beam_fired) << r.name;
        // An empty gun must also stay silent: no start sound may be requested.
        if (!r.beam_fired) {
            EXPECT_TRUE(f.log.to(sound_play::address).empty()) << r.name;
        }
    }
    // After the last unit the beam stops in the next frame: bolts, sparks and both sounds.
    arc_fixture f;
    beam_world w;
    stub_at<particle_burst_init>(0);
    weapon_inventory(f.ctx).set_ammo_32(1);
    frame(f, status_bits::primary);
    // Both handles must be stored while the beam runs. Without them the stop in the next frame
    // would have nothing to hand to sound_stop.
    EXPECT_EQ(f.b.crackle_sound(), 0x01000001);
    EXPECT_EQ(f.b.loop_sound(), 0x01000001);
    EXPECT_FALSE(mesh_instance(f.ctx, bolt_at(0)).flags() & mesh_instance_bits::hidden);
    // The trigger is still held, but the count has reached 0, so this frame stops the beam for
    // want of ammunition.
    frame(f, status_bits::primary);
    EXPECT_EQ(f.flags() & (arc_gun_bits::beam_idle | arc_gun_bits::beam_running), arc_gun_bits::beam_idle);
    for (u32 k = 0; k < 5; ++k) EXPECT_TRUE(mesh_instance(f.ctx, bolt_at(k)).flags() & mesh_instance_bits::hidden);
    EXPECT_TRUE(particle_group(f.ctx, sparks_at).flags() & particle_group_bits::hidden);
    EXPECT_EQ(f.log.to(sound_stop::address).size(), 2u);
    EXPECT_EQ(f.b.crackle_sound(), -1);
    EXPECT_EQ(f.b.loop_sound(), -1);
}

// The muzzle is at (1000, 2000, 3100); the beam runs along +z.
TEST(arc_beam, hits_along_the_centre_and_the_side_rays) {
    constexpr u32 target_a = 0x80160000, target_b = 0x80161000;
    struct row {
        const char* name;
        bool centre_object, wall, side_object;
        u32 hit_target;      // 0: none
        s16 end_z;           // of the centre line
        bool impact_at_end;  // the impact group at T (a wall) rather than at the result
    };
    // A wall counts only if it is nearer: 3400 cancels the object at 3600, and the side rays get
    // their chance. A side hit names the object but does not shorten the centre line, which stays
    // at 5100, or at 3400 with a wall.
    const row rows[] = {
        {"nothing: the bolts' no-hit bit", false, false, false, 0, 5100, false},
        {"centre object", true, false, false, target_a, 3600, false},
        {"a nearer wall cancels the centre object", true, true, false, 0, 3400, true},
        {"wall, then a side ray finds another object", true, true, true, target_b, 3400, false},
        {"side ray only: hit at the side point, line to the end", false, false, true, target_b, 5100, false},
    };
    for (const row& r : rows) {
        arc_fixture f;
        beam_world w;
        // The scratch matrix's first column as an earlier routine left it: along x.
        arc_scratch_matrix(f.ctx).set_m(0, 4096);
        w.object_answer = [&](const segment_call& s, collision_result res) {
            // The rays are told apart by their start: the centre line begins at x 1000, the side
            // rays at 900 and 1100.
            const bool centre = s.start[0] == 1000;
            if (centre && r.centre_object) {
                res.set_point(0, 1000), res.set_point(1, 2000), res.set_point(2, 3600);
                res.set_object(target_a);
                return true;
            }
            if (!centre && s.start[0] > 1000 && r.side_object) {  // the second side ray
                res.set_point(0, 1100), res.set_point(1, 2000), res.set_point(2, 3300);
                res.set_object(target_b);
                return true;
            }
            return false;
        };
        // The world query gives the same point at z 3400 however often it is asked, 300 units
        // ahead of the muzzle.
        w.wall_answer = [&](const segment_call&, collision_result res) {
            if (!r.wall) return false;
            res.set_point(0, 1000), res.set_point(1, 2000), res.set_point(2, 3400);
            return true;
        };
        stub_at<particle_burst_init>(0);
        // The flag and the fade of 99 are set beforehand so that both outcomes can be seen: an
        // impact clears the fade, and a beam that meets nothing leaves it and sets the 0x200 bit.
        mesh_anim_block(f.ctx, bolt_at(0) + 0x380).set_flags(0x1);
        mesh_instance(f.ctx, bolt_at(0)).set_fade(99);
        frame(f, status_bits::primary);
        ASSERT_GE(w.objects.size(), 1u) << r.name;
        EXPECT_EQ(w.objects[0].start[2], 3100 - 200) << r.name;  // 200 behind the muzzle (4096 x 25 >> 9)
        EXPECT_EQ(w.objects[0].end[2], 3100 + 2000) << r.name;
        EXPECT_EQ(w.objects[0].skip, gun_at) << r.name;
        const size_t side_rays = w.objects.size() - 1;
        // The side rays are skipped only when the centre object stands as the hit. If it was
        // cancelled by the wall, or there was none, both are cast.
        EXPECT_EQ(side_rays, (r.centre_object && !r.wall) ? 0u : 2u) << r.name;
        if (side_rays) {
            // 100 units to each side of the centre line (4096 x 25 >> 10), from the muzzle to T.
            EXPECT_EQ(w.objects[1].start[0], 900) << r.name;
            EXPECT_EQ(w.objects[1].start[2], 3100) << r.name;
            EXPECT_EQ(w.objects[1].end[2], r.end_z) << r.name;
            EXPECT_EQ(w.objects[2].start[0], 1100) << r.name;
        }
        const auto hits = f.log.to(weapon_hit_apply::address);
        ASSERT_EQ(hits.size(), r.hit_target ? 1u : 0u) << r.name;
        if (r.hit_target) {
            EXPECT_EQ(hits[0].a0, r.hit_target) << r.name;
            EXPECT_EQ(hits[0].a2, 4u);
            EXPECT_EQ(hits[0].a3, 0u);
        }
        const auto impact = f.log.to(particle_group_create::address);
        // A wall without an object still makes an impact group, although nothing receives a hit.
        const bool any_impact = r.hit_target || r.wall;
        ASSERT_EQ(impact.size(), any_impact ? 1u : 0u) << r.name;
        if (any_impact) {
            EXPECT_EQ(impact[0].a0, 0x800d97c0u);
            const short_vector at(f.ctx, impact[0].a2);
            if (r.impact_at_end) EXPECT_EQ(at.z(), 3400) << r.name;
            else EXPECT_EQ(at.v(0), common_collision_result(f.ctx).point(0)) << r.name;
            // The group gets an address, not only a position: that of the common result after an
            // object hit, and another one when the beam merely ends at a wall.
            EXPECT_EQ(impact[0].a2 == common_collision_result(f.ctx).at, !r.impact_at_end) << r.name;
        }
        // The beam points run along the centre line, a tenth of its length apart.
        const s32 len = r.end_z - 3100, step = len / 10;
        // A full beam of 2000 has steps of 200, so the last point is at 3100 + 9 * 200 = 4900. The
        // end at 5100 is not one of the points. The wall at 3400 leaves steps of 30.
        for (u32 k = 0; k < 10; ++k) {
            EXPECT_EQ(f.b.beam_point(k).x(), 1000) << r.name;
            EXPECT_EQ(f.b.beam_point(k).z(), 3100 + (s32)k * step) << r.name << k;
        }
        const u32 anim = mesh_anim_block(f.ctx, bolt_at(0) + 0x380).flags();
        EXPECT_EQ((anim & 0x200) != 0, !any_impact) << r.name;
        EXPECT_EQ(mesh_instance(f.ctx, bolt_at(0)).fade(), any_impact ? 0 : 99) << r.name;
    }
}

// The gun turned about three axes, the scratch matrix (as an earlier routine
// left it) about two: the segment runs 200 behind to 2000 ahead of the muzzle
// along the gun's forward axis (the third column of its rotation), the side
// rays lie 100 to either side along the first column of the scratch matrix,
// the light animator sits 200 ahead and the beam points step along the
// forward axis by a tenth of the beam's length.
TEST(arc_beam, a_turned_gun_casts_along_its_forward_column) {
    arc_fixture f;
    beam_world w;
    stub_at<particle_burst_init>(0);
    // With an unturned gun the rows and columns of the rotation agree and a mix-up would pass
    // unseen. The two turns also differ from each other, so the forward and side axes cannot be
    // taken from the wrong matrix.
    const general_turn gun = turned(0x155, 0xe3, 0x80), scratch = turned(0x2aa, -0x100);
    gun.store(f.gun.placement(), &gte_matrix::set_m);
    scratch.store(arc_scratch_matrix(f.ctx), &gte_matrix::set_m);
    const short_vector m(f.ctx, 0x8015c000);
    const s32 muzzle[3] = {1000, 2000, 3100};
    for (u32 i = 0; i < 3; ++i) m.set_v(i, (s16)muzzle[i]);
    // The fire routine is called directly, so nothing that arc_gun_update does beforehand can
    // replace the scratch matrix prepared above.
    call<arc_beam_fire>(f.ctx, f.b.at, m.at);

    const std::array<s16, 3> ahead = gun.column(2), side = scratch.column(0);
    ASSERT_EQ(w.objects.size(), 3u) << "the centre line and both side rays";
    s32 end[3], dd = 0;
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A full component of 4096 gives 4096 * 125 >> 8 = 2000 ahead. Products are shifted before
        // they are added or subtracted: shifting a negative number rounds down, so another order
        // could differ by one.
        end[i] = muzzle[i] + ((ahead[i] * 125) >> 8);
        const s32 o = (side[i] * 25) >> 10;
        EXPECT_EQ(w.objects[0].start[i], muzzle[i] - ((ahead[i] * 25) >> 9));
        EXPECT_EQ(w.objects[0].end[i], end[i]);
        EXPECT_EQ(w.objects[1].start[i], muzzle[i] - o);
        EXPECT_EQ(w.objects[1].end[i], end[i] - o);
        EXPECT_EQ(w.objects[2].start[i], muzzle[i] + o);
        EXPECT_EQ(w.objects[2].end[i], end[i] + o);
        EXPECT_EQ(f.b.animator_point(i), muzzle[i] + ((ahead[i] * 25) >> 9));
        dd += (end[i] - muzzle[i]) * (end[i] - muzzle[i]);
    }
    // The root is cut to a whole number before the division by 10, and the division cuts again.
    // Both steps are repeated here so that the points agree exactly.
    const s32 step = (s32)std::sqrt((double)dd) / 10;
    for (u32 k = 0; k < 10; ++k)
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(f.b.beam_point(k).v(i), muzzle[i] + (s32)k * ((ahead[i] * step) >> 12)) << k << " " << i;
}

TEST(arc_beam, a_beam_of_length_0_puts_every_point_on_the_muzzle) {
    arc_fixture f;
    beam_world w;
    stub_at<particle_burst_init>(0);
    // The wall stands on the muzzle itself at z 3100, so the line has no length and the step
    // between the points is 0.
    w.wall_answer = [](const segment_call&, collision_result res) {
        res.set_point(0, 1000), res.set_point(1, 2000), res.set_point(2, 3100);
        return true;
    };
    frame(f, status_bits::primary);
    for (u32 k = 0; k < 10; ++k) {
        EXPECT_EQ(f.b.beam_point(k).x(), 1000);
        EXPECT_EQ(f.b.beam_point(k).y(), 2000);
        EXPECT_EQ(f.b.beam_point(k).z(), 3100);
    }
}

TEST(arc_beam, the_first_frame_places_every_bolt_as_if_the_beam_had_been_running) {
    arc_fixture f;
    beam_world w;
    stub_at<particle_burst_init>(0);
    // The pairs hold the bolt and the elapsed time, which is the third argument of the reset, in
    // the order of the calls.
    std::vector<std::pair<u32, s32>> resets;
    stub_at<arc_bolt_reset>([&](guest_context& c) { resets.push_back({c.a0(), (s32)c.a2()}); });
    stub_at<arc_bolt_advance>(0);
    // The step goes from 3 to 4 in this frame. An even step gives bolt step / 2 its turn, here
    // bolt 2.
    f.b.set_beam_step(3);
    frame(f, status_bits::primary);
    // Bolts 0 to 4 then fall on points 4, 2, 0, 8 and 6, since 4 - 6 and 4 - 8 wrap round modulo
    // 10. The elapsed times are therefore 6, 8, 10, 2 and 4. Bolt 2 appears twice: once for its
    // turn and once in the general placing.
    EXPECT_EQ(f.b.beam_step(), 4);
    // Bolt 2 restarts at the muzzle; then each bolt i on point (4 - 2i) mod 10
    // with elapsed time 10 - point.
    const std::vector<std::pair<u32, s32>> want = {
        {bolt_at(2), 10}, {bolt_at(0), 6}, {bolt_at(1), 8}, {bolt_at(2), 10}, {bolt_at(3), 2}, {bolt_at(4), 4}};
    EXPECT_EQ(resets, want);
    // Later frames only advance, and restart the bolt whose turn it is.
    resets.clear();
    frame(f, status_bits::primary);
    EXPECT_TRUE(resets.empty());
    // The frame before reached step 5, which is odd and restarts nothing. This one reaches 6, so
    // bolt 3 begins again with elapsed time 10.
    frame(f, status_bits::primary);
    EXPECT_EQ(resets, (std::vector<std::pair<u32, s32>>{{bolt_at(3), 10}}));
}

TEST(arc_charge, the_first_frame_scales_the_mesh_by_0_minus_the_random_step) {
    arc_fixture f;
    beam_world w;
    stub_at<particle_burst_init>(0);
    const u32 seed = 12345u * 0x41c64e6du + 12345u;
    // The draw is masked, not reduced by a remainder. Seed 12345 draws 0xd3dc, which leaves 0x10
    // under the mask, so t is 16.
    const s32 t = (s32)((seed >> 16) & 0x32);
    frame(f, status_bits::secondary);
    const u32 local = charge_mesh_at + 0x100;
    // The diagonal is compared as whole 32-bit words: -16 reads as 0xfffffff0, so the halfword
    // above each of the first two diagonal elements holds sign bits and not 0.
    EXPECT_EQ(guest_read32(f.ctx, local), (u32)-t);
    EXPECT_EQ(guest_read32(f.ctx, local + 4), 0u);
    EXPECT_EQ(guest_read32(f.ctx, local + 8), (u32)-t);
    EXPECT_EQ(guest_read32(f.ctx, local + 16), (u32)-t);
    EXPECT_FALSE(mesh_instance(f.ctx, charge_mesh_at).flags() & mesh_instance_bits::hidden);
    // The first frame already takes one unit into the charge, so the ammunition falls from 20 to
    // 19 at once.
    EXPECT_EQ(f.g.charge(), 1);
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_32(), 19);
    EXPECT_EQ(f.b.charge_pitch(), 6912 + 8);
    EXPECT_EQ(arc_spark_speed_scale(f.ctx), 160u);
    EXPECT_TRUE(f.flags() & arc_gun_bits::charging);
    // Light colour from entry 0 of the charge colours (the charge was still 0): bytes x 16.
    EXPECT_EQ(point_light(f.ctx, light_at).colour(0), 0x03 * 16);
    EXPECT_EQ(point_light(f.ctx, light_at).colour(2), 0x01 * 16);
    // The animator keeps the colour byte as it is in the table, while the light holds it times 16:
    // 3 here against 48 there.
    EXPECT_EQ(value_animator(f.ctx, animator_at).colour(0), 0x03);
}

TEST(arc_charge, steps_slow_the_sparks_without_end_and_the_pitch_step_stops_at_2) {
    arc_fixture f;
    beam_world w;
    stub_at<particle_burst_init>(0);
    weapon_inventory(f.ctx).set_ammo_32(100);
    // The run has to be long enough for the pitch, the charge and the pitch step to reach their
    // limits and for the spark speed to pass below 0.
    constexpr int frames = 3000;
    s32 least_step = 99;
    for (int i = 0; i < frames; ++i) {
        frame(f, status_bits::secondary);
        // Keeps the smallest step seen in any frame, so a brief dip below 2 would be caught even
        // if the step rose again.
        least_step = std::min(least_step, f.b.pitch_step());
    }
    EXPECT_EQ(least_step, 2);
    EXPECT_EQ(f.b.charge_pitch(), 10240);
    // The charge stops at 50 although ammunition is left: 50 of the 100 units are taken and the
    // other 50 remain, however long the trigger is held.
    EXPECT_EQ(f.g.charge(), 50);
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_32(), 50);
    EXPECT_TRUE(f.flags() & arc_gun_bits::charge_full);
    // Windows of 5, 6, 7, ... frames; each takes 3 off the speed scale, below 0 too.
    int windows = 0;
    // The windows add up as 5 + 6 + 7 and so on. 73 of them take 2993 frames, and the 7 left over
    // are too few for the next, which needs 78.
    for (int left = frames, len = 5; left >= len; left -= len, ++len) ++windows;
    EXPECT_GT(windows * 3, 160);
    // 160 - 3 * 73 is -59, which is stored in 16 bits as 65477. The test expects this wrap and no
    // clamp at 0.
    EXPECT_EQ(arc_spark_speed_scale(f.ctx), (u16)(160 - 3 * windows));
}

TEST(arc_charge, the_release_launches_the_ball_with_a_pitch_by_charge) {
    struct row {
        s32 charge, pitch;
    };
    // The three pitches agree with 7680 + 767 * charge / 50 in whole numbers: 50 adds 767, 1 adds
    // 15 and 0 adds nothing. A charge of 0 still launches a ball.
    for (const row& r : {row{50, 8447}, row{1, 7695}, row{0, 7680}}) {
        arc_fixture f;
        beam_world w;
        stub_at<matrix_look_at>(0);
        std::vector<std::pair<u32, s32>> sounds;
        // The pitch is the fifth argument, so it is read from the stack. The stub answers -1, so
        // no new handle is kept.
        stub_at<sound_play>([&](guest_context& c) {
            sounds.push_back({c.a0(), (s32)stack_arg(c, 5)});
            c.v0() = (u32)-1;
        });
        // The block is set as if a charge had been running, so the next frame without the trigger
        // takes the path of a release.
        f.b.set_flags(arc_gun_bits::charging | arc_gun_bits::beam_idle);
        f.g.set_charge(r.charge);
        f.g.set_countdown(1);
        f.g.set_step_length(10);
        // A handle of its own shows that the charge's loop is the sound being stopped, and that
        // the field returns to -1.
        f.b.set_loop_sound(77);
        f.g.set_last_hit(0x80170000);
        frame(f, 0);
        ASSERT_EQ(sounds.size(), 1u) << r.charge;
        EXPECT_EQ(sounds[0].first, arc_release_sound);
        EXPECT_EQ(sounds[0].second, r.pitch) << r.charge;
        EXPECT_EQ(f.flags() & (arc_gun_bits::charging | arc_gun_bits::ball_flying), arc_gun_bits::ball_flying);
        // The leftover hit must be cleared at the release, or the new ball would pass over an
        // object struck by an earlier one.
        EXPECT_EQ(f.g.last_hit(), 0u);
        EXPECT_EQ(f.b.loop_sound(), -1);
        EXPECT_EQ(f.log.to(sound_stop::address)[0].a0, 77u);
        // The ball bolts collapse on the muzzle and the ball starts there (it
        // has flown its first frame already).
        EXPECT_EQ(mesh_vertex(f.ctx, bolt_at(5) + 0x100).v(2), 3100);
        // 4096 * 79 >> 10 is 316, one step. The release frame launches the ball and also flies it
        // once, so it is at 3416 while the bolt's vertices are still on the muzzle.
        EXPECT_EQ(f.g.current().z(), 3100 + (4096 * 79 >> 10));
        // The new charge cannot start while the ball flies.
        frame(f, status_bits::secondary);
        EXPECT_FALSE(f.flags() & arc_gun_bits::charging);
    }
}

// The released ball leaves along the gun's forward axis, the third column of
// its rotation (turned about two axes here, so that its third row differs).
TEST(arc_charge, the_ball_leaves_along_the_forward_column_of_a_turned_gun) {
    arc_fixture f;
    beam_world w;
    stub_at<matrix_look_at>(0);
    stub_at<sound_play>((u32)-1);
    const general_turn gun = turned(0x2aa, 0xe3);
    gun.store(f.gun.placement(), &gte_matrix::set_m);
    std::vector<std::array<s16, 3>> launched;
    // The stub records the direction and then runs the real body, so the launch still sets up the
    // ball for the rest of the frame.
    stub_at<arc_ball_launch>([&](guest_context& c) {
        const short_vector d(c, c.a3());
        launched.push_back({d.x(), d.y(), d.z()});
        arc_ball_launch::body(c);
    });
    f.b.set_flags(arc_gun_bits::charging | arc_gun_bits::beam_idle);
    f.g.set_charge(50);
    f.g.set_countdown(1);
    f.g.set_step_length(10);
    frame(f, 0);
    ASSERT_FALSE(launched.empty());
    // Only the first launch comes from the release. Any later entry would belong to a chain or a
    // bounce.
    EXPECT_EQ(launched[0], gun.column(2));
}

}  // namespace

namespace {

using namespace arc_test;

TEST(arc_gun_update, a_beam_a_charge_and_a_ball_flight_in_one_frame_loop) {
    arc_fixture f;
    beam_world w;
    stub_at<matrix_look_at>(0);
    // Both triggers for 12 frames, then the primary alone while the ball flies.
    for (int i = 0; i < 12; ++i) frame(f, status_bits::primary | status_bits::secondary);
    EXPECT_EQ(f.flags() & (arc_gun_bits::charging | arc_gun_bits::beam_running),
              arc_gun_bits::charging | arc_gun_bits::beam_running);
    // The gaps between the steps grow from 5 to 6 frames, the same windows that the long charge
    // test counts.
    EXPECT_EQ(f.g.charge(), 3);  // steps in frames 0, 5 and 11
    // Leaving out the secondary bit lets the charge go, and the beam continues in the same frame.
    frame(f, status_bits::primary);
    EXPECT_TRUE(f.flags() & arc_gun_bits::ball_flying);
    const s16 z0 = f.g.current().z();
    int frames = 0;
    // The limit of 100 only keeps a ball that never lands from hanging the test. The exact count
    // is checked below.
    while ((f.flags() & arc_gun_bits::ball_flying) && frames < 100) {
        frame(f, status_bits::primary);
        ++frames;
    }
    EXPECT_EQ(frames, 21);  // 22 frames of range, the first flown in the release frame
    // The 21 frames contain 20 steps, because the last one ends the flight without moving the ball
    // on.
    EXPECT_EQ(f.g.current().z(), z0 + 20 * 316);
    for (u32 k = 5; k < 8; ++k) EXPECT_TRUE(mesh_instance(f.ctx, bolt_at(k)).flags() & mesh_instance_bits::hidden);
    EXPECT_TRUE(f.flags() & arc_gun_bits::beam_running);  // the beam went on throughout
    // The beam ran for 12 + 1 + 21 = 34 frames. Thirty of them cost 9 units and the last four
    // begin the tenth, which leaves 20 - 3 - 10 = 7.
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_32(), 20 - 3 - 10);  // 3 charge steps, 3 per 10 beam frames over 34
}

}  // namespace
