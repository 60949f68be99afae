// Level 4c's item conveyor against stand-in services: the zones it gathers,
// its messages through the image's jump table, the release, and the update's
// layout, scan and spawner over a small object list.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "game/kernel/heap.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/declarations/overlays/texture_scroll/texture_scroll_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/item_conveyor_block.h"
#include "game/records/particle_group.h"
#include "game/records/zone.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using namespace area4_test;

namespace {

// The two classes differ in their component mask, set by the constructor: item_class makes an
// object movable and still_class does not.
constexpr u32 conveyor_at = 0x801d0000, item_class = 0x801cf000, still_class = 0x801cf100;
constexpr u32 zones_at = 0x801c8000, group_at = 0x801c9000, params_at = 0x801c9200;
// foreign_case lies apart from the addresses in cases, so a call that arrives there can only have
// come through a changed table word.
constexpr u32 heap_at = 0x801e0000, foreign_case = 0x801c7000;
constexpr u32 block_offset = 196;
// These are offsets into the image, in order of message number, and need at() to become guest
// addresses.
constexpr u32 cases[6] = {0x10c54, 0x10c68, 0x10c7c, 0x10c88, 0x10cac, 0x10cb8};  // start .. delay

u32 zone_at(u32 i) { return zones_at + 64 * i; }
// Object 0 starts 0x400 after the conveyor, which takes up the first slot itself. Each slot has to
// hold the object and, at 0x300, its entity record.
u32 object_at(u32 i) { return conveyor_at + 0x400 * (i + 1); }

// One conveyor with its services scripted. A test usually picks the zones, calls create, places
// objects with item(), make() and list(), states in inside which zone holds which object, and then
// runs update().
struct conveyor : area4_machine {
    call_recorder rec;
    // Being in a zone is declared here and not worked out from positions, so an object that is
    // moved stays in its zones until the test says otherwise.
    std::map<u32, std::set<u32>> inside;  // zone -> objects whose position it holds
    std::vector<u32> linked;              // what level_ref_collect gathers
    u32 heap = heap_at;
    // The number of allocations that still succeed; a test lowers it to make a chosen one fail.
    int allocs_left = 1 << 30;
    std::vector<u32> objects;

