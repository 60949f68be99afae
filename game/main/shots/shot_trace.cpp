// Shot tracing: one segment tested against the objects and the level, the
// nearest hit applied (a weapon hit on an object; decal, impact particles and
// surface sound on a wall), then every further object whose bounding sphere
// the segment passes through given a damage event. shot_ray_cast makes the
// same two tests without any effect.
#include "game/kernel/draw_lists.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/model_data.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 object_hit_mark = 1, wall_hit_mark = 2;
constexpr u32 no_shot_flag = 0x20;        // flags C: not hit by shots
constexpr u32 segment_touch_bits = 3;     // a class segment test's contact bits
constexpr u32 sweep_test_mode = 25;

struct sweep_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, contact, 16);
    using guest_record::guest_record;
};

void copy_point(const short_vector& to, const collision_result& from) {
    to.set_x(from.point(0));
    to.set_y(from.point(1));
    to.set_z(from.point(2));
}

// The object test of both routines: the nearest object on the segment (the
// shooter left out); +32 names it or is 0.
bool object_test(guest_context& ctx, game_object shooter, shot_record shot, u32 kinds, u32 flags,
                 const collision_result& result) {
    if (call<ray_cast_objects>(ctx, shot.start().at, shot.end().at, kinds, 0u, 0u, shooter.at, result.at) == 0) {
        shot.set_struck(0);
        return false;
    }
    if (flags & shot_flags::shorten) copy_point(shot.end(), result);
    copy_point(shot.hit(), result);
    shot.set_struck(result.object());
    return true;
}

// The world test, unless the shot takes objects only.
bool world_test(guest_context& ctx, game_object shooter, shot_record shot, u32 flags, const collision_result& result) {
    if (flags & shot_flags::no_world) return false;
    if (call<world_query>(ctx, shot.start(), shot.end(), 0u, shot_world_exclude, 0u, shooter.at, result) == 0)
        return false;
    if (flags & shot_flags::shorten) copy_point(shot.end(), result);
    copy_point(shot.hit(), result);
    return true;
}

// The segment test of the sphere probe's class, or 0. The class table has a
// word for each of its classes only; a class beyond it has no test.
u32 probe_segment_test(guest_context& ctx, const model_face& probe) {
    const u32 kind = probe.face_class();
    if (kind >= draw_class_table.count) {
        log_printf("shot sweep: sphere probe of class %u has no segment test\n", kind);
        return 0;
    }
    const u32 record = draw_class_table(ctx, kind);
    const u32 test = record != 0 ? draw_class(ctx, record).segment_test() : 0;
    if (test == 0) log_printf("shot sweep: sphere probe class %u without a segment test\n", kind);
    return test;
}

// Every object whose bounding sphere the segment passes through, within the
// shot's range from its start, gets a damage event.
void sphere_sweep(guest_context& ctx, game_object shooter, shot_record shot, u32 weapon, u32 column) {
    const short_vector start = shot.start();
    const model_face probe(ctx, sphere_face_template);
    guest_frame_of<sweep_frame> frame(ctx);
    for (u32 at = object_list(ctx).next(); at != object_list.address; at = game_object(ctx, at).next()) {
        charge(ctx, 16);
        const game_object o(ctx, at);
        if (o.collision_body() == 0 || (o.flags_c() & no_shot_flag) != 0 || at == shooter.at) continue;
        const u16 kinds = collision_body(ctx, o.collision_body()).summary();
        if ((kinds & sweep_skipped) != 0 || (kinds & sweep_reachable) == 0) continue;

        const s32 dx = (s32)start.x() - o.centre(0), dy = (s32)start.y() - o.centre(1),
                  dz = (s32)start.z() - o.centre(2);
        const s32 d = (s32)call<fixed_sqrt>(ctx, dx * dx + dy * dy + dz * dz);
        const s32 r = (s32)call<fixed_sqrt>(ctx, (s32)shot.range_squared());
        if (r < d - (s16)o.radius()) continue;

        const u32 test = probe_segment_test(ctx, probe);
        if (test == 0) continue;
        probe.set_radius_squared((u32)o.radius_squared());
        for (u32 k = 0; k < 3; ++k) probe.set_centre(k, (s16)(o.centre(k) - (s16)o.position(k)));
        const u32 touch = call_address(ctx, test, probe.at, o.placement().at, shot.at, start.at, frame->contact().at,
                                       0u, sweep_test_mode);
        for (u32 k = 0; k < 3; ++k) probe.set_centre(k, 0);
        if (touch & segment_touch_bits) call<weapon_damage_event_post>(ctx, o, frame->contact(), weapon, column);
    }
}

}  // namespace

GUEST_FUNCTION(0x8006c7ac, shot_trace, (game_object shooter, shot_record shot, u32 weapon_word, u32 flags) -> u32) {
    charge(ctx, 60);
    const u32 weapon = weapon_word & 0xffff, column = weapon_word >> 16;
    const u32 kinds = (flags & shot_flags::wide_kinds) ? shot_kinds_wide : shot_kinds;
    const collision_result result = common_collision_result(ctx);

    u32 marks = object_test(ctx, shooter, shot, kinds, flags, result) ? object_hit_mark : 0;
    if (world_test(ctx, shooter, shot, flags, result)) marks = wall_hit_mark;

    if (marks == object_hit_mark && (flags & shot_flags::no_direct_hit) == 0) {
        call<weapon_hit_apply>(ctx, game_object(ctx, shot.struck()), shot.hit(), weapon, column);
    } else if (marks == wall_hit_mark) {
        call<decal_add>(ctx, result.at);
        if (flags & shot_flags::wall_effects) {
            call<particle_group_create>(ctx, shot_impact_particles, 0u, shot.hit().at);
            call<surface_sound_play>(ctx, (s16)weapon, result);
        }
    }

    sphere_sweep(ctx, shooter, shot, weapon, column);
    return marks;
}

GUEST_FUNCTION(0x8006cbb4, shot_ray_cast, (game_object shooter, shot_record shot, u32 flags) -> u32) {
    charge(ctx, 40);
    const collision_result result = common_collision_result(ctx);
    u32 marks = 0;
    s16 normal[3] = {};
    if (object_test(ctx, shooter, shot, shot_kinds_wide, flags, result)) {
        marks = object_hit_mark;
        for (u32 k = 0; k < 3; ++k) normal[k] = result.normal(k);
    }
    if (world_test(ctx, shooter, shot, flags, result)) marks = wall_hit_mark;
    if (marks == object_hit_mark)
        for (u32 k = 0; k < 3; ++k) result.set_normal(k, normal[k]);
    return marks;
}
