// Level 4c's scaling barrier on an object built from its records, and the
// scrolling mesh texture on meshes with their primitive lists.
#include <gtest/gtest.h>

#include "game/kernel/texture_sets.h"
#include "game/library/vblank.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/records/collision_grid.h"
#include "game/records/gte_matrix.h"
#include "game/records/scaling_barrier_block.h"
#include "game/records/world_material.h"
#include "tests/game/overlays/area4/tovak4c_classes_fixture.h"

using namespace area4_test;

namespace {

// Bit in the particle group's flags that the barrier keeps set while it is below full height.
constexpr u32 suspended = 0x200000;
constexpr u32 cell_at = 0x80168000;
constexpr u32 sound_1 = image + 0x19370, sound_2 = image + 0x193c4;

// Creation chooses the starting level from the activated bit, so the flag has to be written before
// scaling_barrier_create. The calls made by creation are dropped, and a test sees only its own.
struct barrier_machine : tovak4c_classes {
    class_object k = class_object_at(ctx);
    scaling_barrier_block b{ctx, k.block};
    particle_group group{ctx, group_at[0]};
    barrier_machine(bool lowered = false) {
        // Both coordinates return as the arguments of the map cell lookup.
        k.o.set_position_x(-700), k.o.set_position_z(900);
        if (lowered) k.o.set_flags_a(flags_a_bits::activated);
        guest_write16(ctx, group.state(), 3);  // three elements
        call<scaling_barrier_create>(ctx);
        calls.clear();
    }
    // With live false the object argument is 0, leaving the handler nothing but the entity.
    void message(u32 n, bool live = true) { call<scaling_barrier_message>(ctx, k.e, live ? k.o.at : 0u, n, 0u); }
    void update() { call<scaling_barrier_update>(ctx); }
    u32 mesh_flags() const { return mesh_instance(ctx, mesh_at).flags(); }
    // Elements lie 36 bytes apart, starting at the group's element pointer.
    barrier_particle element(u32 i) const { return barrier_particle(ctx, group.elements() + 36 * i); }
};

}  // namespace

TEST(scaling_barrier, creation_starts_full_or_lowered) {
    for (bool lowered : {false, true}) {
        barrier_machine m(lowered);
        EXPECT_EQ(m.b.level(), lowered ? 0 : 4096);
        EXPECT_EQ(m.b.rate(), 0);
        EXPECT_EQ(m.b.sound(0), -1);
        EXPECT_EQ(m.b.sound(1), -1);
        EXPECT_EQ(m.b.mesh(), mesh_at);
        EXPECT_EQ(m.b.group(), group_at[0]);
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), 32);
    }
    // The plain fixture is used because barrier_machine has already cleared the calls of creation.
    tovak4c_classes m;
    class_object_at(m.ctx);
    call<scaling_barrier_create>(m.ctx);
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{mesh_instance_from_asset::address, image + 0x21e84, object_at + 20, 0, 0},
                                                {mesh_instance_attach::address, mesh_at, classes_view_at, 0, 0},
                                                {particle_group_create::address, image + 0x21f18, object_at + 20, 0, 0}}));
}

TEST(scaling_barrier, raising_from_0_takes_121_updates_and_the_particles_emit_at_the_top) {
    barrier_machine m(true);
    m.message(1);
    EXPECT_EQ(m.k.o.flags_a() & flags_a_bits::activated, 0u);
    // Different phases and steps for each element, so that a mixed-up element or a shared step
    // would give a wrong sum.
    for (u32 i = 0; i < 3; ++i) m.element(i).set_phase((s16)(10 * i)), m.element(i).set_step((s16)(i + 1));
    for (int update = 1; update <= 121; ++update) {
        m.update();
        // 120 steps of 34 reach 4080. The next would give 4114, which is held at 4096, and the
        // rate returns to 0.
        const s16 want = update < 121 ? (s16)(34 * update) : 4096;
        ASSERT_EQ(m.b.level(), want) << update;
        EXPECT_EQ(m.b.rate(), update < 121 ? 34 : 0);
        const gte_matrix shape(m.ctx, mesh_at + 0x60);
        // Entries 0, 4 and 8 are the diagonal of the 3 by 3 matrix. Only the middle one follows
        // the level; the other two stay at 4096, so the barrier scales along one axis.
        for (u32 e = 0; e < 9; ++e) EXPECT_EQ(shape.m(e), e == 4 ? want : e % 4 == 0 ? 4096 : 0) << update;
        EXPECT_EQ(m.group.flags() & suspended, update < 121 ? suspended : 0u) << update;
    }
    // The elements advanced in the 120 frames below the top only.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.element(i).phase(), (s16)(10 * i + 120 * (i + 1)));
    // One more update at rate 0 must leave the full level in place.
    m.update();
    EXPECT_EQ(m.b.level(), 4096);
}

