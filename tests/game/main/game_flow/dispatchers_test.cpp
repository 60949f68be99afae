/*
 * Checks how a level is brought up and torn down by running the guest's modules_* routines against
 * recorded calls. A test prepares game state, puts a call_recorder on the routines it expects to
 * be called, runs the routine under test, then compares call order, arguments and the state left
 * behind. Values given to watch come back as call results, so the tests can follow a handle from
 * its creation to where it is stored or passed on. State links the phases: modules_load stores the
 * view that modules_init uses and the module that modules_unload gives back, while the music carry
 * bits set by modules_shutdown steer the next modules_init.
 */
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/texture_sets.h"
#include "game/kernel/display.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/render_view.h"
#include "tests/game/low_ram_sentinel.h"
#include "tests/game/main/call_recorder.h"

namespace {
// Guest addresses for the tables and handles. The tests really write memory at areas and sets, and
// modules_init writes the background colour into view, so these ranges must not overlap: the area
// records have 0x400 bytes before the resource list begins. The values node, item and module are
// just returned by recorded calls and compared.
constexpr u32 level = 3, areas = 0x80180000, sets = 0x80180400, view = 0x80181000;
constexpr u32 node = 0x80182000, item = 0x80182100, module = 0x80183000;

// A level whose areas and resource sets lie in free RAM; the game's state is
// in that level's area 1.
struct level_fixture {
    // Must stay ahead of e: members are initialised in declaration order, and e is built from
    // m.ctx.
    game_machine m;
    call_recorder log;
    level_entry e = level_table(m.ctx, level);
    level_fixture() {
        game_progress(m.ctx).set_level(level);
        game_progress(m.ctx).set_requested_level(level);
        game_progress(m.ctx).set_start_area(1);
        game_progress(m.ctx).set_area(1);
        e.set_areas(areas);
        e.set_textures_entry(40);
        e.set_data_entry(41);
        e.set_asset_bank(2);
        e.set_ot_order(12);
        e.set_depth_shift(3);
        e.set_code_file_name(0x800be200);
        // Lets the init and shutdown tests run without modules_load, which would otherwise store
        // the view. The load test sets this back to 0 first.
        main_view.set(m.ctx, view);
        game_flow(m.ctx).set_language(0);
        text_table_ids.set(m.ctx, 0, 77);
    }
    area_entry area(u32 i) { return table_entry<area_entry>(m.ctx, areas, i); }
    // Writes the ids as a zero-terminated word list and points the level at it. For {5, 9, 2} the
    // words at 0x80180400 are 5, 9, 2, 0, so an id of 0 would end the list early. Empty ids still
    // give a valid list holding just the terminator, which differs from not calling this at all,
    // where the level has no list.
    void resource_sets(std::vector<u32> ids) {
        e.set_resource_sets(sets);
        for (u32 i = 0; i < ids.size(); ++i) guest_write32(m.ctx, sets + 4 * i, ids[i]);
        guest_write32(m.ctx, sets + 4 * (u32)ids.size(), 0);
    }
};

// Drops every occurrence of the addresses in gone and keeps the rest in order, so a test can state
// its expected sequence as the full list minus the steps its conditions skip.
std::vector<u32> without(std::vector<u32> all, std::initializer_list<u32> gone) {
    std::vector<u32> out;
    for (u32 a : all)
        if (std::find(gone.begin(), gone.end(), a) == gone.end()) out.push_back(a);
    return out;
}

// Serves both as the set of routines to record and as the expected order, so moving an entry
// changes what the tests demand. It holds conditional steps too: music_restart, screen_fade_start,
// reverb_preset_apply and ambient_sounds_init each drop out in some test.
const std::vector<u32> init_steps = {
    reverb_preset_apply::address, ambient_sounds_init::address, interact_points_init::address,
    lights_init::address, random_drift_init::address, cutscene_init::address, area_load::address,
    level_effects_install::address, overlay_scripts_init::address, process_list_init::address,
    object_extensions_module_init::address, hud_init::address, inventory_init::address,
    message_cues_init::address, objects_init::address, camera_init::address, camera_effects_init::address,
    scope_view_init::address, world_render_init::address, status_flags_init::address,
    level_scripts_init::address, decals_init::address, music_init::address, music_restart::address,
    direction_node_create::address, view_item_create::address, display_set_clear_colour::address,
    display_clear_all::address, display_on::address, screen_fade_start::address};

// The full sequence, seen when the inventory is open and the area has both ambient sounds and a
// reverb preset. The view item goes before the light node it was created from.
const std::vector<u32> shutdown_steps = {
    inventory_screen_close::address, level_events_shutdown::address, cutscene_shutdown::address,
    message_cues_clear::address, decals_shutdown::address, level_scripts_shutdown::address,
    world_render_shutdown::address, scope_view_shutdown::address, objects_shutdown::address,
    music_shutdown::address, inventory_shutdown::address, hud_shutdown::address,
    object_extensions_module_shutdown::address, mesh_instances_shutdown::address,
    particle_groups_shutdown::address, screen_fade_free::address, process_list_destroy_all::address,
    overlay_scripts_clear::address, level_effects_shutdown::address, area_unload::address,
    lights_shutdown::address, view_item_destroy::address, draw_node_free::address,
    ambient_sounds_shutdown::address, reverb_off::address};
}  // namespace

