/*
 * Moves the process into a new temporary folder and builds the machine there, once, so that
 * relative names given to fuzz_write_file afterwards land in that folder.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/core/coroutine.h"
#include "runtime/core/log.h"
#include "runtime/machine/machine.h"

void fuzz_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string pattern = (std::filesystem::temp_directory_path() / "qel_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
    // Nothing of the scratch folder outlives the run.
    static std::string folder = pattern;
    // atexit takes a plain function pointer, so the lambda captures nothing and reaches the folder
    // name through a static.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    log_level = 0;
    std::freopen("/dev/null", "w", stdout);  // the log's copy on standard output
    coroutine_stacks_init();
    machine_reset();
}

// Replaces a file of the same name; size 0 leaves it empty and data unread.
void fuzz_write_file(const char* name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}
