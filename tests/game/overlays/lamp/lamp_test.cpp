// The lamp's set-up, light, flicker, messages and release, run through the
// rows of tovak1 and ti.
#include "tests/game/overlays/lamp/lamp_fixture.h"

using namespace lamp_test;

namespace {

// The tests share one path: adjust the machine's records, run create, call the lamp's steps
// through the image's function table, then compare guest memory and the recorded calls. Those that
// loop over this list build a new machine for each image, so no state passes between them.
const lamp_image* const both[] = {&tovak1_lamp, &ti_lamp};

}  // namespace

// The lit bit in the object's flags at creation picks the script. Health is copied from the entity
// to the object.
TEST(lamp_setup, starts_the_script_of_its_placing_with_the_entity_health) {
    for (const lamp_image* image : both) {
        for (const bool lit : {true, false}) {
            lamp_machine h(*image);
            h.object().set_flags_a(lit ? lamp_bits::lit : 0);
            // A leftover value in the light field must be gone after create, since later steps
            // treat a nonzero light as one to destroy or write to.
            h.block().set_light(0xdead);
            image->create(h.ctx);
            const auto started = h.rec.to(actor_script_start::address);
            ASSERT_EQ(started.size(), 1u) << image->name;
            EXPECT_EQ(started[0].a0, object_at);
            // The layout holds script offsets, so the expected address depends on where the image
            // was loaded.
            EXPECT_EQ(started[0].a1, h.image_address(lit ? image->layout->lit_script : image->layout->dark_script))
                << image->name << " lit " << lit;
            EXPECT_EQ(h.object().health(), 30);
            EXPECT_EQ(h.block().light(), 0u);
        }
    }
}

// The body lives inside the private block, so it is linked by addresses into that block: the word
// at 76 points to 84, the one at 84 points on to 208, and the one at 88 points back into the
// object at 20.
TEST(lamp_setup, builds_its_collision_body) {
    lamp_machine h;
    h.object().set_flags_c(0x100);
    h.created();
    // The body as the private block lays it out (offsets from the block's start).
    EXPECT_EQ(h.object().collision_body(), private_at + 8);
    EXPECT_EQ(guest_read32(h.ctx, private_at + 76), private_at + 84);
    EXPECT_EQ(guest_read8(h.ctx, private_at + 80), 1u);
    EXPECT_EQ((s16)guest_read16(h.ctx, private_at + 82), 64);
    EXPECT_EQ(guest_read32(h.ctx, private_at + 84), private_at + 208);
    EXPECT_EQ(guest_read32(h.ctx, private_at + 88), object_at + 20);
    EXPECT_EQ((s16)guest_read16(h.ctx, private_at + 142), 64);
    EXPECT_EQ(guest_read32(h.ctx, private_at + 208), 1u);
    EXPECT_EQ((s16)guest_read16(h.ctx, private_at + 212), 2);
    EXPECT_EQ(guest_read32(h.ctx, private_at + 220), 40000u);
    // With a body the flags stay as they were; without one, create adds 0x21, as the next test
    // shows.
    EXPECT_EQ(h.object().flags_c(), 0x100u);
    h.image.overlap_step(h.ctx);
    EXPECT_EQ(h.rec.to(object_resolve_overlap::address).size(), 1u);
}

// A single entity option governs all of this. The collision pointer stays 0, flags_c goes from
// 0x100 to 0x121, the overlap step makes no call, and switching on creates no light.
TEST(lamp_setup, the_option_leaves_out_body_overlap_push_and_light) {
    lamp_machine bare;
    bare.entity().set_options(lamp_bits::no_body);
    bare.object().set_flags_c(0x100);
    bare.created();
    EXPECT_EQ(bare.object().collision_body(), 0u);
    EXPECT_EQ(guest_read32(bare.ctx, private_at + 76), 0u);
    EXPECT_EQ(bare.object().flags_c(), 0x121u);
    bare.image.overlap_step(bare.ctx);
    EXPECT_TRUE(bare.rec.to(object_resolve_overlap::address).empty());
    bare.image.light_on(bare.ctx);
    EXPECT_TRUE(bare.rec.to(value_animator_create::address).empty());
    EXPECT_EQ(bare.block().light(), 0u);
}

