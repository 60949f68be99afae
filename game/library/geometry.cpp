/*
 * Builds, multiplies and applies 3x3 rotations in fixed point, with 4096 standing for 1, partly on
 * the CPU and partly on the GTE coprocessor. Matrices hold nine signed halfwords row by row,
 * packed two to a word. The GTE routines load a rotation, feed vectors through the data registers,
 * issue a command and read back IR or MAC. The loaded rotation is shared state:
 * gte_apply_rotation_short, gte_rotate_loaded and gte_rotate_columns rely on what an earlier call
 * left there. view_matrix_compose fills a global matrix that glow_bearing_extents later reads and
 * changes.
 */
#include "game/library/geometry.h"

#include "game/library/maths.h"
#include "game/records/gte_matrix.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {

// The casts keep a negative low half out of the upper one: pack(-1, 0) is 0x0000ffff.
u32 pack(s32 lo, s32 hi) { return (u32)(u16)lo | (u32)(u16)hi << 16; }

struct sine_cosine {
    s32 s, c;
};
// Masked lookup: entry a & 0xfff.
sine_cosine masked(guest_context& ctx, u32 a) {
    const u32 w = sine_cosine_table(ctx, a & 0xfff);
    return {(s16)w, (s16)(w >> 16)};
}
// Signed lookup: the entry of |a|, the sine negated for a negative angle.
sine_cosine signed_lookup(guest_context& ctx, s32 a) {
    // Angles 1024 and -1024 both use entry 1024 here, with the sine negated for the second,
    // whereas `masked` reads entry 3072 for -1024. The cosine needs no change, being equal for
    // both signs.
    const u32 w = sine_cosine_table(ctx, (u32)(a < 0 ? -a : a) & 0xfff);
    const s32 s = (s16)w;
    return {a < 0 ? -s : s, (s16)(w >> 16)};
}

// Fixed-point product: 2048 times 2048 gives 1024, a half of a half. The shift rounds down, so
// moving a minus sign into or out of p can change the last bit.
s32 p(s32 a, s32 b) { return (a * b) >> 12; }

void load_rotation_words(guest_context& ctx, const u32 words[5]) {
    for (int i = 0; i < 5; ++i) gte_write_control(ctx, gte_r11r12 + i, words[i]);
}
// The transpose as the four words the routines assemble, and m22.
void transposed_words(const gte_matrix& m, u32 out[5]) {
    // All nine elements are read before a caller stores anything, so a matrix can be transposed
    // onto itself.
    out[0] = pack(m.m(0), m.m(3));
    out[1] = pack(m.m(6), m.m(1));
    out[2] = pack(m.m(4), m.m(7));
    out[3] = pack(m.m(2), m.m(5));
    out[4] = (u16)m.m(8);
}

// IR holds a result limited to a signed halfword, MAC the 32-bit one, so the choice between these
// two decides whether large values are clamped.
s32 ir(guest_context& ctx, int i) { return (s32)gte_read_data(ctx, gte_ir1 + i); }
s32 mac(guest_context& ctx, int i) { return (s32)gte_read_data(ctx, gte_mac1 + i); }

// One GPF: MAC = (IR0 x IR) >> 12 for three values at once.
void gpf3(guest_context& ctx, s32 ir0, s32 a, s32 b, s32 c, s32 out[3]) {
    gte_write_data(ctx, gte_ir0, (u32)ir0);
    gte_write_data(ctx, gte_ir1, (u32)a);
    gte_write_data(ctx, gte_ir1 + 1, (u32)b);
    gte_write_data(ctx, gte_ir1 + 2, (u32)c);
    gte_command(ctx, gte_gpf_shifted);
    for (int i = 0; i < 3; ++i) out[i] = mac(ctx, i);
}

// The three angles of a short_vector: x and y as the halves of its first
// word, z the halfword at +4.
struct angles {
    sine_cosine x, y, z;
};
angles angles_of(const short_vector& v) {
    guest_context& ctx = *v.ctx;
    const u32 xy = v.xy_word();
    return {signed_lookup(ctx, (s16)xy), signed_lookup(ctx, (s16)(xy >> 16)), signed_lookup(ctx, v.z())};
}

