// The character's upkeep and actions: seeking a charge at the edges of its
// tests, the guard, hits while guarding, the collision parts, the ground
// push, the wave in the upkeep, the alert, flinch and life bits, the bounded
// wander and the carry of a charge.
#include "tests/game/overlays/area5_character/area5_fixture.h"

#include "game/records/map_vertex.h"
#include "game/records/nearby_cells_record.h"
#include "tests/game/low_ram_sentinel.h"
#include "tests/support/general_turn.h"

using namespace area5_test;

namespace {

// One charge to place for a seek test. The character stands at the origin, so x, y and z are also
// the offsets from it. A claimed charge still exists in the scene; only its answer to the query
// message differs.
struct seek_charge_at {
    s32 x, y, z;
    bool claimed;
};
// A seek expectation. The result is the distance to the chosen charge less 600, so 2999 gives
// 2399. It is 0 both when nothing is found and when the charge is exactly 600 away, so chosen is
// needed to tell those two apart.
struct seek_case {
    const char* name;
    std::vector<seek_charge_at> charges;
    s32 result;
    int chosen;     // -1 none
    s32 target_x;   // the track's point on the x axis
};

}  // namespace

TEST(area5_actions, seek_charge_takes_the_nearest_free_charge_within_3000_and_100_in_height) {
    // The track ends 600 short of the charge on the straight line to it. In the 99 row the
    // distance is 1004 after truncation, the way to go is 404, and x becomes 1000 * 404 / 1004 =
    // 402. A charge nearer than 600 gives a negative way, so the character backs off to -300. At
    // distance 0 there is no direction, and x stays 0.
    const seek_case cases[] = {
        {"3000 away", {{3000, 0, 0, false}}, 0, -1, 0},
        {"2999 away", {{2999, 0, 0, false}}, 2399, 0, 2399},
        {"100 in height", {{1000, 100, 0, false}}, 0, -1, 0},
        {"99 in height", {{1000, 99, 0, false}}, 404, 0, 402},  // dist 1004
        {"a tie goes to the first", {{0, 0, 1000, false}, {1000, 0, 0, false}}, 400, 0, 0},
        {"the nearest wins", {{2000, 0, 0, false}, {1000, 0, 0, false}}, 400, 1, 400},
        {"a claimed one is skipped", {{2000, 0, 0, false}, {1000, 0, 0, true}}, 1400, 0, 1400},
        {"nearer than 600", {{300, 0, 0, false}}, -300, 0, -300},
        {"exactly 600", {{600, 0, 0, false}}, 0, 0, 0},
        {"at the character's place", {{0, 0, 0, false}}, -600, 0, 0},
    };
    for (const seek_case& c : cases) {
        SCOPED_TRACE(c.name);
        area5_fixture m;
        std::vector<s32> claimed_ids;
        for (u32 k = 0; k < c.charges.size(); ++k) {
            const seek_charge_at& s = c.charges[k];
            m.add_charge(k, s.x, s.y, s.z);
            // Charge k is addressed by the id 0x900 + k, the same id the claim is checked against
            // below.
            if (s.claimed) claimed_ids.push_back((s32)(0x900 + k));
        }
        // Stands in for the charges' message handler: a query (message 1) to a claimed charge
        // answers 2, as the real handler does once its claim bit is set. The other sends keep the
        // default answer 0, which reads as free.
        m.rec.watch(object_send_message::address, 0, [&](guest_context& g) {
            for (s32 id : claimed_ids)
                if ((s32)g.a0() == id && g.a1() == 1) g.v0() = 2;
        });
        // A marker that is no charge's address. A search that finds nothing must leave it in place
        // instead of storing 0.
        m.block().set_charge(0x1234);
        EXPECT_EQ(call<area5_char_seek_charge_tovak5a>(m.ctx), c.result);
        const auto tracks = m.rec.to(object_track_start::address);
        if (c.chosen < 0) {
            EXPECT_EQ(tracks.size(), 0u);
            EXPECT_EQ(m.block().charge(), 0x1234u);
            continue;
        }
        EXPECT_EQ(m.block().charge(), charge_object((u32)c.chosen));
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].a2, 1u);
        EXPECT_EQ(track_point(m.ctx, tracks[0].a1).pos(0), c.target_x);
        // Queries and the claim go through the same send, so only the last message is checked: it
        // must be the claim (message 0), sent to the chosen charge and not to a rejected one.
        const auto claims = m.rec.to(object_send_message::address);
        ASSERT_FALSE(claims.empty());
        EXPECT_EQ(claims.back().a0, (u32)(0x900 + c.chosen));
        EXPECT_EQ(claims.back().a1, 0u);
    }
}

