// The mounted gun's senses and the small routines its actor script calls:
// hiding in switched-off cells, the report bits, the look-ahead past an
// obstacle, the target's distance band, halting and resuming, and the
// move-to points near the target.
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"

#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/map_polygon.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_arith.h"

namespace {

namespace control = mounted_gun_control;

constexpr u32 run_flag_e = 0x2, mover_flag_e = 0x10000;
// The counter is -1 while the flag is off and 0 on the first update with it on, so 31 is reached
// on the 32nd update in a row.
constexpr s16 run_limit = 31;
// Each mask holds two bits that are set and cleared together.
constexpr u32 skeleton_hidden = 0x21, object_hidden_d = 0x10001;
constexpr u32 flag_c_halted = 0x200, flag_c_watched = 0x800, flag_c_effect_on = 0x40000000;
constexpr s16 quiet_animation_a = 16, quiet_animation_b = 20;
constexpr u16 sense_period = 10;
constexpr s32 look_margin = 200, eye_drop = 120, floor_probe_drop = 550;
constexpr s32 step_limit = 550, climb_limit = 251;
constexpr s16 steep_below = -3848, steep_from = -2896;
constexpr u32 query_include = 0x4000;
constexpr u32 unusable_floor = floor_bits::deadly_drop | 0x80000;
constexpr u32 target_busy_events = 0xf8;
constexpr u32 target_lag = 128;
constexpr u32 motion_event_mark = 0x1000;
constexpr u8 marked_motion_type = 2;

// Steps the game's shared seed and returns bits 16 to 30, a value from 0 to 32767. A seed of 1
// becomes 1103527590 and yields 16838. The new seed is stored back, so each draw here shifts the
// sequence for other users of that seed.
u16 random_draw(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (u16)((seed >> 16) & 0x7fff);
}

// Both helpers take the address of the control word and rewrite it in guest memory, so a caller
// that needs the current bits must read the word again afterwards.
void control_set(guest_context& ctx, u32 w, u32 bits) { guest_write32(ctx, w, guest_read32(ctx, w) | bits); }
void control_clear(guest_context& ctx, u32 w, u32 bits) { guest_write32(ctx, w, guest_read32(ctx, w) & ~bits); }

void set_hidden(guest_context& ctx, u32 instance, bool hidden) {
    // An address of 0 stands for a part without a mesh instance and is passed over, so callers
    // need not test for it.
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}

// A sum of squares as the guest's 32-bit arithmetic leaves it.
template <class T>
u32 squares_sum(std::initializer_list<T> d) {
    // Unsigned multiplication wraps instead of overflowing, and still squares negative values
    // correctly: -3 gives 9.
    u32 sum = 0;
    for (T v : d) sum += (u32)v * (u32)v;
    return sum;
}

s32 magnitude16(s32 a, s32 b) {
    // The difference is cut to 16 bits before the sign is removed: 10 and 300 give 290. Negating
    // in 32 bits lets even -32768 come out as 32768.
    const s16 d = (s16)(a - b);
    return d < 0 ? -(s32)d : d;
}

// A usable floor under a probe point: found, on a polygon, and that polygon
// not flagged unusable. Returns the floor record or 0.
u32 usable_floor(guest_context& ctx, u32 point) {
    const u32 g = call<floor_under_point_find>(ctx, 0u, point);
    if (g == 0) return 0;
    const ground_record floor(ctx, g);
    // All bits set marks a floor with no polygon behind it. This has to be ruled out before the
    // reference is used as a polygon address on the next line.
    if (floor.floor_ref() == 0xffffffffu) return 0;
    if (map_polygon(ctx, floor.floor_ref()).flags() & unusable_floor) return 0;
    return g;
}

// A target without a motion record counts as available. With one, any of bits 3 to 7 in its
// commands makes it unavailable, and the move-to routines then give up.
bool target_available(guest_context& ctx, u32 target) {
    if (target == 0) return false;
    const u32 motion = game_object(ctx, target).motion();
    return motion == 0 || (motion_record(ctx, motion).commands() & target_busy_events) == 0;
}

// Writes only the coordinates. Callers announce the point themselves, by a control bit in
// look_ahead or by returning 1.
void store_point(const mounted_gun_block& p, s16 x, s16 y, s16 z) {
    p.set_move_point(0, x);
    p.set_move_point(1, y);
    p.set_move_point(2, z);
}

// Scratch space in guest memory. The routines called with these vectors take guest addresses, so
// plain C++ locals would not do.
struct look_frame : guest_record {
    static constexpr u32 record_size = 80;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(long_vector, direction, 32);
    GUEST_SUBRECORD(long_vector, unit, 44);
    GUEST_SUBRECORD(long_vector, probe, 56);
    using guest_record::guest_record;
};

// The vector and its spare word fill bytes 16 to 31, which is exactly the 16 bytes that
// mounted_gun_point_around_target clears.
struct probe_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(long_vector, probe, 16);  // and a spare word after it
    using guest_record::guest_record;
};

