// Level 6d's hovering machine, the per-frame driver: guards, distances, the
// damage ring, the preferred range, the action choice with scripted seeds,
// the death burst, and a whole fight from creation to the burst.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "game/records/character_record.h"
#include "game/records/entity_record.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/game_progress.h"
#include "game/records/model_skeleton.h"
#include "tests/game/overlays/level_6/tovak6d_fight_fixture.h"

using namespace fight_6d_test;

namespace {

// An entity record sits at entities_at + 0x100 * id, so ids 28 to 30 land at 0x801d1c00 to
// 0x801d1e00, above the character record and below the parts. An id of 32 would already fall on
// parts_at.
constexpr u32 entities_at = 0x801d0000, character_at = 0x801d1000, parts_at = 0x801d2000;
constexpr u32 killed = 0x1;
// Offsets into the image. at() turns them into the descriptor address that a spawn receives in a0,
// which is how the tests tell the single opening burst from the repeated ones.
constexpr u32 first_burst = 0x12500, each_burst = 0x12568;

// Rows are 12 bytes apart, so row 5 is at offset 0x1234c + 60 = 0x12388.
hover_action_row action_row(guest_context& ctx, u32 a) { return hover_action_row(ctx, at(0x1234c + 12 * a)); }

// A seed whose successive draws (their upper halves) satisfy the tests in turn.
u32 seed_for(const std::vector<std::function<bool(u32)>>& draws) {
    // Seeds are tried from 1 upwards, and the one returned is the state before the first draw,
    // ready to be stored as the game's seed. An empty list gives 1 at once. There is no upper
    // limit, so conditions that no seed can meet would keep this loop running.
    for (u32 s = 1;; ++s) {
        reference_lcg g{s};
        bool all = true;
        for (const auto& want : draws) {
            g.next();
            if (!want(g.seed >> 16)) {
                all = false;
                break;
            }
        }
        if (all) return s;
    }
}

struct driver : fight_machine {
    std::vector<std::array<s32, 3>> burst_points;

    // The action step is the machine's own; with an arc field and the shield
    // hidden it only moves the shell's frame.
    driver() {
        // The point behind a1 is copied during the call, because guest memory may hold something
        // else by the time a test looks at it. burst_points therefore has one entry for each
        // recorded spawn, in the same order.
        stub_at<explosion_spawn>([this](guest_context& c) {
            record(explosion_spawn::address, c);
            const long_vector p(ctx, c.a1());
            burst_points.push_back({p.x(), p.y(), p.z()});
        });
        game_object(ctx, player_at).set_character(character_at);
        skeleton_record(ctx, skeleton_at).set_parts(parts_at);
        // Points 0 to 3 start far from the origin, so a test only has to move the ones it cares
        // about. Point 4 stays at the origin and takes no part in the nearest-point search: it is
        // what centre_distance is measured to.
        for (u32 i = 0; i < 4; ++i) set_arena(i, 20000, 0, 20000 + 1000 * (s32)i);
        set_arena(4, 0, 0, 0);
        for (u32 p : {3u, 5u}) part(ctx, p).set_hit_points(10);
        const hover_machine_record r = machine();
        // These values hold the choice logic back unless a test changes them: a projectile in
        // flight rules out the homing action, a cooldown of 600 rules out the timed one, and a
        // timer of 100 does not run out within a few frames.
        r.set_arc_fields(1);
        r.set_projectiles_flying(1);
        r.set_attack_cooldown(600);
        r.set_reference_distance(2000);
        r.set_action_timer(100);
        for (u32 a = 0; a < 7; ++a) {
            // Row a raises bit 16 + a of flags B, so after a choice the upper half of flags B is 1
            // << a and names the row taken. With times 10 and 20 the action timer becomes 10 plus
            // a draw modulo 10, that is 10 to 19.
            action_row(ctx, a).set_flags_b_bits(0x10000u << a);
            action_row(ctx, a).set_shortest(10);
            action_row(ctx, a).set_longest(20);
        }
    }
    void place(u32 o, s32 x, s32 z) {
        game_object(ctx, o).set_position_x(x);
        game_object(ctx, o).set_position_z(z);
    }
    void frame() { call<hover_machine_update>(ctx); }
};

}  // namespace

