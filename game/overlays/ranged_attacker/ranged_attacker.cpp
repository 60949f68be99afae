// The ranged attacker's routines: set-up and release, the visibility step,
// the event handler, the aim step and the line-of-sight test, the shot step
// (trace, hit and effects in one call) and the two builders of the tracer's
// and trail's fixed geometry.
#include "game/overlays/ranged_attacker/ranged_attacker.h"

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/entry_table.h"
#include "game/records/game_object.h"
#include "game/records/handle_slot.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_vertex.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/ranged_attacker_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace ranged_attacker;
namespace rb = ranged_attacker_bits;

namespace {


// Runs an object that aims at a target and fires a beam or a burst. Set-up creates four kinds of
// mesh and a light and keeps their words in the object's private block, where 0 means absent;
// release frees them. The aim step turns stored yaw and pitch into bone matrices and sets the
// in-range bit, without which the fire step shows nothing. The fire step hides all effects, traces
// the shot through objects and level, and passes the end points on to be drawn. Fire mode bits
// carry a burst from one call to the next, and the geometry builders must match the counts that
// step sets.
struct vec3 {
    s16 v[3];
};

game_object attacker(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
ranged_attacker_private block_of(guest_context& ctx, const game_object& o) {
    return ranged_attacker_private(ctx, o.private_block());
}
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
gte_matrix bone_matrix(const skeleton_record& s, u32 index) { return skeleton_bone(s, index).world(); }

// Rewrites the whole word but changes the given bits alone, so neighbouring flags in the same word
// survive.
void set_bits(guest_context& ctx, u32 address, u32 bits, bool on) {
    const u32 v = guest_read32(ctx, address);
    guest_write32(ctx, address, on ? v | bits : v & ~bits);
}

// A mesh word left 0 by a failed creation is never written through.
void mesh_hidden(guest_context& ctx, u32 mesh, bool hidden) {
    if (mesh != 0) set_bits(ctx, mesh_instance(ctx, mesh).flags_address(), mesh_instance_bits::hidden, hidden);
}
// Passing true sets the bit and darkens the light, so callers pass false to light it. A light word
// of 0, left by a failed or skipped creation, is ignored.
void light_switched_off(guest_context& ctx, u32 light, bool off) {
    if (light != 0) set_bits(ctx, point_light(ctx, light).node().flags_address(), light_off, off);
}

// A model point through a matrix, rotation and translation, saturated to s16.
vec3 through(guest_context& ctx, const gte_matrix& m, const short_vector& p) {
    const gte_point_result r = gte_rotate_translate(ctx, m, p.x(), p.y(), p.z(), true);
    return {{(s16)r.v[0], (s16)r.v[1], (s16)r.v[2]}};
}
// The offset counts bytes from the start of the model header, and the matrix must be that of the
// bone the point belongs to.
vec3 model_point(guest_context& ctx, const skeleton_record& s, const gte_matrix& m, u32 offset) {
    return through(ctx, m, short_vector(ctx, s.model_header() + offset));
}
// Per coordinate: the 16-bit sum halved with its sign.
vec3 midpoint(const vec3& a, const vec3& b) {
    vec3 r{};
    // The sum wraps to 16 bits before the shift: 20000 and 20000 give -25536 and then -12768. The
    // shift rounds down, so a sum of -3 gives -2.
    for (u32 i = 0; i < 3; ++i) r.v[i] = (s16)((s16)(a.v[i] + b.v[i]) >> 1);
    return r;
}

// Rotation x vector on the coprocessor (MVMVA, no translation, shift 12):
// the rotation given as nine elements row by row.
vec3 rotate(guest_context& ctx, const s16 (&e)[9], s16 x, s16 y, s16 z) {
    // Nine elements fill five control words, two to a word with the earlier one in the low half.
    // The fifth word holds the ninth element alone, its upper half 0. The rotation stays loaded
    // afterwards, so code that follows must not count on an earlier one.
    for (u32 i = 0; i < 5; ++i) {
        const u32 lo = (u16)e[2 * i], hi = 2 * i + 1 < 9 ? (u16)e[2 * i + 1] : 0u;
        gte_write_control(ctx, gte_r11r12 + (int)i, lo | hi << 16);
    }
    gte_write_data(ctx, gte_vxy0, (u32)(u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, gte_vz0, (u32)(u16)z);
    gte_command(ctx, gte_mvmva_rt_v0);
    vec3 r{};
    for (u32 i = 0; i < 3; ++i) r.v[i] = (s16)gte_read_data(ctx, gte_ir1 + (int)i);
    return r;
}
// For a pure rotation the transpose is the inverse, so the transposed form takes world directions
// into the matrix's own frame.
void elements_of(const gte_matrix& m, s16 (&e)[9], bool transposed) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) e[3 * r + c] = transposed ? m.at_rc(c, r) : m.at_rc(r, c);
}

s32 clamp_to(s32 v, s32 limit) { return v < -limit ? -limit : v > limit ? limit : v; }

// angle x 7 / 8 as the guest forms it: ((a << 20) - (a << 17)) >> 20 on 32 bits.
s16 decayed(s16 a) {
    // Working in the top 12 bits wraps the angle to -2048..2047. 800 becomes 700. The final shift
    // rounds down, so positive angles shrink to 0 while negative ones settle at -7: seven eighths
    // of -7 is -6.125, which rounds to -7 again.
    const u32 w = (u32)(s32)a;
    return (s16)((s32)((w << 20) - (w << 17)) >> 20);
}

// The aim step's matrices on the guest stack.
struct aim_frame : guest_record {
    // The slots begin 16 bytes in, and the four matrices follow each other at 32 bytes apiece,
    // ending at 144. A new slot has to enlarge this size as well.
    static constexpr u32 record_size = 16 + 4 * gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, yaw, 16);
    GUEST_SUBRECORD(gte_matrix, pitch, 48);
    GUEST_SUBRECORD(gte_matrix, combined, 80);
    GUEST_SUBRECORD(gte_matrix, turn_back, 112);
    using guest_record::guest_record;
};

