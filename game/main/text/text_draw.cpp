// The draw entries of the font text library: one call per text, by address
// or by text id, with or without formatting codes, into a render view; and
// the two measuring entries that hand a measured block to a caller that
// draws the same text every frame.
#include "game/declarations/main/effects/effects.h"
#include "game/main/text/text_internal.h"

using namespace text_detail;

namespace {
// The layout routine of an entry on its text (and arguments).
enum class layout_kind { string, string_id, plain, plain_id };

u32 lay_out(guest_context& ctx, layout_kind kind, const text_layout& state, u32 text, u32 arguments) {
    switch (kind) {
    case layout_kind::string: return call<text_layout_string>(ctx, state, text, arguments);
    case layout_kind::string_id: return call<text_layout_string_id>(ctx, state, text, arguments);
    case layout_kind::plain: return call<text_layout_plain>(ctx, state, text);
    case layout_kind::plain_id: return call<text_layout_plain_id>(ctx, state, text);
    }
    return 0;
}

text_layout state_for(guest_context& ctx, const font_descriptor& font) {
    return text_layout(ctx, font.output_mode() != font_output_packets ? text_mesh_state : text_packet_state);
}

void draw(guest_context& ctx, layout_kind kind, const font_descriptor& font, u32 text, u32 output, u32 view,
          u32 index, u32 kept, u32 arguments) {
    const text_layout state = state_for(ctx, font);
    call<text_layout_begin>(ctx, state, font, output);
    u32 made = 0;
    if (measuring(state)) {
        if (kept != 0) {
            call<font_text_mesh_build_measured>(ctx, state, kept);
        } else {
            lay_out(ctx, kind, state, text, arguments);
            made = call<font_text_mesh_build>(ctx, state);
        }
    }
    lay_out(ctx, kind, state, text, arguments);
    call<font_text_mesh_place>(ctx, state, view, index);
    if (made != 0) call<font_text_mesh_free>(ctx, made);
}

u32 measure(guest_context& ctx, layout_kind kind, const font_descriptor& font, u32 text, u32 arguments) {
    const text_layout state = state_for(ctx, font);
    call<text_layout_begin>(ctx, state, font, 0u);
    u32 block = 0;
    if (measuring(state)) {
        lay_out(ctx, kind, state, text, arguments);
        block = call<font_text_mesh_build>(ctx, state);
    }
    // Preparing the output made a mesh instance in mesh mode that nothing
    // draws: release it.
    if (font.output_mode() == font_output_mesh && state.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, state.mesh());
        state.set_mesh(0);
    }
    return block;
}
}  // namespace

GUEST_FUNCTION(0x8009359c, font_text_draw,
               (font_descriptor font, u32 text, u32 output, u32 view, u32 index, u32 kept, u32 arguments) -> void) {
    charge(ctx, 30);
    draw(ctx, layout_kind::string, font, text, output, view, index, kept, arguments);
}

GUEST_FUNCTION(0x80093698, font_text_draw_plain,
               (font_descriptor font, u32 text, u32 output, u32 view, u32 index, u32 kept) -> void) {
    charge(ctx, 30);
    draw(ctx, layout_kind::plain, font, text, output, view, index, kept, 0);
}

GUEST_FUNCTION(0x80093780, font_text_draw_id,
               (font_descriptor font, u32 text_id, u32 output, u32 view, u32 index, u32 kept, u32 arguments) -> void) {
    charge(ctx, 30);
    draw(ctx, layout_kind::string_id, font, text_id, output, view, index, kept, arguments);
}

GUEST_FUNCTION(0x8009387c, font_text_draw_plain_id,
               (font_descriptor font, u32 text_id, u32 output, u32 view, u32 index, u32 kept) -> void) {
    charge(ctx, 30);
    draw(ctx, layout_kind::plain_id, font, text_id, output, view, index, kept, 0);
}

GUEST_FUNCTION(0x80093460, font_text_mesh_create_id, (font_descriptor font, u32 text_id, u32 arguments) -> u32) {
    charge(ctx, 24);
    return measure(ctx, layout_kind::string_id, font, text_id, arguments);
}

GUEST_FUNCTION(0x80093504, font_text_mesh_create_plain_id, (font_descriptor font, u32 text_id) -> u32) {
    charge(ctx, 24);
    return measure(ctx, layout_kind::plain_id, font, text_id, 0);
}
