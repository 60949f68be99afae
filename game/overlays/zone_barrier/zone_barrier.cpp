// The zone barrier's routines: the set-up that takes the zone's flagged
// polygons into a mesh of its own, the per-frame fade, scroll and collision
// switch, the messages and the release.
#include "game/overlays/zone_barrier/zone_barrier.h"

#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/render_view.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace zone_barrier;

namespace {

game_object barrier(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
zone_barrier_block block_of(guest_context& ctx, const game_object& o) {
    return zone_barrier_block(ctx, o.private_block());
}
// `list` is an array of 4-byte polygon addresses and `i` is not checked against its length, so
// callers must keep it below the gathered count.
map_polygon polygon(guest_context& ctx, u32 list, u32 i) { return map_polygon(ctx, guest_read32(ctx, list + 4 * i)); }
world_material material(guest_context& ctx, u32 id) {
    return world_material(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * id));
}

// Index of `vertex` in the first `count` entries of the list, searched from
// the end; `count` when absent.
u32 find_vertex(guest_context& ctx, u32 list, u32 count, u16 vertex) {
    // Testing before decrementing lets the unsigned index run from count - 1 down to 0 without
    // wrapping. An empty list gives 0, which equals `count` and so still reads as absent.
    for (u32 k = count; k-- > 0;)
        if (guest_read16(ctx, list + 2 * k) == vertex) return k;
    return count;
}

// The primitive of polygon `poly`: corners by their place in the unique list,
// texture coordinates from the world mesh's corner table or the material.
void primitive_fill(guest_context& ctx, const mesh_primitive& prim, const map_polygon& poly, u32 unique, u32 count,
                    const world_mesh& mesh) {
    const u32 corners = poly.corners();
    prim.set_kind(corners == 4 ? kind_quad : kind_triangle);
    prim.set_prim_flags(prim_flags | scrolls);
    prim.set_colour_lookup(poly.texture());
    prim.set_page_byte(barrier_page_byte);
    // Each corner's vertex was put in the unique list beforehand, so the search finds it. A
    // triangle's fourth corner has no vertex and is stored as index 0.
    for (u32 j = 0; j < max_corners; ++j)
        prim.set_vertex_index(j, j < corners ? (u16)find_vertex(ctx, unique, count, poly.vertex(j)) : 0);
    for (u32 j = 0; j < max_corners; ++j) prim.set_colour_key(j, 0);
    const u16 s = poly.uv();
    // The selector's top bit picks the source. With it set, the low 15 bits number an 8-byte entry
    // of four pairs: 0x8003 reads from uvs() + 24, and corner 2 from uvs() + 28. Otherwise each
    // corner has three bits naming a material slot: 0x0688 gives slots 0, 1, 2 and 3 to corners 0
    // to 3.
    if (s & corner_table) {
        const u32 entry = mesh.uvs() + 8 * (s & 0x7fff);
        for (u32 j = 0; j < max_corners; ++j) prim.set_texture_pair(j, guest_read16(ctx, entry + 2 * j));
    } else {
        const world_material m = material(ctx, poly.texture());
        for (u32 j = 0; j < max_corners; ++j) prim.set_texture_pair(j, m.slot((s >> (3 * j)) & 7));
    }
}

// Opening and closing swap the same two disjoint groups of bits, leaving the polygon's other flags
// alone. Bit 0x800, set when the set-up takes a polygon, is in neither group, so it stays set
// whether the barrier is open or closed.
void polygons_switch(guest_context& ctx, const zone_barrier_block& b, u32 n, bool open) {
    for (u32 i = n; i-- > 0;) {
        charge(ctx, 8);
        const map_polygon poly = polygon(ctx, b.polygons(), i);
        if (open)
            poly.set_flags((poly.flags() | open_set) & ~open_clear);
        else
            poly.set_flags((poly.flags() & ~open_set) | open_clear);
    }
}

}  // namespace

