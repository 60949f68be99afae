// A machine for the inventory screen's tests: the overlay machine with the
// screen's scripts (inert commands up to each next script), a binding table
// whose actions and the direct records are driven per frame, every item not
// owned, and the neighbours recorded.
#pragma once
#include "game/kernel/archive.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/binding_table.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/input_action.h"
#include "tests/game/main/hud/overlay_fixture.h"

// Sets up guest memory and recording stubs so that the inventory screen can be opened, fed input
// one frame at a time and closed. The constructor writes the scripts, bindings, items, player and
// hero first and calls inventory_init last, when these are in place. A test usually grants items
// with own(), calls open() and then drives the screen with frame() or press(). The heap walk at
// destruction compares the allocated blocks with live_blocks, so a test that closes the screen or
// changes page has to bring that count up to date.
struct inventory_machine : overlay_machine {
    static constexpr u32 bindings = 0x80166000, bound_records = 0x80166100;
    static constexpr u32 player = 0x80166800, character = 0x80166a00, hero = 0x80166c00, hero_block = 0x80166e00;
    static constexpr u32 inventory_layer = 0x80160800, inset_layer = 0x80167800;
    // Script, commands before its end marker.
    static constexpr std::pair<u32, u32> screen_scripts[] = {
        {inventory_base_script, 6}, {page_script_weapons, 19}, {page_script_items, 21}, {page_script_voice, 21},
        {page_script_texts, 19},    {page_script_inset, 14},   {inventory_highlight_script, 4}};

    // The references keep the stubs' recorded calls within reach, so tests can count them and read
    // their arguments.
    guest_stub& sounds = stub_at<sound_play>(0);
    // Returning inventory_layer makes the prepared render view the one the screen works with, so
    // its flags can be read at a known address.
    guest_stub& model_views = stub_at<hud_model_create>(inventory_layer);
    guest_stub& equip = stub_at<player_equip_weapon>(0);
    guest_stub& spawn = stub_at<spawn_template_set>(0);
    guest_stub& spawned = stub_at<object_spawn_from_template>(0);
    guest_stub& streams = stub_at<stream_stop>(0);
    guest_stub& clips = stub_at<voice_clip_play>(0);
    guest_stub& inset_show = stub_at<hud_model_view_show>(0);
    guest_stub& inset_hide = stub_at<hud_model_view_hide>(0);
    guest_stub& inset_rect = stub_at<hud_model_view_set_rect>(0);
    guest_stub& premultiply = stub_at<matrix_premultiply>(0);
    guest_stub& entries = stub_at<archive_entry_address>(0x80170000);
    guest_stub& instances = stub_at<model_instance_create>(0);  // set in the constructor
    guest_stub& items_made = stub_at<view_item_create>(0);
    guest_stub& nodes_freed = stub_at<draw_node_free>(0);
    guest_stub& cameras = stub_at<camera_find>(0);
    // Each created instance gets an address of its own, 0x40 apart: 0x80171000, then 0x80171040.
    // Tests rely on these to prepare an instance's fields before it is made.
    u32 next_instance = 0x80171000;

    inventory_machine() {
        view_at(inventory_layer);
        view_at(inset_layer);
        hud_inset_view.set(ctx, inset_layer);
        // The count leaves out the end marker, which goes at index n: the items page has commands
        // 0 to 20 and its marker at 21.
        for (const auto& [at, n] : screen_scripts) {
            for (u32 k = 0; k < n; ++k) command(at, k).set_word(15);
            command(at, n).set_word(overlay_command::end_opcode);
        }
        const u32 pages[5] = {page_script_weapons, page_script_items, page_script_voice, page_script_texts,
                              page_script_inset};
        for (u32 p = 0; p < 5; ++p) guest_write32(ctx, inventory_page_scripts + 4 * p, pages[p]);
        input_bindings.set(ctx, bindings);
        for (u32 slot = 0; slot < 14; ++slot)
            binding_table(ctx, bindings).set_action(slot, bound_records + input_action::record_size * slot);
        // A count of -1 means not owned, while 0 is still owned. Flags of 0 put the item in none
        // of the lists the tests build.
        for (u32 id = 0; id < item_count; ++id) {
            item_states(ctx, id).set_count(-1);
            item_definitions(ctx, id).set_flags(0);
        }
        game_object(ctx, player).set_character(character);
        player_object.set(ctx, player);
        game_object(ctx, hero).set_private_block(hero_block);
        hero_object.set(ctx, hero);
        instances.action = [this](guest_context& c) {
            c.v0() = next_instance;
            next_instance += 0x40;
        };
        call<inventory_init>(ctx);
    }

    input_action bound(u32 slot) { return input_action(ctx, bound_records + input_action::record_size * slot); }
    // One frame of input: the records named are pressed (on their first frame) or held.
    void frame(std::initializer_list<input_action> held = {}, bool first = false) {
        // Every record is released first, so a button held in the previous frame doesn't stay down
        // unless it is named again.
        for (u32 slot = 0; slot < 14; ++slot) bound(slot).set_state(0);
        for (u32 r = 0; r < 5; ++r) action_table(ctx, r).set_state(0);
        for (const auto& a : held) a.set_state((u16)(input_action_held | (first ? input_action_pressed : 0)));
        // The packet window is rewound each frame; otherwise a long run would fill it and shapes
        // would be refused.
        packet_write_ptr.set(ctx, packets);
        call<inventory_screen_update>(ctx);
    }
    // A press lasts one update and is released at once. The latch is left alone, so a test can
    // still see who claimed the button. Unlike frame(), this doesn't release the direct records
    // beforehand.
    void press(input_action a) {
        for (u32 slot = 0; slot < 14; ++slot) bound(slot).set_state(0);
        a.set_state(input_action_pressed | input_action_held);
        packet_write_ptr.set(ctx, packets);
        call<inventory_screen_update>(ctx);
        a.set_state(0);
    }
    input_action direct(u32 record) { return input_action(ctx, record); }

    // The flags choose the page list the item belongs to, and the stamp decides its place in lists
    // kept in pick-up order.
    void own(u32 id, u32 flags, s8 count, u16 stamp = 0) {
        item_definitions(ctx, id).set_flags(flags);
        item_states(ctx, id).set_count(count);
        item_states(ctx, id).set_stamp(stamp);
    }
    void open() {
        call<inventory_screen_open>(ctx);
        // The count is taken after opening, because the model block exists only if the page
        // entered has made one.
        live_blocks = 7 + (inventory_models(ctx) ? 1 : 0);
    }
    // Blocks expected while open: seven nodes and the model block of pages 0 and 1.
    void expect_open_blocks() { live_blocks = 7 + (inventory_models(ctx) ? 1 : 0); }
    inventory_screen_record screen() { return inventory_screen(ctx); }
    // Open is judged by the progress flag the rest of the game sees, not by the screen's own
    // record.
    bool is_open() { return (game_progress(ctx).flags() & 0x10) != 0; }
};
