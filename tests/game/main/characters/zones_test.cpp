#include <gtest/gtest.h>

#include <vector>

#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/probe_params.h"
#include "game/records/short_vector.h"
#include "game/records/zone.h"
#include "tests/game/main/motion_fixture.h"

namespace {

constexpr u32 zone_base = 0x80190000;

// A character whose zone search answers the list the test sets.
struct zone_fixture : motion_fixture {
    std::vector<u32> found;
    zone_fixture() {
        // Writes the chosen zone addresses into the buffer given as third argument and returns
        // their number, as the update expects of a search. List order is kept, so a test puts the
        // inner zone first.
        log.watch(zones_find_at_point::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < found.size(); ++i) guest_write32(c, c.a2() + 4 * i, found[i]);
            c.v0() = (u32)found.size();
        });
        log.watch_all({cutscene_start::address, screen_fade_start::address, character_warp_to_zone::address});
        log.watch(zone_find_by_id::address, 0x801a0000);
    }
    zone make_zone(u32 n, u16 flags, u16 code, u8 warp_flags = 0, u8 level = 0) {
        const zone z(m.ctx, zone_base + 64 * n);
        z.set_flags(flags);
        z.set_code(code);
        z.set_destination_level(level);
        z.set_warp_flags(warp_flags);
        return z;
    }
    void step(std::vector<u32> list) {
        found = std::move(list);
        call<character_zones_update>(m.ctx, o.at);
    }
};

TEST(character_zones, nested_event_zones_enter_the_inner_then_the_outer_once_each) {
    zone_fixture f;
    const zone inner = f.make_zone(0, zone_bits::event, 5), outer = f.make_zone(1, zone_bits::event, 6);
    f.step({inner.at, outer.at});
    const auto search = f.log.to(zones_find_at_point::address);
    ASSERT_EQ(search.size(), 1u);
    EXPECT_EQ(search[0].a0, f.o.position_address(0));
    EXPECT_EQ(search[0].a1, 0x20c0u);
    EXPECT_EQ(search[0].a2, f.ch.zones_address(0));
    EXPECT_EQ(search[0].a3, 8u);
    EXPECT_EQ(f.ch.zone_count(), 2u);
    EXPECT_EQ(level_state_table(f.m.ctx, 5), 1);
    // The outer zone is listed but not entered: the first event zone in the list wins, so flag 6
    // waits until the inner zone is left.
    EXPECT_EQ(level_state_table(f.m.ctx, 6), 0);
    EXPECT_EQ(f.ch.event_zone(), inner.at);
    EXPECT_TRUE(f.o.has_flags_d(flags_d_bits::in_event_zone));

    // Clearing the flag by hand makes a second entry visible, since it would set the flag to 1
    // again.
    level_state_table.set(f.m.ctx, 5, 0);
    f.step({inner.at, outer.at});  // still inside: nothing happens again
    EXPECT_EQ(level_state_table(f.m.ctx, 5), 0);
    EXPECT_EQ(f.ch.previous_event_zone(), inner.at);

    f.step({outer.at});  // the inner zone left, the outer one entered in the same frame
    EXPECT_EQ(level_state_table(f.m.ctx, 6), 1);
    EXPECT_EQ(f.ch.event_zone(), outer.at);
    // The previous field holds the zone of the frame before, which is how a change from inner to
    // outer is noticed.
    EXPECT_EQ(f.ch.previous_event_zone(), inner.at);

    f.step({});
    EXPECT_EQ(f.ch.event_zone(), 0u);
    EXPECT_FALSE(f.o.has_flags_d(flags_d_bits::in_event_zone));
    f.step({inner.at});  // entering again sets the flag again
    EXPECT_EQ(level_state_table(f.m.ctx, 5), 1);
}

