/*
 * Checks how an area is loaded and released, how the prompt before a level waits for buttons, how
 * checkpoint and world flags are stored, and how characters become two-byte codes and back. Where
 * order matters, recorders replace the neighbours and the sequence of calls is compared; one area
 * test instead runs the real archive, texture and sky code over hand-built data and looks at
 * memory and VRAM. Small helpers seed the shared tables, and prompt_machine plays the player with
 * prepared buttons and menu results. Each test builds its own machine, so guest memory doesn't
 * carry over.
 */
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/library/clib.h"
#include "game/library/gpu_lib.h"
#include "game/library/maths.h"
#include "game/library/vblank.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/area_entry.h"
#include "game/records/character_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/level_entry.h"
#include "game/records/sky_block.h"
#include "game/records/sky_descriptor.h"
#include "game/records/sky_record.h"
#include "game/records/texture_set.h"
#include "game/records/zone.h"
#include "tests/game/library/gpu_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 areas_at = 0x80100000, sky_at = 0x80100800;
// Hooks are called through addresses kept in the level record, so a test has to place a recorder
// at these addresses before it loads an area with hooks.
constexpr u32 level_hook = 0x80170000, unload_hook = 0x80170100;
constexpr s16 texture_entry = 12, data_entry = 13;

// Level 3, area 2, with both archive entries, a sky and a packet buffer size.
area_entry seed_area(guest_context& ctx, bool sky, bool hooks) {
    game_progress(ctx).set_level(3);
    game_progress(ctx).set_area(2);
    // The current area is found in two steps: level 3 of the level table gives the list of areas,
    // and element 2 of that list is the record filled in here.
    const level_entry level = level_table(ctx, 3);
    level.set_areas(areas_at);
    // 0 stands for no hook, and further down for no sky; loading and unloading then leave out the
    // matching calls.
    level.set_area_load_hook(hooks ? level_hook : 0);
    level.set_area_unload_hook(hooks ? unload_hook : 0);
    const area_entry area = table_entry<area_entry>(ctx, areas_at, 2);
    area.set_archive_entry(data_entry);
    area.set_texture_entry(texture_entry);
    area.set_sky_descriptor(sky ? sky_at : 0);
    area.set_packet_buffer_size(0x18000);
    return area;
}
}  // namespace

// The order of the steps and what each neighbour is handed, with and without
// the hooks and the sky; the group table is zeroed, the rest is left alone.
TEST(area, load_and_unload_steps) {
    for (const bool with : {true, false}) {
        game_machine m;
        guest_context& ctx = m.ctx;
        seed_area(ctx, with, with);
        // The table gets a non-zero pattern first, since memory that already held zeros would hide
        // a missing clear.
        for (u32 i = 0; i < entity_groups.count * entity_group::record_size; i += 4)
            poke32(entity_groups.address + i, 0x11111111);
        const u32 after_table = entity_groups.address_of(entity_groups.count);  // must be left alone
        poke32(after_table, 0x22222222);
        call_recorder rec;
        rec.watch_all({group_mask_clear::address, loading_screen_begin::address, loading_screen_load::address,
                       archive_entry_process::address, archive_entry_release::address, texture_set_trim::address,
                       loading_screen_finish::address, sky_setup::address, packet_buffers_free::address,
                       sky_clear::address, texture_set_release::address, rumble_stop_all::address, level_hook,
                       unload_hook});
        rec.watch(packet_buffers_alloc::address, 2);  // no memory: not looked at

        call<area_load>(ctx);
        // Each pair is a call and its first argument. Texture entry 12 is loaded, processed,
        // released and trimmed before data entry 13 is loaded, so the two file buffers aren't held
        // together. Entry 13 is not released here, because it stays in use until area_unload.
        std::vector<std::pair<u32, u32>> want = {
            {group_mask_clear::address, 0},      {level_hook, 0},
            {loading_screen_begin::address, 0},  {loading_screen_load::address, 12},
            {archive_entry_process::address, 12}, {archive_entry_release::address, 12},
            {texture_set_trim::address, 12},     {loading_screen_load::address, 13},
            {archive_entry_process::address, 13}, {loading_screen_finish::address, 1},
            {sky_setup::address, sky_at},        {packet_buffers_alloc::address, 0x18000},
        };
        // The later element has to go first: removing index 1 first would move sky_setup from 10
        // to 9, and the second erase would hit the packet buffer call.
        if (!with) want.erase(want.begin() + 10), want.erase(want.begin() + 1);
        std::vector<std::pair<u32, u32>> got;
        for (const auto& c : rec.calls) {
            // A function without arguments finds whatever was last left in a0, so that value is
            // replaced by 0 before the comparison.
            const bool takes_none = c.address == group_mask_clear::address || c.address == level_hook;
            got.push_back({c.address, takes_none ? 0 : c.a0});
        }
        EXPECT_EQ(got, want) << with;
        for (u32 i = 0; i < 256; i += 4) ASSERT_EQ(peek32(entity_groups.address + i), 0u) << i;
        EXPECT_EQ(peek32(after_table), 0x22222222u);

        rec.calls.clear();
        call<area_unload>(ctx);
        std::vector<u32> order = {packet_buffers_free::address, sky_clear::address, archive_entry_release::address,
                                  texture_set_release::address, unload_hook, rumble_stop_all::address};
        // Again from the back, so that removing the hook at 4 leaves sky_clear at 1.
        if (!with) order.erase(order.begin() + 4), order.erase(order.begin() + 1);
        EXPECT_EQ(rec.order(), order) << with;
        // Only data entry 13 is released as a file here, since entry 12 gave back its buffer
        // during loading. What remains of 12 is its texture set, released under the same number.
        EXPECT_EQ(rec.to(archive_entry_release::address)[0].a0, 13u);
        EXPECT_EQ(rec.to(texture_set_release::address)[0].a0, 12u);
        EXPECT_EQ(rec.to(rumble_stop_all::address)[0].a0, 1u);
    }
}

