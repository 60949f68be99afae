// Per-item lighting and the model item's view-draw function.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/library/gpu_lib.h"
#include "game/library/maths.h"
#include "game/records/light_record.h"
#include "game/records/model_header.h"
#include "game/records/skeleton.h"
#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
// place_at is the lit item's matrix and light_place_at the light's; their translations give the
// two positions.
constexpr u32 view_at = 0x80150000, place_at = 0x80147000, light_item_at = 0x80144000, light_at = 0x80145000;
constexpr u32 light_place_at = 0x80146000, item_at = 0x80140000, block_at = 0x80148000;

// A view with one layer holding one light. Light matrix row 0 belongs to the view's directional
// light and row 1 to the point or spot light under test, so a test can tell whether setup changed
// the right row.
struct lighting_bench : game_machine {
    render_view view{ctx, view_at};
    prim_render_context p = render_context(ctx);
    light_record light{ctx, light_at};
    view_item light_item{ctx, light_item_at};
    item_lighting block{ctx, block_at};
    lighting_bench() {
        // The normalisation runs as the game's code elsewhere: a stand-in scales to 4096.
        stub_at<vector_normalize>([](guest_context& c) {
            // Takes the low 16 bits of each component as signed. The vector must not be zero,
            // since the result is divided by its length. (-60, 0, -80) has length 100 and becomes
            // (-2458, 0, -3277).
            const long_vector in(c, c.a0()), out(c, c.a1());
            double v[3], length = 0;
            for (u32 k = 0; k < 3; ++k) v[k] = (double)(s16)in.v(k), length += v[k] * v[k];
            for (u32 k = 0; k < 3; ++k) out.set_v(k, (s32)std::lround(4096 * v[k] / std::sqrt(length)));
        });
        p.set_view(view_at);
        view.set_light_matrix(0, 4096);  // slot 0: a directional light along x
        view.set_light_count(1);
        const view_layer layer = view.layer(0);
        // A list of one item: it is both first and last, and its next link is the layer's
        // sentinel, which ends the walk.
        layer.set_first_item(light_item.at);
        layer.set_last_item(light_item.at);
        light_item.set_next(layer.item_sentinel());
        light_item.set_owner(light.at);
        // Selects the matrix row and colour slot that this light fills.
        light_item.set_light_index(1);
        light.set_anchor(light_place_at);
        light.set_kind(1);
        // Ranges are kept as squares, so distances can be compared without a square root.
        light.set_near_squared(100 * 100);
        light.set_far_squared(1000 * 1000);
        // Cosines use 4096 for 1. The cone factor agrees with 4096 - (4096 - dot) * falloff /
        // 4096: on the axis it is 4096, and at dot 2896 it is 4096 - 4095 = 1.
        light.set_cone_cosine(2896);
        light.set_cone_falloff(13981);  // 2^24 / (4096 - 2896)
        block.set_flags(item_lighting::point_lights);
        // k is the light slot here, and the thousands tell the channels apart, so a mix-up of slot
        // and channel changes the result.
        for (u32 k = 0; k < 3; ++k) {
            view.set_light_red(k, (s16)(1000 + k));
            view.set_light_green(k, (s16)(2000 + k));
            view.set_light_blue(k, (s16)(3000 + k));
            view.set_back_colour(k, (s16)(40 + k));
        }
    }
    // The lit item at the origin, the light `distance` units along +x (and `z` along +z).
    u32 run(s32 distance, s32 z = 0) {
        // Moves only the light. The direction to the item therefore points along -x, which is why
        // the expected rows are negative.
        gte_matrix(ctx, light_place_at).set_t(0, distance);
        gte_matrix(ctx, light_place_at).set_t(2, z);
        return call<item_lighting_setup>(ctx, place_at, block.at);
    }
    // Element 3 is the x of row 1, as the matrix is stored row by row.
    s16 row1_x() const { return p.light_matrix(3); }
};
}  // namespace

