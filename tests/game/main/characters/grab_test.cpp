/*
 * Checks how the player climbs, grabs, pushes and pulls, and is placed in front of a surface. The
 * fixture answers the ray and facing queries from its own members, so a test chooses what lies
 * ahead by setting them before the call. A grab begins with a probe ray; the object found is kept
 * in the character record, and the push and pull input then works from the held contact frame by
 * frame. Results are read from the character, object and motion records and from the player's
 * event words.
 */
#include <gtest/gtest.h>

#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/ground_record.h"
#include "game/records/mount_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/probe_params.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// A player-like character with a private block and probe geometry, a second
// object the probe can hit, and the ray and facing services replaced.
struct grab_fixture : motion_fixture {
    static constexpr u32 private_at = 0x80182000, probe_at = 0x80182800, mount_at = 0x80182900,
                         other_at = 0x80183000, other_class = 0x80183400, other_motion = 0x80183800,
                         other_entity = 0x80183c00, floor_at = 0x80184000;
    game_object other{m.ctx, other_at};
    motion_record other_m{m.ctx, other_motion};
    s16 facing = 0x300;     // what the facing toward the surface answers
    // Zero makes the ray miss, in which case the stub leaves the result record unwritten as well.
    u32 ray_hit = 1;        // what the object ray answers
    s16 hit_point[3] = {100, -50, 300}, hit_normal[3] = {0, 0, -4096};

    grab_fixture() {
        o.set_private_block(private_at);
        class_descriptor(m.ctx, class_at).set_probe(probe_at);
        probe_params(m.ctx, probe_at).set_height(-40);
        probe_params(m.ctx, probe_at).set_reach(60);
        other.set_class_desc(other_class);
        other.set_motion(other_motion);
        other.set_entity(other_entity);
        entity_record(m.ctx, other_entity).set_id(0x812);
        // Motion type 2 together with walker_extra 2 is what makes the second object grabbable;
        // tests alter either one to refuse it.
        class_descriptor(m.ctx, other_class).set_motion_type(2);
        other_m.set_walker_extra(2);
        current_object.set(m.ctx, o.at);
        // The facing is returned through the y component of the vector passed as third argument,
        // not as a return value.
        log.watch(angles_toward_point_short::address, 0,
                  [this](guest_context& c) { short_vector(c, c.a2()).set_y(facing); });
        log.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            c.v0() = ray_hit;
            if (ray_hit == 0) return;
            // Four arguments travel in registers, so the result address, the seventh argument, is
            // read from the stack at sp + 24.
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            for (u32 i = 0; i < 3; ++i) {
                r.set_point(i, hit_point[i]);
                r.set_normal(i, hit_normal[i]);
            }
            r.set_object(other_at);
        });
        log.watch(sound_sequence_start::address);
    }
};

TEST(climb_input, stick_quadrant_picks_the_climbing_direction) {
    struct row { s32 heading; u32 frame_event, motion_event; };
    // Each direction covers 1024 of the 4096 heading steps, centred on its axis: -512 to 511 is
    // the first and 512 opens the next. The rows test the edges, where an off-by-one would pick
    // the neighbour. Every motion event is its frame event shifted left by 12, such as 0x80 and
    // 0x80000.
    const row rows[] = {{-512, 0x80, 0x80000},   {511, 0x80, 0x80000},  {512, 0x400, 0x400000},
                        {1536, 0x100, 0x100000}, {2560, 0x200, 0x200000}, {3583, 0x200, 0x200000}};
    for (const row& r : rows) {
        grab_fixture f;
        f.ch.set_desired_heading(r.heading);
        f.ch.set_desired_speed(100);
        f.ch.set_idle_frames(4);
        f.ch.set_frames_since_stop(9);
        f.ch.set_running_frames(3);
        player_yaw.set(f.m.ctx, 0x123);
        // The old frame events must be replaced, not added to, so none of 0xf000 may remain.
        player_frame_events.set(f.m.ctx, 0xf000);
        call<player_climb_input>(f.m.ctx, f.o.at);
        EXPECT_EQ(player_frame_events(f.m.ctx), r.frame_event) << r.heading;
        EXPECT_EQ(player_motion_events(f.m.ctx), r.motion_event) << r.heading;
        EXPECT_EQ(f.ch.idle_frames(), 0u);
        EXPECT_EQ(f.ch.frames_since_stop(), 0u);
        EXPECT_EQ(f.ch.running_frames(), 0u);
        // While climbing the stick only selects a direction, so the desired heading is put back to
        // the player's yaw.
        EXPECT_EQ(f.ch.desired_heading(), 0x123);
    }
}