// The lower edge of the guard's random length: a remainder of 0 must still give a guard of 30,
// with state bit 0x80 set for as long as the guard runs.
TEST(area5_actions, a_guard_of_a_multiple_of_120_lasts_30_ticks) {
    area5_fixture m;
    u32 seed = 1;
    while (random_after(seed) % 120 != 0) ++seed;
    // The seed found by the loop is stored just before the start, so the guard's draw is the value
    // the loop tested. A draw added in between would break this.
    game_random_seed.set(m.ctx, seed);
    call<area5_char_guard_start_tovak5a>(m.ctx);
    EXPECT_EQ(m.block().guard(), 30);
    EXPECT_EQ(m.state() & 0x80, 0x80u);
    // Thirty ticks answer 1, and the thirty-first answers 0. The guard bit is checked clear after
    // that last one, so a caller can go by the answer alone.
    for (int n = 1; n <= 30; ++n) EXPECT_EQ(call<area5_char_guard_tick_ti>(m.ctx), 1u) << n;
    EXPECT_EQ(call<area5_char_guard_tick_ti>(m.ctx), 0u);
    EXPECT_EQ(m.state() & 0x80, 0u);
}

namespace {
// One hit or kill sent to the character. The sound and the passing on to the default handler are
// separate expectations, because a guarded hit from the front plays the sound but goes no further.
struct event_case {
    const char* name;
    u16 type;
    u32 hit_flags;
    bool guarding;
    s32 yaw;  // A - B
    bool sound, handled;
};
}  // namespace

TEST(area5_actions, hits_from_the_front_are_ignored_while_guarding) {
    // The guard covers differences below 1024 or above 3072, a quarter turn to either side when a
    // full turn is 4096; both limits themselves count as unguarded. The last two rows come from
    // straight ahead at yaw 0 and are still handled, silently, so flag 8 and type 2 pass the
    // guard.
    const event_case cases[] = {
        {"not guarding", 1, 0, false, 0, true, true},    {"guard, d 1023", 1, 0, true, 1023, true, false},
        {"guard, d 1024", 1, 0, true, 1024, true, true}, {"guard, d 3072", 1, 0, true, 3072, true, true},
        {"guard, d 3073", 1, 0, true, 3073, true, false}, {"flag 8", 1, 0x8, true, 0, false, true},
        {"a kill", 2, 0, true, 0, false, true},
    };
    for (const event_case& c : cases) {
        SCOPED_TRACE(c.name);
        area5_fixture m;
        const object_event e(m.ctx, 0x80197000);
        e.set_type(c.type);
        e.set_hit_flags(c.hit_flags);
        m.block().set_state(c.guarding ? 0x80 : 0);
        // The whole difference is put into the first of the two yaw answers, so the row's yaw is
        // the A - B that the handler works out.
        m.yaw_answer[0] = c.yaw;
        // A fixed seed lets the sound be worked out again below: the low bit of the next random
        // value picks 302 or 303.
        game_random_seed.set(m.ctx, 7);
        call<area5_char_event_tovak5a>(m.ctx, e);
        const auto sounds = m.rec.to(sound_play::address);
        ASSERT_EQ(sounds.size(), c.sound ? 1u : 0u);
        if (c.sound) { EXPECT_EQ(sounds[0].a0, 302 + (random_after(7) & 1)); }
        EXPECT_EQ(m.rec.to(object_event_default::address).size(), c.handled ? 1u : 0u);
    }
}

TEST(area5_actions, a_guard_faces_along_the_third_column_laid_flat) {
    // Turned about all three axes: the facing is the x and z of the third
    // column, (1924, 0, 3333) (the third row's x is -1343).
    area5_fixture m;
    // The nine values run row by row, so the third column is at 2, 5 and 8. With a turn about all
    // three axes it differs from the third row, and mixing up the two would show in x.
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 k = 0; k < 9; ++k) m.object().set_rotation(k, turn[k]);
    const object_event e(m.ctx, 0x80197000);
    e.set_type(1);
    e.set_hit_flags(0);
    m.block().set_state(0x80);
    s32 facing[3] = {};
    // The handler asks for two angles. Only the one measured from the zero vector is given the
    // facing, and it is copied during the call so that later use of that memory cannot change it.
    m.rec.watch(angles_toward_point::address, 0, [&](guest_context& c) {
        if (c.a0() == zero_vector)
            for (u32 i = 0; i < 3; ++i) facing[i] = long_vector(c, c.a1()).v(i);
    });
    call<area5_char_event_tovak5a>(m.ctx, e);
    ASSERT_EQ(m.rec.to(angles_toward_point::address).size(), 2u);
    EXPECT_EQ(facing[0], turn[2]);
    // The column's own y is -1401 here, so a 0 shows that the facing was flattened before the
    // angle was taken.
    EXPECT_EQ(facing[1], 0);
    EXPECT_EQ(facing[2], turn[8]);
}

