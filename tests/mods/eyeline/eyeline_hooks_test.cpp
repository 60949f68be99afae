// The plug-in's hooks around the game's movement, scope, drawing and held
// weapon, each driven through the stand-in host with a recording body.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/hud/hud.h"
#include "game/records/motion_record.h"
#include "tests/mods/eyeline/eye_scene.h"

using namespace eye_scene_test;

namespace {

// Addresses clear of the records that eye_scene lays out, so a write to one record can't show up
// in another.
constexpr u32 motion_at = 0x80100a00, held_at = 0x80120000, held_model_at = 0x80120400,
              held_transform_at = 0x80120500;
// The hero object's aim-pose angles (halfwords) that a facing writes.
constexpr u32 aim_angle_offsets[] = {278, 280, 286, 288, 294, 296, 302, 304, 340};
// The scope's two sounds in this build.
constexpr u32 current_object_europe = 0x800efdc8;
constexpr u32 scope_sound_a = 0x800d2cfc, scope_sound_b = 0x800d2d18;

// Reads the halfword as signed, so negative angles compare as they are.
s16 object_half(u32 object, u32 offset) { return (s16)guest_read16(guest_cpu, object + offset); }

// The scene with the eye view on (one camera frame: the view looks along +x,
// yaw 1024) and a motion record on the hero.
struct hook_scene : eye_scene {
    motion_record motion{guest_cpu, motion_at};
    // The camera frame must follow start(), and the tests rely on the view direction and headings
    // it leaves behind. The hero is also made the current object, since the aim-pose and
    // held-weapon hooks look there.
    hook_scene() {
        player.set_motion(motion_at);
        start();
        camera_frame();
        current_object.set(guest_cpu, player_at);
    }
    // Returns how often the body ran: 1 when the hook passed the call on, 0 when it dropped it.
    int run(u32 hook, u32 a0) { return host.run_hook(hook, a0); }
};

}  // namespace

// --- facing and movement ---

TEST(eyeline_facing, heading_follows_face_view_and_cs_move_with_the_dead_zone) {
    struct heading_case {
        int face_view, cs_move, pad_right;
        // The pad heading wins over the view heading when both apply: with both options on, 0x7f
        // to the right gives 2048 and a centred pad falls back to 1024.
        int heading;  // what player_move_step writes into the control word, -1 nothing
    };
    // The view looks along +x (1024); the pad right of it is 2048.
    const heading_case cases[] = {
        {0, 0, 0, -1}, {0, 0, 0x7f, -1}, {1, 0, 0, 1024}, {1, 0, 0x7f, 1024},
        {0, 1, 0, -1}, {0, 1, 0x7f, 2048}, {1, 1, 0, 1024}, {1, 1, 0x7f, 2048},
    };
    for (const heading_case& c : cases) {
        hook_scene s;
        eyeline_config.face_view = c.face_view;
        eyeline_config.cs_move = c.cs_move;
        s.host.pad_x = c.pad_right;
        // The scene's own camera frame ran before these options and the pad were set, so a second
        // one is needed to work out the headings from them.
        s.camera_frame();
        // The upper 20 bits are a marker. Only the low 12 may change, so heading 1024 (0x400) must
        // give 0xabcde400.
        player_yaw.set(guest_cpu, 0xabcde123);
        int runs = s.run(EU_PLAYER_MOVE_STEP, player_at);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(player_yaw(guest_cpu), c.heading < 0 ? 0xabcde123u : 0xabcde000u | (u32)c.heading)
            << c.face_view << c.cs_move << c.pad_right;
    }
}

// The cases show that bits in the low half of the state never block, that a busy bit in the upper
// half does, and that crouching doesn't excuse another busy bit set with it.
TEST(eyeline_facing, busy_states_block_the_heading_crouching_alone_does_not) {
    const struct {
        u32 state;
        bool turns;
    } cases[] = {{0, true}, {crouching, true}, {0x80000000, false}, {0x00010000, false}, {0x04000000, false},
                 {crouching | 0x00020000, false}, {0x0000ffff, true}};
    for (const auto& c : cases) {
        hook_scene s;
        s.character.set_state(c.state);
        player_yaw.set(guest_cpu, 0);
        s.run(EU_PLAYER_MOVE_STEP, player_at);
        // A yaw of 7 is no heading the view could give here, so finding it afterwards shows that
        // the hook wrote nothing.
        s.motion.set_yaw(7);
        s.run(EU_CHARACTER_MOTION_MOVE, player_at);
        EXPECT_EQ(player_yaw(guest_cpu), c.turns ? 1024u : 0u) << std::hex << c.state;
        EXPECT_EQ(s.motion.yaw(), c.turns ? 1024 : 7) << std::hex << c.state;
    }
    // No character record at all: the hero is free.
    hook_scene s;
    // With a zero record address there is no state to read, and the hook must still turn the hero.
    s.player.set_character(0);
    s.run(EU_PLAYER_MOVE_STEP, player_at);
    EXPECT_EQ(player_yaw(guest_cpu) & 0xfff, 1024u);
}

