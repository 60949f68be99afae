// Level 4c's linked switch on an object built from its records, with the
// linked entity records it finds through its level references.
#include <gtest/gtest.h>

#include "game/records/linked_switch_block.h"
#include "tests/game/overlays/area4/tovak4c_classes_fixture.h"

using namespace area4_test;

namespace {

// The kind decides the list a record goes into: 128 goes to the first, 127 and 131 to the second,
// and a kind such as 5 is passed over. The variant matters for kind 128, where variant 0 sets
// second_list_follows in the state word.
struct link_record {
    u16 kind;
    u8 variant;
    s32 id;
};

constexpr u32 sound_toggle = image + 0x18f8c;

// Linked records from records_at, 68 bytes each, their flags all ones.
void link(tovak4c_classes& m, const std::vector<link_record>& records) {
    // Record i lies at records_at + record_size * i and its address becomes m.linked[i], so tests
    // can find a record again by its index. The index starts at 0 on every call: a second call on
    // the same machine overwrites the earlier records, and m.linked must be cleared first.
    for (u32 i = 0; i < records.size(); ++i) {
        const entity_record r(m.ctx, records_at + entity_record::record_size * i);
        r.set_type(records[i].kind);
        r.set_variant(records[i].variant);
        r.set_id(records[i].id);
        // With every bit set beforehand, creation clearing bit 0 of a listed record shows up as
        // 0xfffffffe.
        r.set_flags(0xffffffff);
        m.linked.push_back(r.at);
    }
}

// Walks from the given node, which counts as the first entry, until next() is 0. A list that got
// no record therefore gives {0}, the id still held by its head, and not an empty vector.
std::vector<s32> ids(guest_context& ctx, id_list_node n) {
    std::vector<s32> out;
    for (u32 at = n.at; at != 0; at = id_list_node(ctx, at).next()) out.push_back(id_list_node(ctx, at).id());
    return out;
}

using sent = std::vector<std::pair<s32, u32>>;

// The members depend on their order: k needs the base's ctx, and b needs the block address held in
// k. Tests about creation itself call link and linked_switch_create directly, because create()
// throws away the calls that creation made.
struct switch_machine : tovak4c_classes {
    class_object k = class_object_at(ctx);
    linked_switch_block b{ctx, k.block};
    void create(const std::vector<link_record>& records, u8 variant = 0, u32 state = 0) {
        link(*this, records);
        // Variant and state go into the entity before the create call, since creation picks the
        // mesh by the variant and carries the state word over into the block.
        k.e.set_variant(variant);
        k.e.set_state_a(state);
        call<linked_switch_create>(ctx);
        calls.clear();
    }
    // Sets the used bit beside whatever flags the point already has. Nothing in
    // linked_switch_update is expected to clear it, so a test that needs it gone resets the flags
    // itself.
    void use() { b.point().set_flags(b.point().flags() | interact_bits::used); }
};

}  // namespace

