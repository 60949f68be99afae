// Level 2a's four-dial lock on a fake panel mesh.
#include <gtest/gtest.h>

#include "game/overlays/level_2a/dial_lock.h"
#include "game/records/dial_lock_entity.h"
#include "game/records/model_points_block.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

// Faces 0 to 3 carry the interact points and faces 4 to 7 show the dial colours, so a mix-up of
// the two tables shows up as a wrong face.
constexpr u32 faces = 8;
constexpr u32 coloured[4] = {4, 5, 6, 7}, pointed[4] = {0, 1, 2, 3};
// Indexed by dial value. Values 1 to 4 have distinct colours other than 0, so a face that was not
// refreshed can be told from one that was.
constexpr u8 colours[5] = {0, 11, 12, 13, 14};

// Puts the lock's tables into the image: the faces for points and colours, the colour per value,
// and the start and solution bytes. The constructor does not touch the entity's dials. A test
// either calls create, which fills them from these tables, or sets the dials and the block's mesh
// itself before it calls update or refresh.
struct lock_machine : panel_machine {
    dial_lock_entity dials{ctx, entity_at};
    model_points_block block{ctx, block_at};
    lock_machine(std::array<u8, 4> start, std::array<u8, 4> solution) : panel_machine("tovak2a", 0x1e578) {
        mesh_make(ctx, mesh_at, faces, 4);
        for (u32 k = 0; k < 4; ++k) {
            guest_write32(ctx, image + 0x1af94 + 4 * k, pointed[k]);
            guest_write32(ctx, image + 0x1afa4 + 4 * k, coloured[k]);
            guest_write8(ctx, image + 0x1afbc + k, start[k]);
            guest_write8(ctx, image + 0x1afc0 + k, solution[k]);
        }
        for (u32 v = 0; v < 5; ++v) guest_write8(ctx, image + 0x1afb4 + v, colours[v]);
    }
    // Marks point k as used, which the next update takes as one turn of dial k.
    void use(u32 k) { block.point(k).set_flags(interact_bits::used); }
    std::array<u8, 4> values() const { return {dials.dial(0), dials.dial(1), dials.dial(2), dials.dial(3)}; }
    // Lists the pitch of each click in playing order and checks on the way that each one plays the
    // same sound.
    std::vector<s32> clicks() const {
        std::vector<s32> out;
        for (const call5& c : to({play})) {
            EXPECT_EQ(c.a0, image + 0x145b4);
            out.push_back((s32)c.a4);
        }
        return out;
    }
};

}  // namespace

TEST(dial_lock_update, turns_used_dials_and_checks_the_solution_in_the_same_frame) {
    struct turn_case {
        const char* name;
        std::array<u8, 4> dials, solution;
        std::vector<u32> used;
        // Sets the solved flag before the update. The expected colours depend on this field and
        // not on `solved`, because the frame that solves the lock still refreshes its faces.
        bool already_solved;
        std::array<u8, 4> after;
        std::vector<s32> pitches;
        bool solved;
    };
    // The pitch follows the new value as 7680 + 64 * value: 4 wraps to 1 and gives 7744, while 3
    // to 4 gives 7936. In the second row dial 1 is handled before dial 0, so 7936 comes before
    // 7808. The fourth row is solved without any turn, since the check does not depend on a dial
    // having moved.
    const turn_case cases[] = {
        {"4 -> 1", {4, 1, 1, 1}, {2, 2, 2, 2}, {0}, false, {1, 1, 1, 1}, {7744}, false},
        {"two dials in a frame, 3 down to 0", {1, 3, 2, 2}, {2, 4, 2, 2}, {0, 1}, false, {2, 4, 2, 2}, {7936, 7808}, true},
        {"3 -> 4", {1, 1, 3, 1}, {1, 1, 1, 1}, {2}, false, {1, 1, 4, 1}, {7936}, false},
        {"start = solution", {3, 1, 4, 2}, {3, 1, 4, 2}, {}, false, {3, 1, 4, 2}, {}, true},
        {"solved: no turn", {3, 1, 4, 2}, {3, 1, 4, 2}, {0, 3}, true, {3, 1, 4, 2}, {}, true},
    };
    for (const turn_case& c : cases) {
        lock_machine m(c.dials, c.solution);
        m.block.set_mesh(mesh_at);
        for (u32 k = 0; k < 4; ++k) m.dials.set_dial(k, c.dials[k]);
        m.o.set_flags_a(c.already_solved ? 0x10 : 0);
        for (u32 k : c.used) m.use(k);
        call<dial_lock_update>(m.ctx);
        EXPECT_EQ(m.values(), c.after) << c.name;
        EXPECT_EQ(m.clicks(), c.pitches) << c.name;
        EXPECT_EQ(m.o.flags_a() & 0x10, c.solved ? 0x10u : 0u) << c.name;
        // An unsolved lock shows its values; a solved one is not refreshed.
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(face_colour(m.ctx, mesh_at, coloured[k]), c.already_solved ? 0 : colours[c.after[k]]) << c.name;
    }
}

