#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {
// The starting state is a pickup that is present, has no sound playing and is in plain sight of
// the player. Tests then change only what their case needs.
struct pickup_world : game_machine {
    call_recorder rec;
    game_object o{ctx, 0x80150000};
    entity_record n{ctx, 0x80150400};
    class_descriptor cls{ctx, 0x80150500};
    skeleton_record skeleton{ctx, 0x80150600};
    model_instance model{ctx, 0x80150700};
    game_object player{ctx, 0x80151000};
    class_descriptor player_cls{ctx, 0x80151400};
    pickup_object p{ctx, 0x80150000 + game_object::record_size};
    // The answer of the sight test: 1 for a clear view, 0 for a blocked one.
    u32 sight = 1;

    pickup_world() {
        o.set_private_block(p.at);
        o.set_entity(n.at);
        o.set_class_desc(cls.at);
        o.set_model_instance(model.at);
        model.set_skeleton(skeleton.at);
        // The object's own squared radius is zeroed while it is hidden; this class value is what
        // it gets back on return.
        cls.set_radius_squared(4000);
        player.set_class_desc(player_cls.at);
        // The height widens the reach band on one side only, from 100 to 160 units.
        player_cls.set_height(60);
        player_object.set(ctx, player.at);
        current_object.set(ctx, o.at);
        n.set_variant(12);
        p.set_state(pickup_object::present);
        p.set_sound(-1);
        rec.watch(pickup_sight_test::address, 0, [this](guest_context& c) { c.v0() = sight; });
        // Stands in for the library's root by counting up to the largest r whose square does not
        // exceed the input, so 160000 gives 400.
        rec.watch(fixed_sqrt::address, 0, [](guest_context& c) {
            u32 r = 0;
            while ((r + 1) * (r + 1) <= c.a0()) ++r;
            c.v0() = r;
        });
        rec.watch_all({pickup_apply::address, object_post_delete::address, object_set_position::address,
                       sound_stop::address});
    }
    // The player at (dx, dy, dz) from the pickup at (1000, 500, -2000).
    void player_at(s32 dx, s32 dy, s32 dz) {
        // Height is subtracted for the player: a positive dy means a smaller y, which is up in
        // this world.
        o.set_position_x(1000);
        o.set_position_y(500);
        o.set_position_z(-2000);
        player.set_position_x(1000 + dx);
        player.set_position_y(500 - dy);
        player.set_position_z(-2000 + dz);
    }
    void update() { call<pickup_object_update>(ctx); }
    // Exactly one application counts, so a pickup applied twice in a test would read as not
    // collected.
    bool collected() { return rec.to(pickup_apply::address).size() == 1; }
};
}  // namespace

// Reach is tested on the squared horizontal distance, strictly below 350 * 350 = 122500: 349 and
// 17 give 121801 + 289 = 122090 and pass, 210 and 280 give exactly 122500 and fail. Height is a
// separate open band from -160 to 100. The table lists dz before dy, the reverse of the arguments
// of player_at.
TEST(pickup_objects, reach_is_below_350_units_within_the_height_band) {
    struct {
        s32 dx, dz, dy;
        u32 sight;
        bool collected;
    } cases[] = {
        {350, 0, 0, 1, false},      // d2 122500
        {349, 17, 0, 1, true},      // d2 122090
        {210, 280, 0, 1, false},    // 350 exactly, both axes
        {0, 0, 99, 1, true},        {0, 0, 100, 1, false},
        {0, 0, -159, 1, true},      {0, 0, -160, 1, false},  // -100 - height 60
        {0, 0, 0, 0, false},        // blocked sight
    };
    for (auto c : cases) {
        pickup_world w;
        w.sight = c.sight;
        w.player_at(c.dx, c.dy, c.dz);
        w.update();
        EXPECT_EQ(w.collected(), c.collected) << c.dx << " " << c.dz << " " << c.dy;
        if (!c.collected) continue;
        // What is applied is the entity's variant, 12 in this fixture.
        EXPECT_EQ(w.rec.to(pickup_apply::address)[0].a0, 12u);
        EXPECT_EQ(w.rec.to(pickup_sight_test::address)[0].a0, w.player.centre_address(0));
    }
    // The label fades with distance: d + d / 2.
    pickup_world w;
    // 400 units is out of reach, so the pickup stays and the fade shows the distance alone: 400 +
    // 200 = 600.
    w.player_at(400, 0, 0);
    w.update();
    EXPECT_EQ(w.p.label_fade(), 600);
}