    conveyor(u8 variant = 0, u16 flags = 0) : area4_machine("tovak4c", spare_4c) {
        make(conveyor_at, 700, variant, still_class);
        game_object(ctx, conveyor_at).set_private_block(conveyor_at + block_offset);
        // The starting flags go into the entity record because creation copies them from there
        // into the block.
        entity(conveyor_at).set_state_a_low(flags);
        class_descriptor(ctx, item_class).set_component_mask(0x20);
        class_descriptor(ctx, still_class).set_component_mask(0x1);
        current_object.set(ctx, conveyor_at);
        // The message function jumps through these six words in guest memory, so they have to hold
        // the addresses of the cases before a message is sent.
        for (u32 m = 0; m < 6; ++m) guest_write32(ctx, at(0x65c + 4 * m), at(cases[m]));
        rec.watch(level_ref_collect::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < linked.size(); ++i) level_ref_default_array.set(c, i, linked[i]);
            c.v0() = (u32)linked.size();
        });
        // The service is handed the address of a position, which lies 40 bytes into an object;
        // taking 40 off gives the object the test has listed.
        rec.watch(zone_contains_point::address, 0,
                  [this](guest_context& c) { c.v0() = inside[c.a1()].count(c.a0() - 40) ? 1 : 0; });
        rec.watch(particle_group_create::address, group_at);
        rec.watch(object_set_position::address, 0, [](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) guest_write32(c, c.a0() + 40 + 4 * i, guest_read32(c, c.a1() + 4 * i));
        });
        rec.watch(object_event_post::address, 0, [this](guest_context& c) {
            // The event belongs to the caller and is gone after the call, so its code and the word
            // at 4 are kept now, in the places of the third and fourth argument.
            rec.calls.back().a2 = guest_read16(c, c.a0()), rec.calls.back().a3 = guest_read32(c, c.a0() + 4);
        });
        // Fresh memory is filled with 0x5a so that code relying on zeroes it did not ask for fails
        // visibly. The rounding leaves at least 8 bytes between blocks: 4 bytes take 16, and a
        // request for 0 still takes 8 and so gets an address of its own.
        auto alloc = [this](guest_context& c) {
            if (allocs_left-- <= 0) return void(c.v0() = 0);
            c.v0() = heap;
            for (u32 i = 0; i < c.a0(); ++i) guest_write8(c, heap + i, 0x5a);
            heap += (c.a0() + 15) & ~7u;
        };
        rec.watch(heap_alloc::address, 0, alloc);
        // Uses the same counter and the same heap position as the plain allocator, so allocs_left
        // counts both kinds together. After a failed allocation there is nothing to clear.
        rec.watch(heap_alloc_zeroed::address, 0, [alloc](guest_context& c) {
            const u32 n = c.a0();
            alloc(c);
            for (u32 i = 0; c.v0() != 0 && i < n; ++i) guest_write8(c, c.v0() + i, 0);
        });
        rec.watch(fixed_sqrt::address, 0, [](guest_context& c) { c.v0() = (u32)std::sqrt((double)(s32)c.a0()); });
        rec.watch_typed<particle_group_destroy, object_send_message, object_spawn_from_template, heap_free>();
        rec.watch_all({spawn_template_set::address});
        // Starts with one bit set so that a test can see whether creation adds its own bit or
        // overwrites the flags.
        particle_group(ctx, group_at).set_flags(0x4);
        particle_group(ctx, group_at).set_local_matrix(group_at + 52);
        particle_group(ctx, group_at).set_params(params_at);
        // Even an empty list has to be closed, with the head pointing to itself, or a walk over it
        // would not end.
        list({});
    }
    void make(u32 o, u16 type, u8 variant, u32 cls) {
        const game_object g(ctx, o);
        g.set_entity(o + 0x300);
        g.set_class_desc(cls);
        entity(o).set_type(type);
        entity(o).set_variant(variant);
        // The id comes from the address, so objects in different slots get different ids: slot 0
        // at 0x801d0400 has 0x40 and slot 1 has 0x80.
        entity(o).set_id((s32)(o >> 4 & 0xfff));
    }
    entity_record entity(u32 o) { return entity_record(ctx, o + 0x300); }
    game_object obj(u32 o) { return game_object(ctx, o); }
    // Items (type 168, variant 0, movable) and other objects at list positions.
    u32 item(u32 i, s32 x = 0, s32 z = 0) {
        // Type, variant and a movable class together make an object the conveyor treats as its
        // own. Tests change one of them to get an object it should pass over.
        make(object_at(i), 168, 0, item_class);
        obj(object_at(i)).set_position_x(x), obj(object_at(i)).set_position_z(z);
        return object_at(i);
    }
    void list(std::vector<u32> order) {
        objects = order;
        // The link is the word at 4, in the head as in the objects, and the last one points back
        // to the head. The order matters to the scan, so tests choose it.
        u32 prev = object_list.address;
        for (u32 o : order) guest_write32(ctx, prev + 4, o), prev = o;
        guest_write32(ctx, prev + 4, object_list.address);
    }
    void zones(u32 n) {
        linked.clear();
        for (u32 i = 0; i < n; ++i) linked.push_back(zone_at(i));
    }
    // A running conveyor past its first frame with the five zones; the belt
    // runs along +x at 20 units a frame.
    void running(u16 flags = 1) {
        // Of the belt zone's rotation only this element is set; 4096 is a full unit, which turns
        // the belt's speed wholly into x.
        zones(5);
        zone(ctx, zone_at(0)).set_rotation(6, 4096);
        entity(conveyor_at).set_state_a_low(flags);
        call<item_conveyor_create>(ctx);
        // Large enough that no item is spawned during the few frames these tests run.
        block().set_spawn_countdown(1000);
    }
    item_conveyor_block block() { return item_conveyor_block(ctx, conveyor_at + block_offset); }
    u32 update() {
        // Drops the calls of earlier frames, so what to() returns afterwards belongs to this
        // update alone.
        rec.calls.clear();
        call<item_conveyor_update>(ctx);
        return (u32)rec.calls.size();
    }
    // With live false the object argument is 0, and the function has only the entity record to
    // work with.
    u32 message(u32 m, bool live = true) {
        return call<item_conveyor_message>(ctx, entity(conveyor_at), live ? conveyor_at : 0u, m, 0u);
    }
    std::vector<recorded_call> to(u32 address) const { return rec.to(address); }
};

}  // namespace

