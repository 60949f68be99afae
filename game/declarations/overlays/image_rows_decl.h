// The function rows of every image, gathered from the modules that place them.
//
// Each module registers, in its own <module>_image_rows.cpp, the rows it
// places in each image that carries it:
//
//   IMAGE_ROWS(tovak2a, QEL_LAMP_ROWS(tovak2a));
//
// The list is sorted and checked at build time (inside the image, aligned, no
// row twice) and lands in a linker section, as the functions' own records do;
// no header names every module. An image's whole list, `<image>_rows` (for
// example `tovak2a_rows`), is every registered list of that image merged in
// ascending order; image_rows_ordered on it finds a row two modules claim.
// The lists only check the modules against each other: the function tables
// are built from the functions' own registrations.
#pragma once
#include <array>
#include <cstddef>

#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/overlay_list_decl.h"

// One module's rows in one image, as the linker section holds it.
struct image_row_list {
    const char* image;  // the overlay's name in QEL_OVERLAYS
    const u32* rows;    // ascending
    u32 count;
};

#define QEL_IMAGE_ROW_SECTION "qel_image_rows"

// Registers this module's rows in image `ov` (one list per image and file);
// `ov_module_rows` holds them, sorted, for the file's own checks.
#define IMAGE_ROWS(ov, ...)                                                                                 \
    namespace {                                                                                             \
    constexpr auto ov##_module_rows = image_rows_sorted(std::to_array<u32>({__VA_ARGS__}));                 \
    static_assert(image_rows_ordered(ov##_image, ov##_module_rows),                                         \
                  #ov ": a row outside the image, misaligned or listed twice");                            \
    const image_row_list ov##_module_row_list{#ov, ov##_module_rows.data(), (u32)ov##_module_rows.size()}; \
    [[gnu::used, gnu::section(QEL_IMAGE_ROW_SECTION)]] const image_row_list* const ov##_module_row_entry =  \
        &ov##_module_row_list;                                                                              \
    }                                                                                                       \
    static_assert(true)

// Every registered row of one image, ascending (a row two modules place in
// it appears twice). Built once, on first use, from the linker section.
struct image_row_set {
    const char* image;
    const u32* data() const;
    std::size_t size() const;
    const u32* begin() const { return data(); }
    const u32* end() const { return data() + size(); }
};

// The whole list of each overlay: `gt_rows`, `tovak1_rows`, ...
#define QEL_IMAGE_ROW_SET(name, size, sum, count) inline constexpr image_row_set name##_rows{#name};
QEL_OVERLAYS(QEL_IMAGE_ROW_SET)
#undef QEL_IMAGE_ROW_SET

// True when an image's whole list is word aligned, inside the image and
// strictly ascending (no row claimed twice).
bool image_rows_ordered(const image_ref& image, const image_row_set& rows);
