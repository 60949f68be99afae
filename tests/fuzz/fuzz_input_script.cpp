// Input scripts (--input): read, then the pad polled over their frames.
#include "runtime/core/context.h"
#include "runtime/shell/input.h"
#include "runtime/shell/settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    input_reset();
    settings.headless = 1;
    fuzz_write_file("script.txt", data, size);
    load_input_script("script.txt");
    for (int frame : {-1, 0, 1, 7, 100, 301, 99999, 0x7fffffff}) {
        frame_counter = frame;
        poll_pad();
    }
    frame_counter = 0;
    input_reset();
    return 0;
}
