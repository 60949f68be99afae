/*
 * Checks the status flag words, the two ways a weapon hit reaches its target, and the choice of
 * the aim target, all on simulated guest memory. hit_fixture prepares one weapon, its damage row,
 * its item and a target, and records the calls that would leave the hit code. weapon_hit_apply
 * fills and posts a message, counts the hit for the item and pushes the target, whereas
 * weapon_damage_event_post only posts an event. Several tests plant leftover values first, to tell
 * fields that are written from fields that are left alone.
 */
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/camera/camera.h"
#include "game/main/hooks/game_hooks.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/long_vector.h"
#include "game/records/player_private_fields.h"
#include "game/records/weapon_damage_row.h"
#include "runtime/core/game_hook_links.h"
#include "tests/game/main/call_recorder.h"

namespace {

TEST(status_flags, test_set_clear_and_the_two_clears) {
    game_machine m;
    guest_context& ctx = m.ctx;
    status_flag_word.set(ctx, 0);
    EXPECT_EQ(call<status_flags_test>(ctx, 0u), 0u);
    EXPECT_EQ(call<status_flags_test>(ctx, status_bits::combo_any), 0u);
    // The mask 56 covers the three combo bits. The result is 1 whichever of them matched, not the
    // matching bit, and an empty mask gives 0 even while flags are set.
    for (u32 bit : {status_bits::combo_0, status_bits::combo_1, status_bits::combo_2}) {
        status_flag_word.set(ctx, bit | status_bits::primary);
        EXPECT_EQ(call<status_flags_test>(ctx, 56u), 1u) << bit;
        EXPECT_EQ(call<status_flags_test>(ctx, 0u), 0u) << bit;
    }

    status_flag_word.set(ctx, 0);
    // Setting and clearing both return the whole word after the change, not the bits that were
    // passed in.
    EXPECT_EQ(call<status_flags_set>(ctx, 0x11u), 0x11u);
    EXPECT_EQ(call<status_flags_set>(ctx, 0x1u), 0x11u);  // already set: unchanged
    EXPECT_EQ(status_flag_word(ctx), 0x11u);
    EXPECT_EQ(call<status_flags_clear>(ctx, 0x10u), 0x1u);
    EXPECT_EQ(status_flag_word(ctx), 0x1u);

    // The two words are cleared separately: clear_all leaves the second at 7, and only the init
    // call resets both at once.
    status_flag_word.set(ctx, 0x3f);
    status_word_2.set(ctx, 7);
    call<status_flags_clear_all>(ctx, 0u);
    EXPECT_EQ(status_flag_word(ctx), 0u);
    EXPECT_EQ(status_word_2(ctx), 7u);
    call<status_flags2_clear>(ctx);
    EXPECT_EQ(status_word_2(ctx), 0u);
    status_flag_word.set(ctx, 0x20), status_word_2.set(ctx, 9);
    call<status_flags_init>(ctx);
    EXPECT_EQ(status_flag_word(ctx), 0u);
    EXPECT_EQ(status_word_2(ctx), 0u);
}

constexpr u32 source_at = 0x80140000, target_at = 0x80140200, rows_at = 0x80141000, value_at = 0x80141100,
              point_at = 0x80141200, motion_at = 0x80141300;
constexpr u32 weapon = 3, column = 1, item = 20;

// Weapon 3 with a damage row in column 1, its item's tally, a source and a
// target with a motion record; the neighbours are recording stand-ins.
struct hit_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    game_object target{ctx, target_at};
    short_vector point{ctx, point_at};
    // 99 differs from both expected values, 1 and 0, so a push that never happened cannot pass for
    // a correct one.
    u32 push_lock = 99, push_force = 99;