void zone_barrier_setup(guest_context& ctx, const zone_barrier_layout& l) {
    const game_object o = barrier(ctx);
    const zone_barrier_block b = block_of(ctx, o);
    // The barrier starts closed, matching the flags the set-up gives its polygons below. If the
    // object is not activated, the first update finds the fade at its limit and opens it.
    b.set_state(b.state() | zone_barrier_bits::closed);
    b.set_zone_item(call<level_ref_find>(ctx, zone_type_mask, zone_filter, 0u));

    const u32 gathered = call<heap_alloc>(ctx, gather_capacity * 4, l.image.address(l.tag_gather));
    // The count stays 0 when there is no zone or no memory, and the rest of the set-up still runs
    // with empty lists, so the block's fields are filled in on those paths too.
    u32 n = 0;
    if (b.zone_item() == 0)
        log_printf("zone barrier: no zone on the level reference chain; it holds no polygons\n");
    else if (gathered == 0)
        log_printf("zone barrier: no memory to gather polygons; it holds none\n");
    else
        n = call<world_geometry_collect>(ctx, gather_options, short_vector(ctx, 0), (u32)zone(ctx, b.zone_item()).id(),
                                         0u, gather_mask, gathered, gather_capacity, 0u, 0u) &
            0xffff;
    // The search writes at most its capacity; a larger count is not trusted.
    if (n > gather_capacity) n = gather_capacity;

    const u32 list = call<heap_alloc>(ctx, n * 4, l.image.address(l.tag_list));
    b.set_polygons(list);
    // Room for the worst case, four 2-byte vertex numbers per polygon with none shared: 20
    // polygons need 160 bytes.
    const u32 unique = call<heap_alloc>(ctx, n * 8, l.image.address(l.tag_vertices));
    // A null list matters only when there are polygons to store. Dropping the count to 0 keeps the
    // loops below from writing through it; whichever list was obtained is still freed later.
    if (n != 0 && (list == 0 || unique == 0)) {
        log_printf("zone barrier: no memory for its polygon lists; it holds none\n");
        n = 0;
    }

    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 8);
        const u32 address = guest_read32(ctx, gathered + 4 * i);
        // The address is copied because the gathering buffer is freed at the end of the set-up,
        // while this list must last for the updates that switch the polygons.
        guest_write32(ctx, list + 4 * i, address);
        const map_polygon poly(ctx, address);
        poly.set_flags((poly.flags() & ~taken_clear) | taken_set);
    }
    // Each map vertex once.
    u32 count = 0;
    // Corners are visited last to first, and a new vertex goes at the end. Triangles (5, 6, 7) and
    // (7, 6, 8) give the list 7, 6, 5, 8, so their primitives later use indices 2, 1, 0 and 0, 1,
    // 3.
    for (u32 i = 0; i < n; ++i) {
        const map_polygon poly = polygon(ctx, list, i);
        for (u32 j = poly.corners(); j-- > 0;) {
            charge(ctx, 6);
            const u16 v = poly.vertex(j);
            if (find_vertex(ctx, unique, count, v) == count) guest_write16(ctx, unique + 2 * count++, v);
        }
    }

    const mesh_descriptor d = shared_mesh_descriptor(ctx);
    d.set_vertex_capacity((u16)count);
    // The capacity must equal the polygon count exactly: the update reads it back from the mesh as
    // the length of the block's polygon list.
    d.set_primitive_capacity((u16)n);
    d.set_extra_bytes(0);
    d.set_colour_keys(l.image.address(l.colour_keys));
    d.set_pre_draw(0);
    d.set_duration(descriptor_duration);
    d.set_flags(descriptor_flags);
    d.set_update(0);
    d.set_anim_descriptor(0);
    const u32 made = call<mesh_instance_create>(ctx, d, 0u);
    // Stored even when it is 0, since the update and the release both test this field before using
    // the mesh.
    b.set_mesh(made);
    if (made == 0) {
        log_printf("zone barrier: no mesh instance; nothing is drawn\n");
    } else {
        const mesh_instance m(ctx, made);
        const world_mesh wm(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
        // Vertices are copied in the order of the unique list, so a vertex's place there is also
        // its index in the mesh. The mesh's own count serves as the write position, which relies
        // on a new instance starting with none.
        for (u32 k = 0; k < count; ++k) {
            charge(ctx, 8);
            const map_vertex from(ctx, wm.vertices() + map_vertex::record_size * guest_read16(ctx, unique + 2 * k));
            const mesh_vertex to(ctx, m.vertices() + mesh_vertex::record_size * m.vertex_count());
            for (u32 c = 0; c < 3; ++c) to.set_v(c, from.v(c));
            to.set_colour_index(1);
            m.set_vertex_count((u16)(m.vertex_count() + 1));
        }
        // Primitive i is built from polygon i. The pass over still materials below depends on the
        // two lists staying parallel.
        for (u32 i = 0; i < n; ++i) {
            charge(ctx, 30);
            primitive_fill(ctx, mesh_primitive(ctx, m.primitives() + mesh_primitive::record_size * i),
                           polygon(ctx, list, i), unique, count, wm);
            m.set_primitive_count((u16)(m.primitive_count() + 1));
        }
        // The first polygon's material sets the period; with none there is no scroll.
        u16 period = 0;
        if (n != 0) {
            const world_material first = material(ctx, polygon(ctx, list, 0).texture());
            // Times 8 is half the height in sixteenths of a row. A height of 64 gives 512, which
            // is 32 rows, so the scroll repeats every 32 frames.
            period = (u16)((first.corner3_v() - first.page_y()) * 8);
        }
        b.set_scroll_period(period);
        b.set_scroll_phase(0);
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
        m.set_depth_bias(zone_barrier::depth_bias);
        // Every primitive was filled with the scroll bit set, so those of the still material lose
        // it here and the update passes over them.
        for (u32 i = 0; i < n; ++i) {
            if (polygon(ctx, list, i).texture() != still_material) continue;
            const mesh_primitive prim(ctx, m.primitives() + mesh_primitive::record_size * i);
            prim.set_prim_flags((u8)(prim.prim_flags() & ~scrolls));
        }
        // The fade starts at the end that suits the object, 0 for fully shown or 4096 for fully
        // faded, so nothing fades when the level begins.
        m.set_fade((o.flags_a() & flags_a_bits::activated) ? 0 : fade_open);
    }
    if (unique != 0) call<heap_free>(ctx, unique);
    if (gathered != 0) call<heap_free>(ctx, gathered);
    // Set on every path, with or without a mesh, because the release stops this sound
    // unconditionally.
    b.set_sound(-1);
}