// Looks ahead along the motion for a close obstacle; reports blocked, or a
// point beyond it on a floor that is steep or a step up.
void look_ahead(guest_context& ctx, const game_object& o, const mounted_gun_block& p, u32 w) {
    const motion_record m(ctx, o.motion());
    // A gun that is not moving forward reports nothing. Otherwise the ray's length grows with
    // speed: a speed of 30 gives 300 + 200 = 500.
    const s16 s = (s16)(10 * m.speed());
    if (s <= 0) return;
    const s32 reach = s + look_margin;
    guest_frame_of<look_frame> frame(ctx);
    const s16 x = (s16)o.position_x(), y = (s16)o.position_y(), z = (s16)o.position_z();
    const short_vector start = frame->start();
    start.set_x(x);
    start.set_y((s16)(y - eye_drop));
    start.set_z(z);
    const long_vector d = frame->direction();
    // The sum is cut to 16 bits before x is taken off again, so this equals the move direction
    // unless the position wraps. With y at 0 the look-ahead stays level.
    d.set_x((s16)(x + m.move_direction(0)) - x);
    d.set_y(0);
    d.set_z((s16)(z + m.move_direction(2)) - z);
    const u32 v = call<fixed_sqrt>(ctx, (s32)squares_sum<s32>({d.x(), d.z()}));
    // Two lengths are in play: reach, from the speed, sets how far the ray goes, while near, from
    // the size of the move direction, sets how close a hit must be to matter. With v at 100 a hit
    // at 350 is ignored and one at 250 is followed up.
    const s16 near = (s16)(v + look_margin);
    const long_vector n = frame->unit();
    call<vector_normalize>(ctx, d, n);
    const short_vector end = frame->end();
    // The unit vector uses 4096 for 1, hence the shift by 12: a component of 2048 and a reach of
    // 500 give an offset of 250.
    end.set_x((s16)(start.x() + ((n.x() * reach) >> 12)));
    end.set_y(start.y());
    end.set_z((s16)(start.z() + ((n.z() * reach) >> 12)));
    const collision_result hit = common_collision_result(ctx);
    // The caller has already cleared the blocked bit, so returning without a hit reports a free
    // path.
    if (call<world_query>(ctx, start, end, query_include, 0u, 0u, 0u, hit) == 0) return;
    const u32 h = call<fixed_sqrt>(ctx, (s32)squares_sum<s32>({(s16)(hit.point(0) - start.x()),
                                                              (s16)(hit.point(1) - start.y()),
                                                              (s16)(hit.point(2) - start.z())}));
    if ((s16)h >= near) return;

    // Looks for ground 200 units behind the obstacle's face: a hit at 250 is probed at 450 along
    // the same direction.
    const s32 past = (s16)(h + look_margin);
    const long_vector probe = frame->probe();
    probe.set_x(start.x() + ((n.x() * past) >> 12));
    probe.set_y(y - floor_probe_drop);
    probe.set_z(start.z() + ((n.z() * past) >> 12));
    const u32 g = usable_floor(ctx, probe.at);
    if (g == 0) {
        control_set(ctx, w, control::blocked);
        return;
    }
    const ground_record floor(ctx, g);
    const s32 dy = magnitude16(floor.point_y(), y);
    // A floor whose height differs by 550 or more counts as no way through, in either direction,
    // since the difference has lost its sign.
    if (dy >= step_limit) {
        control_set(ctx, w, control::blocked);
        return;
    }
    // This normal belongs to the ground the gun stands on, not to the floor just found. A point is
    // reported unless the normal lies from -3848 up to but not including -2896 and the height
    // difference is under 251. So -3000 with a difference of 100 reports nothing, while -4000
    // does.
    const s16 ny = ground_record(ctx, o.ground()).normal(1);
    if (ny < steep_below || ny >= steep_from || dy >= climb_limit) {
        control_set(ctx, w, control::point_ahead);
        store_point(mounted_gun_block(p), floor.point(0), floor.point(1), floor.point(2));
    }
}

}  // namespace

