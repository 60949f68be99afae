#include <gtest/gtest.h>

#include <cmath>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/heading_pick_block.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_vertex.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "game/records/world_mesh_record.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

constexpr u32 object = 0x80160000, entity = 0x80160400, model = 0x80160800, colour = 0x80160900;

using handler_row = u32 (*)();

}  // namespace

// Both rows of the activation handler: message 1 sets the bit once (and
// flags E bit 0x4000000 on a live object), message 0 answers the bit itself,
// an entity without an object keeps the bit in its own flags.
TEST(tovak1_activation, message_1_activates_once_and_message_0_answers_the_bit) {
    for (handler_row handler : {activation_message_handler::address, activation_message_handler_2::address}) {
        for (bool live : {true, false}) {
            SCOPED_TRACE(live);
            tovak1_machine m;
            const game_object o(m.ctx, object);
            const entity_record e(m.ctx, entity);
            o.set_flags_a(0x3);
            e.set_flags(0x100);
            const u32 sender = live ? object : 0;
            EXPECT_EQ(call_address(m.ctx, handler(), entity, sender, 0, 0), 0u);
            EXPECT_EQ(call_address(m.ctx, handler(), entity, sender, 1, 0), 1u);
            EXPECT_EQ(call_address(m.ctx, handler(), entity, sender, 1, 0), 0u);
            EXPECT_EQ(call_address(m.ctx, handler(), entity, sender, 0, 0), 16u);
            EXPECT_EQ(call_address(m.ctx, handler(), entity, sender, 2, 0), 0u);
            EXPECT_EQ(call_address(m.ctx, handler(), entity, sender, 0xffffffff, 0), 0u);
            EXPECT_EQ(o.flags_a(), live ? 0x13u : 0x3u);
            EXPECT_EQ(o.flags_e(), live ? 0x4000000u : 0u);
            EXPECT_EQ(e.flags(), live ? 0x100u : 0x110u);
        }
    }
}

// The colour-block mark and the impact shake.
TEST(tovak1_activation, the_mark_and_the_shake) {
    tovak1_machine m;
    current_object.set(m.ctx, object);
    game_object(m.ctx, object).set_model_instance(model);
    model_instance(m.ctx, model).set_view_item(colour);
    view_item(m.ctx, colour).set_flags(0x21);
    call<colour_block_mark_init>(m.ctx);
    EXPECT_EQ(view_item(m.ctx, colour).flags(), 0xa1u);
    m.rec.watch_all({camera_shake_start::address, rumble_start::address});
    call<impact_shake>(m.ctx);
    EXPECT_EQ(with_args(m.rec.calls, {{camera_shake_start::address, 3}, {rumble_start::address, 2}}),
              (std::vector<recorded_call>{{camera_shake_start::address, 1, 32, 30, 0},
                                                       {rumble_start::address, 7, 0, 0, 0}}));
}

namespace {

// An object with a ground record and a private block, over a world mesh with
// one vertex; the floor query answers a collision result naming it, or 0.
struct heading_machine : tovak1_machine {
    static constexpr u32 ground = 0x80161000, priv = 0x80161400, map = 0x80161800, mesh = 0x80161900;
    static constexpr u32 vertices = 0x80161a00, floor = 0x80161c00;
    bool floor_below = false;
    heading_machine() {
        current_object.set(ctx, object);
        const game_object o(ctx, object);
        o.set_ground(ground);
        o.set_private_block(priv);
        o.set_position_x(1000);
        o.set_position_z(2000);
        map_data_pointer.set(ctx, map);
        map_data(ctx, map).set_world_mesh(mesh);
        world_mesh(ctx, mesh).set_vertices(vertices);
        collision_result(ctx, floor).set_vertex(0, 3);
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& c) {
            EXPECT_EQ(c.a0(), 0u);
            EXPECT_EQ(c.a1(), game_object(c, object).position_x_address());
            c.v0() = floor_below ? floor : 0;
        });
        // Scales a vector to length 4096 as the library does.
        rec.watch(vector_normalize::address, 0, [](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            const double len = std::sqrt((double)in.x() * in.x() + (double)in.y() * in.y() + (double)in.z() * in.z());
            for (u32 i = 0; i < 3; ++i) out.set_v(i, (s32)std::lround(in.v(i) * 4096.0 / len));
        });
        for (u32 i = 0; i < 4096; ++i) sine_cosine_table.set(ctx, i, (u32)(i * 3) << 16 | 0x5555);
        sine_cosine_table.set(ctx, 0, 0xf000u << 16);  // a negative cosine at angle 0
    }
    u16 flag() { return heading_pick_block(ctx, priv).flags(); }
    void set_flag(u16 v) { heading_pick_block(ctx, priv).set_flags(v); }
};

u32 next_seed(u32 s) { return s * 0x41c64e6du + 12345u; }

}  // namespace

