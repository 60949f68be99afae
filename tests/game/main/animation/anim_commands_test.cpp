#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/object_event.h"
#include "game/records/view_item.h"
#include "tests/game/main/animation/anim_fixture.h"

namespace {
// The first part (part 0) driven by the stream being built, on a 40-frame track 0.
struct stream_fixture : anim_fixture {
    stream_builder s{ctx, streams_at};
    anim_part p = part(0);
    stream_fixture() {
        track(0, 0, 8, 40);
        p.set_flags(part_bits::playing | part_bits::commands);
        p.set_track(track_at(0));
        p.set_length(40 << 12);
        p.set_end(39 << 12);
        p.set_rate(4096);
        p.set_stream(streams_at);
        p.set_command(streams_at);
    }
    u32 index() { return p.command_index(); }
};
}  // namespace

// Waits: three frames run the wait in three frames; n = 0 waits 65536.
TEST(anim_commands, waits_and_halts) {
    {
        stream_fixture f;
        f.s.cmd(0x80023924, {3}).cmd(0x80023b28, {}).cmd(0x8002387c).end();
        const anim_command first(f.ctx, f.s.start);
        anim_command(f.ctx, first.at + 4 * (u32)first.length()).set_h2(0);
        for (u32 frame = 1; frame <= 3; ++frame) {
            f.step();
            EXPECT_EQ(f.index(), frame < 3 ? 0u : 1u) << frame;
        }
        f.step();  // value A set, then the halt stays
        EXPECT_EQ(f.index(), 2u);
        f.step();
        EXPECT_EQ(f.index(), 2u);
    }

    {
        stream_fixture g;
        g.s.cmd(0x80023924, {0}).end();
        g.step();
        EXPECT_EQ(g.p.wait_counter(), 0xffffu);
        EXPECT_EQ(g.index(), 0u);
    }

    // Rate 0 runs nothing; rate 8192 runs up to two ticks.
    stream_fixture h;
    h.s.cmd(0x80023808, {5}).cmd(0x80023808, {6}).cmd(0x80023808, {7}).end();
    h.p.set_rate(0);
    h.step();
    EXPECT_EQ(h.index(), 0u);
    h.p.set_rate(-8192);
    h.step();
    EXPECT_EQ(h.index(), 2u);
    EXPECT_EQ(h.p.position(), 6 << 12);
}

// Play forward to the end: it stays until the step crosses the target.
TEST(anim_commands, play_forward_and_backward) {
    stream_fixture f;
    f.s.cmd(0x8002396c, {-1}).cmd(0x80023a24, {2}).end();
    f.p.set_length(40 << 12);
    f.p.set_end(40 << 12);
    f.p.set_position((38 << 12) + 2048);
    f.p.set_rate(-4096);
    f.step();
    EXPECT_EQ(f.p.position(), (39 << 12) + 2048);
    EXPECT_EQ(f.p.rate(), 4096);
    EXPECT_EQ(f.index(), 0u);
    f.step();
    EXPECT_EQ(f.p.position(), 2048);  // wrapped at the length
    EXPECT_TRUE(f.p.has(part_bits::passed_end));
    EXPECT_EQ(f.index(), 1u);
    f.p.set_position(4 << 12);
    f.step();
    EXPECT_EQ(f.p.rate(), -4096);
    EXPECT_EQ(f.p.position(), 3 << 12);
    EXPECT_EQ(f.index(), 1u);
    f.step();
    EXPECT_EQ(f.p.position(), 2 << 12);
    EXPECT_EQ(f.index(), 2u);
}

// A hold keeps the position while the hold position runs to its target.
TEST(anim_commands, hold) {
    stream_fixture f;
    f.s.cmd(0x80023888, {2}).cmd(0x80023808, {9}).end();
    f.p.set_position(5 << 12);
    f.step();
    EXPECT_EQ(f.p.hold_target(), 7 << 12);
    EXPECT_EQ(f.p.hold_position(), 6 << 12);
    EXPECT_EQ(f.p.position(), 5 << 12);
    f.step();
    EXPECT_EQ(f.p.hold_target(), 0);
    EXPECT_EQ(f.index(), 1u);
    f.step();
    EXPECT_EQ(f.p.position(), 9 << 12);
}

