/*
 * Checks how glow particles are started on a sphere, pulled towards the origin, reborn or ended on
 * arrival, and drawn as pairs of textured quads. The base fixture wires a group to its parameters,
 * state, elements and placement in guest memory; the drawing fixture adds a view, a texture frame,
 * an ordering table and packet space. Starting a burst hides the group, and updates skip a group
 * while it is hidden. Update and drawing both handle fewer particles while the firing bit is set
 * in the shared status word.
 */
#include <gtest/gtest.h>

#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/records/gpu_packet.h"
#include "game/records/texture_frame.h"
#include "runtime/core/gte.h"
#include "tests/game/main/weapons/arc_fixture.h"

namespace {

using namespace arc_test;

constexpr u32 group_at = 0x80180000, params_at = 0x80180100, owner_at = 0x80180200, state_at = 0x80180300,
              placement_at = 0x80180400, elements_at = 0x80181000, view_at = 0x80182000, frame_at = 0x80183000,
              ot_at = 0x80184000, packets_at = 0x80185000;

struct glow_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    particle_group g{ctx, group_at};
    glow_particle_params q{ctx, params_at};
    // Elements beyond the given capacity still have memory behind them, so tests can fill them and
    // see that they stay untouched.
    explicit glow_fixture(u8 capacity) {
        g.set_params(params_at);
        g.set_state(state_at);
        g.set_elements(elements_at);
        g.set_placement(placement_at);
        g.set_capacity(capacity);
        // The first word of the state leads to the owner, whose word at offset 8 the arrival test
        // uses to end the effect.
        guest_write32(ctx, state_at, owner_at);
        q.set_radius_min(500), q.set_radius_max(1000);
        q.set_speed_min(8), q.set_speed_max(16);
        q.set_acceleration(16);
        gte_matrix(ctx, placement_at).set_identity();
        // A fixed seed makes the random start points the same on each run.
        game_random_seed.set(ctx, 777);
        for (u32 a = 0; a < 4096; ++a) {
            const double t = a * 2 * M_PI / 4096;
            // One word per angle, sine in the low half and cosine in the high half. Without the
            // step through u16 a negative sine would fill the cosine's bits with ones: at 3072 the
            // sine is -4096, stored as 0xf000.
            const u32 sn = (u16)(s16)std::lround(4096 * std::sin(t)), cs = (u16)(s16)std::lround(4096 * std::cos(t));
            sine_cosine_table.set(ctx, a, cs << 16 | sn);
        }
        // Replaces the game's square root with the host's, cut to a whole number, with 0 for zero
        // or negative input.
        stub_at<fixed_sqrt>([](guest_context& c) {
            const s32 v = (s32)c.a0();
            c.v0() = v > 0 ? (u32)std::sqrt((double)v) : 0;
        });
    }
    glow_particle e(u32 i) const { return table_entry<glow_particle>(ctx, elements_at, i); }
    // Every element far out (900 units along x) and still.
    void spread(u32 n) {
        for (u32 i = 0; i < n; ++i) {
            // Positions are 16.16 fixed point, so 900 << 16 stands for 900 units.
            e(i).set_position(0, 900 << 16);
            e(i).set_position(1, 0), e(i).set_position(2, 0);
            for (u32 j = 0; j < 3; ++j) e(i).set_velocity(j, 0), e(i).set_acceleration(j, 0);
            e(i).set_flags(0);
        }
        // Element 0 already moves at -1, and the acceleration makes that -2 before the first step,
        // so it lands at 898.
        e(0).set_velocity(0, -(1 << 16));
        // The others start at rest and still move in the first update, because velocity takes up
        // the acceleration before position takes up velocity.
        for (u32 i = 0; i < n; ++i) e(i).set_acceleration(0, -(1 << 16));
    }
};

