// Level 6d's hovering machine, the weapons step: the alarm, the salvo and its
// shots, the item-2 loop, the timed attack, the shock wave, the homing salvo
// and the launch points, against stand-in services.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "game/kernel/heap.h"
#include "game/records/collision_result.h"
#include "game/records/nearby_cells_record.h"
#include "tests/game/overlays/level_6/tovak6d_fight_fixture.h"

using namespace fight_6d_test;

namespace {

constexpr u32 result_at = 0x800f91b4, other_object = 0x801c4000, state_words = 0x801c5000;
constexpr u32 old_cells = 0x801c6000, new_cells = 0x801c6100;
// Offsets of the sounds in the image, compared through at() with the a0 of each play call.
constexpr u32 alarm_loop = 0xe6e4, item_2_loop = 0xe71c, item_2_end = 0xe738, salvo_launch = 0xe7a8;
// Bones are 112 bytes apart with their matrix 48 bytes in, so bone 4's matrix is at bones_at +
// 496.
constexpr u32 bone_matrix(u32 n) { return bones_at + 112 * n + 48; }

// Fixture for the weapons step. Tests script the collision answers through the public flags and
// read back the recorded calls. The hook and the running pointer are static, so only one of these
// may be alive at a time; the tests that loop build a new one inside each pass.
struct weapons : fight_machine {
    bool ray_hit = false, wall_hit = false;
    u32 ray_object = 0;
    bool wave_ends = false;  // the ground wave's step frees its arrays
    std::vector<std::array<s16, 6>> rays;  // start and end of each ray cast

    weapons() {
        // Part 5 carries the alarm and part 3 the item-2 loop, so both start out alive.
        for (u32 p : {3u, 5u}) part(ctx, p).set_hit_points(10);
        for (u32 n : {4u, 11u}) gte_matrix(ctx, bone_matrix(n)).set_identity();
        const gte_matrix b4(ctx, bone_matrix(4));
        b4.set_t(0, 100), b4.set_t(1, 200), b4.set_t(2, 300);
        const hover_machine_record r = machine();
        // -1 is the idle value of both, the same one the step leaves behind when a salvo or a
        // timed attack is over.
        r.set_salvo_index(-1);
        r.set_attack_timer(-1);
        for (u32 i = 0; i < 3; ++i) {
            r.salvo(i).set_flags(0);
            r.salvo(i).set_group(group(i));
            // Each group gets its own state word, 4 bytes apart. Slot 1's is at state_words + 4,
            // which the shot test marks and checks.
            particle_group(ctx, group(i)).set_state(state_words + 4 * i);
        }
        stub_at<ray_cast_objects>([this](guest_context& c) {
            record(ray_cast_objects::address, c);
            const short_vector a(ctx, c.a0()), b(ctx, c.a1());
            rays.push_back({a.x(), a.y(), a.z(), b.x(), b.y(), b.z()});
            // The object hit goes into the shared result record and the answer into v0, so a test
            // can report a hit and still name the machine itself as the object.
            collision_result(ctx, result_at).set_object(ray_object);
            c.v0() = ray_hit;
        });
        stub_at<world_query>([this](guest_context& c) {
            record(world_query::address, c);
            c.v0() = wall_hit;
        });
        stub_at(nearby_cells_collect_tovak6d::address(), [this](guest_context& c) {
            record(nearby_cells_collect_tovak6d::address(), c, 2);
            c.v0() = new_cells;
        });
        // The step has a body in this image: a hook on it stands in.
        running = this;
        // The lambda has no capture, so it reaches the fixture through the static pointer. It does
        // not call the body it is handed. Zeroing the entries imitates a wave that has finished
        // and released its arrays.
        nearby_cells_step_tovak6d::hook = [](guest_context& c, guest_body) {
            running->record(nearby_cells_step_tovak6d::address(), c, 1);
            if (running->wave_ends) nearby_cells_record(c, c.a0()).set_entries(0);
        };
    }
    // The hook outlives the fixture, so it is taken off here. Left in place it would use a
    // destroyed object on the next call.
    ~weapons() { nearby_cells_step_tovak6d::hook = nullptr; }
    static inline weapons* running = nullptr;
    void frame() { call<hover_machine_weapons_update>(ctx); }
    u32 handle(u32 offset) { return guest_read32(ctx, record_at + offset); }
};

}  // namespace