TEST(climb_input, a_blocked_side_keeps_the_move_but_drops_the_event) {
    grab_fixture f;
    f.ch.set_desired_speed(100);
    f.ch.set_desired_heading(1024);  // right
    f.o.set_flags_d(0x50001);
    // The mask uses the frame event bits, so 0x400 blocks the right side alone. The motion event
    // 0x400000 still goes out.
    player_blocked_mask.set(f.m.ctx, 0x400);
    call<player_climb_input>(f.m.ctx, f.o.at);
    EXPECT_EQ(player_frame_events(f.m.ctx), 0u);
    EXPECT_EQ(player_motion_events(f.m.ctx), 0x400000u);
    EXPECT_EQ(f.o.flags_d(), 1u);

    // The earlier motion event has to outlast a frame without stick input.
    f.ch.set_desired_speed(0);  // no stick: one more idle frame, no events written
    call<player_climb_input>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.ch.idle_frames(), 1u);
    EXPECT_EQ(player_motion_events(f.m.ctx), 0x400000u);
}

TEST(push_pull, a_quarter_turn_from_the_facing_separates_push_from_pull) {
    struct row { s32 d; bool pull; };
    // The split is not symmetric: -1024 to 1023 around the facing is a push and the rest is a
    // pull. Thus 1024 already pulls while -1024 still pushes.
    for (const row r : {row{1023, false}, row{1024, true}, row{-1024, false}, row{-1025, true}, row{0, false}}) {
        grab_fixture f;
        f.ch.set_events(character_event::touches_held);
        // The 0x180000 bits are dropped from both state words on input, while 0x10000000, the grab
        // itself, must stay.
        f.ch.set_state(0x10180000);
        player_state_now.set(f.m.ctx, 0x180000);
        f.ch.set_desired_speed(60);
        f.ch.set_desired_heading(f.facing + r.d);
        f.o.set_flags_c(0x1001);
        player_input_flags.set(f.m.ctx, 7);
        player_motion_events.set(f.m.ctx, 0x40);
        call<player_push_pull_input>(f.m.ctx, f.o.at);
        EXPECT_EQ(player_frame_events(f.m.ctx), r.pull ? 0x100000u : 0x80000u) << r.d;
        EXPECT_EQ(player_motion_events(f.m.ctx), r.pull ? 0x10u : 0x8u) << r.d;  // bit 4 dropped with input
        EXPECT_EQ(f.ch.state(), 0x10000000u);
        EXPECT_EQ(player_state_now(f.m.ctx), 0u);
        EXPECT_EQ(f.o.flags_c(), 1u);
        EXPECT_EQ(player_input_flags(f.m.ctx), 4u);
        // Even on a pull the character keeps looking at the surface, so yaw and desired heading
        // take the facing and not the stick direction.
        EXPECT_EQ(f.mr.yaw(), f.facing);
        EXPECT_EQ(player_yaw(f.m.ctx), (u32)f.facing);
        EXPECT_EQ(f.ch.desired_heading(), f.facing);
    }
}

TEST(push_pull, speed_factor_follows_the_held_objects_motion) {
    // The push scale is the same in both passes. Type 2 gets 2400 from a scale of 100, while type
    // 1 ignores it and gets 3072.
    for (u8 type : {2, 1}) {
        grab_fixture f;
        class_descriptor(f.m.ctx, grab_fixture::other_class).set_motion_type(type);
        f.other_m.set_params(0x80185000);
        motion_params(f.m.ctx, 0x80185000).set_walker_push_scale(100);
        f.ch.set_held_object(f.other.at);
        f.ch.set_events(character_event::touches_held);
        f.ch.set_desired_speed(60);
        f.ch.set_desired_heading(f.facing);
        call<player_push_pull_input>(f.m.ctx, f.o.at);
        EXPECT_EQ(f.mr.speed_scale(), type == 2 ? 2400 : 3072);
    }
}

