// The geometry coprocessor (COP2): register access and the 23 commands, as the
// console computes them, plus this system's additions to the perspective
// transform (wide-screen and view scale, the translation-depth marker and the
// sub-pixel recording of projected vertices).
#pragma once
#include "runtime/core/context.h"

// MFC2 / MTC2 / CFC2 / CTC2. LWC2 and SWC2 go through the data pair too.
u32 gte_read_data(guest_context& ctx, int reg);
void gte_write_data(guest_context& ctx, int reg, u32 value);
u32 gte_read_control(guest_context& ctx, int reg);
void gte_write_control(guest_context& ctx, int reg, u32 value);
// Runs one command (25-bit command word); returns FLAG.
u32 gte_command(guest_context& ctx, u32 command);

// Settings read by the perspective transform (RTPS/RTPT), written by the
// settings, the view set-up and the drawing replacements and by mods. At their
// start values the transform is exactly the console's.
extern float gte_horizontal_scale;  // wide-screen projection scale of X, 1.0 = none
extern float gte_view_scale;        // divides the projection distance, 1.0 = none
extern int ws_flags;                // 0: FLAG bit 14 from the scaled X; 1: from a 4:3-relative X; 2: from IR1
extern int ws_view;                 // non-zero: the scaled X is written back to IR1 and MAC1
extern s32 gte_depth_marker;        // TRZ of a mesh scaled about its own origin, 0 = none
extern u8 gte_recording;            // non-zero: projected vertices go to precise_vertex_table

// Projection distance last used outside the marker case (start 1.0).
extern float gte_last_projection_distance;

// Projected vertices at sub-pixel precision, keyed by the SXY2 word the
// transform pushed. Read back by the GPU when it draws the primitive.
struct precise_vertex {
    u32 key;  // (SY2 << 16) | (SX2 & 0xffff)
    float x, y, a, b;
    s32 frame;  // frame_counter at the time of recording
};
static_assert(sizeof(precise_vertex) == 24);
constexpr int precise_vertex_count = 4096;
extern precise_vertex precise_vertex_table[precise_vertex_count];
// Writes since the GPU last read and reset it at frame end.
extern u32 precise_vertex_recorded;

inline u32 precise_vertex_index(u32 key) { return (key * 0x9E3779B1u) >> 20; }
// True when the key's slot holds this key, recorded at most 4 frames ago.
bool precise_vertex_lookup(u32 key, float& x, float& y, float& a, float& b);

// Settings, marker, recording state and the table to their start values.
void gte_reset();
