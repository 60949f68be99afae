// Level 4c's effect rig against stand-in services: its creation marks, the
// flash countdown, the fed emitter, the loop sound, the eight points and the
// freeing of its effects.
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/drive_state.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/collision_body.h"
#include "game/records/effect_rig_block.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/model_kind_record.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton_record.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using namespace area4_test;

namespace {

constexpr u32 rig_at = 0x801d0000, instance_at = 0x801d1000, skeleton_at = 0x801d1100, kind_at = 0x801d1200;
constexpr u32 bones_at = 0x801d1300, vertices_at = 0x801d2000, body_at = 0x801d3000;
constexpr u32 mesh_at = 0x801c0000, mesh_vertices = 0x801c1000, group_at = 0x801c4000, heap_at = 0x801e0000;
constexpr u32 resource_at = 0x801c8000, foreign_case = 0x801c7000;
// Overlay addresses of the message cases, in message order; the constructor writes them into the
// table at 0x67c that the message call dispatches through.
constexpr u32 cases[5] = {0x110f4, 0x1113c, 0x1114c, 0x11164, 0x11254};
// The order matters: each name's value is the message number, and so its index into `cases`.
enum : u32 { flash_mesh, flash_start, points, feed, free_effects };

// Lays out a rig object with its model, collision body and effect records, and answers the
// services with fixed addresses. Creation is not run: the constructor puts the block into its
// empty state, so a test can send messages at once. Messages take the object as an argument, while
// update, create and release find it through current_object.
struct rig : area4_machine {
    call_recorder rec;
    u32 drive = 0;

    explicit rig(u8 variant = 0) : area4_machine("tovak4c", spare_4c) {
        const game_object o(ctx, rig_at);
        o.set_private_block(rig_at + 196);
        o.set_entity(rig_at + 0x300);
        entity_record(ctx, rig_at + 0x300).set_variant(variant);
        o.set_model_instance(instance_at);
        o.set_collision_body(body_at);
        // Object and bone both get an identity rotation, so the expected positions are plain sums.
        // z is wider than 16 bits to show that just its low half, 0x2345, is used.
        for (u32 i = 0; i < 3; ++i) o.set_rotation(4 * i, 4096);
        o.set_position_x(1000), o.set_position_y(-50), o.set_position_z(0x12345);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_parts(kind_at), s.set_bones(bones_at), s.set_model_header(vertices_at);
        for (u32 i = 0; i < 3; ++i) guest_write16(ctx, bones_at + 48 + 8 * i, 4096);  // identity
        collision_body(ctx, body_at).set_prims(body_at + 76);
        current_object.set(ctx, rig_at);
        for (u32 i = 0; i < 5; ++i) guest_write32(ctx, at(0x67c + 4 * i), at(cases[i]));
        // Twenty-one odd vertex numbers, 1 to 41, name the vertices whose last halfword holds a
        // flash life; `life` reads the same ones.
        for (u32 i = 0; i < 21; ++i) guest_write32(ctx, at(0x21970 + 4 * i), 2 * i + 1);
        mesh_instance(ctx, mesh_at).set_vertices(mesh_vertices);
        mesh_instance(ctx, mesh_at).set_flags(1);
        particle_group(ctx, group_at).set_params(group_at + 0x100);
        rec.watch(archive_entry_address::address, resource_at);
        guest_write32(ctx, resource_at + 12, 0xabcd);
        rec.watch(mesh_instance_from_asset::address, mesh_at);
        rec.watch(particle_group_create::address, group_at);
        rec.watch(heap_alloc::address, heap_at);
        rec.watch(drive_state_query::address, 0, [this](guest_context& c) { c.v0() = drive; });
        rec.watch(sound_play::address, 60);
        rec.watch_typed<model_resource_apply, mesh_instance_attach, mesh_instance_release_chain, heap_free,
                        particle_group_destroy, sound_stop>();
        // This stub has to do the real work, since the feed case computes with the result. Element
        // (0,1), for example, is copied from byte 6 of the source to byte 2 of the target.
        rec.watch(matrix_transpose::address, 0, [](guest_context& c) {
            for (u32 i = 0; i < 3; ++i)
                for (u32 j = 0; j < 3; ++j) guest_write16(c, c.a1() + 2 * (3 * i + j), guest_read16(c, c.a0() + 2 * (3 * j + i)));
        });
        // -1 means no sound is running, as 0 could be taken for a handle; the pointers use 0 for
        // none.
        block().set_points(0), block().set_emitter(0), block().set_flash(0), block().set_loop_sound(-1);
    }
    effect_rig_block block() { return effect_rig_block(ctx, rig_at + 196); }
    u32 send(u32 message, u32 argument = 0, u32 object = rig_at) {
        return call<effect_rig_message>(ctx, entity_record(ctx, rig_at + 0x300), object, message, argument);
    }
    // The record is cleared first, so what it holds afterwards belongs to this one frame. Calls
    // made by earlier messages must be checked before the first update.
    void update() {
        rec.calls.clear();
        call<effect_rig_update>(ctx);
    }
    u32 life(u32 i) { return guest_read16(ctx, mesh_vertices + 8 * (2 * i + 1) + 6); }
    bool shown() { return (mesh_instance(ctx, mesh_at).flags() & 1) == 0; }
};

}  // namespace

