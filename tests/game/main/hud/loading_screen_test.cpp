#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/format.h"
#include "game/library/geometry.h"
#include "game/library/gpu_lib.h"
#include "game/library/pad_lib.h"
#include "game/library/vblank.h"
#include "tests/game/main/hud/loading_fixture.h"

namespace {
namespace bits = loading_text_bits;
constexpr s32 read_fails = -100;  // a poll answer that marks the read as failed

// The loading screen over stand-ins for the archive loader, the display,
// the frame wait (counted in frames) and the pads; the level's loading text
// is text 500 with heading 2.
struct screen_machine : loading_machine {
    static constexpr u32 level = 3, text_id = 500, hook = 0x80176200, mode_text = 0x80169400;
    std::vector<s32> polls;  // answers of archive_load_poll in turn, then 0
    size_t next_poll = 0;
    u32 frames = 0, verify_result = 0, pad_calls = 0;
    u32 press_on_pad_call = 0;  // the pad_update call after which confirm is pressed, 0 never

    screen_machine() {
        // These calls are only logged, so the order of the log is the order in which the screen's
        // code made them.
        log.watch_all({view_gte_setup::address, views_update_cameras::address, display_set_clear_colour::address,
                       display_clear_all::address, display_on::address, display_off::address,
                       display_flip::address, gpu_sync::address, audio_flags_update::address, archive_load::address,
                       archive_load_start::address, archive_read_start::address, print_formatted::address,
                       archive_read_failed::address, hook});
        log.watch(archive_entry_verify::address, 0, [this](guest_context& c) { c.v0() = verify_result; });
        log.watch(archive_load_poll::address, 0, [this](guest_context& c) {
            // A positive answer means the read is still going on and 0 that it is done. Answering
            // 0 once the list is used up lets a load end on its first poll when a test gives no
            // answers.
            const s32 r = next_poll < polls.size() ? polls[next_poll++] : 0;
            // A failure shows in two places: read_state becomes 1 and the poll returns -1.
            read_state.set(c, r == read_fails ? 1 : 0);
            c.v0() = (u32)(r == read_fails ? -1 : r);
        });
        log.watch(wait_vblank::address, 0, [this](guest_context& c) {
            // Only waits for two blanks count as frames. The wait that closes a load passes 0 and
            // is left out.
            if (c.a0() == 2) ++frames;
        });
        log.watch(pad_update::address, 0, [this](guest_context& c) {
            ++pad_calls;
            // Confirm is down for a single call and cleared on the others. The counter is raised
            // first, so the first call is number 1 and a setting of 0 never matches.
            pad_records(c, 0).set_pressed(pad_calls == press_on_pad_call ? 0x20 : 0);
        });
        game_progress(ctx).set_level(level);
        // The low 14 bits hold the text id and the top two the heading: 500 with heading 2 is
        // 0x81f4.
        level_table(ctx, level).set_loading_text((u16)(text_id | 2u << 14));
        text_table.set(ctx, text_id, put("ab cd"));
        text_table.set(ctx, loading_mode_text, put("xy", mode_text));
        text_table.set(ctx, loading_confirm_text, 0x80169800);
        text_table.set(ctx, loading_scroll_text, 0x80169900);
        // A value easy to recognise: after begin the effects volume must equal this setting, and
        // after a finish that switches the display off it must be 0.
        audio_options_record(ctx, audio_options).set_effects_setting(7000);
    }
    audio_options_record audio() { return audio_options_record(ctx, audio_options); }
    std::vector<u32> calls_to(u32 address) {
        std::vector<u32> a0;
        for (const auto& c : log.to(address)) a0.push_back(c.a0);
        return a0;
    }
};
}  // namespace

