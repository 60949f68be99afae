// The path mover group controller on a synthetic tovak4c image: gathering
// zones and movers into groups, the first update's lookups, the three zone
// modes, halt events, the messages to the movers and the release.
#include <set>

#include "game/records/class_descriptor.h"
#include "game/records/zone.h"
#include "tests/game/overlays/path_mover/path_mover_fixture.h"

using namespace path_test;
using namespace mover_controller;

namespace {

// The controller's private block sits 196 bytes into its object, as a mover's does.
constexpr u32 controller = 0x80150000, block = controller + 196, centity = 0x80151000;
constexpr u32 zones_at = 0x80160000, entities_at = 0x80161000, movers_at = 0x80170000, desc_at = 0x80168000,
              handler = 0x80169000;
constexpr u32 mover_stride = 0x400;
// These are compared as path identities to split the groups; the controller tests build no path
// contents at them.
constexpr u32 path_a = 0x80142000, path_b = 0x80142100;

// One call of the movers' message handler, as its four argument registers; the defaulted
// comparison lets a test match a whole call at once.
struct sent {
    u32 entity, object, message, argument;
    bool operator==(const sent&) const = default;
};

// Links zones and movers into the chains that creation walks, and lets a test decide per frame
// which mover is in which zone and which ids have a live object.
struct controller_machine : path_machine {
    std::set<std::pair<u32, u32>> inside;  // (zone, mover object)
    std::vector<sent> messages;
    std::map<s32, u32> objects;  // object_lookup answers by id
    u32 zone_count = 0, mover_count = 0;

    controller_machine() {
        const game_object c(ctx, controller);
        c.set_private_block(block);
        c.set_entity(centity);
        current_object.set(ctx, controller);
        class_descriptor(ctx, desc_at).set_message_handler(handler);
        stub_at(handler, [this](guest_context& c) {
            messages.push_back({c.a0(), c.a1(), c.a2(), c.a3()});
            c.v0() = 0;
        });
        // The point passed in a0 is the object's position at offset 40, so subtracting 40 recovers
        // the object that the inside set is keyed by.
        stub_at<zone_contains_point>([this](guest_context& c) {
            c.v0() = inside.count({c.a1(), c.a0() - 40}) ? 1 : 0;
        });
        stub_at<object_lookup>([this](guest_context& c) {
            // This stub records its own calls, with the last argument fixed at 0, so that tests
            // can count lookups and compare them whole.
            rc.calls.push_back({object_lookup::address, c.a0(), c.a1(), c.a2(), 0});
            auto it = objects.find((s32)c.a0());
            c.v0() = it == objects.end() ? 0 : it->second;
        });
    }
    // A zone linked after the last one (or the controller).
    u32 zone_add(u16 mode, u16 wait_ms = 0) {
        const zone z(ctx, zones_at + zone::record_size * zone_count);
        z.set_flags(0x4000);
        z.set_code(mode);
        z.set_stop_wait_ms(wait_ms);
        // The chain is keyed by its start: the first zone is found from the controller's entity
        // and each later one from the zone before it. A zone is therefore reachable only through
        // its predecessors.
        refs[{zone_mask, zone_filter, zone_count == 0 ? centity : zones_at + zone::record_size * (zone_count - 1)}] = z.at;
        ++zone_count;
        return z.at;
    }
    u32 entity_of(u32 i) const { return entities_at + entity_record::record_size * i; }
    u32 object_of(u32 i) const { return movers_at + mover_stride * i; }
    // A mover on `path`, linked after the last one, with its object ready.
    u32 mover_add(u32 path) {
        const u32 i = mover_count++;
        const entity_record e(ctx, entity_of(i));
        e.set_id((s32)(100 + i));
        // Both halt bits, 0x10 and 0x20, are set beforehand, so creation has something to clear;
        // 0x1 must survive.
        e.set_flags(0x31);
        refs[{mover_mask, mover_type, i == 0 ? centity : entity_of(i - 1)}] = e.at;
        // A mover's path is looked up starting from that mover's own entity, which is how two
        // movers come to share a group.
        refs[{path_mask, 0, e.at}] = path;
        const game_object o(ctx, object_of(i));
        o.set_entity(e.at);
        o.set_class_desc(desc_at);
        o.set_private_block(o.at + 196);
        o.set_flags_a(0x30);
        objects[e.id()] = o.at;
        return o.at;
    }
    mover_controller_record p() { return mover_controller_record(ctx, block); }
    void create() { call<mover_controller_create_tovak4c>(ctx); }
    void update() { call<mover_controller_update_tovak4c>(ctx); }
    // Keeps the sending order, so a test can compare the sequence of halts and releases for one
    // mover.
    std::vector<u32> codes_to(u32 object) const {
        std::vector<u32> out;
        for (const auto& s : messages)
            if (s.object == object) out.push_back(s.message);
        return out;
    }
};

TEST(mover_controller, create_gathers_zones_and_splits_groups_by_path) {
    controller_machine m;
    // Eighteen zones against a limit of sixteen: the list must stop at index 15 and ignore the
    // rest.
    for (int i = 0; i < 18; ++i) m.zone_add(1);
    // Groups are runs of neighbours on the same path, so A, A, B, A makes three groups, not two.
    const u32 paths[] = {path_a, path_a, path_b, path_a};
    for (u32 path : paths) m.mover_add(path);
    m.create();
    const mover_controller_record p = m.p();
    EXPECT_EQ(p.zone_count(), 16);
    EXPECT_EQ(p.zones(15), zones_at + zone::record_size * 15);
    EXPECT_EQ(p.mover_count(), 4);
    ASSERT_EQ(p.group_count(), 3);  // the fourth mover is not next to the first two
    // Pairs are first and one past the last: {0, 2} covers movers 0 and 1.
    const u32 want[3][2] = {{0, 2}, {2, 3}, {3, 4}};
    for (u32 g = 0; g < 3; ++g) {
        EXPECT_EQ(p.group(g).first(), want[g][0]) << g;
        EXPECT_EQ(p.group(g).end(), want[g][1]) << g;
    }
    EXPECT_EQ(p.group(1).path(), path_b);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(p.movers(i), m.entity_of(i));
        // 0x31 without the halt bits 0x30 leaves 0x1.
        EXPECT_EQ(entity_record(m.ctx, m.entity_of(i)).flags(), 0x1u);
        EXPECT_EQ(entity_record(m.ctx, m.entity_of(i)).flags_b() & managed, managed);
    }
    EXPECT_EQ(p.state(), 0u);
}

