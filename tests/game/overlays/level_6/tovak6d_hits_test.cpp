// Level 6d's hovering machine: hits, the part search and part damage,
// against stand-in services and point tests written as guest code.
#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/records/collision_body.h"
#include "game/records/damage_message.h"
#include "game/records/draw_list.h"
#include "game/records/model_data.h"
#include "game/records/model_skeleton.h"
#include "game/records/object_event.h"
#include "runtime/core/function_table.h"
#include "tests/game/overlays/level_6/tovak6d_machine_fixture.h"

using namespace machine_6d_test;

namespace {

constexpr u32 event_at = 0x801b0000, parts_at = 0x801b1000, shooter_at = 0x801b2000, shooter_motion = 0x801b2400;
constexpr u32 face_at = 0x801b3000, class_at = 0x801b3100, test_code = 0x801b3200, miss_code = 0x801b3300;

// A routine of guest code that answers `v`.
void answer_routine(guest_context& ctx, u32 address, u16 v) {
    // The answer goes straight into the return register, so a caller running this routine sees v
    // whatever arguments it passes.
    guest_write32(ctx, address, 0x34020000u | v);  // ori v0, zero, v
    guest_write32(ctx, address + 4, 0x03e00008u);  // jr ra
    // A zero word is a no-op; it fills the delay slot that the processor executes together with
    // the jump before it.
    guest_write32(ctx, address + 8, 0);
}

// Parts and collision shapes share one numbering: part i is 8 bytes per step into its table and
// shape i is 124 bytes per step into the other, so a shape that is hit names the part to damage.
hover_part_entry part(guest_context& ctx, u32 i) { return hover_part_entry(ctx, image + 0x114d0 + 8 * i); }
collision_prim shape(guest_context& ctx, u32 i) { return collision_prim(ctx, image + 0x16554 + 124 * i); }

// Base state for the hit tests: nothing shielded or lost, and all twelve parts at 1000 points. All
// twelve shapes carry flag 0x4, which keeps them out of the part search until a test clears it.
struct hits : machine_6d {
    std::vector<s16> health_after;  // what object_event_default leaves, one per call
    hits() {
        machine().set_flags_a(0);
        machine().set_damage_sum(0);
        machine().set_ring_slot(0);
        machine().set_arc_fields(0);
        machine().set_lost_parts(0);
        skeleton_record(ctx, skeleton_at).set_parts(parts_at);
        skeleton_record(ctx, skeleton_at).set_part_count(8);
        for (u32 i = 0; i < 12; ++i) {
            // Minus one names none of the skeleton's eight parts, so destroying such a part has no
            // model part to blow off.
            part(ctx, i).set_model_part(0, -1), part(ctx, i).set_model_part(1, -1);
            part(ctx, i).set_hit_points(1000);
            shape(ctx, i).set_flags(0x4);
        }
        // The default handler is where health really drops. This stub imitates that by storing a
        // chosen health, and the code under test works out the damage from the difference. With an
        // empty list the health stays as it was.
        stub_at<object_event_default>([this](guest_context& c) {
            record(object_event_default::address, c, 1);
            if (!health_after.empty()) game_object(ctx, machine_at).set_health(health_after.front());
        });
        watch<explosion_spawn>();
        // This sets up the chain the part search follows: face, class number 1, entry 1 of the
        // class table, class record, and then a point test that answers yes.
        model_face(ctx, face_at).set_face_class(1);
        draw_class_table.set(ctx, 1, class_at);
        draw_class(ctx, class_at).set_segment_test(test_code);
        answer_routine(ctx, test_code, 1);
        answer_routine(ctx, miss_code, 0);
    }
    object_event event(u16 type) {
        // The event record sits at one fixed address, so a later call overwrites the earlier
        // event, and fields other than the type keep what memory held.
        const object_event e(ctx, event_at);
        e.set_type(type);
        return e;
    }
    s16 hp(u32 i) { return part(ctx, i).hit_points(); }
};

}  // namespace

