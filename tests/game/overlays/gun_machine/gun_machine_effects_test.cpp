// The gun machine's effects update: requests served once and in order, the
// aim limits, the flash and beam groups, the beam sound, the ground wave and
// the parts' track points.
#include "tests/game/overlays/gun_machine/gun_machine_fixture.h"

#include <algorithm>

#include "game/kernel/heap.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/keyframe_track_record.h"
#include "game/declarations/overlays/nearby_cells/nearby_cells_decl.h"
#include "game/records/nearby_cells_record.h"

using namespace gun_machine_test;
namespace b = gun_machine_bits;

namespace {

// Stand-in routines in free room of the synthetic image.
constexpr u32 cannon_at = 0x17000, beam_at = 0x17010, launch_at = 0x17020, shell_at = 0x17030, flash_at = 0x17040,
              collect_at = 0x17050, step_at = 0x17060;
constexpr u32 wave_a = 0x8015e400, wave_b = 0x8015e500;

gun_machine_layout test_layout() {
    gun_machine_layout l = gun_machine_in_tovak4e;
    l.cannon_shot = cannon_at, l.beam_trace = beam_at, l.launch_object = launch_at, l.fire_shell = shell_at;
    l.ground_flash = flash_at, l.wave_collect = collect_at, l.wave_step = step_at;
    return l;
}

struct effects_rig : gun_machine_rig {
    gun_machine_layout layout = test_layout();
    u32 next_wave = wave_a;
    bool step_ends = false;
    effects_rig() {
        created();
        for (u32 at : {cannon_at, beam_at, launch_at, shell_at, flash_at}) rec.watch(image(at));
        rec.watch(image(collect_at), 0, [this](guest_context& c) {
            nearby_cells_record(c, next_wave).set_entries(next_wave + 0x40);
            nearby_cells_record(c, next_wave).set_saved_y(next_wave + 0x80);
            c.v0() = next_wave;
        });
        rec.watch(image(step_at), 0, [this](guest_context& c) {
            if (step_ends) nearby_cells_record(c, c.a0()).set_entries(0);
        });
        rec.watch_all({heap_free::address, anim_part_matrix::address, object_anim_apply_request::address});
        rec.watch(object_past_position::address, 0, [](guest_context& c) { c.v0() = game_object(c, c.a0()).position_address(0) + 28; });
        for (u32 k = 0; k < 6; ++k) block().set_track(k, 0);
        for (u32 n = 0; n < groups_made; ++n) particle_group(ctx, group_at(n)).set_local_matrix(group_at(n) + 52);
        block().set_beam_sound(-1);
    }
    void run() { gun_machine_effects_update(ctx, layout); }
    void player_short_at(s16 x, s16 y, s16 z) {
        const short_vector v(ctx, player_at + 68);
        v.set_x(x), v.set_y(y), v.set_z(z);
    }
    std::vector<u32> served() const {
        std::vector<u32> out;
        for (u32 a : order())
            if (a == explosion_spawn::address || (a >= image(cannon_at) && a <= image(step_at))) out.push_back(a);
        return out;
    }
};

}  // namespace

