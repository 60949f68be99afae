// The zone effect object's set-up with its zone gathering, its message
// handler and its release, run through tovak1's rows in a synthetic image.
#include "tests/game/overlays/multi_buffer_machine/multi_buffer_machine_fixture.h"

using namespace multi_buffer_machine_test;

namespace {

// These three follow the block's current pointer at each call, so they are of use only after
// init() and before release(). One buffer exists at a time, chosen by the variant: 0 has the lit
// one, 1 the arc one and 2 this one.
multi_buffer_machine_zone_buffer zone_buffer(zone_machine& h) {
    return multi_buffer_machine_zone_buffer(h.ctx, h.block().zone());
}
multi_buffer_machine_lit_buffer lit_buffer(zone_machine& h) {
    return multi_buffer_machine_lit_buffer(h.ctx, h.block().lit());
}
multi_buffer_machine_arc_buffer arc_buffer(zone_machine& h) {
    return multi_buffer_machine_arc_buffer(h.ctx, h.block().arc());
}

}  // namespace

TEST(multi_buffer_machine, setup_gathers_linked_zones_and_places_the_object_at_their_mean) {
    zone_machine h;
    h.set_entity(2, 2, 3);
    // The centres give odd sums to show how the mean is rounded. For x, (100 - 301) / 2 becomes
    // -100, where rounding down would give -101; for z, (301 - 100) / 2 becomes 100; y is an even
    // -40 / 2 = -20.
    h.link_zone(0x801, 100, -50, 301);
    h.link_zone(0x802, -301, 10, -100);
    // The middle polygon has four corners but takes one list entry and the same two particles as a
    // triangle.
    const u32 p0 = h.add_polygon(0x801, 0, 0, 1, 2), p1 = h.add_polygon(0x801, 1, 1, 2, 3, 4),
              p2 = h.add_polygon(0x801, 2, 2, 3, 4);
    h.init();

    const multi_buffer_machine_zone_buffer b = zone_buffer(h);
    ASSERT_NE(b.at, 0u);
    EXPECT_EQ(h.block().lit(), 0u);
    EXPECT_EQ(h.block().arc(), 0u);
    EXPECT_EQ(b.zone_count(), 2);
    // The entity's lifetime of 3 is stored multiplied by 30.
    EXPECT_EQ(b.lifetime(), 90);
    // The three arrays share one block: with two zones, the list pointers take 8 bytes, the
    // particle pointers the next 8, and the 16-bit counts follow at +16.
    EXPECT_EQ(b.particle_arrays(), b.polygon_lists() + 8);
    EXPECT_EQ(b.polygon_counts(), b.polygon_lists() + 16);
    EXPECT_EQ(guest_read16(h.ctx, b.polygon_counts()), 3);
    EXPECT_EQ(guest_read16(h.ctx, b.polygon_counts() + 2), 0);
    const u32 list = guest_read32(h.ctx, b.polygon_lists());
    EXPECT_EQ(guest_read32(h.ctx, list), p0);
    EXPECT_EQ(guest_read32(h.ctx, list + 4), p1);
    EXPECT_EQ(guest_read32(h.ctx, list + 8), p2);
    const u32 particles = guest_read32(h.ctx, b.particle_arrays());
    // Three polygons with two particles each make six records of 24 bytes, 144 in all.
    EXPECT_EQ(h.live.at(particles), 6u * 24u);
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(multi_buffer_machine_particle(h.ctx, particles + 24 * k).life(), 0) << k;
    for (u32 i = 0; i < 2; ++i) {
        // The value -1 marks a zone with no sound playing.
        EXPECT_EQ((s32)guest_read32(h.ctx, b.sounds() + 4 * i), -1);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ((s32)guest_read32(h.ctx, b.centres() + 16 * i + 4 * k), zone(h.ctx, h.linked[i]).centre(k));
    }
    // Sums divided by the zone count, truncating.
    EXPECT_EQ(h.object().position_x(), -100);
    EXPECT_EQ(h.object().position_y(), -20);
    EXPECT_EQ(h.object().position_z(), 100);

    const auto gathers = h.rec.to(world_geometry_collect::address);
    ASSERT_EQ(gathers.size(), 2u);
    EXPECT_EQ(gathers[0].a0, 0x122u);
    EXPECT_EQ(gathers[0].a2, 0x801u);
    EXPECT_EQ(gathers[1].a2, 0x802u);
    // Three zone links (one spare), every one freed; the gathering scratch arrays freed.
    const auto links = h.rec.to(heap_alloc_zeroed::address);
    ASSERT_EQ(links.size(), 3u);
    for (const auto& l : h.rec.calls)
        if (l.address == heap_alloc::address || l.address == heap_alloc_zeroed::address) {
            EXPECT_EQ(l.a1, image_1 + tag_1);
        }
    // The second zone has no polygons but still holds a list and a particle array, so it accounts
    // for two of the eight.
    EXPECT_EQ(h.live.size(), 8u);  // buffer, block, sounds, centres, two lists, two particle arrays
    EXPECT_EQ(h.rec.to(zone_around_point::address).size(), 0u);
}

