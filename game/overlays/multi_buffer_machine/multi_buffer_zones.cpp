// The zone effect object's particle zones (variants 0 and 2): the set-ups
// that gather each zone's flagged polygons and reserve its particles, the
// per-frame update (sounds, hits, the light, the particles, the lifetime)
// and the drawing of the particles as stretched textured quadrilaterals.
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/multi_buffer_machine/multi_buffer_machine.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/game_progress.h"
#include "game/records/gpu_packet.h"
#include "game/records/gte_matrix.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "game/records/scope_state.h"
#include "game/records/value_animator.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// Gathering: the zone given by its id, polygons holding every bit of the
// mask, all corners inside.
constexpr u32 gather_options = 0x122, gather_mask = 0x2000000, gather_capacity = 50;
constexpr u32 light_priority = 2;
constexpr u32 lit_sounds[2] = {183, 184}, zone_sound = 185;
// Bit in a class's component mask; lit_step hits just the objects whose class carries it.
constexpr u32 motion_component = 0x20;
constexpr u32 freshly_created = 0x400;  // flags A: the light does not flicker yet
// Bound on the walk of the linked object list, so a list that never returns to its sentinel ends
// with a log line instead of hanging the frame.
constexpr u32 object_walk_limit = 4096;
constexpr u16 hit_damage = 0x1005, hit_weapon = 6;
constexpr u16 delete_event = 3;
// World mode value in which particles_step holds the particles still: no ageing, no motion, no
// respawn. lit_step posts its hits without looking at it.
constexpr s32 hits_off = 1;

// One tag word plus the nine words the tag announces: 10 * 4 = 40 bytes.
constexpr u32 packet_bytes = 40;
constexpr u32 packet_tag = 0x09000000;   // nine words follow the link
constexpr u32 packet_code = 0x2e000000;  // textured four-point, semi-transparent, modulated
// The mask keeps the texture page's place (bits 0 to 4) and colour depth (bits 7 and 8) and clears
// the blend mode in bits 5 and 6; 0x20 then selects adding to the background.
constexpr u16 page_mask = 0x19f, additive = 0x20;
// Entries of the texture slot table. The looping particles add a frame of 0 to 3 to 59; the
// one-shot ones count up from 42 and die before they reach 59.
constexpr u32 variant_2_material = 36, sequence_first = 42, looping_first = 59;
// Smallest ordering table depth that is drawn. It also keeps the division by depth in the particle
// drawing away from zero.
constexpr s32 nearest_depth = 3;
// The view-space place of the world origin, kept in the scratchpad for the pass.
GUEST_GLOBAL_ARRAY_VIEW(s32, particle_view_translation, 0x1f800014, 3, scratchpad_area);

// Guest stack space for the motion vector, because vector_normalize_short works on a vector in
// guest memory.
struct stretch_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, motion, 16);
    using guest_record::guest_record;
};

// The same bytes seen twice: rgb writes the components by index, colour passes them to
// light_point_create as one record.
struct colour_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_SUBRECORD(light_colour, colour, 16);
    GUEST_ARRAY(s16, rgb, 16, 3);
    using guest_record::guest_record;
};

// One zone's polygons and particle records; a failed allocation leaves the
// zone with no polygon.
struct gathered {
    // Guest addresses of the polygon pointers and of the particle records. count is the number of
    // polygons, not of particles.
    u32 list = 0, particles = 0, count = 0;
};

