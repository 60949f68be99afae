// Level 6a's blast sequence against stand-in services: the start's casts,
// removals and item registration, the fire and pause cycle with its random
// points (a reference generator), the idle state, and the end.
#include <gtest/gtest.h>

#include <array>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/overlays/level_6/tovak6a_blast.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

// Drives a blast sequence through its start, update and end calls and checks the guest memory and
// service calls that result. A state and a counter in the image steer the update: state 0 idles,
// state 1 fires and moves to 2, and state 2 counts down before returning to 1. A firing picks
// random entries from a list of geometry points, one for an explosion and four to aim the items'
// matrices. The item updates run in every state. A second generator started from the same seed
// predicts the picks, so the number and order of draws matter.
u32 at(u32 offset) { return image + offset; }
constexpr u32 centre = 0x80150000, points = 0x80151000, player = 0x80152000;
// Four items of 32 bytes fill the 128 bytes up to matrix_0, where four matrices of 32 bytes follow
// in the same order.
constexpr u32 item_0 = image + 0x1da28, matrix_0 = image + 0x1daa8;
constexpr u32 create = registered_item_create::address, update = registered_item_update::address,
              release = registered_item_release::address, collect = world_geometry_collect_coarse::address,
              del = object_post_delete::address;

// Geometry entry k points at (10k, 1000 + k, the k-th of a cycle of z values).
s16 entry_z(u32 k) { return (s16)(k % 3 == 0 ? 0 : k % 3 == 1 ? 50 : -50); }

// Extends the level machine with a prepared point list and stubs that copy coordinates out of
// guest memory during the call, before the script can reuse those buffers for the next item.
struct blast_machine : level_6_machine {
    u32 collected = 0;
    std::vector<std::array<s32, 3>> blasts, origins, targets;
    std::map<u32, u32> answers;  // message 1 to 8404, by argument

    blast_machine() : level_6_machine("tovak6a", 0x1fc40) {
        // A fixed seed makes the draws repeatable; tests copy it into the reference generator
        // before they call the update.
        game_random_seed.set(ctx, 0x2468ace1);
        player_object.set(ctx, player);
        cutscene_current.set(ctx, record_at);
        objects[8224] = {centre, 1};
        const game_object c(ctx, centre);
        c.set_position(0, 111), c.set_position(1, 222), c.set_position(2, 333);
        // Each table entry is 8 bytes and its first word points to three 16-bit coordinates. The
        // 64 entries take 512 bytes and end exactly at item_0, so a larger index would land in the
        // items.
        for (u32 k = 0; k < 64; ++k) {
            const u32 p = points + 8 * k;
            guest_write32(ctx, at(0x1d828 + 8 * k), p);
            guest_write16(ctx, p, (u16)(10 * k));
            guest_write16(ctx, p + 2, (u16)(1000 + k));
            guest_write16(ctx, p + 4, (u16)entry_z(k));
        }
        const auto triple = [this](u32 a) {
            return std::array<s32, 3>{(s32)guest_read32(ctx, a), (s32)guest_read32(ctx, a + 4),
                                      (s32)guest_read32(ctx, a + 8)};
        };
        // The stub only reports a count. The entries it claims to have found are the ones written
        // above, so a count over 64 tests the script's own limit.
        stub_at<world_geometry_collect_coarse>([=, this](guest_context& c) {
            record(collect, c);
            c.v0() = collected;
        });
        stub_at<explosion_spawn>([=, this](guest_context& c) {
            record(explosion_spawn::address, c, 1);
            blasts.push_back(triple(c.a1()));
        });
        stub_at<angles_toward_point>([=, this](guest_context& c) {
            origins.push_back(triple(c.a0()));
            targets.push_back(triple(c.a1()));
            EXPECT_EQ(c.a3(), 1u);
            // A marker for the computed angles; the rotation stub below checks that the same word
            // reaches it.
            guest_write32(c, c.a2(), 0x01230456);
        });
        stub_at<rotation_from_angles>([this](guest_context& c) {
            record(rotation_from_angles::address, c, 2);
            EXPECT_EQ(guest_read32(c, c.a0()), 0x01230456u);
        });
        // Replaces the fixture's stub because the answer here depends on the third argument, which
        // the fixture's reply function is not given. An argument that is not listed answers 0.
        stub_at<object_send_message>([this](guest_context& c) {
            record(send, c);
            c.v0() = c.a0() == 8404 && c.a1() == 1 ? answers[c.a2()] : 0;
        });
        watch<registered_item_create, registered_item_update, registered_item_release, camera_shake_start,
              object_face_point>();
    }
    u16 state() { return guest_read16(ctx, at(0x155f0)); }
    u16 counter() { return guest_read16(ctx, at(0x155f2)); }
    u32 item_flags(u32 i) { return guest_read32(ctx, item_0 + 32 * i + 4); }
    gte_matrix matrix(u32 i) { return gte_matrix(ctx, matrix_0 + 32 * i); }
    std::array<s32, 3> entry(u32 k) { return {(s32)(10 * k), (s32)(1000 + k), entry_z(k)}; }
    // Writes both halfwords directly, so a test can begin at any point of the cycle without going
    // through the routine that clears the counter.
    void set_state(u16 s, u16 n) {
        guest_write16(ctx, at(0x155f0), s);
        guest_write16(ctx, at(0x155f2), n);
    }
    std::vector<timed_call> updates() const { return to({update}); }
};

