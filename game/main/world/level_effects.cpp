// The level effect handlers of the current area: the area's own init, draw
// and shutdown routines (from its descriptor in the level's code module) and
// the built-in effects its feature bits switch on, kept in two handler lists.
#include "game/kernel/render_views.h"
#include "game/library/clib.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/area_entry.h"
#include "game/records/level_entry.h"
#include "runtime/core/gte.h"
#include "runtime/core/events.h"

namespace {

// A handler list in guest RAM: up to four handlers ended by a zero word. A
// full list (four handlers: the area's own and three built-in ones) has its
// ending word outside the four guest words; the game wrote it over the next
// list and the wall-decal ring.
struct handler_list {
    guest_array<u32> words;
    u32 count = 0;
    void add(guest_context& ctx, u32 handler) {
        if (handler != 0 && count < words.count) words.set(ctx, count++, handler);
    }
    void end(guest_context& ctx) const {
        if (count < words.count) words.set(ctx, count, 0);
    }
};

void run_handlers(guest_context& ctx, const guest_array<u32>& list) {
    for (u32 i = 0; i < list.count; ++i) {
        const u32 handler = list(ctx, i);
        if (handler == 0) break;
        call_address(ctx, handler);
    }
}

void far_colour_load(guest_context& ctx, s16 r, s16 g, s16 b) {
    gte_write_control(ctx, gte_rfc, (u32)(s32)r);
    gte_write_control(ctx, gte_rfc + 1, (u32)(s32)g);
    gte_write_control(ctx, gte_rfc + 2, (u32)(s32)b);
}
}  // namespace

GUEST_FUNCTION(0x80090930, controller_list_init, () -> void) {
    charge(ctx, 4);
    controller_list_head.set(ctx, 0, controller_list_head.address);
    controller_list_head.set(ctx, 1, controller_list_head.address);
}

// Reads the current area's descriptor, runs its init routine and the set-up
// of each built-in effect its bits select, and lists the draw and shutdown
// handlers: the area's own first, then ambient particles, the value-animator
// runner and the controller list (always).
GUEST_FUNCTION(0x8007df7c, level_effects_install, () -> void) {
    charge(ctx, 40);
    const level_effects_state state = level_effects(ctx);
    call<mem_fill>(ctx, state.at, 0u, (u32)level_effects_state::record_size);
    const game_progress_record progress = game_progress(ctx);
    const level_entry level = table_entry<level_entry>(ctx, level_table.address, (u32)progress.level());
    const area_entry area = table_entry<area_entry>(ctx, level.areas(), (u32)progress.area());
    const u32 d = area.effects();
    level_feature_bits.set(ctx, level_feature::controller_list);
    state.set_descriptor(d);
    handler_list draw{level_draw_handlers}, shutdown{level_shutdown_handlers};
    const level_effects_descriptor desc(ctx, d);
    if (d != 0) {
        level_feature_bits.set(ctx, desc.features() | level_feature::controller_list);
        if (desc.init_routine() != 0) call_address(ctx, desc.init_routine());
        draw.add(ctx, desc.draw_handler());
        shutdown.add(ctx, desc.shutdown_handler());
    }
    const u32 bits = level_feature_bits(ctx);
    if (bits & level_feature::ambient_particles) {
        call<ambient_particles_create>(ctx, desc.ambient_params());
        draw.add(ctx, ambient_particles_draw);
        shutdown.add(ctx, ambient_particles_shutdown);
    }
    if (bits & level_feature::value_animators) {
        draw.add(ctx, value_animators_draw);
        shutdown.add(ctx, value_animators_shutdown);
    }
    if (bits & level_feature::controller_list) {
        call<controller_list_init>(ctx);
        draw.add(ctx, controller_list_update::address);
        shutdown.add(ctx, controller_list_clear::address);
    }
    draw.end(ctx);
    shutdown.end(ctx);
}

// The lists are left as they are: the next install rewrites them.
GUEST_FUNCTION(0x8007e180, level_effects_shutdown, () -> void) {
    charge(ctx, 10);
    run_handlers(ctx, level_shutdown_handlers);
}

// The handlers draw with the effects' far colour; the level view's comes back after.
GUEST_FUNCTION(0x8007e1cc, level_effects_draw, () -> void) {
    charge(ctx, 20);
    far_colour_load(ctx, effect_far_colour(ctx, 0), effect_far_colour(ctx, 1), effect_far_colour(ctx, 2));
    run_handlers(ctx, level_draw_handlers);
    const render_view view(ctx, main_view(ctx));
    far_colour_load(ctx, view.far_colour(0), view.far_colour(1), view.far_colour(2));
}
