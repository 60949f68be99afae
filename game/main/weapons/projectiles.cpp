// Projectiles: a launch traces the whole line once against the world to find
// the wall that ends the flight; each frame the projectile moves one step,
// tests that step against the objects and redraws its ribbon; the flight ends
// at the wall, one frame after striking an object, or after 26 steps.
// Meshes whose creation failed stay 0 in their slots and every use passes
// them by.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/colour_keys.h"
#include "game/records/damage_message.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_asset.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 scratch_matrix = 0x1f800034;  // the fins' rotation, built in the scratchpad
// The 15 vertices form five groups of three: group 0 (0 to 2) is the spine, and groups 1 to 4 are
// the outer edges of the four fins. Within a group the order is head, previous, oldest.
constexpr u32 body_vertices = 15, fin_count = 4;
// Bound on the tumble rate per axis and frame. With 4096 to a full turn, 455 is about 40 degrees.
constexpr s16 rate_limit = 455;
constexpr u32 player_weapon = 5, player_shot_flags = shot_flags::no_world;
constexpr u16 actor_hit_damage = 0x6037;

// Advances the seed kept in game state and returns bits 16 to 30 of it, so 0 to 32767. The seed is
// shared, so adding or dropping a call changes the random values drawn afterwards.
s32 random_value(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (s32)((seed >> 16) & 0x7fff);
}

void set_hidden(guest_context& ctx, u32 instance, bool hidden) {
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    m.set_flags(hidden ? (m.flags() | mesh_instance_bits::hidden) : (m.flags() & ~mesh_instance_bits::hidden));
}

void fade_instance(guest_context& ctx, u32 instance, s16 fade) {
    if (instance != 0) mesh_instance(ctx, instance).set_fade(fade);
}

// The glow sits where the projectile is: its world matrix's translation.
void place_glow(guest_context& ctx, const projectile& p) {
    if (p.glow() == 0) return;
    // Writes the translation alone; the rotation part of the glow's world matrix stays as it was.
    const gte_matrix w(ctx, mesh_instance(ctx, p.glow()).placement());
    for (u32 i = 0; i < 3; ++i) w.set_t(i, p.position().v(i));
}

// Both branches work on the projectile's own shot record, and callers read the outcome from
// p.struck() right afterwards. Mode 0 traces with the player's weapon number, any other mode casts
// a plain ray.
void shot_test(guest_context& ctx, const projectile& p, u32 mode) {
    const game_object shooter(ctx, current_object(ctx));
    if (mode == 0)
        call<shot_trace>(ctx, shooter, p.shot(), player_weapon, player_shot_flags);
    else
        call<shot_ray_cast>(ctx, shooter, p.shot(), player_shot_flags);
}

void copy_point(const mesh_vertex& to, const mesh_vertex& from) {
    for (u32 i = 0; i < 3; ++i) to.set_v(i, from.v(i));
}

struct fire_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, muzzle, 16);
    using guest_record::guest_record;
};

// Guest stack layout: fin takes bytes 16 to 23, so turned has to start at 24. Offsets and
// record_size must change together.
struct fin_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, fin, 16);
    GUEST_SUBRECORD(long_vector, turned, 24);
    using guest_record::guest_record;
};

}  // namespace

// The impact discs share the hex shape and differ in life, animation values,
// colours, depth bias and placement.
u32 projectile_impact_mesh(guest_context& ctx, const impact_mesh_params& q, u32 colour_table) {
    // Life and scale are written into descriptors shared by the discs of a kind, so they are set
    // again before each create call that takes the descriptor.
    mesh_descriptor(ctx, q.descriptor).set_duration(q.life);
    const mesh_anim_descriptor a(ctx, q.animation);
    a.set_fog_first(2048);
    a.set_scale_second(q.scale);
    const u32 at = call<mesh_instance_create>(ctx, q.descriptor, 0u);
    // Callers get 0 here and must return before they touch a matrix of the disc.
    if (at == 0) {
        log_printf("projectile impact: no mesh instance, the disc is left out\n");
        return 0;
    }
    const mesh_instance m(ctx, at);
    call<mesh_instance_use_hex_shape>(ctx, m);
    m.set_flags(m.flags() | mesh_instance_bits::vertex_colours);
    m.set_colour_table(colour_table);
    call<mesh_instance_attach>(ctx, m, main_view(ctx), 1);
    m.set_depth_bias(q.depth_bias);
    return at;
}