TEST(area5_actions, parts_set_switches_on_only_for_exactly_1) {
    // The first three numbers are the arguments, the last three the flags expected on parts 1 to
    // 3. On gives 24 for each part; off gives 0 for part 1 but 8 for parts 2 and 3. The argument 2
    // counts as off, and the last row shows that the parts switch independently.
    const u32 cases[][6] = {{2, 2, 2, 0, 8, 8}, {1, 1, 1, 24, 24, 24}, {0, 1, 0, 0, 24, 8}};
    for (const auto& c : cases) {
        area5_fixture m;
        call<area5_char_parts_set_tovak5a>(m.ctx, c[0], c[1], c[2]);
        for (u32 n = 1; n <= 3; ++n) EXPECT_EQ(m.prim(n).flags(), c[2 + n]);
        // Bit 0x8000 asks for a refresh of the body, and it is expected even when no part was
        // switched on.
        EXPECT_EQ(collision_body(m.ctx, body_at).summary(), 0x8000);
    }
}

TEST(area5_actions, the_ground_push_moves_vertices_ahead_and_skips_without_a_buffer) {
    // A ground vertex with the distance the collector reports for it, which is squared: 22201 is
    // 149 * 149. The push uses this stored number, so it has to agree with x by hand.
    struct vertex_case {
        s16 x, y;
        u32 distance;
        s16 x_after, y_after;
    };
    // Facing along x; bone 3 at the origin: the centre is (128, 0, 0).
    const vertex_case vertices[] = {
        {128, 200, 0, 328, 200},      // at the centre: 200 along the facing
        {128 + 149, 200, 22201, 277 + 125, 200},
        {128 + 150, 200, 22500, 278, 200},  // 150 across the plane: stays
        {128, 150, 0, 128, 150},      // only 150 above the character: stays
    };
    for (bool buffer : {true, false}) {
        for (u32 count : {0u, 4u}) {
            SCOPED_TRACE(testing::Message() << buffer << " " << count);
            area5_fixture m;
            // These three set the x and z of the facing to (4096, 0). The centre lies facing >> 5
            // from the bone, which gives the 128.
            m.object().placement().set_m(0, 0);
            m.object().placement().set_m(2, 4096);
            m.object().placement().set_m(8, 0);
            // An answer of 0 plays a failed allocation. The push must then neither collect nor
            // free.
            stub_at<heap_alloc>(buffer ? heap_block_at : 0);
            for (u32 k = 0; k < 4; ++k) {
                const map_vertex v(m.ctx, vertices_at + 8 * k);
                v.set_x(vertices[k].x), v.set_y(vertices[k].y), v.set_z(0);
                const nearby_cells_entry e(m.ctx, heap_block_at + 8 * k);
                e.set_vertex(v.at);
                e.set_distance(vertices[k].distance);
            }
            // The stub only returns the count; the entries were written into the buffer
            // beforehand. With a count of 0 they are still there, so a push that ignored the count
            // would move vertices.
            auto& collect = stub_at<world_geometry_collect_coarse>(count);
            call<area5_char_ground_push_tovak5a>(m.ctx);
            ASSERT_EQ(collect.calls.size(), buffer ? 1u : 0u);
            // The buffer is freed once even when the collection came back empty.
            EXPECT_EQ(m.rec.to(heap_free::address).size(), buffer ? 1u : 0u);
            if (!buffer) continue;
            EXPECT_EQ(long_vector(m.ctx, collect.calls[0].a[0]).x(), 128);
            EXPECT_EQ(collect.calls[0].a[1], 400u);
            EXPECT_EQ(collect.calls[0].a[2], 50u);
            for (u32 k = 0; k < 4; ++k) {
                const map_vertex v(m.ctx, vertices_at + 8 * k);
                EXPECT_EQ(v.x(), count ? vertices[k].x_after : vertices[k].x) << k;
                EXPECT_EQ(v.y(), vertices[k].y_after) << k;
            }
        }
    }
}

