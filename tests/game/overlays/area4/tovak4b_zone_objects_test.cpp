// Level 4b's bobbing machine and zone watcher on a tovak4b image of the listed
// size and word sum: the object, its entity and private block, the player with
// its mount component and a carriage built from the records' setters, and
// recording stand-ins for the zone, sound and main-executable entries.
#include <gtest/gtest.h>

#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/records/bobbing_machine_block.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/mount_record.h"
#include "game/records/zone_watcher_block.h"
#include "tests/game/overlays/area4/area4_fixture.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

// Guest addresses the tests place their records at. Each record needs a range of its own, since a
// setter on one would otherwise change what another test value reads back.
constexpr u32 zone_at = 0x80157000, player_at = 0x80158000, mount_at = 0x80158400, carriage_at = 0x80159000,
              carriage_entity = 0x80159400, matrix_at = 0x80163000;
// Short names for the entry addresses, so that an expected call reads as a row of callee and
// arguments. hum is not an entry: it is the sound address passed to play.
constexpr u32 script_entry = level_script_entry::address, ride_report = debug_print_value::address,
              zone_test = zone_contains_point::address, volume = sound_volume_set::address,
              find = level_ref_find::address, hum = 0x800d3434;
// Turns an offset in the loaded overlay into the guest address that recorded calls carry, for
// assets and for the report's text argument.
u32 at(u32 offset) { return image + offset; }

// Both answers are read through the captured this when the stub runs, so a test may change inside
// or found after construction, as long as it does so before the call under test.
struct tovak4b_objects : panel_machine {
    bool inside = true;   // zone_contains_point's answer
    u32 found = zone_at;  // level_ref_find's answer
    game_object player{ctx, player_at};
    tovak4b_objects() : panel_machine("tovak4b", area4_test::spare_4b) {
        // This value comes back as the second argument of mesh_instance_attach in the creation
        // tests.
        main_view.set(ctx, 0x80170000);
        player_object.set(ctx, player_at);
        // Two arguments are recorded here and three for level_ref_find; the remaining columns of
        // an expected row stay 0.
        stub_at<zone_contains_point>([this](guest_context& c) {
            record(zone_test, c, 2);
            c.v0() = inside ? 1 : 0;
        });
        stub_at<level_ref_find>([this](guest_context& c) {
            record(find, c, 3);
            c.v0() = found;
        });
        watch<level_script_entry, debug_print_value, sound_volume_set>();
    }
    // A made machine: its moving part at `mesh_at` with its matrix, the zone,
    // direction and sound as given, past its first frame.
    bobbing_machine_block machine(s32 y, s32 falling, s16 fade, s32 sound, bool active) {
        // The whole flag word is overwritten, which also drops is_new. A test that wants the first
        // frame has to add that bit after this call. The matrix has to be hung on the mesh before
        // part_y can read the height back.
        const bobbing_machine_block p(ctx, block_at);
        const mesh_instance part(ctx, mesh_at);
        part.set_instance_matrix(matrix_at);
        gte_matrix(ctx, matrix_at).set_t(1, y);
        part.set_fade(fade);
        p.set_part_mesh(mesh_at), p.set_zone(zone_at), p.set_falling(falling), p.set_sound(sound);
        o.set_flags_a(active ? flags_a_bits::activated : 0);
        return p;
    }
    s32 part_y() { return gte_matrix(ctx, matrix_at).t(1); }
};

// ---- Bobbing machine ----

TEST(bobbing_machine, part_turns_at_the_top_and_bottom_holding_each_for_two_frames) {
    struct run_case {
        s32 y, falling;
        std::vector<s32> ys;  // frame by frame
        s32 falling_after;
    };
    // The part moves 10 a frame between -24 and -376. From -44 it goes to -34 and -24, spends the
    // third frame turning at -24 with falling now 1, then comes back to -34. The second row
    // mirrors this at -376, and the third never reaches an end, so its direction stays.
    const std::vector<run_case> cases = {
        {-44, 0, {-34, -24, -24, -34}, 1},
        {-356, 1, {-366, -376, -376, -366}, 0},
        {-200, 0, {-190, -180}, 0},
    };
    for (const run_case& c : cases) {
        tovak4b_objects m;
        // Activated, fully wound at 4096 and without a sound handle, the machine has no winding
        // left to do, which leaves only the motion to observe.
        const bobbing_machine_block p = m.machine(c.y, c.falling, 4096, -1, true);
        std::vector<s32> ys;
        for (std::size_t f = 0; f < c.ys.size(); ++f) {
            call<bobbing_machine_update>(m.ctx);
            ys.push_back(m.part_y());
        }
        EXPECT_EQ(ys, c.ys) << c.y;
        EXPECT_EQ(p.falling(), c.falling_after) << c.y;
    }
}