// The preset values are ones a running frame would disturb: the counter would go to 6, the
// previous flags would take the current ones, and bit 0x100000 would cause guard lookups. Finding
// all of them unchanged shows that the frame stopped before any step.
TEST(tovak6d_update, object_bit_0x400_skips_everything) {
    driver m;
    m.object().set_flags_a(0x400);
    m.machine().set_flags_a(0x100000);
    m.machine().set_frames_since_reset(5);
    m.machine().set_previous_flags_a(7);
    m.frame();
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(m.machine().frames_since_reset(), 5);
    EXPECT_EQ(m.machine().previous_flags_a(), 7u);
}

// The search stops at the first living guard, so a living 30 hides the state of 29 and 28 and
// costs one lookup. Bit 0x100000 goes only when all three lookups find a dead guard.
TEST(tovak6d_update, the_guards_are_looked_up_30_29_28_while_each_is_dead) {
    struct row {
        std::vector<s32> dead;
        std::vector<u32> want_lookups;
        bool want_cleared;
    };
    const row rows[] = {
        {{}, {30}, false},
        {{30}, {30, 29}, false},
        {{30, 29}, {30, 29, 28}, false},
        {{29, 28}, {30}, false},
        {{30, 29, 28}, {30, 29, 28}, true},
    };
    for (const row& c : rows) {
        driver m;
        m.machine().set_flags_a(0x100000 | 0x20);
        for (s32 id : {30, 29, 28}) {
            const u32 e = entities_at + 0x100 * (u32)id;
            m.objects[id] = level_6_test::found{e, 0};
            entity_record(m.ctx, e).set_flags_b(0);
        }
        for (s32 id : c.dead) entity_record(m.ctx, entities_at + 0x100 * (u32)id).set_flags_b(killed);
        m.frame();
        std::vector<u32> ids;
        for (const auto& l : m.to({level_6_test::lookup})) {
            ids.push_back(l.a0);
            EXPECT_EQ(l.a1, 4u);
        }
        EXPECT_EQ(ids, c.want_lookups);
        EXPECT_EQ((m.machine().flags_a() & 0x100000) == 0, c.want_cleared);
    }
}

// Points 1 and 3 are both 3000 from the player at the origin, and 3 must win. The machine at x
// -5030 is 30 from point 0 and 5030 from both the player and the centre.
TEST(tovak6d_update, distances_and_a_tie_keeps_the_higher_point) {
    driver m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x20);
    m.set_arena(1, 3000, 0, 0);
    m.set_arena(3, 0, 0, 3000);    // as far from the player as point 1
    m.set_arena(0, -5000, 0, 0);   // the machine's nearest
    m.place(player_at, 0, 0);
    m.place(machine_at, -5030, 0);
    r.set_target(2, 0);
    m.frame();
    EXPECT_EQ(r.point_nearest_player(), 3);
    EXPECT_EQ(r.point_nearest_machine(), 0);
    EXPECT_EQ(r.player_to_point(1), (s32)m.root(3000 * 3000));
    EXPECT_EQ(r.machine_to_point(0), (s32)m.root(30 * 30));
    EXPECT_EQ(r.player_distance(), (s32)m.root(5030 * 5030));
    EXPECT_EQ(r.centre_distance(), (s32)m.root(5030 * 5030));
    // Bit 0x2 while the target is nearer than 41.
    for (s32 d : {40, 41}) {
        // Only x changes, so the target is d away along one axis: 40 must raise the bit and 41
        // must not. The expectation uses the stored distance, so any rounding in the root affects
        // both sides alike.
        r.set_target(0, -5030 + d);
        m.place(machine_at, -5030, 0);  // the motion step moved it
        m.frame();
        EXPECT_EQ(r.target_distance(), (s32)m.root((u32)(d * d)));
        EXPECT_EQ((r.flags_a() & 0x2) != 0, r.target_distance() < 41) << d;
    }
}

