// Level 2c's beam barrier on a tovak2c image of the listed size and word sum:
// a model with ten anchor points, ten beam meshes with matrices of their own
// and a floor stand-in, built from the records' setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/overlays/level_2c/beam_barrier.h"
#include "game/records/beam_curtain_block.h"
#include "game/records/ground_record.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

// The meshes get a range of their own, since ten of them at 0x200 bytes take up 0x1400.
constexpr u32 model_at = 0x80152000, skeleton_at = 0x80152100, points_at = 0x80152800, meshes_at = 0x80170000,
              ground_at = 0x80158000;
constexpr u32 floor_find = floor_under_point_find::address, release = mesh_instance_release_chain::address;
u32 beam_mesh(u32 n) { return meshes_at + 0x200 * n; }       // the n-th mesh made
// A mesh's two matrices sit behind its record, at 0x100 and 0x140, inside its own 0x200 bytes.
// Writing to one beam therefore cannot disturb its neighbour.
gte_matrix beam_matrix(guest_context& ctx, u32 n) { return gte_matrix(ctx, beam_mesh(n) + 0x100); }
gte_matrix stretch_matrix(guest_context& ctx, u32 n) { return gte_matrix(ctx, beam_mesh(n) + 0x140); }
// Anchor i is (10 * i, -50 - i, 3 * i), for example (40, -54, 12) for anchor 4. The y values all
// differ, which lets a test pick out one beam by its height.
s16 anchor(u32 i, u32 c) { return (s16)(c == 0 ? 10 * i : c == 1 ? -50 - (s32)i : 3 * i); }

// A panel_machine whose object has the chain the barrier follows to its anchors: model instance,
// skeleton, points. It also lines up ten meshes to be handed out and a floor that answers by
// height.
struct barrier_machine : panel_machine {
    beam_curtain_block b{ctx, block_at};
    // The default is far from the beams' heights of 1941 to 1950, so all of them find a floor
    // unless a test sets this.
    u32 floorless_beam_y = 0x7fffffff;  // a translation y with no floor under it
    barrier_machine() : panel_machine("tovak2c", 0x1c6cc) {
        o.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_model_header(points_at);
        // The base fixture's own meshes are dropped first, so that the n-th mesh made is
        // beam_mesh(n).
        meshes.clear();
        for (u32 n = 0; n < 10; ++n) {
            const mesh_instance m(ctx, beam_mesh(n));
            meshes.push_back(m.at);
            m.set_instance_matrix(stretch_matrix(ctx, n).at);
            m.set_placement(beam_matrix(ctx, n).at);
            const gte_matrix w = beam_matrix(ctx, n);  // the object's turn of 90 degrees about y
            // 4096 stands for 1.0. With this turn and the translation below, anchor 4 at (40, -54,
            // 12) ends up at (1012, 1946, 2960).
            w.set_rc(0, 2, 4096), w.set_rc(1, 1, 4096), w.set_rc(2, 0, -4096);
            w.set_t(0, 1000), w.set_t(1, 2000), w.set_t(2, 3000);
            stretch_matrix(ctx, n).set_rc(1, 1, 4096);
        }
        for (u32 i = 0; i < 10; ++i) {
            // The image table gives the byte offset of each anchor within the points. They are 8
            // bytes apart although three halfwords fill 6, so anchor 4 is at offset 32.
            guest_write32(ctx, image + 0x18a98 + 4 * i, 8 * i);
            for (u32 c = 0; c < 3; ++c) guest_write16(ctx, points_at + 8 * i + 2 * c, (u16)anchor(i, c));
        }
        // The floor lies 1000 below every point it is asked about.
        stub_at<floor_under_point_find>([this](guest_context& c) {
            record(floor_find, c, 2);
            // The second argument points at a translation of three words, and y is the middle one.
            const s32 y = (s32)guest_read32(c, c.a1() + 4);
            if (y == (s32)floorless_beam_y) {
                // A zero result is how the search reports that there is no floor.
                c.v0() = 0;
                return;
            }
            // One ground record serves all the calls and is overwritten by the next, so the caller
            // has to read the height before it asks again.
            ground_record(c, ground_at).set_point_y((s16)(y + 1000));
            c.v0() = ground_at;
        });
    }
};

}  // namespace

TEST(beam_barrier_rows, listed_in_tovak2c) {
    for (u32 row : {0xc6f0u, 0xca34u, 0xca88u, 0xcb00u, 0xcc1cu, 0xcc6cu})
        EXPECT_NE(std::find(tovak2c_rows.begin(), tovak2c_rows.end(), row), tovak2c_rows.end()) << std::hex << row;
}

