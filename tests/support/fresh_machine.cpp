#include "tests/support/fresh_machine.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"
#include "runtime/machine/machine.h"
#include "tests/support/file_bytes.h"
#include "tests/support/guest_stub.h"

namespace {
// There is one guest machine: a second fresh_machine would reset the one the
// first is still using.
int alive;
}  // namespace

fresh_machine::fresh_machine(const host_link_table& host) : ctx(guest_cpu) {
    if (alive++ > 0)
        ADD_FAILURE() << "a second fresh_machine while another is alive: both would be the same machine";
    previous_folder = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "qel_test_XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) folder = made;
    std::filesystem::current_path(folder);
    log_close();  // the next line starts this folder's qel.log
    machine_host_set(host);
    machine_reset();
    stubs_clear();
}

fresh_machine::~fresh_machine() {
    --alive;
    log_close();
    file_fault = nullptr;
    own_files_refused = false;
    std::error_code ignored;
    std::filesystem::current_path(previous_folder, ignored);
    std::filesystem::remove_all(folder, ignored);
}

std::string fresh_machine::read_file(const char* name) const {
    return file_text(folder / name);
}
