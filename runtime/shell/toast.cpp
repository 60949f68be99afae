/*
 * Holds one notice and its end time; a new notice overwrites both at once, nothing is queued, and
 * an expired text stays stored until replaced or reset.
 */
#include "runtime/shell/toast.h"

#include "runtime/core/log.h"
#include "runtime/shell/clock.h"

namespace {
std::string toast;
double end_time = 0;
}  // namespace

void show_toast(const char* text) {
    toast.assign(text ? text : "");
    if (toast.size() > 95) toast.resize(95);
    end_time = seconds_now() + toast_seconds;
    if (log_level >= 2) log_printf("toast: %s\n", toast.c_str());
}

const std::string& last_toast() { return toast; }
double toast_end_time() { return end_time; }

void toast_reset() {
    toast.clear();
    end_time = 0;
}