TEST(glow_particles_update, handles_18_or_20_particles_4_or_5_while_firing_never_more_than_the_group_holds) {
    struct row {
        bool wide, firing;
        u8 capacity;
        u32 moved;
    };
    // The number handled is the smaller of the capacity and 18, or 4 while firing; the wide twin
    // uses 20 and 5.
    for (const row& r : {row{false, false, 24, 18}, row{false, true, 24, 4}, row{true, false, 24, 20},
                         row{true, true, 24, 5}, row{true, false, 3, 3}, row{false, true, 2, 2}}) {
        glow_fixture f(r.capacity);
        // All 24 are filled even when the capacity is 2 or 3, so a step past the limit would show
        // as a moved element.
        f.spread(24);
        status_flag_word.set(f.ctx, r.firing ? status_bits::primary : 0u);
        if (r.wide) call<glow_particles_update_wide>(f.ctx, f.g);
        else call<glow_particles_update>(f.ctx, f.g);
        for (u32 i = 0; i < 24; ++i) {
            const bool moved = f.e(i).position(0) != (900 << 16);
            EXPECT_EQ(moved, i < r.moved) << r.wide << r.firing << (int)r.capacity << " " << i;
        }
        // Progress toward the origin from the largest radius: (1000 - d) x 4096 / 1000.
        EXPECT_EQ(f.e(0).progress(), (1000 - 898) * 4096 / 1000);
    }
    glow_fixture hidden(24);
    hidden.spread(24);
    hidden.g.set_flags(particle_group_bits::hidden);
    call<glow_particles_update>(hidden.ctx, hidden.g);
    EXPECT_EQ(hidden.e(0).position(0), 900 << 16);
}

TEST(glow_particles_update, arrivals_are_reborn_unless_the_owner_ends_the_effect) {
    struct row {
        bool wide, ending;
        s32 at;
        bool dead, reborn;
        u16 progress;  // of one that flies on: (1000 - d) x 4096 / 1000
    };
    // Arrival is below 16 units (below 100 for the wide twin): 16 and 100 fly on.
    for (const row& r : {row{false, false, 10, false, true, 0}, row{false, true, 10, true, false, 0},
                         row{false, true, 20, false, false, 4014}, row{false, false, 15, false, true, 0},
                         row{false, true, 15, true, false, 0}, row{false, true, 16, false, false, 4030},
                         row{true, true, 99, false, true, 0}, row{true, true, 100, false, false, 3686}}) {
        glow_fixture f(20);
        f.spread(20);
        f.e(0).set_position(0, r.at << 16);
        // With no velocity or acceleration the distance tested is exactly the one in the row.
        f.e(0).set_velocity(0, 0);
        f.e(0).set_acceleration(0, 0);
        // Bit 0x40 makes the plain update kill arrivals instead of restarting them. The wide twin
        // does not heed it: its row at 99 is reborn with the bit set.
        guest_write32(f.ctx, owner_at + 8, r.ending ? 0x40u : 0u);
        if (r.wide) call<glow_particles_update_wide>(f.ctx, f.g);
        else call<glow_particles_update>(f.ctx, f.g);
        EXPECT_EQ((f.e(0).flags() & glow_particle_bits::dead) != 0, r.dead) << r.wide << r.ending << r.at;
        const s32 x = f.e(0).position(0) >> 16, y = f.e(0).position(1) >> 16, z = f.e(0).position(2) >> 16;
        const double d = std::sqrt((double)x * x + (double)y * y + (double)z * z);
        if (r.reborn) {
            // The margin of 2 takes up the rounding in the sine table and the fractions dropped by
            // the shifts above.
            EXPECT_GE(d, 500 - 2) << r.wide;
            EXPECT_LE(d, 1000 + 2) << r.wide;
            EXPECT_EQ(f.e(0).progress(), 0u);
        } else {
            EXPECT_EQ(x, r.at);
            if (!r.dead) {
                // At 20 units, 980 x 4096 / 1000 = 4014.08, kept as 4014.
                EXPECT_EQ(f.e(0).progress(), r.progress) << r.wide << r.at;
            }
        }
        // A dead particle stays where it is.
        if (r.dead) {
            // The owner's bit is still set here, and a rebirth would throw the particle back out
            // to the sphere.
            call<glow_particles_update>(f.ctx, f.g);
            EXPECT_EQ(f.e(0).position(0), r.at << 16);
        }
    }
}

