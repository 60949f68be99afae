/*
 * Checks how an object's colour record drives the colours in its view item, and how an object's
 * centre, aim point and past positions are worked out. The colour tests put a mode in the record,
 * run the step and read back the view item, with the lighting calls stubbed so that their colours
 * and call counts are known. The aim tests set position, height and flags, then run the centre and
 * aim updates; for characters they also advance the game frame by hand, because looking up a past
 * position depends on the aim points stored on earlier frames.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/character_record.h"
#include "game/records/colour_record.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/view_item.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
constexpr u32 colour = 0x80172000, instance = 0x80172100, item = 0x80172200, character_block = 0x80173000,
              private_block = 0x80174000;
// Code addresses of the colour steps as the table holds them.
constexpr u32 step_link = 0x80032d00, step_delay = 0x80032d40, step_fade = 0x80032d80, step_scaled = 0x80032e00,
              step_level = 0x80032e40;

// The fixture base is built before these members, so their initialisers can already use m.ctx. The
// mode in the record indexes the eight-entry table filled here: 0 links, 1 delays, 3 is the scaled
// link, 4 the light level, and 2, 5, 6 and 7 share the fade step.
struct colour_scene : object_fixture {
    guest_stub& link = stub_at<object_link_lighting>([](guest_context& c) {
        view_item k(c, item);
        for (u32 i = 0; i < 3; ++i) k.set_intensity(i, 2000);  // the light source's colour
    });
    // This stub writes no colour, so the intensities left by a link or fade can still be read
    // after a step that asks for a light level.
    guest_stub& level = stub_at<object_light_level>(0);
    game_object o;
    colour_record r{m.ctx, colour};
    view_item k{m.ctx, item};

    colour_scene() : o(add_object(3, 1)) {
        const u32 table[8] = {step_link, step_delay, step_fade, step_scaled, step_level, step_fade, step_fade, step_fade};
        for (u32 i = 0; i < 8; ++i) colour_step_table.set(m.ctx, i, table[i]);
        o.set_colour(colour);
        o.set_model_instance(instance);
        o.set_scale(4096);
        model_instance(m.ctx, instance).set_view_item(item);
    }
    void step() { call<object_colour_step>(m.ctx, o.at); }
};
}  // namespace

// Factors start at 1024 and gain 1024 a frame, giving 2048, 3072 and 4096, where 4096 stands for
// one. The fourth step only changes the mode and leaves the intensities as they were, which is why
// four steps make three link calls in the linked case.
TEST(colour_step, fade_runs_its_frames_then_changes_mode) {
    struct case_ { u8 mode, want_mode; bool linked; };
    const case_ cases[] = {{2, 3, false}, {5, 0, false}, {6, 0, true}, {7, 0, false}};
    for (auto c : cases) {
        colour_scene s;
        s.r.set_state(c.mode);
        s.r.set_fade_frames(3);
        s.k.set_flags(view_item_colour_fade);
        for (u32 i = 0; i < 3; ++i) {
            s.r.set_factor(i, 1024);
            s.r.set_fade_step(i, 1024);
        }
        // A nonzero ground is what makes mode 6 fetch the light's colour on each fading frame:
        // 2000 * 2048 / 4096 = 1000, then 1500, then 2000.
        if (c.linked) s.r.set_ground(0x80175000);
        std::vector<s16> seen;
        for (int f = 0; f < 4; ++f) {
            s.step();
            seen.push_back(s.k.intensity(0));
        }
        // Unlinked: the factors themselves; linked: the light's 2000 scaled by them.
        const std::vector<s16> want = c.linked ? std::vector<s16>{1000, 1500, 2000, 2000}
                                               : std::vector<s16>{2048, 3072, 4096, 4096};
        EXPECT_EQ(seen, want) << (int)c.mode;
        EXPECT_EQ(s.r.state(), c.want_mode) << (int)c.mode;
        // Mode 5 alone clears the fade flag when it finishes; the other fades leave it set.
        EXPECT_EQ(s.k.flags(), c.mode == 5 ? 0u : view_item_colour_fade) << (int)c.mode;
        EXPECT_EQ(s.link.calls.size(), c.linked ? 3u : 0u) << (int)c.mode;
        EXPECT_TRUE(s.level.calls.empty()) << (int)c.mode;  // scale 4096: no light level
    }
}

// A delay of n holds mode 1 for n steps and the step after that restores the colours, so a delay
// of 0 restores on the very first step.
TEST(colour_step, delay_restores_both_saved_colours) {
    for (u8 delay : {0, 2}) {
        colour_scene s;
        s.r.set_state(1);
        s.r.set_return_mode(4);
        s.r.set_delay(delay);
        // Each saved colour is a word holding two components, the first in its low half, plus a
        // separate third: 0x00200010 with 0x30 gives 0x10, 0x20 and 0x30.
        s.r.set_global_colour(0x00200010);
        s.r.set_global_colour_b(0x30);
        s.r.set_background(0x00500040);
        s.r.set_background_b(0x60);
        for (u32 f = 0; f < delay; ++f) s.step();
        EXPECT_EQ(s.r.state(), 1) << (int)delay;
        s.step();
        EXPECT_EQ(s.r.state(), 4) << (int)delay;
        EXPECT_EQ(s.k.intensity(0), 0x10);
        EXPECT_EQ(s.k.intensity(2), 0x30);
        EXPECT_EQ(s.k.second_colour(1), 0x50);
        EXPECT_EQ(s.k.second_colour(2), 0x60);
    }
}

// A light level is expected only below full scale, and a link in modes 0 and 3 unless the object
// is flagged as unlinked. Mode 8 is one past the last table entry and must call nothing.
TEST(colour_step, link_light_level_and_the_light_tail) {
    struct case_ { u8 mode; s16 scale; u32 flags_d; u32 want_links, want_levels; bool refreshed; };
    const case_ cases[] = {
        {0, 4096, 0, 1, 0, false},                           // link, no level at full scale
        {0, 2048, 0, 1, 1, false},                           // link then level
        {0, 2048, flags_d_bits::colour_unlinked, 0, 1, false},
        {4, 2048, 0, 0, 1, false},                           // level alone
        {3, 2048, 0, 1, 1, true},                            // scaled link with the light tail
        {3, 4096, 0, 1, 0, false},
        {8, 2048, 0, 0, 0, false},                           // no step at all
    };
    for (auto c : cases) {
        colour_scene s;
        s.r.set_state(c.mode);
        s.r.set_ground(0x80175000);
        for (u32 i = 0; i < 3; ++i) s.r.set_factor(i, 2048);
        s.o.set_scale(c.scale);
        s.o.set_flags_d(c.flags_d);
        s.step();
        EXPECT_EQ(s.link.calls.size(), c.want_links) << (int)c.mode << " " << c.scale;
        EXPECT_EQ(s.level.calls.size(), c.want_levels) << (int)c.mode << " " << c.scale;
        if (c.want_levels) {
            EXPECT_EQ(s.level.calls[0].a[1], colour);
            EXPECT_EQ(s.level.calls[0].a[2], item);
        }
        // The link's 2000 times a factor of 2048 / 4096 is 1000, or 0x3e8, in both halves of the
        // word. Only the scaled link below full scale stores this back into the record; at full
        // scale the record keeps its old colour.
        EXPECT_EQ(s.r.global_colour() == 0x03e803e8u, c.refreshed) << (int)c.mode;  // 2000 halved
    }
}

namespace {
struct aim_scene : object_fixture {
    game_object o;
    class_descriptor cls;
    player_private p{m.ctx, private_block};
    // Members are initialised in declaration order, so the object of type 3 has been added before
    // the class table is read for that type.
    aim_scene() : o(add_object(3, 1)), cls(m.ctx, class_table(m.ctx, 3)) {
        cls.set_height(400);
        o.set_position(0, 0x12345);  // the low 16 bits count
        o.set_position(1, -1000);
        o.set_position(2, 70);
        current_object.set(m.ctx, o.at);
    }
    void make_character() {
        o.set_object_flags(object_flags::character);
        o.set_character(character_block);
        o.set_private_block(private_block);
    }
    u32 frames(u32 n) {
        game_progress(m.ctx).set_game_frames(n);
        return n;
    }
};
}  // namespace

// With a height of 400 and y falling as things rise, a raised centre is -1000 - 200 = -1200, half
// the height up. Motion type 2 aims at three quarters, -1000 - 300 = -1300, unless the half flag
// brings it down to -1200. A fixed aim point keeps the 7 set beforehand.
TEST(aim_points, centre_and_aim_of_objects) {
    struct case_ { u8 motion; u32 flags_c, flags_d; s16 want_centre_y, want_aim_y; };
    const case_ cases[] = {
        {1, 0, 0, -1000, -1000},
        {1, flags_c_bits::centre_raised, 0, -1200, -1200},
        {2, 0, 0, -1200, -1300},
        {2, flags_c_bits::aim_raised_half, 0, -1200, -1200},
        {1, 0, flags_d_bits::aim_point_fixed, -1000, 7},
    };
    for (auto c : cases) {
        aim_scene s;
        s.cls.set_motion_type(c.motion);
        s.o.set_flags_c(c.flags_c);
        s.o.set_flags_d(c.flags_d);
        s.o.set_aim_point(1, 7);
        call<object_centre_update>(s.m.ctx, s.o.at);
        call<object_aim_point_update>(s.m.ctx, s.o.at);
        EXPECT_EQ(s.o.centre(0), 0x2345);
        EXPECT_EQ(s.o.centre(1), c.want_centre_y) << (int)c.motion << " " << c.flags_c;
        EXPECT_EQ(s.o.aim_point(1), c.want_aim_y) << (int)c.motion << " " << c.flags_c;
    }
}

TEST(aim_points, character_history_and_past_position) {
    {
        aim_scene t;  // not a character: its aim point
        EXPECT_EQ(call<object_past_position>(t.m.ctx, t.o.at, 0), t.o.aim_point_address(0));
    }
    aim_scene s;
    s.make_character();
    s.o.set_flags_a(flags_a_bits::is_new);
    s.frames(500);
    call<object_aim_point_update>(s.m.ctx, s.o.at);  // first frame: the whole ring
    EXPECT_EQ(s.o.aim_point(1), -1300);
    // Filling every slot on the first frame means a lookup made before 32 frames have passed still
    // finds a real point of this object.
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ((s16)guest_read16(s.m.ctx, s.p.aim_entry(i) + 2), -1300) << i;
    EXPECT_EQ(s.p.heading_mark_frame(), 500);
    s.o.set_flags_a(0);
    // 40 frames on, rising by one unit a frame; crouching halves the rise.
    for (u32 f = 1; f <= 40; ++f) {
        // The frame counter has to move along with each update, since the lookup below depends on
        // the frames passed since the mark at 500.
        s.frames(500 + f);
        s.o.set_position(1, -1000 - (s32)f);
        call<object_aim_point_update>(s.m.ctx, s.o.at);
    }
    EXPECT_EQ(s.p.aim_history_index(), 40 % 32);
    EXPECT_EQ(s.o.aim_point(1), -1340);
    // n = 0, 40 frames after the restart: m = 80, k = 10: the point of 22 frames ago.
    u32 at = call<object_past_position>(s.m.ctx, s.o.at, 0);
    // The ring spans 32 frames, so k = 10 lies 32 - 10 = 22 frames back, at frame 18 of the 40,
    // when the aim point was -1318.
    EXPECT_EQ((s16)guest_read16(s.m.ctx, at + 2), -1300 - 18);
    EXPECT_EQ(call<object_past_position>(s.m.ctx, s.o.at, 200), s.o.aim_point_address(0));  // m = 280
    // The argument adds to m, so -100 gives 80 - 100 = -20; below zero the result is the entry at
    // the ring's current index.
    EXPECT_EQ(call<object_past_position>(s.m.ctx, s.o.at, (u32)-100), s.p.aim_entry(s.p.aim_history_index()));
    character_record(s.m.ctx, character_block).set_state(character_state::crouching);
    call<object_aim_point_update>(s.m.ctx, s.o.at);
    EXPECT_EQ(s.o.aim_point(1), -1040 - 200);
}
