// The scope station: set-up and release, entering the scope view, the exit
// tests, the cool-down, the messages; and tovak2b's two set-ups.
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/gun_turret/scope_station.h"
#include "game/records/motion_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 image_at = 0x80120000, image_size = 0x32000;  // tovak1, other than its real size
constexpr u32 station_at = 0x80160000, block_at = station_at + 196, player_at = 0x80161000,
              motion_at = 0x80161200, target_at = 0x80162000, target_entity = 0x80162200,
              mesh_at = 0x80163000, table_at = 0x80163400, leave_action = 0x80163500, view_at = 0x80164000;
constexpr u32 interact_point_add_mesh_at = 0x80056d28;

// Lays out the smallest guest memory in which using the station succeeds: a living player at the
// origin, scope mode 0, one object of type 17 in a ring-shaped list and an input action that is
// not pressed. The recorder answers the watched calls, so a test reads what the station asked for
// from rec and what it kept from block().
struct station_machine : game_machine {
    call_recorder rec;
    u32 lookup_kind = 1;

    station_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_at, image_size);
        main_view.set(ctx, view_at);
        current_object.set(ctx, station_at);
        player_object.set(ctx, player_at);
        const game_object o(ctx, station_at);
        o.set_private_block(block_at);
        const game_object p(ctx, player_at);
        p.set_motion(motion_at);
        place_player(0, 0, 0);
        weapon_inventory(ctx).set_health(100);
        scope_state(ctx).set_mode(0);
        const game_object t(ctx, target_at);
        t.set_entity(target_entity);
        entity_record(ctx, target_entity).set_type(17);
        object_list(ctx).set_next(target_at);
        t.set_next(object_list.address);
        input_bindings.set(ctx, table_at);
        guest_write32(ctx, table_at + 44, leave_action);
        input_action(ctx, leave_action).set_state(0);
        input_action(ctx, leave_action).set_latch(0);
        rec.watch(mesh_instance_from_asset::address, mesh_at);
        // Returns target_at whatever the kind, so a refusal in the tests below has to come from
        // the kind written through a2 and not from a zero address. With a2 at 0 there is no place
        // to write to, and the kind is dropped.
        rec.watch(object_lookup::address, 0, [this](guest_context& c) {
            if (c.a2() != 0) guest_write32(c, c.a2(), lookup_kind);
            c.v0() = target_at;
        });
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       interact_point_unregister::address, interact_point_add_mesh_at, scope_view_set::address,
                       scope_view_update::address});
    }
    scope_station_block block() { return scope_station_block(ctx, block_at); }
    void place_player(s32 x, s32 y, s32 z) {
        const game_object p(ctx, player_at);
        p.set_position_x(x), p.set_position_y(y), p.set_position_z(z);
    }
    // A created station whose point the player used this frame.
    void created_and_used() {
        call<scope_station_create_tovak1>(ctx);
        block().point().set_flags(interact_bits::used);
        rec.calls.clear();
    }
    void update() { call<scope_station_update_tovak1>(ctx); }
};

}  // namespace

TEST(scope_station, create_places_the_mesh_and_registers_the_point) {
    station_machine h;
    // An id left from before must not survive: create sets it to 0, which is why tests that need
    // an id set it only after created_and_used.
    h.block().set_target_id(9);
    call<scope_station_create_tovak1>(h.ctx);
    const scope_station_block p = h.block();
    EXPECT_EQ(p.step_count(), 1);
    EXPECT_EQ(p.flags(), 0u);
    EXPECT_EQ(p.cool_down(), -1);
    EXPECT_EQ(p.target_id(), 0u);
    EXPECT_EQ(p.mesh(), mesh_at);
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a0, image_at + 0x3002c);
    EXPECT_EQ(made[0].a1, station_at + 20);
    const auto points = h.rec.to(interact_point_add_mesh_at);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].a0, block_at + 36);
    EXPECT_EQ(points[0].a1, mesh_at);
    EXPECT_EQ(points[0].a2, 0u);
    h.rec.calls.clear();
    call<scope_station_release_tovak1>(h.ctx);
    EXPECT_EQ(h.rec.to(mesh_instance_release_chain::address).size(), 1u);
    EXPECT_EQ(h.block().mesh(), 0u);
    EXPECT_EQ(h.rec.to(interact_point_unregister::address)[0].a0, block_at + 36);
    h.rec.calls.clear();
    call<scope_station_release_tovak1>(h.ctx);
    EXPECT_TRUE(h.rec.to(mesh_instance_release_chain::address).empty());
}

