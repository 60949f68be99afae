// The gun shot: muzzle and barrel from the muzzle bone, the traced segment
// against objects and the world, counters and effects.
#include "tests/game/overlays/aiming_gun/aiming_gun_fixture.h"
#include "tests/support/general_turn.h"

using namespace aiming_gun_test;

namespace {

// The tests build no record here; the address serves as a recognisable handle that should come
// back as the second argument of the posted hit.
constexpr u32 struck_at = 0x80168000;

// Objects and a wall along the barrel (+z from the muzzle at z 303); 0: none.
void place_along_barrel(gun_machine& h, s16 object_z, s16 wall_z) {
    h.rec.watch(ray_cast_objects::address, 0, [object_z](guest_context& c) {
        if (object_z == 0) return;
        const collision_result r = common_collision_result(c);
        r.set_point(0, 101), r.set_point(1, 202), r.set_point(2, object_z);
        r.set_object(struck_at);
        c.v0() = 1;
    });
    h.rec.watch(world_query::address, 0, [wall_z](guest_context& c) {
        // The wall answers only if the queried segment reaches it. With an object at 1000 and a
        // wall at 2000, the world query has to end at the object's 1000 to miss the wall. An
        // object at 3000 leaves the segment long enough, and the wall at 2000 wins.
        if (wall_z == 0 || short_vector(c, c.a1()).z() < wall_z) return;
        const collision_result r = common_collision_result(c);
        r.set_point(0, 101), r.set_point(1, 202), r.set_point(2, wall_z);
        c.v0() = 1;
    });
}

}  // namespace

TEST(aiming_gun_shot, object_wall_and_miss_decide_hit_particles_and_tracer_end) {
    struct shot_case {
        const char* name;
        s16 object_z, wall_z;
        s16 end_z;
        bool hit, particles;
    };
    // Only an object in front of the wall takes a hit, and only a wall makes particles. A miss
    // draws the tracer to its full length, from 303 to 4503.
    const shot_case cases[] = {
        {"object before a wall", 1000, 2000, 1000, true, false},
        {"object behind a wall", 3000, 2000, 2000, false, true},
        {"wall only", 0, 2000, 2000, false, true},
        {"miss", 0, 0, 303 + 4200, false, false},
    };
    for (const shot_case& c : cases) {
        gun_machine h(0);
        h.created();
        place_along_barrel(h, c.object_z, c.wall_z);
        damage_message hit = hit_damage_message(h.ctx);
        hit.set_origin(0, 77);  // left as the previous user wrote it
        hit.set_knock_back(9);
        h.set_command(aiming_gun_bits::fire | aiming_gun_bits::track);
        call<gun_fire_shot_tovak1>(h.ctx);
        const auto place = h.rec.to(tracer_place::address);
        ASSERT_EQ(place.size(), 1u) << c.name;
        EXPECT_EQ(place[0].a0, tracer);
        const short_vector start(h.ctx, place[0].a1), end(h.ctx, place[0].a2);
        EXPECT_EQ(start.x(), 101);
        EXPECT_EQ(start.z(), 303);
        EXPECT_EQ(end.x(), 101) << c.name;
        EXPECT_EQ(end.z(), c.end_z) << c.name;
        const auto posted = h.rec.to(object_post_hit::address);
        ASSERT_EQ(posted.size(), c.hit ? 1u : 0u) << c.name;
        if (c.hit) {
            EXPECT_EQ(posted[0].a0, gun_at);
            EXPECT_EQ(posted[0].a1, struck_at);
            // The shot fills in the damage, info, class and impact fields but leaves origin and
            // knock-back alone, which is why those two were given marks beforehand.
            EXPECT_EQ(hit.damage(), 0x2006);
            EXPECT_EQ(hit.info(), 1);
            EXPECT_EQ(hit.damage_class(), 0);
            // x sits in the low half and y in the high half, so 101 and 202 make 0x00ca0065.
            EXPECT_EQ(hit.impact_xy(), 101u | 202u << 16);
            EXPECT_EQ(hit.impact_z(), 1000);
            EXPECT_EQ(hit.origin(0), 77);
            EXPECT_EQ(hit.knock_back(), 9);
        }
        EXPECT_EQ(h.rec.to(particle_group_create::address).size(), c.particles ? 1u : 0u) << c.name;
        const auto flash = h.rec.to(muzzle_flash_show::address);
        ASSERT_EQ(flash.size(), 1u);
        EXPECT_EQ(flash[0].a2, bone(h.ctx, 11).world().at);
        EXPECT_EQ(guest_read32(h.ctx, flash[0].a3 + 8), 303u);
        // The shot uses up its fire request and leaves the track bit as it was.
        EXPECT_EQ(h.command(), aiming_gun_bits::track) << c.name;
    }
}

