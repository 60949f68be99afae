// The world view for the world renderer: the four frustum corner rays and the
// view cone from the projection and far distances, the world mesh's height
// range taken at area start, and the depth-cue tables that fog the world mesh
// by screen depth.
#include "game/kernel/heap.h"
#include "game/library/clib.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// world_view_setup's frame: the corner ray being normalised.
struct corner_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 4;
    GUEST_SUBRECORD(long_vector, ray, 16);
    using guest_record::guest_record;
};

constexpr s32 screen_half_width = 160, screen_half_height = 120;
constexpr u32 spare_steps = 64;
constexpr s16 full_fog = 4096;
constexpr u8 last_step = 15;
constexpr s32 fog_ceiling = 0x10000000;  // 4096, 16.16
}  // namespace

// Corner i of the 320 x 240 screen at the projection distance, scaled so that
// its z is the far distance (which is taken whole, as 16.16).
GUEST_FUNCTION(0x800660d8, world_view_setup, () -> void) {
    charge(ctx, 20);
    const world_render_params_record p = world_render_params(ctx);
    const world_frustum_record corners = p.frustum();
    guest_frame_of<corner_frame> f(ctx);
    const long_vector ray = f->ray();
    for (int i = 0; i < 4; ++i) {
        charge(ctx, 40);
        ray.set_x(i < 2 ? -screen_half_width : screen_half_width);
        ray.set_y(i == 0 || i == 3 ? screen_half_height : -screen_half_height);
        ray.set_z(p.projection_distance());
        call<vector_normalize>(ctx, ray.at, ray.at);
        const s32 nz = ray.z();
        if (nz == 0) guest_break(ctx, world_view_setup::address);
        const s32 q = guest_sdiv(p.far_value(), nz).quot;
        corners.set_component(i, 0, (s16)((ray.x() * q) >> 16));
        corners.set_component(i, 1, (s16)((ray.y() * q) >> 16));
        corners.set_component(i, 2, (s16)((nz * q) >> 16));
    }
}

GUEST_FUNCTION(0x80068448, view_cone_compute, () -> void) {
    charge(ctx, 20);
    const world_render_params_record p = world_render_params(ctx);
    view_half_angle.set(ctx, (s16)call<fixed_atan2>(ctx, screen_half_height, (s32)p.projection_distance()));
    const world_frustum_record corners = p.frustum();
    const s32 x = corners.component(0, 0), y = corners.component(0, 1), z = corners.component(0, 2);
    frustum_corner_length.set(ctx, (s32)call<fixed_sqrt>(ctx, x * x + y * y + z * z));
}

GUEST_FUNCTION(0x80068334, world_height_range_init, () -> void) {
    charge(ctx, 30);
    s32 lowest = 32767, highest = -32768;
    world_min_y.set(ctx, lowest);
    world_max_y.set(ctx, highest);
    const world_mesh mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
    const u32 count = mesh.vertex_count();
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 6);
        const s32 y = table_entry<map_vertex>(ctx, mesh.vertices(), i).y();
        if (y < lowest) lowest = y;
        if (y > highest) highest = y;
    }
    world_min_y.set(ctx, lowest);
    world_max_y.set(ctx, highest);
    charge(ctx, 64 * 3);
    for (u32 row = 0; row < 64; ++row) {
        row_span_max.set(ctx, row, -32768);
        row_span_min.set(ctx, row, 32767);
    }
    const world_render_aux aux = world_render_aux_values(ctx);
    aux.set_view(main_view(ctx));
    aux.set_data(world_render_aux_data);
    const s16 values[4] = {256, 170, 160, 70};
    for (u32 i = 0; i < 4; ++i) aux.set_value(i, values[i]);
    aux.set_one(1);
    aux.set_scale(0x800000);
}

// The tables for the view's depth range in 64-unit steps, plus 64 spare steps
// of full fog. A failed allocation leaves the record all 0: the update then
// writes nothing and the mesh is drawn without fog or palette steps (the game
// would write the spare steps near address 0).
GUEST_FUNCTION(0x800674c8, depth_cue_tables_alloc, (u32 view) -> void) {
    charge(ctx, 30);
    const depth_cue_tables t = world_depth_cue(ctx);
    call<mem_fill>(ctx, t.at, 0u, depth_cue_tables::record_size);
    const u32 n = (u32)render_view(ctx, view).depth_range() >> 6;
    t.set_entries((u16)n);
    const u32 block = call<heap_alloc>(ctx, 3 * n + 3 * spare_steps, depth_cue_heap_tag);
    if (block == 0) {
        log_printf("depth cue tables: no heap block for %u steps, drawing without fog\n", n);
        t.set_entries(0);
        return;
    }
    t.set_block(block);
    t.set_fog_factors(block);
    t.set_palette_steps(block + 2 * (n + spare_steps));
    depth_cue_steps_address.set(ctx, t.palette_steps());
    for (u32 i = 0; i < spare_steps; ++i) {
        charge(ctx, 4);
        guest_write16(ctx, t.fog_factors() + 2 * (n + i), (u16)full_fog);
        guest_write8(ctx, t.palette_steps() + n + i, last_step);
    }
}

// The heap block goes back; the record keeps its words. Without a block
// (failed allocation) nothing is freed.
GUEST_FUNCTION(0x80067590, depth_cue_tables_free, () -> void) {
    charge(ctx, 8);
    const u32 block = world_depth_cue(ctx).block();
    if (block != 0) call<heap_free>(ctx, block);
}

// The near amount (less the player's offset) up to the near step, a straight
// climb to the far amount across the fog range, then the value reached; never
// above full fog. The palette step is the factor's high byte taken unsigned,
// so a negative factor gives the darkest step.
GUEST_FUNCTION(0x800675b8, depth_cue_tables_update, () -> void) {
    charge(ctx, 30);
    const world_render_params_record p = world_render_params(ctx);
    const depth_cue_tables t = world_depth_cue(ctx);
    const s32 fog_near = p.current(render_value::fog_near), fog_far = p.current(render_value::fog_far);
    s32 a = p.current(render_value::depth_cue_start) - (s32)((u32)(s32)game_options(ctx).depth_cue_offset() << 16);
    const s32 end = p.current(render_value::depth_cue_end);
    const s32 steps = (fog_far - fog_near) >> 22;
    if (steps == 0) guest_break(ctx, depth_cue_tables_update::address);
    const s32 inc = guest_sdiv(end - a, steps).quot;
    const u32 first = (u32)(fog_near >> 22), last = (u32)(fog_far >> 22);
    const u32 n = t.entries();
    if (n == 0 || t.block() == 0) return;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 8);
        const s16 fog = (s16)(a >> 16);
        guest_write16(ctx, t.fog_factors() + 2 * i, (u16)fog);
        const u32 step = (u32)(u16)fog >> 8;
        guest_write8(ctx, t.palette_steps() + i, (u8)(step >= last_step ? last_step : step));
        if (first <= i && i <= last) {
            a += inc;
            if (a > fog_ceiling) a = fog_ceiling;
        }
    }
}
