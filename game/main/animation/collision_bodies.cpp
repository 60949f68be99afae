// Collision bodies: primitives built from a model's collision faces and from
// a class's sphere lists, with a per-frame snapshot of their bones.
#include "game/kernel/archive.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/records/collision_body.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_data.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/events.h"

namespace {
// Calls `face_fn(group index, group, mesh index, face)` for every collision
// face of the model, in group, mesh, face order.
template <class F>
void for_each_collision_face(guest_context& ctx, const model_header& header, F face_fn) {
    for (u32 g = 0; g < header.part_count(); ++g) {
        const model_part group = table_entry<model_part>(ctx, header.parts(), g);
        charge(ctx, 6);
        for (u32 m = 0; m < group.mesh_count(); ++m) {
            const model_mesh mesh = table_entry<model_mesh>(ctx, group.meshes(), m);
            charge(ctx, 6);
            for (u32 f = 0; f < mesh.bounds_count(); ++f) {
                const model_face face = table_entry<model_face>(ctx, mesh.bounds(), f);
                charge(ctx, 5);
                // The counter and the builder below share this one filter, so the number counted
                // matches the number of face primitives built from the same model.
                if (face.flags() & face_collision) face_fn(g, group, m, face);
            }
        }
    }
}

// Face flags as the primitive carries them, with the implied category bits.
u32 prim_flags_from_face(u32 face_flags) {
    // The two tests must stay in this order because the implication chains: a face with category_8
    // alone gains category_40 from the first and then category_80 from the second.
    u32 f = face_flags & prim_bits::from_face;
    if (f & prim_bits::category_8) f |= prim_bits::category_40;
    if (f & prim_bits::category_40) f |= prim_bits::category_80;
    return f;
}
}  // namespace

GUEST_FUNCTION(0x80026224, model_count_flagged_faces, (u32 model_entry, u32 counter) -> void) {
    charge(ctx, 8);
    guest_write32(ctx, counter, 0);
    const model_header header(ctx, call<archive_entry_address>(ctx, model_entry));
    u32 n = 0;
    for_each_collision_face(ctx, header, [&](u32, const model_part&, u32, const model_face&) { ++n; });
    guest_write32(ctx, counter, n);
}

// Counts the entries in front of the one whose vertex is sphere_list_end, leaving out the
// terminator itself. A null list gives 0.
GUEST_FUNCTION(0x80026300, terminated_list_count, (u32 list) -> u32) {
    u32 n = 0;
    charge(ctx, 3);
    if (list != 0) {
        for (u32 at = list; sphere_list_entry(ctx, at).vertex() != sphere_list_end; at += sphere_list_entry::record_size) {
            charge(ctx, 4);
            ++n;
        }
    }
    return n;
}

// Fills the body's primitive array in one run, face primitives first and list spheres after them,
// with `at` carried across both loops. The array must already have a slot for every collision face
// and every list entry, as neither its room nor its count is handled here. Summary bits are ORed
// onto what the body already holds.
GUEST_FUNCTION(0x80026334, collision_body_from_model, (skeleton_record skeleton, u32 list, collision_body body) -> void) {
    charge(ctx, 12);
    const model_header header(ctx, skeleton.model_header());
    u32 at = body.prims();
    for_each_collision_face(ctx, header, [&](u32 g, const model_part& group, u32 m, const model_face& face) {
        const collision_prim p(ctx, at);
        charge(ctx, 20);
        p.set_face(face.at);
        // The primitive keeps the address of the bone's world matrix, not a copy, so later reads
        // through it see the bone's current pose.
        p.set_transform(table_entry<bone_record>(ctx, skeleton.bones(), group.bone()).world().at);
        p.set_group((u8)g);
        p.set_mesh((u8)m);
        p.set_flags((u16)prim_flags_from_face(face.flags()));
        p.set_marker(-1);
        if (p.flags() & prim_bits::classified) p.set_surface_flags(prim_surface_classified);
        body.set_summary(body.summary() | p.flags());
        p.set_list_entry(0);
        p.set_sphere_mesh_record(0);
        p.set_model_parts(0);
        at += collision_prim_size;
    });
    if (list == 0) return;
    for (u32 e = list; sphere_list_entry(ctx, e).vertex() != sphere_list_end; e += sphere_list_entry::record_size) {
        const sphere_list_entry entry(ctx, e);
        const collision_prim p(ctx, at);
        charge(ctx, 18);
        // A list sphere has no face; readers recognise it by the list_sphere bit and find its
        // centre through the list entry, mesh record and parts stored below.
        p.set_face(0);
        p.set_transform(table_entry<bone_record>(ctx, skeleton.bones(), 0).world().at);
        p.set_group(0);
        p.set_mesh(0);
        p.set_marker(-1);
        p.set_list_entry(e);
        p.set_flags((u16)((entry.flags() & prim_bits::from_list) | prim_bits::list_sphere));
        p.set_sphere_mesh_record(skeleton.parts());
        p.set_model_parts(header.parts());
        body.set_summary(body.summary() | p.flags());
        at += collision_prim_size;
    }
}

// Belongs before the bones move: the translation saved here serves as the primitive's previous
// position, while its current one comes from the live matrix. Clearing both valid marks makes the
// next sweep work out the two centres again.
GUEST_FUNCTION(0x80026dbc, collision_body_update, (collision_body body) -> void) {
    const u32 count = body.prim_count();
    charge(ctx, 4);
    for (u32 i = 0; i < count; ++i) {
        const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
        const gte_matrix m(ctx, p.transform());
        charge(ctx, 24);
        for (u32 k = 0; k < 9; ++k) p.set_rotation(k, m.m(k));
        for (u32 k = 0; k < 3; ++k) p.set_translation(k, m.t(k));
        p.set_centre_valid(0);
        p.set_previous_centre_valid(0);
    }
}

// The summary protocol: a reader refreshes a stale summary from the
// primitives before it tests against it.
u16 collision_body_summary(guest_context& ctx, u32 body_at) {
    const collision_body body(ctx, body_at);
    if (body.summary() & summary_stale) {
        // Starting from zero lets bits that no primitive holds any longer drop out, the stale mark
        // among them. A body without primitives ends at 0.
        u32 summary = 0;
        for (u32 i = 0; i < body.prim_count(); ++i) summary |= table_entry<collision_prim>(ctx, body.prims(), i).flags();
        body.set_summary((u16)summary);
        charge(ctx, 4 + 4 * (int)body.prim_count());
    }
    return body.summary();
}

// Whoever changes a primitive's flags marks the summary stale.
void collision_prim_set_flags(guest_context& ctx, u32 body_at, u32 index, u16 flags) {
    const collision_body body(ctx, body_at);
    table_entry<collision_prim>(ctx, body.prims(), index).set_flags(flags);
    // ORing in the new flags would not do, since the change may have cleared a bit that no other
    // primitive holds.
    body.set_summary(body.summary() | summary_stale);
}
