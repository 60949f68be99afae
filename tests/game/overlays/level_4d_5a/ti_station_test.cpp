// The extra overlay's health station, attached hit target and private-word
// release on a synthetic ti image.
#include <gtest/gtest.h>

#include "game/declarations/main/world/world.h"
#include "game/records/attached_target_block.h"
#include "game/records/class_descriptor.h"
#include "game/records/colour_keys.h"
#include "game/records/health_station.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/weapon_inventory_record.h"
#include "tests/game/overlays/level_4d_5a/objects_fixture.h"

using namespace objects_test;

namespace {

constexpr u32 anim_at = spare_at;
constexpr u32 parent_at = spare_at + 0x100, parent_class_at = spare_at + 0x200, parent_entity_at = spare_at + 0x300;
constexpr u32 group_at = 0x801a4000;

struct station : objects_machine {
    // Starts the player at the object's own centre (-500, 500, 1500), so the station is in reach
    // unless a test moves one of them. The animation flags start at 0x31 so that a later 0 can be
    // told from untouched memory.
    station(s32 stock, s16 rate, s32 health) {
        const health_station_entity e(ctx, entity_at);
        e.set_stock(stock);
        e.set_rate_word(rate);  // the whole word is tested for its sign
        health_station_block(ctx, private_at).set_mesh(mesh_at);
        mesh().set_anim_block(anim_at);
        mesh_anim_block(ctx, anim_at).set_flags(0x31);
        weapon_inventory(ctx).set_health(health);
        for (u32 i = 0; i < 3; ++i) object().set_centre(i, (s16)(1000 * i - 500)), player().set_centre(i, object().centre(i));
    }
    s32 health() { return weapon_inventory(ctx).health(); }
    s32 stock() { return health_station_entity(ctx, entity_at).stock(); }
    // An emptied station shows in two places that must change together: the mesh's fade and the
    // flags of its animation block.
    bool empty_look() { return mesh().fade() == 0xc00 && mesh_anim_block(ctx, anim_at).flags() == 0; }
    void update() { call<health_station_update>(ctx); }
};

// The signs of stock and rate choose the mode. With equal signs the stock is limited and moves
// toward 0; with opposite signs it is unlimited and stays as it is; a stock of 0 turns the station
// off. Health is capped at 1000 when healing and at 0 when draining.
TEST(ti_health_station, update_heals_drains_and_uses_up_its_stock) {
    struct station_case {
        s32 stock;
        s16 rate;
        s32 health;
        s32 health_after, stock_after;
        bool emptied, killed;
    };
    // In the third healing row from the top nothing is clipped: 500 + 20 = 520 and 100 - 20 = 80.
    // At health 998 just 2 of the 20 are used, leaving 98. At 70000 the overshoot is 70020 - 1000
    // = 69020, which is 3484 on 16 bits; the amount used becomes 20 - 3484 = -3464, so the stock
    // grows to 3564.
    const station_case cases[] = {
        {5, 20, 500, 505, 0, true, false},          // limited healing: the stock runs out
        {100, 20, 998, 1000, 98, false, false},     // only what the health takes
        {100, 20, 500, 520, 80, false, false},
        {100, 20, 70000, 1000, 3564, false, false},  // the overshoot is taken on 16 bits: 20 - (s16)69020
        {-1, 20, 990, 1000, -1, false, false},      // unlimited healing
        {-1, 20, 100, 120, -1, false, false},
        {-30, -10, 100, 90, -20, false, false},     // limited draining: the stock rises toward 0
        {-5, -10, 100, 95, 0, true, false},
        {-30, -10, 4, 0, -26, false, true},         // only what the health gives, then the kill
        {-4, -10, 4, 0, 0, true, true},
        {-30, -10, 11, 1, -20, false, false},       // left at 1: no kill
        {50, -10, 100, 90, 50, false, false},       // unlimited draining
        {50, -10, 10, 0, 50, false, true},
        {50, -10, 5, 0, 50, false, true},
        {50, 0, 100, 100, 50, false, false},        // rate 0 drains nothing
        {-30, 0, 0, 0, -30, false, true},           // rate 0 counts as draining: health 0 is killed
        {0, 20, 500, 500, 0, false, false},         // empty: nothing at all
        {0, -20, 5, 5, 0, false, false},
    };
    for (const station_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stock << " " << c.rate << " " << c.health);
        station s(c.stock, c.rate, c.health);
        // One update is one step of the rate, so each expected value is the result of a single
        // call on a fresh station.
        s.update();
        EXPECT_EQ(s.health(), c.health_after);
        EXPECT_EQ(s.stock(), c.stock_after);
        EXPECT_EQ(s.empty_look(), c.emptied);
        // The kill call takes the player. It is expected exactly where the health ends at 0 on a
        // station that still had stock before the update.
        const std::vector<recorded_call> kill = {{character_kill::address, player_at, 0, 0, 0}};
        EXPECT_EQ(s.to(character_kill::address), c.killed ? kill : std::vector<recorded_call>());
    }
}

