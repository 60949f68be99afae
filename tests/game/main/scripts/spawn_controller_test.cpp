/*
 * Runs the task of a spawn controller, which brings the held-back members of its group into play,
 * either in place or through a linked door or other source. The fixture makes a controller with
 * its object and runs its setup; a test then adds members and linked records, calls run and moves
 * on frame by frame with step. Run already carries out the first pass, so members and links have
 * to be in place before it. The group's change counter ties the passes together: the controller
 * writes 0xffff to acknowledge a change, and the tests write 0 to play a new one.
 */
#include "tests/game/main/scripts/group_world.h"

namespace {
// A member counts as held back while spawned is set and created is clear. The value not_member
// goes on the controller's own record, which carries the same group number as its members.
constexpr u32 spawned = 0x1, created = 0x8000, not_member = 0x80;
constexpr u8 grp = 3;
// A source leaves this bit in the controller's flags_e when it has finished with a member; here
// the test sets it by hand to play the source's part.
constexpr u32 done_bit = 0x4000000;

// A controller of group `group` with its parameter word, its most-active
// count and its delay, and a live object.
struct controller_world : group_world {
    // These views start at address 0 and refer to nothing useful until controller() has filled
    // them, so that call has to come first in a test.
    entity_record ce{ctx, 0};
    game_object co{ctx, 0};
    spawn_controller_private cp{ctx, 0};

    // Writes the parameters into the record before the object exists and the setup runs, so that
    // the setup finds them complete.
    void controller(u32 params, u32 most_active, s32 delay = 0, u8 g = grp) {
        ce = add(spawn_types::controller, g, not_member);
        const spawn_controller_entity w(ctx, ce.at);
        w.set_params(params);
        w.set_most_active(most_active);
        w.set_delay(delay);
        co = object_for(ce);
        cp = spawn_controller_private(ctx, co.private_block());
        // The setup gets nothing but the context, so its object has to be the current one before
        // the call.
        current_object.set(ctx, co.at);
        call<spawn_controller_setup>(ctx);
    }
    // A held-back member at home (x, z).
    entity_record member(s16 x, s16 z, u8 g = grp) {
        // The home is filled in but not the position, so a position that later equals the home
        // shows that the controller copied it. The fixed height 7 lets a test check the middle
        // coordinate too.
        const entity_record m = add(1, g, spawned);
        m.set_home(0, x);
        m.set_home(1, 7);
        m.set_home(2, z);
        return m;
    }
    // Flags 0x1 give true. With 0x8001 the member has been created, and with 0x404000 the spawned
    // bit is gone, so both give false.
    bool held_back(const entity_record& m) const { return (m.flags() & (spawned | created)) == spawned; }
    // Starting the task runs it up to its first wait, so the first pass is over when this returns.
    task_record run() { return start(co, spawn_controller_task::address); }
};
}  // namespace

// The on bit, set after the setup but before the task starts, must end the task before it collects
// linked records or posts a deletion.
TEST(spawn_controller, a_controller_already_on_does_nothing) {
    controller_world w;
    w.controller(0, 5);
    w.member(1, 1);
    w.co.set_flags_a(activation_bits::on);
    const task_record t = w.run();
    EXPECT_TRUE(group_world::ended(t));
    EXPECT_TRUE(w.to(level_ref_collect::address).empty());
    EXPECT_TRUE(w.to(object_post_delete::address).empty());
}