TEST(character_zones, event_codes_set_flags_end_the_session_or_do_nothing) {
    zone_fixture f;
    // The flags take 128 bytes, so code 127 is the last valid one and code 128 would land on this
    // marker byte.
    const u32 past_table = level_state_table.address + 128;
    guest_write8(f.m.ctx, past_table, 0x5a);
    f.step({f.make_zone(0, zone_bits::event, 127).at});
    EXPECT_EQ(level_state_table(f.m.ctx, 127), 1);
    f.step({f.make_zone(1, zone_bits::event, 128).at});
    EXPECT_EQ(guest_read8(f.m.ctx, past_table), 0x5a);  // the byte after the table is left alone
    f.step({f.make_zone(2, zone_bits::event, 0x1234).at});
    EXPECT_EQ(game_flow(f.m.ctx).exit_code(), 0);
    // Code 0x8000 passes the zone's level 9 on as the requested level and sets exit code 5; code
    // 0x1234 above does neither.
    f.step({f.make_zone(3, zone_bits::event, 0x8000, 0, 9).at});
    EXPECT_EQ(game_progress(f.m.ctx).requested_level(), 9);
    EXPECT_EQ(game_flow(f.m.ctx).exit_code(), 5);
}

TEST(character_zones, warp_zones_act_for_the_armed_hero_only) {
    struct row { const char* name; u16 code; u8 warp_flags; u16 entity_type; bool warps; };
    const row rows[] = {
        {"armed hero", 3, warp_bits::armed, 0, true},
        {"code 0", 0, warp_bits::armed, 0, false},
        {"not armed", 3, 0, 0, false},
        {"not the hero", 3, warp_bits::armed, 3, false},
    };
    for (const row& r : rows) {
        zone_fixture f;
        entity_record(f.m.ctx, f.o.entity()).set_type(r.entity_type);
        const zone z = f.make_zone(0, zone_bits::warp, r.code, r.warp_flags);
        f.step({z.at});
        f.step({z.at});  // staying inside does nothing more
        // The zone is remembered and the flag set even in the rows that do not warp; the
        // conditions decide on the warp alone.
        EXPECT_EQ(f.ch.warp_zone(), z.at) << r.name;
        EXPECT_TRUE(f.o.has_flags_d(flags_d_bits::in_warp_zone)) << r.name;
        const auto warps = f.log.to(character_warp_to_zone::address);
        ASSERT_EQ(warps.size(), r.warps ? 1u : 0u) << r.name;
        if (!r.warps) continue;
        EXPECT_EQ(warps[0].a0, f.o.at);
        EXPECT_EQ(warps[0].a1, 0x801a0000u);
        const auto by_id = f.log.to(zone_find_by_id::address);
        ASSERT_EQ(by_id.size(), 1u);
        EXPECT_EQ(by_id[0].a0, 3u);
        EXPECT_EQ(by_id[0].a1, 1u);
        EXPECT_EQ(by_id[0].a2, 0u);
        EXPECT_TRUE(f.log.to(cutscene_start::address).empty());
        f.step({});
        EXPECT_EQ(f.ch.warp_zone(), 0u);
        EXPECT_FALSE(f.o.has_flags_d(flags_d_bits::in_warp_zone));
    }
}

TEST(character_zones, a_cutscene_warp_zone_starts_the_zone_cutscene) {
    zone_fixture f;
    entity_record(f.m.ctx, f.o.entity()).set_type(0);
    f.step({f.make_zone(0, zone_bits::warp, 7, warp_bits::armed | warp_bits::zone_cutscene).at});
    // No direct warp appears in the order: the destination is looked up first, then the cutscene
    // and the fade start, and the found zone is stored in cutscene_zone.
    EXPECT_EQ(f.log.order(), (std::vector<u32>{zones_find_at_point::address, zone_find_by_id::address,
                                               cutscene_start::address, screen_fade_start::address}));
    EXPECT_EQ(f.log.to(zone_find_by_id::address)[0].a1, 4u);
    EXPECT_EQ(f.log.to(cutscene_start::address)[0].a0, 0x800cfedcu);
    EXPECT_EQ(f.log.to(cutscene_start::address)[0].a1, 0u);
    EXPECT_EQ(f.log.to(screen_fade_start::address)[0].a0, 0x800cfe74u);
    EXPECT_EQ(f.ch.cutscene_zone(), 0x801a0000u);
}

