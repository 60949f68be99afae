// Settings files (qel.ini), read into the settings and written back.
#include "runtime/shell/settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    settings_reset();
    fuzz_write_file("fuzz.ini", data, size);
    load_ini_file("fuzz.ini");
    ini_file_text();
    chosen_display_aspect();
    settings_reset();
    return 0;
}