TEST(scope_station, entering_the_scope_view) {
    station_machine h;
    h.created_and_used();
    h.place_player(10, 20, 30);
    // Seven words get one mark and the word at +112, in their midst, gets another. Entering has to
    // zero the seven and step over +112, so a plain clear from +100 to +132 would fail here.
    for (u32 off : {100u, 104u, 108u, 116u, 120u, 124u, 132u}) guest_write32(h.ctx, motion_at + off, 0x55);
    guest_write32(h.ctx, motion_at + 112, 0x66);
    h.update();
    EXPECT_EQ(h.block().flags(), station_bits::in_use);
    EXPECT_EQ(h.block().saved_position(0), 10);
    EXPECT_EQ(h.block().saved_position(2), 30);
    for (u32 off : {100u, 104u, 108u, 116u, 120u, 124u, 132u}) EXPECT_EQ(guest_read32(h.ctx, motion_at + off), 0u) << off;
    EXPECT_EQ(guest_read32(h.ctx, motion_at + 112), 0x66u);
    const auto set = h.rec.to(scope_view_set::address);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].a0, 2u);
    EXPECT_EQ(set[0].a1, target_at);
    EXPECT_EQ(h.rec.order().back(), scope_view_update::address);
}

TEST(scope_station, use_is_ignored_without_use_view_or_target) {
    // Each row spoils one condition and keeps the rest good. Rows with target id 0 need an object
    // of type 17 in the list, so type 16 leaves nothing to find; rows with id 5 go through the
    // lookup, where the type stays 17 and only the kind refuses.
    struct ignore_case {
        const char* name;
        u16 mode;
        bool used;
        u32 target_id, kind;
        u16 type;
    };
    const ignore_case cases[] = {
        {"scope already on", 1, true, 0, 1, 17},
        {"point not used", 0, false, 0, 1, 17},
        {"no object of type 17", 0, true, 0, 1, 16},
        {"id names an entity only", 0, true, 5, 2, 17},
        {"id names nothing", 0, true, 5, 0, 17},
    };
    for (const ignore_case& c : cases) {
        station_machine h;
        h.created_and_used();
        scope_state(h.ctx).set_mode(c.mode);
        if (!c.used) h.block().point().set_flags(0);
        h.block().set_target_id(c.target_id);
        h.lookup_kind = c.kind;
        entity_record(h.ctx, target_entity).set_type(c.type);
        h.update();
        EXPECT_EQ(h.block().flags(), 0u) << c.name;
        EXPECT_TRUE(h.rec.to(scope_view_set::address).empty()) << c.name;
    }
    station_machine h;  // a target by id
    h.created_and_used();
    h.block().set_target_id(5);
    h.update();
    EXPECT_EQ(h.rec.to(object_lookup::address)[0].a0, 5u);
    EXPECT_EQ(h.block().flags(), station_bits::in_use);
}