// Point and spot lights: range, attenuation, cone; the row of the light's
// slot gets the direction to the item scaled by the attenuation.
TEST(item_lighting_setup, point_and_spot_lights) {
    struct light_case {
        const char* what;
        s32 kind;
        s32 distance;
        s16 spot_x, spot_y;  // spot direction
        s32 falloff;
        u32 item_flags;
        s16 row;  // x of slot 1's row (the direction to the item is -x)
    };
    // Kind 1 is a point light, 2 a spot, and 0 is skipped here. The far distance itself is already
    // out of range. At 999 with falloff 16 the expected value follows from 4096 - (999 * 999 - 100
    // * 100) * 16 / 4096 = 4096 - 3859 = 237.
    const light_case cases[] = {
        {"inside the near distance", 1, 50, 0, 0, 0, 0, -4096},
        {"at the far distance", 1, 1000, 0, 0, 0, 0, 0},
        {"just inside the far distance, attenuated", 1, 999, 0, 0, 16, 0, -237},
        {"switched-off light item", 1, 50, 0, 0, 0, view_item_hidden, 0},
        {"directional light node", 0, 50, 0, 0, 0, 0, 0},
        {"spot, on its axis", 2, 50, -4096, 0, 0, 0, -4096},
        {"spot, item outside the cone", 2, 50, 0, 4096, 0, 0, 0},
        {"spot, at the cone's edge", 2, 50, -2896, 0, 0, 0, -1},
        {"spot, dot product above 4096 counts as 4096", 2, 50, -4100, 0, 0, 0, -4096},
    };
    for (const light_case& c : cases) {
        lighting_bench b;
        b.light.set_kind(c.kind);
        b.light.set_direction(0, c.spot_x);
        b.light.set_direction(1, c.spot_y);
        b.light.set_distance_falloff(c.falloff);
        b.light_item.set_flags(c.item_flags);
        // The result reports colour changes, and these items ask for none, so it is 0 even when a
        // light row was written.
        EXPECT_EQ(b.run(c.distance), 0u) << c.what;
        EXPECT_EQ(b.row1_x(), c.row) << c.what;
        EXPECT_EQ(b.p.light_matrix(0), 4096) << c.what;  // the view's directional row
    }
    {
        // The cone's cosine one above the dot product: outside.
        lighting_bench b;
        b.light.set_kind(2);
        b.light.set_direction(0, -2896);
        // A dot product equal to the cosine still counts as inside, as the edge row above shows
        // with -1; one less gives 0.
        b.light.set_cone_cosine(2897);
        b.run(50);
        EXPECT_EQ(b.row1_x(), 0);
    }
    {
        // The distance counts every axis: 600 along x and 800 along z is the far distance.
        lighting_bench b;
        b.run(600, 800);
        EXPECT_EQ(b.row1_x(), 0);
        b.run(60, 80);
        EXPECT_EQ(b.row1_x(), -2458);  // inside the near distance: the unit direction (-0.6, 0, -0.8)
        EXPECT_EQ(b.p.light_matrix(4), 0);
        EXPECT_EQ(b.p.light_matrix(5), -3277);
        EXPECT_EQ(b.p.light_matrix(1), 0);  // the view's own row 0 stays (4096, 0, 0)
        EXPECT_EQ(b.p.light_matrix(2), 0);
    }
    // No point lights in the view, or an item that does not take them: the view's matrix.
    for (int variant = 0; variant < 2; ++variant) {
        lighting_bench v;
        if (variant == 0) v.view.set_light_count(0);
        else v.block.set_flags(0);
        v.run(50);
        EXPECT_EQ(v.row1_x(), 0);
    }
}

