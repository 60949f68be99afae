// The texture scroller's two routines and their rows in tovak4b and tovak4c.
#include "game/declarations/overlays/texture_scroll/texture_scroll_decl.h"

#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/render_view.h"
#include "game/records/vram_rect.h"
#include "game/records/world_material.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"

namespace {
// The update reserves room for three packets at once: the guard row and the two pieces of the
// wrapped picture.
constexpr u32 copy_packet_bytes = 24, copy_packets = 3;

// Guest stack frame of the update; its one rectangle is refilled for each copy, so its contents
// last until the next copy_packet call.
struct scroll_frame : guest_record {
    static constexpr u32 record_size = 16 + vram_rect::record_size;
    GUEST_SUBRECORD(vram_rect, rect, 16);
    using guest_record::guest_record;
};

// Where a material's picture starts in VRAM, in halfwords, and its depth.
struct strip_place {
    s32 x, y;
    u32 depth;  // 0 4-bit, 1 8-bit, 2 16-bit; 3 shifts as the guest's count does
};

// The slot table holds one guest address per material, hence the step of 4 bytes.
world_material material(guest_context& ctx, u32 index) {
    return world_material(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * index));
}

// The page's low four bits count 64-halfword columns, bit 4 adds 256 rows and bits 7 and 8 give
// the depth. Page 0x95 with page_x 32 gives depth 1 and x = 5 * 64 + (32 >> 1) = 336, with y
// starting at 256.
strip_place place_of(const world_material& m) {
    const u32 page = m.page();
    const u32 depth = (page >> 7) & 3u;
    return {(s32)((page & 15u) * 64) + (s32)guest_srl(m.page_x(), 2u - depth), (s32)((page & 0x10u) * 16) + m.page_y(),
            depth};
}

// Fills the copy packet at `p` and links it behind the view's last table entry.
void copy_packet(guest_context& ctx, const vram_rect& rect, u32 p, s32 x, s32 y, s32 w, s32 h, s32 to_x, s32 to_y) {
    rect.set_x((s16)x);
    rect.set_y((s16)y);
    rect.set_w((s16)w);
    rect.set_h((s16)h);
    // The packet must be built before it is linked, because the link keeps the top byte of its
    // first word and replaces the low 24 bits.
    call<prim_set_vram_copy>(ctx, p, rect, (u32)to_x, (u32)to_y);
    const render_view view(ctx, main_view(ctx));
    const u32 entry = view.ot_entry() + 4u * (u32)view.ot_count() - 4u;
    const u32 e = guest_read32(ctx, entry);
    // The packet takes over the entry's old successor before the entry points to it, so nothing
    // already in the list is lost and the packet linked last is reached first.
    guest_write32(ctx, p, (guest_read32(ctx, p) & 0xff000000u) | (e & 0x00ffffffu));
    guest_write32(ctx, entry, (e & 0xff000000u) | (p & 0x00ffffffu));
}
}  // namespace

// Speed and offset are rows with a 12-bit fraction: a speed of 4096 moves one row per advancing
// update, and a negative speed scrolls the other way.
void texture_scroll_init(const texture_scroll& scroll, s32 speed, u32 source, u32 destination) {
    scroll.set_source(source);
    scroll.set_destination(destination);
    scroll.set_speed(speed);
    scroll.set_offset(0);
}

void texture_scroll_update(guest_context& ctx, const texture_scroll_layout& l, const texture_scroll& scroll,
                           u32 advance) {
    charge(ctx, 60);
    const world_material s = material(ctx, scroll.source()), d = material(ctx, scroll.destination());
    if (advance != 0) scroll.set_offset(scroll.offset() + scroll.speed());
    const s32 h1 = s.height();
    const s32 full = h1 << 12;
    // Each bound is corrected once, so a step must not exceed the height. With height 64, offset
    // -4096 becomes 258048, row 63. An offset equal to the full height stays and shows the same
    // picture as 0.
    if (scroll.offset() < 0) scroll.set_offset(scroll.offset() + full);
    if (scroll.offset() > full) scroll.set_offset(scroll.offset() - full);

    const strip_place from = place_of(s), to = place_of(d);
    const u32 texels = 4u >> to.depth;  // per halfword; 0 at depth 3, as the guest computes it
    // Gives one halfword more than the whole halfwords in width + 1: at depth 0 a width of 63
    // gives 68 >> 2 = 17, and 62 gives 16.
    const s32 w = (s32)guest_srl((d.width() + 1u + texels) & (0u - texels), 2u - to.depth);
    const s32 h2 = d.height();
    const s32 r = scroll.offset() >> 12;

    const u32 p = packet_write_ptr(ctx);
    // The offset has already moved by now, so a skipped copy doesn't hold the scroll back.
    if (!(p + copy_packet_bytes * copy_packets < packet_limit(ctx))) return;  // full: drawn next frame
    packet_write_ptr.set(ctx, p + copy_packet_bytes * copy_packets);

    // The guard row below the area: a source height of 0 divides by zero
    // in the game, which reports the break and takes the dividend.
    if (h1 == 0) guest_break(ctx, l.image.address(l.update));
    const s32 guard = guest_sdiv(r - 1, h1).rem;
    guest_frame_of<scroll_frame> frame(ctx);
    const vram_rect rect = frame->rect();
    copy_packet(ctx, rect, p, from.x, from.y + guard, w, 1, to.x, to.y + h2);
    // With both heights 64 and r = 10, source rows 0..9 land on rows 54..63, rows 10..63 land on
    // 0..53, and the guard repeats row 9 below. Zero-height pieces are left out; their reserved
    // bytes stay unused.
    if (r != 0) copy_packet(ctx, rect, p + copy_packet_bytes, from.x, from.y, w, r, to.x, to.y + h2 - r);
    if (h2 - r != 0) copy_packet(ctx, rect, p + 2 * copy_packet_bytes, from.x, from.y + r, w, h2 - r, to.x, to.y);
}

// The init row charges its cost here, while the update charges inside its shared body.
#define QEL_TEXTURE_SCROLL_ROW_BODIES(ov)                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, texture_scroll_in_##ov.init, texture_scroll_init_##ov,                    \
                           (texture_scroll scroll, s32 speed, u32 source, u32 destination) -> void) {    \
        charge(ctx, 5);                                                                                   \
        texture_scroll_init(scroll, speed, source, destination);                                         \
    }                                                                                                     \
    GUEST_OVERLAY_FUNCTION(ov, texture_scroll_in_##ov.update, texture_scroll_update_##ov,                \
                           (texture_scroll scroll, u32 advance) -> void) {                               \
        texture_scroll_update(ctx, texture_scroll_in_##ov, scroll, advance);                             \
    }
QEL_TEXTURE_SCROLL_ROW_BODIES(tovak4b)
QEL_TEXTURE_SCROLL_ROW_BODIES(tovak4c)
#undef QEL_TEXTURE_SCROLL_ROW_BODIES
