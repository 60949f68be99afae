#include "runtime/core/log.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/core/safe_file.h"

int log_level = 1;

namespace {
FILE* log_file = nullptr;
}

void log_printf(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stdout);
    std::fflush(stdout);
    if (!log_file) log_file = file_open_new("qel.log");
    if (log_file) {
        std::fputs(buffer, log_file);
        std::fflush(log_file);
    }
}

void log_reset() {
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}