// The lamp gathers into a 40-byte buffer, room for ten 4-byte addresses. A full buffer is kept as
// the list. A shorter result is copied to a block of its exact size and the buffer is freed, so 4
// polygons end up in 16 bytes.
TEST(lamp_setup, keeps_the_fixture_polygons_in_gathering_order) {
    struct row {
        u32 found;
        u32 allocations;  // the 40-byte buffer, then the shrunk list
    } rows[] = {{10, 1}, {12, 1}, {4, 2}, {0, 2}};
    // Finding 12 still keeps 10, because the gathering stops at the capacity it is given. Finding
    // none still asks for a second block, of size 0, and keeps its address.
    for (const row& r : rows) {
        lamp_machine h(ti_lamp);
        h.found = r.found;
        h.image.create(h.ctx);
        const u32 tag = h.image_address(lamp_in_ti.heap_tag);
        ASSERT_EQ(h.allocated.size(), r.allocations) << r.found;
        EXPECT_EQ(h.allocated[0][0], 40u);
        EXPECT_EQ(h.allocated[0][1], tag);
        ASSERT_EQ(h.gathered.size(), 1u);
        EXPECT_EQ(h.gathered[0][0], 0x122u);
        EXPECT_EQ(h.gathered[0][1], zone_id);
        EXPECT_EQ(h.gathered[0][2], 0x2000000u);
        EXPECT_EQ(h.gathered[0][3], 10u);
        // Zero here means that all four arguments ORed into this word were zero.
        EXPECT_EQ(h.gathered[0][4], 0u);
        const u32 kept = r.found < 10 ? r.found : 10;
        EXPECT_EQ(h.block().polygon_count(), kept);
        const u32 list = h.block().polygons();
        if (r.allocations == 1) {
            EXPECT_EQ(list, heap_at);
            EXPECT_TRUE(h.rec.to(heap_free::address).empty());
        } else {
            EXPECT_EQ(h.allocated[1][0], 4 * r.found);
            EXPECT_EQ(h.allocated[1][1], tag);
            EXPECT_EQ(list, heap_at + 0x100);
            const auto freed = h.rec.to(heap_free::address);
            ASSERT_EQ(freed.size(), 1u);
            EXPECT_EQ(freed[0].a0, heap_at);
        }
        for (u32 k = 0; k < kept; ++k) EXPECT_EQ(guest_read32(h.ctx, list + 4 * k), polygon(11 - k)) << k;
    }
}

// Each failure must leave a count of 0 and a null list, so that the later steps have nothing to
// walk and release has nothing to free.
TEST(lamp_setup, gathers_nothing_without_a_zone_or_memory) {
    struct row {
        const char* what;
        u32 resolved;
        u8 type;
        s32 fail_alloc;
        u32 frees;
    } rows[] = {{"unresolved", 0, 4, -1, 0}, {"not a zone", zone_at, 3, -1, 0}, {"a path", zone_at, 3 | 0x20, -1, 0},
                {"no buffer", zone_at, 4, 0, 0}, {"no list", zone_at, 4, 1, 1}};
    for (const row& r : rows) {
        lamp_machine h;
        // Fewer than ten, so that the second allocation is reached and can be made to fail.
        h.found = 4;
        h.resolved = r.resolved;
        h.entity().set_ref_type(r.type);
        h.fail_alloc = r.fail_alloc;
        h.image.create(h.ctx);
        // Only the low five bits of the type are compared: 3 | 0x20 is 0x23, which still counts as
        // type 3 and not as a zone.
        const bool zone = r.resolved != 0 && (r.type & 0x1f) == 4;
        // The buffer is allocated before the gathering, so a failure there means no gathering at
        // all. When the second allocation fails, the gathering has already run and the buffer is
        // freed once.
        EXPECT_EQ(h.gathered.size(), zone && r.fail_alloc != 0 ? 1u : 0u) << r.what;
        EXPECT_EQ(h.block().polygon_count(), 0u) << r.what;
        EXPECT_EQ(h.block().polygons(), 0u) << r.what;
        EXPECT_EQ(h.rec.to(heap_free::address).size(), r.frees) << r.what;
        // The lamp still runs: its polygon steps find nothing to do.
        h.image.light_on(h.ctx);
        h.image.flicker_step(h.ctx);
        h.image.release(h.ctx);
        // The count must not rise after release: an absent list is not passed to heap_free.
        EXPECT_EQ(h.rec.to(heap_free::address).size(), r.frees) << r.what;
    }
}

