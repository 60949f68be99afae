// The gun machine's effects update, once a frame: it poses the turret,
// serves every pending request bit once and in a fixed order, keeps the
// particle groups, lights and the parts' keyframe tracks in step with the
// model and runs the ground wave. The routines it serves the requests with
// are called at the offsets the layout names.
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/gun_machine/gun_machine.h"
#include "game/overlays/gun_machine/gun_machine_internal.h"
#include "game/records/draw_list.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/keyframe_track_record.h"
#include "game/records/long_vector.h"
#include "game/records/nearby_cells_record.h"
#include "game/records/point_light.h"
#include "runtime/core/log.h"

using namespace gun_machine_detail;
namespace gm = gun_machine;
namespace bits = gun_machine_bits;

namespace {

// Model vertex numbers, one per cannon. They place the flash of a cannon whose bit is not set, and
// the requested explosion reuses them.
constexpr u32 flash_point[2] = {2434, 2426};
// Two vertices for each cannon. Neither is the muzzle itself, which is taken as the midpoint
// between them.
constexpr u32 muzzle_vertices[2][2] = {{2391, 2466}, {2476, 2480}};
// Index 0 is the a side and index 1 the b side, here and in beam_bit, so these arrays must stay in
// the same order as the vertex tables and the block's groups.
constexpr u32 cannon_bit[2] = {bits::cannon_a, bits::cannon_b};
constexpr u32 beam_bit[2] = {bits::beam_a, bits::beam_b};
constexpr u32 ground_flash_vertex = 2888, launcher_vertex = 2696;
constexpr u32 launcher_bone = 5, ground_flash_bone = 12;
constexpr s32 past_frames = 256;
// Distances along an emitter's normal, in model units: its light sits 400 out and its beam is
// traced to 3000.
constexpr s32 light_reach = 400, beam_reach = 3000;
constexpr s32 wave_shake = 48, wave_shake_frames = 45;
constexpr u32 wave_rumble = 10;
// state_all_lost repeats the value 7 from the header's namespace, so the two have to change
// together.
constexpr s32 state_all_lost = 7, state_emitter_b = 5, state_shell_explodes = 3;
constexpr u32 bone_posed = 0x40;
// A track with this flag is left out when the track points are published, so its entry 15 keeps
// the value it has.
constexpr u16 track_held = 0x1000;
constexpr u32 track_entry = 15, track_count = 6;

// The called routines take guest addresses, so the rotation has to live in guest memory. The first
// 16 bytes carry no field, which matches the argument area a MIPS caller leaves for its callee.
struct pose_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, rotation, 16);
    using guest_record::guest_record;
};

// Scratch points for one call: first and second hold 16-bit coordinates, while wide holds the
// 32-bit form that explosion_spawn is given.
struct points_frame : guest_record {
    static constexpr u32 record_size = 16 + 8 + 8 + 16;
    GUEST_SUBRECORD(short_vector, first, 16);
    GUEST_SUBRECORD(short_vector, second, 24);
    GUEST_SUBRECORD(long_vector, wide, 32);
    using guest_record::guest_record;
};

void set_short(const short_vector& v, const gte_point_result& r) {
    // Keeps only the low 16 bits of each coordinate, so a value outside -32768 to 32767 wraps.
    for (u32 k = 0; k < 3; ++k) v.set_v(k, (s16)r.v[k]);
}

// A u16 counter counted down; true when it had run out (0 or less as s16) before.
bool count_down(const gun_machine_block& b, u32 address) {
    const s16 before = (s16)guest_read16(*b.ctx, address);
    guest_write16(*b.ctx, address, (u16)(before - 1));
    // The test uses the value from before the decrement, so a counter of n reports true on call n
    // + 1. Starting from 2, the calls see 2, 1 and 0 and return false, false, true.
    return before <= 0;
}

void light_switch(guest_context& ctx, u32 light, bool on) {
    // A zero address means the emitter has no light.
    if (light == 0) return;
    const draw_node node = point_light(ctx, light).node();
    // Changes the off bit alone and keeps the node's other flags.
    node.set_flags(on ? node.flags() & ~gm::light_off : node.flags() | gm::light_off);
}

