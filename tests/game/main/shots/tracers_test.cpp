#include <gtest/gtest.h>

#include <cmath>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_primitive.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 view_at = 0x80140000, slots_at = 0x80140100, first_at = 0x80141000, second_at = 0x80141200,
              own_a_at = 0x80141400, own_b_at = 0x80141440, place_a_at = 0x80141480, place_b_at = 0x801414c0,
              prims_at = 0x80141500, frames_at = 0x80141600, muzzle_at = 0x80141700, point_at = 0x80141740,
              start_at = 0x80141780, end_at = 0x801417a0;

// The seed that makes the next draw of the game's generator give `value` (its
// bits 16..30; the others 0).
u32 seed_for(u32 value) {
    u32 inverse = 1;  // of 0x41c64e6d modulo 2^32, by Newton steps
    // Any odd number is its own inverse modulo 2, and each step doubles the number of correct low
    // bits: 1, 2, 4, 8, 16, 32. Five steps therefore cover the whole word; fewer would leave wrong
    // high bits, the ones a draw is taken from.
    for (int i = 0; i < 5; ++i) inverse *= 2 - 0x41c64e6du * inverse;
    return ((value << 16) - 12345u) * inverse;
}
// Mirrors one step of the guest generator on the caller's copy, so the order of calls here must
// match the order of draws in the routine under test.
u32 draw(u32& seed) {
    seed = seed * 0x41c64e6du + 12345u;
    return (seed >> 16) & 0x7fff;
}

// Two instances with their own matrices and placements; the first has a
// primitive buffer; five texture frames and the size switch table.
struct tracer_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    mesh_instance first{ctx, first_at}, second{ctx, second_at};
    u32 created = first_at;

    tracer_fixture() {
        seed_maths_tables(ctx);
        // an exact root, so the lengths below are the segment's
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::lround(std::sqrt((double)(s32)c.a0())); });
        main_view.set(ctx, view_at);
        first.set_local_matrix(own_a_at), first.set_placement(place_a_at), first.set_primitives(prims_at);
        second.set_local_matrix(own_b_at), second.set_placement(place_b_at);
        first.set_flags(0x11), second.set_flags(0x11);
        const u32 cases[5] = {0x8006b744, 0x8006b810, 0x8006b8d8, 0x8006b9a0, 0x8006ba24};
        for (u32 i = 0; i < 5; ++i) guest_write32(ctx, 0x800be558 + 4 * i, cases[i]);
        const u32 words[5] = {0x800d46e4, 0x800d46e8, 0x800d46ec, 0x800d46f0, 0x800d46f4};
        for (u32 i = 0; i < 5; ++i) {
            const u32 f = frames_at + 16 * i;
            guest_write32(ctx, words[i], f);
            // Each halfword encodes its frame and offset, so a wrong read shows where it came
            // from: 0x206 is frame 2, offset 6.
            for (u32 k = 4; k < 16; k += 2) guest_write16(ctx, f + k, (u16)(0x100 * i + k));
        }
        // `created` is read when the call happens, so a test can set it to 0 after construction to
        // make creation fail.
        log.watch(mesh_instance_create::address, 0, [this](guest_context& c) { c.v0() = created; });
        // The asset address tells the two flash instances apart. With `created` at 0 both requests
        // fail, not just the first.
        log.watch(mesh_instance_from_asset::address, 0,
                  [this](guest_context& c) { c.v0() = c.a0() == 0x800d8e48 ? created : (created ? second_at : 0); });
        log.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       mesh_instance_use_polar_shape::address, matrix_look_at::address});
    }
};