TEST(scaling_barrier, lowering_sets_the_sounds_by_the_level_and_stops_them_at_0) {
    barrier_machine m;
    m.message(0);
    EXPECT_EQ(m.k.o.flags_a() & flags_a_bits::activated, flags_a_bits::activated);
    EXPECT_EQ(m.b.rate(), -34);
    int second_started = -1;
    for (int update = 1; update <= 121; ++update) {
        // Cleared each round, so that the expected list describes a single update.
        m.calls.clear();
        m.update();
        // After 120 steps the level is 4096 - 4080 = 16; the next step would give -18 and is held
        // at 0.
        const s16 level = update < 121 ? (s16)(4096 - 34 * update) : 0;
        ASSERT_EQ(m.b.level(), level);
        std::vector<timed_call> want;
        if (level == 0) {
            // 100 and 101 are the handles given to the first and second sound in the order they
            // were started. At level 0 they are stopped without a last volume or pitch change.
            want = {{stop, 100, 1, 0, 0}, {stop, 101, 1, 0, 0}};
        } else if (update == 1) {
            want.push_back({play, sound_1, 0, object_at + 40, 0});
        } else {
            // The sound grows quieter and higher as the barrier sinks. In update 2 the level is
            // 4028: volume 4028 / 32 = 125, pitch 9728 - 2014 = 7714.
            want.push_back({sound_volume_set::address, 100, 1, (u32)(level >> 5), 0});
            want.push_back({sound_pitch_set::address, 100, 1, (u32)(9728 - (level >> 1)), 0});
        }
        // The second sound starts once, in the first update below 1280. Update 82 still has 1308.
        // Unlike the first sound it is played without a position.
        if (level != 0 && level < 1280 && second_started < 0) {
            second_started = update;
            want.push_back({play, sound_2, 0, 0, 0});
        }
        // Filtered to the sound entries, since an update also makes others, such as the cell
        // lookup.
        EXPECT_EQ(m.to({play, stop, sound_volume_set::address, sound_pitch_set::address}), want) << update;
        EXPECT_EQ(m.mesh_flags() & 1, level == 0 ? 1u : 0u) << update;
    }
    EXPECT_EQ(second_started, 83);  // 4096 - 34 x 83 = 1274
    EXPECT_EQ(m.b.sound(0), -1);
    EXPECT_EQ(m.b.sound(1), -1);
}

// Ten updates of 34 give 340. Message 2 sets a rate as large as the full range, so 340 - 4096
// falls below 0 from any level and one update is enough.
TEST(scaling_barrier, a_drop_while_rising_ends_at_0_in_the_next_update) {
    barrier_machine m(true);
    m.message(1);
    for (int i = 0; i < 10; ++i) m.update();
    EXPECT_EQ(m.b.level(), 340);
    m.message(2);
    EXPECT_EQ(m.b.rate(), -4096);
    m.update();
    EXPECT_EQ(m.b.level(), 0);
    EXPECT_EQ(m.b.rate(), 0);
    EXPECT_EQ(m.mesh_flags() & 1, 1u);
}

TEST(scaling_barrier, messages_without_a_live_object_only_mark_the_entity) {
    struct message_case {
        u32 message, flags, want_flags;
        s16 want_rate;  // live
    };
    // Message 1 clears the bit and raises, 0 sets it and lowers, 2 sets it and drops. Messages 3
    // and 9 touch neither flags nor rate. Bits 0x21 are kept throughout.
    const std::vector<message_case> cases = {
        {1, 0x31, 0x21, 34}, {0, 0x21, 0x31, -34}, {2, 0x21, 0x31, -4096}, {3, 0x21, 0x21, 0}, {9, 0x31, 0x31, 0}};
    for (const message_case& c : cases) {
        for (bool live : {false, true}) {
            barrier_machine m;
            if (live)
                m.k.o.set_flags_a(c.flags);
            else
                m.k.e.set_flags(c.flags);
            m.message(c.message, live);
            EXPECT_EQ(live ? m.k.o.flags_a() : m.k.e.flags(), c.want_flags) << c.message << live;
            EXPECT_EQ(m.b.rate(), live ? c.want_rate : 0) << c.message << live;
        }
    }
}

