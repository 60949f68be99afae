// Object tracks: the current object travels along a list of points (steering,
// straight or spline segments) or a chain of the area's link curves, by
// feeding its motion record with a target, a look point and angles each frame.
#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_header.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/track_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

#include <algorithm>

namespace {

// Raised by point_passed in the frame a point is reached, and dropped by the next track_move_frame
// that gets past its early exits. A finished track exits before that, so the bit then stays as the
// last running frame left it.
constexpr u32 flag_e_point_passed = 0x200;
constexpr u32 flag_e_on_track = 0x10000;
constexpr u32 flag_e_cleared_at_reset = 0x200000;

// Argument flags of object_track_move.
namespace move_arg {
// Read only by link_curves_step; the spline and straight steps test no_turn for the same choice.
constexpr u32 curve_no_turn = 0x8;
constexpr u32 no_turn = 0x8000;
// Wins over alternate when both are given, because every choice between the two tests this bit
// first.
constexpr u32 scaled_speed = 0x40000;
// Selects the backward or alternate speed, and on link curves also turns the look direction round.
constexpr u32 alternate = 0x80000;
constexpr u32 keep_height = 0x100000;
constexpr u32 pitch_leans = 0x200000;
constexpr u32 pitch_follows = 0x400000;
constexpr u32 roll_banks = 0x800000;
constexpr u32 level_out = 0x1000000;
// Spline only: the speed is taken directly as progress per frame (4096 to a segment) instead of
// being divided by the segment's length.
constexpr u32 step_is_speed = 0x2000000;
}  // namespace move_arg

// Multiplies as unsigned so that a large difference wraps instead of overflowing a signed product.
s32 square(s32 v) { return (s32)((u32)v * (u32)v); }
// The factor has 20 fraction bits: 0xe8000 is 0.90625 and 0xe0000 is 0.875, so 100 with 0xe8000
// gives 90. The shift rounds down, which takes negative values away from zero: -10 gives -9.06 and
// comes out as -10 again.
s32 fixed_product(s32 a, u32 factor) { return (s32)((u32)a * factor) >> 20; }

// The track frame's working view: object, its track and motion, the speed
// table and the argument.
struct track_move {
    guest_context& ctx;
    game_object obj;
    track_record t;
    motion_record m;
    // Built on address 0 and unusable until track_move_frame has checked the motion type and
    // pointed it at the motion's parameters.
    motion_params p;
    u32 type;
    u32 arg;
    s32 speed;

    void set_flags(u32 v) const { t.set_flags(v); }
    u32 flags() const { return t.flags(); }
    void commands_or(u32 bits) const { m.set_commands(m.commands() | bits); }
    // Only the low 16 bits of the object's position, to match the s16 coordinates of points and
    // targets.
    s16 pos(u32 axis) const { return (s16)obj.position(axis); }
    void point_passed() const { obj.set_flags_e(obj.flags_e() | flag_e_point_passed); }
    // The type is tested first, so the parameter record is asked for this flyer setting only when
    // it belongs to a flyer.
    bool free_flight() const { return type == motion_type::flyer && p.free_flight(); }
    // Reads the point at the current segment, so call it only after the segment has been advanced
    // and wrapped back into the list.
    void note_point_value() const { t.set_current(t.point(t.segment()).value()); }

    // The end of the point list, or of the curve chain.
    u32 track_end() const {
        // Returns 1 when the track is over and 0 when frames must go on. With level_out the
        // segment stays equal to the count; that holds because the levelling branch of
        // track_move_frame returns before a point is read.
        if (flags() & track_bits::loop) {
            t.set_segment(0);
            return 0;
        }
        m.set_commands(m.commands() & ~0x1000000u);
        if (arg & move_arg::level_out) {
            set_flags(flags() | track_bits::levelling);
            return 0;
        }
        set_flags(flags() | track_bits::finished);
        return 1;
    }
};

// link_curves_step's frame: the curve's tangent and the point to look at.
struct curve_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(long_vector, tangent, 24);
    GUEST_SUBRECORD(long_vector, look, 40);
    using guest_record::guest_record;
};

// straight_step's frame: the direction to the point.
struct straight_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, direction, 16);
    using guest_record::guest_record;
};

