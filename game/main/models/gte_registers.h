// Geometry coprocessor registers and commands of the model drawing code.
#pragma once
#include "runtime/core/types.h"

namespace model_gte {
enum : int {
    vxy0 = 0, vz0 = 1, rgbc = 6, otz = 7, ir0 = 8, ir1 = 9, ir2 = 10, ir3 = 11,
    sxy0 = 12, sxy1 = 13, sxy2 = 14, sz0 = 16, sz1 = 17, sz2 = 18, sz3 = 19,
    rgb0 = 20, rgb1 = 21, rgb2 = 22, mac0 = 24, mac1 = 25,
};
enum : int { rotation = 0, translation = 5, light = 8, background = 13, light_colour = 16, far_colour = 21, flag = 31 };
constexpr u32 nclip = 0x01400006;
constexpr u32 avsz3 = 0x0158002d;
constexpr u32 avsz4 = 0x0168002e;
constexpr u32 ncds = 0x00e80413;   // sf = 1, lm = 1
constexpr u32 ncdt = 0x00f80416;   // sf = 1, lm = 1
constexpr u32 dpcl = 0x00680029;   // sf = 1, lm = 0
constexpr u32 rtps = 0x00180001;   // sf = 1
constexpr u32 rtpt = 0x00280030;   // sf = 1
constexpr u32 intpl = 0x00980011;  // sf = 1
constexpr u32 mvmva_rt_ir = 0x0049e012;  // IR = RT IR >> 12, no translation
constexpr u32 mvmva_rt_v0 = 0x00486012;  // IR = RT V0 >> 12, no translation
constexpr u32 gpf = 0x0198003d;          // IR = IR0 IR >> 12
constexpr u32 flag_sx_saturated = 1u << 14, flag_sy_saturated = 1u << 13, flag_divide = 1u << 17;
}  // namespace model_gte
