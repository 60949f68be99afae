// The character's set-up and clean-up, and its behaviour task run frame by
// frame through the stand-in task_yield (and once as a fibre), with the
// task's callees and the ground-wave routines replaced through the layout.
#include "tests/game/overlays/area5_character/area5_fixture.h"

#include "game/records/nearby_cells_record.h"
#include "game/records/task_record.h"
#include "runtime/core/coroutine.h"
#include "tests/support/guest_program.h"
#include "tests/support/general_turn.h"

using namespace area5_test;

namespace {
// Offsets of the two lock words in the tovak5a image. A lock holds the id of the character that
// owns it, or 0 when it is free.
constexpr u32 action_lock = 0x2b9b4, wave_lock = 0x2b9b8;
// The flags_e bit that makes the task leave its cycle and play its end, animation 41.
constexpr u32 dying = 0x40000;
}  // namespace

// The locks outlive a single character, so set-up may clear them only when no character is in the
// object list. Otherwise it could take a lock away from one that is using it.
TEST(area5_setup, set_up_resets_the_block_aims_from_bone_3_and_frees_locks_only_without_a_character) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        area5_fixture m;
        m.link(present ? std::vector<u32>{object_at, player_at} : std::vector<u32>{player_at});
        // Everything set-up must reset is given a leftover value first, so that zeros cannot come
        // from untouched memory.
        m.block().set_state(0xff), m.block().set_wave(1), m.block().set_charge(2);
        m.actor().set_wait_counter(0x100);
        // The ti image keeps its own pair of lock words, at other offsets than tovak5a.
        guest_write32(m.ctx, image_ti + 0x3f0c4, 7), guest_write32(m.ctx, image_ti + 0x3f0c8, 8);
        // Without this block the jet's creation would release the mesh and leave the jet field at
        // 0.
        mesh_instance(m.ctx, jet_at).set_extra_area(jet_block_at);
        call<task_character_init_ti>(m.ctx);
        EXPECT_EQ(m.state(), 0u);
        EXPECT_EQ(m.block().wave(), 0u);
        EXPECT_EQ(m.block().charge(), 0u);
        EXPECT_EQ(m.prim(1).flags(), 0);
        EXPECT_EQ(m.prim(2).flags(), 8);
        EXPECT_EQ(m.prim(3).flags(), 8);
        EXPECT_EQ(m.actor().target_ref(), actor_no_target);
        // The counter comes out 0x11 above its preset 0x100: set-up works on the old value instead
        // of replacing it.
        EXPECT_EQ(m.actor().wait_counter(), 0x111);
        // Bone 3's matrix, the same one the jet follows.
        EXPECT_EQ(entry_table(m.ctx, entries_at).aim_matrix(), bones_at + 384);
        EXPECT_EQ(guest_read32(m.ctx, image_ti + 0x3f0c4), present ? 7u : 0u);
        EXPECT_EQ(guest_read32(m.ctx, image_ti + 0x3f0c8), present ? 8u : 0u);
        EXPECT_EQ(m.rec.to(mesh_instance_create::address).at(0).a0, image_ti + 0x3489c);
        EXPECT_EQ(m.block().jet(), jet_at);
    }
}

// A lock is cleared only if it holds this character's id. The rows give it both locks, then leave
// it neither, with another character's id in one lock or the other.
TEST(area5_setup, clean_up_frees_the_holder_s_locks_the_wave_and_the_jet) {
    struct lock_case {
        s32 action, wave;
    };
    for (const lock_case& c : {lock_case{character_id, character_id}, lock_case{other_id, 0}, lock_case{0, other_id}}) {
        // A ground wave whose entries pointer is 0 has no arrays to free, but its record still
        // goes back to the heap.
        for (u32 arrays : {0u, 0x80170000u}) {
            area5_fixture m;
            guest_write32(m.ctx, lock_5a(action_lock), (u32)c.action);
            guest_write32(m.ctx, lock_5a(wave_lock), (u32)c.wave);
            m.block().set_jet(jet_at);
            mesh_instance(m.ctx, jet_at).set_extra_area(jet_block_at);
            area5_jet_block(m.ctx, jet_block_at).set_sound(0x33);
            m.block().set_wave(wave_record_at);
            nearby_cells_record(m.ctx, wave_record_at).set_entries(arrays);
            area5_task_character_cleanup(m.ctx, m.seams);
            EXPECT_EQ(m.rec.to(sound_stop::address).at(0).a0, 0x33u);
            // The handle is reset once the sound is stopped, so a later stop cannot hit a sound
            // that has since been given the same handle.
            EXPECT_EQ(area5_jet_block(m.ctx, jet_block_at).sound(), -1);
            EXPECT_EQ(m.rec.to(image_5a + wave_seam + nearby_cells::free_at).size(), arrays ? 1u : 0u);
            EXPECT_EQ(m.rec.to(heap_free::address).at(0).a0, wave_record_at);
            EXPECT_EQ(m.rec.to(mesh_instance_release_chain::address).at(0).a0, jet_at);
            EXPECT_EQ(guest_read32(m.ctx, lock_5a(action_lock)), c.action == character_id ? 0u : (u32)c.action);
            EXPECT_EQ(guest_read32(m.ctx, lock_5a(wave_lock)), c.wave == character_id ? 0u : (u32)c.wave);
        }
    }
    area5_fixture m;  // the rows of the other images
    call<task_character_cleanup_tovak6b>(m.ctx);
    call<task_character_cleanup_tovak6c>(m.ctx);
    // This character has no jet, so there must be no release.
    EXPECT_EQ(m.rec.to(mesh_instance_release_chain::address).size(), 0u);
}

