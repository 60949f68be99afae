// The message machine on a synthetic tovak3c image: set-up by kind, the
// per-frame placement, zone hits and sound, the switch messages and release.
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area3_classes/message_machine.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/machine_element.h"
#include "game/records/map_polygon.h"
#include "game/records/particle_group.h"
#include "game/records/spark_particle.h"
#include "game/records/stream_source.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

// The private block lies inside the object's own memory, 196 bytes from its start. The tables step
// by fixed sizes: 44 bytes for an element, 16 for a source or polygon, 64 for a source's points or
// a group's parameters, and 128 for a group.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, entity_at = 0x80160200,
              elements_at = 0x80160400, sources_at = 0x80160600, points_at = 0x80160800,
              groups_at = 0x80161000, params_at = 0x80161800, floor_at = 0x80161a00,
              polygons_at = 0x80161c00, other_at = 0x80162000, moving_class = 0x80162400,
              still_class = 0x80162500;
// tovak3c's data.
constexpr u32 stream_values = 0x4f4, heap_tag = 0x4fc, floor_word = 0x170ec, particle_template_at = 0x170fc;

// Holds the machine object, three sources with their points, and recorded replies for the engine
// calls the machine makes. Each test sets the kind in the entity record, runs setup, and then
// looks at guest memory and the recorded calls. A test that needs another reply watches the same
// address again.
struct machine : level_image_machine {
    machine() : level_image_machine("tovak3c", &overlay_base_tovak3c, tovak3c_image.size) {
        seed_maths_tables(ctx);
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        o.set_class_desc(still_class);
        // Positions exceed 16 bits on purpose: 0x10007, 0x1006b and 0x100cf. The hit test expects
        // their low halves, 7, 107 and 207.
        for (u32 i = 0; i < 3; ++i) o.set_position(i, 0x10000 + 100 * (s32)i + 7);
        // The three halfwords in the image that setup sends as messages for kind 0; 10, 11 and 12
        // select sources 0, 1 and 2 in the reply below.
        for (u32 i = 0; i < 3; ++i) guest_write16(ctx, image + stream_values + 2 * i, (u16)(10 + i));
        class_descriptor(ctx, moving_class).set_component_mask(component::motion | component::model_instance);
        class_descriptor(ctx, still_class).set_component_mask(component::model_instance);
        object_list(ctx).set_next(object_list.address);
        // Source j: points at points_at + 64 j, its point index j + 1.
        for (u32 j = 0; j < 3; ++j) {
            const stream_source s(ctx, sources_at + 16 * j);
            s.set_points(points_at + 64 * j);
            s.set_point_index((s16)(j + 1));
        }
        rec.watch(heap_alloc::address, elements_at);
        // Messages 10 to 12 return sources 0 to 2, message 2 returns source 0, and any other
        // message returns 0, which means no source.
        rec.watch(object_send_message::address, 0, [](guest_context& c) {
            c.v0() = c.a2() >= 10 && c.a2() <= 12 ? sources_at + 16 * (c.a2() - 10) : c.a2() == 2 ? sources_at : 0;
        });
        // By default no floor is found, so the floor word stays as it is unless a test replies
        // otherwise.
        rec.watch(floor_under_point_find::address, 0);
        // Each creation hands out the next group with its own parameter record, both under the
        // same index: the second group is 0x80161080 with parameters at 0x80161840. Separate
        // records keep one stream's velocity from overwriting another's.
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            c.v0() = groups_at + 128 * created++;
            particle_group(c, c.v0()).set_params(params_at + 64 * (created - 1));
        });
        rec.watch(world_geometry_collect::address, 0);
        rec.watch_all({particle_group_destroy::address, heap_free::address, object_post_hit::address,
                       sound_play::address, zone_contains_point::address});
        rec.watch(zone_find_by_id::address, 0x80163000);
    }
    u32 created = 0;
    game_object object() { return game_object(ctx, object_at); }
    message_machine_block block() { return message_machine_block(ctx, block_at); }
    machine_element element(u32 j) { return machine_element(ctx, elements_at + 44 * j); }
    // Takes either an entity or an object, with 0 for the one left out. The tests with an object
    // pass entity 0, and the test of entity switching passes object 0.
    u32 message(u32 entity, u32 object, u32 m) {
        return call<message_machine_message_tovak3c>(ctx, entity_record(ctx, entity), object, m, 0u);
    }
    // An object of the list after the machine.
    void list(std::initializer_list<u32> objects) {
        // Links the given objects in order and closes the ring at the head. The machine itself is
        // in the list only if the caller names it.
        u32 prev = object_list.address;
        for (u32 at : objects) game_object(ctx, prev).set_next(at), prev = at;
        game_object(ctx, prev).set_next(object_list.address);
    }
};

}  // namespace

