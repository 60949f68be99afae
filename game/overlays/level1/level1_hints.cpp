// Level 1's help-hint handlers: each decides from the player's position,
// zones, nearby objects, weapon, inventory, character state and interaction
// point whether its hint comes up (probe), and while it is on screen whether
// it stays, which page it shows and whether it leaves for good.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/records/character_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/player_private_fields.h"

namespace {

constexpr s32 near_squared = 360000;  // 600 units: nearer counts
constexpr s32 object_a = 1656, object_b = 4682, inventory_query_object = 13040;
constexpr s32 pair_first = 1472, pair_second = 1474;
constexpr u32 zone_object_a = 30, zone_locked = 31, zone_crouch = 32;
constexpr u32 event_confirmed = 0x2000, event_point_used = 0x1000000;
constexpr u32 state_ledge = 0x400000, state_locked = 0x4000000, state_scope = 0x8000000,
              state_crouching = 0x40000000;
constexpr u32 pair_done = 0x1;          // entity flags B of the object that brought the pair hint up
constexpr u32 pair_status = 0x20;       // status flag that ends the pair hint's last page
constexpr u32 pair_page_kind = 0xf;     // low bits of the entry's flags: below 2 the short road
constexpr u32 weapon_first = 0, weapon_second = 1;
constexpr u32 item_level = 1, item_done = 147;
constexpr u32 item_level_shown = 4096;  // item 1's level from which its hint comes up
constexpr u8 item_done_bit = 0x2;
constexpr u32 binding_action = 0, binding_aim_lock = 5;
constexpr u16 action_pressed = input_action_pressed, action_held = input_action_held;
constexpr u32 scope_view_mode = 1;

// One handler call: the state, the entry, and the services it uses.
struct hint_call {
    // The state and entry are held by reference and the struct is built as a temporary for one
    // handler call, so it must not be kept after the handler returns.
    guest_context& ctx;
    const help_state_record& state;
    const help_hint& entry;
    // Only the probe value is told apart; any other mode is handled as the hint being on screen.
    u32 mode;

    bool probing() const { return mode == hint_mode::probe; }
    u32 frames() const { return state.shown_frames(); }
    u32 page() const { return state.hint_page(); }
    void show() const { call<help_hint_show>(ctx, (u32)entry.index()); }
    // The handlers pass 1 when the hint has served its purpose or its time is up, and 0 when the
    // player has merely lost the condition that brought it up.
    void dismiss(u32 mark) const { call<help_hint_dismiss>(ctx, state, mark); }
    // The page routine has no native body: it runs as the game's code.
    void set_page(u32 n) const { call_address(ctx, help_hint_page_entry, state.at, n); }

    // The player is looked up again on each use, so the helpers below keep working on the current
    // player even after a call into game code.
    game_object player() const { return game_object(ctx, player_object(ctx)); }
    character_record character() const { return character_record(ctx, player().character()); }
    bool state_bit(u32 bit) const { return (character().state() & bit) != 0; }
    bool event_bit(u32 bit) const { return (character().events() & bit) != 0; }
    // The zone search takes the address of the position, not its values, and a non-zero result
    // means the point lies in a zone of that kind.
    bool in_zone(u32 kind) const { return call<zone_find_at_point>(ctx, player().position_x_address(), kind) != 0; }
    interact_point point() const { return interact_point(ctx, current_interact_point(ctx)); }
    // With no current interaction point this is false whatever the bit. A caller looking for a
    // clear bit must therefore test for the point separately, as interaction_plain does.
    bool point_flag(u32 bit) const { return point().at != 0 && (point().flags() & bit) != 0; }
};

// Within 600 of the player's centre: the sum of the squared differences in
// 32-bit arithmetic, as the game adds them.
bool near_player(const hint_call& h, s32 x, s32 y, s32 z) {
    const game_object p = h.player();
    const u32 dx = (u32)(x - p.centre(0)), dy = (u32)(y - p.centre(1)), dz = (u32)(z - p.centre(2));
    // The comparison is strict: offsets of 360, 0 and 480 add up to exactly 360000 and do not
    // count as near, while 359, 0 and 480 do.
    return (s32)(dx * dx + dy * dy + dz * dz) < near_squared;
}

struct lookup_word_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);  // object_lookup: non-zero when a live object came back
    using guest_record::guest_record;
};

