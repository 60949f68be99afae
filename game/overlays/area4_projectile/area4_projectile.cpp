// The area-4 beam emitter: set-up with its programme and particle group, the
// per-frame step (reach measured once, steps, sound, hits), the messages that
// switch it, and the release; and the rows of each image.
#include "game/overlays/area4_projectile/area4_projectile.h"

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/area4_projectile_block.h"
#include "game/records/beam_particle_params.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/particle_group.h"
#include "runtime/core/log.h"

using namespace area4_projectile;

namespace {

// Runs a beam emitter whose state lives in its object's private block. The set-up stores a
// programme of timed steps, a particle group and starting values that make the first working
// update measure the reach and begin step 0. Each later update counts the step down, loads the
// next one when the count runs out, then renews the sound and posts hits along the segment from
// the object's centre to the end point that step stored. The message handler flips the switched-on
// bit that the update tests, and the cleanup gives back the group and the sound.
game_object emitter(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
area4_projectile_block block_of(guest_context& ctx, const game_object& o) {
    return area4_projectile_block(ctx, o.private_block());
}

void group_hide(guest_context& ctx, u32 group, bool hidden) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(hidden ? g.flags() | group_hidden : g.flags() & ~group_hidden);
}

// The forward axis: the rotation's third column.
s32 forward(const game_object& o, u32 i) { return o.rotation(3 * i + 2); }

// Finds the far point by probing from the centre along the forward axis. An axis component of 4096
// gives a probe of 4096 * 125 >> 7 = 4000 units; without a wall hit that probe end stays as the
// far point.
void reach_measure(guest_context& ctx, const game_object& o, const area4_projectile_block& b) {
    for (u32 i = 0; i < 3; ++i) b.set_far_point(i, (s16)(o.centre(i) + ((forward(o, i) * probe_scale) >> probe_shift)));
    const collision_result hit = common_collision_result(ctx);
    if (call<world_query>(ctx, short_vector(ctx, o.centre_address(0)), short_vector(ctx, b.far_point_address(0)), 0u,
                          world_exclude, 0u, 0u, hit) != 0)
        for (u32 i = 0; i < 3; ++i) b.set_far_point(i, hit.point(i));
    s32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        // The difference is narrowed to 16 bits before squaring, so it wraps the way the stored
        // coordinates do.
        const s32 d = (s16)(o.centre(i) - b.far_point(i));
        sum += d * d;
    }
    b.set_reach((s32)call<fixed_sqrt>(ctx, sum));
}

// Moves to the next step, going back to step 0 after the last, and works out where the beam now
// ends. Needs the reach and far point, so reach_measure must have run first.
void step_begin(guest_context& ctx, const game_object& o, const area4_projectile_block& b) {
    s16 index = (s16)(b.step() + 1);
    if (!(index < b.step_count())) index = 0;
    b.set_step(index);
    const beam_step step(ctx, b.programme() + beam_step::record_size * (u32)(u16)index);
    b.set_frames_left(step.frames());
    b.set_length(step.length());
    // A step longer than the reach is cut at the wall: with a reach of 1500, a step of 2000 gets
    // length 1500 and the measured far point itself as its end. A step of 1000 ends 1000 units
    // along the axis, since 4096 stands for 1.
    if (step.length() < b.reach()) {
        for (u32 i = 0; i < 3; ++i) b.set_end_point(i, (s16)(o.centre(i) + ((forward(o, i) * b.length()) >> 12)));
    } else {
        b.set_length(b.reach());
        for (u32 i = 0; i < 3; ++i) b.set_end_point(i, b.far_point(i));
    }
    // Length and end point are already stored here, so sound and hits work without a particle
    // group.
    if (b.group() == 0) return;
    const particle_group g(ctx, b.group());
    if (g.params() != 0)
        beam_particle_params(ctx, g.params()).set_length((s16)(b.length() * group_length_scale / group_length_divisor));
    else
        log_printf("area4 projectile: particle group %08x has no data block; the beam keeps its length\n", g.at);
    // A step of length 0 is a pause: the group is hidden here and sound_step stops the sound.
    group_hide(ctx, b.group(), b.length() <= 0);
}

void sound_step(guest_context& ctx, const game_object& o, const area4_projectile_block& b) {
    if (b.length() <= 0) {
        held_sound_stop(ctx, b.sound());
        return;
    }
    // Drawn in every update with the beam out, not just when a step begins, so moving this call
    // changes the random sequence. An even draw picks sound 241, an odd one 242.
    const u32 draw = game_random_next(ctx);  // bit 0: bit 16 of the new seed
    held_sound_start(ctx, b.sound(), sound_first + (draw & 1), o.position_address(0));
    call<sound_pitch_set>(ctx, (u32)b.sound(), 1u, sound_pitch);
}

