/*
 * Checks which animation requests the guest routine character_select_animation writes for the
 * player in a given situation. The fixture lays out the object, its first part and one rule list
 * per posture class in guest memory, so a test sets only the events, states or rules it is about
 * and then calls run(). The expected lists show the layers in order: a request or override, then
 * locomotion, then what the rules of the resulting posture class add. run() reads back as many
 * requests as the routine reports, and whole lists are compared, so order and length count as well
 * as content.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/records/aim_targets.h"
#include "game/records/anim_record.h"
#include "game/records/anim_request.h"
#include "game/records/anim_rule.h"
#include "game/records/part_set.h"
#include "game/records/player_private_fields.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// Written into anim_rule_tests in this order, so the test number of a rule is an index here: 0
// names the first handler and 15 the last. A rule with 16 lies past the table and fails.
constexpr u32 test_handlers[16] = {0x8005320c, 0x80053218, 0x80053224, 0x80053230,
                                   0x80053240, 0x80053264, 0x80053288, 0x800532a4,
                                   0x800532c8, 0x800532d8, 0x800532e8, 0x800532f4,
                                   0x80053300, 0x8005330c, 0x80053318, 0x80053338};
constexpr u32 always = 15;

// Host copy of one request. The defaulted comparison lets a test check a whole vector of them in
// one EXPECT_EQ.
struct entry {
    u16 id;
    s32 rate;
    u32 restart;
    bool operator==(const entry&) const = default;
};
// GoogleTest uses this to print the entries when a comparison fails, for example {3,2681,0}.
std::ostream& operator<<(std::ostream& s, const entry& e) {
    return s << "{" << e.id << "," << e.rate << "," << e.restart << "}";
}
// Host form of one rule, which rules() turns into an 8-byte guest record.
struct rule {
    u32 test;
    u16 id;
    u16 flags;
};

// The hero with a part set, a private block, speed factor 3072 (sa 2681,
// sr 1612) and, for weapon 2, one rule per posture class adding 100 + class.
struct anim_fixture : motion_fixture {
    // The blocks must not overlap. Rule lists lie 0x100 apart, which is room for 32 records of 8
    // bytes, end mark included; a longer list would run into the one of the next class.
    static constexpr u32 set_at = 0x80182000, part_at = set_at + 20, priv_at = 0x80182400,
                         lists_at = 0x80183000, rules_at = 0x80183100, def_at = 0x80184000;
    anim_part first{m.ctx, part_at};
    aim_targets aim = player_private(m.ctx, priv_at).weapon_state();
    anim_fixture() {
        player_object.set(m.ctx, o.at);
        mr.set_speed_scale(3072);
        o.set_part_set(set_at);
        part_set(m.ctx, set_at).set_first_part(part_at);
        o.set_private_block(priv_at);
        first.set_anim_id(0xffff);
        ch.set_action_request(no_action_request);
        weapon_inventory(m.ctx).set_current_weapon(2);
        // The index has to equal the current weapon set one line above, or the selection would not
        // reach these lists.
        anim_rule_table.set(m.ctx, 2, lists_at);
        for (u32 i = 0; i < 16; ++i) anim_rule_tests.set(m.ctx, i, test_handlers[i]);
        // The default rule makes the posture class visible in the result: a last entry of 104
        // means class 4 was chosen.
        for (u32 c = 0; c < anim_posture_classes; ++c)
            rules(c, {{always, (u16)(100 + c), 0}});
    }
    // Replaces the list of one class: records are written from the start of its block and the
    // pointer in the weapon's table is set to it. Older records behind the new end mark stay in
    // memory but are not reached.
    void rules(u32 cls, std::vector<rule> list) {
        const u32 at = rules_at + 0x100 * cls;
        guest_write32(m.ctx, lists_at + 4 * cls, at);
        // The end is marked in the animation id, not in the test number, so an empty list still
        // becomes one valid end record.
        list.push_back({0, anim_rule_end, 0});
        for (u32 i = 0; i < list.size(); ++i) {
            anim_rule r(m.ctx, at + 8 * i);
            r.set_test(list[i].test);
            r.set_anim_id(list[i].id);
            r.set_flags(list[i].flags);
        }
    }
    // Runs the selection on the current guest state and copies out the reported number of
    // requests. A second call starts from what the first one left behind, which the request test
    // relies on.
    std::vector<entry> run() {
        const u32 n = call<character_select_animation>(m.ctx, o.at, anim_requests.address);
        std::vector<entry> out;
        for (u32 i = 0; i < n; ++i) {
            const anim_request r = anim_requests(m.ctx, i);
            out.push_back({r.anim_id(), r.rate(), r.restart()});
        }
        return out;
    }
};

// Each row gives events, state, flags and mode, and the list they must produce. With event 0x20
// the walk entry 3 comes out at rate 2681, followed by 104, the default rule of class 4.
TEST(player_animation, override_and_locomotion_layers_set_the_posture_class) {
    struct case_ {
        u32 ev, st, flags_c, mode;
        std::vector<entry> want;
    };
    // Two kinds of override show up here. Events 0x80 and 0x400 alone put an entry in front and
    // leave locomotion below it, giving three entries; rows ending in 100 have one entry that
    // takes the place of locomotion and selects class 0.
    const case_ cases[] = {
        {0, 0, 0, 0, {{0, 0, 0}, {101, 0, 0}}},
        {0x20, 0, 0, 0, {{3, 2681, 0}, {104, 0, 0}}},
        {0x30, 0, 0, 0, {{9, 1612, 0}, {106, 0, 0}}},   // running wins over walking
        {0x30, 0, 0, 1, {{10, 1612, 0}, {105, 0, 0}}},
        {0x08, 0, 0, 0, {{6, 2681, 0}, {104, 0, 0}}},
        {0, 0x40000000, 0, 0, {{47, 0, 0}, {102, 0, 0}}},
        {0x40000008, 0, 0, 0, {{38, 2681, 0}, {103, 0, 0}}},
        {0x20, 0x40000000, 0, 0, {{37, 2681, 0}, {103, 0, 0}}},
        {0x10, 0, 0x1000, 0, {{15, 2681, 0}, {107, 0, 0}}},  // the brake before running
        {0, 0x4000000, 0, 0, {{2, 0, 0}, {108, 0, 0}}},
        {0, 0x10000000, 0, 0, {{22, 0, 0}, {100, 0, 0}}},
        {0x80, 0, 0, 0, {{11, 3900, 0}, {0, 0, 0}, {101, 0, 0}}},
        {0x400 | 0x20, 0, 0, 0, {{14, 7000, 0}, {3, 2681, 0}, {104, 0, 0}}},
        {0x2 | 0x80, 0, 0, 0, {{20, 0, 0}, {100, 0, 0}}},
        {0x40000 | 0x20, 0, 0, 0, {{21, 0, 0}, {100, 0, 0}}},
        // The stop while grabbing writes nothing and hides the hit reaction.
        {0x40000 | 0x80, 0x10000000, 0, 0, {{22, 0, 0}, {100, 0, 0}}},
        {0x100000, 0, 0, 0, {{24, 0, 0}, {100, 0, 0}}},
    };
    for (const auto& c : cases) {
        anim_fixture f;
        f.ch.set_events(c.ev);
        f.ch.set_state(c.st);
        f.o.set_flags_c(c.flags_c);
        f.ch.set_mode(c.mode);
        EXPECT_EQ(f.run(), c.want) << std::hex << c.ev << " " << c.st << " " << c.flags_c;
    }
}

// The player stands at y 100 and larger y is lower, so a floor at 300 is 200 units down and no
// fall, while 301 is 201 units and a fall. A floor reference of 0 counts as no floor, and either
// of the two state bits prevents the fall.
TEST(player_animation, falls_only_from_201_units_or_with_no_floor) {
    struct case_ {
        s16 floor_y;
        u32 ref, st;
        bool falls;
    };
    const case_ cases[] = {{300, 1, 0, false}, {301, 1, 0, true}, {0, 0, 0, true},
                           {301, 1, 0x4000000, false}, {301, 1, 0x400000, false}};
    for (const auto& c : cases) {
        anim_fixture f;
        f.place(0, 100, 0);
        f.o.set_flags_c(flags_c_bits::airborne);
        f.floor_at(c.floor_y, -4096, c.ref);
        f.ch.set_state(c.st);
        f.ch.set_events(0x80);  // hidden by a fall
        const auto got = f.run();
        ASSERT_FALSE(got.empty());
        // Entry 11 is the reaction to event 0x80, so seeing it first proves that no fall was
        // chosen.
        EXPECT_EQ(got[0].id, c.falls ? 20 : 11) << c.floor_y << " " << c.ref;
        if (c.falls) {
            EXPECT_EQ(got, (std::vector<entry>{{20, 0, 0}, {100, 0, 0}}));
        }
    }
}

// The low half of 0x00030007 is the animation id 7. With no bone list the animation takes the full
// body and only the class 0 rule follows; with a list, walking is still added after it.
TEST(player_animation, a_request_is_played_once_and_a_full_body_one_ends_the_choice) {
    for (u32 bones : {0u, 0x80190000u}) {
        anim_fixture f;
        anim_record(f.m.ctx, anim_fixture::def_at).set_bone_list(bones);
        auto& lookup = stub_at<anim_lookup>([](guest_context& c) { c.v0() = anim_fixture::def_at; });
        f.ch.set_action_request(0x00030007);
        f.ch.set_events(0x20);
        const auto got = f.run();
        ASSERT_EQ(lookup.calls.size(), 1u);
        EXPECT_EQ(f.ch.action_request(), no_action_request);
        if (bones == 0)
            EXPECT_EQ(got, (std::vector<entry>{{7, 0, 0}, {100, 0, 0}}));
        else
            EXPECT_EQ(got, (std::vector<entry>{{7, 0, 0}, {3, 2681, 0}, {104, 0, 0}}));
        // The first run cleared the request, so the same state now yields plain walking for both
        // kinds of animation.
        EXPECT_TRUE(f.run() == (std::vector<entry>{{3, 2681, 0}, {104, 0, 0}}));
    }
}

// Follows one list through its flags. Rule 50 is added at the running rate and goes on, 51 and 55
// fail, 52 passes and is overwritten by 53, and 54 passes without adding an entry. As 54 lacks
// go_on, the list stops there and 56 is not reached.
TEST(player_animation, rule_flags_speed_replace_continue_and_stop) {
    {
    anim_fixture f;
    f.ch.set_events(0x2000);
    f.rules(1, {{always, 50, anim_rule_bits::go_on | anim_rule_bits::speed_run},
                {1, 51, anim_rule_bits::go_on},        // ev 0x4000: fails
                {16, 55, anim_rule_bits::go_on},       // no such test: fails
                {0, 52, anim_rule_bits::go_on | anim_rule_bits::speed_run | anim_rule_bits::speed_zero},
                {always, 53, anim_rule_bits::replace_last | anim_rule_bits::go_on},
                {always, 54, anim_rule_bits::no_entry},
                {always, 56, 0}});
    EXPECT_EQ(f.run(), (std::vector<entry>{{0, 0, 0}, {50, 1612, 0}, {53, 0, 0}}));
    }
    {
    anim_fixture g;  // a replacing first rule overwrites the locomotion entry
    g.rules(1, {{always, 60, anim_rule_bits::replace_last}});
    // This flag on the object comes out as restart 1 in the entry.
    g.o.set_anim_request_flags(2);
    EXPECT_EQ(g.run(), (std::vector<entry>{{60, 0, 1}}));
    }
    {
    anim_fixture h;  // an empty list adds nothing
    h.rules(1, {});
    EXPECT_EQ(h.run(), (std::vector<entry>{{0, 0, 0}}));
    }
}

// Puts a single rule with the test number under check into the list, so the last entry is 70
// exactly when that test passes. Number 14, for instance, passes with a locked target or with a
// countdown of 3, but not with neither.
TEST(player_animation, aim_and_request_tests) {
    struct case_ {
        u32 code, ev, aiming, locked, countdown, request;
        bool passes;
    };
    const case_ cases[] = {
        {4, 0x2000, 1, 0, 0, 0xffff, true},  {4, 0x2000, 0, 0, 0, 0xffff, false},
        {13, 0, 1, 0, 0, 0xffff, true},      {14, 0, 0, 1, 0, 0xffff, true},
        {14, 0, 0, 0, 3, 0xffff, true},      {14, 0, 0, 0, 0, 0xffff, false},
        {12, 0, 0, 0, 0, 32, true},          {12, 0, 0, 0, 0, 33, false},
        {11, 1, 0, 0, 0, 0xffff, true},      {8, 0x1000000, 0, 0, 0, 0xffff, true},
    };
    for (const auto& c : cases) {
        anim_fixture f;
        // A bone list other than 0 keeps a pending request from ending the choice, so locomotion
        // can still set the class.
        anim_record(f.m.ctx, anim_fixture::def_at).set_bone_list(1);
        stub_at<anim_lookup>([](guest_context& ctx) { ctx.v0() = anim_fixture::def_at; });
        f.ch.set_events(c.ev);
        f.aim.set_aiming(c.aiming);
        f.aim.set_target_locked(c.locked);
        f.ch.set_action_countdown((u16)c.countdown);
        f.ch.set_action_request(c.request);
        const u32 cls = c.request == 0xffff ? 1 : 0;
        f.rules(cls, {{c.code, 70, 0}});
        // Rows with a request get the rule in class 0 and class 1, so the check holds whichever of
        // the two is selected.
        if (cls == 0) f.rules(1, {{c.code, 70, 0}});
        const auto got = f.run();
        EXPECT_EQ(got.back().id == 70, c.passes) << c.code << " " << std::hex << c.ev;
    }
}

// Test 5 needs more than its event and aiming: the slot of the base animation must be 0, and a set
// slot mask blocks it unless the part has flag 0x10000. The last two rows differ only in the
// part's animation, and just 27 resets the previous id.
TEST(player_animation, weapon_raise_rules_wait_for_the_base_animation) {
    struct case_ {
        u8 lead_slot;
        u32 slot_mask, part_flags;
        u16 part_id;
        bool adds, marks;
    };
    const case_ cases[] = {
        {0, 0, 0, 5, true, false},
        {1, 0, 0, 5, false, false},
        {0, 2, 0, 5, false, false},
        {0, 2, 0x10000, 5, true, false},
        {0, 0, 0x90000, 27, true, true},
        {0, 0, 0x90000, 30, true, false},
    };
    for (const auto& c : cases) {
        anim_fixture f;
        anim_slot_table.set(f.m.ctx, 0, c.lead_slot);
        f.ch.set_slot_mask(c.slot_mask);
        f.first.set_flags(c.part_flags);
        f.first.set_anim_id(c.part_id);
        // Starts at a value other than 0xffff, so that the reset can be told from no change.
        f.first.set_previous_id(1);
        f.ch.set_events(0x4000);
        f.aim.set_aiming(1);
        f.rules(1, {{5, 80, 0}});
        const auto got = f.run();
        EXPECT_EQ(got.back().id == 80, c.adds) << (int)c.lead_slot << " " << c.part_flags;
        EXPECT_EQ(f.first.previous_id() == 0xffff, c.marks);
    }
}

TEST(player_animation, data_from_the_disc_stays_inside_the_list) {
    {
    anim_fixture f;  // a list of passing rules longer than the buffer, and no end mark
    const u32 at = anim_fixture::rules_at + 0x100;
    // These 32 records fill the block of class 1 completely and overwrite its end mark, leaving
    // the capacity of the request list as the limit under test.
    for (u32 i = 0; i < 32; ++i) {
        anim_rule r(f.m.ctx, at + 8 * i);
        r.set_test(always);
        r.set_anim_id((u16)(200 + i));
        r.set_flags(anim_rule_bits::go_on);
    }
    // A marker right behind the last slot, which a request written past the capacity would change.
    const u32 behind = anim_requests.address_of(anim_request_capacity);
    guest_write32(f.m.ctx, behind, 0x12345678);
    EXPECT_EQ(call<character_select_animation>(f.m.ctx, f.o.at, anim_requests.address),
              anim_request_capacity);
    EXPECT_EQ(guest_read32(f.m.ctx, behind), 0x12345678u);
    }
    {
    anim_fixture b;  // replacing rules that add nothing never move the write position below the list
    // The marker sits one record below the list. The first replacing rule steps back over the
    // standing entry and adds nothing; if the second stepped back again, rule 62 would be written
    // here instead of into the first slot.
    const u32 before = anim_requests.address - anim_request::record_size;
    guest_write32(b.m.ctx, before, 0x12345678);
    anim_slot_table.set(b.m.ctx, 0, 1);  // the standing entry's slot: codes 5..8 add nothing
    b.ch.set_events(0x1000000);          // code 8 passes
    b.rules(1, {{8, 60, anim_rule_bits::replace_last | anim_rule_bits::go_on},
                {8, 61, anim_rule_bits::replace_last | anim_rule_bits::go_on},
                {always, 62, 0}});
    EXPECT_EQ(b.run(), (std::vector<entry>{{62, 0, 0}}));
    EXPECT_EQ(guest_read32(b.m.ctx, before), 0x12345678u);
    }
    {
    anim_fixture g;  // a weapon number from save data past the table
    weapon_inventory(g.m.ctx).set_current_weapon(9);
    EXPECT_EQ(g.run(), (std::vector<entry>{{0, 0, 0}}));
    }
    {
    anim_fixture h;  // a test word naming other code runs it
    anim_rule_tests.set(h.m.ctx, 3, 0x80190000);
    // The replaced routine returns 1, which lets the rule pass and add 90.
    h.log.watch(0x80190000, 1);
    h.rules(1, {{3, 90, 0}});
    EXPECT_EQ(h.run().back().id, 90);
    }
}

}  // namespace