TEST(scope_station, leaving_by_input_distance_or_death) {
    struct leave_case {
        const char* name;
        u16 event;
        u32 owner;
        s32 x, y;  // where the player stands after entering at 0
        s32 health;
        bool leaves;
        u32 owner_after;
    };
    // A press leaves only if the latch is 0 or 17, and 17 is in it afterwards; with owner 4 the
    // press is passed over. Distance and death leave without touching the latch. The limit of 40
    // still counts as near: (40, 0) stays, while (40, 1) is sqrt(1601), about 40.01, away and
    // leaves, so the distance must not be rounded down before the test. Health of 0 and below both
    // count as dead.
    const leave_case cases[] = {
        {"input", 1, 0, 0, 0, 100, true, 17},
        {"input again", 1, 17, 0, 0, 100, true, 17},
        {"input of another owner", 1, 4, 0, 0, 100, false, 4},
        {"no press", 2, 0, 0, 0, 100, false, 0},
        {"40 units", 0, 0, 40, 0, 100, false, 0},
        {"just past 40", 0, 4, 40, 1, 100, true, 4},
        {"dead", 0, 0, 0, 0, 0, true, 0},
        {"other owner, dead", 1, 4, 0, 0, -5, true, 4},
    };
    for (const leave_case& c : cases) {
        station_machine h;
        h.created_and_used();
        // This first update enters the view and saves position (0, 0, 0), from which the second
        // one measures the distance, so the player may be moved only after it.
        h.update();
        ASSERT_EQ(h.block().flags(), station_bits::in_use) << c.name;
        h.rec.calls.clear();
        input_action(h.ctx, leave_action).set_state(c.event);
        input_action(h.ctx, leave_action).set_latch(c.owner);
        h.place_player(c.x, c.y, 0);
        weapon_inventory(h.ctx).set_health(c.health);
        h.update();
        const bool left = c.leaves;
        // The | binds tighter than ?:, so a station still in use carries in_use and spent together
        // after its second update, and one that was left carries spent alone.
        EXPECT_EQ(h.block().flags(), left ? station_bits::spent : station_bits::in_use | station_bits::spent) << c.name;
        EXPECT_EQ(h.block().cool_down(), left ? 2 : -1) << c.name;
        EXPECT_EQ(input_action(h.ctx, leave_action).latch(), c.owner_after) << c.name;
        const auto set = h.rec.to(scope_view_set::address);
        EXPECT_EQ(set.size(), left ? 1u : 0u) << c.name;
        if (left) {
            EXPECT_EQ(set[0].a0, 0u);
        }
    }
}

TEST(scope_station, cool_down_then_spent_for_good) {
    station_machine h;
    h.created_and_used();
    h.update();
    input_action(h.ctx, leave_action).set_state(1);
    h.update();  // leaves: counter 2
    input_action(h.ctx, leave_action).set_state(0);
    // The point is marked as used once more, so the missing scope_view_set at the end is due to
    // the station being spent and not to a lack of use.
    h.block().point().set_flags(interact_bits::used);
    h.rec.calls.clear();
    h.update();
    // The counter runs from 2 on leaving to 1 with the cooling flag up; the update after that ends
    // the wait, drops cooling and goes straight to -1, the idle value that create sets, so 0 is
    // not seen between updates.
    EXPECT_EQ(h.block().flags(), station_bits::spent | station_bits::cooling);
    EXPECT_EQ(h.block().cool_down(), 1);
    h.update();
    EXPECT_EQ(h.block().flags(), station_bits::spent);
    EXPECT_EQ(h.block().cool_down(), -1);
    h.update();
    EXPECT_TRUE(h.rec.to(scope_view_set::address).empty());
    EXPECT_EQ(h.block().point().flags() & interact_bits::disabled, 0u);  // still offered
}

