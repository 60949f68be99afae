// Level 6a's script head against stand-in services: the music cycle, the
// inventory strip, the resource switches, the casts, the restore and the gifts.
#include <gtest/gtest.h>

#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_progress.h"
#include "game/records/item_definition.h"
#include "game/records/long_vector.h"
#include "game/records/save_record.h"
#include "game/records/weapon_inventory_record.h"
#include "game/records/world_render_params.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

// Passed to the fixture together with the image name; the object tests give the same number for
// the same image.
constexpr u32 spare = 0x1fc40;
// Offsets in this file are relative to the loaded image, and this turns one into a guest address.
u32 at(u32 offset) { return image + offset; }
// Three neighbouring 32-bit words hold the whole state of the music cycle. The on word counts as
// on only when it is exactly 1, the toggle picks the next track, and the countdown is in updates.
constexpr u32 cycle_on = 0x15018, cycle_toggle = 0x1501c, cycle_countdown = 0x15020;

// A fresh machine for the script head. The music request starts at -1, which is no track number,
// so a test can tell "nothing asked for" from a request.
struct head_machine : level_6_machine {
    head_machine() : level_6_machine("tovak6a", spare) { game_flow(ctx).set_music_request(-1); }
    // Words are read back signed so they compare directly with the plain numbers in the tables.
    s32 word(u32 offset) { return (s32)guest_read32(ctx, at(offset)); }
    void set_word(u32 offset, s32 v) { guest_write32(ctx, at(offset), (u32)v); }
    // Sets all three words at once, so a test never depends on what the image holds there.
    void cycle(s32 on, s32 toggle, s32 countdown) {
        set_word(cycle_on, on), set_word(cycle_toggle, toggle), set_word(cycle_countdown, countdown);
    }
    s16 music() { return game_flow(ctx).music_request(); }
    // Views the record at its fixed address whether or not cutscene_current points to it. The
    // cases without a cutscene rely on this to seed the record and to check that it was left
    // alone.
    cutscene_record running() { return cutscene_record(ctx, record_at); }
};

}  // namespace

// Nothing moves in area 4 or while the on word is not 1. Otherwise stream bit 0x20 or 0x40 means
// busy and takes one off the countdown, stopping at 0. Once idle with the countdown at 0, a zero
// toggle plays 48 and any other plays 49; the toggle then flips to 1 or 0 and the countdown
// reloads with 150.
TEST(tovak6a_head, music_cycle_update_by_area_stream_bits_countdown_and_toggle) {
    struct row {
        const char* name;
        s32 area;
        u32 stream;
        s32 on, toggle, countdown;
        s16 music;  // -1 unchanged
        s32 toggle_after, countdown_after;
    };
    // The 0x9 row sets stream bits that do not count as busy, and its toggle of 7 must come back
    // as 0, not as 7 with one bit flipped.
    const row rows[] = {
        {"area 4 idle", 4, 0, 1, 0, 0, -1, 0, 0},
        {"area 4 busy", 4, 0x20, 1, 0, 5, -1, 0, 5},
        {"busy 0x20 counts down", 2, 0x20, 1, 0, 5, -1, 0, 4},
        {"busy 0x40 counts down", 2, 0x40, 1, 1, 5, -1, 1, 4},
        {"busy at 0 stays 0", 2, 0x40, 1, 0, 0, -1, 0, 0},
        {"idle at 0 plays 48", 2, 0, 1, 0, 0, 48, 1, 150},
        {"idle at 0 plays 49", 2, 0, 1, 1, 0, 49, 0, 150},
        {"any toggle word plays 49", 2, 0x9, 1, 7, 0, 49, 0, 150},
        {"idle does not count", 2, 0, 1, 0, 5, -1, 0, 5},
        {"off", 2, 0, 0, 0, 0, -1, 0, 0},
        {"on word 2 is off", 2, 0, 2, 0, 0, -1, 0, 0},
    };
    for (const row& r : rows) {
        // Each row gets its own machine, so neither a music request nor a cycle word carries over
        // from the row before.
        head_machine m;
        game_progress(m.ctx).set_area(r.area);
        stream_state.set(m.ctx, r.stream);
        m.cycle(r.on, r.toggle, r.countdown);
        call<level6a_music_cycle_update>(m.ctx);
        EXPECT_EQ(m.music(), r.music) << r.name;
        EXPECT_EQ(m.word(cycle_toggle), r.toggle_after) << r.name;
        EXPECT_EQ(m.word(cycle_countdown), r.countdown_after) << r.name;
        // The update reads the on word but leaves it as it was, even when it holds 2.
        EXPECT_EQ(m.word(cycle_on), r.on) << r.name;
    }
}

