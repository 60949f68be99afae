// Hit reaction: who attacked, whether the guard takes the hit, knock-back,
// damage from the class and column, and its effect on the player's health and
// armour or on an object's health and guard; the kill routines and the
// object sound routine.
#include <algorithm>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "game/records/motion_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/weapon_inventory_record.h"
#include "runtime/core/events.h"

namespace {
// Replaces the class's own damage column while the guard holds.
constexpr u32 guard_column = 6;
// Far above damage_limit, so a finishing blow always ends up as 0x3fff.
constexpr s32 finishing_damage = 0xffffff;
constexpr s32 damage_limit = 0x3fff;
constexpr u32 pain_sound_first = 3;
constexpr s32 pain_cooldown_frames = 15;
constexpr u32 stagger_action_a = 33, stagger_action_b = 86;
constexpr u32 death_action = 34, death_action_alternative = 35;
constexpr u32 death_kind_fall_sound = 11;
constexpr s32 refilled_health = 1000;
constexpr u32 refill_instead_of_death = 0x80;  // game_progress +28

// Adds to a damage counter; a sum that reaches bit 15 starts again at 0.
u16 counted(u16 counter, s32 d) {
    // For example 0x7ff0 + 0x20 = 0x8010 gives 0. Negative damage that takes the counter below
    // zero ends at 0 the same way: 2 - 5 wraps to 0xfffd.
    const u16 sum = (u16)(counter + d);
    return (sum & 0x8000) ? 0 : sum;
}
// object_hit_react's frame: the knock-back direction and its unit vector.
struct push_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, in, 16);
    GUEST_SUBRECORD(long_vector, out, 28);
    using guest_record::guest_record;
};

// character_kill's frame: the point the character falls towards and the
// angles towards it.
struct fall_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + short_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    GUEST_SUBRECORD(short_vector, angles, 28);
    using guest_record::guest_record;
};
}  // namespace

