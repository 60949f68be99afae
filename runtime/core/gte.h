// The geometry coprocessor (COP2): its register names and the command words
// the game issues, register access and the 23 commands, as the console
// computes them, plus this system's additions to the perspective
// transform (wide-screen and view scale, the translation-depth marker and the
// sub-pixel recording of projected vertices).
#pragma once
#include "runtime/core/context.h"

// Data registers (MFC2 / MTC2, LWC2 / SWC2).
enum gte_data_register : int {
    gte_vxy0 = 0, gte_vz0 = 1, gte_vxy1 = 2, gte_vz1 = 3, gte_vxy2 = 4, gte_vz2 = 5,  // input vectors V0..V2
    gte_rgbc = 6, gte_otz = 7,
    gte_ir0 = 8, gte_ir1 = 9, gte_ir2 = 10, gte_ir3 = 11,
    gte_sxy0 = 12, gte_sxy1 = 13, gte_sxy2 = 14, gte_sxyp = 15,  // screen XY FIFO; SXYP pushes
    gte_sz0 = 16, gte_sz1 = 17, gte_sz2 = 18, gte_sz3 = 19,      // screen Z FIFO
    gte_rgb0 = 20, gte_rgb1 = 21, gte_rgb2 = 22, gte_res1 = 23,  // colour FIFO
    gte_mac0 = 24, gte_mac1 = 25, gte_mac2 = 26, gte_mac3 = 27,
    gte_irgb = 28, gte_orgb = 29, gte_lzcs = 30, gte_lzcr = 31,
};
// Control registers (CFC2 / CTC2). A matrix is five words from its first
// (RT, L, LCM): the 3x3 as halfword pairs by rows, the last element alone.
enum gte_control_register : int {
    gte_r11r12 = 0, gte_r13r21 = 1, gte_r22r23 = 2, gte_r31r32 = 3, gte_r33 = 4,  // rotation
    gte_trx = 5, gte_try = 6, gte_trz = 7,                                         // translation
    gte_l11l12 = 8, gte_l13l21 = 9, gte_l22l23 = 10, gte_l31l32 = 11, gte_l33 = 12,  // light direction
    gte_rbk = 13, gte_gbk = 14, gte_bbk = 15,                                      // background colour
    gte_lr1lr2 = 16, gte_lr3lg1 = 17, gte_lg2lg3 = 18, gte_lb1lb2 = 19, gte_lb3 = 20,  // light colour
    gte_rfc = 21, gte_gfc = 22, gte_bfc = 23,                                      // far colour
    gte_ofx = 24, gte_ofy = 25, gte_h = 26, gte_dqa = 27, gte_dqb = 28,            // projection, depth cue
    gte_zsf3 = 29, gte_zsf4 = 30, gte_flag = 31,
};

// Command words as the game issues them: the command number in bits 0-5,
// lm (bit 10), cv (13-14), v (15-16), mx (17-18), sf (19: results >> 12);
// bits 20-24 repeat a command number the coprocessor ignores.
constexpr u32 gte_rtps = 0x0180001;   // perspective transform of V0; sf
constexpr u32 gte_rtpt = 0x0280030;   // the same for V0..V2
constexpr u32 gte_nclip = 0x1400006;  // MAC0 = the winding of SXY0..SXY2
constexpr u32 gte_avsz3 = 0x158002d;  // OTZ = ZSF3 x (SZ1 + SZ2 + SZ3) >> 12
constexpr u32 gte_avsz4 = 0x168002e;  // OTZ = ZSF4 x (SZ0 + .. + SZ3) >> 12
constexpr u32 gte_dpcs = 0x0780010;   // RGBC cued towards the far colour by IR0; sf
constexpr u32 gte_dpct = 0x0f8002a;   // the same for RGB0 three times; sf
constexpr u32 gte_dpcl = 0x0680029;   // light colour times RGBC, cued; sf
constexpr u32 gte_intpl = 0x0980011;  // MAC = IR + IR0 x (FC - IR) >> 12
constexpr u32 gte_ncds = 0x0e80413;   // normal V0: light, colour, depth cue; sf, lm
constexpr u32 gte_ncdt = 0x0f80416;   // the same for V0..V2; sf, lm
constexpr u32 gte_nccs = 0x108041b;   // normal V0: light and colour, no depth cue; sf, lm
constexpr u32 gte_mvmva_rt_v0 = 0x486012;      // IR = RT V0 >> 12
constexpr u32 gte_mvmva_rt_ir = 0x49e012;      // IR = RT IR >> 12
constexpr u32 gte_mvmva_rt_ir_raw = 0x41e012;  // MAC = RT IR
constexpr u32 gte_mvmva_rt_v0_raw = 0x406012;  // MAC = RT V0
constexpr u32 gte_mvmva_rt_v0_tr = 0x480012;   // MAC = TR + RT V0 >> 12
constexpr u32 gte_mvmva_rt_ir_tr = 0x498012;   // IR = TR + RT IR >> 12
constexpr u32 gte_gpf_shifted = 0x198003d;     // MAC = IR0 IR >> 12
constexpr u32 gte_gpf = 0x190003d;             // MAC = IR0 IR
constexpr u32 gte_sqr = 0xa00428;              // MAC = IR squared
constexpr u32 gte_op_shifted = 0x178000c;      // MAC = RT diagonal x IR >> 12
constexpr u32 gte_op = 0x170000c;              // MAC = RT diagonal x IR

