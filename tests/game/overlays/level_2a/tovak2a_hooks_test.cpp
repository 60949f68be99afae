// Level 2a's level, cutscene, item and hint hooks, and the rows of the
// images' new routines, on listed-size images.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/declarations/overlays/image_rows_decl.h"
#include "game/records/actor_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "runtime/core/function_table.h"
#include "tests/game/overlays/level_2a/level_2a_fixture.h"

using namespace level_2a_test;

namespace {

// Memory for the records the hooks follow, outside the image: an escort object leads to its actor
// and its entity record, and the cutscene record to the keeper object and its entity.
constexpr u32 escort_a_at = 0x80150000, escort_b_at = 0x80150400;
constexpr u32 actor_a = 0x80151000, actor_b = 0x80151400, entity_a = 0x80152000, entity_b = 0x80152400;
constexpr u32 record_at = 0x80160000, keeper_at = 0x80154000, keeper_entity = 0x80154400, spawned_at = 0x80155000;

// Calls of seven arguments with all of them (a0-a3, then sp+16 .. sp+24).
using seven = std::array<u32, 7>;
seven all_seven(guest_context& c) {
    return {c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20),
            guest_read32(c, c.sp() + 24)};
}
bool listed(const image_row_set& rows, u32 offset) {
    return std::find(rows.begin(), rows.end(), offset) != rows.end();
}

}  // namespace

TEST(tovak2a_rows, every_row_is_bound_on_images_of_the_listed_size_and_sum) {
    struct image_case {
        const char* name;
        u32 spare;
        const u32* rows;
        std::size_t count;
        // Offsets that must be both in the row list and bound. The loop over the whole list could
        // not notice a row that had been dropped from it; this second list does.
        std::vector<u32> new_rows;
    };
    const image_case cases[] = {
        {"tovak2a", 0x1e578, tovak2a_rows.data(), tovak2a_rows.size(),
         {0x88c, 0x948, 0x9f4, 0xb9c, 0xc74, 0xce0, 0xd50, 0xd78, 0xdb4, 0xe14, 0x14e4, 0x1890, 0x193c, 0x19d4,
          0x1be8, 0x3aec, 0x3d8c, 0x3dfc, 0x4214, 0x44d0, 0x132b4, 0x134c8}},
        {"tovak2b", 0x233d4, tovak2b_rows.data(), tovak2b_rows.size(), {0xe9c8}},
        {"tovak3c", 0x196ec, tovak3c_rows.data(), tovak3c_rows.size(), {0xa0d8}},
    };
    for (const image_case& c : cases) {
        // A plain game_machine is used since tovak2a_machine would already load tovak2a, and here
        // a different image is loaded in each pass.
        game_machine m;
        // The listed size and word sum decide whether the descriptor accepts the image, and the
        // spare word makes up that sum. If the load fails no row can be bound, so the test stops
        // here instead of reporting each row.
        ASSERT_TRUE(listed_overlay_load(c.name, image, c.spare)) << c.name;
        for (std::size_t k = 0; k < c.count; ++k)
            EXPECT_NE(host_function_for(image + c.rows[k]), nullptr) << c.name << " +" << std::hex << c.rows[k];
        for (u32 offset : c.new_rows) {
            EXPECT_TRUE(std::find(c.rows, c.rows + c.count, offset) != c.rows + c.count) << c.name << std::hex << offset;
            EXPECT_NE(host_function_for(image + offset), nullptr) << c.name << " +" << std::hex << offset;
        }
    }
    // The listed row starts four bytes later, at 0x132b4; the address just before it must not be
    // taken for a row.
    EXPECT_FALSE(listed(tovak2a_rows, 0x132b0));
}

