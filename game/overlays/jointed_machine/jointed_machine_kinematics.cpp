// The jointed machine's kinematics: one joint stepped toward a target angle
// with its world matrix rebuilt, and the arm solution that turns a target
// point into target angles for all five joints.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/jointed_machine/jointed_machine.h"
#include "game/records/game_object.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace jointed_machine;

namespace {


// The geometry coprocessor's rotation and translation from a matrix.
void gte_load(guest_context& ctx, const gte_matrix& m) {
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
}

// Child = parent then local, as the coprocessor composes it: each rotation
// column through IR (shift 12, saturated to s16), the translation as the
// local translation's s16 values through V0 with the parent's translation.
void matrix_chain(guest_context& ctx, const gte_matrix& parent, const gte_matrix& local, const gte_matrix& child) {
    // The parent stays loaded for both halves: the three column rotations and the final
    // translation command use the same loaded registers, so nothing that reloads the coprocessor
    // may come between them.
    gte_load(ctx, parent);
    // The result is gathered here and written only after the last read, so child may be the same
    // matrix as parent or local.
    s16 rotation[9];
    for (u32 j = 0; j < 3; ++j) {
        const gte_point_result c = gte_rotate_loaded(ctx, local.at_rc(0, j), local.at_rc(1, j), local.at_rc(2, j));
        for (u32 i = 0; i < 3; ++i) rotation[3 * i + j] = (s16)c.v[i];
    }
    // The u16 casts keep a negative x from spreading its sign bits over y, which shares the word.
    gte_write_data(ctx, gte_vxy0, (u32)(u16)local.t(0) | (u32)(u16)local.t(1) << 16);
    gte_write_data(ctx, gte_vz0, (u32)(u16)local.t(2));
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    for (u32 i = 0; i < 9; ++i) child.set_m(i, rotation[i]);
    // The translation is taken from the 32-bit sums, not the saturated 16-bit registers, since
    // world positions can exceed s16.
    for (u32 i = 0; i < 3; ++i) child.set_t(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));
}

// Bᵀ V (shift 12, no translation), the three 32-bit sums.
void transposed_apply(guest_context& ctx, const gte_matrix& scratch, const gte_matrix& b, const s16 (&v)[3], s32 (&q)[3]) {
    // For a pure rotation the transpose is the inverse, so this carries a world offset into b's
    // own frame. It overwrites the rotation in scratch.
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) scratch.set_rc(i, j, b.at_rc(j, i));
    gte_set_rotation(ctx, scratch);
    gte_write_data(ctx, gte_vxy0, (u32)(u16)v[0] | (u32)(u16)v[1] << 16);
    gte_write_data(ctx, gte_vz0, (u32)(u16)v[2]);
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) q[i] = (s32)gte_read_data(ctx, gte_mac1 + (int)i);
}

s32 clamp_unit(s32 v) { return v < -4096 ? -4096 : v > 4096 ? 4096 : v; }

// The quotient of a division whose divisor comes from the image's tables;
// a zero divisor gives the processor's result after the game's trap.
s32 table_quotient(s32 a, s32 b, const char* what) {
    // The zero case is only logged; guest_sdiv still runs and supplies the quotient.
    if (b == 0) log_printf("jointed machine: %s is 0; the division takes the processor's result\n", what);
    return guest_sdiv(a, b).quot;
}

// The scratch short vector angles_toward_point writes into.
struct heading_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(long_vector, point, 24);
    using guest_record::guest_record;
};

}  // namespace

bool jointed_machine_variant(guest_context& ctx, u32& variant) {
    const game_object o(ctx, current_object(ctx));
    // The variant is written even when it is out of range, so that callers can name it in their
    // log line.
    variant = entity_record(ctx, o.entity()).variant();
    return variant < variants;
}

