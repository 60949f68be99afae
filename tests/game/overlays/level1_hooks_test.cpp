#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

struct hooks_machine : tovak1_machine {
    static constexpr u32 player = 0x80160000, object = 0x80160400, actor = 0x80160800;
    std::vector<u32> zones_at;  // the zone kinds the player stands in
    hooks_machine() {
        rec.watch_all({resource_set_load::address, resource_set_release::address, cutscene_start::address,
                       item_acquire::address});
        rec.watch(zone_find_at_point::address, 0, [this](guest_context& c) {
            c.v0() = 0;
            for (u32 k : zones_at)
                if (k == c.a1()) c.v0() = 0x80165000 + k;
        });
        player_object.set(ctx, player);
        current_object.set(ctx, object);
        game_object(ctx, object).set_actor(actor);
    }
    u32 at(u32 offset) const { return tovak1_image.address(offset); }
};

}  // namespace

// The area switches: a known target loads (requested area) or releases
// (current area) its set; an area of 8 or more does nothing.
TEST(tovak1_hooks, the_area_switches_load_and_release_the_sets_of_their_areas) {
    struct row {
        s32 area;
        u32 table_word;  // case index 0..5 written as the area's table word
        bool acts;
    };
    const row rows[] = {{0, 0, true}, {3, 5, true}, {7, 2, true}, {8, 1, false}, {-1, 1, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.area);
        hooks_machine m;
        const tovak1_area_case& c = tovak1_area_cases[r.table_word];
        for (u32 i = 0; i < tovak1_area_count; ++i) {
            guest_write32(m.ctx, m.at(tovak1_load_switch) + 4 * i, m.at(tovak1_area_cases[0].load));
            guest_write32(m.ctx, m.at(tovak1_release_switch) + 4 * i, m.at(tovak1_area_cases[0].release));
        }
        if (r.area >= 0 && r.area < 8) {
            guest_write32(m.ctx, m.at(tovak1_load_switch) + 4 * (u32)r.area, m.at(c.load));
            guest_write32(m.ctx, m.at(tovak1_release_switch) + 4 * (u32)r.area, m.at(c.release));
        }
        game_progress(m.ctx).set_start_area(r.area);
        game_progress(m.ctx).set_area(r.area);
        call_address(m.ctx, area_resource_set_load::address());
        call_address(m.ctx, area_resource_set_release::address());
        if (r.acts) {
            EXPECT_EQ(m.rec.order(), (std::vector<u32>{resource_set_load::address, resource_set_release::address}));
            EXPECT_EQ(m.rec.calls[0].a0, m.at(c.set));
            EXPECT_EQ(m.rec.calls[1].a0, m.at(c.set));
        } else {
            EXPECT_TRUE(m.rec.calls.empty());
        }
    }
    // The load reads the requested area, the release the current one.
    hooks_machine m;
    for (u32 i = 0; i < tovak1_area_count; ++i) {
        guest_write32(m.ctx, m.at(tovak1_load_switch) + 4 * i, m.at(tovak1_area_cases[i % 6].load));
        guest_write32(m.ctx, m.at(tovak1_release_switch) + 4 * i, m.at(tovak1_area_cases[i % 6].release));
    }
    game_progress(m.ctx).set_start_area(1);
    game_progress(m.ctx).set_area(2);
    call<area_resource_set_load>(m.ctx);
    call<area_resource_set_release>(m.ctx);
    EXPECT_EQ(m.rec.calls[0].a0, m.at(0x5254));
    EXPECT_EQ(m.rec.calls[1].a0, m.at(0x4ec0));
}

// The opening cutscene and item 145 come once (flag 10); the music request
// and the count-down every time.
TEST(tovak1_hooks, the_first_visit_starts_the_opening_once_and_asks_for_music_always) {
    for (u8 flag : {0, 1, 2}) {
        SCOPED_TRACE(flag);
        hooks_machine m;
        level_state_table.set(m.ctx, 10, flag);
        game_flow(m.ctx).set_music_request(-1);
        tovak1_music_countdown.set(m.ctx, 3);
        call<level_first_visit>(m.ctx);
        if (flag == 1) {
            EXPECT_TRUE(m.rec.calls.empty());
        } else {
            ASSERT_EQ(m.rec.calls.size(), 2u);
            EXPECT_EQ(m.rec.calls[0], (recorded_call{cutscene_start::address, m.at(tovak1_opening_cutscene), 0, 0, 0}));
            EXPECT_EQ(m.rec.calls[1].a0, 145u);
        }
        EXPECT_EQ(level_state_table(m.ctx, 10), 1);
        EXPECT_EQ(game_flow(m.ctx).music_request(), 1);
        EXPECT_EQ(tovak1_music_countdown(m.ctx), 450);
    }
}