TEST(particle_burst_init, starts_the_first_18_on_the_sphere_and_hides_the_group) {
    // 20 tests the limit of 18 and 5 the limit set by the group.
    for (u8 capacity : {20, 5}) {
        glow_fixture f(capacity);
        // Marks all flags beforehand, so cleared flags show which elements were started.
        for (u32 i = 0; i < 20; ++i) f.e(i).set_flags(0x7);
        call<particle_burst_init>(f.ctx, f.g);
        // The update leaves a hidden group alone, so a new burst waits in place until the flag is
        // cleared.
        EXPECT_TRUE(f.g.flags() & particle_group_bits::hidden);
        const u32 set = capacity < 18 ? capacity : 18;
        for (u32 i = 0; i < 20; ++i) {
            EXPECT_EQ(f.e(i).flags(), i < set ? 0u : 7u) << i;
            if (i >= set) continue;
            // Dividing as doubles keeps the fractions that a shift by 16 would drop.
            const double x = f.e(i).position(0) / 65536.0, y = f.e(i).position(1) / 65536.0, z = f.e(i).position(2) / 65536.0;
            const double d = std::sqrt(x * x + y * y + z * z);
            EXPECT_GE(d, 500 - 2) << i;
            EXPECT_LE(d, 1000 + 2) << i;
            // The velocity points at the origin and the acceleration along it (x 16 / 256).
            const double vx = f.e(i).velocity(0), vy = f.e(i).velocity(1), vz = f.e(i).velocity(2);
            // A negative dot product means that the velocity has a part pointing back to the
            // origin.
            EXPECT_LT(vx * x + vy * y + vz * z, 0) << i;
            // The shift rounds down, also for negative values: a velocity of -100 gives -1600 >> 8
            // = -7, not -6.
            EXPECT_EQ(f.e(i).acceleration(1), (16 * f.e(i).velocity(1)) >> 8) << i;
        }
    }
}

// One particle 1000 units ahead of a view at the origin looking along +z.
struct draw_fixture : glow_fixture {
    render_view v{ctx, view_at};
    draw_fixture() : glow_fixture(20) {
        spread(20);
        for (u32 i = 0; i < 20; ++i) {
            e(i).set_position(0, 0), e(i).set_position(2, 1000 << 16);
            e(i).set_progress(2048);
            // Three of the twenty are live, so the packet counts below also show that dead ones
            // are passed over.
            e(i).set_flags(i < 3 ? 0 : glow_particle_bits::dead);
        }
        v.rotation().set_identity();
        v.set_depth_range(0xffff);
        q.set_half_width(800), q.set_half_height(400);
        q.set_colour(0x00204080);
        q.set_texture_frame(7);
        texture_frame_table.set(ctx, 7, frame_at);
        const texture_frame t(ctx, frame_at);
        t.set_corner0(0x11112222), t.set_corner1(0x0045aaaa), t.set_corner2(0x3333), t.set_corner3(0x4444);
        gte_matrix(ctx, placement_at).set_m(0, 4096);
        scratch_ot_current.set(ctx, ot_at);
        scratch_ot_count.set(ctx, 256);
        // Depth 1000 >> 2 = 250, which is inside the 256 entries.
        scratch_depth_shift.set(ctx, 2);
        packet_write_ptr.set(ctx, packets_at);
        packet_limit.set(ctx, packets_at + 0x1000);
        gte_write_control(ctx, 26, 200);  // projection distance
    }
};

