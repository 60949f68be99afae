/*
 * Runs a double-buffered display: one area of video memory is shown while the other is drawn.
 * Setup crosses the two areas between the display and draw environments, and each flip moves both
 * to the other index, sends the order tables built since the last flip to the GPU and empties the
 * other set for the next frame. The packet memory is split in two the same way, so new packets do
 * not overwrite those being drawn. display_buffer_index ties all these pairs together and must
 * change for all of them at once.
 */
#include "game/kernel/display.h"

#include "game/library/firmware_stubs.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/vblank.h"
#include "game/library/gpu_lib.h"
#include "runtime/core/events.h"

namespace {
display_buffers buffers(guest_context& ctx) { return display_buffers(ctx, display_buffers_ptr(ctx)); }

void set_rect(const vram_rect& r, s32 x, s32 y, s32 w, s32 h) {
    r.set_x((s16)x);
    r.set_y((s16)y);
    r.set_w((s16)w);
    r.set_h((s16)h);
}

// Puts packet `prim` in front of what the table entry at `entry` points to.
void link_in_front(guest_context& ctx, u32 entry_at, u32 prim_at) {
    // The top byte of a tag is the packet's length and the low 24 bits the address of the next
    // one, so each side keeps its own length. With the entry at 0x00001000 and a packet at
    // 0x80102000 whose length is 5, the packet's tag becomes 0x05001000 and the entry 0x00102000.
    const prim_tag entry(ctx, entry_at), prim(ctx, prim_at);
    const u32 e = entry.word(), p = prim.word();
    prim.set_word((p & 0xff000000) | (e & 0x00ffffff));
    entry.set_word((e & 0xff000000) | (prim_at & 0x00ffffff));
}

// display_shutdown's frame: the variable holding the view view_destroy clears.
struct shutdown_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, view, 16);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x800a0854, display_init, (u32 mode_number) -> void) {
    const display_mode_entry mode = display_modes(ctx, mode_number);
    charge(ctx, 80);
    const display_buffers b = buffers(ctx);
    const u32 flags = mode.flags();
    const s32 width = mode.width(), height = mode.height();
    // A 24-bit pixel takes one and a half 16-bit units of video memory, so a width of 320 needs
    // 480 units to draw and clear. The display environments keep the plain width.
    const s32 draw_width = (flags & 2) ? (width * 3) >> 1 : width;
    const s32 ax = mode.area_a_x(), ay = mode.area_a_y(), bx = mode.area_b_x(), by = mode.area_b_y();
    // Environment 0 shows area a and draws into area b, environment 1 the reverse. Applying the
    // display and draw environments of one index therefore never draws into the visible area.
    call<display_env_set_defaults>(ctx, b.display(0).at, ax, ay, width, height);
    call<display_env_set_defaults>(ctx, b.display(1).at, bx, by, width, height);
    call<draw_env_set_defaults>(ctx, b.draw(0).at, bx, by, draw_width, height);
    call<draw_env_set_defaults>(ctx, b.draw(1).at, ax, ay, draw_width, height);
    for (u32 i = 0; i < 2; ++i) {
        // The offset chosen earlier is put into the new environments, so it outlasts a change of
        // mode.
        b.display(i).screen().set_x(screen_offset_x(ctx));
        b.display(i).screen().set_y(screen_offset_y(ctx));
    }
    call<video_mode_set>(ctx, 0);
    set_rect(b.rect(0), ax, ay, draw_width, height);
    set_rect(b.rect(1), bx, by, draw_width, height);
    for (u32 i = 0; i < 2; ++i) {
        b.display(i).set_interlace((flags & 1) ? 1 : 0);
        b.display(i).set_colour_24bit((flags & 2) ? 1 : 0);
    }
    // A plain store, so it has to come before display_on, which ORs its own bit into the state.
    b.set_state(1);
    b.set_mode_flags(flags);
    call<display_enable_background_clear>(ctx);
    call<display_set_clear_colour>(ctx, 0, 0, 0);
    display_buffer_index.set(ctx, 0);
    call<display_env_apply>(ctx, b.display(0).at);
    call<draw_env_apply>(ctx, b.draw(0).at);
    call<display_clear_all>(ctx);
    call<display_on>(ctx);
}

