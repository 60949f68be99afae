// Level 3b's combination dials.
#include "game/overlays/level_3b_3g/tovak3b.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/interact_point.h"
#include "game/records/mesh_instance.h"
#include "tests/game/overlays/level_3b_3g/level_3b_3d_fixture.h"

using namespace level_3b_3d_test;

namespace {

constexpr u32 object_at = 0x80150000, block_at = 0x80150200, entity_at = 0x80150400, mesh_at = 0x80151000,
              prims_at = 0x80151100;

// Lays out the object, its entity and private block, the dial tables in the image and a mesh of
// five primitives. The start values go just into the image; the entity's dial bytes stay unset
// until create runs or a test writes them.
struct dials_machine : level_machine {
    std::vector<s32> pitches;
    s32 hum_handle = 0x55;
    dials_machine(std::array<u8, 4> start, std::array<u8, 4> solution, u32 flags_a = 0) : level_machine("tovak3b", 0x112ec) {
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        o.set_flags_a(flags_a);
        for (u32 k = 0; k < 4; ++k) {
            guest_write8(ctx, image + 0x100c4 + k, start[k]);
            guest_write8(ctx, image + 0x100c8 + k, solution[k]);
            guest_write8(ctx, image + 0x100ac + k, (u8)(k + 1));  // dial k on primitive k + 1
        }
        // Value v is shown as 100 + v. Slot 0 is filled too, so a dial wrongly shown at value 0
        // would leave a visible 100.
        for (u32 v = 0; v < 5; ++v) guest_write16(ctx, image + 0x100b0 + 4 * v, (u16)(100 + v));
        guest_write32(ctx, mesh_at + 48, prims_at);
        guest_write16(ctx, mesh_at + 38, 5);
        stub_at<mesh_instance_from_asset>([](guest_context& c) { c.v0() = mesh_at; });
        // The two sounds are told apart by address: one is the click, whose pitch is the fifth
        // argument at sp + 16, the other the hum, whose handle is returned for the block to keep.
        stub_at<sound_play>([this](guest_context& c) {
            if (c.a0() == image + 0xc1c0) pitches.push_back((s32)guest_read32(c, c.sp() + 16));
            if (c.a0() == image + 0xc1a4) record(sound_play::address, c);
            c.v0() = c.a0() == image + 0xc1a4 ? (u32)hum_handle : 0;
        });
    }
    u8 dial(u32 k) { return guest_read8(ctx, entity_at + 52 + k); }
    // The block holds the mesh address, then four 48-byte interact points from +4, then the hum's
    // handle at 4 + 4 * 48 = 196. Writing 4 at +8 of a point marks its dial as used.
    void use(u32 k) { guest_write32(ctx, block_at + 4 + 48 * k + 8, 4); }
    s16 shown(u32 prim) { return (s16)guest_read16(ctx, prims_at + 32 * prim + 16); }
};

}  // namespace

TEST(combination_dials, create_sets_the_start_or_solution_values_and_shows_them) {
    for (u32 flags : {0x0u, 0x10u}) {
        dials_machine m({1, 2, 3, 4}, {4, 3, 2, 1}, flags);
        call<combination_dials_create>(m.ctx);
        for (u32 k = 0; k < 4; ++k) {
            // With flag 0x10 the solution {4, 3, 2, 1} is expected, which is 4 - k; without it the
            // start values, k + 1.
            const u8 v = flags ? (u8)(4 - k) : (u8)(k + 1);
            EXPECT_EQ(m.dial(k), v);
            // The same word must be in all four slots of the primitive, not just in the first.
            for (u32 c = 0; c < 4; ++c) EXPECT_EQ((s16)guest_read16(m.ctx, prims_at + 32 * (k + 1) + 16 + 2 * c), 100 + v);
        }
        EXPECT_EQ((s32)guest_read32(m.ctx, block_at + 196), -1);
        const auto points = m.to({interact_point_attach::address});
        ASSERT_EQ(points.size(), 4u);
        EXPECT_EQ(points[0].a0, block_at + 4 + 48 * 3);  // dial 3 first
        EXPECT_EQ(points[3].a0, block_at + 4);
    }
}

