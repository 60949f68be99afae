// The homing beam of level 2b on fake meshes with their own matrices, a fake
// actor record and a stand-in body test.
#include <gtest/gtest.h>

#include <vector>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/homing_beam/homing_beam.h"
#include "game/records/beam_actor_fields.h"
#include "game/records/homing_beam_block.h"
#include "game/records/long_vector.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

constexpr u32 actor_at = 0x80151d00, player_at = 0x80156000, body_at = 0x80156400;
constexpr u32 beam_at = 0x80170000, a_at = 0x80171000, b_at = 0x80172000;
constexpr u32 point_at = 0x80159000, target_at = 0x80159010;
constexpr u32 segment = collision_body_segment_test::address;

// Adds to the panel machine three meshes, each with its local matrix at +0x200 and its placement
// at +0x300, and two views, b over the beam's block and f over the actor record. By default both
// ends rest at the origin, nobody is named to receive messages and the body test reports no
// contact. The contact field is read at call time, so a test can switch it between two updates.
struct beam_machine : panel_machine {
    homing_beam_block b{ctx, block_at};
    beam_actor_fields f{ctx, actor_at};
    u32 contact = 0;
    beam_machine() : panel_machine("tovak2b", 0x233d4) {
        o.set_actor(actor_at);
        for (u32 m : {beam_at, a_at, b_at}) {
            mesh_instance(ctx, m).set_local_matrix(m + 0x200);
            mesh_instance(ctx, m).set_placement(m + 0x300);
            gte_matrix(ctx, m + 0x300).set_identity();
        }
        b.set_beam(beam_at), b.set_end_a(a_at), b.set_end_b(b_at), b.set_sound(7);
        // Both values stand for nobody: the second row of the contact test uses them and expects
        // no message to be sent.
        f.set_message_0_to(-1), f.set_message_3_to(0x7ffffffd);
        player_object.set(ctx, player_at);
        game_object(ctx, player_at).set_collision_body(body_at);
        // The roots from integer arithmetic (the executable's tables are not loaded).
        stub_at<fixed_sqrt>([](guest_context& c) {
            // Counts up to the floor of the root: 168 gives 12, since 13 * 13 is already 169.
            u32 r = 0;
            while ((u64)(r + 1) * (r + 1) <= (u64)(s32)c.a0()) ++r;
            c.v0() = r;
        });
        stub_at<vector_normalize>([](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            // The input is copied before anything is written, so in and out may be the same
            // vector. (0, 0, 300) has root 300 and becomes (0, 0, 4096), a length of 1.0 in
            // 4096ths; a zero vector stays zero instead of dividing by 0.
            const s64 v[3] = {in.x(), in.y(), in.z()};
            u64 sq = 0;
            for (s64 x : v) sq += (u64)(x * x);
            u64 r = 0;
            while ((r + 1) * (r + 1) <= sq) ++r;
            for (u32 i = 0; i < 3; ++i) out.set_v(i, r == 0 ? 0 : (s32)(v[i] * 4096 / (s64)r));
        });
        stub_at<collision_body_segment_test>([this](guest_context& c) {
            record(segment, c, 3);
            c.v0() = contact;
        });
    }
    void end(u32 mesh, s32 x, s32 y, s32 z) {
        const gte_matrix m(ctx, mesh + 0x300);
        m.set_t(0, x), m.set_t(1, y), m.set_t(2, z);
    }
    std::vector<s32> where(u32 mesh) const {
        const gte_matrix m(ctx, mesh + 0x300);
        return {m.t(0), m.t(1), m.t(2)};
    }
    void point(u32 at, s16 x, s16 y, s16 z) {
        const short_vector p(ctx, at);
        p.set_x(x), p.set_y(y), p.set_z(z);
    }
};

}  // namespace