TEST(aiming_gun_shot, a_turned_muzzle_bone_fires_along_its_third_column) {
    // The muzzle bone turned about all three axes, the muzzle point at its
    // origin (100, 200, 300); nothing in the way.
    gun_machine h(0);
    h.created();
    const auto turn = turned_degrees(30, 20, 25);
    const gte_matrix m = bone(h.ctx, aiming_gun::muzzle_bone[0]).world();
    for (u32 k = 0; k < 9; ++k) m.set_m(k, turn[k]);
    const short_vector p(h.ctx, points_at + aiming_gun::muzzle_point[0]);
    // With the point at the bone's origin the turn cannot move the muzzle, so the start is exact
    // and only the direction is under test.
    p.set_x(0), p.set_y(0), p.set_z(0);
    place_along_barrel(h, 0, 0);
    h.set_command(aiming_gun_bits::fire | aiming_gun_bits::track);
    call<gun_fire_shot_tovak1>(h.ctx);
    const auto place = h.rec.to(tracer_place::address);
    ASSERT_EQ(place.size(), 1u);
    const short_vector start(h.ctx, place[0].a1), end(h.ctx, place[0].a2);
    const s16 origin[3] = {100, 200, 300};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(start.v(i), origin[i]) << i;
        // Matrix entries count 4096 as 1, and 525 / 512 equals 4200 / 4096, so an entry of 2048
        // gives 2100. The shift rounds down, so an entry of -1 gives -2. Entries 2, 5 and 8 form
        // the third column.
        EXPECT_EQ(end.v(i), (s16)(origin[i] + ((turn[3 * i + 2] * 525) >> 9))) << i;  // 4200 along the barrel
    }
}

TEST(aiming_gun_shot, counters_set_and_clear_their_bits_only_at_their_edges) {
    struct counter_case {
        s16 shots, burst, sound;
        u32 command_after;  // from burst_running
        s16 shots_after, burst_after, sound_after;
        size_t sounds;
    };
    // The shots bit is set only on the step from 1 to 0. The burst bit survives the step from 1 to
    // 0 and is cleared by a shot that finds the timer at 0 or below. A sound plays only at counter
    // 0, which then becomes 3; the shot leaves other values alone.
    const counter_case cases[] = {
        {1, 1, 0, aiming_gun_bits::shots_used_up | aiming_gun_bits::burst_running, 0, 0, 3, 1},
        {0, 0, 2, 0, -1, -1, 2, 0},
        {48, -3, 1, 0, 47, -4, 1, 0},
    };
    for (const counter_case& c : cases) {
        gun_machine h(1);
        h.created();
        place_along_barrel(h, 0, 0);
        const aiming_gun_block b = h.block();
        b.set_shots_left(c.shots), b.set_burst_timer(c.burst), b.set_sound_counter(c.sound);
        h.set_command(aiming_gun_bits::burst_running | aiming_gun_bits::fire);
        call<gun_fire_shot_tovak1>(h.ctx);
        EXPECT_EQ(h.command(), c.command_after) << c.shots;
        EXPECT_EQ(b.shots_left(), c.shots_after);
        EXPECT_EQ(b.burst_timer(), c.burst_after);
        EXPECT_EQ(b.sound_counter(), c.sound_after);
        const auto sounds = h.rec.to(sound_play::address);
        ASSERT_EQ(sounds.size(), c.sounds);
        if (c.sounds) {
            EXPECT_EQ(sounds[0].a0, 171u);
            EXPECT_EQ(sounds[0].a2, gun_at + 40);
        }
    }
}

TEST(aiming_gun_shot, a_synthetic_tovak1_gun_tracks_fires_a_burst_and_is_released) {
    gun_machine h(0);
    call<aiming_gun_create_tovak1>(h.ctx);
    // With an object always at 1000 and no wall, every shot posts a hit, so hits and tracers can
    // be counted against each other.
    place_along_barrel(h, 1000, 0);
    game_random_seed.set(h.ctx, 5);
    h.set_command(aiming_gun_bits::track | aiming_gun_bits::burst_request);
    u32 shots = 0;
    for (u32 frame = 0; frame < 40; ++frame) {
        // Each pass plays one frame in order: the frame start, the script's fire request, then the
        // update that acts on it.
        call<aiming_gun_frame_start_tovak1>(h.ctx);
        // The script keeps firing while the burst runs.
        if (h.command() & aiming_gun_bits::burst_running) h.set_command(h.command() | aiming_gun_bits::fire);
        call<aiming_gun_update_tovak1>(h.ctx);
        shots = (u32)h.rec.to(tracer_place::address).size();
    }
    const u32 seed = 5u * 0x41c64e6du + 12345u;
    // Seed 5 steps to a draw of 18655, which is 7 modulo 12, so the burst is 19 and 20 shots are
    // fired. That makes (20 + 2) / 3 = 7 sounds and leaves 28 shots. The longest burst, 23, needs
    // 24 shots and still fits the 40 frames and the 48 rounds.
    const u32 burst = 12 + ((seed >> 16) & 0x7fff) % 12;
    EXPECT_EQ(shots, burst + 1);  // the shot that finds the timer at 0 ends the burst
    EXPECT_EQ(h.rec.to(object_post_hit::address).size(), burst + 1);
    EXPECT_EQ(h.rec.to(sound_play::address).size(), (burst + 1 + 2) / 3);
    EXPECT_EQ(h.command() & aiming_gun_bits::burst_running, 0u);
    EXPECT_NE(h.command() & aiming_gun_bits::in_sight, 0u);
    EXPECT_EQ(h.block().shots_left(), (s16)(48 - (s32)(burst + 1)));
    call<aiming_gun_release_tovak1>(h.ctx);
    EXPECT_EQ(h.block().tracer(), 0u);
    EXPECT_EQ(h.block().extra_mesh_a(), 0u);
}
