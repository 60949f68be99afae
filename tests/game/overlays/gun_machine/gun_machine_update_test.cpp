// The gun machine's update: the order of its stages, the turret aim, the
// player range and the behaviour stage with its state choice and set-up.
#include "tests/game/overlays/gun_machine/gun_machine_fixture.h"

#include <algorithm>

#include "tests/support/general_turn.h"

using namespace gun_machine_test;
namespace bits = gun_machine_bits;

namespace {

constexpr u32 state_table_at = 0x17000;
constexpr gun_machine_layout with_table = [] {
    gun_machine_layout l = gun_machine_in_tovak4e;
    l.state_table = state_table_at;
    return l;
}();
static_assert(gun_machine_layout_fits(with_table));

void state_word(gun_machine_rig& h, u32 state, u32 word) { guest_write32(h.ctx, image(state_table_at) + 4 * state, word); }

// Every state set up with the action that does nothing.
void quiet_table(gun_machine_rig& h) {
    for (u32 s = 0; s < 19; ++s) state_word(h, s, image(0x1ee0));
}

// A seed whose next draw leaves `rest` modulo `sum`.
u32 seed_for(u32 sum, u32 rest) {
    for (u32 s = 1;; ++s)
        if (draw_of(seed_after(s, 1)) % sum == rest) return s;
}

}  // namespace

// ---- The update -------------------------------------------------------------------

TEST(gun_machine_update, runs_shells_turret_behaviour_range_and_timed_events_in_that_order) {
    gun_machine_rig h;
    h.created();
    const gun_machine_block b = h.block();
    // A shell in flight (its segment test routine), an active machine far
    // from the player (the path), a healing request.
    draw_class_table.set(h.ctx, 0, shape_record);
    draw_class(h.ctx, shape_record).set_segment_test(shape_test);
    h.rec.watch(shape_test);
    b.shell(0).set_active(1);
    b.shell(0).set_frames_left(5);
    b.set_flags(bits::active | bits::healing_request);
    h.player().set_position_z(30000);
    call_address(h.ctx, image(0x1328));
    const std::vector<u32> want = {shape_test, angles_toward_point::address, gun_machine_behaviour_tovak4e::address(),
                                   actor_follow_path::address, object_extensions_enable::address};
    std::vector<u32> seen;
    for (u32 a : h.order())
        if (std::find(want.begin(), want.end(), a) != want.end()) seen.push_back(a);
    EXPECT_EQ(seen, want);
}

// ---- Turret aim -------------------------------------------------------------------

TEST(gun_machine_turret_aim, target_angles_within_the_limits) {
    struct row {
        s16 machine_yaw, yaw, pitch;
        u32 flags;
        s16 want_yaw, want_pitch;
        bool yaw_limited, pitch_limited;
    };
    const row rows[] = {
        {0, 2048, 100, 0, 0, 156, false, false},               // half a turn from the machine's yaw: 0
        {0, 2560, 100, 0, 512, 156, false, false},             // at the limit
        {0, 2561, 100, 0, 512, 156, true, false},
        {0, 3000, 100, 0, 512, 156, true, false},
        {0, 1535, 100, 0, -512, 156, true, false},
        {1000, 3048, 100, 0, 0, 156, false, false},            // relative to the machine
        {4000, 100, 100, 0, -512, 156, true, false},           // (100 - 4000) & 0xfff = 196
        {0, 2048, 288, 0, 0, -32, false, false},               // the floor itself
        {0, 2048, 300, 0, 0, -32, false, true},                // below the floor
        {0, 2048, 300, bits::wide_pitch, 0, -44, false, false},
        {0, 2048, 700, bits::wide_pitch, 0, -400, false, true},
        {0, 2048, -2000, 0, 0, 2256, false, false},            // no upper limit
        // The mirrored yaw limit and the wide floor, each at the bound itself.
        {0, 1536, 100, 0, -512, 156, false, false},
        {0, 2048, 656, bits::wide_pitch, 0, -400, false, false},
        {0, 2048, 657, bits::wide_pitch, 0, -400, false, true},
    };
    for (const row r : rows) {
        gun_machine_rig h;
        h.created();
        const gun_machine_block b = h.block();
        b.set_flags(r.flags | bits::yaw_limited | bits::pitch_limited);
        motion_record(h.ctx, motion_at).set_yaw(r.machine_yaw);
        h.answer_yaw = r.yaw, h.answer_pitch = r.pitch;
        call<gun_machine_turret_aim_tovak4e>(h.ctx);
        EXPECT_EQ(b.target_yaw(), r.want_yaw) << r.yaw << " " << r.pitch;
        EXPECT_EQ(b.target_pitch(), r.want_pitch) << r.yaw << " " << r.pitch;
        EXPECT_EQ(b.has(bits::yaw_limited), r.yaw_limited) << r.yaw;
        EXPECT_EQ(b.has(bits::pitch_limited), r.pitch_limited) << r.pitch;
        const auto asked = h.to(angles_toward_point::address);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].a0, player_at + 40);
        EXPECT_EQ(asked[0].a1, bones_at + 3 * 112 + 68);
        EXPECT_EQ(asked[0].a2, block_at + 248);
        EXPECT_EQ(asked[0].a3, 1u);
    }
}