// Own background colour (2), tinted light colours (4), tinted background (8).
TEST(item_lighting_setup, colours_of_the_item) {
    // In the result, bit 0 says that the background colour changed and bit 1 that the light
    // colours did. The caller needs them to know what to put back.
    struct colour_case {
        u32 flags;
        s16 slot_gain;
        u32 result;
        s16 background[3];
        s16 slot0[3], slot1[3];  // light colours of slots 0 and 1 (red, green, blue)
    };
    // The gains are 1/2, 1/4 and 1. Flag 4 turns slot 0 from (1000, 2000, 3000) into (500, 500,
    // 3000), while slot 1 follows the slot gain: 0 leaves it alone and 2048 halves it, 2001
    // becoming 1000. Flags 2 and 8 together tint the item's own background, (400, 800, 1200) to
    // (200, 200, 1200); flag 8 alone tints the view's, 41 becoming 10.
    const colour_case cases[] = {
        {0, 0, 0, {40, 41, 42}, {}, {}},
        {2, 0, 1, {400, 800, 1200}, {}, {}},
        {4, 0, 2, {40, 41, 42}, {500, 500, 3000}, {1001, 2001, 3001}},
        {4, 2048, 2, {40, 41, 42}, {500, 500, 3000}, {500, 1000, 1500}},
        {2 | 8, 0, 1, {200, 200, 1200}, {}, {}},
        {8, 0, 1, {20, 10, 42}, {}, {}},
    };
    for (const colour_case& c : cases) {
        lighting_bench b;
        b.block.set_flags(c.flags);
        b.block.set_gain(0, 2048);
        b.block.set_gain(1, 1024);
        b.block.set_gain(2, 4096);
        b.block.set_slot_gain(c.slot_gain);
        for (u32 i = 0; i < 3; ++i) b.block.set_background(i, (s16)(400 * (i + 1)));
        // Marks the background and light colour registers, so the checks below can tell a loaded
        // register from an untouched one.
        for (u32 r = 13; r < 21; ++r) gte_write_control(b.ctx, (int)r, 0x777);
        EXPECT_EQ(call<item_lighting_setup>(b.ctx, place_at, b.block.at), c.result) << c.flags;
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(b.p.background(i), c.background[i]) << c.flags << " channel " << i;
            EXPECT_EQ(gte_read_control(b.ctx, gte_rbk + (int)i), c.result & 1 ? (u32)c.background[i] : 0x777u)
                << c.flags;
        }
        if (c.flags & 4) {
            // The colour matrix has a row per channel and a column per slot.
            for (u32 ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(b.p.local_light(3 * ch), c.slot0[ch]) << c.flags;
                EXPECT_EQ(b.p.local_light(3 * ch + 1), c.slot1[ch]) << c.flags;
            }
            // One control register packs two 16-bit elements: slot 0 in the low half, slot 1 in
            // the high half.
            EXPECT_EQ(gte_read_control(b.ctx, gte_lr1lr2), (u32)(u16)c.slot0[0] | (u32)(u16)c.slot1[0] << 16);
        } else {
            EXPECT_EQ(gte_read_control(b.ctx, gte_lr1lr2), 0x777u) << c.flags;
        }
        // Both tints multiply through the coprocessor, so either flag leaves the gain matrix in
        // the rotation registers. Code that runs afterwards cannot expect the old rotation there.
        if (c.flags & 12) {
            EXPECT_EQ(identity_matrix_a(b.ctx).m(4), 1024);  // the gains on the diagonal ...
            EXPECT_EQ(gte_read_control(b.ctx, gte_r11r12), 2048u);  // ... loaded as the rotation
        }
    }
}

