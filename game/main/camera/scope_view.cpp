// The scope view: the hero's scope (mode 1) and a scope station's view
// (mode 2) take the world view over from the follow camera; the player moves
// a reticle, the view turns toward it, and the station zooms.
#include <algorithm>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/scope_station_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

constexpr u32 aiming_forbidden = 0x8000000;  // character +16: the scope or station holds the hero
constexpr u32 crouching = 0x40000000;
constexpr u32 model_hidden = 0x1;            // skeleton flags
constexpr u32 view_item_scope = 0x80;

// Per-mode constants of the update.
struct scope_limits {
    s16 accel, max_speed, x_min, x_max, y_min, y_max, rate_step;
};
// The ranges lie evenly about the reticle's centre, 256 and 120: the hero's scope allows 106
// across and 30 up or down, the station 56 and 10. Changing a limit on one side alone makes the
// analog reach uneven.
constexpr scope_limits limits_for(u16 mode) {
    if (mode == scope_mode::hero) return {2, 5, 150, 362, 90, 150, 22};
    if (mode == scope_mode::station) return {2, 5, 200, 312, 110, 130, 22};
    return {0, 0, 0, 0, 0, 0, 0};
}

// Claimant values of the scope view.
constexpr u32 claim_scope = 4, claim_zoom = 5;
constexpr u32 binding_scope = 7, binding_zoom_out = 12, binding_zoom_in = 13;  // binding table slots
constexpr u32 action_up = 0, action_down = 1, action_left = 2, action_right = 3;

// Takes the action when it is free (or already ours) and held.
bool take(input_action a, u32 claimant) {
    // Our own latch passes, so a held action can be taken again on each update. Reticle and zoom
    // use different claimants, so an action bound to both stays with whichever latched it first.
    if (a.latch() != 0 && a.latch() != claimant) return false;
    if (!(a.state() & input_action_held)) return false;
    a.set_latch(claimant);
    return true;
}

// scope_view_update's frames: the turn toward the reticle, and the view's
// rotations (these sit from the frame's lowest byte, as the game lays them out).
struct turn_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(short_vector, origin, 16);
    GUEST_SUBRECORD(short_vector, direction, 24);
    GUEST_SUBRECORD(short_vector, angles, 32);
    using guest_record::guest_record;
};
// Each matrix takes 32 bytes, so the second starts at 32 and the record size must cover both.
struct rotation_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(gte_matrix, pitch_rotation, 0);
    GUEST_SUBRECORD(gte_matrix, yaw_rotation, 32);
    using guest_record::guest_record;
};
struct station_frame : guest_record {
    static constexpr u32 record_size = 72;
    GUEST_SUBRECORD(gte_matrix, pitch_rotation, 0);
    GUEST_SUBRECORD(gte_matrix, yaw_rotation, 32);
    GUEST_SUBRECORD(short_vector, eye, 64);
    using guest_record::guest_record;
};

