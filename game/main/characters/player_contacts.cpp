// The player class's move handler: after the frame's motion steps it pushes
// the player out of other objects, keeps a grab alive, corrects the move
// against the world (along the player's own movement while pushing a held
// object), grabs an object walked into, starts climbing at a climbable wall,
// and steps the climbing and ledge states.
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/characters_internal.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr s32 grab_keep_alive = 10;
constexpr u32 probe_body_mask = 0x100, probe_include = 0x8000, probe_exclude = 0x3000;
constexpr u16 grab_from_ahead = 0x2, grab_when_walked_into = 0x1 | 0x4;
constexpr u32 climbable = 0x8000000, climb_refused = 0x20000000;
constexpr u32 flags_a_contact_pairs = 0x200000;
constexpr u32 flags_c_no_world_probe = 0x10, flags_c_no_object_push = 0x20;
constexpr u32 walking_against = 1536;  // more than 135 degrees from the contact normal
constexpr u32 action_climb_with_weapon = 43, action_climb_start = 41;

// The frame of a move: the new position.
struct position_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, position, 16);
    using guest_record::guest_record;
};

// player_move's frame: the correction, the world probe's contact flags and
// the player's own move direction.
struct move_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + 8 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, correction, 16);
    GUEST_FIELD(u32, contact_flags, 24);
    GUEST_SUBRECORD(short_vector, direction, 32);
    using guest_record::guest_record;
};

// player_grab_keepalive's frame: the probe segment.
struct segment_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    using guest_record::guest_record;
};

// Moves the player and its collision body by d.
void move_by(guest_context& ctx, const game_object& o, const short_vector& d) {
    {
        guest_frame_of<position_frame> f(ctx);
        const long_vector p = f->position();
        for (u32 i = 0; i < 3; ++i) p.set_v(i, o.position(i) + d.v(i));
        call<object_set_position>(ctx, o.at, p.at, 0u);
    }
    if (o.collision_body() == 0) return;
    const collision_body b(ctx, o.collision_body());
    for (u32 i = 0; i < 3; ++i) b.set_correction(i, (s16)(b.correction(i) + d.v(i)));
}

// Records a grabbable object in the character record, as held for ten more frames.
void record_grab(guest_context& ctx, const character_record& r, const collision_result& from, const game_object& t) {
    r.set_hold_keep_alive(grab_keep_alive);
    call<mem_copy>(ctx, r.grab_result().at, from.at, collision_result::record_size);
    r.set_held_id((u32)entity_record(ctx, t.entity()).id());
    r.set_grab_ahead(1);
}
}  // namespace