GUEST_FUNCTION(0x800a0b04, display_shutdown, () -> void) {
    charge(ctx, 20);
    call<gpu_sync>(ctx, 0);
    call<display_off>(ctx);
    buffers(ctx).set_state(0);
    // view_destroy unlinks the view: go on from its predecessor's new next.
    const render_view_list_head head = render_view_list(ctx);
    guest_frame_of<shutdown_frame> frame(ctx);
    for (u32 v = head.next(); v != head.at;) {
        const u32 before = render_view(ctx, v).prev();
        frame->set_view(v);
        call<view_destroy>(ctx, frame->view_address());
        charge(ctx, 8);
        v = render_view(ctx, before).next();
    }
}

// Ends a frame. The lists filled under the old index are drawn with the new draw environment,
// whose area has just left the screen, while the tables and packet half of the new index are made
// ready for filling.
GUEST_FUNCTION(0x800a0b80, display_flip, () -> void) {
    charge(ctx, 30);
    const u32 old = display_buffer_index(ctx), now = old ^ 1;
    display_buffer_index.set(ctx, now);
    const display_buffers b = buffers(ctx);
    call<display_env_apply>(ctx, b.display(now).at);
    call<draw_env_apply>(ctx, b.draw(now).at);

    const render_view_list_head head = render_view_list(ctx);
    for (u32 at = head.next(); at != head.at; at = render_view(ctx, at).next()) {
        const render_view v(ctx, at);
        const u32 n = v.ot_count();
        charge(ctx, 40);
        // The flag is held per buffer and only the old buffer's is cleared here. A change of a
        // view's area or offset must set it for both buffers, or the other one keeps its old
        // packets.
        if (v.packets_flags(old) & render_view::rebuild_packets) {
            call<prim_set_draw_area>(ctx, v.area_packet_address(old), v.area(old).at);
            call<prim_set_draw_offset>(ctx, v.offset_packet_address(old), v.offset_address(old));
            v.set_packets_flags(old, v.packets_flags(old) & ~render_view::rebuild_packets);
        }
        // A view without table entries has nothing to draw (entry n - 1 would
        // lie before its table).
        if (!(v.flags() & render_view::off_screen) && n >= 1) {
            // The table is chained backwards, so drawing starts at its last entry; with 4 entries
            // that is the table address + 12. Each link goes in front of the one before, so the
            // offset packet runs first, then the area packet, then the view's primitives.
            const u32 last = v.ot(old) + 4 * (n - 1);
            link_in_front(ctx, last, v.area_packet_address(old));
            link_in_front(ctx, last, v.offset_packet_address(old));
            call<gpu_draw_ot>(ctx, last);
        }
        // Done for off-screen views too: what was added to their tables is dropped and does not
        // pile up.
        call<ot_clear_reverse>(ctx, v.ot(now), n);
        v.set_ot_entry(v.ot(now));
    }
    // Without a packet buffer both pointers stay as they are. Otherwise writing starts over at the
    // beginning of the new half, so packets last only until their half comes round again.
    if (packet_buffers(ctx) != 0) {
        packet_write_ptr.set(ctx, packet_half_start(ctx, now));
        packet_limit.set(ctx, packet_half_limit(ctx, now));
    }
}

GUEST_FUNCTION(0x800a0e04, display_on, () -> void) {
    charge(ctx, 10);
    call<wait_vblank>(ctx, 0);
    call<gpu_set_display_enable>(ctx, 1);
    const display_buffers b = buffers(ctx);
    b.set_state(b.state() | display_buffers::display_is_on);
}

GUEST_FUNCTION(0x800a0e3c, display_off, () -> void) {
    charge(ctx, 10);
    call<wait_vblank>(ctx, 0);
    call<gpu_set_display_enable>(ctx, 0);
    const display_buffers b = buffers(ctx);
    b.set_state(b.state() & ~display_buffers::display_is_on);
}

GUEST_FUNCTION(0x800a0e74, display_enable_background_clear, () -> void) {
    charge(ctx, 5);
    const display_buffers b = buffers(ctx);
    // Both environments are set because flips alternate between them; setting one would clear only
    // every second frame.
    b.draw(0).set_clear_background(1);
    b.draw(1).set_clear_background(1);
}

GUEST_FUNCTION(0x800a0e88, display_set_clear_colour, (u32 red, u32 green, u32 blue) -> void) {
    charge(ctx, 12);
    const display_buffers b = buffers(ctx);
    for (u32 i = 0; i < 2; ++i) {
        b.draw(i).set_background_r((u8)red);
        b.draw(i).set_background_g((u8)green);
        b.draw(i).set_background_b((u8)blue);
    }
}

