// A chain drawn as a band: each point projected through the world view, each
// segment one flat-shaded textured four-point polygon widened sideways on the
// screen by the chain's half width (scaled for distance), linked into the
// world view's ordering table at the mean depth of its two ends.
#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/overlays/segmented_body/segmented_body.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "game/records/world_material.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

using namespace segmented_body;

namespace {


// Turns one chain into screen polygons in three passes: it projects the points with the GTE, works
// out a sideways offset for each segment, then writes and links one packet for each segment worth
// drawing. The screen, depth, bx and by arrays share the point index, and bx[i], by[i] belong to
// the segment that ends at point i. Offsets keep 12 fraction bits until they become pixels. The
// GTE's rotation and translation must be loaded before the first point is projected.
s16 screen_x(u32 xy) { return (s16)(xy & 0xffff); }
s16 screen_y(u32 xy) { return (s16)(xy >> 16); }

// An offset for the distance of its point; a non-zero one keeps a pixel.
s32 scaled(s32 e, s32 depth, s32 projection, bool at_least_one) {
    if (depth == 0) return e >> 12;
    // Perspective turns a 12-bit fixed offset into pixels: e 65536 (16 units) with projection 256
    // and depth 512 gives 32768, then 8 pixels. Depth 0 is handled above because it cannot divide.
    s32 s = guest_sdiv(projection * e, depth).quot >> 12;
    if (at_least_one && s == 0 && e != 0) s = e < 0 ? -1 : 1;
    return s;
}

// True only when both ends lie beyond the same edge, so a segment that crosses the screen is kept.
bool off_screen(u32 a, u32 b) {
    const s32 ax = screen_x(a), bx = screen_x(b), ay = screen_y(a), by = screen_y(b);
    return (ax < 0 && bx < 0) || (ax > screen_right && bx > screen_right) || (ay < 0 && by < 0) ||
           (ay > screen_bottom && by > screen_bottom);
}

}  // namespace

