// The mounted gun's event handler and message handler, run through their rows
// in synthetic images with recording stand-ins.
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_instance.h"
#include "game/records/mounted_gun_block.h"
#include "game/records/object_event.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 image_3g = 0x80100000, image_ti = 0x80130000;
constexpr u32 object_at = 0x80170000, private_at = 0x80170200, control_at = 0x80170300, entity_at = 0x80170500,
              model_at = 0x80170580, skeleton_at = 0x80170600, bones_at = 0x80171000, event_at = 0x80176000;
constexpr u32 seed = 0x2468ace;

// The fixture provides the chain from the current object to its control word and to the bones,
// because the handlers find both by themselves. Flags C and E start at zero, so any bit found
// later was set by the test or by the handler.
struct handlers : game_machine {
    call_recorder rec;
    handlers() {
        synthetic_overlay_load("tovak3g", &overlay_base_tovak3g, image_3g, 0xe000);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x34000);
        current_object.set(ctx, object_at);
        game_random_seed.set(ctx, seed);
        game_object o(ctx, object_at);
        o.set_model_instance(model_at);
        o.set_private_block(private_at);
        o.set_flags_c(0);
        o.set_flags_e(0);
        mounted_gun_block(ctx, private_at).set_control(control_at);
        guest_write32(ctx, control_at, 0);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        // The root is cut to a whole number, and the weak spot's limit depends on that: sqrt(4881)
        // is about 69.9 but counts as 69, which is still inside 70.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        rec.watch_all({sound_play::address, object_event_default::address});
        // Model part 14's origin at (1000, -200, 70000): the handler reads the low halves.
        const gte_matrix part14(ctx, bones_at + 112 * 14 + 48);
        part14.set_t(0, 1000);
        part14.set_t(1, -200);
        // 70000 doesn't fit in a halfword, and its low half is 70000 - 65536 = 4464. Any
        // comparison with an event's 16-bit z works only if the handler cuts this value in the
        // same way.
        part14.set_t(2, 70000);
    }
    // The hit is placed relative to part 14. The default dx of 500 keeps it well away from the
    // weak spot, so tests about sounds don't mark it by accident.
    object_event hit(u16 type, u32 kind, u8 detail, s16 dx = 500, s16 dy = 0, s16 dz = 0) {
        object_event e(ctx, event_at);
        e.set_type(type);
        e.set_hit_flags(kind);
        e.set_value_high((s16)detail);
        const s16 x = (s16)(1000 + dx), y = (s16)(-200 + dy), z = (s16)((s16)70000 + dz);
        // X and y share one word. X is cast to u16 first, because a negative x would otherwise
        // spread its sign bits over the y half.
        e.set_first_xy((u16)x | (u32)(u16)y << 16);
        e.set_first_z((u16)z);
        return e;
    }
};

// This repeats the game's random generator on the test's own copy of the seed. The caller's s
// moves on with each draw, so comparing it with the game's seed afterwards also checks how many
// draws were made.
u32 draw(u32& s) {
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}

}  // namespace

// Only type 1 hits without the 0x8 bit make a sound. Details 8 and 12 add sound 109 ahead of the
// random one while 7 and 13 don't, which fixes both edges of that range. Bit 30 of flags C
// replaces the lot with sound 112.
TEST(mounted_gun_event, hit_sounds_by_kind_detail_and_flag_c) {
    struct hit_case {
        u16 type;
        u32 kind;
        u8 detail;
        u32 flag_c;
        std::vector<u32> sounds;  // 0 stands for the random one
        std::vector<u32> flags;
    };
    const hit_case cases[] = {
        {1, 0, 7, 0, {0}, {0}},
        {1, 0, 8, 0, {109, 0}, {0x2000, 0}},
        {1, 0, 12, 0, {109, 0}, {0x2000, 0}},
        {1, 0, 13, 0, {0}, {0}},
        {1, 0x8, 10, 0, {}, {}},               // an explosion: default handling only
        {1, 0x9, 10, 0x40000000, {}, {}},
        {1, 0x4, 10, 0x40000000, {112}, {0}},  // flag C: sound 112, no draw
        {2, 0, 10, 0, {}, {}},
        {5, 0, 10, 0, {}, {}},
    };
    for (const hit_case& c : cases) {
        handlers h;
        game_object(h.ctx, object_at).set_flags_c(c.flag_c);
        const object_event e = h.hit(c.type, c.kind, c.detail);
        call<mounted_gun_event_tovak3g>(h.ctx, e);
        u32 s = seed;
        const auto played = h.rec.to(sound_play::address);
        ASSERT_EQ(played.size(), c.sounds.size()) << c.type << " " << c.kind << " " << int(c.detail);
        for (size_t i = 0; i < played.size(); ++i) {
            // The test draws only for entries marked 0, in playing order. A row with a fixed sound
            // alone, or with none, must therefore leave the game's seed untouched, and the check
            // on the seed below depends on this.
            const u32 want = c.sounds[i] != 0 ? c.sounds[i] : 104 + (draw(s) & 3);
            EXPECT_EQ(played[i].a0, want);
            EXPECT_EQ(played[i].a1, c.flags[i]);
            EXPECT_EQ(played[i].a2, object_at + 40);
            EXPECT_EQ(played[i].a3, 0u);
        }
        EXPECT_EQ(game_random_seed(h.ctx), s) << "draws";
        ASSERT_EQ(h.rec.to(object_event_default::address).size(), 1u);
        // The default handling comes last, after the sounds, and runs exactly once in every row,
        // including those where the gun itself does nothing.
        EXPECT_EQ(h.rec.calls.back().address, object_event_default::address);
        EXPECT_EQ(h.rec.calls.back().a0, event_at);
        EXPECT_EQ(e.hit_flags(), c.kind) << "far from the weak spot";
    }
}