// The entity's state_a chooses between the two ends: 2 gives a wait of 60 frames, 30 for each
// unit, and the value left at zero in the second part deletes the pickup in the frame it is
// collected.
TEST(pickup_objects, collected_pickup_returns_after_its_delay_or_is_deleted) {
    {
        pickup_world w;
        w.n.set_state_a(2);  // 60 frames
        w.skeleton.set_flags(0x100);
        w.player_at(0, 0, 0);
        w.update();
        // Hiding adds the bits 0x21 to the flags already there, so the 0x100 set above has to
        // survive both the hiding and the return.
        EXPECT_EQ(w.skeleton.flags(), 0x121u);
        EXPECT_EQ(w.o.flags_d() & 0x10001, 0x10001u);
        // While the pickup is away its state holds the number of frames left, so a value of 0 or
        // more means hidden and -1 means present.
        EXPECT_EQ(w.p.state(), 60);
        EXPECT_EQ(w.o.life_state(), -2);
        EXPECT_EQ(w.o.radius_squared(), 0);
        EXPECT_EQ(w.p.label_fade(), 4096);
        EXPECT_TRUE(w.rec.to(object_post_delete::address).empty());
        // Set only after collection, to show that a sound still held by a hidden pickup is stopped
        // once and its handle is reset to -1.
        w.p.set_sound(77);
        // Sixty updates bring the count to 0 but not yet the pickup; it takes one more update to
        // return it.
        for (int i = 0; i < 60; ++i) w.update();
        EXPECT_EQ(w.p.state(), 0);
        ASSERT_EQ(w.rec.to(sound_stop::address).size(), 1u);
        EXPECT_EQ(w.rec.to(sound_stop::address)[0].a0, 77u);
        EXPECT_EQ(w.p.sound(), -1);
        w.n.set_home(0, 11);
        w.n.set_home(1, -22);
        w.n.set_home(2, 33);
        // The position is checked inside the call, since the argument is only a pointer to the
        // three words. Home was filled in after the wait, so it must be read at the moment of
        // return.
        w.rec.watch(object_set_position::address, 0, [&](guest_context& c) {
            EXPECT_EQ(guest_read32(c, c.a1()), 11u);
            EXPECT_EQ(guest_read32(c, c.a1() + 4), (u32)-22);
            EXPECT_EQ(guest_read32(c, c.a1() + 8), 33u);
            EXPECT_EQ(c.a2(), 1u);
        });
        w.update();
        EXPECT_EQ(w.p.state(), -1);
        EXPECT_EQ(w.skeleton.flags(), 0x100u);
        EXPECT_EQ(w.o.flags_d() & 0x10001, 0u);
        EXPECT_EQ(w.o.life_state(), 0);
        EXPECT_EQ(w.o.radius_squared(), 4000);
        EXPECT_EQ(w.rec.to(object_set_position::address).size(), 1u);
    }
    pickup_world once;
    once.player_at(0, 0, 0);
    once.update();
    ASSERT_EQ(once.rec.to(object_post_delete::address).size(), 1u);
    EXPECT_EQ(once.rec.to(object_post_delete::address)[0].a1, 1u);
}