void store_3x3(const gte_matrix& m, const s32 e[9]) {
    for (u32 i = 0; i < 9; ++i) m.set_m(i, (s16)e[i]);
}

// Column k of the product with the rotation loaded: VXY0, VZ0 from the
// column, IR1-IR3 back.
void rotate_column(guest_context& ctx, s32 a, s32 b, s32 c, s32 out[3]) {
    gte_write_data(ctx, gte_vxy0, pack(a, b));
    gte_write_data(ctx, gte_vz0, (u32)c);
    gte_command(ctx, gte_mvmva_rt_v0);
    for (int i = 0; i < 3; ++i) out[i] = ir(ctx, i);
}

// Destination = (loaded rotation) x B, B read whole before the first store;
// the last word carries IR3 whole, so the spare halfword takes its sign.
void multiply_into(guest_context& ctx, const gte_matrix& b, const gte_matrix& dest) {
    // Copying b first lets `dest` be b, and `dest` may also be the left factor, since the GTE
    // holds its own copy. Results come out by columns and are regrouped by rows, two to a word.
    s32 col[3][3];
    s32 bm[9];
    for (u32 i = 0; i < 9; ++i) bm[i] = b.m(i);
    for (int k = 0; k < 3; ++k) rotate_column(ctx, bm[k], bm[3 + k], bm[6 + k], col[k]);
    dest.set_rotation_word(0, pack(col[0][0], col[1][0]));
    dest.set_rotation_word(1, pack(col[2][0], col[0][1]));
    dest.set_rotation_word(2, pack(col[1][1], col[2][1]));
    dest.set_rotation_word(3, pack(col[0][2], col[1][2]));
    dest.set_rotation_word(4, (u32)col[2][2]);
}

// v = 32768 hi + lo with both parts carrying the sign of v.
void split(s32 v, s32& hi, s32& lo) {
    // 40000 splits into 1 and 7232, -40000 into -1 and -7232. The low part fits a signed halfword;
    // the high part does so while |v| is below 2^30.
    const u32 a = v < 0 ? (u32)-v : (u32)v;
    hi = (s32)(a >> 15);
    lo = (s32)(a & 0x7fff);
    if (v < 0) {
        hi = -hi;
        lo = -lo;
    }
}

// out = M v for full-range components: 8 x (RT hi) + (RT lo) >> 12.
void apply_long(guest_context& ctx, const long_vector& v, const long_vector& out, bool through_v0) {
    // The GTE inputs take 16 bits, so a component goes through in two passes. The high part weighs
    // 32768, and 32768 / 4096 = 8, hence the unshifted product times 8. For element 4096 and v =
    // 40000: 8 x 4096 + 7232 = 40000. All of v is read before `out` is written, so they may be the
    // same vector.
    s32 hi[3], lo[3];
    for (u32 i = 0; i < 3; ++i) split(v.v(i), hi[i], lo[i]);
    const auto load = [&](const s32 x[3]) {
        if (through_v0) {
            gte_write_data(ctx, gte_vxy0, pack(x[0], x[1]));
            gte_write_data(ctx, gte_vz0, (u32)x[2]);
        } else {
            for (int i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + i, (u32)x[i]);
        }
    };
    load(hi);
    gte_command(ctx, through_v0 ? gte_mvmva_rt_v0_raw : gte_mvmva_rt_ir_raw);
    // Must be read before the second command, which overwrites MAC.
    s32 h[3];
    for (int i = 0; i < 3; ++i) h[i] = mac(ctx, i);
    load(lo);
    gte_command(ctx, through_v0 ? gte_mvmva_rt_v0 : gte_mvmva_rt_ir);
    for (int i = 0; i < 3; ++i) out.set_v((u32)i, 8 * h[i] + mac(ctx, i));
}
}  // namespace

// ---- Axis rotations ---------------------------------------------------------

