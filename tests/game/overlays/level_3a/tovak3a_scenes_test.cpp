// Level 3a's cutscene set-up and tear-down routines against recording
// stand-ins, and the rows of the image.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/records/cutscene_record.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "runtime/core/function_table.h"
#include "tests/game/overlays/level_3a/level_3a_fixture.h"

using namespace level_3a_test;

namespace {

// Runs the level's cutscene begin and end routines, its goal placement and its slot 9 switch on a
// fake guest machine, then compares the calls they make with expected lists. The machine's
// constructor points the current-cutscene and player globals at fixed addresses and registers two
// guard objects, so a begin and an end in one test work on the same record. Where both phases are
// checked by their calls, the log is cleared in between. Data blocks are filled with counting
// words, so a copy can be recognised wherever it lands.
constexpr u32 record_at = 0x80160000, player_at = 0x80150000, guard_a_at = 0x80150400, guard_b_at = 0x80150800;
constexpr u32 bind = actor_slot_bind::address, bind_player = actor_slot_bind_zero::address,
              script = object_script_call::address, back = actor_script_return::address,
              place = object_set_position::address, face = object_face_point::address,
              choose = current_object_select_actor::address, post_delete = object_post_delete::address;

struct scene_machine : tovak3a_machine {
    cutscene_record running() { return cutscene_record(ctx, record_at); }
    scene_machine() {
        cutscene_current.set(ctx, record_at);
        player_object.set(ctx, player_at);
        objects = {{1714, guard_a_at}, {1715, guard_b_at}};
        // The slot-binding stand-in for current_object_select_actor.
        stub_at<current_object_select_actor>([this](guest_context& c) {
            record(current_object_select_actor::address, c, 1);
            // Every slot yields its own object, 0x100 apart: slot 0 gives 0x80151000 and slot 1
            // gives 0x80151100. The focus checks of scenes C and D depend on these values.
            current_object.set(c, 0x80151000 + 0x100 * c.a0());
        });
    }
    // The words of the block a call handed over (a local copy or the image's).
    std::array<u32, 4> block(u32 address) {
        return {guest_read32(ctx, address), guest_read32(ctx, address + 4), guest_read32(ctx, address + 8),
                guest_read32(ctx, address + 12)};
    }
};

// The four words differ (0x500, 0x501, 0x502, 0x503 for a first of 0x500), so a dropped or swapped
// word in a copy shows up.
void fill_block(guest_context& ctx, u32 offset, u32 first) {
    for (u32 i = 0; i < 4; ++i) guest_write32(ctx, at(offset) + 4 * i, first + i);
}

}  // namespace

TEST(tovak3a_rows, every_row_is_bound_on_an_image_of_the_listed_size_and_sum) {
    game_machine m;
    // Fatal on failure, because the addresses looked up below mean nothing without a loaded image.
    ASSERT_TRUE(listed_overlay_load("tovak3a", image, spare_word));
    const u32 ours[] = {0x60c,  0x67c,  0x70c,  0x7d0,  0x7f4,  0x864,  0x8ec,  0x920,  0xa38,
                        0xaec,  0xb3c,  0xc18,  0xffc,  0x1074, 0x10f4, 0x1190, 0x11dc, 0x12a8, 0x1580, 0x1aac,
                        0x1b14, 0x1bb8, 0x6874, 0x6980, 0x6ccc, 0x9238, 0x9350, 0x9458, 0x9498};
    for (u32 offset : ours) {
        EXPECT_TRUE(std::find(tovak3a_rows.begin(), tovak3a_rows.end(), offset) != tovak3a_rows.end()) << std::hex << offset;
        EXPECT_NE(host_function_for(image + offset), nullptr) << std::hex << offset;
    }
    // The loop above covers only the offsets in ours; this one requires a bound function for the
    // rest of the listed rows as well.
    for (u32 offset : tovak3a_rows) EXPECT_NE(host_function_for(image + offset), nullptr) << std::hex << offset;
}

