// Level 4e's hazards, flag routines and asset conversion, and the machine
// part follower with its small handler.
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/gun_machine/level4e_objects.h"
#include "game/declarations/overlays/keyframe_track/keyframe_track_decl.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/keyframe_track_record.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/function_table.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 image_at = 0x80120000, image_size = 0x17d00;
constexpr u32 inst_at = 0x80140000, anim_at = 0x80140100, self_at = 0x80141000, player_at = 0x80142000,
              objects_at = 0x80143000, entity_at = 0x80146000, other_at = 0x80147000, track_at = 0x80148000,
              table_at = 0x80148100, models_at = 0x80150000;
u32 image(u32 offset) { return image_at + offset; }

struct level4e_rig : game_machine {
    call_recorder rec;
    level4e_rig() {
        synthetic_overlay_load("tovak4e", &overlay_base_tovak4e, image_at, image_size);
        current_object.set(ctx, self_at);
        player_object.set(ctx, player_at);
        object_list(ctx).set_next(object_list.address);
        const mesh_instance m(ctx, inst_at);
        m.set_placement(inst_at + 0x60);
        m.set_anim_block(anim_at);
        gte_matrix(ctx, inst_at + 0x60).set_identity();
        rec.watch_all({mesh_instance_animate::address, object_post_hit::address, object_kill::address,
                       primitive_fields_copy::address, object_event_default::address,
                       matrix_apply_rotation_z::address});
        game_object(ctx, self_at).set_private_block(self_at + 196);
    }
    void at(u32 object, s32 x, s32 y, s32 z) {
        const game_object o(ctx, object);
        o.set_position_x(x), o.set_position_y(y), o.set_position_z(z);
    }
    void scale(s16 r) { mesh_anim_block(ctx, anim_at).set_scale(r); }
    // A model for `object`: its skeleton at `s` with bones and vertices behind it.
    skeleton_record model(u32 object, u32 s) {
        game_object(ctx, object).set_model_instance(s - 0x20);
        model_instance(ctx, s - 0x20).set_skeleton(s);
        const skeleton_record sk(ctx, s);
        sk.set_bones(s + 0x100);
        sk.set_model_header(s + 0x1000);
        return sk;
    }
};

}  // namespace

// Strictly inside the current scale the player is hit (every update); at the radius not.
TEST(level4e_hazards, touch_hits_strictly_inside_the_scale) {
    for (s32 dx : {299, 300}) {
        level4e_rig h;
        h.scale(300);
        gte_matrix(h.ctx, inst_at + 0x60).set_t(0, 1000), gte_matrix(h.ctx, inst_at + 0x60).set_t(1, -20);
        h.at(player_at, 1000 + dx, -20, 0);
        for (int n = 0; n < 2; ++n) call<hazard_touch_player_tovak4e>(h.ctx, mesh_instance(h.ctx, inst_at));
        EXPECT_EQ(h.rec.to(mesh_instance_animate::address).size(), 2u);
        const auto hits = h.rec.to(object_post_hit::address);
        ASSERT_EQ(hits.size(), dx < 300 ? 2u : 0u) << dx;
        if (hits.empty()) continue;
        EXPECT_EQ(hits[0].a0, self_at);
        EXPECT_EQ(hits[0].a1, player_at);
        const damage_message d = hit_damage_message(h.ctx);
        EXPECT_EQ(d.flags(), 11u);
        EXPECT_EQ(d.damage(), 0x1003);
        EXPECT_EQ(d.info(), 1);
        EXPECT_EQ(d.knock_back(), 1);
        EXPECT_EQ(d.knock_back_strength(), 0x200);
        EXPECT_EQ(d.origin(0), 1000);
        EXPECT_EQ(d.impact(0), 1000 + dx);
    }
}