// The light's centre is the lamp's position plus the forward axis times the distance, shifted down
// by 12. With a distance of -300 the offsets are -150, 300 and -75, giving (850, 100, 2925).
TEST(lamp_light, a_second_light_on_replaces_the_first_in_front_of_the_lamp) {
    lamp_machine h;
    // Forward axis (third column of the rotation): (2048, -4096, 1024) / 4096.
    const game_object o = h.object();
    o.set_rotation(2, 2048), o.set_rotation(5, -4096), o.set_rotation(8, 1024);
    h.entity().set_light_distance(-300);
    h.created();
    for (u32 k = 0; k < 4; ++k) map_polygon(h.ctx, polygon(11 - k)).set_flags(0x2000401);

    EXPECT_EQ(h.image.light_on(h.ctx), 0u);
    EXPECT_EQ(h.image.light_on(h.ctx), 0u);
    const auto destroyed = h.rec.to(value_animator_destroy::address);
    // The first call finds no light, so only the second destroys one, and that is the light the
    // first created.
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].a0, light(0));
    EXPECT_EQ(h.block().light(), light(1));
    ASSERT_EQ(h.templates.size(), 2u);
    // flags 0, reach, zeros, colour halved, no lifetime, 48 vertices, no position source.
    const std::array<u32, 10> want{0, 500, 0, 0, 0, 0, 0x7f2140, 0, 48, 0};
    // Each colour byte is halved, and the first sits lowest in the word: 0x81, 0x42 and 0xff
    // become 0x40, 0x21 and 0x7f.
    EXPECT_EQ(h.templates[1], want);
    const value_animator v(h.ctx, light(1));
    EXPECT_EQ(v.own_centre(0), 1000 + ((2048 * -300) >> 12));
    EXPECT_EQ(v.own_centre(1), -200 + ((-4096 * -300) >> 12));
    EXPECT_EQ(v.own_centre(2), 3000 + ((1024 * -300) >> 12));
    // The fixture takes the lit look.
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(h.lit_bit(11 - k), 0u) << k;
}

// Unlike light_on, this restart leaves the polygons' look alone. It replaces the light and sets
// the countdown to 0, which makes the very next flicker step change phase.
TEST(lamp_light, the_flicker_restart_toggles_at_the_next_step_and_leaves_the_fixture) {
    lamp_machine h;
    h.found = 3;
    h.created();
    for (u32 k = 9; k < 12; ++k) map_polygon(h.ctx, polygon(k)).set_flags(0x2000401);
    h.block().set_flicker_countdown(5);
    h.block().set_light(light(7));
    EXPECT_EQ(h.image.light_on_flicker(h.ctx), 0u);
    EXPECT_EQ(h.rec.to(value_animator_destroy::address)[0].a0, light(7));
    EXPECT_EQ(h.block().flicker_countdown(), 0);
    for (u32 k = 9; k < 12; ++k) EXPECT_EQ(h.lit_bit(k), 0x400u);
    // Copied after the restart, so that the prediction begins from the same state as the flicker
    // step.
    u32 seed = game_random_seed(h.ctx);
    h.image.flicker_step(h.ctx);
    EXPECT_EQ(h.block().flicker_countdown(), draw(seed) & 7);
    EXPECT_EQ(h.block().flicker_flags() & lamp_bits::dark_phase, lamp_bits::dark_phase);
}