// Works in a fixed order: find the attacker, decide whether the guard holds, push, compute the
// damage, then apply it to the player's inventory or to the object. The push comes before the
// damage, so a hit that does no damage still moves the target.
GUEST_FUNCTION(0x80032364, object_hit_react, (game_object t, u32 source, damage_message m) -> void) {
    class_descriptor cls(ctx, t.class_desc());
    charge(ctx, 60);

    // The real attacker: a shot's owner, or the player for one held by the player.
    u32 attacker = source;
    if (source != 0) {
        game_object s(ctx, source);
        if (s.parent() != 0) {
            attacker = s.parent();
            if (s.life_state() < 0) attacker = player_object(ctx);
        }
    }
    const u32 player = player_object(ctx);
    const bool character = t.is_character();
    // Built for any target but read only when the target is a character.
    character_record cr(ctx, t.character());
    weapon_inventory_record inventory = weapon_inventory(ctx);

    // A character guards with the armour in the weapon inventory, another object with its own
    // guard points. Either way an active guard flag is needed as well as points left.
    bool guard = character ? inventory.armour() > 0 && (cr.events() & character_event::guard_holds)
                           : t.has_flags_c(flags_c_bits::guarding) && t.guard() > 0;

    // The vector from the target's aim point towards where the hit came from. The message's own
    // origin comes first, then the attacker's motion position, then the attacker's aim point.
    s32 d3[3];
    for (u32 i = 0; i < 3; ++i) {
        s32 from;
        if (m.flags() & damage_bits::from_point)
            from = m.origin(i);
        else if (attacker != 0 && game_object(ctx, attacker).motion() != 0)
            from = motion_record(ctx, game_object(ctx, attacker).motion()).whole_position(i);
        else
            from = game_object(ctx, attacker).aim_point(i);
        d3[i] = from - t.aim_point(i);
    }
    // A guard holds only against hits from the side the object faces.
    if (guard && !character)
        guard = (s32)t.rotation(2) * d3[0] + (s32)t.rotation(5) * d3[1] + (s32)t.rotation(8) * d3[2] > 0;

    if ((m.flags() & damage_bits::knock_back) && (cls.component_mask() & component::motion)) {
        guest_frame_of<push_frame> frame(ctx);
        const long_vector in = frame->in(), out = frame->out();
        for (u32 i = 0; i < 3; ++i) in.set_v(i, d3[i]);
        // Normalising keeps the distance to the attacker from changing the strength of the push.
        call<vector_normalize_scaled>(ctx, in.at, out.at);
        const s32 k = m.knock_back_strength();
        // Negative because the vector points at the attacker and the push goes away from it. A
        // guard halves it: strength 100 gives -50. The shift rounds down, so 5 gives -3.
        const s32 scale = guard ? (-k) >> 1 : -k;
        for (u32 i = 0; i < 3; ++i) d3[i] = out.v(i) * scale;
        // The vertical part is dropped after scaling and the rest is not stretched to make up for
        // it, so a steep hit pushes less along the ground.
        if (m.flags() & damage_bits::level_push) d3[1] = 0;
        call<object_push>(ctx, t.at, d3[0], d3[1], d3[2], m.knock_back(), 0);
    }

    s32 d = 0;
    if (!t.has_flags_c(flags_c_bits::no_damage)) {
        const u32 w = m.damage(), amount = w & 0xfff, kind = w >> 12;
        const s32 factor = damage_factor_table(ctx, damage_factor_columns * kind + (guard ? guard_column : cls.damage_column()));
        // The factor counts in sixteenths: damage 0x3064 is kind 3 with amount 100, and factor 24
        // gives 2400 >> 4 = 150. A positive factor always does at least 1. A factor of 0 does
        // nothing, and a negative one is used as it is and gives health back.
        d = factor > 0 ? std::max<s32>(1, ((s32)amount * factor) >> 4) : factor;
        if (!guard && attacker != 0 && attacker == player &&
            (character_record(ctx, game_object(ctx, attacker).character()).state() & character_state::finishing_blow) &&
            (m.flags() & damage_bits::finishing))
            d = finishing_damage;
    }
    if ((play_modifier_flags(ctx) & play_modifier::quad_damage) && attacker == player) d *= 4;
    // Applied after the multiplier, so 0x1000 times 4 becomes 0x3fff. Only the upper end is
    // limited; negative damage passes through.
    if (d >= 0x4000) d = damage_limit;

    if (character) {
        if (guard) {
            // The armour takes the whole hit: health is untouched even if d is larger than the
            // armour left.
            if (!(play_modifier_flags(ctx) & play_modifier::no_armour_loss)) inventory.set_armour(inventory.armour() - d);
            return;
        }
        if (d == 0) return;
        // Both counters grow even when the modifier below spares the health, so such a player can
        // still stagger.
        t.set_damage_total(counted(t.damage_total(), d));
        t.set_damage_recent(counted(t.damage_recent(), d));
        if (!(play_modifier_flags(ctx) & play_modifier::no_health_loss)) inventory.set_health(inventory.health() - d);
        if (inventory.health() > 0) {
            // A linear congruential step on the game's shared seed. It advances on every hit
            // survived, whether or not a pain sound follows, so moving it would change later
            // random results.
            const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
            game_random_seed.set(ctx, seed);
            // Gives sound 3, 4 or 5; a random value of 7 leaves remainder 1 and picks 4.
            const u32 pain = pain_sound_first + ((seed >> 16) & 0x7fff) % 3;
            player_private p(ctx, t.private_block());
            // A new pain sound starts only when the slot is empty and the cooldown has run out, so
            // rapid hits don't restart it.
            if (p.pain_sound() == -1 && p.pain_cooldown() == 0) {
                held_sound_start(ctx, p.pain_sound(), pain);
                p.set_pain_cooldown(pain_cooldown_frames);
            }
            // Small hits add up: with a threshold of 50, two hits of 30 make 60 and trigger the
            // stagger. The counter goes back to 0 even if neither action is requested.
            if (t.damage_recent() > cls.stagger_threshold()) {
                t.set_damage_recent(0);
                if (cr.state() & character_state::stagger_33)
                    call<character_request_action>(ctx, t.at, stagger_action_a);
                else if (cr.events() & character_event::stagger_86)
                    call<character_request_action>(ctx, t.at, stagger_action_b);
            }
        } else if (game_progress(ctx).debug_flags() & refill_instead_of_death) {
            inventory.set_health(refilled_health);
        } else {
            call<character_kill>(ctx, t.at, 0);
            call<object_sound_play>(ctx, cls.death_sounds(), t.at, 1);
        }
        return;
    }

    if (guard) {
        t.set_guard((s16)(t.guard() - d));
        // Once the points are used up the flag is cleared, so the next hit reaches the health.
        // Nothing of this hit carries over.
        if (t.guard() <= 0) t.set_flags_c(t.flags_c() & ~flags_c_bits::guarding);
        return;
    }
    if (t.has_flags_d(flags_d_bits::second_hit_sound)) {
        if (attacker == 0 || !game_object(ctx, attacker).is_character()) {
            // The surface sound table's rows double as rows of hit sounds by weapon.
            const u32 sound = surface_sounds(ctx, 4 * (u32)inventory.current_weapon() + cls.hit_sound());
            call<object_sound_play>(ctx, sound, t.at, 1);
        }
    } else {
        call<object_sound_play>(ctx, cls.hit_sound(), t.at, 1);
    }
    // Comes after the sounds, so a hit that does no damage is still heard.
    if (d == 0) return;
    t.set_damage_total(counted(t.damage_total(), d));
    t.set_damage_recent(counted(t.damage_recent(), d));
    t.set_health((s16)(t.health() - d));
    if (t.health() > 0) {
        // Negative damage can lift the health above the class's value: 90 with d = -20 gives 110,
        // which is cut to 100 if the class has 100.
        if ((s16)cls.health() < t.health()) t.set_health((s16)cls.health());
        t.set_flags_e(t.flags_e() | flags_e_bits::hurt);
    } else if (t.has_flags_b(flags_b_bits::health_floor)) {
        // The object stays alive with no health left instead of being killed.
        t.set_health(0);
    } else {
        call<object_kill>(ctx, t.at, 0);
    }
}