TEST(tracer_place, visible_length_and_offset_from_the_random_draws) {
    struct row {
        u32 r;
        s16 length;
        s32 visible;
    };
    // The visible part is length * (64 + r % 1024) / 1088. With r = 512 and length 2000 that is
    // 2000 * 576 / 1088 = 1058; r = 0x7fff leaves the remainder 1023, so it matches the row above
    // it. The zero length row covers a shot whose ends coincide.
    for (const row& w : {row{0, 1088, 64}, row{1023, 1088, 1087}, row{0x7fff, 1088, 1087}, row{1023, 0, 0},
                         row{512, 2000, 2000 * 576 / 1088}}) {
        tracer_fixture f;
        u32 seed = seed_for(w.r);
        game_random_seed.set(f.ctx, seed);
        // The first draw has already been used for the visible length; it is stepped over here to
        // reach the one that sets the offset.
        draw(seed);
        const u32 second = draw(seed);
        const short_vector s(f.ctx, start_at), e(f.ctx, end_at);
        s.set_x(100), s.set_y(-50), s.set_z(10);
        e.set_x(100), e.set_y(-50), e.set_z((s16)(10 + w.length));
        call<tracer_place>(f.ctx, first_at, s, e);
        const gte_matrix own(f.ctx, own_a_at), place(f.ctx, place_a_at);
        EXPECT_EQ(own.m(8), w.visible) << w.r << " " << w.length;
        // The ribbon may start anywhere that keeps it inside the segment. For length 1088 and
        // visible 64 the offset is the second draw modulo 1024. When nothing is left over the
        // remainder would divide by zero, so the offset is 0.
        const s32 offset = w.visible != w.length ? (s32)second % (w.length - w.visible) : 0;
        EXPECT_EQ(place.t(0), 100);
        EXPECT_EQ(place.t(1), -50);
        EXPECT_EQ(place.t(2), 10 + offset) << w.r << " " << w.length;
        // Only bit 0, the hidden bit, may be cleared; bit 4 was set by the fixture and has to
        // survive.
        EXPECT_EQ(f.first.flags(), 0x10u);
        const auto looks = f.log.to(matrix_look_at::address);
        ASSERT_EQ(looks.size(), 1u);
        EXPECT_EQ(looks[0].a0, place_a_at);
        // The ribbon is aimed at the true end of the segment, not at the end of its visible part.
        EXPECT_EQ(long_vector(f.ctx, looks[0].a1).z(), 10 + w.length);
        EXPECT_EQ(looks[0].a2, target_up_vector);
    }
}

TEST(tracer_create, makes_a_hidden_facing_ribbon_or_leaves_the_slot_empty) {
    {
        tracer_fixture f;
        // Starts from clear flags so that the hidden bit checked below must come from the creation
        // itself.
        f.first.set_flags(0);
        call<tracer_create>(f.ctx, slots_at, s16(-300));
        EXPECT_EQ(guest_read32(f.ctx, slots_at), first_at);
        EXPECT_EQ(gte_matrix(f.ctx, own_a_at).m(4), -300);
        EXPECT_EQ(f.first.fade(), 1536);
        EXPECT_EQ(f.first.flags(), 1u);
        EXPECT_EQ(f.first.draw_mode(), 2);
        EXPECT_EQ(f.log.order(),
                  (std::vector<u32>{mesh_instance_create::address, mesh_instance_use_polar_shape::address,
                                    mesh_instance_attach::address}));
        EXPECT_EQ(f.log.calls[0].a0, 0x800d8ddcu);
        EXPECT_EQ(f.log.calls[2].a0, first_at);
        EXPECT_EQ(f.log.calls[2].a1, view_at);
        EXPECT_EQ(f.log.calls[2].a2, 0u);
    }
    {
        tracer_fixture g;  // no instance: the slot stays 0 and every use passes it by
        g.created = 0;
        // A nonzero leftover proves that a failed creation writes 0 to the slot instead of leaving
        // it untouched.
        guest_write32(g.ctx, slots_at, 0xdead);
        call<tracer_create>(g.ctx, slots_at, s16(5));
        EXPECT_EQ(guest_read32(g.ctx, slots_at), 0u);
        EXPECT_EQ(g.log.order(), (std::vector<u32>{mesh_instance_create::address}));
        call<tracer_place>(g.ctx, 0u, short_vector(g.ctx, start_at), short_vector(g.ctx, end_at));
        call<mesh_instance_hide>(g.ctx, 0u);
        call<mesh_slot_release>(g.ctx, slots_at);
        // Still just the one creation: placing, hiding and releasing an absent instance reach none
        // of the watched calls.
        EXPECT_EQ(g.log.order(), (std::vector<u32>{mesh_instance_create::address}));
    }
}