TEST(tovak2a_level_start, the_opening_plays_once_and_item_153_is_prepared_every_time) {
    // Byte 18 of the level state marks the opening as played. Just the value 1 skips it: 0 and 2
    // both start the scene and acquire items 153 and 154.
    for (u8 byte_18 : {0, 1, 2}) {
        tovak2a_machine m;
        int buffers = 0;
        // Hands out addresses 0x2000 apart and counts the requests, so the three level buffers are
        // distinct and the count can be checked for each start, with or without the opening.
        stub_at<heap_alloc_zeroed>([&](guest_context& c) { c.v0() = 0x80170000 + 0x2000 * (u32)buffers++; });
        level_state_table.set(m.ctx, 18, byte_18);
        call<tovak2a_level_start>(m.ctx);
        EXPECT_EQ(buffers, 3) << (int)byte_18;
        std::vector<timed_call> expected = {{item_state_routine::address, 153, 0, 0, 0}};
        if (byte_18 != 1)
            expected.insert(expected.end(), {{scene, at(0x1391c), 0, 0, 0},
                                             {item_acquire::address, 153, 0, 0, 0},
                                             {item_acquire::address, 154, 0, 0, 0}});
        EXPECT_EQ(m.to({item_state_routine::address, scene, item_acquire::address}), expected) << (int)byte_18;
        // The hook leaves 1 behind whatever it found, which is what makes the next start skip the
        // opening.
        EXPECT_EQ(level_state_table(m.ctx, 18), 1) << (int)byte_18;
    }
}

TEST(tovak2a_mission_start, returns_live_escorts_from_their_held_scripts) {
    // Two decisions are kept apart. An escort's state_a is cleared whenever it is a live object,
    // but its script is returned just when it is also running its own held sub-script. In the
    // second case escort A is live in another script: state_a is cleared and no return is made for
    // it.
    struct escort_case {
        const char* name;
        u32 kind_a, kind_b;      // 1 live, 0 entity record only, 2 not found
        bool a_held, b_held;     // running the held sub-script
        std::vector<timed_call> returns;
        bool a_cleared, b_cleared;
    };
    const escort_case cases[] = {
        {"both held", 1, 1, true, true,
         {{actor_script_return::address, escort_a_at, 0, 0, 0}, {actor_script_return::address, escort_b_at, 0, 0, 0}},
         true, true},
        {"another script", 1, 1, false, true, {{actor_script_return::address, escort_b_at, 0, 0, 0}}, true, true},
        {"entity only", 0, 2, true, true, {}, false, false},
    };
    for (const escort_case& c : cases) {
        tovak2a_machine m;
        const auto place = [&](s32 id, u32 kind, u32 object, u32 actor, u32 entity, bool held, u32 held_script) {
            const game_object o(m.ctx, object);
            o.set_actor(actor), o.set_entity(entity);
            // Each escort has a held script of its own, 0x15c44 for 53 and 0x15cac for 54; 0x15000
            // serves as a script that is neither.
            actor_record(m.ctx, actor).set_script(held ? at(held_script) : at(0x15000));
            // A nonzero start value tells a state that was cleared from one that was left alone.
            entity_record(m.ctx, entity).set_state_a(0x77);
            if (kind != 2) m.objects[id] = {kind == 1 ? object : entity, kind};
        };
        place(53, c.kind_a, escort_a_at, actor_a, entity_a, c.a_held, 0x15c44);
        place(54, c.kind_b, escort_b_at, actor_b, entity_b, c.b_held, 0x15cac);
        // Cleared first so that the 1 checked below must come from the hook.
        tovak2a_hint_enabled.set(m.ctx, 0);
        call<tovak2a_mission_start>(m.ctx);
        EXPECT_EQ(m.to({actor_script_return::address}), c.returns) << c.name;
        EXPECT_EQ(entity_record(m.ctx, entity_a).state_a(), c.a_cleared ? 0u : 0x77u) << c.name;
        EXPECT_EQ(entity_record(m.ctx, entity_b).state_a(), c.b_cleared ? 0u : 0x77u) << c.name;
        EXPECT_EQ(m.to({pickup_apply::address}), (std::vector<timed_call>{{pickup_apply::address, 9, 0, 0, 0},
                                                                          {pickup_apply::address, 22, 0, 0, 0}}))
            << c.name;
        const std::vector<timed_call> lookups = m.to({lookup});
        ASSERT_EQ(lookups.size(), 2u) << c.name;
        EXPECT_EQ(lookups[0].a0, 53u);
        EXPECT_EQ(lookups[1].a0, 54u);
        // The lookup returns an address for a live object and for a bare entity record alike. The
        // kind word is what tells them apart, so the hook has to pass somewhere to write it;
        // without it an entity record could be handled as an object.
        EXPECT_NE(lookups[0].a2, 0u) << "the lookup gets a kind word";
        EXPECT_EQ(tovak2a_hint_enabled(m.ctx), 1u);
        EXPECT_EQ(game_flow(m.ctx).music_request(), 8);
    }
}