TEST(loading_screen, level_load_then_area_load) {
    screen_machine m;
    post_read_hook.set(m.ctx, screen_machine::hook);
    // Level load: the text starts on a black screen and types across both loads.
    call<loading_screen_begin>(m.ctx, 1);
    EXPECT_EQ(m.log.order(), (std::vector<u32>{display_set_clear_colour::address, display_clear_all::address,
                                                display_on::address}));
    EXPECT_EQ(m.log.calls[0].a0 | m.log.calls[0].a1 | m.log.calls[0].a2, 0u);  // black
    EXPECT_EQ(loading_text_shown(m.ctx), 1u);
    EXPECT_EQ(loading_screen_active(m.ctx), 1u);
    EXPECT_EQ(m.audio().effects_volume(), 7000);
    EXPECT_EQ(m.state().type_pos(), text_table(m.ctx, screen_machine::text_id));
    EXPECT_EQ(m.state().heading(), 2);
    EXPECT_NE(packet_buffers(m.ctx), 0u);
    // The packet buffer taken by begin stays allocated until finish.
    m.live_blocks = 1;
    for (u32 entry : {10u, 11u}) {
        m.log.calls.clear();
        // Two answers of "still reading" and then the default 0 make three polls, one for each
        // frame expected below.
        m.polls = {3, 2};
        m.next_poll = 0;
        m.frames = 0;
        call<loading_screen_load>(m.ctx, entry);
        EXPECT_EQ(m.frames, 3u);  // two frames while reading, one after
        EXPECT_TRUE(m.calls_to(archive_load::address).empty());
        EXPECT_EQ(m.calls_to(archive_load_start::address), std::vector<u32>{entry});
        EXPECT_EQ(m.calls_to(screen_machine::hook), std::vector<u32>{entry});
        EXPECT_EQ(m.calls_to(archive_entry_verify::address), std::vector<u32>{entry});
        const auto order = m.log.order();
        ASSERT_GE(order.size(), 4u);
        EXPECT_EQ(order[0], view_gte_setup::address);
        EXPECT_EQ(m.log.calls[0].a0, hud_machine::world_layer);
        EXPECT_EQ(order[1], views_update_cameras::address);
        // Each frame: text, scan lines, sync, wait two blanks, flip, audio.
        const std::vector<u32> tail(order.end() - 6, order.end());
        // The first four calls close the last drawn frame. The sync and wait after them have no
        // flip, so the load ends without showing another frame.
        EXPECT_EQ(tail, (std::vector<u32>{gpu_sync::address, wait_vblank::address, display_flip::address,
                                          audio_flags_update::address, gpu_sync::address, wait_vblank::address}));
        EXPECT_EQ(m.log.calls.back().a0, 0u);  // the last wait is for the next blank
    }
    // Three frames for each of the two loads: the second load goes on counting instead of starting
    // again.
    EXPECT_EQ(m.state().frame_count(), 6u);
    m.log.calls.clear();
    call<loading_screen_finish>(m.ctx, 0);
    m.live_blocks = 0;
    EXPECT_TRUE(m.log.calls.empty());  // the display stays on, nothing waits
    EXPECT_EQ(loading_text_shown(m.ctx), 1u);
    EXPECT_EQ(loading_screen_active(m.ctx), 0u);
    EXPECT_EQ(packet_buffers(m.ctx), 0u);

    // Area load: no new text; the end waits for the player's confirmation.
    const u32 typed = m.state().type_pos();
    call<loading_screen_begin>(m.ctx, 0);
    m.live_blocks = 1;
    EXPECT_TRUE(m.calls_to(display_on::address).empty());
    EXPECT_EQ(m.state().type_pos(), typed);
    // The poll answers are used up by now, so both area loads are done at their first poll.
    call<loading_screen_load>(m.ctx, 20);
    call<loading_screen_load>(m.ctx, 21);
    m.log.calls.clear();
    m.frames = 0;
    m.press_on_pad_call = 3;
    call<loading_screen_finish>(m.ctx, 1);
    m.live_blocks = 0;
    EXPECT_EQ(m.frames, 3u);
    // The count runs from the start of the test, so it also shows that none of the four loads read
    // the pads.
    EXPECT_EQ(m.pad_calls, 3u);
    EXPECT_EQ(m.calls_to(display_off::address).size(), 1u);
    EXPECT_EQ(m.audio().effects_volume(), 0);
    EXPECT_EQ(loading_text_shown(m.ctx), 0u);
    EXPECT_EQ(loading_screen_active(m.ctx), 0u);
    EXPECT_EQ(packet_buffers(m.ctx), 0u);
}

