// Explosions: one routine makes every effect an explosion descriptor asks for
// (flash and fireball meshes, puffs, debris, screen flash, shake, rumble,
// sounds, blast hits, shock-wave ring, light) from fixed records of the game
// data that it rewrites with the explosion's size and duration just before
// each effect is made. The effects run and end by themselves.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/class_descriptor.h"
#include "game/records/mesh_anim_block.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = explosion_bits;

constexpr s16 effect_depth_bias = -32;
// The vertex index sums in shock_wave spell out 16 as a literal, so a change here has to be made
// there too. The four circles take 4 * 16 vertices of 8 bytes, 512 bytes from shock_wave_vertices
// on.
constexpr u32 ring_points = 16;
// Neighbouring radii bound one strip, so four circles give three strips, 192, 32 and 32 wide.
constexpr s16 ring_radii[4] = {128, 320, 352, 384};
// Per-vertex colour values of the three strips: inner ring, outer ring.
constexpr s16 strip_values[3][2] = {{0, 1}, {1, 2}, {2, 0}};
constexpr u8 strip_type = 12, strip_flags = 1, strip_draw_mode = 32;

// Advances the seed kept in game memory by one linear congruential step, wrapping at 32 bits. Each
// call changes what later users of that seed get, so adding, dropping or reordering calls alters
// the sequence.
u32 random_step(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}
// Takes bits 16 to 30 of the new seed, so the result is 0 to 32767 and never negative; the
// remainders taken from it are therefore not negative either.
s32 random_value(guest_context& ctx) { return (s32)((random_step(ctx) >> 16) & 0x7fff); }

// The locals whose addresses the called services see.
struct explosion_locals : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_ARRAY(s32, centre, 16, 3);     // the current object's centre when none is given
    GUEST_ARRAY(s16, position, 28, 3);   // the debris position
    // Starts at 32 while position runs from 28 to 34, so the two share two bytes. explosion_spawn
    // hands position to the particle call before blast writes here; keep that order.
    GUEST_ARRAY(s16, half_way, 32, 3);   // a weapon hit between the player and the centre
    using guest_record::guest_record;
};

// Writes the translation alone; the rotation part of the instance's matrix stays as it was made.
void place(guest_context& ctx, const mesh_instance& m, const s32 c[3]) {
    const gte_matrix g(ctx, m.instance_matrix());
    for (u32 k = 0; k < 3; ++k) g.set_t(k, c[k]);
}

// A mesh from an asset at the explosion, nearer the eye than its depth.
u32 mesh_from(guest_context& ctx, const mesh_asset& asset, const s32 c[3]) {
    // Created without a parent matrix, so the translation that place writes below is what puts it
    // at the explosion. A result of 0 is logged and passed on, and callers must test it before
    // attaching.
    const u32 made = call<mesh_instance_from_asset>(ctx, asset.at, 0u);
    if (made == 0) {
        log_printf("explosion: no mesh from asset %08x\n", asset.at);
        return 0;
    }
    const mesh_instance m(ctx, made);
    m.set_depth_bias(effect_depth_bias);
    place(ctx, m, c);
    return made;
}

void attach(guest_context& ctx, u32 m, s32 delay) {
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), delay);
}

void fireball(guest_context& ctx, const explosion_descriptor& d, const s32 c[3]) {
    const mesh_asset asset = fireball_asset(ctx);
    const u32 shape = d.flags() & bits::shape_mask;
    if (shape == 1 || shape == 2) {
        const u32 prims = fireball_primitives[shape - 1];
        // The first primitive's flag 0x10 tells whether this shape's primitives are already
        // prepared. The asset record is shared by both shapes, so its converted flag has to be
        // brought in line with the shape chosen now, not the one used last.
        const bool prepared = (mesh_primitive(ctx, prims).prim_flags() & 0x10) != 0;
        asset.set_flags(prepared ? asset.flags() | mesh_asset_bits::converted
                                 : asset.flags() & ~mesh_asset_bits::converted);
        asset.set_primitives(prims);
        asset.set_geometry(fireball_geometry[shape - 1]);
    } else if (shape == 0) {
        // The record keeps its geometry between explosions, so shape 0 must clear it; otherwise
        // the test below would pass and the previous fireball would appear again.
        asset.set_geometry(0);
    }
    if (asset.geometry() == 0) return;
    asset.set_duration(d.duration());
    asset.set_scale(d.size());
    guest_write16(ctx, fireball_scale_second, (u16)d.size());
    const u32 made = mesh_from(ctx, asset, c);
    if (made == 0) return;
    const mesh_instance m(ctx, made);
    for (u32 i = 0; i < m.vertex_count(); ++i) {
        charge(ctx, 12);
        // Gives each vertex a random colour index from 0 to 4.
        table_entry<mesh_vertex>(ctx, m.vertices(), i).set_colour_index((u16)guest_sdiv(random_value(ctx), 5).rem);
    }
    if (m.anim_block() != 0) {
        const mesh_anim_block a(ctx, m.anim_block());
        // Each axis gets its own spin speed, 0 to 255. This needs the animation block, which an
        // instance may lack.
        for (u32 k = 0; k < 3; ++k) a.set_spin_speed(k, (s16)((random_step(ctx) >> 16) & 0xff));
    }
    attach(ctx, made, 0);
}

