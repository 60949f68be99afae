// Level 4e's script head and its timed sequence script.
#include <gtest/gtest.h>

#include "game/declarations/main/shots/shots.h"
#include "game/records/area_entry.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_object.h"
#include "game/records/game_progress.h"
#include "game/records/level_entry.h"
#include "game/records/world_render_params.h"
#include "tests/game/overlays/level_4d_5a/level_4d_5a_fixture.h"

using namespace level_4d_5a_test;

namespace {

constexpr u32 objects_at = 0x80190000;  // one 0x200-byte object per id
// Ids map to separate records, for example 28 to 0x80190000 + 0x3800 = 0x80193800. The highest id
// set up below, 31, ends at 0x80194000.
u32 object_of(u32 id) { return objects_at + 0x200 * id; }

}  // namespace

// Entry 1 of the level state table is the mark. The test is for exactly 1: a mark of 2 gives the
// item just as 0 does, and afterwards the mark is 1 in each case.
TEST(tovak4e_gift_once, only_while_the_mark_is_not_1) {
    for (u8 mark : {0, 1, 2}) {
        script_machine m;
        level_state_table.set(m.ctx, 1, mark);
        call<tovak4e_gift_once>(m.ctx);
        const std::vector<timed_call> given = {{cutscene_start::address, image_4e + 0x12a58, 0, 0, 0},
                                               {item_acquire::address, 195, 0, 0, 0}};
        EXPECT_EQ(m.to({cutscene_start::address, item_acquire::address}),
                  mark == 1 ? std::vector<timed_call>{} : given)
            << (int)mark;
        EXPECT_EQ(level_state_table(m.ctx, 1), 1) << (int)mark;
    }
}

// The setup looks at bit 0x20 of the first event slot of the current area and calls
// event_state_set when it is clear or when the area has no slot list. The render values, the scene
// calls and music 38 are the same in the three cases.
TEST(tovak4e_view_setup, render_values_keep_other_flag_bits_and_the_event_list_decides) {
    struct view_case {
        const char* name;
        bool has_list;
        u16 first_flags;
        bool state_set;
    };
    // 0x21 and 0x1f differ in the bit that matters. The second has each of the five lower bits
    // set, so a test of a wrong low bit would take it for set.
    const view_case cases[] = {
        {"bit 0x20 set", true, 0x21, false},
        {"bit 0x20 clear", true, 0x1f, true},
        {"no event list: read as clear", false, 0, true},
    };
    for (const view_case& c : cases) {
        script_machine m;
        constexpr u32 areas = 0x801a0000, slots = 0x801a1000;
        game_progress(m.ctx).set_level(3);
        game_progress(m.ctx).set_area(1);
        level_table(m.ctx, 3).set_areas(areas);
        // Area 1 is the second entry, 92 bytes after the first, and the level and area set above
        // lead the setup to it.
        area_entry(m.ctx, areas + 92).set_event_slots(c.has_list ? slots : 0);
        level_event_slot(m.ctx, slots).set_flags(c.first_flags);
        // A list address of 0 must not be read: the word there has the bit.
        guest_write16(m.ctx, 0x80000000, 0x20);
        const world_render_settings s = world_render_params(m.ctx).live();
        // 0x39 leaves bits 1 and 2 clear. The result must be 0x3f, which is 0x39 | 6, so the setup
        // has to add those two bits and keep the others. Storing a plain 6 would fail.
        s.set_flags(0x39);
        s.set_blend_steps(9);
        call<tovak4e_view_setup>(m.ctx);
        // Checked by count alone and apart from the list below, so this test does not fix the
        // call's arguments or its place among the other calls.
        EXPECT_EQ(m.to({event_state_set::address}).size(), c.state_set ? 1u : 0u) << c.name;
        const std::vector<timed_call> rest = {{scene_point_apply::address, image_4e + 0x122c4, 0, 0, 0},
                                              {object_face_point::address, image_4e + 0x122d4, 0, 0, 0},
                                              {message, 18, 3, 0, 0},
                                              {message, 16, 3, 0, 0}};
        EXPECT_EQ(m.to({scene_point_apply::address, object_face_point::address, message}), rest) << c.name;
        EXPECT_EQ(guest_read16(m.ctx, world_render_params.address + 32), 0x3fu) << c.name;
        EXPECT_EQ(guest_read16(m.ctx, world_render_params.address + 34), 1u) << c.name;
        EXPECT_EQ(guest_read16(m.ctx, world_render_params.address + 40), 380u) << c.name;
        EXPECT_EQ(guest_read16(m.ctx, world_render_params.address + 42), 0x2000u) << c.name;
        EXPECT_EQ(game_flow(m.ctx).music_request(), 38) << c.name;
    }
}