// With no linked source the controller re-arms a held-back member itself: it copies home to
// position, links the record into its cell and replaces its flags. One change of the counter pays
// for one member, so b has to wait for the next.
TEST(spawn_controller, without_sources_members_are_rearmed_one_per_change) {
    controller_world w;
    w.controller(0, 5);
    const entity_record a = w.member(100, -200), b = w.member(300, 400);
    const task_record t = w.run();
    // the first held-back member goes to its home position for the spawn pass
    EXPECT_EQ(a.position(0), 100);
    EXPECT_EQ(a.position(1), 7);
    EXPECT_EQ(a.position(2), -200);
    // The flags go from 0x1 to 0x404000. Losing the spawned bit is what keeps the next pass from
    // choosing this member again.
    EXPECT_EQ(a.flags(), 0x404000u);
    EXPECT_TRUE(w.held_back(b));
    EXPECT_EQ(object_manager_flags(w.ctx) & manager_bits::spawn_refresh, manager_bits::spawn_refresh);
    // The value 0xffff is -1 in 16 bits and means that the change has been dealt with; the
    // controller idles until the counter holds something else.
    EXPECT_EQ(w.group(grp).change_counter(), 0xffff);
    // A single link call also shows that b was not handled in the same pass.
    ASSERT_EQ(w.to(entity_cell_link::address).size(), 1u);
    EXPECT_EQ(w.to(entity_cell_link::address)[0].a0, a.at);
    // nothing changes in the group: nothing to do
    w.step(t, w.co, 3);
    EXPECT_TRUE(w.held_back(b));
    // a creation in the group (the counter moves) brings in the next one
    w.group(grp).set_change_counter(0);
    w.step(t, w.co);
    EXPECT_EQ(b.flags(), 0x404000u);
    EXPECT_EQ(w.group(grp).change_counter(), 0xffff);
    // no one held back and members alive: the controller stays
    w.group(grp).set_change_counter(0);
    w.step(t, w.co, 2);
    EXPECT_FALSE(group_world::ended(t));
    EXPECT_TRUE(w.to(object_post_delete::address).empty());
}

// A most-active count of 0 leaves no room for anyone. The finish rule does not apply either,
// because a member is still held back.
TEST(spawn_controller, normal_mode_with_no_room_never_brings_in_nor_finishes) {
    controller_world w;
    w.controller(0x4, 0);  // even with the finish rule
    const entity_record a = w.member(1, 1);
    const task_record t = w.run();
    for (int i = 0; i < 4; ++i) {
        // Moving the counter in every round forces a real pass; otherwise the loop would only show
        // an idle task.
        w.group(grp).set_change_counter(0);
        w.step(t, w.co);
    }
    EXPECT_TRUE(w.held_back(a));
    EXPECT_TRUE(w.to(entity_cell_unlink::address).empty());
    EXPECT_FALSE(group_world::ended(t));
    // A pass is acknowledged even when it brought nobody in.
    EXPECT_EQ(w.group(grp).change_counter(), 0xffff);
}

// When the one linked source is dead the controller gives up: it cancels the member still held
// back, marks itself on, posts its own deletion and ends, all within the first run.
TEST(spawn_controller, a_killed_source_finishes_and_cancels_the_rest) {
    controller_world w;
    w.controller(0, 5);
    const entity_record a = w.member(1, 1);
    const entity_record door = w.add(spawn_types::door, 0);
    // Bit 0 of flags_b is what makes the door count as killed.
    door.set_flags_b(1);
    w.linked = {door.at};
    const task_record t = w.run();
    EXPECT_EQ(a.flags_b(), 0xc01u);  // cancelled
    // The on bit is expected in two separate words, the object's flags and the flags of its entity
    // record.
    EXPECT_EQ(w.co.flags_a() & activation_bits::on, activation_bits::on);
    EXPECT_EQ(w.ce.flags() & activation_bits::on, activation_bits::on);
    ASSERT_EQ(w.to(object_post_delete::address).size(), 1u);
    EXPECT_EQ(w.to(object_post_delete::address)[0].a0, w.co.at);
    EXPECT_EQ(w.to(object_post_delete::address)[0].a1, 1u);
    EXPECT_TRUE(group_world::ended(t));
}

