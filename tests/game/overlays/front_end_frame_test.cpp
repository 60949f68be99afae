#include <gtest/gtest.h>

#include <string>

#include "game/kernel/debug_text.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "game/library/gpu_lib.h"
#include "game/library/pad_lib.h"
#include "game/library/vblank.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/overlays/front_end_fixture.h"

namespace {

// The frame draw with its main-executable neighbours as recording stand-ins
// (the image's own builders run: what they leave is what is checked); the
// pad answers `pad_state` and the input frame counter stands past the warm-up.
struct frame_machine : gt_machine {
    static constexpr u32 view = 0x80170000, table = 0x80171000;
    u32 pad_state = 0;
    frame_machine() {
        quiet_frames([](guest_context& c) { input_frame_counter.set(c, input_frame_counter(c) + 1); });
        rec.watch_all({font_text_draw_id::address, font_text_draw::address, text_draw_string::address,
                       screen_bar_draw::address, sound_play::address});
        rec.watch(pad_connection_state::address, 0, [this](guest_context& c) { c.v0() = pad_state; });
        input_frame_counter.set(ctx, 100);
        main_view.set(ctx, view);
        render_view(ctx, view).set_ot_entry(table);
        const gt_list l = list_at(2);
        l.set_row_count(1);
        l.set_highlighted(0);
        st().set_list(l.at);
        st().set_background(-1);
        gt_drift_countdown.set(ctx, 5);
    }
    void set_draw_case(u32 state, u32 offset) {
        guest_write32(ctx, gt_image.address(gt_draw_jump_table) + 4 * state, gt_image.address(offset));
    }
    // The texts drawn, as (font offset, text id).
    std::vector<std::pair<u32, u32>> texts() const {
        std::vector<std::pair<u32, u32>> out;
        for (const auto& c : rec.to(font_text_draw_id::address)) out.push_back({c.a0 - gt_image.address(0), c.a1});
        return out;
    }
    // What the builders left: the drift layers step their count-down, the
    // scan lines and layers take packets, the panel draws its row in mode 2,
    // the options page in mode 1 with bars.
    struct built {
        bool layers, scanlines, panel, options, line;
        bool operator==(const built&) const = default;
    };
    built what_was_built() {
        const bool layers = gt_drift_countdown(ctx) != 5;
        const u32 used = packet_write_ptr(ctx) - packets;
        const u32 layer_bytes = layers ? 4 * gpu_mode_sprite_packet::record_size : 0;
        bool panel = false, options = false;
        for (const auto& c : rec.to(text_draw_string::address)) (c.a2 == 2 ? panel : options) = true;
        return {layers, used >= layer_bytes + 240 * gpu_mode_line_packet::record_size, panel, options,
                !rec.to(font_text_draw::address).empty()};
    }
};

}  // namespace

// Each case target's layers, fixed texts (font, id) and panel, in order; the
// fade steps after every one, and the view is handed to the text calls.
TEST(gt_frame_draw, each_case_target_draws_its_layers_texts_and_panel) {
    using built = frame_machine::built;
    struct row {
        u32 target;
        built what;  // layers, scan lines, panel, options page, vibration line
        std::vector<std::pair<u32, u32>> texts;
    };
    const std::vector<row> rows = {
        {gt_draw_case::list_panel, {true, true, true, false, false}, {}},
        {gt_draw_case::title_texts, {true, true, true, false, false},
         {{gt_font_title, 361}, {gt_font_line, 835}, {gt_font_heading, 347}}},
        {gt_draw_case::scanlines_only, {false, true, false, false, false}, {}},
        {gt_draw_case::second_title_texts, {true, true, true, false, false},
         {{gt_font_title, 362}, {gt_font_line, 835}, {gt_font_heading, 347}}},
        {gt_draw_case::options_page, {true, true, false, true, false},
         {{gt_font_title, 361}, {gt_font_line, 835}, {gt_font_heading, 347}, {gt_font_options, 360}}},
        {gt_draw_case::plain_texts, {false, false, true, false, false},
         {{gt_font_title, 361}, {gt_font_heading, 347}, {gt_font_options, 360}}},
        {gt_draw_case::panel_only, {false, false, true, false, false}, {}},
        {gt_draw_case::vibration_line, {false, false, false, false, true}, {{gt_font_title, 361}, {gt_font_heading, 347}}},
        {gt_draw_case::nothing, {false, false, false, false, false}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.target);
        frame_machine m;
        m.st().set_state(3);
        m.set_draw_case(3, r.target);
        call<gt_frame_draw>(m.ctx);
        EXPECT_EQ(m.what_was_built(), r.what);
        EXPECT_EQ(m.texts(), r.texts);
        for (const auto& c : m.rec.to(font_text_draw_id::address)) EXPECT_EQ(c.a3, frame_machine::view);
        EXPECT_EQ(m.rec.to(screen_fade_update::address).size(), 1u);
        EXPECT_EQ(m.rec.order().back(), screen_fade_update::address);
    }
}

