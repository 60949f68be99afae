/*
 * Turns PNG, JPEG, BMP and TGA bytes, held in memory or read from a file, into 8-bit RGBA rows
 * running top to bottom. The first bytes choose the format, then one decoder parses the header,
 * has the size admitted and only afterwards allocates the pixels. Errors inside libpng and libjpeg
 * leave by longjmp, while the BMP and TGA readers check lengths themselves and return a result
 * code. Width and height are filled in once the pixels are complete, and the dispatcher empties
 * the image again on any other outcome. No state is kept between calls, so a decode depends on its
 * arguments and, for files, on what is read.
 */
#include "runtime/graphics/hd_image_decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace {

// Ancillary PNG chunks (text, ICC profiles) may take this much memory each,
// and no more than this many of them are kept.
constexpr png_alloc_size_t png_chunk_memory_limit = 8u << 20;
constexpr png_uint_32 png_chunk_count_limit = 128;
// A progressive JPEG is decoded scan by scan over the whole image: a file of
// thousands of tiny scans would take minutes. Real encoders write about ten.
constexpr int jpeg_scan_limit = 100;

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. The
// caller must have checked that the bytes exist.
u32 read_u16le(const u8* p) { return (u32)p[0] | (u32)p[1] << 8; }
u32 read_u32le(const u8* p) { return read_u16le(p) | read_u16le(p + 2) << 16; }

// The header's size checked against the limit, then offered to the caller.
hd_decode_result admit_size(const hd_decode_limits& limits, s64 width, s64 height) {
    // The sides come in as s64 so that unsigned 32-bit header values cannot turn negative. Passing
    // this test also makes the casts to s32 below lossless.
    if (width <= 0 || height <= 0 || width > limits.side_limit || height > limits.side_limit) return hd_decode_bad;
    // The callback may reserve memory for the image, as budget_admit in hd_textures.cpp does. A
    // decode can still fail after a yes, so whoever supplied the callback has to give the
    // reservation back then.
    if (limits.admit && !limits.admit(limits.admit_context, (s32)width, (s32)height)) return hd_decode_refused;
    return hd_decode_ok;
}

// --- PNG (libpng) ---

struct png_source {
    const u8* data;
    size_t size, position;
};

// libpng calls this for all its input and expects exactly count bytes or no return at all.
void png_read_source(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<png_source*>(png_get_io_ptr(png));
    // position never passes size, so the subtraction cannot wrap, whereas position + count could.
    // With size 100 and position 96, a request for 8 bytes exceeds the 4 left and ends the decode.
    if (count > source->size - source->position) png_error(png, "file ends early");
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

// libpng requires its error handler not to return. The jump lands in the setjmp of
// png_decode_into, which must therefore still be on the stack; the message is dropped.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void png_warning_ignored(png_structp, png_const_charp) {}

// Everything between setjmp and a longjmp here is plain C data: no destructor
// is skipped, and what changes after setjmp is read again only on success.
hd_decode_result png_decode_into(png_structp png, png_infop info, const hd_decode_limits& limits, hd_image& out) {
    // Reached a second time through png_fail. Rows decoded so far are thrown away, and the libpng
    // structs are left for decode_png to destroy.
    if (setjmp(png_jmpbuf(png))) {
        out.pixels.clear();
        return hd_decode_bad;
    }
    // With these limits libpng itself raises an error on an oversized header, so such a file
    // normally ends in the setjmp branch before admit_size is asked.
    png_set_user_limits(png, (png_uint_32)limits.side_limit, (png_uint_32)limits.side_limit);
    png_set_chunk_malloc_max(png, png_chunk_memory_limit);
    png_set_chunk_cache_max(png, png_chunk_count_limit);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // Has to come after png_read_info, which supplies the size, and before the pixel buffer is
    // allocated. A refusal returns here with the image still empty.
    const hd_decode_result admitted = admit_size(limits, width, height);
    if (admitted != hd_decode_ok) return admitted;
    // Any layout to 8-bit RGBA: palettes and grey expanded, tRNS to alpha,
    // 16-bit samples scaled down, opaque alpha added where there is none.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Gives 7 passes for an interlaced file and 1 otherwise. It must be called before
    // png_read_update_info so that the row layout accounts for it.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // png_read_row writes a full row without knowing the size of the buffer, so the transformed
    // layout must be exactly 4 bytes a pixel before any row is read.
    if (png_get_rowbytes(png, info) != (size_t)width * 4 || png_get_bit_depth(png, info) != 8) return hd_decode_bad;
    out.pixels.assign((size_t)width * height * 4, 0);
    // Each pass of an interlaced image adds pixels to rows partly filled by earlier ones, so the
    // same buffer has to be kept, untouched, through all passes.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out.pixels.data() + (size_t)y * width * 4, nullptr);
    out.width = (s32)width;
    out.height = (s32)height;
    return hd_decode_ok;
}

hd_decode_result decode_png(const u8* data, size_t size, const hd_decode_limits& limits, hd_image& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warning_ignored);
    if (!png) return hd_decode_bad;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return hd_decode_bad;
    }
    // libpng keeps a pointer to this local, so it has to outlive every read; all of them happen
    // inside png_decode_into.
    png_source source{data, size, 0};
    png_set_read_fn(png, &source, png_read_source);
    const hd_decode_result result = png_decode_into(png, info, limits, out);
    // png_decode_into returns normally even after a libpng error, so this one call frees the
    // structs on success, refusal and failure alike.
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