// The live object with the id, or 0 (an entity record alone is not live).
u32 live_object(guest_context& ctx, s32 id) {
    guest_frame_of<lookup_word_frame> frame(ctx);
    const u32 found = call<object_lookup>(ctx, (u32)id, lookup_flags::dying_counts, frame->kind_address());
    return frame->kind() != 0 ? found : 0;
}

bool object_near(const hint_call& h, u32 o) {
    // Rejecting 0 before the centre is read lets callers pass the result of live_object straight
    // in; a missing object is simply not near.
    if (o == 0) return false;
    const game_object t(h.ctx, o);
    return near_player(h, t.centre(0), t.centre(1), t.centre(2));
}

// ---- The handlers ---------------------------------------------------------------

void near_spot(const hint_call& h) {
    // Position matters only for the probe. Once up, the hint stays wherever the player goes and is
    // dismissed on the first call that sees more than 120 frames.
    if (h.probing()) {
        const long_vector spot(h.ctx, tovak1_image.address(tovak1_hint_spot));
        if (near_player(h, spot.x(), spot.y(), spot.z()))
            h.show();
    } else if (h.frames() > 120) {
        h.dismiss(1);
    }
}

// Teaches a step by step action on either of two objects. Page 0 waits for the aim lock binding,
// page 1 for a press of the action binding, and page 2 for a status flag that ends the hint.
void object_pair(const hint_call& h) {
    guest_context& ctx = h.ctx;
    // Tested ahead of the mode, so a finished pair is dismissed during a probe as well. A handler
    // word of 0 means no object has brought the hint up yet, and there is no entity to read.
    if (const u32 kept = h.entry.handler_word(); kept != 0 && (entity_record(ctx, kept).flags_b() & pair_done)) {
        h.dismiss(1);
        return;
    }
    u32 target_entity = 0;
    // The target counts only while the first weapon is selected, and only if its entity carries
    // one of the two ids; otherwise target_entity stays 0.
    if ((u32)weapon_inventory(ctx).current_weapon() == weapon_first) {
        const u32 t = player_private(ctx, h.player().private_block()).weapon_state().candidate();
        // An object without an entity record names no id.
        const u32 e = t != 0 ? game_object(ctx, t).entity() : 0;
        if (e != 0) {
            const s32 id = entity_record(ctx, e).id();
            if (id == pair_first || id == pair_second) target_entity = e;
        }
    }
    const bool on = target_entity != 0;
    if (h.probing()) {
        if (on) {
            h.show();
            // Written only when the hint comes up, so the word keeps naming that entity even if
            // the player later targets the other object of the pair.
            h.entry.set_handler_word(target_entity);
        }
        return;
    }
    if (!on) {
        h.dismiss(0);
    } else if (bound_action(ctx, binding_aim_lock).state() & action_held) {
        switch (h.page()) {
            // The low four bits of the entry's flags pick the route: 0x11 gives 1 and goes through
            // page 1, while 0x12 gives 2 and jumps to page 2 without asking for the action press.
            case 0: h.set_page((h.entry.flags() & pair_page_kind) < 2 ? 1 : 2); break;
            case 1:
                if (bound_action(ctx, binding_action).state() & action_pressed) h.set_page(2);
                break;
            case 2:
                if (call<status_flags_test>(ctx, pair_status) != 0) h.dismiss(1);
                break;
            default: break;
        }
    } else if (h.page() != 0) {
        // Letting go of aim lock starts the pages over, and the next hold chooses the route again.
        // The test above avoids calling the page routine on each frame already spent on page 0.
        h.set_page(0);
    }
}

void second_weapon(const hint_call& h) {
    guest_context& ctx = h.ctx;
    // An answer of -1 means the item is not owned, so 0 still counts as owned.
    const s32 owned = call<item_query>(ctx, (u32)(s32)weapon_table(ctx, weapon_second).item());
    if (h.probing()) {
        if (owned != -1) h.show();
        return;
    }
    const bool holding = (u32)weapon_inventory(ctx).current_weapon() == weapon_second;
    switch (h.page()) {
        case 0:
            // Page 0 lasts until the second weapon is in hand; if the player does not switch to
            // it, the frame limit retires the hint.
            if (holding) h.set_page(1);
            else if (h.frames() > 90) h.dismiss(1);
            break;
        case 1:
            // The confirm event and the frame limit come before the weapon test, so on frame 91
            // the hint goes for good even if the weapon has just been put away. Before that,
            // putting it away returns to page 0.
            if (h.event_bit(event_confirmed) || h.frames() > 90) h.dismiss(1);
            else if (!holding) h.set_page(0);
            break;
        default: break;
    }
}

