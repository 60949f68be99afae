// Paths of the current area: the path a point lies in, the nearest node, and
// the nearest point along the links of a node.
#include "game/library/maths.h"
#include "game/declarations/main/world/world.h"
#include "game/records/level_group.h"
#include "game/records/map_header.h"
#include "game/records/path_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
constexpr u32 no_node = 0xffff;
constexpr s32 height_window = 600;
constexpr u32 position_divide_pc = 0x8004ee70;  // the division of path_track_point

// The current area's group of a per-area level table, or nothing when the
// table is missing or the area lies outside it.
bool area_group(guest_context& ctx, u32 chunk, u32& group_address) {
    if (chunk == 0) return false;
    map_data level(ctx, level_data_pointer(ctx));
    const s32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    const s32 groups = -map_header(ctx, level.header()).area();
    if (area < 0 || area >= groups) return false;
    group_address = table_entry<level_group>(ctx, level_group_table(ctx, chunk).groups(), (u32)area).at;
    return true;
}

u32 squared_distance(const short_vector& p, s32 x, s32 y, s32 z) {
    const s32 dx = (s16)(x - p.x()), dy = (s16)(y - p.y()), dz = (s16)(z - p.z());
    return (u32)(dx * dx + dy * dy + dz * dz);
}
}  // namespace

// The enabled path of the accepted kinds whose sphere holds the point (the
// first in group order), else the one whose sphere the point lies least outside.
GUEST_FUNCTION(0x8004ea50, area_path_find, (short_vector pt, u32 mask) -> u32) {
    charge(ctx, 20);
    u32 group_address;
    if (!area_group(ctx, map_data(ctx, level_data_pointer(ctx)).paths(), group_address)) return 0;
    level_group g(ctx, group_address);
    u32 best = 0xffffffff, result = 0;
    for (u32 i = 0; i < g.count(); ++i) {
        charge(ctx, 16);
        path_record p = table_entry<path_record>(ctx, g.items(), i);
        const u32 flags = p.flags();
        const bool camera = (flags & path_bits::camera_kind) != 0;
        if ((camera && (mask & 1) == 0) || (!camera && (mask & 2) == 0)) continue;
        if (flags & path_bits::disabled) continue;
        const u32 d = squared_distance(pt, p.centre(0), p.centre(1), p.centre(2));
        if (d < p.radius_sq()) return p.at;
        if (d - p.radius_sq() < best) best = d - p.radius_sq(), result = p.at;
    }
    return result;
}

// The index of the selectable node nearest the point; with the height
// preference, the nearest of those within 600 units in height when any.
GUEST_FUNCTION(0x8004e930, path_nearest_node, (short_vector pt, path_record path, u32 height_preference) -> u16) {
    const bool prefer_height = height_preference != 0;
    charge(ctx, 16);
    u32 best = 0xffffffff, best_index = no_node, near_best = 0xffffffff, near_index = no_node;
    for (u32 i = 0; i < path.node_count(); ++i) {
        charge(ctx, 14);
        path_node n = table_entry<path_node>(ctx, path.nodes(), i);
        if (n.flags() & path_bits::node_not_selectable) continue;
        const u32 d = squared_distance(pt, n.position(0), n.position(1), n.position(2));
        if (d < best) best = d, best_index = i;
        const s32 dy = n.position(1) - pt.y();
        if (prefer_height && dy >= -height_window && dy <= height_window && d < near_best) near_best = d, near_index = i;
    }
    return (u16)(near_index != no_node ? near_index : best_index);
}

// Entry `index` of the current area's curve-link table.
GUEST_FUNCTION(0x8004eb98, area_link_entry, (u32 index) -> u32) {
    charge(ctx, 12);
    map_data level(ctx, level_data_pointer(ctx));
    const s32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    link_group g = table_entry<link_group>(ctx, level_group_table(ctx, level.link_groups()).groups(), (u32)area);
    return table_entry<area_link>(ctx, g.entries(), index & 0x7fff).at;
}

namespace {
u32 nearest_on_links(guest_context& ctx, const short_vector& pt, u32 path_word, u32 node_word, u32 next_word,
                     const short_vector& point_out, u32 position_out, u32 value_out, u32 mode, u32 kinds);

// path_track_point's frame: the direction of the link being tested.
struct track_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, direction, 16);
    using guest_record::guest_record;
};
}