// The shot step's points and vectors on the guest stack.
struct shot_frame : guest_record {
    // The last vector ends at 68; the size is rounded up to 72.
    static constexpr u32 record_size = 72;
    GUEST_SUBRECORD(short_vector, start, 16);   // M
    GUEST_SUBRECORD(short_vector, end, 24);     // F
    GUEST_SUBRECORD(long_vector, normal, 32);   // N
    GUEST_SUBRECORD(long_vector, edge, 44);     // T, normalised in place for the impact
    GUEST_SUBRECORD(long_vector, across, 56);   // E x N
    using guest_record::guest_record;
};

// The sight test's start point on the guest stack, kept there because the world query takes it as
// a guest record and not as a host value.
struct eye_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, eye, 16);
    using guest_record::guest_record;
};

void set_short(const short_vector& out, const vec3& p) {
    for (u32 i = 0; i < 3; ++i) out.set_v(i, p.v[i]);
}

}  // namespace

// ---- Set-up, release, visibility, events --------------------------------------------

void ranged_attacker_init(guest_context& ctx, const ranged_attacker_layout& l) {
    charge(ctx, 60);
    const game_object o = attacker(ctx);
    const ranged_attacker_private p = block_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    const render_view view(ctx, main_view(ctx));
    // Both angles start at rest, so the first aim step turns from the straight-ahead pose in
    // limited steps.
    p.set_pitch(0);
    p.set_yaw(0);
    // A failed creation is logged and returned as 0. The caller stores that 0 in the private
    // block, and the later steps test for it, so one missing mesh does not stop the others.
    const auto made = [&](u32 asset_at, u32 matrix, const char* what) {
        const u32 m = call<mesh_instance_from_asset>(ctx, l.image.address(asset_at), matrix);
        if (m == 0) log_printf("ranged attacker: no %s mesh; it is left out\n", what);
        return m;
    };

    const u32 beam = made(l.data(beam_asset_at), 0, "beam");
    p.set_beam(beam);
    if (beam != 0) {
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, beam), view, 0);
        mesh_instance(ctx, beam).set_draw_mode(beam_draw_mode);
    }

    // The centre lies halfway between the two burst muzzle points, the same pair the fire step
    // uses for the start of a burst.
    const gte_matrix muzzle = bone_matrix(s, muzzle_bone);
    const vec3 centre = midpoint(model_point(ctx, s, muzzle, burst_muzzle_a), model_point(ctx, s, muzzle, burst_muzzle_b));
    // Only the translation of the local matrix is replaced; its rotation stays as creation left
    // it. The mesh word must not be 0 here, so both callers test it first.
    const auto placed_at_centre = [&](u32 mesh) {
        const gte_matrix local(ctx, mesh_instance(ctx, mesh).local_matrix());
        for (u32 i = 0; i < 3; ++i) local.set_t(i, centre.v[i]);
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), view, 0);
    };
    // Tracer and trail are created with the muzzle bone's world matrix, while beam and impact get
    // 0 for it. The fire step later copies the muzzle matrix into the tracer's and trail's own
    // placement when a shot begins.
    const u32 tracer = made(l.tracer_asset, muzzle.at, "tracer");
    p.set_tracer(tracer);
    if (tracer != 0) {
        placed_at_centre(tracer);
        mesh_instance(ctx, tracer).set_draw_mode(tracer_draw_mode);
    }
    const u32 trail = made(l.data(trail_asset_at), muzzle.at, "trail");
    p.set_trail(trail);
    if (trail != 0) placed_at_centre(trail);

    const u32 impact = made(l.data(impact_asset_at), 0, "impact");
    p.set_impact(impact);
    if (impact != 0) call<mesh_instance_attach>(ctx, mesh_instance(ctx, impact), view, 0);

    // The light sits on the impact mesh's world matrix; without that mesh
    // there is nothing to anchor it to.
    u32 light = 0;
    if (impact != 0) {
        light = call<light_point_create>(ctx, mesh_instance(ctx, impact).placement(),
                                         light_colour(ctx, l.image.address(l.data(light_vector_at))), light_radius,
                                         light_priority);
        if (light == 0) log_printf("ranged attacker: no light node; the impact gives no light\n");
    }
    p.set_light(light);
    // The light begins switched off. The fire step turns it on only for a beam that strikes
    // something, and switches it off again at the start of each call.
    light_switched_off(ctx, light, true);

    // The entry table receives the address of the bone's world matrix, not a copy of its contents.
    // This is the same bone the event handler measures hits from.
    entry_table(ctx, o.entry_table()).set_aim_matrix(bone_matrix(s, zone_bone).at);
    // Only sizes 0 and 2 of the body's first volume are overwritten; size 1 keeps the value it
    // already had.
    const collision_prim first(ctx, collision_body(ctx, o.collision_body()).prims());
    const model_face volume(ctx, first.face());
    volume.set_size(0, (u16)volume_extent);
    volume.set_size(2, (u16)volume_extent);
}

