// Contact attacks: whether an attack reaches a target (range, target kind,
// sphere, half-space or cone, line of sight), the blocking zones between
// attacker and target, and the hit lists the hits go into.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/attack_record.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/draw_list.h"
#include "game/records/extension_block.h"
#include "game/records/gte_matrix.h"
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


// attack_hit_object's frame from +24 (the room below is the test's arguments
// five and six): the transposed attack matrix, the entry being built and the
// target's aim point.
struct hit_object_frame : guest_record {
    static constexpr u32 record_size = 24 + gte_matrix::record_size + hit_entry::record_size + long_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, local_matrix, 24);
    GUEST_SUBRECORD(hit_entry, entry, 24 + gte_matrix::record_size);
    GUEST_SUBRECORD(long_vector, target_point, 24 + gte_matrix::record_size + hit_entry::record_size);
    using guest_record::guest_record;
};

// attack_hit_test's frame from +28 (the room below is for arguments five to
// seven): the line-of-sight segment and the cone test's direction.
struct hit_test_frame : guest_record {
    static constexpr u32 record_size = 28 + 2 * short_vector::record_size + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 28);
    GUEST_SUBRECORD(short_vector, end, 36);
    GUEST_SUBRECORD(long_vector, direction, 44);
    using guest_record::guest_record;
};

// attack_zones_test's frame from +28: the zone's shape as a face for the
// segment routines and the segment, target to origin.
struct zones_frame : guest_record {
    static constexpr u32 record_size = 28 + model_face::record_size + 2 * short_vector::record_size;
    GUEST_SUBRECORD(model_face, shape, 28);
    GUEST_SUBRECORD(short_vector, start, 28 + model_face::record_size);
    GUEST_SUBRECORD(short_vector, end, 28 + model_face::record_size + short_vector::record_size);
    using guest_record::guest_record;
};
}  // namespace

// One attack against one target (the player when none is given); a new list
// every call. The target on a hit, else 0.
GUEST_FUNCTION(0x8002d2cc, attack_hit_object,
               (attack_record a, hit_list list, u32 matrix, long_vector origin, s32 extra, u32 target) -> u32) {
    charge(ctx, 30);
    if (target == 0) target = player_object(ctx);
    list.set_count(0);
    guest_frame_of<hit_object_frame> f(ctx);
    const gte_matrix local_matrix = f->local_matrix();
    const hit_entry e = f->entry();
    const long_vector tp = f->target_point();
    if (a.flags() & attack_bits::cone) {
        call<matrix_transpose>(ctx, matrix, local_matrix.at);
        matrix = local_matrix.at;
    }
    const game_object t(ctx, target);
    if (t.life_state() < 0) return 0;
    const s32 d = call<attack_hit_test>(ctx, target, a.at, list.at, matrix, origin, extra);
    if (d < 0) return 0;
    e.set_target(target);
    e.set_distance((u32)d);
    if (a.flags() & attack_bits::record_zone) {
        for (u32 i = 0; i < 3; ++i) tp.set_v(i, t.aim_point(i));
        call<attack_zones_test>(ctx, origin, tp.at, e.at);
    } else {
        e.set_zone_code(0);
    }
    call<hit_list_insert>(ctx, e.at, a.at, list.at);
    return target;
}

// The geometry of one attack: the squared distance on a hit, its negation
// on a miss.
GUEST_FUNCTION(0x8002d3e8, attack_hit_test,
               (game_object t, attack_record a, hit_list, gte_matrix m, long_vector p, s32 extra) -> s32) {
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
        guest_frame_of<hit_test_frame> f(ctx);
        const short_vector start = f->start(), end = f->end();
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
            const long_vector e = f->direction();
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
    return reaches() ? (s32)d2 : -(s32)d2;
}

// The attacker-to-target segment against the attack-blocking zones of the
// zone grid cells it spans; the first zone met is recorded in the entry.
GUEST_FUNCTION(0x8002d7a0, attack_zones_test, (long_vector p, long_vector q, hit_entry e) -> void) {
    charge(ctx, 30);
    const zone_grid grid(ctx, map_data(ctx, map_data_pointer(ctx)).zone_grid());
    const u32 shift = grid.shift() & 31, width = grid.width();
    const s32 x0 = (p.x() + 0x8000) >> shift, x1 = (q.x() + 0x8000) >> shift;
    const s32 z0 = (p.z() + 0x8000) >> shift, z1 = (q.z() + 0x8000) >> shift;
    const map_data level(ctx, level_data_pointer(ctx));
    const u32 area = (u32)map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    const level_group zones = table_entry<level_group>(ctx, level_group_table(ctx, level.zones()).groups(), area);
    guest_frame_of<zones_frame> f(ctx);
    const model_face shape = f->shape();
    const short_vector start = f->start(), end = f->end();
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
                const u16 index = guest_read16(ctx, cell.zone_list() + 2 * i);  // a plain list of zone indices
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
                shape.set_centre_xy(0);
                shape.set_centre(2, 0);
                shape.set_extra_rotation(0);
                const u32 test = draw_class(ctx, draw_class_table(ctx, kind)).segment_test();
                const u32 code = call_address(ctx, test, shape.at, zn.placement().at, start.at, end.at, e.zone_hit_address(), 0u,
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
GUEST_FUNCTION(0x8002da7c, hit_list_insert, (hit_entry e, attack_record a, hit_list list) -> u32) {
    charge(ctx, 20);
    const u32 count = list.count(), capacity = list.capacity();
    const u32 player = player_object(ctx);
    const bool keep_player = (a.flags() & attack_bits::keep_player) != 0;
    const auto copy_into = [&](const hit_entry& slot) {
        for (u32 k = 0; k < hit_entry::word_count; ++k) slot.set_word(k, e.word(k));
    };
    if (count < capacity) {
        copy_into(table_entry<hit_entry>(ctx, list.entries(), count));
        list.set_count(count + 1);
        return 1;
    }
    if (capacity == 1) {
        const hit_entry held(ctx, list.entries());
        if (e.distance() < held.distance() && !(held.target() == player && keep_player)) {
            copy_into(held);
            return 1;
        }
        return 0;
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
    if (!found) return 0;
    const hit_entry w = table_entry<hit_entry>(ctx, list.entries(), worst);
    if (e.distance() >= w.distance()) return 0;
    copy_into(w);
    return 1;
}
