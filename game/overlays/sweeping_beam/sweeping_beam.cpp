// The sweeping beam's handlers, its point routine and the cone builder.
#include "game/overlays/sweeping_beam/sweeping_beam.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/records/attack_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/curve_item.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "game/records/sweeping_beam_block.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace sweeping_beam;

namespace {

// Drives one beam object through three cases on each update: the beam touches the player, contact
// was lost a short while ago, or it sweeps freely. State lives in the object's private block, the
// aim goes into the motion record's angles, and width and fade sit on the beam mesh itself. The
// curve is kept as two stored point addresses plus a sequence position from which the next two
// points are looked up. Creation has to take the point group first, because the spline points and
// the yaw sector are both read through it. One timer field serves as curve parameter while
// sweeping and as countdown after contact.
struct beam_object {
    game_object o;
    sweeping_beam_block p;
};
// Binds views over guest memory, so the setters used on these const values write straight to the
// object and its block.
beam_object current(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, sweeping_beam_block(ctx, o.private_block())};
}

// A 12-bit angle as a signed one, -2047 .. 2048.
s32 signed_angle(s32 a) {
    // Masking first makes differences of two angles usable as they come: 3900 becomes -196, -3850
    // becomes 246, and 2048 stays positive.
    a &= 0xfff;
    return a > 2048 ? a - 4096 : a;
}
s32 clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// The current area's type-2 group table.
link_group area_groups(guest_context& ctx) {
    // Two sources meet here: the group tables hang off the level data, while the area number that
    // selects one comes from the map's header.
    const map_data level(ctx, level_data_pointer(ctx));
    const s32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    return table_entry<link_group>(ctx, level_group_table(ctx, level.link_groups()).groups(), (u32)area);
}

// The address of the point that a sequence position names.
u32 point_address(guest_context& ctx, s32 position) {
    // The point routine works on the current object, so this does too. It divides by the point
    // count or period, and its callers here first check that the count is above 0.
    const u32 index = (u32)(s32)(s16)call<sweeping_beam_point>(ctx, position);
    return area_groups(ctx).vertices() + point_size * index;
}

// Scratch space in a guest stack frame: the named fields start after 16 leading bytes, and the
// 8-byte angles put the matrix at 24.
struct create_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(gte_matrix, frame, 24);
    using guest_record::guest_record;
};

struct cone_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, centre, 16);
    using guest_record::guest_record;
};

// One layout shared by three routines, each making its own instance: the update uses tip, the
// sweep uses aim, and the follow step uses aim, forward and current.
struct update_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * long_vector::record_size + 8 + short_vector::record_size;
    GUEST_SUBRECORD(long_vector, tip, 16);
    GUEST_SUBRECORD(long_vector, aim, 28);
    GUEST_SUBRECORD(long_vector, forward, 40);
    GUEST_SUBRECORD(short_vector, current, 56);
    using guest_record::guest_record;
};

// The point group of the beam's own type-2 reference: n, the index list and
// the period (at least 1, so that the point routine never divides by 0).
void group_take(guest_context& ctx, const game_object& o, const sweeping_beam_block& p) {
    const u32 ref = call<level_ref_find>(ctx, ref_type_mask, ref_no_filter, o.entity());
    // Without a reference the count of 0 keeps creation from setting spline points and makes the
    // sweep return at once, while the sector stays at the home heading alone.
    if (ref == 0) {
        p.set_point_list(0), p.set_point_count(0), p.set_period(1);
        return;
    }
    // The reference's link data starts with a 16-bit group number, which picks an 8-byte entry in
    // the area's table.
    const u32 group = guest_read16(ctx, curve_item(ctx, ref).links());
    const area_link entry(ctx, area_groups(ctx).entries() + group_entry_size * group);
    const s32 n = entry.point_count();
    p.set_point_count(n);
    p.set_point_list(entry.vertices());
    // Back and forth, the two end points are not repeated: 4 points give a period of 6, visiting 0
    // 1 2 3 2 1. A single point would give 0, which is raised to 1.
    const s32 period = entity_record(ctx, o.entity()).state_a() == back_and_forth ? 2 * (n - 1) : n;
    p.set_period(period < 1 ? 1 : period);
}

