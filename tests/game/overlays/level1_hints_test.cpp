// Level 1's help-hint handlers on a synthetic tovak1 image, against a stand-in
// player, zones, objects and inventory, with the help-hint services recorded.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/player_private_fields.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

constexpr u32 player_at = 0x80160000, character_at = 0x80160400, private_at = 0x80161000;
constexpr u32 point_at = 0x80162000, target_at = 0x80162100, target_entity = 0x80162200;
constexpr u32 object_a_at = 0x80162400, object_b_at = 0x80162600, stale_entity = 0x80162800;
constexpr u32 actions_at = 0x80163000, bindings_at = 0x80163200;
// The table row under test. The same number goes into the entry's index, and outcome() prints a
// plain show only when the handler passes it.
constexpr u32 entry_number = 5;

struct hint_machine : tovak1_machine {
    std::map<u32, u32> zones;     // kind -> zone answered
    std::map<u32, u32> objects;   // id -> live object
    // The default reads as not owned in the cases below; 0 and 1 both count as owned.
    s32 item_answer = -1;
    u32 status = 0, message_answer = 0;
    // Uses ctx, which the base class has built before this initialiser runs.
    help_hint entry{ctx, help_hint_table(ctx, entry_number).at};

    hint_machine() {
        ctx.sp() = game_machine::stack_top;
        player_object.set(ctx, player_at);
        const game_object p(ctx, player_at);
        p.set_character(character_at);
        p.set_private_block(private_at);
        // 6 is no weapon in hand for these tests, so the pair hint stays quiet until a case picks
        // weapon 0.
        weapon_inventory(ctx).set_current_weapon(6);
        entry.set_index((u16)entry_number);
        // 0 means no entity is kept yet; the pair handler stores its target's entity in this word.
        entry.set_handler_word(0);
        input_bindings.set(ctx, bindings_at);
        // Each of the 14 slots gets its own action record, at the address action_state() works out
        // again from the slot.
        for (u32 slot = 0; slot < 14; ++slot)
            binding_table(ctx, bindings_at).set_action(slot, actions_at + input_action::record_size * slot);
        weapon_table(ctx, 1).set_item(77);
        // These services are only recorded. The page and frame count therefore stay as showing()
        // set them, and each run shows a single decision.
        rec.watch_all({help_hint_show::address, help_hint_dismiss::address, help_hint_page_entry});
        // Answers by zone kind alone and ignores the point; the tests check the point through the
        // recorded first argument. The count() test comes first because indexing a map would
        // insert the kind.
        rec.watch(zone_find_at_point::address, 0, [this](guest_context& c) {
            c.v0() = zones.count(c.a1()) ? zones[c.a1()] : 0;
        });
        // The third argument, when not 0, is where the lookup reports whether the answer is a live
        // object. An id that is not live still gets a nonzero address, so a handler has to read
        // that word and cannot go by the answer alone.
        rec.watch(object_lookup::address, 0, [this](guest_context& c) {
            const bool live = objects.count(c.a0()) != 0;
            if (c.a2() != 0) guest_write32(c, c.a2(), live ? 1 : 0);
            c.v0() = live ? objects[c.a0()] : 0x80169000;  // else an entity record
        });
        rec.watch(item_query::address, 0, [this](guest_context& c) { c.v0() = (u32)item_answer; });
        rec.watch(status_flags_test::address, 0, [this](guest_context& c) { c.v0() = status; });
        rec.watch(object_send_message::address, 0, [this](guest_context& c) { c.v0() = message_answer; });
    }

