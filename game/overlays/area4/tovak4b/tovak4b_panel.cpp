// Level 4b's button panel and hold button. The panel lights the button last
// pressed and tells the buttons' objects: message 1 to a newly selected one,
// message 0 to the one it replaces or to a selected one pressed again; the
// first press of a save plays that button's cutscene instead of message 1.
// The hold button raises the traffic's hold word and shows it lit until the
// traffic clears it.
//
// The light primitives are disc data: an index outside the panel mesh's
// primitives paints nothing (logged). A mesh that cannot be made leaves its
// word 0: nothing is attached or painted through it.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/records/button_panel_block.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4b_data;

// Kept in the entity record, not in the object's private block, so message 1 can switch the panel
// off with no object at hand and button_panel_create still finds it.
constexpr u32 off_bit = 0x10;
constexpr u32 first_press_mark = 126;  // level state byte: the panel's cutscene has played
constexpr s16 panel_depth_bias = -20;
constexpr s32 material_off = 2077, material_selected = 2084, material_held = 2074, material_free = 2076;
constexpr u32 click_sound = 0x800d34c0;
constexpr u32 hold_face = 1;
// The messages the panel receives, with the opposite sense to those it sends: here 0 switches on
// and 1 off, while a button's target gets 1 when selected and 0 when dropped.
constexpr u32 message_on = 0, message_off = 1, message_query = 2;

// Word k of a table of 4-byte entries in the level's image. Nothing checks k, so the caller must
// keep it below the table's length.
s32 table(guest_context& ctx, u32 offset, u32 k) { return (s32)guest_read32(ctx, tovak4b_image.address(offset + 4 * k)); }

button_panel_block panel_of(guest_context& ctx, u32 object) {
    return button_panel_block(ctx, game_object(ctx, object).private_block());
}

// Returns 0 on failure, and callers store that 0 as it is; the later tests of the mesh word rely
// on it. The view attachment happens here, so a mesh that is returned is already attached.
u32 mesh_made(guest_context& ctx, const game_object& o, u32 asset) {
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak4b_image.address(asset), o.placement().at);
    if (mesh != 0) call<mesh_instance_attach>(ctx, mesh, main_view(ctx), 0);
    else log_printf("button %08x: its mesh could not be made\n", o.at);
    return mesh;
}

// The index is unsigned, so a table word of -1 arrives as 0xffffffff and fails the same range test
// as one that is merely too large.
void paint(guest_context& ctx, u32 mesh, u32 prim, s32 material) {
    const mesh_instance m(ctx, mesh);
    if (prim >= m.primitive_capacity()) {
        log_printf("button mesh %08x: no primitive %u to light\n", mesh, prim);
        return;
    }
    tovak4b_primitive_paint(ctx, table_entry<mesh_primitive>(ctx, m.primitives(), prim), material);
}

// Changes just the disabled bit of a point and keeps its other flags, the used bit among them.
void points_disable(const button_panel_block& b, bool disable) {
    for (u32 k = 0; k < panel_buttons; ++k) {
        const interact_point p = b.point(k);
        p.set_flags(disable ? p.flags() | interact_bits::disabled : p.flags() & ~interact_bits::disabled);
    }
}

void click(guest_context& ctx) { call<sound_play>(ctx, click_sound, 0u, 0u, 0u, 0); }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4b, 0x963c, button_panel_create, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const button_panel_block b = panel_of(ctx, o.at);
    b.set_mesh(mesh_made(ctx, o, panel_asset));
    if (b.mesh() != 0) {
        mesh_instance(ctx, b.mesh()).set_depth_bias(panel_depth_bias);
        // The off state outlives the object in its entity, so a panel created while off must start
        // with its points disabled.
        const bool off = (entity_record(ctx, o.entity()).flags() & off_bit) != 0;
        for (u32 k = 0; k < panel_buttons; ++k) {
            call<interact_point_attach>(ctx, b.point(k), b.mesh(), (u32)table(ctx, panel_faces, k));
            if (off) b.point(k).set_flags(b.point(k).flags() | interact_bits::disabled);
        }
    }
    // Must come before the paint, which compares the selection with each index: -1 matches no
    // button and leaves them all in the off material.
    b.set_selected(-1);
    call<button_panel_paint>(ctx);
}

