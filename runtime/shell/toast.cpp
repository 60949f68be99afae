#include "runtime/shell/toast.h"

#include "runtime/core/log.h"

namespace {
std::string toast;
}

void show_toast(const char* text) {
    toast.assign(text ? text : "");
    if (toast.size() > 95) toast.resize(95);
    if (log_level >= 2) log_printf("toast: %s\n", toast.c_str());
}

const std::string& last_toast() { return toast; }

void toast_reset() { toast.clear(); }