TEST(tovak4c_conveyor, create_takes_the_zone_run) {
    struct zone_case {
        u8 variant;
        u16 flags;
        u32 linked;
        u32 expected[5];  // zone numbers, 9 none
        bool group;
    };
    // Variant 0 fills the slots in order. Variant 1 has no slot 3, so the fourth linked zone goes
    // to slot 4. Slot 4 is filled only with flag 4, and the spawn effect needs variant 0 and a
    // second zone.
    for (const zone_case& c : std::vector<zone_case>{{0, 4, 5, {0, 1, 2, 3, 4}, true},
                                                     {1, 4, 5, {0, 1, 2, 9, 3}, false},
                                                     {0, 4, 3, {0, 1, 2, 9, 9}, true},
                                                     {0, 0, 5, {0, 1, 2, 3, 9}, true},
                                                     {0, 4, 1, {0, 9, 9, 9, 9}, false}}) {
        conveyor m(c.variant, c.flags);
        // Old entries past the number collected must not be taken for zones; with three linked,
        // slots 3 and 4 have to be empty and not hold 0xdead0003.
        for (u32 i = 0; i < 10; ++i) level_ref_default_array.set(m.ctx, i, 0xdead0000 + i);
        m.zones(c.linked);
        // A leftover held item has to be cleared by creation.
        m.block().set_held(0x1234);
        call<item_conveyor_create>(m.ctx);
        for (u32 i = 0; i < 5; ++i)
            EXPECT_EQ(m.block().zone(i), c.expected[i] == 9 ? 0u : zone_at(c.expected[i])) << c.linked << " " << i;
        EXPECT_EQ(m.block().flags(), c.flags);
        EXPECT_EQ(m.block().held(), 0u);
        EXPECT_EQ(m.block().spawn_group(), c.group ? group_at : 0u);
        EXPECT_EQ(m.to(particle_group_create::address).size(), c.group ? 1u : 0u);
        EXPECT_EQ(m.to(level_ref_collect::address), (std::vector<recorded_call>{{level_ref_collect::address, 0x30, 0, 0, 0}}));
    }
}

TEST(tovak4c_conveyor, create_fits_the_spawn_effect_to_the_spawn_zone) {
    conveyor m;
    m.zones(3);
    const zone z(m.ctx, zone_at(1));
    const s16 rot[9] = {10, 20, 30, 40, 50, 60, -800, 1200, 4000};
    for (u32 i = 0; i < 9; ++i) z.set_rotation(i, rot[i]);
    z.set_centre(0, 1000), z.set_centre(1, -50), z.set_centre(2, 3000);
    z.set_extent(0, 100), z.set_extent(1, 200), z.set_extent(2, 400);
    // The position is checked inside the hook because it lies in the caller's memory and can be
    // read only during the call.
    m.rec.watch(particle_group_create::address, group_at, [](guest_context& c) {
        // The zone's third rotation row times 300, shifted down by 12, is added to the centre:
        // -800 * 300 >> 12 is -59, so 1000 becomes 941. In the same way 87 gives 37 and 292 gives
        // 3292.
        EXPECT_EQ(guest_read16(c, c.a2()), 941);  // r = 300 along the third row
        EXPECT_EQ(guest_read16(c, c.a2() + 2), 37);
        EXPECT_EQ(guest_read16(c, c.a2() + 4), 3292);
    });
    call<item_conveyor_create>(m.ctx);
    // The address of the position is the game's own choice, so it is taken from the recorded call;
    // the other arguments are fixed. Call 0 is the gathering of the zones.
    EXPECT_EQ(m.to(particle_group_create::address),
              (std::vector<recorded_call>{{particle_group_create::address, at(0x217e4), 0, m.rec.calls[1].a2, 0}}));
    // The group's matrix is the zone's with rows and columns exchanged: the first row 10, 20, 30
    // becomes the first column.
    const s16 transposed[9] = {10, 40, -800, 20, 50, 1200, 30, 60, 4000};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ((s16)guest_read16(m.ctx, group_at + 52 + 2 * i), transposed[i]) << i;
    // The drift is an eighth of the third rotation row: -800 gives -100, 1200 gives 150 and 4000
    // gives 500.
    const s16 drift[3] = {-100, 150, 500};
    const u16 spread[3] = {1600, 3200, 3200};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ((s16)guest_read16(m.ctx, params_at + 16 + 2 * i), drift[i]);
        EXPECT_EQ(guest_read16(m.ctx, params_at + 8 + 2 * i), spread[i]);
    }
    // The bit 0x4 set by the constructor has to survive next to the added 0x200000.
    EXPECT_EQ(particle_group(m.ctx, group_at).flags(), 0x200004u);
}