TEST(lifecycle, init_runs_every_module_in_order_and_requests_the_area_track) {
    level_fixture f;
    for (u32 a : init_steps) f.log.watch(a);
    // Watching an address again gives its call a result without recording it twice, as the order
    // check below shows. The two results are followed into light_node and light_item.
    f.log.watch(direction_node_create::address, node);
    f.log.watch(view_item_create::address, item);
    area_entry a = f.area(1);
    a.set_reverb_preset(0x800c1000);
    a.set_ambient_sounds(0x800c2000);
    // Two colour components share this word: the low half 0x20 becomes back_colour(0) and the high
    // half 0x30 becomes back_colour(1). The third, 0x40, comes from background_b.
    a.set_background(0x00300020);
    a.set_background_b(0x40);
    a.set_music_track(12);
    // Stale values, so the checks below prove that init writes these fields: request 5 gives way
    // to the area's track 12, and word_100 goes from 9 to 0.
    game_flow(f.m.ctx).set_music_request(5);
    game_flow(f.m.ctx).set_word_100(9);

    call<modules_init>(f.m.ctx);

    EXPECT_EQ(f.log.order(), without(init_steps, {music_restart::address}));
    EXPECT_EQ(game_progress(f.m.ctx).area(), 1);
    EXPECT_EQ(game_flow(f.m.ctx).music_request(), 12);  // the area's track, started by the frame loop
    EXPECT_EQ(game_flow(f.m.ctx).music_queued(), -1);
    EXPECT_EQ(game_flow(f.m.ctx).word_100(), 0u);
    // The argument is 1 for a fresh start of the music and 0 when a stream is carried over, as the
    // next test expects.
    EXPECT_EQ(f.log.to(music_init::address)[0].a0, 1u);
    EXPECT_EQ(f.log.to(reverb_preset_apply::address)[0].a0, 0x800c1000u);
    EXPECT_EQ(f.log.to(process_list_init::address)[0].a0, process_list);
    EXPECT_EQ(f.log.to(process_list_init::address)[0].a1, 0x7fffu);
    EXPECT_EQ(f.log.to(world_render_init::address)[0].a0, view);
    EXPECT_EQ(f.log.to(direction_node_create::address)[0],
              (recorded_call{direction_node_create::address, 0, a.light_colour_address(), a.light_direction_address(), 0}));
    EXPECT_EQ(f.log.to(view_item_create::address)[0].a0, node);
    EXPECT_EQ(f.log.to(view_item_create::address)[0].a1, view);
    EXPECT_EQ(light_node(f.m.ctx), node);
    EXPECT_EQ(light_item(f.m.ctx), item);
    EXPECT_EQ(f.log.to(screen_fade_start::address)[0].a0, session_fade);
    EXPECT_EQ(render_view(f.m.ctx, view).back_colour(0), 0x20);
    EXPECT_EQ(render_view(f.m.ctx, view).back_colour(1), 0x30);
    EXPECT_EQ(render_view(f.m.ctx, view).back_colour(2), 0x40);
    EXPECT_EQ(message_list_latest(f.m.ctx), -1);
}

