// The armed carrier in play: the frame step (player near, HUD element 5 by
// state, the turrets' hit points and the kill, the engine sounds), the path
// move's speed ramp, banking and engine pitch, and the turn while standing.
#include "tests/game/overlays/hud_armed_unit/hud_armed_unit_fixture.h"

using namespace armed_unit_test;

namespace {

// Turrets lie turret_stride bytes apart, so slot k of the carrier can be filled with the address
// of turret k without asking a spawn service.
inline u32 spawned(u32 k) { return turret_at + turret_stride * k; }

// A carrier whose three slots hold live turrets and whose player is far off, so that a test sees
// just the effect it sets up itself.
struct frame_scene : carrier_scene {
    frame_scene(s32 state = 1) {
        carrier_actor().set_state(state);
        carrier_actor().set_bits(0);
        // Ten hit points each add up to 30, which is above zero, so the frame step posts no kill
        // unless a test lowers them.
        for (u32 k = 0; k < 3; ++k) {
            block().set_turret(k, spawned(k));
            game_object(ctx, spawned(k)).set_health(10);
        }
        // Bit 0x100 has nothing to do with nearness. It is there to show that the frame step
        // changes bit 0 and keeps the rest of the word.
        carrier().set_flags_c(0x100);
        for (u32 i = 0; i < 3; ++i) player().set_position(i, 50000);
    }
    void frame() { call<hud_armed_unit_carrier_frame_tovak1>(ctx); }
};

}  // namespace

TEST(hud_armed_unit_frame, the_player_is_near_strictly_within_1200) {
    struct near_case {
        s32 dx, dy, dz;
        bool near;
    };
    // The limit is on the straight distance over three axes, with 1200 x 1200 = 1440000 as its
    // square. Three times 693 x 693 is 1440747, too far; three times 692 x 692 is 1436592, near. A
    // test of each axis alone would wrongly accept 693.
    for (const near_case& c : {near_case{1200, 0, 0, false}, near_case{1199, 0, 0, true}, near_case{0, -1200, 0, false},
                               near_case{693, 693, 693, false}, near_case{692, -692, 692, true}}) {
        // Starting with bit 0 clear and with it set proves that the step both sets and clears it,
        // rather than leaving the last answer in place.
        for (const u32 before : {0x100u, 0x101u}) {
            frame_scene h;
            h.carrier().set_flags_c(before);
            h.carrier().set_position(0, 5000), h.carrier().set_position(1, -300), h.carrier().set_position(2, 70);
            h.player().set_position(0, 5000 + c.dx), h.player().set_position(1, -300 + c.dy);
            h.player().set_position(2, 70 + c.dz);
            h.frame();
            EXPECT_EQ(h.carrier().flags_c(), c.near ? 0x101u : 0x100u) << c.dx << " " << c.dy << " " << c.dz;
        }
    }
}

TEST(hud_armed_unit_frame, hud_element_5_opens_in_states_0_and_2) {
    struct hud_case {
        s32 state;
        bool open_before;
        s32 opened, closed;  // calls
        bool open_after;
    };
    // States 0 and 2 want the element open, 1 and 3 want it closed, and 4 leaves it as it was. A
    // call is expected just where the wanted and the remembered state differ, so a second frame in
    // the same state would not open it again.
    const hud_case cases[] = {
        {0, false, 1, 0, true}, {0, true, 0, 0, true},   {2, false, 1, 0, true},  {1, true, 0, 1, false},
        {3, true, 0, 1, false}, {1, false, 0, 0, false}, {4, true, 0, 0, true},   {4, false, 0, 0, false},
    };
    for (const hud_case& c : cases) {
        frame_scene h(c.state);
        // Bit 0x100000 remembers that the element is open. Bit 0x10 is a bystander that must come
        // through unchanged.
        h.carrier_actor().set_bits(c.open_before ? 0x100010u : 0x10u);
        h.frame();
        const auto opened = h.rec.to(hud_element_open::address), closed = h.rec.to(hud_element_close::address);
        EXPECT_EQ(opened.size(), (size_t)c.opened) << c.state << c.open_before;
        EXPECT_EQ(closed.size(), (size_t)c.closed) << c.state << c.open_before;
        for (const auto& call : opened) EXPECT_EQ(call.a0, 5u);
        for (const auto& call : closed) EXPECT_EQ(call.a0, 5u);
        EXPECT_EQ(h.carrier_actor().bits(), c.open_after ? 0x100010u : 0x10u) << c.state << c.open_before;
    }
}