TEST(tovak4c_conveyor, create_sets_up_the_scroll_from_the_table) {
    // Flag 2 decides whether there is a scroll at all. Without it the speed has to stay at the 5
    // set below and both addresses at 0.
    for (u16 flags : {0, 2}) {
        conveyor m(1, flags);
        m.zones(3);
        // The low byte, 3, picks the table entry: words are 4 bytes, so entry 3 is at 12, where
        // the next line writes it. Its upper half is expected as the source and its lower half as
        // the destination.
        m.entity(conveyor_at).set_state_b(0x7703);
        guest_write32(m.ctx, at(0x21778 + 12), 0x00220011);
        m.block().scroll().set_speed(5);
        call<item_conveyor_create>(m.ctx);
        const texture_scroll s = m.block().scroll();
        EXPECT_EQ(s.speed(), flags != 0 ? 10158 : 5);
        EXPECT_EQ(s.source(), flags != 0 ? 0x22u : 0u);
        EXPECT_EQ(s.destination(), flags != 0 ? 0x11u : 0u);
    }
}

TEST(tovak4c_conveyor, messages_through_the_table) {
    struct message_case {
        u32 message;
        bool live;
        u16 flags;        // of the block, or of the entity without the object
        s32 pause;
        u32 result;
        u16 flags_after;
        s32 countdown_after;  // from 7
    };
    // Message 0 sets bit 1 and message 1 clears it; 2 returns it, 3 tells whether the pause is
    // above 0, 4 returns bit 8, and 5 adds 3 to the countdown, so 7 becomes 10. Without the object
    // 3 and 5 have nothing to act on and give 0. Numbers from 6 up, 0xffffffff included, change
    // nothing.
    for (const message_case& c : std::vector<message_case>{{0, true, 0x10, 0, 0, 0x11, 7},
                                                           {0, false, 0x2, 0, 0, 0x3, 7},
                                                           {1, true, 0x3, 0, 0, 0x2, 7},
                                                           {1, false, 0x1, 0, 0, 0x0, 7},
                                                           {2, true, 0x9, 0, 1, 0x9, 7},
                                                           {2, false, 0x8, 0, 0, 0x8, 7},
                                                           {3, true, 0, 5, 1, 0, 7},
                                                           {3, true, 0, -1, 0, 0, 7},
                                                           {3, false, 0, 5, 0, 0, 7},
                                                           {4, true, 0x9, 0, 8, 0x9, 7},
                                                           {4, false, 0x8, 0, 8, 0x8, 7},
                                                           {5, true, 0, 0, 0, 0, 10},
                                                           {5, false, 0, 0, 0, 0, 7},
                                                           {6, true, 0x1, 0, 0, 0x1, 7},
                                                           {0xffffffffu, true, 0x1, 0, 0, 0x1, 7}}) {
        conveyor m;
        // The flags live in the block while the object exists and in the entity record otherwise.
        // The place not in use gets 0x40, and the test checks below that it is left alone.
        m.entity(conveyor_at).set_state_a_low(c.live ? 0x40 : c.flags);
        m.block().set_flags(c.live ? c.flags : 0x40);
        m.block().set_pause(c.pause);
        m.block().set_spawn_countdown(7);
        EXPECT_EQ(m.message(c.message, c.live), c.result) << c.message << " " << c.live;
        EXPECT_EQ(c.live ? m.block().flags() : m.entity(conveyor_at).state_a_low(), c.flags_after) << c.message;
        EXPECT_EQ(c.live ? m.entity(conveyor_at).state_a_low() : m.block().flags(), 0x40) << c.message;
        EXPECT_EQ(m.block().spawn_countdown(), c.countdown_after) << c.message;
    }
}

