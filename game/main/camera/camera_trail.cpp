// The camera trail: where the look-at source has been, kept as the control
// points of a uniform cubic B-spline whose head follows the source.
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
constexpr s32 trail_step_sq = 90000;  // a new point every 300 units
constexpr s32 walk_tolerance = 16;

// camera_trail_point_back's frame: the previous point of the walk.
struct walk_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, prev, 24);
    using guest_record::guest_record;
};

void copy_point(const short_vector& to, const short_vector& from) {
    for (u32 i = 0; i < 3; ++i) to.set_v(i, from.v(i));
}
}  // namespace

GUEST_FUNCTION(0x800193ac, camera_trail_update, (camera_state c, short_vector point) -> void) {
    charge(ctx, 30);
    const s16 n = c.trail_count();
    if (n > 0 && squared_distance(point, c.trail_point((u32)(n - 1))) > trail_step_sq)
        c.set_flag_bits(camera_flags::trail_point_wanted);
    if (c.has_flags(camera_flags::trail_point_wanted)) {
        c.clear_flag_bits(camera_flags::trail_point_wanted);
        if (n == 0) {
            call<camera_trail_add_slot>(ctx, c.at);
            call<camera_trail_set_head>(ctx, c.at, point);
            copy_point(c.trail_point(0), c.trail_point(1));
        }
        call<camera_trail_add_slot>(ctx, c.at);
    }
    if (c.trail_count() > 1) call<camera_trail_set_head>(ctx, c.at, point);
}

// One more recorded point; a full trail drops its oldest.
GUEST_FUNCTION(0x800194f0, camera_trail_add_slot, (camera_state c) -> void) {
    charge(ctx, 16);
    if (c.trail_count() == camera_trail_max)
        call<camera_trail_shift>(ctx, c.at, 2u, 1u);
    else
        c.set_trail_count((s16)(c.trail_count() + 1));
    const s32 n = c.trail_count();
    c.set_trail_span((s16)(n == 1 ? 4096 : guest_sdiv(4096, n - 1).quot));
}

GUEST_FUNCTION(0x80019574, camera_trail_set_head, (camera_state c, short_vector p) -> void) {
    charge(ctx, 12);
    const u32 n = (u32)c.trail_count();
    copy_point(c.trail_point(n), p);
    copy_point(c.trail_point(n + 1), p);
}

GUEST_FUNCTION(0x800195c8, camera_trail_shift, (camera_state c, s32 source, s32 dest) -> void) {
    charge(ctx, 12);
    const s32 n = c.trail_count();
    for (s32 j = dest; j <= n + 1; ++j) {
        charge(ctx, 8);
        const s32 from = j + (source - dest);
        if (from < 0 || from >= (s32)camera_trail_points) continue;
        copy_point(c.trail_point((u32)j), c.trail_point((u32)from));
    }
    if (dest == 1) copy_point(c.trail_point(0), c.trail_point(1));
}

GUEST_FUNCTION(0x80019840, camera_trail_reset, (camera_state c) -> void) {
    charge(ctx, 6);
    c.set_trail_count(0);
    c.set_flags((c.flags() | camera_flags::trail_point_wanted) & ~camera_flags::trail_mode);
}

// Walks back from the head by `length` of chord lengths a quarter segment
// apart, bisecting the last chord once it overshoots; 1 with the point in
// `out`. A walk whose step has halved to nothing can no longer move and
// answers 0.
GUEST_FUNCTION(0x80019654, camera_trail_point_back, (camera_state c, s32 length, short_vector p) -> u32) {
    charge(ctx, 30);
    const s32 n = c.trail_count();
    if (n < 3) return 0;
    guest_frame_of<walk_frame> frame(ctx);
    const auto spline_at = [&](u32 to, s32 t) {
        call<spline_path_bspline>(ctx, c.trail_address(), to, (u32)(n + 2), (u32)t, 3u);
    };
    s32 step = c.trail_span() / 4;
    const short_vector prev = frame->prev();
    spline_at(prev.at, 4096);
    s32 run = 0, t = 4096 - step;
    bool overshot = false;
    while (t >= 0) {
        charge(ctx, 20);
        spline_at(p.at, t);
        const s32 sum = run + (s32)call<fixed_sqrt>(ctx, (u32)squared_distance(p, prev));
        const s32 miss = sum - length;
        if (miss <= walk_tolerance && miss >= -walk_tolerance) return 1;
        if (sum > length) {
            overshot = true;
            t += step;
            step >>= 1;
        } else if (overshot) {
            step >>= 1;
        } else {
            run = sum;
            copy_point(prev, p);
        }
        if (step == 0) break;
        t -= step;
    }
    return 0;
}
