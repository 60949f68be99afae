// Level 4b's carriage traffic: the set-up and the controller frame by frame,
// on stand-in zones, spawns and the control object's halt answer.
#include <gtest/gtest.h>

#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/records/carriage_slot.h"
#include "tests/game/overlays/area4/tovak4b_fixture.h"

using namespace area4_test;

namespace {

// Offsets into the level's image, turned into addresses by at(). The tables follow each other
// without gaps: the eight signal ids run from 0x186ec up to the halt word at 0x1870c, and the
// seven zone words from 0x19bf0 up to the shuttle slots at 0x19c0c.
constexpr u32 route_delay = 0x18670, next_route = 0x18674, shuttle_delay = 0x18678;
constexpr u32 route_starts = 0x1867c, route_entry = 0x186bc, shuttle_entry = 0x186cc, parking = 0x186dc;
constexpr u32 signal_ids = 0x186ec, halt_signalled = 0x1870c, hold = 0x18710, alarm_word = 0x18714;
constexpr u32 zones = 0x19bf0, shuttles = 0x19c0c, control = 0x19c2c, routes = 0x19c30;
constexpr u32 zone_base = 0x801c0000, control_at = 0x801c1000;
constexpr u32 station = zone_base + 0x40 * 4, exit_zone = zone_base + 0x40 * 5, meeting = zone_base + 0x40 * 6;
constexpr u32 alarm_definition = 0x1351c;

carriage_slot shuttle(guest_context& ctx, u32 i) { return carriage_slot(ctx, at(shuttles + 16 * i)); }
carriage_slot route(guest_context& ctx, u32 i) { return carriage_slot(ctx, at(routes + 16 * i)); }
s32 word(guest_context& ctx, u32 offset) { return (s32)guest_read32(ctx, at(offset)); }
void set(guest_context& ctx, u32 offset, s32 v) { guest_write32(ctx, at(offset), (u32)v); }
// A carriage counts as shown only if bits 0x1 and 0x8 are both clear; either one alone makes it
// hidden.
bool shown(guest_context& ctx, u32 n) { return (game_object(ctx, carriages_at + carriage_stride * n).flags_c() & 0x9) == 0; }

// A level 4b with its jump tables leading into the controller in step
// order, signal ids 101..108, the zones 0..6 and the control object; no
// slot holds a carriage until a test puts one there.
struct traffic : tovak4b_machine {
    traffic() {
        // The controller picks its step through these words: five for shuttle states 0 to 4 and
        // six for route states 0 to 5. They must be in place before the first frame.
        for (u32 k = 0; k < 5; ++k) guest_write32(ctx, at(0x3a8 + 4 * k), at(0x8300 + 0x10 * k));
        for (u32 k = 0; k < 6; ++k) guest_write32(ctx, at(0x3c0 + 4 * k), at(0x8400 + 0x10 * k));
        for (u32 k = 0; k < 8; ++k) set(ctx, signal_ids + 4 * k, (s32)(101 + k));
        for (u32 k = 0; k < 7; ++k) set(ctx, zones + 4 * k, (s32)(zone_base + 0x40 * k));
        set(ctx, control, (s32)control_at);
        // The halt question passes the entity as well as the object, so the control object needs
        // this link.
        game_object(ctx, control_at).set_entity(control_at + 0x100);
        set(ctx, alarm_word, -1);
        for (u32 v : {route_delay, next_route, shuttle_delay, halt_signalled, hold}) set(ctx, v, 0);
        for (u32 k = 0; k < 2; ++k) shuttle(ctx, k).set_object(0);
        for (u32 k = 0; k < 8; ++k) route(ctx, k).set_object(0);
        // Shuttles are stamped with this frame number when they appear, so the cycle test expects
        // 500.
        game_progress(ctx).set_game_frames(500);
    }
    // Puts carriage n into a slot and returns its object address, ready to be inserted into a
    // zone's set. Each slot in a test needs a different n, or two slots would drive the same
    // carriage.
    u32 put(const carriage_slot& s, u32 n, s32 state) {
        const u32 o = carriage_at(ctx, n).o.at;
        s.set_object(o);
        s.set_state(state);
        return o;
    }
    void frame() {
        // Makes the comparisons after a frame cover that frame alone.
        calls.clear();
        call<tovak4b_sequence_controller>(ctx);
    }
    std::vector<timed_call> sends() const { return to({send}); }
    std::vector<timed_call> places() const { return to({place_call}); }
};

timed_call msg(u32 id, u32 m) { return {send, id, m, 0, 0}; }
timed_call placed(u32 n, u32 place) { return {place_call, carriages_at + carriage_stride * n, at(place), 1, 0}; }

}  // namespace

