// A fresh guest machine for one test, working in a scratch folder of its own
// (the runtime writes qel.log and its traces to the working folder). There is
// one machine: constructing a second while one is alive fails the test.
#pragma once
#include <filesystem>
#include <string>

#include "runtime/core/context.h"
#include "runtime/machine/machine.h"

// The machine's links to the host are the given record's: none for a bare
// machine, the shell's for the shell's fixture (fresh_shell).
struct fresh_machine {
    explicit fresh_machine(const host_link_table& host = {});
    ~fresh_machine();
    fresh_machine(const fresh_machine&) = delete;
    fresh_machine& operator=(const fresh_machine&) = delete;

    guest_context& ctx;
    std::filesystem::path folder;
    std::filesystem::path previous_folder;

    // Contents of a file in the scratch folder ("" when missing).
    std::string read_file(const char* name) const;
};
