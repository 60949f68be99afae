// Screen fades: frame counts, the kind-0 colour ramp and its rectangle, the
// sound and music levels, the fade lock and replacement.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/audio_options.h"
#include "tests/game/main/effects/effect_fixture.h"

namespace {

constexpr u32 descriptor_at = 0x80174000, second_at = 0x80174020;
constexpr u32 kind1_create_at = 0x80070400, kind1_step_at = 0x80070410, kind1_record_at = 0x80174100;
constexpr u32 slot = 5;

struct fade_bench : mesh_bench {
    guest_stub* create = nullptr;
    guest_stub* kind1_step = nullptr;
    guest_stub* display_off_stub = nullptr;
    guest_stub* music = nullptr;

    fade_bench() {
        fade_create_table.set(ctx, 0, 0);
        fade_create_table.set(ctx, 1, kind1_create_at);
        fade_step_table.set(ctx, 0, fade_colour_step::address);
        fade_step_table.set(ctx, 1, kind1_step_at);
        fade_level_mode_table.set(ctx, 0, 0);  // in-phase: levels up
        fade_level_mode_table.set(ctx, 1, 1);  // out-phase: levels down
        // The linear ease curve: increments of (distance << 16) over n steps.
        stub_at<ease_curve_step>([](guest_context& c) {
            const s64 d = (s64)(s32)c.r[reg_a1] << 16, n = (s32)c.r[reg_a2], t = (s32)c.r[reg_a3];
            c.r[reg_v0] = (u32)(s32)(d * (t + 1) / n - d * t / n);
        });
        kind1_step = &stub_at(kind1_step_at);
        // The kind-1 create routine makes a 36-byte record with a ramp of 3 frames.
        create = &stub_at(kind1_create_at, [](guest_context& c) {
            screen_fade(c, kind1_record_at).set_frames_left(3);
            c.r[reg_v0] = kind1_record_at;
        });
        display_off_stub = &stub_at<display_off>();
        music = &stub_at<music_volume_set>();
        const audio_options_record a = levels();
        a.set_effects_setting(9216);
        a.set_music_setting(90);
        a.set_effects_volume(1);
        a.set_music_level(1);
    }
    audio_options_record levels() const { return audio_options_record(ctx, audio_options); }
    fade_descriptor descriptor(u32 at, u32 flags, std::array<u8, 3> rgb, u16 in, u16 out, u16 blend = 2) const {
        const fade_descriptor d(ctx, at);
        d.set_flags(flags);
        for (u32 c = 0; c < 3; ++c) d.set_target(c, rgb[c]);
        d.set_blend(blend);
        d.set_slot(slot);
        d.set_in_length(in);
        d.set_out_length(out);
        d.set_in_curve(3);
        d.set_out_curve(3);
        return d;
    }
    u32 current() const { return screen_fade_record(ctx); }
    u32 update() const { return call<screen_fade_update>(ctx); }
    // Updates until the fade is freed: the number of the freeing update.
    u32 updates_to_end(u32 limit = 100) const {
        for (u32 k = 1; k <= limit; ++k)
            if (update() == 1) return k;
        return 0;
    }
    // The colour word of the rectangle drawn at the fade's slot since the last clear, or 0.
    u32 drawn_colour() const {
        const auto p = packets(slot);
        return p.empty() ? 0 : p[0].words[1];
    }
    void clear_slot() const { poke32(ot_at + 4 * slot, prim_tag_end); }
    void lock(bool on) const {
        const game_progress_record g = game_progress(ctx);
        g.set_flags(on ? g.flags() | progress_bits::locked_fade : g.flags() & ~progress_bits::locked_fade);
    }
};

TEST(screen_fades, a_ramp_of_n_frames_is_freed_by_update_n_plus_1) {
    struct row {
        u16 in, out;
        u32 freeing_update;
    };
    // The start call steps the first frame; the last frame of the in-phase
    // starts the out-phase's count, so both phases take in + out - 1 frames.
    const row rows[] = {{1, 0, 2}, {2, 0, 3}, {5, 0, 6}, {0, 4, 5}, {3, 2, 5}, {1, 3, 4}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "in " << r.in << " out " << r.out);
        fade_bench b;
        call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, 0, {10, 20, 30}, r.in, r.out));
        ASSERT_NE(b.current(), 0u);
        EXPECT_EQ(b.updates_to_end(), r.freeing_update);
        EXPECT_EQ(b.current(), 0u);
        EXPECT_EQ(b.update(), 0u);  // no fade: nothing to do
    }
}