    hit_fixture() {
        const weapon_definition w = weapon_table(ctx, weapon);
        w.set_hit_tally(1);
        w.set_item((s16)item);
        w.set_damage_rows(rows_at);
        const weapon_damage_row row(ctx, rows_at + weapon_damage_row::record_size * column);
        row.set_amount(300);
        row.set_damage_class(2);
        row.set_knock_back(10);
        item_definitions(ctx, item).set_message_value(value_at);
        guest_write16(ctx, value_at, 777);
        current_object.set(ctx, source_at);
        target.set_motion(motion_at);
        target.set_aim_point(0, 100), target.set_aim_point(2, 400);
        point.set_x(-200), point.set_y(-50), point.set_z(0);
        log.watch_all({object_post_hit::address, message_queue_push::address});
        // a unit vector of direction (3, 0, 4)
        log.watch(vector_normalize::address, 0, [](guest_context& c) {
            // In 4.12 fixed point, where 4096 is one, 0.6 and 0.8 round to 2458 and 3277. The
            // answer is fixed whatever the input, so these tests do not check the vector handed
            // in.
            const long_vector out(c, c.a1());
            out.set_x(2458), out.set_y(0), out.set_z(3277);
        });
        log.watch(object_push::address, 1, [this](guest_context& c) {
            // The first four arguments travel in registers; the fifth and sixth lie on the guest
            // stack at sp + 16 and sp + 20.
            push_lock = guest_read32(c, c.sp() + 16);
            push_force = guest_read32(c, c.sp() + 20);
        });
    }
    // Junk in the upper halves checks that only the low 16 bits of weapon and column are used.
    void hit() { call<weapon_hit_apply>(ctx, target, point, weapon | 0xabcd0000u, column | 0x55550000u); }
    u16 tally() { return item_states(ctx, item).stamp(); }
};

TEST(weapon_hit_apply, fills_the_hit_message_and_posts_it_from_the_current_object) {
    hit_fixture f;
    const damage_message d = hit_damage_message(f.ctx);
    // Leftovers in the shared message: the flags must be reset to 0, while the origin and
    // knock-back fields must come through unchanged.
    d.set_flags(0xff), d.set_origin_xy(0x12345678), d.set_origin_z(0x4321), d.set_knock_back(7);
    d.set_knock_back_strength(0x999);
    f.hit();
    EXPECT_EQ(d.flags(), 0u);
    EXPECT_EQ(d.damage(), 300);
    EXPECT_EQ(d.damage_class(), 2);
    EXPECT_EQ(d.impact_xy(), f.point.xy_word());
    EXPECT_EQ((s16)d.impact_z(), 0);
    EXPECT_EQ(d.info(), weapon);
    EXPECT_EQ(d.origin_xy(), 0x12345678u);  // the rest stays as it was
    EXPECT_EQ(d.origin_z(), 0x4321);
    EXPECT_EQ(d.knock_back(), 7);
    EXPECT_EQ(d.knock_back_strength(), 0x999);
    const auto posts = f.log.to(object_post_hit::address);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].a0, source_at);
    EXPECT_EQ(posts[0].a1, target_at);
    EXPECT_EQ(posts[0].a2, hit_damage_message.address);
    // The hit is posted before the push is worked out, and a tally that is not yet full adds no
    // message.
    EXPECT_EQ(f.log.order(), (std::vector<u32>{object_post_hit::address, vector_normalize::address, object_push::address}));
}

TEST(weapon_hit_apply, tally_saturates_and_the_hit_that_fills_it_pushes_one_message) {
    struct row {
        u16 start, increment, after;
        size_t messages;
    };
    // The cap is 4096: 4000 + 200 stops there and sends the message, while 4096 + 5 stays put and
    // sends none. In the last row 65533 is not pulled down to the cap.
    for (const row& r : {row{4095, 1, 4096, 1}, row{4000, 200, 4096, 1}, row{4096, 5, 4096, 0}, row{100, 5, 105, 0},
                         row{65535 - 2, 0, 65535 - 2, 0}}) {
        hit_fixture f;
        item_states(f.ctx, item).set_stamp(r.start);
        weapon_table(f.ctx, weapon).set_hit_tally(r.increment);
        f.hit();
        EXPECT_EQ(f.tally(), r.after) << r.start << " + " << r.increment;
        const auto messages = f.log.to(message_queue_push::address);
        ASSERT_EQ(messages.size(), r.messages) << r.start << " + " << r.increment;
        if (r.messages) {
            EXPECT_EQ(messages[0].a0, 850u);
            EXPECT_EQ(messages[0].a1, 42u);
            // The item definition holds an address; the message carries the halfword stored there.
            EXPECT_EQ(messages[0].a2, 777u);
        }
    }
    // a second hit after the one that filled it: no further message
    hit_fixture f;
    item_states(f.ctx, item).set_stamp(4095);
    f.hit();
    f.hit();
    EXPECT_EQ(f.tally(), 4096);
    EXPECT_EQ(f.log.to(message_queue_push::address).size(), 1u);
}