TEST(combination_dials, turning_clicks_with_the_values_pitch_and_solves_in_the_same_frame) {
    struct turn_case {
        std::array<u8, 4> start;
        std::vector<u32> used;
        std::array<u8, 4> after;
        std::vector<s32> pitches;  // dial 3 first
        bool solved;
    };
    const std::array<u8, 4> solution = {2, 1, 1, 1};
    // The pitch is 7680 + 64 * the new value: 1 gives 7744, 2 gives 7808, 4 gives 7936. In the
    // first row dial 1 is handled before dial 0, so its 7744 comes first. Solving needs no turn in
    // that frame, as the second row shows.
    const turn_case cases[] = {
        {{1, 4, 1, 1}, {0, 1}, {2, 1, 1, 1}, {7744, 7808}, true},  // 4 turns to 1; both turn before the check
        {{2, 1, 1, 1}, {}, {2, 1, 1, 1}, {}, true},                // already at the solution
        {{1, 1, 1, 3}, {3}, {1, 1, 1, 4}, {7936}, false},
        {{1, 1, 200, 1}, {2}, {1, 1, 1, 1}, {7744}, false},        // a disc value past 4 turns to 1
    };
    for (const turn_case& c : cases) {
        dials_machine m(c.start, solution);
        // Create is not run here, so the dial bytes are written straight into the entity.
        for (u32 k = 0; k < 4; ++k) guest_write8(m.ctx, entity_at + 52 + k, c.start[k]);
        for (u32 k : c.used) m.use(k);
        call<combination_dials_update>(m.ctx);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(m.dial(k), c.after[k]) << k;
        EXPECT_EQ(m.pitches, c.pitches);
        EXPECT_EQ(game_object(m.ctx, object_at).flags_a(), c.solved ? 0x10u : 0u);
    }
    // Solved: no turning and no display rewrite.
    dials_machine m({1, 1, 1, 1}, solution, 0x10);
    m.use(0);
    call<combination_dials_update>(m.ctx);
    EXPECT_EQ(m.dial(0), 0);
    EXPECT_TRUE(m.pitches.empty());
    // The primitive's word is still 0, which shows that a solved object leaves the display as it
    // was.
    EXPECT_EQ(m.shown(1), 0);
}

TEST(combination_dials, show_skips_values_outside_1_to_4_and_primitives_past_the_mesh) {
    dials_machine m({1, 1, 1, 1}, {1, 1, 1, 1});
    current_object.set(m.ctx, object_at);
    guest_write32(m.ctx, block_at, mesh_at);
    const u8 values[4] = {0, 5, 3, 4};
    for (u32 k = 0; k < 4; ++k) guest_write8(m.ctx, entity_at + 52 + k, values[k]);
    // The mesh has primitives 0 to 4, so index 5 is the first one outside. Dial 3 holds the valid
    // value 4, which leaves the index as the sole reason to skip it.
    guest_write8(m.ctx, image + 0x100ac + 3, 5);  // dial 3 on primitive 5 of 5
    call<combination_dials_show>(m.ctx);
    EXPECT_EQ(m.shown(1), 0);
    EXPECT_EQ(m.shown(2), 0);
    EXPECT_EQ(m.shown(3), 103);
    EXPECT_EQ(m.shown(4), 0);
    EXPECT_EQ((s16)guest_read16(m.ctx, prims_at + 32 * 5 + 16), 0);
}

TEST(combination_dials, the_hum_restarts_once_ended_and_release_stops_it) {
    dials_machine m({1, 1, 1, 1}, {2, 2, 2, 2});
    guest_write32(m.ctx, block_at, mesh_at);
    // A handle of -1 means that no hum is playing; the first update then starts one and stores
    // 0x55, which keeps the second update from starting another.
    guest_write32(m.ctx, block_at + 196, (u32)-1);
    call<combination_dials_update>(m.ctx);
    call<combination_dials_update>(m.ctx);  // still playing: not started again
    EXPECT_EQ(m.to({sound_play::address}),
              (std::vector<timed_call>{{sound_play::address, image + 0xc1a4, 0, object_at + 40, 0}}));
    EXPECT_EQ(guest_read32(m.ctx, m.calls.back().a0 ? block_at + 196 : 0), 0x55u);
    guest_write32(m.ctx, block_at + 196, (u32)-1);  // the sound service saw it end
    call<combination_dials_update>(m.ctx);
    EXPECT_EQ(m.to({sound_play::address}).size(), 2u);
    call<combination_dials_release>(m.ctx);
    EXPECT_EQ(m.to({sound_stop::address}), (std::vector<timed_call>{{sound_stop::address, 0x55, 1, 0, 0}}));
    // Release puts the handle back to -1 after the stop, and that is what makes a second release
    // send no further stop.
    EXPECT_EQ((s32)guest_read32(m.ctx, block_at + 196), -1);
    EXPECT_EQ(m.to({interact_point_unregister::address}).size(), 4u);
    call<combination_dials_release>(m.ctx);  // nothing playing: no stop
    EXPECT_EQ(m.to({sound_stop::address}).size(), 1u);
}