// The loop keeps its own model of the flicker beside the lamp's. When no steps are left the phase
// flips and a new length is drawn. The light's active bit and the fixture polygons must follow the
// phase on every step.
TEST(lamp_flicker, phases_last_one_to_eight_steps_and_relighting_plays_a_sound) {
    for (const lamp_image* image : both) {
        lamp_machine h(*image);
        h.found = 2;
        h.created();
        h.image.light_on_flicker(h.ctx);
        const value_animator v(h.ctx, h.block().light());
        u32 seed = game_random_seed(h.ctx);
        bool dark = false;
        u32 left = 0, relit = 0;
        for (u32 step = 0; step < 80; ++step) {
            h.played.clear();
            const u32 answer = h.image.flicker_step(h.ctx);
            EXPECT_EQ(answer, 1u);
            bool toggled = false;
            if (left == 0) {
                dark = !dark;
                // The step that flips the phase counts as its first. A draw ending in 3 gives a
                // length of 4 and leaves a countdown of 3, so the phase flips again on the fourth
                // step after this one.
                left = (draw(seed) & 7) + 1;
                toggled = true;
            }
            --left;
            EXPECT_EQ((h.block().flicker_flags() & lamp_bits::dark_phase) != 0, dark) << image->name << step;
            EXPECT_EQ(h.block().flicker_countdown(), left == 0 ? 0 : left) << step;
            EXPECT_EQ(v.flags() & value_animator_bits::active, dark ? 0u : 1u) << step;
            EXPECT_EQ(h.lit_bit(11), dark ? 0x400u : 0u) << step;
            EXPECT_EQ(h.lit_bit(10), dark ? 0x400u : 0u) << step;
            if (toggled && !dark) {
                ++relit;
                ASSERT_EQ(h.played.size(), 1u) << step;
                // The second draw of a relighting step picks one of the sounds 289 to 291. It has
                // to follow the draw for the length, or both predictions would be off.
                const std::array<u32, 5> want{289 + draw(seed) % 3, 0, object_at + 40, 0, 0};
                EXPECT_EQ(h.played[0], want) << step;
            } else {
                EXPECT_TRUE(h.played.empty()) << step;
            }
            // Equal seeds prove that the step drew exactly as many numbers as the model: none
            // while counting down, one on going dark, two on relighting.
            EXPECT_EQ(game_random_seed(h.ctx), seed) << step;
        }
        // Makes sure the sound branch really ran. Phases last at most eight steps, so 80 steps
        // hold at least ten of them, and every second one is lit.
        EXPECT_GT(relit, 2u);
    }
}

// The lamp is broken once its health is at or below the threshold, and the flicker step answers
// the opposite. The last row needs a comparison wider than a 16-bit difference: -30000 - 30000
// would wrap to 5536 and look healthy.
TEST(lamp_flicker, health_against_the_break_threshold) {
    struct row {
        s16 health, threshold;
        u32 broken, alive;
    } rows[] = {{11, 10, 0, 1}, {10, 10, 1, 0}, {9, 10, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 0}, {-30000, 30000, 1, 0}};
    for (const row& r : rows) {
        lamp_machine h;
        h.created();
        h.object().set_health(r.health);
        h.entity().set_break_threshold(r.threshold);
        EXPECT_EQ(h.image.is_broken(h.ctx), r.broken) << r.health << " " << r.threshold;
        EXPECT_EQ(h.image.flicker_step(h.ctx), r.alive) << r.health << " " << r.threshold;
    }
}

TEST(lamp_flicker, a_step_without_a_light_writes_no_light) {
    lamp_machine h;
    h.found = 1;
    h.created();
    guest_write32(h.ctx, 0x80000018, 0x5a5a5a5a);  // where the flags of a light at 0 would lie
    // Phases last at most eight steps, so twenty steps include changes in both directions. Bit 0
    // of the marker is clear, so setting the active bit through a null light would show.
    for (u32 step = 0; step < 20; ++step) h.image.flicker_step(h.ctx);
    EXPECT_EQ(guest_read32(h.ctx, 0x80000018), 0x5a5a5a5au);
    EXPECT_EQ(h.block().light(), 0u);
}