// Kind 0 takes its three values from the image, kind 1 uses the single value 2, and kind 7 has no
// stream. Bit 0x10 of flags A means off, and setup must pass that state on to the groups and
// sources.
TEST(message_machine_setup, the_kind_gives_the_streams_and_the_flags_a_bit_the_state) {
    struct setup_case {
        const char* what;
        u16 kind;
        u32 flags_a;
        std::vector<u32> values;  // sent to object 2015
    };
    const setup_case cases[] = {
        {"kind 0: three streams", 0, 0, {10, 11, 12}},
        {"kind 1: one stream of value 2", 1, 0, {2}},
        {"kind 1, off", 1, 0x10, {2}},
        {"kind 7: none", 7, 0, {}},
    };
    for (const setup_case& c : cases) {
        SCOPED_TRACE(c.what);
        machine m;
        entity_record(m.ctx, entity_at).set_state_a_low(c.kind);
        m.object().set_flags_a(c.flags_a);
        call<message_machine_setup_tovak3c>(m.ctx);
        const u32 n = (u32)c.values.size();
        EXPECT_EQ(m.block().count(), (s16)n);
        EXPECT_EQ(m.block().elements(), elements_at);
        const auto alloc = m.rec.to(heap_alloc::address);
        ASSERT_EQ(alloc.size(), 1u);
        // The allocation is made even without streams: kind 7 asks for 0 bytes.
        EXPECT_EQ(alloc[0].a0, 44 * n);
        EXPECT_EQ(alloc[0].a1, m.image + heap_tag);
        const auto sent = m.rec.to(object_send_message::address);
        ASSERT_EQ(sent.size(), n);
        const auto made = m.rec.to(particle_group_create::address);
        ASSERT_EQ(made.size(), n);
        for (u32 j = 0; j < n; ++j) {
            EXPECT_EQ(sent[j].a0, 2015u);
            EXPECT_EQ(sent[j].a1, 1u);
            EXPECT_EQ(sent[j].a2, c.values[j]);
            const machine_element e = m.element(j);
            const u32 source = sent[j].a2 == 2 ? sources_at : sources_at + 16 * (sent[j].a2 - 10);
            EXPECT_EQ(e.source(), source);
            // A point takes 8 bytes, so the element holds the address of the source's current
            // point. For source 1, with index 2, that is 0x80160840 + 16 = 0x80160850.
            EXPECT_EQ(e.point(), stream_source(m.ctx, source).points() + 8 * (u32)stream_source(m.ctx, source).point_index());
            EXPECT_EQ(e.group(), groups_at + 128 * j);
            EXPECT_EQ(made[j].a0, m.image + particle_template_at);
            EXPECT_EQ(made[j].a1, e.at + 12);
            EXPECT_EQ(made[j].a2, 0u);
            // Entries 0, 4 and 8 are the diagonal, so this is the identity matrix with 4096 as
            // one.
            for (u32 i = 0; i < 9; ++i) EXPECT_EQ(e.placement().m(i), i % 4 == 0 ? 4096 : 0);
            // The two flags run opposite ways: off sets bit 0x1 in the group and clears bit 0x4 in
            // the source, and on does the reverse.
            EXPECT_EQ(particle_group(m.ctx, e.group()).flags(), c.flags_a ? 1u : 0u);
            EXPECT_EQ(stream_source(m.ctx, source).flags(), c.flags_a ? 0u : 4u);
        }
        EXPECT_EQ(m.object().flags_a(), c.flags_a);
        // The initial message's polygon search asks for the state's flags.
        const auto collect = m.rec.to(world_geometry_collect::address);
        ASSERT_EQ(collect.size(), 1u);
        EXPECT_EQ(collect[0].a0, 290u);
        EXPECT_EQ(collect[0].a2, 57u);
    }
}