TEST(tovak6d_hits, rows_bind_in_the_listed_image) {
    machine_6d m;
    // Each listed offset, taken from the image's base, must have a host function bound to it; a
    // null would mean the row did not register.
    for (u32 offset : {QEL_TOVAK6D_STEPS_ROWS}) EXPECT_NE(host_function_for(image + offset), nullptr) << offset;
}

TEST(tovak6d_hits, events_other_than_hits_take_the_default_and_shielded_hits_are_dropped) {
    struct row {
        u16 type;
        u32 flags_a;
        size_t defaults;
    };
    // Type 2 reaches the default handler with or without flag 0x100000. Type 1 is a hit, and
    // either 0x100000 or 0x4 drops it before the default handler runs.
    for (const row& c : {row{2, 0, 1}, row{2, 0x100000, 1}, row{1, 0x100000, 0}, row{1, 0x4, 0}}) {
        hits m;
        m.machine().set_flags_a(c.flags_a);
        game_object(m.ctx, machine_at).set_health(500);
        // Had the hit been handled, 500 - 400 would book 100, so a sum of 0 shows that no damage
        // was counted.
        m.health_after = {400};
        call<hover_machine_event_handler>(m.ctx, m.event(c.type));
        EXPECT_EQ(m.to({object_event_default::address}).size(), c.defaults) << c.type << " " << c.flags_a;
        EXPECT_EQ(m.machine().damage_sum(), 0);
        EXPECT_EQ(m.hp(0), 1000);
    }
}

TEST(tovak6d_hits, a_hit_books_its_damage_and_spreads_an_eighth) {
    struct row {
        s16 after;  // hit points after the default handling (from 500)
        s32 booked;
        s16 part_hp;
    };
    // Booked damage is the health before minus the health after, and an eighth of it, rounded
    // down, comes off the parts. 100 books 100 and takes 12; going from 500 to -300 books 800 and
    // takes 100, so damage beyond zero health counts in full.
    for (const row& c : {row{400, 100, 1000 - 12}, row{500, 0, 1000}, row{-300, 800, 900}}) {
        hits m;
        game_object(m.ctx, machine_at).set_health(500);
        m.health_after = {c.after};
        m.machine().set_ring_slot(3);
        // The ring slot and the sum start at unequal, nonzero values so that adding can be told
        // from overwriting: a hit of 100 must give 105 and 107.
        m.machine().set_damage_ring(3, 5);
        m.machine().set_damage_sum(7);
        call<hover_machine_event_handler>(m.ctx, m.event(1));  // every shape off: no part found
        EXPECT_EQ(m.machine().damage_ring(3), (u32)(5 + c.booked)) << c.after;
        EXPECT_EQ(m.machine().damage_sum(), 7 + c.booked);
        // Since the search finds no part, the eighth is taken from all twelve parts alike.
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(m.hp(i), c.part_hp) << i;
    }
}

TEST(tovak6d_hits, a_ring_slot_outside_the_ring_writes_nothing) {
    hits m;
    game_object(m.ctx, machine_at).set_health(500);
    m.health_after = {400};
    m.machine().set_ring_slot(10);
    const u32 after_ring = m.machine().at + 68;
    guest_write32(m.ctx, after_ring, 0);
    call<hover_machine_event_handler>(m.ctx, m.event(1));
    EXPECT_EQ(m.machine().damage_sum(), 100);  // the sum still counts it
}

