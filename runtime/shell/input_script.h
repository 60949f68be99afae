// The `--input` script: console buttons and mouse movement held over ranges
// of frames, looked up by frame at every pad poll.
#pragma once
#include <vector>

#include "runtime/core/types.h"

// One line of the `--input` script: buttons held and mouse movement added on
// every frame from `first` to `last`.
struct input_script_entry {
    s32 first;
    s32 last;
    s32 buttons;  // bits 0..15 console buttons, 16..19 right stick left/right/up/down
    s32 mouse_x;
    s32 mouse_y;
};
extern std::vector<input_script_entry> input_script;

// Reads the script; lines that are not "first last tokens" are skipped. False
// when the file cannot be opened.
bool load_input_script(const char* path);
// One script line; false when it does not start with two numbers.
bool parse_input_script_line(const char* line, input_script_entry& out);

// What every line covering `frame` adds up to: buttons ORed, mouse summed
// (wrapping as 32-bit values).
struct input_script_frame {
    s32 buttons = 0;
    s32 mouse_x = 0, mouse_y = 0;
};
// The lines are combined into runs once and again whenever the script
// changes size; a lookup is a binary search.
input_script_frame input_script_at(s64 frame);

// No script, no runs.
void input_script_reset();
