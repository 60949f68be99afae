// Object references (the form in which actors name their targets) and the
// push of the current object out of other objects and the level geometry.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"

namespace {
// Flags A: walls met face to face centre the object and drop the vertical push.
constexpr u32 flags_a_wall_pairs = 0x200000;
// Flags C: bits that keep the contact flag from being raised up front, the
// bits that raise it, and the two resolutions an object can opt out of.
constexpr u32 flags_c_no_contact_mark = 0x16, flags_c_contact_mark = 0xa0000;
constexpr u32 flags_c_no_object_push = 0x20, flags_c_no_world_push = 0x10;
// Flags E raised for the class code.
constexpr u32 flags_e_pushed = 0x2, flags_e_touching = 0x4;
constexpr u16 prim_contact = 0x1 | prim_bits::category_8;

// The frame of a reference lookup: the kind word object_lookup fills in.
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};

// object_resolve_overlap's frame: the push, the new position and the contact word.
struct overlap_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(short_vector, displacement, 16);
    GUEST_SUBRECORD(long_vector, new_position, 24);
    GUEST_FIELD(u32, contact, 36);
    using guest_record::guest_record;
};

u32 entity_of(
guest_context& ctx, u32 object) { return object != 0 ? game_object(ctx, object).entity() : 0u; }

// Moves the object and its collision body by `d`; `scratch` receives the new position.
void move_by(guest_context& ctx, const game_object& o, const short_vector& d, const long_vector& scratch) {
    for (u32 k = 0; k < 3; ++k) scratch.set_v(k, o.position(k) + d.v(k));
    call<object_set_position>(ctx, o.at, scratch.at, 0u);
    const collision_body body(ctx, o.collision_body());
    for (u32 k = 0; k < 3; ++k) body.set_correction(k, (s16)(body.correction(k) + d.v(k)));
}
}  // namespace

// An output of 0 is not written. A reference to the current object or the
// player while there is none gives no entity record either.
GUEST_FUNCTION(0x80012994, object_ref_resolve, (u32 out_object, u32 out_entity, u32 ref) -> void) {
    charge(ctx, 16);
    u32 obj = 0, entity = 0;
    if (ref == actor_ref_current || ref == actor_ref_player) {
        obj = ref == actor_ref_current ? current_object(ctx) : player_object(ctx);
        entity = entity_of(ctx, obj);
    } else if (ref != actor_no_target) {
        guest_frame_of<lookup_frame> f(ctx);
        const u32 found = call<object_lookup>(ctx, ref, 0u, f->kind_address());
        if (found != 0 && f->kind() == 1) {
            obj = found;
            entity = entity_of(ctx, found);
        } else {
            entity = found;
        }
    }
    if (out_object != 0) guest_write32(ctx, out_object, obj);
    if (out_entity != 0) guest_write32(ctx, out_entity, entity);
}

GUEST_FUNCTION(0x80012ad0, object_resolve_overlap, () -> void) {
    charge(ctx, 24);
    const game_object cur(ctx, current_object(ctx));
    guest_frame_of<overlap_frame> f(ctx);
    const short_vector disp = f->displacement();
    const long_vector new_position = f->new_position();
    const u32 contact_word = f->contact_address();
    if (!cur.has_flags_c(flags_c_no_contact_mark) && cur.has_flags_c(flags_c_contact_mark))
        cur.set_flags_e(cur.flags_e() | flags_e_pushed);

    if (!cur.has_flags_a(flags_a_bits::is_new) && !cur.has_flags_c(flags_c_no_object_push)) {
        disp.set_xy_word(0);
        disp.set_z_word(0);
        if (call<object_collide_with_objects>(ctx, cur.at, disp.at) == 1) {
            if (!cur.has_flags_d(flags_d_bits::push_immune)) move_by(ctx, cur, disp, new_position);
            const collision_body body(ctx, cur.collision_body());
            const u32 count = body.prim_count();
            for (u32 i = 0; i < count; ++i) {
                charge(ctx, 6);
                const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
                if ((p.flags() & prim_contact) == prim_contact) cur.set_flags_e(cur.flags_e() | flags_e_touching);
            }
        }
    }

    if (!cur.has_flags_c(flags_c_no_world_push)) {
        if (call<object_world_probe>(ctx, cur.at, disp.at, contact_word) == 1) {
            if (cur.has_flags_a(flags_a_wall_pairs)) {
                call<contact_pairs_process>(ctx, cur.at, disp.at);
                disp.set_y(0);
            }
            move_by(ctx, cur, disp, new_position);
            cur.set_flags_e(cur.flags_e() | flags_e_pushed);
        }
    }
}
