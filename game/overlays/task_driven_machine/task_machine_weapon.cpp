// The task-driven machine's weapon step, once a frame: the deployed look,
// the aim with the distance and aim height the task and the pose step read,
// the registered weapon item of the current mode, the muzzle meshes and
// their sounds, the player's control lock, and the blast sphere's growth with
// its hit and push on the target.
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/overlays/task_driven_machine/task_machine_internal.h"
#include "game/declarations/overlays/track_ride/area3_services.h"
#include "game/declarations/overlays/track_ride/registered_item_block.h"
#include "game/records/character_record.h"
#include "game/records/damage_message.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_arith.h"

using namespace task_machine;
namespace bits = task_machine_bits;

namespace {

// Carries out each frame what the behaviour task has decided, and feeds back what that task
// chooses by. A dying or staggering machine is first turned into a request that interrupts the
// task. Then the aim is taken, and the distance it stores is used by the blast sphere later in the
// same step, so the order of the calls matters. Items and muzzles follow the mode the task has
// set, and the item reports set the player's escape count, which the task's mode 1 reads.
struct origin_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, point, 16);
    using guest_record::guest_record;
};

constexpr u32 motion_steer = 0x200;  // motion record +0: steer toward the aim point
constexpr u32 deployed_flag_c = 0x1, undeployed_flag_d = 0x40;
constexpr s16 burst_growth = 10;

// Keeps the pulse mesh, two object flags and the hum in step with the deployed bit. It runs every
// frame, so clearing that bit is enough to change the look back.
void deployed_look(guest_context& ctx, const machine& m) {
    const bool deployed = m.has(bits::deployed);
    mesh_hidden(ctx, m.b.pulse(), !deployed);
    if (!deployed) {
        m.o.set_flags_c(m.o.flags_c() & ~deployed_flag_c);
        m.o.set_flags_d(m.o.flags_d() | undeployed_flag_d);
        return;
    }
    m.o.set_flags_c(m.o.flags_c() | deployed_flag_c);
    m.o.set_flags_d(m.o.flags_d() & ~undeployed_flag_d);
    held_sound_start(ctx, m.b.hum_sound(), sound_hum, m.o.position_address(0));
}

void aim(guest_context& ctx, const task_machine_layout& l, const machine& m, u32 target) {
    const task_machine_block& b = m.b;
    // Returns before the sight test, so the aim lock and aim state keep their last values; only
    // distance and aim height are reset.
    if (target == 0 || m.has(bits::aim_frozen)) {
        b.set_distance(no_distance);
        b.set_aim_height(0);
        return;
    }
    guest_frame_of<origin_frame> frame(ctx);
    const short_vector origin = frame->point();
    for (u32 i = 0; i < 3; ++i) origin.set_v(i, (s16)b.mount_position(i));
    // One 32-bit word per mode: mode 3 reads at byte offset 12.
    const u32 mode_word = guest_read32(ctx, l.image.address(l.mode_words + 4 * b.mode()));
    // Gets the addresses of the lock and the state, so it can update both in the block, and
    // returns the guest address of the point to aim at.
    const u32 p = call<object_sight_test>(ctx, game_object(ctx, target), m.o.at, origin, (s32)mode_word,
                                          b.aim_lock_address(), b.aim_state_address());
    const short_vector point(ctx, p);
    // The actor record holds the distance squared; the block gets the root, which the range tests
    // compare. Zero skips the root call.
    const u32 squared = (u32)m.a.distance();
    b.set_distance((s16)(squared != 0 ? call<fixed_sqrt>(ctx, (s32)squared) : 0));
    b.set_aim_height(point.y());
    const motion_record motion(ctx, m.o.motion());
    motion.set_commands(motion.commands() | motion_steer);
    for (u32 i = 0; i < 3; ++i) motion.set_aim(i, point.v(i));
    // Drops a lock at lock_range or beyond, so the task sees a locked aim only for a nearer
    // target.
    if (b.aim_lock() != 0 && b.distance() >= lock_range) {
        b.set_aim_lock(0);
        b.set_aim_state(0);
    }
}

