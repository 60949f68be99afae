// Level 6a's satellite guardian against recording stand-ins in a listed 6a image.
#include <gtest/gtest.h>

#include "game/records/entity_record.h"
#include "game/records/zone.h"
#include "runtime/core/function_table.h"
#include "tests/game/overlays/level_6/tovak6a_guardian_fixture.h"

using namespace level_6_test;

using guardian_6a = guardian_machine;

// Each offset in the row list must have a host function at its image address; the offset is
// printed so that a missing one can be found.
TEST(tovak6a_guardian, rows_bind_in_the_listed_image) {
    guardian_6a m;
    for (u32 offset : {QEL_TOVAK6A_GUARDIAN_ROWS}) EXPECT_NE(host_function_for(image + offset), nullptr) << offset;
}

// Reads most fields by raw offset, so a field that moved together with its record class would
// still be caught here.
TEST(tovak6a_guardian, creation_marks_object_8224_and_builds_body_satellites_and_meshes) {
    for (u32 kind : {0u, 1u, 2u}) {  // entity only, live object, nothing
        guardian_6a m;
        // The second value is 1 for a live object and 0 for an entity only; kind 2 leaves the
        // number unlisted.
        if (kind < 2) m.objects[8224] = {kind == 1 ? marked_at : marked_entity, kind};
        game_object(m.ctx, marked_at).set_entity(marked_entity);
        call<guardian_create>(m.ctx);
        const game_object o(m.ctx, guardian_at);
        EXPECT_EQ(o.flags_a() & 0x10, 0x10u);
        // The mark goes into the entity in both listed cases, and into the object as well when it
        // is live.
        EXPECT_EQ(entity_record(m.ctx, marked_entity).flags(), kind < 2 ? 0x100000u : 0u) << kind;
        EXPECT_EQ(game_object(m.ctx, marked_at).flags_a(), kind == 1 ? 0x100000u : 0u) << kind;
        // Collision body at +724, one primitive at +800 over the sphere at +924.
        EXPECT_EQ(o.collision_body(), private_at + 724);
        EXPECT_EQ(guest_read32(m.ctx, private_at + 792), private_at + 800);
        EXPECT_EQ(guest_read8(m.ctx, private_at + 796), 1u);
        EXPECT_EQ(guest_read16(m.ctx, private_at + 798), 192u);
        EXPECT_EQ(guest_read32(m.ctx, private_at + 800), private_at + 924);
        EXPECT_EQ(guest_read32(m.ctx, private_at + 804), guardian_at + 20);
        EXPECT_EQ(guest_read16(m.ctx, private_at + 928), 194u);
        EXPECT_EQ(guest_read16(m.ctx, private_at + 956), 1u);
        EXPECT_EQ(guest_read32(m.ctx, private_at + 936), 25600u);
        EXPECT_EQ(guest_read32(m.ctx, private_at + 964), 25600u);
        EXPECT_EQ(guest_read32(m.ctx, private_at + 48), 0x80135000u);
        EXPECT_EQ(guest_read32(m.ctx, private_at + 608), zone_at);
        // Three satellite meshes, then marker, then gauge.
        EXPECT_EQ(guest_read32(m.ctx, private_at + 680), meshes_at + 0x300);
        // The marker's extra word holds the address of the guardian's flags. Its animation is
        // called with just the mesh, so this word is how it learns which way to fade.
        EXPECT_EQ(guest_read32(m.ctx, words_at + 12), private_at + 10);
        EXPECT_EQ(guest_read32(m.ctx, private_at + 716), meshes_at + 0x400);
        EXPECT_EQ(guest_read32(m.ctx, meshes_at + 0x400 + 56), private_at + 952);
        // -1 means that no sound is held; the satellites' three handles below start the same way.
        EXPECT_EQ(guest_read32(m.ctx, private_at + 676), 0xffffffffu);
        for (u32 s = 0; s < 3; ++s) {
            // Satellite records are 184 bytes each from +56 on, so they start at 56, 240 and 424.
            const u32 r = private_at + 56 + 184 * s;
            EXPECT_EQ(guest_read32(m.ctx, r), meshes_at + 0x100 * s);
            // Bit 0 of the mesh flags hides the mesh, so the satellites stay invisible until an
            // attack shows them.
            EXPECT_EQ(guest_read32(m.ctx, meshes_at + 0x100 * s + 12) & 1, 1u);
            for (u32 h : {168u, 172u, 176u}) EXPECT_EQ(guest_read32(m.ctx, r + h), 0xffffffffu);
        }
        // Two items for each satellite make six; the seventh is not one of theirs.
        EXPECT_EQ(m.to({registered_item_create::address}).size(), 7u);
        EXPECT_EQ(m.to({registered_item_create::address}).front().a0, at(0x1bea8));
        // Creation sends the rest signal, the same message 6 to 8372 that release sends.
        EXPECT_EQ(m.to({send}).front().a0, 8372u);
        EXPECT_EQ(m.to({send}).front().a1, 6u);
    }
}

