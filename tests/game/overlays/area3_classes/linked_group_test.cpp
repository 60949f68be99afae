// The linked group controller on a fixture object list, with a message
// handler stand-in answering from a table.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area3_classes/linked_group.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/linked_group_block.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Guest addresses where the two overlay images are placed. The status words read by the tests lie
// in the first one, at offsets 0xf5b0 and 0xf5b4.
constexpr u32 image_3g = 0x80100000, image_ti = 0x80120000;
constexpr u32 objects_at = 0x80170000, object_stride = 0x200;  // entity record at +0x100
constexpr u32 controller_at = 0x80178000, block_at = 0x80178200, descriptor_at = 0x80179000,
              handler_at = 0x80179100, player_at = 0x8017a000, character_at = 0x8017a200,
              player_block_at = 0x8017a400;
constexpr u16 other_type = 12;

// One handler call as its four argument registers, in order. The defaulted equality lets a whole
// log be compared with an expected vector, so order, count and arguments are all checked at once.
struct sent {
    u32 entity, object, message, argument;
    bool operator==(const sent&) const = default;
};

// Builds the guest state that the controller reads: a zeroed block, one class descriptor, an empty
// object list and a player who may aim at nothing yet. Tests then call place, run setup, fill the
// answers and run the update, comparing the log with the messages they expect.
struct group : game_machine {
    std::vector<sent> log;
    std::map<std::pair<u32, u32>, u32> answers;  // (object, message) -> answer, 0 when absent
    u32 count = 0;
    group() {
        synthetic_overlay_load("tovak3g", &overlay_base_tovak3g, image_3g, 0xf600);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x3ee00);
        // Setup and update are called with the context alone, so they reach the block through the
        // current object.
        current_object.set(ctx, controller_at);
        game_object(ctx, controller_at).set_private_block(block_at);
        // Clears 188 bytes: six links of 28 bytes and 20 bytes besides.
        for (u32 i = 0; i < 6 * 28 + 20; i += 4) guest_write32(ctx, block_at + i, 0);  // as the manager gives it
        class_table.set(ctx, 70, descriptor_at);
        // Type 12 shares the descriptor and so the handler of type 70. A message sent to such an
        // object by mistake would therefore show up in the log.
        class_table.set(ctx, other_type, descriptor_at);
        class_descriptor(ctx, descriptor_at).set_message_handler(handler_at);
        // The lambda keeps a pointer to this group, so the group must stay in place for as long as
        // the stub can be called.
        stub_at(handler_at, [this](guest_context& c) {
            log.push_back({c.a0(), c.a1(), c.a2(), c.a3()});
            const auto it = answers.find({c.a1(), c.a2()});
            c.v0() = it == answers.end() ? 0 : it->second;
        });
        // The list is a ring through its head, so an empty list is a head whose next is itself.
        object_list(ctx).set_next(object_list(ctx).at);
        // The player: aiming allowed, no candidate, no lock, no HUD target.
        player_object.set(ctx, player_at);
        game_object p(ctx, player_at);
        p.set_character(character_at);
        p.set_private_block(player_block_at);
        character_record(ctx, character_at).set_state(0);
        const aim_targets w(ctx, player_block_at + private_aim_targets);
        w.set_candidate(0);
        w.set_locked_target(0);
        target_lock(ctx).set_target(0);
        // Marker values that are neither 0 nor 1, so a test can tell a status word that was left
        // alone from one that was written.
        guest_write32(ctx, image_3g + 0xf5b0, 0xaaaa);
        guest_write32(ctx, image_3g + 0xf5b4, 0xbbbb);
    }
    // Objects in list order: type and id each.
    void place(const std::vector<std::pair<u16, s32>>& objects) {
        u32 prev = object_list(ctx).at;
        for (const auto& [type, id] : objects) {
            // The count runs on between calls, so object numbers are not reused: object 2 is at
            // 0x80170400 and its entity record at 0x80170500. The links start again at the head,
            // however, so a second call would replace the list instead of extending it.
            const u32 at = objects_at + object_stride * count++;
            game_object o(ctx, at);
            o.set_entity(at + 0x100);
            entity_record e(ctx, at + 0x100);
            e.set_type(type);
            e.set_id(id);
            game_object(ctx, prev).set_next(at);
            prev = at;
        }
        // Closes the ring; a walk of the list ends when it comes back to the head.
        game_object(ctx, prev).set_next(object_list(ctx).at);
    }
    static u32 object(u32 n) { return objects_at + object_stride * n; }
    linked_group_block block() { return linked_group_block(ctx, block_at); }
    u32 status(u32 i) { return guest_read32(ctx, image_3g + 0xf5b0 + 4 * i); }
    // The log entry expected when object n is sent a message, with its entity record in the first
    // register and the object in the second.
    sent msg(u32 n, u32 message, u32 argument = 0) { return {object(n) + 0x100, object(n), message, argument}; }
};

}  // namespace

