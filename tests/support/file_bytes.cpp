/*
 * One template reads a file in 64 KiB pieces into a byte vector or a string, in binary mode so
 * that no byte is changed on the way.
 */
#include "tests/support/file_bytes.h"

#include <cstdio>

namespace {

template <typename Buffer>
Buffer read_whole(const std::string& path) {
    Buffer out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

}  // namespace

std::vector<u8> file_bytes(const std::string& path) { return read_whole<std::vector<u8>>(path); }
std::string file_text(const std::string& path) { return read_whole<std::string>(path); }
