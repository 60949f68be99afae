// The activation area, the group watch and the item point.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/records/group_objects.h"
#include "tests/game/main/scripts/group_world.h"

namespace {
struct area_world : group_world {
    entity_record ae{ctx, 0};
    activation_area_entity aw{ctx, 0};
    game_object area{ctx, 0};
    activation_area_private ap{ctx, 0};
    game_object player{ctx, 0x80170000};

    area_world(u16 flags, s16 seconds = 0, s16 radius = 0, u8 own_group = 0) {
        ae = add(50, own_group);
        aw = activation_area_entity(ctx, ae.at);
        aw.set_area_flags(flags);
        aw.set_duration(seconds);
        aw.set_radius(radius);
        area = object_for(ae);
        ap = activation_area_private(ctx, area.private_block());
        player_object.set(ctx, player.at);
    }
    void setup() {
        current_object.set(ctx, area.at);
        call<activation_area_setup>(ctx);
    }
    void update() {
        current_object.set(ctx, area.at);
        call<activation_area_update>(ctx);
    }
    game_object thing(u8 group, s32 x, s32 z, u16 type = 1) {
        const game_object o = object_for(add(type, group));
        o.set_position_x(x);
        o.set_position_z(z);
        return o;
    }
    static bool covered(const game_object& o) { return (o.flags_e() & area_covered_bit) != 0; }
    std::vector<u32> events() const {
        std::vector<u32> out;
        for (const auto& c : rec.to(event_broadcast::address)) out.push_back(c.a0);
        return out;
    }
};
}  // namespace

TEST(activation_area, switched_on_without_the_player_flag_it_lasts_one_frame) {
    area_world w(0x4, 5);
    w.setup();
    EXPECT_EQ(w.ap.on(), 0);
    EXPECT_EQ(w.ap.restart(), 150);
    w.area.set_flags_a(activation_bits::on);
    w.update();
    EXPECT_EQ(w.events(), (std::vector<u32>{2}));
    EXPECT_TRUE(area_world::covered(w.area));  // it covers itself
    EXPECT_EQ(w.ap.time_left(), -1);
    EXPECT_EQ(w.area.flags_a() & activation_bits::on, 0u);
    w.update();
    EXPECT_EQ(w.events(), (std::vector<u32>{2, 3}));
    EXPECT_EQ(w.ap.on(), 0);
}

TEST(activation_area, the_player_flag_restarts_the_time) {
    struct {
        s16 seconds;
        u16 flags;
        s32 left_after_touch;
        int frames_on;  // after the touch frame, -1 stays on
    } cases[] = {
        {2, 0x4, 60, 60},
        {0, 0x4, -1, -1},              // no limit once the flag was seen
        {2, 0x4 | 0x10, 0, 0},         // the flag does not restart it
    };
    for (const auto& c : cases) {
        area_world w(c.flags, c.seconds);
        w.area.set_flags_a(activation_bits::on);
        w.setup();
        EXPECT_EQ(w.ap.on(), 1);
        w.player.set_flags_c(activation_bits::player_touched);
        w.update();
        EXPECT_EQ(w.ap.time_left(), c.left_after_touch) << c.seconds;
        w.player.set_flags_c(0);
        int frames = 0;
        while (frames < 200 && (w.area.flags_a() & activation_bits::on)) {
            w.update();
            ++frames;
        }
        EXPECT_EQ(frames, c.frames_on < 0 ? 200 : c.frames_on + 1) << c.seconds << " " << c.flags;
    }
}

TEST(activation_area, matching_by_group_and_by_distance) {
    area_world w(0x1 | 0x2, 0, 100, 0);
    w.aw.set_groups(0, 7);
    w.area.set_position_x(1000);
    w.area.set_position_z(1000);
    w.area.set_flags_a(activation_bits::on);
    w.setup();
    const game_object seven = w.thing(7, 0, 0), zero = w.thing(0, 0, 0), eight = w.thing(8, 0, 0);
    const game_object at_radius = w.thing(9, 1060, 1080);   // exactly 100 away
    const game_object inside = w.thing(9, 1060, 1079);
    const game_object high = w.thing(9, 1000, 1000);
    high.set_position_y(50000);  // height does not count
    w.update();
    EXPECT_TRUE(area_world::covered(seven));
    EXPECT_FALSE(area_world::covered(zero));  // group 0 never matches, the area's own being 0
    EXPECT_FALSE(area_world::covered(eight));
    EXPECT_FALSE(area_world::covered(at_radius));
    EXPECT_TRUE(area_world::covered(inside));
    EXPECT_TRUE(area_world::covered(high));
}

