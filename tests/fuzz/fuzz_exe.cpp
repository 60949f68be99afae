// Console executables: the header's addresses and sizes.
#include "runtime/core/context.h"
#include "runtime/core/exe_loader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    exe_load(guest_cpu, data, size);
    return 0;
}