// Waiting for the part set (both handlers): s = value A + value B as s16
// against v. Equal moves on, smaller stays, larger stays only while v lies
// below A. The frame ends either way: the next command waits for the next frame.
TEST(anim_commands, wait_for_the_part_set) {
    struct case_ {
        const char* name;
        u16 a, b;
        s16 v;
        bool moves_on;
    };
    const case_ cases[] = {
        {"sum equal", 100, 50, 150, true},
        {"sum below", 100, 50, 160, false},
        {"sum above, v not below A", 100, 50, 120, true},
        {"sum above, v below A", 100, 50, 90, false},
        {"B negative, sum equal", 100, 0xffce, 50, true},
        {"B negative, v below A", 100, 0xffce, 40, false},
        {"the sum wraps to v", 0x7ff0, 0x20, -32752, true},
        {"the sum wraps below v", 0x7ff0, 0x20, 32760, false},
    };
    for (u32 handler : {0x80023a98u, 0x80023ae0u}) {
        for (const case_& c : cases) {
            SCOPED_TRACE(c.name);
            stream_fixture f;
            f.s.half(handler, c.v).cmd(0x80023808, {5}).end();
            f.set.set_value_a(c.a);
            f.set.set_value_b(c.b);
            f.step();
            EXPECT_EQ(f.index(), c.moves_on ? 1u : 0u) << std::hex << handler;
            EXPECT_EQ(f.p.position(), 0) << "the frame ended at the wait";
        }
    }
}

// Loops, a random loop count of 0 running once, conditions and variable
// jumps, relative jumps.
TEST(anim_commands, loops_and_jumps) {
    // The body calls a class function once per pass.
    int passes = 0;
    const auto count_passes = [&](guest_context& c) { ++passes; c.v0() = 0; };
    {
        stream_fixture f;
        stub_at(0x80170000, count_passes);
        f.s.cmd(0x80023b6c, {0, 3}).cmd(0x80024308, {}, {0x80170000}).cmd(0x80023808, {1}).cmd(0x80023c28, {0})
            .cmd(0x8002387c).end();
        for (int i = 0; i < 5; ++i) f.step();
        EXPECT_EQ(passes, 3);
        EXPECT_EQ(f.index(), 4u);
    }

    {
        stream_fixture g;
        stub_at(0x80170000, count_passes);
        game_random_seed.set(g.ctx, 0);
        // m = 1: the remainder is 0, so the count n + 0 = 0 becomes 1.
        g.s.cmd(0x80023ba0, {1, 0, 1}).cmd(0x80024308, {}, {0x80170000}).cmd(0x80023808, {1}).cmd(0x80023c28, {1}).cmd(0x8002387c).end();
        passes = 0;
        for (int i = 0; i < 4; ++i) g.step();
        EXPECT_EQ(passes, 1);
    }

    // Variable compare jumps and the condition flag gotos.
    stream_fixture h;
    h.p.set_variable(3, 5);
    h.s.cmd(0x800243d8, {3, 5, 3})      // 0: var3 == 5 -> +3
        .cmd(0x80023808, {1})           // 1
        .cmd(0x8002387c)                // 2
        .cmd(0x80024618, {2})           // 3: condition = flags C bit 2
        .cmd(0x80023c78, {3})           // 4: set -> goto 7
        .cmd(0x80023808, {4})           // 5
        .cmd(0x8002387c)                // 6
        .cmd(0x80023808, {7})           // 7
        .cmd(0x8002387c)                // 8
        .end();
    h.o.set_flags_c(0x4);
    h.step();
    EXPECT_EQ(h.p.position(), 7 << 12);
    EXPECT_EQ(h.index(), 8u);
    EXPECT_TRUE(h.p.has(part_bits::condition));
}

