// Level 6d's closing text roll: 214 lines of 12 pixels enter at the bottom
// of the screen and leave at the top, softened over the top and bottom 16
// pixels, one pixel about every 2.1 frames. Each line is drawn twice, in the
// image's two styles. The roll never ends: once its last line has left, the
// scroll keeps counting and nothing is drawn.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/overlays/level_6/tovak6d_parts.h"
#include "game/records/font_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/text_roll_block.h"

using namespace tovak6d_data;

namespace {

constexpr s32 screen_bottom = 240, line_height = 12, edge = 16;
constexpr s32 step = 2808, pixel = 5880;
constexpr u16 heading_bit = 0x8000, text_mask = 0x7fff;
constexpr u16 plain_colour = 1, heading_colour = 8;

text_roll_block block_of(guest_context& ctx) {
    return text_roll_block(ctx, game_object(ctx, current_object(ctx)).private_block());
}

// How far a line at y has faded into the top or bottom edge.
u32 edge_value(s32 y) {
    if (y < edge) return (u32)(edge - y) * 256;
    if (y > screen_bottom - edge) return (u32)(y - (screen_bottom - edge)) * 256;
    return 0;
}

void draw_line(guest_context& ctx, u16 entry, s32 y) {
    const u32 fade = edge_value(y);
    for (u32 k = 0; k < 2; ++k) {
        const font_descriptor style(ctx, tovak6d_image.address(roll_styles[k]));
        if (k == 0) style.set_colour((entry & heading_bit) ? heading_colour : plain_colour);
        style.set_box_y((u16)y);
        call<font_text_draw_id>(ctx, style, (u32)(entry & text_mask), fade, main_view(ctx), k + 1, 0u, 0u);
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6d, 0xab70, text_roll_create, () -> void) {
    charge(ctx, 6);
    const text_roll_block b = block_of(ctx);
    b.set_fraction(0);
    b.set_top_y(screen_bottom);
}

GUEST_OVERLAY_FUNCTION(tovak6d, 0xab90, text_roll_update, () -> void) {
    charge(ctx, 20);
    const text_roll_block b = block_of(ctx);
    s32 y = b.top_y(), first = 0;
    if (y < 0) {
        first = -y / line_height;
        y += line_height * first;
    }
    if (y < screen_bottom && first < (s32)roll_line_count) {
        for (u32 line = (u32)first; y < screen_bottom && line < roll_line_count; ++line, y += line_height) {
            charge(ctx, 30);
            const u16 entry = (u16)guest_read16(ctx, tovak6d_image.address(roll_lines + 2 * line));
            if (entry != 0) draw_line(ctx, entry, y);
        }
    }
    // A pixel's worth of steps moves the roll up by one.
    s32 fraction = b.fraction() + step;
    if (fraction >= pixel) fraction -= pixel, b.set_top_y(b.top_y() - 1);
    b.set_fraction(fraction);
}