// The cycle starts off with odd values: a toggle of 7 would show a write of either 0 or 1, and a
// countdown of 3 must be replaced by the full 150 and not added to.
TEST(tovak6a_head, arming_plays_50_and_starts_the_countdown_keeping_the_toggle) {
    head_machine m;
    m.cycle(0, 7, 3);
    call<level6a_music_cycle_arm>(m.ctx);
    EXPECT_EQ(m.music(), 50);
    EXPECT_EQ(m.word(cycle_on), 1);
    EXPECT_EQ(m.word(cycle_toggle), 7);
    EXPECT_EQ(m.word(cycle_countdown), 150);
}

// The strip is skipped only when the start mode is set and the saved level is not -1; the other
// three combinations strip. The music words are reset in all four.
TEST(tovak6a_head, inventory_strip_by_start_mode_and_saved_level) {
    constexpr u32 counters = 0x80170000;
    // Two 16-bit counters per item, side by side: item 3 has its pair at 0x8017000c and
    // 0x8017000e.
    auto counter = [](u32 item, u32 which) { return counters + 4 * item + 2 * which; };
    struct item_row {
        u32 item, flags;
        s8 count_after;
        u16 stamp_after;
        u16 counters_after;
    };
    // Weapon kind 0x200 (also with 0x400), owned kind 0x400, and a plain item.
    const item_row items[] = {{3, 0x200, -1, 4096, 0}, {7, 0x400, -1, 0x55, 0x1234},
                              {9, 0x1, 2, 0x55, 0x1234}, {210, 0x600, -1, 4096, 0}};
    struct row {
        u32 start_mode;
        s32 saved_level;
        bool strips;
    };
    for (const row r : {row{0, -1, true}, row{0, 0, true}, row{1, -1, true}, row{1, 0, false}}) {
        head_machine m;
        const std::string name = "start mode " + std::to_string(r.start_mode) + " saved " + std::to_string(r.saved_level);
        start_mode.set(m.ctx, r.start_mode);
        current_save(m.ctx).set_level(r.saved_level);
        // Clearing the flags of items 0 to 210 leaves just the four test items with a kind. Item
        // 210 is the last of them, so a scan that stops one short fails.
        for (u32 i = 0; i < 211; ++i) item_definitions(m.ctx, i).set_flags(0);
        for (const item_row& it : items) {
            item_definitions(m.ctx, it.item).set_flags(it.flags);
            item_states(m.ctx, it.item).set_count(2);
            item_states(m.ctx, it.item).set_stamp(0x55);
            for (u32 w = 0; w < 2; ++w) guest_write16(m.ctx, counter(it.item, w), 0x1234);
        }
        const weapon_inventory_record inv = weapon_inventory(m.ctx);
        inv.set_current_weapon(2), inv.set_armour(40), inv.set_health(300);
        std::vector<std::pair<u32, u32>> asked;
        // Answers with the address of the item's counter and logs the question, so the test sees
        // both which items were asked about and that the zeroes went through the returned pointer.
        stub_at<ammo_counter_ptr>([&](guest_context& c) {
            asked.push_back({c.a0(), c.a1()});
            c.v0() = counter(c.a0(), c.a1());
        });
        s32 weapon_at_update = -1;
        stub_at<weapon_owned_mask_update>([&](guest_context& c) { weapon_at_update = weapon_inventory(c).current_weapon(); });
        // None of these equals its reset value (0, 1 and 150), so each of the three writes is
        // visible.
        m.cycle(1, 0, 3);
        call<level6a_inventory_strip>(m.ctx);
        for (const item_row& it : items) {
            EXPECT_EQ(item_states(m.ctx, it.item).count(), r.strips ? it.count_after : 2) << name << " item " << it.item;
            EXPECT_EQ(item_states(m.ctx, it.item).stamp(), r.strips ? it.stamp_after : 0x55) << name << " item " << it.item;
            for (u32 w = 0; w < 2; ++w)
                EXPECT_EQ(guest_read16(m.ctx, counter(it.item, w)), r.strips ? it.counters_after : 0x1234) << name;
        }
        using asks = std::vector<std::pair<u32, u32>>;
        // Items are visited in rising order and counter 0 comes before counter 1. Items 7 and 9
        // are not asked about, as they lack flag 0x200.
        const asks expected = r.strips ? asks{{3, 0}, {3, 1}, {210, 0}, {210, 1}} : asks{};
        EXPECT_EQ(asked, expected) << name;
        EXPECT_EQ(inv.current_weapon(), r.strips ? 6 : 2) << name;
        EXPECT_EQ(weapon_at_update, r.strips ? 6 : -1) << name;
        EXPECT_EQ(inv.armour(), r.strips ? 0 : 40) << name;
        EXPECT_EQ(inv.health(), r.strips ? 1000 : 300) << name;
        // The music words are reset either way: off, next track 49.
        EXPECT_EQ(m.word(cycle_on), 0) << name;
        EXPECT_EQ(m.word(cycle_toggle), 1) << name;
        EXPECT_EQ(m.word(cycle_countdown), 150) << name;
    }
}

