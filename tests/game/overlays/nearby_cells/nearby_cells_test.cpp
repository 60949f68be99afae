// The ground wave through the rows of the six images that carry it (collect
// in tovak4e): gathering with its heap blocks, the guest's divisions, the
// band of displaced vertices, hits and pushes on the objects in the ring,
// and the end that restores the ground.
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/heap.h"
#include "game/library/clib.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/overlays/nearby_cells/nearby_cells_decl.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/map_vertex.h"
#include "runtime/core/function_table.h"
#include "tests/game/main/call_recorder.h"

namespace {

// The gap between one base and the next exceeds the size the fixture loads there, so all six
// images sit in guest memory at once without overlap. For example tovak4e spans 0x17d00 bytes from
// 0x80100000 and ends below 0x80118000.
constexpr u32 image_4e = 0x80100000, image_5a = 0x80118000, image_6b = 0x80145000, image_6c = 0x80169000,
              image_6d = 0x8017e000, image_ti = 0x80195000;
// All scratch data lies above the last image, which ends at 0x801d9800. The heap range has to hold
// the blocks handed out 0x400 apart as well as the hand-built record at heap_at + 0x3000.
constexpr u32 params_at = 0x801e0000, centre_at = 0x801e0040, vertices_at = 0x801e1000, heap_at = 0x801e4000,
              objects_at = 0x801ec000, owner_at = 0x801efe00;

struct wave_image {
    const char* name;
    u32 base;
    void (*step)(guest_context&, u32 record);
    void (*free)(guest_context&, u32 record);
};
// The called function is a template argument whose name differs per image, so token pasting builds
// each one. The lambdas capture nothing, which lets them convert to the plain function pointers
// above.
#define QEL_WAVE_IMAGE(ov, base)                                                                              \
    wave_image {                                                                                              \
        #ov, base, [](guest_context& c, u32 r) { call<nearby_cells_step_##ov>(c, nearby_cells_record(c, r)); }, \
            [](guest_context& c, u32 r) { call<nearby_cells_free_##ov>(c, nearby_cells_record(c, r)); }       \
    }
// The order matters: the rows test pairs its offsets with these entries by index and expects entry
// 0 to be the only image with collect, while other tests pick an image by number.
const wave_image images[] = {QEL_WAVE_IMAGE(tovak4e, image_4e), QEL_WAVE_IMAGE(tovak5a, image_5a),
                             QEL_WAVE_IMAGE(tovak6b, image_6b), QEL_WAVE_IMAGE(tovak6c, image_6c),
                             QEL_WAVE_IMAGE(tovak6d, image_6d), QEL_WAVE_IMAGE(ti, image_ti)};
#undef QEL_WAVE_IMAGE

u32 vertex(u32 k) { return vertices_at + map_vertex::record_size * k; }
u32 object(u32 k) { return objects_at + 0x100 * k; }

// Arguments of one object_push call: the object and three components come from registers, lock and
// force from the two stack words at sp + 16 and sp + 20.
struct pushed {
    u32 object;
    s32 x, y, z;
    u32 lock, force;
    bool operator==(const pushed&) const = default;
};
// One object_post_hit call. The fields after target are copied out of the damage message while the
// call runs, so later reuse of the message's memory cannot alter what was recorded.
struct hit {
    u32 source, target, flags, impact_xy, impact_z, info, damage, damage_class;
    bool operator==(const hit&) const = default;
};

struct wave_machine : game_machine {
    call_recorder rec;
    std::vector<std::array<u32, 2>> allocated;  // size, tag
    // Counts from 0 in call order; the default of -1 matches no call, so every allocation
    // succeeds.
    s32 fail_alloc = -1;                        // index of the heap_alloc that answers 0
    u32 gathered = 4;                           // entries the collector writes
    u32 reported = 0xffffffff;                  // what it answers, when not the entries written
    std::vector<std::array<u32, 6>> collected;
    std::vector<std::string> order;             // pushes and hits, in order
    std::vector<pushed> pushes;
    std::vector<hit> hits;

    wave_machine() {
        synthetic_overlay_load("tovak4e", &overlay_base_tovak4e, image_4e, 0x17d00);
        synthetic_overlay_load("tovak5a", &overlay_base_tovak5a, image_5a, 0x2cb00);
        synthetic_overlay_load("tovak6b", &overlay_base_tovak6b, image_6b, 0x23d00);
        synthetic_overlay_load("tovak6c", &overlay_base_tovak6c, image_6c, 0x14600);
        synthetic_overlay_load("tovak6d", &overlay_base_tovak6d, image_6d, 0x16d00);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x44800);
        current_object.set(ctx, owner_at);
        player_object.set(ctx, object(1));
        // The list head points to itself, which makes an empty circular list: a step finds no
        // objects until objects() links some in.
        object_list(ctx).set_next(object_list(ctx).at);
        const nearby_cells_params p = params();
        p.set_end_radius(1000), p.set_start_radius(100), p.set_capacity(8), p.set_growth(50);
        p.set_band_width(200), p.set_peak(30000), p.set_hit_word(0x12345), p.set_flags(0);
        const long_vector c(ctx, centre_at);
        // The upper half of x is filled on purpose. The record keeps 16-bit centre coordinates, so
        // the gather test expects 0x10 here.
        c.set_x(0x12340010), c.set_y(-20), c.set_z(30);
        // Each vertex gets its own height, so a saved or restored value landing on the wrong
        // vertex shows up.
        for (u32 k = 0; k < 8; ++k) map_vertex(ctx, vertex(k)).set_y((s16)(-100 - (s32)k));

        // Block n is at heap_at + 0x400 * n, so an address tells which request produced it: 0 the
        // record, 1 the full entry array, 2 the saved heights, 3 the trimmed array. A failing
        // request is still recorded and still uses up its index.
        rec.watch(heap_alloc::address, 0, [this](guest_context& g) {
            const u32 n = (u32)allocated.size();
            allocated.push_back({g.a0(), g.a1()});
            g.v0() = (s32)n == fail_alloc ? 0 : heap_at + 0x400 * n;
        });
        rec.watch(heap_free::address);
        // Writes 8-byte pairs of vertex address and distance, never more than the capacity in a2.
        // The fifth and sixth arguments are read from the stack, where the MIPS calling convention
        // puts them.
        rec.watch(world_geometry_collect_coarse::address, 0, [this](guest_context& g) {
            collected.push_back({g.a0(), g.a1(), g.a2(), g.a3(), guest_read32(g, g.sp() + 16), guest_read32(g, g.sp() + 20)});
            const u32 n = gathered < g.a2() ? gathered : g.a2();
            for (u32 k = 0; k < n; ++k) {
                guest_write32(g, g.a3() + 8 * k, vertex(k));
                guest_write32(g, g.a3() + 8 * k + 4, 1000 * (k + 1));
            }
            // The answer can be made to differ from the number of pairs written, to test how
            // collect treats an excessive count.
            g.v0() = reported != 0xffffffff ? reported : n;
        });
        // Scales a vector to length 4096, so (250, 0, 0) becomes (4096, 0, 0), and leaves a zero
        // vector at zero instead of dividing by zero. The length is taken before any write, so
        // input and output may be the same vector.
        stub_at<vector_normalize_scaled>([](guest_context& g) {
            const long_vector in(g, g.a0()), out(g, g.a1());
            const double x = in.x(), y = in.y(), z = in.z(), len = std::sqrt(x * x + y * y + z * z);
            for (u32 k = 0; k < 3; ++k) out.set_v(k, len == 0 ? 0 : (s32)std::lround(in.v(k) * 4096 / len));
        });
        stub_at<object_push>([this](guest_context& g) {
            order.push_back("push");
            pushes.push_back({g.a0(), (s32)g.a1(), (s32)g.a2(), (s32)g.a3(), guest_read32(g, g.sp() + 16),
                              guest_read32(g, g.sp() + 20)});
        });
        stub_at<object_post_hit>([this](guest_context& g) {
            order.push_back("hit");
            const damage_message m(g, g.a2());
            hits.push_back({g.a0(), g.a1(), m.flags(), m.impact_xy(), m.impact_z(), m.info(), m.damage(), m.damage_class()});
        });
    }
    nearby_cells_params params() { return nearby_cells_params(ctx, params_at); }
    u32 collect() {
        return call<nearby_cells_collect_tovak4e>(ctx, long_vector(ctx, centre_at), params());
    }
    // Objects in the live list at these positions (relative to the centre 16, -20, 30).
    void objects(std::initializer_list<std::array<s32, 3>> at) {
        // Objects are linked in the order given, and entry k always uses object(k). The second one
        // is therefore the player, as set in the constructor.
        u32 prev = object_list(ctx).at, k = 0;
        for (const auto& p : at) {
            const game_object o(ctx, object(k));
            o.set_position_x(16 + p[0]), o.set_position_y(-20 + p[1]), o.set_position_z(30 + p[2]);
            game_object(ctx, prev).set_next(o.at);
            prev = o.at;
            ++k;
        }
        // The last object links back to the head, closing the circle that a walk needs in order to
        // end. With no positions given, the head links to itself.
        game_object(ctx, prev).set_next(object_list(ctx).at);
    }
    // A running record over four vertices at squared distances 1000..4000.
    nearby_cells_record running(s32 radius, s32 amplitude, s32 step, s32 turn) {
        const nearby_cells_record r(ctx, heap_at + 0x3000);
        for (u32 i = 0; i < 3; ++i) r.set_centre(i, (s16)(i == 0 ? 16 : i == 1 ? -20 : 30));
        r.set_count(4);
        r.set_radius(radius), r.set_amplitude(amplitude), r.set_amplitude_step(step), r.set_turn_radius(turn);
        r.set_entries(heap_at + 0x3100), r.set_saved_y(heap_at + 0x3200), r.set_params(params_at);
        for (u32 k = 0; k < 4; ++k) {
            guest_write32(ctx, r.entries() + 8 * k, vertex(k));
            guest_write32(ctx, r.entries() + 8 * k + 4, 1000 * (k + 1));
            // Saved heights equal those the constructor gave the vertices, so a restored vertex k
            // reads -100 - k.
            guest_write32(ctx, r.saved_y() + 4 * k, (u32)(-100 - (s32)k));
        }
        return r;
    }
};

}  // namespace