// The lifetime counts down only while the pickup is out of reach and no cutscene flag is set. In
// the first two blocks one of these conditions holds it at 10.
TEST(pickup_objects, lifetime_runs_out_of_reach_only_and_blinks_at_the_end) {
    {
        pickup_world w;  // in reach but unseen: frozen
        w.sight = 0;
        w.p.set_lifetime(10);
        w.player_at(100, 0, 0);
        w.update();
        EXPECT_EQ(w.p.lifetime(), 10);
    }
    {
        pickup_world w;  // a cutscene pending: frozen
        game_progress(w.ctx).set_flags(0x100);
        w.p.set_lifetime(10);
        // Far out of reach, so the progress flag is the only thing that can stop the count here.
        w.player_at(2000, 0, 0);
        w.update();
        EXPECT_EQ(w.p.lifetime(), 10);
    }
    // Blink: the fade gains 1024, 0, 1024, 2048 by remaining lifetime modulo 4.
    struct {
        s16 before;
        s32 fade;
    } cases[] = {{201, 600}, {151, 600}, {150, 600}, {149, 600 + 1024}, {148, 600 + 2048}, {147, 600 + 1024}, {6, 600}};
    // The fade uses the lifetime after the decrement. Starting at 149 leaves 148, which is 0
    // modulo 4 and adds 1024; 148 leaves 147, remainder 3, and adds 2048. Starting at 151 leaves
    // 150, whose remainder of 2 would add 1024, but blinking has not begun yet.
    for (auto c : cases) {
        pickup_world w;
        w.p.set_lifetime(c.before);
        w.player_at(400, 0, 0);
        w.update();
        EXPECT_EQ(w.p.lifetime(), c.before - 1);
        EXPECT_EQ(w.p.label_fade(), c.fade) << c.before;
    }
    pickup_world w;
    // The last frame of life: the count reaches 0, deletion is posted, and the model is hidden and
    // the label fully faded in the same update.
    w.p.set_lifetime(1);
    w.player_at(400, 0, 0);
    w.update();
    EXPECT_EQ(w.rec.to(object_post_delete::address).size(), 1u);
    EXPECT_EQ(w.skeleton.flags() & 0x21, 0x21u);
    EXPECT_GE(w.p.label_fade(), 4096);
}

// The line is tried from 50 units above the pickup's centre, from the centre and from 50 below:
// with y at 200 these are 150, 200 and 250. The query answers 0 for a clear line, and the first
// clear one ends the search.
TEST(pickup_objects, sight_tries_three_heights_from_the_pickups_point) {
    // The first clear segment: try 0, 1, 2, or none.
    for (u32 clear_at : {0u, 1u, 2u, 3u}) {
        game_machine m;
        call_recorder rec;
        const game_object o(m.ctx, 0x80150000);
        o.set_centre(0, 10);
        o.set_centre(1, 200);
        o.set_centre(2, 30);
        current_object.set(m.ctx, o.at);
        const short_vector target(m.ctx, 0x80152000);
        std::vector<s16> heights;
        u32 tries = 0;
        rec.watch(world_query::address, 0, [&](guest_context& c) {
            heights.push_back((s16)guest_read16(c, c.a0() + 2));
            EXPECT_EQ(guest_read16(c, c.a0()), 10);
            EXPECT_EQ(guest_read16(c, c.a0() + 4), 30);
            EXPECT_EQ(c.a1(), target.at);
            // Both remaining arguments must be zero, so their bits are joined and compared once.
            EXPECT_EQ(c.a2() | c.a3(), 0u);
            c.v0() = tries++ == clear_at ? 0 : 1;
        });
        EXPECT_EQ(call<pickup_sight_test>(m.ctx, target), clear_at < 3 ? 1u : 0u) << clear_at;
        const std::vector<s16> all = {150, 200, 250};
        // The number of tries is clear_at + 1, but at most three: with 3 no line is clear, all
        // heights are used and the answer is 0.
        EXPECT_EQ(heights, std::vector<s16>(all.begin(), all.begin() + std::min(clear_at + 1, 3u))) << clear_at;
    }
}

