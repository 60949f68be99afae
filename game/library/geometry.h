// Matrices, vectors and rotations on the geometry coprocessor. Several
// routines leave a matrix loaded in the coprocessor's rotation registers for
// the caller's following work; their comments say which.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/light_record.h"
#include "game/records/guest_global.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a1a2c, rotation_about_x, (u32 angle, gte_matrix m) -> void);
GUEST_DECLARE(0x800a1a7c, rotation_about_y, (u32 angle, gte_matrix m) -> void);
GUEST_DECLARE(0x800a1ac4, rotation_about_z, (u32 angle, gte_matrix m) -> void);
GUEST_DECLARE(0x800a2568, rotation_from_angles, (short_vector angles, gte_matrix m) -> gte_matrix);      // Rz Ry Rx
GUEST_DECLARE(0x800a5afc, rotation_from_angles_yxz, (short_vector angles, gte_matrix m) -> gte_matrix);  // Ry Rx Rz
GUEST_DECLARE(0x800a5cfc, rotation_from_angles_xyz, (short_vector angles, gte_matrix m) -> gte_matrix);  // Rx Ry Rz
GUEST_DECLARE(0x800a54b8, matrix_apply_angles, (short_vector angles, gte_matrix m) -> gte_matrix);       // Rx Ry Rz (CPU)
GUEST_DECLARE(0x800a1bac, matrix_apply_rotation_y, (s32 angle, gte_matrix m) -> gte_matrix);  // M = Ry M
GUEST_DECLARE(0x800a33bc, matrix_apply_rotation_z, (s32 angle, gte_matrix m) -> gte_matrix);  // M = Rz M
// The products leave A loaded as the coprocessor's rotation.
GUEST_DECLARE(0x800a355c, matrix_multiply, (gte_matrix a, gte_matrix b) -> gte_matrix);  // A = A B -> A
GUEST_DECLARE(0x800a527c, matrix_premultiply, (gte_matrix a, gte_matrix b) -> gte_matrix);  // B = A B -> B
GUEST_DECLARE(0x800a53a8, matrix_multiply_to, (gte_matrix a, gte_matrix b, gte_matrix c) -> gte_matrix);  // C = A B -> C
GUEST_DECLARE(0x800a1e2c, matrix_apply_short, (gte_matrix m, short_vector v, short_vector out) -> short_vector);
GUEST_DECLARE(0x800a4814, matrix_apply_short_to_long, (gte_matrix m, short_vector v, long_vector out) -> long_vector);
// With the rotation already loaded.
GUEST_DECLARE(0x800af204, gte_apply_rotation_short, (short_vector v, long_vector out) -> long_vector);
GUEST_DECLARE(0x800a44d4, matrix_apply_long, (gte_matrix m, long_vector v, long_vector out) -> long_vector);
GUEST_DECLARE(0x800a4864, matrix_apply_transposed_long, (gte_matrix m, long_vector v, long_vector out) -> long_vector);
GUEST_DECLARE(0x800a19c8, matrix_transpose, (gte_matrix source, gte_matrix destination) -> gte_matrix);
GUEST_DECLARE(0x800af1c4, matrix_transpose_copy, (gte_matrix source, gte_matrix destination) -> gte_matrix);
GUEST_DECLARE(0x800af234, gte_load_rotation, (gte_matrix m) -> void);
GUEST_DECLARE(0x800a1968, gte_load_rotation_transposed, (gte_matrix m) -> void);
// Writes composed_view_matrix.
GUEST_DECLARE(0x800b0ffc, view_matrix_compose, (gte_matrix camera, gte_matrix object) -> void);
GUEST_DECLARE(0x800a320c, matrix_look_at, (gte_matrix m, long_vector target, long_vector up) -> void);
GUEST_DECLARE(0x800a316c, matrix_axes_from_forward, (gte_matrix m, long_vector forward, long_vector up) -> void);

// Bone hierarchies.
// A bone list of 0 takes the group's range.
GUEST_DECLARE(0x800a366c, model_parts_bind,
              (skeleton_record skeleton, u32 group, u32 filter, u32 value, u32 bone_list, s32 mode) -> void);