void wave_free(guest_context& ctx, const gun_machine_block& b) {
    // The caller has checked that a wave exists, because the record is read here without a test.
    const nearby_cells_record w(ctx, b.ground_wave());
    if (w.entries() != 0) call<heap_free>(ctx, w.entries());
    if (w.saved_y() != 0) call<heap_free>(ctx, w.saved_y());
    // The record goes last, since the addresses of its two arrays are read from it.
    call<heap_free>(ctx, w.at);
    // Clearing the pointer keeps the update from stepping or freeing the released record again.
    b.set_ground_wave(0);
}

void serve_cannons(guest_context& ctx, const gun_machine_layout& l, const gun_machine_block& b) {
    b.clear_bits(bits::cannon_fire);
    // At an aim limit the request is dropped: the run ends, no shot or flash is made and the
    // counter keeps its value.
    if (b.has(bits::aim_limited)) {
        b.clear_bits(bits::cannon_running);
        return;
    }
    if (count_down(b, b.cannon_counter_address())) b.clear_bits(bits::cannon_running);
    for (u32 c = 0; c < 2; ++c) {
        // A cannon without its bit fires nothing and shows its flash group at its flash point
        // instead.
        if (!b.has(cannon_bit[c])) {
            const short_vector p = machine_vertex(ctx, flash_point[c]);
            const gte_point_result r = through_bone(ctx, gm::model_bone, p.x(), p.y(), p.z(), false);
            group_show(ctx, b.flash_group(c));
            group_place(ctx, b.flash_group(c), r.v[0], r.v[1], r.v[2]);
            continue;
        }
        const short_vector a = machine_vertex(ctx, muzzle_vertices[c][0]), e = machine_vertex(ctx, muzzle_vertices[c][1]);
        guest_frame_of<points_frame> frame(ctx);
        set_short(frame->first(), through_bone(ctx, gm::model_bone, midpoint(a.x(), e.x()), midpoint(a.y(), e.y()),
                                               midpoint(a.z(), e.z()), true));
        const game_object p(ctx, player_object(ctx));
        const short_vector past(ctx, call<object_past_position>(ctx, p, past_frames));
        // The aim mixes two moments: x and z come from the player's past position, y from the
        // present one. The shot therefore trails a moving player across the ground but follows the
        // current height.
        frame->second().set_x(past.x());
        frame->second().set_y((s16)p.position_y());
        frame->second().set_z(past.z());
        // The shot overwrites its target with the landing point, which is why it gets the frame's
        // copy and not the vector that the history call returned.
        call_address(ctx, l.image.address(l.cannon_shot), frame->first().at, frame->second().at);
    }
}

void serve_beams(guest_context& ctx, const gun_machine_layout& l, const gun_machine_block& b) {
    // This runs every frame, not just on a request, because the lights and the held sound must
    // also be ended once the bit is down. The playing test ties the end sound to a held sound that
    // is still going.
    if (!b.has(bits::beams_on)) {
        for (u32 e = 0; e < 2; ++e) light_switch(ctx, b.light(e), false);
        if (b.beam_sound().playing()) {
            held_sound_stop(ctx, b.beam_sound());
            call<sound_play>(ctx, l.image.address(l.beam_end_sound), 0u, machine(ctx).position_address(0), 0u, 0);
        }
        return;
    }
    // A yaw limit only clears the running bit. The counters still move and the emitters are still
    // served in this frame.
    if (b.has(bits::yaw_limited)) b.clear_bits(bits::beam_running);
    if (count_down(b, b.beam_counter_address())) b.clear_bits(bits::beam_running);
    // Unlike the counters that go through count_down, this one stops at 0.
    if (b.beam_clip_counter() != 0) b.set_beam_clip_counter((u16)(b.beam_clip_counter() - 1));
    for (u32 e = 0; e < 2; ++e) {
        group_show(ctx, b.emitter_group(e));
        const short_vector p = b.point(e);
        const long_vector n = b.normal(e);
        s16 reach_light[3], reach_beam[3];
        for (u32 k = 0; k < 3; ++k) {
            // The shift by 12 makes 4096 stand for 1.0 in the normal. A component of 2048 moves
            // the light by 2048 * 400 >> 12 = 200 and the beam's end by 1500.
            reach_light[k] = (s16)(p.v(k) + ((n.v(k) * light_reach) >> 12));
            reach_beam[k] = (s16)(p.v(k) + ((n.v(k) * beam_reach) >> 12));
        }
        const gte_point_result lp =
            through_bone(ctx, gm::model_bone, reach_light[0], reach_light[1], reach_light[2], false);
        const gte_matrix lm = b.light_matrix(e);
        // Only the translation is replaced, so the light follows the turret while the rest of its
        // matrix stays as it was.
        for (u32 k = 0; k < 3; ++k) lm.set_t(k, lp.v[k]);
        light_switch(ctx, b.light(e), true);
        // Group and light are kept up for both emitters while the beams are on, but only an
        // emitter whose own bit is set traces a beam.
        if (!b.has(beam_bit[e])) continue;
        guest_frame_of<points_frame> frame(ctx);
        set_short(frame->first(), through_bone(ctx, gm::model_bone, p.x(), p.y(), p.z(), true));
        set_short(frame->second(),
                  through_bone(ctx, gm::model_bone, reach_beam[0], reach_beam[1], reach_beam[2], true));
        call_address(ctx, l.image.address(l.beam_trace), frame->first().at, frame->second().at, e == 0 ? 1u : 0u);
    }
}

