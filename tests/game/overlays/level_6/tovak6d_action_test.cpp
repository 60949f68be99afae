// Level 6d's hovering machine, the action step: the arc-field link, the
// shielded phase's repair, the shield's fade, the shell's frame and the
// lightning bolts, on the real coprocessor.
#include <gtest/gtest.h>

#include <cmath>

#include "game/records/collision_body.h"
#include "tests/game/overlays/level_6/tovak6d_fight_fixture.h"

using namespace fight_6d_test;

namespace {

// Each test pins what a single run of hover_machine_action_update leaves behind. A fresh
// fight_machine gets its record, health and mesh fades preset, the update runs once, then the
// record, the meshes and the recorded service calls are read back. Random results are checked by
// seeding the guest generator and replaying the same draws with reference_lcg, so the order of the
// draws is pinned too. Outside the first test arc_fields is preset to 1, because a count of 0
// takes the path that changes flags_a and the shell's fade.
constexpr u32 bolt_vertices = 21;
collision_prim shape_0(guest_context& ctx) { return collision_prim(ctx, image + 0x16554); }
// Bolts lie end to end, 8 bytes a vertex, so bolt 3 starts 63 vertices or 504 bytes in. The 21
// vertices are seven rings of three: a centre, then two edge vertices.
mesh_vertex beam_vertex(guest_context& ctx, u32 bolt, u32 n) {
    return mesh_vertex(ctx, beam_vertices + 8 * (bolt_vertices * bolt + n));
}

}  // namespace

TEST(tovak6d_action, arc_fields_shield_the_machine_until_none_is_left) {
    struct row {
        u8 arc_fields;
        s16 hp;
        u32 flags_a, flags_b;
        u32 want_a, want_b;
        u16 want_motion_flags;
        s16 want_shell_fade;
    };
    // With a field left, 250 of 1000 hit points sets bit 0x2 of flags_b and 251 does not. With
    // none left, 0x4 in flags_a gives way to 0x8 and the shell's fade goes to 4096. Bit 0x1 of
    // flags_b marks the death as handled: once set, motion_flags stays 0.
    const row rows[] = {
        {2, 250, 0, 0, 0, 0x2, 0, 4000},              // a quarter of the maximum
        {2, 251, 0, 0, 0, 0, 0, 4000},
        {0, 500, 0x4, 0x2, 0x8, 0, 0, 4096},          // the shield is gone for good
        {0, 0, 0, 0x200, 0x8 | 0x2, 0x1, 0x20, 4096},  // dies unshielded
        {0, 0, 0, 0x1, 0x8, 0x1, 0, 4096},            // only once
    };
    for (const row& c : rows) {
        fight_machine m;
        const hover_machine_record r = m.machine();
        r.set_arc_fields(c.arc_fields);
        r.set_flags_a(c.flags_a);
        r.set_flags_b(c.flags_b);
        r.set_motion_flags(0);
        m.object().set_health(c.hp);
        m.shell().set_fade(4000);
        call<hover_machine_action_update>(m.ctx);
        EXPECT_EQ(r.flags_a(), c.want_a) << c.hp;
        EXPECT_EQ(r.flags_b(), c.want_b) << c.hp;
        EXPECT_EQ(r.motion_flags(), c.want_motion_flags) << c.hp;
        EXPECT_EQ(m.shell().fade(), c.want_shell_fade) << c.hp;
    }
}

