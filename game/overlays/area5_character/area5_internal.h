// What the area-5 character's routines share: the character's records
// reached from the current object, the bones of its model, the object list
// walk and the frames that hand points to the main executable's services.
#pragma once
#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/overlays/area5_character/area5_character.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_record.h"

namespace area5 {

struct character {
    game_object o;
    area5_char_block b;
    actor_record a;
    character(guest_context& ctx, u32 object)
        : o(ctx, object), b(ctx, o.private_block()), a(ctx, o.actor()) {}
    s32 id() const { return entity_record(*o.ctx, o.entity()).id(); }
};

inline image_variable<u32> action_lock(const area5_char_layout& l) { return {l.image, l.action_lock}; }
inline image_variable<u32> wave_lock(const area5_char_layout& l) { return {l.image, l.wave_lock}; }

inline character current_character(guest_context& ctx) { return character(ctx, current_object(ctx)); }

inline bone_record bone_of(guest_context& ctx, const game_object& o, u32 bone) {
    return skeleton_bone(skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()), bone);
}

// The midpoint of the two grip bones, per axis.
inline s32 grip(guest_context& ctx, const game_object& o, u32 axis) {
    const s32 a = bone_of(ctx, o, grip_bone_a).world().t(axis), b = bone_of(ctx, o, grip_bone_b).world().t(axis);
    return a + ((b - a) >> 1);
}

inline u16 entity_type_of(guest_context& ctx, const game_object& o) { return entity_record(ctx, o.entity()).type(); }

// Calls `visit`(object) for every live object in list order until it
// answers false.
template <class Visit>
void objects_walk(guest_context& ctx, Visit visit) {
    const u32 sentinel = object_list(ctx).at;
    for (u32 at = object_list(ctx).next(); at != sentinel; at = game_object(ctx, at).next()) {
        charge(ctx, 12);
        if (!visit(game_object(ctx, at))) return;
    }
}

// A point of three words for a service.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};
// One track entry for object_track_start.
struct track_frame : guest_record {
    static constexpr u32 record_size = 16 + track_point::record_size;
    GUEST_SUBRECORD(track_point, entry, 16);
    using guest_record::guest_record;
};
// For a yaw: a point of three words and the three angles written for it.
struct yaw_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + short_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    GUEST_SUBRECORD(short_vector, angles, 28);
    using guest_record::guest_record;
};

// The yaw of the direction from `from` to `to` (three words each).
inline s32 yaw_toward(guest_context& ctx, u32 from, u32 to, const short_vector& angles) {
    call<angles_toward_point>(ctx, long_vector(ctx, from), long_vector(ctx, to), angles, 0u);
    return angles.y();
}

}  // namespace area5
