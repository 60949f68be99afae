// Activation messages: the general on/off/lock handler, the spawn
// controller's and the spawn door's, each dispatching through its jump table
// in the executable's data. Known case addresses run here; any other entry
// runs as guest code.
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/spawn_private.h"

namespace {
namespace state_case {
// These are guest code addresses found in the jump table, not message numbers; the table in guest
// memory decides which message reaches which case.
constexpr u32 enable = 0x800971ec, disable = 0x80097204, enabled = 0x80097220, switch_on = 0x80097238,
              switch_off = 0x80097274, is_on = 0x80097284;
}
namespace controller_case {
constexpr u32 enable = 0x8009751c, refresh = 0x80097550, switch_on = 0x8009756c, flag_object = 0x8009758c,
              enabled = 0x800975a8, respawn = 0x800975d4, disable = 0x800975f8;
}
namespace door_case {
// The door reads the shared bits its own way: the disabled bit means open, and the on bit means
// held open.
constexpr u32 is_open = 0x80098444, is_held = 0x80098450, close = 0x8009845c, open = 0x80098488,
              open_and_hold = 0x8009849c, request = 0x800984b0, release = 0x800984c0, no_radius = 0x800984c8;
}
constexpr u32 controller_flag_e = 0x4000000;

// The flags word a message works on: the live object's flags A, else the entity's.
u32 flags_word(guest_context& ctx, u32 entity, u32 object) {
    // Returns an address, not a value, so a caller can read and rewrite the word in place. With a
    // live object the entity's own word is left untouched.
    return object != 0 ? game_object(ctx, object).flags_a_address() : entity_record(ctx, entity).flags_address();
}
void set_bits(guest_context& ctx, u32 word, u32 bits) { guest_store<u32>(ctx, word, guest_load<u32>(ctx, word) | bits); }
void clear_bits(guest_context& ctx, u32 word, u32 bits) { guest_store<u32>(ctx, word, guest_load<u32>(ctx, word) & ~bits); }

// The jump table's case for `message`, 0 when the message is past its end.
template <class Table>
u32 case_of(guest_context& ctx, Table table, u32 message) {
    // The bound is checked before the table is read. Each handler answers a result of 0 with a
    // plain 0, so a message past the end changes no activation state.
    return message < table.count ? table(ctx, message) : 0;
}

// An entry of no known case: the guest code at it, entered as the dispatch
// enters its cases.
u32 run_unknown(guest_context& ctx, u32 where, u32 entity, u32 object, u32 message, u32 a3) {
    // The last parameter takes the place of the message's argument: the general and door handlers
    // pass the flags word's address there, the controller passes its entity.
    return call_address(ctx, where, entity, object, message, a3);
}
}  // namespace

// Works on one word only, the object's or the entity's. The two queries return 0 or 1, while the
// three changes return 1 even when nothing changed.
GUEST_FUNCTION(0x800971b0, state_flags_command, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    (void)argument;
    const u32 w = flags_word(ctx, entity, object);
    const u32 where = case_of(ctx, state_flags_cases, message);
    switch (where) {
    case 0: return 0;
    case state_case::enable: clear_bits(ctx, w, activation_bits::disabled); return 1;
    case state_case::disable:
        // Disabling also drops the on bit, so a later enable leaves the thing off until it is
        // switched on again.
        set_bits(ctx, w, activation_bits::disabled);
        clear_bits(ctx, w, activation_bits::on);
        return 1;
    case state_case::enabled: return (guest_load<u32>(ctx, w) & activation_bits::disabled) == 0;
    case state_case::switch_on:
        // A disabled thing ignores the switch but still returns 1, so the caller can't tell from
        // the result whether it went on. The player is marked only when the switch took effect.
        if ((guest_load<u32>(ctx, w) & activation_bits::disabled) == 0) {
            set_bits(ctx, w, activation_bits::on);
            if (const u32 player = player_object(ctx))
                set_bits(ctx, game_object(ctx, player).flags_c_address(), activation_bits::player_touched);
        }
        return 1;
    case state_case::switch_off: clear_bits(ctx, w, activation_bits::on); return 1;
    case state_case::is_on:
        // Comparing both bits at once demands on set and disabled clear; with both set the answer
        // is 0.
        return (guest_load<u32>(ctx, w) & (activation_bits::disabled | activation_bits::on)) == activation_bits::on;
    default: return run_unknown(ctx, where, entity, object, message, w);
    }
}