void ranged_attacker_cleanup(guest_context& ctx, const ranged_attacker_layout&) {
    charge(ctx, 20);
    const ranged_attacker_private p = block_of(ctx, attacker(ctx));
    // Words left 0 by set-up are skipped. The words are not cleared here, so the private block
    // must not be used for drawing after this.
    for (u32 i = 0; i < ranged_attacker_private::mesh_count; ++i)
        if (p.mesh(i) != 0) call<mesh_instance_release_chain>(ctx, p.mesh(i));
    // The free routine is given the address of the light word, wrapped as a handle slot, whereas
    // the mesh release above takes the mesh word's value.
    if (p.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, p.light_address()), 0u);
}

namespace {

// The current object's map cell, kept in the object; the model and the
// object are hidden while the cell is off this frame's visible list (no cell
// at that square counts as visible). True when hidden.
bool hidden_by_cell(guest_context& ctx, const game_object& o) {
    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    o.set_map_cell(cell);
    // Bit 0 of the cell's flags is the visible mark: with a cell found and the bit clear, the
    // object is hidden. A lookup that returns 0 leaves it shown.
    const bool hidden = cell != 0 && (grid_cell(ctx, cell).flags() & 1) == 0;
    const skeleton_record s = skeleton_of(ctx, o);
    // Both flags are written on each call, whichever way the test went, so an object that comes
    // back into view is shown again without a separate step.
    s.set_flags(hidden ? s.flags() | hidden_skeleton : s.flags() & ~hidden_skeleton);
    o.set_flags_d(hidden ? o.flags_d() | hidden_object : o.flags_d() & ~hidden_object);
    return hidden;
}

}  // namespace

void ranged_attacker_cell_visibility(guest_context& ctx, const ranged_attacker_layout&) {
    charge(ctx, 24);
    const game_object o = attacker(ctx);
    const bool hidden = hidden_by_cell(ctx, o);
    const ranged_attacker_private p = block_of(ctx, o);
    // In a visible cell this clears the hidden bit on all effect meshes, even with no shot in
    // progress. The fire step hides them again before it picks the ones to show, so it has to run
    // after this for idle effects to stay out of sight. The light is not touched here.
    for (u32 i = 0; i < ranged_attacker_private::mesh_count; ++i) mesh_hidden(ctx, p.mesh(i), hidden);
}

void paired_mesh_cell_visibility(guest_context& ctx) {
    charge(ctx, 20);
    const game_object o = attacker(ctx);
    const bool hidden = hidden_by_cell(ctx, o);
    // The private block is read here with a different layout, one with two mesh words, so this
    // routine suits only objects whose block has that form.
    const paired_mesh_private p(ctx, o.private_block());
    mesh_hidden(ctx, p.first_mesh(), hidden);
    mesh_hidden(ctx, p.second_mesh(), hidden);
}

void ranged_attacker_event(guest_context& ctx, const ranged_attacker_layout&, const object_event& e) {
    charge(ctx, 30);
    // Only hits without the read bit are tested against the zone. Other events pass straight to
    // the default handler below, which must run last so that it sees the zone mark.
    if (e.type() == event_type::hit && (e.hit_flags() & event_read_bit) == 0) {
        const gte_matrix zone = bone_matrix(skeleton_of(ctx, attacker(ctx)), zone_bone);
        // The first word packs x in its low half and y in its high half. Narrowing to 16 bits
        // after the subtraction discards the y half, so no masking is needed.
        const s32 dx = (s16)(e.first_xy() - (u32)zone.t(0));
        // The centre of the zone lies zone_drop below the bone's y value in number, so the offset
        // is taken off before the hit's y is compared.
        const s32 dy = (s16)((e.first_xy() >> 16) - (u32)(zone.t(1) - zone_drop));
        const s32 dz = (s16)(e.first_z() - (u32)zone.t(2));
        // Each square is at most 2^30, so the three together fit in 32 unsigned bits. Adding them
        // as signed values could overflow.
        const u32 sum = (u32)(dx * dx) + (u32)(dy * dy) + (u32)(dz * dz);
        if (call<fixed_sqrt>(ctx, (s32)sum) < zone_radius) e.set_hit_flags(e.hit_flags() | event_zone_mark);
    }
    call<object_event_default>(ctx, e);
}

// ---- Aiming and line of sight ---------------------------------------------------------

