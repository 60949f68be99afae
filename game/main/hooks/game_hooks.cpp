#include "game/main/hooks/game_hooks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/kernel/render_start.h"
#include "game/library/vblank.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/hooks/game_side.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/mesh_instance.h"
#include "game/records/render_view.h"
#include "game/kernel/address_map.h"
#include "game/kernel/executable_identity.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace {

bool ram_pointer(u32 p) { return (p >> 24) == 0x80; }

// Needed by a feature that has no other way (states, mouse look, aim to
// view, the images' native code, the wider frustum); the other rows hand
// drawing to the native renderer, whose doubts the game's code draws anyway.
const game_hook_row table[] = {
    {0x80073474, "weapon_fire", weapon_fire_hook, "shots along the view (aim_to_view)"},
    {0x8006c05c, "aim_target_pick", aim_target_pick_hook, "the auto-aim around the view (aim_to_view)"},
    {0x80073804, "weapon_fire_aimed", weapon_fire_aimed_hook, "shots along the view (aim_to_view)"},
    {0, "trace", call_trace_hook, nullptr},  // the trace_fn setting, this build's address
    {0x80015b50, "camera_update", camera_update_hook, "mouse look"},
    {0x80065db8, "world_view_setup", world_view_setup_hook, "the wider view (widescreen, view scale)"},
    {0x800612b8, "module_relocate", module_relocate_hook, "the native code of the level and menu images"},
    {0x8006737c, "world_mesh_draw", world_mesh_draw_hook, nullptr},
    {0x80086810, "mesh_instance_draw", mesh_instances_draw_hook, nullptr},
    {0x800b8cb4, "model_draw", model_draw_hook, nullptr},
    {0x8005da74, "sky_draw", sky_draw_hook, nullptr},
    {0x8002dc88, "object_shadow_draw", object_shadow_draw_hook, nullptr},
    {0x8007e8c8, "decals_draw", decals_draw_hook, nullptr},
    {0x800a1128, "wait_vblank_count", wait_vblank_hook, "save states (the safe point)"},
};

s16 saturate16(float v) {
    if (!(v == v)) return 0;
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return (s16)(s32)v;
}

// The four words at `a` for the trace line, only where reading has no side
// effect: RAM (and its mirrors) or the scratchpad. False elsewhere (the
// hardware registers answer reads with effects).
bool trace_words(guest_context& ctx, u32 a, u32 out[4]) {
    u32 physical = a & 0x1fffffff;
    bool in_ram = a >= 0x80000000u && a <= 0x80ffffffu && physical + 16 <= 0x800000u;
    bool in_scratchpad = a >= 0x1f800000u && a - 0x1f800000u + 16 <= scratchpad_size;
    if (!in_ram && !in_scratchpad) return false;
    for (int i = 0; i < 4; ++i) out[i] = guest_read32(ctx, a + 4 * i);  // any words the argument points at
    return true;
}

}  // namespace

void native3d_recorders_reset() {
    native_mesh_reset();
    native_model_reset();
}

namespace {

// The runtime reaches the game through the one record the game registers:
// the machine's wiring connects it, start-up binds the table through it.
const game_link_table game_record = {
    .executable_recognised = game_executable_recognised,
    .install_hooks = install_game_hooks,
    .european_address = pal_to_us_address,
    .address_map_reset = address_map_reset,
    .native_recorders_reset = native3d_recorders_reset,
    .turret_view = turret_view_active,
    .direct_aim = direct_aim_apply,
    .screen_state = screen_state_read,
};
[[maybe_unused]] const bool game_record_registered = (game_links_registered = &game_record, true);

}  // namespace

void game_hook_rows_install(std::span<const game_hook_row> rows) {
    for (const game_hook_row& row : rows) {
        u32 address = row.european ? pal_to_us_address(row.european) : hook_options.trace_fn;
        if (address == 0) continue;  // no trace asked for
        // hook_set reports a trace address that names no function. A row
        // whose function runs as the game's code stays unbound: said to the
        // user when a feature needs it and the executable has its native
        // bodies (else the whole executable is interpreted, as the boot
        // said), else only in detail.
        if (row.european && !host_function_for(address)) {
            if (row.needed_for && main_natives)
                log_error("game hook %s: %08x has no native body, so it is not replaced: %s will not work\n",
                          row.name, address, row.needed_for);
            else if (log_level >= 2)
                log_printf("game hook %s: %08x runs as game code, not replaced\n", row.name, address);
            continue;
        }
        hook_set(address, row.hook);
    }
}

void install_game_hooks() { game_hook_rows_install(table); }