// --- JPEG (libjpeg-turbo) ---

struct jpeg_guard {
    // Must stay the first member: libjpeg hands back a pointer to it, and jpeg_fail casts that
    // pointer to the whole jpeg_guard to find the jump buffer.
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    jpeg_decompress_struct* decoder;
};

[[noreturn]] void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<jpeg_guard*>(c->err)->jump, 1); }
// Warnings about damaged data end here too, so libjpeg carries on with whatever it can recover;
// only its fatal errors reach jpeg_fail.
void jpeg_message_ignored(j_common_ptr, int) {}
void jpeg_output_ignored(j_common_ptr) {}
// Runs as libjpeg's progress callback while it works through the data. That lets it stop a long
// multi-scan file in the middle of jpeg_start_decompress, before that call would return.
void jpeg_scan_watch(j_common_ptr c) {
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > jpeg_scan_limit) jpeg_fail(c);
}

// CMYK as Adobe writes it (stored inverted) or plain, to RGB.
void cmyk_row_to_rgba(u8* row, s32 width, bool inverted) {
    for (s32 x = 0; x < width; ++x) {
        u8* p = row + (size_t)x * 4;
        u32 c = p[0], m = p[1], y = p[2], k = p[3];
        // After this step both variants hold 255 minus the ink, so each channel is its value times
        // k over 255. Full cyan in a plain file, c = 255, becomes 0 and gives red 0. The 127 added
        // below rounds to nearest: 200 and 128 give 25727 / 255 = 100.
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        p[0] = (u8)((c * k + 127) / 255);
        p[1] = (u8)((m * k + 127) / 255);
        p[2] = (u8)((y * k + 127) / 255);
        p[3] = 255;
    }
}

// The row's RGB pixels, packed at its start, spread to RGBA (from the end).
void rgb_row_to_rgba(u8* row, s32 width) {
    // Going backwards keeps unread pixels intact, since pixel x is written at x * 4, at or beyond
    // its source at x * 3. In a row of two, pixel 1 moves from bytes 3-5 to 4-7 while pixel 0
    // still sits in bytes 0-2.
    for (s32 x = width - 1; x >= 0; --x) {
        u8* to = row + (size_t)x * 4;
        const u8* from = row + (size_t)x * 3;
        // All three are read before anything is written because source and target overlap near the
        // start of the row.
        const u8 r = from[0], g = from[1], b = from[2];
        to[0] = r, to[1] = g, to[2] = b, to[3] = 255;
    }
}

