// The character controller: the record every character carries, its reset,
// the per-frame step, action requests by priority, holds, safe positions and
// warps to trigger zones.
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/anim_record.h"
#include "game/records/character_record.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/player_private_fields.h"
#include "game/records/zone.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
constexpr s32 exit_after_death_fade = 3;
constexpr u32 death_fade_kind = 1, death_fade_flags = 0x28;
constexpr s32 warp_push_lock = 10;

// character_warp_to_zone's frame: the arrival point handed to the floor search and the placement.
struct warp_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

character_record record_of(const game_object& o) { return character_record(*o.ctx, o.character()); }

// The character's record, or false (logged) when the object has none: a
// write through 0 would land on the firmware's tables in low memory.
bool has_record(const game_object& o, const char* who) {
    if (o.character() != 0) return true;
    log_printf("%s: object %08x has no character record\n", who, o.at);
    return false;
}
}  // namespace

// Set-up at creation: a cleared record without overrides, a living object,
// and player control unlocked.
GUEST_FUNCTION(0x80052a84, character_reset, (game_object o) -> void) {
    charge(ctx, 130);
    if (has_record(o, "character_reset")) {
        const character_record r = record_of(o);
        // The reset span is cleared word by word, whatever fields it holds.
        for (u32 i = 0; i < character_reset_bytes; i += 4) guest_write32(ctx, r.at + i, 0);
        r.set_heading_override(-1);
        r.set_speed_override(-1);
        r.set_action_flag_mask(action_flag_mask_reset);
    }
    o.set_life_state(0);
    o.set_flags_c(o.flags_c() & 0xff8fe5ffu);
    o.set_flags_d(o.flags_d() & 0xfc01bffeu);
    game_progress(ctx).set_state_counter(0);
    game_progress(ctx).set_flags(game_progress(ctx).flags() & ~progress_bits::player_died);
}

// Per-frame step of one character.
GUEST_FUNCTION(0x80052b1c, character_update, (game_object o) -> void) {
    charge(ctx, 30);
    if (!has_record(o, "character_update")) return;
    const character_record r = record_of(o);
    const u32 ev = r.events();
    r.set_events(0);
    r.set_previous_events(r.state() | ev);
    if (o.life_state() < life_state::held) {
        call<character_death_step>(ctx, o.at);
    } else {
        call<character_control>(ctx, o.at);
        call<character_zones_update>(ctx, o.at);
    }
    if (r.hold_keep_alive() != 0) call<character_held_object_update>(ctx, o.at);
    r.set_limits(0);
    if (r.action_countdown() != 0) r.set_action_countdown((u16)(r.action_countdown() - 1));
}

// A dying character: classes that ask for it fade the screen out and end
// the session once the fade is over.
GUEST_FUNCTION(0x80052bc4, character_death_step, (game_object o) -> void) {
    charge(ctx, 20);
    if (!has_record(o, "character_death_step")) return;
    const character_record r = record_of(o);
    for (;;) {
        const u16 state = r.death_state();
        if (state == 0) {
            if (!game_object(ctx, current_object(ctx)).has_flags_d(flags_d_bits::death_fade)) return;
            call<screen_fade_start_kind>(ctx, death_fade_kind, 1, death_fade_flags);
            game_progress(ctx).set_flags(game_progress(ctx).flags() | progress_bits::locked_fade);
            o.set_flags_c(o.flags_c() | flags_c_bits::no_gravity);
            r.set_death_state(1);
        } else if (state == 1) {
            if (screen_fade_record(ctx) == 0) game_flow(ctx).set_exit_code(exit_after_death_fade);
            return;
        } else {
            return;
        }
    }
}

