// `collision_body` (object +148): the object's collision primitives, built
// from its model's flagged faces; a 76-byte header and then 124 bytes per
// primitive.
#pragma once
#include "game/records/collision_result.h"
#include "game/records/guest_record.h"

constexpr u32 collision_prim_size = 124;
constexpr u32 summary_stale = 0x8000;  // summary flags out of date

struct collision_body : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_ARRAY(s16, correction, 0, 3);  // cleared each draw pass (word +0 and s16 +4)
    GUEST_FIELD(u32, correction_xy, 0);
    GUEST_ARRAY(s16, lag, 8, 3);         // how far the model trails the object
    GUEST_FIELD(u32, lag_state, 16);     // 1 while the model trails
    GUEST_SUBRECORD(collision_result, last_contact, 20);  // the latest contact of the collision pass
    GUEST_FIELD(u32, touched_object, 60);  // the object touched in the latest collision pass
    GUEST_FIELD(u32, prims, 68);         // body + 76 when there are primitives, else 0
    GUEST_FIELD(u8, prim_count, 72);
    GUEST_FIELD(u16, summary, 74);       // OR of the primitives' flags; summary_stale
    using guest_record::guest_record;
};

// Primitive flags (+58).
namespace prim_bits {
constexpr u32 disabled = 0x4;
constexpr u32 category_8 = 0x8;          // implies category_40
constexpr u32 category_40 = 0x40;        // implies category_80
constexpr u32 category_80 = 0x80;
constexpr u32 classified = 0x100;        // surface flag 0x8000
constexpr u32 list_sphere = 0x200;
constexpr u32 from_face = 0x0b7c;
constexpr u32 from_list = 0x097c;
}  // namespace prim_bits
constexpr u32 prim_surface_classified = 0x8000;

struct collision_prim : guest_record {
    static constexpr u32 record_size = collision_prim_size;
    GUEST_FIELD(u32, face, 0);               // model_face, 0 for a list sphere
    GUEST_FIELD(u32, transform, 4);          // the bone's live gte_matrix
    GUEST_ARRAY(s16, rotation, 8, 9);        // snapshot
    GUEST_ARRAY(s32, translation, 28, 3);    // snapshot
    GUEST_ARRAY(s16, centre, 40, 3);
    GUEST_FIELD(s16, centre_valid, 46);
    GUEST_ARRAY(s16, previous_centre, 48, 3);
    GUEST_FIELD(s16, previous_centre_valid, 54);
    GUEST_FIELD(u8, group, 56);
    GUEST_FIELD(u8, mesh, 57);
    GUEST_FIELD(u16, flags, 58);
    GUEST_FIELD(u32, body, 60);              // the collision_body it belongs to, where its owner sets it
    GUEST_FIELD(s32, marker, 84);            // -1 from the build
    GUEST_FIELD(u32, touched_object, 100);
    GUEST_FIELD(u8, touched_prim, 104);
    GUEST_FIELD(u32, surface_flags, 108);
    GUEST_FIELD(u32, list_entry, 112);
    GUEST_FIELD(u32, sphere_mesh_record, 116);
    GUEST_FIELD(u32, model_parts, 120);
    using guest_record::guest_record;
    // A primitive over a shape record its owner builds itself, following
    // `transform`: no group, mesh, surface flags, list entry, sphere mesh or
    // model parts.
    void set_own_shape(u32 shape, u32 transform, u16 kind_flags) const {
        set_face(shape);
        set_transform(transform);
        set_group(0);
        set_mesh(0);
        set_flags(kind_flags);
        set_surface_flags(0);
        set_list_entry(0);
        set_sphere_mesh_record(0);
        set_model_parts(0);
    }
};

// A body of one primitive over a shape record its owner keeps, following
// `transform`; the primitive's flags are also the body's summary.
inline void one_prim_body_build(const collision_body& body, const collision_prim& prim, u32 shape, u32 transform,
                                u16 flags) {
    body.set_prims(prim.at);
    body.set_prim_count(1);
    body.set_summary(flags);
    prim.set_own_shape(shape, transform, flags);
}
