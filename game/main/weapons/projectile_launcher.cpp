// The projectile gun's charged burst. While the secondary request is held
// the gun loads a projectile at the muzzle every ninth frame; loaded
// projectiles hover there, fading between 2560 and 3072 and lighting the
// muzzle green, until the charge ends and they all leave in one frame, fanned
// 22 steps of angle apart about the world y axis.
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/game_object.h"
#include "game/records/projectile_gun_block.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 scratch_matrix = 0x1f800034;
constexpr s16 held_rate_limit = 113;
constexpr s16 fan_start_step = -11, fan_step = 22;
constexpr u32 light_off_bit = 0x2;

s32 random_value(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (s32)((seed >> 16) & 0x7fff);
}

s16 saturate16(s64 v) { return (s16)(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The muzzle in the world: the gun object's matrix applied to the block's
// offset with its translation, each component saturated to 16 bits.
void muzzle_point(guest_context& ctx, const projectile_gun_block& b, const short_vector& out) {
    const gte_matrix m = game_object(ctx, current_object(ctx)).placement();
    const s64 v[3] = {b.muzzle().x(), b.muzzle().y(), b.muzzle().z()};
    for (u32 i = 0; i < 3; ++i) {
        const s64 sum = ((s64)m.t(i) << 12) + m.m(3 * i) * v[0] + m.m(3 * i + 1) * v[1] + m.m(3 * i + 2) * v[2];
        out.set_v(i, saturate16(sum >> 12));
    }
}

// turn = turn x the current object's rotation: each column of the object's
// rotation turned in the coprocessor (16-bit saturated), written back as the
// columns of `turn`.
void turn_object_rotation(guest_context& ctx, const gte_matrix& turn) {
    const gte_matrix o = game_object(ctx, current_object(ctx)).placement();
    s16 out[9];
    for (u32 c = 0; c < 3; ++c)
        for (u32 r = 0; r < 3; ++r) {
            s64 sum = 0;
            for (u32 k = 0; k < 3; ++k) sum += (s64)turn.m(3 * r + k) * o.m(3 * k + c);
            out[3 * r + c] = saturate16(sum >> 12);
        }
    for (u32 i = 0; i < 9; ++i) turn.set_m(i, out[i]);
}

struct launcher_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, muzzle, 16);
    using guest_record::guest_record;
};

}  // namespace

GUEST_FUNCTION(0x8006f828, projectile_load_held, (u32 block) -> void) {
    charge(ctx, 60);
    const projectile_gun_block b(ctx, block);
    u32 slot = 0;
    while (slot < projectile_gun_block::projectile_count && (b.shot(slot).flags() & projectile_bits::active)) ++slot;
    if (slot == projectile_gun_block::projectile_count) return;
    const projectile p = b.shot(slot);
    if ((play_modifier_flags(ctx) & no_ammunition_use) == 0) {
        const weapon_inventory_record inv = weapon_inventory(ctx);
        if (inv.ammo_34() > 0) inv.set_ammo_34((s16)(inv.ammo_34() - 1));
    }
    b.set_burst_count((u16)(b.burst_count() + 1));
    guest_frame_of<launcher_frame> frame(ctx);
    muzzle_point(ctx, b, frame->muzzle());
    p.set_flags(projectile_bits::pending | projectile_bits::held);
    for (u32 i = 0; i < 3; ++i) p.set_velocity(i, 0);
    for (u32 i = 0; i < 3; ++i) p.set_tumble_rate(i, (s16)(random_value(ctx) % 227 - 113));
    for (u32 i = 0; i < 3; ++i) p.set_tumble_angle(i, (s16)((random_value(ctx) & 0xfff) - 2048));
    if (p.body() != 0) call<mesh_instance_copy_vertices>(ctx, p.body(), frame->muzzle());
    call<projectile_trail_step>(ctx, p, frame->muzzle());
    p.set_fade(4096);
    if (p.body() != 0) mesh_instance(ctx, p.body()).set_fade(4096);
}

GUEST_FUNCTION(0x8006fb50, projectiles_hold_and_release, (u32 block) -> void) {
    charge(ctx, 40);
    const projectile_gun_block b(ctx, block);
    s16 angle = (s16)(fan_start_step * b.burst_count());
    bool any_held = false;
    guest_frame_of<launcher_frame> frame(ctx);
    const short_vector muzzle = frame->muzzle();
    for (u32 n = 0; n < projectile_gun_block::projectile_count; ++n) {
        charge(ctx, 30);
        const projectile p = b.shot(n);
        if ((p.flags() & projectile_bits::held) == 0) continue;
        any_held = true;
        muzzle_point(ctx, b, muzzle);
        for (u32 i = 0; i < 3; ++i) p.position().set_v(i, muzzle.v(i));
        if (p.fade() < 3072) p.set_fade((s16)(p.fade() + 512));
        if (p.body() != 0) mesh_instance(ctx, p.body()).set_fade(p.fade());
        for (u32 i = 0; i < 3; ++i) {
            const s16 r = p.tumble_rate(i);
            p.set_tumble_rate(i, r < -held_rate_limit ? -held_rate_limit : (r > held_rate_limit ? held_rate_limit : r));
        }
        if (b.burst_flags() & projectile_gun_bits::charging) continue;
        p.set_flags(p.flags() & ~projectile_bits::held);
        const gte_matrix turn(ctx, scratch_matrix);
        call<rotation_about_y>(ctx, (u32)(s32)angle, turn);
        turn_object_rotation(ctx, turn);
        call<projectile_fire>(ctx, p, muzzle, turn, 0u);
        angle = (s16)(angle + fan_step);
    }
    if (!any_held) return;
    for (u32 i = 0; i < 3; ++i) b.light_matrix().set_t(i, muzzle.v(i));
    // The green grows with the projectiles loaded, with a flicker of up to a
    // seventh of the data's green; a green of -7..-13 would divide by zero.
    const s32 seventh = guest_sdiv((s16)(projectile_gun_light_colour(ctx).red_green() >> 16), 7).quot;
    if (seventh + 1 == 0) guest_break(ctx, projectiles_hold_and_release::address);
    const s32 green = guest_sdiv(random_value(ctx), seventh + 1).rem + seventh * ((s32)b.burst_count() - 1);
    if (b.light() == 0) return;
    const point_light l(ctx, b.light());
    l.node().set_flags(l.node().flags() & ~light_off_bit);
    l.set_colour(0, 0);
    l.set_colour(1, (s16)green);
    l.set_colour(2, 0);
}
