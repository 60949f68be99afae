// The inventory screen: a full-screen page over the paused game with five
// pages (weapons, items, voice recordings, texts, the 3-D inset view). This
// file opens and closes it, runs its common per-frame input and page
// switching, enters and leaves pages and builds a page's item list.
#include "game/library/clib.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/main/hud/inventory.h"
#include "game/main/hud/inventory_internal.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/render_view.h"

namespace {
constexpr u32 flow_inventory = 0x10;     // game_flow flags
constexpr u32 suppress_inventory = 0x80;  // hud_flags
// Both bits are set and cleared together, so the game stays paused exactly as long as this screen
// marks itself open.
constexpr u32 progress_open = progress_bits::paused | progress_bits::inventory_open;
constexpr u32 interact_takes_items = 0x2;
constexpr u32 camera_inventory = 0x20;
constexpr u16 hero_inventory = 0x40;
// Commands of the items page script that are skipped while an interaction point holds the screen
// on that page.
constexpr u32 locked_commands[4] = {8, 10, 11, 12};
constexpr s32 history_cleared = -1000;

// The words the screen writes in the records of its neighbours.
struct hero_private : guest_record {
    static constexpr u32 record_size = 268;
    GUEST_FIELD(u16, inventory_bits, 264);
    using guest_record::guest_record;
};
struct found_camera : guest_record {
    static constexpr u32 record_size = 104;
    GUEST_FIELD(u32, flags, 100);
    using guest_record::guest_record;
};

// Changes only its own bit and keeps the others in the word, which belongs to the hero's private
// block.
void hero_mark(guest_context& ctx, bool on) {
    const game_object o(ctx, hero_object(ctx));
    const hero_private p(ctx, o.private_block());
    p.set_inventory_bits(on ? p.inventory_bits() | hero_inventory : p.inventory_bits() & ~hero_inventory);
}

void camera_mark(guest_context& ctx, bool on) {
    const u32 cam = call<camera_find>(ctx, 0x800f0924u);
    // When no camera is found there is nothing to mark, and opening or closing carries on.
    if (!cam) return;
    const found_camera c(ctx, cam);
    c.set_flags(on ? c.flags() | camera_inventory : c.flags() & ~camera_inventory);
}

void view_hidden(guest_context& ctx, bool hidden) {
    const render_view v(ctx, inventory_view(ctx));
    v.set_flags(hidden ? v.flags() | 1 : v.flags() & ~1u);
}

// Accepts 0, so closing can free nodes that were never started. The caller has to clear its stored
// word afterwards.
void free_node(guest_context& ctx, u32 node) {
    if (node) call<list_node_unlink_free>(ctx, node);
}

// Keeps a remembered selection inside a list that may have shrunk: 5 with 3 entries becomes 2.
// With an empty list a selection of 0 or more becomes -1. The list pages return before indexing in
// that case, and the next entry raises it to 0.
s16 clamp_selection(s16 sel, u32 count) {
    if (sel < 0) return 0;
    return (s16)(sel < (s32)count - 1 ? sel : (s32)count - 1);
}

// Page-switch auto-repeat: a move on the first frame held, the next 5
// frames later, then every 3 frames.
bool page_repeat(guest_context& ctx, u32 record, bool right) {
    const input_action a(ctx, record);
    auto& countdown = right ? page_right_countdown : page_left_countdown;
    auto& delay = right ? page_right_delay : page_left_delay;
    if (inventory_may_take(a) && (a.state() & input_action_held)) {
        a.set_latch(inventory_claim);
        // At rest the countdown is 0 and the delay 4. The first held frame wraps 0 to 255, moves
        // and reloads 4, so the next wrap comes 5 frames later. The delay is 2 from then on, which
        // gives a move every 3 frames.
        const u8 c = (u8)(countdown(ctx) - 1);
        countdown.set(ctx, c);
        if (c != 255) return false;
        countdown.set(ctx, delay(ctx));
        delay.set(ctx, 2);
        return true;
    }
    // Letting go, or another taker's claim on the input, restores the resting values, so the next
    // hold moves at once.
    countdown.set(ctx, 0);
    delay.set(ctx, 4);
    return false;
}

void history_clear(guest_context& ctx) {
    const input_action h(ctx, history_action);
    for (u32 i = 0; i < 4; ++i) h.set_press_frames(i, history_cleared);
    h.set_release_frame(history_cleared);
}
}  // namespace

// A latch of 0 means nobody has taken the input. Accepting the screen's own claim too lets the
// update and the page both test one press in the same frame.
bool inventory_may_take(const input_action& a) { return a.latch() == 0 || a.latch() == inventory_claim; }