TEST(multi_buffer_machine, setup_without_linked_zone_takes_the_zone_around_home) {
    zone_machine h;
    h.set_entity(2, 1);
    h.entity().set_home(0, -5), h.entity().set_home(1, 7), h.entity().set_home(2, -9);
    // home_zone is still 0 while add_zone runs, so this zone lands in the first slot.
    h.home_zone = h.add_zone(0x900, 40, 0, 80);
    s32 point[3] = {};
    stub_at<zone_around_point>([&](guest_context& c) {
        for (u32 i = 0; i < 3; ++i) point[i] = (s32)guest_read32(c, c.a0() + 4 * i);
        EXPECT_EQ(c.a1(), 0x100u);
        c.v0() = h.home_zone;
    });
    h.init();
    EXPECT_EQ(point[0], -5);
    EXPECT_EQ(point[1], 7);
    EXPECT_EQ(point[2], -9);
    EXPECT_EQ(zone_buffer(h).zone_count(), 1);
    // With a single zone the mean is simply that zone's centre.
    EXPECT_EQ(h.object().position_x(), 40);
    EXPECT_EQ(h.object().position_z(), 80);
}

// No zone linked and none at home: nothing is built and every handler passes
// over the missing buffer; the class flags still go back to the entity.
TEST(multi_buffer_machine, no_zone_builds_no_buffer_and_the_handlers_skip_it) {
    for (u8 variant : {0, 1, 2}) {
        zone_machine h;
        h.set_entity(variant, 3, 2, 0xc);
        h.init();
        EXPECT_EQ(h.block().lit() | h.block().arc() | h.block().zone(), 0u) << (int)variant;
        EXPECT_EQ(h.block().class_flags(), 0xcu);
        // Forgets what the set-up called, so the empty list expected at the end speaks for the
        // later handlers alone.
        h.rec.calls.clear();
        h.update();
        call<multi_buffer_machine_draw_tovak1>(h.ctx);
        // The messages still answer 1 and switch bit 0x10 even though there is no buffer behind
        // them.
        EXPECT_EQ(h.message(1), 1u);
        EXPECT_EQ(h.object().flags_a() & 0x10, 0x10u);
        EXPECT_EQ(h.message(0), 1u);
        // Changed from the 0xc the set-up read, so the 0x8 found in the entity must have been
        // copied back from the block by the release.
        h.block().set_class_flags(0x8);
        h.release();
        EXPECT_TRUE(h.rec.calls.empty()) << (int)variant;
        EXPECT_EQ(h.params().class_flags(), 0x8u);
    }
}

TEST(multi_buffer_machine, setup_uses_at_most_ten_zones) {
    zone_machine h;
    h.set_entity(2, 1);
    for (u16 i = 0; i < 10; ++i) h.link_zone((u16)(0x800 + i), 10 * i, 0, 0);
    // Claims 13 zones although the array received ten. The set-up has to cut the count to ten, or
    // it would take words behind the array for zones; the x centres 0 to 90 then average 450 / 10
    // = 45.
    h.linked_reported = 13;
    h.init();
    EXPECT_EQ(zone_buffer(h).zone_count(), 10);
    EXPECT_EQ(h.rec.to(world_geometry_collect::address).size(), 10u);
    EXPECT_EQ(h.object().position_x(), 45);
}

