/*
 * Checks how an area's effect handlers are installed, run for drawing and run at shutdown. The
 * fixture builds the path from level and area to an effects descriptor, and a recorder notes the
 * calls to each handler address in order. Install turns the descriptor into two handler lists and
 * a word of feature bits; draw and shutdown then walk their lists from the front until a zero
 * entry. Drawing also swaps the far colour in the GTE registers around the handlers.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/area_entry.h"
#include "game/records/level_entry.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
// Made-up guest addresses with no routine behind them; the recorder answers for them.
constexpr u32 own_init = 0x80170000, own_draw = 0x80170100, own_shutdown = 0x80170200;
constexpr u32 colour_reader = 0x80170300;  // a draw handler that looks at the far colour
constexpr u32 decal_ring = 0x800fc89c;  // the word after the draw handlers
constexpr u32 ambient_create = 0x8008f030;

struct level_fx : world_fixture {
    call_recorder rec;
    // Stays null until describe is called, which also leaves the area without a descriptor.
    level_effects_descriptor desc{ctx, 0};
    area_entry area{ctx, 0};

    level_fx() {
        game_progress(ctx).set_level(3);
        game_progress(ctx).set_area(2);
        // Four entries, so that index 2, the current area, lies inside the table.
        const u32 areas = alloc(area_entry::record_size * 4);
        table_entry<level_entry>(ctx, level_table.address, 3).set_areas(areas);
        area = table_entry<area_entry>(ctx, areas, 2);
        rec.watch_all({own_init, own_draw, own_shutdown, ambient_create, ambient_particles_draw,
                       ambient_particles_shutdown, value_animators_draw, value_animators_shutdown,
                       controller_list_update::address, controller_list_clear::address});
        // Guard value: a handler written past the end of the draw list would change it.
        guest_write32(ctx, decal_ring, 0x5a5a5a5a);
    }
    // A descriptor with these feature bits and handlers (0 none).
    void describe(u32 features, u32 init = 0, u32 draw = 0, u32 shutdown = 0) {
        // Has to run before install, which reads the descriptor through the area entry.
        desc = level_effects_descriptor(ctx, alloc(level_effects_descriptor::record_size));
        desc.set_features(features);
        // An arbitrary address that the particles' set-up should receive as its first argument.
        desc.set_ambient_params(0x80180000);
        desc.set_init_routine(init), desc.set_draw_handler(draw), desc.set_shutdown_handler(shutdown);
        area.set_effects(desc.at);
    }
    // Stops at the first zero or at the array's size, so a completely full list with no zero after
    // it is read correctly too.
    std::vector<u32> list(const guest_array<u32>& l) {
        std::vector<u32> out;
        for (u32 i = 0; i < l.count && l(ctx, i) != 0; ++i) out.push_back(l(ctx, i));
        return out;
    }
};
}  // namespace

TEST(level_effects_install, lists_the_areas_handlers_then_the_built_in_ones) {
    struct case_ {
        const char* name;
        bool descriptor;
        u32 features, init, draw, shutdown;
        std::vector<u32> draws, shutdowns;
        u32 bits;
    };
    // The expected bits are the descriptor's features with 8 added, and 8 stands alone without a
    // descriptor: 0x5 becomes 0xd and 0x10 becomes 0x18. The controller list's handlers come last
    // in every row.
    const case_ cases[] = {
        {"no descriptor", false, 0, 0, 0, 0, {controller_list_update::address}, {controller_list_clear::address}, 8},
        {"bit 1 adds nothing", true, 0x2, 0, 0, 0, {controller_list_update::address}, {controller_list_clear::address}, 0xa},
        {"bits 0x5",
         true,
         0x5,
         0,
         0,
         0,
         {ambient_particles_draw, value_animators_draw, controller_list_update::address},
         {ambient_particles_shutdown, value_animators_shutdown, controller_list_clear::address},
         0xd},
        {"the area's own first", true, 0x10, own_init, own_draw, own_shutdown,
         {own_draw, controller_list_update::address}, {own_shutdown, controller_list_clear::address}, 0x18},
    };
    for (const auto& c : cases) {
        level_fx w;
        if (c.descriptor) w.describe(c.features, c.init, c.draw, c.shutdown);
        // Stale values, to show that install resets this state. Afterwards both words of the list
        // head hold the head's own address, which is how an empty circular list looks, and the
        // animators are 0.
        controller_list_head.set(w.ctx, 0, 0x1234), controller_list_head.set(w.ctx, 1, 0x1234);
        level_effects(w.ctx).set_animators(0x777);
        call<level_effects_install>(w.ctx);
        EXPECT_EQ(w.list(level_draw_handlers), c.draws) << c.name;
        EXPECT_EQ(w.list(level_shutdown_handlers), c.shutdowns) << c.name;
        EXPECT_EQ(level_feature_bits(w.ctx), c.bits) << c.name;
        EXPECT_EQ(level_effects(w.ctx).descriptor(), c.descriptor ? w.desc.at : 0u) << c.name;
        EXPECT_EQ(level_effects(w.ctx).animators(), 0u) << c.name;
        EXPECT_EQ(controller_list_head(w.ctx, 0), controller_list_head.address) << c.name;
        EXPECT_EQ(controller_list_head(w.ctx, 1), controller_list_head.address) << c.name;
        // Only the init routine and the particles' set-up run at install.
        std::vector<u32> want_calls;
        // The area's init routine is expected ahead of the particles' set-up. No draw or shutdown
        // handler may run yet.
        if (c.init) want_calls.push_back(own_init);
        if (c.features & 1) want_calls.push_back(ambient_create);
        EXPECT_EQ(w.rec.order(), want_calls) << c.name;
        if (c.features & 1) {
            EXPECT_EQ(w.rec.to(ambient_create)[0].a0, 0x80180000u) << c.name;
        }
    }
}

// Uses the area's own handlers together with both optional features and the controller list, which
// makes four entries in each list. Shutdown runs in the same order as drawing, not in reverse.
TEST(level_effects_install, four_handlers_keep_to_their_lists) {
    level_fx w;
    w.describe(0x5, own_init, own_draw, own_shutdown);
    call<level_effects_install>(w.ctx);
    EXPECT_EQ(w.list(level_shutdown_handlers),
              (std::vector<u32>{own_shutdown, ambient_particles_shutdown, value_animators_shutdown, controller_list_clear::address}));
    EXPECT_EQ(w.list(level_draw_handlers),
              (std::vector<u32>{own_draw, ambient_particles_draw, value_animators_draw, controller_list_update::address}));
    EXPECT_EQ(guest_read32(w.ctx, decal_ring), 0x5a5a5a5au);
    // Install has already logged the init routine and the particles' set-up, so the log is emptied
    // before the draw calls are compared.
    w.rec.calls.clear();
    call<level_effects_draw>(w.ctx);
    EXPECT_EQ(w.rec.order(),
              (std::vector<u32>{own_draw, ambient_particles_draw, value_animators_draw, controller_list_update::address}));
    w.rec.calls.clear();
    call<level_effects_shutdown>(w.ctx);
    EXPECT_EQ(w.rec.order(), (std::vector<u32>{own_shutdown, ambient_particles_shutdown, value_animators_shutdown,
                                               controller_list_clear::address}));
}

TEST(level_effects_draw, handlers_draw_with_the_effect_far_colour_and_the_view_gets_its_own_back) {
    level_fx w;
    const render_view view(w.ctx, w.alloc(render_view::record_size));
    // The view's colour and the effect colour differ in each component, and both include a
    // negative value to check sign extension.
    view.set_far_colour(0, 10), view.set_far_colour(1, -20), view.set_far_colour(2, 30);
    main_view.set(w.ctx, view.at);
    effect_far_colour.set(w.ctx, 0, 200), effect_far_colour.set(w.ctx, 1, -1), effect_far_colour.set(w.ctx, 2, 7);
    std::vector<u32> seen;
    // Control registers 21 to 23 hold the GTE's far colour. The handler notes all three and then
    // spoils the first, so the later check for 10 proves that the view's colour is written back
    // after the handlers and was not merely left in place.
    w.rec.watch(colour_reader, 0, [&](guest_context& c) {
        for (int i = 21; i < 24; ++i) seen.push_back(gte_read_control(c, i));
        gte_write_control(c, 21, 99);
    });
    // The lists are filled by hand here, without install, so the walk is tested apart from the
    // set-up.
    level_draw_handlers.set(w.ctx, 0, colour_reader), level_draw_handlers.set(w.ctx, 1, 0);
    level_draw_handlers.set(w.ctx, 2, controller_list_update::address);  // after the end: not run
    call<level_effects_draw>(w.ctx);
    EXPECT_EQ(seen, (std::vector<u32>{200, 0xffffffff, 7}));
    EXPECT_EQ(w.rec.order(), (std::vector<u32>{colour_reader}));
    EXPECT_EQ(gte_read_control(w.ctx, 21), 10u);
    // This is -20 sign-extended to 32 bits.
    EXPECT_EQ(gte_read_control(w.ctx, 22), 0xffffffecu);
    EXPECT_EQ(gte_read_control(w.ctx, 23), 30u);
    // An empty shutdown list runs nothing.
    level_shutdown_handlers.set(w.ctx, 0, 0);
    w.rec.calls.clear();
    call<level_effects_shutdown>(w.ctx);
    EXPECT_TRUE(w.rec.calls.empty());
}
