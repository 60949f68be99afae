/*
 * Exercises the calls that act on a sound already playing: stopping it, changing its pitch, volume
 * or envelope position, and taking its hardware voice away. The tests start sounds through the
 * fixture's play() and then read the voice records, the active list, the counters and the recorded
 * chip calls. A handle holds the record index in its top byte and a serial below it, which tells a
 * stale handle from a live one. A sound gets its hardware voice in update(), not in play(), so a
 * test that looks at chip calls has to run update() first.
 */
#include "tests/game/main/sound/sound_fixture.h"

TEST(sound_stop, frees_at_once_and_keys_the_voice_off_at_the_next_update) {
    sound_machine s;
    const s32 h = s.play(s.new_def(0).at, 0, 0, sound_machine::handles);
    // The test stores the handle in the slot word itself, so that the 0xffffffff read back later
    // shows the stop reached the caller's word.
    poke32(sound_machine::handles, (u32)h);
    s.update();  // hardware voice 0, keyed on
    ASSERT_EQ(s.engine().hw_voice_owner(0), s.voice_of(h).at);
    s.rec.calls.clear();
    // The record's address is taken before the stop, because a lookup with the old handle would
    // return 0 afterwards.
    const u32 record = s.voice_of(h).at;
    call<sound_stop>(s.ctx, h, 1);
    EXPECT_EQ(peek32(sound_machine::handles), 0xffffffffu);
    EXPECT_EQ(sound_voice(s.ctx, record).handle(), 0xffffffffu);
    EXPECT_EQ(s.engine().sentinel().next(), sound_active_list);
    EXPECT_EQ(sounds_playing(s.ctx), 0u);
    EXPECT_EQ(sound_free_top(s.ctx), s.engine().free_stack_end());
    EXPECT_EQ(s.engine().hw_voice_owner(0), 0u);
    EXPECT_TRUE(s.rec.to(spu_set_key::address).empty());
    s.update();
    const auto keys = s.rec.to(spu_set_key::address);
    // The stop itself made no key call; this update makes a single one, with a0 = 0 for off and a1
    // = 1, the mask bit of hardware voice 0.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].a0, 0u);
    EXPECT_EQ(keys[0].a1, 1u);
}

TEST(sound_stop, stale_or_missing_handles_do_nothing) {
    sound_machine s;
    const s32 old = s.play(s.new_def(0).at);
    call<sound_stop>(s.ctx, old, 1);
    const s32 reused = s.play(s.def_address(0));
    ASSERT_EQ((u32)old >> 24, (u32)reused >> 24);
    s.snapshot();
    // The first handle has the right record index but an old serial, -1 gives index 255, and 40
    // lies past the 32 records.
    for (s32 h : {old, -1, (s32)(40u << 24)}) call<sound_stop>(s.ctx, h, 1);
    EXPECT_EQ(s.voice_of(reused).handle(), (u32)reused);
    EXPECT_EQ(sounds_playing(s.ctx), 1u);
    s.expect_block_unchanged_except({});
    // A free record found by its index alone is not pushed a second time.
    call<sound_stop>(s.ctx, reused, 1);
    const u32 top = sound_free_top(s.ctx);
    call<sound_stop>(s.ctx, reused, 0);
    EXPECT_EQ(sound_free_top(s.ctx), top);
}

