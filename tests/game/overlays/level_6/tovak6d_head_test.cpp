// Level 6d's script head against stand-in services.
#include <gtest/gtest.h>

#include "game/records/character_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

// These tests run the level script's small steps one at a time: starting actor scripts, binding
// casts, storing a checkpoint zone, and setting up and ending the finale. The services are stubs
// that record their arguments, so most checks compare a filtered list of calls with an expected
// one, order included. The rest read back guest memory such as the music request, the cutscene's
// focus and the exit code. The finale's two steps share a word in the image: setup stores the
// spawned object there and the end step deletes it from there.
u32 at(u32 offset) { return image + offset; }

struct head_machine : level_6_machine {
    head_machine() : level_6_machine("tovak6d", 0x16c38) {
        // Starting at -1 makes sure a track number found later was written by the step under test.
        game_flow(ctx).set_music_request(-1);
        cutscene_current.set(ctx, record_at);
        // A bound slot holds 0x80150000 + slot.
        stub_at<actor_slot_bind>([this](guest_context& c) {
            record(actor_slot_bind::address, c);
            // Each slot gets its own address, so a focus of 0x80150001 can only have been read
            // from slot 1 after its bind.
            running().set_actors(c.a0(), 0x80150000 + c.a0());
        });
    }
    cutscene_record running() { return cutscene_record(ctx, record_at); }
};

}  // namespace

TEST(tovak6d_head, actor_scripts_start_only_on_live_objects_and_track_54_always) {
    struct row {
        const char* name;
        std::map<s32, found> objects;
        std::vector<timed_call> starts;
    };
    const u32 o30 = 0x80151000, o28 = 0x80152000;
    // The number after an object's address is 1 for a live object and 0 for an entity, and only a
    // live one gets its script. The two lookups are independent: 28 still starts when 30 does not.
    const std::vector<row> rows = {
        {"both live", {{30, {o30, 1}}, {28, {o28, 1}}},
         {{script_start, o30, at(0xf0bc), 0, 0}, {script_start, o28, at(0xf274), 0, 0}}},
        {"28 live, 30 an entity", {{30, {o30, 0}}, {28, {o28, 1}}}, {{script_start, o28, at(0xf274), 0, 0}}},
        {"entities only", {{30, {o30, 0}}, {28, {o28, 0}}}, {}},
        {"absent", {}, {}},
    };
    for (const row& r : rows) {
        head_machine m;
        m.objects = r.objects;
        call<level6d_cutscene_actors_start>(m.ctx);
        EXPECT_EQ(m.to({send}), (std::vector<timed_call>{{send, 64, 3, 0, 0}})) << r.name;
        const auto lookups = m.to({lookup});
        ASSERT_EQ(lookups.size(), 2u) << r.name;
        EXPECT_EQ(lookups[0].a0, 30u) << r.name;
        EXPECT_EQ(lookups[1].a0, 28u) << r.name;
        EXPECT_EQ(lookups[0].a1, 10u) << r.name;
        EXPECT_EQ(m.to({script_start}), r.starts) << r.name;
        // The track is requested in all four rows, even when neither actor is found.
        EXPECT_EQ(game_flow(m.ctx).music_request(), 54) << r.name;
    }
}

TEST(tovak6d_head, casts_take_the_focus_from_slot_1_after_binding) {
    {
        head_machine m;
        call<level6d_cutscene_cast_bind_a>(m.ctx);
        EXPECT_EQ(m.to({bind_player, bind}),
                  (std::vector<timed_call>{{bind_player, 0, at(0xe8ec), 0, 0}, {bind, 1, 4, 0, 0}, {bind, 2, 64, 0, 0}}));
        EXPECT_EQ(m.running().focus(), 0x80150001u);
    }
    {
        head_machine m;
        // This variant passes 0 where the first passes an address to the player's bind, binds one
        // actor instead of two and adds a stream call.
        call<level6d_cutscene_cast_bind_b>(m.ctx);
        EXPECT_EQ(m.to({bind_player, bind, stream}),
                  (std::vector<timed_call>{{bind_player, 0, 0, 0, 0}, {bind, 1, 4, 0, 0}, {stream, 1, 1, 0, 0}}));
        EXPECT_EQ(m.running().focus(), 0x80150001u);
    }
    {
        // No cutscene running: the binds go on, nothing is written at 0.
        head_machine m;
        cutscene_current.set(m.ctx, 0);
        // This replaces the fixture's stub, which writes a slot into the record, with one that
        // only returns 0.
        stub_at<actor_slot_bind>(0u);
        // The marker sits in low memory, where a focus stored through a record at address 0 would
        // land, so a changed value gives away a missing null check.
        guest_write32(m.ctx, 0x80000050, 0x77);
        call<level6d_cutscene_cast_bind_b>(m.ctx);
        EXPECT_EQ(guest_read32(m.ctx, 0x80000050), 0x77u);
    }
}

