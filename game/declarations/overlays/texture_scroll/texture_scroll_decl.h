// The texture scroller: a pair of routines (not a class) that a level class
// calls on a `texture_scroll` record in its private block. The update
// rewrites the destination area every frame with VRAM copies of the source
// strip, rotated by the offset, plus a guard row below it, linked at the last
// entry of the world view's ordering table. tovak4b and tovak4c carry it; it
// reads no image data.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/texture_scroll_record.h"

struct texture_scroll_layout {
    image_ref image;
    u32 init, update;
};

// The copy in tovak4b: the base row the other image's row derives from.
inline constexpr texture_scroll_layout texture_scroll_in_tovak4b{
    .image = tovak4b_image, .init = 0x515c, .update = 0x5170};

// An image's row: the base row moved.
constexpr texture_scroll_layout texture_scroll_moved(const image_ref& image, const image_shift& s) {
    const texture_scroll_layout& b = texture_scroll_in_tovak4b;
    return {.image = image, .init = s.code_at(b.init), .update = s.code_at(b.update)};
}
inline constexpr texture_scroll_layout texture_scroll_in_tovak4c =
    texture_scroll_moved(tovak4c_image, {.code = 0xcc8});
constexpr bool texture_scroll_layout_fits(const texture_scroll_layout& l) {
    const u32 rows[] = {l.init, l.update};
    return image_rows_ordered(l.image, rows);
}
static_assert(texture_scroll_layout_fits(texture_scroll_in_tovak4b) &&
              texture_scroll_layout_fits(texture_scroll_in_tovak4c));

#define QEL_TEXTURE_SCROLL_DECLARE(ov)                                                                  \
    GUEST_OVERLAY_DECLARE(ov, texture_scroll_in_##ov.init, texture_scroll_init_##ov,                   \
                          (texture_scroll scroll, s32 speed, u32 source, u32 destination) -> void);    \
    GUEST_OVERLAY_DECLARE(ov, texture_scroll_in_##ov.update, texture_scroll_update_##ov,               \
                          (texture_scroll scroll, u32 advance) -> void);
QEL_TEXTURE_SCROLL_DECLARE(tovak4b)
QEL_TEXTURE_SCROLL_DECLARE(tovak4c)
#undef QEL_TEXTURE_SCROLL_DECLARE

#define QEL_TEXTURE_SCROLL_ROWS(ov) texture_scroll_init_##ov::offset, texture_scroll_update_##ov::offset

// The one body of each routine; `l` names the update's address for the
// division fault report.
void texture_scroll_init(const texture_scroll& scroll, s32 speed, u32 source, u32 destination);
void texture_scroll_update(guest_context& ctx, const texture_scroll_layout& l, const texture_scroll& scroll,
                           u32 advance);
