// The game's own handling of primitives behind the GPU's filter link, driven
// through GP0 words as the game sends them.
#include "runtime/graphics/enhance/primitive_filter.h"

#include <gtest/gtest.h>

#include "runtime/core/context.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/graphics/gpu.h"
#include "runtime/machine/machine.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/recording_backend.h"

namespace {

void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_gp0_write(w);
}

u32 xy(int x, int y) { return (u32)(x & 0x7ff) | (u32)(y & 0x7ff) << 16; }

// Stands in for the game: the filter's link answers `game_now` and counts
// the questions, until the end of the test.
game_screen_state game_now;
int game_asked;
struct game_answers {
    game_answers() {
        game_now = {};
        game_asked = 0;
        game_links.screen_state = [](guest_context&) {
            ++game_asked;
            return game_now;
        };
    }
    ~game_answers() { game_links.screen_state = nullptr; }
};

}  // namespace

TEST(primitive_filter, machine_reset_connects_it_with_its_defaults) {
    gpu_machine m;
    EXPECT_EQ(gpu_links.primitive_filter, &enhance_primitive_filter);
    laser_beam = scope_overlay = 0;
    enhance_options.dbg_skip = 5;
    gpu_links.primitive_filter = nullptr;
    machine_reset();
    EXPECT_EQ(gpu_links.primitive_filter, &enhance_primitive_filter);
    EXPECT_EQ(laser_beam, 1);
    EXPECT_EQ(scope_overlay, 1);
    EXPECT_EQ(enhance_options.dbg_skip, 0);
}

TEST(primitive_filter, depth_from_the_ordering_table_slot) {
    gpu_machine m;
    gpu.precise = 1;
    gpu.slot_count = 1024;
    struct {
        s32 slot;
        float depth;
    } cases[] = {{0, 7938.48f}, {1015, 62.08f}, {1016, 0.0f}};
    for (auto c : cases) {
        gpu.slot_index = c.slot;
        EXPECT_FLOAT_EQ(primitive_depth(), c.depth) << c.slot;
    }
    gpu.slot_index = 0;
    EXPECT_FLOAT_EQ(primitive_depth(), 7938.48f) << "no game bound: no game state";
    game_answers game;
    struct {
        game_screen_state game;
        float depth;
    } states[] = {
        {{}, 7938.48f},
        {{.frozen = true}, 0.0f},
        {{.flat_hud = true}, 0.0f},
        {{.menu_hud = true, .scope_view = true}, 7938.48f},  // the probe's, not the depth's
    };
    for (auto c : states) {
        game_now = c.game;
        EXPECT_FLOAT_EQ(primitive_depth(), c.depth) << c.game.frozen << c.game.flat_hud;
    }
    EXPECT_EQ(game_asked, 4);
    game_now = {};
    gpu.slot_count = 1000;
    EXPECT_EQ(primitive_depth(), 0.0f);
    // The backend sees the depth during the call only.
    gpu.slot_count = 1024;
    gpu.slot_index = 1015;
    gp0({0x20ffffff, xy(0, 0), xy(4, 0), xy(0, 4)});
    EXPECT_FLOAT_EQ(recording_backend::of("triangle")[0].depth, 62.08f);
    EXPECT_EQ(primitive_depth_current, 0.0f);
}

TEST(primitive_filter, hud_state_probe_holds_for_eight_frames) {
    gpu_machine m;
    EXPECT_FALSE(hud_state_probe());
    game_answers game;
    EXPECT_FALSE(hud_state_probe());
    frame_counter = 10;
    game_now.menu_hud = true;
    EXPECT_TRUE(hud_state_probe());
    game_now.menu_hud = false;
    frame_counter = 18;
    EXPECT_TRUE(hud_state_probe());
    frame_counter = 19;
    EXPECT_FALSE(hud_state_probe());
    game_now.scope_view = true;
    EXPECT_TRUE(hud_state_probe());
    EXPECT_EQ(gpu.last_hud_frame, 19);
    game_now = {.frozen = true, .flat_hud = true};  // depth only: no HUD state
    frame_counter = 40;
    EXPECT_FALSE(hud_state_probe());
}

TEST(primitive_filter, laser_and_scope_lines_hidden_on_request) {
    gpu_machine m;
    gpu.precise = 1;
    gpu.slot_count = 1024;
    gpu.slot_index = 500;
    laser_beam = 0;
    gp0({0x400000ff, xy(0, 0), xy(10, 0)});  // red 255: dropped
    gp0({0x408080ff, xy(0, 1), xy(10, 1)});  // green 128: 255 is not above 256
    auto lines = recording_backend::of("segment");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].args[1], 1);
    laser_beam = 1;
    gp0({0x400000ff, xy(0, 2), xy(10, 2)});
    EXPECT_EQ(recording_backend::of("segment").size(), 2u);
    // Scope lines in the front slots while the scope was seen this frame or the last.
    scope_overlay = 0;
    gpu.slot_index = 1015;
    frame_counter = 5;
    gpu.last_scope_frame = 4;
    gp0({0x40ffffff, xy(0, 3), xy(10, 3)});
    EXPECT_EQ(recording_backend::of("segment").size(), 2u);
    gpu.last_scope_frame = 3;
    gp0({0x40ffffff, xy(0, 3), xy(10, 3)});
    EXPECT_EQ(recording_backend::of("segment").size(), 3u);
    // The scope picture row (256 x 1, 15-bit) marks the frame and is dropped.
    gp0({0xe1000100, 0x64808080, xy(0, 0), 0, 0x00010100});
    EXPECT_TRUE(recording_backend::of("sprite").empty());
    EXPECT_EQ(gpu.last_scope_frame, 5);
    // Bars: wide opaque 32 high dropped, wide semi-transparent 150 high dropped.
    gp0({0x60000000, xy(0, 0), 0x002001f4, 0x62000000, xy(0, 0), 0x009601f4});
    EXPECT_TRUE(recording_backend::of("sprite").empty());
    gp0({0x60000000, xy(0, 0), 0x002101f4});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
}

