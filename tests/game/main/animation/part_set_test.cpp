/*
 * Checks how animation parts are set up, read and stepped, using records that anim_fixture lays
 * out in guest memory. The tests write class, track, part or stream data, run a game routine
 * through call<>, and read the same guest records back to see what it changed. stub_at replaces
 * routines the tested code calls into, fixing the word they return or keeping their arguments.
 * Positions and frame numbers carry 12 fraction bits.
 */
#include <gtest/gtest.h>

#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/world/world.h"
#include "game/records/view_item.h"
#include "tests/game/main/animation/anim_fixture.h"

// Creation marks the shared records by their tracks, fills the parts and the
// request slots; a class with more parts than slots keeps flags E intact.
TEST(part_set, init_marks_records_and_fills_parts) {
    anim_fixture f;
    f.track(0, 0, 8, 10);
    f.track(1, 4, 2, 10);
    auto base = f.anim(21, 0, 0x1, 1);
    auto no_base = f.anim(22, 0, 0x20, 1);
    auto overlay = f.anim(23, 1, 0, 1);
    auto listed = f.anim(24, 0, 0x20, 1);
    // Apart from its id, listed is built like no_base, so the bone list alone accounts for the
    // overlay bit expected below.
    listed.set_bone_list(0x80104800);
    f.cls.set_part_count(3);
    f.cls.set_animations(anim_fixture::list_at);
    f.o.set_flags_e(0x12345678);
    stub_at<model_instance_create>(0x80103100);
    stub_at<view_item_create>(0x8010a000);
    call<part_set_init>(f.ctx, f.o.at, 0x80190000, 0x80191000);

    EXPECT_EQ(base.flags(), 0x1u | anim_bits::base);
    EXPECT_EQ(no_base.flags(), 0x20u);
    EXPECT_EQ(overlay.flags(), anim_bits::overlay);
    EXPECT_EQ(listed.flags(), 0x20u | anim_bits::overlay);
    EXPECT_EQ(f.set.part_count(), 3u);
    EXPECT_EQ(f.set.value_a(), 4096u);
    // Anim 21 is the one record that gets the base bit, and its id is what request slot 0
    // receives.
    EXPECT_EQ(f.o.anim_request(0), 21u);
    EXPECT_EQ(f.o.anim_request(1), 0xffu);
    EXPECT_EQ(f.o.flags_e(), 0x12345678u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(f.part(i).flags(), 0x70000u);
        EXPECT_EQ(f.part(i).anim_id(), 0xffffu);
        EXPECT_EQ(f.part(i).record(), default_anim_record);
        EXPECT_EQ(f.part(i).rate(), 4096);
    }
    EXPECT_EQ(view_item(f.ctx, 0x8010a000).draw_routine(), object_model_depth_cue::address);

    // A class without an animation resource leaves the records alone.
    base.set_flags(0x1);
    // The flags were just reset to 0x1, so a base bit after this second call could only come from
    // marking records without a resource.
    f.cls.set_anim_resource(0);
    call<part_set_init>(f.ctx, f.o.at, 0x80190000, 0x80191000);
    EXPECT_EQ(base.flags(), 0x1u);
}

TEST(part_set, variables) {
    anim_fixture f;
    auto& slot_set = stub_at<character_slot_set>(0);
    stub_at<character_slot_get>(0xfffffff9);
    anim_part p = f.part(1);
    p.set_anim_id(33);
    struct c_ { s32 position; s32 want; };
    // Variable 4 is the whole part of the position cut to a signed byte: 300 is 0x12c, whose low
    // byte 0x2c is 44, and 200 is 0xc8, which reads as -56.
    for (c_ c : {c_{300 << 12, 44}, c_{200 << 12, -56}}) {
        p.set_position(c.position);
        EXPECT_EQ((s32)call<anim_var_get>(f.ctx, f.o.at, p.at, 4), c.want);
    }
    // Variable 4 is derived from the position, so a write to it must leave the stored byte at 0.
    call<anim_var_set>(f.ctx, f.o.at, p.at, 4, 9);
    EXPECT_EQ(p.variable(4), 0);
    // Only the low byte is kept, and it is sign-extended on reading: 0x1fe becomes 0xfe, which is
    // -2.
    call<anim_var_set>(f.ctx, f.o.at, p.at, 2, 0x1fe);
    EXPECT_EQ((s32)call<anim_var_get>(f.ctx, f.o.at, p.at, 2), -2);
    // Variable 5 lives in the character's slots: the write passes on the part's anim id and the
    // byte widened to -1, the part's own byte stays 0, and the read returns the stub's 0xfffffff9
    // as -7.
    call<anim_var_set>(f.ctx, f.o.at, p.at, 5, 0xff);
    ASSERT_EQ(slot_set.calls.size(), 1u);
    EXPECT_EQ(slot_set.calls[0].a[1], 33u);
    EXPECT_EQ(slot_set.calls[0].a[2], 0xffffffffu);
    EXPECT_EQ(p.variable(5), 0);
    EXPECT_EQ((s32)call<anim_var_get>(f.ctx, f.o.at, p.at, 5), -7);
}

