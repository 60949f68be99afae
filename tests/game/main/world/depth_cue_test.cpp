/*
 * Runs object_model_depth_cue on a small guest scene and checks the colours, mode, nearness and
 * marks it leaves on the item and its model. cue_machine builds the scene from one cue_case: a
 * camera, a level whose fog band runs from 1000 to 2000, and a bone at the wanted distance. The
 * table test covers objects nearer than the band, inside it and beyond it; the other two cover
 * skipped objects and a band of zero width. Changes to the scene go between the constructor, which
 * fills it, and the call.
 */
#include <gtest/gtest.h>

#include "game/records/gte_matrix.h"
#include "game/records/skeleton.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/area_entry.h"
#include "game/records/level_entry.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 item_at = 0x80100000, view_at = 0x80101000, camera_at = 0x80102000, model_at = 0x80103000;
constexpr u32 bone_at = 0x80104000, areas_at = 0x80105000;

struct cue_case {
    const char* what;
    s32 distance;      // along x from the camera
    // Of the settings bits, 2 starts the fog colour from own B instead of the level's fog, 4
    // multiplies the nearness by own A, and 8 multiplies the fog colour by own A. Model flag 0x200
    // turns the cue off and 0x400 clears bit 0 of the mode.
    u32 settings, model_flags;
    // Added to 4096 to give a scale in 4096ths: -3072 leaves 1024, a quarter, and 5120 gives 9216,
    // or 2.25, so 110 becomes 247 once the fraction is cut.
    s16 offset;
    s16 a[3], b[3];
    u32 mode;
    s16 nearness;
    bool beyond;
};

struct cue_machine {
    // Has to stay ahead of the other members: ctx refers into it, and item and model are built
    // from ctx, in the order of declaration.
    game_machine m;
    guest_context& ctx = m.ctx;
    view_item item{ctx, item_at};
    skeleton_record model{ctx, model_at};
    cue_machine(const cue_case& c) {
        seed_maths_tables(ctx);
        game_progress(ctx).set_level(2);
        game_progress(ctx).set_area(1);
        level_entry level = table_entry<level_entry>(ctx, level_table.address, 2);
        level.set_areas(areas_at);
        level.set_full_fog_distance(2000);
        level.set_no_fog_distance(1000);
        area_entry area = table_entry<area_entry>(ctx, areas_at, 1);
        // The expected tint is a third of each value cut toward zero: 61 gives 20, and -92 gives
        // -30, where rounding down would give -31.
        area.set_light_direction(0, 30), area.set_light_direction(1, 61), area.set_light_direction(2, -92);
        render_view view(ctx, view_at);
        view.set_camera_matrix(camera_at);
        view.set_back_colour(0, 100), view.set_back_colour(1, 200), view.set_back_colour(2, 300);
        const gte_matrix camera(ctx, camera_at);
        camera.set_t(0, -300), camera.set_t(1, 50), camera.set_t(2, 70);
        item.set_owner(model_at);
        item.set_light_flags(c.settings);
        const s16 own_a[3] = {400, 800, 1200}, own_b[3] = {40, 80, 120};
        for (u32 k = 0; k < 3; ++k) item.set_intensity(k, own_a[k]), item.set_second_colour(k, own_b[k]);
        model.set_flags(c.model_flags);
        model.set_bones(bone_at);
        const gte_matrix bone = bone_record(ctx, bone_at).world();
        // Only x differs from the camera's position, so the distance is exactly c.distance: for
        // 1500 the bone sits at x 1200, and 1200 - (-300) = 1500.
        bone.set_t(0, c.distance - 300), bone.set_t(1, 50), bone.set_t(2, 70);
        game_options(ctx).set_depth_cue_offset(c.offset);
    }
};
}  // namespace

