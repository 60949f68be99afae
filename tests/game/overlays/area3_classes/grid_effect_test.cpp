// The grid effect (tovak3e, 4c, ti) and the effect trigger (tovak3d, 3f) on
// synthetic images.
#include <gtest/gtest.h>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area3_classes/effect_trigger.h"
#include "game/overlays/area3_classes/grid_effect.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/model_kind_record.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "game/records/zone.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

// Each record gets its own address range, with the private block 196 bytes into the object. The
// grid effect keeps its sound handle at block + 4.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, entity_at = 0x80160200, body_at = 0x80160400,
              instance_at = 0x80160800, skeleton_at = 0x80160900, kind_at = 0x80160a00, colour_at = 0x80160b00,
              cell_at = 0x80160c00, zone_at = 0x80160d00;
constexpr u32 prim0 = body_at + 76;

// This base is shared by the grid effect and the trigger tests. It makes the object current and
// links its body, model instance, skeleton and kind record, because the effects reach these by
// following pointers from the object. The position is set here so that the cell lookup has known
// coordinates to pass on.
struct object_machine : level_image_machine {
    object_machine(const char* name, u32* base, u32 size) : level_image_machine(name, base, size) {
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        o.set_collision_body(body_at);
        o.set_model_instance(instance_at);
        o.set_position_x(5000), o.set_position_z(-7000);
        collision_body(ctx, body_at).set_prims(prim0);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        model_instance(ctx, instance_at).set_view_item(colour_at);
        skeleton_record(ctx, skeleton_at).set_parts(kind_at);
    }
    game_object object() { return game_object(ctx, object_at); }
};

// Sound starts answer 9, so the tests can tell a stored handle from the -1 that means none. The
// cell lookup is left for each test to set up, as its answer decides whether the model is hidden.
struct grid_machine : object_machine {
    grid_machine() : object_machine("tovak3e", &overlay_base_tovak3e, tovak3e_image.size) {
        rec.watch_all({object_post_delete::address, explosion_spawn::address, sound_stop::address});
        rec.watch(sound_play::address, 9);
    }
    // The entity is fixed while the object is a parameter, so a test can pass 0 for an entity that
    // has no live object.
    u32 message(u32 object, u32 m) {
        return call<grid_effect_message_tovak3e>(ctx, entity_record(ctx, entity_at), object, m);
    }
};

}  // namespace

TEST(grid_effect, the_model_hides_only_in_a_cell_off_the_visible_list) {
    struct cell_case {
        const char* what;
        u32 cell;
        u8 cell_flags;
        bool hidden;
    };
    // Bit 0x1 of the cell's flags puts it on the visible list. The value 0x3 has it and 0x2 does
    // not, and the second bit is there to show that it plays no part. Without a cell the model
    // stays shown.
    const cell_case cases[] = {
        {"no cell", 0, 0, false}, {"cell on the list", cell_at, 0x3, false}, {"cell off the list", cell_at, 0x2, true}};
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.what);
        grid_machine m;
        grid_cell(m.ctx, cell_at).set_flags(c.cell_flags);
        m.rec.watch(map_cell_lookup::address, c.cell);
        // Each case starts from the opposite state, so a step that did nothing would fail. Hiding
        // turns 0x100 into 0x121 by setting 0x21 in the skeleton's flags, and showing clears the
        // same bits.
        skeleton_record(m.ctx, skeleton_at).set_flags(c.hidden ? 0x100 : 0x121);
        // The object's flags follow the same pattern with the bits 0x10001: 0x2 becomes 0x10003
        // when hidden and returns to 0x2 when shown. The 0x2 has to survive both ways.
        m.object().set_flags_d(c.hidden ? 0x2 : 0x10003);
        // A stale cell is stored first, because the update must overwrite it even when the lookup
        // finds nothing and answers 0.
        m.object().set_map_cell(0x1234);
        call<grid_effect_setup_tovak3e>(m.ctx);
        call<grid_effect_update_tovak3e>(m.ctx);
        EXPECT_EQ(m.rec.to(map_cell_lookup::address)[0], (recorded_call{map_cell_lookup::address, 5000, (u32)-7000, 0, 0}));
        EXPECT_EQ(m.object().map_cell(), c.cell);
        EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags(), c.hidden ? 0x121u : 0x100u);
        EXPECT_EQ(m.object().flags_d(), c.hidden ? 0x10003u : 0x2u);
        // The sound starts in each of the three cases, so hiding the model does not silence it.
        EXPECT_EQ(m.rec.to(sound_play::address)[0], (recorded_call{sound_play::address, 248, 0, object_at + 40, block_at + 4}));
        EXPECT_EQ(guest_read32(m.ctx, block_at + 4), 9u);
    }
}

