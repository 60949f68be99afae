// Lights on the level's world mesh: each animator gathers the world-mesh
// vertices near a point (or inside a trigger zone) and every frame rewrites
// their 15-bit colour as the unlit colour plus a coloured light that falls off
// with distance, optionally wobbling, flickering and fading over a lifetime.
// Bit 15 of a vertex colour marks the vertex as claimed; the claiming animator
// writes the unlit colour back when it ends.
#include "game/kernel/heap.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/map_vertex.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = value_animator_bits;

constexpr u32 zone_gather_options = 0x142;

value_animator_entry entry_of(const value_animator& b, u32 i) {
    return table_entry<value_animator_entry>(*b.ctx, b.entries(), i);
}

u32 random_step(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41C64E6Du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

// Writes every saved colour back to its vertex, with bit 15 as `claimed` says.
void restore(guest_context& ctx, const value_animator& b, bool claimed) {
    const u32 used = b.used() < b.capacity() ? b.used() : b.capacity();
    for (u32 i = 0; i < used; ++i) {
        charge(ctx, 8);
        const value_animator_entry e = entry_of(b, i);
        if (e.saved() == 0) continue;
        const u32 v = claimed ? (e.saved() | value_animator_claimed) : (e.saved() & ~value_animator_claimed);
        guest_write16(ctx, e.colour_at(), v);
    }
}

// Takes `b` out of the list, or returns false when it is not there.
bool unlink(guest_context& ctx, u32 block) {
    u32 prev = 0;
    for (u32 at = value_animator_list(ctx); at != 0; at = value_animator(ctx, at).next()) {
        charge(ctx, 4);
        if (at == block) {
            const u32 next = value_animator(ctx, at).next();
            if (prev == 0)
                value_animator_list.set(ctx, next);
            else
                value_animator(ctx, prev).set_next(next);
            return true;
        }
        prev = at;
    }
    return false;
}

// The vertex count of a following light: the first row of the count table
// whose threshold is above the key. The table on the disc ends in a row above
// every key in use; past its rows there is no count.
u32 count_for(guest_context& ctx, s16 key) {
    for (u32 i = 0; i < value_animator_count_table.count; ++i) {
        const value_animator_count_row row = value_animator_count_table(ctx, i);
        if (row.threshold() > key) return (u32)(s32)row.count();
    }
    log_printf("value animator: key %d beyond the count table, no vertices\n", key);
    return 0;
}

s32 low_product(s32 a, s32 b) { return (s32)((u32)a * (u32)b); }

}  // namespace

GUEST_FUNCTION(0x8007e2b8, value_animator_create, (value_animator_template t, u32 centre) -> u32) {
    charge(ctx, 40);
    const u32 k = (t.flags() & bits::follow) ? count_for(ctx, t.radius()) : t.vertex_limit();
    const u32 bytes = value_animator::record_size + value_animator_entry::record_size * (k + 1);
    const u32 block = call<heap_alloc>(ctx, bytes, value_animator_heap_tag);
    if (block == 0) {
        log_printf("value animator: no heap block for %u vertices\n", k);
        return 0;
    }
    const value_animator b(ctx, block);
    for (u32 i = 0; i < value_animator_template::record_size; i += 4)
        guest_write32(ctx, b.settings().at + i, guest_read32(ctx, t.at + i));
    b.set_centre(centre != 0 ? centre : block + 8);
    b.set_entries(block + value_animator::record_size);
    b.set_capacity(k);
    b.set_used(0);
    b.set_brightness(0);
    b.set_phase(0);
    b.set_frames_left(t.lifetime());
    b.set_flags(b.flags() | bits::active);
    b.set_next(value_animator_list(ctx));
    value_animator_list.set(ctx, block);
    if ((b.flags() & bits::follow) == 0) b.set_flags(b.flags() | bits::gather);
    return block;
}

GUEST_FUNCTION(0x8007e41c, value_animator_destroy, (value_animator b) -> void) {
    charge(ctx, 20);
    if (!unlink(ctx, b.at)) {
        log_printf("value animator: %08x is not in the list, not destroyed\n", b.at);
        return;
    }
    restore(ctx, b, false);
    call<heap_free>(ctx, b.at);
}