// Leads the player through three steps with a live object: page 0 until it is held or in its zone,
// page 1 while something is held, and page 2 while the object is in the zone, until the ledge
// state is reached.
void near_object_a(const hint_call& h) {
    const u32 o = live_object(h.ctx, object_a);
    const bool near = object_near(h, o);
    // This asks where the object is, not where the player is. The test for 0 must come first
    // because the position is read from the object.
    const bool zoned = o != 0 && call<zone_find_at_point>(h.ctx, game_object(h.ctx, o).position_x_address(),
                                                           zone_object_a) != 0;
    if (h.probing()) {
        if (near) h.show();
        return;
    }
    const bool engaged = h.character().held_id() != 0;
    // Set only when a page finds nothing to change, so the distance check at the end cannot follow
    // a page change or a dismissal made in the same call.
    bool last_step = false;
    switch (h.page()) {
        case 0:
            if (engaged) h.set_page(1);
            else if (zoned) h.set_page(2);
            else last_step = true;
            break;
        case 1:
            if (zoned) h.set_page(2);
            else if (engaged) last_step = true;
            else h.set_page(0);
            break;
        case 2:
            if (h.state_bit(state_ledge)) h.dismiss(1);
            else if (!zoned) h.set_page(1);
            else last_step = true;
            break;
        default: break;
    }
    // If the object disappears during page 2, near and zoned both turn false. The hint then steps
    // back to page 1, and to page 0 if nothing is held, before a later call dismisses it here.
    if (last_step && !near) h.dismiss(0);
}

void zone_locked_hint(const hint_call& h) {
    if (h.probing()) {
        if (h.in_zone(zone_locked)) h.show();
        return;
    }
    const bool locked = h.state_bit(state_locked);
    switch (h.page()) {
        case 0:
            // Leaving the zone dismisses the hint only from page 0 and only while the state is not
            // locked; once locked, the zone is no longer looked at.
            if (locked) h.set_page(1);
            else if (!h.in_zone(zone_locked)) h.dismiss(0);
            break;
        case 1:
            // Releasing the lock within the first 90 frames sends the hint back to page 0. After
            // that page 2 is up, where the same release completes it for good.
            if (!locked) h.set_page(0);
            else if (h.frames() > 90) h.set_page(2);
            break;
        case 2:
            if (!locked) h.dismiss(1);
            break;
        default: break;
    }
}

void interaction_plain(const hint_call& h) {
    if (h.probing()) {
        // The separate test for a point is needed because point_flag is also false when there is
        // none. Points with prompt_b set are left to interaction_marked, so the two probes do not
        // both accept the same point.
        if (h.point().at != 0 && !h.point_flag(interact_bits::prompt_b)) h.show();
    } else if (h.event_bit(event_point_used)) {
        // Checked before the point's absence, so a point that is used and gone by the same call
        // still retires the hint with 1 rather than 0.
        h.dismiss(1);
    } else if (h.point().at == 0) {
        h.dismiss(0);
    }
}

void state_pages(const hint_call& h) {
    // A probe does nothing, so this handler does not bring its own hint up; it only runs the pages
    // once the hint is on screen.
    if (h.probing()) return;
    const bool scope = h.state_bit(state_scope);
    switch (h.page()) {
        case 0:
            if (scope) h.set_page(1);
            else if (h.frames() > 90) h.dismiss(1);
            break;
        case 1:
            // The frame limit is tested before the state, so past 90 frames the hint is dismissed
            // even if the scope state has just ended.
            if (h.frames() > 90) h.dismiss(1);
            else if (!scope) h.set_page(0);
            break;
        default: break;
    }
}

void effect_counter(const hint_call& h) {
    if (h.probing()) {
        // Any armour above 0 brings the hint up. After that only time counts, and losing the
        // armour does not take it down.
        if (weapon_inventory(h.ctx).armour() > 0) h.show();
    } else if (h.frames() > 90) {
        h.dismiss(1);
    }
}

