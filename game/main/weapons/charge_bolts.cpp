// The charge gun's bolts: up to five at a time, 250 units a frame from the
// muzzle along the gun's forward axis. The world ahead is traced once at the
// shot to learn when the bolt meets a wall; each frame's step is traced
// against objects, which takes the hits of weapon 3. An ended bolt leaves
// impact particles and a sound, and lends the gun's light or glow its point.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/charge_gun.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/point_light.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {


// Fires and moves bolts held in slots of the gun's private block. Firing takes a slot that is not
// flying and works out in advance where the bolt ends and after how many updates; the update then
// steps it, traces the step against objects and counts down. A struck object cuts the count short,
// and the flags gathered on the way choose the closing effects. The light and the glow are single
// parts that all bolts share, so bolts ending together compete for them.
constexpr u32 bolt_weapon_word = 3;  // weapon 3, damage column 0
constexpr u32 bolt_shot_flags = shot_flags::no_world;
// These two belong with the length of the wall trace: 24 frames of 250 units make its 6000, so a
// bolt that meets nothing ends about where the trace did.
constexpr s32 bolt_speed = 250, frames_without_wall = 24;
constexpr u32 vertex_set_stride = 48;
constexpr u32 wall_scratch_point = 0x1f800048;

// The gun's forward axis (the third column of its rotation).
s16 forward(const game_object& o, u32 i) { return o.rotation(3 * i + 2); }

// The light on at p with the gun's own colour.
void light_at(guest_context& ctx, const charge_gun_state& s, const short_vector& p) {
    if (s.light() == 0) return;
    const point_light l(ctx, s.light());
    l.node().set_flags(l.node().flags() & ~point_light_disabled);
    for (u32 i = 0; i < 3; ++i) s.light_matrix().set_t(i, p.v(i));
    l.set_colour_rg(light_colour(ctx, charge_light_colour).red_green());
    l.set_colour(2, light_colour(ctx, charge_light_colour).blue());
}

// The glow at p unless it already acts this frame; true when it was taken.
bool glow_at(guest_context& ctx, const charge_gun_state& s, const short_vector& p) {
    if (s.glow() == 0) return false;
    const value_animator a(ctx, s.glow());
    // First come, first served: the flag set below turns later callers away until
    // charge_gun_update clears it.
    if (a.flags() & value_animator_bits::active) return false;
    a.set_flags((u16)(a.flags() | value_animator_bits::active));
    for (u32 i = 0; i < 3; ++i) s.set_glow_point(i, p.v(i));
    return true;
}

void place_mesh(guest_context& ctx, u32 mesh, const short_vector& p) {
    if (mesh == 0) return;
    const gte_matrix w(ctx, mesh_instance(ctx, mesh).placement());
    for (u32 i = 0; i < 3; ++i) w.set_t(i, p.v(i));
}

}  // namespace

GUEST_FUNCTION(0x80078f44, charge_gun_bolt_fire, () -> void) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    const charge_gun_state s(ctx, o.private_block());
    u32 k = 0;
    while (k < charge_gun_state::bolt_count && (s.bolt(k).flags() & gun_bolt_bits::flying)) ++k;
    // With every slot flying this returns before the sound, timer, ammunition and refire count are
    // touched, so the attempt costs nothing.
    if (k == charge_gun_state::bolt_count) return;
    const gun_bolt b = s.bolt(k);

    call<sound_play>(ctx, charge_bolt_sound, 0u, 0u, 0u, 0);
    call<player_action_timer_set>(ctx, 90u);
    if (!(play_modifier_flags(ctx) & no_ammunition_use)) {
        const s16 n = weapon_inventory(ctx).ammo_30();
        if (n > 0) weapon_inventory(ctx).set_ammo_30((s16)(n - 1));
    }
    s.set_refire(4);
    // Assigned rather than merged, which drops wall_ahead and struck_object left over from the
    // slot's last flight.
    b.set_flags(gun_bolt_bits::flying);
    // An axis value of 4096 is one, so 4096 * 125 >> 11 gives 250, the speed the frame count below
    // divides by.
    for (u32 i = 0; i < 3; ++i) b.velocity().set_v(i, (s16)((forward(o, i) * 125) >> 11));

    // The muzzle as the model is drawn.
    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const gte_matrix bone = bone_record(ctx, skeleton.bones()).world();
    gte_set_rotation(ctx, bone);
    gte_set_translation(ctx, bone);
    gte_write_data(ctx, gte_vxy0, s.muzzle_xy());
    gte_write_data(ctx, gte_vz0, s.muzzle_z());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    for (u32 i = 0; i < 3; ++i) b.position().set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
    light_at(ctx, s, b.position());

    // One shared vector serves three purposes in turn: the trace offset turned to the gun's
    // placement, the difference between muzzle and wall, and the mesh's axis. Each use must be
    // finished before the next overwrites it.
    const short_vector back(ctx, query_hit_point);
    call<matrix_apply_short>(ctx, o.placement(), charge_bolt_trace_offset(ctx), back);
    for (u32 i = 0; i < 3; ++i) b.previous().set_v(i, (s16)(b.position().v(i) - back.v(i)));
    // Provisional end point: 4096 * 375 >> 8 is 6000 units ahead. A wall hit replaces it with the
    // point found.
    for (u32 i = 0; i < 3; ++i) b.impact().set_v(i, (s16)(b.position().v(i) + ((forward(o, i) * 375) >> 8)));

    const collision_result hit = common_collision_result(ctx);
    if (call<world_query>(ctx, b.previous(), b.impact(), 0u, shot_world_exclude, 0u, o.at, hit) != 0) {
        for (u32 i = 0; i < 3; ++i) b.impact().set_v(i, hit.point(i));
        s32 sum = 0;
        for (u32 i = 0; i < 3; ++i) {
            const s32 d = b.position().v(i) - hit.point(i);
            back.set_v(i, (s16)d);
            sum += (s32)back.v(i) * back.v(i);
        }
        // Counts the whole steps that fit before the wall: a root of 600 gives 2. The update ends
        // the bolt when it reads 0, so this one is placed twice and ends on the third update.
        b.set_frames_left(guest_sdiv((s32)call<fixed_sqrt>(ctx, sum), bolt_speed).quot);
        b.set_flags(b.flags() | gun_bolt_bits::wall_ahead);
    } else {
        b.set_frames_left(frames_without_wall);
    }

    call<shot_trace>(ctx, o, b.shot(), bolt_weapon_word, bolt_shot_flags);
    if (b.struck() != 0) {
        // A count of 0 makes the next update end the bolt, so the impact effects are produced in
        // that one place.
        b.set_frames_left(0);
        b.set_flags(b.flags() | gun_bolt_bits::struck_object);
    }

    call<vector_normalize_short_scaled>(ctx, b.velocity(), back);
    // The bolt is complete without a mesh; it flies and is traced unseen.
    if (b.mesh() == 0) return;
    const mesh_instance m(ctx, b.mesh());
    const gte_matrix w(ctx, m.placement());
    for (u32 i = 0; i < 3; ++i) w.set_m(3 * i + 2, back.v(i));
    // One more than frames_left, because the update that reads 0 and ends the bolt counts as well.
    m.set_countdown(b.frames_left() + 1);
    m.set_flags(m.flags() & ~mesh_instance_bits::hidden);
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    m.set_vertices(charge_bolt_vertex_sets + vertex_set_stride * (((seed >> 16) & 0x7fff) % 3));
    place_mesh(ctx, m.at, b.position());
}