// The slot moves when the frame number is a multiple of 32, frame 0 included. The slot moved to
// gives its old damage back: from 3 to 4 the sum drops from 100 to 60 because slot 4 held 40. Slot
// 9 is the last, so 9 goes to 0, and an out-of-range 12 goes to 0 as well.
TEST(tovak6d_update, the_damage_ring_moves_one_slot_every_32_frames) {
    struct row {
        u32 frame, slot;
        u32 want_slot;
        s32 want_sum;
    };
    for (const row& c : {row{32, 9, 0, 70}, row{33, 9, 9, 100}, row{64, 3, 4, 60}, row{0, 12, 0, 70}}) {
        driver m;
        const hover_machine_record r = m.machine();
        r.set_flags_a(0x20);
        game_progress(m.ctx).set_game_frames(c.frame);
        r.set_ring_slot(c.slot);
        r.set_damage_sum(100);
        r.set_damage_ring(0, 30);
        r.set_damage_ring(4, 40);
        m.frame();
        EXPECT_EQ(r.ring_slot(), c.want_slot) << c.frame;
        EXPECT_EQ(r.damage_sum(), c.want_sum) << c.frame;
        // The slot entered is emptied after its value leaves the sum, otherwise the same damage
        // would be subtracted again on the next round. When the slot did not move, nothing is
        // claimed about its contents.
        if (c.want_slot != c.slot) {
            EXPECT_EQ(r.damage_ring(c.want_slot), 0u);
        }
    }
}

// The requests that wait on the counter need it above 150 after the frame's own increment: a start
// of 150 becomes 151 and raises 0x80, while 149 becomes 150 and raises nothing. The range itself
// does not depend on the counter, as the first two rows show.
TEST(tovak6d_update, damage_sets_the_preferred_range_and_the_requests) {
    struct row {
        s16 max, hp;
        s32 sum;
        u32 flags_a;
        s32 frames;  // the counter before the frame adds one
        bool same_point;
        s32 player_x;
        s32 want_range;
        u32 want_b;
    };
    const row rows[] = {
        {1000, 1000, 100, 0x1, 150, true, 2000, 4000, 0x80},   // P < Q, opening
        {1000, 1000, 100, 0x1, 149, true, 2000, 4000, 0},
        {1000, 1000, 100, 0, 0, true, 2000, 1860, 0x200},      // beyond the range at a shared point
        {1000, 1000, 100, 0, 0, true, 1000, 1860, 0},
        {1000, 1000, 100, 0, 150, false, 2000, 4000, 0x4},     // different points
        {1000, 700, 0, 0, 150, true, 2000, 2600, 0x4},         // P >= Q
        {1000, 1000, 2000, 0, 0, true, 2000, 8000, 0},         // limited to H
        {3, 10, 0, 0, 0, true, 2000, 419, 0x200},              // Q = 0: the processor's quotient
        {1, 1, 0, 0, 0, true, 2000, 1999, 0},                  // H = 0
    };
    for (const row& c : rows) {
        driver m;
        const hover_machine_record r = m.machine();
        // The maximum is written both to the halfword in the image and to the class descriptor, so
        // the two agree for every row.
        guest_write16(m.ctx, at(0x12188), (u16)c.max);
        class_descriptor(m.ctx, class_at).set_health((u16)c.max);
        m.object().set_health(c.hp);
        r.set_damage_sum(c.sum);
        r.set_flags_a(c.flags_a | 0x20);
        // Bit 0x200 is set beforehand, so the rows that expect 0 also prove that the frame drops
        // an old request instead of adding to it.
        r.set_flags_b(0x200);
        r.set_frames_since_reset(c.frames);
        // Frame 1 is not a multiple of 32, so the damage ring stays put and the sum given by the
        // row reaches the range logic unchanged.
        game_progress(m.ctx).set_game_frames(1);
        // Point 2 lies under the machine. With the other points about 20000 away it is also the
        // player's nearest, which makes the shared-point case. For different points, point 0 is
        // moved onto the player.
        m.set_arena(2, 0, 0, 0);
        m.place(machine_at, 0, 0);
        m.place(player_at, c.player_x, 0);
        if (!c.same_point) m.set_arena(0, c.player_x, 0, 0);
        m.frame();
        EXPECT_EQ(r.preferred_range(), c.want_range) << c.max << " " << c.hp << " " << c.sum;
        EXPECT_EQ(r.flags_b(), c.want_b) << c.max << " " << c.hp << " " << c.sum;
    }
}

