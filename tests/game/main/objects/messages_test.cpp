/*
 * Drives message delivery, broadcasting, parent and child links, and suspension of game objects by
 * calling guest routines on records built in emulated memory. Handlers are bare addresses watched
 * by a call recorder, so the tests can check the arguments and order of calls as well as the
 * answers. Steps within a test build on each other, since links and manager flags persist until
 * changed.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
constexpr u32 message_handler = 0x80176400, other_handler = 0x80176410;

struct message_fixture : object_fixture {
    call_recorder log;
    message_fixture() {
        event_pool_init();
        log.watch(message_handler, 0x55);
    }
    // One link field serves as first child in the parent and next sibling in a child, so a single
    // loop follows the chain until it reads 0.
    std::vector<u32> children(const game_object& p) {
        std::vector<u32> out;
        for (u32 c = p.child_link(); c != 0; c = game_object(m.ctx, c).child_link()) out.push_back(c);
        return out;
    }
};
}  // namespace

// Routed by id through object_lookup: a live (or dying) object's entity and
// the object, or a level entity alone; the class comes from the class table.
TEST(object_messages, routed_by_id_to_the_class_handler) {
    message_fixture f;
    game_object o = f.add_object(5, 0x801);
    class_descriptor(f.m.ctx, class_table(f.m.ctx, 5)).set_message_handler(message_handler);
    entity_record waiting = f.make_entity(5, 0x802);
    o.set_class_desc(0x801e8000);  // the object's own descriptor is not asked
    // The returned address alone doesn't tell an object from an entity, so the stub also writes 1
    // or 0 through the third argument.
    auto& lookup = stub_at<object_lookup>([&](guest_context& c) {
        const bool live = c.a0() == 0x801;
        c.v0() = live ? o.at : c.a0() == 0x802 ? waiting.at : 0;
        guest_write32(c, c.a2(), live ? 1 : 0);
    });
    EXPECT_EQ(call<object_send_message>(f.m.ctx, 0x801, 12, 34), 0x55u);
    EXPECT_EQ(call<object_send_message>(f.m.ctx, 0x802, 13, 35), 0x55u);
    EXPECT_EQ(call<object_send_message>(f.m.ctx, 0x803, 14, 36), 0u);
    EXPECT_EQ(lookup.calls[0].a[0], 0x801u);
    EXPECT_EQ(lookup.calls[0].a[1], 4u);
    // The unknown id 0x803 reaches no handler. Where no live object exists, a handler gets 0 as
    // its second argument and must expect it.
    EXPECT_EQ(f.log.calls, (std::vector<recorded_call>{{message_handler, o.entity(), o.at, 12, 34},
                                                      {message_handler, waiting.at, 0, 13, 35}}));
    // A class without a handler answers 0.
    class_descriptor(f.m.ctx, class_table(f.m.ctx, 5)).set_message_handler(0);
    EXPECT_EQ(call<object_send_message>(f.m.ctx, 0x801, 12, 34), 0u);
}

// Message 1 over the list until a handler answers non-zero; objects without
// a handler are passed over.
TEST(object_messages, broadcast_stops_at_the_first_answer) {
    message_fixture f;
    f.log.watch(other_handler, 0);
    game_object quiet = f.add_object(4, 1), silent = f.add_object(5, 2), answers = f.add_object(6, 3),
                later = f.add_object(7, 4);
    class_descriptor(f.m.ctx, quiet.class_desc()).set_message_handler(other_handler);
    class_descriptor(f.m.ctx, answers.class_desc()).set_message_handler(message_handler);
    class_descriptor(f.m.ctx, later.class_desc()).set_message_handler(other_handler);
    const u32 head = broadcast_list.address, nodes = 0x801e9000;
    std::vector<u32> objects = {quiet.at, silent.at, answers.at, later.at};
    for (u32 i = 0; i < objects.size(); ++i) {
        object_list_node node(f.m.ctx, nodes + 16 * i);
        // The list is circular: the last node leads back to the head's address, not to 0.
        node.set_next(i + 1 < objects.size() ? nodes + 16 * (i + 1) : head);
        node.set_object(objects[i]);
    }
    broadcast_list.set(f.m.ctx, 0, nodes);
    call<object_list_broadcast>(f.m.ctx, head, 77);
    // quiet returns 0, so the walk goes on; answers returns 0x55, so later is not reached although
    // it has a handler.
    EXPECT_EQ(f.log.calls, (std::vector<recorded_call>{{other_handler, quiet.entity(), quiet.at, 1, 77},
                                                      {message_handler, answers.entity(), answers.at, 1, 77}}));
}

// Children stay in attach order; detaching the middle one relinks the chain.
// Mode 1 keeps an ordinary member's group links, mode 0 clears them.
TEST(object_messages, attach_and_detach_keep_the_chain_and_group_links) {
    message_fixture f;
    game_object p = f.add_object(5, 9);
    game_object a = f.add_object(6, 5), b = f.add_object(6, 6), c = f.add_object(7, 7);
    for (auto k : {a, b, c}) call<object_attach>(f.m.ctx, k.at, p.at);
    EXPECT_EQ(f.children(p), (std::vector<u32>{a.at, b.at, c.at}));
    // The group id is the parent's id, 9, on the parent as well as on its members.
    EXPECT_EQ(entity_record(f.m.ctx, p.entity()).group_id(), 9);
    EXPECT_EQ(entity_record(f.m.ctx, b.entity()).group_id(), 9);

    call<object_detach>(f.m.ctx, b.at, 1);
    EXPECT_EQ(f.children(p), (std::vector<u32>{a.at, c.at}));
    EXPECT_EQ(b.parent(), 0u);
    EXPECT_EQ(entity_record(f.m.ctx, b.entity()).group_id(), 9);
    call<object_detach>(f.m.ctx, a.at, 0);
    EXPECT_EQ(entity_record(f.m.ctx, a.entity()).group_id(), 0);
    EXPECT_EQ(entity_record(f.m.ctx, p.entity()).group_id(), 9);  // c is left
    // c is the last child, so its removal clears the parent's group id too.
    call<object_detach>(f.m.ctx, c.at, 0);
    EXPECT_EQ(entity_record(f.m.ctx, p.entity()).group_id(), 0);

    // Heap copies lose their links in mode 1 only while everything is deleted.
    game_object h = f.add_object(6, 0x10002);
    call<object_attach>(f.m.ctx, h.at, p.at);
    // Must be set before the detach: the same mode 1 left b's group id at 9 above.
    object_manager_flags.set(f.m.ctx, manager_bits::shutting_down);
    call<object_detach>(f.m.ctx, h.at, 1);
    EXPECT_EQ(entity_record(f.m.ctx, h.entity()).group_id(), 0);

    game_object w = f.add_object(8, 10);
    entity_record(f.m.ctx, w.entity()).set_variant(2);
    call<object_attach>(f.m.ctx, w.at, p.at);
    call<object_attach>(f.m.ctx, b.at, p.at);
    // a and h are of class 6 too, but being detached they are out of the search.
    EXPECT_EQ(call<object_find_child>(f.m.ctx, p.at, 6, 255), b.at);
    // 0x102 & 0xff is 2, the variant given to w.
    EXPECT_EQ(call<object_find_child>(f.m.ctx, p.at, 8, 0x102), w.at);  // low byte of the variant
    EXPECT_EQ(call<object_find_child>(f.m.ctx, p.at, 8, 3), 0u);
    EXPECT_EQ(call<object_find_by_entity>(f.m.ctx, w.entity()), w.at);
    EXPECT_EQ(call<object_find_by_entity>(f.m.ctx, 0x801e0000), 0u);
}

// Suspending drops pending hits and marks every object; resuming unmarks.
TEST(object_messages, suspend_and_resume_all) {
    message_fixture f;
    game_object o = f.add_object(5, 1), q = f.add_object(6, 2);
    // One record is reused for three posts with its type rewritten, so posting has to copy it;
    // otherwise the surviving event would read as hit.
    object_event t(f.m.ctx, 0x801e2000);
    // Hits on both sides of the kill test removal at either end of the queue.
    for (u32 type : {event_type::hit, event_type::kill, event_type::hit}) {
        t.set_type((u16)type);
        call<object_event_post>(f.m.ctx, t.at, o.at);
    }
    call<objects_suspend_all>(f.m.ctx);
    EXPECT_EQ(object_event(f.m.ctx, o.pending_events()).type(), event_type::kill);
    EXPECT_EQ(object_event(f.m.ctx, o.pending_events()).next(), 0u);
    EXPECT_TRUE(o.flags_c() & flags_c_bits::suspended);
    EXPECT_TRUE(q.flags_c() & flags_c_bits::suspended);
    call<objects_resume_all>(f.m.ctx);
    EXPECT_FALSE((o.flags_c() | q.flags_c()) & flags_c_bits::suspended);

    o.set_anim_request_flags(0xf4);
    call<object_set_aux_flags>(f.m.ctx, o.at);
    // Setting bits on top of 0xf4 would give 0xf7, so 3 shows that the old bits are dropped.
    EXPECT_EQ(o.anim_request_flags(), 3u);
}