TEST(tovak4c_conveyor, messages_follow_the_table_words) {
    conveyor m;
    // The words are exchanged after the constructor wrote the usual ones, which shows that the
    // table in guest memory decides what a message does, and not its number.
    guest_write32(m.ctx, at(0x65c), at(0x10c68));   // 0: stop
    guest_write32(m.ctx, at(0x65c + 4), at(0x10cb8));  // 1: delay
    guest_write32(m.ctx, at(0x65c + 8), foreign_case);
    m.rec.watch(foreign_case, 77);
    m.block().set_flags(1);
    m.block().set_spawn_countdown(0);
    EXPECT_EQ(m.message(0), 0u);
    EXPECT_EQ(m.block().flags(), 0);
    EXPECT_EQ(m.message(1), 0u);
    EXPECT_EQ(m.block().spawn_countdown(), 3);
    // A word that leads outside the known cases is called as a function, and its result is handed
    // back unchanged.
    EXPECT_EQ(m.message(2), 77u);
    EXPECT_EQ(m.to(foreign_case), (std::vector<recorded_call>{{foreign_case, m.entity(conveyor_at).at, conveyor_at, 2, 0}}));
}

TEST(tovak4c_conveyor, release_deletes_the_items_on_the_belt) {
    // The entity starts with 0x13 too, so finding 0x3 after the release shows that bit 0x10 was
    // taken out and not merely left unset.
    conveyor m(0, 0x13);
    m.zones(3);
    call<item_conveyor_create>(m.ctx);
    m.block().set_flags(0x13);
    const u32 on_belt = m.item(0), off_belt = m.item(1), other_variant = m.item(2), other = object_at(3);
    m.make(other, 20, 0, item_class);
    m.entity(other_variant).set_variant(1);
    // Three objects in the middle each miss one condition: one is off the belt, one has another
    // variant and one another type. The item behind them has to be deleted all the same, so the
    // walk may not stop at a mismatch.
    m.list({conveyor_at, on_belt, off_belt, other_variant, other, m.item(4)});
    for (u32 o : {on_belt, other_variant, other, object_at(4)}) m.inside[zone_at(0)].insert(o);
    m.rec.calls.clear();
    call<item_conveyor_release>(m.ctx);
    EXPECT_EQ(m.entity(conveyor_at).state_a_low(), 0x3);
    EXPECT_EQ(m.to(object_event_post::address),
              (std::vector<recorded_call>{{object_event_post::address, 0x800f12b0, on_belt, 3, conveyor_at},
                                          {object_event_post::address, 0x800f12b0, object_at(4), 3, conveyor_at}}));
    EXPECT_EQ(m.to(particle_group_destroy::address),
              (std::vector<recorded_call>{{particle_group_destroy::address, group_at, 0, 0, 0}}));
}