TEST(tovak4c_rig, create_by_variant_with_or_bits) {
    for (u8 variant : {0, 1, 2, 3}) {
        rig m(variant);
        // 7 is a marker: variants 0 and 2 overwrite it with 0 and variant 1 with 1, while variant
        // 3 leaves it as it was.
        model_kind_record(m.ctx, kind_at).set_variant_mark(7);
        const collision_prim p0(m.ctx, body_at + 76), p1(m.ctx, body_at + 76 + 124);
        // Each primitive starts with a different bit, which must remain after creation adds
        // 0x1008000 to the surface flags and 0x100 to the flags.
        p0.set_surface_flags(0x2), p1.set_surface_flags(0x40000000);
        p0.set_flags(0x1), p1.set_flags(0x8000);
        collision_body(m.ctx, body_at).set_summary(0x3);
        // Leftover values prove that creation resets these fields itself and doesn't rely on
        // cleared memory.
        m.block().set_flash(5), m.block().set_flags(9), m.block().set_loop_sound(4);
        call<effect_rig_create>(m.ctx);
        EXPECT_EQ(m.rec.to(model_resource_apply::address),
                  (std::vector<recorded_call>{{model_resource_apply::address, skeleton_at, 0xabcd, 0, 0}}));
        EXPECT_EQ(m.rec.to(archive_entry_address::address)[0].a0, 605u);
        const u16 marks[4] = {0, 1, 0, 7};
        EXPECT_EQ(model_kind_record(m.ctx, kind_at).variant_mark(), marks[variant]) << (int)variant;
        EXPECT_EQ(p0.surface_flags(), 0x1008002u);
        EXPECT_EQ(p1.surface_flags(), 0x41008000u);
        EXPECT_EQ(p0.flags(), 0x101);
        EXPECT_EQ(p1.flags(), 0x8100);
        EXPECT_EQ(collision_body(m.ctx, body_at).summary(), 0x8003);
        EXPECT_EQ(m.block().flash(), 0u);
        EXPECT_EQ(m.block().flags(), 0u);
        EXPECT_EQ(m.block().loop_sound(), -1);
    }
}