TEST(loading_screen, level_without_a_loading_text_loads_blocking_and_only_switches_off) {
    screen_machine m;
    // A text word of 0 means the level has no loading text. Begin then leaves the display alone,
    // and the load takes the blocking archive_load path without drawing frames.
    level_table(m.ctx, screen_machine::level).set_loading_text(0);
    call<loading_screen_begin>(m.ctx, 1);
    m.live_blocks = 1;
    EXPECT_TRUE(m.log.calls.empty());
    EXPECT_EQ(loading_text_shown(m.ctx), 0u);
    call<loading_screen_load>(m.ctx, 10);
    EXPECT_EQ(m.calls_to(archive_load::address), std::vector<u32>{10});
    EXPECT_TRUE(m.calls_to(archive_load_start::address).empty());
    EXPECT_EQ(m.frames, 0u);
    m.log.calls.clear();
    call<loading_screen_finish>(m.ctx, 1);
    m.live_blocks = 0;
    EXPECT_EQ(m.log.order(), std::vector<u32>{display_off::address});
    EXPECT_EQ(m.audio().effects_volume(), 0);
}

TEST(loading_screen, failed_reads_are_reported_counted_and_read_again) {
    // One frame is drawn per poll, failed ones included: five answers give five frames, and seven
    // give seven. Each failure is printed, passed to the handler and followed by a new read of the
    // same entry.
    struct failure_case {
        std::vector<s32> polls;
        u32 failures, frames;
    } cases[] = {
        {{2, read_fails, 1, read_fails, 0}, 2, 5},
        // The sixth failure goes to the loader's handler like the others (it stops the game there).
        {{read_fails, read_fails, read_fails, read_fails, read_fails, read_fails, 0}, 6, 7},
    };
    for (const auto& c : cases) {
        screen_machine m;
        call<loading_screen_begin>(m.ctx, 1);
        m.live_blocks = 1;
        m.log.calls.clear();
        m.polls = c.polls;
        call<loading_screen_load>(m.ctx, 42);
        EXPECT_EQ(m.calls_to(archive_read_failed::address).size(), c.failures);
        EXPECT_EQ(m.calls_to(archive_read_start::address), std::vector<u32>(c.failures, 42));
        const auto prints = m.log.to(print_formatted::address);
        ASSERT_EQ(prints.size(), c.failures);
        EXPECT_EQ(prints[0].a0, loading_read_failed_format);
        EXPECT_EQ(prints[0].a1, 42u);
        EXPECT_EQ(m.frames, c.frames);
        // The entry is verified once, after the read that succeeds, and not after each failed
        // attempt.
        EXPECT_EQ(m.calls_to(archive_entry_verify::address), std::vector<u32>{42});
    }
}

TEST(loading_screen, checksum_mismatch_goes_to_the_failure_handler_until_it_stops_the_game) {
    screen_machine m;
    call<loading_screen_begin>(m.ctx, 1);
    m.live_blocks = 1;
    m.log.calls.clear();
    // Any result but 0 counts as a mismatch here. It is printed once, and no new read is started.
    m.verify_result = 0x1234;
    call<loading_screen_load>(m.ctx, 9);
    const auto prints = m.log.to(print_formatted::address);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].a0, loading_checksum_format);
    EXPECT_EQ(prints[0].a1, 9u);
    // The handler stops the game by its sixth call; a handler that returns is not called for ever.
    EXPECT_EQ(m.calls_to(archive_read_failed::address).size(), 6u);
    EXPECT_TRUE(m.calls_to(archive_read_start::address).empty());
}