TEST(activation_area, controllers_are_enabled_when_covered_and_disabled_when_paced) {
    area_world w(0x4 | 0x8);
    w.area.set_flags_a(activation_bits::on);
    w.setup();
    const game_object plain = w.thing(1, 0, 0, spawn_types::controller);
    const game_object paced = w.thing(1, 0, 0, spawn_types::controller);
    entity_record(w.ctx, paced.entity()).set_state_a(0x2);
    plain.set_flags_a(activation_bits::disabled);
    paced.set_flags_a(activation_bits::disabled);
    w.player.set_flags_c(activation_bits::player_touched);
    w.update();  // message 0: enabled
    EXPECT_EQ(plain.flags_a(), 0u);
    EXPECT_EQ(paced.flags_a(), 0u);
    w.area.set_flags_a(0);
    w.update();  // message 6 to the paced one only
    EXPECT_EQ(plain.flags_a(), 0u);
    EXPECT_EQ(paced.flags_a(), activation_bits::disabled);
}

namespace {
struct watch_world : group_world {
    game_object watch{ctx, 0};
    group_watch_private wp{ctx, 0};
    static constexpr u8 g = 4;
    watch_world() {
        watch = object_for(add(60, g, 0x80));  // not a member of the group it watches
        wp = group_watch_private(ctx, watch.private_block());
        current_object.set(ctx, watch.at);
        call<group_watch_setup>(ctx);
        group(g).set_death_position(0, 11);
        group(g).set_death_position(1, -22);
        group(g).set_death_position(2, 33);
    }
    void update() {
        current_object.set(ctx, watch.at);
        call<group_watch_update>(ctx);
    }
};
constexpr u32 alive = entity_bits::spawned | entity_bits::created;
}  // namespace

TEST(group_watch, a_dead_group_brings_its_pickup_to_the_last_death) {
    {
        watch_world w;
        w.add(1, watch_world::g, alive).set_flags_b(0x400);
        const entity_record pickup = w.add(spawn_types::pickup, watch_world::g, entity_bits::spawned);
        w.update();  // the counter (0) differs from -1: finished at once
        EXPECT_EQ(pickup.flags(), 0u);
        EXPECT_EQ(pickup.position(0), 11);
        EXPECT_EQ(pickup.position(1), -22);
        EXPECT_EQ(pickup.position(2), 33);
        EXPECT_EQ(w.to(entity_cell_link::address)[0].a0, pickup.at);
        EXPECT_EQ(object_manager_flags(w.ctx) & manager_bits::spawn_refresh, manager_bits::spawn_refresh);
        EXPECT_EQ(w.to(event_broadcast::address)[0].a0, 0u);
        ASSERT_EQ(w.to(object_post_delete::address).size(), 1u);
        EXPECT_EQ(w.to(object_post_delete::address)[0].a0, w.watch.at);
    }

    // a counter reading -1 waits for the next change; no pickup still finishes
    watch_world n;
    n.add(1, watch_world::g, alive).set_flags_b(0x400);
    n.group(watch_world::g).set_change_counter(0xffff);
    n.update();
    EXPECT_TRUE(n.to(object_post_delete::address).empty());
    n.group(watch_world::g).set_change_counter(3);
    n.update();
    EXPECT_EQ(n.to(object_post_delete::address).size(), 1u);
    EXPECT_TRUE(n.to(entity_cell_link::address).empty());
}

TEST(group_watch, the_last_member_standing_is_marked_on_each_change) {
    {
        watch_world w;
        w.add(1, watch_world::g, alive).set_flags_b(0x400);
        const entity_record last = w.add(1, watch_world::g, alive);
        w.add(spawn_types::pickup, watch_world::g);
        const game_object lo = w.object_for(last);
        w.update();
        EXPECT_EQ(last.flags_b(), 0x200u);
        EXPECT_EQ(lo.flags_b(), 0x200u);
        EXPECT_EQ(w.to(object_lookup::address)[0].a1, 4u);
        last.set_flags_b(0);
        lo.set_flags_b(0);
        w.update();  // no change: nothing
        EXPECT_EQ(last.flags_b(), 0u);
        w.group(watch_world::g).set_change_counter(9);
        w.update();
        EXPECT_EQ(last.flags_b(), 0x200u);
        EXPECT_TRUE(w.to(object_post_delete::address).empty());
    }

    // without a pickup record the last one is not marked
    watch_world n;
    const entity_record one = n.add(1, watch_world::g, alive);
    n.update();
    EXPECT_EQ(one.flags_b(), 0u);
    EXPECT_TRUE(n.to(object_post_delete::address).empty());
}

