// Guest records for the native 3-D recorders' tests, built with the records'
// setters: a render view at a fixed address that is the current level view,
// and the game's matrices.
#pragma once
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/records/gte_matrix.h"
#include "game/records/render_view.h"
#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/native_batch.h"

namespace native_fixture {

constexpr u32 view = 0x80100000;
constexpr u32 ot = 0x80102000;     // its ordering table
constexpr u16 ot_entries = 1024;

inline void clear(u32 at, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) guest_write32(guest_cpu, at + i, 0);
}

inline void gte_matrix_make(u32 at, const s16 m[9], s32 tx, s32 ty, s32 tz) {
    const gte_matrix g(guest_cpu, at);
    for (u32 i = 0; i < 9; ++i) g.set_m(i, m[i]);
    g.set_spare(0);
    g.set_t(0, tx);
    g.set_t(1, ty);
    g.set_t(2, tz);
}

constexpr s16 identity_matrix[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

// Identity camera at `position`, projection 256, centre (160, 120), screen
// scale 1, 1024 ordering-table entries, depth limit 8000; the view at `view`
// is made the current level view.
inline render_view render_view_make(u32 at = view, u32 table = ot, s32 x = 0, s32 y = 0, s32 z = 0) {
    clear(at, render_view::record_size);
    const render_view v(guest_cpu, at);
    v.set_centre_x(160);
    v.set_centre_y(120);
    v.set_ot_count(ot_entries);
    v.set_depth_shift(2);
    v.set_depth_range(8000);
    v.set_ot_entry(table);
    v.set_scale(0, 4096);
    v.set_scale(4, 4096);
    gte_matrix_make(v.rotation().at, identity_matrix, x, y, z);
    v.set_projection(256);
    if (at == view) main_view.set(guest_cpu, at);
    return v;
}

// The batch the recorders fill (begun again: same view, same table, not drawn).
inline native_batch& level_batch() { return *native_view_batch(guest_cpu, 0); }

}  // namespace native_fixture