// Entry 15 of each part's track: the midpoint of two model vertices through
// the bone the image names. The tables are disc data: a bone or vertex that
// lies outside RAM skips that track.
void publish_track_points(guest_context& ctx, const gun_machine_layout& l, const gun_machine_block& b) {
    const skeleton_record s = machine_skeleton(ctx);
    for (u32 k = 0; k < track_count; ++k) {
        charge(ctx, 20);
        const u32 t = b.track(k);
        if (t == 0) continue;  // object 32 gave no track at set-up
        const keyframe_track_record track(ctx, t);
        if (track.flags() & track_held) continue;
        const u32 bone = guest_read16(ctx, l.image.address(l.track_bones + 2 * k));
        // The table holds byte offsets from the model header, not vertex numbers, so nothing is
        // scaled here.
        const u32 va = s.model_header() + guest_read32(ctx, l.image.address(l.track_vertex_a + 4 * k));
        const u32 vb = s.model_header() + guest_read32(ctx, l.image.address(l.track_vertex_b + 4 * k));
        const bone_record br = skeleton_bone(s, bone);
        // Entries are 8 bytes apart, so entry 15 lies at +120. Its first 6 bytes are the x, y and
        // z written below.
        const u32 entry = track.keys_a() + 8 * track_entry;
        // The whole matrix and all three coordinates of each point must lie in RAM. The key
        // pointer is tested on its own because a null one would still give the small address 120.
        if (!in_guest_ram(br.world().at, gte_matrix::record_size) || !in_guest_ram(va, 6) || !in_guest_ram(vb, 6) ||
            track.keys_a() == 0 || !in_guest_ram(entry, 6)) {
            log_printf("gun machine: track %u names a point outside memory; not moved\n", k);
            continue;
        }
        const short_vector a(ctx, va), e(ctx, vb);
        const gte_point_result r = gte_rotate_translate(ctx, br.world(), midpoint(a.x(), e.x()),
                                                        midpoint(a.y(), e.y()), midpoint(a.z(), e.z()), true);
        set_short(short_vector(ctx, entry), r);
    }
}

void serve_shell(guest_context& ctx, const gun_machine_layout& l, const gun_machine_block& b) {
    // The bit is cleared before any early return, so one request is served at most once.
    b.clear_bits(bits::shell_fire);
    const bool explodes = b.state() == state_shell_explodes;
    // At an aim limit the shell mode ends and only state 3's launcher
    // explosion goes on; that one counts C1 down like any other shell.
    if (b.has(bits::aim_limited)) {
        b.clear_bits(bits::shell_running);
        if (!explodes) return;
    }
    if (count_down(b, b.shell_counter_address())) b.clear_bits(bits::shell_running);
    const short_vector v = machine_vertex(ctx, launcher_vertex);
    const u32 off = l.image.address(l.launcher_offset);
    s16 p[3];
    // The offset is added before the bone's transform, so it turns with the launcher.
    for (u32 k = 0; k < 3; ++k) p[k] = (s16)(v.v(k) + (s16)guest_read16(ctx, off + 2 * k));
    guest_frame_of<points_frame> frame(ctx);
    set_short(frame->first(), through_bone(ctx, launcher_bone, p[0], p[1], p[2], true));
    if (explodes) {
        for (u32 k = 0; k < 3; ++k) frame->wide().set_v(k, frame->first().v(k));
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), frame->wide().at);
    } else {
        call_address(ctx, l.image.address(l.fire_shell), frame->first().at, machine_bone(ctx, launcher_bone).world().at);
    }
}

}  // namespace

