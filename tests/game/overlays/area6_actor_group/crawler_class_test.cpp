// The surface crawler's class: creation, frame update, release, hits, the
// shared token and the script's switches, in each image that carries it.
#include <gtest/gtest.h>

#include "runtime/core/function_table.h"
#include "tests/game/overlays/area6_actor_group/crawler_fixture.h"

using namespace crawler_test;

namespace {

// Entry points are written as offsets in the tovak6a image. crawler_machine::run turns one into a
// guest address with code(), which adds the load base and the image's code shift, so one constant
// serves all three images.
constexpr u32 create_at = 0x1ab8, update_at = 0x1cb0, release_at = 0x206c, event_at = 0x3df4,
              cling_enable_at = 0x2948, emitters_at = 0x37d4, motion_flag_at = 0x282c, claim_at = 0x3814,
              token_release_at = 0x3850, body_flag_at = 0x3bb0;
// This is a data offset and has to go through data(). The code and data shifts differ in tovak6b
// and ti, so code() would give a wrong address there.
constexpr u32 token_at = 0x1865c;
// The event record lies above view_at, the highest address the fixture lays out, so filling it
// does not overwrite the crawler's own records.
constexpr u32 event_rec = 0x80179000;

}  // namespace

// Each offset must resolve to a host function once the image's shift is applied. In ti, for
// example, 0x1ab8 becomes 0x80100000 + 0x1ab8 - 0xa7c = 0x8010103c. The failure text names the
// image and the tovak6a offset, not the shifted address.
TEST(area6_crawler, rows_bind_in_each_image) {
    for (const image_case& ic : images) {
        crawler_machine m(ic);
        for (u32 at : {0x1ab8u, 0x1cb0u, 0x206cu, 0x2158u, 0x2778u, 0x282cu, 0x2854u, 0x2948u, 0x2988u, 0x2b08u,
                       0x2e88u, 0x3058u, 0x31e0u, 0x33d8u, 0x35b0u, 0x3648u, 0x36c4u, 0x37acu, 0x37d4u, 0x3814u,
                       0x3850u, 0x3880u, 0x3bb0u, 0x3c2cu, 0x3df4u})
            EXPECT_NE(host_function_for(m.code(at)), nullptr) << ic.name << " " << std::hex << at;
    }
}