// A start sets the countdown to 180 without counting that frame; after that it loses one a frame.
// Running out clears 0x200 and 0x20 but keeps 0x10000. A destroyed part 5 silences the alarm with
// the countdown and the flags untouched, while losing bit 0x10000 still counts the frame and
// clears the flags.
TEST(tovak6d_weapons, the_alarm_needs_part_5_and_bit_0x10000) {
    struct row {
        u32 flags_a;
        s16 part_5;
        s32 countdown;
        bool item_bit, playing;
        s32 want_countdown;
        bool want_item_bit, want_playing;
        u32 want_flags_a;
    };
    const u32 on = 0x200 | 0x20 | 0x10000;
    const row rows[] = {
        {on, 10, 0, false, false, 180, true, true, on},             // starts
        {on, 10, 5, true, true, 4, true, true, on},                 // runs
        {on, 10, 1, true, true, 0, false, false, 0x10000},          // runs out
        {on & ~0x10000u, 10, 5, true, true, 4, false, false, 0},    // bit 0x10000 gone
        {on, 0, 5, true, true, 5, false, false, on},                // part 5 destroyed
        {0x1000, 10, 0, false, false, 0, true, false, 0x1000},      // the item bit alone
    };
    for (const row& c : rows) {
        weapons m;
        const hover_machine_record r = m.machine();
        r.set_flags_a(c.flags_a);
        part(m.ctx, 5).set_hit_points(c.part_5);
        r.set_alarm_countdown(c.countdown);
        r.set_item_1_flags(c.item_bit ? 0x2 : 0);
        // Any handle other than -1 counts as a playing loop; 33 differs from the handles the sound
        // service gives out here.
        r.set_alarm_sound(c.playing ? 33 : -1);
        // The seed avoids the one draw in 32 that adds the one-shot, so a start makes exactly one
        // play call.
        game_random_seed.set(m.ctx, seed_where([](u32 v) { return (v & 0x1f) != 1; }));
        m.frame();
        EXPECT_EQ(r.alarm_countdown(), c.want_countdown) << c.countdown;
        EXPECT_EQ((r.item_1_flags() & 0x2) != 0, c.want_item_bit) << c.countdown;
        EXPECT_EQ(r.alarm_sound() != -1, c.want_playing) << c.countdown;
        EXPECT_EQ(r.flags_a(), c.want_flags_a) << c.countdown;
        const auto plays = m.to({sound_play::address});
        const bool started = !c.playing && c.want_playing;
        ASSERT_EQ(plays.size(), started ? 1u : 0u) << c.countdown;
        for (const auto& p : plays) EXPECT_EQ(p.a0, at(alarm_loop));
        EXPECT_EQ(m.to({sound_stop::address}).size(), c.playing && !c.want_playing ? 1u : 0u) << c.countdown;
    }
    // The one-shot comes with a start, by the seed.
    for (bool blip : {false, true}) {
        weapons m;
        m.machine().set_flags_a(on);
        m.machine().set_alarm_countdown(0);
        game_random_seed.set(m.ctx, seed_where([&](u32 v) { return ((v & 0x1f) == 1) == blip; }));
        m.frame();
        const auto plays = m.to({sound_play::address});
        ASSERT_EQ(plays.size(), blip ? 2u : 1u);
        // The one-shot is played after the loop, so it is the last call when it occurs. The loop
        // variable hides the fixture's constant of the same name, hence the qualified name.
        EXPECT_EQ(plays.back().a0, at(blip ? fight_6d_test::blip : alarm_loop));
    }
}