// Compares current health with half the class's starting health. The division drops the remainder
// and the test is strict: from 101 the half is 50, so 49 is weakened and 50 is not.
u32 mounted_gun_is_weakened(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    const s16 start = (s16)class_descriptor(ctx, o.class_desc()).health();
    return o.health() < guest_sdiv(start, 2).quot ? 1u : 0u;
}

// Refreshes the control bits the gun's script works from. The run counter, the hiding and the flag
// checks run on each call. The look-ahead and the target's distance band run only on every tenth,
// and in that order, because a blocked path suppresses the band.
void mounted_gun_senses_update(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    const actor_record a(ctx, o.actor());
    const u32 w = p.control();

    p.set_run_counter((o.flags_e() & run_flag_e) ? (s16)(p.run_counter() + 1) : (s16)-1);
    // Both bits are set again on each update while the counter stays at the limit. On an update
    // that also runs the sense pass, the blocked bit is cleared again further down and then
    // depends on look_ahead alone.
    if (p.run_counter() >= run_limit) {
        control_set(ctx, w, control::alerted);
        control_set(ctx, w, control::blocked);
    }

    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    o.set_map_cell(cell);
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    // Hides the gun only when a cell was found and its bit 0 is clear. Outside any cell it stays
    // visible. The skeleton, the object and both part instances must change together, or parts of
    // the gun would show without the rest.
    if (cell != 0 && (grid_cell(ctx, cell).flags() & 1) == 0) {
        s.set_flags(s.flags() | skeleton_hidden);
        o.set_flags_d(o.flags_d() | object_hidden_d);
        set_hidden(ctx, p.part_instance_b(), true);
        set_hidden(ctx, p.part_instance_a(), true);
    } else {
        s.set_flags(s.flags() & ~skeleton_hidden);
        o.set_flags_d(o.flags_d() & ~object_hidden_d);
        set_hidden(ctx, p.part_instance_a(), false);
        set_hidden(ctx, p.part_instance_b(), false);
    }

    const s16 animation = a.primary_request();
    // The bit is only ever added here. The two quiet animations keep it from being set even while
    // the gun is watched.
    if (animation != quiet_animation_a && (o.flags_c() & flag_c_watched) && animation != quiet_animation_b)
        control_set(ctx, w, control::flag_c_seen);
    // Once guard falls below 0 the effect flag is dropped. The event handler tests the same bit
    // when it picks hit sounds, so ordinary hit sounds return from then on.
    if ((o.flags_c() & flag_c_effect_on) && o.guard() < 0) o.set_flags_c(o.flags_c() & ~flag_c_effect_on);

    // A stored 1 runs the sense pass on this call, and reloading 10 puts the next pass ten calls
    // later. The counter is unsigned, so a stored 0 would wrap to 65535 first.
    p.set_sense_countdown((u16)(p.sense_countdown() - 1));
    if (p.sense_countdown() != 0) return;
    p.set_sense_countdown(sense_period);
    // look_ahead only sets bits, so the old answer has to be cleared first. The point_ahead bit is
    // not cleared here and keeps its earlier state.
    control_clear(ctx, w, control::blocked);
    look_ahead(ctx, o, p, w);
    // Cleared before the early returns below, so a blocked path or a lost target leaves no band
    // standing from the previous pass.
    control_clear(ctx, w, control::bands);

    const u32 target = a.target();
    if ((guest_read32(ctx, w) & control::blocked) != 0 || target == 0) return;
    // The distance is taken to where the target was, not to where it is now, and starts from the
    // gun's aim point.
    const short_vector lagged(ctx, call<object_past_position>(ctx, game_object(ctx, target), (s32)target_lag));
    const u32 dist = call<fixed_sqrt>(ctx, (s32)squares_sum<s32>({(s16)(lagged.x() - o.aim_point(0)),
                                                                  (s16)(lagged.y() - o.aim_point(1)),
                                                                  (s16)(lagged.z() - o.aim_point(2))}));
    const u8 variant = entity_record(ctx, o.entity()).variant();
    if (variant > 1) return;
    struct band_limits {
        u32 near, middle, far;
    };
    // Equal limits switch a band off: a weakened gun never reports far, and a healthy variant 1
    // never reports middle. At a distance of 1900 variant 0 reports middle, variant 1 far, and a
    // weakened gun near. From 6000 on no band is set.
    const bool weakened = mounted_gun_is_weakened(ctx) != 0;
    const band_limits b = weakened ? band_limits{2200, 6000, 6000}
                          : variant == 0 ? band_limits{1400, 2000, 6000}
                                         : band_limits{1800, 1800, 6000};
    if (dist < b.near)
        control_set(ctx, w, control::near);
    else if (dist < b.middle)
        control_set(ctx, w, control::middle);
    else if (dist < b.far)
        control_set(ctx, w, control::far);
}

