// The segmented body's set-up and chain creation, its messages, the near and
// far choice of its update, its draw and event passes and its release.
#include "tests/game/overlays/segmented_body/segmented_body_fixture.h"

using namespace segmented_body_test;
namespace bits = segment_chain_bits;

// Builds chains from list entries in a synthetic machine and checks what the entry points leave in
// the heap log and in guest memory. Setup walks the entry list and links the chains it can build,
// message 0 puts one more in front, the update picks the chains to step, and release walks the
// same links to free them. The object's block holds the first chain and each chain the next, so
// list order shows the order of linking. In tovak3c the step or the creation is a stub that
// records what it was handed.
TEST(segmented_body, chain_creation_spaces_the_points_and_sizes_the_arrays) {
    struct row {
        const char* what;
        u16 flags, slack;
        s16 n;
        s16 rest;             // the straight distance is 300
        u32 points;           // P
        u32 weight_bytes;     // 0: no weight array
    } rows[] = {
        {"plain", 0, 4096, 3, 100, 4, 0},
        {"slack sags", 0, 8192, 3, 200, 4, 0},
        {"slack under one", 0, 2048, 4, 37, 5, 0},  // 2048 x 300 / 4 >> 12 = 37
        {"one more point", bits::extra_point, 4096, 3, 100, 5, 0},
        {"weighted", bits::weighted, 4096, 3, 100, 4, 8},
        {"weighted, odd count", bits::weighted | bits::extra_point, 4096, 4, 75, 6, 12},
    };
    for (const row& r : rows) {
        body_machine h;
        // The ends differ only in the second coordinate, so the distance is 280 - (-20) = 300 and
        // the rest length is slack x 300 / n >> 12: 8192 over 3 segments gives 200.
        const segment_chain c = chain_of(h, {{10, -20, 30}, {10, 280, 30}, r.n, r.flags, 7, 5, r.slack});
        ASSERT_NE(c.at, 0u) << r.what;
        EXPECT_EQ(c.segments(), r.n) << r.what;
        EXPECT_EQ(c.flags(), r.flags) << r.what;
        EXPECT_EQ(c.rest_length(), r.rest) << r.what;
        EXPECT_EQ(c.gust_timer(), 0) << r.what;
        EXPECT_EQ(c.entry(), list_at) << r.what;
        EXPECT_EQ(c.next(), 0u) << r.what;
        // The allocations in order: chain, weights, points, velocities, with their tags.
        std::vector<std::array<u32, 3>> want = {{32, 0xdcc, 0}};
        // Weights take 2 bytes a point, so 6 points need 12 bytes. They are asked for before the
        // points, which puts them at index 1 of the log.
        if (r.weight_bytes) want.push_back({r.weight_bytes, 0xdd4, 1});
        want.push_back({r.points * 8, 0xde8, 0});
        want.push_back({r.points * 16, 0xe00, 1});
        ASSERT_EQ(h.allocated.size(), want.size()) << r.what;
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(h.allocated[k].size, want[k][0]) << r.what << k;
            EXPECT_EQ(h.allocated[k].tag, image_1 + want[k][1]) << r.what << k;
            EXPECT_EQ(h.allocated[k].zeroed, want[k][2] == 1) << r.what << k;
        }
        EXPECT_EQ(c.weights(), r.weight_bytes ? h.allocated[1].address : 0u) << r.what;
        // Evenly spaced from the first end; point n rounds through the step.
        const s32 step = (300 << 12) / r.n;
        // Positions are summed in 1/4096 units and shifted down last: with 3 segments the step is
        // 409600, so point 1 is (-81920 + 409600) >> 12 = 80 and point 3 is 280.
        for (u32 i = 0; i <= (u32)r.n; ++i) {
            EXPECT_EQ(c.point(i).v(0), 10) << r.what << i;
            EXPECT_EQ(c.point(i).v(1), (s16)((-20 * 4096 + step * (s32)i) >> 12)) << r.what << i;
            EXPECT_EQ(c.point(i).flags(), 0) << r.what << i;
        }
        if (r.flags & bits::extra_point) {
            EXPECT_EQ(c.point(r.n + 1).v(1), 280) << r.what;
            EXPECT_EQ(c.point(r.n + 1).flags(), 0) << r.what;
        }
    }
}