// Launches fall on frames 1, 22 and 43, and the attack bit stays for one more interval, until
// frame 64. The limit of 80 frames only keeps the loop finite if the salvo does not end.
TEST(tovak6d_weapons, a_salvo_launches_slots_2_1_0_every_21_frames_and_ends_21_later) {
    weapons m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x400 | 0x20);
    int launched[3] = {0, 0, 0}, ended = 0;
    for (int f = 1; f <= 80 && ended == 0; ++f) {
        m.frame();
        for (u32 i = 0; i < 3; ++i)
            if (launched[i] == 0 && (r.salvo(i).flags() & 0x2)) launched[i] = f;
        if (!(r.flags_a() & 0x400)) ended = f;
        if (f == 1) {
            // A slot moves in its launch frame: bone 4's z axis at about 133 a frame.
            const hover_salvo_slot s = r.salvo(2);
            EXPECT_EQ(s.velocity(2), 133);
            EXPECT_EQ(s.matrix().t(0), 100);
            EXPECT_EQ(s.matrix().t(2), 300 + 133);
            // 149 after the launch frame means that the life starts at 150 and that the launch
            // frame already counts.
            EXPECT_EQ(s.life(), 149);
            // Bit 0x200000 of the particle group is clear while the shot flies and is set again
            // when it ends.
            EXPECT_EQ(particle_group(m.ctx, m.group(2)).flags() & 0x200000, 0u);
            EXPECT_EQ(m.to({sound_play::address}).at(0).a0, at(salvo_launch));
        }
    }
    EXPECT_EQ(launched[2], 1);
    EXPECT_EQ(launched[1], 22);
    EXPECT_EQ(launched[0], 43);
    EXPECT_EQ(ended, 64);
    EXPECT_EQ(r.flags_a(), 0u);
}

TEST(tovak6d_weapons, a_salvo_index_past_the_slots_ends_the_salvo) {
    weapons m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x400 | 0x20);
    r.salvo(0).set_flags(0x2);  // one still flies, so no new salvo starts
    r.salvo(0).set_life(100);
    // Index 9 is beyond the three slots and the interval of 1 runs out in this frame, so the step
    // has to deal with the index now. It must end the attack without marking a slot for launch.
    r.set_salvo_index(9);
    r.set_salvo_interval(1);
    m.frame();
    EXPECT_EQ(r.salvo_index(), -1);
    EXPECT_EQ(r.flags_a(), 0u);
    EXPECT_EQ(r.salvo(1).flags() & 0x1, 0u);
    EXPECT_EQ(r.salvo(2).flags() & 0x1, 0u);
}