// Asks for an action; it replaces a pending one of lower or equal priority.
GUEST_FUNCTION(0x80052cc4, character_request_action, (game_object o, u32 req) -> void) {
    charge(ctx, 30);
    if (!has_record(o, "character_request_action")) return;
    const character_record r = record_of(o);
    if (r.action_request() == no_action_request) {
        r.set_action_request(req);
        return;
    }
    // Without a part set there is no animation list to rank the requests by:
    // the pending one stays.
    if (o.part_set() == 0) return;
    const u32 list = part_set(ctx, o.part_set()).animations();
    const u32 cur = call<anim_lookup>(ctx, o.at, list, (u32)r.requested_action());
    const u32 want = call<anim_lookup>(ctx, o.at, list, req & 0xffff);
    // An id without an entry ranks lowest.
    const u32 cur_p = cur != 0 ? anim_record(ctx, cur).priority() : 0;
    const u32 want_p = want != 0 ? anim_record(ctx, want).priority() : 0;
    if (want == 0 && cur != 0) return;
    if (want_p >= cur_p) r.set_action_request(req);
}

// Clears the character's state after a placement, a warp or a cutscene and
// stops it where it stands.
GUEST_FUNCTION(0x80052d54, character_reset_motion, (game_object o, u32 keep) -> void) {
    charge(ctx, 40);
    if (!has_record(o, "character_reset_motion")) return;
    const character_record r = record_of(o);
    r.set_state(character_state::reset);
    r.set_previous_events(0);
    r.set_action_flag_mask(action_flag_mask_reset);
    r.set_held_object(0);
    r.set_hold_keep_alive(0);
    r.set_running_frames(0);
    r.set_walking_frames(0);
    o.set_flags_c(o.flags_c() & ~flags_c_bits::brake);
    if (o.motion() != 0) {
        const motion_record m(ctx, o.motion());
        m.set_speed_scale(3072);
        m.set_commands(m.commands() | motion_cmd::place_and_stop);
        for (u32 i = 0; i < 3; ++i) m.set_target(i, (s16)o.position(i));
    } else {
        log_printf("character_reset_motion: object %08x has no motion record\n", o.at);
    }
    if (o.life_state() >= life_state::held && keep == 0) r.set_action_request(0);
}

// Forgets the slot bytes of slots whose animation stopped.
GUEST_FUNCTION(0x800534d8, character_slots_prune, (game_object o) -> void) {
    charge(ctx, 20);
    if (!has_record(o, "character_slots_prune")) return;
    const character_record r = record_of(o);
    u32 present = 0;
    if (o.part_set() != 0) {
        const part_set ps(ctx, o.part_set());
        for (u32 i = 0; i < ps.part_count(); ++i) {
            charge(ctx, 10);
            const anim_part p = table_entry<anim_part>(ctx, ps.first_part(), i);
            if ((p.flags() & (part_bits::playing | part_bits::stopped)) == part_bits::playing)
                present |= guest_sll(1, anim_slot_table(ctx, p.anim_id()));
        }
    }
    const u32 dropped = r.slot_mask() & ~present;
    for (u32 s = 0; s < character_slot_count; ++s)
        if (dropped & (1u << s)) r.set_slot(s, 0);
    r.set_slot_mask(present);
}

// Remembers where the character last stood safely; 1 when stored.
GUEST_FUNCTION(0x8005358c, character_store_safe_position, (game_object o, u32 mode) -> u32) {
    charge(ctx, 25);
    if (o.life_state() < 0 && mode != 1) return 0;
    if (o.has_flags_c(0xe0000 | flags_c_bits::airborne | flags_c_bits::mounted)) return 0;
    if (o.ground() == 0 || o.character() == 0) return 0;
    const u32 ref = ground_record(ctx, o.ground()).floor_ref();
    if (ref == floor_ref_none || ref == floor_ref_object) return 0;
    if (o.has_flags_d(0x3800000)) return 0;
    const character_record r = record_of(o);
    for (u32 i = 0; i < 3; ++i) r.set_safe_position(i, (s16)o.position(i));
    return 1;
}

