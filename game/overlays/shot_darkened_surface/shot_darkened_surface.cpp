// The shot-darkened surface's routines: the creation that takes the zone's
// shootable polygons and lists their distinct vertices, the hit message and
// its corner helper, the per-frame fade with the activation, and the release.
#include "game/overlays/shot_darkened_surface/shot_darkened_surface.h"

#include "game/kernel/heap.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/shot_darkened_surface/surface_vertex_node.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/short_vector.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

using namespace shot_darkened_surface;

namespace {

game_object surface_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
shot_darkened_surface_block block_of(guest_context& ctx, const game_object& o) {
    return shot_darkened_surface_block(ctx, o.private_block());
}
map_polygon polygon(guest_context& ctx, u32 list, u32 i) { return map_polygon(ctx, guest_read32(ctx, list + 4 * i)); }
// A node takes 4 bytes, so the 1024-byte work buffer holds nodes 0 to 255; node 255 starts at byte
// 1020.
surface_vertex_node node(guest_context& ctx, u32 work, u32 n) {
    return surface_vertex_node(ctx, work + surface_vertex_node::record_size * n);
}
map_vertex mesh_vertex_of(guest_context& ctx, u32 index) {
    const world_mesh wm(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
    return map_vertex(ctx, wm.vertices() + map_vertex::record_size * index);
}

// The distinct vertices in the work buffer.
struct vertex_list {
    u32 count = 0;   // nodes 1..count
    u32 lowest = 0;  // the node of the lowest index, 0 while empty
};

// A new node `n` for vertex `k` between `below` and `above` (either 0 for none).
void node_link(guest_context& ctx, u32 work, vertex_list& v, u32 n, u16 k, u32 below, u32 above) {
    const surface_vertex_node made = node(ctx, work, n);
    made.set_vertex(k);
    made.set_prev((u8)below);
    made.set_next((u8)above);
    // Both neighbours are turned to the new node, so the list can be walked either way.
    if (below != 0) node(ctx, work, below).set_next((u8)n);
    if (above != 0) node(ctx, work, above).set_prev((u8)n);
    if (below == 0) v.lowest = n;
}

// Inserts vertex `k`, searching from the cursor (the node handled last).
// The node table holds 255 nodes; a vertex beyond them is left out (the
// caller logs it) and the cursor stays.
bool vertex_insert(guest_context& ctx, u32 work, vertex_list& v, u32& cursor, u16 k) {
    // The first vertex needs its own case: the cursor is still 0 here, and node 0 is no place to
    // start a walk from.
    if (v.count == 0) {
        v.count = 1;
        node_link(ctx, work, v, 1, k, 0, 0);
        cursor = 1;
        return true;
    }
    u32 n = cursor;
    const u16 at_cursor = node(ctx, work, n).vertex();
    if (k == at_cursor) return true;
    // Walk up the next links for a higher index, down the previous links for
    // a lower one, to the node of k or the gap where it belongs. The links
    // form one list of v.count nodes, so no walk takes more steps than that.
    const bool up = k > at_cursor;
    u32 beyond = 0;  // the node past the gap, 0 at the end of the list
    for (u32 steps = 0; steps < v.count; ++steps) {
        charge(ctx, 6);
        const surface_vertex_node at = node(ctx, work, n);
        const u32 step = up ? at.next() : at.prev();
        if (step == 0) break;
        const u16 there = node(ctx, work, step).vertex();
        if (there == k) {
            cursor = step;
            return true;
        }
        if (up ? there > k : there < k) {
            beyond = step;
            break;
        }
        n = step;
    }
    // Example: the list holds 10, 20, 40 and k is 30. From 10 the walk goes up and stops with n at
    // 20 and beyond at 40; from 40 it goes down and stops with n at 40 and beyond at 20. Both give
    // 20 below and 40 above. If the walk ran off an end, beyond is 0 and the new node becomes that
    // end.
    const u32 below = up ? n : beyond, above = up ? beyond : n;
    // Tested after the search, so a full table still accepts a vertex it already holds and refuses
    // just a new one.
    if (v.count >= max_vertices) return false;
    ++v.count;
    node_link(ctx, work, v, v.count, k, below, above);
    cursor = v.count;
    return true;
}

// Every corner of the polygons, from the last polygon and corner to the first.
vertex_list vertices_gather(guest_context& ctx, u32 work, u32 list, u32 n) {
    vertex_list v;
    const surface_vertex_node none = node(ctx, work, 0);
    none.set_vertex(no_vertex);
    none.set_next(0);
    none.set_prev(0);
    u32 cursor = 0;
    bool dropped = false;
    // The cursor carries over from corner to corner and polygon to polygon, so an index near the
    // last one is found in few steps.
    for (u32 i = n; i-- > 0;) {
        const map_polygon poly = polygon(ctx, list, i);
        for (u32 c = poly.corners(); c-- > 0;) {
            charge(ctx, 10);
            if (!vertex_insert(ctx, work, v, cursor, poly.vertex(c))) dropped = true;
        }
    }
    if (dropped)
        log_printf("shot-darkened surface: more than %u distinct vertices in its zone; the others stay lit\n",
                   max_vertices);
    return v;
}

// Both directions force the same two masks and leave the other flag bits alone. What these bits
// held before is not kept.
void polygons_switch(guest_context& ctx, const shot_darkened_surface_block& b, bool alive) {
    for (u32 i = b.polygon_count(); i-- > 0;) {
        charge(ctx, 8);
        const map_polygon poly = polygon(ctx, b.polygons(), i);
        if (alive)
            poly.set_flags((poly.flags() & ~alive_clear) | alive_set);
        else
            poly.set_flags((poly.flags() | alive_clear) & ~alive_set);
    }
}

struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// A 5-bit channel of `c` at `shift`, scaled by level / 256.
u32 channel_scaled(u32 c, u32 shift, u32 level) { return ((((c >> shift) & 0x1f) * level) >> 8) << shift; }

}  // namespace

// The stages depend on each other: join the listener list, find the zone, collect its polygons,
// list their vertices, and after that change the level's flags and colours. A failed step is
// logged and leaves the counts at 0, so the object lives on as an empty surface.
void shot_darkened_surface_create(guest_context& ctx, const shot_darkened_surface_layout& l) {
    charge(ctx, 60);
    const game_object o = surface_object(ctx);
    const shot_darkened_surface_block b = block_of(ctx, o);
    b.set_owner(o.at);
    // Appended as the last node of the hit listener list.
    const object_list_node head(ctx, broadcast_list.address);
    // The old last node is read before the head's link is overwritten. If the head links to
    // itself, `last` is the head and the same writes give a ring of two.
    const u32 last = head.prev();
    b.set_next(head.at);
    b.set_prev(last);
    object_list_node(ctx, last).set_next(b.at);
    head.set_prev(b.at);

    b.set_zone_item(call<level_ref_find>(ctx, zone_type_mask, zone_filter, 0u));
    // One buffer serves twice: first for up to 256 polygon addresses, then for the vertex nodes,
    // each 4 bytes wide.
    const u32 work = call<heap_alloc>(ctx, work_bytes, l.image.address(l.tag_work));
    u32 n = 0;
    if (b.zone_item() == 0)
        log_printf("shot-darkened surface: no zone on the level reference chain; it holds no polygons\n");
    else if (work == 0)
        log_printf("shot-darkened surface: no memory for the work buffer; it holds no polygons\n");
    else
        n = call<world_geometry_collect>(ctx, gather_options, short_vector(ctx, 0), (u32)zone(ctx, b.zone_item()).id(),
                                         0u, gather_mask, work, gather_capacity, 0u, 0u) &
            0xffff;
    // The gathering writes at most its capacity; a larger count is not trusted.
    if (n > gather_capacity) n = gather_capacity;

    const u32 list = call<heap_alloc>(ctx, 4 * n, l.image.address(l.tag_polygons));
    if (n != 0 && list == 0) {
        log_printf("shot-darkened surface: no memory for its polygon list; it holds none\n");
        n = 0;
    }
    b.set_polygons(list);
    b.set_polygon_count((u16)n);
    for (u32 i = n; i-- > 0;) {
        charge(ctx, 6);
        guest_write32(ctx, list + 4 * i, guest_read32(ctx, work + 4 * i));
    }

    // The work buffer now holds the vertex nodes (the pointers are copied out).
    const vertex_list v = n != 0 ? vertices_gather(ctx, work, list, n) : vertex_list{};
    const u32 count = v.count;
    // Six bytes an entry, rounded up to a multiple of 4: 3 vertices need 18 bytes and get (17 &
    // ~3) + 4 = 20. With no vertices the unsigned subtraction wraps, and the addition wraps it
    // back to 0.
    const u32 entries = call<heap_alloc>(ctx, ((6 * count - 1) & ~3u) + 4, l.image.address(l.tag_vertices));
    if (count != 0 && entries == 0) {
        // Nothing is taken over: the polygons keep their flags and colours.
        log_printf("shot-darkened surface: no memory for its vertex list; it holds no polygons\n");
        // The list is freed and its pointer zeroed together, so the release does not free it a
        // second time.
        call<heap_free>(ctx, list);
        b.set_polygons(0);
        b.set_polygon_count(0);
        b.set_vertices(0);
        b.set_vertex_count(0);
    } else {
        b.set_vertices(entries);
        b.set_vertex_count((u16)count);
        // The polygons change only once both lists are stored: the switch reads the list and its
        // count from the block, and needs them again to switch the polygons off.
        polygons_switch(ctx, b, true);
        // Following the next links from the lowest node puts the entries in ascending order,
        // whatever order the corners came in.
        u32 k = v.lowest;
        for (u32 i = 0; i < count && k != 0; ++i) {
            charge(ctx, 12);
            const surface_vertex_node nd = node(ctx, work, k);
            const map_vertex mv = mesh_vertex_of(ctx, nd.vertex());
            const surface_vertex_entry e = surface_vertex(ctx, entries, i);
            e.set_vertex(nd.vertex());
            // Saved before the vertex is marked below; the update scales from this copy. Target
            // and level start equal, so nothing fades until a target is lowered.
            e.set_saved_colour(mv.colour());
            e.set_target(full_level);
            e.set_level(full_level);
            mv.set_colour((u16)(mv.colour() | vertex_owned));
            k = nd.next();
        }
    }
    // No level has to move yet, but the bit makes the first update run its state test, which
    // finishes the surface at once if the object already has its activation bit.
    b.set_state(b.state() | surface_state::fading);
    // About 12% of the vertices, rounded down: 100 vertices give 1500 >> 7 = 11. The count is read
    // from the block, so it must be stored first.
    b.set_threshold((u16)((threshold_share * b.vertex_count()) >> threshold_shift));
    if (work != 0) call<heap_free>(ctx, work);
}

void shot_darkened_surface_release(guest_context& ctx, const shot_darkened_surface_layout&) {
    charge(ctx, 20);
    const shot_darkened_surface_block b = block_of(ctx, surface_object(ctx));
    // The neighbours are joined to each other before the lists are freed, so no hit message
    // reaches this block through the list afterwards. The level's polygon flags and vertex colours
    // are left as they stand.
    object_list_node(ctx, b.prev()).set_next(b.next());
    object_list_node(ctx, b.next()).set_prev(b.prev());
    if (b.polygons() != 0) {
        call<heap_free>(ctx, b.polygons());
        b.set_polygons(0);
    }
    if (b.vertices() != 0) {
        call<heap_free>(ctx, b.vertices());
        b.set_vertices(0);
    }
}

// Lowers the target alone; the update moves the level toward it. A vertex missing from the
// entries, such as one left out of a full node table, is passed over.
void shot_darkened_surface_vertex_dim(guest_context& ctx, u32 entries, u32 count, u32 vertex) {
    charge(ctx, 8);
    for (u32 i = count; i-- > 0;) {
        charge(ctx, 5);
        const surface_vertex_entry e = surface_vertex(ctx, entries, i);
        if (e.vertex() != (u16)vertex) continue;
        // The test protects lower targets: 255 becomes 20, but a 0 set by the activation is not
        // raised back to 20.
        if (e.target() >= dark_below) e.set_target(dimmed);
        return;
    }
}

void shot_darkened_surface_update(guest_context& ctx, const shot_darkened_surface_layout&) {
    charge(ctx, 30);
    const game_object o = surface_object(ctx);
    const shot_darkened_surface_block b = block_of(ctx, o);
    const u32 count = b.vertex_count(), entries = b.vertices();
    if (b.state() & surface_state::fading) {
        // The bit is dropped here and put back by a vertex that still moves, so the fade rests
        // after a pass in which none does, until a hit sets the bit again.
        u32 state = b.state() & ~surface_state::fading;
        for (u32 i = count; i-- > 0;) {
            charge(ctx, 8);
            const surface_vertex_entry e = surface_vertex(ctx, entries, i);
            const u32 target = e.target(), level = e.level();
            if (target >= level) continue;
            state |= surface_state::fading;
            // The last step lands on the target, which also keeps the subtraction from wrapping
            // below 0. On the way from 255 to 20 the level drops by 10 down to 25, then takes the
            // target because 25 - 20 is under 10: 24 passes in all.
            e.set_level((u8)(level - target < fade_step ? target : level - fade_step));
        }
        // Counted after the move, so a hit vertex counts as dark in the pass that brings it from
        // 25 to 20, not before.
        u32 dark = 0, black = 0;
        for (u32 i = count; i-- > 0;) {
            charge(ctx, 4);
            const u8 level = surface_vertex(ctx, entries, i).level();
            if (level < dark_below) ++dark;
            if (level == 0) ++black;
        }
        if (!o.has_flags_a(flags_a_bits::activated)) {
            // The object's bit is what the query message reports; the block's bit records that the
            // fade to black began here. Setting the targets to 0 takes the vertices no shot has
            // hit along as well. Blackness is first tested in a later pass.
            if (dark >= b.threshold()) {
                o.set_flags_a(o.flags_a() | flags_a_bits::activated);
                state |= surface_state::activated;
                for (u32 i = count; i-- > 0;) surface_vertex(ctx, entries, i).set_target(0);
            }
        } else if ((state & surface_state::activated) == 0 || black == count) {
            // Two ways lead here: the object has its activation bit but the block recorded no
            // activation, which finishes without a fade, or the vertices have all reached level 0.
            state = (state & ~surface_state::activated) | surface_state::finished;
            polygons_switch(ctx, b, false);
        }
        b.set_state(state);
    }
    if (b.state() & surface_state::finished) return;
    for (u32 i = count; i-- > 0;) {
        charge(ctx, 12);
        const surface_vertex_entry e = surface_vertex(ctx, entries, i);
        // Scaling starts from the saved colour, not from the mesh, so rounding does not build up
        // over the frames. A channel of 31 becomes 31 * 20 >> 8 = 2 at level 20, and 30 at level
        // 255.
        const u32 c = e.saved_colour(), level = e.level();
        mesh_vertex_of(ctx, e.vertex())
            .set_colour((u16)(channel_scaled(c, 0, level) | channel_scaled(c, 5, level) | channel_scaled(c, 10, level) |
                              vertex_owned));
    }
}

// With object 0 the flags are those of the entity record, so the query and the activation work
// without an object. A hit needs the private block and returns 0 without one; it returns 1 once it
// has been taken.
u32 shot_darkened_surface_message(guest_context& ctx, const shot_darkened_surface_layout& l,
                                  const entity_record& entity, u32 object, s32 message, u32 argument) {
    charge(ctx, 20);
    const u32 flags_at = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    const u32 flags = guest_read32(ctx, flags_at);
    switch (message) {
        case msg_query:
            return flags & flags_a_bits::activated;
        case msg_hit: {
            if (object == 0) return 0;
            const game_object o(ctx, object);
            const shot_darkened_surface_block b = block_of(ctx, o);
            if (b.zone_item() == 0) return 0;
            guest_frame_of<point_frame> frame(ctx);
            const long_vector p = frame->point();
            const short_vector hit(ctx, argument);
            p.set_x(hit.x()), p.set_y(hit.y()), p.set_z(hit.z());
            if (call<zone_contains_point>(ctx, p.at, zone(ctx, b.zone_item())) == 0) return 0;
            // The message brings the hit point but no polygon. That comes from the shared
            // collision result, which must still be the one of this hit.
            const map_polygon poly(ctx, common_collision_result(ctx).polygon());
            const u32 dim = l.image.address(l.at(vertex_dim_at));
            for (u32 c = 0; c < poly.corners(); ++c)
                call_address(ctx, dim, b.vertices(), (u32)b.vertex_count(), (u32)poly.vertex(c));
            // The corners' targets have changed but not their levels; without this bit a resting
            // update would skip the fade and the hit would not show.
            b.set_state(b.state() | surface_state::fading);
            game_random_next(ctx);
            // Bit 16 of the seed, read after the generator's step, picks the sound: 0 plays 114, 1
            // plays 115.
            const u32 r = (game_random_seed(ctx) >> 16) & 1;
            call<sound_play>(ctx, hit_sound + r, 0u, o.position_address(0), 0u, 0);
            return 1;
        }
        case msg_activate:
            // Written through the address chosen above, so the bit lands in the object or in the
            // entity record.
            guest_write32(ctx, flags_at, flags | flags_a_bits::activated);
            if (object != 0) {
                const shot_darkened_surface_block b = block_of(ctx, game_object(ctx, object));
                b.set_state(b.state() | surface_state::activated);
            }
            return 0;
        default:
            return 0;
    }
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_SHOT_DARKENED_SURFACE_ROW_BODIES(ov, ...)                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, shot_darkened_surface_in_##ov.create, shot_darkened_surface_create_##ov, () -> void) { \
        shot_darkened_surface_create(ctx, shot_darkened_surface_in_##ov);                                             \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, shot_darkened_surface_in_##ov.at(vertex_dim_at),                                       \
                           shot_darkened_surface_vertex_dim_##ov, (u32 entries, u32 count, u32 vertex) -> void) {     \
        shot_darkened_surface_vertex_dim(ctx, entries, count, vertex);                                                \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, shot_darkened_surface_in_##ov.at(update_at), shot_darkened_surface_update_##ov,        \
                           () -> void) {                                                                              \
        shot_darkened_surface_update(ctx, shot_darkened_surface_in_##ov);                                             \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, shot_darkened_surface_in_##ov.at(release_at), shot_darkened_surface_release_##ov,      \
                           () -> void) {                                                                              \
        shot_darkened_surface_release(ctx, shot_darkened_surface_in_##ov);                                            \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, shot_darkened_surface_in_##ov.at(message_at), shot_darkened_surface_message_##ov,      \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                    \
        return shot_darkened_surface_message(ctx, shot_darkened_surface_in_##ov, entity, object, message, argument);  \
    }
// Each image gets five entry points at its own offsets, which hand its layout to the shared
// bodies. The vertex dimming takes no layout, since it works on its arguments alone.
QEL_SHOT_DARKENED_SURFACE_IMAGES(QEL_SHOT_DARKENED_SURFACE_ROW_BODIES)
#undef QEL_SHOT_DARKENED_SURFACE_ROW_BODIES
