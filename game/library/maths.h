// Fixed-point scalar and vector maths (square root, arctangent, normalising,
// angles, cross products) and curves. Angles are 4096 a turn, unit vectors
// 4096 long.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a1e8c, fixed_sqrt, (s32 value) -> u32);
GUEST_DECLARE(0x800a4634, fixed_atan2, (s32 y, s32 x) -> s32);  // -> angle -2048..2048
// The normalising entries leave the squared length in v0 (from the core) for callers that look.
GUEST_DECLARE(0x800a1f10, vector_normalize, (long_vector in, long_vector out) -> void);
GUEST_DECLARE(0x800a1f40, vector_normalize_short, (short_vector in, short_vector out) -> void);
GUEST_DECLARE(0x800a1efc, vector_normalize_long_to_short, (long_vector in, short_vector out) -> void);
GUEST_DECLARE(0x800a1d4c, vector_normalize_scaled, (long_vector in, long_vector out) -> u32);  // any size; -> squared length
GUEST_DECLARE(0x800a1d7c, vector_normalize_short_scaled, (short_vector in, short_vector out) -> u32);  // -> squared length
// Register routines: the vector in t0-t2, normalised in place.
GUEST_DECLARE(0x800a1dac, vector_normalize_prescale, () -> void);
GUEST_DECLARE(0x800a1f70, vector_normalize_core, () -> s32);  // -> the squared length
GUEST_DECLARE(0x800a3dcc, vector_angle_between, (short_vector a, short_vector b) -> u32);  // -> angle 0..2048
GUEST_DECLARE(0x800a24f8, vector_cross_product, (long_vector a, long_vector b, long_vector out) -> void);  // a x b >> 12
GUEST_DECLARE(0x800a47b4, vector_cross_product_raw, (long_vector a, long_vector b, long_vector out) -> void);  // a x b
GUEST_DECLARE(0x800a2030, angle_difference, (u32 a, u32 b) -> s32);  // a - b wrapped to -2048..2048
GUEST_DECLARE(0x800a206c, angle_within_arc, (u32 angle, u32 start, u32 end) -> guest_v0_v1);  // 1 inside, in both
GUEST_DECLARE(0x800a20b8, angle_step_toward, (u32 current, u32 target, s32 step) -> u32);
GUEST_DECLARE(0x800a2130, matrix_heading_angle, (gte_matrix m, u32 flag) -> u32);  // -> 0..4095
GUEST_DECLARE(0x800a2188, angles_toward_point, (long_vector from, long_vector to, short_vector out, u32 pitch) -> void);
GUEST_DECLARE(0x800a24a4, angles_toward_point_short,
              (short_vector from, short_vector to, short_vector out, u32 pitch) -> void);
// Three zero words of the executable's data: the origin the game measures directions from.
constexpr u32 zero_vector = 0x800e83d8;
// Empty routines; callers pass arguments they ignore.
GUEST_DECLARE(0x800a2560, math_stub_empty, (guest_varargs) -> void);
GUEST_DECLARE(0x800af1bc, gte_stub_empty, (guest_varargs) -> void);

// Curves: t (or u in a segment) runs 0..4096. The path routines evaluate n
// control points of d components, point k at element k << (d - 1).
GUEST_DECLARE(0x800a28b8, bezier_quadratic, (s32 p0, s32 p1, s32 p2, s32 t) -> s32);
GUEST_DECLARE(0x800a2928, bezier_cubic, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32);
GUEST_DECLARE(0x800a29e0, hermite_cubic, (s32 start, s32 start_tangent, s32 end_tangent, s32 end, s32 t) -> s32);
GUEST_DECLARE(0x800a2a68, catmull_rom, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32);
// The paths read halfword control points and write d halfwords at out.
GUEST_DECLARE(0x800a2af8, spline_path_catmull_rom, (u32 table, u32 out, s32 n, s32 t, s16 d) -> void);
// K: the tangent scale, 4096 = 1.0.
GUEST_DECLARE(0x800a2ce8, spline_path_catmull_rom_ex, (u32 table, u32 out, s32 n, s32 k, s16 t, s16 d) -> void);
GUEST_DECLARE(0x800a2f6c, spline_path_bspline, (u32 table, u32 out, s32 n, s32 t, s16 d) -> void);

// Tables of the executable (signed halfwords).
// Entry m - 64 (m = 64..255): sqrt(m) x 512. The game addresses it from 128
// bytes before its first entry (0x800eeb38 + 2m), over the words kept there.
GUEST_GLOBAL_ARRAY(s16, sqrt_table, 0x800eebb8, 192);
GUEST_GLOBAL_ARRAY(s16, inverse_sqrt_table, 0x800e83fc, 192);      // entry m - 64: 4096 sqrt(64 / m)
GUEST_GLOBAL_ARRAY(s16, arccos_table, 0x800e8588, 8193);           // entry c + 4096: acos(c / 4096), 0..2048
GUEST_GLOBAL_ARRAY(s16, atan_table, 0x800ec58c, 1025);             // entry q: atan(q / 1024), 0..512
GUEST_GLOBAL_ARRAY(s16, axis_successors, 0x800f0508, 3);            // the axis after axis i in cyclic order: 1, 2, 0