// Killable objects strictly inside the scale die, type 67 and unmarked ones never.
TEST(level4e_hazards, kill_spares_type_67_and_the_radius) {
    level4e_rig h;
    h.scale(100);
    struct obj {
        u8 flags;
        u16 type;
        s32 x;
        bool dies;
    };
    const obj objs[] = {{0x8, 5, 99, true}, {0x8, 5, 100, false}, {0x8, 67, 0, false}, {0x1, 5, 0, false}, {0x9, 6, -50, true}};
    u32 prev = object_list.address;
    for (u32 i = 0; i < 5; ++i) {
        const game_object o(h.ctx, objects_at + 0x200 * i);
        o.set_object_flags(objs[i].flags);
        o.set_entity(entity_at + 0x80 * i);
        entity_record(h.ctx, entity_at + 0x80 * i).set_type(objs[i].type);
        h.at(o.at, objs[i].x, 0, 0);
        game_object(h.ctx, prev).set_next(o.at);
        o.set_next(object_list.address);
        prev = o.at;
    }
    call<hazard_kill_nearby_tovak4e>(h.ctx, mesh_instance(h.ctx, inst_at));
    std::vector<u32> killed;
    for (const auto& c : h.rec.to(object_kill::address)) killed.push_back(c.a0);
    EXPECT_EQ(killed, (std::vector<u32>{objects_at, objects_at + 0x800}));
    // A list that loops back on itself ends the walk.
    game_object(h.ctx, objects_at + 0x800).set_next(objects_at);
    call<hazard_kill_nearby_tovak4e>(h.ctx, mesh_instance(h.ctx, inst_at));
    EXPECT_LT(h.rec.to(object_kill::address).size(), 5000u);
}

// An instance without a transform or animation block hurts nothing.
TEST(level4e_hazards, instances_without_their_records_are_harmless) {
    level4e_rig h;
    mesh_instance(h.ctx, inst_at).set_anim_block(0);
    call<hazard_touch_player_tovak4e>(h.ctx, mesh_instance(h.ctx, inst_at));
    mesh_instance(h.ctx, inst_at).set_anim_block(anim_at);
    mesh_instance(h.ctx, inst_at).set_placement(0);
    call<hazard_touch_player_tovak4e>(h.ctx, mesh_instance(h.ctx, inst_at));
    EXPECT_TRUE(h.rec.to(object_post_hit::address).empty());
    EXPECT_EQ(h.rec.to(mesh_instance_animate::address).size(), 2u);
}

// The conversion copies the image's template into every primitive of the
// asset's geometry: tovak4e's template at +0x15078, tovak6a's at +0x1bfa8.
TEST(level4e_hazards, asset_conversion_takes_each_images_template) {
    level4e_rig h;
    guest_write32(h.ctx, table_at, table_at + 0x20);    // geometry header
    guest_write16(h.ctx, table_at + 0x22, 9);           // primitive count
    guest_write32(h.ctx, table_at + 0x28, 0x80149000);  // primitive array
    call<asset_primitives_convert_tovak4e>(h.ctx, table_at);
    asset_primitives_convert(h.ctx, asset_convert_in_tovak6a, table_at);
    const auto c = h.rec.to(primitive_fields_copy::address);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].a0, 0x80149000u);
    EXPECT_EQ(c[0].a1, image(0x15078));
    EXPECT_EQ(c[0].a2, 9u);
    EXPECT_EQ(c[1].a1, tovak6a_image.address(0x1bfa8));
}

// Test and toggle use the low five bits of the bit number.
TEST(level4e_hazards, flag_test_and_toggle) {
    level4e_rig h;
    const u32 block = self_at + 196;
    guest_write32(h.ctx, block, 0x1);
    EXPECT_EQ(call<private_flag_test_tovak4e>(h.ctx, 0u), 1u);
    EXPECT_EQ(call<private_flag_test_tovak4e>(h.ctx, 5u), 0u);
    EXPECT_EQ(call<private_flag_toggle_tovak4e>(h.ctx, 37u), 1u);
    EXPECT_EQ(guest_read32(h.ctx, block), 0x21u);
    EXPECT_EQ(call<private_flag_test_tovak4e>(h.ctx, 37u), 1u);
    EXPECT_EQ(call<private_flag_toggle_tovak4e>(h.ctx, 5u), 0u);
    EXPECT_EQ(guest_read32(h.ctx, block), 0x1u);
    EXPECT_EQ(call<private_flag_toggle_tovak4e>(h.ctx, 31u), 1u);
    EXPECT_EQ(guest_read32(h.ctx, block), 0x80000001u);
    // An object without a private block: nothing written at address 0.
    game_object(h.ctx, self_at).set_private_block(0);
    guest_write32(h.ctx, 0x80000000, 0x55);
    EXPECT_EQ(call<private_flag_toggle_tovak4e>(h.ctx, 0u), 0u);
    EXPECT_EQ(guest_read32(h.ctx, 0x80000000), 0x55u);
    EXPECT_EQ(call<private_flag_test_tovak4e>(h.ctx, 0u), 0u);
}