// The result addresses the view's own matrix, so writing through it changes the main view
// directly.
gte_matrix view_matrix(guest_context& ctx) {
    return gte_matrix(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
}

void copy_matrix(guest_context& ctx, gte_matrix to, gte_matrix from) {
    // Word by word, as the guest copies it.
    for (u32 i = 0; i < 8; ++i) guest_write32(ctx, to.at + 4 * i, guest_read32(ctx, from.at + 4 * i));
}

skeleton_record model_skeleton(guest_context& ctx, game_object o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

void set_model_hidden(guest_context& ctx, game_object o, bool hidden) {
    skeleton_record s = model_skeleton(ctx, o);
    s.set_flags(hidden ? s.flags() | model_hidden : s.flags() & ~model_hidden);
}

// The scope's eye height over the object's feet.
s32 eye_y(guest_context& ctx, game_object o) {
    const s32 h = class_descriptor(ctx, o.class_desc()).height();
    const bool crouched = (character_record(ctx, o.character()).state() & crouching) != 0;
    // Heights are subtracted because y grows downward. With a height of 900 and feet at y 0, the
    // eye is at -900 standing and at -300 crouched.
    return o.position_y() - (crouched ? guest_sdiv(h, 3).quot : h);
}

// A reticle axis stepped by the pad: toward `up_limit` when `up`.
void digital_axis(s16& pos, s16& speed, bool up, const scope_limits& k, s16 lo, s16 hi) {
    if (up) {
        // Speed carries over between updates and builds from rest as 2, 4, 5. After a reversal it
        // is first worked off, so a reticle moving at 5 still goes 3 and then 1 the old way before
        // it turns.
        speed = (s16)std::min<s32>(speed + k.accel, k.max_speed);
        pos = (s16)std::min<s32>(pos + speed, hi);
    } else {
        speed = (s16)std::max<s32>(speed - k.accel, -k.max_speed);
        pos = (s16)std::max<s32>(pos + speed, lo);
    }
}

// A reticle axis from the analog stick's deflection k (previous kp).
bool analog_axis(s16& pos, s16& speed, s32 k, s32 kp, s16 centre, s16 lo, s16 hi, const scope_limits& lim) {
    // Tells a push from a stick on its way back: after a deflection of 1000, the new one must
    // exceed 750 to count as movement. A false return makes turn_axis slow the view down.
    if (!((s32)((u32)kp * 3u) >> 2 < (k < 0 ? -k : k))) return false;
    // Crossing to the other side restarts from the centre, so the reticle needn't first travel
    // back over the old side.
    if ((k > 0 && kp < 0) || (k < 0 && kp > 0)) {
        speed = 0;
        pos = centre;
    }
    const s32 half = (hi - lo) / 2;
    // A deflection of 2^19 reaches the full half range. In the hero's scope, where half is 106, a
    // deflection of 2^18 gives 53, so the reticle stops at 309.
    const s32 reach = centre + ((s32)((u32)k * (u32)half) >> 19);
    if (k > 0) {
        speed = (s16)std::min<s32>(speed + lim.accel, lim.max_speed);
        // Outward movement is limited by speed, but the cap by reach works at once, so easing the
        // stick pulls the reticle in without delay.
        pos = (s16)std::min<s32>(pos + speed, std::min<s32>(hi, reach));
    } else {
        speed = (s16)std::max<s32>(speed - lim.accel, -lim.max_speed);
        pos = (s16)std::max<s32>(pos + speed, std::max<s32>(lo, reach));
    }
    return true;
}

// The turn rate of one axis from the angle toward the reticle.
void turn_axis(s32& rate, s16& pos, s16& speed, bool moved, bool zero_part, s32 angle, s16 centre, s32 step) {
    if (moved) {
        // Angles run 0..4095 for a full turn, and those above 2048 are taken the short way round:
        // 4000 becomes -96. The rate then heads for half of that, changing by at most step: -22,
        // -44, -48. zero_part stops the axis when the reticle is centred on it.
        s32 a = zero_part ? 0 : (angle > 2048 ? angle - 4096 : angle);
        if (a < 0) rate = std::max<s32>(a >> 1, rate - step);
        else if (a > 0) rate = std::min<s32>(a >> 1, rate + step);
        else rate = 0;
    } else {
        if (rate != 0) {
            // The turn fades out while the reticle drifts back. A rate of 22 goes 11, 5, 2, 1, 0,
            // and in those five updates an offset of 80 shrinks to 2; at rate 0 the reticle stays
            // where it is.
            rate >>= 1;
            pos = (s16)(centre + (pos - centre) / 2);
        }
        speed = 0;
    }
}

}  // namespace

// Puts the state straight into normal mode without going through scope_view_set, so no saved view
// is restored. A sound of -1 means none is held, which scope_view_update tests before using the
// handle.
GUEST_FUNCTION(0x80035d78, scope_view_init, () -> void) {
    charge(ctx, 8);
    scope_state_record s = scope_state(ctx);
    s.set_mode(scope_mode::normal);
    for (u32 i = 0; i < 3; ++i) s.set_sounds(i, -1);
    s.set_word_64(0);
}

GUEST_FUNCTION(0x80035d9c, scope_view_shutdown, () -> void) {
    charge(ctx, 20);
    scope_state_record s = scope_state(ctx);
    for (u32 i = 0; i < 3; ++i) held_sound_stop(ctx, s.sounds(i));
    call<view_mode_set>(ctx, 0);
    call<weapon_mode_cancel>(ctx);
}

// The update follows in the same call, so the view is already the scope's own when this returns.
// Its take of the same action succeeds because the latch is already ours.
GUEST_FUNCTION(0x80035e2c, scope_view_request, () -> void) {
    charge(ctx, 16);
    if (!take(bound_action(ctx, binding_scope), claim_scope)) return;
    call<scope_view_set>(ctx, scope_mode::hero, hero_object(ctx));
    call<scope_view_update>(ctx);
}

// Entering saves the camera matrix and projection, then hands the view over; going to normal puts
// them back. The new mode is stored last, so until then s.mode() is still the old one.
GUEST_FUNCTION(0x80035e94, scope_view_set, (u32 mode_given, u32 object) -> void) {
    const u16 mode = (u16)mode_given;
    charge(ctx, 40);
    scope_state_record s = scope_state(ctx);
    // Without this return, a repeated request would save the scope's own matrix over the follow
    // camera's and start the sounds again.
    if (mode == s.mode()) return;
    render_view v(ctx, main_view(ctx));
    gte_matrix M = view_matrix(ctx);
    game_object hero(ctx, hero_object(ctx));
    character_record hero_char(ctx, hero.character());
    if (mode == scope_mode::hero || mode == scope_mode::station) {
        // Must come before M is changed below, as this copy is what leaving the scope restores.
        copy_matrix(ctx, s.saved_matrix(), M);
        s.set_reticle_x(256);
        s.set_reticle_y(120);
        if (mode == scope_mode::hero) {
            s.set_sounds(0, (s32)call<sound_play>(ctx, scope_sound, 0, 0, 0, 0));
            s.set_sounds(1, (s32)call<sound_play>(ctx, scope_sound + 28, 0, 0, 0, 0));
            set_model_hidden(ctx, hero, true);
            // The eye height is set outright here; later updates only ease toward it, so the view
            // would otherwise glide over from the follow camera's height.
            M.set_t(1, eye_y(ctx, hero));
        }
        game_object o(ctx, object);
        s.set_object(object);
        hero_char.set_state(hero_char.state() | aiming_forbidden);
        call<camera_aim_mode_leave>(ctx);
        camera_state cam(ctx, view_camera_state(ctx).last_camera());
        cam.set_mode_flags(cam.mode_flags() & ~1u);
        view_item item(ctx, model_instance(ctx, o.model_instance()).view_item());
        item.set_flags(item.flags() | view_item_scope);
        if (mode == scope_mode::station) {
            scope_station st(ctx, o.private_block());
            // The station keeps its own angles and zoom, which scope_view_update writes back, so
            // it reopens as it was left.
            s.set_pitch(st.pitch());
            s.set_yaw(st.yaw());
            s.set_zoom(st.zoom());
        } else {
            s.set_pitch(0);
            // The hero starts level and facing the way the body faces. The mask keeps the yaw
            // within one turn of 4096.
            s.set_yaw((s16)(motion_record(ctx, o.motion()).yaw() & 0xfff));
            s.set_zoom(4096);
            s.set_word_12(0);
            s.set_word_14(0);
        }
        // Rates, speeds and stick values left from the last use would keep the new view turning,
        // so they are cleared.
        s.set_zoom_speed(0);
        s.set_pitch_rate(0);
        s.set_yaw_rate(0);
        s.set_stick_x(0);
        s.set_stick_y(0);
        s.set_speed_x(0);
        s.set_speed_y(0);
        // Zooming derives each projection from this saved value, so it must be taken before the
        // first update alters the view.
        s.set_saved_projection(v.projection());
        call<view_mode_set>(ctx, mode == scope_mode::hero ? 2 : 1);
        call<view_mode_frame>(ctx);
        call<hud_element_open>(ctx, hud_element_scope);
        const render_view window(ctx, text_window(ctx));
        window.set_flags(window.flags() & ~1u);  // bit 0 hides the window
        if (mode == scope_mode::hero) {
            hud_flags.set(ctx, hud_flags(ctx) | hud_scope_view);
            hud_scope_value.set(ctx, -4);
        } else {
            call<player_holster_weapon>(ctx, 0u);
            const u32 parts = game_object(ctx, player_object(ctx)).part_set();
            guest_write16(ctx, parts, (u16)(guest_read16(ctx, parts) | 1));  // part_set addresses a bare halfword of bits
            hud_flags.set(ctx, hud_flags(ctx) | hud_station_view);
            hud_scope_value.set(ctx, 1);
        }
    } else if (mode == scope_mode::normal) {
        hero_char.set_state(hero_char.state() & ~aiming_forbidden);
        held_sound_stop(ctx, s.sounds(0));
        held_sound_stop(ctx, s.sounds(1));
        call<view_mode_request>(ctx, 0);
        set_model_hidden(ctx, hero, false);
        call<weapon_mode_cancel>(ctx);
        if (weapon_inventory(ctx).current_weapon() != (s32)no_weapon && hero.child_link() != 0) {
            game_object child(ctx, hero.child_link());
            bone_record bone(ctx, model_skeleton(ctx, child).bones());
            bone.world().set_t(0, 0);
            // As y grows downward, this puts the weapon's first bone far below the scene.
            bone.world().set_t(1, 32767);
            bone.world().set_t(2, 0);
        }
        if (s.object() != 0) set_model_hidden(ctx, game_object(ctx, s.object()), false);
        // The follow camera's matrix goes back before camera_snap is called on that camera.
        copy_matrix(ctx, M, s.saved_matrix());
        call<camera_snap>(ctx, view_camera_state(ctx).last_camera(), 1);
        v.set_projection(s.saved_projection());
        call<hud_element_close>(ctx, hud_element_scope);
        call<player_apply_weapon_choice>(ctx, 0);
        game_object player(ctx, player_object(ctx));
        // Clears the bit set on entering a station. This path leaves either mode, so it undoes the
        // settings of both.
        guest_write16(ctx, player.part_set(), (u16)(guest_read16(ctx, player.part_set()) & ~1u));  // a bare halfword of bits
        hero_char.set_action_countdown(0);
        player_private(ctx, player.private_block()).weapon_state().set_target_locked(0);
        player_private(ctx, player.private_block()).set_weapon_ready(0);
        hud_flags.set(ctx, hud_flags(ctx) & ~(hud_station_view | hud_scope_view));
    }
    s.set_mode(mode);
}

GUEST_FUNCTION(0x800364a8, scope_view_update, () -> void) {
    charge(ctx, 80);
    scope_state_record s = scope_state(ctx);
    const u16 mode = s.mode();
    // Kept for the end of the station's branch, where they show whether the view really changed
    // after clamping.
    const s16 start_pitch = s.pitch(), start_yaw = s.yaw();
    const u16 start_zoom = s.zoom();
    // The hero's scope lasts only while its button is held; the first update that can't take the
    // action closes it.
    if (mode == scope_mode::hero && !take(bound_action(ctx, binding_scope), claim_scope)) {
        call<scope_view_set>(ctx, 0, 0);
        return;
    }
    const scope_limits k = limits_for(mode);
    render_view v(ctx, main_view(ctx));
    gte_matrix M = view_matrix(ctx);
    game_object o(ctx, s.object());
    s16 x = s.reticle_x(), y = s.reticle_y(), sx = s.speed_x(), sy = s.speed_y();
    bool moved_x = false, moved_y = false;

    // The reticle: direction buttons, or the analog stick.
    const game_flow_record pad = game_flow(ctx);
    if (!(pad.pad_mode() & 0x40) || pad.stick_magnitude() == 0) {
        // Right is tried before left and up before down, so with both held the first wins and the
        // other isn't latched.
        if (take(action_table(ctx, action_right), claim_scope)) {
            digital_axis(x, sx, true, k, k.x_min, k.x_max), moved_x = true;
        } else if (take(action_table(ctx, action_left), claim_scope)) {
            digital_axis(x, sx, false, k, k.x_min, k.x_max), moved_x = true;
        }
        if (take(action_table(ctx, action_up), claim_scope)) {
            digital_axis(y, sy, true, k, k.y_min, k.y_max), moved_y = true;
        } else if (take(action_table(ctx, action_down), claim_scope)) {
            digital_axis(y, sy, false, k, k.y_min, k.y_max), moved_y = true;
        }
    } else {
        const s32 m = pad.stick_magnitude();
        const u32 sc = sine_cosine_table(ctx, pad.stick_angle() & 0xfff);
        // The magnitude enters by its fourth power, giving fine control near the centre: 128 gives
        // t = 128, but 64 gives q = 32 and t = 8, a sixteenth.
        const s32 q = (s32)((u32)m * (u32)m) >> 7;
        const s32 t = (s32)((u32)q * (u32)q) >> 7;
        const s32 kx = (s32)((u32)(s32)(s16)(sc & 0xffff) * (u32)t);
        const s32 ky = (s32)((u32)(s32)(s16)(sc >> 16) * (u32)t);
        moved_x = analog_axis(x, sx, kx, s.stick_x(), 256, k.x_min, k.x_max, k);
        moved_y = analog_axis(y, sy, ky, s.stick_y(), 120, k.y_min, k.y_max, k);
        s.set_stick_x(kx);
        s.set_stick_y(ky);
    }

    // Turn toward the reticle.
    guest_frame_of<turn_frame> frame(ctx);
    const short_vector origin = frame->origin(), dir = frame->direction(), angles = frame->angles();
    for (u32 i = 0; i < 3; ++i) origin.set_v(i, 0);
    origin.set_spare(0);
    const s32 d = v.projection(), depth = v.depth_range();
    // Turns the reticle's offset from the screen centre into a direction at the view's depth,
    // undoing the perspective. With x 300, depth 1000 and projection 500 it is 44 * 1000 / 500 =
    // 88. A larger projection therefore makes the same offset turn the view less.
    const s16 dx = (s16)guest_sdiv((x - 256) * depth, d).quot;
    const s16 dy = (s16)guest_sdiv((y - 120) * depth, d).quot;
    dir.set_x(dx);
    dir.set_y(dy);
    dir.set_z((s16)depth);
    call<angles_toward_point_short>(ctx, origin.at, dir.at, angles.at, 1);
    const s32 p = angles.x(), q = angles.y();
    s32 yaw_rate = s.yaw_rate(), pitch_rate = s.pitch_rate();
    turn_axis(yaw_rate, x, sx, moved_x, dx == 0, q, 256, k.rate_step);
    turn_axis(pitch_rate, y, sy, moved_y, dy == 0, p, 120, k.rate_step);
    s.set_yaw_rate(yaw_rate);
    s.set_pitch_rate(pitch_rate);
    s.set_reticle_x(x);
    s.set_reticle_y(y);
    s.set_speed_x(sx);
    s.set_speed_y(sy);
    s.set_pitch((s16)(s.pitch() + (s16)pitch_rate));
    // Narrowing to 16 bits drops multiples of 65536, which are sixteen whole turns, so the angle
    // itself is unchanged.
    s.set_yaw((s16)(s.yaw() + (s16)yaw_rate));

    if (mode == scope_mode::hero) {
        // 796 of 4096 is about 70 degrees, which keeps the view short of straight up or down.
        s.set_pitch((s16)std::clamp<s32>(s.pitch(), -796, 796));
        motion_record mr(ctx, o.motion());
        mr.set_yaw(s.yaw());
        mr.set_commands(mr.commands() | motion_cmd::rebuild);
        // dir has not been turned by the view's rotation, so the stored aim is relative to the
        // view, not to the world.
        call<vector_normalize_short>(ctx, dir.at, s.aim_direction_address(0));
        guest_frame_of<rotation_frame> g(ctx);
        const u32 a = g->pitch_rotation().at, b = g->yaw_rotation().at;
        call<rotation_about_x>(ctx, (u32)(s32)s.pitch(), a);
        call<rotation_about_y>(ctx, (u32)(s32)s.yaw(), b);
        call<matrix_multiply_to>(ctx, b, a, M.at);
        M.set_t(0, o.position_x());
        M.set_t(2, o.position_z());
        // Closes a quarter of the gap on each update, so crouching lowers the view smoothly: a gap
        // of 600 moves it 150, then 112. The old height is read from M, so the translation must
        // survive the multiply above.
        M.set_t(1, M.t(1) + ((eye_y(ctx, o) - M.t(1)) >> 2));
        if (s.sounds(1) != -1) call<sound_envelope_set>(ctx, (u32)s.sounds(1), 0, 1);
    } else if (mode == scope_mode::station) {
        scope_station st(ctx, o.private_block());
        // std::clamp needs its low bound no greater than its high one. The inner max ensures this,
        // pinning the view to yaw_min if the station's limits are reversed.
        s.set_yaw((s16)std::clamp<s32>(s.yaw(), st.yaw_min(), std::max<s32>(st.yaw_min(), st.yaw_max())));
        s.set_pitch((s16)std::clamp<s32>(s.pitch(), st.pitch_min(), std::max<s32>(st.pitch_min(), st.pitch_max())));
        guest_frame_of<station_frame> g(ctx);
        const u32 a = g->pitch_rotation().at, b = g->yaw_rotation().at;
        const short_vector eye = g->eye();
        call<rotation_about_x>(ctx, (u32)(s32)s.pitch(), a);
        call<rotation_about_y>(ctx, (u32)(s32)s.yaw(), b);
        call<matrix_multiply_to>(ctx, b, a, M.at);
        // The station's placement is applied after pitch and yaw, so those angles and their limits
        // are relative to the station. It must also precede the eye offset, which is turned by the
        // finished rotation.
        call<matrix_premultiply>(ctx, o.placement().at, M.at);
        call<matrix_apply_short>(ctx, M.at, station_eye_offset, eye.at);
        bone_record bone(ctx, st.eye_bone());
        for (u32 i = 0; i < 3; ++i) M.set_t(i, eye.v(i) + bone.world().t(i));
        st.set_pitch(s.pitch());
        st.set_yaw(s.yaw());

        // Zoom speed grows by 8 per update up to 112, restarts at 8 on a reversal and drops to 0
        // on release. Zooming in lowers the zoom value.
        s32 zs = s.zoom_speed();
        if (take(bound_action(ctx, binding_zoom_in), claim_zoom))
            zs = std::max<s32>(zs > 0 ? -8 : zs - 8, -112);
        else if (take(bound_action(ctx, binding_zoom_out), claim_zoom))
            zs = std::min<s32>(zs < 0 ? 8 : zs + 8, 112);
        else
            zs = 0;
        s.set_zoom_speed((s16)zs);
        const u16 zoom = (u16)std::clamp<s32>(s.zoom() + zs, 1360, 4096);
        s.set_zoom(zoom);
        // 4096 leaves the saved projection as it is and 1360 enlarges it about three times: 500
        // becomes 1505. The clamp also keeps the divisor above zero.
        v.set_projection((u16)guest_sdiv((s32)s.saved_projection() << 12, zoom).quot);
        st.set_zoom(zoom);
        // Compared after clamping, so pushing against a stop counts as standing still.
        if (s.pitch() == start_pitch && s.yaw() == start_yaw && zoom == start_zoom) {
            st.set_motion_level(std::max<s32>(st.motion_level() - 64, 6656));
            st.set_motion_rate(0);
        } else {
            // The rate itself grows, so the level climbs faster the longer the movement lasts:
            // zooming from 6656 gives 6672, 6704, 6752, up to 7424. At rest it falls by 64 per
            // update, taking 12 updates from top to bottom.
            st.set_motion_rate(st.motion_rate() + (zoom != start_zoom ? 16 : 8));
            st.set_motion_level(std::min<s32>(st.motion_level() + st.motion_rate(), 7424));
        }
    }
    if (mode != scope_mode::normal) call<weapon_mode_cancel>(ctx);
}
