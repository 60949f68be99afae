// The game's code overlays: name, loaded image size, word sum of the image and
// the number of functions of the recompiled image. overlay_list.cpp hands them
// to the runtime in this order (the order of their descriptors, which save
// states keep) and defines each overlay's base-address variable.
#pragma once
#include "runtime/core/types.h"

#define QEL_OVERLAYS(X)                    \
    X(gt, 0x3634, 147863637u, 25)          \
    X(tovak1, 0x34384, 2952854546u, 304)   \
    X(tovak2a, 0x1e57c, 669655152u, 149)   \
    X(tovak2b, 0x233d8, 3285627992u, 184)  \
    X(tovak2c, 0x1c6d0, 3953810939u, 177)  \
    X(tovak2d, 0x6a9c, 3426038981u, 50)    \
    X(tovak3a, 0x12ce0, 1690157314u, 131)  \
    X(tovak3b, 0x112f0, 1938776334u, 109)  \
    X(tovak3c, 0x196f0, 1837115665u, 115)  \
    X(tovak3d, 0x1d018, 3370352736u, 158)  \
    X(tovak3e, 0x1a62c, 2827322526u, 143)  \
    X(tovak3f, 0x1111c, 1570990723u, 100)  \
    X(tovak3g, 0xfbf8, 264272790u, 100)    \
    X(tovak4a, 0x12784, 3560632843u, 124)  \
    X(tovak4b, 0x1a3e8, 3920087515u, 165)  \
    X(tovak4c, 0x262d4, 676296639u, 211)   \
    X(tovak4d, 0x166dc, 3591919870u, 123)  \
    X(tovak4e, 0x17c90, 4027306084u, 84)   \
    X(tovak5a, 0x2cad4, 3838229721u, 258)  \
    X(tovak6a, 0x1fc44, 3406182044u, 185)  \
    X(tovak6b, 0x23c78, 3695450u, 189)     \
    X(tovak6c, 0x145d0, 97846804u, 101)    \
    X(tovak6d, 0x16c3c, 589144065u, 90)    \
    X(ti, 0x446d0, 3448878122u, 381)

// Base-address variable of each overlay (image start with bit 31 set, 0 until
// the overlay is registered); read by the entry wrappers of its functions.
#define QEL_DECLARE_OVERLAY_BASE(name, size, sum, count) extern u32 overlay_base_##name;
QEL_OVERLAYS(QEL_DECLARE_OVERLAY_BASE)
#undef QEL_DECLARE_OVERLAY_BASE

#define QEL_COUNT_OVERLAY(name, size, sum, count) +1
constexpr int game_overlay_count = 0 QEL_OVERLAYS(QEL_COUNT_OVERLAY);
#undef QEL_COUNT_OVERLAY