namespace {

// The follower with entity id `id`, its tables filled in the image's own order.
struct follower_rig : level4e_rig {
    u32 resolved = other_at;
    follower_rig(s32 id) {
        game_object(ctx, self_at).set_entity(entity_at);
        entity_record(ctx, entity_at).set_id(id);
        for (u32 k = 0; k < 12; ++k) {
            const u32 s = k < 6 ? part_follower::setup_cases[k] : part_follower::setup_none;
            const u32 u = k < 6 ? part_follower::update_cases[(k + 2) % 6] : part_follower::update_none;
            guest_write32(ctx, image(0x198 + 4 * k), image(s));
            guest_write32(ctx, image(0x1c8 + 4 * k), image(u));
        }
        rec.watch(object_send_message::address, 0, [](guest_context& c) {
            c.v0() = (s32)c.a0() == 32 && c.a1() == 1 ? track_at + 0x40 * c.a2() : 0;
        });
        rec.watch(object_ref_resolve::address, 0, [this](guest_context& c) { guest_write32(c, c.a0(), resolved); });
        const skeleton_record mine = model(self_at, models_at);
        skeleton_bone(mine, 0).world().set_identity();
        skeleton_bone(mine, 0).world().set_t(0, 70000);  // clamps to 32767
        short_vector(ctx, mine.model_header() + 8 * 64).set_x(5);
        short_vector(ctx, mine.model_header() + 8 * 64).set_y(-6);
        const skeleton_record theirs = model(other_at, models_at + 0x8000);
        const gte_matrix b1 = skeleton_bone(theirs, 1).world();
        for (u32 k = 0; k < 9; ++k) b1.set_m(k, (s16)(k == 0 || k == 4 || k == 8 ? 4096 : 0));
        b1.set_m(1, 11);
        b1.set_t(0, 100000), b1.set_t(1, -5), b1.set_t(2, 7);
        for (u32 v = 943; v <= 948; ++v) short_vector(ctx, theirs.model_header() + 8 * v).set_x((s16)v);
        for (u32 i = 0; i < 9; ++i) game_object(ctx, self_at).set_rotation(i, 1);
    }
};

}  // namespace

// Ids 20..25 take message arguments 5..10; 26..31 (the "none" case) and ids
// outside 20..31 get no track.
TEST(part_follower, setup_asks_object_32_for_the_track) {
    struct case_ {
        s32 id;
        u32 argument;  // 0 none
    };
    for (const case_ c : {case_{20, 5}, case_{23, 8}, case_{25, 10}, case_{26, 0}, case_{31, 0}, case_{19, 0}, case_{32, 0}}) {
        follower_rig h(c.id);
        guest_write32(h.ctx, self_at + 196, 0x77);
        call<part_follower_setup_tovak4e>(h.ctx);
        const auto m = h.rec.to(object_send_message::address);
        ASSERT_EQ(m.size(), c.argument ? 1u : 0u) << c.id;
        EXPECT_EQ(guest_read32(h.ctx, self_at + 196), c.argument ? track_at + 0x40 * c.argument : 0x77u) << c.id;
    }
}

// The own point into entry 0 of the track; the followed vertex of object 21
// through its bone 1 (wide) and that bone's rotation; the turn every frame.
TEST(part_follower, update_rides_on_object_21) {
    struct case_ {
        s32 id;
        bool found;
        s32 want_x;  // 0: the position is left
    };
    // Id 19 and 32 are outside the table, 31 is the "none" case; 20 takes the
    // table's entry 0, which names vertex 947 here.
    for (const case_ c : {case_{20, true, 100000 + 947}, case_{21, true, 100000 + 948}, case_{31, true, 0},
                          case_{19, true, 0}, case_{32, true, 0}, case_{20, false, 0}}) {
        follower_rig h(c.id);
        if (!c.found) h.resolved = 0;
        guest_write32(h.ctx, self_at + 196, track_at);
        keyframe_track_record(h.ctx, track_at).set_keys_a(table_at);
        call<part_follower_update_tovak4e>(h.ctx);
        const short_vector e(h.ctx, table_at);
        EXPECT_EQ(e.x(), 32767);
        EXPECT_EQ(e.y(), -6);
        const game_object o(h.ctx, self_at);
        EXPECT_EQ(o.position_x(), c.want_x) << c.id;
        EXPECT_EQ(o.rotation(1), c.want_x ? 11 : 1) << c.id;
        const auto t = h.rec.to(matrix_apply_rotation_z::address);
        ASSERT_EQ(t.size(), 1u) << c.id;
        EXPECT_EQ((s32)t[0].a0, -1028);
        EXPECT_EQ(t[0].a1, self_at + 20);
    }
}