GUEST_FUNCTION(0x800a1a2c, rotation_about_x, (u32 angle, gte_matrix m) -> void) {
    const sine_cosine a = masked(ctx, angle);
    charge(ctx, 16);
    // Rows (1, 0, 0), (0, c, -s), (0, s, c). Words straddle rows: word 1 holds the last element of
    // row 0 and the first of row 1. The cast on the last cosine leaves the spare upper halfword 0.
    const u32 w[5] = {4096, 0, pack(a.c, -a.s), pack(0, a.s), (u16)a.c};
    for (u32 i = 0; i < 5; ++i) m.set_rotation_word(i, w[i]);
}

GUEST_FUNCTION(0x800a1a7c, rotation_about_y, (u32 angle, gte_matrix m) -> void) {
    const sine_cosine a = masked(ctx, angle);
    charge(ctx, 16);
    // Rows (c, 0, s), (0, 1, 0), (-s, 0, c).
    const u32 w[5] = {pack(a.c, 0), pack(a.s, 0), 4096, pack(-a.s, 0), (u16)a.c};
    for (u32 i = 0; i < 5; ++i) m.set_rotation_word(i, w[i]);
}

GUEST_FUNCTION(0x800a1ac4, rotation_about_z, (u32 angle, gte_matrix m) -> void) {
    const sine_cosine a = masked(ctx, angle);
    charge(ctx, 16);
    // Rows (c, -s, 0), (s, c, 0), (0, 0, 1).
    const u32 w[5] = {pack(a.c, -a.s), pack(0, a.s), pack(a.c, 0), 0, 4096};
    for (u32 i = 0; i < 5; ++i) m.set_rotation_word(i, w[i]);
}

// ---- Rotations from three angles --------------------------------------------
// Four GPF commands a matrix form most products; the rest are CPU products.

GUEST_FUNCTION(0x800a2568, rotation_from_angles, (short_vector angle_triple, gte_matrix m) -> gte_matrix) {
    // Gives Rz x Ry x Rx, so a vector turns about x first, then y, then z. The first command must
    // come first, because its products in `t` are factors for the next two.
    const angles a = angles_of(angle_triple);
    charge(ctx, 70);
    const s32 sx = a.x.s, cx = a.x.c, sy = a.y.s, cy = a.y.c, sz = a.z.s, cz = a.z.c;
    s32 t[3], g2[3], g3[3], g4[3];
    gpf3(ctx, sy, sx, cx, 0, t);              // P(sx, sy), P(cx, sy)
    gpf3(ctx, cz, cy, t[0], t[1], g2);        // P(cz, cy), P(cz, P(sx, sy)), P(cz, P(cx, sy))
    gpf3(ctx, sz, cy, t[0], t[1], g3);        // P(sz, cy), P(sz, P(sx, sy)), P(sz, P(cx, sy))
    gpf3(ctx, cx, sz, cz, cy, g4);            // P(cx, sz), P(cx, cz), P(cx, cy)
    const s32 e[9] = {g2[0], g2[1] - g4[0], g2[2] + p(sx, sz),
                      g3[0], g3[1] + g4[1], g3[2] - p(sx, cz),
                      -sy,   p(sx, cy),     g4[2]};
    store_3x3(m, e);
    return m;
}

GUEST_FUNCTION(0x800a5afc, rotation_from_angles_yxz, (short_vector angle_triple, gte_matrix m) -> gte_matrix) {
    // Gives Ry x Rx x Rz, turning about z, then x, then y. The operands of g3 stand in a different
    // order from the other two builders, so its indices cannot be carried over.
    const angles a = angles_of(angle_triple);
    charge(ctx, 70);
    const s32 sx = a.x.s, cx = a.x.c, sy = a.y.s, cy = a.y.c, sz = a.z.s, cz = a.z.c;
    s32 u[3], g2[3], g3[3], g4[3];
    gpf3(ctx, sx, sy, cy, 0, u);              // P(sy, sx), P(cy, sx)
    gpf3(ctx, cz, cy, u[0], u[1], g2);        // P(cy, cz), P(cz, P(sy, sx)), P(cz, P(cy, sx))
    gpf3(ctx, sz, u[0], cy, u[1], g3);        // P(sz, P(sy, sx)), P(cy, sz), P(sz, P(cy, sx))
    gpf3(ctx, cx, sy, sz, cz, g4);            // P(sy, cx), P(sz, cx), P(cz, cx)
    const s32 e[9] = {g2[0] + g3[0],          g2[1] - g3[1], g4[0],
                      g4[1],                  g4[2],         -sx,
                      g3[2] - p(sy, cz),      p(sy, sz) + g2[2], p(cy, cx)};
    store_3x3(m, e);
    return m;
}