// Each of the four steps handles one frame and returns 1 once the track has ended, 0 while it goes
// on, which includes the frame that hands over to levelling.
u32 link_curves_step(track_move& w);
u32 spline_step(track_move& w);
u32 straight_step(track_move& w);
u32 steering_step(track_move& w);

// One frame of the track: pick the speed, finish any levelling, settle the starting point, then
// hand over to the step for the track's mode. The order matters, since nearest_start must choose
// the segment before not_started compares that segment's point with the start. The steps only
// write targets, angles and commands into the motion record; they don't move the object
// themselves.
u32 track_move_frame(guest_context& ctx, u32 arg) {
    game_object obj(ctx, current_object(ctx));
    // Answers 1, as for a finished track, so a caller waiting for the end doesn't wait forever.
    if (obj.track() == 0 || obj.motion() == 0) {
        log_printf("object_track_move: object %08x has no track or no motion record\n", obj.at);
        return 1;
    }
    class_descriptor cls(ctx, obj.class_desc());
    track_move w{ctx, obj, track_record(ctx, obj.track()), motion_record(ctx, obj.motion()),
                 motion_params(ctx, 0), cls.motion_type(), arg, 0};
    if (w.flags() & track_bits::finished) return 1;
    if (w.type != motion_type::walker && w.type != motion_type::flyer) return 1;
    w.p = motion_params(ctx, w.m.params());
    // Scale factors have 12 fraction bits: a factor of 6144 with a speed of 20 gives 122880 >> 12
    // = 30.
    if (w.type == motion_type::walker)
        w.speed = (arg & move_arg::scaled_speed) ? (s32)((u32)w.p.scale_factor() * (u32)(s32)w.p.forward_speed()) >> 12
                  : (arg & move_arg::alternate)  ? w.p.backward_speed()
                                                 : w.p.forward_speed();
    else
        w.speed = (arg & move_arg::scaled_speed) ? (s32)((u32)w.p.flyer_scale() * (u32)(s32)w.p.flyer_speed()) >> 12
                  : (arg & move_arg::alternate)  ? w.p.flyer_alternate_speed()
                                                 : w.p.flyer_speed();
    // Cleared before any of the modes run, so a mark found after the call was made in this frame.
    obj.set_flags_e(obj.flags_e() & ~flag_e_point_passed);

    // Levelling out after the end: pitch and roll ease back to 0.
    if (w.flags() & track_bits::levelling) {
        const s16 pitch = w.m.angle(0), roll = w.m.angle(2);
        // Both angles must be within 10 of zero before they are snapped. Easing alone would not
        // get there from below, because -11 eases to -10 and -10 stays at -10.
        if (pitch > -11 && pitch < 11 && roll > -11 && roll < 11) {
            w.m.set_angle(0, 0);
            w.m.set_angle(2, 0);
            w.commands_or(motion_cmd::rebuild);
            w.set_flags((w.flags() | track_bits::finished) & ~track_bits::levelling);
            return 1;
        }
        // Eases from the previous angle, not the one just read: 100 becomes 90, then 81 if that
        // result is fed back.
        w.m.set_angle(0, (s16)fixed_product(w.m.previous_angle(0), 0xe8000));
        w.m.set_angle(2, (s16)fixed_product(w.m.previous_angle(2), 0xe8000));
        w.commands_or(motion_cmd::rebuild);
        return 0;
    }
    // Taken before the point modes because these tracks index a list of entries, not points;
    // nearest_start, not_started and snap play no part in them.
    if (w.flags() & track_bits::link_curves) return link_curves_step(w);

    // Point modes: the nearest point, once.
    if (w.flags() & track_bits::nearest_start) {
        s32 best = 0;
        u32 best_index = 0;
        // Runs from the last point down with a strict compare, so of two equally near points the
        // one with the higher index wins. The last point seeds the best distance, and an empty
        // list leaves index 0.
        for (u32 i = w.t.count(); i-- > 0;) {
            charge(ctx, 14);
            track_point pt = w.t.point(i);
            s32 d = square((s16)(pt.pos(0) - w.pos(0))) + square((s16)(pt.pos(1) - w.pos(1))) +
                    square((s16)(pt.pos(2) - w.pos(2)));
            if (i + 1 == w.t.count() || d < best) best = d, best_index = i;
        }
        w.t.set_segment((u16)best_index);
        w.set_flags(w.flags() & ~track_bits::nearest_start);
    }
    // The first frame: the start position or the snap decides whether the
    // current point is already reached.
    if (w.flags() & track_bits::not_started) {
        w.set_flags((w.flags() & ~track_bits::not_started) | track_bits::segment_begun);
        track_point pt = w.t.point(w.t.segment());
        bool reached;
        // The object is put on the point at once and the start moved there too. That leaves no
        // stretch from the start to cover, hence from_start is dropped with snap.
        if (w.flags() & track_bits::snap) {
            for (u32 a = 0; a < 3; ++a) {
                w.m.set_target(a, pt.pos(a));
                w.t.set_start(a, pt.pos(a));
            }
            w.commands_or(motion_cmd::place_and_stop);
            w.set_flags(w.flags() & ~(track_bits::snap | track_bits::from_start));
            reached = true;
        } else {
            // The start is the position object_track_reset saved, so an object that began exactly
            // on the point doesn't travel to it.
            reached = w.t.start(0) == pt.pos(0) && w.t.start(1) == pt.pos(1) && w.t.start(2) == pt.pos(2);
        }
        // Only the segment advances in this frame; travel begins in the next one. A list of one
        // point ends here, or returns to segment 0 when it loops.
        if (reached) {
            w.t.set_segment((u16)(w.t.segment() + 1));
            if (w.t.segment() < w.t.count()) return 0;
            return w.track_end();
        }
    }
    // Spline is tested first and so wins if both bits are set; with neither, the track is steered.
    if (w.flags() & track_bits::spline) return spline_step(w);
    if (w.flags() & track_bits::straight) return straight_step(w);
    return steering_step(w);
}