// Each debugging skip bit at its limits: a sprite w wide in slot k of a list of n slots, with
// the drawing area 0..x2. Bits name 3-D lists of 1024 slots or more; each bit alone drops
// only its own primitives.
TEST(primitive_filter, debug_skip_bits_at_their_limits) {
    struct skip_case {
        s32 skip, slots, slot, width, clip_x2;
        bool drawn;
    };
    const skip_case cases[] = {
        {1, 64, 10, 4, 639, false},     {1, 65, 10, 4, 639, true},      {1, 1024, 995, 4, 639, true},
        // Bit 0 alone, on the primitives every other bit drops; bit 1 on a short list.
        {1, 1024, 995, 2, 639, true},   {1, 1024, 950, 4, 639, true},   {1, 1024, 10, 4, 639, true},
        {1, 1024, 10, 4, 449, true},    {1, 1024, 1020, 256, 639, true}, {1, 1024, 1020, 500, 639, true},
        {2, 64, 10, 4, 639, true},
        {2, 1024, 989, 4, 639, true},   {2, 1024, 990, 4, 639, false},  {2, 1023, 990, 4, 639, true},
        {4, 1024, 50, 4, 639, true},    {4, 1024, 49, 4, 639, false},   {4, 1024, 990, 2, 639, true},
        {8, 1024, 899, 4, 639, true},   {8, 1024, 900, 4, 639, false},  {8, 1024, 989, 4, 639, false},
        {8, 1024, 990, 4, 639, true},
        {16, 1024, 10, 4, 449, false},  {16, 1024, 10, 4, 450, true},   {16, 1024, 995, 2, 639, true},
        {32, 1024, 990, 2, 639, false}, {32, 1024, 990, 3, 639, true},  {32, 1024, 989, 2, 639, true},
        {32, 1024, 1000, 4, 639, true},
        {64, 1024, 989, 4, 639, true},  {64, 1024, 990, 4, 639, false}, {64, 1024, 1014, 4, 639, false},
        {64, 1024, 1015, 4, 639, true}, {64, 1024, 1020, 256, 639, true},
        {128, 1024, 1015, 256, 639, false}, {128, 1024, 1015, 255, 639, true}, {128, 1024, 1014, 256, 639, true},
        {128, 1024, 1020, 500, 639, true},
        {256, 1024, 1015, 500, 639, false}, {256, 1024, 1015, 499, 639, true}, {256, 1024, 1014, 500, 639, true},
    };
    for (const skip_case& c : cases) {
        gpu_machine m;
        enhance_options.dbg_skip = c.skip;
        gp0({0xe3000000, 0xe4000000 | (u32)c.clip_x2 | 239 << 10});
        gpu.slot_count = c.slots;
        gpu.slot_index = c.slot;
        gp0({0x60ffffff, xy(0, 0), 0x00040000u | (u32)c.width});
        EXPECT_EQ(recording_backend::of("sprite").size(), c.drawn ? 1u : 0u)
            << "skip " << c.skip << ", slot " << c.slot << " of " << c.slots << ", " << c.width << " wide, area to " << c.clip_x2;
        enhance_options.dbg_skip = 0;
    }
}

TEST(primitive_filter, debug_skip_bits_and_collection) {
    gpu_machine m;
    enhance_options.dbg_skip = 1;
    gpu.slot_count = 10;
    gp0({0x60ffffff, xy(0, 0), 0x00040004});
    EXPECT_TRUE(recording_backend::of("sprite").empty());
    gpu.slot_count = 1024;
    gpu.slot_index = 10;
    gp0({0x60ffffff, xy(0, 0), 0x00040004});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
    enhance_options.dbg_skip = 4;  // 3-D list, slot below 50
    gp0({0x60ffffff, xy(0, 0), 0x00040004});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
    enhance_options.dbg_skip = 0;
    // A collection pass measures and draws nothing; its first box records the clip.
    gpu.collect = 1;
    gp0({0xe4000000 | 319 | 239 << 10});
    gp0({0x60ffffff, xy(5, 6), 0x00040003, 0x40ffffff, xy(1, 2), xy(3, 9)});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
    EXPECT_TRUE(recording_backend::of("segment").empty());
    ASSERT_EQ(gpu.collected.size(), 2u);
    EXPECT_EQ(gpu.collected[0].x1, 8);
    EXPECT_EQ(gpu.collected[0].y1, 10);
    EXPECT_EQ(gpu.collected[1].x1, 4);  // lines: max + 1
    EXPECT_EQ(gpu.collected[1].y1, 10);
    EXPECT_EQ(gpu.collect_clip[1], 320);
    EXPECT_EQ(gpu.collect_clip[3], 240);
    // Anchors are loaded per primitive in order, identity when exhausted; the
    // clip shift moves the primitive.
    gpu.collect = 0;
    gpu.anchor_mode = 1;
    gpu.anchors = {{100.0f, 0.75f, 2.0f, 3.0f}};
    gpu.anchor_index = 0;
    gp0({0x60ffffff, xy(5, 6), 0x00040003, 0x60ffffff, xy(5, 6), 0x00040003});
    auto sprites = recording_backend::of("sprite");
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[1].state.squeeze_factor, 0.75f);
    EXPECT_EQ(sprites[1].args[0], 8);
    EXPECT_EQ(sprites[1].args[1], 8);
    EXPECT_EQ(sprites[2].state.squeeze_factor, 1.0f);
    EXPECT_EQ(sprites[2].args[0], 5);
}