// Collects into a scratch list of the full capacity first, since the number of polygons is known
// only afterwards, then keeps a list of the right size. The particle array gets per_polygon
// records for each polygon found.
gathered gather(guest_context& ctx, u32 tag, const zone& z, u32 per_polygon) {
    gathered g;
    const u32 scratch = call<heap_alloc>(ctx, 4 * gather_capacity, tag);
    if (scratch == 0) {
        log_printf("zone effect: no memory to gather zone %04x\n", z.id());
        return g;
    }
    u32 count = call<world_geometry_collect>(ctx, gather_options, short_vector(ctx, 0), (u32)z.id(), 0u, gather_mask,
                                             scratch, gather_capacity, 0u, 0u) & 0xffff;
    if (count > gather_capacity) count = gather_capacity;
    // A full scratch list already has the right size (50 pointers, 200 bytes) and is handed over
    // as it is. A shorter one is copied to a block that fits, and the scratch block is freed
    // before the copy is checked, so a failed allocation does not leak it.
    if (count == gather_capacity) {
        g.list = scratch;
    } else {
        g.list = call<heap_alloc>(ctx, 4 * count, tag);
        if (g.list != 0) call<mem_copy>(ctx, g.list, scratch, 4 * count);
        call<heap_free>(ctx, scratch);
        if (g.list == 0) {
            log_printf("zone effect: no memory for the polygons of zone %04x\n", z.id());
            return g;
        }
    }
    const u32 records = count * per_polygon;
    g.particles = call<heap_alloc>(ctx, multi_buffer_machine_particle::record_size * records, tag);
    if (g.particles == 0) {
        log_printf("zone effect: no memory for %u particles of zone %04x\n", records, z.id());
        return g;
    }
    // Set only once both blocks exist. On the earlier returns it stays 0, so the update and the
    // drawing, which loop over count * per_polygon records, never touch a missing array.
    g.count = count;
    // Life 0 marks an idle record: particles_step may respawn it and the drawing skips it. The
    // other fields stay unset until respawn fills them.
    for (u32 k = 0; k < records; ++k) {
        charge(ctx, 4);
        table_entry<multi_buffer_machine_particle>(ctx, g.particles, k).set_life(0);
    }
    return g;
}

// Puts the object at the average of its zones' centres. n must not be 0; both set-ups return
// before this call when there are no zones.
void set_position_from_sums(guest_context& ctx, const s32 sums[3], u32 n) {
    const game_object o(ctx, current_object(ctx));
    for (u32 i = 0; i < 3; ++i) o.set_position(i, guest_sdiv(sums[i], (s32)n).quot);
}

// The light's colour for a random intensity between 2048 and 4095.
void flicker_colour(guest_context& ctx, s16 rgb[3]) {
    // k runs from 2048 to 4095, so red lies between 7072 and 14140 and green between 2720 and
    // 5438. Both come from the same k, which keeps the hue steady while the brightness jumps.
    const s32 k = (s32)(game_random_next(ctx) & 0x7ff) + 0x800;
    rgb[0] = (s16)((221 * k) >> 6);
    rgb[1] = (s16)((85 * k) >> 6);
    rgb[2] = 0;
}

// Packs two coordinates into one word, x in the low half. The casts cut the sign bits, so a
// negative x does not spill into y: (-1, 2) gives 0x0002ffff.
u32 low_halves(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

map_vertex world_vertex(guest_context& ctx, u16 index) {
    const map_data m(ctx, map_data_pointer(ctx));
    return table_entry<map_vertex>(ctx, world_mesh(ctx, m.world_mesh()).vertices(), index);
}

// A random point between two corners of the polygon.
void respawn_position(guest_context& ctx, const multi_buffer_machine_particle& p, const map_polygon& poly) {
    // A fourth index of 0xffff marks a triangle.
    const s32 nv = poly.vertex(3) == 0xffff ? 3 : 4;
    const s32 a = guest_sdiv((s32)game_random_next(ctx), nv).rem;
    s32 b = guest_sdiv((s32)game_random_next(ctx), nv).rem;
    // Equal picks would put every such particle exactly on a corner, so b moves on to the next
    // one, wrapping round: with four corners, 3 and 3 become 3 and 0.
    if (a == b) b = guest_sdiv(b + 1, nv).rem;
    const map_vertex va = world_vertex(ctx, poly.vertex((u32)a)), vb = world_vertex(ctx, poly.vertex((u32)b));
    // A 12-bit fraction of the way from vb to va: 0 gives vb itself, and 1024 with a difference of
    // 400 gives vb + 100. In a quadrilateral the two corners may be opposite ones, so the point
    // can also lie on a diagonal.
    const s32 f = (s32)(game_random_next(ctx) & 0xfff);
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = (s16)(va.v(i) - vb.v(i));
        p.set_position(i, (s16)(vb.v(i) + ((f * d) >> 12)));
    }
}