namespace {

// The first seed from 1 whose draws satisfy `want`(first, second, third).
template <class Want>
u32 seed_where(Want want) {
    // Stepping the seed along with the draws lets a test fix up to three decisions in a row by
    // choosing one start seed.
    for (u32 s = 1; s < 200000; ++s) {
        const u32 s2 = seed_after(s), s3 = seed_after(s2);
        if (want(random_after(s), random_after(s2), random_after(s3))) return s;
    }
    // Reports a condition no seed meets as a failure, instead of letting the test go on unnoticed
    // with a seed that does not fit.
    ADD_FAILURE() << "no seed";
    return 1;
}

// One run of the task: what it finds at the start, when the character dies, and what it must have
// done by then. The run ends only through dying, so each row needs a way to get there before the
// fixture's frame limit aborts.
struct task_case {
    const char* name;
    bool target;
    u32 d;
    u32 state;       // preset bits
    s32 lock;        // the action lock
    u32 seed;
    u32 flags_e;     // preset
    s32 target_x;    // the target's position (the character is at the origin)
    int dies_at;     // frame; 0: dying at the start
    std::vector<s16> anims;
    int wander_frame;  // -1: no wander
    u32 mover_calls, state_after;  // state & 0x38 at the end
};

}  // namespace

TEST(area5_task, stages_by_target_distance_locks_and_seed) {
    // Gives the look-around of 90 frames: the wander must start at frame 90.
    const u32 look_0 = seed_where([](u32 a, u32, u32) { return a % 150 == 0; });
    // The low two bits of the first draw choose the move: 3 is a rush, 2 a reposition, and 0 or 1
    // neither.
    const u32 not_rush = seed_where([](u32 a, u32, u32) { return (a & 3) < 2; });
    // Three draws are fixed here: 3 in the low bits for the rush, a multiple of 150 for k = 0, and
    // an even third draw.
    const u32 rush_0 = seed_where([](u32 a, u32 b, u32 c) { return (a & 3) == 3 && b % 150 == 0 && (c & 1) == 0; });
    const u32 reposition = seed_where([](u32 a, u32, u32) { return (a & 3) == 2; });
    const task_case cases[] = {
        {"dying at the start", false, 0, 0, 0, 1, dying, 0, 0, {41}, -1, 1, 0},
        {"look-around of 90 frames", false, 0, 0, 0, look_0, 0, 0, 95, {56, 57, 41}, 90, 1, 0},
        // The cycle ends without moving and yields once before the next.
        {"lock held by another", true, 1000000, 0, other_id, not_rush, 0, 1000, 1, {255, 41}, -1, 1, 0},
        {"reposition with the lock held: mover 0", true, 1000000, 0, other_id, reposition, 0, 1000, 3, {255, 41}, -1, 3, 0x8},
        {"rush with k = 0", true, 1000000, 0, 0, rush_0, 0, 1000, 1, {51, 41}, -1, 1, 0x8},
        {"approach ends within 51", true, 1000000, 0x8, 0, 1, 0, 480, 1, {48, 41}, -1, 1, 0x8},
        {"ram with its track ended", true, 4000000, 0x8, 0, 1, 0x200000, 2000, 4, {49, 41}, -1, 1, 0},
    };
    for (const task_case& c : cases) {
        SCOPED_TRACE(c.name);
        area5_fixture m;
        // Without a target the actor keeps the fixture's distance of 0x7fffffff.
        if (c.target) m.target(c.d);
        m.place(target_at, c.target_x, 0, 0);
        m.block().set_state(c.state);
        guest_write32(m.ctx, lock_5a(action_lock), (u32)c.lock);
        game_random_seed.set(m.ctx, c.seed);
        m.object().set_flags_e(c.flags_e);
        m.object().placement().set_m(2, 4096);  // facing along x
        int wander_frame = -1;
        // Notes the frame in which the wander begins; it stays -1 if the task never gets there.
        stub_at(image_5a + wander_seam, [&](guest_context&) { wander_frame = m.frame; });
        // Frames count from 1, so a dies_at of 0 never matches; that row has the dying flag preset
        // instead. The value is copied into the hook, which runs inside the task.
        m.each_frame = [&m, end = c.dies_at](int f) {
            if (f != end) return;
            m.flags_e_set(dying);
            m.block().set(0x4);  // as the upkeep does for a dying object
        };
        area5_task_character_run(m.ctx, m.seams);
        EXPECT_EQ(m.anim_ids(), c.anims);
        EXPECT_EQ(wander_frame, c.wander_frame);
        const auto movers = m.rec.to(actor_set_mover::address);
        // The end itself makes one call, as the row that dies at the start shows; a reposition
        // adds two more before it.
        EXPECT_EQ(movers.size(), c.mover_calls);
        if (c.mover_calls == 3) { EXPECT_EQ(movers[0].a0, image_5a + 0x26ad8); }
        EXPECT_EQ(m.state() & 0x38, c.state_after);
        // The row that dies at the start pins the value: facing along x with 4096, the character
        // looks 4096 >> 4 = 256 ahead of the origin.
        EXPECT_EQ(m.motion().aim(0), c.dies_at == 0 ? 256 : m.motion().aim(0));  // 256 ahead at the end
        // Another character's lock must survive the whole run, including the end.
        if (c.lock == other_id) { EXPECT_EQ(guest_read32(m.ctx, lock_5a(action_lock)), (u32)other_id); }
    }
}