GUEST_FUNCTION(0x800a5cfc, rotation_from_angles_xyz, (short_vector angle_triple, gte_matrix m) -> gte_matrix) {
    // Gives Rx x Ry x Rz, turning about z first and x last. The four commands are the same as in
    // rotation_from_angles; the signs and places in `e` make the difference.
    const angles a = angles_of(angle_triple);
    charge(ctx, 70);
    const s32 sx = a.x.s, cx = a.x.c, sy = a.y.s, cy = a.y.c, sz = a.z.s, cz = a.z.c;
    s32 t[3], g2[3], g3[3], g4[3];
    gpf3(ctx, sy, sx, cx, 0, t);              // P(sx, sy), P(cx, sy)
    gpf3(ctx, cz, cy, t[0], t[1], g2);        // P(cz, cy), P(cz, P(sx, sy)), P(cz, P(cx, sy))
    gpf3(ctx, sz, cy, t[0], t[1], g3);        // P(sz, cy), P(sz, P(sx, sy)), P(sz, P(cx, sy))
    gpf3(ctx, cx, sz, cz, cy, g4);            // P(cx, sz), P(cx, cz), P(cx, cy)
    const s32 e[9] = {g2[0],                  -g3[0],         sy,
                      g2[1] + g4[0],          g4[1] - g3[1],  -p(sx, cy),
                      p(sx, sz) - g2[2],      g3[2] + p(sx, cz), g4[2]};
    store_3x3(m, e);
    return m;
}

GUEST_FUNCTION(0x800a54b8, matrix_apply_angles, (short_vector angle_triple, gte_matrix m) -> gte_matrix) {
    // Forms the same Rx x Ry x Rz as rotation_from_angles_xyz, but with CPU products, so the GTE
    // registers are left alone. The earlier contents of m are not read.
    const angles a = angles_of(angle_triple);
    charge(ctx, 60);
    const s32 sx = a.x.s, cx = a.x.c, sy = a.y.s, cy = a.y.c, sz = a.z.s, cz = a.z.c;
    // The minus signs sit inside the shift, which rounds down, so elements can differ slightly
    // from the GTE version: (-1) >> 12 is -1, while -(1 >> 12) is 0.
    const s32 s1 = p(-sy, cz), s2 = p(sz, -sy);
    const s32 e[9] = {p(cz, cy),                (-(cy * sz)) >> 12,       sy,
                      p(cx, sz) - p(sx, s1),    p(cx, cz) + p(sx, s2),    (-(cy * sx)) >> 12,
                      p(cx, s1) + p(sx, sz),    p(sx, cz) - p(cx, s2),    p(cx, cy)};
    store_3x3(m, e);
    return m;
}

// ---- In-place turns ---------------------------------------------------------

namespace {
// Turns rows i and k of the matrix by the angle: row i becomes c*i - s*k,
// row k becomes s*i + c*k (each product >> 12).
void turn_rows(const gte_matrix& m, const sine_cosine& a, u32 i, u32 k) {
    // Both rows are copied first because each new row needs the old values of both. The two
    // products are summed before one shift, so an element is rounded once.
    s32 ri[3], rk[3];
    for (u32 j = 0; j < 3; ++j) {
        ri[j] = m.at_rc(i, j);
        rk[j] = m.at_rc(k, j);
    }
    for (u32 j = 0; j < 3; ++j) {
        m.set_rc(i, j, (a.c * ri[j] - a.s * rk[j]) >> 12);
        m.set_rc(k, j, (a.s * ri[j] + a.c * rk[j]) >> 12);
    }
}
}  // namespace