    character_record character() { return character_record(ctx, character_at); }
    // Sets the centre, which the distance checks use. The zone queries use the position instead,
    // at +40 of the object.
    void player_at_point(s16 x, s16 y, s16 z) {
        const game_object p(ctx, player_at);
        p.set_centre(0, x), p.set_centre(1, y), p.set_centre(2, z);
    }
    // Makes the id answer as live from now on; without this call the lookup reports only an
    // entity.
    void object_live(s32 id, u32 at, s16 x, s16 y, s16 z) {
        objects[(u32)id] = at;
        const game_object o(ctx, at);
        o.set_centre(0, x), o.set_centre(1, y), o.set_centre(2, z);
    }
    void point(u32 flags) {
        current_interact_point.set(ctx, point_at);
        interact_point(ctx, point_at).set_flags(flags);
    }
    // Builds the whole chain the pair handler follows: the candidate in the player's weapon state,
    // that object's entity, and the entity's id.
    void aim_at(s32 id) {
        player_private(ctx, private_at).weapon_state().set_candidate(target_at);
        game_object(ctx, target_at).set_entity(target_entity);
        entity_record(ctx, target_entity).set_id(id);
    }
    void action_state(u32 slot, u16 bits) { input_action(ctx, actions_at + input_action::record_size * slot).set_state(bits); }
    // The spot is three words in the overlay image, not an object, so it is written through the
    // image's own address.
    void spot(s32 x, s32 y, s32 z) {
        const u32 at = tovak1_image.address(tovak1_hint_spot);
        guest_write32(ctx, at, (u32)x), guest_write32(ctx, at + 4, (u32)y), guest_write32(ctx, at + 8, (u32)z);
    }
    // Puts the hint on a page with a number of frames already shown, which spares running that
    // many updates.
    void showing(u16 page, u16 frames) {
        help_state(ctx).set_hint_page(page);
        help_state(ctx).set_shown_frames(frames);
    }
    // Clears the log first, so outcome() speaks of this run only. Guest memory is kept, so a
    // second run sees what the first left.
    void run(u32 handler, u32 mode) {
        rec.calls.clear();
        call_address(ctx, handler, help_state.address, entry.at, mode);
    }
    // What the handler asked of the help-hint services: "show", "dismiss N",
    // "page N", or "" for nothing.
    std::string outcome() const {
        // Calls to other routines, such as lookups and zone queries, are passed over. A wrong
        // argument adds a question mark and a second request adds a comma, so neither can match
        // the text of a single correct request. Asking for page 1 and then page 2 would give "page
        // 1, page 2".
        std::string out;
        for (const recorded_call& c : rec.calls) {
            if (!out.empty() && (c.address == help_hint_show::address || c.address == help_hint_dismiss::address ||
                                 c.address == help_hint_page_entry))
                out += ", ";
            if (c.address == help_hint_show::address) out += c.a0 == entry_number ? "show" : "show ?";
            if (c.address == help_hint_dismiss::address)
                out += (c.a0 == help_state.address ? "dismiss " : "dismiss ? ") + std::to_string(c.a1);
            if (c.address == help_hint_page_entry)
                out += (c.a0 == help_state.address ? "page " : "page ? ") + std::to_string(c.a1);
        }
        return out;
    }
};

using setup = std::function<void(hint_machine&)>;
struct hint_case {
    const char* what;
    u32 (*handler)();
    setup set;
    const char* want;
};

// Each case gets a fresh machine. The page and frames go in before the case's own setup, which may
// override them, and an empty setup leaves the machine as built.
void run_cases(const std::vector<hint_case>& cases, u32 mode, u16 page = 0, u16 frames = 0) {
    for (const hint_case& c : cases) {
        SCOPED_TRACE(c.what);
        hint_machine h;
        h.showing(page, frames);
        if (c.set) c.set(h);
        h.run(c.handler(), mode);
        EXPECT_EQ(h.outcome(), c.want);
    }
}

}  // namespace