// Resting, the angles fall back to 0 by 32 a frame; tracking, they move 32
// a frame toward the target and take it within 32.
TEST(gun_machine_turret_aim, current_angles_rest_or_track) {
    struct row {
        bool tracking;
        s16 start, target;  // target pitch and yaw
        std::vector<s16> frames;
    };
    const row rows[] = {
        {false, 40, 100, {8, 0, 0}},
        {false, -40, 100, {-8, 0}},
        {false, 32, 100, {0}},
        {false, -33, 100, {-1, 0}},
        {true, 0, 100, {32, 64, 96, 100, 100}},
        {true, 100, -10, {68, 36, 4, -10}},
        {true, 68, 100, {100}},
    };
    for (const row& r : rows) {
        gun_machine_rig h;
        h.created();
        const gun_machine_block b = h.block();
        b.set_flags(r.tracking ? bits::tracking : 0);
        b.set_current_pitch(r.start);
        b.set_current_yaw(r.start);
        h.answer_yaw = (s16)(2048 + r.target), h.answer_pitch = (s16)(256 - r.target);
        for (s16 want : r.frames) {
            call<gun_machine_turret_aim_tovak4e>(h.ctx);
            EXPECT_EQ(b.current_pitch(), want) << r.start << " " << r.tracking;
            EXPECT_EQ(b.current_yaw(), want) << r.start << " " << r.tracking;
        }
    }
}

// ---- Player range -----------------------------------------------------------------

// The obstacle counter starts at -1 and counts the frames with flags E 0x2:
// the 32nd such frame halts the machine.
TEST(gun_machine_player_range, the_32nd_frame_with_an_obstacle_halts) {
    gun_machine_rig h;
    h.created();
    const gun_machine_block b = h.block();
    b.set_flags(0);
    h.machine().set_flags_e(0x2);
    actor_record(h.ctx, actor_at).set_mover_state(0xff);
    motion_record(h.ctx, motion_at).set_commands(0xff);
    for (int frame = 1; frame <= 31; ++frame) {
        call<gun_machine_player_range_tovak4e>(h.ctx);
        EXPECT_EQ(b.obstacle_frames(), frame - 1);
        EXPECT_EQ(h.machine().flags_e(), 0x2u) << frame;
    }
    call<gun_machine_player_range_tovak4e>(h.ctx);
    EXPECT_EQ(b.obstacle_frames(), 31);
    EXPECT_EQ(h.machine().flags_e(), 0x200002u);
    EXPECT_EQ(actor_record(h.ctx, actor_at).mover_state(), 0xf3u);
    EXPECT_EQ(motion_record(h.ctx, motion_at).commands(), 0xe7u);
    h.machine().set_flags_e(0);
    call<gun_machine_player_range_tovak4e>(h.ctx);
    EXPECT_EQ(b.obstacle_frames(), -1);
}

