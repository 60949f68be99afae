// Level 6d's hovering machine: the action step. While arc fields live the
// machine is shielded; in the shielded phase the shield shows, the machine
// and its parts are repaired with a repair loop and one-shots; while the
// shield is visible the shell shimmers and a beam of four flickering bolts
// runs from the beam mesh's origin to collision shape 0.
#include "game/library/geometry.h"
#include <algorithm>

#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/level_6/tovak6d_fight.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

constexpr u32 died_motion_flag = 0x20;
// A larger fade value means less to see: a mesh is shown by going from 4096 down to 0, which takes
// 32 steps of 128.
constexpr s16 fade_full = 4096, fade_step = 128;
constexpr s16 repair_step = 15;
constexpr s32 pitch_scale = 0x18000, pitch_base = 7424;
constexpr u32 shimmer_count = 92;
// The angle wraps at 4096, so a step of 64 turns the beam once in 64 updates.
constexpr s32 beam_spin = 64, beam_shortening = 400;
constexpr u32 bolts = 4, bolt_vertices = 21, bolt_flicker = 12;
constexpr s16 bolt_shade = 96, bolt_tip_shade = 48;
constexpr s16 frame_step = 2, frame_last = 25;

u32 at(u32 offset) { return tovak6d_image.address(offset); }

s16 faded(s32 v) { return (s16)(v < 0 ? 0 : v > fade_full ? fade_full : v); }

struct point3 {
    s16 v[3];
};