// The distance is the cut root of the summed squares and must be below 70. A marked hit gains bit
// 0x10 in its flags and keeps the others, so the last row goes from 0x10000 to 0x10010.
TEST(mounted_gun_event, weak_spot_marks_hits_inside_70_units_of_part_14) {
    struct spot_case {
        s16 dx, dy, dz;
        u32 kind, flag_c;
        bool marked;
    };
    const spot_case cases[] = {
        {69, 0, 0, 0, 0, true},   {70, 0, 0, 0, 0, false},         {0, -69, 0, 0, 0, true},
        {0, 0, 70, 0, 0, false},  {40, 40, 40, 0, 0, true},        // sqrt(4800) = 69
        {41, 40, 40, 0, 0, true},                                  // sqrt(4881) = 69
        {41, 41, 41, 0, 0, false},                                 // sqrt(5043) = 71
        {0, 0, 0, 0, 0x40000000, true},                            // flag C: the test still runs
        {0, 0, 0, 0x8, 0, false},                                  // explosions are not tested
        {0, 0, 0, 0x10000, 0, true},
    };
    for (const spot_case& c : cases) {
        handlers h;
        game_object(h.ctx, object_at).set_flags_c(c.flag_c);
        const object_event e = h.hit(1, c.kind, 0, c.dx, c.dy, c.dz);
        call<mounted_gun_event_ti>(h.ctx, e);
        EXPECT_EQ(e.hit_flags(), c.kind | (c.marked ? 0x10u : 0u)) << c.dx << " " << c.dy << " " << c.dz;
    }
}

// Messages 0 and 3 answer 1 even without an object but then change nothing. Messages 1 and 2
// answer 0 without one. Message 2 sets bit 0 of flags C for a nonzero argument and clears it for
// zero, and the other numbers tried answer 0 with no effect.
TEST(mounted_gun_message, messages_with_and_without_an_object) {
    struct message_case {
        s32 message;
        u32 argument;
        bool with_object;
        u32 answer, flags_c, flags_e, control;
    };
    const message_case cases[] = {
        {0, 0, true, 1, 0x10, 0x4000000, 0},   {0, 0, false, 1, 0x10, 0, 0},
        {1, 0, true, 1, 0x10, 0, 0x800000},    {1, 0, false, 0, 0x10, 0, 0},
        {2, 5, true, 1, 0x11, 0, 0},           {2, 0, true, 1, 0x10, 0, 0},
        {2, 1, false, 0, 0x10, 0, 0},          {3, 0, true, 1, 0x10, 0x40000, 0},
        {3, 0, false, 1, 0x10, 0, 0},          {4, 0, true, 0, 0x10, 0, 0},
        {-1, 0, true, 0, 0x10, 0, 0},          {16, 1, false, 0, 0x10, 0, 0},
    };
    for (const message_case& c : cases) {
        handlers h;
        const game_object o(h.ctx, object_at);
        // The row that clears bit 0 needs to start with it set, hence 0x11. Bit 0x10 is present in
        // every row to show that the handler leaves its neighbours alone.
        o.set_flags_c(c.message == 2 && c.argument == 0 ? 0x11 : 0x10);
        const u32 answer =
            call<mounted_gun_message_tovak3g>(h.ctx, entity_at, c.with_object ? object_at : 0u, c.message, c.argument);
        EXPECT_EQ(answer, c.answer) << c.message << " " << c.with_object;
        EXPECT_EQ(o.flags_c(), c.flags_c) << c.message;
        EXPECT_EQ(o.flags_e(), c.flags_e) << c.message;
        EXPECT_EQ(guest_read32(h.ctx, control_at), c.control) << c.message;
    }
}

TEST(mounted_gun_event, the_random_hit_sound_runs_104_to_107_by_the_draw) {
    for (u32 v = 0; v < 4; ++v) {
        u32 s = 1;
        // The search tries seeds 1, 2, 3 and so on. It draws from the copy t, so s still holds the
        // untouched seed when the loop ends, and the handler's first draw from it will have v in
        // its low two bits.
        for (u32 t = s;; ++s, t = s)
            if ((draw(t) & 3) == v) break;
        handlers h;
        game_random_seed.set(h.ctx, s);
        // Detail 7 lies just below the range that adds sound 109, so the random sound is the only
        // one played and the first call can be checked directly.
        call<mounted_gun_event_tovak3g>(h.ctx, h.hit(1, 0, 7));
        const auto played = h.rec.to(sound_play::address);
        ASSERT_EQ(played.size(), 1u) << v;
        EXPECT_EQ(played[0].a0, 104 + v);
    }
}
