#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/kernel/heap.h"
#include "game/library/clib.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/entity_states_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "runtime/devices/memcard.h"
#include "tests/game/library/card_machine.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/save/card_title_codes.h"

namespace {
constexpr u32 heap_base = 0x80140000, heap_size = 0x40000;
constexpr u32 player = 0x80188000, player_entity = 0x80188200, motion = 0x80188300, strings = 0x80189000;
// Save names are joined to the prefix with append, not `+`: g++ 12 takes the
// move of a `+` result for a write out of bounds (a false report).
constexpr char prefix[] = "BASLUS-00999";

// A level in progress, the executable's menu data and tables, a game heap,
// and stand-ins for the pages and for the owners of the save blocks. The
// card library is the real one on the emulated card.
struct menu_machine : fresh_machine {
    guest_stub* prints;
    std::function<void(guest_context&, menu_record)> input;  // the player, page by page
    guest_stub* page_input;
    menu_machine() {
        prints = &card_library_prepare(ctx);
        call<heap_init>(ctx, heap_base, heap_size);
        for (u32 s = 0; s < menu_state::count; ++s) menu_state_table.set(ctx, s, menu_state_handler::addresses[s]);
        using namespace menu_scan_handler;
        const u32 scan[14] = {check_0, after_check_0, after_dir_0, check_1, after_check_1, after_dir_1, wait_frame,
                              wait_frame,    wait_frame,          wait_frame,        wait_frame,    wait_frame,          wait_frame,  evaluate};
        for (u32 s = 0; s < 14; ++s) menu_scan_table.set(ctx, s, scan[s]);
        for (u32 r = 0; r < 8; ++r) menu_create_result_table.set(ctx, r, 0x8005a9a0 + 8 * r);
        for (u32 r = 0; r < 5; ++r) menu_dir_result_table.set(ctx, r, 0x8005af00 + 8 * r);
        poke_string(save_name_prefix, prefix);
        poke_string(save_name_pattern, "B*");
        stub_at<format_string>([](guest_context& c) {
            if (c.a1() == save_title_format) {
                call<str_copy>(c, c.a0(), c.a2());
            } else {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%04d", (int)c.a2());
                poke_string(c.a0(), digits);
            }
        });
        stub_at<char_to_code>([](guest_context& c) { c.v0() = title_code(c.a0() & 0xff); });
        stub_at<char_from_code>([](guest_context& c) { c.v0() = title_char(c.a0() & 0xffff); });
        stub_at<char_to_upper>([](guest_context& c) { c.v0() = (u32)std::toupper((int)(c.a0() & 0xff)); });
        for (u32 a : {level_events_save::address, entity_states_save::address, help_state_save::address,
                      world_flags_save::address})
            stub_at(a, [a](guest_context& c) { guest_write8(c, c.a0() + 3, a & 0xff); });
        stub_at<menu_page_draw>();
        page_input = &stub_at<menu_page_input>([this](guest_context& c) {
            if (input) input(c, menu_record(c, menu_active(c)));
        });
        // The level being played.
        game_progress_record g = game_progress(ctx);
        g.set_level(3);
        g.set_area(1);
        g.set_game_frames(30 * 65);
        level_table(ctx, 3).set_name_text(7);
        level_table(ctx, 3).set_area_count(2);
        text_table.set(ctx, 7, strings);
        poke_string(strings, "Dock");
        player_object.set(ctx, player);
        game_object p(ctx, player);
        p.set_entity(player_entity);
        p.set_motion(motion);
        p.set_position_x(1234);
        weapon_inventory(ctx).set_health(77);
        main_view.set(ctx, 0x80190000);
    }
    // One frame: the vertical blank runs the card manager, then the menu.
    void frame() {
        call<card_vblank_step>(ctx);
        call<menu_update>(ctx);
    }
    bool run_until_closed(int limit = 3000) {
        for (int i = 0; i < limit && menu_active(ctx) != 0; ++i) frame();
        return menu_active(ctx) == 0;
    }
    menu_record menu() { return menu_record(ctx, menu_active(ctx)); }
};

const u8* card_frame_at(u32 n) { return card.image + card_frame_size * n; }

std::string list_title(guest_context& ctx, u32 slot, u32 i) {
    return peek_string(save_lists(ctx, slot).entry(i).title_address(0));
}
}  // namespace

