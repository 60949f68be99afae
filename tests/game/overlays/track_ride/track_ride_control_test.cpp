// The track ride control on synthetic tovak1 and tovak4b images: set-up on
// the item's track, messages, the ride sound and the script callbacks.
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/track_ride/track_ride_control.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/curve_item.h"
#include "game/records/game_object.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/mount_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

// Runs the guest code of the track ride control on two images and checks its effect on guest
// records and on recorded service calls. Set-up finds an item, reads two vertices through the
// level's link tables, places and raises the vehicle, sets collision flags and may start a script.
// Messages then change flags, restart the script or report its answers. The sound callbacks share
// one handle in the private block, where -1 means that nothing plays, so start, update and stop
// all depend on it. Most calls exercise the tovak1 row, with tovak4b repeated where a test takes
// both.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, entity_at = 0x80160200, body_at = 0x80160300,
              actor_at = 0x80160500, model_at = 0x80160600, skeleton_at = 0x80160620, item_view_at = 0x80160680,
              motion_at = 0x80160700, rider_at = 0x80161000, mount_at = 0x80161200, other_at = 0x80161400;
// These records form the path from the level and map pointers to an item's vertices. They are
// linked only by level_with_item(), so tests without an item never need them.
constexpr u32 level_at = 0x80162000, map_at = 0x80162100, header_at = 0x80162200, links_at = 0x80162300,
              groups_at = 0x80162400, entries_at = 0x80162500, vertices_at = 0x80162600, list_at = 0x80162700,
              item_at = 0x80162800, item_links_at = 0x80162900;

// Builds a vehicle that is ready for callbacks without running set-up, which is why it fills in
// the object's pointers, the two primitives and the sound handle itself.
struct ride_machine : level_image_machine {
    explicit ride_machine(bool tovak4b = false)
        : level_image_machine(tovak4b ? "tovak4b" : "tovak1", tovak4b ? &overlay_base_tovak4b : &overlay_base_tovak1,
                              tovak4b ? tovak4b_image.size : tovak1_image.size) {
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        o.set_collision_body(body_at);
        o.set_actor(actor_at);
        o.set_model_instance(model_at);
        o.set_motion(motion_at);
        const collision_body b(ctx, body_at);
        b.set_prims(body_at + 76);
        b.set_prim_count(2);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        model_instance(ctx, model_at).set_view_item(item_view_at);
        // The handle has to start as -1, otherwise the first sound start would take a sound to be
        // playing already.
        block().set_ride_sound(-1);
        rec.watch_all({object_set_position::address, actor_script_start::address, sound_stop::address,
                       track_item_trigger::address, object_track_move::address, explosion_spawn::address});
        // A recognisable handle, which the sound test expects to find in the block and later in
        // the stop call.
        rec.watch(sound_play::address, 0x55);
        // A whole-number square root, rounded down: 169 gives 13 and 168 gives 12. The 64-bit
        // product keeps the comparison right for inputs near the top of the 32-bit range.
        stub_at<fixed_sqrt>([](guest_context& c) {
            u32 r = 0;
            while ((u64)(r + 1) * (r + 1) <= (u32)c.a0()) ++r;
            c.v0() = r;
        });
        // The object list: the vehicle, a rider and another object.
        const u32 chain[] = {object_at, rider_at, other_at};
        // The list is a ring through its own head: head, vehicle, rider, other, head. A walk ends
        // on reaching the head again, so the last link must point there and not to 0.
        u32 prev = object_list.address;
        for (u32 x : chain) game_object(ctx, prev).set_next(x), prev = x;
        game_object(ctx, prev).set_next(object_list.address);
    }
    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    track_ride_control_block block() { return track_ride_control_block(ctx, block_at); }
    // Area 1's link group: item -> entry 2 -> vertex list {5, 0, 0, 7}.
    void level_with_item() {
        // The lookup needs both pointers: the map header gives the area number, and that number
        // picks the record in the level's link groups.
        level_data_pointer.set(ctx, level_at);
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, map_at).set_header(header_at);
        map_header(ctx, header_at).set_area(1);
        map_data(ctx, level_at).set_link_groups(links_at);
        level_group_table(ctx, links_at).set_groups(groups_at);
        // Index 1 in the group table, matching the area set above; a lookup that ignored the area
        // would land on the empty record 0.
        const link_group g(ctx, groups_at + link_group::record_size);
        g.set_entries(entries_at);
        g.set_vertices(vertices_at);
        area_link(ctx, entries_at + 2 * area_link_size).set_vertices(list_at);
        // The first and the fourth entry are the vertices that set-up uses. The two zeros between
        // them would yield vertex 0 if the wrong entry were read.
        const u16 list[] = {5, 0, 0, 7};
        for (u32 k = 0; k < 4; ++k) guest_write16(ctx, list_at + 2 * k, list[k]);
        // Vertices are 8 bytes each, so 5 and 7 lie at +40 and +56.
        const short_vector v5(ctx, vertices_at + 8 * 5), v7(ctx, vertices_at + 8 * 7);
        v5.set_x(100), v5.set_y(-200), v5.set_z(300);
        v7.set_x(-1), v7.set_y(2), v7.set_z(-3);
        curve_item(ctx, item_at).set_links(item_links_at);
        // The item's link is an index, not an address: 2 selects the entry filled in above.
        guest_write16(ctx, item_links_at, 2);
    }
};