// The life loses one in every row, including those that end the shot: 1 becomes 0 and ends it, 2
// becomes 1 and it flies on. A ray that meets the machine itself is treated as a miss.
TEST(tovak6d_weapons, a_shot_ends_on_a_hit_that_is_not_the_machine_a_wall_or_its_life) {
    struct row {
        bool ray;
        u32 object;
        bool wall;
        s32 life;
        bool want_end;
    };
    const row rows[] = {
        {true, machine_at, false, 50, false},  // R+8 is left out
        {true, other_object, false, 50, true},
        {false, 0, true, 50, true},
        {false, 0, false, 1, true},
        {false, 0, false, 2, false},
    };
    for (const row& c : rows) {
        weapons m;
        m.ray_hit = c.ray, m.ray_object = c.object, m.wall_hit = c.wall;
        const hover_salvo_slot s = m.machine().salvo(1);
        s.set_flags(0x2);
        s.set_life(c.life);
        // Values wider than 16 bits show where the cut happens. x 0x12340 becomes 0x2340 and, with
        // 10 added, 0x234a; z is -7 plus the low half of 0x10003, which gives -4.
        s.matrix().set_t(0, 0x12340), s.matrix().set_t(1, 5), s.matrix().set_t(2, -7);
        s.set_velocity(0, 10), s.set_velocity(1, 0), s.set_velocity(2, 0x10003);
        // A non-zero mark, so that reading 0 later proves the ending shot cleared its group's
        // state word.
        guest_write16(m.ctx, state_words + 4, 0x55);
        m.frame();
        ASSERT_EQ(m.rays.size(), 1u);
        const std::array<s16, 6> want = {0x2340, 5, -7, 0x234a, 5, -4};  // 16-bit sums
        EXPECT_EQ(m.rays[0], want);
        EXPECT_EQ(m.to({ray_cast_objects::address}).at(0).a2, 328u);
        EXPECT_EQ(s.life(), c.life - 1);
        const auto booms = m.to({explosion_spawn::address});
        if (c.want_end) {
            EXPECT_EQ(s.flags(), 0u) << c.life;
            ASSERT_EQ(booms.size(), 1u);
            EXPECT_EQ(booms[0].a0, at(0x12510));
            // The explosion is given the address of the slot's own translation, so the point is
            // wherever the shot's matrix stands.
            EXPECT_EQ(booms[0].a1, s.matrix().t_address());
            EXPECT_NE(particle_group(m.ctx, m.group(1)).flags() & 0x200000, 0u);
            EXPECT_EQ(guest_read16(m.ctx, state_words + 4), 0);
        } else {
            EXPECT_EQ(s.flags(), 0x2u);
            EXPECT_TRUE(booms.empty());
            EXPECT_EQ(s.matrix().t(0), 0x234a);  // the position is the 16-bit end, sign-extended
            EXPECT_EQ(s.matrix().t(2), -4);
        }
    }
}

// Two frames with one play call show that the loop is not restarted while its handle is held. Bit
// 0x800 stays set throughout, so it is the loss of part 3 alone that stops the loop, forgets the
// handle and plays the closing sound.
TEST(tovak6d_weapons, the_item_2_loop_needs_part_3_and_ends_with_its_one_shot) {
    weapons m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x800);
    m.frame();
    m.frame();
    EXPECT_NE(r.item_2_flags() & 0x2, 0u);
    auto plays = m.to({sound_play::address});
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].a0, at(item_2_loop));
    EXPECT_EQ(r.item_2_sound(), 100);
    part(m.ctx, 3).set_hit_points(0);
    m.frame();
    EXPECT_EQ(r.item_2_flags() & 0x2, 0u);
    EXPECT_EQ(r.item_2_sound(), -1);
    EXPECT_EQ(m.to({sound_stop::address}).at(0).a0, 100u);
    plays = m.to({sound_play::address});
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[1].a0, at(item_2_end));
    EXPECT_EQ(plays[1].a2, machine_at + 40);
}

// The first frame loads 90 and counts it down to 89, so the timer reads 0 after frame 90. Frame 91
// takes it to -1, drops bit 0x40, stops both sounds and loads the cooldown, which only starts to
// fall on the frame after.
TEST(tovak6d_weapons, the_timed_attack_runs_90_frames_then_cools_down_600) {
    weapons m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x40);
    m.frame();
    EXPECT_EQ(r.attack_timer(), 89);
    EXPECT_EQ(r.attack_sound_a(), 100);
    EXPECT_EQ(r.attack_sound_b(), 101);
    EXPECT_NE(r.item_3_flags() & 0x2, 0u);
    int frames = 1;
    while (r.flags_a() & 0x40) m.frame(), ++frames;
    EXPECT_EQ(frames, 91);
    EXPECT_EQ(r.attack_timer(), -1);
    EXPECT_EQ(r.attack_cooldown(), 600);
    EXPECT_EQ(r.item_3_flags() & 0x2, 0u);
    EXPECT_EQ(m.to({sound_stop::address}).size(), 2u);
    m.frame();
    EXPECT_EQ(r.attack_cooldown(), 599);
    // Still the two calls from the first frame: neither the end of the attack nor the cooldown
    // plays anything.
    EXPECT_EQ(m.to({sound_play::address}).size(), 2u);
}