TEST(scope_station, messages) {
    struct message_case {
        s32 message;
        u32 flags_before, flags_after, answer;
    };
    // Message 0 only asks, and answers 1 if flag 0x4 is set. Message 1 clears 0x2, 0x4 and 0x10,
    // keeps 0x8 and sets 0x1, so 0x1e becomes 0x9. Message 2 sets 0x4, but not on a block that has
    // 0x1, 0x2 or 0x8. Message 3 sets 0x14, and the numbers 4 and -1 change nothing.
    const message_case cases[] = {
        {0, 0x4, 0x4, 1},  {0, 0x10, 0x10, 0}, {1, 0x0, 0x1, 0},  {1, 0x1e, 0x9, 0}, {2, 0x0, 0x4, 0},
        {2, 0x8, 0x8, 0},  {2, 0x2, 0x2, 0},   {2, 0x1, 0x1, 0},  {3, 0x0, 0x14, 0},  {3, 0x10, 0x14, 0},
        {4, 0x0, 0x0, 0},  {-1, 0x0, 0x0, 0},
    };
    for (const message_case& c : cases) {
        station_machine h;
        h.block().set_flags(c.flags_before);
        EXPECT_EQ(call<scope_station_message_tovak1>(h.ctx, entity_record(h.ctx, 0x80168000), station_at, c.message,
                                                     0u),
                  c.answer)
            << c.message << " " << c.flags_before;
        EXPECT_EQ(h.block().flags(), c.flags_after) << c.message << " " << c.flags_before;
        h.block().set_flags(0x4);
        // With object address 0 the answer is 0 although flag 0x4 is set in the block, so the
        // message must not fall back on the current object's block.
        EXPECT_EQ(call<scope_station_message_tovak1>(h.ctx, entity_record(h.ctx, 0x80168000), 0u, 0, 0u), 0u);
    }
}

TEST(scope_station, held_station_withdraws_its_point_every_frame) {
    station_machine h;
    h.created_and_used();
    call<scope_station_message_tovak1>(h.ctx, entity_record(h.ctx, 0x80168000), station_at, 2, 0u);
    h.update();
    EXPECT_NE(h.block().point().flags() & interact_bits::disabled, 0u);
    EXPECT_EQ(h.block().flags(), station_bits::held | station_bits::spent);
    // Create left the count at 1; the first held update puts it back to 0 and the second brings it
    // to 1. The point was marked as used beforehand, yet holding keeps the scope view from being
    // set.
    EXPECT_EQ(h.block().step_count(), 0);
    h.update();
    EXPECT_EQ(h.block().step_count(), 1);
    EXPECT_TRUE(h.rec.to(scope_view_set::address).empty());
}

TEST(scope_station, tovak2b_set_ups_keep_their_own_slots) {
    station_machine h;
    constexpr u32 image_2b = 0x80190000;
    synthetic_overlay_load("tovak2b", &overlay_base_tovak2b, image_2b, 0x21000);
    call<model_point_setup_2b>(h.ctx);
    auto made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a0, image_2b + 0x1d604);
    EXPECT_EQ(made[0].a1, station_at + 20);
    EXPECT_EQ(guest_read32(h.ctx, block_at), mesh_at);
    const auto points = h.rec.to(interact_point_add_mesh_at);
    ASSERT_EQ(points.size(), 1u);
    // Here the point sits at +4, right after the mesh word at +0, while the tovak1 station keeps
    // its point at +36; the two block layouts must not be mixed.
    EXPECT_EQ(points[0].a0, block_at + 4);
    EXPECT_EQ(points[0].a1, mesh_at);
    h.rec.calls.clear();
    // Clearing the mesh word first proves that the address found below was written by the second
    // set-up and not left over from the first.
    guest_write32(h.ctx, block_at, 0);
    call<model_setup_2b>(h.ctx);
    made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a0, image_2b + 0x1e3c8);
    EXPECT_EQ(guest_read32(h.ctx, block_at), mesh_at);
    EXPECT_EQ(h.rec.to(mesh_instance_attach::address).size(), 1u);
    EXPECT_TRUE(h.rec.to(interact_point_add_mesh_at).empty());
    EXPECT_EQ(scope_station_message_tovak2b::offset, 0xfaa0u);
    EXPECT_EQ(scope_station_use_check_ti::offset, 0x2b6c4u);
}