// Starts a new life in an idle record. It sets neither position nor previous position; the caller
// follows with respawn_position and then move. Life is never 0 here, which move needs for its
// divisions.
void respawn(guest_context& ctx, const multi_buffer_machine_particle& p, u32 mode) {
    if (mode == 1) {
        // Life is 12 to 23 frames and growth half of it, 6 to 11: the particle swells from a size
        // below 18 during the growth steps and fades during the rest.
        const u8 life = (u8)(guest_sdiv((s32)game_random_next(ctx), 12).rem + 12);
        p.set_life(life);
        p.set_growth((u8)((life >> 1) & 0x7f));
        p.set_brightness(128);
        p.set_size((u8)guest_sdiv((s32)game_random_next(ctx), 18).rem);
        p.set_frame(0);
        p.set_kind(0);
        p.set_rise((u16)(guest_sdiv((s32)game_random_next(ctx), 20).rem + 20));
        return;
    }
    // One respawn in 32 is a one-shot particle (kind 0) that plays its frames once over a life of
    // 14. It sets no growth because age does not read growth for this kind.
    if ((game_random_next(ctx) & 0x1f) == 0x1f) {
        p.set_life(14), p.set_size(48), p.set_frame(0), p.set_kind(0);
    } else {
        const u8 life = (u8)(guest_sdiv((s32)game_random_next(ctx), 12).rem + 12);
        p.set_life(life);
        p.set_growth((u8)((life >> 1) & 0x7f));
        // Gives one of the four sizes 24, 40, 56 and 72, none above the 72 that age grows towards.
        p.set_size((u8)((game_random_next(ctx) & 0x30) + 24));
        p.set_frame((u8)(game_random_next(ctx) & 3));
        p.set_kind(1);
    }
    p.set_brightness(255);
    p.set_rise((u16)(guest_sdiv((s32)game_random_next(ctx), 45).rem + 30));
}

// Advances the look of a living particle by one frame. Life must not be 0, as it is the divisor of
// the fades, and it must still be the value before move lowers it.
void age(const multi_buffer_machine_particle& p, u32 mode) {
    const u32 life = p.life();
    if (mode == 1) {
        if (p.frame() < 14) p.set_frame((u8)(p.frame() + 1));
        if (p.growth() != 0) {
            // Dividing the remaining distance by the remaining steps lands exactly on 32: size 10
            // with growth 4 goes 15, 20, 26, 32.
            p.set_size((u8)(p.size() + guest_sdiv(32 - (s32)p.size(), (s32)p.growth()).quot));
            p.set_growth((u8)(p.growth() - 1));
        } else {
            // Taking away brightness / life gives an even fade that reaches 0 in the last frame:
            // 128 at life 4 goes 96, 64, 32, 0.
            p.set_brightness((u8)(p.brightness() - guest_udiv(p.brightness(), life).quot));
        }
        return;
    }
    p.set_frame((u8)(p.frame() + 1));
    if (p.kind() != 1) {
        p.set_brightness((u8)(p.brightness() - guest_udiv(p.brightness(), life).quot));
        return;
    }
    // A looping particle first grows to size 72, then shrinks and fades together, both reaching 0
    // when life is 1.
    if (p.growth() != 0) {
        p.set_size((u8)(p.size() + guest_sdiv(72 - (s32)p.size(), (s32)p.growth()).quot));
        p.set_growth((u8)(p.growth() - 1));
    } else {
        p.set_size((u8)(p.size() - guest_udiv(p.size(), life).quot));
        p.set_brightness((u8)(p.brightness() - guest_udiv(p.brightness(), life).quot));
    }
    // Wraps the frame counted up above, so the four looping textures repeat.
    p.set_frame((u8)(p.frame() & 3));
}

// Moves a particle by the drift and its own rise, then takes one frame off its life. Dividing by
// life makes the drift stronger towards the end: a drift of 120 moves 10 at life 12 and 60 at life
// 2. Life must therefore not be 0 on entry. Rise is subtracted because up is negative y.
void move(guest_context& ctx, const multi_buffer_machine_particle& p) {
    const s32 life = p.life();
    const short_vector drift = random_drift(ctx);
    const s32 d[3] = {guest_sdiv(drift.x(), life).quot, guest_sdiv(drift.y(), life).quot - (s32)p.rise(),
                      guest_sdiv(drift.z(), life).quot};
    for (u32 i = 0; i < 3; ++i) {
        // The old place is saved before it changes; the drawing stretches the particle from there
        // to the new one.
        p.set_previous(i, p.position(i));
        p.set_position(i, (s16)(p.position(i) + d[i]));
    }
    p.set_life((u8)(life - 1));
}