// Only C data lives across setjmp here too (the pixels belong to the caller).
hd_decode_result decode_jpeg(const u8* data, size_t size, const hd_decode_limits& limits, hd_image& out) {
    jpeg_decompress_struct d;
    std::memset(&d, 0, sizeof d);
    jpeg_guard guard;
    std::memset(&guard, 0, sizeof guard);
    guard.decoder = &d;
    d.err = jpeg_std_error(&guard.errors);
    guard.errors.error_exit = jpeg_fail;
    guard.errors.emit_message = jpeg_message_ignored;
    guard.errors.output_message = jpeg_output_ignored;
    guard.progress.progress_monitor = jpeg_scan_watch;
    volatile hd_decode_result result = hd_decode_bad;
    // Set before jpeg_create_decompress, since even that call can report an error through
    // error_exit. Any later fatal error, including the scan limit, also comes back here.
    if (setjmp(guard.jump)) {
        jpeg_destroy_decompress(&d);
        out.pixels.clear();
        return hd_decode_bad;
    }
    jpeg_create_decompress(&d);
    // Assigned after creation because jpeg_create_decompress clears the struct, keeping the error
    // manager but not this pointer.
    d.progress = &guard.progress;
    jpeg_mem_src(&d, data, (unsigned long)size);
    jpeg_read_header(&d, TRUE);
    result = admit_size(limits, d.image_width, d.image_height);
    if (result == hd_decode_ok) {
        const s32 width = (s32)d.image_width, height = (s32)d.image_height;
        // libjpeg can turn YCCK into CMYK but not into RGB, so both four-channel kinds are taken
        // as CMYK and converted row by row below.
        const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
        d.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        // Whole-image buffers (progressive and multi-scan files) may take
        // what the coefficients of an image this size need, and no more.
        d.mem->max_memory_to_use = (long)(64l << 20) + (long)width * height * 12;
        jpeg_start_decompress(&d);
        // The row buffers are sized from the header's width, so the decoder's own output size and
        // channel count must agree before it writes into them.
        if ((s32)d.output_width != width || (s32)d.output_height != height ||
            d.output_components != (cmyk ? 4 : 3)) {
            result = hd_decode_bad;
        } else {
            out.pixels.assign((size_t)width * height * 4, 0);
            while (d.output_scanline < d.output_height) {
                // libjpeg writes straight into the final row. RGB output fills the first three
                // quarters of it and is then spread in place, so no second buffer is needed.
                u8* row = out.pixels.data() + (size_t)d.output_scanline * width * 4;
                JSAMPROW rows[1] = {row};
                if (jpeg_read_scanlines(&d, rows, 1) != 1) break;
                if (cmyk)
                    cmyk_row_to_rgba(row, width, d.saw_Adobe_marker);
                else
                    rgb_row_to_rgba(row, width);
            }
            if (d.output_scanline == d.output_height) {
                out.width = width;
                out.height = height;
            } else {
                result = hd_decode_bad;
            }
            // Abort rather than finish: it is allowed in any state, also after an early break, and
            // does not read on to the end of the file.
            jpeg_abort_decompress(&d);
        }
    }
    jpeg_destroy_decompress(&d);
    return result;
}

// --- BMP ---

struct channel_mask {
    u32 mask, shift, max;
};

// Splits a bit mask into its shift and largest value: 0x7c00 gives shift 10 and max 31. A zero
// mask returns early, as the loop below would never find a set bit.
channel_mask mask_of(u32 mask) {
    channel_mask m{mask, 0, 0};
    if (!mask) return m;
    while (!((mask >> m.shift) & 1)) ++m.shift;
    m.max = mask >> m.shift;
    return m;
}

// Scales a channel of any width to 0-255, rounded to nearest: 16 of 31 gives (16 * 255 + 15) / 31
// = 132. The product is 64-bit because a wide mask would overflow 32 bits, and an empty mask
// yields `absent` instead of dividing by zero.
u8 mask_extract(const channel_mask& m, u32 value, u8 absent) {
    if (!m.mask) return absent;
    return (u8)(((u64)((value & m.mask) >> m.shift) * 255 + m.max / 2) / m.max);
}