// Runs creation twice in each image, with and without bit 0x10 in flags_a. The shared results are
// compared in both passes, and the script start and the flags_c bits depend on that bit.
TEST(area6_crawler, creation_reads_each_images_data) {
    for (const image_case& ic : images) {
        for (bool clinging : {false, true}) {
            crawler_machine m(ic);
            m.crawler().set_flags_a(clinging ? 0x10 : 0);
            // Two collision primitives, one of them switched by the body flag.
            collision_body(m.ctx, body_at).set_prim_count(2);
            // Primitives are 124 bytes apart. The byte at +56 decides whether the body flag
            // applies to one: with 1 here and 0 in the second, creation sets 0x4 in the halfword
            // at +58 of the first and leaves the second at 0.
            guest_write8(m.ctx, prims_at + 56, 1);
            guest_write8(m.ctx, prims_at + 124 + 56, 0);
            // Zeroed first so that the count of 6 further down can only come from creation.
            mesh_instance(m.ctx, mesh_at).set_vertex_count(0);
            m.run(create_at);

            const mesh_instance mesh(m.ctx, mesh_at);
            const crawler_band_data d(m.ctx, band_data_at);
            EXPECT_EQ(m.crawler().guard(), 0x7fff);
            EXPECT_EQ(m.only(mesh_instance_create::address),
                      (std::vector<timed_call>{{mesh_instance_create::address, m.data(0x18c48), 0, 0, 0}}));
            EXPECT_EQ(mesh.vertex_count(), 6);
            EXPECT_EQ(mesh.primitives(), m.data(0x18c08));
            EXPECT_EQ(mesh.flags() & 1, 1u);
            // The band data holds the guest addresses of two object words, not copies of them, so
            // whatever reads the band data later sees their current values.
            EXPECT_EQ(d.flags_c(), object_at + 104);
            EXPECT_EQ(d.band_counter(), object_at + 112);
            EXPECT_EQ(d.skeleton(), skeleton_at);
            EXPECT_EQ(d.sound(), -1);
            EXPECT_EQ(m.block().band_mesh(), mesh_at);
            EXPECT_EQ(m.only(mesh_instance_attach::address),
                      (std::vector<timed_call>{{mesh_instance_attach::address, mesh_at, view_at, 0, 0}}));
            // The two items are 32 bytes apart in the private block and are tied to the matrices
            // of parts 13 and 17. The argument is the matrix itself, 48 bytes into the part: part
            // 13 gives 0x80171000 + 1456 + 48 = 0x801715e0.
            EXPECT_EQ(m.only(registered_item_create::address),
                      (std::vector<timed_call>{
                          {registered_item_create::address, m.data(0x18c68), private_at + 24, part_matrix_at(13), 0},
                          {registered_item_create::address, m.data(0x18c68), private_at + 56, part_matrix_at(17), 0}}));
            EXPECT_EQ(m.block().status_word(), actor_at + 152);
            // The actor is handed an address inside the private block, so that block has to stay
            // where it is while the actor uses the answer.
            EXPECT_EQ(m.actor().script_answer_b(), private_at + 12);
            EXPECT_EQ(m.block().mode(), 0x2u);
            // -1 marks a sound handle as not held. Zero would not do, since the update and the
            // release test against -1.
            EXPECT_EQ(m.block().hum_a(), -1);
            EXPECT_EQ(m.block().hum_b(), -1);
            EXPECT_EQ(m.block().cloak_loop(), -1);
            // The record is reached through the first word of the primitive table, which the
            // fixture points at first_prim_record.
            EXPECT_EQ(guest_read16(m.ctx, first_prim_record + 6), 100);
            EXPECT_EQ(guest_read16(m.ctx, first_prim_record + 10), 100);
            EXPECT_EQ(guest_read16(m.ctx, prims_at + 58), 0x4);
            EXPECT_EQ(guest_read16(m.ctx, prims_at + 124 + 58), 0);
            const auto script = m.only(actor_script_start::address);
            if (clinging) {
                EXPECT_EQ(script, (std::vector<timed_call>{{actor_script_start::address, object_at, m.data(0x17d60), 0, 0}}));
                EXPECT_EQ(m.crawler().flags_c() & 0x1e, 0x1eu);
            } else {
                EXPECT_TRUE(script.empty()) << ic.name;
                EXPECT_EQ(m.crawler().flags_a(), 0u);
            }
        }
    }
}

// Two updates with the emitters on must start two sounds, not four: the first stores the handles
// and the second finds them held. The item updates do run on both frames, two items each, which
// makes four.
TEST(area6_crawler, hum_starts_once_and_stops_when_switched_off) {
    crawler_machine m;
    // Creation is not run here, so the test stores the "no sound" handles that creation would have
    // left.
    m.block().set_hum_a(-1), m.block().set_hum_b(-1), m.block().set_cloak_loop(-1);
    m.run(emitters_at, 1);
    m.run(update_at);
    m.run(update_at);
    auto hums = m.only(sound_play::address);
    ASSERT_EQ(hums.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(hums[i].a0, 340u);
        EXPECT_EQ(hums[i].a2, object_at + 40);
    }
    // The fixture's sound_play stub counts handles up from 100, so these values also show that
    // hum_a is started before hum_b.
    EXPECT_EQ(m.block().hum_a(), 100);
    EXPECT_EQ(m.block().hum_b(), 101);
    // Bit 2 in the word at +4 of each item follows the emitter switch: set here, and clear again
    // after the switch goes off.
    EXPECT_EQ(guest_read32(m.ctx, private_at + 24 + 4) & 2, 2u);
    EXPECT_EQ(guest_read32(m.ctx, private_at + 56 + 4) & 2, 2u);
    EXPECT_EQ(m.only(registered_item_update::address).size(), 4u);

    // The stops are looked for after the switch and one more update. Both handles must return to
    // -1, or a later switch-on would find them held and start nothing.
    m.run(emitters_at, 0);
    m.run(update_at);
    EXPECT_EQ(m.only(sound_stop::address), (std::vector<timed_call>{{sound_stop::address, 100, 1, 0, 0},
                                                                     {sound_stop::address, 101, 1, 0, 0}}));
    EXPECT_EQ(m.block().hum_a(), -1);
    EXPECT_EQ(m.block().hum_b(), -1);
    EXPECT_EQ(guest_read32(m.ctx, private_at + 24 + 4) & 2, 0u);
}