// Either carry bit alone, or both, must lead to music_restart. The area still names track 12, yet
// the request ends as -1, so the frame loop is not asked to start a track over the kept stream.
TEST(lifecycle, init_restarts_a_kept_stream_and_skips_the_fade_for_a_cutscene) {
    for (u16 carry : {music_carry::keep, music_carry::kept, (u16)(music_carry::keep | music_carry::kept)}) {
        level_fixture f;
        for (u32 a : init_steps) f.log.watch(a);
        f.area(1).set_music_track(12);
        game_flow(f.m.ctx).set_music_carry(carry);
        game_progress(f.m.ctx).set_flags(progress_bits::cutscene_pending);
        call<modules_init>(f.m.ctx);
        // The reverb and ambient steps are missing because this area was given neither pointer.
        // The fade is missing because of the cutscene_pending flag.
        EXPECT_EQ(f.log.order(), without(init_steps, {reverb_preset_apply::address, ambient_sounds_init::address,
                                                       screen_fade_start::address}))
            << carry;
        EXPECT_EQ(f.log.to(music_init::address)[0].a0, 0u);
        EXPECT_EQ(f.log.to(music_restart::address)[0].a0, 1u);
        // Init uses up the kept bit but leaves keep alone: keep and kept together come out as
        // keep, and kept alone comes out as 0.
        EXPECT_EQ(game_flow(f.m.ctx).music_carry(), carry & music_carry::keep);
        EXPECT_EQ(game_flow(f.m.ctx).music_request(), -1);
    }
}

// The stream carries over when asked to, or into a restart at a checkpoint
// whose area has the same music word as the current one.
TEST(lifecycle, shutdown_keeps_the_music_only_by_the_carry_over_rule) {
    struct case_ {
        u16 carry;
        s32 exit;
        u32 checkpoint_music, current_music;
        bool kept;
    };
    const case_ cases[] = {
        {0, exit_code::restart, 0x00010007, 0x00010007, true},
        {0, exit_code::restart, 0x00000007, 0x00010007, false},  // the half-word after the track differs
        {0, exit_code::restart, 7, 8, false},
        {0, exit_code::leave, 7, 7, false},
        {music_carry::keep, exit_code::completed, 7, 8, true},
    };
    for (const auto& k : cases) {
        level_fixture f;
        for (u32 a : shutdown_steps) f.log.watch(a);
        // Area 0 stands for the checkpoint and area 1 for the current place, so the rule compares
        // the music words of these two records. In the last case the words 7 and 8 differ and the
        // exit is not a restart, but the keep bit alone is enough.
        game_progress(f.m.ctx).set_start_area(0);
        game_progress(f.m.ctx).set_area(1);
        f.area(0).set_music_word(k.checkpoint_music);
        f.area(1).set_music_word(k.current_music);
        game_flow(f.m.ctx).set_music_carry(k.carry);
        game_flow(f.m.ctx).set_exit_code(k.exit);
        call<modules_shutdown>(f.m.ctx);
        // The argument is the opposite of kept: 0 leaves the stream alone, 1 does not. The kept
        // bit checked next is what tells the following modules_init to restart the stream instead
        // of requesting the area's track.
        EXPECT_EQ(f.log.to(music_shutdown::address)[0].a0, k.kept ? 0u : 1u) << k.exit << " " << k.current_music;
        EXPECT_EQ(game_flow(f.m.ctx).music_carry() & music_carry::kept, k.kept ? music_carry::kept : 0)
            << k.exit << " " << k.current_music;
    }
}