// Uncompressed and bit-field BMPs of 1, 4, 8, 16, 24 and 32 bits a pixel,
// with the core, info and V2..V5 headers. Compressed ones (RLE, embedded
// JPEG/PNG) are refused.
hd_decode_result decode_bmp(const u8* data, size_t size, const hd_decode_limits& limits, hd_image& out) {
    // A 14-byte file header plus the 12-byte core header, the smallest accepted. All reads of the
    // core branch end within these 26 bytes.
    if (size < 14 + 12) return hd_decode_bad;
    const u32 pixel_offset = read_u32le(data + 10);
    const u32 header_size = read_u32le(data + 14);
    s64 width, height;
    u32 planes, bits, compression = 0, colours_used = 0;
    size_t palette_entry = 4;
    if (header_size == 12) {
        width = read_u16le(data + 18);
        height = read_u16le(data + 20);  // unsigned: always bottom-up
        planes = read_u16le(data + 22);
        bits = read_u16le(data + 24);
        palette_entry = 3;
    } else if (header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 ||
               header_size == 124) {
        if (size < 14 + (size_t)header_size) return hd_decode_bad;
        width = (s32)read_u32le(data + 18);
        height = (s32)read_u32le(data + 22);
        planes = read_u16le(data + 26);
        bits = read_u16le(data + 28);
        compression = read_u32le(data + 30);
        colours_used = read_u32le(data + 46);
    } else {
        return hd_decode_bad;
    }
    if (size < 14 + (size_t)header_size) return hd_decode_bad;
    const bool top_down = height < 0;
    // The sides are s64, so even -2147483648 can be negated; the result then fails the side limit.
    if (top_down) height = -height;
    if (planes != 1) return hd_decode_bad;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return hd_decode_bad;
    // 0 plain, 3 bit fields, 6 bit fields with alpha.
    const bool fields = compression == 3 || compression == 6;
    if (compression != 0 && !fields) return hd_decode_bad;
    if (fields && bits != 16 && bits != 32) return hd_decode_bad;
    // Repeats the limits of admit_size without asking the caller. The sides must be bounded before
    // the stride is computed, and memory should not be requested for a file whose data turns out
    // to be too short.
    if (width <= 0 || height <= 0 || width > limits.side_limit || height > limits.side_limit) return hd_decode_bad;

    size_t after_header = 14 + (size_t)header_size;
    channel_mask red{}, green{}, blue{}, alpha{};
    bool alpha_when_any = false;  // 32-bit plain: the fourth byte is alpha unless it is 0 everywhere
    if (fields) {
        // The masks follow a 40-byte header; longer headers hold them.
        const size_t at = 14 + 40;
        // In both layouts the masks start at byte 54: either just behind a 40-byte header or
        // inside a longer one. Three masks end at byte 66 and four at 70, which the size test
        // below covers.
        const size_t count = compression == 6 || header_size >= 56 ? 4 : 3;
        if (header_size == 40) after_header += count * 4;
        if (size < at + count * 4) return hd_decode_bad;
        red = mask_of(read_u32le(data + at));
        green = mask_of(read_u32le(data + at + 4));
        blue = mask_of(read_u32le(data + at + 8));
        if (count == 4) alpha = mask_of(read_u32le(data + at + 12));
    } else if (bits == 16) {
        red = mask_of(0x7c00), green = mask_of(0x03e0), blue = mask_of(0x001f);
    } else if (bits == 32) {
        red = mask_of(0x00ff0000), green = mask_of(0x0000ff00), blue = mask_of(0x000000ff);
        alpha = mask_of(0xff000000);
        alpha_when_any = true;
    }

    u8 palette[256][4] = {};
    u32 palette_size = 0;
    if (bits <= 8) {
        const u32 most = 1u << bits;
        // Zero means a full palette, and a larger count is cut down to what the pixel bits can
        // index: 200 colours at 4 bits become 16. This also keeps the loop inside palette[256].
        palette_size = colours_used == 0 || colours_used > most ? most : colours_used;
        if (after_header + palette_size * palette_entry > size) return hd_decode_bad;
        for (u32 i = 0; i < palette_size; ++i) {
            const u8* p = data + after_header + i * palette_entry;
            palette[i][0] = p[2], palette[i][1] = p[1], palette[i][2] = p[0], palette[i][3] = 255;
        }
    }
    // Rows are padded to a multiple of 4 bytes. At 24 bits and width 5, (120 + 31) / 32 * 4 is 16:
    // 15 bytes of pixels and one of padding.
    const u64 stride = ((u64)width * bits + 31) / 32 * 4;
    // The offset is compared with size first, so size - pixel_offset cannot wrap. Once this holds,
    // the pixel loop needs no bounds checks on its input.
    if (pixel_offset < 14 + 12 || pixel_offset > size || stride * (u64)height > size - pixel_offset)
        return hd_decode_bad;
    const hd_decode_result admitted = admit_size(limits, width, height);
    if (admitted != hd_decode_ok) return admitted;

    const s32 w = (s32)width, h = (s32)height;
    out.pixels.assign((size_t)w * h * 4, 0);
    u8 alpha_seen = 0;
    for (s32 row = 0; row < h; ++row) {
        const u8* in = data + pixel_offset + stride * (u64)row;
        // Files are bottom-up unless the height was negative, so row 0 of a bottom-up file lands
        // in output row h - 1.
        u8* to = out.pixels.data() + (size_t)(top_down ? row : h - 1 - row) * w * 4;
        for (s32 x = 0; x < w; ++x, to += 4) {
            if (bits <= 8) {
                const u32 bit = (u32)x * bits;
                // The leftmost pixel sits in the high bits of a byte. At 4 bits, x = 3 starts at
                // bit 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is taken.
                const u32 index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past a short palette gives opaque black; the colour bytes are already
                // zero from assign.
                if (index < palette_size) std::memcpy(to, palette[index], 4);
                else to[3] = 255;
                continue;
            }
            if (bits == 24) {
                const u8* p = in + (size_t)x * 3;
                to[0] = p[2], to[1] = p[1], to[2] = p[0], to[3] = 255;
                continue;
            }
            const u32 value = bits == 16 ? read_u16le(in + (size_t)x * 2) : read_u32le(in + (size_t)x * 4);
            to[0] = mask_extract(red, value, 0);
            to[1] = mask_extract(green, value, 0);
            to[2] = mask_extract(blue, value, 0);
            to[3] = mask_extract(alpha, value, 255);
            alpha_seen |= to[3];
        }
    }
    // One non-zero alpha anywhere keeps the whole channel as stored. Without this step a file that
    // leaves the fourth byte at 0 would come out fully transparent. Images with explicit masks are
    // left alone.
    if (alpha_when_any && !alpha_seen)
        for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    out.width = w;
    out.height = h;
    return hd_decode_ok;
}