TEST(weapon_hit_apply, item_index_outside_the_item_tables_counts_nothing) {
    // -1 and 211 lie just outside the table on either side, and 0x7fff is the largest index a
    // signed halfword can hold.
    for (s16 bad : {s16(-1), s16(211), s16(0x7fff)}) {
        hit_fixture f;
        weapon_table(f.ctx, weapon).set_item(bad);
        // Item 210 is one hit short of full, so an index clamped to the last entry would show up
        // as a changed tally and a message.
        item_states(f.ctx, 210).set_stamp(4095);
        f.hit();
        EXPECT_TRUE(f.log.to(message_queue_push::address).empty()) << bad;
        EXPECT_EQ(item_states(f.ctx, 210).stamp(), 4095) << bad;
        EXPECT_EQ(f.log.to(object_post_hit::address).size(), 1u) << bad;  // the hit itself still lands
        EXPECT_EQ(f.log.to(object_push::address).size(), 1u) << bad;
    }
}

TEST(weapon_hit_apply, knock_back_along_the_ground_away_from_the_hit_even_on_a_dead_target) {
    hit_fixture f;
    f.target.set_life_state(-1);
    item_states(f.ctx, item).set_stamp(10);
    f.hit();
    EXPECT_EQ(f.tally(), 11);  // the tally still counts
    const auto normalised = f.log.to(vector_normalize::address);
    ASSERT_EQ(normalised.size(), 1u);
    EXPECT_EQ(normalised[0].a0, normalised[0].a1);  // in place
    const auto pushes = f.log.to(object_push::address);
    ASSERT_EQ(pushes.size(), 1u);
    // The unit vector is multiplied by the row's knock-back of 10 without scaling back by 4096.
    // The z part, 32770, no longer fits a signed halfword, so the arguments must be full words.
    EXPECT_EQ(pushes[0], (recorded_call{object_push::address, target_at, 2458u * 10, 0, 3277u * 10}));
    EXPECT_EQ(f.push_lock, 1u);
    EXPECT_EQ(f.push_force, 0u);
}

TEST(weapon_hit_apply, no_knock_back_without_motion_record_or_strength) {
    // Case 0 removes the motion record, case 1 the strength. Either one skips the normalising as
    // well as the push.
    for (int which = 0; which < 2; ++which) {
        hit_fixture f;
        if (which == 0) f.target.set_motion(0);
        else weapon_damage_row(f.ctx, rows_at + 8 * column).set_knock_back(0);
        f.hit();
        EXPECT_TRUE(f.log.to(object_push::address).empty()) << which;
        EXPECT_TRUE(f.log.to(vector_normalize::address).empty()) << which;
    }
}

TEST(weapon_damage_event_post, posts_a_damage_event_from_the_row_without_tally_or_knock_back) {
    hit_fixture f;
    f.log.watch(object_event_post::address);
    f.target.set_life_state(-1);
    const object_event e = event_scratch(f.ctx);
    // These two event fields are not written by the post, so what an earlier event left in them
    // goes out with this one.
    e.set_second_xy(0xdeadbeef), e.set_hit_flags(0x55);
    // One more counted hit would fill the tally and push a message, so a stray count could not go
    // unnoticed.
    item_states(f.ctx, item).set_stamp(4095);
    call<weapon_damage_event_post>(f.ctx, f.target, f.point, weapon | 0x10000u, column);
    EXPECT_EQ(e.type(), event_type::damage);
    EXPECT_EQ(e.source(), source_at);
    EXPECT_EQ(e.info(), weapon);
    // The damage class sits in the upper half and the amount in the lower: class 2 and amount 300
    // make 0x2012c.
    EXPECT_EQ(e.value(), (2u << 16) | 300u);
    EXPECT_EQ(e.first_xy(), f.point.xy_word());
    EXPECT_EQ(e.first_z(), 0);
    EXPECT_EQ(e.second_xy(), 0xdeadbeefu);
    EXPECT_EQ(e.hit_flags(), 0x55u);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{object_event_post::address}));
    EXPECT_EQ(f.log.calls[0].a0, event_scratch.address);
    EXPECT_EQ(f.log.calls[0].a1, target_at);
    EXPECT_EQ(f.tally(), 4095);
}