// Parameter bit 0x4 selects the finish rule. With nobody held back the controller turns on at
// once, but its deletion waits until the group has no member left that counts.
TEST(spawn_controller, the_finish_rule_waits_until_no_member_counts) {
    controller_world w;
    w.controller(0x4, 5);
    // Flags 0x8001 mean already created, so this member is not held back and yet keeps the
    // controller alive.
    const entity_record alive = w.add(1, grp, spawned | created);
    const task_record t = w.run();  // nobody held back: finish
    EXPECT_EQ(w.co.flags_a() & activation_bits::on, activation_bits::on);
    w.step(t, w.co, 3);
    EXPECT_TRUE(w.to(object_post_delete::address).empty());
    alive.set_flags_b(0xc00);  // died and cancelled: a plain death still counts
    w.step(t, w.co);
    EXPECT_EQ(w.to(object_post_delete::address).size(), 1u);
    EXPECT_TRUE(group_world::ended(t));
}

// Follows one member through a source: claim, wait for the source's report, then the delay, and
// only then the acknowledgement of the group's change.
TEST(spawn_controller, a_single_source_is_used_even_when_it_is_not_a_door) {
    controller_world w;
    w.controller(0, 5, 2);
    const entity_record a = w.member(50, 60);
    const entity_record source = w.add(spawn_types::source_a, 0);
    // The source needs an object, since its private block is where the claim is stored.
    const game_object so = w.object_for(source);
    w.linked = {source.at};
    const task_record t = w.run();
    const spawn_source_a_private slot(w.ctx, so.private_block());
    EXPECT_EQ(slot.member(), a.at);
    // The slot keeps the controller's object address, while the controller's source field below
    // keeps the address of the source's entity record.
    EXPECT_EQ(slot.controller(), w.co.at);
    // Unlike a member re-armed in place, this one keeps its spawned bit, which gives 0x404001.
    EXPECT_EQ(a.flags(), spawned | 0x404000u);
    EXPECT_EQ(w.cp.source(), source.at);
    // waits for the source's word, not for the group
    w.group(grp).set_change_counter(0);
    w.step(t, w.co, 3);
    EXPECT_EQ(w.cp.source(), source.at);
    EXPECT_EQ(w.group(grp).change_counter(), 0);
    // Plays the report of the source; the controller lets go of it in the next frame.
    w.co.set_flags_e(done_bit);
    w.step(t, w.co);
    EXPECT_EQ(w.cp.source(), 0u);
    // then the delay (two frames) and the end of the pass
    w.step(t, w.co, 2);
    EXPECT_EQ(w.group(grp).change_counter(), 0);
    // With a delay of 2 the counter is still 0 two frames after the source was released, and the
    // third frame writes 0xffff.
    w.step(t, w.co);
    EXPECT_EQ(w.group(grp).change_counter(), 0xffff);
}

// The door has a record but no object, so there is no slot to claim. The member has by then been
// moved home and linked, yet its flags stay as they were and no source is remembered.
TEST(spawn_controller, a_source_without_object_moves_the_member_but_keeps_it_back) {
    controller_world w;
    w.controller(0, 5);
    const entity_record a = w.member(50, 60);
    const entity_record door = w.add(spawn_types::door, 0);
    w.linked = {door.at};
    const task_record t = w.run();
    EXPECT_EQ(a.position(0), 50);
    EXPECT_TRUE(w.held_back(a));
    EXPECT_EQ(w.cp.source(), 0u);
    // the next processed pass takes it again
    w.group(grp).set_change_counter(0);
    w.step(t, w.co);
    // A second link call for the same member shows that it was picked afresh and not passed over
    // after the failed attempt.
    EXPECT_EQ(w.to(entity_cell_link::address).size(), 2u);
    EXPECT_EQ(w.to(entity_cell_link::address)[1].a0, a.at);
}