// Steps the particles of n zones. lists, arrays and counts are parallel guest arrays with one
// entry per zone, and each polygon owns m consecutive records in its zone's particle array, m
// being the count in the entity's parameters.
void particles_step(guest_context& ctx, u32 lists, u32 arrays, u32 counts, s32 n, u32 mode) {
    const game_object o(ctx, current_object(ctx));
    const multi_buffer_machine_params params(ctx, o.entity() + multi_buffer_machine_params::offset_in_entity);
    const u32 m = params.count();
    for (s32 i = 0; i < n; ++i) {
        const u32 count = guest_read16(ctx, counts + 2 * (u32)i);
        // Cut to 16 bits, as the drawing does, so both cover the same records. With m of 0 there
        // are no records, and the division by m below is not reached.
        const u32 records = (u16)(count * m);
        const u32 list = guest_read32(ctx, lists + 4 * (u32)i), array = guest_read32(ctx, arrays + 4 * (u32)i);
        u32 cursor = 0;
        for (u32 k = 1; k <= records; ++k) {
            charge(ctx, 30);
            const multi_buffer_machine_particle p = table_entry<multi_buffer_machine_particle>(ctx, array, k - 1);
            if (game_flow(ctx).world_mode() != hits_off) {
                if (p.life() != 0) {
                    age(p, mode);
                    move(ctx, p);
                } else {
                    // In mode 1 an idle record restarts with a chance of 1 in 16. In mode 0 the
                    // chance is 1 in 2, and whenever the low six bits of the session frame count
                    // are all set every idle record restarts; no random number is drawn for the
                    // choice on those frames.
                    bool again;
                    if (mode == 1)
                        again = (game_random_next(ctx) & 15) == 15;
                    else
                        again = (game_progress(ctx).session_frames() & 0x3f) == 0x3f || (game_random_next(ctx) & 1) != 0;
                    if (again) {
                        // The order matters: respawn sets the life that move divides by,
                        // respawn_position sets the starting point, and move then saves that point
                        // as the previous position, replacing the one left from the last life.
                        respawn(ctx, p, mode);
                        respawn_position(ctx, p, map_polygon(ctx, guest_read32(ctx, list + 4 * cursor)));
                        move(ctx, p);
                    }
                }
            }
            // k counts from 1, so the cursor moves on after the last record of a polygon: with m
            // of 3, records 1 to 3 use polygon 0 and 4 to 6 polygon 1. It advances for living and
            // held particles too, or later records would spawn on the wrong polygon.
            if (guest_udiv(k, m).rem == 0) ++cursor;
        }
    }
}

// The lit zones' work beside the particles: it keeps both sounds of each zone going, posts the
// hits, and moves the light to the zone nearest the player. An object inside two overlapping zones
// gets a hit from each of them every frame.
void lit_step(guest_context& ctx, const multi_buffer_machine_lit_buffer& lit) {
    const game_object self(ctx, current_object(ctx));
    const game_object player(ctx, player_object(ctx));
    const u32 n = lit.zone_count_low();
    s32 best = 0x7fffffff;
    u32 nearest = 0;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 40);
        const zone z(ctx, guest_read32(ctx, lit.zones() + 4 * i));
        const s32 dx = z.centre(0) - player.position_x(), dz = z.centre(2) - player.position_z();
        // Squared distance on the ground plane, height left out. The products are taken unsigned
        // so that an overflow wraps instead of being undefined.
        const s32 d = (s32)((u32)dx * (u32)dx + (u32)dz * (u32)dz);
        // The strict comparison lets the earlier zone win a tie.
        if (d < best) best = d, nearest = i;
        for (u32 s = 0; s < 2; ++s)
            held_sound_start(ctx, table_entry<multi_buffer_machine_sound_pair>(ctx, lit.sound_pairs(), i).sound(s), lit_sounds[s], z.centre_address(0));
        // The object list is a ring through this sentinel, which is not an object to hit; reaching
        // it again ends the walk.
        const u32 sentinel = object_list.address;
        u32 walked = 0;
        for (u32 it = game_object(ctx, sentinel).next(); it != sentinel; it = game_object(ctx, it).next()) {
            charge(ctx, 12);
            if (++walked > object_walk_limit) {
                log_printf("zone effect: the object list does not close\n");
                break;
            }
            const game_object other(ctx, it);
            if ((class_descriptor(ctx, other.class_desc()).component_mask() & motion_component) == 0) continue;
            if (call<zone_contains_point>(ctx, other.position_address(0), z) != 1) continue;
            // All the fields are written anew for each object, as the impact point is that
            // object's own position.
            const damage_message hit = hit_damage_message(ctx);
            hit.set_flags(0);
            hit.set_damage_class(0);
            hit.set_damage(hit_damage);
            hit.set_info(hit_weapon);
            hit.set_impact_xy(low_halves(other.position_x(), other.position_y()));
            hit.set_impact_z((u16)other.position_z());
            call<object_post_hit>(ctx, self.at, other, hit);
        }
    }
    if (n == 0) return;
    const zone z(ctx, guest_read32(ctx, lit.zones() + 4 * nearest));
    // The light's place is updated even while the object is freshly created or has no light; just
    // the colour change below depends on those.
    for (u32 i = 0; i < 3; ++i) lit.set_light_position(i, z.centre(i));
    if ((self.flags_a() & freshly_created) != 0) return;
    s16 rgb[3];
    // The colour is drawn before the test for a light, so the random sequence advances the same
    // way whether or not the light could be created.
    flicker_colour(ctx, rgb);
    if (lit.light() == 0) return;
    const point_light light(ctx, lit.light());
    for (u32 i = 0; i < 3; ++i) light.set_colour(i, rgb[i]);
}

