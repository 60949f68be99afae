// The player's action tables: each frame the entries whose test asks for
// their action are applied, with buffering, latching, the weapon checks and
// the few actions that act at once.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/characters_internal.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/action_entry.h"
#include "game/records/entity_record.h"
#include "game/records/held_weapon_private_fields.h"
#include "game/records/input_action.h"
#include "game/records/mesh_instance.h"
#include "game/records/player_private_fields.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// Each mask is a single bit and player_action_apply switches on the whole value, so an entry whose
// mask combines two bits gets no special handling and is merely recorded.
constexpr u32 mask_effect_hud = 1, mask_push_off = 2, mask_effect_spawn = 0x800, mask_check_a = 0x2000,
              mask_check_b = 0x4000, mask_crouch = 0x40000000, mask_stand = 0x80000000;
constexpr u32 refuse_weapon_actions = 0x1;  // character events
constexpr u8 aux_after_push_off = 3;
constexpr u32 effect_shows_hud = 1;         // flag of the effect mesh record
constexpr u16 type_launcher = 44, type_thrower = 45, type_caster = 46;
constexpr u32 max_table_entries = 256;      // tables in the executable are far shorter

// The checks the weapon jump tables name.
enum : u32 {
    // These values are compared with the word read from the check tables and are not called. A
    // word that matches none of them is logged and the action refused.
    k1 = 0x800543b8, k2 = 0x800543d4, k3 = 0x80054404, k4 = 0x80054468, k5 = 0x80054484, k6 = 0x800544a0,
    k7 = 0x8005450c, k8 = 0x80054528, k9 = 0x80054550, k10 = 0x800545ac, k11 = 0x80054608,
};

// Decides whether the current weapon allows the action. The refusing event is tested first, then
// any weapon number above 5 passes without a table lookup. The number is unsigned here, so -1
// becomes 0xffffffff and passes too.
bool weapon_check(guest_context& ctx, const game_object& o, const character_record& r, bool check_b) {
    if (r.events() & refuse_weapon_actions) return false;
    const weapon_inventory_record inv = weapon_inventory(ctx);
    const u32 w = (u32)inv.current_weapon();
    if (w > 5) return true;
    const u32 code = check_b ? weapon_check_b_table(ctx, w) : weapon_check_a_table(ctx, w);
    const u32 child = o.child_link();
    // Without a held child the type becomes 0xffff, which matches none of the three weapon types,
    // and child_private is read only behind a child != 0 test.
    const u16 type = child != 0 ? entity_record(ctx, game_object(ctx, child).entity()).type() : 0xffff;
    const held_weapon_private child_private(ctx, child != 0 ? game_object(ctx, child).private_block() : 0);
    switch (code) {
    case k1: return child != 0 && inv.ammo_34() >= 1;
    case k2:
        if (r.state() & character_state::scope) return false;
        // This check has a side effect: when it passes, the character also leaves the crouch.
        r.set_state(r.state() & ~character_state::crouching);
        return true;
    case k3:
        if (child != 0 && inv.ammo_24() > 0) return true;
        // Word 0 of the binding table: the input_action of the first button.
        if (bound_action(ctx, 0).state() & input_action_pressed) {
            call<sound_play>(ctx, weapon_refused_sound, 0, 0, 0, 0);
        }
        return false;
    case k4: return child != 0 && inv.ammo_32() >= 1;
    case k5: return child != 0 && inv.ammo_30() >= 1;
    case k6: return child != 0 && inv.ammo_28() >= 1;
    case k7: return !(r.state() & character_state::crouching);
    case k8: return child != 0 && inv.loaded_rounds() != 0;
    case k9:
        return child != 0 && type == type_launcher && inv.ammo_32() > 0 &&
               !(child_private.launcher_flags() & 0x10);
    case k10:
        if (child != 0 && type == type_thrower && inv.ammo_30() > 0) return true;
        // The ready bit is enough for any child type, even with no ammunition left.
        return child != 0 && (child_private.ready_flags() & 1);
    case k11: return child != 0 && type == type_caster && inv.ammo_28() >= 1;
    default:
        log_printf("player_action_apply: weapon %u has an unknown check %08x, refused\n", w, code);
        return false;
    }
}