// The order matters here: the body stores its own desired heading, so a write made before it would
// be lost.
TEST(eyeline_facing, move_input_writes_after_the_body_and_only_with_a_desired_speed) {
    hook_scene s;
    // The body sets what the game's input step sets: a speed and the pad's heading.
    u32 speed = 0;
    // Captures speed by reference, so the later change to 16 reaches the same body.
    s.host.body = [&] {
        s.character.set_desired_speed(speed);
        s.character.set_desired_heading(0x5000 | 300);
        // The hook must therefore remember the record's address from before the call, as a0 no
        // longer holds it afterwards.
        s.host.registers[4] = 0;  // the body is free to change a0
    };
    // Differs from the desired heading only above bit 11. The hook compares the low 12 bits (300
    // and 300), so the remembered heading follows the desired one once there is speed.
    s.character.set_remembered_heading(0x7000 | 300);
    EXPECT_EQ(s.run(EU_PLAYER_MOVE_INPUT, character_at), 1);
    EXPECT_EQ(s.character.desired_heading(), 0x5000 | 300);  // speed 0: left alone
    speed = 16;
    s.run(EU_PLAYER_MOVE_INPUT, character_at);
    EXPECT_EQ(s.character.desired_heading(), 1024);
    EXPECT_EQ(s.character.remembered_heading(), 1024);  // low 12 bits were equal
    // One unit away from the body's 300, so this heading counts as a separate one and must stay.
    s.character.set_remembered_heading(301);
    s.run(EU_PLAYER_MOVE_INPUT, character_at);
    EXPECT_EQ(s.character.remembered_heading(), 301u);
    // a0 not the hero's character record, or the hero busy: nothing.
    s.character.set_remembered_heading(300);
    // The speed is still 16 here, so only the wrong address can be what holds the hook back.
    s.run(EU_PLAYER_MOVE_INPUT, character_at + 4);
    EXPECT_EQ(s.character.desired_heading(), 0x5000 | 300);
    s.character.set_state(0x00100000);
    // This body sets no heading, so the 5 stored below survives unless the hook writes over it.
    s.host.body = [&] { s.character.set_desired_speed(16); };
    s.character.set_desired_heading(5);
    s.run(EU_PLAYER_MOVE_INPUT, character_at);
    EXPECT_EQ(s.character.desired_heading(), 5);
}

TEST(eyeline_facing, motion_and_aim_pose_keep_the_upper_bits_and_write_before_the_body) {
    hook_scene s;
    // The upper 20 bits must survive: 0xfedcb123 becomes 0xfedcb400.
    s.motion.set_aim_heading((s32)0xfedcb000 | 0x123);
    s16 yaw_seen_by_body = 0;
    // Samples the yaw inside the body, which proves that the heading was there before the game's
    // code used it.
    s.host.body = [&] { yaw_seen_by_body = s.motion.yaw(); };
    s.run(EU_CHARACTER_MOTION_MOVE, player_at);
    EXPECT_EQ(yaw_seen_by_body, 1024);
    EXPECT_EQ((u32)s.motion.aim_heading(), 0xfedcb000u | 1024);
    // Another object: untouched.
    s.motion.set_yaw(9);
    s.run(EU_CHARACTER_MOTION_MOVE, player_at + 0x1000);
    EXPECT_EQ(s.motion.yaw(), 9);

    // The aim pose: the object whose handler runs must be the hero; a missing
    // motion record still turns the hero.
    s.motion.set_yaw(9);
    current_object.set(guest_cpu, player_at + 0x1000);
    // The argument is 0 because this hook takes its object from current_object, not from a0.
    s.run(EU_PLAYER_AIM_POSE_UPDATE, 0);
    EXPECT_EQ(s.motion.yaw(), 9);
    current_object.set(guest_cpu, player_at);
    s.player.set_motion(0);
    s16 rotation_seen = 0;
    s.host.body = [&] { rotation_seen = s.player.rotation(2); };
    s.run(EU_PLAYER_AIM_POSE_UPDATE, 0);
    EXPECT_NEAR(rotation_seen, 4096, 1);  // sin 90 degrees at m02, before the body

    // Heading 0 (facing +z) is a heading like any other.
    s.player.set_motion(motion_at);
    s.host.body = nullptr;
    // Set directly, with no camera frame afterwards to work it out again. As -1 means no heading,
    // a test for nonzero would wrongly skip 0, and the yaw would stay at 9.
    eyeline.face_heading = 0;
    eyeline.move_heading = -1;
    s.motion.set_yaw(9);
    s.run(EU_PLAYER_AIM_POSE_UPDATE, 0);
    EXPECT_EQ(s.motion.yaw(), 0);
}

