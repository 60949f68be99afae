// The console GPU as the game drives it: the GP0 and GP1 ports, GPUSTAT and
// GPUREAD, VRAM transfers, the state record and its "GPU_" save section. It
// rasterises nothing itself: every drawing operation is a call on the current
// renderer backend. Primitive decoding is in gpu_primitives.cpp, DMA channel
// 2, display lists and video timing in gpu_display.cpp. What it needs of the
// settings comes by value in `gpu_options`; what it hands on goes through
// `gpu_links` (gpu_links.h).
#pragma once
#include <cstdio>
#include <type_traits>
#include <vector>

#include "runtime/core/state_stream.h"
#include "runtime/graphics/gpu_links.h"
#include "runtime/graphics/renderer.h"

struct gpu_transfer {
    s32 state;  // 0 none, 1 CPU-to-VRAM, 2 VRAM-to-CPU
    s32 x, y, width, height;
    s32 index;  // next halfword
    std::vector<u16> buffer;  // width x height + 1; reused, grows only
};

// One box measured by a collection pass (kind 0 plain 2-D, 1 precise depth,
// 2 polygon in a 3-D slot).
struct collected_box {
    u8 kind;
    s32 x0, y0, x1, y1;
};

// One 2-D anchor for the drawing pass: squeeze anchor, squeeze factor,
// clip shift y, clip shift x.
struct anchor_entry {
    float anchor, factor, shift_y, shift_x;
};

struct interpolation_region {
    s32 x, y;
    u8 valid;
};

struct gpu_state {
    u32 status;                  // stored GPUSTAT bits
    s32 range_x1, range_x2;      // display horizontal range (GP1 06)
    s32 range_y1, range_y2;      // display vertical range (GP1 07)
    draw_state draw;
    s32 offset_x, offset_y;      // drawing offset (E5)
    u8 texture_disable_allowed;  // GP1 09
    u8 polyline_active;
    u8 polyline_shaded;
    u8 polyline_reserved;
    u32 attr[6];                 // raw E1..E6 words
    s32 display_x, display_y;    // display start (GP1 05)
    u32 read_latch;
    // Flags.
    u8 expect_colour;   // next polyline word is a colour
    u8 precise;         // list has 1024+ slots: sub-pixel lookup on
    u8 collect;         // collection pass: measure, draw nothing
    u8 anchor_mode;     // apply anchors per primitive
    u8 seen_3d;         // a 3-D primitive or native batch met in this list
    u8 in_game_3d;      // result of the collection pass
    u8 clip_adjust;     // for the anchors, copied into draw_state
    u8 in_between;      // list drawn into the in-between target
    // Command FIFO.
    u32 fifo[16];
    u32 fifo_tag[16];   // guest address of each word from a display list, else 0
    s32 fifo_pos;
    s32 fifo_len;
    u32 current_tag;
    gpu_transfer transfer;
    gpu_vertex polyline_last;
    u32 polyline_colour;
    // Video timing.
    s32 scanline;
    u32 field;          // interlace field, toggled every frame end
    s64 scanline_remainder;
    // Side-effect suppression.
    u8 no_side_effects;  // transfers' backend calls, the interrupt and uploads skipped
    u8 list_pass;        // a display list is being executed
    u8 drawn_3d;         // a 3-D primitive was drawn in this list
    u32 flips;           // display start changes
    u32 flips_reported;  // value at the last 500-frame report
    // Display-list walk.
    s32 slot_index;      // current ordering-table slot, -1 outside a walk
    s32 slot_count;      // slots of the last list
    s32 last_display_x, last_display_y;
    // Markers (frame numbers; -100 = long ago).
    s32 last_3d_frame;
    s32 last_hud_frame;
    s32 last_scope_frame;
    u32 precise_used, precise_off;  // lookups this frame
    // Wide-screen collection and anchors.
    std::vector<collected_box> collected;
    s32 collect_clip[4];  // drawing area of the pass: x1, x2 + 1, y1, y2 + 1
    std::vector<anchor_entry> anchors;
    size_t anchor_index;
    interpolation_region regions[4];
    FILE* prims_dump;    // "prims.txt" during the dbg_frame frame
    // GPU time (see gpu_spend).
    s64 busy_until;      // hardware time at which the GPU has done all it was given
    u64 work;            // GPU clocks of work met by the running DMA transfer or list pass
    u8 in_dma;           // words come from a DMA transfer: its work is charged as a whole
};

extern gpu_state gpu;

// The command state that a pass over a display list, or the replay of a
// captured one, changes and must give back: the registers, the FIFO with its
// tags, the polyline, the whole transfer record (its data included; the buffer
// is reused, so keeping it allocates only while it grows) and the pass flags.
struct gpu_command_state {
    u32 status;
    draw_state draw;
    s32 offset_x, offset_y;
    u32 attr[6];
    u32 fifo[16], fifo_tag[16];
    s32 fifo_pos, fifo_len;
    u8 polyline_active, polyline_shaded, expect_colour;
    gpu_vertex polyline_last;
    u32 polyline_colour;
    gpu_transfer transfer;
    u8 no_side_effects, list_pass;
};
// Copies the command state of `gpu` into `kept`, or gives it back.
void gpu_command_state_keep(gpu_command_state& kept);
void gpu_command_state_give_back(const gpu_command_state& kept);