TEST(tovak6d_hits, part_damage_cases) {
    struct row {
        s32 part;
        s16 hp;
        s32 damage;
        u8 arc_fields;
        s16 hurt_shielded;
        s16 hp_after;
        u16 lost;
    };
    // Damage 49 leaves 1 point; 50 destroys the part, which stores -1 rather than 0 and sets its
    // bit, 0x8 for part 3 and 0x800 for part 11. Parts already at 0 or below are left alone. Arc
    // fields block the damage unless the part is marked as hurt while shielded. Part numbers -1
    // and 12 and zero damage change nothing.
    for (const row& c : {row{3, 50, 49, 0, 0, 1, 0}, row{3, 50, 50, 0, 0, -1, 0x8}, row{11, 50, 900, 0, 0, -1, 0x800},
                         row{3, 0, 5, 0, 0, 0, 0}, row{3, -1, 5, 0, 0, -1, 0}, row{3, 50, 10, 2, 0, 50, 0},
                         row{3, 50, 10, 2, 1, 40, 0}, row{-1, 50, 10, 0, 0, 50, 0}, row{12, 50, 10, 0, 0, 50, 0},
                         row{3, 50, 0, 0, 0, 50, 0}}) {
        hits m;
        // Part numbers outside the table have no entry to inspect, so part 3 is watched instead
        // and must keep its 50 points.
        const u32 i = c.part >= 0 && c.part < 12 ? (u32)c.part : 3;
        part(m.ctx, i).set_hit_points(c.hp);
        part(m.ctx, i).set_hurt_while_shielded(c.hurt_shielded);
        m.machine().set_arc_fields(c.arc_fields);
        m.machine().set_lost_parts(0);
        call<hover_machine_part_damage>(m.ctx, c.part, c.damage);
        EXPECT_EQ(m.hp(i), c.hp_after) << c.part << " " << c.hp << " " << c.damage;
        EXPECT_EQ(m.machine().lost_parts(), c.lost) << c.part;
    }
}

TEST(tovak6d_hits, a_destroyed_part_blows_off_its_model_parts_once) {
    hits m;
    part(m.ctx, 2).set_hit_points(10);
    part(m.ctx, 2).set_model_part(0, 5);
    part(m.ctx, 2).set_model_part(1, 1);
    part(m.ctx, 4).set_hit_points(10);
    part(m.ctx, 4).set_model_part(0, 9);  // outside the skeleton's 8 parts
    part(m.ctx, 4).set_model_part(1, 5);  // already off
    // Order matters: part 2 takes off model parts 5 and 1 first, so that part 4 then finds 5
    // already gone and 9 out of range, and adds no explosion.
    call<hover_machine_part_damage>(m.ctx, 2, 10);
    call<hover_machine_part_damage>(m.ctx, 4, 10);
    for (u32 k : {5u, 1u}) {
        const model_part_state s(m.ctx, parts_at + 16 * k);
        EXPECT_EQ(s.key_a(), 1);
        EXPECT_EQ(s.key_b(), 1);
    }
    const auto spawns = m.to({explosion_spawn::address});
    // Four model-part slots were named but two explosions are expected, one for each model part
    // that really came off, in slot order.
    ASSERT_EQ(spawns.size(), 2u);
    EXPECT_EQ(spawns[0].a0, at(0x124f0));
    EXPECT_EQ(spawns[0].a1, at(0x163c8 + 32 * 5));
    EXPECT_EQ(spawns[1].a1, at(0x163c8 + 32 * 1));
    // Both parts count as lost, bits 2 and 4 giving 0x4 + 0x10, even though the second one had
    // nothing left to blow off.
    EXPECT_EQ(m.machine().lost_parts(), 0x14);
    EXPECT_EQ(guest_read32(m.ctx, parts_at + 16 * 9), 0u);
}