// Moves a character to a trigger zone's point, on the floor below it or in
// the air, faces it along the zone and restarts the camera behind it.
GUEST_FUNCTION(0x80053640, character_warp_to_zone, (game_object o, zone z) -> void) {
    charge(ctx, 80);
    if (z.at == 0 || o.motion() == 0) {
        log_printf("character_warp_to_zone: no zone or no motion record (object %08x), warp skipped\n", o.at);
        return;
    }
    guest_frame_of<warp_frame> f(ctx);
    const long_vector p = f->point();
    for (u32 i = 0; i < 3; ++i) p.set_v(i, z.centre(i));
    const u32 floor = call<floor_under_point_find>(ctx, 0, p.at);
    const cutscene_definition arrival(ctx, warp_cutscene);
    if (floor == 0) {
        // No floor under the point: arrive in the air where the zone says.
        log_printf("character_warp_to_zone: no floor under zone %08x, arriving airborne\n", z.at);
        arrival.set_keys(warp_arrival_air);
        call<object_set_position>(ctx, o.at, p.at, 1);
    } else {
        const s32 floor_y = ground_record(ctx, floor).point_y();
        if (p.y() < floor_y - 100) {
            arrival.set_keys(warp_arrival_air);
            call<object_set_position>(ctx, o.at, p.at, 1);
        } else {
            arrival.set_keys(warp_arrival_ground);
            p.set_y(floor_y);
            call<object_set_position>(ctx, o.at, p.at, 1);
            o.set_flags_c(o.flags_c() & ~flags_c_bits::airborne);
        }
    }
    const s32 px = z.push(0), py = z.push(1), pz = z.push(2);
    if (px != 0 || py != 0 || pz != 0) {
        call<object_push>(ctx, o.at, px << 15, py << 15, pz << 15, warp_push_lock, 1);
    } else if ((z.warp_flags() & warp_bits::no_cutscene) == 0) {
        call<cutscene_start>(ctx, warp_cutscene, 0);
    }
    const s16 h = (s16)call<matrix_heading_angle>(ctx, z.rotation_address(0), 1);
    const motion_record m(ctx, o.motion());
    m.set_angle(0, 0);
    m.set_yaw(h);
    m.set_angle(2, 0);
    m.set_alternate_yaw(h);
    m.set_commands(m.commands() | motion_cmd::alternate_yaw | motion_cmd::rebuild);
    const u32 camera = call<camera_find>(ctx, view_camera_state.address);
    if (camera != 0)
        call<camera_request_reset>(ctx, camera);
    else
        log_printf("character_warp_to_zone: no main camera to reset\n");
    if (o.at == hero_object(ctx)) {
        if (o.private_block() != 0) call<weapon_reset>(ctx, player_private(ctx, o.private_block()).weapon_state());
        call<aim_pose_reset>(ctx);
    }
    call<screen_fade_start>(ctx, warp_fade);
    o.set_flags_d(o.flags_d() & ~flags_d_bits::warp_cleared);
    if (o.character() != 0) {
        const character_record r = record_of(o);
        r.set_state(r.state() & ~character_state::ledge_climb);
    }
    o.set_flags_c(o.flags_c() & ~0x14u);
    call<character_reset_motion>(ctx, o.at, 1);
}

// Nested freeze (1) and release (0); only the outermost pair changes the object.
GUEST_FUNCTION(0x80053ae0, character_hold, (game_object o, u32 hold) -> void) {
    charge(ctx, 25);
    if (!has_record(o, "character_hold")) return;
    const character_record r = record_of(o);
    const s32 n = r.hold_count();
    if (hold != 0) {
        r.set_hold_count(n + 1);
        if (n != 0) return;
        o.set_life_state(life_state::held);
        o.set_flags_c(o.flags_c() | flags_c_bits::no_damage);
        o.set_flags_d(o.flags_d() | flags_d_bits::push_immune);
        r.set_hold_flags(r.hold_flags() | character_hold_bits::held);
        if (o.motion() != 0) motion_record(ctx, o.motion()).set_turn_rate(150);
    } else {
        r.set_hold_count(n - 1);
        if (n != 1) return;
        o.set_life_state(0);
        o.set_flags_c(o.flags_c() & ~flags_c_bits::no_damage);
        o.set_flags_d(o.flags_d() & ~flags_d_bits::push_immune);
        r.set_hold_flags(r.hold_flags() & ~character_hold_bits::held);
    }
}

// One more (non-zero) or one less (zero) lock on player control.
GUEST_FUNCTION(0x80053ba4, state_counter_step, (u32 more) -> void) {
    charge(ctx, 8);
    const game_progress_record g = game_progress(ctx);
    g.set_state_counter(g.state_counter() + (more != 0 ? 1 : -1));
}