TEST(linked_switch, creation_sorts_the_linked_records_into_its_two_lists) {
    struct list_case {
        std::vector<link_record> records;
        u8 variant;
        std::vector<s32> first, second;
        u32 state;
        u32 nodes;  // heap nodes
    };
    // In the first case 11 and 21 fill the two heads, which are part of the block, so 12, 22 and
    // 13 need the three heap nodes. In the second case 22 fits in a head and no node is allocated;
    // its variant 0 sets no state bit because its kind is 131.
    const std::vector<list_case> cases = {
        // Two kind-128 records, the second of variant 0: the latch bit; others skipped.
        {{{128, 2, 11}, {127, 0, 21}, {5, 0, 99}, {128, 0, 12}, {131, 1, 22}, {128, 3, 13}},
         0,
         {11, 12, 13},
         {21, 22},
         linked_switch_bits::second_list_follows,
         3},
        {{{131, 0, 22}}, 1, {0}, {22}, 0, 0},
        {{}, 0, {0}, {0}, 0, 0},  // the heads still hold id 0
    };
    for (const list_case& c : cases) {
        switch_machine m;
        link(m, c.records);
        m.k.e.set_variant(c.variant);
        // A bit unrelated to the lists: it has to survive creation, so the expected state is 0x80
        // combined with the bit that the records add.
        m.k.e.set_state_a(0x80);
        call<linked_switch_create>(m.ctx);
        EXPECT_EQ(ids(m.ctx, m.b.first_list()), c.first) << c.records.size();
        EXPECT_EQ(ids(m.ctx, m.b.second_list()), c.second);
        EXPECT_EQ(m.b.state(), 0x80 | c.state);
        EXPECT_EQ(m.of(heap_alloc_zeroed::address).size(), c.nodes);
        for (const timed_call& h : m.of(heap_alloc_zeroed::address)) {
            EXPECT_EQ(h.a0, 8u);
            EXPECT_EQ(h.a1, image + 0x6c4);
        }
        EXPECT_EQ(m.of(level_ref_collect::address), (std::vector<timed_call>{{level_ref_collect::address, 2, 0, 0, 0}}));
        for (u32 i = 0; i < c.records.size(); ++i) {
            const u16 kind = c.records[i].kind;
            const bool listed = kind == 127 || kind == 128 || kind == 131;
            // Bit 0 is cleared on the records that were put in a list. Kind 5 was skipped and must
            // keep its flags untouched.
            EXPECT_EQ(entity_record(m.ctx, m.linked[i]).flags(), listed ? 0xfffffffeu : 0xffffffffu) << i;
        }
        // The mesh of the entity's variant, a shard only for the others, the point on the mesh.
        const u32 asset = image + (c.variant == 0 ? 0x21b30 : 0x21b60);
        EXPECT_EQ(m.of(mesh_instance_from_asset::address),
                  (std::vector<timed_call>{{mesh_instance_from_asset::address, asset, object_at + 20, 0, 0}}));
        EXPECT_EQ(m.of(mesh_instance_attach::address),
                  (std::vector<timed_call>{{mesh_instance_attach::address, mesh_at, classes_view_at, 0, 0}}));
        std::vector<timed_call> shard;
        if (c.variant != 0) shard.push_back({mesh_instance_spawn_shard::address, mesh_at, 1, image + 0x21b90, 0});
        EXPECT_EQ(m.of(mesh_instance_spawn_shard::address), shard);
        EXPECT_EQ(m.b.shard(), c.variant != 0 ? shard_at : 0u);
        EXPECT_EQ(m.of(interact_point_attach::address),
                  (std::vector<timed_call>{{interact_point_attach::address, m.k.block + 28, mesh_at, 0, 0}}));
        EXPECT_TRUE(m.messages().empty());  // created off
    }
}

// An object whose activated flag is already set behaves at creation as if it had just been
// switched on. The first list gets message 1, the second list gets it too only when
// second_list_follows is set, and broadcast 3 carries the entity's address.
TEST(linked_switch, created_on_it_sends_the_turn_on_messages_and_event) {
    for (bool second_follows : {false, true}) {
        switch_machine m;
        m.k.o.set_flags_a(flags_a_bits::activated);
        // The variant of the single kind-128 record is the only difference between the two passes:
        // 0 sets second_list_follows, 1 leaves it clear.
        link(m, {{128, second_follows ? (u8)0 : (u8)1, 11}, {127, 0, 21}});
        call<linked_switch_create>(m.ctx);
        sent want = {{11, 1}};
        if (second_follows) want.push_back({21, 1});
        EXPECT_EQ(m.messages(), want);
        EXPECT_EQ(m.of(broadcast), (std::vector<timed_call>{{broadcast, 3, m.k.e.at, 0, 0}}));
    }
}