TEST(hud_armed_unit_frame, hit_points_from_the_turrets_and_the_kill_once_spent) {
    struct health_case {
        s32 health[3];  // -99: the slot is 0
        s16 shown[3];
        s16 sum;
        bool killed;
    };
    // The shown value is the turret's own, negative or not, and an empty slot shows 0. The sum
    // decides the kill: 7 + 0 - 3 = 4 lives, 5 + 0 - 5 = 0 does not, and 60001 wraps to 60001 -
    // 65536 = -5535, which counts as spent.
    const health_case cases[] = {
        {{7, -99, -3}, {7, 0, -3}, 4, false},
        {{5, -99, -5}, {5, 0, -5}, 0, true},         // a negative turret spends the others
        {{-99, -99, -99}, {0, 0, 0}, 0, true},       // no turrets (or all gone)
        {{30000, 30000, 1}, {30000, 30000, 1}, (s16)60001, true},  // the 16-bit sum read as s16
        {{1, 0, 0}, {1, 0, 0}, 1, false},
    };
    for (const health_case& c : cases) {
        frame_scene h;
        for (u32 k = 0; k < 3; ++k) {
            if (c.health[k] == -99) {
                h.block().set_turret(k, 0);
                // The object stays in memory with 77 hit points after its slot is cleared. Reading
                // it anyway would lift the sums of 0 above zero and suppress the kill.
                game_object(h.ctx, spawned(k)).set_health(77);  // not read
            } else {
                game_object(h.ctx, spawned(k)).set_health((s16)c.health[k]);
            }
        }
        // Two frames show that the kill is not latched: a spent carrier posts it again on the
        // second frame, hence two expected events.
        h.frame();
        h.frame();
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(h.block().turret_health(k), c.shown[k]) << k;
        EXPECT_EQ(h.carrier().health(), c.sum);
        // A kill event to the carrier itself every frame.
        const std::vector<posted_event> kills(c.killed ? 2 : 0, posted_event{2, carrier_at, carrier_at});
        // With points left the expected list is empty, so this also checks that a living carrier
        // posts no event of another kind.
        EXPECT_EQ(h.posts, kills) << c.sum;
    }
}

TEST(hud_armed_unit_frame, engine_sounds_by_state) {
    struct sound_case {
        s32 state;
        s32 before[2];
        std::vector<u32> stopped, played;
        s32 after[2];
    };
    // State 3 stops both voices and forgets them by storing -1. States 0 to 2 start a voice just
    // where the field holds -1, so {9, -1} keeps 9 and starts sound 124 alone. The recorder hands
    // out 40 first and 41 next, whichever voice asks.
    const sound_case cases[] = {
        {3, {5, 6}, {5, 6}, {}, {-1, -1}},
        {3, {-1, -1}, {(u32)-1, (u32)-1}, {}, {-1, -1}},  // a stop of no sound does nothing
        {0, {-1, -1}, {}, {123, 124}, {40, 41}},
        {1, {9, -1}, {}, {124}, {9, 40}},
        {2, {9, 8}, {}, {}, {9, 8}},
        {4, {-1, -1}, {}, {}, {-1, -1}},  // finished: nothing at all
    };
    for (const sound_case& c : cases) {
        frame_scene h(c.state);
        h.block().set_engine_voice_a(c.before[0]), h.block().set_engine_voice_b(c.before[1]);
        h.frame();
        std::vector<u32> stopped;
        for (const auto& s : h.rec.to(sound_stop::address)) {
            stopped.push_back(s.a0);
            EXPECT_EQ(s.a1, 1u);
        }
        EXPECT_EQ(stopped, c.stopped) << c.state;
        const auto plays = h.rec.to(sound_play::address);
        EXPECT_EQ(h.sounds(), c.played) << c.state;
        for (const auto& s : plays) {
            EXPECT_EQ(s.a1, 0u);
            EXPECT_EQ(s.a2, carrier_at + 40) << "played at the carrier";
            // The play call gets the address of the voice field itself. Swapping the two addresses
            // would leave each handle in the other engine's field, and later pitches would go to
            // the wrong sound.
            EXPECT_EQ(s.a3, s.a0 == 123 ? h.block().engine_voice_a_address() : h.block().engine_voice_b_address());
        }
        EXPECT_EQ(h.block().engine_voice_a(), c.after[0]) << c.state;
        EXPECT_EQ(h.block().engine_voice_b(), c.after[1]) << c.state;
    }
}

