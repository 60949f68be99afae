// A synthetic tovak1 image with a zone effect object over a stand-in map:
// zones, flagged polygons on a vertex array, and recording stand-ins for the
// heap and every service the object calls.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/multi_buffer_machine/multi_buffer_machine.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/short_vector.h"
#include "game/records/value_animator.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace multi_buffer_machine_test {

constexpr u32 image_1 = 0x80100000, image_1_size = 0x34000;  // not the real size: the synthetic image binds by its own
// Distances from the image base, not guest addresses. The heap tag, for example, is expected as
// image_1 + tag_1 = 0x80100a34.
constexpr u32 template_1 = 0x2e418, arc_params_1 = 0x2e42c, tag_1 = 0xa34;

// The synthetic image ends at 0x80134000, so the records from here on stay clear of it.
constexpr u32 object_at = 0x80140000, block_at = object_at + 196, entity_at = 0x80140400, class_at = 0x80140600;
constexpr u32 movers_at = 0x80140800, mover_stride = 0x100;  // other objects of the list
constexpr u32 zones_at = 0x80141000, zone_stride = 64;
constexpr u32 map_at = 0x80142000, mesh_at = 0x80142100, vertices_at = 0x80142200, polygons_at = 0x80143000;
// The gaps limit what one test can create: 32 animators of 0x80 bytes fit before the lights, 64
// lights of 0x40 before the groups and 32 groups of 0x100 before the ribbon. Going past that would
// overwrite the next region.
constexpr u32 animators_at = 0x80144000, lights_at = 0x80145000, groups_at = 0x80146000, ribbon_at = 0x80148000;
constexpr u32 floor_at = 0x8014c000;
constexpr u32 heap_at = 0x80150000;
constexpr u32 seed = 0x13572468;

// The game's random step.
inline u32 draw(u32& s) {
    // Advances the caller's seed in place and returns bits 16 to 30, a number from 0 to 32767. A
    // test that starts its own copy from `seed` can predict the game's draws as long as it makes
    // them in the same order.
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}

// The first seed from 1 whose next draw has `low` in its low four bits.
inline u32 seed_drawing_low_bits(u32 low) {
    // The search has no upper bound and compares four bits only, so `low` must be 0 to 15; a
    // larger value would never match.
    for (u32 s = 1;; ++s) {
        // The draw works on a copy, because the caller needs the seed as it is before the draw.
        u32 t = s;
        if ((draw(t) & 15) == low) return s;
    }
}

struct zone_machine : game_machine {
    call_recorder rec;
    // Heap stand-in: a bump allocator; `fail` refuses a request by size.
    u32 heap_top = heap_at;
    std::map<u32, u32> live;  // block -> size
    // `sizes` also holds refused requests, since a size is noted before `fail` is asked.
    std::vector<u32> sizes, freed;
    std::function<bool(u32)> fail = [](u32) { return false; };
    // What the level answers: linked zones, the zone at home, polygons by zone id.
    std::vector<u32> linked;
    u32 linked_reported = ~0u;  // count level_ref_collect answers (~0: linked.size())
    u32 home_zone = 0;
    std::map<u16, std::vector<u32>> polygons_of;
    std::function<bool(u32 point, u32 zone)> inside = [](u32, u32) { return false; };
    u32 floor = 0;
    u32 animators = 0, lights = 0, groups = 0, sounds = 0;
    // The radius is copied at the moment of each creation, because the creations share one
    // template that is rewritten from zone to zone; reading it afterwards would show the last
    // value only.
    std::vector<s16> template_radius_seen;