bool inventory_pressed(guest_context& ctx, u32 binding) {
    const input_action a = bound_action(ctx, binding);
    if (!inventory_may_take(a) || !(a.state() & input_action_pressed)) return false;
    // The claim is written only for a press that is really taken, so an idle input stays free for
    // others.
    a.set_latch(inventory_claim);
    return true;
}

bool inventory_held(guest_context&, const input_action& a) {
    if (!inventory_may_take(a) || !(a.state() & input_action_held)) return false;
    a.set_latch(inventory_claim);
    return true;
}

void inventory_sound(guest_context& ctx, u32 sound) { call<sound_play>(ctx, sound, 0u, 0u, 0u, 0); }

bool inventory_is_open(guest_context& ctx) {
    return (game_progress(ctx).flags() & progress_bits::inventory_open) != 0;
}

// The result refers to the script's record itself, not to a running node, so edits last beyond
// closing. This is why inventory_screen_close must undo the commands skipped by a locked opening.
overlay_command inventory_command(guest_context& ctx, u32 script, u32 k) {
    return overlay_command(ctx, script + overlay_command::record_size * k);
}

void inventory_node_hidden(guest_context& ctx, u32 node, bool hidden) {
    if (!node) return;
    const overlay_node n(ctx, node);
    n.set_flags(hidden ? n.flags() | overlay_node::hidden : n.flags() & ~overlay_node::hidden);
}

GUEST_FUNCTION(0x80047644, inventory_init, () -> void) {
    charge(ctx, 20);
    // Zeroing the record leaves page 0 selected and the node words at 0, which free_node and
    // inventory_node_hidden treat as absent.
    call<mem_fill>(ctx, inventory_screen.address, 0u, inventory_screen_record::record_size);
    inventory_view.set(ctx, call<hud_model_create>(ctx, hud_model_descriptor(ctx, inventory_view_descriptor),
                                                   inventory_view_handles(ctx)));
    last_acquired_item.set(ctx, -1);
}

GUEST_FUNCTION(0x80047700, inventory_shutdown, () -> void) {
    charge(ctx, 8);
    call<hud_model_destroy>(ctx, inventory_view(ctx), inventory_view_handles(ctx));
}

GUEST_FUNCTION(0x80047c5c, inventory_screen_open, () -> void) {
    charge(ctx, 60);
    // A second open would start new scripts and overwrite the stored nodes, and then the first set
    // could no longer be freed.
    if (inventory_is_open(ctx)) return;
    const inventory_screen_record s = inventory_screen(ctx);
    const u32 point = current_interact_point(ctx);
    // An interaction point that takes items locks the screen: it opens on the items page, and page
    // switching is off until it closes.
    if (point && (interact_point(ctx, point).flags() & interact_takes_items))
        s.set_flags(s.flags() | inventory_bits::locked);
    game_flow(ctx).set_flags(game_flow(ctx).flags() | flow_inventory);
    hud_flags.set(ctx, hud_flags(ctx) | suppress_inventory);
    game_progress(ctx).set_flags(game_progress(ctx).flags() | progress_open);
    view_hidden(ctx, false);
    game_flow(ctx).set_world_mode(1);
    s.set_highlight_y_target(inventory_screen_record::layout_unset);
    constexpr s16 box[4] = {30, 15, 5, 3};
    // Box and target start equal, so the highlight box has no distance to travel when the screen
    // opens.
    for (u32 i = 0; i < 4; ++i) s.set_box(i, box[i]), s.set_box_target(i, box[i]);
    hero_mark(ctx, true);
    camera_mark(ctx, true);
    s.set_pending_part(-1);
    const u32 view = main_view(ctx);
    s.set_highlight_node(call<overlay_script_start>(ctx, inventory_highlight_script, view, 1u));
    // All five page scripts start together; the update then hides every page node except the
    // current one.
    for (u32 p = 0; p < 5; ++p)
        s.set_page_node(p, call<overlay_script_start>(ctx, guest_read32(ctx, inventory_page_scripts + 4 * p), view, 1u));
    s.set_base_node(call<overlay_script_start>(ctx, inventory_base_script, view, 1u));
    if (s.flags() & inventory_bits::locked) {
        s.set_page(inventory_page::items);
        for (u32 k : locked_commands) inventory_command(ctx, page_script_items, k).set_skipped(true);
    }
    // The page is not reset on closing, so an unlocked opening returns to the page last used.
    call<inventory_page_enter>(ctx, s.page());
}

