/*
 * Checks reticle drawing from single GPU packets up to the weapon-level logic. The first two tests
 * run the cross, box and gauge routines against a packet buffer and one ordering-table entry, then
 * read the packets back word by word. The third stubs those routines to see which ones
 * reticle_draw calls and at what size, and the last stubs reticle_draw itself to capture what
 * weapon_reticle_draw passes down. Each test builds its own fixture, but calls within a test work
 * on guest memory left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/records/screen_point.h"
#include "game/records/short_vector.h"
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 hud_view_at = 0x80150000, ot_at = 0x80150400, buffer_at = 0x80160000, state_at = 0x80140000,
              target_at = 0x80141000, class_at = 0x80141400, owner_at = 0x80142000, view_at = 0x80143000,
              point_at = 0x80144000;

struct reticle_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;

    reticle_fixture() {
        hud_view.set(ctx, hud_view_at);
        render_view(ctx, hud_view_at).set_ot_entry(ot_at);
        // The low 24 bits, 0x123456, are a recognisable old link: finding them in the last packet
        // of a chain proves that the entry's former contents were kept behind the new packets.
        table_entry<prim_tag>(ctx, ot_at, 2).set_word(0x04123456);
        packet_write_ptr.set(ctx, buffer_at);
        // Ample room, so that the packet routines refuse to draw only where a test lowers the
        // limit.
        packet_limit.set(ctx, buffer_at + 0x10000);
        reticle_colours.set(ctx, 1, 0x0032c864);  // red 100, green 200, blue 50
        reticle_colours.set(ctx, 3, 0x003264c8);  // red 200, green 100, blue 50
        screen_point(ctx, point_at).set_x(100), screen_point(ctx, point_at).set_y(50);
    }
    u32 word(u32 packet, u32 i) { return guest_read32(ctx, buffer_at + packet + 4 * i); }
    // Narrowing to u16 first keeps a negative x from spilling into y: xy(-12, -5) is 0xfffbfff4.
    static u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }
};

}  // namespace

TEST(reticles, the_cross_is_six_lines_spliced_in_front_of_the_entry) {
    reticle_fixture f;
    call<reticle_draw_cross>(f.ctx, point_at, 4096, 3, 2048);
    EXPECT_EQ(packet_write_ptr(f.ctx), buffer_at + 120);
    EXPECT_EQ(guest_read32(f.ctx, ot_at + 8), 0x04000000u | (buffer_at & 0xffffff));
    for (u32 i = 0; i < 6; ++i) {
        const u32 link = i < 5 ? ((buffer_at + 20 * (i + 1)) & 0xffffff) : 0x123456;
        ASSERT_EQ(f.word(20 * i, 0), 0x04000000u | link) << i;
        ASSERT_EQ(f.word(20 * i, 1), 0xe1000220u);
        // Colour 3 at intensity 2048 of 4096 is halved per component: red 200 to 100 (0x64), green
        // 100 to 50 (0x32), blue 50 to 25 (0x19).
        ASSERT_EQ(f.word(20 * i, 2), 0x42193264u) << "colour x intensity";
    }
    // arms of 21 (15 up and down) at a gap of 10 (7)
    const u32 want[6][2] = {{f.xy(100, 28), f.xy(100, 43)}, {f.xy(101, 28), f.xy(101, 43)},
                            {f.xy(101, 57), f.xy(101, 72)}, {f.xy(100, 57), f.xy(100, 72)},
                            {f.xy(69, 50), f.xy(90, 50)},   {f.xy(111, 50), f.xy(132, 50)}};
    // The upright arms are doubled at x 100 and 101 and the side arms are single, which makes 4 +
    // 2 lines. The side gaps are measured from that pair: 100 - 90 and 111 - 101 are both 10.
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(f.word(20 * i, 3), want[i][0]) << i;
        EXPECT_EQ(f.word(20 * i, 4), want[i][1]) << i;
    }
    // no room: nothing drawn, nothing taken
    packet_limit.set(f.ctx, buffer_at + 120 + 120);
    // The cross needs 120 bytes and exactly 120 remain, so a packet run that would end right on
    // the limit is refused too.
    call<reticle_draw_cross>(f.ctx, point_at, 4096, 3, 2048);
    EXPECT_EQ(packet_write_ptr(f.ctx), buffer_at + 120);
}

TEST(reticles, the_box_and_the_gauge_with_its_trail) {
    reticle_fixture f;
    call<reticle_draw_box>(f.ctx, point_at, 4096, 1, 4096);
    EXPECT_EQ(packet_write_ptr(f.ctx), buffer_at + 160);
    // Corners left of or above the screen origin stay negative instead of being clipped.
    EXPECT_EQ(f.word(0, 3), f.xy(-12, -5));
    EXPECT_EQ(f.word(0, 4), f.xy(-12, 105));
    EXPECT_EQ(f.word(60, 3), f.xy(211, -5));
    EXPECT_EQ(f.word(80, 3), f.xy(-12, -6));
    EXPECT_EQ(f.word(80, 4), f.xy(16, -6));
    EXPECT_EQ(f.word(140, 3), f.xy(212, -6));
    EXPECT_EQ(f.word(140, 4), f.xy(184, -6));
    EXPECT_EQ(f.word(140, 0) & 0xffffff, 0x123456u);

    const u32 g = 160;
    // Arguments after the fourth go on the guest stack from sp + 16, so the gauge's four extra
    // words need 16 + 16 = 32 bytes.
    guest_frame fr(f.ctx, 32);
    call<reticle_draw_gauge>(f.ctx, point_at, 4096, 1, 3, 100, 40, 96, 4096);
    // Six lines of 20 bytes, then three quads of 40 bytes: 120 + 120 = 240.
    EXPECT_EQ(packet_write_ptr(f.ctx), buffer_at + g + 240);
    EXPECT_EQ(f.word(g, 3), f.xy(214, -6));
    EXPECT_EQ(f.word(g, 4), f.xy(270, -6));
    EXPECT_EQ(f.word(g + 100, 3), f.xy(269, -5));
    const u32 fill = g + 120, trail = g + 160, back = g + 200;
    EXPECT_EQ(f.word(fill, 0) >> 24, 9u);
    EXPECT_EQ(f.word(fill, 1), 0xe1000220u);
    EXPECT_EQ(f.word(fill, 2), 0x3a32c864u);
    // The inner bar spans rows -5 to 106, 111 in height. Health 40 of 100 fills 44 of them, so the
    // top is 106 - 44 = 62; the trail at 96 covers 106, which puts its top at row 0.
    EXPECT_EQ(f.word(fill, 3), f.xy(216, 62));
    EXPECT_EQ(f.word(fill, 9), f.xy(269, 106));
    EXPECT_EQ(f.word(trail, 2), 0x3a000000u) << "the trail fades to black at its top";
    EXPECT_EQ(f.word(trail, 3), f.xy(216, 0));
    EXPECT_EQ(f.word(trail, 6), 0x0032c864u);
    EXPECT_EQ(f.word(trail, 7), f.xy(216, 62));
    EXPECT_EQ(f.word(back, 1), 0xe1000200u);
    EXPECT_EQ(f.word(back, 2), 0x3a196432u) << "half of colour A, without intensity";
    EXPECT_EQ(f.word(back, 3), f.xy(216, -5));
    EXPECT_EQ(f.word(back, 0) & 0xffffff, (buffer_at + 0) & 0xffffff) << "the box's chain follows";
    EXPECT_EQ(guest_read32(f.ctx, ot_at + 8) & 0xffffff, (buffer_at + g) & 0xffffff);
    // without a trail: two quads, but the whole room is taken
    call<reticle_draw_gauge>(f.ctx, point_at, 4096, 1, 3, 100, 100, 0x7fff, 4096);
    EXPECT_EQ(packet_write_ptr(f.ctx), buffer_at + g + 480);
    EXPECT_EQ(f.word(g + 240 + 120, 3), f.xy(216, -5)) << "a full bar reaches the top inner row";
    // With 0x7fff as the trailing value the background quad moves up into the trail's slot,
    // leaving the last 40 bytes of the room without a quad.
    EXPECT_EQ(f.word(g + 240 + 160, 1), 0xe1000200u);
}

TEST(reticles, the_size_follows_the_depth_within_the_limits) {
    reticle_fixture f;
    std::vector<u32> sizes;
    // Only the box records its size, as it is drawn on all three calls; the gauge and the cross
    // are merely counted.
    stub_at<reticle_draw_box>([&](guest_context& c) { sizes.push_back(c.a1()); });
    auto& gauge = stub_at<reticle_draw_gauge>(0);
    auto& cross = stub_at<reticle_draw_cross>(0);
    // The five control words pack a 3x3 rotation in 16-bit halves, with 4096 standing for 1.0.
    const u32 identity[5] = {4096, 0, 4096, 0, 4096};
    for (u32 i = 0; i < 5; ++i) gte_write_control(f.ctx, (int)i, identity[i]);
    gte_write_control(f.ctx, 26, 256);
    reticle_size_min.set(f.ctx, 10);
    reticle_size_max.set(f.ctx, 5000);
    const u32 p = 0x80144100;
    guest_frame fr(f.ctx, 48);
    // Depth 1024 gives a size inside the limits, while depth 0 ends at the upper limit, 5000.
    for (s16 z : {1024, 0}) {
        short_vector(f.ctx, p).set_z(z);
        call<reticle_draw>(f.ctx, p, 2048, 1, 3, 1, 100, 50, 0x7fff, 4096);
    }
    reticle_size_max.set(f.ctx, 5);  // the limits crossed: the smallest wins
    // The depth is still 0 from the loop. This call passes 0 for both the target-ahead and
    // full-health arguments, so neither the cross nor the gauge is added to its count of two.
    call<reticle_draw>(f.ctx, p, 2048, 1, 3, 0, 0, 50, 0x7fff, 4096);
    EXPECT_EQ(sizes, (std::vector<u32>{2048, 5000, 10}));
    EXPECT_EQ(gauge.calls.size(), 2u);
    EXPECT_EQ(gauge.calls[0].stack[0], 100u);
    EXPECT_EQ(cross.calls.size(), 2u);
}

TEST(reticles, the_weapon_reticle_shows_lock_sight_acquisition_and_the_health_trail) {
    reticle_fixture f;
    struct drawn {
        u32 scale, fill, lines, ahead, full, health, trailing, intensity;
    };
    std::vector<drawn> calls;
    stub_at<reticle_draw>([&](guest_context& c) {
        // Reads the stacked arguments in the caller's frame. Health and trailing are 16-bit
        // values, hence the sign extension from their low halves.
        auto st = [&](u32 i) { return guest_read32(c, c.sp() + 16 + 4 * i); };
        calls.push_back({c.a1(), c.a2(), c.a3(), st(0), st(1), (u32)(s16)st(2), (u32)(s16)st(3), st(4)});
    });
    scratch_current_view.set(f.ctx, view_at);
    current_object.set(f.ctx, owner_at);
    game_object(f.ctx, owner_at).set_character(owner_at + 0x100);
    aim_targets w(f.ctx, state_at);
    game_object t(f.ctx, target_at);
    t.set_class_desc(class_at);
    class_descriptor(f.ctx, class_at).set_health(100);
    t.set_health(100);
    // Matches the target's current health, so no trail is running during the first calls and they
    // pass 0x7fff.
    w.set_health_seen(100);
    w.set_candidate(target_at);
    w.set_locked_target(target_at);
    w.set_flags(aim_bits::owner_sees | aim_bits::target_ahead);
    call<weapon_reticle_draw>(f.ctx, state_at);
    w.set_flags(0);
    call<weapon_reticle_draw>(f.ctx, state_at);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].scale, 2048u);
    EXPECT_EQ(calls[0].intensity, 4096u);
    EXPECT_EQ(calls[0].fill, 11u);
    EXPECT_EQ(calls[0].lines, 55u);
    EXPECT_EQ(calls[0].ahead, 1u);
    EXPECT_EQ(calls[0].trailing, 0x7fffu);
    EXPECT_EQ(calls[1].fill, 56u);
    EXPECT_EQ(calls[1].lines, 11u);
    EXPECT_EQ(calls[1].ahead, 0u);

    // acquiring: the reticle shrinks and brightens; unseen, it fades with the grace
    w.set_locked_target(0);
    w.set_acquisition(14);
    w.set_flags(aim_bits::owner_sees);
    call<weapon_reticle_draw>(f.ctx, state_at);
    // 4096 / 15 truncates to 273, and 14 steps of it make 3822. That is added to the base scale,
    // 2048 + 3822 = 5870, and taken from full intensity, 4096 - 3822 = 274.
    EXPECT_EQ(calls.back().scale, 5870u);
    EXPECT_EQ(calls.back().intensity, 274u);
    EXPECT_EQ(calls.back().fill, 42u);
    w.set_acquisition(0);
    w.set_flags(0);
    w.set_grace(10);
    call<weapon_reticle_draw>(f.ctx, state_at);
    // A grace of 10 at 136 per step, 136 being 4096 / 30 truncated. Multiplying before dividing
    // would give 1365.
    EXPECT_EQ(calls.back().intensity, 1360u);
    EXPECT_EQ(calls.back().fill, 45u);
    EXPECT_EQ(calls.back().lines, 42u);

    // a drop from 100 to 40 trails down over 15 frames
    t.set_health(40);
    calls.clear();
    for (int i = 0; i < 16; ++i) call<weapon_reticle_draw>(f.ctx, state_at);
    // The loss of 60 spreads as 4 per call, and the first call already takes a step, so it shows
    // 96. The fifteenth reaches 40, equal to the health, and the sixteenth reports no trail.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(calls[i].trailing, (u32)(96 - 4 * i)) << i;
    EXPECT_EQ(calls[15].trailing, 0x7fffu);
    EXPECT_EQ(calls[15].health, 40u);
    EXPECT_EQ(calls[15].full, 100u);

    // no gauge for such a class; nothing at all while the flag or the character says so
    class_descriptor(f.ctx, class_at).set_display_flags(1);
    call<weapon_reticle_draw>(f.ctx, state_at);
    EXPECT_EQ(calls.back().full, 0u);
    const size_t n = calls.size();
    w.set_flags(aim_bits::no_reticle);
    call<weapon_reticle_draw>(f.ctx, state_at);
    // Cleared before the character's state is set, so that only the state can account for the
    // second call drawing nothing.
    w.set_flags(0);
    character_record(f.ctx, owner_at + 0x100).set_state(0x8000000);
    call<weapon_reticle_draw>(f.ctx, state_at);
    EXPECT_EQ(calls.size(), n);
}