// The set-up tries ten spawns, eight for the routes and then two for the shuttles, and hides those
// it gets. A failed spawn or a missing zone leaves 0 in its word, is logged, and does not stop the
// rest of the set-up.
TEST(carriage_traffic, setup_spawns_ten_hidden_and_finds_zones_and_control) {
    traffic m;
    for (u32 k = 0; k < 7; ++k) m.zone_of[std::vector<u32>{31, 28, 29, 30, 137, 32, 136}[k]] = zone_base + 0x40 * k;
    m.zone_of.erase(137);
    m.spawn_count = 9;  // the last shuttle spawn fails
    m.objects[63] = {control_at, 1};
    set(m.ctx, control, 0);
    call<carriage_traffic_setup>(m.ctx);
    const auto templates = m.to({spawn_template_set::address});
    ASSERT_EQ(templates.size(), 10u);
    for (u32 k = 0; k < 10; ++k) EXPECT_EQ(templates[k].a1, k < 8 ? 0u : 1u) << k;
    EXPECT_EQ(templates[0].a0, 121u);
    // Only the low 16 bits of the register are compared, as a signed number.
    EXPECT_EQ((s16)templates[0].a2, -7000);
    // Route slots from the last down, then the shuttles from the last.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(route(m.ctx, 7 - i).object(), carriages_at + carriage_stride * i);
    EXPECT_EQ(shuttle(m.ctx, 1).object(), carriages_at + carriage_stride * 8);
    EXPECT_EQ(shuttle(m.ctx, 0).object(), 0u);
    for (u32 n = 0; n < 9; ++n) EXPECT_FALSE(shown(m.ctx, n)) << n;
    std::vector<timed_call> finds;
    for (u32 id : {31, 28, 29, 30, 137, 32, 136}) finds.push_back({zone_find_by_id::address, id, 1, 0, 0});
    EXPECT_EQ(m.to({zone_find_by_id::address}), finds);
    EXPECT_EQ((u32)word(m.ctx, zones + 4 * 4), 0u);
    EXPECT_EQ((u32)word(m.ctx, zones + 4 * 6), meeting);
    EXPECT_EQ((u32)word(m.ctx, control), control_at);
    const auto lookups = m.to({lookup});
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].a0, 63u);
    EXPECT_EQ(lookups[0].a1, 28u);
    EXPECT_NE(lookups[0].a2, 0u);
    const std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("zone 137 is not in the level"), std::string::npos);
    EXPECT_NE(log.find("could not be spawned"), std::string::npos);
}

