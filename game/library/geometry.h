// Matrices, vectors and rotations on the geometry coprocessor. Several
// routines leave a matrix loaded in the coprocessor's rotation registers for
// the caller's following work; their comments say which.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a1a2c, rotation_about_x, 2);             // a0 angle, a1 matrix
GUEST_DECLARE(0x800a1a7c, rotation_about_y, 2);             // a0 angle, a1 matrix
GUEST_DECLARE(0x800a1ac4, rotation_about_z, 2);             // a0 angle, a1 matrix
GUEST_DECLARE(0x800a2568, rotation_from_angles, 2);         // a0 angles, a1 matrix = Rz Ry Rx -> a1
GUEST_DECLARE(0x800a5afc, rotation_from_angles_yxz, 2);     // a0 angles, a1 matrix = Ry Rx Rz -> a1
GUEST_DECLARE(0x800a5cfc, rotation_from_angles_xyz, 2);     // a0 angles, a1 matrix = Rx Ry Rz -> a1
GUEST_DECLARE(0x800a54b8, matrix_apply_angles, 2);          // a0 angles, a1 matrix = Rx Ry Rz (CPU) -> a1
GUEST_DECLARE(0x800a1bac, matrix_apply_rotation_y, 2);      // a0 angle, a1 matrix = Ry M -> a1
GUEST_DECLARE(0x800a33bc, matrix_apply_rotation_z, 2);      // a0 angle, a1 matrix = Rz M -> a1
GUEST_DECLARE(0x800a355c, matrix_multiply, 2);              // a0 A = A B, a1 B -> a0; GTE rotation = A
GUEST_DECLARE(0x800a527c, matrix_premultiply, 2);           // a0 A, a1 B = A B -> a1; GTE rotation = A
GUEST_DECLARE(0x800a53a8, matrix_multiply_to, 3);           // a0 A, a1 B, a2 C = A B -> a2; GTE rotation = A
GUEST_DECLARE(0x800a1e2c, matrix_apply_short, 3);           // a0 M, a1 short v, a2 short out -> a2
GUEST_DECLARE(0x800a4814, matrix_apply_short_to_long, 3);   // a0 M, a1 short v, a2 long out -> a2
GUEST_DECLARE(0x800af204, gte_apply_rotation_short, 2);     // a0 short v, a1 long out -> a1 (loaded rotation)
GUEST_DECLARE(0x800a44d4, matrix_apply_long, 3);            // a0 M, a1 long v, a2 long out -> a2
GUEST_DECLARE(0x800a4864, matrix_apply_transposed_long, 3); // a0 M, a1 long v, a2 long out -> a2
GUEST_DECLARE(0x800a19c8, matrix_transpose, 2);             // a0 source, a1 destination -> a1
GUEST_DECLARE(0x800af1c4, matrix_transpose_copy, 2);        // a0 source, a1 destination -> a1
GUEST_DECLARE(0x800af234, gte_load_rotation, 1);            // a0 matrix
GUEST_DECLARE(0x800a1968, gte_load_rotation_transposed, 1); // a0 matrix
GUEST_DECLARE(0x800b0ffc, view_matrix_compose, 2);          // a0 camera, a1 object -> composed_view_matrix
GUEST_DECLARE(0x800a320c, matrix_look_at, 3);               // a0 matrix, a1 long target, a2 long up
GUEST_DECLARE(0x800a316c, matrix_axes_from_forward, 3);     // a0 matrix, a1 long forward, a2 long up

// Bone hierarchies.
GUEST_DECLARE(0x800a366c, model_parts_bind, 6);             // a0 skeleton, a1 group, a2 filter, a3 value, stack list, mode
GUEST_DECLARE(0x800a3780, hierarchy_update_matrices, 1);    // a0 skeleton; GTE rotation, translation = last parent

// Sine in the low and cosine in the high half of word i for angle i (executable data).
GUEST_GLOBAL_ARRAY(u32, sine_cosine_table, 0x800e3f88, 4096);
// Sine and cosine (4096 = 1.0) of an angle taken modulo 4096.
inline s32 table_sine(guest_context& ctx, u32 angle) { return (s16)(sine_cosine_table(ctx, angle & 0xfff) & 0xffff); }
inline s32 table_cosine(guest_context& ctx, u32 angle) { return (s16)(sine_cosine_table(ctx, angle & 0xfff) >> 16); }
GUEST_GLOBAL(gte_matrix, composed_view_matrix, 0x1f800000);  // scratchpad

// GTE command words of the geometry routines.
constexpr u32 gte_mvmva_rt_v0 = 0x486012;      // IR = RT V0 >> 12
constexpr u32 gte_mvmva_rt_ir = 0x49e012;      // IR = RT IR >> 12
constexpr u32 gte_mvmva_rt_ir_raw = 0x41e012;  // MAC = RT IR
constexpr u32 gte_mvmva_rt_v0_raw = 0x406012;  // MAC = RT V0
constexpr u32 gte_mvmva_rt_v0_tr = 0x480012;   // MAC = TR + RT V0 >> 12
constexpr u32 gte_gpf_shifted = 0x198003d;     // MAC = IR0 IR >> 12
constexpr u32 gte_gpf = 0x190003d;             // MAC = IR0 IR
constexpr u32 gte_sqr = 0xa00428;              // MAC = IR squared
constexpr u32 gte_op_shifted = 0x178000c;      // MAC = RT diagonal x IR >> 12
constexpr u32 gte_op = 0x170000c;              // MAC = RT diagonal x IR

// Coprocessor set-up, depth cue and light constants.
GUEST_DECLARE(0x800a8ce4, gte_init, 0);
GUEST_DECLARE(0x800af364, gte_set_fog_range, 3);            // a0 start, a1 end, a2 projection distance H
GUEST_DECLARE(0x800b8380, gte_set_dqa, 1);                  // a0 value
GUEST_DECLARE(0x800b8390, gte_set_dqb, 1);                  // a0 value
GUEST_DECLARE(0x800a6324, attenuation_cone_init, 5);        // a0 light, a1 word, a2 near, a3 far, stack angle
GUEST_GLOBAL(u32, gte_init_saved_ra, 0x800edfc0);           // gte_init keeps ra here (no stack frame)