TEST(push_pull, still_contact_keeps_the_hold_and_lost_contact_releases) {
    grab_fixture f;
    f.ch.set_events(character_event::touches_held);
    f.ch.set_desired_speed(0);
    player_motion_events.set(f.m.ctx, 0x40);
    call<player_push_pull_input>(f.m.ctx, f.o.at);
    // Contact without stick input refills the keep-alive count to 10, and bit 4 joins the existing
    // 0x40 to give 0x44.
    EXPECT_EQ(f.ch.hold_keep_alive(), 10);
    EXPECT_EQ(f.ch.idle_frames(), 1u);
    EXPECT_EQ(player_motion_events(f.m.ctx), 0x44u);
    EXPECT_EQ(player_frame_events(f.m.ctx), 0u);

    f.ch.set_events(0);  // contact lost: the grab ends
    // Losing contact clears the grab bit 0x10000000 along with the 0x180000 bits, so the state
    // ends at 0.
    f.ch.set_state(0x10180000);
    f.ch.set_push_sound_cooldown(7);
    call<player_push_pull_input>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.ch.state(), 0u);
    EXPECT_EQ(f.ch.hold_keep_alive(), 0);
    EXPECT_EQ(f.ch.push_sound_cooldown(), 0);
}

TEST(push_pull, the_sound_plays_once_per_push_then_needs_fifteen_quiet_frames) {
    grab_fixture f;
    f.ch.set_events(character_event::touches_held);
    f.ch.set_desired_heading(f.facing);
    // Plays one frame. The object is put at the origin and, when it should move, shifted 3 units
    // in z, so movement shows as a change of position.
    auto frame = [&](bool push, bool moves) {
        f.ch.set_desired_speed(push ? 60 : 0);
        f.place(0, 0, 0);
        if (moves) f.o.set_position_z(3);
        player_frame_events.set(f.m.ctx, 0);
        call<player_push_pull_input>(f.m.ctx, f.o.at);
    };
    frame(true, true);
    ASSERT_EQ(f.log.to(sound_sequence_start::address).size(), 1u);
    EXPECT_EQ(f.log.to(sound_sequence_start::address)[0].a0, 0x800d3678u);
    EXPECT_EQ(f.ch.push_sound_cooldown(), 15);
    // More pushing without a pause neither restarts the sound nor lowers the cooldown of 15; only
    // frames without a push count it down.
    frame(true, true);
    frame(true, false);  // a push that does not move leaves the cooldown
    EXPECT_EQ(f.ch.push_sound_cooldown(), 15);
    for (int i = 0; i < 14; ++i) frame(false, false);
    EXPECT_EQ(f.ch.push_sound_cooldown(), 1);
    // The cooldown is still 1, so this push must stay silent.
    frame(true, true);
    EXPECT_EQ(f.log.to(sound_sequence_start::address).size(), 1u);
    // Fifteen quiet frames are enough whether the refused push left the cooldown at 1 or set it
    // back to 15.
    for (int i = 0; i < 15; ++i) frame(false, false);
    f.ch.set_desired_heading(f.facing + 2048);  // pull
    frame(true, true);
    ASSERT_EQ(f.log.to(sound_sequence_start::address).size(), 2u);
    // A pull starts a different sequence from a push but shares the same cooldown.
    EXPECT_EQ(f.log.to(sound_sequence_start::address)[1].a0, 0x800d3688u);
}

