// Shared by the model renderer tests: a fresh machine with the guest stack,
// the geometry coprocessor set up as a view leaves it (screen offset,
// projection distance, average-depth factors, an identity rotation), and
// helpers for the scratchpad's screen vertex table and the renderer slots.
#pragma once
#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/kernel/render_start.h"
#include "game/declarations/main/models/models.h"
#include "game/records/model_file.h"
#include "game/records/prim_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/memory.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace model_fixture {
inline void gte_rotation(guest_context& ctx, const s16 m[9]) {
    for (int w = 0; w < 5; ++w)
        gte_write_control(ctx, gte_r11r12 + w, (u32)(u16)m[2 * w] | (w < 4 ? (u32)(u16)m[2 * w + 1] << 16 : 0));
}
inline void gte_translation(guest_context& ctx, s32 x, s32 y, s32 z) {
    gte_write_control(ctx, gte_trx, (u32)x);
    gte_write_control(ctx, gte_trx + 1, (u32)y);
    gte_write_control(ctx, gte_trx + 2, (u32)z);
}
constexpr s16 identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

// Screen offset (ox, oy), projection distance h, start-up's average factors.
inline void gte_view(guest_context& ctx, s32 ox, s32 oy, u32 h) {
    gte_write_control(ctx, gte_ofx, (u32)ox << 16);
    gte_write_control(ctx, gte_ofy, (u32)oy << 16);
    gte_write_control(ctx, gte_h, h);
    gte_write_control(ctx, gte_zsf3, 1365);
    gte_write_control(ctx, gte_zsf4, 1024);
    gte_rotation(ctx, identity);
    gte_translation(ctx, 0, 0, 0);
}

inline screen_vertex vertex_entry(guest_context& ctx, u32 i) {
    return screen_vertex(ctx, screen_vertex_table + screen_vertex::record_size * i);
}
inline void put_vertex(guest_context& ctx, u32 i, s16 x, s16 y, u16 depth, s16 cue = 0) {
    screen_vertex v = vertex_entry(ctx, i);
    v.set_xy((u32)(u16)x | (u32)(u16)y << 16);
    v.set_depth(depth);
    v.set_depth_cue(cue);
}

inline u32 rgb(u32 r, u32 g, u32 b) { return r | g << 8 | b << 16; }
}  // namespace model_fixture