TEST(scaling_barrier, a_cell_not_drawn_hides_mesh_and_particles_and_no_cell_keeps_them) {
    struct cell_case {
        bool has_cell;
        u8 cell_flags;
        bool hidden;
    };
    // Only bit 0 of the cell's flags counts as drawn: 0xfe has every other bit and still hides the
    // barrier. Without a cell it stays visible.
    for (const cell_case& c : std::vector<cell_case>{{false, 0, false}, {true, 0, true}, {true, 1, false}, {true, 0xfe, true}}) {
        barrier_machine m;
        grid_cell(m.ctx, cell_at).set_flags(c.cell_flags);
        m.cell = c.has_cell ? cell_at : 0;
        // The group starts hidden, so the visible rows prove that the update clears the bit and
        // does not merely leave it unset.
        m.group.set_flags(1);
        m.update();
        EXPECT_EQ(m.of(map_cell_lookup::address),
                  (std::vector<timed_call>{{map_cell_lookup::address, (u32)-700, 900, 0, 0}}));
        EXPECT_EQ(m.k.o.map_cell(), m.cell);
        EXPECT_EQ(m.mesh_flags() & 1, c.hidden ? 1u : 0u) << c.has_cell << (int)c.cell_flags;
        EXPECT_EQ(m.group.flags() & 1, c.hidden ? 1u : 0u);
        EXPECT_EQ(m.of(play).size(), 1u);  // its sound plays all the same
    }
}

TEST(scaling_barrier, release_stops_the_particles_and_the_sounds) {
    barrier_machine m;
    // No update has run, so the first sound is still -1 and only handle 7 may be stopped.
    m.b.set_sound(1, 7);
    call<scaling_barrier_release>(m.ctx);
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0},
                                                {particle_group_stop::address, group_at[0], 0, 0, 0},
                                                {stop, 7, 1, 0, 0}}));
    EXPECT_EQ(m.b.mesh(), 0u);
    EXPECT_EQ(m.b.group(), 0u);
    EXPECT_EQ(m.b.sound(1), -1);
}

TEST(scaling_barrier, a_group_that_cannot_be_made_is_not_written_through) {
    tovak4c_classes m;
    const class_object k = class_object_at(m.ctx);
    m.groups[0] = 0;
    // A write through a group address of 0 would land at the bottom of guest memory, so these
    // bytes are saved first and compared after create, message, updates and release.
    std::vector<u8> low(0x100);
    for (u32 i = 0; i < low.size(); ++i) low[i] = guest_read8(m.ctx, i);
    call<scaling_barrier_create>(m.ctx);
    call<scaling_barrier_message>(m.ctx, k.e, k.o.at, 0u, 0u);
    for (int i = 0; i < 3; ++i) call<scaling_barrier_update>(m.ctx);
    call<scaling_barrier_release>(m.ctx);
    for (u32 i = 0; i < low.size(); ++i) EXPECT_EQ(guest_read8(m.ctx, i), low[i]) << i;
    EXPECT_TRUE(m.of(particle_group_stop::address).empty());
    EXPECT_NE(m.read_file("qel.log").find("scaling barrier"), std::string::npos);
}

namespace {

constexpr u32 material_at = 0x8016c000, source_at = 0x8016d000;
constexpr u8 left = 40, top = 100;

// Material 804 behind the word at 0x800f08e0, which points at the texture table.
void scroll_material(guest_context& ctx, u8 w, u8 h) {
    texture_slot_table.set(ctx, texture_frame_table.address);
    texture_frame_table.set(ctx, 804, material_at);
    const world_material m(ctx, material_at);
    m.set_width(w), m.set_height(h);
    // The slot holds v in the high byte and u in the low one: 100 and 40 give 0x6428.
    m.set_slot(2, (u16)(top << 8 | left));  // the first corner: u, v
    guest_write32(ctx, image + 0x1780c, source_at);
}

// Primitives are 32 bytes apart; the eight bytes read are u and v for four corners.
std::vector<u8> uvs(guest_context& ctx, u32 mesh, u32 primitive) {
    const mesh_primitive p(ctx, mesh_instance(ctx, mesh).primitives() + 32 * primitive);
    std::vector<u8> out;
    for (u32 k = 0; k < 8; ++k) out.push_back(p.uv(k));
    return out;
}

}  // namespace