void items(guest_context& ctx, const machine& m, u32 target) {
    const task_machine_block& b = m.b;
    auto item = [&](u32 k) { return registered_item_block(ctx, b.item(k)); };
    // Every item is made inactive first and only the current mode's is raised again, so a mode
    // change cannot leave the previous item active.
    for (u32 k = 0; k < task_machine_block::modes; ++k) item(k).set_flags(item(k).flags() & ~registered_item_bits::active);
    if (!m.has(bits::weapon_active)) {
        held_sound_stop(ctx, b.loop_sound());
    } else {
        const u32 mode = b.mode();
        auto track = [&](u32 k) {
            item(k).set_flags(item(k).flags() | registered_item_bits::active);
            item(k).set_tracked(target);
        };
        switch (mode) {
        case 0:
            track(0);
            held_sound_start(ctx, b.loop_sound(), sound_loop_0, m.o.position_address(0));
            break;
        case 1:
            track(1);
            held_sound_start(ctx, b.loop_sound(), sound_loop_1, m.o.position_address(0));
            break;
        case 2: track(2); break;
        case 3: {
            // A marked item is not activated again: it gets the target and the mode-3 sound
            // instead.
            const bool marked = (item(3).flags() & registered_item_bits::item_mark) != 0;
            if (!marked) item(3).set_flags(item(3).flags() | registered_item_bits::active);
            item(3).set_tracked(target);
            if (marked) one_shot(ctx, m.o, sound_mode_3);
            break;
        }
        default: break;
        }
    }
    // The mode-1 item holding the player locks the player's controls; the
    // mode-2 item holding the player frees them.
    const u32 player = player_object(ctx);
    // Updates all items, active or not, even with the weapon off, since an item may still have
    // something to report.
    for (u32 k = 0; k < task_machine_block::modes; ++k) {
        const registered_item_report r(ctx, call<registered_item_update>(ctx, b.item(k), 0u));
        if (k != 1 && k != 2) continue;
        if (player == 0 || r.state() != 1 || r.tracked() != player) continue;
        // Item 2 is updated after item 1, so if both report the player in one frame, the release
        // wins.
        character_record(ctx, game_object(ctx, player).character()).set_escape_count(k == 1 ? player_held : 0);
    }
}

void muzzles(guest_context& ctx, const machine& m) {
    const task_machine_block& b = m.b;
    // Hides the three meshes first, so that at most the current mode's is shown below. Mode 2 has
    // no muzzle mesh and is left out.
    for (u32 k : {0u, 1u, 3u}) mesh_hidden(ctx, guest_read32(ctx, b.muzzle_address(k)), true);
    const u32 mode = b.mode();
    const u32 muzzle = mode == 2 || mode > 3 ? 0 : guest_read32(ctx, b.muzzle_address(mode));
    if (m.has(bits::burst)) {
        if (mode == 2) {
            // Bit burst_sound is cleared at the end of the burst branch, so this sounds once each
            // time the bit is raised, not on every burst frame.
            if (m.has(bits::burst_sound)) one_shot(ctx, m.o, sound_burst_2);
            const registered_item_block item(ctx, b.item(2));
            item.set_flags(item.flags() | registered_item_bits::burst_started);
        } else if (mode <= 3) {
            if (muzzle != 0) {
                mesh_hidden(ctx, muzzle, false);
                const gte_matrix s = mesh_matrix(ctx, muzzle);
                // Grows X by 10 per burst frame and copies it to Y: from 0, sixty frames give 600,
                // about 0.15 of full scale.
                s.set_m(0, (s16)(s.m(0) + burst_growth));
                s.set_m(4, s.m(0));
            }
            const u32 sound = mode == 0 ? sound_muzzle_0 : mode == 1 ? sound_muzzle_1 : sound_muzzle_3;
            held_sound_start(ctx, b.muzzle_sound(), sound, m.o.position_address(0));
        }
        m.clear(bits::burst_sound);
        return;
    }
    if (!m.has(bits::weapon_shown)) {
        for (u32 k : {0u, 1u, 3u}) {
            const u32 mesh = guest_read32(ctx, b.muzzle_address(k));
            // Zeroing X is enough to restart the growth, since the first burst frame overwrites Y
            // with it.
            if (mesh != 0) mesh_matrix(ctx, mesh).set_m(0, 0);
        }
        held_sound_stop(ctx, b.muzzle_sound());
    } else {
        // Weapon shown but no burst: the mesh stays visible at the scale it has reached. A muzzle
        // of 0 is ignored.
        mesh_hidden(ctx, muzzle, false);
    }
}

