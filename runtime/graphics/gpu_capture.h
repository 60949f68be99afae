// Frame capture and replay: a copy of each display list the GPU draws, with
// the GPU state it started from, so that the presentation services can draw
// the last frame again without the guest: through another camera (mode 1,
// the 3-D primitives reprojected), only its 2-D layer (mode 2), or whole with
// its wide-screen anchors into an in-between picture (mode 3).
//
// Captures never touch guest RAM again once taken and are not part of save
// states. Main thread only.
#pragma once
#include <vector>

#include "runtime/graphics/gpu.h"
#include "runtime/graphics/replay_view.h"

// One captured display list.
struct capture_record {
    // GPU state before the list was drawn.
    u32 status;
    draw_state draw;
    s32 offset_x, offset_y;
    u32 attr[6];
    s32 fifo_pos, fifo_len;
    u8 polyline_active;
    s32 transfer_state;
    s32 slot_count;
    u8 primary;   // the list carries the frame's primary native batch
    u8 native;    // a native batch is attached to the list's slot 1
    u32 sequence;
    // Per packet in walk order: slot index (or -1), tag address | 0x80000000,
    // data word count, the data words.
    std::vector<u32> words;
    std::vector<anchor_entry> anchors;  // in anchor mode only
    u8 anchor_mode;
    u8 clip_adjust;
};

// A full-area fill remembered by a mode-2 replay instead of drawn.
struct captured_fill {
    u32 colour;  // 0x00BBGGRR
    s32 semi_mode;
    u8 semi_transparent;
};

// Replay state the primitive decoder reads.
struct replay_record {
    s32 mode;  // 0 live, 1 reprojected, 2 2-D layer, 3 whole with anchors
    const replay_view* view;
    u8 replaying_3d;     // only the native batch of a 3-D capture is drawn
    u8 primary;          // copied from the record being replayed
    float depth;         // mode 1: average reprojected depth of the primitive
    captured_fill fills[8];
    s32 fill_count;
};
extern replay_record replay;

// Captures in one place (read by tests and the presentation services).
struct capture_store {
    capture_record main;
    bool main_available;
    double main_time;
    capture_record capture_3d;
    bool available_3d;
    double time_3d;
    // Captures since the last main capture, and the ones before it; records
    // past the counts are kept for their buffers.
    std::vector<capture_record> current, previous;
    size_t current_count, previous_count;
    u32 sequence;
};
extern capture_store captures;

// At most this many words a capture holds: the walk's packet limit with its
// three header words each, and data words for every word of guest RAM. A list
// that needs more revisits packets (a runaway) and is cut there.
constexpr size_t capture_word_limit = 0x40001u * 3u + 0x80000u;

// Copies the list at `address` (with `slots` ordering-table slots) and the
// live GPU state, which is the state the list starts from.
void capture_display_list(u32 address, int slots);
// Draws the last captured frame through the current backend into the target
// the caller selected (mode 1 needs a view).
void gpu_replay_captured_frame(int mode, const replay_view* view);
bool gpu_capture_available();
bool gpu_capture_matches_display(const display_record& display, double max_age);
bool gpu_capture_info(s32& x1, s32& y1, s32& width, s32& height, s32& offset_x, s32& offset_y);
void gpu_draw_captured_fills(s32 x, s32 y, s32 width, s32 height);

// For the primitive decoder: true when the current primitive is left out of
// the replay running now.
bool replay_filter();
// Maps a screen point at depth z through the view; false when it ends up less
// than 4 units in front of it.
bool reproject_point(float x, float y, float z, const replay_view& view, float& out_x, float& out_y,
                     float& out_depth);
// Reprojects the vertices of one primitive at its slot depth (false: drop it)
// and sets replay.depth to their average depth.
bool reproject_vertices(gpu_vertex* vertices, int count);
// The live-mode depth of the current ordering-table slot (0 = none).
float slot_depth_live();

// Forgets every capture and the replay state (from gpu_reset).
void capture_reset();