// Counts the lifetime down and, on reaching 0, posts the delete event from the object to itself.
// -1 means no limit. A counter that starts at 0 steps to -1 and so never expires, and one that has
// expired moves on to -1, so the event is posted once.
void lifetime_step(guest_context& ctx, u32 lifetime_at) {
    const s16 left = (s16)guest_read16(ctx, lifetime_at);
    if (left == -1) return;
    guest_write16(ctx, lifetime_at, (u16)(left - 1));
    if ((s16)(left - 1) != 0) return;
    const object_event e = event_scratch(ctx);
    e.set_type(delete_event);
    e.set_source(current_object(ctx));
    call<object_event_post>(ctx, e, game_object(ctx, current_object(ctx)));
}

}  // namespace

void multi_buffer_machine_lit_zone_init(guest_context& ctx, const multi_buffer_machine_layout& l,
                                        const multi_buffer_machine_lit_buffer& buffer, u32 zone_count, u32 zones,
                                        const multi_buffer_machine_params& params, u32 active) {
    charge(ctx, 60);
    const u32 tag = l.image.address(l.tag), n = zone_count;
    // One block holds four pointer arrays of n entries: polygon lists, particle arrays, animators,
    // zones. For 3 zones they start at 0, 12, 24 and 36 of 48 bytes.
    const u32 block = call<heap_alloc>(ctx, 16 * n, tag);
    const u32 counts = call<heap_alloc>(ctx, 2 * n, tag);
    const u32 pairs = call<heap_alloc>(ctx, 8 * n, tag);
    // Cleared before anything can fail, because lit_step takes 0 to mean that there is no light.
    buffer.set_light(0);
    // All or nothing: whatever was allocated is freed and the zone count set to 0, so the later
    // loops over the zones do nothing.
    if (block == 0 || counts == 0 || pairs == 0 || n == 0) {
        log_printf("zone effect: no memory for the buffers of %u zones\n", n);
        for (u32 b : {block, counts, pairs})
            if (b != 0) call<heap_free>(ctx, b);
        buffer.set_polygon_lists(0), buffer.set_particle_arrays(0), buffer.set_polygon_counts(0);
        buffer.set_animators(0), buffer.set_zones(0), buffer.set_sound_pairs(0), buffer.set_zone_count(0);
        return;
    }
    buffer.set_polygon_lists(block);
    buffer.set_particle_arrays(block + 4 * n);
    buffer.set_animators(block + 8 * n);
    buffer.set_zones(block + 12 * n);
    buffer.set_polygon_counts(counts);
    buffer.set_sound_pairs(pairs);
    buffer.set_zone_count((u16)n);

    const value_animator_template settings(ctx, l.image.address(l.animator_template));
    s32 sums[3] = {0, 0, 0};
    u32 widest = 0;
    u32 link = zones;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 40);
        const zone z(ctx, multi_buffer_machine_zone_link(ctx, link).zone());
        // The walk goes by count and does not test for the end of the list, so the list must hold
        // at least zone_count links.
        link = multi_buffer_machine_zone_link(ctx, link).next();
        const gathered g = gather(ctx, tag, z, params.count());
        guest_write32(ctx, buffer.polygon_lists() + 4 * i, g.list);
        guest_write32(ctx, buffer.particle_arrays() + 4 * i, g.particles);
        guest_write16(ctx, counts + 2 * i, (u16)g.count);
        for (u32 k = 0; k < 3; ++k) sums[k] += z.centre(k);
        // The template is shared data in the image, so this field is rewritten for each zone
        // before its animator is created. It takes the zone's id here, not a length.
        settings.set_radius((s16)z.id());
        const u32 animator = call<value_animator_create>(ctx, settings, z.centre_address(0));
        guest_write32(ctx, buffer.animators() + 4 * i, animator);
        guest_write32(ctx, buffer.zones() + 4 * i, z.at);
        // Squares are compared, so one square root at the end is enough to give the light the
        // reach of the widest zone.
        const u32 wide = (u32)z.extent(0) * z.extent(0) + (u32)z.extent(2) * z.extent(2);
        if (wide > widest) widest = wide;
        // An inactive effect still creates its animators but starts them with flag bit 0 cleared.
        if (!active && animator != 0) {
            const value_animator va(ctx, animator);
            va.set_flags((u16)(va.flags() & ~1u));
        }
        const auto sounds = table_entry<multi_buffer_machine_sound_pair>(ctx, pairs, i);
        sounds.set_sound(0, held_sound::none);
        sounds.set_sound(1, held_sound::none);
    }
    // Must come before the light's position is filled in below, which is read back from the
    // object.
    set_position_from_sums(ctx, sums, n);

    guest_frame_of<colour_frame> frame(ctx);
    s16 rgb[3];
    flicker_colour(ctx, rgb);
    for (u32 i = 0; i < 3; ++i) frame->set_rgb(i, rgb[i]);
    const game_object o(ctx, current_object(ctx));
    for (u32 i = 0; i < 9; ++i) buffer.set_light_rotation(i, o.rotation(i));
    for (u32 i = 0; i < 3; ++i) buffer.set_light_position(i, o.position(i));
    const u32 light = call<light_point_create>(ctx, buffer.light_matrix(), frame->colour(),
                                               call<fixed_sqrt>(ctx, (s32)widest), (s32)light_priority);
    buffer.set_light(light);
    if (light == 0) {
        log_printf("zone effect %08x: no light\n", o.at);
    } else if (!active) {
        // An inactive effect keeps its light, with bit 1 set in the draw node's flags.
        const draw_node node = point_light(ctx, light).node();
        node.set_flags(node.flags() | 2);
    }
}