// A floor found at -300 is stored as a halfword, 0xfed4. Without a floor the earlier 0x1234 must
// survive, so setup may not write a default.
TEST(message_machine_setup, the_floor_word_takes_the_floor_height) {
    for (bool found : {false, true}) {
        machine m;
        entity_record(m.ctx, entity_at).set_state_a_low(7);
        guest_write16(m.ctx, m.image + floor_word, 0x1234);
        collision_result(m.ctx, floor_at).set_point(1, -300);
        m.rec.watch(floor_under_point_find::address, found ? floor_at : 0);
        call<message_machine_setup_tovak3c>(m.ctx);
        EXPECT_EQ(guest_read16(m.ctx, m.image + floor_word), found ? (u16)-300 : 0x1234);
    }
}

// Object 2015 answering 0 for a stream: that stream gets no point and no
// group, and nothing later reads through it.
TEST(message_machine, a_stream_without_a_source_is_passed_over) {
    machine m;
    entity_record(m.ctx, entity_at).set_state_a_low(0);
    // Only the middle stream gets no source, so the streams on both sides show that the loop goes
    // on past it.
    m.rec.watch(object_send_message::address, 0, [](guest_context& c) {
        c.v0() = c.a2() == 11 ? 0 : sources_at + 16 * (c.a2() - 10);
    });
    // Marks two places near address 0, where a write through a null source or group would land.
    // They are read again after update, message and release have all run.
    guest_write32(m.ctx, 4, 0x11111111);
    guest_write16(m.ctx, 14, 0x2222);
    call<message_machine_setup_tovak3c>(m.ctx);
    EXPECT_EQ(m.element(1).source(), 0u);
    EXPECT_EQ(m.element(1).point(), 0u);
    EXPECT_EQ(m.element(1).group(), 0u);
    EXPECT_EQ(m.rec.to(particle_group_create::address).size(), 2u);
    m.element(1).placement().set_t(0, 77);
    call<message_machine_update_tovak3c>(m.ctx);
    EXPECT_EQ(m.element(1).placement().t(0), 77);  // nothing to follow
    m.message(0, object_at, 1);
    call<message_machine_release_tovak3c>(m.ctx);
    EXPECT_EQ(m.rec.to(particle_group_destroy::address).size(), 2u);
    EXPECT_EQ(guest_read32(m.ctx, 4), 0x11111111u);
    EXPECT_EQ(guest_read16(m.ctx, 14), 0x2222);
}