TEST(nearby_cells_rows, step_and_free_in_six_images_collect_in_tovak4e_only) {
    wave_machine h;
    const u32 collect[6] = {0x116a0, 0x1912c, 0x14aec, 0xd548, 0xc5cc, 0x2ad6c};
    for (u32 i = 0; i < 6; ++i) {
        // The functions at 0x1cc and 0x520 past each collect offset must be registered in every
        // image, while the collect offset itself may resolve only in tovak4e.
        EXPECT_NE(host_function_for(images[i].base + collect[i] + 0x1cc), nullptr) << images[i].name;
        EXPECT_NE(host_function_for(images[i].base + collect[i] + 0x520), nullptr) << images[i].name;
        EXPECT_EQ(host_function_for(images[i].base + collect[i]) != nullptr, i == 0) << images[i].name;
    }
}

TEST(nearby_cells_collect, gathers_saves_the_heights_and_trims_the_array) {
    struct row {
        u32 gathered;
        u32 allocations;
    } rows[] = {{4, 4}, {8, 3}, {0, 4}};
    // The default capacity is 8. Four entries leave room, so a smaller array is allocated and the
    // full one freed; eight fill it exactly and it is kept; zero still allocates both later
    // blocks, with size 0.
    for (const row& r : rows) {
        wave_machine h;
        h.gathered = r.gathered;
        // A marker directly behind the saved heights reveals a save loop that runs one word too
        // far. With nothing gathered it is the very first word of that block.
        const u32 past_saved = heap_at + 0x800 + 4 * r.gathered;  // the word after the saved heights
        guest_write32(h.ctx, past_saved, 0x5eed5eed);
        const u32 record = h.collect();
        ASSERT_EQ(record, heap_at) << r.gathered;
        EXPECT_EQ(guest_read32(h.ctx, past_saved), 0x5eed5eedu) << r.gathered;
        ASSERT_EQ(h.allocated.size(), r.allocations) << r.gathered;
        const u32 tags[4] = {0x43c, 0x448, 0x460, 0x470};
        // In order: the 40-byte record, 8 entries of 8 bytes at full capacity, one 4-byte height
        // per gathered vertex, and the trimmed entry array.
        const u32 sizes[4] = {40, 64, 4 * r.gathered, 8 * r.gathered};
        for (u32 k = 0; k < r.allocations; ++k) {
            EXPECT_EQ(h.allocated[k][0], sizes[k]) << r.gathered << " " << k;
            EXPECT_EQ(h.allocated[k][1], image_4e + tags[k]) << r.gathered << " " << k;
        }
        ASSERT_EQ(h.collected.size(), 1u);
        EXPECT_EQ(h.collected[0], (std::array<u32, 6>{centre_at, 1000, 8, heap_at + 0x400, 2, 150}));
        const nearby_cells_record rec(h.ctx, record);
        EXPECT_EQ(rec.centre(0), 0x10);
        EXPECT_EQ(rec.centre(1), -20);
        EXPECT_EQ(rec.centre(2), 30);
        EXPECT_EQ(rec.count(), (s32)r.gathered);
        const u32 full = heap_at + 0x400;
        EXPECT_EQ(rec.entries(), r.allocations == 3 ? full : heap_at + 0xc00);
        EXPECT_EQ(rec.saved_y(), heap_at + 0x800);
        const auto freed = h.rec.to(heap_free::address);
        EXPECT_EQ(freed.size(), r.allocations == 4 ? 1u : 0u);
        if (!freed.empty()) {
            EXPECT_EQ(freed[0].a0, full);
        }
        for (u32 k = 0; k < r.gathered; ++k) {
            EXPECT_EQ(rec.entry(k).vertex(), vertex(k));
            EXPECT_EQ(rec.entry(k).distance(), 1000 * (k + 1));
            EXPECT_EQ((s32)guest_read32(h.ctx, rec.saved_y() + 4 * k), -100 - (s32)k);
        }
        // Travel 900 in thirds of growth steps: q = 900 / 150 = 6, step = 30000 / 6.
        EXPECT_EQ(rec.radius(), 100);
        EXPECT_EQ(rec.amplitude(), 0);
        EXPECT_EQ(rec.amplitude_step(), 5000);
        // 400 equals the start radius 100 plus a third of the travel of 900.
        EXPECT_EQ(rec.turn_radius(), 400);
        EXPECT_EQ(rec.params(), params_at);
    }
}