void multi_buffer_machine_zone_init(guest_context& ctx, const multi_buffer_machine_layout& l,
                                    const multi_buffer_machine_zone_buffer& buffer, u32 zone_count,
                                    const multi_buffer_machine_params& params, u32 zones, u32) {
    charge(ctx, 40);
    const u32 tag = l.image.address(l.tag), n = zone_count;
    // Polygon lists, particle arrays, then the 16-bit counts. The counts come last so that an odd
    // number of zones cannot misalign the words: for 3 zones the parts start at 0, 12 and 24 of 30
    // bytes.
    const u32 block = call<heap_alloc>(ctx, 10 * n, tag);
    const u32 sounds = call<heap_alloc>(ctx, 4 * n, tag);
    const u32 centres = call<heap_alloc>(ctx, 16 * n, tag);
    if (block == 0 || sounds == 0 || centres == 0 || n == 0) {
        log_printf("zone effect: no memory for the buffers of %u zones\n", n);
        for (u32 b : {block, sounds, centres})
            if (b != 0) call<heap_free>(ctx, b);
        buffer.set_polygon_lists(0), buffer.set_particle_arrays(0), buffer.set_polygon_counts(0);
        buffer.set_sounds(0), buffer.set_centres(0), buffer.set_zone_count(0);
        return;
    }
    buffer.set_polygon_lists(block);
    buffer.set_particle_arrays(block + 4 * n);
    buffer.set_polygon_counts(block + 8 * n);
    buffer.set_zone_count((u16)n);
    buffer.set_sounds(sounds);
    buffer.set_centres(centres);
    s32 sums[3] = {0, 0, 0};
    u32 link = zones;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 30);
        const zone z(ctx, multi_buffer_machine_zone_link(ctx, link).zone());
        link = multi_buffer_machine_zone_link(ctx, link).next();
        const gathered g = gather(ctx, tag, z, params.count());
        guest_write32(ctx, buffer.polygon_lists() + 4 * i, g.list);
        guest_write32(ctx, buffer.particle_arrays() + 4 * i, g.particles);
        guest_write16(ctx, buffer.polygon_counts() + 2 * i, (u16)g.count);
        // The centres are copied as words with a stride of 16 bytes, so the update can give the
        // sounds a position without going back to the zones.
        for (u32 k = 0; k < 3; ++k) {
            sums[k] += z.centre(k);
            guest_write32(ctx, centres + 16 * i + 4 * k, (u32)z.centre(k));
        }
        table_entry<held_sound>(ctx, sounds, i).set_handle(held_sound::none);
    }
    set_position_from_sums(ctx, sums, n);
}