TEST(area5_actions, the_ground_push_follows_a_turned_facing_in_all_three_axes) {
    // Turned about all three axes: the facing F is the third column (1924,
    // -1401, 3333), so the centre lies F >> 5 = (60, -44, 104) from bone 3
    // (at the origin); a vertex there, 200 up and 0 away, moves by
    // (400 x F) >> 13.
    area5_fixture m;
    const auto turn = turned_degrees(30, 20, 25);
    for (u32 k = 0; k < 9; ++k) m.object().set_rotation(k, turn[k]);
    stub_at<heap_alloc>(heap_block_at);
    // The shift rounds down, also for negative values: -1401 >> 5 is -44, not -43.
    const s32 centre[3] = {60, -44, 104};
    const map_vertex v(m.ctx, vertices_at);
    // The height of 200 is measured from the character and not from the centre, whose y is -44.
    v.set_x((s16)centre[0]), v.set_y(200), v.set_z((s16)centre[2]);
    const nearby_cells_entry entry(m.ctx, heap_block_at);
    entry.set_vertex(v.at);
    entry.set_distance(0);
    s32 asked[3] = {};
    stub_at<world_geometry_collect_coarse>([&](guest_context& c) {
        for (u32 i = 0; i < 3; ++i) asked[i] = long_vector(c, c.a0()).v(i);
        c.v0() = 1;
    });
    call<area5_char_ground_push_tovak5a>(m.ctx);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(asked[i], centre[i]) << i;
    // Worked out, x gains 769600 >> 13 = 93, y changes by -560400 >> 13 = -69 and z gains 1333200
    // >> 13 = 162. A push that kept to the ground plane would fail on y.
    EXPECT_EQ(v.x(), centre[0] + ((400 * turn[2]) >> 13));
    EXPECT_EQ(v.y(), 200 + ((400 * turn[5]) >> 13));
    EXPECT_EQ(v.z(), centre[2] + ((400 * turn[8]) >> 13));
}

// The wave's life: collected once, stepped on each update, ended when its record or the record's
// entries are missing. Ending it clears state bit 1 and the word that holds the character's id.
TEST(area5_actions, the_upkeep_steps_the_wave_and_ends_it_when_its_arrays_are_gone) {
    for (u32 collected : {wave_record_at, 0u}) {
        SCOPED_TRACE(collected);
        area5_fixture m;
        m.rec.watch(image_5a + wave_seam, collected);
        // The entries only have to be nonzero for the record to count as alive.
        nearby_cells_record(m.ctx, wave_record_at).set_entries(0x80170000);
        m.block().set_state(0x1);
        guest_write32(m.ctx, image_5a + 0x2b9b8, character_id);
        area5_char_update(m.ctx, m.seams);  // collect and step
        area5_char_update(m.ctx, m.seams);
        // One collection over two updates in both runs: with a record the second update reuses it,
        // and without one the cleared state bit keeps the update from trying again.
        EXPECT_EQ(m.rec.to(image_5a + wave_seam).size(), 1u);
        const auto collect = m.rec.to(image_5a + wave_seam);
        EXPECT_EQ(collect[0].a0, object_at + 40);
        EXPECT_EQ(collect[0].a1, image_5a + 0x26434);
        if (collected == 0) {  // no record: no step, the wave ends
            EXPECT_EQ(m.rec.to(image_5a + wave_seam + nearby_cells::step_at).size(), 0u);
            EXPECT_EQ(m.state() & 1, 0u);
            EXPECT_EQ(guest_read32(m.ctx, image_5a + 0x2b9b8), 0u);
            continue;
        }
        EXPECT_EQ(m.rec.to(image_5a + wave_seam + nearby_cells::step_at).size(), 2u);
        EXPECT_EQ(m.block().wave(), wave_record_at);
        // Taking the entries away while the record remains: the next update must free the record
        // itself and forget its address, or a later update would use freed memory.
        nearby_cells_record(m.ctx, wave_record_at).set_entries(0);
        area5_char_update(m.ctx, m.seams);
        EXPECT_EQ(m.rec.to(heap_free::address).at(0).a0, wave_record_at);
        EXPECT_EQ(m.block().wave(), 0u);
        EXPECT_EQ(m.state() & 1, 0u);
        EXPECT_EQ(guest_read32(m.ctx, image_5a + 0x2b9b8), 0u);
    }
}