TEST(eyeline_facing, face_heading_writes_its_cells_and_leaves_the_other_five) {
    hook_scene s;
    // Distinct values per cell, so the check below can tell an untouched cell from a written one.
    for (u32 i = 0; i < 9; ++i) s.player.set_rotation(i, (s16)(100 + i));
    for (u32 offset : aim_angle_offsets) guest_write16(guest_cpu, player_at + offset, 0x7777);
    face_heading_apply(player_at, 512);  // 45 degrees
    for (u32 offset : aim_angle_offsets) EXPECT_EQ(object_half(player_at, offset), 512) << offset;
    EXPECT_EQ(s.character.desired_heading() & 0xffff, 512);
    EXPECT_EQ(s.character.turn_heading() & 0xffff, 512);
    EXPECT_EQ(s.character.heading_copy(), 512);
    EXPECT_EQ(s.character.remembered_heading() & 0xffff, 512u);
    EXPECT_EQ(guest_read16(guest_cpu, character_at + 168), 512);
    // A full turn is 4096 units and 1.0 is 4096, so at 512 both sine and cosine are 0.7071 * 4096
    // = 2896. Cells 0, 2, 6 and 8 take them, with cell 6 negative, and the others keep 100 + i.
    const s16 expected[9] = {2896, 101, 2896, 103, 104, 105, -2896, 107, 2896};
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(s.player.rotation(i), expected[i], 1) << i;

    // A hero at the very top of RAM: every field is written inside RAM.
    face_heading_apply(0x801ffffc, 1024);
    // 0x801ffffc + 340 is 0x80200150, past the end of the 2 MB RAM, so the field wraps to
    // 0x80000150, which is 336 bytes from the start.
    EXPECT_EQ(object_half(0x80000000, 340 - 4), 1024);
}

// --- the scope ---

TEST(eyeline_scope, opening_aims_where_the_eye_looked_with_the_pitch_clamped) {
    // Pitch is limited to 780 either way, 300 passes unchanged, and nothing is written for mode 2
    // or with the plug-in disabled.
    const struct {
        int pitch, expected;
        u32 mode;
        int enabled;
        bool written;
    } cases[] = {{900, 780, 1, 1, true}, {-900, -780, 1, 1, true}, {300, 300, 1, 1, true},
                 {300, 300, 2, 1, false}, {300, 300, 1, 0, false}};
    for (const auto& c : cases) {
        hook_scene s;
        scope_state_record scope = scope_state(guest_cpu);
        // Markers: the body resets only the yaw, so an unwritten aim ends as yaw 0 and pitch 22.
        scope.set_yaw(11);
        scope.set_pitch(22);
        eyeline.pitch12 = c.pitch;
        eyeline_config.enabled = c.enabled;
        // The body of scope_view_set resets the aim; the hook writes after it.
        s.host.body = [&] { scope.set_yaw(0); };
        EXPECT_EQ(s.run(EU_SCOPE_VIEW_SET, c.mode), 1);
        EXPECT_EQ(scope.yaw(), c.written ? 1024 : 0) << c.pitch;
        EXPECT_EQ(scope.pitch(), c.written ? c.expected : 22) << c.pitch;
    }
}