// Makes two puffs from one random offset, mirrored through the centre in x and y and level with it
// in z.
void puffs(guest_context& ctx, const explosion_descriptor& d, const s32 c[3], s32 delay) {
    const s32 half = d.size() >> 1, quarter = half >> 1;
    // The remainder is 0 to half - 1 and taking off a quarter centres it: size 1024 gives half 512
    // and quarter 256, so the offset lies in -256 to 255.
    const s32 dx = guest_sdiv(random_value(ctx), half).rem - quarter;
    const s32 dy = guest_sdiv(random_value(ctx), half).rem - quarter;
    const mesh_asset asset = puff_asset(ctx);
    for (s32 side = 1; side >= -1; side -= 2) {
        asset.set_scale(d.size());
        guest_write16(ctx, puff_scale_second, (u16)d.size());
        const s32 at[3] = {c[0] + side * dx, c[1] + side * dy, c[2]};
        const u32 made = mesh_from(ctx, asset, at);
        // The second puff starts four frames after the first: a delay of 0 becomes 4, and 3
        // becomes 7.
        if (made != 0) attach(ctx, made, side > 0 ? delay : delay | 4);
    }
}

void sounds(guest_context& ctx, const explosion_descriptor& d, u32 position) {
    const s32 size = d.size();
    // Larger explosions sound lower. The two branches meet at size 1280, where 8704 - 1280 is
    // 7424; size 2048 gives 6656.
    const s32 pitch = size >= 1280 ? 8704 - size : 7424;
    if (sound_limited_count(ctx) > 5) {
        call<sound_play>(ctx, explosion_sound_single, 0u, position, 0u, pitch);
        return;
    }
    // Three copies of one sound, each 128 lower than the last, for example 7424, 7296 and 7168.
    // With more than five limited sounds counted, the single sound above replaces them.
    for (s32 k = 0; k < 3; ++k) call<sound_play>(ctx, explosion_sound_layered, 0u, position, 0u, pitch - 128 * k);
}

