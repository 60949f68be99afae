// Interaction points: the spots of the level the hero can use. Owners embed
// an `interact_point` in their own data and register it; once a frame every
// registered point is measured against the hero, the best one becomes the
// current point with its prompt and marker pulse, and a use request runs its
// callback or opens the inventory screen.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/main/characters/characters.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/hud/hud.h"
#include "game/main/objects/objects.h"
#include "game/main/sound/sound.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/interact_point.h"
#include "game/records/mesh_instance.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {
constexpr s32 no_choice = 0x3fffffff, blocked = -1;
constexpr s32 pulse_step = 176, pulse_peak = 2816;
constexpr s16 highlight_on = 11, prompt_a_parameter = 45, prompt_parameter = -5;
constexpr s32 point_facing_limit = 1024, hero_facing_limit = 796, hero_facing_free = 341;
constexpr u32 use_request = 0x200000;
constexpr s32 no_item = -1;

interact_point list_head(guest_context& ctx) { return interact_point(ctx, interact_point_list.address); }

// v = R x (x, y, z) >> 12 on the geometry coprocessor, no translation.
void rotate(guest_context& ctx, const gte_matrix& r, s32 x, s32 y, s32 z, s32 out[3]) {
    enum : int { vxy0 = 0, vz0 = 1, ir1 = 9 };
    for (u32 i = 0; i < 5; ++i) gte_write_control(ctx, (int)i, r.rotation_word(i));
    gte_write_data(ctx, vxy0, (u32)(u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, vz0, (u32)z);
    gte_command(ctx, gte_mvmva_rt_v0);
    for (int i = 0; i < 3; ++i) out[i] = (s32)gte_read_data(ctx, ir1 + i);
}

// An angle difference brought into -2048..2048 by one turn at most.
s32 wrap_angle(s32 n) {
    if (n > 2048) return n - 4096;
    if (n < -2048) return n + 4096;
    return n;
}

struct placement {
    s16 p[3];
    s16 fx, fz;
};

placement place(guest_context& ctx, const interact_point& pt) {
    placement out{};
    if ((pt.flags() & interact_bits::local) == 0) {
        for (u32 i = 0; i < 3; ++i) out.p[i] = pt.position(i);
        out.fx = pt.facing_x();
        out.fz = pt.facing_z();
        return out;
    }
    const gte_matrix t(ctx, pt.transform());
    s32 v[3];
    rotate(ctx, t, pt.facing_x(), 0, pt.facing_z(), v);
    out.fx = (s16)v[0];
    out.fz = (s16)v[2];
    rotate(ctx, t, pt.position(0), pt.position(1), pt.position(2), v);
    for (u32 i = 0; i < 3; ++i) out.p[i] = (s16)(v[i] + t.t(i));
    return out;
}

// The marker shows only while the point's facing turns toward the camera.
void cull_marker(guest_context& ctx, const mesh_instance& marker, const placement& at) {
    const gte_matrix camera(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
    const s32 toward = at.fx * camera.m(2) + at.fz * camera.m(8);
    marker.set_flags(toward > 0 ? marker.flags() | mesh_instance_bits::hidden
                                : marker.flags() & ~mesh_instance_bits::hidden);
}

// Score of one point for the hero this frame, or false when it cannot be chosen.
bool measure(guest_context& ctx, const interact_point& pt, const game_object& hero, s32 best, s32& score) {
    const placement at = place(ctx, pt);
    const u32 flags = pt.flags();
    const mesh_instance marker(ctx, pt.marker());
    if ((flags & interact_bits::any_side) == 0 && pt.marker() != 0) cull_marker(ctx, marker, at);

    const s32 range = pt.range();
    const s32 dy = hero.centre(1) - at.p[1];
    if (dy < -range || dy > range) return false;
    const s32 dx = hero.centre(0) - at.p[0], dz = hero.centre(2) - at.p[2];
    const s32 d = (s32)call<fixed_sqrt>(ctx, (u32)(dx * dx + dz * dz));
    if (pt.marker() != 0) marker.set_fade((s16)((d >> 1) + pulse_peak));
    if (range < d) return false;
    pt.set_flags(flags | interact_bits::in_range);
    if ((flags & interact_bits::disabled) != 0 || best < (d >> 1)) return false;
    score = d >> 1;

    if ((flags & interact_bits::any_side) == 0) {
        const s32 to_hero = (s32)call<fixed_atan2>(ctx, (u32)(hero.position_z() - at.p[2]),
                                                   (u32)(hero.position_x() - at.p[0]));
        const s32 facing = (s32)call<fixed_atan2>(ctx, (u32)(s32)at.fz, (u32)(s32)at.fx);
        const s32 n = wrap_angle(facing - to_hero);
        if (n < -point_facing_limit || n > point_facing_limit) return false;
        score += 4 * (n < 0 ? -n : n);
    }
    if ((flags & interact_bits::any_heading) == 0) {
        const s32 to_point = (s32)call<fixed_atan2>(ctx, (u32)(at.p[2] - hero.position_z()),
                                                    (u32)(at.p[0] - hero.position_x()));
        const s32 forward = (s32)call<fixed_atan2>(ctx, (u32)(s32)hero.rotation(8), (u32)(s32)hero.rotation(2));
        const s32 n = wrap_angle(forward - to_point);
        if (n < -hero_facing_limit || n > hero_facing_limit) return false;
        if (n > hero_facing_free || n < -hero_facing_free) score += n < 0 ? -n : n;
    }
    pt.set_flags(pt.flags() | interact_bits::chosen_once);
    return true;
}

void show_prompt(guest_context& ctx, const interact_point& c) {
    const s16 text = c.prompt();
    if (text < 0) return;
    if ((c.flags() & interact_bits::prompt_a) != 0)
        call<message_prompt_set>(ctx, interact_prompt_a_text, (s32)prompt_a_parameter, (s32)text);
    else if ((c.flags() & interact_bits::prompt_b) != 0)
        call<message_prompt_set>(ctx, (s32)text, (s32)prompt_parameter, 0u);
    else
        call<message_prompt_set>(ctx, interact_prompt_text, (s32)prompt_parameter, (s32)text);
}

// The current point's marker pulses in a triangle wave of 33 frames.
void pulse_marker(guest_context& ctx, const interact_point& c, bool still_current) {
    const mesh_instance marker(ctx, c.marker());
    if (still_current) {
        s32 pulse = interact_marker_pulse(ctx) + pulse_step;
        if (pulse > pulse_peak) pulse = -pulse_peak;
        interact_marker_pulse.set(ctx, pulse);
    } else {
        if ((c.flags() & interact_bits::highlight) != 0) marker.set_colour_offset(highlight_on);
        interact_marker_pulse.set(ctx, 0);
    }
    const s32 pulse = interact_marker_pulse(ctx);
    marker.set_fade((s16)(pulse < 0 ? -pulse : pulse));
}

void use_point(guest_context& ctx, const interact_point& c, const character_record& hero) {
    if ((c.flags() & interact_bits::immediate_use) != 0) hero.set_state(hero.state() & ~use_request);
    current_object.set(ctx, c.owner());
    if ((c.flags() & interact_bits::opens_inventory) != 0) {
        guest_frame f(ctx, 24);
        call<sound_play>(ctx, inventory_open_sound, 0u, 0u, 0u, 0u);
        call<inventory_screen_open>(ctx);
    } else if (c.callback() == 0 || call_address(ctx, c.callback(), c.at, (u32)no_item) != 0) {
        c.set_flags(c.flags() | interact_bits::used);
    }
    current_object.set(ctx, 0);
}
}  // namespace

GUEST_FUNCTION(0x80055bf4, interact_points_init) {
    charge(ctx, 4);
    const interact_point head = list_head(ctx);
    head.set_next(head.at);
    head.set_previous(head.at);
}

GUEST_FUNCTION(0x800562a0, interact_point_register) {
    charge(ctx, 30);
    const interact_point pt(ctx, ctx.a0());
    const u32 flags = ctx.a1(), transform = ctx.a2(), callback = ctx.a3();
    const s32 range = (s32)guest_read32(ctx, ctx.sp() + 16);
    pt.set_flags(flags);
    pt.set_callback(callback);
    pt.set_prompt(-1);
    pt.set_item(-1);
    pt.set_transform(transform);
    pt.set_range(range);
    pt.set_owner(current_object(ctx));
    if ((flags & interact_bits::local) == 0) {
        const gte_matrix t(ctx, transform);
        for (u32 i = 0; i < 3; ++i) pt.set_position(i, (s16)t.t(i));
    }
    const interact_point head = list_head(ctx);
    const interact_point last(ctx, head.previous());
    last.set_next(pt.at);
    pt.set_next(head.at);
    pt.set_previous(last.at);
    head.set_previous(pt.at);
    pt.set_facing_x(0);
    pt.set_facing_z(4096);
}

GUEST_FUNCTION(0x80056328, interact_point_unregister) {
    charge(ctx, 20);
    const interact_point pt(ctx, ctx.a0());
    if (pt.next() != 0) {
        interact_point(ctx, pt.previous()).set_next(pt.next());
        interact_point(ctx, pt.next()).set_previous(pt.previous());
        pt.set_next(0);
        pt.set_previous(0);
    }
    if (pt.marker() != 0) {
        call<mesh_instance_release_chain>(ctx, pt.marker());
        pt.set_marker(0);
    }
    if (current_interact_point(ctx) == pt.at) current_interact_point.set(ctx, 0);
}

GUEST_FUNCTION(0x800563ac, interact_point_poll) {
    charge(ctx, 16);
    const u32 item = ctx.a0();
    const u32 at = current_interact_point(ctx);
    if (at == 0) {
        ctx.v0() = 0;
        return;
    }
    const interact_point c(ctx, at);
    current_object.set(ctx, c.owner());
    u32 result;
    if (c.callback() != 0)
        result = call_address(ctx, c.callback(), c.at, item);
    else
        result = (s32)c.item() == (s32)item ? 1 : 0;
    if (result != 0) c.set_flags(c.flags() | interact_bits::took_item);
    current_object.set(ctx, 0);
    ctx.v0() = result;
}

GUEST_FUNCTION(0x80055c08, interact_points_update) {
    charge(ctx, 24);
    const u32 previous = current_interact_point(ctx);
    current_interact_point.set(ctx, 0);
    const game_object hero(ctx, player_object(ctx));
    const character_record hero_character(ctx, hero.character());
    const aim_targets aim(ctx, hero.private_block() + private_aim_targets);
    s32 best = no_choice;
    if (aim.candidate() != 0 || hero_character.grab_ahead() != 0) best = blocked;

    const interact_point head = list_head(ctx);
    for (u32 at = head.next(); at != head.at && at != 0;) {
        charge(ctx, 60);
        const interact_point pt(ctx, at);
        at = pt.next();
        const u32 old = pt.flags();
        u32 flags = old & ~interact_bits::frame_bits;
        if ((old & interact_bits::took_item) != 0) flags = (flags & ~interact_bits::took_item) | interact_bits::used;
        pt.set_flags(flags);
        s32 score = 0;
        if (!measure(ctx, pt, hero, best, score)) continue;
        if (score < best) {
            best = score;
            current_interact_point.set(ctx, pt.at);
        }
    }

    const u32 now = current_interact_point(ctx);
    if (previous != 0 && previous != now) {
        const interact_point p(ctx, previous);
        if (p.marker() != 0 && (p.flags() & interact_bits::highlight) != 0)
            mesh_instance(ctx, p.marker()).set_colour_offset(0);
    }
    if (now == 0) return;
    const interact_point c(ctx, now);
    c.set_flags(c.flags() | interact_bits::current);
    show_prompt(ctx, c);
    if (c.marker() != 0) pulse_marker(ctx, c, now == previous);
    if ((hero_character.state() & use_request) != 0) use_point(ctx, c, hero_character);
}