TEST(tovak2a_ending_one_setup, takes_the_escorts_out_and_casts_the_scene) {
    tovak2a_machine m;
    std::vector<seven> spawns;
    // Replaces the service to keep all seven arguments, three of which are on the stack.
    stub_at<object_spawn_to_slot>([&](guest_context& c) { spawns.push_back(all_seven(c)); });
    call<tovak2a_ending_one_setup>(m.ctx);
    EXPECT_EQ(m.to({entity_cond_prepare::address, actor_slot_bind_zero::address, actor_slot_bind::address,
                    object_face_point::address}),
              (std::vector<timed_call>{{entity_cond_prepare::address, 53, 0, 0, 0},
                                       {entity_cond_prepare::address, 54, 0, 0, 0},
                                       {actor_slot_bind_zero::address, 0, at(0x13950), 0, 0},
                                       {actor_slot_bind::address, 4, 804, 0, 0},
                                       {object_face_point::address, at(0x13960), 0, 0, 0}}));
    // The first arguments, 1 and 3, are the same slots that the hook ending this scene clears when
    // it is skipped. Negative coordinates are compared as the raw 32-bit register words.
    EXPECT_EQ(spawns, (std::vector<seven>{{1, 27, 1, (u32)-13209, 6606, 2295, 512},
                                          {3, 41, 0, (u32)-18007, 3606, 215, 2048}}));
}

TEST(tovak2a_ending_end, releases_the_actors_of_a_skipped_scene_and_spawns_the_keeper) {
    // Each case pins three separate decisions: whether actors are released, which operations the
    // keeper gets, and whether the spawned object gets a script. The pickup and the spawn template
    // are expected in all cases, even without a cutscene record.
    struct end_case {
        const char* name;
        bool two;          // the ending-two hook
        bool record;       // a running cutscene record
        u32 flags;         // its flags word
        u32 keeper;        // the object of slot 4
        u32 active;        // state_flags_command_ext's answer to operation 0
        u32 spawned;       // object_spawn_from_template's answer
        std::vector<u32> released;
        std::vector<u32> operations;
    };
    const u32 skipped = cutscene_bits::skipped;
    // The release needs a running record with its skipped bit set; other flag bits do not matter,
    // as skipped | 1 shows. Ending one then clears slots 1 and 3, ending two 1, 2 and 3. The
    // keeper is asked with operation 0 and gets operation 2 if the answer is 0; an answer of 16
    // stops after the question. An empty slot 4 gets neither.
    const end_case cases[] = {
        {"one skipped", false, true, skipped | 1, keeper_at, 0, spawned_at, {1, 3}, {0, 2}},
        {"two skipped, active", true, true, skipped, keeper_at, 16, spawned_at, {1, 2, 3}, {0}},
        {"two skipped, empty slot", true, true, skipped, 0, 0, 0, {1, 2, 3}, {}},
        {"not skipped", false, true, 1, keeper_at, 0, spawned_at, {}, {}},
        {"no record", true, false, 0, keeper_at, 0, spawned_at, {}, {}},
    };
    for (const end_case& c : cases) {
        tovak2a_machine m;
        const cutscene_record r(m.ctx, record_at);
        r.set_flags(c.flags);
        r.set_actors(4, c.keeper);
        game_object(m.ctx, keeper_at).set_entity(keeper_entity);
        cutscene_current.set(m.ctx, c.record ? record_at : 0);
        std::vector<u32> operations;
        // Checks that the keeper's entity and object are passed as a pair and answers operation 0
        // from the case; the order of the operations is kept for the comparison.
        stub_at<state_flags_command_ext>([&](guest_context& x) {
            EXPECT_EQ(x.a0(), keeper_entity);
            EXPECT_EQ(x.a1(), keeper_at);
            operations.push_back(x.a2());
            x.v0() = x.a2() == 0 ? c.active : 0;
        });
        std::vector<seven> templates;
        stub_at<spawn_template_set>([&](guest_context& x) { templates.push_back(all_seven(x)); });
        const u32 spawned = c.spawned;
        stub_at<object_spawn_from_template>([spawned](guest_context& x) {
            EXPECT_EQ(x.a0(), 0u);
            x.v0() = spawned;
        });
        if (c.two)
            call<tovak2a_ending_two_end>(m.ctx);
        else
            call<tovak2a_ending_one_end>(m.ctx);
        std::vector<u32> released;
        for (const timed_call& k : m.to({actor_slot_clear::address})) released.push_back(k.a0);
        EXPECT_EQ(released, c.released) << c.name;
        EXPECT_EQ(operations, c.operations) << c.name;
        EXPECT_EQ(m.to({pickup_apply::address}), (std::vector<timed_call>{{pickup_apply::address, 16, 0, 0, 0}}))
            << c.name;
        ASSERT_EQ(templates.size(), 1u) << c.name;
        EXPECT_EQ(templates[0][0], 41u);
        EXPECT_EQ(templates[0][1], 0u);
        // Just the low halfword of a coordinate is compared, so the test does not depend on how
        // the upper half is filled: 0xd378 reads as -11400 either way.
        EXPECT_EQ((s16)templates[0][2], -11400);
        EXPECT_EQ((s16)templates[0][3], 6600);
        EXPECT_EQ((s16)templates[0][4], -100);
        EXPECT_EQ(templates[0][5], 3072u);
        // A failed spawn returns 0, and then no script may be called, since there is no object to
        // run it.
        EXPECT_EQ(m.to({actor_script_call::address}),
                  c.spawned ? (std::vector<timed_call>{{actor_script_call::address, spawned_at, at(0x15e94), 0, 0}})
                            : std::vector<timed_call>{})
            << c.name;
    }
}

