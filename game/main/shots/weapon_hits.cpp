// Weapon hits: one hit of a weapon's damage row on an object (hit message,
// hit tally of the weapon's item, knock-back), the damage event of the shot
// sweep, and the player's aim target.
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/long_vector.h"
#include "game/records/player_private_fields.h"
#include "game/records/weapon_damage_row.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

// A hit reaches its target in one of two ways, both starting from the damage row that the weapon
// number and column select. The direct hit sends a hit message, advances the weapon item's tally
// and may push the target away; the sweep's damage event carries the same damage but neither
// tallies nor pushes. Both name the current object as the source, so they must run while the
// attacker is the current object. The aim pick stands apart and only reads the player's state.
struct knock_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, direction, 16);
    using guest_record::guest_record;
};

// Only the low 16 bits select the entry, so a word with a column packed in its high half still
// finds the right weapon.
weapon_definition weapon_entry(guest_context& ctx, u32 weapon) {
    return table_entry<weapon_definition>(ctx, weapon_table.address, weapon & 0xffff);
}

weapon_damage_row damage_row(guest_context& ctx, const weapon_definition& w, u32 column) {
    return table_entry<weapon_damage_row>(ctx, w.damage_rows(), column & 0xffff);
}

// The weapon item's hit tally counts up to tally_full; the hit that fills it
// pushes the item's message. The item index comes from the game data: one
// outside the item tables names no tally, so nothing is counted.
void tally_advance(guest_context& ctx, const weapon_definition& w) {
    const s32 item = w.item();
    if (item < 0 || (u32)item >= item_states.count) {
        log_printf("weapon hit: weapon item %d outside the item tables, no tally\n", item);
        return;
    }
    const item_state state = item_states(ctx, (u32)item);
    // A full tally returns early, so the message is pushed once, by the hit that fills it, and not
    // again while the tally stays full.
    if (state.stamp() >= tally_full) return;
    const u16 sum = (u16)(state.stamp() + w.hit_tally());
    if (sum < tally_full) {
        state.set_stamp(sum);
        return;
    }
    // The sum may overshoot, so the limit is stored instead of it.
    state.set_stamp(tally_full);
    const u32 value = item_definitions(ctx, (u32)item).message_value();
    call<message_queue_push>(ctx, tally_full_text, tally_full_parameter, (u32)guest_read16(ctx, value));
}

}  // namespace

GUEST_FUNCTION(0x8006c42c, weapon_hit_apply, (game_object target, short_vector point, u32 weapon, u32 column) -> void) {
    charge(ctx, 40);
    const weapon_definition w = weapon_entry(ctx, weapon);
    const weapon_damage_row row = damage_row(ctx, w, column);

    const damage_message m = hit_damage_message(ctx);
    m.set_flags(0);
    m.set_damage(row.amount());
    m.set_damage_class(row.damage_class());
    m.set_impact_xy(point.xy_word());
    m.set_impact_z((u16)point.z());
    m.set_info((u16)weapon);
    call<object_post_hit>(ctx, current_object(ctx), target, m);

    tally_advance(ctx, w);

    const u16 strength = row.knock_back();
    // The message and the tally are already done here; a target without motion or a row without
    // knock-back only skips the push.
    if (target.motion() == 0 || strength == 0) return;
    guest_frame_of<knock_frame> frame(ctx);
    const long_vector d = frame->direction();
    d.set_x((s32)target.aim_point(0) - point.x());
    // Dropping the height difference keeps the push level. The direction runs from the hit point
    // to the target's aim point, so the target moves away from where it was struck.
    d.set_y(0);
    d.set_z((s32)target.aim_point(2) - point.z());
    call<vector_normalize>(ctx, d, d);
    call<object_push>(ctx, target, d.x() * (s32)strength, 0, d.z() * (s32)strength, 1u, 0);
}

GUEST_FUNCTION(0x8006c5d8, weapon_damage_event_post,
               (game_object target, short_vector point, u32 weapon, u32 column) -> void) {
    charge(ctx, 30);
    const weapon_definition w = weapon_entry(ctx, weapon);
    const weapon_damage_row row = damage_row(ctx, w, column);
    const object_event e = event_scratch(ctx);
    e.set_type(event_type::damage);
    e.set_source(current_object(ctx));
    e.set_info((u16)weapon);
    // Class and amount share one word, class in the high half: class 2 with amount 30 gives
    // 0x0002001e.
    e.set_value((u32)row.damage_class() << 16 | row.amount());
    e.set_first_xy(point.xy_word());
    e.set_first_z((u16)point.z());
    call<object_event_post>(ctx, e, target);
}

// Returns the target object or 0, and 0 whenever the character is in the scope state, whatever the
// aim flags say.
GUEST_FUNCTION(0x8006c3c4, aim_target_pick, () -> u32) {
    charge(ctx, 20);
    const game_object hero(ctx, hero_object(ctx));
    if ((character_record(ctx, hero.character()).state() & character_state::scope) != 0) return 0;
    const aim_targets state = player_private(ctx, hero.private_block()).weapon_state();
    // Either flag alone is enough to go on.
    if ((state.flags() & (aim_bits::free_aim | aim_bits::target_ahead)) == 0) return 0;
    const u32 held = state.locked_target();
    // A locked target wins over the candidate, which may itself be 0.
    return held != 0 ? held : state.candidate();
}