TEST(character_zones, action_and_refusing_zones_are_seen_anywhere_in_the_list) {
    zone_fixture f;
    const zone a = f.make_zone(0, zone_bits::event, 1);
    const zone b = f.make_zone(1, zone_bits::action, 0);
    // This zone is third in the list and is not entered as an event zone, yet its code still sets
    // the refusal bit.
    const zone c = f.make_zone(2, zone_bits::event, 0x8004);
    f.step({a.at, b.at, c.at});
    EXPECT_TRUE(f.o.has_flags_d(flags_d_bits::in_action_zone));
    EXPECT_EQ(f.ch.refused(), 0x400000u);
    EXPECT_EQ(f.ch.event_zone(), a.at);  // only the smallest event zone is entered
    // The test clears the refusals itself, so the zero read later shows that the step set none;
    // the action flag is cleared by the update.
    f.ch.set_refused(0);
    f.step({a.at});
    EXPECT_FALSE(f.o.has_flags_d(flags_d_bits::in_action_zone));
    EXPECT_EQ(f.ch.refused(), 0u);
}

// A character holding an object 300 units ahead along z.
struct held_fixture : motion_fixture {
    static constexpr u32 held_at = 0x80182000, held_class = 0x80182400, held_motion = 0x80182800,
                         probe_at = 0x80182c00, body_at = 0x80183000;
    game_object held{m.ctx, held_at};
    motion_record hm{m.ctx, held_motion};
    bool hit = true;
    u32 hit_object = held_at;
    s16 hit_distance = 300;
    std::vector<s16> start, end;
    u32 exclude = 0;
    held_fixture() {
        place(1000, -200, 2000);
        class_descriptor(m.ctx, class_at).set_probe(probe_at);
        probe_params(m.ctx, probe_at).set_height(-400);
        probe_params(m.ctx, probe_at).set_reach(250);
        held.set_class_desc(held_class);
        held.set_motion(held_motion);
        class_descriptor(m.ctx, held_class).set_motion_type(2);
        for (u32 i = 0; i < 3; ++i) held.set_position(i, 100 * (s32)(i + 1));
        ch.set_held_object(held_at);
        // These fields start nonzero so that expect_lost can tell a cleared hold from one never
        // set.
        ch.set_held_id(44);
        ch.set_grab_ahead(1);
        ch.set_hold_keep_alive(7);
        ch.grab_result().set_normal(2, -4096);
        current_object.set(m.ctx, obj_at);
        // Records both ends of the ray and reports a hit straight ahead in z, hit_distance from
        // the start. The fifth argument is read at sp + 16, after the space kept for the four
        // register arguments.
        log.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            const short_vector s(c, c.a0()), e(c, c.a1());
            start = {s.x(), s.y(), s.z()};
            end = {e.x(), e.y(), e.z()};
            exclude = guest_read32(c, c.sp() + 16);
            const collision_result r = common_collision_result(c);
            r.set_object(hit_object);
            for (u32 i = 0; i < 3; ++i) r.set_point(i, (s16)(s.v(i) + (i == 2 ? hit_distance : 0)));
            c.v0() = hit ? 1 : 0;
        });
    }
    void step() { call<character_held_object_update>(m.ctx, o.at); }
    void expect_lost() {
        EXPECT_EQ(ch.held_object(), 0u);
        EXPECT_EQ(ch.held_id(), 0u);
        EXPECT_EQ(ch.grab_ahead(), 0u);
        EXPECT_EQ(ch.hold_keep_alive(), 0);
    }
};