// Closing twice (a use handler closes, then the items page would close
// again) must not free the nodes twice: only an open screen closes, and the
// node words are cleared as they are freed.
GUEST_FUNCTION(0x80047e68, inventory_screen_close, () -> void) {
    charge(ctx, 60);
    if (!inventory_is_open(ctx)) return;
    const inventory_screen_record s = inventory_screen(ctx);
    // The open bit goes first, and pages test it after calling a use handler to learn whether the
    // screen is gone.
    game_progress(ctx).set_flags(game_progress(ctx).flags() & ~progress_open);
    hud_flags.set(ctx, hud_flags(ctx) & ~suppress_inventory);
    view_hidden(ctx, true);
    game_flow(ctx).set_world_mode(0);
    game_flow(ctx).set_flags(game_flow(ctx).flags() & ~flow_inventory);
    hero_mark(ctx, false);
    camera_mark(ctx, false);
    // Panning on the inset page sets the locked bit too, so closing from there also clears it.
    // Showing commands that were not skipped changes nothing.
    if (s.flags() & inventory_bits::locked) {
        s.set_flags(s.flags() & ~inventory_bits::locked);
        for (u32 k : locked_commands) inventory_command(ctx, page_script_items, k).set_skipped(false);
    }
    s.set_pending_part(-1);
    free_node(ctx, s.base_node());
    s.set_base_node(0);
    free_node(ctx, s.highlight_node());
    s.set_highlight_node(0);
    for (u32 p = 0; p < 5; ++p) {
        free_node(ctx, s.page_node(p));
        s.set_page_node(p, 0);
    }
    // Frees what the current page holds, such as models or a playing voice stream. The page number
    // itself is kept for the next opening.
    call<inventory_page_leave>(ctx, s.page());
}

// Runs one frame in a fixed order: closing, page switching, rebuilding, node visibility, then the
// page itself. Closing returns early, so no page runs on freed nodes.
GUEST_FUNCTION(0x80048288, inventory_screen_update, () -> void) {
    charge(ctx, 60);
    const inventory_screen_record s = inventory_screen(ctx);
    if (last_acquired_item(ctx) != -1) last_acquired_item.set(ctx, -1);
    bool close = inventory_pressed(ctx, binding_inventory);
    // In pan mode back does not close the screen. The press is claimed here all the same, and
    // inset_page takes it again to leave the mode.
    if (!close && inventory_pressed(ctx, binding_back) && !(s.flags() & inventory_bits::pan)) close = true;
    if (close) {
        history_clear(ctx);
        inventory_sound(ctx, select_sound);
        call<inventory_screen_close>(ctx);
        return;
    }
    const s16 old = s.page();
    if (!(s.flags() & inventory_bits::locked)) {
        // page_repeat stands before the range test so that its countdown keeps running at the
        // first page too. With the tests swapped, the repeat timing would stop there.
        if (page_repeat(ctx, page_left_action, false) && s.page() > 0) s.set_page((s16)(s.page() - 1));
        if (page_repeat(ctx, page_right_action, true) && s.page() < 4) s.set_page((s16)(s.page() + 1));
    }
    // A refresh is handled as a change to the same page: leaving and entering again rebuilds the
    // list and the models after a use has altered the counts.
    if (s.page() != old || (s.flags() & inventory_bits::refresh)) {
        s.set_highlight_y_target(inventory_screen_record::layout_unset);
        s.set_flags(s.flags() & ~inventory_bits::refresh);
        inventory_sound(ctx, select_sound);
        // The old page is left before the new one is entered, since the weapons and items pages
        // share the same model calls and leaving frees what entering creates.
        call<inventory_page_leave>(ctx, old);
        call<inventory_page_enter>(ctx, s.page());
    }
    for (u32 p = 0; p < 5; ++p) inventory_node_hidden(ctx, s.page_node(p), true);
    if (s.page() >= 0 && s.page() < 5) inventory_node_hidden(ctx, s.page_node((u32)s.page()), false);
    // The highlight begins each frame hidden, and it stays so on pages that skip the highlight
    // step, such as the inset or one with an empty list.
    inventory_node_hidden(ctx, s.highlight_node(), true);
    inventory_page_run(ctx, s.page());
}