// Each row lists exactly the draws its rule consumes, in order. The final seed is compared too, so
// a draw too many or too few fails even when the chosen action is right.
TEST(tovak6d_update, each_choice_rule_with_a_scripted_seed) {
    // Bit 4 of a draw is an even chance, bits 4 and 5 both clear is one in four, and k is those
    // two bits read as a number from 0 to 3.
    const auto no16 = [](u32 v) { return (v & 0x10) == 0; };
    const auto yes16 = [](u32 v) { return (v & 0x10) != 0; };
    const auto no30 = [](u32 v) { return (v & 0x30) == 0; };
    const auto yes30 = [](u32 v) { return (v & 0x30) != 0; };
    const auto k_is = [](u32 k) { return [k](u32 v) { return ((v >> 4) & 3) == k; }; };
    struct row {
        const char* rule;
        s32 distance;
        u32 flags_a;
        s8 flying;
        s32 cooldown;
        bool dodging, part_5;
        std::vector<std::function<bool(u32)>> draws;
        s32 want;
    };
    // Order matters in several rows. In "timed over alarm" the first draw already favours the
    // alarm, yet the ready timed attack then wins with its own draw. With part 5 gone the salvo
    // needs no second draw, while near choice b has no substitute and yields no action.
    const row rows[] = {
        {"homing", 300, 0x1, 0, 600, false, true, {}, 5},
        {"alarm, dodging", 3000, 0x10001, 1, 600, true, true, {no16}, 3},
        {"alarm, second draw", 3000, 0x20001, 1, 600, false, true, {no16, yes30}, 3},
        {"salvo", 3000, 0x10001, 1, 600, false, true, {no16, no30}, 2},
        {"salvo, part 5 gone", 3000, 0x10001, 1, 600, true, false, {no16}, 2},
        {"no attack", 3000, 0x10001, 1, 600, true, true, {yes16}, -1},
        {"timed", 7000, 0x1, 1, 0, false, true, {no30}, 0},
        {"timed over alarm", 3000, 0x10001, 1, 0, true, true, {no16, no30}, 0},
        {"close", 300, 0, 1, 600, false, true, {}, 6},
        {"near a", 800, 0, 1, 600, false, true, {k_is(0)}, 1},
        {"near b", 800, 0, 1, 600, false, true, {k_is(1)}, 4},
        {"near b, part 5 gone", 800, 0, 1, 600, false, false, {k_is(1)}, -1},
    };
    for (const row& c : rows) {
        driver m;
        const hover_machine_record r = m.machine();
        r.set_flags_a(c.flags_a);
        r.set_flags_b(0);
        // One frame takes the timer from 1 to 0, and that is what opens the choice.
        r.set_action_timer(1);
        r.set_projectiles_flying(c.flying);
        r.set_attack_cooldown(c.cooldown);
        r.set_salvo_active(0);
        r.set_frames_since_reset(0);
        m.object().set_health(max_hp);
        r.set_damage_sum(0);
        character_record(m.ctx, character_at).set_events(c.dodging ? 0x10 : 0);
        part(m.ctx, 5).set_hit_points(c.part_5 ? 3 : 0);
        m.place(machine_at, 0, 0);
        m.place(player_at, c.distance, 0);
        const u32 seed = seed_for(c.draws);
        game_random_seed.set(m.ctx, seed);
        m.frame();
        const u32 chosen = r.flags_b() >> 16;
        EXPECT_EQ(chosen, c.want < 0 ? 0u : 1u << c.want) << c.rule;
        reference_lcg g{seed};
        // The reference generator is moved past the rule's own draws, so the next value is the one
        // that sets the action's length. Without a chosen action that extra draw must not happen,
        // and the timer stays at 0.
        for (size_t i = 0; i < c.draws.size(); ++i) g.next();
        if (c.want >= 0) {
            EXPECT_EQ(r.action_timer(), (s32)(10 + g.next() % 10)) << c.rule;
        } else {
            EXPECT_EQ(r.action_timer(), 0) << c.rule;
        }
        EXPECT_EQ(game_random_seed(m.ctx), g.seed) << c.rule;
    }
}