TEST(loading_screen, confirm_prompt_pulses_and_ends_on_a_press) {
    screen_machine m;
    call<loading_screen_begin>(m.ctx, 1);
    m.live_blocks = 1;
    struct print {
        u32 format, colour, width, pulse, text;
        s16 x, y;
    };
    std::vector<print> prints;
    stub_at<text_printf>([&](guest_context& c) {
        const text_cursor cur(c, c.a0());
        prints.push_back({c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20), cur.x(),
                          cur.y()});
    });
    // Frame n reads the sine at entry 128 * n. 0x1000 stands for 1 and 0xf000, read as signed, for
    // -1, so the three frames cover the middle and both ends of the pulse.
    sine_cosine_table.set(m.ctx, 0, 0);             // frame 0: halfway
    sine_cosine_table.set(m.ctx, 128, 0x1000);      // frame 1: the highlight
    sine_cosine_table.set(m.ctx, 256, 0xf000);      // frame 2: the text colour
    // The prompt is still drawn on the frame with the press, so a press at the third pad call
    // gives three prints.
    m.press_on_pad_call = 3;
    u32 selects = 0;
    stub_at<sound_play>([&](guest_context& c) {
        if (c.a0() == select_sound) ++selects;
    });
    call<loading_screen_finish>(m.ctx, 1);
    m.live_blocks = 0;
    EXPECT_EQ(selects, 1u);
    ASSERT_EQ(prints.size(), 3u);
    // The sine blends each colour byte between text and highlight. At 0 the result is the mean,
    // rounded down: (0x20 + 0xff) / 2 = 0x8f, (0x40 + 0xff) / 2 = 0x9f and (0x80 + 0xff) / 2 =
    // 0xbf. All three values have 0x02 as their top byte.
    const u32 pulses[3] = {0x028f9fbf, 0x02ffffff, 0x02204080};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(prints[i].format, loading_confirm_format);
        EXPECT_EQ(prints[i].colour, 0x02808080u);
        EXPECT_EQ(prints[i].width, 90u);
        EXPECT_EQ(prints[i].pulse, pulses[i]) << i;
        EXPECT_EQ(prints[i].text, 0x80169800u);
        EXPECT_EQ(prints[i].x, loading_machine::box_x);
        EXPECT_EQ(prints[i].y, loading_machine::box_y + loading_machine::box_height + 4);
    }
}

TEST(loading_screen, scrolling_by_hand_once_the_text_is_typed) {
    screen_machine m;
    call<loading_screen_begin>(m.ctx, 1);
    m.live_blocks = 1;
    const loading_text_state st = m.state();
    // The lines start at offsets 0, 2, 4 and 6, and the closing zero is at 7.
    const u32 t = m.put("a\nb\nc\nd", 0x80169a00);
    st.set_page_start(t);
    // The view starts at line "b", which leaves a line to go to in either direction.
    st.set_top_line(t + 2);
    st.set_fresh_start(t + 7);
    // Both this and the typing position are at the closing zero, so nothing is left to type and
    // the pads may scroll.
    st.set_type_pos(t + 7);
    // Much longer than the three frames of this test, so the wait does not run out in the middle
    // of it.
    st.set_wait_left(100);
    st.set_text_flags(bits::scrolled | bits::confirm);
    std::vector<u32> formats;
    stub_at<text_printf>([&](guest_context& c) {
        const text_cursor cur(c, c.a0());
        EXPECT_EQ(cur.x(), loading_machine::box_x);
        EXPECT_EQ(cur.y(), loading_machine::box_y + loading_machine::box_height + 4);
        formats.push_back(c.a1());
        if (c.a1() == loading_scroll_format) {
            EXPECT_EQ(c.a3(), 107u);
            EXPECT_EQ(guest_read32(c, c.sp() + 20), 0x80169900u);
        }
    });
    // Frame 1 holds down, frame 2 holds up, frame 3 confirms.
    u32 pad_frame = 0;
    stub_at<pad_update>([&](guest_context& c) {
        ++pad_frame;
        pad_records(c, 0).set_held(pad_frame == 1 ? 0x8 : pad_frame == 2 ? 0x4 : 0);
        pad_records(c, 0).set_pressed(pad_frame == 3 ? 0x20 : 0);
    });
    std::vector<u32> tops;
    // offset() counts from the fixture's text at 0x80169000. Taking off 0xa00 makes the result
    // relative to the string placed above.
    stub_at<gpu_sync>([&](guest_context&) { tops.push_back(m.offset(st.top_line()) - 0xa00); });
    call<loading_screen_finish>(m.ctx, 1);
    m.live_blocks = 0;
    EXPECT_EQ(formats, (std::vector<u32>{loading_scroll_format, loading_confirm_format, loading_scroll_format,
                                         loading_confirm_format, loading_scroll_format, loading_confirm_format}));
    // The top line seen at each frame's sync: down one line, then back up.
    EXPECT_EQ(tops, (std::vector<u32>{2, 4, 2}));
}