namespace {
struct item_world : group_world {
    entity_record ne{ctx, 0};
    item_point_entity nw{ctx, 0};
    game_object o{ctx, 0};
    item_point_private p{ctx, 0};
    item_world(u8 variant, s32 radius) {
        ne = add(70, 0);
        ne.set_variant(variant);
        nw = item_point_entity(ctx, ne.at);
        nw.set_radius(radius);
        nw.set_item(20);
        o = object_for(ne);
        p = item_point_private(ctx, o.private_block());
        item_definitions(ctx, 20).set_pickup(9);
        pickup_table(ctx, 9).set_name_text(321);
        rec.watch_all({interact_point_register::address, interact_point_unregister::address,
                       mesh_instance_attach::address, mesh_face_effect_spawn::address, face_effect_spawn::address,
                       mesh_instance_release_chain::address});
        rec.watch(mesh_instance_from_asset::address, 0x80180000);
        rec.watch(mesh_instance_spawn_shard::address, 0x80181000);
    }
    void create() {
        current_object.set(ctx, o.at);
        call<item_point_create>(ctx);
    }
};
}  // namespace

TEST(item_point, create_by_variant_and_radius) {
    struct {
        u8 variant;
        s32 radius, want_radius;
        size_t meshes, quads;
    } cases[] = {
        {0, 0, 400, 1, 0}, {1, -5, 400, 0, 1}, {2, 250, 250, 0, 0}, {7, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        item_world w(c.variant, c.radius);
        w.o.set_flags_a(activation_bits::disabled | activation_bits::on);
        item_point_quad_corners.set(w.ctx, 2, 5);
        w.create();
        const auto reg = w.to(interact_point_register::address);
        ASSERT_EQ(reg.size(), 1u);
        EXPECT_EQ(reg[0].a0, w.p.at);
        EXPECT_EQ(reg[0].a1, 2u);
        EXPECT_EQ(reg[0].a3, item_point_callback::address);
        EXPECT_EQ(w.to(mesh_instance_from_asset::address).size(), c.meshes);
        EXPECT_EQ(w.to(face_effect_spawn::address).size(), c.quads);
        EXPECT_EQ(w.p.point().prompt(), 321);
        EXPECT_EQ(w.p.point().flags(), 0x840u);
        if (c.quads) {
            EXPECT_EQ(w.to(face_effect_spawn::address)[0].a3, item_point_quad_vertices + 8 * 5);
        }
        if (c.meshes) {
            const auto shards = w.to(mesh_instance_spawn_shard::address);
            ASSERT_EQ(shards.size(), 2u);
            EXPECT_EQ(shards[1].a1, 1u);
            EXPECT_EQ(shards[1].a2, item_point_shard_keys);
            EXPECT_EQ(w.p.mesh(), 0x80180000u);
        }
        current_object.set(w.ctx, w.o.at);
        call<item_point_release>(w.ctx);
        EXPECT_EQ(w.to(interact_point_unregister::address).size(), 1u);
        EXPECT_EQ(w.to(mesh_instance_release_chain::address).size(), c.meshes ? 3u : 0u);
    }
}

TEST(item_point, messages_switch_and_announce) {
    struct {
        bool object;
        u32 flags, message, result, flags_after, point_after;
        std::vector<u32> events;
    } cases[] = {
        {true, 0x10, 0, 0x10, 0x10, 0, {}},
        {false, 0x10, 0, 0x10, 0x10, 0, {}},
        {true, 0x00, 1, 0, 0x20, 0x800, {0}},
        {false, 0x00, 1, 0, 0x20, 0, {0}},
        {true, 0x20, 2, 0, 0x00, 0, {}},
        {true, 0x30, 2, 0, 0x10, 0, {1}},
        {true, 0x30, 5, 0, 0x30, 0x800, {}},
    };
    for (const auto& c : cases) {
        item_world w(2, 0);
        w.p.point().set_flags(c.message == 2 || c.message == 5 ? 0x800 : 0);
        w.o.set_flags_a(c.object ? c.flags : 0);
        w.ne.set_flags(c.object ? 0 : c.flags);
        EXPECT_EQ(call<item_point_message>(w.ctx, w.ne.at, c.object ? w.o.at : 0u, c.message, 0u), c.result);
        EXPECT_EQ(c.object ? w.o.flags_a() : w.ne.flags(), c.flags_after) << c.message;
        if (c.object) {
            EXPECT_EQ(w.p.point().flags(), c.point_after) << c.message;
        }
        std::vector<u32> events;
        for (const auto& e : w.to(event_broadcast::address)) {
            events.push_back(e.a0);
            EXPECT_EQ(e.a1, w.ne.at);
        }
        EXPECT_EQ(events, c.events) << c.message;
    }
}