// Two slots are filled by spawning and two by binding. The object bound to slot 3 is then read
// back from the current cutscene record to send it a state command. That last step needs both a
// record and an object in the slot.
TEST(tovak4e_slot_setup, fills_the_slots_and_switches_the_slot_3_object) {
    struct slot_case {
        bool with_record, binds;
    };
    // The three combinations cover the full path, a record whose slot 3 stays empty, and no
    // current record at all.
    for (const slot_case& k : {slot_case{true, true}, slot_case{true, false}, slot_case{false, true}}) {
        const bool with_record = k.with_record, binds = k.binds;
        script_machine m;
        constexpr u32 record = 0x801b0000, bound = 0x801b1000, entity = 0x801b2000;
        cutscene_current.set(m.ctx, with_record ? record : 0);
        game_object(m.ctx, bound).set_entity(entity);
        // The binding service leaves the object in the record's slot, unless it found none.
        stub_at<actor_slot_bind>([&](guest_context& c) {
            // The stub records the call itself, in the machine's own list, so that its place among
            // the other services can be compared below.
            m.calls.push_back({actor_slot_bind::address, c.a0(), c.a1(), c.a2(), m.frame});
            // Slot 3 is filled during the bind call, so a setup that read the slot before binding
            // would find nothing and miss the last expected call.
            if (with_record && binds && c.a0() == 3) cutscene_record(c, record).set_actors(3, bound);
        });
        call<tovak4e_slot_setup>(m.ctx);
        std::vector<timed_call> expected = {
            {actor_slot_bind_zero::address, 0, image_4e + 0x12294, 0, 0},
            {object_spawn_to_slot::address, 1, 68, 0, 0},
            {object_spawn_to_slot::address, 4, 67, 0, 0},
            {object_face_point::address, image_4e + 0x122a4, 0, 0, 0},
            {actor_slot_bind::address, 2, 18, 0, 0},
            {actor_slot_bind::address, 3, 16, 0, 0},
        };
        // No cutscene record, or nothing in slot 3: there is no object to switch.
        if (with_record && binds) expected.push_back({state_flags_command_ext::address, entity, bound, 2, 0});
        // The unfiltered list is compared, so the order across the services counts and an extra
        // recorded call fails the test.
        EXPECT_EQ(m.calls, expected) << with_record << binds;
    }
}

TEST(tovak4e_slot_setup_alt, other_positions_and_two_target_messages) {
    script_machine m;
    std::vector<std::array<s32, 4>> spawned;
    stub_at<object_spawn_to_slot>([&](guest_context& c) {
        // The first four arguments come in registers and the rest on the stack from sp + 16, after
        // the 16 bytes the calling convention reserves for those four. The positions are signed
        // halfwords: a low half of 0xfbbc reads as -1092.
        spawned.push_back({(s32)c.a0(), (s16)c.a3(), (s16)guest_read32(c, c.sp() + 16), (s16)guest_read32(c, c.sp() + 20)});
        EXPECT_EQ(guest_read32(c, c.sp() + 24) & 0xffff, c.a0() == 1 ? 3512u : 2512u);
    });
    // The spawns go to slots 1 and 4, as in the plain setup, but the binds go to 6 and 5, and just
    // the first of them passes a block.
    call<tovak4e_slot_setup_alt>(m.ctx);
    EXPECT_EQ(spawned, (std::vector<std::array<s32, 4>>{{1, 3864, -1092, -2962}, {4, 3404, -1092, 3138}}));
    EXPECT_EQ(m.to({actor_slot_bind::address, message}),
              (std::vector<timed_call>{{actor_slot_bind::address, 6, 19, image_4e + 0x12aa4, 0},
                                       {actor_slot_bind::address, 5, 17, 0, 0},
                                       {message, 3, 0, 0x7ffffffd, 0},
                                       {message, 7, 0, 0x7ffffffd, 0}}));
}