// A game saved into an empty slot is created, written, read back and
// checked on the card; the load menu then lists it by its title and loads
// it, handing the saved level to the state machine.
TEST(card_menu, save_then_load_through_the_card) {
    menu_machine m;
    card_image_load();
    card_image_format();
    m.input = [](guest_context& c, menu_record menu) {
        if (menu.page() == 1 && !menu.has(menu_bits::slot_chosen)) call<menu_port_choose>(c, 0);
        if (menu.page() == 2) {  // yes on the empty entry under the cursor
            menu_result_flags.set(c, menu_result_flags(c) | menu_result::save);
            menu.set_state(menu_state::create);
            menu.set_page(7);
        }
    };
    call<menu_open>(m.ctx, 0);
    EXPECT_NE(game_progress(m.ctx).flags() & progress_bits::menu_open, 0u);
    m.frame();
    EXPECT_EQ(game_progress(m.ctx).flags() & progress_bits::paused, progress_bits::paused);
    EXPECT_EQ(game_flow(m.ctx).world_mode(), 1);
    ASSERT_TRUE(m.run_until_closed());
    EXPECT_EQ(menu_result_flags(m.ctx), 0u);  // the save request was fulfilled
    EXPECT_EQ(game_progress(m.ctx).flags() & (progress_bits::paused | progress_bits::menu_open), 0u);
    EXPECT_EQ(game_flow(m.ctx).world_mode(), 0);
    // On the card: the first save gets number 0, one block, the image as built.
    EXPECT_EQ(std::string((const char*)card_frame_at(1) + 10), std::string(prefix).append("0000"));
    const u8* block = card.image + 8192;
    EXPECT_EQ(std::string((const char*)block, 2), "SC");
    EXPECT_EQ(std::string((const char*)block + 512, 4), "MS09");
    std::vector<u8> saved = peek_bytes(current_save.address, save_record::record_size);
    EXPECT_EQ(std::memcmp(block + 524, saved.data() + 4, saved.size() - 4), 0);  // the check leaves 0 in the sum word
    EXPECT_EQ(save_record(m.ctx, current_save.address).level(), 3);

    // Load it back into a game that has moved on.
    call<mem_fill>(m.ctx, current_save.address, 0, save_record::record_size);
    m.input = [](guest_context& c, menu_record menu) {
        if (menu.page() == 1 && !menu.has(menu_bits::slot_chosen)) call<menu_port_choose>(c, 0);
        if (menu.page() == 2) {  // yes on the listed save
            EXPECT_EQ(list_title(c, 0, 0), "DOCK 00-01-05");
            EXPECT_EQ(save_lists(c, 0).entry(0).label(), save_label::saved_game);
            EXPECT_EQ(save_lists(c, 0).cursor(), 0);
            menu.set_bits(menu_bits::load_wanted);
            menu_result_flags.set(c, menu_result_flags(c) | menu_result::load);
            menu.set_page(6);
        }
    };
    call<menu_open>(m.ctx, 1);
    ASSERT_TRUE(m.run_until_closed());
    EXPECT_EQ(game_flow(m.ctx).state(), game_state::load_saved);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), exit_code::load_saved);
    EXPECT_EQ(menu_result_flags(m.ctx), 0u);
    std::vector<u8> loaded = peek_bytes(current_save.address + 4, save_record::record_size - 4);
    EXPECT_EQ(loaded, std::vector<u8>(saved.begin() + 4, saved.end()));
}