// Runs with the machine on and off, since the placement and the velocity are updated in both
// states.
TEST(message_machine_update, each_stream_follows_its_point_and_aims_along_the_path) {
    for (u32 flags_a : {0u, 0x10u}) {
        machine m;
        entity_record(m.ctx, entity_at).set_state_a_low(1);
        m.object().set_flags_a(flags_a);
        call<message_machine_setup_tovak3c>(m.ctx);
        // Source 0, index 1: the point at +8, the previous at +0.
        const short_vector prev(m.ctx, points_at), q(m.ctx, points_at + 8);
        // The step from the previous point to the current one is (120, -300, 40), and the
        // placement must end on the current point, (70, -280, 1040).
        prev.set_x(-50), prev.set_y(20), prev.set_z(1000);
        q.set_x(-50 + 120), q.set_y(20 - 300), q.set_z(1000 + 40);
        call<message_machine_update_tovak3c>(m.ctx);
        const gte_matrix p = m.element(0).placement();
        EXPECT_EQ(p.t(0), 70);
        EXPECT_EQ(p.t(1), -280);
        EXPECT_EQ(p.t(2), 1040);
        // The unit direction of (120, -300, 40), shifted down by 5 with its sign.
        const short_vector unit(m.ctx, 0x80170000);
        unit.set_x(120), unit.set_y(-300), unit.set_z(40);
        call<vector_normalize_short>(m.ctx, unit, unit);
        // Guards against a direction of zeros, which would make the comparison below meaningless.
        // The length is about 325.6, so y comes to about -300 / 325.6 * 4096 = -3774, and shifted
        // down by 5 it is -118.
        ASSERT_LT(unit.y(), -3000);
        const spark_params params(m.ctx, params_at);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(params.velocity(i), (s16)(unit.v(i) >> 5)) << i;
    }
}

// A hit needs the machine on, zone 57 found, a class with the motion component, and a position
// inside the zone. The list holds objects that each fail one of these, and the machine itself,
// whose class has no motion.
TEST(message_machine_update, objects_with_motion_inside_zone_57_get_one_hit_a_frame_while_on) {
    struct hit_case {
        const char* what;
        u32 flags_a, zone;
        u32 hits;
    };
    const hit_case cases[] = {
        {"on", 0, 0x80163000, 1},
        {"off", 0x10, 0x80163000, 0},
        {"zone 57 missing", 0, 0, 0},
    };
    for (const hit_case& c : cases) {
        SCOPED_TRACE(c.what);
        machine m;
        entity_record(m.ctx, entity_at).set_state_a_low(7);
        call<message_machine_setup_tovak3c>(m.ctx);
        m.object().set_flags_a(c.flags_a);
        const u32 moving_out = other_at + 0x200, still_in = other_at + 0x400;
        for (u32 at : {other_at, moving_out}) game_object(m.ctx, at).set_class_desc(moving_class);
        game_object(m.ctx, still_in).set_class_desc(still_class);
        m.list({object_at, still_in, other_at, moving_out});
        m.rec.watch(zone_find_by_id::address, c.zone);
        // The position, at object + 40, is what gets tested. Only an answer of 1 means inside: the
        // other moving object gets 2, which is not zero either, and must not be hit.
        m.rec.watch(zone_contains_point::address, 0, [](guest_context& g) { g.v0() = g.a0() == other_at + 40 ? 1 : 2; });
        // Drops the calls made by setup, so that only those of one update are counted.
        m.rec.calls.clear();
        call<message_machine_update_tovak3c>(m.ctx);
        const auto hits = m.rec.to(object_post_hit::address);
        ASSERT_EQ(hits.size(), c.hits);
        if (c.zone && !c.flags_a) {
            const auto tests = m.rec.to(zone_contains_point::address);
            // The component mask is checked before the zone, so the still object and the machine
            // never reach the zone test.
            ASSERT_EQ(tests.size(), 2u);  // the two objects with motion
            EXPECT_EQ(tests[0].a1, c.zone);
            EXPECT_EQ(hits[0].a0, object_at);
            EXPECT_EQ(hits[0].a1, other_at);
            EXPECT_EQ(hits[0].a2, hit_damage_message.address);
            const damage_message d = hit_damage_message(m.ctx);
            EXPECT_EQ(d.flags(), 0u);
            EXPECT_EQ(d.damage_class(), 0);
            // The impact is the machine's own position cut to 16 bits: 0x10007 gives 7.
            EXPECT_EQ(d.impact(0), 7);
            EXPECT_EQ(d.impact(1), 107);
            EXPECT_EQ(d.impact(2), 207);
            EXPECT_EQ(d.info(), 6);
            EXPECT_EQ(d.damage(), 0x700a);
        }
    }
}

