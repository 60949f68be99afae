/*
 * Draws small block pictures and encodes them in memory as PNG, JPEG, BMP or TGA. Each encoder
 * takes the same RGBA picture, turns its layout value into format parameters, and converts pixels
 * row by row into the returned byte vector. Indexed layouts first go through `palette_of`, which
 * aborts when the picture has too many colours for the layout. `image_seeds` pairs pictures with
 * layouts they fit and returns the named results. Library errors and unsuitable samples end the
 * process, so callers get no error value to check.
 */
#include "tests/support/image_samples.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace {

// Low byte first, as BMP and TGA headers need; bits above 16 are dropped.
void put16(std::vector<u8>& out, u32 v) {
    out.push_back((u8)v);
    out.push_back((u8)(v >> 8));
}
void put32(std::vector<u8>& out, u32 v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
// Overwrites four bytes already in `out`, for header fields whose value is known only after later
// data has been appended.
void set32(std::vector<u8>& out, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) out[at + i] = (u8)(v >> (8 * i));
}

// Does no bounds check: x and y must lie inside the picture.
const u8* pixel_at(const sample_rgba& image, s32 x, s32 y) {
    return image.pixels.data() + ((size_t)y * image.width + x) * 4;
}

// The picture's distinct colours in first-seen order, and each pixel's index.
struct paletted {
    std::vector<u32> colours;
    std::vector<u8> indices;
};
// The search compares all four channels, so two pixels with equal RGB but different alpha get
// separate entries. `most` is at most 256 for the callers here, so the abort also catches the case
// where an index would not have fitted its byte.
paletted palette_of(const sample_rgba& image, size_t most) {
    paletted p;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        u32 c;
        // On a little-endian host this puts red in the lowest byte and alpha in the highest, which
        // is the order the encoders unpack palette entries in.
        std::memcpy(&c, &image.pixels[i], 4);
        size_t k = 0;
        while (k < p.colours.size() && p.colours[k] != c) ++k;
        if (k == p.colours.size()) p.colours.push_back(c);
        p.indices.push_back((u8)k);
    }
    if (p.colours.size() > most) std::abort();  // the sample does not fit the layout
    return p;
}

// libpng requires that an error handler does not return. Aborting here means encode_png needs no
// setjmp recovery.
[[noreturn]] void png_abort(png_structp, png_const_charp message) {
    std::fprintf(stderr, "image_samples: libpng: %s\n", message);
    std::abort();
}
// libpng calls this repeatedly with pieces of the file; the io pointer is the output vector that
// encode_png passed to png_set_write_fn.
void png_append(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<std::vector<u8>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
void png_no_flush(png_structp) {}

}  // namespace

sample_rgba sample_picture(s32 width, s32 height, sample_look look) {
    sample_rgba image{width, height, std::vector<u8>((size_t)width * height * 4)};
    for (s32 y = 0; y < height; ++y)
        for (s32 x = 0; x < width; ++x) {
            // Multiplying before dividing spreads the four blocks over any size. In a 12 x 8
            // picture, pixel (7, 5) is in block column 2 and row 2, so k = 2 + 2 * 4 = 10 before
            // the modulo.
            const int k = (x * 4 / width + y * 4 / height * 4) % look.colours;
            u8* p = image.pixels.data() + ((size_t)y * width + x) * 4;
            if (look.coarse) {
                // The three low bits of k switch red, green and blue, so only eight coarse colours
                // exist; k = 8 repeats the colour of k = 0, though alpha can still tell them
                // apart.
                p[0] = k & 1 ? 255 : 0, p[1] = k & 2 ? 255 : 0, p[2] = k & 4 ? 255 : 0;
            } else {
                // The multipliers are odd, so each k from 0 to 15 gives a different value in every
                // channel, even after truncation to a byte. Grey pictures therefore keep 16
                // distinct levels. For k = 10 the colour is (35, 146, 144).
                p[0] = (u8)(k * 53 + 17), p[1] = (u8)(k * 97 + 200), p[2] = (u8)(k * 31 + 90);
            }
            if (look.grey) p[1] = p[2] = p[0];
            // Bit 3 is tested first: k from 8 to 15 is half transparent, and below that odd k is
            // fully transparent and even k opaque.
            p[3] = look.alpha ? (u8)(k & 8 ? 128 : k & 1 ? 0 : 255) : 255;
        }
    return image;
}