TEST(object_model_depth_cue, colours_by_distance_and_settings) {
    // Fog S = (100, 200, 300), area tint K = (10, 20, -30), own A = (400, 800, 1200), own B = (40, 80, 120).
    const cue_case cases[] = {
        {"near", 500, 0x10, 0, 0, {400, 800, 1200}, {40, 80, 120}, 0x11, 0, false},
        {"just inside no-fog", 999, 0, 0, 0, {400, 800, 1200}, {40, 80, 120}, 0x1, 0, false},
        {"at the no-fog distance", 1000, 0, 0, 0, {4096, 4096, 4096}, {100, 200, 300}, 0x7, 4096, false},
        {"middle of the band", 1500, 0x1, 0, 0, {2048, 2048, 2048}, {105, 210, 285}, 0x7, 2048, false},
        {"band, nearness times own A", 1500, 0x4, 0, 0, {200, 400, 600}, {105, 210, 285}, 0x7, 2048, false},
        {"band, fog of own B times own A", 1500, 0xa, 0, 0, {2048, 2048, 2048},
         {(400 * 45) >> 12, (800 * 90) >> 12, (1200 * 105) >> 12}, 0x7, 2048, false},
        {"beyond, fog of own B", 2500, 0x6, 0, 0, {50, 100, 90}, {0, 0, 0}, 0xa, 0, true},
        {"beyond, scaled A only", 2500, 0, 0, 5120, {247, 495, 607}, {0, 0, 0}, 0x8, 0, true},
        {"beyond, fog times own A", 2500, 0x8, 0, 0, {(400 * 110) >> 12, (800 * 220) >> 12, (1200 * 270) >> 12},
         {0, 0, 0}, 0x8, 0, true},
        {"quartered", 500, 0, 0, -3072, {100, 200, 300}, {10, 20, 30}, 0x1, 0, false},
        {"times 2.25", 500, 0, 0, 5120, {900, 1800, 2700}, {90, 180, 270}, 0x1, 0, false},
        {"no depth cue", 2500, 0x4, 0x200, 0, {400, 800, 1200}, {40, 80, 120}, 0xd, 0, false},
        {"mode bit 0 cleared", 500, 0, 0x400, 0, {400, 800, 1200}, {40, 80, 120}, 0x0, 0, false},
    };
    for (const auto& c : cases) {
        cue_machine t(c);
        t.item.set_flags(c.beyond ? 0 : 0x20u);  // the marks start opposite to the outcome
        t.model.set_flags(c.model_flags | (c.beyond ? 0 : 0x40));
        call<object_model_depth_cue>(t.ctx, item_at, view_at);
        s16 want_a[3], want_b[3];
        s16 nearness = c.nearness;
        for (u32 k = 0; k < 3; ++k) want_a[k] = c.a[k], want_b[k] = c.b[k];
        if (c.nearness != 0) {
            // In the band the nearness comes from the game's square root; the
            // expectations above are for an exact root and are scaled to it.
            const s32 d = (s32)call<fixed_sqrt>(t.ctx, (u32)(c.distance * c.distance));
            // Gives 4096 at the no-fog distance and 0 at full fog; for d = 1500 it is (-500 *
            // 4096) / -1000 = 2048.
            const s32 tt = ((d - 2000) << 12) / (1000 - 2000);
            nearness = (s16)tt;
            const s32 own_a[3] = {400, 800, 1200}, own_b[3] = {40, 80, 120}, fog[3] = {100, 200, 300}, tint[3] = {10, 20, -30};
            for (u32 k = 0; k < 3; ++k) {
                const s32 faded = (tint[k] * (4096 - tt)) >> 12;
                const s32 fb = (c.settings & 2) ? own_b[k] + faded : fog[k] + faded;
                want_b[k] = (s16)((c.settings & 8) ? (own_a[k] * fb) >> 12 : fb);
                want_a[k] = (s16)((c.settings & 4) ? (own_a[k] * tt) >> 12 : tt);
            }
        }
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(t.item.colour_a(k), want_a[k]) << c.what << " " << k;
            EXPECT_EQ(t.item.colour_b(k), want_b[k]) << c.what << " " << k;
        }
        EXPECT_EQ(t.item.colour_mode(), c.mode) << c.what;
        EXPECT_EQ(t.item.nearness(), nearness) << c.what;
        if (!(c.model_flags & 0x200)) {
            EXPECT_EQ((t.item.flags() & 0x20) != 0, c.beyond) << c.what;
            EXPECT_EQ((t.model.flags() & 0x40) != 0, c.beyond) << c.what;
        }
    }
}

TEST(object_model_depth_cue, hidden_models_and_items_not_drawn_are_left_alone) {
    for (int why = 0; why < 2; ++why) {
        cue_machine t({"", 500, 0, 0, 0, {}, {}, 0, 0, false});
        if (why == 0) t.model.set_flags(1);
        else t.item.set_flags(2);
        // No row of the table test yields this mode, so finding it again shows that the call left
        // the item alone. Colour A would be 400 at this distance if the item were processed.
        t.item.set_colour_mode(0x1234);
        call<object_model_depth_cue>(t.ctx, item_at, view_at);
        EXPECT_EQ(t.item.colour_mode(), 0x1234u);
        EXPECT_EQ(t.item.colour_a(0), 0);
    }
}

TEST(object_model_depth_cue, equal_fog_distances_do_not_divide_by_zero) {
    cue_machine t({"", 1000, 0, 0, 0, {}, {}, 0, 0, false});
    // With both distances at 1000 the divisor of the nearness would be 0. A distance of exactly
    // 1000, which is in the band in the table test, has to count as near here: colour A is own A,
    // 400, and the mode is 1.
    table_entry<level_entry>(t.ctx, level_table.address, 2).set_full_fog_distance(1000);
    call<object_model_depth_cue>(t.ctx, item_at, view_at);
    EXPECT_EQ(t.item.colour_a(0), 400);
    EXPECT_EQ(t.item.colour_mode(), 1u);
}