TEST(lifecycle, shutdown_undoes_init_in_its_order_and_takes_up_a_pending_weapon) {
    {
        level_fixture f;
        for (u32 a : shutdown_steps) f.log.watch(a);
        // This flag and the two area pointers below switch on the three conditional steps, so the
        // whole of shutdown_steps must appear.
        game_progress(f.m.ctx).set_flags(progress_bits::inventory_open);
        f.area(1).set_ambient_sounds(0x800c2000);
        f.area(1).set_reverb_preset(0x800c1000);
        weapon_inventory(f.m.ctx).set_current_weapon(no_weapon);
        weapon_inventory(f.m.ctx).set_pending_weapon(2);
        call<modules_shutdown>(f.m.ctx);
        EXPECT_EQ(f.log.order(), shutdown_steps);
        // The destroy calls receive the address of the variable holding the handle, not the handle
        // itself. The same holds for light_node below.
        EXPECT_EQ(f.log.to(view_item_destroy::address)[0].a0, light_item.address);
        EXPECT_EQ(f.log.to(view_item_destroy::address)[0].a1, view);
        EXPECT_EQ(f.log.to(draw_node_free::address)[0].a0, light_node.address);
        EXPECT_EQ(f.log.to(process_list_destroy_all::address)[0].a0, process_list);
        // With no weapon in hand, the pending choice 2 moves into the current slot and the pending
        // slot is emptied.
        EXPECT_EQ(weapon_inventory(f.m.ctx).current_weapon(), 2);
        EXPECT_EQ(weapon_inventory(f.m.ctx).pending_weapon(), no_weapon);
    }

    // A held weapon is not replaced by a pending choice.
    level_fixture g;
    for (u32 a : shutdown_steps) g.log.watch(a);
    weapon_inventory(g.m.ctx).set_current_weapon(1);
    weapon_inventory(g.m.ctx).set_pending_weapon(2);
    call<modules_shutdown>(g.m.ctx);
    // The second fixture sets neither the inventory flag nor the area's sound pointers, so the
    // three steps tied to them drop out.
    EXPECT_EQ(g.log.order(), without(shutdown_steps, {inventory_screen_close::address, ambient_sounds_shutdown::address,
                                                       reverb_off::address}));
    EXPECT_EQ(weapon_inventory(g.m.ctx).current_weapon(), 1);
}

