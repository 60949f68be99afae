/*
 * Checks what a hit does to an object, a guarding object or the player, and how kills and object
 * sounds are carried out. A test sets factors, flags and health, then calls hit, which fills the
 * message in guest memory and runs object_hit_react; results are read from the target's records
 * and from the calls the stubs recorded. The player's health and armour live in the weapon
 * inventory, while other objects carry their own health. The player object, the modifier flags and
 * the factor table steer the outcome, so cases build a fresh scene each to start from known
 * values.
 */
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/character_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/weapon_inventory_record.h"
#include "tests/game/main/objects/object_fixture.h"
#include "tests/support/general_turn.h"

namespace {
constexpr u32 message = 0x80170000, character_block = 0x80171000;
constexpr u32 column = 2;

// A target object of class 3 (damage column 2, initial health 200) with its
// aim point at the origin, an attacker object at (0, 0, 100), and the
// neighbours replaced: normalising gives +-4096 along the larger axis.
struct hit_scene : object_fixture {
    guest_stub& push = stub_at<object_push>(1);
    // The returned 77 acts as the sound handle that later checks expect to find stored or stopped.
    guest_stub& play = stub_at<sound_play>(77);
    guest_stub& stop = stub_at<sound_stop>(0);
    guest_stub& action = stub_at<character_request_action>(0);
    guest_stub& mark = stub_at<object_tree_mark_dying>(0);
    // Writes just the second halfword of the result, the heading; the death test looks for this
    // 1234 in the character record.
    guest_stub& angles = stub_at<angles_toward_point>([](guest_context& c) { guest_write16(c, c.a2() + 2, 1234); });
    guest_stub& counter = stub_at<state_counter_step>(0);
    // Keeps the sign of the largest component and drops the others, so (0, 0, -100) becomes (0, 0,
    // -4096). All three words are read before any is written, so input and output may be the same
    // address. On a tie the earlier axis wins.
    guest_stub& normalize = stub_at<vector_normalize_scaled>([](guest_context& c) {
        s32 v[3], best = 0;
        for (u32 i = 0; i < 3; ++i) {
            v[i] = (s32)guest_read32(c, c.a0() + 4 * i);
            if (std::abs(v[i]) > std::abs(v[best])) best = (s32)i;
        }
        for (u32 i = 0; i < 3; ++i) guest_write32(c, c.a1() + 4 * i, (s32)i == best ? (v[i] < 0 ? -4096 : 4096) : 0);
    });
    // Declared ahead of cls on purpose: cls looks up class 3 in the class table, so the target of
    // that class has to be added first.
    game_object target, attacker;
    class_descriptor cls;
    damage_message msg{m.ctx, message};

    hit_scene()
        : target(add_object(3, 1)), attacker(add_object(4, 2)), cls(m.ctx, class_table(m.ctx, 3)) {
        cls.set_damage_column((u8)column);
        cls.set_health(200);
        cls.set_hit_sound(0x41);
        cls.set_death_sounds(0x42);
        target.set_health(100);
        attacker.set_aim_point(2, 100);
    }
    // One row per damage class and one column per kind of target, in a flat table.
    void factor(u32 kind, u32 col, s16 f) { damage_factor_table.set(m.ctx, damage_factor_columns * kind + col, f); }
    // A source of 0 means the scene's attacker. Knock-back fields are not touched here, so set
    // them before calling.
    void hit(u16 damage, u32 flags = 0, u32 source = 0) {
        msg.set_damage(damage);
        msg.set_flags(flags);
        call<object_hit_react>(m.ctx, target.at, source ? source : attacker.at, message);
    }
    // Makes the target the player's character with its records.
    player_private make_player(s32 health) {
        target.set_object_flags(object_flags::character);
        target.set_character(character_block);
        target.set_private_block(character_block + 0x400);
        player_private p(m.ctx, target.private_block());
        // No pain sound is playing yet; the handle of the first one replaces this value.
        p.set_pain_sound(-1);
        weapon_inventory(m.ctx).set_health(health);
        player_object.set(m.ctx, target.at);
        return p;
    }
};
}  // namespace