TEST(dial_lock_create, starts_or_shows_the_solution_and_registers_the_points) {
    for (bool solved : {false, true}) {
        lock_machine m({1, 2, 3, 4}, {4, 4, 2, 1});
        // The flag must be set before create, which chooses between the start and the solution
        // bytes by it.
        m.o.set_flags_a(solved ? 0x10 : 0);
        call<dial_lock_create>(m.ctx);
        const std::array<u8, 4> expect = solved ? std::array<u8, 4>{4, 4, 2, 1} : std::array<u8, 4>{1, 2, 3, 4};
        EXPECT_EQ(m.values(), expect) << solved;
        EXPECT_EQ(m.block.mesh(), mesh_at);
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).fade(), 2048);
        EXPECT_EQ(m.to({mesh_instance_from_asset::address}),
                  (std::vector<call5>{{mesh_instance_from_asset::address, image + 0x1af64, object_at + 20, 0, 0}}));
        std::vector<call5> points;
        // Counts down from 3 to 0, the order in which create attaches the points. They are 48
        // bytes apart after the first 4 bytes of the block, so point 3 is at 4 + 144 = 148.
        for (u32 k = 4; k-- > 0;) points.push_back({interact_point_attach::address, block_at + 4 + 48 * k, mesh_at, pointed[k], 0});
        EXPECT_EQ(m.to({interact_point_attach::address}), points);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(face_colour(m.ctx, mesh_at, coloured[k]), colours[expect[k]]);
        // Created solved: the update plays no click even when a point is used.
        m.use(2);
        call<dial_lock_update>(m.ctx);
        EXPECT_EQ(m.clicks().empty(), solved);
    }
}

TEST(dial_lock_refresh, a_value_outside_1_to_4_or_a_face_past_the_mesh_gets_no_write) {
    lock_machine m({1, 1, 1, 1}, {1, 1, 1, 1});
    m.block.set_mesh(mesh_at);
    guest_write32(m.ctx, image + 0x1afa4 + 4 * 3, faces);  // dial 3's face: one past the mesh
    // The address just behind the last face. The pattern written over its 32 bytes reveals a write
    // through index 8.
    const u32 past = face(m.ctx, mesh_at, faces).at;
    for (u32 w = 0; w < 8; ++w) guest_write32(m.ctx, past + 4 * w, 0x77777777);
    // 0 and 5 lie just outside the valid range, so faces 4 and 5 must keep 99. Dial 2 shows value
    // 2, so face 6 gets colour 12. Dial 3 has a valid value, so it is its face index alone that
    // must stop the write.
    const u8 values[4] = {0, 5, 2, 4};
    for (u32 k = 0; k < 4; ++k) {
        m.dials.set_dial(k, values[k]);
        for (u32 c = 0; c < 4; ++c) face(m.ctx, mesh_at, coloured[k]).set_colour_key(c, 99);
    }
    call<dial_lock_refresh>(m.ctx);
    EXPECT_EQ(face_colour(m.ctx, mesh_at, coloured[0]), 99);
    EXPECT_EQ(face_colour(m.ctx, mesh_at, coloured[1]), 99);
    EXPECT_EQ(face_colour(m.ctx, mesh_at, coloured[2]), colours[2]);
    for (u32 w = 0; w < 8; ++w) EXPECT_EQ(guest_read32(m.ctx, past + 4 * w), 0x77777777u) << w;
}
