// The small handlers level 2a links as modules of their own.
#include <gtest/gtest.h>

#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/ambient_emitter.h"
#include "game/records/game_object.h"
#include "game/records/held_sound_block.h"
#include "game/records/model_points_block.h"
#include "game/records/world_render_params.h"
#include "game/declarations/main/shots/shots.h"
#include "tests/game/overlays/level_2a/level_2a_fixture.h"

using namespace level_2a_test;

namespace {
// These guest addresses lie past the end of the loaded image (0x80100000 + 0x1e57c = 0x8011e57c),
// so records laid out here overwrite none of its code or data.
constexpr u32 object_at = 0x80150000, block_at = 0x80150100, entity_at = 0x80150400, emitters_at = 0x80151000;
}

TEST(sound_environment_apply, sets_the_emitter_and_reverb_of_each_environment) {
    // Bit 8 of the world flags picks the environment. Clear gives the value 0x2100 and reverb
    // depth 64, set gives 0x1b00 and depth 0. The 0xf7 case sets the other seven bits of the low
    // byte and still expects the first pair, so a handler that tested the whole word for zero
    // would fail.
    struct environment_case {
        u16 world_flags;
        bool emitters;
        std::vector<timed_call> calls;
    };
    const u32 value = sound_handle_value_set::address, reverb = reverb_depth_set::address;
    const environment_case cases[] = {
        {0x0, true, {{value, 0x1234, 1, 0x2100, 0}, {reverb, 64, 0, 0, 0}}},
        {0xf7, true, {{value, 0x1234, 1, 0x2100, 0}, {reverb, 64, 0, 0, 0}}},
        {0x8, true, {{value, 0x1234, 1, 0x1b00, 0}, {reverb, 0, 0, 0, 0}}},
        // Without an emitter array only the reverb is set.
        {0x8, false, {{reverb, 0, 0, 0, 0}}},
    };
    for (const environment_case& c : cases) {
        tovak2a_machine m;
        world_render_params(m.ctx).set_world_flags(c.world_flags);
        // The handle is written even for the case without emitters; that case clears just the
        // array pointer, so the missing sound call has to come from the null pointer.
        ambient_emitter(m.ctx, emitters_at).set_handle(0x1234);
        ambient_emitters.set(m.ctx, c.emitters ? emitters_at : 0);
        call<sound_environment_apply>(m.ctx);
        EXPECT_EQ(m.to({value, reverb}), c.calls) << c.world_flags << " " << c.emitters;
    }
}

TEST(sound_environment_exit, stops_the_stream_without_music_then_frees_the_buffers) {
    tovak2a_machine m;
    // The three pointers differ by 0x100 so that the expected list shows which buffer is freed
    // first, second and third.
    for (u32 i = 0; i < 3; ++i) guest_write32(m.ctx, at(level_buffers_in_tovak2a.pointer(i)), 0x80170000 + 0x100 * i);
    call<sound_environment_exit>(m.ctx);
    EXPECT_EQ(m.to({stream_stop::address, heap_free::address}),
              (std::vector<timed_call>{{stream_stop::address, 0, 0, 0, 0},
                                       {heap_free::address, 0x80170000, 0, 0, 0},
                                       {heap_free::address, 0x80170100, 0, 0, 0},
                                       {heap_free::address, 0x80170200, 0, 0, 0}}));
}

TEST(model_points_release, releases_the_mesh_then_the_points_from_the_last) {
    struct release_case {
        const char* name;
        void (*run)(guest_context&);
        // Points are 48 bytes apart and start at offset 4 of the private block, so four of them
        // sit at 4, 52, 100 and 148. The list runs backwards because release starts from the last;
        // 148 gives the address 0x80150194.
        std::vector<u32> points;  // private block offsets, in order
    };
    const release_case cases[] = {
        {"tovak2a", [](guest_context& c) { call<model_points_release>(c); }, {148, 100, 52, 4}},
        {"tovak3c", [](guest_context& c) { call<model_points_release_tovak3c>(c); }, {52, 4}},
    };
    for (const release_case& c : cases) {
        tovak2a_machine m;
        // The release routines take no arguments: they reach the block through the current object,
        // so both links must be set before the call.
        current_object.set(m.ctx, object_at);
        game_object(m.ctx, object_at).set_private_block(block_at);
        model_points_block(m.ctx, block_at).set_mesh(0x80160000);
        c.run(m.ctx);
        std::vector<timed_call> expected = {{mesh_instance_release_chain::address, 0x80160000, 0, 0, 0}};
        for (u32 p : c.points) expected.push_back({interact_point_unregister::address, block_at + p, 0, 0, 0});
        EXPECT_EQ(m.to({mesh_instance_release_chain::address, interact_point_unregister::address}), expected) << c.name;
    }
}

TEST(activation_query, answers_message_0_from_the_object_or_else_its_record) {
    struct query_case {
        bool live;
        u32 object_flags, entity_flags, message, answer;
    };
    // The answer is bit 0x10 alone: record flags 0x13 give 16 and 0xef gives 0. With a live object
    // its own flags decide, so a bit set just in the record answers 0. Messages 1 and 2 answer 0
    // even where the bit is set.
    const query_case cases[] = {
        {true, 0x10, 0x0, 0, 16}, {true, 0x0, 0x10, 0, 0},  {false, 0x0, 0x13, 0, 16},
        {false, 0x0, 0xef, 0, 0}, {true, 0x10, 0x10, 1, 0}, {false, 0x10, 0x10, 2, 0},
    };
    for (const query_case& c : cases) {
        tovak2a_machine m;
        game_object(m.ctx, object_at).set_flags_a(c.object_flags);
        entity_record(m.ctx, entity_at).set_flags(c.entity_flags);
        EXPECT_EQ(call<activation_query>(m.ctx, entity_record(m.ctx, entity_at), c.live ? object_at : 0u, c.message, 0u),
                  c.answer)
            << c.live << " " << c.message;
    }
}

TEST(held_sound_release, stops_a_playing_sound_and_forgets_its_handle) {
    // Handle -1 means no sound is held, while 0 is a real handle that must be stopped. The field
    // ends at -1 in all three runs, so a second release would find nothing to stop.
    for (s32 handle : {-1, 0, 7}) {
        tovak2a_machine m;
        current_object.set(m.ctx, object_at);
        game_object(m.ctx, object_at).set_private_block(block_at);
        held_sound_block(m.ctx, block_at).set_sound(handle);
        call<held_sound_release_tovak2b>(m.ctx);
        std::vector<timed_call> expected;
        if (handle != -1) expected.push_back({sound_stop::address, (u32)handle, 1, 0, 0});
        EXPECT_EQ(m.to({sound_stop::address}), expected) << handle;
        EXPECT_EQ(held_sound_block(m.ctx, block_at).sound(), -1) << handle;
    }
}
