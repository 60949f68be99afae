// The surface crawler's cloak, band mesh and head aim.
#include <gtest/gtest.h>

#include "tests/game/overlays/area6_actor_group/crawler_fixture.h"

using namespace crawler_test;

namespace {

// Offsets in tovak6a. The machines in these tests take the default image, where the shifts are
// zero.
constexpr u32 cloak_enable_at = 0x3648, cloak_set_at = 0x36c4, cloak_is_on_at = 0x37ac, band_at = 0x2b08,
              head_at = 0x3c2c;
// A separate word that plays the object's flags. The band code reads the flags through the address
// in its band data, so these tests can drive it without creation.
constexpr u32 flags_c_word = 0x80179200;

// Writes one model-space point at a byte offset from the model header, where the band code looks
// up the positions of its vertices.
void model_point(crawler_machine& m, u32 offset, s16 x, s16 y, s16 z) {
    short_vector p(m.ctx, header_at + offset);
    p.set_x(x), p.set_y(y), p.set_z(z);
}

}  // namespace

// The health limit affects the sound and not the switch: mode gains 0x2 at both 333 and 334, but
// sound 338 plays only at 334.
TEST(area6_crawler_looks, cloak_enable_plays_its_sound_above_333) {
    for (s16 health : {s16(333), s16(334)}) {
        crawler_machine m;
        m.crawler().set_health(health);
        m.run(cloak_enable_at, 1);
        EXPECT_EQ(m.block().mode(), 0x2u);
        const auto sounds = m.only(sound_play::address);
        if (health == 333) EXPECT_TRUE(sounds.empty());
        else EXPECT_EQ(sounds, (std::vector<timed_call>{{sound_play::address, 338, 0, object_at + 40, 0}}));
        m.run(cloak_enable_at, 0);
        EXPECT_EQ(m.block().mode(), 0u);
    }
}

// The second switch-on repeats the extension call but starts no second loop, because handle 100 is
// already held. Switching off stops that handle and stores -1, which is what keeps the second
// switch-off from stopping it again.
TEST(area6_crawler_looks, cloak_set_keeps_one_loop) {
    crawler_machine m;
    m.block().set_cloak_loop(-1);
    m.run(cloak_set_at, 1);
    m.run(cloak_set_at, 1);
    EXPECT_EQ(m.only(sound_play::address), (std::vector<timed_call>{{sound_play::address, 341, 0, object_at + 40, 0}}));
    EXPECT_EQ(m.block().cloak_loop(), 100);
    EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags() & 1, 1u);
    EXPECT_EQ(m.only(object_extensions_enable::address),
              (std::vector<timed_call>(2, {object_extensions_enable::address, extension_at, 4, 0, 0})));
    m.run(cloak_set_at, 0);
    EXPECT_EQ(m.only(sound_stop::address), (std::vector<timed_call>{{sound_stop::address, 100, 1, 0, 0}}));
    EXPECT_EQ(m.block().cloak_loop(), -1);
    EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags() & 1, 0u);
    m.run(cloak_set_at, 0);  // no handle: nothing more to stop
    EXPECT_EQ(m.only(sound_stop::address).size(), 1u);
    // Only bit 2 counts and the answer is reduced to 0 or 1: 0xfb has every other bit and gives 0,
    // while 0xff gives 1.
    for (u8 bits : {u8(4), u8(0xfb), u8(0xff)}) {
        extension_block(m.ctx, extension_at).set_kind_bits(bits);
        EXPECT_EQ(m.run(cloak_is_on_at), (bits >> 2) & 1u) << (int)bits;
    }
}

// While shown, the level falls by 136 as long as it is above 0, so 100 becomes -36 and stays
// there. While hidden it rises by 136, so 4000 becomes 4136. The next call finds it past the top,
// leaves it there and sets the hidden flag, one call after the limit was crossed.
TEST(area6_crawler_looks, band_level_steps_and_hides) {
    struct band_case {
        bool shown;
        s16 level;
        s16 after, after_next;
        bool hidden_next;
    } cases[] = {{true, 100, -36, -36, false}, {true, 0, 0, 0, false}, {false, 4000, 4136, 4136, true},
                 {false, -36, 100, 236, false}};
    for (const band_case& c : cases) {
        crawler_machine m;
        const mesh_instance band(m.ctx, mesh_at);
        const crawler_band_data d(m.ctx, band_data_at);
        d.set_flags_c(flags_c_word), d.set_skeleton(skeleton_at), d.set_sound(c.shown ? 5 : -1);
        guest_write32(m.ctx, flags_c_word, c.shown ? 0x40000000 : 0);
        // The colour frame starts at 62 to show the wrap: one call gives 63 and the next gives 0.
        // It advances even when the level stands still.
        band.set_fade(c.level), band.set_flags(0), band.set_colour_frame(62);
        m.run(band_at, mesh_at);
        EXPECT_EQ(band.fade(), c.after) << c.level;
        EXPECT_EQ(band.colour_frame(), 63);
        EXPECT_EQ(band.flags(), 0u);
        m.run(band_at, mesh_at);
        EXPECT_EQ(band.fade(), c.after_next) << c.level;
        EXPECT_EQ(band.colour_frame(), 0);
        EXPECT_EQ(band.flags(), c.hidden_next ? 1u : 0u) << c.level;
        // The envelope is updated once a call while a sound handle is held, and not at all when
        // the handle is -1.
        EXPECT_EQ(m.only(sound_envelope_set::address).size(), c.shown ? 2u : 0u);
    }
}