TEST(tovak2a_item30_consume, uses_one_unit_only_when_available) {
    // Of the three answers just 1 permits the use. The -1 case catches a test for nonzero, which
    // would use up an item on that answer.
    for (s32 state : {-1, 0, 1}) {
        tovak2a_machine m;
        stub_at<item_query>([state](guest_context& c) {
            EXPECT_EQ(c.a0(), 30u);
            c.v0() = (u32)state;
        });
        call<tovak2a_item30_consume>(m.ctx);
        EXPECT_EQ(m.to({item_use::address}),
                  state == 1 ? (std::vector<timed_call>{{item_use::address, 30, 1, 0, 0}}) : std::vector<timed_call>{})
            << state;
    }
}

TEST(tovak2a_hint_handler, shows_when_enabled_and_leaves_after_180_frames) {
    struct hint_case {
        u32 enabled, mode;
        u16 frames;
        std::vector<u32> shown, dismissed;
    };
    constexpr u32 state_at = 0x80156000, entry_at = 0x80156100;
    // Mode 0 is the request to show and depends on the enabled word; its frame count of 500 plays
    // no part. Modes 1 and 2 dismiss once the count is above 180, so 180 keeps the hint and 181
    // removes it. The last case dismisses with the enabled word at 0: disabling stops new hints
    // but does not hold back the removal of a shown one.
    const hint_case cases[] = {
        {0, 0, 0, {}, {}},          {1, 0, 500, {42}, {}},   {1, 1, 180, {}, {}},
        {1, 1, 181, {}, {state_at}}, {0, 2, 181, {}, {state_at}},
    };
    for (const hint_case& c : cases) {
        tovak2a_machine m;
        tovak2a_hint_enabled.set(m.ctx, c.enabled);
        const help_state_record state(m.ctx, state_at);
        state.set_shown_frames(c.frames);
        // The index is what the show call must receive as its first argument, while a dismissal
        // receives the address of the state record.
        help_hint(m.ctx, entry_at).set_index(42);
        call<tovak2a_hint_handler>(m.ctx, state, help_hint(m.ctx, entry_at), c.mode);
        std::vector<u32> shown, dismissed;
        for (const timed_call& k : m.to({help_hint_show::address})) shown.push_back(k.a0);
        for (const timed_call& k : m.to({help_hint_dismiss::address})) {
            dismissed.push_back(k.a0);
            EXPECT_EQ(k.a1, 1u) << "marked shown";
        }
        EXPECT_EQ(shown, c.shown) << c.mode << " " << c.frames;
        EXPECT_EQ(dismissed, c.dismissed) << c.mode << " " << c.frames;
    }
}
