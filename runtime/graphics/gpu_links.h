// What the GPU uses of subsystems that connect to it at start-up: the clock's
// event slot and interrupt lines, the host shell's frame services, the native 3-D batches and the wide-screen
// analysis, and the settings the GPU reads. Each service is a pointer set by
// its owner or by the shell's start-up; a null service does nothing (or
// answers "none").
#pragma once
#include <string>

#include "runtime/core/types.h"

using gpu_event_handler = void (*)(int slot, s64 lateness);

struct gpu_link_table {
    // Hardware clock: arm an event slot; raise an interrupt line; set the dot
    // clock divider of root counter 0 and resynchronise it.
    void (*event_schedule)(int slot, s64 delay, gpu_event_handler handler);
    void (*raise_irq)(int line);
    void (*dot_clock_set)(u32 divider);
    // Host shell and mods: per-frame mod callbacks, window message pump and
    // pacing, settings menu state, quit request, audio queue length.
    void (*run_frame_callbacks)();
    void (*pump_and_pace)();
    bool (*menu_holds_guest)();  // menu open and pause_in_menu on
    bool (*quit_requested)();
    int (*audio_queue_ms)();
    // Sound chip: catch up to the current hardware time.
    void (*spu_sync)();
    // Native 3-D batches attached to an ordering-table slot, and whether the
    // native renderer is drawing this frame.
    bool (*native_batch_at)(u32 address);
    void (*native_batch_draw)(u32 address, bool no_side_effects, bool in_between, s32 offset_x,
                              s32 offset_y, s32 clip_x1, s32 clip_y1, s32 clip_x2, s32 clip_y2);
    bool (*native_render_active)();
    // Wide-screen 2-D analysis of a collection pass: reads the collected
    // boxes and fills the anchor list of gpu_state.
    void (*widescreen_analyse)();
    // Copy of a display list for frame replay, with the state it starts from.
    bool (*capture_enabled)();
    void (*capture_display_list)(u32 address, int slots);
    // Eye-view test pictures of a headless shot run.
    void (*vr_test_dump)(const char* folder, int frame);
    // Windowed runs: classic-view and menu toggles at test frames.
    void (*toggle_classic_view)();
    void (*toggle_menu)();
};
extern gpu_link_table gpu_links;

// Settings read by the GPU, copied in by the shell's start-up from the
// settings file and the command line (defaults as the file's).
struct gpu_option_values {
    s32 headless = 0;
    s32 frames = 0;         // --frames: end at this frame (0 = never)
    std::string shots;      // --shots folder ("" = none)
    s32 every = 0;          // --every: picture interval
    s32 shot_from = 0;      // first frame of pictures and RAM dumps
    s32 ramdump = 0;        // guest RAM dump interval (0 = off)
    bool peek = false;      // --peek address offset
    u32 peek_address = 0;
    u32 peek_offset = 0;
    s32 interp = 1;
    s32 widescreen = 1;
    s32 hud_fix = 1;
    s32 dbg_gpu = 0;
    s32 dbg_skip = 0;
    s32 dbg_frame = -1;
    s32 test_classic[4] = {};
    s32 test_menu = 0;
    // Mod options (set_option).
    s32 laser_beam = 1;
    s32 scope_overlay = 1;
};
extern gpu_option_values gpu_options;