void table_pass(guest_context& ctx, const game_object& o, const character_record& r, u32 table) {
    if (table == 0) return;
    const u16 keep = r.action_flag_mask();
    // A zero mask means that all entry flags stay as they are, not that all are cleared. Otherwise
    // the flags are trimmed over the whole table before the first entry is judged.
    if (keep != 0)
        for (u32 i = 0; i < max_table_entries && table_entry<action_entry>(ctx, table, i).mask() != 0; ++i) {
            const action_entry e = table_entry<action_entry>(ctx, table, i);
            e.set_flags(e.flags() & keep);
        }
    for (u32 i = 0; i < max_table_entries; ++i) {
        const action_entry e = table_entry<action_entry>(ctx, table, i);
        charge(ctx, 14);
        if (e.mask() == 0) return;
        // The state is read again for each entry because player_action_apply adds the applied mask
        // to it. An entry that crouches (0x40000000) can therefore shut out a later one in the
        // same pass whose excluding bits contain that value.
        const u32 state = player_state_now(ctx);
        const bool pending = (e.flags() & action_flag::pending) != 0;
        // A pending entry has already passed its test, so the required bits are not asked for
        // again, but the excluding and blocked masks still hold it back.
        if (!pending && e.required() != 0 && (state & e.required()) != e.required()) continue;
        if (state & e.excluding()) continue;
        if (e.mask() & player_blocked_mask(ctx)) continue;
        if (!pending) {
            // A test that fails clears the latch, so a latching action can fire again only after
            // its test has failed at least once.
            if (call_address(ctx, e.test(), e.at, r.at) != 0)
                call<player_action_apply>(ctx, o, e);
            else
                e.set_flags(e.flags() & ~action_flag::latched);
        } else if (!(e.mask() & state)) {
            // A buffered action runs once its own bit has left the state. The pending flag is
            // dropped afterwards even if the weapon check refused it, so it gets one try.
            call<player_action_apply>(ctx, o, e);
            e.set_flags(e.flags() & ~action_flag::pending);
        }
    }
    log_printf("player actions: table %08x has no end entry\n", table);
}
}  // namespace

void player_action_table_pass(guest_context& ctx, const game_object& o, const character_record& r) {
    // The scope state picks one of two general tables, then the weapon's own table follows. The
    // second pass sees the state bits that the first one added.
    table_pass(ctx, o, r, (player_state_now(ctx) & character_state::scope) ? scope_action_table : player_action_table);
    // The weapon number comes from saved games too: past 6 it reads as none.
    const u32 w = (u32)weapon_inventory(ctx).current_weapon();
    table_pass(ctx, o, r, weapon_table(ctx, w > no_weapon ? no_weapon : w).action_table());
}

GUEST_FUNCTION(0x8005426c, player_action_apply, (game_object o, action_entry e) -> void) {
    charge(ctx, 30);
    if (o.character() == 0) {
        log_printf("player_action_apply: object %08x has no character record\n", o.at);
        return;
    }
    const character_record r(ctx, o.character());
    const u32 mask = e.mask();
    if (mask & player_state_now(ctx)) {
        // An action still in progress is not applied twice; it is queued if the entry is
        // bufferable. A latched entry is not queued, so a test that keeps passing does not pile up
        // a repeat.
        if ((e.flags() & (action_flag::bufferable | action_flag::latched)) == action_flag::bufferable)
            e.set_flags(e.flags() | action_flag::pending);
        return;
    }
    if (e.flags() & action_flag::latched) return;
    // The latch is set before the weapon check, so a refused action also stays latched until its
    // test fails in table_pass.
    if (e.flags() & action_flag::latching) e.set_flags(e.flags() | action_flag::latched);
    switch (mask) {
    case mask_check_a:
    case mask_check_b:
        // Returning here skips the two writes at the end, so a refused action leaves no trace in
        // the events or the player state.
        if (!weapon_check(ctx, o, r, mask == mask_check_b)) return;
        r.set_weapon_action_id(e.action_id());
        break;
    case mask_push_off:
        if (r.state() & character_state::climbing) {
            // The value 3 covers the bits that character_select_animation tests to restart its
            // chosen animations.
            o.set_anim_request_flags(aux_after_push_off);
            o.set_flags_d(o.flags_d() & ~flags_d_bits::aim_moving);
            call<wall_climb_set>(ctx, 0);
            // The push goes against the stored normal, scaled by 512: a component of 100 gives
            // -51200. The normal is read after wall_climb_set, so that call must leave it intact.
            call<object_push>(ctx, o.at, (u32)(-(s32)r.climb_normal(0) << 9), (u32)(-(s32)r.climb_normal(1) << 9),
                              (u32)(-(s32)r.climb_normal(2) << 9), 2, 1);
        }
        break;
    case mask_effect_hud: {
        const u32 mesh = o.private_block() != 0 ? player_private(ctx, o.private_block()).effect_mesh() : 0;
        if (mesh != 0 && (mesh_instance(ctx, mesh).flags() & effect_shows_hud)) call<player_effect_hud_refresh>(ctx);
        break;
    }
    case mask_effect_spawn: call<player_effect_object_spawn>(ctx); break;
    case mask_crouch: r.set_state(r.state() | character_state::crouching); break;
    case mask_stand: r.set_state(r.state() & ~character_state::crouching); break;
    default: break;
    }
    r.set_events(r.events() | mask);
    // The events tell the rest of the frame what happened, while the bit in the player state is
    // what stops the same action from being applied again at the top of this function.
    player_state_now.set(ctx, player_state_now(ctx) | mask);
}

GUEST_FUNCTION(0x800541f8, player_action_trigger, (u32 n) -> void) {
    // Only the low five bits of n count, so 33 selects the same bit as 1. Entries must equal that
    // bit exactly, and the loop goes on after a match, so several entries can fire.
    const u32 bit = 1u << (n & 31);
    charge(ctx, 10);
    for (u32 i = 0; i < max_table_entries; ++i) {
        const action_entry e = table_entry<action_entry>(ctx, player_action_trigger_table, i);
        charge(ctx, 6);
        if (e.mask() == 0) return;
        if (e.mask() == bit) call<player_action_apply>(ctx, player_object(ctx), e);
    }
}