TEST(level1_hints, each_handler_offers_its_hint_on_its_condition) {
    // The range is a squared distance strictly below 600 * 600 = 360000. For 598, 32, 37 it is
    // 357604 + 1024 + 1369 = 359997 and the hint is offered; at 600, 0, 0 it is 360000 and the
    // hint is not. The case behind the player has offsets -597, 15 and -58, so 356409 + 225 + 3364
    // = 359998, which also shows that signs do not matter.
    const std::vector<hint_case> cases = {
        {"spot at 598, 32, 37 (359997)", hint_near_spot::address, [](hint_machine& h) { h.spot(598, 32, 37); }, "show"},
        {"spot at 600 (360000)", hint_near_spot::address, [](hint_machine& h) { h.spot(600, 0, 0); }, ""},
        {"spot behind, relative to the player", hint_near_spot::address,
         [](hint_machine& h) { h.player_at_point(-100, 20, 5); h.spot(-697, 35, -53); }, "show"},
        {"pair: weapon 0 aimed at 1472", hint_object_pair::address,
         [](hint_machine& h) { weapon_inventory(h.ctx).set_current_weapon(0); h.aim_at(1472); }, "show"},
        {"pair: 1474", hint_object_pair::address,
         [](hint_machine& h) { weapon_inventory(h.ctx).set_current_weapon(0); h.aim_at(1474); }, "show"},
        {"pair: 1473", hint_object_pair::address,
         [](hint_machine& h) { weapon_inventory(h.ctx).set_current_weapon(0); h.aim_at(1473); }, ""},
        {"pair: weapon 1", hint_object_pair::address,
         [](hint_machine& h) { weapon_inventory(h.ctx).set_current_weapon(1); h.aim_at(1472); }, ""},
        {"pair: no target", hint_object_pair::address,
         [](hint_machine& h) { weapon_inventory(h.ctx).set_current_weapon(0); }, ""},
        {"pair: a target without entity", hint_object_pair::address,
         [](hint_machine& h) {
             // Everything else fits the hint here, so the empty result comes from the entity taken
             // away at the end. aim_at() has to come first because it links the entity.
             weapon_inventory(h.ctx).set_current_weapon(0);
             h.aim_at(1472);
             game_object(h.ctx, target_at).set_entity(0);
         }, ""},
        {"second weapon owned but empty", hint_second_weapon::address, [](hint_machine& h) { h.item_answer = 0; }, "show"},
        {"second weapon available", hint_second_weapon::address, [](hint_machine& h) { h.item_answer = 1; }, "show"},
        {"second weapon not owned", hint_second_weapon::address, [](hint_machine& h) { h.item_answer = -1; }, ""},
        {"object a at 597, 15, 58", hint_near_object_a::address,
         [](hint_machine& h) { h.object_live(1656, object_a_at, 597, 15, 58); }, "show"},
        {"object a at 600", hint_near_object_a::address,
         [](hint_machine& h) { h.object_live(1656, object_a_at, 0, 600, 0); }, ""},
        {"object a only an entity", hint_near_object_a::address, {}, ""},
        {"zone 31", hint_zone_locked::address, [](hint_machine& h) { h.zones[31] = 0x80170000; }, "show"},
        {"zone 32 is not 31", hint_zone_locked::address, [](hint_machine& h) { h.zones[32] = 0x80170000; }, ""},
        {"plain point", hint_interaction_plain::address, [](hint_machine& h) { h.point(0x3); }, "show"},
        {"prompted point", hint_interaction_plain::address, [](hint_machine& h) { h.point(0x400); }, ""},
        {"no point", hint_interaction_plain::address, {}, ""},
        {"state pages never", hint_state_pages::address,
         [](hint_machine& h) { h.character().set_state(0xffffffff); h.point(0xffff); }, ""},
        {"effect counter 1", hint_effect_counter::address, [](hint_machine& h) { weapon_inventory(h.ctx).set_armour(1); }, "show"},
        {"effect counter 0", hint_effect_counter::address, [](hint_machine& h) { weapon_inventory(h.ctx).set_armour(0); }, ""},
        {"effect counter -1", hint_effect_counter::address, [](hint_machine& h) { weapon_inventory(h.ctx).set_armour(-1); }, ""},
        {"item level 4096", hint_item_level::address, [](hint_machine& h) { item_states(h.ctx, 1).set_stamp(4096); }, "show"},
        {"item level 4095", hint_item_level::address, [](hint_machine& h) { item_states(h.ctx, 1).set_stamp(4095); }, ""},
        {"point with flag 2", hint_interaction_flag::address, [](hint_machine& h) { h.point(0x2); }, "show"},
        {"point without flag 2", hint_interaction_flag::address, [](hint_machine& h) { h.point(0x405); }, ""},
        {"object b near", hint_near_object_b::address,
         [](hint_machine& h) { h.object_live(4682, object_b_at, 58, 597, 15); }, "show"},
        {"object b at 600", hint_near_object_b::address,
         [](hint_machine& h) { h.object_live(4682, object_b_at, 0, 0, -600); }, ""},
        {"zone 32", hint_zone_crouch::address, [](hint_machine& h) { h.zones[32] = 0x80170000; }, "show"},
        {"zone 31 is not 32", hint_zone_crouch::address, [](hint_machine& h) { h.zones[31] = 0x80170000; }, ""},
        {"marked point", hint_interaction_marked::address, [](hint_machine& h) { h.point(0x400); }, "show"},
        {"unmarked point", hint_interaction_marked::address, [](hint_machine& h) { h.point(0x4); }, ""},
    };
    // None of these cases dismisses; the pair handler can do so in this mode too, as its own test
    // below shows.
    run_cases(cases, hint_mode::probe);
}