// Records each position handed to object_set_position (object, point, 1)
// and moves the object there.
void record_positions(ride_machine& m, std::vector<s32>& out) {
    // The vector is held by reference, so it has to outlive the calls made on the machine. Three
    // numbers are appended for each call.
    m.rec.watch(object_set_position::address, 0, [&out](guest_context& c) {
        EXPECT_EQ(c.a0(), object_at);
        EXPECT_EQ(c.a2(), 1u);
        const long_vector p(c, c.a1());
        out.insert(out.end(), {p.x(), p.y(), p.z()});
        const game_object o(c, c.a0());
        // Set-up places the vehicle and then raises it from where it stands, so the stub has to
        // move the object for the second position to build on the first.
        o.set_position_x(p.x()), o.set_position_y(p.y()), o.set_position_z(p.z());
    });
}

}  // namespace

TEST(track_ride_control_setup, places_the_vehicle_on_the_items_first_point) {
    ride_machine m;
    m.level_with_item();
    m.rec.watch(level_ref_find::address, item_at);
    std::vector<s32> placed;
    record_positions(m, placed);
    // Filled with ones so that cleared fields can be told from fields that were left alone.
    guest_write32(m.ctx, block_at + 16, 0xffffffff);
    guest_write32(m.ctx, block_at + 20, 0xffffffff);
    guest_write32(m.ctx, block_at + 24, 0xffffffff);
    call<track_ride_control_setup_tovak1>(m.ctx);
    const auto find = m.rec.to(level_ref_find::address);
    ASSERT_EQ(find.size(), 1u);
    // The search arguments are fixed: 4, then all ones, then 0.
    EXPECT_EQ((std::vector<u32>{find[0].a0, find[0].a1, find[0].a2}), (std::vector<u32>{4, 0xffffffff, 0}));
    EXPECT_EQ(m.block().item(), item_at);
    EXPECT_EQ((std::vector<s16>{m.block().first(0), m.block().first(1), m.block().first(2)}),
              (std::vector<s16>{100, -200, 300}));
    EXPECT_EQ((std::vector<s16>{m.block().second(0), m.block().second(1), m.block().second(2)}),
              (std::vector<s16>{-1, 2, -3}));
    // Two calls: first onto vertex 5, then 100 units less in y, from -200 to -300.
    EXPECT_EQ(placed, (std::vector<s32>{100, -200, 300, 100, -300, 300}));
    EXPECT_EQ(guest_read32(m.ctx, block_at + 16), 0u);
    EXPECT_EQ(guest_read32(m.ctx, block_at + 20), 0xffff0000u);  // +20 cleared, +22 kept
    EXPECT_EQ(guest_read32(m.ctx, block_at + 24), 0u);
    EXPECT_EQ(m.block().ride_sound(), -1);
    EXPECT_EQ(collision_body(m.ctx, body_at).summary(), 0x8000);
    EXPECT_EQ(view_item(m.ctx, item_view_at).flags(), 0xa0u);
    EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags(), 0x600u);
}