TEST(eyeline_scope, only_the_two_scope_sounds_are_dropped_and_only_when_asked) {
    const struct {
        u32 sound;
        int enabled, clean;
        // 0 means the hook swallowed the sound and never called the game's function.
        int body_runs;
    } cases[] = {{scope_sound_a, 1, 1, 0}, {scope_sound_b, 1, 1, 0}, {scope_sound_a, 1, 0, 1},
                 {scope_sound_b, 0, 1, 1},  {0x800d2d00, 1, 1, 1},    {12, 1, 1, 1}};
    for (const auto& c : cases) {
        hook_scene s;
        eyeline_config.enabled = c.enabled;
        eyeline_config.clean_scope = c.clean;
        // Register 2 is v0, the return value. A dropped sound must return 0 and not leave the old
        // 0x55, while a sound that plays leaves the register to the body.
        s.host.registers[2] = 0x55;
        EXPECT_EQ(s.run(EU_SOUND_PLAY, c.sound), c.body_runs) << std::hex << c.sound;
        EXPECT_EQ(s.host.registers[2], c.body_runs ? 0x55u : 0u);
    }
}

// The hook gets the direction's address in a1 (register 5) and the speed in a2 (register 6). It
// fills both in only when the incoming speed is 0, so a hero already moving at 30 keeps his own
// movement. An infinite setting falls back to 12.
TEST(eyeline_scope, walking_in_the_scope_gives_the_hero_a_direction_and_speed) {
    constexpr u32 direction_at = 0x80130000;
    const struct {
        float walk;
        u32 speed_in, speed_out;
        bool written;
    } cases[] = {{12, 0, 12, true}, {41, 0, 41, true}, {0, 0, 0, false}, {12, 30, 30, false},
                 {std::numeric_limits<float>::infinity(), 0, 12, true}};
    for (const auto& c : cases) {
        hook_scene s;
        eyeline_config.scope_walk = c.walk;
        eyeline.in_scope = 1;
        eyeline.walk_valid = 1;
        // In the game's fixed point 1.0 is 4096, so these become 2048 and -4096, with 0 for the
        // vertical part.
        eyeline.walk_x = 0.5f;
        eyeline.walk_z = -1.0f;
        for (u32 i = 0; i < 3; ++i) guest_write32(guest_cpu, direction_at + 4 * i, 0x99);
        u32 speed_seen = 0;
        // Reads the speed inside the body, since the new value has to be in the register before
        // the game's code runs.
        s.host.body = [&] { speed_seen = s.host.registers[6]; };
        s.host.registers[5] = direction_at;
        s.host.registers[6] = c.speed_in;
        s.run(EU_CHARACTER_MOTION_GROUND, player_at);
        EXPECT_EQ(speed_seen, c.speed_out) << c.walk;
        EXPECT_EQ(guest_read32(guest_cpu, direction_at), c.written ? 2048u : 0x99u);
        EXPECT_EQ(guest_read32(guest_cpu, direction_at + 4), c.written ? 0u : 0x99u);
        EXPECT_EQ(guest_read32(guest_cpu, direction_at + 8), c.written ? (u32)-4096 : 0x99u);
        // The direction must go through the host's write32, one call for each of its three words.
        EXPECT_EQ(s.host.words_written.size(), c.written ? 3u : 0u);
    }
    // Not the hero, or outside the scope: left alone; no write32 from the host: no walk.
    hook_scene s;
    // A valid walk alone isn't enough: in_scope is still 0 for the first call.
    eyeline.walk_valid = 1;
    s.host.registers[6] = 0;
    s.run(EU_CHARACTER_MOTION_GROUND, player_at);
    EXPECT_EQ(s.host.registers[6], 0u);
    eyeline.in_scope = 1;
    s.run(EU_CHARACTER_MOTION_GROUND, player_at + 0x1000);
    EXPECT_EQ(s.host.registers[6], 0u);
    // Without this host function the direction can't be stored, so the speed must stay 0 too.
    s.host.api.write32 = nullptr;
    s.run(EU_CHARACTER_MOTION_GROUND, player_at);
    EXPECT_EQ(s.host.registers[6], 0u);
}

// --- drawing from the eye ---