// The point nearest `point` on the links of a path node. Node words hold node
// addresses. A path whose nodes are all unselectable gives no node: it
// counts as no path.
GUEST_FUNCTION(0x8004ebd4, path_track_point,
               (short_vector pt, u32 path_word, u32 node_word, u32 next_word, short_vector point_out, u32 position_out,
                u32 value_out, u32 mode, u32 kinds) -> u32) {
    charge(ctx, 40);
    return nearest_on_links(ctx, pt, path_word, node_word, next_word, point_out, position_out, value_out, mode, kinds);
}

namespace {
u32 nearest_on_links(guest_context& ctx, const short_vector& pt, u32 path_word, u32 node_word, u32 next_word,
                     const short_vector& point_out, u32 position_out, u32 value_out, u32 mode, u32 kinds) {
    // The path, node and output words are single words the caller owns.
    const u32 given_node = guest_read32(ctx, node_word);
    u32 path_address;
    if (mode == 0) {
        path_address = call<area_path_find>(ctx, pt, kinds);
        if (path_address == 0) return 0;
        if (path_word != 0) guest_write32(ctx, path_word, path_address);
    } else {
        path_address = guest_read32(ctx, path_word);
    }
    path_record path(ctx, path_address);
    const bool searched = mode == 0 || given_node == 0;
    u32 current_address, far_address = 0;
    if (searched) {
        const u32 index = call<path_nearest_node>(ctx, pt, path, 0u) & 0xffff;
        if (index == no_node) return 0;
        current_address = table_entry<path_node>(ctx, path.nodes(), index).at;
        if (node_word != 0) guest_write32(ctx, node_word, current_address);
    } else {
        current_address = given_node;
        far_address = guest_read32(ctx, next_word);
    }
    path_node current(ctx, current_address);
    s32 d0[3];
    for (u32 i = 0; i < 3; ++i) d0[i] = (s16)(pt.v(i) - current.position(i));
    s32 best = 0x7fffffff;
    guest_frame_of<track_frame> f(ctx);
    const short_vector n = f->direction();
    for (s32 k = (s32)current.link_count() - 1; k >= 0; --k) {
        charge(ctx, 40);
        // The node's links and link values are plain arrays of u16.
        if (searched) far_address = table_entry<path_node>(ctx, path.nodes(), guest_read16(ctx, current.links() + 2 * (u32)k)).at;
        path_node far(ctx, far_address);
        s32 e[3];
        for (u32 i = 0; i < 3; ++i) {
            e[i] = (s16)(far.position(i) - current.position(i));
            n.set_v(i, (s16)e[i]);
        }
        const s32 length = (s32)call<fixed_sqrt>(ctx, (u32)(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]));
        call<vector_normalize_short>(ctx, n, n);
        const s32 proj = (d0[0] * n.x() + d0[1] * n.y() + d0[2] * n.z()) >> 12;
        s16 cand[3];
        s32 along;
        if (proj <= 0) {
            for (u32 i = 0; i < 3; ++i) cand[i] = current.position(i);
            along = 0;
        } else if (proj > length) {
            for (u32 i = 0; i < 3; ++i) cand[i] = far.position(i);
            along = length;
        } else {
            for (u32 i = 0; i < 3; ++i) cand[i] = (s16)(current.position(i) + ((proj * n.v(i)) >> 12));
            along = proj;
        }
        s32 dist = 0;
        for (u32 i = 0; i < 3; ++i) {
            const s32 d = (s16)(cand[i] - pt.v(i));
            dist += d * d;
        }
        if (dist < best) {
            best = dist;
            if (next_word != 0) guest_write32(ctx, next_word, far_address);
            if (point_out.at != 0)
                for (u32 i = 0; i < 3; ++i) point_out.set_v(i, cand[i]);
            if (position_out != 0) {
                if (length == 0) guest_break(ctx, position_divide_pc);
                guest_write32(ctx, position_out, (u32)guest_sdiv(along << 12, length).quot);
            }
            if (value_out != 0) {
                const u32 values = current.link_values();
                guest_write16(ctx, value_out, values == 0 ? (u16)0xffff : guest_read16(ctx, values + 2 * (u32)k));
            }
        }
        if (mode == 1 && !searched) break;
    }
    return 1;
}
}  // namespace