// Builds the ribbon's fixed topology once, as eight quads: two lengthwise halves for each of four
// fins. The vertex positions come later, from mesh_instance_copy_vertices and
// projectile_trail_step, so the body starts hidden.
GUEST_FUNCTION(0x8006e898, projectile_mesh_setup, (mesh_instance body) -> void) {
    charge(ctx, 120);
    body.set_depth_bias(-5);
    body.set_flags(body.flags() | mesh_instance_bits::hidden);
    for (u16 k = 3; k <= 12; k = (u16)(k + 3)) {
        for (u16 half = 0; half < 2; ++half) {
            // The current count is the index of the free slot, so a quad is appended behind those
            // already there. The count must go up at the end of the pass, or the next quad would
            // overwrite this one.
            const mesh_primitive q = table_entry<mesh_primitive>(ctx, body.primitives(), body.primitive_count());
            q.set_kind(12);
            q.set_prim_flags(1);
            q.set_colour_lookup(0);
            q.set_page_byte(32);
            // A quad joins two neighbouring spine vertices to the matching two of fin group k. For
            // k = 6 and half = 1 the indices are 1, 2, 7 and 8.
            q.set_vertex_index(0, half);
            q.set_vertex_index(1, (u16)(half + 1));
            q.set_vertex_index(2, (u16)(k + half));
            q.set_vertex_index(3, (u16)(k + half + 1));
            for (u32 i = 0; i < 4; ++i) q.set_colour_key(i, 0);
            q.set_texture_word_a(default_texture_word_a(ctx));
            q.set_texture_word_b(default_texture_word_b(ctx));
            body.set_primitive_count((u16)(body.primitive_count() + 1));
        }
    }
    body.set_vertex_count(body_vertices);
    call<mesh_instance_attach>(ctx, body, main_view(ctx), 0);
    static constexpr u16 fin_colours[3] = {3, 2, 0};  // head, previous, oldest
    // The spine takes colour index 0 along its whole length, while the outer edges go through 3,
    // 2, 0 from head to tail. Vertex 7, for example, has 7 % 3 = 1 and gets 2.
    for (u32 v = 0; v < body_vertices; ++v)
        table_entry<mesh_vertex>(ctx, body.vertices(), v).set_colour_index(v < 3 ? 0 : fin_colours[v % 3]);
}

// Collapses the ribbon to one point and unhides it, so a reused mesh shows nothing of its former
// flight. It writes 15 vertices regardless of the mesh's own count.
GUEST_FUNCTION(0x8006ea34, mesh_instance_copy_vertices, (mesh_instance m, short_vector point) -> void) {
    charge(ctx, 40);
    m.set_flags(m.flags() & ~mesh_instance_bits::hidden);
    for (u32 v = 0; v < body_vertices; ++v) {
        const mesh_vertex to = table_entry<mesh_vertex>(ctx, m.vertices(), v);
        for (u32 i = 0; i < 3; ++i) to.set_v(i, point.v(i));
    }
}