TEST(nearby_cells_collect, divides_as_the_processor_does_for_any_parameter_block) {
    // The MIPS divide does not trap on a zero divisor; an unsigned one yields all ones, whereas
    // C++ leaves the case undefined. The second division has to be unsigned too: with growth 0,
    // 30000 / 0xffffffff gives 0, but read as signed, 30000 / -1 would give -30000.
    struct row {
        s32 growth;
        s32 want_step;
    } rows[] = {{0, 0},             // 3 x 0: q = all ones, 30000 / q = 0
                {400, -1},          // 900 / 1200 = 0: the step takes all ones
                {-100, -1}};        // 3 x -100 as an unsigned word: q = 0, the step all ones
    for (const row& r : rows) {
        wave_machine h;
        h.params().set_growth(r.growth);
        const u32 record = h.collect();
        ASSERT_NE(record, 0u) << r.growth;
        EXPECT_EQ(nearby_cells_record(h.ctx, record).amplitude_step(), r.want_step) << r.growth;
    }
}

TEST(nearby_cells_collect, refuses_a_wrapping_size_and_frees_what_it_took_when_memory_fails) {
    // Eight bytes per entry overflow 32 bits for each of these: 0x20000000 * 8 wraps to 0. The
    // refusal comes before the first allocation, so not even the record is requested.
    for (const s32 capacity : {0x20000000, -1, (s32)0x80000000}) {
        wave_machine h;
        h.params().set_capacity(capacity);
        EXPECT_EQ(h.collect(), 0u) << capacity;
        EXPECT_TRUE(h.allocated.empty()) << capacity;
    }
    // Blocks are released in reverse order of allocation. A failed fourth request, the trimmed
    // array, gives up the whole gather and does not fall back on the full array. With 8 gathered
    // there is no fourth request, so the last possible failure is index 2.
    struct row {
        s32 fail;
        u32 gathered;
        std::vector<u32> freed;
    } rows[] = {{0, 4, {}},
                {1, 4, {heap_at}},
                {2, 4, {heap_at + 0x400, heap_at}},
                {3, 4, {heap_at + 0x800, heap_at + 0x400, heap_at}},
                {2, 8, {heap_at + 0x400, heap_at}}};
    for (const row& r : rows) {
        wave_machine h;
        h.fail_alloc = r.fail;
        h.gathered = r.gathered;
        EXPECT_EQ(h.collect(), 0u) << r.fail;
        std::vector<u32> freed;
        for (const auto& c : h.rec.to(heap_free::address)) freed.push_back(c.a0);
        EXPECT_EQ(freed, r.freed) << r.fail;
    }
}

