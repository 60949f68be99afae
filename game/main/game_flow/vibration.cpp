/*
 * Turns queued vibration effects into requests for the controller's two motors. Starting an effect
 * claims a slot and fixes its opening level and step from the effect table and the distance to the
 * player; the update then advances the slots on each call and writes one combined value per motor.
 * A slot's frame count is both its timer and its in-use mark: zero means free.
 */
#include "game/declarations/main/game_flow/vibration_decl.h"

#include "game/library/maths.h"
#include "game/library/pad_lib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/long_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
pad_record controller_in_use(guest_context& ctx) { return pad_records(ctx, game_flow(ctx).pad_index()); }

// Interval mask of a small-motor pulse pattern; -1 for a pattern the table
// does not name (the mask of the previous pulsing effect stays).
s32 pulse_interval(u32 pattern) {
    // The caller pulses when the frame counter ANDed with the mask is zero, so 0x40 gives mask 3
    // and a pulse on every fourth count.
    switch (pattern) {
    case 0x10: return 0;
    case 0x20: return 1;
    case 0x40: return 3;
    case 0x80: return 7;
    case 0x100: return 15;
    default: return -1;
    }
}
}  // namespace

// Empties the queue when asked (argument 1) and stops both motors while
// vibration is enabled.
GUEST_FUNCTION(0x80044424, rumble_stop_all, (u32 clear) -> void) {
    charge(ctx, 8);
    if (clear == 1) {
        for (u32 i = 0; i < rumble_slot_count; ++i) rumble_slots(ctx, i).set_frames_left(0);
        charge(ctx, 3 * (int)rumble_slot_count);
    }
    if (game_flow(ctx).flags() & game_flow_bits::vibration) {
        pad_record pad = controller_in_use(ctx);
        pad.set_actuator_request(0, 0);
        pad.set_actuator_request(1, 0);
    }
}

// Queues an effect in the first free slot, its strength scaled down with its
// distance from the player; a full queue drops the request.
GUEST_FUNCTION(0x800446f0, rumble_start, (u32 effect, u32 position_given) -> void) {
    u32 position = position_given;
    charge(ctx, 20);
    // A zero position skips the distance step below, so the effect plays at full scale.
    if (effect & rumble_not_positional) position = 0;
    // Effect numbers start at 1 while the table starts at 0, so once the two flag bits are
    // removed, effect 5 reads entry 4.
    u32 index = (effect & ~0xc0u) - 1;
    rumble_effect e = rumble_effect_table(ctx, index);

    u32 free_slot = rumble_slot_count;
    for (u32 i = 0; i < rumble_slot_count && free_slot == rumble_slot_count; ++i) {
        charge(ctx, 4);
        if (rumble_slots(ctx, i).frames_left() == 0) free_slot = i;
    }
    if (free_slot == rumble_slot_count) return;
    rumble_slot slot = rumble_slots(ctx, free_slot);

    // 4096 stands for full strength. At distance 1024 the scale is 3072, so a start level of 200
    // becomes 200 * 3072 >> 12 = 150; from 4096 outwards it is 0.
    s32 scale = 4096;
    if (position != 0) {
        game_object player(ctx, player_object(ctx));
        const long_vector p(ctx, position);
        u32 dx = (u32)p.x() - (u32)player.position_x();
        u32 dy = (u32)p.y() - (u32)player.position_y();
        u32 dz = (u32)p.z() - (u32)player.position_z();
        s32 d = (s32)call<fixed_sqrt>(ctx, dx * dx + dy * dy + dz * dz);
        if (d > 4096) d = 4096;
        scale = 4096 - d;
    }
    slot.set_effect((u8)index);
    slot.set_frames_left(e.duration());
    slot.set_level((u8)((s32)(e.start_level() * scale) >> 12));

    s32 step = 0;
    if (e.flags() & rumble_bits::large_motor) {
        s32 range = (s32)e.end_level() - (s32)e.start_level();
        if (e.flags() & rumble_bits::linear)
            step = guest_sdiv((range * scale) >> 12, (s32)e.duration()).quot;
        else
            step = (range * scale) >> 13;
    }
    // A linear effect spreads the scaled range evenly over its duration. Otherwise the first step
    // is half the range and the update keeps halving it: a range of 120 at full scale gives 60,
    // 30, 15, 7.
    slot.set_step((s8)step);
}

// Mixes the active effects into the actuator bytes of the controller in use:
// the large motor takes the highest level, the small one pulses.
GUEST_FUNCTION(0x800444a8, rumble_update, () -> void) {
    charge(ctx, 16);
    s32 pass_state = game_flow(ctx).previous_state();
    if (pass_state != game_state::level_load && pass_state != game_state::session &&
        pass_state != game_state::front_end) {
        call<rumble_stop_all>(ctx, 1);
        return;
    }
    u32 progress = game_progress(ctx).flags();
    if (progress & progress_bits::paused) {
        // Passing 0 keeps the queue, so effects resume where they were after the pause.
        call<rumble_stop_all>(ctx, 0);
        return;
    }
    if ((progress & rumble_discard_progress) || (game_options(ctx).flags() & option_bits::vibration_off)) {
        call<rumble_stop_all>(ctx, 1);
        return;
    }

    u32 small = 0, large = 0, mask = 0;
    for (u32 i = 0; i < rumble_slot_count; ++i) {
        charge(ctx, 8);
        rumble_slot slot = rumble_slots(ctx, i);
        if (slot.frames_left() == 0) continue;
        charge(ctx, 20);
        rumble_effect e = rumble_effect_table(ctx, slot.effect());
        u16 flags = e.flags();
        if (flags & rumble_bits::pulse_mask) {
            s32 interval = pulse_interval(flags & rumble_bits::pulse_mask);
            if (interval >= 0) mask = (u32)interval;
            if ((input_frame_counter(ctx) & mask) == 0) small = 1;
        }
        if (flags & rumble_bits::large_motor) {
            // The level is read before the step is applied, so the first update plays the start
            // level.
            if (slot.level() > large) large = slot.level();
            u8 level = (u8)(slot.level() + slot.step());
            slot.set_level(level);
            if (!(flags & rumble_bits::linear)) slot.set_step((s8)(slot.step() >> 1));
            // The decrement below turns this 1 into 0, which frees a faded-out slot in the same
            // pass.
            if (level == 0) slot.set_frames_left(1);
        }
        slot.set_frames_left((u16)(slot.frames_left() - 1));
    }
    pad_record pad = controller_in_use(ctx);
    pad.set_actuator_request(0, (u8)small);
    pad.set_actuator_request(1, (u8)large);
}
