// The zone effect object's arc surface (variant 1): the set-up that gathers
// and marks the flagged polygons, creates the particle-group emitters and
// builds the ribbon mesh, and the per-frame work that moves the emitters
// from corner to corner, paints the corners they stand on and runs the
// ribbon's triangles as short jittering trails.
#include "game/kernel/heap.h"
#include "game/library/clib.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/multi_buffer_machine/multi_buffer_machine.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// The scratch array takes up to 200 polygons from one zone, while the list that is kept holds 100
// over all zones together, so the two limits are applied separately in the set-up.
constexpr u32 gather_options = 0x122, gather_mask = 0x2000000, gather_capacity = 200, polygon_limit = 100;
constexpr u32 taken_mark = 0x80000;       // polygon flags: an arc surface uses it
// Bit 15 of the 16-bit colour. glow_colour sets it in every value it returns, so a corner under an
// emitter can be told from an unpainted one by this bit alone.
constexpr u16 painted_mark = 0x8000;      // map vertex colour: an emitter stands on it
constexpr u8 placed_state = 6;
constexpr u32 group_stopped = 1;
constexpr u32 crackle_sound = 323, hum_sound = 362;
// ribbon_reset is a request to ribbons_step: the triangle's step and fade counters are to be
// zeroed before they are read.
constexpr u8 ribbon_kind = 27, ribbon_flags = 1, ribbon_page = 32, ribbon_reset = 0x40;
constexpr u32 ribbon_elapsed_preset = 0x100;
constexpr s16 ribbon_depth_bias = -10, ribbon_fade = 0x800;
constexpr u32 frames_spread = 30;

// Working space in guest memory for the polygon normal, because vector_normalize_scaled is handed
// guest records and not host arrays. The two vectors start after the first 16 bytes of the frame.
struct normal_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, cross, 16);
    GUEST_SUBRECORD(long_vector, unit, 28);
    using guest_record::guest_record;
};

// The index is not checked, so a caller must filter out the 0xffff that stands for a missing
// fourth corner.
map_vertex world_vertex(guest_context& ctx, u16 index) {
    const map_data m(ctx, map_data_pointer(ctx));
    return table_entry<map_vertex>(ctx, world_mesh(ctx, m.world_mesh()).vertices(), index);
}

// Wraps a random number onto the polygon list: with 7 polygons, r = 23 gives entry 2. The count is
// the divisor, so callers test that it is above zero first.
map_polygon polygon_at(guest_context& ctx, const multi_buffer_machine_arc_buffer& a, u32 r) {
    const u32 i = (u32)guest_sdiv((s32)r, a.polygon_count()).rem;
    return map_polygon(ctx, guest_read32(ctx, a.polygons() + 4 * i));
}

// A triangle carries 0xffff as its fourth vertex index; any other value there makes the polygon a
// quad.
u32 corners_of(const map_polygon& p) { return p.vertex(3) == 0xffff ? 3 : 4; }

