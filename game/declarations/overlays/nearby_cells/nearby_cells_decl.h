// The nearby-cells ground wave (`nearby_cells_cache`): once, it gathers the
// world mesh vertices near a centre and saves their heights; then, once a
// frame, it moves a widening ring of them vertically (the height growing,
// then dying away), hits the objects inside the ring and can push them
// outwards; past its end radius it puts every vertex back and frees its
// arrays. Six images carry the step and the free; only tovak4e's heap tags
// are known, so only its collect has a body.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/long_vector.h"
#include "game/records/nearby_cells_params.h"
#include "game/records/nearby_cells_record.h"

namespace nearby_cells {
// Routine distances from the collect routine.
constexpr u32 step_at = 0x1cc, free_at = 0x520;
constexpr u32 gather_options = 2;  // skip vertices whose height differs from the centre's by more than the limit
constexpr s32 gather_height_limit = 150;
constexpr u32 largest_capacity = 0x1fffffff;  // capacity x 8 bytes still fits a word
constexpr u32 push_lock = 30;
constexpr u16 hit_info = 6;
constexpr u32 push_strength_mask = 0xfff, push_strength_shift = 7;
constexpr u32 amplitude_shift = 10;
}  // namespace nearby_cells

// One image's copy: its collect routine (step and free follow).
struct nearby_cells_layout {
    image_ref image;
    u32 collect;
    constexpr u32 at(u32 distance) const { return collect + distance; }
};

// The heap tags (texts of the image) of the record and the three arrays.
struct nearby_cells_tags {
    u32 record, full, saved, trimmed;
};

constexpr bool nearby_cells_layout_fits(const nearby_cells_layout& l) {
    return l.collect % 4 == 0 && l.at(nearby_cells::free_at) < l.image.size;
}

// image, collect routine
#define QEL_NEARBY_CELLS_IMAGES(X) \
    X(tovak4e, 0x116a0)            \
    X(tovak5a, 0x1912c)            \
    X(tovak6b, 0x14aec)            \
    X(tovak6c, 0xd548)             \
    X(tovak6d, 0xc5cc)             \
    X(ti, 0x2ad6c)

#define QEL_NEARBY_CELLS_DECLARE(ov, first)                                                                   \
    inline constexpr nearby_cells_layout nearby_cells_in_##ov{ov##_image, first};                             \
    static_assert(nearby_cells_layout_fits(nearby_cells_in_##ov));                                            \
    GUEST_OVERLAY_DECLARE(ov, first + nearby_cells::step_at, nearby_cells_step_##ov,                          \
                          (nearby_cells_record record) -> void);                                              \
    GUEST_OVERLAY_DECLARE(ov, first + nearby_cells::free_at, nearby_cells_free_##ov,                          \
                          (nearby_cells_record record) -> void);
QEL_NEARBY_CELLS_IMAGES(QEL_NEARBY_CELLS_DECLARE)
#undef QEL_NEARBY_CELLS_DECLARE

inline constexpr nearby_cells_tags nearby_cells_tags_tovak4e{0x43c, 0x448, 0x460, 0x470};
static_assert(image_fits<u32>(tovak4e_image, nearby_cells_tags_tovak4e.trimmed));
GUEST_OVERLAY_DECLARE(tovak4e, nearby_cells_in_tovak4e.collect, nearby_cells_collect_tovak4e,
                      (long_vector centre, nearby_cells_params params) -> u32);
// tovak6d's collect (its heap tags are not known) runs as the image's code.
GUEST_OVERLAY_IMPORT(tovak6d, nearby_cells_in_tovak6d.collect, nearby_cells_collect_tovak6d,
                     (long_vector centre, nearby_cells_params params) -> u32, image_data, "its heap tags in this image are not known");

#define QEL_NEARBY_CELLS_ROWS(ov) nearby_cells_step_##ov::offset, nearby_cells_free_##ov::offset

// The one body of each routine. Collect answers the new record, or 0 when a
// block could not be had (nothing stays allocated then).
u32 nearby_cells_collect(guest_context& ctx, const image_ref& image, const nearby_cells_tags& tags,
                         const long_vector& centre, const nearby_cells_params& params);
void nearby_cells_step(guest_context& ctx, const nearby_cells_record& record);
void nearby_cells_free(guest_context& ctx, const nearby_cells_record& record);