TEST(tovak4c_conveyor, first_frame_spacing_from_the_placed_items) {
    struct layout_case {
        std::vector<s32> distances;  // of the placed items from the spawn zone, in child order
        s32 interval, countdown;
    };
    // At 20 units a frame, items 500 apart give an interval of 25. The nearest is 100 away, 5
    // frames of travel, so 25 - 5 = 20 remain. The order of the children must not matter. One item
    // gives no spacing, so the interval is 0 and the countdown 0 - 5 = -5.
    for (const layout_case& c : std::vector<layout_case>{
             {{100, 600, 1100}, 25, 20}, {{1100, 100, 600}, 25, 20}, {{}, 0, 0}, {{100}, 0, -5}, {{0}, 0, 0}}) {
        conveyor m;
        m.zones(3);
        zone(m.ctx, zone_at(0)).set_rotation(6, 4096);  // speed 20
        zone(m.ctx, zone_at(1)).set_centre(0, 500), zone(m.ctx, zone_at(1)).set_centre(1, 40);
        zone(m.ctx, zone_at(1)).set_centre(2, -300);
        call<item_conveyor_create>(m.ctx);
        m.entity(conveyor_at).set_angle(1, 0x21);
        m.entity(conveyor_at).set_variant(0);
        u32 parent = conveyor_at;
        std::vector<u32> children;
        for (u32 i = 0; i < c.distances.size(); ++i) {
            const u32 child = m.item(i, 500 + c.distances[i], -300);
            m.obj(child).set_parent(conveyor_at);
            // The items form a chain: the conveyor links to the first and each item to the next,
            // while the parent of every one is the conveyor.
            m.obj(parent).set_child_link(child);
            m.entity(child).set_angle(1, (u8)(0x10 + i));
            m.entity(child).set_variant((u8)(3 + i));
            m.obj(child).set_position_y(100 + (s32)i);
            children.push_back(parent = child);
        }
        // The bit 0x400 marks the first frame, in which the update measures the placed items and
        // lets them go.
        m.obj(conveyor_at).set_flags_a(0x400);
        // The belt is stopped so that the countdown can be read as the layout left it.
        m.block().set_flags(0);
        m.update();
        EXPECT_EQ(m.block().spawn_interval(), c.interval) << c.distances.size();
        EXPECT_EQ(m.block().spawn_countdown(), c.countdown) << c.distances.size();
        // Yaw, height and variant come from the last child in the chain, not from the one nearest
        // to the spawn zone, and from the conveyor itself when there is no child.
        const u32 last = children.empty() ? conveyor_at : children.back();
        const u32 n = (u32)children.size();
        EXPECT_EQ(m.block().item_yaw(), children.empty() ? 0x210 : (0x10 + n - 1) << 4);
        // The height is kept relative to the spawn zone, whose centre is at 40: with three items
        // the last is at 102, which gives 62.
        EXPECT_EQ(m.block().item_height(), (s16)(m.obj(last).position_y() - 40));
        EXPECT_EQ(m.block().item_variant(), children.empty() ? 0 : 3 + n - 1);
        // Both links have to be cleared, since from now on the items move on their own in the
        // object list.
        for (u32 o : children) EXPECT_EQ(m.obj(o).parent() | m.obj(o).child_link(), 0u);
        EXPECT_EQ(m.obj(conveyor_at).child_link(), 0u);
        // Every node (one per item and the closing one) and the distances are freed.
        EXPECT_EQ(m.to(heap_alloc_zeroed::address).size(), n + 1);
        EXPECT_EQ(m.to(heap_free::address).size(), n + 2);
        ASSERT_EQ(m.to(heap_alloc::address).size(), 1u);
        // With no items this is a request for 0 bytes, which is still made and still freed.
        EXPECT_EQ(m.to(heap_alloc::address)[0].a0, 4 * n);
        EXPECT_EQ(m.to(heap_alloc::address)[0].a1, at(0x650));
    }
}

TEST(tovak4c_conveyor, a_failed_layout_allocation_changes_nothing_and_retries) {
    conveyor m;
    m.zones(3);
    zone(m.ctx, zone_at(0)).set_rotation(6, 4096);
    call<item_conveyor_create>(m.ctx);
    const u32 child = m.item(0, 100, 0);
    m.obj(conveyor_at).set_child_link(child);
    m.obj(child).set_parent(conveyor_at);
    m.obj(conveyor_at).set_flags_a(0x400);
    m.block().set_flags(0);
    // One child needs two nodes and the list of distances, so the second request fails after the
    // first has succeeded.
    m.allocs_left = 1;
    m.update();
    EXPECT_EQ(m.obj(conveyor_at).child_link(), child);
    EXPECT_EQ(m.obj(child).parent(), conveyor_at);
    // The one node that was allocated has to be given back, and the links above must still be
    // whole, or the next try would find no items to measure.
    EXPECT_EQ(m.to(heap_free::address).size(), 1u);
    // The first-frame bit is still set, so the same update runs the layout again.
    m.allocs_left = 10;
    m.update();
    EXPECT_EQ(m.obj(conveyor_at).child_link(), 0u);
    EXPECT_EQ(m.block().spawn_countdown(), -5);  // one item 100 from the spawn zone
}