// The distance uses the 16-bit differences of the low halves, x and z only.
TEST(gun_machine_player_range, measures_the_horizontal_distance_in_16_bits) {
    struct row {
        s32 machine_x, machine_z, player_x, player_y, player_z;
        u32 want;
    };
    const row rows[] = {
        {0x10000 + 100, 0, 0x20000 + 400, 999, 400, 250000},
        {0x7fff, 0, -32768, 0, 0, 1},  // 0x7fff - 0x8000 wraps to -1
        {0, 0, 0, 5000, 0, 0},
    };
    for (const row r : rows) {
        gun_machine_rig h;
        h.created();
        h.block().set_flags(0);
        h.machine().set_position_x(r.machine_x), h.machine().set_position_z(r.machine_z);
        h.player().set_position_x(r.player_x), h.player().set_position_y(r.player_y),
            h.player().set_position_z(r.player_z);
        call<gun_machine_player_range_tovak4e>(h.ctx);
        EXPECT_EQ(h.block().player_distance(), r.want);
    }
}

// Near holds and steers to the player, far follows the path, between halts;
// the mode bits and the limit bits shift the thresholds.
TEST(gun_machine_player_range, near_far_or_between_by_thresholds_and_mode_bits) {
    enum outcome { near, far, halt };
    struct row {
        s32 distance;  // the player's x
        u8 mode;
        u32 flags;
        u32 track_answer;
        outcome want;
    };
    const u32 limit = bits::state_ranges | bits::yaw_limited;
    const row rows[] = {
        {999, 0, 0, 0, near},       {1000, 0, 0, 0, halt},     {1200, 0x8, 0, 0, near},
        {1599, 0x8, 0, 0, near},    {1600, 0x8, 0, 0, halt},   {1200, 0, 0, 0, halt},
        {3000, 0x4, 0, 0, far},     {2400, 0x4, 0, 0, halt},   {3000, 0, 0, 0, halt},
        {3600, 0, 0, 0, halt},      {3601, 0, 0, 0, far},      {1200, 0, limit, 0, near},
        {1200, 0x4, limit, 0, far}, {1200, 0xc, limit, 0, near}, {3000, 0xc, limit, 0, far},
        {1200, 0, bits::state_ranges, 0, halt}, {4000, 0, 0, 1, halt},  // the track move ends the approach
    };
    for (const row r : rows) {
        for (bool wide : {false, true}) {
            gun_machine_rig h;
            h.created();
            const gun_machine_block b = h.block();
            b.set_flags(bits::active | r.flags | (wide ? bits::wide_pitch : 0));
            h.track_move_answer = r.track_answer;
            h.player().set_position_x(r.distance), h.player().set_position_y(-77), h.player().set_position_z(0);
            h.machine().set_flags_e(0x10030100);
            const actor_record actor(h.ctx, actor_at);
            actor.set_mover_state((u8)(r.mode | 0x30));
            const motion_record motion(h.ctx, motion_at);
            motion.set_commands(0x1018);
            h.machine().set_anim_request(0, 0x55);
            s16 goal[3] = {};
            h.rec.watch(actor_follow_path::address, 0, [&goal](guest_context& c) {
                for (u32 k = 0; k < 3; ++k) goal[k] = (s16)guest_read16(c, c.a1() + 2 * k);
            });
            call<gun_machine_player_range_tovak4e>(h.ctx);
            const game_object o = h.machine();
            const auto path = h.to(actor_follow_path::address);
            const auto moves = h.to(object_track_move::address);
            switch (r.want) {
            case near:
                EXPECT_EQ(o.anim_request(0), wide ? 6 : 10) << r.distance;
                EXPECT_EQ(actor.mover_state(), 0x38u) << r.distance;
                EXPECT_EQ(motion.commands(), 0x1210u) << r.distance;
                EXPECT_EQ(motion.aim(0), r.distance);
                EXPECT_EQ(motion.aim(1), -77);
                EXPECT_EQ(motion.aim(2), 0);
                EXPECT_EQ(o.flags_e(), 0x10030100u);
                EXPECT_TRUE(path.empty());
                EXPECT_TRUE(b.has(bits::active));
                break;
            case far:
                EXPECT_EQ(o.anim_request(0), wide ? 3 : 9) << r.distance;
                EXPECT_EQ(actor.mover_state(), 0x34u) << r.distance;
                EXPECT_EQ(motion.commands(), 0x1000u) << r.distance;
                ASSERT_EQ(path.size(), 1u);
                EXPECT_EQ(path[0].a0, 0u);
                EXPECT_EQ(goal[0], (s16)r.distance);
                EXPECT_EQ(goal[1], -77);
                EXPECT_EQ(goal[2], 0);
                ASSERT_EQ(moves.size(), 1u);
                EXPECT_EQ(moves[0].a0, 0x1234u);
                EXPECT_EQ(o.flags_e(), 0x100u);
                EXPECT_TRUE(b.has(bits::active));
                break;
            case halt:
                EXPECT_EQ(o.anim_request(0), 0x55) << r.distance;
                EXPECT_EQ(actor.mover_state(), (u8)((r.mode | 0x30) & ~0xc)) << r.distance;
                EXPECT_EQ(motion.commands(), r.track_answer ? 0u : 0x1000u) << r.distance;
                EXPECT_EQ(o.flags_e() & 0x200100, 0x200000u) << r.distance;
                EXPECT_FALSE(b.has(bits::active | bits::state_started));
                break;
            }
            EXPECT_EQ(b.player_distance(), (u32)(r.distance * r.distance));
        }
    }
}