// Moves an idle emitter to a corner that no other emitter paints, when one is
// found among the tries.
void place(guest_context& ctx, const multi_buffer_machine_arc_buffer& a, const multi_buffer_machine_emitter& e,
           s32 source[3], bool& source_set) {
    map_polygon poly(ctx, 0);
    u32 nv = 3, k = 0, corner = 0;
    bool found = false;
    // Each pass draws a polygon at random, possibly one drawn before, and the number of passes is
    // limited to the polygon count. The limit is what ends the loop when the emitters already
    // cover every corner that gets drawn.
    for (s32 tries = a.polygon_count(); !found;) {
        charge(ctx, 30);
        poly = polygon_at(ctx, a, game_random_next(ctx));
        nv = corners_of(poly);
        k = (u32)guest_sdiv((s32)game_random_next(ctx), (s32)nv).rem;
        // Tests all corners but one, starting at a random corner k and wrapping round. For a quad
        // with k = 2 the corners tested are 2, 3 and 0.
        for (u32 t = 0; t + 1 < nv && !found; ++t) {
            corner = (k + t) % nv;
            found = (world_vertex(ctx, poly.vertex(corner)).colour() & painted_mark) == 0;
        }
        if (!found && --tries <= 0) {
            // The tries are used up, so the one corner the loop above left untested is taken:
            // corner 1 for a quad with k = 2. It may already be painted, which the saved colour
            // further down allows for.
            corner = (k + nv - 1) % nv;
            break;
        }
    }
    const map_vertex v = world_vertex(ctx, poly.vertex(corner));
    const particle_group g(ctx, e.group());
    const gte_matrix placement(ctx, g.placement());
    // The corner becomes both the position of the particle group and the frame's source point.
    // This replaces a source set by an earlier emitter, so the last emitter placed in a frame
    // decides where new ribbons begin.
    for (u32 i = 0; i < 3; ++i) {
        placement.set_t(i, v.v(i));
        source[i] = v.v(i);
    }
    source_set = true;
    const multi_buffer_machine_emitter_data data(ctx, g.state());
    // The stored height is only ever raised here. A corner with y = 100 gives 1600, which is
    // written only if the value held so far is smaller.
    if (data.height() < v.y() * 16) data.set_height(v.y() * 16);

    guest_frame_of<normal_frame> frame(ctx);
    const map_vertex v0 = world_vertex(ctx, poly.vertex(0)), v1 = world_vertex(ctx, poly.vertex(1)),
                     v2 = world_vertex(ctx, poly.vertex(2));
    // The normal is (v2 - v0) x (v1 - v0), and swapping the two edges would turn it round. With v0
    // at the origin, v1 = (10, 0, 0) and v2 = (0, 0, 10) the result is (0, 100, 0). A quad's
    // fourth corner plays no part.
    const s32 p[3] = {v2.x() - v0.x(), v2.y() - v0.y(), v2.z() - v0.z()};
    const s32 q[3] = {v1.x() - v0.x(), v1.y() - v0.y(), v1.z() - v0.z()};
    frame->cross().set_v(0, p[1] * q[2] - p[2] * q[1]);
    frame->cross().set_v(1, p[2] * q[0] - p[0] * q[2]);
    frame->cross().set_v(2, p[0] * q[1] - p[1] * q[0]);
    call<vector_normalize_scaled>(ctx, frame->cross(), frame->unit());
    const multi_buffer_machine_emitter_params params(ctx, g.params());
    // The emitter's direction is an eighth of the scaled normal, narrowed to 16 bits.
    for (u32 i = 0; i < 3; ++i) params.set_direction(i, (s16)guest_sdiv(frame->unit().v(i), 8).quot);

    // Two separate draws below 30: how many more updates the emitter stands here, then how many it
    // idles before the next corner. Either may be 0.
    e.set_active((s16)guest_sdiv((s32)game_random_next(ctx), (s32)frames_spread).rem);
    e.set_wait((s16)guest_sdiv((s32)game_random_next(ctx), (s32)frames_spread).rem);
    params.set_state(placed_state);
    e.set_painted(v.colour_address());
    const u16 c = v.colour();
    // The mark is already there when another emitter stands on this corner. Saving 0 then records
    // that this emitter does not own the original colour; saving the painted value instead would
    // later leave the glow on the map for good.
    if ((c & painted_mark) != 0) {
        e.set_saved(0);
    } else {
        e.set_saved(c);
        v.set_colour((u16)(c | painted_mark));
    }
}

// Packs the glow into 5 bits per channel, clamping each to 31, with bit 15 forced on through the
// blue part. Glow (4, 10, 31) becomes 4 | 0x140 | 0xfc00 = 0xfd44.
u16 glow_colour(const multi_buffer_machine_arc_buffer& a) {
    const u32 r = a.glow(0), g = a.glow(1), b = a.glow(2);
    return (u16)((r < 32 ? r : 31) | (g < 32 ? g << 5 : 0x3e0) | (b < 32 ? (b | 0x20) << 10 : 0xfc00));
}