// With both times at 20 there is no span to draw from, so the timer is left where the countdown
// put it: 0, then -1. As it is never above zero, the choice comes round again each frame.
TEST(tovak6d_update, a_row_whose_shortest_time_is_not_below_its_longest_chooses_again_next_frame) {
    driver m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x1);
    // No projectile in flight leads to the homing row, which is picked without a draw. The seed
    // must therefore still be 99 after both frames.
    r.set_projectiles_flying(0);
    r.set_action_timer(1);
    action_row(m.ctx, 5).set_shortest(20);
    action_row(m.ctx, 5).set_longest(20);
    action_row(m.ctx, 5).set_flags_a_bits(0x400000);
    game_random_seed.set(m.ctx, 99);
    m.frame();
    EXPECT_EQ(r.action_timer(), 0);
    EXPECT_NE(r.flags_a() & 0x400000, 0u);
    // Cleared so that bit 5 in the upper half can only come from the second frame's choice.
    r.set_flags_b(0);
    m.frame();
    EXPECT_EQ(r.action_timer(), -1);
    EXPECT_EQ(r.flags_b() >> 16, 1u << 5);
    EXPECT_EQ(game_random_seed(m.ctx), 99u);
}

TEST(tovak6d_update, the_steps_run_in_order_and_the_frame_is_kept) {
    driver m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x4 | 0x100000);  // shielded: no range logic and no choice, the rest runs
    r.set_target(0, 5000);
    r.set_flags_b(0x4);
    r.set_lost_parts(0x40);
    r.set_motion_state(3);
    r.set_motion_flags(0x11);
    r.set_action_timer(1);
    m.object().set_health(max_hp);
    m.shell().set_colour_frame(0);
    std::vector<s16> frame_at_motion;  // the action step has run before the motion step
    // This takes the place of the motion handler and notes the shell's colour frame at that
    // moment. A single 2 proves both that the handler ran once and that the action step had
    // already moved the frame on from 0.
    stub_at(at(fight_machine::motion_handler), [&](guest_context&) { frame_at_motion.push_back(m.shell().colour_frame()); });
    m.frame();
    EXPECT_EQ(frame_at_motion, std::vector<s16>{2});
    // The shield skips the choice altogether, so even the countdown stands still at 1.
    EXPECT_EQ(r.action_timer(), 1);
    EXPECT_EQ(r.flags_a(), 0x4u | 0x100000 | 0x10);
    EXPECT_EQ(r.flags_b(), 0x8u);
    // The copies must equal the final flags, not those at the start: bit 0x10 was added and
    // request 0x4 gave way to 0x8 during this same frame.
    EXPECT_EQ(r.previous_flags_a(), r.flags_a());
    EXPECT_EQ(r.previous_flags_b(), r.flags_b());
    // The copies are taken after the motion step, which clears its entry bit.
    EXPECT_EQ(r.previous_motion_state(), r.motion_state());
    EXPECT_EQ(r.previous_motion_flags(), r.motion_flags());
    EXPECT_EQ(r.motion_state(), 3);
}

