// A rotation turned about more than one axis, for tests of rules that read a
// matrix by row or by column: R = Ry(yaw) Rx(pitch) Rz(roll), the angles in
// 4096ths of a turn, the elements s16 in 4096ths rounded to nearest, row by
// row (element 3 * r + c). At angles whose sine and cosine differ and are not
// 0 no element equals its transposed partner and no sine is 0, so a matrix
// read the wrong way round, or a sine taken with the wrong sign, shows in the
// result. Expected values come from the rounded elements (what the code reads)
// worked in doubles.
#pragma once
#include <array>
#include <cmath>

#include "runtime/core/types.h"

struct general_turn {
    std::array<s16, 9> e{};  // row by row
    s16 m(u32 i) const { return e[i]; }
    s16 rc(u32 r, u32 c) const { return e[3 * r + c]; }
    double d(u32 r, u32 c) const { return e[3 * r + c] / 4096.0; }
    // Row r of the matrix times v (doubles, no rounding).
    double row_times(u32 r, const double v[3]) const { return d(r, 0) * v[0] + d(r, 1) * v[1] + d(r, 2) * v[2]; }
    // Column c: the image of axis c.
    std::array<s16, 3> column(u32 c) const { return {e[c], e[3 + c], e[6 + c]}; }
    // Writes the nine elements through a record's setter: t.store(rec, &gte_matrix::set_m).
    template <class R, class V>
    void store(const R& r, void (R::*set)(u32, V) const) const {
        for (u32 i = 0; i < 9; ++i) (r.*set)(i, (V)e[i]);
    }
};

inline double turn_radians(s32 angle) { return angle * 2 * 3.14159265358979323846 / 4096; }

// The nine elements of Ry(a) Rx(b) Rz(g), angles in radians.
inline std::array<s16, 9> turn_elements(double a, double b, double g) {
    const double cy = std::cos(a), sy = std::sin(a), cp = std::cos(b), sp = std::sin(b), cr = std::cos(g),
                 sr = std::sin(g);
    const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double rx[3][3] = {{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}};
    const double rz[3][3] = {{cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1}};
    double yx[3][3], r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            yx[i][j] = 0;
            for (int k = 0; k < 3; ++k) yx[i][j] += ry[i][k] * rx[k][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = 0;
            for (int k = 0; k < 3; ++k) r[i][j] += yx[i][k] * rz[k][j];
        }
    std::array<s16, 9> e{};
    for (u32 i = 0; i < 9; ++i) e[i] = (s16)std::lround(4096 * r[i / 3][i % 3]);
    return e;
}

// Angles in 4096ths of a turn.
inline general_turn turned(s32 yaw, s32 pitch, s32 roll = 0) {
    return general_turn{turn_elements(turn_radians(yaw), turn_radians(pitch), turn_radians(roll))};
}

// The same turn with the angles in degrees, as its nine elements. turned_degrees(30, 20, 25) is
//     3511  -864  1924
//     1627  3488 -1401
//    -1343  1965  3333
inline std::array<s16, 9> turned_degrees(double yaw, double pitch, double roll = 0) {
    const double d = 3.14159265358979323846 / 180;
    return turn_elements(yaw * d, pitch * d, roll * d);
}