TEST(segmented_body, setup_links_the_level_chains_in_list_order) {
    body_machine h;
    h.level_list({{{0, 0, 0}, {100, 0, 0}, 2, 0, 1}, {{0, 0, 0}, {0, 0, 90}, 3, 0, 2}});
    call<segmented_body_setup_tovak1>(h.ctx);
    const auto c = h.chains();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(segment_chain(h.ctx, c[0]).entry(), list_at);
    EXPECT_EQ(segment_chain(h.ctx, c[1]).entry(), list_at + 32);
    EXPECT_EQ(segment_chain(h.ctx, c[1]).rest_length(), 30);
}

TEST(segmented_body, a_list_that_starts_with_its_end_builds_nothing) {
    body_machine h;
    h.level_list({});
    // A marker value: if it is still there afterwards, setup did not write the head at all, not
    // even a 0.
    h.block().set_first_chain(0x12345678);
    call<segmented_body_setup_tovak1>(h.ctx);
    EXPECT_EQ(h.block().first_chain(), 0x12345678u);
    EXPECT_TRUE(h.allocated.empty());
    // An object without chains steps, draws and frees nothing.
    h.block().set_first_chain(0);
    call<segmented_body_update_tovak1>(h.ctx);
    call<segmented_body_draw_tovak1>(h.ctx);
    call<segmented_body_release_tovak1>(h.ctx);
    EXPECT_TRUE(h.allocated.empty());
    EXPECT_TRUE(h.freed.empty());
}

// A segment count of 0 or below drops only that entry. The walk goes on, so the third entry, 64
// bytes in, becomes the only chain.
TEST(segmented_body, entries_without_a_segment_are_skipped) {
    body_machine h;
    h.level_list({{{0, 0, 0}, {10, 0, 0}, 0, 0, 1}, {{0, 0, 0}, {10, 0, 0}, -3, 0, 2}, {{0, 0, 0}, {10, 0, 0}, 1, 0, 3}});
    call<segmented_body_setup_tovak1>(h.ctx);
    auto c = h.chains();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(segment_chain(h.ctx, c[0]).entry(), list_at + 64);
    // The same for a message.
    h.entry(list_at + 0x800, {{0, 0, 0}, {10, 0, 0}, 0});
    const size_t before = h.allocated.size();
    EXPECT_EQ(call<segmented_body_message_tovak1>(h.ctx, entity_record(h.ctx, 0), object_at, 0, list_at + 0x800), 0u);
    EXPECT_EQ(h.allocated.size(), before);
    EXPECT_EQ(h.chains().size(), 1u);
}

TEST(segmented_body, an_endless_list_is_cut) {
    body_machine endless;
    for (u32 i = 0; i < 300; ++i) endless.entry(list_at + 32 * i, {{0, 0, 0}, {8, 0, 0}, 1});
    call<segmented_body_setup_tovak1>(endless.ctx);
    EXPECT_EQ(endless.chains().size(), segmented_body::list_limit);
}

TEST(segmented_body, a_failed_allocation_frees_the_chain_and_skips_it) {
    // Allocation k of the first entry fails (chain, weights, points, velocities).
    for (s32 k = 0; k < 4; ++k) {
        body_machine h;
        h.fail_alloc = k;
        // The first entry is weighted so that all four allocations happen and each can fail in
        // turn. The plain second entry shows that setup carries on after a failure.
        h.level_list({{{0, 0, 0}, {0, 100, 0}, 2, bits::weighted, 1}, {{0, 0, 0}, {0, 100, 0}, 2, 0, 2}});
        call<segmented_body_setup_tovak1>(h.ctx);
        const auto c = h.chains();
        ASSERT_EQ(c.size(), 1u) << k;
        EXPECT_EQ(segment_chain(h.ctx, c[0]).entry(), list_at + 32) << k;
        // Everything the failed chain got is given back; nothing else is.
        std::vector<u32> got;
        // Allocations 0 to k - 1 succeeded before the failing one: with k = 2 the chain record and
        // the weights must come back. Both lists are sorted because the order of freeing is not
        // checked here.
        for (s32 j = 0; j < k; ++j) got.push_back(h.allocated[j].address);
        std::sort(got.begin(), got.end());
        auto freed = h.freed;
        std::sort(freed.begin(), freed.end());
        EXPECT_EQ(freed, got) << k;
        // A chain added by message 0 that fails leaves the list alone and answers 0.
        const u32 before = h.block().first_chain();
        // The failing index counts from the start of the test, so it is set relative to the
        // allocations already made. The message uses the weighted entry again and meets the same
        // four steps.
        h.fail_alloc = (s32)h.allocs + k;
        EXPECT_EQ(call<segmented_body_message_tovak1>(h.ctx, entity_record(h.ctx, 0), object_at, 0, list_at), 0u) << k;
        EXPECT_EQ(h.block().first_chain(), before) << k;
        // Only the chain record is asked for when it fails.
        if (k == 0) {
            // One failed record for the first entry, three blocks for the second chain and one
            // failed record for the message: failed requests are logged too.
            EXPECT_EQ(h.allocated.size(), 1u + 3u + 1u);
        }
    }
}