TEST(glow_particles_draw, draws_each_live_particle_twice) {
    draw_fixture f;
    call<glow_particles_draw>(f.ctx, f.g, f.v);
    // A live particle takes two packets of 40 bytes.
    EXPECT_EQ(packet_write_ptr(f.ctx), packets_at + 3 * 80);
    const gpu_flat_textured_quad_packet p(f.ctx, packets_at), copy(f.ctx, packets_at + 40);
    // Half sizes: progress x (800 or 400) / (1000 x 16).
    const s32 w = 2048 * 800 / 16000, h = 2048 * 400 / 16000;
    // A vertex word holds x in the low half and y in the high half, both signed, since corners may
    // lie left of or above the screen origin.
    const s32 sx0 = (s16)(p.xy0() & 0xffff), sy0 = (s16)(p.xy0() >> 16), sx3 = (s16)(p.xy3() & 0xffff),
              sy3 = (s16)(p.xy3() >> 16);
    EXPECT_EQ(sx3 - sx0, 2 * w);
    EXPECT_EQ(sy3 - sy0, 2 * h);
    // 0x2e is the GPU's semi-transparent textured quad, and each colour byte is halved: 0x20,
    // 0x40, 0x80 become 0x10, 0x20, 0x40.
    EXPECT_EQ(p.command(), 0x2e000000u | (0x10 << 16) | (0x20 << 8) | 0x40);  // the colour at half progress
    EXPECT_EQ(p.uv0(), 0x11112222u);
    // Bits 5 and 6 of the page choose the blending mode; 0x45 holds mode 2, and drawing changes it
    // to 1 while the other bits stay.
    EXPECT_EQ(p.uv1(), 0x0025aaaau);  // page with semi-transparency mode 1
    // Word 0 is left out because it is the tag, whose link differs between the two.
    for (u32 k = 1; k < 10; ++k) EXPECT_EQ(guest_read32(f.ctx, copy.at + 4 * k), guest_read32(f.ctx, p.at + 4 * k)) << k;
    // Both linked at the entry of depth 1000 >> 2, the copy in front.
    const u32 entry = ot_at + 4 * (1000 >> 2);
    const u32 last = packets_at + 5 * 40;
    // Packets are put at the front of the list, so the entry ends up at the sixth and last one.
    // Links keep the low 24 bits of an address.
    EXPECT_EQ(guest_read32(f.ctx, entry), last & 0xffffff);
    EXPECT_EQ(copy.tag() & 0xffffff, packets_at & 0xffffff);
    // The length in the top byte leaves out the tag: 10 words less 1.
    EXPECT_EQ(copy.tag() >> 24, 9u);

}

TEST(glow_particles_draw, depth_picks_the_entry_from_2_up_to_the_last_within_the_view_range) {
    draw_fixture f;
    // With a shift of 8 an entry covers 256 units of depth: 2000 >> 8 is 7, held to 3 by the count
    // of four.
    scratch_depth_shift.set(f.ctx, 8);
    scratch_ot_count.set(f.ctx, 4);
    // 3001 would also be held to entry 3, so it is the view's range alone that rejects it.
    f.v.set_depth_range(3000);
    // Depth 512 is entry 2, 511 entry 1 (too near), 2000 past the last entry
    // (drawn at entry 3), 3001 beyond the view's range.
    const s32 depths[] = {512, 511, 2000, 3001};
    for (u32 i = 0; i < 4; ++i) {
        f.e(i).set_position(2, depths[i] << 16);
        f.e(i).set_flags(0);
    }
    call<glow_particles_draw>(f.ctx, f.g, f.v);
    EXPECT_EQ(packet_write_ptr(f.ctx), packets_at + 2 * 80);
    EXPECT_EQ(guest_read32(f.ctx, ot_at + 4 * 1), 0u);
    EXPECT_EQ(guest_read32(f.ctx, ot_at + 4 * 2), (packets_at + 40) & 0xffffff);
    // The particle at 511 used no packet space, so the one at 2000 has the second pair, whose copy
    // begins at 80 + 40.
    EXPECT_EQ(guest_read32(f.ctx, ot_at + 4 * 3), (packets_at + 120) & 0xffffff);
}

TEST(glow_particles_draw, a_group_without_room_for_all_its_packets_is_skipped) {
    const u32 entry = ot_at + 4 * (1000 >> 2);
    // Not room for 18 x 80 bytes: nothing at all.
    draw_fixture g;
    // Room is judged by the 18 that might be drawn, not the three that are live, and an exact fit
    // of 1440 bytes already counts as too little.
    packet_limit.set(g.ctx, packets_at + 18 * 80);
    call<glow_particles_draw>(g.ctx, g.g, g.v);
    EXPECT_EQ(packet_write_ptr(g.ctx), packets_at);
    EXPECT_EQ(guest_read32(g.ctx, entry), 0u);
    // While firing only 4 are counted, and 4 x 80 bytes fit.
    status_flag_word.set(g.ctx, status_bits::primary);
    call<glow_particles_draw>(g.ctx, g.g, g.v);
    // Of the four counted, the last is dead, so three pairs are written.
    EXPECT_EQ(packet_write_ptr(g.ctx), packets_at + 3 * 80);
}

}  // namespace