// On ground: a random angle when bits 16 and 17 of the stepped seed are both
// set (the flag kept), else 0 with the flag cleared.
TEST(tovak1_heading_pick, on_ground_a_random_turn_one_time_in_four) {
    // A seed for each value of bits 16 and 17 of the stepped seed: only 3 turns.
    u32 by_bits[4] = {0, 0, 0, 0};
    for (u32 s = 1, found = 0; found < 4; ++s) {
        u32& slot = by_bits[(next_seed(s) >> 16) & 3];
        if (slot == 0) slot = s, ++found;
    }
    struct row {
        u32 seed;
        s32 result;
        u32 seed_after;
        u16 flag_after;
    };
    const u32 turning = by_bits[3];
    const row rows[] = {
        {turning, (s32)((next_seed(next_seed(turning)) >> 16) & 0xfff), next_seed(next_seed(turning)), 0xff},
        {by_bits[0], 0, next_seed(by_bits[0]), 0xfe},
        {by_bits[1], 0, next_seed(by_bits[1]), 0xfe},
        {by_bits[2], 0, next_seed(by_bits[2]), 0xfe},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.seed);
        heading_machine m;
        ground_record(m.ctx, heading_machine::ground).set_floor_ref(0x80170000);
        m.set_flag(0xff);
        game_random_seed.set(m.ctx, r.seed);
        EXPECT_EQ(call<heading_change_pick>(m.ctx), r.result);
        EXPECT_EQ(game_random_seed(m.ctx), r.seed_after);
        EXPECT_EQ(m.flag(), r.flag_after);
        EXPECT_TRUE(m.rec.calls.empty());
    }
}

// Airborne without a floor: 2048 once, then 0 until an on-ground 0 clears
// the flag, then 2048 again.
TEST(tovak1_heading_pick, airborne_without_floor_turns_half_once) {
    heading_machine m;
    u32 resting = 1;
    while (((next_seed(resting) >> 16) & 3) == 3) ++resting;
    EXPECT_EQ(call<heading_change_pick>(m.ctx), 2048);
    EXPECT_EQ(m.flag(), 1);
    EXPECT_EQ(call<heading_change_pick>(m.ctx), 0);
    ground_record(m.ctx, heading_machine::ground).set_floor_ref(0x80170000);
    game_random_seed.set(m.ctx, resting);
    EXPECT_EQ(call<heading_change_pick>(m.ctx), 0);
    EXPECT_EQ(m.flag(), 0);
    ground_record(m.ctx, heading_machine::ground).set_floor_ref(0);
    EXPECT_EQ(call<heading_change_pick>(m.ctx), 2048);
}

// Airborne over a floor: the cosine entry for the low 12 bits of the dot of
// the normalised directions (to the floor's first vertex, and the object's
// z axis on the ground plane); once, then 0.
TEST(tovak1_heading_pick, airborne_over_floor_answers_the_table_once) {
    struct row {
        s16 vx, vz;      // the vertex
        s16 m02, m22;    // the object's axis
        s32 result;
    };
    const row rows[] = {
        {1000, 5000, 0, 300, (s32)(s16)0xf000},          // same direction: dot 4096 * 4096, low 12 bits 0
        {-3000, 2000, 0, 4096, (s32)(s16)0xf000},         // perpendicular: dot 0
        {1000, 5000, 0, -4096, (s32)(s16)0xf000},         // opposite: -(4096 * 4096), low bits 0
        {1300, 2400, 3000, 4000, 3277 * 3},  // both (2458, 3277): dot 16780493, low 12 bits 3277
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.vx);
        heading_machine m;
        m.floor_below = true;
        const map_vertex v(m.ctx, heading_machine::vertices + 3 * map_vertex::record_size);
        v.set_x(r.vx);
        v.set_z(r.vz);
        game_object(m.ctx, object).set_rotation(2, r.m02);
        game_object(m.ctx, object).set_rotation(8, r.m22);
        EXPECT_EQ(call<heading_change_pick>(m.ctx), r.result);
        EXPECT_EQ(m.flag(), 1);
        EXPECT_EQ(call<heading_change_pick>(m.ctx), 0);
    }
}

// ti carries the same three handlers.
TEST(tovak1_activation, the_ti_rows_run_the_same_handlers) {
    level_image_machine m("ti", &overlay_base_ti, ti_image.size);
    const game_object o(m.ctx, object);
    EXPECT_EQ(call<activation_message_handler_ti>(m.ctx, entity, object, 1, 0), 1u);
    EXPECT_EQ(call<activation_message_handler_ti>(m.ctx, entity, object, 0, 0), 16u);
    EXPECT_EQ(o.flags_e(), 0x4000000u);
    current_object.set(m.ctx, object);
    o.set_model_instance(model);
    model_instance(m.ctx, model).set_view_item(colour);
    call<colour_block_mark_init_ti>(m.ctx);
    EXPECT_EQ(view_item(m.ctx, colour).flags(), 0x80u);
    m.rec.watch_all({camera_shake_start::address, rumble_start::address});
    call<impact_shake_ti>(m.ctx);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{camera_shake_start::address, rumble_start::address}));
}
