// Cue sheets: any text, naming the scratch folder's track files or others.
#include "runtime/devices/disc.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    static bool tracks = false;
    if (!tracks) {
        tracks = true;
        static uint8_t sectors[2352 * 3];
        fuzz_write_file("a.bin", sectors, sizeof sectors);
        fuzz_write_file("b.bin", sectors, 2352);
    }
    fuzz_write_file("fuzz.cue", data, size);
    if (cue_load("fuzz.cue")) {
        u8 raw[raw_sector_size];
        for (u32 s = 0; s < 5; ++s) disc_read_sector(s, raw);
    }
    disc_reset();
    return 0;
}
