// A zone barrier in a synthetic tovak1 or tovak4b image over a stand-in map:
// its object and entity, the zone item, map polygons, vertices, corner table
// and materials, and recording stand-ins for every service it calls.
#pragma once
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/zone_barrier/zone_barrier.h"
#include "game/records/game_object.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "tests/game/main/call_recorder.h"

namespace zone_barrier_test {

constexpr u32 image_1 = 0x80100000, image_1_size = 0x2e000;   // tovak1, other than its real size
constexpr u32 image_4b = 0x80130000, image_4b_size = 0x19000;  // tovak4b
// The ranges must not overlap. The widest slot index used, 2183, puts its pointer at slots_at + 4
// x 2183 = 0x8015621c, still below materials_at. The private block lies inside the object record,
// 196 bytes in.
constexpr u32 object_at = 0x80150000, private_at = object_at + 196, entity_at = 0x80150200, zone_at = 0x80150300,
              map_at = 0x80150400, mesh_at = 0x80150440, polygons_at = 0x80151000, vertices_at = 0x80152000,
              corners_at = 0x80153000, slots_at = 0x80154000, materials_at = 0x80157000, heap_at = 0x80158000,
              instance_at = 0x8015a000, view_at = 0x8015c000;
constexpr u16 zone_id = 0x1807;
// The low bytes of these ids must differ, because material_at picks a record by them: 5, 6 and,
// for 2183 = 0x887, 0x87.
constexpr u16 material_a = 5, material_b = 6, still = 2183;
constexpr s32 voice = 9;

inline u32 polygon(u32 n) { return polygons_at + map_polygon::record_size * n; }
// Only the low byte of the id counts, which keeps the table to 256 records; the slot table is
// still indexed by the full id.
inline u32 material_at(u32 id) { return materials_at + world_material::record_size * (id & 0xff); }

// One overlay's entry points and layout, so that the same test body can run against either image.
struct barrier_image {
    const char* name;
    const zone_barrier_layout* layout;
    void (*setup)(guest_context&);
    void (*update)(guest_context&);
    void (*release)(guest_context&);
    u32 (*message)(guest_context&, u32 entity, u32 object, s32 message);
};
// Builds the record from the overlay's suffix. The lambdas capture nothing, so they convert to the
// plain function pointers of barrier_image. The message one wraps the entity address in its record
// type and passes a constant 0 as the last argument.
#define QEL_BARRIER_IMAGE(ov)                                                                               \
    barrier_image {                                                                                         \
        #ov, &zone_barrier_in_##ov, [](guest_context& c) { call<zone_barrier_setup_##ov>(c); },             \
            [](guest_context& c) { call<zone_barrier_update_##ov>(c); },                                    \
            [](guest_context& c) { call<zone_barrier_release_##ov>(c); },                                   \
            [](guest_context& c, u32 e, u32 o, s32 m) {                                                     \
                return call<zone_barrier_message_##ov>(c, entity_record(c, e), o, m, 0u);                   \
            }                                                                                               \
    }
inline const barrier_image tovak1_barrier = QEL_BARRIER_IMAGE(tovak1);
inline const barrier_image tovak4b_barrier = QEL_BARRIER_IMAGE(tovak4b);
#undef QEL_BARRIER_IMAGE

struct barrier_machine : game_machine {
    call_recorder rec;
    // Held by reference, so the image must outlive the machine; the two constants above do.
    const barrier_image& image;
    // The answer of level_ref_find; 0 plays a zone that is not there.
    u32 zone_found = zone_at;
    std::vector<u32> in_zone;  // what the gathering writes, in its order
    // The index, from 0, of the allocation that returns 0. The default -1 matches none.
    s32 fail_alloc = -1;
    // Failed allocations count too, so the later ones keep their addresses.
    u32 allocs = 0;
    std::vector<std::array<u32, 2>> allocated;      // size, tag
    std::vector<std::array<u32, 6>> gathered;       // options, zone id, mask, capacity, output, the rest ORed
    std::vector<std::array<u32, 10>> descriptors;   // as mesh_instance_create found it, and its a1
    std::vector<std::array<u32, 5>> played;

    explicit barrier_machine(const barrier_image& i = tovak1_barrier) : image(i) {
        // Both images are loaded whichever one is tested.
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        synthetic_overlay_load("tovak4b", &overlay_base_tovak4b, image_4b, image_4b_size);
        current_object.set(ctx, object_at);
        main_view.set(ctx, view_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(private_at);
        zone(ctx, zone_at).set_id(zone_id);
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, map_at).set_world_mesh(mesh_at);
        const world_mesh wm(ctx, mesh_at);
        wm.set_vertices(vertices_at);
        wm.set_uvs(corners_at);
        for (u32 v = 0; v < 64; ++v) {
            // Each vertex gets coordinates that tell its number: vertex 4 is (400, -4, 31). A test
            // can thus see which map vertex was copied where.
            const map_vertex mv(ctx, vertices_at + map_vertex::record_size * v);
            mv.set_x((s16)(100 * v)), mv.set_y((s16)(-v)), mv.set_z((s16)(7 * v + 3)), mv.set_colour(0x7fff);
        }
        // Eight entries of four halfwords, each holding its own index: entry 2 is 0xc008 to
        // 0xc00b.
        for (u32 k = 0; k < 4 * 8; ++k) guest_write16(ctx, corners_at + 2 * k, (u16)(0xc000 + k));
        texture_slot_table.set(ctx, slots_at);
        // Slot k of a material holds the id in the high byte and k in the next four bits, cut to
        // 16 bits: slot 1 of material 6 is 0x0610, slot 5 of 2183 is 0x8750.
        for (const u16 id : {material_a, material_b, still}) {
            guest_write32(ctx, slots_at + 4 * id, material_at(id));
            const world_material m(ctx, material_at(id));
            for (u32 k = 0; k < 8; ++k) m.set_slot(k, (u16)(id << 8 | k << 4));
        }
        // Scroll period bytes of material a: (+15 - +5) x 8 = 32.
        guest_write8(ctx, material_at(material_a) + 5, 2);
        guest_write8(ctx, material_at(material_a) + 15, 6);

        rec.watch(level_ref_find::address, 0, [this](guest_context& c) { c.v0() = zone_found; });
        // Blocks lie 0x200 bytes apart, more than the largest request of 80 bytes, so the n-th
        // allocation is found at heap_at + 0x200 x n.
        rec.watch(heap_alloc::address, 0, [this](guest_context& c) {
            allocated.push_back({c.a0(), c.a1()});
            c.v0() = (s32)allocs == fail_alloc ? 0 : heap_at + 0x200 * allocs;
            ++allocs;
        });
        // The fifth and later arguments are read from the stack, from sp + 16 up. Those expected
        // to be 0 are ORed into one word, so a single stray bit in one of them shows.
        rec.watch(world_geometry_collect::address, 0, [this](guest_context& c) {
            const u32 out = guest_read32(c, c.sp() + 20), capacity = guest_read32(c, c.sp() + 24);
            gathered.push_back({c.a0(), c.a2(), guest_read32(c, c.sp() + 16), capacity, out,
                                c.a1() | c.a3() | guest_read32(c, c.sp() + 28) | guest_read32(c, c.sp() + 32)});
            u32 n = 0;
            // Stops at the caller's capacity and returns the number written, not the number in the
            // zone.
            for (; n < in_zone.size() && n < capacity; ++n) guest_write32(c, out + 4 * n, in_zone[n]);
            c.v0() = n;
        });
        // The descriptor is copied out during the call, since its memory belongs to the caller.
        // The instance is always the same one, with its counts at 0 for set-up to fill; the
        // vertices have 0x300 bytes before the primitives begin, room for 96 of 8 bytes.
        rec.watch(mesh_instance_create::address, 0, [this](guest_context& c) {
            const mesh_descriptor d(c, c.a0());
            descriptors.push_back({d.vertex_capacity(), d.primitive_capacity(), d.extra_bytes(), d.colour_keys(),
                                   d.pre_draw(), (u32)d.duration(), d.flags(), d.update(), d.anim_descriptor(), c.a1()});
            const mesh_instance m(c, instance_at);
            m.set_vertex_capacity(d.vertex_capacity());
            m.set_primitive_capacity(d.primitive_capacity());
            m.set_vertices(instance_at + 0x100);
            m.set_primitives(instance_at + 0x400);
            m.set_vertex_count(0);
            m.set_primitive_count(0);
            c.v0() = instance_at;
        });
        // Answers with a fixed voice, which the tests then look for in the block and in
        // sound_stop.
        rec.watch(sound_play::address, 0, [this](guest_context& c) {
            played.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)});
            c.v0() = (u32)voice;
        });
        rec.watch_all({heap_free::address, mesh_instance_attach::address, mesh_instance_release_chain::address,
                       sound_stop::address});
    }