joint_limit_entry jointed_machine_limits(guest_context& ctx, const jointed_machine_layout& l, u32 variant, u32 joint) {
    // The table holds one row per variant and one record per joint within it. Nothing is
    // range-checked here, so callers test the variant and joint first.
    return joint_limit_entry(ctx, l.address(limit_rows) + joint_limit_entry::row_size * variant +
                                      joint_limit_entry::record_size * joint);
}

machine_reach_row jointed_machine_reach(guest_context& ctx, const jointed_machine_layout& l, u32 variant) {
    return table_entry<machine_reach_row>(ctx, l.address(reach_rows), variant);
}

void joint_transform(guest_context& ctx, const jointed_machine_layout& l, u32 j, u32 target,
                     const jointed_machine_state& s) {
    charge(ctx, 90);
    u32 variant = 0;
    const bool tabled = jointed_machine_variant(ctx, variant);
    // Both indices are checked before any table read or state write, so a refused joint keeps its
    // angle, velocity and started mark.
    if (j >= jointed_machine_state::joints || !tabled) {
        log_printf("jointed machine: joint %u of variant %u has no table entry; it holds still\n", j, variant);
        return;
    }
    const game_object o(ctx, current_object(ctx));
    const joint_limit_entry e = jointed_machine_limits(ctx, l, variant, j);
    // The low 12 bits are sign-extended, so a target is a turn of 4096 units taken as -2048 to
    // 2047: 3072 becomes -1024.
    const s16 t = (s16)((s32)(target << 20) >> 20);
    s16 a = s.angle(j), v = s.velocity(j);
    // The error is measured before the step, so it tells how far joint 4 was from its target on
    // entry.
    if (j == 4) s.set_joint4_error((s16)(a - t));
    bool started = false;
    if (a < t) {
        // Speed left over from the opposite direction is dropped, so a reversal starts from rest
        // and counts as a start.
        if (v < 0) v = 0;
        if (v == 0) started = true;
        v = (s16)(v + e.acceleration());
        if (v > e.maximum_speed()) v = e.maximum_speed();
        // Velocity carries four fraction bits: 40 moves the angle by 2 units.
        a = (s16)(a + (v >> 4));
        if (a > t) a = t;
    }
    if (a > t) {
        if (v > 0) v = 0;
        if (v == 0) started = true;
        v = (s16)(v - e.acceleration());
        if (v < (s16)-e.maximum_speed()) v = (s16)-e.maximum_speed();
        // The shift rounds downward, so slow speeds are uneven between directions: -10 moves the
        // angle by -1, while 10 moves it by 0.
        a = (s16)(a + (v >> 4));
        if (a < t) a = t;
    }
    // Arrival clears the velocity, so the next move counts as a fresh start.
    if (a == t) v = 0;
    // The limits act on the angle after the step, not on the target. A joint driven past a limit
    // rests on it with velocity 0, and so does not report a start.
    if (a > e.maximum()) {
        a = e.maximum();
        v = 0;
    } else if (a < e.minimum()) {
        a = e.minimum();
        v = 0;
    }
    s.set_angle(j, a);
    s.set_velocity(j, v);
    // A start is reported only if the joint is still moving after the step; one that arrives or
    // hits a limit at once gives 0.
    s.set_started(j, started && v != 0 ? 1 : 0);

    const gte_matrix scratch(ctx, l.image.address(l.scratch_matrix));
    scratch.set_t(1, 0);
    scratch.set_t(2, 0);
    // The base joint has no parent to chain from: it rebuilds the rotation of the object's
    // placement. The yaw byte has 256 steps to a turn, hence the factor 16; angle 0 with yaw 64
    // gives -1024 + 1024 = 0.
    if (j == 0) {
        const short_vector angles(ctx, l.scratch_angles());
        const u8 yaw = entity_record(ctx, o.entity()).angle(1);
        angles.set_x(0x800);
        angles.set_y((s16)(a - 0x400 + 16 * yaw));
        angles.set_z(0);
        call<rotation_from_angles>(ctx, angles, o.placement());
        return;
    }
    // A joint sits at the far end of the previous joint's link, along that joint's x axis, hence
    // the length from j - 1.
    scratch.set_t(0, jointed_machine_limits(ctx, l, variant, j - 1).link_length());
    if (j == 4)
        call<rotation_about_y>(ctx, (u32)(s32)(s16)(a + 0x400), scratch);
    else
        call<rotation_about_z>(ctx, (u32)(s32)a, scratch);
    // The parent matrix must already hold this update's pose, so joints are stepped in rising
    // order; otherwise the child is chained to an old parent.
    const u32 parent = s.world_matrix(j - 1), child = s.world_matrix(j);
    // Before the first update binds the matrices there is nothing to write.
    if (parent == 0 || child == 0) {
        log_printf("jointed machine: joint %u has no world matrix yet; only its angle moves\n", j);
        return;
    }
    matrix_chain(ctx, gte_matrix(ctx, parent), scratch, gte_matrix(ctx, child));
}

