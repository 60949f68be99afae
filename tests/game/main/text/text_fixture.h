// A machine for the font text library: a font (box 20,100 100x60, margins
// 4 and 2, letter spacing 1, line spacing 2, colour index 1, room for 40
// glyphs) over a glyph set whose glyph of code c sits at u = c - 32 (6 wide,
// advance 6, 8 high; space 4 wide; 'g' a descender), one texture slot for
// the glyphs and two picture slots, a colour table whose entry i is
// (10i, 10i + 1, 10i + 2), the code table seeded with one character per
// action, a render view with a 16-entry ordering table, a packet window and
// the game heap. Glyphs handed to the packet emitter can be recorded.
#pragma once
#include <string>
#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/colour_keys.h"
#include "game/records/render_view.h"
#include "game/records/texture_set.h"
#include "runtime/core/gte.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/ordering_table.h"

// The character of each action in the seeded code table.
namespace code_char {
constexpr char picture = 'p', number = 'n', nested = 's', nested_id = 'i', newline = 'l', count = 'k',
               nbsp = '_', scale = 'h', colour = 'c', alignment = 'a', less_than = '<', skip = '#';
}

struct emitted_glyph {
    char code;  // from the quad's u
    s32 x, y;
    u8 height;
    s16 corners[4];
    bool operator==(const emitted_glyph&) const = default;
};

struct text_machine : game_machine {
    static constexpr u32 heap_base = 0x80120000, heap_size = 0x20000;
    static constexpr u32 font_at = 0x80160000, glyph_set_at = 0x80160100, glyphs_at = 0x80160200;
    static constexpr u32 slots_at = 0x80160600, texture_at = 0x80160640, picture_at = 0x80160650,
                         low_picture_at = 0x80160660;
    static constexpr u32 keys_at = 0x80160700, colours_at = 0x80160800;
    static constexpr u32 view_at = 0x80161000, ot_at = 0x80161400;
    static constexpr u32 texts_at = 0x80162000, args_at = 0x80163000;
    static constexpr u32 packets_at = 0x80170000, packets_end = 0x80174000;
    static constexpr u32 ot_entries = 16;
    static constexpr u8 texture_u = 64, texture_v = 32;
    static constexpr u16 texture_clut = 0x7810, texture_page = 0x0187;

    u32 next_text = texts_at;
    std::vector<emitted_glyph> glyphs;

    text_machine() {
        call<heap_init>(ctx, heap_base, heap_size);
        texture_slot_table.set(ctx, slots_at);
        poke32(slots_at, texture_at);
        poke32(slots_at + 4, picture_at);
        poke32(slots_at + 8, low_picture_at);
        const texture_slot_record t(ctx, texture_at);
        t.set_u0(texture_u);
        t.set_v0(texture_v);
        t.set_palette(texture_clut);
        t.set_texture_page(texture_page);
        picture(picture_at, 12, 10);
        picture(low_picture_at, 12, 0xf8);
        const font_glyph_set set(ctx, glyph_set_at);
        set.set_texture(0);
        set.set_glyphs(glyphs_at);
        set.set_height(8);
        for (u32 c = 32; c <= 160; ++c) {
            const glyph_record g(ctx, glyphs_at + 5 * (c - 32));
            g.set_u((u8)(c - 32));
            g.set_v(0);
            g.set_width(c == 32 ? 4 : 6);
            g.set_advance(c == 32 ? 4 : 6);
            g.set_height(c == 'g' ? 0xf8 : 8);
        }
        const colour_keys keys(ctx, keys_at);
        keys.set_table(colours_at);
        for (u32 i = 0; i < 16; ++i) poke32(colours_at + 4 * i, (10 * i) | (10 * i + 1) << 8 | (10 * i + 2) << 16);
        const font_descriptor f = font();
        f.set_flags(0);
        f.set_glyph_set(glyph_set_at);
        f.set_box_x(20);
        f.set_box_y(100);
        f.set_box_width(100);
        f.set_box_height(60);
        f.set_margin_x(4);
        f.set_margin_y(2);
        f.set_letter_spacing(1);
        f.set_line_spacing(2);
        f.set_output_mode(font_output_packets);
        f.set_scale(16);
        f.set_alignment(0);
        f.set_blend(-1);
        f.set_colour_keys(keys_at);
        f.set_colour(1);
        f.set_glyph_capacity(40);
        for (u32 c = text_action_first; c <= text_action_last; ++c) text_code_actions.set(ctx, c - text_action_first, text_code::no_action);
        const std::pair<char, u32> actions[] = {
            {code_char::picture, text_code::picture}, {code_char::number, text_code::number},
            {code_char::nested, text_code::nested},   {code_char::nested_id, text_code::nested_id},
            {code_char::newline, text_code::newline}, {code_char::count, text_code::count},
            {code_char::nbsp, text_code::nbsp},       {code_char::scale, text_code::scale},
            {code_char::colour, text_code::colour},   {code_char::alignment, text_code::alignment},
            {code_char::less_than, text_code::less_than}, {code_char::skip, text_code::skip},
        };
        for (const auto& [c, a] : actions) text_code_actions.set(ctx, (u32)c - text_action_first, a);
        text_picture_set.set(ctx, 1);
        poke32(text_picture_table + 36 + 4 * 2, 1);  // row 1, column 2: the first picture
        poke32(text_picture_table + 36 + 4 * 3, 2);  // column 3: the descending one
        for (u32 id = 0; id < text_table_size; ++id) text_table.set(ctx, id, text_empty_string);
        poke32(text_empty_string, 0);
        render_view(ctx, view_at).set_ot_entry(ot_at);
        ordering_table(ctx, ot_at, (int)ot_entries, packets_end);
        packet_write_ptr.set(ctx, packets_at);
        packet_limit.set(ctx, packets_end);
    }