// The home heading from the entity's angles, and the sector of yaws its
// points span around it (always holding the home heading).
void sector_take(guest_context& ctx, const game_object& o, const sweeping_beam_block& p) {
    const entity_record e(ctx, o.entity());
    guest_frame_of<create_frame> frame(ctx);
    const short_vector angles = frame->angles();
    // Entity angles are 16 times coarser than the 4096-unit turn used here: 64 becomes 1024, a
    // quarter turn.
    for (u32 i = 0; i < 3; ++i) angles.set_v(i, (s16)(e.angle(i) << 4));
    call<rotation_from_angles_xyz>(ctx, angles, frame->frame());
    p.set_home_heading((u16)call<matrix_heading_angle>(ctx, frame->frame(), 0u));
    p.set_sector_min(0), p.set_sector_max(0);
    const u32 points = p.point_count() > 0 ? area_groups(ctx).vertices() : 0;
    // Needs the point list and count already stored by group_take. With no points the body is
    // skipped, so the 0 address above is not read.
    for (s32 i = p.point_count(); i-- > 0;) {
        charge(ctx, 20);
        const short_vector pt(ctx, points + point_size * guest_read16(ctx, p.point_list() + 2 * (u32)i));
        const s32 yaw = call<fixed_atan2>(ctx, pt.x() - e.home(0), pt.z() - e.home(2));
        // Measuring relative to the home heading keeps a sector that crosses angle 0 in one piece:
        // with home 100, a point at yaw 4000 counts as -196, not 3900.
        const s32 rel = signed_angle(yaw - p.home_heading());
        p.set_sector_min((s16)std::min<s32>(p.sector_min(), rel));
        p.set_sector_max((s16)std::max<s32>(p.sector_max(), rel));
    }
}

// Aims at one point of the curve and moves the parameter on. A Catmull-Rom segment runs from its
// second to its third control point, with the outer two shaping the tangents.
void sweep(guest_context& ctx, const game_object& o, const sweeping_beam_block& p) {
    // Must come before the spline addresses are used, since creation fills them only when there
    // are points.
    if (p.point_count() <= 0) return;
    const motion_record m(ctx, o.motion());
    const short_vector p1(ctx, p.spline_p1()), p2(ctx, p.spline_p2());
    // Positions past the period are folded back by the point routine: with 4 cycling points and
    // sequence 3, positions 5 and 6 give entries 1 and 2.
    const short_vector p3(ctx, point_address(ctx, p.sequence() + 2)), p4(ctx, point_address(ctx, p.sequence() + 3));
    guest_frame_of<update_frame> frame(ctx);
    const long_vector target = frame->aim();
    for (u32 i = 0; i < 3; ++i)
        target.set_v(i, call<catmull_rom>(ctx, p1.v(i), p2.v(i), p3.v(i), p4.v(i), p.timer()));
    call<angles_toward_point>(ctx, long_vector(ctx, o.position_address(0)), target,
                              short_vector(ctx, m.angle_address(0)), 1u);
    m.set_commands(m.commands() | motion_aimed);
    p.set_timer(p.timer() + spline_step);
    // 4096 / 64 makes 64 steps a segment. The points then shift down by one, p1 taking the old p2
    // before p2 is replaced. A resume point left by lost() therefore drops out after two segments.
    if (p.timer() >= spline_end) {
        p.set_timer(p.timer() - spline_end);
        p.set_sequence(guest_sdiv(p.sequence() + 1, p.period()).rem);
        p.set_spline_p1(p.spline_p2());
        p.set_spline_p2(p3.at);
    }
    // A sound of -1 means none is held. Each start flips the toggle, so starts alternate between
    // pitch_a (the first) and pitch_b. The sound is stopped on the step where the timer wraps to
    // 0.
    if (p.sound() == -1) {
        const bool to_b = p.pitch_toggle() != 0;
        p.set_pitch_toggle(to_b ? 0 : 1);
        held_sound_start(ctx, p.sound(), sweep_sound, o.position_address(0), (s32)(to_b ? pitch_b : pitch_a));
    } else if (p.timer() == 0) {
        held_sound_stop(ctx, p.sound());
    }
}

