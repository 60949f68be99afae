// The armed carrier while it is in play: its frame step (the player near,
// HUD element 5 by its state, the turrets' hit points and the kill once they
// are spent, the two engine sounds), one step of travel along the newest leg
// of its path with a speed ramp, a turn toward the player, banking and an
// engine pitch that follows the speed, and one step of turning toward the
// player while it stands.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_parts.h"
#include "game/records/motion_record.h"
#include "runtime/core/guest_arith.h"

using namespace hud_armed_unit;
using namespace hud_armed_unit_parts;
namespace bits = hud_armed_unit_actor_bits;

namespace {

s32 clamp(s32 v, s32 limit) { return v < -limit ? -limit : v > limit ? limit : v; }

// The yaw step toward the player from (x, z): at most 17 a frame. No player:
// no turn.
s32 turn_toward_player(guest_context& ctx, s32 x, s32 z, s16 yaw) {
    if (player_object(ctx) == 0) return 0;
    const game_object player(ctx, player_object(ctx));
    const s32 wanted = call<fixed_atan2>(ctx, player.position_x() - x, player.position_z() - z);
    return clamp((s16)call<angle_difference>(ctx, (u32)wanted, (u32)(s32)yaw), turn_step);
}

motion_record motion_of(guest_context& ctx, const game_object& o) { return motion_record(ctx, o.motion()); }

}  // namespace

void hud_armed_unit_carrier_frame(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 90);
    const game_object o = current(ctx);
    const hud_armed_unit_actor a = actor_of(ctx, o);
    const s32 state = a.state();
    if (state == hud_armed_unit_carrier_state::finished) return;
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, o);

    // Near: strictly within 1200 units (the sum wraps as the guest's does).
    bool near = false;
    if (player_object(ctx) != 0) {
        const game_object player(ctx, player_object(ctx));
        u32 sum = 0;
        for (u32 i = 0; i < 3; ++i) {
            const u32 d = (u32)(player.position(i) - o.position(i));
            sum += d * d;
        }
        near = (s32)sum < near_distance_squared;
    }
    o.set_flags_c(near ? o.flags_c() | player_near : o.flags_c() & ~player_near);

    // HUD element 5 shows in states 0 and 2 only.
    const bool shown = (a.bits() & bits::hud_open) != 0;
    if (state == hud_shown_state_a || state == hud_shown_state_b) {
        if (!shown) {
            call<hud_element_open>(ctx, gauge_element);
            a.set_bits(a.bits() | bits::hud_open);
        }
    } else if (shown) {
        call<hud_element_close>(ctx, gauge_element);
        a.set_bits(a.bits() & ~bits::hud_open);
    }

    // The turrets' hit points; a gone turret counts 0.
    u16 sum = 0;
    for (u32 k = 0; k < hud_armed_unit_turret_slot::count; ++k) {
        const u32 turret = p.turret(k);
        const u16 health = turret != 0 ? (u16)game_object(ctx, turret).health() : 0;
        p.set_turret_health(k, (s16)health);
        sum = (u16)(sum + health);
    }
    o.set_health((s16)sum);
    // Spent: a kill event every frame until the carrier leaves play.
    if ((s16)sum <= 0) {
        const object_event e = event_scratch(ctx);
        e.set_type(event_type::kill);
        e.set_source(o.at);
        call<object_event_post>(ctx, e, o);
    }

    if (state == hud_armed_unit_carrier_state::running) {
        // Stopped whether or not they play (the sound engine ignores a stop of -1).
        for (const held_sound& voice : {p.engine_voice_a(), p.engine_voice_b()}) {
            call<sound_stop>(ctx, voice.handle(), 1u);
            voice.set_handle(held_sound::none);
        }
    } else {
        held_sound_start(ctx, p.engine_voice_a(), engine_sound_a, o.position_address(0));
        held_sound_start(ctx, p.engine_voice_b(), engine_sound_b, o.position_address(0));
    }
}