void ranged_attacker_aim(guest_context& ctx, const ranged_attacker_layout&) {
    charge(ctx, 80);
    const game_object o = attacker(ctx);
    const actor_record a(ctx, o.actor());
    const ranged_attacker_private p = block_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    const bone_record turning = skeleton_bone(s, turning_bone), gun = skeleton_bone(s, gun_bone),
                      second_gun = skeleton_bone(s, second_gun_bone);
    // Both bits are cleared before anything is decided, so a lost target or one out of range
    // cannot leave last frame's answer standing. The fire step reads the in-range bit.
    a.set_aim_status(a.aim_status() & ~(rb::tracking | rb::in_range));
    // Without a target the angles drop to 0 at once instead of decaying, and the three bones lose
    // their driven mark, so the matrices built at the end of this routine no longer apply.
    if (a.target() == 0) {
        call<object_anim_apply_request>(ctx);
        p.set_yaw(0);
        p.set_pitch(0);
        for (const bone_record& b : {turning, gun, second_gun}) set_bits(ctx, b.flags_address(), bone_driven, false);
        return;
    }
    // The animation request is applied before the aim matrices are computed, so those are written
    // on top of the pose and not under it.
    call<object_anim_apply_request>(ctx);
    const game_object t(ctx, a.target());
    guest_frame_of<aim_frame> frame(ctx);
    // The distance stays squared and is compared with a squared limit, which saves a root: offsets
    // of 300, 400 and 0 give 250000. The unsigned arithmetic makes large offsets wrap as 32-bit
    // values do, without signed overflow.
    s32 d2 = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = (s32)o.centre(i) - (s32)t.centre(i);
        d2 = (s32)((u32)d2 + (u32)d * (u32)d);
    }
    if (d2 <= range_squared_max) {
        a.set_aim_status(a.aim_status() | rb::in_range);
        const gte_matrix muzzle = bone_matrix(s, muzzle_bone);
        // The gun aims at where the target was past_delay ago, not at where it is now. The
        // line-of-sight test uses the same delay; change both together, or the test will check a
        // different point from the one aimed at.
        const short_vector q(ctx, call<object_past_position>(ctx, t, past_delay));
        s16 rot[9];
        // The transposed placement turns the world direction into the object's own frame, so the
        // yaw that follows is relative to the way the object faces.
        elements_of(o.placement(), rot, true);
        const vec3 dir = rotate(ctx, rot, (s16)(q.x() - muzzle.t(0)), (s16)(q.y() - muzzle.t(1)),
                                (s16)(q.z() - muzzle.t(2)));
        const s16 yaw = (s16)call<fixed_atan2>(ctx, dir.v[0], dir.v[2]);
        // Both ends are excluded: a yaw of exactly yaw_window counts as outside, and the gun then
        // drifts back to rest.
        if (yaw > -yaw_window && yaw < yaw_window) {
            // The stored yaw moves by at most turn_step per call in either direction. A smaller
            // remaining difference is added whole, so the gun settles on the wanted angle without
            // overshooting.
            const s32 yaw_step = clamp_to(call<angle_difference>(ctx, (u32)(s32)yaw, (u32)(s32)p.yaw()), turn_step);
            p.set_yaw((s16)(p.yaw() + yaw_step));
            // This uses the yaw just stored, so it must come after set_yaw. The pitch is then
            // measured in the frame the part has really turned to, even while it still lags behind
            // the target.
            call<rotation_about_y>(ctx, (u32)-(s32)p.yaw(), frame->turn_back());
            s16 back[9];
            elements_of(frame->turn_back(), back, false);
            const vec3 in_part = rotate(ctx, back, dir.v[0], dir.v[1], dir.v[2]);
            // The wanted pitch is limited before the step is worked out, so the stored pitch heads
            // for a value inside the limit and does not turn past it.
            const s32 pitch = clamp_to(-call<fixed_atan2>(ctx, in_part.v[1], in_part.v[2]), pitch_limit);
            const s32 pitch_step = clamp_to(call<angle_difference>(ctx, (u32)pitch, (u32)(s32)p.pitch()), turn_step);
            p.set_pitch((s16)(p.pitch() + pitch_step));
            // Tracking means in range and inside the yaw window. A target behind the gun can
            // therefore be in range without being tracked.
            a.set_aim_status(a.aim_status() | rb::tracking);
        } else {
            // In range but outside the window, each call takes about an eighth off both angles.
            // Out of range neither branch runs, and the gun holds its last angles.
            p.set_yaw(decayed(p.yaw()));
            p.set_pitch(decayed(p.pitch()));
        }
    }
    // The part matrices, in range or not: bone 0 turned by the yaw, the gun
    // parts by the yaw and then the pitch (each column of the pitch rotation
    // through the yaw rotation).
    const gte_matrix y = frame->yaw(), x = frame->pitch(), c = frame->combined();
    call<rotation_about_y>(ctx, (u32)(s32)p.yaw(), y);
    set_bits(ctx, turning.flags_address(), bone_driven, true);
    // The result goes to the bone's own world matrix, which the muzzle and eye lookups of other
    // steps read through the skeleton.
    call<anim_part_matrix>(ctx, s.at, turning_bone, y.at, turning.world().at);
    call<rotation_about_x>(ctx, (u32)(s32)p.pitch(), x);
    s16 ye[9];
    elements_of(y, ye, false);
    // The product is built a column at a time. Column 0 of a pitch rotation is (4096, 0, 0), so it
    // comes out as the yaw's own first column; the other two carry the pitch.
    for (u32 col = 0; col < 3; ++col) {
        const vec3 v = rotate(ctx, ye, x.at_rc(0, col), x.at_rc(1, col), x.at_rc(2, col));
        for (u32 r = 0; r < 3; ++r) c.set_rc(r, col, v.v[r]);
    }
    set_bits(ctx, gun.flags_address(), bone_driven, true);
    call<anim_part_matrix>(ctx, s.at, gun_bone, c.at, gun.world().at);
    set_bits(ctx, second_gun.flags_address(), bone_driven, true);
    // Both gun parts take the same combined rotation, so they stay parallel.
    call<anim_part_matrix>(ctx, s.at, second_gun_bone, c.at, second_gun.world().at);
}

