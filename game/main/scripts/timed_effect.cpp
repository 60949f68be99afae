// The timed effect object: by its entity's variant a coloured light, particle
// groups, a sound that rises as the timer falls and messages to other
// objects; the light and particles fade in the last frames, variant 1 ends in
// an explosion, and the object deletes itself when its timer runs out.
#include "game/kernel/draw_lists.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/point_light.h"
#include "game/records/timed_effect_record.h"
#include "game/records/value_animator.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Timer and fade are both counted in updates: variant 1 lives for 180 and fades over its last 90.
struct variant_constants {
    u16 timer;
    u8 colour[3];
    u32 sound;
    s32 fade;  // the last frames in which light and particles fade
};
constexpr variant_constants variants[3] = {
    {90, {0, 255, 0}, 231, 30},
    {180, {255, 128, 0}, 233, 90},
    {180, {255, 255, 255}, 232, 30},
};
constexpr u32 variant_count = 3;

namespace templates {
constexpr u32 green_a = 0x800e390c, green_b = 0x800e3948, orange_a = 0x800e3acc, orange_b = 0x800e3b08,
              white_b = 0x800e3984, white_a = 0x800e39cc, white_c = 0x800e3a58;
constexpr u32 green_floor = 0x800e3938, white_floor = 0x800e3974;  // u16 floor height inside the template
}  // namespace templates

constexpr u16 warned_type = 78;                        // told by variant 0 at create
constexpr u16 listener_type_a = 117, listener_type_b = 118;  // told by variant 2
constexpr s32 warn_reach = 262143;                     // distance squared beyond the radius squared
constexpr u32 warn_message = 1, warn_argument = 90;
constexpr u16 animator_radius = 512;
constexpr u32 light_radius = 512;

u32 variant_of(const game_object& o) { return entity_record(*o.ctx, o.entity()).variant(); }

u16 entity_type(guest_context& ctx, const game_object& x) { return entity_record(ctx, x.entity()).type(); }

// Multiplies unsigned, so a large distance wraps instead of overflowing a signed value.
s32 square(s32 v) { return (s32)((u32)v * (u32)v); }

// Takes the slot's address rather than the group, so it can zero the slot; a second stop of the
// same slot then does nothing, which the fade and the release rely on.
void stop_group(guest_context& ctx, u32 slot) {
    if (const u32 g = guest_read32(ctx, slot)) {
        call<particle_group_stop>(ctx, g);
        guest_write32(ctx, slot, 0);
    }
}

// Message `message` with the effect's position to every object of the two
// listening types, in list order.
void tell_listeners(guest_context& ctx, const game_object& o, u32 message) {
    for (u32 at = object_list(ctx).next(); at != object_list.address; at = game_object(ctx, at).next()) {
        charge(ctx, 10);
        const game_object x(ctx, at);
        const u16 type = entity_type(ctx, x);
        if (type == listener_type_a || type == listener_type_b)
            call<object_send_message>(ctx, entity_record(ctx, x.entity()).id(), message, o.position_address());
    }
}

// Variant 0 warns the class-78 objects whose reach takes in the effect.
void warn_near(guest_context& ctx, const game_object& o) {
    for (u32 at = object_list(ctx).next(); at != object_list.address; at = game_object(ctx, at).next()) {
        charge(ctx, 16);
        const game_object x(ctx, at);
        if (entity_type(ctx, x) != warned_type) continue;
        const s32 d = square(x.centre(0) - o.position_x()) + square(x.centre(1) - o.position_y()) +
                      square(x.centre(2) - o.position_z());
        // Compares squares, not distances: a radius of 100 gives 10000, so an object at a squared
        // distance of up to 272143 is still warned.
        if ((s32)((u32)d - (u32)x.radius_squared()) > warn_reach) continue;
        if (const u32 handler = class_descriptor(ctx, x.class_desc()).message_handler())
            call_address(ctx, handler, x.entity(), x.at, warn_message, warn_argument);
    }
}

// Writes into template memory that effects share, so it has to run before the group that is to use
// the height is created.
void floor_height_into(guest_context& ctx, const game_object& o, u32 where) {
    const u32 floor = call<floor_under_point_find>(ctx, o.at, 0u);
    guest_write16(ctx, where, (u16)collision_result(ctx, floor).point(1));
}

u32 group(guest_context& ctx, const game_object& o, u32 t) {
    return call<particle_group_create>(ctx, t, o.placement().at, 0u);
}
}  // namespace

