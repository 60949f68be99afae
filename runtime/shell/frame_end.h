// What the program does with each finished frame, connected to the GPU's
// frame-end link by devices_start: the guest RAM dumps, the pictures of a shot
// run, the frame limit (with the --peek report), presentation, the test
// toggles, the pacing and the hold while the settings menu pauses the game.
#pragma once
#include <string>

#include "runtime/core/types.h"

struct display_record;

// Settings of the frame end (keys of the settings table).
extern s32 shot_from;        // first frame of pictures and RAM dumps
extern s32 ramdump;          // guest RAM dump interval in frames (0 = none)
extern s32 test_classic[4];  // frames at which the classic view toggles
extern s32 test_menu;        // frame at which the settings menu toggles

// --peek: the guest dump at the end of a frame-limited headless run.
struct peek_request {
    bool on;
    u32 address;  // guest word holding the record's address
    u32 offset;
};
extern peek_request frame_peek;

// A windowed shot run's next picture ("" = none), written from the picture
// the next presentation shows.
extern std::string pending_screenshot;

// The GPU's frame-end link.
void shell_frame_end(const display_record& display);

// No peek, no pending picture (the settings above belong to the settings table).
void frame_end_reset();