TEST(screen_fades, kind_0_colour_climbs_in_and_falls_out_with_its_rectangle) {
    fade_bench b;
    b.view().rect().set_w(320);
    b.view().rect().set_h(240);
    call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, 0, {200, 100, 40}, 4, 2, 0x4f | 0x30));
    std::vector<u32> colours{b.drawn_colour()};
    const auto first = b.packets(slot);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].words_after_tag, 4u);
    EXPECT_EQ(first[0].words[0], 0xE1000200u | (0x4fu << 5));
    EXPECT_EQ(first[0].words[2], 0u);                  // x, y
    EXPECT_EQ(first[0].words[3], 320u | 240u << 16);   // the world view's size
    for (u32 k = 0; k < 7; ++k) {
        b.clear_slot();
        b.update();
        colours.push_back(b.drawn_colour());
    }
    const auto rgb = [](u32 r, u32 g, u32 bl) { return r | g << 8 | bl << 16 | 0x62u << 24; };
    // In: a quarter of the target a frame; the last in-frame switches to the
    // out-phase but still shows the full target and counts as the out-phase's
    // first frame; out: falling by half, whose last step ends the ramp
    // undrawn; the two tail frames draw nothing.
    const std::vector<u32> expected{rgb(50, 25, 10), rgb(100, 50, 20), rgb(150, 75, 30), rgb(200, 100, 40),
                                    rgb(100, 50, 20), 0, 0, 0};
    EXPECT_EQ(colours, expected);
}

TEST(screen_fades, a_full_packet_buffer_skips_the_rectangle_but_not_the_fade) {
    fade_bench b;
    packet_limit.set(b.ctx, mesh_bench::packets_at + 20);  // w + 20 < limit fails
    call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, 0, {10, 10, 10}, 2, 0));
    EXPECT_TRUE(b.packets(slot).empty());
    EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at);
    EXPECT_EQ(b.updates_to_end(), 3u);
}

TEST(screen_fades, levels_end_at_their_full_values_or_at_0) {
    struct row {
        const char* what;
        u16 in, out;
        std::vector<std::pair<s32, s32>> sound_music;  // after the start and each update while running
    };
    // Full: sound 9216, music 90, in 16.16 steps of full / n.
    const row rows[] = {
        {"up over 3", 3, 0, {{0, 0}, {3072, 30}, {9216, 90}}},
        {"down over 3", 0, 3, {{9216, 90}, {6144, 60}, {0, 0}}},
        {"one frame up", 1, 0, {{9216, 90}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fade_bench b;
        call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, screen_fade_bits::drive_levels, {0, 0, 0}, r.in, r.out));
        for (u32 k = 0; k < r.sound_music.size(); ++k) {
            if (k > 0) b.update();
            EXPECT_EQ((s16)b.levels().effects_volume(), r.sound_music[k].first) << k;
            EXPECT_EQ(b.levels().music_level(), r.sound_music[k].second) << k;
        }
        EXPECT_TRUE(b.music->calls.empty());  // no music track streams
    }
}

TEST(screen_fades, a_streaming_track_takes_each_music_level_scaled) {
    fade_bench b;
    stream_state.set(b.ctx, stream_bits::music_track);
    music_volume.set(b.ctx, 8192);  // twice full
    call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, screen_fade_bits::drive_levels, {0, 0, 0}, 2, 0));
    // Up over 2 frames: the start's level is 0, the last frame's the full one.
    b.update();
    ASSERT_EQ(b.music->calls.size(), 2u);
    EXPECT_EQ(b.music->calls[0].a[0], 0u);
    EXPECT_EQ(b.music->calls[1].a[0], 180u);  // 90 x 8192 >> 12
}

TEST(screen_fades, without_the_level_flag_the_levels_stay) {
    fade_bench b;
    call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, 0, {0, 0, 0}, 2, 0));
    b.updates_to_end();
    EXPECT_EQ(b.levels().effects_volume(), 1);
    EXPECT_EQ(b.levels().music_level(), 1);
}

TEST(screen_fades, display_flags_clear_first_and_turn_off_at_the_ramp_end) {
    fade_bench b;
    guest_stub& clear = stub_at<display_clear_all>();
    guest_stub& on = stub_at<display_on>();
    stub_at<display_set_clear_colour>();
    call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, 0x40 | screen_fade_bits::display_off, {0, 0, 0}, 2, 0));
    EXPECT_EQ(clear.calls.size(), 1u);
    EXPECT_EQ(on.calls.size(), 1u);
    EXPECT_TRUE(b.display_off_stub->calls.empty());
    b.update();  // the ramp's last frame
    EXPECT_EQ(b.display_off_stub->calls.size(), 1u);
    EXPECT_EQ(b.updates_to_end(), 2u);
    EXPECT_EQ(b.display_off_stub->calls.size(), 1u);
}

TEST(screen_fades, the_lock_drops_starts_and_is_released_when_a_fade_finishes) {
    fade_bench b;
    call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, 0, {0, 0, 0}, 2, 0));
    const u32 first = b.current();
    b.lock(true);
    call<screen_fade_start>(b.ctx, b.descriptor(second_at, 0, {0, 0, 0}, 9, 0));
    call<screen_fade_start_kind>(b.ctx, 1u, 1u, 0x28u);
    EXPECT_EQ(b.current(), first);
    EXPECT_TRUE(b.create->calls.empty());
    EXPECT_EQ(b.updates_to_end(), 3u);
    EXPECT_EQ(game_progress(b.ctx).flags() & progress_bits::locked_fade, 0u);
}