TEST(muzzle_flash, create_show_hide_and_release) {
    tracer_fixture f;
    call<muzzle_flash_create>(f.ctx, slots_at, slots_at + 4);
    EXPECT_EQ(guest_read32(f.ctx, slots_at), first_at);
    EXPECT_EQ(guest_read32(f.ctx, slots_at + 4), second_at);
    EXPECT_EQ(f.first.draw_mode(), 2);
    EXPECT_EQ(f.second.depth_bias(), -5);
    EXPECT_EQ(f.log.to(mesh_instance_attach::address).size(), 2u);

    const gte_matrix muzzle(f.ctx, muzzle_at);
    // Nine different entries, so that checking the first and the last exposes a copy that is cut
    // short or shifted.
    for (u32 i = 0; i < 9; ++i) muzzle.set_m(i, (s16)(i + 1));
    const long_vector p(f.ctx, point_at);
    // 70000 does not fit in 16 bits, so the translation must be copied as full words.
    p.set_x(70000), p.set_y(-5), p.set_z(9);
    call<muzzle_flash_show>(f.ctx, first_at, second_at, muzzle, p, s16(4096));
    for (u32 place : {place_a_at, place_b_at}) {
        const gte_matrix g(f.ctx, place);
        EXPECT_EQ(g.t(0), 70000);
        EXPECT_EQ(g.m(8), 9);
        EXPECT_EQ(g.m(0), 1);
    }
    EXPECT_EQ(f.first.flags() & 1, 0u);
    EXPECT_EQ(f.second.flags() & 1, 0u);

    call<mesh_instance_pair_hide>(f.ctx, first_at, second_at);
    EXPECT_EQ(f.first.flags() & 1, 1u);
    EXPECT_EQ(f.second.flags() & 1, 1u);
    call<mesh_instance_hide>(f.ctx, 0u);

    call<mesh_slot_pair_release>(f.ctx, slots_at, slots_at + 4);
    call<mesh_slot_pair_release>(f.ctx, slots_at,
                                 slots_at + 4);  // twice: the second finds 0
    const auto released = f.log.to(mesh_instance_release_chain::address);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0].a0, first_at);
    EXPECT_EQ(released[1].a0, second_at);
    EXPECT_EQ(guest_read32(f.ctx, slots_at), 0u);
}

TEST(muzzle_flash, failed_creations_leave_empty_slots_that_every_use_passes_by) {
    tracer_fixture f;
    f.created = 0;
    guest_write32(f.ctx, slots_at, 0xdead), guest_write32(f.ctx, slots_at + 4, 0xbeef);
    call<muzzle_flash_create>(f.ctx, slots_at, slots_at + 4);
    EXPECT_EQ(guest_read32(f.ctx, slots_at), 0u);
    EXPECT_EQ(guest_read32(f.ctx, slots_at + 4), 0u);
    call<muzzle_flash_show>(f.ctx, 0u, 0u, gte_matrix(f.ctx, muzzle_at), long_vector(f.ctx, point_at), s16(4096));
    call<mesh_instance_pair_hide>(f.ctx, 0u, 0u);
    call<mesh_slot_pair_release>(f.ctx, slots_at, slots_at + 4);
    // Two entries show that the second instance is still requested after the first request has
    // failed.
    EXPECT_EQ(f.log.order(), (std::vector<u32>{mesh_instance_from_asset::address, mesh_instance_from_asset::address}));
}