// A zone that fills the 50 places keeps the scratch array as its list; a
// shorter one gets a copy; a zone with none keeps an empty list.
TEST(multi_buffer_machine, gathering_keeps_a_full_scratch_array_and_copies_a_short_one) {
    zone_machine h;
    h.set_entity(2, 0);
    h.link_zone(0x801, 0, 0, 0);
    h.link_zone(0x802, 0, 0, 0);
    h.link_zone(0x803, 0, 0, 0);
    // Ten more than the 50 places, so the collector stops at the capacity it was given.
    for (u32 k = 0; k < 60; ++k) h.add_polygon(0x801, k, 0, 1, 2);
    h.add_polygon(0x802, 60, 0, 1, 2);
    h.init();
    const multi_buffer_machine_zone_buffer b = zone_buffer(h);
    EXPECT_EQ(guest_read16(h.ctx, b.polygon_counts()), 50);
    EXPECT_EQ(guest_read16(h.ctx, b.polygon_counts() + 2), 1);
    EXPECT_EQ(guest_read16(h.ctx, b.polygon_counts() + 4), 0);
    const u32 full = guest_read32(h.ctx, b.polygon_lists());
    // 200 bytes are 50 pointers of 4 bytes, the size of the scratch array itself. The one-polygon
    // zone below holds a 4-byte copy instead.
    EXPECT_EQ(h.live.at(full), 200u);
    EXPECT_EQ(guest_read32(h.ctx, full + 4 * 49), polygons_at + 16 * 49);
    EXPECT_EQ(h.live.at(guest_read32(h.ctx, b.polygon_lists() + 4)), 4u);
    EXPECT_EQ(h.live.at(guest_read32(h.ctx, b.particle_arrays())), 0u);  // m = 0
}

// Allocations sized from disc data that the heap refuses: the zone or the
// object goes without, nothing is written through a 0 block.
TEST(multi_buffer_machine, refused_allocations_leave_the_zone_or_the_object_without) {
    {
        zone_machine h;
        h.set_entity(2, 40000);
        h.link_zone(0x801, 0, 0, 0);
        h.add_polygon(0x801, 0, 0, 1, 2);
        // Refuses just the particle array, 24 * 40000 = 960000 bytes. The zone then has to report
        // no polygons, which is what makes update and draw pass over it.
        h.fail = [](u32 size) { return size == 24u * 40000u; };
        h.init();
        const multi_buffer_machine_zone_buffer b = zone_buffer(h);
        EXPECT_EQ(guest_read16(h.ctx, b.polygon_counts()), 0);
        h.update();
        call<multi_buffer_machine_draw_tovak1>(h.ctx);
        h.release();
        EXPECT_TRUE(h.live.empty());
    }
    {
        zone_machine h;
        h.set_entity(0, 1);
        h.link_zone(0x801, 0, 0, 0);
        // The 64-byte request is the lit buffer itself. Without it the set-up must leave no other
        // block behind, which is checked before any release.
        h.fail = [](u32 size) { return size == 64; };
        h.init();
        EXPECT_EQ(h.block().lit(), 0u);
        EXPECT_TRUE(h.live.empty());
    }
    {
        zone_machine h;
        h.set_entity(1, 1000);
        h.link_zone(0x801, 0, 0, 0);
        h.add_polygon(0x801, 0, 0, 1, 2);
        // One polygon with 1000 emitters of 16 bytes asks for 16000 bytes. When that is refused
        // the emitter count has to be 0 and no particle group may be created.
        h.fail = [](u32 size) { return size == 16000; };
        h.init();
        EXPECT_EQ(arc_buffer(h).emitter_count(), 0);
        EXPECT_EQ(h.groups, 0u);
        h.update();
        h.release();
        EXPECT_TRUE(h.live.empty());
    }
}