TEST(homing_beam_update, end_motion_table) {
    struct motion_case {
        const char* name;
        bool once, target;
        s16 target_x;  // target at (target_x, 0, 0), end A at the origin
        std::vector<s32> after;
        bool arrived;
    };
    // Arrival is judged by the distance before the move: at 12 the end snaps to the target and
    // counts as arrived, while at 13 it takes a step of 13, lands on the target too and is still
    // not marked. A one-shot point comes first, places the end outright and is then cleared,
    // whereas a target stays set.
    const motion_case cases[] = {
        {"one-shot wins over a target", true, true, 500, {-7, 8, 9}, true},
        {"no target: arrived, still", false, false, 0, {0, 0, 0}, true},
        {"1 unit: arrived, still", false, true, 1, {0, 0, 0}, true},
        {"12 units snaps", false, true, 12, {12, 0, 0}, true},
        {"13 units steps 13", false, true, 13, {13, 0, 0}, false},
        {"far target steps 13", false, true, -400, {-13, 0, 0}, false},
    };
    for (const motion_case& k : cases) {
        beam_machine m;
        m.point(point_at, -7, 8, 9);
        m.point(target_at, k.target_x, 0, 0);
        m.f.set_a_once(k.once ? point_at : 0);
        m.f.set_a_target(k.target ? target_at : 0);
        // The arrived bit starts as the opposite of what the row expects, so update has to set or
        // clear it and cannot pass by leaving it alone.
        m.f.set_state(k.arrived ? 0 : 0x20000);
        call<homing_beam_update>(m.ctx);
        EXPECT_EQ(m.where(a_at), k.after) << k.name;
        EXPECT_EQ(m.where(beam_at), k.after) << k.name;
        EXPECT_EQ((m.f.state() & 0x20000) != 0, k.arrived) << k.name;
        EXPECT_EQ(m.f.state() & 0x40000, 0x40000u) << k.name;  // end B has no target
        EXPECT_EQ(m.f.a_once(), 0u) << k.name;
        EXPECT_EQ(m.f.a_target(), k.target ? target_at : 0u) << k.name;
    }
    // A one-shot point is used once: the next frame moves on to the target.
    beam_machine m;
    m.point(point_at, 0, 0, 0), m.point(target_at, 100, 0, 0);
    m.f.set_b_once(point_at), m.f.set_b_target(target_at);
    // End B starts at 50 so that the jump to the one-shot point at 0 shows; the second frame then
    // steps 13 toward the target at 100.
    m.end(b_at, 50, 0, 0);
    call<homing_beam_update>(m.ctx);
    EXPECT_EQ(m.where(b_at), (std::vector<s32>{0, 0, 0}));
    call<homing_beam_update>(m.ctx);
    EXPECT_EQ(m.where(b_at), (std::vector<s32>{13, 0, 0}));
}

TEST(homing_beam_update, contact_tells_both_objects_every_frame_and_marks_for_good) {
    struct contact_case {
        s32 to_0, to_3;
        std::vector<call5> sent;
    };
    const contact_case cases[] = {
        {41, 42, {{send, 41, 0, 0, 0}, {send, 42, 3, 0, 0}}},
        {-1, 0x7ffffffd, {}},
    };
    for (const contact_case& k : cases) {
        beam_machine m;
        m.f.set_message_0_to(k.to_0), m.f.set_message_3_to(k.to_3);
        m.contact = 1;
        call<homing_beam_update>(m.ctx);
        call<homing_beam_update>(m.ctx);
        // Two updates in contact must send the whole list twice and in order: the messages are
        // repeated each frame, not only when contact begins.
        std::vector<call5> twice = k.sent;
        twice.insert(twice.end(), k.sent.begin(), k.sent.end());
        EXPECT_EQ(m.to({send}), twice);
        EXPECT_EQ(m.to({segment})[0].a2, body_at);
        // Two bits are tested together: 0x10000 follows the contact and falls away in the third
        // update, while 0x80000 stays once set, and so does the depth bias of 1024.
        EXPECT_EQ(m.f.state() & 0x90000, 0x90000u);
        EXPECT_EQ(game_object(m.ctx, player_at).flags_c() & 0x10000, 0x10000u);
        EXPECT_EQ(mesh_instance(m.ctx, beam_at).depth_bias(), 1024);
        for (u32 mesh : {beam_at, a_at, b_at}) EXPECT_EQ(mesh_instance(m.ctx, mesh).colour_offset(), -2);
        m.contact = 0;
        call<homing_beam_update>(m.ctx);
        EXPECT_EQ(m.f.state() & 0x90000, 0x80000u);
        EXPECT_EQ(mesh_instance(m.ctx, beam_at).depth_bias(), 1024);
    }
    beam_machine m;
    call<homing_beam_update>(m.ctx);
    EXPECT_EQ(mesh_instance(m.ctx, beam_at).depth_bias(), 2048);
    EXPECT_EQ(mesh_instance(m.ctx, a_at).colour_offset(), 0);
}