void blast(guest_context& ctx, const explosion_descriptor& d, const s32 c[3], const explosion_locals& locals) {
    const u32 flags = d.flags();
    const s32 reach_base = d.size() >> 1;
    const u32 sentinel = object_list(ctx).at;
    const damage_message msg = hit_damage_message(ctx);
    // The list is circular through its head, so the walk ends on returning there; a zero link ends
    // it as well.
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next()) {
        charge(ctx, 30);
        const game_object o(ctx, at);
        // Objects hanging from a parent are passed over, as are those whose class has no damage
        // column.
        if (o.parent() != 0) continue;
        if (class_descriptor(ctx, o.class_desc()).damage_column() == 0) continue;
        const s64 dx = o.centre(0) - c[0], dy = o.centre(1) - c[1], dz = o.centre(2) - c[2];
        // Reach is half the explosion's size plus the object's radius: size 1024 and radius 100
        // reach 612. Squares are compared, which saves a root but needs 64 bits, since a
        // difference of 50000 already squares beyond 32. A distance equal to the reach counts as a
        // hit.
        const s64 reach = reach_base + (s16)o.radius();
        if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
        // One message record serves all the objects hit, so it is filled again for each. The flags
        // word is 8 or 12, plus 1 for knock-back: both bits set give 13.
        msg.set_flags(((flags & bits::hit_kind_12) ? 12u : 8u) | ((flags & bits::knock_back) ? 1u : 0u));
        for (u32 k = 0; k < 3; ++k) msg.set_origin(k, (s16)c[k]);
        msg.set_impact_xy(o.centre_xy());
        msg.set_impact_z((u16)o.centre(2));
        msg.set_info(6);
        msg.set_damage(d.damage());
        msg.set_damage_class(0);
        // Without the flag these two fields keep what the record held before, and bit 0 of the
        // flags word is clear.
        if (flags & bits::knock_back) {
            msg.set_knock_back(1);
            msg.set_knock_back_strength(1024);
        }
        if ((flags & bits::weapon_hits) == 0) {
            call<object_post_hit>(ctx, 0u, o, msg);
            continue;
        }
        const u32 player = player_object(ctx);
        // The weapon hit runs with the player as current object, so the explosion counts as the
        // player's doing; the pop after the branches must be reached on each path to restore the
        // former one.
        call<current_object_push>(ctx, player);
        const u32 origin = msg.origin_address();
        if ((flags & bits::weapon_row_2) && (flags & bits::hit_at_centre)) {
            call<weapon_hit_apply>(ctx, o, origin, 2u, 1u);
        } else if (flags & bits::weapon_row_2) {
            const game_object p(ctx, player);
            // Added as 32-bit values so that two large coordinates can't overflow. The shift
            // rounds down: 100 and 301 give 200, while 0 and -3 give -2.
            for (u32 k = 0; k < 3; ++k) locals.set_half_way(k, (s16)(((s32)(s16)p.position(k) + (s32)(s16)c[k]) >> 1));
            call<weapon_hit_apply>(ctx, o, locals.half_way_address(), 2u, 0u);
        } else {
            call<weapon_hit_apply>(ctx, o, origin, 1u, 1u);
        }
        call<current_object_pop>(ctx);
    }
}

void shock_wave(guest_context& ctx, const explosion_descriptor& d, const s32 c[3]) {
    const mesh_anim_descriptor a = shock_wave_anim(ctx);
    // The scales go into the shared animation record before the instance is created from it: the
    // first is half the size, the second the full size.
    a.set_scale_second(d.size());
    a.set_scale_first((s16)(d.size() >> 1));
    const u32 made = call<mesh_instance_create>(ctx, shock_wave_descriptor(ctx), 0u);
    if (made == 0) {
        log_printf("explosion: no shock-wave ring\n");
        return;
    }
    const mesh_instance m(ctx, made);
    m.set_vertices(shock_wave_vertices);
    m.set_primitives(shock_wave_primitives);
    m.set_depth_bias(effect_depth_bias);
    place(ctx, m, c);
    // Vertices and primitives live at fixed addresses shared by all rings, so they are built for
    // the first ring and reused by later ones.
    if (shock_wave_built(ctx) == 0) {
        shock_wave_built.set(ctx, 1);
        // During the build the count doubles as the index of the next primitive to write; it rises
        // from 0 to 48, three strips of 16.
        m.set_primitive_count(0);
        for (u32 r = 0; r < 4; ++r)
            call<ring_points_make>(ctx, shock_wave_vertices + 8 * ring_points * r, (s16)ring_points, ring_radii[r],
                                   model_reference_point.address, 2u, 0u);
        for (u32 s = 0; s < 3; ++s)
            for (u32 i = 0; i < ring_points; ++i) {
                charge(ctx, 20);
                // Wraps the last point to the first to close the ring. For s = 1 and i = 15, j is
                // 0 and the corners below are 31, 16, 47 and 32.
                const u32 j = (i + 1) % ring_points;
                const mesh_primitive p = table_entry<mesh_primitive>(ctx, shock_wave_primitives, m.primitive_count());
                // Clearing has to come before the setters, because these eight words include the
                // texture words at +24 and +28.
                for (u32 w = 0; w < 8; ++w) p.set_word(w, 0);
                p.set_kind(strip_type);
                p.set_prim_flags(strip_flags);
                p.set_colour_lookup(0);
                p.set_page_byte(strip_draw_mode);
                const u16 index[4] = {(u16)(16 * s + i), (u16)(16 * s + j), (u16)(16 * (s + 1) + i),
                                      (u16)(16 * (s + 1) + j)};
                for (u32 k = 0; k < 4; ++k) {
                    p.set_vertex_index(k, index[k]);
                    // Corners 0 and 1 lie on the inner circle and 2 and 3 on the outer, hence k /
                    // 2. Strips that meet at a circle give it the same value there, so the colour
                    // index runs 0, 1, 2, 0 outwards.
                    p.set_colour_index(k, strip_values[s][k / 2]);
                }
                p.set_texture_word_a(default_texture_word_a(ctx));
                p.set_texture_word_b(default_texture_word_b(ctx));
                m.set_primitive_count((u16)(m.primitive_count() + 1));
            }
    }
    attach(ctx, made, 0);
}

}  // namespace