TEST(eyeline_draw, the_view_holds_the_eye_only_while_the_frame_draws) {
    const struct {
        s32 camera_x;  // the game's camera, on the hero's z, behind it along -x
        // The camera's distance behind the hero is limited to 300 to 1500 when the position is put
        // back: 200 becomes 300, 2000 becomes 1500 and 700 stays.
        s32 restored_x;
    } cases[] = {{1000 - 200, 1000 - 300}, {1000 - 2000, 1000 - 1500}, {1000 - 700, 1000 - 700}};
    for (const auto& c : cases) {
        hook_scene s;
        s.view.set_position(0, c.camera_x);
        s.view.set_position(1, -2500);
        s.view.set_position(2, 3000);
        s32 drawn_from[3] = {};
        int draw_pass_in_body = -1;
        s.host.body = [&] {
            // The body stands for the game's drawing, so this is the position the frame is drawn
            // from.
            for (u32 i = 0; i < 3; ++i) drawn_from[i] = s.view.position(i);
            draw_pass_in_body = eyeline.in_draw_pass;
        };
        EXPECT_EQ(s.run(EU_GAME_FRAME_DRAW, 0), 1);
        EXPECT_EQ(draw_pass_in_body, 0);  // the evaluation's pass ends before the body
        EXPECT_EQ(drawn_from[0], 1000);  // the eye
        EXPECT_EQ(drawn_from[1], -2300);
        EXPECT_NEAR(s.view.position(0), c.restored_x, 1) << c.camera_x;
        EXPECT_EQ(s.view.position(1), -2500);
        EXPECT_EQ(s.view.position(2), 3000);
        // Both must be cleared once the draw is over, or later hooks would act as if the frame
        // were still drawing.
        EXPECT_EQ(eyeline.saved_view, 0u);
        EXPECT_EQ(eyeline.in_frame_draw, 0);
    }
}

TEST(eyeline_draw, eye_view_off_or_looking_straight_up_leaves_the_position) {
    {
        // With the plug-in disabled, neither the eye position nor the distance limit may touch the
        // view.
        hook_scene s;
        eyeline_config.enabled = 0;
        s.view.set_position(0, 123);
        s32 drawn_x = 0;
        s.host.body = [&] { drawn_x = s.view.position(0); };
        s.run(EU_GAME_FRAME_DRAW, 0);
        EXPECT_EQ(drawn_x, 123);
        EXPECT_EQ(s.view.position(0), 123);
    }
    {
        hook_scene s;
        // The rebuilt rotation looks straight up: forward (column 2) is +y.
        const s16 up[9] = {4096, 0, 0, 0, 0, 4096, 0, -4096, 0};
        // Set after the scene's camera frame, so the draw hook finds this rotation. Its forward
        // has no horizontal part, which leaves no direction for placing the camera behind the
        // hero.
        for (u32 i = 0; i < 9; ++i) s.view.set_rotation(i, up[i]);
        s.view.set_position(0, 900);
        s.view.set_position(2, 2900);
        s.run(EU_GAME_FRAME_DRAW, 0);
        EXPECT_EQ(s.view.position(0), 900);
        EXPECT_EQ(s.view.position(2), 2900);
    }
}

TEST(eyeline_draw, visible_cells_come_from_behind_the_eye_and_the_overlay_is_set_every_draw) {
    hook_scene s;
    // Small values far from the scene, so it is plain whether the position was swapped and then
    // restored.
    s.view.set_position(0, 5);
    s.view.set_position(1, 6);
    s.view.set_position(2, 7);
    s32 built_from[3] = {};
    s.host.body = [&] {
        for (u32 i = 0; i < 3; ++i) built_from[i] = s.view.position(i);
    };
    s.run(EU_WORLD_RENDER_UPDATE, 0);
    EXPECT_EQ(built_from[0], 1000 - 120);  // the eye less 120 along the view's forward (+x)
    EXPECT_EQ(built_from[1], -2300);
    EXPECT_EQ(built_from[2], 3000);
    EXPECT_EQ(s.view.position(0), 5);
    EXPECT_EQ(s.view.position(1), 6);
    EXPECT_EQ(s.view.position(2), 7);
    // Inside the frame's drawing the view already holds the eye: left alone.
    eyeline.in_frame_draw = 1;
    s.run(EU_WORLD_RENDER_UPDATE, 0);
    EXPECT_EQ(built_from[0], 5);
    eyeline.in_frame_draw = 0;

    // The overlay is hidden only when clean_scope is on and HUD bit 0x200 is clear.
    const struct {
        int clean;
        u32 hud;
        int overlay;
    } cases[] = {{1, 0, 0}, {0, 0, 1}, {1, 0x200, 1}};
    for (const auto& c : cases) {
        eyeline_config.clean_scope = c.clean;
        hud_flags.set(guest_cpu, c.hud);
        // An impossible value before each draw shows that the hook writes the option every time,
        // even when the result equals the last one, as in the second and third cases.
        s.host.options["scope_overlay"] = 7;
        EXPECT_EQ(s.run(EU_WORLD_RENDER_DRAW, 0), 1);
        EXPECT_EQ(s.host.options["scope_overlay"], c.overlay);
    }
}