TEST(tovak4c_conveyor, spawner_by_the_layout) {
    struct spawn_case {
        std::vector<s32> distances;
        u32 spawns_in_30;
    };
    // With a countdown of 20 and an interval of 25 only one spawn falls into 30 frames. An
    // interval and countdown of 0 spawn in each frame. A single item at 100 leaves the countdown
    // at -5, and below 0 nothing is spawned.
    for (const spawn_case& c : std::vector<spawn_case>{{{100, 600, 1100}, 1}, {{}, 30}, {{100}, 0}, {{0}, 30}}) {
        conveyor m;
        m.zones(3);
        zone(m.ctx, zone_at(0)).set_rotation(6, 4096);
        zone(m.ctx, zone_at(1)).set_centre(0, 500), zone(m.ctx, zone_at(1)).set_centre(1, 40);
        call<item_conveyor_create>(m.ctx);
        u32 parent = conveyor_at;
        for (u32 i = 0; i < c.distances.size(); ++i) {
            const u32 child = m.item(i, 500 + c.distances[i], 0);
            m.obj(parent).set_child_link(child);
            m.obj(child).set_position_y(140);
            parent = child;
        }
        m.obj(conveyor_at).set_flags_a(0x400);
        m.block().set_flags(1);
        u32 spawns = 0;
        std::vector<recorded_call> first;
        for (int f = 0; f < 30; ++f) {
            m.update();
            // Cleared after the first update so that the layout does not run again and reset the
            // countdown.
            m.obj(conveyor_at).set_flags_a(0);
            spawns += (u32)m.to(object_spawn_from_template::address).size();
            // Holds on to the first frame that set up a template, since each update clears the
            // recorded calls.
            if (first.empty()) first = m.to(spawn_template_set::address);
        }
        EXPECT_EQ(spawns, c.spawns_in_30) << c.distances.size();
        if (c.distances.size() == 3) {  // the 21st running frame
            // The new item appears at the spawn zone's x of 500 and at the height of the placed
            // ones: 40 for the zone plus the stored 100.
            EXPECT_EQ(first, (std::vector<recorded_call>{{spawn_template_set::address, 168, 0, 500, 140}}));
            EXPECT_EQ(particle_group(m.ctx, group_at).life(), 1);
            // The bit that creation set on the effect has to be gone once an item is spawned.
            EXPECT_EQ(particle_group(m.ctx, group_at).flags() & 0x200000u, 0u);
        }
    }
}

TEST(tovak4c_conveyor, the_stop_zone_item_is_told_after_the_scan_passes_it) {
    struct order_case {
        bool held_last;
        int frame_told;  // 0: in the first scan
    };
    // The message goes out when the scan reaches an object after the held one. With the held item
    // last there is none in that scan: frame 0 sets the pause to 82, frames 1 to 82 count it down,
    // and frame 83 scans again and tells it at the first object.
    for (const order_case& c : std::vector<order_case>{{false, 0}, {true, 83}}) {
        conveyor m;
        m.running();
        const u32 a = m.item(0), b = object_at(1);
        m.make(b, 20, 0, still_class);
        m.list(c.held_last ? std::vector<u32>{b, a} : std::vector<u32>{a, b});
        // Slot 3 is the stop zone, and being inside it is what makes the scan hold the item.
        m.inside[zone_at(3)].insert(a);
        int told = -1;
        // The limit lies a little above the expected 83, so a message that is not sent ends the
        // loop with told at -1.
        for (int f = 0; f < 90 && told < 0; ++f) {
            m.update();
            if (f == 0) { EXPECT_EQ(m.block().pause(), 82); }
            if (!m.to(object_send_message::address).empty()) {
                told = f;
                EXPECT_EQ(m.to(object_send_message::address),
                          (std::vector<recorded_call>{{object_send_message::address, (u32)m.entity(a).id(), 4, 0, 0}}));
            }
        }
        EXPECT_EQ(told, c.frame_told);
        EXPECT_EQ(m.block().flags() & 0x10, 0);
        // Only the waiting bit is dropped; the item remains noted as held after it has been told.
        EXPECT_EQ(m.block().held(), a);
    }
}

TEST(tovak4c_conveyor, a_held_item_gone_from_the_list_is_not_told) {
    conveyor m;
    m.running();
    const u32 a = m.item(0), b = object_at(1);
    m.make(b, 20, 0, still_class);
    m.list({b, a});
    m.inside[zone_at(3)].insert(a);
    m.update();
    // The item leaves the list while the conveyor still holds its address. Sending to it then
    // would use an object that may no longer exist.
    m.list({b});
    // Skips the 82 frames of waiting so that the next update scans at once.
    m.block().set_pause(0);
    m.update();
    EXPECT_TRUE(m.to(object_send_message::address).empty());
    // The waiting bit has to be cleared even though nobody was told, or the conveyor would go on
    // looking for the lost item.
    EXPECT_EQ(m.block().flags() & 0x10, 0);
}