// Each burst uses eight draws: one for the duration, two for the size, one for the shape, three
// for the offset and one for the countdown, which then loses one in the same frame. 0 and 1 are
// used up at once and fire again; 3 leaves 2. The opening burst plus three repeats makes four
// spawns.
TEST(tovak6d_update, burst_countdowns_of_0_and_1_fire_again_in_the_same_frame) {
    driver m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x200000 | 0x800000 | 0x20);
    r.set_previous_flags_a(0);  // the first dying frame
    const gte_matrix shape_7(m.ctx, at(0x163b4 + 32 * 7));
    shape_7.set_t(0, 500), shape_7.set_t(1, 600), shape_7.set_t(2, 700);
    // 0x16548 is 0x163b4 + 32 * 12 + 20, just past the twelve matrices a draw can select. The
    // opening burst reads its x from here.
    guest_write32(m.ctx, at(0x16548), 11);
    std::vector<std::function<bool(u32)>> draws(24, [](u32) { return true; });
    // The conditions see the upper 16 bits of the state, so a remainder is taken only after
    // masking to 15 bits; tests of low bits would not need this.
    draws[3] = [](u32 v) { return (v & 0x7fff) % 12 == 7; };
    draws[7] = [](u32 v) { return (v & 0x7fff) % 6 == 0; };
    draws[15] = [](u32 v) { return (v & 0x7fff) % 6 == 1; };
    draws[23] = [](u32 v) { return (v & 0x7fff) % 6 == 3; };
    const u32 seed = seed_for(draws);
    game_random_seed.set(m.ctx, seed);
    m.frame();

    const auto booms = m.to({explosion_spawn::address});
    ASSERT_EQ(booms.size(), 4u);
    EXPECT_EQ(booms[0].a0, at(first_burst));
    EXPECT_EQ(m.burst_points[0][0], 11);
    for (u32 k = 1; k < 4; ++k) EXPECT_EQ(booms[k].a0, at(each_burst));
    EXPECT_EQ(r.burst_countdown(), 2);
    EXPECT_EQ(r.flags_a() & 0x800000, 0u);
    // Parts 2 to 14 get both keys set to 1, while 0, 1 and 15 keep 0.
    for (u32 n = 0; n < 16; ++n) {
        const model_part_state p = skeleton_record(m.ctx, skeleton_at).part(n);
        EXPECT_EQ(p.key_a(), n >= 2 && n <= 14 ? 1 : 0) << n;
        EXPECT_EQ(p.key_b(), n >= 2 && n <= 14 ? 1 : 0) << n;
    }
    // The first burst at shape matrix 7, the descriptor as the last burst left it.
    reference_lcg g{seed};
    u32 v[24];
    for (u32& x : v) x = g.next();
    // Draws 4 to 6 shift the point by -128 to 127 on each axis, around the (500, 600, 700) given
    // to matrix 7 above.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.burst_points[1][i], (s32)(500 + 100 * i) + (s32)(v[4 + i] & 0xff) - 128);
    const explosion_descriptor e(m.ctx, at(each_burst));
    // Every burst rewrites the one descriptor, so it holds the third repeat's draws, 16 to 18. The
    // duration lies between 6 and 29 and the size between 10 and 235.
    EXPECT_EQ(e.duration(), (s32)(6 + v[16] % 24));
    EXPECT_EQ(e.damage(), 0);
    EXPECT_EQ(e.size(), (s16)(10 + (v[18] & 15) * (v[17] & 15)));
    EXPECT_EQ(e.flags(), 0x5010u);
    // Later frames count down to the next burst.
    m.frame();
    EXPECT_EQ(r.burst_countdown(), 1);
    EXPECT_EQ(m.to({explosion_spawn::address}).size(), 4u);
}