// Without message 1 no attack is entered, yet the items and the gauge go on: 5 frames of 7 items
// are 35 updates.
TEST(tovak6a_guardian, never_activated_stays_idle_but_updates_its_companions) {
    guardian_6a m;
    call<guardian_create>(m.ctx);
    game_object(m.ctx, guardian_at).set_health(100);
    for (int i = 0; i < 5; ++i) m.frame();
    EXPECT_EQ(m.p().flags() & guardian_bits::enter, 0) << "no attack entered";
    EXPECT_EQ(m.p().state(), 0);
    EXPECT_EQ(m.to({registered_item_update::address}).size(), 5u * 7);
    EXPECT_EQ(guest_read16(m.ctx, meshes_at + 0x400 + 72), 5u);  // the gauge climbs
}

TEST(tovak6a_guardian, picks_run_0_1_2_3_with_each_attack_entered_run_and_exited) {
    // The fixture has no curve path data, so the sweep ends after its 61 growth frames.
    {
    guardian_6a m;
    call<guardian_create>(m.ctx);
    call<guardian_message>(m.ctx, entity_at, guardian_at, 1u);
    std::vector<u16> states;
    for (int i = 0; i < 66; ++i) {
        m.frame();
        states.push_back(m.p().state());
    }
    // Frames 0, 1 idle (picks 0, 1); frame 2 enters attack 1 and runs it; frame 62
    // runs its last step and exits; frame 63 picks 2, frame 64 enters it.
    const std::pair<int, u16> seen[] = {{0, 0}, {1, 1}, {2, 1}, {61, 1}, {62, 0}, {63, 2}, {65, 2}};
    for (const auto& f : seen) EXPECT_EQ(states[f.first], f.second) << "frame " << f.first;
    EXPECT_EQ(m.p().phase(), 0);
    EXPECT_EQ(m.p().timer(), 58);  // triangle entered at 60, run twice
    }
    // Message 0 during an attack lets it finish; the idle state then waits.
    guardian_6a n;
    call<guardian_create>(n.ctx);
    call<guardian_message>(n.ctx, entity_at, guardian_at, 1u);
    // Three frames reach the sweep: two picks, then its entry. The counter stands at 2 from then
    // on.
    for (int i = 0; i < 3; ++i) n.frame();
    EXPECT_EQ(call<guardian_message>(n.ctx, entity_at, 0u, 0u), 0u);  // entity word only
    EXPECT_EQ(call<guardian_message>(n.ctx, entity_at, guardian_at, 0u), 0u);
    // The sweep has 60 growth frames left, so 70 are enough for it to end and for idle frames to
    // follow in which a further pick would show.
    for (int i = 0; i < 70; ++i) n.frame();
    EXPECT_EQ(n.p().state(), 0);
    EXPECT_EQ(n.p().counter(), 2) << "no further pick";
    EXPECT_EQ(entity_record(n.ctx, entity_at).flags() & 0x10, 0x10u);
    // Other message numbers answer 0 and leave the object's flags alone.
    for (u32 msg : {2u, 6u, 0xffffffffu}) {
        const u32 before = game_object(n.ctx, guardian_at).flags_a();
        EXPECT_EQ(call<guardian_message>(n.ctx, entity_at, guardian_at, msg), 0u);
        EXPECT_EQ(game_object(n.ctx, guardian_at).flags_a(), before);
    }
}