// Every object the beam touches, the last hit record first.
void hits_post(guest_context& ctx, const game_object& o, const area4_projectile_block& b) {
    // The segment ends where step_begin put it, so walls have already shortened it. A count of 0
    // or less posts nothing.
    s32 n = call<objects_segment_hit>(ctx, short_vector(ctx, o.centre_address(0)),
                                      short_vector(ctx, b.end_point_address(0)), hit_kinds, 0u, 0u, o.at);
    if (n > (s32)object_hit_capacity) {
        log_printf("area4 projectile: %d hits reported, the hit area holds %u\n", n, object_hit_capacity);
        n = (s32)object_hit_capacity;
    }
    const u16 value = class_descriptor(ctx, o.class_desc()).contact_damage();
    // One message record serves all the hits, so its fields are written again for each. Without
    // knock-back the flags are 0 and the two knock-back fields keep their old contents.
    const damage_message m = hit_damage_message(ctx);
    for (s32 i = n - 1; i >= 0; --i) {
        charge(ctx, 30);
        const collision_result r = object_hit_results(ctx, (u32)i);
        if (b.knock_back() != 0) {
            m.set_flags(damage_bits::knock_back_valid);
            m.set_knock_back(knock_back_value);
            m.set_knock_back_strength(knock_back_strength);
        } else {
            m.set_flags(0);
        }
        m.set_damage_class(0);
        m.set_info(hit_info);
        // x goes in the low half and y in the high half; the u16 casts keep a negative x from
        // spilling into y. For x = -1, y = 2 the word is 0x0002ffff.
        m.set_impact_xy((u32)(u16)r.point(0) | (u32)(u16)r.point(1) << 16);
        m.set_impact_z((u16)r.point(2));
        m.set_damage(value);
        call<object_post_hit>(ctx, o.at, game_object(ctx, r.object()), m);
    }
}

}  // namespace

void area4_projectile_init(guest_context& ctx, const area4_projectile_layout& l) {
    const game_object o = emitter(ctx);
    const area4_projectile_block b = block_of(ctx, o);
    const u32 variant = entity_record(ctx, o.entity()).state_a();
    // Variants outside 1 to 3 fall back to programme 0, which has one step: variant 7 gives which
    // = 0.
    const u32 which = variant >= 1 && variant <= 3 ? variant : 0;
    b.set_programme(l.image.address(l.programme(which)));
    b.set_step_count((s16)programme_steps[which]);
    b.set_knock_back(which == 3 ? 1 : 0);
    const u32 t = l.image.address(which == 3 ? l.knock_template : l.beam_template);
    b.set_group(call<particle_group_create>(ctx, particle_template(ctx, t), o.placement().at, 0u));
    // An emitter that starts switched off must hide its group here, because the update returns
    // before step_begin in that state.
    if ((o.flags_a() & switched_on) == 0) group_hide(ctx, b.group(), true);
    // With step -1 and no frames left, the first switched-on update counts to -1 and step_begin
    // moves on to step 0.
    b.set_step(-1);
    b.set_frames_left(0);
    b.set_spare_7680(spare_value);
    // A negative reach marks it as not yet measured; the update tests for this.
    b.set_reach(-1);
    b.set_sound(-1);
    b.set_length(0);
}

void area4_projectile_update(guest_context& ctx) {
    charge(ctx, 60);
    const game_object o = emitter(ctx);
    if (o.flags_a() & not_drawn_yet) return;
    const area4_projectile_block b = block_of(ctx, o);
    // Measured even while the beam is switched off, but not before the not-drawn flag is gone.
    if (b.reach() < 0) reach_measure(ctx, o, b);
    // Leaving before the countdown freezes the programme, so a beam switched on again carries on
    // with the frames it had left.
    if ((o.flags_a() & switched_on) == 0) {
        held_sound_stop(ctx, b.sound());
        return;
    }
    b.set_frames_left(b.frames_left() - 1);
    // The step changes below 0, not at 0: a step of 3 frames counts 3, 2, 1, 0 and so lasts four
    // updates.
    if (b.frames_left() < 0) step_begin(ctx, o, b);
    sound_step(ctx, o, b);
    hits_post(ctx, o, b);
}

void area4_projectile_cleanup(guest_context& ctx) {
    const area4_projectile_block b = block_of(ctx, emitter(ctx));
    // Group 0 means there is none to destroy; the sound is stopped either way.
    if (b.group() != 0) call<particle_group_destroy>(ctx, particle_group(ctx, b.group()));
    held_sound_stop(ctx, b.sound());
}

// Returns 1 for the two messages it handles and 0 for others. With object 0 the bit is changed in
// the entity's flags instead.
u32 area4_projectile_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message) {
    if (message != 0 && message != 1) return 0;
    const bool on = message == 0;
    const u32 flags_at = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    // The group is switched here because the update of a switched-off emitter does not touch it;
    // the sound stops at that next update.
    if (object != 0) group_hide(ctx, block_of(ctx, game_object(ctx, object)).group(), !on);
    const u32 flags = guest_read32(ctx, flags_at);
    guest_write32(ctx, flags_at, on ? flags | switched_on : flags & ~switched_on);
    return 1;
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_AREA4_PROJECTILE_ROW_BODIES(ov, ...)                                                                     \
    GUEST_OVERLAY_FUNCTION(ov, area4_projectile_in_##ov.init, area4_projectile_init_##ov, () -> void) {              \
        area4_projectile_init(ctx, area4_projectile_in_##ov);                                                        \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, area4_projectile_in_##ov.at(cleanup_at), area4_projectile_cleanup_##ov, () -> void) { \
        area4_projectile_cleanup(ctx);                                                                               \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, area4_projectile_in_##ov.at(update_at), area4_projectile_update_##ov, () -> void) {   \
        area4_projectile_update(ctx);                                                                                \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, area4_projectile_in_##ov.at(message_at), area4_projectile_message_##ov,               \
                           (entity_record entity, u32 object, s32 message) -> u32) {                                 \
        return area4_projectile_message(ctx, entity, object, message);                                               \
    }
// Only the set-up needs the image's layout: it stores the programme's address in the block, where
// the shared update finds it.
QEL_AREA4_PROJECTILE_IMAGES(QEL_AREA4_PROJECTILE_ROW_BODIES)
#undef QEL_AREA4_PROJECTILE_ROW_BODIES