// The update measures from the aim point to the target's past position and puts one band bit in
// the control word. Below 1600 gives 0x10000, 1600 to 1799 gives 0x20000, 1800 to 4799 gives
// 0x40000, and 4800 or more gives none. A word with 0x80000 set keeps its value even at distance
// 100, and stale band bits (0x70000) are replaced by the one that fits.
TEST(area6_crawler, distance_bands) {
    struct band_case {
        s16 dx;
        u32 word, expected;
    } cases[] = {{1599, 0, 0x10000}, {1600, 0, 0x20000}, {1799, 0, 0x20000}, {1800, 0, 0x40000},
                 {4799, 0, 0x40000}, {4800, 0, 0},       {100, 0x80000, 0x80000}, {100, 0x70000, 0x10000}};
    for (const band_case& c : cases) {
        crawler_machine m;
        m.block().set_hum_a(-1), m.block().set_hum_b(-1), m.block().set_cloak_loop(-1);
        m.actor().set_target(target_at);
        m.actor().set_control_word(c.word);
        m.crawler().set_aim_point(0, 10), m.crawler().set_aim_point(1, 20), m.crawler().set_aim_point(2, 30);
        // The past position differs from the aim point (10, 20, 30) in x alone, so the distance
        // equals dx exactly and the cases can sit right on the band edges.
        short_vector(m.ctx, past_at).set_x((s16)(10 + c.dx));
        short_vector(m.ctx, past_at).set_y(20), short_vector(m.ctx, past_at).set_z(30);
        m.run(update_at);
        EXPECT_EQ(m.status(), c.expected) << c.dx;
        if (!(c.word & 0x80000)) {
            EXPECT_EQ(m.only(object_past_position::address),
                      (std::vector<timed_call>{{object_past_position::address, target_at, 128, 0, 0}}));
        }
    }
    crawler_machine none;  // no target: the bands stay clear
    // All three band bits go in set, so the final 0 shows that the update drops old bits even when
    // there is nothing to measure.
    none.actor().set_control_word(0x70000);
    none.run(update_at);
    EXPECT_EQ(none.status(), 0u);
}

// The bit 0x40000000 survives an update entered with a counter of 1 and is cleared on 0 and on
// negative values, so the test is "greater than zero", not "not equal to zero".
TEST(area6_crawler, band_bit_clears_once_the_counter_runs_out) {
    for (s16 counter : {s16(1), s16(0), s16(-5)}) {
        crawler_machine m;
        m.crawler().set_flags_c(0x40000000);
        m.crawler().set_guard(counter);
        m.run(update_at);
        EXPECT_EQ(m.crawler().flags_c(), counter > 0 ? 0x40000000u : 0u) << counter;
    }
}