    game_object object() { return game_object(ctx, object_at); }
    zone_barrier_block block() { return zone_barrier_block(ctx, private_at); }
    mesh_instance instance() { return mesh_instance(ctx, instance_at); }
    // The 0x400 must match set_primitives above. The index is not checked against the count, so a
    // test can also reach the record after the last one.
    mesh_primitive prim(u32 i) { return mesh_primitive(ctx, instance_at + 0x400 + mesh_primitive::record_size * i); }
    u32 flags(u32 n) { return map_polygon(ctx, polygon(n)).flags(); }
    u32 image_address(u32 offset) { return image.layout->image.address(offset); }
    // Fills one map polygon. Three corners make a triangle, with 0xffff as the fourth; four make a
    // quad, which also sets bit 0 of the flags. A selector with the top bit set names a corner
    // table entry; otherwise it packs four 3-bit slot numbers, the first corner lowest.
    void set_polygon(u32 n, std::initializer_list<u16> corners, u16 material, u16 selector, u32 flags) {
        const map_polygon p(ctx, polygon(n));
        u32 k = 0;
        for (const u16 v : corners) p.set_vertex(k++, v);
        if (k == 3) p.set_vertex(3, 0xffff);
        p.set_texture(material);
        p.set_uv(selector);
        p.set_flags(flags | (k == 4 ? 1u : 0u));
    }
    void set_frame(u32 frame) { game_progress(ctx).set_game_frames(frame); }
    // The map of the tests: a quad and a triangle sharing two corners, and a
    // polygon of the material that never scrolls.
    void standard_map() {
        set_polygon(0, {0, 1, 2, 3}, material_a, 0x8002, 0x2000000 | 0x4000000);  // corner table entry 2
        // The selector picks slots 1, 2, 3 and 4 of material b, so the texture words are 0x0610,
        // 0x0620, 0x0630 and 0x0640.
        set_polygon(1, {2, 3, 4}, material_b, 1 | 2 << 3 | 3 << 6 | 4 << 9, 0x2000000);
        set_polygon(2, {5, 6, 7, 8}, still, 0 | 5 << 3 | 6 << 6 | 7 << 9, 0x2000000);
        in_zone = {polygon(0), polygon(1), polygon(2)};
    }
    // A set-up barrier, the calls made so far forgotten.
    void set_up(bool activated = false) {
        standard_map();
        // The flag has to be set before set-up runs, which chooses the starting fade by it: 0 when
        // activated, 4096 when not.
        if (activated) object().set_flags_a(flags_a_bits::activated);
        image.setup(ctx);
        // Only the recorded calls and the sounds are cleared; allocated, gathered and descriptors
        // keep what set-up left there.
        rec.calls.clear();
        played.clear();
    }
};

}  // namespace zone_barrier_test