// Runs each emitter through a cycle: stand on a painted corner while active counts down, give the
// colour back, idle while wait counts down, then go to place for a new corner. An emitter without
// a particle group is skipped.
void emitters_step(guest_context& ctx, const multi_buffer_machine_arc_buffer& a, s32 source[3], bool& source_set) {
    for (u32 i = 0; i < a.emitter_count(); ++i) {
        charge(ctx, 30);
        const multi_buffer_machine_emitter e = table_entry<multi_buffer_machine_emitter>(ctx, a.emitters(), i);
        if (e.group() == 0) continue;
        const particle_group g(ctx, e.group());
        if (e.active() != 0) {
            // The first standing emitter offers its position as the ribbon source, but only if no
            // emitter before it has set one.
            if (!source_set) {
                const gte_matrix placement(ctx, g.placement());
                for (u32 k = 0; k < 3; ++k) source[k] = placement.t(k);
                source_set = true;
            }
            if (e.painted() != 0) {
                // Repaints the corner each frame and settles who owns its original colour. An
                // owner writes its saved colour with the mark, so the test below leaves saved
                // alone. A non-owner (saved 0) normally reads the other emitter's marked glow;
                // once that emitter has restored the corner the mark is gone, and this one saves
                // the colour and becomes the owner.
                if (e.saved() != 0) guest_write16(ctx, e.painted(), (u16)(e.saved() | painted_mark));
                const u16 now = guest_read16(ctx, e.painted());
                if ((now & painted_mark) == 0) e.set_saved(now);
                guest_write16(ctx, e.painted(), glow_colour(a));
            }
            e.set_active((s16)(e.active() - 1));
            continue;
        }
        // Only an owner writes the colour back. Clearing painted keeps later frames, and
        // emitter_leave, from writing to the corner again.
        if (e.painted() != 0) {
            if (e.saved() != 0) guest_write16(ctx, e.painted(), e.saved());
            e.set_painted(0);
        }
        // With wait = 2 the emitter idles for two updates with its state at 0 and is placed in the
        // third.
        if (e.wait() != 0) {
            e.set_wait((s16)(e.wait() - 1));
            multi_buffer_machine_emitter_params(ctx, g.params()).set_state(0);
        } else if (a.polygon_count() > 0) {
            place(ctx, a, e, source, source_set);
        }
    }
}

// Returns an eighth of the distance d plus a random offset centred on zero, whose width grows with
// the distance. For d = 800, divisor 4 and base 80 the spread is 280, so remainders 0 to 279 give
// steps from -40 to 239. The positive base keeps the spread from being zero when d is 0.
s16 jitter(guest_context& ctx, s16 d, s32 divisor, s32 base) {
    const s32 spread = guest_sdiv(d < 0 ? -(s32)d : (s32)d, divisor).quot + base;
    return (s16)((d >> 3) + guest_sdiv((s32)game_random_next(ctx), spread).rem - (spread >> 1));
}