// --- the held weapon ---

TEST(eyeline_held_weapon, the_hand_pose_places_the_hero_s_first_child) {
    // The first two cases meet every condition, and each later one breaks a single condition: the
    // host version, the hand pose, the child link, the parent or the host's view result.
    const struct {
        int version;
        bool hand, first_child, parent;
        int view_result;
        bool placed;
    } cases[] = {{7, true, true, true, 1, true},   {5, true, true, true, 1, true},
                 {4, true, true, true, 1, false},  {7, false, true, true, 1, false},
                 {7, true, false, true, 1, false}, {7, true, true, false, 1, false},
                 {7, true, true, true, 0, false}};
    for (const auto& c : cases) {
        hook_scene s;
        game_object held(guest_cpu, held_at);
        held.set_model_instance(held_model_at);
        model_instance(guest_cpu, held_model_at).set_skeleton(held_transform_at);
        // The failing case links to another nonzero address, so checking only that the hero has a
        // child would not pass.
        s.player.set_child_link(c.first_child ? held_at : held_at + 0x100);
        held.set_parent(c.parent ? player_at : 0);
        held.set_position_x(77);
        current_object.set(guest_cpu, held_at);
        // A host before map_address reads the European addresses as they are.
        guest_write32(guest_cpu, player_object_europe, player_at);
        guest_write32(guest_cpu, current_object_europe, held_at);
        s.host.api.version = c.version;
        s.host.hand_set = c.hand;
        s.host.view_result = c.view_result;
        // Positions are cut toward zero, not rounded: 10.9 becomes 10 and -20.5 becomes -20.
        // Rotation cells are scaled by 4096, so 0.5 becomes 2048.
        s.host.view_position = {10.9f, -20.5f, 30};
        s.host.view_rotation = {0, 0, 1, 0, 1, 0, -1, 0, 0.5f};
        s.host.body = [&] {  // both are read before the body
            current_object.set(guest_cpu, 0);
            guest_write32(guest_cpu, current_object_europe, 0);
        };
        EXPECT_EQ(s.run(EU_HELD_WEAPON_UPDATE, held_at), 1);
        EXPECT_EQ(held.position_x(), c.placed ? 10 : 77) << c.version << c.hand << c.first_child << c.parent;
        if (!c.placed) continue;
        EXPECT_EQ(held.position_y(), -20);
        const s16 cells[9] = {0, 0, 4096, 0, 4096, 0, -4096, 0, 2048};
        // The pose goes to two places, the object and its transform record. In the record, nine
        // halfwords start at +116 and three words at +136.
        for (u32 i = 0; i < 9; ++i) {
            EXPECT_EQ(held.rotation(i), cells[i]) << i;
            EXPECT_EQ((s16)guest_read16(guest_cpu, held_transform_at + 116 + 2 * i), cells[i]) << i;
        }
        const s32 place[3] = {10, -20, 30};
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ((s32)guest_read32(guest_cpu, held_transform_at + 136 + 4 * i), place[i]);
    }
}

TEST(eyeline_held_weapon, no_transform_record_places_only_the_object) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    game_object held(guest_cpu, held_at);
    held.set_model_instance(held_model_at);  // its first word stays 0
    const float position[3] = {1, 2, 3}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Called directly, without the hook, so the missing transform is the only unusual condition.
    object_place_at_pose(held_at, position, rotation);
    EXPECT_EQ(held.position_z(), 3);
    EXPECT_EQ(held.rotation(4), 4096);
    // Checks cell 4 and, below, the z position, because their values (4096 and 3) are not zero. A
    // write through the zero address would show up there.
    EXPECT_EQ(guest_read16(guest_cpu, 0x80000000 + 116 + 8), 0);  // nothing through 0
    EXPECT_EQ(guest_read32(guest_cpu, 0x80000000 + 136 + 8), 0u);
}