void mounted_gun_motion_mark(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    // Objects of another motion type are left alone. For type 2 the bit is added to the pending
    // commands without disturbing them.
    if (class_descriptor(ctx, o.class_desc()).motion_type() != marked_motion_type) return;
    const motion_record m(ctx, o.motion());
    m.set_commands(m.commands() | motion_event_mark);
}

// Stops the gun and notes in mover_parked whether the mover flag was on, so that
// mounted_gun_resume can restore it. Use the two in pairs: a second halt finds the flag already
// off and clears the note, after which resume leaves the mover off.
void mounted_gun_halt(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    const u32 w = mounted_gun_block(ctx, o.private_block()).control();
    const motion_record m(ctx, o.motion());
    for (u32 k = 0; k < 3; ++k) m.set_momentum(k, 0);  // cleared with the speed
    m.set_speed(0);
    o.set_flags_c(o.flags_c() | flag_c_halted);
    if (o.flags_e() & mover_flag_e) {
        o.set_flags_e(o.flags_e() & ~mover_flag_e);
        control_set(ctx, w, control::mover_parked);
    } else {
        // Removes an old note, so that resume does not switch on a mover that was off at this
        // halt.
        control_clear(ctx, w, control::mover_parked);
    }
}

// Undoes the flag changes of mounted_gun_halt. Speed and momentum stay at zero, so the gun has to
// be set moving again by other means.
void mounted_gun_resume(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    const u32 w = mounted_gun_block(ctx, o.private_block()).control();
    if (guest_read32(ctx, w) & control::mover_parked) {
        o.set_flags_e(o.flags_e() | mover_flag_e);
        control_clear(ctx, w, control::mover_parked);
    }
    o.set_flags_c(o.flags_c() & ~flag_c_halted);
}

// Picks a point on the line from the gun through the target, past the target by the square root of
// k. It returns 1 with the move point stored, or 0 with the old one untouched.
u32 mounted_gun_point_beyond_target(guest_context& ctx, u32 k) {
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    const u32 target = actor_record(ctx, o.actor()).target();
    if (!target_available(ctx, target)) return 0;
    const game_object t(ctx, target);
    s32 d[3];
    for (u32 i = 0; i < 3; ++i) d[i] = t.position(i) - o.position(i);
    const u32 dist = call<fixed_sqrt>(ctx, (s32)squares_sum<s32>({d[0], d[1], d[2]}));
    guest_frame_of<probe_frame> frame(ctx);
    const long_vector x = frame->probe();
    for (u32 i = 0; i < 3; ++i) {
        const u32 r = call<fixed_sqrt>(ctx, (s32)k);
        // Multiplying before dividing keeps the precision. With offsets 300, 0, 400 the distance
        // is 500, and a k of 10000 gives r = 100, so the point lies 60 and 80 beyond the target.
        x.set_v(i, t.position(i) + guest_sdiv(d[i] * (s32)r, (s32)dist).quot);
    }
    const u32 g = usable_floor(ctx, x.at);
    if (g == 0) return 0;
    const ground_record floor(ctx, g);
    // The height is compared with the gun's own, not the target's, since it is the gun that has to
    // get there.
    if (magnitude16(floor.point_y(), o.position_y()) >= step_limit) return 0;
    store_point(p, floor.point(0), floor.point(1), floor.point(2));
    return 1;
}