// Builds the expected calls of one service for the four items in order, all at frame 0.
std::vector<timed_call> four(u32 service, u32 a1 = 0) {
    std::vector<timed_call> out;
    for (u32 i = 0; i < 4; ++i) out.push_back({service, item_0 + 32 * i, a1, 0, 0});
    return out;
}

}  // namespace

TEST(tovak6a_blast, start_casts_shakes_removes_and_registers_four_items) {
    blast_machine m;
    m.objects[8373] = {0x80153000, 1};
    m.objects[8374] = {0x80154000, 0};  // an entity: not deleted
    for (u32 i = 0; i < 4; ++i) {
        // Old flags, matrix values and a translation are planted so the test can tell what the
        // start resets from what it leaves alone.
        guest_write32(m.ctx, item_0 + 32 * i + 4, 0xff);
        for (u32 k = 0; k < 9; ++k) m.matrix(i).set_m(k, 7);
        m.matrix(i).set_t(0, 55);
    }
    m.set_state(0, 9);
    call<level6a_blast_sequence_start>(m.ctx);
    EXPECT_EQ(m.to({bind_player, object_face_point::address, bind, camera_shake_start::address, del}),
              (std::vector<timed_call>{{bind_player, 0, at(0x15798), 0, 0},
                                       {object_face_point::address, at(0x157a8), 0, 0, 0},
                                       {bind, 1, 8224, 0, 0},
                                       {camera_shake_start::address, 1, 32, 330, 0},
                                       {del, 0x80153000, 1, 0, 0}}));
    EXPECT_EQ(cutscene_record(m.ctx, record_at).focus(), player);
    std::vector<timed_call> creates;
    for (u32 i = 0; i < 4; ++i) creates.push_back({create, at(0x15618), item_0 + 32 * i, matrix_0 + 32 * i, 0});
    EXPECT_EQ(m.to({create}), creates);
    for (u32 i = 0; i < 4; ++i) {
        // Only bit 2 is cleared, which turns 0xff into 0xfd.
        EXPECT_EQ(m.item_flags(i), 0xfdu) << i;
        // This is the identity in fixed point, where 4096 stands for 1. Nine 16-bit cells are
        // packed two to a word, so the diagonal falls in words 0, 2 and 4. The last cell is read
        // as a halfword because the upper half of its word is not part of the rotation.
        const u32 words[5] = {4096, 0, 4096, 0, 4096};
        for (u32 w = 0; w < 4; ++w) EXPECT_EQ(guest_read32(m.ctx, matrix_0 + 32 * i + 4 * w), words[w]) << i;
        EXPECT_EQ(guest_read16(m.ctx, matrix_0 + 32 * i + 16), 4096u) << i;
        EXPECT_EQ(m.matrix(i).t(0), 55) << i;
    }
    EXPECT_EQ(m.state(), 1);
    EXPECT_EQ(m.counter(), 0);
}

