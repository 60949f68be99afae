/*
 * Saves a picture of 32-bit pixels as an uncompressed 24-bit BMP: a 54-byte header built in
 * little-endian order, then the rows from the last to the first.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/safe_file.h"
#include "runtime/graphics/renderer.h"

namespace {
void put16(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
void put32(u8* p, u32 v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
}  // namespace

bool bmp_write(const char* path, const u32* pixels, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    FILE* f = file_open_new(path);
    if (!f) return false;
    // Rows are padded to a multiple of four bytes: width 5 gives 15 + 3 = 18, cut to 16.
    u32 row_size = ((u32)width * 3 + 3) & ~3u;
    u8 header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, row_size * (u32)height + 54);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, (u32)width);
    put32(header + 22, (u32)height);  // positive: rows stored bottom-up
    put16(header + 26, 1);
    put16(header + 28, 24);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<u8> row(row_size, 0);
    for (int j = height - 1; j >= 0 && ok; --j) {
        const u32* src = pixels + (size_t)j * (size_t)width;
        for (int i = 0; i < width; ++i) {
            // The low byte of a pixel goes first, where BMP expects blue.
            row[3 * i] = (u8)src[i];
            row[3 * i + 1] = (u8)(src[i] >> 8);
            row[3 * i + 2] = (u8)(src[i] >> 16);
        }
        ok = std::fwrite(row.data(), 1, row_size, f) == row_size;
    }
    // Buffered data can fail to reach the disk as late as the close.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}