// Follows one whole leg frame by frame, keeping its own copy t of the progress to compare with the
// block's.
TEST(hud_armed_unit_path_move, from_rest_the_speed_ramps_cruises_and_brakes_to_the_end) {
    carrier_scene h;
    const hud_armed_unit_carrier_block p = h.block();
    // The leg runs from point 2 to point 3; the player far ahead.
    for (u32 i = 0; i < 3; ++i) p.path_point(2).set_v(i, 0), p.path_point(3).set_v(i, 0);
    // The points lie 4096 apart along x and progress also runs to 4096, so the x placed by the
    // move equals the progress and can be compared with t directly.
    p.path_point(3).set_v(0, 4096);
    p.set_path_top_speed(48);
    h.player().set_position(2, 100000);
    std::vector<s32> speeds;
    s32 t = 0, frames = 0, brake_start = -1;
    u32 answer = 0;
    // The limit of 400 frames keeps a leg that never ends from hanging the test; the assertion
    // after the loop then reports it.
    while (answer == 0 && frames < 400) {
        const s32 before = p.path_speed();
        answer = call<hud_armed_unit_path_move_tovak1>(h.ctx);
        ++frames;
        // The place is taken from the progress before this frame's step is added. The first call
        // therefore places the carrier at 0 and leaves progress 2, and the second places it at 2.
        EXPECT_EQ(h.motion().target(0), (s16)t) << "placed at the progress of the frame";
        if (answer == 0) {
            EXPECT_EQ(p.path_progress(), t + p.path_speed());
            // Records the progress at the start of the first frame that lost speed, since that is
            // the value the braking test in the move looked at.
            if (p.path_speed() < before && brake_start < 0) brake_start = t;
            t = p.path_progress();
        }
        speeds.push_back(p.path_speed());
    }
    ASSERT_EQ(answer, 1u);
    // 2, 4 .. 48, then cruising.
    for (u32 n = 0; n < 24; ++n) EXPECT_EQ(speeds[n], 2 * (s32)(n + 1)) << n;
    EXPECT_EQ(speeds[24], 48);
    // Braking starts on the first frame past 4096 - 48 x 48 / 4 = 3520.
    EXPECT_GT(brake_start, 3520);
    // Progress grows by at most 48 a frame, so the first frame to start past 3520 starts no later
    // than 3568.
    EXPECT_LE(brake_start, 3520 + 48);
    // The call that passes 4095 answers 1 and leaves t and speed 0.
    EXPECT_EQ(p.path_progress(), 0);
    EXPECT_EQ(p.path_speed(), 0);
    EXPECT_EQ(speeds.back(), 0);
}

// Each voice has its own base pitch, and both rise by 16 for each unit of speed.
TEST(hud_armed_unit_path_move, engine_pitch_follows_the_speed) {
    {
    carrier_scene h;
    const hud_armed_unit_carrier_block p = h.block();
    p.set_engine_voice_a(5), p.set_engine_voice_b(6);
    p.set_path_top_speed(48);
    p.set_path_speed(10);
    call<hud_armed_unit_path_move_tovak1>(h.ctx);
    const auto pitches = h.rec.to(sound_pitch_set::address);
    ASSERT_EQ(pitches.size(), 2u);
    // The pitch uses the speed after this frame's ramp: 10 becomes 12, giving 7680 + 192 = 7872
    // here and 8448 + 192 = 8640 for the other voice. The last argument is compared with itself
    // and so is left open.
    EXPECT_EQ(pitches[0], (recorded_call{sound_pitch_set::address, 5, 1, 7680 + 16 * 12, pitches[0].a3}));
    EXPECT_EQ(pitches[1], (recorded_call{sound_pitch_set::address, 6, 1, 8448 + 16 * 12, pitches[1].a3}));
    EXPECT_TRUE(h.sounds().empty()) << "both were playing";
    }
    // A voice that ended is started again, in any state, before both get their pitch.
    carrier_scene g;
    // State 3 is the one in which the frame step silences the engines. The path move does not look
    // at the state, so calling it there brings the ended voice back.
    g.carrier_actor().set_state(3);
    g.block().set_engine_voice_b(7);
    call<hud_armed_unit_path_move_tovak1>(g.ctx);
    EXPECT_EQ(g.sounds(), std::vector<u32>({123}));
    EXPECT_EQ(g.block().engine_voice_a(), 40);
    EXPECT_EQ(g.rec.to(sound_pitch_set::address).size(), 2u) << "the new voice and the old one";
}