TEST(hit_reaction, damage_from_class_and_column_on_an_object) {
    struct case_ {
        const char* what;
        u16 damage;
        s16 factor;
        u32 flags_c, flags_b, modifiers;
        bool by_player;
        s16 health, want_health;
        bool want_hurt, want_killed;
    };
    // The top four bits of the damage word pick the factor row, the rest is the amount: 0x1050 is
    // row 1, amount 80, and 80 * 12 >> 4 = 60 leaves 40 of 100. A negative factor heals by its own
    // size whatever the amount, up to the class health of 200: 190 + 60 gives 200. Quad damage
    // multiplies after scaling: 5 * 16 >> 4 = 5, times four is 20. Healing also sets the hurt bit,
    // while a killing hit does not.
    const case_ cases[] = {
        {"amount 80, factor 12", 0x1050, 12, 0, 0, 0, false, 100, 40, true, false},
        {"factor 0", 0x1050, 0, 0, 0, 0, false, 100, 100, false, false},
        {"negative factor heals", 0x1050, -5, 0, 0, 0, false, 100, 105, true, false},
        {"healing stops at the class health", 0x1050, -60, 0, 0, 0, false, 190, 200, true, false},
        {"small hit still does 1", 0x1001, 1, 0, 0, 0, false, 100, 99, true, false},
        {"takes no damage", 0x1050, 12, flags_c_bits::no_damage, 0, 0, false, 100, 100, false, false},
        {"four times by the player", 0x1005, 16, 0, 0, play_modifier::quad_damage, true, 100, 80, true, false},
        {"four times, not the player", 0x1005, 16, 0, 0, play_modifier::quad_damage, false, 100, 95, true, false},
        {"clamped and killed", 0x1fff, 127, 0, 0, 0, false, 100, 100 - 0x3fff, false, true},
        {"2064 x 127 >> 4: 0x3fff", 0x1810, 127, 0, 0, 0, false, 0x3fff + 100, 100, true, false},
        {"2048 x 128 >> 4: 0x4000, held at 0x3fff", 0x1800, 128, 0, 0, 0, false, 0x3fff + 100, 100, true, false},
        {"health stops at 0", 0x1fff, 127, 0, flags_b_bits::health_floor, 0, false, 100, 0, false, false},
    };
    for (auto c : cases) {
        hit_scene s;
        s.factor(1, column, c.factor);
        s.target.set_flags_c(c.flags_c);
        s.target.set_flags_b(c.flags_b);
        s.target.set_health(c.health);
        play_modifier_flags.set(s.m.ctx, c.modifiers);
        // Quad damage counts for hits by the player object, so the attacker has to be that object
        // for the factor of four to apply.
        if (c.by_player) player_object.set(s.m.ctx, s.attacker.at);
        s.hit(c.damage);
        EXPECT_EQ(s.target.health(), c.want_health) << c.what;
        EXPECT_EQ(((s.target.flags_e() & flags_e_bits::hurt) != 0), c.want_hurt) << c.what;
        EXPECT_EQ(s.target.has_flags_b(flags_b_bits::killed), c.want_killed) << c.what;
        EXPECT_EQ(s.mark.calls.size(), c.want_killed ? 1u : 0u) << c.what;
        ASSERT_GE(s.play.calls.size(), 1u) << c.what;  // the hit sound plays whatever the damage
        EXPECT_EQ(s.play.calls[0].a[0], 0x41u) << c.what;
        EXPECT_EQ(s.play.calls[0].a[2], s.target.position_address(0)) << c.what;
    }
}