u32 hud_armed_unit_path_move(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 140);
    const game_object o = current(ctx);
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, o);
    const motion_record m = motion_of(ctx, o);
    held_sound_start(ctx, p.engine_voice_a(), engine_sound_a, o.position_address(0));
    held_sound_start(ctx, p.engine_voice_b(), engine_sound_b, o.position_address(0));

    // Along the leg from the third point to the newest.
    const hud_armed_unit_path_point from = p.path_point(2), to = p.path_point(3);
    const s32 t = p.path_progress();
    s16 at[3];
    for (u32 i = 0; i < 3; ++i) {
        at[i] = (s16)(from.v(i) + guest_sra((to.v(i) - from.v(i)) * t, 12));
        m.set_target(i, at[i]);
    }

    const s16 previous_yaw = m.previous_angle(1);
    const s16 yaw = (s16)(previous_yaw + turn_toward_player(ctx, at[0], at[2], previous_yaw));
    m.set_angle(1, yaw);

    // This frame's move in the carrier's own frame banks it.
    const s16 dx = (s16)(at[0] - guest_sra(m.fixed_position(0), 12));
    const s16 dz = (s16)(at[2] - guest_sra(m.fixed_position(2), 12));
    guest_frame_of<scratch_turn_frame> frame(ctx);
    const gte_matrix turn = frame->turn();
    call<rotation_about_y>(ctx, (u32)-(s32)yaw, turn);
    call<gte_load_rotation>(ctx, turn);
    const gte_point_result local = gte_rotate_loaded(ctx, dx, 0, dz);
    m.set_angle(0, (s16)clamp(guest_sra(m.previous_angle(0) * 14, 4) - guest_sra(local.v[2], 1), bank_limit));
    m.set_angle(2, (s16)clamp(guest_sra(m.previous_angle(2) * 7, 3) + guest_sra(local.v[0], 1), bank_limit));
    m.set_commands(m.commands() | move_place | move_rotate);

    // Up to speed, then braking over the distance the ramp took.
    const s32 top = p.path_top_speed();
    s32 speed = p.path_speed();
    if (speed > path_speed_step && 4096 - guest_sdiv(top * top, 4).quot < t)
        speed -= path_speed_step;
    else if (speed < top)
        speed += path_speed_step;
    p.set_path_speed(speed);
    if (p.engine_voice_a() != -1)
        call<sound_pitch_set>(ctx, (u32)p.engine_voice_a(), 1u, speed * engine_pitch_per_speed + engine_pitch_a);
    if (p.engine_voice_b() != -1)
        call<sound_pitch_set>(ctx, (u32)p.engine_voice_b(), 1u, speed * engine_pitch_per_speed + engine_pitch_b);

    const s32 next = t + speed;
    if (next > 4095) {
        p.set_path_progress(0);
        p.set_path_speed(0);
        return 1;
    }
    p.set_path_progress(next);
    return 0;
}

void hud_armed_unit_face_player(guest_context& ctx, const hud_armed_unit_layout&) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const motion_record m = motion_of(ctx, o);
    const s16 previous_yaw = m.previous_angle(1);
    const s32 d = turn_toward_player(ctx, o.position_x(), o.position_z(), previous_yaw);
    m.set_angle(0, (s16)(guest_sra((m.previous_angle(0) + standing_pitch) * 31, 5) - standing_pitch));
    m.set_angle(1, (s16)(previous_yaw + d));
    m.set_angle(2, (s16)guest_sra(m.previous_angle(2) * 31, 5));
    m.set_commands(m.commands() | move_rotate);
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_HUD_ARMED_UNIT_FRAME_ROW(ov)                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.frame, hud_armed_unit_carrier_frame_##ov, () -> void) { \
        hud_armed_unit_carrier_frame(ctx, hud_armed_unit_in_##ov);                                             \
    }
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_FRAME_ROW)
#undef QEL_HUD_ARMED_UNIT_FRAME_ROW

#define QEL_HUD_ARMED_UNIT_PATH_MOVE_ROW(ov)                                                                    \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.path_move, hud_armed_unit_path_move_##ov, () -> u32) { \
        return hud_armed_unit_path_move(ctx, hud_armed_unit_in_##ov);                                          \
    }
QEL_HUD_ARMED_UNIT_COMMAND_IMAGES(QEL_HUD_ARMED_UNIT_PATH_MOVE_ROW)
#undef QEL_HUD_ARMED_UNIT_PATH_MOVE_ROW

#define QEL_HUD_ARMED_UNIT_FACE_ROW(ov)                                                                         \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.face_player, hud_armed_unit_face_player_##ov,      \
                           () -> void) {                                                                        \
        hud_armed_unit_face_player(ctx, hud_armed_unit_in_##ov);                                               \
    }
QEL_HUD_ARMED_UNIT_FACE_IMAGES(QEL_HUD_ARMED_UNIT_FACE_ROW)
#undef QEL_HUD_ARMED_UNIT_FACE_ROW
