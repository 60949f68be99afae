// The pick along the aim line and the tracking of the acquired target: the
// nearest object hit before any world polygon, kept for a hold time when it
// leaves the line, flashed when acquired; the station view's simpler tracking.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/draw_list.h"
#include "game/records/game_object.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 candidate_without_health = 0x100000;  // flags A
constexpr u32 nothing = 0xffffffff;
constexpr u32 mode_coarse = segment_mode_sphere, mode_fine = segment_mode_body;
constexpr u16 lock_steps_max = 4;
constexpr s16 box_steps_closing = 15, box_steps_opening = -15;
constexpr u16 box_full = 4096;
constexpr u32 colour_mode_none = 0, colour_mode_flash = 1;

// target_pick's frame: the sphere test's placement, the aim line and the hit point.
struct pick_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size + 4 * short_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, placement, 16);
    GUEST_SUBRECORD(short_vector, start, 48);
    GUEST_SUBRECORD(short_vector, end, 56);
    GUEST_SUBRECORD(short_vector, direction, 64);
    GUEST_SUBRECORD(short_vector, hit, 72);
    using guest_record::guest_record;
};

// The tracking routines' frame: the word the pick writes its object into.
struct found_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 + 4;
    GUEST_FIELD(u32, found, 16);
    using guest_record::guest_record;
};

// The segment test of a shape's kind, or 0. The kind table has one word per
// kind for three kinds; a larger kind would index past it, so it has no test.
u32 kind_segment_test(guest_context& ctx, u32 shape) {
    const u32 kind = model_face(ctx, shape).face_class();
    if (kind >= draw_class_table.count) {
        log_printf("target_pick: shape %08x of kind %u has no segment test\n", shape, kind);
        return 0;
    }
    const u32 record = draw_class_table(ctx, kind);
    return record != 0 ? draw_class(ctx, record).segment_test() : 0;
}

// The aim line's start and direction: the camera's in the scope, else bone 4
// of the sighting object's model. False when there is none to read.
bool aim_line(guest_context& ctx, const short_vector& start, const short_vector& direction) {
    const scope_state_record scope = scope_state(ctx);
    if (scope.mode() == scope_mode::hero) {
        const gte_matrix camera(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
        for (u32 k = 0; k < 3; ++k) start.set_v(k, (s16)camera.t(k));
        call<matrix_apply_short>(ctx, camera, scope.aim_direction_address(0), direction);
        return true;
    }
    const u32 sighting = scope.object();
    if (sighting == 0) return false;
    const u32 model = game_object(ctx, sighting).model_instance();
    if (model == 0) return false;
    const skeleton_record skeleton(ctx, model_instance(ctx, model).skeleton());
    if (skeleton.at == 0 || skeleton.bone_count() <= target_bone) return false;
    const gte_matrix bone = bone_record(ctx, skeleton.bones() + bone_record::record_size * target_bone).world();
    for (u32 k = 0; k < 3; ++k) {
        start.set_v(k, (s16)bone.t(k));
        direction.set_v(k, bone.m(3 * k + 2));
    }
    return true;
}

bool flash_possible(guest_context& ctx, const game_object& o) {
    return o.model_instance() != 0 && model_instance(ctx, o.model_instance()).view_item() != 0 && o.colour() != 0;
}
}  // namespace

GUEST_FUNCTION(0x80041980, target_pick, (u32 current, u32 found_slot) -> u32) {
    charge(ctx, 40);
    guest_frame_of<pick_frame> f(ctx);
    const target_lock_record lock = target_lock(ctx);
    u32 best = nothing, world = nothing, met = 0;
    const gte_matrix m = f->placement();
    for (u32 k = 0; k < 9; ++k) m.set_m(k, (k % 4 == 0) ? 4096 : 0);
    const short_vector start = f->start(), end = f->end(), hit = f->hit();

    // Without an aim line nothing is picked and the distance stays; the
    // current target is still looked for, so a held target is not lost.
    const bool line = aim_line(ctx, f->start(), f->direction());
    if (line) {
        for (u32 k = 0; k < 3; ++k) end.set_v(k, (s16)(start.v(k) + 2 * f->direction().v(k)));
        const collision_result result = common_collision_result(ctx);
        if (call<world_query>(ctx, start, end, 0u, target_aim_exclude, 0u, 0u, result) == 1) {
            u32 sum = 0;
            for (u32 k = 0; k < 3; ++k) {
                const s32 d = (s16)(result.point(k) - start.v(k));
                sum += (u32)(d * d);
            }
            world = sum;
        }
    }

    const model_face sphere(ctx, sphere_face_template);
    for (u32 at = object_list(ctx).next(); at != object_list.address; at = game_object(ctx, at).next()) {
        charge(ctx, 14);
        const game_object o(ctx, at);
        if (at == current) met = 1;
        if (!line) continue;
        if (!o.has_flags_a(candidate_without_health) && o.health() < 1) continue;
        if (o.radius_squared() == 0) continue;
        sphere.set_radius_squared((u32)o.radius_squared());
        for (u32 k = 0; k < 3; ++k) m.set_t(k, o.centre(k));
        const u32 coarse = kind_segment_test(ctx, sphere.at);
        if (coarse == 0 ||
            (call_address(ctx, coarse, sphere.at, m.at, end.at, start.at, hit.at, 0u, mode_coarse) & segment_hit_bits) == 0)
            continue;
        if (o.collision_body() == 0) {
            const u32 d = halfword_squared_distance(start, hit);
            if (d < best) {
                best = d;
                target_pick_nearest.set(ctx, at);
            }
            continue;
        }
        const collision_body body(ctx, o.collision_body());
        for (u32 i = body.prim_count(); i-- > 0;) {
            charge(ctx, 10);
            const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
            if (p.flags() & prim_bits::disabled) continue;
            const u32 test = kind_segment_test(ctx, p.face());
            if (test == 0) continue;
            if ((call_address(ctx, test, p.face(), p.transform(), end.at, start.at, hit.at, 0u, mode_fine) &
                 segment_hit_bits) == 0)
                continue;
            const u32 d = halfword_squared_distance(start, hit);
            if (d < best) {
                best = d;
                target_pick_nearest.set(ctx, at);
            }
        }
    }

    u32 picked = 0;
    if (best < world) {
        lock.set_aim_distance((s16)call<fixed_sqrt>(ctx, (s32)best));
        picked = target_pick_nearest(ctx);
    } else if (world != nothing) {
        lock.set_aim_distance((s16)call<fixed_sqrt>(ctx, (s32)world));
    }
    guest_write32(ctx, found_slot, picked);
    if (lock.aim_distance() < target_aim_distance_min) lock.set_aim_distance(target_aim_distance_min);
    return met;
}

