/*
 * Checks the calls that tie an actor to a ring of linked zones, lay a route of points through it,
 * step the current zone along that route and apply a zone's flags and colour to the object.
 * path_fixture builds the ring in guest memory and stands in for the link lookup and the
 * containment test, so the code under test walks the zones through the fixture's map and box. A
 * routing test places the object and binds the actor, lays the route with follow and reads it back
 * from the track record. The later tests call the clamp, plane and ring-walk functions directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/level_ref.h"
#include "game/records/model_instance.h"
#include "game/records/track_record.h"
#include "game/records/view_item.h"
#include "game/records/zone.h"
#include "tests/game/main/motion_fixture.h"
#include "tests/support/general_turn.h"

namespace {

using point = std::array<s16, 3>;

// Rows of a rotation by a quarter turn about y: local x = -world z, local z = world x.
constexpr s16 quarter_turn[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};
// Matrix entries are fixed point with 4096 as one.
constexpr s16 identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

// An actor on a ring of path zones laid along x (zone i centred at x = 1000 i,
// 1000 wide), with stand-ins for the level refs (a map of links) and for the
// zone test (a box in x and z).
struct path_fixture : motion_fixture {
    static constexpr u32 actor_at = 0x80184000, track_at = 0x80184400, zones_at = 0x80190000,
                         target_at = 0x80185000, point_at = 0x80185100, model_at = 0x80185200,
                         item_at = 0x80185300, colour_at = 0x80185400;
    actor_record a{m.ctx, actor_at};
    track_record t{m.ctx, track_at};
    // Keyed by the address of the zone that holds the link. A zone absent from the map resolves to
    // 0, which is how a test gets a link that names nothing.
    std::map<u32, u32> links;
    // Counts containment tests, so that a walk caught in a loop can be shown to end at the step
    // limit.
    u32 contains_calls = 0;

    // Zone i links to i + 1 and the last zone back to zone 0. A ring of 1 therefore links to
    // itself, and a test that wants an open end has to undo that link.
    explicit path_fixture(u32 ring = 5) : motion_fixture(2) {
        o.set_actor(actor_at);
        o.set_track(track_at);
        t.set_entries(track_at + track_record::record_size);
        class_descriptor(m.ctx, class_at).set_track_count(16);
        current_object.set(m.ctx, obj_at);
        for (u32 i = 0; i < ring; ++i) {
            const zone z = at(i);
            matrix(i, identity);
            z.set_centre(0, (s32)(1000 * i));
            z.set_half_extent(0, 500);
            z.set_half_extent(1, 400);
            z.set_half_extent(2, 500);
            z.set_flags(zone_bits::path);
            link(i, (i + 1) % ring);
        }
        log.watch(level_ref_resolve::address, 0, [this](guest_context& c) {
            const auto it = links.find(c.a0());
            c.v0() = it == links.end() ? 0 : it->second;
        });
        log.watch(zone_contains_point::address, 0, [this](guest_context& c) {
            ++contains_calls;
            // The point comes first, as 32-bit words, and the zone second. Height is not tested
            // and the zone's rotation is ignored, so turning a zone does not change what it holds.
            const zone z(c, c.a1());
            const s32 x = (s32)guest_read32(c, c.a0()), zz = (s32)guest_read32(c, c.a0() + 8);
            c.v0() = std::abs(x - z.centre(0)) <= z.half_extent(0) && std::abs(zz - z.centre(2)) <= z.half_extent(2);
        });
    }
    zone at(u32 i) const { return zone(m.ctx, zones_at + zone::record_size * i); }
    void matrix(u32 i, const s16 (&r)[9]) {
        for (u32 k = 0; k < 9; ++k) at(i).set_rotation(k, r[k]);
    }
    // Every zone's crossing direction (local z) along x, as along a corridor.
    void corridor(u32 ring) {
        // Only the third row changes, to (4096, 0, 0), while the first row stays the same vector,
        // so this is not a true rotation. It makes the crossing direction meet each plane
        // squarely: a point keeps its y and z and takes the x of the next centre. With identity
        // rows the move would run parallel to the plane.
        for (u32 i = 0; i < ring; ++i) {
            at(i).set_rotation(6, 4096);
            at(i).set_rotation(8, 0);
        }
    }
    // A link has two halves, the type in the zone's record and the destination in the map. Tests
    // break a link by clearing the type or by erasing the map entry.
    void link(u32 i, u32 j) {
        level_ref(m.ctx, at(i).at).set_type(level_ref_type::zone);
        links[at(i).at] = at(j).at;
    }
    // Binds the actor to the ring with zone `cur` current.
    void bind(u32 cur) {
        // Replaces all the path flags, so a test that needs more of them sets them after this
        // call.
        a.set_path_flags(actor_path_bits::following);
        a.set_path(at(0).at);
        a.set_path_zone(at(cur).at);
    }
    // The route starts where the object stands, so place and bind come before this. Bits given in
    // `mode` turn up in the track's flags.
    void follow(point target, u32 mode = 0) {
        for (u32 i = 0; i < 3; ++i) short_vector(m.ctx, target_at).set_v(i, target[i]);
        call<actor_follow_path>(m.ctx, mode, target_at);
    }
    // Takes as many entries as the track counts, so comparing the result also catches a missing or
    // an extra point.
    std::vector<point> route() const {
        std::vector<point> out;
        for (u32 i = 0; i < t.count(); ++i) out.push_back({t.point(i).pos(0), t.point(i).pos(1), t.point(i).pos(2)});
        return out;
    }
};

}  // namespace

TEST(actor_paths, attach_finds_the_path_and_the_zone_holding_the_object) {
    struct case_ { u32 found; s32 x; u32 want_zone; u16 want_flags; };
    // x = 2100 lies in zone 2, which spans 1500 to 2500. x = 9000 is beyond the ring, which ends
    // at 4500, so the path's first zone becomes the current one. In the last case the search finds
    // no path and both addresses end as 0; the 99 is not used.
    for (case_ c : {case_{1, 2100, 2, 1}, case_{1, 9000, 0, 1}, case_{0, 0, 99, 0}}) {
        path_fixture f;
        auto& find = stub_at<level_ref_find>(c.found ? f.at(0).at : 0);
        // Stale values, so that the expected flags and the segment of 0 can only come from the
        // call, also when no path is found.
        f.a.set_path_flags(7);
        f.a.set_path_segment(3);
        f.place(c.x, 0, 0);
        call<actor_path_attach>(f.m.ctx);
        ASSERT_EQ(find.calls.size(), 1u);
        EXPECT_EQ(find.calls[0].a[0], 16u);
        EXPECT_EQ(find.calls[0].a[1], 0x800u);
        EXPECT_EQ(find.calls[0].a[2], 0u);
        EXPECT_EQ(f.a.path_flags(), c.want_flags) << c.x;
        EXPECT_EQ(f.a.path_segment(), 0u);
        EXPECT_EQ(f.a.path(), c.found ? f.at(0).at : 0u);
        EXPECT_EQ(f.a.path_zone(), c.found ? f.at(c.want_zone).at : 0u) << c.x;
    }
    // An object without an actor record (or no current object) is left alone:
    // no search and no write through word 0.
    for (bool no_object : {false, true}) {
        path_fixture f;
        auto& find = stub_at<level_ref_find>(f.at(0).at);
        if (no_object) current_object.set(f.m.ctx, 0);
        else f.o.set_actor(0);
        call<actor_path_attach>(f.m.ctx);
        EXPECT_TRUE(find.calls.empty()) << no_object;
        for (u32 a = 0; a < 0x100; a += 4) EXPECT_EQ(guest_read32(f.m.ctx, a), 0u) << a;
    }
}

TEST(actor_paths, without_a_path_or_inside_the_current_zone_the_target_is_the_only_point) {
    for (bool bound : {false, true}) {
        path_fixture f;
        f.place(2050, -7, 10);
        if (bound) f.bind(2);
        // Zone 2 spans 1500 to 2500 and holds both the start at 2050 and the target at 2300, so no
        // plane has to be crossed. The route and backward bits stand for an earlier route: a bound
        // actor has to lose them, or the zone step would follow a route that is no longer there.
        f.a.set_path_flags(f.a.path_flags() | actor_path_bits::route | actor_path_bits::backward);
        f.follow({2300, 5, -40}, 0x40);
        EXPECT_EQ(f.route(), (std::vector<point>{{2300, 5, -40}})) << bound;
        EXPECT_EQ(f.t.flags(), 0x40u | track_bits::reset_marks);
        EXPECT_EQ(f.t.start(0), 2050);
        if (bound) {
            EXPECT_EQ(f.a.path_flags(), actor_path_bits::following);
        }
    }
}

TEST(actor_paths, routes_go_the_shorter_way_round_with_a_point_on_each_zone_plane) {
    struct case_ { u32 ring, cur, goal; std::vector<point> want; bool backward; };
    const case_ cases[] = {
        // Two ahead and three behind: forward.
        {5, 0, 2, {{1000, 0, 30}, {2000, 0, 30}, {2100, 5, 40}}, false},
        // One behind, four ahead: backward across zone 4's plane.
        {5, 0, 4, {{4000, 0, 30}, {4100, 5, 40}}, true},
        // Two either way: forward.
        {4, 0, 2, {{1000, 0, 30}, {2000, 0, 30}, {2100, 5, 40}}, false},
    };
    // In the ring of 5, zone 2 is two links forward or three back from zone 0, and zone 4 is four
    // forward or one back. In the ring of 4, zone 2 is two links either way and the tie goes
    // forward. Each zone entered adds a point on its centre plane, the goal zone included, and the
    // target comes last.
    for (const case_& c : cases) {
        path_fixture f(c.ring);
        f.corridor(c.ring);
        f.place(100, 0, 30);
        f.bind(c.cur);
        // A leftover segment: a new route has to start again from 0, since zone steps are found by
        // comparing this value with the track's.
        f.a.set_path_segment(9);
        f.follow({(s16)(1000 * c.goal + 100), 5, 40});
        EXPECT_EQ(f.route(), c.want) << c.goal;
        EXPECT_EQ(f.a.path_flags(), actor_path_bits::following | actor_path_bits::route |
                                        (c.backward ? actor_path_bits::backward : 0)) << c.goal;
        EXPECT_EQ(f.a.path_segment(), 0u);
        EXPECT_EQ(f.a.path_zone(), f.at(c.cur).at);  // the route moves it, not the call
    }
}

TEST(actor_paths, a_target_off_the_ring_goes_to_the_clamped_point_or_holds) {
    // One zone with no link; its clamp limit along x is 300. The target lies
    // 700 beyond the clamped point; a start 749 or 750 from the target.
    struct case_ { s32 start_x; bool hold; };
    // The half extent of 400 gives a limit of 300, three quarters of it. From 251 the target is
    // 749 away, so going to the clamped point would gain only 49 and the actor holds; from 250 the
    // gain is 50 and it goes.
    for (case_ c : {case_{251, true}, case_{250, false}}) {
        path_fixture f(1);
        level_ref(f.m.ctx, f.at(0).at).set_type(0);
        f.at(0).set_half_extent(0, 400);
        f.place(c.start_x, 0, 0);
        f.bind(0);
        f.follow({1000, 0, 0});
        // Holding still lays a track: its single point is the actor's own position and the track
        // is marked finished.
        const point want = c.hold ? point{(s16)c.start_x, 0, 0} : point{300, 0, 0};
        EXPECT_EQ(f.route(), std::vector<point>{want}) << c.start_x;
        EXPECT_EQ((f.t.flags() & track_bits::finished) != 0, c.hold);
        EXPECT_EQ(f.a.path_flags(), actor_path_bits::following);
    }
}

TEST(actor_paths, the_current_zone_steps_once_per_segment_change_in_the_route_direction) {
    struct case_ { u16 flags; u32 track_flags; u16 segment; u32 want; };
    const u16 fwd = actor_path_bits::following | actor_path_bits::route;
    const case_ cases[] = {
        {fwd, 0, 3, 3},                                       // forward, one zone for two segments
        {(u16)(fwd | actor_path_bits::backward), 0, 3, 1},   // backward
        {fwd, track_bits::finished, 3, 2},                    // holding: unchanged
        {fwd, 0, 1, 2},                                       // the segment already seen
        {actor_path_bits::following, 0, 3, 2},                // no route laid
    };
    for (const case_& c : cases) {
        path_fixture f;
        f.bind(2);
        f.a.set_path_flags(c.flags);
        f.a.set_path_segment(1);
        f.t.set_flags(c.track_flags);
        f.t.set_segment(c.segment);
        call<actor_path_track_node>(f.m.ctx);
        EXPECT_EQ(f.a.path_zone(), f.at(c.want).at) << c.flags << " " << c.track_flags << " " << c.segment;
        // The segment seen is stored together with a zone step: the finished and no-route cases
        // keep 1 although the track is at 3. A wanted zone of 2, the starting zone, therefore
        // stands for no change.
        EXPECT_EQ(f.a.path_segment(), c.want == 2 ? 1u : c.segment);
    }
}

TEST(actor_paths, the_zone_holding_the_actor_sets_flags_and_colour_leaving_it_restores_the_class) {
    path_fixture f;
    f.bind(1);
    class_descriptor cls(f.m.ctx, motion_fixture::class_at);
    cls.set_flags_c(0x100);
    cls.set_flags_d(0x40);
    f.o.set_colour(path_fixture::colour_at);
    f.o.set_model_instance(path_fixture::model_at);
    // The colour is read back from the view item, which the object reaches through its model
    // instance, so both references are set before the first call.
    model_instance(f.m.ctx, path_fixture::model_at).set_view_item(path_fixture::item_at);
    const view_item item(f.m.ctx, path_fixture::item_at);
    // One word holds two intensities, low half first: 0x00200010 gives 0x10 and 0x20. The other
    // word gives the third, 0x30.
    global_colour.set(f.m.ctx, 0x00200010);
    global_colour_b.set(f.m.ctx, 0x30);
    const zone z = f.at(1);
    z.set_colour(0, 128);
    z.set_colour(1, 64);
    z.set_colour(2, 255);
    // The old 0x1e bits have to go and 0x1 has to survive. The zone's effect bits 0x5 arrive one
    // place higher, as 0x2 | 0x8, next to the class's 0x100.
    f.o.set_flags_c(0x1e | 0x1);
    f.o.set_flags_d(0x8);
    auto colour = [&] { return point{item.intensity(0), item.intensity(1), item.intensity(2)}; };

    f.place(1000, 0, 0);
    z.set_path_effects(0x5 | path_effect::global_colour);
    call<actor_path_check_reached>(f.m.ctx);
    EXPECT_EQ(f.o.flags_c(), 0x1u | 0x100 | 0x2 | 0x8);
    EXPECT_EQ(f.o.flags_d(), 0x40u | 0x8);
    EXPECT_EQ(colour(), (point{0x10, 0x20, 0x30}));

    z.set_path_effects(path_effect::global_colour | path_effect::zone_colour);  // the later write wins
    call<actor_path_check_reached>(f.m.ctx);
    // Zone colours are scaled by 32: 128 gives 4096, 64 gives 2048 and 255 gives 8160.
    EXPECT_EQ(colour(), (point{4096, 2048, 8160}));

    z.set_path_effects(path_effect::zone_colour);
    // Spoils one intensity, so that finding 4096 again shows a fresh write and not the value left
    // by the previous call.
    item.set_intensity(0, 1);
    call<actor_path_check_reached>(f.m.ctx);
    EXPECT_EQ(f.o.flags_d(), 0x40u);
    EXPECT_EQ(colour(), (point{4096, 2048, 8160}));

    f.place(5000, 0, 0);  // outside: class defaults, the colour stays
    f.o.set_flags_c(0x1e | 0x1);
    f.o.set_flags_d(0x8 | 0x4);
    // A 1 that outlives the call shows that the colour was not written. In flags_d the 0x8 is
    // dropped but 0x4 is kept.
    item.set_intensity(0, 1);
    call<actor_path_check_reached>(f.m.ctx);
    EXPECT_EQ(f.o.flags_c(), 0x1u | 0x100);
    EXPECT_EQ(f.o.flags_d(), 0x40u | 0x4);
    EXPECT_EQ(item.intensity(0), 1);
}

TEST(actor_paths, clamp_in_the_zone_frame) {
    path_fixture f;
    const zone z = f.at(0);
    f.matrix(0, quarter_turn);
    z.set_centre(0, 1000);
    z.set_centre(1, -50);
    z.set_centre(2, 2000);
    z.set_half_extent(0, 400);  // along world -z: limit 300
    z.set_half_extent(1, 800);
    z.set_half_extent(2, 200);  // along world x: limit 150
    // The first point is (500, 50, 100) from the centre, so local x = -100 and z = 500; only z is
    // cut, to 150, giving world x = 1150. The third is (-1000, 50, 1000) away, local x = -1000 and
    // z = -1000, cut to -300 and -150, which turn back into world x = 850 and z = 2300. The y
    // offsets stay inside their limit.
    const std::pair<point, point> cases[] = {{{1500, 0, 2100}, {1150, 0, 2100}},
                                             {{1100, -40, 1900}, {1100, -40, 1900}},
                                             {{0, 0, 3000}, {850, 0, 2300}}};
    for (auto [in, want] : cases) {
        for (u32 i = 0; i < 3; ++i) short_vector(f.m.ctx, path_fixture::point_at).set_v(i, in[i]);
        call<zone_clamp_point>(f.m.ctx, z.at, 0u, path_fixture::point_at, path_fixture::target_at);
        point got;
        for (u32 i = 0; i < 3; ++i) got[i] = short_vector(f.m.ctx, path_fixture::target_at).v(i);
        EXPECT_EQ(got, want) << in[0];
    }
}

TEST(actor_paths, points_move_onto_the_next_zone_plane_and_a_parallel_move_takes_the_processor_quotient) {
    struct case_ { s16 b_normal[3]; s16 a_axis[3]; point in, want; };
    const case_ cases[] = {
        {{4096, 0, 0}, {4096, 0, 0}, {100, 20, 30}, {1000, 20, 30}},
        {{2896, 0, 2896}, {4096, 0, 0}, {100, 0, 100}, {900, 0, 100}},  // the plane x + z = 1000
        {{4096, 0, 0}, {0, 0, 4096}, {100, 0, 30}, {100, 0, 29}},      // quotient -1
        {{4096, 0, 0}, {0, 0, 4096}, {2000, 0, 30}, {2000, 0, 31}},    // quotient +1
    };
    // On the slanted plane the point has x + z = 200, 800 short of 1000, so it moves 800 along x
    // to 900. In the last two cases the divisor is 0, for which a MIPS division leaves -1 when the
    // dividend is zero or more and 1 when it is negative, where C++ leaves the result undefined.
    // The point then moves one unit along its axis: z goes from 30 to 29 before the plane and to
    // 31 beyond it.
    for (const case_& c : cases) {
        path_fixture f;
        const zone a = f.at(0), b = f.at(1);
        b.set_centre(0, 1000);
        for (u32 i = 0; i < 3; ++i) {
            b.set_rotation(i, c.b_normal[i]);
            a.set_rotation(6 + i, c.a_axis[i]);
        }
        for (u32 i = 0; i < 3; ++i) short_vector(f.m.ctx, path_fixture::point_at).set_v(i, c.in[i]);
        call<path_point_to_zone_plane>(f.m.ctx, a.at, b.at, path_fixture::point_at);
        point got;
        for (u32 i = 0; i < 3; ++i) got[i] = short_vector(f.m.ctx, path_fixture::point_at).v(i);
        EXPECT_EQ(got, c.want) << c.in[0];
    }
    // Both zones turned about more than one axis: the point moves along A's
    // third row D onto the plane through B's centre C across B's first row N,
    // P + D (C - P).N / D.N, here worked in doubles.
    path_fixture f;
    const zone a = f.at(0), b = f.at(1);
    const general_turn ta = turned(0x155, 0xe3), tb = turned(0x2aa, -0x100, 0x80);
    ta.store(a, &zone::set_rotation);
    tb.store(b, &zone::set_rotation);
    const s32 centre[3] = {1000, 200, -300}, in[3] = {100, 50, 30};
    for (u32 i = 0; i < 3; ++i) {
        b.set_centre(i, centre[i]);
        short_vector(f.m.ctx, path_fixture::point_at).set_v(i, (s16)in[i]);
    }
    call<path_point_to_zone_plane>(f.m.ctx, a.at, b.at, path_fixture::point_at);
    double cn = 0, dn = 0;
    for (u32 i = 0; i < 3; ++i) cn += (centre[i] - in[i]) * tb.d(0, i), dn += ta.d(2, i) * tb.d(0, i);
    // Rounding in the 16-bit rows is magnified by 1 / D.N, so a tolerance of 2 is only fair while
    // the divisor is well away from 0.
    ASSERT_GT(std::abs(dn), 0.3);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NEAR(short_vector(f.m.ctx, path_fixture::point_at).v(i), in[i] + ta.d(2, i) * cn / dn, 2) << i;
}

TEST(actor_paths, ring_walks_end_on_open_chains_loops_and_empty_links) {
    // 0 -> 1 -> 2 -> 1: a chain that never comes back to zone 0.
    {
        path_fixture f(3);
        f.link(2, 1);
        // x = -9000 lies in no zone, so the search keeps walking. It circles between zones 1 and 2
        // without meeting zone 0 again, and only the step limit ends it.
        guest_write32(f.m.ctx, path_fixture::point_at, (u32)-9000);
        EXPECT_EQ(call<path_zone_find_containing>(f.m.ctx, f.at(0).at, path_fixture::point_at), 0u);
        EXPECT_LE(f.contains_calls, path_ring_step_limit);
        // No link leads to zone 0, so it counts as its own previous zone. Zones 0 and 2 both lead
        // to zone 1, but a walk that starts at 1 meets 2. From zone 2 the forward walk never
        // reaches 0, so the answer is backward.
        EXPECT_EQ(call<path_zone_prev>(f.m.ctx, f.at(0).at), f.at(0).at);
        EXPECT_EQ(call<path_zone_prev>(f.m.ctx, f.at(1).at), f.at(2).at);
        EXPECT_EQ(call<path_backward_shorter>(f.m.ctx, f.at(2).at, f.at(0).at), 1u);
    }
    // 0 -> 1 -> 2 whose link names nothing: zone 2 is its own next.
    {
        path_fixture f(3);
        // The link's type still says zone while the lookup now gives 0, and that 0 must not be
        // taken for a zone address.
        f.links.erase(f.at(2).at);
        EXPECT_EQ(call<path_zone_next>(f.m.ctx, f.at(2).at), f.at(2).at);
        EXPECT_EQ(call<path_zone_prev>(f.m.ctx, f.at(0).at), f.at(0).at);
        // Going forward from zone 1 sticks at zone 2 and never meets zone 0, so the answer is
        // backward. From zone 0, zone 2 is two links ahead, so it is forward.
        EXPECT_EQ(call<path_backward_shorter>(f.m.ctx, f.at(1).at, f.at(0).at), 1u);
        EXPECT_EQ(call<path_backward_shorter>(f.m.ctx, f.at(0).at, f.at(2).at), 0u);
        // Routes still run along what there is of the chain.
        f.corridor(3);
        f.place(100, 0, 30);
        f.bind(0);
        f.follow({2100, 5, 40});
        EXPECT_EQ(f.route(), (std::vector<point>{{1000, 0, 30}, {2000, 0, 30}, {2100, 5, 40}}));
        EXPECT_EQ(f.a.path_flags(), actor_path_bits::following | actor_path_bits::route);
    }
}