// Empties the views' order tables first, so nothing queued earlier is drawn over the cleared
// areas, then fills both areas with the background colour. Rectangle i is not the area draw
// environment i draws into, which makes no difference while display_set_clear_colour gives both
// the same colour.
GUEST_FUNCTION(0x800a0ebc, display_clear_all, () -> void) {
    charge(ctx, 20);
    const render_view_list_head head = render_view_list(ctx);
    for (u32 at = head.next(); at != head.at; at = render_view(ctx, at).next()) {
        call<view_clear_order_tables>(ctx, at);
        charge(ctx, 6);
    }
    const display_buffers b = buffers(ctx);
    for (u32 i = 0; i < 2; ++i) {
        const draw_env env = b.draw(i);
        call<wait_vblank>(ctx, 0);
        call<vram_fill_rect>(ctx, b.rect(i).at, env.background_r(), env.background_g(), env.background_b());
        call<gpu_sync>(ctx, 0);
    }
}

GUEST_FUNCTION(0x800a0f5c, display_set_screen_offset, (s16 x_offset, s16 y_offset) -> void) {
    charge(ctx, 20);
    s32 x = x_offset, y = y_offset;
    // Limits x to -8..16 and y to 0..16: a request of (-20, 30) is stored as (-8, 16). The
    // environments are only changed in memory here, and the next display_env_apply, normally at a
    // flip, makes the move visible.
    x = x < -8 ? -8 : (x > 16 ? 16 : x);
    y = y < 0 ? 0 : (y > 16 ? 16 : y);
    screen_offset_x.set(ctx, (s16)x);
    screen_offset_y.set(ctx, (s16)y);
    const display_buffers b = buffers(ctx);
    for (u32 i = 0; i < 2; ++i) {
        b.display(i).screen().set_x((s16)x);
        b.display(i).screen().set_y((s16)y);
    }
}

// Joins two packets so that the GPU list needs one link for both. The second must begin right
// where the first ends, as the longer length simply runs on over it. Its tag counts as one more
// word: lengths 5 and 4 give 10, while 8 and 8 give 17 and are refused with both packets
// unchanged. Link only the first afterwards, because the second loses its length and its next
// address.
GUEST_FUNCTION(0x800a0fc0, prim_merge_adjacent, (prim_tag first, prim_tag second) -> s32) {
    charge(ctx, 12);
    const u32 n = first.length() + second.length() + 1;
    if (n > 16) return -1;
    first.set_length((u8)n);
    second.set_word(0);  // reads as a GPU no-operation inside the merged packet
    return 0;
}

GUEST_FUNCTION(0x800a1040, packet_buffers_alloc, (u32 size) -> u32) {
    charge(ctx, 20);
    const u32 base = call<heap_alloc>(ctx, size, packet_buffers_heap_tag);
    packet_buffers.set(ctx, base);
    if (base == 0) return 2;
    // For a size of 0x8000 the first half ends at base + 0x4000, where the second begins.
    const u32 half = size >> 1;
    packet_half_start.set(ctx, 0, base);
    packet_half_limit.set(ctx, 0, base + half);
    packet_half_start.set(ctx, 1, base + half);
    packet_half_limit.set(ctx, 1, base + size);
    // Writing has to start in the half of the current index. In the other one, the next flip would
    // rewind the pointer onto packets it has just sent to be drawn.
    const u32 i = display_buffer_index(ctx) & 1;
    packet_write_ptr.set(ctx, packet_half_start(ctx, i));
    packet_limit.set(ctx, packet_half_limit(ctx, i));
    return 0;
}

GUEST_FUNCTION(0x800a10cc, packet_buffers_free, () -> void) {
    charge(ctx, 16);
    // Nothing to free when no buffer was allocated.
    if (packet_buffers(ctx) != 0) call<heap_free>(ctx, packet_buffers(ctx));
    // Zero here keeps display_flip from restoring the pointers, and a zero limit makes the packet
    // writers' space check fail, so they return 3 and write nothing.
    packet_buffers.set(ctx, 0);
    for (u32 i = 0; i < 2; ++i) {
        packet_half_start.set(ctx, i, 0);
        packet_half_limit.set(ctx, i, 0);
    }
    packet_write_ptr.set(ctx, 0);
    packet_limit.set(ctx, 0);
}
