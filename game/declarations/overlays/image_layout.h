// Image layouts: where the functions and data of a code module lie inside a
// loaded code image.
//
// A code image (an overlay of QEL_OVERLAYS) is read from the disc and
// relocated at a load address known only at run time; overlay_register stores
// that address in the image's base-address variable (`overlay_base_<name>`).
// Everything of the image is therefore "base variable + fixed offset":
//
//   image_ref            one image: its base variable and its size
//   image_variable<T>    a scalar or record at an offset of an image; read and
//                        written like a GUEST_GLOBAL: `v(ctx)`, `v.set(ctx, x)`,
//                        `v.address()` (0 + offset while the image is not bound)
//   image_fits(...)      compile-time test: a field lies inside its image and is
//                        aligned to its width
//   image_rows_ordered   compile-time test of an image's function rows: aligned,
//                        inside the image, strictly ascending (a duplicate row
//                        cannot be listed twice)
//   GUEST_OVERLAY_IMPORT a function of an image without a native body that
//                        native code calls: calls reach the image's own code
//                        in the interpreter
//   IMAGE_INTERPRETED    a routine of an image without a native body that
//                        native code does not call (in a module's
//                        <module>_image_rows.cpp), with the reason
//
// A module whose code is linked into several images (the object modules that
// several level overlays carry) is written once. Its functions take a layout
// record that names, for one image, the image and the offsets of the module's
// own functions and data in it:
//
//   struct lever_layout {
//       image_ref image;
//       u32 update;                    // function offsets
//       u32 sound_table;               // data offsets
//   };
//   constexpr lever_layout lever_in_tovak1{{&overlay_base_tovak1, 0x34384}, 0x1c0, 0x2a474};
//   static_assert(image_fits<u32>(lever_in_tovak1.image, lever_in_tovak1.sound_table));
//
//   void lever_update(guest_context& ctx, const lever_layout& l) { ... }   // the one body
//   GUEST_OVERLAY_FUNCTION(tovak1, 0x1c0, lever_update_tovak1, () -> void) {
//       lever_update(ctx, lever_in_tovak1);                                 // a thin row
//   }
//
// The layout records are constexpr tables of the offsets each image has (no
// C++ state: every value the body keeps is guest memory of that image). A copy
// whose code really differs (not only in its addresses) gets its own body.
//
// Where an image's copy is the first image's copy moved as a whole, its row is
// not typed out: the module writes one base row and derives each image's row
// from it and the image's image_shift (one distance for each class of
// offsets), with the fields that follow no shift given explicitly:
//
//   constexpr lever_layout lever_moved(image_ref image, const image_shift& s) {
//       return {.image = image, .update = s.code_at(lever_in_tovak1.update),
//               .sound_table = s.data_at(lever_in_tovak1.sound_table)};
//   }
//   constexpr lever_layout lever_in_ti = lever_moved(ti_image, {.code = 0x1230, .data = 0x4560});
// Each image keeps one sorted constexpr list of every row any module places in
// it, checked with image_rows_ordered, so two modules cannot claim one offset.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>

#include "game/declarations/overlays/overlay_list_decl.h"
#include "game/records/guest_global.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_function.h"

// One loaded code image: its base-address variable and its size in bytes.
struct image_ref {
    u32* base;
    u32 size;
    u32 address(u32 offset) const { return *base + offset; }
};

// The image of every overlay of the list: `gt_image`, `tovak1_image`, ...
#define QEL_IMAGE_REF(name, size, sum, count) inline constexpr image_ref name##_image{&overlay_base_##name, size};
QEL_OVERLAYS(QEL_IMAGE_REF)
#undef QEL_IMAGE_REF

// How far one image's copy of a module lies from the base image's copy, by
// class of offset. Each class moves as a block; the code moves by `code`,
// except from the base offset `code_split` on, where it moves by
// `code_after_split` (a routine ahead of it is longer in this image).
struct image_shift {
    s32 code = 0;              // the module's functions
    s32 data = 0;              // the module's data
    s32 early_data = 0;        // data the image keeps ahead of its code
    s32 late_data = 0;         // data the image keeps past the module's data
    u32 code_split = 0xffffffff;
    s32 code_after_split = 0;
    constexpr u32 code_at(u32 base) const { return base + (u32)(base >= code_split ? code_after_split : code); }
    constexpr u32 data_at(u32 base) const { return base + (u32)data; }
    constexpr u32 early_data_at(u32 base) const { return base + (u32)early_data; }
    constexpr u32 late_data_at(u32 base) const { return base + (u32)late_data; }
};