TEST(area5_task, the_end_looks_a_sixteenth_of_a_turned_facing_ahead) {
    // Turned about all three axes: the facing is the third column (1924,
    // -1401, 3333); a character dying at the start looks at its place plus
    // the column >> 4.
    area5_fixture m;
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 k = 0; k < 9; ++k) m.object().set_rotation(k, turn[k]);
    m.place(object_at, 100, -50, 300);
    m.object().set_flags_e(dying);
    area5_task_character_run(m.ctx, m.seams);
    EXPECT_EQ(m.anim_ids(), (std::vector<s16>{41}));
    const s32 at[3] = {100, -50, 300};
    // Element 3 x i + 2 is row i of the third column. The shift rounds down for negative values
    // too: -1401 >> 4 is -88, so the point is (220, -138, 508).
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.motion().aim(i), at[i] + (turn[3 * i + 2] >> 4)) << i;
}

// A distance of exactly 0 is a valid measurement and must not be taken for one that is missing.
TEST(area5_task, the_approach_measures_its_distance_every_frame_even_at_0) {
    area5_fixture m;
    // A squared distance between 360000 and 2559999 selects the approach.
    m.target(1000000);
    // With bit 0x8 preset the task goes straight to choosing an attack, without the rush or
    // reposition choice before it.
    m.block().set_state(0x8);
    m.place(target_at, 1000, 0, 0);
    guest_write32(m.ctx, lock_5a(action_lock), 0);
    m.each_frame = [&m](int f) {
        if (f == 1) m.place(target_at, 0, 0, 0);  // the target now stands in the character's place
        if (f == 3) m.flags_e_set(dying), m.block().set(0x4);
    };
    area5_task_character_run(m.ctx, m.seams);
    EXPECT_EQ(m.anim_ids().front(), 48);
    EXPECT_EQ(m.anim_ids().back(), 41);
    // The approach took the lock and the task's end does not give it back; the clean-up does that.
    EXPECT_EQ(guest_read32(m.ctx, lock_5a(action_lock)), (u32)character_id);
}