// With the real archive loader, texture sets and sky: the area's texture set
// reaches VRAM and keeps only its slot records; the area entry, a container
// of the map and the "SKYD" block, stays loaded and the sky is set up from
// it; unloading gives everything back. An area without sky leaves the sky
// record alone.
TEST(area, load_with_textures_and_sky_and_unload_releases_them) {
    for (const bool with_sky : {true, false}) {
        gpu_library_machine m;
        guest_context& ctx = m.ctx;
        // The hand-built sources lie below 0x80120000, where the heap set up further down begins,
        // and the map handler lies above its end at 0x80160000. Blocks handed out by the heap
        // therefore can't overwrite them.
        constexpr u32 table = 0x80110000, slots = 0x80112000, set_file = 0x80114000, map_handler = 0x80170200;
        constexpr u32 container = 0x80116000, layers = 0x80117000;
        constexpr s16 map_entry = 15, sky_entry = 14;
        call<gpu_library_reset>(ctx, 0);
        call<heap_init>(ctx, 0x80120000, 0x40000);
        call<texture_slot_table_set>(ctx, slots, 16);
        archive_table.set(ctx, table);
        // The archive code chooses a handler by the type of an entry or record. The types
        // registered here have to match those given to the data below: 1 for the texture set, 6
        // for the map and 11 for the sky block.
        call<archive_type_handler_set>(ctx, 1, texture_set_entry_handler);
        call<archive_type_handler_set>(ctx, 6, map_handler);
        call<archive_type_handler_set>(ctx, 11, sky_block_relocate::address);
        auto& map = stub_at(map_handler);
        seed_area(ctx, with_sky, false);
        const sky_descriptor d(ctx, sky_at);
        d.set_flags(sky_bits::shown);
        d.set_block_entry((u16)sky_entry);
        d.set_layer_count(3);
        d.set_centre_offset(-1000);
        d.set_layers(layers);
        const sky_record sky = area_sky(ctx);
        // Each word gets a different marker, so the run without a sky can show that not a single
        // word of the record was written.
        for (u32 i = 0; i < sky_record::record_size; i += 4) poke32(sky.at + i, 0x5eed0000 + i);

        // A one-image set: 4 x 2 pixels at (640, 0) for slot 3.
        const texture_set_file f(ctx, set_file);
        // Positions in the set are offsets from its start. The only image entry follows the
        // header, and because there are no blocks, the pixels begin right where the block table
        // would.
        f.set_magic(texture_set_file::magic_value);
        f.set_image_count(1);
        f.set_image_table(texture_set_file::record_size);
        f.set_block_count(0);
        f.set_block_table(texture_set_file::record_size + texture_image_entry::record_size);
        const texture_image_entry image(ctx, set_file + f.image_table());
        image.rect().set_x(640), image.rect().set_y(0), image.rect().set_w(4), image.rect().set_h(2);
        image.set_data(f.block_table());
        image.set_slot(3);
        image.set_texture_page(0x1234);
        image.set_width(4), image.set_height(2);
        for (u32 i = 0; i < 9; ++i) guest_write16(ctx, set_file + f.block_table() + 2 * i, 0x5a5a);
        table_entry<archive_entry>(ctx, table, texture_entry).set_type(1);
        table_entry<archive_entry>(ctx, table, texture_entry).set_size(f.block_table() + 2 * 9 + 2);

        // The area entry: a container of a 16-byte map record and the sky block.
        const archive_record map_record(ctx, container);
        // Records in a container follow one another without a list of positions: following() gives
        // the place behind a record's data, where the next record or the end marker goes. The data
        // size therefore has to be set before following() is used.
        map_record.set_entry_index((u32)map_entry), map_record.set_type(6), map_record.set_data_size(16);
        for (u32 i = 0; i < 16; i += 4) poke32(map_record.data() + i, 0xabc00000 + i);
        const archive_record sky_part(ctx, map_record.following());
        sky_part.set_entry_index((u32)sky_entry), sky_part.set_type(11), sky_part.set_data_size(sky_block::record_size);
        const sky_block block(ctx, sky_part.data());
        block.set_tag(sky_block_tag), block.set_rows(2), block.set_columns(32);
        // These are offsets from the start of the block until it is loaded. Relocation then makes
        // addresses of them, so a row pitch of 0x40 must read as the block's address + 0x40
        // afterwards.
        block.set_row_pitch(0x40), block.set_grid(0x80);
        poke32(sky_part.following(), archive_record::end_marker);
        const archive_entry area_data = table_entry<archive_entry>(ctx, table, data_entry);
        // The flag makes the processing step go through the records inside. The size set next
        // counts 4 bytes more than the records, for the end marker.
        area_data.set_flags(archive_entry::flag_container);
        area_data.set_size(sky_part.following() + 4 - container);

        // The loading screen reads an entry into a block of its own.
        stub_at<loading_screen_load>([&](guest_context& c) {
            const u32 index = c.a0();
            call<archive_entry_alloc>(c, index);
            const archive_entry e = table_entry<archive_entry>(c, table, index);
            const u32 from = index == (u32)texture_entry ? set_file : container;
            for (u32 i = 0; i < e.size(); i += 4) guest_write32(c, e.load_address() + i, peek32(from + i));
        });
        // The outcome checked here doesn't depend on these neighbours, and the test above already
        // covers when they are called.
        for (u32 a : {loading_screen_begin::address, loading_screen_finish::address, group_mask_clear::address,
                      packet_buffers_alloc::address, packet_buffers_free::address, rumble_stop_all::address})
            stub_at(a);

        call<area_load>(ctx);
        // The first value is x 641 in row 0. The second is the last pixel of the image, x 640 + 4
        // - 1 = 643 in row 1, one vram_width further on.
        EXPECT_EQ(vram_mirror[641], 0x5a5a);
        EXPECT_EQ(vram_mirror[vram_width + 643], 0x5a5a);
        EXPECT_EQ(table_entry<archive_entry>(ctx, table, texture_entry).load_address(), 0u);  // buffer gone
        // The slot table holds one 4-byte address per slot, so slot 3 is 12 bytes in. Its record
        // has to outlive the file buffer, which is already gone at this point.
        const u32 record = peek32(slots + 4 * 3);
        ASSERT_NE(record, 0u);
        EXPECT_EQ(texture_slot_record(ctx, record).texture_page(), 0x1234);
        // Kept in a local because unloading clears the address in the entry, while the heap block
        // is still looked at after that.
        const u32 data = area_data.load_address();
        ASSERT_NE(data, 0u);
        ASSERT_EQ(map.calls.size(), 1u);
        // The handler gets the record's own entry number and the address of its data, one record
        // header into the loaded container. The word at offset 8 shows that the content arrived:
        // 0xabc00000 + 8.
        EXPECT_EQ(map.calls[0].a[0], (u32)map_entry);
        EXPECT_EQ(map.calls[0].a[1], data + archive_record::record_size);
        EXPECT_EQ(peek32(map.calls[0].a[1] + 8), 0xabc00008u);
        // The sky block has an entry number of its own, 14, and is found through that entry rather
        // than through the container's.
        const u32 loaded_sky = table_entry<archive_entry>(ctx, table, sky_entry).load_address();
        if (with_sky) {
            EXPECT_EQ(sky.block(), loaded_sky);
            EXPECT_EQ(sky_block(ctx, loaded_sky).row_pitch(), loaded_sky + 0x40);
            // The shown bit comes from the descriptor, while the present bit is added by the
            // setup.
            EXPECT_EQ(sky.flags(), sky_bits::shown | sky_bits::present);
            EXPECT_EQ(sky.layers(), layers);
            EXPECT_EQ(sky.centre_offset(), -1000);
        } else {
            for (u32 i = 0; i < sky_record::record_size; i += 4) EXPECT_EQ(peek32(sky.at + i), 0x5eed0000 + i);
        }
        // The world flags of a save made now tell whether the sky is shown (the
        // marker left in the flags of the sky record has the shown bit clear).
        constexpr u32 field = 0x80118000;
        call<world_flags_save>(ctx, field);
        EXPECT_EQ(guest_read16(ctx, field) & 1, with_sky ? 1 : 0);

        call<area_unload>(ctx);
        EXPECT_EQ(area_data.load_address(), 0u);
        // Releasing the container must also clear the entry of the sky block inside it, or that
        // entry would keep an address in freed memory.
        EXPECT_EQ(table_entry<archive_entry>(ctx, table, sky_entry).load_address(), 0u);
        // A block's header sits directly in front of its data, and a positive size in it marks the
        // block as free.
        EXPECT_GT(heap_block(ctx, data - heap_block::record_size).size(), 0);  // freed
        EXPECT_EQ(peek32(slots + 4 * 3), 0u);
        // The list is circular, so an empty one is a head that points to itself.
        EXPECT_EQ(texture_set_list(ctx).next(), texture_set_list(ctx).at);
        if (with_sky) {
            EXPECT_EQ(sky.flags(), 0);
            EXPECT_EQ(sky.block(), 0u);
        } else {
            for (u32 i = 0; i < sky_record::record_size; i += 4) EXPECT_EQ(peek32(sky.at + i), 0x5eed0000 + i);
        }
    }
}

