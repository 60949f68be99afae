/*
 * Covers the loading and release of resource sets, the audio status bits with the music pause, and
 * the sounds of surfaces. One resource test runs the real set loading over a small archive, the
 * other replaces it to see which sets a new game asks for; both check the order of the recorded
 * calls. The remaining tests write the game's state into guest memory, call one update or play
 * function and look at what reaches the replaced sound functions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/resource_set.h"
#include "tests/game/kernel/archive_fixture.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 set_at = 0x80180000, sounds_at = 0x80180100, list_at = 0x80180200;
constexpr u32 samples_handler = 0x80181000, banks_handler = 0x80181100;  // stand-ins of two entry types
constexpr u32 samples_type = 9, banks_type = 10;

// A resource set over the archive: entry 3 (samples) and entry 4 (banks) on
// the test drive, each type's handler a recording stand-in.
struct set_machine : archive_test::archive_machine {
    call_recorder log;
    // Copied while the handler runs, because the file's memory is freed once it has been
    // processed.
    std::vector<std::vector<u8>> handed;  // the bytes each handler saw

    set_machine(bool with_list) {
        for (u32 e : {3u, 4u}) {
            std::vector<u8> data(100 + 900 * e);
            // The pattern depends on e, so byte 1 is 6 in entry 3 and 7 in entry 4, and a swap
            // would show.
            for (size_t i = 0; i < data.size(); ++i) data[i] = (u8)(i * e + 3);
            drive.sectors[archive_test::archive_sector + 10 * e] = data;
            archive_test::entry(e, 0, e == 3 ? samples_type : banks_type, 10 * e, (u32)data.size(), 0,
                                archive_test::word_sum(data));
        }
        for (u32 h : {samples_handler, banks_handler})
            log.watch(h, 0, [this](guest_context& c) { handed.push_back(peek_bytes(c.a1(), 100)); });
        call<archive_type_handler_set>(m.ctx, samples_type, samples_handler);
        call<archive_type_handler_set>(m.ctx, banks_type, banks_handler);
        log.watch_all({sound_bank_register::address, sound_bank_release::address, sound_list_register::address,
                       sound_list_unregister::address});
        const resource_set set(m.ctx, set_at);
        set.set_entry_a(3);
        set.set_entry_b(4);
        set.set_sounds(sounds_at);
        set.set_sound_count(2);
        set.set_sound_list(with_list ? list_at : 0);
    }
};

}  // namespace

TEST(resource_sets, load_registers_the_bank_reads_both_entries_in_order_and_frees_them) {
    for (bool with_list : {true, false}) {
        set_machine s(with_list);
        call<resource_set_load>(s.m.ctx, set_at);
        // The bank is registered before either entry reaches its handler, and the list, if there
        // is one, after both. Only the address and a0 are compared; the zeros are fillers.
        std::vector<recorded_call> want = {{sound_bank_register::address, set_at, 0, 0, 0},
                                           {samples_handler, 3, 0, 0, 0},
                                           {banks_handler, 4, 0, 0, 0}};
        if (with_list) want.push_back({sound_list_register::address, list_at, 0, 0, 0});
        ASSERT_EQ(s.log.order().size(), want.size()) << with_list;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(s.log.calls[i].address, want[i].address) << i;
            EXPECT_EQ(s.log.calls[i].a0, want[i].a0) << i;
        }
        ASSERT_EQ(s.handed.size(), 2u);
        EXPECT_EQ(s.handed[0][1], (u8)(1 * 3 + 3)) << "entry 3's bytes";
        EXPECT_EQ(s.handed[1][1], (u8)(1 * 4 + 3)) << "entry 4's bytes";
        // both files freed once processed
        EXPECT_EQ(archive_test::entry_at(3).load_address(), 0u);
        EXPECT_EQ(archive_test::entry_at(4).load_address(), 0u);

        s.log.calls.clear();
        call<resource_set_release>(s.m.ctx, set_at);
        // A set without a sound list must not unregister one, so the second call is expected only
        // with a list.
        std::vector<u32> released = {sound_bank_release::address};
        if (with_list) released.push_back(sound_list_unregister::address);
        EXPECT_EQ(s.log.order(), released);
        EXPECT_EQ(s.log.calls[0].a0, set_at);
        if (with_list) {
            EXPECT_EQ(s.log.calls[1].a0, list_at);
        }
    }
}

TEST(resource_sets, a_new_game_resets_the_inventory_and_loads_the_resident_sets_and_its_end_releases_them) {
    game_machine m;
    call_recorder log;
    // With loading replaced, no archive is needed and only the set addresses are recorded.
    log.watch_all({resource_set_load::address, resource_set_release::address, items_reset::address,
                   player_asset_bank_select::address});
    const weapon_inventory_record inv = weapon_inventory(m.ctx);
    // Filled with a nonzero pattern first, as a record that was zero from the start could not show
    // that the reset clears it.
    for (u32 i = 0; i < weapon_inventory_record::record_size; i += 4) guest_write32(m.ctx, inv.at + i, 0xdeadbeef);
    call<player_inventory_reset>(m.ctx);
    EXPECT_EQ(inv.health(), 1000);
    EXPECT_EQ(inv.current_weapon(), 0);
    EXPECT_EQ(inv.asset_bank(), 2u);
    EXPECT_EQ(inv.pending_weapon(), 6u);
    EXPECT_EQ(inv.armour(), 0);
    EXPECT_EQ(inv.ammo_30(), 0);
    EXPECT_EQ(guest_read32(m.ctx, inv.at + weapon_inventory_record::record_size - 4), 0u) << "the rest is zeroed";
    EXPECT_EQ(guest_read32(m.ctx, inv.at + weapon_inventory_record::record_size), 0u) << "fresh memory past the record";
    EXPECT_EQ(log.order(), (std::vector<u32>{items_reset::address, resource_set_load::address,
                                             resource_set_load::address}));
    EXPECT_EQ(log.calls[1].a0, 0x800d2a20u);
    EXPECT_EQ(log.calls[2].a0, 0x800d34dcu);

    log.calls.clear();
    call<player_resources_release>(m.ctx);
    // Release runs opposite to loading, with the bank select between the two sets; its 2 matches
    // the asset bank that the reset stored.
    EXPECT_EQ(log.order(), (std::vector<u32>{resource_set_release::address, player_asset_bank_select::address,
                                             resource_set_release::address}));
    EXPECT_EQ(log.calls[0].a0, 0x800d34dcu) << "newest set first";
    EXPECT_EQ(log.calls[1].a0, 2u);
    EXPECT_EQ(log.calls[2].a0, 0x800d2a20u);
}

TEST(audio_status, bits_follow_the_game_state_and_the_music_pauses_once_per_change) {
    game_machine m;
    call_recorder log;
    log.watch_all({music_pause::address, music_resume::address, sound_update::address});
    const game_options_record options = game_options(m.ctx);
    // 0x80000140 lies outside the mask 0x33, so the update has to change its own bits and keep
    // these.
    options.set_audio_flags(0x80000140);  // bits this update leaves alone

    struct step {
        s32 pause_word, flow_state;
        u32 progress, option, demo;
        u32 want_bits;               // of 0x33
        std::vector<u32> want_calls; // music calls before the sound update
    };
    // The rows share one machine and must stay in order: the third expects no call because the
    // second already paused, and the fourth expects a resume for the same reason. In the wanted
    // bits 0x1 is the pause, 0x10 the option and 0x20 the demo; 0x2 appears for flow state 2 with
    // progress 0x2 and for state 3 with progress 0x10.
    const step steps[] = {
        {0, 0, 0, 0, 0, 0x00, {}},
        {1, 0, 0, 0, 0, 0x01, {music_pause::address}},
        {1, 0, 0, 0, 0, 0x01, {}},                          // a second call: no second pause
        {0, 2, 0x2, 1, 0, 0x12, {music_resume::address}},
        {0, 2, 0x2, 1, 0, 0x12, {}},
        {0, 3, 0x10, 0, 7, 0x22, {}},
        {0, 4, 0x12, 0, 0, 0x00, {}},                       // other flow states: no 0x2
        {0, 3, 0x1, 0, 0, 0x00, {}},                        // other progress bits: no 0x2
        {2, 0, 0, 0, 0, 0x00, {}},                          // only 1 pauses
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const step& s = steps[i];
        game_flow(m.ctx).set_world_mode(s.pause_word);
        game_flow(m.ctx).set_previous_state(s.flow_state);
        game_progress(m.ctx).set_flags(s.progress);
        options.set_flags(s.option);
        demo(m.ctx).set_state(s.demo);
        log.calls.clear();
        call<audio_flags_update>(m.ctx);
        EXPECT_EQ(options.audio_flags() & 0x33, s.want_bits) << i;
        EXPECT_EQ(options.audio_flags() & ~0x33u, 0x80000140u) << i;
        std::vector<u32> want = s.want_calls;
        // The sound update comes last, after a music pause or resume if there is one.
        want.push_back(sound_update::address);
        EXPECT_EQ(log.order(), want) << i;
        // The latch remembers the pause between calls, which is what limits the music calls to
        // changes.
        EXPECT_EQ(music_pause_latch(m.ctx), s.pause_word == 1 ? 1u : 0u) << i;
    }
}

TEST(surface_sounds, material_picks_the_table_word_and_many_playing_sounds_limit_the_rate) {
    game_machine m;
    std::vector<s32> position;
    // The position is read during the call, as a2 may point to memory that is only valid until it
    // returns.
    auto& play = stub_at<sound_play>([&](guest_context& c) {
        position.clear();
        for (u32 k = 0; k < 3; ++k) position.push_back((s32)guest_read32(c, c.a2() + 4 * k));
    });
    for (u32 i = 0; i < 32; ++i) surface_sounds.set(m.ctx, i, 0x1000 + i);
    constexpr u32 hit_at = 0x80180000;
    const collision_result hit(m.ctx, hit_at);
    hit.set_point(0, -5);
    hit.set_point(1, 300);
    hit.set_point(2, -32768);
    hit.set_flags(0x5 << 20 | 0xff0fffff);  // material 5 among other bits

    // kind 2 with material 5 reaches the second word of row 3
    call<surface_sound_play>(m.ctx, 0xffff0002, hit_at);
    ASSERT_EQ(play.calls.size(), 1u);
    // Index 13 is 3 * 4 + 1 in rows of four words. The 0xffff in the upper half of the kind
    // argument had no effect.
    EXPECT_EQ(play.calls[0].a[0], 0x1000u + 13);
    EXPECT_EQ(play.calls[0].a[1], 0u);
    EXPECT_EQ(play.calls[0].a[3], 0u);
    EXPECT_EQ(play.calls[0].stack[0], 0u);
    EXPECT_EQ(position, (std::vector<s32>{-5, 300, -32768})) << "three words widened from the hit point";

    struct request {
        u32 playing, frame;
        bool plays;
    };
    // With 19 sounds playing, a new one needs 3 frames since the last that played: after 100,
    // frame 102 is refused and 103 plays. With 18 or 0 there is no wait, so 104 plays twice. Frame
    // 107 is 3 after 104, so it plays even with the largest count.
    const request busy[] = {{19, 100, true}, {19, 102, false}, {19, 103, true}, {18, 104, true}, {0, 104, true},
                            {19, 105, false}, {0xffffffff, 107, true}};
    surface_sound_frame.set(m.ctx, 0);
    for (const request& r : busy) {
        play.calls.clear();
        sounds_playing.set(m.ctx, r.playing);
        game_progress(m.ctx).set_session_frames(r.frame);
        // A refused request must leave the stored frame alone, or steady requests would keep
        // pushing the end of the wait ahead of them.
        const u32 before = surface_sound_frame(m.ctx);
        call<surface_sound_play>(m.ctx, 0, hit_at);
        EXPECT_EQ(play.calls.size(), r.plays ? 1u : 0u) << r.frame;
        EXPECT_EQ(surface_sound_frame(m.ctx), r.plays ? r.frame : before) << r.frame;
    }
}

TEST(surface_sounds, the_current_objects_floor_material_and_kind_or_the_fallback) {
    game_machine m;
    auto& play = stub_at<sound_play>(0x55);
    // Twenty words are five materials of four kinds, read as material * 4 + kind: material 4 with
    // kind 3 gives 19, so 0x2013. Materials 5 to 7 have no row and get the fallback 0x800d2b74,
    // whichever kind is tried here.
    for (u32 i = 0; i < 20; ++i) floor_sounds.set(m.ctx, i, 0x2000 + i);
    constexpr u32 object_at = 0x80180000, ground_at = 0x80180400;
    current_object.set(m.ctx, object_at);
    game_object(m.ctx, object_at).set_ground(ground_at);
    struct case_ {
        u32 material, kind, want;
    };
    const case_ cases[] = {{0, 0, 0x2000}, {0, 3, 0x2003}, {2, 1, 0x2009}, {4, 3, 0x2013},
                           {5, 0, 0x800d2b74}, {6, 3, 0x800d2b74}, {7, 1, 0x800d2b74}};
    for (const case_& c : cases) {
        play.calls.clear();
        // The extra bits on both sides of the material field must be masked off, or the index
        // would run far past the table.
        ground_record(m.ctx, ground_at).set_floor_flags(c.material << 20 | 0x8f000003);
        // The result of sound_play is handed on to the caller.
        EXPECT_EQ(call<surface_sound_play_current>(m.ctx, c.kind), 0x55u);
        ASSERT_EQ(play.calls.size(), 1u);
        EXPECT_EQ(play.calls[0].a[0], c.want) << c.material << " " << c.kind;
        EXPECT_EQ(play.calls[0].a[2], 0u) << "no position";
    }
}