// The limit of 300 is inclusive. Around the station it applies to the combined x and z distance:
// 180 and 240 give exactly 300, while 180 and 241 give 90481 against 300 * 300 = 90000. The rows
// vary height and horizontal distance separately.
TEST(ti_health_station, reaches_300_up_down_and_around) {
    struct reach_case {
        s16 dx, dy, dz;
        bool reached;
    };
    const reach_case cases[] = {{0, 300, 0, true},   {0, 301, 0, false}, {0, -300, 0, true}, {0, -301, 0, false},
                                {300, 0, 0, true},   {301, 0, 0, false}, {180, 0, 240, true}, {-180, 0, -241, false},
                                {0, 0, -300, true}};
    for (const reach_case& c : cases) {
        station s(100, 20, 500);
        const s16 d[3] = {c.dx, c.dy, c.dz};
        // The offsets are applied to the object's centre, so they are the differences the routine
        // sees.
        for (u32 i = 0; i < 3; ++i) s.player().set_centre(i, (s16)(s.object().centre(i) + d[i]));
        s.update();
        EXPECT_EQ(s.health(), c.reached ? 520 : 500) << c.dx << " " << c.dy << " " << c.dz;
    }
    station s(100, 20, 500);
    // With no player the update must return without changing the health. The pointer is cleared
    // after construction because the fixture sets it.
    player_object.set(s.ctx, 0);
    s.update();
    EXPECT_EQ(s.health(), 500);
}

// The two looks are chosen independently: a negative rate gives the draining colours and a stock
// of 0 gives the emptied look, so the last row has both.
TEST(ti_health_station, setup_by_sign_of_rate_and_stock) {
    struct setup_case {
        s32 stock;
        s16 rate;
        bool drain_look, empty;
    };
    for (const setup_case c : {setup_case{10, 5, false, false}, setup_case{10, -5, true, false},
                               setup_case{0, 5, false, true}, setup_case{0, -5, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.stock << " " << c.rate);
        station s(c.stock, c.rate, 500);
        // The draining look takes its colour table from this ramp record. The mesh starts with
        // 0x1111 instead, so a healing station can be seen to keep the table it came with.
        colour_keys(s.ctx, weapon_colour_ramp_a).set_table(0x801a5000);
        s.mesh().set_colour_table(0x1111);
        call<health_station_setup>(s.ctx);
        EXPECT_EQ(s.to(mesh_instance_from_asset::address)[0].a0, in_ti(0x3a06c));
        EXPECT_EQ(s.to(mesh_instance_from_asset::address)[0].a1, object_at + 20);
        EXPECT_EQ(health_station_block(s.ctx, private_at).mesh(), mesh_at);
        EXPECT_EQ(s.mesh().draw_mode(), 1);
        const mesh_anim_block a(s.ctx, anim_at);
        EXPECT_EQ(s.mesh().colour_table(), c.drain_look ? 0x801a5000u : 0x1111u);
        EXPECT_EQ(s.count(colour_ramp_build::address), c.drain_look ? 1u : 0u);
        // The ramp is built just for a draining station, and the call receives the address of the
        // ramp record itself.
        if (c.drain_look) { EXPECT_EQ(s.to(colour_ramp_build::address)[0].a0, 0x800db9e0u); }
        EXPECT_EQ(a.colour_first(), c.drain_look ? 36 : 0);
        EXPECT_EQ(a.colour_second(), c.drain_look ? 60 : 0);
        EXPECT_EQ(s.empty_look(), c.empty);
        EXPECT_EQ(s.to(mesh_instance_attach::address),
                  (std::vector<recorded_call>{{mesh_instance_attach::address, mesh_at, view_at, 0, 0}}));
    }
    // Stock 0 and rate -5 select both looks, so each step that would write to the mesh is due when
    // the creation answers 0. The block must then hold 0 in place of the mesh the fixture stored,
    // and neither the ramp nor the attach call may follow.
    station s(0, -5, 500);
    s.mesh_result = 0;
    call<health_station_setup>(s.ctx);
    EXPECT_EQ(health_station_block(s.ctx, private_at).mesh(), 0u);
    EXPECT_EQ(s.count(mesh_instance_attach::address) + s.count(colour_ramp_build::address), 0u);
}

TEST(ti_health_station, an_empty_station_without_a_mesh_is_emptied_safely) {
    station s(5, 20, 500);
    // The block loses its mesh while the fixture's mesh record stays in memory. The update still
    // heals by 5 and uses up the stock, and the last check shows that it did not write the emptied
    // look to that record.
    health_station_block(s.ctx, private_at).set_mesh(0);
    s.update();
    EXPECT_EQ(s.stock(), 0);
    EXPECT_EQ(s.health(), 505);
    EXPECT_FALSE(s.empty_look());
}

// The word is cleared after the release, so a second call finds 0 and releases nothing; the count
// therefore stays at 1.
TEST(ti_private_word_release, releases_and_clears) {
    objects_machine m;
    guest_write32(m.ctx, private_at, mesh_at);
    call<instance_word_release_ti>(m.ctx);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address),
              (std::vector<recorded_call>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0}}));
    EXPECT_EQ(guest_read32(m.ctx, private_at), 0u);
    call<instance_word_release_ti>(m.ctx);
    EXPECT_EQ(m.count(mesh_instance_release_chain::address), 1u);
}