// Turns the beam toward the player in limited steps. The full wanted angles are first written to
// the motion record, then overwritten with angles at most 30 units from the present pose.
void follow(guest_context& ctx, const game_object& o, const sweeping_beam_block& p, const mesh_instance& beam,
            const game_object& player) {
    // The contact bit makes the script entry and sound happen once per contact; lost() clears it
    // and so arms them again.
    if ((p.state() & beam_state_bits::contact) == 0) {
        p.set_state(p.state() | beam_state_bits::contact);
        call<level_script_entry>(ctx, 0u);
        call<sound_play>(ctx, contact_sound, 0u, o.position_address(0), 0u, 0);
    }
    const gte_matrix width(ctx, beam.local_matrix());
    // Only the x and y diagonal elements change, so the beam narrows without getting shorter. From
    // 4096 it shrinks by 256 to 768, as the next step would give 512, below the limit of 513.
    if (width.m(0) - width_step >= width_low) {
        width.set_m(0, (s16)(width.m(0) - width_step));
        width.set_m(4, (s16)(width.m(4) - width_step));
    }
    if (beam.fog_amount() - fade_step >= fade_low) beam.set_fog_amount((s16)(beam.fog_amount() - fade_step));
    o.set_flags_e(o.flags_e() | beam_marked);
    player.set_flags_c(player.flags_c() | player_marked);
    const motion_record m(ctx, o.motion());
    guest_frame_of<update_frame> frame(ctx);
    // Half of the player's class height is taken off the aim point's y.
    const s32 h = guest_sdiv(class_descriptor(ctx, player.class_desc()).height(), 2).quot;
    const long_vector aim = frame->aim();
    aim.set_x(player.aim_point(0)), aim.set_y(player.aim_point(1) - h), aim.set_z(player.aim_point(2));
    call<angles_toward_point>(ctx, long_vector(ctx, o.position_address(0)), aim, short_vector(ctx, m.angle_address(0)),
                              1u);
    const long_vector forward = frame->forward();
    // Elements 2, 5 and 8 are the third column of the rotation, the object's z axis. Taking angles
    // from the origin toward it gives the present pitch and yaw in the same form as the wanted
    // ones.
    for (u32 i = 0; i < 3; ++i) forward.set_v(i, o.rotation(2 + 3 * i));
    const short_vector now = frame->current();
    call<angles_toward_point>(ctx, long_vector(ctx, zero_vector), forward, now, 1u);
    const s32 cp = now.x(), cy = now.y();
    // The wanted yaw is limited relative to home, then the step relative to the present yaw. With
    // home 4000, sector -100 to 200, wanted 150 and present 4090: the offset 246 becomes 200, the
    // difference 110 becomes 30, and the new yaw is 4120 masked to 24.
    const s32 rel = clamp(signed_angle(m.angle(1) - p.home_heading()), p.sector_min(), p.sector_max());
    const s32 yaw_step = clamp(signed_angle(p.home_heading() + rel - cy), -turn_limit, turn_limit);
    m.set_angle(1, (s16)((cy + yaw_step) & 0xfff));
    // Pitch has the same turn limit but no sector limit.
    const s32 pitch_step = clamp(signed_angle(m.angle(0) - cp), -turn_limit, turn_limit);
    m.set_angle(0, (s16)((cp + pitch_step) & 0xfff));
    m.set_commands(m.commands() | motion_aimed);
    // Reloaded on every contact frame, so the countdown in lost() runs from the last touch. The
    // following bit keeps sweep() from taking this value as a curve parameter.
    p.set_timer(look_frames);
    p.set_state(p.state() | beam_state_bits::following);
    held_sound_stop(ctx, p.sound());
}

