// Level work buffers: the three zeroed heap buffers a level that holds the
// ranged attacker keeps while it runs (the trail's vertex and primitive
// tables and the trail mesh asset's primitive data). The module is linked
// into seven level images; one body works on the layout of each.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/overlay_list_decl.h"
#include "game/declarations/overlays/tovak1_run_decl.h"
#include "game/records/level_buffer_pair.h"
#include "game/records/mesh_asset.h"

namespace level_buffers {
constexpr u32 vertex_bytes = 5152;     // 161 x 4 vertices of 8 bytes
constexpr u32 primitive_bytes = 5376;  // 168 records of 32 bytes
constexpr u32 asset_bytes = 5376;
constexpr u32 tag_stride = 16;         // tags A, B, C: heap tag texts, 16 bytes apart
}  // namespace level_buffers

// One image's copy: its two functions and its data. The three pointer words,
// the pair record and the trail mesh asset follow each other from `pointers`.
struct level_buffers_layout {
    image_ref image;
    u32 alloc, free;  // function offsets
    u32 tags;         // tag A; B and C follow at tag_stride
    u32 pointers;     // pointer words A, B, C
    constexpr u32 tag(u32 i) const { return tags + level_buffers::tag_stride * i; }
    constexpr u32 pointer(u32 i) const { return pointers + 4 * i; }
    constexpr u32 pair() const { return pointers + 12; }
    constexpr u32 asset() const { return pointers + 24; }
};

template <const level_buffers_layout& L>
constexpr bool level_buffers_layout_fits() {
    return image_fits<u32>(L.image, L.pointers, 3) && image_fits<level_buffer_pair>(L.image, L.pair()) &&
           image_fits<mesh_asset>(L.image, L.asset()) && L.tags + 3 * level_buffers::tag_stride <= L.pointers &&
           L.alloc % 4 == 0 && L.free % 4 == 0 && L.alloc < L.free && L.free < L.image.size;
}

// The copy in tovak1: the base row the other images' rows derive from.
inline constexpr level_buffers_layout level_buffers_in_tovak1{
    .image = tovak1_image, .alloc = 0x6590, .free = 0x6634, .tags = 0x5dc, .pointers = 0x2a45c};

// An image's row: the base row moved. The tags lie ahead of the code.
constexpr level_buffers_layout level_buffers_moved(const image_ref& image, const image_shift& s) {
    const level_buffers_layout& b = level_buffers_in_tovak1;
    return {.image = image,
            .alloc = s.code_at(b.alloc),
            .free = s.code_at(b.free),
            .tags = s.early_data_at(b.tags),
            .pointers = s.data_at(b.pointers)};
}

// The other images: the run's shifts from tovak1.
inline constexpr level_buffers_layout level_buffers_in_tovak2a =
    level_buffers_moved(tovak2a_image, tovak1_run_in_tovak2a);
inline constexpr level_buffers_layout level_buffers_in_tovak2b =
    level_buffers_moved(tovak2b_image, tovak1_run_in_tovak2b);
inline constexpr level_buffers_layout level_buffers_in_tovak3c =
    level_buffers_moved(tovak3c_image, tovak1_run_in_tovak3c);
inline constexpr level_buffers_layout level_buffers_in_tovak3d =
    level_buffers_moved(tovak3d_image, tovak1_run_in_tovak3d);
inline constexpr level_buffers_layout level_buffers_in_tovak3f =
    level_buffers_moved(tovak3f_image, tovak1_run_in_tovak3f);
inline constexpr level_buffers_layout level_buffers_in_tovak4c =
    level_buffers_moved(tovak4c_image, tovak1_run_in_tovak4c);
static_assert(level_buffers_layout_fits<level_buffers_in_tovak1>());
static_assert(level_buffers_layout_fits<level_buffers_in_tovak2a>());
static_assert(level_buffers_layout_fits<level_buffers_in_tovak2b>());
static_assert(level_buffers_layout_fits<level_buffers_in_tovak3c>());
static_assert(level_buffers_layout_fits<level_buffers_in_tovak3d>());
static_assert(level_buffers_layout_fits<level_buffers_in_tovak3f>());
static_assert(level_buffers_layout_fits<level_buffers_in_tovak4c>());

// Every copy, for code and tests that treat them alike.
inline constexpr const level_buffers_layout* level_buffers_layouts[] = {
    &level_buffers_in_tovak1,  &level_buffers_in_tovak2a, &level_buffers_in_tovak2b, &level_buffers_in_tovak3c,
    &level_buffers_in_tovak3d, &level_buffers_in_tovak3f, &level_buffers_in_tovak4c,
};

// The one body of each function.
void level_buffers_alloc_in(guest_context& ctx, const level_buffers_layout& l);
void level_buffers_free_in(guest_context& ctx, const level_buffers_layout& l);

// The rows (tovak2a names its copy `_alt`).
GUEST_OVERLAY_DECLARE(tovak1, 0x6590, level_buffers_alloc, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x6634, level_buffers_free, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x1c30, level_buffers_alloc_alt, () -> void);
GUEST_OVERLAY_DECLARE(tovak2a, 0x1cd4, level_buffers_free_alt, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x1910, level_buffers_alloc_tovak2b, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0x19b4, level_buffers_free_tovak2b, () -> void);
GUEST_OVERLAY_DECLARE(tovak3c, 0x1618, level_buffers_alloc_tovak3c, () -> void);
GUEST_OVERLAY_DECLARE(tovak3c, 0x16bc, level_buffers_free_tovak3c, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0x18d4, level_buffers_alloc_tovak3d, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0x1978, level_buffers_free_tovak3d, () -> void);
GUEST_OVERLAY_DECLARE(tovak3f, 0x11d8, level_buffers_alloc_tovak3f, () -> void);
GUEST_OVERLAY_DECLARE(tovak3f, 0x127c, level_buffers_free_tovak3f, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x79c0, level_buffers_alloc_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x7a64, level_buffers_free_tovak4c, () -> void);