TEST(area5_task, a_ram_runs_400_beyond_the_target_and_the_jet_is_chosen_only_while_hidden) {
    {
        area5_fixture m;
        // The stage follows the actor's stored distance, not the positions: 4000000 selects a ram,
        // whereas the 2500 between the two points below would square to 6250000, which is long
        // range.
        m.target(4000000);
        m.block().set_state(0x8);
        // From (500, 0, 300) to (2000, 0, 2300): 2500 away along (0.6, 0, 0.8).
        m.place(object_at, 500, 0, 300);
        m.place(target_at, 2000, 0, 2300);
        guest_write32(m.ctx, lock_5a(action_lock), 0);
        // Marks the track as ended, since nothing here moves the character along it.
        m.flags_e_set(0x200000);
        m.each_frame = [&m](int f) {
            if (f == 4) m.flags_e_set(dying), m.block().set(0x4);
        };
        area5_task_character_run(m.ctx, m.seams);
        const auto tracks = m.rec.to(object_track_start::address);
        ASSERT_EQ(tracks.size(), 1u);
        // The track goes 2500 + 400 = 2900 along the line: 500 + 1740 = 2240 in x and 300 + 2320 =
        // 2620 in z.
        EXPECT_EQ(track_point(m.ctx, tracks[0].a1).pos(0), 500 + 2900 * 6 / 10);  // 2900 along the line
        EXPECT_EQ(track_point(m.ctx, tracks[0].a1).pos(2), 300 + 2900 * 8 / 10);
        // The three arguments packed into one number, here 1, 0 and 0.
        EXPECT_EQ(m.parts_calls().at(0), 0x100u);
        EXPECT_EQ(m.rec.to(sound_play::address).at(0).a0, 319u);
    }
    // The second draw modulo 3 picks the long-range attack, and 2 stands for the jet.
    const u32 jet_choice = seed_where([](u32, u32 k, u32) { return k % 3 == 2; });
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden);
        area5_fixture m;
        m.target(6000000);
        m.block().set_state(0x8);
        m.block().set_jet(jet_at);
        mesh_instance(m.ctx, jet_at).set_flags(hidden ? 1 : 0);
        guest_write32(m.ctx, lock_5a(wave_lock), 0);
        game_random_seed.set(m.ctx, jet_choice);
        m.each_frame = [&m](int f) {
            if (f == 1) m.flags_e_set(dying), m.block().set(0x4);
        };
        area5_task_character_run(m.ctx, m.seams);
        // A jet that is still visible is in use and cannot be started again, so the cycle plays
        // 255 in place of the jet's 47.
        EXPECT_EQ(m.anim_ids(), hidden ? (std::vector<s16>{47, 41}) : (std::vector<s16>{255, 41}));
    }
}

// The task as the actor update runs it: a guest task on its own fibre,
// created once and resumed once a frame with the game's task_yield code.
TEST(area5_task, runs_as_a_fibre_resumed_once_a_frame) {
    // Leaves the real task_yield in place, so the loop below has to advance the frames itself.
    area5_fixture m(false);
    // Needed before a task is created, as each fibre runs on a stack of its own.
    ASSERT_TRUE(coroutine_stacks_init());
    ASSERT_TRUE(guest_program_load(m.ctx, "task_stand_ins", game_bodies::native));
    call_guest_native(m.ctx, m.ctx.pc);
    // A known stack pointer, compared again at the end to show that switching between the fibre
    // and the caller leaves the caller's stack where it was.
    m.ctx.sp() = game_machine::stack_top;
    current_object.set(m.ctx, object_at);
    const u32 task = actor_at + 44;
    call<task_create>(m.ctx, task, task_character_run_tovak5a::address(), 0u);
    // Runs until the task's flag 0x4 reports that it has ended; the bound of 200 turns a task that
    // never ends into a failed check instead of a hang.
    for (int f = 1; f <= 200 && (task_record(m.ctx, task).flags() & 0x4) == 0; ++f) {
        m.next_frame();
        // Set before the resume, so the task already sees it in frame 20.
        if (f == 20) m.flags_e_set(dying), m.block().set(0x4);
        call<task_resume>(m.ctx, task);
    }
    EXPECT_EQ(task_record(m.ctx, task).flags() & 0x4, 0x4u);
    const std::vector<s16> got = m.anim_ids();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front(), 56);
    EXPECT_EQ(got.back(), 41);
    EXPECT_EQ(m.ctx.sp(), game_machine::stack_top);
}