TEST(character_held_object, the_reach_probe_runs_ahead_of_the_character) {
    held_fixture f;
    f.step();
    const auto casts = f.log.to(ray_cast_objects::address);
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_EQ(f.start, (std::vector<s16>{1000, -600, 2000}));
    // The height counts twice: the start is -200 - 400 = -600, and the end adds another -400 to
    // give -1000. In z the end is 2000 + 250 + 125 = 2375.
    EXPECT_EQ(f.end, (std::vector<s16>{1000, -1000, 2375}));  // identity rotation: (0, h, reach + 125)
    EXPECT_EQ(casts[0].a2, 0x100u);
    EXPECT_EQ(casts[0].a3, 0x8000u);
    EXPECT_EQ(f.exclude, 0x3000u);
    EXPECT_EQ(f.ch.held_object(), f.held.at);
    EXPECT_EQ(f.ch.hold_keep_alive(), 7);  // left to the control step
    EXPECT_EQ(f.hm.commands(), 0u);        // neither push nor pull
}

TEST(character_held_object, the_object_is_lost_when_out_of_reach) {
    {
        held_fixture f;
        f.ch.set_held_object(0);
        f.step();
        // With nothing held, the leftover keep-alive of 7 is cleared and no ray is cast.
        EXPECT_EQ(f.ch.hold_keep_alive(), 0);
        EXPECT_TRUE(f.log.to(ray_cast_objects::address).empty());
    }
    {
        held_fixture f;
        f.hit = false;
        f.step();
        f.expect_lost();
    }
    {
        held_fixture f;
        f.hit_object = 0x80185000;
        f.step();
        f.expect_lost();
    }
    {  // a pull while the body touches something else
        // The ray still hits the held object here, so it is the body's contact with another object
        // that ends the hold, before a motion command is given.
        held_fixture f;
        f.o.set_flags_c(flags_c_bits::pull_checks_contact);
        f.o.set_collision_body(held_fixture::body_at);
        collision_body(f.m.ctx, held_fixture::body_at).set_touched_object(0x80185000);
        f.ch.set_events(character_event::pull);
        f.step();
        f.expect_lost();
        EXPECT_EQ(f.hm.commands(), 0u);
    }
}

TEST(character_held_object, push_and_pull_place_the_held_object) {
    {  // push: three quarters of the speed along the normal
        held_fixture f;
        f.mr.set_speed(8);
        f.ch.set_events(character_event::push);
        f.step();
        EXPECT_EQ(f.hm.target(0), 100);
        EXPECT_EQ(f.hm.target(1), 200);
        // Three quarters of speed 8 is 6, and the normal of -4096 in z is reversed, so the object
        // moves away from the character.
        EXPECT_EQ(f.hm.target(2), 300 + 6);
        EXPECT_EQ(f.hm.commands(), 1u);
        EXPECT_EQ(f.ch.hold_keep_alive(), 7);
    }
    struct row { s16 distance; u8 type; s16 z; };
    // A pull aims for a distance of 105: at 205 the object comes 205 - 105 = 100 nearer, and at
    // 100 it moves 5 away.
    const row rows[] = {
        {205, 2, 300 - 100},  // drawn towards the character
        {100, 1, 300 + 5},    // already nearer than 105: pushed away
        {205, 3, 0},          // no target written for this motion type
    };
    for (const row& r : rows) {
        held_fixture f;
        f.hit_distance = r.distance;
        f.mr.set_speed(8);
        // Had the push won, z would be 306, which matches none of the rows.
        f.ch.set_events(character_event::push | character_event::pull);  // the pull wins
        f.o.set_flags_c(flags_c_bits::pull_checks_contact);
        f.o.set_collision_body(held_fixture::body_at);
        collision_body(f.m.ctx, held_fixture::body_at).set_touched_object(f.held.at);
        class_descriptor(f.m.ctx, held_fixture::held_class).set_motion_type(r.type);
        f.step();
        EXPECT_EQ(f.hm.commands(), 1u) << r.distance;
        // Motion type 1 takes its target in spin_target, type 2 in target. For type 3 the target
        // stays 0, though the command is still given.
        const s16 z = r.type == 1 ? f.hm.spin_target(2) : f.hm.target(2);
        EXPECT_EQ(z, r.z) << r.distance;
    }
}

}  // namespace