// One field of `gpu` copied into a kept record (keep) or back.
template <bool keep, class T, class H>
void gpu_field_copy(T& live, H& held) {
    if constexpr (std::is_array_v<T>) {
        for (size_t i = 0; i < std::extent_v<T>; ++i) gpu_field_copy<keep>(live[i], held[i]);
    } else if constexpr (keep) {
        held = live;
    } else {
        live = held;
    }
}

// GPU time. The GPU's clock runs at 11/7 of the CPU clock and its work is
// counted in its own clocks: one for every word it takes, one per pixel drawn
// (one more when textured, one more when blended), two per pixel of a VRAM
// copy (read and write) and one per pixel moved to or from the CPU. While the
// work lasts, GPUSTAT shows the GPU busy (bits 26 and 28 clear); a DMA
// transfer completes when its work is done.
constexpr u64 gpu_clocks_per_second = 33868800ull * 11 / 7;
// Work one DMA transfer (a display list or a block transfer) may give the GPU:
// an eighth of a second. The rest of a transfer that holds more is dropped,
// so no list can keep the program busy for long, however it is linked.
constexpr u64 gpu_dma_work_limit = gpu_clocks_per_second / 8;
// Work the GPU may have waiting (hardware cycles) when another command or
// transfer arrives; beyond it the CPU stalls until the GPU is free, so guest
// code that never waits for the GPU still pays for its work in guest time.
constexpr s64 gpu_backlog_limit = 33868800 / 4;

// Hardware cycles of `clocks` GPU clocks (rounded up).
inline s64 gpu_hw_cycles(u64 clocks) { return (s64)((clocks * 7 + 10) / 11); }
// Adds work: to the running transfer's meter inside DMA, else to the GPU's
// time at once.
void gpu_spend(u64 clocks);
// Makes the GPU busy for `clocks` more GPU clocks after what it already has.
void gpu_charge(u64 clocks);
// Stalls the guest until the GPU is free when its backlog is too long.
void gpu_wait_for_backlog();
extern const renderer_backend* gpu_backend;

// The settings the GPU reads, set by the host shell (the defaults here are the
// settings' defaults).
struct gpu_options_record {
    s32 interp = 1;      // frame interpolation: the in-between pass of each list
    s32 widescreen = 1;  // wide field of view (with hud_fix: the collection pass)
    s32 hud_fix = 1;     // keep the 2-D picture in proportion in wide screen
    s32 dbg_gpu = 0;     // bit 0: lines are not drawn; bit 1: fills are magenta
    s32 dbg_frame = -1;  // frame whose primitives go to "prims.txt" (and whose precise lookups are logged)
};
extern gpu_options_record gpu_options;

// Start-up: GP1 0 and the scanline event on slot 0 after 2168 units.
void gpu_init();
// Forgets everything (for a fresh machine): state, VRAM, options and the
// backend (software again); owns event slot 0. The links are the machine's.
void gpu_reset();
void gpu_set_backend(const renderer_backend* backend);

void gpu_gp0_write(u32 word);
void gpu_gp1_write(u32 word);
u32 gpu_read();
u32 gpu_status_read();
display_record display_snapshot();

// Command length in words (command word included) of a GP0 command byte.
int gp0_command_length(u32 command_byte);

// The "GPU_" save-state section.
void gpu_state_section(state_stream& s);

// Frames whose GPU diagnostics are logged (number mod 100 is 0 or 1).
inline bool gpu_log_frame(int frame) { return frame % 100 == 0 || frame % 100 == 1; }

// --- Primitive decoding (gpu_primitives.cpp) ---
// Each primitive is offered to gpu_links.primitive_filter before the backend
// draws it; a collection pass draws nothing whatever the filter says.
gpu_vertex decode_vertex(u32 position, u32 colour, u32 texture);
void draw_polygon();
void draw_rectangle();
void draw_line(const gpu_vertex& a, const gpu_vertex& b, bool shaded, bool semi_transparent);
// Sets the texture-page fields of draw_state from a page attribute (E1 bits 0-8).
void gpu_apply_texture_page(u32 page);
// GPUSTAT bit 15 from a page attribute's bit 11 (E1, or a polygon's page word
// shifted down by 16): set only while GP1 09 permits texture disabling.
void gpu_apply_texture_disable(u32 page);

// --- Display lists, video timing and frame end (gpu_display.cpp) ---
// Returns the hardware cycles until the GPU has done the transfer's work.
s64 gpu_dma2(u32 address, u32 block_control, u32 channel_control);
int display_list_walk(u32 address, bool execute);
void scanline_event(int slot, s64 lateness);
// The frame boundary: counts the frame, runs the mods' callbacks, snapshots
// the display, brings the sound chip up to date and hands the display record
// to gpu_links.frame_end.
void gpu_frame_end();