TEST(level1_hints, on_screen_handlers_change_pages_and_leave) {
    struct page_case {
        const char* what;
        u32 (*handler)();
        u16 page, frames;
        setup set;
        const char* want;
    };
    // These build setups for the table. They capture by value because the returned function
    // outlives the arguments it was made from.
    const auto weapon = [](s32 w) { return [w](hint_machine& h) { weapon_inventory(h.ctx).set_current_weapon(w); }; };
    const auto state = [](u32 bits) { return [bits](hint_machine& h) { h.character().set_state(bits); }; };
    // The pair hint with its target in place. The aim lock is read from slot 5, where 2 holds it
    // and 1 or 0 releases it, and the action from slot 0, where 1 is pressed and 2 is not. Flags
    // 0x11 lead from page 0 to page 1 and 0x12 straight to page 2.
    const auto pair_on = [](u16 aim_lock, u16 action, u16 flags) {
        return [=](hint_machine& h) {
            weapon_inventory(h.ctx).set_current_weapon(0);
            h.aim_at(1472);
            h.action_state(5, aim_lock);
            h.action_state(0, action);
            h.entry.set_flags(flags);
        };
    };
    // dismiss 0 goes with a condition that has passed, such as a point or zone left behind, and
    // dismiss 1 with a hint that was followed or timed out. The time limits are strict: more than
    // 120 frames for the spot, more than 60 for page 0 of the item level, more than 90 for the
    // others that have one. On page 1 of the crouch hint the state counts before the time: at 91
    // frames, standing up goes back to page 0, while staying down dismisses the hint.
    const page_case cases[] = {
        {"spot 120 frames stays", hint_near_spot::address, 0, 120, {}, ""},
        {"spot 121 frames", hint_near_spot::address, 0, 121, {}, "dismiss 1"},
        {"pair, weapon 1 current: unmarked", hint_object_pair::address, 0, 0, weapon(1), "dismiss 0"},
        {"pair, no weapon: unmarked", hint_object_pair::address, 1, 0, weapon(6), "dismiss 0"},
        {"pair, page 0, aim lock, short road", hint_object_pair::address, 0, 0, pair_on(2, 0, 0x11), "page 1"},
        {"pair, page 0, aim lock, long road", hint_object_pair::address, 0, 0, pair_on(2, 0, 0x12), "page 2"},
        {"pair, page 1, action pressed", hint_object_pair::address, 1, 0, pair_on(2, 1, 0), "page 2"},
        {"pair, page 1, action not pressed", hint_object_pair::address, 1, 0, pair_on(2, 2, 0), ""},
        {"pair, page 2, status 0x20", hint_object_pair::address, 2, 0,
         [&](hint_machine& h) { pair_on(2, 0, 0)(h); h.status = 1; }, "dismiss 1"},
        {"pair, page 2, no status", hint_object_pair::address, 2, 0, pair_on(2, 0, 0), ""},
        {"pair, page 2, aim lock released", hint_object_pair::address, 2, 0, pair_on(1, 0, 0), "page 0"},
        {"pair, page 0, aim lock released", hint_object_pair::address, 0, 0, pair_on(0, 0, 0), ""},
        {"second weapon, page 0, taken out", hint_second_weapon::address, 0, 0, weapon(1), "page 1"},
        {"second weapon, page 0, 91 frames", hint_second_weapon::address, 0, 91, weapon(0), "dismiss 1"},
        {"second weapon, page 0, 90 frames", hint_second_weapon::address, 0, 90, weapon(0), ""},
        {"second weapon, page 1, confirmed", hint_second_weapon::address, 1, 0,
         [&](hint_machine& h) { weapon(1)(h); h.character().set_events(0x2000); }, "dismiss 1"},
        {"second weapon, page 1, 91 frames", hint_second_weapon::address, 1, 91, weapon(1), "dismiss 1"},
        {"second weapon, page 1, put away", hint_second_weapon::address, 1, 0, weapon(0), "page 0"},
        {"second weapon, page 1, held", hint_second_weapon::address, 1, 0, weapon(1), ""},
        {"second weapon, page 2", hint_second_weapon::address, 2, 500, weapon(0), ""},
        {"zone locked, page 0, locked", hint_zone_locked::address, 0, 0, state(0x4000000), "page 1"},
        {"zone locked, page 0, left the zone", hint_zone_locked::address, 0, 0, {}, "dismiss 0"},
        {"zone locked, page 0, in the zone", hint_zone_locked::address, 0, 0,
         [](hint_machine& h) { h.zones[31] = 1; }, ""},
        {"zone locked, page 1, 91 frames", hint_zone_locked::address, 1, 91, state(0x4000000), "page 2"},
        {"zone locked, page 1, 90 frames", hint_zone_locked::address, 1, 90, state(0x4000000), ""},
        {"zone locked, page 1, unlocked", hint_zone_locked::address, 1, 0, {}, "page 0"},
        {"zone locked, page 2, unlocked", hint_zone_locked::address, 2, 0, {}, "dismiss 1"},
        {"zone locked, page 2, locked", hint_zone_locked::address, 2, 0, state(0x4000000), ""},
        {"plain point used", hint_interaction_plain::address, 0, 0,
         [](hint_machine& h) { h.character().set_events(0x1000000); }, "dismiss 1"},
        {"plain point gone", hint_interaction_plain::address, 0, 0, {}, "dismiss 0"},
        {"plain point still there", hint_interaction_plain::address, 0, 0, [](hint_machine& h) { h.point(0); }, ""},
        {"state pages, page 0, scope", hint_state_pages::address, 0, 0, state(0x8000000), "page 1"},
        {"state pages, page 0, 91 frames", hint_state_pages::address, 0, 91, {}, "dismiss 1"},
        {"state pages, page 1, 91 frames", hint_state_pages::address, 1, 91, state(0x8000000), "dismiss 1"},
        {"state pages, page 1, scope left", hint_state_pages::address, 1, 0, {}, "page 0"},
        {"state pages, page 2", hint_state_pages::address, 2, 91, {}, ""},
        {"effect counter 91 frames", hint_effect_counter::address, 0, 91, {}, "dismiss 1"},
        {"effect counter 90 frames", hint_effect_counter::address, 0, 90, {}, ""},
        {"item level, page 0, 61 frames", hint_item_level::address, 0, 61, {}, "page 1"},
        {"item level, page 0, 60 frames", hint_item_level::address, 0, 60, {}, ""},
        {"item level, page 1, 91 frames", hint_item_level::address, 1, 91, {}, "dismiss 1"},
        {"item level, page 1, 90 frames", hint_item_level::address, 1, 90, {}, ""},
        {"item level, page 2", hint_item_level::address, 2, 200, {}, ""},
        {"flag point, item 147 done", hint_interaction_flag::address, 0, 0,
         [](hint_machine& h) { item_states(h.ctx, 147).set_flags(2); }, "dismiss 1"},
        {"flag point, object 13040 says done", hint_interaction_flag::address, 0, 0,
         [](hint_machine& h) { h.message_answer = 1; }, "dismiss 1"},
        {"flag point left", hint_interaction_flag::address, 0, 0, {}, "dismiss 0"},
        {"flag point held", hint_interaction_flag::address, 0, 0, [](hint_machine& h) { h.point(2); }, ""},
        {"object b, scope view", hint_near_object_b::address, 0, 0,
         [](hint_machine& h) { view_modes(h.ctx).set_requested(1); h.object_live(4682, object_b_at, 0, 0, 0); },
         "dismiss 1"},
        {"object b, away", hint_near_object_b::address, 0, 0,
         [](hint_machine& h) { h.object_live(4682, object_b_at, 600, 0, 0); }, "dismiss 0"},
        {"object b, near", hint_near_object_b::address, 0, 0,
         [](hint_machine& h) { h.object_live(4682, object_b_at, 599, 0, 0); }, ""},
        {"crouch, page 0, crouching", hint_zone_crouch::address, 0, 0, state(0x40000000), "page 1"},
        {"crouch, page 0, 91 frames", hint_zone_crouch::address, 0, 91, {}, "dismiss 1"},
        {"crouch, page 1, 91 frames crouching", hint_zone_crouch::address, 1, 91, state(0x40000000), "dismiss 1"},
        {"crouch, page 1, stood up", hint_zone_crouch::address, 1, 91, {}, "page 0"},
        {"crouch, page 1, crouching", hint_zone_crouch::address, 1, 90, state(0x40000000), ""},
        // Exactly 90 frames is not yet more than 90, on each page.
        {"crouch, page 0, 90 frames", hint_zone_crouch::address, 0, 90, {}, ""},
        {"state pages, page 0, 90 frames", hint_state_pages::address, 0, 90, {}, ""},
        {"state pages, page 1, 90 frames", hint_state_pages::address, 1, 90, state(0x8000000), ""},
        {"marked point gone: unmarked", hint_interaction_marked::address, 0, 0, {}, "dismiss 0"},
        {"marked point used", hint_interaction_marked::address, 0, 0, [](hint_machine& h) { h.point(0x404); }, "dismiss 1"},
        {"marked point held", hint_interaction_marked::address, 0, 0, [](hint_machine& h) { h.point(0x400); }, ""},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.what);
        hint_machine h;
        h.showing(c.page, c.frames);
        if (c.set) c.set(h);
        h.run(c.handler(), hint_mode::showing);
        EXPECT_EQ(h.outcome(), c.want);
    }
}

