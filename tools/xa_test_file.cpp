// Writes the XA sound file of a test disc: raw 2352-byte Mode 2 Form 2 sectors
// made by the test tools' XA encoder, two interleaved channels of file 1 as a
// game's voice files have them: channel 0 stereo at 37800 Hz on the even
// sectors, channel 1 mono at 18900 Hz on the odd ones; the last sector ends
// the record and the file. The same seed gives the same file on every build.
//
//   xa_test_file OUT [SECTORS [SEED]]
#include <cstdio>
#include <cstdlib>

#include "tests/support/adpcm_tools.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: xa_test_file OUT [SECTORS [SEED]]\n");
        return 2;
    }
    const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 8;
    const u32 seed = argc > 3 ? (u32)std::strtoul(argv[3], nullptr, 10) : 1999;
    if (count < 1 || count > 1000) {
        std::fprintf(stderr, "xa_test_file: 1 to 1000 sectors\n");
        return 2;
    }
    test_rng rng(seed);
    std::vector<u8> file;
    for (long i = 0; i < count; ++i) {
        const u8 channel = (u8)(i & 1);
        std::vector<u8> s = xa_sound_sector((u32)i, 1, channel, channel ? 0x04 : 0x01, rng);
        if (i == count - 1) s[18] = s[22] = (u8)(s[18] | 0x81);  // end of record and of file
        file.insert(file.end(), s.begin(), s.end());
    }
    FILE* out = std::fopen(argv[1], "wb");
    bool ok = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (out) ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "xa_test_file: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
