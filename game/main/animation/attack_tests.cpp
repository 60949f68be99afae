// Contact attacks: whether an attack reaches a target (range, target kind,
// sphere, half-space or cone, line of sight), the blocking zones between
// attacker and target, and the hit lists the hits go into.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/main/animation/animation.h"
#include "game/main/objects/objects.h"
#include "game/main/world/world.h"
#include "game/records/attack_record.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/draw_list.h"
#include "game/records/extension_block.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_header.h"
#include "game/records/model_data.h"
#include "game/records/short_vector.h"
#include "game/records/zone.h"
#include "game/records/zone_grid.h"
#include "game/kernel/draw_lists.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

constexpr u32 guarded = 0x8000, guard_open = 0x4000;   // target flags C
constexpr u32 class_immune_extension = 0x4;             // class extension bits and extension byte +8
constexpr u32 query_exclude = 0x10000;
constexpr u16 zone_blocks_attacks = 0x8, zone_box = 0x1, zone_sphere = 0x4, zone_cylinder = 0x2;
constexpr u32 zone_segment_mode = 25;

// Anything of the level or another object between the attack and the target.
bool line_blocked(guest_context& ctx, const short_vector& start, const short_vector& end, u32 target) {
    return call<world_query>(ctx, start.at, end.at, 0, query_exclude, 1, target, common_collision_result.address) != 0;
}

}  // namespace

// One attack against one target (the player when none is given); a new list
// every call. The target on a hit, else 0.
GUEST_FUNCTION(0x8002d2cc, attack_hit_object) {
    const attack_record a(ctx, ctx.a0());
    const hit_list list(ctx, ctx.a1());
    u32 matrix = ctx.a2();
    const u32 origin = ctx.a3();
    const u32 extra = guest_read32(ctx, ctx.sp() + 16);
    u32 target = guest_read32(ctx, ctx.sp() + 20);
    charge(ctx, 30);
    if (target == 0) target = player_object(ctx);
    list.set_count(0);
    guest_frame f(ctx, 24 + gte_matrix::record_size + hit_entry::record_size + 12);
    const u32 local_matrix = f.base() + 24;
    const hit_entry e(ctx, local_matrix + gte_matrix::record_size);
    const long_vector tp(ctx, e.at + hit_entry::record_size);
    if (a.flags() & attack_bits::cone) {
        call<matrix_transpose>(ctx, matrix, local_matrix);
        matrix = local_matrix;
    }
    const game_object t(ctx, target);
    ctx.v0() = 0;
    if (t.life_state() < 0) return;
    const s32 d = (s32)call<attack_hit_test>(ctx, target, a.at, list.at, matrix, origin, extra);
    if (d < 0) {
        ctx.v0() = 0;
        return;
    }
    e.set_target(target);
    e.set_distance((u32)d);
    if (a.flags() & attack_bits::record_zone) {
        for (u32 i = 0; i < 3; ++i) tp.set_v(i, t.aim_point(i));
        call<attack_zones_test>(ctx, origin, tp.at, e.at);
    } else {
        e.set_zone_code(0);
    }
    call<hit_list_insert>(ctx, e.at, a.at, list.at);
    ctx.v0() = target;
}

