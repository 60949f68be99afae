// Save and load requests: posted by the hotkeys, the frame triggers and
// start-up, served by the host loop on its own stack at the guest's per-frame
// safe point (runtime/shell/state_files.h writes and reads the files).
#pragma once

enum state_request_kind { state_request_none = 0, state_request_save = 1, state_request_load = 2 };

// A fixed buffer (no host heap): the request is posted from guest code that
// may be suspended on a coroutine stack.
struct state_request {
    int kind;
    char path[260];
};
extern state_request pending_state_request;
extern int state_slot;  // 1..9

void request_state_save(const char* path);
void request_state_load(const char* path);
// "states/slot%d.qels" for the current slot.
const char* slot_file_path();
// F9: a load of the current slot's file; a slot never saved is said at once
// ("slot %d is empty", notice and log) and nothing is posted.
void request_slot_load();
// F6 / F7: previous and next slot (1 and 9 wrap), with a notice.
void state_slot_previous();
void state_slot_next();

// Once per frame from the game's vertical-blank wait: turns the frame triggers
// into requests and, when one is pending, hands the thread to the host loop.
void state_safe_point();
// Once per frame from the frame end: a request still pending after one
// second of the game's frames (a program that never reaches the safe point)
// is said once in a notice and the log; it stays pending.
constexpr int state_request_wait_frames = 60;
void state_request_watch();
// Set by the host loop: switches from the guest to the host (null while the
// guest runs without a host loop, as in tests).
extern void (*state_yield_to_host)();

// Called only by the host loop.
void save_state_file(const char* path);
void load_state_file(const char* path);

void state_requests_reset();