TEST(loading_screen, game_mode_word_set_never_reads_the_pads) {
    screen_machine m;
    game_mode_word.set(m.ctx, 1);
    call<loading_screen_begin>(m.ctx, 1);
    m.live_blocks = 1;
    EXPECT_EQ(m.state().type_pos(), screen_machine::mode_text);  // text 1015, heading 0
    EXPECT_EQ(m.state().heading(), 0);
    EXPECT_EQ(m.state().text_flags(), bits::character_mode);
    // Buttons are set in the pad record itself, so a press would be seen there even without a call
    // to pad_update. The screen must still run to the end of its text.
    pad_records(m.ctx, 0).set_pressed(0x20);
    pad_records(m.ctx, 0).set_held(0xc);
    call<loading_screen_finish>(m.ctx, 1);
    m.live_blocks = 0;
    EXPECT_EQ(m.pad_calls, 0u);
    // Until the text ran out: "x", "y", then the end, each step followed by its wait of 7.
    EXPECT_EQ(m.frames, 1u + 8 + 8);
    EXPECT_EQ(guest_read8(m.ctx, m.state().fresh_start()), 0);
    EXPECT_EQ(loading_text_shown(m.ctx), 0u);
}

TEST(loading_screen, scan_lines_with_and_without_room) {
    for (const bool room : {true, false}) {
        loading_machine m;
        const loading_text_state st = m.state();
        st.set_frame_count(5);
        sine_cosine_table.set(m.ctx, 5 * 32, 0x1000);  // full sine: the brightest green
        // Gives (30 + 20) / 2 = 25 lines, one on every second row.
        const u32 lines = (loading_machine::box_height + 20) / 2;
        // A line packet takes 16 bytes and the draw mode 8, so the total is 16 * 25 + 8 = 408
        // bytes. The routine wants more than that left over before it draws.
        if (!room) m.room(16 * lines + 8);  // exactly the bytes needed is not enough
        const u32 p = packet_write_ptr(m.ctx);
        call<loading_scanlines_draw>(m.ctx);
        // Checked before the two cases part: the frame count goes up even when there is no room to
        // draw.
        EXPECT_EQ(st.frame_count(), 6u);
        const auto chain = m.walk(m.ot_entry(hud_machine::world_layer, 0));
        if (!room) {
            EXPECT_TRUE(chain.empty());
            EXPECT_EQ(packet_write_ptr(m.ctx), p);
            continue;
        }
        ASSERT_EQ(chain.size(), lines + 1);
        // The packets are linked in the reverse of the order they were written. The draw mode is
        // written last so that the GPU meets it before the lines it applies to.
        EXPECT_EQ(chain[0], p + 16 * lines);  // the draw mode comes first
        EXPECT_EQ(m.words(chain[0]), std::vector<u32>{0xe1000200});
        EXPECT_EQ(chain[1], p + 16 * (lines - 1));
        EXPECT_EQ(m.words(p), (std::vector<u32>{0x42005000, 0u | 22u << 16, 511u | 22u << 16}));
        // The first line is at y 22, and the 24 steps of 2 to the last one give 70. Both run from
        // x 0 to 511.
        EXPECT_EQ(m.words(p + 16 * (lines - 1)), (std::vector<u32>{0x42005000, 0u | 70u << 16, 511u | 70u << 16}));
        EXPECT_EQ(packet_write_ptr(m.ctx), p + 16 * lines + 8);
    }
}