// Leaving from the slot page with no card anywhere.
TEST(card_menu, no_card_in_either_slot) {
    menu_machine m;
    card_image_load();
    card.unavailable = true;
    m.input = [](guest_context& c, menu_record menu) {
        if (menu.page() == 1) {  // the back action
            menu_result_flags.set(c, menu_result_flags(c) | menu_result::left);
            menu.set_state(menu_state::close);
        }
    };
    call<menu_open>(m.ctx, 0);
    for (int i = 0; i < 400 && m.menu().page() != 1; ++i) m.frame();
    ASSERT_EQ(m.menu().page(), 1u);
    EXPECT_EQ(m.menu().slot_flags(0) & slot_bits::no_card, slot_bits::no_card);
    EXPECT_EQ(m.menu().slot_flags(1) & slot_bits::no_card, slot_bits::no_card);
    EXPECT_EQ(m.menu().presence(), 0u);
    ASSERT_TRUE(m.run_until_closed());
    EXPECT_EQ(menu_result_flags(m.ctx), menu_result::left);
}

// The list of a card with saves 0, 1 and 7, another program's file, a file
// under the game's prefix whose number is not four digits, and the numbering
// that follows.
TEST(card_menu, list_counts_saves_blocks_and_numbers) {
    menu_machine m;
    call<menu_open>(m.ctx, 0);
    menu_record menu = m.menu();
    struct file_ {
        std::string name;
        u32 size;
    };
    const file_ files[] = {{std::string(prefix).append("0000"), 8192}, {"BOTHERGAME", 16384},
                           {std::string(prefix).append("0007"), 8192}, {std::string(prefix).append("00x1"), 8192},
                           {std::string(prefix).append("0001"), 8000}};
    auto& list = stub_at<card_file_list>([&](guest_context& c) {
        u32 at = c.a2();
        for (const file_& f : files) {
            poke_string(at, f.name.c_str());
            card_dir_entry(c, at).set_size(f.size);
            at += card_dir_entry::record_size;
        }
        guest_write32(c, c.a3(), 5);
        c.v0() = 0;
    });
    call<save_list_build>(m.ctx, 0);
    ASSERT_EQ(list.calls.size(), 1u);
    EXPECT_EQ(list.calls[0].a[1], save_name_pattern);
    EXPECT_EQ(list.calls[0].stack[1], 15u);
    EXPECT_EQ(menu.save_count(0), 3);
    EXPECT_EQ(menu.next_number(0), 8);
    EXPECT_EQ(menu.blocks_used(0), 6);
    EXPECT_EQ(menu.slot_flags(0), slot_bits::no_card | slot_bits::has_saves | slot_bits::free_block);
    EXPECT_EQ(menu.entry(0), 0);
    save_list l = save_lists(m.ctx, 0);
    EXPECT_EQ(l.cursor(), 0);
    const u32 labels[] = {379, 378, 379, 378, 379, 378, 377};
    const s32 numbers[] = {0, -1, 7, -1, 1, -1, -1};
    for (u32 i = 0; i < 7; ++i) {
        EXPECT_EQ(l.entry(i).label(), labels[i]) << i;
        EXPECT_EQ(l.entry(i).number(), numbers[i]) << i;
        EXPECT_EQ(l.entry(i).selectable(), labels[i] == 378 ? 0u : 1u) << i;
        EXPECT_EQ(menu.file_number(0, i), numbers[i]) << i;
    }
    // The next save gets number 8 whatever entry it goes to.
    l.set_cursor(6);
    menu_port.set(m.ctx, 0);
    std::vector<std::string> names;
    auto& create = stub_at<card_file_create>([&](guest_context& c) {
        names.push_back(peek_string(c.a1()));
        c.v0() = 0;
    });
    menu.set_state(menu_state::create);
    stub_at<card_op_sync>((u32)-1);
    call<menu_update>(m.ctx);
    ASSERT_EQ(create.calls.size(), 1u);
    EXPECT_EQ(names[0], std::string(prefix).append("0008"));
    EXPECT_EQ(menu.file_number(0, 6), 8);
    EXPECT_EQ(menu.next_number(0), 9);
    EXPECT_EQ(menu.state(), menu_state::write);
    // Numbers end at 9999: no file is made past it and the save fails.
    menu.set_next_number(0, 10000);
    menu.set_state(menu_state::create);
    call<menu_update>(m.ctx);
    EXPECT_EQ(create.calls.size(), 1u);
    EXPECT_EQ(menu.page(), 13u);
    EXPECT_EQ(menu.state(), menu_state::scan);
}

