/*
 * Checks the character controller: the per-frame update, the death step, action requests, resets,
 * slot pruning, nested holds, the safe position and the warp to a zone. Most tests put values
 * straight into the object and its records, call one routine and read the same fields back. Where
 * a routine hands work to others, those are recorded or stubbed, so the tests see which calls were
 * chosen without running them. Life state steers much of this: 0 is normal, -1 is held and -2 is
 * dying.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/anim_record.h"
#include "game/records/part_set.h"
#include "game/records/zone.h"
#include "tests/game/main/motion_fixture.h"

namespace {

TEST(character_controller, reset_clears_the_record_but_keeps_the_safe_position) {
    motion_fixture f;
    // A non-zero pattern over 420 bytes shows how far the reset reaches. Words it clears read 0,
    // while the look target and safe position beyond the cleared span still read 0xaaaa.
    for (u32 i = 0; i < 420; i += 4) guest_write32(f.m.ctx, f.ch.at + i, 0xaaaaaaaa);
    f.o.set_life_state(-2);
    // Starting from all ones exposes the exact bits the reset removes: 0x701a00 in flags_c and
    // 0x3fe4001 in flags_d. The other bits must survive.
    f.o.set_flags_c(0xffffffff);
    f.o.set_flags_d(0xffffffff);
    game_progress(f.m.ctx).set_state_counter(3);
    // Only the player_died bit is dropped from the progress flags; the unrelated bit 1 has to
    // remain.
    game_progress(f.m.ctx).set_flags(progress_bits::player_died | 1);
    call<character_reset>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.ch.events(), 0u);
    EXPECT_EQ(guest_read32(f.m.ctx, f.ch.at + character_reset_bytes - 4), 0u);  // the last word of the reset span
    // The overrides use -1 for none, because 0 is a valid heading and speed; clearing the record
    // to zero is therefore not enough.
    EXPECT_EQ(f.ch.heading_override(), -1);
    EXPECT_EQ(f.ch.speed_override(), -1);
    EXPECT_EQ(f.ch.action_flag_mask(), 0xfff5);
    EXPECT_EQ((u16)f.ch.look_target(0), 0xaaaa);
    EXPECT_EQ((u16)f.ch.safe_position(2), 0xaaaa);
    EXPECT_EQ(f.o.life_state(), 0);
    EXPECT_EQ(f.o.flags_c(), 0xff8fe5ffu);
    EXPECT_EQ(f.o.flags_d(), 0xfc01bffeu);
    EXPECT_EQ(game_progress(f.m.ctx).state_counter(), 0);
    EXPECT_EQ(game_progress(f.m.ctx).flags(), 1u);
}

TEST(character_controller, update_runs_control_or_the_death_step) {
    for (s8 life : {0, -1, -2}) {
        motion_fixture f;
        f.o.set_life_state(life);
        f.ch.set_events(0x30);
        f.ch.set_state(0x100);
        f.ch.set_limits(7);
        f.ch.set_action_countdown(2);
        // The held object update is expected just where the keep-alive count is set, which here is
        // the life 0 row.
        f.ch.set_hold_keep_alive(life == 0 ? 1 : 0);
        f.log.watch_all({character_control::address, character_zones_update::address,
                         character_held_object_update::address});
        auto& death = stub_at<character_death_step>();
        call<character_update>(f.m.ctx, f.o.at);
        // The previous events combine the old events with the state, 0x30 | 0x100 = 0x130, before
        // the events are cleared for the new frame.
        EXPECT_EQ(f.ch.previous_events(), 0x130u);
        EXPECT_EQ(f.ch.events(), 0u);
        EXPECT_EQ(f.ch.limits(), 0u);
        EXPECT_EQ(f.ch.action_countdown(), 1);
        EXPECT_EQ(death.calls.size(), life == -2 ? 1u : 0u);
        std::vector<u32> want;
        // A dying character gets the death step in place of control and zones. A held one, at -1,
        // still runs both.
        if (life != -2) want = {character_control::address, character_zones_update::address};
        if (life == 0) want.push_back(character_held_object_update::address);
        EXPECT_EQ(f.log.order(), want) << (int)life;
    }
}

TEST(character_controller, death_step_fades_then_ends_the_session) {
    {
        motion_fixture f;
        current_object.set(f.m.ctx, f.o.at);
        f.o.set_flags_d(flags_d_bits::death_fade);
        auto& fade = stub_at<screen_fade_start_kind>();
        // The stubbed fade start creates no record, so the test supplies one. A non-zero record
        // address means the fade is still running, and setting it to 0 later is what lets the
        // second step end the session.
        screen_fade_record.set(f.m.ctx, 0x80170000);
        call<character_death_step>(f.m.ctx, f.o.at);
        ASSERT_EQ(fade.calls.size(), 1u);
        EXPECT_EQ(fade.calls[0].a[0], 1u);
        EXPECT_EQ(fade.calls[0].a[2], 0x28u);
        EXPECT_EQ(f.ch.death_state(), 1);
        EXPECT_TRUE(f.o.has_flags_c(flags_c_bits::no_gravity));
        EXPECT_EQ(game_flow(f.m.ctx).exit_code(), 0);  // the fade still runs
        screen_fade_record.set(f.m.ctx, 0);
        call<character_death_step>(f.m.ctx, f.o.at);
        // The step needs two calls: the first starts the fade and moves death_state to 1, the
        // second finds the fade gone and sets exit code 3.
        EXPECT_EQ(game_flow(f.m.ctx).exit_code(), 3);
    }
    // Without the class bit a dying character just waits.
    motion_fixture g;
    current_object.set(g.m.ctx, g.o.at);
    call<character_death_step>(g.m.ctx, g.o.at);
    EXPECT_EQ(g.ch.death_state(), 0);
}

TEST(character_controller, requests_by_priority) {
    struct case_ { u32 pending; u8 pending_priority; u8 new_priority; bool taken; };
    // A new request wins on equal or higher priority: 3 against 3 is taken, 2 against 3 is
    // refused. With nothing pending even priority 0 is accepted, so the 9 in the first row must
    // not count.
    const case_ cases[] = {{no_action_request, 9, 0, true}, {5, 3, 3, true}, {5, 3, 2, false}, {5, 3, 4, true}};
    for (case_ c : cases) {
        motion_fixture f;
        const u32 ps = 0x80190000, list = 0x80190100;
        f.o.set_part_set(ps);
        part_set(f.m.ctx, ps).set_animations(list);
        anim_record(f.m.ctx, 0x80190200).set_priority(c.pending_priority);
        anim_record(f.m.ctx, 0x80190300).set_priority(c.new_priority);
        // Id 5 is the pending animation and other ids get the new record, so the two priorities
        // can be set independently.
        stub_at<anim_lookup>([](guest_context& ctx) { ctx.v0() = ctx.a2() == 5 ? 0x80190200 : 0x80190300; });
        f.ch.set_action_request(c.pending);
        call<character_request_action>(f.m.ctx, f.o.at, 0x00070009);
        // The accepted request is stored whole, including its upper half 0x0007.
        EXPECT_EQ(f.ch.action_request(), c.taken ? 0x00070009u : c.pending);
    }
}

TEST(character_controller, reset_motion_stops_the_character_in_place) {
    struct case_ { s8 life; u32 keep; u32 want_request; };
    // The pending request is cleared only for a living character with keep at 0. A non-zero keep,
    // or life state -2, leaves 0x1234 in place.
    for (case_ c : {case_{0, 0, 0}, case_{0, 1, 0x1234}, case_{-2, 0, 0x1234}}) {
        motion_fixture f;
        f.o.set_life_state(c.life);
        f.o.set_flags_c(flags_c_bits::brake | 1);
        f.place(3, -4, 5);
        f.ch.set_action_request(0x1234);
        f.ch.set_state(0x10);
        f.ch.set_held_object(9);
        call<character_reset_motion>(f.m.ctx, f.o.at, c.keep);
        EXPECT_EQ(f.ch.state(), character_state::reset);
        EXPECT_EQ(f.ch.held_object(), 0u);
        EXPECT_EQ(f.ch.action_request(), c.want_request);
        EXPECT_EQ(f.o.flags_c(), 1u);
        EXPECT_EQ(f.mr.speed_scale(), 3072);
        // The character is stopped by commanding the motion record to place it at its own
        // position, which is why target y must equal the -4 it already stands at.
        EXPECT_EQ(f.mr.commands(), motion_cmd::place_and_stop);
        EXPECT_EQ(f.mr.target(1), -4);
    }
}

TEST(character_controller, slots_prune_clears_stopped_slots_only) {
    motion_fixture f;
    const u32 ps = 0x80190000, parts = 0x80190100;
    f.o.set_part_set(ps);
    part_set(f.m.ctx, ps).set_part_count(3);
    part_set(f.m.ctx, ps).set_first_part(parts);
    // Parts name animations, not slots, so ids 10, 11 and 12 are mapped to slots 1, 2 and 3 for
    // the prune to find them.
    anim_slot_table.set(f.m.ctx, 10, 1);
    anim_slot_table.set(f.m.ctx, 11, 2);
    anim_slot_table.set(f.m.ctx, 12, 3);
    // Slot 1 plays and survives. Slot 2 plays but is marked stopped, and slot 3 has no playing
    // bit; both are cleared.
    const u32 states[3] = {part_bits::playing, part_bits::playing | part_bits::stopped, 0};
    for (u32 i = 0; i < 3; ++i) {
        anim_part p = table_entry<anim_part>(f.m.ctx, parts, i);
        p.set_flags(states[i]);
        p.set_anim_id((u16)(10 + i));
    }
    // Mask 0x8e becomes 0x2. Bit 7 has no slot byte behind it, since the bytes cover slots 0 to 6,
    // so its bit must go without a write to the byte that follows. Slot 4 has no mask bit and
    // keeps its 5.
    f.ch.set_slot_mask(0x8e);  // slots 1, 2, 3 and 7
    for (u32 s = 0; s < 7; ++s) f.ch.set_slot(s, (u8)(s + 1));
    const u32 after_slots = f.ch.slot_address(0) + character_slot_count;
    guest_write8(f.m.ctx, after_slots, 0x77);  // byte after the seven slots
    call<character_slots_prune>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.ch.slot_mask(), 0x2u);
    EXPECT_EQ(f.ch.slot(1), 2);
    EXPECT_EQ(f.ch.slot(2), 0);
    EXPECT_EQ(f.ch.slot(3), 0);
    EXPECT_EQ(f.ch.slot(4), 5);
    EXPECT_EQ(guest_read8(f.m.ctx, after_slots), 0x77);
}

TEST(character_controller, safe_position_only_on_a_floor) {
    struct case_ { s8 life; u32 mode; u32 flags_c; u32 ref; u32 flags_d; u32 want; };
    // A held character, at -1, stores only when mode is 1. Bits 0x800 or 0x20000 in flags_c,
    // 0x1000000 in flags_d, and a floor reference of 0 or 0xffffffff each prevent the store on
    // their own.
    const case_ cases[] = {{0, 0, 0, 1, 0, 1},           {-1, 0, 0, 1, 0, 0}, {-1, 1, 0, 1, 0, 1},
                           {0, 0, 0x800, 1, 0, 0},       {0, 0, 0x20000, 1, 0, 0}, {0, 0, 0, 0, 0, 0},
                           {0, 0, 0, 0xffffffff, 0, 0}, {0, 0, 0, 1, 0x1000000, 0}};
    for (case_ c : cases) {
        motion_fixture f;
        f.o.set_life_state(c.life);
        f.o.set_flags_c(c.flags_c);
        f.o.set_flags_d(c.flags_d);
        f.g.set_floor_ref(c.ref);
        f.place(1, 2, 3);
        EXPECT_EQ(call<character_store_safe_position>(f.m.ctx, f.o.at, c.mode), c.want);
        EXPECT_EQ(f.ch.safe_position(2), c.want ? 3 : 0);
    }
    // A character-class object without its record stores nothing: no write through word 0.
    {
        motion_fixture f;
        f.g.set_floor_ref(1);
        f.place(1, 2, 3);
        f.o.set_character(0);
        EXPECT_EQ(call<character_store_safe_position>(f.m.ctx, f.o.at, 0u), 0u);
        // Offsets 412 to 418 are where the store would land if the zero record address were used.
        for (u32 a = 412; a < 420; a += 2) EXPECT_EQ(guest_read16(f.m.ctx, a), 0u) << a;
    }
}

TEST(character_controller, holds_nest) {
    motion_fixture f;
    call<character_hold>(f.m.ctx, f.o.at, 1);
    call<character_hold>(f.m.ctx, f.o.at, 1);
    // Two holds and one release leave the character held at life state -1; the matching second
    // release restores 0.
    call<character_hold>(f.m.ctx, f.o.at, 0);
    EXPECT_EQ(f.o.life_state(), -1);
    EXPECT_EQ(f.ch.hold_flags(), 2u);
    EXPECT_EQ(f.mr.turn_rate(), 150);
    call<character_hold>(f.m.ctx, f.o.at, 0);
    EXPECT_EQ(f.o.life_state(), 0);
    EXPECT_EQ(f.o.flags_d(), 0u);
    call<character_hold>(f.m.ctx, f.o.at, 0);  // a release without a hold
    EXPECT_EQ(f.ch.hold_count(), -1);
    // The count may go below zero, so this hold only brings it from -1 back to 0 and the character
    // stays free. An unmatched release thus cancels the next hold.
    call<character_hold>(f.m.ctx, f.o.at, 1);
    EXPECT_EQ(f.ch.hold_count(), 0);
    EXPECT_EQ(f.o.life_state(), 0);
    // The argument selects a direction, not an amount: non-zero adds one and zero takes one away,
    // so 5, 5, 0 ends at 1.
    call<state_counter_step>(f.m.ctx, 5);
    call<state_counter_step>(f.m.ctx, 5);
    call<state_counter_step>(f.m.ctx, 0);
    EXPECT_EQ(game_progress(f.m.ctx).state_counter(), 1);
}

// Supplies a zone centred at (100, -500, 300) and replaces what a warp calls. The floor answer is
// read from the floor member at call time, so a test can change it after construction.
struct warp_fixture : motion_fixture {
    static constexpr u32 zone_at = 0x80190000, floor_rec = 0x80190100;
    zone z{m.ctx, zone_at};
    u32 floor = floor_rec;
    warp_fixture() {
        z.set_centre(0, 100);
        z.set_centre(1, -500);
        z.set_centre(2, 300);
        log.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor; });
        log.watch(camera_find::address, 0x80191000);
        log.watch_all({camera_request_reset::address, cutscene_start::address, screen_fade_start::address,
                       matrix_heading_angle::address, weapon_reset::address, aim_pose_reset::address});
        stub_at<character_reset_motion>();
    }
};

TEST(character_controller, warp_arrives_on_the_floor_within_100_units) {
    struct case_ { s16 floor_y; s32 want_y; u32 arrival; };
    // The centre is at y -500, so a floor at -400 is exactly 100 away and is used. At -399 the
    // distance is 101, and the character keeps the centre height and arrives in the air.
    for (case_ c : {case_{-400, -400, warp_arrival_ground}, case_{-399, -500, warp_arrival_air}}) {
        warp_fixture f;
        ground_record(f.m.ctx, f.floor).set_point_y(c.floor_y);
        f.o.set_flags_c(flags_c_bits::airborne);
        call<character_warp_to_zone>(f.m.ctx, f.o.at, f.z.at);
        EXPECT_EQ(f.o.position_y(), c.want_y);
        // The arrival kind is passed on through the cutscene definition's keys, which must match
        // the airborne flag checked next.
        EXPECT_EQ(cutscene_definition(f.m.ctx, warp_cutscene).keys(), c.arrival);
        EXPECT_EQ(f.o.has_flags_c(flags_c_bits::airborne), c.arrival == warp_arrival_air);
        EXPECT_EQ(f.log.to(cutscene_start::address).size(), 1u);
        // The camera that camera_find answered has to be the one whose request is reset.
        EXPECT_EQ(f.log.to(camera_request_reset::address).at(0).a0, 0x80191000u);
        EXPECT_EQ(f.mr.commands(), 0x40004u);
    }
}

TEST(character_controller, warp_pushes_instead_of_the_cutscene) {
    warp_fixture f;
    f.z.set_push(0, -2);
    call<character_warp_to_zone>(f.m.ctx, f.o.at, f.z.at);
    // The zone's push is scaled by 15 bits, so -2 becomes -65536. A non-zero push replaces the
    // cutscene and locks the push for 10.
    EXPECT_EQ(f.mr.push_velocity(0), -2 << 15);
    EXPECT_EQ(f.mr.push_lock(), 10);
    EXPECT_TRUE(f.log.to(cutscene_start::address).empty());
}

TEST(character_controller, warp_without_floor_camera_or_zone_stays_safe) {
    {
        warp_fixture f;
        f.floor = 0;
        // A missing camera must skip the request reset, not pass address 0 to it.
        f.log.watch(camera_find::address, 0);
        call<character_warp_to_zone>(f.m.ctx, f.o.at, f.z.at);
        EXPECT_EQ(f.o.position_y(), -500);  // arrives in the air
        EXPECT_TRUE(f.log.to(camera_request_reset::address).empty());
    }
    warp_fixture g;
    // Address 0 holds a non-zero word here, so a zone read through the null address would not look
    // empty. The warp must return before calling anything or moving the object.
    guest_write32(g.m.ctx, 0, 0x11);
    call<character_warp_to_zone>(g.m.ctx, g.o.at, 0);
    EXPECT_TRUE(g.log.calls.empty());
    EXPECT_EQ(g.o.position_y(), 0);
}

}  // namespace