// (x, y, z) turned about z by `angle` through the scratchpad matrix (MVMVA,
// rotation times V0, no translation).
point3 turned(guest_context& ctx, u32 angle, s16 x, s16 y, s16 z) {
    // Each call overwrites the scratchpad matrix and the GTE rotation registers, so code that
    // keeps its own rotation there must load it again afterwards.
    call<rotation_about_z>(ctx, angle, gte_matrix(ctx, bolt_matrix));
    gte_load_rotation_words(ctx, bolt_matrix);
    // x fills the low half and y the high half. Without the u16 cast a negative x would
    // sign-extend over y.
    gte_write_data(ctx, gte_vxy0, (u32)(u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, gte_vz0, (u32)(u16)z);
    gte_command(ctx, gte_mvmva_rt_v0);
    point3 p{};
    for (u32 i = 0; i < 3; ++i) p.v[i] = (s16)gte_read_data(ctx, gte_ir1 + (int)i);
    return p;
}

void put(guest_context& ctx, u32 vertices, u32 n, s32 x, s32 y, s32 z, s16 shade) {
    const mesh_vertex v(ctx, vertices + mesh_vertex::record_size * n);
    v.set_v(0, (s16)x), v.set_v(1, (s16)y), v.set_v(2, (s16)z);
    v.set_colour_index((u16)shade);
}
// All three vertices share one point, so the bolt narrows to nothing at its two ends; only the
// first vertex gets the shade.
void put_triple(guest_context& ctx, u32 vertices, u32 first, const point3& p, s16 centre_shade) {
    for (u32 i = 0; i < 3; ++i) put(ctx, vertices, first + i, p.v[0], p.v[1], p.v[2], i == 0 ? centre_shade : 0);
}

// A new bolt j: its flicker countdown and the seven triples from the
// beam's origin (a point 20 off the axis) out to its far end.
void bolt_renew(guest_context& ctx, const hover_machine_record& r, u32 j, u32 vertices) {
    // Gives 0 to 11. The countdown drops before it is tested, so 11 means eleven faded updates and
    // then a renewal, while 0 renews on the very next update and never reaches the division in
    // bolt_fade.
    const s8 t = (s8)((hover_seed_step(ctx) & 0x7fff) % bolt_flicker);
    r.set_bolt_countdown(j, t);
    r.set_bolt_start(j, t);
    put_triple(ctx, vertices, 0, turned(ctx, hover_seed_step(ctx) & 0xfff, 20, 0, 0), bolt_shade);
    for (u32 k = 0; k < 5; ++k) {
        charge(ctx, 40);
        const u32 r1 = hover_seed_step(ctx), r2 = hover_seed_step(ctx), r3 = hover_seed_step(ctx);
        // The bands cannot overlap, so the points stay in order along the beam: k = 0 gives 415 to
        // 755, k = 1 gives 1000 to 1340, and k = 4 ends at 3095, short of the tip at 4096.
        const s32 z = (s32)((r1 & 0x7fff) % 341 + 415 + 585 * k);
        // The spread grows toward the far end: a radius of 20 to 39 for k = 0 and 20 to 119 for k
        // = 4, next to 120 at the tip.
        const s32 x = (s32)(20 + (r2 & 0x7fff) % (20 * (k + 1)));
        const point3 p = turned(ctx, r3 & 0xfff, (s16)x, 0, (s16)z);
        // Tilts the bolt's cross-section at random. The two edge vertices lie opposite each other
        // about the centre: e = 5 puts them at (+5, +15) and (-5, -15).
        const s32 e = (s32)((hover_seed_step(ctx) & 0x7fff) % 20);
        const u32 n = 3 + 3 * k;
        put(ctx, vertices, n, p.v[0], p.v[1], p.v[2], bolt_shade);
        put(ctx, vertices, n + 1, p.v[0] + e, p.v[1] + 20 - e, p.v[2], 0);
        put(ctx, vertices, n + 2, p.v[0] - e, p.v[1] - (20 - e), p.v[2], 0);
    }
    put_triple(ctx, vertices, 18, turned(ctx, hover_seed_step(ctx) & 0xfff, 120, 0, 4096), bolt_tip_shade);
}

// Bolt j between renewals: its shade falls with its countdown. A start value
// the record never had set divides by 0 with the processor's answer.
void bolt_fade(guest_context& ctx, const hover_machine_record& r, u32 j, u32 vertices) {
    const s8 start = r.bolt_start(j);
    if (start == 0) log_printf("hover machine: bolt %u fades from a start of 0\n", j);
    // With a start of 10 and a countdown of 5 the shade is 5 * 96 / 10 = 48.
    const s32 f = guest_sdiv(r.bolt_countdown(j) * bolt_shade, start).quot;
    // Unlike a new bolt, whose edge vertices are 0, a fading one has the same shade across each
    // triple: full for the first five, half for the sixth, 0 at the tip.
    for (u32 n = 0; n < bolt_vertices; ++n)
        mesh_vertex(ctx, vertices + mesh_vertex::record_size * n).set_colour_index((u16)(n < 15 ? f : n < 18 ? f >> 1 : 0));
}

void set_hidden(guest_context& ctx, u32 mesh, bool hidden) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}

// Shape 0 follows the shield: enabled when the shield appears and disabled once it has faded out.
void shape_0_off(guest_context& ctx, bool off) {
    const collision_prim s(ctx, at(shapes));
    s.set_flags((u16)(off ? s.flags() | prim_bits::disabled : s.flags() & ~prim_bits::disabled));
}