void lost(guest_context& ctx, const game_object& o, const sweeping_beam_block& p, const mesh_instance& beam) {
    const gte_matrix width(ctx, beam.local_matrix());
    // The strict comparison stops the growth one step short of the limit: width ends at 3840 and
    // the fade amount at 2816.
    if (width.m(0) + width_step < width_high) {
        width.set_m(0, (s16)(width.m(0) + width_step));
        width.set_m(4, (s16)(width.m(4) + width_step));
    }
    if (beam.fog_amount() + fade_step < fade_high) beam.set_fog_amount((s16)(beam.fog_amount() + fade_step));
    // Runs only on the first frame after contact. The resume point lies one rotation column ahead
    // of the object, 4096 units for an unscaled matrix. Using it as both p1 and p2 lets the next
    // segment start where the beam looks now.
    if ((p.state() & beam_state_bits::contact) != 0) {
        p.set_state(p.state() & ~beam_state_bits::contact);
        const short_vector resume = p.resume();
        for (u32 i = 0; i < 3; ++i) resume.set_v(i, (s16)(o.position(i) + o.rotation(2 + 3 * i)));
        p.set_spline_p1(resume.at);
        p.set_spline_p2(resume.at);
    }
    p.set_timer(p.timer() - 1);
    // Counting from 60, the timer drops below 0 on the 61st call in a row. It is put back to 0 so
    // that the sweep starts its segment at the beginning.
    if (p.timer() < 0) {
        p.set_timer(0);
        p.set_state(p.state() & ~beam_state_bits::following);
    }
    held_sound_stop(ctx, p.sound());
}

}  // namespace

// Answers 1 when a mark was set, and 0 without an object or for a message other than 0 and 1.
GUEST_OVERLAY_FUNCTION(tovak3a, 0xa92c, beam_mark_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 10);
    (void)entity, (void)argument;
    if (object == 0 || message > 1) return 0;
    const game_object o(ctx, object);
    o.set_flags_e(o.flags_e() | (message == 0 ? mark_0 : mark_1));
    return 1;
}

// Writes the cone into the image's own data, not into an object. The apex, seven ring points of 8
// bytes and the faces lie back to back, so apex and ring form one vertex array with the apex at
// index 0. Radius 342 at distance 1280 gives a half angle of about 15 degrees.
GUEST_OVERLAY_FUNCTION(tovak3a, 0xa984, beam_cone_build, () -> void) {
    charge(ctx, 30);
    const short_vector apex(ctx, tovak3a_image.address(cone_apex));
    apex.set_x(0), apex.set_y(0), apex.set_z(0);
    apex.set_spare(1);
    guest_frame_of<cone_frame> frame(ctx);
    const short_vector centre = frame->centre();
    centre.set_x(0), centre.set_y(0), centre.set_z(cone_length);
    call<ring_points_make>(ctx, tovak3a_image.address(cone_ring), cone_points, cone_radius, centre.at, cone_plane, 0u);
    call<mesh_faces_build_centred>(ctx, tovak3a_image.address(cone_faces), cone_face_arguments[0], cone_face_arguments[1],
                                   cone_face_arguments[2], cone_face_arguments[3], cone_face_arguments[4]);
}

// A beam mesh that could not be made is left out: the beam then stays still.
GUEST_OVERLAY_FUNCTION(tovak3a, 0xaa10, sweeping_beam_create, () -> void) {
    charge(ctx, 120);
    const auto [o, p] = current(ctx);
    p.set_held_value(-1);
    p.set_state(0), p.set_sequence(0), p.set_timer(0), p.set_hold(0);
    p.set_sound(-1), p.set_pitch_toggle(0);
    p.set_beam(call<mesh_instance_from_asset>(ctx, tovak3a_image.address(beam_asset), o.rotation_address(0)));
    if (p.beam() != 0) {
        const mesh_instance beam(ctx, p.beam());
        call<mesh_instance_attach>(ctx, beam, render_view(ctx, main_view(ctx)), 0);
        beam.set_colour_frame(beam_colour_frame);
        beam.set_fog_amount(fade_start);
        const u32 model = skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).model_header();
        const short_vector a(ctx, model + beam_mid_a), b(ctx, model + beam_mid_b);
        const gte_matrix place(ctx, beam.local_matrix());
        // The sum is cut to 16 bits before halving, and the shift rounds down: -5 and 2 give -2.
        // The update uses this translation as the beam's tip.
        for (u32 i = 0; i < 3; ++i) place.set_t(i, (s16)(a.v(i) + b.v(i)) >> 1);
    }
    // The order matters: point_address needs the list, count and period stored here, and
    // sector_take loops over the same list.
    group_take(ctx, o, p);
    if (p.point_count() > 0) {
        // Positions 0 and 1 go with a sequence of 0, for which the sweep looks up positions 2 and
        // 3.
        p.set_spline_p1(point_address(ctx, 0));
        p.set_spline_p2(point_address(ctx, 1));
    }
    sector_take(ctx, o, p);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0xad8c, sweeping_beam_release, () -> void) {
    charge(ctx, 14);
    const auto [o, p] = current(ctx);
    if (p.beam() != 0) {
        call<mesh_instance_release_chain>(ctx, p.beam());
        // Clearing the handle makes a second release skip the mesh.
        p.set_beam(0);
    }
    held_sound_stop(ctx, p.sound());
}