// Object a's pages: held id, zone 30 at the object's own position, and the
// range as the last word.
TEST(level1_hints, object_a_pages_follow_the_engagement_and_the_zone_at_the_object) {
    // engaged becomes a nonzero held id, zoned an answer for zone 30, and in_range a distance of
    // 599 or 600; state goes in as it is.
    struct row {
        u16 page;
        bool engaged, zoned, in_range;
        u32 state;
        const char* want;
    };
    // The zone outranks the held id: on page 1 with no id held it leads to page 2, not back to
    // page 0. The rows out of range on pages 0 to 2 end in dismiss 0, even where an id is held or
    // the zone is found. Page 3 asks for nothing even out of range.
    const row rows[] = {
        {0, true, false, true, 0, "page 1"},  {0, false, true, true, 0, "page 2"},
        {0, false, false, false, 0, "dismiss 0"}, {0, false, false, true, 0, ""},
        {1, false, true, true, 0, "page 2"},  {1, true, false, false, 0, "dismiss 0"},
        {1, true, false, true, 0, ""},         {1, false, false, true, 0, "page 0"},
        {2, false, true, true, 0x400000, "dismiss 1"}, {2, false, false, true, 0, "page 1"},
        {2, false, true, false, 0, "dismiss 0"}, {2, false, true, true, 0, ""},
        {3, false, false, false, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.page << r.engaged << r.zoned << r.in_range);
        hint_machine h;
        h.showing(r.page, 0);
        // 599 * 599 = 358801 is below the limit of 360000, and 600 * 600 is not.
        h.object_live(1656, object_a_at, r.in_range ? 599 : 600, 0, 0);
        // Sets the position far from the centre. The rows in range still pass, so the range is
        // measured to the centre, while the zone query below uses the position.
        game_object(h.ctx, object_a_at).set_position_x(12345);
        h.character().set_held_id(r.engaged ? 9 : 0);
        h.character().set_state(r.state);
        if (r.zoned) h.zones[30] = 0x80170000;
        h.run(hint_near_object_a::address(), hint_mode::showing);
        EXPECT_EQ(h.outcome(), r.want);
        const auto zone_calls = h.rec.to(zone_find_at_point::address);
        // Exactly one query for each row, page 3 and the dismissed rows included, so the handler
        // asks whatever the page.
        ASSERT_EQ(zone_calls.size(), 1u);
        EXPECT_EQ(zone_calls[0].a0, object_a_at + 40);  // the object's position, not the player's
        EXPECT_EQ(zone_calls[0].a1, 30u);
        const auto lookups = h.rec.to(object_lookup::address);
        ASSERT_EQ(lookups.size(), 1u);
        EXPECT_EQ(lookups[0].a0, 1656u);
        EXPECT_EQ(lookups[0].a1, 4u);
    }
}