// The switches go by the word found in the image's table, not by the index itself. An index
// outside the table does nothing, and a word that names no known case is called as it stands.
TEST(tovak6a_head, resource_switches_take_the_case_their_table_word_names) {
    // In the order of the case code that uses them: the load cases at 0xf74, 0xf88, 0xf9c and
    // 0xfb0 take sets 0 to 3.
    constexpr u32 sets[4] = {0x15b00, 0x15de4, 0x16184, 0x16590};
    constexpr u32 foreign = 0x80170100;  // image code of a case this copy does not know
    struct row {
        const char* name;
        s32 value;
        bool release;
        std::vector<timed_call> calls;
    };
    const u32 load = resource_set_load::address, release = resource_set_release::address;
    // The set numbers follow from the shuffled tables below. Load 0 reads the word for 0xf9c, the
    // third load case, so it expects sets[2]; release 0 reads 0x1018, the second release case, so
    // it expects sets[1].
    const std::vector<row> rows = {
        {"load -1", -1, false, {}},
        {"load 5", 5, false, {}},
        {"load 0", 0, false, {{load, at(sets[2]), 0, 0, 0}}},
        {"load 1", 1, false, {{load, at(sets[0]), 0, 0, 0}}},
        {"load 2", 2, false, {{load, at(sets[3]), 0, 0, 0}}},
        {"load 3", 3, false, {{load, at(sets[1]), 0, 0, 0}}},
        {"load unknown word", 4, false, {{foreign, 0, 0, 0, 0}}},
        {"release -1", -1, true, {}},
        {"release 0", 0, true, {{release, at(sets[1]), 0, 0, 0}}},
        {"release 1", 1, true, {{release, at(sets[3]), 0, 0, 0}}},
        {"release 2", 2, true, {{release, at(sets[0]), 0, 0, 0}}},
        {"release 3", 3, true, {{release, at(sets[2]), 0, 0, 0}}},
        {"release unknown word", 4, true, {{foreign, 0, 0, 0, 0}}},
    };
    for (const row& r : rows) {
        head_machine m;
        m.watch_foreign(foreign);
        // The cases are deliberately out of order and the fifth word is foreign. Code that mapped
        // the index straight to a set would pick the wrong one in every known row.
        const u32 load_table[5] = {at(0xf9c), at(0xf74), at(0xfb0), at(0xf88), foreign};
        const u32 release_table[5] = {at(0x1018), at(0x1040), at(0x1004), at(0x102c), foreign};
        for (u32 i = 0; i < 5; ++i) {
            // Five words each: the load table fills 0xc to 0x1f and the release table 0x24 to
            // 0x37.
            guest_write32(m.ctx, at(0xc + 4 * i), load_table[i]);
            guest_write32(m.ctx, at(0x24 + 4 * i), release_table[i]);
        }
        // Load reads game_progress +12, release +16: the other word names a
        // value that would pick another case.
        game_progress(m.ctx).set_start_area(r.release ? 1 : r.value);
        game_progress(m.ctx).set_area(r.release ? r.value : 2);
        if (r.release)
            call<level6a_resources_release>(m.ctx);
        else
            call<level6a_resources_load>(m.ctx);
        // Filtering on all three addresses also catches a call to the wrong service, and an empty
        // list means that none of them was called.
        EXPECT_EQ(m.to({load, release, foreign}), r.calls) << r.name;
    }
}