TEST(beam_barrier, created_off_has_no_beams_no_body_and_never_hums) {
    barrier_machine m;
    // Bit 0x10 of flags_a is the off state, the same bit message 0 sets.
    m.o.set_flags_a(0x10);
    // An old handle, so that the -1 below shows create resetting it even when the barrier is off.
    m.b.set_hum(7);
    call<beam_barrier_create>(m.ctx);
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(m.o.collision_body(), 0u);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(m.b.beam(i), 0u);
    EXPECT_EQ(m.b.hum(), -1);
    call<beam_barrier_hum>(m.ctx);
    EXPECT_TRUE(m.to({play, stop}).empty());
}

TEST(beam_barrier, beams_hang_from_their_anchors_to_the_floor_9_to_0) {
    barrier_machine m;
    m.floorless_beam_y = 2000 - 50 - 4;  // beam 4's anchor, moved by its matrix
    // Fills the ten 28-byte boxes from offset 40 and the ten 124-byte entries from 320, which end
    // at 1560 where the body begins. The pattern shows which words create clears and which it
    // leaves alone.
    for (u32 k = 40; k < 1560; k += 4) guest_write32(m.ctx, block_at + k, 0xa5a5a5a5);
    call<beam_barrier_create>(m.ctx);
    ASSERT_EQ(m.count(mesh_instance_from_asset::address), 10u);
    for (u32 i = 0; i < 10; ++i) {
        // Beams are made from the last to the first, so beam 9 has mesh 0 and beam 0 has mesh 9.
        // The same reversal is used in the cleanup test.
        const u32 n = 9 - i;  // beam 9 is made first
        EXPECT_EQ(m.b.beam(i), beam_mesh(n)) << i;
        const gte_matrix w = beam_matrix(m.ctx, n);
        // Translation + rotation x anchor: the turn maps (x, y, z) to (z, y, -x).
        EXPECT_EQ(w.t(0), 1000 + anchor(i, 2)) << i;
        EXPECT_EQ(w.t(1), 2000 + anchor(i, 1)) << i;
        EXPECT_EQ(w.t(2), 3000 - anchor(i, 0)) << i;
        // The length is the floor height less the beam's own: for beam 3, 2947 - 1947 = 1000.
        // Without a floor it is 0, and the beam is still made.
        const s32 h = i == 4 ? 0 : 1000;
        // The length replaces the 4096 the fixture put in the y scale.
        EXPECT_EQ(stretch_matrix(m.ctx, n).at_rc(1, 1), h) << i;
        EXPECT_EQ(mesh_instance(m.ctx, beam_mesh(n)).draw_mode(), 1) << i;
        const collision_shape s = m.b.shape(i);
        EXPECT_EQ(s.at, block_at + 40 + 28 * i);
        EXPECT_EQ(s.shape(), 2) << i;
        EXPECT_EQ(s.size(0), 32);
        EXPECT_EQ(s.size(1), h) << i;
        EXPECT_EQ(s.size(2), 32);
        EXPECT_EQ(s.offset(0), anchor(i, 0)) << i;
        // The box is centred halfway down the beam: for beam 3 that is -53 + 500 = 447. Offsets
        // are the raw anchors, not the turned ones, because the entry's transform is the object's
        // matrix and applies the turn itself.
        EXPECT_EQ(s.offset(1), anchor(i, 1) + h / 2) << i;
        EXPECT_EQ(s.offset(2), anchor(i, 2)) << i;
        const collision_prim p = m.b.prim(i);
        EXPECT_EQ(p.at, block_at + 320 + 124 * i);
        EXPECT_EQ(p.face(), s.at) << i;
        EXPECT_EQ(p.transform(), object_at + 20) << i;
        EXPECT_EQ(p.flags(), 336) << i;
        EXPECT_EQ(p.group(), 0) << i;
        EXPECT_EQ(p.mesh(), 0) << i;
        // Create has to clear these words itself, since the block arrives filled with the pattern.
        for (u32 w : {0u, 12u, 24u}) EXPECT_EQ(guest_read32(m.ctx, s.at + w), 0u) << i << " box +" << w;
        for (u32 w : {108u, 112u, 116u, 120u}) EXPECT_EQ(guest_read32(m.ctx, p.at + w), 0u) << i << " entry +" << w;
        EXPECT_EQ(guest_read32(m.ctx, p.at + 8), 0xa5a5a5a5u) << i;  // the rest stays as allocated
    }
    const std::vector<call5> attached = m.to({mesh_instance_attach::address});
    ASSERT_EQ(attached.size(), 10u);
    // The first mesh attached is mesh 0, which belongs to beam 9.
    EXPECT_EQ(attached[0], (call5{mesh_instance_attach::address, beam_mesh(0), main_view(m.ctx), 0, 0}));
    // The search gets a pointer to the beam's translation, 20 bytes into its matrix, so the anchor
    // must have been applied before the floor is looked up.
    EXPECT_EQ(m.to({floor_find})[0], (call5{floor_find, 0, beam_matrix(m.ctx, 0).at + 20, 0, 0}));
    EXPECT_EQ(m.o.collision_body(), block_at + 1560);
    const collision_body body(m.ctx, block_at + 1560);
    EXPECT_EQ(body.prims(), block_at + 320);
    EXPECT_EQ(body.prim_count(), 10);
    EXPECT_EQ(body.summary() & 0x8000, 0x8000);
    EXPECT_EQ(m.b.hum(), -1);
}