// Title reads are tried three times before a save is marked damaged; a load
// read four times; a write whose read-back fails is written three times.
TEST(card_menu, retries_then_damaged_marks) {
    menu_machine m;
    call<menu_open>(m.ctx, 1);
    menu_record menu = m.menu();
    stub_at<card_op_sync>((u32)-1);  // every operation finished and handled
    std::vector<std::string> names;  // the stand-in sees the name on the guest stack
    auto& reads = stub_at<card_file_read_start>([&](guest_context& c) {
        names.push_back(peek_string(c.a1()));
        c.v0() = 1;
    });
    auto& writes = stub_at<card_file_write_start>(1);
    stub_at<save_image_check>(0);
    save_list l = save_lists(m.ctx, 0);
    for (u32 i : {1u, 4u}) {
        menu.set_file_number(0, i, (s16)(10 + i));
        l.entry(i).set_label(save_label::saved_game);
        l.entry(i).set_number((s32)(10 + i));
        l.entry(i).set_selectable(1);
    }
    menu.set_save_count(0, 2);
    menu.set_entry(0, 1);
    menu.set_slot_flags(0, slot_bits::dir_read | slot_bits::has_saves);
    menu.set_slot_flags(1, slot_bits::no_card);
    call<menu_port_choose>(m.ctx, 0);
    for (int i = 0; i < 40 && menu.page() != 2; ++i) call<menu_update>(m.ctx);
    ASSERT_EQ(reads.calls.size(), 6u);
    for (u32 k = 0; k < 6; ++k)
        EXPECT_EQ(names[k], std::string(prefix).append(k < 3 ? "0011" : "0014")) << k;
    EXPECT_EQ(l.entry(1).label(), save_label::damaged);
    EXPECT_EQ(l.entry(1).selectable(), 0u);
    EXPECT_EQ(l.entry(4).label(), save_label::damaged);
    EXPECT_EQ(menu.save_count(0), 0);
    EXPECT_NE(menu.slot_flags(0) & slot_bits::no_saves, 0u);

    // A load read: four tries, then the damaged mark and the failed-load page.
    reads.calls.clear();
    l.set_cursor(4);
    menu.set_bits(menu_bits::load_wanted);
    menu_result_flags.set(m.ctx, menu_result::load);
    menu.set_save_count(0, 1);
    call<menu_load_start>(m.ctx);
    for (int i = 0; i < 10 && menu.state() == menu_state::load_check; ++i) call<menu_update>(m.ctx);
    EXPECT_EQ(reads.calls.size(), 4u);
    EXPECT_EQ(menu.page(), 12u);
    EXPECT_EQ(menu.state(), menu_state::scan);
    EXPECT_EQ(menu.flags() & (menu_bits::load_wanted | menu_bits::load_refused), menu_bits::load_refused);
    // A restart shows the failed load for 150 frames without taking input.
    menu.set_state(menu_state::restart);
    call<menu_update>(m.ctx);
    EXPECT_EQ(menu.page(), 12u);
    EXPECT_EQ(menu_input_delay(m.ctx), 150);
    EXPECT_EQ(menu_result_flags(m.ctx), 0u);
    EXPECT_NE(menu.read_buffer(0), 0u);  // kept across the restart
    EXPECT_EQ(menu.file_number(0, 4), -1);

    // A save whose read-back never checks: three writes, then the failed-save page.
    call<menu_init>(m.ctx, 0);
    menu_input_delay.set(m.ctx, -1);
    menu.set_slot_flags(0, slot_bits::dir_read | slot_bits::has_saves);
    menu.set_file_number(0, 2, 5);
    l.set_cursor(2);
    auto& build = stub_at<save_data_build>();
    menu.set_state(menu_state::write);
    for (int i = 0; i < 20 && menu.page() != 13; ++i) call<menu_update>(m.ctx);
    EXPECT_EQ(writes.calls.size(), 3u);
    EXPECT_EQ(build.calls.size(), 1u);  // built once, written three times
    EXPECT_EQ(menu.page(), 13u);
    EXPECT_EQ(writes.calls[0].a[2], menu.write_copy());
    EXPECT_EQ(writes.calls[0].stack[0], 6528u);
}