TEST(uv_scroll, the_window_slides_every_fourth_vblank_and_wraps_at_half_the_width) {
    struct width_case {
        u8 w;
        u32 period;  // of the phase; 0: the count's own byte
    };
    // The period is half the width, rounded down: 64 gives 32 and 255 gives 127. Widths 0 and 1
    // give 0, where there is nothing to wrap by and the phase is the low byte of the shifted
    // count.
    for (const width_case& c : std::vector<width_case>{{64, 32}, {0, 0}, {1, 0}, {255, 127}}) {
        tovak4c_classes m;
        scroll_material(m.ctx, c.w, 20);
        const mesh_instance mesh = test_mesh(m.ctx, mesh_at, 2);
        // Primitive 0: far corners at u of 1 and 3, v of 2 and 3; primitive 1: none.
        for (u32 k : {16u + 2, 16u + 5, 16u + 6, 16u + 7}) guest_write8(m.ctx, source_at + k, 1);
        // The counts surround the edges. At width 64, 127 gives phase 31 and 128 wraps to 0; 1024
        // overflows the byte when there is no period. The last value shows that the count is
        // shifted as unsigned: at width 255 it gives phase 3.
        for (u32 count : {0u, 3u, 4u, 127u, 128u, 131u, 1020u, 1024u, 0xfffffffcu}) {
            frame_tick_count.set(m.ctx, (s32)count);
            call<mesh_uv_scroll_animate>(m.ctx, mesh);
            const u32 phase = (c.period != 0 ? (count >> 2) % c.period : count >> 2) & 0xff;
            const u8 u = (u8)(left + phase), uf = (u8)(u + (c.w >> 1)), v = top, vf = (u8)(top + 10);
            EXPECT_EQ(uvs(m.ctx, mesh_at, 0), (std::vector<u8>{u, v, uf, v, u, vf, uf, vf})) << (int)c.w << " " << count;
            EXPECT_EQ(uvs(m.ctx, mesh_at, 1), (std::vector<u8>{u, v, u, v, u, v, u, v}));
        }
        // Half of a width below 2 is 0, and the division by it leaves a break entry in the log.
        if (c.w < 2) {
            EXPECT_NE(m.read_file("qel.log").find("break at"), std::string::npos);
        }
    }
}

TEST(uv_scroll, meshes_of_other_lengths_scroll_in_step_and_an_empty_one_is_left) {
    tovak4c_classes m;
    scroll_material(m.ctx, 64, 64);
    for (u32 i = 0; i < 3 * 32; ++i) guest_write8(m.ctx, source_at + i, (u8)(i % 3 == 0));
    const mesh_instance one = test_mesh(m.ctx, mesh_at, 3), two = test_mesh(m.ctx, shard_at, 1),
                        none = test_mesh(m.ctx, 0x80152000, 0);
    // A marker where the first primitive would lie, to show that a mesh of length 0 is not
    // written.
    guest_write32(m.ctx, none.primitives() + 24, 0x5a5a5a5a);
    // 37 steps at period 32 leave phase 5, so u is 45 for each mesh: the position comes from the
    // shared count and not from a counter per mesh.
    frame_tick_count.set(m.ctx, 4 * 37);
    for (const mesh_instance& x : {one, two, none}) call<mesh_uv_scroll_animate>(m.ctx, x);
    EXPECT_EQ(uvs(m.ctx, mesh_at, 0), uvs(m.ctx, shard_at, 0));
    EXPECT_EQ(uvs(m.ctx, mesh_at, 0)[0], (u8)(left + 37 % 32));
    EXPECT_EQ(guest_read32(m.ctx, none.primitives() + 24), 0x5a5a5a5au);
}