TEST(sound_stop, parents_live_until_their_last_child_ends) {
    sound_machine s;
    sound_definition d = s.new_def(0);
    s.new_def(1).set_flags(sound_flags::limited);
    const u32 parent_word = sound_machine::handles;
    const s32 p = s.play(d.at, sound_flags::parent, 0, parent_word);
    // Children keep the address of this word, not the handle in it, so the word must hold the
    // parent's handle before any child is stopped.
    poke32(parent_word, (u32)p);
    const sound_voice pv = s.voice_of(p);
    const s32 c1 = s.play(s.def_address(1), sound_flags::child, 0, parent_word);
    const s32 c2 = s.play(s.def_address(1), sound_flags::child, 0, parent_word);
    // The count is set by hand to match the two children. Each child's stop takes one off, and the
    // stop that brings it to 0 frees the parent.
    pv.set_children(2);
    EXPECT_EQ(s.voice_of(c1).parent_word(), parent_word);
    EXPECT_EQ(s.voice_of(c1).handle_slot(), 0u);
    EXPECT_EQ(sound_limited_count(s.ctx), 2);
    s.update();  // all three get hardware voices

    call<sound_stop>(s.ctx, p, 1);  // the parent is told to stop but stays
    EXPECT_EQ(pv.handle(), (u32)p);
    EXPECT_NE(pv.flags() & sound_flags::stop_requested, 0u);
    call<sound_stop>(s.ctx, c2, 1);
    EXPECT_EQ(pv.children(), 1);
    EXPECT_EQ(pv.handle(), (u32)p);
    EXPECT_EQ(sound_limited_count(s.ctx), 1);
    call<sound_stop>(s.ctx, c1, 1);  // the last child frees the parent
    EXPECT_EQ(pv.handle(), 0xffffffffu);
    EXPECT_EQ(peek32(parent_word), 0xffffffffu);
    EXPECT_EQ(sounds_playing(s.ctx), 0u);
    EXPECT_EQ(sound_limited_count(s.ctx), 0);
    EXPECT_EQ(s.engine().sentinel().next(), sound_active_list);

    // A parent whose pending count is still up outlives its children.
    const s32 q = s.play(d.at, sound_flags::parent, 0, parent_word);
    poke32(parent_word, (u32)q);
    const s32 c = s.play(s.def_address(1), sound_flags::child, 0, parent_word);
    s.voice_of(q).set_children(1);
    // A parent stays while either count is above 0: here the children fall from 1 to 0 but one is
    // still pending.
    s.voice_of(q).set_pending(1);
    call<sound_stop>(s.ctx, c, 1);
    EXPECT_EQ(s.voice_of(q).handle(), (u32)q);
}

TEST(sound_pitch_from_note, steps_semitones_and_octaves_from_the_base_note) {
    struct pitch_case {
        s16 note, fine, base;
        s32 expected;
    };
    const s32 t0 = 0x1000;  // the test table holds 0x1000 + index
    // The table index is 16 per semitone plus 1 per 8 fine steps, and each octave shifts the entry
    // by one bit. Note 47 from base 60 is -13 semitones, taken as two octaves down and 11
    // semitones up: entry 176, shifted right by 2.
    const pitch_case cases[] = {
        {60, 0, 60, t0},
        {61, 0, 60, t0 + 16},
        {60, 8, 60, t0 + 1},
        {60, 127, 60, t0 + 15},
        {60, 128, 60, t0 + 16},        // a full semitone of fine steps: index 16
        {60, 129, 60, t0 + 16},        // past it: the next note, step 0
        {71, 128, 60, t0 + 192},       // the last entry read
        {72, 0, 60, t0 << 1},
        {84, 8, 60, (t0 + 1) << 2},
        {48, 0, 60, t0 >> 1},
        {59, 0, 60, (t0 + 176) >> 1},  // one semitone down: 11 up, an octave down
        {47, 0, 60, (t0 + 176) >> 2},
        {60, -8, 60, t0},              // a negative fine step at semitone 0 is held to entry 0
        {60, -8, 48, t0 << 1},
    };
    sound_machine s;
    for (const pitch_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.note << " " << c.fine << " " << c.base);
        EXPECT_EQ(call<sound_pitch_from_note>(s.ctx, c.note, c.fine, c.base, 0), c.expected);
    }
    EXPECT_EQ(call<sound_pitch_from_note>(s.ctx, 60, 100, 60, 28), t0 + 16);  // fine + extra
    // Octave shifts of data-derived size stay inside 32 bits.
    EXPECT_EQ(call<sound_pitch_from_note>(s.ctx, 32767, 0, -32768, 0),
              (s32)guest_sll((u32)(t0 + 16 * (65535 % 12)), 65535 / 12));
}

