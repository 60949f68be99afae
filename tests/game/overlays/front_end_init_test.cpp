#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/render_view.h"
#include "tests/game/overlays/front_end_fixture.h"

namespace {

struct init_machine : gt_machine {
    static constexpr u32 view = 0x80170000, table = 0x80171000;
    init_machine() {
        rec.watch_all({archive_load::address, archive_entry_process::address, archive_entry_release::address,
                       text_table_load::address, text_table_unload::address, display_shutdown::address,
                       packet_buffers_alloc::address, packet_buffers_free::address, display_init::address,
                       display_set_screen_offset::address, display_clear_all::address,
                       view_set_depth_shift::address, view_gte_setup::address, views_update_cameras::address,
                       display_set_clear_colour::address, texture_set_trim::address,
                       texture_set_release::address, screen_fade_start::address, music_shutdown::address});
        rec.watch(constant_forty::address, 40);
        rec.watch(view_create::address, view);
        render_view v(ctx, view);
        v.set_ot_entry(table);
        // Sixteen entries of 4 bytes put the last one at table + 4 * 15 = 0x8017103c, the word
        // that the mask-bit packet test watches.
        v.set_ot_count(16);
        text_table_ids.set(ctx, 0, 0x300);
    }
};

}  // namespace

// The set-up in its order, with the values handed on.
TEST(gt_init, sets_the_front_end_up_in_order) {
    init_machine m;
    game_flow(m.ctx).set_language(0);
    // A non-zero count, so that the 0 expected afterwards proves the set-up cleared it.
    game_flow(m.ctx).set_idle_frames(77);
    const game_options_record o = game_options(m.ctx);
    // With both flags set, the stereo/mono list and the vibration choice must each end on 1.
    o.set_flags(option_bits::mono | option_bits::vibration_off);
    o.set_screen_x(-3);
    o.set_screen_y(5);
    o.set_effects_level_b(0x1234);
    o.set_music_level(100);
    o.set_voice_level_b(60);
    call<gt_init>(m.ctx);
    using r = recorded_call;
    // The marker switches off the a0 comparison for its row, so it must differ from every a0 that
    // is really expected.
    constexpr u32 any = 0xdeadbeef;  // no argument
    const u32 fade = gt_image.address(gt_background_fade);
    // Entry 44 is loaded, processed and released within the set-up, before its textures are
    // trimmed. Entries 40 and 45 have no release here; the tear-down releases 45 and whatever
    // background is current.
    const std::vector<recorded_call> expected = {
        r{constant_forty::address, any, 0, 0, 0},          r{archive_load::address, 40, 0, 0, 0},
        r{archive_entry_process::address, 40, 0, 0, 0},  r{archive_load::address, 45, 0, 0, 0},
        r{archive_entry_process::address, 45, 0, 0, 0},  r{text_table_load::address, 0x300, 0, 0, 0},
        r{packet_buffers_alloc::address, 256000, 0, 0, 0}, r{display_init::address, 2, 0, 0, 0},
        r{display_set_screen_offset::address, (u32)-3, 5, 0, 0}, r{display_clear_all::address, any, 0, 0, 0},
        r{view_create::address, 0, 10, 1, 0},            r{view_set_depth_shift::address, m.view, 2, 0, 0},
        r{view_gte_setup::address, m.view, 0, 0, 0},     r{views_update_cameras::address, any, 0, 0, 0},
        r{display_set_clear_colour::address, 0, 0, 0, 0}, r{archive_load::address, 44, 0, 0, 0},
        r{archive_entry_process::address, 44, 0, 0, 0},  r{archive_entry_release::address, 44, 0, 0, 0},
        r{texture_set_trim::address, 44, 0, 0, 0},       r{screen_fade_start::address, fade, 0, 0, 0},
    };
    // Registers the stand-ins did not set keep earlier values: compare what matters.
    ASSERT_EQ(m.rec.calls.size(), expected.size());
    // The size assertion above has to come first, because this loop indexes the recorded calls by
    // expected position.
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.rec.calls[i].address, expected[i].address);
        if (expected[i].a0 != any) {
            EXPECT_EQ(m.rec.calls[i].a0, expected[i].a0);
        }
        // Second arguments are compared for these two calls alone, so a new row whose a1 or a2
        // matters must be added to this condition.
        if (expected[i].address == view_create::address || expected[i].address == view_set_depth_shift::address) {
            EXPECT_EQ(m.rec.calls[i].a1, expected[i].a1);
            if (expected[i].address == view_create::address) {
                EXPECT_EQ(m.rec.calls[i].a2, 1u);
            }
        }
    }
    EXPECT_EQ((s16)m.rec.to(display_set_screen_offset::address)[0].a0, -3);
    EXPECT_EQ(main_view(m.ctx), m.view);
    const gt_state st = m.st();
    EXPECT_EQ(st.state(), gt_states::opening);
    EXPECT_EQ(st.background(), 40);
    EXPECT_EQ(gt_opening_countdown(m.ctx), 300);
    EXPECT_EQ(game_flow(m.ctx).idle_frames(), 0);
    const gt_text_box box = st.text_box();
    EXPECT_EQ(box.view(), m.view);
    EXPECT_EQ(box.font(), 0x800cc4bcu);
    EXPECT_EQ(box.margin(), 176);
    EXPECT_EQ(box.top(), 156);
    EXPECT_EQ(box.box_width(), 160);
    EXPECT_EQ(box.box_height(), 70);
    EXPECT_EQ(guest_read32(m.ctx, box.depth_address()), 1u);
    EXPECT_EQ(box.base_colour(), 0xffffffu);
    // The text position starts at the box's margin and top, 176 and 156, and the current colour
    // starts as the base colour.
    EXPECT_EQ(box.x(), 176);
    EXPECT_EQ(box.y(), 156);
    EXPECT_EQ(box.colour(), 0xffffffu);
    EXPECT_EQ(gt_stereo_mono_list(m.ctx).highlighted(), 1);
    EXPECT_EQ(gt_vibration_choice(m.ctx), 1);
    // The shown levels start as copies of the option levels, which the sound page later compares
    // with the saved ones.
    EXPECT_EQ(st.shown_effects_level(), 0x1234);
    EXPECT_EQ(st.shown_music_level(), 100u);
    EXPECT_EQ(st.shown_voice_level(), 60u);
}