GUEST_FUNCTION(0x800a1bac, matrix_apply_rotation_y, (s32 angle, gte_matrix m) -> gte_matrix) {
    const sine_cosine a = signed_lookup(ctx, angle);
    charge(ctx, 40);
    // Row 2 comes first on purpose: it yields c*row2 - s*row0, the signs of a turn about y.
    // Swapping the two indices would turn the other way. The result is Ry x m.
    turn_rows(m, a, 2, 0);
    return m;
}

GUEST_FUNCTION(0x800a33bc, matrix_apply_rotation_z, (s32 angle, gte_matrix m) -> gte_matrix) {
    const sine_cosine a = signed_lookup(ctx, angle);
    charge(ctx, 40);
    turn_rows(m, a, 0, 1);
    return m;
}

// ---- Products ---------------------------------------------------------------

GUEST_FUNCTION(0x800a355c, matrix_multiply, (gte_matrix a, gte_matrix b) -> gte_matrix) {
    charge(ctx, 40);
    // This product and the next two compute a x b and differ in where it goes: a, b or c. The left
    // factor must be loaded before multiply_into stores, since here the store overwrites it. It
    // stays loaded afterwards.
    gte_set_rotation(ctx, a);
    multiply_into(ctx, b, a);
    return a;
}

GUEST_FUNCTION(0x800a527c, matrix_premultiply, (gte_matrix a, gte_matrix b) -> gte_matrix) {
    charge(ctx, 40);
    gte_set_rotation(ctx, a);
    multiply_into(ctx, b, b);
    return b;
}

GUEST_FUNCTION(0x800a53a8, matrix_multiply_to, (gte_matrix a, gte_matrix b, gte_matrix c) -> gte_matrix) {
    charge(ctx, 40);
    gte_set_rotation(ctx, a);
    multiply_into(ctx, b, c);
    return c;
}

GUEST_FUNCTION(0x800a1e2c, matrix_apply_short, (gte_matrix m, short_vector v, short_vector out) -> short_vector) {
    charge(ctx, 20);
    // The whole input is in the registers before the first store, so `out` may be v. The matrix's
    // translation is not added.
    gte_set_rotation(ctx, m);
    gte_write_data(ctx, gte_vxy0, v.xy_word());
    gte_write_data(ctx, gte_vz0, v.z_word());
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)ir(ctx, (int)i));
    return out;
}

GUEST_FUNCTION(0x800a4814, matrix_apply_short_to_long, (gte_matrix m, short_vector v, long_vector out) -> long_vector) {
    charge(ctx, 20);
    gte_set_rotation(ctx, m);
    gte_write_data(ctx, gte_vxy0, v.xy_word());
    gte_write_data(ctx, gte_vz0, v.z_word());
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, ir(ctx, (int)i));
    return out;
}

GUEST_FUNCTION(0x800af204, gte_apply_rotation_short, (short_vector v, long_vector out) -> long_vector) {
    charge(ctx, 12);
    // Uses the rotation already loaded, so the caller must load one first and let nothing replace
    // it in between.
    gte_write_data(ctx, gte_vxy0, v.xy_word());
    gte_write_data(ctx, gte_vz0, v.z_word());
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, ir(ctx, (int)i));
    return out;
}

GUEST_FUNCTION(0x800a44d4, matrix_apply_long, (gte_matrix m, long_vector v, long_vector out) -> long_vector) {
    charge(ctx, 50);
    gte_set_rotation(ctx, m);
    apply_long(ctx, v, out, false);
    return out;
}