// Firing again first releases the wave still running: its two arrays, then the record, since the
// record holds the pointers to them. The new wave is collected, stored and stepped within the same
// frame.
TEST(tovak6d_weapons, a_shock_wave_refired_frees_the_running_one_and_locks_out_30_frames) {
    weapons m;
    const hover_machine_record r = m.machine();
    r.set_flags_a(0x2000 | 0x20);
    r.set_shock_lockout(0);
    r.set_shock_cells(old_cells);
    nearby_cells_record(m.ctx, old_cells).set_entries(0x801c7000);
    nearby_cells_record(m.ctx, old_cells).set_saved_y(0x801c8000);
    // Non-zero entries mark the new wave as still running. With 0 here its record would be freed
    // right after the first step.
    nearby_cells_record(m.ctx, new_cells).set_entries(0x801c9000);
    m.frame();
    const std::vector<u32> frees = {0x801c7000, 0x801c8000, old_cells};
    std::vector<u32> freed;
    for (const auto& c : m.to({heap_free::address})) freed.push_back(c.a0);
    EXPECT_EQ(freed, frees);
    const auto collect = m.to({nearby_cells_collect_tovak6d::address()});
    ASSERT_EQ(collect.size(), 1u);
    EXPECT_EQ(collect[0].a0, machine_at + 40);
    EXPECT_EQ(collect[0].a1, at(0x124d0));
    EXPECT_EQ(r.shock_cells(), new_cells);
    EXPECT_EQ(m.to({nearby_cells_step_tovak6d::address()}).at(0).a0, new_cells);
    EXPECT_EQ(m.to({camera_shake_start::address}).at(0).a1, 48u);
    EXPECT_EQ(m.to({rumble_start::address}).at(0).a0, 10u);
    EXPECT_EQ(r.shock_lockout(), 30);
    int frames = 1;
    while (r.flags_a() & 0x2000) m.frame(), ++frames;
    // The lockout reads 30 after frame 1 and reaches 0 on frame 31, which clears 0x2000 and 0x20.
    // The single camera shake shows that the held request did not fire again in between.
    EXPECT_EQ(frames, 31);
    EXPECT_EQ(r.flags_a(), 0u);
    EXPECT_EQ(m.to({camera_shake_start::address}).size(), 1u);
    // A step that frees the arrays leaves the record to be freed here.
    m.wave_ends = true;
    m.frame();
    EXPECT_EQ(m.to({heap_free::address}).back().a0, new_cells);
    EXPECT_EQ(r.shock_cells(), 0u);
}

// Blocks are asked from the last to the first, nine frames apart, on frames 1, 10, 19 and 28. The
// flags must be clear by the end of the run.
TEST(tovak6d_weapons, homing_requests_go_3_2_1_0_every_9_frames) {
    weapons m;
    const hover_machine_record r = m.machine();
    for (u32 n = 0; n < 4; ++n) {
        r.set_projectile_block(n, block_at(n));
        homing_projectile_block(m.ctx, block_at(n)).set_state(0);
    }
    r.set_flags_a(0x4000 | 0x20);
    std::vector<std::pair<int, u32>> requests;
    for (int f = 1; f <= 40; ++f) {
        m.frame();
        for (u32 n = 0; n < 4; ++n) {
            const homing_projectile_block b(m.ctx, block_at(n));
            // The test plays the projectile's part: it turns the request bit 0x1 into the flying
            // bit 0x2, so each request is noted once and the flying count can reach 4.
            if (b.state() & 0x1) requests.push_back({f, n}), b.set_state(0x2);  // it flies at once
        }
    }
    const std::vector<std::pair<int, u32>> want = {{1, 3}, {10, 2}, {19, 1}, {28, 0}};
    EXPECT_EQ(requests, want);
    EXPECT_EQ(r.flags_a(), 0u);
    EXPECT_EQ(r.projectiles_flying(), 4);
}