TEST(tovak4c_conveyor, scan_moves_deletes_and_carries) {
    struct scan_case {
        u8 conveyor_variant;
        u16 flags;
        u32 zones;        // bits: 1 belt, 2 end, 4 stop, 8 carry
        bool is_item;
        u32 flags_c;
        s32 moved_x;      // after one update, from 0
        bool deleted;
        s32 pause;
        u16 flags_after;
    };
    // An item on the belt moves by 20, and in the end zone it is deleted as well. One with 0x40000
    // set stays and raises bit 8. The stop zone works for variant 0 only. Other objects are moved
    // only by the carry zone, and only with flag 4. A stopped belt does nothing.
    for (const scan_case& c : std::vector<scan_case>{
             {0, 1, 1, true, 0, 20, false, 0, 1},
             {0, 1, 1 | 2, true, 0, 20, true, 0, 1},
             {0, 1, 1, true, 0x40000, 0, false, 0, 9},
             {0, 1, 4, true, 0, 0, false, 82, 0x11},
             {1, 1, 4, true, 0, 0, false, 0, 1},
             {0, 5, 8, false, 0, 20, false, 0, 5},
             {0, 1, 8, false, 0, 0, false, 0, 1},
             {0, 5, 1, false, 0, 0, false, 0, 5},
             {0, 0, 1 | 2, true, 0, 0, false, 0, 0}}) {
        conveyor m(c.conveyor_variant);
        m.running(c.flags);
        // Creation leaves slot 3 empty for variant 1. Filling it shows that the variant itself,
        // and not just a missing zone, keeps the belt from stopping.
        if (c.conveyor_variant != 0) m.block().set_zone(3, zone_at(3));
        const u32 x = c.is_item ? m.item(0) : object_at(0);
        // This object has a movable class but another type, so only the carry zone may move it.
        if (!c.is_item) m.make(x, 20, 0, item_class);
        m.obj(x).set_flags_c(c.flags_c);
        m.list({x});
        for (u32 z = 0; z < 4; ++z)
            if (c.zones & (1u << z)) m.inside[zone_at(z == 0 ? 0 : z == 1 ? 2 : z == 2 ? 3 : 4)].insert(x);
        m.update();
        EXPECT_EQ(m.obj(x).position_x(), c.moved_x) << c.zones << " " << c.flags;
        EXPECT_EQ(m.to(object_event_post::address).size(), c.deleted ? 1u : 0u) << c.zones;
        EXPECT_EQ(m.block().pause(), c.pause) << c.zones;
        EXPECT_EQ(m.block().flags(), c.flags_after) << c.zones;
        EXPECT_EQ(m.message(4), (u32)(c.flags_after & 8));
        if (c.flags_c != 0) {  // the block lasts one frame
            // With the obstacle gone the bit has to be cleared and the item moved by its 20, so
            // the blocked state is worked out anew in each update.
            m.obj(x).set_flags_c(0);
            m.update();
            EXPECT_EQ(m.message(4), 0u);
            EXPECT_EQ(m.obj(x).position_x(), 20);
        }
    }
}

// Without scroll data the scroller only moves its offset by the speed when
// told to advance.
TEST(tovak4c_conveyor, the_texture_moves_only_with_the_belt) {
    struct scroll_case {
        u16 flags;
        s32 pause;
        s32 offset;
    };
    // The texture moves only when the belt runs (1), the scroll is wanted (2) and there is no
    // pause; each other case lacks one of the three.
    for (const scroll_case& c : std::vector<scroll_case>{{3, 0, 100}, {3, 5, 0}, {2, 0, 0}, {1, 0, 0}}) {
        conveyor m;
        m.running(c.flags);
        m.block().set_pause(c.pause);
        // Set after creation, which picks its own speed when flag 2 is set; a plain 100 makes one
        // step easy to recognise.
        m.block().scroll().set_speed(100);
        m.block().scroll().set_offset(0);
        m.update();
        EXPECT_EQ(m.block().scroll().offset(), c.offset) << c.flags;
        // The pause counts down only while the belt is running: 5 becomes 4.
        EXPECT_EQ(m.block().pause(), c.pause > 0 && (c.flags & 1) ? c.pause - 1 : c.pause);
    }
}