GUEST_FUNCTION(0x800a4864, matrix_apply_transposed_long, (gte_matrix m, long_vector v, long_vector out) -> long_vector) {
    charge(ctx, 60);
    u32 words[5];
    // For a pure rotation the transpose is the inverse, so this undoes matrix_apply_long up to
    // rounding. The transpose remains loaded afterwards.
    transposed_words(m, words);
    words[4] = m.rotation_word(4);  // the word at +16 as it is
    load_rotation_words(ctx, words);
    apply_long(ctx, v, out, true);
    return out;
}

// ---- Transposes and loads ---------------------------------------------------

GUEST_FUNCTION(0x800a19c8, matrix_transpose, (gte_matrix s, gte_matrix d) -> gte_matrix) {
    charge(ctx, 24);
    u32 words[5];
    transposed_words(s, words);
    for (u32 i = 0; i < 4; ++i) d.set_rotation_word(i, words[i]);
    d.set_m(8, (s16)words[4]);
    return d;
}

GUEST_FUNCTION(0x800af1c4, matrix_transpose_copy, (gte_matrix s, gte_matrix d) -> gte_matrix) {
    charge(ctx, 24);
    // Takes the same steps as matrix_transpose at another guest address, so a change to one
    // normally concerns both.
    u32 words[5];
    transposed_words(s, words);
    for (u32 i = 0; i < 4; ++i) d.set_rotation_word(i, words[i]);
    d.set_m(8, (s16)words[4]);
    return d;
}

GUEST_FUNCTION(0x800af234, gte_load_rotation, (gte_matrix m) -> void) {
    charge(ctx, 12);
    gte_set_rotation(ctx, m);
}

GUEST_FUNCTION(0x800a1968, gte_load_rotation_transposed, (gte_matrix m) -> void) {
    charge(ctx, 20);
    u32 words[5];
    transposed_words(m, words);
    load_rotation_words(ctx, words);
}

// ---- Composition and orientation --------------------------------------------

namespace {
// matrix_look_at's frame: the direction to the target, normalised in place.
struct look_at_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, direction, 16);
    using guest_record::guest_record;
};
// matrix_axes_from_forward's frame: the first and second columns as they are built.
struct axes_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, right, 16);
    GUEST_SUBRECORD(long_vector, upward, 16 + long_vector::record_size);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x800b0ffc, view_matrix_compose, (gte_matrix c, gte_matrix o) -> void) {
    // Produces rotation c x o and translation c x (o.t - c.t): a point of o is placed relative to
    // c's position and then turned by c's rotation. The result goes to the shared matrix, not to a
    // parameter.
    const gte_matrix r = composed_view_matrix(ctx);
    charge(ctx, 60);
    gte_set_rotation(ctx, c);
    for (u32 k = 0; k < 3; ++k) {
        for (u32 i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + (int)i, (u32)(s32)o.at_rc(i, k));
        gte_command(ctx, gte_mvmva_rt_ir);
        for (u32 i = 0; i < 3; ++i) r.set_rc(i, k, ir(ctx, (int)i));
    }
    // The coprocessor takes the low 16 bits of each difference as signed.
    for (u32 i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + (int)i, (u32)(o.t(i) - c.t(i)));
    gte_command(ctx, gte_mvmva_rt_ir);
    // Read from MAC, so the translation is not clamped to a halfword as the rotation elements are.
    for (u32 i = 0; i < 3; ++i) r.set_t(i, mac(ctx, (int)i));
}

GUEST_FUNCTION(0x800a320c, matrix_look_at, (gte_matrix m, long_vector target, long_vector up) -> void) {
    charge(ctx, 20);
    guest_frame_of<look_at_frame> frame(ctx);
    const long_vector d = frame->direction();
    // The direction starts at the matrix's own translation, so m's position must be set before the
    // call; it is not changed here.
    for (u32 i = 0; i < 3; ++i) d.set_v(i, target.v(i) - m.t(i));
    call<vector_normalize>(ctx, d, d);
    call<matrix_axes_from_forward>(ctx, m, d, up);
}

