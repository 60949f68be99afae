// Climbing and grabbing: the stick while climbing a surface or pushing and
// pulling a grabbed object, the probe every character casts ahead of itself
// for a grabbable object, entering and leaving the grab state, and placing a
// character on the floor in front of the surface it faces.
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/characters_internal.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "game/records/mount_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/probe_params.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr s32 grab_keep_alive = 10, push_sound_frames = 15;
constexpr s16 probe_reach_extra = 145;
constexpr s32 stand_off = 105;  // distance from the surface a placed character stands at
constexpr u32 probe_body_mask = 0x100, probe_include = 0x8000, probe_exclude = 0x3000;
constexpr u16 grab_from_ahead = 0x2;
constexpr s32 push_speed_factor = 3072, walker_push_factor = 24;
constexpr u32 moving_flags_d = flags_d_bits::moving_b | flags_d_bits::moving;

// Character and motion events of a climbing step by stick quadrant (up,
// right, down, left).
struct climb_step { u32 frame_event, motion_event; };
constexpr climb_step climb_steps[4] = {
    {0x80, motion_cmd::climb_up},
    {0x400, motion_cmd::climb_right},
    {0x100, motion_cmd::climb_down},
    {0x200, motion_cmd::climb_left},
};

// The frame of a facing: the angles toward the surface.
struct facing_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, angles, 16);
    using guest_record::guest_record;
};

// object_probe_ahead's frame: the probe segment.
struct probe_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    using guest_record::guest_record;
};

// player_place_before_surface's frame: the turn toward the surface and the
// point in front of it.
struct place_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size + long_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, rotation, 16);
    GUEST_SUBRECORD(long_vector, point, 48);
    using guest_record::guest_record;
};

// The yaw that faces into the surface whose normal the last recording probe kept.
s16 facing_into_surface(guest_context& ctx, const character_record& r) {
    guest_frame_of<facing_frame> f(ctx);
    const short_vector a = f->angles();
    call<angles_toward_point_short>(ctx, r.grab_result().normal_address(0), model_reference_point.address, a.at, 0u);
    return a.y();
}

// The interaction flags of another object: kept in its motion record, at a
// place that depends on its motion type.
u16 interaction_flags(guest_context& ctx, const game_object& t) {
    const motion_record m(ctx, t.motion());
    if (class_descriptor(ctx, t.class_desc()).motion_type() == motion_type::spinner) return (u16)m.spin_extra();
    return (u16)m.walker_extra();
}
}  // namespace

u16 object_interaction_flags(guest_context& ctx, u32 object) {
    return interaction_flags(ctx, game_object(ctx, object));
}

// Climbing: the stick moves the climber up, down or sideways on the surface.
GUEST_FUNCTION(0x80021b4c, player_climb_input, (game_object o) -> void) {
    charge(ctx, 30);
    const character_record r(ctx, o.character());
    r.set_running_frames(0);
    r.set_walking_frames(0);
    if (r.desired_speed() != 0) {
        r.set_idle_frames(0);
        const climb_step& s = climb_steps[((u32)(r.desired_heading() + 512) & 0xfff) >> 10];
        player_frame_events.set(ctx, s.frame_event);
        player_motion_events.set(ctx, s.motion_event);
        if ((player_frame_events(ctx) & player_blocked_mask(ctx)) != 0) {
            // A side the wall probes lost last frame: no event, but the move is still asked for.
            player_frame_events.set(ctx, 0);
            o.set_flags_d(o.flags_d() & ~moving_flags_d);
        }
        r.set_frames_since_stop(0);
    } else {
        r.set_idle_frames(r.idle_frames() + 1);
    }
    r.set_desired_heading((s32)player_yaw(ctx));
}

// Grabbing: the stick pushes the held object away or pulls it back.
GUEST_FUNCTION(0x80021c30, player_push_pull_input, (game_object o) -> void) {
    charge(ctx, 50);
    const character_record r(ctx, o.character());
    const motion_record m(ctx, o.motion());
    r.set_state(r.state() & ~character_state::holding);
    player_state_now.set(ctx, player_state_now(ctx) & ~character_state::holding);
    r.set_running_frames(0);
    r.set_walking_frames(0);
    if ((r.events() & character_event::touches_held) == 0) {
        call<player_grab_set>(ctx, 0u);
    } else {
        o.set_flags_c(o.flags_c() & ~flags_c_bits::brake);
        const s16 f = facing_into_surface(ctx, r);
        player_yaw.set(ctx, (u32)(s32)f);
        m.set_yaw(f);
        player_motion_events.set(ctx, player_motion_events(ctx) | motion_cmd::rebuild);
        if (r.desired_speed() != 0) {
            r.set_idle_frames(0);
            player_input_flags.set(ctx, player_input_flags(ctx) & ~3u);
            const bool pull = (((r.desired_heading() - (s32)f + 1024) >> 11) & 1) != 0;
            player_frame_events.set(ctx, pull ? character_event::pull : character_event::push);
            player_motion_events.set(ctx, pull ? motion_cmd::backward : motion_cmd::forward);
            s32 factor = push_speed_factor;
            const u32 held = r.held_object();
            if (held != 0) {
                const game_object h(ctx, held);
                if (class_descriptor(ctx, h.class_desc()).motion_type() == motion_type::walker && h.motion() != 0)
                    factor = walker_push_factor *
                             motion_params(ctx, motion_record(ctx, h.motion()).params()).walker_push_scale();
            }
            m.set_speed_scale(factor);
        } else {
            r.set_hold_keep_alive(grab_keep_alive);
            r.set_idle_frames(r.idle_frames() + 1);
        }
        r.set_desired_heading((s32)player_yaw(ctx));
    }
    const u32 ev = player_frame_events(ctx);
    if ((ev & (character_event::push | character_event::pull)) != 0) {
        const u32 moved = (u32)((o.position_x() - m.whole_position(0)) | (o.position_y() - m.whole_position(1)) |
                                (o.position_z() - m.whole_position(2)));
        if ((moved & 0xffff) != 0) {
            if (r.push_sound_cooldown() == 0)
                call<sound_sequence_start>(
                    ctx, (ev & character_event::push) != 0 ? push_sound_sequence : pull_sound_sequence);
            r.set_push_sound_cooldown(push_sound_frames);
        }
    } else if (r.push_sound_cooldown() != 0) {
        r.set_push_sound_cooldown(r.push_sound_cooldown() - 1);
    }
}

