// Handlers that elements share through the element table: a bare fade record
// from the heap, a timed open, the mode badge; and the number reader of the
// text box's colour codes.
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "game/records/font_record.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"

namespace {
hud_element current(guest_context& ctx) { return hud_element(ctx, current_hud_element(ctx)); }
}  // namespace

GUEST_FUNCTION(0x8003db74, element_fade_alloc, () -> void) {
    charge(ctx, 10);
    const u32 fade = call<heap_alloc_zeroed>(ctx, hud_fade::record_size, element_fade_tag);
    current(ctx).set_data(fade);
}

GUEST_FUNCTION(0x8003dba0, element_fade_free, () -> void) {
    charge(ctx, 10);
    call<heap_free>(ctx, current(ctx).data());
    current(ctx).set_data(0);
}

GUEST_FUNCTION(0x8003dd18, element_open_timed, () -> void) {
    charge(ctx, 12);
    const hud_element e = current(ctx);
    e.fade().set_countdown(e.countdown_preset());
    call<hud_fade_start>(ctx, e.level_preset(), (s16)hud_fade_steps);
}

// The text follows the element's level; the sprite is always at full strength.
GUEST_FUNCTION(0x8003dbcc, mode_badge_draw, () -> void) {
    charge(ctx, 40);
    const s32 level = current(ctx).fade().level();
    font_record(ctx, badge_font).set_colour(game_mode_word(ctx) == 2 ? 17 : 43);
    call<font_text_draw_id>(ctx, badge_font, badge_text, (u32)(4096 - level), main_view(ctx), hud_ot_index, 0, 0);
    const u32 p = packet_write_ptr(ctx);
    if (p + gpu_mode_sprite_packet::record_size >= packet_limit(ctx)) return;
    packet_write_ptr.set(ctx, p + gpu_mode_sprite_packet::record_size);
    const texture_slot_record image = hud_image(ctx, badge_slot);
    const gpu_mode_sprite_packet sprite(ctx, p);
    sprite.set_tag(5u << 24);
    sprite.set_draw_mode(0xe1000200 | (image.texture_page() & 0x9ff));
    sprite.set_command(0x66000000 | 0x808080);
    sprite.set_position(screen_xy(badge_x, badge_y));
    sprite.set_texcoord(image.corner0_word());
    sprite.set_size((u32)image.width() | ((u32)image.height() << 16));
    ot_link_chain(ctx, render_view(ctx, main_view(ctx)).ot_entry() + 4 * hud_ot_index, p, p);
}

// No sign and no digit limit; the sum wraps at 32 bits.
GUEST_FUNCTION(0x8003d608, text_number_read, (u32 text_pointer) -> u32) {
    charge(ctx, 8);
    const u32 start = guest_read32(ctx, text_pointer);
    u32 end = start;
    while (guest_read8(ctx, end) >= '0' && guest_read8(ctx, end) <= '9') {
        charge(ctx, 4);
        ++end;
    }
    guest_write32(ctx, text_pointer, end);
    u32 sum = 0, scale = 1;
    for (u32 at = end; at != start; --at) {
        charge(ctx, 6);
        sum += (u32)(guest_read8(ctx, at - 1) - '0') * scale;  // raw: the text's digits, read backwards
        scale *= 10;
    }
    return sum;
}