u32 ranged_attacker_target_visible(guest_context& ctx, const ranged_attacker_layout&) {
    charge(ctx, 30);
    const game_object o = attacker(ctx);
    const actor_record a(ctx, o.actor());
    const skeleton_record s = skeleton_of(ctx, o);
    guest_frame_of<eye_frame> frame(ctx);
    vec3 eye = model_point(ctx, s, bone_matrix(s, gun_bone), eye_point);
    // The lift is added in world y after the bone transform, so it does not tilt with the gun.
    eye.v[1] = (s16)(eye.v[1] + eye_lift);
    set_short(frame->eye(), eye);
    // No target means not visible; the test must come before the target's record is read.
    if (a.target() == 0) return 0;
    const short_vector q(ctx, call<object_past_position>(ctx, game_object(ctx, a.target()), past_delay));
    // The answer is written to the common collision result, which the fire step uses too. Anything
    // wanted from an earlier query has to be copied out before this one runs. A result of 0 means
    // nothing lies between, and the routine then returns 1.
    const u32 hit = call<world_query>(ctx, frame->eye(), q, 0u, world_exclude, 1u, 0u, common_collision_result(ctx));
    return hit == 0 ? 1 : 0;
}

// ---- The shot: trace, hit, effects -------------------------------------------------------

namespace {

// A column is where the matrix sends one of the mesh's axes, so setting columns places and
// stretches a mesh directly.
void set_column(const gte_matrix& m, u32 col, s32 x, s32 y, s32 z) {
    m.set_rc(0, col, x);
    m.set_rc(1, col, y);
    m.set_rc(2, col, z);
}

// The effects of the traced shot: start M and end F in the frame, `hit`
// when something was struck, and then its normal N and edge direction T.
// A mesh made without its own world matrix (word 0) is shown but not placed.
void effects(guest_context& ctx, const actor_record& a, const ranged_attacker_private& p, const skeleton_record& s,
             const shot_frame& f, bool hit) {
    const short_vector m = f.start(), e = f.end();
    const s16 vx = (s16)(e.x() - m.x()), vy = (s16)(e.y() - m.y()), vz = (s16)(e.z() - m.z());
    if (a.fire_mode() & rb::beam) {
        if (p.beam() != 0) {
            const mesh_instance beam(ctx, p.beam());
            if (beam.placement() != 0) {
                const gte_matrix w(ctx, beam.placement());
                for (u32 i = 0; i < 3; ++i) w.set_t(i, m.v(i));
                // The z column takes the whole shot vector and not a unit one. A mesh point at z
                // 4096 then moves by exactly that vector and lands on the shot's end, so the beam
                // stretches to any length. The x and y columns, and with them the thickness, are
                // left alone.
                set_column(w, 2, vx, vy, vz);
            }
            mesh_hidden(ctx, beam.at, false);
        }
        // Impact mesh and light belong to the beam alone; a burst that strikes something shows
        // neither.
        if (hit && p.impact() != 0) {
            const mesh_instance impact(ctx, p.impact());
            // The edge must be normalised before the cross product, which takes its length into
            // the third axis. Edge, across and normal then become the impact's x, y and z axes,
            // laying it flat on the struck surface.
            call<vector_normalize>(ctx, f.edge(), f.edge());
            call<vector_cross_product>(ctx, f.edge(), f.normal(), f.across());
            if (impact.placement() != 0) {
                const gte_matrix w(ctx, impact.placement());
                for (u32 i = 0; i < 3; ++i) w.set_t(i, e.v(i));
                set_column(w, 0, f.edge().x(), f.edge().y(), f.edge().z());
                set_column(w, 1, f.across().x(), f.across().y(), f.across().z());
                set_column(w, 2, f.normal().x(), f.normal().y(), f.normal().z());
            }
            mesh_hidden(ctx, impact.at, false);
            light_switched_off(ctx, p.light(), false);
        }
    }
    // Beam and burst are separate bits. With both set, the burst part below also runs, using the
    // end points traced for the beam.
    if ((a.fire_mode() & rb::burst) == 0) return;
    const u32 len = call<fixed_sqrt>(ctx, (s32)((u32)(vx * vx) + (u32)(vy * vy) + (u32)(vz * vz)));
    // This division rounds up: a length of exactly one segment gives 1, one unit more gives 2. A
    // length of 0 would give 0 and is raised to 1, which also keeps the divisor of the z scale
    // below from being 0.
    s32 n = guest_sdiv((s32)len + (tracer_segment_length - 1), tracer_segment_length).quot;
    if (n < 1) n = 1;
    if (n > tracer_segments_max) n = tracer_segments_max;
    if (p.tracer() != 0) {
        const mesh_instance tracer(ctx, p.tracer());
        // Each segment has three primitives, and n segments need n + 1 rings of three vertices.
        // Two segments take 6 primitives and 9 vertices. The builder lays its records out in this
        // order, so a smaller count simply drops the far end.
        tracer.set_primitive_count((u16)(3 * n));
        tracer.set_primitive_capacity((u16)(3 * n));
        tracer.set_vertex_count((u16)(3 * (n + 1)));
        tracer.set_vertex_capacity((u16)(3 * (n + 1)));
        // The z scale of the segments: 32-bit product and division as the guest has them.
        gte_matrix(ctx, tracer.local_matrix())
            .set_rc(2, 2, guest_sdiv((s32)(len * (u32)tracer_scale), n * shot_range).quot);
        mesh_hidden(ctx, tracer.at, false);
        tracer.set_colour_offset((s16)(tracer.colour_offset() + 1));
    }
    // Here the division rounds down, so a square is shown only for a full spacing, and the count
    // stays within what the builder wrote.
    s32 t = guest_sdiv((s32)len, trail_square_spacing).quot;
    if (t < 0) t = 0;
    if (t > trail_squares) t = trail_squares;
    if (p.trail() != 0) {
        const mesh_instance trail(ctx, p.trail());
        trail.set_vertex_count((u16)(4 * t));
        trail.set_vertex_capacity((u16)(4 * t));
        mesh_hidden(ctx, trail.at, false);
        trail.set_colour_offset((s16)(trail.colour_offset() + 1));
        // The count covers the t squares and the range records that head their blocks. Were
        // trail_block 10, t = 25 would give 25 + 2 + 1 = 28, with range records ahead of squares
        // 0, 10 and 20.
        const u16 prims = (u16)(t + t / trail_block + 1);
        trail.set_primitive_count(prims);
        trail.set_primitive_capacity(prims);
    }
    // The muzzle's matrix is copied into both meshes once, at the first frame. Later frames take
    // their far point from the tracer's copy, so a burst keeps its line while the gun turns on.
    if (a.fire_mode() & rb::new_shot) {
        const gte_matrix muzzle = bone_matrix(s, muzzle_bone);
        for (u32 mesh : {p.tracer(), p.trail()}) {
            if (mesh == 0) continue;
            const u32 w = mesh_instance(ctx, mesh).placement();
            if (w != 0)
                for (u32 k = 0; k < gte_matrix::record_size; k += 4) guest_write32(ctx, w + k, guest_read32(ctx, muzzle.at + k));
        }
        // This undoes the increments made above, so a new shot starts with a colour offset of 0
        // and the next frame shows 1.
        for (u32 mesh : {p.tracer(), p.trail()})
            if (mesh != 0) mesh_instance(ctx, mesh).set_colour_offset(0);
        // Cleared here and not earlier, because both the damage test in the fire step and the
        // matrix copy above depend on it.
        a.set_fire_mode(a.fire_mode() & ~rb::new_shot);
    }
    // The burst's counter is the trail's colour shift (without a trail, the
    // tracer's): it ends once 24 more frames have shown.
    const u32 counter = p.trail() != 0 ? p.trail() : p.tracer();
    // With neither mesh present nothing can count frames, so the burst ends on its first call.
    if (counter == 0 || mesh_instance(ctx, counter).colour_offset() >= burst_frames)
        a.set_fire_mode(a.fire_mode() & ~rb::burst);
}

}  // namespace