// Starts an object's death; reason 0 is a kill with the death sound.
GUEST_FUNCTION(0x80032c3c, object_kill, (game_object o, u32 reason) -> void) {
    charge(ctx, 12);
    // A second kill of a dying object does nothing, so its sound and flags are not repeated.
    if (o.life_state() < 0) return;
    call<object_tree_mark_dying>(ctx, o.at, reason & 0xff);
    if (reason == 0) {
        o.set_flags_b(o.flags_b() | flags_b_bits::killed);
        call<object_sound_play>(ctx, class_descriptor(ctx, o.class_desc()).death_sounds(), o.at, 1);
    } else if (reason == 1 || reason == 2) {
        // These reasons record the kill without a sound. Higher ones only mark the object and its
        // tree as dying.
        o.set_flags_b(o.flags_b() | flags_b_bits::killed);
    }
}

// The death of a character: life state, the player's health, the death
// action, and the heading towards the point it falls to.
GUEST_FUNCTION(0x80032b2c, character_kill, (game_object o, u32 kind) -> void) {
    charge(ctx, 30);
    if (o.life_state() < 0) return;
    character_record cr(ctx, o.character());
    o.set_life_state(life_state::dying);
    game_progress(ctx).set_flags(game_progress(ctx).flags() | progress_bits::player_died);
    cr.set_death_reason((u16)kind);
    // The character can be killed with health left, so it is zeroed here for every kind of death.
    weapon_inventory(ctx).set_health(0);
    if (kind == 2) call<sound_play>(ctx, death_kind_fall_sound, 0, 0, 0, 0);
    // Kinds other than 0, 2 and 3 request action 0 instead of a death action.
    u32 action = 0;
    if (kind == 0 || kind == 2 || kind == 3)
        action = o.has_flags_c(flags_c_bits::death_alternative) ? death_action_alternative : death_action;
    call<character_request_action>(ctx, o.at, action);
    guest_frame_of<fall_frame> frame(ctx);
    const long_vector point = frame->point();
    for (u32 i = 0; i < 3; ++i) point.set_v(i, (s32)cr.safe_position(i));
    call<angles_toward_point>(ctx, o.position_address(0), point.at, frame->angles().at, 0);
    // Only the y angle is kept, as the heading from the character's position to its safe position.
    cr.set_safe_heading(frame->angles().y());
    call<state_counter_step>(ctx, 1);
}

// A sound at an object: a one-shot at a copy of its position (mode 1), or on
// the object's own sound slot, which follows it.
GUEST_FUNCTION(0x80033d78, object_sound_play, (u32 sound, game_object o, s32 mode) -> s32) {
    charge(ctx, 12);
    // Sound 0 means none. In slot mode this also leaves a sound already on the slot playing.
    if (sound == 0) return -1;
    if (mode == 1) return call<sound_play>(ctx, sound, 0, o.position_address(0), 0, 0);
    // The slot keeps one handle, so the sound on it is stopped before the handle is replaced.
    held_sound_stop(ctx, o.sound_handle());
    held_sound_start(ctx, o.sound_handle(), sound, o.position_address(0));
    return o.sound_handle().handle();
}