TEST(homing_beam_update, stretches_and_turns_the_beam_between_the_ends) {
    beam_machine m;
    m.end(a_at, 0, 0, 0), m.end(b_at, 0, 0, 300);
    call<homing_beam_update>(m.ctx);
    // +16 is the ninth halfword of the local matrix, m22. The built mesh runs 4096 along z, so 300
    // there scales it to 4096 * 300 >> 12 = 300, the gap between the ends.
    EXPECT_EQ(guest_read16(m.ctx, beam_at + 0x200 + 16), 300);
    // D along +z: Z = (0, 0, 4096); D x (D - 200 y) = (60000, 0, 0) -> X = (4096, 0, 0);
    // Y = X x Z >> 12 = (0, -4096, 0). Columns Y, X, Z.
    const u32 w = beam_at + 0x300;
    EXPECT_EQ(guest_read32(m.ctx, w + 0), (u32)(u16)0 | (u32)4096 << 16);   // m00 = Y.x, m01 = X.x
    EXPECT_EQ(guest_read32(m.ctx, w + 4), (u32)(u16)0 | (u32)(u16)-4096 << 16);  // m02 = Z.x, m10 = Y.y
    EXPECT_EQ(guest_read32(m.ctx, w + 8), 0u);                                 // m11 = X.y, m12 = Z.y
    EXPECT_EQ(guest_read32(m.ctx, w + 12), 0u);                                // m20 = Y.z, m21 = X.z
    EXPECT_EQ(guest_read32(m.ctx, w + 16), 4096u);                             // m22 zero-extended
}

TEST(homing_beam_update, a_negative_m22_leaves_the_upper_half_0) {
    beam_machine n;
    n.end(a_at, 0, 0, 300), n.end(b_at, 0, 0, 0);
    // The word is filled with ones first. m22 becomes -4096, 0xf000 as a halfword, and the upper
    // half must read 0, so update has to write a zero-extended word; a halfword store or a
    // sign-extended value would leave 0xffff there.
    guest_write32(n.ctx, beam_at + 0x300 + 16, 0xffffffff);
    call<homing_beam_update>(n.ctx);
    EXPECT_EQ(guest_read32(n.ctx, beam_at + 0x300 + 16), 0x0000f000u);
}

TEST(homing_beam_update, coinciding_or_vertical_ends_keep_the_last_rotation) {
    // Neither gap has a sideways part: for D = (0, 250, 0), D x (D - 200 y) is zero and gives no X
    // axis to build from. Update must then keep the rotation, without calling the normaliser, but
    // still write the length, 0 or 250, and place the beam at end A.
    for (s32 y : {0, 250}) {
        beam_machine m;
        m.end(a_at, 5, 0, 5), m.end(b_at, 5, y, 5);
        const gte_matrix w(m.ctx, beam_at + 0x300);
        for (u32 i = 0; i < 9; ++i) w.set_m(i, (s16)(i + 1));
        std::vector<u32> normalized;
        stub_at<vector_normalize>([&normalized](guest_context& c) { normalized.push_back(c.a0()); });
        call<homing_beam_update>(m.ctx);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(w.m(i), (s16)(i + 1)) << y << " " << i;
        EXPECT_TRUE(normalized.empty()) << y;
        EXPECT_EQ(guest_read16(m.ctx, beam_at + 0x200 + 16), y) << y;
        EXPECT_EQ(m.where(beam_at), (std::vector<s32>{5, 0, 5}));
    }
}