GUEST_FUNCTION(0x8007e4c4, value_animator_collect, (value_animator b, u32 items) -> void) {
    charge(ctx, 40);
    const u32 k = b.capacity();
    s32 count = (s32)k;
    u32 list = items;
    if (items == 0) {
        list = b.entries() + 4 * k + value_animator_entry::record_size;
        if (b.flags() & bits::zone_light)
            count = (s16)(call<world_geometry_collect>(ctx, zone_gather_options, 0u, (u32)(s32)b.radius(), 0u, 0u,
                                                       0u, 0u, list, k) >> 16);
        else
            count = (s32)call<world_geometry_collect_coarse>(ctx, b.centre(), (s32)b.radius(), k, list, 0u, 0);
    }
    if (count < 0) count = 0;
    if ((u32)count > k) count = (s32)k;
    b.set_used((u32)count);
    s32 reach;
    if (b.flags() & bits::zone_light) {
        const u32 z = call<zone_find_by_id>(ctx, (u32)(s32)b.radius(), 1u, 0u);
        if (z == 0) {
            log_printf("value animator: no zone %d, nothing lit\n", b.radius());
            b.set_used(0);
            return;
        }
        const zone found(ctx, z);
        reach = low_product(found.half_extent(0), found.half_extent(0)) +
                low_product(found.half_extent(2), found.half_extent(2));
    } else {
        reach = low_product(b.radius(), b.radius());
    }
    for (u32 i = 0; i < (u32)count; ++i) {
        charge(ctx, 30);
        const gathered_vertex item = table_entry<gathered_vertex>(ctx, list, i);
        const u32 vertex = item.vertex();
        s32 d = item.distance_sq();
        if (b.seeded() != 0) random_step(ctx);
        const value_animator_entry e = entry_of(b, i);
        e.set_colour_at(map_vertex(ctx, vertex).colour_address());
        u32 v = map_vertex(ctx, vertex).colour();
        if ((v & value_animator_claimed) == 0) {
            e.set_saved((u16)v);
            map_vertex(ctx, vertex).set_colour((u16)(v | value_animator_claimed));
        } else {
            e.set_saved(0);
            v &= ~value_animator_claimed;
        }
        if (d < 0) d = 0;
        if (d > reach) d = reach;
        const u8 weight = (u8)(255 - guest_sdiv(low_product(255, d), reach).quot);
        for (u32 c = 0; c < 3; ++c) {
            e.set_base(c, (u8)((v >> (5 * c)) & 31));
            e.set_weight(c, weight);
        }
    }
}

GUEST_FUNCTION(0x8007e720, value_animators_update, () -> void) {
    charge(ctx, 20);
    // First pass: end the finished, and give every vertex its saved colour
    // back before this frame's light.
    u32 prev = 0;
    for (u32 at = value_animator_list(ctx); at != 0;) {
        charge(ctx, 10);
        const value_animator b(ctx, at);
        const u32 next = b.next();
        if (b.flags() & bits::finished) {
            if (prev == 0)
                value_animator_list.set(ctx, next);
            else
                value_animator(ctx, prev).set_next(next);
            restore(ctx, b, false);
            call<heap_free>(ctx, at);
        } else {
            restore(ctx, b, (b.flags() & bits::follow) == 0);
            prev = at;
        }
        at = next;
    }
    // Second pass: light.
    const bool held = game_flow(ctx).world_mode() != 0;
    for (u32 at = value_animator_list(ctx); at != 0; at = value_animator(ctx, at).next()) {
        charge(ctx, 30);
        const value_animator b(ctx, at);
        if ((b.flags() & bits::active) == 0) continue;
        if (b.flags() & (bits::gather | bits::follow)) {
            b.set_flags(b.flags() & ~bits::gather);
            call<value_animator_collect>(ctx, b, 0u);
        }
        s32 w = 0;
        bool flicker = false;
        if (!held) {
            if (b.flags() & bits::wobble) {
                w = low_product(b.amplitude(), value_animator_wobble_table(ctx, b.phase() & 63)) >> 16;
                b.set_phase((u16)((b.phase() + b.phase_step()) & 63));
            }
            flicker = (b.flags() & bits::flicker) != 0;
        }
        s32 light[3];
        for (u32 c = 0; c < 3; ++c) light[c] = b.colour(c);
        if (b.flags() & (bits::fading | bits::lifetime)) {
            if (b.flags() & bits::fading)
                for (u32 c = 0; c < 3; ++c) light[c] = guest_sdiv(light[c] * b.frames_left(), b.lifetime()).quot;
            if (b.frames_left() != 0 && !held) {
                b.set_frames_left((u16)(b.frames_left() - 1));
                if (b.frames_left() == 0) b.set_flags((u16)((b.flags() & ~bits::active) | bits::finished));
            }
        }
        const s32 mask = (s32)((b.flicker_range() - 1u) & 0x7FFF);
        const u32 used = b.used() < b.capacity() ? b.used() : b.capacity();
        for (u32 i = 0; i < used; ++i) {
            charge(ctx, 30);
            const value_animator_entry e = entry_of(b, i);
            const u32 v = guest_read16(ctx, e.colour_at());
            if ((v & value_animator_claimed) == 0) e.set_saved((u16)v);
            s32 t = w;
            if (flicker) t += (s32)(s16)(random_step(ctx) >> 16) & mask;
            t += b.brightness();
            s32 out[3];
            for (u32 c = 0; c < 3; ++c) {
                out[c] = e.base(c) + (low_product((t + light[c]) >> 3, e.weight(c)) >> 8);
                if (out[c] > 31) out[c] = 31;
            }
            // A channel below 0 spills into the bits above it, as the game's does.
            const u32 colour = value_animator_claimed | (u32)out[2] << 10 | (u32)out[1] << 5 | (u32)out[0];
            guest_write16(ctx, e.colour_at(), colour);
        }
    }
}

// The level shutdown handler installed with the update: the next level walks
// the list from its head, so no block of the ending level may stay in it. The
// world mesh goes with the level, so nothing is written back to it.
GUEST_FUNCTION(0x8007e260, value_animators_level_end, () -> void) {
    charge(ctx, 10);
    for (u32 at = value_animator_list(ctx); at != 0;) {
        charge(ctx, 6);
        const u32 next = value_animator(ctx, at).next();
        call<heap_free>(ctx, at);
        at = next;
    }
    value_animator_list.set(ctx, 0);
}