TEST(tovak6a_guardian, the_idle_pick_counter_runs_0_to_3_and_wraps) {
    // Each attack cut short after its pick (as if it had exited at once), so
    // every frame is an idle one: picks 0, 1, 2, 3, 0, 1, ... with the counter one ahead.
    guardian_6a m;
    call<guardian_create>(m.ctx);
    call<guardian_message>(m.ctx, entity_at, guardian_at, 1u);
    std::vector<u16> picks, counters;
    for (int i = 0; i < 9; ++i) {
        m.frame();
        picks.push_back(m.p().state());
        counters.push_back(m.p().counter());
        EXPECT_EQ(m.p().flags() & guardian_bits::enter, guardian_bits::enter) << i;
        // State 0 with no flags is how an exited attack looks to the next frame, so that frame
        // picks again.
        m.p().set_state(0);
        m.p().set_flags(0);
    }
    EXPECT_EQ(picks, (std::vector<u16>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
    // The counter is stored already wrapped: after pick 3 it reads 0, not 4.
    EXPECT_EQ(counters, (std::vector<u16>{1, 2, 3, 0, 1, 2, 3, 0, 1}));
}

// The gauge moves one step a frame towards a goal worked out from health and full health: 49 for
// 100 of 100, and 1 for 0. So 60 frames are more than the 49 steps up or the 48 steps down need.
TEST(tovak6a_guardian, gauge_climbs_to_49_falls_to_1_and_survives_a_zero_full_value) {
    guardian_6a m;
    call<guardian_create>(m.ctx);
    const game_object o(m.ctx, guardian_at);
    o.set_health(100);
    for (int i = 0; i < 60; ++i) m.frame();
    EXPECT_EQ(guest_read16(m.ctx, meshes_at + 0x400 + 72), 49u);
    o.set_health(0);
    for (int i = 0; i < 60; ++i) m.frame();
    EXPECT_EQ(guest_read16(m.ctx, meshes_at + 0x400 + 72), 1u);
    // A full value of 0 makes the guest divide by zero, where the processor yields a quotient and
    // does not trap. The host code must do the same, and the gauge must stay at 1.
    class_descriptor(m.ctx, desc_at).set_health(0);  // the processor's quotient, -1
    m.frame();
    EXPECT_EQ(guest_read16(m.ctx, meshes_at + 0x400 + 72), 1u);
}

// Each of the last three rows breaks one condition. The word has to be compared without sign: as
// an s32, 0x80137000 would be negative and fall below 212.
TEST(tovak6a_guardian, marker_bit_needs_scope_mode_a_word_of_212_and_class_67) {
    struct row { u16 mode; u32 word; u16 cls; bool on; };
    for (const row& r : {row{1, 0x80137000, 67, true}, row{0, 0x80137000, 67, false}, row{1, 211, 67, false},
                         row{1, 0x80137000, 66, false}}) {
        guardian_6a m;
        call<guardian_create>(m.ctx);
        scope_state(m.ctx).set_mode(r.mode);
        scope_pointed_object.set(m.ctx, r.word);
        game_object(m.ctx, 0x80137000).set_entity(0x80137400);
        entity_record(m.ctx, 0x80137400).set_type(r.cls);
        // A start value the handler does not write itself, so finding 100 afterwards shows that
        // the fade was left alone.
        mesh_instance(m.ctx, meshes_at + 0x300).set_fade(100);
        m.frame();
        EXPECT_EQ((m.p().flags() & 0x80) != 0, r.on) << r.mode << " " << r.word << " " << r.cls;
        EXPECT_EQ(mesh_instance(m.ctx, meshes_at + 0x300).fade(), r.on ? 4096 : 100);
        EXPECT_EQ(mesh_instance(m.ctx, meshes_at + 0x300).flags() & 1, r.on ? 0u : 1u);
    }
}

// A push needs the word minus the squared distance, taken as u32, to be above 360000. At z 100 the
// square is 10000, so 370001 leaves 360001 and pushes, while 370000 does not. At z -100 a word of
// 5000 leaves -5000, which wraps to a huge number and pushes too.
TEST(tovak6a_guardian, field_pushes_on_the_unsigned_margin_and_picks_the_source_z) {
    struct row { s32 player_z; u32 word; bool push; s16 source_z; };
    // Player at (0, 0, z), zone centre at the origin: squared distance z * z.
    for (const row& r : {row{100, 370001, true, 432}, row{100, 370000, false, 432}, row{0, 360001, true, -399},
                         row{-100, 5000, true, -399}, row{1000, 1360000, false, 432}}) {
        guardian_6a m;
        call<guardian_create>(m.ctx);
        m.inside = 1;
        game_object(m.ctx, player_at).set_position_z(r.player_z);
        guest_write32(m.ctx, zone_at + 44, r.word);
        call<guardian_field_update>(m.ctx, private_at);
        EXPECT_EQ(m.to({object_push::address}).size(), r.push ? 1u : 0u) << r.player_z << " " << r.word;
        // The source z depends on the player's side: 432 for z 100 and 1000, -399 for 0 and -100,
        // so z 0 goes with the negative side.
        EXPECT_EQ((s32)guest_read32(m.ctx, private_at + 672), r.source_z);
        // Being inside the zone is enough to show the field and start its sound; the push has its
        // own condition.
        EXPECT_EQ(guest_read32(m.ctx, private_at + 616) & 2, 2u);
        EXPECT_EQ(m.to({sound_play::address}).size(), 1u);
    }
    guardian_6a m;  // outside: hidden and the sound stopped
    call<guardian_create>(m.ctx);
    // Bit 2 and handle 9 stand for a field already running, so that being outside has something to
    // switch off.
    guest_write32(m.ctx, private_at + 616, 2);
    guest_write32(m.ctx, private_at + 676, 9);
    call<guardian_field_update>(m.ctx, private_at);
    EXPECT_EQ(guest_read32(m.ctx, private_at + 616) & 2, 0u);
    EXPECT_EQ(m.to({sound_stop::address}).size(), 1u);
    EXPECT_EQ(guest_read32(m.ctx, private_at + 676), 0xffffffffu);
}

TEST(tovak6a_guardian, signals_alternate_with_seeded_periods_and_rest_while_8370_answers_0) {
    guardian_6a m;
    // Object 8370 answers 1 up to frame 2 and 0 after that, so raising `frames` to 5 below is what
    // sends the guardian to rest.
    m.reply = [](s32 id, u32, int frame) { return id == 8370 && frame < 3 ? 1u : 0u; };
    game_random_seed.set(m.ctx, 77);
    u32 seed = 77;
    // Repeats the guest's random generator on the host. The two stay in step only while each
    // switch draws exactly one number.
    const auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    call<guardian_signal_update>(m.ctx, private_at);  // timer 0 -> message 0
    // The remainder is 0 to 149, so this period lasts 300 to 449 frames and the one after message
    // 6 lasts 150 to 299.
    EXPECT_EQ(m.p().signal_timer(), 300 + next() % 150);
    EXPECT_EQ(m.p().flags() & 0x40, 0x40);
    EXPECT_EQ(m.to({send}).back().a0, 8372u);
    EXPECT_EQ(m.to({send}).back().a1, 0u);
    // Cuts the period short, so the next update switches at once.
    m.p().set_signal_timer(0);
    call<guardian_signal_update>(m.ctx, private_at);  // -> message 6
    EXPECT_EQ(m.p().signal_timer(), 150 + next() % 150);
    EXPECT_EQ(m.p().flags() & 0x40, 0);
    EXPECT_EQ(m.to({send}).back().a1, 6u);
    m.frames = 5;
    call<guardian_signal_update>(m.ctx, private_at);
    EXPECT_EQ(m.p().signal_timer(), 0);
    EXPECT_EQ(m.to({send}).back().a1, 6u);
}

TEST(tovak6a_guardian, marker_frame_wraps_and_fades_over_31_steps) {
    guardian_6a m;
    const mesh_instance k(m.ctx, meshes_at);
    // No creation runs here: the mesh and its word are set up by hand, with the word pointing at
    // the guardian's flags as creation would leave it.
    k.set_extra_area(words_at);
    guest_write32(m.ctx, words_at, private_at + 10);
    k.set_colour_frame(63);
    k.set_fade(4096);
    m.p().set_flags(0x80);
    int steps = 0;
    call<marker_fade_animate>(m.ctx, meshes_at);
    // Colour frames run from 0 to 63, so 63 is followed by 0.
    EXPECT_EQ(k.colour_frame(), 0);
    // The call above was step 1, hence the count before the loop's first test. Each step takes 136
    // off: 31 * 136 = 4216 and 4096 - 4216 = -120, so the last step overshoots 0.
    for (++steps; k.fade() > 0; ++steps) call<marker_fade_animate>(m.ctx, meshes_at);
    EXPECT_EQ(steps, 31);
    EXPECT_EQ(k.fade(), -120);
    m.p().set_flags(0);
    // The way back adds the same 136 a step: -120 + 4216 = 4096 exactly. The mesh is still visible
    // then, and the call after that hides it.
    for (int i = 0; i < 31; ++i) call<marker_fade_animate>(m.ctx, meshes_at);
    EXPECT_EQ(k.fade(), 4096);
    EXPECT_EQ(k.flags() & 1, 0u);
    call<marker_fade_animate>(m.ctx, meshes_at);
    EXPECT_EQ(k.flags() & 1, 1u);
}

TEST(tovak6a_guardian, marker_aim_needs_a_live_8224) {
    guardian_6a m;
    call<guardian_create>(m.ctx);
    m.p().marker_matrix().set_t(0, 55);
    // With 8224 unlisted the aim leaves the matrix as it is, so the 55 survives.
    call<guardian_marker_aim>(m.ctx, private_at);
    EXPECT_EQ(m.p().marker_matrix().t(0), 55);
    m.objects[8224] = {marked_at, 1};
    game_object(m.ctx, marked_at).set_position_x(-700);
    call<guardian_marker_aim>(m.ctx, private_at);
    EXPECT_EQ(m.p().marker_matrix().t(0), -700);
    // Looks at the mesh's own matrix at +0x80, since changing the guardian's matrix alone would
    // not move the mesh.
    EXPECT_EQ(gte_matrix(m.ctx, meshes_at + 0x300 + 0x80).t(1), -200);
}

TEST(tovak6a_guardian, satellite_show_never_switches_items_on_and_item_index_is_bounded) {
    guardian_6a m;
    call<guardian_create>(m.ctx);
    const satellite_record r = m.p().satellite(1);
    call<satellite_item_switch>(m.ctx, r.at, (u16)1, 1u);
    EXPECT_EQ(guest_read32(m.ctx, r.at + 72) & 2, 2u);
    // Showing clears the item bit that was just set: it brings back the mesh alone, so a caller
    // that wants an item has to switch it on after this call.
    call<satellite_show>(m.ctx, r.at, 1u);
    EXPECT_EQ(guest_read32(m.ctx, r.at + 72) & 2, 0u);
    EXPECT_EQ(guest_read32(m.ctx, r.mesh() + 12) & 1, 0u);
    const u32 after = r.at + 184 + 40;  // satellite 2's item 0 flags word lies where item 2 of 1 would
    guest_write32(m.ctx, after, 0);
    call<satellite_item_switch>(m.ctx, r.at, (u16)2, 1u);
    EXPECT_EQ(guest_read32(m.ctx, after), 0u);
}

TEST(tovak6a_guardian, release_frees_everything_once) {
    guardian_6a m;
    call<guardian_create>(m.ctx);
    // Two live handles, the field's and satellite 0's second. The others hold -1 from creation, so
    // exactly two stops are due.
    guest_write32(m.ctx, private_at + 676, 5);
    guest_write32(m.ctx, private_at + 56 + 172, 6);
    call<guardian_release>(m.ctx);
    // The counts match creation: five meshes, seven items and one animator for each satellite. A
    // higher number would mean that something was freed twice.
    EXPECT_EQ(m.to({mesh_instance_release_chain::address}).size(), 5u);
    EXPECT_EQ(m.to({registered_item_release::address}).size(), 7u);
    EXPECT_EQ(m.to({value_animator_destroy::address}).size(), 3u);
    EXPECT_EQ(m.to({sound_stop::address}).size(), 2u);
    EXPECT_EQ((s32)guest_read32(m.ctx, private_at + 676), -1) << "the field sound is marked as none";
    // The body lies inside the private block, so the object must not keep pointing at it after the
    // release.
    EXPECT_EQ(game_object(m.ctx, guardian_at).collision_body(), 0u);
    // The rest signal (message 6, no argument) goes to object 8372.
    EXPECT_EQ(m.to({send}).back().a0, 8372u);
    EXPECT_EQ(m.to({send}).back().a1, 6u);
    EXPECT_EQ(m.to({send}).back().a2, 0u);
}