// The silence watch: held at 450 while the stream plays; from 1, and from 0
// or below, the music is asked for on that call and the count restarts.
TEST(tovak1_hooks, the_silence_watch_asks_for_music_when_its_count_runs_out) {
    struct row {
        u32 stream;
        s16 count, count_after;
        bool asks;
    };
    const row rows[] = {{0x20, 1, 450, false}, {0x40, 0, 450, false}, {0, 5, 4, false},
                        {0, 1, 450, true},     {0, 0, 450, true},     {0, -30, 450, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.count);
        hooks_machine m;
        stream_state.set(m.ctx, r.stream);
        tovak1_music_countdown.set(m.ctx, r.count);
        game_flow(m.ctx).set_music_request(-1);
        call<music_silence_watch>(m.ctx);
        EXPECT_EQ(tovak1_music_countdown(m.ctx), r.count_after);
        EXPECT_EQ(game_flow(m.ctx).music_request(), r.asks ? 1 : -1);
    }
}

// The lowest zone kind of 70..77 around the player wins; none leaves 0. The
// query point is the player's position.
TEST(tovak1_hooks, the_zone_kind_is_the_lowest_the_player_stands_in) {
    struct row {
        std::vector<u32> zones;
        u32 found;
    };
    const row rows[] = {{{75, 72, 78}, 72}, {{77}, 77}, {{69, 78, 51}, 0}, {{}, 0}};
    for (const row& r : rows) {
        hooks_machine m;
        m.zones_at = r.zones;
        tovak1_zone_kind_found.set(m.ctx, 99);
        call<player_zone_kind_find>(m.ctx);
        EXPECT_EQ(tovak1_zone_kind_found(m.ctx), r.found);
        EXPECT_EQ(call<player_zone_kind_get>(m.ctx), r.found);
        EXPECT_EQ(m.rec.to(zone_find_at_point::address)[0].a0, game_object(m.ctx, hooks_machine::player).position_x_address());
    }
}

// Zone 78 before 51: the toggle's entry of the pair, the single entry, or 0;
// the random step flips the toggle one time in 64 whatever the zones.
TEST(tovak1_hooks, the_actor_choice_follows_zone_78_before_51_and_the_toggle) {
    // A seed whose successor has bits 16..21 clear, and one whose successor has not.
    u32 flipping = 0, keeping = 0;
    for (u32 s = 1; flipping == 0 || keeping == 0; ++s) {
        const u32 next = s * 0x41c64e6du + 12345u;
        (((next >> 16) & 0x3f) == 0 ? flipping : keeping) = s;
    }
    struct row {
        std::vector<u32> zones;
        u32 toggle, seed;
        u32 choice_offset;  // 0: none
        u32 toggle_after;
    };
    const row rows[] = {
        {{51, 78}, 1, keeping, tovak1_zone_choices + 8, 1},
        {{78}, 0, keeping, tovak1_zone_choices, 0},
        {{51}, 0, keeping, tovak1_inner_choice, 0},
        {{}, 0, flipping, 0, 1},
        {{78}, 1, flipping, tovak1_zone_choices + 8, 0},  // the choice uses the toggle before the flip
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.choice_offset + r.toggle);
        hooks_machine m;
        m.zones_at = r.zones;
        tovak1_choice_toggle.set(m.ctx, r.toggle);
        game_random_seed.set(m.ctx, r.seed);
        actor_record(m.ctx, hooks_machine::actor).set_zone_choice(0x1234);
        call<actor_zone_choice_update>(m.ctx);
        EXPECT_EQ(actor_record(m.ctx, hooks_machine::actor).zone_choice(), r.choice_offset ? m.at(r.choice_offset) : 0u);
        EXPECT_EQ(tovak1_choice_toggle(m.ctx), r.toggle_after);
        EXPECT_EQ(game_random_seed(m.ctx), r.seed * 0x41c64e6du + 12345u);
    }
}

// The two buffer hooks, reached from the level table's hook words, run the
// image's own work-buffer functions (three blocks asked for, then given back).
TEST(tovak1_hooks, the_buffer_hooks_run_from_the_level_table) {
    hooks_machine m;
    u32 n = 0;
    auto& alloc = stub_at<heap_alloc_zeroed>([&](guest_context& c) { c.v0() = 0x80170000 + 0x2000 * ++n; });
    auto& freed = stub_at<heap_free>(0);
    const level_entry e = level_table(m.ctx, 1);
    e.set_load_hook(level_buffers_alloc_hook::address());
    e.set_unload_hook(level_buffers_free_hook::address());
    call_address(m.ctx, e.load_hook());
    EXPECT_EQ(alloc.calls.size(), 3u);
    EXPECT_EQ(guest_read32(m.ctx, m.at(level_buffers_in_tovak1.pointer(0))), 0x80172000u);
    call_address(m.ctx, e.unload_hook());
    EXPECT_EQ(freed.calls.size(), 3u);
    EXPECT_EQ(guest_read32(m.ctx, m.at(level_buffers_in_tovak1.pointer(0))), 0u);
}
