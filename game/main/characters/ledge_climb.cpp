// The ledge climb: a test for a grabbable ledge 150 to 510 units above the
// feet that records a three-point path, and the guided climb along it, paced
// by the animation on the character's first part: from where it stood up to
// the hanging point under the ledge, then onto the ledge.
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/mount_record.h"
#include "game/records/part_set.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// Decides whether the current character can grab the ledge ahead, stores the path and moves the
// character along it. ledge_climb_test fills the shared ledge_climb record, ledge_climb_update
// interpolates between its points by animation position, and character_detach_toggle switches the
// climbing state and, on ending, sets the character on the ledge point. The points are relative to
// the record's frame matrix, so place_at serves both level floors and moving platforms. Smaller y
// is higher.
constexpr s32 look_ahead = 85;         // (85 << 1) = 170 units ahead
constexpr s32 look_above = 520, highest = 510, lowest = 150, hang_below = 360;
constexpr s32 rise_span = 28672;       // rise time offset of the lowest ledge
constexpr u32 full_stick = 124;
constexpr s32 facing_limit = 512;
constexpr u32 grabbable_ledge = 0x80000000u;
constexpr u8 rising_kind = 3;
constexpr u32 ledge_flags_c = 0x14;    // no ground settle, no world probe

s32 abs32(s32 v) { return v < 0 ? -v : v; }
s16 sat16(s32 v) { return (s16)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// A zero divisor raises a guest break under ledge_climb_update's address. Callers shift the span
// right by 12, so a span of 0 to 4095 ends up here as zero.
s32 divide(guest_context& ctx, s32 a, s32 b) {
    if (b == 0) guest_break(ctx, ledge_climb_update::address);
    return guest_sdiv(a, b).quot;
}

// The frame of a point handed to guest code as a long vector.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// The frame of the turn into a platform's own frame.
struct turn_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, rotation, 16);
    using guest_record::guest_record;
};

// Places the character at a point of the path, carried into the path's frame.
void place_at(guest_context& ctx, const game_object& o, const gte_matrix& frame, const s16 v[3]) {
    guest_frame_of<point_frame> f(ctx);
    const long_vector w = f->point();
    for (u32 i = 0; i < 3; ++i) w.set_v(i, v[i]);
    // Rotate first, then add the translation: the exact reverse of the order in which
    // ledge_climb_test makes platform points relative.
    call<matrix_apply_long>(ctx, frame.at, w.at, w.at);
    for (u32 i = 0; i < 3; ++i) w.set_v(i, w.v(i) + frame.t(i));
    call<object_set_position>(ctx, o.at, w.at, 1u);
}
}  // namespace

GUEST_FUNCTION(0x8001ffe8, ledge_climb_test, () -> u32) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const character_record r(ctx, o.character());
    const s32 x = o.position_x(), y = o.position_y(), z = o.position_z();
    // The x and z parts of the rotation's third column, which serve as the facing direction on the
    // ground plane.
    const s16 m02 = o.rotation(2), m22 = o.rotation(8);
    u32 floor;
    {
        guest_frame_of<point_frame> f(ctx);
        const long_vector p = f->point();
        p.set_x(x + ((m02 * look_ahead) >> 11));
        // Starts 10 units above the highest ledge allowed, so a ledge right at that limit still
        // lies under the point.
        p.set_y(y - look_above);
        p.set_z(z + ((m22 * look_ahead) >> 11));
        floor = call<floor_under_point_find>(ctx, 0u, p.at);
    }
    if (floor == 0) return 0;
    const ground_record fl(ctx, floor);
    const s32 top = y - highest;
    const s32 yaw = (s32)call<fixed_atan2>(ctx, (u32)(s32)m02, (u32)(s32)m22);
    const s32 d = (s32)call<angle_difference>(ctx, (u32)yaw, (u32)r.desired_heading());
    const s32 h = fl.point_y();
    // With the feet at y 1000, ledges from y 490 to y 850 pass, both ends included.
    if (!(top <= h && h <= y - lowest)) return 0;
    if (r.desired_speed() < full_stick) return 0;
    // The character must face roughly where the player steers; a difference of exactly 512 is
    // refused.
    if (abs32(d) >= facing_limit) return 0;
    if ((fl.floor_flags() & grabbable_ledge) == 0) return 0;

    // Written only after all checks have passed, so a refused test leaves the previous path alone.
    const ledge_climb_record rec = ledge_climb(ctx);
    // Works out to 150 units below the ledge. With the ledge 300 above the feet it is -300 - 360 +
    // 510 = -150, a rise of 150; a ledge at 150 needs no rise.
    const s16 hang_y = (s16)(h - hang_below - top);
    if (fl.floor_ref() != 0xffffffffu) {
        for (u32 i = 0; i < 3; ++i) {
            rec.set_ledge_point(i, fl.point(i));
            rec.set_start_point(i, (s16)o.position(i));
            rec.set_hang_point(i, (s16)o.position(i));
        }
        // Only y differs from the start, so the first stage goes straight up and the second does
        // all the horizontal movement.
        rec.set_hang_point(1, (s16)(rec.hang_point(1) + hang_y));
        rec.set_frame(identity_matrix_b.address);
        rec.set_platform(0);
    } else {
        // A ledge on an object: the path is kept in the platform's own frame.
        const game_object pl(ctx, fl.floor_object());
        rec.set_platform(pl.at);
        // The address is stored, not a copy, so each later placement follows the platform as it
        // moves or turns.
        rec.set_frame(pl.rotation_address(0));
        guest_frame_of<turn_frame> f(ctx);
        const gte_matrix rt = f->rotation();
        // The transposed rotation is the inverse, taking world offsets into the platform's axes.
        for (u32 i = 0; i < 3; ++i)
            for (u32 k = 0; k < 3; ++k) rt.set_rc(i, k, pl.placement().at_rc(k, i));
        s16 t[3];
        for (u32 i = 0; i < 3; ++i) t[i] = (s16)pl.position(i);
        auto relative = [&](u32 field, const s16 v[3]) {
            const short_vector point(ctx, field);
            // Subtract the platform's position before rotating; the result replaces the point in
            // the record.
            for (u32 i = 0; i < 3; ++i) point.set_v(i, (s16)(v[i] - t[i]));
            call<matrix_apply_short>(ctx, rt.at, field, field);
        };
        const s16 ledge[3] = {fl.point(0), fl.point(1), fl.point(2)};
        const s16 start[3] = {(s16)x, (s16)y, (s16)z};
        const s16 hang[3] = {(s16)x, (s16)(y + hang_y), (s16)z};
        relative(rec.ledge_point_address(0), ledge);
        relative(rec.start_point_address(0), start);
        relative(rec.hang_point_address(0), hang);
    }
    // Lower ledges start rising later in the animation: 0 for a ledge at 510, about 16725 at 300
    // and 28672 at 150.
    rec.set_rise_time(-guest_sdiv((top - h) * rise_span, hang_below).quot);
    return 1;
}

