/*
 * Checks what player_asset_bank_select releases and loads when the weapon inventory moves between
 * asset banks. The table test switches once per fresh machine and compares the recorded calls, the
 * player's model word and the stored bank number. The last test runs the real load code against
 * stubbed archive calls, to show that a failing checksum ends the attempt.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/kernel/archive.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 rel = archive_entry_release::address, tex_rel = texture_set_release::address,
              load = archive_load::address, process = archive_entry_process::address,
              trim = texture_set_trim::address;

// Banks 0 and 1 with entries 10/11 and 20/21 (model/texture).
struct bank_fixture {
    game_machine m;
    call_recorder log;
    bank_fixture() {
        for (u32 b = 0; b < 2; ++b) {
            asset_banks(m.ctx, b).set_model_entry(10 * (b + 1));
            asset_banks(m.ctx, b).set_model_word(0x1000 + b);
            asset_banks(m.ctx, b).set_texture_entry(10 * (b + 1) + 1);
        }
        // A marker no bank uses: 0x777 surviving a switch shows that no bank model was installed.
        player_class(m.ctx).set_model(0x777);
        log.watch_all({rel, tex_rel, load, process, trim});
    }
    void select(u32 from, u32 to) {
        weapon_inventory(m.ctx).set_asset_bank((u16)from);
        call<player_asset_bank_select>(m.ctx, to);
    }
};

TEST(asset_banks, switching_releases_the_old_bank_and_loads_the_new_one) {
    using step = std::pair<u32, u32>;  // routine, entry
    struct row { u32 from, to; std::vector<step> want; u32 model; };
    // The old bank goes first. The new texture is then loaded, processed, released and trimmed
    // before the model is loaded, and the model entry stays held. Loading bank 1 therefore handles
    // 21 before 20 and ends with model 0x1001.
    const row rows[] = {
        {1, 1, {}, 0x777},
        {2, 2, {}, 0x777},
        {2, 1, {{load, 21}, {process, 21}, {rel, 21}, {trim, 21}, {load, 20}, {process, 20}}, 0x1001},
        {1, 2, {{rel, 20}, {tex_rel, 21}}, 0x777},
        {0, 1,
         {{rel, 10}, {tex_rel, 11}, {load, 21}, {process, 21}, {rel, 21}, {trim, 21}, {load, 20}, {process, 20}},
         0x1001},
        {7, 0, {{load, 11}, {process, 11}, {rel, 11}, {trim, 11}, {load, 10}, {process, 10}}, 0x1000},  // unknown: none loaded
        {0, 300, {{rel, 10}, {tex_rel, 11}}, 0x777},  // an unknown bank from a saved game: no bank
    };
    for (const row& r : rows) {
        bank_fixture f;
        f.select(r.from, r.to);
        std::vector<step> got;
        for (auto c : f.log.calls) got.push_back({c.address, c.a0});
        EXPECT_EQ(got, r.want) << r.from << " -> " << r.to;
        EXPECT_EQ(player_class(f.m.ctx).model(), r.model) << r.from << " -> " << r.to;
        // Bank 2 means no bank, and larger requests are stored as 2, so 300 does not survive in
        // the inventory.
        EXPECT_EQ(weapon_inventory(f.m.ctx).asset_bank(), r.to < 3 ? r.to : 2u) << r.from << " -> " << r.to;
    }
}

TEST(asset_banks, a_checksum_that_never_matches_does_not_hold_the_switch_for_ever) {
    game_machine m;
    asset_banks(m.ctx, 1).set_model_entry(20);
    asset_banks(m.ctx, 1).set_texture_entry(21);
    auto& failed = stub_at<archive_read_failed>();  // a failure handler that comes back
    stub_at<archive_entry_alloc>();
    stub_at<archive_read_start>([](guest_context& c) { read_state.set(c, 0); });
    stub_at<archive_load_poll>(0);
    stub_at<archive_entry_verify>(1);
    // archive_load itself stays real here, since its retry limit is under test.
    for (u32 a : {process, rel, trim}) stub_at(a);
    weapon_inventory(m.ctx).set_asset_bank(2);
    call<player_asset_bank_select>(m.ctx, 1u);
    EXPECT_EQ(failed.calls.size(), 12u);  // six for each of the two entries, then each load gives up
    // The bank number still changes to 1 although both loads failed.
    EXPECT_EQ(weapon_inventory(m.ctx).asset_bank(), 1);
}

}  // namespace