// Link curves: each list entry names a type-2 entry whose four control points
// make one cubic Bezier segment; bit 15 of an index runs it backwards.
u32 link_curves_step(track_move& w) {
    guest_context& ctx = w.ctx;
    guest_frame_of<curve_frame> f(ctx);
    const long_vector tangent = f->tangent(), look = f->look();
    // The list is a plain array of u16 entry indices.
    const u32 list = w.t.entries();
    const u16 e = guest_read16(ctx, list + 2 * w.t.segment());
    const bool backwards = (e & 0x8000) != 0;
    const s32 progress = w.t.progress();
    // Valid progress is 0 to 255. This catches a backwards segment whose last step went below 0,
    // and that frame sets no new target.
    if ((backwards && progress < 0) || (!backwards && progress > 255)) goto segment_end;
    {
        const area_link entry(ctx, call<area_link_entry>(ctx, e));
        map_data level(ctx, level_data_pointer(ctx));
        // The current map's header gives the area number that picks the group within the level's
        // link table.
        const s32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
        const link_group g = table_entry<link_group>(ctx, level_group_table(ctx, level.link_groups()).groups(), (u32)area);
        // Stored by axis and then by control point, because the curve routines take the four
        // values of one axis at a time.
        s16 c[3][4];
        for (u32 k = 0; k < 4; ++k) {
            // The entry's four vertex indices are a plain array of s16.
            const s32 index = (s16)guest_read16(ctx, entry.vertices() + 2 * k);
            const short_vector vertex = table_entry<short_vector>(ctx, g.vertices(), (u32)index);
            for (u32 a = 0; a < 3; ++a) c[a][k] = vertex.v(a);
        }
        // Scales progress to the curve parameter: 128 becomes 2048, and the largest value, 255,
        // becomes 4080. Backwards entries use the same control points and simply count the
        // parameter down.
        const u32 t = (u32)(progress * 16);
        for (u32 a = 0; a < 3; ++a) {
            // Feeding the object's own height back as the target keeps the curve from moving it up
            // or down.
            if (a == 1 && (w.arg & move_arg::keep_height)) {
                w.m.set_target(1, w.pos(1));
                continue;
            }
            w.m.set_target(a, (s16)call<bezier_cubic>(ctx, c[a][0], c[a][1], c[a][2], c[a][3], t));
        }
        if (w.arg & move_arg::curve_no_turn) {
            w.commands_or(motion_cmd::place);
        } else {
            // The normalised tangent is added to the object's position to make a point just ahead
            // on the curve, or behind it with alternate. The angles are then worked out from the
            // position toward that point.
            for (u32 a = 0; a < 3; ++a)
                tangent.set_v(a, (s32)call<bezier_tangent>(ctx, c[a][0], c[a][1], c[a][2], c[a][3], t));
            call<vector_normalize_scaled>(ctx, tangent, tangent);
            for (u32 a = 0; a < 3; ++a) {
                s32 v = tangent.v(a);
                if (w.arg & move_arg::alternate) v = -v;
                w.m.set_aim(a, w.obj.position(a) + v);
                look.set_v(a, w.m.aim(a));
            }
            call<angles_toward_point>(ctx, w.obj.position_address(0), look, w.m.angle_address(0), 1);
            w.commands_or(motion_cmd::place | motion_cmd::rebuild);
        }
        const s32 next = backwards ? progress - w.t.step() : progress + w.t.step();
        w.t.set_progress(next);
        // A forward segment that reaches 256 falls through and ends in this frame. A backwards one
        // always returns here and, once below 0, ends at the check at the top of the next frame.
        if (next < 256) return 0;
    }
segment_end:
    w.point_passed();
    w.t.set_segment((u16)(w.t.segment() + 1));
    // Finishes directly rather than through track_end, so the loop bit and level_out have no
    // effect on link curves.
    if (w.t.segment() >= w.t.count()) {
        w.set_flags(w.flags() | track_bits::finished);
        return 1;
    }
    const bool next_backwards = (guest_read16(ctx, list + 2 * w.t.segment()) & 0x8000) != 0;
    // The new segment begins one step in: with a step of 16, at 16 forwards or at 240 backwards.
    w.t.set_progress(next_backwards ? 256 - w.t.step() : w.t.step());
    return 0;
}

