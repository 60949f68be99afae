// The actor mover: keeps an actor at a chosen distance from its target,
// following it along the actor's path when it is far, backing away when it
// is near, and otherwise facing it, stepping sideways in the hold modes. Each
// behaviour plays its animation from the class's mover_params.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/motion_record.h"
#include "game/records/mover_params.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 mover_on = actor_flag_e::track_active | actor_flag_e::mover_moves;
constexpr u32 walk_commands = motion_cmd::forward | motion_cmd::backward | motion_cmd::left | motion_cmd::right;
constexpr u32 track_fast = 0x40000;  // track-move flag: the faster follow
constexpr u8 moving_states = mover_state_bits::following | mover_state_bits::backing;
}  // namespace

// Attaches the mover parameters to the current actor and switches its flags to match; 0 detaches
// them and stops the track step in actor_update. The flags change even if the object has no actor
// record.
GUEST_FUNCTION(0x80012d98, actor_set_mover, (u32 params) -> void) {
    charge(ctx, 10);
    const game_object o(ctx, current_object(ctx));
    o.set_flags_e(params != 0 ? o.flags_e() | mover_on : o.flags_e() & ~mover_on);
    if (o.actor() == 0) {
        log_printf("actor_set_mover: object %08x has no actor record\n", o.at);
        return;
    }
    actor_record(ctx, o.actor()).set_mover(params);
}

// One frame of the mover for the current actor; `b` is its behaviour flags.
GUEST_FUNCTION(0x80012630, actor_mover_update, (u32 b) -> void) {

    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    if (o.actor() == 0 || o.motion() == 0) {
        log_printf("actor_mover_update: object %08x has no actor or motion record\n", o.at);
        return;
    }
    const actor_record a(ctx, o.actor());
    const motion_record m(ctx, o.motion());
    const mover_params p(ctx, a.mover());
    // Walking commands are issued afresh on each call, so those of the last frame must go first.
    m.set_commands(m.commands() & ~walk_commands);
    const u32 target = a.target();
    if (target == 0) {
        a.set_mover_state(a.mover_state() & ~moving_states);
        o.set_flags_e(o.flags_e() | actor_flag_e::mover_holds);
        return;
    }
    const game_object t(ctx, target);
    u32 d2;
    // The stored distance belongs to the target only if one of these flags made target_step write
    // it. Otherwise it is the player's or far_away, and the square is worked out here.
    if (b & (actor_behaviour::target_flat_distance | actor_behaviour::target_distance)) {
        d2 = (u32)a.distance();
    } else {
        d2 = 0;
        for (u32 i = 0; i < 3; ++i) {
            // The difference is cut to 16 bits, so it is exact only from -32768 to 32767.
            const s32 d = (s16)(o.centre(i) - t.centre(i));
            d2 += (u32)(d * d);
        }
    }
    o.set_flags_e(o.flags_e() & ~actor_flag_e::mover_moves);
    u32 slot = mover_slot::hold;
    bool backing = false, following = false;
    const u8 state = a.mover_state();
    // Two limits keep the actor from flickering between modes. With back_off 100 and keep_backing
    // 144, backing starts at 99, goes on at 120 and stops at 144, but does not start at 120.
    // Following works the same way from the far side. All limits are squared distances.
    if (d2 < p.back_off() || ((state & mover_state_bits::backing) && d2 < p.keep_backing())) {
        backing = true;
        m.set_commands(m.commands() | motion_cmd::backward);
        slot = mover_slot::back_off;
    } else if (p.follow() < d2 || ((state & mover_state_bits::following) && p.keep_following() < d2)) {
        call<actor_follow_path>(ctx, 0u, t.centre_address(0));
        following = true;
        // A nonzero result ends the following for this frame: all commands are dropped and the
        // actor falls through to holding.
        if (call<object_track_move>(ctx, a.track_flags()) != 0) {
            m.set_commands(0);
            following = false;
        }
    }
    if (following) {
        a.set_mover_state((a.mover_state() & ~moving_states) | mover_state_bits::following);
        slot = (a.track_flags() & track_fast) ? mover_slot::follow_fast : mover_slot::follow;
    } else {
        // Set for holding as well as for backing; the hold branch below takes it off again, so it
        // lasts only while the actor really backs away.
        a.set_mover_state((a.mover_state() & ~moving_states) | mover_state_bits::backing);
        m.set_commands(m.commands() | motion_cmd::turn_to_aim);
        const u32 type = class_descriptor(ctx, o.class_desc()).motion_type();
        // Only walkers and flyers get the target's centre as their aim; the turn command goes out
        // for other types too.
        if (type == motion_type::walker || type == motion_type::flyer)
            for (u32 i = 0; i < 3; ++i) m.set_aim(i, t.centre(i));
    }
    if (backing || following) {
        o.set_flags_e((o.flags_e() | actor_flag_e::mover_moves) & ~actor_flag_e::mover_holds);
    } else {
        o.set_flags_e(o.flags_e() | actor_flag_e::mover_holds);
        // The hold mode picks the side for the step and its animation. It is not part of
        // moving_states, which are cleared here so that the wider keep limits do not apply next
        // time.
        const u8 hold = a.mover_state() & mover_state_bits::hold_mode;
        a.set_mover_state(a.mover_state() & ~moving_states);
        if (hold == mover_state_bits::step_right) {
            if (slot == mover_slot::hold) slot = mover_slot::hold_right;
            m.set_commands(m.commands() | motion_cmd::right);
        } else if (hold == mover_state_bits::step_left) {
            if (slot == mover_slot::hold) slot = mover_slot::hold_left;
            m.set_commands(m.commands() | motion_cmd::left);
        }
    }
    const s16 id = p.anim(slot);
    // A negative id means the class has no animation for this slot, and the earlier request is
    // left in place.
    if (id >= 0) o.set_anim_request(0, (u16)id);
}
