#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/part_set.h"
#include "game/records/player_private_fields.h"
#include "tests/game/main/motion_fixture.h"

namespace {

struct inventory_fixture : motion_fixture {
    static constexpr u32 parts_at = 0x80184000, private_at = 0x80185000, cutscene_at = 0x80186000;
    weapon_inventory_record inv = weapon_inventory(m.ctx);
    inventory_fixture() {
        player_object.set(m.ctx, obj_at);
        current_object.set(m.ctx, obj_at);
        o.set_private_block(private_at);
        // Valid weapons here are 0 to 5, so 6 stands for empty hands and for no pending choice.
        inv.set_current_weapon(6);
        inv.set_pending_weapon(6);
        // Values differ for each weapon so that a mix-up shows: weapon 2 has item 102, 12 ammo and
        // 22 rounds.
        for (u32 w = 0; w < 6; ++w) {
            const weapon_definition d = weapon_table(m.ctx, w);
            d.set_item((s16)(100 + w));
            d.set_ammo_given((u16)(10 + w));
            d.set_rounds_given((u16)(20 + w));
        }
        // Counters of a kind: the test keeps two halfwords per kind.
        log.watch(ammo_counter_ptr::address, 0,
                  [](guest_context& c) { c.v0() = 0x80187000 + 4 * c.a0() + 2 * c.a1(); });
        log.watch_all({weapon_owned_mask_update::address, status_flags_clear_all::address, weapon_hud_select::address,
                       sound_play::address, character_request_action::address, part_anim_stop::address,
                       player_weapon_attach::address});
    }
    u16 counter(u32 kind, u32 which) { return (u16)guest_read16(m.ctx, 0x80187000 + 4 * kind + 2 * which); }
};

TEST(weapon_inventory, giving_a_weapon) {
    struct case_ { u32 w, force; s32 current; u16 pending; s32 want_current; };
    const case_ cases[] = {
        {2, 0, 6, 6, 2},        // empty hands: equipped
        {2 + 128, 0, 6, 6, 2},  // same with the 128 mark
        {2, 0, 4, 6, 4},        // another weapon held: counts only
        {2, 1, 4, 6, 2},        // forced
        {2, 0, 6, 3, 6},        // a choice is pending: it stays
    };
    for (case_ c : cases) {
        inventory_fixture f;
        f.inv.set_current_weapon(c.current);
        f.inv.set_pending_weapon(c.pending);
        EXPECT_EQ(call<player_give_weapon>(f.m.ctx, c.w, c.force), 0u);
        EXPECT_EQ(f.inv.count_of(102), 1) << c.w;
        EXPECT_EQ(f.counter(102, 0), 12u);
        // The counters are filled in even when the weapon is not equipped, and the pending choice
        // is left as it was in these cases.
        EXPECT_EQ(f.counter(102, 1), 22u);
        EXPECT_EQ(f.inv.current_weapon(), c.want_current) << c.w << " " << c.force;
        EXPECT_EQ(f.inv.pending_weapon(), c.pending);
    }
}

TEST(weapon_inventory, giving_again_resets_the_counters) {
    inventory_fixture f;
    call<player_give_weapon>(f.m.ctx, 1u, 0u);
    // Some ammo is used up, so that a reset to 11 can be told from adding, which would give 3 + 11
    // = 14.
    guest_write16(f.m.ctx, 0x80187000 + 4 * 101, 3);
    call<player_give_weapon>(f.m.ctx, 1u, 0u);
    EXPECT_EQ(f.counter(101, 0), 11u);
}

TEST(weapon_inventory, bad_weapon_and_item_numbers_are_refused) {
    struct case_ { u32 w; s16 item; };
    // Weapon 128 + 9 shows that the number is tested after the 128 mark is taken off, and items
    // 211 and -1 lie outside the accepted range. Force is on, yet the refusal comes before even
    // the counter lookup.
    for (case_ c : {case_{7, 100}, case_{128 + 9, 100}, case_{0xffffffff, 100}, case_{0, 211}, case_{0, -1}}) {
        inventory_fixture f;
        weapon_table(f.m.ctx, 0).set_item(c.item);
        call<player_give_weapon>(f.m.ctx, c.w, 1u);
        EXPECT_TRUE(f.log.calls.empty()) << c.w << " " << c.item;
        EXPECT_EQ(f.inv.current_weapon(), 6);
    }
}

TEST(weapon_inventory, equipping_stops_weapon_animations_and_ends_parts) {
    inventory_fixture f;
    f.o.set_part_set(inventory_fixture::parts_at);
    const part_set set(f.m.ctx, inventory_fixture::parts_at);
    set.set_part_count(4);
    set.set_first_part(inventory_fixture::parts_at + 20);
    struct part_case { u32 flags; u16 id; bool stopped; u32 want_flags; };
    // Animation 27 counts as a weapon animation and is stopped. Parts 1 and 3 are ended by adding
    // bit 0x10000, so 0x80000 becomes 0x90000; part 2 already has that bit and keeps its flags.
    const part_case parts[] = {{0x80000, 27, true, 0x80000}, {0x80000, 50, false, 0x90000},
                               {0x90000, 28, false, 0x90000}, {0x80000, 5, false, 0x90000}};
    for (u32 i = 0; i < 4; ++i) {
        anim_part p(f.m.ctx, set.first_part() + anim_part_size * i);
        p.set_flags(parts[i].flags);
        p.set_anim_id(parts[i].id);
    }
    // part_anim_stop leaves the part stopped.
    f.log.watch(part_anim_stop::address, 0, [](guest_context& c) { guest_write32(c, c.a0(), 0); });
    f.ch.set_action_flag_mask(0);
    f.ch.set_weapon_action_id(9);
    call<player_equip_weapon>(f.m.ctx, 3u);
    EXPECT_EQ(f.inv.current_weapon(), 3);
    EXPECT_EQ(f.ch.weapon_action_id(), 0u);
    EXPECT_EQ(f.ch.action_flag_mask(), 0xfff5u);
    ASSERT_EQ(f.log.to(part_anim_stop::address).size(), 1u);
    EXPECT_EQ(f.log.to(part_anim_stop::address)[0].a0, set.first_part());
    for (u32 i = 1; i < 4; ++i)
        EXPECT_EQ(anim_part(f.m.ctx, set.first_part() + anim_part_size * i).flags(), parts[i].want_flags) << i;
    EXPECT_EQ(current_object(f.m.ctx), motion_fixture::obj_at);
    EXPECT_EQ(f.log.to(weapon_hud_select::address).at(0).a0, 3u);
}

TEST(weapon_inventory, equipping_while_climbing_changes_nothing) {
    inventory_fixture f;
    f.ch.set_state(character_state::climbing);
    call<player_equip_weapon>(f.m.ctx, 3u);
    EXPECT_EQ(f.inv.current_weapon(), 6);
    EXPECT_TRUE(f.log.calls.empty());
    f.inv.set_pending_weapon(2);
    // While climbing, the request for animation is overruled and the choice is used up, so pending
    // goes from 2 to 6.
    EXPECT_EQ(call<player_apply_weapon_choice>(f.m.ctx, 1u), 1u);  // at once, no action 45
    EXPECT_EQ(f.inv.pending_weapon(), 6u);
    EXPECT_TRUE(f.log.to(character_request_action::address).empty());
}

TEST(weapon_inventory, holster_and_draw_toggle_one_weapon_with_sounds) {
    struct case_ { u32 cutscene_flags; bool cutscene; u32 want_draw_sound; size_t want_sounds; };
    // Outside a cutscene both steps play the holster sound; in a cutscene drawing has its own
    // sound, and flag 0x4000 silences both.
    const case_ cases[] = {{0, false, holster_sound, 2}, {0, true, draw_sound, 2}, {0x4000, true, 0, 0}};
    for (case_ c : cases) {
        inventory_fixture f;
        if (c.cutscene) {
            cutscene_current.set(f.m.ctx, inventory_fixture::cutscene_at);
            cutscene_record(f.m.ctx, inventory_fixture::cutscene_at).set_flags(c.cutscene_flags);
        }
        f.inv.set_current_weapon(4);
        EXPECT_EQ(call<player_holster_weapon>(f.m.ctx, 0u), 1u);
        EXPECT_EQ(f.inv.current_weapon(), 6);
        EXPECT_EQ(f.inv.pending_weapon(), 4u);
        // With empty hands there is nothing to put away: the call returns 0 and must not overwrite
        // the pending 4, which the next call needs. The repeated calls add no sounds either.
        EXPECT_EQ(call<player_holster_weapon>(f.m.ctx, 0u), 0u);
        EXPECT_EQ(call<player_apply_weapon_choice>(f.m.ctx, 0u), 1u);
        EXPECT_EQ(f.inv.current_weapon(), 4);
        EXPECT_EQ(f.inv.pending_weapon(), 6u);
        EXPECT_EQ(call<player_apply_weapon_choice>(f.m.ctx, 0u), 0u);
        const auto sounds = f.log.to(sound_play::address);
        ASSERT_EQ(sounds.size(), c.want_sounds) << c.cutscene_flags;
        if (c.want_sounds) {
            EXPECT_EQ(sounds[0].a0, holster_sound);
            EXPECT_EQ(sounds[1].a0, c.want_draw_sound);
        }
    }
}

TEST(weapon_inventory, animated_holster_and_draw_only_request_actions) {
    inventory_fixture f;
    f.inv.set_current_weapon(1);
    EXPECT_EQ(call<player_holster_weapon>(f.m.ctx, 1u), 1u);
    f.inv.set_pending_weapon(2);
    EXPECT_EQ(call<player_apply_weapon_choice>(f.m.ctx, 1u), 1u);
    const auto req = f.log.to(character_request_action::address);
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[0].a1, 44u);
    EXPECT_EQ(req[1].a1, 45u);
    // The swap is not made by these calls, so both fields keep the values the test gave them.
    EXPECT_EQ(f.inv.current_weapon(), 1);
    EXPECT_EQ(f.inv.pending_weapon(), 2u);
}

TEST(weapon_inventory, a_saved_choice_out_of_range_is_none) {
    inventory_fixture f;
    f.inv.set_pending_weapon(40);
    EXPECT_EQ(call<player_apply_weapon_choice>(f.m.ctx, 0u), 0u);
    // The bad value 40 is replaced by 6 instead of being kept for a later call.
    EXPECT_EQ(f.inv.pending_weapon(), 6u);
    EXPECT_EQ(f.inv.current_weapon(), 6);
}

TEST(weapon_inventory, sync_rebuilds_only_on_a_change) {
    inventory_fixture f;
    const player_private p(f.m.ctx, inventory_fixture::private_at);
    p.set_built_weapon(weapon_not_built);
    f.inv.set_current_weapon(2);
    call<player_weapon_sync>(f.m.ctx);
    EXPECT_EQ(p.synced_weapon(), 2u);
    EXPECT_EQ(f.log.to(player_weapon_attach::address).size(), 1u);
    p.set_built_weapon(2);
    call<player_weapon_sync>(f.m.ctx);
    EXPECT_EQ(f.log.to(player_weapon_attach::address).size(), 1u);
}

}  // namespace