// mode tells which record buffer is: 1 the plain zone buffer, anything else the lit one. The two
// differ in layout, so a wrong mode would read the wrong fields. Only the lit path posts hits and
// has a light.
void multi_buffer_machine_zone_update(guest_context& ctx, u32 buffer, u32 mode) {
    charge(ctx, 40);
    if (mode == 1) {
        const multi_buffer_machine_zone_buffer z(ctx, buffer);
        for (u32 i = 0; i < z.zone_count_low(); ++i)
            held_sound_start(ctx, table_entry<held_sound>(ctx, z.sounds(), i), zone_sound, z.centres() + 16 * i);
        particles_step(ctx, z.polygon_lists(), z.particle_arrays(), z.polygon_counts(), z.zone_count_signed(), 1);
        lifetime_step(ctx, z.lifetime_address());
        return;
    }
    const multi_buffer_machine_lit_buffer lit(ctx, buffer);
    lit_step(ctx, lit);
    particles_step(ctx, lit.polygon_lists(), lit.particle_arrays(), lit.polygon_counts(), lit.zone_count_signed(), 0);
    lifetime_step(ctx, lit.lifetime_address());
}

void multi_buffer_machine_particles_draw(guest_context& ctx, u32 buffer, u32 mode) {
    charge(ctx, 60);
    // Both buffers keep the particle arrays, counts and zone count at the same offsets.
    const multi_buffer_machine_zone_buffer b(ctx, buffer);
    const render_view view(ctx, main_view(ctx));
    const u32 materials = texture_slot_table(ctx);
    auto material = [&](u32 entry) { return world_material(ctx, guest_read32(ctx, materials + 4 * entry)); };
    const game_object o(ctx, current_object(ctx));
    const u32 m = multi_buffer_machine_params(ctx, o.entity() + multi_buffer_machine_params::offset_in_entity).count();
    // In this state the records with an odd countdown are left out, which halves the load: of 6
    // records, those at index 0, 2 and 4 are drawn.
    const bool skip_odd = scope_state(ctx).mode() != 0;
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_rfc + (int)i, (u32)(s32)effect_far_colour(ctx, i));

    // World to view: the rotation and the camera's place seen from the view.
    const gte_matrix rotation = view.rotation();
    gte_set_rotation(ctx, rotation);
    // The translation is the negated camera place turned by the rotation, so the rotation must be
    // loaded before the command runs. The result goes back into the translation registers for the
    // projections below.
    const u32 camera_xy = low_halves(-(s32)(s16)rotation.t(0), -(s32)(s16)rotation.t(1));
    gte_write_data(ctx, gte_vxy0, camera_xy);
    gte_write_data(ctx, gte_vz0, (u32)(u16)(-(s32)(s16)rotation.t(2)));
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) {
        const u32 t = gte_read_data(ctx, gte_mac1 + (int)i);
        particle_view_translation.set(ctx, i, (s32)t);
        gte_write_control(ctx, gte_trx + (int)i, t);
    }
    guest_frame_of<stretch_frame> frame(ctx);

    const u32 shift = view.depth_shift() & 31, entries = view.ot_count();
    const s32 n = b.zone_count_signed();
    for (s32 i = 0; i < n; ++i) {
        const u32 count = guest_read16(ctx, b.polygon_counts() + 2 * (u32)i);
        const u32 records = (u16)(count * m);
        // Room is checked for the whole zone at once, as if every particle were drawn. If it is
        // short, this zone and the ones after it are dropped for the frame.
        if (packet_write_ptr(ctx) + packet_bytes * records >= packet_limit(ctx)) break;
        const u32 array = guest_read32(ctx, b.particle_arrays() + 4 * (u32)i);
        for (u32 j = records, k = 0; j >= 1; --j, ++k) {
            charge(ctx, 40);
            if (skip_odd && (j & 1) != 0) continue;
            const multi_buffer_machine_particle p = table_entry<multi_buffer_machine_particle>(ctx, array, k);
            if (p.life() == 0) continue;
            world_material mat = material(variant_2_material);
            u32 colour;
            if (mode == 0) {
                mat = material(p.kind() == 1 ? looping_first + p.frame() : sequence_first + p.frame());
                colour = p.brightness() * 0x010101u;
            } else {
                const u32 v = p.brightness();
                // Red keeps the full value, green a third and blue a ninth, for a warm tint: 128
                // gives 128, 42 and 14.
                colour = v | guest_udiv(v, 3).quot << 8 | guest_udiv(v, 9).quot << 16;
            }
            const s32 w = 9 * (s32)p.size() * (s32)mat.width(), h = 6 * (s32)p.size() * (s32)mat.height();

            gte_write_data(ctx, gte_vxy0, p.position_xy());
            gte_write_data(ctx, gte_vz0, p.position_z());
            gte_command(ctx, gte_rtps);
            // The depth becomes an ordering table index. Both ends must lie within 3 and the
            // table's size, so their average is a valid entry and a divisor other than 0.
            const s32 z1 = (s32)(gte_read_data(ctx, gte_sz3) >> shift);
            if (z1 < nearest_depth || z1 >= (s32)entries) continue;
            const u32 c = gte_read_data(ctx, gte_sxy2);
            const s16 cx = (s16)c, cy = (s16)(c >> 16);
            // The unsigned comparison also catches a negative x. A particle is skipped only when
            // both its ends are off the screen, so a streak that crosses the edge is still drawn.
            const bool c_off = (u16)cx >= 0x201 || cy < 0 || cy > 240;
            gte_write_data(ctx, gte_vxy0, p.previous_xy());
            gte_write_data(ctx, gte_vz0, p.previous_z());
            gte_command(ctx, gte_rtps);
            const s32 z2 = (s32)(gte_read_data(ctx, gte_sz3) >> shift);
            if (z2 < nearest_depth || z2 >= (s32)entries) continue;
            const u32 r = gte_read_data(ctx, gte_sxy2);
            const s16 rx = (s16)r, ry = (s16)(r >> 16);
            const bool r_off = (u16)rx >= 0x201 || ry < 0 || ry > 240;
            if (c_off && r_off) continue;

            const s32 z = (z1 + z2) >> 1;
            // The shifts halve the quotient, 100 giving 50; hh below keeps its quotient whole.
            const s16 hw = (s16)((guest_sdiv(w, z).quot << 15) >> 16);
            const s16 hh = (s16)guest_sdiv(h, z).quot;
            const s16 dx = (s16)(cx - rx), dy = (s16)(cy - ry);
            s32 ex = hw, ey = hh;
            // The half sizes are weighted by the direction of motion on the screen, where 4096
            // stands for 1: a component of 2048 turns 50 into 25. Motion along a single axis, or
            // none, keeps the plain sizes.
            if (dx != 0 && dy != 0) {
                const short_vector d = frame->motion();
                d.set_x(dx), d.set_y(dy), d.set_z(0), d.set_spare(0);
                call<vector_normalize_short>(ctx, d, d);
                ex = (d.x() * hw) >> 12;
                ey = (d.y() * hh) >> 12;
            }
            const u32 at = packet_write_ptr(ctx);
            const gpu_flat_textured_quad_packet q(ctx, at);
            q.set_command(packet_code | colour);
            // Corners 0 and 1 lie round the previous position and corners 2 and 3 round the
            // current one, which stretches the texture along the path.
            q.set_xy0(low_halves(rx - ex - ey, ry + ex - ey));
            q.set_uv0(mat.corner0_clut());
            q.set_xy1(low_halves(rx - ex + ey, ry - ex - ey));
            // Mode 0 always adds to the background; mode 1 leaves the blend bits at 0, which
            // averages with it.
            const u16 page = (u16)(mode == 0 ? (mat.page() & page_mask) | additive : mat.page() & page_mask);
            q.set_uv1((mat.corner1_page() & 0xffff) | (u32)page << 16);
            q.set_xy2(low_halves(cx + ex - ey, cy + ex));
            q.set_uv2(mat.corner2_uv());
            q.set_xy3(low_halves(cx + ex + ey, cy - ex));
            q.set_uv3(mat.corner3_uv());
            // Links the packet in at the head of its depth entry. The old link must be read first,
            // since it becomes the packet's own; addresses take 24 bits, and the entry's top byte
            // is kept.
            const u32 entry = view.ot_entry() + 4 * (u32)z;
            const u32 old = guest_read32(ctx, entry);
            q.set_tag(packet_tag | (old & 0x00ffffffu));
            guest_write32(ctx, entry, (old & 0xff000000u) | (at & 0x00ffffffu));
            // Advanced only for a finished packet, so skipped particles take no space.
            packet_write_ptr.set(ctx, at + packet_bytes);
        }
    }
    // Puts back the view's own far colour, which was replaced for this pass.
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_rfc + (int)i, (u32)(s32)view.far_colour(i));
}