// Catmull-Rom spline through the points.
u32 spline_step(track_move& w) {
    guest_context& ctx = w.ctx;
    const u32 seg = w.t.segment(), count = w.t.count();
    const bool loop = (w.flags() & track_bits::loop) != 0;
    auto point = [&](u32 i, u32 a) { return w.t.point(i).pos(a); };
    s16 c[3][4];  // P0..P3 by axis
    for (u32 a = 0; a < 3; ++a) {
        const s16 start = w.t.start(a);
        // The segment runs from P1 to P2, and P2 is the current point, the one being approached.
        // These are first values, which the cases below replace near the ends of the list.
        c[a][2] = point(seg, a);
        c[a][3] = point(seg + 1, a);
        c[a][1] = point(seg - 1, a);
        c[a][0] = point(seg - 2, a);
        // The stretch from the saved start to the current point, which nearest_start may have set
        // to any index; the points before it in the list must not shape this curve.
        if (w.flags() & track_bits::from_start) {
            c[a][0] = c[a][1] = start;
        } else if (seg < 2 && !loop) {
            c[a][0] = start;
            if (seg == 0) c[a][1] = start;
        } else if (seg < 2) {
            // A loop takes the missing neighbours from the end of the list: with 5 points and
            // segment 0, P0 to P3 are points 3, 4, 0 and 1.
            if (seg == 1) c[a][0] = point(count - 1, a);
            else c[a][0] = point(count - 2, a), c[a][1] = point(count - 1, a);
        }
        // Past the last point a loop bends toward point 0, while an open track repeats its end
        // point.
        if (seg + 1 >= count) c[a][3] = loop ? point(0, a) : c[a][2];
    }
    const u32 t = (u32)w.t.progress();
    auto curve = [&](u32 a) { return (s16)call<catmull_rom>(ctx, c[a][0], c[a][1], c[a][2], c[a][3], t); };
    w.m.set_target(0, curve(0));
    w.m.set_target(2, curve(2));
    // Only flyers follow the curve's height; walkers keep the height they have.
    w.m.set_target(1, w.type == motion_type::flyer && !(w.arg & move_arg::keep_height) ? curve(1) : w.pos(1));

    if (w.arg & move_arg::no_turn) {
        w.commands_or(motion_cmd::place);
    } else {
        s32 tan[3];
        for (u32 a = 0; a < 3; ++a) tan[a] = (s32)call<catmull_rom_tangent>(ctx, c[a][0], c[a][1], c[a][2], c[a][3], t);
        const s16 yaw = (s16)call<angle_from_xy>(ctx, tan[0], tan[2]);
        s16 pitch = 0;
        if (w.arg & move_arg::pitch_follows) {
            // Pitch comes from the tangent's vertical part against its horizontal length, with the
            // sign of the vertical part turned.
            pitch = (s16)call<angle_from_xy>(ctx, -tan[1], call<fixed_sqrt>(ctx, square(tan[0]) + square(tan[2])));
        } else if (w.arg & move_arg::pitch_leans) {
            s32 d2 = 0;
            for (u32 a = 0; a < 3; ++a) d2 += square((s16)(w.m.whole_position(a) - w.pos(a)));
            const s32 d = (s32)call<fixed_sqrt>(ctx, d2);
            // Keeps 7/8 of the last pitch and takes off half the distance between the motion's
            // position and the object's: a pitch of 80 and a distance of 40 give 70 - 20 = 50.
            pitch = (s16)(fixed_product(w.m.previous_angle(0), 0xe0000) - (d >> 1));
        }
        if (w.arg & move_arg::roll_banks) {
            // Half of this frame's change of yaw is added to 7/8 of the last roll, so the roll
            // builds up through a bend and dies away after it. Without roll_banks the roll is not
            // written.
            const s32 turn = (s32)call<angle_difference>(ctx, (u32)(s32)yaw, (u32)(s32)w.m.previous_angle(1));
            w.m.set_angle(2, (s16)((turn >> 1) + fixed_product(w.m.previous_angle(2), 0xe0000)));
        }
        w.m.set_angle(0, pitch);
        w.m.set_angle(1, yaw);
        w.commands_or(motion_cmd::place | motion_cmd::rebuild);
    }
    // A step of 0 means it has not been worked out for this segment yet. It is derived once, from
    // the straight distance between P1 and P2: a speed of 20 over a length of 400 gives 81920 /
    // 400 = 204, so the segment takes 21 frames.
    if (w.t.step() == 0) {
        if (w.arg & move_arg::step_is_speed) {
            w.t.set_step(w.speed);
        } else {
            s32 d2 = 0;
            for (u32 a = 0; a < 3; ++a) d2 += square((s16)(c[a][2] - c[a][1]));
            const s32 length = (s32)call<fixed_sqrt>(ctx, d2);
            // Two equal points have no length to divide by; full progress ends the segment in this
            // same frame.
            if (length == 0) w.t.set_progress(4096);
            else w.t.set_step(guest_sdiv((s32)((u32)w.speed << 12), length).quot);
        }
    }
    w.t.set_progress(w.t.progress() + w.t.step());
    // Progress beyond 4096 is dropped, not carried over, so each segment starts exactly on its
    // first point.
    if (w.t.progress() >= 4096) {
        w.point_passed();
        if (w.flags() & track_bits::from_start) {
            w.set_flags(w.flags() & ~track_bits::from_start);
            w.t.set_progress(0);
            w.t.set_step(0);
        }
        w.t.set_segment((u16)(seg + 1));
        w.set_flags(w.flags() | track_bits::segment_begun);
        w.t.set_progress(0);
        if (w.t.segment() >= count) {
            if (!loop) return w.track_end();
            w.t.set_segment(0);
        }
        w.note_point_value();
        // Makes the next segment derive its own step, since its length may differ.
        w.t.set_step(0);
    }
    w.set_flags(w.flags() & ~track_bits::segment_begun);
    return 0;
}

