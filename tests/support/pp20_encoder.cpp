/*
 * Compresses bytes into a PP20 file for decoder tests. It works from the end of the data towards
 * the start, as the decoder does, alternating literal runs with matches against bytes above. The
 * bits are collected in decoding order, then packed into words stored last to first.
 */
#include "tests/support/pp20_encoder.h"

namespace {
const u32 widths[4] = {9, 10, 11, 11};

struct bit_writer {
    std::vector<u8> bits;  // in decoding order
    void put(u32 value, u32 n) {
        for (u32 i = n; i-- > 0;) bits.push_back((value >> i) & 1);
    }
};

// Longest match for the bytes ending at p (written downwards), copying from
// the already decoded bytes above: data[q] = data[q + offset + 1].
void find_match(const std::vector<u8>& d, size_t p, u32& best_len, u32& best_offset) {
    best_len = 0;
    best_offset = 0;
    // A distance of offset + 1 may be shorter than the match, which then repeats bytes it has just
    // produced. Only a strictly longer match replaces the best, so ties keep the smallest offset.
    for (u32 offset = 0; offset < 2048; ++offset) {
        u32 len = 0;
        while (len < 200 && len < p && p - 1 - len + offset + 1 < d.size() && d[p - 1 - len] == d[p - 1 - len + offset + 1])
            ++len;
        u32 x = len >= 5 ? 3 : len >= 2 ? len - 2 : 0;
        if (len < 2) continue;
        // Short matches have narrower offsets: length 2 needs an offset below 512, length 3 below
        // 1024.
        if (x < 3 && offset >= (1u << widths[x])) continue;
        if (len > best_len) {
            best_len = len;
            best_offset = offset;
        }
    }
}

void put_match(bit_writer& w, u32 len, u32 offset) {
    if (len <= 4) {
        u32 x = len - 2;
        w.put(x, 2);
        w.put(offset, widths[x]);
        return;
    }
    w.put(3, 2);
    if (offset < 128) {
        w.put(0, 1);
        w.put(offset, 7);
    } else {
        w.put(1, 1);
        w.put(offset, widths[3]);
    }
    u32 rest = len - 5;
    // A group of 7 means another follows: length 14 leaves 9, written as 7, 2.
    while (rest >= 7) {
        w.put(7, 3);
        rest -= 7;
    }
    w.put(rest, 3);
}
}  // namespace

std::vector<u8> pp20_pack(const std::vector<u8>& data, size_t front_padding) {
    bit_writer w;
    size_t p = data.size();
    while (p > 0) {
        u32 len, offset;
        find_match(data, p, len, offset);
        if (len >= 2) {
            w.put(1, 1);
        } else {
            // Literals until a match is possible again or the data is done.
            std::vector<u8> run;
            do {
                run.push_back(data[--p]);
                if (p > 0) find_match(data, p, len, offset);
            } while (p > 0 && len < 2);
            w.put(0, 1);
            u32 n = (u32)run.size() - 1;
            // The count minus 1 goes in 2-bit groups where 3 continues: 5 literals give 3, 1.
            while (n >= 3) {
                w.put(3, 2);
                n -= 3;
            }
            w.put(n, 2);
            for (u8 b : run) w.put(b, 8);
            // After literals a match follows without a flag bit, unless the data is finished.
            if (p == 0) break;
        }
        if (len > p) len = (u32)p;
        put_match(w, len, offset);
        p -= len;
    }
    // Padding comes first in decoding order: 70 bits need 26.
    u32 skip = (32 - w.bits.size() % 32) % 32;
    std::vector<u8> bits(skip, 0);
    bits.insert(bits.end(), w.bits.begin(), w.bits.end());
    size_t words = bits.size() / 32;
    std::vector<u8> out = {'P', 'P', '2', '0', (u8)widths[0], (u8)widths[1], (u8)widths[2], (u8)widths[3]};
    out.resize(out.size() + front_padding, 0xa5);
    size_t stream = out.size();
    out.resize(stream + 4 * words);
    for (size_t j = 0; j < words; ++j) {
        u32 word = 0;
        for (u32 k = 0; k < 32; ++k) word |= (u32)bits[32 * j + k] << k;
        // The first word decoded goes last, each one big-endian.
        size_t at = stream + 4 * (words - 1 - j);
        out[at] = (u8)(word >> 24);
        out[at + 1] = (u8)(word >> 16);
        out[at + 2] = (u8)(word >> 8);
        out[at + 3] = (u8)word;
    }
    u32 u = (u32)data.size();
    out.push_back((u8)(u >> 16));
    out.push_back((u8)(u >> 8));
    out.push_back((u8)u);
    out.push_back((u8)skip);
    return out;
}