TEST(screen_fades, a_kind_1_fade_runs_to_its_end_whatever_starts) {
    fade_bench b;
    call<screen_fade_start_kind>(b.ctx, 1u, 1u, 0x28u);
    ASSERT_EQ(b.current(), kind1_record_at);
    const screen_fade f(b.ctx, kind1_record_at);
    EXPECT_EQ(b.create->calls[0].a[0], 1u);
    EXPECT_EQ(f.flags(), 0x29u);
    EXPECT_EQ(f.ramp_length(), 3u);
    EXPECT_EQ(f.colour_part(), kind1_record_at + 36);
    EXPECT_EQ(b.kind1_step->calls.size(), 1u);  // the start steps the first frame
    call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, 0, {0, 0, 0}, 2, 0));
    call<screen_fade_start_kind>(b.ctx, 0u, 0u, 0u);
    EXPECT_EQ(b.current(), kind1_record_at);
    b.update();
    b.update();  // ramp done: its display flag turns the display off
    EXPECT_EQ(b.kind1_step->calls.size(), 3u);
    EXPECT_EQ(b.display_off_stub->calls.size(), 1u);
}

TEST(screen_fades, a_new_start_replaces_a_running_fade_without_its_end) {
    fade_bench b;
    call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, screen_fade_bits::display_off, {0, 0, 0}, 5, 0));
    const u32 first = b.current();
    b.lock(false);
    call<screen_fade_start>(b.ctx, b.descriptor(second_at, 0, {0, 0, 0}, 2, 0));
    EXPECT_NE(b.current(), 0u);
    EXPECT_EQ(fade_colour_part(b.ctx, screen_fade(b.ctx, b.current()).colour_part()).descriptor(), second_at);
    EXPECT_EQ(b.updates_to_end(), 3u);
    EXPECT_TRUE(b.display_off_stub->calls.empty());
    // The first block went back to the heap: the next fade can have it again.
    call<screen_fade_start>(b.ctx, b.descriptor(second_at, 0, {0, 0, 0}, 2, 0));
    EXPECT_EQ(b.current(), first);
    call<screen_fade_free>(b.ctx);
    EXPECT_EQ(b.current(), 0u);
}

TEST(screen_fades, unusable_starts_are_refused_and_logged) {
    {
        SCOPED_TRACE("kinds above 1 have no table entry");
        fade_bench b;
        fade_create_table.set(b.ctx, 1, 0);  // so that a kind-2 read of the create table would find this word
        call<screen_fade_start_kind>(b.ctx, 2u, 0u, 0u);
        call<screen_fade_begin>(b.ctx, 7u, 0u, 0u);
        EXPECT_EQ(b.current(), 0u);
        EXPECT_TRUE(b.create->calls.empty());
    }
    {
        SCOPED_TRACE("no create routine and no current fade");
        fade_bench b;
        call<screen_fade_start_kind>(b.ctx, 0u, 0u, 0u);
        EXPECT_EQ(b.current(), 0u);
        EXPECT_EQ(peek32(0), 0u);
    }
    {
        SCOPED_TRACE("the create routine makes nothing");
        fade_bench b;
        b.create->action = [](guest_context& c) { c.r[reg_v0] = 0; };
        call<screen_fade_start_kind>(b.ctx, 1u, 1u, 0u);
        EXPECT_EQ(b.current(), 0u);
        EXPECT_TRUE(b.kind1_step->calls.empty());
    }
    {
        SCOPED_TRACE("no heap block");
        fade_bench b;
        stub_at<heap_alloc>(0u);
        call<screen_fade_start>(b.ctx, b.descriptor(descriptor_at, 0, {0, 0, 0}, 2, 0));
        EXPECT_EQ(b.current(), 0u);
        EXPECT_EQ(b.update(), 0u);
    }
}

TEST(screen_fades, a_ramp_of_0_frames_ends_as_a_ramp_of_1) {
    fade_bench b;
    b.create->action = [](guest_context& c) {
        screen_fade(c, kind1_record_at).set_frames_left(0);
        c.r[reg_v0] = kind1_record_at;
    };
    call<screen_fade_start_kind>(b.ctx, 1u, 1u, 0u);
    b.lock(true);
    EXPECT_EQ(screen_fade(b.ctx, kind1_record_at).ramp_length(), 1u);
    b.create->action = nullptr;
    // The kind-1 record is not a heap block: free it as a stand-in.
    stub_at<heap_free>();
    EXPECT_EQ(b.updates_to_end(), 2u);
    EXPECT_EQ(game_progress(b.ctx).flags() & progress_bits::locked_fade, 0u);
}

}  // namespace