// An inactive machine only measures; a started state halts it at once.
TEST(gun_machine_player_range, inactive_or_started_machines_do_not_move) {
    for (u32 flags : {0u, bits::active | bits::state_started}) {
        gun_machine_rig h;
        h.created();
        h.block().set_flags(flags);
        h.player().set_position_x(5000), h.player().set_position_z(0);
        motion_record(h.ctx, motion_at).set_commands(0x18);
        call<gun_machine_player_range_tovak4e>(h.ctx);
        EXPECT_TRUE(h.to(actor_follow_path::address).empty());
        EXPECT_EQ(h.block().player_distance(), 25000000u);
        EXPECT_EQ(h.block().flags(), 0u);
        EXPECT_EQ(motion_record(h.ctx, motion_at).commands(), flags ? 0u : 0x18u);
    }
}

// ---- Behaviour --------------------------------------------------------------------

// The weights: each case lists them in state order; every state with a
// weight is drawn at the first and the last remainder of its share.
TEST(gun_machine_behaviour, chooses_the_state_by_weight) {
    struct row {
        u32 flags;
        u32 distance;
        s32 player_z;      // in front when positive (the machine looks along +z)
        s16 part_1_health;
        u32 type_72_objects;
        u16 weights[9];
    };
    const u32 yaw = bits::yaw_limited;
    const row rows[] = {
        {0, 4000 * 4000, 100, 400, 0, {10, 10, 0, 0, 7, 7, 0, 5, 5}},
        {0, 500 * 500, 100, 400, 0, {10, 10, 0, 0, 12, 12, 0, 5, 5}},
        {0, 800 * 800, 100, 400, 0, {10, 10, 0, 0, 7, 12, 0, 5, 5}},  // 800 squared is no longer near
        {0x186000, 2000 * 2000, -100, 400, 0, {20, 10, 0, 0, 7, 12, 0, 5, 5}},
        {0x186000 | yaw, 500 * 500, 100, 400, 0, {10, 20, 0, 0, 12, 12, 0, 5, 5}},
        {0x186000, 500 * 500, -100, 400, 0, {20, 10, 0, 0, 12, 12, 0, 5, 5}},
        {bits::launching | bits::third_weapon, 4000 * 4000, 100, 399, 1, {10, 10, 30, 40, 7, 7, 17, 5, 5}},
        {bits::launching | bits::third_weapon | yaw, 2000 * 2000, -100, 399, 4, {10, 10, 0, 20, 7, 12, 7, 5, 5}},
        {bits::launching, 3600 * 3600, 100, 1, 3, {10, 10, 10, 0, 7, 7, 7, 5, 5}},
    };
    for (const row& r : rows) {
        u32 sum = 0;
        for (u16 w : r.weights) sum += w;
        u32 start = 0;
        for (u32 k = 0; k < 9; ++k) {
            if (r.weights[k] == 0) continue;
            for (u32 rest : {start, start + r.weights[k] - 1}) {
                gun_machine_rig h;
                h.created();
                quiet_table(h);
                for (u32 n = 0; n < r.type_72_objects; ++n) {
                    const game_object o(h.ctx, others_at + 0x100 * n);
                    o.set_entity(others_at + 0x100 * n + 0xc0);
                    entity_record(h.ctx, o.entity()).set_type(72);
                    o.set_next(n + 1 < r.type_72_objects ? others_at + 0x100 * (n + 1) : object_list.address);
                    if (n == 0) object_list(h.ctx).set_next(o.at);
                }
                const gun_machine_block b = h.block();
                b.set_flags(r.flags);
                b.set_player_distance(r.distance);
                h.player().set_position_z(r.player_z);
                game_object(h.ctx, part_object(1)).set_health(r.part_1_health);
                const u32 seed = seed_for(sum, rest);
                game_random_seed.set(h.ctx, seed);
                gun_machine_behaviour(h.ctx, with_table);
                EXPECT_EQ(b.state(), (s32)k) << "case with sum " << sum << ", remainder " << rest;
                EXPECT_EQ(game_random_seed(h.ctx), seed_after(seed, 1));
            }
            start += r.weights[k];
        }
    }
}