void segment_chain_draw(guest_context& ctx, const segment_chain& c) {
    charge(ctx, 40);
    const segment_chain_entry e(ctx, c.entry());
    const s32 n = c.segments();
    const u32 material = guest_read32(ctx, texture_slot_table(ctx) + 4 * e.material());
    const render_view view(ctx, main_view(ctx));
    const gte_matrix camera = view.rotation();

    // The view's translation: its rotation applied to minus its position.
    gte_set_rotation(ctx, camera);
    const s16 px = (s16)-(s16)camera.t(0), py = (s16)-(s16)camera.t(1), pz = (s16)-(s16)camera.t(2);
    gte_write_data(ctx, gte_vxy0, (u32)(u16)px | (u32)(u16)py << 16);
    gte_write_data(ctx, gte_vz0, (u32)(s32)pz);
    gte_command(ctx, gte_mvmva_rt_v0);
    const gte_matrix work = composed_view_matrix(ctx);
    for (u32 k = 0; k < 3; ++k) work.set_t(k, (s32)gte_read_data(ctx, gte_mac1 + (int)k));
    gte_set_translation(ctx, work);
    if (n < 0) return;

    // Level data sets n: the four arrays live on the host heap, never on a stack.
    const u32 count = (u32)n + 1;
    std::vector<u32> screen(count);
    std::vector<s32> depth(count), bx(count), by(count);
    const u32 shift = view.depth_shift() & 31;
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 24);
        const segment_point p = c.point(i);
        gte_write_data(ctx, gte_vxy0, (u32)(u16)p.v(0) | (u32)(u16)p.v(1) << 16);
        gte_write_data(ctx, gte_vz0, (u32)(s32)p.v(2));
        gte_command(ctx, gte_rtps);
        depth[i] = (s32)(gte_read_data(ctx, gte_sz3) >> shift);
        screen[i] = gte_read_data(ctx, gte_sxy2);
    }
    if (n == 0) return;

    const s32 h = e.half_width();
    for (u32 i = 1; i < count; ++i) {
        charge(ctx, 30);
        // (-dy, dx) is the segment's direction turned a quarter: 30 pixels straight down gives
        // (-30, 0), and with h 16 and len 30 b becomes -65536, which is 16 units to the left.
        s32 b = screen_y(screen[i - 1]) - screen_y(screen[i]);
        s32 cc = screen_x(screen[i]) - screen_x(screen[i - 1]);
        const s32 len = (s32)call<fixed_sqrt>(ctx, b * b + cc * cc);
        if (len != 0) {
            b = guest_sdiv((b << 12) * h, len).quot;
            cc = guest_sdiv((cc << 12) * h, len).quot;
        }
        bx[i] = b;
        by[i] = cc;
    }
    // Point 0 ends no segment, so it borrows the offset of the first one; index 1 exists because n
    // == 0 has returned.
    bx[0] = bx[1];
    by[0] = by[1];

    const s32 projection = view.projection();
    s32 sx = scaled(bx[0], depth[0], projection, false), sy = scaled(by[0], depth[0], projection, false);

    const u32 start = packet_write_ptr(ctx);
    // Room for all n packets is required up front, so lack of space drops the whole chain, not its
    // tail.
    if (!(start + band_packet_bytes * (u32)n < packet_limit(ctx)) || start == 0) return;
    const world_material m(ctx, material);
    const s32 depth_limit = view.ot_count();
    for (u32 i = 0; i < (u32)n; ++i) {
        charge(ctx, 40);
        if (bx[i] == 0 && by[i] == 0) continue;
        const u32 j = i + 1;
        s32 ex = bx[j], ey = by[j];
        // An inner joint takes the mean offset of the two segments that meet there; the last point
        // has only its own.
        if (j != (u32)n) {
            ex = (bx[j] + bx[j + 1]) >> 1;
            ey = (by[j] + by[j + 1]) >> 1;
        }
        ex = scaled(ex, depth[j], projection, true);
        ey = scaled(ey, depth[j], projection, true);
        const s32 z = (depth[i] + depth[j]) >> 1;
        const bool cut = (c.flags() & segment_chain_bits::cut) && (s32)i == c.cut_index();
        if (!off_screen(screen[i], screen[j]) && !cut && z >= nearest_depth && z < depth_limit) {
            const u32 at = packet_write_ptr(ctx);
            const gpu_flat_textured_quad_packet p(ctx, at);
            p.set_command(band_command);
            const s32 ax = screen_x(screen[i]), ay = screen_y(screen[i]);
            const s32 cx = screen_x(screen[j]), cy = screen_y(screen[j]);
            p.set_xy0(screen_xy(ax + sx, ay + sy));
            p.set_xy1(screen_xy(cx + ex, cy + ey));
            p.set_xy2(screen_xy(ax - sx, ay - sy));
            p.set_xy3(screen_xy(cx - ex, cy - ey));
            if (material != 0) {
                p.set_uv0(m.corner0_clut());
                p.set_uv1(m.corner1_page());
                p.set_uv2(m.corner2_uv());
                p.set_uv3(m.corner3_uv());
            }
            // The packet goes to the head of the list at depth z: its tag takes the old link, then
            // the slot points to it. The tag's top byte counts the words after the tag, 9 of the
            // packet's 10.
            const u32 slot = view.ot_entry() + 4 * (u32)z;
            const u32 linked = guest_read32(ctx, slot);
            p.set_tag(band_words << 24 | (linked & 0xffffff));
            guest_write32(ctx, slot, (linked & 0xff000000) | (at & 0xffffff));
            packet_write_ptr.set(ctx, at + band_packet_bytes);
        }
        // The end offset starts the next segment, so neighbouring polygons share corners. Segments
        // culled above must pass it on too.
        sx = ex;
        sy = ey;
    }
}