TEST(track_ride_control_setup, without_an_item_only_the_raise_moves_it) {
    ride_machine m;
    m.rec.watch(level_ref_find::address, 0);
    m.object().set_position_x(10), m.object().set_position_y(20), m.object().set_position_z(30);
    std::vector<s32> placed;
    record_positions(m, placed);
    call<track_ride_control_setup_tovak1>(m.ctx);
    // Only one call this time. It starts from the object's own position, 20 - 100 = -80, and
    // leaves x and z as they were.
    EXPECT_EQ(placed, (std::vector<s32>{10, -80, 30}));
    EXPECT_EQ(m.block().item(), 0u);
    EXPECT_EQ(m.block().first(0), 0);
}

// The special class's vehicles get 0x80000000, any other 0x0400c000; every
// primitive gets 0x100 and loses 0x8.
TEST(track_ride_control_setup, the_class_descriptor_chooses_the_primitive_flags) {
    for (bool special : {true, false}) {
        ride_machine m;
        m.rec.watch(level_ref_find::address, 0);
        // The descriptor is compared by address, and the two values lie only 4 bytes apart, so the
        // check has to be exact.
        m.object().set_class_desc(special ? m.image + 0x29864 : m.image + 0x29868);
        // Starts with the bit to be removed and one to be kept: 0x9 without 0x8 is 0x1, and adding
        // 0x100 gives 0x101.
        for (u32 i = 0; i < 2; ++i) collision_prim(m.ctx, body_at + 76 + 124 * i).set_flags(0x9);
        call<track_ride_control_setup_tovak1>(m.ctx);
        for (u32 i = 0; i < 2; ++i) {
            const collision_prim p(m.ctx, body_at + 76 + 124 * i);
            EXPECT_EQ(p.surface_flags(), special ? 0x80000000u : 0x0400c000u);
            EXPECT_EQ(p.flags(), 0x101);
        }
    }
}

TEST(track_ride_control_setup, the_script_follows_the_entity) {
    struct script_case {
        u8 script;
        u32 entity_flags, flags_a;
        u32 started;  // image offset, 0 none
        u32 entity_after, flags_e;
    };
    // Row by row: script 0 starts the usual script; entity flag 0x10 picks another one and is used
    // up; script 4 starts nothing and leaves that flag alone; flags_a 0x10 keeps the usual script
    // but adds a bit to flags_e. Message 0 is what sets either of the 0x10 flags.
    const script_case cases[] = {{0, 0, 0, 0x298fc, 0, 0},
                                 {0, 0x10, 0, 0x299d4, 0, 0},
                                 {4, 0x10, 0, 0, 0x10, 0},
                                 {0, 0, 0x10, 0x298fc, 0, 0x4000000}};
    for (const script_case& c : cases) {
        ride_machine m;
        m.rec.watch(level_ref_find::address, 0);
        m.entity().set_script(c.script);
        m.entity().set_flags(c.entity_flags);
        m.object().set_flags_a(c.flags_a);
        call<track_ride_control_setup_tovak1>(m.ctx);
        const auto s = m.rec.to(actor_script_start::address);
        // Has to be fatal, since the lines below index the first call.
        ASSERT_EQ(s.size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(s[0].a0, object_at);
            EXPECT_EQ(s[0].a1, m.image + c.started);
        }
        EXPECT_EQ(m.entity().flags(), c.entity_after);
        EXPECT_EQ(m.object().flags_e(), c.flags_e);
    }
}