void ranged_attacker_fire(guest_context& ctx, const ranged_attacker_layout& l) {
    charge(ctx, 120);
    const game_object o = attacker(ctx);
    const actor_record a(ctx, o.actor());
    const ranged_attacker_private p = block_of(ctx, o);
    // The struck-target bit describes this call only; it is set again below if the shot reaches
    // the target with no level geometry in between.
    a.set_aim_status(a.aim_status() & ~rb::struck_target);
    // Everything is hidden before the early return, so an attacker that stops firing or loses
    // range shows no leftover effects. The drawing step reveals only what this shot needs.
    for (u32 i = 0; i < ranged_attacker_private::mesh_count; ++i) mesh_hidden(ctx, p.mesh(i), true);
    light_switched_off(ctx, p.light(), true);
    // This copy decides where the shot starts and ends. The drawing step reads the record again
    // and may clear bits in it, which leaves this copy unchanged.
    const u32 mode = a.fire_mode();
    if ((mode & (rb::beam | rb::burst)) == 0 || (a.aim_status() & rb::in_range) == 0) return;

    const skeleton_record s = skeleton_of(ctx, o);
    const gte_matrix muzzle = bone_matrix(s, muzzle_bone);
    const short_vector far_point(ctx, l.image.address(l.data(far_point_at)));
    guest_frame_of<shot_frame> frame(ctx);
    const shot_frame& f = frame.slots;
    // When both bits are set the beam's muzzle points win, and the burst's rule for keeping its
    // far point is not used.
    if (mode & rb::beam) {
        set_short(f.start(), midpoint(model_point(ctx, s, muzzle, beam_muzzle_a), model_point(ctx, s, muzzle, beam_muzzle_b)));
        set_short(f.end(), through(ctx, muzzle, far_point));
    } else {
        set_short(f.start(), midpoint(model_point(ctx, s, muzzle, burst_muzzle_a), model_point(ctx, s, muzzle, burst_muzzle_b)));
        // Later frames of a burst keep the far point where its first frame
        // left the tracer (a missing tracer falls back to the muzzle).
        const u32 tracer_world = p.tracer() != 0 ? mesh_instance(ctx, p.tracer()).placement() : 0;
        const bool from_muzzle = (mode & rb::new_shot) != 0 || tracer_world == 0;
        set_short(f.end(), through(ctx, from_muzzle ? muzzle : gte_matrix(ctx, tracer_world), far_point));
    }

    const collision_result r = common_collision_result(ctx);
    bool hit = false, level_struck = false;
    if (call<ray_cast_objects>(ctx, f.start().at, f.end().at, object_ray_flags, 0u, 0u, o.at, r.at) != 0) {
        // The end is pulled back to the struck object before the level is queried, so walls behind
        // the object are not considered and only those in front of it can block the shot.
        for (u32 i = 0; i < 3; ++i) f.end().set_v(i, r.point(i));
        // The object must be read now: the level query writes into the same result record.
        const u32 struck = r.object();
        if (call<world_query>(ctx, f.start(), f.end(), 0u, world_exclude, 0u, 0u, r) == 0) {
            if (struck == a.target()) a.set_aim_status(a.aim_status() | rb::struck_target);
            // Damage is posted only while new_shot is set. For a burst, the drawing step clears
            // that bit at the end of this same call, so later frames trace and show the shot
            // without hurting again.
            if (a.fire_mode() & rb::new_shot) {
                const damage_message d = hit_damage_message(ctx);
                d.set_flags(0);
                d.set_impact_xy(f.end().xy_word());
                d.set_impact_z((u16)f.end().z());
                d.set_info((u16)hit_weapon);
                d.set_damage(hit_damage);
                d.set_damage_class(0);
                call<object_post_hit>(ctx, o.at, game_object(ctx, struck), d);
            }
            hit = true;
            for (u32 i = 0; i < 3; ++i) f.normal().set_v(i, r.normal(i));
            // An object hit brings no level edge with it, so a fixed vertical direction stands in
            // to orient the impact.
            f.edge().set_x(0), f.edge().set_y(object_edge_y), f.edge().set_z(0);
        } else {
            // The level lies in front of the object. The object takes no damage, and the result
            // record now describes the level hit that is used below.
            level_struck = true;
        }
    } else if (call<world_query>(ctx, f.start(), f.end(), 0u, world_exclude, 0u, 0u, r) != 0) {
        level_struck = true;
    }
    if (level_struck) {
        // The end moves to the level hit, so both beam and burst stop at the surface.
        for (u32 i = 0; i < 3; ++i) f.end().set_v(i, r.point(i));
        for (u32 i = 0; i < 3; ++i) f.normal().set_v(i, r.normal(i));
        // The hit gives two vertex indices into the level mesh, and their difference is a
        // direction along the struck face. Its length does not matter here, since the drawing step
        // normalises it.
        const u32 vertices = world_mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh()).vertices();
        const map_vertex a_end = table_entry<map_vertex>(ctx, vertices, r.vertex(0));
        const map_vertex b_end = table_entry<map_vertex>(ctx, vertices, r.vertex(1));
        for (u32 i = 0; i < 3; ++i) f.edge().set_v(i, (s32)a_end.v(i) - (s32)b_end.v(i));
        hit = true;
    }
    // Called for misses too: the end is then still the far point, so the shot is drawn at full
    // length and no impact appears.
    effects(ctx, a, p, s, f, hit);
}