namespace {
// Holds the object that dies and the one a spawn returns. Setting the template stores the chosen
// pickup as the new entity's variant, so code that reads it after the spawn finds the right one.
struct loot : game_machine {
    call_recorder rec;
    game_object dying{ctx, 0x80150000};
    game_object made{ctx, 0x80151000};
    entity_record made_entity{ctx, 0x80151400};
    // Tests set this to 0 to act out a spawn that yields no object.
    u32 spawned = made.at;
    loot() {
        made.set_entity(made_entity.at);
        made.set_private_block(made.at + game_object::record_size);
        // The negative y shows whether the coordinates keep their sign on the way to the template.
        dying.set_centre(0, 5);
        dying.set_centre(1, -6);
        dying.set_centre(2, 7);
        rec.watch_all({stack_switch_alt::address, stack_restore::address});
        rec.watch(spawn_template_set::address, 0, [this](guest_context& c) { made_entity.set_variant((u8)c.a1()); });
        rec.watch(object_spawn_from_template::address, 0, [this](guest_context& c) { c.v0() = spawned; });
    }
    // A loot table for kind `kind` with {weight, pickup} entries, then the end.
    u32 table(u32 kind, std::initializer_list<std::pair<s16, s16>> entries, s16 total = -1) {
        // A total of -1 marks a table whose weights have not been added up yet. The total fills
        // the first word's place and the entries begin 4 bytes in.
        const u32 at = 0x80160000;
        loot_table(ctx, at).set_total(total);
        u32 i = 0;
        for (auto [w, p] : entries) {
            const loot_entry e = table_entry<loot_entry>(ctx, at + 4, i++);
            e.set_weight(w);
            e.set_pickup(p);
        }
        // A negative weight ends the entries.
        table_entry<loot_entry>(ctx, at + 4, i).set_weight(-1);
        // Table pointers are stored backwards from kind 255, so kind 200 is found at index 55.
        loot_tables.set(ctx, 255 - kind, at);
        return at;
    }
    u32 drop(u32 flags_b) {
        // The top byte of these flags is the loot kind, 0x1000 says that loot is configured and
        // 0x200 that it has been handled. Each call overwrites the whole word, so a handled mark
        // from an earlier drop is lost.
        dying.set_flags_b(flags_b);
        return call<object_loot_drop>(ctx, dying.at);
    }
    std::vector<recorded_call> spawns() { return rec.to(spawn_template_set::address); }
};
}  // namespace

// Kind 5 is taken directly as pickup 5. Kind 70 produces nothing but is still marked as handled,
// while the rows without 0x1000 or already carrying 0x200 must come back unchanged.
TEST(pickup_objects, loot_drop_fixed_kinds_and_the_handled_flag) {
    struct {
        u32 flags_b;
        u32 result_spawned;  // 1: the new object comes back
        u32 flags_after;
    } cases[] = {
        {0x05001000, 1, 0x05001200},  // kind 5
        {0x46001000, 0, 0x46001200},  // kind 70: nothing, but handled
        {0x05000000, 0, 0x05000000},  // no loot configured: untouched
        {0x05001200, 0, 0x05001200},  // handled already
    };
    for (auto c : cases) {
        loot l;
        // The lifetime of pickup 5 is read from index 10, two entries per pickup.
        drop_lifetimes.set(l.ctx, 2 * 5, 300);
        const u32 r = l.drop(c.flags_b);
        EXPECT_EQ(r, c.result_spawned ? l.made.at : 0u) << std::hex << c.flags_b;
        EXPECT_EQ(l.dying.flags_b(), c.flags_after);
        EXPECT_EQ(l.spawns().size(), c.result_spawned);
        if (!c.result_spawned) continue;
        const auto s = l.spawns()[0];
        EXPECT_EQ(s.a0, 2u);
        EXPECT_EQ(s.a1, 5u);
        // Only the low halves of the registers are compared, as signed values, because the
        // coordinates are 16 bits wide.
        EXPECT_EQ((s16)s.a2, 5);
        EXPECT_EQ((s16)s.a3, -6);
        EXPECT_EQ(l.made.flags_b() & 0x2, 0x2u);
        EXPECT_EQ(pickup_object(l.ctx, l.made.private_block()).lifetime(), 300);
        // The switch to the other stack must come before the template is set and the restore after
        // the spawn, so they are the first and last calls recorded.
        EXPECT_EQ(l.rec.order().front(), stack_switch_alt::address);
        EXPECT_EQ(l.rec.order().back(), stack_restore::address);
    }
}