// Binding and preparing go ahead even with no cutscene running; only the writes to the cutscene
// record, its focus and slots, depend on one.
TEST(tovak6a_head, cast_bind_takes_slot_1_for_the_focus_and_release_empties_slots_1_to_3) {
    for (bool running : {true, false}) {
        head_machine m;
        // A zero pointer stands for no running cutscene.
        cutscene_current.set(m.ctx, running ? record_at : 0);
        m.running().set_focus(0x11);
        // Fills the slot as it logs the call, giving slot 1 the value 0x80150001. The focus can
        // only take that value if it is read after the bind.
        stub_at<actor_slot_bind>([&](guest_context& c) {
            m.record(actor_slot_bind::address, c);
            m.running().set_actors(c.a0(), 0x80150000 + c.a0());
        });
        call<level6a_cutscene_cast_bind>(m.ctx);
        EXPECT_EQ(m.to({bind, bind_player}),
                  (std::vector<timed_call>{{bind_player, 0, 0, 0, 0}, {bind, 1, 2249, 0, 0}, {bind, 2, 2250, 0, 0},
                                           {bind, 3, 2252, 0, 0}}));
        // Slot 1's object was bound before the focus was taken.
        EXPECT_EQ(m.running().focus(), running ? 0x80150001u : 0x11u) << running;

        // Nonzero markers in all four slots show which ones the release clears. Slot 0 belongs to
        // no entity bound here by number and must keep 0x500.
        for (u32 s = 0; s < 4; ++s) m.running().set_actors(s, 0x500 + s);
        call<level6a_cutscene_cast_release>(m.ctx);
        for (u32 s = 0; s < 4; ++s)
            EXPECT_EQ(m.running().actors(s), running && s > 0 ? 0u : 0x500 + s) << running << " slot " << s;
        const u32 prepare = entity_cond_prepare::address;
        EXPECT_EQ(m.to({prepare}), (std::vector<timed_call>{{prepare, 2249, 0, 0, 0}, {prepare, 2250, 0, 0, 0},
                                                             {prepare, 2252, 0, 0, 0}}));
    }
}