// Straight to each point at the motion's current speed.
u32 straight_step(track_move& w) {
    guest_context& ctx = w.ctx;
    guest_frame_of<straight_frame> f(ctx);
    const short_vector dir = f->direction();
    const track_point T = w.t.point(w.t.segment());
    const bool flat = (w.arg & move_arg::keep_height) != 0;
    if (w.free_flight() && !(w.arg & move_arg::no_turn)) {
        w.commands_or(motion_cmd::turn_to_aim);
        // The aim is set only as a segment begins, as far beyond the point as the object is before
        // it: from 40 toward 100 it is 160. The object therefore doesn't run out of direction as
        // it comes up to the point.
        if (w.flags() & track_bits::segment_begun)
            for (u32 a = 0; a < 3; ++a) w.m.set_aim(a, 2 * (s32)T.pos(a) - w.obj.position(a));
    }
    if (w.flags() & track_bits::segment_begun)
        w.set_flags(w.flags() & ~track_bits::segment_begun);
    else
        w.commands_or(0x1000000);
    s16 d[3];
    for (u32 a = 0; a < 3; ++a) d[a] = (s16)(T.pos(a) - w.pos(a));
    // When the height is kept it must not count in the distance, or a point above or below could
    // never be reached.
    const s32 dist2 = square(d[0]) + square(d[2]) + (flat ? 0 : square(d[1]));
    const s32 v = w.m.speed();
    // Compares squares to save a square root. Once the point is no further than one frame's
    // travel, the target becomes the point itself, so the object can't overshoot it.
    if (square(v) < dist2) {
        for (u32 a = 0; a < 3; ++a) dir.set_v(a, d[a]);
        call<vector_normalize_short_scaled>(ctx, dir, dir);
        for (u32 a = 0; a < 3; ++a) {
            if (a == 1 && flat) continue;
            const s32 n = dir.v(a);
            // The direction has 12 fraction bits: a component of 2048 at speed 30 moves that axis
            // by 15.
            w.m.set_target(a, (s16)(w.pos(a) + ((s32)((u32)n * (u32)v) >> 12)));
        }
    } else {
        for (u32 a = 0; a < 3; ++a)
            if (!(a == 1 && flat)) w.m.set_target(a, T.pos(a));
        w.point_passed();
        w.set_flags(w.flags() | track_bits::segment_begun);
        w.t.set_segment((u16)(w.t.segment() + 1));
        if (w.t.segment() >= w.t.count()) {
            // Loops are wrapped here, so track_end is reached only on an open track.
            if (!(w.flags() & track_bits::loop)) return w.track_end();
            w.t.set_segment(0);
        }
        w.note_point_value();
    }
    w.commands_or((w.arg & move_arg::scaled_speed) ? 0x81u : 0x1u);
    w.set_flags(w.flags() & ~track_bits::segment_begun);
    return 0;
}

