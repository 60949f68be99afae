// The vehicle's shell: launch, flight with its two trails, the hit along the
// last step and the explosion.
#include "game/overlays/armoured_vehicle/armoured_vehicle.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_block.h"
#include "game/records/vehicle_shell_block.h"
#include "runtime/core/guest_arith.h"

using namespace armoured_vehicle;

namespace {

// The three records each shell handler works on, bound together by current(). They are views of
// guest memory, so a setter called on a const copy still changes the shell itself.
struct shell {
    game_object o;
    vehicle_shell_block p;
    motion_record m;
};
shell current(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, vehicle_shell_block(ctx, o.private_block()), motion_record(ctx, o.motion())};
}

// A trail's origin; a group that could not be made has none.
void origin_set(guest_context& ctx, u32 group, s32 x, s32 y, s32 z) {
    if (group == 0) return;
    const gte_matrix g(ctx, particle_group(ctx, group).placement());
    g.set_t(0, x), g.set_t(1, y), g.set_t(2, z);
}

struct move_frame : guest_record {
    // 16 leading bytes, the short vector at +16, the long vector at +24 and 4 bytes at the end.
    // The offsets below must agree with this sum.
    static constexpr u32 record_size = 16 + 8 + long_vector::record_size + 4;
    GUEST_SUBRECORD(short_vector, end, 16);
    GUEST_SUBRECORD(long_vector, hit, 24);
    using guest_record::guest_record;
};

}  // namespace

// A shell without a parent launches with no speed.
GUEST_OVERLAY_FUNCTION(tovak3a, 0x4768, vehicle_shell_create, () -> void) {
    charge(ctx, 80);
    const auto [o, p, m] = current(ctx);
    s32 forward[3] = {0, 0, 0};
    u32 speed = 0;
    if (o.parent() != 0) {
        const game_object v(ctx, o.parent());
        const vehicle_body_block b(ctx, v.private_block());
        u32 sum = 0;
        for (u32 i = 0; i < 3; ++i) sum += (u32)b.velocity(i) * (u32)b.velocity(i);
        // The speed is the length of the parent's velocity vector, so a shell from a standing
        // vehicle also starts with no speed and is left to gravity.
        speed = call<fixed_sqrt>(ctx, (s32)sum);
        // Elements 2, 5 and 8 are the third column of the rotation, the vehicle's forward axis.
        for (u32 i = 0; i < 3; ++i) forward[i] = v.rotation(2 + 3 * i);
    }
    p.set_countdown(shell_life);
    for (u32 k = 0; k < 2; ++k) {
        p.set_trail(k, call<particle_group_create>(ctx, particle_template(ctx, tovak3a_image.address(shell_particles)),
                                                   0u, 0u));
        // Both trails start at the launch point; the update pulls the second one back behind the
        // first. A failed group is stored as 0 and passed over from then on.
        origin_set(ctx, p.trail(k), o.position_x(), o.position_y(), o.position_z());
    }
    const u32 spin = m.spin_rates();
    for (u32 i = 0; i < 3; ++i) {
        // Three numbers are drawn even when there are no spin rates to write, which keeps the
        // random sequence the same either way.
        const s32 r = (s32)game_random_next(ctx);
        // The remainder picks one of seven rates from -192 to 192 in steps of 64. For r = 12 it is
        // 5, giving (5 - 3) * 64 = 128.
        if (spin != 0) guest_write16(ctx, spin + 2 * i, (u16)((guest_sdiv(r, spin_choices).rem - spin_middle) * spin_step));
    }
    if (m.spin_angles() != 0)
        for (u32 i = 0; i < 3; ++i) guest_write16(ctx, m.spin_angles() + 2 * i, 0);
    // Twice the vehicle's speed along its forward axis: speed 100 with a component of 4096 gives
    // 200 * 4096 = 819200.
    for (u32 i = 0; i < 3; ++i) m.set_projectile_velocity(i, (s32)(2 * speed) * forward[i]);
    m.set_projectile_gravity(shell_gravity);
    // The hold is lifted only after velocity and gravity are in place, so the flight never starts
    // from stale values.
    m.set_flight_state((u16)(m.flight_state() & ~flight_held));
    call<sound_play>(ctx, launch_sound, 0u, o.position_address(0), 0u, 0);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x4a80, vehicle_shell_update, () -> void) {
    charge(ctx, 40);
    const auto [o, p, m] = current(ctx);
    origin_set(ctx, p.trail(0), o.position_x(), o.position_y(), o.position_z());
    s32 half[3];
    // The second trail sits midway between the motion's position and the object's. The shift
    // rounds down: 101 and 104 give 102, and a sum of -3 gives -2.
    for (u32 i = 0; i < 3; ++i) half[i] = (m.whole_position(i) + o.position(i)) >> 1;
    origin_set(ctx, p.trail(1), half[0], half[1], half[2]);
    m.set_commands(m.commands() | motion_active);
    // The count starts at 60 and the explosion comes on the update that takes it to 0, the
    // sixtieth. A count already at 0, as vehicle_shell_move leaves it after a hit, explodes at
    // once.
    if (p.countdown() != 0) {
        p.set_countdown(p.countdown() - 1);
        if (p.countdown() != 0) return;
    }
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, tovak3a_image.address(shell_explosion)), o.position_address(0));
    call<sound_play>(ctx, explosion_sound, 0u, o.position_address(0), 0u, 0);
    // Deleted last, because the explosion and the sound both take their position from the object.
    call<object_delete>(ctx, o);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x4ba0, vehicle_shell_release, () -> void) {
    charge(ctx, 10);
    const auto [o, p, m] = current(ctx);
    for (u32 k = 0; k < 2; ++k)
        if (p.trail(k) != 0) call<particle_group_stop>(ctx, particle_group(ctx, p.trail(k)));
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x4be4, vehicle_shell_move, () -> void) {
    charge(ctx, 40);
    const auto [o, p, m] = current(ctx);
    guest_frame_of<move_frame> frame(ctx);
    const short_vector end = frame->end();
    // The query takes short vectors, so the object's position is narrowed into the guest frame,
    // while the start of the step is read straight from the motion record.
    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)o.position(i));
    const collision_result hit = m.step_hit();
    const u32 answer = call<world_query>(ctx, short_vector(ctx, m.whole_position_address(0)), end, 0u, world_exclude, 1u,
                                         o.at, hit);
    // Either sign is enough for a hit: an answer of 1, or an object named in the result. With
    // neither, the shell flies on untouched.
    if (answer != 1 && hit.object() == 0) return;
    const long_vector at = frame->hit();
    for (u32 i = 0; i < 3; ++i) at.set_v(i, hit.point(i));
    call<object_set_position>(ctx, o, at, 0u);
    if (o.model_instance() != 0) {
        const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
        const gte_matrix bone = skeleton_bone(s, 0).world();
        // Bone 0's world matrix is moved too, so the model stands at the hit point together with
        // the object.
        for (u32 i = 0; i < 3; ++i) bone.set_t(i, hit.point(i));
    }
    // Nothing explodes here. The zero count makes the next vehicle_shell_update spawn the
    // explosion at the hit point and delete the shell.
    p.set_countdown(0);
}