// Alignment a field of type T needs: its width for a scalar, a word for a record.
template <class T>
constexpr u32 image_alignment() {
    if constexpr (guest_scalar<T>)
        return sizeof(T);
    else
        return 4;
}

// True when `count` values of T at `offset` lie inside the image and are aligned.
template <class T>
constexpr bool image_fits(const image_ref& image, u32 offset, u32 count = 1) {
    return offset % image_alignment<T>() == 0 && count > 0 && offset + guest_size_of<T>() * count <= image.size;
}

// True when the function offsets are word aligned, inside the image (past
// the first word) and strictly ascending.
template <std::size_t N>
constexpr bool image_rows_ordered(const image_ref& image, const u32 (&offsets)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (offsets[i] % 4 != 0 || offsets[i] >= image.size) return false;
        if (i > 0 && offsets[i] <= offsets[i - 1]) return false;
    }
    return true;
}

template <std::size_t N>
constexpr bool image_rows_ordered(const image_ref& image, const std::array<u32, N>& offsets) {
    for (std::size_t i = 0; i < N; ++i) {
        if (offsets[i] % 4 != 0 || offsets[i] >= image.size) return false;
        if (i > 0 && offsets[i] <= offsets[i - 1]) return false;
    }
    return true;
}

// The rows several modules place in one image, in ascending order (a row
// listed twice still fails image_rows_ordered).
template <std::size_t N>
constexpr std::array<u32, N> image_rows_sorted(std::array<u32, N> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// True when `offset` is one of the listed rows.
template <std::size_t N>
constexpr bool image_row_listed(const u32 (&offsets)[N], u32 offset) {
    for (u32 o : offsets)
        if (o == offset) return true;
    return false;
}

// A scalar or record at a fixed offset of an image.
template <class T>
struct image_variable {
    image_ref image;
    u32 offset;
    u32 address() const { return image.address(offset); }
    T operator()(guest_context& ctx) const {
        if constexpr (guest_scalar<T>)
            return guest_load<T>(ctx, address());
        else
            return T(ctx, address());
    }
    void set(guest_context& ctx, T value) const
        requires guest_scalar<T>
    {
        guest_store<T>(ctx, address(), value);
    }
};

// Declares an image variable after checking that it fits its image.
#define IMAGE_VARIABLE(type, name, image, offset)                                              \
    static_assert(image_fits<type>((image), (offset)), #name ": outside its image or misaligned"); \
    inline constexpr image_variable<type> name { (image), (offset) }

// A function of a code image that has no native body: a call reaches the
// image's own code (the interpreter) at the image's base plus `off`. `why` is
// a no_body_reason (disc_code, image_data, not_written), `note` says what is
// missing.
#define GUEST_OVERLAY_IMPORT(ov, off, fn, sig, why, note)                                \
    extern u32 overlay_base_##ov;                                                        \
    struct fn {                                                                          \
        static constexpr u32 offset = (off);                                             \
        QEL_GUEST_SIGNATURE_MEMBERS(sig);                                                \
        static constexpr bool native = false;                                            \
        static u32 address() { return overlay_base_##ov + (off); }                       \
        static void entry(guest_context& ctx) { call_guest_native(ctx, address()); }     \
    };                                                                                   \
    static_assert(((off) & 3) == 0 && (off) < ov##_image.size,                           \
                  #fn ": overlay function offset misaligned or outside its image");      \
    QEL_REGISTER_INTERPRETED(off, #ov, fn, why, note)

// A routine of image `ov` at `off` that keeps the image's code and that no
// native code calls (a handler the image's data names, a copy whose data is
// not known), recorded with the reason for the list of code without a native
// body; `off` may be image_offset_unknown.
#define IMAGE_INTERPRETED(ov, off, fn, why, note)                                        \
    static_assert((off) == image_offset_unknown || ((off) % 4 == 0 && (off) < ov##_image.size), \
                  #fn ": outside its image or misaligned");                              \
    QEL_REGISTER_INTERPRETED(off, #ov, fn, why, note)

// Runs an image's own function at `address` in the interpreter with the
// registers as they are (arguments in a0-a3, sp the caller's) and returns its
// v0: for a switch whose table names a case entry this copy does not know, so
// the whole function runs as the image's code.
inline u32 image_function_interpret(guest_context& ctx, u32 address) {
    interp_entry_record(address);
    const u32 ra = ctx.r[reg_ra];
    ctx.r[reg_ra] = native_return_address;
    interpret(ctx, address);
    ctx.r[reg_ra] = ra;
    return ctx.r[reg_v0];
}