TEST(track_ride_control, messages) {
    struct message_case {
        s32 message;
        bool live;
        u32 answer_a, answer_b;
        u32 answer;
        u32 flags_a, flags_e, entity_flags;
        bool restarted;
    };
    // Message 0 sets its mark on the live object, or on the entity if there is none, and answers 1
    // either way. Message 1 reports script answer b and message 3 answer a, with 5 turned into 1.
    // Message 2 restarts the script. Apart from message 0, a missing object gives 0.
    const message_case cases[] = {
        {0, true, 0, 0, 1, 0x10, 0x4000000, 0, false}, {0, false, 0, 0, 1, 0, 0, 0x10, false},
        {1, true, 0, 5, 1, 0, 0, 0, false},            {1, true, 5, 0, 0, 0, 0, 0, false},
        {1, false, 0, 5, 0, 0, 0, 0, false},           {2, true, 0, 0, 1, 0, 0, 0, true},
        {2, false, 0, 0, 0, 0, 0, 0, false},           {3, true, 5, 0, 1, 0, 0, 0, false},
        {3, true, 0, 5, 0, 0, 0, 0, false},            {4, true, 5, 5, 0, 0, 0, 0, false},
        {-1, true, 5, 5, 0, 0, 0, 0, false},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << (c.live ? " live" : " entity"));
        ride_machine m;
        // Setting one answer while the other stays 0 shows which field a message reads; swapping
        // them would change rows of messages 1 and 3.
        actor_record(m.ctx, actor_at).set_script_answer_a(c.answer_a);
        actor_record(m.ctx, actor_at).set_script_answer_b(c.answer_b);
        EXPECT_EQ(call<track_ride_message_tovak1>(m.ctx, m.entity(), c.live ? object_at : 0u, c.message, 0u),
                  c.answer);
        // Checked for entity-only rows as well, where the object must stay untouched although it
        // exists in memory.
        EXPECT_EQ(m.object().flags_a(), c.flags_a);
        EXPECT_EQ(m.object().flags_e(), c.flags_e);
        EXPECT_EQ(m.entity().flags(), c.entity_flags);
        const auto s = m.rec.to(actor_script_start::address);
        ASSERT_EQ(s.size(), c.restarted ? 1u : 0u);
        if (c.restarted) { EXPECT_EQ(s[0].a1, m.image + 0x299a4); }
    }
}

TEST(track_ride_control, the_ride_sound_starts_once_and_stops_once) {
    {
    // The extra scope destroys this machine before the tovak4b one is built.
    ride_machine m;
    call<track_ride_sound_start_tovak1>(m.ctx);
    // The second start finds 0x55 in the block instead of -1 and must not play the sound again.
    call<track_ride_sound_start_tovak1>(m.ctx);
    const auto played = m.rec.to(sound_play::address);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ((std::vector<u32>{played[0].a0, played[0].a1, played[0].a2, played[0].a3}),
              (std::vector<u32>{250, 0, 0, block_at + 72}));
    EXPECT_EQ(m.block().ride_sound(), 0x55);
    call<track_ride_sound_end_tovak1>(m.ctx);
    // End has already stopped the sound and put -1 back, so this stop has nothing left to do; that
    // leaves a single sound_stop call.
    call<track_ride_sound_stop_tovak1>(m.ctx);
    const auto stopped = m.rec.to(sound_stop::address);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ((std::vector<u32>{stopped[0].a0, stopped[0].a1}), (std::vector<u32>{0x55, 1}));
    EXPECT_EQ(m.block().ride_sound(), -1);
    }
    // tovak4b's stop row.
    ride_machine b(true);
    // Any handle other than -1 will do here, because the test only needs a sound that counts as
    // playing.
    b.block().set_ride_sound(9);
    call<track_ride_sound_stop_tovak4b>(b.ctx);
    EXPECT_EQ(b.block().ride_sound(), -1);
    EXPECT_EQ(b.rec.to(sound_stop::address).size(), 1u);
}

// The distance from the motion step; one time in 16 an extra sound. Without
// a ride sound the answer is 0 (the game's code leaves v0 as it was).
TEST(track_ride_control, sound_update_answers_the_distance_moved) {
    struct update_case {
        s32 sound;
        u32 seed;
        u32 answer;
        bool extra;
    };
    // 3-4-12: 13. Seed 0 steps to 12345: bits 16-19 clear. Seed 1 steps to 0x41c6ce? with bits set.
    const update_case cases[] = {{7, 0, 13, true}, {7, 1, 13, false}, {-1, 0, 0, false}};
    for (bool tovak4b : {false, true}) {
        for (const update_case& c : cases) {
            SCOPED_TRACE(testing::Message() << tovak4b << " sound " << c.sound << " seed " << c.seed);
            ride_machine m(tovak4b);
            m.block().set_ride_sound(c.sound);
            game_random_seed.set(m.ctx, c.seed);
            // Only the low half of x is used, so 0x10003 counts as 3. With the old position at 0
            // the sum of squares is 9 + 16 + 144 = 169, and its root is 13.
            m.object().set_position_x(0x10003), m.object().set_position_y(4), m.object().set_position_z(-12);
            const motion_record mo(m.ctx, motion_at);
            mo.set_whole_position(0, 0), mo.set_whole_position(1, 0), mo.set_whole_position(2, 0);
            // Leaves a stray value in v0, so an answer of 0 shows that the callback set it and did
            // not just pass it through.
            m.ctx.v0() = 0x1234;
            const u32 got = tovak4b ? call<track_ride_sound_update_tovak4b>(m.ctx) : call<track_ride_sound_update_tovak1>(m.ctx);
            EXPECT_EQ(got, c.answer);
            const auto played = m.rec.to(sound_play::address);
            ASSERT_EQ(played.size(), c.extra ? 1u : 0u);
            if (c.extra) { EXPECT_EQ(played[0].a0, 249u); }
            // The seed moves one step exactly when a ride sound is playing. The product wraps at
            // 32 bits, as the unsigned arithmetic here does too.
            EXPECT_EQ(game_random_seed(m.ctx), c.sound == -1 ? c.seed : c.seed * 1103515245u + 12345u);
        }
    }
}