// One table of flag words and states: each request served once, cleared and
// in the fixed order; aim limits stop the cannons and, but in state 3, the shell.
TEST(gun_machine_effects, requests_are_served_once_in_order) {
    const u32 all = b::wave_request | b::cannon_fire | b::explosion_request | b::flash_request | b::launch_request |
                    b::shell_fire;
    const u32 ex = explosion_spawn::address;
    struct case_ {
        u32 flags;
        s32 state;
        std::vector<u32> want;
        u32 flags_after;
        u16 c0_after, c1_after;
    };
    const u32 modes = b::at_start | b::beams_on | b::cannon_running | b::shell_running;
    const case_ cases[] = {
        {b::at_start, 0, {}, b::at_start, 5, 5},
        {all | modes, 0,
         {image(collect_at), image(step_at), image(cannon_at), image(cannon_at), ex, image(beam_at), image(beam_at),
          image(flash_at), image(launch_at), image(shell_at)},
         modes, 4, 4},
        {b::cannon_fire | b::cannon_running | b::cannon_a, 0, {image(cannon_at)}, b::cannon_running | b::cannon_a, 4, 5},
        {b::cannon_fire | b::cannon_running | b::at_start | b::yaw_limited, 0, {}, b::at_start | b::yaw_limited, 5, 5},
        {b::cannon_fire | b::cannon_running | b::at_start | b::pitch_limited, 0, {}, b::at_start | b::pitch_limited, 5, 5},
        // At an aim limit state 3 still explodes the shell and counts C1
        // down; any other state only ends the shell mode.
        {b::shell_fire | b::shell_running | b::yaw_limited, 3, {ex}, b::yaw_limited, 5, 4},
        {b::shell_fire | b::shell_running | b::pitch_limited, 3, {ex}, b::pitch_limited, 5, 4},
        {b::shell_fire | b::shell_running | b::yaw_limited, 0, {}, b::yaw_limited, 5, 5},
        {b::shell_fire | b::shell_running, 3, {ex}, b::shell_running, 5, 4},
        {b::explosion_request | b::beams_on | b::beam_a, 5, {ex, image(beam_at)}, b::beams_on | b::beam_a, 5, 5},
    };
    for (const case_& c : cases) {
        effects_rig h;
        const gun_machine_block bl = h.block();
        bl.set_flags(c.flags);
        bl.set_state(c.state);
        bl.set_cannon_counter(5), bl.set_shell_counter(5), bl.set_beam_counter(5);
        h.run();
        EXPECT_EQ(h.served(), c.want) << std::hex << c.flags;
        EXPECT_EQ(bl.flags(), c.flags_after) << std::hex << c.flags;
        EXPECT_EQ(bl.cannon_counter(), c.c0_after) << std::hex << c.flags;
        EXPECT_EQ(bl.shell_counter(), c.c1_after) << std::hex << c.flags;
        h.rec.calls.clear();
        h.run();  // nothing served twice
        const std::vector<u32> again = h.served();
        EXPECT_EQ(std::count(again.begin(), again.end(), image(cannon_at)), 0) << std::hex << c.flags;
        EXPECT_EQ(std::count(again.begin(), again.end(), image(shell_at)), 0) << std::hex << c.flags;
    }
}

// A counter that has run out clears its mode; the cannon muzzle and target,
// the beam emitters' points and the launcher point reach the weapons.
TEST(gun_machine_effects, counters_and_the_points_handed_to_the_weapons) {
    effects_rig h;
    const gun_machine_block bl = h.block();
    bl.set_flags(b::cannon_fire | b::cannon_running | b::cannon_b | b::beams_on | b::beam_running | b::beam_b |
                 b::shell_fire | b::shell_running);
    bl.set_cannon_counter(0), bl.set_shell_counter(0), bl.set_beam_counter(0), bl.set_beam_clip_counter(2);
    h.vertex(2476).set_x(10), h.vertex(2480).set_x(21), h.vertex(2476).set_y(-7), h.vertex(2480).set_y(0);
    h.player().set_position_y(0x12345);
    h.player_short_at(300, 1, 400);
    h.block().point_b().set_x(5), h.block().normal_b().set_x(4096);
    std::vector<s16> shots;
    h.rec.watch(image(cannon_at), 0, [&](guest_context& c) {
        const short_vector m(c, c.a0()), t(c, c.a1());
        shots = {m.x(), m.y(), t.x(), t.y(), t.z()};
    });
    std::vector<s16> beam;
    h.rec.watch(image(beam_at), 0, [&](guest_context& c) {
        beam = {short_vector(c, c.a0()).x(), short_vector(c, c.a1()).x(), (s16)c.a2()};
    });
    h.run();
    EXPECT_EQ(bl.flags() & (b::cannon_running | b::beam_running | b::shell_running), 0u);
    EXPECT_EQ(bl.cannon_counter(), 0xffff);
    EXPECT_EQ(bl.beam_clip_counter(), 1);
    // (10 + 21) >> 1 = 15 and (-7 + 0) >> 1 = -4 through bone 3 (identity, t = 3000, 3100, 3200).
    EXPECT_EQ(shots, (std::vector<s16>{3015, 3096, 300, 0x2345, 400}));
    EXPECT_EQ(beam, (std::vector<s16>{3005, 3005 + 3000, 0}));
    EXPECT_EQ(bl.light_matrix_b().t(0), 3005 + 400);
    EXPECT_EQ(point_light(h.ctx, bl.light(1)).node().flags() & 2u, 0u);
    EXPECT_EQ(point_light(h.ctx, bl.light(0)).node().flags() & 2u, 0u);  // on with the beams, traced or not
}

