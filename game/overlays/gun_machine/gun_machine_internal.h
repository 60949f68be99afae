// What the gun machine's routines share: the machine (current_object), its
// block, its skeleton and a point through one of its bones.
#pragma once
#include "game/library/geometry.h"
#include "game/main/objects/objects.h"
#include "game/records/game_object.h"
#include "game/records/gun_machine_block.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"

namespace gun_machine_detail {

inline game_object machine(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
inline gun_machine_block machine_block(guest_context& ctx) {
    return gun_machine_block(ctx, machine(ctx).private_block());
}
inline skeleton_record machine_skeleton(guest_context& ctx) {
    return skeleton_record(ctx, model_instance(ctx, machine(ctx).model_instance()).skeleton());
}
inline bone_record machine_bone(guest_context& ctx, u32 n) { return skeleton_bone(machine_skeleton(ctx), n); }

}  // namespace gun_machine_detail