TEST(segmented_body, message_0_puts_chains_first_and_message_1_finds_the_first_by_id) {
    body_machine h;
    h.level_list({{{0, 0, 0}, {100, 0, 0}, 2, 0, 7}, {{0, 0, 0}, {100, 0, 0}, 2, 0, 9}});
    call<segmented_body_setup_tovak1>(h.ctx);
    const auto set_up = h.chains();
    const auto message = [&](s32 m, u32 arg) {
        return call<segmented_body_message_tovak1>(h.ctx, entity_record(h.ctx, 0), object_at, m, arg);
    };
    const u32 added_at = list_at + 0x400;
    h.entry(added_at, {{0, 0, 0}, {0, 50, 0}, 1, 0, 9});
    // The answer is 0 on success as well as on failure, so only the list shows whether the chain
    // was added.
    EXPECT_EQ(message(0, added_at), 0u);
    const auto now = h.chains();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(segment_chain(h.ctx, now[0]).entry(), added_at);
    EXPECT_EQ(now[1], set_up[0]);
    struct row {
        u32 id;
        u32 want;
    } rows[] = {{7, set_up[0]}, {9, now[0]}, {8, 0}, {0x10007, 0}, {0xffffffff, 0}};
    // Id 9 belongs to two chains and the search starts at the head, so the one added last wins.
    // 0x10007 must not match 7: the argument is compared whole, not by its low half.
    for (const row& r : rows) EXPECT_EQ(message(1, r.id), r.want) << r.id;
    EXPECT_EQ(message(2, 7), 0u);
    EXPECT_EQ(message(-1, 7), 0u);
    // Without a live object there is no list: every message answers 0.
    const size_t allocs = h.allocated.size();
    for (s32 m : {0, 1})
        EXPECT_EQ(call<segmented_body_message_tovak1>(h.ctx, entity_record(h.ctx, 0), 0u, m, m == 0 ? added_at : 7u),
                  0u);
    EXPECT_EQ(h.allocated.size(), allocs);
}

TEST(segmented_body, the_update_keeps_the_far_flag_between_the_two_distances) {
    // Near 100 (squared 10000) and far 200 (40000); the middle point at x.
    struct row {
        s16 x;
        bool was_far, far;
    } rows[] = {
        {50, true, false},   // D below near: near
        {100, true, true},   // D = near: kept
        {100, false, false},
        {150, true, true},   // between: kept
        {150, false, false},
        {200, false, false}, // D = far: kept
        {200, true, true},
        {201, false, true},  // beyond far: far
    };
    for (const row& r : rows) {
        body_machine h;
        h.distances(10000, 40000);
        // The focus and the middle point share two coordinates, so the squared distance is x * x:
        // 100 gives 10000, equal to near, and 201 gives 40401, past far.
        spawn_focus.set(h.ctx, 0, 1000), spawn_focus.set(h.ctx, 1, -50), spawn_focus.set(h.ctx, 2, 7);
        // In tovak3c, whose own step is a MIPS stand-in.
        auto& step = stub_at(image_3c + segmented_body_in_tovak3c.at(segmented_body::chain_step_at));
        const segment_chain c = chain_of(h, {{0, 0, 0}, {0, 0, 40}, 4});
        c.set_flags(r.was_far ? bits::far : 0);
        c.point(2).set_v(0, (s16)(1000 + r.x)), c.point(2).set_v(1, -50), c.point(2).set_v(2, 7);
        h.block().set_first_chain(c.at);
        call<segmented_body_update_tovak3c>(h.ctx);
        EXPECT_EQ((c.flags() & bits::far) != 0, r.far) << r.x << r.was_far;
        // The flag is settled before the step is chosen: a chain that comes near in this update is
        // stepped in this same update, and one that goes far is not.
        ASSERT_EQ(step.calls.size(), r.far ? 0u : 1u) << r.x;
        if (!r.far) {
            EXPECT_EQ(step.calls[0].a[0], c.at);
        }
    }
}