TEST(pickup_objects, loot_tables_sum_once_and_draw_by_weight) {
    loot l;
    const u32 t = l.table(200, {{3, 8}, {5, 9}, {0, 50}});
    game_random_seed.set(l.ctx, 1);
    // The expected draw is worked out with the same generator step as the game's: seed 1 becomes
    // 0x41c67ea6, bits 19 and up give 2104, and 2104 % 8 = 0. That lies in the first entry's range
    // 0 to 2, so pickup 8 is dropped; 3 to 7 would give 9.
    const u32 seed = 1u * 0x41c64e6du + 12345u;
    const u32 r = ((seed >> 19) & 0xfff) % 8;
    l.drop(200u << 24 | 0x1000);
    EXPECT_EQ(loot_table(l.ctx, t).total(), 8);
    EXPECT_EQ(game_random_seed(l.ctx), seed);
    ASSERT_EQ(l.spawns().size(), 1u);
    EXPECT_EQ(l.spawns()[0].a1, r < 3 ? 8u : 9u);
    // A second draw reuses the stored total.
    loot_table(l.ctx, t).set_total(3);
    // The false total of 3 limits the draw to 0 to 2, which is always the first entry whatever the
    // seed has become. Adding the weights again would restore 8.
    l.drop(200u << 24 | 0x1000);
    EXPECT_EQ(l.spawns().size(), 2u);
    EXPECT_EQ(l.spawns()[1].a1, 8u);
    EXPECT_EQ(loot_table(l.ctx, t).total(), 3);
}

// Only a negative weight ends a table. The zero entry covers no value of the draw, so all four
// values 0 to 3 fall to pickup 9, and the outcome does not depend on the seed.
TEST(pickup_objects, a_loot_entry_of_weight_0_is_passed_over_not_an_end) {
    loot l;
    const u32 t = l.table(201, {{0, 50}, {4, 9}});
    l.drop(201u << 24 | 0x1000);
    EXPECT_EQ(loot_table(l.ctx, t).total(), 4);
    ASSERT_EQ(l.spawns().size(), 1u);
    EXPECT_EQ(l.spawns()[0].a1, 9u);
}

// Each row ends without a spawn but with the handled mark set. The total tells how far the drop
// got: it stays at -1 when the table was not read, and becomes 4 when the weights were added
// before the chosen index was refused.
TEST(pickup_objects, loot_tables_that_drop_nothing) {
    struct {
        std::vector<std::pair<s16, s16>> entries;
        u32 pointer_kind;  // 0: the table; 1: none; 2: a pointer outside RAM
        s16 total_after;
    } cases[] = {
        {{{-1, 5}}, 0, 0},            // first weight negative: total 0, never drops
        {{{4, 70}}, 0, 4},            // an index of 70 or more
        {{{4, -3}}, 0, 4},            // negative index
        {{{4, 5}}, 1, -1},            // no table
        {{{4, 5}}, 2, -1},            // not in RAM
    };
    for (auto& c : cases) {
        loot l;
        const u32 t = 0x80160000;
        loot_table(l.ctx, t).set_total(-1);
        u32 i = 0;
        for (auto [w, p] : c.entries) {
            table_entry<loot_entry>(l.ctx, t + 4, i).set_weight(w);
            table_entry<loot_entry>(l.ctx, t + 4, i++).set_pickup(p);
        }
        table_entry<loot_entry>(l.ctx, t + 4, i).set_weight(-1);
        // Kind 100 has its pointer at index 155. The last value is a nonzero address that must be
        // refused before it is read from.
        loot_tables.set(l.ctx, 255 - 100, c.pointer_kind == 0 ? t : c.pointer_kind == 1 ? 0u : 0x00012345u);
        EXPECT_EQ(l.drop(100u << 24 | 0x1000), 0u);
        EXPECT_TRUE(l.spawns().empty());
        EXPECT_EQ(l.dying.flags_b() & 0x200, 0x200u);
        EXPECT_EQ(loot_table(l.ctx, t).total(), c.total_after);
    }
}