// Leaves the last parent's rotation and translation loaded.
GUEST_DECLARE(0x800a3780, hierarchy_update_matrices, (skeleton_record skeleton) -> void);

// Sine in the low and cosine in the high half of word i for angle i (executable data).
GUEST_GLOBAL_ARRAY(u32, sine_cosine_table, 0x800e3f88, 4096);
// Sine and cosine (4096 = 1.0) of an angle taken modulo 4096.
inline s32 table_sine(guest_context& ctx, u32 angle) { return (s16)(sine_cosine_table(ctx, angle & 0xfff) & 0xffff); }
inline s32 table_cosine(guest_context& ctx, u32 angle) { return (s16)(sine_cosine_table(ctx, angle & 0xfff) >> 16); }
GUEST_GLOBAL_VIEW(gte_matrix, composed_view_matrix, 0x1f800000, scratchpad_area);  // scratchpad
GUEST_GLOBAL_VIEW(short_vector, view_work_vector, 0x1f800054, scratchpad_area);     // scratchpad, draw routines' work vector

// A point through a gte_matrix as level code places model points (command
// 0x480012: translation + rotation x point >> 12): the 32-bit MAC1..MAC3, or
// IR1..IR3 saturated to s16 when `saturated`.
struct gte_point_result {
    s32 v[3];
};
gte_point_result gte_rotate_translate(guest_context& ctx, const gte_matrix& m, s16 x, s16 y, s16 z, bool saturated);
// m's rotation into the coprocessor's rotation registers, its translation
// into the translation registers.
inline void gte_set_rotation(guest_context& ctx, const gte_matrix& m) {
    for (u32 i = 0; i < gte_matrix::rotation_word_count; ++i) gte_write_control(ctx, gte_r11r12 + (int)i, m.rotation_word(i));
}
inline void gte_set_translation(guest_context& ctx, const gte_matrix& m) {
    for (u32 i = 0; i < gte_matrix::t_count; ++i) gte_write_control(ctx, gte_trx + (int)i, (u32)m.t(i));
}
// The five words at `at` (four words and a halfword, as classes keep a rest
// pose) into the coprocessor's rotation registers.
void gte_load_rotation_words(guest_context& ctx, u32 at);
// With a rotation loaded (command 0x49e012): the rotation times (x, y, z) >> 12,
// saturated to s16 (IR1..IR3), without translation.
gte_point_result gte_rotate_loaded(guest_context& ctx, s16 x, s16 y, s16 z);
// With a rotation loaded: each column of m's rotation becomes the loaded
// rotation times that column, so m = loaded x m (a rest pose turned by a
// bone's new rotation); the translation is left.
void gte_rotate_columns(guest_context& ctx, const gte_matrix& m);

// A glow sprite's half extents for `size`, turned with the horizontal
// bearing of the composed view matrix's translation (the thing's place in
// camera space): its y is cleared, x and z are scaled to length 4096 into
// view_work_vector, and that vector becomes
// (size x, size z) >> 12. A thing on the camera's axis (x and z 0) keeps
// (size, 0) and the work vector as it was.
struct glow_extents {
    s16 a, b;
};
glow_extents glow_bearing_extents(guest_context& ctx, s32 size);

// Coprocessor set-up, depth cue and light constants.
GUEST_DECLARE(0x800a8ce4, gte_init, () -> void);
GUEST_DECLARE(0x800af364, gte_set_fog_range, (s32 start, s32 end, s32 projection_distance) -> void);
GUEST_DECLARE(0x800b8380, gte_set_dqa, (u32 value) -> void);
GUEST_DECLARE(0x800b8390, gte_set_dqb, (u32 value) -> void);
// The angle is 4096 a turn; lights that are not cones take a half turn.
GUEST_DECLARE(0x800a6324, attenuation_cone_init, (light_record light, u32 anchor, s16 near, s16 far, s16 angle) -> void);
GUEST_GLOBAL(u32, gte_init_saved_ra, 0x800edfc0);           // gte_init keeps ra here (no stack frame)