TEST(tovak6a_blast, missing_centre_goes_idle_and_still_updates_the_items) {
    blast_machine m;
    m.objects.erase(8224);
    m.set_state(1, 0);
    call<level6a_blast_sequence_update>(m.ctx);
    // Without the centre object the state drops to 0 and no points are collected, yet the four
    // updates still happen in the same call.
    EXPECT_EQ(m.state(), 0);
    EXPECT_TRUE(m.to({collect}).empty());
    EXPECT_EQ(m.updates(), four(update));
    // Idle: the aim bits are cleared every call.
    for (u32 i = 0; i < 4; ++i) guest_write32(m.ctx, item_0 + 32 * i + 4, 0x7);
    call<level6a_blast_sequence_update>(m.ctx);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m.item_flags(i), 0x5u) << i;
    EXPECT_EQ(m.updates().size(), 8u);
}

TEST(tovak6a_blast, a_firing_draws_five_points_and_the_pause_lasts_seven_calls) {
    struct row {
        u32 collected;  // the collector's answer
        u32 used;       // entries the draws choose from
    };
    // The count is capped at 64, so 100 draws from the same entries as 64. With 0 the modulo would
    // divide by zero, so that case must draw nothing, yet it still enters the pause.
    for (const row r : {row{5, 5}, row{64, 64}, row{100, 64}, row{0, 0}}) {
        blast_machine m;
        m.collected = r.collected;
        m.set_state(1, 0);
        reference_lcg lcg{game_random_seed(m.ctx)};
        call<level6a_blast_sequence_update>(m.ctx);
        const auto c = m.to({collect});
        ASSERT_EQ(c.size(), 1u) << r.collected;
        EXPECT_EQ(c[0].a1, 2000u) << r.collected;
        EXPECT_EQ(c[0].a2, 64u) << r.collected;
        EXPECT_EQ(guest_read32(m.ctx, c[0].a0), 111u) << r.collected;
        EXPECT_EQ(m.state(), 2) << r.collected;
        EXPECT_EQ(m.counter(), 6) << r.collected;
        EXPECT_EQ(m.updates(), four(update)) << r.collected;
        if (r.used == 0) {
            EXPECT_EQ(game_random_seed(m.ctx), lcg.seed) << "no draws";
            EXPECT_TRUE(m.blasts.empty());
            EXPECT_TRUE(m.origins.empty());
            continue;
        }
        // The explosion takes the first draw and the items take the next four in order; the
        // reference generator must be advanced in the same sequence.
        EXPECT_EQ(m.blasts, (std::vector<std::array<s32, 3>>{m.entry(lcg.next() % r.used)})) << r.collected;
        EXPECT_EQ(m.to({explosion_spawn::address})[0].a0, at(0x155f4));
        ASSERT_EQ(m.targets.size(), 4u);
        for (u32 i = 0; i < 4; ++i) {
            const auto t = m.entry(lcg.next() % r.used);
            EXPECT_EQ(m.targets[i], t) << r.collected << " " << i;
            // Only the origin's z depends on the target. Entry 1 has z 50 and gives 432, while
            // entry 2 with z -50 gives -399.
            const std::array<s32, 3> o = {-3970, -1298, t[2] > 0 ? 432 : -399};
            EXPECT_EQ(m.origins[i], o) << r.collected << " " << i;
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.matrix(i).t(k), o[k]) << i;
            EXPECT_EQ(m.item_flags(i) & 2, 2u) << i;
        }
        EXPECT_EQ(game_random_seed(m.ctx), lcg.seed) << "five draws";
    }
    // z exactly 0 takes the far origin.
    {
        blast_machine m;
        m.collected = 1;  // entry 0: z 0
        m.set_state(1, 0);
        call<level6a_blast_sequence_update>(m.ctx);
        // With one entry each draw modulo 1 is 0, so every item aims at entry 0 whatever the seed.
        for (const auto& o : m.origins) EXPECT_EQ(o[2], -399);
    }
    // The pause: seven calls find the counter at 6 .. 0, the eighth fires.
    blast_machine m;
    m.collected = 3;
    m.set_state(1, 0);
    call<level6a_blast_sequence_update>(m.ctx);
    // The call that finds 0 only switches back to state 1 and does not fire, so six stored in the
    // counter gives a pause of seven calls.
    for (int n = 6; n >= 0; --n) {
        EXPECT_EQ(m.state(), 2) << n;
        EXPECT_EQ(m.counter(), n);
        call<level6a_blast_sequence_update>(m.ctx);
    }
    EXPECT_EQ(m.state(), 1);
    EXPECT_EQ(m.to({collect}).size(), 1u);
    call<level6a_blast_sequence_update>(m.ctx);
    EXPECT_EQ(m.to({collect}).size(), 2u);
    // One firing, seven pause calls and a second firing make nine calls, each updating four items.
    EXPECT_EQ(m.updates().size(), 4u * 9);
}