// Steering: the motion walks or flies toward each point in turn.
u32 steering_step(track_move& w) {
    guest_context& ctx = w.ctx;
    const track_point T = w.t.point(w.t.segment());
    s32 d[3];
    for (u32 a = 0; a < 3; ++a) d[a] = (s16)(T.pos(a) - w.pos(a));
    // Any result from 0 up comes from track_end and must be returned at once: the segment is then
    // past the list, and note_point_value would read beyond it.
    auto next_point = [&]() -> s32 {  // -1 when the track goes on
        w.t.set_segment((u16)(w.t.segment() + 1));
        w.point_passed();
        if (w.t.segment() >= w.t.count()) {
            if (!(w.flags() & track_bits::loop)) return (s32)w.track_end();
            w.t.set_segment(0);
        }
        return -1;
    };
    if (w.free_flight()) {
        for (u32 a = 0; a < 3; ++a) w.m.set_target(a, T.pos(a));
        // Replaces the whole command word, whereas the other steering branch adds its bits to
        // those already there.
        w.m.set_commands(motion_cmd::forward);
        const s32 d2 = square(d[0]) + square(d[1]) + square(d[2]);
        // Arrival is judged by the plain flyer speed, whatever speed the argument selected.
        if ((s32)call<fixed_sqrt>(ctx, d2) < w.p.flyer_speed()) {
            s32 r = next_point();
            if (r >= 0) return (u32)r;
        }
        return 0;
    }
    for (u32 a = 0; a < 3; ++a) w.m.set_aim(a, T.pos(a));
    s32 g = 0;
    if (w.type == motion_type::flyer) {
        g = w.p.flyer_dead_zone();
        // A height difference inside the dead zone counts as none. Outside it a vertical command
        // is given and the zone is added to the arrival radius: with a zone of 8, a difference of
        // 5 becomes 0, while -20 stays and widens the radius by 8.
        if ((d[1] >= 0 && d[1] < g) || (d[1] < 0 && -g < d[1])) {
            d[1] = 0;
            g = 0;
        } else {
            w.commands_or(d[1] >= 0 ? 0x20000u : 0x10000u);
        }
    }
    w.commands_or(motion_cmd::turn_to_aim | ((w.arg & move_arg::scaled_speed) ? 0x88u
                                             : (w.arg & move_arg::alternate)  ? 0x10u
                                                                              : 0x8u));
    const s32 d2 = square(d[0]) + square(d[1]) + square(d[2]);
    // A walker's height difference counts in full here, so a point must lie within its speed of
    // the walker's own height to be reached.
    if (d2 < square(w.speed + g)) {
        // The mask keeps the vertical and movement bits that may have been set above. The object
        // is placed on the point's x and z but at its own height.
        w.m.set_commands((w.m.commands() & 0x30298) | motion_cmd::place_and_stop);
        w.m.set_target(0, T.pos(0));
        w.m.set_target(1, w.pos(1));
        w.m.set_target(2, T.pos(2));
        w.set_flags(w.flags() | track_bits::segment_begun);
        s32 r = next_point();
        if (r >= 0) return (u32)r;
        w.note_point_value();
    }
    w.set_flags(w.flags() & ~track_bits::segment_begun);
    return 0;
}

}  // namespace

