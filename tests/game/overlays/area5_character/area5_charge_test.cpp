// The throwable charge: the crowding check at creation, the claim and query
// messages (also for an entity without an object), and the update that
// explodes a moving charge in flight or frees a landed one.
#include "tests/game/overlays/area5_character/area5_fixture.h"

using namespace area5_test;

namespace {

// A scene for the creation check: how many other charges exist, and whether the first of them lies
// on the new one.
struct crowd_case {
    const char* name;
    u32 others;
    bool first_overlaps;
    bool deleted;
};

}  // namespace

TEST(area5_charge, creation_deletes_a_charge_that_overlaps_or_joins_eleven_others) {
    // Ten others are allowed and the eleventh is too many. The last row has only two, so the
    // overlap alone must cause the deletion, even though the charge after it is far away.
    const crowd_case cases[] = {
        {"ten others", 10, false, false},
        {"eleven others", 11, false, true},
        {"overlap with the first of two", 2, true, true},
    };
    for (const crowd_case& c : cases) {
        SCOPED_TRACE(c.name);
        area5_fixture m;
        const game_object fresh = m.add_charge(0, 0, 0, 0);
        for (u32 k = 1; k <= c.others; ++k)
            m.add_charge(k, (k == 1 && c.first_overlaps) ? 9 : (s32)(1000 * k), 0, 0);  // 9 x 9 < 100
        current_object.set(m.ctx, fresh.at);
        // Stale bits from an earlier use. They must be cleared at creation whether or not the
        // charge is then deleted.
        area5_charge_block(m.ctx, fresh.private_block()).set_state(3);
        call<area5_charge_init_tovak5a>(m.ctx);
        const auto posts = m.rec.to(object_event_post::address);
        ASSERT_EQ(posts.size(), c.deleted ? 1u : 0u);
        if (c.deleted) {
            // The deletion is posted as an event of type 3 in the shared scratch record, with the
            // new charge as both source and receiver.
            EXPECT_EQ(posts[0].a0, event_scratch.address);
            EXPECT_EQ(posts[0].a1, fresh.at);
            EXPECT_EQ(event_scratch(m.ctx).type(), 3);
            EXPECT_EQ(event_scratch(m.ctx).source(), fresh.at);
        }
        EXPECT_EQ(area5_charge_block(m.ctx, fresh.private_block()).state(), 0u);
    }
}

TEST(area5_charge, messages_claim_and_query_and_an_entity_without_object_answers_0) {
    area5_fixture m;
    const game_object c = m.add_charge(0, 0, 0, 0);
    const area5_charge_block b(m.ctx, c.private_block());
    const entity_record e(m.ctx, c.entity());
    // Bit 0x1 alone is no claim, so the query answers 0. Message 0 then adds bit 0x2 and keeps
    // 0x1, giving 0x3.
    b.set_state(0x1);
    EXPECT_EQ(call<area5_charge_message_tovak5a>(m.ctx, e, c.at, 1u), 0u);
    EXPECT_EQ(call<area5_charge_message_tovak5a>(m.ctx, e, c.at, 0u), 0u);
    EXPECT_EQ(b.state(), 0x3u);
    EXPECT_EQ(call<area5_charge_message_ti>(m.ctx, e, c.at, 1u), 2u);
    EXPECT_EQ(call<area5_charge_message_ti>(m.ctx, e, c.at, 0u), 0u);  // claimed again: stays claimed
    // A message other than 0 and 1 answers 0 and leaves the state alone.
    EXPECT_EQ(call<area5_charge_message_ti>(m.ctx, e, c.at, 2u), 0u);
    EXPECT_EQ(b.state(), 0x3u);
    // No live object: nothing to claim, and nothing written at address 0's block.
    guest_write32(m.ctx, 188, 0x80001000);
    guest_write32(m.ctx, 0x80001000, 0);
    EXPECT_EQ(call<area5_charge_message_ti>(m.ctx, e, 0u, 0u), 0u);
    EXPECT_EQ(call<area5_charge_message_ti>(m.ctx, e, 0u, 1u), 0u);
    EXPECT_EQ(guest_read32(m.ctx, 0x80001000), 0u);
}

namespace {
// One update of a charge. Bit 0x2 of the state is the claim, and 0x1 is added once a claimed
// charge is in the air. Landing clears both, which makes the charge free again.
struct flight_case {
    const char* name;
    u32 state;
    bool moved;
    u32 flags_c;
    bool explodes;
    u32 state_after;
    bool landed;  // refresh asked, primitive bit cleared
};
}  // namespace

TEST(area5_charge, update_explodes_a_moving_charge_in_flight_unless_it_is_only_airborne) {
    // Flag 0x800 alone holds the explosion back, but 0x20000 beside it lets it happen. A claimed
    // charge without bit 0x1 does not explode even when it moved.
    const flight_case cases[] = {
        {"airborne, moved", 0x3, true, 0x800, false, 0x3, false},
        {"airborne and 0x20000, moved", 0x3, true, 0x20800, true, 0x3, false},
        {"landed, moved", 0x3, true, 0, true, 0x0, true},
        {"in flight, not moved", 0x3, false, 0x20000, false, 0x0, true},
        {"claimed, never thrown", 0x2, true, 0, false, 0x2, true},
        {"thrown now", 0x2, false, 0x800, false, 0x3, false},
    };
    for (const flight_case& c : cases) {
        SCOPED_TRACE(c.name);
        area5_fixture m;
        const game_object ch = m.add_charge(0, 100, 0, 200);
        current_object.set(m.ctx, ch.at);
        area5_charge_block(m.ctx, ch.private_block()).set_state(c.state);
        const motion_record mo(m.ctx, ch.motion());
        // Movement is the fixed position, with 12 fraction bits, compared with the whole one: 101
        // << 12 against 100 is one unit in x. The z values agree in each row, so x alone decides.
        mo.set_fixed_position(0, (c.moved ? 101 : 100) << 12);
        mo.set_fixed_position(2, 200 << 12);
        mo.set_whole_position(0, 100);
        mo.set_whole_position(2, 200);
        ch.set_flags_c(c.flags_c);
        const collision_prim p0(m.ctx, ch.at + 0x280 + 76);
        p0.set_flags(0x18);
        call<area5_charge_update_tovak5a>(m.ctx);
        const auto blasts = m.rec.to(explosion_spawn::address);
        ASSERT_EQ(blasts.size(), c.explodes ? 1u : 0u);
        if (c.explodes) {
            EXPECT_EQ(blasts[0].a0, image_5a + 0x26c7c);
            EXPECT_EQ(blasts[0].a1, ch.at + 40);
            // The explosion only posts the deletion, so the charge's record is still there for the
            // state and flag checks that follow.
            const auto del = m.rec.to(object_post_delete::address);
            ASSERT_EQ(del.size(), 1u);
            EXPECT_EQ(del[0].a0, ch.at);
            EXPECT_EQ(del[0].a1, 1u);
        }
        EXPECT_EQ(area5_charge_block(m.ctx, ch.private_block()).state(), c.state_after);
        // Landing takes bit 0x10 off the primitive, 0x18 to 0x8, and asks for a body refresh along
        // with it; the two are expected together or not at all.
        EXPECT_EQ(p0.flags(), c.landed ? 0x8u : 0x18u);
        EXPECT_EQ(collision_body(m.ctx, ch.collision_body()).summary() & 0x8000, c.landed ? 0x8000u : 0u);
    }
}