// The runs share one machine because the entity kept by the first run in the entry's handler word
// decides the later ones.
TEST(level1_hints, the_pair_hint_keeps_its_object_and_is_marked_once_that_entity_is_done) {
    hint_machine h;
    weapon_inventory(h.ctx).set_current_weapon(0);
    h.aim_at(1474);
    h.run(hint_object_pair::address(), hint_mode::probe);
    EXPECT_EQ(h.outcome(), "show");
    // The entity is kept, not the object aimed at.
    EXPECT_EQ(h.entry.handler_word(), target_entity);
    // The entity's bit 1 of +44 set: marked shown, even while only offered.
    entity_record(h.ctx, target_entity).set_flags_b(0x1);
    // With no weapon in hand the hint would not be offered, and on screen it would get dismiss 0.
    // The dismiss 1 from both runs below therefore comes from the kept entity, which is looked at
    // before the weapon.
    weapon_inventory(h.ctx).set_current_weapon(6);
    h.run(hint_object_pair::address(), hint_mode::probe);
    EXPECT_EQ(h.outcome(), "dismiss 1");
    h.run(hint_object_pair::address(), hint_mode::showing);
    EXPECT_EQ(h.outcome(), "dismiss 1");
    // A kept entity without the bit changes nothing by itself.
    h.entry.set_handler_word(stale_entity);
    // 0x2 is a neighbouring bit that must not count as done.
    entity_record(h.ctx, stale_entity).set_flags_b(0x2);
    h.run(hint_object_pair::address(), hint_mode::probe);
    EXPECT_EQ(h.outcome(), "");
}