// Unlike the general handler, this one changes the entity's word and the live object's together,
// so the state is kept in the entity record as well as in the object.
GUEST_FUNCTION(0x800974e8, spawn_controller_message, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    (void)argument;
    const entity_record e(ctx, entity);
    const u32 entity_word = e.flags_address();
    // Zero stands for no live object here; `both` and the enabled query test it before using the
    // address.
    const u32 object_word = object != 0 ? game_object(ctx, object).flags_a_address() : 0;
    auto both = [&](auto change, u32 bits) {
        change(ctx, entity_word, bits);
        if (object_word) change(ctx, object_word, bits);
    };
    auto refresh = [&] {
        // Only a live controller has a private block to flag; without one the refresh does
        // nothing, though the message still returns 1.
        if (object != 0) spawn_controller_private(ctx, game_object(ctx, object).private_block()).set_refresh(1);
    };
    const u32 where = case_of(ctx, spawn_controller_cases, message);
    switch (where) {
    case 0: return 0;
    case controller_case::enable:
        // Enable also clears bit 0 of the entity's state A. The disable case leaves that bit
        // alone, so the two are not exact opposites.
        e.set_state_a(e.state_a() & ~1u);
        both(clear_bits, activation_bits::disabled);
        refresh();
        return 1;
    case controller_case::refresh: refresh(); return 1;
    // No test of the disabled bit here, unlike the general handler, and the result is 0 although
    // both words change.
    case controller_case::switch_on: both(set_bits, activation_bits::on); return 0;
    case controller_case::flag_object:
        if (object != 0) set_bits(ctx, game_object(ctx, object).flags_e_address(), controller_flag_e);
        return 0;
    case controller_case::enabled:
        // The live object's word wins when there is one; the entity's answers otherwise.
        return (guest_load<u32>(ctx, object_word ? object_word : entity_word) & activation_bits::disabled) == 0;
    case controller_case::respawn:
        // Nothing is spawned here: clearing the spawned bit and raising the manager's refresh bit
        // only leaves a request in shared state.
        e.set_flags(e.flags() & ~entity_bits::spawned);
        object_manager_flags.set(ctx, object_manager_flags(ctx) | manager_bits::spawn_refresh);
        return 1;
    case controller_case::disable: both(set_bits, activation_bits::disabled); return 0;
    default: return run_unknown(ctx, where, entity, object, message, entity);
    }
}

GUEST_FUNCTION(0x800983d8, state_flags_command_ext, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    (void)argument;
    const entity_record e(ctx, entity);
    const u32 w = flags_word(ctx, entity, object);
    const spawn_door_entity d(ctx, entity);
    const u16 door = d.door_flags();
    // The exchange comes before the table lookup, so a swapped door runs the other message's case,
    // and guest code for an unlisted entry also sees the exchanged number.
    if (door & spawn_door_bits::swap_open_close) {
        if (message == 2) message = 3;
        else if (message == 3) message = 2;
    }
    // Read once before any change. The two queries return the raw masked bit, so callers should
    // test for nonzero, not for 1.
    const u32 word = guest_load<u32>(ctx, w);
    const u32 where = case_of(ctx, spawn_door_cases, message);
    switch (where) {
    case 0: return 0;
    case door_case::is_open: return word & activation_bits::disabled;
    case door_case::is_held: return word & activation_bits::on;
    case door_case::close:
        // A held door refuses to close and returns 0. The general open_and_hold case sets this
        // bit, and release clears only door flags, not this one.
        if (word & activation_bits::on) return 0;
        clear_bits(ctx, w, activation_bits::disabled);
        return 1;
    case door_case::open: set_bits(ctx, w, activation_bits::disabled); return 1;
    case door_case::open_and_hold: set_bits(ctx, w, activation_bits::disabled | activation_bits::on); return 1;
    // Request and release touch only the 16-bit door flags in the entity; the open state in the
    // flags word stays as it was.
    case door_case::request: d.set_door_flags((u16)(door | spawn_door_bits::open_request)); return 1;
    case door_case::release: d.set_door_flags((u16)(door & ~(spawn_door_bits::open_request | spawn_door_bits::held))); return 1;
    case door_case::no_radius:
        // The radius lives in the object's private block and is set only for a live door, but
        // state B in the entity is filled with ones either way.
        if (object != 0) spawn_door_private(ctx, game_object(ctx, object).private_block()).set_radius(-1);
        e.set_state_b(~0u);
        return 1;
    default:
        // The four call arguments have no place for the entity once `w` takes the last one's role
        // in the dispatch, so these registers are loaded as the dispatch leaves them. The door
        // flags are those read on entry.
        ctx.r[reg_t0] = entity;
        ctx.r[reg_t1] = door;
        return run_unknown(ctx, where, entity, object, message, w);
    }
}

// Expects a current object that has an entity, since neither is tested before the script field is
// read.
GUEST_FUNCTION(0x80097454, current_entity_byte49_get, () -> u32) {
    return entity_record(ctx, game_object(ctx, current_object(ctx)).entity()).script();
}