// Flash groups are quietened but in state 7; a cannon without its shot bit
// shows its flash group at the flash point for that frame.
TEST(gun_machine_effects, flash_groups_in_state_7_and_flash_only_cannons) {
    for (s32 state : {0, 7}) {
        effects_rig h;
        const gun_machine_block bl = h.block();
        for (u32 i = 0; i < 2; ++i) particle_group(h.ctx, bl.flash_group(i)).set_flags(0x5);
        particle_group(h.ctx, bl.emitter_group(0)).set_flags(0x5);
        bl.set_state(state);
        h.run();
        for (u32 i = 0; i < 2; ++i)
            EXPECT_EQ(particle_group(h.ctx, bl.flash_group(i)).flags(), state == 7 ? 0x5u : 0x200005u) << state;
        EXPECT_EQ(particle_group(h.ctx, bl.emitter_group(0)).flags(), 0x200005u);
        bl.set_flags(b::cannon_fire | b::cannon_b);
        bl.set_cannon_counter(3);
        h.vertex(2434).set_x(-40);
        h.rec.calls.clear();
        h.run();
        EXPECT_EQ(particle_group(h.ctx, bl.flash_group(0)).flags(), 0x5u);
        EXPECT_EQ(gte_matrix(h.ctx, particle_group(h.ctx, bl.flash_group(0)).local_matrix()).t(0), 3000 - 40);
        EXPECT_EQ(h.to(image(cannon_at)).size(), 1u);
    }
}

// Beams going off stop the held sound and play the end sound once.
TEST(gun_machine_effects, the_beam_end_sound_plays_once) {
    effects_rig h;
    h.block().set_flags(b::at_start);
    h.block().set_beam_sound(42);
    for (u32 e = 0; e < 2; ++e) point_light(h.ctx, h.block().light(e)).node().set_flags(0);
    h.run();
    for (u32 e = 0; e < 2; ++e) EXPECT_EQ(point_light(h.ctx, h.block().light(e)).node().flags(), 2u) << e;
    h.run();
    const auto stops = h.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].a0, 42u);
    const auto plays = h.to(sound_play::address);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].a0, image(0x11ee0));
    EXPECT_EQ(plays[0].a2, machine_at + 40);
    EXPECT_EQ(h.block().beam_sound(), -1);
}

// A new wave frees the old record and its arrays (its vertices stay as they
// are) and gathers again; a step that ends the wave frees its record.
TEST(gun_machine_effects, a_new_wave_frees_the_old_one_unrestored) {
    effects_rig h;
    h.block().set_flags(b::wave_request);
    h.run();
    EXPECT_EQ(h.block().ground_wave(), wave_a);
    EXPECT_EQ(h.to(image(collect_at))[0].a0, machine_at + 40);
    EXPECT_EQ(h.to(image(collect_at))[0].a1, image(0x14f7c));
    h.next_wave = wave_b;
    h.block().set_flags(b::wave_request);
    h.rec.calls.clear();
    h.run();
    std::vector<u32> freed;
    for (const auto& c : h.to(heap_free::address)) freed.push_back(c.a0);
    EXPECT_EQ(freed, (std::vector<u32>{wave_a + 0x40, wave_a + 0x80, wave_a}));
    EXPECT_TRUE(h.to(nearby_cells_free_tovak4e::address()).empty());
    EXPECT_EQ(h.block().ground_wave(), wave_b);
    EXPECT_EQ(h.to(image(step_at)).size(), 1u);
    h.step_ends = true;
    h.rec.calls.clear();
    h.run();
    ASSERT_EQ(h.to(heap_free::address).size(), 1u);
    EXPECT_EQ(h.to(heap_free::address)[0].a0, wave_b);
    EXPECT_EQ(h.block().ground_wave(), 0u);
}

