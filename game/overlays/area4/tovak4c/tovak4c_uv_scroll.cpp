// Level 4c's scrolling mesh texture: every primitive of the mesh shows a
// window of half the width and height of one world material, sliding one
// texel every four vertical blanks and wrapping after half the width. The
// coordinates follow from the vertical-blank count alone, so every mesh that
// uses it scrolls in step.
#include "game/kernel/texture_sets.h"
#include "game/library/vblank.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/uv_scroll_source.h"
#include "game/records/world_material.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"

namespace {
constexpr u32 scroll_material = 804;
}

// A material narrower than two texels divides by zero: the game's check
// breaks (logged) and the remainder is the dividend, as the processor leaves it.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x12d4c, mesh_uv_scroll_animate, (mesh_instance mesh) -> void) {
    charge(ctx, 20);
    const world_material m(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * scroll_material));
    // The window's top left corner: the material's first corner, u low byte, v high byte.
    const u32 w = m.width(), h = m.height(), left = m.corner_uv(0) & 0xff, top = m.corner_uv(0) >> 8;
    const u32 half_w = w >> 1, half_h = h >> 1;
    if (half_w == 0) guest_break(ctx, tovak4c_image.address(mesh_uv_scroll_animate::offset));
    const u32 phase = guest_udiv((u32)frame_tick_count(ctx) >> 2, half_w).rem & 0xff;
    const u32 source = guest_read32(ctx, tovak4c_image.address(tovak4c_data::uv_scroll_source));
    const u32 n = mesh.primitive_capacity();
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 12);
        const mesh_primitive to(ctx, mesh.primitives() + mesh_primitive::record_size * i);
        const uv_scroll_source from(ctx, source + uv_scroll_source::record_size * i);
        for (u32 k = 0; k < to.uv_count; ++k) {
            const bool u = (k & 1) == 0;
            const u32 far = from.far_corner(k) != 0 ? (u ? half_w : half_h) : 0;
            to.set_uv(k, (u8)((u ? left + phase : top) + far));
        }
    }
}
