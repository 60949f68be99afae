// A synthetic tovak4c image with one area's type-2 group of path nodes, and
// recording stand-ins for the services the path mover and its controller
// call. Nodes are placed by their first vertex; every node's four control
// points are given so a segment starts on its own node and ends on the next.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/path_mover/path_mover.h"
#include "game/records/collision_body.h"
#include "game/records/curve_item.h"
#include "game/records/game_object.h"
#include "game/records/level_group.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "tests/game/main/call_recorder.h"

namespace path_test {

constexpr u32 image = 0x80100000;
constexpr u32 level_at = 0x80140000, map_at = 0x80140100, header_at = 0x80140200, table_at = 0x80140300,
              groups_at = 0x80140400, entries_at = 0x80140500, vertex_lists = 0x80140800, vertices_at = 0x80141000,
              paths_at = 0x80142000;
constexpr u32 area = 1;
inline u32 at(u32 offset) { return image + offset; }
inline const path_mover_layout& l = path_mover_in_tovak4c;

struct path_machine : game_machine {
    call_recorder rc;
    u32 vertex_count = 0, entry_count = 0, path_count = 0;
    // level_ref_find answers by (mask, filter, start); 0 otherwise.
    std::map<std::tuple<u32, s32, u32>, u32> refs;

    path_machine() {
        synthetic_overlay_load("tovak4c", &overlay_base_tovak4c, image, tovak4c_image.size - 4);
        level_data_pointer.set(ctx, level_at);
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, map_at).set_header(header_at);
        map_header(ctx, header_at).set_area((s32)area);
        map_data(ctx, level_at).set_link_groups(table_at);
        level_group_table(ctx, table_at).set_groups(groups_at);
        const link_group g = table_entry<link_group>(ctx, groups_at, area);
        g.set_entries(entries_at);
        g.set_vertices(vertices_at);
        for (u32 k = 0; k < bezier_mover::message_count; ++k)
            guest_write32(ctx, at(l.message_table + 4 * k), at(l.cases[k]));
        stub_at<level_ref_find>([this](guest_context& c) {
            rc.calls.push_back({level_ref_find::address, c.a0(), c.a1(), c.a2(), 0});
            auto it = refs.find({c.a0(), (s32)c.a1(), c.a2()});
            c.v0() = it == refs.end() ? 0 : it->second;
        });
    }
    u32 vertex(s16 x, s16 y, s16 z) {
        const short_vector v = table_entry<short_vector>(ctx, vertices_at, vertex_count);
        v.set_x(x), v.set_y(y), v.set_z(z);
        return vertex_count++;
    }
    // A node entry whose four vertex numbers are given.
    u32 node(std::initializer_list<u32> numbers) {
        const u32 list = vertex_lists + 16 * entry_count;
        u32 k = 0;
        for (u32 n : numbers) guest_write16(ctx, list + 2 * k++, (u16)n);
        area_link(ctx, entries_at + area_link_size * entry_count).set_vertices(list);
        ++entry_count;
        table_entry<link_group>(ctx, groups_at, area).set_entry_count((u16)entry_count);
        return entry_count - 1;
    }
    u32 path(std::initializer_list<u32> nodes) {
        const curve_item p(ctx, paths_at + 0x100 * path_count++);
        p.set_total((u16)nodes.size());
        p.set_links(p.at + 16);
        u32 k = 0;
        for (u32 n : nodes) guest_write16(ctx, p.links() + 2 * k++, (u16)n);
        return p.at;
    }
};

}  // namespace path_test