// Picks a random point about the square root of k away from the target, on the level. One draw
// supplies both the offset and its signs.
u32 mounted_gun_point_around_target(guest_context& ctx, u32 k) {
    const game_object o(ctx, current_object(ctx));
    const mounted_gun_block p(ctx, o.private_block());
    guest_frame_of<probe_frame> frame(ctx);
    const long_vector x = frame->probe();
    // The later code never sets y on its own, so this clear is what makes the probe take exactly
    // the target's height.
    call<bytes_clear>(ctx, x.at, 0u, 16u);
    // Drawn before the target is tested, so the shared random sequence advances even when the
    // routine gives up.
    const u16 q = random_draw(ctx);
    const u32 target = actor_record(ctx, o.actor()).target();
    if (!target_available(ctx, target)) return 0;
    const u32 r = call<fixed_sqrt>(ctx, (s32)k);
    // x falls between 0 and r - 1, and z is chosen so that the squares add up to about k. With k =
    // 10000 and a draw of 1234, x is 34 and z is the root of 8844, about 94. The r test avoids a
    // division by zero when k is 0.
    x.set_x(r != 0 ? (s32)guest_udiv(q, r).rem : 0);
    x.set_z((s32)call<fixed_sqrt>(ctx, (s32)(k - (u32)x.x() * (u32)x.x())));
    // Bits 7 and 6 of the same draw choose the quadrant. 1234 has both set, so the example becomes
    // -34, -94.
    if (q & 0x80) x.set_x(-x.x());
    if (q & 0x40) x.set_z(-x.z());
    const game_object t(ctx, target);
    for (u32 i = 0; i < 3; ++i) x.set_v(i, x.v(i) + t.position(i));
    if (usable_floor(ctx, x.at) == 0) return 0;
    // The floor serves only as a test here. The stored point is the probe itself, at the target's
    // height, unlike mounted_gun_point_beyond_target, which stores the floor's point.
    store_point(p, (s16)x.x(), (s16)x.y(), (s16)x.z());
    return 1;
}

// The thin rows of each image.
#define QEL_MOUNTED_GUN_SENSE_ROWS(ov, ...)                                                                   \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.senses_update, mounted_gun_senses_update_##ov, () -> void) { \
        mounted_gun_senses_update(ctx);                                                                      \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.motion_mark, mounted_gun_motion_mark_##ov, () -> void) {  \
        mounted_gun_motion_mark(ctx);                                                                        \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.halt, mounted_gun_halt_##ov, () -> void) {                \
        mounted_gun_halt(ctx);                                                                               \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.resume, mounted_gun_resume_##ov, () -> void) {            \
        mounted_gun_resume(ctx);                                                                             \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.point_beyond_target, mounted_gun_point_beyond_target_##ov, \
                           (u32 k) -> u32) {                                                                 \
        return mounted_gun_point_beyond_target(ctx, k);                                                      \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.point_around_target, mounted_gun_point_around_target_##ov, \
                           (u32 k) -> u32) {                                                                 \
        return mounted_gun_point_around_target(ctx, k);                                                      \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.is_weakened, mounted_gun_is_weakened_##ov, () -> u32) {   \
        return mounted_gun_is_weakened(ctx);                                                                 \
    }
// Expands to seven functions for each image, all sharing the bodies above. The bodies need nothing
// from the layout, so only the function addresses differ.
QEL_MOUNTED_GUN_IMAGES(QEL_MOUNTED_GUN_SENSE_ROWS)
#undef QEL_MOUNTED_GUN_SENSE_ROWS