// Entry 15 of each track: the midpoint of the two table vertices through the
// table's bone, against an integer reference of the coprocessor's transform;
// a held track, a missing one and one whose table points outside RAM are skipped.
TEST(gun_machine_effects, track_points_match_the_integer_transform) {
    effects_rig h;
    const gte_matrix m = h.bone(4).world();
    const s16 rot[9] = {4000, -300, 120, 310, 3990, -77, -100, 60, 4090};
    for (u32 k = 0; k < 9; ++k) m.set_m(k, rot[k]);
    m.set_t(0, -12345), m.set_t(1, 678), m.set_t(2, 40000);
    const u32 layout_bones = h.layout.track_bones, va = h.layout.track_vertex_a, vb = h.layout.track_vertex_b;
    for (u32 k = 0; k < 6; ++k) {
        guest_write16(h.ctx, image(layout_bones + 2 * k), 4);
        guest_write32(h.ctx, image(va + 4 * k), 8 * (100 + k));
        guest_write32(h.ctx, image(vb + 4 * k), 8 * (200 + k));
        h.vertex(100 + k).set_x((s16)(1000 + k)), h.vertex(100 + k).set_y(-501), h.vertex(100 + k).set_z(32000);
        h.vertex(200 + k).set_x(-3), h.vertex(200 + k).set_y(0), h.vertex(200 + k).set_z(32000);
        const keyframe_track_record t(h.ctx, tracks_at + 0x1000 + 0x40 * k);
        t.set_keys_a(tracks_at + 0x2000 + 0x100 * k);
        t.set_flags(k == 1 ? 0x1000 : 0);
        h.block().set_track(k, k == 2 ? 0 : t.at);
    }
    guest_write32(h.ctx, image(va + 4 * 3), 0x00f00000);  // outside RAM
    h.run();
    for (u32 k = 0; k < 6; ++k) {
        const short_vector e(h.ctx, tracks_at + 0x2000 + 0x100 * k + 120);
        if (k == 1 || k == 2 || k == 3) {
            EXPECT_EQ(e.x(), 0) << k;
            continue;
        }
        const s32 q[3] = {(s16)(1000 + k - 3) >> 1, (s16)(-501) >> 1, (s16)(64000) >> 1};
        const s32 t[3] = {-12345, 678, 40000};
        for (u32 r = 0; r < 3; ++r) {
            const s64 v = (s64)t[r] + (((s64)rot[3 * r] * q[0] + (s64)rot[3 * r + 1] * q[1] + (s64)rot[3 * r + 2] * q[2]) >> 12);
            EXPECT_EQ(e.v(r), (s16)std::clamp<s64>(v, -32768, 32767)) << k << " " << r;
        }
    }
}

// The turret is posed from the current angles while 0x80 is set; else bone 3 is left to the animation.
TEST(gun_machine_effects, turret_pose) {
    effects_rig h;
    h.block().set_flags(b::turret_posed);
    h.run();
    ASSERT_EQ(h.to(anim_part_matrix::address).size(), 1u);
    EXPECT_EQ(h.to(anim_part_matrix::address)[0].a1, 3u);
    EXPECT_EQ(h.to(anim_part_matrix::address)[0].a3, h.bone(3).world().at);
    EXPECT_EQ(h.to(rotation_from_angles::address)[0].a0, block_at + 256);
    EXPECT_NE(h.bone(3).flags() & 0x40u, 0u);
    h.block().set_flags(0);
    h.rec.calls.clear();
    h.run();
    EXPECT_TRUE(h.to(anim_part_matrix::address).empty());
    EXPECT_EQ(h.bone(3).flags() & 0x40u, 0u);
}