TEST(tovak6d_head, checkpoint_stores_zone_2057_in_the_players_character_record) {
    constexpr u32 player = 0x80153000, character = 0x80154000, zone = 0x80155000;
    head_machine m;
    player_object.set(m.ctx, player);
    // The zone is reached through the player object's character link, so both must be in place
    // before the call.
    game_object(m.ctx, player).set_character(character);
    std::vector<u32> zone_args;
    stub_at<zone_find_by_id>([&](guest_context& c) {
        zone_args = {c.a0(), c.a1(), c.a2()};
        c.v0() = zone;
    });
    call<level6d_checkpoint_zone>(m.ctx);
    EXPECT_EQ(zone_args, (std::vector<u32>{2057, 4, 0}));
    EXPECT_EQ(character_record(m.ctx, character).cutscene_zone(), zone);
    EXPECT_EQ(m.to({checkpoint_store::address}).size(), 1u);
}

TEST(tovak6d_head, finale_setup_spawns_casts_and_scales_the_slot_3_model) {
    constexpr u32 spawned = 0x80156000, player = 0x80153000, model = 0x80157000, item = 0x80157100;
    for (int links : {3, 2, 1}) {  // 3: object, model and view item; 2: no view item; 1: no model
        head_machine m;
        player_object.set(m.ctx, player);
        std::vector<u32> spawn_args;
        stub_at<spawn_template_set>([&](guest_context& c) {
            // The MIPS calling convention passes four arguments in registers and the rest on the
            // stack, the fifth at sp + 16 and the sixth at sp + 20.
            spawn_args = {c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)};
        });
        stub_at<object_spawn_from_template>([&](guest_context& c) {
            m.record(object_spawn_from_template::address, c, 1);
            c.v0() = spawned;
        });
        const u32 slot3 = 0x80150003;
        // The chain from slot 3 to the view item is cut at a different link in each round. The
        // setup must stop at a 0 link and still finish its other work, since the checks on the
        // spawn, the music and the binds are the same in all three.
        game_object(m.ctx, slot3).set_model_instance(links >= 2 ? model : 0);
        model_instance(m.ctx, model).set_view_item(links >= 3 ? item : 0);
        // A value of 100 left in place shows that the item was not touched; with the whole chain
        // present all three channels become 5120.
        for (u32 i = 0; i < 3; ++i) view_item(m.ctx, item).set_second_colour(i, 100);
        call<level6d_finale_setup>(m.ctx);
        EXPECT_EQ((u16)spawn_args[0], 175u);
        // Only the low 16 bits are compared, so the upper halves of these arguments are not
        // pinned.
        for (u32 i = 1; i < 6; ++i) EXPECT_EQ(spawn_args[i] & 0xffff, 0u) << i;
        EXPECT_EQ(m.to({object_spawn_from_template::address}),
                  (std::vector<timed_call>{{object_spawn_from_template::address, 0, 0, 0, 0}}));
        // level6d_finale_end reads this word to find the object it deletes.
        EXPECT_EQ(guest_read32(m.ctx, at(0x12ff4)), spawned);
        EXPECT_EQ(game_flow(m.ctx).music_request(), 55);
        EXPECT_EQ(m.to({bind_player, bind, scene_point_apply::address}),
                  (std::vector<timed_call>{{bind_player, 0, at(0xe9c8), 0, 0}, {bind, 1, 2062, 0, 0},
                                           {bind, 2, 2064, 0, 0}, {bind, 3, 2133, 0, 0},
                                           {scene_point_apply::address, at(0xe9d8), 0, 0, 0}}));
        // Here the focus is the player object itself, not slot 1 as in the two casts above.
        EXPECT_EQ(m.running().focus(), player);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(view_item(m.ctx, item).second_colour(i), links == 3 ? 5120 : 100) << links << " " << i;
    }
}

TEST(tovak6d_head, finale_end_deletes_the_object_and_ends_the_session) {
    // With a stored 0 no deletion is posted, but the exit code must still become 1, or the session
    // would not end.
    for (u32 object : {0x80156000u, 0u}) {
        head_machine m;
        guest_write32(m.ctx, at(0x12ff4), object);
        game_flow(m.ctx).set_exit_code(0);
        call<level6d_finale_end>(m.ctx);
        const u32 del = object_post_delete::address;
        const std::vector<timed_call> expected =
            object ? std::vector<timed_call>{{del, object, 1, 0, 0}} : std::vector<timed_call>{};
        EXPECT_EQ(m.to({del}), expected);
        EXPECT_EQ(game_flow(m.ctx).exit_code(), 1);
    }
}

TEST(tovak6d_head, cutscene_starts) {
    head_machine m;
    call<level6d_cutscene_start_a>(m.ctx);
    call<event_call_stub_tovak6d>(m.ctx);
    // The shared list also pins the order: the first step sends its message before it starts its
    // scene. The second step starts a scene and sends nothing.
    EXPECT_EQ(m.to({send, scene}), (std::vector<timed_call>{{send, 64, 2, 0, 0}, {scene, at(0xe8b8), 0, 0, 0},
                                                             {scene, at(0xec24), 0, 0, 0}}));
}
