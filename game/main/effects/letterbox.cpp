// The cutscene letterbox: two black bars close in from the top and the bottom,
// 8 lines a frame, until the visible band is 136 lines high, and open again the
// same way. While they move they are drawn as two packets; once the band has
// closed the world view's screen rectangle is narrowed to it instead, and it
// is widened to the full screen again as soon as the band starts to open.
#include <algorithm>

#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/gpu_packet.h"
#include "game/records/vram_rect.h"
#include "runtime/core/events.h"

namespace {

// The screen rectangle handed to view_set_rect, on the stack.
struct rect_frame : guest_record {
    static constexpr u32 record_size = 16 + vram_rect::record_size;
    GUEST_SUBRECORD(vram_rect, rect, 16);
    using guest_record::guest_record;
};

// The world view's rectangle: the full screen, or the band from row 52.
void set_view_rect(guest_context& ctx, bool band) {
    const render_view view(ctx, main_view(ctx));
    {
        guest_frame_of<rect_frame> frame(ctx);
        const vram_rect r = frame->rect();
        r.set_x(0);
        r.set_y(band ? letterbox_top : 0);
        r.set_w(512);
        r.set_h(band ? letterbox_band : letterbox_full);
        call<view_set_rect>(ctx, view, r.at, 0u, 0u);
    }
    view.set_centre_x((s16)(view.rect().w() >> 1));
    view.set_centre_y((s16)(view.rect().h() >> 1));
}

// Two bars outside a band `height` lines high, linked into entry 3 of the
// world view's table (the top bar first); none when the packet buffer is full.
void draw_bars(guest_context& ctx, s16 height) {
    const u32 w = packet_write_ptr(ctx);
    if (!(w + 2 * letterbox_bar_packet::record_size < packet_limit(ctx))) return;
    const s32 h = (letterbox_full - height) >> 1;
    const s32 tops[2] = {0, letterbox_full - h}, bottoms[2] = {h, letterbox_full};
    for (u32 k = 0; k < 2; ++k) {
        const letterbox_bar_packet bar(ctx, w + k * letterbox_bar_packet::record_size);
        bar.set_command(0x28000000u);
        bar.set_corner(0, screen_xy(0, tops[k]));
        bar.set_corner(1, screen_xy(512, tops[k]));
        bar.set_corner(2, screen_xy(0, bottoms[k]));
        bar.set_corner(3, screen_xy(512, bottoms[k]));
    }
    const letterbox_bar_packet top(ctx, w), bottom(ctx, w + letterbox_bar_packet::record_size);
    const render_view view(ctx, main_view(ctx));
    const u32 entry = view.ot_entry() + 4 * letterbox_ot_entry;
    const u32 old = guest_read32(ctx, entry);
    // Each tag counts its 5 words; only the low 24 bits of the entry change.
    constexpr u32 length = letterbox_bar_packet::words << 24;
    top.set_tag(length | (bottom.at & 0xffffffu));
    bottom.set_tag(length | (old & 0xffffffu));
    guest_write32(ctx, entry, (old & 0xff000000u) | (top.at & 0xffffffu));
    packet_write_ptr.set(ctx, w + 2 * letterbox_bar_packet::record_size);
}

}  // namespace

GUEST_FUNCTION(0x8008554c, letterbox_update, () -> void) {
    charge(ctx, 30);
    const letterbox_state s = letterbox(ctx);
    if (s.active() == 0) return;
    const s16 target = s.target();
    if (s.height() < target) {
        if (s.height() == letterbox_band) set_view_rect(ctx, false);
        s.set_height((s16)std::min<s32>(s.height() + 8, letterbox_full));
        draw_bars(ctx, s.height());
    } else if (target < s.height()) {
        s.set_height((s16)(s.height() - 8));
        if (target < s.height()) {
            draw_bars(ctx, s.height());
        } else {
            s.set_height(target);
            set_view_rect(ctx, true);
        }
    }
}