// Two buttons used in one frame are handled in index order, and the higher one ends up selected:
// with 0 and 2 used, 0 is selected first, then 0's target gets message 0 and 2 takes its place.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x973c, button_panel_update, () -> void) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    if ((entity_record(ctx, o.entity()).flags() & off_bit) != 0) return;
    const button_panel_block b = panel_of(ctx, o.at);
    for (u32 k = 0; k < panel_buttons; ++k) {
        charge(ctx, 6);
        if ((b.point(k).flags() & interact_bits::used) == 0) continue;
        // A press on the lit button toggles it off: with 1 selected, pressing 1 sends 0 to its
        // target and leaves -1, so a third press selects it afresh.
        if (b.selected() == (s8)k) {
            call<object_send_message>(ctx, table(ctx, panel_targets, k), 0u, 0u);
            b.set_selected(-1);
        } else {
            // The selection is -1 when nothing is lit; without this test it would index in front
            // of the target table.
            if (b.selected() >= 0 && b.selected() < (s8)panel_buttons)
                call<object_send_message>(ctx, table(ctx, panel_targets, (u32)b.selected()), 0u, 0u);
            b.set_selected((s8)k);
            // The button counts as selected even when the cutscene stands in for message 1, so
            // pressing it again still sends message 0. The mark is shared by the whole panel, not
            // held per button.
            if (level_state_table(ctx, first_press_mark) == 0) {
                level_state_table.set(ctx, first_press_mark, 1);
                call<cutscene_request_start>(ctx, (u32)table(ctx, panel_scenes, k));
            } else {
                call<object_send_message>(ctx, table(ctx, panel_targets, k), 1u, 0u);
            }
        }
        click(ctx);
        call<button_panel_paint>(ctx);
    }
}

// The points are unregistered even when no mesh was made. Clearing the mesh word keeps a later
// paint or a second release from using the released mesh.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x9898, button_panel_release, () -> void) {
    charge(ctx, 20);
    const button_panel_block b = panel_of(ctx, current_object(ctx));
    if (b.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.mesh());
        b.set_mesh(0);
    }
    for (u32 k = 0; k < panel_buttons; ++k) call<interact_point_unregister>(ctx, b.point(k));
}

// The entity's bit is the lasting state, and the points follow it only when an object exists.
// Unknown messages change nothing and answer 0.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x9904, button_panel_message,
                       (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 12);
    switch (message) {
        case message_on:
        case message_off: {
            const bool off = message == message_off;
            entity.set_flags(off ? entity.flags() | off_bit : entity.flags() & ~off_bit);
            if (object != 0) points_disable(panel_of(ctx, object), off);
            return 0;
        }
        case message_query: return entity.flags() & off_bit;  // 0x10 when off
        default: return 0;
    }
}

// Repaints the full set of buttons from the selection, so callers set the selection first and need
// not undo the old light themselves.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x99d8, button_panel_paint, () -> void) {
    charge(ctx, 20);
    const button_panel_block b = panel_of(ctx, current_object(ctx));
    if (b.mesh() == 0) return;
    for (u32 k = 0; k < panel_buttons; ++k)
        paint(ctx, b.mesh(), (u32)table(ctx, panel_prims, k), b.selected() == (s8)k ? material_selected : material_off);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x9acc, hold_button_create, () -> void) {
    charge(ctx, 24);
    const game_object o(ctx, current_object(ctx));
    const hold_button_block b(ctx, o.private_block());
    b.set_mesh(mesh_made(ctx, o, hold_button_asset));
    if (b.mesh() != 0) call<interact_point_attach>(ctx, b.point(), b.mesh(), hold_face);
    // Starting at 1 makes the first update with the hold word at 0 see a difference and paint the
    // button free, without a click.
    b.set_shown(1);
}

// The light follows the shared hold word and not the press itself, so it also goes out when
// route_step clears the word. Pressing while the word is already 1 changes nothing.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x9b84, hold_button_update, () -> void) {
    charge(ctx, 16);
    const hold_button_block b(ctx, game_object(ctx, current_object(ctx)).private_block());
    if ((b.point().flags() & interact_bits::used) != 0) traffic_hold_flag.set(ctx, 1);
    const s32 hold = traffic_hold_flag(ctx);
    if (b.shown() == hold) return;
    // Recorded even without a mesh; otherwise the difference would remain and the click would
    // repeat each frame while held.
    b.set_shown(hold);
    if (b.mesh() != 0) paint(ctx, b.mesh(), 0, hold != 0 ? material_held : material_free);
    if (hold != 0) click(ctx);
}
