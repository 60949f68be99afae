// A fresh machine connected to the shell's links (shell_host_links), with
// the settings at their defaults and no notice shown; at the end the
// settings' copies in the machine go back to their defaults and the shell
// closes what the test opened (window, audio device).
#pragma once
#include <fstream>
#include <string>

#include "runtime/shell/devices_start.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/shell_reset.h"
#include "runtime/shell/window.h"
#include "tests/support/fresh_machine.h"

struct fresh_shell : fresh_machine {
    fresh_shell() : fresh_machine(shell_host_links()) {
        host_shell_reset();
        settings_reset();
        toast_reset();
    }
    ~fresh_shell() {
        settings_reset();
        host_shell_reset();
    }
    void write(const char* name, const std::string& text) { std::ofstream(folder / name, std::ios::binary) << text; }
};