// Parameter bit 0x2 selects the paced mode. If two or more members wait when a pass begins, it
// sets the refresh mark, so the next pass runs without a change of the counter.
TEST(spawn_controller, paced_mode_refreshes_while_two_or_more_wait) {
    {
        controller_world w;
        w.controller(0x2, 0);  // the most-active count is not read when paced
        const entity_record a = w.member(1, 1), b = w.member(2, 2);
        const task_record t = w.run();
        EXPECT_EQ(a.flags(), 0x404000u);
        EXPECT_TRUE(w.held_back(b));
        // Both a and b were waiting, so the mark is 1. The next pass finds b alone and leaves the
        // mark at 0.
        EXPECT_EQ(w.cp.refresh(), 1);
        w.step(t, w.co);  // refreshed though the counter did not move
        EXPECT_EQ(b.flags(), 0x404000u);
        EXPECT_EQ(w.cp.refresh(), 0);
        // The count of link calls is kept to show that two more frames bring no further pass.
        const size_t looks = w.to(entity_cell_link::address).size();
        w.step(t, w.co, 2);
        EXPECT_EQ(w.to(entity_cell_link::address).size(), looks);
    }

    // a paced controller waits its delay after a change, and a disable in the
    // meantime ends the pass without acknowledging
    controller_world d;
    d.controller(0x2, 0, 2);
    d.member(1, 1);
    d.member(2, 2);
    const task_record u = d.run();  // counter 0 != -1: waiting the delay
    EXPECT_TRUE(d.to(entity_cell_link::address).empty());
    d.co.set_flags_a(activation_bits::disabled);
    // The two frames would have used up the delay; with the disabled bit set no member is picked
    // and the counter keeps its 0.
    d.step(u, d.co, 2);
    EXPECT_TRUE(d.to(entity_cell_link::address).empty());
    EXPECT_EQ(d.group(grp).change_counter(), 0);
}

// Doors are compared by their home's distance from the member's home. A later door replaces an
// earlier one only if it is strictly nearer, so the order of the linked records settles a tie.
TEST(spawn_controller, the_nearest_door_wins_only_when_strictly_nearer) {
    // The member is at (0, 0) and want is the index of the door to be claimed. In the first row
    // both doors are 300 away and door 0 stays; in the second the third door wins with 200; in the
    // last, 100 beats 300.
    struct {
        s16 x[3], z[3];
        int n;
        int want;
    } cases[] = {
        {{300, 0, 0}, {0, -300, 0}, 2, 0},       // equal: the first stays
        {{300, 0, 200}, {0, -300, 0}, 3, 2},     // a nearer third
        {{300, 100, 0}, {0, 0, 0}, 2, 1},
    };
    for (auto c : cases) {
        controller_world w;
        w.controller(0, 5);
        w.member(0, 0);
        std::vector<game_object> doors;
        for (int i = 0; i < c.n; ++i) {
            const entity_record d = w.add(spawn_types::door, 0);
            d.set_home(0, c.x[i]);
            d.set_home(2, c.z[i]);
            doors.push_back(w.object_for(d));
            w.linked.push_back(d.at);
        }
        w.run();
        for (int i = 0; i < c.n; ++i) {
            const spawn_door_private p(w.ctx, doors[i].private_block());
            // Checks the losing doors as well, so a claim on more than one door would fail.
            EXPECT_EQ(p.member() != 0, i == c.want) << c.n << " " << i;
            EXPECT_EQ((doors[i].flags_b() & 0x2) != 0, i == c.want);
        }
    }
}

TEST(spawn_controller, no_more_than_ten_linked_records_are_read) {
    {
        // the eleventh and twelfth are nearer doors: not considered
        controller_world w;
        w.controller(0, 5);
        w.member(0, 0);
        std::vector<game_object> doors;
        for (int i = 0; i < 12; ++i) {
            const entity_record d = w.add(spawn_types::door, 0);
            // Each door is 10 nearer than the one before: index 9 is at 910, index 11 at 890.
            // Without the limit of ten the last one would win.
            d.set_home(0, (s16)(1000 - 10 * i));
            doors.push_back(w.object_for(d));
            w.linked.push_back(d.at);
        }
        w.run();
        EXPECT_NE(spawn_door_private(w.ctx, doors[9].private_block()).member(), 0u);
        EXPECT_EQ(spawn_door_private(w.ctx, doors[11].private_block()).member(), 0u);
    }

    // ten records that are not sources and a door after them: no sources
    controller_world n;
    n.controller(0, 5);
    const entity_record a = n.member(0, 0);
    // Records of another type use up the ten places too, so the door added behind them is not
    // looked at.
    for (int i = 0; i < 10; ++i) n.linked.push_back(n.add(spawn_types::door_link, 0).at);
    const entity_record d = n.add(spawn_types::door, 0);
    // The door gets an object so that it could be claimed; what keeps it out is its eleventh
    // place.
    n.object_for(d);
    n.linked.push_back(d.at);
    n.run();
    EXPECT_EQ(a.flags(), 0x404000u);  // re-armed in place
}