TEST(tovak3a_scenes, scene_a_binds_calls_and_ends_with_the_copied_place) {
    scene_machine m;
    fill_block(m.ctx, 0xc, 0x500);
    u32 placed_block = 0;
    stub_at<object_set_position>([&](guest_context& c) {
        m.record(place, c);
        placed_block = c.a1();
    });
    m.run<tovak3a_setup_pair_begin>();
    EXPECT_EQ(m.to({bind, bind_player, script}),
              (calls_t{{bind_player, 0, at(0xbd5c), 0, 0}, {bind, 1, 1715, 0, 0}, {bind, 2, 1714, 0, 0},
                       {script, at(0xbd44), 0, 0, 0}, {script, at(0xbd50), 0, 0, 0}}));
    EXPECT_EQ(m.running().focus(), player_at);
    m.calls.clear();
    m.run<tovak3a_setup_pair_end>();
    const calls_t c = m.to({back, place});
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], (timed_call{back, guard_b_at, 0, 0, 0}));
    EXPECT_EQ(c[1], (timed_call{back, guard_a_at, 0, 0, 0}));
    // The block is a copy whose address is not known in advance, so this call is compared field by
    // field and its contents are read through the captured pointer.
    EXPECT_EQ(c[2].a0, guard_a_at);
    EXPECT_EQ(c[2].a2, 1u);
    EXPECT_NE(placed_block, at(0xc));  // a local copy
    EXPECT_EQ(m.block(placed_block), (std::array<u32, 4>{0x500, 0x501, 0x502, 0x503}));
}

TEST(tovak3a_scenes, absent_objects_get_no_script_return_and_no_position) {
    scene_machine m;
    m.objects.clear();
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // three closures would have different types and could not share one initializer list.
    for (auto routine : {+[](scene_machine& s) { s.run<tovak3a_setup_pair_end>(); },
                         +[](scene_machine& s) { s.run<tovak3a_setup_b_end>(); },
                         +[](scene_machine& s) { s.run<tovak3a_goal_objects_place>(); }})
        routine(m);
    EXPECT_EQ(m.to({back, place}), calls_t{});
    // Two guards for the first routine, one for the second and two goals for the third make five
    // lookups, so a missing first object does not stop the search for the next.
    EXPECT_EQ(m.to({lookup}).size(), 5u);
}

TEST(tovak3a_scenes, goals_placed_by_their_blocks) {
    scene_machine m;
    m.objects = {{1665, 0x80152000}, {1666, 0x80152400}};
    m.run<tovak3a_goal_objects_place>();
    // Here the image's own blocks are handed over without a copy, so whole calls can be compared.
    EXPECT_EQ(m.to({place}), (calls_t{{place, 0x80152000, at(0xbf2c), 1, 0}, {place, 0x80152400, at(0xbf3c), 1, 0}}));
}

TEST(tovak3a_scenes, scene_b_places_the_player_by_a_copy_and_faces) {
    scene_machine m;
    fill_block(m.ctx, 0x2c, 0x700);
    u32 bound_block = 0;
    stub_at<actor_slot_bind_zero>([&](guest_context& c) {
        m.record(bind_player, c, 2);
        bound_block = c.a1();
    });
    m.run<tovak3a_setup_b_begin>();
    EXPECT_EQ(m.to({face, bind, script}),
              (calls_t{{face, at(0xc064), 0, 0, 0}, {bind, 1, 1715, 0, 0}, {script, at(0xbd44), 0, 0, 0}}));
    EXPECT_EQ(m.block(bound_block), (std::array<u32, 4>{0x700, 0x701, 0x702, 0x703}));
    EXPECT_EQ(m.running().focus(), player_at);
    m.calls.clear();
    m.run<tovak3a_setup_b_end>();
    EXPECT_EQ(m.to({back}), (calls_t{{back, guard_b_at, 0, 0, 0}}));
}