// Moves the ribbon on by one step: the two newer vertices of a group slide one place towards the
// tail, then head and the freshly turned fins fill the front. Calling it more than once a frame
// would shorten the visible trail and speed up the tumble.
GUEST_FUNCTION(0x8006f498, projectile_trail_step, (projectile p, short_vector head) -> void) {
    charge(ctx, 150);
    // Without a body mesh the vertex writes are skipped, but the tumble still runs and draws its
    // three random numbers, so the random sequence does not depend on whether the mesh exists.
    const u32 vertices = p.body() != 0 ? mesh_instance(ctx, p.body()).vertices() : 0;
    const auto vertex = [&](u32 i) { return table_entry<mesh_vertex>(ctx, vertices, i); };
    if (vertices != 0) {
        // Oldest first: previous goes to oldest before head goes to previous. In the other order
        // both would end up with the head's position.
        for (u32 g = 0; g < 5; ++g) copy_point(vertex(3 * g + 2), vertex(3 * g + 1));
        for (u32 g = 0; g < 5; ++g) copy_point(vertex(3 * g + 1), vertex(3 * g));
        for (u32 i = 0; i < 3; ++i) vertex(0).set_v(i, head.v(i));
    }
    // The remainder gives 0 to 90, so the rate drifts by -45 to 45 per axis before it is clamped
    // below.
    for (u32 i = 0; i < 3; ++i) p.set_tumble_rate(i, (s16)(p.tumble_rate(i) + random_value(ctx) % 91 - 45));
    for (u32 i = 0; i < 3; ++i) {
        const s16 r = p.tumble_rate(i);
        p.set_tumble_rate(i, r < -rate_limit ? -rate_limit : (r > rate_limit ? rate_limit : r));
    }
    // The 16-bit sum may wrap. That does no harm to an angle of 4096 per turn, because 65536 is
    // sixteen whole turns.
    for (u32 i = 0; i < 3; ++i) p.set_tumble_angle(i, (s16)(p.tumble_angle(i) + p.tumble_rate(i)));
    const gte_matrix r(ctx, scratch_matrix);
    call<rotation_from_angles>(ctx, p.tumble(), r);
    // The rotation stays in the GTE for the whole fin loop, so nothing between here and the end of
    // the loop may load another one.
    call<gte_load_rotation>(ctx, r);
    // The fins are half as long while the projectile is pending: table values are scaled by 16
    // instead of 32. That covers the step made by the launch and the one in the first update.
    const u32 shift = (p.flags() & projectile_bits::pending) ? 4 : 5;
    guest_frame_of<fin_frame> frame(ctx);
    for (u32 j = 0; j < fin_count; ++j) {
        const short_vector f(ctx, projectile_fin_table + short_vector::record_size * j);
        for (u32 i = 0; i < 3; ++i) frame->fin().set_v(i, (s16)(f.v(i) << shift));
        call<gte_apply_rotation_short>(ctx, frame->fin(), frame->turned());
        if (vertices == 0) continue;
        // Fin j owns group j + 1, because group 0 is the spine. Only its head vertex is set here;
        // the two behind it were shifted above.
        const mesh_vertex h = vertex(3 * (j + 1));
        for (u32 i = 0; i < 3; ++i) h.set_v(i, (s16)(head.v(i) + frame->turned().v(i)));
    }
}

GUEST_FUNCTION(0x8006fff8, projectile_hit_flash, (projectile p) -> void) {
    charge(ctx, 60);
    const u32 at =
        projectile_impact_mesh(ctx, {hit_flash_descriptor, 10, hit_flash_animation, 96, -48}, colour_keys(ctx, p.colour_keys()).table());
    if (at == 0) return;
    const gte_matrix local(ctx, mesh_instance(ctx, at).local_matrix());
    // Scatters the flash by -32 to 32 on each axis around the impact point: the remainder is 0 to
    // 64, less 32.
    for (u32 i = 0; i < 3; ++i) local.set_t(i, p.impact().v(i) + random_value(ctx) % 65 - 32);
}

GUEST_FUNCTION(0x800701ac, projectile_wall_ring, (projectile p) -> void) {
    charge(ctx, 60);
    const u32 at =
        projectile_impact_mesh(ctx, {wall_ring_descriptor, 7, wall_ring_animation, 512, -256}, colour_keys(ctx, p.colour_keys()).table());
    if (at == 0) return;
    const gte_matrix world(ctx, mesh_instance(ctx, at).placement());
    // The direction goes into the matrix first and the translation is written after it, so the
    // impact point is what remains there.
    call<matrix_from_direction>(ctx, world, p.normal());
    for (u32 i = 0; i < 3; ++i) world.set_t(i, p.impact().v(i));
}

// Fills the slots without looking at what they hold, so a pool that still owns meshes must go
// through projectiles_release first or their handles are lost. A count of zero or less creates
// nothing.
GUEST_FUNCTION(0x8006ea84, projectiles_create, (projectile first, s16 count, u32 colour_keys) -> void) {
    charge(ctx, 20);
    // The colour keys go into the shared descriptor and asset before any instance is made from
    // them. Each projectile also keeps them, since the impact discs look up their colour table
    // there.
    mesh_descriptor(ctx, projectile_body_descriptor).set_colour_keys(colour_keys);
    mesh_asset(ctx, projectile_glow_asset).set_colour_keys(colour_keys);
    for (s32 i = 0; i < count; ++i) {
        charge(ctx, 30);
        const projectile p = table_entry<projectile>(ctx, first.at, (u32)i);
        p.set_colour_keys(colour_keys);
        p.set_body(call<mesh_instance_create>(ctx, projectile_body_descriptor, 0u));
        if (p.body() != 0)
            call<projectile_mesh_setup>(ctx, p.body());
        else
            log_printf("projectiles_create: no body mesh for projectile %d, it flies unseen\n", i);
        // Neither pending nor active: the update passes the slot by until it is fired.
        p.set_flags(0);
        p.set_glow(call<mesh_instance_from_asset>(ctx, projectile_glow_asset, 0u));
        if (p.glow() != 0) {
            set_hidden(ctx, p.glow(), true);
            call<mesh_instance_attach>(ctx, p.glow(), main_view(ctx), 0);
        } else {
            log_printf("projectiles_create: no glow mesh for projectile %d\n", i);
        }
    }
}