// The shielded phase: repair toward the class's maximum.
void repair(guest_context& ctx, const hover_machine_record& r, const game_object& o, s16 maxhp) {
    // At full health the whole step is skipped: no part is refilled, the pitch stays and the
    // one-shot countdown stands still.
    if (o.health() >= maxhp) return;
    o.set_health((s16)std::min<s32>(o.health() + repair_step, maxhp));
    for (u32 i = 0; i < shape_count; ++i) {
        const hover_part_entry p = table_entry<hover_part_entry>(ctx, at(part_table), i);
        // Parts go back to their starting value at once, not by steps. A part at 0 is refilled
        // too; one below 0 is left as it is.
        if (p.hit_points() >= 0) p.set_hit_points((s16)p.starting_hit_points());
    }
    if (r.repair_sound() != -1) {
        if (maxhp == 0) log_printf("hover machine: maximum hit points 0; the repair pitch takes the processor's quotient\n");
        // The pitch rises with health. For a maximum of 1000, per_point is 98, so health 500 gives
        // (49000 >> 7) + 7424 = 7806 and full health gives 8189.
        const s32 per_point = guest_sdiv(pitch_scale, maxhp).quot;
        call<sound_pitch_set>(ctx, (u32)r.repair_sound(), 1u, ((o.health() * per_point) >> 7) + pitch_base);
    }
    if (r.repair_countdown() != 0) {
        r.set_repair_countdown(r.repair_countdown() - 1);
        return;
    }
    call<sound_play>(ctx, at(repair_blip), 0u, o.position_address(), 0u, 0);
    const u32 r1 = hover_seed_step(ctx), r2 = hover_seed_step(ctx);
    // Gives 2 to 16, and the one-shot plays on the call that finds 0, so the sounds are 3 to 17
    // repair calls apart.
    r.set_repair_countdown((s32)((r1 & 7) + (r2 & 7) + 2));
}

void shimmer(guest_context& ctx) {
    for (u32 k = shimmer_count; k-- > 0;) {
        charge(ctx, 12);
        const u32 step_at = at(shimmer_steps) + k;
        // Each step drifts by -1 to +2 and is then held within -3 to 3, so the phases below change
        // speed and direction gradually instead of jumping.
        const s8 s = (s8)((s8)guest_read8(ctx, step_at) - 1 + (s32)(hover_seed_step(ctx) & 3));
        guest_write8(ctx, step_at, (u8)(s >= 4 ? 3 : s < -3 ? -3 : s));
        const hover_phase_entry v = table_entry<hover_phase_entry>(ctx, at(seed_phases), k);
        // The mask wraps the phase within 0 to 127 both ways: phase 1 with step -3 becomes 126.
        v.set_phase((u16)((v.phase() + (s8)guest_read8(ctx, step_at)) & 0x7f));
    }
}

void beam(guest_context& ctx, const hover_machine_record& r, const mesh_instance& shield, u32 beam_mesh) {
    const mesh_instance b(ctx, beam_mesh);
    const gte_matrix origin(ctx, b.placement());
    call<matrix_turn_toward_point>(ctx, origin, long_vector(ctx, at(beam_target)));
    const long_vector target(ctx, at(beam_target));
    u32 sum = 0;  // three s16 squares can pass 2^31: the root takes the word as it is
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = (s16)((u16)target.v(i) - (u16)origin.t(i));
        sum += (u32)(d * d);
    }
    const s32 length = (s32)call<fixed_sqrt>(ctx, (s32)sum);
    b.set_fade(shield.fade());
    r.set_beam_angle((r.beam_angle() + beam_spin) & 0xfff);
    const gte_matrix spin(ctx, b.instance_matrix());
    call<rotation_about_z>(ctx, (u32)r.beam_angle(), spin);
    // Stretches the bolts along z, where 4096 is a scale of one: a length of 2448 gives 2048 and
    // puts the tip at 2048 instead of 4096. It must follow the rotation call, which writes this
    // matrix.
    spin.set_rc(2, 2, length - beam_shortening);
    for (u32 j = 0; j < bolts; ++j) {
        charge(ctx, 20);
        // Each bolt owns 21 consecutive vertices, so the beam mesh needs room for 4 * 21 = 84.
        const u32 vertices = b.vertices() + mesh_vertex::record_size * bolt_vertices * j;
        r.set_bolt_countdown(j, (s8)(r.bolt_countdown(j) - 1));
        if (r.bolt_countdown(j) < 0) bolt_renew(ctx, r, j, vertices);
        else bolt_fade(ctx, r, j, vertices);
    }
}

}  // namespace