namespace {
constexpr u32 node_at = 0x80120000, header_at = 0x80130000, object_at = 0x80149000, bound_at = 0x8014a000;
constexpr u32 ot = 0x80100000, class_at = 0x80142000, screen_test = 0x80061000;
constexpr u32 cursor = 0x80170000;

// Runs model_item_draw with its neighbours recorded, so the tests see what would be drawn, in
// which mode and with which ordering table. The stubs capture this, so the bench must stay where
// it was built.
struct item_bench : game_machine {
    call_recorder rec;
    // Answers of the stubbed screen test and lighting setup. They are read at call time, so a test
    // sets them before draw().
    u32 screen_answer = 1, light_result = 0;
    skeleton_record node{ctx, node_at};
    model_item item{ctx, item_at};
    render_view view{ctx, view_at};
    prim_render_context p = render_context(ctx);
    item_bench() {
        gte_view(ctx, 0, 0, 1000);
        node.node().set_flags(0);
        item.head().set_owner(node.at);
        node.set_model_header(header_at);
        node.set_bones(node_at + 0x40);
        node.set_draw_matrix(object_at);
        const gte_matrix object(ctx, object_at);
        // With both rotations the identity, the object's z translation is directly its depth in
        // the view.
        for (u32 i = 0; i < 9; ++i) {
            object.set_m(i, identity[i]);
            view.rotation().set_m(i, identity[i]);
        }
        view.set_ot_count(16);
        view.set_depth_shift(6);
        for (u32 k = 0; k < 3; ++k) view.set_back_colour(k, (s16)(50 + k));
        for (u32 w = 0; w < 5; ++w) view.set_light_colour_words(w, 0x100 + w);
        p.set_view(view_at);
        p.set_view_ot(ot);
        p.set_view_ot_count(16);
        // Differs from the view record's shift of 6 on purpose: 7 is used to place a sub-table in
        // the view's table, 6 is what drawing without a sub-table must end up with.
        p.set_view_depth_shift(7);
        p.set_packet_cursor(cursor);
        p.set_packet_end(cursor + 0x1000);
        // Each entry gets its own link value, so a test can tell which one was spliced. The top
        // byte 0x05 must survive the splice.
        for (u32 i = 0; i < 16; ++i) guest_write32(ctx, ot + 4 * i, 0x05000000 | (0x100 + i));
        draw_class cls(ctx, class_at);
        cls.set_function(screen_test);
        // The node's flags are 0, and entry 0 of the class table leads to the recorded screen
        // test.
        draw_class_table.set(ctx, 0, cls.at);
        rec.watch(screen_test, 0, [this](guest_context& c) { c.v0() = screen_answer; });
        rec.watch(model_draw::address);
        rec.watch(item_lighting_setup::address, 0, [this](guest_context& c) { c.v0() = light_result; });
        rec.watch(ot_clear_reverse::address, 0, [](guest_context& c) {
            // Links each entry to the one below and ends the list at entry 0, so a walk starts at
            // the last entry. The top byte 0x07 lets the test check that splicing keeps it.
            for (u32 i = 0; i < c.a1(); ++i) guest_write32(c, c.a0() + 4 * i, 0x07000000 | (i == 0 ? 0xffffff : (c.a0() + 4 * (i - 1)) & 0xffffff));
        });
        for (u32 r = 13; r < 21; ++r) gte_write_control(ctx, (int)r, 0x777);
    }
    // The object `depth` units in front of the camera.
    void at_depth(s32 depth) { gte_matrix(ctx, object_at).set_t(2, depth); }
    void draw() { call<model_item_draw>(ctx, item.at, view.at); }
    std::vector<recorded_call> draws() const { return rec.to(model_draw::address); }
};
}  // namespace