// A floorless beam is logged on each machine: the note is forgotten at the
// machine's reset, not kept for the rest of the process.
TEST(beam_barrier, a_floorless_beam_is_logged_once_on_each_machine) {
    const std::string line = "tovak2c beam barrier: no floor under a beam; it has no length\n";
    for (int run = 0; run < 2; ++run) {
        barrier_machine m;
        m.floorless_beam_y = 2000 - 50 - 4;  // beam 4's anchor
        call<beam_barrier_create>(m.ctx);
        const std::string log = m.read_file("qel.log");
        size_t n = 0;
        // Resuming one character after a hit counts every copy of the line, so a repeated message
        // would fail the test.
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << "run " << run;
    }
}

TEST(beam_barrier, a_beam_without_a_matrix_of_its_own_leaves_the_object_in_place) {
    barrier_machine m;
    // Mesh 0, and so beam 9, points at the object's matrix in place of its own. Moving that beam
    // to its anchor would move the whole object.
    mesh_instance(m.ctx, beam_mesh(0)).set_placement(object_at + 20);
    m.o.set_position_x(77);
    call<beam_barrier_create>(m.ctx);
    EXPECT_EQ(m.o.position_x(), 77);
    EXPECT_EQ(m.count(floor_find), 9u);
    // The beam that was skipped has no length and made no floor search, while the one after it is
    // handled as usual.
    EXPECT_EQ(m.b.shape(9).size(1), 0);
    EXPECT_EQ(m.b.shape(8).size(1), 1000);
}

TEST(beam_barrier, flicker_with_a_fixed_seed) {
    barrier_machine m;
    call<beam_barrier_create>(m.ctx);
    // A gap in the row: a missing beam must be passed over without using up a random number, or
    // the later beams would get the wrong ones.
    m.b.set_beam(3, 0);
    for (u32 seed : {12345u, 0x80000000u, 7u}) {
        m.calls.clear();
        game_random_seed.set(m.ctx, seed);
        u32 hidden_before[10];
        // The machine is kept from seed to seed, so beams may already be hidden, and the check is
        // on the change, not on the final state.
        for (u32 i = 0; i < 10; ++i) hidden_before[i] = m.b.beam(i) ? mesh_instance(m.ctx, m.b.beam(i)).flags() & 1 : 0;
        u32 s = seed;
        // The same generator as the game's, with bits from 16 up being used. Drawing in the order
        // the barrier does lets the test foretell the result.
        auto step = [&s] { return s = s * 0x41c64e6du + 12345u; };
        bool toggles[10] = {};
        for (u32 i = 10; i-- > 0;)
            if (m.b.beam(i)) toggles[i] = (step() >> 16 & 3) != 0;
        s32 crackle = -1;
        // The crackle has the same odds and then takes one more draw to choose between two sounds.
        // When it stays silent that draw is not made.
        if ((step() >> 16 & 3) != 0) crackle = (step() >> 16 & 1) ? 0x1371c : 0x13700;
        call<beam_barrier_flicker>(m.ctx);
        for (u32 i = 0; i < 10; ++i) {
            if (!m.b.beam(i)) continue;
            EXPECT_EQ(mesh_instance(m.ctx, m.b.beam(i)).flags() & 1, hidden_before[i] ^ (u32)toggles[i]) << seed << " " << i;
        }
        // Comparing the final seed catches a draw too many or too few, even if the beams happen to
        // agree. With nine beams left there are 10 or 11 draws.
        EXPECT_EQ(game_random_seed(m.ctx), s) << seed;
        std::vector<call5> plays;
        if (crackle >= 0) plays.push_back({play, image + (u32)crackle, 0, 0, 0});
        EXPECT_EQ(m.to({play}), plays) << seed;
    }
}