// Four handlers run on one machine. run() clears the log each time, so each count below belongs to
// the handler just run.
TEST(level1_hints, the_zone_hints_query_at_the_players_position_and_object_ids_through_lookup) {
    hint_machine h;
    h.zones[31] = 1;
    h.run(hint_zone_locked::address(), hint_mode::probe);
    ASSERT_EQ(h.rec.to(zone_find_at_point::address).size(), 1u);
    EXPECT_EQ(h.rec.to(zone_find_at_point::address)[0].a0, player_at + 40);
    h.run(hint_near_object_b::address(), hint_mode::probe);
    ASSERT_EQ(h.rec.to(object_lookup::address).size(), 1u);
    EXPECT_EQ(h.rec.to(object_lookup::address)[0].a0, 4682u);
    EXPECT_EQ(h.rec.to(object_lookup::address)[0].a1, 4u);
    h.run(hint_second_weapon::address(), hint_mode::probe);
    EXPECT_EQ(h.rec.to(item_query::address)[0].a0, 77u);  // weapon 1's item
    // message_answer is 0 and item 147 is not marked, so the handler gets as far as asking object
    // 13040, with message 0.
    h.run(hint_interaction_flag::address(), hint_mode::showing);
    const auto sent = h.rec.to(object_send_message::address);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].a0, 13040u);
    EXPECT_EQ(sent[0].a1, 0u);
}