TEST(tovak4c_rig, the_flash_counts_down_its_random_lives) {
    rig m;
    game_random_seed.set(m.ctx, 0x1234);
    EXPECT_EQ(m.send(flash_mesh), 0u);
    EXPECT_EQ(m.send(flash_mesh), 0u);  // the second finds the mesh
    EXPECT_EQ(m.rec.to(mesh_instance_from_asset::address).size(), 1u);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), -2);
    EXPECT_EQ(m.send(flash_start), 0u);
    // Repeats the generator beside the code under test. The first step from 0x1234 gives 19915
    // after the shift and mask, so the first life is 19915 % 50 = 15; a life is at most 49.
    u32 seed = 0x1234, longest = 0;
    for (u32 i = 0; i < 21; ++i) {
        seed = seed * 0x41c64e6du + 12345u;
        const u32 life = ((seed >> 16) & 0x7fff) % 50;
        EXPECT_EQ(m.life(i), life) << i;
        longest = std::max(longest, life);
    }
    EXPECT_TRUE(m.shown());
    u32 updates = 0;
    while (m.shown() && updates < 100) m.update(), ++updates;
    // The longest life sets how long the mesh stays visible, plus two updates. That is at most 51,
    // so the limit of 100 matters only if the mesh never hides.
    EXPECT_EQ(updates, longest + 2);
    // All lives 0: hidden by the second update after the start.
    m.send(flash_start);
    // The start message draws random lives, so the zeros have to be written after it.
    for (u32 i = 0; i < 21; ++i) guest_write16(m.ctx, mesh_vertices + 8 * (2 * i + 1) + 6, 0);
    m.update();
    EXPECT_TRUE(m.shown());
    m.update();
    EXPECT_FALSE(m.shown());
}

TEST(tovak4c_rig, the_emitter_runs_while_fed) {
    rig m;
    const u32 point = 0x801c9000;
    // The point lies (10, 0, -5) from the rig. The emitter's offset is that difference times 16,
    // hence (160, 0, -80) below.
    guest_write16(m.ctx, point, 1010), guest_write16(m.ctx, point + 2, (u16)-50), guest_write16(m.ctx, point + 4, 0x2345 - 5);
    m.send(feed, point);  // no emitter yet: nothing
    EXPECT_TRUE(m.rec.to(matrix_transpose::address).empty());
    EXPECT_EQ(m.send(points, 0), heap_at);
    EXPECT_EQ(particle_group(m.ctx, group_at).flags(), 0x200000u);
    // A feed lasts for one update: a frame without a new one hides the emitter again, and a later
    // feed brings it back.
    const bool fed[6] = {true, true, false, true, false, false};
    const bool running[6] = {true, true, false, true, false, false};
    for (u32 f = 0; f < 6; ++f) {
        if (fed[f]) { EXPECT_EQ(m.send(feed, point), 0u); }
        m.update();
        EXPECT_EQ((particle_group(m.ctx, group_at).flags() & 0x200000) == 0, running[f]) << f;
    }
    const s16 offset[3] = {160, 0, -80};
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ((s16)guest_read16(m.ctx, group_at + 0x100 + 8 + 2 * i), offset[i]);
}

TEST(tovak4c_rig, loop_sound_follows_bit_3) {
    rig m;
    // 9 and 8 have bit 3 set, 0 and 7 don't. Going from 9 to 8 must neither restart nor stop the
    // loop, and the last 8 shows that it can start again after a stop.
    const u32 drives[5] = {0, 9, 8, 7, 8};
    std::vector<std::vector<recorded_call>> sounds;
    for (u32 d : drives) {
        m.drive = d;
        m.update();
        std::vector<recorded_call> s = m.rec.to(sound_play::address);
        for (const recorded_call& c : m.rec.to(sound_stop::address)) s.push_back(c);
        sounds.push_back(s);
        EXPECT_EQ(m.rec.to(drive_state_query::address)[0].a0, 0u);
    }
    const recorded_call start{sound_play::address, 329, 0, rig_at + 40, rig_at + 196 + 16};
    const recorded_call stop{sound_play::address, 330, 0, rig_at + 40, 0}, end{sound_stop::address, 60, 1, 0, 0};
    // What the last two registers hold at a stop is not part of this check, so they are zeroed
    // before comparing.
    for (auto& frame : sounds)
        for (recorded_call& c : frame)
            if (c.address == sound_stop::address) c.a2 = c.a3 = 0;
    EXPECT_EQ(sounds, (std::vector<std::vector<recorded_call>>{{}, {start}, {}, {stop, end}, {start}}));
}