// A set text-set reset word loads text set 0; a display still up is shut
// down once before display_init and the word cleared; the option choices
// follow clear flags.
TEST(gt_init, resets_the_text_set_and_shuts_a_display_still_up_down_first) {
    init_machine m;
    text_set_reset.set(m.ctx, 1);
    display_still_up.set(m.ctx, 1);
    // Language 3 must be replaced by 0 before the text table is chosen, since the id of slot 0 is
    // the one expected.
    game_flow(m.ctx).set_language(3);
    gt_stereo_mono_list(m.ctx).set_highlighted(1);
    gt_vibration_choice.set(m.ctx, 1);
    call<gt_init>(m.ctx);
    EXPECT_EQ(game_flow(m.ctx).language(), 0);
    ASSERT_EQ(m.rec.to(text_table_load::address).size(), 1u);
    EXPECT_EQ(m.rec.to(text_table_load::address)[0].a0, text_table_ids(m.ctx, 0));
    EXPECT_EQ(m.rec.to(display_shutdown::address).size(), 1u);
    EXPECT_EQ(display_still_up(m.ctx), 0u);
    const auto order = m.rec.order();
    // An address that was not called gives the length of the list, which ranks it after every
    // recorded call.
    const auto at = [&](u32 a) { return std::find(order.begin(), order.end(), a) - order.begin(); };
    EXPECT_LT(at(display_shutdown::address), at(display_init::address));
    EXPECT_EQ(gt_stereo_mono_list(m.ctx).highlighted(), 0);
    EXPECT_EQ(gt_vibration_choice(m.ctx), 0);
}

// The mask-bit packet goes to the end of the view's table when more than 12
// bytes are free; with 12 or fewer nothing is made.
TEST(gt_init, links_the_mask_bit_packet_only_with_room_for_it) {
    // The packet takes 12 bytes, a tag and two words, so the pair 13 and 12 pins the comparison as
    // strict.
    for (u32 room : {13u, 12u}) {
        SCOPED_TRACE(room);
        init_machine m;
        packet_limit.set(m.ctx, m.packets + room);
        const u32 last = m.table + 4 * 15;
        // The top byte 0x12 makes the link swap visible: the low 24 bits, 0x345678, move into the
        // packet's tag, while 0x12 must survive in the entry above the packet's address.
        guest_write32(m.ctx, last, 0x12345678);
        call<gt_init>(m.ctx);
        if (room == 13) {
            EXPECT_EQ(packet_write_ptr(m.ctx), m.packets + 12);
            EXPECT_EQ(guest_read32(m.ctx, m.packets), 0x02345678u);  // length 2, the entry's old link
            EXPECT_EQ(guest_read32(m.ctx, m.packets + 4), 0xe6000001u);
            EXPECT_EQ(guest_read32(m.ctx, last), 0x12000000u | (m.packets & 0xffffff));
        } else {
            EXPECT_EQ(packet_write_ptr(m.ctx), m.packets);
            EXPECT_EQ(guest_read32(m.ctx, last), 0x12345678u);
        }
    }
}

// Tear-down in order; the background entry switched to meanwhile is the one
// released, and the field reads -1 afterwards (also when it was -1).
TEST(gt_shutdown, releases_in_order_and_forgets_the_background) {
    for (s32 background : {35, -1}) {
        SCOPED_TRACE(background);
        init_machine m;
        game_flow(m.ctx).set_language(0);
        m.st().set_background(background);
        call<gt_shutdown>(m.ctx);
        std::vector<u32> expected = {music_shutdown::address, text_table_unload::address,
                                     archive_entry_release::address};
        // With -1 no background entry is held, so a single release is expected, and calls[3] is
        // then the clear-colour call.
        if (background != -1) expected.push_back(archive_entry_release::address);
        expected.insert(expected.end(), {display_set_clear_colour::address, display_shutdown::address,
                                         texture_set_release::address, packet_buffers_free::address});
        EXPECT_EQ(m.rec.order(), expected);
        // The tear-down passes 1 to music_shutdown, whereas the screen page passes 0 during a
        // visit.
        EXPECT_EQ(m.rec.calls[0].a0, 1u);
        EXPECT_EQ(m.rec.calls[1].a0, 0x300u);
        EXPECT_EQ(m.rec.calls[2].a0, 45u);
        if (background != -1) {
            EXPECT_EQ(m.rec.calls[3].a0, 35u);
        }
        // The texture set released is the one that the set-up trimmed, number 44.
        EXPECT_EQ(m.rec.to(texture_set_release::address)[0].a0, 44u);
        EXPECT_EQ(m.st().background(), -1);
    }
}
