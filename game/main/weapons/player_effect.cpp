// The player's charged effect: a spinning aura with a hum while the effect is
// held, and on release a pulse that spreads from where the player stood and
// stirs the characters and actors it reaches, once per pulse each. HUD
// element 1 shows the charge while either is up.
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/player_effect.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/actor_record.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_asset.h"
#include "game/records/mesh_instance.h"
#include "game/records/player_effect_record.h"
#include "game/records/player_private_fields.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// Runs two linked visuals off one charge, the armour value of the weapon inventory.
// player_effect_hud_refresh shows the aura and its hum, player_effect_aura_animate eases fade,
// width and height towards the player's current state, and player_effect_object_spawn spends the
// whole charge on a pulse. player_effect_pulse_animate compares the pulse's current radius with
// the object list and hands what it reaches to pulse_message or pulse_actor. The effect object in
// the player's private block admits one pulse at a time, so the single global pulse_serial is
// enough to tell a repeated hit from a new one.
constexpr u32 effect_held = 0x1;                  // character frame events
constexpr u32 crouching = 0x40000000, stance_bits = 0x30;
constexpr s16 effect_hud = 1;
// With stance bits set the height may rest anywhere from 230 to 250, a band as wide as one height
// step, so it cannot swing to and fro: 300 steps to 280, 260, 240 and stays, and 220 steps up to
// 240.
constexpr s16 stand_height = 300, stance_high = 250, stance_low = 230, crouch_height = 220;
constexpr s16 height_step = 20, width_step = 25, width_top = 250, width_bottom = 50;
// 0 is fully shown and 4096 fully faded, but the fade may end below 0: from 4096, fifteen steps of
// 273 leave 1 and the sixteenth gives -272. Eight steps of 546 then lead from -272 back to exactly
// 4096.
constexpr s16 fade_in_step = 273, fade_out_step = 546, faded = 4096;
constexpr u32 no_pulse_level = 2;
constexpr u8 pulse_reachable = 0x8;               // object flags byte: may be reached by the pulse
constexpr u32 pulse_hidden = 0x4000;              // flags A
constexpr u32 class_message_kinds = 0xc0000;      // class descriptor flags: answers pulse messages
constexpr u32 pulse_query = 201, pulse_hit = 200;
constexpr u32 pulse_release_sound = 0x800d2c8c, aura_hum_sound = 0x800d2c54;
constexpr u32 pulse_asset = 0x800da3d0, pulse_primitive_template = 0x800da930;
constexpr u32 script_type_16 = 0x800dfbe0, script_shared = 0x800dfb58, script_type_10 = 0x800dfb94;
constexpr u32 struck_sound_12 = 44, struck_sound_10 = 55;

player_private private_of(guest_context& ctx) {
    return player_private(ctx, game_object(ctx, player_object(ctx)).private_block());
}
character_record character_of(guest_context& ctx) {
    return character_record(ctx, game_object(ctx, player_object(ctx)).character());
}
s32 effect_charge(guest_context& ctx) { return weapon_inventory(ctx).armour(); }

// Advances the seed shared with the rest of the game and returns all 32 bits. Callers shift before
// masking because the low bits of a generator with a power-of-two modulus repeat after short
// cycles.
u32 next_random(guest_context& ctx) {
    const u32 x = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, x);
    return x;
}

void clear_held(guest_context& ctx) {
    const character_record c = character_of(ctx);
    c.set_events(c.events() & ~effect_held);
}

// The aura's height for the player's stance.
s16 stance_height(u32 state) {
    // The stance bits count only while the crouching bit is set; without it the answer is 300
    // whatever they hold.
    if (!(state & crouching)) return stand_height;
    return (state & stance_bits) ? stance_high : crouch_height;
}

struct scale_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, scale, 16);
    using guest_record::guest_record;
};

// A pulse reaching an object whose class answers messages: once per pulse,
// told by what the class answers to the query.
void pulse_message(guest_context& ctx, const game_object& o, const class_descriptor& c, const pulse_parameters& p) {
    // Objects of other types are passed by even when their class has the message flags.
    const u16 type = entity_record(ctx, o.entity()).type();
    if (type != 75 && type != 12 && type != 72 && type != 119) return;
    const u32 handler = c.message_handler();
    if (handler == 0) return;
    const s32 serial = pulse_serial(ctx);
    // The object itself remembers the last serial it took. An answer of -1 counts as none, so the
    // hit below is sent.
    const s32 seen = (s32)call_address(ctx, handler, o.entity(), o.at, pulse_query, 0u);
    if (seen != -1 && seen == serial) return;
    // Serial and strength share one argument, serial in the upper half: serial 3 with strength 600
    // is sent as 0x00030258.
    call_address(ctx, handler, o.entity(), o.at, pulse_hit, ((u32)serial << 16) | ((u32)p.strength() & 0xffff));
    if (type == 12) call<sound_play>(ctx, struck_sound_12, 0u, o.position_address(), 0u, 0);
}