// The private sub-table: placed by the reference point's depth, taken from the
// packet buffer and sorted into the view's table as one unit; else the view's
// own table.
TEST(model_item_draw, ordering_table_window) {
    struct window_case {
        const char* what;
        u16 order, shift;
        s32 depth;
        u32 room;
        bool sub_table;
        s32 base, low;  // sub-table: offsets from the cursor
        u32 entry;      // view entry linked to
    };
    // Order 6 means 64 entries or 256 bytes. Depth 1024 >> 4 is entry 64, and centring it on entry
    // 32 puts the base at 4 * (32 - 64) = -128. Depth 64 gives 4 * (32 - 4) = 112, with the low
    // end 64 bytes above that. In the view's table 1024 >> 7 is entry 8, while 2048 >> 7 is 16,
    // one past the end.
    const window_case cases[] = {
        {"order 6 at depth 1024", 6, 4, 1024, 0x1000, true, -128, 0, 8},
        {"reference point near: low end raised", 6, 4, 64, 0x1000, true, 112, 176, 0},
        {"exactly 4 << k bytes left", 6, 4, 1024, 256, false, 0, 0, 0},
        {"reference point past the table", 6, 4, 16 * 128, 0x1000, false, 0, 0, 0},
        {"reference point behind", 6, 4, -128, 0x1000, false, 0, 0, 0},
        {"no sub-table", 0, 0, 1024, 0x1000, false, 0, 0, 0},
    };
    for (const window_case& c : cases) {
        item_bench b;
        b.item.set_sub_table_order(c.order);
        b.item.set_sub_table_shift(c.shift);
        b.at_depth(c.depth);
        // The room left must exceed the sub-table's size: 256 bytes for 256 is refused.
        b.p.set_packet_end(cursor + c.room);
        b.draw();
        // Failing to get a sub-table never drops the model; it is still drawn once.
        ASSERT_EQ(b.draws().size(), 1u) << c.what;
        if (c.sub_table) {
            const u32 bytes = 4u << c.order;
            EXPECT_EQ(b.p.ot_base(), cursor + (u32)c.base) << c.what;
            EXPECT_EQ(b.p.ot_low(), cursor + (u32)c.low) << c.what;
            EXPECT_EQ(b.p.ot_high(), cursor + bytes) << c.what;
            EXPECT_EQ(b.p.depth_shift(), c.shift) << c.what;
            // The sub-table's memory comes out of the packet buffer, so the model's own packets
            // start right behind it.
            EXPECT_EQ(b.p.packet_cursor(), cursor + bytes) << c.what;
            const auto clears = b.rec.to(ot_clear_reverse::address);
            ASSERT_EQ(clears.size(), 1u) << c.what;
            EXPECT_EQ(clears[0].a0, cursor);
            EXPECT_EQ(clears[0].a1, 1u << c.order);
            // The splice: the sub-table's first entry takes over the view entry's old link, and
            // the view entry now points to the sub-table's last entry. A walk thus passes through
            // the whole sub-table and returns to the view's list.
            EXPECT_EQ(peek32(cursor), 0x07000000u | (0x100 + c.entry)) << c.what;
            EXPECT_EQ(peek32(ot + 4 * c.entry), 0x05000000u | ((cursor + bytes - 4) & 0xffffff)) << c.what;
        } else {
            // The fallback must set up the whole window from the view: 16 entries end at 64 bytes,
            // and the cursor does not move.
            EXPECT_EQ(b.p.ot_base(), ot) << c.what;
            EXPECT_EQ(b.p.ot_low(), ot + 8) << c.what;
            EXPECT_EQ(b.p.ot_high(), ot + 64) << c.what;
            EXPECT_EQ(b.p.depth_shift(), 6u) << c.what;
            EXPECT_EQ(b.p.packet_cursor(), cursor) << c.what;
            EXPECT_TRUE(b.rec.to(ot_clear_reverse::address).empty()) << c.what;
        }
    }
}