TEST(pickup_objects, loot_spawn_without_an_object_writes_nothing) {
    loot l;
    l.spawned = 0;
    // Guest address 0 can be written like other memory, so a store through a null object would go
    // unnoticed. The pattern at offset 100 would reveal one that lands there.
    guest_write32(l.ctx, 0 + 100, 0xabcdef01);
    EXPECT_EQ(l.drop(0x05001000), 0u);
    EXPECT_EQ(guest_read32(l.ctx, 100), 0xabcdef01u);
    EXPECT_EQ(loot_spawn_object(l.ctx), 0u);
}

// Rearming clears bit 0 of the entity's flags, keeps the rest and asks the object manager for a
// spawn refresh, but only when the third argument is 0. With 1 it answers 0 and changes nothing.
TEST(pickup_objects, rearm_message_and_clean_up) {
    {
        game_machine m;
        const entity_record e(m.ctx, 0x80150000);
        e.set_flags(0x8001);
        EXPECT_EQ(call<entity_rearm_message>(m.ctx, e.at, 0u, 1u, 0u), 0u);
        EXPECT_EQ(e.flags(), 0x8001u);
        EXPECT_EQ(object_manager_flags(m.ctx), 0u);
        EXPECT_EQ(call<entity_rearm_message>(m.ctx, e.at, 0u, 0u, 0u), 1u);
        EXPECT_EQ(e.flags(), 0x8000u);
        EXPECT_EQ(object_manager_flags(m.ctx), manager_bits::spawn_refresh);
    }
    pickup_world w;
    w.rec.watch(font_text_mesh_free::address);
    w.p.set_sound(9);
    w.p.set_label_glyphs(0x80170000);
    // Cleanup has to give back both things a pickup can hold, the playing sound and the label's
    // glyphs.
    call<pickup_object_cleanup>(w.ctx);
    EXPECT_EQ(w.rec.to(sound_stop::address).at(0).a0, 9u);
    EXPECT_EQ(w.p.sound(), -1);
    EXPECT_EQ(w.rec.to(font_text_mesh_free::address).at(0).a0, 0x80170000u);
}

// A name text above 0 in the pickup's own table entry wins; with 0 the shared list supplies the
// text, here 500.
TEST(pickup_objects, create_names_the_label_and_builds_it_once) {
    for (s16 own : {s16(0), s16(321)}) {
        pickup_world w;
        w.rec.watch(font_text_mesh_create_plain_id::address, 0x80170000);
        pickup_table(w.ctx, 12).set_name_text(own);
        pickup_name_texts.set(w.ctx, 12, 500);
        // Leftover values from an earlier use of the block, which create must replace with present
        // and no lifetime.
        w.p.set_state(7);
        w.p.set_lifetime(9);
        call<pickup_object_create>(w.ctx);
        EXPECT_EQ(w.p.label_text(), own > 0 ? 321u : 500u);
        const auto made = w.rec.to(font_text_mesh_create_plain_id::address);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].a0, pickup_label_font);
        EXPECT_EQ(made[0].a1, w.p.label_text());
        EXPECT_EQ(w.p.label_glyphs(), 0x80170000u);
        EXPECT_EQ(w.p.label_fade(), 4096);
        EXPECT_EQ(w.p.state(), -1);
        EXPECT_EQ(w.p.lifetime(), 0);
        EXPECT_EQ(w.p.sound(), -1);
    }
}