TEST(muzzle_flash_show, frame_and_size_by_the_seeded_switch_case) {
    for (u32 x = 0; x < 5; ++x) {
        // The largest first draw used is 4 + 5 * 6000 = 30004, still within the generator's 15
        // bits.
        for (u32 j : {0u, 1u, 6000u}) {  // first draws x, x + 5, ...: all choose case x
            tracer_fixture f;
            u32 seed = seed_for(x + 5 * j);
            game_random_seed.set(f.ctx, seed);
            draw(seed);
            mesh_primitive q(f.ctx, prims_at);
            q.set_page_byte(0x61);
            const u32 size_draw = draw(seed);
            const bool rotated = x < 3;
            // Cases 0, 1 and 2 take frames 2, 3 and 4 with turned texture corners; cases 3 and 4
            // take frames 0 and 1 upright.
            const u32 frame = frames_at + 16 * (x < 3 ? x + 2 : x - 3);
            // Replaces the low bits of the page byte while the 0x60 already there stays: 0x61
            // becomes 0x6c. A plain OR would give 0x6d.
            guest_write8(f.ctx, frame + 10, 0x0c);
            call<muzzle_flash_show>(f.ctx, first_at, second_at, gte_matrix(f.ctx, muzzle_at),
                                    long_vector(f.ctx, point_at), s16(4096));
            // With base 4096 the turned cases start from a half, 2048, and the upright ones from
            // three quarters, 3072. Both add the second draw modulo half the base.
            const s32 size = (rotated ? 2048 : 3072) + (s32)(size_draw % 2048);
            EXPECT_GE(size, rotated ? 2048 : 3072);
            EXPECT_LE(size, rotated ? 4095 : 5119);
            for (u32 own : {own_a_at, own_b_at}) {
                const gte_matrix g(f.ctx, own);
                // A word packs two 16-bit entries, so words 0, 2 and 4 carry the diagonal in their
                // low halves. Comparing whole words also proves that the entries beside it are
                // zero.
                EXPECT_EQ(g.rotation_word(0), (u32)size) << x;
                EXPECT_EQ(g.rotation_word(1), 0u);
                EXPECT_EQ(g.rotation_word(2), (u32)size);
                EXPECT_EQ(g.rotation_word(3), 0u);
                EXPECT_EQ(g.rotation_word(4), (u32)size);
            }
            EXPECT_EQ(q.colour_lookup(), guest_read16(f.ctx, frame + 6)) << x;
            EXPECT_EQ(q.page_byte(), 0x6c) << x;
            const u16 a = guest_read16(f.ctx, frame + 4), b = guest_read16(f.ctx, frame + 8),
                      c = guest_read16(f.ctx, frame + 12), d = guest_read16(f.ctx, frame + 14);
            // Turning swaps the first two corners with the last two: frame 2 gives 0x20c, 0x20e,
            // 0x204, 0x208.
            const std::array<u16, 4> want = rotated ? std::array<u16, 4>{c, d, a, b} : std::array<u16, 4>{a, b, c, d};
            EXPECT_EQ((std::array<u16, 4>{q.texture_pair(0), q.texture_pair(1), q.texture_pair(2), q.texture_pair(3)}),
                      want)
                << x;
        }
    }
}

TEST(muzzle_flash_show, base_size_below_two_takes_the_guest_division_by_zero) {
    // For 1 and 0 the half and the quarter both truncate to 0, which leaves only the remainder
    // term, here with a divisor of 0.
    for (s16 base : {s16(1), s16(0)}) {
        tracer_fixture f;
        u32 seed = seed_for(3);  // a straight case: B/2 + B/4 + rand mod B/2
        game_random_seed.set(f.ctx, seed);
        draw(seed);
        const u32 size_draw = draw(seed);
        call<muzzle_flash_show>(f.ctx, first_at, second_at, gte_matrix(f.ctx, muzzle_at), long_vector(f.ctx, point_at),
                                base);
        // the remainder of a division by zero is the dividend
        EXPECT_EQ(gte_matrix(f.ctx, own_a_at).rotation_word(0), size_draw) << base;
    }
}

}  // namespace
