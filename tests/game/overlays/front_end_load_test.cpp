#include <gtest/gtest.h>

#include <algorithm>

#include "game/kernel/archive.h"
#include "game/kernel/disc_file.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/firmware_stubs.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/disc_file_record.h"
#include "game/records/render_view.h"
#include "tests/game/overlays/front_end_fixture.h"

// The whole visit: frontend_load reads a front-end file of one synthetic
// image, relocates it (the image is recognised by the word sum it has before
// relocation) and runs gt_init; frontend_run runs passes until the new-game
// state sets exit code 5, fades out; frontend_unload runs gt_shutdown.
TEST(front_end, a_loaded_image_runs_until_a_new_game_then_fades_out_and_shuts_down) {
    gt_machine m(false);
    call<heap_init>(m.ctx, 0x80100000, 0x40000);
    const u32 size = gt_machine::image_size, words = size / 4;
    std::vector<u32> image(words);
    // The odd multiplier gives each word a different value modulo 2^32.
    for (u32 i = 0; i < words; ++i) image[i] = 0x9e3779b1u * (i + 7);
    // These words are offsets into the image, so their positions 0, 4 and 8 head the relocation
    // list.
    image[0] = gt_init::offset, image[1] = gt_main_loop::offset, image[2] = gt_shutdown::offset;
    std::vector<u32> relocations = {0, 4, 8};
    for (u32 s = 0; s < gt_states::count; ++s) {
        // The filler target 0x20 is not reached: the callback sets a state beyond the table on
        // passes 1 to 39 and new_game on pass 40.
        image[gt_state_jump_table / 4 + s] = s == gt_states::new_game ? gt_case_new_game::offset : 0x20;
        relocations.push_back(gt_state_jump_table + 4 * s);
    }
    for (u32 s = 0; s < gt_states::count; ++s) {
        image[gt_draw_jump_table / 4 + s] = gt_draw_case::nothing;
        relocations.push_back(gt_draw_jump_table + 4 * s);
    }
    // Sorting gives an ascending list whichever of the two jump tables lies first in the image.
    std::sort(relocations.begin(), relocations.end());
    // Four header words, 16 bytes, come before the image, which is why loaded_at is buffer + 16.
    std::vector<u32> file = {1, 0, size, 0};
    file.insert(file.end(), image.begin(), image.end());
    file.insert(file.end(), relocations.begin(), relocations.end());
    file.push_back(relocation_end);

    u32 passes = 0, closing = 0, loaded_at = 0;
    bool fading = false;
    const auto frame_draw = [&](guest_context& c) {
        if (fading) {
            ++closing;
            if (closing == 3) screen_fade_record.set(c, 0);
            return;
        }
        ++passes;
        gt_status(c).set_state(passes < 40 ? gt_states::count : gt_states::new_game);
    };
    stub_at<disc_file_find>([&](guest_context& c) { disc_file(c, c.a1()).set_size(4 * (u32)file.size()); });
    stub_at<disc_file_load>([&](guest_context& c) {
        const u32 buffer = c.a1();
        for (u32 k = 0; k < file.size(); ++k) guest_write32(c, buffer + 4 * k, file[k]);
        loaded_at = buffer + 16;
        u32 sum = 0;
        // Summing straight after the copy catches the words before relocation, and the descriptor
        // must be registered before frontend_load goes on to recognise the image.
        for (u32 k = 0; k < words; ++k) sum += guest_read32(c, loaded_at + 4 * k);
        overlay_descriptor_add("gt", size, sum, &overlay_base_gt);
    });
    stub_at<fw_cache_flush>(0);
    m.quiet_frames(frame_draw);
    m.rec.watch_all({archive_load::address, archive_entry_process::address, archive_entry_release::address,
                     text_table_load::address, text_table_unload::address, display_shutdown::address,
                     packet_buffers_alloc::address, packet_buffers_free::address, display_init::address,
                     display_set_screen_offset::address, display_clear_all::address, view_set_depth_shift::address,
                     view_gte_setup::address, views_update_cameras::address, display_set_clear_colour::address,
                     texture_set_trim::address, texture_set_release::address, music_shutdown::address,
                     audio_flags_update::address, music_update::address, menu_update::address});
    m.rec.watch(constant_forty::address, 40);
    m.rec.watch(view_create::address, 0x80170000);
    render_view(m.ctx, 0x80170000).set_ot_entry(0x80171000);
    render_view(m.ctx, 0x80170000).set_ot_count(4);
    m.rec.watch(screen_fade_start::address, 0, [&](guest_context& c) {
        // The opening fade starts during loading, when passes is 0, so only the closing fade turns
        // the callback to counting closing frames.
        fading = passes > 0;
        screen_fade_record.set(c, 0x80172000);
    });

    call<frontend_load>(m.ctx);
    // The base is expected with the top address bit set, even if the buffer address came without
    // it.
    ASSERT_EQ(overlay_base_gt, loaded_at | 0x80000000u);
    EXPECT_EQ(m.st().state(), gt_states::opening);
    EXPECT_EQ(m.rec.to(packet_buffers_alloc::address).size(), 1u);
    screen_fade_record.set(m.ctx, 0);  // the opening fade has run

    call<frontend_run>(m.ctx);
    EXPECT_EQ(passes, 40u);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), 5);
    EXPECT_EQ(game_flow(m.ctx).state(), game_state::level_load);
    EXPECT_EQ(closing, 3u);
    // Music is updated once in each of the 40 passes and not in the 3 closing frames.
    EXPECT_EQ(m.rec.to(music_update::address).size(), 40u);

    call<frontend_unload>(m.ctx);
    EXPECT_EQ(m.rec.to(packet_buffers_free::address).size(), 1u);
    EXPECT_EQ(m.st().background(), -1);
    EXPECT_EQ(loaded_module(m.ctx), 0u);
}