TEST(tovak4c_rig, points_from_a_row_of_model_vertices) {
    rig m;
    for (u32 i = 0; i < 8; ++i) {
        // Row 2 of the table, 32 bytes a row, holds byte offsets into the model's vertices. Vertex
        // 3 is (30, -3, 7), so its point becomes (1030, -53, 9036).
        guest_write32(m.ctx, at(0x219c4 + 32 * 2 + 4 * i), 16 * i);
        guest_write16(m.ctx, vertices_at + 16 * i, (u16)(10 * i)), guest_write16(m.ctx, vertices_at + 16 * i + 2, (u16)-i);
        guest_write16(m.ctx, vertices_at + 16 * i + 4, 7);
    }
    // The fourth halfword of a point is not written, and this mark must still be there afterwards.
    guest_write16(m.ctx, heap_at + 6, 0x5555);
    EXPECT_EQ(m.send(points, 2), heap_at);
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ((s16)guest_read16(m.ctx, heap_at + 8 * i), (s16)(1000 + 10 * i)) << i;
        EXPECT_EQ((s16)guest_read16(m.ctx, heap_at + 8 * i + 2), (s16)(-50 - (s32)i));
        EXPECT_EQ((s16)guest_read16(m.ctx, heap_at + 8 * i + 4), (s16)(0x2345 + 7));
    }
    EXPECT_EQ(guest_read16(m.ctx, heap_at + 6), 0x5555);
    // A row out of range still returns the buffer but writes nothing into it. The counts below
    // show that the buffer and emitter from the first message are reused.
    guest_write16(m.ctx, heap_at, 1);
    EXPECT_EQ(m.send(points, 6), heap_at);  // no such row: no points
    EXPECT_EQ(guest_read16(m.ctx, heap_at), 1);
    EXPECT_EQ(m.rec.to(heap_alloc::address).size(), 1u);
    EXPECT_EQ(m.rec.to(particle_group_create::address).size(), 1u);
}

TEST(tovak4c_rig, free_effects_then_release) {
    rig m;
    m.send(flash_mesh);
    m.send(points, 0);
    m.drive = 8;
    m.update();
    m.rec.calls.clear();
    EXPECT_EQ(m.send(free_effects), 0u);
    EXPECT_EQ(m.rec.calls, (std::vector<recorded_call>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0},
                                                       {heap_free::address, heap_at, 0, 0, 0},
                                                       {particle_group_destroy::address, group_at, 0, 0, 0}}));
    // Freeing the effects leaves the loop sound running; stopping it is up to release, which in
    // turn frees no effect a second time.
    EXPECT_EQ(m.block().loop_sound(), 60);
    m.rec.calls.clear();
    call<effect_rig_release>(m.ctx);
    EXPECT_EQ(m.rec.calls, (std::vector<recorded_call>{{sound_stop::address, 60, 1, 0, 0}}));
    EXPECT_EQ(m.block().loop_sound(), -1);
}

TEST(tovak4c_rig, messages_without_object_or_case) {
    rig m;
    // Swapping one table entry shows that the case is looked up in guest memory at the time of the
    // call, and that a foreign address gets all four arguments and has its answer passed back.
    guest_write32(m.ctx, at(0x67c + 4 * 2), foreign_case);
    m.rec.watch(foreign_case, 55);
    EXPECT_EQ(m.send(flash_mesh, 0, 0), 0u);
    EXPECT_EQ(m.send(5), 0u);
    // As a signed number this would be -1 and pass a plain upper limit, so the range check has to
    // treat the message as unsigned.
    EXPECT_EQ(m.send(0xffffffffu), 0u);
    EXPECT_TRUE(m.rec.calls.empty());
    EXPECT_EQ(m.send(2, 9), 55u);
    EXPECT_EQ(m.rec.calls, (std::vector<recorded_call>{{foreign_case, rig_at + 0x300, rig_at, 2, 9}}));
}