// The update asks the head of the first list message 3. Answer 1 while unlatched sends 2 to the
// second list and sets the latch; answer 0 while latched sends 3 and clears it. When answer and
// latch already agree nothing is sent, so the second list hears about changes and not about every
// frame.
TEST(linked_switch, the_latch_follows_the_first_records_answer_to_message_3) {
    struct latch_case {
        u32 state;
        u32 answer;
        sent to_second;
        u32 state_after;
    };
    const u32 f = linked_switch_bits::second_list_follows, l = linked_switch_bits::latched;
    const std::vector<latch_case> cases = {
        {f, 1, {{21, 2}, {22, 2}}, f | l},
        {f, 0, {}, f},
        {f | l, 0, {{21, 3}, {22, 3}}, f},
        {f | l, 1, {}, f | l},
        {f, 2, {}, f},  // only 1 latches
        {l, 0, {}, l},  // without the first bit nothing is asked
    };
    for (const latch_case& c : cases) {
        switch_machine m;
        // Both kind-128 records have variant 1, so creation adds no bit of its own and the state
        // under test is exactly c.state.
        m.create({{128, 1, 11}, {128, 1, 12}, {127, 0, 21}, {131, 0, 22}}, 0, c.state);
        m.answers[{11, 3}] = c.answer;
        // If the update asked past the head, this answer would latch the case where 11 answers 0.
        m.answers[{12, 3}] = 1;  // never asked
        call<linked_switch_update>(m.ctx);
        sent want;
        // The order counts: the question to 11 comes first, then what the change sends to the
        // second list, then the poll with message 4 over the first list.
        if (c.state & f) want.push_back({11, 3});
        want.insert(want.end(), c.to_second.begin(), c.to_second.end());
        want.insert(want.end(), {{11, 4}, {12, 4}});
        EXPECT_EQ(m.messages(), want) << c.state << " " << c.answer;
        EXPECT_EQ(m.b.state(), c.state_after);
    }
}

// While the switch is off, the poll with message 4 ends at the first record that answers. While it
// is on, the answers are ignored, the whole list is polled and the pending use is handled as
// usual.
TEST(linked_switch, a_trigger_answer_turns_it_on_only_while_off_and_skips_the_use) {
    for (bool on : {false, true}) {
        switch_machine m;
        m.create({{128, 1, 11}, {128, 1, 12}, {128, 1, 13}});
        if (on) m.k.o.set_flags_a(flags_a_bits::activated);
        // The value 7 shows that a trigger's answer need not be 1, unlike the answer to message 3.
        // Record 13 would answer as well, but it is not reached while the switch is off, because
        // 12 comes before it.
        m.answers[{12, 4}] = 7;
        m.answers[{13, 4}] = 1;
        m.use();
        call<linked_switch_update>(m.ctx);
        if (!on) {
            // Message 5 to the trigger, the turn-on messages, and no use this frame.
            EXPECT_EQ(m.messages(), (sent{{11, 4}, {12, 4}, {12, 5}, {11, 1}, {12, 1}, {13, 1}}));
            EXPECT_EQ(m.of(broadcast), (std::vector<timed_call>{{broadcast, 3, m.k.e.at, 0, 0}}));
            EXPECT_TRUE(m.of(play).empty());
            EXPECT_EQ(m.k.o.flags_a(), flags_a_bits::activated);
        } else {
            // Every trigger asked, none answered; the use turns it off.
            EXPECT_EQ(m.messages(), (sent{{11, 4}, {12, 4}, {13, 4}, {11, 0}, {12, 0}, {13, 0}}));
            EXPECT_EQ(m.of(broadcast), (std::vector<timed_call>{{broadcast, 2, m.k.e.at, 0, 0}}));
            EXPECT_EQ(m.of(play), (std::vector<timed_call>{{play, sound_toggle, 0, 0, 0}}));
            EXPECT_EQ(m.k.o.flags_a(), 0u);
        }
    }
}