GUEST_FUNCTION(0x8001d5fc, player_move, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    if (o.character() == 0 || o.motion() == 0 || o.collision_body() == 0) {
        log_printf("player_move: object %08x lacks a record the move handler needs\n", o.at);
        return;
    }
    const character_record r(ctx, o.character());
    const motion_record m(ctx, o.motion());
    const collision_result contact = collision_body(ctx, o.collision_body()).last_contact();
    guest_frame_of<move_frame> f(ctx);
    const short_vector d = f->correction(), u = f->direction();
    const u32 out = f->contact_flags_address();
    d.set_xy_word(0);
    d.set_z_word(0);

    if (!o.has_flags_a(flags_a_bits::is_new) && !o.has_flags_c(flags_c_no_object_push) &&
        call<object_collide_with_objects>(ctx, o.at, d.at) == 1)
        move_by(ctx, o, d);

    const bool grabbing = (player_state_now(ctx) & character_state::grabbing) != 0;
    if (grabbing) {
        call<player_grab_keepalive>(ctx);
        call<camera_target_notify>(ctx, view_camera_state.address, o.rotation_address(0));
    }

    if (!o.has_flags_c(flags_c_no_world_probe) && call<object_world_probe>(ctx, o.at, d.at, out) == 1) {
        if (contact.polygon() == no_polygon && grabbing) {
            if (contact.object() == r.held_object() && (r.events() & character_event::push) != 0) {
                // While pushing, only the part of the correction along the player's own move is kept.
                for (u32 i = 0; i < 3; ++i) u.set_v(i, (s16)(o.position(i) - m.whole_position(i)));
                call<vector_normalize_short>(ctx, u.at, u.at);
                const s32 s = d.x() * u.x() + d.y() * u.y() + d.z() * u.z();
                for (u32 i = 0; i < 3; ++i) d.set_v(i, (s16)((s * u.v(i)) >> 24));
            }
            if (call<vector_angle_between>(ctx, m.move_direction_address(0), contact.normal_address(0)) >
                    walking_against &&
                (m.previous_commands() & (motion_cmd::forward | motion_cmd::backward)) != 0)
                call<player_grab_on_contact>(ctx);
        }
        if (o.has_flags_a(flags_a_contact_pairs)) {
            call<contact_pairs_process>(ctx, o.at, d.at);
            d.set_y(0);
        }
        move_by(ctx, o, d);
        if ((f->contact_flags() & climbable) != 0 &&
            (r.state() & (character_state::climbing | climb_refused)) == 0 &&
            call<wall_climb_test>(ctx, o.rotation_address(0)) == 1) {
            call<object_set_position>(ctx, o.at, o.position_address(0), 1u);
            if ((u32)weapon_inventory(ctx).current_weapon() == no_weapon) {
                call<wall_climb_set>(ctx, 1u);
                if (o.part_set() != 0) anim_part(ctx, part_set(ctx, o.part_set()).first_part()).set_previous_id(0xffff);
            } else if (contact.polygon() == no_polygon) {
                call<player_holster_weapon>(ctx, 0u);  // at once, against an object
                call<wall_climb_set>(ctx, 1u);
            } else if (o.has_flags_c(flags_c_bits::airborne)) {
                call<wall_climb_set>(ctx, 1u);
                call<character_request_action>(ctx, o.at, action_climb_with_weapon);
            } else {
                call<character_request_action>(ctx, o.at, action_climb_start);
            }
        }
    }
    if ((r.state() & character_state::climbing) != 0) call<wall_climb_update>(ctx, d.at);
    if ((r.state() & character_state::ledge_climb) != 0) call<ledge_climb_update>(ctx);
}

// Holds an object the player touched when it is one grabbed by walking into it.
GUEST_FUNCTION(0x8001daf8, player_grab_on_contact, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    if (o.collision_body() == 0 || o.character() == 0) return;
    const collision_result contact = collision_body(ctx, o.collision_body()).last_contact();
    const game_object t(ctx, contact.object());
    if (t.at == 0 || t.motion() == 0) return;
    if ((object_interaction_flags(ctx, t.at) & grab_when_walked_into) == 0) return;
    record_grab(ctx, character_record(ctx, o.character()), contact, t);
}

// While grabbing: a grabbable object still ahead keeps the hold alive.
GUEST_FUNCTION(0x8001dc14, player_grab_keepalive, () -> void) {
    charge(ctx, 50);
    const game_object o(ctx, current_object(ctx));
    if (o.character() == 0) return;
    guest_frame_of<segment_frame> f(ctx);
    const short_vector start = f->start(), end = f->end();
    probe_segment_ahead(ctx, o, o.rotation_address(0), start, end);
    const collision_result hit = common_collision_result(ctx);
    const u32 found = call<ray_cast_objects>(ctx, start.at, end.at, probe_body_mask, probe_include, probe_exclude,
                                             o.at, hit.at);

    if (found != 1) return;
    const game_object t(ctx, hit.object());
    if (t.at == 0 || t.motion() == 0 || (object_interaction_flags(ctx, t.at) & grab_from_ahead) == 0) return;
    record_grab(ctx, character_record(ctx, o.character()), hit, t);
}