TEST(beam_barrier, hum_starts_stops_when_off_and_restarts_when_cut) {
    barrier_machine m;
    std::vector<u32> owners;
    // Replaces the play stub to keep the fourth argument as well, which the recorded call leaves
    // at zero.
    stub_at<sound_play>([&](guest_context& c) {
        m.record(play, c);
        owners.push_back(c.a3());
        c.v0() = (u32)m.next_handle++;
    });
    call<beam_barrier_create>(m.ctx);
    call<beam_barrier_hum>(m.ctx);
    call<beam_barrier_hum>(m.ctx);
    // Two calls, one sound: a handle that is not -1 keeps the hum from being started again.
    EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, image + 0x13738, 0, object_at + 40, 0}}));
    EXPECT_EQ(owners, (std::vector<u32>{block_at + 1636}));
    EXPECT_EQ(m.b.hum(), first_handle);
    m.b.set_hum(-1);  // the sound system let the voice go
    call<beam_barrier_hum>(m.ctx);
    EXPECT_EQ(m.count(play), 2u);
    // Message 0 switches the barrier off, but the sound is stopped by the next hum call, not by
    // the message.
    EXPECT_EQ(call<beam_barrier_message>(m.ctx, m.entity, object_at, 0, 0u), 1u);
    call<beam_barrier_hum>(m.ctx);
    call<beam_barrier_hum>(m.ctx);
    // The handle is the second one, from the restart. Once it is stopped the field returns to -1,
    // so the second call has nothing left to stop.
    EXPECT_EQ(m.to({stop}), (std::vector<call5>{{stop, (u32)first_handle + 1, 1, 0, 0}}));
    EXPECT_EQ(m.b.hum(), -1);
    EXPECT_EQ(m.count(play), 2u);
    EXPECT_NE(m.b.beam(0), 0u);  // switched off, the beams stay
}

TEST(beam_barrier, message_table) {
    // Both flag words start at 1, so the results show bits being added, not replaced. With a live
    // object message 0 sets 0x10 in flags_a and a bit in flags_e; without one it sets 0x10 in the
    // entity's flags. Message 1 changes nothing.
    const struct {
        s32 message;
        bool live;
        u32 answer, flags_a, flags_e, entity_flags;
    } cases[] = {{0, true, 1, 0x11, 0x4000000, 0x1}, {0, false, 1, 0x1, 0, 0x11}, {1, true, 0, 0x1, 0, 0x1},
                 {1, false, 0, 0x1, 0, 0x1}};
    for (const auto& k : cases) {
        barrier_machine m;
        m.o.set_flags_a(1), m.entity.set_flags(1);
        EXPECT_EQ(call<beam_barrier_message>(m.ctx, m.entity, k.live ? object_at : 0u, k.message, 0u), k.answer);
        EXPECT_EQ(m.o.flags_a(), k.flags_a) << k.message << k.live;
        EXPECT_EQ(m.o.flags_e(), k.flags_e) << k.message << k.live;
        EXPECT_EQ(m.entity.flags(), k.entity_flags) << k.message << k.live;
    }
}

TEST(beam_barrier, cleanup_releases_beams_9_to_0_detaches_the_body_and_stops_the_hum) {
    barrier_machine m;
    call<beam_barrier_create>(m.ctx);
    // An empty entry, which cleanup must pass over without a release call.
    m.b.set_beam(5, 0);
    m.o.set_radius_squared(400);
    call<beam_barrier_hum>(m.ctx);
    m.calls.clear();
    call<beam_barrier_cleanup>(m.ctx);
    std::vector<call5> expected;
    for (u32 i = 10; i-- > 0;)
        if (i != 5) expected.push_back({release, beam_mesh(9 - i), 0, 0, 0});
    // The stop comes after the releases, and its handle is the first one given out, as the hum was
    // started once.
    expected.push_back({stop, (u32)first_handle, 1, 0, 0});
    EXPECT_EQ(m.to({release, stop}), expected);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(m.b.beam(i), 0u);
    EXPECT_EQ(m.o.collision_body(), 0u);
    EXPECT_EQ(m.o.radius_squared(), 0);
    EXPECT_EQ(m.b.hum(), -1);
    // A second cleanup finds the hum at -1 and must not stop that handle again.
    call<beam_barrier_cleanup>(m.ctx);
    EXPECT_EQ(m.count(stop), 1u);
}