GUEST_FUNCTION(0x80047fc4, inventory_page_enter, (s16 page) -> void) {
    charge(ctx, 30);
    const inventory_screen_record s = inventory_screen(ctx);
    switch (page) {
    case inventory_page::weapons: {
        const u32 n = call<inventory_list_build>(ctx, 0x200u);
        s.set_page_count(0, (s16)n);
        // The weapons and voice pages drop a pending part, but the items page does not: a refresh
        // re-enters that page right after a first part is chosen, and the choice must survive.
        s.set_pending_part(-1);
        s.set_message_frames(0);
        call<inventory_models_create>(ctx);
        // Selects the weapon in hand by comparing use arguments, the same value
        // player_equip_weapon receives. With no match the first entry stays selected.
        s.set_selection_weapons(0);
        const u32 weapon = (u32)weapon_inventory(ctx).current_weapon();
        for (u32 i = 0; i < n; ++i) {
            charge(ctx, 8);
            if (item_definitions(ctx, inventory_list_items(ctx, i)).use_argument() == weapon) {
                s.set_selection_weapons((s16)i);
                break;
            }
        }
        return;
    }
    case inventory_page::items: {
        const u32 n = call<inventory_list_build>(ctx, 0x400u);
        s.set_page_count(1, (s16)n);
        s.set_selection_items(clamp_selection(s.selection_items(), n));
        inventory_command(ctx, page_script_items, 16).set_a(608);
        call<inventory_models_create>(ctx);
        return;
    }
    case inventory_page::voice: {
        const u32 n = call<inventory_list_build>(ctx, 0x800u);
        s.set_page_count(2, (s16)n);
        s.set_pending_part(-1);
        s.set_message_frames(0);
        s.set_selection_voice(clamp_selection(s.selection_voice(), n));
        return;
    }
    case inventory_page::texts: {
        const u32 n = call<inventory_list_build>(ctx, 0x100u);
        s.set_page_count(3, (s16)n);
        s.set_selection_texts(clamp_selection(s.selection_texts(), n));
        return;
    }
    case inventory_page::inset:
        // Starts the opening zoom from the beginning and recentres the map on each entry.
        s.set_zoom(0);
        for (u32 i = 0; i < 3; ++i) inset_map_centre.set(ctx, i, 0);
        s.set_flags(s.flags() & ~inventory_bits::pan);
        call<hud_model_view_show>(ctx);
        return;
    default: return;
    }
}

GUEST_FUNCTION(0x800481f0, inventory_page_leave, (s16 page) -> void) {
    charge(ctx, 12);
    const inventory_screen_record s = inventory_screen(ctx);
    switch (page) {
    case inventory_page::weapons:
    case inventory_page::items: call<inventory_models_free>(ctx); return;
    case inventory_page::voice:
        // The stream is stopped only if its state bit says so, so leaving the page without a clip
        // playing makes no call.
        if (stream_state(ctx) & 0x20) call<stream_stop>(ctx, 1u);
        return;
    case inventory_page::inset:
        s.set_flags(s.flags() & ~inventory_bits::pan);
        call<hud_model_view_hide>(ctx);
        return;
    default: return;
    }
}

GUEST_FUNCTION(0x8004aebc, inventory_list_build, (u32 mask) -> u32) {
    charge(ctx, 20);
    u32 count = 0;
    inventory_list_count.set(ctx, 0);
    for (u32 id = 0; id < item_count; ++id) {
        charge(ctx, 10);
        // An item must carry every bit of the mask, not just one of them.
        if ((item_definitions(ctx, id).flags() & mask) != mask) continue;
        // Only -1 is left out, so an item that is owned but empty still has its line in the list.
        if (call<item_query>(ctx, id) == -1) continue;
        inventory_list_items.set(ctx, count, (u8)id);
        inventory_list_count.set(ctx, ++count);
    }
    // Weapons keep the order of their ids, because their stamp is upgrade progress and not a
    // pick-up time.
    if ((mask & 0x200) || count < 2) return count;
    for (u32 i = 0; i + 1 < count; ++i)
        for (u32 j = i + 1; j < count; ++j) {
            charge(ctx, 8);
            const u8 a = inventory_list_items(ctx, i), b = inventory_list_items(ctx, j);
            // Sorts by exchange, earliest pick-up first. The strict comparison leaves equal times
            // unswapped.
            if (inventory_pick_up_frames(ctx, b) < inventory_pick_up_frames(ctx, a)) {
                inventory_list_items.set(ctx, i, b);
                inventory_list_items.set(ctx, j, a);
            }
        }
    return count;
}

s32 inventory_pick_up_frames(guest_context& ctx, u32 id) {
    const item_state st = item_states(ctx, id);
    // Rebuilds the time item_add split between stamp and the high half of flags, with the lowest 3
    // bits lost. Frame 1003 is stored as stamp 7 and nibble 13, which gives (7 * 16 + 13) * 8 =
    // 1000, so pick-ups within the same 8 frames compare equal.
    return (s32)((((u32)st.stamp() << 4) | ((u32)st.flags() >> 4)) << 3);
}
