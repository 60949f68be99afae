// Program entry of qel_usa.
#include <cstdio>
#include <cstring>

#include "runtime/shell/app.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help")) {
            std::printf("usage: qel_usa [--disc image.cue] [--headless] [--frames n] [--input script]"
                        " [--<setting> <value> ...]\n");
            return 0;
        }
    return app_start(argc, argv);
}