namespace {
struct prompt_machine {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder rec;
    std::vector<u16> presses;      // buttons pressed in each frame; confirm once they run out
    std::vector<u32> close_flags;  // menu result of each menu_update (it closes the menu)
    // flag_seen collects level_prompt_active over all frames. The prompt clears that flag before
    // it returns, so a test could not see afterwards that it had been set.
    u32 frames = 0, flag_seen = 0;
    static constexpr u32 view = 0x80108000, menu = 0x80109000;
    prompt_machine() {
        main_view.set(ctx, view);
        rec.watch_all({packet_buffers_alloc::address, packet_buffers_free::address,
                       display_set_clear_colour::address, display_clear_all::address, display_on::address,
                       display_off::address, gpu_sync::address, wait_vblank::address, display_flip::address,
                       text_draw_centered::address, font_text_draw_id::address, sound_play::address,
                       audio_flags_update::address});
        rec.watch(input_update::address, 0, [this](guest_context& c) {
            flag_seen |= level_prompt_active(c);
            // Confirm after the end of the list lets a prompt that waits too long go on, so that
            // the test fails on its frame count instead of hanging.
            input_pressed_bits.set(c, frames < presses.size() ? presses[frames] : prompt_button_confirm);
            ++frames;
        });
        rec.watch(menu_open::address, 0, [](guest_context& c) {
            menu_active.set(c, menu);
            menu_result_flags.set(c, 0);
        });
        rec.watch(menu_update::address, 0, [this](guest_context& c) {
            // The call is already in the log when this handler runs: the first one finds a size of
            // 1 and reads element 0. close_flags needs one element for each menu_update call, or
            // this would read past its end.
            const size_t n = rec.to(menu_update::address).size();
            menu_result_flags.set(c, close_flags[n - 1]);
            // 0xffffffff keeps the menu open for another frame; other results close it by clearing
            // menu_active.
            if (close_flags[n - 1] != 0xffffffff) menu_active.set(c, 0);
        });
    }
};
}  // namespace