// Reached by address from game data where the climbing animation starts.
GUEST_FUNCTION(0x80020310, ledge_climb_rise_time, () -> s32) {
    charge(ctx, 2);
    // In the units of the part's position; at exactly this position ledge_climb_update gets t = 0.
    return ledge_climb(ctx).rise_time();
}

GUEST_FUNCTION(0x8002031c, ledge_climb_update, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const ledge_climb_record rec = ledge_climb(ctx);
    // Checked before the path is used, since the stored frame belongs to this platform.
    if (rec.platform() != 0 && game_object(ctx, rec.platform()).life_state() < life_state::held) {
        // The platform is going: the climb ends where the character is.
        rec.set_platform(0);
        const character_record r(ctx, o.character());
        r.set_state(r.state() & ~character_state::ledge_climb);
        return;
    }
    if (o.part_set() == 0) {
        log_printf("ledge_climb_update: object %08x has no part set\n", o.at);
        return;
    }
    const anim_part part(ctx, part_set(ctx, o.part_set()).first_part());
    s32 t;
    const s16 *from, *to;
    s16 start[3], hang[3], ledge[3];
    for (u32 i = 0; i < 3; ++i) {
        start[i] = rec.start_point(i);
        hang[i] = rec.hang_point(i);
        ledge[i] = rec.ledge_point(i);
    }
    if (part.kind() == rising_kind) {
        const s32 rise = rec.rise_time();
        // t runs from 0 to 4096 over the part of the animation after the rise time. With rise
        // 8192, length 40960 and position 24576 it is 16384 / 8 = 2048, halfway.
        t = divide(ctx, part.position() - rise, (part.length() - rise) >> 12);
        from = start;
        to = hang;
    } else {
        t = divide(ctx, part.position(), part.length() >> 12);
        from = hang;
        to = ledge;
    }
    // Before the rise time t is negative, and the clamp holds the character at the start point.
    if (t < 0) t = 0;
    // The shifted divisor loses its low bits, so t can pass 4096 near the end; without the clamp
    // the character would overshoot.
    if (t > 4096) t = 4096;
    s16 v[3];
    // From 0 to -150 with t = 2048 this gives -75.
    for (u32 i = 0; i < 3; ++i) v[i] = sat16(from[i] + ((sat16(to[i] - from[i]) * t) >> 12));
    place_at(ctx, o, gte_matrix(ctx, rec.frame()), v);
}

// Only 1 starts the climb; any other value ends it. Both ways drop the holding state and clear the
// momentum.
GUEST_FUNCTION(0x800204bc, character_detach_toggle, (u32 on) -> void) {

    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const character_record r(ctx, o.character());
    if (on == 1) {
        r.set_state(r.state() | character_state::ledge_climb);
        o.set_flags_c(o.flags_c() | ledge_flags_c);
        // A missing mount record is only logged; the climb starts all the same.
        if (o.mount() != 0)
            mount_record(ctx, o.mount()).set_carrier(0);  // carried by nothing while climbing
        else
            log_printf("character_detach_toggle: object %08x has no mount record\n", o.at);
    } else {
        r.set_state(r.state() & ~character_state::ledge_climb);
        o.set_flags_c(o.flags_c() & ~ledge_flags_c);
        const motion_record m(ctx, o.motion());
        m.set_angle(0, 0);
        m.set_commands(m.commands() | motion_cmd::rebuild);
        const ledge_climb_record rec = ledge_climb(ctx);
        const s16 ledge[3] = {rec.ledge_point(0), rec.ledge_point(1), rec.ledge_point(2)};
        // Lands exactly on the ledge point, wherever the animation had brought the character,
        // using the frame as it stands now.
        place_at(ctx, o, gte_matrix(ctx, rec.frame()), ledge);
    }
    r.set_state(r.state() & ~character_state::holding);
    r.set_momentum(0);
}