TEST(hit_reaction, guard_faces_the_attacker_and_knock_back_points_away) {
    struct case_ { const char* what; s16 attacker_z; };
    const case_ cases[] = {{"attacker in front: the guard takes it", 100}, {"attacker behind: full hit", -100}};
    for (auto c : cases) {
        hit_scene s;
        s.factor(1, column, 12);
        // A guarded hit takes its factor from column 6 instead of the class's own column, so the
        // two results cannot be confused: 5 off the guard or 60 off the health.
        s.factor(1, 6, 1);  // the guard column: 80 x 1 >> 4 = 5
        s.cls.set_component_mask(component::motion);
        // Element 8 is the z part of the third column, and 4096 stands for 1.0.
        s.target.set_rotation(8, 4096);  // faces +z
        s.target.set_flags_c(flags_c_bits::guarding);
        s.target.set_guard(50);
        s.attacker.set_aim_point(2, c.attacker_z);
        s.msg.set_knock_back(3);
        s.msg.set_knock_back_strength(200);
        s.hit(0x1050, damage_bits::knock_back);
        const bool guarded = c.attacker_z > 0;
        EXPECT_EQ(s.target.guard(), guarded ? 45 : 50) << c.what;
        EXPECT_EQ(s.target.health(), guarded ? 100 : 40) << c.what;
        EXPECT_EQ(s.target.has_flags_c(flags_c_bits::guarding), true) << c.what;
        ASSERT_EQ(s.push.calls.size(), 1u) << c.what;
        const s32 z = (s32)s.push.calls[0].a[3];
        // In front, the direction is +4096 and the strength is negated and halved: 4096 * -100
        // pushes towards -z. From behind, -4096 * -200 pushes at full strength towards +z. Both
        // lead away from the attacker.
        EXPECT_EQ(z, guarded ? 4096 * ((-200) >> 1) : -4096 * -200) << c.what;
        EXPECT_EQ(s.push.calls[0].stack[0], 3u) << c.what;
        EXPECT_EQ(s.push.calls[0].stack[1], 0u) << c.what;
        // A hit the guard takes is silent; the one from behind plays the class's hit sound.
        EXPECT_EQ(s.play.calls.size(), guarded ? 0u : 1u) << c.what;
    }
    {
        hit_scene s;  // a guard worn down breaks
        s.factor(1, 6, 16);
        s.target.set_rotation(8, 4096);
        s.target.set_flags_c(flags_c_bits::guarding);
        s.target.set_guard(50);
        s.hit(0x1050);
        // 80 * 16 >> 4 = 80 against a guard of 50. The guard goes below zero instead of stopping
        // there, and the guarding flag is cleared.
        EXPECT_EQ(s.target.guard(), -30);
        EXPECT_FALSE(s.target.has_flags_c(flags_c_bits::guarding));
    }
}

// An object turned about two axes faces along the third column of its
// rotation: its guard holds only against an attacker on that side, whatever
// the third row (or the middle column's other elements) would say.
TEST(hit_reaction, a_turned_object_guards_along_its_third_column) {
    const general_turn turn = turned(0x2aa, 0xe3);
    struct case_ {
        const char* what;
        s16 from[3];  // the attacker's aim point; the target's is the origin
    };
    // The first and third attackers stand at opposite points, so their facing sums are negatives
    // of each other.
    const case_ cases[] = {{"ahead and to the side", {100, 0, -60}}, {"below and behind", {0, 100, 30}},
                           {"to the other side", {-100, 0, 60}}, {"above and ahead", {0, -100, 30}}};
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        hit_scene s;
        s.factor(1, column, 12);
        s.factor(1, 6, 1);  // the guard column: 80 x 1 >> 4 = 5
        turn.store(s.target, &game_object::set_rotation);
        s.target.set_flags_c(flags_c_bits::guarding);
        s.target.set_guard(50);
        for (u32 i = 0; i < 3; ++i) s.attacker.set_aim_point(i, c.from[i]);
        s.hit(0x1050);
        s32 facing = 0;
        // Dot product of the third column with the direction to the attacker; the target's aim
        // point is the origin, so the attacker's position is that direction. Above zero means the
        // attacker is on the guarded side.
        for (u32 i = 0; i < 3; ++i) facing += turn.rc(i, 2) * c.from[i];
        const bool guarded = facing > 0;
        EXPECT_EQ(s.target.guard(), guarded ? 45 : 50);
        EXPECT_EQ(s.target.health(), guarded ? 100 : 40);
    }
}

TEST(hit_reaction, a_held_shot_of_the_player_counts_as_the_player) {
    hit_scene s;
    game_object shot = s.add_object(5, 3), player = s.add_object(6, 4);
    shot.set_parent(player.at);
    // While the shot is held, its parent counts as the one who hits. The parent is the player
    // here, so 5 becomes 20 and health drops to 80.
    shot.set_life_state(life_state::held);
    player_object.set(s.m.ctx, player.at);
    play_modifier_flags.set(s.m.ctx, play_modifier::quad_damage);
    s.factor(1, column, 16);
    s.hit(0x1005, damage_bits::from_point, shot.at);
    EXPECT_EQ(s.target.health(), 80);
    shot.set_life_state(0);  // not held: its parent is the attacker, but no longer the player
    // The player is now another object, so the parent no longer earns the factor of four and the
    // same hit takes 5.
    player_object.set(s.m.ctx, s.attacker.at);
    s.hit(0x1005, damage_bits::from_point, shot.at);
    EXPECT_EQ(s.target.health(), 75);
}