// Seven objects of type 70 compete for six links. The type 12 object in second place uses up no
// link, so ids 501 to 506 fill links 0 to 5 and 507 is left out.
TEST(linked_group, setup_links_the_first_six_of_type_70_in_list_order) {
    group h;
    h.place({{70, 501}, {other_type, 900}, {70, 502}, {70, 503}, {70, 504}, {70, 505}, {70, 506}, {70, 507}});
    call<linked_group_setup_tovak3g>(h.ctx);
    const linked_group_block b = h.block();
    EXPECT_EQ(b.answered(), 6);
    EXPECT_EQ(b.changed(), 0u);
    EXPECT_EQ(b.word_0(), 1u);
    EXPECT_EQ(b.word_4(), 19u);
    EXPECT_EQ(b.word_16(), 0u);
    for (u32 i = 0; i < 6; ++i) {
        const link_entry l = b.link(i);
        EXPECT_EQ(l.active(), 1u);
        EXPECT_EQ(l.entity_id(), (s32)(501 + i));
        EXPECT_EQ(l.entity_type(), 70);
        EXPECT_EQ(l.word_20(), 0u);
        EXPECT_EQ(l.word_24(), 1u);
    }
    // Setup only records the objects; the first message goes out in the update.
    EXPECT_TRUE(h.log.empty());
}

TEST(linked_group, without_type_70_objects_the_poll_does_nothing) {
    group h;
    h.place({{other_type, 1}, {other_type, 2}});
    call<linked_group_setup_ti>(h.ctx);
    EXPECT_EQ(h.block().answered(), 0);
    for (int frame = 0; frame < 2; ++frame) call<linked_group_update_ti>(h.ctx);
    EXPECT_TRUE(h.log.empty());
    EXPECT_EQ(h.block().answered(), 0);
    EXPECT_EQ(h.block().changed(), 0u);
}

// With a single answerer the poll (0, then 1) is followed by 4 and 2 instead of the driving
// messages, and the link goes inactive. The next frame has nobody to ask, so the count falls from
// 1 to 0 and the block is marked as changed.
TEST(linked_group, a_lone_answerer_is_stopped_and_dropped) {
    group h;
    h.place({{70, 601}});
    call<linked_group_setup_tovak3g>(h.ctx);
    h.answers[{h.object(0), 0}] = 1;
    h.answers[{h.object(0), 1}] = 3;
    call<linked_group_update_tovak3g>(h.ctx);
    const std::vector<sent> want{h.msg(0, 0), h.msg(0, 1), h.msg(0, 4), h.msg(0, 2)};
    EXPECT_EQ(h.log, want);
    EXPECT_EQ(h.block().link(0).active(), 0u);
    EXPECT_EQ(h.block().link(0).answer(), 3u);
    EXPECT_EQ(h.status(0), 0xaaaau) << "no status for a lone link";
    h.log.clear();
    call<linked_group_update_tovak3g>(h.ctx);
    EXPECT_TRUE(h.log.empty());
    EXPECT_EQ(h.block().answered(), 0);
    EXPECT_EQ(h.block().changed(), 1u);
}