// A while-block on flags C bit 5 repeats its body while the bit holds; the
// step's check ends it once the bit clears and play goes on after it.
TEST(anim_commands, while_block) {
    {
        stream_fixture f;
        f.s.cmd(0x80023cc8, {5})     // 0: block while C bit 5 set
            .cmd(0x80023808, {1})    // 1
            .cmd(0x80023808, {2})    // 2
            .raw(29)                 // 3: block end
            .cmd(0x80023808, {9})    // 4
            .cmd(0x8002387c)         // 5
            .end();
        f.o.set_flags_c(0x20);
        f.step();
        EXPECT_EQ(f.p.wait_kind(), 1u);
        EXPECT_EQ(f.p.block_start(), 1u);
        EXPECT_EQ(f.p.position(), 1 << 12);
        f.step();
        EXPECT_EQ(f.p.position(), 2 << 12);
        f.step();
        EXPECT_EQ(f.p.position(), 1 << 12);  // back at the block start
        f.o.set_flags_c(0);
        f.step();
        EXPECT_EQ(f.p.wait_kind(), 0u);
        EXPECT_EQ(f.p.position(), 9 << 12);
        EXPECT_EQ(f.index(), 5u);
    }

    {
        // Met while the bit is clear, the block is skipped.
        stream_fixture g;
        g.s.cmd(0x80023cc8, {5}).cmd(0x80023808, {1}).raw(29).cmd(0x80023808, {9}).cmd(0x8002387c).end();
        g.step();
        EXPECT_EQ(g.p.position(), 9 << 12);
    }
    // Function blocks: entered on 0 (kind 5) and left when it returns 1.
    stream_fixture h;
    u32 answer = 0;
    auto& fn = stub_at(0x80170100, [&](guest_context& c) { c.v0() = answer; });
    h.s.cmd(0x80023d68, {4}, {0x80170100}).cmd(0x80023808, {1}).raw(29).cmd(0x80023808, {9}).cmd(0x8002387c).end();
    h.step();
    EXPECT_EQ(h.p.wait_kind(), 5u);
    EXPECT_EQ(h.p.wait_function(), 0x80170100u);
    EXPECT_EQ(fn.calls[0].a[0], 4u);
    EXPECT_EQ(fn.calls[0].a[1], h.s.start);
    answer = 1;
    h.step();
    EXPECT_EQ(h.p.position(), 9 << 12);
    EXPECT_EQ(h.p.wait_function(), 0u);
}

// Signal 2 sets flags D bit 19 this frame; another part's stop-on-signal
// command stops that part in the next frame.
TEST(anim_commands, signals_and_flags) {
    stream_fixture f;
    f.s.cmd(0x8002468c, {2}).cmd(0x80023e50, {3}).cmd(0x80023eb4, {0}).cmd(0x80024798, {0}).cmd(0x8002387c).end();
    anim_part q = f.part(1);
    stream_builder s2(f.ctx, anim_fixture::streams_at + 0x200);
    s2.cmd(0x800246b4, {2}).cmd(0x80023808, {3}).end();
    q.set_flags(part_bits::playing | part_bits::commands);
    q.set_rate(4096);
    q.set_stream(s2.start);
    q.set_command(s2.start);
    f.o.set_flags_d(0x1);
    f.step();
    EXPECT_EQ(f.o.flags_d(), 0x80000u);
    EXPECT_EQ(f.o.flags_c(), 0x8u);
    EXPECT_TRUE(f.p.has(part_bits::reported));
    EXPECT_FALSE(q.is_stopped());
    EXPECT_EQ(q.position(), 3 << 12);
    q.set_command(s2.start);
    q.set_command_index(0);
    f.step();
    EXPECT_TRUE(q.is_stopped());
    EXPECT_EQ(f.o.flags_d(), 0u);  // not set again
}

// The stream's end: a looping stream restarts at the top of the next tick;
// a once-and-clear stream stops and clears slot 0.
TEST(anim_commands, stream_end) {
    {
        stream_fixture f;
        f.s.cmd(0x80023808, {4}).end();
        f.step();
        EXPECT_EQ(f.index(), 1u);
        EXPECT_FALSE(f.p.has(part_bits::stream_ended));
        f.p.set_position(0);
        f.step();
        EXPECT_EQ(f.p.position(), 4 << 12);
        EXPECT_EQ(f.index(), 1u);
    }

    stream_fixture g;
    g.s.cmd(0x800244c0, {1}).end();
    g.p.set_flags(g.p.flags() | part_bits::once_clear);
    g.o.set_anim_request(0, 5);
    g.step();
    EXPECT_TRUE(g.p.is_stopped());
    EXPECT_TRUE(g.p.has(part_bits::stream_ended));
    EXPECT_EQ(g.o.anim_request(0), 0u);
}