// Must come before object_track_append, which adds to whatever count it finds. The flags are
// replaced, not merged, so marks from the previous track go unless they are passed in or belong to
// reset_marks.
GUEST_FUNCTION(0x80050354, object_track_reset, (u32 flags) -> void) {
    charge(ctx, 24);
    game_object obj(ctx, current_object(ctx));
    if (obj.track() == 0) {
        log_printf("object_track_reset: object %08x has no track\n", obj.at);
        return;
    }
    track_record t(ctx, obj.track());
    t.set_count(0);
    t.set_segment(0);
    t.set_progress(0);
    t.set_step(0);
    t.set_flags(flags | track_bits::reset_marks);
    for (u32 a = 0; a < 3; ++a) t.set_start(a, (s16)obj.position(a));
    obj.set_flags_e((obj.flags_e() | flag_e_on_track) & ~flag_e_cleared_at_reset);
}

GUEST_FUNCTION(0x800503b8, object_track_append, (track_point list, s16 list_count) -> void) {
    s32 count = list_count;
    charge(ctx, 20);
    game_object obj(ctx, current_object(ctx));
    if (obj.track() == 0) {
        log_printf("object_track_append: object %08x has no track\n", obj.at);
        return;
    }
    // The entry with the negative value is itself a point of the track: values 0, 0, -1 make a
    // count of 3.
    if (count < 0) {
        // Up to and including the first entry with a negative value (a list
        // without one stops where an s16 count ends).
        count = 0;
        while (count < 0x7fff) {
            charge(ctx, 4);
            ++count;
            if (table_entry<track_point>(ctx, list.at, (u32)(count - 1)).value() < 0) break;
        }
    }
    track_record t(ctx, obj.track());
    const u32 capacity = class_descriptor(ctx, obj.class_desc()).track_count();
    const u32 old = t.count();
    // Points beyond the class's capacity are dropped without notice: 6 held, 5 more and room for 8
    // copies only the first 2.
    const u32 total = std::min<u32>(old + (u32)count, capacity);
    for (u32 i = old; i < total; ++i) {
        charge(ctx, 8);
        const track_point from = table_entry<track_point>(ctx, list.at, i - old);
        for (u32 a = 0; a < 3; ++a) t.point(i).set_pos(a, from.pos(a));
    }
    // The larger of the two keeps the count from shrinking if the track already holds more than
    // the capacity.
    t.set_count((u16)std::max(old, total));
}

GUEST_FUNCTION(0x8005048c, object_track_start, (u32 flags, track_point list, u32 count) -> void) {
    charge(ctx, 8);
    call<object_track_reset>(ctx, flags);
    // The count is cut to 16 bits with its sign, so 0xffffffff arrives as -1 and selects the list
    // ended by a negative value.
    call<object_track_append>(ctx, list, (s16)count);
}

// Meant to be called once per frame with the travelling object current. It returns 1 when the
// track is over or can't run and 0 while it goes on.
GUEST_FUNCTION(0x8004efe4, object_track_move, (u32 arg) -> u32) {
    charge(ctx, 40);
    return track_move_frame(ctx, arg);
}