// Four combinations of the second object's mode and target state. As the target it is sent 16
// unless already in mode 16; otherwise it is sent 15, with a 6 before it when its mode is 16.
TEST(linked_group, two_answerers_are_driven_and_the_status_words_describe_the_last) {
    struct drive_case {
        u32 second_mode;          // its answer to message 5
        bool second_is_target;
        std::vector<u32> second;  // messages after 0 and 1 (6 carries the player reference)
        u32 status_0, status_1;
    };
    const drive_case cases[] = {
        {16, true, {5}, 0, 0},
        {3, true, {5, 16}, 1, 0},
        {15, false, {5, 15}, 0, 1},
        {16, false, {5, 6, 15}, 1, 0},
    };
    for (const drive_case& c : cases) {
        group h;
        h.place({{70, 701}, {70, 702}});
        call<linked_group_setup_tovak3g>(h.ctx);
        for (u32 n = 0; n < 2; ++n) {
            h.answers[{h.object(n), 0}] = 1;
            h.answers[{h.object(n), 1}] = 1;
        }
        // This is the same state as in the third case, which leaves status 0, 1. The other cases
        // expect different words, which shows that the second object's result replaces the
        // first's.
        h.answers[{h.object(0), 5}] = 15;  // the first: not the target, already 15
        h.answers[{h.object(1), 5}] = c.second_mode;
        if (c.second_is_target)
            aim_targets(h.ctx, player_block_at + private_aim_targets).set_locked_target(h.object(1));
        call<linked_group_update_tovak3g>(h.ctx);
        // Both objects are polled before either is driven: 0 and 1 go to each in turn, and only
        // then does the first 5 go out.
        std::vector<sent> want{h.msg(0, 0), h.msg(0, 1), h.msg(1, 0), h.msg(1, 1), h.msg(0, 5), h.msg(0, 15)};
        for (u32 m : c.second) want.push_back(h.msg(1, m, m == 6 ? 0x7fffffffu : 0u));
        EXPECT_EQ(h.log, want) << c.second_mode << " " << c.second_is_target;
        EXPECT_EQ(h.status(0), c.status_0);
        EXPECT_EQ(h.status(1), c.status_1);
        EXPECT_EQ(h.block().link(0).active(), 1u);
        EXPECT_EQ(h.block().link(1).active(), 1u);
        EXPECT_EQ(h.block().changed(), 0u) << "two made, two answered";
    }
}

TEST(linked_group, answers_of_0_count_and_skip_as_the_poll_says) {
    group h;
    h.place({{70, 801}, {70, 802}, {70, 803}});
    call<linked_group_setup_tovak3g>(h.ctx);
    EXPECT_EQ(h.block().answered(), 3);
    // 801 answers 0 to message 1: counted, not driven; 802 answers both; 803 is silent.
    h.answers[{h.object(0), 0}] = 1;
    // An answer of 2 counts just as 1 does.
    h.answers[{h.object(1), 0}] = 2;
    h.answers[{h.object(1), 1}] = 1;
    h.answers[{h.object(1), 5}] = 15;
    call<linked_group_update_tovak3g>(h.ctx);
    const std::vector<sent> want{h.msg(0, 0), h.msg(0, 1), h.msg(1, 0), h.msg(1, 1), h.msg(2, 0),
                                 h.msg(1, 5), h.msg(1, 15)};
    EXPECT_EQ(h.log, want);
    // Two of the three links answered, so the count drops from 3 to 2 and changed becomes 1. Since
    // the count is 2, object 802 is not treated as a lone answerer although it is the only one
    // driven.
    EXPECT_EQ(h.block().answered(), 2);
    EXPECT_EQ(h.block().changed(), 1u);
    EXPECT_EQ(h.block().link(0).object(), h.object(0));
    // The silent link holds no object after the poll, while link 0 holds one although it was not
    // driven.
    EXPECT_EQ(h.block().link(2).object(), 0u);
    // A linked object gone from the list does not answer; its link stays.
    h.block().set_changed(0);
    // Points the head straight at 802 and closes the ring behind it, which takes 801 and 803 off
    // the list.
    object_list(h.ctx).set_next(h.object(1));
    game_object(h.ctx, h.object(1)).set_next(object_list(h.ctx).at);
    h.log.clear();
    call<linked_group_update_tovak3g>(h.ctx);
    EXPECT_EQ(h.block().answered(), 1);
    EXPECT_EQ(h.block().link(0).active(), 1u);
    EXPECT_EQ(h.block().link(1).active(), 0u) << "the lone answerer is dropped";
}