// A stream that never ends its frame is stopped for the frame after the step
// budget, and goes on from there the next frame.
TEST(anim_commands, endless_stream_is_bounded) {
    stream_fixture f;
    f.s.cmd(0x80023b50, {}).cmd(0x800244c0, {-1}).end();
    anim_command(f.ctx, f.s.start).set_h2(4096);
    f.step();
    EXPECT_TRUE(f.p.plays());
    EXPECT_LE(f.index(), 1u);
    f.step();
    EXPECT_TRUE(f.p.plays());
}

// Sounds, vibration, class calls, events, colour, track switch and the
// remaining part and object fields.
TEST(anim_commands, services) {
    stream_fixture f;
    call_recorder log;
    log.watch_all({sound_play::address, rumble_start::address, object_event_post::address, 0x80170200});
    s16 colour_seen = 0;
    log.watch(object_colour_update::address, 0, [&](guest_context& c) { colour_seen = (s16)guest_read16(c, c.a2() + 4); });
    for (u32 b = 0; b < 8; ++b) f.bone(b).set_group(f.track_at(0));
    f.track(3, 0, 8, 12);
    auto r = f.anim(30, 3, 0, 1);
    f.s.cmd(0x800240fc, {}, {11})
        .cmd(0x80024114, {}, {12})
        .cmd(0x8002414c, {}, {13, 99})
        .cmd(0x80024280, {}, {14, 1})
        .cmd(0x800241b0, {}, {0x80190000, 1})
        .cmd(0x800242ec, {}, {0x41})
        .cmd(0x8002434c, {}, {0x80170200, 1, 2, 3})
        .cmd(0x800244ec)
        .cmd(0x800246ec, {3, 8})
        .cmd(0x80023ef8, {}, {r.at})
        .cmd(0x800240dc, {6})
        .cmd(0x80024784, {9})
        .half(0x8002466c, 5, {0x44})
        .cmd(0x8002387c)
        .end();
    f.p.set_position(6 << 12);
    f.step();
    const auto sounds = log.to(sound_play::address);
    ASSERT_EQ(sounds.size(), 4u);
    EXPECT_EQ(sounds[0].a0, 11u);
    EXPECT_EQ(sounds[0].a2, f.o.position_address(0));
    EXPECT_EQ(sounds[0].a3, f.o.at);
    EXPECT_EQ(sounds[1].a2, 0u);
    EXPECT_EQ(sounds[2].a1, 0x8u);
    EXPECT_EQ(sounds[3].a0, 0x80190000u);  // one of one definitions: k = 0
    EXPECT_EQ(log.to(rumble_start::address)[0].a0, 0x41u);
    EXPECT_EQ(log.to(0x80170200)[0].a2, 3u);
    const auto events = log.to(object_event_post::address);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(object_event(f.ctx, events[0].a0).type(), (u16)event_type::remove);
    EXPECT_EQ(object_event(f.ctx, events[0].a0).source(), f.o.at);
    const auto colour = log.to(object_colour_update::address);
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].a1, 2u);
    EXPECT_EQ(colour[0].a3, 8u);
    EXPECT_EQ(colour_seen, 48);
    EXPECT_TRUE(view_item(f.ctx, anim_fixture::view_item_at).flags() & 0x10);
    EXPECT_EQ(f.p.track(), f.track_at(3));
    EXPECT_EQ(f.p.previous_track(), f.track_at(0));
    EXPECT_EQ(f.p.length(), 12 << 12);
    EXPECT_EQ(f.p.end(), 11 << 12);
    EXPECT_EQ(f.p.position(), 0);
    EXPECT_EQ(f.bone(5).group(), f.track_at(3));
    EXPECT_EQ(f.o.anim_request(0), 6u);  // the request ends the frame
    EXPECT_EQ(f.p.priority(), 0u);
    f.step();
    EXPECT_EQ(f.p.priority(), 9u);
    EXPECT_EQ(f.p.motion_bits(), 0x44u);
    EXPECT_EQ(f.p.motion_frames(), 4u);
    EXPECT_EQ(motion_record(f.ctx, anim_fixture::motion_at).commands(), 0x44u);
}