// Pacing, input, swap and view come first, in that order; the frame's view
// word takes the current view.
TEST(gt_frame_draw, waits_reads_swaps_and_sets_the_view_before_drawing) {
    frame_machine m;
    m.st().set_state(3);
    m.set_draw_case(3, gt_draw_case::nothing);
    call<gt_frame_draw>(m.ctx);
    // The swap applies the display and drawing environments between the pad and the view.
    const std::vector<u32> first = {gpu_sync::address,      wait_vblank::address,        input_update::address,
                                    pad_connection_state::address, display_env_apply::address, draw_env_apply::address,
                                    view_gte_setup::address};
    const auto order = m.rec.order();
    EXPECT_EQ(std::vector<u32>(order.begin(), order.begin() + 7), first);
    EXPECT_EQ(m.rec.to(wait_vblank::address)[0].a0, 2u);
    EXPECT_EQ(m.rec.to(view_gte_setup::address)[0].a0, frame_machine::view);
    EXPECT_EQ(hud_view(m.ctx), frame_machine::view);
}

// The controller's state: -1 in the first five input frames (nothing forced),
// 2 forces vibration off every frame, and the line font's 3 stays only in the
// vibration state.
TEST(gt_frame_draw, the_controller_state_forces_vibration_off_and_sets_the_line_font) {
    struct row {
        u32 frames_before;  // input frames counted before this one
        u32 pad, state;
        s32 stored;
        bool forced;
        u16 font_mode;
    };
    const row rows[] = {
        {3, 2, gt_states::vibration, -1, false, 7},  // warm-up: counter 4 < 5, the pad is not asked
        {4, 2, gt_states::vibration, 2, true, 3},    // counter 5: asked
        {100, 2, gt_states::main_list, 2, true, 1},  // forced, but 3 only in state 9
        {100, 6, gt_states::vibration, 6, false, 1},
        {100, 0, gt_states::vibration, 0, false, 7},  // neither: the font record keeps its value
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.frames_before * 100 + r.pad);
        frame_machine m;
        m.pad_state = r.pad;
        input_frame_counter.set(m.ctx, r.frames_before);
        m.st().set_state(r.state);
        m.set_draw_case(r.state, gt_draw_case::nothing);
        gt_line_font_mode.set(m.ctx, 7);
        game_flow(m.ctx).set_flags(game_flow_bits::vibration | 0x100);
        game_options(m.ctx).set_flags(0x4);
        gt_vibration_choice.set(m.ctx, 0);
        call<gt_frame_draw>(m.ctx);
        EXPECT_EQ(pad_link_state(m.ctx), r.stored);
        EXPECT_EQ(m.rec.to(pad_connection_state::address).size(), r.stored == -1 ? 0u : 1u);
        EXPECT_EQ(game_flow(m.ctx).flags(), r.forced ? 0x100u : 0x101u);
        EXPECT_EQ(game_options(m.ctx).flags(), r.forced ? 0x5u : 0x4u);
        EXPECT_EQ(gt_vibration_choice(m.ctx), r.forced ? 1 : 0);
        EXPECT_EQ(gt_line_font_mode(m.ctx), r.font_mode);
    }
}

// A state of 10 or more swaps and steps the fade but draws nothing; a table
// word naming no case target is called and the frame ends there (no fade step).
TEST(gt_frame_draw, a_state_past_the_table_draws_nothing_and_an_unknown_target_ends_the_frame) {
    {
        frame_machine m;
        m.st().set_state(gt_states::count);
        call<gt_frame_draw>(m.ctx);
        EXPECT_EQ(m.what_was_built(), (frame_machine::built{}));
        EXPECT_EQ(m.rec.to(display_env_apply::address).size(), 1u);
        EXPECT_EQ(m.rec.to(screen_fade_update::address).size(), 1u);
    }
    {
        frame_machine m;
        const u32 target = 0x80150040;
        m.rec.watch(target);
        m.st().set_state(4);
        guest_write32(m.ctx, gt_image.address(gt_draw_jump_table) + 16, target);
        call<gt_frame_draw>(m.ctx);
        EXPECT_EQ(m.rec.to(target).size(), 1u);
        EXPECT_EQ(m.rec.to(screen_fade_update::address).size(), 0u);
        EXPECT_EQ(m.what_was_built(), (frame_machine::built{}));
    }
}