TEST(sound_control, pitch_volume_and_envelope_changes_by_handle) {
    sound_machine s;
    sound_definition d = s.new_def(0);
    const s32 h = s.play(d.at);
    const sound_voice v = s.voice_of(h);
    call<sound_pitch_set>(s.ctx, (u32)h, 1, 61 * 128);  // no hardware voice yet: nothing
    EXPECT_TRUE(s.rec.to(spu_set_voice_pitch::address).empty());
    s.update();
    s.rec.calls.clear();
    // The argument packs note * 128 + fine, so this is note 61, fine 8: 16 entries for the
    // semitone and 1 for the fine part give 17.
    call<sound_pitch_set>(s.ctx, (u32)h, 1, 61 * 128 + 8);
    call<sound_pitch_set>(s.ctx, (u32)h, 1, -1);
    const auto pitch = s.rec.to(spu_set_voice_pitch::address);
    ASSERT_EQ(pitch.size(), 2u);
    EXPECT_EQ(pitch[0].a1, 0x1000u + 17);
    EXPECT_EQ(pitch[1].a1, (u32)(0x1000 + 160) >> 6);  // note -1, fine -127: entry 11 x 16 - 16, six octaves down
    EXPECT_EQ(v.note(), 60);  // the instance keeps its own pitch

    call<sound_volume_set>(s.ctx, (u32)h, 1, 40);
    EXPECT_EQ(v.volume(), 40);
    EXPECT_NE(v.flags() & sound_flags::volume_changed, 0u);
    call<sound_envelope_set>(s.ctx, h, 1234, 0);
    call<sound_envelope_set>(s.ctx, h, 777, 1);
    // Selector 0 moves the volume envelope and 1 the pitch envelope; 2 must reach neither, so 555
    // may not turn up below.
    call<sound_envelope_set>(s.ctx, h, 555, 2);
    EXPECT_EQ(v.volume_envelope().position(), 1234);
    EXPECT_EQ(v.pitch_envelope().position(), 777);
    call<sound_envelope_set>(s.ctx, (s32)((u32)h + 1), 9, 0);  // stale
    EXPECT_EQ(v.volume_envelope().position(), 1234);
}

TEST(sound_hw_voice_release, keys_off_and_asks_the_owner_to_stop) {
    sound_machine s;
    const s32 h = s.play(s.new_def(0).at, sound_flags::limited | sound_flags::plays_on_frozen);
    s.update();
    const sound_voice v = s.voice_of(h);
    // Voices 0 and 1 are both waiting to be keyed on. Releasing voice 0 must move its bit alone,
    // which leaves 2 in the on mask and puts 1 in the off mask.
    sound_key_on_mask.set(s.ctx, 0x3);
    call<sound_hw_voice_release>(s.ctx, s.engine().hw_voice_owner_address(0));
    EXPECT_EQ(s.engine().hw_voice_owner(0), 0u);
    EXPECT_EQ(sound_key_off_mask(s.ctx), 1u);
    EXPECT_EQ(sound_key_on_mask(s.ctx), 2u);
    EXPECT_EQ(v.owner_word(), 0u);
    EXPECT_EQ(v.flags(), sound_flags::limited | sound_flags::keyed_on | sound_flags::stop_requested);
    // An address that is no owner word writes nothing.
    s.snapshot();
    // Index 24 is one past the 24 owner words, where the voice records begin, so a write here
    // would damage record 0.
    call<sound_hw_voice_release>(s.ctx, s.engine().hw_voice_owner_address(24));
    s.expect_block_unchanged_except({});
    EXPECT_EQ(sound_key_off_mask(s.ctx), 1u);
}