// The order of the stages matters. The arc field test can clear the shielded flag, the phase
// branch then shows, fades or hides the shield, and the shimmer and beam act on the visibility
// that results in the same update.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x7848, hover_machine_action_update, () -> void) {
    charge(ctx, 120);
    const hover_machine_record r = hover_machine(ctx);
    const game_object o(ctx, current_object(ctx));
    const s16 maxhp = (s16)class_descriptor(ctx, o.class_desc()).health();
    const u32 shield_mesh = r.mesh(0), shell_mesh = r.mesh(1), beam_mesh = r.mesh(2);

    // The arc fields shield the machine; once none is left the shield is gone for good.
    if (r.arc_fields() != 0) {
        // A quarter of the maximum: with 1000 the flag is set at 250 or below. Later healing does
        // not clear it here; only the loss of the last arc field does.
        if (o.health() <= (maxhp >> 2)) r.set_flags_b(r.flags_b() | hover_b::arc_fields_low);
    } else {
        r.set_flags_a((r.flags_a() | hover_a::no_arc_fields) & ~hover_a::shielded);
        r.set_flags_b(r.flags_b() & ~hover_b::arc_fields_low);
        if (shell_mesh != 0) {
            const mesh_instance shell(ctx, shell_mesh);
            shell.set_fade(faded(shell.fade() + fade_step));
        }
        // The flag makes this a single event, although health stays below 1 on later updates.
        if (o.health() < 1 && (r.flags_b() & hover_b::died_unshielded) == 0) {
            r.set_flags_b((r.flags_b() & ~(hover_b::died_unshielded | hover_b::range_close)) | hover_b::died_unshielded);
            r.set_flags_a(r.flags_a() | hover_a::near_target);
            r.set_motion_flags((u16)(r.motion_flags() | died_motion_flag));
        }
    }

    // A machine whose shield mesh could not be made has no shield to show.
    const mesh_instance shield(ctx, shield_mesh);
    // Reads the mesh flags anew at each use, so a shield shown or hidden earlier in this update is
    // seen by the later tests.
    const auto visible = [&] { return shield_mesh != 0 && (shield.flags() & mesh_instance_bits::hidden) == 0; };
    if (r.flags_a() & hover_a::shielded) {
        // Passes only on the update that turns a hidden shield visible, so the loop is started
        // once. The fade begins at 4096 and already drops to 3968 below.
        if (shield_mesh != 0 && !visible()) {
            shape_0_off(ctx, false);
            set_hidden(ctx, shield_mesh, false);
            set_hidden(ctx, beam_mesh, false);
            shield.set_fade(fade_full);
            held_sound_start(ctx, r.repair_sound(), at(repair_loop), o.position_address());
        }
        if (shield_mesh != 0) shield.set_fade(faded(shield.fade() - fade_step));
        repair(ctx, r, o, maxhp);
        // Full health alone does not end the phase while guards live. Once the flag is cleared,
        // the fade-out starts on the next update.
        if (o.health() >= maxhp && (r.flags_a() & hover_a::guards_alive) == 0)
            r.set_flags_a(r.flags_a() & ~hover_a::shielded);
    } else if (visible()) {
        // Not clamped, because the test below needs a value above 4096: from 0, the 32nd step
        // gives exactly 4096 and the 33rd hides the shield and stops the loop.
        const s16 fade = (s16)(shield.fade() + fade_step);
        shield.set_fade(fade);
        if (fade > fade_full) {
            shape_0_off(ctx, true);
            set_hidden(ctx, shield_mesh, true);
            set_hidden(ctx, beam_mesh, true);
            held_sound_stop(ctx, r.repair_sound());
        }
    }

    if (visible()) {
        if (shell_mesh != 0) shimmer(ctx);
        if (beam_mesh != 0) beam(ctx, r, shield, beam_mesh);
    }

    if (shell_mesh != 0) {
        const mesh_instance shell(ctx, shell_mesh);
        // Runs in steps of 2 and restarts at -25 once past 25: after 25 comes 27, which is
        // replaced by -25, a cycle of 26 frames.
        const s16 frame = (s16)(shell.colour_frame() + frame_step);
        shell.set_colour_frame(frame > frame_last ? (s16)-frame_last : frame);
    }
}