TEST(grid_effect, sound_restarts_after_it_ends_and_the_release_stops_it) {
    grid_machine m;
    // With no cell found the model stays shown, and the test deals with the sound alone.
    m.rec.watch(map_cell_lookup::address, 0);
    call<grid_effect_setup_tovak3e>(m.ctx);
    call<grid_effect_update_tovak3e>(m.ctx);
    call<grid_effect_update_tovak3e>(m.ctx);
    // The first update stored handle 9, so the second one finds a sound in place and starts none.
    EXPECT_EQ(m.rec.to(sound_play::address).size(), 1u);
    // Writing -1 stands in for the sound ending, which is what allows the next update to start it
    // again.
    guest_write32(m.ctx, block_at + 4, 0xffffffff);
    call<grid_effect_update_tovak3e>(m.ctx);
    EXPECT_EQ(m.rec.to(sound_play::address).size(), 2u);
    call<grid_effect_release_tovak3e>(m.ctx);
    call<grid_effect_release_tovak3e>(m.ctx);
    // Two releases lead to one stop, because the first puts -1 in the field and the second then
    // finds nothing to stop.
    ASSERT_EQ(m.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(with_args(m.rec.to(sound_stop::address), {{sound_stop::address, 2}})[0],
              (recorded_call{sound_stop::address, 9, 1, 0, 0}));
    EXPECT_EQ(guest_read32(m.ctx, block_at + 4), 0xffffffffu);
}

TEST(grid_effect, messages_go_through_the_table_to_the_five_cases) {
    // The table (tovak3e +0x101f0) sends message m to case 4 - m; the handler is at +0x2750.
    const u32 cases[] = {0x38, 0x4c, 0x60, 0x7c, 0x98};
    // A row with live false passes 0 as the object. The answer and the expected flags are kept
    // apart because a known message answers 1 even when there is no object to act on.
    struct message_case {
        const char* what;
        u32 message;
        bool live;
        u32 answer, flags_e;
        bool destroyed;
    };
    // flags E before: 0x10000.
    const message_case table[] = {
        {"0: destroy", 0, true, 1, 0x10000, true},
        {"1: set bit 0x10000", 1, true, 1, 0x10000, false},
        {"2: clear bit 0x10000", 2, true, 1, 0, false},
        {"3: mark b", 3, true, 1, 0x2010000, false},
        {"4: mark", 4, true, 1, 0x4010000, false},
        {"4 without an object", 4, false, 1, 0x10000, false},
        {"0 without an object", 0, false, 1, 0x10000, false},
        {"5", 5, true, 0, 0x10000, false},
        {"-1", 0xffffffff, true, 0, 0x10000, false},
    };
    for (const message_case& c : table) {
        SCOPED_TRACE(c.what);
        grid_machine m;
        // The table holds absolute addresses, so each offset is added to the handler's address in
        // the loaded image. Word 0 receives the last offset, 0x98, and word 4 the first, 0x38.
        for (u32 i = 0; i < 5; ++i) guest_write32(m.ctx, m.image + 0x101f0 + 4 * i, m.image + 0x2750 + cases[4 - i]);
        // With 0x10000 already set, the two marking messages must add to it: message 3 gives
        // 0x2010000 and message 4 gives 0x4010000.
        m.object().set_flags_e(0x10000);
        // Messages 5 and -1 fall outside the table's five words and answer 0. As an unsigned
        // number -1 is very large, so one upper limit is enough to turn both away.
        EXPECT_EQ(m.message(c.live ? object_at : 0, c.message), c.answer);
        EXPECT_EQ(m.object().flags_e(), c.flags_e);
        const std::vector<u32> destroy = {object_post_delete::address, explosion_spawn::address};
        // The object is posted for deletion before the explosion is spawned, and the other
        // messages must make neither call.
        EXPECT_EQ(m.rec.order(), c.destroyed ? destroy : std::vector<u32>{});
        if (c.destroyed) {
            EXPECT_EQ(m.rec.calls[0], (recorded_call{object_post_delete::address, object_at, 1, 0, 0}));
            EXPECT_EQ(m.rec.calls[1], (recorded_call{explosion_spawn::address, m.image + 0x13f20, object_at + 40, 0, 0}));
        }
    }
}

// A table word that names none of the cases runs as guest code with the
// handler's arguments, and its answer is the handler's.
TEST(grid_effect, an_unknown_table_word_runs_the_code_it_names) {
    grid_machine m;
    // The word at +8 is the third in the table, the one that message 2 selects.
    guest_write32(m.ctx, m.image + 0x101f0 + 8, 0x80170000);
    u32 seen[3] = {};
    // The stub notes the three argument registers as they arrive, to show that the jump through
    // the table leaves them intact, and it answers 0x55, a value none of the known cases returns.
    stub_at(0x80170000, [&seen](guest_context& c) {
        seen[0] = c.a0(), seen[1] = c.a1(), seen[2] = c.a2();
        c.v0() = 0x55;
    });
    EXPECT_EQ(m.message(object_at, 2), 0x55u);
    EXPECT_EQ(seen[0], entity_at);
    EXPECT_EQ(seen[1], object_at);
    EXPECT_EQ(seen[2], 2u);
}

TEST(grid_effect, two_toggles_restore_both_words) {
    grid_machine m;
    // The toggle flips bits and does not set them. Here bit 0x2 takes 0x8001 to 0x8003, and the
    // second call takes it back.
    model_kind_record(m.ctx, kind_at).set_flags(0x8001);
    // Two bits flip at once, 0x100 and 0x8, so 0x0808 becomes 0x0900. Starting with one of them
    // set and the other clear shows that each is inverted on its own.
    collision_prim(m.ctx, prim0 + 124).set_flags(0x0808);
    // The toggle works on the second primitive. The first carries a different value to show that
    // it is not touched.
    collision_prim(m.ctx, prim0).set_flags(0x1111);
    call<grid_effect_toggle_tovak3e>(m.ctx);
    EXPECT_EQ(model_kind_record(m.ctx, kind_at).flags(), 0x8003);
    EXPECT_EQ(collision_prim(m.ctx, prim0 + 124).flags(), 0x0900);
    call<grid_effect_toggle_tovak3e>(m.ctx);
    EXPECT_EQ(model_kind_record(m.ctx, kind_at).flags(), 0x8001);
    EXPECT_EQ(collision_prim(m.ctx, prim0 + 124).flags(), 0x0808);
    EXPECT_EQ(collision_prim(m.ctx, prim0).flags(), 0x1111);
}

namespace {
// The zone lookup answers a real record by default, so the tests can watch its flags change. The
// last test replaces that answer with 0.
struct trigger_machine : object_machine {
    trigger_machine() : object_machine("tovak3d", &overlay_base_tovak3d, tovak3d_image.size) {
        rec.watch_all({item_remove::address, explosion_spawn::address});
        rec.watch(zone_find_by_id::address, zone_at);
    }
    u32 message(u32 object, u32 m) {
        return call<effect_trigger_message_tovak3d>(ctx, entity_record(ctx, entity_at), object, m);
    }
};
}  // namespace

TEST(effect_trigger, setup_flags_every_primitive_and_the_colour_block) {
    // A body without primitives is a case of its own, where the loop must not run even once.
    for (u8 n : {0, 3}) {
        SCOPED_TRACE(n);
        trigger_machine m;
        collision_body(m.ctx, body_at).set_prim_count(n);
        collision_body(m.ctx, body_at).set_summary(0x1);
        // Four primitives are seeded whatever the count is, so those at or past n show whether the
        // loop goes too far.
        for (u32 i = 0; i < 4; ++i) collision_prim(m.ctx, prim0 + 124 * i).set_flags(0x1);
        view_item(m.ctx, colour_at).set_flags(0x4);
        call<effect_trigger_setup_tovak3d>(m.ctx);
        for (u32 i = 0; i < 4; ++i) {
            // The flags are replaced, not added to: 0x1 becomes 0x108, where an OR would give
            // 0x109.
            EXPECT_EQ(collision_prim(m.ctx, prim0 + 124 * i).flags(), i < n ? 0x108 : 0x1) << i;
            EXPECT_EQ(collision_prim(m.ctx, prim0 + 124 * i).surface_flags(), i < n ? 0x8008c000u : 0u) << i;
        }
        // Bit 0x8000 joins the summary only if the body has at least one primitive, while the view
        // item's flag 0x80 checked next is set in both cases.
        EXPECT_EQ(collision_body(m.ctx, body_at).summary(), n ? 0x8001 : 0x1);
        EXPECT_EQ(view_item(m.ctx, colour_at).flags(), 0x84u);
        EXPECT_TRUE(m.rec.calls.empty());
    }
}

TEST(effect_trigger, message_0_removes_the_item_explodes_switches_off_and_opens_zone_63) {
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        trigger_machine m;
        m.object().set_flags_a(0x1);
        entity_record(m.ctx, entity_at).set_flags(0x2);
        zone(m.ctx, zone_at).set_flags(0x2201);
        EXPECT_EQ(m.message(live ? object_at : 0, 0), 0u);
        // The off bit 0x10 goes into the live object's flags, 0x1 to 0x11, or into the entity's
        // flags when there is no object, 0x2 to 0x12. Just one of the two changes in each case.
        EXPECT_EQ(m.object().flags_a(), live ? 0x11u : 0x1u);
        EXPECT_EQ(entity_record(m.ctx, entity_at).flags(), live ? 0x2u : 0x12u);
        EXPECT_EQ(m.object().flags_e(), live ? 0x4000000u : 0u);
        // Opening the zone clears bit 0x200 and keeps the rest, so 0x2201 becomes 0x2001, with or
        // without a live object.
        EXPECT_EQ(zone(m.ctx, zone_at).flags(), 0x2001);
        // The explosion needs the object's position, so its call is expected only for a live one.
        // Removing item 172 and looking up zone 63 happen either way, in this order.
        std::vector<recorded_call> want = {{item_remove::address, 172, 0, 0, 0}};
        if (live) want.push_back({explosion_spawn::address, m.image + 0x1a530, object_at + 40, 0, 0});
        want.push_back({zone_find_by_id::address, 63, 1, 0, 0});
        EXPECT_EQ(with_args(m.rec.calls, {{item_remove::address, 1}}), want);
        // No test of its own off bit: a second message 0 runs every step again.
        m.rec.calls.clear();
        m.message(live ? object_at : 0, 0);
        EXPECT_EQ(with_args(m.rec.calls, {{item_remove::address, 1}}), want);
    }
}

TEST(effect_trigger, other_messages_do_nothing_and_a_missing_zone_is_left_alone) {
    trigger_machine m;
    EXPECT_EQ(m.message(object_at, 1), 0u);
    EXPECT_TRUE(m.rec.calls.empty());
    EXPECT_EQ(m.object().flags_a(), 0u);
    m.rec.watch(zone_find_by_id::address, 0);
    // If the handler ignored a failed lookup, it would treat address 0 as a zone and clear bit
    // 0x200 in the flags at offset 48. Placing that bit there beforehand makes such a write
    // visible.
    guest_write16(m.ctx, 48, 0x0200);
    EXPECT_EQ(m.message(object_at, 0), 0u);
    EXPECT_EQ(guest_read16(m.ctx, 48), 0x0200);
    // A missing zone does not hold up the rest: the object is still switched off.
    EXPECT_EQ(m.object().flags_a(), 0x10u);
}