TEST(aim_target_pick, scope_view_and_weapon_state_flags_choose_held_or_candidate) {
    constexpr u32 hero_at = 0x80150000, char_at = 0x80150400, private_at = 0x80151000;
    struct row {
        bool scope;
        u16 flags;
        u32 held, candidate, expected;
    };
    // Scope view wins over the flags and gives 0. Otherwise free_aim returns the locked target
    // although a candidate exists, and target_ahead falls back to the candidate when nothing is
    // locked. The other flags tried here yield 0 even with both targets present.
    const row rows[] = {
        {true, aim_bits::free_aim, 0x80160000, 0x80170000, 0},
        {false, 0, 0x80160000, 0x80170000, 0},
        {false, aim_bits::holds_aim | aim_bits::hold_heading, 0x80160000, 0x80170000, 0},
        {false, aim_bits::free_aim, 0x80160000, 0x80170000, 0x80160000},
        {false, aim_bits::target_ahead, 0, 0x80170000, 0x80170000},
        {false, aim_bits::target_ahead, 0, 0, 0},
    };
    for (const row& r : rows) {
        game_machine m;
        guest_context& ctx = m.ctx;
        hero_object.set(ctx, hero_at);
        game_object hero(ctx, hero_at);
        hero.set_character(char_at);
        hero.set_private_block(private_at);
        // 0x10 is present in both cases, so the pick has to look for the scope state itself and
        // not just for a nonzero state.
        character_record(ctx, char_at).set_state(r.scope ? character_state::scope | 0x10 : 0x10);
        const aim_targets s = player_private(ctx, private_at).weapon_state();
        s.set_flags(r.flags);
        s.set_locked_target(r.held);
        s.set_candidate(r.candidate);
        EXPECT_EQ(call<aim_target_pick>(ctx), r.expected) << r.scope << " " << r.flags << " " << r.held;
    }
}

TEST(aim_target_pick, the_aim_to_view_hook_still_drops_targets_outside_the_view_cone) {
    constexpr u32 hero_at = 0x80150000, char_at = 0x80150400, private_at = 0x80151000, target_at = 0x80160000;
    // The same locked target is put once ahead of the view and once behind it; only the sign of z
    // differs.
    for (s16 z : {s16(1000), s16(-1000)}) {
        game_machine m;
        guest_context& ctx = m.ctx;
        // The hooks must be installed before the pick is called, since the view cone test comes
        // from the hook and not from the pick's own rules.
        install_game_hooks();
        hero_object.set(ctx, hero_at);
        game_object hero(ctx, hero_at);
        hero.set_character(char_at);
        hero.set_private_block(private_at);
        const aim_targets s = player_private(ctx, private_at).weapon_state();
        s.set_flags(aim_bits::free_aim);
        s.set_locked_target(target_at);
        game_object(ctx, target_at).set_aim_point(2, z);
        const view_camera_record v = view_camera_state(ctx);
        // Entries 0, 4 and 8 form the diagonal, so this is the identity with 4096 as one, and the
        // view looks along positive z.
        for (u32 i = 0; i < 9; ++i) v.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        aim_view.aim_to_view = 1;
        aim_view.origin_on = 1;
        EXPECT_EQ(call<aim_target_pick>(ctx), z > 0 ? target_at : 0u) << z;
    }
}

}  // namespace
