/*
 * Checks how the draw entries share work with the measuring entries: when a text is laid out
 * twice, who owns the glyph block that measuring yields, and which layout state a font's output
 * mode selects. A create entry returns a block, or 0 if the font needs no measuring. A draw entry
 * given that block skips measuring and leaves the block to the caller; given 0, it measures when
 * the font needs it and frees its own block.
 */
#include <gtest/gtest.h>

#include "tests/game/main/text/text_fixture.h"

namespace {
constexpr u32 P = text_machine::packets_at;

// The characters each pass lays out, told apart by the measuring flag.
struct pass_counter {
    // The stub captures this, so a counter must stay alive and in place for as long as the machine
    // can call text_layout_char.
    u32 measuring = 0, building = 0;
    explicit pass_counter() {
        stub_at<text_layout_char>([this](guest_context& c) {
            if (text_layout(c, c.a0()).flags() & font_flag::measuring) ++measuring;
            else ++building;
            // The stub replaces the real layout, so nothing is placed while counting; it just
            // reports 1 to the caller for each character.
            c.v0() = 1;
        });
    }
};

TEST(text_draw, a_text_is_laid_out_once_or_twice) {
    struct pass_case {
        const char* name;
        u8 alignment;
        u32 flags;
        bool kept;
        u32 measuring;
    };
    // The last case has the alignment of "centred", which would cost two measuring calls for "ab",
    // but the kept block brings that down to 0. The building pass runs in every case.
    const pass_case cases[] = {
        {"no measuring", 0, 0, false, 0},
        {"centred", 0x20, 0, false, 2},
        {"right", 0x30, 0, false, 2},
        {"placed vertically", 0, font_flag::vertical_place, false, 2},
        {"wrapping", 0, font_flag::wrap, false, 2},
        {"a kept block", 0x20, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text_machine t;
        t.font().set_alignment(c.alignment);
        t.font().set_flags(c.flags);
        u32 kept = 0;
        if (c.kept) kept = call<font_text_mesh_create_plain_id>(t.ctx, text_machine::font_at, t.text_id(3, "ab"));
        // Set up after the kept block is made: creating the block needs the real layout, and its
        // measuring calls must not be counted.
        pass_counter passes;
        call<font_text_draw_plain>(t.ctx, text_machine::font_at, t.text("ab"), 0u, text_machine::view_at, 3u, kept);
        EXPECT_EQ(passes.measuring, c.measuring);
        EXPECT_EQ(passes.building, 2u);
    }
}

TEST(text_draw, a_kept_block_draws_the_same_packets) {
    text_machine t;
    t.font().set_flags(font_flag::wrap);
    t.font().set_alignment(0x22);
    t.font().set_box_width(40);
    const u32 id = t.text_id(11, "abc de fghi");
    call<font_text_draw_plain_id>(t.ctx, text_machine::font_at, id, 0u, text_machine::view_at, 3u, 0u);
    const u32 end = packet_write_ptr(t.ctx);
    ASSERT_GT(end, P);
    // Saved now because the second draw writes over the same addresses.
    const auto first = peek_bytes(P, end - P);

    const u32 kept = call<font_text_mesh_create_plain_id>(t.ctx, text_machine::font_at, id);
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(text_glyph_block(t.ctx, kept).line_count(), 3);
    // Tags contain packet addresses and the entry's old link, so the write pointer and the
    // ordering table must both go back to their starting state, or equal drawings would differ in
    // bytes.
    packet_write_ptr.set(t.ctx, P);
    ordering_table(t.ctx, text_machine::ot_at, (int)text_machine::ot_entries, text_machine::packets_end);
    call<font_text_draw_plain_id>(t.ctx, text_machine::font_at, id, 0u, text_machine::view_at, 3u, kept);
    EXPECT_EQ(packet_write_ptr(t.ctx), end);
    EXPECT_EQ(peek_bytes(P, end - P), first);
    EXPECT_EQ(text_glyph_block(t.ctx, kept).line_count(), 3);  // still the caller's
}

TEST(text_draw, a_draw_entry_frees_only_the_block_it_made) {
    text_machine t;
    // Centring makes measuring necessary; without it the first draw would have no block to free.
    t.font().set_alignment(0x20);
    call_recorder log;
    log.watch(font_text_mesh_free::address);
    const u32 id = t.text_id(3, "ab");
    call<font_text_draw_id>(t.ctx, text_machine::font_at, id, 0u, text_machine::view_at, 3u, 0u, 0u);
    const auto freed = log.to(font_text_mesh_free::address);
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_NE(freed[0].a0, 0u);
    const u32 kept = call<font_text_mesh_create_id>(t.ctx, text_machine::font_at, id, 0u);
    call<font_text_draw_id>(t.ctx, text_machine::font_at, id, 0u, text_machine::view_at, 3u, kept, 0u);
    // The count is still 1 from the first draw, so the draw given a kept block freed nothing.
    EXPECT_EQ(log.to(font_text_mesh_free::address).size(), 1u);
}

TEST(text_draw, the_output_mode_chooses_the_layout_state) {
    text_machine t;
    const font_descriptor mesh = t.mesh_font();
    // Each word gets its own value (0x5a5a003c at offset 60), so a mesh draw that writes into the
    // packet state shows up, even if it only swaps words.
    for (u32 b = 60; b < 72; b += 4) poke32(text_packet_state + b, 0x5a5a0000 + b);
    call<font_text_draw_id>(t.ctx, mesh.at, t.text_id(2, "ab"), 0u, text_machine::view_at, 1u, 0u, 0u);
    EXPECT_EQ(text_layout(t.ctx, text_mesh_state).font(), mesh.at);
    for (u32 b = 60; b < 72; b += 4) EXPECT_EQ(peek32(text_packet_state + b), 0x5a5a0000 + b);
    EXPECT_EQ(t.mesh_log.to(font_glyph_emit_mesh).size(), 2u);
    call<font_text_draw_id>(t.ctx, text_machine::font_at, 2u, 0u, text_machine::view_at, 1u, 0u, 0u);
    EXPECT_EQ(t.packet_state().font(), text_machine::font_at);
    // Two 24-byte sprites from P also show that the earlier mesh draw took no packet space.
    EXPECT_EQ(packet_write_ptr(t.ctx), P + 48);
}

TEST(text_draw, measuring_entries) {
    {  // a font that needs no measuring
        text_machine t;
        EXPECT_EQ(call<font_text_mesh_create_id>(t.ctx, text_machine::font_at, t.text_id(2, "ab"), 0u), 0u);
        EXPECT_EQ(packet_write_ptr(t.ctx), P);  // nothing drawn
    }
    {  // a measured text: the block, with its arguments
        text_machine t;
        t.font().set_alignment(0x30);
        const u32 block =
            call<font_text_mesh_create_id>(t.ctx, text_machine::font_at, t.text_id(2, "a<n0>"), t.arguments({-40}));
        ASSERT_NE(block, 0u);
        // The argument -40 expands to three characters, so with the "a" there are four glyphs.
        EXPECT_EQ(text_glyph_block(t.ctx, block).glyph_count(), 4);
        // Four glyphs of 6 pixels and three gaps of 1 give 4 * 6 + 3 = 27; no gap is counted after
        // the last glyph.
        EXPECT_EQ(text_glyph_block(t.ctx, block).line(0).width(), 27);
    }
    for (u8 alignment : {0, 0x20}) {  // mesh mode: the instance made on the way is released
        text_machine t;
        const font_descriptor f = t.mesh_font();
        f.set_alignment(alignment);
        const u32 block = call<font_text_mesh_create_plain_id>(t.ctx, f.at, t.text_id(2, "ab"));
        // Alignment 0 needs no measuring and returns 0, yet an instance is still made on the way,
        // so the release is expected for both alignments and an attach for neither.
        EXPECT_EQ(block != 0, alignment != 0);
        const auto released = t.mesh_log.to(mesh_instance_release_chain::address);
        ASSERT_EQ(released.size(), 1u);
        EXPECT_EQ(released[0].a0, text_machine::mesh_at);
        EXPECT_TRUE(t.mesh_log.to(mesh_instance_attach::address).empty());
    }
}
}  // namespace