GUEST_FUNCTION(0x8004170c, target_track, () -> void) {
    charge(ctx, 30);
    guest_frame_of<found_frame> f(ctx);
    const target_lock_record lock = target_lock(ctx);
    const u32 met = call<target_pick>(ctx, lock.target(), f->found_address());
    if (lock.hold_count() != 0) lock.set_hold_count((u16)(lock.hold_count() - 1));
    u32 found = f->found();
    if (found == 0 && lock.target() != 0 && lock.hold_count() != 0) {
        // Held: kept while alive and in the list, else dropped without the release.
        if (met && game_object(ctx, lock.target()).life_state() >= 0) {
            found = lock.target();
        } else {
            lock.set_hold_count(0);
            lock.set_target(0);
        }
    }
    if (found == 0) {
        if (lock.hold_count() == 0) {
            if (lock.target() != 0) {
                // A target that left the object list is not touched.
                const game_object t(ctx, lock.target());
                if (met && lock.flash_count() != 0 && flash_possible(ctx, t))
                    call<object_colour_update>(ctx, t, colour_mode_none, 0u, 0u);
                lock.set_box_steps(box_steps_opening);
                lock.set_target(0);
            }
            lock.set_lock_steps(0);
        }
        return;
    }
    const game_object F(ctx, found);
    const u32 k = class_descriptor(ctx, F.class_desc()).damage_column();  // the flash colour index here
    if (found == lock.target()) {
        if (lock.lock_steps() < lock_steps_max) lock.set_lock_steps((u16)(lock.lock_steps() + 1));
    } else {
        lock.set_target(found);
        lock.set_lock_steps(0);
        lock.set_hold_count((u16)target_hold_frames(ctx));
        lock.set_flash_count(k != 0 ? target_flash_frames(ctx) : 0);
        lock.set_box_size(box_full);
        lock.set_box_steps(box_steps_closing);
        lock.set_health_steps(0);
        lock.set_box_intensity(0);
        lock.set_health_seen(F.health());
    }
    const s32 c = lock.flash_count();
    if (c != 0) {
        const s32 period = target_flash_period(ctx);
        // A period of 0 gives no flash; the count still runs down.
        if (period != 0 && guest_sdiv(c, period).rem == 0 && flash_possible(ctx, F))
            call<object_colour_update>(ctx, F, colour_mode_flash, target_flash_colours + 8 * k,
                                       (u32)guest_sdiv(period, 2).quot);
        lock.set_flash_count((s16)(c - 1));
    }
}

GUEST_FUNCTION(0x80041f08, target_track_station, () -> void) {
    charge(ctx, 24);
    guest_frame_of<found_frame> f(ctx);
    const target_lock_record lock = target_lock(ctx);
    call<target_pick>(ctx, lock.target(), f->found_address());
    const u32 found = f->found();
    if (found != 0) {
        if (found == lock.target()) return;
        lock.set_lock_steps(0);
        lock.set_bracket_target((u16)(hud_image(ctx, station_image::sight).width() >> 1));
        call<hud_text_set>(ctx, lock.name_text(), text_table(ctx, target_text_station));
        lock.set_target(found);
        return;
    }
    // The brackets spread out to the frame whether or not a target was lost.
    if (lock.target() != 0) lock.set_station_release_mark(target_station_release(ctx));
    lock.set_target(0);
    lock.set_lock_steps(0);
    lock.name_text().set_text_start(0);
    lock.set_bracket_target(hud_image(ctx, station_image::frame).width());
}