TEST(tovak6d_action, the_shielded_phase_repairs_to_the_maximum_and_ends_once_the_guards_are_dead) {
    struct row {
        s16 hp;
        bool guards;
        s32 countdown;
        s16 want_hp;
        bool want_shielded, want_blip;
    };
    // A frame adds 15 hit points, capped at 1000, so 990 ends at 1000. The phase ends in the frame
    // that reaches the cap unless guards_alive holds it open. Starting at 1000 nothing is
    // repaired, so even a countdown of 0 gives no blip.
    const row rows[] = {
        {900, false, 3, 915, true, false},
        {990, false, 0, 1000, false, true},  // the last step adds less than 15
        {990, true, 2, 1000, true, false},
        {1000, false, 0, 1000, false, false},
    };
    for (const row& c : rows) {
        fight_machine m;
        const hover_machine_record r = m.machine();
        r.set_arc_fields(1);
        r.set_flags_a(hover_a::shielded | (c.guards ? hover_a::guards_alive : 0));
        r.set_repair_countdown(c.countdown);
        m.object().set_health(c.hp);
        // A part at -1 is passed over by the repair, while 0 and 7 both return to their starting
        // 40.
        const s16 start[3] = {-1, 0, 7};
        for (u32 i = 0; i < 3; ++i) part(m.ctx, i).set_hit_points(start[i]), part(m.ctx, i).set_starting_hit_points(40);
        game_random_seed.set(m.ctx, 0x777);
        call<hover_machine_action_update>(m.ctx);

        EXPECT_EQ(m.object().health(), c.want_hp) << c.hp;
        EXPECT_EQ((r.flags_a() & hover_a::shielded) != 0, c.want_shielded) << c.hp;
        const bool repaired = c.hp < max_hp;
        EXPECT_EQ(part(m.ctx, 0).hit_points(), -1);
        EXPECT_EQ(part(m.ctx, 1).hit_points(), repaired ? 40 : 0) << c.hp;
        EXPECT_EQ(part(m.ctx, 2).hit_points(), repaired ? 40 : 7) << c.hp;
        // The loop starts with the shield; its pitch follows the new hit points.
        const auto plays = m.to({sound_play::address});
        ASSERT_GE(plays.size(), 1u);
        EXPECT_EQ(plays[0].a0, at(repair_loop));
        EXPECT_EQ(plays[0].a2, machine_at + 40);
        // The fixture hands out sound handles from 100, and the loop is the first sound played.
        EXPECT_EQ(r.repair_sound(), 100);
        const auto pitch = m.to({sound_pitch_set::address});
        ASSERT_EQ(pitch.size(), repaired ? 1u : 0u);
        // 915 * 98 = 89670, shifted right by 7 gives 700, and adding 7424 gives 8124. The old 900
        // would give 8113, so this row shows which health is used.
        if (c.hp == 900) {
            EXPECT_EQ(pitch[0].a2, (u32)(((915 * 98) >> 7) + 7424));
        }
        EXPECT_EQ(plays.size() == 2 && plays[1].a0 == at(blip), c.want_blip) << c.hp;
        if (c.want_blip) {
            // The new countdown adds the low three bits of two draws to 2, giving 2 to 16. The
            // replay starts at the seed, so these must be the frame's first draws.
            reference_lcg g{0x777};
            g.next();
            const u32 r1 = g.seed >> 16;
            g.next();
            EXPECT_EQ(r.repair_countdown(), (s32)((r1 & 7) + ((g.seed >> 16) & 7) + 2));
        } else if (repaired) {
            EXPECT_EQ(r.repair_countdown(), c.countdown - 1);
        }
    }
}

TEST(tovak6d_action, the_shield_shows_at_full_fade_and_hides_only_above_it) {
    struct row {
        bool shielded, hidden;
        s16 fade;
        s16 want_fade;
        bool want_hidden;
    };
    // The fade moves by 128 a frame, down to a floor of 0 while shielded and up otherwise. 3968
    // rises to 4096 and still shows; 4096 rises to 4224 and hides.
    const row rows[] = {
        {true, true, 0, 3968, false},   // shown at 4096, then lowered
        {true, false, 100, 0, false},
        {false, false, 3968, 4096, false},
        {false, false, 4096, 4224, true},
    };
    for (const row& c : rows) {
        fight_machine m;
        const hover_machine_record r = m.machine();
        r.set_arc_fields(1);
        // Health is at the maximum here, so without guards_alive the shielded phase would end
        // within this update.
        r.set_flags_a(c.shielded ? hover_a::shielded | hover_a::guards_alive : 0);
        // A value of -1 means no loop is held. The 55 must be the handle that is stopped when the
        // shield hides.
        r.set_repair_sound(c.shielded ? -1 : 55);
        m.shield().set_flags(c.hidden ? mesh_instance_bits::hidden : 0);
        m.beam().set_flags(c.hidden ? mesh_instance_bits::hidden : 0);
        m.shield().set_fade(c.fade);
        shape_0(m.ctx).set_flags(c.hidden ? 0x4c : 0x48);
        call<hover_machine_action_update>(m.ctx);
        EXPECT_EQ(m.shield().fade(), c.want_fade) << c.fade;
        EXPECT_EQ(m.hidden(0), c.want_hidden) << c.fade;
        EXPECT_EQ(m.hidden(2), c.want_hidden) << c.fade;
        EXPECT_EQ(shape_0(m.ctx).flags(), c.want_hidden ? 0x4c : 0x48) << c.fade;
        if (c.want_hidden) {
            EXPECT_EQ(m.to({sound_stop::address}).at(0).a0, 55u);
            EXPECT_EQ(r.repair_sound(), -1);
        }
        if (!c.want_hidden) {
            EXPECT_EQ(m.beam().fade(), c.want_fade) << c.fade;  // the beam follows the shield
        }
    }
}

