/*
 * Checks how rumble effects are queued when started and turned into motor requests frame by frame.
 * The session fixture fills the guest's effect table; a test starts effects, which take slots,
 * then steps frames, in which rumble_update ages the slots and writes the requests into the first
 * pad record. Slots and pad are read separately, so a wrong queue and a wrong mix show up apart.
 */
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/library/pad_lib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/records/long_vector.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 player = 0x80184000, point = 0x80185000;

// A session in play with vibration on, the player at the origin, and effects:
// 1 large linear 200 -> 100 over 10 frames; 2 large easing 0 -> 128 over 8;
// 3 small pulse every 4th frame for 6 frames; 4 large linear, duration 0;
// 5 small pulse every frame plus large 160 -> 0 easing over 30.
struct rumble_session {
    game_machine m;
    // Stands in for the guest's integer square root, rounding down: 10 gives 3. The 64-bit product
    // matters for large inputs, as at r = 65535 the next square is 2^32, which would wrap to 0 in
    // 32 bits and never end the loop.
    guest_stub& sqrt = stub_at<fixed_sqrt>([](guest_context& c) {
        u32 v = c.a0(), r = 0;
        while ((u64)(r + 1) * (r + 1) <= v) ++r;
        c.v0() = r;
    });
    rumble_session() {
        game_flow(m.ctx).set_previous_state(game_state::session);
        game_flow(m.ctx).set_flags(game_flow_bits::vibration);
        player_object.set(m.ctx, player);
        effect(1, rumble_bits::large_motor | rumble_bits::linear, 200, 100, 10);
        effect(2, rumble_bits::large_motor, 0, 128, 8);
        effect(3, 0x40, 0, 0, 6);
        effect(4, rumble_bits::large_motor | rumble_bits::linear, 10, 90, 0);
        effect(5, 0x10 | rumble_bits::large_motor, 160, 0, 30);
    }
    void effect(u32 n, u16 flags, u8 start, u8 end, u16 frames) {
        // Effects are numbered from 1 by callers but the table starts at 0; slots hold the table
        // index too.
        rumble_effect e = rumble_effect_table(m.ctx, n - 1);
        e.set_flags(flags);
        e.set_start_level(start);
        e.set_end_level(end);
        e.set_duration(frames);
    }
    pad_record pad() { return pad_records(m.ctx, 0); }
    void frame() {
        call<rumble_update>(m.ctx);
        // Advanced after the update, so the first update sees the counter's starting value and
        // pulse effects fire on that frame.
        input_frame_counter.set(m.ctx, input_frame_counter(m.ctx) + 1);
    }
};
}  // namespace

TEST(vibration, start_scales_level_and_step_by_distance) {
    struct case_ { u32 effect; s32 x; u8 level; s8 step; };
    // Strength falls linearly to nothing at 4096 units. At 1024 three quarters remain: level 200
    // becomes 150, and the step of -10 becomes -7, the fraction cut toward zero.
    const case_ cases[] = {
        {1, 0, 200, -10},              // linear: (range) / duration
        {1, 2048, 100, -5},            // half strength at 2048 units
        {2, 0, 0, 64},                 // easing: half the range
        {2 | 0x40, 3000, 0, 64},       // not positional: full strength anywhere
        {1, 5000, 0, 0},               // beyond 4096: nothing
        {1 | 0x80, 1024, 150, -7},     // bit 7 is ignored
    };
    for (auto c : cases) {
        rumble_session s;
        long_vector(s.m.ctx, point).set_x(c.x);
        call<rumble_start>(s.m.ctx, c.effect, point);
        rumble_slot slot = rumble_slots(s.m.ctx, 0);
        EXPECT_EQ(slot.effect(), (c.effect & 0x3f) - 1) << c.effect << " " << c.x;
        EXPECT_EQ(slot.level(), c.level) << c.effect << " " << c.x;
        EXPECT_EQ(slot.step(), c.step) << c.effect << " " << c.x;
    }
}