// Zeroing the slots makes a second release harmless. The flags are left alone, so a projectile in
// flight would go on unseen if the update still ran.
GUEST_FUNCTION(0x8006eb68, projectiles_release, (projectile first, s16 count) -> void) {
    charge(ctx, 20);
    for (s32 i = 0; i < count; ++i) {
        const projectile p = table_entry<projectile>(ctx, first.at, (u32)i);
        if (p.body() != 0) {
            call<mesh_instance_release_chain>(ctx, p.body());
            p.set_body(0);
        }
        if (p.glow() != 0) {
            call<mesh_instance_release_chain>(ctx, p.glow());
            p.set_glow(0);
        }
    }
}

GUEST_FUNCTION(0x8006ef30, projectile_fire, (projectile p, short_vector source, gte_matrix orientation, u32 mode) -> void) {
    charge(ctx, 120);
    // Replaces the whole flag word, which drops wall, struck and active from an earlier flight.
    // Firing a slot that is still flying restarts it.
    p.set_flags(projectile_bits::pending);
    // The third matrix column is the direction of the local z axis, with 4096 for 1. A full 4096
    // gives 4096 * 133 >> 11 = 266 units a frame.
    for (u32 i = 0; i < 3; ++i) p.set_velocity(i, (s16)((orientation.m(3 * i + 2) * 133) >> 11));
    for (u32 i = 0; i < 3; ++i) p.position().set_v(i, source.v(i));
    {
        guest_frame_of<fire_frame> frame(ctx);
        call<matrix_apply_short>(ctx, orientation, projectile_muzzle_offset(ctx), frame->muzzle());
        // The wall query starts at the source less the turned muzzle offset, not at the source
        // itself.
        for (u32 i = 0; i < 3; ++i) p.previous().set_v(i, (s16)(p.position().v(i) - frame->muzzle().v(i)));
    }
    // The far end lies 4096 * 875 >> 9 = 7000 units along the axis. At 266 a frame, 26 steps cover
    // 6916 of them.
    for (u32 i = 0; i < 3; ++i)
        p.impact().set_v(i, (s16)(p.position().v(i) + ((orientation.m(3 * i + 2) * 875) >> 9)));
    // This result record is shared, so point and normal are copied into the projectile before
    // anything else can run a query.
    const collision_result hit = common_collision_result(ctx);
    if (call<world_query>(ctx, p.previous(), p.impact(), 0u, projectile_world_exclude, 0u, current_object(ctx), hit) != 0) {
        s32 sum = 0;
        for (u32 i = 0; i < 3; ++i) {
            p.impact().set_v(i, hit.point(i));
            p.set_wall_normal(i, hit.normal(i));
            const s32 d = (s16)(p.position().v(i) - hit.point(i));
            sum += d * d;
        }
        p.set_flags(p.flags() | projectile_bits::wall);
        // The distance runs from the source, not from the start of the query. At a speed of 266 a
        // wall 1000 units away gives 3 + 1 = 4 steps; the extra one makes the last drawn step
        // reach or pass the wall.
        p.set_frames_left((s32)(call<fixed_sqrt>(ctx, sum) / projectile_speed) + 1);
    } else {
        p.set_frames_left((s32)projectile_flight_frames);
    }
    // Mode 3 skips the object test at launch; its first test comes with the first moving frame in
    // the update.
    if (mode != 3) shot_test(ctx, p, mode);
    if (p.struck() != 0) {
        // A strike at launch overrides the wall's frame count, and the struck bit keeps the update
        // from testing again or drawing the wall ring.
        p.set_frames_left(1);
        p.set_flags(p.flags() | projectile_bits::struck);
    }
    for (u32 i = 0; i < 3; ++i) p.set_tumble_rate(i, (s16)(random_value(ctx) % 910 - 455));
    for (u32 i = 0; i < 3; ++i) p.set_tumble_angle(i, (s16)((random_value(ctx) & 0xfff) - 2048));
    // Must come before the trail step: it puts the whole ribbon on the source, and the step then
    // spreads the fin heads. The other way round the fins would be flattened again.
    if (p.body() != 0) call<mesh_instance_copy_vertices>(ctx, p.body(), source);
    call<projectile_trail_step>(ctx, p, source);
    set_hidden(ctx, p.glow(), false);
    // The update lowers this value by 512 per moving frame for the body, which reaches 0 after
    // eight. The glow keeps its 2048 throughout.
    p.set_fade(4096);
    fade_instance(ctx, p.body(), 4096);
    fade_instance(ctx, p.glow(), 2048);
}