// Each distance bound of the stage choice, at it and one past it: above
// 5759999 long range, above 2559999 a ram, above 359999 an approach, else a
// close attack; the rush choice needs a distance above 359999 too.
TEST(area5_task, stage_bounds_at_and_past_each_distance) {
    const u32 jet_choice = seed_where([](u32, u32 k, u32) { return k % 3 == 2; });
    const u32 rush_0 = seed_where([](u32 a, u32 b, u32 c) { return (a & 3) == 3 && b % 150 == 0 && (c & 1) == 0; });
    struct row {
        u32 d, state, seed;
        const char* want;
    };
    const row rows[] = {
        {5760000, 0x8, jet_choice, "long range"}, {5759999, 0x8, jet_choice, "ram"},
        {2560000, 0x8, jet_choice, "ram"},        {2559999, 0x8, jet_choice, "approach"},
        {360000, 0x8, jet_choice, "approach"},    {359999, 0x8, jet_choice, "close attack"},
        {360000, 0, rush_0, "rush"},              {359999, 0, rush_0, "reposition"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.d);
        area5_fixture m;
        m.target(r.d);
        m.block().set_state(r.state);
        m.block().set_jet(jet_at);
        // A hidden jet is free to start, which the long-range rows need.
        mesh_instance(m.ctx, jet_at).set_flags(1);
        // Puts the approach's goal 480 - 450 = 30 away, near enough for it to stop at once.
        m.place(target_at, 480, 0, 0);
        guest_write32(m.ctx, lock_5a(action_lock), 0);
        guest_write32(m.ctx, lock_5a(wave_lock), 0);
        game_random_seed.set(m.ctx, r.seed);
        // Dying in the first frame ends the run after a single stage, so what was recorded belongs
        // to that stage and to the end.
        m.each_frame = [&m](int f) {
            if (f == 1) m.flags_e_set(dying), m.block().set(0x4);
        };
        area5_task_character_run(m.ctx, m.seams);
        const std::vector<s16> anims = m.anim_ids();
        const auto movers = m.rec.to(actor_set_mover::address);
        // Names the stage from its traces, and the order matters. The three mover calls of a
        // reposition are tested before the non-zero first mover of a close attack, because a
        // reposition starts with a non-zero mover as well. What matches nothing remains long
        // range.
        std::string got = "long range";
        if (!m.rec.to(sound_play::address).empty() && m.rec.to(sound_play::address)[0].a0 == 319) got = "ram";
        else if (anims.front() == 48) got = "approach";
        else if (anims.front() == 50 || anims.front() == 51) got = "rush";
        else if (movers.size() == 3) got = "reposition";
        else if (!movers.empty() && movers[0].a0 != 0) got = "close attack";
        EXPECT_EQ(got, r.want);
        // Long range is only the fallback name above, so it is confirmed by its own animation.
        if (got == "long range") { EXPECT_EQ(anims.front(), 47); }
    }
}

// Closing in for an attack runs fast from a distance word of 1000 on, not
// below it.
TEST(area5_task, a_close_attack_closes_in_fast_from_1000) {
    // Both values are far below 360000, so either way the stage is a close attack and only the
    // speed differs.
    for (u32 d : {1000u, 999u}) {
        SCOPED_TRACE(d);
        area5_fixture m;
        m.target(d);
        m.block().set_state(0x8);
        guest_write32(m.ctx, lock_5a(action_lock), 0);
        u32 seen = 0;
        m.each_frame = [&m, &seen](int f) {
            if (f != 1) return;
            // Read before the character is made to die, as the end of the task may change the
            // motion's commands.
            seen = m.motion().commands();
            m.flags_e_set(dying), m.block().set(0x4);
        };
        area5_task_character_run(m.ctx, m.seams);
        // Shows that the attack really began, so a clear bit in the slow case is not just a task
        // that did nothing.
        ASSERT_FALSE(m.rec.to(actor_set_mover::address).empty());
        // Bit 0x80 of the motion commands is the fast movement.
        EXPECT_EQ(seen & 0x80, d >= 1000 ? 0x80u : 0u);
    }
}

// An approach stops once the goal lies less than 51 away (taxicab), not at 51.
TEST(area5_task, the_approach_stops_below_51_not_at_it) {
    // The goal lies 450 short of the target: 500 leaves 50, which is near enough, and 501 leaves
    // 51, which is not.
    for (s32 x : {500, 501}) {
        SCOPED_TRACE(x);
        area5_fixture m;
        m.target(1000000);
        m.block().set_state(0x8);
        m.place(target_at, x, 0, 0);  // the goal is x - 450 ahead
        guest_write32(m.ctx, lock_5a(action_lock), 0);
        u32 seen = 0;
        m.each_frame = [&m, &seen](int f) {
            if (f != 1) return;
            seen = m.motion().commands();
            m.flags_e_set(dying), m.block().set(0x4);
        };
        area5_task_character_run(m.ctx, m.seams);
        // The animation starts in both cases, so the motion commands alone tell whether the
        // character still moves.
        EXPECT_EQ(m.anim_ids().front(), 48);
        // The three bits go together: all are set while the approach runs, and none once it has
        // stopped.
        EXPECT_EQ(seen & 0x288, x == 501 ? 0x288u : 0u);
    }
}
