/*
 * Draws short texts through the guest text code and checks what comes out, either GPU packets in
 * guest memory or recorded mesh calls. Each test builds a new text_machine, adjusts a font, draws,
 * and then reads back from P, the packet write pointer or the ordering table. Packets form a
 * chain: the table entry points at the first, each tag points at the next, and the last tag keeps
 * what the entry held before. The last two tests use the mesh font and look at mesh_log, and one
 * of them also at the mesh data.
 */
#include <gtest/gtest.h>

#include "tests/game/main/text/text_fixture.h"

namespace {
constexpr u32 P = text_machine::packets_at;
// Colour table entry i of the fixture: (10i, 10i + 1, 10i + 2).
constexpr u32 colour(u32 i) { return (10 * i) | (10 * i + 1) << 8 | (10 * i + 2) << 16; }
// Characters start one texel apart, so 'a' (97) is at texture_u + 65. Glyphs 6 texels wide overlap
// this way, but each character still has its own u to compare.
constexpr u32 glyph_u(char c) { return text_machine::texture_u + (u32)(c - 32); }
// Nothing is masked, so u and v must stay below 256. The high half holds the palette word at a
// quad's first corner and the page word at its second.
constexpr u32 uv(u32 u, u32 v, u32 high = 0) { return u | v << 8 | high << 16; }
constexpr u32 clut = text_machine::texture_clut, page = text_machine::texture_page;

TEST(font_mesh, scale_16_draws_sprites_and_other_scales_quads_with_the_same_texels) {
    struct output_case {
        u8 scale;
        s8 blend;
        u32 bytes, command, mode_word;
    };
    // A blend other than -1 sets bit 1 of the command (0x64 becomes 0x66, 0x2c becomes 0x2e) and
    // goes into bits 5 and 6 of the mode word: 1 gives 0x20, 2 gives 0x40.
    const output_case cases[] = {
        {16, -1, 24, 0x64, 0xe1000200 | (page & 0x9ff)},
        {16, 1, 24, 0x66, 0xe1000200 | (page & 0x19f) | 0x20},
        {32, -1, 40, 0x2c, page & ~0x60u},
        {32, 2, 40, 0x2e, (page & ~0x60u) | 0x40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale * 100 + c.blend);
        text_machine t;
        t.font().set_scale(c.scale);
        t.font().set_blend(c.blend);
        // Read before drawing, because the draw replaces entry 3 (3 * 4 = 12 bytes in) with the
        // address of its own first packet.
        const u32 old_link = peek32(text_machine::ot_at + 12);
        t.draw("ab");
        const u32 second = P + c.bytes;
        EXPECT_EQ(packet_write_ptr(t.ctx), P + 2 * c.bytes);
        // The tag's top byte counts the words after the tag: 24 bytes give 24 / 4 - 1 = 5, and 40
        // bytes give 9. The low 24 bits link to the second glyph.
        EXPECT_EQ(peek32(P), (c.bytes / 4 - 1) << 24 | (second & 0xffffff));
        EXPECT_EQ(peek32(second), (c.bytes / 4 - 1) << 24 | (old_link & 0xffffff));  // the entry's old chain
        EXPECT_EQ(t.ot_link(3), P & 0xffffff);
        // The scale has four fraction bits: 16 gives a glyph 8 high and 6 wide, 32 gives 16 and
        // 12. The bottom edge stays at y 158, so a larger glyph grows upwards.
        const s32 h = 8 * c.scale >> 4, w = 6 * c.scale >> 4;
        if (c.bytes == 24) {
            const gpu_mode_sprite_packet s(t.ctx, P);
            EXPECT_EQ(s.draw_mode(), c.mode_word);
            EXPECT_EQ(s.command(), c.command << 24 | colour(1));
            EXPECT_EQ(s.position(), screen_xy(24, 158 - 8));
            EXPECT_EQ(s.texcoord(), uv(glyph_u('a'), text_machine::texture_v, clut));
            EXPECT_EQ(s.size(), 6u | 8u << 16);
            // The next glyph starts one pixel after the first one ends: 24 + 6 + 1 = 31.
            EXPECT_EQ(gpu_mode_sprite_packet(t.ctx, second).position(), screen_xy(31, 150));
        } else {
            const gpu_flat_textured_quad_packet q(t.ctx, P);
            const u32 u = glyph_u('a'), v = text_machine::texture_v;
            EXPECT_EQ(q.command(), c.command << 24 | colour(1));
            EXPECT_EQ(q.xy0(), screen_xy(24, 158 - h));
            EXPECT_EQ(q.xy1(), screen_xy(24 + w, 158 - h));
            EXPECT_EQ(q.xy2(), screen_xy(24, 158));
            EXPECT_EQ(q.xy3(), screen_xy(24 + w, 158));
            EXPECT_EQ(q.uv0(), uv(u, v, clut));
            EXPECT_EQ(q.uv1(), uv(u + 6, v, c.mode_word));
            EXPECT_EQ(q.uv2(), uv(u, v + 8));
            // The texel span stays 6 by 8 although the quad covers 12 by 16 pixels, so scaling
            // stretches the same texels.
            EXPECT_EQ(q.uv3(), uv(u + 6, v + 8));
            // The one-pixel gap is not scaled: at scale 32 the second glyph starts at 24 + 12 + 1
            // = 37.
            EXPECT_EQ(gpu_flat_textured_quad_packet(t.ctx, second).xy0(), screen_xy(24 + w + 1, 158 - h));
        }
    }
}

TEST(font_mesh, a_gradient_glyph_takes_a_colour_per_corner) {
    text_machine t;
    t.draw("<c+c0=1c1=2c2=3c3=4>a");
    // A colour per corner needs the 52-byte quad even at scale 16: 13 words, so the tag checked
    // below counts 12.
    EXPECT_EQ(packet_write_ptr(t.ctx), P + 52);
    const gpu_textured_quad_packet q(t.ctx, P);
    EXPECT_EQ(peek32(P) >> 24, 12u);
    const u32 xy[4] = {screen_xy(24, 150), screen_xy(30, 150), screen_xy(24, 158), screen_xy(30, 158)};
    for (u32 k = 0; k < 4; ++k) {
        // The command byte 0x3c shares a word with the first corner's colour, so it is expected at
        // k = 0 and the other corners have a zero top byte.
        EXPECT_EQ(q.vertex(k).colour(), colour(k + 1) | (k == 0 ? 0x3c000000u : 0)) << k;
        EXPECT_EQ(q.vertex(k).xy(), xy[k]) << k;
    }
    EXPECT_EQ(q.vertex(1).uv_word(), uv(glyph_u('a') + 6, text_machine::texture_v, page & ~0x60u));
}

TEST(font_mesh, the_depth_cue_factor_moves_colours_toward_the_far_colour) {
    for (u32 cue : {0u, 4096u}) {
        text_machine t;
        // Control registers 21 to 23 hold the far colour's red, green and blue with four fraction
        // bits, so 100 << 4 stands for 100.
        gte_write_control(t.ctx, 21, 100 << 4);
        gte_write_control(t.ctx, 22, 150 << 4);
        gte_write_control(t.ctx, 23, 200 << 4);
        // The cue is the third argument, in 12-bit fixed point: 0 keeps the table colour, and 4096
        // (1.0) replaces it fully with the far colour.
        call<font_text_draw>(t.ctx, text_machine::font_at, t.text("<c+>a"), cue, text_machine::view_at, 3u, 0u, 0u);
        const gpu_textured_quad_packet q(t.ctx, P);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(q.vertex(k).colour() & 0xffffff, cue == 0 ? colour(1) : (100u | 150u << 8 | 200u << 16)) << cue;
    }
}

TEST(font_mesh, the_background_box_is_the_first_packet_of_the_chain) {
    text_machine t;
    t.font().set_flags(font_flag::background);
    t.draw("a");
    const text_box_packet box(t.ctx, P);
    // The box takes 28 bytes, so its tag counts 6 words and links to the glyph at P + 28. Being
    // first in the chain, it is drawn before the glyph and ends up behind it.
    EXPECT_EQ(box.tag(), 6u << 24 | ((P + 28) & 0xffffff));
    EXPECT_EQ(box.mode(), 0xe1000240u);
    EXPECT_EQ(box.colour(), 0x2a121818u);
    const u32 corners[4] = {screen_xy(20, 100), screen_xy(120, 100), screen_xy(20, 160), screen_xy(120, 160)};
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(box.xy(k), corners[k]);
    EXPECT_EQ(t.ot_link(3), P & 0xffffff);
    EXPECT_EQ(packet_write_ptr(t.ctx), P + 28 + 24);
}

TEST(font_mesh, nothing_is_linked_or_written_without_glyphs_or_room) {
    {  // nothing visible
        text_machine t;
        const u32 link = t.ot_link(3);
        t.draw("   ");
        EXPECT_EQ(t.ot_link(3), link);
        EXPECT_EQ(packet_write_ptr(t.ctx), P);
    }
    {  // no room for the worst case: no packet at all
        text_machine t;
        t.font().set_flags(font_flag::background);
        // This leaves 41 * 52 = 2132 bytes, far more than the 28 + 2 * 24 = 76 that this text
        // would use. Room is judged by the worst case, not by the actual text.
        packet_limit.set(t.ctx, P + 41 * 52);
        poke32(P, 0x12345678);
        const u32 link = t.ot_link(3);
        t.draw("ab");
        EXPECT_EQ(peek32(P), 0x12345678u);
        EXPECT_EQ(t.ot_link(3), link);
        EXPECT_EQ(packet_write_ptr(t.ctx), P);
    }
    {  // an output mode that prepares nothing never calls the emitter an earlier text left
        text_machine t;
        auto& stale = stub_at(0x80070100);
        // The address is planted in the mesh state before the draw, so a stale emitter is there to
        // be called if the mode fails to prevent it.
        text_layout(t.ctx, text_mesh_state).set_emitter(0x80070100);
        t.font().set_output_mode(2);
        t.draw("ab");
        EXPECT_TRUE(stale.calls.empty());
        EXPECT_EQ(packet_write_ptr(t.ctx), P);
    }
}

TEST(font_mesh, an_unmeasured_text_past_the_fonts_capacity_stays_in_its_room) {
    for (u32 flags : {0u, font_flag::background}) {
        text_machine t;
        t.font().set_glyph_capacity(2);
        t.font().set_flags(flags);
        // A guard word just past the room for capacity + 1 quads: (2 + 1) * 52 = 156 bytes.
        poke32(P + 3 * 52, 0x12345678);
        t.draw("<c+>abcdef");
        const u32 written = packet_write_ptr(t.ctx) - P;
        // Without a box three quads fill the 156 bytes exactly. With one, 28 + 2 * 52 = 132 fits,
        // but a third quad would reach 184 and overwrite the guard.
        EXPECT_EQ(written, flags ? 28u + 2 * 52 : 3u * 52);
        EXPECT_EQ(peek32(P + 3 * 52), 0x12345678u);
    }
}

TEST(font_mesh, a_mesh_text_of_n_glyphs_has_n_plus_1_quads_and_4n_plus_5_vertices) {
    text_machine t;
    const font_descriptor f = t.mesh_font();
    // Centring forces a measuring pass, so the glyph count is known before the mesh is created.
    // For "abc" that gives 3 + 1 = 4 quads and 4 * 3 + 5 = 17 vertices.
    f.set_alignment(0x20);
    // A mesh font takes a matrix address where a packet font takes the depth cue.
    call<font_text_draw>(t.ctx, f.at, t.text("abc"), text_machine::mesh_matrix_at, text_machine::view_at, 5u, 0u, 0u);
    const auto create = t.mesh_log.to(mesh_instance_create::address);
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].a0, shared_mesh_descriptor.address);
    EXPECT_EQ(create[0].a1, text_machine::mesh_matrix_at);
    const mesh_descriptor d = shared_mesh_descriptor(t.ctx);
    EXPECT_EQ(d.vertex_capacity(), 17);
    EXPECT_EQ(d.primitive_capacity(), 4);
    EXPECT_EQ(d.extra_bytes(), 0);
    EXPECT_EQ(d.colour_keys(), text_machine::keys_at);
    EXPECT_EQ(d.pre_draw(), 0u);
    EXPECT_EQ(d.duration(), -1);
    EXPECT_EQ(d.flags(), 0x2u);
    EXPECT_EQ(d.update(), 0x80070200u);
    EXPECT_EQ(d.anim_descriptor(), 0x80070300u);
    for (u32 k = 0; k < 4; ++k) {
        const mesh_primitive p = table_entry<mesh_primitive>(t.ctx, text_machine::mesh_prims_at, k);
        EXPECT_EQ(p.kind(), 0x2c);
        EXPECT_EQ(p.prim_flags(), k == 0 ? 0x10 : 0);
        // Quad k owns vertices 4k to 4k + 3, so the four quads use 0 to 15 and leave vertex 16
        // without a quad.
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(p.vertex_index(c), 4 * k + c);
        EXPECT_EQ(p.texture_word_a(), default_texture_word_a(t.ctx));
    }
    const gte_matrix r(t.ctx, text_machine::mesh_matrix_at);
    // Indices 0, 4 and 8 are the diagonal and 4096 is 1.0, so the matrix must be the identity.
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(r.m(i), i % 4 == 0 ? 4096 : 0);
    const auto emitted = t.mesh_log.to(font_glyph_emit_mesh);
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted[0].a0, text_mesh_state);
    const auto attach = t.mesh_log.to(mesh_instance_attach::address);
    ASSERT_EQ(attach.size(), 1u);
    EXPECT_EQ(attach[0].a0, text_machine::mesh_at);
    EXPECT_EQ(attach[0].a1, text_machine::view_at);
    EXPECT_EQ(attach[0].a2, 5u);
}

TEST(font_mesh, an_unmeasured_mesh_text_fills_at_most_its_quads) {
    text_machine t;
    const font_descriptor f = t.mesh_font();
    f.set_glyph_capacity(2);
    call<font_text_draw>(t.ctx, f.at, t.text("abcdef"), 0u, text_machine::view_at, 5u, 0u, 0u);
    // The limit is the capacity itself, so two of the six glyphs are emitted, where packets
    // without a box get capacity + 1.
    EXPECT_EQ(t.mesh_log.to(font_glyph_emit_mesh).size(), 2u);
}
}  // namespace
