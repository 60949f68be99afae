#include "tools/cd_sector.h"

#include <cstring>

namespace cd_sector {
namespace {
struct tables {
    uint32_t edc[256];
    uint8_t f[256];  // multiply by alpha in GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1 (0x11D)
    uint8_t b[256];  // divide by (alpha + 1)
    tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[i] = e;
            uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            f[i] = (uint8_t)j;
            b[i ^ j] = (uint8_t)i;
        }
    }
};
const tables t;

uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }

// One parity pass: `majors` code words of `minors` bytes each, the bytes of a
// word `step` apart in the (major_count x minor_count)-byte block (wrapping).
void parity(const uint8_t* src, size_t majors, size_t minors, size_t major_mult, size_t step, uint8_t* dest) {
    size_t size = majors * minors;
    for (size_t major = 0; major < majors; ++major) {
        size_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (size_t minor = 0; minor < minors; ++minor) {
            uint8_t v = src[index];
            index += step;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.f[a];
        }
        a = t.b[t.f[a] ^ b];
        dest[major] = a;
        dest[major + majors] = a ^ b;
    }
}
}  // namespace

uint32_t edc(const uint8_t* data, size_t n) {
    uint32_t e = 0;
    for (size_t i = 0; i < n; ++i) e = (e >> 8) ^ t.edc[(e ^ data[i]) & 0xff];
    return e;
}

void ecc(uint8_t* sector) {
    parity(sector + 12, 86, 24, 2, 86, sector + 2076);
    parity(sector + 12, 52, 43, 86, 88, sector + 2248);
}

void encode_mode2(uint32_t lba, const uint8_t* xa, uint8_t* s) {
    std::memset(s, 0, raw_size);
    std::memset(s + 1, 0xff, 10);
    uint32_t position = lba + 150;
    uint8_t header[4] = {bcd(position / 4500), bcd(position / 75 % 60), bcd(position % 75), 2};
    std::memcpy(s + 16, xa, 4);  // the subheader twice, as the disc carries it
    std::memcpy(s + 20, xa, 4);
    bool form2 = xa[2] & 0x20;
    if (form2) {
        std::memcpy(s + 24, xa + 8, 2048);  // the rest of the 2324 bytes stays zero
        uint32_t e = edc(s + 16, 2332);
        for (int i = 0; i < 4; ++i) s[2348 + i] = (uint8_t)(e >> (8 * i));
    } else {
        std::memcpy(s + 24, xa + 8, 2048);
        uint32_t e = edc(s + 16, 2056);
        for (int i = 0; i < 4; ++i) s[2072 + i] = (uint8_t)(e >> (8 * i));
        ecc(s);  // header still zero here
    }
    std::memcpy(s + 12, header, 4);
}

}  // namespace cd_sector