TEST(grab_probe, casts_ahead_at_probe_height_and_records_a_grabbable_object) {
    grab_fixture f;
    f.place(1000, 2000, 3000);
    f.ch.set_held_object(0);
    // The probe height is added to the character's y, 2000 - 40 = 1960, and both ends of the ray
    // use it, so the ray is level.
    call<character_grab_probe>(f.m.ctx);
    EXPECT_EQ(f.m.ctx.v0(), 1u);
    const auto rays = f.log.to(ray_cast_objects::address);
    ASSERT_EQ(rays.size(), 1u);
    const short_vector s(f.m.ctx, rays[0].a0), e(f.m.ctx, rays[0].a1);
    EXPECT_EQ(s.x(), 1000);
    EXPECT_EQ(s.y(), 1960);
    EXPECT_EQ(s.z(), 3000);
    EXPECT_EQ(e.x(), 1000);
    EXPECT_EQ(e.y(), 1960);
    EXPECT_EQ(e.z(), 3205);  // reach 60 + 145 straight ahead
    EXPECT_EQ(rays[0].a2, 0x100u);
    EXPECT_EQ(rays[0].a3, 0x8000u);
    EXPECT_EQ(f.ch.grab_ahead(), 1u);
    // The hit object goes into the held object field as part of the copied ray result, so a
    // successful probe overwrites what was held.
    EXPECT_EQ(f.ch.held_object(), f.other.at);  // the copied result's object word
    EXPECT_EQ(f.ch.grab_result().point(2), 300);
    EXPECT_EQ(f.ch.held_id(), 0x812u);
    EXPECT_EQ(f.ch.probed_id(), 0x812u);
}

TEST(grab_probe, nothing_is_found_on_the_carrier_without_the_flag_or_without_a_private_block) {
    struct row { const char* name; bool carrier, flag, private_block, ready; u32 ray_hit; };
    // The rows fall in two groups. The first three cast the ray and then reject its answer; the
    // last two stop before casting.
    const row rows[] = {{"carrier", true, true, true, false, 1},  {"no flag", false, false, true, false, 1},
                        {"miss", false, true, true, false, 0},    {"no private", false, true, false, false, 1},
                        {"weapon ready", false, true, true, true, 1}};
    for (const row& r : rows) {
        grab_fixture f;
        f.ray_hit = r.ray_hit;
        f.o.set_mount(grab_fixture::mount_at);
        if (r.carrier) mount_record(f.m.ctx, grab_fixture::mount_at).set_carrier(f.other.at);
        if (!r.flag) f.other_m.set_walker_extra(5);
        if (!r.private_block) f.o.set_private_block(0);
        if (r.ready) player_private(f.m.ctx, grab_fixture::private_at).set_weapon_ready(1);
        // The 7 tells the groups apart: a probe that ran resets the field to 0, while one that
        // stopped early leaves it.
        f.ch.set_grab_ahead(7);
        call<character_grab_probe>(f.m.ctx);
        EXPECT_EQ(f.m.ctx.v0(), 0u) << r.name;
        EXPECT_EQ(f.ch.held_id(), 0u) << r.name;
        const bool probed = r.private_block && !r.ready;
        EXPECT_EQ(f.ch.grab_ahead(), probed ? 0u : 7u) << r.name;
        EXPECT_EQ(f.log.to(ray_cast_objects::address).size(), probed ? 1u : 0u) << r.name;
    }
}

TEST(grab_probe, a_spinner_keeps_its_grab_flag_elsewhere) {
    grab_fixture f;
    class_descriptor(f.m.ctx, grab_fixture::other_class).set_motion_type(1);
    // For motion type 1 the grab flag is taken from spin_extra, so the walker_extra of 2 must have
    // no effect.
    f.other_m.set_walker_extra(2);
    f.other_m.set_spin_extra(0);
    // The third argument, 0, asks for the answer without recording, so held_id has to stay 0 even
    // when the second call finds something.
    EXPECT_EQ(call<object_probe_ahead>(f.m.ctx, f.o.at, f.o.rotation_address(0), 0u, 0x80186000u), 0u);
    f.other_m.set_spin_extra(2);
    EXPECT_EQ(call<object_probe_ahead>(f.m.ctx, f.o.at, f.o.rotation_address(0), 0u, 0x80186000u), 1u);
    EXPECT_EQ(f.ch.held_id(), 0u);  // not recording
}