// The mark seeks no frame: it clears 0x20 and sets 0x400, only with a track.
TEST(part_follower, track_mark) {
    for (u32 track : {track_at, 0u}) {
        follower_rig h(20);
        guest_write32(h.ctx, self_at + 196, track);
        keyframe_track_record(h.ctx, track_at).set_flags(0x21);
        keyframe_track_record(h.ctx, 0x80000000).set_flags(0x21);
        call<part_follower_track_mark_tovak4e>(h.ctx);
        EXPECT_EQ(keyframe_track_record(h.ctx, track_at).flags(), track ? 0x401 : 0x21);
        EXPECT_EQ(keyframe_track_record(h.ctx, 0x80000000).flags(), 0x21);
    }
}

// Hits of damage class 3 are ignored; every other event goes to the default.
TEST(part_follower, class_3_hits_are_ignored) {
    struct case_ {
        u16 type;
        u32 value;
        bool handled;
    };
    // The class is bits 12-15 of the packed word; the override above it does not count.
    for (const case_ c : {case_{1, 0x30005, true}, case_{1, 0x3005, false}, case_{1, 0x2005, true}, case_{2, 0x3005, true},
                          case_{1, 0x2f3005, false}}) {
        follower_rig h(20);
        const object_event e(h.ctx, table_at + 0x100);
        e.set_type(c.type);
        e.set_value(c.value);
        call<part_follower_event_tovak4e>(h.ctx, e);
        EXPECT_EQ(h.rec.to(object_event_default::address).size(), c.handled ? 1u : 0u) << std::hex << c.value;
    }
}

// Message 0 flags the object (when there is one) and answers 1; others answer 0.
TEST(part_follower, small_handler) {
    level4e_rig h;
    const game_object o(h.ctx, other_at);
    o.set_flags_e(0x1);
    EXPECT_EQ(call<area4_small_handler_tovak4e>(h.ctx, entity_record(h.ctx, entity_at), other_at, 0u), 1u);
    EXPECT_EQ(o.flags_e(), 0x4000001u);
    o.set_flags_e(0x1);
    EXPECT_EQ(call<area4_small_handler_tovak4e>(h.ctx, entity_record(h.ctx, entity_at), other_at, 3u), 0u);
    EXPECT_EQ(o.flags_e(), 0x1u);
    guest_write32(h.ctx, 0x80000000 + 128, 0);
    EXPECT_EQ(call<area4_small_handler_tovak4e>(h.ctx, entity_record(h.ctx, entity_at), 0u, 0u), 1u);
    EXPECT_EQ(guest_read32(h.ctx, 0x80000000 + 128), 0u);
}

// Every new row of the five images has a native body on a synthetic image.
TEST(level4e_hazards, rows_register_on_synthetic_images) {
    struct image_case {
        const char* name;
        u32* base;
        std::vector<u32> rows;
    };
    const image_case images[] = {
        {"tovak4e", &overlay_base_tovak4e, {QEL_LEVEL4E_OBJECT_ROWS}},
        {"tovak5a", &overlay_base_tovak5a, {QEL_AREA4_SMALL_HANDLER_ROW(tovak5a)}},
        {"tovak6a", &overlay_base_tovak6a, {asset_primitives_convert_tovak6a::offset}},
        {"tovak6b", &overlay_base_tovak6b, {QEL_AREA4_SMALL_HANDLER_ROW(tovak6b)}},
        {"tovak6c", &overlay_base_tovak6c, {QEL_AREA4_SMALL_HANDLER_ROW(tovak6c)}},
        {"ti", &overlay_base_ti, {QEL_AREA4_SMALL_HANDLER_ROW(ti)}},
    };
    for (const image_case& i : images) {
        fresh_machine m;
        synthetic_overlay_load(i.name, i.base, image_at, 0x40000);
        for (u32 offset : i.rows) EXPECT_NE(host_function_for(image_at + offset), nullptr) << i.name << std::hex << offset;
    }
}
