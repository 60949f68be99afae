/*
 * Binds bones to model parts and turns each bone's local matrix into a world matrix. The update
 * walks the bones by index and takes a parent's world matrix as it stands at that moment, so a
 * parent needs a lower index than its children to be up to date in the same pass. Flags on a bone
 * let it keep its old rotation, its old translation or both.
 */
#include "game/library/geometry.h"
#include "game/records/model_file.h"
#include "game/records/skeleton.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {
// Both halves are cut to 16 bits, so a negative lo cannot spill into hi: pack(-1, 2) is
// 0x0002ffff.
u32 pack(s32 lo, s32 hi) { return (u32)(u16)lo | (u32)(u16)hi << 16; }
bone_record bone(guest_context& ctx, const skeleton_record& s, u32 index) {
    return table_entry<bone_record>(ctx, s.bones(), index);
}
}  // namespace

GUEST_FUNCTION(0x800a366c, model_parts_bind,
               (skeleton_record s, u32 group, u32 filter, u32 value, u32 list, s32 mode) -> void) {
    charge(ctx, 20);
    const u32 bits = mode < 0 ? 0x600 : (mode == 0 ? 0 : 0x500);
    const auto bind = [&](u32 index) {
        const bone_record b = bone(ctx, s, index);
        charge(ctx, 10);
        // The filter is held against the bone's old group, before set_group replaces it; 0 lets
        // every bone through.
        if (filter != 0 && b.group() != filter) return;
        b.set_group(group);
        b.set_binding(value);
        b.set_flags((b.flags() & ~bone_flags::binding_bits) | bits);
    };
    if (list != 0) {
        for (u32 at = list;; at += 2) {  // a list of halfword bone indices ending in -1
            const s16 index = (s16)guest_read16(ctx, at);
            if (index == -1) break;
            bind((u32)(u16)index);
        }
    } else {
        const bone_group g(ctx, group);
        for (u32 i = 0; i < g.bone_count(); ++i) bind(g.first_bone() + i);
    }
}

GUEST_FUNCTION(0x800a3780, hierarchy_update_matrices, (skeleton_record s) -> void) {
    charge(ctx, 12);
    if (s.flags() & skeleton_record::frozen) return;
    // Without an offset table every bone hangs from the root with no offset.
    const u32 table = (s.flags() & skeleton_record::has_offset_table) ? skeleton_file(ctx, s.source()).bones() : 0;
    const u32 count = s.bone_count();
    for (u32 i = 0; i < count; ++i) {
        const bone_record b = bone(ctx, s, i);
        const u32 f = b.flags();
        charge(ctx, 20);
        if ((f & (bone_flags::keep_rotation | bone_flags::keep_translation)) ==
            (bone_flags::keep_rotation | bone_flags::keep_translation))
            continue;
        s32 ex = 0, ey = 0, ez = 0;
        u32 parent_at = s.draw_matrix();
        if (table != 0) {
            const bone_offset_entry e = table_entry<bone_offset_entry>(ctx, table, i);
            ex = e.x();
            ey = e.y();
            ez = e.z();
            // A bone without the parent flag hangs from the draw matrix but still takes its table
            // offset.
            if (f & bone_flags::has_parent) parent_at = bone(ctx, s, e.parent()).world().at;
        }
        const gte_matrix parent(ctx, parent_at);
        // Loaded even when the rotation is kept, since the translation step turns the offset by it
        // too.
        gte_set_rotation(ctx, parent);
        const gte_matrix local = b.local(), world = b.world();
        if (!(f & bone_flags::keep_rotation)) {
            for (u32 c = 0; c < 3; ++c) {
                for (u32 r = 0; r < 3; ++r) gte_write_data(ctx, gte_ir1 + (int)r, (u32)(s32)local.at_rc(r, c));
                gte_command(ctx, gte_mvmva_rt_ir);
                for (u32 r = 0; r < 3; ++r) world.set_rc(r, c, (s32)gte_read_data(ctx, gte_ir1 + (int)r));
            }
            charge(ctx, 30);
        }
        if (!(f & bone_flags::keep_translation)) {
            gte_set_translation(ctx, parent);
            // The bone's own offset replaces the one from the table, unless the second flag gives
            // the table back its say.
            if ((f & bone_flags::own_offset) && !(f & bone_flags::table_offset_after_all)) {
                ex = (s16)local.t(0);
                ey = (s16)local.t(1);
                ez = (s16)local.t(2);
            }
            gte_write_data(ctx, gte_vxy0, pack(ex, ey));
            gte_write_data(ctx, gte_vz0, (u32)ez);
            gte_command(ctx, gte_mvmva_rt_v0_tr);
            // Read from the MAC registers, which hold the 32-bit sums; the IR registers would
            // saturate at 16 bits.
            for (u32 k = 0; k < 3; ++k) world.set_t(k, (s32)gte_read_data(ctx, gte_mac1 + (int)k));
            charge(ctx, 20);
        }
    }
}
