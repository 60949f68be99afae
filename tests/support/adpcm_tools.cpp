/*
 * Builds ADPCM test data in memory and has ffmpeg decode it for comparison. Sound RAM blocks go
 * from encode_spu_blocks through vag_file, while the two sector builders fill the user data, from
 * byte 24 on, of a common raw frame. write_bytes puts either kind on disk, and ffmpeg_decode turns
 * the file into samples. The random choices come from a seeded test_rng, so a run can be repeated
 * exactly.
 */
#include "tests/support/adpcm_tools.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// Weights, in 64ths, of the previous sample and of the one before it.
constexpr int filters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// The chip rounds the prediction ((p + 32) >> 6); ffmpeg truncates (p / 64).
bool rules_agree(int p) { return p >= 0 ? p % 64 < 32 : (-p) % 64 <= 32; }

// The nibble sits in the top four bits of an s16, so the shift right carries its sign: nibble 15
// at shift 4 is -4096 >> 4 = -256.
int nibble_value(int nibble, int shift) { return (int)(s16)(u16)(nibble << 12) >> shift; }

// Disc addresses start two seconds (150 frames) in, at 75 frames a second. lba 1000 is position
// 1150, so 0 min 15 s 25 frames, stored as 0x00 0x15 0x25.
void put_bcd_msf(u8* header, u32 lba) {
    u32 position = lba + 150;
    u32 minute = position / 4500, second = position / 75 % 60, frame = position % 75;
    auto bcd = [](u32 v) { return (u8)((v / 10) << 4 | v % 10); };
    header[0] = bcd(minute);
    header[1] = bcd(second);
    header[2] = bcd(frame);
}

std::vector<u8> sector_frame(u32 lba, u8 file, u8 channel, u8 submode, u8 coding) {
    std::vector<u8> s(2352, 0);
    for (int i = 1; i <= 10; ++i) s[i] = 0xff;
    put_bcd_msf(&s[12], lba);
    s[15] = 2;
    u8 sub[4] = {file, channel, submode, coding};
    for (int i = 0; i < 4; ++i) s[16 + i] = s[20 + i] = sub[i];
    return s;
}

}  // namespace

std::vector<u8> encode_spu_blocks(int count, u32 seed) {
    test_rng rng(seed);
    std::vector<u8> out;
    // One filter more than there are blocks: the last sample of a block is checked against the
    // next block's filter, and the last block needs one too.
    std::vector<int> block_filter(count + 1);
    for (int& f : block_filter) f = (int)rng.below(5);
    int h1 = 0, h2 = 0;
    for (int b = 0; b < count; ++b) {
        const int f = block_filter[b], next_f = block_filter[b + 1];
        for (int attempt = 0;; ++attempt) {
            u8 block[16] = {};
            int shift = (int)rng.below(13);
            block[0] = (u8)(f << 4 | shift);
            int a1 = h1, a2 = h2;
            bool ok = true;
            for (int n = 0; n < 28 && ok; ++n) {
                int p = filters[f][0] * a1 + filters[f][1] * a2;
                // Trying all 16 nibbles from a random start keeps the choice random without
                // missing a usable one.
                int start = (int)rng.below(16), chosen = -1, value = 0;
                for (int k = 0; k < 16 && chosen < 0; ++k) {
                    int nibble = (start + k) & 15;
                    int s = nibble_value(nibble, shift) + ((p + 32) >> 6);
                    // Half the s16 range, so the chip's clamp does not touch a chosen sample.
                    if (s < -16384 || s > 16384) continue;
                    const int* c = n == 27 ? filters[next_f] : filters[f];
                    // Looks one sample ahead: this sum is the prediction the next sample will
                    // start from. A sum of 40 is refused, as (40 + 32) >> 6 is 1 but 40 / 64 is 0;
                    // -32 passes, since both give 0.
                    if (!rules_agree(c[0] * s + c[1] * a1)) continue;
                    chosen = nibble;
                    value = s;
                }
                if (chosen < 0) {
                    ok = false;
                    break;
                }
                // The earlier sample of each pair takes the low nibble: samples 0 and 1 share byte
                // 2, samples 26 and 27 byte 15.
                block[2 + n / 2] |= (u8)(chosen << ((n & 1) * 4));
                a2 = a1;
                a1 = value;
            }
            if (!ok && attempt < 1000) continue;
            out.insert(out.end(), block, block + 16);
            h1 = a1;
            h2 = a2;
            break;
        }
    }
    return out;
}

std::vector<u8> vag_file(const std::vector<u8>& blocks) {
    std::vector<u8> f(48 + blocks.size(), 0);
    // Header numbers are big-endian: 44100 is stored as 00 00 AC 44.
    auto be32 = [&](int at, u32 v) {
        for (int i = 0; i < 4; ++i) f[at + i] = (u8)(v >> (24 - 8 * i));
    };
    f[0] = 'V', f[1] = 'A', f[2] = 'G', f[3] = 'p';
    be32(4, 0x20);
    be32(12, (u32)blocks.size());
    be32(16, 44100);
    f[32] = 't';
    std::copy(blocks.begin(), blocks.end(), f.begin() + 48);
    return f;
}

std::vector<u8> xa_sound_sector(u32 lba, u8 file, u8 channel, u8 coding, test_rng& rng) {
    std::vector<u8> s = sector_frame(lba, file, channel, 0x64, coding);
    for (int g = 0; g < 18; ++g) {
        u8* group = &s[24 + 128 * g];
        u8 params[8];
        for (u8& p : params) p = (u8)(rng.below(4) << 4 | rng.below(13));
        // Each parameter is stored twice: 0-3 in bytes 0-3 and 4-7, 4-7 in bytes 8-11 and 12-15.
        for (int k = 0; k < 4; ++k) group[k] = params[k], group[12 + k] = params[4 + k];
        for (int k = 0; k < 8; ++k) group[4 + k] = params[k];
        for (int i = 16; i < 128; ++i) group[i] = (u8)rng.next();
    }
    return s;
}

std::vector<u8> data_sector(u32 lba, u8 fill) {
    std::vector<u8> s = sector_frame(lba, 0, 0, 0x08, 0);
    for (int i = 24; i < 24 + 2048; ++i) s[i] = fill;
    return s;
}

void write_bytes(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

bool ffmpeg_decode(const std::string& path, const char* format, std::vector<s16>& samples,
                   std::string& error) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        error = "ffmpeg is not installed (scripts/deps.sh installs it)";
        return false;
    }
    std::string out = path + ".s16";
    std::string command = std::string("ffmpeg -v error -nostdin -y -f ") + format + " -i '" + path +
                          "' -f s16le -acodec pcm_s16le '" + out + "'";
    if (std::system(command.c_str()) != 0) {
        error = "ffmpeg failed: " + command;
        return false;
    }
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.resize(bytes.size() / 2);
    // The low byte comes first. Going through u8 keeps a negative char from spreading its sign
    // bits over the high byte.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (s16)((u8)bytes[2 * i] | (u8)bytes[2 * i + 1] << 8);
    return true;
}