TEST(multi_buffer_machine, lit_setup_builds_animators_light_and_sound_pairs) {
    for (bool dormant : {false, true}) {
        zone_machine h;
        h.set_entity(0, 1, -1, 0, dormant);
        // The half extents 30, 40 and 60, 80 have diagonals of 50 and 100, so the radius of 100
        // expected below matches the second zone.
        h.link_zone(0x811, 0, 100, 0, 30, 40);
        h.link_zone(0x812, 200, 100, 400, 60, 80);
        h.object().set_rotation(0, 1234);
        h.init();
        const multi_buffer_machine_lit_buffer b = lit_buffer(h);
        ASSERT_NE(b.at, 0u);
        EXPECT_EQ(b.zone_count(), 2);
        EXPECT_EQ(b.lifetime(), -1);
        EXPECT_EQ(b.particle_arrays(), b.polygon_lists() + 8);
        EXPECT_EQ(b.animators(), b.polygon_lists() + 16);
        EXPECT_EQ(b.zones(), b.polygon_lists() + 24);
        EXPECT_EQ(h.template_radius_seen, (std::vector<s16>{0x811, 0x812}));
        const auto made = h.rec.to(value_animator_create::address);
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].a0, image_1 + template_1);
        EXPECT_EQ(made[1].a1, h.linked[1] + 24);
        for (u32 i = 0; i < 2; ++i) {
            EXPECT_EQ(guest_read32(h.ctx, b.zones() + 4 * i), h.linked[i]);
            EXPECT_EQ((s32)guest_read32(h.ctx, b.sound_pairs() + 8 * i), -1);
            EXPECT_EQ((s32)guest_read32(h.ctx, b.sound_pairs() + 8 * i + 4), -1);
            const value_animator va(h.ctx, guest_read32(h.ctx, b.animators() + 4 * i));
            EXPECT_EQ(va.flags() & 1, dormant ? 0 : 1);
        }
        // Repeats the set-up's first random draw, so the prediction holds only while the light's
        // colour uses that one. The factor k runs from 2048 to 4095, which puts the first colour
        // between 7072 and 14140.
        u32 s = seed;
        const s32 k = (s32)(draw(s) & 0x7ff) + 0x800;
        const point_light light(h.ctx, b.light());
        EXPECT_EQ(light.colour(0), (221 * k) >> 6);
        EXPECT_EQ(light.colour(1), (85 * k) >> 6);
        EXPECT_EQ(light.colour(2), 0);
        EXPECT_EQ(light.radius(), 100u);
        EXPECT_EQ(light.priority(), 2);
        EXPECT_EQ(h.rec.to(light_point_create::address)[0].a0, b.at + 28);
        // The two switches work in opposite senses: bit 2 set turns the light off, while bit 1 set
        // keeps an animator on.
        EXPECT_EQ(light.node().flags() & 2, dormant ? 2u : 0u);
        EXPECT_EQ(b.light_rotation(0), 1234);
        EXPECT_EQ(b.light_position(0), 100);
        EXPECT_EQ(b.light_position(2), 200);
    }
}

TEST(multi_buffer_machine, messages_switch_each_variant_and_hold_the_group_bit_once) {
    for (u8 variant : {0, 1, 2, 3}) {
        zone_machine h;
        // Starts dormant, so the arc variant must not have taken the group bit during its set-up.
        h.set_entity(variant, 2, -1, 4, true);
        h.link_zone(0x801, 0, 0, 0);
        h.add_polygon(0x801, 0, 0, 1, 2);
        h.init();
        EXPECT_EQ(h.calls_to(group_mask_set::address), 0u);
        // Variant 3 belongs to none of the three kinds: its messages answer 0, its flags stay as
        // they were and it allocates nothing.
        const bool works = variant < 3;
        EXPECT_EQ(h.message(2), 0u);
        EXPECT_EQ(h.message(0), works ? 1u : 0u) << (int)variant;
        // Sent a second time on purpose. It answers the same, but the arc variant may call
        // group_mask_set only once, as the single entry below shows; the repeated message 1
        // further down checks the same for giving the bit back.
        EXPECT_EQ(h.message(0), works ? 1u : 0u);
        EXPECT_EQ(h.object().flags_a() & 0x10, works ? 0u : 0x10u);
        EXPECT_EQ(h.message(2), works ? 1u : 0u);
        if (variant == 0) {
            const multi_buffer_machine_lit_buffer b = lit_buffer(h);
            EXPECT_EQ(point_light(h.ctx, b.light()).node().flags() & 2, 0u);
            EXPECT_EQ(value_animator(h.ctx, guest_read32(h.ctx, b.animators())).flags() & 1, 1);
        }
        if (variant == 1) {
            const multi_buffer_machine_arc_buffer b = arc_buffer(h);
            // One polygon with a count of 2 makes two emitters, 16 bytes apart, each with its own
            // group.
            for (u32 i = 0; i < 2; ++i) {
                const multi_buffer_machine_emitter e(h.ctx, b.emitters() + 16 * i);
                EXPECT_EQ(particle_group(h.ctx, e.group()).flags() & 1, 0u);
            }
            EXPECT_EQ(mesh_instance(h.ctx, b.mesh()).flags() & 1, 0u);
            const auto sets = h.rec.to(group_mask_set::address);
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0].a0, 0u);
            EXPECT_EQ(sets[0].a1, 1u);
        }
        EXPECT_EQ(h.message(1), works ? 1u : 0u);
        EXPECT_EQ(h.message(1), works ? 1u : 0u);
        EXPECT_EQ(h.message(2), 0u);
        EXPECT_EQ(h.message(7), 0u);
        if (variant == 0) {
            const multi_buffer_machine_lit_buffer b = lit_buffer(h);
            EXPECT_EQ(point_light(h.ctx, b.light()).node().flags() & 2, 2u);
            EXPECT_EQ(value_animator(h.ctx, guest_read32(h.ctx, b.animators())).flags() & 1, 0);
        }
        if (variant == 1) {
            const multi_buffer_machine_arc_buffer b = arc_buffer(h);
            EXPECT_EQ(particle_group(h.ctx, multi_buffer_machine_emitter(h.ctx, b.emitters()).group()).flags() & 1, 1u);
            EXPECT_EQ(mesh_instance(h.ctx, b.mesh()).flags() & 1, 1u);
            const auto sets = h.rec.to(group_mask_set::address);
            ASSERT_EQ(sets.size(), 2u);
            EXPECT_EQ(sets[1].a1, 0u);
        }
        if (variant == 3) { EXPECT_EQ(h.live.empty(), true); }
    }
}