// The halt is signalled only on the frame it begins and the frame it ends; the halt word remembers
// which side the traffic is on. While it lasts no timer moves, and the frame that ends it already
// counts each of them down by one.
TEST(carriage_traffic, halt_signals_once_sounds_the_alarm_and_freezes) {
    traffic m;
    const carriage_slot s = shuttle(m.ctx, 1);
    m.put(s, 0, 3);
    s.set_countdown(5);
    set(m.ctx, route_delay, 9), set(m.ctx, shuttle_delay, 4);
    m.halted = 1;
    m.frame();
    // Entries 0 to 3, 6 and 7 of the id table are told. Ids 105 and 106, entries 4 and 5, get no
    // message.
    EXPECT_EQ(m.sends(), (std::vector<timed_call>{msg(101, 1), msg(102, 1), msg(103, 1), msg(104, 1), msg(107, 1),
                                                  msg(108, 1)}));
    EXPECT_EQ(m.to({sound_play::address}),
              (std::vector<timed_call>{{sound_play::address, at(alarm_definition), 0, 0, 0}}));
    EXPECT_EQ(m.to({state_flags_command::address}),
              (std::vector<timed_call>{{state_flags_command::address, control_at + 0x100, control_at, 5, 0}}));
    EXPECT_EQ(word(m.ctx, alarm_word), 77);
    EXPECT_EQ(word(m.ctx, halt_signalled), 1);
    m.frame();
    EXPECT_TRUE(m.sends().empty());
    EXPECT_TRUE(m.to({sound_play::address}).empty());
    EXPECT_EQ(s.countdown(), 5);
    EXPECT_EQ(word(m.ctx, route_delay), 9);
    EXPECT_EQ(word(m.ctx, shuttle_delay), 4);
    m.halted = 0;
    m.frame();
    EXPECT_EQ(m.sends(), (std::vector<timed_call>{msg(101, 0), msg(102, 0), msg(103, 0), msg(104, 0), msg(107, 0),
                                                  msg(108, 0)}));
    EXPECT_EQ(m.to({sound_stop::address}), (std::vector<timed_call>{{sound_stop::address, 77, 1, 0, 0}}));
    EXPECT_EQ(word(m.ctx, alarm_word), -1);
    EXPECT_EQ(word(m.ctx, halt_signalled), 0);
    EXPECT_EQ(word(m.ctx, route_delay), 8);
    EXPECT_EQ(word(m.ctx, shuttle_delay), 3);
    EXPECT_EQ(s.countdown(), 4);
}

// With a zero control word the halt question is not asked, so the answer 1 prepared here has no
// effect.
TEST(carriage_traffic, without_a_control_object_the_traffic_runs) {
    traffic m;
    set(m.ctx, control, 0);
    m.halted = 1;
    m.frame();
    EXPECT_TRUE(m.to({state_flags_command::address}).empty());
    // A running frame with no shuttle waiting at the meeting place sends 0 to entry 7.
    EXPECT_EQ(m.sends(), (std::vector<timed_call>{msg(108, 0)}));
    EXPECT_EQ(word(m.ctx, halt_signalled), 0);
}

// Shuttle states in order: 0 parked, 1 travelling to the meeting place, 2 waiting there, 3
// counting down, 4 about to be parked again. Entry 7 gets 1 on the frame of arrival and nothing
// while the shuttle waits.
TEST(carriage_traffic, shuttle_cycle) {
    traffic m;
    const carriage_slot s = shuttle(m.ctx, 0);
    const u32 o = m.put(s, 0, 0);
    set(m.ctx, shuttle_delay, 1);
    m.frame();  // the delay reaches 0 this call, so the shuttle appears
    EXPECT_EQ(s.state(), 1);
    EXPECT_EQ(m.places(), (std::vector<timed_call>{placed(0, shuttle_entry)}));
    EXPECT_TRUE(shown(m.ctx, 0));
    EXPECT_EQ(s.countdown(), 40);
    EXPECT_EQ(s.frame_stamp(), 500u);
    EXPECT_EQ(word(m.ctx, shuttle_delay), 100);
    m.frame();  // travelling, not yet there
    EXPECT_EQ(s.state(), 1);
    EXPECT_EQ(m.sends(), (std::vector<timed_call>{msg(108, 0)}));
    m.in[meeting].insert(o);
    m.frame();
    EXPECT_EQ(s.state(), 2);
    EXPECT_EQ(m.sends(), (std::vector<timed_call>{msg(108, 1)}));
    m.frame();  // waiting: no message 0 to entry 7
    EXPECT_EQ(s.state(), 2);
    EXPECT_TRUE(m.sends().empty());
    // Set by hand here; in the running traffic the arrival of a route carriage at the station
    // moves a waiting shuttle from 2 to 3.
    s.set_state(3);
    // State 3 ends when the countdown falls below 0, not at 0: the next frame takes 1 to 0 and
    // stays, the one after takes 0 to -1 and moves on to state 4.
    s.set_countdown(1);
    m.frame();
    EXPECT_EQ(s.state(), 3);
    m.frame();
    EXPECT_EQ(s.state(), 4);
    EXPECT_EQ(s.countdown(), -1);
    m.frame();
    EXPECT_EQ(s.state(), 0);
    EXPECT_EQ(m.places(), (std::vector<timed_call>{placed(0, parking)}));
    EXPECT_FALSE(shown(m.ctx, 0));
}