// Each field is zeroed once its memory is released, so a second call skips both, and an update
// after it returns at the mesh test.
void zone_barrier_release(guest_context& ctx, const zone_barrier_layout&) {
    const zone_barrier_block b = block_of(ctx, barrier(ctx));
    if (b.polygons() != 0) {
        call<heap_free>(ctx, b.polygons());
        b.set_polygons(0);
    }
    if (b.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.mesh());
        b.set_mesh(0);
    }
    held_sound_stop(ctx, b.sound());
}

void zone_barrier_update(guest_context& ctx, const zone_barrier_layout&) {
    charge(ctx, 40);
    const game_object o = barrier(ctx);
    const zone_barrier_block b = block_of(ctx, o);
    if (b.mesh() == 0) return;  // the set-up made no mesh
    const mesh_instance m(ctx, b.mesh());

    s32 fade = m.fade();
    if (o.flags_a() & flags_a_bits::activated) {
        if (fade > 0) {
            // A full fade takes 61 updates: 60 steps of 68 cover 4080 of the 4096, and the last is
            // clamped to the limit.
            fade -= fade_step;
            if (fade < 0) fade = 0;
        }
        m.set_fade((s16)fade);
        held_sound_start(ctx, b.sound(), loop_sound, o.position_address(0));
    } else {
        if (fade < fade_open) {
            fade += fade_step;
            if (fade > fade_open) fade = fade_open;
        }
        m.set_fade((s16)fade);
        held_sound_stop(ctx, b.sound());
    }

    const u32 n = m.primitive_capacity();
    const bool closed = (b.state() & zone_barrier_bits::closed) != 0;
    // The barrier opens only when fully faded out but closes as soon as the fade drops below the
    // limit. Activating an open one takes the fade from 4096 to 4028 and closes it in the same
    // update, so it already blocks while still faint.
    if (closed && fade >= fade_open) {
        b.set_state(b.state() & ~zone_barrier_bits::closed);
        held_sound_stop(ctx, b.sound());
        polygons_switch(ctx, b, n, true);
    } else if (closed) {
        // The v offset is phase >> 4: one texel row a frame, back to the start when the phase wraps.
        if (b.scroll_period() != 0) {
            const u32 frames = game_progress(ctx).game_frames() & 0xffff;
            const u16 phase = (u16)guest_udiv(frames * 16, b.scroll_period()).rem;
            // Only the change in rows is added, because the stored coordinates already hold the
            // earlier steps. With a period of 512, frame 31 is at row 31 and frame 32 at row 0;
            // the step is 225 as a byte, which acts as -31 in the wrapping addition below.
            const u8 step = (u8)((phase >> 4) - (b.scroll_phase() >> 4));
            b.set_scroll_phase(phase);
            for (u32 i = 0; i < n; ++i) {
                charge(ctx, 10);
                const mesh_primitive prim(ctx, m.primitives() + mesh_primitive::record_size * i);
                if ((prim.prim_flags() & scrolls) == 0) continue;
                // Odd entries are the v coordinates; u stays as it was.
                for (u32 j = 0; j < max_corners; ++j) prim.set_uv(2 * j + 1, (u8)(prim.uv(2 * j + 1) + step));
            }
        }
        held_sound_start(ctx, b.sound(), loop_sound, o.position_address(0));
    } else if (fade < fade_open) {
        b.set_state(b.state() | zone_barrier_bits::closed);
        polygons_switch(ctx, b, n, false);
    }
}