// The prompt's frames: the other button opens the menu; leaving the menu with
// its back action keeps the prompt, leaving it otherwise goes on; the confirm
// button goes on at once. Every frame ends with the audio status.
TEST(level_start_prompt, waits_for_the_player) {
    prompt_machine t;
    // 1: nothing; 2: open the menu; 3: menu left with back; 4: prompt again;
    // 5: menu again; 6: menu still open; 7: menu closed normally, go on.
    t.presses = {0, prompt_button_menu, 0, 0x100, prompt_button_menu | 0x1, 0, 0};
    // One result for each frame with an open menu: 3, 6 and 7. Of the buttons above, 0x100 in
    // frame 4 must do nothing, and the additional 0x1 in frame 5 must not hide the menu button.
    t.close_flags = {menu_result::left, 0xffffffff, menu_result::closed_without_load};
    // 99 is an old value that has to be overwritten. The argument 0x70005 is stored as 5, without
    // its upper half.
    save_title_id.set(t.ctx, 99);
    call<level_start_prompt>(t.ctx, 0x70005);

    EXPECT_EQ(t.frames, 7u);
    EXPECT_EQ(t.flag_seen, 1u);
    EXPECT_EQ(level_prompt_active(t.ctx), 0u);
    EXPECT_EQ(save_title_id(t.ctx), 5u);
    const std::vector<u32> start = {packet_buffers_alloc::address, display_set_clear_colour::address,
                                    display_clear_all::address, display_on::address};
    const std::vector<u32> order = t.rec.order();
    EXPECT_EQ(std::vector<u32>(order.begin(), order.begin() + 4), start);
    EXPECT_EQ(t.rec.calls[0].a0, prompt_packet_bytes);
    // The three arguments joined by or give 0 only if all of them are 0, so one line checks the
    // whole colour.
    EXPECT_EQ(t.rec.calls[1].a0 | t.rec.calls[1].a1 | t.rec.calls[1].a2, 0u);
    // The frame in which the player goes on is still completed: the sound and the audio status
    // come before the display goes off and the packet buffers are freed.
    EXPECT_EQ(std::vector<u32>(order.end() - 4, order.end()),
              (std::vector<u32>{sound_play::address, audio_flags_update::address, display_off::address,
                                packet_buffers_free::address}));
    // Seven calls for seven frames, so the frames with an open menu update the audio status too.
    EXPECT_EQ(t.rec.to(audio_flags_update::address).size(), 7u);
    EXPECT_EQ(t.rec.to(wait_vblank::address).size(), 7u);
    EXPECT_EQ(t.rec.to(wait_vblank::address)[0].a0, 2u);
    EXPECT_EQ(t.rec.to(gpu_sync::address)[0].a0, 0u);
    EXPECT_EQ(t.rec.to(display_flip::address).size(), 7u);
    EXPECT_EQ(t.rec.to(menu_open::address).size(), 2u);
    EXPECT_EQ(t.rec.to(menu_open::address)[0].a0, 0u);
    EXPECT_EQ(t.rec.to(menu_update::address).size(), 3u);
    // The prompt is drawn in frames 1, 2, 4 and 5: title and two legend lines each.
    const auto titles = t.rec.to(text_draw_centered::address);
    ASSERT_EQ(titles.size(), 4u);
    // The last argument is compared with itself, so only the first three are checked.
    EXPECT_EQ(titles[0], (recorded_call{text_draw_centered::address, 0xffffff, 393, 118, titles[0].a3}));
    const auto legends = t.rec.to(font_text_draw_id::address);
    ASSERT_EQ(legends.size(), 8u);
    EXPECT_EQ(legends[0], (recorded_call{font_text_draw_id::address, 0x800d0a6c, 348, 0, prompt_machine::view}));
    EXPECT_EQ(legends[1], (recorded_call{font_text_draw_id::address, 0x800d0a8c, 361, 0, prompt_machine::view}));
    // Two menu openings and the final confirmation play the menu sound.
    const auto sounds = t.rec.to(sound_play::address);
    ASSERT_EQ(sounds.size(), 3u);
    for (const auto& s : sounds) EXPECT_EQ(s, (recorded_call{sound_play::address, 0x800d2dc0, 0, 0, 0}));
}

