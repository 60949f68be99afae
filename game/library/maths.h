// Fixed-point scalar and vector maths (square root, arctangent, normalising,
// angles, cross products) and curves. Angles are 4096 a turn, unit vectors
// 4096 long.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a1e8c, fixed_sqrt, 1);                      // a0 value -> root
GUEST_DECLARE(0x800a4634, fixed_atan2, 2);                     // a0 y, a1 x -> angle -2048..2048
GUEST_DECLARE(0x800a1f10, vector_normalize, 2);                // a0 long in, a1 long out
GUEST_DECLARE(0x800a1f40, vector_normalize_short, 2);          // a0 short in, a1 short out
GUEST_DECLARE(0x800a1efc, vector_normalize_long_to_short, 2);  // a0 long in, a1 short out
GUEST_DECLARE(0x800a1d4c, vector_normalize_scaled, 2);         // a0 long in (any size), a1 long out
GUEST_DECLARE(0x800a1d7c, vector_normalize_short_scaled, 2);   // a0 short in, a1 short out
GUEST_DECLARE(0x800a1dac, vector_normalize_prescale, 0);       // t0-t2 vector in and out
GUEST_DECLARE(0x800a1f70, vector_normalize_core, 0);           // t0-t2 vector in and out, v0 squared length
GUEST_DECLARE(0x800a3dcc, vector_angle_between, 2);            // a0, a1 short vectors -> angle 0..2048
GUEST_DECLARE(0x800a24f8, vector_cross_product, 3);            // a0 a, a1 b, a2 out = a x b >> 12
GUEST_DECLARE(0x800a47b4, vector_cross_product_raw, 3);        // a0 a, a1 b, a2 out = a x b
GUEST_DECLARE(0x800a2030, angle_difference, 2);                // a0 - a1 wrapped to -2048..2048
GUEST_DECLARE(0x800a206c, angle_within_arc, 3);                // a0 angle, a1 start, a2 end -> 1 inside
GUEST_DECLARE(0x800a20b8, angle_step_toward, 3);               // a0 current, a1 target, a2 step -> angle
GUEST_DECLARE(0x800a2130, matrix_heading_angle, 2);            // a0 matrix, a1 flag -> 0..4095
GUEST_DECLARE(0x800a2188, angles_toward_point, 4);             // a0 long from, a1 long to, a2 short out, a3 pitch too
GUEST_DECLARE(0x800a24a4, angles_toward_point_short, 4);       // a0 short from, a1 short to, a2 out, a3 pitch too
// Three zero words of the executable's data: the origin the game measures directions from.
constexpr u32 zero_vector = 0x800e83d8;
GUEST_DECLARE(0x800a2560, math_stub_empty, guest_variadic(0));  // any arguments, ignored
GUEST_DECLARE(0x800af1bc, gte_stub_empty, guest_variadic(0));  // an argument or none, ignored

// Curves: t (or u in a segment) runs 0..4096. The path routines evaluate n
// control points of d components, point k at element k << (d - 1).
GUEST_DECLARE(0x800a28b8, bezier_quadratic, 4);              // a0-a2 p0-p2, a3 t -> value
GUEST_DECLARE(0x800a2928, bezier_cubic, 5);                  // a0-a3 p0-p3, stack t -> value
GUEST_DECLARE(0x800a29e0, hermite_cubic, 5);                 // a0 start, a1 start tangent, a2 end tangent, a3 end, stack t
GUEST_DECLARE(0x800a2a68, catmull_rom, 5);                   // a0-a3 p0-p3, stack t -> value
GUEST_DECLARE(0x800a2af8, spline_path_catmull_rom, 5);       // a0 table, a1 out, a2 n, a3 t, stack d
GUEST_DECLARE(0x800a2ce8, spline_path_catmull_rom_ex, 6);    // a0 table, a1 out, a2 n, a3 K, stack t, d
GUEST_DECLARE(0x800a2f6c, spline_path_bspline, 5);           // a0 table, a1 out, a2 n, a3 t, stack d

// Tables of the executable (signed halfwords).
// Entry m (64..255): sqrt(m) x 512. Only entries 64 up exist: the table is
// addressed from 128 bytes before its first entry, over the words kept there.
GUEST_GLOBAL_ARRAY(s16, sqrt_table, 0x800eeb38, 256);
GUEST_GLOBAL_ARRAY(s16, inverse_sqrt_table, 0x800e83fc, 192);      // entry m - 64: 4096 sqrt(64 / m)
GUEST_GLOBAL_ARRAY(s16, arccos_table, 0x800e8588, 8193);           // entry c + 4096: acos(c / 4096), 0..2048
GUEST_GLOBAL_ARRAY(s16, atan_table, 0x800ec58c, 1025);             // entry q: atan(q / 1024), 0..512