// In front by the machine's facing, the third column of its rotation: turned
// about all three axes, its x and z are 1924 and 3333 (the third row's x is
// -1343). The player 1000 across and 300 back is in front, so both beams
// count: weights {10, 20, 0, 0, 12, 12, 0, 5, 5}.
TEST(gun_machine_behaviour, in_front_by_a_turned_machines_facing) {
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 rest : {10u, 29u, 30u}) {
        gun_machine_rig h;
        h.created();
        quiet_table(h);
        for (u32 k = 0; k < 9; ++k) h.machine().set_rotation(k, turn[k]);
        const gun_machine_block b = h.block();
        b.set_flags(0x186000 | bits::yaw_limited);
        b.set_player_distance(500 * 500);
        h.player().set_position_x(1000), h.player().set_position_z(-300);
        game_object(h.ctx, part_object(1)).set_health(400);
        game_random_seed.set(h.ctx, seed_for(64, rest));
        gun_machine_behaviour(h.ctx, with_table);
        EXPECT_EQ(b.state(), rest < 30 ? 1 : 4) << rest;
    }
}

// Health into the gauges and the machine; a lost part zeroes its gauge and
// marks the frame; in state 18 the lowest lost part gives the state and the
// other mark stays for later.
TEST(gun_machine_behaviour, two_parts_lost_in_one_frame) {
    gun_machine_rig h;
    h.created();
    quiet_table(h);
    const gun_machine_block b = h.block();
    const s16 healths[6] = {400, 390, 380, 370, 360, 350};
    for (u32 k = 0; k < 6; ++k) game_object(h.ctx, part_object(k)).set_health(healths[k]);
    h.part_live[2] = h.part_live[4] = false;
    b.set_cooldown(5);
    gun_machine_behaviour(h.ctx, with_table);
    EXPECT_EQ(b.cooldown(), 4);
    EXPECT_EQ(b.state(), 2);
    EXPECT_EQ(h.machine().health(), 400 + 390 + 370 + 350);
    const s16 gauges[6] = {400, 390, 0, 370, 0, 350};
    for (u32 k = 0; k < 6; ++k) {
        EXPECT_EQ(b.gauge(k), gauges[k]) << k;
        EXPECT_EQ(b.part(k).object(), k == 2 || k == 4 ? 0u : part_object(k)) << k;
    }
    EXPECT_EQ(b.part(2).destroyed(), 0u);
    EXPECT_EQ(b.part(4).destroyed(), 1u);
    EXPECT_TRUE(b.has(bits::part_destroyed));

    // Not in state 18: the mark stays, the frame's bit is set again, and a
    // part that failed once is never looked up again.
    b.set_flags(0);
    h.part_live[2] = true;
    h.rec.calls.clear();
    gun_machine_behaviour(h.ctx, with_table);
    EXPECT_EQ(b.state(), 2);
    EXPECT_EQ(b.part(4).destroyed(), 1u);
    EXPECT_EQ(b.flags(), bits::part_destroyed);
    EXPECT_EQ(h.to(object_lookup::address).size(), 4u);
    EXPECT_EQ(b.part(2).object(), 0u);
}