// Follows one route carriage through all six states, each step set off by putting it into a zone
// or by setting its countdown to 0. Its arrival at the station also releases the waiting shuttle.
TEST(carriage_traffic, route_cycle_with_a_waiting_shuttle) {
    traffic m;
    const carriage_slot w = shuttle(m.ctx, 1);
    m.put(w, 1, 2);
    const carriage_slot s = route(m.ctx, 7);
    const u32 o = m.put(s, 0, 0);
    set(m.ctx, next_route, 6);  // only the two low bits survive the step
    m.frame();
    EXPECT_EQ(s.state(), 1);
    EXPECT_EQ(s.route(), 6);
    EXPECT_EQ(s.route_countdown(), 40);
    EXPECT_EQ(word(m.ctx, next_route), 3);
    EXPECT_EQ(word(m.ctx, route_delay), 175);
    EXPECT_EQ(m.places(), (std::vector<timed_call>{placed(0, route_entry)}));
    EXPECT_EQ(m.to({archive_entry_address::address}),
              (std::vector<timed_call>{{archive_entry_address::address, 572, 0, 0, 0}}));
    EXPECT_TRUE(shown(m.ctx, 0));
    m.in[station].insert(o);
    m.frame();
    EXPECT_EQ(s.state(), 2);
    EXPECT_EQ(w.state(), 3);
    // An emptied slot is passed over, so from here on only the route carriage moves.
    w.set_object(0);  // the shuttle leaves the test
    s.set_route_countdown(0);
    m.frame();
    EXPECT_EQ(s.state(), 3);
    EXPECT_EQ(m.to({archive_entry_address::address}),
              (std::vector<timed_call>{{archive_entry_address::address, 571, 0, 0, 0}}));
    EXPECT_EQ(game_object(m.ctx, o).flags_a() & 0x10, 0x10u);
    m.in[exit_zone].insert(o);
    m.frame();
    EXPECT_EQ(s.state(), 4);
    EXPECT_EQ(s.route_countdown(), 180);
    EXPECT_FALSE(shown(m.ctx, 0));
    EXPECT_EQ(m.places(), (std::vector<timed_call>{placed(0, parking)}));
    s.set_route_countdown(0);
    m.frame();
    EXPECT_EQ(s.state(), 5);
    EXPECT_TRUE(shown(m.ctx, 0));
    // Start points are 16 bytes each, and route 6 takes number 2.
    EXPECT_EQ(m.places(), (std::vector<timed_call>{placed(0, route_starts + 16 * 2)}));
    m.frame();
    EXPECT_EQ(s.state(), 5);
    // Zone 2 is the one that ends this route. The carriage stayed in state 5 on the frame before,
    // although it was still listed in the station and exit zones.
    m.in[zone_base + 0x40 * 2].insert(o);
    m.frame();
    EXPECT_EQ(s.state(), 0);
    EXPECT_FALSE(shown(m.ctx, 0));
    EXPECT_EQ(m.places(), (std::vector<timed_call>{placed(0, parking)}));
}