u32 zone_barrier_message(guest_context& ctx, const zone_barrier_layout&, const entity_record& entity, u32 object,
                         s32 message) {
    // The flags come from the live object when there is one and from the entity record otherwise,
    // so a barrier can be queried or switched without an object. The reversed bit is read from the
    // entity in both cases.
    const u32 flags_at = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    const u32 flags = guest_read32(ctx, flags_at);
    const bool active = (flags & flags_a_bits::activated) != 0;
    const bool reverse = (entity.state_a() & reversed) != 0;
    // Without a live object the sound has no place to follow.
    const u32 position = object != 0 ? object + 40 : 0;
    const auto switch_to = [&](bool on) {
        // A request for the current state changes nothing and plays no sound, though the message
        // still returns 1. Past this test the bit is known to differ, so the exclusive-or sets or
        // clears it correctly.
        if (active == on) return;
        guest_write32(ctx, flags_at, flags ^ flags_a_bits::activated);
        call<sound_play>(ctx, on ? on_sound : off_sound, 0u, position, 0u, 0);
    };
    switch (message) {
        // Message 0 returns the raw flag bit, so callers should test for non-zero rather than 1.
        case 0:
            return flags & flags_a_bits::activated;
        // Messages 1 and 2 switch on and off, swapped for a reversed entity: there, message 1 on
        // an active barrier clears the bit and plays the off sound. Fade and collision follow in
        // later updates.
        case 1:
            switch_to(!reverse);
            return 1;
        case 2:
            switch_to(reverse);
            return 1;
        default:
            return 0;
    }
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_ZONE_BARRIER_ROW_BODIES(ov, ...)                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, zone_barrier_in_##ov.setup, zone_barrier_setup_##ov, () -> void) {            \
        zone_barrier_setup(ctx, zone_barrier_in_##ov);                                                       \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, zone_barrier_in_##ov.at(update_at), zone_barrier_update_##ov, () -> void) {   \
        zone_barrier_update(ctx, zone_barrier_in_##ov);                                                      \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, zone_barrier_in_##ov.at(release_at), zone_barrier_release_##ov, () -> void) { \
        zone_barrier_release(ctx, zone_barrier_in_##ov);                                                     \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, zone_barrier_in_##ov.at(message_at), zone_barrier_message_##ov,               \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {           \
        (void)argument;                                                                                      \
        return zone_barrier_message(ctx, zone_barrier_in_##ov, entity, object, message);                     \
    }
// Defines four entry points per image, each passing that image's layout to the shared body. Only
// the set-up's offset is stored; the others lie at fixed distances from it, so in tovak1 the
// update is at 0xe85c + 0x6bc = 0xef18.
QEL_ZONE_BARRIER_IMAGES(QEL_ZONE_BARRIER_ROW_BODIES)
#undef QEL_ZONE_BARRIER_ROW_BODIES
