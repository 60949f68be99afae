/*
 * Checks the event queue of game objects: posting from a fixed pool, handling newest first,
 * discarding, and the default action for each event type. Events go from a template into a pool
 * slot linked at the head of the target's pending list, and their slots return to the free stack
 * once handled or dropped. The first tests follow that path with a recording class handler or by
 * counting free slots. The later ones call the default handling directly, which acts on
 * current_object, so that must be set first.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/motion_record.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
constexpr u32 event_handler = 0x80176100;

struct event_fixture : object_fixture {
    call_recorder log;
    // Read during the call, since the slot goes back to the pool after handling and may then hold
    // another event.
    std::vector<u32> handled_info;  // info word of each event the class handler saw
    event_fixture() {
        event_pool_init();
        log.watch(event_handler, 0, [this](guest_context& c) { handled_info.push_back(object_event(c, c.a0()).info()); });
    }
    game_object with_handler(u32 type, s32 id) {
        game_object o = add_object(type, id);
        // The handler belongs to the class, so it applies to every object of this type, not just
        // the one returned.
        class_descriptor(m.ctx, o.class_desc()).set_event_handler(event_handler);
        return o;
    }
    void post(u32 type, u32 info, const game_object& target) {
        // One scratch address serves every post, so the post has to copy the template: three posts
        // in a row later show three different info words.
        object_event t(m.ctx, 0x801e2000);
        t.set_type((u16)type);
        t.set_info((u16)info);
        call<object_event_post>(m.ctx, t.at, target.at);
    }
    u32 pending(const game_object& o) {
        u32 n = 0;
        for (u32 e = o.pending_events(); e != 0; e = object_event(m.ctx, e).next()) ++n;
        return n;
    }
    std::vector<u32> pending_types(const game_object& o) {
        std::vector<u32> out;
        for (u32 e = o.pending_events(); e != 0; e = object_event(m.ctx, e).next()) out.push_back(object_event(m.ctx, e).type());
        return out;
    }
};
}  // namespace

// Newest first; the pool of 50 loses the 51st post until events are handled.
TEST(object_events, handled_newest_first_and_the_51st_post_is_lost) {
    event_fixture f;
    game_object a = f.with_handler(5, 1), b = f.with_handler(6, 2);
    for (u32 i = 1; i <= 3; ++i) f.post(event_type::contact, i, a);
    EXPECT_EQ(call<objects_process_events>(f.m.ctx, a.at), 0u);
    EXPECT_EQ(f.handled_info, (std::vector<u32>{3, 2, 1}));
    EXPECT_EQ(a.pending_events(), 0u);

    for (u32 i = 0; i < 50; ++i) f.post(event_type::contact, 100 + i, i < 25 ? a : b);
    // The free stack is empty when its top meets its base; 25 events now wait on each object.
    EXPECT_EQ(event_free_top(f.m.ctx), event_free_base(f.m.ctx));
    f.post(event_type::contact, 999, b);
    EXPECT_EQ(f.pending(b), 25u);
    call<objects_process_events>(f.m.ctx, a.at);
    f.post(event_type::contact, 1000, b);
    EXPECT_EQ(object_event(f.m.ctx, b.pending_events()).info(), 1000u);
    // Handling a's events freed 25 slots and the post to b took one, leaving 24 entries of 4 bytes
    // each.
    EXPECT_EQ(event_free_top(f.m.ctx), event_free_base(f.m.ctx) + 4 * 24);
}

// A dying object gets only its delete events; the delete event stops the walk
// and stays pending. A class without a handler keeps its delete event for good.
TEST(object_events, dying_objects_see_only_delete_events) {
    event_fixture f;
    game_object o = f.with_handler(5, 1);
    // Set before the posts, which still queue events on a dying object; the filtering happens when
    // they are processed.
    o.set_life_state((s8)life_state::dying);
    f.post(event_type::hit, 1, o);
    f.post(event_type::remove, 2, o);
    f.post(event_type::hit, 3, o);
    EXPECT_EQ(call<objects_process_events>(f.m.ctx, o.at), 1u);
    EXPECT_EQ(f.handled_info, (std::vector<u32>{2}));
    // The list was hit 3, remove 2, hit 1. Hit 3 is dropped unseen, the walk stops at the remove
    // event, and hit 1 behind it is not reached.
    EXPECT_EQ(f.pending_types(o), (std::vector<u32>{event_type::remove, event_type::hit}));

    game_object plain = f.add_object(7, 2);
    f.post(event_type::remove, 4, plain);
    // Posted last and so at the head: it is used up before the walk reaches the remove event,
    // which stays through both calls.
    f.post(event_type::hit, 5, plain);
    EXPECT_EQ(call<objects_process_events>(f.m.ctx, plain.at), 1u);
    EXPECT_EQ(call<objects_process_events>(f.m.ctx, plain.at), 1u);
    EXPECT_EQ(f.pending_types(plain), (std::vector<u32>{event_type::remove}));
}

TEST(object_events, discard_mode_1_drops_hits_only) {
    event_fixture f;
    game_object o = f.add_object(5, 1);
    f.post(event_type::hit, 0, o);
    f.post(event_type::contact, 0, o);
    f.post(event_type::hit, 0, o);
    const u32 free_before = event_free_top(f.m.ctx);
    call<object_events_discard>(f.m.ctx, o.at, 1);
    EXPECT_EQ(f.pending_types(o), (std::vector<u32>{event_type::contact}));
    // Each freed event pushes one 4-byte entry: two hits give 8, and the contact dropped by mode 0
    // brings it to 12.
    EXPECT_EQ(event_free_top(f.m.ctx), free_before + 8);
    call<object_events_discard>(f.m.ctx, o.at, 0);
    EXPECT_EQ(o.pending_events(), 0u);
    EXPECT_EQ(event_free_top(f.m.ctx), free_before + 12);
}

// A hit's damage class comes from the damage word when the message has none,
// and the default handling rebuilds the message from the event.
TEST(object_events, hit_post_and_default_rebuild_the_damage_message) {
    event_fixture f;
    game_object source = f.add_object(5, 1), target = f.add_object(6, 2);
    damage_message msg(f.m.ctx, 0x801e3000);
    msg.set_flags(damage_bits::knock_back_valid | 0x10);
    msg.set_origin_xy(0x00020001);
    msg.set_origin_z(3);
    msg.set_impact_xy(0x00050004);
    msg.set_impact_z(6);
    msg.set_info(9);
    // Class 3 in the top four bits and amount 0x064 = 100 below; the post repeats the class above
    // the word, giving 0x00033064.
    msg.set_damage(0x3064);
    msg.set_knock_back(7);
    msg.set_knock_back_strength(0x1234);
    call<object_post_hit>(f.m.ctx, source.at, target.at, msg.at);
    object_event e(f.m.ctx, target.pending_events());
    EXPECT_EQ(e.value(), 0x00033064u);
    EXPECT_EQ(e.source(), source.at);

    // Stubbed so that the rebuilt message can be compared field by field without the hit being
    // carried out.
    auto& react = stub_at<object_hit_react>(0);
    current_object.set(f.m.ctx, target.at);
    call<object_event_default>(f.m.ctx, e.at);
    damage_message rebuilt = hit_damage_message(f.m.ctx);
    ASSERT_EQ(react.calls.size(), 1u);
    EXPECT_EQ(react.calls[0].a[0], target.at);
    EXPECT_EQ(react.calls[0].a[1], source.at);
    EXPECT_EQ(react.calls[0].a[2], rebuilt.at);
    EXPECT_EQ(rebuilt.damage_class(), 3u);  // from the damage word
    for (u32 off = 0; off < damage_message::record_size; off += 2) {
        if (off == 10 || off == 18 || off == 24) continue;  // not carried; the class byte rebuilt
        EXPECT_EQ(guest_read16(f.m.ctx, rebuilt.at + off), guest_read16(f.m.ctx, msg.at + off)) << off;
    }
    EXPECT_EQ(rebuilt.knock_back(), 7u);

    // No post to a dying target, nor while the world is frozen.
    target.set_pending_events(0);
    // The two conditions are tried one at a time: the life state is put back to 0 before the world
    // is frozen, so neither hides the other.
    target.set_life_state((s8)life_state::dying);
    call<object_post_hit>(f.m.ctx, source.at, target.at, msg.at);
    target.set_life_state(0);
    game_flow(f.m.ctx).set_world_mode(1);
    call<object_post_hit>(f.m.ctx, source.at, target.at, msg.at);
    EXPECT_EQ(target.pending_events(), 0u);
}

TEST(object_events, damage_default_scales_by_the_class_factor) {
    struct case_ {
        s16 factor;
        u32 amount;
        u16 want;
    };
    // The loss is amount * factor >> 4, so 100 * 24 >> 4 = 150, and 10 * 1 >> 4 = 0 is raised to
    // 1. Factor 0 gives nothing, and a negative factor is added as it stands: -5 reads back as
    // 0xfffb.
    for (auto c : {case_{24, 100, 150}, case_{1, 10, 1}, case_{0, 100, 0}, case_{-5, 100, 0xfffb}}) {
        event_fixture f;
        game_object o = f.add_object(5, 1);
        class_descriptor(f.m.ctx, o.class_desc()).set_damage_column(4);
        // The table has 9 columns to a row; the row is the class in bits 12 and up of the damage
        // word, here 2, and the column comes from the object's class.
        damage_factor_table.set(f.m.ctx, 9 * 2 + 4, c.factor);
        object_event e(f.m.ctx, 0x801e2000);
        e.set_type(event_type::damage);
        e.set_value(0x2000 | c.amount);
        current_object.set(f.m.ctx, o.at);
        call<object_event_default>(f.m.ctx, e.at);
        EXPECT_EQ(o.damage_total(), c.want) << c.factor;
        // Set in every case, even when factor 0 leaves the total unchanged.
        EXPECT_TRUE(o.flags_e() & flags_e_bits::damaged);
    }
}

// A contact clears the walker's bit 0 when the other object lies on the side
// of its contact point; kill and delete go to the death routines.
TEST(object_events, contact_kill_and_delete_defaults) {
    event_fixture f;
    game_object o = f.add_object(5, 1), other = f.add_object(6, 2);
    o.set_motion(0x801e4000);
    motion_record mr(f.m.ctx, o.motion());
    mr.set_contact_x(100);
    mr.set_contact_z(0);
    object_event e(f.m.ctx, 0x801e2000);
    e.set_type(event_type::contact);
    e.set_source(other.at);
    current_object.set(f.m.ctx, o.at);
    // The contact point is at x = 100. With the other object at -50 the walker keeps bit 0; at 50
    // it lies towards the contact and the bit is cleared.
    for (auto [x, want] : {std::pair{-50, 1u}, std::pair{50, 0u}}) {
        // Written afresh for each position, because the default handling changes it; bit 0x10 is
        // there to show that other commands survive.
        mr.set_commands(0x11);
        other.set_position(0, x);
        call<object_event_default>(f.m.ctx, e.at);
        EXPECT_EQ(mr.commands(), 0x10u | want) << x;
    }
    // Both routines are stubbed before either event is sent, so the single call counted on each
    // shows that kill and remove do not share a path.
    auto& mark = stub_at<object_tree_mark_dying>(0);
    auto& del = stub_at<object_delete>(0);
    e.set_type(event_type::kill);
    call<object_event_default>(f.m.ctx, e.at);
    e.set_type(event_type::remove);
    call<object_event_default>(f.m.ctx, e.at);
    EXPECT_EQ(mark.calls.size(), 1u);
    EXPECT_EQ(mark.calls[0].a[0], o.at);
    EXPECT_EQ(mark.calls[0].a[1], 0u);
    EXPECT_EQ(del.calls.size(), 1u);
}