void item_level_hint(const hint_call& h) {
    if (h.probing()) {
        if (item_states(h.ctx, item_level).stamp() >= item_level_shown) h.show();
        return;
    }
    switch (h.page()) {
        case 0:
            // Both pages run on time alone: page 0 gives way after 60 frames, and page 1 ends the
            // hint after 90. The item's level is not checked again.
            if (h.frames() > 60) h.set_page(1);
            break;
        case 1:
            if (h.frames() > 90) h.dismiss(1);
            break;
        default: break;
    }
}

void interaction_flag(const hint_call& h) {
    const bool at_point = h.point_flag(interact_bits::opens_inventory);
    if (h.probing()) {
        if (at_point) h.show();
        return;
    }
    bool done = (item_states(h.ctx, item_done).flags() & item_done_bit) != 0;
    // There are two signs of being done: the flag bit on the item, or a non-zero answer to message
    // 0. The message is sent only when the bit is clear.
    if (!done) done = call<object_send_message>(h.ctx, inventory_query_object, 0u, 0u) != 0;
    // Done is tested before position, so a player who finishes and walks away in the same call
    // still gets the lasting dismissal.
    if (done) h.dismiss(1);
    else if (!at_point) h.dismiss(0);
}

void near_object_b(const hint_call& h) {
    if (h.probing()) {
        if (object_near(h, live_object(h.ctx, object_b))) h.show();
    } else if (view_modes(h.ctx).requested() == scope_view_mode) {
        // Asking for the scope view completes the hint whatever the distance, and the object is
        // not even looked up on that path.
        h.dismiss(1);
    } else if (!object_near(h, live_object(h.ctx, object_b))) {
        h.dismiss(0);
    }
}

void zone_crouch_hint(const hint_call& h) {
    if (h.probing()) {
        // The zone is tested only here. On screen, walking out does not dismiss the hint; it ends
        // by running out of time on either page.
        if (h.in_zone(zone_crouch)) h.show();
        return;
    }
    const bool crouching = h.state_bit(state_crouching);
    switch (h.page()) {
        case 0:
            if (crouching) h.set_page(1);
            else if (h.frames() > 90) h.dismiss(1);
            break;
        case 1:
            if (!crouching) h.set_page(0);
            else if (h.frames() > 90) h.dismiss(1);
            break;
        default: break;
    }
}

void interaction_marked(const hint_call& h) {
    if (h.probing()) {
        if (h.point_flag(interact_bits::prompt_b)) h.show();
    } else if (h.point().at == 0) {
        // A missing point has to be ruled out before the next branch, which reads the point's
        // flags without a check of its own.
        h.dismiss(0);
    } else if (h.point().flags() & interact_bits::used) {
        h.dismiss(1);
    }
}

}  // namespace

// Each use defines one overlay function at name::offset, charges its cost once whatever path is
// taken, and passes the arguments on as a single hint_call. A new hint needs a handler above and a
// declared name with an offset.
#define QEL_TOVAK1_HINT_BODY(name, handler, cost)                                                         \
    GUEST_OVERLAY_FUNCTION(tovak1, name::offset, name, (help_state_record state, help_hint entry, u32 mode) -> void) { \
        charge(ctx, cost);                                                                                \
        handler(hint_call{ctx, state, entry, mode});                                                      \
    }
QEL_TOVAK1_HINT_BODY(hint_near_spot, near_spot, 24)
QEL_TOVAK1_HINT_BODY(hint_object_pair, object_pair, 40)
QEL_TOVAK1_HINT_BODY(hint_second_weapon, second_weapon, 30)
QEL_TOVAK1_HINT_BODY(hint_near_object_a, near_object_a, 50)
QEL_TOVAK1_HINT_BODY(hint_zone_locked, zone_locked_hint, 30)
QEL_TOVAK1_HINT_BODY(hint_interaction_plain, interaction_plain, 20)
QEL_TOVAK1_HINT_BODY(hint_state_pages, state_pages, 24)
QEL_TOVAK1_HINT_BODY(hint_effect_counter, effect_counter, 12)
QEL_TOVAK1_HINT_BODY(hint_item_level, item_level_hint, 20)
QEL_TOVAK1_HINT_BODY(hint_interaction_flag, interaction_flag, 30)
QEL_TOVAK1_HINT_BODY(hint_near_object_b, near_object_b, 40)
QEL_TOVAK1_HINT_BODY(hint_zone_crouch, zone_crouch_hint, 30)
QEL_TOVAK1_HINT_BODY(hint_interaction_marked, interaction_marked, 20)
#undef QEL_TOVAK1_HINT_BODY