// Triangle t owns vertices 3t to 3t + 2 and entry t of the mesh's extra area. Each update it does
// one of three things: fade, advance by one point, or restart at the source. A step and its three
// fades take four updates, so a trail of 5 to 19 steps lasts 20 to 76 updates before it restarts.
void ribbons_step(guest_context& ctx, const multi_buffer_machine_arc_buffer& a, s32 source[3], bool& source_set) {
    const mesh_instance m(ctx, a.mesh());
    const u32 tri = m.primitive_capacity();
    // The order from high to low matters when no emitter supplied a source: the upper triangles
    // come first and find none, then the first low one to restart picks a corner that the rest
    // below it share.
    for (s32 t = (s32)tri - 1; t >= 0; --t) {
        charge(ctx, 40);
        const mesh_primitive prim = table_entry<mesh_primitive>(ctx, m.primitives(), (u32)t);
        const multi_buffer_machine_ribbon state = table_entry<multi_buffer_machine_ribbon>(ctx, m.extra_area(), (u32)t);
        const mesh_vertex v0 = table_entry<mesh_vertex>(ctx, m.vertices(), 3 * (u32)t),
                          v1 = table_entry<mesh_vertex>(ctx, m.vertices(), 3 * (u32)t + 1),
                          v2 = table_entry<mesh_vertex>(ctx, m.vertices(), 3 * (u32)t + 2);
        if ((prim.prim_flags() & ribbon_reset) != 0) {
            state.set_steps(0), state.set_fade(0);
            prim.set_prim_flags((u8)(prim.prim_flags() & ~ribbon_reset));
        }
        if (state.fade() != 0) {
            // Over three updates v0 goes from colour index 3 to 0 while v1 goes from 0 to 3.
            state.set_fade((u8)(state.fade() - 1));
            v0.set_colour_index((u16)(v0.colour_index() - 1));
            v1.set_colour_index((u16)(v1.colour_index() + 1));
        } else if (state.steps() != 0) {
            state.set_steps((u8)(state.steps() - 1));
            state.set_fade(3);
            // The trail moves up by one point: the old v1 becomes v0 and the old v2 becomes v1.
            // The indices 3 and 0 are those the two points had at the end of the last fade, so the
            // shift causes no jump in colour.
            for (u32 i = 0; i < 3; ++i) v0.set_v(i, v1.v(i)), v1.set_v(i, v2.v(i));
            v0.set_colour_index(3);
            v1.set_colour_index(0);
            // The distances are taken from the new v0, after the shift, but the step is added to
            // v2, the head of the trail. The vertical step gets a narrower spread: for a distance
            // of 800 it is 140, against 280 sideways.
            const s16 dx = (s16)(state.target(0) - v0.v(0)), dy = (s16)(state.target(1) - v0.v(1)),
                      dz = (s16)(state.target(2) - v0.v(2));
            v2.set_v(0, (s16)(v2.v(0) + jitter(ctx, dx, 4, 80)));
            v2.set_v(1, (s16)(v2.v(1) + jitter(ctx, dy, 8, 40)));
            v2.set_v(2, (s16)(v2.v(2) + jitter(ctx, dz, 4, 80)));
        } else {
            // With 8 triangles, numbers 7 to 3 start only when a source exists, and 2 to 0 may
            // choose one themselves. The upper ones therefore rest while no emitter is standing or
            // being placed.
            if ((u32)t > (tri >> 2)) {
                if (!source_set) {
                    prim.set_prim_flags((u8)(prim.prim_flags() | ribbon_reset));
                    continue;
                }
            } else if (!source_set) {
                if (a.polygon_count() <= 0) continue;
                // One random number selects both the polygon and, by its low two bits, the corner.
                // Corner 3 of a triangle would be 0xffff, so corner 0 is used in its place.
                const u32 r = game_random_next(ctx);
                const map_polygon poly = polygon_at(ctx, a, r);
                u16 index = poly.vertex(r & 3);
                if ((r & 3) == 3 && index == 0xffff) index = poly.vertex(0);
                const map_vertex v = world_vertex(ctx, index);
                for (u32 i = 0; i < 3; ++i) source[i] = v.v(i);
                source_set = true;
            }
            // Needed even when a source is already set, because the target below is drawn from the
            // polygon list and an empty list would mean a division by zero.
            if (a.polygon_count() <= 0) continue;
            state.set_fade(0);
            state.set_steps((u8)(guest_sdiv((s32)game_random_next(ctx), 15).rem + 5));
            // All three vertices start on the source, so the triangle has no area until the steps
            // move v2 away and pass its positions down.
            for (const mesh_vertex& v : {v0, v1, v2}) {
                v.set_colour_index(0);
                for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)source[i]);
            }
            const map_vertex target = world_vertex(ctx, polygon_at(ctx, a, game_random_next(ctx)).vertex(0));
            for (u32 i = 0; i < 3; ++i) state.set_target(i, target.v(i));
        }
    }
}

}  // namespace