// The script runs from counter 0 to its end in one call. It sends messages and sounds at fixed
// frames, keeps the handle of one sound in the `held` word so that it can stop it later, and marks
// its objects with bit 0 while it runs.
TEST(tovak4e_sequence_script, timed_messages_sounds_and_marks) {
    script_machine m;
    constexpr u32 held = image_4e + 0x132ec;
    // Every id of the sequence is a live object but 28, which has only its record.
    stub_at<object_lookup>([&](guest_context& c) {
        const bool live = c.a0() != 28;
        // The live flag goes out through the pointer in a2, which may be 0. The record is returned
        // either way, so the script cannot tell from the result alone that object 28 is not live.
        if (c.a2()) guest_write32(c, c.a2(), live ? 1 : 0);
        c.v0() = object_of(c.a0());
    });
    // 0x40 is set beforehand to show that the script changes bit 0 alone: the flags read 0x41
    // during the run and must be 0x40 again at the end.
    for (u32 id : {19u, 3u, 7u, 20u, 27u, 28u, 29u, 30u, 31u}) game_object(m.ctx, object_of(id)).set_flags_c(0x40);
    std::vector<timed_call> sounds;
    std::vector<u32> flags_while_running;
    stub_at<sound_play>([&](guest_context& c) {
        sounds.push_back({sound_play::address, c.a0(), c.a3(), 0, m.frame});
        // The fourth sound alone gets a real handle, 7. The others answer -1, the value that
        // stands for no sound.
        c.v0() = c.a0() == image_4e + 0x12180 ? 7u : 0xffffffffu;
    });
    bool stopped_with_word = false;
    stub_at<sound_stop>([&](guest_context& c) {
        m.calls.push_back({sound_stop::address, c.a0(), c.a1(), 0, m.frame});
        // Checks the order inside the script: the word must still hold 7 while the sound is being
        // stopped and may go back to -1 only afterwards.
        stopped_with_word = guest_read32(c, held) == 7;
    });
    auto base = m.answer;
    m.answer = [&](u32 s, u32 a0, u32 a1, int f) {
        // Message 15 is the first one sent, so a flag of 0x41 here shows that the objects are
        // marked before the messages begin.
        if (s == message && a0 == 15) flags_while_running.push_back(game_object(m.ctx, object_of(19)).flags_c());
        return base(s, a0, a1, f);
    };
    guest_write32(m.ctx, held, 0xffffffff);
    call<tovak4e_sequence_script>(m.ctx, m.slot(0));

    // Four waits of 29 frames reach 116, then 149 more reach 265 and 59 more reach 324. These sums
    // are the frame numbers in the lists below.
    EXPECT_EQ(m.frame, 29 * 4 + 149 + 59);  // 324 from step 3 to step 10
    EXPECT_EQ(flags_while_running, (std::vector<u32>{0x41}));
    for (u32 id : {19u, 3u, 7u, 20u, 27u, 29u, 30u, 31u}) EXPECT_EQ(game_object(m.ctx, object_of(id)).flags_c(), 0x40u) << id;
    EXPECT_EQ(game_object(m.ctx, object_of(28)).flags_c(), 0x40u);
    // One sound starts at each of the first five beats. Only the fourth passes the address of the
    // held word, so only its handle can be stopped later.
    EXPECT_EQ(sounds, (std::vector<timed_call>{{sound_play::address, image_4e + 0x12148, 0, 0, 0},
                                               {sound_play::address, image_4e + 0x12148, 0, 0, 29},
                                               {sound_play::address, image_4e + 0x12164, 0, 0, 58},
                                               {sound_play::address, image_4e + 0x12180, held, 0, 87},
                                               {sound_play::address, image_4e + 0x1219c, 0, 0, 116}}));
    EXPECT_TRUE(stopped_with_word);
    EXPECT_EQ(guest_read32(m.ctx, held), 0xffffffffu);
    // The sound begun at frame 87 is stopped at 116. The eight ids prepared at frame 324 are the
    // same eight that received a message with argument 2 earlier, in a different order.
    const std::vector<timed_call> expected = {
        {message, 15, 2, 0, 0},    {message, 26, 2, 0, 0},    {message, 25, 2, 0, 29},   {message, 14, 2, 0, 58},
        {message, 22, 2, 0, 58},   {message, 23, 2, 0, 58},   {message, 24, 2, 0, 58},   {message, 13, 2, 0, 87},
        {message, 19, 0, 0, 116},  {message, 21, 0, 0, 116},  {sound_stop::address, 7, 1, 0, 116},
        {message, 19, 0, 0, 265},  {message, 19, 0, 0, 324},
        {entity_cond_prepare::address, 15, 0, 0, 324}, {entity_cond_prepare::address, 25, 0, 0, 324},
        {entity_cond_prepare::address, 26, 0, 0, 324}, {entity_cond_prepare::address, 14, 0, 0, 324},
        {entity_cond_prepare::address, 22, 0, 0, 324}, {entity_cond_prepare::address, 23, 0, 0, 324},
        {entity_cond_prepare::address, 24, 0, 0, 324}, {entity_cond_prepare::address, 13, 0, 0, 324},
        {message, 3, 0, 53, 324},  {message, 7, 0, 53, 324},
        {entity_cond_start::address, 41, 0, 0, 324}, {entity_cond_start::address, 42, 0, 0, 324},
        {entity_cond_start::address, 43, 0, 0, 324}, {entity_cond_start::address, 44, 0, 0, 324},
    };
    EXPECT_EQ(m.calls, expected);
}

TEST(tovak4e_sequence_script, a_silent_held_sound_is_not_stopped) {
    script_machine m;
    // No object is live and the returned record is 0, so the script has to get through its marking
    // steps without an object to mark.
    stub_at<object_lookup>([&](guest_context& c) {
        if (c.a2()) guest_write32(c, c.a2(), 0);
        c.v0() = 0;
    });
    // With -1 for the held sound as well, the script reaches its stop step without a handle and
    // must skip the call.
    stub_at<sound_play>([](guest_context& c) { c.v0() = 0xffffffff; });
    call<tovak4e_sequence_script>(m.ctx, m.slot(0));
    EXPECT_TRUE(m.to({sound_stop::address}).empty());
    EXPECT_EQ(guest_read32(m.ctx, image_4e + 0x132ec), 0xffffffffu);
}

TEST(tovak4e_head, level_1_hook_copy) {
    script_machine m;
    call<letterbox_call_tovak4e>(m.ctx);
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{letterbox_aux::address, 1, 0, 0, 0}}));
}