// The player is moved only if a cutscene is current and its flags hold 0x800000. The message to
// 8383, the music request 51 and the render settings follow in every row.
TEST(tovak6a_head, end_restore_places_the_player_only_after_a_skipped_cutscene) {
    constexpr u32 player = 0x80150800;
    struct row {
        const char* name;
        bool running;
        u32 flags;
        bool placed;
    };
    for (const row r : {row{"skipped", true, 0x800000, true}, row{"played", true, 0x400000, false},
                        row{"no cutscene", false, 0x800000, false}}) {
        head_machine m;
        player_object.set(m.ctx, player);
        cutscene_current.set(m.ctx, r.running ? record_at : 0);
        m.running().set_flags(r.flags);
        std::vector<s32> placed_at;
        u32 reset = 0;
        // Copies the vector while the call is still running, since the memory behind a1 need not
        // hold it once the routine has returned.
        stub_at<object_set_position>([&](guest_context& c) {
            m.record(object_set_position::address, c);
            const long_vector v(c, c.a1());
            placed_at = {v.x(), v.y(), v.z()};
            reset = c.a2();
        });
        const world_render_settings s = world_render_params(m.ctx).live();
        // Each value differs from what the restore writes. The flags are added to and not
        // replaced: 0x11 with bits 0x6 gives 0x17.
        s.set_flags(0x11), s.set_projection(100), s.set_far_distance(200), s.set_blend_steps(9);
        m.cycle(1, 0, 3);
        call<level6a_cutscene_end_restore>(m.ctx);
        std::vector<timed_call> expected;
        // When the player is placed, 8369 gets its message first, then the position is set, and
        // 8383 comes last.
        if (r.placed) expected = {{send, 8369, 3, 0, 0}, {object_set_position::address, player, 0, 0, 0}};
        expected.push_back({send, 8383, 1, 0, 0});
        auto got = m.to({send, object_set_position::address});
        // The vector's address is the routine's own business, so it is blanked before comparing;
        // its contents and the third argument are checked separately below.
        for (timed_call& c : got)
            if (c.address == object_set_position::address) c.a1 = c.a2 = 0;
        EXPECT_EQ(got, expected) << r.name;
        if (r.placed) {
            EXPECT_EQ(placed_at, (std::vector<s32>{1709, 330, 44})) << r.name;
            EXPECT_EQ(reset, 1u) << r.name;
        }
        EXPECT_EQ(m.music(), 51) << r.name;
        EXPECT_EQ(m.word(cycle_on), 0) << r.name;
        EXPECT_EQ(m.word(cycle_countdown), 150) << r.name;
        EXPECT_EQ(s.projection(), 380) << r.name;
        EXPECT_EQ(s.far_distance(), 8192) << r.name;
        EXPECT_EQ(s.blend_steps(), 1) << r.name;
        EXPECT_EQ(s.flags(), 0x17) << r.name;
    }
}

// State byte 2 guards gift 203, and only the value 1 blocks it: 0 and 2 both let the gift and its
// scene through. The item state routine is called in all three cases, and the byte ends as 1.
TEST(tovak6a_head, gift_203_acts_once_per_game_and_gift_205_always) {
    for (u8 given : {0, 1, 2}) {
        head_machine m;
        level_state_table.set(m.ctx, 2, given);
        call<level6a_gift_item_203>(m.ctx);
        const u32 routine = item_state_routine::address;
        std::vector<timed_call> expected = {{routine, 203, 0, 0, 0}};
        // Here the item is given before the scene starts; gift 205 below starts its stream and
        // scene first and gives the item last.
        if (given != 1) expected.insert(expected.end(), {{give, 203, 0, 0, 0}, {scene, at(0x151a4), 0, 0, 0}});
        EXPECT_EQ(m.to({routine, give, scene}), expected) << (int)given;
        EXPECT_EQ(level_state_table(m.ctx, 2), 1) << (int)given;
    }
    // Gift 205 runs on a new machine, so nothing left by gift 203 can influence it.
    head_machine m;
    call<level6a_gift_item_205>(m.ctx);
    EXPECT_EQ(m.to({stream, scene, give}),
              (std::vector<timed_call>{{stream, 1, 1, 0, 0}, {scene, at(0x155bc), 0, 0, 0}, {give, 205, 0, 0, 0}}));
}

// Enters the eight case rows directly, as a table word would, so each is checked without the
// switch in front of it.
TEST(tovak6a_head, each_case_row_entered_by_address_takes_its_own_set) {
    const u32 load = resource_set_load::address, release = resource_set_release::address;
    struct row {
        u32 offset, service, set;
    };
    // The same pairs of case and set that the switch test relies on. The rows of each group lie
    // 0x14 bytes apart, so a slip of one row would show as the neighbour's set.
    const row rows[] = {{0xf74, load, 0x15b00},     {0xf88, load, 0x15de4},     {0xf9c, load, 0x16184},
                        {0xfb0, load, 0x16590},     {0x1004, release, 0x15b00}, {0x1018, release, 0x15de4},
                        {0x102c, release, 0x16184}, {0x1040, release, 0x16590}};
    for (const row& r : rows) {
        head_machine m;
        // Goes through the guest address and not the host function, so the row must also be bound
        // at that offset.
        call_guest(m.ctx, at(r.offset));
        EXPECT_EQ(m.to({load, release}), (std::vector<timed_call>{{r.service, at(r.set), 0, 0, 0}})) << r.offset;
    }
}