// ---- The tracer's and the trail's geometry -------------------------------------------------

void tracer_geometry_build(guest_context& ctx, const ranged_attacker_layout& l) {
    // Both tables lie in the image itself and their addresses come straight from the layout,
    // unlike the trail's, which are reached through pointer words.
    const u32 vertices = l.image.address(l.tracer_vertices), faces = l.image.address(l.tracer_primitives);
    for (u32 i = 0; i < tracer_rings; ++i) {
        charge(ctx, 12);
        const s16 z = (s16)(tracer_ring_spacing * (s32)i);
        const mesh_vertex a = table_entry<mesh_vertex>(ctx, vertices, 3 * i), b = table_entry<mesh_vertex>(ctx, vertices, 3 * i + 1),
                          c = table_entry<mesh_vertex>(ctx, vertices, 3 * i + 2);
        // The three vertices of a ring form an upright line at x 0. The outer two have colour
        // index 0, while the middle one falls from tracer_rings at the first ring to 1 at the
        // last, so the shading changes along the length and towards the edges.
        a.set_v(0, 0), a.set_v(1, (s16)-tracer_half_width), a.set_v(2, z), a.set_colour_index(0);
        b.set_v(0, 0), b.set_v(1, 0), b.set_v(2, z), b.set_colour_index((u16)(tracer_rings - i));
        c.set_v(0, 0), c.set_v(1, tracer_half_width), c.set_v(2, z), c.set_colour_index(0);
    }
    const u32 tex_a = default_texture_word_a(ctx), tex_b = default_texture_word_b(ctx);
    for (u32 k = 0; k < tracer_segments; ++k) {
        charge(ctx, 24);
        // A segment joins ring k to ring k + 1, so b is the first vertex of the nearer ring. For k
        // = 1 the faces are 3, 4, 6, 7 and 4, 5, 7, 8, and the edge runs from 4 to 7 along the
        // middle. There must be one more ring than segments.
        const u16 b = (u16)(3 * k);
        const u16 corners[2][4] = {{b, (u16)(b + 1), (u16)(b + 3), (u16)(b + 4)},
                                   {(u16)(b + 1), (u16)(b + 2), (u16)(b + 4), (u16)(b + 5)}};
        for (u32 j = 0; j < 3; ++j) {
            const mesh_source_face f = table_entry<mesh_source_face>(ctx, faces, 3 * k + j);
            f.set_head(j < 2 ? tracer_face_kind : tracer_edge_kind);
            if (j < 2) {
                for (u32 v = 0; v < 4; ++v) f.set_vertex_index(v, corners[j][v]);
            } else {
                f.set_vertex_index(0, (u16)(b + 1));  // an edge: two vertices only
                f.set_vertex_index(1, (u16)(b + 4));
            }
            f.set_frame(-1);
            f.set_uv_a(tex_a);
            f.set_uv_b(tex_b);
        }
    }
}

