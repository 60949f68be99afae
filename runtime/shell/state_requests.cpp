#include "runtime/shell/state_requests.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/toast.h"

state_request pending_state_request;
int state_slot = 1;
void (*state_yield_to_host)() = nullptr;

namespace {
char slot_path[64];

void post(int kind, const char* path) {
    pending_state_request.kind = kind;
    std::snprintf(pending_state_request.path, sizeof pending_state_request.path, "%s", path);
}

void slot_notice() {
    char text[32];
    std::snprintf(text, sizeof text, "save state slot %d", state_slot);
    show_toast(text);
}
}  // namespace

void request_state_save(const char* path) { post(state_request_save, path); }
void request_state_load(const char* path) { post(state_request_load, path); }

const char* slot_file_path() {
    std::snprintf(slot_path, sizeof slot_path, "states/slot%d.qels", state_slot);
    return slot_path;
}

void state_slot_previous() {
    state_slot = state_slot <= 1 ? 9 : state_slot - 1;
    slot_notice();
}

void state_slot_next() {
    state_slot = state_slot >= 9 ? 1 : state_slot + 1;
    slot_notice();
}

void state_safe_point() {
    if (save_state_at >= 0 && frame_counter >= save_state_at && !state_file.empty()) {
        save_state_at = -1;
        request_state_save(state_file.c_str());
    }
    if (load_state_at >= 0 && frame_counter >= load_state_at && !state_file.empty()) {
        load_state_at = -1;
        request_state_load(state_file.c_str());
    }
    if (pending_state_request.kind != state_request_none && state_yield_to_host) state_yield_to_host();
}

void save_state_file(const char* path) {
    show_toast("could not save the state");
    log_printf("save state %s: FAILED (save states are not available in this build)\n", path);
}

void load_state_file(const char* path) {
    show_toast("no save state in this slot");
    log_printf("load state %s: save states are not available in this build\n", path);
}

void state_requests_reset() {
    pending_state_request = {};
    state_slot = 1;
    state_yield_to_host = nullptr;
}