TEST(loading_screen, packet_buffer_goes_to_the_top_of_the_largest_free_block) {
    screen_machine m;
    const u32 a = call<heap_alloc>(m.ctx, 1000, 0), b = call<heap_alloc>(m.ctx, 1000, 0),
              c = call<heap_alloc>(m.ctx, 1000, 0);
    // Leaves a hole between a and c, so that the heap has two free blocks and the larger one has
    // to be picked.
    call<heap_free>(m.ctx, b);
    const heap_block rest(m.ctx, c + 1000 + 4);  // the free remainder above c
    ASSERT_GT(rest.size(), 0);
    // Worked out before begin runs, because placing the buffer makes this free block shorter.
    const u32 rest_end = rest.user() + (u32)rest.size();
    call<loading_screen_begin>(m.ctx, 0);
    // The blocks a and c and the packet buffer.
    m.live_blocks = 3;
    m.heap_walk();
    const heap_block buffer(m.ctx, packet_buffers(m.ctx) - heap_block::record_size);
    EXPECT_EQ(buffer.tag(), packet_buffers_heap_tag);
    // Below it the filler has gone back into one free block from where the
    // remainder began; above it only a scrap is left.
    EXPECT_EQ(buffer.prev(), rest.at);
    EXPECT_GT(rest.size(), 0);
    // A block in use has its size stored as a negative number, hence the minus sign; a free one is
    // positive, as checked for the remainder above.
    EXPECT_LE(rest_end - (buffer.user() + (u32)-buffer.size()), 256u);
    call<loading_screen_finish>(m.ctx, 0);
    call<heap_free>(m.ctx, a);
    call<heap_free>(m.ctx, c);
    m.live_blocks = 0;
}

TEST(loading_screen, no_filler_without_room_for_one) {
    {
        screen_machine m;  // the largest block is too small: the buffer cannot be had either
        const u32 hog = call<heap_alloc>(m.ctx, hud_machine::heap_size - 0x11000, 0);
        ASSERT_NE(hog, 0u);
        call<loading_screen_begin>(m.ctx, 0);
        EXPECT_EQ(packet_buffers(m.ctx), 0u);
        // Only hog is counted, since begin got no buffer. Finish must then cope with a buffer
        // address of 0.
        m.live_blocks = 1;
        m.heap_walk();
        call<loading_screen_finish>(m.ctx, 0);
        call<heap_free>(m.ctx, hog);
        m.live_blocks = 0;
    }
    {
        screen_machine m;  // the filler allocation fails: nothing is freed
        std::vector<u32> freed, asked;
        stub_at<heap_alloc>([&](guest_context& c) {
            // The second argument is the tag, which tells the filler request from the one for the
            // packet buffer.
            asked.push_back(c.a1());
            c.v0() = 0;
        });
        stub_at<heap_free>([&](guest_context& c) { freed.push_back(c.a0()); });
        call<loading_screen_begin>(m.ctx, 0);
        // The filler is asked for first, to take up the lower part of the block. When that fails
        // the buffer is still requested, and the filler's 0 must not be passed to heap_free.
        EXPECT_EQ(asked, (std::vector<u32>{loading_filler_tag, packet_buffers_heap_tag}));
        EXPECT_TRUE(freed.empty());
        // The screen counts as active even though no packet buffer could be allocated.
        EXPECT_EQ(loading_screen_active(m.ctx), 1u);
    }
}