// The vibration line: text 357, the image's controller name, then 358 (on) or
// 359 (off); pieces too long for the 64-byte line are cut at 63 bytes.
TEST(gt_frame_draw, the_vibration_line_joins_its_pieces_within_its_buffer) {
    struct row {
        s32 choice;
        std::string head, name, tail, want;
    };
    const std::string long_head(70, 'x');
    const row rows[] = {
        {0, "Vibration ", "PAD", ": on", "Vibration PAD: on"},
        {1, "Vibration ", "PAD", ": off", "Vibration PAD: off"},
        {1, long_head, "PAD", ": off", std::string(63, 'x')},
        {0, std::string(60, 'y'), "PAD", ": on", std::string(60, 'y').append("PAD")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.want);
        frame_machine m;
        const auto put = [&](u32 at, const std::string& s) {
            for (u32 i = 0; i <= s.size(); ++i) guest_write8(m.ctx, at + i, i < s.size() ? (u8)s[i] : 0);
        };
        put(0x80160000, r.head);
        put(gt_image.address(gt_controller_name), r.name);
        put(0x80160100, r.tail);
        put(0x80160200, "wrong");
        text_table.set(m.ctx, 357, 0x80160000);
        text_table.set(m.ctx, r.choice ? 359 : 358, 0x80160100);
        text_table.set(m.ctx, r.choice ? 358 : 359, 0x80160200);
        gt_vibration_choice.set(m.ctx, r.choice);
        const u32 guard = m.ctx.sp() - 0x200;
        guest_write32(m.ctx, guard, 0x5a5a5a5a);
        std::string got;
        m.rec.watch(font_text_draw::address, 0, [&](guest_context& c) {
            EXPECT_EQ(c.a0(), gt_image.address(gt_font_line));
            EXPECT_EQ(c.a3(), frame_machine::view);
            for (u32 a = c.a1(); guest_read8(c, a) != 0 && got.size() < 200; ++a) got += (char)guest_read8(c, a);
        });
        m.st().set_state(gt_states::vibration);
        m.set_draw_case(gt_states::vibration, gt_draw_case::vibration_line);
        const u32 sp = m.ctx.sp();
        call<gt_frame_draw>(m.ctx);
        EXPECT_EQ(got, r.want);
        EXPECT_EQ(m.ctx.sp(), sp);
    }
}

// The text call: the font record and id, no output, the current view, and
// zero placement, mesh and option words on the stack.
TEST(gt_text_draw_id, draws_one_table_text_in_the_current_view) {
    frame_machine m;
    auto& s = stub_at<font_text_draw_id>(0);
    call<gt_text_draw_id>(m.ctx, gt_image.address(gt_font_options), 360u);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].a[0], gt_image.address(gt_font_options));
    EXPECT_EQ(s.calls[0].a[1], 360u);
    EXPECT_EQ(s.calls[0].a[2], 0u);
    EXPECT_EQ(s.calls[0].a[3], frame_machine::view);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(s.calls[0].stack[k], 0u);
}

// The tail entry finishes gt_frame_draw's frame: panel, fade step, then the
// saved registers back and the 112-byte frame released.
TEST(gt_frame_draw_tail, draws_the_panel_steps_the_fade_and_releases_the_frame) {
    frame_machine m;
    const u32 sp = m.ctx.sp() - 112;
    m.ctx.sp() = sp;
    const u32 saved[4] = {0x11110000, 0x22220000, 0x33330000, 0x80012345};  // s0, s1, s2, ra
    for (u32 k = 0; k < 4; ++k) guest_write32(m.ctx, sp + 96 + 4 * k, saved[k]);
    call<gt_frame_draw_tail>(m.ctx);
    ASSERT_FALSE(m.rec.calls.empty());
    EXPECT_EQ(m.rec.order().back(), screen_fade_update::address);
    EXPECT_EQ(m.rec.to(text_draw_string::address)[0].a2, 2u);
    EXPECT_EQ(m.ctx.r[reg_s0], saved[0]);
    EXPECT_EQ(m.ctx.r[reg_s0 + 1], saved[1]);
    EXPECT_EQ(m.ctx.r[reg_s0 + 2], saved[2]);
    EXPECT_EQ(m.ctx.r[reg_ra], saved[3]);
    EXPECT_EQ(m.ctx.sp(), sp + 112);
}