// A pulse reaching an actor: its script takes over, or, when it already runs
// that script, the strength adds up once per pulse.
void pulse_actor(guest_context& ctx, const game_object& o, const pulse_parameters& p) {
    if (o.actor() == 0) return;
    const actor_record a(ctx, o.actor());
    const entity_record e(ctx, o.entity());
    const u16 type = e.type();
    u32 script;
    bool sounds = false;
    switch (type) {
    case 16: script = script_type_16; break;
    case 7: case 11: case 48: case 66: case 77: case 142: script = script_shared; break;
    case 10:
        // Variant 1 of type 10 does not react to the pulse.
        if (e.variant() == 1) return;
        script = script_type_10;
        sounds = true;
        break;
    default: return;
    }
    const s32 serial = pulse_serial(ctx);
    // The script address doubles as the mark of an actor already struck. Registers 17 (strength)
    // and 0 (serial) are written after the script call, so they replace whatever that call leaves
    // there.
    if (a.script() != script) {
        call<actor_script_call>(ctx, o.at, script);
        if (sounds) call<sound_play>(ctx, struck_sound_10, 0u, o.position_address(), 0u, 0);
        a.set_reg(17, p.strength());
        a.set_reg(0, serial);
    } else if (a.reg(0) != serial) {
        if (sounds) call<sound_play>(ctx, struck_sound_10, 0u, o.position_address(), 0u, 0);
        a.set_reg(17, a.reg(17) + p.strength());
        a.set_reg(0, serial);
    }
}

}  // namespace

GUEST_FUNCTION(0x8007ca50, player_effect_hud_refresh, () -> void) {
    charge(ctx, 60);
    const player_private pp = private_of(ctx);
    // Without charge the held bit is dropped as well, which sends player_effect_aura_animate into
    // its fade-out branch.
    if (effect_charge(ctx) <= 0) {
        clear_held(ctx);
        call<hud_element_close>(ctx, effect_hud);
        return;
    }
    // A missing aura costs only the picture; the HUD element and the hum below still start.
    const u32 aura = pp.effect_mesh();
    if (aura == 0) {
        log_printf("player_effect_hud_refresh: the player has no aura mesh\n");
    } else {
        const mesh_instance r(ctx, aura);
        r.set_flags(r.flags() & ~mesh_instance_bits::hidden);
        // The height jumps straight to the stance's value here, so an aura that was hidden does
        // not reappear at an old height. Entry 4 of the matrix is its y scale, set now because the
        // animation rebuilds the matrix only when it next runs.
        const s16 height = stance_height(character_of(ctx).state());
        if (r.extra_area() != 0) aura_parameters(ctx, r.extra_area()).set_height(height);
        if (r.instance_matrix() != 0) gte_matrix(ctx, r.instance_matrix()).set_m(4, height);
    }
    call<hud_element_open>(ctx, effect_hud);
    if (pp.effect_sound().playing())
        call<sound_envelope_set>(ctx, pp.effect_sound().handle(), (u16)0, 0u);
    else
        held_sound_start(ctx, pp.effect_sound(), aura_hum_sound);
}

