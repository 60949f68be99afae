#include "runtime/shell/state_requests.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/context.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/shell/audio_out.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/state_files.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/toast.h"

state_request pending_state_request;
int state_slot = 1;
void (*state_yield_to_host)() = nullptr;

namespace {
char slot_path[64];
// The frame the pending request was posted in, and whether its wait was said.
int posted_frame = 0;
bool wait_told = false;

void post(int kind, const char* path) {
    pending_state_request.kind = kind;
    std::snprintf(pending_state_request.path, sizeof pending_state_request.path, "%s", path);
    posted_frame = frame_counter;
    wait_told = false;
}

void slot_notice() {
    char text[32];
    std::snprintf(text, sizeof text, "save state slot %d", state_slot);
    show_toast(text);
}
}  // namespace

void request_state_save(const char* path) { post(state_request_save, path); }
void request_state_load(const char* path) { post(state_request_load, path); }

void request_slot_load() {
    // Said at once: posted, the load of a slot never saved would be refused
    // only when the game next reaches its safe point (never, on a program
    // that does not wait there), and it would replace a save still pending.
    struct stat st;
    if (stat(slot_file_path(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        char text[32];
        std::snprintf(text, sizeof text, "slot %d is empty", state_slot);
        show_toast(text);
        log_printf("load state %s: %s\n", slot_file_path(), text);
        return;
    }
    request_state_load(slot_file_path());
}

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

void state_request_watch() {
    if (pending_state_request.kind == state_request_none || wait_told) return;
    if (frame_counter - posted_frame < state_request_wait_frames) return;
    wait_told = true;
    const bool save = pending_state_request.kind == state_request_save;
    show_toast(save ? "saving waits: the game has not reached a point where it can save"
                    : "loading waits: the game has not reached a point where it can load");
    log_printf("%s state %s: waiting: the game has not reached its safe point (its wait for the vertical blank) "
               "within a second; the state is %s when it does\n",
               save ? "save" : "load", pending_state_request.path, save ? "saved" : "loaded");
}

void save_state_file(const char* path) {
    bool ok = write_state_file(path);
    char text[64];
    if (std::strcmp(path, slot_file_path()) == 0)
        std::snprintf(text, sizeof text, ok ? "state saved (slot %d)" : "could not save the state (slot %d)", state_slot);
    else
        std::snprintf(text, sizeof text, "%s", ok ? "state saved" : "could not save the state");
    show_toast(text);
    log_printf("save state %s: %s\n", path, ok ? "ok" : "FAILED");
}

void load_state_file(const char* path) {
    // Loading the undo state itself keeps it: it is what the user goes back to.
    const bool is_undo = std::strcmp(path, undo_state_path) == 0;
    std::string problem;
    if (!is_undo && !write_state_file(undo_state_path, &problem)) {
        // Refused before anything is read; the cause in the log too, where a
        // headless run shows it.
        const std::string text = "could not load: " + (problem == "no room" ? std::string("no room for the undo state")
                                                                            : problem);
        show_toast(text.c_str());
        log_printf("load state %s: refused: the undo state %s could not be written (%s)\n", path, undo_state_path,
                   problem.c_str());
        return;
    }
    std::string message;
    int r = check_and_load_state(path, message);
    native_batches_reset();  // what was recorded or captured before belongs to another moment
    if (r == 0) {
        audio_flush();
        run_state_loaded_callbacks();
        char text[64];
        if (std::strcmp(path, slot_file_path()) == 0)
            std::snprintf(text, sizeof text, "state loaded (slot %d)", state_slot);
        else
            std::snprintf(text, sizeof text, "state loaded");
        show_toast(text);
        log_printf("load state %s: ok\n", path);
        return;
    }
    if (r == 1) {
        show_toast(message.c_str());
        log_printf("load state %s: %s\n", path, message.c_str());
        return;
    }
    log_printf("load state %s: damaged, going back\n", path);
    // Partly loaded: back to the undo state, through the same checks.
    if (r == 3 && (is_undo || check_and_load_state(undo_state_path, message) != 0))
        fatal_error("save state %s was damaged and the game could not be restored", path);
    show_toast("save state is damaged");
}

void state_requests_reset() {
    pending_state_request = {};
    posted_frame = 0;
    wait_told = false;
    state_slot = 1;
    state_yield_to_host = nullptr;
}