TEST(homing_beam_geometry_build, rings_and_segments_byte_by_byte) {
    beam_machine m;
    guest_write32(m.ctx, 0x800f03c4, 0xaabbccdd);
    guest_write32(m.ctx, 0x800f03c8, 0x11223344);
    // Nine rings of four 8-byte vertices take 288 bytes, 0x120, so the vertices from 0x1fc80 end
    // exactly where the records begin at 0x1fda0; one ring more would run into them.
    const u32 prims = image + 0x1fda0, verts = image + 0x1fc80;
    // Marks +8 and +10 of each record: the two four-corner records of a segment overwrite them,
    // and the third, which has two corners, must leave them.
    for (u32 k = 0; k < 24; ++k) guest_write32(m.ctx, prims + 32 * k + 8, 0x5a5a5a5a);
    call<homing_beam_geometry_build>(m.ctx);
    for (u32 i = 0; i < 9; ++i) {
        const s16 expected[4][4] = {{0, -64, (s16)(512 * i), 0}, {0, 0, (s16)(512 * i), 25}, {0, 64, (s16)(512 * i), 0}, {0, 0, (s16)(512 * i), 19}};
        for (u32 k = 0; k < 4; ++k)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_EQ((s16)guest_read16(m.ctx, verts + 8 * (4 * i + k) + 2 * c), expected[k][c]) << i << k << c;
    }
    for (u32 j = 0; j < 8; ++j) {
        const u16 b = (u16)(4 * j);
        for (u32 k = 0; k < 3; ++k) {
            const u32 p = prims + 32 * (3 * j + k);
            EXPECT_EQ(guest_read32(m.ctx, p), k < 2 ? 4u : 5u) << j << k;
            if (k < 2) {
                // Corners join ring j to ring j + 1, whose vertices come four later: for j = 1 the
                // first record has 4, 5, 8, 9, the second 5, 6, 9, 10, and the third the pair 7,
                // 11.
                const u16 c[4] = {(u16)(b + k), (u16)(b + k + 1), (u16)(b + k + 4), (u16)(b + k + 5)};
                for (u32 i = 0; i < 4; ++i) EXPECT_EQ(guest_read16(m.ctx, p + 4 + 2 * i), c[i]) << j << k << i;
            } else {
                EXPECT_EQ(guest_read16(m.ctx, p + 4), b + 3);
                EXPECT_EQ(guest_read16(m.ctx, p + 6), b + 7);
                EXPECT_EQ(guest_read32(m.ctx, p + 8), 0x5a5a5a5au);  // +8, +10 not written
            }
            EXPECT_EQ(guest_read32(m.ctx, p + 12), 0xffffffffu);
            EXPECT_EQ(guest_read32(m.ctx, p + 16), 0xaabbccddu);
            EXPECT_EQ(guest_read32(m.ctx, p + 20), 0x11223344u);
        }
    }
}

TEST(homing_beam, create_cleanup_and_message) {
    beam_machine m;
    m.meshes = {a_at, b_at, beam_at};
    call<homing_beam_create>(m.ctx);
    EXPECT_EQ(m.b.end_a(), a_at);
    EXPECT_EQ(m.b.end_b(), b_at);
    EXPECT_EQ(m.b.beam(), beam_at);
    EXPECT_EQ(m.to({mesh_instance_from_asset::address}),
              (std::vector<call5>{{mesh_instance_from_asset::address, image + 0x1c3c0, object_at + 20, 0, 0},
                                  {mesh_instance_from_asset::address, image + 0x1c3c0, object_at + 20, 0, 0},
                                  {mesh_instance_from_asset::address, image + 0x1c344, object_at + 20, 0, 0}}));
    EXPECT_EQ(mesh_instance(m.ctx, beam_at).draw_mode(), 2);
    for (u32 mesh : {beam_at, a_at, b_at}) EXPECT_EQ(mesh_instance(m.ctx, mesh).depth_bias(), 2048);
    EXPECT_EQ(m.f.message_0_to(), -1);
    EXPECT_EQ(m.f.message_3_to(), 0x7ffffffd);
    EXPECT_EQ(m.b.sound(), -1);
    // Create leaves the sound at -1, which makes this update start one and keep its handle, the
    // one that cleanup stops.
    call<homing_beam_update>(m.ctx);
    EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, 189, 0, object_at + 40, 0}}));
    call<homing_beam_cleanup>(m.ctx);
    EXPECT_EQ(m.to({stop}), (std::vector<call5>{{stop, (u32)first_handle, 1, 0, 0}}));
    EXPECT_EQ(m.to({mesh_instance_release_chain::address}).size(), 3u);
    EXPECT_EQ(m.b.sound(), -1);
    call<homing_beam_cleanup>(m.ctx);  // no sound: nothing to stop
    EXPECT_EQ(m.to({stop}).size(), 1u);
    // Message 0 without a live object marks the entity's two flag words.
    m.entity.set_flags(0x10), m.entity.set_flags_b(0x20);
    EXPECT_EQ(call<homing_beam_message>(m.ctx, m.entity, 0u, 0u, 0u), 0u);
    EXPECT_EQ(m.entity.flags(), 0x11u);
    EXPECT_EQ(m.entity.flags_b(), 0x21u);
    EXPECT_EQ(call<homing_beam_message>(m.ctx, m.entity, 0u, 1u, 0u), 0u);
}