// FLAG bits the callers test.
constexpr u32 gte_flag_error = 1u << 31;          // any of bits 30-23 and 18-13
constexpr u32 gte_flag_ir_saturated = 0x1c00000;  // IR1..IR3 saturated: bits 24..22
constexpr u32 gte_flag_divide = 1u << 17;         // the perspective divide overflowed
constexpr u32 gte_flag_sx2 = 1u << 14;            // SX2 saturated
constexpr u32 gte_flag_sy2 = 1u << 13;            // SY2 saturated

// MFC2 / MTC2 / CFC2 / CTC2. LWC2 and SWC2 go through the data pair too.
u32 gte_read_data(guest_context& ctx, int reg);
void gte_write_data(guest_context& ctx, int reg, u32 value);
u32 gte_read_control(guest_context& ctx, int reg);
void gte_write_control(guest_context& ctx, int reg, u32 value);
// Runs one command (25-bit command word); returns FLAG.
u32 gte_command(guest_context& ctx, u32 command);

// Projected vertices at sub-pixel precision, keyed by the SXY2 word the
// transform pushed. Read back by the GPU when it draws the primitive.
struct precise_vertex {
    u32 key;  // (SY2 << 16) | (SX2 & 0xffff)
    float x, y, a, b;
    s32 frame;  // frame_counter at the time of recording
    bool operator==(const precise_vertex&) const = default;
};
static_assert(sizeof(precise_vertex) == 24);
constexpr int precise_vertex_count = 4096;

// What the coprocessor keeps beyond its registers (those are in the guest
// context): this system's additions to the transform, in one record, so
// that whoever keeps the machine and puts it back around a run it undoes
// (the self-check) takes all of it with one copy.
//
// The settings read by the perspective transform (RTPS/RTPT) are written by
// the settings, the view set-up and the drawing replacements and by mods; at
// their start values the transform is exactly the console's.
struct gte_host_state {
    float horizontal_scale = 1.0f;  // wide-screen projection scale of X, 1.0 = none
    float view_scale = 1.0f;        // divides the projection distance, 1.0 = none
    int ws_flags = 1;               // 0: FLAG bit 14 from the scaled X; 1: from a 4:3-relative X; 2: from IR1
    int ws_view = 0;                // non-zero: the scaled X is written back to IR1 and MAC1
    s32 depth_marker = 0;           // TRZ of a mesh scaled about its own origin, 0 = none
    u8 recording = 0;               // non-zero: projected vertices go to precise_vertex_table
    float last_projection_distance = 1.0f;  // last used outside the marker case
    u32 precise_vertex_recorded = 0;        // writes since the GPU last read and reset it at frame end
    precise_vertex precise_vertex_table[precise_vertex_count];
    bool operator==(const gte_host_state&) const = default;
};
extern gte_host_state gte_host;

// The record's fields by the names the rest of the system uses.
inline constexpr float& gte_horizontal_scale = gte_host.horizontal_scale;
inline constexpr float& gte_view_scale = gte_host.view_scale;
inline constexpr int& ws_flags = gte_host.ws_flags;
inline constexpr int& ws_view = gte_host.ws_view;
inline constexpr s32& gte_depth_marker = gte_host.depth_marker;
inline constexpr u8& gte_recording = gte_host.recording;
inline constexpr float& gte_last_projection_distance = gte_host.last_projection_distance;
inline constexpr u32& precise_vertex_recorded = gte_host.precise_vertex_recorded;
inline constexpr precise_vertex (&precise_vertex_table)[precise_vertex_count] = gte_host.precise_vertex_table;

inline u32 precise_vertex_index(u32 key) { return (key * 0x9E3779B1u) >> 20; }
// True when the key's slot holds this key, recorded at most 4 frames ago.
bool precise_vertex_lookup(u32 key, float& x, float& y, float& a, float& b);

// Settings, marker, recording state and the table to their start values.
void gte_reset();