// A hit less than 70 from part 10 gets 0x10 added to its flags; 70 itself does not. A hit that
// arrives with 0x8 gains no mark and makes no sound even at distance 0. With 0x40000000 in flags_c
// the sound is 342 in place of the random pair.
TEST(area6_crawler, hits_near_part_10_are_marked) {
    struct hit_case {
        s16 dz;
        u32 flags, c;
        u32 marked, sound;  // sound 0: none
    } cases[] = {{69, 0, 0, 0x10, 335}, {70, 0, 0, 0, 335}, {-69, 0, 0x40000000, 0x10, 342}, {0, 0x8, 0, 0x8, 0}};
    for (const hit_case& c : cases) {
        crawler_machine m;
        m.crawler().set_flags_c(c.c);
        game_random_seed.set(m.ctx, 0x10000);  // next draw: (seed >> 16) & 1 decides 335 or 336
        // The draw advances the seed first and then looks at bit 16. The multiplier is odd, so
        // 0x10000 times it has bit 16 set, and adding 12345 does not carry that far: the cases
        // listed as 335 really expect 336.
        const u32 expected_seed = 0x10000u * 1103515245u + 12345u;
        // The first translation has a bit above its low half. Comparing whole words would put the
        // part 65536 away from the hit and lose the mark.
        m.part(10).set_t(0, 0x10064), m.part(10).set_t(1, -50), m.part(10).set_t(2, 300);  // low halves: 100, -50, 300
        const object_event e(m.ctx, event_rec);
        e.set_type(1), e.set_hit_flags(c.flags);
        guest_write16(m.ctx, event_rec + 12, 100);
        guest_write16(m.ctx, event_rec + 14, (u16)-50);
        guest_write16(m.ctx, event_rec + 16, (u16)(300 + c.dz));
        m.run(event_at, event_rec);
        EXPECT_EQ(e.hit_flags(), c.marked | c.flags) << c.dz;
        const auto sounds = m.only(sound_play::address);
        if (c.sound == 0) {
            EXPECT_TRUE(sounds.empty());
        } else {
            const u32 sound = c.sound == 335 ? 335 + ((expected_seed >> 16) & 1) : c.sound;
            EXPECT_EQ(sounds, (std::vector<timed_call>{{sound_play::address, sound, 0, object_at + 40, 0}}));
        }
        // The default handler gets the same event record in each case, including the one that is
        // silent and unmarked.
        EXPECT_EQ(m.only(object_event_default::address),
                  (std::vector<timed_call>{{object_event_default::address, event_rec, 0, 0, 0}}));
    }
}

// The token is one word in the image's data holding the owner's entity id, with 0 for free. A
// claim returns 1 just when it takes a free token, so the holder's second claim returns 0 and a
// caller cannot read 0 as "held by someone else".
TEST(area6_crawler, token_is_held_by_one_crawler_of_each_image) {
    for (const image_case& ic : images) {
        crawler_machine m(ic);
        // The word moves with the image's data shift: 0x1865c + 0x45f8 puts it at 0x8011cc54 in
        // tovak6b.
        const u32 token = m.data(token_at);
        EXPECT_EQ(m.run(claim_at), 1u) << ic.name;
        EXPECT_EQ(guest_read32(m.ctx, token), 0x2au);
        EXPECT_EQ(m.run(claim_at), 0u);  // a re-claim by the holder
        // Only the id changes. The object and its records stay the same, so ownership is judged by
        // entity id and not by object address.
        entity_record(m.ctx, entity_at).set_id(0x2b);  // a second crawler, same frame
        EXPECT_EQ(m.run(claim_at), 0u);
        m.run(token_release_at);  // not the holder: left
        EXPECT_EQ(guest_read32(m.ctx, token), 0x2au);
        entity_record(m.ctx, entity_at).set_id(0x2a);
        m.run(token_release_at);
        EXPECT_EQ(guest_read32(m.ctx, token), 0u);
    }
}