// ---- the attached hit target ------------------------------------------------------

struct target : objects_machine {
    // Filled by the stub below in argument order: entity, object, message, and a last argument.
    std::vector<std::array<u32, 4>> told;  // the parent's handler calls
    target() {
        object().set_parent(parent_at);
        const game_object p(ctx, parent_at);
        p.set_class_desc(parent_class_at);
        p.set_entity(parent_entity_at);
        answer<particle_group_create>([](guest_context&) { return group_at; });
        watch<particle_group_stop>();
        class_descriptor(ctx, parent_class_at).set_message_handler(spare_at + 0x400);
        // The handler is reached through an address in the parent's class descriptor and not by a
        // named routine, so it is stubbed at a raw address with its own recorder.
        stub_at(spare_at + 0x400, [this](guest_context& c) {
            told.push_back({c.a0(), c.a1(), c.a2(), c.a3()});
        });
    }
    attached_target_block block() { return attached_target_block(ctx, private_at); }
};

// Setup lays out a chain inside the private block: the object points to the body at offset 160,
// the body to its single primitive at 36, and the primitive to the shape at 8. The primitive's
// transform is the object's own, at offset 20.
TEST(ti_attached_target, setup_builds_its_body) {
    target t;
    // Nonzero leftovers in the primitive and the body, which setup has to clear.
    t.block().prim().set_surface_flags(7);
    t.block().body().set_lag_state(7);
    call<attached_target_setup>(t.ctx);
    const attached_target_block b = t.block();
    EXPECT_EQ(t.to(particle_group_create::address),
              (std::vector<recorded_call>{{particle_group_create::address, in_ti(0x39ee4), object_at + 20, 0, 0}}));
    EXPECT_EQ(b.group(), group_at);
    // The parent is copied from the object into the block, where cleanup reads it.
    EXPECT_EQ(b.parent(), parent_at);
    const collision_shape s = b.shape();
    EXPECT_EQ(s.kind(), 0u);
    EXPECT_EQ(s.shape(), 2);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(s.size(i), 50);
        EXPECT_EQ(s.offset(i), 0);
    }
    EXPECT_EQ(s.extent(), 625u);
    EXPECT_EQ(s.tail(), 0u);
    const collision_prim p = b.prim();
    EXPECT_EQ(p.face(), private_at + 8);
    EXPECT_EQ(p.transform(), object_at + 20);
    EXPECT_EQ(p.group(), 0);
    EXPECT_EQ(p.mesh(), 0);
    EXPECT_EQ(p.flags(), 0x40);
    EXPECT_EQ(p.surface_flags() | p.list_entry() | p.sphere_mesh_record() | p.model_parts(), 0u);
    const collision_body body = b.body();
    EXPECT_EQ(body.lag_state(), 0u);
    EXPECT_EQ(body.prims(), private_at + 36);
    EXPECT_EQ(body.prim_count(), 1);
    EXPECT_EQ(body.summary(), 0x40);
    EXPECT_EQ(t.object().collision_body(), private_at + 160);
}

// Cleanup unlinks the collision body in each case. Stopping the particle group and telling the
// parent are independent: a group of 0 skips the stop but the message still goes out.
TEST(ti_attached_target, cleanup_tells_the_parent_when_it_can) {
    struct cleanup_case {
        u32 group, parent, handler;
        bool parent_class;
    };
    // The last three rows each break one link on the way to the handler: the handler address, the
    // parent's class, then the parent in the block. In the last row the object itself still names
    // its parent, so the block's copy is what decides.
    const cleanup_case cases[] = {{group_at, parent_at, spare_at + 0x400, true},
                                  {0, parent_at, spare_at + 0x400, true},
                                  {group_at, parent_at, 0, true},
                                  {group_at, parent_at, spare_at + 0x400, false},
                                  {group_at, 0, spare_at + 0x400, true}};
    for (const cleanup_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " " << c.parent << " " << c.handler << " " << c.parent_class);
        target t;
        t.block().set_group(c.group);
        t.block().set_parent(c.parent);
        t.object().set_collision_body(private_at + 160);
        class_descriptor(t.ctx, parent_class_at).set_message_handler(c.handler);
        if (!c.parent_class) game_object(t.ctx, parent_at).set_class_desc(0);
        call<attached_target_cleanup>(t.ctx);
        EXPECT_EQ(t.object().collision_body(), 0u);
        EXPECT_EQ(t.count(particle_group_stop::address), c.group != 0 ? 1u : 0u);
        if (c.group) { EXPECT_EQ(t.to(particle_group_stop::address)[0].a0, group_at); }
        const bool told = c.parent != 0 && c.handler != 0 && c.parent_class;
        using calls = std::vector<std::array<u32, 4>>;
        // The parent gets its own entity record and object address, followed by message 1 and a 0.
        const calls message = {{parent_entity_at, parent_at, 1, 0}};
        EXPECT_EQ(t.told, told ? message : calls());
    }
}

}  // namespace