std::vector<u8> encode_png(const sample_rgba& image, png_layout layout, bool interlaced) {
    std::vector<u8> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_abort, nullptr);
    png_infop info = png_create_info_struct(png);
    // `out` must outlive the write calls, since libpng keeps only its address.
    png_set_write_fn(png, &out, png_append, png_no_flush);
    int type = PNG_COLOR_TYPE_RGBA, depth = 8, channels = 4;
    // Starts from 8-bit RGBA, and each case changes just what differs from it.
    switch (layout) {
    case png_layout::rgba8: break;
    case png_layout::rgb8: type = PNG_COLOR_TYPE_RGB, channels = 3; break;
    case png_layout::grey8: type = PNG_COLOR_TYPE_GRAY, channels = 1; break;
    case png_layout::grey16: type = PNG_COLOR_TYPE_GRAY, depth = 16, channels = 1; break;
    case png_layout::grey_alpha8: type = PNG_COLOR_TYPE_GRAY_ALPHA, channels = 2; break;
    case png_layout::palette8: type = PNG_COLOR_TYPE_PALETTE, channels = 1; break;
    case png_layout::palette4_transparent: type = PNG_COLOR_TYPE_PALETTE, depth = 4, channels = 1; break;
    case png_layout::rgba16: depth = 16; break;
    }
    png_set_IHDR(png, info, (png_uint_32)image.width, (png_uint_32)image.height, depth, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    paletted p;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // A 4-bit index can name 16 entries and an 8-bit one 256; a picture with more colours
        // aborts.
        p = palette_of(image, depth == 4 ? 16 : 256);
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;
        for (u32 c : p.colours) {
            colours.push_back({(png_byte)c, (png_byte)(c >> 8), (png_byte)(c >> 16)});
            alphas.push_back((png_byte)(c >> 24));
        }
        png_set_PLTE(png, info, colours.data(), (int)colours.size());
        // Only this layout stores the alphas. palette8 drops them, so entries that differ in alpha
        // alone become equal colours in the file.
        if (layout == png_layout::palette4_transparent) png_set_tRNS(png, info, alphas.data(), (int)alphas.size(), nullptr);
    }
    // Rows in the file's layout (16-bit samples big-endian, v x 257).
    const size_t bytes_per_sample = depth == 16 ? 2 : 1;
    // Two 4-bit pixels share a byte and an odd width rounds up: 5 pixels take 3 bytes.
    const size_t row_bytes = depth == 4 ? ((size_t)image.width + 1) / 2 : (size_t)image.width * channels * bytes_per_sample;
    // Zero-filled, which the |= for 4-bit indices depends on.
    std::vector<u8> rows(row_bytes * image.height);
    for (s32 y = 0; y < image.height; ++y) {
        u8* row = rows.data() + row_bytes * y;
        for (s32 x = 0; x < image.width; ++x) {
            const u8* s = pixel_at(image, x, y);
            if (type == PNG_COLOR_TYPE_PALETTE) {
                const u8 index = p.indices[(size_t)y * image.width + x];
                // The left pixel of each pair goes in the high nibble: indices 3 and 10 make 0x3a.
                if (depth == 4)
                    row[x / 2] |= (u8)(x % 2 ? index : index << 4);
                else
                    row[x] = index;
                continue;
            }
            const u8 samples[4] = {s[0], s[1], s[2], s[3]};
            u8 chosen[4];
            // Grey layouts take the red channel as the grey level, so they represent the picture
            // faithfully only when it was made grey.
            if (channels == 1) chosen[0] = s[0];
            else if (channels == 2) chosen[0] = s[0], chosen[1] = s[3];
            else std::memcpy(chosen, samples, (size_t)channels);
            for (int c = 0; c < channels; ++c) {
                if (bytes_per_sample == 2) {
                    row[(x * channels + c) * 2] = chosen[c];
                    row[(x * channels + c) * 2 + 1] = chosen[c];
                } else {
                    row[x * channels + c] = chosen[c];
                }
            }
        }
    }
    // `rows` must not be resized from here on, as these pointers go straight into it.
    std::vector<png_bytep> pointers;
    for (s32 y = 0; y < image.height; ++y) pointers.push_back(rows.data() + row_bytes * y);
    png_write_info(png, info);
    // png_write_image makes the Adam7 passes itself, so full rows are passed whether or not the
    // file is interlaced.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<u8> encode_jpeg(const sample_rgba& image, jpeg_layout layout, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one exits the process on a fatal error.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and zero size, the library allocates the memory and enlarges it as
    // needed; this function must free it.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = (JDIMENSION)image.width;
    c.image_height = (JDIMENSION)image.height;
    const bool grey = layout == jpeg_layout::grey, cmyk = layout == jpeg_layout::cmyk_adobe;
    // jpeg_set_defaults reads the input colour space to choose the stored one, so these fields
    // come first and every override comes after it.
    c.input_components = grey ? 1 : cmyk ? 4 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // The defaults sample luma 2 x 2 against chroma 1 x 1, which is 4:2:0, so colour_420 needs no
    // code. Setting luma to 1 x 1 gives 4:4:4.
    if (layout == jpeg_layout::colour_444) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    if (layout == jpeg_layout::colour_progressive) jpeg_simple_progression(&c);
    std::vector<jpeg_scan_info> scans;
    if (layout == jpeg_layout::many_scans) {
        // The zeroed Ss and Se make this a DC-only scan. In progressive JPEG, DC scans may
        // interleave components but an AC scan must hold just one, hence 1 + 3 x 63 scans.
        jpeg_scan_info dc{};
        dc.comps_in_scan = 3;
        for (int k = 0; k < 3; ++k) dc.component_index[k] = k;
        scans.push_back(dc);
        for (int k = 0; k < 3; ++k)
            for (int coefficient = 1; coefficient < 64; ++coefficient) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = k;
                ac.Ss = ac.Se = coefficient;
                scans.push_back(ac);
            }
        // The pointer is taken after the last push_back, since growth would move the array, and
        // `scans` has to live until compression ends.
        c.scan_info = scans.data();
        c.num_scans = (int)scans.size();
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<u8> row((size_t)image.width * c.input_components);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the source
    // row. One row buffer is enough because each call takes a single line.
    while (c.next_scanline < c.image_height) {
        for (s32 x = 0; x < image.width; ++x) {
            const u8* s = pixel_at(image, x, (s32)c.next_scanline);
            u8* d = row.data() + (size_t)x * c.input_components;
            if (grey) {
                d[0] = s[0];
            } else if (cmyk) {
                // Adobe's inverted CMYK with no black: the stored C, M, Y are R, G, B.
                d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
            } else {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // `buffer` and `size` are final only after this call, so the copy must follow it and come
    // before the free.
    jpeg_finish_compress(&c);
    std::vector<u8> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

std::vector<u8> encode_bmp(const sample_rgba& image, bmp_layout layout) {
    // Compression 3 means that explicit channel masks describe the pixels; 0 means the plain
    // layout for the bit depth.
    u32 bits = 24, header = 40, compression = 0;
    bool top_down = false;
    std::vector<u32> masks;
    switch (layout) {
    case bmp_layout::bgr24: break;
    case bmp_layout::bgra32: bits = 32; break;
    case bmp_layout::fields32_v5:
        bits = 32, header = 124, compression = 3, top_down = true;
        masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
        break;
    case bmp_layout::rgb565_fields: bits = 16, compression = 3, masks = {0xf800, 0x07e0, 0x001f}; break;
    case bmp_layout::rgb555: bits = 16; break;
    case bmp_layout::palette8: bits = 8; break;
    case bmp_layout::palette4: bits = 4; break;
    case bmp_layout::palette1: bits = 1; break;
    case bmp_layout::core24: header = 12; break;
    }
    paletted p;
    // One bit allows 2 colours, four allow 16 and eight allow 256. For deeper layouts `p` stays
    // empty, so no colour table is written.
    if (bits <= 8) p = palette_of(image, (size_t)1 << bits);
    std::vector<u8> out = {'B', 'M'};
    put32(out, 0);  // file size, set below
    put32(out, 0);
    put32(out, 0);  // pixel offset, set below
    put32(out, header);
    // The 12-byte header has 16-bit dimensions and ends after the bit depth.
    if (header == 12) {
        put16(out, (u32)image.width);
        put16(out, (u32)image.height);
        put16(out, 1);
        put16(out, bits);
    } else {
        put32(out, (u32)image.width);
        // A negative height marks rows stored from the top, and must agree with the row order
        // chosen below.
        put32(out, (u32)(top_down ? -image.height : image.height));
        put16(out, 1);
        put16(out, bits);
        put32(out, compression);
        put32(out, 0);
        put32(out, 2835);
        put32(out, 2835);
        // The number of colour table entries; readers use it to find where the table ends.
        put32(out, (u32)p.colours.size());
        put32(out, 0);
        if (header == 124) {
            // In the V5 header the masks are fields inside the header. With the 40-byte header
            // they follow it instead, ahead of the pixel data.
            for (u32 m : masks) put32(out, m);
            put32(out, 0x73524742);  // "sRGB"
            // Pads the remaining V5 fields with zeros up to 138 bytes, the 14-byte file header
            // plus 124.
            out.resize(14 + header, 0);
        } else {
            for (u32 m : masks) put32(out, m);
        }
    }
    // Entries are stored blue, green, red, with a zero fourth byte under the longer headers.
    for (u32 c : p.colours) {
        out.push_back((u8)(c >> 16));
        out.push_back((u8)(c >> 8));
        out.push_back((u8)c);
        if (header != 12) out.push_back(0);
    }
    // Headers, masks and colour table are complete here, so the current length is where the pixels
    // start.
    set32(out, 10, (u32)out.size());
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes, and (120 + 31)
    // / 32 * 4 gives 16.
    const size_t stride = ((size_t)image.width * bits + 31) / 32 * 4;
    for (s32 r = 0; r < image.height; ++r) {
        const s32 y = top_down ? r : image.height - 1 - r;
        std::vector<u8> row(stride, 0);
        for (s32 x = 0; x < image.width; ++x) {
            const u8* s = pixel_at(image, x, y);
            const u32 rgb = (u32)s[0] << 16 | (u32)s[1] << 8 | s[2];
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const u32 index = p.indices[(size_t)y * image.width + x];
                const u32 bit = (u32)x * bits;
                // Packs indices from the high bits down. At 4 bits, x = 2 lands in the high nibble
                // of byte 1 and x = 3 in its low nibble; at 1 bit, x = 10 is shifted left by 5 in
                // byte 1. The row starts zeroed, so OR is enough.
                row[bit / 8] |= (u8)(index << (8 - bits - bit % 8));
                break;
            }
            case 16: {
                // With masks green gets 6 bits, without them 5: pure red becomes 0xf800 or 0x7c00.
                const u32 v = compression == 3 ? (u32)(s[0] >> 3) << 11 | (u32)(s[1] >> 2) << 5 | (u32)(s[2] >> 3)
                                               : (u32)(s[0] >> 3) << 10 | (u32)(s[1] >> 3) << 5 | (u32)(s[2] >> 3);
                row[x * 2] = (u8)v, row[x * 2 + 1] = (u8)(v >> 8);
                break;
            }
            case 24: row[x * 3] = s[2], row[x * 3 + 1] = s[1], row[x * 3 + 2] = s[0]; break;
            default:
                row[x * 4] = (u8)rgb, row[x * 4 + 1] = (u8)(rgb >> 8), row[x * 4 + 2] = (u8)(rgb >> 16);
                row[x * 4 + 3] = s[3];
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    set32(out, 2, (u32)out.size());
    return out;
}

std::vector<u8> encode_tga(const sample_rgba& image, tga_layout layout) {
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3. The descriptor's low four bits
    // count alpha bits, 0x10 starts rows at the right and 0x20 starts at the top.
    u32 type = 2, bits = 24, descriptor = 0;
    bool mapped = false;
    switch (layout) {
    case tga_layout::bgr24: break;
    case tga_layout::bgr24_right_first: descriptor = 0x10; break;
    case tga_layout::bgra32: bits = 32, descriptor = 8; break;
    case tga_layout::bgra32_rle_top: type = 10, bits = 32, descriptor = 8 | 0x20; break;
    case tga_layout::mapped8: type = 1, bits = 8, mapped = true; break;
    case tga_layout::mapped8_rle: type = 9, bits = 8, mapped = true; break;
    case tga_layout::grey8: type = 3, bits = 8; break;
    case tga_layout::grey_alpha16_rle: type = 11, bits = 16, descriptor = 8; break;
    case tga_layout::rgb15: bits = 16; break;
    }
    paletted p;
    if (mapped) p = palette_of(image, 256);
    // An 18-byte header begins here: id length 3, whether there is a colour map, and the image
    // type. The id, the map and the pixels follow it in that order.
    std::vector<u8> out = {3, (u8)(mapped ? 1 : 0), (u8)type};
    put16(out, mapped ? 7 : 0);  // the map starts at entry 7: indices are 7 up
    put16(out, (u32)p.colours.size());
    out.push_back(mapped ? 24 : 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, (u32)image.width);
    put16(out, (u32)image.height);
    out.push_back((u8)bits);
    out.push_back((u8)descriptor);
    out.insert(out.end(), {'q', 'e', 'l'});  // the image id
    for (u32 c : p.colours) out.insert(out.end(), {(u8)(c >> 16), (u8)(c >> 8), (u8)c});
    // Returns one pixel as the file stores it, so the packet code below can compare and copy
    // pixels without knowing the layout.
    auto pixel_bytes = [&](s32 x, s32 y) {
        const u8* s = pixel_at(image, x, y);
        std::vector<u8> v;
        // Offset by the map's first entry number: palette entry 0 is stored as 7.
        if (mapped) v = {(u8)(p.indices[(size_t)y * image.width + x] + 7)};
        else if (type == 3 || type == 11) v = bits == 8 ? std::vector<u8>{s[0]} : std::vector<u8>{s[0], s[3]};
        else if (bits == 16) {
            const u32 w = (u32)(s[0] >> 3) << 10 | (u32)(s[1] >> 3) << 5 | (u32)(s[2] >> 3);
            v = {(u8)w, (u8)(w >> 8)};
        } else if (bits == 24) v = {s[2], s[1], s[0]};
        else v = {s[2], s[1], s[0], s[3]};
        return v;
    };
    // Pixels in file order: the bottom row first unless the descriptor says
    // top, each row from the left unless it says right.
    std::vector<std::vector<u8>> ordered;
    for (s32 r = 0; r < image.height; ++r) {
        const s32 y = descriptor & 0x20 ? r : image.height - 1 - r;
        for (s32 column = 0; column < image.width; ++column)
            ordered.push_back(pixel_bytes(descriptor & 0x10 ? image.width - 1 - column : column, y));
    }
    if (type < 9) {
        for (const auto& v : ordered) out.insert(out.end(), v.begin(), v.end());
        return out;
    }
    // Runs of equal pixels as run packets, the rest as raw packets (across rows).
    size_t i = 0;
    while (i < ordered.size()) {
        // A packet's low seven bits hold the count minus 1, so a packet covers at most 128 pixels.
        // Pixels A A A B C C become 0x82 A, 0x00 B, 0x81 C.
        size_t run = 1;
        while (i + run < ordered.size() && run < 128 && ordered[i + run] == ordered[i]) ++run;
        if (run > 1) {
            out.push_back((u8)(0x80 | (run - 1)));
            out.insert(out.end(), ordered[i].begin(), ordered[i].end());
            i += run;
            continue;
        }
        size_t raw = 1;
        // Stops before a pixel that equals its successor, leaving that pair to start a run packet
        // on the next turn. The first pixel needs no test because the run search has just failed
        // on it.
        while (i + raw < ordered.size() && raw < 128 &&
               !(i + raw + 1 < ordered.size() && ordered[i + raw] == ordered[i + raw + 1]))
            ++raw;
        out.push_back((u8)(raw - 1));
        for (size_t k = 0; k < raw; ++k) out.insert(out.end(), ordered[i + k].begin(), ordered[i + k].end());
        i += raw;
    }
    return out;
}

std::vector<std::pair<std::string, std::vector<u8>>> image_seeds(const std::string& format) {
    std::vector<std::pair<std::string, std::vector<u8>>> seeds;
    // The default 16 colours just fill a 4-bit palette.
    const sample_rgba colour = sample_picture(12, 8, {.alpha = true});
    const sample_rgba opaque = sample_picture(12, 8, {});
    const sample_rgba grey = sample_picture(12, 8, {.alpha = true, .grey = true});
    // palette1 has room for two colours only; any of the other pictures would abort in palette_of.
    const sample_rgba two = sample_picture(12, 8, {.coarse = true, .colours = 2});
    if (format == "png") {
        seeds.push_back({"rgba8", encode_png(colour, png_layout::rgba8, false)});
        seeds.push_back({"rgb8_interlaced", encode_png(opaque, png_layout::rgb8, true)});
        seeds.push_back({"grey16", encode_png(grey, png_layout::grey16, false)});
        seeds.push_back({"grey_alpha8", encode_png(grey, png_layout::grey_alpha8, true)});
        seeds.push_back({"palette4_transparent", encode_png(colour, png_layout::palette4_transparent, false)});
        seeds.push_back({"rgba16", encode_png(colour, png_layout::rgba16, false)});
    } else if (format == "jpeg") {
        seeds.push_back({"colour_420", encode_jpeg(opaque, jpeg_layout::colour_420, 75)});
        seeds.push_back({"grey", encode_jpeg(grey, jpeg_layout::grey, 75)});
        seeds.push_back({"progressive", encode_jpeg(opaque, jpeg_layout::colour_progressive, 75)});
        seeds.push_back({"cmyk_adobe", encode_jpeg(opaque, jpeg_layout::cmyk_adobe, 75)});
    } else if (format == "bmp") {
        seeds.push_back({"bgr24", encode_bmp(opaque, bmp_layout::bgr24)});
        seeds.push_back({"fields32_v5", encode_bmp(colour, bmp_layout::fields32_v5)});
        seeds.push_back({"rgb565_fields", encode_bmp(opaque, bmp_layout::rgb565_fields)});
        seeds.push_back({"palette4", encode_bmp(opaque, bmp_layout::palette4)});
        seeds.push_back({"palette1", encode_bmp(two, bmp_layout::palette1)});
        seeds.push_back({"core24", encode_bmp(opaque, bmp_layout::core24)});
    } else if (format == "tga") {
        seeds.push_back({"bgr24", encode_tga(opaque, tga_layout::bgr24)});
        seeds.push_back({"bgra32_rle_top", encode_tga(colour, tga_layout::bgra32_rle_top)});
        seeds.push_back({"mapped8_rle", encode_tga(colour, tga_layout::mapped8_rle)});
        seeds.push_back({"grey_alpha16_rle", encode_tga(grey, tga_layout::grey_alpha16_rle)});
        seeds.push_back({"rgb15", encode_tga(opaque, tga_layout::rgb15)});
    }
    // An unknown format name matches no branch and yields an empty list.
    return seeds;
}