// Even vertices are placed by part 17 and odd ones by part 13. Part 17 keeps its identity rotation
// and part 13 gets a quarter turn, so swapping the parts or skipping the rotation gives wrong
// numbers.
TEST(area6_crawler_looks, band_vertices_follow_parts_13_and_17) {
    crawler_machine m;
    const crawler_band_data d(m.ctx, band_data_at);
    d.set_flags_c(flags_c_word), d.set_skeleton(skeleton_at), d.set_sound(-1);
    m.part(17).set_t(0, 1000), m.part(17).set_t(1, 2000), m.part(17).set_t(2, -3000);
    m.part(13).set_t(0, -10), m.part(13).set_t(1, 20), m.part(13).set_t(2, 30);
    m.part(13).set_rc(0, 0, 0), m.part(13).set_rc(0, 1, -4096), m.part(13).set_rc(1, 0, 4096), m.part(13).set_rc(1, 1, 0);
    // The order is the vertex order, not ascending offsets. Each even and odd pair is 424 bytes
    // apart.
    const u32 points[6] = {10292, 9868, 10316, 9892, 10308, 9884};
    for (u32 v = 0; v < 6; ++v) model_point(m, points[v], (s16)(v + 1), (s16)(10 * v), (s16)-7);
    m.run(band_at, mesh_at);
    for (u32 v = 0; v < 6; ++v) {
        const short_vector out(m.ctx, vertices_at + 8 * v);
        const s32 x = (s32)v + 1, y = 10 * (s32)v;
        if (v % 2 == 0) {
            EXPECT_EQ(out.x(), 1000 + x) << v;
            EXPECT_EQ(out.y(), 2000 + y) << v;
            EXPECT_EQ(out.z(), -3007) << v;
        } else {  // a quarter turn about z
            // The turn maps (x, y) to (-y, x). Vertex 1 has the model point (2, 10, -7), which
            // lands at (-10 - 10, 20 + 2, 30 - 7) = (-20, 22, 23).
            EXPECT_EQ(out.x(), -10 - y) << v;
            EXPECT_EQ(out.y(), 20 + x) << v;
            EXPECT_EQ(out.z(), 23) << v;
        }
    }
}

// The wanted pitch is 4096 minus the reported angle, brought into the signed half turn and clamped
// to 512 either way. The head moves toward it by at most 113 a frame, so the fifth frame covers
// just the remaining 60.
TEST(area6_crawler_looks, head_turns_toward_the_target_pitch) {
    crawler_machine m;
    m.actor().set_target(target_at);
    // This control bit switches the aim on. Clearing it further down sends the pitch to 0.
    m.actor().set_control_word(0x200000);
    m.answer_angles[0] = 3396;  // folds to 700, clamped to 512
    std::vector<s16> pitches;
    for (int frame = 0; frame < 6; ++frame) {
        m.run(head_at);
        pitches.push_back(m.block().head_pitch());
    }
    EXPECT_EQ(pitches, (std::vector<s16>{113, 226, 339, 452, 512, 512}));
    EXPECT_EQ(guest_read32(m.ctx, part_at(9)) & 0x40, 0x40u);
    const auto parts = m.only(anim_part_matrix::address);
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].a0, skeleton_at);
    EXPECT_EQ(parts[0].a1, 9u);
    // The last call's matrix must hold the cosine of the clamped pitch, 512, and not of the
    // unclamped 700.
    EXPECT_EQ(gte_matrix(m.ctx, parts[5].a2).at_rc(1, 1), table_cosine(m.ctx, 512));
    EXPECT_EQ(m.only(object_anim_apply_request::address).size(), 6u);
    EXPECT_EQ(m.only(angles_toward_point_short::address)[0].a0, past_at);
    EXPECT_EQ(m.only(angles_toward_point_short::address)[0].a1, object_at + 68);

    // Pitches that fold: level gives 0; a small upward pitch turns down.
    struct fold_case {
        // 4000 gives 96, within one step, so it is reached at once. 3600 gives 496, and from -512
        // one step leads to -399. 2048 is its own negative and counts as positive, so 300 rises to
        // 413.
        s16 r;
        s16 start, expected;
    } folds[] = {{0, 0, 0}, {100, 0, -100}, {4000, 0, 96}, {2048, 300, 413}, {3600, -512, -399}};
    for (const fold_case& f : folds) {
        m.answer_angles[0] = f.r;
        m.block().set_head_pitch(f.start);
        m.run(head_at);
        EXPECT_EQ(m.block().head_pitch(), f.expected) << f.r;
    }

    // The pitch goes from -399 to 0 in one frame, without the 113 limit. The matrix count stays at
    // 11, so the reset frame builds no head matrix.
    m.actor().set_control_word(0);  // aim off: reset at once
    m.run(head_at);
    EXPECT_EQ(m.block().head_pitch(), 0);
    EXPECT_EQ(guest_read32(m.ctx, part_at(9)) & 0x40, 0u);
    EXPECT_EQ(m.only(anim_part_matrix::address).size(), 6u + 5u);
}

// The fold bound: 4096 - 2047 = 2049 folds to -2047 and the head turns down
// (clamped to -512); 4096 - 2049 = 2047 does not fold and the head turns up.
TEST(area6_crawler_looks, head_pitch_folds_from_2049_on) {
    struct fold_case { s16 r, expected; };
    // Starting from 0, one frame moves the full 113 toward either clamp, so the sign alone tells
    // which way the angle folded.
    for (const fold_case f : {fold_case{2047, -113}, fold_case{2049, 113}}) {
        crawler_machine m;
        m.actor().set_target(target_at);
        m.actor().set_control_word(0x200000);
        m.answer_angles[0] = f.r;
        m.block().set_head_pitch(0);
        m.run(head_at);
        EXPECT_EQ(m.block().head_pitch(), f.expected) << f.r;
    }
}
