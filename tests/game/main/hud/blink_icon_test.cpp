/*
 * Runs the blinking icon through the HUD's open and draw calls and checks its levels, sounds and
 * packets. The fixture makes the icon element 6 and calls setup first, because setup attaches the
 * icon's record to the current element. Opening starts a countdown; frames then fade the level
 * between the preset and a quarter of it, until the countdown ends and a last fade takes it to 0.
 * Levels are fractions of 4096.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/hud/hud_fixture.h"

namespace {
// Element 6 as the blinking icon: its handlers are the icon's, its images
// and colours are set, and its sound is recorded.
struct icon_machine : hud_machine {
    hud_element e = hud_elements(ctx, 6);
    u32 sounds = 0;
    icon_machine(s16 display_time = 60, s16 level = 4096) {
        // Blinking is a run of fades, and an element's countdown otherwise stands still during a
        // fade, so without this bit the icon would outlive its display time.
        e.set_flags(hud_element_bits::count_while_fading);
        e.set_init(blink_icon_setup::address);
        e.set_shutdown(blink_icon_clear::address);
        e.set_open(blink_icon_open::address);
        e.set_update(blink_icon_draw::address);
        e.set_countdown_preset(display_time);
        e.set_level_preset(level);
        log.watch(sound_play::address, 0, [this](guest_context&) { ++sounds; });
        current_hud_element.set(ctx, e.at);
        call<blink_icon_setup>(ctx);
        const texture_slot_record a = image(blink_icon_slot), b = image(blink_icon_top_slot);
        a.set_width(40);
        a.set_height(20);
        a.set_u0(1), a.set_v0(2), a.set_palette(3), a.set_u1(4), a.set_v1(5), a.set_texture_page(0xffff);
        a.set_u2(6), a.set_v2(7), a.set_u3(8), a.set_v3(9);
        // Width 99 shows that the second image's size is not used: the packets take their corners
        // from the first image, three quarters of 40 by 20, which is 30 by 15.
        b.set_width(99);
        b.set_u0(11), b.set_v0(12), b.set_palette(13), b.set_u1(14), b.set_v1(15), b.set_texture_page(0x0040);
        b.set_u2(16), b.set_v2(17), b.set_u3(18), b.set_v3(19);
        reticle_colours.set(ctx, blink_icon_colour_a, 0x00804020);
        reticle_colours.set(ctx, blink_icon_colour_b, 0x00ff8040);
        blink_icon(ctx).set_right(300);
        blink_icon(ctx).set_bottom(200);
    }
    blink_icon_state icon() { return blink_icon(ctx); }
    void open() { call<hud_element_open>(ctx, 6); }
    void frame() { call<hud_draw>(ctx); }
};
}  // namespace

TEST(blink_icon, setup_and_clear_set_the_element) {
    icon_machine m;
    EXPECT_EQ(m.e.data(), blink_icon.address);
    EXPECT_NE(m.e.flags() & hud_element_bits::active, 0u);
    call<blink_icon_clear>(m.ctx);
    EXPECT_EQ(m.e.data(), 0u);
    EXPECT_EQ(m.e.flags() & hud_element_bits::active, 0u);
}

// The first call copies the preset level straight in, with no fade up. The second finds the icon
// active, so the display lasts longer without a jump in brightness.
TEST(blink_icon, open_lights_at_once_and_reopening_only_restarts_the_countdown) {
    icon_machine m(60, 2000);
    m.e.set_timer(33);
    call<blink_icon_open>(m.ctx);
    EXPECT_EQ(m.icon().active(), 1u);
    EXPECT_EQ(m.icon().fade().level(), 2000);
    EXPECT_EQ(m.icon().fade().countdown(), 60);
    EXPECT_EQ(m.e.timer(), 0u);
    // Mid-blink: level and fade phase stay.
    m.icon().fade().set_level(1234);
    m.icon().fade().set_steps(7);
    m.icon().fade().set_countdown(5);
    m.e.set_timer(9);
    call<blink_icon_open>(m.ctx);
    EXPECT_EQ(m.icon().fade().level(), 1234);
    EXPECT_EQ(m.icon().fade().steps(), 7);
    EXPECT_EQ(m.icon().fade().countdown(), 60);
    EXPECT_EQ(m.e.timer(), 0u);
}

TEST(blink_icon, blink_cycles_sound_and_fade_out) {
    struct blink_case {
        s16 display_time, level;
        u32 sounds;      // over the whole life
        s16 dim_level;   // the bottom of each dimming
    } cases[] = {
        {100, 4096, 5, 1024},  // cycles start at frames 1, 17, 33, 49, 65, 81: the last with 19 left is silent
        {20, 4096, 0, 1024},   // 20 frames or less: no sound at all
        {60, 3, 3, 0},         // below 4 the quarter is 0
        {60, 0, 3, 0},         // level 0 draws nothing, yet cycles and sounds run
    };
    for (const auto& c : cases) {
        icon_machine m(c.display_time, c.level);
        m.open();
        s16 lowest = c.level;
        bool drew_at_zero = false;
        // Forty frames past the display time cover the closing fade of 15 and leave the icon at
        // rest for the checks after the loop.
        for (int f = 0; f < c.display_time + 40; ++f) {
            const size_t before = m.hud_packets().size();
            const s16 level_before = m.icon().fade().level();
            m.frame();
            // The active test keeps the closing fade out of the minimum; its way down to 0 would
            // hide the bottom of the dimming.
            if (m.icon().active() != 0 && m.icon().fade().level() < lowest) lowest = m.icon().fade().level();
            // A frame that starts at level 0 must not add packets. With level 3 this also covers
            // the bottom of a blink, where the icon is still active.
            if (level_before == 0 && m.hud_packets().size() != before) drew_at_zero = true;
        }
        EXPECT_EQ(m.sounds, c.sounds) << c.display_time << " " << c.level;
        EXPECT_EQ(lowest, c.dim_level);
        EXPECT_FALSE(drew_at_zero);
        EXPECT_EQ(m.icon().active(), 0u);
        EXPECT_EQ(m.icon().fade().level(), 0);
        EXPECT_EQ(m.icon().fade().countdown(), -1);
    }
}

TEST(blink_icon, fades_out_from_the_level_it_reached) {
    icon_machine m(30, 4096);
    m.open();
    s16 level = 0;
    u32 frames = 0;
    while (m.icon().active() != 0 && frames < 100) {
        // Read before the frame, so after the loop it holds the level from which the closing fade
        // started.
        level = m.icon().fade().level();
        m.frame();
        ++frames;
    }
    EXPECT_EQ(frames, 30u);  // the whole display time
    EXPECT_LT(level, 4096);  // mid-dimming when the time ran out
    EXPECT_GT(level, 1024);
    EXPECT_EQ(m.icon().fade().target(), 0);
    EXPECT_EQ(m.icon().fade().steps(), 14);  // 15 steps, the first taken in the same frame
    EXPECT_LT(m.icon().fade().level(), level);
    const s16 start = m.icon().fade().level();
    m.frame();
    EXPECT_LT(m.icon().fade().level(), start);
    EXPECT_GT(m.icon().fade().level(), 0);
}

TEST(blink_icon, packets_while_blinking_and_after) {
    for (const bool active : {true, false}) {
        icon_machine m;
        const blink_icon_state icon = m.icon();
        icon.set_active(active ? 1 : 0);
        icon.fade().set_level(2048);
        icon.fade().set_steps(3);  // a fade is running: the state is left alone
        icon.fade().set_countdown(50);
        const u32 p = packet_write_ptr(m.ctx);
        call<blink_icon_draw>(m.ctx);
        // While active the icon is three packets: colour b at full strength, a black one, and
        // colour a at the level. Once inactive the black one is dropped and colour b follows the
        // level too: 0xff at 2048 of 4096 becomes 0x7f.
        const u32 n = active ? 3 : 2;
        std::vector<u32> chain;
        for (u32 i = 0; i < n; ++i) chain.push_back(p + 40 * i);
        ASSERT_EQ(m.hud_packets(), chain);
        EXPECT_EQ(packet_write_ptr(m.ctx), p + 40 * n);
        // (left, top) = (300 - 30, 200 - 15), then (right, top), (left, bottom), (right, bottom).
        const u32 xy[4] = {270u | 185u << 16, 300u | 185u << 16, 270u | 200u << 16, 300u | 200u << 16};
        const u32 b = active ? 0x2eff8040u : 0x2e7f4020u;
        // The texture page keeps its low 9 bits, but blend bits 5 and 6 are replaced: 0xffff
        // becomes 0x01bf (adding) here and 0x019f (averaging) in the black packet, and the second
        // image's 0x0040 becomes 0x0020.
        EXPECT_EQ(m.words(p), (std::vector<u32>{b, xy[0], 0x00030201, xy[1], 0x01bf0504, xy[2], 0x0706, xy[3],
                                                0x0908}));
        if (active) {
            EXPECT_EQ(m.words(p + 40), (std::vector<u32>{0x2e000000, xy[0], 0x00030201, xy[1], 0x019f0504, xy[2],
                                                         0x0706, xy[3], 0x0908}));
        }
        EXPECT_EQ(m.words(chain.back()), (std::vector<u32>{0x2e402010, xy[0], 0x000d0c0b, xy[1], 0x00200f0e,
                                                           xy[2], 0x1110, xy[3], 0x1312}));
    }
}

TEST(blink_icon, no_room_draws_nothing_but_the_blink_goes_on) {
    icon_machine m(100, 4096);
    m.open();
    m.room(120);  // exactly 120 bytes: not enough
    const u32 p = packet_write_ptr(m.ctx);
    call<blink_icon_draw>(m.ctx);
    EXPECT_TRUE(m.hud_packets().empty());
    EXPECT_EQ(packet_write_ptr(m.ctx), p);
    // The handler alone starts the dimming with all 15 steps left; the steps are taken in
    // hud_draw, which is not called here.
    EXPECT_EQ(m.icon().fade().steps(), 15);
    EXPECT_EQ(m.sounds, 1u);
}
