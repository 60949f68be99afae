// Ring-strip meshes: concentric rings in one plane joined ring to ring by
// closed bands of semi-transparent shaded quads, spinning about the plane's
// axis under the default animation. Built into the shared descriptors, then
// attached to the level's render view.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 ring_strip_flags = mesh_instance_bits::own_local_matrix | mesh_instance_bits::vertex_colours;
constexpr s16 spin_speed = 128;

s16 radius_at(guest_context& ctx, const ring_strip_spec& spec, u32 i) {
    return (s16)guest_read16(ctx, spec.radii() + 2 * i);
}

}  // namespace

GUEST_FUNCTION(0x80081f7c, ring_strip_mesh_create, (ring_strip_spec spec, u32 matrix, u32 position) -> u32) {
    charge(ctx, 80);
    u32 count = 0;
    while (radius_at(ctx, spec, count) >= 0) ++count;
    // With fewer rings the capacities and the band indices would run wrong.
    if (count < 2) {
        log_printf("ring strip: %u radii, at least two needed\n", count);
        return 0;
    }
    const u32 n = spec.points();
    const colour_keys keys(ctx, spec.colour_keys());
    call<colour_ramp_build>(ctx, keys);

    const mesh_descriptor d = shared_mesh_descriptor(ctx);
    d.set_vertex_capacity((u16)(n * count));
    d.set_primitive_capacity((u16)(n * (count - 1)));
    d.set_extra_bytes(0);
    d.set_colour_keys(spec.colour_keys());
    d.set_pre_draw(0);
    d.set_duration(spec.duration());
    d.set_flags(ring_strip_flags);
    d.set_update(0);
    d.set_anim_descriptor(shared_anim_descriptor.address);
    const s32 last = keys.last_frame();
    const mesh_anim_descriptor a = shared_anim_descriptor(ctx);
    a.set_flags(spec.anim_flags());
    a.set_colour_step(1);
    a.set_colour_first(0);
    a.set_colour_second((s16)(last - 2));
    a.set_fog_step(128);
    a.set_fog_first(0);
    a.set_fog_second(4096);
    a.set_scale_step(128);
    a.set_scale_first(0);
    a.set_scale_second(4096);
    const u32 plane = spec.plane();
    a.set_spin_xy(plane == 0 ? (u32)(u16)spin_speed : plane == 1 ? (u32)(u16)spin_speed << 16 : 0u);
    a.set_spin_z(plane == 2 ? spin_speed : 0);

    const u32 made = call<mesh_instance_create>(ctx, d, matrix);
    if (made == 0) {
        log_printf("ring strip: no mesh instance\n");
        return 0;
    }
    const mesh_instance m(ctx, made);
    if (position != 0) {
        const gte_matrix local(ctx, m.placement());
        for (u32 k = 0; k < 3; ++k) local.set_t(k, (s32)guest_read32(ctx, position + 4 * k));
    }
    const auto ring = [&](u32 i) {
        call<mesh_instance_add_ring>(ctx, m, (s16)n, radius_at(ctx, spec, i), 0u, plane, 0u);
    };
    const auto band = [&](u32 from, u32 to) {
        call<mesh_instance_add_quad>(ctx, m, 1u, (u16)from, (u16)to, (u16)n, (s16)-1, (s16)1, 1u, (u8)0);
    };
    // Vertex rings in the order of radii 1 .. count - 1, then 0; each band
    // joins a ring to the next one, the last band the first ring to radius 0.
    for (u32 i = 1; i + 1 < count; ++i) {
        ring(i);
        band((i - 1) * n, i * n);
    }
    ring(count - 1);
    ring(0);
    band(0, (count - 1) * n);

    const u32 inner = n * (count - 2);
    for (u32 v = 0; v < inner; ++v) {
        charge(ctx, 12);
        s32 offset = spec.colour_offset();
        if (offset <= 0) {
            const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
            game_random_seed.set(ctx, seed);
            offset = guest_sdiv((s32)((seed >> 16) & 0x7fff), last - 2).rem;
        }
        table_entry<mesh_vertex>(ctx, m.vertices(), v).set_colour_index((u16)offset);
    }
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    return made;
}
