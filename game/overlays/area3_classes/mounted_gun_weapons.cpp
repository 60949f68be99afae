// The mounted gun's attacks: its two projectile records, the trail strip
// that follows the barrels, and the beam shot with its flying bolt.
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"

#include "game/library/clib.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/damage_message.h"
#include "game/records/drift_block.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/projectile.h"
#include "game/records/shot_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "runtime/core/guest_arith.h"

namespace {

namespace turret = mounted_gun_turret;
namespace control = mounted_gun_control;

// Attacks are driven by bits of the gun's control word and by the entity's variant. An update
// handles a launch request first, then runs the projectile records, and only variant 1 goes on to
// the trail strip and the beam. Launch and beam both return early until shot_cleared is set. A
// launch that finds a free record uses that bit up, so a beam request in the same update stays
// pending. The beam casts its ray and posts its damage at once, and the bolt's lifetime is then
// set to match the distance.
constexpr u32 launch_sound = 0x800d323c;  // a sound definition of the main executable
constexpr u32 beam_sound = 108;
constexpr u32 projectile_busy = 0x1;
constexpr u32 trail_shown_size = 24;  // the strip's collision primitive while shown
constexpr s32 trail_shown_radius_squared = 250000, trail_hidden_radius_squared = 57600;
constexpr s16 bolt_depth_bias = -5;
constexpr s32 bolt_step_scale = 75, bolt_step_shift = 9;    // 600 units a frame for a unit column
constexpr s32 beam_reach_scale = 375, beam_reach_shift = 8;  // 6000 units
constexpr u32 beam_cast_flags = 8;
constexpr u16 no_damage_type = 70;
constexpr u16 beam_damage = 0x605a;  // class 6, amount 90
constexpr s32 bolt_speed = 600, bolt_miss_frames = 10;

u32 control_bits(guest_context& ctx, const mounted_gun_block& p) { return guest_read32(ctx, p.control()); }
// Reads the word again rather than taking an earlier copy, so bits changed in guest memory in the
// meantime survive the write.
void clear_control(guest_context& ctx, const mounted_gun_block& p, u32 bits) {
    guest_write32(ctx, p.control(), guest_read32(ctx, p.control()) & ~bits);
}

skeleton_record gun_skeleton(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
gte_matrix muzzle_matrix(guest_context& ctx, const skeleton_record& s) {
    return bone_record(ctx, s.bones() + bone_record::record_size * turret::muzzle_part).world();
}

// A vertex gets a transformed point: only its three coordinates.
void set_vertex(guest_context& ctx, u32 vertex, const std::array<s16, 3>& v) {
    const short_vector out(ctx, vertex);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, v[i]);
}

// A sum of three squares as the guest's 32-bit arithmetic leaves it.
u32 squares_sum(const s16 (&d)[3]) {
    // Unsigned, because three squares of up to 2^30 each can reach 3 * 2^30, which overflows a
    // signed 32-bit sum.
    u32 sum = 0;
    for (s16 v : d) sum += (u32)((s32)v * v);
    return sum;
}

struct launch_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, source, 16);
    using guest_record::guest_record;
};

struct beam_frame : guest_record {
    static constexpr u32 record_size = 16 + shot_record::record_size;
    GUEST_SUBRECORD(shot_record, shot, 16);
    using guest_record::guest_record;
};

}  // namespace