// In states 0 and 0x7ffffff the candidate or the locked target decides and the HUD word is
// ignored; in 0x8000000 and 0x8000001 only the HUD word counts. Rows where the ignored words
// disagree with the deciding one prove which is read.
TEST(linked_group, the_player_target_is_the_hud_word_while_aiming_is_forbidden) {
    struct target_case {
        u32 state;
        u32 hud, candidate, locked;
        u32 want;
    };
    // Objects are compared by address here, so nothing has to be placed in the list; the second
    // address only has to differ from the first.
    constexpr u32 o = objects_at, other = objects_at + 4;
    const target_case cases[] = {
        {0, 0, o, 0, 1},          {0, 0, 0, o, 1},          {0, o, other, other, 0},
        {0x8000000, o, 0, 0, 1},  {0x8000000, other, o, o, 0}, {0x8000001, o, 0, 0, 1},
        {0x7ffffff, o, 0, 0, 0},
    };
    for (const target_case& c : cases) {
        group h;
        character_record(h.ctx, character_at).set_state(c.state);
        target_lock(h.ctx).set_target(c.hud);
        const aim_targets w(h.ctx, player_block_at + private_aim_targets);
        w.set_candidate(c.candidate);
        w.set_locked_target(c.locked);
        EXPECT_EQ(call<object_is_player_target_ti>(h.ctx, game_object(h.ctx, o)), c.want)
            << std::hex << c.state << " " << c.hud << " " << c.candidate << " " << c.locked;
    }
}

TEST(linked_group, a_class_without_a_handler_answers_0_and_nothing_is_called) {
    for (int variant = 0; variant < 3; ++variant) {
        group h;
        h.place({{70, 901}, {70, 902}});
        call<linked_group_setup_tovak3g>(h.ctx);
        // Both objects would answer both messages if asked, so silence can only come from the
        // class lookup.
        for (u32 n = 0; n < 2; ++n) h.answers[{h.object(n), 0}] = h.answers[{h.object(n), 1}] = 1;
        if (variant == 0) class_table.set(h.ctx, 70, 0);
        // Both types share this descriptor, so clearing its handler silences every object of the
        // group.
        if (variant == 1) class_descriptor(h.ctx, descriptor_at).set_message_handler(0);
        // Variant 2: the linked object's type is beyond the class table by the time it is polled.
        if (variant == 2) entity_record(h.ctx, h.object(0) + 0x100).set_type(400);
        call<linked_group_update_tovak3g>(h.ctx);
        if (variant < 2) {
            EXPECT_TRUE(h.log.empty()) << variant;
            EXPECT_EQ(h.block().answered(), 0) << variant;
        } else {
            // Only the second answers; alone, it is stopped and dropped.
            const std::vector<sent> want{h.msg(1, 0), h.msg(1, 1), h.msg(1, 4), h.msg(1, 2)};
            EXPECT_EQ(h.log, want);
            // An object that cannot be asked is handled like one gone from the list: it does not
            // count, but its link stays active.
            EXPECT_EQ(h.block().link(0).active(), 1u);
        }
    }
}