TEST(mover_controller, seventeen_movers_give_sixteen) {
    controller_machine m;
    for (int i = 0; i < 17; ++i) m.mover_add(path_a);
    m.create();
    EXPECT_EQ(m.p().mover_count(), 16);
    EXPECT_EQ(m.p().group(0).end(), 16);
    EXPECT_EQ(entity_record(m.ctx, m.entity_of(16)).flags(), 0x31u);  // the seventeenth is left alone
}

TEST(mover_controller, first_update_takes_live_objects_and_retries_a_missing_one) {
    controller_machine m;
    for (int i = 0; i < 3; ++i) m.mover_add(path_a);
    m.create();
    // Ids start at 100, so this removes the live object of mover 1 while its entity record stays
    // in the group.
    m.objects.erase(101);
    m.update();
    const mover_controller_record p = m.p();
    EXPECT_EQ(p.state() & 1, 1u);
    // The slot held the entity record after creation; the first update replaces it with the live
    // object.
    EXPECT_EQ(p.movers(0), m.object_of(0));
    EXPECT_EQ(p.movers(1), 0u);  // passed over this frame
    // The object's halt bits, 0x30 from the set-up, are cleared when it is taken into the list.
    EXPECT_EQ(game_object(m.ctx, m.object_of(0)).flags_a(), 0u);
    EXPECT_EQ(game_object(m.ctx, m.object_of(0)).flags_b() & managed, managed);
    const auto looks = m.rc.to(object_lookup::address);
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_EQ(looks[0], (recorded_call{object_lookup::address, 100, lookup_create, 0, 0}));
    m.objects[101] = m.object_of(1);
    m.update();
    EXPECT_EQ(p.movers(1), m.object_of(1));
    EXPECT_EQ(m.rc.to(object_lookup::address).size(), 4u);  // only the missing one again
}

// One group's messages frame by frame while its mover stays in one zone.
TEST(mover_controller, zone_modes_halt_and_release_a_group) {
    struct case_ {
        const char* name;
        u16 mode, wait_ms;
        int frames;
        std::vector<u32> want;  // messages to the mover, in order
        u16 want_wait;
    };
    // A 1000 ms stop is 30 frames. Frame 1 sends message 2 and sets the counter to 30, frames 2 to
    // 31 bring it down to 0, and frame 32 sends message 3. After 31 frames the counter is
    // therefore 0 but the release has not gone out.
    const case_ cases[] = {
        {"stop, wait 0: one frame", stop, 0, 3, {2, 3}, 0},
        {"stop, wait 1000: 30 frames", stop, 1000, 40, {2, 3}, 0},
        {"stop, still waiting", stop, 1000, 31, {2}, 0},
        {"section alone", section, 0, 3, {}, 0},
        {"trigger on entry only", trigger, 0, 3, {4}, 0},
        {"other mode", 7, 0, 3, {}, 0},
    };
    for (const auto& c : cases) {
        controller_machine m;
        const u32 z = m.zone_add(c.mode, c.wait_ms);
        const u32 o = m.mover_add(path_a);
        m.create();
        m.inside.insert({z, o});
        for (int f = 0; f < c.frames; ++f) m.update();
        EXPECT_EQ(m.codes_to(o), c.want) << c.name;
        EXPECT_EQ(m.p().group(0).wait(), c.want_wait) << c.name;
        // The group remains marked as in the zone, which keeps a stop from halting it again and a
        // trigger from firing again while it stays there.
        EXPECT_EQ(m.p().group(0).occupied(), 1) << c.name;
        if (!m.messages.empty()) { EXPECT_EQ(m.messages[0], (sent{m.entity_of(0), o, c.want[0], 0})) << c.name; }
    }
    controller_machine m;  // the counter of a 1000 ms stop
    const u32 z = m.zone_add(stop, 1000);
    m.inside.insert({z, m.mover_add(path_a)});
    m.create();
    m.update();
    EXPECT_EQ(m.p().group(0).wait(), 30);
    EXPECT_EQ(m.p().halted(), 1);
}