// Three handles are held and hum_b is not, so exactly three stops must appear, in the order band
// sound, hum, cloak loop. The -1 must not reach sound_stop.
TEST(area6_crawler, release_stops_every_held_sound_and_frees_the_band) {
    crawler_machine m;
    m.block().set_band_mesh(mesh_at);
    // This handle lives in the band mesh's extra area, not in the private block, so it has to be
    // read while the mesh is still there.
    crawler_band_data(m.ctx, band_data_at).set_sound(7);
    m.block().set_hum_a(8), m.block().set_hum_b(-1), m.block().set_cloak_loop(9);
    // 0x2a is the id the fixture gives the crawler's entity, which makes this crawler the holder
    // and lets the release clear the token.
    guest_write32(m.ctx, m.data(token_at), 0x2a);
    m.run(release_at);
    EXPECT_EQ(m.only(sound_stop::address), (std::vector<timed_call>{{sound_stop::address, 7, 1, 0, 0},
                                                                     {sound_stop::address, 8, 1, 0, 0},
                                                                     {sound_stop::address, 9, 1, 0, 0}}));
    EXPECT_EQ(m.only(mesh_instance_release_chain::address),
              (std::vector<timed_call>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0}}));
    EXPECT_EQ(m.only(registered_item_release::address),
              (std::vector<timed_call>{{registered_item_release::address, private_at + 24, 0, 0, 0},
                                       {registered_item_release::address, private_at + 56, 0, 0, 0}}));
    // Besides freeing the resources, release resets the stored pointer and handles to their empty
    // values.
    EXPECT_EQ(m.block().band_mesh(), 0u);
    EXPECT_EQ(crawler_band_data(m.ctx, band_data_at).sound(), -1);
    EXPECT_EQ(m.block().cloak_loop(), -1);
    EXPECT_EQ(guest_read32(m.ctx, m.data(token_at)), 0u);
}

// Health picks the behaviour while mode has 0x2. Above 666 the cloak is enabled and the countdown
// is left alone. From 334 to 666 the countdown drops by one and the current state is kept, until a
// countdown of 0 flips the state and draws a new one. At 333 or less the cloak is disabled and the
// countdown is left alone.
TEST(area6_crawler, flicker_countdown_reloads_from_the_random_draw) {
    struct flicker_case {
        s16 health;
        u16 countdown;
        u32 cloaked;          // extension kind mask 4 before
        u32 expected_flag;    // 1: enable called
        bool reload;
    } cases[] = {{667, 5, 0, 1, false}, {666, 5, 1, 1, false}, {666, 5, 0, 0, false}, {334, 0, 1, 0, true},
                 {334, 0, 0, 1, true},  {333, 0, 1, 0, false}};
    for (const flicker_case& c : cases) {
        crawler_machine m;
        m.block().set_mode(0x2), m.block().set_flicker(c.countdown);
        m.block().set_hum_a(-1), m.block().set_hum_b(-1), m.block().set_cloak_loop(-1);
        m.crawler().set_health(c.health);
        extension_block(m.ctx, extension_at).set_kind_bits((u8)(c.cloaked ? 4 : 0));
        game_random_seed.set(m.ctx, 77);
        m.run(update_at);
        const u32 seed = 77u * 1103515245u + 12345u;
        // For the reload cases the seed 77 steps to 3366307586. Shifted right by 16 and masked,
        // that is 18597, whose remainder by 30 is 27, so the new countdown is 15 + 27 = 42.
        const u32 expect_countdown =
            c.reload ? 15 + ((seed >> 16) & 0x7fff) % 30 : c.health > 666 ? c.countdown : c.health > 333 ? c.countdown - 1u : c.countdown;
        EXPECT_EQ(m.block().flicker(), expect_countdown) << c.health;
        // The enable or disable call is expected even when it matches the state already in force.
        EXPECT_EQ(m.only(c.expected_flag ? object_extensions_enable::address : object_extensions_disable::address).size(), 1u)
            << c.health << " " << c.cloaked;
    }
    // Every reload lies in 15 .. 44.
    crawler_machine m;
    m.block().set_mode(0x2);
    // 400 lies in the flickering range. Outside it the countdown is not touched and the 0 stored
    // in the loop would stay.
    m.crawler().set_health(400);
    for (u32 seed = 0; seed < 64; ++seed) {
        m.block().set_flicker(0);
        // The odd factor gives 64 different seeds spread over the 32-bit range. With small
        // neighbouring seeds the upper bits that feed the draw would vary less freely.
        game_random_seed.set(m.ctx, seed * 0x9e3779b9u);
        m.run(update_at);
        EXPECT_GE(m.block().flicker(), 15);
        EXPECT_LE(m.block().flicker(), 44);
    }
}