TEST(hud_armed_unit_path_move, banking_from_the_move_in_the_carriers_frame) {
    struct bank_case {
        s16 yaw;                   // previous yaw; the player straight along it
        s16 pitch, roll;           // previous
        s32 moved_x;               // this frame's move along world x
        s16 want_pitch, want_roll;
    };
    // The old tilt loses an eighth, then half the move is added to roll or taken from pitch. In
    // the first row pitch is 160 - 20 = 140 and roll is 80 - 10 + 50 = 120; in the second pitch is
    // 140 - 50 = 90. The last two rows overshoot and are cut to 455 either way.
    const bank_case cases[] = {
        {0, 160, 80, 100, 140, 120},       // along the carrier's x: roll
        {1024, 160, 80, 100, 90, 70},      // facing +x the move is ahead: pitch
        {0, 4000, -4000, -2000, 455, -455},  // limited to 455
        {0, -4000, 4000, 2000, -455, 455},
    };
    for (const bank_case& c : cases) {
        carrier_scene h;
        const hud_armed_unit_carrier_block p = h.block();
        for (u32 k = 2; k < 4; ++k)
            for (u32 i = 0; i < 3; ++i) p.path_point(k).set_v(i, 0);
        p.path_point(3).set_v(0, 4096);
        p.set_path_progress(1000);  // the new x is 1000
        const motion_record m = h.motion();
        // The move is the new place less the previous one, which is held in 4096ths. Starting at
        // 1000 - moved_x makes the difference exactly moved_x.
        m.set_fixed_position(0, (1000 - c.moved_x) * 4096);
        m.set_fixed_position(2, 0);
        m.set_previous_angle(0, c.pitch), m.set_previous_angle(1, c.yaw), m.set_previous_angle(2, c.roll);
        m.set_commands(0x100);
        // The player stands straight ahead along the previous yaw, seen from the new place at x
        // 1000. The yaw then stays put and cannot mix with the banking numbers.
        h.player().set_position(0, c.yaw == 0 ? 1000 : 900000);
        h.player().set_position(2, c.yaw == 0 ? 900000 : 0);
        call<hud_armed_unit_path_move_tovak1>(h.ctx);
        EXPECT_EQ(m.angle(1), c.yaw) << "no turn needed";
        EXPECT_EQ(m.angle(0), c.want_pitch) << c.yaw << " " << c.moved_x;
        EXPECT_EQ(m.angle(2), c.want_roll) << c.yaw << " " << c.moved_x;
        // The move adds bits 0x1 and 0x4 to the commands and must keep those already there, here
        // 0x100.
        EXPECT_EQ(m.commands(), 0x105u);
        EXPECT_EQ(std::vector<s16>({m.target(0), m.target(1), m.target(2)}), std::vector<s16>({1000, 0, 0}));
    }
}

TEST(hud_armed_unit_path_move, turns_toward_the_player_at_most_17_a_frame) {
    struct turn_case {
        s32 px, pz;
        s16 yaw, want;
    };
    // A full turn is 4096, so a player toward +x asks for yaw 1024. From 1010 just 14 are missing
    // and the turn lands on 1024 without passing it. From -2040 the target is 0, and the shorter
    // way is up, to -2023.
    for (const turn_case& c : {turn_case{1000, 0, 0, 17}, turn_case{-1000, 0, 0, -17}, turn_case{1000, 0, 1010, 1024},
                               turn_case{0, 1000, -2040, -2023}}) {
        carrier_scene h;
        h.motion().set_previous_angle(1, c.yaw);
        h.player().set_position(0, c.px), h.player().set_position(2, c.pz);
        call<hud_armed_unit_path_move_tovak1>(h.ctx);
        EXPECT_EQ(h.motion().angle(1), c.want) << c.px << " " << c.yaw;
    }
}