// Messages 0 and 1 switch off and on, answering 1 only if the state changed; 2 returns the lit
// bit; 3 sets the colour; others answer 0 and change nothing. With a live object the state is in
// the object's flags, otherwise in the entity's.
TEST(lamp_messages, switch_query_and_colour) {
    struct row {
        s32 message;
        u32 argument;
        bool lit_before;
        u32 answer;
        bool lit_after;
        bool flags_e;
    } rows[] = {
        {0, 0, true, 1, false, true},  {0, 0, false, 0, false, false}, {1, 0, false, 1, true, true},
        {1, 0, true, 0, true, false},  {2, 0, true, 0x20, true, false}, {2, 0, false, 0, false, false},
        {4, 0, true, 0, true, false},  {-1, 0, true, 0, true, false},   {3, 0xff8040, true, 1, true, false},
    };
    for (const bool live : {true, false}) {
        for (const row& r : rows) {
            lamp_machine h;
            h.created();
            h.image.light_on(h.ctx);
            const u32 entity_flags = 0x1 | (r.lit_before ? 0x20u : 0u);
            const u32 object_flags = 0x10 | (r.lit_before ? 0x20u : 0u);
            // The record that should be ignored starts without the lit bit, so reading or writing
            // the wrong one changes the result.
            h.entity().set_flags(live ? 0x1 : entity_flags);
            h.object().set_flags_a(live ? object_flags : 0x10);
            h.object().set_flags_e(0x40);
            const u32 answer = h.image.message(h.ctx, entity_at, live ? object_at : 0, r.message, r.argument);
            EXPECT_EQ(answer, r.answer) << r.message << " live " << live;
            const u32 lit = r.lit_after ? 0x20u : 0u;
            EXPECT_EQ(h.object().flags_a(), live ? 0x10 | lit : 0x10u) << r.message;
            EXPECT_EQ(h.entity().flags(), live ? 0x1 : 0x1 | lit) << r.message;
            // Only a switch that really changes a live lamp adds 0x4000000, and the 0x40 already
            // there must survive.
            EXPECT_EQ(h.object().flags_e(), live && r.flags_e ? 0x4000040u : 0x40u) << r.message;
            const value_animator v(h.ctx, h.block().light());
            if (r.message == 3) {
                // The argument carries the first colour in its low byte, so 0xff8040 gives 0x40,
                // 0x80 and 0xff.
                EXPECT_EQ(h.entity().colour(0), 0x40);
                EXPECT_EQ(h.entity().colour(1), 0x80);
                EXPECT_EQ(h.entity().colour(2), 0xff);
                // The light takes the halves only through a live object.
                EXPECT_EQ(v.colour(0), live ? 0x20 : 0x40);
                EXPECT_EQ(v.colour(1), live ? 0x40 : 0x21);
                // The third byte is 0xff both before and after the message, so its half is 0x7f in
                // either case.
                EXPECT_EQ(v.colour(2), live ? 0x7f : 0x7f);
            } else {
                EXPECT_EQ(h.entity().colour(0), 0x81);
                EXPECT_EQ(v.colour(0), 0x40);
            }
        }
    }
}

// The message still answers 1 and updates the entity, but with a light of 0 there is nothing to
// recolour, and the word in low guest memory must stay 0.
TEST(lamp_messages, colour_of_a_lamp_without_a_light_changes_only_the_entity) {
    lamp_machine h;
    h.created();
    EXPECT_EQ(h.image.message(h.ctx, entity_at, object_at, 3, 0x010203), 1u);
    EXPECT_EQ(h.entity().colour_word() & 0xffffff, 0x010203u);
    EXPECT_EQ(h.block().light(), 0u);
    EXPECT_EQ(guest_read32(h.ctx, 0x80000024), 0u);
}

TEST(lamp_release, frees_the_light_and_list_and_leaves_the_fixture_dark) {
    lamp_machine h;
    h.found = 3;
    h.created();
    h.image.light_on(h.ctx);
    for (u32 k = 9; k < 12; ++k) EXPECT_EQ(h.lit_bit(k), 0u);
    // Read before the release, to compare with the address handed to heap_free. It is the shrunk
    // list, since only 3 polygons were found.
    const u32 list = h.block().polygons();
    h.rec.calls.clear();
    h.image.release(h.ctx);
    EXPECT_EQ(h.object().collision_body(), 0u);
    EXPECT_EQ(h.block().light(), 0u);
    ASSERT_EQ(h.rec.to(value_animator_destroy::address).size(), 1u);
    EXPECT_EQ(h.rec.to(value_animator_destroy::address)[0].a0, light(0));
    ASSERT_EQ(h.rec.to(heap_free::address).size(), 1u);
    EXPECT_EQ(h.rec.to(heap_free::address)[0].a0, list);
    for (u32 k = 9; k < 12; ++k) EXPECT_EQ(h.lit_bit(k), 0x400u);
    // Polygon 8 was not among the three gathered, so release must leave its flags alone.
    EXPECT_EQ(h.lit_bit(8), 0u);
}
