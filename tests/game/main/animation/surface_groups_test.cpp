#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "tests/support/fresh_machine.h"

namespace {
void set(guest_context& ctx, u32 group, bool on) { call<group_mask_set>(ctx, group, on ? 1u : 0u); }
}  // namespace

// Group 0 stays on while any holder has it; an unmatched off drives the count
// below zero, so the next on/off pair clears at once. Other groups are plain
// bits; numbers count modulo 32 and 16 to 31 fall outside the mask.
TEST(surface_groups, group_zero_is_counted_the_others_are_bits) {
    fresh_machine m;
    set(m.ctx, 0, true);
    set(m.ctx, 0, true);
    set(m.ctx, 0, false);
    EXPECT_EQ(group_mask(m.ctx), 1u);
    set(m.ctx, 0, false);
    EXPECT_EQ(group_mask(m.ctx), 0u);
    set(m.ctx, 0, false);
    EXPECT_EQ((s16)group_mask_refs(m.ctx), -1);
    set(m.ctx, 0, true);
    EXPECT_EQ(group_mask(m.ctx), 1u);
    EXPECT_EQ(group_mask_refs(m.ctx), 0u);
    set(m.ctx, 0, false);
    EXPECT_EQ(group_mask(m.ctx), 0u);

    set(m.ctx, 3, true);
    set(m.ctx, 3, true);
    set(m.ctx, 33, true);  // 33 is group 1
    EXPECT_EQ(group_mask(m.ctx), 0xau);
    set(m.ctx, 3, false);
    EXPECT_EQ(group_mask(m.ctx), 0x2u);
    set(m.ctx, 20, true);
    EXPECT_EQ(group_mask(m.ctx), 0x2u);
    EXPECT_EQ(call<group_bit_test>(m.ctx, 1u), 1u);
    EXPECT_EQ(call<group_bit_test>(m.ctx, 20u), 0u);
    EXPECT_EQ((s16)group_mask_refs(m.ctx), -1);  // only group 0 itself is counted

    call<group_mask_clear>(m.ctx);
    EXPECT_EQ(group_mask(m.ctx) | group_mask_refs(m.ctx), 0u);
}

// A surface is in a group only with bit 0x80000; bit 24 picks group 1.
TEST(surface_groups, surface_words_name_group_zero_or_one) {
    fresh_machine m;
    group_mask.set(m.ctx, 0x2);
    const struct { u32 word, want; } cases[] = {
        {0x00000000, 0}, {0x0100ffff, 0}, {0x00080000, 0}, {0x01080000, 1}, {0xfe080000, 0}, {0xff080000, 1},
    };
    for (auto c : cases) EXPECT_EQ(call<object_group_enabled>(m.ctx, c.word), c.want) << std::hex << c.word;
    group_mask.set(m.ctx, 0x1);
    EXPECT_EQ(call<object_group_enabled>(m.ctx, 0x00080000u), 1u);
    EXPECT_EQ(call<object_group_enabled>(m.ctx, 0x7ff7ffffu), 0u);
}