// The geometry of one attack: the squared distance on a hit, its negation
// on a miss.
GUEST_FUNCTION(0x8002d3e8, attack_hit_test) {
    const game_object t(ctx, ctx.a0());
    const attack_record a(ctx, ctx.a1());
    const gte_matrix m(ctx, ctx.a3());
    const long_vector p(ctx, guest_read32(ctx, ctx.sp() + 16));
    const s32 extra = (s32)guest_read32(ctx, ctx.sp() + 20);
    charge(ctx, 60);
    const s32 dx = t.aim_point(0) - p.x(), dy = t.aim_point(1) - p.y(), dz = t.aim_point(2) - p.z();
    const u32 d2 = (u32)(dx * dx + dy * dy + dz * dz);
    const s32 r = extra + (s16)t.radius();
    // Every test below either hits or misses; the calls it makes leave v0 alone only here.
    const auto reaches = [&]() -> bool {
        if ((u32)(r * r) >= d2) return true;
        const auto third_column = [&] { return dx * m.at_rc(0, 2) + dy * m.at_rc(1, 2) + dz * m.at_rc(2, 2); };
        if (t.character() != 0 && (character_record(ctx, t.character()).events() & character_event::crouching) &&
            third_column() < 0)
            return false;
        if (t.extension() != 0 &&
            (class_descriptor(ctx, t.class_desc()).extension_mask() & class_immune_extension) &&
            (extension_block(ctx, t.extension()).kind_bits() & class_immune_extension))
            return false;
        if (d2 >= a.range()) return false;
        // Arguments five to seven at +16; locals from +28.
        guest_frame f(ctx, 28 + 8 + 8 + 12);
        const short_vector start(ctx, f.base() + 28), end(ctx, f.base() + 36);
        for (u32 i = 0; i < 3; ++i) {
            start.set_v(i, (s16)p.v(i));
            end.set_v(i, t.aim_point(i));
        }
        const u16 flags = a.flags();
        if (t.has_flags_c(guarded) && !(flags & attack_bits::hits_guarded) &&
            !((flags & attack_bits::hits_guarded_open) && t.has_flags_c(guard_open)))
            return false;
        if (!(flags & attack_bits::no_close_range) && d2 < a.close_range() && !line_blocked(ctx, start, end, t.at))
            return true;
        if (flags & attack_bits::sphere) {
        } else if (flags & attack_bits::half_space) {
            if (third_column() <= 0) return false;
        } else if (flags & attack_bits::cone) {
            const long_vector e(ctx, f.base() + 44);
            e.set_x(dx);
            e.set_y(dy);
            e.set_z(dz);
            call<matrix_apply_long>(ctx, m.at, e.at, e.at);
            if (e.z() < 0) return false;
            call<vector_normalize>(ctx, e.at, e.at);
            const s32 ex = e.x() < 0 ? -e.x() : e.x(), ey = e.y() < 0 ? -e.y() : e.y();
            if (ex >= table_sine(ctx, a.cone_width() >> 1) || ey >= table_sine(ctx, a.cone_height() >> 1)) return false;
        } else {
            return true;
        }
        return !((flags & attack_bits::line_of_sight) && line_blocked(ctx, start, end, t.at));
    };
    ctx.v0() = reaches() ? d2 : (u32)-(s32)d2;
}