GUEST_FUNCTION(0x8008239c, explosion_spawn, (explosion_descriptor d, u32 centre_at) -> void) {
    charge(ctx, 60);
    guest_frame_of<explosion_locals> frame(ctx);
    const explosion_locals& locals = frame.slots;
    const bool own_centre = centre_at == 0;
    if (own_centre) {
        const game_object o(ctx, current_object(ctx));
        // Copied into the guest frame because the called services take the centre by address.
        for (u32 k = 0; k < 3; ++k) locals.set_centre(k, o.centre(k));
        centre_at = locals.centre_address();
    }
    s32 c[3];
    for (u32 k = 0; k < 3; ++k) c[k] = (s32)guest_read32(ctx, centre_at + 4 * k);
    const s32 duration = d.duration();
    const s16 size = d.size();
    const u32 flags = d.flags();
    // With a screen flash, the first puff and the debris wait three frames; the flash mesh and the
    // fireball start at once.
    const s32 delay = (flags & bits::screen_flash) ? 3 : 0;

    if (flags & bits::flash_mesh) {
        const mesh_asset asset = flash_asset(ctx);
        asset.set_duration(duration);
        asset.set_scale(size);
        guest_write16(ctx, flash_scale_second, (u16)size);
        if (const u32 made = mesh_from(ctx, asset, c)) attach(ctx, made, 0);
    }
    fireball(ctx, d, c);
    if (flags & bits::puffs) puffs(ctx, d, c, delay);
    if (flags & bits::debris) {
        const explosion_debris_params p = debris_params(ctx);
        // Debris lasts one and a half times the explosion and ranges from half to one and a half
        // times its size: duration 30 gives 45, size 1000 gives 500 to 1500.
        p.set_duration((s16)((duration >> 1) + duration));
        p.set_smallest((s16)(size >> 1));
        p.set_largest((s16)(size + (size >> 1)));
        debris_template(ctx).set_delay((u8)delay);
        for (u32 k = 0; k < 3; ++k) locals.set_position(k, (s16)c[k]);
        call<particle_group_create>(ctx, debris_template(ctx), 0u, locals.position_address());
    }
    if (flags & bits::screen_flash) call<screen_fade_start>(ctx, explosion_flash_fade);
    if (flags & bits::shake) {
        const s32 frames = duration >> 1;
        // Halving a duration of 1 gives 0, so the shake is held to at least one frame.
        call<camera_shake_start>(ctx, 1u, 20, frames < 1 ? 1 : frames);
    }
    if (flags & bits::rumble) call<rumble_start>(ctx, 4u, 0u);
    const u32 position = (flags & bits::sounds_unplaced) ? 0 : centre_at;
    if (flags & bits::sounds) sounds(ctx, d, position);
    // The descriptor's own sound plays in addition to the standard ones and does not depend on the
    // sounds flag.
    if (d.sound() != 0) call<sound_play>(ctx, d.sound(), 0u, position, 0u, 0);
    // A knock-back or kind 12 explosion searches for objects to hit even when its damage is 0.
    if ((flags & (bits::knock_back | bits::hit_kind_12)) || d.damage() != 0) blast(ctx, d, c, locals);
    if (flags & bits::shock_wave) shock_wave(ctx, d, c);
    if (flags & bits::light) {
        // A centre taken from the current object lies in this frame, which is
        // gone when the light gathers: the light keeps its own copy.
        const u32 made = call<value_animator_create>(ctx, explosion_light, own_centre ? 0u : centre_at);
        if (made != 0 && own_centre)
            for (u32 k = 0; k < 3; ++k) value_animator(ctx, made).set_own_centre(k, c[k]);
    }
}