TEST(multi_buffer_machine, messages_without_an_object_change_only_the_entity_flags) {
    zone_machine h;
    h.set_entity(1, 0);
    h.entity().set_flags(0x10 | 0x4);
    const struct {
        s32 message;
        u32 result, flags;
    } steps[] = {{2, 0, 0x14}, {0, 1, 0x4}, {2, 1, 0x4}, {1, 1, 0x14}, {1, 1, 0x14}, {5, 0, 0x14}};
    // The entity starts at 0x14, dormant plus an unrelated 0x4 that has to survive each step.
    // Message 0 clears 0x10, message 1 sets it, message 2 answers 1 while it is clear, and message
    // 5 does nothing.
    for (const auto& s : steps) {
        EXPECT_EQ(h.message(s.message, false), s.result) << s.message;
        EXPECT_EQ(h.entity().flags(), s.flags) << s.message;
    }
    // Even for the arc variant, switching without an object may not touch the group bit or any
    // other watched service.
    EXPECT_TRUE(h.rec.calls.empty());
}

// The release gives every painted corner its colour back (a saved 0 is
// another emitter's mark and is not written), frees every block and keeps
// the class flags in the entity.
TEST(multi_buffer_machine, arc_release_restores_painted_corners_and_frees_everything) {
    zone_machine h;
    h.set_entity(1, 2, -1, 0x4);
    h.link_zone(0x801, 0, 0, 0);
    h.add_polygon(0x801, 0, 0, 1, 2);
    h.set_vertex(1, 0, 0, 0, 0x8000 | 0x7fff);
    h.init();
    const multi_buffer_machine_arc_buffer b = arc_buffer(h);
    // Vertex 1 lies 8 bytes into the array and its colour 6 bytes into the vertex.
    const u32 corner = vertices_at + 8 + 6;
    multi_buffer_machine_emitter(h.ctx, b.emitters()).set_painted(corner);
    multi_buffer_machine_emitter(h.ctx, b.emitters()).set_saved(0x1234);
    // Both emitters name the same corner, and only the first holds a colour. If the saved 0 were
    // written as well, it could replace the restored 0x1234.
    multi_buffer_machine_emitter(h.ctx, b.emitters() + 16).set_painted(corner);
    multi_buffer_machine_emitter(h.ctx, b.emitters() + 16).set_saved(0);
    b.set_hum(55);
    // Differs from the 0x4 in the entity, so the release has to copy the block's value back for
    // the check to hold.
    h.block().set_class_flags(0x8004);
    h.release();
    EXPECT_EQ(guest_read16(h.ctx, corner), 0x1234);
    EXPECT_EQ(h.params().class_flags(), 0x8004u);
    EXPECT_TRUE(h.live.empty());
    EXPECT_EQ(h.calls_to(particle_group_destroy::address), 2u);
    EXPECT_EQ(h.rec.to(mesh_instance_release_chain::address).at(0).a0, ribbon_at);
    EXPECT_EQ(h.rec.to(sound_stop::address).at(0).a0, 55u);
    const auto sets = h.rec.to(group_mask_set::address);
    ASSERT_EQ(sets.size(), 2u);  // held at creation, given back at release
    EXPECT_EQ(sets[1].a1, 0u);
}

