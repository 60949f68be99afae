/*
 * Runs the warning line's draw on a fresh machine for each table row and two frame counters, then
 * checks the captured text draw and the logged sounds. Rows set the player's health, armour, event
 * bit and warning flags; the stubbed text routine records its arguments instead of drawing.
 */
#include <gtest/gtest.h>

#include "game/records/character_record.h"
#include "tests/game/main/hud/target_fixture.h"

// The line by the player's state; drawn (and the beep asked for) only on
// frames whose counter has bit 2 set.
TEST(status_warning, chooses_the_line_and_blinks) {
    struct row {
        s32 health;
        bool event;
        s32 second;
        u16 flags;
        u32 text;  // 0 none
    };
    // Low health wins over the rest: 200 is the last value that warns, and 150 gives 399 even with
    // event and flags set.
    const row rows[] = {
        {200, false, 0, 0, 399},  {201, false, 0, 0, 0},    {1, false, 0, 0, 399},    {0, false, 0, 0, 399},
        {-5, false, 0, 0, 399},   {150, true, 600, 3, 399}, {1000, true, 512, 3, 400}, {1000, true, 600, 3, 0},
        {1000, false, 0, 3, 402}, {1000, false, 0, 1, 401}, {1000, false, 600, 0, 0},
    };
    for (const row& r : rows) {
        // 4 is binary 100, so bit 2 is set; 3 is 011, so nothing may be drawn.
        for (u32 counter : {4u, 3u}) {
            SCOPED_TRACE(testing::Message() << r.health << " " << r.event << " " << r.flags << " " << counter);
            target_machine t;
            const u32 player = 0x8017d000, character = 0x8017d400, flags = 0x8017d800;
            player_object.set(t.ctx, player);
            game_object(t.ctx, player).set_character(character);
            // Bit 4 is set either way, so only bit 0 separates the two cases.
            character_record(t.ctx, character).set_events(r.event ? 0x11 : 0x10);
            weapon_inventory(t.ctx).set_health(r.health);
            weapon_inventory(t.ctx).set_armour(r.second);
            hud_elements(t.ctx, warning_element).set_data(flags);
            warning_flags_record(t.ctx, flags).set_flags(r.flags);
            game_progress(t.ctx).set_session_frames(counter);
            // Each id gets its own string address, which lets the draw's argument show which line
            // was chosen.
            for (u32 id = 399; id <= 402; ++id) t.text_id(id, "W" + std::to_string(id));
            auto& draw = stub_at<font_text_draw_plain>(0);
            call<status_warning_draw>(t.ctx);
            const auto beeps = t.log.to(sound_play::address);
            if (r.text == 0 || counter != 4) {
                EXPECT_TRUE(draw.calls.empty());
                EXPECT_TRUE(beeps.empty());
                continue;
            }
            // Must stop here on a mismatch, since the next line indexes the first call.
            ASSERT_EQ(draw.calls.size(), 1u);
            const stub_call& c = draw.calls[0];
            EXPECT_EQ((std::array<u32, 6>{c.a[0], c.a[1], c.a[2], c.a[3], c.stack[0], c.stack[1]}),
                      (std::array<u32, 6>{warning_font, text_table(t.ctx, r.text), 0, hud_machine::hud_layer, 1, 0}));
            // Only the low-health line beeps; 400 to 402 are silent.
            EXPECT_EQ(beeps.size(), r.text == 399 ? 1u : 0u);
            if (!beeps.empty()) { EXPECT_EQ(beeps[0].a0, warning_beep); }
        }
    }
}