TEST(hit_reaction, player_health_armour_pain_and_death) {
    {
        hit_scene s;  // guarded: only the armour pays
        s.make_player(100);
        // A player's guard is signalled by this event bit in the character record, not by the
        // guarding flag that other objects use.
        character_record(s.m.ctx, character_block).set_events(character_event::guard_holds);
        weapon_inventory(s.m.ctx).set_armour(50);
        s.factor(1, 6, 16);
        s.hit(0x1014);
        // Amount 0x14 = 20 at factor 16 is 20, taken from the armour of 50.
        EXPECT_EQ(weapon_inventory(s.m.ctx).armour(), 30);
        EXPECT_EQ(weapon_inventory(s.m.ctx).health(), 100);
        EXPECT_TRUE(s.play.calls.empty());
    }
    {
        hit_scene s;  // pain sound once; the random number steps on every painful hit
        player_private p = s.make_player(100);
        // Each hit below takes 10. After the first, the recent damage of 10 is under 15 and no
        // action is requested; after the second it is 20, which asks for the stagger and resets
        // the recent count but not the total.
        s.cls.set_stagger_threshold(15);
        character_record(s.m.ctx, character_block).set_state(character_state::stagger_33);
        s.factor(1, column, 16);
        game_random_seed.set(s.m.ctx, 1);
        s.hit(0x100a);
        const u32 seed1 = 0x41c64e6du + 12345u;
        EXPECT_EQ(game_random_seed(s.m.ctx), seed1);
        ASSERT_EQ(s.play.calls.size(), 1u);
        // One of the sounds 3 to 5, picked by bits 16 to 30 of the new seed: 0x41c6 = 16838, and
        // 16838 % 3 = 2, so sound 5.
        EXPECT_EQ(s.play.calls[0].a[0], 3 + ((seed1 >> 16) & 0x7fff) % 3);
        EXPECT_EQ(s.play.calls[0].a[3], p.pain_sound_address());
        EXPECT_EQ(p.pain_sound(), 77);
        EXPECT_EQ(p.pain_cooldown(), 15);
        EXPECT_TRUE(s.action.calls.empty());
        s.hit(0x100a);  // 20 taken since the last stagger: above 15
        // The seed steps on the second hit too, although no new pain sound starts. The product
        // wraps at 32 bits, as the game's own arithmetic does.
        EXPECT_EQ(game_random_seed(s.m.ctx), seed1 * 0x41c64e6du + 12345u);
        EXPECT_EQ(s.play.calls.size(), 1u);
        EXPECT_EQ(weapon_inventory(s.m.ctx).health(), 80);
        ASSERT_EQ(s.action.calls.size(), 1u);
        EXPECT_EQ(s.action.calls[0].a[1], 33u);
        EXPECT_EQ(s.target.damage_recent(), 0);
        EXPECT_EQ(s.target.damage_total(), 20);
    }
    struct case_ { const char* what; u32 progress_28; s16 health; s32 want_health; bool killed; };
    // The hit takes 0x28 = 40. Bit 0x80 turns a deadly hit into a refill to 1000; without it, 30 -
    // 40 is stored as 0 and not -10, and reaching exactly 0 is enough to die.
    const case_ cases[] = {{"refilled", 0x80, 30, 1000, false}, {"killed", 0, 30, 0, true},
                           {"killed at exactly 0", 0, 40, 0, true}};
    for (auto c : cases) {
        hit_scene s;
        s.make_player(c.health);
        s.factor(1, column, 16);
        game_progress(s.m.ctx).set_debug_flags(c.progress_28);
        character_record cr(s.m.ctx, character_block);
        cr.set_safe_position(0, 500);
        s.hit(0x1028);
        EXPECT_EQ(weapon_inventory(s.m.ctx).health(), c.want_health) << c.what;
        // object_tree_mark_dying is stubbed, so the dying state seen here is set by the player's
        // death handling itself.
        EXPECT_EQ(s.target.life_state(), c.killed ? life_state::dying : 0) << c.what;
        if (!c.killed) continue;
        EXPECT_TRUE(game_progress(s.m.ctx).flags() & progress_bits::player_died);
        EXPECT_EQ(cr.death_reason(), 0);
        EXPECT_EQ(s.action.calls.back().a[1], 34u);
        EXPECT_EQ(cr.safe_heading(), 1234);
        // The second argument points to the safe position, so the heading is worked out towards
        // it.
        EXPECT_EQ(guest_read32(s.m.ctx, s.angles.calls[0].a[1]), 500u);
        EXPECT_EQ(s.counter.calls.size(), 1u);
        EXPECT_EQ(s.play.calls.back().a[0], 0x42u);  // the class's death sound
    }
}