TEST(segmented_body, the_update_passes_over_far_and_suspended_chains) {
    body_machine h;
    h.distances(0, 0xffffffff);  // every flag stays as it is
    auto& step = stub_at(image_3c + segmented_body_in_tovak3c.at(segmented_body::chain_step_at));
    const u16 flags[] = {0, bits::far, bits::suspended, bits::gusts};
    // This is the address of the word to fill next: first the block's head, then the next field of
    // the chain just made. The last chain keeps the 0 from its creation, which ends the list.
    u32 link = h.block().first_chain_address();
    std::vector<u32> made;
    for (u32 i = 0; i < 4; ++i) {
        const segment_chain c = chain_of(h, {{0, 0, 0}, {0, 0, 40}, 2}, list_at + 32 * i);
        c.set_flags(flags[i]);
        guest_write32(h.ctx, link, c.at);
        link = c.next_address();
        made.push_back(c.at);
    }
    call<segmented_body_update_tovak3c>(h.ctx);
    ASSERT_EQ(step.calls.size(), 2u);
    // The gusts flag does not hold a chain back, and a chain passed over does not end the walk.
    EXPECT_EQ(step.calls[0].a[0], made[0]);
    EXPECT_EQ(step.calls[1].a[0], made[3]);
}

TEST(segmented_body, an_image_without_its_tags_builds_chains_with_its_own_code) {
    body_machine h;
    h.level_list({{{0, 0, 0}, {0, 0, 40}, 2}, {{0, 0, 0}, {0, 0, 40}, 2}, {{0, 0, 0}, {0, 0, 40}, 2}});
    const u32 made[] = {0x80170000, 0, 0x80170100};  // the second fails
    u32 n = 0;
    std::vector<u32> asked;
    stub_at(image_3c + segmented_body_in_tovak3c.at(segmented_body::chain_create_at), [&](guest_context& c) {
        asked.push_back(c.a0());
        // The failing call writes its link to a spare address, so that nothing is written at guest
        // address 0.
        segment_chain(c, made[n] == 0 ? 0x80170200 : made[n]).set_next(0);
        c.v0() = made[n++];
    });
    call<segmented_body_setup_tovak3c>(h.ctx);
    EXPECT_EQ(asked, (std::vector<u32>{list_at, list_at + 32, list_at + 64}));
    // The failed entry leaves no gap: the first chain links straight to the third.
    EXPECT_EQ(h.chains(), (std::vector<u32>{made[0], made[2]}));
}

TEST(segmented_body, release_frees_every_chain_with_its_arrays_and_the_event_goes_to_the_default) {
    body_machine h;
    h.level_list({{{0, 0, 0}, {100, 0, 0}, 2, bits::weighted, 1}, {{0, 0, 0}, {100, 0, 0}, 2, 0, 2}});
    call<segmented_body_setup_tovak1>(h.ctx);
    const auto c = h.chains();
    const segment_chain a(h.ctx, c[0]), b(h.ctx, c[1]);
    // Read before the release, in the order of freeing: the arrays first, then the record that
    // holds their addresses. Chain b has no weights, so its part starts at index 4.
    const std::vector<u32> want = {a.weights(), a.points(), a.velocities(), a.at, b.points(), b.velocities(), b.at};
    // A chain that lost an array frees only what it holds.
    b.set_points(0);
    call<segmented_body_release_tovak1>(h.ctx);
    EXPECT_EQ(h.freed, (std::vector<u32>{want[0], want[1], want[2], want[3], want[5], want[6]}));
    EXPECT_EQ(h.block().first_chain(), c[0]);  // not cleared

    guest_write16(h.ctx, 0x80170000, 1);
    call<segmented_body_event_tovak1>(h.ctx, object_event(h.ctx, 0x80170000));
    ASSERT_EQ(h.rec.to(object_event_default::address).size(), 1u);
    EXPECT_EQ(h.rec.calls.back().a0, 0x80170000u);
}