TEST(bobbing_machine, wind_up_and_down_with_the_hum_volume_and_its_stop) {
    struct wind_case {
        bool active;
        s16 fade;
        s32 sound;
        s16 fade_after;
        std::vector<call5> calls;
        s32 sound_after;
    };
    // Winding changes the fade by 128 a frame, up while activated and down otherwise, held within
    // 0 to 4096. The volume is the fade still missing divided by 32: 0 + 128 leaves 3968, and 3968
    // / 32 = 124. In the deactivated rows 100 - 128 stops at 0, and the live handle 0x22 keeps the
    // hum from being started again.
    const std::vector<wind_case> cases = {
        {true, 0, 0x22, 128, {{volume, 0x22, 1, 124, 0}}, 0x22},        // 3968 left: volume 124
        {true, 3936, 0x22, 4064, {{volume, 0x22, 1, 1, 0}}, 0x22},      // 32 left: volume 1
        {true, 3968, 0x22, 4096, {{stop, 0x22, 1, 0, 0}}, -1},          // below 32: stopped
        {true, 4096, -1, 4096, {}, -1},                                 // wound: stays silent
        {false, 128, 0x22, 0, {{zone_test, player_at + 40, zone_at, 0, 0}, {script_entry, 0, 0, 0, 0}}, 0x22},
        {false, 100, 0x22, 0, {{zone_test, player_at + 40, zone_at, 0, 0}, {script_entry, 0, 0, 0, 0}}, 0x22},
        {false, 0, 0x22, 0, {{zone_test, player_at + 40, zone_at, 0, 0}, {script_entry, 0, 0, 0, 0}}, 0x22},
    };
    for (const wind_case& c : cases) {
        tovak4b_objects m;
        const bobbing_machine_block p = m.machine(-200, 0, c.fade, c.sound, c.active);
        call<bobbing_machine_update>(m.ctx);
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).fade(), c.fade_after) << c.active << " " << c.fade;
        EXPECT_EQ(m.calls, c.calls) << c.active << " " << c.fade;
        EXPECT_EQ(p.sound(), c.sound_after);
        // The bobbing does not depend on the winding: each row moves the part from -200 to -190,
        // activated or not.
        EXPECT_EQ(m.part_y(), -190);
    }
}

// Handle -1 on a deactivated machine is what triggers the restart. The part jumps from -100 to
// -376 instead of stepping to -90, and the handle returned by play is stored. With the player
// outside the zone, the test of the zone is not followed by the script entry.
TEST(bobbing_machine, a_silent_deactivated_machine_restarts_its_hum_with_the_part_at_the_bottom) {
    tovak4b_objects m;
    m.inside = false;
    const bobbing_machine_block p = m.machine(-100, 0, 0, -1, false);
    call<bobbing_machine_update>(m.ctx);
    const std::vector<call5> want = {{zone_test, player_at + 40, zone_at, 0, 0}, {play, hum, 0, object_at + 40, 0}};
    EXPECT_EQ(m.calls, want);
    EXPECT_EQ(m.part_y(), -376);
    EXPECT_EQ(p.sound(), first_handle);
    EXPECT_EQ(p.falling(), 0);
}

TEST(bobbing_machine, zone_call_only_while_not_activated_and_never_without_a_zone_or_in_the_first_frame) {
    struct zone_case {
        bool active, inside;
        u32 zone, flags_extra;
        std::size_t tests, entries;
    };
    // In order: inside, outside, activated, no zone, first frame. An activated machine or a zone
    // of 0 skips even the containment test, while a player outside only loses the script entry.
    const zone_case cases[] = {
        {false, true, zone_at, 0, 1, 1}, {false, false, zone_at, 0, 1, 0}, {true, true, zone_at, 0, 0, 0},
        {false, true, 0, 0, 0, 0},       {false, true, zone_at, flags_a_bits::is_new, 0, 0},
    };
    for (const zone_case& c : cases) {
        tovak4b_objects m;
        m.inside = c.inside;
        // The handle 0x22 matters here: with -1 the deactivated rows would restart the hum and
        // move the part to -376, not to the expected -190.
        const bobbing_machine_block p = m.machine(-200, 0, 0, 0x22, c.active);
        p.set_zone(c.zone);
        m.o.set_flags_a(m.o.flags_a() | c.flags_extra);
        call<bobbing_machine_update>(m.ctx);
        EXPECT_EQ(m.count(zone_test), c.tests) << c.active << c.inside << c.zone << c.flags_extra;
        EXPECT_EQ(m.count(script_entry), c.entries);
        // In the first frame the update leaves the part where it was; in the other rows it takes
        // its usual step of 10.
        EXPECT_EQ(m.part_y(), c.flags_extra ? -200 : -190);
    }
}

