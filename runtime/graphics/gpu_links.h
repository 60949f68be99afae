// What the GPU hands to code outside its front end: the finished frame to the
// host shell (one frame-end link), each primitive to the game-specific filter
// of runtime/graphics/enhance, the mods' frame callbacks, the native 3-D
// batches, the wide-screen analysis and the frame capture. The machine's
// wiring (machine_links_connect) sets every one at every reset; no module
// reset touches them. A null link does nothing (or answers "no").
#pragma once
#include "runtime/core/types.h"

struct display_record;
struct replay_view;

enum primitive_shape : u8 { primitive_polygon = 0, primitive_line = 1, primitive_rectangle = 2 };

// What the front end knows of a decoded primitive when it asks the filter.
struct primitive_query {
    primitive_shape shape;
    u8 box_kind;          // 0 plain 2-D, 1 a corner with a precise depth, 2 a polygon in a 3-D slot
    u8 textured;
    u8 semi_transparent;
    s32 x0, y0, x1, y1;   // bounding box; lines and rectangles end one past their last pixel
    u32 colour;           // 0x00BBGGRR: a line's first end, a rectangle's colour
    s32 width, height;    // rectangles
};

// The filter's answer: drop the primitive, or draw it with this depth (0 = none).
struct primitive_verdict {
    bool drop;
    float depth;
};

struct gpu_link_table {
    // The host shell's end of frame: pictures, dumps, the frame limit,
    // presentation, pacing and the menu hold, with the frame's display record.
    void (*frame_end)(const display_record& display);
    // Game-specific handling of each primitive before the backend gets it;
    // it may also set the squeeze and clip-shift fields of gpu.draw (anchors).
    primitive_verdict (*primitive_filter)(const primitive_query& query);
    // Mods host: the per-frame callbacks of the loaded mods.
    void (*run_frame_callbacks)();
    // Native 3-D batches attached to an ordering-table slot, and whether the
    // native renderer draws this frame.
    bool (*native_batch_at)(u32 address);
    void (*native_batch_draw)(u32 address, bool no_side_effects, bool in_between, s32 offset_x,
                              s32 offset_y, s32 clip_x1, s32 clip_y1, s32 clip_x2, s32 clip_y2);
    bool (*native_render_active)();
    // Frame capture and replay of the native batches: snapshot the batch of a
    // slot, whether it is the frame's primary batch, and draw a captured one
    // again at the replay clock's time (anchored) or through a replay view.
    bool (*native_batch_capture)(u32 address);
    bool (*native_batch_is_primary)(u32 address);
    bool (*native_batch_replay_anchored)(u32 address, s32 offset_x, s32 offset_y, s32 clip_x1, s32 clip_y1,
                                         s32 clip_x2, s32 clip_y2);
    void (*native_batch_replay_view)(double t, const replay_view& view, s32 clip_x1, s32 clip_y1, s32 clip_x2,
                                     s32 clip_y2);
    // Wide-screen 2-D analysis of a collection pass: reads the collected
    // boxes and fills the anchor list of gpu_state.
    void (*widescreen_analyse)();
    // Copy of a display list for frame replay, with the state it starts from:
    // whether capture is on (the eye-view services: eye_view_capture_enabled),
    // and the copy itself (capture_display_list; tests may watch it).
    bool (*capture_enabled)();
    void (*capture_display_list)(u32 address, int slots);
    // Seconds of the host clock for capture ages (null: a steady clock).
    double (*seconds_now)();
    // Depth of the current slot by the live rule, for the reprojection of a
    // replay (null: the slot formula alone). The game's filter gives it.
    float (*slot_depth)();
};
extern gpu_link_table gpu_links;
