// A shot-darkened surface in a synthetic tovak1, tovak3c or tovak5a image over
// a stand-in world mesh: its object and entity, the zone item, map polygons
// and vertices, the hit listener list with one node already in it, and
// recording stand-ins for every service it calls.
#pragma once
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/shot_darkened_surface/shot_darkened_surface.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/short_vector.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "tests/game/main/call_recorder.h"

namespace shot_darkened_surface_test {

constexpr u32 image_1 = 0x80100000, image_1_size = 0x34380;   // tovak1, other than its real size
constexpr u32 image_3c = 0x80140000, image_3c_size = 0x196e0;  // tovak3c
constexpr u32 image_5a = 0x80160000, image_5a_size = 0x2cad0;  // tovak5a
// These records lie above all three images, the last of which ends at 0x80160000 + 0x2cad0 =
// 0x8018cad0. The private block sits inside the object's own stretch of memory, 196 bytes in.
constexpr u32 object_at = 0x80190000, private_at = object_at + 196, entity_at = 0x80190200, zone_at = 0x80190300,
              map_at = 0x80190400, mesh_at = 0x80190440, other_node = 0x80190500, hit_at = 0x80190540,
              polygons_at = 0x80191000, vertices_at = 0x80194000, heap_at = 0x80198000;
// Allocation k gets slot k, whatever was freed before, so tests can name a block by its place in
// the order: the third is at 0x80199000. A block must stay within 0x800 bytes or it runs into the
// next slot.
constexpr u32 heap_spacing = 0x800;
constexpr u16 zone_id = 0x0c05;
constexpr u32 shootable = 0x2000000;

inline u32 polygon(u32 n) { return polygons_at + map_polygon::record_size * n; }
inline u32 heap_slot(u32 n) { return heap_at + heap_spacing * n; }

// One row per overlay, so that a single test body can run over several images. The lambdas in it
// capture nothing, which is what lets them convert to plain function pointers.
struct surface_image {
    const char* name;
    const shot_darkened_surface_layout* layout;
    void (*create)(guest_context&);
    void (*update)(guest_context&);
    void (*release)(guest_context&);
    void (*vertex_dim)(guest_context&, u32 entries, u32 count, u32 vertex);
    u32 (*message)(guest_context&, u32 entity, u32 object, s32 message, u32 argument);
};
#define QEL_SURFACE_IMAGE(ov)                                                                              \
    surface_image {                                                                                        \
        #ov, &shot_darkened_surface_in_##ov, [](guest_context& c) { call<shot_darkened_surface_create_##ov>(c); }, \
            [](guest_context& c) { call<shot_darkened_surface_update_##ov>(c); },                          \
            [](guest_context& c) { call<shot_darkened_surface_release_##ov>(c); },                         \
            [](guest_context& c, u32 e, u32 n, u32 v) { call<shot_darkened_surface_vertex_dim_##ov>(c, e, n, v); }, \
            [](guest_context& c, u32 e, u32 o, s32 m, u32 a) {                                             \
                return call<shot_darkened_surface_message_##ov>(c, entity_record(c, e), o, m, a);          \
            }                                                                                              \
    }
inline const surface_image tovak1_surface = QEL_SURFACE_IMAGE(tovak1);
inline const surface_image tovak3c_surface = QEL_SURFACE_IMAGE(tovak3c);
inline const surface_image tovak5a_surface = QEL_SURFACE_IMAGE(tovak5a);
#undef QEL_SURFACE_IMAGE

struct surface_machine : game_machine {
    call_recorder rec;
    const surface_image& image;
    u32 zone_found = zone_at;
    std::vector<u32> in_zone;      // what the gathering writes, in its order
    u32 gather_high = 0;           // the high half of the gathering's answer
    s32 fail_alloc = -1;           // the allocation (0 first) that answers 0
    u32 allocs = 0;
    u32 inside = 1;                // zone_contains_point's answer
    std::vector<std::array<u32, 2>> allocated;  // size, tag
    std::vector<std::array<u32, 6>> gathered;   // options, zone id, mask, capacity, output, the rest ORed
    std::vector<std::array<s32, 4>> tested;     // point x, y, z and the zone
    std::vector<std::array<u32, 5>> played;

    explicit surface_machine(const surface_image& i = tovak1_surface) : image(i) {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        synthetic_overlay_load("tovak3c", &overlay_base_tovak3c, image_3c, image_3c_size);
        synthetic_overlay_load("tovak5a", &overlay_base_tovak5a, image_5a, image_5a_size);
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(private_at);
        o.set_position_x(1000), o.set_position_y(-20), o.set_position_z(300);
        zone(ctx, zone_at).set_id(zone_id);
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, map_at).set_world_mesh(mesh_at);
        world_mesh(ctx, mesh_at).set_vertices(vertices_at);
        // Each vertex gets a colour of its own with bit 15 clear, so a test can tell which vertex
        // a saved colour came from and whether the surface has written to it.
        for (u32 v = 0; v < 300; ++v) vertex(v).set_colour((u16)(0x1000 + v));
        // The hit listener list holds one node already.
        const object_list_node head(ctx, broadcast_list.address), other(ctx, other_node);
        // The list is a ring through its head: with one node, both links of the head point to that
        // node and both links of the node point back.
        head.set_next(other_node), head.set_prev(other_node);
        other.set_next(head.at), other.set_prev(head.at);

        rec.watch(level_ref_find::address, 0, [this](guest_context& c) { c.v0() = zone_found; });
        rec.watch(heap_alloc::address, 0, [this](guest_context& c) {
            allocated.push_back({c.a0(), c.a1()});
            // The count is compared before it goes up, and a failing request is logged and uses up
            // its number too. With fail_alloc = 1 the second request answers 0 and a third would
            // get slot 2.
            c.v0() = (s32)allocs == fail_alloc ? 0 : heap_slot(allocs);
            ++allocs;
        });
        rec.watch(world_geometry_collect::address, 0, [this](guest_context& c) {
            // Under the MIPS calling convention the first four arguments come in registers and the
            // fifth starts at sp + 16, so the output is the sixth argument and the capacity the
            // seventh.
            const u32 out = guest_read32(c, c.sp() + 20), capacity = guest_read32(c, c.sp() + 24);
            gathered.push_back({c.a0(), c.a2(), guest_read32(c, c.sp() + 16), capacity, out,
                                c.a1() | c.a3() | guest_read32(c, c.sp() + 28) | guest_read32(c, c.sp() + 32)});
            u32 n = 0;
            for (; n < in_zone.size() && n < capacity; ++n) guest_write32(c, out + 4 * n, in_zone[n]);
            // The polygon count fills only the low half of the answer: 256 polygons with
            // gather_high = 4 answer 0x40100.
            c.v0() = gather_high << 16 | n;
        });
        rec.watch(zone_contains_point::address, 0, [this](guest_context& c) {
            const long_vector p(c, c.a0());
            tested.push_back({p.x(), p.y(), p.z(), (s32)c.a1()});
            c.v0() = inside;
        });
        rec.watch(sound_play::address, 0, [this](guest_context& c) {
            played.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)});
            c.v0() = (u32)-1;
        });
        rec.watch_all({heap_free::address});
    }

    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    shot_darkened_surface_block block() { return shot_darkened_surface_block(ctx, private_at); }
    map_vertex vertex(u32 v) { return map_vertex(ctx, vertices_at + map_vertex::record_size * v); }
    surface_vertex_entry entry(u32 i) { return surface_vertex(ctx, block().vertices(), i); }
    u32 flags(u32 n) { return map_polygon(ctx, polygon(n)).flags(); }
    u32 image_address(u32 offset) { return image.layout->image.address(offset); }
    void set_polygon(u32 n, std::initializer_list<u16> corners, u32 flags = shootable) {
        const map_polygon p(ctx, polygon(n));
        u32 k = 0;
        for (const u16 v : corners) p.set_vertex(k++, v);
        // Three corners make a triangle, with 0xffff as its fourth index and bit 0 of the flags
        // clear; four make a quad with bit 0 set. The surface has to tell the two apart to avoid
        // taking 0xffff for a vertex.
        if (k == 3) p.set_vertex(3, 0xffff);
        p.set_flags(flags | (k == 4 ? 1u : 0u));
    }
    // A strip of `n` quads: quad i has corners 2i, 2i+1, 2i+2, 2i+3.
    void strip(u32 n) {
        in_zone.clear();
        for (u32 i = 0; i < n; ++i) {
            set_polygon(i, {(u16)(2 * i), (u16)(2 * i + 1), (u16)(2 * i + 2), (u16)(2 * i + 3)});
            in_zone.push_back(polygon(i));
        }
    }
    void create() { image.create(ctx); }
    void update(u32 frames = 1) {
        for (u32 i = 0; i < frames; ++i) image.update(ctx);
    }
    u32 message(s32 number, u32 argument = 0, bool live = true) {
        return image.message(ctx, entity_at, live ? object_at : 0, number, argument);
    }
    // A shot at (x, y, z) on polygon `n`.
    u32 hit(u32 n, s16 x = 10, s16 y = -5, s16 z = 7) {
        // The point travels as the message argument, but the polygon comes from the shared
        // collision result, so both have to be in place before the message is sent.
        const short_vector p(ctx, hit_at);
        p.set_x(x), p.set_y(y), p.set_z(z);
        common_collision_result(ctx).set_polygon(polygon(n));
        return message(1, hit_at);
    }
    // A created surface, the calls made so far forgotten.
    void created(u32 quads = 2) {
        strip(quads);
        create();
        rec.calls.clear();
        played.clear();
        // Only the log is emptied. The allocation counter keeps running, so the next request would
        // be number 3, and the arrays made by create() stay in slots 1 and 2.
        allocated.clear();
    }
};

}  // namespace shot_darkened_surface_test