// --- TGA ---

struct tga_header {
    u32 id_length, map_type, image_type, map_first, map_length, map_bits, width, height, bits, descriptor;
};

tga_header tga_header_of(const u8* data) {
    return {data[0], data[1], data[2], read_u16le(data + 3), read_u16le(data + 5), data[7],
            read_u16le(data + 12), read_u16le(data + 14), data[16], data[17]};
}

// Colour-mapped (8-bit indices), true-colour (15, 16, 24, 32 bits) and grey
// (8 bits, or 16 with alpha) images, plain or run-length coded.
bool tga_plausible(const tga_header& t) {
    // Bits 0-1 give the kind and bit 3 marks run-length coding, so types 1-3 and 9-11 pass. The
    // checks are strict because hd_image_sniff has nothing else to recognise a TGA by.
    const u32 kind = t.image_type & 7;
    if (t.image_type & ~11u || kind == 0 || kind > 3 || t.map_type > 1) return false;
    if (kind == 1) {
        if (t.map_type != 1 || t.bits != 8 || t.map_length == 0) return false;
        if (t.map_bits != 15 && t.map_bits != 16 && t.map_bits != 24 && t.map_bits != 32) return false;
    } else if (kind == 2) {
        if (t.bits != 15 && t.bits != 16 && t.bits != 24 && t.bits != 32) return false;
    } else if (t.bits != 8 && t.bits != 16) {
        return false;
    }
    return t.width > 0 && t.height > 0;
}