GUEST_FUNCTION(0x8007cb44, player_effect_object_spawn, () -> void) {
    charge(ctx, 80);
    const player_private pp = private_of(ctx);
    const s32 strength = effect_charge(ctx);
    // Refuses without charge, on level 2, and while an earlier pulse is still up;
    // player_effect_pulse_animate clears the effect object when its countdown ends.
    if (strength <= 0 || game_progress(ctx).level() == (s32)no_pulse_level || pp.effect_object() != 0) return;
    const game_object player(ctx, player_object(ctx));
    const u32 pulse = call<mesh_instance_from_asset>(ctx, pulse_asset, player.placement().at);
    if (pulse == 0) {
        log_printf("player_effect_object_spawn: no pulse mesh, the charge is kept\n");
        return;
    }
    pp.set_effect_object(pulse);
    const mesh_instance p(ctx, pulse);
    // The count is taken as signed 16 bits, so a value of 0x8000 or more gives no passes through
    // the loop. Each vertex gets an odd colour index from 1 to 127.
    const s32 vertices = (s16)p.vertex_count();
    for (s32 i = 0; i < vertices; ++i)
        mesh_vertex(ctx, p.vertices() + 8 * i).set_colour_index((u16)(((next_random(ctx) >> 16) & 0x7e) | 1));
    // Without an extra area the pulse is still shown, but player_effect_pulse_animate then returns
    // before looking for objects.
    if (p.extra_area() != 0) {
        const pulse_parameters params(ctx, p.extra_area());
        // Strength runs from a floor of 60 upwards with the charge: 1 gives 60, 500 gives 330 and
        // 1000 gives 600, the division dropping the fraction.
        params.set_strength(guest_sdiv(strength * 540, 1000).quot + 60);
        for (u32 i = 0; i < 3; ++i) params.set_centre(i, player.position(i));
    }
    call<mesh_instance_attach>(ctx, p, render_view(ctx, main_view(ctx)), 0);
    weapon_inventory(ctx).set_armour(0);
    call<hud_element_open>(ctx, effect_hud);
    call<sound_play>(ctx, pulse_release_sound, 0u, 0u, 0u, 0);
    // The new serial must be in place before the pulse first animates, or objects struck by the
    // previous one would take this one for a repeat.
    pulse_serial.set(ctx, pulse_serial(ctx) + 1);
}

GUEST_FUNCTION(0x8007ccdc, player_effect_aura_animate, (mesh_instance r) -> void) {
    charge(ctx, 120);
    const player_private pp = private_of(ctx);
    const character_record c = character_of(ctx);
    const aura_parameters a(ctx, r.extra_area());
    const s32 strength = effect_charge(ctx);
    // A charge of exactly 0 still counts as held here; only a negative one or a cleared held bit
    // starts the fade-out.
    if (strength >= 0 && (c.events() & effect_held)) {
        if (r.fade() > 0) r.set_fade((s16)(r.fade() - fade_in_step));
        if (a.width() < width_top) a.set_width((s16)(a.width() + width_step));
        if (pp.effect_sound() != -1) {
            call<sound_envelope_set>(ctx, pp.effect_sound().handle(), (u16)0, 0u);
            // The hum sinks as the charge grows: 8704 at charge 0, 8180 at 512, 7681 at 1000.
            call<sound_pitch_set>(ctx, (u32)pp.effect_sound(), 1u, 8704 - ((strength * 524) >> 9));
        }
        // Moves by 8 on even game frames and wraps at 128, so a full cycle takes 32 frames. The
        // wrap tests for equality, so the offset has to stay a multiple of 8.
        if ((game_progress(ctx).game_frames() & 1) == 0) {
            const s16 offset = (s16)(r.colour_offset() + 8);
            r.set_colour_offset(offset == 128 ? (s16)0 : offset);
        }
    } else {
        clear_held(ctx);
        if (r.fade() < faded) {
            r.set_fade((s16)(r.fade() + fade_out_step));
        } else {
            // The HUD element is left open while a pulse is up; the pulse closes it at its own end
            // unless the effect is held again.
            if (pp.effect_object() == 0) call<hud_element_close>(ctx, effect_hud);
            r.set_flags(r.flags() | mesh_instance_bits::hidden);
        }
        if (a.width() > width_bottom) a.set_width((s16)(a.width() - width_step));
    }

    // Height keeps following the stance even while the aura is hidden, since the return for hidden
    // instances comes later. Steps may overshoot the standing height: 250 goes to 270, 290, 310
    // and stops.
    const u32 state = c.state();
    const s16 h = a.height();
    if (!(state & crouching)) {
        if (h < stand_height) a.set_height((s16)(h + height_step));
    } else if (state & stance_bits) {
        if (h > stance_high)
            a.set_height((s16)(h - height_step));
        else if (h < stance_low)
            a.set_height((s16)(h + height_step));
    } else if (h > crouch_height) {
        a.set_height((s16)(h - height_step));
    }

    if (r.flags() & mesh_instance_bits::hidden) return;
    if (r.instance_matrix() == 0) return;
    const gte_matrix m(ctx, r.instance_matrix());
    // One turn takes 256 game frames at 16 angle units each; frame 64 gives 1024, a quarter of
    // 4096.
    call<rotation_about_y>(ctx, (game_progress(ctx).game_frames() & 0xff) << 4, m);
    guest_frame_of<scale_frame> frame(ctx);
    const gte_matrix s = frame.slots.scale();
    s.set_rotation_identity();
    // Width serves both x and z, so this scale and the turn about y give the same product in
    // either order.
    s.set_m(0, a.width()), s.set_m(4, a.height()), s.set_m(8, a.width());
    call<matrix_premultiply>(ctx, s, m);
    // Taken after the scaling, when entry 4 holds the height: 300 puts the aura at -190, 220 at
    // -150.
    m.set_t(1, -(m.m(4) >> 1) - 40);
}