void sphere(guest_context& ctx, const machine& m, u32 target) {
    const task_machine_block& b = m.b;
    const u32 s_mesh = b.sphere();
    // The task's blast() unhides the mesh, so a hidden or absent sphere means no blast, and
    // neither hit nor push.
    if (!mesh_shown(ctx, s_mesh)) return;
    const mesh_instance sphere(ctx, s_mesh);
    const s32 t = sphere.countdown();
    // Turns the countdown into a scale from 0 to 4096. If sphere_frames were 30, counts of 30, 15
    // and 0 would give 0, 2048 and 4096.
    const s32 s = 4096 - guest_sdiv(t * 4096, sphere_frames).quot;
    sphere.set_fade((s16)s);
    // Rises with the scale: 2048 gives 10 and 4096 gives 20.
    sphere.set_colour_offset((s16)((s * 5) >> 10));
    const gte_matrix scale = mesh_matrix(ctx, s_mesh);
    for (u32 i : {0u, 4u, 8u}) scale.set_m(i, (s16)s);
    if (target == 0) return;
    // The reach follows the visible scale, half of sphere_radius at 2048, but is at least
    // blast_range, so a target near enough to set off the blast is hit while the sphere is still
    // tiny.
    s32 r = (s * sphere_radius) >> 12;
    if (r < blast_range) r = blast_range;
    if (b.distance() >= r) return;

    // Inside the blast: a hit and a push, every frame.
    const damage_message msg = hit_damage_message(ctx);
    msg.set_flags(0);
    msg.set_damage(blast_damage);
    msg.set_damage_class(0);
    msg.set_info(blast_hit_kind);
    const game_object t_obj(ctx, target);
    call<object_post_hit>(ctx, m.o.at, t_obj, msg);
    guest_frame_of<origin_frame> frame(ctx);
    const short_vector d = frame->point();
    // Points from the machine's centre to the target's. Normalising it in place before the
    // multiplication makes the push depend on direction, not on distance.
    for (u32 i = 0; i < 3; ++i) d.set_v(i, (s16)(t_obj.centre(i) - m.o.centre(i)));
    call<vector_normalize_short_scaled>(ctx, d, d);
    call<object_push>(ctx, t_obj, d.x() * push_strength, d.y() * push_strength, d.z() * push_strength, 1u, 0);
}

}  // namespace

void task_machine_weapon_step(guest_context& ctx, const task_machine_layout& l) {
    charge(ctx, 200);
    const machine m = current_machine(ctx);
    if (m.flag_e(flag_e_dying)) {
        // Request and finishing make the task's sequences stop at their next test; the return
        // skips aim, items and sounds for a dying machine.
        m.b.set_flags((m.machine_flags() & ~bits::deployed) | bits::request | bits::finishing);
        return;
    }
    // Deployed is cleared before deployed_look() runs, so the look changes in this same frame.
    if (m.flag_e(flag_e_stagger)) m.b.set_flags((m.machine_flags() | bits::request | bits::finishing) & ~bits::deployed);
    deployed_look(ctx, m);
    const u32 target = m.a.target();
    aim(ctx, l, m, target);
    items(ctx, m, target);
    muzzles(ctx, m);
    sphere(ctx, m, target);
}
