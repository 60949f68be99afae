// The whole console: the reset of every part in its order, the links that let
// the lower layers reach the ones above them, and the save-state sections in
// the order a save-state file holds them. The machine layer sits above core,
// devices, firmware and graphics; only the shell is above it.
#pragma once
#include <string>

#include "runtime/core/types.h"

struct display_record;
struct state_stream;

// Brings every part of the machine to its start state and connects the links.
// Called once by the program at start-up (the shell then resets itself), and
// by each test for a fresh machine.
void machine_reset();

// What the host shell gives the machine, handed over once (start-up, the
// test fixture of the shell) with machine_host_set; the wiring connects it to
// the links of every layer at every reset. A null entry leaves its links unset.
struct host_link_table {
    // The end of a finished frame: pictures, dumps, the frame limit,
    // presentation, pacing and the menu hold.
    void (*frame_end)(const display_record& display);
    // The software renderer's finished picture, to the window.
    void (*software_present)(const u32* pixels, int width, int height);
    // The loaded mods' per-frame callbacks.
    void (*run_frame_callbacks)();
    // The frame capture runs while this is true (the eye-view services).
    bool (*capture_enabled)();
    // The host clock (seconds), the paced time of the current frame and the
    // eye-view services' display time.
    double (*seconds_now)();
    double (*paced_time)();
    double (*display_time)();
    // The classic view is on.
    bool (*classic_view)();
    // The host's safe point (save and load requests).
    void (*safe_point)();
    // The widest eye-view tangents while a mod presents (false: none).
    bool (*eye_view_tangents)(float* horizontal, float* vertical);
    // Reads the host's controller input into the pad.
    void (*pad_poll)();
    // The audio output (none on a headless run) and a notice for the user.
    void (*audio_push_frames)(const float* frames, int count);
    void (*user_notice)(const char* text);
    // The hardware renderer's way to the host: the display aspect and whether
    // a mod presents, always; the window's drawable size and buffer swap and
    // the settings menu's frame only once the renderer runs in a window with
    // the menu (null: headless, nothing swapped, no menu).
    double (*display_aspect)();
    bool (*present_callback_active)();
    bool (*window_size)(int& width, int& height);
    void (*swap)(int interval);
    void (*ui_frame)();
};

// Holds the shell's record and connects it at once (and at every later
// reset). An empty record takes the shell's links away again.
void machine_host_set(const host_link_table& host);
// The record the shell handed last (the renderer's start adds its window links to it).
const host_link_table& machine_host();

// Sets every link of every layer: core (register window, firmware and
// interrupt entries), devices (device_links, the GPU's ports, the pad's poll
// source), the GPU's links, the native renderer's, the game hooks' and the
// game's registered record. Called by machine_reset once the core is reset
// and before the modules that reach through a link reset (the devices claim
// their event slots through theirs); no module reset touches a link.
void machine_links_connect();

// The required links still unset, by name, separated by ", " ("" when every
// one is set). Start-up refuses to run the game with any missing. The audio
// output is not required (a headless run has none).
std::string machine_links_missing();

// One save-state section: its four-letter tag and the routine that writes it
// when saving and reads it when loading.
struct save_state_section {
    const char* name;
    void (*routine)(state_stream& s);
};

// Every section of the machine, in file order.
extern const save_state_section save_state_sections[];
extern const int save_state_section_count;