TEST(tovak3a_scenes, scene_c_binds_ten_slots_and_its_end_skips_empty_slots) {
    scene_machine m;
    m.run<tovak3a_setup_c_begin>();
    // The list follows the order of the calls, not of the slots: slot 5 is bound after slot 8.
    EXPECT_EQ(m.to({bind}), (calls_t{{bind, 0, 1663, at(0xc350), 0}, {bind, 1, 1714, at(0xc320), 0},
                                     {bind, 2, 1715, at(0xc330), 0}, {bind, 3, 1716, at(0xc340), 0},
                                     {bind, 4, 1616, 0, 0},          {bind, 6, 1665, at(0xc360), 0},
                                     {bind, 7, 1666, at(0xc370), 0}, {bind, 8, 1664, 0, 0},
                                     {bind, 5, 1559, 0, 0},          {bind, 9, 1847, 0, 0}}));
    EXPECT_EQ(m.to({script, choose}), (calls_t{{script, at(0xc0a8), 0, 0, 0}, {script, at(0xc0b4), 0, 0, 0},
                                               {script, at(0xc0c0), 0, 0, 0}, {script, at(0xc0cc), 0, 0, 0},
                                               {choose, 1, 0, 0, 0}}));
    EXPECT_EQ(m.running().focus(), 0x80151100u);

    m.calls.clear();
    constexpr u32 watcher_at = 0x80153000;
    // Only slots 0, 2 and 9 are filled. The end routine must pass over empty slot 1 and still
    // reach slot 2, and slot 9 gets a flag change instead of a delete.
    m.running().set_actors(0, 0x80152000);
    m.running().set_actors(2, 0x80152400);
    m.running().set_actors(9, watcher_at);
    // Two bits are set so that the change can be seen to touch only 0x20: the end routine takes
    // 0x21 to 0x1, and the call with 0 below brings it back to 0x21.
    game_object(m.ctx, watcher_at).set_flags_c(0x21);
    m.run<tovak3a_setup_c_end>();
    EXPECT_EQ(m.to({post_delete, send}),
              (calls_t{{post_delete, 0x80152000, 1, 0, 0}, {post_delete, 0x80152400, 1, 0, 0}, {send, 1847, 2, 0, 0}}));
    EXPECT_EQ(game_object(m.ctx, watcher_at).flags_c(), 0x1u);
    call<tovak3a_slot9_shown_set>(m.ctx, 0u);
    EXPECT_EQ(game_object(m.ctx, watcher_at).flags_c(), 0x21u);
}

TEST(tovak3a_scenes, an_empty_slot_9_is_left_alone) {
    scene_machine m;
    guest_write32(m.ctx, 104, 0);  // flags C of an object at 0
    call<tovak3a_slot9_shown_set>(m.ctx, 0u);
    m.run<tovak3a_setup_c_end>();
    EXPECT_EQ(guest_read32(m.ctx, 104), 0u);
    // The message to 1847 goes out whether or not slot 9 holds an object.
    EXPECT_EQ(m.to({send}), (calls_t{{send, 1847, 2, 0, 0}}));
}

TEST(tovak3a_scenes, scene_d_music_and_screen_flash) {
    scene_machine m;
    const explosion_descriptor e(m.ctx, at(0x10908));
    // Bit 0x40 is the one that scene D clears at its begin and sets again at its end; bit 0x1 must
    // survive both.
    e.set_flags(0x41);
    fill_block(m.ctx, 0x1c, 0x900);
    m.run<tovak3a_setup_d_begin>();
    EXPECT_EQ(m.to({send, bind, choose}),
              (calls_t{{send, 1755, 0, 0, 0}, {send, 1756, 0, 0, 0}, {bind, 0, 1755, 0, 0}, {choose, 0, 0, 0, 0}}));
    const calls_t placed = m.to({place});
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].a0, 0x80151000u);
    EXPECT_EQ(m.block(placed[0].a1), (std::array<u32, 4>{0x900, 0x901, 0x902, 0x903}));
    EXPECT_EQ(m.running().focus(), 0x80151000u);
    EXPECT_EQ(game_flow(m.ctx).music_request(), 18);
    EXPECT_EQ(e.flags(), 0x1u);
    m.run<tovak3a_setup_d_end>();
    // 17 is also what the level entry requests, so the end of the scene returns to the level's
    // usual music.
    EXPECT_EQ(game_flow(m.ctx).music_request(), 17);
    EXPECT_EQ(e.flags(), 0x41u);
}