// Group 32 has no record in the table, so a pass for it must not write its acknowledgement behind
// the table's end.
TEST(spawn_controller, a_group_past_the_table_is_not_acknowledged) {
    controller_world w;
    w.controller(0, 5, 0, 32);
    w.member(0, 0, 32);
    const u32 after = entity_groups.address + entity_groups.count * entity_group::record_size;  // 0x800f141c
    // Marks a word just behind the last record; a stray acknowledgement there would change the
    // pattern.
    guest_write32(w.ctx, after + 4, 0x12345678);
    w.run();
    EXPECT_EQ(guest_read32(w.ctx, after + 4), 0x12345678u);
}

// A claim returns 1 and stores controller and member in the source's private block, or returns 0
// if the slot is taken. For a door, a created object that is still noted blocks it as well.
TEST(spawn_controller, claims_take_a_free_slot_only) {
    group_world w;
    const game_object door = w.spare(), a = w.spare(), b = w.spare();
    // Spare objects are given a private block here, directly behind their own record.
    door.set_private_block(door.at + game_object::record_size);
    a.set_private_block(a.at + game_object::record_size);
    b.set_private_block(b.at + game_object::record_size);
    const spawn_door_private dp(w.ctx, door.private_block());
    dp.set_created(0x80170000);  // still busy with the last member
    // The arguments are controller, source object and member. The numbers 0x10 and 0x20 are mere
    // markers, as the claim stores them unchanged.
    EXPECT_EQ(call<spawn_door_claim>(w.ctx, 0x10u, door.at, 0x20u), 0u);
    EXPECT_EQ(dp.member(), 0u);
    dp.set_created(0);
    EXPECT_EQ(call<spawn_door_claim>(w.ctx, 0x10u, door.at, 0x20u), 1u);
    EXPECT_EQ(dp.member(), 0x20u);
    EXPECT_EQ(dp.controller(), 0x10u);
    EXPECT_EQ(door.flags_b(), 0x2u);
    EXPECT_EQ(call<spawn_door_claim>(w.ctx, 0x11u, door.at, 0x21u), 0u);
    EXPECT_EQ(call<spawn_source_claim_a>(w.ctx, 0x10u, a.at, 0x20u), 1u);
    EXPECT_EQ(call<spawn_source_claim_a>(w.ctx, 0x11u, a.at, 0x21u), 0u);
    // Still 0x10 after the refused claim with 0x11, so a refusal does not overwrite the first
    // controller.
    EXPECT_EQ(spawn_source_a_private(w.ctx, a.private_block()).controller(), 0x10u);
    EXPECT_EQ(call<spawn_source_claim_b>(w.ctx, 0x10u, b.at, 0x20u), 1u);
    EXPECT_EQ(call<spawn_source_claim_b>(w.ctx, 0x11u, b.at, 0x21u), 0u);
    EXPECT_EQ(spawn_source_b_private(w.ctx, b.private_block()).member(), 0x20u);
}

// The call sets the refresh mark of a controller whose counter has not moved, which gives it
// another pass.
TEST(spawn_controller, activate_class9_refreshes_every_controller) {
    controller_world w;
    w.controller(0, 5);
    const entity_record other = w.add(1, grp);
    const game_object oo = w.object_for(other);
    w.cp.set_refresh(0);
    // Reads an ordinary member's private block as if it were a controller's, to show that the same
    // field there is left alone.
    spawn_controller_private(w.ctx, oo.private_block()).set_refresh(0);
    call<objects_activate_class9>(w.ctx);
    EXPECT_EQ(w.cp.refresh(), 1);
    EXPECT_EQ(spawn_controller_private(w.ctx, oo.private_block()).refresh(), 0);
}