void wait_vblank_hook(guest_context& ctx, guest_body) {
    if (fibre_current() == 0 && hook_links.safe_point) hook_links.safe_point();
    s32 target = (s32)ctx.a0();
    for (int step = 0; step < vblank_wait_step_limit; ++step) {
        if (vblank_counter(ctx) >= target) return;
        if (ctx.cycles < ctx.next_event) ctx.cycles = ctx.next_event;
        run_events(ctx);
    }
    log_printf("VSync wait stuck (target %d, count %d)\n", target, vblank_counter(ctx));
}

void module_relocate_hook(guest_context& ctx, guest_body body) {
    overlay_register(ctx.a0(), ctx.a1());
    body(ctx);
}

// In single precision, as the settings are: 1000 widened by 1.3 is 1300.
void world_view_setup_hook(guest_context& ctx, guest_body body) {
    body(ctx);
    const game_hook_options& o = hook_options;
    float v = o.view_scale, h = o.view_scale;
    if (o.ws_frustum && o.widescreen_factor != 1.0f && o.widescreen_factor > 0) h /= o.widescreen_factor;
    h *= o.frustum_margin;
    float tx = 0, ty = 0, th = 0, tv = 0;
    if (hook_links.eye_view_tangents && hook_links.eye_view_tangents(&th, &tv) && th > 0.1f && o.vr_frustum >= 0) {
        auto widen = [&](float tangent) {
            float angle = std::atan(tangent) + o.vr_frustum * 0.01745f;
            return angle > 1.4f ? 5.8f : std::tan(angle);
        };
        tx = widen(th);
        ty = widen(tv);
    }
    if (h == 1.0f && v == 1.0f && tx == 0) return;
    world_frustum_record f = world_render_params(ctx).frustum();
    for (int c = 0; c < 4; ++c) {
        float x = f.component(c, 0), y = f.component(c, 1), z = f.component(c, 2);
        float fx = h, fy = v;
        if (tx > 0 && z > 0) {
            if (x != 0 && z * tx > std::fabs(x * h)) fx = z * tx / std::fabs(x);
            if (y != 0 && z * ty > std::fabs(y * v)) fy = z * ty / std::fabs(y);
        }
        f.set_component(c, 0, saturate16(x * fx));
        f.set_component(c, 1, saturate16(y * fy));
    }
}

void world_mesh_draw_hook(guest_context& ctx, guest_body body) {
    if (world_mesh_draw_native(ctx)) return;
    body(ctx);
}

void mesh_instances_draw_hook(guest_context& ctx, guest_body body) {
    if (mesh_instances_draw_native(ctx, body) != mesh_path::console) return;
    u32 mesh = ctx.a0(), view = scratch_current_view(ctx);
    if (ram_pointer(mesh) && ram_pointer(view)) {
        u32 flags = mesh_instance(ctx, mesh).flags();
        if ((flags & 4) && !(flags & 2)) {
            // The view's projection distance marks a mesh scaled about its own origin.
            gte_depth_marker = render_view(ctx, view).projection();
            body(ctx);
            gte_depth_marker = 0;
            return;
        }
    }
    body(ctx);
}

void model_draw_hook(guest_context& ctx, guest_body body) {
    if (model_draw_stats(ctx)) return;
    bool classic = hook_links.classic_view && hook_links.classic_view();
    gte_recording = ctx.a2() != main_view(ctx) && !classic;
    body(ctx);
    gte_recording = 0;
}

void sky_draw_hook(guest_context& ctx, guest_body body) {
    if (sky_draw_native(ctx)) return;
    body(ctx);
}

void object_shadow_draw_hook(guest_context& ctx, guest_body body) {
    if (object_shadow_draw_native(ctx, body)) return;
    body(ctx);
}

void decals_draw_hook(guest_context& ctx, guest_body body) {
    if (decals_draw_native(ctx)) return;
    body(ctx);
}

void call_trace_hook(guest_context& ctx, guest_body body) {
    char line[512];
    int n = std::snprintf(line, sizeof line, "trace %08x frame %d a0=%08x a1=%08x a2=%08x a3=%08x ra=%08x stack:",
                          hook_options.trace_fn, frame_counter, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(),
                          ctx.r[reg_ra]);
    u32 words[4];
    if (trace_words(ctx, ctx.a1(), words))
        n += std::snprintf(line + n, sizeof line - n, " [a1: %d %d %d %d]", (s32)words[0], (s32)words[1],
                           (s32)words[2], (s32)words[3]);
    for (u32 i = 0; i < 10 && i < shadow_depth; ++i)
        n += std::snprintf(line + n, sizeof line - n, " %08x", shadow_ring[(shadow_depth - 1 - i) & (shadow_ring_size - 1)]);
    log_printf("%s\n", line);
    body(ctx);
}