TEST(level_start_prompt, confirm_button_goes_on_in_the_first_frame) {
    prompt_machine t;
    // With both buttons in one frame, confirm wins and the menu stays closed. close_flags can stay
    // empty only because menu_update is not reached.
    t.presses = {prompt_button_confirm | prompt_button_menu};
    call<level_start_prompt>(t.ctx, 1);
    EXPECT_EQ(t.frames, 1u);
    EXPECT_EQ(t.rec.to(menu_open::address).size(), 0u);
    EXPECT_EQ(t.rec.to(sound_play::address).size(), 1u);
    EXPECT_EQ(t.rec.to(text_draw_centered::address).size(), 1u);
    EXPECT_EQ(menu_active(t.ctx), 0u);
}

// The player's entity record takes the zone's area, centre and heading; the
// requested area is the zone's and the session ends for the change.
TEST(checkpoint_store, restart_place_from_the_players_zone) {
    game_machine m;
    guest_context& ctx = m.ctx;
    constexpr u32 hero = 0x80100000, character = 0x80100400, entity = 0x80100800, zone_at = 0x80100900;
    player_object.set(ctx, hero);
    game_object(ctx, hero).set_character(character);
    game_object(ctx, hero).set_entity(entity);
    character_record(ctx, character).set_cutscene_zone(zone_at);
    const zone z(ctx, zone_at);
    // An id keeps the item in its low 11 bits and the area above them: 1 * 0x800 + 9 = 0x809.
    z.set_id(0x0809);  // area 1, item 9
    z.set_centre(0, 0x12345), z.set_centre(1, -300), z.set_centre(2, 0x7ffff);
    const entity_record e(ctx, entity);
    e.set_id((s32)0x7abcfc21);
    e.set_angle(0, 7), e.set_angle(2, 9);
    game_progress(ctx).set_area(3);
    auto& heading = stub_at<matrix_heading_angle>(0x9ab);

    call<checkpoint_store>(ctx);
    // Without its upper half 0x7abcfc21 is 0xfc21, which is area 31 and item 0x421. The item stays
    // and the area becomes the zone's: 0x800 + 0x421 = 0xc21. The zone's own item 9 is not taken
    // over.
    EXPECT_EQ((u32)e.id(), 0x0c21u);  // item bits kept, area 1, upper half cleared
    // The centre is cut to 16 bits: 0x12345 gives 0x2345, and 0x7ffff gives 0xffff, which reads as
    // -1. The -300 fits and stays as it is.
    EXPECT_EQ(e.home(0), 0x2345);
    EXPECT_EQ(e.home(1), -300);
    EXPECT_EQ(e.home(2), -1);
    ASSERT_EQ(heading.calls.size(), 1u);
    EXPECT_EQ(heading.calls[0].a[0], zone_at + 4);
    EXPECT_EQ(heading.calls[0].a[1], 1u);
    // The heading is stored in sixteenths, rounded down: 0x9ab / 16 = 0x9a. The other two angles
    // keep their values.
    EXPECT_EQ(e.angle(1), 0x9a);
    EXPECT_EQ(e.angle(0), 7);
    EXPECT_EQ(e.angle(2), 9);
    // Only the area to start from changes; the current area stays 3.
    EXPECT_EQ(game_progress(ctx).start_area(), 1);
    EXPECT_EQ(game_progress(ctx).area(), 3);
    EXPECT_EQ(game_flow(ctx).exit_code(), exit_code::restart);
}

