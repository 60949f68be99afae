// A rotation at a general position for fixtures: a roll of `roll` degrees
// about z, then a pitch of `pitch` about x, then a yaw of `yaw` about y
// (R = Ry Rx Rz), row by row with 4096 = 1.0, each entry rounded. Off the
// diagonal no entry equals the one across it and no sine is 0, so code that
// reads a row where its rule reads a column (or the other way) gives other
// values; an identity, or a single turn by 0, 90 or 180 degrees, hides that.
// fixed_turn(30, 20, 25) is:
//     3511  -864  1924
//     1627  3488 -1401
//    -1343  1965  3333
#pragma once
#include <array>
#include <cmath>

#include "runtime/core/types.h"

namespace general_turn {

inline std::array<s16, 9> fixed_turn(double yaw, double pitch, double roll = 0) {
    const double d = 3.14159265358979323846 / 180;
    const double sy = std::sin(yaw * d), cy = std::cos(yaw * d), sx = std::sin(pitch * d), cx = std::cos(pitch * d),
                 sz = std::sin(roll * d), cz = std::cos(roll * d);
    const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    double a[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) a[i][j] += ry[i][k] * rx[k][j];
    std::array<s16, 9> out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            for (int k = 0; k < 3; ++k) v += a[i][k] * rz[k][j];
            out[3 * i + j] = (s16)std::lround(v * 4096);
        }
    return out;
}

}  // namespace general_turn