void mounted_gun_weapons_update(guest_context& ctx, const mounted_gun_layout& l) {
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    if (control_bits(ctx, p) & control::launch) mounted_gun_projectile_launch(ctx);
    const u8 variant = entity_record(ctx, o.entity()).variant();
    // Runs after the launch, so a projectile fired above is already in the records for this pass.
    // The last argument matches the one the launch passes to projectile_fire: 1 for variant 0, 2
    // for variant 1.
    call<projectiles_update>(ctx, projectile(ctx, p.projectile_address(0)), (s16)mounted_gun_projectiles,
                             variant == 0 ? 1u : 2u);
    if (variant != 1) return;

    if (p.trail_strip() != 0) {
        const mesh_instance strip(ctx, p.trail_strip());
        // Tracking without showing keeps the strip's vertices current while it is hidden, so it
        // does not appear with old positions.
        if (control_bits(ctx, p) & (control::trail_shown | control::trail_tracked)) {
            // Each ribbon keeps three cross-sections of two vertices; the newest is first.
            const skeleton_record s = gun_skeleton(ctx, o);
            const u32 r = strip.vertices();
            const u32 ribbon_points[2][2] = {{turret::muzzle_point_a, turret::trail_point_a},
                                             {turret::muzzle_point_b, turret::trail_point_b}};
            for (u32 ribbon = 0; ribbon < 2; ++ribbon) {
                // A cross-section is two vertices of 8 bytes, so three of them take 48 bytes and
                // the second ribbon starts at r + 48.
                const u32 base = r + 48 * ribbon;
                // The middle section must move to the oldest slot before the newest overwrites it;
                // the other order would leave the same section in both.
                call<mem_copy>(ctx, base + 32, base + 16, 16u);
                call<mem_copy>(ctx, base + 16, base, 16u);
                set_vertex(ctx, base + 8, mounted_gun_muzzle_point(ctx, s, ribbon_points[ribbon][0]));
                set_vertex(ctx, base, mounted_gun_muzzle_point(ctx, s, ribbon_points[ribbon][1]));
            }
        }
        const collision_body body(ctx, o.collision_body());
        const collision_prim strip_prim(ctx, body.prims() + collision_prim::record_size);
        const bool shown = (control_bits(ctx, p) & control::trail_shown) != 0;
        // Flags of 0 switch the strip's primitive off along with the mesh. The body's summary is
        // marked stale because the primitive may have changed.
        strip_prim.set_flags(shown ? (u16)trail_shown_size : (u16)0);
        body.set_summary((u16)(body.summary() | summary_stale));
        const u32 hidden = mesh_instance_bits::hidden;
        strip.set_flags(shown ? strip.flags() & ~hidden : strip.flags() | hidden);
        // The squared radii are 500 units with the strip shown and 240 without, so the object's
        // bounds cover the strip while it is out.
        o.set_radius_squared(shown ? trail_shown_radius_squared : trail_hidden_radius_squared);
    }
    if (control_bits(ctx, p) & control::beam) mounted_gun_beam_fire(ctx, l);
}

void mounted_gun_projectile_launch(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    if ((control_bits(ctx, p) & control::shot_cleared) == 0) return;
    u32 record = 0;
    // Takes the first record that is not busy. Address 0 means none was found, and the loop stops
    // as soon as record is set.
    for (u32 i = 0; i < mounted_gun_projectiles && record == 0; ++i)
        if ((projectile(ctx, p.projectile_address(i)).flags() & projectile_busy) == 0) record = p.projectile_address(i);
    if (record == 0) return;  // both busy: the shot stays cleared

    guest_frame_of<launch_frame> frame(ctx);
    call<sound_play>(ctx, launch_sound, 0u, o.position_address(0), 0u, 0);
    const u8 variant = entity_record(ctx, o.entity()).variant();
    const skeleton_record s = gun_skeleton(ctx, o);
    const short_vector source = frame->source();
    if (variant == 1) {
        const auto a = mounted_gun_muzzle_point(ctx, s, turret::muzzle_point_a);
        const auto b = mounted_gun_muzzle_point(ctx, s, turret::muzzle_point_b);
        for (u32 i = 0; i < 3; ++i) {
            arc_scratch_vector(ctx).set_v(i, a[i]);
            // Midpoint of the two muzzles. The shift up and back keeps the low 16 bits of the sum
            // as a signed value and halves it, rounding down: 100 + 51 gives 75, and -3 gives -2.
            source.set_v(i, (s16)(((s32)((u32)(a[i] + b[i]) << 16)) >> 17));
        }
        call<projectile_fire>(ctx, projectile(ctx, record), source, muzzle_matrix(ctx, s), 2u);
    } else if (variant == 0) {
        set_vertex(ctx, source.at, mounted_gun_muzzle_point(ctx, s, turret::muzzle_point_0));
        call<projectile_fire>(ctx, projectile(ctx, record), source, muzzle_matrix(ctx, s), 1u);
    }
    // Reached only when a record was free, so a request made while both are busy can still fire on
    // a later update.
    clear_control(ctx, p, control::shot_cleared);
}