TEST(bobbing_machine, created_with_two_meshes_its_zone_and_no_sound) {
    for (bool active : {false, true}) {
        tovak4b_objects m;
        m.o.set_flags_a(active ? flags_a_bits::activated : 0);
        call<bobbing_machine_create>(m.ctx);
        const bobbing_machine_block p(m.ctx, block_at);
        // The base is made and attached before the part, so the first mesh handed out is the base
        // and the second the part. The zone is looked up last, with 16 as the first argument.
        const std::vector<call5> want = {{mesh_instance_from_asset::address, at(0x18378), object_at + 20, 0, 0},
                                         {mesh_instance_attach::address, mesh_at, 0x80170000, 0, 0},
                                         {mesh_instance_from_asset::address, at(0x18424), object_at + 20, 0, 0},
                                         {mesh_instance_attach::address, second_mesh_at, 0x80170000, 0, 0},
                                         {find, 16, 0, 0, 0}};
        EXPECT_EQ(m.calls, want);
        EXPECT_EQ(p.base_mesh(), mesh_at);
        EXPECT_EQ(p.part_mesh(), second_mesh_at);
        // A machine created activated starts fully wound. Together with the handle -1 that is the
        // silent wound state, so it does not hum; one created deactivated starts at 0.
        EXPECT_EQ(mesh_instance(m.ctx, second_mesh_at).fade(), active ? 4096 : 0);
        EXPECT_EQ(p.zone(), zone_at);
        EXPECT_EQ(p.sound(), -1);
        EXPECT_EQ(p.falling(), 0);
    }
}

TEST(bobbing_machine, release_frees_part_then_base_then_the_sound) {
    tovak4b_objects m;
    const bobbing_machine_block p(m.ctx, block_at);
    p.set_base_mesh(mesh_at), p.set_part_mesh(second_mesh_at), p.set_sound(0x22);
    call<bobbing_machine_release>(m.ctx);
    // The part goes before the base, the reverse of creation, and the sound is stopped last.
    const std::vector<call5> want = {{mesh_instance_release_chain::address, second_mesh_at, 0, 0, 0},
                                     {mesh_instance_release_chain::address, mesh_at, 0, 0, 0},
                                     {stop, 0x22, 1, 0, 0}};
    EXPECT_EQ(m.calls, want);
    // The OR is 0 only if both mesh fields were cleared, so a single check covers the two.
    EXPECT_EQ(p.base_mesh() | p.part_mesh(), 0u);
    EXPECT_EQ(p.sound(), -1);
}

TEST(bobbing_machine, messages_0_to_2) {
    struct message_case {
        u32 entity_flags, object, message;
        u32 answer, entity_after, object_after;
    };
    // Message 0 clears 0x10 and message 1 sets it, on the entity and on the object if there is
    // one. With object 0 only the entity word changes. Message 2 changes nothing and answers 1
    // while the entity's bit is clear, 0 while it is set. Message 3 changes nothing and answers 0.
    // Bit 0x01 survives throughout.
    const message_case cases[] = {
        {0x11, object_at, 0, 0, 0x01, 0x01}, {0x01, object_at, 1, 0, 0x11, 0x11}, {0x01, 0, 1, 0, 0x11, 0x01},
        {0x11, object_at, 2, 0, 0x11, 0x01}, {0x01, object_at, 2, 1, 0x01, 0x01}, {0x11, object_at, 3, 0, 0x11, 0x01},
    };
    for (const message_case& c : cases) {
        tovak4b_objects m;
        m.entity.set_flags(c.entity_flags);
        // The object starts with the bit set only for message 0, so that there is something to
        // clear.
        m.o.set_flags_a(c.message == 0 ? 0x11 : 0x01);
        EXPECT_EQ(call<bobbing_machine_message>(m.ctx, entity_at, c.object, c.message), c.answer) << c.message;
        EXPECT_EQ(m.entity.flags(), c.entity_after) << c.message;
        EXPECT_EQ(m.o.flags_a(), c.object_after) << c.message << " " << c.object;
    }
}