// One true-colour or map entry of `bits` bits at p, to RGBA.
void tga_colour(const u8* p, u32 bits, u8* to) {
    if (bits == 15 || bits == 16) {
        // Five bits a channel; the top bit is not taken as alpha (writers disagree on it).
        const u32 v = read_u16le(p);
        to[0] = (u8)((((v >> 10) & 31) * 255 + 15) / 31);
        to[1] = (u8)((((v >> 5) & 31) * 255 + 15) / 31);
        to[2] = (u8)(((v & 31) * 255 + 15) / 31);
        to[3] = 255;
    } else {
        to[0] = p[2], to[1] = p[1], to[2] = p[0];
        to[3] = bits == 32 ? p[3] : 255;
    }
}

hd_decode_result decode_tga(const u8* data, size_t size, const hd_decode_limits& limits, hd_image& out) {
    if (size < 18) return hd_decode_bad;
    const tga_header t = tga_header_of(data);
    if (!tga_plausible(t)) return hd_decode_bad;
    if ((s64)t.width > limits.side_limit || (s64)t.height > limits.side_limit) return hd_decode_bad;
    const u32 kind = t.image_type & 7;
    const bool runs = t.image_type & 8;
    // Rounds up to whole bytes, so 15-bit pixels take 2.
    const size_t pixel_bytes = (t.bits + 7) / 8;
    const size_t map_entry_bytes = (t.map_bits + 7) / 8;
    size_t at = 18 + t.id_length;
    // The map is skipped for images that do not use it.
    const size_t map_at = at;
    at += t.map_type ? (size_t)t.map_length * map_entry_bytes : 0;
    // Guarantees that the whole map lies in the data and that size - at below cannot wrap.
    if (at > size) return hd_decode_bad;
    const u64 pixels = (u64)t.width * t.height;
    // For run-length data this bounds what the header may claim. With 1000 bytes left and 4-byte
    // pixels, at most 1000 / 5 * 128 + 128 = 25728 pixels are possible, so a 200 by 200 image is
    // rejected before the caller is asked for memory.
    const u64 left = size - at;
    // Plain data must all be there; a run packet of 1 + pixel_bytes bytes
    // gives at most 128 pixels.
    if (runs ? pixels > left / (1 + pixel_bytes) * 128 + 128 : pixels * pixel_bytes > left) return hd_decode_bad;
    const hd_decode_result admitted = admit_size(limits, t.width, t.height);
    if (admitted != hd_decode_ok) return admitted;

    auto decode_pixel = [&](const u8* p, u8* to) {
        if (kind == 1) {
            const u32 index = p[0];
            // The map holds entries from map_first on. With map_first 16 and length 16, index 20
            // reads entry 4, while index 3 is outside and becomes opaque black. The first test
            // keeps the unsigned subtraction from wrapping.
            if (index < t.map_first || index - t.map_first >= t.map_length) {
                to[0] = to[1] = to[2] = 0, to[3] = 255;
                return;
            }
            tga_colour(data + map_at + (size_t)(index - t.map_first) * map_entry_bytes, t.map_bits, to);
        } else if (kind == 2) {
            tga_colour(p, t.bits, to);
        } else {
            to[0] = to[1] = to[2] = p[0];
            to[3] = t.bits == 16 ? p[1] : 255;
        }
    };
    // Pixels in file order, placed by the descriptor's origin: bit 5 top
    // (else bottom) row first, bit 4 right-to-left.
    const s32 w = (s32)t.width, h = (s32)t.height;
    out.pixels.assign((size_t)pixels * 4, 0);
    const bool top_first = t.descriptor & 0x20, right_first = t.descriptor & 0x10;
    // Maps the n-th pixel of the file to its place in the output. In a 4 by 2 bottom-first image,
    // n = 5 is file row 1, column 1, and goes to output row 0, column 1.
    auto place = [&](u64 n) {
        const s32 row = (s32)(n / t.width), column = (s32)(n % t.width);
        const s32 y = top_first ? row : h - 1 - row, x = right_first ? w - 1 - column : column;
        return out.pixels.data() + ((size_t)y * w + x) * 4;
    };
    u64 n = 0;
    if (!runs) {
        // No bounds check is needed here: the full length of plain data was verified before the
        // image was admitted.
        for (; n < pixels; ++n) decode_pixel(data + at + n * pixel_bytes, place(n));
    } else {
        while (n < pixels) {
            if (at >= size) break;
            const u8 packet = data[at++];
            // The low 7 bits store the count less one, so a packet covers 1 to 128 pixels; 0x83 is
            // a run of 4. Packets may cross row ends, since n simply counts on through the image.
            const u64 count = (packet & 127u) + 1;
            if (packet & 128) {
                if (pixel_bytes > size - at) break;
                u8 colour[4];
                decode_pixel(data + at, colour);
                at += pixel_bytes;
                // A last packet that promises more pixels than the image has is cut off at the end
                // rather than written past the buffer.
                for (u64 i = 0; i < count && n < pixels; ++i) std::memcpy(place(n++), colour, 4);
            } else {
                if (count * pixel_bytes > size - at) break;
                for (u64 i = 0; i < count && n < pixels; ++i) decode_pixel(data + at + i * pixel_bytes, place(n++));
                at += count * pixel_bytes;
            }
        }
        // The data ran out in the middle of the image. A partial picture is not handed out.
        if (n < pixels) {
            out.pixels.clear();
            return hd_decode_bad;
        }
    }
    out.width = w;
    out.height = h;
    return hd_decode_ok;
}

}  // namespace