TEST(part_set, lookup_last_key_frame_and_command_moves) {
    anim_fixture f;
    const u32 list = 0x80104400;
    // An id of 0xffffffff ends a list, so this one is empty and a lookup in it gives 0.
    guest_write32(f.ctx, list, 0xffffffff);
    EXPECT_EQ(call<anim_lookup>(f.ctx, f.o.at, list, 0xffff), 0u);
    const u32 pairs[][2] = {{4, 0}, {5, 0x80105100}, {4, 0x80105200}};
    for (u32 i = 0; i < 3; ++i) {
        table_entry<anim_list_pair>(f.ctx, list, i).set_id(pairs[i][0]);
        table_entry<anim_list_pair>(f.ctx, list, i).set_record(pairs[i][1]);
    }
    table_entry<anim_list_pair>(f.ctx, list, 3).set_id(0xffffffff);
    // Only the low half of the id counts, so 0x10004 looks for 4. The first pair with id 4 has no
    // record and is passed over for the third.
    EXPECT_EQ(call<anim_lookup>(f.ctx, f.o.at, list, 0x10004), 0x80105200u);
    // Classes with lists by variant.
    f.cls.set_entity_flags(0x800);
    entity_record(f.ctx, anim_fixture::entity_at).set_variant(1);
    guest_write32(f.ctx, 0x80104500 + 4, list);  // the table of lists by variant: plain words
    EXPECT_EQ(call<anim_lookup>(f.ctx, f.o.at, 0x80104500, 5), 0x80105100u);

    track_entry t = f.track(0, 0, 0, 3);
    // Key positions 1, 2 and 2.5: frame 1 is the last that lies exactly on a key, and the result
    // is that frame number with 12 fraction bits.
    const u32 words[] = {0x1000, 0x2000, 0x2800};
    for (u32 i = 0; i < 3; ++i) guest_write32(f.ctx, t.frames() + 4 * i, words[i]);
    EXPECT_EQ(call<track_last_key_frame>(f.ctx, t.at), 1u << 12);
    t.set_frame_count(0);
    EXPECT_EQ(call<track_last_key_frame>(f.ctx, t.at), 0u);

    stream_builder s(f.ctx, anim_fixture::streams_at);
    // Command 29 closes a block. The commands start at bytes 0, 4 and 16, since the middle one
    // takes a header and two operand words; the command index counts commands, not words.
    s.raw(29).raw(5, {}, {1, 2}).raw(29).end();
    anim_part p = f.part(0);
    p.set_stream(s.start);
    p.set_command(s.start);
    call<part_commands_skip_block>(f.ctx, p.at);
    EXPECT_EQ(p.command(), s.start + 4);
    EXPECT_EQ(p.command_index(), 1u);
    call<part_commands_skip_block>(f.ctx, p.at);
    EXPECT_EQ(p.command(), s.start + 20);
    EXPECT_EQ(p.command_index(), 3u);
    call<part_commands_goto>(f.ctx, p.at, 2);
    EXPECT_EQ(p.command(), s.start + 16);
    EXPECT_EQ(p.command_index(), 2u);

    // A block skip without a block end stops after the step limit.
    stream_builder bad(f.ctx, anim_fixture::streams_at + 0x100);
    // The index is set back to 0 below, so that its final value equals the number of steps taken.
    bad.raw(5).end();
    p.set_stream(bad.start);
    p.set_command(bad.start);
    p.set_command_index(0);
    call<part_commands_skip_block>(f.ctx, p.at);
    EXPECT_EQ(p.command_index(), anim_command_step_limit);
}