// The attacker-to-target segment against the attack-blocking zones of the
// zone grid cells it spans; the first zone met is recorded in the entry.
GUEST_FUNCTION(0x8002d7a0, attack_zones_test) {
    const long_vector p(ctx, ctx.a0()), q(ctx, ctx.a1());
    const hit_entry e(ctx, ctx.a2());
    charge(ctx, 30);
    const zone_grid grid(ctx, map_data(ctx, map_data_pointer(ctx)).zone_grid());
    const u32 shift = grid.shift() & 31, width = grid.width();
    const s32 x0 = (p.x() + 0x8000) >> shift, x1 = (q.x() + 0x8000) >> shift;
    const s32 z0 = (p.z() + 0x8000) >> shift, z1 = (q.z() + 0x8000) >> shift;
    const map_data level(ctx, level_data_pointer(ctx));
    const u32 area = (u32)map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    const level_group zones = table_entry<level_group>(ctx, level_group_table(ctx, level.zones()).groups(), area);
    guest_frame f(ctx, 28 + model_face::record_size + 16);
    const model_face shape(ctx, f.base() + 28);
    const short_vector start(ctx, shape.at + model_face::record_size), end(ctx, start.at + 8);
    for (u32 i = 0; i < 3; ++i) {
        start.set_v(i, (s16)q.v(i));
        end.set_v(i, (s16)p.v(i));
    }
    for (s32 x = x0; x <= x1; ++x) {
        for (s32 z = z0; z <= z1; ++z) {
            charge(ctx, 10);
            // Cells outside the grid hold no zones of it: the game would
            // read past the row (or the table) there.
            if (x < 0 || z < 0 || (u32)x >= width || (u32)z >= width) continue;
            const zone_grid_cell cell = table_entry<zone_grid_cell>(ctx, grid.cells(), (u32)z * width + (u32)x);
            for (u32 i = cell.zone_count(); i-- > 0;) {
                charge(ctx, 12);
                const u16 index = guest_read16(ctx, cell.zone_list() + 2 * i);
                const zone zn = table_entry<zone>(ctx, zones.items(), index);
                const u16 zf = zn.flags();
                if (!(zf & zone_blocks_attacks)) continue;
                u32 kind = 0;
                s32 ext[3] = {zn.half_extent(0), zn.half_extent(1), zn.half_extent(2)};
                if (zf & zone_box) {
                    kind = 0;
                    for (s32& v : ext) v *= 2;
                } else if (zf & zone_sphere) {
                    kind = 1;
                } else if (zf & zone_cylinder) {
                    kind = 2;
                    ext[2] *= 2;
                } else {
                    // No shape: nothing to test the segment against.
                    continue;
                }
                shape.set_face_class(kind);
                for (u32 k = 0; k < 3; ++k) shape.set_size(k, (u16)ext[k]);
                shape.set_radius_squared((u32)zn.radius_sq());
                guest_write32(ctx, shape.at + 16, 0);
                guest_write16(ctx, shape.at + 20, 0);
                shape.set_extra_rotation(0);
                const u32 test = draw_class(ctx, draw_class_table(ctx, kind)).segment_test();
                const u32 code = call_address(ctx, test, shape.at, zn.at + 4, start.at, end.at, e.zone_hit_address(), 0u,
                                              zone_segment_mode);
                e.set_zone_code(code);
                if (code & 3) return;
            }
        }
    }
    e.set_zone_code(0);
}

// Adds a hit to a list; a full list keeps its nearer hits (and, when the
// attack says so, a hit on the player). 1 when the entry went in.
GUEST_FUNCTION(0x8002da7c, hit_list_insert) {
    const hit_entry e(ctx, ctx.a0());
    const attack_record a(ctx, ctx.a1());
    const hit_list list(ctx, ctx.a2());
    charge(ctx, 20);
    const u32 count = list.count(), capacity = list.capacity();
    const u32 player = player_object(ctx);
    const bool keep_player = (a.flags() & attack_bits::keep_player) != 0;
    const auto copy_into = [&](u32 slot) {
        for (u32 k = 0; k < hit_entry::record_size; k += 4)
            guest_write32(ctx, slot + k, guest_read32(ctx, e.at + k));
    };
    ctx.v0() = 0;
    if (count < capacity) {
        copy_into(list.entries() + count * hit_entry::record_size);
        list.set_count(count + 1);
        ctx.v0() = 1;
        return;
    }
    if (capacity == 1) {
        const hit_entry held(ctx, list.entries());
        if (e.distance() < held.distance() && !(held.target() == player && keep_player)) {
            copy_into(held.at);
            ctx.v0() = 1;
        }
        return;
    }
    u32 worst = 0;
    bool found = false;
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 8);
        const hit_entry h = table_entry<hit_entry>(ctx, list.entries(), i);
        if (h.target() == player && keep_player) continue;
        if (!found || h.distance() > table_entry<hit_entry>(ctx, list.entries(), worst).distance()) {
            worst = i;
            found = true;
        }
    }
    if (!found) return;
    const hit_entry w = table_entry<hit_entry>(ctx, list.entries(), worst);
    if (e.distance() >= w.distance()) return;
    copy_into(w.at);
    ctx.v0() = 1;
}