// Takes each slot from pending through active to idle. Mode must match the one used at launch, as
// it picks both the object test and what happens at the end of a struck flight.
GUEST_FUNCTION(0x8006ec04, projectiles_update, (projectile first, s16 count, u32 mode) -> void) {
    charge(ctx, 20);
    for (s32 n = 0; n < count; ++n) {
        charge(ctx, 40);
        const projectile p = table_entry<projectile>(ctx, first.at, (u32)n);
        // The first update after a launch draws the projectile where it was fired and uses up none
        // of frames_left; movement starts one update later.
        if (p.flags() & projectile_bits::pending) {
            call<projectile_trail_step>(ctx, p, p.position());
            place_glow(ctx, p);
            p.set_flags((p.flags() & ~projectile_bits::pending) | projectile_bits::active);
            continue;
        }
        if ((p.flags() & projectile_bits::active) == 0) continue;
        p.set_fade(p.fade() > 0 ? (s16)(p.fade() - 512) : (s16)0);
        fade_instance(ctx, p.body(), p.fade());
        // The old position has to be saved before the move, so that previous and position span
        // exactly this frame's step.
        for (u32 i = 0; i < 3; ++i) p.previous().set_v(i, p.position().v(i));
        for (u32 i = 0; i < 3; ++i) p.position().set_v(i, (s16)(p.position().v(i) + p.velocity(i)));
        if ((p.flags() & (projectile_bits::struck | projectile_bits::held)) == 0) {
            shot_test(ctx, p, mode);
            if (p.struck() != 0) {
                p.set_frames_left(1);
                call<projectile_hit_flash>(ctx, p);
                p.set_flags(p.flags() | projectile_bits::struck);
            }
        }
        // Shown on the last drawn step, and therefore checked before the counter goes down. A
        // strike in this same frame has already set the struck bit and set the counter to 1, and
        // the mask then rules the ring out.
        if (p.frames_left() == 1 && (p.flags() & (projectile_bits::struck | projectile_bits::wall)) == projectile_bits::wall)
            call<projectile_wall_ring>(ctx, p);
        // The decision uses the count before the decrement. With 1 the projectile is still drawn
        // in this frame, and the next frame finds 0 and ends the flight.
        const s32 t = p.frames_left();
        p.set_frames_left(t - 1);
        if (t != 0) {
            call<projectile_trail_step>(ctx, p, p.position());
            place_glow(ctx, p);
            continue;
        }
        // The meshes are hidden, not released, so the slot can be fired again; the launch unhides
        // them.
        set_hidden(ctx, p.body(), true);
        set_hidden(ctx, p.glow(), true);
        p.set_flags(p.flags() & ~projectile_bits::active);
        // A flight that ended at a wall or ran out is finished here. What follows is for struck
        // objects and runs one frame after the strike was found.
        if ((p.flags() & projectile_bits::struck) == 0) continue;
        if (mode != 0) {
            const game_object target(ctx, p.struck());
            if (entity_record(ctx, target.entity()).type() == projectile_spared_type) continue;
            const damage_message d = hit_damage_message(ctx);
            d.set_flags(0);
            d.set_damage(actor_hit_damage);
            d.set_damage_class(0);
            d.set_impact_xy(p.impact().xy_word());
            d.set_impact_z((u16)p.impact().z());
            d.set_info(1);
            call<object_post_hit>(ctx, current_object(ctx), target, d);
        } else {
            // The sound gets the address of the glow's translation, last set by the previous
            // frame's step, or 0 when there is no glow.
            const u32 position = p.glow() != 0 ? gte_matrix(ctx, mesh_instance(ctx, p.glow()).placement()).t_address() : 0u;
            call<sound_play>(ctx, projectile_end_sound, 0u, position, 0u, 0);
        }
    }
}