// The mode switches share one word: cling owns 0x1 and the emitters own 0x4. Clearing one must
// leave the other, as in 0x1, then 0x5, then 0x4. Any nonzero argument counts as on, here 5.
TEST(area6_crawler, script_switches) {
    crawler_machine m;
    m.run(cling_enable_at, 5);
    EXPECT_EQ(m.block().mode(), 0x1u);
    m.run(emitters_at, 1);
    EXPECT_EQ(m.block().mode(), 0x5u);
    m.run(cling_enable_at, 0);
    EXPECT_EQ(m.block().mode(), 0x4u);
    motion_record(m.ctx, motion_at).set_commands(0x2);
    m.run(motion_flag_at);
    // The motion switch adds 0x1000 and keeps the command bit already there.
    EXPECT_EQ(motion_record(m.ctx, motion_at).commands(), 0x1002u);
    // The body flag: set with 0, cleared otherwise; no primitives does nothing.
    collision_body(m.ctx, body_at).set_prim_count(1);
    guest_write8(m.ctx, prims_at + 56, 3);
    // The other bits in the halfword must survive: 0x11 becomes 0x15 when 0x4 is set and returns
    // to 0x11 when it is cleared.
    guest_write16(m.ctx, prims_at + 58, 0x11);
    m.run(body_flag_at, 0);
    EXPECT_EQ(guest_read16(m.ctx, prims_at + 58), 0x15);
    m.run(body_flag_at, 9);
    EXPECT_EQ(guest_read16(m.ctx, prims_at + 58), 0x11);
    // The primitive's bytes are still in memory, so the unchanged 0x11 shows that the count is
    // what stops the write.
    collision_body(m.ctx, body_at).set_prim_count(0);
    m.run(body_flag_at, 0);
    EXPECT_EQ(guest_read16(m.ctx, prims_at + 58), 0x11);
}

// Both pointers that creation writes through are made null. The remaining setup must still happen:
// the two items, the mode and the empty handles.
TEST(area6_crawler, creation_without_a_band_mesh_or_shape_record_writes_nothing_through_them) {
    crawler_machine m;
    // Replaces the fixture's stub, which would have returned mesh_at.
    stub_at<mesh_instance_create>(0u);
    guest_write32(m.ctx, prims_at, 0);
    // With a null record, the writes at +6 and +10 would land on guest addresses 6 and 10. The
    // marker 0x1234 and the 0 at address 10 would then both read 100.
    guest_write16(m.ctx, 6, 0x1234);
    m.run(create_at);
    EXPECT_EQ(m.block().band_mesh(), 0u);
    EXPECT_TRUE(m.only(mesh_instance_attach::address).empty());
    EXPECT_EQ(m.only(registered_item_create::address).size(), 2u);
    EXPECT_EQ(m.block().mode(), 0x2u);
    EXPECT_EQ(m.block().cloak_loop(), -1);
    EXPECT_EQ(guest_read16(m.ctx, 6), 0x1234);
    EXPECT_EQ(guest_read16(m.ctx, 10), 0);
    m.run(release_at);  // and the release has no band to free
    EXPECT_TRUE(m.only(mesh_instance_release_chain::address).empty());
}