// All parts gone: health 0, flags E 0x80000 once, state 7 from any state.
TEST(gun_machine_behaviour, all_parts_lost_gives_state_7_once) {
    for (s32 start : {18, 3}) {
        gun_machine_rig h;
        h.created();
        quiet_table(h);
        const gun_machine_block b = h.block();
        b.set_state(start);
        for (bool& live : h.part_live) live = false;
        h.machine().set_health(99);
        gun_machine_behaviour(h.ctx, with_table);
        EXPECT_EQ(b.state(), 7);
        EXPECT_EQ(h.machine().health(), 0);
        EXPECT_EQ(h.machine().flags_e(), 0x80000u);
        for (u32 k = 0; k < 6; ++k) EXPECT_EQ(b.part(k).destroyed(), 1u);  // state 7 consumes none
        h.machine().set_flags_e(0);
        gun_machine_behaviour(h.ctx, with_table);
        EXPECT_EQ(b.state(), 7);
        EXPECT_EQ(h.machine().flags_e(), 0u);
    }
}

// The machine's part 2 below half of its class's health makes launching available, part 3
// the third weapon; healing again does not take them back.
TEST(gun_machine_behaviour, parts_below_half_health_make_their_weapons_available) {
    struct row {
        u32 part;
        s16 health;
        u16 full;
        u32 want;
    };
    const row rows[] = {
        {2, 199, 400, bits::launching}, {2, 200, 400, 0}, {3, 199, 400, bits::third_weapon}, {3, 200, 400, 0},
        {2, 200, 401, 0},               // 401 >> 1 = 200
        {2, 100, 0x8002, 0},            // the class value as s16: -32766 >> 1
        {1, 0, 400, 0},                 // other parts make nothing available
    };
    for (const row r : rows) {
        gun_machine_rig h;
        h.created();
        quiet_table(h);
        const gun_machine_block b = h.block();
        b.set_state(0);
        b.set_flags(0);
        const game_object p(h.ctx, part_object(r.part));
        class_descriptor(h.ctx, p.class_desc()).set_health(r.full);
        p.set_health(r.health);
        gun_machine_behaviour(h.ctx, with_table);
        EXPECT_EQ(b.flags(), r.want) << r.part << " " << r.health;
        p.set_health(400);
        gun_machine_behaviour(h.ctx, with_table);
        EXPECT_EQ(b.flags(), r.want) << r.part << " " << r.health;
    }
}