// The trail's tables are the level's work buffers. An image without them
// (ti allocates none), or a level whose allocation failed, leaves a table
// word 0: the build is skipped instead of writing at address 0.
void trail_geometry_build(guest_context& ctx, const ranged_attacker_layout& l) {
    charge(ctx, 20);
    // The layout gives the address of a word that holds the table's address, so the tables must
    // have been allocated before this runs.
    const u32 vertices = guest_read32(ctx, l.image.address(l.trail_vertex_word()));
    const u32 faces = guest_read32(ctx, l.image.address(l.trail_primitive_word()));
    if (vertices == 0 || faces == 0) {
        log_printf("ranged attacker: no trail tables (vertices %08x, primitives %08x); the trail is not built\n",
                   vertices, faces);
        return;
    }
    static constexpr s16 corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const u32 tex_a = default_texture_word_a(ctx), tex_b = default_texture_word_b(ctx);
    // Two counters run here: record moves on for each primitive of either kind, while v is a
    // vertex index within the current block.
    u32 record = 0;
    u16 v = 0;
    // All squares are built once at full count. The fire step later shortens the trail by lowering
    // the mesh's counts, which works because vertices and primitives are stored in order from the
    // near end.
    for (u32 i = 0; i < (u32)trail_squares; ++i) {
        charge(ctx, 30);
        // The shade falls as i grows, and the added 1 keeps it from reaching 0 at the far end.
        const u16 shade =
            (u16)((guest_sdiv((s32)(trail_squares - (s32)i) * tracer_scale, trail_squares).quot >> 12) + 1);
        for (u32 k = 0; k < 4; ++k) {
            const mesh_vertex q = table_entry<mesh_vertex>(ctx, vertices, 4 * i + k);
            q.set_v(0, (s16)(corner[k][0] * trail_half_size));
            q.set_v(1, (s16)(corner[k][1] * trail_half_size));
            q.set_v(2, (s16)(trail_square_spacing * (s32)i));
            q.set_colour_index(shade);
        }
        // Each block opens with a range record naming its vertices, and this must precede the
        // squares that rely on it. The fire step's primitive count allows for these extra records.
        if (i % trail_block == 0) {
            const mesh_source_face range = table_entry<mesh_source_face>(ctx, faces, record++);
            range.set_head(trail_range_head);
            for (u32 k = 0; k < 4; ++k) range.set_vertex_index(k, 0);
            range.set_frame(-1);
            range.set_block_first_vertex((u16)(4 * i));
            range.set_block_end_vertex((u16)(4 * i + trail_range_span));
            range.set_uv_b(0);
            // Vertex indices restart at 0 with each block, as the range record supplies the base.
            // Were trail_block 10, square 10 would use indices 0 to 3 for vertices 40 to 43.
            v = 0;
        }
        const mesh_source_face square = table_entry<mesh_source_face>(ctx, faces, record++);
        square.set_head(trail_square_kind);
        for (u32 k = 0; k < 4; ++k) square.set_vertex_index(k, (u16)(v + k));
        square.set_frame((s32)trail_square_frame);
        square.set_uv_a(tex_a);
        square.set_uv_b(tex_b);
        v = (u16)(v + 4);
    }
}

// ---- The rows of each image ------------------------------------------------------------------

#define QEL_RANGED_ATTACKER_ROW_BODIES(ov, ...)                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.init, ranged_attacker_init_##ov, () -> void) {                 \
        ranged_attacker_init(ctx, ranged_attacker_in_##ov);                                                           \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.at(cleanup_at), ranged_attacker_cleanup_##ov, () -> void) {    \
        ranged_attacker_cleanup(ctx, ranged_attacker_in_##ov);                                                        \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.at(cell_visibility_at), ranged_attacker_cell_visibility_##ov,  \
                           () -> void) {                                                                              \
        ranged_attacker_cell_visibility(ctx, ranged_attacker_in_##ov);                                                \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.at(aim_at), ranged_attacker_aim_##ov, () -> void) {            \
        ranged_attacker_aim(ctx, ranged_attacker_in_##ov);                                                            \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.at(fire_at), ranged_attacker_fire_##ov, () -> void) {          \
        ranged_attacker_fire(ctx, ranged_attacker_in_##ov);                                                           \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.at(tracer_build_at), tracer_geometry_build_##ov, () -> void) { \
        tracer_geometry_build(ctx, ranged_attacker_in_##ov);                                                          \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.at(trail_build_at), trail_geometry_build_##ov, () -> void) {   \
        trail_geometry_build(ctx, ranged_attacker_in_##ov);                                                           \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.at(target_visible_at), ranged_attacker_target_visible_##ov,    \
                           () -> u32) {                                                                               \
        return ranged_attacker_target_visible(ctx, ranged_attacker_in_##ov);                                          \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, ranged_attacker_in_##ov.at(event_at), ranged_attacker_event_##ov,                      \
                           (object_event event) -> void) {                                                            \
        ranged_attacker_event(ctx, ranged_attacker_in_##ov, event);                                                   \
    }
// Each image in the list gets nine routines, and each passes that image's own layout to the shared
// code above. Offsets and table addresses can thus differ between images while the behaviour stays
// in one place.
QEL_RANGED_ATTACKER_IMAGES(QEL_RANGED_ATTACKER_ROW_BODIES)
#undef QEL_RANGED_ATTACKER_ROW_BODIES

#define QEL_PAIRED_MESH_ROW_BODY(ov, offset) \
    GUEST_OVERLAY_FUNCTION(ov, offset, paired_mesh_cell_visibility_##ov, () -> void) { paired_mesh_cell_visibility(ctx); }
QEL_PAIRED_MESH_IMAGES(QEL_PAIRED_MESH_ROW_BODY)
#undef QEL_PAIRED_MESH_ROW_BODY