TEST(message_machine_update, sound_345_plays_when_the_seed_rolls_1) {
    // seed 0 steps to 12345 (roll 0); seed 0x10000 steps to one whose bits 16-20 are 1.
    u32 rolling = 0;
    // Searches for a seed by the same step the machine uses. Seed 51, for example, steps to
    // 0x1a81cff0, whose bits 16 to 20 hold 1. Using the five bits as the roll gives the sound one
    // chance in 32.
    for (u32 s = 0;; ++s)
        if ((((s * 0x41c64e6du + 12345u) >> 16) & 0x1f) == 1) {
            rolling = s;
            break;
        }
    for (u32 seed : {0u, rolling}) {
        machine m;
        entity_record(m.ctx, entity_at).set_state_a_low(7);
        call<message_machine_setup_tovak3c>(m.ctx);
        game_random_seed.set(m.ctx, seed);
        call<message_machine_update_tovak3c>(m.ctx);
        // The seed moves exactly one step per update, whether or not the sound plays.
        EXPECT_EQ(game_random_seed(m.ctx), seed * 0x41c64e6du + 12345u);
        const auto played = m.rec.to(sound_play::address);
        ASSERT_EQ(played.size(), seed == rolling ? 1u : 0u);
        if (!played.empty()) {
            EXPECT_EQ(played[0].a0, 345u);
            EXPECT_EQ(played[0].a1, 0u);
            EXPECT_EQ(played[0].a2, object_at + 40);
            EXPECT_EQ(played[0].a3, 0u);
        }
    }
}

// Switching changes one bit in each place and must keep the others, so every record starts with an
// extra bit set. Polygons are touched only when the search reports exactly two: on marks the
// first, off unmarks both. Any other count leaves them alone, and message 2 does nothing at all.
TEST(message_machine_message, switching_holds_the_groups_flags_the_sources_and_marks_polygons) {
    struct switch_case {
        const char* what;
        u32 message, found;
        u32 group_flags, source_flags, flags_a, required;
        u32 polygons_before, polygon_0, polygon_1;  // mark bits
    };
    // Before: groups 0x3, sources 0x6, flags A 0x10 | 0x1.
    const switch_case cases[] = {
        {"on, two polygons: the first marked", 0, 2, 0x2, 0x6, 0x1, 0x800400, 0, 0x8000, 0},
        {"on, count 0x10002: its low half", 0, 0x10002, 0x2, 0x6, 0x1, 0x800400, 0, 0x8000, 0},
        {"on, one polygon", 0, 1, 0x2, 0x6, 0x1, 0x800400, 0, 0, 0},
        {"off, two polygons: both unmarked", 1, 2, 0x3, 0x2, 0x11, 0x808400, 0x8000, 0, 0},
        {"off, three polygons", 1, 3, 0x3, 0x2, 0x11, 0x808400, 0x8000, 0x8000, 0x8000},
        {"message 2", 2, 2, 0x3, 0x6, 0x11, 0, 0x8000, 0x8000, 0x8000},
    };
    for (const switch_case& c : cases) {
        SCOPED_TRACE(c.what);
        machine m;
        entity_record(m.ctx, entity_at).set_state_a_low(0);
        call<message_machine_setup_tovak3c>(m.ctx);
        for (u32 j = 0; j < 3; ++j) {
            // Bit 0x2 here and in the source flags is no part of the switch and must come through
            // unchanged.
            particle_group(m.ctx, groups_at + 128 * j).set_flags(0x3);
            stream_source(m.ctx, sources_at + 16 * j).set_flags(0x6);
        }
        m.object().set_flags_a(0x11);
        map_polygon(m.ctx, polygons_at).set_flags(0x1 | c.polygons_before);
        map_polygon(m.ctx, polygons_at + 16).set_flags(0x1 | c.polygons_before);
        // The stand-in fills the list it is handed (the sixth argument).
        u32 required = 0, capacity = 0;
        // Replaces the default reply only after setup, so the captured values come from the
        // message under test. The fifth to seventh arguments are on the stack, at sp + 16, + 20
        // and + 24.
        m.rec.watch(world_geometry_collect::address, 0, [&c, &required, &capacity](guest_context& g) {
            required = guest_read32(g, g.r[reg_sp] + 16);
            capacity = guest_read32(g, g.r[reg_sp] + 24);
            const u32 list = guest_read32(g, g.r[reg_sp] + 20);
            guest_write32(g, list, polygons_at);
            guest_write32(g, list + 4, polygons_at + 16);
            g.v0() = c.found;
        });
        // Setup has already made one polygon search of its own, which would spoil the count below.
        m.rec.calls.clear();
        EXPECT_EQ(m.message(0, object_at, c.message), 0u);
        for (u32 j = 0; j < 3; ++j) {
            EXPECT_EQ(particle_group(m.ctx, groups_at + 128 * j).flags(), c.group_flags);
            EXPECT_EQ(stream_source(m.ctx, sources_at + 16 * j).flags(), c.source_flags);
        }
        EXPECT_EQ(m.object().flags_a(), c.flags_a);
        EXPECT_EQ(map_polygon(m.ctx, polygons_at).flags() & 0x8000, c.polygon_0);
        EXPECT_EQ(map_polygon(m.ctx, polygons_at + 16).flags() & 0x8000, c.polygon_1);
        const auto collect = m.rec.to(world_geometry_collect::address);
        ASSERT_EQ(collect.size(), c.required ? 1u : 0u);
        if (c.required) {
            EXPECT_EQ(collect[0].a0, 290u);
            EXPECT_EQ(collect[0].a2, 57u);
            // The two searches differ in bit 0x8000, the mark itself: on asks with 0x800400, off
            // with 0x808400.
            EXPECT_EQ(required, c.required);
            // The list has room for two entries, yet the reported count can be larger, as in the
            // case of three.
            EXPECT_EQ(capacity, 2u);
        }
    }
}