GUEST_FUNCTION(0x80022958, player_grab_set, (u32 on) -> void) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    const character_record r(ctx, o.character());
    if (on == 1 && call<character_grab_probe>(ctx) != 0) {
        r.set_state(r.state() | character_state::grabbing);
        r.set_hold_keep_alive(grab_keep_alive);
        const motion_record m(ctx, o.motion());
        m.set_yaw(facing_into_surface(ctx, r));
        m.set_commands(m.commands() | motion_cmd::rebuild);
        return;
    }
    constexpr u32 released = character_state::grabbing | character_state::holding;
    r.set_state(r.state() & ~released);
    player_state_now.set(ctx, player_state_now(ctx) & ~released);
    r.set_hold_keep_alive(0);
    r.set_push_sound_cooldown(0);
}

// Every character's probe for a grabbable object ahead; the player's only
// while its weapon is not ready.
GUEST_FUNCTION(0x80022910, character_grab_probe, () -> u32) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 10);
    if (o.private_block() == 0 || player_private(ctx, o.private_block()).weapon_ready() != 0) return 0;
    return call<object_probe_ahead>(ctx, o.at, o.rotation_address(0), 1u, common_collision_result.address);
}

// The probe segment of an object's class: from the object raised to the probe
// height, to the point the probe reaches ahead along `rotation`.
void probe_segment_ahead(guest_context& ctx, const game_object& o, u32 rotation, const short_vector& start,
                         const short_vector& end) {
    const probe_params probe(ctx, class_descriptor(ctx, o.class_desc()).probe());
    const s16 h = probe.height();
    start.set_x((s16)o.position_x());
    start.set_y((s16)(o.position_y() + h));
    start.set_z((s16)o.position_z());
    end.set_x(0);
    end.set_y(h);
    end.set_z((s16)(probe.reach() + probe_reach_extra));
    call<matrix_apply_short>(ctx, rotation, end.at, end.at);
    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(o.position(i) + end.v(i)));
}

GUEST_FUNCTION(0x80022bdc, object_probe_ahead,
               (game_object o, u32 rotation, u32 record, collision_result result) -> u32) {
    charge(ctx, 60);
    guest_frame_of<probe_frame> f(ctx);
    const short_vector start = f->start(), end = f->end();
    probe_segment_ahead(ctx, o, rotation, start, end);
    const u32 hit = call<ray_cast_objects>(ctx, start.at, end.at, probe_body_mask, probe_include, probe_exclude,
                                           o.at, result.at);
    u32 found = 0;
    if (hit == 1) {
        const game_object t(ctx, result.object());
        const bool carrier = o.mount() != 0 && mount_record(ctx, o.mount()).carrier() == t.at;
        if (t.motion() != 0 && !carrier && (interaction_flags(ctx, t) & grab_from_ahead) != 0) {
            found = 1;
            if (record == 1) {
                const character_record r(ctx, o.character());
                call<mem_copy>(ctx, r.grab_result().at, result.at, collision_result::record_size);
                const u32 id = (u32)entity_record(ctx, t.entity()).id();
                r.set_held_id(id);
                r.set_probed_id(id);
            }
        }
    }
    if (record == 1) character_record(ctx, o.character()).set_grab_ahead(found);
    return found;
}

// Reached by address from game data: puts the character on the floor in
// front of the surface it faces.
GUEST_FUNCTION(0x80022a1c, player_place_before_surface, () -> void) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 60);
    const character_record r(ctx, o.character());
    const s16 f = facing_into_surface(ctx, r);
    guest_frame_of<place_frame> fr(ctx);
    const gte_matrix rot = fr->rotation();
    const long_vector p = fr->point();

    call<rotation_about_y>(ctx, (u32)(s32)f, rot.at);
    const collision_result hit = common_collision_result(ctx);
    if (call<object_probe_ahead>(ctx, o.at, rot.at, 0u, hit.at) == 0 &&
        call<object_probe_ahead>(ctx, o.at, o.rotation_address(0), 0u, hit.at) == 0)
        return;
    p.set_x(hit.point(0) + ((hit.normal(0) * stand_off) >> 12));
    p.set_y(hit.point(1));
    p.set_z(hit.point(2) + ((hit.normal(2) * stand_off) >> 12));
    const u32 floor = call<floor_under_point_find>(ctx, 0u, p.at);
    if (floor == 0) return;
    const ground_record fl(ctx, floor);
    if (fl.point_y() < p.y()) return;  // the floor lies above the point
    const motion_record m(ctx, o.motion());
    m.set_yaw(f);
    for (u32 i = 0; i < 3; ++i) m.set_target(i, fl.point(i));
    m.set_commands(m.commands() | motion_cmd::place_and_stop | motion_cmd::rebuild);
}
