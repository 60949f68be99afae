// What the armed unit's routines share: the current object's records, mesh
// visibility, the placing matrix of an effect mesh that may be written, the
// top part's yaw and a frame with one scratch rotation.
#pragma once
#include "game/kernel/archive.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace hud_armed_unit_parts {

inline game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
inline skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
inline hud_armed_unit_actor actor_of(guest_context& ctx, const game_object& o) {
    return hud_armed_unit_actor(ctx, o.actor());
}
inline hud_armed_unit_carrier_block carrier_block_of(guest_context& ctx, const game_object& o) {
    return hud_armed_unit_carrier_block(ctx, o.private_block());
}

// The carried object let go: marked as message 0 marks objects, and the
// link cleared.
inline void cargo_object_let_go(guest_context& ctx, const hud_armed_unit_carrier_block& p) {
    if (p.cargo_object() != 0) {
        const game_object cargo(ctx, p.cargo_object());
        cargo.set_flags_e(cargo.flags_e() | flags_e_bits::message_0);
    }
    p.set_cargo_object(0);
}

// The top part's yaw at a step: 7 (4096 - cos(step x 2048 / 36)) >> 6, from
// 0 at step 0 through 448 to 896 at step 36.
inline s16 top_yaw(guest_context& ctx, s16 step) {
    const u32 angle = (u32)guest_sdiv(step * 2048, hud_armed_unit::top_steps).quot;
    return (s16)guest_sra(hud_armed_unit::top_yaw_scale * (4096 - table_cosine(ctx, angle)), 6);
}

// A routine's locals: one rotation the coprocessor turns a vector by.
struct scratch_turn_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, turn, 16);
    using guest_record::guest_record;
};

// Shows or hides a mesh instance; 0 (a mesh that could not be made) is left.
inline void mesh_set_hidden(guest_context& ctx, u32 instance, bool hidden) {
    if (instance == 0) return;
    const mesh_instance m(ctx, instance);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}
inline bool mesh_shown(guest_context& ctx, u32 instance) {
    return instance != 0 && (mesh_instance(ctx, instance).flags() & mesh_instance_bits::hidden) == 0;
}

// The matrix an instance is placed by, when it is its own: one shared with
// the render set-up (the identity at 0x801030d0) or none is never written.
inline u32 own_placement(guest_context& ctx, u32 instance, const char* what) {
    const u32 placement = mesh_instance(ctx, instance).placement();
    if (placement == 0 || placement == identity_matrix_b.address) {
        log_printf("armed unit: the %s mesh has no placing matrix of its own; left alone\n", what);
        return 0;
    }
    return placement;
}

// The model of an archive entry into the skeleton (the disc's own model
// routine), then bone 1 marked as posed by its owner and its local rotation
// (four words and a halfword) copied to the rest pose at `rest_words`.
inline bone_record model_take_bone_1(guest_context& ctx, const skeleton_record& s, u32 entry, u32 rest_words) {
    const u32 data = call<archive_entry_address>(ctx, entry);
    call<model_resource_apply>(ctx, s.at, resource_table(ctx, data).records(), 0u);
    // The bones are in place only now.
    const bone_record bone = skeleton_bone(s, hud_armed_unit::gun_bone);
    bone.set_flags(bone.flags() | hud_armed_unit::bone_posed);
    const gte_matrix from = bone.local(), rest(ctx, rest_words);  // the rotation part only
    for (u32 i = 0; i < 4; ++i) rest.set_rotation_word(i, from.rotation_word(i));
    rest.set_m(8, from.m(8));
    return bone;
}

}  // namespace hud_armed_unit_parts