// Each test checks the size before it touches the data, so empty or very short input, even with a
// null pointer, gives hd_format_unknown, which then decodes to hd_decode_bad.
hd_image_format hd_image_sniff(const u8* data, size_t size) {
    static const u8 png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::memcmp(data, png_signature, 8) == 0) return hd_format_png;
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return hd_format_jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return hd_format_bmp;
    if (size >= 18 && tga_plausible(tga_header_of(data))) return hd_format_tga;
    return hd_format_unknown;
}

hd_decode_result hd_image_decode(const u8* data, size_t size, const hd_decode_limits& limits, hd_image& out) {
    return hd_image_decode_as(hd_image_sniff(data, size), data, size, limits, out);
}

// The given format is taken at its word: decode_bmp, for one, never looks for the BM letters.
// Clearing the image before and after means the caller never sees old pixels or the remains of a
// failed decode.
hd_decode_result hd_image_decode_as(hd_image_format format, const u8* data, size_t size,
                                    const hd_decode_limits& limits, hd_image& out) {
    out = hd_image{};
    hd_decode_result result = hd_decode_bad;
    switch (format) {
    case hd_format_png: result = decode_png(data, size, limits, out); break;
    case hd_format_jpeg: result = decode_jpeg(data, size, limits, out); break;
    case hd_format_bmp: result = decode_bmp(data, size, limits, out); break;
    case hd_format_tga: result = decode_tga(data, size, limits, out); break;
    case hd_format_unknown: break;
    }
    if (result != hd_decode_ok) out = hd_image{};
    return result;
}

hd_decode_result hd_image_decode_file(const char* path, const hd_decode_limits& limits, hd_image& out) {
    out = hd_image{};
    // Not blocking: a pack file may have been swapped for a pipe.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return hd_decode_bad;
    struct stat info {};
    // The largest file an image within the limit needs: 4 bytes a pixel
    // uncompressed, and room for headers, maps and metadata.
    const u64 file_limit = (u64)limits.side_limit * (u64)limits.side_limit * 4 + (16u << 20);
    std::vector<u8> bytes;
    // fstat looks at the opened descriptor, not the path, so the file checked is the file read. At
    // a side limit of 16384 the size limit is 1 GiB plus 16 MiB, tested before the buffer is
    // allocated.
    bool good = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (u64)info.st_size <= file_limit;
    if (good) {
        bytes.resize((size_t)info.st_size);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            // A signal that interrupts the read is no failure; the same part is asked for again.
            if (n < 0 && errno == EINTR) continue;
            // Zero here means the file became shorter after fstat. The count then falls short of
            // the buffer size, and the file is rejected.
            if (n <= 0) break;
            done += (size_t)n;
        }
        good = done == bytes.size();
    }
    close(fd);
    if (!good) return hd_decode_bad;
    return hd_image_decode(bytes.data(), bytes.size(), limits, out);
}