TEST(vibration, queue_of_ten_drops_the_eleventh_and_a_zero_duration) {
    rumble_session s;
    call<rumble_start>(s.m.ctx, 4, 0);  // duration 0 with the linear division: no slot taken
    EXPECT_EQ(rumble_slots(s.m.ctx, 0).frames_left(), 0);
    // Ten starts fill slots 0 to 9 only if the zero-duration effect above left slot 0 free. The
    // eleventh uses effect 3, whose index 2 would stand out if it replaced a queued one.
    for (u32 i = 0; i < 10; ++i) call<rumble_start>(s.m.ctx, i % 2 ? 2 : 1, 0);
    call<rumble_start>(s.m.ctx, 3, 0);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(rumble_slots(s.m.ctx, i).effect(), i % 2 ? 1 : 0) << i;
}

TEST(vibration, update_mixes_highest_level_and_pulses) {
    rumble_session s;
    call<rumble_start>(s.m.ctx, 2, 0);  // easing up from 0
    call<rumble_start>(s.m.ctx, 1, 0);  // linear down from 200
    call<rumble_start>(s.m.ctx, 3, 0);  // small motor every 4th frame
    std::vector<u32> large, small;
    for (int f = 0; f < 7; ++f) {
        s.frame();
        large.push_back(s.pad().actuator_request(1));
        small.push_back(s.pad().actuator_request(0));
    }
    // The highest level wins, not the sum: the easing effect offers 0, 64, 96 and so on up to 126,
    // below the linear one on each of these frames. The first request is the start level, as the
    // step is applied afterwards.
    EXPECT_EQ(large, (std::vector<u32>{200, 190, 180, 170, 160, 150, 140}));
    EXPECT_EQ(small, (std::vector<u32>{1, 0, 0, 0, 1, 0, 0}));
    rumble_slot easing = rumble_slots(s.m.ctx, 0);
    EXPECT_EQ(easing.level(), 64 + 32 + 16 + 8 + 4 + 2 + 1);  // the step halves each frame
    EXPECT_EQ(rumble_slots(s.m.ctx, 2).frames_left(), 0);     // the pulse ran its six frames
}

TEST(vibration, far_large_effect_ends_at_once_but_pulses_anywhere) {
    rumble_session s;
    long_vector(s.m.ctx, point).set_z(9000);
    call<rumble_start>(s.m.ctx, 5, point);
    EXPECT_EQ(rumble_slots(s.m.ctx, 0).level(), 0);
    EXPECT_EQ(rumble_slots(s.m.ctx, 0).step(), 0);
    // One update is enough to empty the slot although the effect lasts 30 frames, yet the small
    // motor still gets its pulse.
    s.frame();
    EXPECT_EQ(s.pad().actuator_request(0), 1);
    EXPECT_EQ(s.pad().actuator_request(1), 0);
    EXPECT_EQ(rumble_slots(s.m.ctx, 0).frames_left(), 0);
}

TEST(vibration, pause_keeps_the_queue_menus_and_other_states_discard_it) {
    struct case_ { s32 state; u32 progress; u32 options; bool kept; };
    const case_ cases[] = {
        {game_state::session, progress_bits::paused, 0, true},
        {game_state::session, progress_bits::menu_open, 0, false},
        {game_state::session, progress_bits::player_died, 0, false},
        {game_state::front_end, 0, option_bits::vibration_off, false},
        {game_state::title, 0, 0, false},
    };
    for (auto c : cases) {
        rumble_session s;
        call<rumble_start>(s.m.ctx, 1, 0);
        // One normal frame first, taking the effect from level 200 with 10 frames left to 190 with
        // 9, so the next frame shows what the changed state does.
        s.frame();
        game_flow(s.m.ctx).set_previous_state(c.state);
        game_progress(s.m.ctx).set_flags(c.progress);
        game_options(s.m.ctx).set_flags(c.options);
        s.frame();
        EXPECT_EQ(s.pad().actuator_request(1), 0) << c.progress;
        EXPECT_EQ(rumble_slots(s.m.ctx, 0).frames_left(), c.kept ? 9 : 0) << c.progress;
        // Discarding clears only the frames left; the level stays at 190 in both outcomes, so a
        // free slot is known by its frame count.
        EXPECT_EQ(rumble_slots(s.m.ctx, 0).level(), 190) << c.progress;
    }
}