TEST(tovak6d_action, the_shell_frame_runs_from_minus_25_to_25) {
    // The frame advances by 2. From 24 it would reach 26, past the end, so it restarts at -25
    // without carrying the excess over.
    const std::pair<s16, s16> rows[] = {{23, 25}, {24, -25}, {25, -25}, {-25, -23}};
    for (auto [from, to] : rows) {
        fight_machine m;
        m.machine().set_arc_fields(1);
        m.shell().set_colour_frame(from);
        call<hover_machine_action_update>(m.ctx);
        EXPECT_EQ(m.shell().colour_frame(), to) << from;
    }
}

TEST(tovak6d_action, the_beam_spins_and_stretches_to_shape_0) {
    fight_machine m;
    const hover_machine_record r = m.machine();
    r.set_arc_fields(1);
    m.shield().set_flags(0);
    m.shield().set_fade(1000);
    // The angle gains 64 a frame in a turn of 4096: 4090 + 64 = 4154, which wraps to 58.
    r.set_beam_angle(4090);
    const gte_matrix target(m.ctx, at(0x163b4));
    // Offsets of 3000 and 4000 give a distance of 5000, and taking off 400 leaves about 4600. As
    // 4096 is one in a GTE matrix, that entry carries a vertex at z 4096 out to about 4600.
    target.set_t(0, 3000), target.set_t(1, 4000), target.set_t(2, 0);
    gte_matrix(m.ctx, m.mesh(2) + 0x80).set_t(0, 0x10000);  // only the low halves count
    call<hover_machine_action_update>(m.ctx);
    EXPECT_EQ(r.beam_angle(), 58);
    const gte_matrix spin(m.ctx, m.mesh(2) + 0x60);
    EXPECT_EQ(spin.at_rc(2, 2), (s32)m.root(5000 * 5000) - 400);  // the game's root
    EXPECT_EQ(spin.at_rc(0, 0), table_cosine(m.ctx, 58));
    EXPECT_EQ(m.beam().fade(), 1128);  // the shield's, after its fade rose
}