// Here the switch is bit 0x10 of the entity's flags: message 0 clears it (0x31 to 0x21), message 1
// sets it (0x21 to 0x31), and message 2 leaves it. Setup has not run, so there are no streams to
// switch, and no engine call may be made.
TEST(message_machine_message, without_an_object_messages_0_and_1_switch_the_entity) {
    struct entity_case {
        u32 message, after;
    };
    for (const entity_case& c : {entity_case{0, 0x21}, entity_case{1, 0x31}, entity_case{2, 0x31}}) {
        machine m;
        entity_record(m.ctx, entity_at).set_flags(c.message == 0 ? 0x31 : c.message == 1 ? 0x21 : 0x31);
        EXPECT_EQ(m.message(entity_at, 0, c.message), 0u);
        EXPECT_EQ(entity_record(m.ctx, entity_at).flags(), c.after);
        EXPECT_TRUE(m.rec.calls.empty());
    }
}

// The groups go first and the element array last, because the group addresses are kept in the
// elements.
TEST(message_machine_release, destroys_each_group_once_and_frees_once) {
    machine m;
    entity_record(m.ctx, entity_at).set_state_a_low(0);
    call<message_machine_setup_tovak3c>(m.ctx);
    m.rec.calls.clear();
    call<message_machine_release_tovak3c>(m.ctx);
    const std::vector<u32> order = {particle_group_destroy::address, particle_group_destroy::address,
                                    particle_group_destroy::address, heap_free::address};
    EXPECT_EQ(m.rec.order(), order);
    EXPECT_EQ(m.rec.calls[2].a0, groups_at + 256);
    EXPECT_EQ(m.rec.calls[3].a0, elements_at);
    EXPECT_EQ(m.block().count(), -1);
    // The pointer keeps its old value after the free, so the count of -1 is what tells that the
    // elements are gone.
    EXPECT_EQ(m.block().elements(), elements_at);
    // A second release finds the count at -1: nothing more.
    m.rec.calls.clear();
    call<message_machine_release_tovak3c>(m.ctx);
    EXPECT_TRUE(m.rec.calls.empty());
    EXPECT_EQ(m.block().count(), -1);
}