GUEST_FUNCTION(0x8009ac0c, timed_effect_create, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const timed_effect p(ctx, o.private_block());
    // Set before the variant check, so an effect that returns early still reaches
    // timed_effect_release with no sound in its slot.
    p.set_sound(-1);
    const u32 v = variant_of(o);
    if (v >= variant_count) return;
    const variant_constants& c = variants[v];
    p.set_timer(c.timer);
    if (v == 0) warn_near(ctx, o);
    const value_animator_template t(ctx, timed_effect_animator_template);
    // The animator template is shared memory: colour and radius are filled in for this effect
    // before the animator is created from it.
    for (u32 i = 0; i < 3; ++i) t.set_colour(i, c.colour[i]);
    t.set_radius((s16)animator_radius);
    p.set_animator(call<value_animator_create>(ctx, t, o.position_address()));
    const short_vector colour(ctx, light_colour_scratch);
    // Eight-bit colour is scaled by 32 for the light: 255 becomes 8160 and 128 becomes 4096. The
    // fade uses the same scale.
    for (u32 i = 0; i < 3; ++i) colour.set_v(i, (s16)(c.colour[i] << 5));
    p.set_light(call<light_point_create>(ctx, o.placement().at, colour.at, light_radius, 1));
    switch (v) {
    case 0:
        p.set_group_a(group(ctx, o, templates::green_a));
        floor_height_into(ctx, o, templates::green_floor);
        p.set_group_b(group(ctx, o, templates::green_b));
        break;
    case 1:
        p.set_group_a(group(ctx, o, templates::orange_a));
        p.set_group_b(group(ctx, o, templates::orange_b));
        break;
    default:
        floor_height_into(ctx, o, templates::white_floor);
        p.set_group_b(group(ctx, o, templates::white_b));
        p.set_group_a(group(ctx, o, templates::white_a));
        p.set_group_c(group(ctx, o, templates::white_c));
        // Message 0 announces the variant 2 effect; its counterpart, 1, goes out from
        // timed_effect_release.
        tell_listeners(ctx, o, 0);
        break;
    }
    held_sound_start(ctx, p.sound(), c.sound, o.position_address(0));
}

GUEST_FUNCTION(0x8009b0e4, timed_effect_update, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const timed_effect p(ctx, o.private_block());
    const u32 v = variant_of(o);
    // What remains after this update: a timer of 90 gives 89 first, and the 90th update reaches 0
    // and deletes the object.
    const u16 t = (u16)(p.timer() - 1);
    p.set_timer(t);
    // An unknown variant gets 0, which t cannot be below, so the fade and its division by k are
    // not reached.
    const s32 k = v < variant_count ? variants[v].fade : 0;
    if (p.sound().playing()) {
        if (v == 0) {
            // The level climbs from 91 at t 89 to 4096 at t 0.
            call<sound_envelope_set>(ctx, p.sound().handle(), (u16)(4096 - 45 * t), 0u);
        } else if (v == 1) {
            call<sound_envelope_set>(ctx, p.sound().handle(), (u16)((4096 - 22 * t) & 0xfffe), 1u);
        } else if (v == 2) {
            // Starts at 158 for t 179 and reaches 4096 at t 0; the same level is set twice, with 0
            // and with 1 as the last argument.
            const u16 level = (u16)(4096 - 22 * t);
            call<sound_envelope_set>(ctx, p.sound().handle(), level, 0u);
            call<sound_envelope_set>(ctx, p.sound().handle(), level, 1u);
        }
    }
    bool fade = true;
    if (v == 2) {
        if (t >= 30) fade = false;
        else stop_group(ctx, p.group_c_address());
    }
    // Fading starts one update after t equals k. Stopping the groups is repeated each frame, but
    // their slots are zero after the first.
    if (fade && t < k) {
        stop_group(ctx, p.group_a_address());
        stop_group(ctx, p.group_b_address());
        // A missing animator or light (their creation found no room) has
        // nothing to fade.
        if (p.animator() != 0) {
            const value_animator a(ctx, p.animator());
            const point_light light(ctx, p.light());
            for (u32 i = 0; i < 3; ++i) {
                // The colour read back is the already faded one, so the factors multiply up and
                // the light falls faster than linearly: with k 30, 255 becomes 246 at t 29 and 229
                // at t 28.
                const u8 c = (u8)guest_sdiv((s32)a.colour(i) * (s32)t, k).quot;
                a.set_colour(i, c);
                if (p.light() != 0) light.set_colour(i, (s16)(c << 5));
            }
        }
    }
    // The timer passes k once, so the explosion is spawned a single time, with 90 updates left in
    // which the light still fades.
    if ((s32)t == k && v == 1) {
        held_sound_stop(ctx, p.sound());
        call<explosion_spawn>(ctx, timed_effect_explosion, 0u);
        forced_target_object.set(ctx, o.at);
    }
    if (t == 0) call<object_post_delete>(ctx, o, 1u);
}

GUEST_FUNCTION(0x8009b424, timed_effect_release, () -> void) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    const timed_effect p(ctx, o.private_block());
    const u32 v = variant_of(o);
    if (p.animator() != 0) {
        call<value_animator_destroy>(ctx, p.animator());
        p.set_animator(0);
    }
    if (p.light() != 0) call<draw_node_free>(ctx, p.light_address(), 1u);
    // Needed when the object goes before its fade has begun; after a fade these slots are already
    // zero.
    stop_group(ctx, p.group_a_address());
    stop_group(ctx, p.group_b_address());
    // Cleared only if it still names this object, as another effect may have taken the target
    // since.
    if (v == 1 && forced_target_object(ctx) == o.at) forced_target_object.set(ctx, 0);
    if (v == 2) {
        stop_group(ctx, p.group_c_address());
        tell_listeners(ctx, o, 1);
    }
    // The sound keeps the address of the handle slot and would write -1 into
    // the freed block when it ends: it stops with the object.
    held_sound_stop(ctx, p.sound());
}