TEST(grab_set, grabbing_faces_the_surface_and_release_clears_the_hold) {
    grab_fixture f;
    // A grab turns the character to the surface through the motion record: the yaw is written and
    // command bit 4 asks for it to be applied.
    call<player_grab_set>(f.m.ctx, 1u);
    EXPECT_EQ(f.ch.state(), 0x10000000u);
    EXPECT_EQ(f.ch.hold_keep_alive(), 10);
    EXPECT_EQ(f.mr.yaw(), f.facing);
    EXPECT_EQ(f.mr.commands(), 4u);

    // The lowest bit is unrelated to the grab and must survive the release, so 0x10180001 becomes
    // 1.
    f.ch.set_state(0x10180001);
    player_state_now.set(f.m.ctx, 0x10180000);
    f.ch.set_push_sound_cooldown(3);
    call<player_grab_set>(f.m.ctx, 0u);
    EXPECT_EQ(f.ch.state(), 1u);
    EXPECT_EQ(player_state_now(f.m.ctx), 0u);
    EXPECT_EQ(f.ch.hold_keep_alive(), 0);
    EXPECT_EQ(f.ch.push_sound_cooldown(), 0);

    f.ray_hit = 0;  // nothing to grab: a grab request releases
    f.ch.set_hold_keep_alive(4);
    call<player_grab_set>(f.m.ctx, 1u);
    EXPECT_EQ(f.ch.state(), 1u);
    EXPECT_EQ(f.ch.hold_keep_alive(), 0);
}

TEST(place_before_surface, stands_105_units_out_on_a_floor_at_or_below_the_point) {
    // The three heights surround the hit point at y -50. A floor at -50 or -40 is accepted, and
    // -60, on the other side of the point, is refused.
    for (s16 floor_y : {-50, -40, -60}) {
        grab_fixture f;
        f.log.watch(rotation_about_y::address);
        f.hit_normal[0] = 0;
        f.hit_normal[2] = -4096;
        const ground_record fl(f.m.ctx, grab_fixture::floor_at);
        fl.set_point(0, 100);
        fl.set_point(1, floor_y);
        fl.set_point(2, 195);
        f.log.watch(floor_under_point_find::address, grab_fixture::floor_at);
        call<player_place_before_surface>(f.m.ctx);
        const auto floors = f.log.to(floor_under_point_find::address);
        ASSERT_EQ(floors.size(), 1u);
        EXPECT_EQ(floors[0].a0, 0u);
        // The hit z of 300 minus 105 along the normal gives 195, and x and y stay those of the hit
        // point.
        const long_vector p(f.m.ctx, floors[0].a1);
        EXPECT_EQ(p.x(), 100);
        EXPECT_EQ(p.y(), -50);
        EXPECT_EQ(p.z(), 195);
        EXPECT_EQ(f.log.to(rotation_about_y::address)[0].a0, (u32)f.facing);
        const bool placed = floor_y >= -50;
        // Commands 6 joins the turn bit 4 to bit 2 for the position; on refusal neither is issued.
        EXPECT_EQ(f.mr.commands(), placed ? 6u : 0u) << floor_y;
        if (!placed) continue;
        EXPECT_EQ(f.mr.yaw(), f.facing);
        EXPECT_EQ(f.mr.target(0), 100);
        // The height comes from the floor found, not from the hit point.
        EXPECT_EQ(f.mr.target(1), floor_y);
        EXPECT_EQ(f.mr.target(2), 195);
    }
}

TEST(place_before_surface, falls_back_to_the_own_facing_and_gives_up_without_a_hit) {
    grab_fixture f;
    f.ray_hit = 0;
    f.log.watch(floor_under_point_find::address, 0);
    call<player_place_before_surface>(f.m.ctx);
    const auto rays = f.log.to(ray_cast_objects::address);
    // The first ray misses, so a second is cast along the character's own facing. Only after both
    // miss does the routine stop, without a floor search or a motion command.
    ASSERT_EQ(rays.size(), 2u);
    EXPECT_TRUE(f.log.to(floor_under_point_find::address).empty());
    EXPECT_EQ(f.mr.commands(), 0u);
}

}  // namespace
