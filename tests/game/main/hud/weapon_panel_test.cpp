/*
 * Drives the weapon panel of the heads-up display in emulated guest memory and checks the state
 * and drawing packets it leaves behind. panel_machine lays out weapons, items, texture frames and
 * one HUD element, answers item queries, counter lookups, formatting and text drawing with stubs,
 * and records equip and sound calls. A typical drawing test calls hold, then weapon_hud_select,
 * then weapon_panel_draw, because select stores the icon, counter addresses and text position that
 * draw works from. Tests share no state: each builds a fresh machine, and the table-driven ones
 * build one per row.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/library/format.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/records/character_record.h"
#include "game/records/texture_frame.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/hud/hud_fixture.h"

namespace {
// The weapon panel as the element table would hold it, with weapons 0..5 on
// items 20..25, texture frames 100.. at fixed records, the cycle button bound
// and the neighbours recorded.
struct panel_machine : hud_machine {
    // Guest addresses of the records the constructor links together. counters holds two 32-bit
    // words, ammunition first and the second counter 4 bytes on.
    static constexpr u32 frames = 0x80162000, counters = 0x80163000, bindings = 0x80163100,
                         player = 0x80163200, character = 0x80163400;
    // Frame index of weapon 0's icon. Weapon w uses 100 + 10 * w, so weapon 2 is expected to show
    // icon 120.
    static constexpr u16 icon = 100;
    u32 owned = 0;  // bit i: item 20 + i is owned
    // Strings handed to the text drawing stub, in call order; text_levels holds the level of the
    // same call at the same index.
    std::vector<std::string> texts;
    std::vector<u32> text_levels;

    panel_machine() {
        const hud_element e = hud_elements(ctx, 9);
        e.set_data(weapon_panel.address);
        // weapon_panel_open is expected to copy this preset into the panel's target.
        e.set_level_preset(4096);
        current_hud_element.set(ctx, e.at);
        // Entry 6 is filled as well, although it stands for no weapon, so that code which wrongly
        // treats it as a real weapon shows icon 160 and a counter instead of the expected empty
        // result.
        for (u32 w = 0; w < 7; ++w) {
            const weapon_definition d = weapon_table(ctx, w);
            d.set_item((s16)(20 + w));
            // A count is low at a fifth of these values or less: 20 of 100 for ammunition and 6 of
            // 30 for the second counter.
            d.set_full_ammunition(100);
            d.set_full_loaded(30);
            item_definitions(ctx, 20 + w).set_name((u16)(icon + 10 * w));
            // 0x4000 gives the weapon one counter. Tests replace it with 0x8000 for two counters
            // or 0x200 for none.
            item_definitions(ctx, 20 + w).set_flags(0x4000);
            // Different offsets per weapon, (1, -1), (2, -2) and so on, so that picking the wrong
            // entry changes the text position.
            weapon_text_positions(ctx, w).set_x((s16)(w + 1));
            weapon_text_positions(ctx, w).set_y((s16)-(s32)(w + 1));
        }
        // Covers frames 100 to 179. Drawing an icon also needs the frame after it, so the range
        // must reach past the highest icon index.
        for (u32 f = 0; f < 80; ++f) {
            const texture_frame t(ctx, frames + texture_frame::record_size * f);
            texture_frame_table.set(ctx, icon + f, t.at);
            // The sizes grow with the index, so neighbouring frames can be told apart: frame 110
            // is 26 by 18 and frame 111 is 27 by 19.
            t.set_width((u8)(16 + f));
            t.set_height((u8)(8 + f));
            t.set_corner0(0xabc00000 | f);
            // Has both bits of 0x60 set. The packets expect 0x19f with or without 0x20, which
            // shows that drawing replaces those bits instead of passing them through.
            t.set_page((u16)(0x1ff));
        }
        guest_write8(ctx, weapon_panel_colour, 200);
        guest_write8(ctx, weapon_panel_colour + 1, 100);
        guest_write8(ctx, weapon_panel_colour + 2, 50);
        guest_write8(ctx, weapon_panel_warning_colour, 255);
        input_bindings.set(ctx, bindings);
        // Binds the cycle action to action 3, the same record that button() returns to the tests.
        binding_table(ctx, bindings).set_action(weapon_cycle_action, action_table(ctx, 3).at);
        player_object.set(ctx, player);
        game_object(ctx, player).set_character(character);
        // The stub reads owned through this at call time, so a test can set it after construction,
        // but the machine must not be copied or moved.
        log.watch(item_query::address, 0, [this](guest_context& c) {
            // The subtraction is unsigned: an item below 20 wraps to a huge index and fails the i
            // < 7 check, which also keeps the shift in range.
            const u32 i = c.a0() - 20;
            c.v0() = i < 7 && (owned >> i & 1) ? 1 : (u32)-1;
        });
        // Argument 1 picks the word: 0 gives the ammunition count, 1 the second counter.
        log.watch(ammo_counter_ptr::address, 0, [](guest_context& c) { c.v0() = counters + 4 * c.a1(); });
        log.watch_all({player_equip_weapon::address, player_apply_weapon_choice::address, sound_play::address});
        stub_at<format_string>([](guest_context& c) {
            // "%d" or "%d/%d": enough to see which format and which values.
            const std::string out = c.a1() == weapon_two_counters_format
                                        ? std::to_string((s32)c.a2()) + "/" + std::to_string((s32)c.a3())
                                        : std::to_string((s32)c.a2());
            // Runs one step past the last character to write the terminating zero, which the text
            // drawing stub needs to find the end.
            for (u32 i = 0; i <= out.size(); ++i) guest_write8(c, c.a0() + i, i < out.size() ? out[i] : 0);
        });
        stub_at<font_text_draw_plain>([this](guest_context& c) {
            std::string s;
            // Stops at the terminator or after 16 characters, so a missing terminator cannot make
            // the loop run on.
            for (u32 a = c.a1(); guest_read8(c, a) && s.size() < 16; ++a) s += (char)guest_read8(c, a);
            texts.push_back(s);
            text_levels.push_back(c.a2());
        });
    }
    weapon_panel_record panel() { return weapon_panel(ctx); }
    weapon_inventory_record inventory() { return weapon_inventory(ctx); }
    input_action button() { return action_table(ctx, 3); }
    // Sets the inventory without touching the panel; call weapon_hud_select afterwards when the
    // icon and counters must match. The pending choice defaults to none.
    void hold(u32 current, u32 pending = weapon_none) {
        inventory().set_current_weapon((s32)current);
        inventory().set_pending_weapon((u16)pending);
    }
    void counts(s16 ammo, s16 second) {
        // The cast to u16 keeps the upper half of the word zero instead of extending the sign.
        poke32(counters, (u16)ammo);
        poke32(counters + 4, (u16)second);
    }
    u16 font_colour() { return (u16)guest_read16(ctx, weapon_panel_font + 28); }
    std::vector<recorded_call> equips() { return log.to(player_equip_weapon::address); }
};
}  // namespace

// Mask 0b101010 means weapons 1, 3 and 5, hence a count of 3. Six queries show that entry 6 is not
// asked about. The reset clears the mask but leaves the count as it was.
TEST(weapon_panel, the_owned_mask_follows_the_weapons_items) {
    panel_machine p;
    p.owned = 0b101010;
    call<weapon_owned_mask_update>(p.ctx);
    EXPECT_EQ(p.panel().owned_mask(), 0b101010);
    EXPECT_EQ(p.panel().owned_count(), 3);
    EXPECT_EQ(p.log.to(item_query::address).size(), 6u);
    call<weapon_panel_reset>(p.ctx);
    EXPECT_EQ(p.panel().owned_mask(), 0);
    EXPECT_EQ(p.panel().owned_count(), 3);
}

// The search goes upwards from the current weapon, wraps from 5 to 0 and never re-equips the
// current one. From 3 with {1, 3} it passes 4, 5 and 0 and equips 1; with {3} alone it finds
// nothing.
TEST(weapon_panel, the_cycle_equips_the_next_owned_weapon) {
    struct row {
        const char* name;
        s32 current;
        u16 mask;
        s32 equipped;  // -1 none
    } rows[] = {
        {"3 with {1, 3}", 3, 0b1010, 1},
        {"3 with {3}", 3, 0b1000, -1},
        {"0 with {0}", 0, 0b1, -1},
        {"5 wraps to 0", 5, 0b100001, 0},
        {"2 takes 4 before 0", 2, 0b10101, 4},
        {"nothing owned", 4, 0, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        panel_machine p;
        p.hold((u32)r.current);
        p.panel().set_owned_mask(r.mask);
        call<weapon_cycle_next>(p.ctx);
        const auto eq = p.equips();
        ASSERT_EQ(eq.size(), r.equipped < 0 ? 0u : 1u);
        const auto sounds = p.log.to(sound_play::address);
        // The change sound belongs to a successful switch, so a cycle that finds no other weapon
        // stays silent.
        EXPECT_EQ(sounds.size(), eq.size());
        if (!eq.empty()) {
            EXPECT_EQ(eq[0].a0, (u32)r.equipped);
            EXPECT_EQ(sounds[0].a0, weapon_change_sound);
        }
        EXPECT_TRUE(p.log.to(player_apply_weapon_choice::address).empty());
    }
}

// Outside 0..5 there is no weapon to cycle from, so the call goes to player_apply_weapon_choice
// with argument 1. The owned mask is empty, which shows that this path does not depend on it.
TEST(weapon_panel, an_empty_hand_or_a_restored_weapon_above_6_applies_the_pending_choice) {
    for (s32 current : {6, 9, -1}) {
        SCOPED_TRACE(current);
        panel_machine p;
        p.hold((u32)current);
        p.panel().set_owned_mask(0);
        call<weapon_cycle_next>(p.ctx);
        const auto apply = p.log.to(player_apply_weapon_choice::address);
        ASSERT_EQ(apply.size(), 1u);
        EXPECT_EQ(apply[0].a0, 1u);
        EXPECT_TRUE(p.equips().empty());
    }
}

// The weapon argument decides first. If it is 6 or more, a pending choice below 6 supplies the
// icon, counters and text position instead: none with choice 3 gives icon 130 and position 3. With
// neither, the panel gets the empty icon and position 6.
TEST(weapon_panel, select_fills_the_icon_counters_and_text_position) {
    struct row {
        const char* name;
        u32 weapon, pending, flags;
        u16 icon;
        bool ammo, second;
        u32 position;
    } rows[] = {
        {"two counters", 2, 6, 0x8000, 120, true, true, 2},
        {"one counter", 2, 6, 0x4000, 120, true, false, 2},
        {"no counter", 2, 6, 0x200, 120, false, false, 2},
        {"none, no choice", 6, 6, 0x4000, weapon_none_icon, false, false, 6},
        {"none, choice 3 pending", 6, 3, 0x4000, 130, true, false, 3},
        {"above 6 is none", 40, 6, 0x4000, weapon_none_icon, false, false, 6},
        {"pending above 6 is none", 6, 77, 0x4000, weapon_none_icon, false, false, 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        panel_machine p;
        for (u32 w = 0; w < 6; ++w) item_definitions(p.ctx, 20 + w).set_flags(r.flags);
        // Stale values, so that an expected 0 proves select cleared the address and did not merely
        // leave it alone.
        p.panel().set_ammo_counter(0xdead);
        p.panel().set_second_counter(0xdead);
        p.inventory().set_pending_weapon((u16)r.pending);
        call<weapon_hud_select>(p.ctx, r.weapon);
        EXPECT_EQ(p.panel().icon(), r.icon);
        EXPECT_EQ(p.panel().ammo_counter(), r.ammo ? panel_machine::counters : 0u);
        EXPECT_EQ(p.panel().second_counter(), r.second ? panel_machine::counters + 4 : 0u);
        EXPECT_EQ(p.panel().text_position(), weapon_text_positions(p.ctx, r.position).at);
    }
}

// Opening sets a target and a single step without drawing. The first draw uses up that step, which
// brings the level to 4096 and the steps to 0.
TEST(weapon_panel, open_takes_the_preset_and_the_first_frame_reaches_it) {
    panel_machine p;
    p.owned = 0b100;
    p.hold(2);
    call<weapon_panel_open>(p.ctx);
    EXPECT_EQ(p.panel().target(), 4096);
    EXPECT_EQ(p.panel().steps(), 1);
    EXPECT_EQ(p.panel().owned_mask(), 0b100);
    EXPECT_EQ(p.panel().icon(), 120);
    call<weapon_panel_draw>(p.ctx);
    EXPECT_EQ(p.panel().level(), 4096);
    EXPECT_EQ(p.panel().steps(), 0);
}

TEST(weapon_panel, draws_the_icon_twice_and_the_text_in_packets) {
    for (bool scope : {false, true}) {
        SCOPED_TRACE(scope);
        panel_machine p;
        p.hold(1);
        call<weapon_hud_select>(p.ctx, 1);  // icon 110, one counter, text entry 1 (+2, -2)
        // Half of 4096. No steps are pending on a fresh machine, so drawing keeps this level.
        p.panel().set_level(2048);
        p.counts(55, 0);
        scope_state(p.ctx).set_mode(scope ? 1 : 0);
        // The bottom edge of the icon, 16 lines higher in scope mode. The top is this minus the
        // frame's height: frame 110 is 18 high, so it starts at 198 without the scope.
        const s16 base = scope ? 200 : 216;
        call<weapon_panel_draw>(p.ctx);
        const auto packets = p.hud_packets();
        ASSERT_EQ(packets.size(), 3u);
        const texture_frame f(p.ctx, texture_frame_table(p.ctx, 110)), g(p.ctx, texture_frame_table(p.ctx, 111));
        const u32 colour = 100 | 50 << 8 | 25 << 16;  // (200, 100, 50) at half level
        const u32 pos_f = screen_xy(24, base - f.height()), pos_g = screen_xy(24, base - g.height());
        const u32 size_f = f.width() | (u32)f.height() << 16, size_g = g.width() | (u32)g.height() << 16;
        // Frame 111 and then frame 110 carry the scaled panel colour with 0x20 in the mode word;
        // the last packet is frame 110 again in black without that bit. All three share x 24.
        EXPECT_EQ(p.words(packets[0]), (std::vector<u32>{0xe1000200 | 0x19f | 0x20, 0x66000000 | colour, pos_g,
                                                          g.corner0(), size_g}));
        EXPECT_EQ(p.words(packets[1]),
                  (std::vector<u32>{0xe1000200 | 0x19f | 0x20, 0x66000000 | colour, pos_f, f.corner0(), size_f}));
        EXPECT_EQ(p.words(packets[2]), (std::vector<u32>{0xe1000200 | 0x19f, 0x66000000, pos_f, f.corner0(), size_f}));
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0], "55");
        EXPECT_EQ(p.text_levels[0], 0u);  // 4096 - 2 x 2048
        // The text entry's offset is added to the icon's x and to the base line, not to the top of
        // the frame.
        EXPECT_EQ(guest_read16(p.ctx, weapon_panel_font + 12), 2 + 24);
        EXPECT_EQ((s16)guest_read16(p.ctx, weapon_panel_font + 14), base - 2);
        // Three packets of 24 bytes each: the five words compared above plus one link word.
        EXPECT_EQ(packet_write_ptr(p.ctx), hud_machine::packets + 72);
    }
}

// Bit 0 marks low and bit 1 marks out, so an empty weapon reports 3. With two counters both must
// be low, and both must be 0 to count as out: 0/5 is low, 20/7 is neither. The low colour shows
// while bit 2 of the frame count is clear; the out colour ignores it.
TEST(weapon_panel, ammunition_warnings_blink_when_low_and_stay_when_out) {
    struct row {
        const char* name;
        u32 flags;
        s16 ammo, second;
        u32 blink;
        u16 warnings;
        bool warning_colour;
        const char* text;
    } rows[] = {
        {"21 of 100", 0x4000, 21, 0, 0, 0, false, "21"},
        {"20 of 100, blink phase clear", 0x4000, 20, 0, 0, 1, true, "20"},
        {"20 of 100, blink phase set", 0x4000, 20, 0, 4, 1, false, "20"},
        {"out", 0x4000, 0, 0, 4, 3, true, "0"},
        {"two counters both low", 0x8000, 20, 6, 0, 1, true, "20/6"},
        {"two counters, second above a fifth", 0x8000, 20, 7, 0, 0, false, "20/7"},
        {"two counters, one empty", 0x8000, 0, 5, 0, 1, true, "0/5"},
        {"two counters out", 0x8000, 0, 0, 4, 3, true, "0/0"},
        {"no counters never warn", 0x200, 0, 0, 0, 0, false, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        panel_machine p;
        // Weapon 3 uses item 23. The flags must be in place before select, which chooses the
        // counters from them.
        item_definitions(p.ctx, 23).set_flags(r.flags);
        p.hold(3);
        call<weapon_hud_select>(p.ctx, 3);
        p.panel().set_level(4096);
        // The upper bits are preset because drawing may change just the two warning bits and must
        // keep the rest.
        p.panel().set_warnings(0xfff0);
        p.counts(r.ammo, r.second);
        game_progress(p.ctx).set_session_frames(r.blink);
        call<weapon_panel_draw>(p.ctx);
        EXPECT_EQ(p.panel().warnings(), 0xfff0 | r.warnings);
        EXPECT_EQ(p.font_colour(), r.warning_colour ? 54 : 43);
        const auto packets = p.hud_packets();
        ASSERT_EQ(packets.size(), 3u);
        // The mask drops the command byte. At full level the colour arrives unscaled.
        EXPECT_EQ(p.words(packets[0])[1] & 0xffffff, r.warning_colour ? 255u : (200u | 100u << 8 | 50u << 16));
        ASSERT_EQ(p.texts.size(), r.text ? 1u : 0u);
        if (r.text) {
            EXPECT_EQ(p.texts[0], r.text);
        }
    }
}

// A latch of 8 is the panel's own claim and 0 is free. A press claims a free button even in world
// mode 1, but cycling waits for mode 0. Another owner's latch, 7 here, is left alone, and a held
// button without a fresh press claims nothing.
TEST(weapon_panel, the_cycle_button_is_claimed_even_while_frozen) {
    struct row {
        const char* name;
        u32 latch;
        u16 state;
        s32 world_mode;
        u32 latch_after;
        bool cycled;
    } rows[] = {
        {"pressed", 0, input_action_pressed, 0, 8, true},
        {"pressed while frozen", 0, input_action_pressed, 1, 8, false},
        {"already ours", 8, input_action_pressed, 0, 8, true},
        {"claimed by another", 7, input_action_pressed, 0, 7, false},
        {"held only", 0, input_action_held, 0, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        panel_machine p;
        // Replaces the cycle itself, so the test counts calls without equipping anything.
        auto& cycle = stub_at<weapon_cycle_next>(0);
        p.hold(1);
        call<weapon_hud_select>(p.ctx, 1);
        p.button().set_latch(r.latch);
        p.button().set_state(r.state);
        game_flow(p.ctx).set_world_mode(r.world_mode);
        call<weapon_panel_draw>(p.ctx);
        EXPECT_EQ(p.button().latch(), r.latch_after);
        EXPECT_EQ(cycle.calls.size(), r.cycled ? 1u : 0u);
    }
}

// With no weapon in hand the panel needs a pending choice and a character state without 0x400. The
// button is pressed in every row, so a latch still at 0 proves that a hidden panel leaves it for
// others.
TEST(weapon_panel, an_empty_hand_hides_the_panel_without_reading_the_button) {
    struct row {
        const char* name;
        u32 pending, character_state;
        bool drawn;
    } rows[] = {
        {"no weapon, no choice", 6, 0, false},
        {"choice pending", 2, 0, true},
        {"choice pending while busy", 2, 0x400, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        panel_machine p;
        p.hold(6, r.pending);
        call<weapon_hud_select>(p.ctx, 6);
        character_record(p.ctx, panel_machine::character).set_state(r.character_state);
        p.button().set_state(input_action_pressed);
        call<weapon_panel_draw>(p.ctx);
        EXPECT_EQ(p.hud_packets().size(), r.drawn ? 3u : 0u);
        EXPECT_EQ(p.button().latch(), r.drawn ? 8u : 0u);
    }
    // Icon 0 hides the panel too.
    panel_machine p;
    p.hold(1);
    p.panel().set_icon(0);
    call<weapon_panel_draw>(p.ctx);
    EXPECT_TRUE(p.hud_packets().empty());
}

TEST(weapon_panel, without_room_no_icon_is_written) {
    panel_machine p;
    p.hold(1);
    call<weapon_hud_select>(p.ctx, 1);
    p.room(48);  // the first pass needs more than 48
    const u32 at = packet_write_ptr(p.ctx);
    call<weapon_panel_draw>(p.ctx);
    // The second pass fits (24 < 48); the first does not.
    EXPECT_EQ(p.hud_packets().size(), 1u);
    EXPECT_EQ(packet_write_ptr(p.ctx), at + 24);
    // Exactly 24 bytes left is not enough for a 24-byte packet, as the check is strict. The count
    // stays 1 because the packet from the first draw is still linked.
    p.room(24);
    call<weapon_panel_draw>(p.ctx);
    EXPECT_EQ(p.hud_packets().size(), 1u);
}