// A title is taken from the 64 bytes of the image's title field only, so a
// card title without its terminator cannot run over the list's 36 bytes.
TEST(card_menu, titles_are_cut_to_their_field) {
    menu_machine m;
    call<menu_open>(m.ctx, 1);
    menu_record menu = m.menu();
    call<save_image_buffer_alloc>(m.ctx);
    const u32 image = menu.image_buffer();
    for (u32 k = 4; k < 520; k += 2) {  // 'A' codes through the whole header
        guest_write8(m.ctx, image + k, 0x82);
        guest_write8(m.ctx, image + k + 1, 0x60);
    }
    stub_at<save_image_check>(1);
    stub_at<card_op_sync>((u32)-1);
    menu.set_bits(menu_bits::reading_titles);
    menu.set_entry(0, 0);
    menu.set_state(menu_state::image_check);
    guest_write8(m.ctx, save_lists(m.ctx, 0).entry(1).at, 0x5a);
    call<menu_update>(m.ctx);
    EXPECT_EQ(list_title(m.ctx, 0, 0), std::string(32, 'A'));
    EXPECT_EQ(save_lists(m.ctx, 0).entry(1).label() & 0xff, 0x5au);
    EXPECT_EQ(menu.page(), 2u);  // no other save to read
}

// Card answers to the scan's operations.
TEST(card_menu, card_answers_set_the_slot_flags) {
    menu_machine m;
    call<menu_open>(m.ctx, 0);
    menu_record menu = m.menu();
    auto& build = stub_at<save_list_build>();
    struct case_ {
        u32 op, result, flags_before, flags_after;
        u16 state_after;
    };
    const case_ cases[] = {
        {2, 0, 0, slot_bits::dir_read, menu_state::scan},
        {2, 2, 0, slot_bits::unformatted_once, menu_state::scan},
        {2, 2, slot_bits::unformatted_once, slot_bits::dir_read | slot_bits::unformatted, menu_state::scan},
        {2, 1, slot_bits::dir_read, slot_bits::no_card, menu_state::scan},
        {2, 4, 0, slot_bits::no_card | slot_bits::reevaluate, menu_state::scan},
        {2, 5, 0x20, 0x20, menu_state::scan},
        {1, 0, slot_bits::no_card, 0, menu_state::scan},
        {1, 1, slot_bits::dir_read, slot_bits::no_card, menu_state::scan},
        {1, 3, slot_bits::dir_read, slot_bits::no_card | slot_bits::reevaluate, menu_state::scan},
        {1, 2, slot_bits::dir_read, slot_bits::no_card, menu_state::restart},
        {3, 2, slot_bits::dir_read, slot_bits::no_card, menu_state::restart},
        {4, 1, slot_bits::dir_read, slot_bits::no_card | slot_bits::reevaluate, menu_state::restart},
        {4, 0, slot_bits::dir_read, slot_bits::dir_read, menu_state::scan},
    };
    for (const case_& c : cases) {
        menu.set_state(menu_state::scan);
        menu.set_port_code(16);
        menu.set_slot_flags(1, c.flags_before);
        menu_port_cursor.set(m.ctx, -1);
        call<menu_card_done>(m.ctx, c.op, c.result);
        EXPECT_EQ(menu.slot_flags(1), c.flags_after) << c.op << " " << c.result;
        EXPECT_EQ(menu.state(), c.state_after) << c.op << " " << c.result;
    }
    EXPECT_EQ(build.calls.size(), 1u);
    // The card under the slot page's cursor taken out: the menu starts over.
    menu.set_state(menu_state::scan);
    menu.set_slot_flags(1, slot_bits::dir_read);
    menu_port_cursor.set(m.ctx, 1);
    call<menu_card_done>(m.ctx, 1, 1);
    EXPECT_EQ(menu.state(), menu_state::restart);
    EXPECT_EQ(menu.slot_flags(1), slot_bits::dir_read);
}