// ---- Zone watcher ----

TEST(zone_watcher, a_player_riding_a_carriage_that_is_not_activated_is_reported_instead_of_the_zone_call) {
    struct ride_case {
        u32 rides;  // 0: no mount component, 1: on nothing, 2: on the carriage
        u16 type;
        u32 carriage_flags;
        s32 player_y;
        bool reported;
    };
    // The carriage stands at y 1000 and the player must be less than 200 away on either side: 1199
    // and 801 are reported, 1200 and 800 are not. The second line breaks one condition at a time:
    // activated, another type, a mount carrying nothing, no mount.
    const ride_case cases[] = {
        {2, 121, 0, 1199, true},    {2, 121, 0, 801, true},  {2, 121, 0, 1200, false}, {2, 121, 0, 800, false},
        {2, 121, 0x10, 1000, false}, {2, 120, 0, 1000, false}, {1, 121, 0, 1000, false}, {0, 121, 0, 1000, false},
    };
    for (const ride_case& c : cases) {
        tovak4b_objects m;
        zone_watcher_block(m.ctx, block_at).set_zone(zone_at);
        if (c.rides > 0) m.player.set_mount(mount_at);
        mount_record(m.ctx, mount_at).set_carrier(c.rides == 2 ? carriage_at : 0);
        const game_object carriage(m.ctx, carriage_at);
        carriage.set_entity(carriage_entity);
        // The type is read from the carriage's entity record, while the activation bit and the
        // height belong to the carriage object, so both records have to be filled.
        entity_record(m.ctx, carriage_entity).set_type(c.type);
        carriage.set_flags_a(c.carriage_flags);
        carriage.set_position_y(1000);
        m.player.set_position_y(c.player_y);
        call<zone_watcher_update>(m.ctx);
        // A report takes the place of the containment test as well as of the script entry, hence a
        // list of one call.
        const std::vector<call5> reported = {{ride_report, 0xffffff, at(0x37c), 0, 0}};
        const std::vector<call5> zone_call = {{zone_test, player_at + 40, zone_at, 0, 0}, {script_entry, 0, 0, 0, 0}};
        EXPECT_EQ(m.calls, c.reported ? reported : zone_call) << c.rides << " " << c.type << " " << c.player_y;
    }
}

TEST(zone_watcher, zone_call_needs_the_player_inside_a_zone_after_the_first_frame) {
    struct zone_case {
        bool inside;
        u32 zone, flags_a;
        std::size_t tests, entries;
    };
    // The player has no mount here, so the carriage check cannot answer first and each row reaches
    // the zone rules.
    const zone_case cases[] = {{true, zone_at, 0, 1, 1}, {false, zone_at, 0, 1, 0}, {true, 0, 0, 0, 0},
                               {true, zone_at, flags_a_bits::is_new, 0, 0}};
    for (const zone_case& c : cases) {
        tovak4b_objects m;
        m.inside = c.inside;
        zone_watcher_block(m.ctx, block_at).set_zone(c.zone);
        m.o.set_flags_a(c.flags_a);
        call<zone_watcher_update>(m.ctx);
        EXPECT_EQ(m.count(zone_test), c.tests);
        EXPECT_EQ(m.count(script_entry), c.entries);
    }
}

TEST(zone_watcher, created_with_its_mesh_settings_and_zone_and_released) {
    tovak4b_objects m;
    // Has to precede creation, where the lookup takes place.
    m.found = 0;  // no zone: logged, kept 0
    call<zone_watcher_create>(m.ctx);
    const zone_watcher_block p(m.ctx, block_at);
    const std::vector<call5> want = {{mesh_instance_from_asset::address, at(0x184f8), object_at + 20, 0, 0},
                                     {mesh_instance_attach::address, mesh_at, 0x80170000, 0, 0},
                                     {find, 16, 0, 0, 0}};
    EXPECT_EQ(m.calls, want);
    EXPECT_EQ(p.mesh(), mesh_at);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at).colour_offset(), 15);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at).fade(), 3072);
    EXPECT_EQ(p.zone(), 0u);
    // Drops the calls made by creation, so the list below holds the two releases alone.
    m.calls.clear();
    call<zone_watcher_release>(m.ctx);
    call<zone_watcher_release>(m.ctx);  // once freed, nothing more
    EXPECT_EQ(m.calls, (std::vector<call5>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0}}));
    EXPECT_EQ(p.mesh(), 0u);
}

}  // namespace