void gun_machine_effects_update(guest_context& ctx, const gun_machine_layout& l) {
    charge(ctx, 80);
    const game_object o = machine(ctx);
    const gun_machine_block b = machine_block(ctx);
    const skeleton_record s = machine_skeleton(ctx);
    const bone_record turret = machine_bone(ctx, gm::model_bone);

    // The animation and the turret pose come first, because the points placed later go through the
    // bones' matrices.
    call<object_anim_apply_request>(ctx);
    if (b.has(bits::turret_posed)) {
        guest_frame_of<pose_frame> frame(ctx);
        call<rotation_from_angles>(ctx, b.turret_angles(), frame->rotation());
        // The flag marks the bone as posed by hand for as long as turret_posed is set; the other
        // branch takes it off again.
        turret.set_flags(turret.flags() | bone_posed);
        call<anim_part_matrix>(ctx, s.at, gm::model_bone, frame->rotation().at, turret.world().at);
    } else {
        turret.set_flags(turret.flags() & ~bone_posed);
    }

    for (u32 i = 0; i < 2; ++i) {
        // Groups are hidden afresh each frame and the serving steps below show the ones in use, so
        // this loop has to run before them. In state 7 the flash groups are passed over and keep
        // their flags.
        const u32 quiet[3] = {b.state() != state_all_lost ? b.flash_group(i) : 0u, b.emitter_group(i),
                              b.beam_end_group(i)};
        for (u32 g : quiet)
            if (g != 0) particle_group(ctx, g).set_flags(particle_group(ctx, g).flags() | gm::hidden_group);
    }

    if (b.has(bits::wave_request)) {
        b.clear_bits(bits::wave_request);
        call<camera_shake_start>(ctx, 1u, wave_shake, wave_shake_frames);
        call<rumble_start>(ctx, wave_rumble, 0u);
        // The old wave must be freed before the pointer is replaced, or its memory would be lost.
        if (b.ground_wave() != 0) wave_free(ctx, b);  // its vertices keep their heights
        b.set_ground_wave(call_address(ctx, l.image.address(l.wave_collect), o.position_address(0),
                                       l.image.address(l.wave_params)));
    }
    // A wave collected just above takes its first step in the same frame; a collect that gave 0 is
    // skipped.
    if (b.ground_wave() != 0) {
        call_address(ctx, l.image.address(l.wave_step), b.ground_wave());
        // A record without entries has no wave left to run, so it is freed and the pointer
        // cleared. The pointer is read again because the step routine ran in between.
        if (b.ground_wave() != 0 && nearby_cells_record(ctx, b.ground_wave()).entries() == 0) {
            call<heap_free>(ctx, b.ground_wave());
            b.set_ground_wave(0);
        }
    }

    if (b.has(bits::cannon_fire)) serve_cannons(ctx, l, b);

    if (b.has(bits::explosion_request)) {
        b.clear_bits(bits::explosion_request);
        // State 5 puts the explosion at the second flash point, every other state at the first.
        const short_vector p = machine_vertex(ctx, flash_point[b.state() == state_emitter_b ? 1 : 0]);
        const gte_point_result r = through_bone(ctx, gm::model_bone, p.x(), p.y(), p.z(), false);
        guest_frame_of<points_frame> frame(ctx);
        // The transformed point is passed on at full width, without the 16-bit narrowing of the
        // other requests.
        for (u32 k = 0; k < 3; ++k) frame->wide().set_v(k, r.v[k]);
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), frame->wide().at);
    }

    serve_beams(ctx, l, b);

    if (b.has(bits::flash_request)) {
        b.clear_bits(bits::flash_request);
        const short_vector p = machine_vertex(ctx, ground_flash_vertex);
        guest_frame_of<points_frame> frame(ctx);
        set_short(frame->first(), through_bone(ctx, ground_flash_bone, p.x(), p.y(), p.z(), true));
        call_address(ctx, l.image.address(l.ground_flash), frame->first().at);
    }

    publish_track_points(ctx, l, b);

    if (b.has(bits::launch_request)) {
        b.clear_bits(bits::launch_request);
        call_address(ctx, l.image.address(l.launch_object));
    }
    if (b.has(bits::shell_fire)) serve_shell(ctx, l, b);
}

// Binds the shared body to this image's layout. The offset must match the one declared in the
// header, which the image's rows are built from.
GUEST_OVERLAY_FUNCTION(tovak4e, 0x29cc, gun_machine_effects_update_tovak4e, () -> void) {
    gun_machine_effects_update(ctx, gun_machine_in_tovak4e);
}
