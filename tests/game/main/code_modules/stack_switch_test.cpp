#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/kernel/render_start.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "tests/game/main/call_recorder.h"

// On the scratchpad stack, the pair moves to the normal stack for one deep
// call and back; the deep call's frame lies below the normal stack pointer.
TEST(stack_switch, a_deep_call_runs_on_the_normal_stack) {
    game_machine m;
    call<stack_to_scratchpad>(m.ctx);
    ASSERT_EQ(m.ctx.sp(), scratchpad_stack_top);
    m.ctx.sp() -= 0x40;  // the caller's scratchpad frame
    const u32 scratch_sp = m.ctx.sp();
    call<stack_switch_alt>(m.ctx);
    EXPECT_EQ(m.ctx.sp(), game_machine::stack_top);
    EXPECT_EQ(scratch_stack_pointer(m.ctx), scratch_sp);
    call<stack_restore>(m.ctx);
    EXPECT_EQ(m.ctx.sp(), scratch_sp);
    m.ctx.sp() += 0x40;
    call<stack_from_scratchpad>(m.ctx);
    EXPECT_EQ(m.ctx.sp(), game_machine::stack_top);
}

// A run ends at a byte 0 or 1 or at capacity - 1 bytes; the terminator
// follows and the cursor moves past it.
TEST(stack_switch, text_runs_copy_through_the_cursor) {
    struct case_ { const char* text; u32 length; u32 capacity; const char* want; };
    const case_ cases[] = {
        {"ABCDE", 6, 64, "ABCDE"},
        {"AB\x01" "CD", 6, 64, "AB"},
        {"ABCD", 5, 3, "AB"},
        {"ABCD", 5, 1, ""},
        {"ABCD", 5, 0, ""},
        {"A\x02" "B", 4, 64, "A\x02" "B"},
    };
    for (const auto& c : cases) {
        game_machine m;
        constexpr u32 cursor = 0x80100000, text = 0x80100100, out = 0x80100200;
        for (u32 i = 0; i < c.length; ++i) guest_write8(m.ctx, text + i, (u8)c.text[i]);
        for (u32 i = 0; i < 16; ++i) guest_write8(m.ctx, out + i, 0xee);
        guest_write32(m.ctx, cursor, out);
        const u32 n = call<text_copy_run>(m.ctx, cursor, text, c.capacity);
        std::string got;
        for (u32 i = 0; i < n; ++i) got += (char)guest_read8(m.ctx, out + i);
        EXPECT_EQ(n, (u32)std::strlen(c.want)) << c.text;
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(guest_read8(m.ctx, out + n), 0u);
        EXPECT_EQ(guest_read8(m.ctx, out + n + 1), 0xeeu);
        EXPECT_EQ(guest_read32(m.ctx, cursor), out + n + 1);
    }
}