GUEST_FUNCTION(0x8007cfa4, player_effect_pulse_animate, (mesh_instance r) -> void) {
    charge(ctx, 100);
    // Comes first so that the countdown and scale read below include what this frame's step does
    // to them.
    call<mesh_instance_animate>(ctx, r);
    // Frees the slot for the next pulse but does not return, so the last frame still reaches
    // objects.
    if (r.countdown() == 0) {
        private_of(ctx).set_effect_object(0);
        if (!(character_of(ctx).events() & effect_held)) call<hud_element_close>(ctx, effect_hud);
    }
    if (r.extra_area() == 0 || r.anim_block() == 0) return;
    const pulse_parameters p(ctx, r.extra_area());
    const s32 radius = mesh_anim_block(ctx, r.anim_block()).scale();
    // The list ends on return to its head, or at 0. The next link is read after the object has
    // been dealt with, so it must still be valid once a handler or script call returns.
    for (u32 at = object_list(ctx).next(); at != object_list.address && at != 0; at = game_object(ctx, at).next()) {
        charge(ctx, 30);
        const game_object o(ctx, at);
        if (!(o.object_flags() & pulse_reachable) || (o.flags_a() & pulse_hidden)) continue;
        const s32 dx = p.centre(0) - o.position(0), dy = p.centre(1) - o.position(1), dz = p.centre(2) - o.position(2);
        // Squares are compared to spare a root. An object exactly at the radius is not reached
        // yet, and a radius of 0 reaches nothing.
        if (dx * dx + dy * dy + dz * dz >= radius * radius) continue;
        const class_descriptor cd(ctx, o.class_desc());
        if (cd.entity_flags() & class_message_kinds)
            pulse_message(ctx, o, cd, p);
        else
            pulse_actor(ctx, o, p);
    }
}

GUEST_FUNCTION(0x8007d3ac, player_effect_prims_convert, (mesh_asset asset) -> void) {
    charge(ctx, 12);
    const mesh_geometry g(ctx, asset.geometry());
    // One template primitive serves the whole face list, whose length comes from the asset's
    // geometry.
    call<primitive_fields_copy>(ctx, g.faces(), mesh_primitive(ctx, pulse_primitive_template), (s32)g.face_count());
}

GUEST_FUNCTION(0x8007d3dc, player_effect_vertex_phases, (mesh_asset asset) -> void) {
    charge(ctx, 40);
    const mesh_geometry g(ctx, asset.geometry());
    const u32 count = g.vertex_count();
    // Both start at 0, so the span always includes y = 0 even when the mesh lies wholly on one
    // side of it.
    s32 top = 0, bottom = 0;
    for (u32 i = 0; i < count; ++i) {
        const s16 y = mesh_vertex(ctx, g.vertices() + 8 * i).v(1);
        if (y > top) top = y;
        if (y < bottom) bottom = y;
    }
    // The extra 1 prevents a division by zero for a flat mesh and keeps the height band below 8.
    // With bottom -100 and top 99 the range is 200: y = 0 falls in band 4 and y = 99 in band 7.
    const s32 range = top + 1 - bottom;
    // The seed is put back at the end, so converting the asset does not shift the random numbers
    // the game draws afterwards.
    const u32 saved = game_random_seed(ctx);
    // Vertices draw from last to first; another order would give them different phases from the
    // same seed.
    for (u32 i = count; i-- > 0;) {
        charge(ctx, 20);
        const mesh_vertex v(ctx, g.vertices() + 8 * i);
        const u32 seed = next_random(ctx);
        // The low three bits are the height band and the four above are random, giving an index
        // from 0 to 127.
        v.set_colour_index((u16)(((seed >> 18) & 0xf) * 8 + guest_sdiv((v.v(1) - bottom) * 8, range).quot));
    }
    game_random_seed.set(ctx, saved);
}