// Save keeps bits 1-15 of the first half-word; restore applies only bit 0.
TEST(world_flags, save_and_restore) {
    constexpr u32 field = 0x80100000;
    struct case_ { u32 shown; u16 before, saved; };
    // The sky state may touch bit 0 and no other. With 5 as the answer and 0x8000 in the field the
    // result is 0x8001, not 0x8005; with 0 as the answer, 0xffff loses just its lowest bit.
    for (const case_ c : {case_{0, 0xffff, 0xfffe}, case_{5, 0x8000, 0x8001}, case_{1, 0x0001, 0x0001}}) {
        game_machine m;
        stub_at<sky_shown_get>(c.shown);
        group_mask.set(m.ctx, 0x1234);
        // Memory is little-endian, so before is the first half-word and 0xbeef the second, which
        // the save has to replace with the group mask.
        poke32(field, c.before | 0xbeef0000u);
        call<world_flags_save>(m.ctx, field);
        EXPECT_EQ(guest_read16(m.ctx, field), c.saved) << c.before;
        EXPECT_EQ(guest_read16(m.ctx, field + 2), 0x1234);
    }
    game_machine m;
    auto& shown = stub_at<sky_shown_set>();
    // 0xfffe has every bit but the lowest and must still pass 0 on to sky_shown_set; 0x0003 must
    // pass on 1, not 3. The group mask comes from the second half-word.
    for (const u16 first : {0xfffe, 0x0003}) {
        poke32(field, first | 0x00a50000u);
        call<world_flags_restore>(m.ctx, field);
        EXPECT_EQ(group_mask(m.ctx), 0x00a5);
    }
    ASSERT_EQ(shown.calls.size(), 2u);
    EXPECT_EQ(shown.calls[0].a[0], 0u);
    EXPECT_EQ(shown.calls[1].a[0], 1u);
}