TEST(tovak6d_action, bolts_with_countdowns_of_0_are_renewed_every_frame) {
    fight_machine m;
    const hover_machine_record r = m.machine();
    r.set_arc_fields(1);
    m.shield().set_flags(0);
    for (u32 j = 0; j < 4; ++j) r.set_bolt_countdown(j, 0), r.set_bolt_start(j, 9);
    game_random_seed.set(m.ctx, 0xabc);
    call<hover_machine_action_update>(m.ctx);

    reference_lcg g{0xabc};
    for (u32 k = 0; k < 92; ++k) g.next();  // the shimmer's draws come first
    for (u32 j = 0; j < 4; ++j) {
        const s8 t = (s8)(g.next() % 12);
        EXPECT_EQ(r.bolt_countdown(j), t) << j;
        EXPECT_EQ(r.bolt_start(j), t) << j;
        g.next();
        for (u32 n = 0; n < 3; ++n) EXPECT_EQ(beam_vertex(m.ctx, j, n).colour_index(), n == 0 ? 96 : 0) << j;
        // Ring k gets a z from 415 + 585k to 755 + 585k, so ring 0 ends at 755 before ring 1 can
        // begin at 1000 and the rings stay in order. The two skipped draws must still be counted,
        // or all later values shift.
        for (u32 k = 0; k < 5; ++k) {
            const u32 r1 = g.next(), r2 = g.next();
            g.next();
            g.next();
            const mesh_vertex c = beam_vertex(m.ctx, j, 3 + 3 * k), a = beam_vertex(m.ctx, j, 4 + 3 * k),
                              b = beam_vertex(m.ctx, j, 5 + 3 * k);
            // Turned about z: z stays, the distance from the axis is x.
            EXPECT_EQ(c.v(2), (s16)(r1 % 341 + 415 + 585 * k)) << j << " " << k;
            const double x = 20 + r2 % (20 * (k + 1));
            EXPECT_NEAR(std::hypot(c.v(0), c.v(1)), x, 1.5) << j << " " << k;
            EXPECT_EQ(a.v(0) + b.v(0), 2 * c.v(0));
            EXPECT_EQ(a.v(1) + b.v(1), 2 * c.v(1));
            EXPECT_EQ(c.colour_index(), 96);
            EXPECT_EQ(a.colour_index(), 0);
        }
        g.next();
        EXPECT_EQ(beam_vertex(m.ctx, j, 18).v(2), 4096) << j;
        EXPECT_EQ(beam_vertex(m.ctx, j, 18).colour_index(), 48) << j;
    }
    // A renewed bolt takes 23 draws: one for the countdown, one for the first ring, four for each
    // of five rings and one for the last. Four bolts add 92 to the shimmer's 92.
    EXPECT_EQ(game_random_seed(m.ctx), g.seed);
}

TEST(tovak6d_action, a_fading_bolt_takes_its_share_and_a_start_of_0_the_processors_quotient) {
    struct row {
        s8 countdown, start;
        u16 want;
    };
    // The shade is 96 * (countdown - 1) / start, so 5 of 8 gives 96 * 4 / 8 = 48. A MIPS division
    // by zero does not trap; with a non-negative dividend it leaves -1, stored as 0xffff.
    for (const row& c : {row{5, 8, 48}, row{1, 8, 0}, row{3, 0, 0xffff}}) {
        fight_machine m;
        const hover_machine_record r = m.machine();
        r.set_arc_fields(1);
        m.shield().set_flags(0);
        for (u32 j = 0; j < 4; ++j) r.set_bolt_countdown(j, c.countdown), r.set_bolt_start(j, c.start);
        call<hover_machine_action_update>(m.ctx);
        for (u32 n = 0; n < bolt_vertices; ++n) {
            // Rings 0 to 4 take the full shade, ring 5 half and ring 6 none. The halving is
            // signed, so 0xffff stays 0xffff instead of becoming 0x7fff.
            const u16 want = n < 15 ? c.want : n < 18 ? (u16)((s16)c.want >> 1) : 0;
            EXPECT_EQ(beam_vertex(m.ctx, 3, n).colour_index(), want) << n << " " << (int)c.start;
        }
        EXPECT_EQ(r.bolt_countdown(3), c.countdown - 1);
    }
}

TEST(tovak6d_action, the_shimmer_steps_stay_within_three) {
    struct row {
        s8 step;
        u32 low;  // the draw's two low bits
        s8 want;
    };
    // The new step is the old one plus the two low bits less 1, held to 3 either way: 3 + 3 - 1 =
    // 5 becomes 3. The phase then wraps at 128, so 0x7e + 3 ends at 1.
    for (const row& c : {row{3, 3, 3}, row{-3, 0, -3}, row{1, 2, 2}}) {
        fight_machine m;
        m.machine().set_arc_fields(1);
        m.shield().set_flags(0);
        // Entry 91 takes the frame's first draw, so a seed chosen by its first draw decides this
        // entry's step.
        game_random_seed.set(m.ctx, seed_where([&](u32 r) { return (r & 3) == c.low; }));
        guest_write8(m.ctx, at(0x152b8 + 91), (u8)c.step);
        const hover_phase_entry v(m.ctx, at(0xd3bc + 8 * 91));
        v.set_phase(0x7e);
        call<hover_machine_action_update>(m.ctx);
        EXPECT_EQ((s8)guest_read8(m.ctx, at(0x152b8 + 91)), c.want) << (int)c.step;
        EXPECT_EQ(v.phase(), (u16)((0x7e + c.want) & 0x7f)) << (int)c.step;
    }
}
