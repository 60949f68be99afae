// The blinking icon element: a two-layer icon of two texture images anchored
// by its bottom-right corner. Opened, it lights at the element's open level
// and blinks (dims to a quarter over 15 frames, jumps back) with a sound at
// each dimming while more than 20 frames of its display time remain; when its
// display time runs out it fades out over 15 frames.
#include "game/kernel/display.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/events.h"

namespace {
hud_element current(guest_context& ctx) { return hud_element(ctx, current_hud_element(ctx)); }

constexpr u32 quad_command = 0x2e000000;  // textured four-point polygon, semi-transparent, blended
constexpr s16 fade_steps = 15;
constexpr s16 sound_above = 20;           // frames of display time that still get a blink sound

// Each channel of a colour-table entry (R, G, B bytes) times level >> 12.
u32 scaled(u32 colour, s32 level) {
    u32 out = 0;
    for (u32 i = 0; i < 24; i += 8) out |= (u32)((((s32)((colour >> i) & 0xff) * level) >> 12) & 0xff) << i;
    return out;
}

// The texture page with its semi-transparency bits: additive or average.
u16 page_additive(u16 page) { return (u16)((page & 0x19f) | 0x20); }
u16 page_average(u16 page) { return (u16)(page & 0x19f); }

void set_page(const gpu_flat_textured_quad_packet& q, u16 page) { q.set_uv1((q.uv1() & 0xffff) | (u32)page << 16); }
}  // namespace

GUEST_FUNCTION(0x8003d678, blink_icon_setup, () -> void) {
    charge(ctx, 8);
    const hud_element e = current(ctx);
    e.set_data(blink_icon.address);
    e.set_flags(e.flags() | hud_element_bits::active);
}

GUEST_FUNCTION(0x8003d698, blink_icon_clear, () -> void) {
    charge(ctx, 8);
    const hud_element e = current(ctx);
    e.set_data(0);
    e.set_flags(e.flags() & ~hud_element_bits::active);
}

// Writes the icon's own record, not the element's data.
GUEST_FUNCTION(0x8003db24, blink_icon_open, () -> void) {
    charge(ctx, 14);
    const hud_element e = current(ctx);
    const blink_icon_state icon = blink_icon(ctx);
    if (icon.active() == 0) {
        icon.fade().set_steps(0);
        icon.set_active(1);
        icon.fade().set_level(e.level_preset());
    }
    icon.fade().set_countdown(e.countdown_preset());
    e.set_timer(0);
}

GUEST_FUNCTION(0x8003d6b8, blink_icon_draw, () -> void) {
    charge(ctx, 60);
    const hud_element e = current(ctx);
    const blink_icon_state icon = blink_icon(ctx);
    const hud_fade fade = icon.fade();
    const s32 level = fade.level();
    const u32 colour_a = scaled(reticle_colours(ctx, blink_icon_colour_a), level);
    const u32 colour_b = icon.active() != 0 ? reticle_colours(ctx, blink_icon_colour_b) & 0xffffff
                                            : scaled(reticle_colours(ctx, blink_icon_colour_b), level);
    if (icon.active() != 0) {
        if (fade.countdown() == 1) {
            icon.set_active(0);
            fade.set_countdown(-1);
        }
    }
    // Once its time is up the icon fades from whatever level the blink had reached.
    if (icon.active() != 0 && fade.steps() == 0) {
        if (level == e.level_preset()) {
            call<hud_fade_start>(ctx, (s16)(e.level_preset() >> 2), fade_steps);
            if (fade.countdown() > sound_above) call<sound_play>(ctx, blink_icon_sound, 0, 0, 0, 0);
        } else {
            fade.set_level(e.level_preset());
        }
    }
    if (icon.active() == 0 && fade.target() != 0) {
        fade.set_target(0);
        fade.set_steps(fade_steps);
    }
    if (level == 0) return;

    constexpr u32 size = gpu_flat_textured_quad_packet::record_size;
    const u32 p = packet_write_ptr(ctx);
    if (!(p + 3 * size < packet_limit(ctx))) return;
    const texture_slot_record base = hud_image(ctx, blink_icon_slot), top = hud_image(ctx, blink_icon_top_slot);
    const s32 right = icon.right(), bottom = icon.bottom();
    const s32 left = right - ((3 * (s32)base.width()) >> 2), upper = bottom - ((3 * (s32)base.height()) >> 2);

    const gpu_flat_textured_quad_packet first(ctx, p);
    first.set_tag(9u << 24);
    first.set_command(quad_command | colour_b);
    first.set_image_rectangle(left, upper, right - left, bottom - upper, base);
    set_page(first, page_additive(base.texture_page()));
    u32 last = p;
    if (icon.active() != 0) {
        // A black copy at average blending darkens what lies behind the icon.
        const gpu_flat_textured_quad_packet shade(ctx, p + size);
        for (u32 i = 0; i < size; i += 4) guest_write32(ctx, shade.at + i, guest_read32(ctx, first.at + i));
        shade.set_command(quad_command);
        set_page(shade, page_average(base.texture_page()));
        first.set_tag((first.tag() & 0xff000000) | (shade.at & 0xffffff));
        last = shade.at;
    }
    const gpu_flat_textured_quad_packet glow(ctx, last + size);
    for (u32 i = 0; i < size; i += 4) guest_write32(ctx, glow.at + i, guest_read32(ctx, last + i));
    glow.set_command(quad_command | colour_a);
    glow.set_uv0(top.corner0_word());
    glow.set_uv1(top.corner1_word());
    glow.set_uv2(top.corner2());
    glow.set_uv3(top.corner3());
    set_page(glow, page_additive(top.texture_page()));
    const gpu_flat_textured_quad_packet previous(ctx, last);
    previous.set_tag((previous.tag() & 0xff000000) | (glow.at & 0xffffff));
    ot_link_chain(ctx, hud_ot_entry(ctx), p, glow.at);
    packet_write_ptr.set(ctx, glow.at + size);
}