TEST(lifecycle, load_and_unload_balance_the_level_resources) {
    struct case_ {
        std::vector<u32> ids;  // empty: no list at all
        bool list;
    };
    // A filled list, a list with just its terminator, and no list. The last two must both load
    // nothing.
    for (const case_& k : {case_{{5, 9, 2}, true}, case_{{}, true}, case_{{}, false}}) {
        level_fixture f;
        const low_ram_sentinel low(f.m.ctx);  // a list read at address 0 would find non-zero words
        const std::vector<u32> load_steps = {
            player_asset_bank_select::address, text_table_load::address, display_init::address,
            display_set_screen_offset::address, view_create::address, view_set_depth_shift::address,
            level_data_pointers_clear::address, level_code_load::address, resource_set_load::address,
            loading_screen_begin::address, loading_screen_load::address, archive_entry_process::address,
            archive_entry_release::address, texture_set_trim::address, loading_screen_finish::address,
            world_render_settings_load::address, view_mode_reset::address, sky_reset::address,
            hud_model_view_create::address, hud_load::address, level_start_prompt::address, 0x80170000};
        // Includes level_start_prompt, which is not in the wanted order: with the prompt set to 0
        // below, a call to it would fail the comparison.
        for (u32 a : load_steps) f.log.watch(a);
        f.log.watch(view_create::address, view);
        f.log.watch(level_code_load::address, module);
        if (k.list) f.resource_sets(k.ids);
        f.e.set_load_hook(0x80170000);
        f.e.set_start_prompt(0);
        game_options(f.m.ctx).set_screen_x(-3);
        game_options(f.m.ctx).set_screen_y(4);
        // Dirties an entry that load must clear. Zeroing main_view on the next line likewise makes
        // the later check depend on load storing what view_create returned.
        level_state_table.set(f.m.ctx, 127, 0xaa);
        main_view.set(f.m.ctx, 0);
        call<modules_load>(f.m.ctx);

        std::vector<u32> want = {player_asset_bank_select::address, text_table_load::address, display_init::address,
                                 display_set_screen_offset::address, view_create::address,
                                 view_set_depth_shift::address, level_data_pointers_clear::address,
                                 level_code_load::address};
        for (size_t i = 0; i < k.ids.size(); ++i) want.push_back(resource_set_load::address);
        // The loading screen loads two archive entries in turn. The texture entry, 40, is
        // processed, released and trimmed before the second load, whose argument is data entry 41.
        // That one is not released here; modules_unload does it.
        for (u32 a : {loading_screen_begin::address, loading_screen_load::address, archive_entry_process::address,
                      archive_entry_release::address, texture_set_trim::address, loading_screen_load::address,
                      archive_entry_process::address, loading_screen_finish::address,
                      world_render_settings_load::address, view_mode_reset::address, sky_reset::address,
                      hud_model_view_create::address, hud_load::address, 0x80170000u})
            want.push_back(a);
        EXPECT_EQ(f.log.order(), want);
        std::vector<u32> loaded;
        for (auto& c : f.log.to(resource_set_load::address)) loaded.push_back(c.a0);
        EXPECT_EQ(loaded, k.ids);
        EXPECT_EQ(main_view(f.m.ctx), view);
        EXPECT_EQ(loaded_module(f.m.ctx), module);
        EXPECT_EQ(game_progress(f.m.ctx).level(), (s32)level);
        // The fixture set this to 1, so load itself resets it.
        EXPECT_EQ(game_progress(f.m.ctx).start_area(), 0);
        EXPECT_EQ(level_state_table(f.m.ctx, 127), 0u);
        EXPECT_EQ(f.log.to(player_asset_bank_select::address)[0].a0, 2u);
        // Language 0 selects the first text table id, 77. Unload must pass the same id back.
        EXPECT_EQ(f.log.to(text_table_load::address)[0].a0, 77u);
        EXPECT_EQ(f.log.to(text_table_load::address)[0].a1, level);
        EXPECT_EQ((s32)f.log.to(display_set_screen_offset::address)[0].a0, -3);
        // The 12 is the level's ot_order. Entry 4 of the log is this same view_create call, fifth
        // in the order checked above, so its last argument is left open.
        EXPECT_EQ(f.log.to(view_create::address)[0], (recorded_call{view_create::address, 0, 12, 1, f.log.calls[4].a3}));
        EXPECT_EQ(f.log.to(view_set_depth_shift::address)[0].a1, 3u);
        EXPECT_EQ(f.log.to(level_code_load::address)[0].a0, 0x800be200u);
        EXPECT_EQ(f.log.to(loading_screen_load::address)[1].a0, 41u);
        EXPECT_EQ(f.log.to(archive_entry_release::address)[0].a0, 40u);

        const std::vector<u32> unload_steps = {
            0x80170000, items_level_end::address, hud_model_view_destroy::address, sky_unload::address,
            archive_entry_release::address, texture_set_release::address, resource_set_release::address,
            level_code_unload::address, view_mode_release::address, display_shutdown::address,
            text_table_unload::address};
        // A separate recorder keeps the unload calls apart from those of the load, so index 0
        // below means the first call made by modules_unload.
        call_recorder u;
        for (u32 a : unload_steps) u.watch(a);
        f.e.set_unload_hook(0x80170000);
        call<modules_unload>(f.m.ctx);
        std::vector<u32> released;
        for (auto& c : u.to(resource_set_release::address)) released.push_back(c.a0);
        EXPECT_EQ(released, std::vector<u32>(k.ids.rbegin(), k.ids.rend()));  // last loaded first
        EXPECT_EQ(u.to(level_code_unload::address)[0].a0, module);
        EXPECT_EQ(u.to(archive_entry_release::address)[0].a0, 41u);
        EXPECT_EQ(u.to(texture_set_release::address)[0].a0, 40u);
        EXPECT_EQ(u.to(text_table_unload::address)[0].a0, 77u);
        EXPECT_EQ(loaded_module(f.m.ctx), 0u);
        // One call for each step, except that resource_set_release runs once per id. With three
        // ids that is 11 - 1 + 3 = 13 calls; with none it is 10. Except for the releases among
        // themselves, the order of the unload steps is not compared.
        EXPECT_EQ(u.calls.size(), unload_steps.size() - 1 + k.ids.size());
    }
}