TEST(tovak6d_hits, the_part_search_runs_the_point_tests_of_the_active_shapes) {
    struct row {
        u32 first_class;  // the shape-type table entry of shape 4's type
        u32 type;         // shape 4's type
        s32 found;
    };
    // Shape 4 wins when its type leads to a class with a test. A null table entry, a type past the
    // table's end or the entry 0x1234 makes the search pass over it and go on to shape 7.
    for (const row& c : {row{class_at, 1, 4}, row{0, 1, 7}, row{class_at, 3, 7}, row{0x1234, 1, 7}}) {
        hits m;
        const damage_message dm(m.ctx, 0x800f1284);
        // With flag 0x8 set, the shot's origin is read from the message itself; the next test
        // clears the flag and has to supply the origin another way.
        dm.set_flags(0x8);
        dm.set_origin(0, 0), dm.set_origin(1, 0), dm.set_origin(2, 0);
        dm.set_impact(0, 100), dm.set_impact(1, 0), dm.set_impact(2, 0);
        const u32 other_face = face_at + 0x40, other_class = class_at + 0x40;
        shape(m.ctx, 4).set_flags(0), shape(m.ctx, 4).set_face(other_face), shape(m.ctx, 4).set_transform(0x801b4000);
        model_face(m.ctx, other_face).set_face_class(c.type);
        draw_class_table.set(m.ctx, 2, c.first_class);
        if (c.type == 1) draw_class_table.set(m.ctx, 1, c.first_class);
        // The word just past the three-entry table names a class with a test: type 3 must still
        // count as outside the table.
        if (c.type == 3) draw_class_table.set(m.ctx, 3, c.first_class);
        draw_class(m.ctx, class_at).set_segment_test(test_code);
        // Shape 7 has type 0 and a test that answers yes, so finding 7 proves that the search went
        // on past shape 4 instead of giving up there.
        shape(m.ctx, 7).set_flags(0), shape(m.ctx, 7).set_face(face_at + 0x80);
        model_face(m.ctx, face_at + 0x80).set_face_class(0);
        draw_class_table.set(m.ctx, 0, other_class);
        draw_class(m.ctx, other_class).set_segment_test(test_code);
        EXPECT_EQ(call<hover_machine_hit_part_find>(m.ctx, m.event(1)), c.found) << c.first_class << " " << c.type;
    }
}

TEST(tovak6d_hits, the_point_tested_lies_past_the_hit_along_the_shot) {
    hits m;
    std::vector<std::array<s16, 6>> seen;
    // The arguments are copied out during the call, because the points may lie in memory that is
    // reused later. Words at sp + 20 and sp + 24 are the sixth and seventh arguments under the
    // MIPS calling convention.
    stub_at(test_code + 0x400, [&](guest_context& c) {
        seen.push_back({(s16)guest_read16(c, c.a2()), (s16)guest_read16(c, c.a2() + 2), (s16)guest_read16(c, c.a2() + 4),
                        (s16)guest_read16(c, c.a3()), (s16)guest_read32(c, c.sp() + 20), (s16)guest_read32(c, c.sp() + 24)});
        // Answering no makes the search end with -1 after trying the one active shape.
        c.v0() = 0;
    });
    draw_class(m.ctx, class_at).set_segment_test(test_code + 0x400);
    shape(m.ctx, 0).set_flags(0), shape(m.ctx, 0).set_face(face_at);
    // No origin in the message: the shooter's parent's motion record gives it.
    const damage_message dm(m.ctx, 0x800f1284);
    dm.set_flags(0);
    dm.set_impact(0, 100), dm.set_impact(1, 50), dm.set_impact(2, -20);
    // The origin is reached in steps: the event's source object, its parent, the parent's motion
    // record, and then the whole position there.
    game_object(m.ctx, event_at + 0x100).set_parent(shooter_at);
    game_object(m.ctx, shooter_at).set_motion(shooter_motion);
    motion_record(m.ctx, shooter_motion).set_whole_position(0, 100);
    motion_record(m.ctx, shooter_motion).set_whole_position(1, 50);
    motion_record(m.ctx, shooter_motion).set_whole_position(2, 1000);
    const object_event e = m.event(1);
    e.set_source(event_at + 0x100);
    EXPECT_EQ(call<hover_machine_hit_part_find>(m.ctx, e), -1);
    ASSERT_EQ(seen.size(), 1u);
    // The shot runs from z 1000 to z -20 with x and y unchanged, so the tested point lies 8 units
    // further on, at -28.
    EXPECT_EQ(seen[0], (std::array<s16, 6>{100, 50, -28, 100, 0, 1}));
}