void mounted_gun_beam_fire(guest_context& ctx, const mounted_gun_layout& l) {
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    if ((control_bits(ctx, p) & control::shot_cleared) == 0) return;
    guest_frame_of<beam_frame> frame(ctx);
    call<sound_play>(ctx, beam_sound, 0u, o.position_address(0), 0u, 0);
    call<screen_fade_start>(ctx, l.image.address(l.beam_fade));
    // Cleared only past the shot_cleared test, so a request made too early is kept, and one that
    // fires does not repeat.
    clear_control(ctx, p, control::beam);

    const skeleton_record s = gun_skeleton(ctx, o);
    const gte_matrix m16 = muzzle_matrix(ctx, s);
    const mesh_instance bolt(ctx, call<mesh_instance_from_asset>(ctx, l.image.address(l.bolt_asset), m16.at));
    call<mesh_instance_attach>(ctx, bolt, main_view(ctx), 0);
    bolt.set_depth_bias(bolt_depth_bias);
    const drift_block u(ctx, bolt.extra_area());
    // The third column of the muzzle's matrix is the firing direction, with 4096 as one. Both the
    // bolt's step and the ray's end are scaled from it, so they stay parallel.
    const s32 column[3] = {m16.m(2), m16.m(5), m16.m(8)};
    const gte_matrix placement(ctx, bolt.placement());
    for (u32 i = 0; i < 3; ++i) {
        u.set_step(i, (s16)((column[i] * bolt_step_scale) >> bolt_step_shift));
        // Starts the bolt half a step ahead of the muzzle: a column value of 4096 gives a step of
        // 600 and an offset of 300.
        const s16 half = (s16)(u.step(i) >> 1);
        arc_scratch_vector(ctx).set_v(i, half);
        placement.set_t(i, placement.t(i) + half);
    }

    const shot_record k = frame->shot();
    const auto muzzle = mounted_gun_muzzle_point(ctx, s, turret::muzzle_point_a);
    for (u32 i = 0; i < 3; ++i) {
        k.start().set_v(i, muzzle[i]);
        k.end().set_v(i, (s16)(muzzle[i] + ((column[i] * beam_reach_scale) >> beam_reach_shift)));
    }
    const u32 res = call<shot_ray_cast>(ctx, o, k, beam_cast_flags);
    const u32 struck = k.struck();
    // The test for 0 must come before the entity is read through struck. An object of the excluded
    // type takes no damage, but the bolt still ends with a puff there.
    if (res == 1 && struck != 0 &&
        entity_record(ctx, game_object(ctx, struck).entity()).type() != no_damage_type) {
        const damage_message d = hit_damage_message(ctx);
        d.set_flags(0);
        d.set_damage(beam_damage);
        d.set_damage_class(0);
        d.set_info(1);
        // The u16 casts stop a negative x from filling the upper half: x = -1, y = 2 packs to
        // 0x0002ffff.
        d.set_impact_xy((u32)(u16)k.hit().x() | (u32)(u16)k.hit().y() << 16);
        d.set_impact_z((u16)k.hit().z());
        call<object_post_hit>(ctx, o.at, game_object(ctx, struck), d);
    }
    if (res == 0) {
        // Ten frames at 600 units cover the ray's full 6000, so a miss lets the bolt fly the whole
        // reach. The puff's point and direction are left unset, as the flag is 0.
        bolt.set_countdown(bolt_miss_frames);
        u.set_puff_at_end(0);
        return;
    }
    const s16 d[3] = {(s16)(k.end().x() - k.start().x()), (s16)(k.end().y() - k.start().y()),
                      (s16)(k.end().z() - k.start().z())};
    const u32 distance = call<fixed_sqrt>(ctx, (s32)squares_sum(d));
    // Whole frames of flight plus one, so the countdown is at least 1: a distance of 1500 gives 2
    // + 1 = 3, and a distance of 0 gives 1.
    bolt.set_countdown((s32)guest_udiv(distance, (u32)bolt_speed).quot + 1);
    const collision_result hit = common_collision_result(ctx);
    for (u32 i = 0; i < 3; ++i) {
        // The normal comes from the shared collision result, whereas the point comes from the shot
        // record filled by the cast.
        u.puff_direction().set_v(i, hit.normal(i));
        u.set_puff_point(i, k.hit().v(i));
    }
    u.set_puff_at_end(1);
}