TEST(nearby_cells_collect, trusts_no_more_vertices_than_its_capacity) {
    wave_machine h;
    h.gathered = 8;
    // The collector claims 500 but wrote 8. The count is cut to the capacity of 8, which also
    // counts as a full array: no trimming, and 4 * 8 = 32 bytes of saved heights.
    h.reported = 500;
    const u32 record = h.collect();
    EXPECT_EQ(nearby_cells_record(h.ctx, record).count(), 8);
    EXPECT_EQ(h.allocated.size(), 3u);
    EXPECT_EQ(h.allocated[2][0], 32u);
}

TEST(nearby_cells_step, displaces_the_band_and_restores_the_rest) {
    for (const wave_image& image : images) {
        wave_machine h;
        // Radius 50, half width 100: band (-50)² = 2500 < d < 150² = 22500.
        h.params().set_band_width(200);
        const nearby_cells_record r = h.running(50, 4000, 2048, 400);
        map_vertex(h.ctx, vertex(0)).set_y(777);  // moved by other code: restored
        image.step(h.ctx, r.at);
        EXPECT_EQ(r.amplitude(), 6048) << image.name;
        // The amplitude grows before it is used: 4000 + 2048 = 6048 gives 5, while the old 4000 >>
        // 10 would give 3. Displacement is subtracted from the saved height, not the current one,
        // so repeated steps do not add up. Squared distances 1000 and 2000 lie below 2500 and are
        // restored.
        const s16 want[4] = {-100, -101, -102 - 5, -103 - 5};  // 6048 >> 10 = 5 for 3000 and 4000
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(map_vertex(h.ctx, vertex(k)).y(), want[k]) << image.name << " " << k;
        // The band was measured at radius 50; only afterwards does the growth of 50 move it to
        // 100.
        EXPECT_EQ(r.radius(), 100);
        // Past the turn radius the amplitude falls at half the rate.
        r.set_radius(401);
        image.step(h.ctx, r.at);
        EXPECT_EQ(r.amplitude(), 6048 - 1024);
        EXPECT_EQ(r.radius(), 451);
    }
}