namespace {
// Fills the table and closes it with code 0. The closing entry carries character 198, so a search
// that doesn't stop at the end would find it and give itself away. Without pairs the end lies at
// index 0, which makes an empty table.
void seed_codes(guest_context& ctx, std::initializer_list<std::pair<u16, u8>> pairs) {
    u32 i = 0;
    for (auto [code, c] : pairs) {
        char_code_table(ctx, i).set_code(code);
        char_code_table(ctx, i).set_character(c);
        ++i;
    }
    char_code_table(ctx, i).set_code(0);
    char_code_table(ctx, i).set_character(198);  // behind the end: never found
}
}  // namespace

TEST(char_codes, to_code) {
    game_machine m;
    // '!' is listed twice, and the search has to take the first entry, 0x8149, not 0x8145.
    seed_codes(m.ctx, {{0x8140, ' '}, {0x8149, '!'}, {0x8148, '?'}, {0x8145, '!'}});
    struct case_ { u32 c; u32 code; };
    // Letters and digits are computed without the table: '9' is 0x824f + 9 = 0x8258 and 'Z' is
    // 0x8260 + 25 = 0x8279. Accented letters count as their base letter: 233 as 'e', 0x8281 + 4 =
    // 0x8285, and 209 as 'N', 0x8260 + 13 = 0x826d. Of 0x1ff only the low byte, 255, is used. A
    // character found in neither way gives 0x8148.
    for (const case_ c : {case_{'0', 0x824f}, {'9', 0x8258}, {'A', 0x8260}, {'Z', 0x8279}, {'a', 0x8281},
                          {'z', 0x829a}, {233, 0x8285}, {223, 0x8293}, {192, 0x8260}, {252, 0x8295},
                          {209, 0x826d}, {0x1ff, 0x8148},  // 255 stays, is not in the table
                          {' ', 0x8140}, {'!', 0x8149}, {'?', 0x8148}, {198, 0x8148}, {215, 0x8148}}) {
        EXPECT_EQ(call<char_to_code>(m.ctx, c.c), c.code) << c.c;
    }
    // The question mark is looked up like any other character.
    seed_codes(m.ctx, {{0x8170, '?'}});
    EXPECT_EQ(call<char_to_code>(m.ctx, '?'), 0x8170u);
    // With an empty table the answer for a space is still 0x8148, so this fallback is a fixed
    // value and not read from the table. 'q' doesn't need the table: 0x8281 + 16 = 0x8291.
    seed_codes(m.ctx, {});
    EXPECT_EQ(call<char_to_code>(m.ctx, ' '), 0x8148u);
    EXPECT_EQ(call<char_to_code>(m.ctx, 'q'), 0x8291u);
}

TEST(char_codes, from_code) {
    game_machine m;
    // Two characters share the code 0x8148; the first entry wins, so it reads back as '!'.
    seed_codes(m.ctx, {{0x8140, ' '}, {0x8148, '!'}, {0x8148, '?'}});
    struct case_ { u32 code; u32 c; };
    // The codes next to the three ranges, such as 0x824e and 0x8259 around the digits, must not be
    // computed and end as '?'. 0xffff8260 shows that only the low 16 bits count. Code 0 gives '?'
    // too, not the 198 of the closing entry.
    for (const case_ c : {case_{0x824f, '0'}, {0x8258, '9'}, {0xffff8260, 'A'}, {0x8279, 'Z'}, {0x8281, 'a'},
                          {0x829a, 'z'}, {0x8148, '!'}, {0x8140, ' '}, {0x8259, '?'}, {0x827a, '?'},
                          {0x8280, '?'}, {0x829b, '?'}, {0x824e, '?'}, {0, '?'}}) {
        EXPECT_EQ(call<char_from_code>(m.ctx, c.code), c.c) << std::hex << c.code;
    }
    seed_codes(m.ctx, {});
    // Without entries even the code of the space falls back to '?'.
    EXPECT_EQ(call<char_from_code>(m.ctx, 0x8140), (u32)'?');
}