TEST(hit_reaction, kills_and_object_sounds) {
    struct case_ { u32 reason; bool killed, sound; };
    // The low byte of the reason is what gets passed on: 0x103 acts as 3. Reasons 0 to 2 set the
    // killed bit, 3 does not, and the death sound comes with 0 alone.
    const case_ cases[] = {{0, true, true}, {1, true, false}, {2, true, false}, {3, false, false}, {0x103, false, false}};
    for (auto c : cases) {
        hit_scene s;
        call<object_kill>(s.m.ctx, s.target.at, c.reason);
        ASSERT_EQ(s.mark.calls.size(), 1u) << c.reason;
        EXPECT_EQ(s.mark.calls[0].a[1], c.reason & 0xff) << c.reason;
        EXPECT_EQ(s.target.has_flags_b(flags_b_bits::killed), c.killed) << c.reason;
        EXPECT_EQ(s.play.calls.size(), c.sound ? 1u : 0u) << c.reason;
    }
    {
        hit_scene s;  // already dying: nothing
        // Both kill routines must leave an object that is already dying alone, or its death would
        // be started twice.
        s.target.set_life_state(life_state::dying);
        call<object_kill>(s.m.ctx, s.target.at, 0);
        call<character_kill>(s.m.ctx, s.target.at, 0);
        EXPECT_TRUE(s.mark.calls.empty());
        EXPECT_TRUE(s.action.calls.empty());
    }
    {
        hit_scene s;
        // With this flag the death plays sound 11 and asks for action 35, where the player's death
        // above asked for 34.
        s.target.set_flags_c(flags_c_bits::death_alternative);
        s.target.set_character(character_block);
        call<character_kill>(s.m.ctx, s.target.at, 2);
        EXPECT_EQ(s.play.calls[0].a[0], 11u);
        EXPECT_EQ(s.action.calls[0].a[1], 35u);
        game_object other = s.add_object(7, 9);
        // A separate record, so the first character's death leaves no trace in this one.
        other.set_character(character_block + 0x800);
        call<character_kill>(s.m.ctx, other.at, 5);
        EXPECT_EQ(s.action.calls[1].a[1], 0u);
    }
    {
        hit_scene s;
        // Sound 0 means no sound: it gives -1 without reaching sound_play, which is why the next
        // call is the first one recorded.
        EXPECT_EQ(call<object_sound_play>(s.m.ctx, 0, s.target.at, 1), (u32)-1);
        EXPECT_EQ(call<object_sound_play>(s.m.ctx, 9, s.target.at, 1), 77u);
        // Mode 1 plays the sound untracked: no handle address is passed and the object's own
        // handle stays at -1.
        EXPECT_EQ(s.play.calls[0].a[3], 0u);
        EXPECT_EQ(s.target.sound_handle(), -1);
        EXPECT_EQ(call<object_sound_play>(s.m.ctx, 9, s.target.at, 0), 77u);
        EXPECT_TRUE(s.stop.calls.empty());
        // Mode 0 passes the address of the object's handle, so the new handle 77 is kept there.
        EXPECT_EQ(s.play.calls[1].a[3], s.target.sound_handle_address());
        // Mode 2 first stops the sound whose handle the object holds, the 77 from the call before,
        // and then starts the new one.
        EXPECT_EQ(call<object_sound_play>(s.m.ctx, 10, s.target.at, 2), 77u);
        ASSERT_EQ(s.stop.calls.size(), 1u);
        EXPECT_EQ(s.stop.calls[0].a[0], 77u);
        EXPECT_EQ(s.target.sound_handle(), 77);
    }
}
