// One-line operations on the scripted object and questions about the player,
// in the form the script language's native calls take: at most one argument,
// the answer in v0.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/interact_point.h"
#include "game/records/player_private_fields.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// These four are bit numbers, handed to the calls that set or clear a single bit; event_near_point
// below is a ready mask, tested directly against the events word.
constexpr u32 freeze_bit = 29, use_bit = 24, use_request_bit = 21, release_mode_bit = 2;
constexpr u32 event_near_point = 0x20000;

character_record character_of(guest_context& ctx, u32 object) {
    return character_record(ctx, game_object(ctx, object).character());
}
// Expects an object that has a private block, since the aim state is read through it.
aim_targets aim_of(guest_context& ctx, u32 object) {
    return player_private(ctx, game_object(ctx, object).private_block()).weapon_state();
}
}  // namespace

GUEST_FUNCTION(0x8001ee80, character_freeze_set, (u32 mode) -> void) {
    charge(ctx, 12);
    // Only mode 1 freezes; 0, 2 or another value releases. The hold and the state bit change
    // together, so a frozen character is also a held one.
    const u32 on = mode == 1 ? 1 : 0;
    call<character_hold>(ctx, current_object(ctx), on);
    if (on)
        call<character_state_bit_set>(ctx, freeze_bit);
    else
        call<character_state_bit_clear>(ctx, freeze_bit);
}

GUEST_FUNCTION(0x8001eed0, current_request_action, (u32 request) -> void) {
    charge(ctx, 6);
    call<character_request_action>(ctx, current_object(ctx), request);
}

GUEST_FUNCTION(0x8001eef8, current_hold, (u32 hold) -> void) {
    charge(ctx, 6);
    call<character_hold>(ctx, current_object(ctx), hold);
}

GUEST_FUNCTION(0x8001ef20, character_use_end, () -> void) {
    charge(ctx, 8);
    call<character_state_bit_clear>(ctx, use_bit);
    call<character_state_bit_clear>(ctx, use_request_bit);
}

// Undoes the hold through current_hold and then clears the mode bit. The freeze bit set by
// character_freeze_set stays as it is.
GUEST_FUNCTION(0x8001ef48, character_release, () -> void) {
    charge(ctx, 8);
    call<current_hold>(ctx, 0u);
    call<character_mode_bit_clear>(ctx, release_mode_bit);
}

GUEST_FUNCTION(0x8001f100, character_position_mark, () -> u32) {
    charge(ctx, 12);
    const game_object o(ctx, current_object(ctx));
    if (o.private_block() == 0) {
        // A write through 0 would land on the firmware's tables in low memory.
        log_printf("character_position_mark: object %08x has no private block\n", o.at);
        return 0;
    }
    const player_private p(ctx, o.private_block());
    // Each coordinate is cut to 16 bits, so 70000 would be kept as 4464. The answer is 0 whether
    // or not a mark was made.
    for (u32 i = 0; i < 3; ++i) p.set_position_mark(i, (s16)o.position(i));
    return 0;
}

GUEST_FUNCTION(0x8001ef70, weapon_ready_query, () -> u32) {
    charge(ctx, 7);
    return aim_of(ctx, current_object(ctx)).aiming() != 0 ? 1 : 0;
}

// Compares with the weapon waiting to come out, not the one in hand. After player_holster_weapon
// has put weapon 3 away without animation, this is true for 3 while weapon_current_is(3) is false.
GUEST_FUNCTION(0x8001ef8c, weapon_choice_is, (u32 weapon) -> u32) {
    charge(ctx, 6);
    return weapon_inventory(ctx).pending_weapon() == weapon ? 1 : 0;
}

GUEST_FUNCTION(0x8001efa4, weapon_current_is, (u32 weapon) -> u32) {
    charge(ctx, 6);
    return (u32)weapon_inventory(ctx).current_weapon() == weapon ? 1 : 0;
}

GUEST_FUNCTION(0x8001efbc, player_crouching_query, () -> u32) {
    charge(ctx, 14);
    const character_record r = character_of(ctx, player_object(ctx));
    // Crouching may show in either word, so both are merged before the test with the one mask.
    return ((r.events() | r.state()) & character_state::crouching) != 0 ? 1 : 0;
}

GUEST_FUNCTION(0x8001f004, player_stopping_query, () -> u32) {
    charge(ctx, 9);
    return (character_of(ctx, player_object(ctx)).events() & character_event::stop) != 0 ? 1 : 0;
}

// True when the object is busy but has no target object. With target_locked 0, a countdown of 5
// and locked_target 0 the answer is 1; once the countdown is 0 too, it is 0.
GUEST_FUNCTION(0x8001f028, aim_free_query, () -> u32) {
    charge(ctx, 16);
    const u32 o = current_object(ctx);
    const aim_targets a = aim_of(ctx, o);
    const bool busy = a.target_locked() != 0 || character_of(ctx, o).action_countdown() != 0;
    return busy && a.locked_target() == 0 ? 1 : 0;
}

GUEST_FUNCTION(0x8001f078, interaction_point_flag_query, () -> u32) {
    charge(ctx, 14);
    const u32 point = current_interact_point(ctx);
    // A zero point means there is none, so it is ruled out before its flags are read. The
    // near-point event must also be present, as a current point alone does not count.
    if (point == 0) return 0;
    if ((character_of(ctx, player_object(ctx)).events() & event_near_point) == 0) return 0;
    return (interact_point(ctx, point).flags() & interact_bits::owner_flag) != 0 ? 1 : 0;
}

GUEST_FUNCTION(0x8001f0c0, weapon_ready_moving_query, () -> u32) {
    charge(ctx, 12);
    const u32 o = current_object(ctx);
    // The moving flag is tested first, so the aim state is not read for an object standing still.
    return game_object(ctx, o).has_flags_d(flags_d_bits::moving) && aim_of(ctx, o).aiming() != 0 ? 1 : 0;
}
