// The deform pass of a draw list: every model part's work vectors are blended
// toward a morph target by the part's weight, and a part's weighted skin
// vectors are turned by the fraction of the rotation that carries its bone A
// onto its second bone B, so that geometry near a joint follows both bones.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/models/models.h"
#include "game/records/model_header.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"
#include "game/records/skeleton.h"
#include "game/records/skin_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/memory.h"


namespace {
// Scratchpad: the partial rotation of a run, and the transposed world rotation
// of bone A.
GUEST_GLOBAL_VIEW(gte_matrix, deform_scratch_matrix, 0x1f800034, scratchpad_area);

struct deform_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size + 2 * quaternion::record_size;
    GUEST_SUBRECORD(gte_matrix, relative, 16);  // R = A^T B, later A's local rotation transposed
    GUEST_SUBRECORD(quaternion, q, 48);         // the relative rotation
    GUEST_SUBRECORD(quaternion, p, 56);         // a run's partial rotation
    using guest_record::guest_record;
};

constexpr u32 skin_keeps_rotation = 0x8 | 0x40 | 0x800;  // bone A flags that rule out the shortcut

// `to` = the transpose of the rotation of `from` (translation untouched).
void transpose_into(const gte_matrix& from, const gte_matrix& to) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) to.set_m(3 * r + c, from.m(3 * c + r));
}

void morph_part(guest_context& ctx, const model_part_state& s, const model_part& d, const model_mesh& m) {
    const s32 weight = s.morph_factor();
    if (weight != s.previous_blend() && weight != 0) {
        const model_mesh t(ctx, d.meshes() + model_mesh::record_size * s.morph_target());
        gte_write_data(ctx, gte_ir0, (u32)weight);
        for (u32 v = 0; v < d.morph_vectors(); ++v) {
            charge(ctx, 12);
            const u32 from = m.vertices() + 8 * v, to = t.vertices() + 8 * v, out = s.buffer() + 8 * v;
            for (u32 axis = 0; axis < 3; ++axis) {
                gte_write_data(ctx, gte_ir1 + (int)axis, (u32)(s32)(s16)guest_read16(ctx, from + 2 * axis));
                gte_write_control(ctx, gte_rfc + (int)axis, (u32)(s32)(s16)guest_read16(ctx, to + 2 * axis));
            }
            gte_command(ctx, gte_intpl);
            for (u32 axis = 0; axis < 3; ++axis) guest_write16(ctx, out + 2 * axis, (u16)gte_read_data(ctx, gte_ir1 + (int)axis));
        }
    }
    s.set_previous_blend((u16)weight);
}