// An arrival waits in state 2 if it released a shuttle, and otherwise goes straight on to state 3
// in the same frame. The hold word keeps the shuttle in place for one arrival and is 0 again
// afterwards.
TEST(carriage_traffic, arrivals_at_the_station) {
    struct arrival_case {
        const char* name;
        s32 hold_flag;
        u32 arrivals;  // route carriages in state 1 at the station
        // A shuttle state of -1 means that no shuttle is put on the track, and the second state is
        // compared only when there are two arrivals.
        s32 shuttle_state, first_state, second_state;
    };
    const std::vector<arrival_case> cases = {
        {"no shuttle waiting", 0, 1, -1, 3, 0},
        {"waiting shuttle released", 0, 1, 3, 2, 0},
        {"hold keeps the shuttle", 1, 1, 2, 3, 0},
        {"two arrivals raise it twice", 0, 2, 4, 2, 2},
    };
    for (const arrival_case& c : cases) {
        traffic m;
        m.in[meeting];
        if (c.shuttle_state != -1) m.put(shuttle(m.ctx, 0), 2, 2);
        set(m.ctx, hold, c.hold_flag);
        // Arrivals fill the slots from 7 downwards with carriages 0 and 1; the shuttle uses
        // carriage 2 and so stays separate.
        for (u32 k = 0; k < c.arrivals; ++k) m.in[station].insert(m.put(route(m.ctx, 7 - k), k, 1));
        m.frame();
        EXPECT_EQ(word(m.ctx, hold), 0) << c.name;
        if (c.shuttle_state != -1) { EXPECT_EQ(shuttle(m.ctx, 0).state(), c.shuttle_state) << c.name; }
        EXPECT_EQ(route(m.ctx, 7).state(), c.first_state) << c.name;
        if (c.arrivals > 1) { EXPECT_EQ(route(m.ctx, 6).state(), c.second_state) << c.name; }
    }
}

// Reaching the exit zone raises the state by one from wherever it is: 2 becomes 3 here, where the
// full cycle goes from 3 to 4. The hiding and the countdown of 180 are the same.
TEST(carriage_traffic, a_route_carriage_leaving_from_the_wait_is_hidden_in_state_3) {
    traffic m;
    const carriage_slot s = route(m.ctx, 0);
    m.in[exit_zone].insert(m.put(s, 0, 2));
    s.set_route_countdown(5);
    m.frame();
    EXPECT_EQ(s.state(), 3);
    EXPECT_EQ(s.route_countdown(), 180);
    EXPECT_FALSE(shown(m.ctx, 0));
}

// A state without a table word leaves its slot untouched. The shuttle table ends at 4 and the
// route table at 5, so 5 is already outside for a shuttle but still a real step for a route
// carriage.
TEST(carriage_traffic, states_outside_the_tables_and_foreign_words) {
    for (s32 state : {5, 6, -1, 100}) {
        traffic m;
        const carriage_slot a = shuttle(m.ctx, 0), b = route(m.ctx, 0);
        m.put(a, 0, state == 6 ? 5 : state);
        m.put(b, 1, state);
        a.set_countdown(9), b.set_route_countdown(9);
        m.frame();
        EXPECT_EQ(a.state(), state == 6 ? 5 : state);
        EXPECT_EQ(b.state(), state == 5 ? 5 : state);
        EXPECT_EQ(a.countdown(), 9);
    }
    // A table word that leads outside the controller runs as the image's code.
    traffic m;
    const u32 foreign = at(0x9000);
    // Replaces the word for shuttle state 0. The controller must call that address once and do
    // nothing of its own for the step, so the shuttle stays parked in state 0.
    guest_write32(m.ctx, at(0x3a8), foreign);
    stub_at(foreign, [&](guest_context& c) { m.record(foreign, c, 0); });
    const carriage_slot a = shuttle(m.ctx, 1);
    m.put(a, 0, 0);
    m.frame();
    EXPECT_EQ(m.to({foreign}).size(), 1u);
    EXPECT_EQ(a.state(), 0);
    EXPECT_TRUE(m.places().empty());
}

TEST(carriage_traffic, a_missing_zone_contains_nothing) {
    traffic m;
    set(m.ctx, zones + 4 * 6, 0);
    const carriage_slot s = shuttle(m.ctx, 0);
    m.in[0].insert(m.put(s, 0, 1));
    m.frame();
    EXPECT_EQ(s.state(), 1);
}
