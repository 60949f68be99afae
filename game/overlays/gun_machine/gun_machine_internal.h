// What the gun machine's routines share: the machine (current_object), its
// block, its skeleton and a point through one of its bones.
#pragma once
#include "game/library/geometry.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/game_object.h"
#include "game/records/gun_machine_block.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/damage_message.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "runtime/core/memory.h"

namespace gun_machine_detail {

inline game_object machine(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
inline gun_machine_block machine_block(guest_context& ctx) {
    return gun_machine_block(ctx, machine(ctx).private_block());
}
inline skeleton_record machine_skeleton(guest_context& ctx) {
    return skeleton_record(ctx, model_instance(ctx, machine(ctx).model_instance()).skeleton());
}
inline bone_record machine_bone(guest_context& ctx, u32 n) { return skeleton_bone(machine_skeleton(ctx), n); }

// A model vertex of the machine, s16 x, y, z.
inline short_vector machine_vertex(guest_context& ctx, u32 n) {
    return short_vector(ctx, machine_skeleton(ctx).model_header() + 8 * n);
}

// A local point through a bone's matrix: short (saturated to s16) or wide.
inline gte_point_result through_bone(guest_context& ctx, u32 bone, s16 x, s16 y, s16 z, bool short_result) {
    return gte_rotate_translate(ctx, machine_bone(ctx, bone).world(), x, y, z, short_result);
}

// The midpoint of two local points as the game takes it: a 16-bit sum shifted arithmetically.
inline s16 midpoint(s16 a, s16 b) { return (s16)((s16)(a + b) >> 1); }

// True when `bytes` from `address` lie in guest RAM.
inline bool in_guest_ram(u32 address, u32 bytes) {
    const u32 p = address & 0x1fffffffu;
    return p < guest_ram_size && bytes <= guest_ram_size - p;
}

// A particle group's matrix translation (the matrix at group +36); nothing without one.
inline void group_place(guest_context& ctx, u32 group, s32 x, s32 y, s32 z) {
    if (group == 0) return;
    const u32 m = particle_group(ctx, group).local_matrix();
    if (m == 0) return;
    const gte_matrix g(ctx, m);
    g.set_t(0, x), g.set_t(1, y), g.set_t(2, z);
}
inline void group_show(guest_context& ctx, u32 group) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(g.flags() & ~0x200000u);
}

// A hit on the player from the machine through damage_message: kind 0,
// weapon 1, the class from the amount word, at `point`; other fields kept.
inline void player_hit(guest_context& ctx, u16 amount, s16 x, s16 y, s16 z) {
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(0);
    m.set_info(1);
    m.set_damage(amount);
    m.set_damage_class(0);
    m.set_impact(0, x), m.set_impact(1, y), m.set_impact(2, z);
    call<object_post_hit>(ctx, machine(ctx).at, game_object(ctx, player_object(ctx)), m);
}

}  // namespace gun_machine_detail