TEST(track_ride_control, mount_queries_walk_the_whole_list) {
    for (bool tovak4b : {false, true}) {
        // The rider is carried by this vehicle, by another object or by nothing; only the first
        // may answer 1.
        for (u32 carrier : {object_at, other_at, 0u}) {
            SCOPED_TRACE(testing::Message() << tovak4b << " carrier " << carrier);
            ride_machine m(tovak4b);
            // With no carrier the rider has no mount record at all, so the walk also has to cope
            // with a null mount.
            game_object(m.ctx, rider_at).set_mount(carrier ? mount_at : 0);
            mount_record(m.ctx, mount_at).set_carrier(carrier);
            const u32 expected = carrier == object_at ? 1 : 0;
            if (tovak4b) {
                // Both queries must agree in each of these cases. The rider is second in the ring,
                // so a walk that stopped at the vehicle would answer 0.
                EXPECT_EQ(call<track_ride_mounted_a_tovak4b>(m.ctx), expected);
                EXPECT_EQ(call<track_ride_mounted_b_tovak4b>(m.ctx), expected);
            } else {
                EXPECT_EQ(call<track_ride_mounted_a_tovak1>(m.ctx), expected);
                EXPECT_EQ(call<track_ride_mounted_b_tovak1>(m.ctx), expected);
            }
        }
    }
}

TEST(track_ride_control, item_signal_player_move_and_explosion) {
    for (bool tovak4b : {false, true}) {
        ride_machine m(tovak4b);
        // The item is put in the block by hand, as set-up would do, because the signal passes it
        // on as a0.
        m.block().set_item(item_at);
        if (tovak4b) {
            call<track_ride_item_signal_tovak4b>(m.ctx);
            call<track_ride_player_move_tovak4b>(m.ctx);
        } else {
            call<track_ride_item_signal_tovak1>(m.ctx);
            call<track_ride_player_move_tovak1>(m.ctx);
        }
        const auto t = m.rec.to(track_item_trigger::address);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ((std::vector<u32>{t[0].a0, t[0].a1, t[0].a2, t[0].a3}), (std::vector<u32>{item_at, 0, 0, 4}));
        const auto mv = m.rec.to(object_track_move::address);
        ASSERT_EQ(mv.size(), 1u);
        // The move takes a single fixed step, the same for both images.
        EXPECT_EQ(mv[0].a0, 0x100000u);
    }
    ride_machine m;
    // One negative coordinate shows that the sign survives on the way into the 32-bit vector
    // handed to the explosion.
    m.object().set_centre(0, -5), m.object().set_centre(1, 6), m.object().set_centre(2, 7);
    // The point is passed by address, so it is checked while the call is running. Should the call
    // never come, the count below fails instead.
    m.rec.watch(explosion_spawn::address, 0, [](guest_context& c) {
        const long_vector p(c, c.a1());
        EXPECT_EQ((std::vector<s32>{p.x(), p.y(), p.z()}), (std::vector<s32>{-5, 6, 7}));
    });
    call<track_ride_explode_tovak1>(m.ctx);
    const auto e = m.rec.to(explosion_spawn::address);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].a0, m.image + 0x29a34);
}