void skin_part(guest_context& ctx, const skeleton_record& node, const model_part_state& s, const model_part& d,
               const model_mesh& m) {
    const model_bone a(ctx, node.bones() + model_bone::record_size * d.bone());
    const model_bone b(ctx, node.bones() + model_bone::record_size * d.second_bone());
    guest_frame_of<deform_frame> frame(ctx);
    const gte_matrix relative = frame->relative();
    const quaternion q = frame->q(), p = frame->p();
    bool full;
    if ((a.flags() & skin_keeps_rotation) == 0 && (node.flags() & skeleton_record::skin_shortcut)) {
        q.set_q(0, a.pose().q(0));
        for (u32 i = 1; i < 4; ++i) q.set_q(i, (s16)-a.pose().q(i));
        full = true;
    } else {
        charge(ctx, 40);
        const gte_matrix scratch = deform_scratch_matrix(ctx);
        transpose_into(a.world(), scratch);
        gte_set_rotation(ctx, scratch);
        for (u32 c = 0; c < 3; ++c) {
            for (u32 r = 0; r < 3; ++r) gte_write_data(ctx, gte_ir1 + (int)r, (u32)(s32)b.world().m(3 * r + c));
            gte_command(ctx, gte_mvmva_rt_ir);
            for (u32 r = 0; r < 3; ++r) relative.set_m(3 * r + c, (s16)gte_read_data(ctx, gte_ir1 + (int)r));
        }
        call<matrix_to_quaternion>(ctx, relative.at, q.at);
        full = false;
    }
    const s32 qw = q.q(0);
    const bool big = 4096 - qw >= 2;
    s32 alpha = 0, inverse = 0;
    if (big) {
        alpha = guest_read16(ctx, arccos_table.address + 2 * (u32)(qw + 4096));
        alpha = (s16)alpha;
        // q.w = -4096 gives sin alpha = 0: the processor's quotient, no trap.
        inverse = guest_sdiv(0x1000000, table_sine(ctx, (u32)alpha)).quot;
    }

    u32 count = (node.flags() & skeleton_record::alternative_skin) ? m.alternative_skin_count() : m.skin_count();
    u32 source = m.normals(), destination = s.buffer();
    const auto weight_at = [&](u32 at) { return (s32)skin_vector(ctx, at).weight(); };
    // Every run consumes at least its first entry: a first weight of -1 (the
    // game's start value of its last-weight check, which never consumed it)
    // is a run like any other.
    while (count > 0) {
        charge(ctx, 20);
        const s32 wt = weight_at(source);
        const bool copy = wt == 0;
        if (wt == 4096) {
            // After the matrix path the coprocessor keeps the rotation it holds.
            if (full) {
                transpose_into(a.local(), relative);
                gte_set_rotation(ctx, relative);
            }
        } else if (!copy) {
            if (big) {
                const u32 beta = (u32)((wt * alpha) >> 12) & 0xfff;
                const s32 k = (inverse * table_sine(ctx, beta)) >> 12;
                p.set_q(0, (s16)table_cosine(ctx, beta));
                for (u32 i = 1; i < 4; ++i) p.set_q(i, (s16)((k * q.q(i)) >> 12));
            } else {
                p.set_q(0, (s16)((4096 - wt) + ((wt * qw) >> 12)));
                for (u32 i = 1; i < 4; ++i) p.set_q(i, (s16)((wt * q.q(i)) >> 12));
            }
            call<quaternion_to_matrix>(ctx, p.at, deform_scratch_matrix.address);
            gte_set_rotation(ctx, deform_scratch_matrix(ctx));
        }
        do {
            charge(ctx, 10);
            if (copy) {
                short_vector(ctx, destination).set_xy_word(skin_vector(ctx, source).xy_word());
                short_vector(ctx, destination).set_z(skin_vector(ctx, source).z());
            } else {
                gte_write_data(ctx, gte_vxy0, skin_vector(ctx, source).xy_word());
                gte_write_data(ctx, gte_vz0, (u32)(s32)skin_vector(ctx, source).z());
                gte_command(ctx, gte_mvmva_rt_v0);
                short_vector(ctx, destination).set_xy_word((u32)(u16)gte_read_data(ctx, gte_ir1) | (u32)(u16)gte_read_data(ctx, gte_ir2) << 16);
                short_vector(ctx, destination).set_z((s16)gte_read_data(ctx, gte_ir3));
            }
            source += 8;
            destination += 8;
            --count;
        } while (count > 0 && weight_at(source) == wt);
    }
}
}  // namespace

GUEST_FUNCTION(0x800bc748, model_list_deform, (draw_list list) -> void) {
    charge(ctx, 10);
    const u32 sentinel = list.first_node_address();
    for (u32 at = list.first_node(); at != sentinel; at = guest_read32(ctx, at)) {
        charge(ctx, 12);
        const skeleton_record node(ctx, at);
        const u32 flags = node.flags();
        if ((flags & skeleton_record::frozen) || !(flags & (skeleton_record::skin_pass | skeleton_record::deform_pass)))
            continue;
        const u32 parts = model_header(ctx, node.model_header()).parts();
        for (u32 i = 0; i < node.part_count(); ++i) {
            charge(ctx, 20);
            const model_part_state s = node.part(i);
            const model_part d(ctx, parts + model_part::record_size * i);
            const model_mesh m(ctx, d.meshes() + model_mesh::record_size * s.frame());
            if (!(flags & skeleton_record::morph_at_draw) && (d.flags() & model_part::part_can_morph)) morph_part(ctx, s, d, m);
            if ((flags & skeleton_record::skin_pass) && m.skin_count() != 0) skin_part(ctx, node, s, d, m);
        }
    }
}