TEST(tovak6a_blast, end_finishes_the_answers_deletes_the_centre_and_releases) {
    struct row {
        const char* name;
        u32 first, second;
        bool centre_live;
    };
    constexpr u32 a = 0x80155000, b = 0x80156000;
    // The last row keeps the centre's address but gives it kind 0, so the end must go by the kind
    // and not delete it.
    for (const row r : {row{"both", a, b, true}, row{"second 0", a, 0, true}, row{"none, no centre", 0, 0, false}}) {
        blast_machine m;
        m.answers = {{0, r.first}, {1, r.second}};
        if (!r.centre_live) m.objects[8224] = {centre, 0};
        guest_write16(m.ctx, a + 14, 0x0002);
        guest_write16(m.ctx, b + 14, 0x0004);
        guest_write16(m.ctx, 0x800f9204, 0x0001);  // render flags
        call<level6a_blast_sequence_end>(m.ctx);
        // Both questions are asked even when the first answer is 0.
        EXPECT_EQ(m.to({send}), (std::vector<timed_call>{{send, 8404, 1, 0, 0}, {send, 8404, 1, 1, 0}})) << r.name;
        // A non-zero answer is used as an address, and bit 0x1000 is added to its halfword at
        // offset 14 without losing the old bits: 0x0002 becomes 0x1002. A zero answer leaves the
        // planted value unchanged.
        EXPECT_EQ(guest_read16(m.ctx, a + 14), r.first ? 0x1002u : 0x0002u) << r.name;
        EXPECT_EQ(guest_read16(m.ctx, b + 14), r.second ? 0x1004u : 0x0004u) << r.name;
        const std::vector<timed_call> deleted =
            r.centre_live ? std::vector<timed_call>{{del, centre, 1, 0, 0}} : std::vector<timed_call>{};
        EXPECT_EQ(m.to({del}), deleted) << r.name;
        EXPECT_EQ(m.to({release}), four(release)) << r.name;
        EXPECT_EQ((s16)guest_read16(m.ctx, 0x800f920c), 380) << r.name;
        EXPECT_EQ((s16)guest_read16(m.ctx, 0x800f920e), 8192) << r.name;
        EXPECT_EQ(guest_read16(m.ctx, 0x800f9206), 1u) << r.name;
        // Bits 2 and 4 are added to the 1 that was there before, giving 7.
        EXPECT_EQ(guest_read16(m.ctx, 0x800f9204), 0x7u) << r.name;
    }
}

TEST(tovak6a_blast, state_set_clears_the_counter) {
    blast_machine m;
    // The counter starts at 4 so that a routine storing only the state would be caught.
    m.set_state(2, 4);
    call<level6a_blast_state_set>(m.ctx, 1u);
    EXPECT_EQ(m.state(), 1);
    EXPECT_EQ(m.counter(), 0);
}
