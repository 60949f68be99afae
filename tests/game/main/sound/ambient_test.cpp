/*
 * Exercises the ambient emitters from start to end: a list of placements in guest memory is turned
 * into an emitter array by ambient_sounds_init, run frame by frame by ambient_sounds_update, and
 * torn down by ambient_sounds_shutdown. The tests write placements with place, call start, move
 * the listener or change game state, then read back the recorded plays and stops and the emitter
 * records. Placements and listener must be in guest memory before the update that uses them, and
 * place has to come before start, which reads the list once. Expected frames and sounds are worked
 * out beside the calls, with a local copy of the random generator where a draw is involved.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/heap.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/sound_voice.h"
#include "tests/game/main/hud/hud_fixture.h"

namespace {
namespace bits = ambient_bits;
// The handle of an emitter that has no sound. Init writes it, shutdown puts it back, and an
// emitter still holding it at shutdown gets no sound_stop call.
constexpr u32 no_handle = 0xffffffffu;

// The sound engine replaced by stand-ins: sound_play hands out handles from
// 0x100 on, sound_stop is recorded, and a handle names a playing sound
// (holding a hardware voice) while the test keeps it in `sounding`. The
// listener's position is a record the test moves. The heap (from the HUD's
// machine) is walked when the test ends.
struct ambient_machine : hud_machine {
    static constexpr u32 list = 0x80170000, listener = 0x80171000, voice = 0x80171100;
    static constexpr u32 sound_a = 0x80172000, sound_b = 0x80172100;
    // Starting at 0x100 keeps generated handles apart from the small ones the tests plant by hand,
    // such as 0x55 or 0x12, so a recorded stop shows which sound it was meant for.
    u32 next_handle = 0x100;
    std::vector<u32> sounding;
    struct play {
        u32 sound, flags, position, slot;
        // The fifth argument of sound_play. The first four arrive in registers a0 to a3, and this
        // one is read from the stack at sp + 16, just past the space reserved for those four.
        s32 fifth;
    };
    std::vector<play> plays;
    std::vector<u32> stops;

    // The stubs capture this, so the machine has to stay where it was constructed. The defaults
    // let emitters run: the listener is at the origin, the voice has an owner, and the previous
    // state is a session.
    ambient_machine() {
        stub_at<sound_play>([this](guest_context& c) {
            plays.push_back({c.a0(), c.a1(), c.a2(), c.a3(), (s32)guest_read32(c, c.sp() + 16)});
            c.v0() = next_handle++;
        });
        stub_at<sound_stop>([this](guest_context& c) {
            EXPECT_EQ(c.a1(), 1u);  // the exact handle
            stops.push_back(c.a0());
        });
        stub_at<sound_handle_lookup>([this](guest_context& c) {
            c.v0() = 0;
            for (u32 h : sounding)
                if (h == c.a0()) c.v0() = voice;
        });
        // A found handle alone does not count as playing; the voice record must also have a
        // non-zero owner word. Clearing this word lets a test simulate a sound that is known but
        // has lost its hardware voice.
        sound_voice(ctx, voice).set_owner_word(hw_voice_owners);
        sound_listener_position.set(ctx, listener);
        move_listener(0, 0, 0);
        // If this word were taken into the distance, 0x5555 squared is about 477 million, far
        // above the 40000 limit of a radius of 100, and the cases that expect a play in range
        // would fail.
        guest_write32(ctx, listener + 12, 0x5555);  // not part of the position
        game_flow(ctx).set_previous_state(game_state::session);
    }

    // Writes placement i and moves the end marker to i + 1. Placements must therefore be added in
    // rising order: writing entry 0 after entry 1 would put the marker over entry 1 and cut the
    // list short.
    ambient_placement place(u32 i, u16 flags, u8 min, u8 max, s32 radius = 100, s16 x = 0) {
        const ambient_placement p = table_entry<ambient_placement>(ctx, list, i);
        p.set_marker(0);
        p.set_x(x);
        p.set_y(0);
        p.set_z(0);
        p.set_sound(0, sound_a);
        p.set_sound(1, sound_b);
        p.set_radius(radius);
        p.set_min_delay(min);
        p.set_max_delay(max);
        p.set_flags(flags);
        table_entry<ambient_placement>(ctx, list, i + 1).set_marker(ambient_placement::end_marker);
        return p;
    }
    // Runs init and sets how many heap blocks the walk at the end of the test should find: one for
    // the emitter array, or none if the allocation failed. A test that calls shutdown afterwards
    // must set live_blocks back to 0 itself.
    void start() {
        call<ambient_sounds_init>(ctx, list);
        live_blocks = ambient_emitters(ctx) != 0 ? 1 : 0;
    }
    // Looks the array up through the global pointer at each call, so it works only between start
    // and shutdown. The returned record keeps its address, so its fields can be read again after
    // later frames.
    ambient_emitter emitter(u32 i) { return table_entry<ambient_emitter>(ctx, ambient_emitters(ctx), i); }
    void move_listener(s32 x, s32 y, s32 z) {
        guest_write32(ctx, listener, (u32)x);
        guest_write32(ctx, listener + 4, (u32)y);
        guest_write32(ctx, listener + 8, (u32)z);
    }
    // Frames (counted from 1) on which sound_play was called over `frames` updates.
    std::vector<u32> play_frames(u32 frames) {
        // Frame numbers are relative to this call, not to start. A frame on which several emitters
        // play is listed once, because only a change in the number of plays is noticed.
        std::vector<u32> out;
        for (u32 f = 1; f <= frames; ++f) {
            const size_t before = plays.size();
            call<ambient_sounds_update>(ctx);
            if (plays.size() != before) out.push_back(f);
        }
        return out;
    }
    void frames(u32 n) {
        for (u32 i = 0; i < n; ++i) call<ambient_sounds_update>(ctx);
    }
};

// The general seed after one step, and the random value it gives.
u32 seed_step(u32 seed) { return seed * 0x41c64e6du + 12345u; }
// Takes bits 16 to 30 of the seed, giving 0 to 32767. For example, seed 7 steps to 3429651764,
// whose upper half is 52332, and masking leaves 19564.
u32 random_value(u32 seed) { return (seed >> 16) & 0x7fff; }
}  // namespace

TEST(ambient_sounds, init_builds_one_emitter_per_placement_with_spare_records) {
    ambient_machine a;
    a.place(0, bits::armed | bits::everywhere, 0, 3, 100, -7);
    const ambient_placement second = a.place(1, bits::armed | bits::alternate, 4, 9, 50, 12);
    second.set_y(-3);
    second.set_z(30000);
    // A leftover count from before, which init has to clear. Otherwise the first update would run
    // five spare records that nobody has filled.
    ambient_extra_count.set(a.ctx, 5);
    a.start();
    ASSERT_EQ(ambient_emitter_count(a.ctx), 2u);
    EXPECT_EQ(ambient_extra_count(a.ctx), 0u);
    // The heap keeps its block record directly in front of the memory it hands out, so stepping
    // back by one record size from the array reaches the tag and size.
    const heap_block block(a.ctx, ambient_emitters(a.ctx) - heap_block::record_size);
    EXPECT_EQ(block.tag(), ambient_heap_tag);
    // A block in use stores its size negated, hence the minus. The block must hold the two
    // emitters plus 20 spare records; it may be larger, so only a lower bound is checked.
    EXPECT_GE((u32)-block.size(), (2 + 20) * ambient_emitter::record_size);
    const ambient_emitter e0 = a.emitter(0), e1 = a.emitter(1);
    EXPECT_EQ(e0.placement().at, ambient_machine::list);
    EXPECT_EQ(e1.placement().at, second.at);
    EXPECT_EQ(e0.flags(), bits::armed | bits::everywhere);
    EXPECT_EQ(e0.timer(), 1);  // a minimum of 0 is one frame
    // Delays are given in units of 30 frames: 4 * 30 = 120.
    EXPECT_EQ(e1.timer(), 120);
    EXPECT_EQ(e0.sound_index(), 0);
    EXPECT_EQ(e0.handle(), no_handle);
    EXPECT_EQ(e0.position(0), -7);
    EXPECT_EQ(e1.position(0), 12);
    EXPECT_EQ(e1.position(1), -3);
    EXPECT_EQ(e1.position(2), 30000);
    EXPECT_EQ(a.emitter(2).settings(), 0u);  // the spare records stay empty
    EXPECT_EQ(a.emitter(2).flags(), 0u);
}

TEST(ambient_sounds, init_without_a_list_or_without_memory_builds_nothing) {
    {
        ambient_machine a;
        // A stale pointer left by an earlier level. With no list init must still clear it, and the
        // update and shutdown calls below must then cope with a null array.
        ambient_emitters.set(a.ctx, 0x1234);
        call<ambient_sounds_init>(a.ctx, 0);
        EXPECT_EQ(ambient_emitters(a.ctx), 0u);
        EXPECT_EQ(ambient_emitter_count(a.ctx), 0u);
        call<ambient_sounds_update>(a.ctx);
        call<ambient_sounds_shutdown>(a.ctx);
    }
    {
        ambient_machine a;  // only the end marker: spare records, no emitters
        table_entry<ambient_placement>(a.ctx, ambient_machine::list, 0).set_marker(ambient_placement::end_marker);
        a.start();
        EXPECT_NE(ambient_emitters(a.ctx), 0u);
        EXPECT_EQ(ambient_emitter_count(a.ctx), 0u);
        call<ambient_sounds_shutdown>(a.ctx);
        // Shutdown freed the array that start counted, so the heap walk must now expect no live
        // block.
        a.live_blocks = 0;
    }
    {
        ambient_machine a;  // the heap is taken: no array and no emitters to fill
        // Takes nearly the whole heap, so that the remaining 200 bytes at most cannot hold one
        // emitter and its spare records.
        const u32 hog = call<heap_alloc>(a.ctx, hud_machine::heap_size - 200, 0);
        ASSERT_NE(hog, 0u);
        a.place(0, bits::armed | bits::everywhere, 0, 0);
        a.start();
        EXPECT_EQ(ambient_emitters(a.ctx), 0u);
        EXPECT_EQ(ambient_emitter_count(a.ctx), 0u);
        a.frames(3);
        EXPECT_TRUE(a.plays.empty());
        // start left live_blocks at 0 because init allocated nothing, so this block has to go back
        // before the heap is walked.
        call<heap_free>(a.ctx, hog);
    }
}

TEST(ambient_sounds, delays_between_firings) {
    // The rows cover an empty range, a minimum of 0 with two different seeds, a maximum below the
    // minimum, and an ordinary range. Only the empty one must leave the seed untouched.
    struct delay_case {
        u8 min, max;
        u32 seed;
    } cases[] = {{2, 2, 0}, {0, 1, 0x1234}, {0, 1, 0x9999}, {3, 1, 0x4242}, {1, 4, 7}};
    for (const auto& c : cases) {
        ambient_machine a;
        a.place(0, bits::armed | bits::everywhere, c.min, c.max);
        a.start();
        random_seed_c.set(a.ctx, c.seed);
        // The first firing comes after the minimum; each reload draws one value
        // when the range is not empty (a reversed range counts by its size).
        const u32 base = c.min == 0 ? 1 : c.min * 30u;
        // In frames, and signed: a minimum of 3 with a maximum of 1 gives -60, which is then used
        // as a range of 60 added on top of the base of 90.
        const s32 range = ((s32)c.max - (s32)c.min) * 30;
        std::vector<u32> expected;
        u32 at = base, seed = c.seed;
        // Mirrors firing and reload together. The third pass works out a delay that is never
        // listed, but its draw still counts, since the third firing reloads too and the final seed
        // is compared.
        for (int k = 0; k < 3; ++k) {
            expected.push_back(at);
            u32 next = base;
            if (range != 0) {
                seed = seed_step(seed);
                // With minimum 1, maximum 4 and seed 7 the value is 19564 and the range 90, so
                // 19564 % 90 = 34 is added to 30. The first firing is on frame 30 and the second
                // on frame 30 + 64 = 94.
                next += random_value(seed) % (u32)(range < 0 ? -range : range);
            }
            at += next;
        }
        EXPECT_EQ(a.play_frames(expected.back()), expected) << (int)c.min << " " << (int)c.max;
        // Equal seeds show that exactly one value was drawn for each reload, and none when the
        // range is empty.
        EXPECT_EQ(random_seed_c(a.ctx), seed);
    }
}

TEST(ambient_sounds, minimum_two_maximum_two_fires_every_sixty_frames) {
    ambient_machine a;
    a.place(0, bits::armed | bits::everywhere, 2, 2);
    a.start();
    EXPECT_EQ(a.play_frames(240), (std::vector<u32>{60, 120, 180, 240}));
    EXPECT_TRUE(a.stops.empty());
    for (const auto& p : a.plays) {
        EXPECT_EQ(p.sound, ambient_machine::sound_a);
        EXPECT_EQ(p.flags, 0u);
        EXPECT_EQ(p.position, 0u);
        EXPECT_EQ(p.slot, 0u);  // repeating: the handle is not tracked
    }
    // Four plays received 0x100 to 0x103. The emitter keeps the last returned handle even though
    // no slot address was passed to sound_play.
    EXPECT_EQ(a.emitter(0).handle(), 0x103u);
}

// The limit for radius 100 compares squares: 199 gives 39601, below 200 * 200 = 40000, so it
// plays, while exactly 200 gives 40000 and does not. A delay of 0 makes the first update a firing.
TEST(ambient_sounds, positional_range_is_twice_the_radius_exclusive) {
    struct range_case {
        s32 x;
        bool plays;
    } cases[] = {{199, true}, {200, false}, {-200, false}, {201, false}, {0, true}};
    for (const auto& c : cases) {
        ambient_machine a;
        a.place(0, bits::armed, 0, 0, 100);
        a.start();
        a.move_listener(c.x, 0, 0);
        a.frames(1);
        ASSERT_EQ(a.plays.size(), c.plays ? 1u : 0u) << c.x;
        if (c.plays) {
            EXPECT_EQ(a.plays[0].flags, 0u);
            // The address passed is that of the position inside the emitter record, not of the
            // placement. The record must therefore stay allocated for as long as the engine may
            // follow it.
            EXPECT_EQ(a.plays[0].position, a.emitter(0).position_address(0));
            EXPECT_EQ(a.plays[0].slot, 0u);
            EXPECT_EQ(a.plays[0].fifth, 0);
        }
        EXPECT_TRUE(a.stops.empty());
        EXPECT_EQ(a.emitter(0).timer(), 1);  // reloaded either way
        EXPECT_NE(a.emitter(0).flags() & bits::armed, 0u);
    }
}

// Distances are sums of squares kept in 32 bits. In the row with 3.2e9, a signed comparison would
// see a negative number and wrongly find the listener in range, so that row pins down the unsigned
// compare.
TEST(ambient_sounds, distances_wrap_at_32_bits_and_compare_unsigned) {
    struct wrap_case {
        s32 radius, x, y;
        bool plays;
    } cases[] = {
        {100, 65536, 0, true},        // dx^2 = 2^32 wraps to 0
        {100, 65536, 150, true},      // 0 + 22500 < 40000
        {32768, 10, 0, false},        // (2r)^2 = 2^32 wraps to 0: nothing is in range
        {40000, 40000, 40000, false}, // 3.2e9 against (2r)^2 wrapped to 2.1e9: compared unsigned
        {40000, 30000, 30000, true},
    };
    for (const auto& c : cases) {
        ambient_machine a;
        a.place(0, bits::armed, 0, 0, c.radius);
        a.start();
        a.move_listener(c.x, c.y, 0);
        a.frames(1);
        EXPECT_EQ(a.plays.size(), c.plays ? 1u : 0u) << c.radius << " " << c.x << " " << c.y;
    }
}

TEST(ambient_sounds, stop_flag_in_and_out_of_range) {
    {
        ambient_machine a;  // positional, out of range: each firing stops the previous sound
        a.place(0, bits::armed | bits::stop_on_fire, 0, 0, 100);
        a.start();
        a.emitter(0).set_handle(0x55);
        a.move_listener(1000, 0, 0);
        a.frames(2);
        EXPECT_TRUE(a.plays.empty());
        // Stopping does not clear the handle, so the second firing stops the same 0x55 again.
        EXPECT_EQ(a.stops, (std::vector<u32>{0x55, 0x55}));
        // In range: the previous sound is stopped before the new one starts.
        a.move_listener(0, 0, 0);
        a.frames(1);
        // The old handle in the stop list proves the order: had the play come first, its result
        // 0x100 would have replaced 0x55 before the stop.
        EXPECT_EQ(a.stops.back(), 0x55u);
        ASSERT_EQ(a.plays.size(), 1u);
        EXPECT_EQ(a.emitter(0).handle(), 0x100u);
    }
    {
        ambient_machine a;  // everywhere: it stops the sound it has just started
        a.place(0, bits::armed | bits::everywhere | bits::stop_on_fire, 0, 0);
        a.start();
        a.frames(2);
        EXPECT_EQ(a.plays.size(), 2u);
        EXPECT_EQ(a.stops, (std::vector<u32>{0x100, 0x101}));
    }
}

TEST(ambient_sounds, everywhere_once_plays_once_per_level) {
    ambient_machine a;
    a.place(0, bits::armed | bits::everywhere_once, 1, 1);
    a.start();
    // With a delay of 30 frames, 200 updates leave room for six firings. Only the first happens,
    // because it takes the armed flag away.
    EXPECT_EQ(a.play_frames(200), std::vector<u32>{30});
    // A one-shot passes the address of its handle field, so the engine can track the sound through
    // it, while repeating emitters pass 0.
    EXPECT_EQ(a.plays[0].slot, a.emitter(0).handle_address());
    EXPECT_EQ(a.emitter(0).flags() & bits::armed, 0u);
    EXPECT_EQ(a.emitter(0).handle(), 0x100u);
}

TEST(ambient_sounds, positional_one_shot_rearms_when_left_and_silent) {
    ambient_machine a;
    a.place(0, bits::armed | bits::positional_once, 1, 1, 100);
    a.start();
    const ambient_emitter e = a.emitter(0);
    EXPECT_EQ(a.play_frames(30), std::vector<u32>{30});
    EXPECT_EQ(a.plays[0].slot, e.handle_address());
    EXPECT_EQ(e.flags() & bits::armed, 0u);
    EXPECT_EQ(e.handle(), 0x100u);
    // The timer was reloaded by the firing, then stands still while the emitter is disarmed. The
    // steps below check that it stays at 30.
    EXPECT_EQ(e.timer(), 30);
    a.sounding = {0x100};
    struct step {
        s32 x;
        bool sounding, armed;
    } steps[] = {
        {0, false, false},    // still near
        {200, false, false},  // exactly 2r is not beyond
        {201, true, false},   // beyond, but the sound still holds a voice
        {201, false, true},   // beyond and silent: armed again, timer kept
    };
    // One emitter goes through all the steps, so their order matters: the last one arms it again,
    // and the firing checked after the loop depends on that.
    for (const auto& s : steps) {
        a.sounding = s.sounding ? std::vector<u32>{0x100} : std::vector<u32>{};
        a.move_listener(s.x, 0, 0);
        a.frames(1);
        EXPECT_EQ((e.flags() & bits::armed) != 0, s.armed) << s.x;
        EXPECT_EQ(e.timer(), 30);
    }
    EXPECT_EQ(a.plays.size(), 1u);
    // Armed with the old handle still set, the next firing in range plays nothing new.
    a.move_listener(0, 0, 0);
    a.frames(30);
    EXPECT_EQ(a.plays.size(), 1u);
    EXPECT_EQ(e.flags() & bits::armed, 0u);
    // Once the engine has cleared the handle it plays again.
    e.set_handle(no_handle);
    // The sound_play stub never writes through the slot address, so the test does the engine's
    // part by clearing the handle, and then arms the emitter by hand.
    e.set_flags(e.flags() | bits::armed);
    a.frames(30);
    EXPECT_EQ(a.plays.size(), 2u);
}

TEST(ambient_sounds, a_sound_without_a_voice_counts_as_ended) {
    ambient_machine a;
    // Placed without the armed flag, as if it had already fired, so a set flag at the end can only
    // come from rearming.
    a.place(0, bits::positional_once, 1, 1, 100);
    a.start();
    a.emitter(0).set_handle(0x77);
    a.sounding = {0x77};
    // The lookup still finds 0x77, but the voice it returns has no owner, which must count the
    // same as no voice at all.
    sound_voice(a.ctx, ambient_machine::voice).set_owner_word(0);
    a.move_listener(500, 0, 0);
    a.frames(1);
    EXPECT_NE(a.emitter(0).flags() & bits::armed, 0u);
}

TEST(ambient_sounds, without_a_listener_positional_emitters_are_out_of_range) {
    ambient_machine a;
    a.place(0, bits::armed, 0, 0, 100);
    a.place(1, bits::positional_once, 0, 0, 100);
    a.start();
    // A null listener record has no position to measure from. Emitter 0 fires without playing, and
    // emitter 1 takes the far branch and is armed again.
    sound_listener_position.set(a.ctx, 0);
    a.frames(3);
    EXPECT_TRUE(a.plays.empty());
    EXPECT_NE(a.emitter(1).flags() & bits::armed, 0u);  // far away and silent: armed again
}

TEST(ambient_sounds, next_sound_choice) {
    struct choice_case {
        u16 flags;
        std::vector<u32> sounds;
    } cases[] = {
        {bits::everywhere, {ambient_machine::sound_a, ambient_machine::sound_a, ambient_machine::sound_a}},
        {bits::everywhere | bits::alternate,
         {ambient_machine::sound_a, ambient_machine::sound_b, ambient_machine::sound_a}},
    };
    for (const auto& c : cases) {
        ambient_machine a;
        a.place(0, bits::armed | c.flags, 0, 0);
        a.start();
        a.frames(3);
        std::vector<u32> got;
        for (const auto& p : a.plays) got.push_back(p.sound);
        EXPECT_EQ(got, c.sounds);
    }
    // Random: bit 16 of one drawn seed value per firing (no reload draw with an empty range).
    ambient_machine a;
    // Each firing plays the current index and then chooses the next one. The first sound is
    // therefore always sound_a, and six firings draw six values of which five are heard.
    a.place(0, bits::armed | bits::everywhere | bits::random_sound, 0, 0);
    a.start();
    u32 seed = 0x2468;
    random_seed_c.set(a.ctx, seed);
    std::vector<u32> expected{ambient_machine::sound_a};
    for (int k = 0; k < 5; ++k) {
        seed = seed_step(seed);
        // This is the lowest bit of the 15-bit random value: 1 selects the second sound and 0 the
        // first.
        expected.push_back((seed >> 16) & 1 ? ambient_machine::sound_b : ambient_machine::sound_a);
    }
    a.frames(6);
    std::vector<u32> got;
    for (const auto& p : a.plays) got.push_back(p.sound);
    EXPECT_EQ(got, expected);
}

TEST(ambient_sounds, sound_codes_and_silent_words) {
    ambient_machine a;
    const ambient_placement p = a.place(0, bits::armed | bits::everywhere | bits::alternate, 0, 0);
    // A small number in a sound word is an index into ambient_sound_codes, here entry 3, and 0
    // means silence. Alternating between them, firings 1 and 3 play and firings 2 and 4 are
    // silent.
    p.set_sound(0, 3);
    p.set_sound(1, 0);
    ambient_sound_codes.set(a.ctx, 3, 0x80173000);
    a.start();
    a.frames(4);
    ASSERT_EQ(a.plays.size(), 2u);
    EXPECT_EQ(a.plays[0].sound, 0x80173000u);
    EXPECT_EQ(a.plays[1].sound, 0x80173000u);
    EXPECT_EQ(a.emitter(0).timer(), 1);  // the silent firings still reload
}

TEST(ambient_sounds, frozen_or_held_game_runs_no_emitters) {
    // Progress bit 0x02 holds the emitters during a session but not on the title screen, so the
    // rows vary state and bits together rather than one at a time.
    struct hold_case {
        s32 lock, state;
        u32 progress;
        bool runs;
    } cases[] = {
        {1, game_state::session, 0, false},
        {2, game_state::session, 0, true},  // only the lock value 1 freezes
        {0, game_state::session, 0x02, false},
        {0, game_state::level_load, progress_bits::inventory_open, false},
        {0, game_state::title, 0x02, true},
        {0, game_state::session, progress_bits::paused, true},
    };
    for (const auto& c : cases) {
        ambient_machine a;
        a.place(0, bits::armed | bits::everywhere, 0, 0);
        a.start();
        // Five frames leave room for one countdown step without a firing, so the timer alone tells
        // whether the emitters ran: 4 if they did, 5 if not.
        a.emitter(0).set_timer(5);
        game_flow(a.ctx).set_world_mode(c.lock);
        game_flow(a.ctx).set_previous_state(c.state);
        game_progress(a.ctx).set_flags(c.progress);
        call<ambient_sounds_update>(a.ctx);
        EXPECT_EQ(a.emitter(0).timer(), c.runs ? 4 : 5) << c.lock << " " << c.state << " " << c.progress;
    }
}

TEST(ambient_sounds, spare_records_counted_in_the_second_word_are_run) {
    ambient_machine a;
    a.place(0, bits::armed | bits::everywhere, 0, 0);
    a.start();
    const ambient_emitter spare = a.emitter(1);
    // Init leaves the spare records empty, so whoever uses one has to fill it completely before
    // raising the extra count. This one borrows the settings of emitter 0.
    spare.set_settings(a.emitter(0).settings());
    spare.set_flags(bits::armed | bits::everywhere);
    spare.set_timer(1);
    spare.set_handle(no_handle);
    ambient_extra_count.set(a.ctx, 1);
    a.frames(1);
    EXPECT_EQ(a.plays.size(), 2u);
}

TEST(ambient_sounds, shutdown_stops_every_counted_emitter_last_first_and_frees) {
    ambient_machine a;
    for (u32 i = 0; i < 3; ++i) a.place(i, bits::armed | bits::alternate, 2, 2);
    a.start();
    // Shutdown clears the global pointer, so the address is taken first. The records are then read
    // from the freed block to see that they were reset.
    const u32 array = ambient_emitters(a.ctx);
    a.emitter(0).set_handle(0x10);
    a.emitter(2).set_handle(0x12);
    a.emitter(3).set_handle(0x13);  // a spare record: not counted
    a.emitter(1).set_sound_index(1);
    ambient_extra_count.set(a.ctx, 1);
    call<ambient_sounds_shutdown>(a.ctx);
    a.live_blocks = 0;
    // Emitter 1 has no handle and gives no stop. The spare record's 0x13 is also missing, although
    // the extra count is 1: shutdown walks only the main count.
    EXPECT_EQ(a.stops, (std::vector<u32>{0x12, 0x10}));
    for (u32 i = 0; i < 3; ++i) {
        const ambient_emitter e = table_entry<ambient_emitter>(a.ctx, array, i);
        EXPECT_EQ(e.flags(), 0u);
        EXPECT_EQ(e.timer(), 0);
        EXPECT_EQ(e.sound_index(), 0);
        EXPECT_EQ(e.handle(), no_handle);
    }
    EXPECT_EQ(ambient_emitters(a.ctx), 0u);
    EXPECT_EQ(ambient_emitter_count(a.ctx), 0u);
    EXPECT_EQ(ambient_extra_count(a.ctx), 0u);
}