TEST(multi_buffer_machine, particle_zone_releases_stop_sounds_and_free_every_block) {
    for (u8 variant : {0, 2}) {
        zone_machine h;
        h.set_entity(variant, 2);
        h.link_zone(0x801, 0, 0, 0);
        h.link_zone(0x802, 0, 0, 0);
        h.add_polygon(0x801, 0, 0, 1, 2);
        h.init();
        if (variant == 0) {
            const multi_buffer_machine_lit_buffer b = lit_buffer(h);
            // The pairs are two words per zone, so +4 is the second sound of zone 0 and +8 the
            // first of zone 1. The other two stay at -1 and must not be passed to sound_stop.
            guest_write32(h.ctx, b.sound_pairs() + 4, 71);
            guest_write32(h.ctx, b.sound_pairs() + 8, 72);
        } else {
            guest_write32(h.ctx, zone_buffer(h).sounds() + 4, 73);
        }
        // Only one of the two is non-zero, so the OR yields the buffer in use. It is taken before
        // the release because the checks below still need the address.
        const u32 buffer = h.block().lit() | h.block().zone();
        h.release();
        EXPECT_TRUE(h.live.empty()) << (int)variant;
        const auto stops = h.rec.to(sound_stop::address);
        if (variant == 0) {
            ASSERT_EQ(stops.size(), 2u);
            EXPECT_EQ(stops[0].a0, 71u);
            EXPECT_EQ(stops[1].a0, 72u);
            EXPECT_EQ(h.calls_to(value_animator_destroy::address), 2u);
            EXPECT_EQ(h.rec.to(draw_node_free::address).at(0).a0, buffer + 20);
        } else {
            ASSERT_EQ(stops.size(), 1u);
            EXPECT_EQ(stops[0].a0, 73u);
        }
        EXPECT_EQ(guest_read16(h.ctx, buffer + 12), 0);
    }
}

// Services whose answers the set-up once took on trust: one that answers 0
// leaves the object without that part, every handler passes over it, and
// nothing is written through the 0.
TEST(multi_buffer_machine, a_service_answering_0_leaves_the_object_without_that_part) {
    const struct {
        const char* what;
        u8 variant;
        u32 service;
    } rows[] = {
        {"no zone list", 2, heap_alloc_zeroed::address},
        {"no light", 0, light_point_create::address},
        {"no animator", 0, value_animator_create::address},
        {"no particle group", 1, particle_group_create::address},
        {"no ribbon mesh", 1, mesh_instance_create::address},
    };
    for (const auto& r : rows) {
        zone_machine h;
        // Starts dormant so that message 0 has to wake the object with the part missing, after
        // which the updates run in the active state.
        h.set_entity(r.variant, 2, -1, 0xc, true);
        h.link_zone(0x801, 0, 0, 0);
        h.set_vertex(0, 0, 0, 0), h.set_vertex(1, 500, 0, 0), h.set_vertex(2, 0, 0, 500);
        h.add_polygon(0x801, 0, 0, 1, 2);
        stub_at(r.service, [](guest_context& c) { c.v0() = 0; });
        h.init();
        EXPECT_EQ(h.message(0), 1u) << r.what;
        h.update();
        h.update();
        EXPECT_EQ(h.message(1), 1u) << r.what;
        h.release();
        EXPECT_TRUE(h.live.empty()) << r.what;
        // A field written through a 0 pointer lands in the first bytes of memory, which the guest
        // also sees from 0x80000000. The machine is new for each row, so any word that is not 0
        // here comes from such a write.
        for (u32 a = 0x80000000; a < 0x80000100; a += 4) EXPECT_EQ(guest_read32(h.ctx, a), 0u) << r.what << " " << a;
    }
}
