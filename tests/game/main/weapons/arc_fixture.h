// The arc gun as the player's first child and the current object, at
// (1000, 2000, 3000) facing +z, with its effect parts made at fixed places,
// ammunition, a charge colour table and a seeded random generator; the
// neighbours it calls are recording stand-ins.
#pragma once
#include <cmath>

#include "game/kernel/draw_lists.h"
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/colour_keys.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/model_instance.h"
#include "game/records/point_light.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "tests/game/main/call_recorder.h"

namespace arc_test {

// Each record has its own stretch of guest memory. The eight bolts take 0x400 bytes each and end
// at 0x80152000, well below the sparks.
constexpr u32 player_at = 0x80140000, gun_at = 0x80144000, block_at = 0x80144400, instance_at = 0x80144600,
              skeleton_at = 0x80144800, header_at = 0x80145000, bolts_at = 0x80150000, bolt_stride = 0x400,
              sparks_at = 0x80158000, charge_mesh_at = 0x80159000, light_at = 0x8015a000,
              animator_at = 0x8015a100, colour_table_at = 0x8015b000;

inline u32 bolt_at(u32 k) { return bolts_at + bolt_stride * k; }  // beam bolts 0-4, ball bolts 5-7

// A bolt instance with its buffers, as mesh_instance_create leaves it.
inline void make_bolt(guest_context& ctx, u32 at) {
    const mesh_instance m(ctx, at);
    // The buffers start inside the bolt's own 0x400 bytes. Ten vertices of 8 bytes need 80, which
    // fits before the primitives at 0x180.
    m.set_vertices(at + 0x100);
    m.set_primitives(at + 0x180);
    m.set_primitive_capacity(24);
    m.set_vertex_capacity(10);
    m.set_anim_block(at + 0x380);
    m.set_local_matrix(at + 0x3c0);
}

struct arc_fixture {
    // The machine must come first: members are initialised in the order of declaration, and ctx
    // and the record views below all refer to it.
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object player{ctx, player_at}, gun{ctx, gun_at};
    arc_gun_block b{ctx, block_at};
    // The ball state is not a separate allocation but lies 128 bytes into the gun's private block.
    arc_ball_state g{ctx, block_at + 128};
    call_recorder log;

    arc_fixture() {
        // These links are needed before a gun routine runs: the routines take no gun argument and
        // find it through the current object, then its block and model.
        player_object.set(ctx, player_at);
        current_object.set(ctx, gun_at);
        player.set_child_link(gun_at);
        gun.set_parent(player_at);
        gun.set_private_block(block_at);
        gun.set_model_instance(instance_at);
        gun.placement().set_identity();
        gun.set_position(0, 1000), gun.set_position(1, 2000), gun.set_position(2, 3000);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_model_header(header_at);
        // The x and y of the muzzle share one word, x in the low half. With 0 here, z 100 and an
        // identity placement, the muzzle stands at (1000, 2000, 3100).
        arc_gun_model_data(ctx, header_at).set_muzzle_xy(0);
        arc_gun_model_data(ctx, header_at).set_muzzle_z(100);
        // Most tests never call arc_gun_init, so the block gets its own copy of the muzzle here,
        // in agreement with the model data.
        b.muzzle().set_z(100);
        for (u32 k = 0; k < 8; ++k) make_bolt(ctx, bolt_at(k));
        for (u32 k = 0; k < arc_beam_bolt_count; ++k) b.set_beam_bolt(k, bolt_at(k));
        for (u32 k = 0; k < arc_ball_bolt_count; ++k) b.set_ball_bolt(k, bolt_at(5 + k));
        const particle_group sp(ctx, sparks_at);
        sp.set_placement(sparks_at + 0x100);
        sp.set_state(sparks_at + 0x180);
        sp.set_elements(sparks_at + 0x200);
        sp.set_params(sparks_at + 0x1a0);
        sp.set_capacity(18);
        b.set_sparks(sparks_at);
        const mesh_instance k(ctx, charge_mesh_at);
        k.set_local_matrix(charge_mesh_at + 0x100);
        k.set_placement(charge_mesh_at + 0x140);
        b.set_charge_mesh(charge_mesh_at);
        b.set_light(light_at);
        b.set_animator(animator_at);
        // -1 means that no sound is playing. A start value of 0 would look like a handle to be
        // stopped.
        b.set_loop_sound(-1);
        b.set_crackle_sound(-1);
        b.set_flags(arc_gun_bits::beam_idle);
        weapon_inventory(ctx).set_ammo_32(20);
        colour_keys(ctx, arc_colour_keys).set_table(colour_table_at);
        // Entry i is 0x00010203 * (i + 1), so the entries differ. The largest byte is 3 * 16 = 48,
        // so nothing carries into its neighbour.
        for (u32 i = 0; i < 16; ++i) guest_write32(ctx, colour_table_at + 32 + 4 * i, 0x00010203u * (i + 1));
        // A fixed seed makes the random steps repeatable, and several tests compute their expected
        // values from 12345.
        game_random_seed.set(ctx, 12345);
        stub_at<fixed_sqrt>([](guest_context& c) {
            const s32 v = (s32)c.a0();
            c.v0() = v > 0 ? (u32)std::sqrt((double)v) : 0;
        });
        log.watch_all({held_weapon_pose_update::address, player_action_timer_set::address, sound_stop::address,
                       sound_pitch_set::address, mesh_instance_attach::address, weapon_hit_apply::address,
                       particle_group_create::address});
        // Started sounds receive this handle, so tests can tell a stored handle from -1.
        log.watch(sound_play::address, 0x01000001);
    }
    u32 flags() const { return b.flags(); }
};

// Arguments five to seven of a call at the stand-in (the caller's argument area).
inline u32 stack_arg(guest_context& c, u32 n) { return guest_read32(c, c.sp() + 16 + 4 * (n - 5)); }

// A segment query stand-in: `answer` decides from the start and end points
// whether it hits and fills the result (the seventh argument).
struct segment_call {
    // The points are copied out at the time of the call, since the guest may reuse their memory
    // for the next query. `skip` is the sixth argument and `result` the guest address given as the
    // seventh.
    s16 start[3], end[3];
    u32 skip, result;
};
inline void segment_stub(u32 address, std::vector<segment_call>& calls,
                         std::function<bool(const segment_call&, collision_result)> answer) {
    // `calls` is captured by reference and must outlive the stub, while `answer` is copied. The
    // call is recorded before it is answered, so misses are counted too.
    stub_at(address, [&calls, answer](guest_context& c) {
        segment_call s{};
        const short_vector a(c, c.a0()), e(c, c.a1());
        for (u32 i = 0; i < 3; ++i) s.start[i] = a.v(i), s.end[i] = e.v(i);
        s.skip = stack_arg(c, 6);
        s.result = stack_arg(c, 7);
        calls.push_back(s);
        c.v0() = answer(s, collision_result(c, s.result)) ? 1 : 0;
    });
}

}  // namespace arc_test