// Two groups in one section: the first holds it, the second waits until the
// first has left.
TEST(mover_controller, a_section_holds_one_group_at_a_time) {
    controller_machine m;
    const u32 z = m.zone_add(section);
    const u32 a = m.mover_add(path_a), b = m.mover_add(path_b);
    m.create();
    // Both groups enter on the same frame; the first one in the list takes the section and the
    // second is sent message 2.
    m.inside = {{z, a}, {z, b}};
    m.update();
    EXPECT_EQ(m.codes_to(a), std::vector<u32>{});
    EXPECT_EQ(m.codes_to(b), std::vector<u32>{2});
    EXPECT_EQ(m.p().claims(), 1);
    EXPECT_EQ(m.p().group(0).held(), 1);
    // Once the first group is out, a single update both frees the section and hands it to the
    // waiting group, which gets message 3.
    m.inside = {{z, b}};
    m.update();
    EXPECT_EQ(m.codes_to(b), (std::vector<u32>{2, 3}));
    EXPECT_EQ(m.p().group(1).held(), 1);
    EXPECT_EQ(m.p().group(0).held(), 0);
}

TEST(mover_controller, a_halt_event_halts_the_whole_group_for_a_frame) {
    controller_machine m;  // no zones at all
    const u32 a = m.mover_add(path_a), b = m.mover_add(path_a);
    m.create();
    // The mover list must hold live objects before the controller can read a report from a mover's
    // block, so one update runs first.
    m.update();
    const bezier_mover_block pb(m.ctx, b + 196);
    // Snap is set as well to show that the controller clears the report bit and nothing else in
    // the mover's flags.
    pb.set_flags(bezier_mover_bits::halt_report | bezier_mover_bits::snap);
    m.update();
    EXPECT_EQ(pb.flags(), bezier_mover_bits::snap);  // the report is taken
    // Only b reported, yet a is halted too, because the halt applies to the group.
    EXPECT_EQ(m.codes_to(a), std::vector<u32>{2});
    EXPECT_EQ(m.codes_to(b), std::vector<u32>{2});
    // No new report arrives, so the next frame releases the movers with message 3.
    m.update();
    EXPECT_EQ(m.codes_to(a), (std::vector<u32>{2, 3}));
}

TEST(mover_controller, a_mover_without_descriptor_or_handler_gets_no_call) {
    controller_machine m;
    const u32 a = m.mover_add(path_a), b = m.mover_add(path_a), c = m.mover_add(path_a);
    game_object(m.ctx, b).set_class_desc(0);
    // This descriptor exists, but its handler is not filled in; the send has to check both the
    // descriptor and the handler.
    const u32 bare_desc = desc_at + 0x200;
    game_object(m.ctx, c).set_class_desc(bare_desc);
    m.create();
    // Replaces the entity records in the list with objects, whose descriptors the send then looks
    // at.
    m.update();
    call<mover_group_send_tovak4c>(m.ctx, block, m.p().group(0).at, 4u);
    ASSERT_EQ(m.messages.size(), 1u);
    EXPECT_EQ(m.messages[0], (sent{m.entity_of(0), a, 4, 0}));
}

TEST(mover_controller, release_leaves_movers_halted) {
    // Covers release both before the first update, when the list still holds entity records, and
    // after it, when it holds objects.
    for (bool live : {false, true}) {
        controller_machine m;
        for (int i = 0; i < 2; ++i) m.mover_add(path_a);
        m.create();
        if (live) {
            // Leaves mover 1 without an object after the update; its entity record must be halted
            // and unmarked all the same.
            m.objects.erase(101);
            m.update();
        }
        call<mover_controller_release_tovak4c>(m.ctx);
        for (u32 i = 0; i < 2; ++i) {
            const entity_record e(m.ctx, m.entity_of(i));
            // Creation had cleared this bit, so the release must have set it again.
            EXPECT_EQ(e.flags() & 0x10, 0x10u) << live << i;
            EXPECT_EQ(e.flags_b() & managed, 0u) << live << i;
        }
        const game_object o(m.ctx, m.object_of(0));
        EXPECT_EQ(o.flags_a(), live ? 0x10u : 0x30u);  // the object is touched only once it is in the list
        EXPECT_EQ(o.flags_b() & managed, 0u);
    }
}

}  // namespace