TEST(linked_switch, using_it_twice_turns_it_on_and_off_with_the_sound_each_time) {
    switch_machine m;
    m.create({{128, 0, 11}, {127, 0, 21}});
    // The point has not been used yet, so this update must neither play the sound nor toggle the
    // switch. Its polls are dropped by the clear at the top of the loop.
    call<linked_switch_update>(m.ctx);  // not used: only the polls
    EXPECT_TRUE(m.of(play).empty());
    for (u32 use = 0; use < 2; ++use) {
        m.calls.clear();
        m.use();
        call<linked_switch_update>(m.ctx);
        m.b.point().set_flags(0);  // the point clears it at its next update
        // The first use finds the switch off and sends 1 with broadcast 3, the second finds it on
        // and sends 0 with broadcast 2. The variant-0 record set second_list_follows, so 21 gets
        // the same message as 11.
        const u32 message = use == 0 ? 1 : 0;
        EXPECT_EQ(m.messages(), (sent{{11, 3}, {11, 4}, {11, message}, {21, message}})) << use;
        EXPECT_EQ(m.of(play), (std::vector<timed_call>{{play, sound_toggle, 0, 0, 0}}));
        EXPECT_EQ(m.of(broadcast), (std::vector<timed_call>{{broadcast, use == 0 ? 3u : 2u, m.k.e.at, 0, 0}}));
        EXPECT_EQ(m.k.o.flags_a() & flags_a_bits::activated, use == 0 ? flags_a_bits::activated : 0u);
    }
}

// The heads are visited even when no record filled them, so their id 0 is polled with message 4
// and then sent the turn-on message 1. Message 3 is missing because no kind-128 record of variant
// 0 set second_list_follows.
TEST(linked_switch, without_linked_records_it_still_messages_id_0) {
    switch_machine m;
    m.create({});
    m.use();
    call<linked_switch_update>(m.ctx);
    EXPECT_EQ(m.messages(), (sent{{0, 4}, {0, 1}}));
}

TEST(linked_switch, release_frees_the_heap_nodes_and_keeps_the_state_word) {
    for (u8 variant : {0, 2}) {
        switch_machine m;
        // The nodes are handed out in record order, 0x10 apart: 12 gets nodes_at, 22 gets nodes_at
        // + 0x10 and 13 gets nodes_at + 0x20. Release goes list by list, first 12 and 13, then 22,
        // which is why the + 0x20 address is expected before + 0x10.
        m.create({{128, 0, 11}, {128, 1, 12}, {127, 0, 21}, {131, 0, 22}, {128, 1, 13}}, variant);
        m.b.set_state(m.b.state() | linked_switch_bits::latched);
        call<linked_switch_release>(m.ctx);
        // Nodes of 12, 13 and 22 (the heads stay).
        EXPECT_EQ(m.of(heap_free::address),
                  (std::vector<timed_call>{{heap_free::address, nodes_at, 0, 0, 0},
                                           {heap_free::address, nodes_at + 0x20, 0, 0, 0},
                                           {heap_free::address, nodes_at + 0x10, 0, 0, 0}}));
        std::vector<timed_call> released = {{mesh_instance_release_chain::address, mesh_at, 0, 0, 0}};
        if (variant != 0) released.push_back({mesh_instance_release_chain::address, shard_at, 0, 0, 0});
        EXPECT_EQ(m.of(mesh_instance_release_chain::address), released);
        EXPECT_EQ(m.b.mesh(), 0u);
        EXPECT_EQ(m.b.shard(), 0u);
        EXPECT_EQ(m.of(interact_point_unregister::address),
                  (std::vector<timed_call>{{interact_point_unregister::address, m.k.block + 28, 0, 0, 0}}));
        const u32 state = linked_switch_bits::second_list_follows | linked_switch_bits::latched;
        // Release leaves the block's state in the entity, which outlives the block. That is how
        // the latch reaches the next creation.
        EXPECT_EQ(m.k.e.state_a(), state);
        // A new life starts latched: a standing answer 1 sends nothing more.
        for (u32 i = 0; i < linked_switch_block::record_size; i += 4) guest_write32(m.ctx, m.k.block + i, 0);
        m.linked.clear();
        // The new kind-128 record has variant 0 and would set second_list_follows by itself, but
        // the latch can only come from the saved word. Without it, answer 1 would send message 2
        // to 21.
        m.create({{128, 0, 11}, {127, 0, 21}}, variant, m.k.e.state_a());
        m.answers[{11, 3}] = 1;
        call<linked_switch_update>(m.ctx);
        EXPECT_EQ(m.messages(), (sent{{11, 3}, {11, 4}}));
        EXPECT_EQ(m.b.state(), state);
    }
}