// The steps share one fixture and build on each other, so state, flags and counters are set again
// wherever a leftover would hide a result.
TEST(area5_actions, the_upkeep_keeps_alert_flinch_interrupt_and_life_bits) {
    area5_fixture m;
    const auto update = [&m] { call<area5_char_update_ti>(m.ctx); };
    // Alert: a disturbing flag makes the player the target for 150 more frames.
    m.flags_e_set(0x8);
    update();
    EXPECT_EQ(m.actor().target_ref(), actor_ref_player);
    EXPECT_EQ(m.block().alert(), 150);
    m.object().set_flags_e(0);
    // The update that finds the count at 0 drops the target, and the count goes on to 0xffff. The
    // target is then set by hand, so that a second drop on the way to 0xfffe would be seen.
    m.block().set_alert(0);
    update();
    EXPECT_EQ(m.actor().target_ref(), actor_no_target);
    m.actor().set_target_ref(actor_ref_player);
    update();  // the countdown wraps on and does not store again
    EXPECT_EQ(m.block().alert(), 0xfffe);
    EXPECT_EQ(m.actor().target_ref(), actor_ref_player);
    // Flinch: not while guarding; with 0x10 it raises the interrupt.
    m.block().set_state(0x80 | 0x100);
    m.flags_e_set(0x1);
    update();
    EXPECT_EQ(m.state() & 0x104, 0u);
    // Flag 0x1 is still set from the step before. Without the guard bit the same flag now starts a
    // flinch of 30.
    m.block().set_state(0x10);
    update();
    EXPECT_EQ(m.state() & 0x104, 0x104u);
    EXPECT_EQ(m.block().flinch(), 30);
    m.object().set_flags_e(0x40000);
    m.block().set_state(0);
    m.block().set_flinch(0);
    m.object().set_health(49);
    update();
    // The whole state is compared, so the flinch bit 0x100 must stay off too. Bit 0x40 marks low
    // life: set at a health of 49 and cleared again at 50.
    EXPECT_EQ(m.state(), 0x4u | 0x40u);
    m.object().set_health(50);
    update();
    EXPECT_EQ(m.state() & 0x40, 0u);
    // The obstacle report raises the interrupt only with 0x20.
    m.object().set_flags_e(0x2);
    // Overwriting the state also removes the interrupt bit left by the earlier steps, so the 0x4
    // checked below is newly raised.
    m.block().set_state(0x20);
    update();
    EXPECT_EQ(m.state() & 0x4, 0x4u);
}

TEST(area5_actions, wander_stops_after_16_tries_without_a_floor) {
    for (u32 floor : {0u, 1u}) {
        SCOPED_TRACE(floor);
        area5_fixture m;
        m.floor_answer = floor;
        m.place(object_at, 1000, -50, 2000);
        game_random_seed.set(m.ctx, 3);
        call<area5_char_wander_tovak5a>(m.ctx);
        // With a floor the first point is taken at once. Without one the search gives up after 16
        // points and starts no track, so it cannot loop forever.
        EXPECT_EQ(m.rec.to(floor_under_point_find::address).size(), floor ? 1u : 16u);
        const auto tracks = m.rec.to(object_track_start::address);
        ASSERT_EQ(tracks.size(), floor ? 1u : 0u);
        if (!floor) continue;
        // Replays the draws in the order wander makes them: the low bit of the first is the sign
        // of x, the low nine bits of the second its size, 0 to 511. Changing the order or number
        // of draws breaks this.
        u32 s = 3;
        const u32 sx = random_after(s) & 1, mx = random_after(s = seed_after(s)) & 0x1ff;
        EXPECT_EQ(track_point(m.ctx, tracks[0].a1).pos(0), 1000 + (sx ? (s32)mx : -(s32)mx));
        EXPECT_EQ(track_point(m.ctx, tracks[0].a1).pos(1), -50);
    }
}