TEST(hud_armed_unit_face_player, turns_and_settles_pitch_and_roll) {
    struct face_case {
        s32 px;
        s16 pitch, yaw, roll;
        s16 want_pitch, want_yaw, want_roll;
    };
    // Pitch settles toward -227 and roll toward 0 by a 32nd of the gap, rounded down. From 0 the
    // pitch gap is -227, giving -8; from 300 it is -527, giving -17 and so 283. Roll 100 loses 4,
    // while -64 gains exactly 2.
    const face_case cases[] = {
        {1000, 0, 0, 100, -8, 17, 96},
        {-1000, -227, 0, 0, -227, -17, 0},  // settled already
        {1000, 300, 1020, -64, 283, 1024, -62},
    };
    for (const face_case& c : cases) {
        // The same rows run through the routine of both images, so the two are held to the same
        // results.
        for (const auto& run : {std::function<void(guest_context&)>(
                                    [](guest_context& g) { call<hud_armed_unit_face_player_tovak1>(g); }),
                                std::function<void(guest_context&)>(
                                    [](guest_context& g) { call<hud_armed_unit_face_player_tovak2a>(g); })}) {
            carrier_scene h;
            synthetic_overlay_load("tovak2a", &overlay_base_tovak2a, 0x80190000, 0x1e600);
            // Player and carrier share z 3000 and differ in x alone, so the wanted yaw is a
            // quarter turn to one side, and an aim that ignored the carrier's place would miss it.
            h.carrier().set_position(0, 2000), h.carrier().set_position(2, 3000);
            h.player().set_position(0, 2000 + c.px), h.player().set_position(2, 3000);
            const motion_record m = h.motion();
            m.set_previous_angle(0, c.pitch), m.set_previous_angle(1, c.yaw), m.set_previous_angle(2, c.roll);
            m.set_commands(0x1);
            run(h.ctx);
            EXPECT_EQ(m.angle(0), c.want_pitch) << c.pitch;
            EXPECT_EQ(m.angle(1), c.want_yaw) << c.yaw;
            EXPECT_EQ(m.angle(2), c.want_roll) << c.roll;
            EXPECT_EQ(m.commands(), 0x5u);
        }
    }
}

// A voice the sound service could not start (-1) gets no pitch.
TEST(hud_armed_unit_path_move, no_pitch_for_an_engine_that_did_not_start) {
    carrier_scene h;
    h.rec.watch(sound_play::address, (u32)-1);
    h.block().set_engine_voice_b(6);
    call<hud_armed_unit_path_move_tovak1>(h.ctx);
    // The start is tried once and its -1 is stored, which leaves the voice marked as ended, so a
    // later move can try again.
    EXPECT_EQ(h.sounds(), std::vector<u32>({123}));
    EXPECT_EQ(h.block().engine_voice_a(), -1);
    const auto pitches = h.rec.to(sound_pitch_set::address);
    ASSERT_EQ(pitches.size(), 1u);
    EXPECT_EQ(pitches[0].a0, 6u);
}

// Without a player object the carrier is not near and turns toward nothing.
TEST(hud_armed_unit_frame, without_a_player_nothing_is_near_and_nothing_turns) {
    carrier_scene h;
    player_object.set(h.ctx, 0);
    for (u32 i = 0; i < 3; ++i) guest_write32(h.ctx, 40 + 4 * i, 0);  // what a player at 0 would give
    // Bit 0 starts set, so the test sees it cleared and not merely left alone. Reading a player
    // through address 0 would find the zeros written above and take them for a position.
    h.carrier().set_flags_c(0x1);
    h.carrier_actor().set_state(1);
    call<hud_armed_unit_carrier_frame_tovak1>(h.ctx);
    EXPECT_EQ(h.carrier().flags_c(), 0u);
    // Yaw 300 is off the direction that the zeros would suggest, so a turn toward a false player
    // would show as a change.
    h.motion().set_previous_angle(1, 300);
    call<hud_armed_unit_path_move_tovak1>(h.ctx);
    EXPECT_EQ(h.motion().angle(1), 300);
    call<hud_armed_unit_face_player_tovak1>(h.ctx);
    EXPECT_EQ(h.motion().angle(1), 300);
}