TEST(nearby_cells_step, a_negative_inner_radius_still_bounds_the_band) {
    wave_machine h;
    h.params().set_band_width(160);
    // Radius 10: inner -70, 70² = 4900 < d < 90² = 8100; none of 1000..4000 is in it.
    const nearby_cells_record r = h.running(10, 0, 2048, 400);
    // Heights that differ from the saved ones show that vertices outside the band are written
    // back, not merely left alone. Squaring drops the sign of the inner radius, so vertices nearer
    // than 70 fall outside the band even though the inner radius is below zero.
    for (u32 k = 0; k < 4; ++k) map_vertex(h.ctx, vertex(k)).set_y(5);
    images[0].step(h.ctx, r.at);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(map_vertex(h.ctx, vertex(k)).y(), -100 - (s16)k) << k;
}

TEST(nearby_cells_step, pushes_then_hits_the_objects_in_the_ring) {
    wave_machine h;
    h.params().set_flags(nearby_cells_bits::push);
    h.params().set_band_width(200);
    // Radius 300: I = 200² = 40000, O = 400² = 160000; travelled (300 - 100)² = 40000.
    const nearby_cells_record r = h.running(300, 0, 0, 400);
    // Squared distances are 90000, 62500, 10000, 250000 and 40000. Only the first two lie strictly
    // between 40000 and 160000, and the last shows that a bound itself does not count.
    h.objects({{0, 0, 300}, {250, 0, 0}, {0, 0, 100}, {0, 0, 500}, {0, 0, 200}});
    images[1].step(h.ctx, r.at);
    // Object 0 (300) and 1 (250): pushed and hit; 2 (100) and 3 (500) neither; 4 (200)
    // sits on both bounds: neither.
    EXPECT_EQ(h.order, (std::vector<std::string>{"push", "hit", "push", "hit"}));
    // The push strength is the low 12 bits of the hit word shifted up by 7: 0x345 is 837, giving
    // 107136. Multiplied by a unit direction of 4096 this is 438829056, which still fits a signed
    // word.
    const s32 s = (0x345 & 0xfff) << 7;
    EXPECT_EQ(h.pushes[0], (pushed{object(0), 0, 0, 4096 * s, 30, 0}));
    EXPECT_EQ(h.pushes[1], (pushed{object(1), 4096 * s, 0, 0, 30, 0}));
    // The impact point is the object's own position, with x in the low half and y in the high half
    // of one word, and z = 30 + 300 = 330. The damage 0x2345 is the low 16 bits of the hit word
    // 0x12345.
    EXPECT_EQ(h.hits[0], (hit{owner_at, object(0), 0, (u32)16 | (u32)(u16)-20 << 16, 330, 6, 0x2345, 0}));
    EXPECT_EQ(h.hits[1].target, object(1));
    EXPECT_EQ(h.hits[1].impact_xy, (u32)(16 + 250) | (u32)(u16)-20 << 16);
}