// Fills the buffer in an order that leaves it usable after a failed allocation: the counts and
// pointers get their starting values first, and a part that cannot be built keeps a zero that the
// update and the release test for.
void multi_buffer_machine_arc_init(guest_context& ctx, const multi_buffer_machine_layout& l,
                                   const multi_buffer_machine_arc_buffer& buffer, u32 zone_count,
                                   const multi_buffer_machine_params& params, u32 zones, u32 active) {
    charge(ctx, 80);
    const u32 tag = l.image.address(l.tag);
    const game_object o(ctx, current_object(ctx));
    const u32 scratch = call<heap_alloc>(ctx, 4 * gather_capacity, tag);
    u32 list = call<heap_alloc>(ctx, 4 * polygon_limit, tag);
    buffer.set_polygons(list);
    buffer.set_hum(-1);
    buffer.set_polygon_count(0);
    buffer.set_emitter_count(params.count());
    buffer.set_emitters(0);
    buffer.set_mesh(0);
    u32 count = 0;
    if (scratch == 0 || list == 0) {
        log_printf("zone effect %08x: no memory to gather its polygons\n", o.at);
    } else {
        u32 link = zones;
        // The count has to limit the walk as well as the link, because the list normally ends in
        // an extra link with no zone in it.
        for (u32 z = 0; z < zone_count && link != 0; ++z) {
            charge(ctx, 40);
            const zone zn(ctx, multi_buffer_machine_zone_link(ctx, link).zone());
            link = multi_buffer_machine_zone_link(ctx, link).next();
            u32 c = call<world_geometry_collect>(ctx, gather_options, short_vector(ctx, 0), (u32)zn.id(), 0u,
                                                 gather_mask, scratch, gather_capacity, 0u, 0u) & 0xffff;
            if (c > gather_capacity) c = gather_capacity;
            // Every polygon gathered gets the mark, but the list stops at 100. Two zones giving 60
            // and 70 polygons mark 130, and the second adds only 40 to the list.
            for (u32 i = 0; i < c; ++i) {
                const map_polygon p(ctx, guest_read32(ctx, scratch + 4 * i));
                p.set_flags(p.flags() | taken_mark);
            }
            const u32 take = c < polygon_limit - count ? c : polygon_limit - count;
            for (u32 i = 0; i < take; ++i) guest_write32(ctx, list + 4 * (count + i), guest_read32(ctx, scratch + 4 * i));
            count += take;
        }
    }
    if (scratch != 0) call<heap_free>(ctx, scratch);
    if (list != 0 && count < polygon_limit) {
        // Swaps the full-size list for one of the exact length. If that allocation fails the
        // larger list stays in use, with the same entries.
        const u32 fitted = call<heap_alloc>(ctx, 4 * count, tag);
        if (fitted == 0) {
            log_printf("zone effect %08x: no memory to fit its polygon list\n", o.at);
        } else {
            call<mem_copy>(ctx, fitted, list, 4 * count);
            call<heap_free>(ctx, list);
            list = fitted;
            buffer.set_polygons(list);
        }
    }
    buffer.set_polygon_count((s16)count);

    const multi_buffer_machine_arc_params record(ctx, l.image.address(l.arc_params()));
    record.set_word_32(0x50000);
    record.set_setting(0, 1), record.set_setting(1, 8), record.set_setting(2, 4), record.set_setting(3, 20);
    const u32 floor = call<floor_under_point_find>(ctx, o.at, 0u);
    // The height falls back to 0 when no floor is found under the object.
    record.set_floor_height(floor != 0 ? (u16)collision_result(ctx, floor).point(1) : 0);

    const u32 m = params.count();
    const u32 table = call<heap_alloc>(ctx, multi_buffer_machine_emitter::record_size * m, tag);
    if (table == 0) {
        log_printf("zone effect %08x: no memory for %u emitters\n", o.at, m);
        // With the count at 0, the loops over the emitters never read the missing table.
        buffer.set_emitter_count(0);
    }
    buffer.set_emitters(table);
    for (u32 i = 0; table != 0 && i < m; ++i) {
        charge(ctx, 30);
        const multi_buffer_machine_emitter e = table_entry<multi_buffer_machine_emitter>(ctx, table, i);
        // A failed creation stores 0 as the group, and emitters_step passes over that emitter
        // while the others still work.
        const u32 group = call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.particle_template())),
                                                      o.placement().at, 0u);
        e.set_group(group);
        if (group == 0) {
            log_printf("zone effect %08x: emitter %u has no particle group\n", o.at, i);
        } else {
            const particle_group g(ctx, group);
            const multi_buffer_machine_emitter_params p(ctx, g.params());
            p.set_colour(params.colour());
            p.set_word_8(0);
            if (!active) g.set_flags(g.flags() | group_stopped);
        }
        // Zero counters make the first update place the emitter at once. The saved colour needs no
        // starting value, since it is read only while painted is set.
        e.set_active(0), e.set_wait(0), e.set_painted(0);
    }

    const u32 colour = params.colour();
    // Takes the top 5 bits of each colour byte, lowest byte first: 0xff8040 gives 8, 16 and 31.
    buffer.set_glow(0, (u8)((colour & 0xff) >> 3));
    buffer.set_glow(1, (u8)((colour >> 11) & 31));
    buffer.set_glow(2, (u8)((colour >> 19) & 31));

    // One triangle per eight polygons plus five: 100 polygons give 17 triangles and 51 vertices,
    // and an empty list still gives 5. The sizes go into the descriptor before the mesh is created
    // from it.
    const u32 tri = (count >> 3) + 5;
    const mesh_descriptor descriptor(ctx, l.image.address(l.ribbon_descriptor()));
    descriptor.set_vertex_capacity((u16)(3 * tri));
    descriptor.set_primitive_capacity((u16)tri);
    descriptor.set_extra_bytes((u16)(multi_buffer_machine_ribbon::record_size * tri));
    const u32 mesh = call<mesh_instance_create>(ctx, descriptor, 0u);
    buffer.set_mesh(mesh);
    if (mesh == 0) {
        log_printf("zone effect %08x: no ribbon mesh\n", o.at);
        return;
    }
    const mesh_instance mi(ctx, mesh);
    for (u32 k = 0; k < tri; ++k) {
        charge(ctx, 20);
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, mi.primitives(), mi.primitive_count());
        p.set_kind(ribbon_kind);
        p.set_prim_flags(ribbon_flags);
        p.set_colour_lookup(0);
        p.set_page_byte(ribbon_page);
        // No vertex is shared between triangles, which lets ribbons_step move each trail on its
        // own. Triangle 4 uses vertices 12, 13 and 14.
        for (u32 v = 0; v < 3; ++v) p.set_vertex_index(v, (u16)(3 * k + v));
        p.set_vertex_index(3, 0);
        for (u32 c = 0; c < 4; ++c) p.set_colour_key(c, 0);
        p.set_texture_word_a(default_texture_word_a(ctx));
        p.set_texture_word_b(default_texture_word_b(ctx));
        mi.set_primitive_count((u16)(mi.primitive_count() + 1));
        // Makes the first update discard whatever the triangle's entry in the extra area holds, as
        // nothing here initialises it.
        p.set_prim_flags((u8)(p.prim_flags() | ribbon_reset));
    }
    mi.set_vertex_count(descriptor.vertex_capacity());
    call<mesh_instance_attach>(ctx, mi, render_view(ctx, main_view(ctx)), 0);
    mi.set_depth_bias(ribbon_depth_bias);
    // The mesh starts hidden. It is shown by the object's set-up when the effect is active and
    // holds the shared group, or by a later start message.
    mi.set_flags((mi.flags() | mesh_instance_bits::hidden) & ~ribbon_elapsed_preset);
    mi.set_fade(ribbon_fade);
}

void multi_buffer_machine_arc_update(guest_context& ctx, const multi_buffer_machine_arc_buffer& buffer) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const multi_buffer_machine_params params(ctx, o.entity() + multi_buffer_machine_params::offset_in_entity);
    if ((params.class_flags() & multi_buffer_machine_bits::sounds) != 0) {
        // A one in sixteen chance per update for the crackle, whereas the hum's start is requested
        // on every update.
        if ((game_random_next(ctx) & 15) == 1) call<sound_play>(ctx, crackle_sound, 0u, o.position_address(0), 0u, 0);
        held_sound_start(ctx, buffer.hum(), hum_sound);
    }
    // The source lives for one update only. The emitters must run first, so that new ribbons can
    // start from a corner where an emitter stands.
    s32 source[3] = {0, 0, 0};
    bool source_set = false;
    emitters_step(ctx, buffer, source, source_set);
    if (buffer.mesh() != 0) ribbons_step(ctx, buffer, source, source_set);
}
