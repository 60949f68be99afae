// Hand-built guest records for the native 3-D renderer's tests: a render view
// at a fixed address that is the current level view, and writers of the
// little-endian fields the recorders read.
#pragma once
#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/native_guest.h"

namespace native_fixture {

constexpr u32 view = 0x80100000;
constexpr u32 ot = 0x80102000;     // its ordering table
constexpr u16 ot_entries = 1024;

inline void w8(u32 a, u32 v) { guest_write8(guest_cpu, a, v); }
inline void w16(u32 a, u32 v) { guest_write16(guest_cpu, a, v); }
inline void w32(u32 a, u32 v) { guest_write32(guest_cpu, a, v); }

// Identity camera at `position`, projection 256, centre (160, 120), screen
// scale 1, 1024 ordering-table entries; made the current level view.
inline void render_view_make(u32 at = view, u32 table = ot, s32 x = 0, s32 y = 0, s32 z = 0) {
    for (u32 i = 0; i < 444; i += 4) w32(at + i, 0);
    w16(at + 104, 160);
    w16(at + 106, 120);
    w16(at + 108, ot_entries);
    w16(at + 112, 2);
    w16(at + 114, 8000);
    w32(at + 124, table);
    w16(at + 132, 4096);
    w16(at + 140, 4096);
    w16(at + 164, 4096);
    w16(at + 172, 4096);
    w16(at + 180, 4096);
    w32(at + 184, (u32)x);
    w32(at + 188, (u32)y);
    w32(at + 192, (u32)z);
    w16(at + 196, 256);
    if (at == view) w32(native_globals::level_view, at);
}

inline void gte_matrix_make(u32 at, const s16 m[9], s32 tx, s32 ty, s32 tz) {
    for (int i = 0; i < 9; ++i) w16(at + 2 * i, (u16)m[i]);
    w16(at + 18, 0);
    w32(at + 20, (u32)tx);
    w32(at + 24, (u32)ty);
    w32(at + 28, (u32)tz);
}

constexpr s16 identity_matrix[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

}  // namespace native_fixture
