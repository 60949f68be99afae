// The level's ambient particle field: at level start a record with random
// points in a cube of 2048 units and a pair of small random values per point.
// The field's draw and shutdown handlers, installed beside it by the level
// effects, run in the interpreter.
#include "game/kernel/heap.h"
#include "game/main/effects/particle_maths.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"
#include "runtime/core/events.h"

namespace {

// The most points whose arrays of 8 bytes each a 32-bit size can hold, a multiple of 3.
constexpr u32 point_limit = (0xffffffffu / ambient_point::record_size) / 3 * 3;

// The point count from the level's request: a multiple of 3 toward zero, at
// least 0 and at most point_limit.
u32 point_count(s32 requested) {
    if (requested < 0) {
        log_printf("ambient particles: count %d taken as 0\n", requested);
        return 0;
    }
    const u32 n = 3 * (u32)guest_sdiv(requested, 3).quot;
    if (n > point_limit) {
        log_printf("ambient particles: count %u cut to %u\n", n, point_limit);
        return point_limit;
    }
    return n;
}

}  // namespace

GUEST_FUNCTION(0x8008f030, ambient_particles_create, (ambient_particles_desc settings) -> void) {
    charge(ctx, 40);
    const u32 block = call<heap_alloc>(ctx, ambient_particle_field::record_size, ambient_field_heap_tag);
    ambient_field.set(ctx, block);
    if (block == 0) {
        log_printf("ambient particles: no heap block for the field\n");
        return;
    }
    const ambient_particle_field f(ctx, block);
    f.set_state(0);
    u32 n = point_count(settings.count());
    f.set_setting(settings.setting());
    f.set_setting_b(settings.setting_b());
    f.set_count_b(n);
    f.set_count(n);
    f.set_points(call<heap_alloc>(ctx, n * ambient_point::record_size, ambient_points_heap_tag));
    f.set_values(call<heap_alloc>(ctx, n * ambient_value::record_size, ambient_values_heap_tag));
    if (f.points() == 0 || f.values() == 0) {
        log_printf("ambient particles: no heap block for %u points, field left empty\n", n);
        n = 0;
        f.set_count(0);
        f.set_count_b(0);
    }
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 18);
        const ambient_point p(ctx, f.points() + i * ambient_point::record_size);
        for (u32 c = 0; c < 3; ++c) p.set_v(c, (s16)((particle_maths::step_seed(ctx) >> 16) & 0x7ff));
    }
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 14);
        const ambient_value v(ctx, f.values() + i * ambient_value::record_size);
        v.set_first(0x10 | ((particle_maths::step_seed(ctx) >> 16) & 0xf));
        v.set_second(0x40 | ((particle_maths::step_seed(ctx) >> 16) & 0x3f));
    }
    f.set_last(-1);
}
