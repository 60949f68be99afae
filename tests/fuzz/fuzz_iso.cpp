// The ISO 9660 file system of a disc image: the input is the image's raw
// sectors (seeds: the start of the test discs).
#include <vector>

#include "runtime/devices/disc.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    static bool sheet = false;
    if (!sheet) {
        sheet = true;
        const char text[] = "FILE \"image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        fuzz_write_file("image.cue", (const uint8_t*)text, sizeof text - 1);
    }
    fuzz_write_file("image.bin", data, size);
    if (cue_load("image.cue")) {
        u32 sector, bytes;
        for (const char* path : {"VRNU_401.27", "DATA/SUB/DEEP.TXT", "/many/f79.txt", "XA\\VOICE.XA", "NONE"})
            iso_find(path, sector, bytes);
        std::vector<u8> file;
        iso_read_file("DATA/BIG.DAT", file);
        const u8 patch[4] = {1, 2, 3, 4};
        disc_patch_add("VRNU_401.27", 2040, patch, sizeof patch);
    }
    disc_reset();
    return 0;
}
