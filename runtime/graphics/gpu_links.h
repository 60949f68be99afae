// What the GPU's frame end and display-list walk use of subsystems above it
// or not built yet: the host shell's frame services, the mods' frame
// callbacks, the native 3-D batches, the
// wide-screen analysis and frame capture. Each is a pointer connected at
// start-up by the shell (devices_start) or by its owner; a null service does
// nothing (or answers "no").
#pragma once
#include "runtime/core/types.h"

struct gpu_link_table {
    // Host shell: shows a software picture (0xAARRGGBB, top row first), runs
    // the window's messages and paces the frame, tells whether the settings
    // menu holds the guest (open with pause_in_menu), whether a quit was
    // asked for, and the audio queue length; toggles at test frames.
    void (*present_software)(const u32* pixels, int width, int height);
    void (*pump_and_pace)();
    bool (*menu_holds_guest)();
    bool (*quit_requested)();
    int (*audio_queue_ms)();
    void (*toggle_classic_view)();
    void (*toggle_menu)();
    // Mods host: the per-frame callbacks of the loaded mods.
    void (*run_frame_callbacks)();
    // Native 3-D batches attached to an ordering-table slot, and whether the
    // native renderer draws this frame.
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
};
extern gpu_link_table gpu_links;

// --peek: the guest dump at the end of a frame-limited headless run.
struct gpu_peek_request {
    bool on;
    u32 address;  // guest word holding the record's address
    u32 offset;
};
extern gpu_peek_request gpu_peek;

// Mod options (the mod API's set_option): 0 hides red laser lines and the
// scope overlay.
extern s32 laser_beam;
extern s32 scope_overlay;