    font_descriptor font() const { return font_descriptor(ctx, font_at); }
    text_layout packet_state() const { return text_layout(ctx, text_packet_state); }
    void picture(u32 at, u8 width, u8 height) {
        const texture_slot_record p(ctx, at);
        p.set_width(width);
        p.set_height(height);
        p.set_u0(200);
        p.set_v0(100);
        p.set_palette(texture_clut);
        p.set_texture_page(texture_page);
    }
    // A zero-terminated text in guest RAM.
    u32 text(const std::string& s) {
        const u32 at = next_text;
        poke_string(at, s);
        next_text += ((u32)s.size() + 4) & ~3u;
        return at;
    }
    u32 text_id(u32 id, const std::string& s) {
        text_table.set(ctx, id, text(s));
        return id;
    }
    u32 arguments(std::initializer_list<s32> values) {
        u32 i = 0;
        for (s32 v : values) poke32(args_at + 4 * i++, (u32)v);
        return args_at;
    }
    // The packet emitter replaced by a recorder of what it is handed.
    void record_glyphs() {
        stub_at<font_glyph_emit_packets>([this](guest_context& c) {
            const glyph_quad q(c, c.a1());
            const text_layout s(c, c.a0());
            glyphs.push_back({(char)((u8)(q.u0() - texture_u) + 32), (s16)c.a2(), (s16)c.a3(), q.height(),
                              {s.corner_colour(0), s.corner_colour(1), s.corner_colour(2), s.corner_colour(3)}});
        });
    }
    std::string codes() const {
        std::string s;
        for (const auto& g : glyphs) s.push_back(g.code);
        return s;
    }
    // Lays a text out with the packet font the way the draw entries do.
    void draw(const std::string& s, u32 arguments = 0, u32 index = 3) {
        call<font_text_draw>(ctx, font_at, text(s), 0u, view_at, index, 0u, arguments);
    }
    u32 ot_link(u32 index) const { return peek32(ot_at + 4 * index) & 0xffffff; }

    // Mesh mode: a second font like the first with output mode 1, a
    // stand-in for mesh_instance_create that hands out one prepared
    // instance, and recorders for the game's mesh emitter, attaching and
    // releasing.
    static constexpr u32 mesh_font_at = 0x80160040, mesh_at = 0x80168000, mesh_prims_at = 0x80168100,
                         mesh_matrix_at = 0x80168f00;
    call_recorder mesh_log;
    font_descriptor mesh_font() {
        for (u32 b = 0; b < font_descriptor::record_size; b += 4) poke32(mesh_font_at + b, peek32(font_at + b));
        const font_descriptor f(ctx, mesh_font_at);
        f.set_output_mode(font_output_mesh);
        f.set_mesh_duration(-1);
        f.set_mesh_flags(0x2);
        f.set_mesh_update(0x80070200);
        f.set_mesh_anim(0x80070300);
        const mesh_instance m(ctx, mesh_at);
        m.set_primitives(mesh_prims_at);
        m.set_instance_matrix(mesh_matrix_at);
        m.set_vertex_capacity(99);
        m.set_primitive_capacity(99);
        mesh_log.watch(mesh_instance_create::address, mesh_at);
        mesh_log.watch(font_glyph_emit_mesh, 0, [](guest_context& c) {
            const mesh_instance m(c, mesh_at);
            m.set_primitive_capacity((u16)(m.primitive_capacity() + 1));
            m.set_vertex_capacity((u16)(m.vertex_capacity() + 4));
        });
        mesh_log.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address});
        return f;
    }
};