GUEST_FUNCTION(0x8007a0f0, charge_gun_bolts_update, (charge_gun_state gun) -> void) {
    charge(ctx, 60);
    for (u32 k = 0; k < charge_gun_state::bolt_count; ++k) {
        const gun_bolt b = gun.bolt(k);
        if (!(b.flags() & gun_bolt_bits::flying)) continue;
        b.previous().set_xy_word(b.position().xy_word());
        b.previous().set_z(b.position().z());
        for (u32 i = 0; i < 3; ++i) b.position().set_v(i, (s16)(b.position().v(i) + b.velocity().v(i)));
        call<shot_trace>(ctx, game_object(ctx, current_object(ctx)), b.shot(), bolt_weapon_word, bolt_shot_flags);
        if (b.struck() != 0) {
            b.set_frames_left(0);
            b.set_flags(b.flags() | gun_bolt_bits::struck_object);
        }
        // The count is read before it is lowered: n = 1 still places the mesh and stores 0, and
        // the following update reads that 0 and ends the bolt.
        const s32 n = b.frames_left();
        b.set_frames_left(n - 1);
        if (n != 0) {
            place_mesh(ctx, b.mesh(), b.position());
            continue;
        }

        if (b.mesh() != 0) {
            const mesh_instance m(ctx, b.mesh());
            m.set_flags(m.flags() | mesh_instance_bits::hidden);
        }
        const u32 flags = b.flags();
        b.set_flags(flags & ~gun_bolt_bits::flying);
        const short_vector at = b.impact();
        // The object test comes first, so a bolt with a wall ahead that strikes something on the
        // way ends on the object. With neither flag set the bolt disappears without particles or
        // sound.
        if (flags & gun_bolt_bits::struck_object) {
            call<particle_group_create>(ctx, particle_template(ctx, charge_struck_particles), 0u, at.at);
            // Lit only while still disabled, so a light already placed during this late update
            // keeps its point.
            if (gun.light() != 0 && point_light(ctx, gun.light()).disabled()) light_at(ctx, gun, at);
            glow_at(ctx, gun, at);
            // The object may have been struck by the shot-time trace only: the
            // step's trace then cleared the record's object, and the sound
            // plays at the point where it was struck.
            const u32 sound_at = b.struck() != 0 ? game_object(ctx, b.struck()).position_address() : at.at;
            call<sound_play>(ctx, charge_small_impact_sound, 0u, sound_at, 0u, 0);
        } else if (flags & gun_bolt_bits::wall_ahead) {
            call<particle_group_create>(ctx, particle_template(ctx, charge_wall_particles), 0u, at.at);
            if (glow_at(ctx, gun, at))
                call<sound_play>(ctx, charge_small_impact_sound, 0u, gun.glow_point_address(), 0u, 0);
            // The impact point holds 16-bit components, so they are widened with their sign into
            // three 32-bit words in the scratchpad, whose address the sound call is given.
            for (u32 i = 0; i < 3; ++i) guest_write32(ctx, wall_scratch_point + 4 * i, (u32)(s32)at.v(i));
            call<sound_play>(ctx, charge_small_impact_sound, 0u, wall_scratch_point, 0u, 0);
        }
    }
}