    zone_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        current_object.set(ctx, object_at);
        game_random_seed.set(ctx, seed);
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, map_at).set_world_mesh(mesh_at);
        world_mesh(ctx, mesh_at).set_vertices(vertices_at);
        const game_object o(ctx, object_at);
        o.set_private_block(block_at);
        o.set_entity(entity_at);
        o.set_class_desc(class_at);
        o.set_flags_a(0);
        o.placement().set_identity();
        // The list head points to itself, which makes an empty ring: a walk that ends on reaching
        // the head meets no other object until a test links one in.
        object_list(ctx).set_next(object_list.address);

        auto alloc = [this](guest_context& c, bool zeroed) {
            const u32 size = c.a0();
            sizes.push_back(size);
            if (fail(size)) {
                c.v0() = 0;
                return;
            }
            const u32 at = heap_top;
            // Rounds up to 8 bytes and leaves at least 8 more: 24 bytes advance the top by 32, and
            // 0 bytes still advance it by 8. An empty block therefore gets an address of its own,
            // which `live` needs because it is keyed by address.
            heap_top += (size + 15) & ~7u;
            live[at] = size;
            // Blocks from the plain allocation are filled with 0xcd, so code that counts on zeroes
            // it did not ask for reads garbage and shows up in the checks.
            for (u32 i = 0; i < size; ++i) guest_write8(c, at + i, zeroed ? 0 : 0xcd);
            c.v0() = at;
        };
        rec.watch(heap_alloc::address, 0, [alloc](guest_context& c) { alloc(c, false); });
        rec.watch(heap_alloc_zeroed::address, 0, [alloc](guest_context& c) { alloc(c, true); });
        rec.watch(heap_free::address, 0, [this](guest_context& c) {
            freed.push_back(c.a0());
            // A block freed twice, an address the heap did not hand out, or 0 finds nothing to
            // erase and fails the test on the spot.
            EXPECT_EQ(live.erase(c.a0()), 1u) << std::hex << c.a0();
        });
        rec.watch(level_ref_collect::address, 0, [this](guest_context& c) {
            // At most ten words are written, while the answered count can be set higher through
            // `linked_reported`. This lets a test claim more zones than the array received.
            for (u32 i = 0; i < linked.size() && i < 10; ++i) level_ref_default_array.set(c, i, linked[i]);
            c.v0() = linked_reported != ~0u ? linked_reported : (u32)linked.size();
        });
        rec.watch(zone_around_point::address, 0, [this](guest_context& c) { c.v0() = home_zone; });
        rec.watch(world_geometry_collect::address, 0, [this](guest_context& c) {
            // The first four arguments are in a0 to a3, and the stack area for them takes 16
            // bytes. The words at sp + 20 and sp + 24 are thus the sixth and seventh arguments.
            const u32 out = guest_read32(c, c.sp() + 20), capacity = guest_read32(c, c.sp() + 24);
            // Only the low 16 bits of a2 select the zone. An id without polygons gets an empty
            // list here and so answers a count of 0.
            const auto& list = polygons_of[(u16)c.a2()];
            u32 n = 0;
            for (; n < list.size() && n < capacity; ++n) guest_write32(c, out + 4 * n, list[n]);
            // The polygon count is in the low half only: three polygons answer 0x70003. A caller
            // that did not mask the result would take it for a huge count.
            c.v0() = n | 0x70000;  // vertex count above
        });
        rec.watch(value_animator_create::address, 0, [this](guest_context& c) {
            template_radius_seen.push_back(value_animator_template(c, c.a0()).radius());
            const u32 a = animators_at + 0x80 * animators++;
            // An animator starts with bit 1 set, so a dormant object has to clear it itself.
            value_animator(c, a).set_flags(1);
            c.v0() = a;
        });
        rec.watch(light_point_create::address, 0, [this](guest_context& c) {
            // The light's record is filled from the call's arguments, so tests can compare colour,
            // radius and priority in the record instead of decoding the call.
            const u32 l = lights_at + 0x40 * lights++;
            const point_light pl(c, l);
            pl.node().set_flags(0);
            for (u32 i = 0; i < 3; ++i) pl.set_colour(i, (s16)guest_read16(c, c.a1() + 2 * i));
            pl.set_radius(c.a2());
            pl.set_priority((s32)c.a3());
            c.v0() = l;
        });
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            // Each group's placement, state and parameters lie inside its own 0x100 bytes, at
            // +0x80, +0xc0 and +0xe0, so groups do not share them.
            const u32 g = groups_at + 0x100 * groups++;
            const particle_group pg(c, g);
            pg.set_flags(0);
            pg.set_placement(g + 0x80);
            gte_matrix(c, g + 0x80).set_identity();
            pg.set_state(g + 0xc0);
            guest_write32(c, g + 0xc0 + 36, 0);
            pg.set_params(g + 0xe0);
            c.v0() = g;
        });
        rec.watch(mesh_instance_create::address, 0, [](guest_context& c) {
            // There is a single ribbon address: a second creation would return the same mesh with
            // its counts reset. The capacities come from the caller's descriptor, and the
            // vertices, primitives and extra area get fixed places behind the record.
            const mesh_descriptor d(c, c.a0());
            const mesh_instance m(c, ribbon_at);
            m.set_flags(0x100);
            m.set_vertex_capacity(d.vertex_capacity());
            m.set_primitive_capacity(d.primitive_capacity());
            m.set_vertex_count(0), m.set_primitive_count(0);
            m.set_vertices(ribbon_at + 0x100);
            m.set_primitives(ribbon_at + 0x1000);
            m.set_extra_area(ribbon_at + 0x3000);
            c.v0() = ribbon_at;
        });
        // The handles count up from 100, so they differ from each other and from the -1 that marks
        // an empty sound slot.
        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = 100 + sounds++; });
        rec.watch(zone_contains_point::address, 0, [this](guest_context& c) { c.v0() = inside(c.a0(), c.a1()) ? 1 : 0; });
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor; });
        rec.watch(fixed_sqrt::address, 0, [](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        // This one is stubbed directly rather than through `rec`, so normalising a vector adds no
        // entry to the recorded calls.
        for (u32 a : {vector_normalize_scaled::address})
            stub_at(a, [](guest_context& c) {
                const long_vector in(c, c.a0()), out(c, c.a1());
                // Summed in double because the squares of guest coordinates can exceed 32 bits.
                double sum = 0;
                for (u32 i = 0; i < 3; ++i) sum += (double)in.v(i) * in.v(i);
                // Scales the vector to a length of 4096: (3, 0, 4) has length 5 and becomes (2458,
                // 0, 3277). A zero vector stays zero instead of dividing by 0.
                for (u32 i = 0; i < 3; ++i) out.set_v(i, sum > 0 ? (s32)std::lround(in.v(i) * 4096.0 / std::sqrt(sum)) : 0);
            });
        rec.watch_all({mesh_instance_attach::address, group_mask_set::address, sound_stop::address,
                       object_post_hit::address, object_event_post::address, draw_node_free::address,
                       value_animator_destroy::address, particle_group_destroy::address,
                       mesh_instance_release_chain::address});
    }

    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    multi_buffer_machine_params params() { return multi_buffer_machine_params(ctx, entity_at + 52); }
    multi_buffer_machine_block block() { return multi_buffer_machine_block(ctx, block_at); }

    // An entity of the variant with m particles (or emitters) per polygon.
    void set_entity(u8 variant, u16 m, s16 lifetime = -1, u32 class_flags = 0, bool dormant = false) {
        entity().set_variant(variant);
        params().set_lifetime(lifetime);
        params().set_count(m);
        params().set_class_flags(class_flags);
        // Only ever sets the bit; the constructor has cleared the flags, so a machine starts awake
        // unless this is asked for. It has to happen before init(), which reads the state.
        if (dormant) object().set_flags_a(0x10);
    }
    // Zone i with its id, centre and half extents x and z.
    u32 add_zone(u16 id, s32 x, s32 y, s32 z, u16 ex = 100, u16 ez = 100) {
        // The slot follows from the number of linked zones: with two linked, the next goes to
        // 0x80141080. Two calls without a link in between reuse the same slot. Once home_zone is
        // set, later zones go 0x800 higher so that they do not overwrite it.
        const u32 at = zones_at + zone_stride * (u32)linked.size() + 0x800 * (home_zone != 0);
        const zone zn(ctx, at);
        zn.set_id(id);
        zn.set_centre(0, x), zn.set_centre(1, y), zn.set_centre(2, z);
        zn.set_extent(0, ex), zn.set_extent(1, 0), zn.set_extent(2, ez);
        return at;
    }
    void link_zone(u16 id, s32 x, s32 y, s32 z, u16 ex = 100, u16 ez = 100) {
        // The zone is written before it is added to `linked`, because add_zone takes its slot from
        // the list's current length.
        const u32 at = add_zone(id, x, y, z, ex, ez);
        linked.push_back(at);
    }
    void set_vertex(u16 i, s16 x, s16 y, s16 z, u16 colour = 0) {
        // Vertices are 8 bytes apart, with the colour in the last halfword at +6, the place a
        // painted corner points to.
        const map_vertex v(ctx, vertices_at + 8 * i);
        v.set_x(x), v.set_y(y), v.set_z(z), v.set_colour(colour);
    }
    // Polygon k over vertices a, b, c (and d, 0xffff for a triangle), listed for zone `id`.
    u32 add_polygon(u16 id, u32 k, u16 a, u16 b, u16 c, u16 d = 0xffff) {
        // The record's place depends on k alone, so k must differ across all zones of a test;
        // reusing it would overwrite the earlier polygon while both lists still name it.
        const map_polygon p(ctx, polygons_at + 16 * k);
        p.set_vertex(0, a), p.set_vertex(1, b), p.set_vertex(2, c), p.set_vertex(3, d);
        p.set_flags(0x2000000);
        polygons_of[id].push_back(p.at);
        return p.at;
    }
    void init() { call<multi_buffer_machine_init_tovak1>(ctx); }
    void update() { call<multi_buffer_machine_update_tovak1>(ctx); }
    void release() { call<multi_buffer_machine_release_tovak1>(ctx); }
    u32 message(s32 m, bool with_object = true) {
        // Object 0 makes the handler use the entity's flags in place of the object's.
        return call<multi_buffer_machine_message_tovak1>(ctx, entity(), with_object ? object_at : 0u, m);
    }
    size_t calls_to(u32 address) const { return rec.to(address).size(); }
};

}  // namespace multi_buffer_machine_test