// Without a beam mesh or a player there is nothing to aim or touch.
GUEST_OVERLAY_FUNCTION(tovak3a, 0xadf8, sweeping_beam_update, () -> void) {
    charge(ctx, 80);
    const auto [o, p] = current(ctx);
    if ((o.flags_a() & paused) != 0) return;
    // The count stops at 1, not 0: a hold of 5 skips four updates, then the beam runs again. The
    // remaining 1 still counts as positive for value_message, so the held value stays readable.
    if (p.hold() >= 2) {
        p.set_hold((s16)(p.hold() - 1));
        return;
    }
    const u32 player = player_object(ctx);
    if (p.beam() == 0 || player == 0 || o.entry_table() == 0) return;
    const mesh_instance beam(ctx, p.beam());
    const gte_matrix place(ctx, beam.local_matrix());
    // Carries the mesh's local offset through the object's placement to get the beam's tip in
    // world space for the attack test.
    const gte_point_result tip =
        gte_rotate_translate(ctx, o.placement(), (s16)place.t(0), (s16)place.t(1), (s16)place.t(2), false);
    bool contact;
    {
        guest_frame_of<update_frame> frame(ctx);
        const long_vector w = frame->tip();
        for (u32 i = 0; i < 3; ++i) w.set_v(i, tip.v[i]);
        const hit_list hits(ctx, o.entry_table());
        contact = call<attack_hit_object>(ctx, attack_record(ctx, hits.attack()), hits, o.rotation_address(0), w, 0,
                                          player) != 0;
    }
    // Contact is tested first, so touching the player again during the countdown goes straight
    // back to following.
    if (contact)
        follow(ctx, o, p, beam, game_object(ctx, player));
    else if ((p.state() & beam_state_bits::following) != 0)
        lost(ctx, o, p, beam);
    else
        sweep(ctx, o, p);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0xb4c8, sweeping_beam_point, (s32 position) -> s32) {
    charge(ctx, 20);
    const auto [o, p] = current(ctx);
    const u32 list = p.point_list();
    const s32 n = p.point_count();
    s32 k;
    if (entity_record(ctx, o.entity()).state_a() != 0) {
        const s32 m = p.period();
        k = guest_sdiv(position, m).rem;
        // Folds the way back onto the list: with 4 points and period 6, positions 4 and 5 give
        // entries 2 and 1. In a cycling mode the period equals n, so this is not reached.
        if (k >= n) k = m - k;
    } else {
        k = guest_sdiv(position, n).rem;
    }
    return (s16)guest_read16(ctx, list + 2 * (u32)k);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0xb59c, sweeping_beam_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 14);
    (void)entity;
    // With no object this view stands on address 0, so each case tests object before using it.
    const sweeping_beam_block p(ctx, object != 0 ? game_object(ctx, object).private_block() : 0);
    switch (message) {
        case hold_message:
            if (object != 0) {
                // The argument packs two signed halves: 0x00070005 holds with a count of 5 and
                // stores the value 7.
                p.set_hold((s16)(argument & 0xffff));
                p.set_held_value((s16)(argument >> 16));
            }
            return 1;
        case value_message:
            // The answer -1 means no hold is recorded, but a stored value of -1 reads the same.
            if (object == 0 || p.hold() <= 0) return (u32)-1;
            return (u32)(s32)p.held_value();
        case 0: return object != 0 ? p.state() & beam_state_bits::contact : 0;
        default: return 0;
    }
}