TEST(nearby_cells_step, the_flags_choose_who_is_pushed_and_hit) {
    // Hits need no flag; push adds pushes to them, and player_only narrows both to the player.
    struct row {
        u32 flags;
        std::vector<u32> pushed, hit;
    } rows[] = {{0, {}, {0, 1}},
                {nearby_cells_bits::push, {0, 1}, {0, 1}},
                {nearby_cells_bits::player_only, {}, {1}},
                {nearby_cells_bits::player_only | nearby_cells_bits::push, {1}, {1}}};
    for (const row& r : rows) {
        wave_machine h;
        h.params().set_flags(r.flags);
        const nearby_cells_record rec = h.running(300, 0, 0, 400);
        // The second object is displaced along y only, so the ring test must count height as well:
        // 320² = 102400 lies within the bounds.
        h.objects({{0, 0, 300}, {0, 320, 0}});  // object 1 is the player
        images[5].step(h.ctx, rec.at);
        std::vector<u32> pushed, hit;
        for (const auto& p : h.pushes) pushed.push_back((p.object - objects_at) / 0x100);
        for (const auto& x : h.hits) hit.push_back((x.target - objects_at) / 0x100);
        EXPECT_EQ(pushed, r.pushed) << r.flags;
        EXPECT_EQ(hit, r.hit) << r.flags;
    }
}

TEST(nearby_cells_step, the_end_step_restores_and_frees_without_passes) {
    for (const wave_image& image : images) {
        wave_machine h;
        // Radius 1001 is just past the end radius of 1000, which makes this step the closing one.
        const nearby_cells_record r = h.running(1001, 100, 50, 400);
        for (u32 k = 0; k < 4; ++k) map_vertex(h.ctx, vertex(k)).set_y(9);
        // At distance 1000 this object lies in the ring from 901 to 1101 and would be hit by an
        // ordinary step, so an empty order list shows that the object pass was skipped.
        h.objects({{0, 0, 1000}});
        // Read before the step, because the step sets both pointers in the record to 0.
        const u32 entries = r.entries(), saved = r.saved_y();
        image.step(h.ctx, r.at);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(map_vertex(h.ctx, vertex(k)).y(), -100 - (s16)k) << image.name;
        std::vector<u32> freed;
        for (const auto& c : h.rec.to(heap_free::address)) freed.push_back(c.a0);
        // Only the two arrays are released, entries first. The record itself is not, so its fields
        // can still be read below.
        EXPECT_EQ(freed, (std::vector<u32>{entries, saved})) << image.name;
        EXPECT_EQ(r.entries(), 0u);
        EXPECT_EQ(r.saved_y(), 0u);
        EXPECT_EQ(r.radius(), 1001);
        EXPECT_EQ(r.amplitude(), 100);
        EXPECT_TRUE(h.order.empty());
        // Freed again (an owner stopping the wave late): nothing to restore or release.
        for (u32 k = 0; k < 4; ++k) map_vertex(h.ctx, vertex(k)).set_y(9);
        // The cleared pointers mark the wave as finished: the call count stays at 2 and the height
        // 9 survives, so a late free cannot overwrite the ground or release a block twice.
        image.free(h.ctx, r.at);
        EXPECT_EQ(h.rec.to(heap_free::address).size(), 2u);
        EXPECT_EQ(map_vertex(h.ctx, vertex(0)).y(), 9);
    }
}

TEST(nearby_cells_free, an_empty_record_frees_both_arrays) {
    wave_machine h;
    const nearby_cells_record r = h.running(100, 0, 0, 400);
    // With no vertices there is nothing to restore, but both arrays were still allocated and must
    // go back to the heap. Release depends on the pointers, not on the count.
    r.set_count(0);
    images[3].free(h.ctx, r.at);
    EXPECT_EQ(h.rec.to(heap_free::address).size(), 2u);
    EXPECT_EQ(map_vertex(h.ctx, vertex(0)).y(), -100);
}
