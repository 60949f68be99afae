// What the recorders share: whether native drawing is on, the render view as
// a camera, the batch of a view, the game's matrices as transforms.
#include "game/declarations/main/native3d/native3d_decl.h"

#include "game/declarations/main/game_flow/game_flow_decl.h"

// Gates native drawing on hooks that may be unset, and turns guest views and matrices into floats,
// with 4096 becoming 1.0. A recorder first asks whether its part is on, then opens the batch of a
// view, which is read afresh each time, and takes the camera back from that batch.
bool native_drawing_on() { return native_draw_ops.active && native_draw_ops.active(); }

// The hook returns a bit mask: bit 4 tests 0x10.
bool native_parts_on(int bit) {
    return native_drawing_on() && native_draw_ops.parts && (native_draw_ops.parts() >> (bit & 31) & 1);
}

native_view_source native_view_read(guest_context& ctx, u32 view) {
    const render_view v(ctx, view);
    native_view_source s{};
    native_camera& c = s.camera;
    const gte_matrix r = v.rotation();
    for (u32 i = 0; i < 9; ++i) c.rotation[i] = (float)r.m(i) / 4096.0f;
    for (u32 i = 0; i < 3; ++i) c.position[i] = (float)r.t(i);
    c.projection = (float)v.projection();
    c.centre_x = (float)v.centre_x();
    c.centre_y = (float)v.centre_y();
    // Elements 0 and 4 are the x and y diagonal of the scale matrix.
    c.scale_x = (float)v.scale(0) / 4096.0f;
    c.scale_y = (float)v.scale(4) / 4096.0f;
    s.ot_start = v.ot_entry();
    s.ot_count = v.ot_count();
    s.kind = view == main_view(ctx) ? 0 : 1;
    return s;
}

// View 0 stands for the main view. Null means no batch was opened.
native_batch* native_view_batch(guest_context& ctx, u32 view) {
    if (view == 0) view = main_view(ctx);
    if (!native_ram(view, render_view::record_size) || !native_draw_ops.batch_begin) return nullptr;
    return native_draw_ops.batch_begin(native_view_read(ctx, view));
}

const native_camera& native_batch_camera(const native_batch& batch) { return native_draw_ops.batch_camera(batch); }

native_xform native_xform_of(gte_matrix m) {
    native_xform x;
    for (u32 i = 0; i < 9; ++i) x.m[i] = (float)m.m(i) / 4096.0f;
    for (u32 i = 0; i < 3; ++i) x.t[i] = (float)m.t(i);
    return x;
}

// Moves first, then rotates; the result is not projected.
void native_to_view(const native_camera& c, const float* w, float* out) {
    const float d[3] = {w[0] - c.position[0], w[1] - c.position[1], w[2] - c.position[2]};
    for (int i = 0; i < 3; ++i) out[i] = c.rotation[3 * i] * d[0] + c.rotation[3 * i + 1] * d[1] + c.rotation[3 * i + 2] * d[2];
}