// The state's set-up through the image's table: each known action, a word
// naming none of them and a state past the table.
TEST(gun_machine_behaviour, sets_up_the_new_state_through_the_image_table) {
    const u32 start_flags = 0x186000;
    struct row {
        u32 action;  // 0: an unknown word
        u32 flags;
        bool part_2, part_3;
        u32 want_flags;
        int ranges;  // 0 unchanged, 1 close, 2 the set-up's
        u32 state = 5;
    };
    const u32 lost = bits::part_destroyed, started = bits::state_started;
    const row rows[] = {
        {0x1cec, start_flags, true, true, (start_flags & ~bits::beam_a) | bits::launching | started | lost, 0},
        {0x1cec, start_flags, false, true, (start_flags & ~bits::beam_a) | started | lost, 0},
        {0x1d1c, start_flags, true, true, (start_flags & ~bits::beam_b) | bits::third_weapon | started | lost, 0},
        {0x1d1c, start_flags, true, false, (start_flags & ~bits::beam_b) | started | lost, 0},
        {0x1e14, start_flags, true, true, (start_flags & ~bits::cannon_a) | bits::launching | started | lost, 0},
        {0x1e40, start_flags, true, true, (start_flags & ~bits::cannon_b) | bits::third_weapon | started | lost, 0},
        {0x1de8, bits::launching | bits::third_weapon, true, true, bits::third_weapon | started | lost, 0},
        {0x1dfc, bits::launching | bits::third_weapon, true, true, bits::launching | started | lost, 0},
        {0x1d50, 0, true, true, started | lost, 0},
        {0x1d5c, 0, true, true, started | lost, 0},
        {0x1da0, 0, true, true, started | lost, 0},
        {0x1ddc, 0, true, true, started | lost, 0},
        {0x1e70, 0, true, true, started | lost, 0},
        {0x1e7c, 0, true, true, started | lost, 0},
        {0x1e88, 0, true, true, started | lost, 0},
        {0x1e94, 0, true, true, started | lost, 0},
        {0x1d68, 0, true, true, bits::state_ranges | lost, 1},
        {0x1dac, 0, true, true, lost, 1},
        {0x1ea0, 0, true, true, bits::state_ranges | lost, 2},
        {0x1ee0, 0, true, true, lost, 0},
        {0, 0, true, true, lost, 0},
        {0x1d50, 0, true, true, lost, 0, 19},  // past the table: nothing
        {0x1d50, 0, true, true, lost, 0, 0xffffffffu},
    };
    for (const row& r : rows) {
        gun_machine_rig h;
        h.created();
        quiet_table(h);
        state_word(h, 5, r.action != 0 ? image(r.action) : 0x8012abcd);
        if (r.state == 19) guest_write32(h.ctx, image(state_table_at) + 4 * 19, image(r.action));
        const gun_machine_block b = h.block();
        b.set_flags(r.flags);
        b.set_near_range(1), b.set_near_range_held(2), b.set_far_range_moving(3), b.set_far_range(4);
        // The machine's part 0 is lost and names the state.
        h.part_live[0] = false;
        b.part(0).set_state(r.state);
        h.part_live[2] = r.part_2;
        h.part_live[3] = r.part_3;
        gun_machine_behaviour(h.ctx, with_table);
        EXPECT_EQ(b.state(), (s32)r.state);
        EXPECT_EQ(b.flags(), r.want_flags) << std::hex << r.action;
        const u32 unchanged[4] = {1, 2, 3, 4};
        const u32 close[4] = {40000, 160000, 640000, 4000000};
        const u32 wide[4] = {1000000, 2560000, 5760000, 12960000};
        const u32* want = r.ranges == 0 ? unchanged : r.ranges == 1 ? close : wide;
        EXPECT_EQ(b.near_range(), want[0]) << std::hex << r.action;
        EXPECT_EQ(b.near_range_held(), want[1]);
        EXPECT_EQ(b.far_range_moving(), want[2]);
        EXPECT_EQ(b.far_range(), want[3]);
    }
}

// Without the table's offset the set-up does nothing (the row stays the image's code).
TEST(gun_machine_behaviour, without_a_table_the_state_is_chosen_but_not_set_up) {
    gun_machine_rig h;
    h.created();
    h.part_live[0] = false;
    gun_machine_behaviour(h.ctx, gun_machine_in_tovak4e);
    EXPECT_EQ(h.block().state(), 0);
    EXPECT_EQ(h.block().flags(), 0x186000u | bits::part_destroyed);
}