GUEST_FUNCTION(0x800a316c, matrix_axes_from_forward, (gte_matrix m, long_vector f, long_vector up) -> void) {
    charge(ctx, 30);
    // f is stored without scaling, so it must already have length 1, that is 4096.
    for (u32 i = 0; i < 3; ++i) m.set_rc(i, 2, f.v(i));
    guest_frame_of<axes_frame> frame(ctx);
    const long_vector r = frame->right(), u = frame->upward();
    // The length of up x f depends on the angle between them, hence the normalise. f x r needs
    // none, as both are perpendicular and of length 1. `up` need not be at right angles to f but
    // must not be parallel to it, or the product is zero.
    call<vector_cross_product>(ctx, up, f, r);
    call<vector_normalize>(ctx, r, r);
    call<vector_cross_product>(ctx, f, r, u);
    for (u32 i = 0; i < 3; ++i) {
        m.set_rc(i, 0, r.v(i));
        m.set_rc(i, 1, u.v(i));
    }
}

gte_point_result gte_rotate_translate(guest_context& ctx, const gte_matrix& m, s16 x, s16 y, s16 z, bool saturated) {
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
    gte_write_data(ctx, gte_vxy0, (u32)(u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, gte_vz0, (u32)(u16)z);
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    // `saturated` picks IR, limited to -32768..32767; otherwise the full MAC sums are returned,
    // which matters when the translation exceeds a halfword.
    gte_point_result r{};
    for (u32 i = 0; i < 3; ++i)
        r.v[i] = saturated ? (s32)(s16)gte_read_data(ctx, gte_ir1 + (int)i) : (s32)gte_read_data(ctx, gte_mac1 + (int)i);
    return r;
}

void gte_load_rotation_words(guest_context& ctx, u32 at) {
    const gte_matrix m(ctx, at);
    for (u32 i = 0; i < 4; ++i) gte_write_control(ctx, gte_r11r12 + (int)i, m.rotation_word(i));
    gte_write_control(ctx, gte_r33, (u16)m.m(8));
}

gte_point_result gte_rotate_loaded(guest_context& ctx, s16 x, s16 y, s16 z) {
    // Expects a loaded rotation. The results replace the inputs in IR1 to IR3, so all three are
    // written again on each call.
    gte_write_data(ctx, gte_ir1, (u32)(s32)x);
    gte_write_data(ctx, gte_ir1 + 1, (u32)(s32)y);
    gte_write_data(ctx, gte_ir1 + 2, (u32)(s32)z);
    gte_command(ctx, gte_mvmva_rt_ir);
    gte_point_result r{};
    for (u32 i = 0; i < 3; ++i) r.v[i] = (s32)(s16)gte_read_data(ctx, gte_ir1 + (int)i);
    return r;
}

void gte_rotate_columns(guest_context& ctx, const gte_matrix& m) {
    // Replaces m by R x m, R being the loaded rotation. This works in place because a result
    // column depends on its own old column alone, which is read in full before the store.
    for (u32 c = 0; c < 3; ++c) {
        const gte_point_result r = gte_rotate_loaded(ctx, m.at_rc(0, c), m.at_rc(1, c), m.at_rc(2, c));
        for (u32 k = 0; k < 3; ++k) m.set_rc(k, c, r.v[k]);
    }
}

glow_extents glow_bearing_extents(guest_context& ctx, s32 size) {
    const gte_matrix work = composed_view_matrix(ctx);
    // Dropping y leaves the direction in the x-z plane. The shared matrix itself is changed, so
    // later readers see a y translation of 0.
    work.set_t(1, 0);
    // With x and z both 0 there is no direction to normalise, so the first extent takes the whole
    // size.
    if (work.t(0) == 0 && work.t(2) == 0) return {(s16)size, 0};
    const short_vector bearing = view_work_vector(ctx);
    call<vector_normalize_long_to_short>(ctx, long_vector(ctx, work.t_address(0)), bearing);
    // Scales the unit direction by the size: size 100 and a component of 2048 give 204800 >> 12 =
    // 50.
    bearing.set_x((s16)((size * bearing.x()) >> 12));
    bearing.set_z((s16)((bearing.z() * size) >> 12));
    return {bearing.x(), bearing.z()};
}