// The model-level screen test decides the mode handed to model_draw, or ends
// the drawing; item flag 0x80 skips it.
TEST(model_item_draw, screen_test_and_mode) {
    struct mode_case {
        const char* what;
        bool bound;
        u32 item_flags;
        u32 answer;
        bool tested;
        s32 mode;  // -1: not drawn
    };
    // The test's answer becomes the mode, and 0 ends the drawing. Without a bound record there is
    // nothing to test and the mode is 1. Flag 0x80 gives mode 2 even though the stub would have
    // answered 0.
    const mode_case cases[] = {
        {"no bounds", false, 0, 0, false, 1},
        {"partly on screen", true, 0, 1, true, 1},
        {"wholly on screen", true, 0, 2, true, 2},
        {"off screen", true, 0, 0, true, -1},
        {"item asks for no test", true, 0x80, 0, false, 2},
    };
    for (const mode_case& c : cases) {
        item_bench b;
        b.node.set_bound(c.bound ? bound_at : 0);
        b.item.head().set_flags(c.item_flags);
        b.screen_answer = c.answer;
        // A marker that must survive when the item is off screen, because the current item is set
        // just for items that are drawn.
        current_draw_item.set(b.ctx, 0x1234);
        b.draw();
        const auto tests = b.rec.to(screen_test);
        ASSERT_EQ(tests.size(), c.tested ? 1u : 0u) << c.what;
        if (c.tested) {
            EXPECT_EQ(tests[0].a0, bound_at);
            EXPECT_EQ(tests[0].a1, bound_at);
        }
        const auto draws = b.draws();
        if (c.mode < 0) {
            EXPECT_TRUE(draws.empty()) << c.what;
            EXPECT_EQ(current_draw_item(b.ctx), 0x1234u) << c.what;
            // An early exit also leaves the light colour registers alone.
            EXPECT_EQ(gte_read_control(b.ctx, gte_lr1lr2), 0x777u) << c.what;
            continue;
        }
        ASSERT_EQ(draws.size(), 1u) << c.what;
        const recorded_call want{model_draw::address, node_at, item_at, view_at, (u32)c.mode};
        EXPECT_EQ(draws[0], want) << c.what;
        EXPECT_EQ(current_draw_item(b.ctx), item_at) << c.what;
    }
}

// Lighting runs for lit items of lit models with bone 0's matrix; the colour
// gain follows the lighting flags; the view's colours are put back after.
TEST(model_item_draw, lighting_gain_and_colour_restore) {
    struct light_case {
        const char* what;
        u32 item_flags;
        u16 header_flags;
        u32 lighting_flags;
        u32 result;
        bool lit;
        s16 gain[3];
    };
    // Lighting flag 4 or 8 passes the item's gains on, and without them the gain is the neutral
    // 4096. This does not depend on lighting being run: the unlit item still gets (100, 200, 300).
    const light_case cases[] = {
        {"lit, background changed", 0, 0, 4, 1, true, {100, 200, 300}},
        {"lit, light colours changed", 0, 0, 8, 2, true, {100, 200, 300}},
        {"lit, no tint", 0, 0, 1, 0, true, {4096, 4096, 4096}},
        {"unlit item", 0x20, 0, 4, 1, false, {100, 200, 300}},
        {"unlit model", 0, 0x40, 0, 1, false, {4096, 4096, 4096}},
    };
    for (const light_case& c : cases) {
        item_bench b;
        b.item.head().set_flags(c.item_flags);
        model_header(b.ctx, header_at).set_flags(c.header_flags);
        b.item.lighting().set_flags(c.lighting_flags);
        for (u32 i = 0; i < 3; ++i) b.item.lighting().set_gain(i, (s16)(100 * (i + 1)));
        b.light_result = c.result;
        // A stale value, so that the 0 expected below proves the fourth gain is written.
        b.p.set_gain(3, 99);
        b.draw();
        const auto lights = b.rec.to(item_lighting_setup::address);
        ASSERT_EQ(lights.size(), c.lit ? 1u : 0u) << c.what;
        if (c.lit) {
            EXPECT_EQ(lights[0].a0, table_entry<bone_record>(b.ctx, b.node.bones(), 0).world().at);
            // The lighting block lies inside the item record, 28 bytes from its start.
            EXPECT_EQ(lights[0].a1, item_at + 28);
        }
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(b.p.gain(i), c.gain[i]) << c.what;
        EXPECT_EQ(b.p.gain(3), 0);
        // The five light colour words are reloaded from the view after drawing, whether or not
        // lighting ran. The mask compares just the low half that the bench filled.
        for (u32 w = 0; w < 5; ++w) EXPECT_EQ(gte_read_control(b.ctx, gte_lr1lr2 + (int)w) & 0xffff, 0x100 + w) << c.what;
        // The background is reloaded when lighting ran and reported bit 0. The unlit rows also set
        // the result to 1, but setup is never called there, so the register must keep 0x777.
        const bool background = c.lit && (c.result & 1);
        EXPECT_EQ(gte_read_control(b.ctx, gte_rbk), background ? 50u : 0x777u) << c.what;
    }
}