// Index 0 steps to -1, which ends the attack and writes to no block. Index 2 steps to 1, whose
// entry is null: that request is passed over, but the attack goes on with its flags kept.
TEST(tovak6d_weapons, homing_requests_stay_inside_the_four_blocks) {
    struct row {
        s8 index;
        bool null_entry;
        u32 want_flags_a;
    };
    for (const row& c : {row{0, false, 0}, row{2, true, 0x4000 | 0x20}}) {
        weapons m;
        const hover_machine_record r = m.machine();
        for (u32 n = 0; n < 4; ++n) {
            r.set_projectile_block(n, block_at(n));
            // Block 3 in flight keeps a new homing salvo from starting, so the index under test is
            // not reset.
            homing_projectile_block(m.ctx, block_at(n)).set_state(n == 3 ? 0x2 : 0);  // one still flies
        }
        if (c.null_entry) r.set_projectile_block(1, 0);
        // Index -1 would take the word before the blocks' list: projectile 3's object.
        r.set_projectile(3, projectile_at(3));
        const u32 guard = projectile_at(3);
        // The word is read before the frame and compared after it, so a request bit written
        // through the neighbouring list would show up.
        const u32 before = guest_read32(m.ctx, guard);
        r.set_flags_a(0x4000 | 0x20);
        r.set_homing_index(c.index);
        r.set_homing_interval(1);
        m.frame();
        EXPECT_EQ(r.flags_a(), c.want_flags_a) << (int)c.index;
        EXPECT_EQ(guest_read32(m.ctx, guard), before);
        for (u32 n = 0; n < 3; ++n) EXPECT_EQ(homing_projectile_block(m.ctx, block_at(n)).state(), 0u) << n;
        EXPECT_EQ(r.homing_index(), c.index - 1);
    }
}

// Each launch point is the middle of two model vertices, moved by bone 11, whose rotation is the
// identity. For a, x is (10 + 12) / 2 = 11 and gives 1011, while the odd z sum 63 halves to 31 and
// gives 3031. For b, x is -5 and gives 995.
TEST(tovak6d_weapons, the_launch_points_ride_bone_11) {
    weapons m;
    const gte_matrix b11(m.ctx, bone_matrix(11));
    b11.set_t(0, 1000), b11.set_t(1, 2000), b11.set_t(2, 3000);
    const s16 pa[2][3] = {{10, 20, 30}, {12, 22, 33}}, pb[2][3] = {{-4, 0, 8}, {-6, 0, 8}};
    for (u32 k = 0; k < 3; ++k) {
        guest_write16(m.ctx, model_data + 0x9bf4 + 2 * k, (u16)pa[0][k]);
        guest_write16(m.ctx, model_data + 0x9bb4 + 2 * k, (u16)pa[1][k]);
        guest_write16(m.ctx, model_data + 0x9d74 + 2 * k, (u16)pb[0][k]);
        guest_write16(m.ctx, model_data + 0x9d54 + 2 * k, (u16)pb[1][k]);
    }
    m.frame();
    const hover_machine_record r = m.machine();
    const s16 want_a[3] = {1011, 2021, 3031}, want_b[3] = {995, 2000, 3008};
    const double aim_a[3] = {20, 40, 50}, aim_b[3] = {-20, 40, 50};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(r.launch_point_a(k), want_a[k]) << k;
        EXPECT_EQ(r.launch_point_b(k), want_b[k]) << k;
        // The velocity is the aim direction scaled to length 146 in 4096ths. (20, 40, 50) has
        // length sqrt(4500), about 67.08, so the x part is near 178,300. The tolerance of 146 * 8
        // allows the fixed-point direction to be off by 8 of 4096 on each axis.
        EXPECT_NEAR(r.launch_velocity_a(k), 146 * 4096 * aim_a[k] / std::sqrt(4500.0), 146 * 8) << k;
        EXPECT_NEAR(r.launch_velocity_b(k), 146 * 4096 * aim_b[k] / std::sqrt(4500.0), 146 * 8) << k;
    }
}
