// Program entry of qel_usa.
#include <cstdio>
#include <cstring>

#include "runtime/core/log.h"
#include "runtime/core/machine.h"
#include "runtime/shell/settings.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help")) {
            std::printf("usage: qel_usa [--disc image.cue] [--headless] [--<setting> <value> ...]\n");
            return 0;
        }
    bindings_set_defaults();
    load_ini_file("qel.ini");
    command_line options = parse_command_line(argc, argv);
    if (options.save_config) return write_ini_file("qel.ini") ? 0 : 1;
    core_init();
    settings_apply_to_machine();
    log_printf("qel_usa: the guest machine is ready; starting from a disc is not available yet\n");
    return 1;
}