TEST(lifecycle, the_start_prompt_runs_only_for_a_plain_start) {
    for (u32 mode : {start_modes::plain, start_modes::saved_game}) {
        level_fixture f;
        for (u32 a : {player_asset_bank_select::address, text_table_load::address, display_init::address,
                      display_set_screen_offset::address, view_create::address, view_set_depth_shift::address,
                      level_data_pointers_clear::address, level_code_load::address, loading_screen_begin::address,
                      loading_screen_load::address, archive_entry_process::address, archive_entry_release::address,
                      texture_set_trim::address, loading_screen_finish::address, world_render_settings_load::address,
                      view_mode_reset::address, sky_reset::address, hud_model_view_create::address,
                      hud_load::address, level_start_prompt::address})
            f.log.watch(a);
        // Must be nonzero for the plain case to reach the prompt; the load test above uses 0 and
        // expects no call. The fixture gives no resource list, so resource_set_load needs no
        // recording here.
        f.e.set_start_prompt(31);
        start_mode.set(f.m.ctx, mode);
        call<modules_load>(f.m.ctx);
        EXPECT_EQ(f.log.to(level_start_prompt::address).size(), mode == start_modes::plain ? 1u : 0u);
    }
}

// Calls each routine twice to show which work is guarded by the common_loaded bit. The common
// archive is loaded by the first begin and released by the first end, while
// player_resources_release runs on both ends.
TEST(lifecycle, begin_loads_the_common_resources_once_and_end_releases_them) {
    game_machine m;
    call_recorder log;
    log.watch_all({player_inventory_reset::address, input_init::address, help_hints_reset::address,
                   archive_load::address, archive_entry_process::address, archive_entry_release::address,
                   player_resources_release::address});
    // Nonzero starting values, so the zeros checked after begin must come from its reset.
    game_progress(m.ctx).set_session_frames(99);
    game_progress(m.ctx).set_requested_level(4);
    game_flow(m.ctx).set_music_carry(3);
    call<modules_begin>(m.ctx);
    call<modules_begin>(m.ctx);
    EXPECT_EQ(log.to(archive_load::address).size(), 1u);
    EXPECT_EQ(log.to(archive_load::address)[0].a0, 7u);
    EXPECT_EQ(game_progress(m.ctx).session_frames(), 0u);
    EXPECT_EQ(game_progress(m.ctx).requested_level(), 0);
    EXPECT_EQ(game_flow(m.ctx).music_request(), -1);
    EXPECT_EQ(game_flow(m.ctx).music_last(), -1);
    EXPECT_EQ(game_flow(m.ctx).music_carry(), 0);
    EXPECT_EQ(game_flow(m.ctx).flags() & game_flow_bits::common_loaded, game_flow_bits::common_loaded);
    call<modules_end>(m.ctx);
    call<modules_end>(m.ctx);
    EXPECT_EQ(log.to(archive_entry_release::address).size(), 1u);
    EXPECT_EQ(log.to(player_resources_release::address).size(), 2u);
    EXPECT_EQ(game_flow(m.ctx).flags() & game_flow_bits::common_loaded, 0u);
}