void jointed_machine_aim(guest_context& ctx, const jointed_machine_layout& l, const long_vector& target) {
    charge(ctx, 260);
    u32 variant = 0;
    if (!jointed_machine_variant(ctx, variant)) {
        log_printf("jointed machine: variant %u has no reach row; no aim\n", variant);
        return;
    }
    const game_object o(ctx, current_object(ctx));
    const jointed_machine_state s(ctx, o.private_block());
    const machine_reach_row r = jointed_machine_reach(ctx, l, variant);
    s32 len[5];
    for (u32 k = 0; k < 5; ++k) len[k] = jointed_machine_limits(ctx, l, variant, k).link_length();
    const s32 t[3] = {target.x(), target.y(), target.z()};
    // The difference runs from the target to the machine, so the bearing taken from it below leads
    // back from the target toward the base.
    const s32 d[3] = {o.position(0) - t[0], o.position(1) - t[1], o.position(2) - t[2]};

    // Standoff: how far short of the target the tool head stops.
    s32 standoff;
    if (r.standoff_mode() == 0) {
        standoff = r.reach();
    } else {
        const s32 dist = (s32)call<fixed_sqrt>(ctx, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // What is left of the distance after the margin, the base link and the last two links is
        // the part that the two middle links have to cover.
        const s32 u = dist - standoff_margin - len[4] - len[3] - len[0];
        // The middle links extend in proportion to u and are fully stretched when u equals the
        // reach. With links summing to 600, a reach of 1000 and u = 500, they cover 300 and the
        // standoff is 200.
        standoff = u <= 0 ? short_standoff : u - table_quotient((len[1] + len[2]) * u, r.reach(), "the reach");
    }
    // Adding the last two links moves the solved point from the tool's end back to joint 3, the
    // end of the two-link arm.
    standoff += len[3] + len[4];
    const u32 alpha = (u32)call<fixed_atan2>(ctx, d[2], d[0]) & 0xfff;
    const s32 p[3] = {t[0] + ((standoff * table_cosine(ctx, alpha)) >> 12), t[1],
                      t[2] + ((standoff * table_sine(ctx, alpha)) >> 12)};

    guest_frame_of<heading_frame> frame(ctx);
    const short_vector angles = frame->angles();
    call<angles_toward_point>(ctx, long_vector(ctx, o.position_address(0)), target, angles, 0u);
    const u8 yaw = entity_record(ctx, o.entity()).angle(1);
    // The placed yaw is taken off because joint_transform adds it back. This call comes first
    // since the solution below reads the placement it rebuilds.
    joint_transform(ctx, l, 0, (u32)(angles.y() - 16 * yaw), s);

    // The standoff point in the base's frame.
    const s16 v[3] = {(s16)(p[0] - o.position(0)), (s16)(p[1] - o.position(1)), (s16)(p[2] - o.position(2))};
    s32 q[3];
    // The frame is the base as it has turned so far, not its final heading. The scratch matrix can
    // be reused because joint_transform rebuilds its local matrix for each later joint.
    transposed_apply(ctx, gte_matrix(ctx, l.image.address(l.scratch_matrix)), o.placement(), v, q);
    // The arm plane starts at the end of the base link. The sideways part q[2] is ignored, as only
    // the base joint can remove it, and x is kept at 1 or more so the arm reaches forward.
    s32 x = q[0] - len[0];
    if (x < 1) x = 1;
    const s32 y = q[1];

    // Out of reach the arm bends (far out) or stretches; the root of a
    // negative difference is whatever the square root answers for it.
    s32 d2 = x * x + y * y;
    const s32 k = len[1] + len[2];
    if (k * k < d2) {
        const s32 far = k + standoff_margin;
        // With k = 600, a point beyond 600 plus the margin gives 180000, a distance of about 424;
        // a point within the margin gives 360000, the full stretch. The height y is kept and x is
        // recomputed to match.
        d2 = far * far < d2 ? (k * k) >> 1 : k * k;
        x = (s32)call<fixed_sqrt>(ctx, d2 - y * y);
    }
    // The root of d2 is a divisor further down, so it must not become 0.
    if (d2 < 1) d2 = 1;

    // This is the law of cosines for the angle between the two middle links, with 4096 as 1. The
    // scale is split into 6 bits up and 6 bits down to leave headroom. The cut divisor can
    // overshoot: links of 100 at full stretch give -1280000 / 312 = -4102, which the clamp brings
    // to -4096.
    const s32 c = clamp_unit(table_quotient((s32)((u32)(len[2] * len[2] + len[1] * len[1] - d2) << 6),
                                            (2 * len[2] * len[1]) >> 6, "a link length"));
    const s32 elbow = arccos_table(ctx, (u32)(c + 4096));
    const s32 phi = call<fixed_atan2>(ctx, -y, x);
    const s32 root = (s32)call<fixed_sqrt>(ctx, d2);
    // The law of sines gives the sine of the shoulder's inner angle. Its arccosine beta is a
    // quarter turn less that angle, so 1024 - phi - beta below is the inner angle less phi. For
    // links of 300 and a right-angled elbow, 4096 * 300 / 424 = 2898, about an eighth of a turn.
    const s32 qc = clamp_unit(guest_sdiv(table_sine(ctx, (u32)elbow) * len[2], root).quot);
    const s32 beta = arccos_table(ctx, (u32)(qc + 4096));

    joint_transform(ctx, l, 1, (u32)(1024 - phi - beta), s);
    // A straight elbow measures 0x800 between the links but is joint angle 0; a right angle gives
    // -1024.
    joint_transform(ctx, l, 2, (u32)(elbow - 0x800), s);
    // Joint 3 cancels the angles that joints 1 and 2 have actually reached, not their targets, so
    // it must follow them: 512 and -1024 give 512.
    joint_transform(ctx, l, 3, (u32)-(s.angle(1) + s.angle(2)), s);

    // The tool head turns toward the target from the wrist.
    const gte_matrix w3(ctx, s.world_matrix(3));
    // Link 3's length along joint 3's x axis is the origin of joint 4, the point the tool head
    // turns about.
    const gte_point_result wrist = gte_rotate_translate(ctx, w3, (s16)len[3], 0, 0, false);
    const long_vector w = frame->point();
    for (u32 i = 0; i < 3; ++i) w.set_v(i, wrist.v[i]);
    call<angles_toward_point>(ctx, w, target, angles, 0u);
    const s32 heading = (s32)call<matrix_heading_angle>(ctx, w3, 0u);
    // The 0x400 here cancels the quarter turn joint_transform adds for joint 4, leaving the
    // heading difference with its sign reversed. The s16 cast wraps the difference before it is
    // negated.
    joint_transform(ctx, l, 4, (u32)-(s32)(s16)(angles.y() - heading + 0x400), s);
}