TEST(tovak6d_update, a_fight_runs_from_creation_to_the_death_burst) {
    driver m;
    main_view.set(m.ctx, 0x800f9000);
    game_random_seed.set(m.ctx, 0x2468);
    call<hover_machine_create>(m.ctx);
    m.beam().set_vertices(beam_vertices);  // room for its four bolts
    const hover_machine_record r = m.machine();
    r.set_object(machine_at);
    r.set_flags_a(hover_a::shielded | hover_a::guards_alive);
    r.set_arc_fields(2);
    m.object().set_health(600);
    for (s32 id : {30, 29, 28}) m.objects[id] = level_6_test::found{entities_at + 0x100 * (u32)id, 0};
    // The motion step (the image's code here) starts the dying phase once the machine died unshielded.
    stub_at(at(fight_machine::motion_handler), [&](guest_context&) {
        if (r.flags_a() & hover_a::near_target && (r.flags_b() & hover_b::died_unshielded) &&
            !(r.flags_a() & hover_a::dying))
            r.set_flags_a(r.flags_a() | hover_a::dying | hover_a::death_burst);
    });
    int shield_shown = 0, repaired = 0, died = 0;
    for (int f = 1; f <= 120; ++f) {
        game_progress(m.ctx).set_game_frames((u32)f);
        // The events are staged in the order the fight needs: guards dead, then arc fields gone,
        // then health at 0, so that the machine is unshielded when it dies.
        if (f == 30)
            for (s32 id : {30, 29, 28}) entity_record(m.ctx, entities_at + 0x100 * (u32)id).set_flags_b(killed);
        if (f == 60) r.set_arc_fields(0);  // the arc fields are gone
        if (f == 70) m.object().set_health(0);
        m.frame();
        call<hover_machine_weapons_update>(m.ctx);
        if (!shield_shown && !m.hidden(0)) shield_shown = f;
        if (!repaired && m.object().health() == max_hp) repaired = f;
        if (!died && (r.flags_a() & hover_a::dying)) died = f;
    }
    EXPECT_EQ(shield_shown, 1);
    // Repair adds 15 hit points a frame from frame 1, so the frame that reaches the maximum is the
    // gap divided by 15, rounded up. A gap of 400 would take 27 frames.
    EXPECT_EQ(repaired, 1 + (max_hp - 600 + 14) / 15 - 1);
    EXPECT_EQ(r.flags_a() & hover_a::guards_alive, 0u);
    EXPECT_NE(r.flags_a() & hover_a::no_arc_fields, 0u);
    EXPECT_EQ(died, 70);
    const auto booms = m.to({explosion_spawn::address});
    // The largest countdown a draw gives is 5, so repeats are at most five frames apart and the
    // frames up to 120 hold at least ten.
    ASSERT_GE(booms.size(), 10u);
    EXPECT_EQ(std::count_if(booms.begin(), booms.end(), [](const timed_call& c) { return c.a0 == at(first_burst); }), 1);
    EXPECT_NE(m.to({sound_play::address}).size(), 0u);
}

// A part with exactly 1 hit point still counts as living for the choices
// that need it (the alarm of part 5 and near choice b).
TEST(tovak6d_update, a_part_at_1_hit_point_still_serves_its_choice) {
    const auto no16 = [](u32 v) { return (v & 0x10) == 0; };
    const auto k_is_1 = [](u32 v) { return ((v >> 4) & 3) == 1; };
    struct row {
        const char* rule;
        s32 distance;
        u32 flags_a;
        s8 flying;
        bool dodging;
        std::function<bool(u32)> draw;
        s32 want;
    };
    const row rows[] = {
        {"alarm, dodging", 3000, 0x10001, 1, true, no16, 3},
        {"near b", 800, 0, 1, false, k_is_1, 4},
    };
    for (const row& c : rows) {
        driver m;
        const hover_machine_record r = m.machine();
        r.set_flags_a(c.flags_a);
        r.set_flags_b(0);
        r.set_action_timer(1);
        r.set_projectiles_flying(c.flying);
        r.set_attack_cooldown(600);
        r.set_salvo_active(0);
        r.set_frames_since_reset(0);
        m.object().set_health(max_hp);
        r.set_damage_sum(0);
        character_record(m.ctx, character_at).set_events(c.dodging ? 0x10 : 0);
        part(m.ctx, 5).set_hit_points(1);
        m.place(machine_at, 0, 0);
        m.place(player_at, c.distance, 0);
        // Only the choice draw is constrained. The draw for the action's length follows it and may
        // take any value, since just the chosen row is checked.
        game_random_seed.set(m.ctx, seed_for({c.draw}));
        m.frame();
        EXPECT_EQ(r.flags_b() >> 16, 1u << c.want) << c.rule;
    }
}