TEST(area5_actions, pick_up_carry_drop_and_throw_keep_the_charge_with_the_grip) {
    area5_fixture m;
    // The grip is the midpoint of bones 6 and 9: (150, -350, 25), with 51 / 2 rounded down. The
    // carry offset is the charge's place less this point.
    m.bone_at(6, 100, -400, 0);
    m.bone_at(9, 200, -300, 51);
    const game_object c = m.add_charge(0, 160, -340, 30);
    call<area5_char_pick_up_tovak5a>(m.ctx);  // nothing claimed: nothing to hold
    EXPECT_EQ(m.state() & 2, 0u);
    m.block().set_charge(c.at);
    call<area5_char_pick_up_tovak5a>(m.ctx);
    EXPECT_EQ(m.block().carry_offset(0), 10);   // 160 - 150
    EXPECT_EQ(m.block().carry_offset(1), 10);   // -340 - -350
    EXPECT_EQ(m.block().carry_offset(2), 5);    // 30 - 25
    EXPECT_EQ(c.flags_c() & 4, 4u);
    EXPECT_EQ(c.parent(), object_at);
    // The charge turns by as much as the character did since the last update: 110 - 100 = 10.
    m.motion().set_yaw(110);
    m.motion().set_previous_angle(1, 100);
    call<area5_char_carry_update_tovak5a>(m.ctx);
    const auto moves = m.rec.to(object_set_position::address);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].a0, c.at);
    // The bones have not moved, so grip plus offset gives back the starting place: 150 + 10 and 25
    // + 5.
    EXPECT_EQ(long_vector(m.ctx, moves[0].a1).x(), 160);
    EXPECT_EQ(long_vector(m.ctx, moves[0].a1).z(), 30);
    EXPECT_EQ(motion_record(m.ctx, c.motion()).yaw(), 10);
    // A drop lets go but the claim stays with the charge.
    area5_charge_block(m.ctx, c.private_block()).set_state(2);
    call<area5_char_drop_tovak5a>(m.ctx);
    EXPECT_EQ(m.block().charge(), 0u);
    EXPECT_EQ(c.parent(), 0u);
    EXPECT_EQ(area5_charge_block(m.ctx, c.private_block()).state(), 2u);
    // The throw launches at the look-target point as the charge's routine.
    m.block().set_charge(c.at);
    m.block().set(2);
    m.motion().set_aim(0, 300), m.motion().set_aim(1, 0), m.motion().set_aim(2, 400);
    u32 current_in_seek = 0;
    // The launch works on the current object, so the throw must make the charge current for the
    // call and the character current again afterwards. The stub records what was current during
    // the call.
    stub_at<motion_seek_point>([&](guest_context& g) { current_in_seek = current_object(g); });
    call<area5_char_throw_tovak5a>(m.ctx);
    EXPECT_EQ(current_in_seek, c.at);
    EXPECT_EQ(current_object(m.ctx), object_at);
    EXPECT_EQ(collision_prim(m.ctx, c.at + 0x280 + 76).flags() & 0x10, 0x10u);
    EXPECT_EQ(m.block().charge(), 0u);
    EXPECT_EQ(m.state() & 2, 0u);
}

// A charge without a collision body, or whose body has no primitives, is
// thrown all the same; nothing is marked through the missing record. Low RAM
// holds a pattern that a body read at 0 would mark: its refresh bits (+74)
// clear and its primitives word (+68) naming more low RAM.
TEST(area5_actions, a_throw_of_a_charge_without_a_body_or_primitives_marks_nothing_at_0) {
    for (const bool has_body : {false, true}) {
        SCOPED_TRACE(has_body ? "body without primitives" : "no body");
        area5_fixture m;
        const game_object c = m.add_charge(0, 160, -340, 30);
        // The body's address is taken before the charge is detached from it, so the body can still
        // be inspected in the run without one.
        const collision_body body(m.ctx, c.collision_body());
        body.set_prims(0);
        if (!has_body) c.set_collision_body(0);
        const low_ram_sentinel low(m.ctx, {{72, 0x148}});
        m.block().set_charge(c.at);
        m.block().set(2);
        // Flag 4 and the parent are what a pick-up would have set. Building the hold by hand lets
        // the checks below see each part of it undone.
        c.set_flags_c(c.flags_c() | 4);
        c.set_parent(object_at);
        m.motion().set_aim(0, 300), m.motion().set_aim(1, 0), m.motion().set_aim(2, 400);
        call<area5_char_throw_tovak5a>(m.ctx);
        EXPECT_EQ(m.rec.to(motion_seek_point::address).size(), 1u);
        // A body without primitives is still asked to refresh. In the other run the detached body
        // must stay untouched.
        EXPECT_EQ(body.summary() & 0x8000, has_body ? 0x8000u : 0u);
        EXPECT_EQ(c.flags_c() & 4, 0u);
        EXPECT_EQ(c.parent(), 0u);
        EXPECT_EQ(m.block().charge(), 0u);
        EXPECT_EQ(m.state() & 2, 0u);
        EXPECT_TRUE(low.intact());
    }
}
